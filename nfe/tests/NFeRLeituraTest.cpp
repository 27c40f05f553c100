// The reader against the writer: every writer document read back into a fresh model equals the
// model it was written from, apart from the losses listed here, and writing the model read
// gives the same text byte for byte.
#include "NFeTestSupport.h"
#include "nfe/xml/fdocNFeR.h"

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

// What the layout or the reader cannot bring back, applied to the model that was written.
void perdasDocumentadas(TNFe &n)
{
    // Documents, phones and registrations are written as their digits.
    auto digitos = [](QString &s) { s = ExtraiDigitos(s); };
    digitos(n.Emit.CNPJCPF);
    digitos(n.Emit.IE);
    digitos(n.Emit.EnderEmit.fone);
    digitos(n.Dest.CNPJCPF);
    digitos(n.Dest.IE);
    digitos(n.Dest.EnderDest.fone);
    // A document without recipient: the reader says "not a taxpayer".
    const bool semDest = n.Ide.modelo == 65 && n.Dest.CNPJCPF.isEmpty() && n.Dest.idEstrangeiro.isEmpty() &&
                         n.Dest.EnderDest.UF != QLatin1String("EX");
    if (semDest)
        n.Dest.indIEDest = inNaoContribuinte;
    // The signature's reference is read as written ("#NFe" and the key).
    if (!n.signature.DigestValue.isEmpty())
        n.signature.URI = QStringLiteral("#NFe") + n.signature.URI;
    for (int i = 0; i < n.Det.Count(); ++i) {
        TDetCollectionItem &d = n.Det[i];
        d.Prod.nItem = i + 1;                               // renumbered by position
        d.Imposto.COFINS.vBCProd = dec4();                  // not read
        d.Imposto.ISSQN.indISSRet = TISSQN().indISSRet;     // not read
        d.Prod.comb.ICMSCons.UFcons = d.Prod.comb.UFcons;   // one tag fills both
    }
    for (int i = 0; i < n.Ide.NFref.Count(); ++i) {
        TNFrefCollectionItem &r = n.Ide.NFref[i];
        if (!r.RefNFP.modelo.isEmpty())
            r.RefNFP.modelo = QString::number(r.RefNFP.modelo.toInt()); // "04" comes back "4"
    }
    if (n.Ide.cNF == 0)
        n.Ide.cNF = -2;
    // 3.10 knows only four card brands: the others are written as 99.
    for (int i = 0; i < n.pag.Count(); ++i) {
        TpagCollectionItem &p = n.pag[i];
        const bool bandeira310 = p.tBand <= bcSorocred || p.tBand == bcOutros;
        if (!p.CNPJ.isEmpty() && !bandeira310)
            p.tBand = bcOutros;
        if (p.tPag == fpDuplicataMercantil)
            p.tPag = fpOutro;
    }
}

// Names the fields of the groups that most often differ, with both values.
QString texto(const QString &v) { return v; }
QString texto(int v) { return QString::number(v); }
QString texto(double v) { return QString::number(v, 'g', 17); }
QString texto(dec4 v) { return v.toString(); }
QString texto(const QDateTime &v) { return v.toString(Qt::ISODate); }
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
QString texto(E v) { return QString::number(int(v)); }
#define CAMPO(g, f) \
    if (!(lido.g.f == esperado.g.f)) \
    ADD_FAILURE() << #g "." #f ": lido " << texto(lido.g.f).toStdString() << ", esperado " << texto(esperado.g.f).toStdString()

void detalharCabecalho(const TNFe &esperado, const TNFe &lido)
{
    CAMPO(Ide, cUF);
    CAMPO(Ide, cNF);
    CAMPO(Ide, natOp);
    CAMPO(Ide, indPag);
    CAMPO(Ide, modelo);
    CAMPO(Ide, serie);
    CAMPO(Ide, nNF);
    CAMPO(Ide, dEmi);
    CAMPO(Ide, dSaiEnt);
    CAMPO(Ide, hSaiEnt);
    CAMPO(Ide, tpNF);
    CAMPO(Ide, idDest);
    CAMPO(Ide, cMunFG);
    CAMPO(Ide, tpImp);
    CAMPO(Ide, tpEmis);
    CAMPO(Ide, cDV);
    CAMPO(Ide, tpAmb);
    CAMPO(Ide, finNFe);
    CAMPO(Ide, indFinal);
    CAMPO(Ide, indPres);
    CAMPO(Ide, procEmi);
    CAMPO(Ide, verProc);
    CAMPO(Ide, dhCont);
    CAMPO(Ide, xJust);
    CAMPO(Emit, CNPJCPF);
    CAMPO(Emit, xNome);
    CAMPO(Emit, xFant);
    CAMPO(Emit, IE);
    CAMPO(Emit, IEST);
    CAMPO(Emit, IM);
    CAMPO(Emit, CNAE);
    CAMPO(Emit, CRT);
    CAMPO(Emit.EnderEmit, xLgr);
    CAMPO(Emit.EnderEmit, nro);
    CAMPO(Emit.EnderEmit, xCpl);
    CAMPO(Emit.EnderEmit, xBairro);
    CAMPO(Emit.EnderEmit, cMun);
    CAMPO(Emit.EnderEmit, xMun);
    CAMPO(Emit.EnderEmit, UF);
    CAMPO(Emit.EnderEmit, CEP);
    CAMPO(Emit.EnderEmit, cPais);
    CAMPO(Emit.EnderEmit, xPais);
    CAMPO(Emit.EnderEmit, fone);
    CAMPO(Dest, CNPJCPF);
    CAMPO(Dest, idEstrangeiro);
    CAMPO(Dest, xNome);
    CAMPO(Dest, indIEDest);
    CAMPO(Dest, IE);
    CAMPO(Dest, ISUF);
    CAMPO(Dest, IM);
    CAMPO(Dest, Email);
    CAMPO(Dest.EnderDest, xLgr);
    CAMPO(Dest.EnderDest, nro);
    CAMPO(Dest.EnderDest, xCpl);
    CAMPO(Dest.EnderDest, xBairro);
    CAMPO(Dest.EnderDest, cMun);
    CAMPO(Dest.EnderDest, xMun);
    CAMPO(Dest.EnderDest, UF);
    CAMPO(Dest.EnderDest, CEP);
    CAMPO(Dest.EnderDest, cPais);
    CAMPO(Dest.EnderDest, xPais);
    CAMPO(Dest.EnderDest, fone);
}

