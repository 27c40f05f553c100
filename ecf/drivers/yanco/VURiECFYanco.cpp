/*
 * Drives a Yanco fiscal printer with framed messages over a serial port. MontaPacote() numbers and
 * sums a command, EnviaComando_ECF() sends it until DC4 acknowledges it, and CodigoStatus()
 * decides whether the answer is data or a two-digit status. Above that exchange, the methods build
 * command strings and pick fields out of the answers by position. fsEmVenda, fsEmPagamento and
 * fsNumItem follow the coupon from opening to closing, and GetEstado() and VendeItem() depend on
 * them. Activation has to come first: it drops the cached numbers and checks that the printer
 * echoes a text.
 */
#include "ecf/drivers/yanco/VURiECFYanco.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDate>
#include <QThread>
#include <cmath>

using namespace DriverKit;

namespace {
const char STX = '\x02', ETX = '\x03', DC4 = '\x14';

// The rounding leaves the double closest to a two-decimal amount.
double centesimos(const QByteArray &digitos) { return std::round(Valor(digitos.trimmed(), 2) * 100.0) / 100.0; }

// Two-digit years by the sliding window of fifty years around today.
int anoDe(int aa)
{
    // In 2026 the limit is 1976: 26 gives 1926, which is below it, and becomes 2026, while 76 and
    // 80 stay 1976 and 1980.
    const int corte = QDate::currentDate().year() - 50;
    int ano = (corte / 100) * 100 + aa;
    if (ano < corte)
        ano += 100;
    return ano;
}

QDate dataDDMMAA(const QByteArray &dd, const QByteArray &mm, const QByteArray &aa)
{
    bool ok1, ok2, ok3;
    const int d = dd.toInt(&ok1), m = mm.toInt(&ok2), a = aa.toInt(&ok3);
    // A field that is not a number and an impossible day such as 31/02 both give an invalid date
    // and end in the exception below.
    const QDate r = ok1 && ok2 && ok3 ? QDate(anoDe(a), m, d) : QDate();
    if (!r.isValid())
        throw EConvertError(QStringLiteral("'%1/%2/%3' is not a valid date")
                                .arg(QString::fromLatin1(dd), QString::fromLatin1(mm), QString::fromLatin1(aa)));
    return r;
}

const TabelaErros &tabela()
{
    // Built at the first call and shared afterwards.
    static const TabelaErros t{
        {10, "Fim de Papel"},
        {31, "Função não permitida após totalização"},
        {32, "Função não permitida sem totalização"},
        {34, "Situação tributária inválida"},
        {35, "Campo numérico inválido"},
        {36, "Números não permitidos neste campo"},
        {37, "Mensagem inválida"},
        {38, "Tamanho Máximo do Valor Inválido"},
        {39, "Campo deve conter, no mínimo, um caractere"},
        {40, "Função inexistente"},
        {41, "Função não permitida sem inicio de operação Fiscal"},
        {42, "Função não permitida sem início de operação Não Fiscal"},
        {43, "Função não permitida durante operação Fiscal ou Não Fiscal"},
        {44, "Função não permitida sem início do Dia"},
        {45, "Função não permitida sem status de intervenção ou durante operação Fiscal ou Não-Fiscal"},
        {46, "Função não permitida com status de intervenção"},
        {47, "Função não permitida após o Início do Dia"},
        {48, "Não são permitidos mais comentários"},
        {49, "Não é permitido o Inicio do Dia após Redução Z"},
        {50, "Necessita Redução Z"},
        {51, "Hora / Data inválida"},
        {52, "Data menor que a da Memória Fiscal"},
        {53, "Última função não permite a execução deste comando"},
        {54, "Cupom aberto mas não finalizado"},
        {55, "Função não permitida sem abertura de Relatório X ou Z"},
        {56, "É permitido apenas quatro validações"},
        {57, "Tempo esgotado para este comando"},
        {62, "Memória Fiscal Esgotada"},
        {63, "Memória fiscal não disponível ou erro de leitura/gravação"},
        {64, "Equipamento necessita Intervenção Técnica"},
        {65, "Palavra de uso exclusivo do firmware fiscal"},
        {67, "Leitura da Memória Fiscal chegou ao fim"},
        {68, "Memória Fiscal não está esgotada"},
        {69, "Impressora de cheque não está pronta"},
        {70, "Impossível cancelar item"},
        {71, "Excedido limite de cupons não fiscais vinculados"},
    };
    return t;
}

// Commands whose answer is data: a two-character value there (a printer number "01") is no status.
bool comandoDeLeitura(const QByteArray &cmd)
{
    // Only the start of the command is compared, so "34" covers every register read, such as
    // "34071" and "34008".
    for (const char *p : {"25", "2D", "2E", "2F", "1F", "34"})
        if (cmd.startsWith(p))
            return true;
    return false;
}
} // namespace

