// The NFC-e receipt: its texts read back from the PDF by pdftotext, its QR code decoded by
// zbarimg against the document, its page lengths, variants (homologation, contingency, not
// sent, cancelled), money whatever the locale and the errors that reach the caller.
#include "NFeTestSupport.h"
#include "nfe/danfe/VURiNFeDANFCeFortes.h"
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "nfe/ws/VURiNFe.h"
#include "platform/Exception.h"
#include "testing/FerramentaAusente.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

// Both the argument and " não instalado" are glued together by the preprocessor, so EXIGE takes a
// string literal and not a variable. It expands to a bare if whose body is the last macro; the
// caller supplies the semicolon.
#define EXIGE(ferramenta)                                                                                    \
    if (QStandardPaths::findExecutable(QStringLiteral(ferramenta)).isEmpty())                                \
    PALMETRA_FERRAMENTA_AUSENTE(ferramenta " não instalado")

// Runs a tool and returns its standard output decoded as UTF-8. The exit code and stderr are not
// looked at, so a tool that fails shows up in the callers as text or files that are missing.
QString roda(const QString &programa, const QStringList &args)
{
    QProcess p;
    p.start(programa, args);
    // False covers both a timeout after 60 s and a program that could not start. The second wait,
    // of up to 2 s, lets the killed process end before p is destroyed; the caller then gets a null
    // string.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// GoogleTest builds a new fixture for each TEST_F, so settings made on nfe or danfe do not leak
// from one test to the next.
class DanfeNFCe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile t(tmp.filePath(QStringLiteral("servicos.ini")));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        // Writes the sections NFCe_SP_H and NFCe_SP_P with the same two addresses, because the
        // tests print notes in both taHomologacao and taProducao.
        for (const char *amb : {"H", "P"})
            t.write(QByteArray("[NFCe_SP_") + amb + "]\nURL-QRCode=https://nfce.teste.local/qrcode\n"
                    "URL-ConsultaNFCe=https://nfce.teste.local/consulta\n");
        // Closing flushes QFile's buffer, so the ini is complete on disk before its path is handed
        // to the component.
        t.close();
        TConfiguracoesNFe &c = nfe.Configuracoes();
        c.Geral().setModeloDF(moNFCe);
        c.Geral().setVersaoDF(ve310);
        c.Geral().setIdCSC(QStringLiteral("1"));
        c.Geral().setCSC(QStringLiteral("A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6"));
        c.WebServices().setUF(QStringLiteral("SP"));
        // The component stays in homologation even when nota() is asked for a taProducao note;
        // Variantes relies on the receipt following the note's own environment.
        c.WebServices().setAmbiente(taHomologacao);
        c.Arquivos().setIniServicos(tmp.filePath(QStringLiteral("servicos.ini")));
        danfe.setVURiNFe(&nfe);
        danfe.setPathPDF(tmp.path());
    }

    // Adds a note to the component's list and returns a reference to the document held there. The
    // reference is dead once NotasFiscais().Clear() runs, so tests that print several notes must
    // call nota() again after clearing.
    TNFe &nota(int itens = 3, TpcnTipoAmbiente amb = taHomologacao)
    {
        NotaFiscal &n = nfe.NotasFiscais().Add();
        TNFe &d = n.NFe();
        baseNFCe(d, amb);
        d.Ide.nNF = 4321;
        // The prefix is followed by a 44-digit key that contains series 001 and number 000004321.
        // Keep it in step with nNF and serie if either changes.
        d.infNFe.ID = QStringLiteral("NFe35160311222333000181650010000043211000043219");
        d.Ide.serie = 1;
        d.Emit.xFant = QStringLiteral("PADARIA TESTE");
        // Punctuated here: the receipt is expected to show it as typed, while the QR text must
        // carry 11144477735.
        d.Dest.CNPJCPF = QStringLiteral("111.444.777-35");
        d.Dest.xNome = QStringLiteral("JOSE DA SILVA");
        // Drops whatever items baseNFCe left, so that the number of lines is exactly itens, which
        // the page length tests depend on.
        d.Det.Clear();
        for (int i = 1; i <= itens; ++i) {
            TDetCollectionItem &it = novoItem(d, QString::number(100 + i));
            it.Prod.nItem = i;
            it.Prod.xProd = QStringLiteral("PRODUTO %1").arg(i);
            it.Prod.qCom = Currency::fromDouble(1);
            it.Prod.uCom = QStringLiteral("UN");
            it.Prod.vUnCom = 1234.5;
            it.Prod.vProd = Currency::fromDouble(1234.5);
        }
        // With quantity 1 each line is worth 1234.50, so three items total 3703.50, and a single
        // cash payment covers the whole amount.
        d.Total.ICMSTot.vNF = Currency::fromDouble(1234.5 * itens);
        d.pag.Clear();
        TpagCollectionItem &p = d.pag.Add();
        p.tPag = fpDinheiro;
        p.vPag = Currency::fromDouble(1234.5 * itens);
        // Status and protocol make the note count as authorised. Variantes replaces procNFe with
        // an empty one to get the unsent receipt.
        d.procNFe.cStat = 100;
        d.procNFe.nProt = QStringLiteral("135160000012345");
        d.procNFe.dhRecbto = QDateTime(QDate(2016, 3, 1), QTime(10, 21, 0));
        return d;
    }

    // The PDF's text without blanks or line breaks (long lines wrap on the 74 mm strip).
    QString texto(const QString &pdf)
    {
        // The final "-" sends the text to standard output, where roda collects it, instead of to a
        // file.
        return roda(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
            .remove(QRegularExpression(QStringLiteral("\\s")));
    }
    static bool tem(const QString &t, const QString &trecho)
    {
        // The wanted text loses its blanks just as texto's result did: "VALOR TOTAL R$" is
        // searched as "VALORTOTALR$". A match can therefore run across what were separate words or
        // lines.
        return t.contains(QString(trecho).remove(QRegularExpression(QStringLiteral("\\s"))));
    }

    // The page size in points (width, height) of the PDF's first page.
    QSizeF pagina(const QString &pdf)
    {
        const QString info = roda(QStringLiteral("pdfinfo"), {pdf});
        const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
        // Without a match the result is an invalid QSizeF, whose sides are -1, so the size checks
        // fail instead of passing by accident.
        return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
    }

    QTemporaryDir tmp;
    TVURiNFe nfe;
    TVURiNFeDANFCeFortes danfe;
};

} // namespace

