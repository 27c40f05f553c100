/*
 * Plays the manager's side of a file exchange: requests are picked up from one folder,
 * acknowledgements and answers written to the other. passo() drives it all: it releases a held
 * answer, takes one request, settles the open transaction, reads the next script step and queues
 * what resposta() builds. The NSU ties the state together, linking an approval to its
 * confirmation, undoing or cancellation. There is no thread or timer, so delays pass only as the
 * caller's time advances between calls.
 */
#include "testing/TefGerenciadorFalso.h"

#include "platform/CodePage.h"

#include <QDir>
#include <QFile>

namespace {

QString comBarra(QString p)
{
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// The file of the folder with that name whatever its case (the client may write "IntPos.001"
// or "INTPOS.001").
QString acha(const QString &pasta, const QString &nome)
{
    for (const QString &f : QDir(pasta).entryList(QDir::Files))
        if (f.compare(nome, Qt::CaseInsensitive) == 0)
            return pasta + f;
    return QString();
}

// A seven-character field and " = " put the value at position 10, where valorDe() cuts: "012-000 =
// 100201" gives "100201".
QString linha(const char *campo, const QString &valor)
{
    return QString::fromLatin1(campo) + QStringLiteral(" = ") + valor;
}

QByteArray codifica(const QStringList &linhas)
{
    // The last line gets its CR LF too.
    QByteArray b;
    for (const QString &l : linhas)
        b += CodePage::toWindows1252(l) + "\r\n";
    return b;
}

QString valorDe(const QStringList &linhas, const QString &campoSeq)
{
    // The first line with the prefix wins. An absent field and an empty one both come back as an
    // empty string.
    for (const QString &l : linhas)
        if (l.startsWith(campoSeq))
            return l.mid(10);
    return QString();
}

} // namespace

TefGerenciadorFalso::TefGerenciadorFalso(const QString &raiz)
    : m_req(comBarra(raiz) + QStringLiteral("Req/")), m_resp(comBarra(raiz) + QStringLiteral("Resp/"))
{
    QDir().mkpath(m_req);
    QDir().mkpath(m_resp);
}

void TefGerenciadorFalso::roteiro(const QStringList &passos)
{
    m_roteiro = passos;
}

bool TefGerenciadorFalso::carregaRoteiro(const QString &arquivo)
{
    QFile f(arquivo);
    // A file that can't be opened leaves the script loaded before in place.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QStringList passos;
    for (const QByteArray &l : f.readAll().split('\n')) {
        const QString t = QString::fromUtf8(l).trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1Char('#')))
            passos << t;
    }
    m_roteiro = passos;
    return true;
}

QList<TefGerenciadorFalso::Recebida> TefGerenciadorFalso::recebidas(const QStringList &operacoes) const
{
    QList<Recebida> r;
    for (const Recebida &x : m_recebidas)
        if (operacoes.contains(x.operacao))
            r << x;
    return r;
}