TVURiECFYanco::TVURiECFYanco(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    fpModeloStr = QStringLiteral("Yanco");
    fpRFDID = QStringLiteral("YA");
    if (TVURiDevice *d = Device()) {
        d->setHandShake(TVURiHandShake::hsRTS_CTS);
        d->setHardFlow(true);
    }
    // The sum of payments is written to this file and read back here, so it survives a restart of
    // the program in the middle of a coupon.
    fsININame = Paths::besideProgram(QStringLiteral("VURiECFYanco.ini"));
    fsTotalPago = IniFile(fsININame).ReadFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalPago"), 0);
}

QByteArray TVURiECFYanco::MontaPacote(const QByteArray &cmd)
{
    if (cmd.isEmpty())
        return {};
    // After 9999 the number returns to 1, so it keeps to the four digits that CodigoStatus()
    // compares.
    fsSEQ = fsSEQ + 1 > 9999 ? 1 : fsSEQ + 1;
    QByteArray f = STX + Zeros(fsSEQ, 4) + cmd + ETX;
    // The sum covers STX through ETX and follows them high byte first: 0x0123 adds 0x01 and 0x23.
    const quint16 soma = Soma16(f);
    f += char(soma >> 8);
    f += char(soma & 0xFF);
    return f;
}

QByteArray TVURiECFYanco::CodigoStatus(const QByteArray &frame, const QByteArray &resposta)
{
    // STX and the four digits of the number must come back unchanged; an answer to an earlier
    // command carries another number and gives "EE".
    if (resposta.left(5) != frame.left(5))
        return "EE";
    // Seven bytes stand before the data and three after it, ETX and the sum, so an answer of 12
    // bytes holds two data bytes.
    const QByteArray dados = resposta.mid(7, resposta.size() - 10);
    // frame.mid(5) is the command after STX and the number. "34" in answer to the sale command
    // "14" is error 34, but in answer to "2E" it is data.
    if (dados.size() == 2 && !comandoDeLeitura(frame.mid(5)))
        return dados;
    return "00";
}

QString TVURiECFYanco::TextoStatus(const QByteArray &codigo)
{
    if (codigo == "00")
        return {};
    if (codigo == "EE")
        return QStringLiteral("Retorno da Impressora inválido.");
    // An unlisted or non-numeric code is still shown: "99" gives "Erro Código (99)".
    bool ok = false;
    const int n = codigo.toInt(&ok);
    const QString t = ok ? tabela().Texto(n) : QString();
    return t.isEmpty() ? QStringLiteral("Erro Código (%1)").arg(QString::fromLatin1(codigo)) : t;
}

bool TVURiECFYanco::ComandoDeLeitura(const QByteArray &cmd) const
{
    return comandoDeLeitura(cmd);
}