void detalharItem(const TDetCollectionItem &esperado, const TDetCollectionItem &lido)
{
    CAMPO(Prod, cProd);
    CAMPO(Prod, nItem);
    CAMPO(Prod, cEAN);
    CAMPO(Prod, xProd);
    CAMPO(Prod, NCM);
    CAMPO(Prod, EXTIPI);
    CAMPO(Prod, CFOP);
    CAMPO(Prod, uCom);
    CAMPO(Prod, qCom);
    CAMPO(Prod, vUnCom);
    CAMPO(Prod, vProd);
    CAMPO(Prod, cEANTrib);
    CAMPO(Prod, uTrib);
    CAMPO(Prod, qTrib);
    CAMPO(Prod, vUnTrib);
    CAMPO(Prod, vFrete);
    CAMPO(Prod, vSeg);
    CAMPO(Prod, vDesc);
    CAMPO(Prod, vOutro);
    CAMPO(Prod, IndTot);
    CAMPO(Prod, xPed);
    CAMPO(Prod, nItemPed);
    CAMPO(Prod, nRECOPI);
    CAMPO(Prod, nFCI);
    CAMPO(Prod, CEST);
    CAMPO(Imposto.ICMS, orig);
    CAMPO(Imposto.ICMS, CST);
    CAMPO(Imposto.ICMS, CSOSN);
    CAMPO(Imposto.ICMS, modBC);
    CAMPO(Imposto.ICMS, pRedBC);
    CAMPO(Imposto.ICMS, vBC);
    CAMPO(Imposto.ICMS, pICMS);
    CAMPO(Imposto.ICMS, vICMS);
    CAMPO(Imposto.ICMS, modBCST);
    CAMPO(Imposto.ICMS, pMVAST);
    CAMPO(Imposto.ICMS, pRedBCST);
    CAMPO(Imposto.ICMS, vBCST);
    CAMPO(Imposto.ICMS, pICMSST);
    CAMPO(Imposto.ICMS, vICMSST);
    CAMPO(Imposto.ICMS, UFST);
    CAMPO(Imposto.ICMS, pBCOp);
    CAMPO(Imposto.ICMS, vBCSTRet);
    CAMPO(Imposto.ICMS, vICMSSTRet);
    CAMPO(Imposto.ICMS, motDesICMS);
    CAMPO(Imposto.ICMS, pCredSN);
    CAMPO(Imposto.ICMS, vCredICMSSN);
    CAMPO(Imposto.ICMS, vBCSTDest);
    CAMPO(Imposto.ICMS, vICMSSTDest);
    CAMPO(Imposto.ICMS, vICMSDeson);
    CAMPO(Imposto.ICMS, vICMSOp);
    CAMPO(Imposto.ICMS, pDif);
    CAMPO(Imposto.ICMS, vICMSDif);
    CAMPO(Imposto.ICMS, vBCFCP);
    CAMPO(Imposto.ICMS, pFCP);
    CAMPO(Imposto.ICMS, vFCP);
    CAMPO(Imposto.ICMS, vBCFCPST);
    CAMPO(Imposto.ICMS, pFCPST);
    CAMPO(Imposto.ICMS, vFCPST);
    CAMPO(Imposto.ICMS, vBCFCPSTRet);
    CAMPO(Imposto.ICMS, pFCPSTRet);
    CAMPO(Imposto.ICMS, vFCPSTRet);
    CAMPO(Imposto.ICMS, pST);
}

#define IGUAL_GRUPO(campo) EXPECT_TRUE(lido.campo == esperado.campo) << "grupo " #campo

