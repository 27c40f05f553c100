/*
 * Drives Daruma fiscal printers of three families, told apart by fpMFD and fs2000(): printers with
 * FS commands and numbered registers, the FS-2000, and the older ESC printers. GetNumVersao
 * settles the family during activation, and almost every operation then branches on it. Commands
 * leave through envia; EnviaComando_ECF repeats them while the printer is busy, and
 * EnviaComandoDaruma frames, writes, waits and turns error codes into exceptions. Counters,
 * subtotal, payment state and the long answer 244 are cached in fields, so an operation that moves
 * them must clear them. File extraction goes through the maker's library, which borrows the serial
 * port for the call.
 */
#include "ecf/drivers/daruma/VURiECFDaruma.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <optional>
#include <cmath>
#include <thread>

using namespace DriverKit;

namespace {
const QByteArray CRLF = QByteArrayLiteral("\r\n");
constexpr char ESC = '\x1B';
constexpr char FS = '\x1C';
constexpr char GS = '\x1D';
// The byte 0xFF, which ends the texts of variable length inside a command; it is not the form feed
// that the name suggests. An empty text is sent as this byte alone, so the fields after it keep
// their place.
const QByteArray FF(1, '\xFF');
// Stands for an amount due that is not known. Zero could not serve, since it is the true value of
// a coupon paid in full. GetTotalPago compares with it exactly, which works because the field
// receives this same constant and no computed value.
constexpr double SemTotalAPagar = -987654;

void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QByteArray L(const QString &s) { return s.toLatin1(); }
QByteArray cmd(char a, char b) { return QByteArray(1, a) + b; }
QByteArray esc(quint8 b) { return cmd(ESC, char(b)); }
// The three FS builders differ in their second letter, and the framing and decoding depend on it:
// a command starting with FS gets a check byte instead of a carriage return, and the answer to an
// FS R command is data without error fields.
QByteArray fsF(quint8 b) { return QByteArray(1, FS) + 'F' + char(b); }
QByteArray fsC(quint8 b) { return QByteArray(1, FS) + 'C' + char(b); }
QByteArray fsR(quint8 b) { return QByteArray(1, FS) + 'R' + char(b); }

double arred2(double v) { return ArredondaECF::ParEven(v, 2); }
// An amount field: digits / 100, rounded; 0 when not a number.
double valor(const QByteArray &d) { return arred2(Valor(d, 2)); }
// Cut to n or filled with blanks.
QByteArray pad(const QByteArray &t, int n) { return Direita(t, n); }
// Cuts but does not fill, unlike pad, so the field must be followed by FF for the printer to find
// its end.
QByteArray primeiros(const QString &t, int n) { return L(t).left(n); }

// The hexadecimal digit at a 1-based position; a character that is none is a conversion error.
int hexDigito(const QByteArray &r, int pos)
{
    // Positions count from 1, with the colon of the answer as number 1, while Byte counts from 0.
    const char c = Byte(r, pos - 1);
    bool ok = false;
    const int v = QByteArray(1, c).toInt(&ok, 16);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' não é um valor hexadecimal válido").arg(QLatin1Char(c)));
    return v;
}
// A status answer packs four flags into each hexadecimal digit, with bit 0 the lowest. With C at
// position 5, bit(r, 5, 2) shifts 12 right by 2, gets 3, and reports the flag as set, while bit(r,
// 5, 1) gets 6 and reports it as clear.
bool bit(const QByteArray &r, int pos, int b) { return (hexDigito(r, pos) >> b) & 1; }

// The value of a text read as a number, -1 when it is not one.
int numeroOu(const QString &t, int padrao)
{
    // Text that is no number gives padrao, so each caller chooses what it means: 0 makes
    // RetornaInfoECF refuse the register, and -1 makes the table programming look for a free slot
    // by itself.
    bool ok = false;
    const int v = t.trimmed().toInt(&ok);
    return ok ? v : padrao;
}

// "Valid" answers of the older printers: ':' (and the command's echo when asked).
bool valida(const QByteArray &r, const QByteArray &eco = {})
{
    return r.startsWith(':' + eco);
}

QDateTime converteData(int d, int m, int a, int h = 0, int n = 0, int s = 0)
{
    const QDate dt(a, m, d);
    const QTime t(h, n, s);
    // Qt would build an invalid QDateTime without complaint, so the parts are tested first and an
    // impossible date or hour becomes a conversion error. The year must come complete, and callers
    // with two digits add seculo() before.
    if (!dt.isValid() || !t.isValid())
        throw EConvertError(QStringLiteral("Data inválida retornada pela impressora"));
    return QDateTime(dt, t);
}
int campoNumero(const QByteArray &r, int pos, int n)
{
    const QByteArray c = Copia(r, pos, n);
    bool ok = false;
    // Strict on purpose: an empty or blank field, or one with a letter in it, raises an error
    // instead of counting as zero. The date readers rely on this to notice an answer that was cut
    // short.
    const int v = c.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' não é um número válido").arg(QString::fromLatin1(c)));
    return v;
}
// Two-digit years of the older printers belong to this century.
int seculo() { return QDate::currentDate().year() / 100 * 100; }
} // namespace

// ================================================================================================
// Frames and answers

QByteArray DarumaMontaComando(const QByteArray &c)
{
    // No command gives no frame, and EnviaComandoDaruma takes the empty frame as the signal to
    // send nothing.
    if (c.isEmpty())
        return {};
    if (c.at(0) == FS) {
        const quint8 x = SomaXor(c);
        QByteArray f = c + char(x);
        // The check byte can happen to be ESC, FS or GS, the three values that also begin a
        // command. A zero byte is then added after it, so the frame is one byte longer in those
        // cases.
        if (x == 0x1B || x == 0x1C || x == 0x1D)
            f += '\0';
        return f;
    }
    // Of the GS commands just GS 06 carries a check byte. The others, such as GS 05, GS 08 and GS
    // FF, go on to the carriage return below.
    if (c.size() >= 2 && c.at(0) == GS && c.at(1) == '\x06')
        return c + char(SomaXor(c));
    return c + '\r';
}

QByteArray DarumaExtraiRetorno(const QByteArray &r)
{
    // What comes before the first colon is the echo of the command and is dropped. A run of colons
    // counts as one: an echo followed by ::0101 and a carriage return gives :0101 and the carriage
    // return.
    qsizetype p = r.indexOf(':');
    if (p < 0)
        return {};
    while (p + 1 < r.size() && r.at(p + 1) == ':')
        ++p;
    // A carriage return must come after the colon, or the answer is still incomplete and the
    // result is empty. VerificaFimLeitura uses this very test to decide whether to go on reading.
    if (r.lastIndexOf('\r') > p)
        return r.mid(p);
    return {};
}

DarumaCodigos DarumaDecodifica(const QByteArray &frame, const QByteArray &r, const QString &versao)
{
    DarumaCodigos c;
    const bool v2000 = versao == QLatin1String("2000");
    // An older printer reports failure as :E and two digits, so :E16 gives 16. Any other start
    // leaves the three codes at zero, unless one of the next tests applies.
    if (r.startsWith(":E"))
        c.erro = int(Inteiro(Copia(r, 3, 2)));
    // The FS-2000 carries a code at the same place without needing the letter E; 00 there means no
    // error.
    if (v2000 && Copia(r, 3, 2) != "00")
        c.erro = int(Inteiro(Copia(r, 3, 2)));
    // Answers to FS commands hold fixed fields: two digits of error, three of extended error and
    // two of warning after the colon. :2211601 means error 22, extended error 116 and warning 1.
    // FS R is left out because its answers carry register data that must not be read as codes. The
    // size test protects the look at the second byte.
    if (frame.size() > 2 && frame.at(0) == FS && frame.at(1) != 'R') {
        c.erro = int(Inteiro(Copia(r, 2, 2)));
        c.estendido = int(Inteiro(Copia(r, 4, 3)));
        c.aviso = int(Inteiro(Copia(r, 7, 2)));
    }
    // Code 8 does not count as an error on the FS-2000. The test comes last so that it sees the
    // code whichever of the steps above has set it.
    if (v2000 && c.erro == 8)
        c.erro = 0;
    return c;
}

// ================================================================================================
// Life

TVURiECFDaruma::TVURiECFDaruma(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // Hardware flow control is set as soon as the driver exists, provided that there is a device;
    // the constructor must also work without one.
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    // Has to run before any total is asked for, since it gives fsTotalAPagar its unknown mark.
    LimpaDadosPagamento();
    fpModeloStr = QStringLiteral("Daruma");
    fpRFDID = QStringLiteral("DR");
    // The Windows identifier of ISO 8859-1, the same character set that L() produces for command
    // texts.
    PaginaDeCodigo = 28591;
    fpIdentificaConsumidorRodape = true;
}

TVURiECFDaruma::~TVURiECFDaruma() = default;

void TVURiECFDaruma::LimpaDadosPagamento()
{
    // Opening, selling, closing and cancelling all end here, because each of them makes the amount
    // due out of date. While fsEmPagamento is set, GetEstado on the older printers answers payment
    // without asking, so a flag left behind would hide the true state. Answer 244 goes too, since
    // it holds totals.
    fsTotalAPagar = SemTotalAPagar;
    fsEmPagamento = false;
    fsRet244.clear();
}

bool TVURiECFDaruma::classe345() const
{
    bool ok = false;
    const int v = fsNumVersao.trimmed().toInt(&ok);
    // The FS-2000 has to be excluded by name because its version, 2000, is also above 345. The
    // version of an MFD printer can pass the test as well, 010400 being read as 10400, so callers
    // look at fpMFD first.
    return !fs2000() && ok && v >= 345;
}

// An unreadable version gives -1 and is thereby treated as older than 345 wherever the two are
// compared.
int TVURiECFDaruma::versaoNumero() const { return numeroOu(fsNumVersao, -1); }

QByteArray TVURiECFDaruma::envia(const QByteArray &c, int timeout)
{
    // Zero or a negative number means the normal time limit. Callers that compute a limit can thus
    // arrive at 0 without asking for an immediate timeout.
    return timeout > 0 ? EnviaComando(c, timeout) : EnviaComando(c);
}

// ================================================================================================
// Protocol

QByteArray TVURiECFDaruma::EnviaComandoDaruma(const QByteArray &c)
{
    // Cleared before anything can fail. EnviaComando_ECF reads these codes to decide on another
    // try, and a leftover 35 from an earlier command would make it repeat one that failed for
    // another reason.
    fsErro = fsErroSTD = fsCodAviso = 0;
    ComandoEnviado.clear();
    RespostaComando.clear();
    const QByteArray frame = DarumaMontaComando(c);
    if (frame.isEmpty())
        return {};
    // Repeats until the port accepts the frame; an exception is the other way out. The port is
    // cleared before each try so that leftover bytes are not taken for the answer to this command.
    while (ComandoEnviado.isEmpty()) {
        if (Device())
            Device()->Limpar();
        if (EscreveComandoPorta(frame))
            ComandoEnviado = frame;
    }
    // Fills RespostaComando with the raw bytes, and the extraction below depends on that.
    AguardaRespostaECF();
    // The answer is already in hand at this point, so a failure to clear the port must not turn a
    // command that was carried out into an error.
    try {
        if (Device())
            Device()->Limpar();
    } catch (...) {
    }
    const QByteArray r = DarumaExtraiRetorno(RespostaComando);
    // The raw bytes are replaced by the extracted answer, so later readers of the field, such as
    // the last try in EnviaComando_ECF, see it without the echo.
    RespostaComando = r;
    const DarumaCodigos cod = DarumaDecodifica(frame, r, fsNumVersao);
    fsErro = cod.erro;
    fsErroSTD = cod.estendido;
    fsCodAviso = cod.aviso;

    QString msg;
    // The main code alone decides whether there is an error. An extended code that comes with a
    // main code of 0 is stored but raises nothing. A code without a text still gets a message: 7
    // becomes the general sentence ending in 07.
    if (fsErro != 0) {
        msg = TabelaErrosDaruma().Texto(fsErro);
        if (msg.isEmpty())
            msg = QStringLiteral("Erro retornado pelo ECF: %1").arg(fsErro, 2, 10, QLatin1Char('0'));
    }
    bool poucoPapel = false;
    // Code 21 is low paper, a notice and no failure, so its message is dropped and the command
    // counts as done. Bit 0 of the warning says the same for FS commands, but it is heard only
    // when there is no error to report.
    if (fsErro == 21) {
        msg.clear();
        poucoPapel = true;
    } else if ((fsCodAviso & 1) && msg.isEmpty())
        poucoPapel = true;
    if (poucoPapel)
        DoOnMsgPoucoPapel();
    if (!msg.isEmpty()) {
        QString texto = QStringLiteral("Erro retornado pela Impressora: ") + ModeloStr() + QStringLiteral("\r\n\r\n") + msg;
        if (fsErroSTD != 0)
            texto += QStringLiteral("\r\nErro estendido (%1 -> %2)")
                         .arg(fsErroSTD, 3, 10, QLatin1Char('0'))
                         .arg(DescricaoErroEstendido(fsErroSTD));
        // The end of the paper, as main code 50 or extended code 72, goes to its own handler
        // instead of the general exception. If that handler returns, the method returns the answer
        // like a normal one.
        if (fsErro == 50 || fsErroSTD == 72)
            DoOnErrorSemPapel();
        else
            throw EVURiECFSemResposta(texto);
    } else {
        // Reached just when no message stands, so a failed command is reported without this pause.
        PausaAposComando(c);
    }
    return r;
}

bool TVURiECFDaruma::ComandoDeLeitura(const QByteArray &c) const
{
    // FS R: the registers. ESC: the flags (E5), clock (E6), tables (E7, EA, EE), cliché (E8),
    // identification (E9, EC), state and counters (EB, ED, EF, F0), answer 244 (F4), software
    // clock (DD). FA and FB print the X and fiscal-memory readings on the older models.
    if (c.size() >= 3 && c.at(0) == FS && c.at(1) == 'R')
        return true;
    if (c.size() < 2 || c.at(0) != ESC)
        return false;
    // Names the ESC commands that do no more than read. Whatever is not listed answers false,
    // including the GS status queries, so a new reading command has to be added here to be
    // recognised as one.
    switch (quint8(c.at(1))) {
    case 0xDD:
    case 0xE5:
    case 0xE6:
    case 0xE7:
    case 0xE8:
    case 0xE9:
    case 0xEA:
    case 0xEB:
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
    case 0xF0:
    case 0xF4: return true;
    default: return false;
    }
}

QByteArray TVURiECFDaruma::EnviaComando_ECF(const QByteArray &c)
{
    // Puts fsEsperaFFCR back to false on every way out, by return or by exception. The flag is
    // meant for one command, set by leituraParaLinhas. As the guard stands outside the loop, the
    // flag survives the repeated tries, which need the same end test.
    struct Fim
    {
        bool &f;
        ~Fim() { f = false; }
    } fim{fsEsperaFFCR};
    for (int tentativa = 1;; ++tentativa) {
        try {
            return EnviaComandoDaruma(c);
        } catch (...) {
            // Written before the decision below, so that a failure that is later retried or let
            // pass still leaves its codes in the log. The description is converted to Windows-1252
            // to go into the byte string.
            GravaLog("Daruma: Falha no Envio do CMD. Tentativa: " + QByteArray::number(tentativa) + " - Erro: "
                     + QByteArray::number(fsErro) + " - Estendido: " + QByteArray::number(fsErroSTD) + " -> "
                     + CodePage::toWindows1252(DescricaoErroEstendido(fsErroSTD)) + " Cod.Aviso: "
                     + QByteArray::number(fsCodAviso));
            // Busy printer codes are worth another try; after the tenth the printer has taken the
            // command (it answers busy while it prints it): its last answer stands, the failures
            // stay in the log.
            const bool retenta = fsCodAviso == 40 || fsErro == 35 || fsErro == 99;
            // Other failures are not repeated: sending a sale or a payment twice could register it
            // twice. The bare throw passes on the original exception with its type.
            if (!retenta)
                throw;
            // Nine pauses of PausaRetentativaMs have passed by then. The caller receives the
            // answer without an exception and can tell the case just by the codes left in fsErro
            // and fsCodAviso.
            if (tentativa >= 10)
                return RespostaComando;
            GravaLog("        Tentando novamente");
            dorme(PausaRetentativaMs);
        }
    }
}

bool TVURiECFDaruma::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    if (Retorno.isEmpty())
        return false;
    if (Device()) {
        try {
            // Bytes still waiting mean that the answer goes on, even if what has been read already
            // looks complete. A device that cannot tell is ignored, and the text itself decides.
            if (Device()->BytesParaLer() > 0)
                return false;
        } catch (...) {
        }
    }
    // A report holds many carriage returns, so the ordinary test could be satisfied in its middle.
    // Its end is the pair FF and carriage return, searched in the last five bytes, so up to three
    // more bytes may follow it.
    if (fsEsperaFFCR)
        return Retorno.right(5).contains("\xFF\r");
    return !DarumaExtraiRetorno(Retorno).isEmpty();
}

bool TVURiECFDaruma::VerificaFimImpressao(QDateTime &TempoLimite)
{
    // While the printer is off line it is taken to be busy: a short pause, and the caller has to
    // ask again.
    if (!EmLinha(1)) {
        dorme(100);
        return false;
    }
    QByteArray q;
    // Each family has its own status query, and the position and sense of the flag read at the end
    // depend on this choice. The two must be changed together.
    if (fs2000())
        q = cmd(GS, '\x05');
    else if (fpMFD)
        q = cmd(GS, '\x06');
    else
        q = cmd(GS, '\xFF');
    // The query is framed here and written directly to the device, bypassing EnviaComando, so the
    // codes and the answer of the command being waited for stay as they are.
    const QByteArray frame = DarumaMontaComando(q);
    TVURiDevice *dev = Device();
    // Without a device there is nothing to wait for, and printing counts as finished.
    if (!dev)
        return true;
    dorme(100);
    try {
        dev->Limpar();
        dev->EnviaString(frame);
    } catch (...) {
    }
    QByteArray recebido;
    QDateTime nada;
    int falhas = 0;
    // Collects the answer piece by piece until it is complete. An empty read counts as a failure
    // just when no bytes are waiting either, and the sixth such failure ends the attempt. The
    // count is not reset when a piece arrives, so a line that dies halfway also comes to an end.
    while (falhas <= 5) {
        QByteArray p;
        try {
            p = dev->LeString(200, 0, {});
        } catch (...) {
        }
        if (p.isEmpty()) {
            int espera = 0;
            try {
                espera = dev->BytesParaLer();
            } catch (...) {
            }
            if (espera == 0) {
                ++falhas;
                dorme(50);
            }
            continue;
        }
        recebido += p;
        if (!DarumaExtraiRetorno(recebido).isEmpty())
            break;
    }
    const QByteArray r = DarumaExtraiRetorno(recebido);
    try {
        dev->Limpar();
    } catch (...) {
    }
    // No usable answer means not finished, and the time limit stays where it was, so a printer
    // that remains silent eventually runs into it.
    if (r.isEmpty())
        return false;
    // The printer has answered, so the limit moves forward by a full TimeOut() in seconds. A long
    // document therefore does not time out as long as the printer keeps replying.
    TempoLimite = QDateTime::currentDateTime().addSecs(TimeOut());
    auto digito = [&](int pos) -> int {
        bool ok = false;
        // Gives -1 for a character that is no hexadecimal digit, where hexDigito would throw. The
        // caller reads that as not finished and asks again.
        const int v = QByteArray(1, Byte(r, pos - 1)).toInt(&ok, 16);
        return ok ? v : -1;
    };
    if (fs2000()) {
        // On the FS-2000 a set bit 0 means that printing is over.
        const int d = digito(6);
        return d >= 0 && (d & 1);
    }
    // Here the sense is the opposite: a clear bit 0 means that printing is over. A digit of 4 at
    // the position read ends the wait, a 5 prolongs it.
    const int d = digito(fpMFD ? 7 : 9);
    return d >= 0 && !(d & 1);
}

