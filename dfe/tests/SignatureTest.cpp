/*
 * Tests the writing of an XML digital signature block and a set of helper functions for fiscal
 * documents. The signature tests fill the text fields of a TSignature, call GerarXML and then read
 * the result through Gerador().ArquivoFormatoXML(), so the text is current only after that call.
 * One object is often generated several times, which shows that alerts, indentation level and text
 * do not carry over from one run to the next. The helper tests pass strings straight to free
 * functions, and where a number carries a year they also pass a fixed clock, so that the results
 * do not change with the real date.
 */
#include "dfe/VURiDFeException.h"
#include "dfe/VURiDFeUtil.h"
#include "dfe/fdocLeitor.h"
#include "dfe/fdocSignature.h"

#include <gtest/gtest.h>

namespace {

// Compared as a whole, so element order, attribute quoting and the lack of blanks between tags all
// matter. The reference keeps its "#NFe" prefix even though the URI is empty.
const QString kVazia = QStringLiteral(
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
    "<Reference URI=\"#NFe\"><Transforms>"
    "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
    "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
    "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
    "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>");

// Elements without a value must come out as an opening and a closing tag, not as one self-closed
// tag.
TEST(Signature, VaziaEscreveElementosAbertosEFechados)
{
    TSignature s;
    // Empty fields are not a failure: the result is true.
    EXPECT_TRUE(s.GerarXML());
    EXPECT_EQ(s.Gerador().ArquivoFormatoXML(), kVazia);
}

TEST(Signature, ValoresSemEscapeEReferencia)
{
    TSignature s;
    s.URI = QStringLiteral("35160511111111111111650010000045671000000051");
    // The ampersand shows that the value is written exactly as given: the check below finds
    // "a&b=", not "a&amp;b=".
    s.DigestValue = QStringLiteral("a&b=");
    s.SignatureValue = QStringLiteral("c2ln");
    s.X509Certificate = QStringLiteral("Y2VydA==");
    EXPECT_TRUE(s.GerarXML());
    const QString xml = s.Gerador().ArquivoFormatoXML();
    // The field holds just the number; the writer adds "#NFe" in front of it.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Reference URI=\"#NFe35160511111111111111650010000045671000000051\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<DigestValue>a&b=</DigestValue>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<X509Certificate>Y2VydA==</X509Certificate>")));

    // Read back with the reader, as document readers do.
    TLeitor l;
    l.setArquivo(xml);
    l.rExtrai(1, QStringLiteral("Signature"));
    EXPECT_EQ(l.rCampo(tcEsp, QStringLiteral("SignatureValue")).toString(), QStringLiteral("c2ln"));
    EXPECT_EQ(l.rCampo(tcEsp, QStringLiteral("X509Certificate")).toString(), QStringLiteral("Y2VydA=="));
    // The attribute is asked for with its equals sign, and the value comes back without quotes but
    // with the "#NFe" prefix.
    EXPECT_EQ(l.rAtributo(QStringLiteral("URI=")).toString(),
              QStringLiteral("#NFe35160511111111111111650010000045671000000051"));
}

// Certificate and signature value have different length limits: 2000 characters pass for the
// certificate, while 1000 are too many for SignatureValue.
TEST(Signature, CertificadoLongoNaoFalhaEAlertasNaoAcumulam)
{
    TSignature s;
    s.X509Certificate = QString(2000, QLatin1Char('A'));
    EXPECT_TRUE(s.GerarXML());
    EXPECT_TRUE(s.Gerador().ArquivoFormatoXML().contains(s.X509Certificate));

    // A real failure is reported, and only for the call that had it.
    s.SignatureValue = QString(1000, QLatin1Char('B'));
    EXPECT_FALSE(s.GerarXML());
    // Asserted rather than expected, because the next lines read element 0.
    ASSERT_EQ(s.ListaDeAlertas().size(), 1);
    EXPECT_TRUE(s.ListaDeAlertas().at(0).contains(QStringLiteral("Tamanho maior que o máximo permitido")));
    EXPECT_TRUE(s.ListaDeAlertas().at(0).contains(QStringLiteral("ID:XS18/SignatureValue")));
    EXPECT_FALSE(s.ListaDeAlertas().at(0).contains(QStringLiteral("<CanonicalizationMethod")));
    s.SignatureValue = QStringLiteral("c2ln");
    // With a valid value the same object succeeds again, so GerarXML must start from an empty
    // alert list each time.
    EXPECT_TRUE(s.GerarXML());
    EXPECT_TRUE(s.ListaDeAlertas().isEmpty());
}

TEST(Signature, IndentadaFicaEquilibrada)
{
    TSignature s;
    // With one blank per level, the number of leading blanks on a line is its nesting depth.
    s.Gerador().Opcoes().IdentarXML = true;
    s.Gerador().Opcoes().TamanhoIdentacao = 1;
    EXPECT_TRUE(s.GerarXML());
    const QStringList linhas = s.Gerador().ArquivoFormatoXML().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Gives the indentation of the first line that starts with the text, or -1 when there is none,
    // which matches no expected depth. The width is the line size minus the trimmed size, so
    // trailing blanks would count too.
    auto profundidade = [&](const QString &inicio) {
        for (const QString &l : linhas)
            if (l.trimmed().startsWith(inicio))
                return int(l.size() - l.trimmed().size());
        return -1;
    };
    // The blank after the name keeps this from matching SignatureMethod or SignatureValue.
    EXPECT_EQ(profundidade("<Signature "), 0);
    EXPECT_EQ(profundidade("<SignedInfo>"), 1);
    EXPECT_EQ(profundidade("<CanonicalizationMethod"), 2);
    EXPECT_EQ(profundidade("<SignatureMethod"), 2);
    EXPECT_EQ(profundidade("<Reference"), 2);
    EXPECT_EQ(profundidade("<Transforms>"), 3);
    EXPECT_EQ(profundidade("</Transforms>"), 3);
    EXPECT_EQ(profundidade("</Reference>"), 2);
    EXPECT_EQ(profundidade("<SignatureValue>"), 1);
    EXPECT_EQ(profundidade("<X509Certificate>"), 3);
    EXPECT_EQ(profundidade("</Signature>"), 0);
    // The helper stops at the first match, so this loop checks both Transform lines. Searching
    // with "Algorithm" leaves out the enclosing Transforms element.
    int transformes = 0;
    for (const QString &l : linhas)
        if (l.trimmed().startsWith("<Transform Algorithm")) {
            EXPECT_EQ(l.size() - l.trimmed().size(), 4);
            ++transformes;
        }
    EXPECT_EQ(transformes, 2);
    // The level must return to 0, or the next generation would start already indented.
    EXPECT_EQ(s.Gerador().Opcoes().NivelIdentacao, 0);
    // Written again, the same text.
    const QString primeira = s.Gerador().ArquivoFormatoXML();
    EXPECT_TRUE(s.GerarXML());
    EXPECT_EQ(s.Gerador().ArquivoFormatoXML(), primeira);
}

TEST(Signature, AssignEClear)
{
    TSignature a;
    a.URI = "1";
    a.DigestValue = "2";
    a.SignatureValue = "3";
    a.X509Certificate = "4";
    TSignature b;
    // Assign and the copy constructor are both checked, each on a different pair of fields.
    b.Assign(a);
    EXPECT_EQ(b.URI, "1");
    EXPECT_EQ(b.X509Certificate, "4");
    TSignature c(a);
    EXPECT_EQ(c.DigestValue, "2");
    b.Clear();
    EXPECT_TRUE(b.URI.isEmpty() && b.DigestValue.isEmpty() && b.SignatureValue.isEmpty() &&
                b.X509Certificate.isEmpty());
}

// ---- DFe utilities ---------------------------------------------------------------------------

TEST(DFeUtil, Formatos)
{
    // Padded with zeros to nine digits, then split in threes.
    EXPECT_EQ(FormataNumeroDocumento(QStringLiteral("5678")), QStringLiteral("000.005.678"));
    // With ten digits the first nine are kept and the last one, 0, is dropped.
    EXPECT_EQ(FormataNumeroDocumento(QStringLiteral("1234567890")), QStringLiteral("123.456.789"));
    // Dots and blanks in the input are dropped before the digits are grouped in fours; the last
    // group may be shorter.
    EXPECT_EQ(FormataChaveAcesso(QStringLiteral("3516.0511 1111111111111165001000004567100000005.1")),
              QStringLiteral("3516 0511 1111 1111 1111 1165 0010 0000 4567 1000 0000 51"));
}

TEST(DFeUtil, ExtraiURIEAssinatura)
{
    EXPECT_EQ(ExtraiURI(QStringLiteral("<NFe><infNFe Id=\"NFe3516\" versao=\"3.10\">")), QStringLiteral("NFe3516"));
    // A missing Id gives an empty string, while an Id that is there but malformed raises, as the
    // next two cases show: single quotes, and a quote that never closes.
    EXPECT_EQ(ExtraiURI(QStringLiteral("<NFe><infNFe versao=\"3.10\">")), QString());
    EXPECT_THROW(ExtraiURI(QStringLiteral("<NFe><infNFe Id='NFe3516' versao=\"3.10\">")), EVURiDFeException);
    EXPECT_THROW(ExtraiURI(QStringLiteral("<NFe><infNFe Id=\"NFe3516")), EVURiDFeException);
    EXPECT_TRUE(XMLPossuiAssinatura(QStringLiteral("<a><SiGnAtUrE xmlns=\"x\">")));
    // The search is for "<signature" in any letter case, so a longer tag name that starts that way
    // also counts; the bare word in text does not.
    EXPECT_TRUE(XMLPossuiAssinatura(QStringLiteral("<signatureValue>")));
    EXPECT_FALSE(XMLPossuiAssinatura(QStringLiteral("<a>signature</a>")));
}

TEST(DFeUtil, NumerosDeImportacaoEExportacao)
{
    // Puts "now" in June 2016, with an offset of -3 hours given in seconds. The year digits 16 and
    // 15 are accepted against it and 14 is not.
    const FixedDFeClock em2016(QDateTime(QDate(2016, 6, 1), QTime(10, 0)), -3 * 3600);
    EXPECT_TRUE(VerificaNumeroDI(QStringLiteral("16/12345678-90"), em2016));
    EXPECT_TRUE(VerificaNumeroDI(QStringLiteral("151234567890"), em2016));
    EXPECT_FALSE(VerificaNumeroDI(QStringLiteral("141234567890"), em2016));
    // One digit short: 11 instead of 12.
    EXPECT_FALSE(VerificaNumeroDI(QStringLiteral("16123456789"), em2016));

    EXPECT_TRUE(VerificaNumeroRE(QStringLiteral("160000000001"), em2016));
    // The digits after the year may not all be zero.
    EXPECT_FALSE(VerificaNumeroRE(QStringLiteral("160000000000"), em2016));

    // Drawback: 9 digits, year, check digit of the first 8 with weights 2 to 9.
    // 16000001: 1*9 + 6*8 + 1*2 = 59, 59 mod 11 = 4, digit 7.
    EXPECT_TRUE(VerificaNumeroDrawback(QStringLiteral("160000017"), em2016));
    // The same number with a four-digit year: without the leading 20 it is 160000017 again, so the
    // check digit is still 7.
    EXPECT_TRUE(VerificaNumeroDrawback(QStringLiteral("20160000017"), em2016));
    EXPECT_FALSE(VerificaNumeroDrawback(QStringLiteral("160000018"), em2016));

    // DSI: 2 + year 16 + digits, check digit weights 2 to 9 over the others.
    // 2160000000 from the right: seven zeros (weights 2 to 8), 6*9, 1*2, 2*3 = 62, 62 mod 11 = 7, digit 4.
    EXPECT_TRUE(VerificaNumeroDSI(QStringLiteral("21600000004"), em2016));
    EXPECT_FALSE(VerificaNumeroDSI(QStringLiteral("21600000005"), em2016));
    // The number must begin with 2. The first digit also counts in the sum: 3*3 + 1*2 + 6*9 = 65,
    // 65 mod 11 = 10, digit 1 and not 4.
    EXPECT_FALSE(VerificaNumeroDSI(QStringLiteral("31600000004"), em2016));

    // Text that is no code at all is accepted here.
    EXPECT_TRUE(VerificaNVE(QStringLiteral("qualquer")));
    EXPECT_FALSE(VerificaNumeroRECOPI(QStringLiteral("123")));
}

} // namespace
