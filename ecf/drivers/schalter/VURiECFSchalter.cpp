/*
 * Drives a Schalter fiscal printer by sending byte-coded commands and cutting fixed positions out
 * of its answers. envia notes how long the answer will be in fsBytesResp and sends;
 * EnviaComando_ECF frames the command, checks the answer and turns refusals into exceptions, while
 * VerificaFimLeitura uses the noted length to tell when an answer is complete. Coupon methods also
 * keep fsTotalPago and fsEmPagamento, which GetEstado trusts ahead of the printer and CancelaCupom
 * uses to settle what is owed. Version, serial block and user data are cached after the first read
 * and dropped by Ativar.
 */
#include "ecf/drivers/schalter/VURiECFSchalter.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"

#include <QElapsedTimer>
#include <chrono>
#include <cmath>
#include <thread>

using namespace DriverKit;

namespace {
constexpr char ESC = '\x1B';

void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Command codes go past 127, which a signed char holds as negative; reading them back needs
// quint8, as ComandoDeLeitura does.
QByteArray c(int codigo) { return QByteArray(1, char(codigo)); }
// Windows-1252 uses one byte per character, so the fixed widths below can be counted in bytes even
// with accents.
QByteArray W(const QString &s) { return CodePage::toWindows1252(s); }
QByteArray brancos(int n) { return QByteArray(n, ' '); }
QByteArray centavos(double v, int digitos) { return Numero(v, 2, digitos); }

// A number with a decimal comma or point, never the process locale.
double numeroTexto(const QByteArray &t, bool *ok = nullptr)
{
    // "12,50" gives 12.5. A thousands point must be gone already: "1.234,50" would become
    // "1.234.50", which does not parse and gives 0. Pass ok to tell that from a true zero.
    QByteArray s = t.trimmed();
    s.replace(',', '.');
    bool k = false;
    const double v = s.toDouble(&k);
    if (ok)
        *ok = k;
    return k ? v : 0;
}

// The shortest decimal text of a value ("1.5", "2.125", "3").
QByteArray curto(double v) { return QByteArray::number(v, 'g', QLocale::FloatingPointShortest); }

// Counts the decimals of the shortest text: 2.125 has three, 1.5 has one, 3 has none.
int casasDe(double v)
{
    const QByteArray s = curto(std::fabs(v));
    const qsizetype p = s.indexOf('.');
    return p < 0 ? 0 : int(s.size() - p - 1);
}

// "##,##0.00" with the Brazilian marks: thousands ".", decimals ",".
QByteArray mascaraBR(double v)
{
    // 1234.5 becomes 15 digits, 000000000123450; the first 13 are the whole part, 1234, and the
    // last two the cents, giving "1.234,50".
    const QByteArray d = Numero(v, 2, 15);
    QByteArray inteiro = QByteArray::number(d.left(13).toLongLong());
    QByteArray agrupado;
    for (qsizetype i = 0; i < inteiro.size(); ++i) {
        // A point goes in where the digits left are a multiple of three, except at the start, so
        // 123456 gives "123.456" with no leading point.
        if (i > 0 && (inteiro.size() - i) % 3 == 0)
            agrupado += '.';
        agrupado += inteiro.at(i);
    }
    return agrupado + ',' + d.right(2);
}

// Puts the expected length back to one byte, the plain acknowledgement, when the scope ends by
// return or by exception.
struct Volta
{
    int &v;
    ~Volta() { v = 1; }
};
} // namespace

TVURiECFSchalter::TVURiECFSchalter(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    if (Device()) {
        Device()->setParity(TVURiSerialParity::pEven);
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    }
    fpModeloStr = QStringLiteral("Schalter");
    fpRFDID = QStringLiteral("SC");
    fpColunas = 48;
}

// Builds the two kinds of frame. Text lines, marked by 'n', are ESC, the text and a carriage
// return, with no checksum. Other commands get ESC, 'f' and a last byte that brings the sum of the
// frame to a multiple of 256.
QByteArray TVURiECFSchalter::MontaComando(const QByteArray &cmd)
{
    if (cmd.isEmpty())
        return {};
    if (cmd.at(0) == 'n')
        return ESC + cmd + '\r';
    QByteArray f = QByteArray(1, ESC) + 'f' + cmd;
    quint32 s = SomaBytes(f);
    // A sum of 416 is cut to 160 and gives checksum 96. An exact multiple stops at 256, giving 0,
    // so the subtraction below does not go negative.
    while (s > 256)
        s -= 256;
    f += char(quint8(256 - s));
    return f;
}

QString TVURiECFSchalter::MensagemErro(int codigo, const QString &modelo)
{
    const QString n = QString::number(codigo);
    switch (codigo) {
    case 0:
    // 27 is no error: it is the ESC that opens a data answer. Both codes give an empty text, which
    // EnviaComando_ECF reads as "nothing wrong".
    case 27: return {};
    case 2: return QStringLiteral("Impressora não responde.");
    case 65: return QStringLiteral("Comando não permitido com a Impressora EM VENDA.");
    case 68: return QStringLiteral("Cabeçalho de Venda já impresso");
    case 69: return QStringLiteral("Cabeçalho de Venda ainda não foi impresso");
    case 70: return QStringLiteral("Valor da venda do Item é inválido");
    case 73:
    case 118:
        return QStringLiteral("Valor Total de Pagamentos\u201A inferior ao Total da Venda  Erro:(") + n
               + QLatin1Char(')');
    case 79: return QStringLiteral("Checksum errado. Comando inválido");
    case 80: return QStringLiteral("A palavra \"TOTAL\" não pode ser enviada para a Impressora");
    case 81: return QStringLiteral("Papel próximo do fim.");
    case 86: return QStringLiteral("Nao houve nenhum pagamento. Impossível fechar o cupom.");
    case 87: return QStringLiteral("Cupom já totalizado");
    case 88: return QStringLiteral("Não é possível cancelar VENDA, pois ainda não foi iniciada.");
    case 89: return QStringLiteral("Comando incompleto");
    case 90: return QStringLiteral("Cupom ainda está aberto. Termine a venda primeiro, ou cancele-a.");
    case 91: return QStringLiteral("Impossivel cancelar. Ultimo documento não é um Cupom Fiscal.");
    case 92:
    case 94:
    case 112: return QStringLiteral("Aliquota nao programada  Erro:(") + n + QLatin1Char(')');
    case 99: return QStringLiteral("Impressora em Intervenção Técnica");
    case 100: return QStringLiteral("Impressora em periodo de Venda. É necessário a impressão de uma REDUÇAO Z");
    case 101: return QStringLiteral("Comando permitido somente sob Intervenção Técnica");
    case 102: return QStringLiteral("Desconto Inválido, Item já possui desconto");
    case 103: return QStringLiteral("Número de linhas comerciais excedido (8)");
    case 107: return QStringLiteral("Comando inexistente");
    case 108: return QStringLiteral("Não houve fechamento do dia Efetue uma Redução Z");
    case 110:
    case 133: return QStringLiteral("Data/Hora Inválida (") + n + QLatin1Char(')');
    case 111:
    case 116:
    case 147:
        return QStringLiteral("Somente é permitida a alteração da hora para mais ou menos uma hora, uma vez por dia e "
                              "após a Redução Z. (Horario de verão) Erro: (")
               + n + QLatin1Char(')');
    case 113:
        return QStringLiteral("Fechamento do dia anterior não foi realizado. Efetue uma REDUÇÃO Z para imprimir as "
                              "Vendas de HOJE.");
    case 114:
        return QStringLiteral("Dia já foi fechado (REDUÇÃO Z). Impossível vender hoje Impressora bloqueada até amanha");
    case 115: return QStringLiteral("Dia já foi fechado REDUÇÃO Z já foi efetuada");
    case 126: return QStringLiteral("Comando fora da sequencia");
    case 132: return QStringLiteral("Houve uma queda de energia");
    case 136:
    case 141: return QStringLiteral("Parâmetros de Venda de Produtos errados (") + n + QLatin1Char(')');
    case 137: return QStringLiteral("Valor da Venda muito alto");
    case 138:
    case 148:
        return QStringLiteral("Relógio fora de operação (") + n
               + QStringLiteral("). Será necessária uma Intervenção Técnica.");
    case 144: return QStringLiteral("Cupom Vinculado Pendente. Utilize a rotina CorrigeEstadoErro");
    case 146: return QStringLiteral("Não há Cupom Vinculado pendente");
    case 149: return QStringLiteral("Nenhuma forma de pagamento foi programada");
    default: return QStringLiteral("Erro na impressora ") + modelo + QStringLiteral(" (") + n + QLatin1Char(')');
    }
}

