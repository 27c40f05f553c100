/*
 * Tests the receipt as the list of tagged text lines that MontarExtrato builds for an ESC/POS
 * printer, mostly without a printer at all. Each case fills the fixture sale and cancellation,
 * changes the fields it is about, builds a layout for a given column count and looks lines up by
 * their leading tags. Those prefixes and the fixture's amounts are pinned literally, so a change
 * in tag order or in the fixture shows up here. The last test covers the two-way link with the SAT
 * component and does send bytes, which a hook on the device captures.
 */
#include "device/VURiPosPrinter.h"
#include "sat/VURiSATExtratoESCPOS.h"
#include "sat/tests/ExtratoFixtures.h"

#include "platform/Exception.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace ExtratoTeste;

namespace {
// The columns a line takes on paper: tags print nothing, the escape <lt> prints one "<".
int colunasImpressas(QString s)
{
    // The escape has to go first, or the tag pattern below would delete it and count nothing. A
    // control character stands in for it because a real "<" could pair with a later ">" and be
    // removed as a tag.
    s.replace(QStringLiteral("<lt>"), QStringLiteral("\x01"));
    s.remove(QRegularExpression(QStringLiteral("<[^<>]*>")));
    return int(s.size());
}

// Derives the three widths from the normal one, truncating: 48 gives 64 condensed and 24 expanded
// columns, 40 gives 53 (from 53.3) and 20.
ExtratoESCPOSImpressora impressora(int N)
{
    ExtratoESCPOSImpressora imp;
    imp.ColunasNormal = N;
    imp.ColunasCondensada = int(N / 0.75);
    imp.ColunasExpandida = int(N / 2.0);
    return imp;
}

// Holds the documents next to the component, which is handed their addresses. A test edits cfe or
// canc first and then calls montar, which may be repeated on the same object with another layout
// or printer.
struct Extrato {
    TCFe cfe;
    TCFeCanc canc;
    TVURiSATExtratoESCPOS comp;
    Extrato()
    {
        preencherVenda(cfe);
        preencherCancelamento(canc);
        comp.Mask_qCom = QStringLiteral("0.0000");
        comp.Mask_vUnCom = QStringLiteral("0.000");
    }
    // The qualified calls bypass the component's own overrides, which would demand a linked
    // printer; they set the document and layout, and MontarExtrato then returns the lines.
    QStringList montar(TVURiSATExtratoLayOut l, const ExtratoESCPOSImpressora &imp)
    {
        // The base takes the documents; printing itself is not wanted here.
        if (l == TVURiSATExtratoLayOut::lCancelamento)
            comp.TVURiSATExtratoClass::ImprimirExtratoCancelamento(&cfe, &canc);
        else if (l == TVURiSATExtratoLayOut::lResumido)
            comp.TVURiSATExtratoClass::ImprimirExtratoResumido(&cfe);
        else
            comp.TVURiSATExtratoClass::ImprimirExtrato(&cfe);
        return comp.MontarExtrato(l, imp);
    }
};

// Keeps the lines in receipt order, so callers can index the result as first item, second item and
// so on.
QStringList comPrefixo(const QStringList &linhas, const QString &prefixo)
{
    QStringList r;
    for (const QString &l : linhas)
        if (l.startsWith(prefixo))
            r << l;
    return r;
}
} // namespace

TEST(ExtratoBase, QrContentFormsAndMissingDocument)
{
    const QDateTime dh(QDate(2015, 1, 2), QTime(13, 30, 5));
    // The date is packed as yyyyMMddhhmmss, the total has two decimals with a point, and the
    // consumer document is trimmed.
    EXPECT_EQ(TVURiSATExtratoClass::CalcularConteudoQRCode(QStringLiteral("K"), dh, 12.5, QStringLiteral(" D "),
                                                           QStringLiteral("S")),
              QStringLiteral("K|20150102133005|12.50|D|S"));
    // Without a consumer document its field stays in place but empty, hence the two bars in a row;
    // 1500 gets no thousands separator.
    EXPECT_EQ(TVURiSATExtratoClass::CalcularConteudoQRCode(QStringLiteral("K"), dh, 1500, QString(), QStringLiteral("S")),
              QStringLiteral("K|20150102133005|1500.00||S"));

    TVURiSATExtratoESCPOS comp;
    try {
        comp.ImprimirExtrato();
        FAIL() << "no document and no SAT component";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Componente VURiSAT não atribuído"));
    }
    // With a document given, the first check passes and the missing printer is the next thing
    // reported. Comparing the message tells the two failures apart, since both are plain
    // Exceptions.
    TCFe cfe;
    preencherVenda(cfe);
    try {
        comp.ImprimirExtrato(&cfe);
        FAIL() << "no printer linked";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Componente PosPrinter não associado"));
    }
}

