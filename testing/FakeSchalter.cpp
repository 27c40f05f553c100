#include "testing/FakeSchalter.h"

int FakeSchalter::tamanho(quint8 codigo)
{
    switch (codigo) {
    case 1: case 18: case 209: case 221: return 2;
    case 223: case 224: case 225: case 226: case 227: case 228: case 229: case 231: case 232: case 250: return 3;
    case 236: return 4;
    case 34: return 8;
    case 16: case 19: case 20: return 9;
    case 6: case 199: return 11;
    case 22: return 14;
    case 7: return 15;
    case 222: return 18;
    case 21: return 22;
    case 36: return 23;
    case 213: return 26;
    case 5: return 32;
    case 212: return 35;
    case 217: return 38;
    case 35: return 50;
    case 211: return 78;
    case 214: return 90;
    case 208: return 112;
    default: return 0;
    }
}

bool FakeSchalter::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x1B') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    if (buf.size() < 3)
        return false;
    if (buf.at(1) == 'n') {
        const qsizetype cr = buf.indexOf('\r');
        if (cr < 0)
            return false;
        out.bruto = buf.left(cr + 1);
        out.comando = buf.mid(1, cr - 1);
        buf.remove(0, cr + 1);
        return true;
    }
    if (buf.at(1) != 'f') {
        erro = QStringLiteral("quadro sem \"f\": %1").arg(QString::fromLatin1(buf.toHex(' ')));
        buf.clear();
        return false;
    }
    const int n = tamanho(quint8(buf.at(2)));
    if (n == 0) {
        erro = QStringLiteral("comando desconhecido %1").arg(quint8(buf.at(2)));
        buf.clear();
        return false;
    }
    if (buf.size() < 2 + n + 1)
        return false;
    out.bruto = buf.left(2 + n + 1);
    buf.remove(0, 2 + n + 1);
    quint32 soma = 0;
    for (char c : out.bruto)
        soma += quint8(c);
    if (soma % 256 != 0) {
        erro = QStringLiteral("checksum errado em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.comando = out.bruto.mid(2, n);
    return true;
}

QByteArray FakeSchalter::resposta(quint8 codigo, const QByteArray &dados, int total)
{
    QByteArray r = QByteArray("\x1B" "f") + char(codigo) + dados;
    r = r.leftJustified(total - 1, ' ', true);
    quint32 soma = 0;
    for (char c : r)
        soma += quint8(c);
    r += char(quint8((256 - soma % 256) % 256));
    return r;
}

FakeReply FakeSchalter::bytes(const QByteArray &b)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = b;
    return r;
}
