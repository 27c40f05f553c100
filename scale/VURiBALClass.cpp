/*
 * Carries out the request, pause, read and parse cycle that the scale models inherit, and logs its
 * steps. LePeso goes through LeituraUnica or AguardarRespostaPeso; both send SolicitarPeso and
 * call LeSerial, which hands the bytes to the virtual InterpretarRepostaPeso. A model can
 * therefore replace just its parser or its request. The result of the last read stays in
 * fpUltimaResposta and fpUltimoPesoLido, which the waiting code and the log read back.
 */
#include "scale/VURiBALClass.h"

#include "device/VURiDevice.h"
#include "platform/CodePage.h"
#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"
#include "platform/Paths.h"
#include "scale/PesoTexto.h"
#include "scale/VURiBAL.h"

#include <QDir>
#include <QFile>
#include <thread>

TVURiBALClass::TVURiBALClass(TVURiBAL *AOwner) : fpOwner(AOwner), fpDevice(nullptr)
{
    // Checked before the owner is used to reach the channel; the base cannot work without one.
    if (!AOwner)
        throw EVURiBALException(QStringLiteral("Essa Classe deve ser instanciada por TVURiBAL"));
    fpDevice = &AOwner->Device();
    fpDevice->SetDefaultValues();
    fpAtivo = false;
    // More than a label: LePeso compares this name to choose how to wait. Derived constructors run
    // later and put their own name here.
    fpModeloStr = QStringLiteral("Generica");
}

TVURiBALClass::~TVURiBALClass() = default;

void TVURiBALClass::setAtivo(bool value)
{
    if (value)
        Ativar();
    else
        Desativar();
}

// --- time ------------------------------------------------------------------------------------

int TVURiBALClass::RestanteMs(Clock::time_point prazo)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Clock::now()).count();
    // The cast drops fractions, so 0.9 ms left becomes 0 and a passed deadline is negative; both
    // are lifted to 1.
    return left > 1 ? int(left) : 1;
}

void TVURiBALClass::Pausa(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QByteArray TVURiBALClass::Hora()
{
    // In this Delphi-style mask "nn" stands for minutes, since "mm" means the month.
    return FormatDateTime(QStringLiteral("hh:nn:ss:zzz"), QDateTime::currentDateTime()).toLatin1();
}

// --- log -------------------------------------------------------------------------------------

QByteArray TVURiBALClass::TraduzirLog(const QByteArray &bytes)
{
    // Indexed by byte value; a null entry is logged as its number, so byte 5 gives "[ENQ]" and
    // byte 4 gives "[4]".
    static const char *const nomes[32] = {"NUL", "SOH", "STX", "ETX", nullptr, "ENQ", "ACK", nullptr,
                                          "BS",  "TAB", "LF",  nullptr, "FF", "CR",  nullptr, nullptr,
                                          nullptr, "WAK", nullptr, nullptr, nullptr, "NAK", nullptr, nullptr,
                                          nullptr, nullptr, nullptr, "ESC", "FS", "GS", nullptr, nullptr};
    QByteArray out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Plain char may be signed: without the cast, byte 200 would be negative and index before
        // the table.
        const auto b = quint8(ch);
        if (b >= 32 && b <= 126)
            out += ch;
        else if (b < 32 && nomes[b])
            out += '[' + QByteArray(nomes[b]) + ']';
        else
            out += '[' + QByteArray::number(b) + ']';
    }
    return out;
}

