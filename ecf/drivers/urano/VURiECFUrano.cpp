/*
 * Drives an Urano fiscal printer by turning each operation into a text command of fixed-width
 * fields closed by FIM. Operations call envia, which notes the expected answer length and passes
 * the command to EnviaComando; EnviaComando_ECF then frames and writes it, waits, and turns the
 * first answer byte into success, a paper warning or an exception. VerificaFimLeitura uses the
 * noted length to decide when an answer is complete. Version, printer number and CRO are cached
 * until the next activation, and fsTotalPago follows the payments of the open coupon.
 */
#include "ecf/drivers/urano/VURiECFUrano.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"

#include <chrono>
#include <cctype>
#include <cmath>
#include <thread>

using namespace DriverKit;

namespace {
void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const QByteArray FIM = "XXXXX";
// Text is converted before it is padded or cut, because field widths count bytes and Windows-1252
// uses one byte per character.
QByteArray W(const QString &s) { return CodePage::toWindows1252(s); }
// The amount goes out in cents without separator or sign: 12.5 at width 9 is "000001250".
QByteArray centavos(double v, int digitos) { return Numero(v, 2, digitos); }
QByteArray ddmmaa(const QDateTime &d) { return d.date().toString(QStringLiteral("ddMMyy")).toLatin1(); }
// The absolute value keeps the time limits computed from it from turning negative when the dates
// come in reverse order.
int diasEntre(const QDateTime &a, const QDateTime &b) { return int(qAbs(a.date().daysTo(b.date()))); }

// The number at the start of the trimmed text (a rate answer may carry its kind letter after it).
double numero(QByteArray t, char separador)
{
    // Works on a copy. With ',' as separator, "18,00 S" becomes "18.00 S", the scan stops at the
    // blank and the result is 18. Text that does not start with a number gives 0.
    t = t.trimmed();
    const qsizetype p = t.indexOf(separador);
    if (p >= 0)
        t[p] = '.';
    qsizetype n = 0;
    // A minus sign counts only in the first position; anywhere else it ends the number.
    while (n < t.size() && (std::isdigit(uchar(t.at(n))) || t.at(n) == '.' || (n == 0 && t.at(n) == '-')))
        ++n;
    bool ok = false;
    const double v = t.left(n).toDouble(&ok);
    return ok ? ArredondaECF::MeioAcima(v, 2) : 0;
}

// These answers carry no result code: their first byte is already the data. Without this test a
// state such as 'v' would be looked up as an error code.
bool somenteDados(const QByteArray &cmd) { return cmd == "23XXXXX" || cmd.startsWith("27"); }
} // namespace

TVURiECFUrano::TVURiECFUrano(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // Ativar sets the same handshake again, which covers a device that was not there yet at
    // construction.
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    fpModeloStr = QStringLiteral("Urano");
    fpRFDID = QStringLiteral("UR");
}

QByteArray TVURiECFUrano::MontaComando(const QByteArray &cmd)
{
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the 'f' would be read as part of the ESC code.
    return cmd.isEmpty() ? QByteArray() : QByteArray("\x1B" "f") + cmd;
}

