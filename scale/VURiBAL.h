#pragma once
#include "device/VURiDevice.h"
#include "scale/VURiBALClass.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

enum class TVURiBALModelo {
    balNenhum, balFilizola, balToledo, balToledo2090, balToledo2180, balUrano, balLucasTec, balMagna,
    balDigitron, balMagellan, balUranoPOP, balLider, balRinnert, balMuller, balSaturno, balAFTS, balGenerica,
    balLibratek
};

using TVURiBALLePeso = std::function<void(double Peso, const QByteArray &Resposta)>;

// The scale component: one device channel, one monitoring timer and one model object chosen by
// Modelo. A reading blocks the calling thread for at most its time-out (plus one request pause)
// and never processes events; the monitoring timer is a Qt timer of the thread that created the
// component and runs only while the component is active with MonitorarBalanca set.
class TVURiBAL
{
public:
    TVURiBAL();
    virtual ~TVURiBAL();
    TVURiBAL(const TVURiBAL &) = delete;
    TVURiBAL &operator=(const TVURiBAL &) = delete;

    TVURiBALModelo Modelo() const { return fsModelo; }
    void setModelo(TVURiBALModelo value);
    QString Porta() const { return fsDevice.Porta(); }
    void setPorta(const QString &value) { fsDevice.setPorta(value); }
    int Intervalo() const { return fsIntervalo; }
    void setIntervalo(int value);
    bool MonitorarBalanca() const { return fsMonitorarBalanca; }
    void setMonitorarBalanca(bool value);
    QString ArqLOG() const { return fsBAL->ArqLOG(); }
    void setArqLOG(const QString &value) { fsBAL->setArqLOG(value); }
    int PosIni() const { return fsBAL->PosIni(); }
    void setPosIni(int value);
    int PosFim() const { return fsBAL->PosFim(); }
    void setPosFim(int value);
    TVURiDevice &Device() { return fsDevice; }

    TVURiBALLePeso OnLePeso;

    double UltimoPesoLido() const { return fsBAL->UltimoPesoLido(); }
    QByteArray UltimaResposta() const { return fsBAL->UltimaResposta(); }
    bool Ativo() const { return fsAtivo; }
    void setAtivo(bool value);
    TVURiBALClass &BAL() { return *fsBAL; }
    QString ModeloStr() const { return fsBAL->ModeloStr(); }

    void Ativar();
    void Desativar();
    double LePeso(int MillisecTimeOut);
    void SolicitarPeso() { fsBAL->SolicitarPeso(); }
    virtual double InterpretarRepostaPeso(const QByteArray &aResposta);

    // The monitoring timer's event (also callable directly).
    virtual void LeSerialTimer();
    // For tests and checks: whether the monitoring timer is running.
    bool TimerAtivo() const { return fsTimer.isActive(); }

    // The model object a value creates (any value outside the table: the generic one).
    static std::unique_ptr<TVURiBALClass> CriarModelo(TVURiBALModelo modelo, TVURiBAL *owner);

private:
    void AjustarTimer();

    TVURiBALModelo fsModelo = TVURiBALModelo::balNenhum;
    int fsIntervalo = 200;
    bool fsMonitorarBalanca = false;
    bool fsAtivo = false;
    // Positions written by the caller: only these follow a model change, so a model's own
    // positions (Libratek) stay unless the caller chose others.
    bool fsPosIniDefinido = false;
    bool fsPosFimDefinido = false;
    TVURiDevice fsDevice;
    QTimer fsTimer;
    std::unique_ptr<TVURiBALClass> fsBAL;
};