double TVURiECFSchalter::ValorCampo(const QByteArray &campo)
{
    QByteArray s = campo;
    // Thousands points go first, so "1.234,50" reads as 1234.50. A field that does not parse
    // counts as zero.
    s.replace('.', "");
    return ArredondaECF::MeioAcima(numeroTexto(s), 2);
}

// ================================================================================================
// Transport

bool TVURiECFSchalter::ComandoDeLeitura(const QByteArray &cmd) const
{
    // The status (223), the registers (224), the tables (225, 226, 227, 231), the
    // identification (228), the user's data (229), the last item (232).
    if (cmd.isEmpty())
        return false;
    // Without quint8 a signed char would turn 223 into -33 and no case would match.
    switch (quint8(cmd.at(0))) {
    case 223:
    case 224:
    case 225:
    case 226:
    case 227:
    case 228:
    case 229:
    case 231:
    case 232: return true;
    default: return false;
    }
}

QByteArray TVURiECFSchalter::EnviaComando_ECF(const QByteArray &cmd)
{
    // Whatever length envia asked for holds for this one exchange. The guard is declared first so
    // that the exceptions thrown below also restore it.
    Volta volta{fsBytesResp};
    ComandoEnviado.clear();
    RespostaComando.clear();
    const QByteArray frame = MontaComando(cmd);
    // The input is emptied before each attempt, since a late byte from an earlier command would be
    // taken for the answer to this one. The loop has no count of its own and ends when the write
    // succeeds or something throws.
    for (;;) {
        if (Device())
            Device()->Limpar();
        if (EscreveComandoPorta(frame))
            break;
    }
    ComandoEnviado = frame;
    dorme(20);
    AguardaRespostaECF();

    QByteArray r = RespostaComando;
    // An empty answer is read as code 0, which is success.
    if (r.isEmpty())
        r = QByteArray(1, '\0');
    int codigo = 0;
    // With a known length the first byte is a result code or ESC. Free text, asked for with a
    // negative length, has no code in front, so its first byte counts as one when it is the whole
    // answer.
    if (fsBytesResp >= 0)
        codigo = quint8(r.at(0));
    else if (r.size() == 1)
        codigo = quint8(r.at(0));

    QString msg;
    if (codigo == 27) {
        // The answer is checked by building it again: ESC, 'f' and the checksum are taken off, the
        // rest is framed by MontaComando, and the two must be equal byte for byte.
        if (MontaComando(r.mid(2, r.size() - 3)) != r) {
            msg = QStringLiteral("CheckSum do Retorno não é válido.");
            r = QByteArray(1, '\x01');
        }
    } else if (codigo != 0) {
        msg = MensagemErro(codigo, ModeloStr());
    }
    if (!msg.isEmpty()) {
        const QString texto = QStringLiteral("Erro retornado pela Impressora: ") + ModeloStr() + QStringLiteral("\n\n") + msg;
        // Near the end of the roll the command has run: a warning, not paper out.
        if (codigo == 81) {
            // The text is logged and the low-paper event raised, then the call returns normally.
            // Throwing here would make a caller repeat a command that has already been carried
            // out.
            GravaLog(W(texto));
            DoOnMsgPoucoPapel(msg);
            PausaAposComando(cmd);
            return r;
        }
        throw EVURiECFSemResposta(texto);
    }
    PausaAposComando(cmd);
    return r;
}

bool TVURiECFSchalter::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    if (fsBytesResp < 0) {
        // Text has no length to count: it ends with byte 0x04 among its last three and nothing
        // more waiting in the port. Until then each check pauses 100 ms so the caller does not
        // spin.
        const bool fim = !Retorno.isEmpty() && Retorno.right(3).contains('\x04')
                         && (!Device() || Device()->BytesParaLer() == 0);
        if (!fim)
            dorme(100);
        return fim;
    }
    // Fixed answers end on their size alone, so a length set too high in envia leaves the driver
    // waiting and one set too low leaves bytes behind.
    if (Retorno.size() >= fsBytesResp)
        return true;
    // A refusal is a single code even where a block was expected: waiting for 8 status bytes, a
    // lone 65 ends the read. It also drops the wait for printing. ESC is excluded because it is
    // the first byte of a real answer.
    if (fsBytesResp != 1 && Retorno.size() == 1 && Retorno.at(0) != ESC) {
        AguardaImpressao = false;
        return true;
    }
    return false;
}

bool TVURiECFSchalter::VerificaFimImpressao(QDateTime &TempoLimite)
{
    // Printing counts as finished once the printer answers a status request. An off-line printer
    // is simply "not yet", after a short pause.
    if (!EmLinha(1)) {
        dorme(100);
        return false;
    }
    // This can run while another command's length is still in use, so that value is kept aside and
    // put back. The request goes straight to the port, not through envia, which would reset the
    // length to 1.
    const int antes = fsBytesResp;
    fsBytesResp = 8;
    QByteArray buf;
    try {
        Device()->Limpar();
        Device()->EnviaString(MontaComando(c(223) + "  "));
    } catch (const std::exception &) {
    }
    dorme(100);
    bool pronto = false;
    // Up to ten reads add to the same buffer, because the eight bytes may come in pieces. A read
    // that throws counts as nothing received.
    for (int i = 0; i < 10 && !pronto; ++i) {
        try {
            buf += Device()->LeString(100, 0, {});
        } catch (const std::exception &) {
        }
        pronto = VerificaFimLeitura(buf, TempoLimite);
    }
    fsBytesResp = antes;
    return pronto;
}