// Maps a result code to its text; an empty result means success. EnviaComando_ECF relies on this,
// and AbreCupom searches the message for words of the 'I' entry, so rewording that entry changes
// how a coupon opens.
QString TVURiECFUrano::MensagemErro(quint8 codigo)
{
    static const TabelaErros t{
        {0, "Nenhuma resposta do ECF"},
        {'"', "Cancelamento inválido"},
        {'#', "Abertura do Dia inválida"},
        {'$', "Aliquota inexistente"},
        {'%', "Erro na gravação da Memoria Fiscal"},
        {'\'', "Erro na gravação da Memoria Fiscal"},
        {')', "Erro na gravação da Memoria Fiscal"},
        {'(', "Impressora em intervenção técnica"},
        {'*', "Indice de Aliquota inválido"},
        {',', "Desconto Inválido"},
        {'=', "Desconto Inválido"},
        {'/', "Violaçao da memoria RAM"},
        {'0', "Comando aceito apenas durante Interveção Técnica"},
        {'2', "Fechamendo do dia (Redução Z) não realizada"},
        {'3', "Fechamendo do dia (Redução Z) já realizada"},
        {'4', "Comando fora da sequência"},
        {'5', "Venda não iniciada (Abra o Cupom)"},
        {'6', "Não houve pagamento"},
        {'7', "Cupom já totalizado"},
        {'8', "Comando inexistente"},
        {'9', "TimeOut de transmissão de Comando"},
        {'?', "Cancelamento de Cupom Inválido"},
        {'A', "Alteração do Horário de Verão não permitida nesse momento"},
        {'B', "Aliquota já programada"},
        {'E', "Memória fiscal cheia"},
        {'G', "Código de Produto inválido"},
        {'H', "Limite do Valor Total por Item ultrapassado"},
        {'I', "Cabeçalho já impresso"},
        {'J', "Alteração do Horário de Verão, somente após Redução Z"},
        {'K', "Alteração do Horário de Verão, permitida apenas 1 vez ao dia"},
        {'L', "Relógio Inconsistente"},
        {'R', "Falta Papel para autenticar documento"},
        {'S', "Não há item a descontar"},
        {'T', "Item a cancelar inexistente"},
        {'U', "Item já cancelado"},
        {'W', "Falta de Papel"},
        {'X', "Acrescimo no SubTotal inválido"},
        {'Y', "Desconto no SubTotal inválido"},
        {'[', "Total do Item Vendido resulta em Zero"},
        {']', "Indice de Forma de Pagamento inválido"},
        {'^', "Indice de Forma de Pagamento já programado"},
        {'`', "Limite de autenticação alcançado"},
        {'a', "Indice de Forma de Pagamento não programado"},
        {'b', "Valor Unitário inválido"},
        {'c', "Quantidade inválida"},
        {'d', "Aliquota inválida"},
        {'i', "Vinculado não encontrado"},
        {'j', "Valor da Aliquota inválido"},
        {'m', "Número de Vinculados por cupom, excedido"},
        {'n', "Vinculado cheio"},
        {'o', "Acrescimo financeiro não habilitado"},
    };
    // '!' is the success code. It must be caught before the lookup, since a code with no table
    // entry is reported as an error.
    if (codigo == '!')
        return {};
    const QString m = t.Texto(codigo);
    // The whole code: a three-digit one is not cut to two.
    return m.isEmpty() ? QStringLiteral("Erro retornado pelo ECF: ") + QString::number(codigo).rightJustified(2, QLatin1Char('0'))
                       : m;
}

bool TVURiECFUrano::ComandoDeLeitura(const QByteArray &cmd) const
{
    // The state (23), the registers (24) and the paper flag (27).
    return DriverKit::ComecaCom(cmd, {"23", "24", "27"});
}

// Sends one command and interprets the answer. Returns the bytes after the result code, or the
// whole answer for the data-only commands. Any code other than success or 'W' ends in
// EVURiECFSemResposta.
QByteArray TVURiECFUrano::EnviaComando_ECF(const QByteArray &cmd)
{
    // Resets the expected length on every way out, exceptions included, so that a free-length
    // reading does not leave its -1 behind for the next command.
    struct Volta
    {
        int &v;
        ~Volta() { v = 0; }
    } volta{fsBytesResp};
    ComandoEnviado.clear();
    RespostaComando.clear();
    const bool dados = somenteDados(cmd);
    const QByteArray frame = MontaComando(cmd);
    // ComandoEnviado stays empty until a write succeeds, so the loop repeats the write until the
    // port accepts the frame.
    while (ComandoEnviado.isEmpty()) {
        if (Device())
            Device()->Limpar();
        if (EscreveComandoPorta(frame))
            ComandoEnviado = frame;
    }
    dorme(PausaAposEnvioMs);
    AguardaRespostaECF();
    // Leaves before the first byte is taken for a result code.
    if (dados)
        return RespostaComando;
    // An empty answer is treated as code 0, whose table entry says that the printer did not reply.
    const quint8 codigo = RespostaComando.isEmpty() ? 0 : quint8(RespostaComando.at(0));
    const QByteArray resto = RespostaComando.mid(1);
    const QString msg = MensagemErro(codigo);
    if (msg.isEmpty()) {
        PausaAposComando(cmd);
        return resto;
    }
    const QString texto = QStringLiteral("Erro retornado pela Impressora: ") + ModeloStr() + QStringLiteral("\n\n") + msg;
    // Lack of paper is logged and signalled but does not throw, so the caller carries on as after
    // a success.
    if (codigo == 'W') {
        GravaLog(W(texto));
        DoOnErrorSemPapel();
        return resto;
    }
    throw EVURiECFSemResposta(texto);
}

