// The invoice collection over the real signer: a test CA and certificate made by OpenSSL, a test
// CSC and a service table of our own; xmlsec1, xmllint and openssl judge the results.
#include "NFeTestSupport.h"
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "nfe/ws/VURiNFe.h"
#include "dfe/fdocConversao.h"
#include "testing/FerramentaAusente.h"
#include "testing/TestPki.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// The code stays at -1 when the program did not start or crashed, which cannot be confused with
// the 0 of success.
struct Saida {
    int codigo = -1;
    QByteArray out, err;
};

// Runs a tool to its end, feeding it the given input, and collects both outputs. It blocks the
// test, for up to ten seconds at the start and sixty for the run.
Saida rodar(const QString &programa, const QStringList &args, const QByteArray &entrada = QByteArray())
{
    Saida s;
    QProcess p;
    p.start(programa, args);
    if (!p.waitForStarted(10000))
        return s;
    p.write(entrada);
    // Tools that read standard input wait for its end, so without this they would hang until the
    // timeout.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    s.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    s.out = p.readAllStandardOutput();
    s.err = p.readAllStandardError();
    return s;
}

// A macro because the check must act inside the test body that uses it. The argument is joined to
// other literals, so it has to be a string literal itself.
#define EXIGE(ferramenta)                                                                                    \
    if (QStandardPaths::findExecutable(QStringLiteral(ferramenta)).isEmpty())                                \
    PALMETRA_FERRAMENTA_AUSENTE(ferramenta " não instalado")

// Content of the first element tag in an XML text.
QString conteudo(const QString &xml, const QString &tag)
{
    // Only a tag without attributes matches. A missing tag gives a null string, and the first
    // occurrence in document order wins, so callers narrow the text first when a name repeats.
    const QString a = QLatin1Char('<') + tag + QLatin1Char('>');
    const qsizetype i = xml.indexOf(a);
    if (i < 0)
        return QString();
    const qsizetype f = xml.indexOf(QStringLiteral("</") + tag + QLatin1Char('>'), i);
    return xml.mid(i + a.size(), f - i - a.size());
}

// Gives each test its own folder, service table, fixed clock and component, so notes and settings
// changed by one test never reach another. The helpers add ready-made notes to the component's
// collection and run the outside tools on files in that folder.
class Colecao : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table is written before the component is configured with this folder. It has
        // homologation addresses for two states only; the one for RJ already carries a query, to
        // test how parameters are joined to it.
        QFile t(tmp.filePath(QStringLiteral("servicos.ini")));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("[NFCe_SP_H]\n"
                "URL-QRCode=https://nfce.teste.local/qrcode\n"
                "URL-ConsultaNFCe=https://nfce.teste.local/consulta-publica-de-notas-fiscais-de-consumidor-eletronicas\n"
                "URL-ChaveNFCe=https://nfce.teste.local/chave\n"
                "[NFCe_RJ_H]\n"
                "URL-QRCode=https://nfce.rj.teste.local/qrcode?p=1\n");
        // Flushes the text to disk before the component can look for it.
        t.close();

        nfe = std::make_unique<TVURiNFe>();
        nfe->setClock(relogio());
        TConfiguracoesNFe &c = nfe->Configuracoes();
        configurarCliente(c, tmp.path());
        // The default layout for new notes; tests that need 4.00 change it in the note itself.
        c.Geral().setVersaoDF(ve310);
    }

    // Adds a consumer note to the collection, which keeps it; the caller gets a reference. The
    // layout version is set after the base, so the argument has the last word.
    NotaFiscal &nfce(double versao = 3.10)
    {
        NotaFiscal &n = nfe->NotasFiscais().Add();
        baseNFCe(n.NFe(), taHomologacao);
        n.NFe().infNFe.setVersao(versao);
        n.NFe().Dest.CNPJCPF = QStringLiteral("111.444.777-35"); // formatted on purpose
        n.NFe().Dest.indIEDest = inNaoContribuinte;
        return n;
    }

    NotaFiscal &nfe55(double versao = 3.10)
    {
        NotaFiscal &n = nfe->NotasFiscais().Add();
        baseNFe(n.NFe(), taHomologacao);
        n.NFe().infNFe.setVersao(versao);
        return n;
    }

    // The file is closed when the function returns, so an outside program given the path finds all
    // the bytes.
    QString gravar(const QString &nome, const QByteArray &bytes)
    {
        const QString arq = tmp.filePath(nome);
        QFile f(arq);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return arq;
    }

    // Returns 0 when the signature holds and its certificate chains to the test CA. Without a DTD,
    // xmlsec1 does not know that Id is an identifier, so the option names the attribute and its
    // element; otherwise the signature's reference could not be resolved.
    int xmlsec(const QString &xml)
    {
        const QString arq = gravar(QStringLiteral("verificar.xml"), xml.toUtf8());
        return rodar(QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"),
                                                 kNs + QStringLiteral(":infNFe"), QStringLiteral("--trusted-pem"),
                                                 pki().caPem(), arq})
            .codigo;
    }

    // Returns the message of the exception raised, or a fixed text when there is none, so that a
    // test can compare either outcome as a string. Exceptions of other types pass through and fail
    // the test.
    QString erroDe(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const Exception &e) {
            return e.Message();
        }
        return QStringLiteral("(nada levantado)");
    }

    // Declared before the component, and so destroyed after it: the folder exists for as long as
    // the component does.
    QTemporaryDir tmp;
    std::unique_ptr<TVURiNFe> nfe;
};

