#include "testing/FakeSwedaSTX.h"

namespace {
char soma(const QByteArray &b)
{
    quint32 s = 0;
    for (char c : b)
        s += quint8(c);
    return char(s & 0xFF);
}
} // namespace

bool FakeSwedaSTX::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x02') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype etx = buf.indexOf('\x03');
    if (etx < 0 || buf.size() < etx + 2)
        return false;
    out.bruto = buf.left(etx + 2);
    buf.remove(0, etx + 2);
    if (soma(out.bruto.left(etx + 1)) != out.bruto.at(etx + 1)) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.seq = quint8(out.bruto.at(1));
    out.comando = out.bruto.mid(2, etx - 2);
    out.campos = out.comando.split('|');
    return true;
}

QByteArray FakeSwedaSTX::bloco(int seq, const QByteArray &tarefa, char tipo, int codigo, const QByteArray &dados)
{
    const QByteArray b = '\x02' + QByteArray(1, char(seq)) + tarefa.left(2) + tipo
                         + QByteArray::number(codigo).rightJustified(4, '0') + dados + '\x03';
    return b + soma(b);
}

QByteArray FakeSwedaSTX::blocoDados(int seq, const QByteArray &tarefa, const QByteArray &dados)
{
    const QByteArray b = '\x02' + QByteArray(1, char(seq)) + tarefa.left(2) + '>' + '1' + dados + '\x03';
    return b + soma(b);
}
