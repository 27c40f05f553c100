#pragma once
#include <QMetaType>
#include <QString>
#include <QtGlobal>

class Currency;

// An exact NUMERIC/DECIMAL value as the server holds it: unscaled * 10^-scale. Conversions to
// double go through the decimal text, so NUMERIC(15,2) 19.90 reads as the double 19.9.
struct FbNumeric
{
    qint64 unscaled = 0;
    int scale = 0;   // digits after the decimal point (0..18)

    FbNumeric() = default;
    FbNumeric(qint64 u, int s) : unscaled(u), scale(s) {}

    // "-12.30" (as many fraction digits as the scale).
    QString toString() const;
    double toDouble() const;
    Currency toCurrency() const;   // rounded half away from zero at four places

    // The same value at another scale, rounded half away from zero; raises EDatabaseError on
    // overflow.
    FbNumeric rescaled(int newScale) const;

    // Decimal text with '.' or ',' ("12,5", "-0.001", "7"); false on anything else.
    static bool fromString(const QString &text, FbNumeric &out);
    // The decimal value of the double rounded half away from zero at `scale` places.
    static FbNumeric fromDouble(double value, int scale);
    static FbNumeric fromCurrency(const Currency &value);

    friend bool operator==(const FbNumeric &a, const FbNumeric &b);
};

Q_DECLARE_METATYPE(FbNumeric)
