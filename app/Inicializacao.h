#pragma once
#include <QString>
#include <functional>

class TFrmPrincipalSat;

// The program's main block and the run-wide "asked to terminate" state.
namespace Inicializacao {

// The main block: single instance, splash, data modules in their order, the main form and the
// message loop. Returns the process exit code. `pastaTrava`: where the single-instance lock
// lives (empty: the user's runtime folder).
int executa(const QString &pastaTrava = QString());

// Application.Terminate: the run ends and nothing more of the current command runs (callers
// check terminado() after any step that may ask for it). Leaves the message loop when it runs.
void solicitaTermino();
bool terminado();
// Throws the silent abort when termination was requested: "nothing further runs".
void verificaTermino();
// Tests: forget a previous request.
void reinicia();

// The main form of the run (null before it is created).
TFrmPrincipalSat *formPrincipal();
void setFormPrincipal(TFrmPrincipalSat *f);

// The support log beside the program (palmetra.log, rotated, owner only), Qt's warnings in it.
void iniciaLog();

// Deactivates the fiscal printer (its port) when the main form closes by its close box.
void fechaPortaSerial();
// Fills the fiscal-device helper's seams: the wait panel of its checks and the main window's
// restore.
void instalaPaineisPAF();

} // namespace Inicializacao
