// The reader's rules one by one, on a written NFC-e changed where the rule shows.
#include "NFeTestSupport.h"
#include "nfe/xml/fdocNFeR.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

// Writes the baseNFCe document with a QR text under the fixed clock. The fixture gives cNF itself,
// so nothing is drawn at random and separate calls return the same text, which the comparisons
// between two calls below rely on.
QString base()
{
    TNFe n;
    baseNFCe(n);
    n.infNFeSupl.qrCode = qrCodeValido();
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    w.GerarXml();
    return w.Gerador().ArquivoFormatoXML();
}

// Replaces every occurrence of de in a copy of s. The check comes first because a replace that
// finds nothing would hand back the unchanged document, and the caller would then test the wrong
// thing without a sign of it.
QString trocar(QString s, const QString &de, const QString &para)
{
    EXPECT_TRUE(s.contains(de)) << de.toStdString();
    s.replace(de, para);
    return s;
}

// The reader works on the by-value copy, which is then returned. Values placed in inicial show
// what a read leaves alone, clears or overwrites.
TNFe ler(const QString &xml, TNFe inicial = TNFe())
{
    TNFeR r(inicial);
    r.Leitor().setArquivo(xml);
    EXPECT_TRUE(r.LerXml());
    return inicial;
}

// Gives the message of the Exception raised by the read, or a fixed text when none is raised, so
// that a test expecting an error fails on the comparison. Exceptions of other types are not caught
// here.
QString erroDe(const QString &xml)
{
    TNFe n;
    TNFeR r(n);
    r.Leitor().setArquivo(xml);
    try {
        r.LerXml();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("(nada levantado)");
}

// One item holding the given tax group in place of the writer's ICMS.
QString comICMS(const QString &grupo)
{
    // The closing bracket in the searched tag keeps ICMS00 and ICMSTot from matching. The cut runs
    // from the opening tag to 7 characters past the start of the closing one, the length of
    // "</ICMS>", and the given group goes between fresh tags.
    const QString b = base();
    const qsizetype i = b.indexOf(QStringLiteral("<ICMS>"));
    const qsizetype f = b.indexOf(QStringLiteral("</ICMS>")) + 7;
    return b.left(i) + QStringLiteral("<ICMS>") + grupo + QStringLiteral("</ICMS>") + b.mid(f);
}

TEST(Leitor, AspasSimplesLeemComoDuplas)
{
    QString x = base();
    // Every double quote of the document changes, so the Id, versao and nItem attributes are all
    // read in the other form.
    x.replace(QLatin1Char('"'), QLatin1Char('\''));
    const TNFe a = ler(base()), b = ler(x);
    EXPECT_TRUE(a == b);
    // "NFe" plus the 44 digits of the key make 47 characters.
    EXPECT_EQ(b.infNFe.ID.size(), 47);
    EXPECT_EQ(b.Det.Count(), 1);
}

TEST(Leitor, IdEVersaoInvalidos)
{
    const QString b = base();
    // The searched text is 7 characters long, so i stands on the first digit of the key. Removing
    // 44 characters from there leaves Id="NFe", which must be reported just like a missing
    // attribute.
    const qsizetype i = b.indexOf(QStringLiteral("Id=\"NFe")) + 7;
    const QString semDigitos = b.left(i) + b.mid(i + 44);
    EXPECT_EQ(erroDe(semDigitos), QStringLiteral("Não encontrei o atributo: Id"));
    // A version that is not a number gives the same message as no version at all, which the next
    // check covers.
    EXPECT_EQ(erroDe(trocar(b, QStringLiteral("<infNFe versao=\"3.10\""), QStringLiteral("<infNFe versao=\"abc\""))),
              QStringLiteral("Não encontrei o atributo: versao"));
    EXPECT_EQ(erroDe(trocar(b, QStringLiteral("<infNFe versao=\"3.10\""), QStringLiteral("<infNFe"))),
              QStringLiteral("Não encontrei o atributo: versao"));
    // A decimal comma is accepted: "3,10" reads as 3.1.
    EXPECT_DOUBLE_EQ(
        ler(trocar(b, QStringLiteral("<infNFe versao=\"3.10\""), QStringLiteral("<infNFe versao=\"3,10\""))).infNFe.Versao(),
        3.1);
}

TEST(Leitor, Versao200LeCamposAntigosE310OsNovos)
{
    QString v2 = trocar(base(), QStringLiteral("<infNFe versao=\"3.10\""), QStringLiteral("<infNFe versao=\"2.00\""));
    // The old date fields are added while dhEmi stays in the document. The expected midnight of 2
    // March can then come only from dEmi, not from the 10:20:30 of dhEmi.
    v2 = trocar(v2, QStringLiteral("<tpNF>"),
                QStringLiteral("<dEmi>2016-03-02</dEmi><dSaiEnt>2016-03-03</dSaiEnt><hSaiEnt>08:15:00</hSaiEnt><tpNF>"));
    v2 = trocar(v2, QStringLiteral("<idDest>1</idDest>"), QStringLiteral("<idDest>2</idDest>"));
    TNFe inicial;
    // The document carries the code for pcPresencial. Starting from another value makes an unread
    // indPres visible: it must still be pcOutros after the read.
    inicial.Ide.indPres = pcOutros;
    const TNFe n = ler(v2, inicial);
    EXPECT_EQ(n.Ide.dEmi, QDateTime(QDate(2016, 3, 2), QTime(0, 0)));
    EXPECT_EQ(n.Ide.dSaiEnt, QDateTime(QDate(2016, 3, 3), QTime(0, 0)));
    EXPECT_EQ(n.Ide.hSaiEnt.time(), QTime(8, 15));
    EXPECT_EQ(n.Ide.idDest, doInterna); // not read below 3.00
    EXPECT_EQ(n.Ide.indPres, pcOutros);

    // From 3.00 on dhEmi is the source. The expected value is the wall time as written, 14:30,
    // with the offset -03:00 left out of it.
    const QString v3 = trocar(base(), QStringLiteral("<dhEmi>2016-03-01T10:20:30-03:00</dhEmi>"),
                              QStringLiteral("<dhEmi>2016-05-10T14:30:00-03:00</dhEmi>"));
    EXPECT_EQ(ler(v3).Ide.dEmi, QDateTime(QDate(2016, 5, 10), QTime(14, 30)));
}

TEST(Leitor, ItensRenumeradosPelaPosicaoEInfAdProdSemCRLF)
{
    const QString b = base();
    const qsizetype i = b.indexOf(QStringLiteral("<det nItem="));
    // The 6 added is the length of "</det>", so det holds the whole item with both tags and can be
    // repeated.
    const qsizetype f = b.indexOf(QStringLiteral("</det>")) + 6;
    const QString det = b.mid(i, f - i);
    QString tres;
    // The numbers have gaps on purpose: items 1, 3 and 7 must come out as 1, 2 and 3. The product
    // codes P1, P3 and P7 keep the written number, which proves that the items stayed in order and
    // none was lost.
    for (const char *k : {"1", "3", "7"}) {
        QString d = det;
        d.replace(QStringLiteral("nItem=\"1\""), QStringLiteral("nItem=\"%1\"").arg(QLatin1String(k)));
        d.replace(QStringLiteral("<cProd>001</cProd>"), QStringLiteral("<cProd>P%1</cProd>").arg(QLatin1String(k)));
        if (QLatin1String(k) == QLatin1String("3"))
            d.replace(QStringLiteral("</det>"), QStringLiteral("<infAdProd>linha um\r\nlinha dois</infAdProd></det>"));
        tres += d;
    }
    const TNFe n = ler(b.left(i) + tres + b.mid(f));
    ASSERT_EQ(n.Det.Count(), 3);
    const char *codigos[] = {"P1", "P3", "P7"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(n.Det[k].Prod.nItem, k + 1);
        EXPECT_EQ(n.Det[k].Prod.cProd, QLatin1String(codigos[k]));
    }
    // The line break is dropped and nothing takes its place, so the two words meet without a
    // space.
    EXPECT_EQ(n.Det[1].infAdProd, QStringLiteral("linha umlinha dois"));

    // nItem is still converted although the position replaces its value, so text that is not a
    // number stops the read.
    EXPECT_EQ(erroDe(trocar(b, QStringLiteral("nItem=\"1\""), QStringLiteral("nItem=\"um\""))),
              QStringLiteral("'um' is not a valid integer value"));
}

TEST(Leitor, CasoDoICMSPelosCodigos)
{
    // Each row pairs a tax group with the codes expected from it. CST 10 and 90 become the Part
    // values inside ICMSPart. The two ICMSST rows share CST 41 and differ in vICMSSTRet and in the
    // Dest fields: the first gives cstRep41, the second cst41. An ICMS40 group without a CST
    // element gives cst00, so the group's name alone does not set the code.
    struct Caso {
        const char *grupo;
        TpcnCSTIcms cst;
        TpcnCSOSNIcms csosn;
    } casos[] = {
        {"<ICMSPart><orig>0</orig><CST>10</CST><modBC>3</modBC><vBC>10.00</vBC><pICMS>18.00</pICMS><vICMS>1.80</vICMS>"
         "<modBCST>4</modBCST><vBCST>14.00</vBCST><pICMSST>18.00</pICMSST><vICMSST>0.72</vICMSST><pBCOp>100.00</pBCOp>"
         "<UFST>RJ</UFST></ICMSPart>",
         cstPart10, csosnVazio},
        {"<ICMSPart><orig>0</orig><CST>90</CST><UFST>MG</UFST></ICMSPart>", cstPart90, csosnVazio},
        {"<ICMSST><orig>0</orig><CST>41</CST><vBCSTRet>0.00</vBCSTRet><vICMSSTRet>1.00</vICMSSTRet></ICMSST>", cstRep41,
         csosnVazio},
        {"<ICMSST><orig>0</orig><CST>41</CST><vBCSTRet>0.00</vBCSTRet><vICMSSTRet>0.00</vICMSSTRet>"
         "<vBCSTDest>0.00</vBCSTDest><vICMSSTDest>0.00</vICMSSTDest></ICMSST>",
         cst41, csosnVazio},
        {"<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>12.00</vBCSTRet><vICMSSTRet>2.16</vICMSSTRet></ICMS60>", cst60,
         csosnVazio},
        {"<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102>", cst00, csosn102},
        {"<ICMS40><orig>2</orig></ICMS40>", cst00, csosnVazio},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.grupo);
        const TNFe n = ler(comICMS(QString::fromLatin1(c.grupo)));
        ASSERT_EQ(n.Det.Count(), 1);
        EXPECT_EQ(n.Det[0].Imposto.ICMS.CST, c.cst);
        EXPECT_EQ(n.Det[0].Imposto.ICMS.CSOSN, c.csosn);
    }
    // Indexes 0 and 6 point at rows of the table above; a row inserted before them shifts what
    // these two lines test.
    EXPECT_EQ(ler(comICMS(QString::fromLatin1(casos[0].grupo))).Det[0].Imposto.ICMS.UFST, QStringLiteral("RJ"));
    EXPECT_EQ(ler(comICMS(QString::fromLatin1(casos[6].grupo))).Det[0].Imposto.ICMS.orig, oeEstrangeiraAdquiridaBrasil);
}