QByteArray TVURiECFYanco::EnviaComando_ECF(const QByteArray &cmd)
{
    // Cleared first, so that a failure below does not leave the previous exchange in these two.
    ComandoEnviado.clear();
    RespostaComando.clear();
    const QByteArray frame = MontaPacote(cmd);
    if (TVURiDevice *d = Device())
        d->Limpar();

    PoliticaACK p;
    p.aceitos = QByteArray(1, DC4);
    p.mensagem = [this](quint8 b) {
        if (b == 0)
            return QStringLiteral("Impressora %1 não responde (ACK = 0)").arg(ModeloStr());
        if (b == 21)
            return QStringLiteral("Impressora %1 não reconheceu o Comando").arg(ModeloStr());
        return QStringLiteral("Erro. Resposta da Impressora %1 inválida").arg(ModeloStr());
    };
    // The acknowledgement comes within five seconds whatever the answer's time-out.
    const int antes = TimeOut();
    setTimeOut(qMin(antes, 5));
    try {
        EnviaAteACK(*this, frame, p);
    } catch (...) {
        // Both ways out restore the time-out; otherwise a failed acknowledgement would leave the
        // object with the shortened one.
        setTimeOut(antes);
        throw;
    }
    setTimeOut(antes);

    ComandoEnviado = frame;
    // Reads until VerificaFimLeitura() accepts the bytes; the lines below cut RespostaComando into
    // its parts.
    AguardaRespostaECF();
    const QByteArray dados = RespostaComando.mid(7, RespostaComando.size() - 10);
    const QByteArray codigo = CodigoStatus(frame, RespostaComando);
    if (codigo == "00") {
        PausaAposComando(cmd);
        return dados;
    }
    const QString msg = QStringLiteral("Erro retornado pela Impressora: %1\n\n%2").arg(ModeloStr(), TextoStatus(codigo));
    // End of paper goes to DoOnErrorSemPapel(). If that returns, the call ends without an
    // exception and the data handed back is the code "10" itself.
    if (codigo == "10") {
        DoOnErrorSemPapel();
        return dados;
    }
    throw EVURiECFSemResposta(msg);
}

bool TVURiECFYanco::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    // ETX is sought third from the end because the two bytes of the sum follow it. Eleven bytes
    // are the shortest full answer: seven in front, one of data and three at the end.
    return Retorno.size() >= 11 && Retorno.at(Retorno.size() - 3) == ETX;
}

void TVURiECFYanco::Ativar()
{
    if (Device() && !Device()->IsSerialPort())
        throw EVURiECFErro(QStringLiteral("Esse modelo de impressora requer\nPorta Serial:  (COM1, COM2, COM3, ...)"));
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              // Dropped so that the numbers of a printer used before are not reported for this
              // one.
              fsNumVersao.clear();
              fsNumECF.clear();
              fsNumCRO.clear();
              fsNumCRZ.clear();
              // "1F" sends back the text that follows it, so any other answer means that the
              // exchange does not work.
              if (EnviaComando("1FVURI") != "VURI")
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora %1").arg(ModeloStr()));
          });
}

QByteArray TVURiECFYanco::status() { return EnviaComando("25"); }

double TVURiECFYanco::valor(const QByteArray &registrador) { return centesimos(EnviaComando(registrador)); }

QString TVURiECFYanco::identificacao(const QByteArray &registrador)
{
    return QString::fromLatin1(EnviaComando(registrador).trimmed().mid(2).trimmed());
}

QByteArray TVURiECFYanco::configuracao() { return EnviaComando("2E"); }

void TVURiECFYanco::AtualizaTotalPago(double Valor)
{
    // Zero starts the sum again and other values are added: 10 and 22.25 give 32.25, then 0 gives
    // 0.
    fsTotalPago = Valor != 0 ? fsTotalPago + Valor : 0;
    // The printer has already taken the payment: a file that cannot be written must not turn it
    // into a failure; the total stays right in memory.
    try {
        IniFile(fsININame).WriteFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalPago"), fsTotalPago);
    } catch (const std::exception &e) {
        GravaLog("   Erro gravando " + fsININame.toLocal8Bit() + ": " + QByteArray(e.what()));
    }
}

// --- state -----------------------------------------------------------------------------------

TVURiECFEstado TVURiECFYanco::GetEstado()
{
    if (!Ativo()) {
        fpEstado = TVURiECFEstado::estNaoInicializada;
        return fpEstado;
    }
    fpEstado = TVURiECFEstado::estDesconhecido;
    const QByteArray s = status();
    // Position 2 gives the general state; position 10 then overrides it, so a printer that is free
    // in one and selling in the other counts as selling.
    switch (Byte(s, 2)) {
    case '3': fpEstado = TVURiECFEstado::estRequerX; break;
    case '4': fpEstado = TVURiECFEstado::estBloqueada; break;
    case '2': fpEstado = TVURiECFEstado::estLivre; break;
    default: break;
    }
    if (Byte(s, 10) == '2')
        fpEstado = TVURiECFEstado::estVenda;
    else if (Byte(s, 10) == '4')
        fpEstado = TVURiECFEstado::estPagamento;
    // The driver's own flag wins over the printer: after SubtotalizaCupom() the coupon counts as
    // in payment whatever the status says.
    if (fsEmPagamento)
        fpEstado = TVURiECFEstado::estPagamento;
    return fpEstado;
}

