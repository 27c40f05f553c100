#pragma once
// The TEF clock of the sale tests: each pause lets the fake manager look at its folders.
#include "paf/TefCliente.h"
#include "testing/TefGerenciadorFalso.h"

#include <QDateTime>

struct RelogioTEFTeste : Tef::Relogio
{
    QDateTime t{QDate(2026, 12, 17), QTime(10, 0, 0)};
    qint64 decorrido = 0;
    TefGerenciadorFalso *gp = nullptr;
    QDateTime agora() override { return t; }
    void pausa(int ms) override
    {
        t = t.addMSecs(ms);
        decorrido += ms;
        for (int i = 0; gp && i < 10 && gp->passo(decorrido); ++i) {
        }
    }
};

// A line of a message as it reached the manager.
inline QString campoTEF(const TefGerenciadorFalso::Recebida &r, const QString &chave)
{
    for (const QString &l : r.linhas)
        if (l.startsWith(chave + QStringLiteral(" = ")))
            return l.mid(chave.size() + 3);
    return QString();
}
