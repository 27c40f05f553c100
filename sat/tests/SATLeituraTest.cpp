// The CF-e and cancellation readers over documents as devices write them, in every form XML
// allows: the values read are the document's, whatever the white space and quotes.
#include "SatFixtures.h"

#include "sat/VURiSAT.h"
#include "sat/fdocCFe.h"
#include "sat/fdocCFeCanc.h"

#include "platform/Exception.h"
#include "platform/Paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Both keys are bare digits. The tests compare infCFe.ID with them as they stand, while chCanc
// keeps the "CFe" prefix, so that prefix is put back wherever the cancelled key is expected.
const QString kChave = QStringLiteral("35150311111111000191599000040190000001234566");
const QString kChaveCanc = QStringLiteral("35150311111111000191599000040190000016543217");

// A file that can't be opened comes back as an empty array, so the two reading tests assert that
// the text is not empty before they compare anything.
QByteArray dados(const char *nome)
{
    QFile f(QStringLiteral(PALMETRA_TEST_DATA) + QLatin1Char('/') + QLatin1String(nome));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces all matches, not just the first. The text is taken by value because QString::replace
// works in place, and the caller's document must stay as it was for the next variant. A \1 in
// troca puts back what the first group caught.
QString re(QString s, const char *padrao, const char *troca)
{
    return s.replace(QRegularExpression(QString::fromLatin1(padrao)), QString::fromLatin1(troca));
}

// The same document written the other ways XML allows.
struct Variante
{
    const char *nome;
    // Works on decoded text; the tests turn the result back into UTF-8 before handing it to the
    // reader.
    std::function<QString(const QString &)> escreve;
};

// XML allows no white space between "<" or "</" and the name, so the rules add it after the name,
// around "=" or between tags. With the third variant versao="0.07" becomes versao =  "0.07" and
// </total> becomes </total >. Values inside quotes and text between tags keep their characters,
// which is why one expected summary serves for all variants.
const Variante kVariantes[] = {
    {"como o dispositivo escreve", [](const QString &s) { return s; }},
    {"quebras de linha e tabulações nas tags de abertura",
     [](const QString &s) { return re(re(s, "<([A-Za-z]+) ", "<\\1\n\t"), "\" ([A-Za-z]+=)", "\"\r\n    \\1"); }},
    {"brancos antes de > e em volta de =",
     [](const QString &s) { return re(re(s, "</([A-Za-z0-9]+)>", "</\\1 >"), "([A-Za-z]+)=\"", "\\1 =  \""); }},
    {"aspas simples", [](const QString &s) { return re(s, "=\"([^\"]*)\"", "='\\1'"); }},
    {"CR LF entre as tags", [](const QString &s) { return re(s, "><", ">\r\n<"); }},
    {"tudo junto",
     [](const QString &s) {
         // The quotes have to change first: the rule that breaks the line between attributes looks
         // for a closing single quote, and would find no attribute still written with double
         // quotes.
         QString t = re(s, "=\"([^\"]*)\"", "='\\1'");
         t = re(t, "<([A-Za-z]+) ", "<\\1\r\n\t");
         t = re(t, "' ([A-Za-z]+=)", "'\r\n\t\\1");
         t = re(t, "</([A-Za-z0-9]+)>", "</\\1\t>");
         return re(t, "><", ">\r\n  <");
     }},
};

// Keeps a mistake in a rewriting rule from being taken for a fault of the reader under test.
// QXmlStreamReader also reports atEnd after an error, so the loop stops on broken input and
// hasError gives the verdict.
bool bemFormado(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}

// What the closing road and the receipts use of a sale, in one text to compare.
QString resumo(const TCFe &c)
{
    QStringList r;
    r << c.infCFe.ID << QString::number(c.infCFe.versao) << QString::number(c.infCFe.versaoSB)
      << QString::number(c.ide.nCFe) << QString::number(c.ide.cNF) << c.ide.DataHora().toString(Qt::ISODate)
      << c.ide.signAC << QString::number(c.ide.numeroCaixa) << c.Emit.CNPJ << c.Emit.xNome << c.Emit.EnderEmit.nro
      << c.Emit.EnderEmit.xMun << QString::number(c.Emit.EnderEmit.CEP) << c.Dest.CNPJCPF << c.Dest.xNome;
    // The items go in one after the other in collection order, so a lost, repeated or swapped item
    // changes the text.
    for (const TDetCollectionItem &d : c.Det)
        r << QString::number(d.nItem) << d.Prod.xProd << d.Prod.qCom.toString() << QString::number(d.Prod.vUnCom)
          << d.Prod.vItem.toString() << QString::number(d.Prod.obsFiscoDet.Count()) << d.infAdProd;
    r << c.Total.vCFe.toString() << c.Total.ICMSTot.vProd.toString() << c.Total.ICMSTot.vDesc.toString();
    for (const TMPCollectionItem &m : c.Pagto)
        r << m.vMP.toString() << QString::number(m.cAdmC);
    // The observations enter by their count alone. ide.nCFe is a number and can't tell 0 from
    // 000000, so the text kept in Lido.nCFe is compared as well.
    r << c.InfAdic.infCpl << QString::number(c.InfAdic.obsFisco.Count()) << c.signature.URI << c.signature.DigestValue
      << c.Lido.SignatureMethod << c.Lido.DigestMethod << c.Lido.nCFe;
    return r.join(QLatin1Char('|'));
}

QString resumo(const TCFeCanc &c)
{
    QStringList r;
    // versao is a double, which QString::number prints with six significant digits at most, so
    // 0.07 enters as "0.07" and tiny rounding differences don't show. There are two moments here:
    // infCFe carries that of the cancelled sale and ide that of the cancellation.
    r << c.infCFe.ID << c.infCFe.chCanc << QString::number(c.infCFe.versao) << c.infCFe.DataHora().toString(Qt::ISODate)
      << c.ide.DataHora().toString(Qt::ISODate) << QString::number(c.ide.nCFe) << c.ide.CNPJ << c.Emit.xNome
      << c.Emit.EnderEmit.xLgr << c.Dest.CNPJCPF << c.Total.vCFe.toString()
      << QString::number(c.InfAdic.obsFisco.Count()) << c.signature.DigestValue << c.Lido.SignatureMethod;
    return r.join(QLatin1Char('|'));
}

} // namespace

