/*
 * Compares, model by model, the bytes TVURiPosPrinter produces for formatting tags with tables of
 * expected values. A row names a model, a tagged text and its bytes in hex; check runs the rows
 * through translate, which sends the text through the printer's tag processor. Settings that a tag
 * depends on, such as the paper cut, are made by a setup function just before the text is
 * translated. Limits and column counts are tested apart from the tables.
 */
#include "device/VURiPosPrinter.h"

#include <gtest/gtest.h>

namespace {

using M = TVURiPosPrinterModelo;

QByteArray hex(const char *h)
{
    // fromHex skips characters that are not hex digits, so the blanks in the tables only group the
    // bytes for the reader.
    return QByteArray::fromHex(h);
}

QByteArray translate(M model, const QByteArray &text, const std::function<void(TVURiPosPrinter &)> &setup = {})
{
    // A new printer for each text, because tags such as <barra_altura> change settings that would
    // otherwise carry over to the next row.
    TVURiPosPrinter p;
    p.setModelo(model);
    // An empty function means no setup. It runs after setModelo, so its values are the last ones
    // set.
    if (setup)
        setup(p);
    return p.TagProcessor().DecodificarTagsFormatacao(text);
}

const char *name(M m)
{
    switch (m) {
    case M::ppEscPosEpson: return "Epson";
    case M::ppEscBematech: return "Bematech";
    case M::ppEscDaruma: return "Daruma";
    case M::ppEscElgin: return "Elgin";
    case M::ppEscDiebold: return "Diebold";
    default: return "Texto";
    }
}

struct Golden { M model; const char *tags; const char *bytes; };

void check(const Golden *cases, size_t n, const std::function<void(TVURiPosPrinter &)> &setup = {})
{
    for (size_t i = 0; i < n; ++i) {
        const Golden &c = cases[i];
        SCOPED_TRACE(std::string(name(c.model)) + " " + c.tags);
        // Both sides are turned into spaced hex, which makes a failure readable and removes the
        // grouping used in the table.
        EXPECT_EQ(translate(c.model, c.tags, setup).toHex(' '), hex(c.bytes).toHex(' '));
    }
}

} // namespace

TEST(EscPosDialetos, AlignmentFontsEmphasis)
{
    // Style tags are translated one by one, not as blocks: "<i><n>" has no closing tags and still
    // gives bytes. On Diebold <n> adds 08, <e> 20, <s> 80 and <c> 01, so all four give a9, and
    // each closing tag takes its own part off again. While <in> or <i> is on, its command is sent
    // again after each ESC ! there. The plain text model drops the tags and keeps the text.
    const Golden cases[] = {
        {M::ppEscPosEpson, "</ae></ce></ad>", "1b6100 1b6101 1b6102"},
        {M::ppEscPosEpson, "<n></n><e></e><s></s><c></c><in></in></fb></fa></fn>",
         "1b4501 1b4500 1d2110 1d2100 1b2d01 1b2d00 1b4d01 1b4d00 1d4201 1d4200 1b4d01 1b4d00 1b2100"},
        {M::ppEscPosEpson, "<i></i>", ""},
        {M::ppEscBematech, "</ae></ce></ad>", "1b6100 1b6101 1b6102"},
        {M::ppEscBematech, "<n></n><e></e><c></c><i></i><in></in></fb></fa></fn>",
         "1b45 1b46 1b5701 1b5700 1b0f 1b48 1b34 1b35 1b0f 1b48 1b2100 1b48 1b35"},
        {M::ppEscElgin, "<n></n><e></e></fn>", "1b45 1b46 1b5701 1b5700 1b2100 1b48 1b35"},
        {M::ppEscDaruma, "</ae></ce></ad>", "1b6a00 1b6a01 1b6a02"},
        {M::ppEscDaruma, "<n></n><e></e><s></s><c></c><i></i></fb></fa></fn>",
         "1b45 1b46 1b5701 1b5700 1b2d01 1b2d00 1b0f 12 1b3401 1b3400 1b0f 14 1b210012"},
        {M::ppEscDiebold, "</ae></ce></ad></fb></fa></fn>", "1b6100 1b6101 1b6102 1b4d01 1b4d00 1b2100"},
        // Diebold sums the styles that are on into one ESC ! byte.
        {M::ppEscDiebold, "<n><e><s><c></c></s></e></n>", "1b2108 1b2128 1b21a8 1b21a9 1b21a8 1b2128 1b2108 1b2100"},
        {M::ppEscDiebold, "<in><n></n></in><i><n>", "1d4201 1b21081d4201 1b21001d4201 1d4200 1b34 1b21081b34"},
        {M::ppTexto, "<n>A</n></ce><e>B</e>", "41 42"},
    };
    check(cases, std::size(cases));
}

