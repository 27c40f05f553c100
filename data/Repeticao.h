#pragma once
// The recording of money and stock against other counters and a server that comes and goes:
// what a database error means, and a writing transaction tried again whole on a conflict.
#include "data/FbConnection.h"

#include <QString>
#include <functional>

namespace fb {
// Conflicts (update conflict, deadlock, lock time-out) raised so far in this process: a
// recording that swallowed one on its way still is known to have met another counter.
quint64 conflitosVistos();
// Times a lost attachment was re-established in this process.
int reconexoes();
} // namespace fb

// The attachment is gone (server stopped or restarted, network down, connection killed).
bool ConexaoPerdida(const EDatabaseError &e);
// The server could not write its files (disk full, I/O error).
bool FalhaGravacao(const EDatabaseError &e);
// The server's own text, without the Portuguese line put before a conflict.
QString TextoServidor(const EDatabaseError &e);
// What a database error means for the operator, in Portuguese, as the end of a sentence (the
// server's own text goes to the log; it is appended only when nothing better is known).
QString MensagemBancoOperador(const EDatabaseError &e);
// The text of an error for a message box: for a database error whose meaning is known, the
// Portuguese line alone (the whole server text goes to the support log); else the message.
QString TextoOperador(const Exception &e);

// One writing transaction of money or stock (a sale's recording), run whole again when another
// counter held its rows (update conflict, deadlock, lock time-out): corpo runs in a transaction
// of IniciaTransacao (the connection's current one), with fresh reads each time, and the
// transaction commits when it returns. After a failed try the transaction is rolled back and
// desfeito runs (the datasets back to what the database holds); a conflict is tried again after
// a short random pause, a bounded number of times and not past the connection's lock time-out.
// Any other failure, or the last conflict, passes through as raised. Called inside a
// transaction already in progress, corpo joins it (the outer one repeats it).
void RepeteTransacao(const std::function<void(FbTransaction &)> &corpo, const std::function<void()> &desfeito = {});
// True while a RepeteTransacao runs: a nested save that meets a conflict raises it instead of
// showing it, so that the whole transaction is tried again and nothing is told yet.
bool EmRepeticao();
// Most tries of RepeteTransacao.
constexpr int kTentativasGravacao = 8;
// Tries of the last RepeteTransacao that ended (1 when it went through at once).
int UltimasTentativas();