bool TVURiECFUrano::VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite)
{
    // The length noted by envia excludes the result code, hence the extra byte: a register read
    // with 21 is complete at 22 bytes, and a command with 0 at a single byte.
    if (fsBytesResp >= 0)
        return Retorno.size() >= fsBytesResp + 1;
    // A text of free length: complete once something came and the printer has gone quiet.
    if (Retorno.isEmpty() || !Device())
        return false;
    // Listens a little longer. Silence, or an exception from the read, counts as nothing more to
    // come and ends the answer.
    QByteArray mais;
    try {
        mais = Device()->LeString(SilencioFimTextoMs, 0, {});
    } catch (const std::exception &) {
        mais.clear();
    }
    if (mais.isEmpty())
        return true;
    Retorno += mais;
    // Each new piece restarts the time limit, so a long text may take longer in total than TimeOut
    // as long as it keeps flowing.
    TempoLimite = QDateTime::currentDateTime().addSecs(TimeOut());
    return false;
}

QByteArray TVURiECFUrano::envia(const QByteArray &cmd, int bytesResp, int timeOutMin)
{
    // Must be set before sending, because VerificaFimLeitura reads it while the answer arrives. A
    // negative value selects the free-length reading. A timeOutMin of 0 or less uses the
    // EnviaComando overload without a time.
    fsBytesResp = bytesResp;
    return timeOutMin > 0 ? EnviaComando(cmd, timeOutMin) : EnviaComando(cmd);
}

QByteArray TVURiECFUrano::RetornaInfoECF(const QString &Registrador)
{
    // Register "5" is asked for as "2405XXXXX". The answer is trimmed, so its positions are not
    // those of the raw field; CarregaAliquotas needs the raw ones and calls envia directly.
    return envia("24" + Zeros(Registrador.trimmed().toInt(), 2) + FIM, 21).trimmed();
}

double TVURiECFUrano::RetornaValorECF(int Registrador)
{
    return numero(RetornaInfoECF(QString::number(Registrador)), '.');
}

// The operator field has a fixed 8 bytes, blank-padded or cut.
QByteArray TVURiECFUrano::op() const { return Direita(W(Operador), 8); }

void TVURiECFUrano::Ativar()
{
    // The port check comes before anything touches the device.
    ExigePortaSerial(*this);
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              // The caches are emptied first. Otherwise the version check below would be satisfied
              // by the value of an earlier session without asking the printer.
              fsNumVersao.clear();
              fsNumECF.clear();
              fsNumCRO.clear();
              fsTotalPago = 0;
              fpIdentificaConsumidorRodape = true;
              // Reading the version also proves that a printer answers; an empty one makes the
              // activation fail.
              if (GetNumVersao().isEmpty())
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora ") + ModeloStr());
          });
}

// ================================================================================================
// State and registers

TVURiECFEstado TVURiECFUrano::GetEstado()
{
    // When inactive, the state is settled without sending anything.
    if (!Ativo())
        return fpEstado = TVURiECFEstado::estNaoInicializada;
    // The answer is the state byte itself, as somenteDados lets this command through unread. An
    // unlisted byte becomes estDesconhecido instead of an error.
    const char c = Byte(envia("23XXXXX"), 0);
    TVURiECFEstado e;
    switch (c) {
    case '2': e = TVURiECFEstado::estRequerZ; break;
    case 'v': e = TVURiECFEstado::estLivre; break;
    case 'w': e = TVURiECFEstado::estVenda; break;
    case 'x':
    case 'y': e = TVURiECFEstado::estPagamento; break;
    case '|': e = TVURiECFEstado::estBloqueada; break;
    case '}':
    case '~':
    case 127: e = TVURiECFEstado::estRelatorio; break;
    default: e = TVURiECFEstado::estDesconhecido;
    }
    return fpEstado = e;
}

