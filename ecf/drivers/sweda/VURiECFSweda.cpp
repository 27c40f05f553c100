/*
 * Drives Sweda fiscal printers over a serial port. Commands are two-digit codes with fixed-width
 * fields; they pass through envia to EnviaComando_ECF, which frames and sends them, waits, and has
 * Verifica judge the answer. Activation works out the printer generation from a model letter and a
 * version, and nearly all command layouts, table offsets and time-outs below depend on it. State
 * comes from the "28" answer, read through Status28, together with fsTotalPago, which is negative
 * outside the payment phase. Tables are joined into one byte string and cut into records. File
 * exports lend the port to the maker's library for their duration.
 */
#include "ecf/drivers/sweda/VURiECFSweda.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <thread>

using namespace DriverKit;
using V = TVURiECFSwedaVersao;

namespace {
// A zero or negative time returns at once.
void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One byte per character, so that widths counted in bytes match the printer's columns; padding
// UTF-8 text would shift the fields after an accent.
QByteArray W(const QString &s) { return CodePage::toWindows1252(s); }
QByteArray cents(double v, int n) { return Numero(v, 2, n); }
// Amounts in answers carry two implied decimals; this is the way back from cents.
double valor(const QByteArray &d) { return Valor(d, 2); }
QByteArray ddmmaa(const QDateTime &d) { return d.date().toString(QStringLiteral("ddMMyy")).toLatin1(); }
// The order of the two dates does not matter; the result lengthens a time-out and must not be
// negative.
int diasEntre(const QDateTime &a, const QDateTime &b) { return int(qAbs(a.date().daysTo(b.date()))); }

// Leading blanks and control characters are not part of an answer.
QByteArray limpa(const QByteArray &r)
{
    // The cast to quint8 matters: as signed char, accented bytes would be negative and be stripped
    // as if they were control characters.
    qsizetype i = 0;
    while (i < r.size() && quint8(r.at(i)) <= 32)
        ++i;
    return r.mid(i);
}

QDate dataDe(const QByteArray &ddmmyy)
{
    // Qt reads a two-digit year as 19xx, so years before 1950 are moved up a century: "170326"
    // gives 1926 and then 2026, while "010199" stays in 1999. An invalid date is handed back as it
    // is.
    QDate d = QDate::fromString(QString::fromLatin1(ddmmyy), QStringLiteral("ddMMyy"));
    if (d.isValid() && d.year() < 1950)
        d = d.addYears(100);
    return d;
}

using FnVoid = int (*)();
using FnDownloadMFD = int (*)(const char *, const char *, const char *, const char *, const char *);
using FnDownloadMF = int (*)(const char *);
using FnReproduz = int (*)(const char *, const char *, const char *, const char *, const char *);

} // namespace

TVURiECFSweda::TVURiECFSweda(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // linhaDTR looks at the handshake to choose the line it switches, so it is set here, provided
    // there is a device.
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsDTR_DSR);
    fpColunas = 40;
    fpModeloStr = QStringLiteral("Sweda");
    fpRFDID = QStringLiteral("SW");
}

TVURiECFSweda::~TVURiECFSweda() = default;

// ================================================================================================
// Transport

void TVURiECFSweda::linhaDTR(bool liga)
{
    // Switches the line that belongs to the handshake in use: DTR or RTS, and none for other
    // handshakes. Without an open serial port it does nothing.
    if (!Device() || !Device()->IsSerialPort() || !Device()->Ativo())
        return;
    // A failure to switch the line is dropped; the command goes on and its answer or time-out
    // decides.
    try {
        if (Device()->HandShake() == TVURiHandShake::hsDTR_DSR)
            Device()->Serial().setDTR(liga);
        else if (Device()->HandShake() == TVURiHandShake::hsRTS_CTS)
            Device()->Serial().setRTS(liga);
    } catch (const std::exception &) {
    }
}

TVURiECFSweda::Verificacao TVURiECFSweda::Verifica(const QByteArray &respostaIn)
{
    // The text of a refusal starts after six header bytes and ends before the closing brace: ten
    // bytes such as ".-P006ABC}" give size - 7 = 3, that is "ABC". Without the brace the text runs
    // to the end.
    auto recusa = [](const QByteArray &r) {
        RespostaESC c;
        c.erro = QString::fromLatin1(r.mid(6, r.endsWith('}') ? r.size() - 7 : r.size() - 6));
        return c;
    };
    static const std::vector<std::pair<char, const char *>> linha = {{'2', "Comando não foi enviado a Impressora."},
                                                              {'6', "Não foi recebida a resposta da Impressora."}};
    static const std::vector<std::pair<char, const char *>> status = {
        {'1', "Impressora fora de linha\r\n"},
        {'2', "Time-out de Transmissao\r\n"},
        {'6', "Impressora não está pronta para aceitar novo comando\r\n"}};
    // An empty answer is a time-out, and its text is kept whole. The B generation has no second
    // status digit.
    static const TabelaRespostaESC geral = {".-0001^TIMEOUT}", linha, {3, 4, 5}, status, recusa};
    static const TabelaRespostaESC geracaoB = {".-0001^TIMEOUT}", linha, {3, 5}, status, recusa};
    // Leading blanks and trailing line ends go first, because the prefixes and the brace are
    // looked for at the very edges of the answer.
    QByteArray r = limpa(respostaIn);
    while (r.endsWith('\r') || r.endsWith('\n'))
        r.chop(1);
    // 'B' here is the model letter from the identification, not the generation swdB; the two are
    // independent. fsOldSeq is still that of the previous accepted answer at this point.
    const RespostaESC c = ClassificaRespostaESC(r, fsOldSeq, fsModeloSweda == 'B' ? geracaoB : geral);
    // Stored after the classification; stored before it, the answer would be compared with its own
    // sequence. A refusal leaves the old value in place.
    if (r.startsWith(".+"))
        fsOldSeq = Copia(r, 3, 4);
    Verificacao v;
    v.erro = c.erro;
    v.falha = c.falha;
    v.poucoPapel = c.poucoPapel;
    return v;
}

// Goes by the two-digit prefix, so "27" covers the whole family of registers, such as "271" and
// "27G".
bool TVURiECFSweda::ComandoDeLeitura(const QByteArray &cmd) const
{
    // The status (23, 28), the registers and the identification (27), the tables (29).
    return DriverKit::ComecaCom(cmd, {"23", "27", "28", "29"});
}

// Sends one command and returns its answer without leading blanks. Low paper just raises the
// warning; a refusal becomes EVURiECFSemResposta with the printer's text, so callers need to check
// just the kind of answer.
QByteArray TVURiECFSweda::EnviaComando_ECF(const QByteArray &cmd)
{
    // Clears the minimum wait on the way out, exceptions included, so a wait set for one command,
    // such as the reduction, does not hold up the next.
    struct Zera
    {
        QDateTime &d;
        ~Zera() { d = QDateTime(); }
    } zera{fsEsperaMinima};
    ComandoEnviado.clear();
    RespostaComando.clear();
    // "++" fetches the next block of a reading already under way. Clearing the input before it
    // could throw away part of that reading.
    const bool continua = cmd == "++";
    // Without a wait set by the caller, a printing command on a printer without MFD gets a fifth
    // of its time-out, held between 1 and 10 seconds: 25 gives 5, 120 gives 10.
    if (EsperaMinimaImpressao && AguardaImpressao && !MFD() && fsEsperaMinima.isNull() && TimeOut() > 5)
        fsEsperaMinima = QDateTime::currentDateTime().addSecs(qBound(1, TimeOut() / 5, 10));
    const QByteArray frame = MontaComando(cmd);
    // The line is dropped while the input is cleared and the frame written, and raised again
    // before the wait, so the printer holds its answer until the driver is listening.
    linhaDTR(false);
    // Repeats until the port takes the frame; giving up is left to an exception from the write.
    while (ComandoEnviado.isEmpty()) {
        if (!continua && Device())
            Device()->Limpar();
        if (EscreveComandoPorta(frame))
            ComandoEnviado = frame;
    }
    linhaDTR(true);
    AguardaRespostaECF();
    const QByteArray r = limpa(RespostaComando);
    const Verificacao v = Verifica(RespostaComando);
    if (v.poucoPapel)
        DoOnMsgPoucoPapel(QStringLiteral("Papel acabando"));
    if (v.erro.isEmpty()) {
        PausaAposComando(cmd);
        return r;
    }
    // If the handler for missing paper returns, the answer goes back to the caller like any other;
    // the text comparison here must match the printer's wording exactly.
    if (v.erro == QStringLiteral("FIM DE PAPEL")) {
        DoOnErrorSemPapel();
        return r;
    }
    throw EVURiECFSemResposta(QStringLiteral("Erro retornado pela Impressora: ") + ModeloStr() + QStringLiteral("\r\n\r\n")
                              + v.erro);
}

bool TVURiECFSweda::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    // A refusal means that nothing will be printed, so the wait for the end of printing is called
    // off as soon as it is seen.
    const QByteArray r = limpa(Retorno);
    if (AguardaImpressao && r.startsWith(".-"))
        AguardaImpressao = false;
    // The answer is complete with the brace at its end, followed by at most one more byte or by CR
    // LF. A brace further inside does not count.
    return Retorno.size() >= 3 && (Retorno.endsWith("}\r\n") || Retorno.right(2).contains('}'));
}

// Asks whether the printer has finished printing; false means ask again. It writes to the device
// directly, because EnviaComando_ECF would overwrite the sent command and the answer that are
// still being waited for.
bool TVURiECFSweda::VerificaFimImpressao(QDateTime &TempoLimite)
{
    // Before the minimum wait is over the printer is not asked at all; the short sleep keeps the
    // caller's loop from spinning.
    if (!fsEsperaMinima.isNull() && QDateTime::currentDateTime() < fsEsperaMinima && !MFD()) {
        dorme(100);
        return false;
    }
    if (!EmLinha(1)) {
        dorme(100);
        return false;
    }
    const bool a = fsVersaoSweda == V::swdA;
    QByteArray buf;
    try {
        Device()->Limpar();
        linhaDTR(false);
        // Generation A is asked for register 1, the others for the status "23"; the test at the
        // end differs accordingly.
        Device()->EnviaString(MontaComando(a ? "271" : "23"));
        linhaDTR(true);
        // Gives up after six empty reads in a row, about 1.2 seconds. Received bytes set the count
        // back to zero and push the caller's deadline forward, so a slow but living printer is not
        // timed out.
        int falhas = 0;
        QDateTime t;
        while (falhas <= 5 && !VerificaFimLeitura(buf, t)) {
            const QByteArray lido = Device()->LeString(200, 0, {});
            if (lido.isEmpty()) {
                ++falhas;
            } else {
                buf += lido;
                TempoLimite = QDateTime::currentDateTime().addSecs(TimeOut());
                falhas = 0;
            }
        }
    } catch (const std::exception &) {
    }
    QDateTime t;
    const QByteArray r = limpa(buf);
    bool fim;
    // Generation A has finished when register 1 answers with a number above zero at 14. For the
    // others the answer must be complete and have no '6' at positions 4 to 6, the digit that
    // stands for "not ready" in Verifica. An incomplete answer counts as still printing.
    if (a)
        fim = VerificaFimLeitura(buf, t) && r.startsWith(".+C") && Inteiro(Copia(r, 14, 4)) > 0;
    else
        fim = VerificaFimLeitura(buf, t) && !Copia(r, 4, 3).contains('6');
    // Takes late bytes of the polling answers off the line, so that the next command does not read
    // them as its own.
    if (fim)
        limpaBufferSerial(QStringLiteral("VerificaFimImpressao"));
    return fim;
}