QString TVURiECFDaruma::GetNumVersao()
{
    // Asked once per activation, as Ativar empties the field. Later calls cost no traffic, and the
    // family flags set below remain valid with it.
    if (!fsNumVersao.isEmpty())
        return fsNumVersao;
    const int antesTO = TimeOut();
    const bool antesRet = Retentar;
    // Tells the families apart by trial: an FS register query is sent, and a printer that does not
    // know FS commands fails it. The limit of one second and the disabled retry keep that expected
    // failure short. Both settings are restored right after, whatever happened.
    bool respondeuFS = true;
    QByteArray r;
    setTimeOut(1);
    Retentar = false;
    try {
        r = EnviaComando(fsR(0xC8) + "082");
    } catch (...) {
        respondeuFS = false;
    }
    setTimeOut(antesTO);
    Retentar = antesRet;

    if (respondeuFS) {
        struct M
        {
            const char *cod;
            TVURiModelosDaruma m;
            const char *nome;
        };
        static const M modelos[] = {
            {"010053", TVURiModelosDaruma::fs600, "FS-600"},       {"010054", TVURiModelosDaruma::fs2100T, "FS-2100T"},
            {"010058", TVURiModelosDaruma::fs600USB, "FS-600 USB"}, {"010059", TVURiModelosDaruma::fs700L, "FS-700L"},
            {"010060", TVURiModelosDaruma::fs700H, "FS-700H"},     {"010061", TVURiModelosDaruma::fs700M, "FS-700M"},
            {"010063", TVURiModelosDaruma::fsMACH1, "MACH1"},      {"010064", TVURiModelosDaruma::fsMACH2, "MACH2"},
            {"010062", TVURiModelosDaruma::fsMACH3, "MACH3"},
        };
        // The model code takes six characters from position 6 of the answer. A code that is not in
        // the table leaves the model undefined and its name empty, but the printer still counts as
        // an MFD one, because it answered the query.
        const QByteArray codigo = Copia(r, 6, 6);
        fsModeloDaruma = TVURiModelosDaruma::fsIndefinido;
        fsSubModeloECF.clear();
        for (const M &m : modelos)
            if (codigo == m.cod) {
                fsModeloDaruma = m.m;
                fsSubModeloECF = QString::fromLatin1(m.nome);
            }
        // Must come before the calls to RetornaInfoECF, which returns nothing while fpMFD is
        // false. The version would then stay empty and the activation would fail.
        fpMFD = fpTermica = true;
        fsNumVersao = QString::fromLatin1(RetornaInfoECF(QStringLiteral("83")));
        // Three decimals for the quantity and two for the price hold until register 139 says
        // otherwise. Its first two characters are taken one by one, each just if it is a digit, so
        // 22 gives two decimals for both and an empty register changes nothing.
        fpDecimaisQtd = 3;
        fpDecimaisPreco = 2;
        const QByteArray d = RetornaInfoECF(QStringLiteral("139"));
        if (Byte(d, 0) >= '0' && Byte(d, 0) <= '9')
            fpDecimaisQtd = d.at(0) - '0';
        if (Byte(d, 1) >= '0' && Byte(d, 1) <= '9')
            fpDecimaisPreco = d.at(1) - '0';
        return fsNumVersao;
    }

    // The printer did not answer the FS query, so the older identification command is tried.
    // Retries are back to the user's setting here, and just the limit is shortened. If this fails
    // as well, the limit is restored and the exception goes on to the caller.
    fpMFD = fpTermica = false;
    setTimeOut(1);
    try {
        r = EnviaComando(esc(0xC3));
    } catch (...) {
        setTimeOut(antesTO);
        throw;
    }
    setTimeOut(antesTO);
    // Six characters from the colon on. The three known codes are mapped to version numbers that
    // the rest of the driver compares with. For an unknown one the four characters after the colon
    // become the version, so :10991 gives 1099.
    const QByteArray v = Copia(r, 1, 6);
    if (v == ":10043") {
        fsNumVersao = QStringLiteral("345");
        fsModeloDaruma = TVURiModelosDaruma::fs345;
        fsSubModeloECF = QStringLiteral("FS-345");
    } else if (v == ":10033") {
        fsNumVersao = QStringLiteral("315");
        fsModeloDaruma = TVURiModelosDaruma::fs315;
        fsSubModeloECF = QStringLiteral("FS-315");
    } else if (v == ":10004") {
        fsNumVersao = QStringLiteral("2000");
        fsModeloDaruma = TVURiModelosDaruma::fs2000;
        fsSubModeloECF = QStringLiteral("FS-2000");
    } else {
        fsNumVersao = QString::fromLatin1(Copia(v, 2, 4));
        fsModeloDaruma = TVURiModelosDaruma::fsIndefinido;
        fsSubModeloECF.clear();
    }
    return fsNumVersao;
}

void TVURiECFDaruma::Ativar()
{
    // Refused before any traffic when the device is there but is not a serial port.
    if (Device() && !Device()->IsSerialPort())
        throw EVURiECFErro(QStringLiteral("A impressora: %1 requer\nPorta Serial:  (COM1, COM2, COM3, ...)").arg(ModeloStr()));
    Ativa(
        *this, [this] { TVURiECFClass::Ativar(); },
        [this] {
            // The fields are emptied before the new printer is asked, because each getter prefers
            // its cached value. Without this, a driver activated on another printer would report
            // the number, store or version of the previous one.
            fsNumVersao.clear();
            fsNumECF.clear();
            fsNumLoja.clear();
            fsUsuarioAtual.clear();
            fsRet244.clear();
            fsNumCRO.clear();
            fsNumCupom.clear();
            fsNumCCF.clear();
            // A blank means not known yet in both fields: GetArredonda then asks the printer, and
            // LinhaRelatorioGerencial finds out which report is open.
            fsArredonda = fsTipoRel = QLatin1Char(' ');
            fsSubTotal = 0;
            fsNumUltimoItem = 0;
            fpMFD = fpTermica = false;
            fsEsperaFFCR = false;
            fsModeloDaruma = TVURiModelosDaruma::fsIndefinido;
            fsSubModeloECF.clear();
            GetEstado();
            // An empty version means that the family could not be settled, and no later command
            // could be chosen, so the activation stops here.
            if (GetNumVersao().isEmpty())
                throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora ") + ModeloStr());
            // Has to follow the identification, since it depends on fpMFD.
            ComutaOnLine();
        });
}

TVURiECFEstado TVURiECFDaruma::GetEstado()
{
    using E = TVURiECFEstado;
    if (!fpAtivo) {
        fpEstado = E::estNaoInicializada;
        return fpEstado;
    }
    E e = E::estDesconhecido;
    if (fs2000()) {
        // The payment phase is known to the driver from its own flag, so the printer is not asked.
        // The flag comes from subtotals and payments and goes when the coupon is closed or
        // cancelled.
        if (fsEmPagamento)
            e = E::estPagamento;
        else {
            const QByteArray r = envia(esc(0xEB));
            // The seventh character of the answer is the state. A 6 or any other character outside
            // the tests leaves the state unknown.
            const char c = Byte(r, 6);
            if (c == '0')
                e = E::estLivre;
            else if (c == '1')
                e = E::estVenda;
            else if (c >= '2' && c <= '5')
                e = E::estRelatorio;
            else if (c >= '7' && c <= '9')
                e = E::estPagamento;
            // A free printer may still refuse to work, which a second query tells: bit 2 of digit
            // 5 means blocked, and a clear bit 1 means that the opening X reading is missing.
            // Blocked is tested first, as it is the stronger condition.
            if (e == E::estLivre) {
                const QByteArray s = envia(cmd(GS, '\x05'));
                if (bit(s, 5, 2))
                    e = E::estBloqueada;
                else if (!bit(s, 5, 1))
                    e = E::estRequerX;
            }
        }
    } else if (fpMFD) {
        // Register 56 gives the kind of open document: 1 a coupon, 2 a non-fiscal receipt, 3 and 4
        // reports, anything else none. For a coupon, register 57 adds the phase: 1 is the sale and
        // 2 to 4 count as payment.
        const int a = int(Inteiro(RetornaInfoECF(QStringLiteral("56"))));
        if (a == 1) {
            const int b = int(Inteiro(RetornaInfoECF(QStringLiteral("57"))));
            e = b == 1 ? E::estVenda : (b >= 2 && b <= 4 ? E::estPagamento : E::estDesconhecido);
        } else if (a == 2)
            e = E::estNaoFiscal;
        else if (a == 3 || a == 4)
            e = E::estRelatorio;
        else {
            e = E::estLivre;
            // Asked just when no document is open, with a limit of one second. A blocked printer
            // is reported as blocked even when a Z reduction is pending too.
            const QByteArray s = envia(cmd(GS, '\x06'), 1);
            if (bit(s, 5, 3))
                e = E::estBloqueada;
            else if (bit(s, 5, 2))
                e = E::estRequerZ;
        }
    } else {
        if (fsEmPagamento)
            e = E::estPagamento;
        else {
            const QByteArray r = envia(esc(0xEF));
            // The eighth character, counted from the colon. 1 is a sale, 0 and 3 are reports, and
            // everything else is taken as free and checked further.
            const char c = Byte(r, 7);
            if (c == '1')
                e = E::estVenda;
            else if (c == '0' || c == '3')
                e = E::estRelatorio;
            else
                e = E::estLivre;
            if (e == E::estLivre) {
                // The order of the tests decides when several flags are set together: an open sale
                // comes before a block, the block before a pending Z reduction, and the missing X
                // reading last. The last one works the other way round, as a clear bit is what
                // asks for the X reading.
                const QByteArray s = envia(cmd(GS, '\xFF'));
                if (bit(s, 5, 2))
                    e = E::estVenda;
                else if (bit(s, 7, 1))
                    e = E::estBloqueada;
                else if (bit(s, 3, 1))
                    e = E::estRequerZ;
                else if (!bit(s, 7, 2))
                    e = E::estRequerX;
            }
        }
    }
    fpEstado = e;
    return e;
}

QByteArray TVURiECFDaruma::RetornaInfoECF(const QString &Registrador)
{
    // The older printers have no registers. They get an empty result instead of an error, which
    // lets callers such as GetSubModeloECF ask without testing the family.
    if (!fpMFD)
        return {};
    // The number is normalised, so 046 and 46 are the same register. Text that is no number
    // becomes 0 and fails the range test.
    const int n = numeroOu(Registrador, 0);
    if (n < 1 || n > 578)
        throw EVURiECFErro(QStringLiteral("Não existe nenhum Informação com o Registrador: %1(%2)").arg(Registrador).arg(n));
    const QByteArray r = EnviaComando(fsR(0xC8) + Zeros(n, 3));
    // The data begins after five bytes of heading, and the last byte is the closing carriage
    // return. Positions used by callers therefore count from the first byte of the data, not from
    // the colon as in the answers of the older printers.
    QByteArray v = r.mid(5);
    v.chop(1);
    v.replace('\0', ' ');
    // Blanks and control characters at both ends.
    qsizetype i = 0, j = v.size();
    // The cast matters: where char is signed, accented letters and 0xFF are negative, would pass
    // as smaller than a blank, and would be trimmed away.
    while (i < j && quint8(v.at(i)) <= 0x20)
        ++i;
    while (j > i && quint8(v.at(j - 1)) <= 0x20)
        --j;
    return v.mid(i, j - i);
}

QByteArray TVURiECFDaruma::GetRet244()
{
    // One long answer serves several counters and totals, so it is kept until something moves
    // them. An answer without the right echo is not kept, and the next call asks again. Each
    // operation that prints or registers must clear fsRet244, or the getters would give old
    // numbers.
    if (fsRet244.isEmpty()) {
        fsRet244 = envia(esc(0xF4));
        if (!valida(fsRet244, esc(0xF4)))
            fsRet244.clear();
    }
    return fsRet244;
}

void TVURiECFDaruma::ComutaOnLine()
{
    if (fpMFD)
        envia(cmd(GS, '\x08'));
}

// ================================================================================================
// Getters

QDateTime TVURiECFDaruma::GetDataHora()
{
    if (fpMFD) {
        // The register holds day, month, four-digit year, hour, minute and second without
        // separators: 05032024143000 is 5 March 2024, 14:30:00.
        const QByteArray r = RetornaInfoECF(QStringLiteral("66"));
        return converteData(campoNumero(r, 1, 2), campoNumero(r, 3, 2), campoNumero(r, 5, 4), campoNumero(r, 9, 2),
                            campoNumero(r, 11, 2), campoNumero(r, 13, 2));
    }
    const QByteArray a = envia(esc(0xE6));
    // Takes the twelve digits that stand before the closing byte, counted from the end so that the
    // length of the echo does not matter. In an answer of 16 bytes these are the bytes 3 to 14.
    // The year has two digits and is completed by seculo().
    const QByteArray r = a.mid(a.size() - 13, 12);
    return converteData(campoNumero(r, 1, 2), campoNumero(r, 3, 2), seculo() + campoNumero(r, 5, 2),
                        campoNumero(r, 7, 2), campoNumero(r, 9, 2), campoNumero(r, 11, 2));
}

QString TVURiECFDaruma::GetNumCupom()
{
    if (fpMFD) {
        // The number learned when the coupon was opened is preferred to a query. It holds until an
        // operation that prints another document clears it.
        if (!fsNumCupom.trimmed().isEmpty())
            return fsNumCupom.trimmed();
        return QString::fromLatin1(RetornaInfoECF(QStringLiteral("26")));
    }
    if (fs2000()) {
        if (!fsNumCupom.isEmpty())
            return fsNumCupom;
        const QByteArray r = envia(esc(0xEB));
        if (!valida(r))
            return {};
        return QString::fromLatin1(Zeros(Inteiro(Copia(r, 8, 6)), 6));
    }
    const QByteArray r = envia(esc(0xEF));
    if (!valida(r, esc(0xEF)))
        return {};
    // With state 2 the counter already stands one ahead of the last document, so one is taken off:
    // 000124 is reported as 000123. The state is the same character that GetEstado reads.
    qint64 n = Inteiro(Copia(r, 9, 6));
    if (Byte(r, 7) == '2')
        --n;
    return QString::fromLatin1(Zeros(n, 6));
}

QString TVURiECFDaruma::GetNumCCF()
{
    if (fpMFD) {
        if (!fsNumCCF.isEmpty())
            return fsNumCCF;
        return QString::fromLatin1(RetornaInfoECF(QStringLiteral("30")));
    }
    // Outside the MFD family there is no separate coupon counter here, so the document number is
    // given in its place.
    return GetNumCupom();
}

QString TVURiECFDaruma::GetNumReducoesZRestantes()
{
    return fpMFD ? QString::fromLatin1(RetornaInfoECF(QStringLiteral("25"))) : QString();
}

QString TVURiECFDaruma::GetNumGNF()
{
    if (fpMFD)
        return QString::fromLatin1(RetornaInfoECF(QStringLiteral("28")));
    if (fs2000()) {
        const QByteArray r = envia(esc(0xED));
        return valida(r) ? QString::fromLatin1(Copia(r, 19, 6)) : QString();
    }
    // Positions in answer 244 count from the colon. The echo takes the next two bytes, so the data
    // starts at position 4, where GetNumCOOInicial reads its number.
    return QString::fromLatin1(Copia(GetRet244(), 16, 6));
}

QString TVURiECFDaruma::GetNumGRG()
{
    // Gives 0 and not an empty text for printers without this counter, so that callers can use the
    // result as a number.
    return fpMFD ? QString::fromLatin1(RetornaInfoECF(QStringLiteral("33"))) : QStringLiteral("0");
}

QString TVURiECFDaruma::GetNumCDC()
{
    return fpMFD ? QString::fromLatin1(RetornaInfoECF(QStringLiteral("45"))) : QStringLiteral("0");
}

QString TVURiECFDaruma::GetNumCFC()
{
    return fpMFD ? QString::fromLatin1(RetornaInfoECF(QStringLiteral("39"))) : QStringLiteral("0");
}

QString TVURiECFDaruma::GetNumECF()
{
    // The number is asked for once and kept until the next activation. A blank answer is not taken
    // as final: the next call asks again.
    if (!fsNumECF.trimmed().isEmpty())
        return fsNumECF;
    if (fpMFD)
        fsNumECF = QString::fromLatin1(RetornaInfoECF(QStringLiteral("107")));
    else if (fs2000())
        fsNumECF = QString::fromLatin1(Copia(envia(esc(0xE9)), 29, 4));
    else {
        const QByteArray r = envia(esc(0xEF));
        fsNumECF = valida(r, esc(0xEF)) ? QString::fromLatin1(Copia(r, 4, 4)) : QString();
    }
    return fsNumECF;
}

QString TVURiECFDaruma::GetNumLoja()
{
    if (!fsNumLoja.trimmed().isEmpty())
        return fsNumLoja;
    fsNumLoja = fpMFD ? QString::fromLatin1(RetornaInfoECF(QStringLiteral("129"))) : TVURiECFClass::GetNumLoja();
    return fsNumLoja;
}

QString TVURiECFDaruma::GetNumCRO()
{
    if (fpMFD) {
        // An MFD printer is asked on each call and the field merely stores the latest value; the
        // others are asked until the field is filled.
        fsNumCRO = QString::fromLatin1(RetornaInfoECF(QStringLiteral("23")));
        return fsNumCRO;
    }
    if (!fsNumCRO.trimmed().isEmpty())
        return fsNumCRO;
    if (fs2000()) {
        const QByteArray r = envia(esc(0xED));
        fsNumCRO = valida(r) ? QString::fromLatin1(Copia(r, 49, 6)) : QString();
    } else
        fsNumCRO = QString::fromLatin1(Copia(GetRet244(), 38, 4));
    return fsNumCRO;
}

QString TVURiECFDaruma::GetNumSerie()
{
    if (fpMFD)
        return QString::fromLatin1(RetornaInfoECF(QStringLiteral("78")));
    if (fs2000())
        return QString::fromLatin1(Copia(envia(esc(0xE9)), 17, 8));
    const QByteArray r = envia(esc(0xEC));
    if (!r.startsWith(":V"))
        return {};
    // The serial number has eight characters from version 345 on and six before. The two
    // characters ahead of it are the colon and the letter V that the test above requires.
    return QString::fromLatin1(Copia(r, 3, versaoNumero() >= 345 ? 8 : 6));
}

QString TVURiECFDaruma::GetNumSerieMFD()
{
    return fpMFD ? QString::fromLatin1(RetornaInfoECF(QStringLiteral("77"))) : QString();
}

double TVURiECFDaruma::GetTotalPago()
{
    if (fpMFD)
        return arred2(double(Inteiro(RetornaInfoECF(QStringLiteral("48")))) / 100);
    // The older printers do not tell the amount paid, so it is the subtotal less what the driver
    // still holds as due: with a subtotal of 50.00 and 20.00 due, 30.00 has been paid. While no
    // subtotal has been taken the due amount is the unknown mark, and the result is 0.
    if (fsTotalAPagar != SemTotalAPagar)
        return arred2(GetSubtotal() - fsTotalAPagar);
    return 0;
}