TEST_F(Colecao, NotaNovaTomaOsPadroesDaConfiguracao)
{
    NotaFiscal &n = nfe->NotasFiscais().Add();
    EXPECT_EQ(n.NFe().Ide.modelo, 65);
    EXPECT_DOUBLE_EQ(n.NFe().infNFe.Versao(), 3.1);
    EXPECT_EQ(n.NFe().Ide.tpAmb, taHomologacao);
    EXPECT_EQ(n.NFe().Ide.tpEmis, teNormal);
    EXPECT_EQ(n.NFe().Ide.tpNF, tnSaida);
    EXPECT_EQ(n.NFe().Ide.verProc, QStringLiteral("VURiNFe"));
    EXPECT_EQ(n.NFe().Emit.EnderEmit.nro, QStringLiteral("SEM NUMERO"));
}

// Signs the same note in both layouts and compares with outside tools: xmlsec1 for the signature,
// xmllint for the schema and openssl for the QR code hash. The two layouts carry different QR
// codes, and the 4.00 pass ends early.
TEST_F(Colecao, NFCeAssinadaComQRCodeVerificaEPassaNosSchemas)
{
    EXIGE("xmlsec1");
    EXIGE("xmllint");
    EXIGE("openssl");
    for (double versao : {3.10, 4.00}) {
        SCOPED_TRACE(versao);
        nfe->NotasFiscais().Clear();
        NotaFiscal &n = nfce(versao);
        n.Assinar();
        const QString xml = n.XMLAssinado();
        // After signing, both properties hold the same text; the unsigned one is gone.
        EXPECT_EQ(xml, n.XMLOriginal());
        EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=")));
        EXPECT_EQ(xml.count(QStringLiteral("<?xml")), 1);
        EXPECT_EQ(xmlsec(xml), 0);
        const QString schema = versao < 4 ? QStringLiteral("/nfe_v3.10.xsd") : QStringLiteral("/nfe_v4.00.xsd");
        const ResultadoXmllint r = xmllint(xml.toUtf8(), QStringLiteral(PALMETRA_SCHEMAS_DIR) + schema);
        EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
        EXPECT_NO_THROW(n.Validar());
        if (versao >= 4) {
            // Homologation in SP: the table names version 3, the key, the version and tpAmb alone.
            EXPECT_EQ(conteudo(xml, QStringLiteral("urlChave")), QStringLiteral("https://nfce.teste.local/chave"));
            EXPECT_TRUE(xml.contains(QStringLiteral("<infNFeSupl><qrCode><![CDATA[https://nfce.teste.local/qrcode?p=") +
                                     n.NumID() + QStringLiteral("|3|2]]></qrCode>")));
            // The rest checks the named parameters of the older QR code, which the 4.00 text does
            // not have.
            continue;
        }
        ASSERT_TRUE(xml.contains(QStringLiteral("<infNFeSupl><qrCode><![CDATA[https://nfce.teste.local/qrcode?chNFe=")));

        // Every parameter of the QR code is the document's own.
        const QString qr = n.NFe().infNFeSupl.qrCode;
        const QUrlQuery q(qr.mid(qr.indexOf(QLatin1Char('?')) + 1));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("chNFe")), n.NumID());
        EXPECT_EQ(q.queryItemValue(QStringLiteral("nVersao")), QStringLiteral("100"));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("tpAmb")), QStringLiteral("2"));
        // The buyer's is the first CPF tag in the document, as the emitter is identified by a
        // CNPJ.
        EXPECT_EQ(q.queryItemValue(QStringLiteral("cDest")), conteudo(xml, QStringLiteral("CPF")));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("cDest")), QStringLiteral("11144477735"));
        const QString dhEmi = q.queryItemValue(QStringLiteral("dhEmi"));
        EXPECT_EQ(dhEmi, dhEmi.toLower()); // state 35
        EXPECT_EQ(QString::fromLatin1(QByteArray::fromHex(dhEmi.toLatin1())), conteudo(xml, QStringLiteral("dhEmi")));
        const QString digVal = q.queryItemValue(QStringLiteral("digVal"));
        EXPECT_EQ(digVal, digVal.toLower());
        // The parameter is the hexadecimal form of the Base64 text of the digest, not of the
        // digest's raw bytes, so decoding it gives back the DigestValue as written.
        EXPECT_EQ(QString::fromLatin1(QByteArray::fromHex(digVal.toLatin1())), conteudo(xml, QStringLiteral("DigestValue")));
        // Amounts are read inside the totals, because the items come first and have a vICMS of
        // their own.
        const QString icmsTot = conteudo(xml, QStringLiteral("ICMSTot"));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("vNF")), conteudo(icmsTot, QStringLiteral("vNF")));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("vICMS")), conteudo(icmsTot, QStringLiteral("vICMS")));
        EXPECT_EQ(q.queryItemValue(QStringLiteral("cIdToken")), QStringLiteral("000001"));
        // The hash covers the parameters after the question mark, up to but not including the hash
        // itself, with the CSC appended directly. The CSC never appears in the address.
        const QString semHash = qr.mid(qr.indexOf(QLatin1Char('?')) + 1).section(QStringLiteral("&cHashQRCode="), 0, 0);
        const Saida dgst = rodar(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha1")},
                                 (semHash + kCSCTeste).toLatin1());
        // openssl prints a label, an equals sign and the digest; the last section is the digest,
        // in upper case as the parameter has it.
        const QString esperado = QString::fromLatin1(dgst.out).section(QLatin1Char('='), -1).trimmed().toUpper();
        EXPECT_EQ(q.queryItemValue(QStringLiteral("cHashQRCode")), esperado);
        // Guards the comparison above: if openssl gave no output, two empty strings could match.
        // SHA-1 has 20 bytes, so 40 hexadecimal digits.
        EXPECT_EQ(esperado.size(), 40);
    }
}

