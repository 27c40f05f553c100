// The facade without a real signer: template text, post-processing, setters and the hook.
#include "dfe/VURiDFeSSL.h"

#include <gtest/gtest.h>

namespace {

// Checked by hand against the layout of the fiscal signature: one line, a blank before "/>".
const QString kTemplate = QStringLiteral(
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"Ass1\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
    "<Reference URI=\"#NFe35161211222333000181650010000000011000000016\"><Transforms>"
    "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
    "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />"
    "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
    "<KeyInfo></KeyInfo></Signature>");

// Compares the whole result, so a single extra blank or line break in the template fails the test.
// Such a byte matters because SignedInfo is itself digested and signed, and canonicalization keeps
// white space between elements.
TEST(Template, InseridoAntesDoUltimoFechamentoByteABByte)
{
    TDFeSSL ssl;
    // The trailing line break is there on purpose: the expected text ends at the closing NFe tag,
    // so the insertion must also drop what follows it.
    const QString doc = QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"3.10\" "
                                       "Id=\"NFe35161211222333000181650010000000011000000016\"><a>1</a></infNFe></NFe>\r\n");
    // The caller passes no reference: the "#NFe3516..." URI expected in the template has to be
    // taken from the Id attribute of infNFe. The last argument brings its own leading blank
    // because it goes straight after the element name.
    const QString r = ssl.SSLClass().InserirTemplateAssinatura(doc, QStringLiteral("NFe"), QStringLiteral(" Id=\"Ass1\""));
    EXPECT_EQ(r, doc.left(doc.indexOf(QStringLiteral("</NFe>"))) + kTemplate + QStringLiteral("</NFe>"));
    // Without an Id the reference is empty; X509Data only when asked.
    const QString semId = ssl.SSLClass().MontarTemplateAssinatura(QString(), true, QString());
    // With an empty URI the reference means the whole document, so no "#" may be left behind.
    EXPECT_TRUE(semId.contains(QStringLiteral("<Reference URI=\"\">")));
    EXPECT_TRUE(semId.contains(QStringLiteral("<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo>")));
}

// Covers the clean-up of a signer's output. Line breaks go in all cases, and an XML declaration
// survives only when it names UTF-8.
TEST(Template, AjustarXMLAssinado)
{
    // In the third case "AB CD" becomes "ABCD" and certificate C1 is dropped in favour of C2. The
    // blanks in "<x> y </x>" come after KeyInfo and must stay, which shows that blank removal is
    // limited to the signature part.
    struct Caso {
        const char *nome;
        QString entrada, saida;
    } casos[] = {
        {"declaração não UTF-8 sai, quebras saem",
         QStringLiteral("<?xml version=\"1.0\"?>\n<a>\r\n<b>x</b></a>\n"), QStringLiteral("<a><b>x</b></a>")},
        {"declaração UTF-8 fica", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>"),
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>")},
        {"só o último certificado, sem brancos até </KeyInfo>",
         QStringLiteral("<S><SignatureValue>AB CD</SignatureValue><KeyInfo> <X509Data><X509Certificate>C1</X509Certificate>"
                        "<X509Certificate>C2</X509Certificate></X509Data> </KeyInfo><x> y </x></S>"),
         QStringLiteral("<S><SignatureValue>ABCD</SignatureValue><KeyInfo><X509Data><X509Certificate>C2</X509Certificate>"
                        "</X509Data></KeyInfo><x> y </x></S>")},
    };
    for (const Caso &c : casos) {
        // The trace names the failing row, since the EXPECT line is the same for them all.
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(TDFeSSLClass::AjustarXMLAssinado(c.entrada), c.saida);
    }
}

// The holder's name is the CN up to the colon, so "LOJA X LTDA:11222333000181" loses its number,
// and the CN may stand first or last in the subject. For an issuer the authority's short name is
// wanted: "AC SERASA RFB v2" gives "AC SERASA", while "AC Teste" is kept whole.
TEST(Template, RazaoSocialECertificadora)
{
    struct Caso {
        QString nome, esperado;
        // Picks the function under test: true reads the name as an issuer, false as a subject.
        bool issuer;
    } casos[] = {
        {QStringLiteral("CN=LOJA X LTDA:11222333000181, OU=AR, O=ICP-Brasil, C=BR"), QStringLiteral("LOJA X LTDA"), false},
        {QStringLiteral("CN=LOJA Y, O=ICP-Brasil"), QStringLiteral("LOJA Y"), false},
        {QStringLiteral("C=BR, CN=LOJA Z"), QStringLiteral("LOJA Z"), false},
        {QStringLiteral("CN=AC SERASA RFB v2, OU=Secretaria, O=ICP-Brasil"), QStringLiteral("AC SERASA"), true},
        {QStringLiteral("CN=AC Teste, O=X"), QStringLiteral("AC Teste"), true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome.toStdString());
        EXPECT_EQ(c.issuer ? TDFeSSLClass::CertificadoraDoIssuer(c.nome) : TDFeSSLClass::RazaoSocialDoSubject(c.nome),
                  c.esperado);
    }
}

// With no library chosen, the calls reach the base class and must raise EVURiDFeException, not
// return an empty result that a caller could take for success.
TEST(Facade, ClasseBaseRecusaCadaOperacao)
{
    TDFeSSL ssl; // libNone
    QString msg;
    // The texts are compared in full, so their small differences count: the one for Assinar has a
    // comma after the method name and the one for Enviar has none.
    struct Caso {
        const char *esperado;
        // The lambdas capture ssl and msg by reference, so both are declared before the table and
        // outlive it.
        std::function<void()> chamada;
    } casos[] = {
        {"TDFeSSLClass.Assinar, não implementado", [&] { ssl.Assinar(QStringLiteral("<a/>"), QStringLiteral("a")); }},
        {"TDFeSSLClass.Enviar não implementado", [&] { ssl.Enviar(QStringLiteral("<a/>"), QStringLiteral("https://x"), QString()); }},
        {"\"ValidarAssinatura\" não suportado em: TDFeSSLClass", [&] { ssl.VerificarAssinatura(QStringLiteral("<a/>"), msg); }},
        {"\"CalcHash\" não suportado em: TDFeSSLClass", [&] { ssl.CalcHash(QByteArrayLiteral("x"), dgstSHA1); }},
        {"\"SelecionarCertificado\" não suportado em: TDFeSSLClass", [&] { ssl.SelecionarCertificado(); }},
        {"Arquivo de Schema não especificado", [&] { ssl.Validar(QStringLiteral("<a/>"), QString(), msg); }},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.esperado);
        try {
            c.chamada();
            // Reached only when the call did not throw. It records a failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE();
        } catch (const EVURiDFeException &e) {
            // The expected text is UTF-8 in the source and has accents, hence fromUtf8 and not a
            // Latin-1 conversion.
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.esperado));
        }
    }
    // Plain queries do not throw without a back-end: they answer with the default type and an
    // invalid date.
    EXPECT_EQ(ssl.CertTipo(), tpcA1);
    EXPECT_FALSE(ssl.CertDataVenc().isValid());
}