void TefGerenciadorFalso::grava(const QString &nomeArquivo, const QByteArray &bytes)
{
    // Written aside and moved into place, so the client never reads half an answer.
    const QString tmp = m_resp + QStringLiteral("gerenciador.tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(bytes);
    f.close();
    const QString destino = m_resp + nome(nomeArquivo);
    // QFile::rename() does not replace an existing file, so an earlier file of that name has to go
    // first.
    QFile::remove(destino);
    QFile::rename(tmp, destino);
}

// Builds the whole answer to one request. The options in op replace the defaults field by field,
// and id is passed separately so that an answer can carry another number than the request's.
QByteArray TefGerenciadorFalso::resposta(const Recebida &r, const QString &passo, const QMap<QString, QString> &op,
                                         const QString &id)
{
    QStringList l{linha("000-000", r.operacao), linha("001-000", id)};
    // A refusal returns before the NSU counter moves, so it uses up no number.
    if (passo == QLatin1String("recusa")) {
        l << linha("009-000", op.value(QStringLiteral("status"), QStringLiteral("5")))
          << linha("010-000", QStringLiteral("REDEFALSA")) << linha("012-000", QStringLiteral("999999"))
          << linha("030-000", op.value(QStringLiteral("msg"), QStringLiteral("TRANSACAO NEGADA")))
          << linha("999-999", QStringLiteral("0"));
        return codifica(l);
    }
    // Text that is not a number gives 0, hence an answer without receipt lines.
    const int n = op.value(QStringLiteral("linhas"), QStringLiteral("3")).toInt();
    // The counter moves even when the step sets nsu, since the default is computed before the
    // lookup. The first generated NSU is 100201.
    const QString nsu = op.value(QStringLiteral("nsu"), QString::number(++m_nsu));
    const QStringList grupos = op.value(QStringLiteral("grupos")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString valor = valorDe(r.linhas, QStringLiteral("003-000"));
    // The approval's moment, ddMMyyyyHHmmss.
    const QString quando = op.value(QStringLiteral("quando"), relogio ? relogio().toString(QStringLiteral("ddMMyyyyHHmmss"))
                                                                      : QStringLiteral("17122026101010"));
    // The lines without a valid field number go in at two places, here and before the receipt, so
    // the client meets them between good fields.
    if (op.contains(QStringLiteral("malformado")))
        l << QStringLiteral("AB1-000 = LIXO") << QStringLiteral("?");
    // Fields 002-000 and 003-000 echo the request and are left out when it had none.
    if (!valorDe(r.linhas, QStringLiteral("002-000")).isEmpty())
        l << linha("002-000", valorDe(r.linhas, QStringLiteral("002-000")));
    if (!valor.isEmpty())
        l << linha("003-000", valor) << linha("004-000", QStringLiteral("0"));
    if (!op.contains(QStringLiteral("sem009")))
        l << linha("009-000", QStringLiteral("0"));
    l << linha("010-000", op.value(QStringLiteral("rede"), QStringLiteral("REDEFALSA")))
      << linha("011-000", op.value(QStringLiteral("tipo"), QStringLiteral("10")))
      << linha("012-000", nsu)
      << linha("022-000", quando.left(8))
      << linha("023-000", quando.mid(8, 6))
      << linha("027-000", QStringLiteral("FIN") + nsu);
    if (op.contains(QStringLiteral("parcelas")))
        l << linha("018-000", op.value(QStringLiteral("parcelas")));
    if (op.contains(QStringLiteral("bin")))
        l << linha("740-000", op.value(QStringLiteral("bin")) + QStringLiteral("******1111"));
    // These amounts are gathered now but appended after the receipts, near the end of the answer.
    const struct { const char *opcao; const char *campo; } valores[] = {
        {"original", "707-000"}, {"saque", "708-000"}, {"desconto", "709-000"}};
    QStringList linhasValores;
    for (const auto &v : valores)
        if (op.contains(QString::fromLatin1(v.opcao)))
            linhasValores << linha(v.campo, op.value(QString::fromLatin1(v.opcao)));
    if (op.contains(QStringLiteral("malformado")))
        l << QStringLiteral("X") << QStringLiteral("-12-000 = 5");
    if (n > 0) {
        l << linha("028-000", QString::number(n));
        if (op.contains(QStringLiteral("corte")))
            l << linha("028-001", op.value(QStringLiteral("corte")));
        for (int i = 1; i <= n; ++i)
            l << QStringLiteral("029-%1 = \"COMPROVANTE %2 LINHA %3\"")
                     .arg(i, 3, 10, QLatin1Char('0'))
                     .arg(QStringLiteral("CARTÃO"))
                     .arg(i, 2, 10, QLatin1Char('0'));
    } else {
        l << linha("028-000", QStringLiteral("0"));
    }
    const struct { const char *qtd; const char *campo; } gs[] = {{"710-000", "711"}, {"712-000", "713"}, {"714-000", "715"}};
    // Each group asked for gets its count and then its lines: grupos=711 with linhas=2 gives
    // 710-000 = 2, then 711-001 and 711-002. The first arg() fills both places marked %1.
    for (const auto &g : gs) {
        if (!grupos.contains(QString::fromLatin1(g.campo)))
            continue;
        l << linha(g.qtd, QString::number(n));
        for (int i = 1; i <= n; ++i)
            l << QStringLiteral("%1-%2 = \"VIA %1 LINHA %3\"")
                     .arg(QString::fromLatin1(g.campo))
                     .arg(i, 3, 10, QLatin1Char('0'))
                     .arg(i, 2, 10, QLatin1Char('0'));
    }
    l << linhasValores;
    l << linha("030-000", r.operacao == QLatin1String("CNC") ? QStringLiteral("CANCELAMENTO APROVADO")
                                                           : QStringLiteral("TRANSACAO APROVADA"))
      << linha("999-999", QStringLiteral("0"));
    return codifica(l);
}

// One call releases at most one held answer and takes at most one request. The order matters: an
// older answer gets its chance before a new request can queue another.
bool TefGerenciadorFalso::passo(qint64 agoraMs)
{
    if (inativo)
        return false;
    bool fez = false;
    // Answers held back go out in turn, each once the previous one was taken.
    if (!m_pendentes.isEmpty() && m_pendentes.first().quando <= agoraMs
        && acha(m_resp, QStringLiteral("INTPOS.001")).isEmpty()) {
        grava(QStringLiteral("INTPOS.001"), m_pendentes.takeFirst().bytes);
        fez = true;
    }

    const QString arquivo = acha(m_req, QStringLiteral("IntPos.001"));
    if (arquivo.isEmpty())
        return fez;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return fez;
    Recebida r;
    r.bytes = f.readAll();
    f.close();
    // Removing the request keeps the next call from taking it again and frees the name for the
    // client's next one.
    QFile::remove(arquivo);
    QString texto = CodePage::fromWindows1252(r.bytes);
    // Without this each value would end in a CR and match neither the operation names nor the
    // stored approvals.
    texto.remove(QLatin1Char('\r'));
    r.linhas = texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.operacao = valorDe(r.linhas, QStringLiteral("000-000"));
    r.id = valorDe(r.linhas, QStringLiteral("001-000"));
    m_recebidas << r;
    if (!arquivoRegistro.isEmpty()) {
        QFile reg(arquivoRegistro);
        if (reg.open(QIODevice::Append))
            reg.write(r.bytes + "----\r\n");
    }

    const QByteArray sts = codifica({linha("000-000", r.operacao), linha("001-000", r.id), linha("999-999", "0")});
    // These three return before the script is read, so they use up no step.
    if (r.operacao == QLatin1String("ATV") || r.operacao == QLatin1String("CNF") || r.operacao == QLatin1String("NCN")) {
        // The outcome closes the open transaction it names (by its NSU); one undone already
        // stays undone.
        if (r.operacao != QLatin1String("ATV") && valorDe(r.linhas, QStringLiteral("012-000")) == m_aberta) {
            // An NSU undone here is remembered, so that a later CNC of it is refused. A confirmed
            // one stays in m_aprovadas and can still be cancelled.
            if (r.operacao == QLatin1String("NCN"))
                m_naoConfirmadas << m_aberta;
            m_aberta.clear();
        }
        grava(QStringLiteral("INTPOS.STS"), sts);
        return true;
    }
    const bool transacao = r.operacao == QLatin1String("CRT") || r.operacao == QLatin1String("CHQ")
                           || r.operacao == QLatin1String("CEL");
    // This comes before the step is read: the open transaction is undone even if the new one is
    // then refused or never answered.
    if (transacao && !m_aberta.isEmpty()) {
        m_desfeitas << m_aberta;
        m_aberta.clear();
    }

    const QString passoTexto = m_roteiro.isEmpty() ? QStringLiteral("aprova") : m_roteiro.takeFirst();
    // Words split on blanks, a quoted value ("...") kept whole.
    QStringList partes;
    {
        // The quotes themselves are dropped: recusa msg="SALDO INSUFICIENTE" becomes the two words
        // recusa and msg=SALDO INSUFICIENTE.
        QString atual;
        bool aspas = false;
        for (const QChar c : passoTexto) {
            if (c == QLatin1Char('"'))
                aspas = !aspas;
            else if (c == QLatin1Char(' ') && !aspas) {
                if (!atual.isEmpty())
                    partes << atual;
                atual.clear();
            } else
                atual += c;
        }
        if (!atual.isEmpty())
            partes << atual;
    }
    QString acao = partes.isEmpty() ? QStringLiteral("aprova") : partes.takeFirst();
    QMap<QString, QString> op;
    // An option without "=" is stored with an empty value and tested with contains(). Underscores
    // turn into blanks in quoted values as well.
    for (const QString &p : partes) {
        const int eq = int(p.indexOf(QLatin1Char('=')));
        if (eq < 0)
            op.insert(p, QString());
        else
            op.insert(p.left(eq), p.mid(eq + 1).replace(QLatin1Char('_'), QLatin1Char(' ')));
    }
    // A cancellation names the transaction by its network, NSU, value, date and time: one this
    // manager approved is cancelled only when all agree, and only once; one it undid is gone.
    if (r.operacao == QLatin1String("CNC")) {
        const QString nsu = valorDe(r.linhas, QStringLiteral("012-000"));
        const auto a = m_aprovadas.constFind(nsu);
        const bool desfeita = m_desfeitas.contains(nsu) || m_naoConfirmadas.contains(nsu);
        // An NSU this manager never approved skips the check, and the script alone decides the
        // answer.
        if (a != m_aprovadas.constEnd() || desfeita) {
            // !desfeita has to come first: an undone NSU may enter this branch without an entry in
            // m_aprovadas, and then a must not be dereferenced.
            const bool confere = !desfeita && !m_canceladas.contains(nsu)
                                 && a->rede == valorDe(r.linhas, QStringLiteral("010-000"))
                                 && a->valor == valorDe(r.linhas, QStringLiteral("003-000"))
                                 && a->data == valorDe(r.linhas, QStringLiteral("022-000"))
                                 && a->hora == valorDe(r.linhas, QStringLiteral("023-000"));
            if (!confere) {
                acao = QStringLiteral("recusa");
                // Replacing the whole map drops the step's own options, atraso among them, so this
                // refusal is not delayed. It also overrides sem_sts and sem_resposta.
                op = {{QStringLiteral("msg"), QStringLiteral("TRANSACAO NAO ENCONTRADA")}};
            } else if (acao == QLatin1String("aprova")) {
                // Marked only when the script approves; after a scripted refusal the same
                // cancellation can be tried again.
                m_canceladas << nsu;
            }
        }
    }
    // By now the request has been recorded and deleted, and its step is used up.
    if (acao == QLatin1String("sem_sts"))
        return true;
    grava(QStringLiteral("INTPOS.STS"), sts);
    if (acao == QLatin1String("sem_resposta"))
        return true;
    // With agoraMs 1000 and atraso=500 the answer is due at 1500 and goes out on the first call
    // from then on.
    const qint64 quando = agoraMs + op.value(QStringLiteral("atraso"), QStringLiteral("0")).toLongLong();
    if (op.contains(QStringLiteral("outro_id"))) {
        // Moves the id by half the six-digit range, so it always differs: 600123 becomes 100123,
        // and 7 becomes 500007. This answer is due at once, and the real one waits behind it until
        // the client has taken it.
        const QString outro = QStringLiteral("%1").arg((r.id.toInt() + 500000) % 1000000, 6, 10, QLatin1Char('0'));
        m_pendentes << Pendente{agoraMs, resposta(r, acao, op, outro)};
    }
    const QByteArray corpo = resposta(r, acao, op, r.id);
    // An approved transaction stays open until its outcome.
    if (transacao && acao == QLatin1String("aprova")) {
        // The values are read back from the finished answer, so a later cancellation is compared
        // with exactly what the client received, whether default or set by the step.
        const QStringList l = CodePage::fromWindows1252(corpo).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        m_aberta = valorDe(l, QStringLiteral("012-000"));
        m_aprovadas.insert(m_aberta, Aprovada{valorDe(l, QStringLiteral("010-000")), valorDe(l, QStringLiteral("003-000")),
                                              valorDe(l, QStringLiteral("022-000")), valorDe(l, QStringLiteral("023-000"))});
    }
    m_pendentes << Pendente{quando, corpo};
    // An answer that is due goes out in this same call if nothing is queued before it and the
    // client has taken the last one. Otherwise a later call releases it.
    if (m_pendentes.first().quando <= agoraMs && acha(m_resp, QStringLiteral("INTPOS.001")).isEmpty())
        grava(QStringLiteral("INTPOS.001"), m_pendentes.takeFirst().bytes);
    return true;
}
