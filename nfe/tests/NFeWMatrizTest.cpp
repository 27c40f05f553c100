// Documents built in code, one per layout branch worth keeping: each must be written without
// alerts, match its golden file (read by hand once) and pass the official 3.10 schema.
#include "NFeTestSupport.h"

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

// One row of the matrix. The name serves both as the test's suffix and as the middle of the golden
// file name, so it may hold only ASCII letters, digits and underscores, and must be unique. The
// function receives a freshly built note and fills it completely.
struct Caso
{
    const char *nome;
    void (*montar)(TNFe &);
};

// Takes fractional amounts through the decimal type's own conversion; whole amounts can be given
// to dec4 directly.
dec4 D(double v)
{
    return Currency::fromDouble(v);
}

void nfeProducao(TNFe &n) { baseNFe(n, taProducao); }
void nfeHomologacao(TNFe &n) { baseNFe(n, taHomologacao); }

void nfceProducao(TNFe &n)
{
    baseNFCe(n, taProducao);
    // This test writes without signing, so the QR code text has to be put in by hand.
    n.infNFeSupl.qrCode = qrCodeValido();
}

void nfceHomologacaoCPF(TNFe &n)
{
    baseNFCe(n, taHomologacao);
    // Punctuated on input, while the schema accepts digits alone: the document only validates if
    // the writer strips the dots and the dash.
    n.Dest.CNPJCPF = QStringLiteral("111.444.777-35");
    n.Dest.indIEDest = inNaoContribuinte;
    novoItem(n, QStringLiteral("002")); // keeps its own description in homologation
    // The second item raises product total, note total and payment together, so that the three
    // still agree at 20.
    n.Total.ICMSTot.vProd = dec4(20);
    n.Total.ICMSTot.vNF = dec4(20);
    n.pag[0].vPag = dec4(20);
    n.infNFeSupl.qrCode = qrCodeValido();
}

// One item for each CSOSN, all with the same generous set of values. The writer has to choose the
// fields that belong to each code and leave the others out, since the schema has a separate group
// for each family of codes.
void csosnTodos(TNFe &n)
{
    baseNFe(n);
    n.Emit.CRT = crtSimplesNacional;
    // The base item goes, so that the items in the golden file follow the list below one to one.
    n.Det.Clear();
    // The last code appears twice on purpose, once for an empty group and once for a full one.
    const TpcnCSOSNIcms todos[] = {csosn101, csosn102, csosn103, csosn201, csosn202, csosn203,
                                   csosn300, csosn400, csosn500, csosn900, csosn900};
    int k = 0;
    for (TpcnCSOSNIcms cs : todos) {
        TICMS &c = novoItem(n).Imposto.ICMS;
        // A blank group keeps anything novoItem may have filled in from leaking into the case.
        c = TICMS();
        c.CSOSN = cs;
        c.pCredSN = D(1.25);
        // 1.25% of 10.00 is 0.125, rounded to 0.13.
        c.vCredICMSSN = D(0.13);
        c.modBCST = dbisMargemValorAgregado;
        c.pMVAST = D(40);
        // The substitution figures follow from a price of 10.00: a 40% margin gives a base of
        // 14.00, 18% of it is 2.52, and less the 1.80 of own tax leaves 0.72.
        c.vBCST = D(14);
        c.pICMSST = D(18);
        c.vICMSST = D(0.72);
        if (cs == csosn500) {
            // Tax withheld earlier: 18% of 12.00 is 2.16.
            c.vBCSTRet = D(12);
            c.vICMSSTRet = D(2.16);
        }
        // The counter moves only when the code is 900, because the left side of the condition is
        // tested first. It is 0 at the first 900, which is emptied here, and 1 at the second,
        // which falls to the branch below.
        if (cs == csosn900 && k++ == 0) { // the first 900 carries nothing at all
            c = TICMS();
            c.CSOSN = csosn900;
        } else if (cs == csosn900) {
            // The base is given before the reduction: 10.00 less 10% is 9.00, and 18% of that is
            // 1.62.
            c.vBC = dec4(10);
            c.pRedBC = dec4(10);
            c.pICMS = dec4(18);
            c.vICMS = D(1.62);
        }
    }
}