TEST(EscPosDialetos, CutDrawerBeepLogo)
{
    // The number inside <abre_gaveta> selects the drawer; anything unreadable, like "x", opens the
    // first. Daruma has one command, so both drawers give the same bytes.
    const Golden cases[] = {
        {M::ppEscPosEpson, "</corte_total></corte_parcial></beep></logo>", "1d5600 1d5601 1b284104003037030a 1d284c06003045 20200101"},
        {M::ppEscPosEpson, "</abre_gaveta><abre_gaveta>2</abre_gaveta><abre_gaveta>x</abre_gaveta>", "1b700032c8 1b700132c8 1b700032c8"},
        {M::ppEscBematech, "</corte_total></corte_parcial></beep></logo>", "1b77 1b6d 1b284104003037030a 1c700100"},
        {M::ppEscBematech, "</abre_gaveta><abre_gaveta>2</abre_gaveta>", "1b76c8 1b80c8"},
        {M::ppEscElgin, "</abre_gaveta></corte_total>", "1b76c8 1b77"},
        {M::ppEscDaruma, "</corte_total></corte_parcial></beep></logo></abre_gaveta><abre_gaveta>2</abre_gaveta>", "1b6d 1b6d 07 16081609 1b70 1b70"},
        {M::ppEscDiebold, "</corte_total></abre_gaveta><abre_gaveta>2</abre_gaveta></logo>", "1d5600 1b700032c8 1b700132c8 1d303900"},
        {M::ppTexto, "</corte_total></abre_gaveta></beep>", ""},
    };
    // The cut has to be switched on here, or </corte_total> would give no cut command.
    check(cases, std::size(cases), [](TVURiPosPrinter &p) { p.CortaPapel = true; });

    // Pulse limits: Epson sends both times, Bematech the longer one; the bytes are the settings.
    const auto pulse = [](TVURiPosPrinter &p) {
        // 100 and 20 are 64 and 14 in hex. The ON time is now the longer one, so Bematech sends
        // 64, while in the rows above it sent c8, the longer OFF time. This shows that it compares
        // the two and does not always use the same one.
        p.ConfigGaveta.TempoON = 100;
        p.ConfigGaveta.TempoOFF = 20;
    };
    const Golden pulses[] = {
        {M::ppEscPosEpson, "</abre_gaveta>", "1b70006414"},
        {M::ppEscBematech, "<abre_gaveta>1</abre_gaveta><abre_gaveta>2</abre_gaveta>", "1b7664 1b8064"},
    };
    check(pulses, std::size(pulses), pulse);

    // The feed before a cut, and no cut at all when CortaPapel is off (the program's own setting).
    EXPECT_EQ(translate(M::ppEscPosEpson, "</corte_total>", [](TVURiPosPrinter &p) {
                  // Each of the three lines is a blank and a line feed, and no cut bytes follow.
                  p.CortaPapel = false;
                  p.LinhasEntreCupons = 3;
              }),
              QByteArray(" \n \n \n"));
    EXPECT_EQ(translate(M::ppTexto, "</corte_total>", [](TVURiPosPrinter &p) { p.LinhasEntreCupons = 3; }),
              QByteArray(" \n \n \n"));

    // Logo with key codes given as digits, and the factors.
    const auto logo = [](TVURiPosPrinter &p) {
        // The codes are the characters "1" and "2": Epson sends them as they are, 31 32, while
        // Bematech reads them as the number 12, hex 0c.
        p.ConfigLogo.KeyCode1 = '1';
        p.ConfigLogo.KeyCode2 = '2';
        p.ConfigLogo.FatorX = 2;
        p.ConfigLogo.FatorY = 2;
    };
    // Both factors at 2 give mode 03 in the one-byte commands. In the fourth row the second key
    // code is 0 and the first is 53, the character "5", so Epson changes to the older command with
    // logo number 5. Tags change the settings only for what follows them in the text.
    const Golden logos[] = {
        {M::ppEscPosEpson, "</logo>", "1d284c0600304531320202"},
        {M::ppEscBematech, "</logo>", "1c700c03"},
        {M::ppEscDiebold, "</logo>", "1d303909"},
        {M::ppEscPosEpson, "<logo_kc2>0</logo_kc2><logo_kc1>53</logo_kc1></logo>", "1c700503"},
        {M::ppEscPosEpson, "<logo_imprimir>0</logo_imprimir></logo>", ""},
    };
    check(logos, std::size(logos), logo);
}