// Works in two stages. The untouched file is checked against literal values, then its summary
// becomes the expectation for the rewritten forms. The literals are what tie the summary to the
// document, so a change in the data file has to be made here too.
TEST(SATLeitura, CFeDoDispositivoEmTodasAsFormas)
{
    const QString original = QString::fromUtf8(dados("cfe-dispositivo.xml"));
    ASSERT_FALSE(original.isEmpty());
    TCFe base;
    base.SetXMLString(original.toUtf8());
    // The values as the document writes them (read by hand from the file).
    EXPECT_EQ(base.infCFe.ID, kChave);
    EXPECT_EQ(base.ide.nCFe, 0);
    EXPECT_EQ(base.ide.DataHora(), QDateTime(QDate(2015, 3, 10), QTime(14, 30, 5)));
    // A bare & is not legal in XML text, so the file must hold it escaped; this checks that the
    // reader gives back the plain character, and that the accented letter survives the UTF-8
    // decoding.
    EXPECT_EQ(base.Emit.xNome, QStringLiteral("PADARIA PÃO & CIA LTDA"));
    EXPECT_EQ(base.Emit.EnderEmit.nro, QStringLiteral("7"));
    EXPECT_EQ(base.Dest.CNPJCPF, QStringLiteral("11144477735"));
    // An ASSERT, because the lines below index both items and must not run on a shorter
    // collection.
    ASSERT_EQ(base.Det.Count(), 2);
    EXPECT_EQ(base.Det[0].Prod.qCom, satfix::c("0.5250"));
    EXPECT_EQ(base.Det[0].Prod.vItem, satfix::c("6.50"));
    EXPECT_EQ(base.Det[1].nItem, 2);
    EXPECT_EQ(base.Det[1].Prod.obsFiscoDet.Count(), 1);
    EXPECT_EQ(base.Det[1].infAdProd, QStringLiteral("Validade 10 dias"));
    EXPECT_EQ(base.Total.vCFe, satfix::c("16.00"));
    EXPECT_EQ(base.Total.ICMSTot.vProd, satfix::c("16.27"));
    ASSERT_EQ(base.Pagto.Count(), 2);
    EXPECT_EQ(base.Pagto[1].cAdmC, 5);
    EXPECT_EQ(base.InfAdic.obsFisco.Count(), 1);
    EXPECT_EQ(base.signature.DigestValue, QStringLiteral("ZGlnZXN0ZG9DRmU="));
    const QString esperado = resumo(base);

    for (const Variante &v : kVariantes) {
        SCOPED_TRACE(v.nome);
        const QByteArray xml = v.escreve(original).toUtf8();
        ASSERT_TRUE(bemFormado(xml));
        TCFe c;
        c.SetXMLString(xml);
        EXPECT_EQ(resumo(c), esperado);
        EXPECT_EQ(c.XMLOriginal(), xml); // kept byte for byte
    }
}

