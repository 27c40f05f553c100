// The document model: construction defaults, ownership and a deep, typed copy.
#include "NFeTestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace nfetest;

namespace {

// Converts a double to the model's four-decimal type; whole numbers and halves such as 1.5 are
// held exactly, so they compare without rounding doubts.
dec4 D(double v)
{
    return Currency::fromDouble(v);
}

// Builds a moment in March 2016, on day d at h o'clock. Days must lie in 1 to 31 and hours in 0 to
// 23, otherwise Qt returns an invalid QDateTime, which looks the same as a field left unset.
QDateTime DT(int d, int h = 0)
{
    return QDateTime(QDate(2016, 3, d), QTime(h, 0, 0));
}

// Every group gets values that differ from its defaults; every list gets two entries.
void preencherTudo(TNFe &n)
{
    n.infNFe.ID = QStringLiteral("NFe35160311222333000181550010000001231123456783");
    n.infNFe.setVersao(3.10);
    // The short references used from here on point at groups inside n, so assigning through them
    // fills the document itself and not a copy.
    TIde &i = n.Ide;
    i.cUF = 35; i.cNF = 7; i.natOp = QStringLiteral("VENDA"); i.indPag = ipPrazo; i.modelo = 55; i.serie = 2;
    // Each date gets its own day or hour. If Assign crossed two of them, the comparison with the
    // source would fail, which equal dates would hide.
    i.nNF = 9; i.dEmi = DT(1, 10); i.dSaiEnt = DT(2, 11); i.hSaiEnt = DT(2, 12); i.tpNF = tnSaida;
    i.idDest = doExterior; i.cMunFG = 3550308; i.tpImp = tiPaisagem; i.tpEmis = teSVCAN; i.cDV = 3;
    i.tpAmb = taHomologacao; i.finNFe = fnDevolucao; i.indFinal = cfConsumidorFinal; i.indPres = pcInternet;
    i.procEmi = peAvulsaFisco; i.verProc = QStringLiteral("1.0"); i.dhCont = DT(3, 9);
    i.xJust = QStringLiteral("justificativa longa");
    // The index goes into some fields so the two entries differ: the first has refNFe0 and number
    // 10, the second refNFe1 and number 11. A copy that repeated one entry or reversed the order
    // would not compare equal.
    for (int k = 0; k < 2; ++k) {
        TNFrefCollectionItem &r = i.NFref.Add();
        r.refNFe = QStringLiteral("refNFe%1").arg(k); r.refCTe = QStringLiteral("refCTe%1").arg(k);
        r.RefNF.cUF = 35; r.RefNF.AAMM = QStringLiteral("1601"); r.RefNF.CNPJ = QStringLiteral("1"); r.RefNF.modelo = 1;
        r.RefNF.serie = k; r.RefNF.nNF = 10 + k;
        r.RefNFP.cUF = 41; r.RefNFP.AAMM = QStringLiteral("1602"); r.RefNFP.CNPJCPF = QStringLiteral("2");
        r.RefNFP.IE = QStringLiteral("ISENTO"); r.RefNFP.modelo = QStringLiteral("04"); r.RefNFP.serie = 3; r.RefNFP.nNF = 4;
        r.RefECF.modelo = ECFModRef2C; r.RefECF.nECF = QStringLiteral("5"); r.RefECF.nCOO = QStringLiteral("6");
    }
    TEmit &e = n.Emit;
    e.CNPJCPF = QStringLiteral("11222333000181"); e.xNome = QStringLiteral("Emitente"); e.xFant = QStringLiteral("F");
    e.EnderEmit.xLgr = QStringLiteral("Rua"); e.EnderEmit.nro = QStringLiteral("1"); e.EnderEmit.xCpl = QStringLiteral("c");
    e.EnderEmit.xBairro = QStringLiteral("b"); e.EnderEmit.cMun = 1; e.EnderEmit.xMun = QStringLiteral("m");
    e.EnderEmit.UF = QStringLiteral("SP"); e.EnderEmit.CEP = 2; e.EnderEmit.cPais = 3; e.EnderEmit.xPais = QStringLiteral("p");
    e.EnderEmit.fone = QStringLiteral("f"); e.IE = QStringLiteral("ie"); e.IEST = QStringLiteral("iest");
    e.IM = QStringLiteral("im"); e.CNAE = QStringLiteral("cnae"); e.CRT = crtSimplesNacional;
    TAvulsa &a = n.Avulsa;
    a.CNPJ = QStringLiteral("a"); a.xOrgao = QStringLiteral("o"); a.matr = QStringLiteral("m"); a.xAgente = QStringLiteral("x");
    a.fone = QStringLiteral("f"); a.UF = QStringLiteral("RJ"); a.nDAR = QStringLiteral("n"); a.dEmi = DT(4);
    a.vDAR = D(1.5); a.repEmi = QStringLiteral("r"); a.dPag = DT(5);
    TDest &d = n.Dest;
    d.CNPJCPF = QStringLiteral("c"); d.idEstrangeiro = QStringLiteral("i"); d.xNome = QStringLiteral("n");
    // Country 639 and "AR" replace the values 1058 and "BRASIL" that a new address starts with;
    // otherwise a copy that skipped them could go unnoticed.
    d.EnderDest.xLgr = QStringLiteral("l"); d.EnderDest.cMun = 9; d.EnderDest.cPais = 639; d.EnderDest.xPais = QStringLiteral("AR");
    d.indIEDest = inNaoContribuinte; d.IE = QStringLiteral("ie"); d.ISUF = QStringLiteral("s"); d.IM = QStringLiteral("im");
    d.Email = QStringLiteral("e@x");
    n.Retirada.CNPJCPF = QStringLiteral("r"); n.Retirada.xLgr = QStringLiteral("l"); n.Retirada.cMun = 1;
    n.Entrega.CNPJCPF = QStringLiteral("e"); n.Entrega.xLgr = QStringLiteral("l"); n.Entrega.UF = QStringLiteral("MG");
    // Add() returns the new entry itself, so a field can be set in the same expression.
    n.autXML.Add().CNPJCPF = QStringLiteral("1");
    n.autXML.Add().CNPJCPF = QStringLiteral("2");

    for (int k = 0; k < 2; ++k) {
        TDetCollectionItem &it = n.Det.Add();
        TProd &p = it.Prod;
        // cProd counts from zero and nItem from one: the items are P0 with nItem 1 and P1 with
        // nItem 2.
        p.cProd = QStringLiteral("P%1").arg(k); p.nItem = k + 1; p.cEAN = QStringLiteral("789"); p.xProd = QStringLiteral("x");
        p.NCM = QStringLiteral("ncm"); p.NVE.Add().NVE = QStringLiteral("AA0001"); p.EXTIPI = QStringLiteral("01");
        // The quantity has the four decimals its type can hold, while the unit price is a double
        // and keeps seven.
        p.CFOP = QStringLiteral("5.102"); p.uCom = QStringLiteral("UN"); p.qCom = D(1.2346); p.vUnCom = 1.2345678;
        p.vProd = D(3); p.cEANTrib = QStringLiteral("t"); p.uTrib = QStringLiteral("KG"); p.qTrib = D(4);
        p.vUnTrib = 5.5; p.vFrete = D(1); p.vSeg = D(2); p.vDesc = D(3); p.vOutro = D(4); p.IndTot = itNaoSomaTotalNFe;
        TDICollectionItem &di = p.DI.Add();
        di.nDi = QStringLiteral("di"); di.dDi = DT(6); di.xLocDesemb = QStringLiteral("l"); di.UFDesemb = QStringLiteral("SP");
        di.dDesemb = DT(7); di.tpViaTransp = tvAerea; di.vAFRMM = D(8); di.tpIntermedio = tiEncomenda;
        di.CNPJ = QStringLiteral("c"); di.UFTerceiro = QStringLiteral("PR"); di.cExportador = QStringLiteral("ex");
        // These additions sit four lists and groups deep, at Det, Prod, DI and adi. The copy test
        // edits Det[1].Prod.DI[0].adi[1], so it needs this second entry, whose manufacturer is
        // "fab1".
        for (int j = 0; j < 2; ++j) {
            TAdiCollectionItem &ad = di.adi.Add();
            ad.nAdicao = j; ad.nSeqAdi = j + 1; ad.cFabricante = QStringLiteral("fab%1").arg(j); ad.vDescDI = D(j);
            ad.nDraw = QStringLiteral("d");
        }
        p.xPed = QStringLiteral("ped"); p.nItemPed = QStringLiteral("1");
        TdetExportCollectionItem &ex = p.detExport.Add();
        ex.nDraw = QStringLiteral("dr"); ex.nRE = QStringLiteral("re"); ex.chNFe = QStringLiteral("ch"); ex.qExport = D(9);
        TrastroCollectionItem &ra = p.rastro.Add();
        ra.nLote = QStringLiteral("lote"); ra.qLote = D(1); ra.dFab = DT(8); ra.dVal = DT(9);
        TveicProd &v = p.veicProd;
        v.tpOP = toOutros; v.chassi = QStringLiteral("chassi"); v.cCor = QStringLiteral("c"); v.xCor = QStringLiteral("x");
        v.pot = QStringLiteral("p"); v.Cilin = QStringLiteral("ci"); v.pesoL = QStringLiteral("pl"); v.pesoB = QStringLiteral("pb");
        v.nSerie = QStringLiteral("ns"); v.tpComb = QStringLiteral("tc"); v.nMotor = QStringLiteral("nm");
        v.CMT = QStringLiteral("cmt"); v.dist = QStringLiteral("di"); v.anoMod = 2016; v.anoFab = 2015;
        v.tpPint = QStringLiteral("M"); v.tpVeic = 6; v.espVeic = 1; v.VIN = QStringLiteral("N"); v.condVeic = cvSemiAcabado;
        v.cMod = QStringLiteral("cm"); v.cCorDENATRAN = QStringLiteral("01"); v.lota = 5; v.tpRest = 1;
        TmedCollectionItem &m = p.med.Add();
        m.cProdANVISA = QStringLiteral("anvisa%1").arg(k); m.nLote = QStringLiteral("l"); m.qLote = D(2); m.dFab = DT(10);
        m.dVal = DT(11); m.vPMC = D(12);
        TarmaCollectionItem &ar = p.arma.Add();
        ar.tpArma = taUsoRestrito; ar.nSerie = QStringLiteral("s"); ar.nCano = QStringLiteral("c"); ar.descr = QStringLiteral("d");
        TComb &c = p.comb;
        c.cProdANP = 320102001; c.pMixGN = D(1); c.descANP = QStringLiteral("GASOLINA"); c.pGLP = D(2); c.pGNn = D(3);
        c.pGNi = D(4); c.vPart = D(5); c.CODIF = QStringLiteral("cod"); c.qTemp = D(6); c.UFcons = QStringLiteral("SP");
        c.CIDE.qBCProd = D(7); c.CIDE.vAliqProd = D(8); c.CIDE.vCIDE = D(9);
        c.ICMS.vBCICMS = D(1); c.ICMS.vICMS = D(2); c.ICMS.vBCICMSST = D(3); c.ICMS.vICMSST = D(4);
        c.ICMSInter.vBCICMSSTDest = D(5); c.ICMSInter.vICMSSTDest = D(6);
        c.ICMSCons.vBCICMSSTCons = D(7); c.ICMSCons.vICMSSTCons = D(8); c.ICMSCons.UFcons = QStringLiteral("RJ");
        c.encerrante.nBico = 3; c.encerrante.nBomba = 2; c.encerrante.nTanque = 1; c.encerrante.vEncIni = D(10);
        c.encerrante.vEncFin = D(11);
        p.nRECOPI = QStringLiteral("recopi"); p.nFCI = QStringLiteral("fci"); p.CEST = QStringLiteral("cest");

        // The tax groups are filled all at once, ICMS next to ISSQN and CST next to CSOSN. That is
        // fine here because this data is just copied and compared; it is not meant to yield a
        // valid document in XML.
        TImposto &im = it.Imposto;
        im.vTotTrib = D(1.11);
        TICMS &ic = im.ICMS;
        ic.orig = oeNacionalConteudoImportacaoSuperior70; ic.CST = cstPart90; ic.CSOSN = csosn900;
        // The amounts run from 1 to 30 without a repeat, so two ICMS fields swapped in a copy
        // would be noticed. A new field should get an unused number for the same reason.
        ic.modBC = dbiPauta; ic.pRedBC = D(1); ic.vBC = D(2); ic.pICMS = D(3); ic.vICMS = D(4); ic.modBCST = dbisPauta;
        ic.pMVAST = D(5); ic.pRedBCST = D(6); ic.vBCST = D(7); ic.pICMSST = D(8); ic.vICMSST = D(9); ic.UFST = QStringLiteral("SP");
        ic.pBCOp = D(10); ic.vBCSTRet = D(11); ic.vICMSSTRet = D(12); ic.motDesICMS = mdiOlimpiadaRio2016;
        ic.pCredSN = D(13); ic.vCredICMSSN = D(14); ic.vBCSTDest = D(15); ic.vICMSSTDest = D(16); ic.vICMSDeson = D(17);
        ic.vICMSOp = D(18); ic.pDif = D(19); ic.vICMSDif = D(20); ic.vBCFCP = D(21); ic.pFCP = D(22); ic.vFCP = D(23);
        ic.vBCFCPST = D(24); ic.pFCPST = D(25); ic.vFCPST = D(26); ic.vBCFCPSTRet = D(27); ic.pFCPSTRet = D(28);
        ic.vFCPSTRet = D(29); ic.pST = D(30);
        TIPI &ipi = im.IPI;
        ipi.clEnq = QStringLiteral("cl"); ipi.CNPJProd = QStringLiteral("cp"); ipi.cSelo = QStringLiteral("cs"); ipi.qSelo = 2;
        ipi.cEnq = QStringLiteral("999"); ipi.CST = ipi55; ipi.vBC = D(1); ipi.qUnid = D(2); ipi.vUnid = D(3);
        ipi.pIPI = D(4); ipi.vIPI = D(5);
        im.II.vBc = D(1); im.II.vDespAdu = D(2); im.II.vII = D(3); im.II.vIOF = D(4);
        im.PIS.CST = pis99; im.PIS.vBC = D(1); im.PIS.pPIS = D(2); im.PIS.vPIS = D(3); im.PIS.qBCProd = D(4);
        im.PIS.vAliqProd = D(5);
        im.PISST.vBc = D(1); im.PISST.pPis = D(2); im.PISST.qBCProd = D(3); im.PISST.vAliqProd = D(4); im.PISST.vPIS = D(5);
        im.COFINS.CST = cof98; im.COFINS.vBC = D(1); im.COFINS.pCOFINS = D(2); im.COFINS.vCOFINS = D(3);
        im.COFINS.vBCProd = D(4); im.COFINS.vAliqProd = D(5); im.COFINS.qBCProd = D(6);
        im.COFINSST.vBC = D(1); im.COFINSST.pCOFINS = D(2); im.COFINSST.qBCProd = D(3); im.COFINSST.vAliqProd = D(4);
        im.COFINSST.vCOFINS = D(5);
        TISSQN &s = im.ISSQN;
        s.vBC = D(1); s.vAliq = D(2); s.vISSQN = D(3); s.cMunFG = 4; s.cListServ = QStringLiteral("14.01");
        s.cSitTrib = ISSQNcSitTribISENTA; s.vDeducao = D(5); s.vOutro = D(6); s.vDescIncond = D(7); s.vDescCond = D(8);
        s.indISSRet = iirNao; s.vISSRet = D(9); s.indISS = iiExigSuspProcessoAdm; s.cServico = QStringLiteral("srv");
        s.cMun = 10; s.cPais = 11; s.nProcesso = QStringLiteral("proc"); s.indIncentivo = iiNao;
        TICMSUFDest &u = im.ICMSUFDest;
        u.vBCUFDest = D(1); u.vBCFCPUFDest = D(2); u.pFCPUFDest = D(3); u.pICMSUFDest = D(4); u.pICMSInter = D(5);
        u.pICMSInterPart = D(6); u.vFCPUFDest = D(7); u.vICMSUFDest = D(8); u.vICMSUFRemet = D(9);
        // These three belong to the item and not to its tax group, so copying Imposto alone would
        // leave them behind.
        it.pDevol = D(50); it.vIPIDevol = D(1); it.infAdProd = QStringLiteral("info");
    }

    TICMSTot &t = n.Total.ICMSTot;
    // Numbered from 1 to 23 without repeats, as in ICMS. They are not the sums of the items above,
    // so this document cannot serve to test totals.
    t.vBC = D(1); t.vICMS = D(2); t.vICMSDeson = D(3); t.vFCPUFDest = D(4); t.vICMSUFDest = D(5); t.vICMSUFRemet = D(6);
    t.vFCP = D(7); t.vBCST = D(8); t.vST = D(9); t.vFCPST = D(10); t.vFCPSTRet = D(11); t.vProd = D(12);
    t.vFrete = D(13); t.vSeg = D(14); t.vDesc = D(15); t.vII = D(16); t.vIPI = D(17); t.vIPIDevol = D(18);
    t.vPIS = D(19); t.vCOFINS = D(20); t.vOutro = D(21); t.vNF = D(22); t.vTotTrib = D(23);
    TISSQNtot &st = n.Total.ISSQNtot;
    st.vServ = D(1); st.vBC = D(2); st.vISS = D(3); st.vPIS = D(4); st.vCOFINS = D(5); st.dCompet = DT(12);
    st.vDeducao = D(6); st.vOutro = D(7); st.vDescIncond = D(8); st.vDescCond = D(9); st.vISSRet = D(10);
    st.cRegTrib = RTISSMEI;
    TretTrib &rt = n.Total.retTrib;
    rt.vRetPIS = D(1); rt.vRetCOFINS = D(2); rt.vRetCSLL = D(3); rt.vBCIRRF = D(4); rt.vIRRF = D(5); rt.vBCRetPrev = D(6);
    rt.vRetPrev = D(7);

    TTransp &tr = n.Transp;
    tr.modFrete = mfProprioDestinatario;
    tr.Transporta.CNPJCPF = QStringLiteral("c"); tr.Transporta.xNome = QStringLiteral("n"); tr.Transporta.IE = QStringLiteral("i");
    tr.Transporta.xEnder = QStringLiteral("e"); tr.Transporta.xMun = QStringLiteral("m"); tr.Transporta.UF = QStringLiteral("SP");
    tr.retTransp.vServ = D(1); tr.retTransp.vBCRet = D(2); tr.retTransp.pICMSRet = D(3); tr.retTransp.vICMSRet = D(4);
    tr.retTransp.CFOP = QStringLiteral("5352"); tr.retTransp.cMunFG = 5;
    tr.veicTransp.placa = QStringLiteral("ABC1234"); tr.veicTransp.UF = QStringLiteral("SP"); tr.veicTransp.RNTC = QStringLiteral("r");
    for (int k = 0; k < 2; ++k) {
        TreboqueCollectionItem &rb = tr.Reboque.Add();
        rb.placa = QStringLiteral("R%1").arg(k); rb.UF = QStringLiteral("MG"); rb.RNTC = QStringLiteral("x");
        TVolCollectionItem &vol = tr.Vol.Add();
        vol.qVol = k + 1; vol.esp = QStringLiteral("CX"); vol.marca = QStringLiteral("m"); vol.nVol = QStringLiteral("n");
        vol.pesoL = D(1.5); vol.pesoB = D(2.5);
        // Each volume gets two seals named after its index: L0a and L0b, then L1a and L1b. The
        // copy test changes Vol[1].Lacres[0], which is L1a here.
        vol.Lacres.Add().nLacre = QStringLiteral("L%1a").arg(k);
        vol.Lacres.Add().nLacre = QStringLiteral("L%1b").arg(k);
    }
    tr.vagao = QStringLiteral("vg"); tr.balsa = QStringLiteral("bs");

    n.Cobr.Fat.nFat = QStringLiteral("f"); n.Cobr.Fat.vOrig = D(1); n.Cobr.Fat.vDesc = D(2); n.Cobr.Fat.vLiq = D(3);
    for (int k = 0; k < 2; ++k) {
        TDupCollectionItem &du = n.Cobr.Dup.Add();
        // The index moves the due date and amounts too: 13 March and 4 for the first instalment,
        // 14 March and 5 for the second; the payments are 5 and 6.
        du.nDup = QStringLiteral("d%1").arg(k); du.dVenc = DT(13 + k); du.vDup = D(4 + k);
        TpagCollectionItem &pg = n.pag.Add();
        pg.tPag = fpValeRefeicao; pg.vPag = D(5 + k); pg.tpIntegra = tiPagIntegrado; pg.CNPJ = QStringLiteral("c");
        pg.tBand = bcElo; pg.cAut = QStringLiteral("a"); pg.vTroco = D(0.5);
    }

    TInfAdic &ia = n.InfAdic;
    ia.infAdFisco = QStringLiteral("fisco"); ia.infCpl = QStringLiteral("cpl");
    // The new entry is filled in two steps: the reference from Add() takes the first field and
    // index 0 reaches the same entry for the second. This works because the list was empty, so it
    // needs a new document.
    ia.obsCont.Add().xCampo = QStringLiteral("c1"); ia.obsCont[0].xTexto = QStringLiteral("t1");
    ia.obsFisco.Add().xCampo = QStringLiteral("f1"); ia.obsFisco[0].xTexto = QStringLiteral("t2");
    ia.procRef.Add().nProc = QStringLiteral("p1"); ia.procRef[0].indProc = ipOutros;
    n.exporta.UFembarq = QStringLiteral("SP"); n.exporta.xLocEmbarq = QStringLiteral("l"); n.exporta.UFSaidaPais = QStringLiteral("RJ");
    n.exporta.xLocExporta = QStringLiteral("e"); n.exporta.xLocDespacho = QStringLiteral("d");
    n.compra.xNEmp = QStringLiteral("n"); n.compra.xPed = QStringLiteral("p"); n.compra.xCont = QStringLiteral("c");
    TCana &ca = n.cana;
    ca.safra = QStringLiteral("2016"); ca.ref = QStringLiteral("03/2016"); ca.qTotMes = 1.5; ca.qTotAnt = 2.5; ca.qTotGer = 4.0;
    ca.fordia.Add().dia = 1; ca.fordia[0].qtde = D(1);
    ca.deduc.Add().xDed = QStringLiteral("d"); ca.deduc[0].vDed = D(2);
    ca.vFor = D(3); ca.vTotDed = D(4); ca.vLiqFor = D(5);
    n.infNFeSupl.qrCode = QStringLiteral("qr");
    assinaturaFixa(n);
    // Set after assinaturaFixa, so the helper cannot overwrite it.
    n.signature.URI = QStringLiteral("uri");
    TProcNFe &pr = n.procNFe;
    pr.PathNFe = QStringLiteral("a"); pr.PathRetConsReciNFe = QStringLiteral("b"); pr.PathRetConsSitNFe = QStringLiteral("c");
    pr.tpAmb = taHomologacao; pr.verAplic = QStringLiteral("v"); pr.chNFe = QStringLiteral("ch"); pr.dhRecbto = DT(15);
    pr.nProt = QStringLiteral("1"); pr.digVal = QStringLiteral("dv"); pr.cStat = 100; pr.xMotivo = QStringLiteral("ok");
    pr.Versao = QStringLiteral("3.10"); pr.XML_NFe = QStringLiteral("x"); pr.XML_prot = QStringLiteral("y");
}

TEST(Modelo, PadroesDeUmDocumentoNovo)
{
    // A document that no helper has touched, so what is checked below comes from the constructors
    // alone.
    TNFe n;
    EXPECT_EQ(n.Ide.modelo, 0);
    EXPECT_EQ(n.Ide.serie, 0);
    EXPECT_EQ(n.Ide.nNF, 0);
    EXPECT_EQ(n.Ide.cNF, 0);
    EXPECT_EQ(n.Ide.cUF, 0);
    EXPECT_EQ(n.Ide.tpNF, tnEntrada);
    EXPECT_EQ(n.Ide.tpAmb, taProducao);
    EXPECT_EQ(n.Ide.tpEmis, teNormal);
    EXPECT_EQ(n.Ide.tpImp, tiSemGeracao);
    EXPECT_EQ(n.Ide.finNFe, fnNormal);
    EXPECT_EQ(n.Ide.indFinal, cfNao);
    EXPECT_EQ(n.Ide.indPres, pcNao);
    EXPECT_EQ(n.Ide.idDest, doInterna);
    EXPECT_EQ(n.Ide.indPag, ipVista);
    EXPECT_EQ(n.Ide.procEmi, peAplicativoContribuinte);
    // A date that was not given is an invalid QDateTime, so code can tell it from a real one with
    // isValid().
    EXPECT_FALSE(n.Ide.dEmi.isValid());
    EXPECT_EQ(n.Emit.CRT, crtRegimeNormal);
    EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(n.Emit.EnderEmit.xPais, QLatin1String("BRASIL"));
    EXPECT_EQ(n.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(n.Dest.EnderDest.xPais, QLatin1String("BRASIL"));
    EXPECT_EQ(n.Ide.NFref.Count(), 0);
    EXPECT_EQ(n.autXML.Count(), 0);
    EXPECT_EQ(n.Det.Count(), 0);
    EXPECT_EQ(n.pag.Count(), 0);
    EXPECT_EQ(n.Cobr.Dup.Count(), 0);
    EXPECT_TRUE(n.Cobr.Fat.nFat.isEmpty());
    EXPECT_EQ(n.Transp.modFrete, mfContaEmitente);
    // Comparing with a new TICMSTot checks the group as a whole through its operator==, and the
    // next line pins vNF to zero explicitly.
    EXPECT_EQ(n.Total.ICMSTot, TICMSTot());
    EXPECT_EQ(n.Total.ICMSTot.vNF, dec4());
    // With no version set, the model reports 2.0, and VersaoStr returns the complete XML
    // attribute, name and quotes included.
    EXPECT_EQ(n.infNFe.Versao(), 2.0);
    EXPECT_EQ(n.infNFe.VersaoStr(), QLatin1String("versao=\"2.00\""));
    EXPECT_EQ(n.procNFe.tpAmb, taProducao);

    const TDetCollectionItem &it = n.Det.Add();
    EXPECT_EQ(it.Prod.IndTot, itSomaTotalNFe);
    // The two codes start differently: CST already means cst00, while CSOSN starts at its own
    // empty value. An item whose taxes were left alone therefore reads as cst00.
    EXPECT_EQ(it.Imposto.ICMS.CST, cst00);
    EXPECT_EQ(it.Imposto.ICMS.CSOSN, csosnVazio);
    EXPECT_EQ(it.Imposto.ICMS.orig, oeNacional);
    EXPECT_EQ(it.Imposto.ICMS.modBC, dbiMargemValorAgregado);
    EXPECT_EQ(it.Imposto.ICMS.modBCST, dbisPrecoTabelado);
    EXPECT_EQ(it.Imposto.IPI.CST, ipi00);
    EXPECT_EQ(it.Imposto.PIS.CST, pis01);
    EXPECT_EQ(it.Imposto.COFINS.CST, cof01);
    // Counts cannot be negative, so a sum of zero means that each of the four lists is empty.
    EXPECT_EQ(it.Prod.DI.Count() + it.Prod.med.Count() + it.Prod.arma.Count() + it.Prod.rastro.Count(), 0);

    const TpagCollectionItem &p = n.pag.Add();
    EXPECT_EQ(p.tPag, fpDinheiro);
    EXPECT_EQ(p.tpIntegra, tiNaoInformado);
    // The card brand starts as bcVisa even though the payment itself starts as cash, so tBand
    // alone does not tell that a card was used.
    EXPECT_EQ(p.tBand, bcVisa);
    EXPECT_EQ(p.vPag, dec4());
    EXPECT_EQ(n.InfAdic.procRef.Add().indProc, ipSEFAZ);
}

TEST(Modelo, VersaoComDuasCasasEPontoEmQualquerLocale)
{
    // Keeps the current default locale for the last line to restore, since QLocale::setDefault
    // acts on the whole process and would reach other tests.
    const QLocale antes;
    // Brazilian Portuguese writes decimals with a comma, so a version formatted through the
    // default locale would give "3,10" and fail here.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    TInfNFe i;
    i.setVersao(3.1);
    EXPECT_EQ(i.VersaoStr(), QLatin1String("versao=\"3.10\""));
    // A version that is not positive reads back as 2.0: -1 is checked directly, and 0 through the
    // copy below.
    i.setVersao(-1);
    EXPECT_EQ(i.Versao(), 2.0);
    EXPECT_EQ(i.VersaoStr(), QLatin1String("versao=\"2.00\""));
    i.setVersao(0);
    TInfNFe copia;
    // The target starts at 4.0, so that finding 2.0 afterwards proves that Assign replaced the
    // value instead of leaving it alone.
    copia.setVersao(4.0);
    copia.Assign(i); // the version as read: 2.0
    EXPECT_EQ(copia.Versao(), 2.0);
    QLocale::setDefault(antes);
}

TEST(Modelo, Dec4ArredondaNaQuartaCasaEValorUnitarioGuardaMais)
{
    TNFe n;
    baseNFe(n);
    // Relies on baseNFe having added at least one item.
    TProd &p = n.Det[0].Prod;
    p.qCom = Currency::fromDouble(1.23456);
    p.vUnCom = 1.2345678;
    // raw() counts ten-thousandths: 1.23456 is 12345.6 of them, which rounds to 12346. Cutting off
    // the extra digits would have given 12345.
    EXPECT_EQ(p.qCom.raw(), 12346);
    EXPECT_EQ(p.vUnCom, 1.2345678);
    TNFeW w(n);
    // The time zone is configured before GerarXml, so the generated document does not depend on
    // the zone of the machine running the test.
    configurarFuso(w.TimeZoneConf());
    w.GerarXml();
    // In the XML the quantity has four decimals and the unit price is filled up to ten, both with
    // a point. Searching the two elements as one string also fixes their order, with nothing in
    // between.
    EXPECT_TRUE(w.Gerador().ArquivoFormatoXML().contains(QLatin1String("<qCom>1.2346</qCom><vUnCom>1.2345678000</vUnCom>")));
}

TEST(Modelo, AssignCopiaTudoEmProfundidadeSemLigarAsCopias)
{
    TNFe fonte;
    preencherTudo(fonte);
    TNFe copia;
    baseNFCe(copia); // whatever the target held goes
    copia.Assign(fonte);
    // Equality proves a full copy in both directions: a field that Assign skipped would keep the
    // target's earlier value, and a list that it appended to would come out too long.
    EXPECT_TRUE(copia == fonte);

    // A second copy, made by the constructor before the edits, records how the source looked, so
    // that a change reaching fonte through shared storage can be detected.
    TNFe instantaneo(fonte);
    // The edits that follow touch different depths: a list inside lists, a plain tax group, seals
    // within volumes, payments, references, the signature, the protocol and finally the length of
    // a list.
    copia.Det[1].Prod.DI[0].adi[1].cFabricante = QStringLiteral("outro");
    copia.Det[0].Imposto.ICMS.vFCPSTRet = D(99);
    copia.Transp.Vol[1].Lacres[0].nLacre = QStringLiteral("outro");
    copia.pag[1].vTroco = D(99);
    copia.Ide.NFref[1].RefECF.nCOO = QStringLiteral("outro");
    copia.signature.DigestValue = QStringLiteral("outro");
    copia.procNFe.nProt = QStringLiteral("outro");
    copia.Cobr.Dup.Add();
    EXPECT_TRUE(fonte == instantaneo);
    EXPECT_FALSE(copia == fonte);
    // If the constructor's copy shared storage with the source, both would change together and
    // still be equal. Comparing with the literal values from preencherTudo, "fab1" and two
    // instalments, closes that gap.
    EXPECT_EQ(fonte.Det[1].Prod.DI[0].adi[1].cFabricante, QLatin1String("fab1"));
    EXPECT_EQ(fonte.Cobr.Dup.Count(), 2);
}

// Assign is typed: a group cannot be assigned from a group of another class.
template <typename A, typename B>
concept AtribuivelDe = requires(A &a, const B &b) { a.Assign(b); };
// The concept asks whether a.Assign(b) compiles for the pair. A wrong answer stops the build, so
// these rules hold before a test runs. This positive case shows that the refusals below are not
// due to Assign being absent from TDest.
static_assert(AtribuivelDe<TDest, TDest>);
static_assert(!AtribuivelDe<TDest, TEmit>);
// A refusal also rules out a path through a common base class or an implicit conversion. Giving
// Assign a shared base parameter would make these lines fail, even for groups whose fields look
// alike.
static_assert(!AtribuivelDe<TenderDest, TenderEmit>);
static_assert(!AtribuivelDe<TEntrega, TRetirada>);
static_assert(!AtribuivelDe<TobsFiscoCollection, TobsContCollection>);

TEST(Modelo, ListasTipadasComIndiceDesdeZeroEItensProprios)
{
    TNFe n;
    // Both references are kept for the whole test, so later checks compare addresses and not just
    // contents.
    TNFrefCollectionItem &a = n.Ide.NFref.Add();
    TNFrefCollectionItem &b = n.Ide.NFref.Add();
    a.RefNF.nNF = 1;
    EXPECT_EQ(&n.Ide.NFref.Items(0), &a);
    EXPECT_EQ(&n.Ide.NFref.Items(1), &b);
    // Changing the first entry must leave the second at its default, so each entry owns its nested
    // groups.
    EXPECT_EQ(b.RefNF.nNF, 0);
    EXPECT_NE(&a.RefNFP, &b.RefNFP);
    for (int i = 0; i < 100; ++i)
        n.Ide.NFref.Add(); // the first items do not move
    EXPECT_EQ(n.Ide.NFref[0].RefNF.nNF, 1);
    // References from Add() must survive growth, and code in this document keeps them while adding
    // more. Storing the items by value in a plain vector would break this when it reallocates.
    EXPECT_EQ(&n.Ide.NFref[0], &a);
    // Two entries plus a hundred make 102, with valid indexes 0 to 101. Index 102 is the first one
    // past the end, and both ends must throw EListError rather than read outside the list.
    EXPECT_THROW(n.Ide.NFref.Items(102), EListError);
    EXPECT_THROW(n.Ide.NFref.Items(-1), EListError);
    n.Ide.NFref.Delete(0);
    EXPECT_EQ(n.Ide.NFref.Count(), 101);
    // After the deletion a must not be used. The second entry moves from index 1 to 0 but keeps
    // its address, so b is still valid and 101 entries remain.
    EXPECT_EQ(&n.Ide.NFref[0], &b);
}

} // namespace
