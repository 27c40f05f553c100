/*
 * Appends masked one-line records to a size-bounded file, with settings and secrets in one
 * process-wide state. Each public function that touches that state locks its mutex itself; the
 * helpers rely on their caller for it. A write masks, flattens and encodes the text, rotates the
 * files if needed, and only then opens the log, so no handle stays open between calls.
 */
#include "platform/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <algorithm>

namespace Log {

namespace {

struct Estado
{
    QMutex mutex;
    QString arquivo;
    qint64 tamanhoMaximo = 1024 * 1024;
    int arquivos = 4;
    QStringList segredos;
};

Estado &estado()
{
    static Estado e;
    return e;
}

constexpr QFileDevice::Permissions kSoDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The caller holds the mutex. It is not recursive, so escreve calls this and not mascara, which
// would deadlock.
QString mascaraSemTrava(const Estado &e, QString texto)
{
    for (const QString &s : e.segredos)
        texto.replace(s, QStringLiteral("********"));
    return texto;
}

void gira(const Estado &e)
{
    // Goes from oldest to newest because QFile::rename does not overwrite. With arquivos = 4: .4
    // is removed, .3 becomes .4, .2 becomes .3, .1 becomes .2, and the live file becomes .1.
    QFile::remove(e.arquivo + QStringLiteral(".%1").arg(e.arquivos));
    for (int n = e.arquivos - 1; n >= 1; --n)
        QFile::rename(e.arquivo + QStringLiteral(".%1").arg(n), e.arquivo + QStringLiteral(".%1").arg(n + 1));
    QFile::rename(e.arquivo, e.arquivo + QStringLiteral(".1"));
}

const char *nome(Nivel n)
{
    switch (n) {
    case Nivel::Erro: return "ERRO";
    case Nivel::Aviso: return "AVISO";
    case Nivel::Info: return "INFO";
    case Nivel::Dispositivo: return "DISPOSITIVO";
    }
    return "INFO";
}

} // namespace

void configura(const QString &arquivo, qint64 tamanhoMaximo, int arquivos)
{
    Estado &e = estado();
    QMutexLocker lock(&e.mutex);
    e.arquivo = arquivo;
    e.tamanhoMaximo = qMax<qint64>(tamanhoMaximo, 1024);
    // At least one old file: with 0, gira would never remove .1 and its last rename would fail
    // once .1 existed.
    e.arquivos = qMax(arquivos, 1);
}

QString arquivo()
{
    Estado &e = estado();
    QMutexLocker lock(&e.mutex);
    return e.arquivo;
}

void escreve(Nivel nivel, const QString &origem, const QString &texto)
{
    Estado &e = estado();
    QMutexLocker lock(&e.mutex);
    if (e.arquivo.isEmpty())
        return;
    // Masked before the line breaks change, so a secret containing one still matches.
    QString t = mascaraSemTrava(e, texto);
    // The pair goes first, or each CRLF would give two separators.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
    t.replace(QLatin1Char('\n'), QStringLiteral(" | "));
    t.replace(QLatin1Char('\r'), QStringLiteral(" | "));
    const QByteArray linha = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                              + QLatin1Char(' ') + QLatin1String(nome(nivel)) + QStringLiteral(" [") + origem
                              + QStringLiteral("] ") + t + QLatin1Char('\n'))
                                 .toUtf8();
    const QFileInfo fi(e.arquivo);
    // Sizes are in encoded bytes: at a limit of 1024, a 1000-byte file takes 24 more but rotates
    // for 25. An empty file is never rotated, so an oversized line is still written.
    if (fi.exists() && fi.size() > 0 && fi.size() + linha.size() > e.tamanhoMaximo)
        gira(e);
    QFile f(e.arquivo);
    // Created readable by the owner only: the log names customers' documents and operators.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append, kSoDono))
        return;
    constexpr QFileDevice::Permissions kOutros = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                               | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                               | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mode given to open applies only on creation; an existing file with wider access is
    // narrowed here before the write.
    if (f.permissions() & kOutros)
        f.setPermissions(kSoDono);
    f.write(linha);
}

void registraSegredo(const QString &valor)
{
    if (valor.size() < 4)
        return;
    Estado &e = estado();
    QMutexLocker lock(&e.mutex);
    if (e.segredos.contains(valor))
        return;
    e.segredos << valor;
    // The longest first, so that a secret holding another is masked whole.
    std::sort(e.segredos.begin(), e.segredos.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void esqueceSegredos()
{
    Estado &e = estado();
    QMutexLocker lock(&e.mutex);
    e.segredos.clear();
}

QString mascara(const QString &texto)
{
    Estado &e = estado();
    QMutexLocker lock(&e.mutex);
    return mascaraSemTrava(e, texto);
}

} // namespace Log