TEST(SATLeitura, CancelamentoDoDispositivoEmTodasAsFormas)
{
    const QString original = QString::fromUtf8(dados("cfecanc-dispositivo.xml"));
    ASSERT_FALSE(original.isEmpty());
    TCFeCanc base;
    base.SetXMLString(original.toUtf8());
    EXPECT_EQ(base.infCFe.ID, kChaveCanc);
    // The reader drops the "CFe" prefix from the document's own ID but keeps it in the key of the
    // cancelled sale.
    EXPECT_EQ(base.infCFe.chCanc, QStringLiteral("CFe") + kChave);
    EXPECT_DOUBLE_EQ(base.infCFe.versao, 0.07);
    // The same moment as in the sale's document, 14:30:05; the cancellation itself came at
    // 14:45:12. Swapping the two groups would show here.
    EXPECT_EQ(base.infCFe.DataHora(), QDateTime(QDate(2015, 3, 10), QTime(14, 30, 5)));
    EXPECT_EQ(base.ide.DataHora(), QDateTime(QDate(2015, 3, 10), QTime(14, 45, 12)));
    EXPECT_EQ(base.Total.vCFe, satfix::c("16.00"));
    EXPECT_EQ(base.Emit.EnderEmit.xLgr, QStringLiteral("RUA DAS FLORES"));
    const QString esperado = resumo(base);

    for (const Variante &v : kVariantes) {
        SCOPED_TRACE(v.nome);
        const QByteArray xml = v.escreve(original).toUtf8();
        ASSERT_TRUE(bemFormado(xml));
        TCFeCanc c;
        c.SetXMLString(xml);
        EXPECT_EQ(resumo(c), esperado);
    }
}

TEST(SATLeitura, DocumentoCortadoOuMalFormadoErra)
{
    const QByteArray venda = dados("cfe-dispositivo.xml");
    const QByteArray canc = dados("cfecanc-dispositivo.xml");
    struct Caso { const char *nome; QByteArray xml; bool cancelamento; };
    // left(n) keeps the first n bytes, so the third case ends in "<vC", in the middle of a tag
    // name. The fourth has its full length but closes total under another name; it is made on a
    // copy because replace changes the array itself. Empty input has to fail too, not give an
    // empty model.
    const Caso casos[] = {
        {"venda cortada ao meio", venda.left(venda.size() / 2), false},
        {"venda sem o fecho da raiz", venda.left(venda.lastIndexOf("</CFe>")), false},
        {"venda cortada dentro de uma tag", venda.left(venda.indexOf("<vCFe>") + 3), false},
        {"venda com grupo desencontrado", QByteArray(venda).replace("</total>", "</totais>"), false},
        {"cancelamento cortado ao meio", canc.left(canc.size() / 2), true},
        {"cancelamento sem o fecho da raiz", canc.left(canc.lastIndexOf("</CFeCanc>")), true},
        {"texto vazio", QByteArray(), false},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        try {
            if (k.cancelamento) {
                TCFeCanc c;
                c.SetXMLString(k.xml);
            } else {
                TCFe c;
                c.SetXMLString(k.xml);
            }
            // FAIL returns from the test, so the cases after the first one read without an error
            // are not run.
            FAIL() << "lido sem erro";
        } catch (const EConvertError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("mal formado ou incompleto"))) << e.what();
        }
    }
}

TEST(SATLeitura, NumeroForaDaFaixaDoCampoErraEmVezDeDarVolta)
{
    QByteArray xml = dados("cfe-dispositivo.xml");
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, the very value the file had as 001, so
    // a silent wrap would look like a correct reading.
    xml.replace("<numeroCaixa>001</numeroCaixa>", "<numeroCaixa>4294967297</numeroCaixa>");
    TCFe c;
    EXPECT_THROW(c.SetXMLString(xml), EConvertError);
}