// One or more items for each CST, with variants where an extra field moves the item to another
// group. The note's totals stay as the base left them, because the schema checks shape and
// formats, not sums.
void cstTodos(TNFe &n)
{
    baseNFe(n);
    n.Det.Clear();
    // Appends an item with every common ICMS field filled and returns its group for adjustments.
    // Each returned reference is finished with before the next item is added, so nothing here
    // relies on elements staying in place while the collection grows; keep to that order when
    // adding cases.
    auto item = [&](TpcnCSTIcms cst) -> TICMS & {
        TICMS &c = novoItem(n).Imposto.ICMS;
        c = TICMS();
        c.CST = cst;
        c.orig = oeEstrangeiraImportacaoDireta;
        c.modBC = dbiValorOperacao;
        c.vBC = dec4(10);
        c.pICMS = dec4(18);
        c.vICMS = D(1.8);
        c.modBCST = dbisMargemValorAgregado;
        c.pMVAST = D(40);
        c.vBCST = dec4(14);
        c.pICMSST = dec4(18);
        c.vICMSST = D(0.72);
        // Filled for every code, including those whose group has no reduction field, so that a
        // writer that copied it blindly would fail the schema.
        c.pRedBC = dec4(10);
        return c;
    };
    item(cst00);
    item(cst10);
    item(cst10).UFST = QStringLiteral("SP"); // becomes cstPart10
    TICMS &c20 = item(cst20);
    // The exemption amount and its reason go together: the schema takes both or neither.
    c20.vICMSDeson = dec4(1);
    c20.motDesICMS = mdiOutros;
    item(cst30);
    TICMS &c40 = item(cst40);
    c40.vICMSDeson = dec4(10);
    c40.motDesICMS = mdiTaxi;
    item(cst41);
    item(cst41).vBCSTRet = dec4(100); // becomes cstRep41
    item(cst50);
    TICMS &c51 = item(cst51);
    // 33.33% of 1.80 is 0.59994, which gives the 0.60 deferred below.
    c51.pDif = D(33.33);
    c51.vICMSOp = D(1.8);
    c51.vICMSDif = D(0.6);
    TICMS &c60 = item(cst60);
    c60.vBCSTRet = dec4(12);
    c60.vICMSSTRet = D(2.16);
    item(cst60).vBCSTRet = dec4(0); // nothing retained: orig and CST only
    TICMS &c70 = item(cst70);
    c70.vICMSDeson = dec4(2);
    c70.motDesICMS = mdiOrgaoFomento;
    item(cst90);
    TICMS &c90z = item(cst90);
    // Wipes everything the lambda filled, origin included, so that the writer meets a CST 90 with
    // nothing but its code.
    c90z = TICMS();
    c90z.CST = cst90;
    TICMS &p90 = item(cst90);
    // Own-operation percentage and state together mark the shared-tax form of CST 90; part90Zero
    // covers the state without the percentage.
    p90.pBCOp = dec4(40);
    p90.UFST = QStringLiteral("RJ");
}

// Covers the two ways of computing IPI, the untaxed group and an import with its declaration, one
// item each.
void ipiII(TNFe &n)
{
    baseNFe(n);
    TIPI &valor = n.Det[0].Imposto.IPI;
    valor.CST = ipi50;
    // Tax by value: 10% of 100.00 is 10.00.
    valor.vBC = dec4(100);
    valor.pIPI = dec4(10);
    valor.vIPI = dec4(10);
    TIPI &unidade = novoItem(n, QStringLiteral("002")).Imposto.IPI;
    unidade.CST = ipi99;
    unidade.cEnq = QStringLiteral("101");
    // Tax by quantity: 3 units at 0.50 make 1.50. Base and rate stay at zero, which leaves
    // quantity as the only form the writer can pick.
    unidade.qUnid = dec4(3);
    unidade.vUnid = D(0.5);
    unidade.vIPI = D(1.5);
    novoItem(n, QStringLiteral("003")).Imposto.IPI.CST = ipi53; // IPINT
    TDetCollectionItem &imp = novoItem(n, QStringLiteral("004"));
    // Has a dot on purpose; the schema wants four digits, so 3102 must come out.
    imp.Prod.CFOP = QStringLiteral("3.102");
    // The import tax belongs to the item's taxes, while the declaration below belongs to its
    // product, so the two end up in different parts of the XML.
    imp.Imposto.II.vBc = dec4(100);
    imp.Imposto.II.vII = dec4(12);
    TDICollectionItem &di = imp.Prod.DI.Add();
    di.nDi = QStringLiteral("160012345678");
    // Qt turns a null time beside a valid date into midnight, so the value is a valid date-time.
    di.dDi = QDateTime(QDate(2016, 2, 10), QTime());
    di.xLocDesemb = QStringLiteral("Porto de Santos");
    di.UFDesemb = QStringLiteral("SP");
    di.dDesemb = QDateTime(QDate(2016, 2, 12), QTime());
    di.tpViaTransp = tvMaritima;
    di.vAFRMM = D(25.5);
    di.tpIntermedio = tiContaPropria;
    di.cExportador = QStringLiteral("EXP-01");
    TAdiCollectionItem &ad = di.adi.Add();
    ad.nAdicao = 1;
    ad.nSeqAdi = 1;
    ad.cFabricante = QStringLiteral("FAB-9");
}