// The command starts with 27, so the full answer comes back and can be compared with the flag
// directly.
bool TVURiECFUrano::GetPoucoPapel() { return envia("271XXXXX") == "1"; }

QString TVURiECFUrano::GetNumVersao()
{
    // Only a non-empty answer is kept; after an empty one the next call asks the printer again.
    // The two getters below work the same way.
    if (fsNumVersao.isEmpty())
        fsNumVersao = texto(97);
    return fsNumVersao;
}

QString TVURiECFUrano::GetNumECF()
{
    if (fsNumECF.isEmpty())
        fsNumECF = texto(26);
    return fsNumECF;
}

QString TVURiECFUrano::GetNumCRO()
{
    if (fsNumCRO.isEmpty())
        fsNumCRO = texto(23);
    return fsNumCRO;
}

QDateTime TVURiECFUrano::GetDataHora()
{
    // Two registers are read, one for the date and one for the time.
    const QByteArray d = RetornaInfoECF(QStringLiteral("27")).left(8);
    const QByteArray h = RetornaInfoECF(QStringLiteral("28"));
    QDate data = QDate::fromString(QString::fromLatin1(d), QStringLiteral("dd/MM/yy"));
    // Qt places two-digit years in the 1900s. Years below 1950 move up a century, so 15 becomes
    // 2015 and 49 becomes 2049, while 50 stays 1950.
    if (data.isValid() && data.year() < 1950)
        data = data.addYears(100);
    // Copia counts from 1, so with "10:20:30" positions 1, 4 and 7 skip the separators.
    return QDateTime(data, QTime(int(Inteiro(Copia(h, 1, 2))), int(Inteiro(Copia(h, 4, 2))), int(Inteiro(Copia(h, 7, 2)))));
}

double TVURiECFUrano::GetVendaBruta() { return ArredondaECF::MeioAcima(GetGrandeTotal() - RetornaValorECF(32), 2); }

// ================================================================================================
// Coupon

void TVURiECFUrano::AbreCupom()
{
    try {
        envia("00" + FIM);
    } catch (const EVURiECFSemResposta &e) {
        // A header that is already printed does not prevent the coupon from opening. This refusal
        // is recognised by its text in MensagemErro; every other one goes on to the caller.
        if (!e.Message().contains(QStringLiteral("já impresso")))
            throw;
    }
    fsTotalPago = 0;
}

void TVURiECFUrano::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                              double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                              const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    if (Qtd > 9999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 9999."));
    // Refused before anything is sent, so no item is registered without its surcharge.
    if (ValorDescontoAcrescimo > 0 && DescontoAcrescimo == QLatin1String("A"))
        throw EVURiECFCMDInvalido(QStringLiteral("ECF ") + ModeloStr() + QStringLiteral(" não permite Acréscimo por Item"));
    QByteArray qtd, preco, flag;
    // The flag tells the printer which layout follows: whole quantities go with a price in two
    // decimals, fractional ones with three. Both quantity fields are 7 bytes wide.
    if (Qtd == std::round(Qtd)) {
        qtd = Zeros(qint64(Qtd), 7);
        preco = centavos(ValorUnitario, 9);
        flag = "0";
    } else {
        // Three whole digits before the comma.
        if (Qtd >= 1000)
            throw EVURiECFCMDInvalido(QStringLiteral("Quantidade fracionária deve ser inferior a 1000."));
        // 1.5 becomes "0001500"; dropping the first digit and inserting the comma gives "001,500".
        // That dropped digit is why the fractional form is limited to quantities below 1000.
        const QByteArray q = Numero(Qtd, 3, 7);
        qtd = q.mid(1, 3) + ',' + q.mid(4, 3);
        preco = Numero(ValorUnitario, 3, 9);
        flag = "2";
    }
    envia("01" + Direita(W(Codigo), 13) + Direita(W(Descricao), 66) + qtd + preco + AliquotaECF.toLatin1()
              + Direita(W(Unidade), 2) + flag + FIM,
          0, 20);
    // The discount is a separate command that must follow its item. A percentage is turned into
    // money first: 10% on 2 units at 5.00 is sent as 1.00.
    if (ValorDescontoAcrescimo > 0) {
        const QByteArray valor = TipoDescontoAcrescimo == QLatin1String("%")
                                     ? centavos(ValorDescontoAcrescimo * ValorUnitario * Qtd / 100.0, 11)
                                     : centavos(ValorDescontoAcrescimo, 9);
        envia("030" + Direita("Desconto Aplicado", 26) + valor + FIM);
    }
}

