#pragma once
// A fake TEF manager on a request folder and an answer folder (root/Req, root/Resp): it takes
// each request handed over as "IntPos.001", acknowledges it with "INTPOS.STS" and answers with
// "INTPOS.001" as its script says, in Windows-1252 with CR LF. It records every request it got,
// so that a test reads the outcome messages (CNF, NCN, CNC) that reached it.
//
// The activity test (ATV) and the outcome messages CNF and NCN are acknowledged without an
// answer. Every other request (CRT, CHQ, ADM, CEL, CNC) takes the next step of the script; with
// the script used up, it is approved with three receipt lines. Steps, one a line:
//   aprova [linhas=N] [grupos=711,713,715] [corte=N] [nsu=X] [rede=X] [tipo=X] [parcelas=N]
//          [original=CENTS] [saque=CENTS] [desconto=CENTS] [bin=DIGITS] [atraso=MS] [quando=ddMMyyyyHHmmss]
//          [outro_id] [malformado] [sem009]
//   recusa [status=X] [msg=TEXT]
//   sem_sts          the request is taken and nothing comes back
//   sem_resposta     acknowledged, never answered
// `bin` gives the masked card number (740-000) starting with those digits; `outro_id` answers first with another request's id; `atraso` holds the answer back;
// `malformado` puts lines without a field number in the answer; `sem009` leaves out the status.
//
// `msg` takes one word; a blank is written "_" (msg=SALDO_INSUFICIENTE) or the text is quoted
// (msg="SALDO INSUFICIENTE").
//
// As the manager does, it holds one approved transaction open at a time: a new transaction
// (CRT, CHQ, CEL) that comes while one awaits its CNF or NCN undoes the open one first (it is
// listed in `desfeitas`), and a later CNF of it confirms nothing. A cancellation (CNC) of a
// transaction it approved must name its network, NSU, value, date and time (022-000, 023-000 as
// the approval said, `quando`); one that differs, repeats or names an undone transaction is
// refused "TRANSACAO NAO ENCONTRADA" whatever the script says.
//
// It acts only when `passo` is called, with the time in milliseconds: tests call it from the
// clock of the code under test, the tefemu program from its loop.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class TefGerenciadorFalso
{
public:
    explicit TefGerenciadorFalso(const QString &raiz);

    struct Recebida
    {
        QString operacao;      // 000-000
        QString id;            // 001-000
        QStringList linhas;
        QByteArray bytes;      // the file as it came
    };

    void roteiro(const QStringList &passos);
    bool carregaRoteiro(const QString &arquivo);
    // Manager down: nothing in the folders is touched.
    bool inativo = false;
    // Names of the files it writes in lower case ("intpos.sts"), as another system may.
    bool nomesMinusculos = false;
    // Each request is appended here too (the program's record), followed by a line "----".
    QString arquivoRegistro;
    // The moment an approval names when its step has no `quando` (unset: 17/12/2026 10:10:10).
    std::function<QDateTime()> relogio;

    // One look at the folders at time agoraMs; true when something was done.
    bool passo(qint64 agoraMs);

    const QList<Recebida> &recebidas() const { return m_recebidas; }
    // The requests with these operations, in the order they came.
    QList<Recebida> recebidas(const QStringList &operacoes) const;
    int passosRestantes() const { return int(m_roteiro.size()); }
    // The approved transactions undone because another came before their outcome (their NSUs).
    const QStringList &desfeitas() const { return m_desfeitas; }
    // The NSU of the approved transaction awaiting its outcome (empty: none).
    const QString &aberta() const { return m_aberta; }
    QString pastaReq() const { return m_req; }
    QString pastaResp() const { return m_resp; }

private:
    struct Pendente
    {
        qint64 quando = 0;
        QByteArray bytes;
    };
    QString nome(const QString &n) const { return nomesMinusculos ? n.toLower() : n; }
    void grava(const QString &nomeArquivo, const QByteArray &bytes);
    QByteArray resposta(const Recebida &r, const QString &passo, const QMap<QString, QString> &opcoes, const QString &id);

    QString m_req, m_resp;
    QStringList m_roteiro;
    QList<Recebida> m_recebidas;
    QList<Pendente> m_pendentes;
    int m_nsu = 100200;
    QString m_aberta;
    QStringList m_desfeitas;
    struct Aprovada
    {
        QString rede, valor, data, hora;
    };
    QMap<QString, Aprovada> m_aprovadas;   // by NSU
    QStringList m_canceladas, m_naoConfirmadas;
};
