/*
 * Drives a scripted printer over the real transport calls. EnviaComando_ECF frames and writes a
 * command, waits for the answer, strips its framing and turns the "!" prefixes into callbacks or
 * an exception. Ativar, GetEstado and GetNumSerie build on it through EnviaComando.
 */
#include "ecf/doubles/ScriptedECFDriver.h"

#include <thread>

ScriptedECFDriver::ScriptedECFDriver(ECFFacade *owner) : TVURiECFClass(owner)
{
    fpModeloStr = QStringLiteral("Roteiro");
    fpRFDID = QStringLiteral("RT");
}

QByteArray ScriptedECFDriver::EnviaComando_ECF(const QByteArray &cmd)
{
    const QByteArray f = frame(cmd);
    while (!EscreveComandoPorta(f)) {
    }
    ComandoEnviado = f;
    // The hook runs after the write and before the wait, so the command is still unanswered at
    // this point.
    if (DuranteComando)
        DuranteComando();
    AguardaRespostaECF();
    QByteArray r = RespostaComando;
    if (r.startsWith('\x02'))
        r = r.mid(1);
    if (r.endsWith('\x03'))
        r.chop(1);
    // The framing is already gone here, so "!POK" raises the low-paper notice and then returns
    // "OK".
    if (r.startsWith("!P")) {
        DoOnMsgPoucoPapel();
        r = r.mid(2);
    } else if (r.startsWith("!S")) {
        DoOnErrorSemPapel();
        r = r.mid(2);
    } else if (r.startsWith("!E")) {
        throw EVURiECFCMDInvalido(QString::fromLatin1(r.mid(2)));
    }
    if (IntervaloAposComando > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(qMin(IntervaloAposComando, 20)));
    return r;
}

bool ScriptedECFDriver::VerificaFimLeitura(QByteArray &Retorno, QDateTime &)
{
    return Retorno.endsWith('\x03');
}

void ScriptedECFDriver::Ativar()
{
    if (Ativo())
        return;
    TVURiECFClass::Ativar();
    try {
        // The base activation comes first; if "ID" then fails, the driver is deactivated before
        // the error passes on.
        EnviaComando("ID");
    } catch (...) {
        Desativar();
        throw;
    }
}

TVURiECFEstado ScriptedECFDriver::GetEstado()
{
    if (!Ativo())
        return TVURiECFEstado::estNaoInicializada;
    const QByteArray r = EnviaComando("ST");
    // An empty answer has no first byte to read, so '?' sends it to estDesconhecido.
    switch (r.isEmpty() ? '?' : r.at(0)) {
    case 'L': return TVURiECFEstado::estLivre;
    case 'V': return TVURiECFEstado::estVenda;
    case 'P': return TVURiECFEstado::estPagamento;
    case 'R': return TVURiECFEstado::estRelatorio;
    case 'Z': return TVURiECFEstado::estRequerZ;
    case 'X': return TVURiECFEstado::estRequerX;
    case 'N': return TVURiECFEstado::estNaoFiscal;
    case 'B': return TVURiECFEstado::estBloqueada;
    default: return TVURiECFEstado::estDesconhecido;
    }
}


QString ScriptedECFDriver::GetNumSerie()
{
    return QString::fromLatin1(EnviaComando("NS"));
}
