#include "testing/FakeMecaf.h"

bool FakeMecaf::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x02') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype etx = buf.indexOf('\x03');
    if (etx < 0)
        return false;
    out.bruto = buf.left(etx + 1);
    buf.remove(0, etx + 1);
    if (!out.bruto.startsWith("\x02\x1B$")) {
        erro = QStringLiteral("quadro sem ESC $: %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.comando = out.bruto.mid(3, out.bruto.size() - 4);
    return true;
}

FakeReply FakeMecaf::aceita(const QByteArray &dados)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = QByteArray("\x02+0000") + dados + '\x03';
    return r;
}

FakeReply FakeMecaf::recusa(int codigo)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = QByteArray("\x02-0000") + QByteArray::number(codigo).rightJustified(2, '0') + '\x03';
    return r;
}
