#include "testing/FakeFiscNET.h"

#include <QRegularExpression>

bool FakeFiscNET::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &)
{
    while (!buf.isEmpty() && buf.at(0) != '{') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    static const QRegularExpression fim(QStringLiteral(";(\\d+)\\}"));
    const QRegularExpressionMatch m = fim.match(QString::fromLatin1(buf));
    if (!m.hasMatch())
        return false;
    const qsizetype n = m.capturedEnd();
    out.bruto = buf.left(n);
    buf.remove(0, n);
    const QByteArray corpo = out.bruto.mid(1, out.bruto.size() - 2);
    const QList<QByteArray> partes = corpo.split(';');
    out.seq = partes.value(0).toInt();
    out.comando = partes.value(1);
    const qsizetype a = corpo.indexOf(';', corpo.indexOf(';') + 1);
    const qsizetype z = corpo.lastIndexOf(';');
    const QByteArray params = corpo.mid(a + 1, z - a - 1).trimmed();
    // Split at blanks outside quotes.
    QByteArray atual;
    bool aspas = false;
    for (qsizetype i = 0; i < params.size(); ++i) {
        const char c = params.at(i);
        if (c == '\\' && aspas && i + 1 < params.size()) {
            atual += c;
            atual += params.at(++i);
            continue;
        }
        if (c == '"')
            aspas = !aspas;
        if (c == ' ' && !aspas) {
            if (!atual.isEmpty())
                out.campos << atual;
            atual.clear();
            continue;
        }
        atual += c;
    }
    if (!atual.isEmpty())
        out.campos << atual;
    return true;
}

QMap<QByteArray, QByteArray> FakeFiscNET::parametros(const FakeFrame &f)
{
    QMap<QByteArray, QByteArray> r;
    for (const QByteArray &c : f.campos) {
        const qsizetype e = c.indexOf('=');
        QByteArray v = c.mid(e + 1);
        if (v.startsWith('"') || v.startsWith('#'))
            v = v.mid(1, v.size() - 2);
        r.insert(c.left(e), v);
    }
    return r;
}

QByteArray FakeFiscNET::resposta(int cont, int codigo, const QByteArray &valores)
{
    const QByteArray t = "{" + QByteArray::number(cont) + ";" + QByteArray::number(codigo) + ";" + valores;
    return t + ";" + QByteArray::number(t.size()) + "}";
}