void TVURiECFSweda::limpaBufferSerial(const QString &Origem)
{
    if (!Device())
        return;
    QByteArray lixo;
    int vazios = 0;
    // Ends after three empty reads, but a read with data takes back just one of them, so a trickle
    // of bytes prolongs the purge without starting it over.
    while (vazios < 3) {
        linhaDTR(true);
        dorme(10);
        QByteArray b;
        try {
            b = Device()->LeString(EsperaDrenoMs, 0, {});
        } catch (const std::exception &) {
        }
        if (b.isEmpty()) {
            ++vazios;
        } else {
            lixo += b;
            vazios = qMax(0, vazios - 1);
        }
        // A device that sends without pause would otherwise hold the loop forever; 64 KiB is the
        // limit.
        if (lixo.size() > 64 * 1024)
            break;
    }
    // What was thrown away goes to the log with the caller's name.
    if (!lixo.isEmpty())
        GravaLog("  Purge " + Origem.toLatin1() + ": " + lixo, true);
    try {
        Device()->Limpar();
    } catch (const std::exception &) {
    }
}

// Polls until the printer reports one of the states or the time is up. Running out of time is not
// an error: the caller simply goes on. The limit is checked between polls, so one slow status
// query can exceed it.
void TVURiECFSweda::aguardaEstado(std::initializer_list<TVURiECFEstado> estados, int tempoMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() <= tempoMs) {
        // Right after a printed command the status may fail; that counts as "not there yet".
        try {
            const TVURiECFEstado e = GetEstado();
            for (TVURiECFEstado x : estados)
                if (x == e)
                    return;
        } catch (const std::exception &) {
        }
        GravaLog("   Esperando Estado");
        dorme(100);
    }
}

QByteArray TVURiECFSweda::envia(const QByteArray &cmd, int timeOutMin, bool imprime)
{
    // Set before sending, because the wait for the answer looks at it. False leaves the flag as it
    // is, since some callers set it themselves beforehand.
    if (imprime)
        AguardaImpressao = true;
    // A time-out of 0 or less selects the overload without one, which uses the configured time.
    return timeOutMin > 0 ? EnviaComando(cmd, timeOutMin) : EnviaComando(cmd);
}

// Reads a register, "27" plus its letter. An answer of another kind becomes empty, and the fields
// cut from it are then empty too, so callers test for empty rather than for the prefix.
QByteArray TVURiECFSweda::registro(const char *r)
{
    const QByteArray a = envia(QByteArray("27") + r);
    return a.startsWith(".+C") ? a : QByteArray();
}

// The same for a table, "29" plus its letter, whose answers start with ".+T".
QByteArray TVURiECFSweda::tabela(const char *t)
{
    const QByteArray a = envia(QByteArray("29") + t);
    return a.startsWith(".+T") ? a : QByteArray();
}

// ================================================================================================
// Activation, version and state

void TVURiECFSweda::Ativar()
{
    // Checked before the base class opens anything; the second function below runs once the port
    // is open.
    ExigePortaSerial(*this);
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              // Forgets whatever was learned from the printer, since another model may be
              // connected to the same port by now. The blank model letter and swdNenhum are the
              // marks that make GetNumVersao and VersaoSweda ask again.
              fsNumVersao.clear();
              fsNumECF.clear();
              fsNumCRO.clear();
              fsSubModeloECF.clear();
              fsModeloSweda = ' ';
              fpModeloStr = QStringLiteral("Sweda");
              fsVersaoSweda = V::swdNenhum;
              fsArredonda = false;
              fsEsperaMinima = QDateTime();
              if (Device())
                  Device()->Limpar();
              // The first attempt may fail without consequence. If it succeeded, the second call
              // returns the stored generation; if not, it asks once more and its exception goes to
              // the caller.
              try {
                  VersaoSweda();
              } catch (const std::exception &) {
              }
              if (VersaoSweda() == V::swdNenhum)
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora ") + ModeloStr());
          });
}

QString TVURiECFSweda::GetNumVersao()
{
    // The model letter is byte 124 of register 1. Byte counts from 0 and Copia from 1, which
    // matters when offsets in this code are compared or changed.
    if (fsModeloSweda == ' ') {
        const QByteArray r = envia("271");
        if (r.startsWith(".+C") && Byte(r, 6) == '1')
            fsModeloSweda = Byte(r, 124, ' ');
    }
    if (fsNumVersao.isEmpty()) {
        const QByteArray r = envia("27G");
        // The version is the three characters at position 28 of register G. A printer without that
        // register gets "0.3", which places models below 'F' in generation A.
        fsNumVersao = r.startsWith(".+C") && Byte(r, 6) == 'G' ? QString::fromLatin1(Copia(r, 28, 3))
                                                              : QStringLiteral("0.3");
    }
    return fsNumVersao;
}

// Works out the generation once and keeps it; swdNenhum means not known yet and is tried again on
// the next call. It also sets the model text, the rounding rule and the MFD and thermal flags that
// other methods rely on.
TVURiECFSwedaVersao TVURiECFSweda::VersaoSweda()
{
    if (fsVersaoSweda != V::swdNenhum)
        return fsVersaoSweda;
    fpModeloStr = QStringLiteral("Sweda");
    fsArredonda = false;
    fpMFD = fpTermica = false;
    const QString v = GetNumVersao();
    if (v.isEmpty() || fsModeloSweda == ' ')
        return V::swdNenhum;
    static const char *const sub[] = {"7000-III",        "7000-I / 9000-I",   "7000-II / 9000-IIE", "7000-IE / 9000-IE",
                                      "7000-IEE / 9000-II", "9000-IIIE",      "ST1000",             "ST100",
                                      "ST200",           "ST120"};
    const char l = fsModeloSweda;
    // The letter indexes the table directly, 'A' at 0 up to 'J' at 9, so an entry inserted in the
    // middle would rename the models after it.
    const QString s = l >= 'A' && l <= 'J' ? QString::fromLatin1(sub[l - 'A']) : QStringLiteral("???");
    fpModeloStr = QStringLiteral("Sweda ") + s.trimmed();
    fsSubModeloECF = s;
    // "1.A" is not a number and is counted as 1.0, which leads to generation B.
    QString vv = v.trimmed() == QLatin1String("1.A") ? QStringLiteral("1.0") : v.trimmed();
    bool ok = false;
    const double num = vv.toDouble(&ok);
    // Works with tenths in whole numbers, "1.1" becoming 11; the small addition stops a product
    // just under a whole number from being cut to the one below. Text that is not a number gives 0
    // and leaves the generation unknown.
    const int b = ok ? int(num * 10 + 1e-9) : 0;
    if (b == 0)
        return V::swdNenhum;
    // Below 'F' the version decides: "0.3" is A, "1.0" and "1.1" are B, "1.2" and later are C.
    // Item totals are rounded in A and in 1.0 and truncated otherwise.
    if (l < 'F') {
        if (b < 10) {
            fsVersaoSweda = V::swdA;
            fsArredonda = true;
            fpModeloStr += QStringLiteral(" (A)");
        } else if (b <= 11) {
            fsVersaoSweda = V::swdB;
            fsArredonda = b == 10;
            fpModeloStr += QStringLiteral(" (B)");
        } else {
            fsVersaoSweda = V::swdC;
            fpModeloStr += QStringLiteral(" (C)");
        }
    } else if (l == 'F') {
        fsVersaoSweda = V::swdD;
        fpModeloStr += QStringLiteral(" (D)");
    } else {
        // Letters after 'F' are the ST generation, the one with MFD here. Its version is read
        // again from register H, twelve characters long, and replaces the one from register G.
        fsVersaoSweda = V::swdST;
        fpModeloStr += QStringLiteral(" (ST)");
        fpMFD = fpTermica = true;
        const QByteArray r = envia("27H");
        fsNumVersao = r.startsWith(".+C") && Byte(r, 6) == 'H' ? QString::fromLatin1(Copia(r, 28, 12))
                                                              : QStringLiteral("0.3");
    }
    return fsVersaoSweda;
}

QByteArray TVURiECFSweda::status28() { return envia("28"); }

namespace {
// Cuts up the "28" answer. Many fields lie at fixed distances from the '!' mark, so they are
// addressed relative to it, some with negative offsets. A caller has to check p before it trusts a
// value, because without the mark campo returns empty and amounts become 0.
struct Status28
{
    QByteArray r;
    qsizetype p = -1; // 1-based position of "!"; -1 without it
    char letra = 0;
    QByteArray operacao, documento;
    Status28(const QByteArray &a, bool depoisDeA) : r(a)
    {
        const qsizetype i = a.indexOf('!');
        p = i < 0 ? -1 : i + 1;
        // After generation B the answer has three more characters in front, so letter, operation
        // and document move from 7 to 10.
        const int pl = depoisDeA ? 10 : 7;
        letra = Byte(a, pl - 1);
        operacao = Copia(a, pl + 1, 8).trimmed().toUpper();
        documento = Copia(a, pl + 9, 2).trimmed();
    }
    QByteArray campo(int deslocamento, int n) const { return p < 0 ? QByteArray() : Copia(r, int(p) + deslocamento, n); }
};
} // namespace

// Derives the state from the status answer, in a fixed order of tests in which the first match
// wins. Without an active printer it stays at estNaoInicializada, without the '!' mark at
// estDesconhecido.
TVURiECFEstado TVURiECFSweda::GetEstado()
{
    fpEstado = TVURiECFEstado::estNaoInicializada;
    if (!Ativo())
        return fpEstado;
    fpEstado = TVURiECFEstado::estDesconhecido;
    const Status28 s(status28(), depoisDe(V::swdB));
    if (s.p < 0)
        return fpEstado;
    // v1 is the coupon's subtotal and v2 what remains to be paid, as GetSubtotal and GetTotalPago
    // use them; v3 tells a non-fiscal receipt from a report. Both are rounded to cents so that the
    // comparison below is not upset by binary fractions.
    const double v1 = ArredondaECF::ParEven(valor(s.campo(-24, 12)), 2);
    const double v2 = ArredondaECF::ParEven(valor(s.campo(52, 12)), 2);
    const double v3 = ArredondaECF::ParEven(valor(s.campo(64, 12)), 2);
    if (s.letra == 'C' || s.letra == 'E') {
        // With no document open the day flags decide, the most serious first: 'S' blocks, an 'F'
        // for the day asks for the Z, and an 'F' in the other flag asks for the X.
        const char dia = Byte(s.campo(77, 1), 0), x = Byte(s.campo(76, 1), 0);
        fpEstado = dia == 'S'   ? TVURiECFEstado::estBloqueada
                   : dia == 'F' ? TVURiECFEstado::estRequerZ
                   : x == 'F'   ? TVURiECFEstado::estRequerX
                                : TVURiECFEstado::estLivre;
    } else if (s.operacao == "N.FISCAL" && v3 > 0) {
        // Non-fiscal documents are tested before the payment phase; otherwise a fsTotalPago of 0
        // or more would turn an open receipt into estPagamento.
        fpEstado = TVURiECFEstado::estNaoFiscal;
    } else if (s.operacao == "N.FISCAL" || s.operacao == "LEIT. X") {
        fpEstado = TVURiECFEstado::estRelatorio;
    } else if (fsTotalPago >= 0 || (v1 != 0 && v1 != v2)) {
        // Payment has begun when this driver totalled the coupon, or when the printer shows a part
        // already paid: a subtotal of 10.00 with 4.00 remaining. The second test recognises a
        // coupon left open before the program started.
        fpEstado = TVURiECFEstado::estPagamento;
    } else if (s.operacao == "VENDAS") {
        fpEstado = TVURiECFEstado::estVenda;
    }
    return fpEstado;
}