TEST(EscPosDialetos, Barcodes)
{
    // Epson's code128c packs two digits into a byte, so "98765" gets a leading zero and becomes 09
    // 57 41, that is 09, 87 and 65. Its other Code 128 tags put a subset prefix in front, unless
    // the text already brings one, as "{AX" does. EAN codes are filled with zeros on the left: 12
    // digits for ean13, 7 for ean8. Bar sizes are held within limits: width 9 becomes 4 on Epson,
    // and on Daruma height 20 becomes 50 and width 1 becomes 2. A code the model lacks prints as
    // plain text.
    const Golden cases[] = {
        {M::ppEscPosEpson, "<code128c>98765</code128c>", "1d7702 1d6832 1d4800 1d6b49 05 7b43 095741"},
        {M::ppEscPosEpson, "<code128>ABC</code128>", "1d7702 1d6832 1d4800 1d6b49 05 7b42 414243"},
        {M::ppEscPosEpson, "<code128a>{AX</code128a>", "1d7702 1d6832 1d4800 1d6b49 03 7b4158"},
        {M::ppEscPosEpson, "<ean13>7895050</ean13>", "1d7702 1d6832 1d4800 1d6b43 0c 303030303037383935303530"},
        {M::ppEscPosEpson, "<std>12</std>", "3132"},
        {M::ppEscBematech, "<code128>ABC</code128>", "1d7702 1d6832 1d4800 1d6b49 03 414243"},
        {M::ppEscBematech, "<code128c>12</code128c>", "1d7702 1d6832 1d4800 1d6b49 02 3132"},
        {M::ppEscElgin, "<code128b>AB</code128b>", "1d7702 1d6832 1d4800 1d6b49 02 4142"},
        {M::ppEscDiebold, "<code128>ABC</code128>", "1d7702 1d6832 1d4800 1d6b49 03 414243"},
        {M::ppEscDaruma, "<ean13>7895050</ean13>", "1b62 01 02 32 00 303030303037383935303530 00"},
        {M::ppEscDaruma, "<code128c>12</code128c><upce>1</upce>", "1b62 05 02 32 00 3132 00 31"},
        {M::ppEscPosEpson, "<barra_altura>80</barra_altura><barra_largura>9</barra_largura><barra_mostrar>1</barra_mostrar><ean8>123</ean8>",
         "1d7704 1d6850 1d4802 1d6b44 07 30303030313233"},
        {M::ppEscDaruma, "<barra_altura>20</barra_altura><barra_largura>1</barra_largura><barra_mostrar>True</barra_mostrar><ean8>1</ean8>",
         "1b62 02 02 32 01 30303030303031 00"},
        {M::ppTexto, "<ean13>1</ean13>", "303030303030303030303031"},
    };
    check(cases, std::size(cases));
    TVURiPosPrinter p;
    // One printer changes model twice here, so the list must follow the current model and keep
    // nothing from the one before.
    p.setModelo(M::ppEscBematech);
    EXPECT_EQ(p.TagsNaoSuportadas(), (QStringList{"<msi>", "<code128c>"}));
    p.setModelo(M::ppEscDaruma);
    EXPECT_EQ(p.TagsNaoSuportadas(), (QStringList{"<code128c>"}));
}