void compararModelos(const TNFe &esperado, const TNFe &lido)
{
    IGUAL_GRUPO(infNFe);
    IGUAL_GRUPO(Ide);
    IGUAL_GRUPO(Emit);
    IGUAL_GRUPO(Avulsa);
    IGUAL_GRUPO(Dest);
    IGUAL_GRUPO(Retirada);
    IGUAL_GRUPO(Entrega);
    IGUAL_GRUPO(autXML);
    detalharCabecalho(esperado, lido);
    ASSERT_EQ(lido.Det.Count(), esperado.Det.Count());
    for (int i = 0; i < esperado.Det.Count(); ++i) {
        SCOPED_TRACE(QStringLiteral("item %1").arg(i + 1).toStdString());
        detalharItem(esperado.Det[i], lido.Det[i]);
        IGUAL_GRUPO(Det[i].Prod);
        IGUAL_GRUPO(Det[i].Imposto.ICMS);
        IGUAL_GRUPO(Det[i].Imposto.IPI);
        IGUAL_GRUPO(Det[i].Imposto.II);
        IGUAL_GRUPO(Det[i].Imposto.PIS);
        IGUAL_GRUPO(Det[i].Imposto.PISST);
        IGUAL_GRUPO(Det[i].Imposto.COFINS);
        IGUAL_GRUPO(Det[i].Imposto.COFINSST);
        IGUAL_GRUPO(Det[i].Imposto.ISSQN);
        IGUAL_GRUPO(Det[i].Imposto.ICMSUFDest);
        IGUAL_GRUPO(Det[i].Imposto);
        IGUAL_GRUPO(Det[i]);
    }
    IGUAL_GRUPO(Total);
    IGUAL_GRUPO(Transp);
    IGUAL_GRUPO(Cobr);
    IGUAL_GRUPO(pag);
    IGUAL_GRUPO(InfAdic);
    IGUAL_GRUPO(exporta);
    IGUAL_GRUPO(compra);
    IGUAL_GRUPO(cana);
    IGUAL_GRUPO(infNFeSupl);
    IGUAL_GRUPO(signature);
    IGUAL_GRUPO(procNFe);
}

// Accents kept, so that the texts come back as they were given.
QString escrever(TNFe &n)
{
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    w.Gerador().Opcoes().RetirarAcentos = false;
    w.GerarXml();
    return w.Gerador().ArquivoFormatoXML();
}

void ler(TNFe &n, const QString &xml)
{
    TNFeR r(n);
    r.Leitor().setArquivo(xml);
    ASSERT_TRUE(r.LerXml());
}

class IdaEVolta : public ::testing::TestWithParam<DocumentoDoEscritor>
{
};

TEST_P(IdaEVolta, LidoIgualAoEscritoEReescritoIgualByteAByte)
{
    TNFe original;
    GetParam().montar(original);
    const QString xml = escrever(original);
    TNFe lido;
    ler(lido, xml);
    TNFe esperado = original;
    perdasDocumentadas(esperado);
    compararModelos(esperado, lido);

    EXPECT_EQ(escrever(lido), xml);
}

INSTANTIATE_TEST_SUITE_P(Escritor, IdaEVolta, ::testing::ValuesIn(documentosDoEscritor()),
                         [](const ::testing::TestParamInfo<DocumentoDoEscritor> &i) {
                             return std::string(i.param.nome);
                         });

// The same document in its authorisation envelope: the protocol comes too, the rest is equal.
TEST(IdaEVolta, EnvelopeNfeProcTrazOProtocolo)
{
    TNFe n;
    baseNFCe(n);
    n.infNFeSupl.qrCode = qrCodeValido();
    const QString nua = escrever(n);
    n.procNFe.tpAmb = taProducao;
    n.procNFe.verAplic = QStringLiteral("SP_NFCE_PL_008i2");
    n.procNFe.chNFe = ExtraiDigitos(n.infNFe.ID);
    n.procNFe.dhRecbto = QDateTime(QDate(2016, 3, 1), QTime(10, 21, 5));
    n.procNFe.nProt = QStringLiteral("135160000123456");
    n.procNFe.digVal = n.signature.DigestValue;
    n.procNFe.cStat = 100;
    n.procNFe.xMotivo = QStringLiteral("Autorizado o uso da NF-e");
    const QString proc = escrever(n);
    ASSERT_TRUE(proc.startsWith(QStringLiteral("<nfeProc")));

    TNFe a, b;
    ler(a, nua);
    ler(b, proc);
    EXPECT_EQ(b.procNFe.nProt, QStringLiteral("135160000123456"));
    EXPECT_EQ(b.procNFe.cStat, 100);
    EXPECT_EQ(b.procNFe.dhRecbto, QDateTime(QDate(2016, 3, 1), QTime(10, 21, 5)));
    EXPECT_EQ(b.procNFe.digVal, n.signature.DigestValue);
    EXPECT_EQ(b.procNFe.xMotivo, QStringLiteral("Autorizado o uso da NF-e"));
    EXPECT_EQ(a.procNFe.nProt, QString()); // a bare NFe leaves the protocol alone
    b.procNFe = a.procNFe;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(escrever(b), nua);
}

} // namespace