TEST(Leitor, IPISemSituacaoPelaDirecaoDoDocumento)
{
    // The text ends with the closing tag it replaces, so the IPI group lands as the last child of
    // imposto.
    const QString ipi = QStringLiteral("<IPI><cEnq>999</cEnq></IPI></imposto>");
    const QString saida = trocar(base(), QStringLiteral("</imposto>"), ipi);
    // Without a CST the direction decides: tpNF 1 gives ipi03 and tpNF 0 gives ipi53.
    EXPECT_EQ(ler(saida).Det[0].Imposto.IPI.CST, ipi03);
    EXPECT_EQ(ler(trocar(saida, QStringLiteral("<tpNF>1</tpNF>"), QStringLiteral("<tpNF>0</tpNF>"))).Det[0].Imposto.IPI.CST,
              ipi53);
    const QString nt = trocar(base(), QStringLiteral("</imposto>"),
                              QStringLiteral("<IPI><cEnq>999</cEnq><IPINT><CST>52</CST></IPINT></IPI></imposto>"));
    // A written CST wins over the direction: this document has tpNF 1 and still reads 52.
    EXPECT_EQ(ler(nt).Det[0].Imposto.IPI.CST, ipi52);
    TNFe inicial;
    // If the reader added to the items already present, index 0 would still hold ipi99.
    inicial.Det.Add().Imposto.IPI.CST = ipi99;
    EXPECT_EQ(ler(base(), inicial).Det[0].Imposto.IPI.CST, ipi00); // a fresh item, no IPI group
}