// Sends a command and says how its answer ends: a positive bytesResp is the size in bytes,
// checksum included, and -1 means text up to its end mark. A timeOutMin of zero leaves the timeout
// to EnviaComando's default. The length goes back to 1 on both ways out, so a command that sets
// none expects a plain acknowledgement.
QByteArray TVURiECFSchalter::envia(const QByteArray &cmd, int bytesResp, int timeOutMin)
{
    fsBytesResp = bytesResp;
    try {
        QByteArray r = timeOutMin > 0 ? EnviaComando(cmd, timeOutMin) : EnviaComando(cmd);
        fsBytesResp = 1;
        return r;
    } catch (...) {
        fsBytesResp = 1;
        throw;
    }
}

// The status block is the cheap query, 8 bytes; the registers take 73 and the identification 53.
// None of the three is cached here, so each call is a fresh exchange.
QByteArray TVURiECFSchalter::status() { return envia(c(223) + "  ", 8); }
QByteArray TVURiECFSchalter::registro() { return envia(c(224) + "  ", 73); }
QByteArray TVURiECFSchalter::identificacao() { return envia(c(228) + "  ", 53); }
QByteArray TVURiECFSchalter::op() const { return Direita(W(Operador), 8); }

void TVURiECFSchalter::Ativar()
{
    // The port is checked before anything is opened. The handshake is set again, although the
    // constructor did so, in case the device settings were changed in between.
    ExigePortaSerial(*this);
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              // Cached data may belong to a printer connected earlier, so it is cleared before the
              // first question. Reading the serial number then proves that the printer answers; a
              // blank one makes activation fail.
              fsNumVersao.clear();
              fsNumECF.clear();
              fsDadosUsuario.clear();
              fsDadosLeituraX.clear();
              fsBytesResp = 1;
              if (GetNumSerie().trimmed().isEmpty())
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora ") + ModeloStr());
          });
}

// ================================================================================================
// Registers

TVURiECFEstado TVURiECFSchalter::GetEstado()
{
    if (!Ativo())
        return fpEstado = TVURiECFEstado::estNaoInicializada;
    // The driver's own flag comes first and spares the exchange. A method that ends or reopens a
    // coupon must therefore clear fsEmPagamento, or the state stays at payment whatever the
    // printer says.
    if (fsEmPagamento)
        return fpEstado = TVURiECFEstado::estPagamento;
    const char l = Byte(status(), 5);
    TVURiECFEstado e;
    switch (l) {
    case 'A':
    case 'Z': e = TVURiECFEstado::estVenda; break;
    case 'c': e = TVURiECFEstado::estDesconhecido; break;
    case 'q': e = TVURiECFEstado::estRequerZ; break;
    case 's': e = TVURiECFEstado::estBloqueada; break;
    case 'z': e = TVURiECFEstado::estRelatorio; break;
    case '{':
    case '|': e = TVURiECFEstado::estPagamento; break;
    default: e = TVURiECFEstado::estLivre;
    }
    // The letters 'A' and 'Z' cover fiscal and non-fiscal documents alike, and a second read of
    // the registers tells them apart. It is done in this case alone because it costs another
    // exchange.
    if (e == TVURiECFEstado::estVenda && Byte(registro(), 7) == '0')
        e = TVURiECFEstado::estNaoFiscal;
    return fpEstado = e;
}

// The drawer and the low-paper warning are separate bits of the same status byte, 0x08 and 0x02,
// so both can be on at once.
bool TVURiECFSchalter::GetGavetaAberta() { return quint8(Byte(status(), 6)) & 0x08; }
bool TVURiECFSchalter::GetPoucoPapel() { return quint8(Byte(status(), 6)) & 0x02; }

double TVURiECFSchalter::Versao()
{
    GetNumVersao();
    return numeroTexto(fsNumVersao.toLatin1());
}

QString TVURiECFSchalter::GetNumVersao()
{
    if (fsNumVersao.isEmpty()) {
        QByteArray v;
        try {
            const QByteArray r = identificacao();
            // The version is taken from a proper data answer to code 228. With other content the
            // text stays empty, is not kept, and the next call asks again.
            if (r.startsWith(QByteArray(1, ESC) + 'f' + c(228)))
                v = Copia(r, 31, 4);
        } catch (const std::exception &) {
            // A failed query is taken as version 2.04 and remembered until the next activation.
            // Versao() > 2.04 is then false, so AbreCupom does not print its column headings.
            v = "2.04";
        }
        v.replace(',', '.');
        fsNumVersao = QString::fromLatin1(v);
    }
    return fsNumVersao;
}

QString TVURiECFSchalter::GetNumSerie() { return QString::fromLatin1(Copia(identificacao(), 36, 10)).trimmed(); }

QString TVURiECFSchalter::GetNumECF()
{
    // A blank number is not treated as cached, so it is read again on the next call.
    if (fsNumECF.trimmed().isEmpty())
        fsNumECF = QString::fromLatin1(Copia(registro(), 4, 4));
    return fsNumECF;
}

QString TVURiECFSchalter::GetNumCupom()
{
    QByteArray r;
    for (int tentativa = 1;; ++tentativa) {
        try {
            r = registro();
            break;
        } catch (...) {
            // Two failures are forgiven and the third goes to the caller, since the query may come
            // while the printer is busy.
            if (tentativa >= 3)
                throw;
        }
    }
    qint64 coo = Inteiro(Copia(r, 9, 6));
    // With this flag at '2' and no sale open, the register is one ahead of the number to report:
    // 124 gives "000123". During a sale it is used as it stands. The state is asked for only when
    // the flag is '2'.
    if (Byte(r, 7) == '2' && GetEstado() != TVURiECFEstado::estVenda)
        --coo;
    return QString::fromLatin1(Zeros(coo, 6));
}

QDateTime TVURiECFSchalter::GetDataHora()
{
    const QByteArray r = registro();
    // The date is stored with separators at positions 25 and 28, which the three pieces step over:
    // "17/03/26" becomes "170326". The time is six digits together.
    return DataHora(Copia(r, 23, 2) + Copia(r, 26, 2) + Copia(r, 29, 2), Copia(r, 17, 6));
}

double TVURiECFSchalter::GetSubtotal() { return ValorCampo(Copia(registro(), 31, 21)); }
double TVURiECFSchalter::GetGrandeTotal() { return ValorCampo(Copia(registro(), 55, 18)); }

QByteArray TVURiECFSchalter::dadosLeituraX()
{
    // At 748 bytes this is the longest fixed answer read here, so it is kept and later calls reuse
    // it. Figures from it can be older than those of the live registers.
    if (fsDadosLeituraX.isEmpty())
        fsDadosLeituraX = envia(c(18) + ' ', 748, 5);
    return fsDadosLeituraX;
}

QByteArray TVURiECFSchalter::dadosUsuario()
{
    if (fsDadosUsuario.isEmpty()) {
        // The user's number comes from the status and picks which record to ask for, so the first
        // call makes two exchanges. quint8 keeps a number above 127 from turning negative.
        const int usuario = quint8(Byte(status(), 3));
        fsDadosUsuario = envia(c(229) + Zeros(usuario, 2), 268, 60);
    }
    return fsDadosUsuario;
}