TEST(DanfeNFCeLayout, PaginaDesenhadaPorNumeroDeItens)
{
    // Short notes share a 300 mm page (three items get it too, in the PDF test below); longer ones
    // grow, by 94 mm between 18 and 30 items.
    EXPECT_EQ(TVURiNFeDANFCeFortes::AlturaPaginaMM(1), 300);
    EXPECT_EQ(TVURiNFeDANFCeFortes::AlturaPaginaMM(18), 304);
    EXPECT_EQ(TVURiNFeDANFCeFortes::AlturaPaginaMM(30), 398);
}

TEST(DanfeNFCeLayout, DinheiroIndependenteDoLocal)
{
    // A default-constructed QLocale holds the current default, which the last line puts back. The
    // checks in between are EXPECT, not ASSERT, so a failure still reaches that line.
    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(TVURiNFeDANFCeFortes::Dinheiro(1234.5), QStringLiteral("1.234,50"));
    EXPECT_EQ(TVURiNFeDANFCeFortes::Dinheiro(0.1), QStringLiteral("0,10"));
    // The mask's leading minus is literal text: a positive 2.5 comes out as "-2,50". The mask is
    // written with a point for decimals, yet the output uses a comma.
    EXPECT_EQ(TVURiNFeDANFCeFortes::FormatarMascara(QStringLiteral("-,0.00"), 2.5), QStringLiteral("-2,50"));
    QLocale::setDefault(antes);
}