double TVURiECFDaruma::GetSubtotal()
{
    if (fpMFD) {
        // The value stored by the last subtotal or closing is used while it is above zero.
        // AbreCupom sets it back to 0, which sends the next call to the register.
        if (fsSubTotal > 0)
            return arred2(fsSubTotal);
        return arred2(double(Inteiro(RetornaInfoECF(QStringLiteral("47")))) / 100);
    }
    if (fs2000()) {
        const QByteArray r = envia(esc(0xEB));
        return valida(r) ? valor(Copia(r, 29, 12)) : 0;
    }
    const QByteArray r = envia(esc(0xEF));
    if (!valida(r, esc(0xEF)))
        return 0;
    // The amount lies at another position and has another width before version 345, so the version
    // has to be known by now.
    return versaoNumero() < 345 ? valor(Copia(r, 31, 21)) : valor(Copia(r, 29, 14));
}

bool TVURiECFDaruma::GetGavetaAberta()
{
    if (fs2000())
        return bit(envia(cmd(GS, '\x05')), 2, 3);
    return bit(envia(cmd(GS, '\xFF')), 2, 3);
}

bool TVURiECFDaruma::GetPoucoPapel()
{
    // Low paper is told by two separate flags, and one of them is enough. On the FS-2000 both sit
    // in digit 3; on the others one is in digit 3 and one in digit 2.
    if (fs2000()) {
        const QByteArray r = envia(cmd(GS, '\x05'));
        return bit(r, 3, 0) || bit(r, 3, 1);
    }
    const QByteArray r = envia(cmd(GS, '\xFF'));
    return bit(r, 3, 0) || bit(r, 2, 0);
}

bool TVURiECFDaruma::GetHorarioVerao()
{
    if (fpMFD)
        return RetornaInfoECF(QStringLiteral("108")) == "1";
    // The flags are single characters, here counted from 0, and summer time has a different place
    // on the FS-2000.
    return Byte(envia(esc(0xE5)), fs2000() ? 8 : 6) == '1';
}

bool TVURiECFDaruma::GetArredonda()
{
    if (fpMFD || fs2000())
        return false;
    // The blank means not asked yet. The answer is then kept as S or N, and MudaArredondamento
    // puts the blank back after changing the setting.
    if (fsArredonda == QLatin1Char(' '))
        fsArredonda = Byte(envia(esc(0xE5)), 5) == '1' ? QLatin1Char('S') : QLatin1Char('N');
    return fsArredonda == QLatin1Char('S');
}

bool TVURiECFDaruma::GetParamDescontoISSQN()
{
    return fpMFD && RetornaInfoECF(QStringLiteral("109")) == "1";
}

QString TVURiECFDaruma::GetUsuarioAtual()
{
    if (fpMFD) {
        fsUsuarioAtual = QString::fromLatin1(RetornaInfoECF(QStringLiteral("94")).trimmed());
        return fsUsuarioAtual;
    }
    if (classe345() && fsUsuarioAtual.isEmpty()) {
        for (int i = 1; i <= 50; ++i) {
            const QByteArray r = envia(esc(0xFB) + Zeros(i, 2));
            if (valida(r) && Copia(r, 2, 2) == "??") {
                fsUsuarioAtual = QString::fromLatin1(Zeros(i - 1, 2));
                break;
            }
        }
    }
    return fsUsuarioAtual;
}

QDateTime TVURiECFDaruma::GetDataHoraSB()
{
    if (fpMFD) {
        const QByteArray r = RetornaInfoECF(QStringLiteral("85"));
        return converteData(campoNumero(r, 1, 2), campoNumero(r, 3, 2), campoNumero(r, 5, 4), campoNumero(r, 9, 2),
                            campoNumero(r, 11, 2), campoNumero(r, 13, 2));
    }
    const QByteArray a = envia(esc(0xDD));
    const QByteArray r = a.mid(a.size() - 13, 12);
    return converteData(campoNumero(r, 1, 2), campoNumero(r, 3, 2), seculo() + campoNumero(r, 5, 2),
                        campoNumero(r, 7, 2), campoNumero(r, 9, 2), campoNumero(r, 11, 2));
}

QDateTime TVURiECFDaruma::GetDataMovimento()
{
    if (fpMFD) {
        const QByteArray r = RetornaInfoECF(QStringLiteral("70"));
        // This date is what the register holds when there is no movement, so it becomes a null
        // date instead of a day in the year 2000.
        if (r == "01012000")
            return {};
        return converteData(campoNumero(r, 1, 2), campoNumero(r, 3, 2), campoNumero(r, 5, 4));
    }
    if (!classe345())
        return {};
    const QByteArray r = envia(esc(0xFA));
    if (!valida(r))
        return {};
    // An answer without a readable date means no movement on these printers, so the conversion
    // error becomes a null date. The MFD branch above lets the error through.
    try {
        return converteData(campoNumero(r, 2, 2), campoNumero(r, 4, 2), seculo() + campoNumero(r, 6, 2));
    } catch (const EConvertError &) {
        return {};
    }
}

QDateTime TVURiECFDaruma::GetDataHoraUltimaReducaoZ()
{
    if (!fpMFD)
        return {};
    const QByteArray r = RetornaInfoECF(QStringLiteral("154"));
    return converteData(campoNumero(r, 1, 2), campoNumero(r, 3, 2), campoNumero(r, 5, 4), campoNumero(r, 9, 2),
                        campoNumero(r, 11, 2), campoNumero(r, 13, 2));
}

QString TVURiECFDaruma::GetSubModeloECF()
{
    // GetNumVersao has normally filled the name. The register is asked just for a model that was
    // not in its table, and an older printer gets an empty text from it.
    if (fsSubModeloECF.trimmed().isEmpty())
        fsSubModeloECF = QString::fromLatin1(RetornaInfoECF(QStringLiteral("81")).trimmed());
    return fsSubModeloECF;
}

QString TVURiECFDaruma::GetNumCRZ()
{
    if (fpMFD)
        return QString::fromLatin1(RetornaInfoECF(QStringLiteral("24")));
    if (fs2000()) {
        const QByteArray r = envia(esc(0xED));
        return valida(r) ? QString::fromLatin1(Copia(r, 55, 6)) : QString();
    }
    return QString::fromLatin1(Copia(GetRet244(), 42, 4));
}

QString TVURiECFDaruma::GetNumCOOInicial()
{
    if (fpMFD) {
        const QByteArray r = RetornaInfoECF(QStringLiteral("27"));
        bool ok = false;
        // The register gives the number before the first one, so one is added. The text is read
        // strictly, because a blank taken as zero would give a believable but false 1. The sum is
        // returned without leading zeros: 000120 gives 121.
        const qint64 n = r.toLongLong(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' não é um número válido").arg(QString::fromLatin1(r)));
        return QString::number(n + 1);
    }
    if (fs2000()) {
        const QByteArray r = envia(esc(0xED));
        return valida(r) ? QString::fromLatin1(Copia(r, 7, 6)) : QString();
    }
    return QString::fromLatin1(Copia(GetRet244(), 4, 6));
}

int TVURiECFDaruma::GetNumUltItem()
{
    // VendeItem remembers the number from the printer's answer, which saves a query after each
    // sale. Zero, set when a coupon is opened, means that the register has to be asked.
    if (fpMFD)
        return fsNumUltimoItem > 0 ? fsNumUltimoItem : int(Inteiro(RetornaInfoECF(QStringLiteral("58"))));
    if (fs2000()) {
        const QByteArray r = envia(esc(0xEB));
        return valida(r) ? int(Inteiro(Copia(r, 14, 3))) : 0;
    }
    return 0;
}

double TVURiECFDaruma::totalRegistro(const char *registro)
{
    // Registers hold amounts as digits with two implied decimals, so 1250 is 12.50.
    return valor(RetornaInfoECF(QString::fromLatin1(registro)));
}

double TVURiECFDaruma::GetGrandeTotal()
{
    if (fpMFD)
        return totalRegistro("1");
    if (fs2000()) {
        const QByteArray r = envia(esc(0xEB));
        return valida(r) ? valor(Copia(r, 41, 18)) : 0;
    }
    const QByteArray r = envia(esc(0xEF));
    return valida(r, esc(0xEF)) ? valor(Copia(r, 43, 18)) : 0;
}

double TVURiECFDaruma::GetVendaBruta()
{
    // The day's sales are the grand total less the value it had at the opening of the day: 1000.00
    // less 940.00 gives 60.00. On the older printers the opening value comes from a different
    // command and position than the total itself.
    if (fpMFD)
        return arred2(GetGrandeTotal() - totalRegistro("2"));
    if (fs2000()) {
        const double gt = GetGrandeTotal();
        const QByteArray r = envia(esc(0xEC));
        return arred2(gt - (valida(r) ? valor(Copia(r, 7, 18)) : 0));
    }
    const double gt = GetGrandeTotal();
    const QByteArray r = envia(esc(0xF0));
    return arred2(gt - (valida(r, esc(0xF0)) ? valor(Copia(r, 4, 18)) : 0));
}

// A field of the ESC 0xF0 totals of the FS-345 class; 0 on the other older printers.
double TVURiECFDaruma::campoF0(int pos, int n)
{
    // The answer is a row of fields of fixed width. Most of its readers ask for 14 digits:
    // discounts at 22, cancellations at 36, exempt at 50, untaxed at 64 and substitution at 78.
    // The totals per rate follow from 92 on, which is where LerTotaisAliquota begins.
    if (!classe345())
        return 0;
    const QByteArray r = envia(esc(0xF0));
    return valida(r) ? valor(Copia(r, pos, n)) : 0;
}

double TVURiECFDaruma::GetTotalDescontos() { return fpMFD ? totalRegistro("11") : campoF0(22, 14); }
double TVURiECFDaruma::GetTotalCancelamentos() { return fpMFD ? totalRegistro("13") : campoF0(36, 14); }
double TVURiECFDaruma::GetTotalAcrescimos() { return fpMFD ? totalRegistro("12") : campoF0(316, 14); }

double TVURiECFDaruma::GetTotalIsencao()
{
    if (!fpMFD)
        return campoF0(50, 14);
    // The list is read again for each request, so the sum is current; each of these getters costs
    // a query of its own. The letter picks the lines to add up, with an S behind it for the
    // service-tax lines.
    LerTotaisTotalizadoresNaoTributados();
    return SomaTotalizadorNaoTributadoIndice(QStringLiteral("I"));
}

double TVURiECFDaruma::GetTotalNaoTributado()
{
    if (!fpMFD)
        return campoF0(64, 14);
    LerTotaisTotalizadoresNaoTributados();
    return SomaTotalizadorNaoTributadoIndice(QStringLiteral("N"));
}

double TVURiECFDaruma::GetTotalSubstituicaoTributaria()
{
    if (!fpMFD)
        return campoF0(78, 14);
    LerTotaisTotalizadoresNaoTributados();
    return SomaTotalizadorNaoTributadoIndice(QStringLiteral("F"));
}

double TVURiECFDaruma::GetTotalTroco()
{
    if (fpMFD)
        return totalRegistro("7");
    return valor(Copia(GetRet244(), 274, 14));
}

double TVURiECFDaruma::GetTotalDescontosISSQN() { return fpMFD ? totalRegistro("14") : 0; }
double TVURiECFDaruma::GetTotalAcrescimosISSQN() { return fpMFD ? totalRegistro("15") : 0; }
double TVURiECFDaruma::GetTotalCancelamentosISSQN() { return fpMFD ? totalRegistro("16") : 0; }
double TVURiECFDaruma::GetTotalDescontosOPNF() { return fpMFD ? totalRegistro("17") : 0; }
double TVURiECFDaruma::GetTotalAcrescimosOPNF() { return fpMFD ? totalRegistro("18") : 0; }
double TVURiECFDaruma::GetTotalCancelamentosOPNF() { return fpMFD ? totalRegistro("19") : 0; }

double TVURiECFDaruma::GetTotalSubstituicaoTributariaISSQN()
{
    if (!fpMFD)
        return 0;
    LerTotaisTotalizadoresNaoTributados();
    return SomaTotalizadorNaoTributadoIndice(QStringLiteral("FS"));
}

double TVURiECFDaruma::GetTotalIsencaoISSQN()
{
    if (!fpMFD)
        return 0;
    LerTotaisTotalizadoresNaoTributados();
    return SomaTotalizadorNaoTributadoIndice(QStringLiteral("IS"));
}

double TVURiECFDaruma::GetTotalNaoTributadoISSQN()
{
    if (!fpMFD)
        return 0;
    LerTotaisTotalizadoresNaoTributados();
    return SomaTotalizadorNaoTributadoIndice(QStringLiteral("NS"));
}

QByteArray TVURiECFDaruma::identificacao345(int pos, int n)
{
    if (!classe345())
        return {};
    // Record 00 holds the registration data of the owner in fixed columns, and the three getters
    // below cut their parts from it. Each call sends the query again, as nothing is kept.
    const QByteArray r = envia(esc(0xFB) + "00");
    return valida(r) ? Copia(r, pos, n) : QByteArray();
}

QString TVURiECFDaruma::GetCNPJ()
{
    return QString::fromLatin1(fpMFD ? RetornaInfoECF(QStringLiteral("90")).trimmed() : identificacao345(7, 18));
}

QString TVURiECFDaruma::GetIE()
{
    return QString::fromLatin1(fpMFD ? RetornaInfoECF(QStringLiteral("91")).trimmed() : identificacao345(30, 15));
}

QString TVURiECFDaruma::GetIM()
{
    // The first five characters of the register are skipped, and at most twenty are taken.
    return QString::fromLatin1(fpMFD ? Copia(RetornaInfoECF(QStringLiteral("92")), 6, 20) : identificacao345(56, 15));
}

QByteArray TVURiECFDaruma::GetCliche()
{
    if (fpMFD)
        return RetornaInfoECF(QStringLiteral("132")).trimmed();
    if (!classe345())
        return {};
    const QByteArray r = envia(esc(0xE8));
    return valida(r) ? Copia(r, 2, 144) : QByteArray();
}

QString TVURiECFDaruma::GetPAF()
{
    return fpMFD ? QString::fromLatin1(RetornaInfoECF(QStringLiteral("131"))) : QString();
}

// ================================================================================================
// Simple commands

void TVURiECFDaruma::LeituraX()
{
    // Announces that paper will move, so it must be set before the command is sent.
    AguardaImpressao = true;
    fsRet244.clear();
    // Every document moves the counters: the coupon's cached numbers are stale after it.
    fsNumCupom.clear();
    fsNumCCF.clear();
    if (fpMFD)
        envia(fsF(0xEB) + '0');
    else
        envia(esc(fs2000() ? 0xFA : 0xCF), 40);
}

void TVURiECFDaruma::LeituraXSerial(QStringList &Linhas)
{
    fsNumCupom.clear();
    Linhas.clear();
    if (!fpMFD)
        return;
    fsRet244.clear();
    // The same command as LeituraX, with 1 instead of 0 as its last character: the text comes back
    // over the line and is not printed. It therefore goes through leituraParaLinhas, which waits
    // for the end mark of a report.
    leituraParaLinhas(fsF(0xEB) + '1', 10, Linhas);
}

void TVURiECFDaruma::ReducaoZ(const QDateTime &DataHora)
{
    // Without a valid date the printer's own clock is used and not the computer's, since the
    // printer compares the date sent with its own.
    const QDateTime dh = DataHora.isValid() ? DataHora : Owner()->DataHora();
    // Two digits for each part: 5 March 2024, 14:30:00 becomes 050324143000.
    const QByteArray d = L(dh.toString(QStringLiteral("ddMMyyHHmmss")));
    fsRet244.clear();
    fsNumCupom.clear();
    fsNumCCF.clear();
    AguardaImpressao = true;
    if (fpMFD) {
        // An open coupon stops the reduction: it is the operator's to close or cancel, not the
        // driver's to throw away.
        envia(fsF(0xEA) + d, 15);
        return;
    }
    // The older printers get 180 seconds for the reduction, where the MFD branch waits 15.
    envia(esc(fs2000() ? 0xFC : 0xD0) + d, 180);
}

void TVURiECFDaruma::AbreGaveta()
{
    // Opening the drawer must never disturb a sale, so no error gets out. Retries are switched off
    // to keep a silent printer from delaying the operator. The clock query after it is sent for
    // its effect on the line alone, as its answer is not used. As both catches swallow everything,
    // the old setting is restored in each case.
    const bool antes = Retentar;
    Retentar = false;
    try {
        envia(esc('p') + "000");
    } catch (...) {
    }
    try {
        envia(esc(0xE6), 5);
    } catch (...) {
    }
    Retentar = antes;
}

void TVURiECFDaruma::MudaHorarioVerao() { MudaHorarioVerao(!GetHorarioVerao()); }

void TVURiECFDaruma::MudaHorarioVerao(bool EHorarioVerao)
{
    using M = TVURiModelosDaruma;
    const char v = EHorarioVerao ? '1' : '0';
    // The configuration command takes 40 characters, one for each option. X stands in the places
    // that are not being set, here 5 before and 34 after the digit. One X too many would move the
    // digit to another option.
    if (fsModeloDaruma == M::fs315 || fsModeloDaruma == M::fs345 || fsModeloDaruma == M::fs2000)
        envia(esc(0xE4) + "XXXXX" + v + QByteArray(34, 'X'));
    else
        envia(fsC(0xC8) + v);
}

void TVURiECFDaruma::MudaArredondamento(bool Arredondar)
{
    // The same 40-character command, with the digit in fifth place: 4 before it and 35 after.
    envia(esc(0xE4) + "XXXX" + (Arredondar ? '1' : '0') + QByteArray(35, 'X'));
    // Forgets the cached answer, so that GetArredonda reads what the printer has really accepted.
    fsArredonda = QLatin1Char(' ');
}

void TVURiECFDaruma::ImpactoAgulhas(int NivelForca)
{
    if (fpMFD)
        return;
    // The digit is the fourteenth of the 40 places, with 26 behind it. Levels up to 2 send 0 and
    // higher ones send 2.
    envia(esc(0xE4) + QByteArray(13, 'X') + (NivelForca <= 2 ? '0' : '2') + QByteArray(26, 'X'));
}

void TVURiECFDaruma::PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                      const QString &DirArquivos, const QString &)
{
    // The folder is passed where a file name is expected. If it ends in a separator,
    // chamaBiblioteca leaves the generated file there under its own name.
    ArquivoMFD_DLLData(DataInicial, DataFinal, QFile::encodeName(DirArquivos), docTodosSet(),
                       TVURiECFFinalizaArqMFD::finNFPTDM);
}

// ================================================================================================
// Fiscal-memory and MFD readings

namespace {
QByteArray ddmmaa(const QDateTime &d) { return L(d.date().toString(QStringLiteral("ddMMyy"))); }
int dias(const QDateTime &a, const QDateTime &b) { return int(a.date().daysTo(b.date())); }
} // namespace

void TVURiECFDaruma::leituraParaLinhas(const QByteArray &c, int timeout, QStringList &Linhas)
{
    // Has to be set before sending, and EnviaComando_ECF clears it again. Without it the reading
    // could end at the first line break that follows a colon.
    fsEsperaFFCR = true;
    const QByteArray r = envia(c, timeout);
    Linhas.clear();
    // The control sequences are removed from the raw bytes before the text is split, since some
    // hold a zero byte. In the pattern the pair of carriage return and line feed comes first;
    // otherwise each such line end would count twice and add empty lines.
    Linhas = QString::fromLatin1(RemoveComandosImpressaoDaruma(r)).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // A text that ends in a line break leaves an empty piece after it, which is no line of the
    // report.
    if (!Linhas.isEmpty() && Linhas.last().isEmpty())
        Linhas.removeLast();
}