TEST_F(Colecao, QRCode400NaVersaoQueATabelaDaAoEstadoEAmbiente)
{
    EXIGE("openssl");
    // SP: version 2 in production at the built-in address, version 3 in homologation (the test's
    // address). Expected texts worked out apart from the published rules (SHA-1 by openssl).
    const QString on = QStringLiteral("35160311222333000181650010000001231123456786");
    // Differs from the key above in the 35th digit, the emission type, 9 instead of 1, and
    // therefore in the check digit at the end. That digit alone makes the QR code take its
    // off-line form.
    const QString off = QStringLiteral("35160311222333000181650010000001239123456781");
    const QString dig = QStringLiteral("iGhgx05nTeFbByg7T5oOdGCxHg4=");
    const QDateTime dh(QDate(2016, 3, 1), QTime(10, 20, 30));
    // Version 2 on line has key, version, environment, CSC number and hash; off line, the day, the
    // amount and the hexadecimal digest come before the CSC number. Version 3 on line stops at the
    // environment. Off line it adds day, amount, buyer type and buyer: 2 for a CPF, 1 for a CNPJ,
    // 3 with the identifier left out for a foreigner, and two empty fields for no buyer.
    struct Caso {
        const char *nome;
        TpcnTipoAmbiente amb;
        QString chave, dest;
        // Needed apart from the identifier, whose text does not say that it is foreign.
        bool estrangeiro;
        QString esperado; // for version 3 off line: what comes before the signature
    } casos[] = {
        {"2 on-line", taProducao, on, QStringLiteral("11144477735"), false,
         QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode?p=") + on +
             QStringLiteral("|2|1|1|394A29BCA45599C7FEB8D2FC11D45F744865E038")},
        {"2 off-line", taProducao, off, QString(), false,
         QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode?p=") + off +
             QStringLiteral("|2|1|01|10.00|694768677830356e546546624279673754356f4f644743784867343d|1|"
                            "6A7FC1688DD7C534478B509C39F51C5BBF111FF2")},
        {"3 on-line", taHomologacao, on, QStringLiteral("11144477735"), false,
         QStringLiteral("https://nfce.teste.local/qrcode?p=") + on + QStringLiteral("|3|2")},
        {"3 off-line, CPF", taHomologacao, off, QStringLiteral("11144477735"), false,
         QStringLiteral("https://nfce.teste.local/qrcode?p=") + off + QStringLiteral("|3|2|01|10.00|2|11144477735|")},
        {"3 off-line, CNPJ", taHomologacao, off, QStringLiteral("33000167000101"), false,
         QStringLiteral("https://nfce.teste.local/qrcode?p=") + off + QStringLiteral("|3|2|01|10.00|1|33000167000101|")},
        {"3 off-line, estrangeiro", taHomologacao, off, QStringLiteral("X1234567"), true,
         QStringLiteral("https://nfce.teste.local/qrcode?p=") + off + QStringLiteral("|3|2|01|10.00|3||")},
        {"3 off-line, sem consumidor", taHomologacao, off, QString(), false,
         QStringLiteral("https://nfce.teste.local/qrcode?p=") + off + QStringLiteral("|3|2|01|10.00|||")},
    };
    // This test asks for the addresses directly, without signing a note, so it loads the
    // certificate itself; the off-line version 3 text is signed with its key.
    nfe->SSL().CarregarCertificado();
    const QString chavePublica = tmp.filePath(QStringLiteral("publica.pem"));
    // openssl checks a signature against a public key, not a certificate, so the key is extracted
    // once for all the cases.
    ASSERT_EQ(rodar(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), pki().cliente().certPem,
                                                 QStringLiteral("-pubkey"), QStringLiteral("-noout"), QStringLiteral("-out"),
                                                 chavePublica})
                  .codigo,
              0);
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        const QString qr =
            nfe->GetURLQRCode(35, c.amb, c.chave, c.dest, dh, dec4(10), Currency::fromDouble(1.8), dig, 4.00, c.estrangeiro);
        // A final bar marks the expected texts that are only a beginning, with a signature to
        // follow; the others must match in full.
        if (!c.esperado.endsWith(QLatin1Char('|'))) {
            EXPECT_EQ(qr, c.esperado);
            continue;
        }
        // The emitter's signature (SHA-1 with RSA) of the parameters before it, in Base64.
        ASSERT_TRUE(qr.startsWith(c.esperado)) << qr.toStdString();
        // Takes the signed text: what follows the three characters of "?p=", without the last bar,
        // which only separates the signature. With no buyer, the text still ends in the two bars
        // of the empty fields.
        const QString texto = c.esperado.mid(c.esperado.indexOf(QStringLiteral("?p=")) + 3).chopped(1);
        const QString assinatura = gravar(QStringLiteral("assinatura.bin"),
                                          QByteArray::fromBase64(qr.mid(c.esperado.size()).toLatin1()));
        const Saida v = rodar(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-verify"),
                                                          chavePublica, QStringLiteral("-signature"), assinatura},
                              texto.toLatin1());
        EXPECT_EQ(v.codigo, 0) << v.out.toStdString() << v.err.toStdString();
    }
    // Version 3 needs no CSC; version 2 refuses to make one up.
    nfe->Configuracoes().Geral().setCSC(QString());
    EXPECT_EQ(nfe->GetURLQRCode(35, taHomologacao, on, QString(), dh, dec4(10), dec4(), dig, 4.00),
              QStringLiteral("https://nfce.teste.local/qrcode?p=") + on + QStringLiteral("|3|2"));
    EXPECT_EQ(erroDe([&] { nfe->GetURLQRCode(35, taProducao, on, QString(), dh, dec4(10), dec4(), dig, 4.00); }),
              QStringLiteral("CSC não configurado: o QR Code da NFC-e não pode ser gerado"));
}

