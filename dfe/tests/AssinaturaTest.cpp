// Signing, checking and validating fiscal XML through the facade and its OpenSSL back-end, with
// xmlsec1, the xml-crypto verifier, xmllint and openssl as the independent judges.
#include "DFeTestUtil.h"
#include "dfe/VURiDFeOpenSSL.h"
#include "dfe/VURiDFeSSL.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace dfetest;

namespace {

// Namespace that xmlsec1 needs in front of infNFe, because its --id-attr option names an element
// by namespace and name.
const QString kNsNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// Writes the text as UTF-8 under the given name in the test's folder and returns the full path,
// ready to be handed to a command-line tool. Writing to a name already in use replaces its
// content, which lets the loops below use one name for all their cases. The file is flushed and
// closed when f leaves scope, before the caller sees the path.
QString gravarTemp(const QTemporaryDir &dir, const QString &nome, const QString &conteudo)
{
    const QString arq = dir.filePath(nome);
    QFile f(arq);
    f.open(QIODevice::WriteOnly);
    f.write(conteudo.toUtf8());
    return arq;
}

// Fixture for the tests that need a signer ready for use: a facade pointed at the client's PFX and
// at the test CA, and a folder for the files handed to the outside tools. GoogleTest builds a new
// fixture for every test, so a test may change the authorities or the certificate on ssl without
// affecting the next one.
class Assinatura : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ssl.setSSLLib(libCapicomSoapHTTP);
        ssl.setArquivoPFX(pki().cliente().pfx);
        ssl.setSenha(TestPki::senha());
        // Signatures made with the client certificate are expected to chain to this CA. A test
        // about trust replaces this setting.
        ssl.setArquivoCAs(pki().caPem());
    }

    // xmlsec1 with the test CA as the only trust.
    int xmlsecVerifica(const QString &arq)
    {
        // Returns the tool's exit code, 0 when the signature is accepted. The documents carry no
        // DTD to say which attribute is an identifier, so --id-attr declares Id on infNFe; without
        // it the reference "#NFe..." could not be resolved.
        return rodar(QStringLiteral("xmlsec1"),
                     {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"), kNsNFe + QStringLiteral(":infNFe"),
                      QStringLiteral("--trusted-pem"), pki().caPem(), arq})
            .codigo;
    }

    QTemporaryDir tmp;
    TDFeSSL ssl;
};

// Signs one document of model 55 and one of model 65 and gives the same signed text to xmlsec1,
// the node verifier and xmllint before asking the facade itself. A mistake made alike in signing
// and in checking would go unnoticed by the facade, so the outside tools carry the proof.
TEST_F(Assinatura, NFeENFCeVerificamNosVerificadoresEPassamNoSchema)
{
    DFE_REQUIRE_TOOL(QStringLiteral("xmlsec1"));
    DFE_REQUIRE_TOOL(QStringLiteral("xmllint"));
    DFE_REQUIRE_TOOL(QStringLiteral("node"));
    for (int modelo : {55, 65}) {
        SCOPED_TRACE(modelo);
        // The signed element is named here; the calls that leave the third argument out are held
        // to the same infNFe reference by the verifiers.
        const QString assinado = ssl.Assinar(documentoNFe(modelo, 3), QStringLiteral("NFe"), QStringLiteral("infNFe"));
        EXPECT_FALSE(assinado.contains(QLatin1Char('\n')));
        EXPECT_EQ(assinado.count(QStringLiteral("<X509Certificate>")), 1);
        // The signer certificate only, as one Base64 line.
        EXPECT_TRUE(assinado.contains(QStringLiteral("<X509Certificate>") +
                                      QString::fromLatin1(pki().cliente().certDer.toBase64()) +
                                      QStringLiteral("</X509Certificate>")));
        EXPECT_TRUE(assinado.contains(QStringLiteral("<Reference URI=\"#NFe")));
        // The model goes into the name, so nfe55.xml and nfe65.xml do not overwrite each other.
        const QString arq = gravarTemp(tmp, QStringLiteral("nfe%1.xml").arg(modelo), assinado);

        EXPECT_EQ(xmlsecVerifica(arq), 0);
        const Saida node = rodar(QStringLiteral("node"), {nodeVerifier(), arq, QStringLiteral("Id")});
        EXPECT_EQ(node.codigo, 0) << node.err.toStdString();
        const Saida lint = rodar(QStringLiteral("xmllint"),
                                 {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                  pastaSchemas() + QStringLiteral("/nfe_v3.10.xsd"), arq});
        EXPECT_EQ(lint.codigo, 0) << lint.err.toStdString();

        // The facade must reach the same verdicts as the tools above, for the schema and for the
        // signature; msg is there to explain a failure.
        QString msg;
        EXPECT_TRUE(ssl.Validar(assinado, pastaSchemas() + QStringLiteral("/nfe_v3.10.xsd"), msg)) << msg.toStdString();
        EXPECT_TRUE(ssl.VerificarAssinatura(assinado, msg)) << msg.toStdString();
    }
}

