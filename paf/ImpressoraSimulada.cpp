/*
 * Stands in for a receipt printer by appending documents to a text file beside the program. A call
 * to imprime creates the folder and file through prepara, filters the raw job with textoLegivel,
 * adds a closing line with title and time, and appends the result as UTF-8. Nothing is kept
 * between calls, and emUso looks at gImpressoraCupom anew when asked.
 */
#include "paf/ImpressoraSimulada.h"

#include "data/Library.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ImpressoraSimulada {

namespace {
constexpr QFileDevice::Permissions kSoDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

QString nomeRelativo()
{
    return QStringLiteral("Impressora/cupom.txt");
}

QString arquivo()
{
    return Paths::besideProgram(nomeRelativo());
}

bool emUso()
{
    return gImpressoraCupom.trimmed().isEmpty();
}

void prepara()
{
    const QString a = arquivo();
    const QString pasta = QFileInfo(a).absolutePath();
    if (!QDir().mkpath(pasta))
        throw EInOutError(QStringLiteral("Não foi possível criar a pasta da impressora simulada \"%1\".")
                              .arg(QDir::toNativeSeparators(pasta)));
    // An existing file is left untouched, contents and permissions alike; kSoDono takes effect
    // only when open creates the file.
    if (QFileInfo::exists(a))
        return;
    QFile f(a);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append, kSoDono))
        throw EInOutError(QStringLiteral("Não foi possível criar o arquivo da impressora simulada \"%1\": %2")
                              .arg(QDir::toNativeSeparators(a), f.errorString()));
}

QString textoLegivel(const QString &textoBruto)
{
    QString out;
    out.reserve(textoBruto.size());
    for (qsizetype i = 0; i < textoBruto.size(); ++i) {
        const QChar c = textoBruto.at(i);
        // ESC and its command letter go together: ESC, 'E', 'O', 'K' leaves "OK". An ESC at the
        // very end simply ends the loop.
        if (c == QChar(27)) {
            ++i; // the command letter goes with it
            continue;
        }
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t') || c.unicode() >= 32)
            out += c;
    }
    return out;
}

void imprime(const QString &titulo, const QString &textoBruto)
{
    prepara();
    const QString a = arquivo();
    QString texto = textoLegivel(textoBruto);
    if (!texto.endsWith(QLatin1Char('\n')))
        texto += QLatin1Char('\n');
    texto += QStringLiteral("-------- fim: %1 (%2) --------\n\n")
                 .arg(titulo, QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    QFile f(a);
    const QByteArray bytes = texto.toUtf8();
    // The tests run in order and stop at the first failure. A short write counts as an error, and
    // flush makes a failure in Qt's buffered data show here instead of passing unnoticed when f is
    // destroyed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append, kSoDono) || f.write(bytes) != bytes.size() || !f.flush())
        throw EInOutError(QStringLiteral("Não foi possível gravar na impressora simulada \"%1\": %2")
                              .arg(QDir::toNativeSeparators(a), f.errorString()));
    Log::dispositivo(QStringLiteral("Impressora simulada"), QStringLiteral("%1 gravado em %2").arg(titulo, a));
}

} // namespace ImpressoraSimulada