void TVURiECFUrano::CancelaItemVendido(int NumItem) { envia("02" + Direita("Item Cancelado", 22) + Zeros(NumItem, 3) + FIM); }

void TVURiECFUrano::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // The command carries the direction, 09 for a surcharge and 10 for a discount, because
    // centavos drops the sign: -2.50 goes out as "0000000250". With zero nothing is sent.
    if (DescontoAcrescimo > 0)
        envia("090" + QByteArray(10, ' ') + centavos(DescontoAcrescimo, 10) + FIM);
    else if (DescontoAcrescimo < 0)
        envia("100" + QByteArray(10, ' ') + centavos(DescontoAcrescimo, 10) + FIM);
    fsTotalPago = 0;
}

void TVURiECFUrano::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                    bool ImprimeVinculado, int)
{
    envia("04" + CodFormaPagto.toLatin1() + Direita(Observacao, 17) + centavos(Valor, 11) + (ImprimeVinculado ? "1" : "0")
          + FIM);
    // Added only after envia returns, so a payment refused with an exception is not counted.
    fsTotalPago = ArredondaECF::MeioAcima(fsTotalPago + Valor, 2);
}

void TVURiECFUrano::FechaCupom(const QByteArray &Observacao, int)
{
    // The consumer and the note are optional commands, and both go out before the one that closes
    // the coupon.
    const QByteArray doc = W(Consumidor().Documento().trimmed());
    if (!doc.isEmpty()) {
        const QByteArray d18 = Direita(doc, 18);
        // The digit before the document tells its kind by length: 11 characters give "0", any
        // other length "1".
        envia("34" + Direita("IDENTIFICACAO DO CONSUMIDOR", 42) + (d18.trimmed().size() == 11 ? "0" : "1") + d18
              + QByteArray(84, ' ') + FIM);
    }
    if (!Observacao.trimmed().isEmpty())
        envia("170" + Direita(Observacao, 192) + FIM, 0, 10);
    envia("050" + op() + FIM, 0, 10);
    fsTotalPago = 0;
}

void TVURiECFUrano::CancelaCupom(int)
{
    // The command depends on the state: 081 when the printer is free, 07 during sale or payment.
    // In other states no cancellation is sent, but the total is still cleared and an open report
    // closed.
    const TVURiECFEstado e = GetEstado();
    if (e == TVURiECFEstado::estLivre)
        envia("081" + op() + FIM, 0, 20);
    else if (e == TVURiECFEstado::estVenda || e == TVURiECFEstado::estPagamento)
        envia("07" + op() + FIM, 0, 20);
    fsTotalPago = 0;
    FechaRelatorio();
}

// ================================================================================================
// Non-fiscal, reports and linked vouchers

void TVURiECFUrano::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &)
{
    envia("41" + CodCNF.toLatin1() + QByteArray(20, ' ') + centavos(Valor, 9) + FIM);
}

void TVURiECFUrano::NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                      const QByteArray &Obs, int IndiceBMP)
{
    // Registration stays outside the try: if it fails, there is nothing to cancel. The steps go
    // through Owner instead of calling this driver directly.
    Owner()->RegistraItemNaoFiscal(CodCNF, Valor, {});
    try {
        Owner()->EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, {}, false);
        Owner()->FechaNaoFiscal(Obs, IndiceBMP);
    } catch (...) {
        // A failing cancellation is swallowed so that the caller receives the error that caused
        // it.
        try {
            Owner()->CancelaNaoFiscal();
        } catch (...) {
        }
        throw;
    }
}