// Line breaks are the delicate case for a digest: an XML parser turns "\r\n" into "\n", so a
// digest taken over the raw characters would differ from the one a verifier computes after
// parsing. Breaks are planted in a text value, between two elements and after the root, and the
// signed result must still be accepted.
TEST_F(Assinatura, QuebraDeLinhaDentroDoElementoAssinadoAindaVerifica)
{
    DFE_REQUIRE_TOOL(QStringLiteral("xmlsec1"));
    DFE_REQUIRE_TOOL(QStringLiteral("node"));
    QString doc = documentoNFe(65, 1, QStringLiteral("linha um\r\nlinha dois"));
    // This break falls inside the signed element, while the one appended next comes after the
    // root's end tag.
    doc.replace(QStringLiteral("<emit>"), QStringLiteral("\n  <emit>"));
    doc += QStringLiteral("\n");
    const QString assinado = ssl.Assinar(doc, QStringLiteral("NFe"));
    // None of the planted line feeds may be left. They have to be gone before the digest is taken,
    // otherwise the two verifiers below would compute another one.
    EXPECT_FALSE(assinado.contains(QLatin1Char('\n')));
    const QString arq = gravarTemp(tmp, QStringLiteral("quebra.xml"), assinado);
    EXPECT_EQ(xmlsecVerifica(arq), 0);
    EXPECT_EQ(rodar(QStringLiteral("node"), {nodeVerifier(), arq, QStringLiteral("Id")}).codigo, 0);
    QString msg;
    EXPECT_TRUE(ssl.VerificarAssinatura(assinado, msg)) << msg.toStdString();
}

// White space between elements counts in canonical XML, so a document that was merely re-indented
// has to fail just like one with a changed digit. Both altered texts go to the facade and to
// xmlsec1, which must refuse them too.
TEST_F(Assinatura, DocumentoAlteradoOuReindentadoNaoVerifica)
{
    DFE_REQUIRE_TOOL(QStringLiteral("xmllint"));
    DFE_REQUIRE_TOOL(QStringLiteral("xmlsec1"));
    const QString assinado = ssl.Assinar(documentoNFe(65, 2), QStringLiteral("NFe"));
    const QString arq = gravarTemp(tmp, QStringLiteral("ok.xml"), assinado);
    const Saida fmt = rodar(QStringLiteral("xmllint"), {QStringLiteral("--format"), arq});
    ASSERT_EQ(fmt.codigo, 0);
    const QString reindentado = QString::fromUtf8(fmt.out);
    // Had the formatting left the text as it was, the refusal expected below would prove nothing.
    ASSERT_NE(reindentado, assinado);

    QString umByte = assinado;
    // Replaces nine characters, the length of "<vNF>5.00", by nine others: 5.00 becomes 5.01 and
    // nothing else in the document moves.
    umByte.replace(umByte.indexOf(QStringLiteral("<vNF>5.00")), 9, QStringLiteral("<vNF>5.01"));

    struct Caso {
        const char *nome;
        QString xml;
    } casos[] = {{"reindentado", reindentado}, {"um byte", umByte}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        QString msg;
        EXPECT_FALSE(ssl.VerificarAssinatura(c.xml, msg));
        // This prefix belongs to a signature that was read and then refused. A text that cannot be
        // loaded, or that has no signature, gets a message of its own, as
        // FalhasDeAssinarEVerificar shows.
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Erro ao verificar assinatura do arquivo: "))) << msg.toStdString();
        EXPECT_NE(xmlsecVerifica(gravarTemp(tmp, QStringLiteral("alt.xml"), c.xml)), 0);
    }
}

// The expected verdict is not written in the table but taken from xmlsec1 at run time: whichever
// way it decides on an edited document, the facade has to decide the same.
TEST_F(Assinatura, VeredictoIgualAoDoXmlsec1ParaNamespaceHerdadoEComentario)
{
    DFE_REQUIRE_TOOL(QStringLiteral("xmlsec1"));
    const QString assinado = ssl.Assinar(documentoNFe(65, 2), QStringLiteral("NFe"));
    // The replacement below would find nothing if the start tag were spelled in another way, so
    // the exact spelling is asserted first.
    ASSERT_TRUE(assinado.contains(QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"")));
    QString outroNamespace = assinado;
    // The inherited default namespace is part of the signed element's canonical form.
    outroNamespace.replace(QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\""),
                           QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/outra\""));
    QString comentario = assinado;
    // Comments are not signed (the reference is by Id).
    comentario.replace(QStringLiteral("<emit>"), QStringLiteral("<!-- obs --><emit>"));
    QString fora = assinado;
    // Outside the signed element nothing counts.
    fora.replace(QStringLiteral("</NFe>"), QStringLiteral("<infNFeSupl><qrCode>x</qrCode></infNFeSupl></NFe>"));
    struct Caso {
        const char *nome;
        QString xml;
    } casos[] = {{"namespace herdado", outroNamespace}, {"comentario", comentario}, {"fora do elemento", fora}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // Catches an edit whose search text was not found, which would leave the case checking the
        // untouched document.
        ASSERT_NE(c.xml, assinado);
        // Comparing the exit code with 0 gives the bool that VerificarAssinatura's result is held
        // against.
        const bool xmlsec = xmlsecVerifica(gravarTemp(tmp, QStringLiteral("caso.xml"), c.xml)) == 0;
        QString msg;
        EXPECT_EQ(ssl.VerificarAssinatura(c.xml, msg), xmlsec) << msg.toStdString();
    }
}

