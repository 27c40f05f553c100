#include "testing/FakeUrano.h"

bool FakeUrano::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x1B') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype fim = buf.indexOf("XXXXX");
    if (fim < 0)
        return false;
    out.bruto = buf.left(fim + 5);
    buf.remove(0, fim + 5);
    if (!out.bruto.startsWith("\x1B" "f")) {
        erro = QStringLiteral("quadro sem ESC f: %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.comando = out.bruto.mid(2);
    return true;
}

FakeReply FakeUrano::bytes(const QByteArray &b)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = b;
    return r;
}