TEST(ExtratoESCPOS, EveryJustifiedLineFillsItsWidthExactly)
{
    for (int N : {40, 48}) {
        SCOPED_TRACE(N);
        const ExtratoESCPOSImpressora imp = impressora(N);
        for (bool umaLinha : {true, false}) {
            Extrato x;
            x.comp.ImprimeEmUmaLinha = umaLinha;
            const QStringList linhas = x.montar(TVURiSATExtratoLayOut::lCompleto, imp);
            // Item, legend, discount, payment, subtotal and tax lines are laid out to C columns.
            int vistas = 0;
            for (const QString &l : linhas) {
                // Lines are recognised by their leading tags and text, so a changed prefix drops a
                // line from the check; the count after the loop catches that.
                const bool justificada =
                    l.startsWith(QStringLiteral("</ae><c>0")) || l.startsWith(QStringLiteral("#")) ||
                    l.startsWith(QStringLiteral("</ae><c>desconto")) || l.startsWith(QStringLiteral("</ae><c>acréscimo")) ||
                    l.startsWith(QStringLiteral("<c>Subtotal")) || l.startsWith(QStringLiteral("<c>Dinheiro")) ||
                    l.startsWith(QStringLiteral("<c>Troco")) || l.startsWith(QStringLiteral("<c>Valor aproximado")) ||
                    l.startsWith(QStringLiteral("Dedução")) || l.startsWith(QStringLiteral("Base de cálculo"));
                // With ImprimeEmUmaLinha off, the line that opens with the item number is not held
                // to the full width, so it is left out.
                if (!justificada || (!umaLinha && l.startsWith(QStringLiteral("</ae><c>0"))))
                    continue;
                ++vistas;
                EXPECT_EQ(colunasImpressas(l), imp.ColunasCondensada) << l.toStdString();
            }
            // Nine kinds of line appear in both modes: legend, discount, surcharge, subtotal,
            // cash, change, tax burden, ISSQN deduction and its base. One-line mode adds the
            // fixture's five items, giving 14.
            EXPECT_GE(vistas, umaLinha ? 14 : 9);
            const QStringList total = comPrefixo(linhas, QStringLiteral("</ae></fn><e>TOTAL"));
            ASSERT_EQ(total.size(), 1);
            // The total is printed in expanded type, so it must fill 24 columns on a 48-column
            // printer and 20 on a 40-column one.
            EXPECT_EQ(colunasImpressas(total.first()), imp.ColunasExpandida);
            // The tax burden's value ends at the margin, in bold.
            const QStringList trib = comPrefixo(linhas, QStringLiteral("<c>Valor aproximado dos tributos deste"));
            ASSERT_EQ(trib.size(), 1);
            // No closing tag may follow the amount, and the width was already checked above, so
            // the last digit sits in the last column.
            EXPECT_TRUE(trib.first().endsWith(QStringLiteral("<n>5,33"))) << trib.first().toStdString();
        }
    }
}

TEST(ExtratoESCPOS, ItemTextsFromOutsideNeverBecomeTags)
{
    Extrato x;
    // Data typed by users could otherwise cut the paper or change the font. The fixture's third
    // item already carries a tag in its description; here the consumer name and a fiscal note get
    // one too.
    x.cfe.Dest.xNome = QStringLiteral("Ana </corte_total> Souza");
    x.cfe.InfAdic.obsFisco[0].xTexto = QStringLiteral("<e>grande");
    const QStringList linhas = x.montar(TVURiSATExtratoLayOut::lCompleto, impressora(48));
    const QString tudo = linhas.join(QLatin1Char('\n'));
    EXPECT_FALSE(tudo.contains(QStringLiteral("<n>promoção"))) << "description tag passed through";
    EXPECT_FALSE(tudo.contains(QStringLiteral("Ana </corte_total>")));
    // Notes print as field name, hyphen and text, so an unescaped tag would come right after the
    // hyphen.
    EXPECT_FALSE(tudo.contains(QStringLiteral("-<e>grande")));
    // Replacing the "<" is enough to break a tag; the ">" stays as it is.
    EXPECT_TRUE(tudo.contains(QStringLiteral("Razão Social/Nome: Ana <lt>/corte_total> Souza")));
}

