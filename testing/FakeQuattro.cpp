#include "testing/FakeQuattro.h"

bool FakeQuattro::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &)
{
    while (!buf.isEmpty() && buf.at(0) != '\x1B') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype fim = buf.indexOf('}');
    if (buf.size() < 2 || fim < 0)
        return false;
    out.bruto = buf.left(fim + 1);
    buf.remove(0, fim + 1);
    out.comando = out.bruto.mid(2, out.bruto.size() - 3);
    return true;
}
