// The recording against other counters and a server that comes and goes.
#include "data/Repeticao.h"

#include "data/Library.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <ibase.h>

namespace {
// Raised during each try and lowered when it ends, so it is zero during the pause between tries.
int g_repeticao = 0;
int g_ultimasTentativas = 0;
} // namespace

// An error without a server code is recognised by its exact message, so that text must stay the
// same as where it is raised. With a code, a conflict is ruled out so that contention is not told
// as a lost connection.
bool ConexaoPerdida(const EDatabaseError &e)
{
    if (e.GdsCode() == 0)
        return e.Message() == QLatin1String("Database is not connected");
    return fb::codigoConexaoPerdida(e.GdsCode()) && !e.Conflito();
}

bool FalhaGravacao(const EDatabaseError &e)
{
    return e.MotivoBanco() == EDatabaseError::Motivo::FalhaGravacao;
}

// Drops our line and the newline after it, hence size() + 1; a message that does not start with
// that line comes back whole.
QString TextoServidor(const EDatabaseError &e)
{
    // A known error's message starts with a Portuguese line of ours.
    const QString m = e.Message();
    const QString linha = e.TextoMotivo();
    if (!linha.isEmpty() && m.startsWith(linha + QLatin1Char('\n')))
        return m.mid(linha.size() + 1);
    return m;
}

// The tests run from the specific meanings to the general one, and the first that fits decides the
// text. Only the last carries the server's own words.
QString MensagemBancoOperador(const EDatabaseError &e)
{
    using M = EDatabaseError::Motivo;
    if (e.Conflito())
        return QStringLiteral("outro terminal estava gravando os mesmos registros e a gravação não terminou a tempo");
    if (ConexaoPerdida(e))
        return QStringLiteral("o banco de dados não está respondendo (servidor parado ou rede fora do ar)");
    if (FalhaGravacao(e))
        return QStringLiteral("o banco de dados não conseguiu gravar (disco cheio ou com defeito)");
    if (e.MotivoBanco() == M::SomenteLeitura)
        return QStringLiteral("o banco de dados está somente para leitura e não aceita gravações");
    if (e.MotivoBanco() == M::FalhaAbertura)
        return QStringLiteral("o arquivo do banco de dados não pôde ser aberto");
    return QStringLiteral("o banco de dados recusou a gravação: ") + TextoServidor(e);
}

// Only a database error with a known meaning is replaced by its short line and logged; the rest
// return their message unlogged.
QString TextoOperador(const Exception &e)
{
    const auto *db = dynamic_cast<const EDatabaseError *>(&e);
    if (!db || db->TextoMotivo().isEmpty())
        return e.Message();
    // The server's own words are for the support log, not for the counter.
    Log::erro(QStringLiteral("Banco de dados"), e.Message());
    return db->TextoMotivo();
}

bool EmRepeticao()
{
    return g_repeticao > 0;
}

int UltimasTentativas()
{
    return g_ultimasTentativas;
}

// Loops over whole tries: start, corpo, commit. Since corpo may run several times, whatever it
// changes outside the database must be put back by desfeito.
void RepeteTransacao(const std::function<void(FbTransaction &)> &corpo, const std::function<void()> &desfeito)
{
    // Joining means no retry, commit or desfeito at this level: an exception from corpo goes
    // straight to the outer owner.
    if (FbTransaction *atual = gConexaoBD && gConexaoBD->Connected() ? gConexaoBD->currentTransaction() : nullptr) {
        corpo(*atual);
        return;
    }
    QElapsedTimer relogio;
    relogio.start();
    // LockTimeout is in seconds. A value of 5 gives 5000 ms, zero or less counts as one second,
    // and five seconds apply without a connection.
    const int limiteMs = std::max(1, gConexaoBD ? gConexaoBD->LockTimeout : 5) * 1000;
    // Every try waits on a held row only what is left of the one bound, not a whole time-out each.
    struct Prazo
    {
        FbConnection *c;
        QDeadlineTimer antes;
        Prazo(FbConnection *conn, int ms) : c(conn)
        {
            if (c) {
                antes = c->PrazoEspera;
                c->PrazoEspera = QDeadlineTimer(ms);
            }
        }
        // Puts the connection's earlier deadline back on every way out, the rethrow included.
        ~Prazo()
        {
            if (c)
                c->PrazoEspera = antes;
        }
    } prazo(gConexaoBD, limiteMs);
    qint64 ultimaTentativaMs = 0;
    for (int tentativa = 1;; ++tentativa) {
        // Remembered so that the catch below can tell whether a conflict happened during this try.
        const quint64 antes = fb::conflitosVistos();
        const qint64 inicioTentativa = relogio.elapsed();
        TransacaoBD tr;
        ++g_repeticao;
        try {
            tr = IniciaTransacao();
            corpo(*tr);
            tr->Commit();
            --g_repeticao;
            g_ultimasTentativas = tentativa;
            return;
        } catch (const Exception &e) {
            // Lowered before the rollback and desfeito, so that these no longer count as part of
            // the try.
            --g_repeticao;
            g_ultimasTentativas = tentativa;
            if (tr && tr->Active()) {
                try {
                    tr->Rollback();
                } catch (const Exception &) {
                    // A lost connection has nothing left to roll back.
                }
            }
            // The transaction is let go before desfeito runs, so that datasets are not restored
            // inside the failed one.
            tr.reset();
            if (desfeito)
                desfeito();
            const auto *db = dynamic_cast<const EDatabaseError *>(&e);
            // When corpo turned a conflict into an ordinary exception, the moved counter still
            // reveals it, and the try is repeated.
            const bool conflito = (db && db->Conflito()) || (!db && fb::conflitosVistos() != antes);
            // The pause grows with the tries: 10 to 39 ms after the first, 30 to 117 ms after the
            // third. The random part keeps two counters from colliding again in step.
            const int pausa = int(QRandomGenerator::global()->bounded(10, 40)) * tentativa;
            // A try that has no wait left still costs its own run: none starts that would end late.
            ultimaTentativaMs = relogio.elapsed() - inicioTentativa;
            const qint64 custo = std::min<qint64>(ultimaTentativaMs, 1000);
            // Gives up when pause and expected run would pass the limit. With 5000 ms allowed,
            // 4200 gone, a pause of 60 and a last try of 900, the sum is 5160, so the original
            // error is raised again.
            if (!conflito || tentativa >= kTentativasGravacao || relogio.elapsed() + pausa + custo > limiteMs)
                throw;
            qWarning("Gravação em conflito com outro terminal (tentativa %d): %s", tentativa,
                     qPrintable(db ? TextoServidor(*db) : e.Message()));
            QThread::msleep(static_cast<unsigned long>(pausa));
        }
    }
}

