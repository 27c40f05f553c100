/*
 * Writes the four stored texts of an XML-DSig block out as a Signature element, through the
 * generator the object owns. Nothing is hashed or signed here: digest, signature value and
 * certificate come from the fields, so the caller fills these before GerarXML and takes the text
 * from the generator afterwards. Clear and Assign touch those four texts alone, so a copied object
 * has to generate its own XML again.
 */
#include "dfe/fdocSignature.h"

namespace {
// Ends in '#', so it serves as the namespace and also as the front part of algorithm names: "sha1"
// appended to it names the digest method.
const QString kXmlDsig = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
const QString kC14n = QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315");

// A Base64 certificate is usually 1,500 to 3,000 characters; the field must hold it whole
// without making the block look broken.
constexpr int kMaxCertificado = 32767;
} // namespace

void TSignature::Clear()
{
    URI.clear();
    DigestValue.clear();
    SignatureValue.clear();
    X509Certificate.clear();
}

void TSignature::Assign(const TSignature &Source)
{
    if (&Source == this)
        return;
    URI = Source.URI;
    DigestValue = Source.DigestValue;
    SignatureValue = Source.SignatureValue;
    X509Certificate = Source.X509Certificate;
}

bool TSignature::GerarXML()
{
    TGerador &g = m_gerador;
    // Each call writes one document: text, alerts and group path start afresh.
    g.ArquivoFormatoXML().clear();
    g.ListaDeAlertas().clear();
    g.setTagNivel(QString());
    g.Opcoes().TagVaziaNoFormatoResumido = false;
    g.FIgnorarTagIdentacao = QStringLiteral("|Reference URI|SignatureMethod|Transform Algorithm=\"http://www.w3.org/TR/"
                                            "|/Transforms|/Reference|");

    g.wGrupo(QStringLiteral("Signature xmlns=\"") + kXmlDsig + QLatin1Char('"'), QStringLiteral("XS01"));
    g.wGrupo(QStringLiteral("SignedInfo"), QStringLiteral("XS02"));
    // The closing slash is part of the group name: the element ends where it starts, and no
    // "/CanonicalizationMethod" call follows.
    g.wGrupo(QStringLiteral("CanonicalizationMethod Algorithm=\"") + kC14n + QStringLiteral("\"/"),
             QStringLiteral("XS03"));
    g.wGrupo(QStringLiteral("SignatureMethod Algorithm=\"") + kXmlDsig + QStringLiteral("rsa-sha1\"/"),
             QStringLiteral("XS05"));
    // With URI "123" the attribute reads "#NFe123"; a URI that already held the prefix would get
    // it twice.
    g.wGrupo(QStringLiteral("Reference URI=\"#NFe") + URI + QLatin1Char('"'), QStringLiteral("XS07"));
    g.wGrupo(QStringLiteral("Transforms"), QStringLiteral("XS10"));
    g.wGrupo(QStringLiteral("Transform Algorithm=\"") + kXmlDsig + QStringLiteral("enveloped-signature\"/"),
             QStringLiteral("SX12"));
    g.wGrupo(QStringLiteral("Transform Algorithm=\"") + kC14n + QStringLiteral("\"/"), QStringLiteral("SX12"));
    g.wGrupo(QStringLiteral("/Transforms"));
    g.wGrupo(QStringLiteral("DigestMethod Algorithm=\"") + kXmlDsig + QStringLiteral("sha1\"/"),
             QStringLiteral("XS15"));
    g.wCampo(tcStr, QStringLiteral("XS17"), QStringLiteral("DigestValue"), 0, 999, 1, DigestValue,
             QStringLiteral("Digest Value"), false);
    g.wGrupo(QStringLiteral("/Reference"));
    g.wGrupo(QStringLiteral("/SignedInfo"));
    g.wCampo(tcStr, QStringLiteral("XS18"), QStringLiteral("SignatureValue"), 0, 999, 1, SignatureValue,
             QStringLiteral("Signature Value"), false);
    g.wGrupo(QStringLiteral("KeyInfo"), QStringLiteral("XS19"));
    g.wGrupo(QStringLiteral("X509Data"), QStringLiteral("XS20"));
    g.wCampo(tcStr, QStringLiteral("XS21"), QStringLiteral("X509Certificate"), 0, kMaxCertificado, 1,
             X509Certificate, QStringLiteral("X509 Certificate"), false);
    g.wGrupo(QStringLiteral("/X509Data"));
    g.wGrupo(QStringLiteral("/KeyInfo"));
    g.wGrupo(QStringLiteral("/Signature"));
    // Alerts do not stop the writing, so the text is complete even when this returns false.
    return g.ListaDeAlertas().isEmpty();
}