bool TVURiECFYanco::GetGavetaAberta() { return Byte(status(), 6) == '0'; }

bool TVURiECFYanco::GetPoucoPapel() { return Byte(status(), 8) == '1'; }

// --- registers -------------------------------------------------------------------------------

QDateTime TVURiECFYanco::GetDataHora()
{
    const QByteArray d = EnviaComando("34071");
    // p is the 1-based place of the first slash, and the date begins two places before it. With no
    // slash the date is read from position 1.
    int p = int(d.indexOf('/')) + 1;
    if (p < 4)
        p = 3;
    const QByteArray t = Copia(d, p - 2, 8);
    const QDate data = dataDDMMAA(Copia(t, 1, 2), Copia(t, 4, 2), Copia(t, 7, 2));
    const QByteArray h = EnviaComando("34070");
    // The hour is what stands before the colon and the minute the two characters after it, so
    // "10:15V" gives 10:15. Without a colon the whole text is the hour and the minute is 0.
    const qsizetype dp = h.indexOf(':');
    const int hora = int(Inteiro(dp < 0 ? h : h.left(dp)));
    const int minuto = dp < 0 ? 0 : int(Inteiro(h.mid(dp + 1, 2)));
    const QTime tempo(hora, minuto);
    if (!tempo.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(QString::fromLatin1(h)));
    return QDateTime(data, tempo);
}

QDateTime TVURiECFYanco::GetDataMovimento()
{
    const QByteArray s = status();
    return QDateTime(dataDDMMAA(Copia(s, 45, 2), Copia(s, 47, 2), Copia(s, 49, 2)), QTime(0, 0));
}

// The time register marks summer time with a final V.
bool TVURiECFYanco::GetHorarioVerao() { return EnviaComando("34070").endsWith('V'); }

QString TVURiECFYanco::GetNumCupom() { return QString::fromLatin1(EnviaComando("34077")); }

QString TVURiECFYanco::GetNumECF()
{
    // Asked once and kept until the next Ativar(); an empty answer is asked for again.
    if (fsNumECF.isEmpty())
        fsNumECF = QString::fromLatin1(EnviaComando("34076"));
    return fsNumECF;
}

// Serial number and version share the answer to "2D0": ten characters from position 8, then two
// from 18.
QString TVURiECFYanco::GetNumSerie() { return QString::fromLatin1(Copia(EnviaComando("2D0"), 8, 10)); }

QString TVURiECFYanco::GetNumVersao()
{
    if (fsNumVersao.isEmpty())
        fsNumVersao = QString::fromLatin1(Copia(EnviaComando("2D0"), 18, 2));
    return fsNumVersao;
}

QString TVURiECFYanco::GetNumCRO()
{
    if (fsNumCRO.isEmpty())
        fsNumCRO = QString::fromLatin1(Copia(configuracao(), 750, 4));
    return fsNumCRO;
}

QString TVURiECFYanco::GetNumCRZ()
{
    if (fsNumCRZ.isEmpty())
        fsNumCRZ = QString::fromLatin1(Copia(configuracao(), 755, 4));
    return fsNumCRZ;
}

// The first three characters of this answer are not part of the amount.
double TVURiECFYanco::GetTotalCancelamentos() { return centesimos(EnviaComando("34008").mid(3)); }

// --- tables ----------------------------------------------------------------------------------

void TVURiECFYanco::CarregaAliquotas()
{
    TVURiECFClass::CarregaAliquotas();
    const QByteArray r = configuracao().left(80);
    for (int i = 1; i <= 13; ++i) {
        // Each slot takes five characters and its four digits begin at the second: slot 3 is read
        // from position 12, and "1800" gives 18.00.
        const double a = std::round(double(Inteiro(Copia(r, 5 * (i - 1) + 2, 4))) ) / 100.0;
        // An unused slot is left out, but Indice keeps the slot number, so it can differ from the
        // place in the list.
        if (a <= 0)
            continue;
        TVURiECFAliquota *al = new TVURiECFAliquota;
        al->Indice = QString::fromLatin1(Zeros(i, 2));
        al->Aliquota = a;
        fpAliquotas->Add(al);
    }
}