void pisCofins(TNFe &n)
{
    baseNFe(n);
    n.Det.Clear();
    // Adds an item taxed by quantity or by value and fills PIS and COFINS alike. By quantity, 10
    // units at 0.10 and 0.20 give 1.00 and 2.00; by value, 1.65% and 7.6% of 10.00 give 0.165,
    // rounded to 0.17, and 0.76. The pointer lets a case add the substitution groups.
    auto item = [&](TpcnCstPis pis, TpcnCstCofins cof, bool porQtde) {
        TImposto &imp = novoItem(n).Imposto;
        imp.PIS.CST = pis;
        imp.COFINS.CST = cof;
        if (porQtde) {
            imp.PIS.qBCProd = dec4(10);
            imp.PIS.vAliqProd = D(0.1);
            imp.PIS.vPIS = dec4(1);
            imp.COFINS.qBCProd = dec4(10);
            imp.COFINS.vAliqProd = D(0.2);
            imp.COFINS.vCOFINS = dec4(2);
        } else {
            imp.PIS.vBC = dec4(10);
            imp.PIS.pPIS = D(1.65);
            imp.PIS.vPIS = D(0.17);
            imp.COFINS.vBC = dec4(10);
            imp.COFINS.pCOFINS = D(7.6);
            imp.COFINS.vCOFINS = D(0.76);
        }
        return &imp;
    };
    item(pis01, cof01, false);
    item(pis03, cof03, true);
    // The amounts are filled in although the untaxed group takes only the CST, so the writer has
    // to drop them.
    item(pis07, cof07, false);
    TImposto *outr = item(pis99, cof99, false);
    // Substitution by value here and by quantity in the next item, since the schema makes the two
    // forms exclusive.
    outr->PISST.vBc = dec4(10);
    outr->PISST.pPis = D(1.65);
    outr->PISST.vPIS = D(0.17);
    outr->COFINSST.vBC = dec4(10);
    outr->COFINSST.pCOFINS = D(7.6);
    outr->COFINSST.vCOFINS = D(0.76);
    TImposto *qtd = item(pis49, cof49, true);
    qtd->PISST.qBCProd = dec4(10);
    qtd->PISST.vAliqProd = D(0.1);
    qtd->PISST.vPIS = dec4(1);
    qtd->COFINSST.qBCProd = dec4(10);
    qtd->COFINSST.vAliqProd = D(0.2);
    qtd->COFINSST.vCOFINS = dec4(2);
}

// Mixes a service with the base product in one note, so that items under ICMS and under ISSQN are
// written side by side with both kinds of totals.
void servicoISSQN(TNFe &n)
{
    baseNFe(n);
    TDetCollectionItem &s = novoItem(n, QStringLiteral("SRV1"));
    s.Prod.xProd = QStringLiteral("Instalação de equipamento");
    // Services have no goods classification; the layout uses two zeros in its place.
    s.Prod.NCM = QStringLiteral("00");
    s.Prod.CFOP = QStringLiteral("5933");
    TISSQN &iss = s.Imposto.ISSQN;
    iss.vBC = dec4(50);
    // 5% of 50.00 is the 2.50 below, repeated in the service totals further down.
    iss.vAliq = dec4(5);
    iss.vISSQN = D(2.5);
    iss.cMunFG = 3550308;
    iss.cListServ = QStringLiteral("14.01");
    iss.indISS = iiExigivel;
    iss.indIncentivo = iiNao;
    TISSQNtot &t = n.Total.ISSQNtot;
    t.vServ = dec4(50);
    t.vBC = dec4(50);
    t.vISS = D(2.5);
    t.dCompet = QDateTime(QDate(2016, 3, 1), QTime());
    t.cRegTrib = RTISSMEI;
}