void TVURiECFDaruma::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    fsNumCupom.clear();
    const QByteArray faixa = Zeros(ReducaoInicial, 6) + Zeros(ReducaoFinal, 6);
    // The limit grows with the range, two seconds for each reduction and 20 as a base: from 10 to
    // 40 it is 80 seconds.
    const int to = 2 * (ReducaoFinal - ReducaoInicial) + 20;
    AguardaImpressao = true;
    // The character after the command selects both form and destination. 2 is the simplified and 3
    // the complete printed reading; the serial versions below use 0 and 1. On the older printers a
    // capital letter is the simplified form: X and x print, S and s send the text back.
    if (fpMFD)
        envia(fsF(0xE9) + (Simplificada ? '2' : '3') + faixa, to);
    else
        envia(esc(fs2000() ? 0xFB : 0xD1) + (Simplificada ? 'X' : 'x') + faixa, to);
}

void TVURiECFDaruma::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                              bool Simplificada)
{
    fsNumCupom.clear();
    // Two dates of six digits have the same length as the two six-digit numbers of the reading by
    // reduction, and the rest of the command is identical.
    const QByteArray faixa = ddmmaa(DataInicial) + ddmmaa(DataFinal);
    const int to = 2 * dias(DataInicial, DataFinal) + 20;
    AguardaImpressao = true;
    if (fpMFD)
        envia(fsF(0xE9) + (Simplificada ? '2' : '3') + faixa, to);
    else
        envia(esc(fs2000() ? 0xFB : 0xD1) + (Simplificada ? 'X' : 'x') + faixa, to);
}

void TVURiECFDaruma::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                       bool Simplificada)
{
    fsNumCupom.clear();
    const QByteArray faixa = Zeros(ReducaoInicial, 6) + Zeros(ReducaoFinal, 6);
    const int to = 2 * (ReducaoFinal - ReducaoInicial) + 20;
    if (fpMFD)
        leituraParaLinhas(fsF(0xE9) + (Simplificada ? '0' : '1') + faixa, to, Linhas);
    else
        leituraParaLinhas(esc(0xD1) + (Simplificada ? 'S' : 's') + faixa, to, Linhas);
}

void TVURiECFDaruma::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                    QStringList &Linhas, bool Simplificada)
{
    fsNumCupom.clear();
    const QByteArray faixa = ddmmaa(DataInicial) + ddmmaa(DataFinal);
    // Counted in days: from 1 to 31 January there are 30 days, which gives 80 seconds.
    const int to = 2 * dias(DataInicial, DataFinal) + 20;
    if (fpMFD)
        leituraParaLinhas(fsF(0xE9) + (Simplificada ? '0' : '1') + faixa, to, Linhas);
    else
        leituraParaLinhas(esc(0xD1) + (Simplificada ? 'S' : 's') + faixa, to, Linhas);
}

QByteArray TVURiECFDaruma::MontaFlagsDocumentos(TVURiECFTipoDocumentoSet Documentos)
{
    using D = TVURiECFTipoDocumento;
    QByteArray r;
    if (Documentos.todos()) {
        r = QByteArray(18, '1');
    } else {
        // Each document type gives one flag, and its place is the order of the enumeration from
        // docRZ to docLMF. Inserting or moving a type there changes the request sent to the
        // printer.
        for (int k = int(D::docRZ); k <= int(D::docLMF); ++k)
            r += Documentos.contains(D(k)) ? '1' : '0';
    }
    // The command wants 31 flags, so the places after the known types are filled with 1 and those
    // documents are included.
    return r.leftJustified(31, '1');
}

void TVURiECFDaruma::LeituraMFDSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                          QStringList &Linhas, TVURiECFTipoDocumentoSet Documentos)
{
    fsNumCupom.clear();
    // The two digits before the flags tell how to read the range: 11 for dates, and 12 for
    // document numbers in the method below. A day is allowed 30 seconds and a document 5, so 1 to
    // 3 June gives 80 seconds.
    leituraParaLinhas(fsR(0xC9) + "024" + ddmmaa(DataInicial) + ddmmaa(DataFinal) + "11"
                          + MontaFlagsDocumentos(Documentos),
                      30 * dias(DataInicial, DataFinal) + 20, Linhas);
}

void TVURiECFDaruma::LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList &Linhas,
                                         TVURiECFTipoDocumentoSet Documentos)
{
    fsNumCupom.clear();
    leituraParaLinhas(fsR(0xC9) + "024" + Zeros(COOInicial, 6) + Zeros(COOFinal, 6) + "12"
                          + MontaFlagsDocumentos(Documentos),
                      5 * (COOFinal - COOInicial) + 20, Linhas);
}

// ================================================================================================
// Sale coupon

void TVURiECFDaruma::AbreCupom()
{
    // Both belong to the previous coupon. While they are above zero GetSubtotal and GetNumUltItem
    // do not ask the printer, so they have to go before the new coupon starts.
    fsSubTotal = 0;
    fsNumUltimoItem = 0;
    AguardaImpressao = true;
    if (fpMFD) {
        TVURiECFConsumidor &c = Consumidor();
        const QByteArray r = envia(fsF(0xC8) + primeiros(c.Documento(), 20) + FF + primeiros(c.Nome(), 30) + FF
                                   + primeiros(c.Endereco(), 79) + FF);
        // The consumer has gone out with the opening, and this keeps FechaCupom from sending the
        // data again. The older printers open without it, so for them the data goes at the
        // closing.
        c.setEnviado(true);
        RespostasComando().Clear();
        // The answer brings the document number at position 10 and the coupon number at 16, six
        // digits each. Keeping them spares a query to the getters while the coupon is open.
        fsNumCupom = QString::fromLatin1(Copia(r, 10, 6).trimmed());
        fsNumCCF = QString::fromLatin1(Copia(r, 16, 6).trimmed());
        RespostasComando().AddField(QStringLiteral("COO"), fsNumCupom);
        RespostasComando().AddField(QStringLiteral("CCF"), fsNumCCF);
        // Relies on the order of the enumeration: fsMACH1 and whatever is declared after it. A new
        // model must be placed with that in mind.
        if (ModoPreVenda && int(fsModeloDaruma) >= int(TVURiModelosDaruma::fsMACH1))
            envia(fsC(0xE2) + '1');
    } else {
        envia(esc(0xC8), 8);
    }
    LimpaDadosPagamento();
}

namespace {
// The quantity of the older printers: as many decimals as fit the width, the separator replaced.
QByteArray quantidadeAntiga(double qtd, int largura, const QByteArray &separador)
{
    // Fifteen significant digits hide the binary noise of a double, so a computed
    // 1234.0000000000002 is written as 1234.
    QByteArray t = QByteArray::number(qtd, 'g', 15);
    const qsizetype p = t.indexOf('.');
    if (t.size() > largura && p >= 0) {
        // Keeps as many decimals as the width leaves after the whole part and the point. For
        // 1234.56 in 6 places the point is at 4, so one decimal remains and the text becomes
        // 1234.6.
        const int casas = qMax(0, largura - int(p) - 1);
        t = QByteArray::number(ArredondaECF::ParEven(qtd, casas), 'f', casas);
    }
    t.replace(".", separador);
    // Filled with zeros on the left: 12.5 with a comma as separator and 6 places gives 0012,5.
    return Esquerda(t, largura, '0');
}
} // namespace

void TVURiECFDaruma::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                               double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                               const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    // Checked before anything is sent, as a larger number would not fit the fields of the commands
    // below.
    if (Qtd > 99999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 99999."));
    const QByteArray aliq = L(AliquotaECF);
    const bool desconto = DescontoAcrescimo == QLatin1String("D");
    const bool percentual = TipoDescontoAcrescimo == QLatin1String("%");
    // The description is cut to n bytes after the conversion, not to n letters before it. Blanks
    // at its end are dropped to save paper, and FF closes the field.
    auto descricaoAte = [&](int n) {
        QByteArray d = CodePage::toWindows1252(Descricao).left(n);
        while (d.endsWith(' '))
            d.chop(1);
        return d + FF;
    };
    if (fpMFD) {
        const QByteArray codigo = pad(L(Codigo), 14), unidade = pad(L(Unidade), 3);
        const QByteArray descricao = descricaoAte(233);
        const QByteArray tipoDesc = DescricaoGrande ? "00" : "18";
        const QByteArray qtd = Numero(Qtd, fpDecimaisQtd, 7), preco = Numero(ValorUnitario, fpDecimaisPreco, 8);
        // The adjustment field goes out as zeros. On this family a discount or surcharge is
        // applied afterwards by a command of its own, once the item has its number.
        const QByteArray ajuste(12, '0');
        using M = TVURiModelosDaruma;
        QByteArray r;
        // These models take the choice between rounding and truncating inside the item command.
        // The test depends on the enumeration, where the newer models stand after fs700L, and on
        // the version for fs700L itself.
        if (int(fsModeloDaruma) > int(M::fs700L) || (fsModeloDaruma == M::fs700L && versaoNumero() > 10000)) {
            r = envia(fsF(0xCF) + aliq + qtd + preco + ajuste + tipoDesc + codigo + unidade
                      + (ArredondaItemMFD ? 'A' : 'T') + descricao);
        } else {
            if (ArredondaItemMFD) {
                // The other MFD models have a separate command that turns rounding on. If the
                // printer refuses it, the option is switched off, so the following items do not
                // ask again and the setting tells what the printer does.
                try {
                    envia(fsC(0xDB) + 'A');
                } catch (...) {
                    ArredondaItemMFD = false;
                }
            }
            r = envia(fsF(0xC9) + aliq + qtd + preco + ajuste + tipoDesc + codigo + unidade + descricao);
        }
        RespostasComando().Clear();
        RespostasComando().AddField(QStringLiteral("NumeroItem"), QString::fromLatin1(Copia(r, 10, 3)));
        RespostasComando().AddField(QStringLiteral("ValorLiquido"), QString::fromLatin1(Copia(r, 14, 11)));
        // The item number is read from position 10, three digits. It serves the adjustment right
        // below and later questions about the last item.
        fsNumUltimoItem = int(Inteiro(Copia(r, 10, 3)));
        if (ValorDescontoAcrescimo > 0)
            DescontoAcrescimoItemAnterior(ValorDescontoAcrescimo, DescontoAcrescimo, TipoDescontoAcrescimo,
                                          int(Inteiro(Copia(r, 10, 3))));
    } else if (fs2000()) {
        ArredondaItemMFD = false;
        // Ten characters, one digit of kind and nine of value: 0 and 2 are a discount and a
        // surcharge in percent, 1 and 3 the same as an amount. A discount of 10% is 0000001000 and
        // a surcharge of 2.50 is 3000000250. A percentage of 100 would need five digits where
        // there are four, so it is refused.
        QByteArray ajuste(10, '0');
        if (ValorDescontoAcrescimo > 0) {
            if (percentual) {
                if (ValorDescontoAcrescimo >= 100)
                    throw EVURiECFCMDInvalido(QStringLiteral("Percentual de desconto ou acréscimo deve ser inferior a 100%."));
                ajuste = QByteArray(1, desconto ? '0' : '2') + "00000" + Numero(ValorDescontoAcrescimo, 2, 4);
            } else
                ajuste = QByteArray(1, desconto ? '1' : '3') + Numero(ValorDescontoAcrescimo, 2, 9);
        }
        envia(esc(0xCA) + aliq + pad(L(Codigo), 18) + ajuste + Numero(ValorUnitario, 3, 10) + Numero(Qtd, 3, 8)
              + pad(L(Unidade), 2) + descricaoAte(200));
    } else {
        ArredondaItemMFD = false;
        QByteArray codigo = pad(L(Codigo), 13);
        // These printers take the adjustment only as a percentage with two decimals: an amount
        // goes as the percentage it makes of the item, which must give it back to the cent.
        double pct = 0;
        if (ValorDescontoAcrescimo > 0) {
            const double bruto = ValorUnitario * Qtd;
            // A discount of 3.00 on an item of 40.00 becomes 7.5%. An item without value cannot
            // give a percentage, so it gets 100, which the next test refuses.
            pct = percentual ? ValorDescontoAcrescimo : (bruto > 0 ? ValorDescontoAcrescimo / bruto * 100 : 100);
            // Rounded to the two decimals that are really sent, because the tests must judge what
            // the printer will compute. An adjustment as small as 0.004% becomes 0 and is refused.
            const double pctEnviado = ArredondaECF::ParEven(pct, 2);
            if (pctEnviado >= 100 || pctEnviado <= 0)
                throw EVURiECFCMDInvalido(
                    QStringLiteral("Desconto ou acréscimo do item não pode ser enviado a esta impressora: o percentual "
                                   "deve ficar entre 0,01% e 99,99%."));
            // Computes the amount back. 1.00 off an item of 300.00 would be 0.33%, which gives
            // 0.99, so the sale is refused instead of being registered one cent off. Both sides
            // are rounded to cents, and the margin of 0.001 just absorbs the noise of the doubles.
            if (!percentual && std::fabs(arred2(bruto * pctEnviado / 100) - arred2(ValorDescontoAcrescimo)) > 0.001)
                throw EVURiECFCMDInvalido(
                    QStringLiteral("Desconto ou acréscimo de R$ %1 no item não pode ser enviado a esta impressora "
                                   "(ela aceita apenas um percentual com duas casas). Use um percentual.")
                        .arg(QString::number(ValorDescontoAcrescimo, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','))));
        }
        const QByteArray ajuste = QByteArray(1, desconto ? '0' : '1') + Numero(pct, 2, 4);
        QByteArray descricao, preco, sep;
        char byteCmd;
        int largura;
        double q = Qtd;
        // Versions before 345 have their own command, with a description of exactly 30 characters
        // and no end mark, and a price with two decimals.
        if (versaoNumero() < 345) {
            descricao = pad(CodePage::toWindows1252(Descricao), 30);
            preco = Numero(ValorUnitario, 2, 9);
            codigo += "000";
            byteCmd = char(0xD7);
            largura = 5;
        } else {
            descricao = descricaoAte(174);
            // More than two decimals in the quantity call for another command, which takes
            // thousandths as a whole number: 1.234 is sent as 00001234. That command has a code
            // field without the three zeros and a price one digit wider, so the fields of the two
            // branches cannot be mixed.
            if (ArredondaECF::ParEven(Qtd, 2) != Qtd) {
                q = ArredondaECF::ParEven(Qtd, 3) * 1000;
                preco = Numero(ValorUnitario, 3, 10);
                byteCmd = char(0xDF);
                largura = 8;
            } else {
                preco = Numero(ValorUnitario, 3, 9);
                codigo += "000";
                byteCmd = char(0xE1);
                largura = 6;
                sep = ",";
            }
        }
        envia(QByteArray(1, ESC) + byteCmd + aliq + codigo + ajuste + preco + quantidadeAntiga(q, largura, sep)
              + pad(L(Unidade), 2) + descricao);
    }
    // A new item changes the amount due, so a subtotal taken before no longer counts.
    LimpaDadosPagamento();
}

void TVURiECFDaruma::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                                   const QString &TipoDescontoAcrescimo, int NumItem)
{
    if (!fpMFD)
        // The older printers take an item's adjustment only with the item itself.
        throw EVURiECFCMDInvalido(QStringLiteral("A impressora %1 %2 não aceita desconto ou acréscimo em item já "
                                                 "vendido: informe-o junto com o item.")
                                      .arg(ModeloStr(), fsSubModeloECF));
    const bool desconto = DescontoAcrescimo == QLatin1String("D");
    QByteArray ajuste;
    // Twelve characters in both cases. A discount of 5% is 0, then 0500, then seven zeros; a
    // discount of 2.50 is 1 and then 00000000250. The kinds 2 and 3 are the same for a surcharge.
    if (TipoDescontoAcrescimo == QLatin1String("%")) {
        if (ValorDescontoAcrescimo >= 100)
            throw EVURiECFCMDInvalido(QStringLiteral("Percentual de desconto ou acréscimo deve ser inferior a 100%."));
        ajuste = QByteArray(1, desconto ? '0' : '2') + Numero(ValorDescontoAcrescimo, 2, 4) + "0000000";
    } else
        ajuste = QByteArray(1, desconto ? '1' : '3') + Numero(ValorDescontoAcrescimo, 2, 11);
    envia(fsF(0xCA) + Zeros(NumItem, 3) + ajuste);
}

void TVURiECFDaruma::CancelaItemVendido(int NumItem)
{
    if (fpMFD) {
        const QByteArray r = envia(fsF(0xCB) + Zeros(NumItem, 3));
        RespostasComando().Clear();
        RespostasComando().AddField(QStringLiteral("ValorCancelado"), QString::fromLatin1(Copia(r, 13, 11)));
    } else
        envia(esc(fs2000() ? 0xCC : 0xCD) + Zeros(NumItem, 3));
}

void TVURiECFDaruma::CancelaItemVendidoParcial(int NumItem, double Quantidade)
{
    // No return follows the call, so the method counts on NaoImplementado to throw. Otherwise an
    // FS command would go to a printer that does not know it.
    if (!fpMFD)
        NaoImplementado(QStringLiteral("CancelaItemVendidoParcial"));
    const QByteArray r = envia(fsF(0xCC) + Zeros(NumItem, 3) + Numero(Quantidade, fpDecimaisQtd, 7));
    RespostasComando().Clear();
    RespostasComando().AddField(QStringLiteral("ValorCancelado"), QString::fromLatin1(Copia(r, 10, 11)));
}

void TVURiECFDaruma::CancelaDescontoAcrescimoItem(int NumItem, const QString &)
{
    if (!fpMFD)
        NaoImplementado(QStringLiteral("CancelaDescontoAcrescimoItem"));
    envia(fsF(0xCD) + Zeros(NumItem, 3));
}

void TVURiECFDaruma::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // The sign of the argument chooses the kind: zero or less goes as a discount and more than
    // zero as a surcharge. A plain subtotal is thus a discount of nothing.
    const QByteArray tipo = DescontoAcrescimo <= 0 ? "1" : "3";
    const QByteArray valorTxt = Numero(DescontoAcrescimo, 2, 12);
    if (fpMFD) {
        const QByteArray r = envia(fsF(0xCE) + tipo + valorTxt, 5);
        RespostasComando().Clear();
        RespostasComando().AddField(QStringLiteral("SubTotal"), QString::fromLatin1(Copia(r, 10, 12)));
        // The answer brings the total after the adjustment, and GetSubtotal returns it from now on
        // without asking.
        fsSubTotal = Valor(Copia(r, 10, 12), 2);
    } else
        envia(esc(fs2000() ? 0xCE : 0xF1) + tipo + valorTxt, 5);
    fsEmPagamento = true;
    // From here on the amount due is known. On an MFD printer it is the value just stored, and on
    // the others GetSubtotal asks for it. The payments that follow are taken off this number, so
    // it has to be set before them.
    fsTotalAPagar = GetSubtotal();
    fsRet244.clear();
}

