#include "testing/FakeNCR.h"

namespace {
char soma(const QByteArray &b)
{
    quint32 s = 0;
    for (char c : b)
        s += quint8(c);
    return char(s & 0xFF);
}
} // namespace

bool FakeNCR::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x01' && buf.at(0) != '\x05' && buf.at(0) != '\x16') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    if (buf.isEmpty())
        return false;
    if (buf.at(0) != '\x01') {
        out.comando = buf.left(1);
        out.bruto = out.comando;
        buf.remove(0, 1);
        return true;
    }
    if (buf.size() < 4)
        return false;
    const int n = quint8(buf.at(3));
    if (buf.size() < 5 + n)
        return false;
    out.bruto = buf.left(5 + n);
    buf.remove(0, 5 + n);
    if (soma(out.bruto.mid(1, 3 + n)) != out.bruto.at(4 + n)) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.seq = quint8(out.bruto.at(1));
    out.comando = QByteArray::number(quint8(out.bruto.at(2)));
    const QByteArray bloco = out.bruto.mid(4, n);
    if (!bloco.isEmpty()) {
        if (!bloco.endsWith('\\')) {
            erro = QStringLiteral("parâmetros sem a barra final");
            return false;
        }
        out.campos = bloco.left(bloco.size() - 1).split('\\');
    }
    return true;
}

QByteArray FakeNCR::resposta(int seq, int cmd, const QByteArray &dados)
{
    const QByteArray corpo = QByteArray() + char(seq) + char(cmd) + char(dados.size() & 0xFF)
                             + char((dados.size() >> 8) & 0xFF) + dados;
    return '\x01' + corpo + soma(corpo);
}

QByteArray FakeNCR::can(int grupo, int detalhe)
{
    return QByteArray("\x18\x00\x00", 3) + char(grupo) + char(detalhe);
}
