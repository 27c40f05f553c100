/*
 * Drives one scale through a device channel, a monitoring timer and a replaceable model object.
 * Callers either block in LePeso, which activates the scale if needed and puts the former state
 * back, or let the timer pick up bytes that have arrived; both report through OnLePeso. The
 * timer's state is decided in AjustarTimer from the monitoring flag, the active flag and the
 * interval, so code that changes one of them has to end there or stop the timer itself.
 */
#include "scale/VURiBAL.h"

#include "scale/VURiBALAFTS.h"
#include "scale/VURiBALDigitron.h"
#include "scale/VURiBALFilizola.h"
#include "scale/VURiBALLibratek.h"
#include "scale/VURiBALLider.h"
#include "scale/VURiBALLucasTec.h"
#include "scale/VURiBALMagellan.h"
#include "scale/VURiBALMagna.h"
#include "scale/VURiBALMuller.h"
#include "scale/VURiBALRinnert.h"
#include "scale/VURiBALSaturno.h"
#include "scale/VURiBALToledo.h"
#include "scale/VURiBALToledo2090.h"
#include "scale/VURiBALToledo2180.h"
#include "scale/VURiBALUrano.h"
#include "scale/VURiBALUranoPOP.h"

#include <chrono>
#include <thread>

TVURiBAL::TVURiBAL()
{
    fsDevice.setPorta(QStringLiteral("COM1"));
    fsDevice.setTimeOut(1);
    fsTimer.setInterval(fsIntervalo);
    QObject::connect(&fsTimer, &QTimer::timeout, &fsTimer, [this] { LeSerialTimer(); });
    // Comes last because the model's constructor reaches back through Device() and resets the
    // channel's defaults.
    fsBAL = std::make_unique<TVURiBALClass>(this);
}

TVURiBAL::~TVURiBAL()
{
    // An exception leaving a destructor would end the program, so a failing port is ignored here.
    try {
        Desativar();
    } catch (...) {
    }
    fsTimer.stop();
    // The model holds a pointer to fsDevice and therefore goes before it.
    fsBAL.reset();
}

std::unique_ptr<TVURiBALClass> TVURiBAL::CriarModelo(TVURiBALModelo modelo, TVURiBAL *owner)
{
    switch (modelo) {
    case TVURiBALModelo::balFilizola: return std::make_unique<TVURiBALFilizola>(owner);
    case TVURiBALModelo::balToledo: return std::make_unique<TVURiBALToledo>(owner);
    case TVURiBALModelo::balToledo2090: return std::make_unique<TVURiBALToledo2090>(owner);
    case TVURiBALModelo::balToledo2180: return std::make_unique<TVURiBALToledo2180>(owner);
    case TVURiBALModelo::balUrano: return std::make_unique<TVURiBALUrano>(owner);
    case TVURiBALModelo::balLucasTec: return std::make_unique<TVURiBALLucasTec>(owner);
    case TVURiBALModelo::balMagna: return std::make_unique<TVURiBALMagna>(owner);
    case TVURiBALModelo::balDigitron: return std::make_unique<TVURiBALDigitron>(owner);
    case TVURiBALModelo::balMagellan: return std::make_unique<TVURiBALMagellan>(owner);
    case TVURiBALModelo::balUranoPOP: return std::make_unique<TVURiBALUranoPOP>(owner);
    case TVURiBALModelo::balLider: return std::make_unique<TVURiBALLider>(owner);
    case TVURiBALModelo::balRinnert: return std::make_unique<TVURiBALRinnert>(owner);
    case TVURiBALModelo::balMuller: return std::make_unique<TVURiBALMuller>(owner);
    case TVURiBALModelo::balSaturno: return std::make_unique<TVURiBALSaturno>(owner);
    case TVURiBALModelo::balAFTS: return std::make_unique<TVURiBALAFTS>(owner);
    case TVURiBALModelo::balLibratek: return std::make_unique<TVURiBALLibratek>(owner);
    // balNenhum and balGenerica have no case of their own and end here.
    default: return std::make_unique<TVURiBALClass>(owner);
    }
}

void TVURiBAL::setModelo(TVURiBALModelo value)
{
    if (value == fsModelo)
        return;
    // A new model object starts inactive and resets the line settings, which must not happen under
    // an open port.
    if (fsAtivo)
        throw EVURiBALException(QStringLiteral("Não é possível mudar o Modelo com VURiBAL Ativo"));
    // Read before the old object is destroyed, since the log name and positions live in the model
    // and not in this class.
    const QString arqLog = fsBAL->ArqLOG();
    const int posIni = fsBAL->PosIni();
    const int posFim = fsBAL->PosFim();
    fsBAL.reset();
    fsBAL = CriarModelo(value, this); // resets the line to 9600-8-N-1
    fsBAL->setArqLOG(arqLog);
    if (fsPosIniDefinido)
        fsBAL->setPosIni(posIni);
    if (fsPosFimDefinido)
        fsBAL->setPosFim(posFim);
    fsModelo = value;
}