// An interstate sale to a final consumer who is not a taxpayer, the case in which the tax is split
// between two states. Destination, taxpayer indicator, CFOP and item group are changed together to
// tell one consistent story.
void icmsUFDest(TNFe &n)
{
    baseNFe(n);
    n.Ide.idDest = doInterestadual;
    n.Ide.indFinal = cfConsumidorFinal;
    n.Dest.EnderDest.cMun = 3304557;
    n.Dest.EnderDest.xMun = QStringLiteral("Rio de Janeiro");
    n.Dest.EnderDest.UF = QStringLiteral("RJ");
    n.Dest.indIEDest = inNaoContribuinte;
    n.Dest.IE.clear();
    n.Det[0].Prod.CFOP = QStringLiteral("6108");
    TICMSUFDest &u = n.Det[0].Imposto.ICMSUFDest;
    u.vBCUFDest = dec4(10);
    u.pFCPUFDest = dec4(2);
    u.pICMSUFDest = dec4(20);
    u.pICMSInter = dec4(12);
    // The rate difference, 20 less 12, is 8%, or 0.80 on 10.00. The destination's 40% share is
    // 0.32 and the origin keeps 0.48; the 2% fund adds 0.20. The totals repeat these amounts, as
    // there is only one item.
    u.pICMSInterPart = dec4(40);
    u.vFCPUFDest = D(0.2);
    u.vICMSUFDest = D(0.32);
    u.vICMSUFRemet = D(0.48);
    n.Total.ICMSTot.vFCPUFDest = D(0.2);
    n.Total.ICMSTot.vICMSUFDest = D(0.32);
    n.Total.ICMSTot.vICMSUFRemet = D(0.48);
}

void combustivel(TNFe &n)
{
    baseNFCe(n);
    TProd &p = n.Det[0].Prod;
    p.xProd = QStringLiteral("Gasolina comum");
    p.NCM = QStringLiteral("27101259");
    p.CFOP = QStringLiteral("5656");
    p.uCom = QStringLiteral("L");
    p.uTrib = QStringLiteral("L");
    p.qCom = D(3.456);
    // Unit prices are plain doubles, unlike the quantities, which go through the decimal type.
    // 3.456 litres at 3.599 make 12.438, rounded to 12.44.
    p.vUnCom = 3.599;
    p.qTrib = D(3.456);
    p.vUnTrib = 3.599;
    p.vProd = D(12.44);
    TComb &c = p.comb;
    c.cProdANP = 320102001;
    c.UFcons = QStringLiteral("SP");
    c.CIDE.qBCProd = D(3.456);
    c.CIDE.vAliqProd = D(0.1);
    // 3.456 at 0.10 is 0.3456, rounded to 0.35.
    c.CIDE.vCIDE = D(0.35);
    c.encerrante.nBico = 3;
    c.encerrante.nTanque = 1;
    // The pump readings differ by exactly the quantity sold: 1003.956 less 1000.500 is 3.456.
    c.encerrante.vEncIni = D(1000.5);
    c.encerrante.vEncFin = D(1003.956);
    TICMS &icms = n.Det[0].Imposto.ICMS;
    icms = TICMS();
    icms.CST = cst60;
    // Clears the base note's tax totals, because the only item is now CST 60 and carries no ICMS
    // of its own.
    n.Total.ICMSTot = TICMSTot();
    n.Total.ICMSTot.vProd = D(12.44);
    n.Total.ICMSTot.vNF = D(12.44);
    n.pag[0].vPag = D(12.44);
}

// Three payments of 2, 5 and 3 that add up to 10: one from the base, a card with full acquirer
// data and a card with none.
void pagamentos(TNFe &n)
{
    baseNFCe(n);
    n.pag[0].vPag = dec4(2);
    TpagCollectionItem &cred = n.pag.Add();
    cred.tPag = fpCartaoCredito;
    cred.vPag = dec4(5);
    cred.tpIntegra = tiPagNaoIntegrado;
    cred.CNPJ = QStringLiteral("01027058000191");
    cred.tBand = bcMasterCard;
    cred.cAut = QStringLiteral("A1B2C3");
    TpagCollectionItem &deb = n.pag.Add();
    deb.tPag = fpCartaoDebito;
    deb.vPag = dec4(3); // no acquirer, no integration: no card group
}

void destCPF(TNFe &n)
{
    baseNFe(n);
    // With the zero in front, 01234567890 has correct check digits: the first sum is 156,
    // remainder 2, digit 9; the second is 210, remainder 1, digit 0.
    n.Dest.CNPJCPF = QStringLiteral("1234567890"); // ten digits: padded to eleven
    n.Dest.xNome = QStringLiteral("José da Silva");
    n.Dest.indIEDest = inNaoContribuinte;
    n.Dest.IE.clear();
    n.Dest.Email = QStringLiteral("jose@example.com");
}