TEST(EscPosDialetos, QrCodeStoreAndPrint)
{
    // The store command counts three bytes of its own besides the data: "ABC" gives 0600 and "A"
    // gives 0400. Daruma counts two, hence 0500 and 0300. Diebold carries the alignment in the
    // code itself, 30 on the left and 31 after </ce>. Out of range widths are limited: 20 becomes
    // 16 on Elgin, and 1 becomes 3 on Daruma.
    const Golden cases[] = {
        {M::ppEscPosEpson, "<qrcode>ABC</qrcode>",
         "1d286b0400314132 00 1d286b0300314304 1d286b0300314530 1d286b 0600 315030 414243 1d286b0300315130"},
        {M::ppEscDiebold, "<qrcode>ABC</qrcode>",
         "1d286b030031 4230 1d286b0300314304 1d286b0300314530 1d286b 0600 315030 414243 1d286b0300315130"},
        {M::ppEscDiebold, "</ce><qrcode>A</qrcode>",
         "1b6101 1d286b030031 4231 1d286b0300314304 1d286b0300314530 1d286b 0400 315030 41 1d286b0300315130"},
        {M::ppEscBematech, "<qrcode>ABC</qrcode>", "1d6b51 00 08 00 01 0300 414243"},
        {M::ppEscElgin, "<qrcode>ABC</qrcode>", "1d6f00 04 00 02 1d6b0b 4c 412c 414243 00"},
        {M::ppEscElgin, "<qrcode_error>2</qrcode_error><qrcode_largura>20</qrcode_largura><qrcode_tipo>0</qrcode_tipo><qrcode>A</qrcode>",
         "1d6f00 10 00 01 1d6b0b 51 412c 41 00"},
        {M::ppEscDaruma, "<qrcode>ABC</qrcode>", "1b81 0500 04 00 414243"},
        {M::ppEscDaruma, "<qrcode_error>3</qrcode_error><qrcode_largura>1</qrcode_largura><qrcode>A</qrcode>", "1b81 0300 03 48 41"},
        {M::ppTexto, "<qrcode>ABC</qrcode>", ""},
    };
    check(cases, std::size(cases));
    // Long enough to need the high length byte. Daruma counts 302, hex 012e, and Epson 303, hex
    // 012f, both sent low byte first.
    const QByteArray data(300, 'x');
    const QByteArray daruma = translate(M::ppEscDaruma, "<qrcode>" + data + "</qrcode>");
    EXPECT_EQ(daruma.left(6), hex("1b812e010400"));
    const QByteArray epson = translate(M::ppEscPosEpson, "<qrcode>" + data + "</qrcode>");
    EXPECT_TRUE(epson.contains(hex("1d286b2f01315030") + data));
}

TEST(EscPosDialetos, ColumnsPerFont)
{
    TVURiPosPrinter p;
    p.setModelo(M::ppEscPosEpson);
    // From 48 columns in the normal font; the expanded font has half as many.
    EXPECT_EQ(p.ColunasFonteCondensada(), 64);
    EXPECT_EQ(p.ColunasFonteExpandida(), 24);
    // The rule is drawn to the width of the font in force, so inside <c> it has 64 dashes.
    EXPECT_EQ(p.TagProcessor().DecodificarTagsFormatacao("<c></linha_simples></c>"), hex("1b4d01") + QByteArray(64, '-') + hex("1b4d00"));
    // One character in 24 columns leaves 23 blanks; the odd one goes to the right, giving 11 and
    // 12.
    EXPECT_EQ(p.TagProcessor().DecodificarTagsFormatacao("<e><ce>x</ce></e>"),
              hex("1d2110") + QByteArray(11, ' ') + "x" + QByteArray(12, ' ') + hex("1d2100"));
    // Same printer as above, so this also shows that </e> brought the width back to 48.
    EXPECT_EQ(p.TagProcessor().DecodificarTagsFormatacao("</linha_dupla>"), QByteArray(48, '='));
    p.setModelo(M::ppEscDaruma);
    EXPECT_EQ(p.ColunasFonteCondensada(), 57);
    // The other widths are worked out from this setting at each call, not fixed when the model is
    // chosen: half of 42 is 21.
    p.ColunasFonteNormal = 42;
    EXPECT_EQ(p.ColunasFonteCondensada(), 49);
    EXPECT_EQ(p.ColunasFonteExpandida(), 21);
}

TEST(EscPosDialetos, ABarcodeLongerThanItsLengthByteIsRefused)
{
    // The length goes into a single byte, which ends at 255; 300 would wrap around and leave the
    // remaining digits to be read as something else.
    const QByteArray longo = "<code39>" + QByteArray(300, '7') + "</code39>";
    for (M m : {M::ppEscPosEpson, M::ppEscBematech, M::ppEscElgin, M::ppEscDiebold}) {
        SCOPED_TRACE(name(m));
        EXPECT_THROW(translate(m, longo), EPosPrinterException);
        // 255 bytes still fit in GS k m n.
        const QByteArray cabe = translate(m, "<code39>" + QByteArray(255, '7') + "</code39>");
        // The length byte is ff and all 255 digits follow it, so nothing is cut at the limit.
        EXPECT_TRUE(cabe.endsWith(QByteArray::fromHex("1d6b45ff") + QByteArray(255, '7'))) << cabe.left(16).toHex().constData();
    }
    // With its subset prefix a Code 128 of 254 characters needs 256 bytes.
    EXPECT_THROW(translate(M::ppEscPosEpson, "<code128>" + QByteArray(254, 'A') + "</code128>"), EPosPrinterException);
    // Daruma ends the code at a NUL: one inside would let the rest through as commands.
    EXPECT_THROW(translate(M::ppEscDaruma, QByteArray("<code128>12\0" "\x1b@</code128>", 24)), EPosPrinterException);
}