TEST(Leitor, PagamentosPorVersao)
{
    // The single payment of 10.00 becomes 4.00 in cash and 6.00 by card, with the card group and
    // the change inside the second pag.
    const QString doisPag = trocar(
        base(), QStringLiteral("<pag><tPag>01</tPag><vPag>10.00</vPag></pag>"),
        QStringLiteral("<pag><tPag>01</tPag><vPag>4.00</vPag></pag><pag><tPag>03</tPag><vPag>6.00</vPag><card><tpIntegra>1</tpIntegra>"
                       "<CNPJ>01027058000191</CNPJ><tBand>02</tBand><cAut>AB12</cAut></card><vTroco>5.00</vTroco></pag>"));
    const TNFe n = ler(doisPag);
    ASSERT_EQ(n.pag.Count(), 2);
    EXPECT_EQ(n.pag[0].tPag, fpDinheiro);
    EXPECT_EQ(n.pag[1].tPag, fpCartaoCredito);
    EXPECT_EQ(n.pag[1].tpIntegra, tiPagIntegrado);
    EXPECT_EQ(n.pag[1].CNPJ, QStringLiteral("01027058000191"));
    EXPECT_EQ(n.pag[1].tBand, bcMasterCard);
    EXPECT_EQ(n.pag[1].cAut, QStringLiteral("AB12"));
    EXPECT_EQ(n.pag[1].vTroco, dec4(5));

    TNFe inicial;
    // Under 2.00 the same pag groups are passed over and the list is not even cleared: the one
    // payment of 99 put here must be all that remains.
    inicial.pag.Add().vPag = dec4(99);
    const TNFe v2 =
        ler(trocar(doisPag, QStringLiteral("<infNFe versao=\"3.10\""), QStringLiteral("<infNFe versao=\"2.00\"")), inicial);
    ASSERT_EQ(v2.pag.Count(), 1);
    EXPECT_EQ(v2.pag[0].vPag, dec4(99));

    // The 4.00 layout: detPag inside one pag, the change at its end.
    const QString v4 = trocar(
        trocar(base(), QStringLiteral("<pag><tPag>01</tPag><vPag>10.00</vPag></pag>"),
               QStringLiteral("<pag><detPag><tPag>01</tPag><vPag>15.00</vPag></detPag><detPag><tPag>04</tPag><vPag>5.00</vPag>"
                              "<card><tpIntegra>2</tpIntegra></card></detPag><vTroco>10.00</vTroco></pag>")),
        QStringLiteral("<infNFe versao=\"3.10\""), QStringLiteral("<infNFe versao=\"4.00\""));
    const TNFe q = ler(v4);
    ASSERT_EQ(q.pag.Count(), 2);
    EXPECT_EQ(q.pag[0].vPag, dec4(15));
    EXPECT_EQ(q.pag[1].tPag, fpCartaoDebito);
    EXPECT_EQ(q.pag[1].tpIntegra, tiPagNaoIntegrado);
    // One vTroco serves the whole pag, and the reader stores it in the last item: 0 on the first,
    // 10 on the second.
    EXPECT_EQ(q.pag[0].vTroco, dec4());
    EXPECT_EQ(q.pag[1].vTroco, dec4(10));
}