void destEstrangeiro(TNFe &n)
{
    baseNFe(n);
    n.Ide.idDest = doExterior;
    n.Det[0].Prod.CFOP = QStringLiteral("7102");
    TDest &d = n.Dest;
    // The CNPJ or CPF must be empty for the foreign identifier to be the one that names the buyer.
    d.CNPJCPF.clear();
    d.idEstrangeiro = QStringLiteral("AR-99887766");
    d.xNome = QStringLiteral("Importadora del Sur");
    d.EnderDest.xLgr = QStringLiteral("Calle Florida");
    d.EnderDest.nro = QStringLiteral("5");
    d.EnderDest.xBairro = QStringLiteral("Centro");
    d.EnderDest.cMun = 1234567;
    d.EnderDest.xMun = QStringLiteral("Buenos Aires");
    // Also the abbreviation of Bahia, so the schema cannot tell whether a foreign state slipped
    // through. The golden file is what pins down the address the writer gives.
    d.EnderDest.UF = QStringLiteral("BA");
    d.EnderDest.CEP = 0;
    d.EnderDest.cPais = 639;
    d.EnderDest.xPais = QStringLiteral("ARGENTINA");
    d.indIEDest = inNaoContribuinte;
    d.IE.clear();
    n.exporta.UFSaidaPais = QStringLiteral("SP");
    n.exporta.xLocExporta = QStringLiteral("Porto de Santos");
    n.exporta.xLocDespacho = QStringLiteral("Recinto Alfandegado");
}

// Five references, each of a different kind, because the schema allows one kind for each NFref
// element.
void referencias(TNFe &n)
{
    baseNFe(n);
    n.Ide.finNFe = fnDevolucao;
    // The 44 digits of the key are there, but split by dots and dashes that the writer has to
    // remove.
    n.Ide.NFref.Add().refNFe = QStringLiteral("3516-0311.2223-3300-0181-5500-1000-0001-2311-2345-6783");
    TRefNF &nf = n.Ide.NFref.Add().RefNF;
    nf.cUF = 35;
    nf.AAMM = QStringLiteral("1512");
    nf.CNPJ = QStringLiteral("33000167000101");
    // Kept as a number, while the schema wants the two-character code 01.
    nf.modelo = 1;
    nf.serie = 2;
    nf.nNF = 4567;
    TRefNFP &nfp = n.Ide.NFref.Add().RefNFP;
    nfp.cUF = 35;
    nfp.AAMM = QStringLiteral("1601");
    nfp.CNPJCPF = QStringLiteral("11144477735");
    nfp.IE = QStringLiteral("ISENTO");
    nfp.modelo = QStringLiteral("04");
    nfp.serie = 1;
    nfp.nNF = 89;
    n.Ide.NFref.Add().refCTe = QStringLiteral("35160311222333000181570010000000011000000018");
    TRefECF &ecf = n.Ide.NFref.Add().RefECF;
    ecf.modelo = ECFModRef2D;
    ecf.nECF = QStringLiteral("1");
    ecf.nCOO = QStringLiteral("4321");
}

// Fills every transport group together with the pickup and delivery places and the authorised
// reader, to check the order among groups that are otherwise absent. The two seals test a list
// nested in another list.
void transporte(TNFe &n)
{
    baseNFe(n);
    n.Ide.dSaiEnt = QDateTime(QDate(2016, 3, 2), QTime(8, 0, 0));
    n.Transp.modFrete = mfContaDestinatario;
    TTransporta &t = n.Transp.Transporta;
    t.CNPJCPF = QStringLiteral("01027058000191");
    t.xNome = QStringLiteral("Transportes Rápidos Ltda");
    t.IE = QStringLiteral("ISENTO");
    t.xEnder = QStringLiteral("Rodovia SP-330, km 10");
    t.xMun = QStringLiteral("Jundiaí");
    t.UF = QStringLiteral("SP");
    TretTransp &r = n.Transp.retTransp;
    r.vServ = dec4(100);
    r.vBCRet = dec4(100);
    // 12% of 100.00 gives the 12.00 withheld.
    r.pICMSRet = dec4(12);
    r.vICMSRet = dec4(12);
    r.CFOP = QStringLiteral("5352");
    r.cMunFG = 3525904;
    n.Transp.veicTransp.placa = QStringLiteral("ABC1234");
    n.Transp.veicTransp.UF = QStringLiteral("SP");
    n.Transp.veicTransp.RNTC = QStringLiteral("12345678");
    TreboqueCollectionItem &rb = n.Transp.Reboque.Add();
    rb.placa = QStringLiteral("DEF5678");
    rb.UF = QStringLiteral("MG");
    TVolCollectionItem &v = n.Transp.Vol.Add();
    v.qVol = 2;
    v.esp = QStringLiteral("CAIXA");
    v.pesoL = D(1.5);
    v.pesoB = D(1.75);
    v.Lacres.Add().nLacre = QStringLiteral("L-001");
    v.Lacres.Add().nLacre = QStringLiteral("L-002");
    n.Retirada.CNPJCPF = QStringLiteral("11222333000181");
    n.Retirada.xLgr = QStringLiteral("Rua do Depósito");
    n.Retirada.nro = QStringLiteral("7");
    n.Retirada.xBairro = QStringLiteral("Brás");
    n.Retirada.cMun = 3550308;
    n.Retirada.xMun = QStringLiteral("São Paulo");
    n.Retirada.UF = QStringLiteral("SP");
    n.Entrega.CNPJCPF = QStringLiteral("33000167000101");
    n.Entrega.xLgr = QStringLiteral("Rua da Entrega");
    n.Entrega.nro = QStringLiteral("S/N");
    n.Entrega.xBairro = QStringLiteral("Cambuí");
    n.Entrega.cMun = 3509502;
    n.Entrega.xMun = QStringLiteral("Campinas");
    n.Entrega.UF = QStringLiteral("SP");
    n.autXML.Add().CNPJCPF = QStringLiteral("11144477735");
}