QString TVURiECFSchalter::GetNumCRZ()
{
    try {
        // The stored counter is one ahead, so 0042 is reported as "0041". Text that is not a
        // number, or a read that fails, gives "0000" instead of an exception.
        const QByteArray f = campoX(4, 4).trimmed();
        const qint64 n = Inteiro(f, -1);
        if (n < 0)
            return QStringLiteral("0000");
        return QString::fromLatin1(Zeros(n - 1, 4));
    } catch (...) {
        return QStringLiteral("0000");
    }
}

QDateTime TVURiECFSchalter::GetDataMovimento()
{
    const QByteArray f = campoX(8, 8);
    const QDate d = QDate::fromString(QString::fromLatin1(f), QStringLiteral("dd/MM/yy"));
    // Qt reads two-digit years as 19xx. Those before 1950 are moved on a century, so 26 becomes
    // 2026 while 99 stays 1999.
    if (d.isValid())
        return QDateTime(d.addYears(d.year() < 1950 ? 100 : 0), QTime(0, 0));
    return QDateTime(GetDataHora().date(), QTime(0, 0));
}

QString TVURiECFSchalter::GetNumCRO() { return QString::fromLatin1(campoX(16, 4)); }
QString TVURiECFSchalter::GetNumCOOInicial() { return QString::fromLatin1(campoX(20, 6)); }
QString TVURiECFSchalter::GetNumLoja() { return QString::fromLatin1(Copia(dadosUsuario(), 151, 4)); }
QString TVURiECFSchalter::GetCNPJ() { return QString::fromLatin1(Copia(dadosUsuario(), 161, 18)); }
QString TVURiECFSchalter::GetIE() { return QString::fromLatin1(Copia(dadosUsuario(), 180, 15)); }

int TVURiECFSchalter::GetNumUltItem()
{
    // There is no last item outside a sale. This also returns 0 during payment, because GetEstado
    // then reports estPagamento.
    if (GetEstado() != TVURiECFEstado::estVenda)
        return 0;
    // The whole data answer (ESC f code, two bytes, the number at 6-8, checksum) is awaited, so
    // nothing of it is left for the next command.
    return int(Inteiro(Copia(envia(c(232) + "  ", 9), 6, 3)));
}

// ================================================================================================
// Coupon

void TVURiECFSchalter::linhaTexto(const QByteArray &texto) { envia("n" + Direita(texto, Colunas()), 1, 6); }

// The document field has 29 bytes in two parts, 18 for a long number and 11 for a short one, with
// the other part blank. Length alone decides, and punctuation counts toward it. An empty document
// sends nothing.
void TVURiECFSchalter::consumidor(const QString &docIn, int timeOutMin)
{
    const QByteArray doc = W(docIn.trimmed());
    if (doc.isEmpty())
        return;
    const QByteArray campo = doc.size() > 11 ? Direita(doc, 18) + brancos(11) : brancos(18) + Direita(doc, 11);
    envia(c(5) + "  " + campo, 1, timeOutMin);
}

void TVURiECFSchalter::AbreCupom()
{
    ZeraUltimaMsgPoucoPapel();
    const QString doc = Consumidor().Documento().trimmed();
    AguardaImpressao = true;
    // The coupon is opened first and the totals are cleared only after that succeeds, so a refused
    // opening leaves the payment state alone.
    envia(c(1) + c(146), 1, 10);
    fsTotalPago = 0;
    fsEmPagamento = false;
    AguardaImpressao = true;
    if (FirmwareNovo()) {
        if (!doc.isEmpty()) {
            // The timeout is cut to 1 just for the document, so a refusal shows quickly. Its error
            // is held as text instead of being thrown here, so that the old timeout is restored
            // first.
            const int antes = TimeOut();
            setTimeOut(1);
            QString falha;
            try {
                consumidor(doc, 0);
            } catch (const Exception &e) {
                falha = e.Message();
            }
            setTimeOut(antes);
            if (!falha.isEmpty()) {
                // The printer may still be printing the header: wait, bounded, until it answers.
                QElapsedTimer t;
                t.start();
                bool respondeu = false;
                while (!respondeu && t.elapsed() < EsperaAposConsumidorMs) {
                    try {
                        // Both a coupon number and a known state are required, since an answer to
                        // one query alone may come while the printer is still settling.
                        respondeu = !GetNumCupom().isEmpty() && GetEstado() != TVURiECFEstado::estDesconhecido;
                    } catch (...) {
                        respondeu = false;
                    }
                    if (!respondeu)
                        dorme(200);
                }
                // The coupon is open by now, so the daily data and the "sent" mark are set before
                // either exception leaves. The two types tell the caller whether the printer went
                // silent or is answering again with the document refused.
                zeraDia();
                Consumidor().setEnviado(false);
                if (!respondeu)
                    throw EVURiECFTimeOut(QStringLiteral("Impressora ") + ModeloStr()
                                          + QStringLiteral(" não responde após recusar o documento do consumidor"));
                throw EVURiECFErro(QStringLiteral("O cupom foi aberto, mas a impressora ") + ModeloStr()
                                   + QStringLiteral(" recusou o documento do consumidor:\n") + falha);
            }
            // The command carries the document alone. With a name or address also given, the
            // customer is left marked as not sent.
            Consumidor().setEnviado(Consumidor().Nome().isEmpty() && Consumidor().Endereco().isEmpty());
        } else {
            Consumidor().setEnviado(false);
        }
    } else if (Versao() > 2.04) {
        // Printers between the two cases, without the newer commands but above 2.04, have the item
        // headings printed by the driver.
        linhaTexto("Item  Codigo      Descricao");
        linhaTexto("                    Qtd            Preco");
    }
    zeraDia();
}

