#pragma once
#include "ecf/VURiECFClass.h"

// A model driver with a trivial frame, for transport tests against ScriptedTransport or
// PtyDevice: a command goes out as STX + command + ETX and an answer is complete at its ETX.
// Answers: "!P" + rest = low paper (then the rest), "!S" = paper out, "!E" + text = the printer
// refuses the command with that text; anything else is the answer itself. Activation sends "ID"
// and expects any answer; "ST" reads the state (L livre, V venda, P pagamento, R relatorio,
// Z requer Z, X requer X, N nao fiscal, B bloqueada); "NS" the serial number.
class ScriptedECFDriver : public TVURiECFClass
{
public:
    explicit ScriptedECFDriver(ECFFacade *owner);

    static QByteArray frame(const QByteArray &cmd) { return '\x02' + cmd + '\x03'; }

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    void Ativar() override;
    TVURiECFEstado GetEstado() override;
    QString GetNumSerie() override;

    // Runs inside the command, after the frame was written (a handler that sends a command of
    // its own mid-command, for example).
    std::function<void()> DuranteComando;
};