void TVURiECFDaruma::CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto)
{
    if (!fpMFD)
        NaoImplementado(QStringLiteral("CancelaDescontoAcrescimoSubTotal"));
    // D and A are translated to the digits of the protocol; another character is passed on as it
    // is, so the digits themselves may be given.
    char c = TipoAcrescimoDesconto.toLatin1();
    if (c == 'D')
        c = '0';
    else if (c == 'A')
        c = '1';
    envia(fsF(0xD0) + c);
}

void TVURiECFDaruma::EfetuaPagamento(const QString &CodFormaPagto, double Valor_, const QByteArray &Observacao,
                                     bool, int)
{
    const QByteArray v = Numero(Valor_, 2, 12);
    if (fpMFD) {
        const QByteArray r = envia(fsF(0xD1) + L(CodFormaPagto) + v + Observacao.left(84) + FF, 2);
        // The printer returns what is left to pay as a sign and twelve digits in cents:
        // +000000001000 means that 10.00 are still due. Its own result is taken, so the driver
        // does no sum here.
        fsTotalAPagar = arred2(double(Inteiro(Copia(r, 10, 13))) / 100);
        RespostasComando().Clear();
        QString saldo;
        // The sign is the tenth character. A positive rest keeps its twelve digits with the
        // leading zeros, and any other sign gives a plain negative number, so a change of 5.00 is
        // reported as -500.
        if (Byte(r, 9) == '+')
            saldo = QString::fromLatin1(Copia(r, 11, 12));
        else
            saldo = QString::number(-Inteiro(Copia(r, 11, 12)));
        RespostasComando().AddField(QStringLiteral("Saldo"), saldo);
    } else {
        envia(esc(fs2000() ? 0xCF : 0xF2) + L(CodFormaPagto) + v + Observacao.left(48) + FF, 2);
        // These printers do not return the rest, so it is computed: 50.00 due less a payment of
        // 20.00 leaves 30.00. The result is right just when a subtotal was taken before.
        fsTotalAPagar = arred2(fsTotalAPagar - Valor_);
    }
    // On the older printers this flag is how GetEstado knows of the payment phase.
    fsEmPagamento = true;
    fsRet244.clear();
}

void TVURiECFDaruma::EstornaPagamento(const QString &CodFormaPagtoEstornar, const QString &CodFormaPagtoEfetivar,
                                      double Valor_, const QByteArray &Observacao)
{
    if (!fpMFD)
        NaoImplementado(QStringLiteral("EstornaPagamento"));
    envia(fsF(0xE4) + L(CodFormaPagtoEstornar) + L(CodFormaPagtoEfetivar) + Numero(Valor_, 2, 12)
          + Observacao.left(619) + FF);
}

void TVURiECFDaruma::VerificaIndiceBitmap(int &IndiceBMP, const QByteArray &Texto)
{
    // Changes the caller's variable. An index outside 0 to 5 is an error, while a valid one drops
    // to 0 when the text holds a bar code, since the two are not sent together. 0 means no image.
    if (IndiceBMP < 0 || IndiceBMP > 5)
        throw EVURiECFErro(QStringLiteral("Indice do bitmap deve ser um valor entre 1 e 5, ou 0 para nenhum."));
    // The component hands the text over with its tags already translated: a bar code is then
    // the printer's own sequence.
    if (IndiceBMP > 0 && (PossuiTagCodBarra(QString::fromLatin1(Texto)) || Texto.contains("\x1B" "b")))
        IndiceBMP = 0;
}

void TVURiECFDaruma::FechaCupom(const QByteArray &Observacao, int IndiceBMP)
{
    TVURiECFConsumidor &c = Consumidor();
    // The consumer's data has to go before the closing command. A failure is ignored and the data
    // is marked as sent anyway, because a coupon that cannot be closed would be worse than one
    // without a name.
    if (!c.Enviado()) {
        AguardaImpressao = true;
        try {
            // A printer of version 010400 does not get this command, although it belongs to the
            // MFD family, and falls through to the last form below.
            if (fpMFD && fsNumVersao != QLatin1String("010400"))
                envia(fsF(0xF0) + primeiros(c.Documento(), 20) + FF + primeiros(c.Nome(), 30) + FF
                      + primeiros(c.Endereco(), 79) + FF);
            else if (fs2000())
                envia(esc(0xD0) + pad(pad(L(c.Documento()), 27) + pad(L(c.Nome()), 42) + pad(L(c.Endereco()), 42), 153));
            else
                envia(esc(0xC9) + pad(L(c.Nome()), 84) + pad(L(c.Endereco()), 84) + pad(L(c.Documento()), 84));
        } catch (...) {
        }
        c.setEnviado(true);
    }
    QByteArray texto = Observacao;
    // The printer wants a carriage return before each line feed, and the text is expected with
    // bare line feeds. FF is added after the conversion and ends the message.
    texto.replace("\n", "\r\n");
    texto += FF;
    AguardaImpressao = true;
    if (fpMFD) {
        VerificaIndiceBitmap(IndiceBMP, Observacao);
        // The image is asked for by ESC B and its digit, placed before the text inside the same
        // field.
        if (IndiceBMP > 0)
            texto.prepend(QByteArray(1, ESC) + 'B' + char('0' + IndiceBMP));
        const QByteArray r = envia(fsF(0xD2) + '0' + texto, 5);
        RespostasComando().Clear();
        RespostasComando().AddField(QStringLiteral("COO"), QString::fromLatin1(Copia(r, 10, 6)));
        RespostasComando().AddField(QStringLiteral("TotalLiquido"), QString::fromLatin1(Copia(r, 16, 12)));
        // The total of the closed coupon stays available through GetSubtotal until the next
        // opening. LimpaDadosPagamento below leaves it alone.
        fsSubTotal = Valor(Copia(r, 16, 12), 2);
    } else {
        envia(esc(fs2000() ? 0xD1 : 0xF3) + texto, 10);
    }
    LimpaDadosPagamento();
}

void TVURiECFDaruma::CancelaCupom(int)
{
    AguardaImpressao = true;
    if (fpMFD) {
        // Without an open or cancellable document the printer would just report an error, so the
        // case is caught here with a clear message.
        const QByteArray aberto = RetornaInfoECF(QStringLiteral("046"));
        // RetornaInfoECF gives the data from position 6 of the answer.
        if (Byte(aberto, 0) == '0')
            throw EVURiECFCMDInvalido(QStringLiteral("Não existe documento para cancelar."));
        // Documents issued after the one given by register 50 have to be reversed first, the
        // newest before the others. With 100 in the register and 102 as the current number, 102
        // and then 101 are reversed; with equal numbers nothing happens. Each round closes what is
        // open, reverses the document and closes the reversal. A failure ends the rounds but not
        // the cancellation.
        try {
            qint64 n = Inteiro(Copia(RetornaInfoECF(QStringLiteral("050")), 1, 6));
            qint64 c = Inteiro(L(GetNumCupom()));
            while (n < c) {
                envia(fsF(0xD6), 15);
                envia(fsF(0xDA) + Zeros(c, 6) + "\xFF\xFF\xFF", 15);
                envia(fsF(0xD6), 15);
                --c;
            }
        } catch (...) {
        }
        // Set again because other commands may have been sent since the first time, and this one
        // prints as well.
        AguardaImpressao = true;
        const QByteArray r = envia(fsF(0xD3), 15);
        RespostasComando().Clear();
        RespostasComando().AddField(QStringLiteral("COO"), QString::fromLatin1(Copia(r, 10, 6)));
        RespostasComando().AddField(QStringLiteral("CCF"), QString::fromLatin1(Copia(r, 16, 6)));
        RespostasComando().AddField(QStringLiteral("ValorCancelado"), QString::fromLatin1(Copia(r, 22, 12)));
    } else {
        envia(esc(fs2000() ? 0xD3 : 0xCE), 15);
    }
    // The cached numbers belong to the cancelled coupon. The payment data and any report still
    // open are cleared up as well, so that the next sale starts clean.
    fsNumCupom.clear();
    fsNumCCF.clear();
    LimpaDadosPagamento();
    FechaRelatorio();
}

void TVURiECFDaruma::LegendaInmetroProximoItem()
{
    if (fpMFD)
        envia(fsC(0xD7) + '1');
}

void TVURiECFDaruma::ImprimeCheque(const QString &Banco, double Valor_, const QString &Favorecido,
                                   const QString &Cidade, const QDateTime &Data, const QString &Observacao)
{
    bool continua = true;
    DoOnChequeEstado(TVURiECFCHQEstado::chqIdle, continua);
    // A bank that is no number is sent as 000.
    const QByteArray banco = Zeros(numeroOu(Banco, 0), 3);
    const QByteArray favorecido = CodificarPaginaDeCodigoECF(Favorecido.left(65).trimmed());
    const QByteArray cidade = CodificarPaginaDeCodigoECF(Cidade.left(25).trimmed());
    const QByteArray nota = CodificarPaginaDeCodigoECF(Observacao.left(80).trimmed());
    envia(esc(0xBE) + "20");
    // The commands up to the payee just load the fields of the cheque. The amount is held back
    // until the operator has placed the paper, because it is the step reported as printing.
    envia(esc('b') + banco);
    envia(esc('c') + cidade + FF);
    envia(esc('d') + L(Data.date().toString(QStringLiteral("ddMMyyyy"))));
    envia(esc('f') + favorecido + FF);
    AguardaImpressao = true;
    DoOnChequeEstado(TVURiECFCHQEstado::chqPosicione, continua);
    // The handler can stop the process by setting continua to false. The loaded data is then
    // thrown away in the printer too, so it does not end up on the next cheque.
    if (!continua) {
        CancelaImpressaoCheque();
        return;
    }
    DoOnChequeEstado(TVURiECFCHQEstado::chqImprimindo, continua);
    envia(esc('v') + Numero(Valor_, 2, 12));
    DoOnChequeEstado(TVURiECFCHQEstado::chqRetire, continua);
    // Without a note the work ends after the front. With one, the operator is asked again, since
    // the cheque has to be placed a second time.
    if (nota.isEmpty())
        return;
    AguardaImpressao = true;
    DoOnChequeEstado(TVURiECFCHQEstado::chqAutenticacao, continua);
    if (continua)
        envia(esc('t') + nota + FF);
    else
        CancelaImpressaoCheque();
}

void TVURiECFDaruma::CancelaImpressaoCheque() { envia(esc('m') + 'E'); }

// ================================================================================================
// Tables

namespace {
// An unused slot is filled with 0xFF. The second byte is tested because the first can be a letter
// or digit that tells the kind of the entry.
bool programado(const QByteArray &entrada) { return quint8(Byte(entrada, 1)) != 0xFF; }
QString texto(const QByteArray &b) { return QString::fromLatin1(b.trimmed()); }
} // namespace

void TVURiECFDaruma::CarregaAliquotas()
{
    // The base class prepares the list that is filled below, so the call has to come before
    // fpAliquotas is used.
    TVURiECFClass::CarregaAliquotas();
    TVURiECFAliquotas &l = *fpAliquotas;
    if (fpMFD) {
        const QByteArray r = RetornaInfoECF(QStringLiteral("125"));
        int ultimo = 16;
        // Searches from the end for the last slot with a rate above zero. Slots before it are kept
        // even at 0%, and the ones after it are left out as unused. If no slot has a rate, the
        // limit stays at 16.
        for (int i = 16; i >= 1; --i) {
            const QByteArray e = Copia(r, 5 * (i - 1) + 1, 5);
            if (!e.trimmed().isEmpty() && programado(e) && Inteiro(Copia(e, 2, 4)) > 0) {
                ultimo = i;
                break;
            }
        }
        for (int i = 1; i <= ultimo; ++i) {
            const QByteArray e = Copia(r, 5 * (i - 1) + 1, 5);
            if (e.trimmed().isEmpty() || !programado(e))
                continue;
            TVURiECFAliquota *a = l.New();
            // The index is the number of the slot in the printer, not the place in the list, so it
            // stays right when slots are skipped. An entry 01800 in slot 3 gives index 03, a rate
            // of 18.00 and type T; a first digit other than 0 gives type S.
            a->Indice = QString::fromLatin1(Zeros(i, 2));
            a->Aliquota = arred2(Valor(Copia(e, 2, 4), 2));
            a->setTipo(Byte(e, 0) == '0' ? QLatin1Char('T') : QLatin1Char('S'));
        }
        return;
    }
    QByteArray lista = envia(esc(0xE7)).mid(2);
    lista.chop(fs2000() ? 5 : 3);
    while (!lista.isEmpty()) {
        const QByteArray e = lista.left(5);
        lista.remove(0, 5);
        const QByteArray digitos = fs2000() ? Copia(e, 1, 4) : Copia(e, 2, 4);
        // An entry that cannot be read takes the default of -100, becomes -1.00 and is dropped by
        // the next test. A rate of 0% passes.
        const double v = double(Inteiro(digitos, -100)) / 100;
        if (v < 0)
            continue;
        const char c = Byte(e, 0);
        TVURiECFAliquota *a = l.New();
        // The letter of the entry makes the index, in upper case and behind a T: b gives TB. Lower
        // case is how the printer marks a service-tax rate, so the type has to be taken from the
        // letter as received.
        a->Indice = QStringLiteral("T") + QChar(QLatin1Char(c)).toUpper();
        a->Aliquota = v;
        if (c >= 'a' && c <= 'z')
            a->setTipo(QLatin1Char('S'));
    }
}

void TVURiECFDaruma::LerTotaisAliquota()
{
    // Reads the rates first so that the list agrees with the printer. The totals are then matched
    // by place in the list, 13 digits each from the register and 14 on the FS-345 class.
    CarregaAliquotas();
    TVURiECFAliquotas &l = *fpAliquotas;
    if (fpMFD) {
        const QByteArray r = RetornaInfoECF(QStringLiteral("3"));
        for (int i = 0; i < l.Count(); ++i)
            l[i]->Total = valor(Copia(r, 13 * i + 1, 13));
    } else if (classe345()) {
        // Skips the 91 characters before the rate totals, which campoF0 reads for the other
        // amounts.
        const QByteArray r = envia(esc(0xF0)).mid(91);
        for (int i = 0; i < l.Count(); ++i)
            l[i]->Total = valor(Copia(r, 14 * i + 1, 14));
    }
}

void TVURiECFDaruma::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao)
{
    if (fs2000())
        throw EVURiECFErro(QStringLiteral("ProgramaAliquota ainda não implemenado na FS2000"));
    if (fpMFD) {
        CarregaAliquotas();
        // The rate is looked up in the fresh list to avoid a second slot with the same value.
        if (TVURiECFClass::AchaICMSAliquota(Aliquota, Tipo))
            throw EVURiECFErro(QStringLiteral("Aliquota (%1) já existe.")
                                   .arg(QString::number(Aliquota, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','))));
        // A position from 1 to 16 is accepted without looking whether it is free; for anything
        // else there must be a free slot. The position is not part of the command below, so the
        // printer chooses the slot itself.
        const int p = numeroOu(Posicao, -1);
        if (p < 1 || p > 16) {
            bool livre = false;
            for (int i = 1; i <= 16 && !livre; ++i)
                livre = !AchaICMSIndice(QString::fromLatin1(Zeros(i, 2)));
            if (!livre)
                throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Aliquotas !"));
        }
    }
    // Just a service-tax rate carries a letter. 18% goes as 1800, and 5% of service tax as S0500.
    envia(esc(0xDC) + (Tipo.toUpper() == QLatin1Char('S') ? QByteArray("S") : QByteArray()) + Numero(Aliquota, 2, 4));
    CarregaAliquotas();
}

TVURiECFAliquota *TVURiECFDaruma::AchaICMSAliquota(QString &AliquotaICMS)
{
    QString cod = AliquotaICMS;
    // Codes that start with T get another T in front or are brought to two digits before the base
    // class looks them up: TA becomes TTA and T3 becomes T03.
    if (cod.startsWith(QLatin1Char('T'), Qt::CaseInsensitive)) {
        if (cod.size() > 1 && cod.at(1).isLetter())
            cod = QStringLiteral("T") + cod.left(2);
        else
            cod = QStringLiteral("T") + cod.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    }
    AliquotaICMS = cod;
    TVURiECFAliquota *a = TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
    // A copy is taken after the lookup, since the base class receives the text by reference and
    // the steps below write into it.
    const QString c = AliquotaICMS;
    if (!fpMFD) {
        if (c.startsWith(QLatin1Char('F')) || c.startsWith(QLatin1Char('I')) || c.startsWith(QLatin1Char('N')))
            AliquotaICMS = c.left(1) + QLatin1Char(' ');
    } else {
        // On MFD printers the fixed lines follow the 16 rates and are numbered 17 to 28: F1 is 17,
        // I1 is 19 and NS2 is 28. The order must be the same as in
        // CarregaTotalizadoresNaoTributados.
        static const char *tot[] = {"F1", "F2", "I1", "I2", "N1", "N2", "FS1", "FS2", "IS1", "IS2", "NS1", "NS2"};
        for (int i = 0; i < 12; ++i)
            if (c == QLatin1String(tot[i]))
                AliquotaICMS = QString::number(17 + i);
    }
    return a;
}

void TVURiECFDaruma::CarregaTotalizadoresNaoTributados()
{
    if (!fpMFD) {
        TVURiECFClass::CarregaTotalizadoresNaoTributados();
        return;
    }
    fpTotalizadoresNaoTributados = std::make_unique<TVURiECFTotalizadoresNaoTributados>();
    // The order is that of the totals in register 3, which LerTotaisTotalizadoresNaoTributados
    // assigns by place. The first six belong to goods and the last six to services.
    static const char *ind[] = {"F1", "F2", "I1", "I2", "N1", "N2", "FS1", "FS2", "IS1", "IS2", "NS1", "NS2"};
    for (int i = 0; i < 12; ++i) {
        TVURiECFTotalizadorNaoTributado *t = fpTotalizadoresNaoTributados->New();
        t->Indice = QString::fromLatin1(ind[i]);
        t->setTipo(i < 6 ? QLatin1Char('T') : QLatin1Char('S'));
    }
}

void TVURiECFDaruma::LerTotaisTotalizadoresNaoTributados()
{
    if (!fpMFD) {
        TVURiECFClass::LerTotaisTotalizadoresNaoTributados();
        return;
    }
    if (!fpTotalizadoresNaoTributados)
        CarregaTotalizadoresNaoTributados();
    const QByteArray r = RetornaInfoECF(QStringLiteral("3"));
    TVURiECFTotalizadoresNaoTributados &l = *fpTotalizadoresNaoTributados;
    // The 16 rates take 16 times 13 digits, 208 in all, so the first of these totals starts at
    // position 209 and the second at 222.
    for (int k = 0; k < l.Count(); ++k)
        l[k]->Total = valor(Copia(r, 209 + 13 * k, 13));
}