TEST(ExtratoESCPOS, HeaderConsumerAndTestMode)
{
    Extrato x;
    x.cfe.Dest.CNPJCPF.clear();
    // The name has a line of its own, which must disappear when the name is empty, while the
    // CPF/CNPJ line stays with a fixed text.
    x.cfe.Dest.xNome.clear();
    x.cfe.ide.tpAmb = taHomologacao;
    const QStringList l = x.montar(TVURiSATExtratoLayOut::lResumido, impressora(40));
    EXPECT_TRUE(l.contains(QStringLiteral("</ae><c>CPF/CNPJ do Consumidor: CONSUMIDOR NÃO IDENTIFICADO")));
    EXPECT_TRUE(comPrefixo(l, QStringLiteral("Razão Social")).isEmpty());
    // In test mode the number is printed as zeros although the sale is number 24.
    const int i = int(l.indexOf(QStringLiteral("</fn></ce><n>Extrato No. 000000")));
    ASSERT_GE(i, 0);
    // The seven lines after the number are checked as one block, so their order counts as well.
    // The rows of ">" are as wide as the normal column count, 40 here.
    EXPECT_EQ(l.mid(i + 1, 7), (QStringList{QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT</n>"), QStringLiteral(" "),
                                            QStringLiteral(" = T E S T E ="), QStringLiteral(" "), QString(40, '>'),
                                            QString(40, '>'), QString(40, '>')}));
    // Short receipt: no items and the total alone.
    EXPECT_TRUE(comPrefixo(l, QStringLiteral("</ae><c>0")).isEmpty());
    EXPECT_TRUE(comPrefixo(l, QStringLiteral("<c>Subtotal")).isEmpty());
    EXPECT_TRUE(comPrefixo(l, QStringLiteral("<c>*Valor aproximado dos tributos do item")).isEmpty());

    Extrato p; // production: the sale's own number with six digits
    EXPECT_TRUE(p.montar(TVURiSATExtratoLayOut::lCompleto, impressora(48))
                    .contains(QStringLiteral("</fn></ce><n>Extrato No. 000024")));
    // The number comes from the cancellation document, 25, and not from the sale it cancels.
    EXPECT_TRUE(p.montar(TVURiSATExtratoLayOut::lCancelamento, impressora(48))
                    .contains(QStringLiteral("</fn></ce><n>Extrato No. 000025")));
}

TEST(ExtratoESCPOS, ItemFormsQuantitiesAndFuelPrice)
{
    Extrato x;
    const QStringList l = x.montar(TVURiSATExtratoLayOut::lCompleto, impressora(48));
    // Item numbers are padded to three digits, so this prefix finds 001 to 005.
    const QStringList itens = comPrefixo(l, QStringLiteral("</ae><c>0"));
    ASSERT_EQ(itens.size(), 5);
    // A fractional quantity follows Mask_qCom and shows four decimals: 1.5 * 12.90 = 19.35. The
    // amount in parentheses is the item's approximate tax.
    EXPECT_TRUE(itens[0].contains(QStringLiteral(" 1,5000 KG X 12,900 (1,23) 19,35"))) << itens[0].toStdString();
    // A whole quantity drops the decimals, whatever the mask says.
    EXPECT_TRUE(itens[1].contains(QStringLiteral(" 2 UN X 15,500 (4,10) 31,00"))) << itens[1].toStdString();
    // The fuel item has no approximate tax, so the parentheses are left out too.
    EXPECT_TRUE(itens[3].contains(QStringLiteral(" 10 L X 1.234,567 12.345,67"))) << itens[3].toStdString();
    EXPECT_TRUE(itens[1].startsWith(QStringLiteral("</ae><c>002 2002 Café torrado")));

    // EAN instead of the code when asked and present.
    Extrato e;
    e.comp.UsaCodigoEanImpressao = true;
    const QStringList le = comPrefixo(e.montar(TVURiSATExtratoLayOut::lCompleto, impressora(48)), QStringLiteral("</ae><c>0"));
    EXPECT_TRUE(le[0].startsWith(QStringLiteral("</ae><c>001 7891000053508 ")));
    // The second item has an empty cEAN, so its own code is printed even with the option on.
    EXPECT_TRUE(le[1].startsWith(QStringLiteral("</ae><c>002 2002 ")));

    // When the other parts fill the line the description disappears.
    Extrato s;
    // Seventy digits alone exceed the 64 condensed columns, which leaves no room for a
    // description.
    s.cfe.Det[0].Prod.cProd = QString(70, QLatin1Char('9'));
    const QStringList ls = comPrefixo(s.montar(TVURiSATExtratoLayOut::lCompleto, impressora(48)), QStringLiteral("</ae><c>0"));
    EXPECT_FALSE(ls[0].contains(QStringLiteral("Pão")));
}