// Rows of a published list (header skipped), by its first columns.
QList<QStringList> listaPublicada(const QString &nome)
{
    // A file that does not open fails the test softly, since a fatal assertion cannot be used in a
    // function that returns a value. The list is then empty, and the caller's check of the count
    // stops there.
    QFile f(QStringLiteral(PALMETRA_SERVICOS_DIR "/") + nome);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome.toStdString();
    QList<QStringList> r;
    const QStringList linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Starts at 1 to skip the header. Trimming also removes trailing tabs, so a row with empty
    // last columns comes out short; callers read the later columns with value(), which gives an
    // empty string past the end.
    for (int i = 1; i < linhas.size(); ++i)
        r.append(linhas[i].trimmed().split(QLatin1Char('\t')));
    return r;
}

// Signs a note for every state and environment and compares its two addresses with the published
// lists. It does not use the fixture, whose service file would replace some of the built-in
// entries.
TEST(NFCe400PorEstado, CadaEstadoAssinaComOsSeusEnderecosDeQRCodeEConsulta)
{
    // The built-in table alone (no file beside the program): every state, both environments.
    QTemporaryDir tmp;
    TVURiNFe nfe;
    nfe.setClock(relogio());
    configurarCliente(nfe.Configuracoes(), tmp.path());
    nfe.Configuracoes().Geral().setVersaoDF(ve400);
    // Both maps are keyed by state and environment digit, such as SP1 or SP2, which lets a single
    // loop walk one and look up the other.
    QMap<QString, QString> qr, chave;
    for (const QStringList &l : listaPublicada(QStringLiteral("services-mod65.tsv")))
        if (l.value(2) == QLatin1String("NfeConsultaQR"))
            qr[l[0] + l[1]] = l.value(6);
    for (const QStringList &l : listaPublicada(QStringLiteral("consulta-nfce.tsv")))
        chave[l[0] + l[1]] = l.value(2);
    // 26 states and the Federal District, in two environments, make 54. Without this check a short
    // or unread list would shorten the loop and still pass.
    ASSERT_EQ(chave.size(), 27 * 2);
    int assinadas = 0;
    for (auto it = chave.cbegin(); it != chave.cend(); ++it) {
        const QString uf = it.key().left(2);
        const TpcnTipoAmbiente amb = it.key().endsWith(QLatin1Char('1')) ? taProducao : taHomologacao;
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(qr.contains(it.key()));
        nfe.NotasFiscais().Clear();
        NotaFiscal &n = nfe.NotasFiscais().Add();
        baseNFCe(n.NFe(), amb);
        n.NFe().infNFe.setVersao(4.00);
        // The state code in the note selects the addresses; the emitter and the certificate stay
        // the same for every state.
        n.NFe().Ide.cUF = UFToCodigoUF(uf);
        ASSERT_NO_THROW(n.Assinar());
        EXPECT_EQ(n.NFe().infNFeSupl.urlChave, it.value());
        // The note's ID is the key with the prefix NFe, so the first three characters are skipped.
        EXPECT_TRUE(n.NFe().infNFeSupl.qrCode.startsWith(qr[it.key()] + QStringLiteral("?p=") + n.NFe().infNFe.ID.mid(3)))
            << n.NFe().infNFeSupl.qrCode.toStdString();
        // An address with an ampersand has to appear escaped in the XML, although the model holds
        // it plain.
        EXPECT_TRUE(n.XMLOriginal().contains(QStringLiteral("<urlChave>") + it.value().toHtmlEscaped() + QStringLiteral("</urlChave>")));
        ++assinadas;
    }
    EXPECT_EQ(assinadas, 54);
}