void TVURiECFYanco::LerTotaisAliquota()
{
    if (!fpAliquotas)
        CarregaAliquotas();
    // The totals are kept per slot of the printer's table, so a skipped slot keeps its register.
    for (int k = 0; k < fpAliquotas->Count(); ++k) {
        TVURiECFAliquota *a = (*fpAliquotas)[k];
        const int slot = a->Indice.toInt();
        // Slot 1 is read with "34054" and slot 13 with "34066".
        a->Total = valor("34" + Zeros(53 + slot, 3));
    }
}

TVURiECFAliquota *TVURiECFYanco::AchaICMSAliquota(QString &AliquotaICMS)
{
    // The codes 14, 15 and 16 follow the 13 slots of the rate table. A null result from these
    // branches is no error: the code for the printer is in AliquotaICMS.
    const QString a = AliquotaICMS.toUpper();
    if (a.startsWith(QLatin1Char('F'))) {
        AliquotaICMS = QStringLiteral("14");
        return nullptr;
    }
    if (a.startsWith(QLatin1Char('I'))) {
        AliquotaICMS = QStringLiteral("15");
        return nullptr;
    }
    if (a.startsWith(QLatin1Char('N'))) {
        AliquotaICMS = QStringLiteral("16");
        return nullptr;
    }
    if (a.startsWith(QLatin1Char('T'))) {
        // "T3" becomes "03"; the characters are used as they are, without a search in the table.
        AliquotaICMS = a.mid(1, 2).rightJustified(2, QLatin1Char('0'));
        return nullptr;
    }
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

void TVURiECFYanco::CarregaFormasPagamento()
{
    const QByteArray r = configuracao().mid(97);
    TVURiECFClass::CarregaFormasPagamento();
    for (int i = 1; i <= 30; ++i) {
        // Names stand in 30 fields of 15 characters. The index is the number of the field, so an
        // unused one does not shift those after it.
        const QByteArray nome = Copia(r, 15 * (i - 1) + 1, 15).trimmed();
        if (nome.isEmpty() || nome == "---")
            continue;
        TVURiECFFormaPagamento *f = fpFormasPagamento->New();
        f->Indice = QString::fromLatin1(Zeros(i, 2));
        f->Descricao = DecodificarPaginaDeCodigoECF(nome);
    }
}

// --- coupon ----------------------------------------------------------------------------------

void TVURiECFYanco::AbreCupom()
{
    EnviaComando("130", 40);
    // Changed after the command, so an opening that ends in an exception leaves the item number
    // and the flag as they were.
    fsNumItem = 1;
    fsEmVenda = true;
}

void TVURiECFYanco::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                              double ValorUnitario, double ValorDescontoAcrescimo, const QString &,
                              const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    if (Qtd > 9999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 9999."));
    if (!fsEmVenda)
        fsNumItem = 1;
    // The item number is printed as part of the description: "002 " and 26 characters of text make
    // 30.
    const QByteArray desc = Zeros(fsNumItem, 3) + ' ' + Direita(CodificarPaginaDeCodigoECF(Descricao), 26);
    // The quantity has three decimals in seven digits, so 9999 goes out as 9999000, the largest
    // whole quantity that fits.
    const QByteArray cmd = "14" + Direita(CodificarPaginaDeCodigoECF(Codigo), 13) + Direita(desc, 30)
                           + Numero(ValorUnitario, 3, 9) + Numero(Qtd, 3, 7) + Numero(ValorUnitario * Qtd, 3, 12)
                           + AliquotaECF.toLatin1() + "0";
    EnviaComando(cmd, 12);
    // Not reached when the sale ends in an exception, so a refused item does not use up a number.
    ++fsNumItem;
    fsEmVenda = true;
    if (ValorDescontoAcrescimo > 0) {
        // The last digit selects the kind: 0 and 1 are a discount by value and by percentage, 2
        // and 3 the same for a surcharge. The unused field is zeros: 5 percent goes as twelve
        // zeros, "0500" and the digit.
        const bool desconto = DescontoAcrescimo == QLatin1String("D");
        QByteArray da = "18";
        if (TipoDescontoAcrescimo == QLatin1String("%"))
            da += "000000000000" + Numero(ValorDescontoAcrescimo, 2, 4) + (desconto ? "1" : "3");
        else
            da += Numero(ValorDescontoAcrescimo, 3, 12) + "0000" + (desconto ? "0" : "2");
        EnviaComando(da);
    }
}

void TVURiECFYanco::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // A second call during payment would apply the adjustment again and zero what has been paid,
    // so it ends here.
    if (fsEmPagamento)
        return;
    // The amount goes without its sign; the last digit tells a discount, "0", from a surcharge,
    // "2".
    if (DescontoAcrescimo != 0)
        EnviaComando("1B" + Numero(std::fabs(DescontoAcrescimo), 3, 13) + "0000" + (DescontoAcrescimo < 0 ? "0" : "2"));
    fsEmPagamento = true;
    AtualizaTotalPago(0);
}

