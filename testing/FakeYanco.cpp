#include "testing/FakeYanco.h"

namespace {
QByteArray soma16(const QByteArray &b)
{
    quint32 s = 0;
    for (char c : b)
        s += quint8(c);
    s &= 0xFFFF;
    return QByteArray() + char(s >> 8) + char(s & 0xFF);
}
} // namespace

bool FakeYanco::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x02') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype etx = buf.indexOf('\x03');
    if (etx < 0 || buf.size() < etx + 3)
        return false;
    out.bruto = buf.left(etx + 3);
    buf.remove(0, etx + 3);
    if (out.bruto.right(2) != soma16(out.bruto.left(etx + 1))) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    bool ok = false;
    out.seq = out.bruto.mid(1, 4).toInt(&ok);
    if (!ok || etx < 5) {
        erro = QStringLiteral("sequência inválida em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.comando = out.bruto.mid(5, etx - 5);
    return true;
}

QByteArray FakeYanco::resposta(int seq, const QByteArray &dados)
{
    QByteArray r = '\x02' + QByteArray::number(seq).rightJustified(4, '0') + "00" + dados + '\x03';
    return r + soma16(r);
}