// The model letter 'B' uses a command of its own for the drawer; an answer with zeros is taken as
// open.
bool TVURiECFSweda::GetGavetaAberta() { return envia(fsModeloSweda == 'B' ? "22" : "43").startsWith(".+G000"); }

bool TVURiECFSweda::GetPoucoPapel()
{
    // Forgets the last sequence, so this status answer is not measured against the previous one.
    fsOldSeq.clear();
    return Byte(envia("23"), 5) == '5';
}

bool TVURiECFSweda::GetChequePronto() { return Byte(envia("23"), 4) == '0'; }

bool TVURiECFSweda::GetHorarioVerao()
{
    const Status28 s(status28(), depoisDe(V::swdB));
    // The flag follows directly after the date, 1 to 6, and the time, 7 to 10, that GetDataHora
    // reads.
    return Byte(s.campo(11, 1), 0) == 'S';
}

// ================================================================================================
// Coupon

void TVURiECFSweda::AbreCupom()
{
    // A new coupon may warn about low paper again at once.
    ZeraUltimaMsgPoucoPapel();
    QByteArray d;
    // Generations A and B take no consumer document here, so d stays empty and the consumer is not
    // marked as sent.
    if (depoisDe(V::swdB) && !Consumidor().Documento().isEmpty())
        d = Direita(W(Consumidor().Documento()), 20);
    envia("17" + d, fsVersaoSweda == V::swdST ? 5 : 10, true);
    // -1 stands for "no payment phase"; 0 or more means the coupon has been totalled. GetEstado
    // and GetTotalPago both depend on the difference.
    fsTotalPago = -1;
    // Counts as sent just when there is no name or address still to be printed elsewhere, since
    // the command carries the document alone.
    Consumidor().setEnviado(!d.isEmpty() && (Consumidor().Nome().trimmed() + Consumidor().Endereco().trimmed()).isEmpty());
    aguardaEstado({TVURiECFEstado::estVenda}, 2000);
}

void TVURiECFSweda::comandoDesconto(double v, double original)
{
    // Before D the command has a ten-character text field holding the value as the caller gave it,
    // so 10 per cent shows as "10,00" while v holds the amount. 1.5 becomes "01,50" and five
    // blanks.
    if (fsVersaoSweda < V::swdD) {
        const QByteArray l = Decimal(original, 2, ',').rightJustified(5, '0').leftJustified(10, ' ');
        envia("02" + l + cents(v, 12));
    } else {
        envia("020000" + cents(v, 12));
    }
}

void TVURiECFSweda::VendeItem(const QString &Codigo, const QString &DescricaoIn, const QString &AliquotaECF,
                              double Qtd, double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                              const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    // The quantity has seven digits with three decimals, which leaves four digits for the whole
    // part.
    if (Qtd > 9999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 9999."));
    if (ValorDescontoAcrescimo > 0 && DescontoAcrescimo == QLatin1String("A"))
        throw EVURiECFCMDInvalido(QStringLiteral("ECF ") + ModeloStr() + QStringLiteral(" não permite Acréscimo por Item"));
    const bool st = VersaoSweda() == V::swdST;
    const QByteArray codigo = Direita(W(Codigo), 13);
    QByteArray desc = W(DescricaoIn);
    // There is no field for the unit; it is added to the description and shares its space.
    if (!Unidade.isEmpty())
        desc += ' ' + Direita(W(Unidade), 2);
    // What does not fit the 23 characters goes at the end of the command. ST accepts up to 209
    // characters of varying length, the others a block of exactly 40. It must be cut off before
    // desc is shortened below.
    QByteArray extra;
    if (DescricaoGrande) {
        extra = desc.mid(23, st ? 209 : 40);
        if (extra.trimmed().isEmpty())
            extra.clear();
        else if (!st)
            extra = Direita(extra, 40);
        else
            while (extra.endsWith(' '))
                extra.chop(1);
    }
    desc = Direita(desc, 23);
    const QByteArray q = Numero(Qtd, 3, 7), u = Numero(ValorUnitario, 3, 9);
    // The command carries the line total, so it must follow the printer's own rule: 1.5 x 2.125 =
    // 3.1875 is 3.19 rounded and 3.18 truncated. GetArredonda tells which applies.
    const double t = GetArredonda() ? ArredondaECF::ABNT(Qtd * ValorUnitario, 2) : ArredondaECF::Trunca(Qtd * ValorUnitario, 2);
    const int intervalo = IntervaloAposComando;
    // Printers without MFD get a pause of at least 200 after an item. The field is shared with
    // other commands, so the old value is put back on success and on failure.
    if (!MFD())
        IntervaloAposComando = qMax(200, IntervaloAposComando);
    try {
        // Fixed widths follow the code "01": 13 for the item code, 7 for quantity, 9 for unit
        // price, 12 for total, then '~', 23 characters of description, the rate and the extra
        // text.
        EnviaComando("01" + codigo + q + u + cents(t, 12) + "~" + desc + AliquotaECF.toLatin1() + extra, 5, 5);
    } catch (...) {
        IntervaloAposComando = intervalo;
        throw;
    }
    IntervaloAposComando = intervalo;
    fsTotalPago = -1;
    if (ValorDescontoAcrescimo > 0) {
        // A percentage is turned into an amount on the line total: 10 per cent of 6.00 is 0.60.
        // The value as given is passed along too, for the text field of the older command.
        const double v = TipoDescontoAcrescimo == QLatin1String("%")
                             ? ArredondaECF::ParEven(ValorDescontoAcrescimo / 100.0 * t, 2)
                             : ValorDescontoAcrescimo;
        comandoDesconto(v, ValorDescontoAcrescimo);
    }
}

void TVURiECFSweda::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &, const QString &, int)
{
    comandoDesconto(std::fabs(ValorDescontoAcrescimo), ValorDescontoAcrescimo);
}

void TVURiECFSweda::CancelaItemVendido(int NumItem) { envia("04" + Zeros(NumItem, 3)); }

void TVURiECFSweda::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // Applies the discount or surcharge, then opens the payment phase. The sign of the argument
    // decides, and with 0 neither command is sent.
    const V g = VersaoSweda();
    if (DescontoAcrescimo < 0) {
        const QByteArray v = cents(DescontoAcrescimo, 12);
        const QByteArray rs = "03        R$";
        QByteArray c;
        // The discount layout changes between generations and, in B, between version 1.1 and the
        // others: some need the "R$" text field, some a closing "S". ST takes the amount alone.
        switch (g) {
        case V::swdA: c = rs + v; break;
        case V::swdB: c = fsNumVersao.trimmed() == QLatin1String("1.1") ? "030000" + v + "S" : rs + v + "S"; break;
        case V::swdC: c = rs + v + "S"; break;
        case V::swdD: c = "030000" + v + "S"; break;
        default: c = "030000" + v;
        }
        envia(c, 10);
    } else if (DescontoAcrescimo > 0) {
        // The surcharge has eleven digits where the discount has twelve, because its prefix is
        // longer.
        const QByteArray a = cents(DescontoAcrescimo, 11);
        if (g >= V::swdB)
            envia("11510000" + a + (g == V::swdD ? "" : "S"), 3);
        else
            envia("11530000" + a + "   N", 3);
    }
    // "10" without form and amount asks for the total. Generation A gets no such command.
    if (g >= V::swdB)
        envia("10");
    // From here on GetEstado reports payment even though nothing has been paid yet; fsVinculado
    // starts counting the linked vouchers of this coupon.
    fsVinculado = 0;
    fsTotalPago = 0;
}

void TVURiECFSweda::CancelaDescontoAcrescimoSubTotal(QChar) { envia("630"); }

void TVURiECFSweda::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                    bool ImprimeVinculado, int)
{
    const V g = VersaoSweda();
    // Before D the printer keeps one pending linked voucher per coupon, so a second one is refused
    // before anything is sent.
    if (ImprimeVinculado && g < V::swdD && fsVinculado > 0)
        throw EVURiECFErro(QStringLiteral("Já existe Forma de Pagamento com \r\ncomprovante NAO fiscal vinculado "
                                          "pendente. \r\nImpressora: ")
                           + ModeloStr() + QStringLiteral(" Modelo: ") + QChar::fromLatin1(fsModeloSweda)
                           + QStringLiteral("\r\n aceita apenas 1 Compr.NAO Fiscal Viculado por Cupom."));
    // The note follows a '{' and is cut to 80 bytes. Generation A, and a blank note, send nothing
    // after the amount.
    const QByteArray o = g >= V::swdB && !Observacao.trimmed().isEmpty() ? "{" + Observacao.left(80) : QByteArray();
    // Set directly and not through envia, so that other models also have the flag turned off. The
    // letters are model letters, not generations.
    AguardaImpressao = fsModeloSweda == 'C' || fsModeloSweda == 'B';
    envia("10" + CodFormaPagto.toLatin1() + cents(Valor, 12) + o);
    // Counted after the command was accepted; FechaCupom reads the count to announce the vouchers.
    if (ImprimeVinculado)
        ++fsVinculado;
    if (fsTotalPago <= 0) {
        if (g != V::swdST) {
            for (int i = 0; i < 11; ++i) {
                try {
                    if (GetTotalPago() != 0)
                        break;
                } catch (const std::exception &) {
                    break;
                }
                if (i < 10)
                    dorme(200);
            }
        }
        fsTotalPago = 0;
    }
    // Added up in the driver and rounded to cents at each step, so that repeated payments do not
    // gather binary fractions.
    fsTotalPago = ArredondaECF::ParEven(fsTotalPago + Valor, 2);
}

void TVURiECFSweda::FechaCupom(const QByteArray &Observacao, int)
{
    const V g = VersaoSweda();
    QByteArray rodape;
    // The note is cut into printer lines: line breaks are made uniform, longer lines split at the
    // column width, and eight entries are the limit for the whole footer. With 40 columns a line
    // of 100 characters takes three entries; an empty line takes none.
    QByteArray t = Observacao;
    t.replace("\r\n", "\n");
    int n = 0;
    for (const QByteArray &l : t.split('\n')) {
        for (qsizetype p = 0; p < l.size() && n < 8; p += Colunas(), ++n)
            rodape += "0" + Direita(l.mid(p, Colunas()), Colunas());
    }
    QByteArray c = "12";
    // The first flag says whether linked vouchers follow; version 1.1 and generation D do not have
    // it. The second exists from B on. An ST coupon with a voucher is therefore closed with
    // "12SN", one in A with just "12".
    if (g >= V::swdB && fsNumVersao.trimmed() != QLatin1String("1.1") && g != V::swdD)
        c += fsVinculado > 0 ? "S" : "N";
    if (g >= V::swdB)
        c += "N";
    if (g != V::swdST)
        dorme(1000);
    envia(c + rodape, g == V::swdST ? 5 : 20, true);
    // Both counters leave the payment phase before the wait, because GetEstado would otherwise
    // keep reporting payment instead of the state after the closing.
    fsVinculado = 0;
    fsTotalPago = -1;
    aguardaEstado({TVURiECFEstado::estLivre}, 5000);
}