// The signature is arithmetically right but its signer comes from a different CA than the one
// given to ssl. A second facade does the signing, so that ssl keeps its own certificate and
// authorities for the check.
TEST_F(Assinatura, AssinaturaDeAutoridadeDesconhecidaNaoEConfiavel)
{
    TDFeSSL outro;
    outro.setSSLLib(libOpenSSL);
    outro.setArquivoPFX(pki().clienteOutraCa().pfx);
    outro.setSenha(TestPki::senha());
    const QString assinado = outro.Assinar(documentoNFe(), QStringLiteral("NFe"));
    QString msg;
    // Its own key in KeyInfo matches, but nothing chains it to a trusted authority.
    EXPECT_FALSE(ssl.VerificarAssinatura(assinado, msg));
    // The text must name the missing trust; a refusal for some other reason would not satisfy the
    // test.
    EXPECT_TRUE(msg.contains(QStringLiteral("autoridade confiável"))) << msg.toStdString();
}

// Signing a text that is signed already has to reuse the Signature element it finds, since a
// second one would leave the document with two. The test also follows the XML declaration, which
// stays or goes according to the encoding it names.
TEST_F(Assinatura, ReassinarUsaOElementoExistenteEMantemADeclaracaoUTF8)
{
    const QString decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    const QString uma = ssl.Assinar(decl + documentoNFe(), QStringLiteral("NFe"));
    EXPECT_TRUE(uma.startsWith(decl)) << uma.left(60).toStdString();
    const QString duas = ssl.Assinar(uma, QStringLiteral("NFe"));
    // The blank in the search text restricts the count to the start tag of Signature itself;
    // SignedInfo's SignatureMethod and the SignatureValue element do not match it.
    EXPECT_EQ(duas.count(QStringLiteral("<Signature ")), 1);
    QString msg;
    // The refilled element must hold for the new text, not just be present once.
    EXPECT_TRUE(ssl.VerificarAssinatura(duas, msg)) << msg.toStdString();

    // Another code page's declaration goes.
    const QString latin = ssl.Assinar(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + documentoNFe(),
                                      QStringLiteral("NFe"));
    EXPECT_TRUE(latin.startsWith(QStringLiteral("<NFe "))) << latin.left(60).toStdString();
}

// The two calls fail in different ways: Assinar throws, whereas VerificarAssinatura returns false
// and explains itself in msg. The messages are compared in full, so changing their wording means
// changing this test.
TEST_F(Assinatura, FalhasDeAssinarEVerificar)
{
    // EXPECT_THROW judges the type of the exception and not its content, so the message is
    // examined in an inner catch and the exception is then thrown on. The root is NFe, so the end
    // tag </NFCe> cannot be found.
    EXPECT_THROW(
        {
            try {
                ssl.Assinar(documentoNFe(), QStringLiteral("NFCe"));
            } catch (const EVURiDFeException &e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Não encontrei final do elemento: </NFCe>"));
                throw;
            }
        },
        EVURiDFeException);

    // The DTD case is well-formed XML, yet it must end in the same message as the text that is cut
    // short: the document type declaration makes it a load failure. Were it loaded, the message
    // would be the one for a missing signature, because it has none.
    struct Caso {
        const char *nome;
        QString xml;
        QString msg;
    } casos[] = {
        {"mal formado", QStringLiteral("<NFe><infNFe>"), QStringLiteral("Não foi possível carregar o arquivo.")},
        {"DTD", QStringLiteral("<!DOCTYPE NFe [<!ENTITY e \"x\">]><NFe>&e;</NFe>"),
         QStringLiteral("Não foi possível carregar o arquivo.")},
        {"sem assinatura", documentoNFe(), QStringLiteral("Não foi possível carregar ou ler a assinatura (.//ds:Signature)")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        QString msg;
        EXPECT_FALSE(ssl.VerificarAssinatura(c.xml, msg));
        EXPECT_EQ(msg, c.msg);
    }
}

// Validar reports a bad document by returning false with a message, but a schema path that is
// empty or leads nowhere raises EVURiDFeException. The caller therefore has to handle both.
TEST_F(Assinatura, ValidarRelataErrosComoOXmllint)
{
    DFE_REQUIRE_TOOL(QStringLiteral("xmllint"));
    const QString schema = pastaSchemas() + QStringLiteral("/nfe_v3.10.xsd");
    QString msg;
    // The text ends on its second line with both elements still open, so the parser stops there
    // and the message has to say "Lin: 2".
    EXPECT_FALSE(ssl.Validar(QStringLiteral("<NFe>\n<a>"), schema, msg));
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Não foi possível carregar o arquivo.\r\nErr: "))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral(", Lin: 2, Pos: "))) << msg.toStdString();

    // Unsigned: the schema asks for the signature; both judges refuse it.
    const QString semAssinatura = documentoNFe();
    EXPECT_FALSE(ssl.Validar(semAssinatura, schema, msg));
    EXPECT_FALSE(msg.isEmpty());
    const QString arq = gravarTemp(tmp, QStringLiteral("semassinatura.xml"), semAssinatura);
    // xmllint exits with 0 for a document that fits the schema, so a nonzero code is its refusal.
    EXPECT_NE(rodar(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, arq}).codigo,
              0);

    EXPECT_THROW(ssl.Validar(semAssinatura, QString(), msg), EVURiDFeException);
    try {
        ssl.Validar(semAssinatura, QStringLiteral("/nao/existe.xsd"), msg);
        // Reached when nothing was thrown; without it a quiet return would let the test pass. The
        // other try blocks of this kind rely on the same call.
        ADD_FAILURE();
    } catch (const EVURiDFeException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Arquivo \r\n/nao/existe.xsd\r\nNão encontrado"));
    }
}