void TVURiECFUrano::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    QByteArray t = Linha.isEmpty() ? QByteArray(" ") : Linha;
    // Line ends are unified first; otherwise a '\r' would stay at the end of a line and take up a
    // column.
    t.replace("\r\n", "\n");
    QList<QByteArray> linhas;
    for (const QByteArray &l : t.split('\n'))
        for (qsizetype p = 0; p < qMax<qsizetype>(1, l.size()); p += Colunas())
            linhas << Direita(l.mid(p, Colunas()), Colunas());
    // Ten lines go in each command, so 25 lines take three. Every block is brought to 480 bytes,
    // the short last one filled with NUL.
    for (qsizetype i = 0; i < linhas.size(); i += 10) {
        QByteArray bloco = linhas.mid(i, 10).join();
        bloco = bloco.leftJustified(480, '\0', true);
        envia("06" + bloco + FIM, 0, 35);
    }
}

void TVURiECFUrano::AbreCupomVinculado(const QString &, const QString &CodFormaPagto, const QString &, double)
{
    // An unknown payment form stops here, before the printer is asked to open anything.
    if (!AchaFPGIndice(CodFormaPagto))
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: ") + CodFormaPagto + QStringLiteral(" não foi cadastrada."));
    envia("4400000001" + FIM);
}

void TVURiECFUrano::FechaRelatorio()
{
    // The state is asked first, so calling this with no report open sends no closing command;
    // CancelaCupom depends on that.
    if (GetEstado() == TVURiECFEstado::estRelatorio)
        envia("12" + op() + FIM, 0, 5);
}

void TVURiECFUrano::AbreGaveta() { envia("19" + FIM, 0, 5); }

void TVURiECFUrano::PulaLinhas(int NumLinhas)
{
    // Zero stands for the configured distance between coupons.
    envia("200" + Zeros(NumLinhas == 0 ? LinhasEntreCupons : NumLinhas, 2) + FIM);
}

// ================================================================================================
// Tables

void TVURiECFUrano::CarregaAliquotas()
{
    TVURiECFClass::CarregaAliquotas();
    for (int i = 0; i <= 6; ++i) {
        // Registers 34 to 40 hold the seven rates. The answer is kept untrimmed because the kind
        // letter below is read at a fixed offset.
        const QByteArray bruto = envia("24" + Zeros(34 + i, 2) + FIM, 21);
        const double v = numero(bruto, ',');
        if (v <= 0)
            continue;
        auto *a = new TVURiECFAliquota();
        // The index is the slot in the printer, not the place in the list: the rate from register
        // 36 is "02" even if an earlier slot was skipped as empty.
        a->Indice = QString::fromLatin1(Zeros(i, 2));
        a->Aliquota = v;
        if (Byte(bruto, 3) == 'S')
            a->setTipo(QLatin1Char('S'));
        fpAliquotas->Add(a);
    }
}

void TVURiECFUrano::LerTotaisAliquota()
{
    if (!fpAliquotas)
        CarregaAliquotas();
    for (int k = 0; k < fpAliquotas->Count(); ++k) {
        fpAliquotas->GetObject(k)->Total = RetornaValorECF(6 + k);
    }
}