void TVURiECFSweda::CancelaCupom(int)
{
    const V g = VersaoSweda();
    // Leaves the payment phase first, so that state queries during the cancellation rely on the
    // printer and not on the driver's count.
    fsTotalPago = -1;
    const int t = g == V::swdST ? 10 : 25;
    QString e;
    // The direct cancel is tried first. Its message is kept rather than thrown, because it decides
    // whether and how to go on.
    try {
        envia("05", t, true);
    } catch (const Exception &x) {
        e = x.Message();
    }
    if (!e.isEmpty()) {
        if (g != V::swdST) {
            // The coupon is paid, closed and then cancelled; only a failure of these is reported.
            e.clear();
            // Runs one step and keeps the message of a failure. The following steps are sent
            // regardless, and a later failure replaces the earlier text.
            auto tenta = [&](const QByteArray &cmd, int to) {
                try {
                    envia(cmd, to, true);
                } catch (const Exception &x) {
                    e = x.Message();
                }
            };
            // Pays the whole subtotal with form 01, so that the coupon can be closed.
            tenta("1001" + cents(GetSubtotal(), 12), 0);
            // The flags match the generation: "12" in A, "12NN" in B and C, "12N" in D.
            QByteArray fecha = "12";
            if (g >= V::swdB)
                fecha += "N";
            if (g == V::swdB || g == V::swdC)
                fecha += "N";
            tenta(fecha, 10);
            tenta("05", t);
        } else {
            // The ST refuses to cancel while a linked voucher is outstanding. Each round sends 53,
            // 12 and 05, and the loop repeats for as long as the last message asks for the same,
            // which covers several vouchers in one coupon.
            while (e.contains(QStringLiteral("ESTORNAR CCD"))) {
                e.clear();
                for (const char *cmd : {"53", "12", "05"}) {
                    try {
                        envia(cmd, t, true);
                    } catch (const Exception &x) {
                        e = x.Message();
                    }
                }
            }
        }
    }
    // On success a report or receipt that may still be open is closed as well.
    if (!e.isEmpty())
        throw EVURiECFErro(e);
    FechaRelatorio();
}

double TVURiECFSweda::GetSubtotal()
{
    // The same twelve digits that GetEstado uses as v1, starting 24 places before the '!'.
    const Status28 s(status28(), depoisDe(V::swdB));
    return s.p < 0 ? 0 : ArredondaECF::ParEven(valor(s.campo(-24, 12)), 2);
}

double TVURiECFSweda::GetTotalPago()
{
    // During payment the driver's own sum answers without asking the printer. After a restart the
    // sum is negative and the printer's figures are used instead.
    if (fsTotalPago >= 0)
        return fsTotalPago;
    const Status28 s(status28(), depoisDe(V::swdB));
    // Subtotal minus remainder: 10.00 with 4.00 remaining gives 6.00 paid. A letter other than 'P'
    // means no payment under way, and a negative difference is reported as 0.
    if (QChar::fromLatin1(s.letra).toUpper() != QLatin1Char('P') || s.p < 0)
        return 0;
    const double r = ArredondaECF::ParEven(ArredondaECF::ParEven(valor(s.campo(-24, 12)), 2)
                                               - ArredondaECF::ParEven(valor(s.campo(52, 12)), 2),
                                           2);
    return r > 0 ? r : 0;
}

// ================================================================================================
// Tax rates

TVURiECFAliquota *TVURiECFSweda::AchaICMSAliquota(QString &AliquotaICMS)
{
    // Brings the argument into the form the printer expects and changes the caller's string. A
    // doubled prefix is reduced first, "TT01" to "T01", so that a code already converted can be
    // passed in again.
    if (QStringLiteral("TT,SS").contains(AliquotaICMS.left(2)) && AliquotaICMS.size() >= 2)
        AliquotaICMS = AliquotaICMS.mid(1).trimmed();
    const QString d2 = AliquotaICMS.left(2);
    // The service variants swap their letters and get a fixed ending: "SF" becomes "FS1". They
    // have no entry in the rate table, hence the null result.
    if (d2 == QLatin1String("SF") || d2 == QLatin1String("SN") || d2 == QLatin1String("SI")) {
        AliquotaICMS = QString(AliquotaICMS.at(1)) + QStringLiteral("S1");
        return nullptr;
    }
    const QChar c0 = AliquotaICMS.isEmpty() ? QChar() : AliquotaICMS.at(0);
    // Exempt, substituted and untaxed items are sent as a letter and two blanks, three characters
    // like "FS1", also without a table entry. A null result is thus not an error.
    if (c0 == QLatin1Char('F') || c0 == QLatin1Char('I') || c0 == QLatin1Char('N')) {
        AliquotaICMS = QString(c0) + QStringLiteral("  ");
        return nullptr;
    }
    // Table rates get a 'T' in front and a number padded to two places: "T01" becomes "TT01" and
    // "S1" becomes "TS1" with a blank. The base class then does the lookup.
    if (c0 == QLatin1Char('S'))
        AliquotaICMS = QStringLiteral("TS") + AliquotaICMS.mid(1, 2).leftJustified(2, QLatin1Char(' '));
    else if (c0 == QLatin1Char('T'))
        AliquotaICMS = QStringLiteral("TT") + AliquotaICMS.mid(1, 2).leftJustified(2, QLatin1Char(' '));
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

void TVURiECFSweda::CarregaAliquotas()
{
    TVURiECFClass::CarregaAliquotas();
    // Emptied with the list, so that no record number of an earlier load stays behind.
    fsRegistroAliquota.clear();
    try {
        QByteArray b;
        const bool novo = depoisDe(V::swdB);
        QByteArray r = envia("293");
        if (r.startsWith(".+T")) {
            // The three answers join into 15 records: 28 + 49 + 28 = 105 bytes of 7 in the newer
            // generations, 64 + 112 + 64 = 240 bytes of 16 in the older. A later table is fetched
            // after the one before it arrived, which keeps the records aligned.
            b += novo ? Copia(r, 49, 28) : Copia(r, 49, 64);
            r = envia("294");
            if (r.startsWith(".+T")) {
                b += novo ? Copia(r, 8, 49) : Copia(r, 8, 112);
                r = envia("295");
                if (r.startsWith(".+T"))
                    b += novo ? Copia(r, 8, 28) : Copia(r, 8, 64);
            }
        }
        const int tam = novo ? 7 : 16;
        for (int k = 0; k < 15; ++k) {
            const QByteArray rec = b.mid(k * tam, tam);
            const char letra = Byte(rec, 0);
            const QByteArray num = novo ? rec.mid(1, 2).trimmed() : rec.mid(1, 2);
            // Free places have no number or no type letter. They are skipped, so the position in
            // the list and the record number k can differ.
            if (Inteiro(num) <= 0 || (letra != 'T' && letra != 'S'))
                continue;
            auto *a = new TVURiECFAliquota();
            a->Indice = QString::fromLatin1(rec.left(3));
            // The rate is four digits with two decimals, at offset 3 or 8 of the record: "T011800"
            // is T01 with 18.00.
            a->Aliquota = valor(novo ? rec.mid(3, 4) : rec.mid(8, 4));
            if (letra == 'S')
                a->setTipo(QLatin1Char('S'));
            // The record the rate came from: its day total stands at the same place.
            fsRegistroAliquota[a->Indice] = k;
            fpAliquotas->Add(a);
        }
    } catch (...) {
        // A half-filled list is dropped, so that the next use loads it again instead of taking it
        // as complete.
        fpAliquotas.reset();
        throw;
    }
}

void TVURiECFSweda::LerTotaisAliquota()
{
    if (!fpAliquotas)
        CarregaAliquotas();
    // Generations A and B supply no totals here; the rates are loaded and their totals left alone.
    if (!depoisDe(V::swdB))
        return;
    QByteArray b;
    // The registers add up to 15 + 105 + 105 = 225 bytes, 15 records of 15: three characters of
    // index and twelve digits of total.
    for (const auto &[reg, pos, n] : {std::tuple{"3", 94, 15}, std::tuple{"4", 8, 105}, std::tuple{"5", 8, 105}}) {
        try {
            const QByteArray r = registro(reg);
            if (!r.isEmpty())
                b += Copia(r, pos, n);
        } catch (const std::exception &) {
        }
    }
    for (int k = 0; k < fpAliquotas->Count(); ++k) {
        TVURiECFAliquota *a = fpAliquotas->GetObject(k);
        // Uses the record the rate was loaded from, not its place in the list. With T01 and T03 in
        // use, T03 is second in the list but its total lies in record 2, at offset 33. Without a
        // stored record the list position is taken.
        const int k2 = fsRegistroAliquota.value(a->Indice, k);
        a->Total = ArredondaECF::ParEven(valor(b.mid(15 * k2 + 3, 12)), 2);
    }
}

void TVURiECFSweda::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao)
{
    const QByteArray r = cents(Aliquota, 4);
    Tipo = Tipo.toUpper();
    // Read again first, so that the search for a free place sees the printer's present table.
    CarregaAliquotas();
    int i = Posicao.trimmed().toInt();
    // A missing or impossible position means the first free one. T and S share the same numbers,
    // so a place is free when neither letter has it.
    if (i < 1 || i > 15) {
        i = 1;
        while (i <= 16
               && (AchaICMSIndice(QStringLiteral("T") + QString::fromLatin1(Zeros(i, 2)))
                   || AchaICMSIndice(QStringLiteral("S") + QString::fromLatin1(Zeros(i, 2)))))
            ++i;
    }
    // The search runs past 15 when the table is full, which ends here before anything is sent.
    if (i > 15)
        throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Aliquotas"));
    const char l = Tipo == QLatin1Char('S') ? 'S' : 'T';
    envia("33" + QByteArray(1, l) + Zeros(i, 2) + r);
    // The new rate is added to the loaded list without a second reading. Number i sits in record i
    // - 1, as LerTotaisAliquota needs it.
    auto *a = new TVURiECFAliquota();
    a->Indice = QString(QChar::fromLatin1(l)) + QString::fromLatin1(Zeros(i, 2));
    a->Aliquota = Aliquota;
    a->setTipo(QChar::fromLatin1(l));
    fsRegistroAliquota[a->Indice] = i - 1;
    Aliquotas()->Add(a);
}

// ================================================================================================
// Payment forms, reports, vouchers

void TVURiECFSweda::CarregaFormasPagamento()
{
    QByteArray b;
    QByteArray r = envia("295");
    const V g = VersaoSweda();
    if (g >= V::swdD) {
        if (r.startsWith(".+T")) {
            // From D on the tables hold finished records of 16 bytes, flag first and 15 of name:
            // 48 + 112 + 96 + 64 = 320 bytes make 20 forms. The first refused table ends the
            // reading and the forms so far are kept.
            b += Copia(r, 36, 48);
            for (const auto &[t, n] : {std::pair{"6", 112}, std::pair{"Q", 96}, std::pair{"R", 64}}) {
                r = envia(QByteArray("29") + t);
                if (!r.startsWith(".+T"))
                    break;
                b += Copia(r, 8, n);
            }
        }
    } else if (r.startsWith(".+T")) {
        // The older tables keep names and flags apart. They are joined into the same 16-byte
        // records, three forms from the first table and seven from the second, so that one loop
        // below serves both. A flag beyond the end of the answer counts as 'S'.
        const int p = g == V::swdA ? 72 : 36;
        for (int i = 0; i < 3; ++i)
            b += QByteArray(1, Byte(r, 80 + i, 'S')) + Copia(r, p + 15 * i, 15);
        r = envia("296");
        if (r.startsWith(".+T"))
            for (int j = 0; j < 7; ++j)
                b += QByteArray(1, Byte(r, 112 + j, 'S')) + Copia(r, 8 + 15 * j, 15);
    }
    // Called after the queries, so an exception from the printer leaves the earlier list
    // untouched.
    TVURiECFClass::CarregaFormasPagamento();
    for (int i = 1; i <= 20; ++i) {
        QByteArray rec = b.mid(16 * i - 16, 16);
        while (rec.endsWith(' '))
            rec.chop(1);
        const QByteArray desc = rec.mid(1);
        // The forms are numbered without gaps, so the first empty name is the end.
        if (desc.isEmpty())
            break;
        auto *f = new TVURiECFFormaPagamento();
        f->Indice = QString::fromLatin1(Zeros(i, 2));
        f->Descricao = CodePage::fromWindows1252(desc);
        f->PermiteVinculado = Byte(rec, 0) != 'N';
        fpFormasPagamento->Add(f);
    }
}