TEST(SATLeitura, DocumentoLidoReescritoMantemAlgoritmosNumeroEEndereco)
{
    TCFe c;
    c.SetXMLString(dados("cfe-dispositivo.xml"));
    // The switch is on for both models of this test; what differs is where nro came from. Read
    // from a document, "7" is written back as "7"; set by the program, it is padded to "007".
    c.AjustarTagNro = true;
    const QString xml = QString::fromUtf8(c.GerarXML(false));
    EXPECT_TRUE(xml.contains(QStringLiteral("<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("sha1")));
    // The model's number is 0, which says nothing of its width; the six digits have to come back
    // as the document had them.
    EXPECT_TRUE(xml.contains(QStringLiteral("<nCFe>000000</nCFe>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<nro>7</nro>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<DigestValue>ZGlnZXN0ZG9DRmU=</DigestValue>")));

    // A model filled by the program keeps the writer's own rules.
    TCFe novo;
    satfix::vendaSimples(novo);
    novo.Emit.EnderEmit.nro = QStringLiteral("7");
    novo.AjustarTagNro = true;
    EXPECT_TRUE(QString::fromUtf8(novo.GerarXML(false)).contains(QStringLiteral("<nro>007</nro>")));
}

TEST(SATLeitura, CancelamentoComQuebraDeLinhaESalvoSobSuaChave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Paths::setProgramDir(dir.path());
    // As a device sent it: a line break inside the infCFe start tag.
    QByteArray xml = dados("cfecanc-dispositivo.xml");
    // The search text must match the start tag in the data file exactly, since replace leaves the
    // array alone when it finds nothing.
    xml.replace("<infCFe versao=\"0.07\" ", "<infCFe\r\n versao=\"0.07\"\r\n ");
    TVURiSAT sat;
    sat.setModelo(TVURiSATModelo::satDinamico_cdecl);
    sat.setNomeDLL(QStringLiteral(PALMETRA_SATEMU_PATH));
    sat.ConfigArquivos().SalvarCFeCanc = true;
    sat.ConfigArquivos().SalvarEnvio = true;
    sat.ConfigArquivos().setPastaCFeCancelamento(dir.filePath(QStringLiteral("Canc")));
    sat.ConfigArquivos().setPastaEnvio(dir.filePath(QStringLiteral("Envio")));
    // Answers in place of a device, with the document in Base64 as the seventh field. xml is
    // captured by reference, so the second cancellation below sends the text as changed by then,
    // and the session number is read when the hook runs.
    sat.OnCancelarUltimaVenda = [&](const QString &, QString &r) {
        r = QStringLiteral("%1|07000|0000|Cupom cancelado com sucesso|||%2|20150310144512|CFe%3|16.00||Q0FOQ0VMQU1FTlRP")
                .arg(sat.numeroSessao())
                .arg(QString::fromLatin1(xml.toBase64()), kChaveCanc);
    };
    sat.Inicializar();
    sat.CancelarUltimaVenda(QByteArray("CFe") + kChave.toLatin1(), "<CFeCanc/>");
    EXPECT_EQ(sat.CFeCanc().infCFe.ID, kChaveCanc);
    EXPECT_EQ(sat.CFeCanc().infCFe.chCanc, QStringLiteral("CFe") + kChave);
    QFile salvo(dir.filePath(QStringLiteral("Canc/ADC") + kChaveCanc + QStringLiteral(".xml")));
    ASSERT_TRUE(salvo.open(QIODevice::ReadOnly));
    EXPECT_EQ(salvo.readAll(), xml);
    // ADC.xml is the name an empty key would give.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Canc/ADC.xml"))));
    // The request, sent with no cancellation in memory, is named by the key it cancels.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Envio/ADC") + kChave + QStringLiteral("-env.xml"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Envio/ADC-env.xml"))));

    // Without its key the document is not saved at all.
    xml.replace("Id=\"CFe" + kChaveCanc.toLatin1() + "\" ", "");
    try {
        sat.CancelarUltimaVenda(QByteArray("CFe") + kChave.toLatin1(), "<CFeCanc/>");
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("não traz a chave de acesso")));
        // The error carries the device's full answer, so a caller can still get at a document that
        // was not saved.
        EXPECT_EQ(e.RetornoStr(), sat.RespostaComando());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Canc/ADC.xml"))));
    sat.setInicializado(false);
    // The program folder is shared by the whole process. It is reset because the temporary folder
    // is deleted when dir goes out of scope, and later tests must not be pointed at it.
    Paths::setProgramDir(QString());
}