void cobranca(TNFe &n)
{
    baseNFe(n);
    n.Ide.indPag = ipPrazo;
    n.Cobr.Fat.nFat = QStringLiteral("FAT-123");
    n.Cobr.Fat.vOrig = dec4(10);
    n.Cobr.Fat.vLiq = dec4(10);
    TDupCollectionItem &d1 = n.Cobr.Dup.Add();
    d1.nDup = QStringLiteral("123-1");
    d1.dVenc = QDateTime(QDate(2016, 4, 1), QTime());
    d1.vDup = dec4(5);
    // The second instalment has an amount alone, leaving number and due date empty; together the
    // two make the 10.00 of the invoice.
    n.Cobr.Dup.Add().vDup = dec4(5);
}

void adicionais(TNFe &n)
{
    baseNFe(n);
    TInfAdic &a = n.InfAdic;
    a.infAdFisco = QStringLiteral("Documento emitido por ME ou EPP");
    // The ampersand and angle brackets must come out escaped, and the accent intact.
    a.infCpl = QStringLiteral("Pedido 77 & entrega <rápida>");
    TobsContCollectionItem &oc = a.obsCont.Add();
    oc.xCampo = QStringLiteral("Vendedor");
    oc.xTexto = QStringLiteral("Maria");
    TobsFiscoCollectionItem &of = a.obsFisco.Add();
    // The schema's text type refuses blanks at either end, so the writer has to trim this one.
    of.xCampo = QStringLiteral(" Regime ");
    of.xTexto = QStringLiteral("Especial");
    TprocRefCollectionItem &pr = a.procRef.Add();
    pr.nProc = QStringLiteral("PROC-2016-1");
    pr.indProc = ipJusticaFederal;
    n.compra.xNEmp = QStringLiteral("EMP-1");
    n.compra.xPed = QStringLiteral("PED-9");
    n.compra.xCont = QStringLiteral("CT-3");
    TCana &c = n.cana;
    c.safra = QStringLiteral("2015/2016");
    c.ref = QStringLiteral("02/2016");
    TForDiaCollectionItem &f = c.fordia.Add();
    f.dia = 5;
    f.qtde = D(12.5);
    // The month's 12.5 and the earlier 100.25 make the 112.75 total; below, 500 less 3 of
    // deductions leaves 497.
    c.qTotMes = 12.5;
    c.qTotAnt = 100.25;
    c.qTotGer = 112.75;
    TDeducCollectionItem &dd = c.deduc.Add();
    dd.xDed = QStringLiteral("Taxa de carregamento");
    dd.vDed = dec4(3);
    c.vFor = dec4(500);
    c.vTotDed = dec4(3);
    c.vLiqFor = dec4(497);
}

void icms40ComVICMS(TNFe &n)
{
    baseNFe(n);
    TICMS &c = n.Det[0].Imposto.ICMS;
    c = TICMS();
    c.CST = cst40;
    c.vICMS = dec4(10); // no exemption amount: 3.10 has no place for it
    // The schema accepts the reason only next to an exemption amount, so it must not be written
    // alone.
    c.motDesICMS = mdiTaxi;
}

void part90Zero(TNFe &n)
{
    baseNFe(n);
    TICMS &c = n.Det[0].Imposto.ICMS;
    c = TICMS();
    c.CST = cst90;
    // The state is the only field besides the CST; every amount is zero.
    c.UFST = QStringLiteral("SP");
}