TEST_F(Assinatura, SchemaSoIncluiArquivosDaPropriaPasta)
{
    // A schema that reaches outside its folder is refused, not followed.
    QDir().mkpath(tmp.filePath(QStringLiteral("s")));
    // This schema is sound and declares element "a". If the include were followed, <a/> would
    // validate, so the false result below comes from the refusal and not from a missing or broken
    // file.
    gravarTemp(tmp, QStringLiteral("fora.xsd"),
               QStringLiteral("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\"/></xs:schema>"));
    // The including schema sits one folder deeper, in "s", which makes "../fora.xsd" point at a
    // file that does exist. gravarTemp creates no folders, hence the mkpath before it.
    const QString arq = gravarTemp(tmp, QStringLiteral("s/dentro.xsd"),
                                   QStringLiteral("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                                  "<xs:include schemaLocation=\"../fora.xsd\"/></xs:schema>"));
    QString msg;
    EXPECT_FALSE(ssl.Validar(QStringLiteral("<a/>"), arq, msg));
}

// ---- certificates ------------------------------------------------------------------------------

TEST(Certificado, LidoDaPastaPeloNumeroDeSerie)
{
    QTemporaryDir tmp;
    const QString pasta = tmp.filePath(QStringLiteral("Certificados"));
    QDir().mkpath(pasta);
    // The expired certificate is copied beside the wanted one, so the search has a wrong candidate
    // to pass over.
    for (const TestCert *c : {&pki().expirado(), &pki().cliente()}) {
        const QString destino = pasta + QLatin1Char('/') + QFileInfo(c->pfx).fileName();
        QFile::copy(c->pfx, destino);
        // QFile::copy carries the source's permissions over to the copy; setting them again leaves
        // it readable and writable by the owner whatever the source had.
        QFile::setPermissions(destino, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    TDFeSSL ssl;
    ssl.setSSLLib(libCapicomSoapHTTP);
    ssl.setPastaCertificados(pasta);
    ssl.setSenha(TestPki::senha());
    // Lower case and blanks are normalised.
    ssl.setNumeroSerie(QStringLiteral(" ") + pki().cliente().serial.toLower().insert(2, QLatin1Char(' ')));
    // For a serial of "0A1B2C" the setter above receives " 0a 1b2c", and the getter has to give
    // "0A1B2C" back.
    EXPECT_EQ(ssl.NumeroSerie(), pki().cliente().serial);
    // No CarregarCertificado call comes before these getters, so they have to work on a facade
    // that has merely been configured.
    EXPECT_EQ(ssl.CertNumeroSerie(), pki().cliente().serial);
    EXPECT_EQ(ssl.CertCNPJ(), TestPki::cnpj());
    EXPECT_EQ(ssl.CertRazaoSocial(), QStringLiteral("MERCADO TESTE LTDA"));
    EXPECT_EQ(ssl.CertCertificadora(), QStringLiteral("AC Teste Palmetra"));
    EXPECT_EQ(ssl.CertTipo(), tpcA1);
    EXPECT_TRUE(ssl.CertificadoLido());

    // Same serial again: kept loaded; same password: kept; another password: unloaded.
    ssl.setNumeroSerie(pki().cliente().serial);
    EXPECT_TRUE(ssl.CertificadoLido());
    ssl.setSenha(TestPki::senha());
    EXPECT_TRUE(ssl.CertificadoLido());
    ssl.setSenha(QByteArrayLiteral("outra"));
    // The certificate is dropped as soon as the password differs, before a new load is tried.
    EXPECT_FALSE(ssl.CertificadoLido());

    // The right password is put back first, so that the failure below comes from the serial
    // number, which has no match in the folder.
    ssl.setSenha(TestPki::senha());
    ssl.setNumeroSerie(QStringLiteral("0BADC0DE"));
    try {
        ssl.CarregarCertificado();
        ADD_FAILURE();
    } catch (const EVURiDFeException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Certificado Digital não encontrado!"));
    }
}

// Gives the facade no source at all, a source its chosen library does not take, and a PFX with the
// wrong password, and compares the complete message for each. In the "dados" case the complaint
// concerns certificates passed as bytes, not what those bytes contain.
TEST(Certificado, FalhasDeCarga)
{
    struct Caso {
        const char *nome;
        QString pfx;
        QByteArray dados;
        QByteArray senha;
        QString msg;
    } casos[] = {
        {"nada", QString(), QByteArray(), QByteArray(),
         QStringLiteral("Número de Série do Certificado Digital não especificado !")},
        {"dados", QString(), QByteArrayLiteral("xx"), QByteArray(),
         QStringLiteral("TDFeCapicom não suporta carga de Certificado por DadosPFX.\r\nUtilize \"NumeroSerie\" ou \"ArquivoPFX\"")},
        {"senha errada", pki().cliente().pfx, QByteArray(), QByteArrayLiteral("errada"),
         QStringLiteral("Não foi possível abrir o Certificado Digital ") + pki().cliente().pfx +
             QStringLiteral(": senha incorreta ou arquivo inválido")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // A new facade per case, so that a path, a password or a certificate from the case before
        // cannot hide a failure.
        TDFeSSL ssl;
        ssl.setSSLLib(libCapicomSoapHTTP);
        // Both sources are set in every case; a null path or an empty byte array stands for a
        // source that was not given.
        ssl.setArquivoPFX(c.pfx);
        ssl.setDadosPFX(c.dados);
        ssl.setSenha(c.senha);
        try {
            ssl.CarregarCertificado();
            ADD_FAILURE();
        } catch (const EVURiDFeException &e) {
            EXPECT_EQ(e.Message(), c.msg);
        }
    }
}

// The -legacy option makes openssl write the PFX with old ciphers, which OpenSSL 3 keeps in a
// separate legacy provider and does not enable by default. The facade has to open such a file
// without being told anything about it.
TEST(Certificado, PfxDeFerramentaAntigaCarregaComOProvedorLegado)
{
    DFE_REQUIRE_TOOL(QStringLiteral("openssl"));
    QTemporaryDir tmp;
    const QString arq = tmp.filePath(QStringLiteral("antigo.pfx"));
    const Saida s = rodar(QStringLiteral("openssl"),
                          {QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-legacy"),
                           QStringLiteral("-in"), pki().cliente().certPem, QStringLiteral("-inkey"), pki().cliente().keyPem,
                           QStringLiteral("-passout"), QStringLiteral("pass:velha"), QStringLiteral("-out"), arq});
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    // openssl itself names the cipher of the file.
    const Saida info = rodar(QStringLiteral("openssl"), {QStringLiteral("pkcs12"), QStringLiteral("-info"), QStringLiteral("-legacy"),
                                                         QStringLiteral("-noout"), QStringLiteral("-in"), arq,
                                                         QStringLiteral("-passin"), QStringLiteral("pass:velha")});
    // Makes sure the file really uses an old cipher, because with a modern one the load below
    // would prove nothing. The names are looked for on the error stream, where openssl prints this
    // information.
    EXPECT_TRUE(info.err.contains("RC2") || info.err.contains("3DES")) << info.err.toStdString();
    TDFeSSL ssl;
    ssl.setSSLLib(libCapicomSoapHTTP);
    ssl.setArquivoPFX(arq);
    ssl.setSenha(QByteArrayLiteral("velha"));
    // Asking for the serial makes the facade open the file, and the file was built from the
    // client's own certificate and key.
    EXPECT_EQ(ssl.CertNumeroSerie(), pki().cliente().serial);
}

// The CNPJ is held in the subjectAltName as an otherName with OID 2.16.76.1.3.3, and its value may
// be encoded as an octet string or as a UTF8String. CNPJDe has to read both encodings and return
// empty text for a certificate without that entry.
TEST(Certificado, CNPJDoOtherName)
{
    DFE_REQUIRE_TOOL(QStringLiteral("openssl"));
    QTemporaryDir tmp;
    // One made by the openssl tool with the value as UTF8String, one without the otherName.
    const QString cli = tmp.filePath(QStringLiteral("cli.pem"));
    const Saida s = rodar(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                           QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=LOJA UTF8:99888777000166"),
                           QStringLiteral("-addext"),
                           QStringLiteral("subjectAltName=otherName:2.16.76.1.3.3;UTF8:99888777000166"),
                           QStringLiteral("-keyout"), tmp.filePath(QStringLiteral("k.pem")), QStringLiteral("-out"), cli});
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    TestPki &p = const_cast<TestPki &>(pki());
    const TestCert sem = p.emitir(QStringLiteral("semcnpj"), QStringLiteral("PESSOA"), QString(), 30);

    struct Caso {
        const char *nome;
        QString pem;
        QString cnpj;
    } casos[] = {{"octet string", pki().cliente().certPem, TestPki::cnpj()},
                 {"utf8", cli, QStringLiteral("99888777000166")},
                 {"sem otherName", sem.certPem, QString()}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        QFile f(c.pem);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray pem = f.readAll();
        // The memory BIO reads from pem without copying it, so pem has to outlive it. The parsed
        // certificate stands on its own, which is why the BIO can be freed at once; the
        // certificate belongs to this loop and is freed at the end of the pass.
        BIO *b = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(TDFeOpenSSL::CNPJDe(x), c.cnpj);
        X509_free(x);
    }
}

// The certificate's CNPJ is 11222333000181. Its first eight digits identify the company, so the
// branch 11222333000262 passes and 11444777000161 does not. The check digits for 112223330001 work
// out as 81, so a number ending in 80 is refused as malformed and not as another company's.
// Punctuation is accepted, and a text of 13 digits, too short for a CNPJ, passes as well.
TEST(Certificado, ValidarCNPJCertificado)
{
    TDFeSSL ssl;
    ssl.setSSLLib(libCapicomSoapHTTP);
    ssl.setArquivoPFX(pki().cliente().pfx);
    ssl.setSenha(TestPki::senha());
    struct Caso {
        const char *nome;
        QString cnpj;
        QString erro; // empty: passes
    } casos[] = {
        {"13 dígitos", QStringLiteral("1122233300018"), QString()},
        {"o próprio", QStringLiteral("11.222.333/0001-81"), QString()},
        {"filial", QStringLiteral("11222333000262"), QString()},
        {"outra empresa", QStringLiteral("11444777000161"),
         QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital")},
        {"dígito errado", QStringLiteral("11222333000180"), QStringLiteral("Erro CNPJ Documento: ")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.erro.isEmpty()) {
            EXPECT_NO_THROW(ssl.ValidarCNPJCertificado(c.cnpj));
            // Done with a case that must pass; the try block below is for those that must throw.
            continue;
        }
        try {
            ssl.ValidarCNPJCertificado(c.cnpj);
            ADD_FAILURE();
        } catch (const EVURiDFeException &e) {
            // The table holds the start of the message, since the text for a bad check digit goes
            // on after the colon.
            EXPECT_TRUE(e.Message().startsWith(c.erro)) << e.Message().toStdString();
        }
    }
}

// ---- hashes ------------------------------------------------------------------------------------

TEST(Hash, ConfereComOpensslDgst)
{
    DFE_REQUIRE_TOOL(QStringLiteral("openssl"));
    // The line takes 39 bytes in UTF-8, two of them for the "ô", so 3000 copies make 117,000
    // bytes. That spans many digest blocks and is a multiple of neither 64 nor 128, so the last
    // block is a partial one.
    const QByteArray dados = QByteArrayLiteral("Nota fiscal de consumidor eletrônica\r\n").repeated(3000);
    TDFeSSL ssl;
    ssl.setSSLLib(libCapicomSoapHTTP);
    ssl.setArquivoPFX(pki().cliente().pfx);
    ssl.setSenha(TestPki::senha());
    // Both dgstSHA and dgstSHA1 are compared with "-sha1", so the two names have to give the same
    // digest.
    struct Caso {
        TSSLDgst dgst;
        const char *opcao;
    } casos[] = {{dgstMD5, "-md5"}, {dgstSHA, "-sha1"}, {dgstSHA1, "-sha1"}, {dgstSHA256, "-sha256"}, {dgstSHA512, "-sha512"}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.opcao);
        const Saida hex = rodar(QStringLiteral("openssl"), {QStringLiteral("dgst"), QString::fromLatin1(c.opcao),
                                                            QStringLiteral("-r")}, dados);
        // With -r the tool prints the digest, a blank and the input's name, so the part before the
        // first blank is the digest. openssl writes it in lower case, while outHexa is expected in
        // upper case.
        EXPECT_EQ(ssl.CalcHash(dados, c.dgst, outHexa), hex.out.left(hex.out.indexOf(' ')).toUpper());
        // The binary and Base64 results are derived from that same tool output, which ties all
        // three forms to one reference.
        const QByteArray bin = QByteArray::fromHex(hex.out.left(hex.out.indexOf(' ')));
        EXPECT_EQ(ssl.CalcHash(dados, c.dgst, outBinary), bin);
        EXPECT_EQ(ssl.CalcHash(dados, c.dgst, outBase64), bin.toBase64());
        // Signed: the PKCS#1 v1.5 signature openssl makes with the same key.
        const Saida sig = rodar(QStringLiteral("openssl"), {QStringLiteral("dgst"), QString::fromLatin1(c.opcao),
                                                            QStringLiteral("-sign"), pki().cliente().keyPem}, dados);
        // This signature scheme has no random part, so the same key and data give the same bytes
        // and the two results can be compared for equality.
        EXPECT_EQ(ssl.CalcHash(dados, c.dgst, outBinary, true), sig.out);
    }
    // A digest the back-end does not offer has to raise an error that names it; an empty result
    // could be taken for a hash.
    try {
        ssl.CalcHash(dados, dgstRMD160);
        ADD_FAILURE();
    } catch (const EVURiDFeException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Digest dgstRMD160 não suportado em TDFeOpenSSL"));
    }
    // A stream without data and a null stream are both errors; the digest of nothing must not come
    // back as a result. The cast on nullptr selects the overload that takes a device.
    QBuffer vazio;
    vazio.open(QIODevice::ReadOnly);
    EXPECT_THROW(ssl.CalcHash(&vazio, dgstSHA1), EVURiDFeException);
    EXPECT_THROW(ssl.CalcHash(static_cast<QIODevice *>(nullptr), dgstSHA1), EVURiDFeException);
}

// ---- A3 token ----------------------------------------------------------------------------------

TEST(TokenA3, SoftHsmAssinaComOPinInformadoUmaVez)
{
    const QString modulo = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
    DFE_REQUIRE_TOOL(QStringLiteral("softhsm2-util"));
    DFE_REQUIRE_TOOL(QStringLiteral("pkcs11-tool"));
    DFE_REQUIRE_TOOL(modulo);
    DFE_REQUIRE_TOOL(QStringLiteral("/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so"));
    DFE_REQUIRE_TOOL(QStringLiteral("xmlsec1"));
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath(QStringLiteral("tokens")));
    const QString conf = tmp.filePath(QStringLiteral("softhsm2.conf"));
    gravarTemp(tmp, QStringLiteral("softhsm2.conf"),
               QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\nlog.level = ERROR\n")
                   .arg(tmp.filePath(QStringLiteral("tokens"))));
    // SoftHSM finds its configuration through this variable. It is set here for the module that
    // gets loaded into this process, so it has to come before the facade is used, and env passes
    // the same setting to the tools started as separate processes.
    qputenv("SOFTHSM2_CONF", conf.toLocal8Bit());
    const QStringList env{QStringLiteral("SOFTHSM2_CONF=") + conf};
    const TestCert &cli = pki().cliente();
    // The --free option takes whichever slot has no token yet, so the slot number is not known
    // beforehand and the import below finds the token by its label.
    Saida s = rodar(QStringLiteral("softhsm2-util"),
                    {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"), QStringLiteral("palmetra"),
                     QStringLiteral("--pin"), QStringLiteral("1234"), QStringLiteral("--so-pin"), QStringLiteral("5678")},
                    {}, env);
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    // Key and certificate are stored under the same id, "01", which is how a PKCS#11 token shows
    // that they belong together.
    s = rodar(QStringLiteral("softhsm2-util"),
              {QStringLiteral("--import"), cli.keyPem, QStringLiteral("--token"), QStringLiteral("palmetra"), QStringLiteral("--label"),
               QStringLiteral("chave"), QStringLiteral("--id"), QStringLiteral("01"), QStringLiteral("--pin"), QStringLiteral("1234")},
              {}, env);
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString() << s.out.toStdString();
    // Used here for its path; the empty file is filled in the next block. The DER bytes are
    // written directly because a trip through QString and UTF-8 would change those above 127.
    const QString der = gravarTemp(tmp, QStringLiteral("cert.der"), QString());
    {
        // The inner scope closes the file, so all its bytes are on disk before pkcs11-tool reads
        // it.
        QFile f(der);
        f.open(QIODevice::WriteOnly);
        f.write(cli.certDer);
    }
    s = rodar(QStringLiteral("pkcs11-tool"),
              {QStringLiteral("--module"), modulo, QStringLiteral("--login"), QStringLiteral("--pin"), QStringLiteral("1234"),
               QStringLiteral("--write-object"), der, QStringLiteral("--type"), QStringLiteral("cert"), QStringLiteral("--id"),
               QStringLiteral("01"), QStringLiteral("--label"), QStringLiteral("cert")},
              {}, env);
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();

    TDFeSSL ssl;
    ssl.setSSLLib(libCapicomSoapHTTP);
    // On a token the certificate is chosen by serial number and the password is the PIN.
    ssl.setModuloPKCS11(modulo);
    ssl.setNumeroSerie(cli.serial);
    ssl.setSenha(QByteArrayLiteral("1234"));
    const QString assinado = ssl.Assinar(documentoNFe(), QStringLiteral("NFe"));
    // The same certificate read from a PFX reports tpcA1, so the type tells where the key is kept.
    EXPECT_EQ(ssl.CertTipo(), tpcA3);
    const QString arq = gravarTemp(tmp, QStringLiteral("a3.xml"), assinado);
    EXPECT_EQ(rodar(QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"),
                                                kNsNFe + QStringLiteral(":infNFe"), QStringLiteral("--trusted-pem"),
                                                pki().caPem(), arq})
                  .codigo,
              0);
    // The PIN went to the token once: a later wrong one is not given again.
    ssl.setSenha(QByteArrayLiteral("9999"));
    // The new password unloads the certificate, as it does for a PFX, yet the next signing has to
    // load it again and succeed.
    EXPECT_FALSE(ssl.CertificadoLido());
    EXPECT_NO_THROW(ssl.Assinar(documentoNFe(55), QStringLiteral("NFe")));
    EXPECT_EQ(ssl.CertTipo(), tpcA3);
}

} // namespace

