/*
 * Checks how tagged text is turned into printer bytes, without opening a port. An Epson printer
 * hands its tag processor one text at a time, and the result is compared with the expected
 * commands and 48-column layout. The other tests cover the escaping of outside text, the
 * preparation of barcode data and the tag table itself.
 */
#include "device/VURiPosPrinter.h"
#include "device/VURiTagProcessor.h"

#include <gtest/gtest.h>

namespace {

// Epson printer whose tag translation is looked at directly (no channel involved).
struct EpsonTags
{
    TVURiPosPrinter p;
    EpsonTags() { p.setModelo(TVURiPosPrinterModelo::ppEscPosEpson); }
    QByteArray operator()(const QByteArray &text) { return p.TagProcessor().DecodificarTagsFormatacao(text); }
};

} // namespace

TEST(TagProcessor, SyntaxAndBlocks)
{
    struct Case { const char *in; QByteArray out; };
    // The length is given because boldOff ends in a NUL, which would otherwise be lost.
    const QByteArray boldOn("\x1b\x45\x01", 3), boldOff("\x1b\x45\x00", 3);
    const QByteArray inner = boldOn + "Total" + boldOff; // 11 characters counted by the centring
    // Tag names ignore case and unknown tags pass through as text. A block that is not closed
    // loses just its opening tag. In the centred row 11 counted characters leave 37 columns: 18
    // before and 19 after.
    const Case cases[] = {
        {"<N>texto</N>", boldOn + "texto" + boldOff},
        {"a <xyz> b", "a <xyz> b"},
        {"a<b <n>", "a<b " + boldOn},
        {"<ce>abc", "abc"},
        {"<ce><n>Total</n></ce>", QByteArray(18, ' ') + inner + QByteArray(48 - 18 - 11, ' ')},
        {"<ignorar_tags><n></ignorar_tags>", "<n>"},
        {"<ae>ab</ae>|<ad>ab</ad>", QByteArray("ab").leftJustified(48, ' ') + "|" + QByteArray("ab").rightJustified(48, ' ')},
        {"<ae>0123456789012345678901234567890123456789012345678901234</ae>", "012345678901234567890123456789012345678901234567"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EpsonTags t;
        EXPECT_EQ(t(c.in), c.out);
    }
}

TEST(TagProcessor, Switches)
{
    EpsonTags t;
    t.p.setIgnorarTags(true);
    EXPECT_EQ(t("<n>A</n>"), QByteArray("A"));
    // The block's own tags go, but what it holds stays as written.
    EXPECT_EQ(t("<ce>A<n>B</n></ce>"), QByteArray("A<n>B</n>"));
    t.p.setIgnorarTags(false);
    t.p.setTraduzirTags(false);
    EXPECT_EQ(t("<n>A</n><ce>x</ce>"), QByteArray("<n>A</n><ce>x</ce>"));
}

TEST(TagProcessor, OutsideTextIsEscapedIntoPlainText)
{
    const QString hostile = QStringLiteral("Coca <n>Cola</n> </corte_total><qrcode>x</qrcode>\x1b@ </ignorar_tags>");
    const QString escaped = escapeTagText(hostile);
    EXPECT_FALSE(escaped.contains(QChar(0x1b)));
    const QByteArray shown = "Coca <n>Cola</n> </corte_total><qrcode>x</qrcode> @ </ignorar_tags>";

    EpsonTags t;
    EXPECT_EQ(t(escaped.toLatin1()), shown);
    // Inside a block it is still text, and each "<" counts as one column.
    EXPECT_EQ(t(("<ae>" + escapeTagText(QStringLiteral("<n>"))).toLatin1() + "</ae>"), QByteArray("<n>").leftJustified(48, ' '));
    // The same text prints the same way where tags are not translated at all.
    EXPECT_EQ(t(("<ignorar_tags>" + escaped + "</ignorar_tags>").toLatin1()), shown);
    // The escape must be undone even while tags are dropped or left untranslated, or the paper
    // would show the escape itself.
    t.p.setIgnorarTags(true);
    EXPECT_EQ(t(escaped.toLatin1()), shown);
    t.p.setIgnorarTags(false);
    t.p.setTraduzirTags(false);
    EXPECT_EQ(t(escaped.toLatin1()), shown);
    EXPECT_EQ(escapeTagText(QByteArray("a<b\n")), QByteArray("a<lt>b "));
}

TEST(TagProcessor, BarcodeCodesArePrepared)
{
    struct Case { const char *in; QByteArray code; };
    // EAN and UPC digits are padded with zeros on the left or cut to the length without the check
    // digit: 12, 7 and 11. The inter code needs an even count, so 456 becomes 0456. Characters the
    // symbology does not accept are dropped, such as the lower-case letters in code39.
    const Case cases[] = {
        {"<ean13>7895050</ean13>", "000007895050"},
        {"<ean13>78950501234567</ean13>", "789505012345"},
        {"<ean8>12-3</ean8>", "0000123"},
        {"<upca>1</upca>", "00000000001"},
        {"<inter>456</inter>", "0456"},
        {"<code39>ab-C 1%</code39>", "-C 1%"},
        {"<codabar>a1:Z</codabar>", "a1:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EpsonTags t;
        const QByteArray out = t(c.in);
        // The byte before the code is its length, and nothing may follow the code.
        EXPECT_TRUE(out.endsWith(char(c.code.size()) + c.code)) << out.toHex(' ').toStdString();
    }
}

TEST(TagProcessor, TagListAndNames)
{
    TVURiPosPrinter p;
    QStringList lines;
    p.RetornarTags(lines, true);
    EXPECT_TRUE(lines.contains(QStringLiteral("<ce> - Bloco - Texto Centralizado")));
    EXPECT_TRUE(lines.contains(QStringLiteral("<e> - Liga Expandido")));
    EXPECT_EQ(lines.first(), QStringLiteral("<e> - Liga Expandido"));
    EXPECT_EQ(lines.last(), QStringLiteral("<ignorar_tags> - Bloco - Ignora todas as Tags contidas no Bloco"));
    p.RetornarTags(lines, false);
    EXPECT_EQ(lines.count(QStringLiteral("<qrcode>")), 2); // the lookup finds the first

    TVURiTag tag;
    tag.setNome(QStringLiteral(" N "));
    EXPECT_EQ(tag.Nome(), QStringLiteral("<n>"));
    TVURiTags tags;
    tags.New()->setNome(QStringLiteral("<a>"));
    tags.New()->setNome(QStringLiteral("b"));
    // Setting a name trims it, lowers its case and adds missing brackets, so the bare b is found
    // here; Sequencia counts from 1.
    EXPECT_EQ(tags.AcharTag(QStringLiteral("<B>"))->Sequencia, 2);
    EXPECT_EQ(tags.AcharTag(QStringLiteral("<c>")), nullptr);
}