void TVURiECFSchalter::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF,
                                 double Qtd, double ValorUnitario, double ValorDescontoAcrescimo,
                                 const QString &Unidade, const QString &TipoDescontoAcrescimo,
                                 const QString &DescontoAcrescimo, int)
{
    // Both rejections come before the first byte is sent, so the open coupon is untouched and the
    // caller can go on with it.
    if (Qtd > 99999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 99999."));
    if (ValorDescontoAcrescimo > 0 && DescontoAcrescimo == QLatin1String("A"))
        throw EVURiECFCMDInvalido(QStringLiteral("ECF ") + ModeloStr() + QStringLiteral(" não permite Acréscimo por Item"));
    const QByteArray aliq = AliquotaECF.toLatin1();
    QByteArray cmd;
    if (FirmwareNovo()) {
        QByteArray q = curto(Qtd);
        // Seven characters is the limit, point included. 12.345678 has its point in third place,
        // so four decimals remain and 12.3457 is sent as "12,3457". Shorter values are filled with
        // zeros: 1.5 becomes "00001,5".
        if (q.size() > 7) {
            const qsizetype p = q.indexOf('.') + 1;
            q = curto(ArredondaECF::ParEven(Qtd, int(qMax<qsizetype>(0, 7 - p))));
        }
        q.replace('.', ',');
        q = q.rightJustified(7, '0');
        // The number of decimals is sent just before the price so the printer can place the point:
        // 1.5 goes as 2 and 000000150, 1.125 as 3 and 000001125.
        const int casas = casasDe(ValorUnitario) >= 3 ? 3 : 2;
        cmd = c(208) + brancos(4) + Direita(W(Codigo), 13) + ' ' + Direita(W(Descricao), 62) + q + 'x'
              + Direita(W(Unidade), 2) + brancos(9) + QByteArray::number(casas) + Numero(ValorUnitario, casas, 9)
              + aliq;
    } else {
        // Older printers take quantity and price as masked text and also the line total, which is
        // worked out here.
        cmd = c(214) + Direita(W(Codigo), 10) + Direita(W(Descricao), 48) + Esquerda(mascaraBR(Qtd), 9)
              + Esquerda(mascaraBR(ValorUnitario), 10) + centavos(Qtd * ValorUnitario, 10) + aliq;
    }
    envia(cmd);
    // Selling an item means the coupon is not in payment, so the flag is cleared and GetEstado
    // asks the printer again.
    fsTotalPago = 0;
    fsEmPagamento = false;
    zeraDia();
    if (ValorDescontoAcrescimo > 0) {
        // The printer is given an amount, so a percentage is converted first: 10% on 2 x 1.50 is
        // 0.30. It goes in a second command after the item; if that one is refused, the item is
        // already on the coupon without its discount.
        const double valor = TipoDescontoAcrescimo == QLatin1String("%")
                                 ? ValorDescontoAcrescimo * ValorUnitario * Qtd / 100.0
                                 : ValorDescontoAcrescimo;
        envia(c(211) + '3' + ' ' + '0' + brancos(65) + centavos(valor, 9));
    }
}

void TVURiECFSchalter::CancelaItemVendido(int NumItem)
{
    envia(c(212) + Zeros(NumItem, 4) + brancos(30));
    zeraDia();
}

void TVURiECFSchalter::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    AguardaImpressao = true;
    // The total comes first and the adjustment after it, as '0' for a discount or '1' for a
    // surcharge; zero sends no second command. fsEmPagamento is set last, so a refusal in either
    // command leaves the flag as it was.
    envia(c(209) + ' ');
    if (DescontoAcrescimo < 0)
        envia(c(217) + '0' + '0' + Direita("Desconto:", 25) + centavos(DescontoAcrescimo, 10));
    else if (DescontoAcrescimo > 0)
        envia(c(217) + '1' + '0' + Direita("Acrescimo:", 25) + centavos(DescontoAcrescimo, 10));
    fsTotalPago = 0;
    zeraDia();
    fsEmPagamento = true;
}

void TVURiECFSchalter::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &ObservacaoIn,
                                       bool, int)
{
    const bool novo = FirmwareNovo();
    const QByteArray obs = ObservacaoIn.left(novo ? 48 : 10);
    AguardaImpressao = true;
    // The second flag announces whether a remark follows, and the remark itself goes out as a text
    // line after the payment. Both must agree, so they are decided from the same obs.
    if (novo)
        envia(c(213) + '0' + (obs.isEmpty() ? '0' : '1') + '0' + brancos(10) + CodFormaPagto.toLatin1()
                  + centavos(Valor, 10),
              1, 5);
    else
        envia(c(213) + "000" + brancos(10) + brancos(2) + centavos(Valor, 10), 1, 5);
    // Added only once the payment is accepted, and rounded each time so that binary fractions do
    // not build up and upset the comparison in CancelaCupom.
    fsTotalPago = ArredondaECF::MeioAcima(fsTotalPago + Valor, 2);
    fsEmPagamento = true;
    zeraDia();
    if (novo && !obs.isEmpty())
        linhaTexto(obs);
}

void TVURiECFSchalter::FechaCupom(const QByteArray &Observacao, int)
{
    if (!Observacao.trimmed().isEmpty()) {
        QList<QByteArray> linhas;
        QByteArray t = Observacao;
        t.replace("\r\n", "\n");
        // Long lines are cut to the paper width: at 48 columns, 100 characters give 48, 48 and 4.
        // The minimum of 1 makes an empty line run the loop once, so blank lines in the message
        // survive.
        for (const QByteArray &l : t.split('\n'))
            for (qsizetype p = 0; p < qMax<qsizetype>(1, l.size()); p += Colunas())
                linhas << l.mid(p, Colunas());
        // Eight lines are the limit, the number also given in the text of error 103; what goes
        // beyond is dropped so that the coupon can still close.
        ImprimeLinhaALinha(linhas.mid(0, 8).join('\n'), "n");
    }
    AguardaImpressao = true;
    envia(c(6) + "  " + op(), 1, 10);
    // The coupon is closed from here on, so the payment state is cleared before the paper feed,
    // which could still fail.
    fsTotalPago = 0;
    fsEmPagamento = false;
    zeraDia();
    PulaLinhas(0);
}

void TVURiECFSchalter::CancelaCupom(int)
{
    auto manda = [this](const QByteArray &cmd) {
        AguardaImpressao = true;
        envia(cmd, 1, 15);
    };
    const TVURiECFEstado e = GetEstado();
    // An open sale is cancelled directly. One in payment must first be paid and closed, and is
    // then cancelled as the last document, the same command used when nothing is open.
    if (e == TVURiECFEstado::estVenda) {
        manda(c(7) + "  " + op() + brancos(4));
    } else if (e == TVURiECFEstado::estPagamento) {
        const double sub = GetSubtotal();
        // What is missing is paid with cash, or with the first form there is: a subtotal of 30.00
        // with 10.00 paid needs 20.00. With nothing owed, no payment is added.
        if (sub > 0 && sub > fsTotalPago) {
            // A failed payment is ignored on purpose here: the close below is tried anyway, and if
            // the printer refuses it, that error reaches the caller.
            try {
                TVURiECFFormaPagamento *f = AchaFPGDescricao(QStringLiteral("DINHEIRO"), false, true, false);
                if (!f && FormasPagamento()->Count() > 0)
                    f = FormasPagamento()->GetObject(0);
                if (f)
                    EfetuaPagamento(f->Indice, ArredondaECF::MeioAcima(sub - fsTotalPago, 2), "CUPOM SERA CANCELADO",
                                    false, 0);
            } catch (...) {
            }
        }
        manda(c(6) + "  " + op());
        manda(c(199) + "  " + op());
    } else {
        manda(c(199) + "  " + op());
    }
    zeraDia();
    fsEmPagamento = false;
    fsTotalPago = 0;
    PulaLinhas(0);
    // Closes a document that the printer still reports as open after the cancel; otherwise it just
    // reads the status.
    FechaRelatorio();
}

// ================================================================================================
// Non-fiscal, reports and linked vouchers

void TVURiECFSchalter::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &, const QString &)
{
    ZeraUltimaMsgPoucoPapel();
    AguardaImpressao = true;
    envia(c(1) + c(146), 1, 10);
    AguardaImpressao = true;
    // The header opens the document and code 221 turns it into a non-fiscal one. The customer's
    // document comes last, when there is one.
    envia(c(221) + ' ', 1, 5);
    if (!CPF_CNPJ.trimmed().isEmpty()) {
        fsTotalPago = 0;
        fsEmPagamento = false;
        AguardaImpressao = true;
        consumidor(CPF_CNPJ, 5);
    }
    zeraDia();
}