// The counterpart of the consumer note: model 55 must be signed and pass the schema in both
// layouts with no supplementary group at all.
TEST_F(Colecao, NFeSemQRCodeEDocumentos55Em400PassamNoSchema)
{
    EXIGE("xmllint");
    for (double versao : {3.10, 4.00}) {
        SCOPED_TRACE(versao);
        nfe->NotasFiscais().Clear();
        NotaFiscal &n = nfe55(versao);
        n.Assinar();
        EXPECT_FALSE(n.XMLAssinado().contains(QStringLiteral("infNFeSupl")));
        EXPECT_TRUE(n.NFe().infNFeSupl.qrCode.isEmpty());
        EXPECT_NO_THROW(n.Validar());
        if (versao >= 4) // a model 55 document with no payment says so
            EXPECT_TRUE(n.XMLAssinado().contains(QStringLiteral("<pag><detPag><tPag>90</tPag><vPag>0.00</vPag></detPag></pag>")));
    }
}

TEST_F(Colecao, CNPJDoEmitenteContraOCertificado)
{
    // Only the first eight digits, the company's root, are compared, so 11222333 passes with any
    // branch number, while 11444777 is refused with the message expected here.
    struct Caso {
        const char *emitente;
        const char *erro;
    } casos[] = {
        {"11.222.333/0002-62", nullptr}, // same root, another branch
        {"11.444.777/0001-61", "O CNPJ do Documento é diferente do CNPJ do Certificado Digital"},
        {"111.444.777-35", nullptr}, // a CPF is not compared
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.emitente);
        nfe->NotasFiscais().Clear();
        NotaFiscal &n = nfe55();
        // Set after the base has filled the emitter, which would otherwise overwrite it.
        n.NFe().Emit.CNPJCPF = QString::fromUtf8(c.emitente);
        const QString e = erroDe([&] { n.Assinar(); });
        if (c.erro)
            EXPECT_EQ(e, QString::fromUtf8(c.erro));
        else
            EXPECT_EQ(e, QStringLiteral("(nada levantado)"));
    }
}

TEST_F(Colecao, TextoAlteradoDepoisDaAssinaturaERecusado)
{
    EXIGE("xmlsec1");
    EXIGE("xmllint");
    NotaFiscal &n = nfce();
    n.Assinar();
    const QString assinado = n.XMLAssinado();
    QString umByte = assinado;
    umByte.replace(QStringLiteral("<natOp>VENDA DE MERCADORIA</natOp>"), QStringLiteral("<natOp>VENDA DE MERCADORIB</natOp>"));
    // Proves that the replacement found its text; if the base note's wording changed, the test
    // would otherwise go on with an intact document.
    ASSERT_NE(umByte, assinado);
    const QString arq = gravar(QStringLiteral("ok.xml"), assinado.toUtf8());
    // Indenting adds only white space between tags, but canonicalisation keeps it, so the digest
    // no longer matches.
    const Saida fmt = rodar(QStringLiteral("xmllint"), {QStringLiteral("--format"), arq});
    ASSERT_EQ(fmt.codigo, 0);
    const QString reindentado = QString::fromUtf8(fmt.out);

    for (const QString &x : {umByte, reindentado}) {
        EXPECT_NE(xmlsec(x), 0);
        NotaFiscal &m = nfe->NotasFiscais().Add();
        m.SetXMLOriginal(x);
        // Only the text is given to this note, and the error message quotes the number held in the
        // model.
        m.NFe().Ide.nNF = 123;
        const QString e = erroDe([&] { m.Validar(); });
        EXPECT_TRUE(e.startsWith(QStringLiteral("Assinatura digital inválida na nota: 123 (Rejeição 297"))) << e.toStdString();
    }
}

