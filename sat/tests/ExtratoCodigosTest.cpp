/*
 * Checks the Code 128 subset C and QR generators through arithmetic on module counts and by
 * probing single modules and pixels. Input that cannot be encoded has to raise an Exception.
 */
#include "sat/VURiSATExtratoCodigos.h"

#include "platform/Exception.h"


#include <gtest/gtest.h>

using namespace ExtratoCodigos;

TEST(ExtratoCodigos, Code128CSymbolWidthsAndRefusals)
{
    // Every symbol is 11 modules and the stop 13: start + n/2 pairs + check + stop.
    for (const QString &d : {QStringLiteral("00"), QStringLiteral("1234567890"),
                             QStringLiteral("3515010872321800018659900004019000024111")}) {
        SCOPED_TRACE(d.toStdString());
        const QList<int> w = code128C(d);
        // Ten digits give 5 pairs, so 11 * (5 + 2) + 13 = 90 modules.
        EXPECT_EQ(larguraModulos(w), 11 * (int(d.size()) / 2 + 2) + 13);
        EXPECT_EQ(w.size() % 2, 1) << "starts and ends with a bar";
    }
    // Known check value: start C 105 + 12*1 + 34*2 + 56*3 = 353, 353 mod 103 = 44.
    EXPECT_EQ(code128CValores(QStringLiteral("123456")), (QList<int>{105, 12, 34, 56, 44}));
    // Subset C packs two digits into one symbol, so an odd digit count has no encoding.
    EXPECT_THROW(code128C(QStringLiteral("123")), Exception);
    EXPECT_THROW(code128C(QStringLiteral("12a4")), Exception);
    EXPECT_THROW(code128C(QString()), Exception);
}

TEST(ExtratoCodigos, QrMatrixHasQuietZoneAndFinderPattern)
{
    const QrMatriz m = gerarQrCode("35150108723218000186599000040190000241114585|20150102133005|12.50||ABC", 1);
    ASSERT_FALSE(m.vazia());
    // The 2 taken off is one light module on either side; 21 is the smallest QR side.
    EXPECT_EQ((m.lado - 2 - 21) % 4, 0) << "QR sides are 21 + 4k modules plus the quiet zone";
    for (int i = 0; i < m.lado; ++i) {
        EXPECT_FALSE(m.modulo(i, 0));
        EXPECT_FALSE(m.modulo(0, i));
    }
    // Top-left finder: dark 7x7 ring starting right after the quiet zone.
    for (int i = 1; i <= 7; ++i) {
        EXPECT_TRUE(m.modulo(i, 1));
        EXPECT_TRUE(m.modulo(1, i));
    }
    const QImage img = qrCodeImagem(m);
    EXPECT_EQ(img.width(), m.lado);
    // The image has one pixel per module, so (1, 1) is the finder's corner and (0, 0) lies in the
    // quiet zone.
    EXPECT_EQ(img.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_THROW(gerarQrCode(QByteArray()), Exception);
}