void TVURiECFYanco::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &, bool, int)
{
    EnviaComando("15" + CodFormaPagto.toLatin1() + Numero(Valor, 3, 13), 10);
    // Counted after the command, so a payment that ends in an exception does not enter the sum.
    AtualizaTotalPago(Valor);
    fsEmPagamento = true;
}

QByteArray TVURiECFYanco::Rodape(const QByteArray &Observacao)
{
    QByteArray texto = Observacao;
    texto.replace("\r", "");
    QByteArray r;
    for (const QByteArray &linha : texto.split('\n')) {
        QByteArray l = linha;
        // The body runs at least once, so an empty line still takes a full row of the footer.
        do {
            r += Direita(l, ColunasRodape);
            l = l.mid(ColunasRodape);
        } while (!l.isEmpty());
    }
    // Brings the text to the fixed size of the footer; rows beyond LinhasRodape are dropped.
    return Direita(r, ColunasRodape * LinhasRodape);
}

void TVURiECFYanco::FechaCupom(const QByteArray &Observacao, int)
{
    EnviaComando("1600" + Rodape(Observacao), 40);
    // Without this reset GetEstado() would go on reporting a payment and the next sale would
    // continue the item numbers.
    fsEmVenda = false;
    fsEmPagamento = false;
    AtualizaTotalPago(0);
    if (TVURiDevice *d = Device())
        d->Limpar();
}

void TVURiECFYanco::CancelaCupom(int)
{
    EnviaComando(Byte(status(), 10) == '1' ? "1E" : "1D", 40);
    // The payment phase is what the printer says now, not what it was before the cancel.
    fsEmPagamento = false;
    // fsEmPagamento must be false by now, since GetEstado() would otherwise report a payment
    // whatever the printer says.
    fsEmVenda = GetEstado() == TVURiECFEstado::estVenda;
    // A subtotal still above zero puts the driver back in the payment phase and keeps the sum
    // paid; otherwise the sum returns to 0.
    if (GetSubtotal() > 0)
        fsEmPagamento = true;
    if (!fsEmPagamento)
        AtualizaTotalPago(0);
}

void TVURiECFYanco::CancelaItemVendido(int NumItem) { EnviaComando("35" + Zeros(NumItem, 3) + QByteArray(20, ' ')); }

// --- readings and reports --------------------------------------------------------------------

void TVURiECFYanco::LeituraX()
{
    // '3' is the state that GetEstado() reports as estRequerX; the reading then has its own
    // command, which takes no operator.
    if (Byte(status(), 2) == '3')
        EnviaComando("121", 40);
    else
        EnviaComando("241" + Direita(CodificarPaginaDeCodigoECF(Operador), 13), 40);
}

void TVURiECFYanco::ReducaoZ(const QDateTime &)
{
    EnviaComando("221" + Direita(CodificarPaginaDeCodigoECF(Operador), 13), 40);
    // The Z raised the counter: the next read asks the printer.
    fsNumCRZ.clear();
}

void TVURiECFYanco::AbreRelatorioGerencial(int)
{
    // The same choice as in LeituraX(), with a final 0 instead of 1 because lines of text are to
    // follow.
    if (Byte(status(), 2) == '3')
        EnviaComando("120", 40);
    else
        EnviaComando("240" + QByteArray(13, ' '), 40);
}