// A card brand and a payment kind that the writer has to turn into codes the 3.10 schema accepts,
// plus a payment of zero, which must still be written with its amount.
void cartaoElo(TNFe &n)
{
    baseNFCe(n);
    TpagCollectionItem &p = n.pag[0];
    p.tPag = fpCartaoCredito;
    p.tpIntegra = tiPagIntegrado;
    p.CNPJ = QStringLiteral("01027058000191");
    p.tBand = bcElo;
    p.cAut = QStringLiteral("998877");
    TpagCollectionItem &dup = n.pag.Add();
    dup.tPag = fpDuplicataMercantil;
    dup.vPag = dec4(0);
}

// Each row needs a golden file called nfe_ followed by the name, so renaming a row means renaming
// its file. The same table feeds documentosDoEscritor, and a new row therefore reaches its callers
// too.
const Caso kCasos[] = {
    {"nfe55_producao", nfeProducao},
    {"nfe55_homologacao", nfeHomologacao},
    {"nfce65_producao", nfceProducao},
    {"nfce65_homologacao_cpf", nfceHomologacaoCPF},
    {"csosn_todos", csosnTodos},
    {"cst_todos", cstTodos},
    {"ipi_ii", ipiII},
    {"pis_cofins", pisCofins},
    {"servico_issqn", servicoISSQN},
    {"icms_uf_dest", icmsUFDest},
    {"combustivel_encerrante", combustivel},
    {"pagamentos", pagamentos},
    {"dest_cpf", destCPF},
    {"dest_estrangeiro_exporta", destEstrangeiro},
    {"nfref_todos", referencias},
    {"transporte_locais", transporte},
    {"cobranca", cobranca},
    {"adicionais_compra_cana", adicionais},
    {"icms40_com_vicms", icms40ComVICMS},
    {"icms_part90_zero", part90Zero},
    {"cartao_elo", cartaoElo},
};

class Matriz : public ::testing::TestWithParam<Caso>
{
};

// Builds the note, writes it once and judges the same text three ways: no alerts, equality with
// the golden file, and the schema. The checks are independent expectations, so a golden mismatch
// still shows whether the document is valid.
TEST_P(Matriz, EscreveSemAlertaIgualAoGoldenEValidoNoSchema)
{
    const Caso &c = GetParam();
    TNFe n;
    c.montar(n);
    TNFeW w(n);
    // Has to come before GerarXml, since the time zone goes into the dates written.
    configurarFuso(w.TimeZoneConf());
    const bool ok = w.GerarXml();
    const QString xml = w.Gerador().ArquivoFormatoXML();
    EXPECT_TRUE(ok) << w.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();

    const QString nome = QStringLiteral("nfe_%1.xml").arg(QLatin1String(c.nome));
    // Comes before the reading, so when a new golden file is asked for, that file is the one
    // compared.
    gravarGoldenSePedido(nome, xml);
    EXPECT_EQ(xml, lerGolden(nome));

    const ResultadoXmllint r = xmllint(xml.toUtf8(), schemaNFe());
    // Stands after the golden comparison, which needs no outside tool, and before the result of
    // xmllint is used.
    NFE_EXIGE_XMLLINT(r);
    EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Documentos, Matriz, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<Caso> &i) { return std::string(i.param.nome); });

// Vehicles, medicines and weapons: one item each, every field filled within the 3.10 facets;
// the writer must put each group where the schema's choice after the product expects it.
void veiculo(TNFe &n)
{
    // Works on an item that must already exist: callers run baseNFe first. The same holds for the
    // next two functions.
    TveicProd &v = n.Det[0].Prod.veicProd;
    v.tpOP = toFaturamentoDireto;
    v.chassi = QStringLiteral("9BWZZZ377VT004251");
    v.cCor = QStringLiteral("0010");
    v.xCor = QStringLiteral("PRATA");
    v.pot = QStringLiteral("0080");
    v.Cilin = QStringLiteral("1598");
    v.pesoL = QStringLiteral("1050");
    v.pesoB = QStringLiteral("1200");
    v.nSerie = QStringLiteral("123456789");
    v.tpComb = QStringLiteral("16");
    v.nMotor = QStringLiteral("CFZ123456");
    v.CMT = QStringLiteral("000001500");
    v.dist = QStringLiteral("2470");
    v.anoMod = 2016;
    v.anoFab = 2015;
    v.tpPint = QStringLiteral("M");
    v.tpVeic = 6;
    v.espVeic = 1;
    v.VIN = QStringLiteral("N");
    v.condVeic = cvAcabado;
    v.cMod = QStringLiteral("123456");
    v.cCorDENATRAN = QStringLiteral("10");
    v.lota = 5;
    // Zero is a meaningful code here and must be written, not taken for an empty field; the test
    // looks for it in the output.
    v.tpRest = 0;
}