// The hook edits the XML in place through its first parameter. Assinar takes a changed text as the
// signed result and returns it, which lets an application sign by its own means.
TEST(Facade, AntesDeAssinarSubstituiSoQuandoMudaOTexto)
{
    TDFeSSL ssl;
    ssl.AntesDeAssinar = [](QString &xml, const QString &, const QString &, const QString &, const QString &,
                            const QString &) { xml += QStringLiteral("<!--assinado-->"); };
    // libNone is in force, so reaching the back-end would have thrown; getting the text back
    // proves that it was bypassed.
    EXPECT_EQ(ssl.Assinar(QStringLiteral("<a/>"), QStringLiteral("a")), QStringLiteral("<a/><!--assinado-->"));
    // Unchanged: the back-end signs (the base one refuses).
    ssl.AntesDeAssinar = [](QString &, const QString &, const QString &, const QString &, const QString &,
                            const QString &) {};
    EXPECT_THROW(ssl.Assinar(QStringLiteral("<a/>"), QStringLiteral("a")), EVURiDFeException);
}

// Sets values away from their defaults first, so the checks after Clear() cannot pass by accident.
TEST(Facade, SetterseClear)
{
    TDFeSSL ssl;
    ssl.setNumeroSerie(QStringLiteral(" 0a 1b 2c "));
    // The serial number is normalised on the way in: all blanks go, inner ones included, and
    // letters become upper case.
    EXPECT_EQ(ssl.NumeroSerie(), QStringLiteral("0A1B2C"));
    ssl.setArquivoPFX(QStringLiteral("/x.pfx"));
    ssl.setDadosPFX(QByteArrayLiteral("abc"));
    // The order matters: the data is set between two different paths, so only the second call can
    // be what empties it.
    ssl.setArquivoPFX(QStringLiteral("/y.pfx"));
    EXPECT_TRUE(ssl.DadosPFX().isEmpty()); // a new file drops the data
    ssl.setSenha(QByteArrayLiteral("segredo"));
    ssl.setProxyPass(QByteArrayLiteral("p"));
    ssl.setTimeOut(100);
    ssl.setSSLLib(libOpenSSL);
    // Choosing a library changes the object behind SSLClass(), so it is asked for afresh here and
    // after Clear().
    EXPECT_EQ(ssl.SSLClass().ClassName(), QStringLiteral("TDFeOpenSSL"));
    ssl.Clear();
    EXPECT_TRUE(ssl.Senha().isEmpty());
    EXPECT_TRUE(ssl.ProxyPass().isEmpty());
    EXPECT_TRUE(ssl.NumeroSerie().isEmpty());
    // The timeout goes back to its default of 5000, not to zero.
    EXPECT_EQ(ssl.TimeOut(), 5000);
    EXPECT_EQ(ssl.SSLLib(), libNone);
    EXPECT_EQ(ssl.SSLClass().ClassName(), QStringLiteral("TDFeSSLClass"));
}

} // namespace
