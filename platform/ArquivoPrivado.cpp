#include "platform/ArquivoPrivado.h"

bool AbreArquivoPrivado(QFile &arquivo, QIODevice::OpenMode modo)
{
    const QFileDevice::Permissions dono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!arquivo.open(modo, dono))
        return false;
    // A file that was already there keeps its own mode otherwise (0644 when written before).
    if (!arquivo.setPermissions(dono)) {
        arquivo.close();
        return false;
    }
    return true;
}