void TVURiECFSweda::LerTotaisFormaPagamento()
{
    if (!depoisDe(V::swdB))
        return;
    if (!fpFormasPagamento)
        CarregaFormasPagamento();
    QByteArray b;
    // Ten records of 16 bytes, 112 from the first register and 48 from the second; the total is
    // the last twelve digits of each.
    QByteArray r = registro("6");
    if (!r.isEmpty())
        b += Copia(r, 8, 112);
    r = registro("7");
    if (!r.isEmpty())
        b += Copia(r, 8, 48);
    // ST has ten more totals without the four leading digits. Four zeros are put in front so that
    // the stride of 16 also holds for forms 11 to 20.
    if (VersaoSweda() == V::swdST) {
        r = registro("L");
        if (!r.isEmpty())
            for (int i = 0; i < 10; ++i)
                b += "0000" + Copia(r, 8 + 12 * i, 12);
    }
    for (int k = 0; k < fpFormasPagamento->Count(); ++k)
        fpFormasPagamento->GetObject(k)->Total = ArredondaECF::ParEven(valor(b.mid(16 * k + 4, 12)), 2);
}

void TVURiECFSweda::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao)
{
    const V g = VersaoSweda();
    // Before D the voucher permission cannot be chosen and is taken as given.
    const bool pv = g >= V::swdD ? PermiteVinculado : true;
    const bool novo = g >= V::swdC;
    const QByteArray rec = (novo ? QByteArray(pv ? "S" : "N") : QByteArray()) + Direita(Descricao, 15);
    QByteArray x;
    // ST receives the new form alone. The other generations are sent a table, into which the new
    // record is placed.
    if (g == V::swdST) {
        x = rec;
    } else {
        CarregaFormasPagamento();
        for (int i = 0; i < FormasPagamento()->Count(); ++i) {
            const TVURiECFFormaPagamento *f = FormasPagamento()->GetObject(i);
            if (novo)
                x += (f->PermiteVinculado ? "S" : "N") + Direita(W(f->Descricao), 15);
        }
        // A position from 1 to 10 becomes the offset of its record, 3 giving 32 with records of
        // 16; otherwise the form goes to the end.
        const int a = Posicao.trimmed().toInt();
        if (a >= 1 && a <= 10)
            x.insert(novo ? 16 * a - 16 : 15 * a - 15, rec);
        else
            x += rec;
        // Ten records are the limit, 160 bytes with the flag and 150 without it.
        if (x.size() > (novo ? 160 : 150))
            throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Formas de Pagamento"));
    }
    envia("39" + x);
    // The list is read back: the printer numbered the new form.
    CarregaFormasPagamento();
}

void TVURiECFSweda::CarregaRelatoriosGerenciais()
{
    TVURiECFClass::CarregaRelatoriosGerenciais();
    // Without MFD the list stays as the base class left it; the tables below are not asked for.
    if (!MFD())
        return;
    try {
        QByteArray d;
        // 120 + 120 + 120 + 90 = 450 bytes, 30 names of 15. A refused table ends the loop and
        // leaves the remaining names empty.
        for (const auto &[t, n] : {std::pair{"M", 120}, std::pair{"N", 120}, std::pair{"O", 120}, std::pair{"P", 90}}) {
            const QByteArray r = tabela(t);
            if (r.isEmpty())
                break;
            d += Copia(r, 8, n);
        }
        // The counters of the 30 reports, four digits each, in the same order as the names.
        const QByteArray c = Copia(registro("K"), 8, 120);
        for (int i = 1; i <= 30; ++i) {
            const QByteArray desc = d.mid(15 * (i - 1), 15).trimmed();
            // Free entries are blank or have 255 as their second byte. They are skipped, but
            // Indice keeps the printer's number, so gaps are possible.
            if (desc.isEmpty() || quint8(Byte(desc, 1)) == 255)
                continue;
            auto *rg = new TVURiECFRelatorioGerencial();
            rg->Indice = QString::fromLatin1(Zeros(i, 2));
            rg->Descricao = CodePage::fromWindows1252(desc);
            rg->Contador = qint32(Inteiro(c.mid(4 * (i - 1), 4)));
            fpRelatoriosGerenciais->Add(rg);
        }
    } catch (...) {
        fpRelatoriosGerenciais.reset();
        throw;
    }
}

void TVURiECFSweda::ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao)
{
    CarregaRelatoriosGerenciais();
    Descricao = Descricao.trimmed();
    bool ok = false;
    int n = Posicao.trimmed().toInt(&ok);
    if (!ok)
        n = -1;
    if (!MFD())
        throw EVURiECFErro(QStringLiteral("Impressoras sem MFD não suportam Programação de Relatórios Gerenciais"));
    const QString d = CodePage::fromWindows1252(Descricao);
    // The printer is not asked to store a name twice; the comparison follows the list loaded
    // above.
    if (AchaRGDescricao(d, true, true))
        throw EVURiECFErro(QStringLiteral("Relatório Gerencial (") + d + QStringLiteral(") já existe."));
    // Position 1 is not handed out: without a usable number the search starts at 2, and finding
    // nothing up to 30 means the table is full.
    if (n < 2 || n > 30) {
        n = 2;
        while (n <= 30 && AchaRGIndice(QString::fromLatin1(Zeros(n, 2))))
            ++n;
        if (n > 30)
            throw EVURiECFErro(QStringLiteral("Não há espaço para programar novos RGs"));
    }
    // The command carries the name and no position, so the list is read back to learn which number
    // it received.
    envia("32" + Direita(Descricao, 15));
    CarregaRelatoriosGerenciais();
}

void TVURiECFSweda::CarregaComprovantesNaoFiscais()
{
    const bool novo = depoisDe(V::swdB);
    QList<std::pair<const char *, int>> q;
    // Newer generations hold the names in seven tables, older ones in three, 15 bytes a name: the
    // older 120 + 120 + 60 bytes make 20 entries.
    if (novo)
        q = {{"7", 120}, {"8", 120}, {"9", 120}, {"A", 120}, {"B", 120}, {"C", 120}, {"D", 60}};
    else
        q = {{"7", 120}, {"8", 120}, {"9", 60}};
    QByteArray d;
    for (const auto &[t, n] : q) {
        QByteArray r;
        try {
            // A refused table is treated like an empty answer. The method then returns before the
            // old list is replaced, so a partial reading does not pass for the whole table.
            r = tabela(t);
        } catch (const EVURiECFErro &) {
            r.clear();
        }
        if (r.isEmpty()) {
            // Left as it was; a list that never loaded counts as empty.
            if (!fpComprovantesNaoFiscais)
                fpComprovantesNaoFiscais = std::make_unique<TVURiECFComprovantesNaoFiscais>();
            return;
        }
        d += Copia(r, 8, n);
    }
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    for (int i = 1; i <= 50; ++i) {
        const QByteArray desc = d.mid(15 * i - 15, 15).trimmed();
        if (desc.isEmpty())
            continue;
        auto *c = new TVURiECFComprovanteNaoFiscal();
        // The first two entries have letters for codes, the rest are numbered from the third on:
        // entry 3 is "01" and entry 50 is "48". "A " and "B " keep their blank because codes are
        // two characters wide.
        c->Indice = i == 1 ? QStringLiteral("A ") : i == 2 ? QStringLiteral("B ") : QString::fromLatin1(Zeros(i - 2, 2));
        c->Descricao = CodePage::fromWindows1252(desc);
        fpComprovantesNaoFiscais->Add(c);
    }
}

void TVURiECFSweda::LerTotaisComprovanteNaoFiscal()
{
    if (!depoisDe(V::swdB))
        return;
    if (!fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
    QByteArray b;
    // Records of 16 bytes, four of counter and twelve of total: two from register 7, seven from
    // each of the six that follow and six from register E, 50 in all.
    QByteArray r = registro("7");
    if (!r.isEmpty())
        b += Copia(r, 88, 32);
    for (const char *reg : {"8", "9", "A", "B", "C", "D"}) {
        r = registro(reg);
        if (!r.isEmpty())
            b += Copia(r, 8, 112);
    }
    r = registro("E");
    if (!r.isEmpty())
        b += Copia(r, 8, 96);
    // Starts at the third entry, whose record is the first in the string: k = 2 gives offset 0.
    // The two lettered entries are not read here.
    for (int k = 2; k < fpComprovantesNaoFiscais->Count(); ++k) {
        const QByteArray rec = b.mid(16 * k - 32, 16);
        TVURiECFComprovanteNaoFiscal *c = fpComprovantesNaoFiscais->GetObject(k);
        c->Contador = qint32(Inteiro(rec.left(4)));
        c->Total = ArredondaECF::ParEven(valor(rec.mid(4, 12)), 2);
    }
}

void TVURiECFSweda::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &TipoIn, const QString &Posicao)
{
    // Without a type the voucher counts as an entry of money, "+".
    QString Tipo = TipoIn.trimmed();
    if (Tipo.isEmpty())
        Tipo = QStringLiteral("+");
    if (Tipo != QLatin1String("&") && Tipo != QLatin1String("+") && Tipo != QLatin1String("-"))
        throw EVURiECFErro(QStringLiteral("Os Tipos válidos para Sweda são:\r\n&  Criaçao de um novo Grupo (Titulo)\r\n+  "
                                          "Entrada de Recursos\r\n-  Saida de Recursos\r\n\r\nDentro de um Grupo "
                                          "(titulo) deve ter\r\napenas legendas de mesmo sinal"));
    if (!fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
    QByteArray x;
    int b = 0;
    // Up to D the whole list is sent again with the new name in it. The first two entries are left
    // out, because the lettered vouchers are not part of the programmed table.
    if (VersaoSweda() <= V::swdD) {
        TVURiECFComprovantesNaoFiscais *l = ComprovantesNaoFiscais();
        for (int i = 2; i < l->Count(); ++i)
            x += Direita(W(l->GetObject(i)->Descricao), 15);
        const int p = Posicao.trimmed().toInt();
        b = p >= 1 && p <= 50 ? p : 0;
    }
    // The sign takes the first of the 15 characters, which leaves 14 for the name.
    // AchaCNFDescricao and RegistraItemNaoFiscal count on finding it there.
    const QByteArray r = Direita(Tipo.toLatin1() + Descricao, 15);
    if (b == 0)
        x += r;
    else
        x.insert(15 * b - 15, r);
    // 750 bytes are 50 names.
    if (x.size() > 750)
        throw EVURiECFErro(QStringLiteral("Não há espaço para programar novos Comprovantes não Fiscais"));
    envia("38N" + x);
    // Read back: the printer gave the new voucher its index.
    CarregaComprovantesNaoFiscais();
}

TVURiECFComprovanteNaoFiscal *TVURiECFSweda::AchaCNFDescricao(const QString &DescricaoIn, bool BuscaExata,
                                                              bool IgnorarCase)
{
    if (!fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
    QString d = DescricaoIn.trimmed();
    if (IgnorarCase)
        d = d.toUpper();
    TVURiECFComprovantesNaoFiscais *l = ComprovantesNaoFiscais();
    for (int i = 0; i < l->Count(); ++i) {
        QString x = l->GetObject(i)->Descricao;
        if (IgnorarCase)
            x = x.toUpper();
        // The stored name may begin with its sign, so a match at 0 or at 1 counts: "SANGRIA" finds
        // "+SANGRIA". The exact search then requires the rest of the name to be equal.
        const qsizetype p = x.indexOf(d);
        if (p != 0 && p != 1)
            continue;
        if (BuscaExata && x.mid(p) != d)
            continue;
        return l->GetObject(i);
    }
    return nullptr;
}

TVURiECFComprovanteNaoFiscal *TVURiECFSweda::AchaCNFIndice(const QString &Indice)
{
    TVURiECFComprovantesNaoFiscais *l = ComprovantesNaoFiscais();
    for (int i = 0; i < l->Count(); ++i)
        if (l->GetObject(i)->Indice.trimmed() == Indice.trimmed())
            return l->GetObject(i);
    return nullptr;
}

void TVURiECFSweda::RegistraItemNaoFiscal(const QString &CodCNFIn, double Valor, const QByteArray &)
{
    // The printer's voucher codes have two characters ("A ", "B ", "01" ...).
    const QString CodCNF = CodCNFIn.trimmed().leftJustified(2, QLatin1Char(' '));
    const V g = VersaoSweda();
    // The first item also opens the receipt. While the printer reports one open, further items go
    // straight to the registration below.
    if (GetEstado() != TVURiECFEstado::estNaoFiscal) {
        QString grupo;
        bool ok = false;
        int n = CodCNF.trimmed().toInt(&ok);
        if (ok) {
            // Walks back from the voucher to the title of its group, marked '&': for 05, with 04
            // an ordinary entry and 03 a title, the receipt opens with 03. A missing number ends
            // the search.
            for (--n; n >= 1; --n) {
                TVURiECFComprovanteNaoFiscal *c = AchaCNFIndice(QString::fromLatin1(Zeros(n, 2)));
                if (!c)
                    break;
                if (c->Descricao.left(3).contains(QLatin1Char('&'))) {
                    grupo = c->Indice;
                    break;
                }
            }
        }
        // Lettered vouchers and those without a title above them open the receipt with their own
        // code.
        if (grupo.isEmpty())
            grupo = CodCNF;
        envia("19" + grupo.toLatin1(), g == V::swdST ? 5 : 15, true);
        fsTotalPago = -1;
    }
    // From B on the command has a further field of 40 characters, sent blank.
    envia("07" + CodCNF.toLatin1() + cents(Valor, 12) + (g >= V::swdB ? QByteArray(40, ' ') : QByteArray()));
}

void TVURiECFSweda::NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                      const QByteArray &Obs, int IndiceBMP)
{
    // Goes through the facade's public calls and not the driver's own methods, so that the facade
    // keeps its view of the document.
    ECFFacade *o = Owner();
    try {
        o->AbreNaoFiscal({}, {}, {});
        o->RegistraItemNaoFiscal(CodCNF, Valor, {});
        // Subtotal and payment may fail without ending the sequence; the closing that follows
        // shows whether the receipt is complete.
        try {
            o->SubtotalizaNaoFiscal(0, {});
        } catch (const std::exception &) {
        }
        try {
            o->EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, {}, false);
        } catch (const std::exception &) {
        }
        o->FechaNaoFiscal(Obs, IndiceBMP);
    } catch (...) {
        // An open receipt would block the next document, so a cancel is tried. Its own failure is
        // swallowed, and the bare throw passes on the first exception, not that of the cancel.
        try {
            o->CancelaNaoFiscal();
        } catch (...) {
        }
        throw;
    }
}