TEST_F(Colecao, ValidarSoANotaDoEnvelopeEMensagensDeFalha)
{
    NotaFiscal &n = nfce();
    n.Assinar();
    // The XML declaration may stand only at the start of a document, so it is cut off before the
    // note goes inside the envelope.
    const QString nota = n.XMLAssinado().mid(n.XMLAssinado().indexOf(QStringLiteral("?>")) + 2);
    // The schema is for the note alone, so Validar has to take it out of the envelope first. The
    // signature must also survive being wrapped.
    n.SetXMLOriginal(QStringLiteral("<nfeProc versao=\"3.10\" xmlns=\"") + kNs + QStringLiteral("\">") + nota +
                     QStringLiteral("<protNFe versao=\"3.10\"><infProt><tpAmb>2</tpAmb><verAplic>X</verAplic><chNFe>") +
                     n.NumID() +
                     QStringLiteral("</chNFe><dhRecbto>2016-03-01T10:21:05-03:00</dhRecbto><nProt>135160000123456</nProt>"
                                    "<digVal>x</digVal><cStat>100</cStat><xMotivo>Autorizado</xMotivo></infProt></protNFe></nfeProc>"));
    EXPECT_NO_THROW(n.Validar());

    // A note the writer complained about: its number and the writer's alerts.
    NotaFiscal &m = nfce();
    // A required text left empty makes the writer raise an alert. Signing goes ahead all the same,
    // and it is Validar that refuses the note.
    m.NFe().Ide.natOp.clear();
    m.NFe().Ide.nNF = 77;
    m.Assinar();
    ASSERT_FALSE(m.Alertas().isEmpty());
    const QString curto = QStringLiteral("Falha na validação dos dados da nota: 77\r\n") + m.Alertas();
    EXPECT_EQ(erroDe([&] { m.Validar(); }), curto);
    EXPECT_EQ(m.ErroValidacao(), curto);
    EXPECT_TRUE(m.ErroValidacaoCompleto().startsWith(curto + QStringLiteral("\r\n")));
    EXPECT_TRUE(m.ErroValidacaoCompleto().contains(QStringLiteral("natOp")));
    // Switches the exception from the short message to the complete one, which begins with the
    // same text and adds the schema's own complaint.
    nfe->Configuracoes().Geral().setExibirErroSchema(true);
    EXPECT_EQ(erroDe([&] { m.Validar(); }), m.ErroValidacaoCompleto());

    // No schema for the note's layout.
    QTemporaryDir outra;
    // Creates an empty file for another layout, so the folder exists and has a schema in it, just
    // none that fits.
    QFile(outra.filePath(QStringLiteral("outro_v1.00.xsd"))).open(QIODevice::WriteOnly);
    // A second component, so that the wrong schema folder does not affect the first.
    auto sem = std::make_unique<TVURiNFe>();
    sem->Configuracoes().Arquivos().setPathSchemas(outra.path());
    NotaFiscal &s = sem->NotasFiscais().Add();
    s.SetXMLOriginal(n.XMLAssinado());
    EXPECT_EQ(erroDe([&] { s.Validar(); }), QStringLiteral("Arquivo de Schema não especificado"));
}

TEST_F(Colecao, ArquivosSobAPastaDasNotas)
{
    TArquivosConfNFe &a = nfe->Configuracoes().Arquivos();
    a.setSepararPorCNPJ(true);
    a.setSepararPorModelo(true);
    a.setSepararPorMes(true);
    a.setAdicionarLiteral(true);
    NotaFiscal &n = nfce();
    n.GerarXML();
    ASSERT_TRUE(n.GravarXML());
    // The folders appear in this order: emitter's CNPJ, model, year and month, and the literal.
    // For a consumer note the model and the literal are both NFCe, hence the repetition.
    const QString esperado = tmp.filePath(QStringLiteral("salvar/11222333000181/NFCe/201603/NFCe/")) + n.NumID() +
                             QStringLiteral("-nfe.xml");
    EXPECT_EQ(n.NomeArq, esperado);
    QFile f(esperado);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file must hold exactly the text kept in memory, in UTF-8, with nothing reformatted on
    // the way.
    EXPECT_EQ(f.readAll(), n.XMLOriginal().toUtf8());

    // A name that already has a folder wins over the folder argument, and the unused folder must
    // not even be created.
    const QString comPasta = tmp.filePath(QStringLiteral("outra/nota.xml"));
    ASSERT_TRUE(n.GravarXML(comPasta, tmp.filePath(QStringLiteral("ignorada"))));
    EXPECT_TRUE(QFile::exists(comPasta));
    EXPECT_FALSE(QDir(tmp.filePath(QStringLiteral("ignorada"))).exists());

    NotaFiscal &semId = nfe->NotasFiscais().Add();
    // The prefix without a key leaves nothing to name the file after, so saving is refused.
    semId.NFe().infNFe.ID = QStringLiteral("NFe");
    semId.SetXMLOriginal(QStringLiteral("<NFe/>"));
    EXPECT_EQ(erroDe([&] { semId.GravarXML(); }), QStringLiteral("ID Inválido. Impossível Salvar XML"));
}