TEST(ExtratoESCPOS, KeyBarcodeLinesByWidthAndSupportedSymbology)
{
    // Each row gives the paper width, subset C support and the one-line mode, then how many bar
    // codes the 44-digit key takes on each document. In rAuto without subset C even 48 columns
    // split the key; rSim keeps it whole even at 40.
    struct Caso {
        const char *nome;
        int N;
        bool c128c;
        TAutoSimNao modo;
        int linhasVenda;
        int linhasCanc;
        const char *tag;
    } casos[] = {
        {"auto 48 cols", 48, true, TAutoSimNao::rAuto, 1, 1, "code128c"},
        {"auto 40 cols", 40, true, TAutoSimNao::rAuto, 2, 1, "code128c"},
        {"no 48 cols", 48, true, TAutoSimNao::rNao, 2, 2, "code128c"},
        {"auto, no subset C", 48, false, TAutoSimNao::rAuto, 2, 2, "code128"},
        {"yes, no subset C", 40, false, TAutoSimNao::rSim, 1, 1, "code128"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ExtratoESCPOSImpressora imp = impressora(c.N);
        imp.Code128cSuportado = c.c128c;
        Extrato x;
        x.comp.ImprimeChaveEmUmaLinha = c.modo;
        // The closing ">" is part of the prefix, so looking for code128 does not also match
        // code128c.
        const QString abre = QStringLiteral("<%1>").arg(QLatin1String(c.tag));
        const QStringList v = comPrefixo(x.montar(TVURiSATExtratoLayOut::lCompleto, imp), abre);
        ASSERT_EQ(v.size(), c.linhasVenda);
        // A split key breaks after 22 digits, an even count that subset C can encode in both
        // halves.
        if (c.linhasVenda == 1)
            EXPECT_EQ(v[0], abre + kChaveVenda + QStringLiteral("</%1>").arg(QLatin1String(c.tag)));
        else
            EXPECT_EQ(v[1], abre + kChaveVenda.mid(22) + QStringLiteral("</%1>").arg(QLatin1String(c.tag)));
        // At 40 columns in rAuto the sale's key takes two lines and the cancellation's one, so
        // three are expected.
        const QStringList k = comPrefixo(x.montar(TVURiSATExtratoLayOut::lCancelamento, imp), abre);
        // The cancellation receipt carries the sale's key and its own.
        EXPECT_EQ(k.size(), c.linhasVenda + c.linhasCanc);
    }
}

TEST(ExtratoESCPOS, FooterQrKeyTextAndEnd)
{
    Extrato x;
    ExtratoESCPOSImpressora imp = impressora(48);
    // These differ from the values written for the symbol itself, so the test can see the
    // printer's own settings being put back.
    imp.QrTipo = 1;
    imp.QrErrorLevel = 3;
    QStringList l = x.montar(TVURiSATExtratoLayOut::lCompleto, imp);
    // The block sets type and error level for this one symbol, prints it and then restores 1 and 3
    // from the printer. Leaving out the restore would change later QR codes on the same printer.
    const QString qr = QStringLiteral("<qrcode_tipo>2</qrcode_tipo><qrcode_error>0</qrcode_error><qrcode>") + kChaveVenda +
                       QStringLiteral("|20150102133005|12408.00|12345678909|") + kAssinatura +
                       QStringLiteral("</qrcode><qrcode_tipo>1</qrcode_tipo><qrcode_error>3</qrcode_error>");
    EXPECT_TRUE(l.contains(qr));
    // Eleven groups of four digits and ten blanks make 54 characters, which fit the 64 condensed
    // columns.
    EXPECT_TRUE(l.contains(QStringLiteral("<c>3515 0108 7232 1800 0186 5990 0004 0190 0002 4111 4585</fn>")));
    EXPECT_EQ(l.last(), QStringLiteral("</pular_linhas>"));
    EXPECT_TRUE(l.contains(QStringLiteral("</ce>SAT No. <n>900004019</n>")));
    EXPECT_TRUE(l.contains(QStringLiteral("02/01/2015 13:30:05")));

    // 40 columns: the grouped key (54) is wider than 53 condensed columns: digits alone.
    imp = impressora(40);
    imp.CortaPapel = true;
    imp.MostrarCodigo = false;
    l = x.montar(TVURiSATExtratoLayOut::lCompleto, imp);
    EXPECT_TRUE(l.contains(QStringLiteral("<c>") + kChaveVenda + QStringLiteral("</fn>")));
    // With CortaPapel on, the receipt ends in a cut instead of the line feed seen above.
    EXPECT_EQ(l.last(), QStringLiteral("</corte_total>"));

    // Two settings change together here: with the digits shown by the bar code and the QR code
    // switched off, neither the key text nor any QR tag may remain.
    imp.MostrarCodigo = true;
    x.comp.ImprimeQRCode = false;
    l = x.montar(TVURiSATExtratoLayOut::lCompleto, imp);
    EXPECT_TRUE(comPrefixo(l, QStringLiteral("<c>3515")).isEmpty());
    EXPECT_TRUE(comPrefixo(l, QStringLiteral("<qrcode_tipo>")).isEmpty());
}

TEST(ExtratoBase, LinkIsTwoWayAndPrintsTheSatComponentsDocument)
{
    // Both receipts are declared outside the block so that they outlive the SAT component, which
    // the checks at the end depend on.
    TVURiSATExtratoESCPOS a, b;
    {
        TVURiSAT sat;
        a.setVURiSAT(&sat);
        EXPECT_EQ(sat.Extrato(), &a);
        sat.setExtrato(&b); // a second receipt replaces the first on both sides
        EXPECT_EQ(sat.Extrato(), &b);
        EXPECT_EQ(b.VURiSAT(), &sat);
        EXPECT_EQ(a.VURiSAT(), nullptr);

        // No document given: the receipt prints the SAT component's current CF-e.
        preencherVenda(sat.CFe());
        TVURiPosPrinter p;
        p.setModelo(TVURiPosPrinterModelo::ppEscPosEpson);
        p.setPorta(QStringLiteral("USB"));
        QByteArray enviado;
        // The hook receives what would go to the port, so no device is needed.
        p.Device().HookEnviaString = [&](const QByteArray &x) { enviado += x; };
        b.setPosPrinter(&p);
        sat.ImprimirExtratoResumido();
        // Same address, not an equal copy: the receipt refers to a document that the SAT component
        // owns.
        EXPECT_EQ(b.CFe(), &sat.CFe());
        EXPECT_EQ(b.LayOut(), TVURiSATExtratoLayOut::lResumido);
        // Half the key is enough to look for, because it may be printed as two bar codes.
        EXPECT_TRUE(enviado.contains(kChaveVenda.left(22).toLatin1()));
        EXPECT_TRUE(p.Ativo()) << "the printer stays active after the receipt";
        // The printer is destroyed at the end of this block while b lives on, so the link is
        // dropped first.
        b.setPosPrinter(nullptr);
    }
    // The SAT component is gone: the receipt no longer points to it.
    EXPECT_EQ(b.VURiSAT(), nullptr);
    // The document belonged to the destroyed component, so printing has to fail rather than use
    // the old pointer.
    EXPECT_THROW(b.ImprimirExtrato(), Exception);
}