void TVURiECFSchalter::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs)
{
    AguardaImpressao = true;
    // Code 214 is also the item sale of older printers, but the fields differ: here 78 bytes of
    // text, 9 digits of value and the voucher's index.
    envia(c(214) + Direita(Obs, 78) + centavos(Valor, 9) + CodCNF.toLatin1(), 1, 5);
    zeraDia();
}

void TVURiECFSchalter::AbreRelatorioGerencial(int)
{
    AguardaImpressao = true;
    envia(c(16) + op(), 1, 35);
    zeraDia();
}

void TVURiECFSchalter::LinhaRelatorioGerencial(const QByteArray &Linha, int) { ImprimeLinhaALinha(Linha, "n"); }
void TVURiECFSchalter::LinhaCupomVinculado(const QByteArray &Linha) { ImprimeLinhaALinha(Linha, "n"); }

// The checks run before the header is printed, so a wrong form or voucher leaves no open document.
// A voucher index given by the caller is used; otherwise the one tied to the payment form is
// looked up. Either must allow linking.
void TVURiECFSchalter::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto,
                                          const QString &CodComprovanteNaoFiscal, double Valor)
{
    if (!AchaFPGIndice(CodFormaPagto))
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: ") + CodFormaPagto + QStringLiteral(" não foi cadastrada."));
    TVURiECFComprovanteNaoFiscal *cnf = nullptr;
    if (!CodComprovanteNaoFiscal.trimmed().isEmpty()) {
        cnf = AchaCNFIndice(CodComprovanteNaoFiscal);
        if (!cnf)
            throw EVURiECFErro(QStringLiteral("Comprovante NÃO Fiscal: ") + CodComprovanteNaoFiscal
                               + QStringLiteral(" não cadastrado."));
    } else {
        cnf = AchaCNFFormaPagamento(CodFormaPagto);
        if (!cnf)
            throw EVURiECFErro(
                QStringLiteral("Não existe nenhum Comprovante NÃO Fiscal  associado a Forma de Pagamento: ")
                + CodFormaPagto);
    }
    if (!cnf->PermiteVinculado)
        throw EVURiECFErro(QStringLiteral("O Comprovante não Fiscal: ") + cnf->Descricao
                           + QStringLiteral(" não permite Cupom NÃO Fiscal Vinculado"));
    AguardaImpressao = true;
    envia(c(1) + c(146), 1, 10);
    envia(c(222) + Zeros(Inteiro(COO.trimmed().toLatin1()), 6) + cnf->Indice.toLatin1() + centavos(Valor, 9), 1, 10);
    zeraDia();
}

void TVURiECFSchalter::FechaRelatorio()
{
    AguardaImpressao = true;
    const char l = Byte(status(), 5);
    // Only these three letters stand for something to close. In other states no close command is
    // sent, which lets CancelaCupom call this without checking first.
    if (l == 'Z' || l == 'z' || l == '|') {
        envia(c(6) + "  " + op(), 1, 10);
        PulaLinhas(0);
    }
    zeraDia();
}

void TVURiECFSchalter::cancelaVinculadosPendentes()
{
    if (!FirmwareNovo())
        return;
    const QStringList texto{QStringLiteral("** CANCELANDO VINCULO PENDENTE **")};
    for (int slot = 0; slot <= 29; ++slot) {
        const QByteArray r = envia(c(231) + Zeros(slot, 2), 67);
        // The 30 slots are asked one by one, and 'S' marks a voucher still owed. It is settled by
        // issuing it with a notice as its text and cancelling it at once.
        if (Byte(r, 3) != 'S')
            continue;
        const QString fpg = QString::fromLatin1(Copia(r, 5, 2));
        const QString coo = QString::fromLatin1(Copia(r, 50, 6));
        double valor = ValorCampo(Copia(r, 8, 20));
        // The value may sit in either of two fields; the second is tried when the first is zero or
        // unreadable.
        if (valor == 0)
            valor = ValorCampo(Copia(r, 29, 20));
        CupomVinculado(coo, fpg, QString(), valor, texto, 1);
        CancelaCupom(0);
    }
    zeraDia();
}

void TVURiECFSchalter::CorrigeEstadoErro(bool Reducao)
{
    // Pending vouchers can block the printer, so they go first. A failure here must not stop the
    // general recovery that follows.
    try {
        cancelaVinculadosPendentes();
    } catch (...) {
    }
    TVURiECFClass::CorrigeEstadoErro(Reducao);
}

// ================================================================================================
// Device

void TVURiECFSchalter::AbreGaveta()
{
    AguardaImpressao = true;
    envia(c(250) + "  ");
    dorme(100);
}

void TVURiECFSchalter::PulaLinhas(int NumLinhas)
{
    // Zero stands for the configured gap between coupons, so it cannot be used to ask for no feed
    // at all.
    if (NumLinhas == 0)
        NumLinhas = LinhasEntreCupons;
    envia(c(236) + '1' + Zeros(NumLinhas, 2));
}

void TVURiECFSchalter::MudaHorarioVerao(bool)
{
    // The time is taken from the computer, whose clock must already show the new hour. It is read
    // once so that date and time agree around midnight. Seconds go first: 10:15:30 on 17/03/26 is
    // "301510 170326".
    const QDateTime agora = QDateTime::currentDateTime();
    const QTime h = agora.time();
    envia(c(22) + Zeros(h.second(), 2) + Zeros(h.minute(), 2) + Zeros(h.hour(), 2) + ' '
          + agora.date().toString(QStringLiteral("ddMMyy")).toLatin1());
}

// ================================================================================================
// Tables

void TVURiECFSchalter::CarregaAliquotas()
{
    TVURiECFClass::CarregaAliquotas();
    try {
        for (int i = 0; i <= 15; ++i) {
            const QByteArray r = envia(c(225) + Zeros(i, 2), 42);
            const double aliq = numeroTexto(Copia(r, 5, 5));
            // A zero or unreadable rate marks a free slot. The index is the slot number, so gaps
            // do not renumber the rates after them.
            if (aliq <= 0)
                continue;
            auto *a = new TVURiECFAliquota();
            a->Indice = QString::fromLatin1(Zeros(i, 2));
            a->Aliquota = aliq;
            a->Total = ValorCampo(Copia(r, 11, 16));
            if (Byte(r, 3) == 'S')
                a->setTipo(QLatin1Char('S'));
            fpAliquotas->Add(a);
        }
    } catch (...) {
        // A read that fails halfway discards the whole table. A partial one would make used slots
        // look free to ProgramaAliquota.
        fpAliquotas.reset();
        throw;
    }
}