void medicamento(TNFe &n)
{
    // Two batches in one product check that the group repeats. The quantity comes out with three
    // decimals, 12.500, and the dates without a time.
    for (const char *lote : {"L123", "L124"}) {
        TmedCollectionItem &m = n.Det[0].Prod.med.Add();
        m.nLote = QString::fromLatin1(lote);
        m.qLote = D(12.5);
        m.dFab = QDateTime(QDate(2015, 6, 1), QTime(0, 0));
        m.dVal = QDateTime(QDate(2017, 6, 1), QTime(0, 0));
        m.vPMC = D(23.45);
    }
}

void arma(TNFe &n)
{
    TarmaCollectionItem &a = n.Det[0].Prod.arma.Add();
    a.tpArma = taUsoRestrito;
    a.nSerie = QStringLiteral("SER123");
    a.nCano = QStringLiteral("CANO456");
    a.descr = QStringLiteral("Pistola calibre .380, oxidada, 15 tiros");
}

TEST(ProdutosEspecificos, VeiculoMedicamentoEArmaPassamNoSchema)
{
    // The group name labels the trace and is also the XML tag searched for in the order check, so
    // it must match the tag exactly.
    struct Especifico {
        const char *grupo;
        void (*montar)(TNFe &);
        QStringList esperados;
    } casos[] = {
        {"veicProd", veiculo,
         {QStringLiteral("<veicProd><tpOp>2</tpOp><chassi>9BWZZZ377VT004251</chassi>"),
          QStringLiteral("<cilin>1598</cilin>"), QStringLiteral("<cMod>123456</cMod><cCorDENATRAN>10</cCorDENATRAN>"
                                                               "<lota>5</lota><tpRest>0</tpRest></veicProd>")}},
        {"med", medicamento,
         {QStringLiteral("<med><nLote>L123</nLote><qLote>12.500</qLote><dFab>2015-06-01</dFab>"
                         "<dVal>2017-06-01</dVal><vPMC>23.45</vPMC></med><med><nLote>L124</nLote>")}},
        {"arma", arma,
         {QStringLiteral("<arma><tpArma>1</tpArma><nSerie>SER123</nSerie><nCano>CANO456</nCano>"
                         "<descr>Pistola calibre .380, oxidada, 15 tiros</descr></arma>")}},
    };
    for (const Especifico &c : casos) {
        SCOPED_TRACE(c.grupo);
        TNFe n;
        baseNFe(n);
        c.montar(n);
        TNFeW w(n);
        configurarFuso(w.TimeZoneConf());
        const bool ok = w.GerarXml();
        const QString xml = w.Gerador().ArquivoFormatoXML();
        EXPECT_TRUE(ok) << w.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
        // Finding the group first matters: an absent closing tag would give index -1 below, which
        // is smaller than any position.
        for (const QString &e : c.esperados)
            EXPECT_TRUE(xml.contains(e)) << e.toStdString();
        // The group closes the product, just before the taxes.
        EXPECT_LT(xml.indexOf(QStringLiteral("</") + QLatin1String(c.grupo) + QLatin1Char('>')),
                  xml.indexOf(QStringLiteral("</prod>")));
        const ResultadoXmllint r = xmllint(xml.toUtf8(), schemaNFe());
        NFE_EXIGE_XMLLINT(r);
        EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
    }
}

} // namespace

namespace {
// Joins base and vehicle in one function, because documentosDoEscritor hands out functions that
// build a whole note from nothing.
void nfeVeiculo(TNFe &n)
{
    baseNFe(n);
    veiculo(n);
}
void nfeMedicamento(TNFe &n)
{
    baseNFe(n);
    medicamento(n);
}
void nfeArma(TNFe &n)
{
    baseNFe(n);
    arma(n);
}
} // namespace

// Hands the documents of this file to other tests, the matrix first and the three specific
// products after it. The functions have internal linkage, but their pointers can be called from
// anywhere.
std::vector<nfetest::DocumentoDoEscritor> nfetest::documentosDoEscritor()
{
    std::vector<DocumentoDoEscritor> r;
    for (const Caso &c : kCasos)
        r.push_back({c.nome, c.montar});
    r.push_back({"veiculo", nfeVeiculo});
    r.push_back({"medicamento", nfeMedicamento});
    r.push_back({"arma", nfeArma});
    return r;
}