void TVURiBAL::setPosIni(int value)
{
    fsBAL->setPosIni(value);
    fsPosIniDefinido = true;
}

void TVURiBAL::setPosFim(int value)
{
    fsBAL->setPosFim(value);
    fsPosFimDefinido = true;
}

void TVURiBAL::setIntervalo(int value)
{
    fsTimer.setInterval(value);
    // Keeps the value the timer actually took. Zero or less turns monitoring off in AjustarTimer,
    // where a QTimer of 0 would fire without pause.
    fsIntervalo = fsTimer.interval();
    AjustarTimer();
}

void TVURiBAL::setMonitorarBalanca(bool value)
{
    fsMonitorarBalanca = value;
    AjustarTimer();
}

void TVURiBAL::AjustarTimer()
{
    if (fsMonitorarBalanca && fsAtivo && fsIntervalo > 0) {
        // Starting a running timer again would begin its interval anew and could put off the tick.
        if (!fsTimer.isActive())
            fsTimer.start();
    } else {
        fsTimer.stop();
    }
}

void TVURiBAL::setAtivo(bool value)
{
    if (value)
        Ativar();
    else
        Desativar();
}

void TVURiBAL::Ativar()
{
    if (fsAtivo)
        return;
    fsBAL->Ativar();
    // Set only once the model is active, so a port that fails to open leaves the component
    // inactive. The call after it starts the timer if monitoring was requested earlier.
    fsAtivo = true;
    setIntervalo(fsIntervalo);
}

void TVURiBAL::Desativar()
{
    if (!fsAtivo)
        return;
    fsTimer.stop();
    fsBAL->Desativar();
    fsAtivo = false;
}

double TVURiBAL::LePeso(int MillisecTimeOut)
{
    const bool ativo = fsAtivo;
    const bool monitorar = fsMonitorarBalanca;
    auto restaurar = [&] {
        setAtivo(ativo);
        setMonitorarBalanca(monitorar);
    };
    // Keeps the timer stopped for the whole reading, even if an OnLePeso handler processes events.
    setMonitorarBalanca(false);
    double result;
    try {
        if (!ativo)
            Ativar();
        // Every model waits for a stable pan within the same bound: one that gives up at its
        // first unstable answer is asked again while the time-out lasts.
        const auto prazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(MillisecTimeOut);
        const auto restante = [&] {
            return int(std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now())
                           .count());
        };
        result = fsBAL->LePeso(MillisecTimeOut);
        // Only an unstable answer is repeated; no weight, overload or an error ends the loop. With
        // 1000 ms and a first unstable answer after 300, 700 are left, so it sleeps 100 and asks
        // again with about 600. At 200 ms or less the unstable code is returned.
        while (result == PesoCodigo::Instavel && restante() > 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            result = fsBAL->LePeso(restante());
        }
        if (OnLePeso)
            OnLePeso(fsBAL->UltimoPesoLido(), fsBAL->UltimaResposta());
    } catch (...) {
        // A failure while restoring is dropped so that the caller gets the original exception.
        try {
            restaurar();
        } catch (...) {
        }
        throw;
    }
    // Stands outside the try, so a failure here reaches the caller and the restore is not run
    // twice.
    restaurar();
    return result;
}

double TVURiBAL::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    return fsBAL->InterpretarRepostaPeso(aResposta);
}

void TVURiBAL::LeSerialTimer()
{
    // Stopped during the read so that a handler running an event loop cannot re-enter; the next
    // interval then counts from the end of this one.
    fsTimer.stop();
    try {
        // Without waiting bytes the tick returns at once instead of blocking for up to 500 ms.
        if (fsDevice.Ativo() && fsDevice.BytesParaLer() > 0) {
            fsBAL->LeSerial(500);
            if (OnLePeso)
                OnLePeso(fsBAL->UltimoPesoLido(), fsBAL->UltimaResposta());
        }
    } catch (...) {
        // A handler's failure must not escape into the event loop; the next tick reads again.
    }
    // Looks at the current flags, so a handler that deactivated the scale leaves the timer
    // stopped.
    AjustarTimer();
}