void TVURiECFSweda::AbreRelatorioGerencial(int Indice)
{
    QByteArray p = "S";
    AguardaImpressao = true;
    // Up to D the report header gets a minimum wait of 30 seconds in place of the one
    // EnviaComando_ECF would work out from the time-out.
    if (EsperaMinimaImpressao && VersaoSweda() <= V::swdD)
        fsEsperaMinima = QDateTime::currentDateTime().addSecs(30);
    // The printer chooses the report by name, so the number is looked up first and an unknown one
    // ends in an exception. 0 is the general report, with "S" alone.
    if (Indice > 0) {
        TVURiECFRelatorioGerencial *rg = AchaRGIndice(QString::fromLatin1(Zeros(Indice, 2)));
        if (!rg)
            throw EVURiECFErro(QStringLiteral("Relatório Gerencial: ") + QString::number(Indice)
                               + QStringLiteral(" não foi cadastrado."));
        p = "S" + Direita(W(rg->Descricao), 15);
    }
    envia("13" + p, VersaoSweda() == V::swdST ? 10 : 50, true);
}

void TVURiECFSweda::LinhaRelatorioGerencial(const QByteArray &Linha, int) { ImprimeLinhaALinha(Linha, "080"); }

void TVURiECFSweda::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &, double)
{
    bool ok = false;
    const int n = COO.trimmed().toInt(&ok);
    // Kept in a field because ImprimeViasCupomVinculado opens the same voucher again for further
    // copies. A coupon number that is not numeric becomes four blanks.
    fsCMDVinculado = (ok ? Zeros(n, 4) : QByteArray(4, ' ')) + CodFormaPagto.toLatin1();
    const V g = VersaoSweda();
    const QByteArray e = g == V::swdB || g == V::swdD || g == V::swdST ? QByteArray(20, ' ') + "01" : QByteArray();
    envia("1900" + fsCMDVinculado + e, g == V::swdST ? 5 : 10, true);
    aguardaEstado({TVURiECFEstado::estNaoFiscal}, 2000);
    // Read and cleared by FechaRelatorio, which treats version 1.1 differently after a linked
    // voucher.
    fsEmVinculado = true;
}

void TVURiECFSweda::FechaRelatorio()
{
    const V g = VersaoSweda();
    // Closes whatever the printer says is open, judging by its status and not by what the driver
    // opened. With nothing open it comes down to the status query, so CancelaCupom can call it
    // without harm.
    const Status28 s(status28(), depoisDe(V::swdB));
    bool espera = false;
    if (s.p >= 0) {
        QByteArray suf;
        if (g == V::swdST)
            suf = "N";
        else if ((g == V::swdB && fsNumVersao.trimmed() != QLatin1String("1.1")) || g == V::swdC)
            suf = "NN";
        // Receipts and linked vouchers close with "12", reports running under an X reading with
        // "08". The letter 'C' marks that no document is open.
        if ((s.letra != 'C' && s.operacao == "N.FISCAL") || (s.documento == "08" && s.operacao == "VENDAS")) {
            envia("12" + suf, 10, true);
            // Generation D gets the closing twice, the second time with the flag.
            if (g == V::swdD)
                envia("12N", 10, true);
            espera = true;
        } else if (s.letra != 'C' && s.operacao == "LEIT. X") {
            envia("08", 10, true);
            espera = true;
        }
    }
    if (g == V::swdB && fsNumVersao.trimmed() == QLatin1String("1.1") && fsEmVinculado) {
        // Cleared before the command, so that a failure does not bring it back on the next
        // closing. "13N" is the command LeituraX sends; errors in this step are ignored.
        fsEmVinculado = false;
        try {
            envia("13N");
            GetDataHora();
        } catch (const std::exception &) {
        }
    }
    // Waits for the free state just when a closing was sent.
    if (espera)
        aguardaEstado({TVURiECFEstado::estLivre}, 2000);
}

void TVURiECFSweda::ImprimeViasRelatorioGerencial(const QStringList &Relatorio, int Vias, int)
{
    const bool antigo = VersaoSweda() < V::swdC;
    ECFFacade *o = Owner();
    for (int i = 1; i <= Vias; ++i) {
        const QString texto = antigo ? FormataMensagemECF(QStringLiteral("Enviando %s  %dª Via "), QStringLiteral("sd"),
                                                          {QStringLiteral("Relatório Gerencial"), i})
                                     : FormataMensagemECF(MsgRelatorio, QStringLiteral("sd"),
                                                          {QStringLiteral("Relatório Gerencial"), i});
        FormMsgPinta(texto);
        // The lines are cut at the column width, not wrapped.
        for (const QString &l : Relatorio)
            o->LinhaRelatorioGerencial(W(l).left(Colunas()), 0);
        // Feed and cut separate the copies; the last one is left to the closing. Before C there is
        // no pause in between.
        if (i < Vias) {
            o->PulaLinhas(0);
            o->CortaPapel(false);
            if (!antigo)
                AguardaPausaRelatorio(i);
        }
    }
    FormMsgPinta(antigo ? QStringLiteral("Imprimindo Relatório Gerencial") : QStringLiteral("Fechando Relatório Gerencial"));
    o->FechaRelatorio();
}

void TVURiECFSweda::ImprimeViasCupomVinculado(const QStringList &Relatorio, int Vias)
{
    if (VersaoSweda() >= V::swdC) {
        TVURiECFClass::ImprimeViasCupomVinculado(Relatorio, Vias);
        return;
    }
    // Up to B each copy is the voucher opened again, and every copy is closed at the end.
    for (int i = 1; i <= Vias; ++i) {
        FormMsgPinta(FormataMensagemECF(QStringLiteral("Enviando %s  %dª Via "), QStringLiteral("sd"),
                                        {QStringLiteral("Cupom Vinculado"), i}));
        for (const QString &l : Relatorio)
            LinhaCupomVinculado(W(l).left(Colunas()));
        // The copy after this one needs an open voucher, so the stored command is sent again
        // without touching fsEmVinculado.
        if (i < Vias) {
            PulaLinhas(0);
            envia("1900" + fsCMDVinculado);
        }
    }
    // As many closings as openings, with a pause before each but the first.
    for (int i = Vias; i >= 1; --i) {
        if (i < Vias)
            AguardaPausaRelatorio(i);
        FechaRelatorio();
    }
}

void TVURiECFSweda::PulaLinhas(int NumLinhas)
{
    // 0 stands for the configured distance between coupons. The command has a single digit, so
    // anything above 8 is sent as 9.
    if (NumLinhas == 0)
        NumLinhas = LinhasEntreCupons;
    if (NumLinhas > 8)
        NumLinhas = 9;
    envia((VersaoSweda() == V::swdA ? "089D" : "089") + QByteArray::number(NumLinhas));
}

void TVURiECFSweda::CortaPapel(bool CorteParcial)
{
    if (MFD())
        envia("087");
    else
        TVURiECFClass::CortaPapel(CorteParcial);
}

void TVURiECFSweda::AbreGaveta()
{
    const char l = fsModeloSweda;
    try {
        // Chosen by the model letter, not by the generation. A failing drawer must not stop a
        // sale, so the error is dropped after a short pause.
        envia(l == 'B' || l == 'C' || l == 'E' || l == 'H' ? "21" : "42");
    } catch (const std::exception &) {
        dorme(300);
    }
}

void TVURiECFSweda::MudaHorarioVerao(bool EHorarioVerao) { envia(EHorarioVerao ? "36S" : "36N", 3); }

void TVURiECFSweda::CorrigeEstadoErro(bool Reducao)
{
    TVURiECFClass::CorrigeEstadoErro(Reducao);
    // After the base class has cleared the state, the computer's clock is sent as hour, minute,
    // second and date. A printer that refuses it is left as it is.
    try {
        envia("35" + QDateTime::currentDateTime().toString(QStringLiteral("HHmmssddMMyy")).toLatin1());
    } catch (const std::exception &) {
    }
}

void TVURiECFSweda::IdentificaPAF(const QString &NomeVersao, const QString &MD5)
{
    envia("57" + Direita(W(MD5), 42) + Direita(W(NomeVersao), 42));
}

