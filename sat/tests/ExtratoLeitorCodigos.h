#pragma once
// Test helper: renders nothing itself; turns a PDF into images with pdftoppm and reads every
// symbol on them with zbarimg, the way a store's scanner would see the printout.
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace ExtratoTeste {

// Empty when both tools are installed, else the reason to skip.
inline QString ferramentasAusentes()
{
    QStringList faltam;
    for (const char *t : {"pdftoppm", "zbarimg"})
        if (QStandardPaths::findExecutable(QLatin1String(t)).isEmpty())
            faltam.append(QLatin1String(t));
    return faltam.isEmpty() ? QString() : QStringLiteral("not installed: ") + faltam.join(QLatin1String(", "));
}

// Lines "TYPE:data" as zbarimg prints them, every page of the PDF in order.
inline QStringList lerSimbolos(const QString &pdf, const QString &pastaTemp, QString *erro = nullptr)
{
    QProcess ppm;
    const QString prefixo = QDir(pastaTemp).filePath(QStringLiteral("pagina"));
    ppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-gray"),
                                           QStringLiteral("-png"), pdf, prefixo});
    if (!ppm.waitForFinished(60000) || ppm.exitCode() != 0) {
        if (erro)
            *erro = QStringLiteral("pdftoppm: ") + QString::fromLocal8Bit(ppm.readAllStandardError());
        return {};
    }
    QStringList imagens;
    for (const QString &f : QDir(pastaTemp).entryList({QStringLiteral("pagina*.png")}, QDir::Files, QDir::Name))
        imagens.append(QDir(pastaTemp).filePath(f));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), QStringList{QStringLiteral("-q")} + imagens);
    zbar.waitForFinished(60000);
    // zbarimg exits 4 when it finds nothing: that is a result, not a tool failure.
    QStringList linhas;
    for (const QString &l : QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!l.isEmpty())
            linhas.append(l);
    return linhas;
}

} // namespace ExtratoTeste