QString TVURiBALClass::CaminhoLog(const QString &arqLog)
{
    // The explicit replace is needed because fromNativeSeparators converts backslashes only on
    // Windows.
    const QString nome = QDir::fromNativeSeparators(QString(arqLog).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return QDir::isRelativePath(nome) ? Paths::besideProgram(nome) : nome;
}

void TVURiBALClass::GravaLog(const QByteArray &AString, bool Traduz)
{
    // An empty name switches logging off.
    if (fsArqLOG.isEmpty())
        return;
    QFile f(CaminhoLog(fsArqLOG));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // a log that cannot be written never stops a reading
    // The line end is added after the translation, otherwise it would appear as "[CR][LF]".
    f.write((Traduz ? TraduzirLog(AString) : AString) + "\r\n");
}

void TVURiBALClass::LogRX(const QByteArray &resposta, const QByteArray &prefixo)
{
    GravaLog(prefixo + Hora() + " RX <- " + resposta, true);
}

// Logs the stored weight, so fpUltimoPesoLido has to be set before the call.
void TVURiBALClass::LogResultado(const QByteArray &separador, const QByteArray &resposta, const QByteArray &sufixo)
{
    GravaLog("              UltimoPesoLido: " + FloatToStr(fpUltimoPesoLido).toLatin1() + separador + resposta + sufixo,
             true);
}

// --- activation ------------------------------------------------------------------------------

void TVURiBALClass::Ativar()
{
    if (fpAtivo)
        return;
    const QByteArray linha(80, '-');
    // Written before the port is opened, so a failed activation still leaves its heading in the
    // log. Not translated, because it contains real line breaks.
    GravaLog("\r\n" + linha + "\r\n" + "ATIVAR - "
                 + FormatDateTime(QStringLiteral("dd/mm/yy hh:nn:ss:zzz"), QDateTime::currentDateTime()).toLatin1()
                 + " - Modelo: " + CodePage::toWindows1252(fpModeloStr) + " - Porta: "
                 + CodePage::toWindows1252(fpDevice->Porta()) + "         Device: "
                 + CodePage::toWindows1252(fpDevice->DeviceToString(false)) + "\r\n" + linha + "\r\n",
             false);
    // Also an empty port goes to the channel, which refuses it ("Porta não definida"): a scale
    // reported active without a port would only ever read "no weight".
    fpDevice->Ativar();
    // Reached only if the channel opened; after an exception the model stays inactive. The
    // previous session's reading is then cleared.
    fpAtivo = true;
    fpUltimaResposta.clear();
    fpUltimoPesoLido = 0;
}

void TVURiBALClass::Desativar()
{
    if (!fpAtivo)
        return;
    fpDevice->Desativar();
    fpAtivo = false;
}

// --- request and reads -----------------------------------------------------------------------

void TVURiBALClass::EnviarSolicitacao(const QByteArray &pedido, bool limpar)
{
    GravaLog(" - " + Hora() + " TX -> " + pedido, true);
    // Done before sending, so that leftovers of an earlier reply are not taken as the answer; done
    // afterwards it could discard the answer itself.
    if (limpar)
        fpDevice->Limpar();
    fpDevice->EnviaString(pedido);
}

void TVURiBALClass::SolicitarPeso()
{
    EnviarSolicitacao(QByteArray(1, '\x05'));
}

QByteArray TVURiBALClass::LerRajada(int ms)
{
    return fpDevice->LeString(ms > 0 ? ms : 1);
}

QByteArray TVURiBALClass::LerLinha(int ms)
{
    return fpDevice->LeString(ms > 0 ? ms : 1, 0, QByteArray(1, '\r'));
}

void TVURiBALClass::LeSerial(int MillisecTimeOut)
{
    // Cleared first, so a failed read cannot leave the former weight standing as if it were new.
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    try {
        fpUltimaResposta = LerRajada(MillisecTimeOut);
        LogRX(fpUltimaResposta);
        fpUltimoPesoLido = InterpretarRepostaPeso(fpUltimaResposta);
    } catch (const std::exception &) {
        // A failing read or parser becomes a code instead of an exception, and the result is still
        // logged. Bytes read before the parser failed stay in fpUltimaResposta.
        fpUltimoPesoLido = PesoCodigo::ErroLeitura;
    }
    LogResultado(" - Resposta: ", fpUltimaResposta);
}

// Repeats until the answer is anything but unstable; "no weight" and a read error also end the
// wait. A time-out of 0 or less returns the unstable code without reading.
double TVURiBALClass::AguardarRespostaPeso(int MillisecTimeOut, bool SolicitarSempre)
{
    double result = PesoCodigo::Instavel;
    if (MillisecTimeOut <= 0)
        return result;
    // One deadline for the whole wait: every turn's read gets only the time left.
    const auto prazo = Prazo(MillisecTimeOut);
    while (result == PesoCodigo::Instavel && Antes(prazo)) {
        if (SolicitarSempre) {
            SolicitarPeso();
            // Comes out of the same deadline: of 1000 ms, about 800 remain for the first read.
            Pausa(200);
        }
        LeSerial(RestanteMs(prazo));
        result = fpUltimoPesoLido;
    }
    return result;
}

double TVURiBALClass::LeituraUnica(int MillisecTimeOut, int pausaMs)
{
    // Taken before the request so that the pause counts: 500 ms with a pause of 200 leaves about
    // 300 for the read. A pause longer than the time-out leaves 1 ms.
    const auto prazo = Prazo(MillisecTimeOut);
    SolicitarPeso();
    Pausa(pausaMs);
    LeSerial(RestanteMs(prazo));
    return fpUltimoPesoLido;
}

double TVURiBALClass::LePeso(int MillisecTimeOut)
{
    if (fpModeloStr == QLatin1String("Generica"))
        return AguardarRespostaPeso(MillisecTimeOut, true);
    // Models that do not override this read once; TVURiBAL::LePeso repeats an unstable answer for
    // them.
    return LeituraUnica(MillisecTimeOut, 200);
}

double TVURiBALClass::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    // Both positions at 0 mean that no field was chosen, so there is nothing to cut out.
    if (fsPosIni == 0 && fsPosFim == 0)
        return PesoCodigo::SemPeso;
    // fsPosFim is passed as Copy's count, not as an end position: with 2 and 6 the field is
    // characters 2 to 7, and "001250" there gives 1.25.
    const QString campo = Trim(Copy(PesoTexto::texto(aResposta), fsPosIni, fsPosFim));
    return PesoTexto::converter(campo, 1000);
}
