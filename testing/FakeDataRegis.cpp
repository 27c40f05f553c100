/*
 * Cuts host frames out of the byte stream by length byte and checksum, and builds the replies:
 * data blocks, or the two-byte ACK and EOT answers. Each reply sets semAck because its body
 * already begins with the acknowledgement.
 */
#include "testing/FakeDataRegis.h"

bool FakeDataRegis::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && quint8(buf.at(0)) != 254) {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    if (buf.size() < 4)
        return false;
    const int n = quint8(buf.at(3));
    // An incomplete frame stays in buf with erro untouched, to be tried again once more bytes
    // arrive.
    if (buf.size() < 4 + n + 1)
        return false;
    out.bruto = buf.left(4 + n + 1);
    buf.remove(0, 4 + n + 1);
    quint32 soma = 0;
    for (qsizetype i = 2; i < 4 + n; ++i)
        soma += quint8(out.bruto.at(i));
    // The bad frame has already left buf, so only erro tells this false from the incomplete one.
    if (quint8(out.bruto.back()) != soma % 256) {
        erro = QStringLiteral("checksum errado em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.seq = quint8(out.bruto.at(1));
    out.comando = out.bruto.mid(2, 1) + out.bruto.mid(4, n);
    return true;
}

FakeReply FakeDataRegis::dados(char codigo, const QByteArray &d, int seq, int porBloco)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = "\x08\r";
    qsizetype p = 0;
    // Empty data still sends one zero-length block; 250 bytes at 200 give blocks of 200 and 50,
    // with SUB on the second.
    do {
        const QByteArray parte = d.mid(p, porBloco);
        p += porBloco;
        QByteArray b;
        b += char(254);
        b += char(seq);
        b += codigo;
        b += char(parte.size());
        b += parte;
        quint32 s = 0;
        for (char c : b.mid(2))
            s += quint8(c);
        b += char(s % 256);
        if (p >= d.size())
            b += '\x1A';
        b += '\r';
        r.corpo += b;
    } while (p < d.size());
    return r;
}

FakeReply FakeDataRegis::aceito()
{
    FakeReply r;
    r.semAck = true;
    r.corpo = "\x06\r";
    return r;
}

FakeReply FakeDataRegis::feito()
{
    FakeReply r;
    r.semAck = true;
    r.corpo = "\x04\r";
    return r;
}