TEST(Leitor, QRCodeEmCDATAOuEscapado)
{
    const QString cdata = base();
    EXPECT_EQ(ler(cdata).infNFeSupl.qrCode, qrCodeValido());
    QString escapado = qrCodeValido();
    escapado.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    // The whole CDATA section gives way to the escaped text. trocar also fails here if the writer
    // stops using CDATA for the QR code.
    const QString e = trocar(cdata, QStringLiteral("<![CDATA[") + qrCodeValido() + QStringLiteral("]]>"), escapado);
    EXPECT_EQ(ler(e).infNFeSupl.qrCode, qrCodeValido());
}

TEST(Leitor, ValoresDecodificadosUmaVezSoNoTexto)
{
    // Pairs of written and read text. One decoding pass turns "&amp;lt;" into "&lt;" and stops
    // there; CDATA content and unknown entities stay as written.
    const struct {
        const char *escrito;
        const char *lido;
    } casos[] = {
        {"A &amp;lt; B", "A &lt; B"},
        {"&lt;/det&gt;&lt;det nItem=\"9\"&gt;", "</det><det nItem=\"9\">"},
        {"P&atilde;o de a&ccedil;&uacute;car &#233; &#xE9;", "Pão de açúcar é é"},
        {"<![CDATA[x &amp; <y>]]>", "x &amp; <y>"},
        {"sem &entidade; conhecida", "sem &entidade; conhecida"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.escrito);
        const TNFe n = ler(trocar(base(), QStringLiteral("<xProd>Arroz Tipo 1 5kg</xProd>"),
                                  QStringLiteral("<xProd>") + QString::fromUtf8(c.escrito) + QStringLiteral("</xProd>")));
        // The second row decodes into something that looks like item tags. The count stays 1 only
        // if the items are found before the text is decoded.
        ASSERT_EQ(n.Det.Count(), 1);
        EXPECT_EQ(n.Det[0].Prod.xProd, QString::fromUtf8(c.lido));
    }
}