TEST_F(DanfeNFCe, TextosDoPDFEQRCodeDoDocumento)
{
    EXIGE("pdftotext");
    EXIGE("pdftoppm");
    EXIGE("zbarimg");
    TNFe &d = nota(3);
    // The change is set on the printer object, not on the payment, and must appear as "5,50"
    // beside "Troco R$".
    danfe.vTroco = Currency::fromDouble(5.5);
    const QString arq = danfe.ImprimirDANFEPDF(&d);
    // The path was given without a final slash, so the component has to add one; the name is the
    // key's digits without the "NFe" prefix.
    EXPECT_EQ(arq, tmp.path() + QLatin1Char('/') + ExtraiDigitos(d.infNFe.ID) + QStringLiteral("-nfe.pdf"));
    ASSERT_TRUE(QFile::exists(arq));
    const QString t = texto(arq);
    for (const char *esperado : {"PADARIA TESTE", "DOCUMENTO AUXILIAR DA NOTA FISCAL", "DE CONSUMIDOR ELETRÔNICA",
                                 "PRODUTO 1", "PRODUTO 3", "QTD. TOTAL DE ITENS", "003", "VALOR TOTAL R$", "3.703,50",
                                 "1.234,50", "Troco R$", "5,50", "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL",
                                 "Número 000004321 - Série 001", "Consulte pela Chave de Acesso em",
                                 "https://nfce.teste.local/consulta", "Protocolo de Autorização: 135160000012345",
                                 "CONSUMIDOR CPF: 111.444.777-35 JOSE DA SILVA"})
        EXPECT_TRUE(tem(t, QString::fromUtf8(esperado))) << esperado << "\n" << t.toStdString();
    EXPECT_TRUE(tem(t, ExtraiDigitos(d.infNFe.ID))) << "the key, in groups of four";
    EXPECT_FALSE(tem(t, QStringLiteral("NÃO ENVIADA")));
    EXPECT_FALSE(tem(t, QStringLiteral("CANCELADA")));

    // The QR code: the document's own consultation text, with the consumer's digits.
    roda(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), arq,
                                      tmp.filePath(QStringLiteral("pag"))});
    QDir dir(tmp.path());
    // pdftoppm appends the page number and extension to the prefix "pag", so the image is found by
    // pattern.
    const QStringList pngs = dir.entryList({QStringLiteral("pag*.png")});
    ASSERT_FALSE(pngs.isEmpty());
    // -q and --raw leave just the decoded text, without a status line or symbol type; trimmed()
    // removes the line end that would break the exact comparison.
    const QString lido = roda(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"),
                                                          dir.filePath(pngs.front())})
                             .trimmed();
    EXPECT_EQ(lido, danfe.TextoQRCode(d));
    EXPECT_TRUE(lido.startsWith(QStringLiteral("https://nfce.teste.local/qrcode?chNFe=") + ExtraiDigitos(d.infNFe.ID)))
        << lido.toStdString();
    EXPECT_TRUE(lido.contains(QStringLiteral("cDest=11144477735"))) << lido.toStdString();

    // 74 mm wide, 300 mm long for three items.
    const QSizeF p = pagina(arq);
    // Millimetres become points through 25.4 mm and 72 points to the inch: 74 mm is about 209.8
    // points and 300 mm about 850.4, with one point allowed for rounding.
    EXPECT_NEAR(p.width(), 74 / 25.4 * 72, 1.0);
    EXPECT_NEAR(p.height(), 300 / 25.4 * 72, 1.0);
}

TEST_F(DanfeNFCe, ComprimentoDaPaginaPelosItens)
{
    EXIGE("pdfinfo");
    for (int n : {1, 18, 30}) {
        nfe.NotasFiscais().Clear();
        TNFe &d = nota(n);
        const QString arq = danfe.ImprimirDANFEPDF(&d);
        const QSizeF p = pagina(arq);
        // The paper must match the height computed from the assembled content, and the next check
        // makes AlturaPaginaMM its lower limit.
        EXPECT_NEAR(p.height(), danfe.AlturaPapelMM(d, danfe.Montar(d)) / 25.4 * 72, 1.0) << n;
        EXPECT_GE(p.height() + 1, TVURiNFeDANFCeFortes::AlturaPaginaMM(n) / 25.4 * 72) << n;
        // The \b after the 1 keeps a count such as 10 or 12 pages from passing as one.
        EXPECT_EQ(QString(roda(QStringLiteral("pdfinfo"), {arq})).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))),
                  true)
            << n;
    }
}

