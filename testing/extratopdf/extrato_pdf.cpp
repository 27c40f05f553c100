// extrato_pdf <completo|resumido|cancelamento> <cfe.xml> <canc.xml or -> <out.pdf|out.html|impressora:NOME>
// (a printer of the CUPS server the environment names; CUPS_SERVER points it at a test scheduler).
// Exit code 0 when the file was written; the error text on stderr otherwise.
#include "sat/VURiSATExtratoFortesFr.h"
#include "sat/fdocCFe.h"
#include "sat/fdocCFeCanc.h"

#include "platform/Exception.h"

#include <QGuiApplication>

#include <cstdio>

// Loads a sale's CFe XML and, unless the third argument is "-", its cancellation XML, then
// configures one extrato object and makes a single print call on it. Filter and destination are
// set before that call, which takes no destination of its own. An Exception from loading or
// printing ends in exit code 1, a wrong argument count in 2.
int main(int argc, char **argv)
{
    // Must precede QGuiApplication, which picks its platform plugin when constructed; offscreen
    // lets it run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5) {
        std::fprintf(stderr, "uso: extrato_pdf <completo|resumido|cancelamento> <cfe.xml> <canc.xml|-> <saida>\n");
        return 2;
    }
    try {
        TCFe cfe;
        cfe.LoadFromFile(a.at(2));
        TCFeCanc canc;
        if (a.at(3) != QLatin1String("-"))
            canc.LoadFromFile(a.at(3));

        TVURiSATExtratoFortes extrato;
        extrato.Mask_qCom = QStringLiteral("0.0000");
        extrato.Mask_vUnCom = QStringLiteral("0.000");
        const QString saida = a.at(4);
        // The prefix is 11 characters long, so "impressora:Caixa" leaves "Caixa" as the printer
        // name.
        if (saida.startsWith(QLatin1String("impressora:"))) {
            extrato.Filtro = TVURiSATExtratoFiltro::fiNenhum;
            extrato.setPrinterName(saida.mid(11));
        } else {
            // "out.HTML" selects HTML; a name with any other ending, even "out.txt", selects PDF.
            extrato.Filtro = saida.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ? TVURiSATExtratoFiltro::fiHTML
                                                                                         : TVURiSATExtratoFiltro::fiPDF;
            extrato.setNomeArquivo(saida);
        }
        // Only cancelamento uses canc; any unrecognised word prints the full layout.
        if (a.at(1) == QLatin1String("cancelamento"))
            extrato.ImprimirExtratoCancelamento(&cfe, &canc);
        else if (a.at(1) == QLatin1String("resumido"))
            extrato.ImprimirExtratoResumido(&cfe);
        else
            extrato.ImprimirExtrato(&cfe);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