void TVURiECFDaruma::CarregaFormasPagamento()
{
    // The three lists are loaded together because on the older printers a single answer holds all
    // of them. They are replaced at once, so pointers into the former lists are no longer valid
    // after this call.
    fpFormasPagamento = std::make_unique<TVURiECFFormasPagamento>();
    fpComprovantesNaoFiscais = std::make_unique<TVURiECFComprovantesNaoFiscais>();
    fsCNFVinc = std::make_unique<TVURiECFComprovantesNaoFiscais>();
    try {
        if (fs2000()) {
            const QByteArray r = envia(esc(0xEA));
            const QByteArray cnfs = Copia(r, 33, 352), fpgs = Copia(r, 721, 704);
            // 32 entries of 22 characters: a letter that tells whether a linked coupon is allowed,
            // then the name. The index is the number up to 16 and jumps by 34 after that, so entry
            // 17 becomes 51 and entry 32 becomes 66.
            for (int i = 1; i <= 32; ++i) {
                const QByteArray e = Copia(fpgs, 22 * (i - 1) + 1, 22);
                const QString d = texto(Copia(e, 2, 17));
                if (d.isEmpty() || !programado(e))
                    continue;
                TVURiECFFormaPagamento *f = fpFormasPagamento->New();
                f->Indice = QString::fromLatin1(Zeros(i <= 16 ? i : i + 34, 2));
                f->Descricao = d;
                f->PermiteVinculado = Byte(e, 0) == 'V';
            }
            for (int i = 1; i <= 16; ++i) {
                const QByteArray e = Copia(cnfs, 22 * (i - 1) + 1, 22);
                if (e.trimmed().isEmpty() || !programado(e))
                    continue;
                TVURiECFComprovanteNaoFiscal *c = fpComprovantesNaoFiscais->New();
                c->Indice = QString(QLatin1Char(char('A' + i - 1)));
                c->Descricao = texto(e);
            }
        } else if (fpMFD) {
            const QByteArray fpgs = RetornaInfoECF(QStringLiteral("126"));
            const QByteArray cnfs = RetornaInfoECF(QStringLiteral("127"));
            // Both tables have 20 entries of 15 characters and are read in one loop. The form in
            // slot 1 is the one that takes no linked coupon.
            for (int i = 1; i <= 20; ++i) {
                const QByteArray e = Copia(fpgs, 15 * (i - 1) + 1, 15);
                if (!e.trimmed().isEmpty() && programado(e)) {
                    TVURiECFFormaPagamento *f = fpFormasPagamento->New();
                    f->Indice = QString::fromLatin1(Zeros(i, 2));
                    f->Descricao = texto(e);
                    f->PermiteVinculado = i != 1;
                }
                const QByteArray c = Copia(cnfs, 15 * (i - 1) + 1, 15);
                if (!c.trimmed().isEmpty() && programado(c)) {
                    TVURiECFComprovanteNaoFiscal *n = fpComprovantesNaoFiscais->New();
                    n->Indice = QString::fromLatin1(Zeros(i, 2));
                    n->Descricao = texto(c);
                    n->PermiteVinculado = false;
                }
            }
        } else {
            const QByteArray r = envia(esc(0xEE));
            // The three tables lie one behind the other: 16 receipts of 22 characters from 22, 16
            // linked receipts of 21 from 374 and 16 payment forms of 18 from 710. The letter of
            // the slot, A to P, is the index in each list.
            const QByteArray cnfs = Copia(r, 22, 352), vincs = Copia(r, 374, 336), fpgs = Copia(r, 710, 288);
            for (int i = 1; i <= 16; ++i) {
                const QString letra(QLatin1Char(char('A' + i - 1)));
                const QByteArray f = Copia(fpgs, 18 * (i - 1) + 1, 18);
                const QByteArray df = Copia(f, 2, 17).trimmed();
                // A slot whose name is still the standard one with its own letter counts as unused
                // and is free for programming.
                if (!df.isEmpty() && quint8(Byte(df, 1)) != 0xFF
                    && QString::fromLatin1(df).toUpper() != QStringLiteral("PAGAMENTO TIPO ") + letra) {
                    TVURiECFFormaPagamento *p = fpFormasPagamento->New();
                    p->Indice = letra;
                    p->Descricao = QString::fromLatin1(df);
                    p->PermiteVinculado = Byte(f, 0) == 'V';
                }
                const QByteArray c = Copia(cnfs, 22 * (i - 1) + 1, 22);
                const QByteArray dc = Copia(c, 2, 21).trimmed();
                if (!c.trimmed().isEmpty() && quint8(Byte(dc, 1)) != 0xFF) {
                    TVURiECFComprovanteNaoFiscal *n = fpComprovantesNaoFiscais->New();
                    n->Indice = letra;
                    n->Descricao = QString::fromLatin1(dc);
                    n->PermiteVinculado = false;
                }
                const QByteArray v = Copia(vincs, 21 * (i - 1) + 1, 21);
                if (!v.trimmed().isEmpty() && programado(v)) {
                    // Linked receipts go to a list of their own, since the same letter can stand
                    // for a different receipt in each table.
                    TVURiECFComprovanteNaoFiscal *n = fsCNFVinc->New();
                    n->Indice = letra;
                    n->Descricao = texto(v);
                    n->PermiteVinculado = true;
                }
            }
        }
    } catch (...) {
        // No list may stay half filled: other methods load the tables when a list is missing and
        // would trust a partial one.
        fpFormasPagamento.reset();
        fpComprovantesNaoFiscais.reset();
        fsCNFVinc.reset();
        throw;
    }
}

void TVURiECFDaruma::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao)
{
    CarregaFormasPagamento();
    if (AchaFPGDescricao(QString::fromLatin1(Descricao.trimmed()), true, true, false))
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento já cadastrada"));
    int n = numeroOu(Posicao, -1);
    if (fs2000())
        throw EVURiECFErro(QStringLiteral("ProgramaFormaPagamento ainda não implemenado na FS2000"));
    if (fpMFD) {
        const QByteArray d = pad(Descricao, 15);
        // A position from 2 to 15 is used as given; otherwise the first free slot from 2 to 20 is
        // taken. Slot 1 is never chosen.
        if (n < 2 || n > 15) {
            n = -1;
            for (int i = 2; i <= 20 && n < 0; ++i)
                if (!AchaFPGIndice(QString::fromLatin1(Zeros(i, 2))))
                    n = i;
            if (n < 0)
                throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Formas de Pagamento"));
        }
        envia(fsC(0xCB) + Zeros(n, 2) + d);
        CarregaFormasPagamento();
        return;
    }
    const QByteArray d = pad(Descricao, 17);
    // On the older printers the position is a number from 0 to 15 that stands for a letter, so 3
    // is D. Any other value starts a search for the first letter not in use.
    if (n < 0 || n > 15) {
        n = 0;
        while (n <= 15 && AchaFPGIndice(QString(QLatin1Char(char('A' + n)))))
            ++n;
        if (n > 15)
            throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Formas de Pagamento"));
    }
    envia(esc(0xDA) + "PG" + (PermiteVinculado ? 'V' : 'X') + char('A' + n) + d);
    // The new form is added to the list in memory instead of reading the tables again.
    TVURiECFFormaPagamento *f = fpFormasPagamento->New();
    f->Indice = QString(QLatin1Char(char('A' + n)));
    f->Descricao = texto(Descricao);
    f->PermiteVinculado = PermiteVinculado;
    // A form that allows a linked coupon needs a linked receipt of the same name, because
    // AbreCupomVinculado finds the receipt by that name when no code is given.
    if (PermiteVinculado && !AchaCNFVincDescricao(texto(Descricao))) {
        QByteArray desc = Descricao;
        ProgramaComprovanteNaoFiscal(desc, QStringLiteral("V"), {});
    }
}

void TVURiECFDaruma::CarregaRelatoriosGerenciais()
{
    fpRelatoriosGerenciais.reset();
    if (fs2000())
        throw EVURiECFErro(QStringLiteral("ProgramaRelatorioGerencial ainda não implemenado na FS2000"));
    if (!fpMFD)
        throw EVURiECFErro(QStringLiteral("ECF FS345 não suporta RelatorioGerencial"));
    // Filled in a local list and moved into the field at the end, so an error on the way leaves no
    // list at all instead of a partial one.
    auto l = std::make_unique<TVURiECFRelatoriosGerenciais>();
    const QByteArray d = RetornaInfoECF(QStringLiteral("128"));
    const QByteArray c = RetornaInfoECF(QStringLiteral("44"));
    for (int i = 1; i <= 20; ++i) {
        const QByteArray e = Copia(d, 15 * (i - 1) + 1, 15);
        if (e.trimmed().isEmpty() || !programado(e))
            continue;
        TVURiECFRelatorioGerencial *g = l->New();
        g->Indice = QString::fromLatin1(Zeros(i, 2));
        g->Descricao = texto(e);
        // The counters have four digits for each slot, used or not. The slot number and not the
        // place in the list gives the position, so skipped slots do not shift them.
        g->Contador = qint32(Inteiro(Copia(c, 4 * (i - 1) + 1, 4)));
    }
    fpRelatoriosGerenciais = std::move(l);
}

void TVURiECFDaruma::ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao)
{
    CarregaRelatoriosGerenciais();
    const QByteArray d = Descricao.trimmed();
    if (AchaRGDescricao(QString::fromLatin1(d), true, true))
        throw EVURiECFErro(QStringLiteral("Relatório Gerencial (%1) já existe.").arg(QString::fromLatin1(d)));
    int n = numeroOu(Posicao, -1);
    // Slot 1 is left alone, and it is the one that AbreRelatorioGerencial opens when no index is
    // given.
    if (n < 2 || n > 20) {
        n = -1;
        for (int i = 2; i <= 20 && n < 0; ++i)
            if (!AchaRGIndice(QString::fromLatin1(Zeros(i, 2))))
                n = i;
        if (n < 0)
            throw EVURiECFErro(QStringLiteral("Não há espaço para programar novos RGs"));
    }
    envia(fsC(0xCD) + Zeros(n, 2) + pad(d, 15));
    CarregaRelatoriosGerenciais();
}

void TVURiECFDaruma::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao)
{
    CarregaComprovantesNaoFiscais();
    const QByteArray d = Descricao.trimmed();
    int n = numeroOu(Posicao, -1);
    if (fs2000())
        throw EVURiECFErro(QStringLiteral("ProgramaComprovanteNaoFiscal ainda não implemenado na FS2000"));
    const QString existe = QStringLiteral("Comprovante não fiscal (%1) já existe.").arg(QString::fromLatin1(d));
    if (fpMFD) {
        if (AchaCNFDescricao(QString::fromLatin1(d), true, true))
            throw EVURiECFErro(existe);
        // The search begins at 3, so the first two slots are never taken for a new receipt.
        if (n < 3 || n > 20) {
            n = -1;
            for (int i = 3; i <= 20 && n < 0; ++i)
                if (!AchaCNFIndice(QString::fromLatin1(Zeros(i, 2))))
                    n = i;
            if (n < 0)
                throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas CNFs"));
        }
        envia(fsC(0xCC) + Zeros(n, 2) + pad(d, 15));
    } else {
        QString t = Tipo.trimmed().toUpper();
        if (t.isEmpty())
            t = QStringLiteral("V");
        // The length is tested too, because a text such as +- is contained in the list of letters
        // but is no single type.
        if (t.size() != 1 || !QStringLiteral("V+-").contains(t))
            throw EVURiECFErro(QStringLiteral("Os Tipos válidos para Daruma são:\r\nV  Comprovante Vinculado\r\n"
                                              "+  Entrada de Recursos\r\n-  Saida de Recursos"));
        // Linked receipts are looked for in their own list and the other two types in the general
        // one.
        const bool dup = t == QLatin1String("V") ? AchaCNFVincDescricao(QString::fromLatin1(d)) != nullptr
                                                   : AchaCNFDescricao(QString::fromLatin1(d), true, true) != nullptr;
        if (dup)
            throw EVURiECFErro(existe);
        envia(esc(0xE2) + L(t) + pad(d, 21));
    }
    CarregaComprovantesNaoFiscais();
}

// ================================================================================================
// Management reports and linked coupons

void TVURiECFDaruma::AbreRelatorioGerencial(int Indice)
{
    fsNumCupom.clear();
    fsNumCCF.clear();
    AguardaImpressao = true;
    if (fpMFD) {
        // An index of 0 or less opens report 01. The type is noted so that the lines are sent with
        // the command for this kind of report.
        envia(fsF(0xE6) + Zeros(Indice <= 0 ? 1 : Indice, 2), 5);
        fsTipoRel = QLatin1Char('G');
    } else
        envia(esc(fs2000() ? 0xD6 : 0xD3), 30);
}

void TVURiECFDaruma::LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP)
{
    // Lines wider than the paper are broken at the width.
    QList<QByteArray> linhas;
    for (const QByteArray &l : Linha.split('\n')) {
        QByteArray resto = l;
        // Runs at least once, so an empty line stays in the report. With 48 columns a line of 100
        // characters becomes pieces of 48, 48 and 4.
        do {
            linhas << resto.left(fpColunas);
            resto.remove(0, fpColunas);
        } while (!resto.isEmpty());
    }
    QByteArray t = linhas.join('\n');
    // The older printers take one line for each command, with the line feed at its end.
    if (!fpMFD) {
        for (const QByteArray &l : t.split('\n'))
            envia(esc(fs2000() ? 0xD7 : 0xD5) + l + '\n');
        return;
    }
    VerificaIndiceBitmap(IndiceBMP, Linha);
    // The type is missing when the report was opened before this driver was activated. Register 56
    // then tells it: 4 is a management report and 3 a linked coupon, which have different commands
    // for a line.
    if (fsTipoRel != QLatin1Char('G') && fsTipoRel != QLatin1Char('V')) {
        const QByteArray r = RetornaInfoECF(QStringLiteral("56"));
        fsTipoRel = r == "4" ? QLatin1Char('G') : (r == "3" ? QLatin1Char('V') : QLatin1Char(' '));
    }
    while (!t.isEmpty()) {
        int n = int(t.size());
        // One command carries at most 619 characters. A longer text is cut behind the last line
        // feed within that limit, so a line is not split between two commands.
        if (n > 619) {
            const qsizetype lf = t.left(619).lastIndexOf('\n');
            n = lf >= 0 ? int(lf) + 1 : fpColunas;
        }
        QByteArray bloco = t.left(n);
        // One second for every four lines. A small block gives 0, which means the normal limit;
        // from 16 lines on the end of the printing is awaited as well.
        const int to = int(bloco.count('\n') / 4);
        if (IndiceBMP > 0)
            bloco.prepend(QByteArray(1, ESC) + 'B' + char('0' + IndiceBMP));
        AguardaImpressao = to > 3;
        envia((fsTipoRel == QLatin1Char('V') ? fsF(0xD5) : fsF(0xE7)) + bloco + FF, to);
        // When a block is exactly one full line and the next character is its line feed, that line
        // feed is removed with the block and not sent at the head of the next one.
        const bool pulaLF = n == fpColunas && !t.left(n).endsWith('\n') && Byte(t, n) == '\n';
        t.remove(0, n + (pulaLF ? 1 : 0));
    }
}

void TVURiECFDaruma::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto,
                                        const QString &CodComprovanteNaoFiscal, double Valor_)
{
    fsNumCupom.clear();
    const QByteArray coo = Esquerda(L(COO.trimmed()), 6, '0');
    const QByteArray v = Numero(Valor_, 2, 12);
    AguardaImpressao = true;
    if (fpMFD) {
        QByteArray cod = L(CodFormaPagto);
        bool letras = !cod.isEmpty();
        // A code made of letters comes from the tables of the older printers and is changed to the
        // slot number by its last letter: A becomes 01 and C becomes 03. A numeric code is left as
        // it is.
        for (char c : cod)
            letras = letras && QChar(QLatin1Char(c)).isLetter();
        if (letras)
            cod = Zeros(QChar(QLatin1Char(cod.at(cod.size() - 1))).toUpper().toLatin1() - 'A' + 1, 2);
        TVURiECFConsumidor &c = Consumidor();
        envia(fsF(0xD4) + cod + "01" + coo + v + primeiros(c.Documento(), 20) + FF + primeiros(c.Nome(), 30) + FF
              + primeiros(c.Endereco(), 79) + FF);
        c.setEnviado(true);
        // Sends the lines that follow through the command for linked coupons.
        fsTipoRel = QLatin1Char('V');
        return;
    }
    if (fs2000()) {
        envia(esc(0xD5) + L(CodFormaPagto) + coo + v, 8);
        return;
    }
    // The command of these printers needs both the receipt and the payment form, so the two must
    // be in the tables. With a code the receipt is looked up by index, without one by the name of
    // the payment form.
    TVURiECFFormaPagamento *fpg = AchaFPGIndice(CodFormaPagto);
    if (!fpg)
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: %1 não foi cadastrada.").arg(CodFormaPagto));
    TVURiECFComprovanteNaoFiscal *cnf = nullptr;
    if (!CodComprovanteNaoFiscal.isEmpty()) {
        cnf = AchaCNFVincIndice(CodComprovanteNaoFiscal);
        if (!cnf)
            throw EVURiECFErro(
                QStringLiteral("Comprovante NÃO Fiscal Vinculado: %1 não cadastrado.").arg(CodComprovanteNaoFiscal));
    } else {
        cnf = AchaCNFVincDescricao(fpg->Descricao);
        if (!cnf)
            throw EVURiECFErro(QStringLiteral("Não existe nenhum Comprovante NÃO Fiscal Vinculado com a Descrição: ")
                               + fpg->Descricao);
    }
    envia(esc(0xDB) + L(cnf->Indice) + L(fpg->Indice) + coo + v, 8);
}

void TVURiECFDaruma::FechaRelatorio()
{
    if (fpMFD) {
        // Asks which document is open and sends the closing command of that kind. With a sale
        // coupon or nothing open no command goes out, so it may be called at any time, as
        // CancelaCupom does.
        const QByteArray r = RetornaInfoECF(QStringLiteral("56")).trimmed();
        if (r == "2")
            envia(fsF(0xE2), 8);
        else if (r == "3")
            envia(fsF(0xD6), 8);
        else if (r == "4")
            envia(fsF(0xE8), 8);
        fsTipoRel = QLatin1Char(' ');
    } else if (fs2000()) {
        const char c = Byte(envia(esc(0xEB)), 6);
        // The same states that GetEstado takes for a report on this printer; in another state
        // there is nothing to close.
        if (c >= '2' && c <= '5') {
            AguardaImpressao = true;
            envia(esc(0xD8), 8);
        }
    } else {
        const char c = Byte(envia(esc(0xEF)), 7);
        if (c == '0' || c == '3') {
            AguardaImpressao = true;
            envia(esc(0xD4), 8);
        }
    }
}

// ================================================================================================
// Non-fiscal receipts, cash operations and other operations

void TVURiECFDaruma::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    fsNumCupom.clear();
    fsSubTotal = 0;
    // The older printers have no opening command: their receipt begins with the item, so just the
    // cached values are reset here.
    if (fpMFD)
        envia(fsF(0xDB) + L(CPF_CNPJ.trimmed()) + FF + CodificarPaginaDeCodigoECF(Nome.trimmed()) + FF
              + CodificarPaginaDeCodigoECF(Endereco.trimmed()) + FF);
    fsRet244.clear();
}

void TVURiECFDaruma::RegistraItemNaoFiscal(const QString &CodCNF, double Valor_, const QByteArray &Obs)
{
    if (fpMFD)
        envia(fsF(0xDC) + L(CodCNF) + Numero(Valor_, 2, 11) + QByteArray(12, '0'));
    else
        envia(esc(0xD9) + L(CodCNF) + QByteArray(13, '0') + Numero(Valor_, 2, 12) + Obs.left(40) + FF);
    fsRet244.clear();
}

void TVURiECFDaruma::SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &)
{
    if (fpMFD)
        envia(fsF(0xDF) + (DescontoAcrescimo <= 0 ? '1' : '3') + Numero(DescontoAcrescimo, 2, 12));
    fsRet244.clear();
}