TEST_F(DanfeNFCe, Variantes)
{
    EXIGE("pdftotext");
    {
        TNFe &d = nota(1, taProducao);
        const QString t = texto(danfe.ImprimirDANFEPDF(&d));
        EXPECT_FALSE(tem(t, QStringLiteral("HOMOLOGAÇÃO")));
        EXPECT_FALSE(tem(t, QStringLiteral("CONTINGÊNCIA")));
    }
    {
        nfe.NotasFiscais().Clear();
        TNFe &d = nota(1, taProducao);
        d.Ide.tpEmis = teOffLine;
        // Contingency takes precedence: with no protocol at all, the offline note must still not
        // be labelled as unsent.
        d.procNFe = TProcNFe();
        const QString t = texto(danfe.ImprimirDANFEPDF(&d));
        EXPECT_TRUE(tem(t, QStringLiteral("EMITIDA EM CONTINGÊNCIA"))) << t.toStdString();
        EXPECT_FALSE(tem(t, QStringLiteral("NÃO ENVIADA")));
    }
    {
        nfe.NotasFiscais().Clear();
        TNFe &d = nota(1, taHomologacao);
        d.Ide.tpEmis = teOffLine;
        const QString t = texto(danfe.ImprimirDANFEPDF(&d));
        EXPECT_TRUE(tem(t, QStringLiteral("EMITIDA EM CONTINGÊNCIA - AMB. HOMOLOG. SEM VALOR FISCAL")));
    }
    {
        nfe.NotasFiscais().Clear();
        TNFe &d = nota(1);
        d.procNFe = TProcNFe();
        const QString t = texto(danfe.ImprimirDANFEPDF(&d));
        EXPECT_TRUE(tem(t, QStringLiteral("NFC-E NÃO ENVIADA PARA SEFAZ"))) << t.toStdString();
    }
    {
        nfe.NotasFiscais().Clear();
        TNFe &d = nota(1);
        // The cancelled mark belongs to the printer object, not the note, so it stays on for later
        // prints until it is reset.
        danfe.NFeCancelada = true;
        const QString t = texto(danfe.ImprimirDANFEPDF(&d));
        danfe.NFeCancelada = false;
        EXPECT_TRUE(tem(t, QStringLiteral("NFC-e CANCELADA")));
    }
}

TEST_F(DanfeNFCe, ConsumidorPeloNumeroDeDigitos)
{
    EXIGE("pdftotext");
    TNFe &d = nota(1);
    // Fourteen digits give the CNPJ label, where the eleven of the default note give CPF; an empty
    // document and name give the unidentified consumer.
    d.Dest.CNPJCPF = QStringLiteral("11.222.333/0001-81");
    d.Dest.xNome = QStringLiteral("EMPRESA X");
    const QString t = texto(danfe.ImprimirDANFEPDF(&d));
    EXPECT_TRUE(tem(t, QStringLiteral("CONSUMIDOR CNPJ: 11.222.333/0001-81 EMPRESA X"))) << t.toStdString();
    nfe.NotasFiscais().Clear();
    TNFe &s = nota(1);
    s.Dest.CNPJCPF.clear();
    s.Dest.xNome.clear();
    EXPECT_TRUE(tem(texto(danfe.ImprimirDANFEPDF(&s)), QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO")));
}

TEST_F(DanfeNFCe, LogoAusenteEAvisadoEPDFSaiSemEle)
{
    TNFe &d = nota(1);
    danfe.Logo = tmp.filePath(QStringLiteral("nao-existe.png"));
    const QString arq = danfe.ImprimirDANFEPDF(&d);
    EXPECT_TRUE(QFile::exists(arq));
    // One warning after each print, including the second, shows that the list starts again with
    // every print instead of growing.
    ASSERT_EQ(danfe.Avisos().size(), 1);
    EXPECT_TRUE(danfe.Avisos().front().contains(QStringLiteral("não existe"))) << danfe.Avisos().front().toStdString();
    QFile ruim(tmp.filePath(QStringLiteral("ruim.png")));
    ASSERT_TRUE(ruim.open(QIODevice::WriteOnly));
    // This file exists but holds no image, which leads to the second message, "não pôde ser lido",
    // rather than "não existe".
    ruim.write("isto não é uma imagem");
    ruim.close();
    danfe.Logo = ruim.fileName();
    danfe.ImprimirDANFEPDF(&d);
    ASSERT_EQ(danfe.Avisos().size(), 1);
    EXPECT_TRUE(danfe.Avisos().front().contains(QStringLiteral("não pôde ser lido")));
}

TEST_F(DanfeNFCe, ErrosChegamAoChamador)
{
    TVURiNFeDANFCeFortes solto;
    try {
        solto.ImprimirDANFEPDF();
        FAIL() << "sem componente";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Componente VURiNFe não atribuído"))) << e.Message().toStdString();
    }
    TNFe &d = nota(1);
    // Linux does not let files be created under /proc, even by root, so writing the PDF fails
    // whoever runs the test.
    danfe.setPathPDF(QStringLiteral("/proc/nao-gravavel/"));
    EXPECT_THROW(danfe.ImprimirDANFEPDF(&d), Exception);
    // The good path is restored first, so that the next exception comes from the unknown print
    // queue and not from the folder.
    danfe.setPathPDF(tmp.path());
    danfe.Impressora = QStringLiteral("fila-que-nao-existe-palmetra");
    EXPECT_THROW(danfe.ImprimirDANFE(&d), Exception);
}