TVURiECFAliquota *TVURiECFSchalter::AchaICMSAliquota(QString &AliquotaICMS)
{
    const QChar c0 = AliquotaICMS.isEmpty() ? QChar() : AliquotaICMS.at(0).toUpper();
    const int base = Versao() >= 3 ? 16 : 12;
    if (c0 == QLatin1Char('F') || c0 == QLatin1Char('I') || c0 == QLatin1Char('N')) {
        const int k = c0 == QLatin1Char('F') ? 0 : c0 == QLatin1Char('I') ? 1 : 2;
        AliquotaICMS = QString::number(base + k);
        // Null is not a failure here: the result is the rewritten AliquotaICMS, and there is no
        // table entry to return.
        return nullptr;
    }
    if (c0 == QLatin1Char('T'))
        AliquotaICMS = QLatin1Char('T') + AliquotaICMS.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

namespace {
// The index asked for, or the first free one from 0 to `limite` (may be `limite` + 1: no room).
template <class F>
int indiceLivre(const QString &Posicao, int maximo, F &&ocupado)
{
    bool ok = false;
    const int p = Posicao.trimmed().toInt(&ok);
    // A position asked for within range is returned without checking whether it is taken, so it
    // can replace an existing entry. Text that is no number, or a number out of range, starts the
    // search.
    if (ok && p >= 0 && p <= maximo)
        return p;
    int i = 0;
    // With 00 and 01 taken the result is 2. When the slots up to maximo are full the result is
    // above maximo, which callers must test before sending.
    while (i <= maximo + 1 && ocupado(QString::fromLatin1(Zeros(i, 2))))
        ++i;
    return i;
}
} // namespace

void TVURiECFSchalter::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao)
{
    Tipo = Tipo.toUpper();
    const QByteArray valor = Numero(Aliquota, 2, 4);
    // Loaded again so that the search for a free slot goes by what the printer holds now. The new
    // rate joins the list only after the printer has accepted it.
    CarregaAliquotas();
    const int i = indiceLivre(Posicao, 15, [this](const QString &ind) { return AchaICMSIndice(ind) != nullptr; });
    if (i > 15)
        throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Aliquotas"));
    envia(c(34) + Zeros(i, 2) + (Tipo == QLatin1Char('S') ? 'S' : 'T') + valor);
    auto *a = new TVURiECFAliquota();
    a->Indice = QString::fromLatin1(Zeros(i, 2));
    a->Aliquota = Aliquota;
    a->setTipo(Tipo == QLatin1Char('S') ? QLatin1Char('S') : QLatin1Char('T'));
    Aliquotas()->Add(a);
}

void TVURiECFSchalter::CarregaFormasPagamento()
{
    TVURiECFClass::CarregaFormasPagamento();
    try {
        if (!FirmwareNovo()) {
            // Older printers have no table to read, so one cash form with index 00 is made up. It
            // gives CancelaCupom a form to pay with.
            auto *f = new TVURiECFFormaPagamento();
            f->Indice = QStringLiteral("00");
            f->Descricao = QStringLiteral("Dinheiro");
            f->PermiteVinculado = false;
            fpFormasPagamento->Add(f);
            return;
        }
        for (int i = 0; i <= 19; ++i) {
            const QByteArray r = envia(c(226) + Zeros(i, 2), 48);
            const QString desc = CodePage::fromWindows1252(Copia(r, 6, 20)).trimmed();
            // The flag and the name must both be there; a slot marked as used but without a name
            // is skipped.
            if (Byte(r, 3) != 'S' || desc.isEmpty())
                continue;
            auto *f = new TVURiECFFormaPagamento();
            f->Indice = QString::fromLatin1(Zeros(i, 2));
            f->Descricao = desc;
            f->PermiteVinculado = Byte(r, 4) == 'S';
            f->Total = ValorCampo(Copia(r, 27, 20));
            fpFormasPagamento->Add(f);
        }
    } catch (...) {
        fpFormasPagamento.reset();
        throw;
    }
}

void TVURiECFSchalter::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao)
{
    // The caller's text is changed too: it comes back as the 20-byte field that was sent.
    Descricao = Direita(Descricao, 20);
    CarregaFormasPagamento();
    const int i = indiceLivre(Posicao, 19, [this](const QString &ind) { return AchaFPGIndice(ind) != nullptr; });
    if (i > 19)
        throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Formas de Pagamento"));
    const QByteArray ind = Zeros(i, 2);
    envia(c(36) + ind + Descricao);
    auto *f = new TVURiECFFormaPagamento();
    f->Indice = QString::fromLatin1(ind);
    f->Descricao = CodePage::fromWindows1252(Descricao).trimmed();
    // Linking starts off and is turned on at the end, once the voucher exists. The form must
    // already be in the list, because ProgramaComprovanteNaoFiscal looks it up by index. If the
    // operator declines there, the exception leaves the form programmed and not linked.
    f->PermiteVinculado = false;
    FormasPagamento()->Add(f);
    if (PermiteVinculado) {
        // A copy, because the call rewrites its argument as well.
        QByteArray d = Descricao;
        ProgramaComprovanteNaoFiscal(d, QStringLiteral("V") + QString::fromLatin1(ind), QString());
    }
    f->PermiteVinculado = PermiteVinculado;
}

void TVURiECFSchalter::CarregaComprovantesNaoFiscais()
{
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    try {
        for (int i = 0; i <= 19; ++i) {
            const QByteArray r = envia(c(227) + Zeros(i, 2), 124);
            const QString desc = CodePage::fromWindows1252(Copia(r, 5, 20)).trimmed();
            // Same rule as the payment forms: 20 slots, each needing its flag and a name.
            // FormaPagamento holds the index of the form the voucher is tied to.
            if (Byte(r, 3) != 'S' || desc.isEmpty())
                continue;
            auto *n = new TVURiECFComprovanteNaoFiscal();
            n->Indice = QString::fromLatin1(Zeros(i, 2));
            n->Descricao = desc;
            n->PermiteVinculado = Byte(r, 29) == 'S';
            n->FormaPagamento = QString::fromLatin1(Copia(r, 31, 2));
            n->Contador = qint32(Inteiro(Copia(r, 34, 6)));
            n->Total = ValorCampo(Copia(r, 48, 18));
            fpComprovantesNaoFiscais->Add(n);
        }
    } catch (...) {
        fpComprovantesNaoFiscais.reset();
        throw;
    }
}

