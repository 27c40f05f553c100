#pragma once

// A process asked to end (SIGTERM) may hang on its way out, inside a library it cannot
// interrupt: after `ms` it ends anyway with `codigo`, without running anything more of its own.
// Called once the process is committed to quitting; it cannot be taken back.
void SaiSeNaoTerminarEm(int ms, int codigo);