TEST_F(Colecao, CarregarTextosCortaCadaDocumentoNaSuaRaiz)
{
    NotaFiscal &base = nfce();
    base.GerarXML();
    // Without its declaration, the text can be joined to others in one string or placed in an
    // envelope.
    const QString nua = base.XMLOriginal().mid(base.XMLOriginal().indexOf(QStringLiteral("?>")) + 2);
    const QString proc = QStringLiteral("<nfeProc versao=\"3.10\" xmlns=\"") + kNs + QStringLiteral("\">") + nua +
                         QStringLiteral("<protNFe versao=\"3.10\" Id=\"ID135160000123456\"><infProt><tpAmb>2</tpAmb>"
                                        "<verAplic>SP</verAplic><chNFe>") +
                         base.NumID() +
                         QStringLiteral("</chNFe><dhRecbto>2016-03-01T10:21:05-02:00</dhRecbto><nProt>135160000123456</nProt>"
                                        "<digVal>abc=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
                                        "</infProt></protNFe></nfeProc>");
    const QString chave = base.NumID();
    QString dataRuim = nua;
    // A day that does not exist, to make the reading of a well-formed document fail.
    dataRuim.replace(QStringLiteral("<dhEmi>2016-03-01"), QStringLiteral("<dhEmi>2016-02-31"));

    // The answer tells whether any note was loaded. The protocol number is empty for a bare note
    // and filled for one in its envelope. The last case drops the six characters of the closing
    // tag, so no document is found and the protocol list is never read.
    struct Caso {
        const char *nome;
        QString texto;
        int notas;
        bool resposta;
        const char *nProt[2];
    } casos[] = {
        {"nfeProc", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + proc, 1, true, {"135160000123456"}},
        {"duas NFe", nua + QStringLiteral("\r\n") + nua, 2, true, {"", ""}},
        {"NFe e nfeProc", nua + proc, 2, true, {"", "135160000123456"}},
        {"sem </NFe>", nua.left(nua.size() - 6), 0, false, {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        TNotasFiscais &l = nfe->NotasFiscais();
        l.Clear();
        EXPECT_EQ(l.LoadFromString(c.texto), c.resposta);
        ASSERT_EQ(l.Count(), c.notas);
        for (int i = 0; i < c.notas; ++i) {
            EXPECT_EQ(l[i].NFe().procNFe.nProt, QString::fromLatin1(c.nProt[i]));
            // Each document ends up with exactly one declaration, whether the input had one in
            // front, as in the first case, or none.
            EXPECT_TRUE(l[i].XMLOriginal().startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><")));
            EXPECT_EQ(l[i].XMLOriginal().count(QStringLiteral("<?xml")), 1);
            EXPECT_EQ(l[i].NFe().Emit.xNome, QStringLiteral("Mercado São João Ltda"));
        }
    }

    // The authorised text is kept as loaded: the protocol's Id and its offset survive.
    TNotasFiscais &l = nfe->NotasFiscais();
    l.Clear();
    ASSERT_TRUE(l.LoadFromString(proc));
    // The offset in the protocol is -02:00, unlike that of the other tests, so a text rebuilt from
    // the model instead of kept could show here.
    EXPECT_EQ(l[0].XMLOriginal(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + proc);
    EXPECT_TRUE(l[0].Confirmada());
    EXPECT_EQ(l[0].Msg(), QStringLiteral("Autorizado o uso da NF-e"));

    // A list that holds notes answers for this call only; a bad document adds nothing.
    EXPECT_FALSE(l.LoadFromString(QStringLiteral("<outro/>")));
    // The message gives the document's position in the text, counted from 1, and its key, so that
    // one bad note among many can be located.
    const QString e = erroDe([&] { l.LoadFromString(dataRuim); });
    EXPECT_TRUE(e.startsWith(QStringLiteral("Documento 1 (NFe") + chave + QStringLiteral(") não pôde ser lido: ")))
        << e.toStdString();
    EXPECT_EQ(l.Count(), 1);
}

TEST_F(Colecao, CarregarArquivoNomeiaSoAsSuasNotasEGuardaOsAcentos)
{
    NotaFiscal &base = nfce();
    base.GerarXML();
    const QString corpo = base.XMLOriginal().mid(base.XMLOriginal().indexOf(QStringLiteral("?>")) + 2);
    // Without accents, the UTF-8 and Latin-1 versions below would be the same bytes and prove
    // nothing.
    ASSERT_TRUE(corpo.contains(QStringLiteral("São João")));
    // The same note in the forms a file may take: single quotes with a line break, Latin-1
    // declared as such, no declaration, and a byte order mark. All must load to the same text.
    struct Caso {
        const char *nome;
        QByteArray bytes;
    } casos[] = {
        {"utf8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + corpo.toUtf8()},
        {"apostrofos", "<?xml version='1.0' encoding='UTF-8'?>\r\n" + corpo.toUtf8()},
        {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + corpo.toLatin1()},
        {"sem declaracao", corpo.toUtf8()},
        {"bom", "\xEF\xBB\xBF" + corpo.toUtf8()},
    };
    TNotasFiscais &l = nfe->NotasFiscais();
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        l.Clear();
        // One note is loaded from a string first, so the check on l[0] can show that loading a
        // file does not name the notes already there.
        ASSERT_TRUE(l.LoadFromString(corpo));
        const QString arq = gravar(QString::fromLatin1(c.nome) + QStringLiteral(".xml"), c.bytes);
        ASSERT_TRUE(l.LoadFromFile(arq));
        ASSERT_EQ(l.Count(), 2);
        EXPECT_TRUE(l[0].NomeArq.isEmpty());
        EXPECT_EQ(l[1].NomeArq, arq);
        EXPECT_EQ(l[1].NFe().Emit.xNome, QStringLiteral("Mercado São João Ltda"));
        EXPECT_EQ(l[1].XMLOriginal().count(QStringLiteral("<?xml")), 1);

        const QString salvo = tmp.filePath(QStringLiteral("salvo-") + QString::fromLatin1(c.nome) + QStringLiteral(".xml"));
        ASSERT_TRUE(l[1].GravarXML(salvo));
        l.Clear();
        ASSERT_TRUE(l.LoadFromFile(salvo));
        EXPECT_EQ(l[0].NFe().Emit.xNome, QStringLiteral("Mercado São João Ltda"));
        QFile f(salvo);
        f.open(QIODevice::ReadOnly);
        // Whatever encoding came in, the saved file is UTF-8 with the standard declaration. A
        // Latin-1 input whose old declaration survived would be misread on the next load.
        EXPECT_EQ(f.readAll(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + corpo.toUtf8());
    }
}

// Signing is repeatable: the RSA signature used has no random part, so the same content and key
// give the same text, and reading the XML back must lose nothing that goes into the digest.
TEST_F(Colecao, NFCeRecarregadaEAssinadaDeNovoFicaIgual)
{
    NotaFiscal &n = nfce();
    n.Assinar();
    const QString primeira = n.XMLAssinado();
    TNotasFiscais &l = nfe->NotasFiscais();
    ASSERT_TRUE(l.LoadFromString(primeira));
    // The load appends, so the reloaded note is the last. The first is still used below, which
    // requires that the collection leave existing notes in place when it grows.
    NotaFiscal &m = l[l.Count() - 1];
    EXPECT_EQ(m.XMLAssinado(), primeira);
    m.Assinar();
    EXPECT_EQ(m.NFe().signature.DigestValue, n.NFe().signature.DigestValue);
    EXPECT_EQ(m.NFe().infNFeSupl.qrCode, n.NFe().infNFeSupl.qrCode);
    EXPECT_EQ(m.XMLAssinado(), primeira);
}

TEST_F(Colecao, SemCSCNaoHaQRCode)
{
    nfe->Configuracoes().Geral().setCSC(QString());
    NotaFiscal &n = nfce();
    EXPECT_EQ(erroDe([&] { n.Assinar(); }),
              QStringLiteral("CSC não configurado: o QR Code da NFC-e não pode ser gerado"));
    // The refusal comes before any signature is stored, so the note is not left half signed.
    EXPECT_TRUE(n.NFe().signature.DigestValue.isEmpty());
}

TEST_F(Colecao, URLDoQRCodeRegrasDoTexto)
{
    const QDateTime dh(QDate(2016, 3, 1), QTime(10, 20, 30));
    // The prefix NFe is dropped from the key and the blanks around the buyer are trimmed. The date
    // begins with the hexadecimal of "2016-03-01T", in lower case for state 35; 1234.5 gets two
    // decimals and "ab" becomes 6162.
    const QString sp = nfe->GetURLQRCode(35, taHomologacao, QStringLiteral("NFe1234"), QStringLiteral("  123456  "), dh,
                                         Currency::fromDouble(1234.5), Currency(), QStringLiteral("ab"));
    EXPECT_TRUE(sp.startsWith(QStringLiteral("https://nfce.teste.local/qrcode?chNFe=1234&nVersao=100&tpAmb=2"
                                             "&cDest=123456&dhEmi=323031362d30332d303154")))
        << sp.toStdString();
    EXPECT_TRUE(sp.contains(QStringLiteral("&vNF=1234.50&vICMS=0.00&digVal=6162&cIdToken=000001&cHashQRCode=")));
    // This address already has a query, so the parameters follow an ampersand instead of a second
    // question mark. With no buyer, cDest is left out altogether, and the hexadecimal date is in
    // upper case for this state.
    const QString rj = nfe->GetURLQRCode(33, taHomologacao, QStringLiteral("1234"), QString(), dh, Currency(), Currency(),
                                         QStringLiteral("ab"));
    EXPECT_TRUE(rj.startsWith(QStringLiteral("https://nfce.rj.teste.local/qrcode?p=1&chNFe=1234&nVersao=100&tpAmb=2&dhEmi="
                                             "323031362D30332D303154")))
        << rj.toStdString();
    EXPECT_TRUE(rj.contains(QStringLiteral("&digVal=6162&")));
    const QString hash = rj.section(QStringLiteral("&cHashQRCode="), 1);
    EXPECT_EQ(hash, hash.toUpper());
    // Skips the four characters "p=1&", which belong to the address: the hash covers only the
    // parameters from chNFe on, followed by the CSC.
    EXPECT_EQ(hash, QString::fromLatin1(QCryptographicHash::hash(
                                            (rj.section(QLatin1Char('?'), 1).section(QStringLiteral("&cHashQRCode="), 0, 0)
                                                 .mid(4) +
                                             kCSCTeste)
                                                .toLatin1(),
                                            QCryptographicHash::Sha1)
                                            .toHex()
                                            .toUpper()));
}

// Checks the static classifications, which need no component. A denied note, 303, counts as
// processed, and a duplicate, 204, is not a confirmation. A registered event, 135, does not by
// itself mean cancelled. The authorisation service depends on version, model and state together,
// and state 13 is an exception for consumer notes in 3.10.
TEST(Componente, CodigosDeSituacaoEAutorizacao)
{
    EXPECT_TRUE(TVURiNFe::CstatConfirmada(150));
    EXPECT_TRUE(TVURiNFe::CstatProcessado(303));
    EXPECT_FALSE(TVURiNFe::CstatConfirmada(204));
    EXPECT_FALSE(TVURiNFe::CstatCancelada(135));
    EXPECT_TRUE(TVURiNFe::CstatCancelada(101));
    EXPECT_TRUE(TVURiNFe::EhAutorizacao(ve200, moNFCe, 35));
    EXPECT_FALSE(TVURiNFe::EhAutorizacao(ve310, moNFCe, 13));
    EXPECT_FALSE(TVURiNFe::EhAutorizacao(ve300, moNFe, 35));
    EXPECT_TRUE(TVURiNFe::EhAutorizacao(ve310, moNFe, 35));
    EXPECT_TRUE(TVURiNFe::EhAutorizacao(ve400, moNFe, 35));
}

} // namespace
