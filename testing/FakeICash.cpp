#include "testing/FakeICash.h"

QByteArray FakeICash::quadro(const QByteArray &conteudo)
{
    QByteArray f = '\x02' + conteudo + '\x03';
    quint32 s = 0;
    for (char c : f)
        s += quint8(c);
    s &= 0xFFFF;
    return f + char(s >> 8) + char(s & 0xFF);
}

bool FakeICash::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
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
    out.comando = out.bruto.mid(1, etx - 1);
    if (quadro(out.comando) != out.bruto) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    return true;
}

QByteArray FakeICash::status(char st1, char st2) { return QByteArray() + st1 + st2; }

QByteArray FakeICash::resposta(const QByteArray &dados, char st1, char st2)
{
    return status(st1, st2) + quadro("00" + dados);
}

QByteArray FakeICash::serial(const QByteArray &relatorio, char st1, char st2)
{
    return QByteArray("\x02" "0000", 5) + relatorio + '\x0C' + st1 + st2;
}