void TVURiECFSchalter::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &TipoIn, const QString &Posicao)
{
    QString Tipo = TipoIn.toUpper();
    Descricao = Direita(Descricao, 20);
    int P = -1;
    if (Tipo.isEmpty()) {
        Tipo = QStringLiteral("DAC");
    } else {
        bool ok = false;
        // The type may be a form index, "V" with an index, or letters. "V01" fails as a number,
        // then the two digits after the V give P = 1. Plain letters without a V leave P at -1,
        // meaning no linked form, and an empty type counts as "DAC".
        P = Tipo.toInt(&ok);
        if (!ok) {
            P = -1;
            const qsizetype v = Tipo.indexOf(QLatin1Char('V'));
            if (v >= 0) {
                P = Tipo.mid(v + 1, 2).toInt(&ok);
                if (!ok)
                    throw EVURiECFErro(
                        QStringLiteral("A impressora ") + ModeloStr()
                        + QStringLiteral(" necessita como \r\nparâmetro o Indice de uma Forma de Pagamento para "
                                         "permitir \r\no Vinculado.\r\n\r\nExperimente passar para o parametro Tipo "
                                         "\r\no valor \"V01\" onde 01 é o indice da Forma de Pagamento a \r\nser "
                                         "usada para o Vinculo."));
            }
        }
    }
    QString descFPG;
    if (P >= 0) {
        Tipo = QStringLiteral("V");
        // 99 is accepted without a lookup, so such a voucher is linked but tied to no form in the
        // table.
        if (P != 99) {
            const QString ind = QString::fromLatin1(Zeros(P, 2));
            TVURiECFFormaPagamento *f = AchaFPGIndice(ind);
            if (!f)
                throw EVURiECFErro(QStringLiteral("Forma de Pagamento: ") + ind + QStringLiteral(" não encontrada."));
            descFPG = f->Descricao;
        }
    }
    QByteArray flags;
    // One S or N for each letter, in this fixed order: "DAC" gives SSSNN and a linked voucher
    // NNNNS. The last one is read back below as PermiteVinculado.
    for (char l : {'D', 'A', 'C', 'P', 'V'})
        flags += Tipo.contains(QLatin1Char(l)) ? 'S' : 'N';
    CarregaComprovantesNaoFiscais();
    const int i = indiceLivre(Posicao, 19, [this](const QString &ind) { return AchaCNFIndice(ind) != nullptr; });
    if (i >= 20)
        throw EVURiECFErro(QStringLiteral("Não há espaço para programar novos Comprovantes não Fiscais"));
    // The operator must agree, since the link makes a voucher obligatory with that form. An answer
    // other than Yes throws before the command is sent. Indexes 0 and 99 are not asked about.
    if (P > 0 && P != 99) {
        const QString pergunta =
            QStringLiteral("Atenção. Você irá criar um vinculo entre:\r\nForma de Pagamento: ") + descFPG
            + QStringLiteral(" e o \r\nComprovante não Fiscal: ") + CodePage::fromWindows1252(Descricao)
            + QStringLiteral("\r\n\r\nDessa maneira, toda vez que a Forma de Pagamento for utilizada, será "
                             "OBRIGATÓRIA a emissao de um Comprovante Não Fiscal Vinculado. (Consulte o manual da ")
            + ModeloStr() + QStringLiteral(")\r\n\r\nContinua com a operação ?");
        if (DialogService::current().messageBox(DlgKind::Confirmation, applicationTitle(), pergunta,
                                                DlgButtons::YesNoCancel)
            != DlgResult::Yes)
            throw EVURiECFErro(QStringLiteral("Programaçao de Comprovante não Fiscal cancelada"));
    }
    // Two bytes in both cases: "-1" for no form, or the padded index.
    const QByteArray pIndice = P < 0 ? QByteArray("-1") : Zeros(P, 2);
    const QByteArray ind = Zeros(i, 2);
    envia(c(35) + ind + Descricao + brancos(20) + flags + pIndice);
    auto *n = new TVURiECFComprovanteNaoFiscal();
    n->Indice = QString::fromLatin1(ind);
    n->Descricao = CodePage::fromWindows1252(Descricao).trimmed();
    n->PermiteVinculado = flags.at(4) == 'S';
    n->FormaPagamento = QString::fromLatin1(pIndice);
    ComprovantesNaoFiscais()->Add(n);
}

// ================================================================================================
// Readings

void TVURiECFSchalter::LeituraX()
{
    AguardaImpressao = true;
    envia(c(20) + op(), 1, 35);
    PulaLinhas(0);
}

void TVURiECFSchalter::LeituraXSerial(QStringList &Linhas)
{
    Linhas.clear();
    // Nothing is printed: the block comes from the cache as a single raw entry, not cut into
    // lines.
    Linhas << QString::fromLatin1(dadosLeituraX());
}

void TVURiECFSchalter::ReducaoZ(const QDateTime &)
{
    AguardaImpressao = true;
    // The reduction is done once this returns. The feed and the vouchers below can still throw, so
    // an exception from this method does not prove that no reduction was printed.
    envia(c(19) + op(), 1, 45);
    PulaLinhas(0);
    zeraDia();
    cancelaVinculadosPendentes();
}

// Shared by the four fiscal memory readings. tipo is the raw byte 1 to 4, not a digit: 1 and 3 go
// by date, 2 and 4 by reduction number, and the higher pair returns text. Without linhas the
// printer prints and answers one byte; with it, the answer is text read up to its end mark.
void TVURiECFSchalter::leituraMF(char tipo, const QByteArray &faixa, int timeOutMin, QStringList *linhas)
{
    if (!linhas) {
        AguardaImpressao = true;
        envia(c(21) + tipo + faixa, 1, timeOutMin);
        return;
    }
    linhas->clear();
    QByteArray r = envia(c(21) + tipo + faixa, -1, timeOutMin);
    // Line ends are first brought to "\n" and then to "\r\n". Replacing directly would turn an
    // existing "\r\n" into "\r\r\n" and leave stray characters in the lines.
    r.replace("\r\n", "\n");
    r.replace('\n', "\r\n");
    *linhas = CodePage::fromWindows1252(r).split(QStringLiteral("\r\n"));
}

namespace {
QByteArray ddmmaa(const QDateTime &d) { return d.date().toString(QStringLiteral("ddMMyy")).toLatin1(); }
// Taken as an absolute value, so dates given in reverse do not shorten the timeout built from it.
int diasEntre(const QDateTime &a, const QDateTime &b) { return int(qAbs(a.date().daysTo(b.date()))); }
} // namespace

void TVURiECFSchalter::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool)
{
    // The range has 20 digits, twelve for two dates and eight for two reductions, with zeros in
    // the part not used. The timeout grows with the range: reductions 10 to 40 give 30 + 40 = 70.
    leituraMF(2, QByteArray(12, '0') + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4),
              ReducaoFinal - ReducaoInicial + 40, nullptr);
}

void TVURiECFSchalter::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool)
{
    leituraMF(1, ddmmaa(DataInicial) + ddmmaa(DataFinal) + QByteArray(8, '0'), diasEntre(DataInicial, DataFinal) + 40,
              nullptr);
}

void TVURiECFSchalter::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                         bool)
{
    // Same range as the printed reading, with 60 instead of 40 as the base: reductions 10 to 40
    // allow 90 for the text to arrive.
    leituraMF(4, QByteArray(12, '0') + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4),
              ReducaoFinal - ReducaoInicial + 60, &Linhas);
}

void TVURiECFSchalter::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                      QStringList &Linhas, bool)
{
    leituraMF(3, ddmmaa(DataInicial) + ddmmaa(DataFinal) + QByteArray(8, '0'), diasEntre(DataInicial, DataFinal) + 60,
              &Linhas);
}

void RegistrarDriverSchalter()
{
    // Registers a factory, not an instance: a driver is built with the facade as its owner when
    // the factory is called.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfSchalter,
                              [](TVURiECF &c) { return std::make_unique<TVURiECFSchalter>(&c); });
}