void TVURiECFDaruma::EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor_,
                                              const QByteArray &Observacao, bool ImprimeVinculado)
{
    if (fpMFD)
        envia(fsF(0xE1) + L(CodFormaPagto) + Numero(Valor_, 2, 12) + Observacao.left(84) + FF);
    else
        EfetuaPagamento(CodFormaPagto, Valor_, Observacao, ImprimeVinculado, 0);
    fsRet244.clear();
}

void TVURiECFDaruma::FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP)
{
    if (fpMFD) {
        VerificaIndiceBitmap(IndiceBMP, Observacao);
        QByteArray t = Observacao;
        t.replace("\n", "\r\n");
        // The limit is applied after the line breaks have grown to two characters, and before the
        // image command is put in front.
        t = t.left(619);
        if (IndiceBMP > 0)
            t.prepend(QByteArray(1, ESC) + 'B' + char('0' + IndiceBMP));
        envia(fsF(0xE2) + t + FF);
    }
    fsEmPagamento = false;
    fsRet244.clear();
}

void TVURiECFDaruma::CancelaNaoFiscal()
{
    fsNumCupom.clear();
    if (fpMFD)
        envia(fsF(0xE5));
    else
        CancelaCupom(0);
    fsRet244.clear();
}

void TVURiECFDaruma::CancelaItemNaoFiscal(int AItem) { envia(fsF(0xDD) + Zeros(AItem, 3)); }

void TVURiECFDaruma::NaoFiscalCompleto(const QString &CodCNF, double Valor_, const QString &CodFormaPagto,
                                       const QByteArray &Obs, int IndiceBMP)
{
    fsNumCupom.clear();
    // Checked before the receipt is opened, so that a bad index leaves nothing to cancel.
    VerificaIndiceBitmap(IndiceBMP, Obs);
    ECFFacade &o = *Owner();
    // The steps go through the facade and not directly to this class, as if the application had
    // called them one by one. The opening stays outside the try block, because a receipt that did
    // not open must not be cancelled.
    o.AbreNaoFiscal({}, {}, {});
    try {
        o.RegistraItemNaoFiscal(CodCNF, Valor_, {});
        // A printer that takes no subtotal of a receipt without discount still takes its payment.
        try {
            o.SubtotalizaNaoFiscal(0, {});
        } catch (const EVURiECFErro &) {
        }
        o.EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor_, {}, false);
        o.FechaNaoFiscal(Obs, IndiceBMP);
    } catch (...) {
        // The receipt is cancelled so that the printer does not stay with an open document. A
        // second error from the cancellation is swallowed, and the caller receives the first one,
        // which tells the cause.
        try {
            o.CancelaNaoFiscal();
        } catch (...) {
        }
        throw;
    }
}

void TVURiECFDaruma::Sangria(double Valor_, const QByteArray &Obs, const QString &DescricaoCNF,
                             const QString &DescricaoFPG, int IndiceBMP)
{
    fsNumCupom.clear();
    VerificaIndiceBitmap(IndiceBMP, Obs);
    if (!fpMFD) {
        TVURiECFClass::Sangria(Valor_, Obs, DescricaoCNF, DescricaoFPG, IndiceBMP);
        return;
    }
    // Here the image command counts towards the limit of 619 characters, unlike in FechaNaoFiscal.
    const QByteArray prefixo = IndiceBMP == 0 ? QByteArray() : QByteArray(1, ESC) + 'B' + QByteArray::number(IndiceBMP);
    envia(fsF(0xE3) + Numero(Valor_, 2, 11) + (prefixo + Obs).left(619) + FF);
    fsRet244.clear();
}

void TVURiECFDaruma::Suprimento(double Valor_, const QByteArray &Obs, const QString &DescricaoCNF,
                                const QString &DescricaoFPG, int IndiceBMP)
{
    fsNumCupom.clear();
    VerificaIndiceBitmap(IndiceBMP, Obs);
    if (!fpMFD) {
        TVURiECFClass::Suprimento(Valor_, Obs, DescricaoCNF, DescricaoFPG, IndiceBMP);
        return;
    }
    const QByteArray prefixo = IndiceBMP == 0 ? QByteArray() : QByteArray(1, ESC) + 'B' + QByteArray::number(IndiceBMP);
    envia(fsF(0xEC) + Numero(Valor_, 2, 11) + (prefixo + Obs).left(619) + FF);
    fsRet244.clear();
}

void TVURiECFDaruma::IdentificaOperador(const QString &Nome)
{
    const QByteArray n = pad(CodificarPaginaDeCodigoECF(Nome), 20);
    if (fpMFD)
        envia(fsC(0xD1) + n);
    else
        envia(esc(0xDA) + 'O' + n);
}

namespace {
using FnRegistro = int (*)(const char *, const char *);
using FnModo = int (*)(const char *);
} // namespace

void TVURiECFDaruma::IdentificaPAF(const QString &NomeVersao, const QString &MD5)
{
    // Both texts take exactly 42 characters, cut or filled with blanks, with the MD5 in front.
    envia(fsC(0xD6) + pad(L(MD5), 42) + pad(CodificarPaginaDeCodigoECF(NomeVersao), 42));
    // The library keeps its own copy of the two texts. The printer already has them at this point,
    // so a missing library or a failure in it is no reason to report an error.
    try {
        std::unique_ptr<BibliotecaFabricante> lib = CriaBiblioteca(PastaDLL() + QStringLiteral("DarumaFrameWork.dll"));
        configuraBiblioteca(*lib, {});
        // The cast is not checked by the compiler. The function type must agree with the
        // library's, or the call damages the stack.
        auto reg = reinterpret_cast<FnRegistro>(lib->Funcao("regAlterarValor_Daruma"));
        reg("ECF\\MensagemApl1", L(MD5).constData());
        reg("ECF\\MensagemApl2", CodificarPaginaDeCodigoECF(NomeVersao).constData());
        dorme(300);
    } catch (...) {
    }
}

void TVURiECFDaruma::CortaPapel(bool CorteParcial)
{
    using M = TVURiModelosDaruma;
    if (!fpMFD) {
        TVURiECFClass::CortaPapel(CorteParcial);
        return;
    }
    const QByteArray r = RetornaInfoECF(QStringLiteral("113"));
    // A comparison of texts: an empty answer and 0 both come before 1 and go to the general method
    // of the base class, as does the FS-700L whatever its answer.
    if (r < QByteArray("1") || fsModeloDaruma == M::fs700L) {
        TVURiECFClass::CortaPapel(CorteParcial);
        return;
    }
    QByteArray c = QByteArray(1, FS) + 'N' + char(0xCA);
    // Just the models after fs700L in the enumeration take the extra byte, 0 for a partial and 1
    // for a full cut.
    if (int(fsModeloDaruma) > int(M::fs700L))
        c += char(CorteParcial ? 0x00 : 0x01);
    envia(c);
    dorme(100);
}

bool TVURiECFDaruma::DecodificaTexto(QChar Operacao, const QString &Texto, QString &Resposta)
{
    using M = TVURiModelosDaruma;
    if (!fpMFD)
        throw EVURiECFErro(QStringLiteral("A Impressora não suporta este comando ! "));
    const int v = versaoNumero();
    // Versions are compared as numbers, so 010400 is 10400. The FS-600 needs one above that, while
    // the FS-700 models need 10001 or more.
    const bool pode = ((fsModeloDaruma == M::fs600 || fsModeloDaruma == M::fs600USB) && v > 10400)
        || ((fsModeloDaruma == M::fs700L || fsModeloDaruma == M::fs700H || fsModeloDaruma == M::fs700M) && v >= 10001);
    if (!pode)
        throw EVURiECFErro(QStringLiteral("Versão do Firmeware da Impressora não suporta este comando ! "));
    const QByteArray r = envia(fsF(0xF4) + Operacao.toLatin1() + CodificarPaginaDeCodigoECF(Texto) + FF, 10);
    // The result stands between nine bytes of heading and three at the end.
    QByteArray resp = r.mid(9);
    resp.chop(3);
    Resposta = QString::fromLatin1(resp);
    // Just the operation V can answer no: its result 0 gives false. For the others the text is in
    // Resposta and the function returns true.
    return !(Operacao == QLatin1Char('V') && Resposta == QLatin1String("0"));
}

void TVURiECFDaruma::SegundaViaVinculado()
{
    fsNumCupom.clear();
    envia(fsF(0xD8));
}

void TVURiECFDaruma::ReimpressaoVinculado()
{
    fsNumCupom.clear();
    envia(fsF(0xD9));
}

TVURiECFComprovantesNaoFiscais *TVURiECFDaruma::ComprovantesNaoFiscaisVinculado()
{
    if (!fsCNFVinc)
        CarregaComprovantesNaoFiscais();
    return fsCNFVinc.get();
}

TVURiECFComprovanteNaoFiscal *TVURiECFDaruma::AchaCNFVincDescricao(const QString &Descricao)
{
    // The list can still be missing after the attempt to load it, so the loop tests the pointer as
    // well. Names are compared without regard to case or blanks at the ends, and the first match
    // wins.
    TVURiECFComprovantesNaoFiscais *l = ComprovantesNaoFiscaisVinculado();
    const QString d = Descricao.trimmed().toUpper();
    for (int i = 0; l && i < l->Count(); ++i)
        if ((*l)[i]->Descricao.trimmed().toUpper() == d)
            return (*l)[i];
    return nullptr;
}

TVURiECFComprovanteNaoFiscal *TVURiECFDaruma::AchaCNFVincIndice(const QString &Indice)
{
    TVURiECFComprovantesNaoFiscais *l = ComprovantesNaoFiscaisVinculado();
    for (int i = 0; l && i < l->Count(); ++i)
        if ((*l)[i]->Indice == Indice)
            return (*l)[i];
    return nullptr;
}

// ================================================================================================
// Per-table totals and the last Z reduction

void TVURiECFDaruma::LerTotaisFormaPagamento()
{
    // The three lists are filled by one method, so if one is missing all are loaded again.
    // Afterwards the references below can be used without a test.
    if (!fpFormasPagamento || !fpComprovantesNaoFiscais || !fsCNFVinc)
        CarregaFormasPagamento();
    // Discarded so that the totals come from a fresh answer; GetRet244 then serves both halves of
    // this method with one query.
    fsRet244.clear();
    TVURiECFFormasPagamento &f = *fpFormasPagamento;
    if (fpMFD) {
        // One query for each form, with its place in the list plus 1 as the number: the first form
        // asks for 01. The amount is 13 digits after the five bytes of heading.
        for (int i = 0; i < f.Count(); ++i)
            f[i]->Total = valor(envia(fsR(0xC9) + "009" + Zeros(i + 1, 2)).mid(5, 13));
    } else if (fs2000()) {
        const QByteArray r = envia(esc(0xED)).mid(162);
        for (int i = 0; i < f.Count(); ++i)
            f[i]->Total = valor(Copia(r, 14 * i + 1, 14));
    } else if (classe345()) {
        const QByteArray r = Copia(GetRet244(), 50, 224);
        for (int i = 0; i < f.Count(); ++i)
            f[i]->Total = valor(Copia(r, 14 * i + 1, 14));
    }
    TVURiECFComprovantesNaoFiscais &c = *fpComprovantesNaoFiscais;
    if (fpMFD) {
        for (int i = 0; i < c.Count(); ++i)
            c[i]->Total = valor(envia(fsR(0xC9) + "010" + Zeros(i + 1, 2)).mid(5, 13));
        for (int i = 0; i < c.Count(); ++i)
            c[i]->Contador = qint32(Inteiro(envia(fsR(0xC9) + "011" + Zeros(i + 1, 2)).mid(5, 4)));
    } else if (classe345()) {
        const QByteArray g = GetRet244();
        const QByteArray a = Copia(g, 288, 224), b = Copia(g, 618, 224);
        // An entry has 18 characters, 14 of amount and 4 of counter: 000000000012500003 means
        // 12.50 in 3 operations.
        auto preenche = [](TVURiECFComprovanteNaoFiscal *n, const QByteArray &e) {
            n->Contador = qint32(Inteiro(Copia(e, 15, 4)));
            n->Total = valor(Copia(e, 1, 14));
        };
        for (int i = 0; i < c.Count(); ++i)
            if (!c[i]->PermiteVinculado)
                preenche(c[i], Copia(a, 18 * i + 1, 18));
        for (int i = 0; i < fsCNFVinc->Count(); ++i)
            if ((*fsCNFVinc)[i]->PermiteVinculado)
                preenche((*fsCNFVinc)[i], Copia(b, 18 * i + 1, 18));
    }
}

double TVURiECFDaruma::GetTotalNaoFiscal()
{
    LerTotaisComprovanteNaoFiscal();
    // Adds the two kinds of receipt, each from its own list. The test of PermiteVinculado on both
    // sides keeps a linked receipt that stands in the general list from being added twice. Each
    // total is rounded first, so the sum agrees with the printed lines.
    double soma = 0;
    for (int i = 0; i < fpComprovantesNaoFiscais->Count(); ++i)
        if (!(*fpComprovantesNaoFiscais)[i]->PermiteVinculado)
            soma += arred2((*fpComprovantesNaoFiscais)[i]->Total);
    for (int i = 0; fsCNFVinc && i < fsCNFVinc->Count(); ++i)
        if ((*fsCNFVinc)[i]->PermiteVinculado)
            soma += arred2((*fsCNFVinc)[i]->Total);
    return arred2(soma);
}

