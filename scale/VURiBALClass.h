#pragma once
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <chrono>

class TVURiBAL;
class TVURiDevice;

// Misuse of the scale component (model change while active, a model object without its owner).
class EVURiBALException : public Exception
{
public:
    using Exception::Exception;
};

// Weight codes of UltimoPesoLido (above 0 the weight in kilograms).
namespace PesoCodigo {
constexpr double SemPeso = 0;
constexpr double Instavel = -1;
constexpr double Negativo = -2;
constexpr double ErroLeitura = -9;
constexpr double Sobrecarga = -10;
} // namespace PesoCodigo

// The generic scale protocol and the base of every model: the reading state, the log, and the
// request / read / wait cycle over the component's device channel. A parser
// (InterpretarRepostaPeso) is pure code over the reply bytes; the reads are thin code over
// TVURiDevice::LeString and Limpar.
//
// One reading (LePeso) is bounded by one deadline, its time-out: a pause already begun may run
// past it once, and the read after it gets the time left (at least 1 ms, so bytes already
// waiting are still taken). Nothing here runs an event loop.
class TVURiBALClass
{
public:
    explicit TVURiBALClass(TVURiBAL *AOwner);
    virtual ~TVURiBALClass();
    TVURiBALClass(const TVURiBALClass &) = delete;
    TVURiBALClass &operator=(const TVURiBALClass &) = delete;

    const QString &ModeloStr() const { return fpModeloStr; }
    bool Ativo() const { return fpAtivo; }
    void setAtivo(bool value);
    const QString &ArqLOG() const { return fsArqLOG; }
    void setArqLOG(const QString &value) { fsArqLOG = value; }
    int PosIni() const { return fsPosIni; }
    void setPosIni(int value) { fsPosIni = value; }
    int PosFim() const { return fsPosFim; }
    void setPosFim(int value) { fsPosFim = value; }
    const QByteArray &UltimaResposta() const { return fpUltimaResposta; }
    double UltimoPesoLido() const { return fpUltimoPesoLido; }

    virtual double AguardarRespostaPeso(int MillisecTimeOut, bool SolicitarSempre);
    virtual void Ativar();
    virtual void Desativar();
    virtual void SolicitarPeso();
    virtual void LeSerial(int MillisecTimeOut);
    virtual double LePeso(int MillisecTimeOut);
    virtual double InterpretarRepostaPeso(const QByteArray &aResposta);

    void GravaLog(const QByteArray &AString, bool Traduz = false);
    // Log form of the bytes: 32..126 as they are, the others as "[ENQ]", "[CR]", "[200]" ...
    static QByteArray TraduzirLog(const QByteArray &bytes);
    // The file the log goes to: a relative name lives beside the program.
    static QString CaminhoLog(const QString &arqLog);

protected:
    using Clock = std::chrono::steady_clock;
    static Clock::time_point Prazo(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }
    // Milliseconds until the deadline, at least 1 (LeString takes 0 as "the channel's own time-out").
    static int RestanteMs(Clock::time_point prazo);
    static bool Antes(Clock::time_point prazo) { return Clock::now() < prazo; }
    static void Pausa(int ms);
    static QByteArray Hora();

    // The request of the base: log, empty the buffers (unless told not to), one byte.
    void EnviarSolicitacao(const QByteArray &pedido, bool limpar = true);
    // Whatever arrives first within the time-out.
    QByteArray LerRajada(int ms);
    // One line ending in CR (the CR dropped).
    QByteArray LerLinha(int ms);
    void LogRX(const QByteArray &resposta, const QByteArray &prefixo = " - ");
    // "              UltimoPesoLido: <peso><sep><resposta>"
    void LogResultado(const QByteArray &separador, const QByteArray &resposta, const QByteArray &sufixo = {});
    // Request (optional), pause, one read, each bounded by the reading's deadline.
    double LeituraUnica(int MillisecTimeOut, int pausaMs);

    TVURiBAL *fpOwner;
    TVURiDevice *fpDevice;
    QString fpModeloStr;
    bool fpAtivo = false;
    QByteArray fpUltimaResposta;
    double fpUltimoPesoLido = 0;

private:
    QString fsArqLOG;
    int fsPosIni = 0;
    int fsPosFim = 0;
};