TVURiECFAliquota *TVURiECFUrano::AchaICMSAliquota(QString &AliquotaICMS)
{
    const QChar c0 = AliquotaICMS.isEmpty() ? QChar() : AliquotaICMS.at(0);
    // These three letters have fixed codes in the printer and no entry in the table. The result is
    // null although the code is valid, so the caller must use the rewritten AliquotaICMS.
    if (c0 == QLatin1Char('F') || c0 == QLatin1Char('I') || c0 == QLatin1Char('N')) {
        AliquotaICMS = c0 == QLatin1Char('F') ? QStringLiteral("16") : c0 == QLatin1Char('I') ? QStringLiteral("17")
                                                                                               : QStringLiteral("18");
        return nullptr;
    }
    // Brings the index to two digits before the base class searches: "T3" becomes "T03".
    if (c0 == QLatin1Char('T'))
        AliquotaICMS = QLatin1Char('T') + AliquotaICMS.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

// Loads payment forms or non-fiscal vouchers, which differ only in first register, count and
// object type. Blank descriptions are skipped, and the index keeps the slot number.
void TVURiECFUrano::carregaDescricoes(int primeiro, int quantos, bool formas)
{
    if (formas)
        TVURiECFClass::CarregaFormasPagamento();
    else
        TVURiECFClass::CarregaComprovantesNaoFiscais();
    try {
        for (int i = 0; i < quantos; ++i) {
            const QString desc = CodePage::fromWindows1252(envia("24" + Zeros(primeiro + i, 2) + FIM, 21).left(22)).trimmed();
            if (desc.isEmpty())
                continue;
            const QString ind = QString::fromLatin1(Zeros(i, 2));
            if (formas) {
                auto *f = new TVURiECFFormaPagamento();
                f->Indice = ind;
                f->Descricao = desc;
                fpFormasPagamento->Add(f);
            } else {
                auto *c = new TVURiECFComprovanteNaoFiscal();
                c->Indice = ind;
                c->Descricao = desc;
                fpComprovantesNaoFiscais->Add(c);
            }
        }
    } catch (...) {
        // A half-read list is discarded. Left null, it is loaded again by the next caller that
        // checks for it, as LerTotaisFormaPagamento does.
        if (formas)
            fpFormasPagamento.reset();
        else
            fpComprovantesNaoFiscais.reset();
        throw;
    }
}

void TVURiECFUrano::CarregaFormasPagamento() { carregaDescricoes(42, 10, true); }
void TVURiECFUrano::CarregaComprovantesNaoFiscais() { carregaDescricoes(62, 15, false); }

void TVURiECFUrano::LerTotaisFormaPagamento()
{
    if (!fpFormasPagamento)
        CarregaFormasPagamento();
    for (int k = 0; k < fpFormasPagamento->Count(); ++k) {
        fpFormasPagamento->GetObject(k)->Total = RetornaValorECF(52 + k);
    }
}

// ================================================================================================
// Readings

void TVURiECFUrano::LeituraX() { envia("110" + FIM, 0, 35); }
void TVURiECFUrano::ReducaoZ(const QDateTime &) { envia("111" + FIM, 0, 35); }

void TVURiECFUrano::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool)
{
    // The twelve blanks fill the place of the two dates in the by-date form, so both commands have
    // the same length. The time grows with the range: reductions 10 to 12 give 90.
    envia("161" + QByteArray(12, ' ') + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4) + FIM, 0,
          (ReducaoFinal - ReducaoInicial + 1) * 30);
}

void TVURiECFUrano::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool)
{
    // Here the eight blanks stand in for the two reduction numbers. From 1 to 4 March is 3 days,
    // which gives 90.
    envia("160" + ddmmaa(DataInicial) + ddmmaa(DataFinal) + QByteArray(8, ' ') + FIM, 0,
          diasEntre(DataInicial, DataFinal) * 30);
}

void TVURiECFUrano::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                   QStringList &Linhas, bool)
{
    const int antes = TimeOut();
    // One more unit of time for every five days, so 30 days add 6. The old value is restored on
    // success and on error alike, since the setting outlives this call.
    setTimeOut(int(antes + diasEntre(DataInicial, DataFinal) / 5.0));
    Linhas.clear();
    try {
        // The text has no known length, so -1 makes VerificaFimLeitura wait for silence.
        QByteArray r = envia("16" + ddmmaa(DataInicial) + ddmmaa(DataFinal) + QByteArray(8, '0') + FIM, -1);
        setTimeOut(antes);
        r.replace("\r\n", "\n");
        Linhas = CodePage::fromWindows1252(r).split(QLatin1Char('\n'));
    } catch (...) {
        setTimeOut(antes);
        throw;
    }
}

void RegistrarDriverUrano()
{
    // Registers a factory, so each component that selects this model gets a driver of its own,
    // tied to it as owner.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfUrano, [](TVURiECF &c) { return std::make_unique<TVURiECFUrano>(&c); });
}
