/*
 * Plays the answering side of a file exchange, moved forward only by calls to passo. Each call
 * first delivers the queued answers that have come due, then takes the request files found,
 * records them and picks a script step for each. The step's text goes to resposta, which builds
 * the bytes at once; they wait in m_pendentes until their time and grava puts them in the answer
 * folder. The script is used up from the front, so the order in which requests are taken decides
 * which step each one gets.
 */
#include "testing/PBMVidaLinkFalso.h"

#include "platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QMap>

namespace {

QString comBarra(QString p)
{
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// Compares names without regard to case, so a request written as CONSULTA.TXT is found on a
// case-sensitive file system too. The folder must end in a slash, as comBarra leaves it, because
// the name is simply appended; empty when there is no match.
QString acha(const QString &pasta, const QString &nome)
{
    for (const QString &f : QDir(pasta).entryList(QDir::Files))
        if (f.compare(nome, Qt::CaseInsensitive) == 0)
            return pasta + f;
    return QString();
}

QByteArray codifica(const QStringList &linhas)
{
    QByteArray b;
    for (const QString &l : linhas)
        b += CodePage::toWindows1252(l) + "\r\n";
    return b;
}

// Right-aligned with zeros, or blank-filled on the right for texts.
QString num(qint64 v, int largura) { return QStringLiteral("%1").arg(v, largura, 10, QLatin1Char('0')); }
// The last argument cuts longer texts, so a field keeps its width whatever the script gives; num
// only pads, and a number with more digits than its width would shift the fields after it.
QString txt(const QString &t, int largura) { return t.leftJustified(largura, QLatin1Char(' '), true); }

// The positions matter: passo and resposta tell the activity test (0), the consultation (1) and
// the sale (2) apart by index, and passo looks for requests in this order.
const QStringList kArquivos{QStringLiteral("TesteDeAtividade.txt"), QStringLiteral("Consulta.txt"),
                            QStringLiteral("Venda.txt")};

} // namespace

PBMVidaLinkFalso::PBMVidaLinkFalso(const QString &pastaEnvio, const QString &pastaResposta)
    : m_envio(comBarra(pastaEnvio)), m_resposta(comBarra(pastaResposta))
{
    QDir().mkpath(m_envio);
    QDir().mkpath(m_resposta);
}

// Replaces the script only once the file is open; on failure the current one stays. Trimming also
// drops the CR of files with CR LF endings.
bool PBMVidaLinkFalso::carregaRoteiro(const QString &arquivo)
{
    QFile f(arquivo);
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

QList<PBMVidaLinkFalso::Recebida> PBMVidaLinkFalso::recebidas(const QString &arquivo) const
{
    QList<Recebida> r;
    for (const Recebida &x : m_recebidas)
        if (x.arquivo.compare(arquivo, Qt::CaseInsensitive) == 0)
            r << x;
    return r;
}

void PBMVidaLinkFalso::grava(const QString &arquivo, const QByteArray &bytes)
{
    // Written aside and moved into place: the client never reads half an answer.
    const QString tmp = m_resposta + QStringLiteral("pbm.tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(bytes);
    f.close();
    // QFile::rename does not overwrite, so an earlier answer of the same name has to go first.
    QFile::remove(m_resposta + arquivo);
    QFile::rename(tmp, m_resposta + arquivo);
}

QByteArray PBMVidaLinkFalso::resposta(const Recebida &r, const QString &passoTexto)
{
    // Options are separated by blanks, which is why a value writes its own blanks as '_'.
    QStringList partes = passoTexto.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString acao = partes.isEmpty() ? QStringLiteral("aprova") : partes.takeFirst();
    QMap<QString, QString> op;
    for (const QString &p : partes) {
        const int eq = int(p.indexOf(QLatin1Char('=')));
        if (eq < 0)
            op.insert(p, QString());
        else
            op.insert(p.left(eq), p.mid(eq + 1).replace(QLatin1Char('_'), QLatin1Char(' ')));
    }
    const QString l1 = r.linhas.value(0);
    QString seq = l1.left(4);
    const QString funcao = l1.mid(4, 2);
    const bool consulta = r.arquivo == kArquivos[1];
    if (acao == QLatin1String("grande"))
        return QByteArray(400 * 1024, 'X');
    // A malformed consultation goes on instead: it gets a good header, and its bad medicine line
    // further down.
    if (acao == QLatin1String("malformado") && !consulta)
        return codifica({QStringLiteral("lixo")});
    // Half the range away, so a 4-digit sequence never maps to itself: 7300 gives 12300 % 10000 =
    // 2300.
    if (acao == QLatin1String("outra_sequencia"))
        seq = num((seq.toInt() + 5000) % 10000, 4);
    if (acao == QLatin1String("recusa"))
        return codifica({seq + funcao + QStringLiteral("NO")
                         + txt(op.value(QStringLiteral("msg"), QStringLiteral("AUTORIZACAO NAO ENCONTRADA")), 40)});
    QString cabecalho = seq + funcao + QStringLiteral("OK") + txt(QStringLiteral("TRANSACAO APROVADA"), 40);
    if (!consulta) {
        QStringList l{cabecalho};
        if (r.arquivo == kArquivos[2])
            l << op.value(QStringLiteral("cupom"), QStringLiteral("COMPROVANTE VIDALINK@"));
        return codifica(l);
    }
    const QString autorizacao = op.value(QStringLiteral("autorizacao"), l1.mid(6, 12));
    cabecalho += txt(autorizacao, 12) + txt(QStringLiteral("11111111000191"), 14) + txt(QStringLiteral("PLANO01"), 8)
                 + txt(QStringLiteral("CONV123"), 30) + txt(QStringLiteral("JOSE DA SILVA"), 40) + QStringLiteral("1");
    QStringList l{cabecalho};
    if (acao == QLatin1String("malformado"))
        l << QStringLiteral("7891234567895XX00010000001000");
    // The last three amounts go out in the reverse of the script's order, and the sale price fills
    // three fields. 7891234567895:2:1000:600:100:300 gives 7891234567895, 02, 0001000 three times,
    // 0000300, 0000100, 0000600, 01000 and 02000. Parts left out count as zero.
    for (const QString &item : op.value(QStringLiteral("itens")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList c = item.split(QLatin1Char(':'));
        const qint64 venda = c.value(2).toLongLong();
        l << txt(c.value(0), 13) + num(c.value(1).toLongLong(), 2) + num(venda, 7) + num(venda, 7) + num(venda, 7)
                 + num(c.value(5).toLongLong(), 7) + num(c.value(4).toLongLong(), 7) + num(c.value(3).toLongLong(), 7)
                 + num(1000, 5) + num(2000, 5);
    }
    return codifica(l);
}

// True when an answer came due or a request was taken in this call.
bool PBMVidaLinkFalso::passo(qint64 agoraMs)
{
    if (inativo)
        return false;
    bool fez = false;
    // Taking an entry moves the next one into place i, so the index advances only past entries
    // that are kept.
    for (int i = 0; i < m_pendentes.size();) {
        if (m_pendentes[i].quando <= agoraMs) {
            const Pendente p = m_pendentes.takeAt(i);
            grava(p.arquivo, p.bytes);
            fez = true;
        } else {
            ++i;
        }
    }
    for (const QString &nome : kArquivos) {
        const QString arquivo = acha(m_envio, nome);
        if (arquivo.isEmpty())
            continue;
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        Recebida r;
        r.arquivo = nome;
        QString texto = CodePage::fromWindows1252(f.readAll());
        f.close();
        // Removed once read, or the next call would take the same request again and spend another
        // step on it.
        QFile::remove(arquivo);
        texto.remove(QLatin1Char('\r'));
        r.linhas = texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        m_recebidas << r;
        fez = true;
        // The activity test takes no step, so a client may repeat it without shifting the script.
        const QString passoTexto = nome == kArquivos[0] ? QStringLiteral("aprova")
                                   : m_roteiro.isEmpty() ? QStringLiteral("aprova")
                                                         : m_roteiro.takeFirst();
        if (passoTexto.startsWith(QLatin1String("silencio")))
            continue;
        // With atraso=300 at time 1000 the answer is due at 1300 and goes out on the first call at
        // or after that.
        qint64 atraso = 0;
        for (const QString &p : passoTexto.split(QLatin1Char(' ')))
            if (p.startsWith(QLatin1String("atraso=")))
                atraso = p.mid(7).toLongLong();
        m_pendentes << Pendente{agoraMs + atraso, nome, resposta(r, passoTexto)};
        // Run again so that an answer without delay, due at agoraMs itself, is written in this
        // same call.
        for (int i = 0; i < m_pendentes.size();) {
            if (m_pendentes[i].quando <= agoraMs) {
                const Pendente p = m_pendentes.takeAt(i);
                grava(p.arquivo, p.bytes);
            } else {
                ++i;
            }
        }
    }
    return fez;
}
