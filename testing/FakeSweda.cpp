/*
 * Cuts the receive buffer into frames that end at the first '}', checks their ESC "." start and
 * wraps answers, accepted or refused, as plain bytes without acknowledgement.
 */
#include "testing/FakeSweda.h"

bool FakeSweda::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x1B') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype fim = buf.indexOf('}');
    if (fim < 0)
        return false;
    out.bruto = buf.left(fim + 1);
    // Removed before the prefix is tested, so a malformed frame is dropped and the next one can be
    // read.
    buf.remove(0, fim + 1);
    if (!out.bruto.startsWith("\x1B.")) {
        erro = QStringLiteral("quadro sem ESC .: %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.comando = out.bruto.mid(2, out.bruto.size() - 3);
    return true;
}

FakeReply FakeSweda::bytes(const QByteArray &b)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = b;
    return r;
}

FakeReply FakeSweda::ok(const QByteArray &dados, const QByteArray &seq) { return bytes(".+" + seq + dados + "}\r\n"); }

FakeReply FakeSweda::recusa(const QByteArray &texto, const QByteArray &codigo)
{
    return bytes(".-" + codigo + texto + "}\r\n");
}
