#include "nfe/model/fdocNFe.h"

bool operator==(const TSignature &a, const TSignature &b)
{
    return a.URI == b.URI && a.DigestValue == b.DigestValue && a.SignatureValue == b.SignatureValue &&
           a.X509Certificate == b.X509Certificate;
}

QString TInfNFe::VersaoStr() const
{
    // QString::number ignores the locale: always a point, never a thousands separator.
    return QStringLiteral("versao=\"") + QString::number(Versao(), 'f', 2) + QLatin1Char('"');
}
