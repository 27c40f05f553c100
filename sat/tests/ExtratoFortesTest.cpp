/*
 * Tests the graphical receipt at three depths. Most cases build the bands in memory and compare
 * them as text, or compute the paper height, without painting. Others go through the component
 * itself for preview and HTML export. The rest start the separate extrato_pdf program, which reads
 * the documents from XML files, and then inspect its PDF with external tools or its print job on a
 * private CUPS queue. Those cases first collect in falta the reason why something they need is
 * absent, and hand it to a macro instead of going on.
 */
#include "sat/VURiSATExtratoFortesFr.h"
#include "sat/tests/ExtratoFixtures.h"
#include "sat/tests/ExtratoLeitorCodigos.h"

#include "platform/Exception.h"
#include "testing/CupsSandbox.h"
#include "testing/FerramentaAusente.h"
#include "testing/TcpFake.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ExtratoTeste;

namespace {
// Keeps the documents and the component together. Each call builds a fresh frame from comp, so
// edits to cfe or canc between calls show up in the next result.
struct Pagina {
    TCFe cfe;
    TCFeCanc canc;
    TVURiSATExtratoFortes comp;
    Pagina()
    {
        preencherVenda(cfe);
        preencherCancelamento(canc);
        comp.Mask_qCom = QStringLiteral("0.0000");
        comp.Mask_vUnCom = QStringLiteral("0.000");
    }
    // The bands of a run, as text, without painting anything.
    QStringList textos(TVURiSATExtratoLayOut l)
    {
        if (l == TVURiSATExtratoLayOut::lCancelamento)
            comp.TVURiSATExtratoClass::ImprimirExtratoCancelamento(&cfe, &canc);
        else if (l == TVURiSATExtratoLayOut::lResumido)
            comp.TVURiSATExtratoClass::ImprimirExtratoResumido(&cfe);
        else
            comp.TVURiSATExtratoClass::ImprimirExtrato(&cfe);
        // Montar lays out the bands and textos turns each into one string, with the cells of a
        // band joined by a bar.
        return TVURiSATExtratoFortesFr(comp).Montar().textos();
    }
    int altura(TVURiSATExtratoLayOut l)
    {
        // Called for its effect on comp, which receives the documents and the layout; the list is
        // dropped. Without it the height would be computed for whatever was set before.
        textos(l);
        return TVURiSATExtratoFortesFr(comp).AlturaPapelMM();
    }
};

// Matches part of a band, where QStringList::contains in the tests asks for the whole text.
bool contem(const QStringList &l, const QString &parte)
{
    for (const QString &s : l)
        if (s.contains(parte))
            return true;
    return false;
}

// Gives the position of the first match so that tests can check order, or -1, which callers must
// rule out before using it as an offset.
int indice(const QStringList &l, const QString &parte)
{
    for (int i = 0; i < l.size(); ++i)
        if (l[i].contains(parte))
            return i;
    return -1;
}

// Runs the renderer program beside the test binary; empty when it wrote the file.
QString renderizar(const QString &layout, const QString &cfe, const QString &canc, const QString &saida,
                   const QString &servidorCups = QString())
{
    const QString prog = QCoreApplication::applicationDirPath() + QStringLiteral("/extrato_pdf");
    QProcess p;
    if (!servidorCups.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child process alone; the CUPS client library there reads it, and the test's
        // own environment stays as it was.
        env.insert(QStringLiteral("CUPS_SERVER"), servidorCups);
        p.setProcessEnvironment(env);
    }
    p.start(prog, {layout, cfe, canc, saida});
    // Also returns false when the program could not be started, so that case yields the same
    // message.
    if (!p.waitForFinished(120000))
        return QStringLiteral("extrato_pdf did not finish");
    if (p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    return QString();
}

// Empty when the program is there, otherwise the reason; the same convention as the other checks
// kept in falta.
QString ausenteRenderizador()
{
    return QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/extrato_pdf"))
               ? QString()
               : QStringLiteral("extrato_pdf was not built (target extrato_pdf in testing/extratopdf)");
}

QString salvar(TCFe &c, const QString &arq)
{
    // Accents have to survive in the file, because the renderer reads the document back from it.
    c.RetirarAcentos = false;
    c.SaveToFile(arq);
    return arq;
}

// Returns standard output alone. A tool that fails gives empty or short text, which the caller's
// own checks then reject.
QString rodar(const QString &prog, const QStringList &args)
{
    QProcess p;
    p.start(prog, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

TEST(ExtratoFortes, SaleBandsFollowTheDocument)
{
    Pagina x;
    QStringList t = x.textos(TVURiSATExtratoLayOut::lCompleto);
    EXPECT_TRUE(t.contains(QStringLiteral("Extrato N°: 24")));
    EXPECT_FALSE(contem(t, QStringLiteral("T E S T E")));
    EXPECT_TRUE(t.contains(QStringLiteral("CPF/CNPJ Consumidor: 123.456.789-09")));
    EXPECT_TRUE(t.contains(QStringLiteral("Razão Social/Nome: José Antônio Ribeirão")));
    EXPECT_TRUE(t.contains(QStringLiteral("#|COD|DESC|QTD|UN| VL UN R$|(VLTR R$)*| VL ITEM R$")));
    // The quantity follows the mask even when whole, 2,0000, unlike the ESC/POS receipt, which
    // prints 2.
    EXPECT_TRUE(t.contains(QStringLiteral("002 | 2002 Café torrado e moído extraforte 500g embalagem a vácuo 2,0000 UN X 15,500 (4,10)  | 31,00")));
    EXPECT_TRUE(contem(t, QStringLiteral("4004 Gasolina comum 10,0000 L X 1.234,567 ")));
    EXPECT_TRUE(t.contains(QStringLiteral("Desconto | -1,00")));
    EXPECT_TRUE(t.contains(QStringLiteral("Acréscimo | +0,50")));
    EXPECT_TRUE(t.contains(QStringLiteral("Dedução para ISSQN | -2,00")));
    // Sum of the items before any discount or surcharge.
    EXPECT_TRUE(t.contains(QStringLiteral("Subtotal | 12.408,81")));
    // Item discount 1.00 plus subtotal discount 0.31.
    EXPECT_TRUE(t.contains(QStringLiteral("Descontos | 1,31")));
    EXPECT_TRUE(t.contains(QStringLiteral("TOTAL R$ | 12.408,00")));
    EXPECT_TRUE(t.contains(QStringLiteral("Cartão de Crédito | 418,00")));
    EXPECT_TRUE(t.contains(QStringLiteral("Troco R$ | 10,00")));
    // Fiscal notes first, the Simples Nacional line last.
    const int nota = indice(t, QStringLiteral("xCampo1-Observação do fisco"));
    const int simples = indice(t, QStringLiteral("ICMS a ser recolhido conforme LC 123/2006 - Simples Nacional"));
    EXPECT_GE(nota, 0);
    // The fixture has one fiscal note, so the tax regime line must come directly after it.
    EXPECT_EQ(simples, nota + 1);
    EXPECT_TRUE(t.contains(QStringLiteral("Endereço: | Av. Paulista, 1000 - Bela Vista - São Paulo")));
    // The ";" of the fixture text has become a line break inside one band.
    EXPECT_TRUE(t.contains(QStringLiteral("Obrigado pela preferência\nVolte sempre!")));
    EXPECT_TRUE(t.contains(QStringLiteral("* Valor Aproximado dos Tributos dos Itens")));
    // The key is drawn as two bar codes of 22 digits each.
    EXPECT_TRUE(t.contains(QStringLiteral("[code128c] ") + kChaveVenda.left(22)));
    EXPECT_TRUE(t.contains(QStringLiteral("[code128c] ") + kChaveVenda.mid(22)));
    EXPECT_TRUE(t.contains(QStringLiteral("[qrcode] ") + kChaveVenda + QStringLiteral("|20150102133005|12408.00|12345678909|") +
                           kAssinatura));

    // Short: no item lines, per-item bands, subtotal, legend or item-taxes note.
    t = x.textos(TVURiSATExtratoLayOut::lResumido);
    // The bar in "Desconto |" limits the match to the item's discount band. The literals hold
    // accents, hence fromUtf8.
    for (const char *fora : {"#|COD", "2002 Café", "Desconto |", "Subtotal", "Descontos", "Acréscimos",
                             "* Valor Aproximado dos Tributos dos Itens", "Dedução"})
        EXPECT_FALSE(contem(t, QString::fromUtf8(fora))) << fora;
    for (const char *dentro : {"TOTAL R$ | 12.408,00", "Dinheiro | 12.000,00", "xCampo1-Observação", "[qrcode]",
                               "Valor aproximado dos Tributos deste Cupom | 5,33"})
        EXPECT_TRUE(contem(t, QString::fromUtf8(dentro))) << dentro;

    // No consumer document and test mode.
    x.cfe.Dest.CNPJCPF.clear();
    // Blanks count as no name, so the band must vanish just as for an empty one.
    x.cfe.Dest.xNome = QStringLiteral("  ");
    x.cfe.ide.tpAmb = taHomologacao;
    t = x.textos(TVURiSATExtratoLayOut::lCompleto);
    EXPECT_FALSE(contem(t, QStringLiteral("CPF/CNPJ Consumidor:")));
    EXPECT_FALSE(contem(t, QStringLiteral("Razão Social/Nome:")));
    const int ext = indice(t, QStringLiteral("Extrato N°: 000000"));
    ASSERT_GE(ext, 0);
    // Starts two bands after the number, skipping the one between, and compares six in a row:
    // blank, legend, blank and three rows of 45 signs.
    EXPECT_EQ(t.mid(ext + 2, 6), (QStringList{QString(), QStringLiteral("= T E S T E ="), QString(), QString(45, '>'),
                                              QString(45, '>'), QString(45, '>')}));
}

TEST(ExtratoFortes, CancellationBandsCarryBothDocuments)
{
    Pagina x;
    const QStringList t = x.textos(TVURiSATExtratoLayOut::lCancelamento);
    // The heading shows the cancellation's own number; the sale is number 24.
    EXPECT_TRUE(t.contains(QStringLiteral("Extrato N°: 25")));
    EXPECT_TRUE(t.contains(QStringLiteral("CANCELAMENTO")));
    EXPECT_TRUE(t.contains(QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO")));
    // This is the sale's total, while the cancellation's 12408.50 is expected in its QR content
    // below.
    EXPECT_TRUE(t.contains(QStringLiteral("TOTAL R$ | 12.408,00")));
    EXPECT_TRUE(t.contains(QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO")));
    EXPECT_TRUE(t.contains(QStringLiteral("02/01/2015 13:45:10")));
    EXPECT_TRUE(t.contains(QStringLiteral("[qrcode] ") + kChaveCanc + QStringLiteral("|20150102134510|12408.50|12345678909|") +
                           QString(344, 'B')));
    // The second half is checked because the first is the same in both keys and would prove
    // nothing.
    EXPECT_TRUE(t.contains(QStringLiteral("[code128c] ") + kChaveCanc.mid(22)));
    EXPECT_FALSE(contem(t, QStringLiteral("#|COD")));
}

TEST(ExtratoFortes, PaperHeightFromTheDesignHeightsWithinLimits)
{
    Pagina x;
    // Runs once: the five items are cleared and one blank item is added, which ends the loop with
    // a count of 1.
    while (x.cfe.Det.Count() > 1)
        x.cfe.Det.Clear(), x.cfe.Det.Add();
    EXPECT_EQ(x.altura(TVURiSATExtratoLayOut::lCompleto), 338);
    x.cfe.Det.Clear();
    // Even with no items at all the paper keeps a minimum length.
    EXPECT_GE(x.altura(TVURiSATExtratoLayOut::lCompleto), 100);
    for (int i = 0; i < 200; ++i)
        x.cfe.Det.Add();
    // Two hundred items press against the upper end; what does not fit there is the subject of the
    // long sale test.
    EXPECT_EQ(x.altura(TVURiSATExtratoLayOut::lCompleto), 3276);
    // Cancellation: 133 + 78 + 589 px, plus the test band in test mode.
    x.cfe.ide.tpAmb = taProducao;
    // The 800 px of the three bands come out as 262 mm.
    EXPECT_EQ(x.altura(TVURiSATExtratoLayOut::lCancelamento), 262);
    x.cfe.ide.tpAmb = taHomologacao;
    // The test band adds 22 mm to the 262.
    EXPECT_EQ(x.altura(TVURiSATExtratoLayOut::lCancelamento), 284);
    EXPECT_EQ(TVURiSATExtratoFortesFr(x.comp).LarguraPapelMM(), 80);
}

TEST(ExtratoFortes, PreviewIsTheApplicationsAndExportErrorsReachTheCaller)
{
    Pagina x;
    x.comp.MostrarPreview = true;
    EXPECT_THROW(x.comp.ImprimirExtrato(&x.cfe), Exception) << "no preview window: an error, not a silent print";
    QString titulo;
    bool chamado = false;
    // The paint callback is received but not called, so nothing is drawn; the flag and title prove
    // that the application was given control.
    x.comp.OnPreview = [&](const QString &t, const TVURiSATExtratoFortes::Pintar &) {
        titulo = t;
        chamado = true;
    };
    x.comp.ImprimirExtrato(&x.cfe);
    EXPECT_TRUE(chamado);
    // The key in eleven groups of four digits.
    EXPECT_EQ(titulo, QStringLiteral("CFe: 3515 0108 7232 1800 0186 5990 0004 0190 0002 4111 4585"));

    // MostrarPreview is still on, so the rest also shows that an export to file goes ahead
    // regardless of it.
    x.comp.Filtro = TVURiSATExtratoFiltro::fiHTML;
    x.comp.setNomeArquivo(QStringLiteral("/nonexistent-folder/extrato.html"));
    // The folder does not exist, and the failure to open the file has to arrive as EInOutError
    // instead of being swallowed.
    EXPECT_THROW(x.comp.ImprimirExtrato(&x.cfe), EInOutError);
    QTemporaryDir tmp;
    x.comp.setNomeArquivo(tmp.filePath(QStringLiteral("extrato.html")));
    x.comp.ImprimirExtrato(&x.cfe);
    QFile f(tmp.filePath(QStringLiteral("extrato.html")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("José Antônio Ribeirão")));
    // Images are embedded in the page, so the HTML needs no files beside it.
    EXPECT_TRUE(html.contains(QStringLiteral("data:image/png;base64,")));
}

TEST(ExtratoFortes, PdfSymbolsDecodeToTheQrContentAndTheKey)
{
    // The tools are looked for only when the renderer exists, so the first missing piece is the
    // one reported.
    QString falta = ausenteRenderizador();
    if (falta.isEmpty())
        falta = ferramentasAusentes();
    if (!falta.isEmpty())
        PALMETRA_FERRAMENTA_AUSENTE(falta.toStdString());
    QTemporaryDir tmp;
    // The sale and cancellation the SAT emulator returned (see the golden receipts).
    const QString cfe = QStringLiteral(PALMETRA_TEST_DATA "/extrato-cfe-venda-emulador.xml");
    const QString canc = QStringLiteral(PALMETRA_TEST_DATA "/extrato-cfe-canc-emulador.xml");
    TCFe venda;
    // Loaded here as well as in the renderer, so the expected symbols come from the same files
    // that are printed.
    venda.LoadFromFile(cfe);
    TCFeCanc cancelamento;
    cancelamento.LoadFromFile(canc);
    ASSERT_EQ(venda.infCFe.ID.size(), 44);
    ASSERT_EQ(cancelamento.infCFe.ID.size(), 44);
    // The prefix is what zbarimg puts before a decoded QR code; the total and date are formatted
    // by the component's own function.
    auto qr = [](const QString &id, const QDateTime &dh, Currency v, const QString &doc, const QString &ass) {
        return QStringLiteral("QR-Code:") + TVURiSATExtratoClass::CalcularConteudoQRCode(id, dh, v.toDouble(), doc, ass);
    };
    auto barras = [](const QString &id) {
        return QStringList{QStringLiteral("CODE-128:") + id.left(22), QStringLiteral("CODE-128:") + id.mid(22)};
    };
    const QString qrVenda = qr(venda.infCFe.ID, venda.ide.DataHora(), venda.Total.vCFe, venda.Dest.CNPJCPF,
                               venda.ide.assinaturaQRCODE);
    const QString qrCanc = qr(cancelamento.infCFe.ID, cancelamento.ide.DataHora(), cancelamento.Total.vCFe,
                              cancelamento.Dest.CNPJCPF, cancelamento.ide.assinaturaQRCODE);

    // A cancellation page carries the symbols of both documents, the other two layouts those of
    // the sale.
    struct Caso {
        const char *layout;
        QStringList esperados;
    } casos[] = {
        {"completo", QStringList{qrVenda} + barras(venda.infCFe.ID)},
        {"resumido", QStringList{qrVenda} + barras(venda.infCFe.ID)},
        {"cancelamento", QStringList{qrVenda, qrCanc} + barras(venda.infCFe.ID) + barras(cancelamento.infCFe.ID)},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.layout);
        // Each layout gets its own folder, so page images left by one case cannot be read as
        // symbols of the next.
        const QString pasta = tmp.filePath(QLatin1String(c.layout));
        QDir().mkpath(pasta);
        const QString pdf = pasta + QStringLiteral("/extrato.pdf");
        const QString erro = renderizar(QLatin1String(c.layout), cfe, canc, pdf);
        ASSERT_TRUE(erro.isEmpty()) << erro.toStdString();
        QString erroLeitura;
        const QStringList lidos = lerSimbolos(pdf, pasta, &erroLeitura);
        // A reading failure is reported separately from an empty result, which would look like
        // missing symbols.
        ASSERT_TRUE(erroLeitura.isEmpty()) << erroLeitura.toStdString();
        for (const QString &e : c.esperados)
            EXPECT_TRUE(lidos.contains(e)) << e.left(80).toStdString() << "\nread:\n"
                                           << lidos.join('\n').left(600).toStdString();
        // Nothing else on the page reads as a symbol (zbarimg reports equal symbols once: the
        // two keys share their first half).
        EXPECT_EQ(QSet<QString>(lidos.begin(), lidos.end()), QSet<QString>(c.esperados.begin(), c.esperados.end()));
    }
    // Joined in print order, the sale's two bar codes give its access key.
    EXPECT_EQ(barras(venda.infCFe.ID).join(QString()).remove(QStringLiteral("CODE-128:")), venda.infCFe.ID);
}

TEST(ExtratoFortes, LongSaleContinuesOnNewPagesInsteadOfBeingCut)
{
    QString falta = ausenteRenderizador();
    // pdfinfo gives the page count and pdftotext the text, so both have to be installed.
    if (falta.isEmpty() && (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() ||
                            QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()))
        falta = QStringLiteral("pdfinfo/pdftotext not installed");
    if (!falta.isEmpty())
        PALMETRA_FERRAMENTA_AUSENTE(falta.toStdString());
    QTemporaryDir tmp;
    Pagina x;
    // A copy, not a reference, because the list it comes from is cleared on the next line.
    const TDetCollectionItem modelo = x.cfe.Det[0];
    x.cfe.Det.Clear();
    for (int i = 1; i <= 1400; ++i) {
        TDetCollectionItem &d = x.cfe.Det.Add();
        // The copy overwrites the whole item, so number and code are set after it.
        d = modelo;
        d.nItem = i;
        // Pads to four digits, P0001 to P1400, so no code is part of another and each search below
        // finds its own item.
        d.Prod.cProd = QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0'));
    }
    // The renderer runs as a separate process and reads the sale from disk.
    const QString cfe = salvar(x.cfe, tmp.filePath(QStringLiteral("cfe.xml")));
    const QString pdf = tmp.filePath(QStringLiteral("longo.pdf"));
    // The "-" stands in the place of the cancellation file, which this layout does not need.
    const QString erro = renderizar(QStringLiteral("completo"), cfe, QStringLiteral("-"), pdf);
    ASSERT_TRUE(erro.isEmpty()) << erro.toStdString();
    const QString info = rodar(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 2);
    // The option keeps the columns of the page, and the last "-" sends the text to standard
    // output, which rodar returns.
    const QString texto = rodar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // First, middle and last item, so a gap at a page break or a cut tail has a chance to show.
    for (const char *item : {"P0001", "P0700", "P1400"})
        EXPECT_TRUE(texto.contains(QLatin1String(item))) << item;
    EXPECT_TRUE(texto.contains(QStringLiteral("TOTAL R$"))) << "the footer after the last item is printed too";
}

TEST(ExtratoFortes, PrintsOnACupsQueueAndRefusesAnUnknownPrinter)
{
    QString falta = ausenteRenderizador();
    if (falta.isEmpty())
        falta = CupsSandbox::unavailableReason();
    if (!falta.isEmpty())
        PALMETRA_FERRAMENTA_AUSENTE(falta.toStdString());
    // Plays the printer: it accepts the connection from CUPS and keeps the bytes. It runs before
    // the queue is added because the queue's address needs its port.
    TcpFake sink;
    sink.run();
    CupsSandbox cups;
    cups.addRawQueue(QStringLiteral("Bobina80"), QStringLiteral("socket://127.0.0.1:%1").arg(sink.port()));
    QString erro;
    ASSERT_TRUE(cups.start(&erro)) << erro.toStdString();

    const QString cfe = QStringLiteral(PALMETRA_TEST_DATA "/extrato-cfe-venda-emulador.xml");
    // An unknown name must end in an error that names the printer; falling back to some other
    // queue would print on the wrong device.
    erro = renderizar(QStringLiteral("completo"), cfe, QStringLiteral("-"), QStringLiteral("impressora:Bobinx"),
                      cups.server());
    EXPECT_TRUE(erro.contains(QStringLiteral("Impressora \"Bobinx\" não encontrada"))) << erro.toStdString();

    // The "impressora:" prefix in the output argument selects a queue where the other tests give a
    // PDF path.
    erro = renderizar(QStringLiteral("completo"), cfe, QStringLiteral("-"), QStringLiteral("impressora:Bobina80"),
                      cups.server());
    ASSERT_TRUE(erro.isEmpty()) << erro.toStdString();
    // The scheduler delivers the job after the renderer has ended, so the test waits for the
    // connection to close before it looks at the bytes.
    ASSERT_TRUE(sink.waitClosed(20000)) << cups.errorLog().toStdString();
    // The job reaches the queue as the page description the driver renders from.
    EXPECT_TRUE(sink.received().startsWith("%PDF")) << sink.received().left(40).toStdString();
}