QString TVURiECFDaruma::GetDadosUltimaReducaoZ()
{
    if (!fpMFD)
        return {};
    PreparaDadosReducaoZ();
    // The lists give names and indexes to the totals read below, and each is loaded just when it
    // is missing.
    if (!fpAliquotas)
        CarregaAliquotas();
    if (!fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
    if (!fpRelatoriosGerenciais)
        CarregaRelatoriosGerenciais();
    TVURiECFDadosRZ &rz = DadosReducaoZClass();
    rz.DataHoraEmissao = Owner()->DataHoraUltimaReducaoZ();
    // A single register holds the whole reduction in fixed columns, and all the values below are
    // cut from this one copy, so they belong to the same reduction. Positions count from 1.
    const QByteArray r = RetornaInfoECF(QStringLiteral("140"));
    auto v = [&](int pos, int n) { return valor(Copia(r, pos, n)); };
    auto n = [&](int pos, int k) { return qint32(Inteiro(Copia(r, pos, k))); };
    // The day, month and two-digit year are at the beginning. Parts that cannot be read become -1,
    // which gives an invalid date and then a null one.
    const QDate mov(seculo() + int(Inteiro(Copia(r, 7, 2), -1)), int(Inteiro(Copia(r, 3, 2), -1)),
                    int(Inteiro(Copia(r, 1, 2), -1)));
    rz.setDataDoMovimento(mov.isValid() ? mov : QDate());
    rz.ValorGrandeTotal = v(9, 18);
    const double gtInicial = v(27, 18);
    rz.DescontoICMS = v(45, 14);
    rz.DescontoISSQN = v(59, 14);
    rz.CancelamentoICMS = v(73, 14);
    rz.CancelamentoISSQN = v(87, 14);
    rz.AcrescimoICMS = v(101, 14);
    rz.AcrescimoISSQN = v(115, 14);
    // Each of these groups has two lines in the printer, such as F1 and F2, and the report wants
    // their sum. The first starts at 353, right behind the 16 rates of 14 digits that begin at
    // 129.
    rz.SubstituicaoTributariaICMS = arred2(v(353, 14) + v(367, 14));
    rz.IsentoICMS = arred2(v(381, 14) + v(395, 14));
    rz.NaoTributadoICMS = arred2(v(409, 14) + v(423, 14));
    rz.SubstituicaoTributariaISSQN = arred2(v(437, 14) + v(451, 14));
    rz.IsentoISSQN = arred2(v(465, 14) + v(479, 14));
    rz.NaoTributadoISSQN = arred2(v(493, 14) + v(507, 14));
    rz.DescontoOPNF = v(801, 14);
    rz.CancelamentoOPNF = v(815, 14);
    rz.AcrescimoOPNF = v(829, 14);
    rz.CRO = n(923, 4);
    rz.CRZ = n(927, 4);
    rz.COO = n(935, 6);
    rz.GNF = n(941, 6);
    rz.CCF = n(947, 6);
    rz.GRG = n(959, 6);
    rz.CFD = n(965, 6);
    rz.CFC = n(985, 4);
    rz.NCN = n(997, 4);
    rz.CDC = n(1001, 4);
    // Sales of the day are the final grand total less the initial one. The test that follows
    // depends on it, so nothing is added to the lists from an inconsistent register.
    rz.ValorVendaBruta = arred2(rz.ValorGrandeTotal - gtInicial);
    // A grand total below the day's opening one is a register the printer did not write whole.
    if (rz.ValorVendaBruta < 0)
        throw EVURiECFErro(QStringLiteral("Dados da última Redução Z inconsistentes na impressora %1: o Grande Total "
                                          "final (%2) é menor que o inicial (%3).")
                               .arg(ModeloStr())
                               .arg(rz.ValorGrandeTotal, 0, 'f', 2)
                               .arg(gtInicial, 0, 'f', 2));
    TVURiECFAliquotas &aliqs = *fpAliquotas;
    for (int i = 0; i < aliqs.Count(); ++i) {
        // A copy is made because the total of the reduction differs from the current one in the
        // list. The object is handed to rz and not deleted here.
        auto *a = new TVURiECFAliquota;
        a->Assign(*aliqs[i]);
        a->Total = v(129 + 14 * i, 14);
        rz.AdicionaAliquota(a);
    }
    TVURiECFComprovantesNaoFiscais &cnfs = *fpComprovantesNaoFiscais;
    for (int i = 0; i < cnfs.Count(); ++i) {
        auto *c = new TVURiECFComprovanteNaoFiscal;
        c->Assign(*cnfs[i]);
        // The 20 amounts run from 521 to 800 and the 20 counters from 1005 to 1084, which is why
        // the report counters below begin at 1085.
        c->Total = v(521 + 14 * i, 14);
        c->Contador = n(1005 + 4 * i, 4);
        rz.TotalizadoresNaoFiscais().Add(c);
    }
    TVURiECFRelatoriosGerenciais &rgs = *fpRelatoriosGerenciais;
    for (int i = 0; i < rgs.Count(); ++i) {
        auto *g = new TVURiECFRelatorioGerencial;
        g->Assign(*rgs[i]);
        g->Contador = n(1085 + 4 * i, 4);
        rz.RelatorioGerencial().Add(g);
    }
    // Runs after all lists and totals are in place and before the text is put together.
    rz.CalculaValoresVirtuais();
    return rz.MontaDadosReducaoZ();
}

// ================================================================================================
// The maker's library

namespace {
using FnEspelho = int (*)(const char *, const char *, const char *);
using FnRelatorio = int (*)(const char *, const char *, const char *, const char *);
using FnRelatorioOffline = int (*)(const char *, const char *, const char *, const char *, const char *,
                                   const char *, const char *);
using FnDownloadMF = int (*)(const char *);
using FnDownloadMFD = int (*)(const char *, const char *, const char *, const char *);
using FnBitmap = int (*)(const char *, const char *, const char *);

const char *const kFuncoes[] = {"eCarregarBitmapPromocional_ECF_Daruma", "eDefinirModoRegistro_Daruma",
                                "eDefinirProduto",                       "regAlterarValor_Daruma",
                                "rGerarEspelhoMFD_ECF_Daruma",           "rGerarRelatorio_ECF_Daruma",
                                "rGerarRelatorioOffline_ECF_Daruma",     "rEfetuarDownloadMF_ECF_Daruma",
                                "rEfetuarDownloadMFD_ECF_Daruma"};

QString nativo(const QString &p) { return QDir::toNativeSeparators(p); }

// The folder of a file name with its trailing separator ("/" for a bare name).
QString pastaDe(const QByteArray &NomeArquivo)
{
    // Just the forward slash counts as a separator. The name C:/dados/mfd.txt gives C:/dados/, and
    // the slash is kept because a file name is appended to the result.
    const QString nome = QString::fromLocal8Bit(NomeArquivo);
    const qsizetype p = nome.lastIndexOf(QLatin1Char('/'));
    return p < 0 ? QStringLiteral("/") : nome.left(p + 1);
}

QString erroFuncao(const QString &funcao, int codigo)
{
    return QStringLiteral("Erro ao executar %1.\r\nCod.: %2 %3").arg(funcao).arg(codigo).arg(DescricaoErroDLLDaruma(codigo));
}
} // namespace

void TVURiECFDaruma::configuraBiblioteca(BibliotecaFabricante &lib, const QString &pastaDada)
{
    // Every entry point is bound before anything is written, so a library without one of them
    // changes nothing.
    for (const char *f : kFuncoes)
        lib.Funcao(f);
    // Without a folder the program's own is used. The slash is added when it is missing, since
    // file names are joined directly to it.
    QString pasta = pastaDada.trimmed().isEmpty() ? Paths::programDir() : pastaDada;
    if (!pasta.endsWith(QLatin1Char('/')))
        pasta += QLatin1Char('/');
    const QByteArray porta = Device() ? L(Device()->Porta()) : QByteArray();
    const QByteArray velocidade = Device() ? QByteArray::number(Device()->Baud()) : QByteArray("9600");
    auto modo = reinterpret_cast<FnModo>(lib.Funcao("eDefinirModoRegistro_Daruma"));
    auto reg = reinterpret_cast<FnRegistro>(lib.Funcao("regAlterarValor_Daruma"));
    // The library signals success with 1 and nothing else, so a 0 is also a failure. The message
    // names the call with its values, which shows what setting was refused.
    auto falha = [](int r, const QString &chamada) {
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro: %1 %2\r\nao chamar: \r\n%3").arg(r).arg(DescricaoErroDLLDaruma(r), chamada));
    };
    // The mode of the registry has to be set before the values are written.
    falha(modo("2"), QStringLiteral("xeDefinirModoRegistro_Daruma( \"2\" )"));
    QList<QPair<QByteArray, QByteArray>> valores = {{"START\\Produto", "ECF"}, {"ECF\\ControleAutomatico", "1"},
                                                    {"ECF\\PortaSerial", porta}};
    if (Owner()->ModeloECF() == int(TVURiECFModelo::ecfEscECF))
        valores << qMakePair(QByteArray("ECF\\SCU\\Habilitar"), QByteArray("1"));
    valores << qMakePair(QByteArray("ECF\\Velocidade"), QByteArray(velocidade));
    // Both paths point to the folder of the requested file, so the library leaves its output
    // exactly where chamaBiblioteca looks for it.
    valores << qMakePair(QByteArray("START\\LocalArquivos"), QByteArray(QFile::encodeName(nativo(pasta))));
    valores << qMakePair(QByteArray("START\\LocalArquivosRelatorios"), QByteArray(QFile::encodeName(nativo(pasta))));
    for (const auto &kv : valores)
        falha(reg(kv.first.constData(), kv.second.constData()),
              QStringLiteral("xregAlterarValor_Daruma( \"%1\", \"%2\" )")
                  .arg(QString::fromLatin1(kv.first), QString::fromLocal8Bit(kv.second)));
}

// Binds, configures, lends the port, calls, and returns the port as it was. `gerado` (when not
// empty) is the file the call must leave; it is copied over NomeArquivo and removed only once
// the copy is in place: a failed copy is reported and the generated file stays.
void TVURiECFDaruma::chamaBiblioteca(const QString &pasta, bool emprestaDesdeInicio,
                                     const std::function<void(BibliotecaFabricante &)> &f, const QString &gerado,
                                     const QByteArray &NomeArquivo, const QString &naoGerado)
{
    std::unique_ptr<BibliotecaFabricante> lib = CriaBiblioteca(PastaDLL() + QStringLiteral("DarumaFrameWork.dll"));
    // Releases the library on every way out. The loan of the port is declared later and is
    // therefore destroyed first, so the port is back with the driver before the library goes.
    struct Libera
    {
        std::unique_ptr<BibliotecaFabricante> &l;
        ~Libera() { l.reset(); }
    } libera{lib};
    std::optional<EmprestimoPorta> emprestimo;
    // The port is lent before the configuration or after it, as the caller wishes, but always
    // before the function is called. The loan ends with the method, also when an exception is
    // thrown.
    if (emprestaDesdeInicio)
        emprestimo.emplace(*this);
    configuraBiblioteca(*lib, pasta);
    if (!emprestimo)
        emprestimo.emplace(*this);
    // A file left by an earlier run is not this run's output: it is kept aside, not taken.
    const QString alvo = QString::fromLocal8Bit(NomeArquivo);
    if (!gerado.isEmpty() && QFileInfo::exists(gerado)) {
        const QString anterior = gerado + QStringLiteral(".anterior");
        // QFile::rename does not overwrite, so the copy put aside by an earlier run has to go
        // first. If the old file cannot be moved the call stops, since it could not be told from a
        // new one afterwards.
        QFile::remove(anterior);
        if (!QFile::rename(gerado, anterior))
            throw EVURiECFErro(QStringLiteral("Não foi possível afastar o arquivo anterior \"%1\".").arg(gerado));
    }
    f(*lib);
    if (gerado.isEmpty())
        return;
    // A library that reports success without leaving the file is an error too.
    if (!QFileInfo::exists(gerado))
        throw EVURiECFErro(naoGerado);
    // A folder asked for (the CAT 52 files of a period) keeps the file under its own name.
    if (alvo.endsWith(QLatin1Char('/')) || alvo.endsWith(QLatin1Char('\\')))
        return;
    // When the requested name is the generated one the work is done. Without this test the next
    // step would delete the file just made. Case is ignored, as the library writes its names in
    // its own way.
    if (QFileInfo(gerado).absoluteFilePath().toUpper() == QFileInfo(alvo).absoluteFilePath().toUpper())
        return;
    // QFile::copy does not replace an existing file, so the old target is removed first. In both
    // failures the generated file is kept, and the message says where it is.
    if (QFileInfo::exists(alvo) && !QFile::remove(alvo))
        throw EVURiECFErro(QStringLiteral("Não foi possível substituir o arquivo \"%1\".\r\nO arquivo gerado foi mantido em \"%2\".")
                               .arg(alvo, gerado));
    if (!QFile::copy(gerado, alvo))
        throw EVURiECFErro(QStringLiteral("Não foi possível copiar o arquivo gerado para \"%1\".\r\nO arquivo gerado foi mantido em \"%2\".")
                               .arg(alvo, gerado));
    QFile::remove(gerado);
}

void TVURiECFDaruma::EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                        const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet)
{
    const QString pasta = pastaDe(NomeArquivo), gerado = pasta + QStringLiteral("Espelho_MFD.txt");
    chamaBiblioteca(pasta, true, [&](BibliotecaFabricante &lib) {
        auto f = reinterpret_cast<FnEspelho>(lib.Funcao("rGerarEspelhoMFD_ECF_Daruma"));
        // The first argument tells how to read the other two: 1 for dates, and 2 for document
        // numbers in the method below. The byte arrays made here live until the call returns, so
        // the pointers stay valid.
        const int r = f("1", ddmmaa(DataInicial).constData(), ddmmaa(DataFinal).constData());
        if (r != 1)
            throw EVURiECFErro(erroFuncao(QStringLiteral("rGerarEspelhoMFD_ECF_Daruma"), r));
    }, gerado, NomeArquivo,
                    QStringLiteral("Erro na execução de rGerarEspelhoMFD_ECF_Daruma.\r\nArquivo: \"Espelho_MFD.txt\" não gerado"));
}

void TVURiECFDaruma::EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                                       TVURiECFTipoDocumentoSet)
{
    const QString pasta = pastaDe(NomeArquivo), gerado = pasta + QStringLiteral("Espelho_MFD.txt");
    chamaBiblioteca(pasta, true, [&](BibliotecaFabricante &lib) {
        auto f = reinterpret_cast<FnEspelho>(lib.Funcao("rGerarEspelhoMFD_ECF_Daruma"));
        const int r = f("2", Zeros(COOInicial, 6).constData(), Zeros(COOFinal, 6).constData());
        if (r != 1)
            throw EVURiECFErro(erroFuncao(QStringLiteral("rGerarEspelhoMFD_ECF_Daruma"), r));
    }, gerado, NomeArquivo,
                    QStringLiteral("Erro na execução de rGerarEspelhoMFD_ECF_Daruma.\r\nArquivo: \"Espelho_MFD.txt\" não gerado"));
}

void TVURiECFDaruma::arquivoMFD(const QByteArray &NomeArquivo, TVURiECFFinalizaArqMFD Finalidade, bool porData,
                                const QByteArray &tipo, const QByteArray &inicial, const QByteArray &final)
{
    using F = TVURiECFFinalizaArqMFD;
    QByteArray finalidade;
    // The word goes to the library and also into the name of the expected file. The purposes
    // without a word are refused by the two callers before they get here.
    switch (Finalidade) {
    case F::finMF: finalidade = "MF"; break;
    case F::finMFD: finalidade = "MFD"; break;
    case F::finTDM: finalidade = "TDM"; break;
    case F::finNFP: finalidade = "NFP"; break;
    case F::finNFPTDM: finalidade = "NFPTDM"; break;
    case F::finSintegra: finalidade = "SINTEGRA"; break;
    case F::finSPED: finalidade = "SPED"; break;
    default: break;
    }
    QString nome;
    // The library picks the name of its file, and this rebuilds it: MFD by document number gives
    // ATO_MFD_COO.TXT, MF by date gives ATO_MF_DATA.TXT. If the name does not agree, the file is
    // reported as not generated.
    if (!porData)
        nome = QStringLiteral("ATO_%1_%2.TXT").arg(QString::fromLatin1(finalidade), QString::fromLatin1(tipo));
    else if (Finalidade == F::finSintegra)
        nome = QStringLiteral("SINTEGRA.TXT");
    else if (Finalidade == F::finSPED)
        nome = QStringLiteral("SPED_DRM.TXT");
    else
        nome = QStringLiteral("ATO_%1_DATA.TXT").arg(QString::fromLatin1(finalidade));
    const QString pasta = pastaDe(NomeArquivo), gerado = pasta + nome;
    // Taken before the port is lent, so that the loan cannot influence the choice. For the ESC/ECF
    // model the owner counts as well, because there this object is not the active driver itself.
    const bool ativo = Ativo();
    const bool online = ativo || (Owner()->ModeloECF() == int(TVURiECFModelo::ecfEscECF) && Owner()->Ativo());
    chamaBiblioteca(pasta, true, [&](BibliotecaFabricante &lib) {
        int r;
        QString funcao;
        if (online) {
            funcao = QStringLiteral("xrGerarRelatorio_ECF_Daruma");
            r = reinterpret_cast<FnRelatorio>(lib.Funcao("rGerarRelatorio_ECF_Daruma"))(
                finalidade.constData(), tipo.constData(), inicial.constData(), final.constData());
        } else {
            funcao = QStringLiteral("rGerarRelatorioOffline_ECF_Daruma");
            // Without a printer the report is made from three binary files that must already be in
            // the same folder: Daruma.mf, Daruma.mfd and Daruma.inf.
            const QByteArray mf = QFile::encodeName(nativo(pasta + QStringLiteral("Daruma.mf")));
            const QByteArray mfd = QFile::encodeName(nativo(pasta + QStringLiteral("Daruma.mfd")));
            const QByteArray inf = QFile::encodeName(nativo(pasta + QStringLiteral("Daruma.inf")));
            r = reinterpret_cast<FnRelatorioOffline>(lib.Funcao("rGerarRelatorioOffline_ECF_Daruma"))(
                finalidade.constData(), tipo.constData(), inicial.constData(), final.constData(), mf.constData(),
                mfd.constData(), inf.constData());
        }
        if (r != 1)
            throw EVURiECFErro(erroFuncao(funcao, r));
    }, gerado, NomeArquivo,
                    // Every purpose, NFP and NFPTDM included, must leave its file: it is the only copy.
                    QStringLiteral("Erro na execução de xrGerarRelatorio_ECF_Daruma.\r\nCod: 1 %1\r\nModo: %2\r\n"
                                   "Arquivo: \"%3\" não gerado")
                        .arg(DescricaoErroDLLDaruma(1), ativo ? QStringLiteral("On-Line") : QStringLiteral("Off-Line"), nome));
}

void TVURiECFDaruma::ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                        const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet,
                                        TVURiECFFinalizaArqMFD Finalidade)
{
    using F = TVURiECFFinalizaArqMFD;
    if (Finalidade == F::finRZ || Finalidade == F::finRFD)
        throw EVURiECFErro(QStringLiteral("Finalidade não reconhecida, finalidades válidas: MF, MFD, TDM, NFP, NFPTDM, SINTEGRA, SPED"));
    // This function wants the year with four digits, so 5 March 2024 is 05032024, unlike the six
    // digits of the mirror above.
    auto d8 = [](const QDateTime &d) { return L(d.date().toString(QStringLiteral("ddMMyyyy"))); };
    arquivoMFD(NomeArquivo, Finalidade, true, "DATAM", d8(DataInicial), d8(DataFinal));
}

void TVURiECFDaruma::ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                            TVURiECFTipoDocumentoSet, TVURiECFFinalizaArqMFD Finalidade,
                                            TVURiECFTipoContador TipoContador)
{
    using F = TVURiECFFinalizaArqMFD;
    // These two files exist just for a period of dates, so a range of counters is refused before
    // the library is loaded.
    if (Finalidade == F::finSintegra || Finalidade == F::finSPED)
        throw EVURiECFErro(QStringLiteral("Finalidades SINTEGRA e SPED somente podem ser utilizadas por DATA DE MOVIMENTO"));
    if (Finalidade == F::finRZ || Finalidade == F::finRFD)
        throw EVURiECFErro(QStringLiteral("Finalidade não reconhecida, finalidades válidas: MF, MFD, TDM, NFP, NFPTDM"));
    QByteArray tipo;
    if (TipoContador == TVURiECFTipoContador::tpcCOO)
        tipo = "COO";
    else if (TipoContador == TVURiECFTipoContador::tpcCRZ)
        tipo = "CRZ";
    else
        throw EVURiECFErro(QStringLiteral("Tipo de contador desconhecido, tipos válidos: CRZ, COO"));
    arquivoMFD(NomeArquivo, Finalidade, false, tipo, Zeros(ContInicial, 6), Zeros(ContFinal, 6));
}

void TVURiECFDaruma::ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo)
{
    const QFileInfo fi(QString::fromLocal8Bit(NomeArquivo));
    // A bare name gives an empty folder, which configuraBiblioteca replaces by the program's
    // folder.
    const QString pasta = QString::fromLocal8Bit(NomeArquivo).contains(QLatin1Char('/')) ? fi.path() : QString();
    chamaBiblioteca(pasta, false, [&](BibliotecaFabricante &lib) {
        // An earlier file is removed so that it cannot be taken for the new one. The library
        // receives the name without its path, because the folder was already given to it as a
        // setting.
        QFile::remove(QString::fromLocal8Bit(NomeArquivo));
        GravaLog("   xrEfetuarDownloadMF_ECF_Daruma");
        const int r = reinterpret_cast<FnDownloadMF>(lib.Funcao("rEfetuarDownloadMF_ECF_Daruma"))(
            QFile::encodeName(fi.fileName()).constData());
        if (r != 1)
            throw EVURiECFErro(erroFuncao(QStringLiteral("rEfetuarDownloadMF_ECF_Daruma"), r));
    }, {}, NomeArquivo, {});
}

void TVURiECFDaruma::ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                            const QByteArray &StrInicial, const QByteArray &StrFinal)
{
    QByteArray tipo = "COO", ini = StrInicial, fim = StrFinal;
    if (Tipo == TVURiECFTipoDownloadMFD::tdmfdData)
        tipo = "DATAM";
    else if (Tipo == TVURiECFTipoDownloadMFD::tdmfdTotal) {
        // A total download is asked for as a range of document numbers from the first to the last
        // possible one, and the limits passed by the caller are ignored.
        ini = "000001";
        fim = "999999";
    }
    const QFileInfo fi(QString::fromLocal8Bit(NomeArquivo));
    const QString pasta = QString::fromLocal8Bit(NomeArquivo).contains(QLatin1Char('/')) ? fi.path() : QString();
    chamaBiblioteca(pasta, false, [&](BibliotecaFabricante &lib) {
        QFile::remove(QString::fromLocal8Bit(NomeArquivo));
        GravaLog("   xrEfetuarDownloadMFD_ECF_Daruma");
        const int r = reinterpret_cast<FnDownloadMFD>(lib.Funcao("rEfetuarDownloadMFD_ECF_Daruma"))(
            tipo.constData(), ini.constData(), fim.constData(), QFile::encodeName(fi.fileName()).constData());
        if (r != 1)
            throw EVURiECFErro(erroFuncao(QStringLiteral("rEfetuarDownloadMFD_ECF_Daruma"), r));
    }, {}, NomeArquivo, {});
}

void TVURiECFDaruma::ProgramarBitmapPromocional(int AIndice, const QByteArray &APathArquivo,
                                                TVURiAlinhamento AAlinhamento)
{
    if (!fpMFD)
        return;
    if (AIndice < 1 || AIndice > 5)
        throw EVURiECFErro(QStringLiteral("Posição do Bitmap dever ser um número entre 1 e 5."));
    // The name is checked in full before the library is loaded, so that a wrong path costs no loan
    // of the port.
    const QString caminho = QString::fromLocal8Bit(APathArquivo).trimmed();
    if (caminho.isEmpty())
        throw EVURiECFErro(QStringLiteral("Caminho para o arquivo de imagem não foi informado."));
    if (!QFileInfo::exists(caminho))
        throw EVURiECFErro(QStringLiteral("Arquivo \"%1\", não foi encontrado.").arg(caminho));
    if (QFileInfo(caminho).suffix().toUpper() != QLatin1String("BMP"))
        throw EVURiECFErro(QStringLiteral("Arquivo \"%1\", deve ser um arquivo do tipo bitmap.").arg(caminho));
    const QByteArray indice = Zeros(AIndice, 2);
    // Centred sends 000, and every other alignment is sent as 001.
    const char *alinhamento = AAlinhamento == TVURiAlinhamento::alCentro ? "000" : "001";
    chamaBiblioteca({}, true, [&](BibliotecaFabricante &lib) {
        const int r = reinterpret_cast<FnBitmap>(lib.Funcao("eCarregarBitmapPromocional_ECF_Daruma"))(
            APathArquivo.constData(), indice.constData(), alinhamento);
        if (r != 1)
            throw EVURiECFErro(erroFuncao(QStringLiteral("eCarregarBitmapPromocional_ECF_Daruma"), r));
    }, {}, {}, {});
}

// ================================================================================================

void RegistrarDriverDaruma()
{
    // Gives the facade a function that makes the driver for this model. It has to run before a
    // printer of this model is selected, and each call creates a new driver bound to the facade
    // that asked.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfDaruma, [](TVURiECF &c) { return std::make_unique<TVURiECFDaruma>(&c); });
}