namespace {

// A signature that is valid for some other element of the document vouches for nothing in infNFe.
TEST_F(Assinatura, ReferenciaQueNaoEOInfNFeNaoVerifica)
{
    // The element is renamed after the document is built, so its Id still starts with "NFe" and
    // the reference looks like the usual one. What differs is the name of the element it leads to.
    QString doc = documentoNFe();
    // The blank after the name keeps longer names that begin with infNFe out of the replacement.
    doc.replace(QStringLiteral("<infNFe "), QStringLiteral("<infOutro "))
        .replace(QStringLiteral("</infNFe>"), QStringLiteral("</infOutro>"));
    const QString assinado = ssl.Assinar(doc, QStringLiteral("NFe"), QStringLiteral("infOutro"));
    ASSERT_TRUE(assinado.contains(QStringLiteral("<Reference URI=\"#NFe")));
    QString msg;
    EXPECT_FALSE(ssl.VerificarAssinatura(assinado, msg));
    // The refusal has to be about which element is referenced; the signature itself holds, as the
    // last check shows.
    EXPECT_EQ(msg, QStringLiteral("Erro ao verificar assinatura do arquivo: a referência da assinatura não é o elemento infNFe"));
    // Asked for the element it does sign, the same signature holds.
    EXPECT_TRUE(ssl.VerificarAssinatura(assinado, msg, QStringLiteral("infOutro"))) << msg.toStdString();
}

// With a bundle configured, the system's roots (here pointed at the test CA) are not trusted.
TEST_F(Assinatura, ComArquivoDeAutoridadesSoElasSaoConfiaveis)
{
    const QString assinado = ssl.Assinar(documentoNFe(), QStringLiteral("NFe"));
    const QByteArray antes = qgetenv("SSL_CERT_FILE");
    // OpenSSL takes its default authorities from the file named in SSL_CERT_FILE, so the test CA
    // plays the part of a system root until the variable is put back.
    qputenv("SSL_CERT_FILE", QFile::encodeName(pki().caPem()));
    QString msg;
    ssl.setArquivoCAs(pki().outraCaPem());
    // Both verdicts are stored and judged at the end, once the environment is as it was.
    const bool comOutra = ssl.VerificarAssinatura(assinado, msg);
    const QString msgOutra = msg;
    // Without a bundle the system's authorities apply and the same signature must pass. That shows
    // the variable took effect, and so that the first refusal was due to the configured bundle.
    ssl.setArquivoCAs(QString());
    const bool comSistema = ssl.VerificarAssinatura(assinado, msg);
    // qgetenv gives a null array for a variable that was not set, which differs from one set to
    // empty; the test restores whichever state it found.
    if (antes.isNull())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", antes);
    EXPECT_FALSE(comOutra);
    EXPECT_TRUE(msgOutra.contains(QStringLiteral("autoridade confiável"))) << msgOutra.toStdString();
    EXPECT_TRUE(comSistema) << msg.toStdString();
}


// One facade checking one document after another: a signer trusted before is trusted only for
// the same certificates against the same authorities, and each text is checked and validated as
// it stands (the tree of a checked text serves its validation, never another text's).
TEST_F(Assinatura, CadaTextoConferidoComoEstaMesmoAposUmAssinanteConfiavel)
{
    const QString schema = pastaSchemas() + QStringLiteral("/nfe_v3.10.xsd");
    const QString assinado = ssl.Assinar(documentoNFe(65, 2), QStringLiteral("NFe"));
    QString umByte = assinado;
    // The change breaks the signature but leaves a value the schema accepts, so this text must
    // fail the check and still validate.
    umByte.replace(umByte.indexOf(QStringLiteral("<vNF>5.00")), 9, QStringLiteral("<vNF>5.01"));
    TDFeSSL outro;
    outro.setSSLLib(libOpenSSL);
    outro.setArquivoPFX(pki().clienteOutraCa().pfx);
    outro.setSenha(TestPki::senha());
    const QString deOutraCa = outro.Assinar(documentoNFe(65, 2), QStringLiteral("NFe"));
    // Signed and checked, but not what the schema accepts (a field outside the layout).
    QString foraDoLayout = ssl.Assinar(documentoNFe(65, 1).replace(QStringLiteral("<natOp>"),
                                                                    QStringLiteral("<natOpX/><natOp>")),
                                       QStringLiteral("NFe"));
    // The order of the rows matters: the altered text and the foreign signer each come after a
    // text that was trusted, and the good text is then tried again under other authorities and
    // once more under the right ones. The two verdicts are independent: "um byte" fails the check
    // but validates, and "fora do layout" does the opposite.
    struct Caso {
        const char *nome;
        QString xml;
        QString cas;
        bool confere;
        bool valido;
    } casos[] = {
        {"assinado", assinado, pki().caPem(), true, true},
        {"um byte", umByte, pki().caPem(), false, true},
        {"outra autoridade", deOutraCa, pki().caPem(), false, true},
        {"assinado de novo", assinado, pki().caPem(), true, true},
        {"mesmo assinante, outras autoridades", assinado, pki().outraCaPem(), false, true},
        {"de volta as autoridades", assinado, pki().caPem(), true, true},
        {"fora do layout", foraDoLayout, pki().caPem(), true, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // Set on every pass, so that trust gained in one row meets the authorities of the next.
        ssl.setArquivoCAs(c.cas);
        QString msg;
        EXPECT_EQ(ssl.VerificarAssinatura(c.xml, msg), c.confere) << msg.toStdString();
        // Runs straight after the check of the same text, the situation in which the parsed tree
        // is used again.
        EXPECT_EQ(ssl.Validar(c.xml, schema, msg), c.valido) << msg.toStdString();
    }
    // The last text checked is kept parsed; another text is validated on its own.
    QString msg;
    // The text checked last does not fit the schema while the one validated next does, so a tree
    // wrongly carried over would turn the following result into false.
    ASSERT_TRUE(ssl.VerificarAssinatura(foraDoLayout, msg)) << msg.toStdString();
    EXPECT_TRUE(ssl.Validar(assinado, schema, msg)) << msg.toStdString();
}

} // namespace