void TVURiECFSweda::ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                                  const QDateTime &Data, const QString &Observacao)
{
    if (!GetChequePronto())
        throw EVURiECFErro(QStringLiteral("Cheque não está posicionado"));
    bool ok = false;
    int banco = Banco.trimmed().toInt(&ok);
    if (!ok)
        banco = 1;
    // The names of payee, place and currency go first, in fixed widths of 80, 30, 20 and 20; the
    // cheque command after it refers to the amount alone.
    envia("44" + Direita(W(Favorecido), 80) + Direita(W(Cidade), 30) + Direita("Real", 20) + Direita("Reais", 20));
    dorme(300);
    const QByteArray obs = Direita(W(Observacao), 120);
    // A resent command would print the cheque a second time, so retries are off until Volta
    // restores the setting on leaving, exceptions included.
    const bool retentar = Retentar;
    Retentar = false;
    struct Volta
    {
        TVURiECFClass &d;
        bool r;
        ~Volta() { d.Retentar = r; }
    } volta{*this, retentar};
    const QByteArray cmd = "24" + Zeros(banco, 3) + cents(Valor, 12) + " " + obs + "4"
                           + Data.date().toString(QStringLiteral("ddMMyyyy")).toLatin1();
    QElapsedTimer t0;
    t0.start();
    envia(cmd, 25, true);
    // Generation B is sent the command twice, and the time for the removal counts from the second.
    if (VersaoSweda() == V::swdB) {
        t0.restart();
        envia(cmd, 25, true);
    }
    // Bounded wait for the cheque to be taken out; the operator may end it.
    qint64 limiteMs = 25000;
    for (;;) {
        bool presente = true;
        while (t0.elapsed() < limiteMs) {
            // A failed query counts as "still there", so the method does not return early because
            // of a reading error.
            try {
                presente = GetChequePronto();
            } catch (const std::exception &) {
                presente = true;
                dorme(100);
            }
            if (!presente)
                return;
        }
        if (DialogService::current().messageBox(DlgKind::Information, applicationTitle(),
                                                QStringLiteral("Favor remover o cheque e pressionar OK"),
                                                DlgButtons::OkCancel)
            != DlgResult::Ok)
            return;
        // After OK the operator has five more seconds before being asked again. Another answer
        // than OK ends the wait, and the method returns normally.
        t0.restart();
        limiteMs = 5000;
    }
}

QByteArray TVURiECFSweda::LeituraCMC7()
{
    QByteArray r;
    if (MFD() && VersaoSweda() == V::swdST) {
        QByteArray a = envia("492", 13);
        while (a.endsWith('\r') || a.endsWith('\n'))
            a.chop(1);
        // Takes off the two characters in front and the brace behind: ".{123}" gives "123". Other
        // printers and other answers yield an empty result.
        if (a.startsWith(".{"))
            r = a.mid(2, a.size() - 3);
    }
    dorme(100);
    return r;
}

// ================================================================================================
// Counters and totals

QString TVURiECFSweda::contador(const char *regMFD, int posMFD, const char *regOutros, int posOutros, int n,
                                int digitos)
{
    // Up to three attempts, since a register can come back empty. Printers with MFD use one
    // register and the rest another; a null second register means that the counter does not exist
    // there and the result is an empty string.
    for (int i = 0; i < 3; ++i) {
        QByteArray r;
        if (MFD())
            r = Copia(registro(regMFD), posMFD, n);
        else if (regOutros)
            r = Copia(registro(regOutros), posOutros, n);
        if (!r.isEmpty())
            return QString::fromLatin1(Zeros(Inteiro(r), digitos));
        dorme(100);
    }
    return {};
}

// The field is six digits wide with MFD and four without, but the result has six either way:
// "0041" becomes "000041".
QString TVURiECFSweda::GetNumCupom() { return contador("H", 73, "1", 14, MFD() ? 6 : 4, 6); }
QString TVURiECFSweda::GetNumCCF() { return contador("H", 61, "1", 121, MFD() ? 6 : 4, 6); }
QString TVURiECFSweda::GetNumGNF() { return contador("H", 49, "1", 117, MFD() ? 6 : 4, 6); }
QString TVURiECFSweda::GetNumGRG() { return contador("H", 55, nullptr, 0, 6, 6); }
QString TVURiECFSweda::GetNumCDC() { return contador("H", 79, nullptr, 0, 4, 4); }

QString TVURiECFSweda::GetNumCRO()
{
    // Kept until the next Ativar. An empty answer is not stored, so a failed reading is tried
    // again.
    if (fsNumCRO.isEmpty()) {
        const QByteArray r = depoisDe(V::swdB) ? Copia(registro("G"), 16, 4) : Copia(registro("9"), 116, 4);
        if (!r.isEmpty())
            fsNumCRO = QString::fromLatin1(Zeros(Inteiro(r), 4));
    }
    return fsNumCRO;
}

QString TVURiECFSweda::GetNumECF()
{
    if (fsNumECF.isEmpty()) {
        // The number is taken from the three characters right after ".+C", from the head of the
        // answer rather than its data, and widened to four digits.
        const QByteArray r = Copia(registro("F"), 4, 3);
        if (!r.isEmpty())
            fsNumECF = QString::fromLatin1(Zeros(Inteiro(r), 4));
    }
    return fsNumECF;
}

QString TVURiECFSweda::GetNumSerie()
{
    const V g = VersaoSweda();
    // The serial number's 20 characters: the version begins at 28.
    if (g == V::swdST)
        return QString::fromLatin1(Copia(registro("H"), 8, 20)).trimmed();
    if (g >= V::swdB)
        return QString::fromLatin1(Copia(registro("3"), 13, 9)).trimmed();
    return QString::fromLatin1(Copia(registro("2"), 8, 11)).trimmed();
}

QString TVURiECFSweda::GetNumCRZ() { return QString::fromLatin1(Copia(registro("1"), 41, 4)); }

QString TVURiECFSweda::GetNumCOOInicial()
{
    const V g = VersaoSweda();
    if (g == V::swdA)
        return QString::fromLatin1(Copia(registro("1"), 14, 4));
    if (g >= V::swdB && g <= V::swdD)
        return QString::fromLatin1(Copia(registro("G"), 8, 4));
    return QString::fromLatin1(Copia(registro("H"), 49, 6));
}

int TVURiECFSweda::GetNumUltItem()
{
    const QByteArray r = status28();
    if (!r.startsWith(".+0"))
        return 0;
    bool ok = false;
    // The three digits in front of the letter in the longer status layout. Something else than a
    // number is reported and not passed off as item 0.
    const int n = Copia(r, 7, 3).toInt(&ok);
    if (!ok)
        throw EVURiECFErro(QStringLiteral("'%1' não é um número válido").arg(QString::fromLatin1(Copia(r, 7, 3))));
    return n;
}

QString TVURiECFSweda::GetNumReducoesZRestantes()
{
    return QString::number(3693 - Inteiro(GetNumCRZ().toLatin1())).rightJustified(4, QLatin1Char('0'));
}

QString TVURiECFSweda::proprietario(int pos, int n)
{
    QString r;
    // Up to five owners are stored one after the other. The loop does not stop at the first, so
    // the last table with a filled name field, the current owner, supplies the result.
    for (const char *t : {"H", "I", "J", "K", "L"}) {
        const QByteArray a = tabela(t);
        if (!Copia(a, 8, 22).trimmed().isEmpty())
            r = QString::fromLatin1(Copia(a, pos, n));
    }
    return r;
}

QString TVURiECFSweda::GetUsuarioAtual()
{
    QString r;
    int u = 0;
    for (const char *t : {"H", "I", "J", "K", "L"}) {
        // Counts the tables along with the loop; if J is the last one filled, the result is
        // "0003". With none filled it is empty.
        ++u;
        if (!Copia(tabela(t), 8, 22).trimmed().isEmpty())
            r = QString::number(u).rightJustified(4, QLatin1Char('0'));
    }
    return r;
}

QByteArray TVURiECFSweda::GetCliche()
{
    QByteArray c;
    QByteArray r = tabela("1");
    // The header has five lines of 40 characters, two in each of the first two tables and one in
    // the third. One byte lies between two lines, hence 12 and 53. A refused table just leaves its
    // lines out.
    if (!r.isEmpty())
        c += Copia(r, 12, 40) + "\r\n" + Copia(r, 53, 40) + "\r\n";
    r = tabela("2");
    if (!r.isEmpty())
        c += Copia(r, 9, 40) + "\r\n" + Copia(r, 50, 40) + "\r\n";
    r = tabela("3");
    if (!r.isEmpty())
        c += Copia(r, 9, 40);
    return c;
}

QDateTime TVURiECFSweda::GetDataHora()
{
    const Status28 s(status28(), depoisDe(V::swdB));
    if (s.p < 0)
        return {};
    // The answer has hours and minutes, so the seconds are 0. Without the '!' mark the result is
    // an invalid date, which callers have to expect.
    const QByteArray h = s.campo(7, 4);
    return QDateTime(dataDe(s.campo(1, 6)), QTime(int(Inteiro(h.left(2))), int(Inteiro(h.mid(2, 2)))));
}

QDateTime TVURiECFSweda::GetDataHoraSB()
{
    const QByteArray r = envia("29H");
    if (!r.contains('H'))
        return {};
    // With MFD the ten digits of date and time start four characters later.
    const int p = MFD() ? 71 : 67;
    const QDate d = dataDe(Copia(r, p, 2) + Copia(r, p + 2, 2) + Copia(r, p + 4, 2));
    return QDateTime(d, QTime(int(Inteiro(Copia(r, p + 6, 2))), int(Inteiro(Copia(r, p + 8, 2)))));
}

QDateTime TVURiECFSweda::GetDataMovimento()
{
    const QByteArray r = registro("1");
    // Without an answer the day counts as today.
    if (r.isEmpty())
        return QDateTime(QDate::currentDate(), QTime(0, 0));
    return QDateTime(dataDe(Copia(r, 8, 6)), QTime(0, 0));
}

double TVURiECFSweda::total(const char *r, int pos, int n) { return valor(Copia(registro(r), pos, n)); }

double TVURiECFSweda::GetTotalCancelamentos()
{
    // Both amounts come from the same answer, which spares a second query and keeps them from
    // different moments.
    const QByteArray r = registro("1");
    return valor(Copia(r, 61, 12)) + valor(Copia(r, 77, 12));
}

// ================================================================================================
// Readings

void TVURiECFSweda::LeituraX() { envia("13N", VersaoSweda() == V::swdST ? 20 : 120, true); }

// Collects a reading sent to the computer block by block: the command brings the first, "++" each
// further one, until ".]}" ends it. What was collected is then split into lines without the block
// headers.
void TVURiECFSweda::CapturaRespostaSerial(const QByteArray &Comando, QStringList &Linhas)
{
    Linhas.clear();
    const bool retentar = Retentar;
    const int inicio = TempoInicioMsg;
    // A repeated "++" would ask for the block after the missing one and leave a gap, so retries
    // are off. Volta restores both settings on every way out.
    Retentar = false;
    TempoInicioMsg = 10;
    struct Volta
    {
        TVURiECFClass &d;
        bool r;
        int t;
        ~Volta()
        {
            d.Retentar = r;
            d.TempoInicioMsg = t;
        }
    } volta{*this, retentar, inicio};
    QByteArray buf;
    try {
        buf = EnviaComando(Comando, 10);
        for (;;) {
            QByteArray mais;
            try {
                mais = EnviaComando("++", 10);
            } catch (const std::exception &) {
                // If a later block fails, "41" ends the transfer and the blocks received so far
                // are still delivered. If the first command fails, "41" is sent too, but the
                // exception goes on to the caller.
                try {
                    EnviaComando("41");
                } catch (const std::exception &) {
                }
                break;
            }
            buf += mais;
            if (mais.contains(".]}"))
                break;
        }
    } catch (...) {
        try {
            EnviaComando("41");
        } catch (...) {
        }
        throw;
    }
    buf.replace(".]}", "");
    while (!buf.isEmpty()) {
        qsizetype pf = buf.indexOf('}');
        if (pf < 0)
            pf = buf.size();
        // A line lies between the six header bytes and the brace: in ".+D001ABC}" pi is 0 and pf
        // 9, which leaves "ABC". If no header comes before the brace, -6 cancels the offset and
        // the text is taken from the start.
        qsizetype pi = buf.indexOf(".+");
        if (pi < 0 || pi > pf)
            pi = -6;
        Linhas << CodePage::fromWindows1252(buf.mid(pi + 6, pf - pi - 6));
        // Removes the block with its brace. A rest without a brace has been taken as the last line
        // and empties the buffer.
        buf.remove(0, pf + 1);
    }
}