QList<QByteArray> TVURiECFYanco::LinhasDeRelatorio(const QByteArray &Linha)
{
    QByteArray texto = Linha;
    texto.replace("\r", "");
    QList<QByteArray> r;
    for (const QByteArray &linha : texto.split('\n')) {
        QByteArray l = linha;
        // An empty line yields one blank row, and a line longer than ColunasRelatorio goes on in
        // further rows.
        do {
            r << Direita(l, ColunasRelatorio);
            l = l.mid(ColunasRelatorio);
        } while (!l.isEmpty());
    }
    return r;
}

void TVURiECFYanco::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    // One command for each row: an exception stops the loop when the rows before it have already
    // been sent.
    for (const QByteArray &l : LinhasDeRelatorio(Linha))
        EnviaComando("2A0" + l);
}

void TVURiECFYanco::AbreCupomVinculado(const QString &, const QString &CodFormaPagto, const QString &, double)
{
    // An unknown payment form is refused before "132" is sent.
    if (!AchaFPGIndice(CodFormaPagto))
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: %1 não foi cadastrada.").arg(CodFormaPagto));
    EnviaComando("132", 40);
}

void TVURiECFYanco::LinhaCupomVinculado(const QByteArray &Linha)
{
    for (const QByteArray &l : LinhasDeRelatorio(Linha))
        EnviaComando("2B0" + l);
}

void TVURiECFYanco::FechaRelatorio()
{
    // When the status shows a sale, the close is that of a coupon, with a blank footer of the same
    // size as in FechaCupom().
    if (Byte(status(), 10) == '2')
        EnviaComando("1600" + QByteArray(ColunasRodape * LinhasRodape, ' '), 40);
    else
        EnviaComando("2C", 40);
}

void TVURiECFYanco::AbreGaveta()
{
    EnviaComando("26");
    QThread::msleep(100);
}

// The command sets a state and does not toggle, so the current one is asked first: "080" ends
// summer time and "081" begins it.
void TVURiECFYanco::MudaHorarioVerao() { EnviaComando(GetHorarioVerao() ? "080" : "081"); }

void TVURiECFYanco::MudaHorarioVerao(bool EHorarioVerao)
{
    // The form without a parameter toggles, so calling it when the state is already right would
    // undo it.
    if (EHorarioVerao != GetHorarioVerao())
        MudaHorarioVerao();
}

void TVURiECFYanco::IdentificaOperador(const QString &Nome)
{
    EnviaComando("11" + Direita(CodificarPaginaDeCodigoECF(Nome), 13));
}

void TVURiECFYanco::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool)
{
    // The time allowed grows with the range: 1 to 13 March is 12 days and gives 22.
    const int dias = int(DataInicial.date().daysTo(DataFinal.date()));
    EnviaComando("28" + DataInicial.date().toString(QStringLiteral("ddMMyy")).toLatin1()
                     + DataFinal.date().toString(QStringLiteral("ddMMyy")).toLatin1() + "00000000" + "0",
                 dias + 10);
}

void TVURiECFYanco::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool)
{
    // The final 1 selects the range by reductions and the date fields are zeros; the reading by
    // dates ends in 0. Reductions 1 to 10 allow 19.
    EnviaComando("28" + QByteArray(12, '0') + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4) + "1",
                 ReducaoFinal - ReducaoInicial + 10);
}

void TVURiECFYanco::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas, bool)
{
    const int espera = TimeOut() + (ReducaoFinal - ReducaoInicial) / 5;
    Linhas.clear();
    const QByteArray r = EnviaComando("2F", espera);
    QString texto = DecodificarPaginaDeCodigoECF(r);
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Linhas = texto.split(QLatin1Char('\n'));
    // A text that ends in a line break splits into one empty entry too many, which is dropped.
    if (!Linhas.isEmpty() && Linhas.last().isEmpty())
        Linhas.removeLast();
}

void RegistrarDriverYanco()
{
    // The driver gets the front object as its owner and is handed over as a unique_ptr.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfYanco, [](TVURiECF &c) { return std::make_unique<TVURiECFYanco>(&c); });
}