TEST(Leitor, AssinaturaAusenteEAtributoComApostrofo)
{
    const QString b = base();
    const qsizetype i = b.indexOf(QStringLiteral("<Signature"));
    // The 12 added is the length of "</Signature>", so the whole element is cut out.
    const qsizetype f = b.indexOf(QStringLiteral("</Signature>")) + 12;
    TNFe inicial;
    // An old digest in the starting document shows that a missing Signature empties the fields and
    // does not just leave them alone.
    inicial.signature.DigestValue = QStringLiteral("antigo");
    const TNFe n = ler(b.left(i) + b.mid(f), inicial);
    EXPECT_TRUE(n.signature.URI.isEmpty());
    EXPECT_TRUE(n.signature.DigestValue.isEmpty());
    EXPECT_TRUE(n.signature.SignatureValue.isEmpty());
    EXPECT_TRUE(n.signature.X509Certificate.isEmpty());

    // The attribute stands in apostrophes and holds an entity, so both the other quote and the
    // decoding of attribute values are tested.
    const TNFe c = ler(trocar(
        b, QStringLiteral("</transp>"),
        QStringLiteral("</transp><infAdic><obsCont xCampo='Pedido &amp; loja'><xTexto>123</xTexto></obsCont></infAdic>")));
    ASSERT_EQ(c.InfAdic.obsCont.Count(), 1);
    EXPECT_EQ(c.InfAdic.obsCont[0].xCampo, QStringLiteral("Pedido & loja"));
}

TEST(Leitor, DataInvalidaInterrompe)
{
    const QString x = trocar(base(), QStringLiteral("<dhEmi>2016-03-01T10:20:30-03:00</dhEmi>"),
                             QStringLiteral("<dhEmi>2016-13-01T10:20:30-03:00</dhEmi>"));
    // Month 13 must raise. Only the fact is checked, not the wording of the message.
    EXPECT_NE(erroDe(x), QStringLiteral("(nada levantado)"));
}

} // namespace