void TVURiECFSweda::LeituraXSerial(QStringList &Linhas)
{
    Linhas.clear();
    // The older generations cannot send the reading to the computer.
    if (VersaoSweda() != V::swdST)
        NaoImplementado(QStringLiteral("LeituraXSerial"));
    CapturaRespostaSerial("13|", Linhas);
}

void TVURiECFSweda::ReducaoZ(const QDateTime &DataHora)
{
    const V g = VersaoSweda();
    // Without a valid date the field is left out and not filled with zeros.
    const QByteArray d = DataHora.isValid() ? ddmmaa(DataHora) : QByteArray();
    AguardaImpressao = true;
    // The reduction prints for a long time; up to D the printer is not asked for its state during
    // the first 30 seconds.
    if (EsperaMinimaImpressao && g <= V::swdD)
        fsEsperaMinima = QDateTime::currentDateTime().addSecs(30);
    envia("14" + QByteArray(g >= V::swdB ? "N" : "") + d, 180, true);
    // After the reduction a printer is either free or wants an X reading first, and both end the
    // wait.
    aguardaEstado({TVURiECFEstado::estLivre, TVURiECFEstado::estRequerX}, 5000);
}

void TVURiECFSweda::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    const V g = VersaoSweda();
    const int t = g == V::swdST ? 40 : g == V::swdB ? 400 : 180;
    const QByteArray suf = g == V::swdST && Simplificada ? "NS" : "";
    // The time-out grows by one for each reduction in the range: on ST, 1 to 10 gives 9 + 40 = 49.
    // Generation B starts from 400. LeituraMemoriaFiscalData does the same with days.
    envia("15" + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4) + suf, ReducaoFinal - ReducaoInicial + t, true);
}

void TVURiECFSweda::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool Simplificada)
{
    const V g = VersaoSweda();
    const int t = g == V::swdST ? 40 : g == V::swdB ? 400 : 180;
    const QByteArray suf = g == V::swdST && Simplificada ? "NS" : "";
    envia("16" + ddmmaa(DataInicial) + ddmmaa(DataFinal) + suf, t + diasEntre(DataInicial, DataFinal), true);
}

void TVURiECFSweda::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                      bool Simplificada)
{
    // The '|' sends the reading to the computer, where LeituraMemoriaFiscalReducao has it printed;
    // the short form exists on ST alone.
    CapturaRespostaSerial("15" + Zeros(ReducaoInicial, 4) + Zeros(ReducaoFinal, 4) + "|"
                              + (VersaoSweda() == V::swdST && Simplificada ? "S" : ""),
                          Linhas);
}

void TVURiECFSweda::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                   QStringList &Linhas, bool Simplificada)
{
    CapturaRespostaSerial("16" + ddmmaa(DataInicial) + ddmmaa(DataFinal) + "|"
                              + (VersaoSweda() == V::swdST && Simplificada ? "S" : ""),
                          Linhas);
}

void TVURiECFSweda::LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList &Linhas, TVURiECFTipoDocumentoSet)
{
    if (VersaoSweda() != V::swdST)
        NaoImplementado(QStringLiteral("LeituraMFDSerial"));
    CapturaRespostaSerial("55" + Zeros(COOInicial, 6) + Zeros(COOFinal, 6) + "#", Linhas);
    dorme(300);
}

void TVURiECFSweda::LeituraMFDSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                         TVURiECFTipoDocumentoSet)
{
    if (VersaoSweda() != V::swdST)
        NaoImplementado(QStringLiteral("LeituraMFDSerial"));
    CapturaRespostaSerial("56" + ddmmaa(DataInicial) + ddmmaa(DataFinal) + "#", Linhas);
    dorme(300);
}

// ================================================================================================
// The maker's library

int TVURiECFSweda::chamaBiblioteca(const QByteArray &, const std::function<int(BibliotecaFabricante &)> &f)
{
    // Runs f with the maker's library loaded and its port open. The library needs the serial port
    // for itself, so the driver lends it out and takes it back at the end, whether f returns or
    // throws.
    const QString pasta = PastaDLL();
    if (!QFileInfo::exists(pasta + QStringLiteral("Swmfd.dll")))
        throw EVURiECFErro(QStringLiteral("Não foi encontrada a dll auxiliar Swmfd.dll."));
    QFile::remove(pasta + QStringLiteral("SWC.INI"));
    std::unique_ptr<BibliotecaFabricante> lib = CriaBiblioteca(pasta + QStringLiteral("CONVECF.DLL"));
    // Looks up a function and turns a failure into a message that names it. The casts further down
    // must match the library's own signatures, since nothing checks them.
    auto carrega = [&](const char *nome) -> void * {
        try {
            return lib->Funcao(nome);
        } catch (const EVURiECFErro &) {
            throw EVURiECFErro(QStringLiteral("Erro ao carregar a função:") + QString::fromLatin1(nome)
                               + QStringLiteral(" de: CONVECF.DLL"));
        }
    };
    // All functions are looked up before the port is lent, so an incomplete library fails while
    // the driver still holds its port.
    auto abre = reinterpret_cast<FnVoid>(carrega("ECF_AbrePortaSerial"));
    carrega("ECF_DownloadMFD");
    carrega("ECF_ReproduzirMemoriaFiscalMFD");
    auto fecha = reinterpret_cast<FnVoid>(carrega("ECF_FechaPortaSerial"));
    carrega("ECF_DownloadMF");
    // The order of declaration sets the order of release: fechaNoFim closes the library's port,
    // then the loan ends, and the library itself is unloaded last.
    EmprestimoPorta emprestimo(*this);
    const int r = abre();
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro: ") + QString::number(r) + QStringLiteral(" ao abrir a Porta com:\r\nECF_AbrePortaSerial"));
    // Created after the port was opened successfully, so a failed opening is not followed by a
    // closing.
    struct Fecha
    {
        FnVoid f;
        ~Fecha() { f(); }
    } fechaNoFim{fecha};
    return f(*lib);
}

namespace {
void exige(const QByteArray &nome, const QString &funcao)
{
    // A return value of 1 does not prove that a file was written, so its presence is checked after
    // the port is back.
    if (!QFileInfo::exists(QString::fromLocal8Bit(nome)))
        throw EVURiECFErro(QStringLiteral("Erro na execução de ") + funcao + QStringLiteral(".\r\nArquivo: \"")
                           + QString::fromLocal8Bit(nome) + QStringLiteral("\" não gerado"));
}
QByteArray dataBarra(const QDateTime &d) { return d.date().toString(QStringLiteral("dd/MM/yy")).toLatin1(); }
} // namespace

void TVURiECFSweda::EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                       const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet)
{
    chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        // "1" selects a range of dates and "2", in EspelhoMFD_DLLCOO, one of coupon numbers. The
        // temporary byte arrays live until the call has returned, so their pointers are valid
        // during it.
        const int r = reinterpret_cast<FnDownloadMFD>(lib.Funcao("ECF_DownloadMFD"))(
            NomeArquivo.constData(), "1", dataBarra(DataInicial).constData(), dataBarra(DataFinal).constData(), "0");
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMFD.\r\nCod.: ") + QString::number(r));
        return r;
    });
    exige(NomeArquivo, QStringLiteral("ECF_DownloadMFD"));
}

void TVURiECFSweda::EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                                      TVURiECFTipoDocumentoSet)
{
    chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        const int r = reinterpret_cast<FnDownloadMFD>(lib.Funcao("ECF_DownloadMFD"))(
            NomeArquivo.constData(), "2", Zeros(COOInicial, 6).constData(), Zeros(COOFinal, 6).constData(), "0");
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMFD.\r\nCod.: ") + QString::number(r));
        return r;
    });
    exige(NomeArquivo, QStringLiteral("ECF_DownloadMFD"));
}

namespace {
QByteArray arquivoMF(const QByteArray &NomeArquivo)
{
    // The intermediate file is placed beside the requested one. One left by an earlier run is
    // deleted, so that it cannot be taken for the new download.
    const QString m = QFileInfo(QString::fromLocal8Bit(NomeArquivo)).absolutePath() + QStringLiteral("/MF.BIN");
    QFile::remove(m);
    return QFile::encodeName(m);
}
} // namespace

void TVURiECFSweda::ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                       const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet, TVURiECFFinalizaArqMFD)
{
    chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        const QByteArray m = arquivoMF(NomeArquivo);
        // Two steps: the fiscal memory is downloaded into the intermediate file, and from that the
        // requested file is produced for the range. The second step must not run without the
        // first.
        int r = reinterpret_cast<FnDownloadMF>(lib.Funcao("ECF_DownloadMF"))(m.constData());
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar xECFDownloadMF\r\nCod.: ") + QString::number(r));
        r = reinterpret_cast<FnReproduz>(lib.Funcao("ECF_ReproduzirMemoriaFiscalMFD"))(
            "2", dataBarra(DataInicial).constData(), dataBarra(DataFinal).constData(), NomeArquivo.constData(),
            m.constData());
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMFD.\r\nCod.: ") + QString::number(r));
        return r;
    });
    exige(NomeArquivo, QStringLiteral("ECF_DownloadMFD"));
}

void TVURiECFSweda::ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                           TVURiECFTipoDocumentoSet, TVURiECFFinalizaArqMFD,
                                           TVURiECFTipoContador TipoContador)
{
    chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        QByteArray a, b;
        // The width tells the counters apart: four digits for CRZ, seven for COO. Other counters
        // throw here with the port already open; the guards in chamaBiblioteca then close it and
        // give it back.
        if (TipoContador == TVURiECFTipoContador::tpcCRZ) {
            a = Zeros(ContInicial, 4);
            b = Zeros(ContFinal, 4);
        } else if (TipoContador == TVURiECFTipoContador::tpcCOO) {
            a = Zeros(ContInicial, 7);
            b = Zeros(ContFinal, 7);
        } else {
            throw EVURiECFErro(QStringLiteral("Tipo de contador desconhecido, tipos válidos: CRZ, COO"));
        }
        const QByteArray m = arquivoMF(NomeArquivo);
        int r = reinterpret_cast<FnDownloadMF>(lib.Funcao("ECF_DownloadMF"))(m.constData());
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar xECFDownloadMF\r\nCod.: ") + QString::number(r));
        r = reinterpret_cast<FnReproduz>(lib.Funcao("ECF_ReproduzirMemoriaFiscalMFD"))(
            "2", a.constData(), b.constData(), NomeArquivo.constData(), m.constData());
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar xECF_ReproduzirMemoriaFiscalMFD.\r\nCod.: ")
                               + QString::number(r));
        return r;
    });
    exige(NomeArquivo, QStringLiteral("ECF_DownloadMFD"));
}

void TVURiECFSweda::ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo)
{
    chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        GravaLog("   xECF_DownloadMF");
        // The library gets the same name the file is looked for under afterwards.
        const int r = reinterpret_cast<FnDownloadMF>(lib.Funcao("ECF_DownloadMF"))(NomeArquivo.constData());
        if (r != 1)
            throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMF.\r\nCod.: ") + QString::number(r));
        return r;
    });
    exige(NomeArquivo, QStringLiteral("ECF_DownloadMF"));
}

void RegistrarDriverSweda()
{
    // Makes the model known to the facade, which builds the driver through this function; it has
    // to run before the model is selected.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfSweda, [](TVURiECF &c) { return std::make_unique<TVURiECFSweda>(&c); });
}
