// The reader against the writer: every writer document read back into a fresh model equals the
// model it was written from, apart from the losses listed here, and writing the model read
// gives the same text byte for byte.
#include "NFeTestSupport.h"
#include "nfe/xml/fdocNFeR.h"

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

// A field the writer leaves out of the item's group for its case comes back empty.
QString grupoDoItem(const QString &item, const QString &g)
{
    // The closing bracket is part of the search, so asking for "PIS" cannot land on "<PISST>", nor
    // "ICMS" on "<ICMSUFDest>". A group whose opening tag carried attributes would not be found.
    const qsizetype i = item.indexOf(QLatin1Char('<') + g + QLatin1Char('>'));
    // A group that is absent gives an empty text. Every ESCRITO that looks in it then finds no tag
    // and puts its field back to the default, which is what a fresh model holds.
    if (i < 0)
        return QString();
    // The slice runs from the opening tag up to, but not including, the closing one. The search
    // for the closing tag starts at i, so an earlier group cannot end it.
    return item.mid(i, item.indexOf(QStringLiteral("</") + g + QLatin1Char('>'), i) - i);
}

// G is used twice: pasted onto "texto" to pick the local holding the group's XML, and as the
// member of Imposto. ESCRITO(II, TII, vBc, "vBC") becomes: if textoII lacks "<vBC>",
// d.Imposto.II.vBc = TII().vBc. The tag must be a string literal, because it is joined to the
// brackets at compile time, and a variable d must be in scope. The brackets keep "<vBCST>" from
// counting as "<vBC>".
#define ESCRITO(G, T, f, tag) \
    if (!texto##G.contains(QStringLiteral("<" tag ">"))) \
    d.Imposto.G.f = T().f

// Works on the expected model, never on the one read. A field whose tag is in the text keeps its
// value, so a reader that drops it still fails the comparison; only fields without a tag go back
// to their defaults. Fields not listed, such as orig, CST and CSOSN, must come back exactly as
// given. When the writer gains a tag for one of these groups, its field needs a line here if some
// cases leave it out.
void camposNaoEscritos(TDetCollectionItem &d, const QString &item)
{
    // The local has to be called texto plus the group's name, since ESCRITO builds that name
    // itself. The same holds for the other groups below.
    const QString textoICMS = grupoDoItem(item, QStringLiteral("ICMS"));
    ESCRITO(ICMS, TICMS, modBC, "modBC");
    ESCRITO(ICMS, TICMS, pRedBC, "pRedBC");
    ESCRITO(ICMS, TICMS, vBC, "vBC");
    ESCRITO(ICMS, TICMS, pICMS, "pICMS");
    ESCRITO(ICMS, TICMS, vICMS, "vICMS");
    ESCRITO(ICMS, TICMS, modBCST, "modBCST");
    ESCRITO(ICMS, TICMS, pMVAST, "pMVAST");
    ESCRITO(ICMS, TICMS, pRedBCST, "pRedBCST");
    ESCRITO(ICMS, TICMS, vBCST, "vBCST");
    ESCRITO(ICMS, TICMS, pICMSST, "pICMSST");
    ESCRITO(ICMS, TICMS, vICMSST, "vICMSST");
    ESCRITO(ICMS, TICMS, UFST, "UFST");
    ESCRITO(ICMS, TICMS, pBCOp, "pBCOp");
    ESCRITO(ICMS, TICMS, vBCSTRet, "vBCSTRet");
    ESCRITO(ICMS, TICMS, vICMSSTRet, "vICMSSTRet");
    ESCRITO(ICMS, TICMS, motDesICMS, "motDesICMS");
    ESCRITO(ICMS, TICMS, pCredSN, "pCredSN");
    ESCRITO(ICMS, TICMS, vCredICMSSN, "vCredICMSSN");
    ESCRITO(ICMS, TICMS, vBCSTDest, "vBCSTDest");
    ESCRITO(ICMS, TICMS, vICMSSTDest, "vICMSSTDest");
    ESCRITO(ICMS, TICMS, vICMSDeson, "vICMSDeson");
    ESCRITO(ICMS, TICMS, vICMSOp, "vICMSOp");
    ESCRITO(ICMS, TICMS, pDif, "pDif");
    ESCRITO(ICMS, TICMS, vICMSDif, "vICMSDif");
    ESCRITO(ICMS, TICMS, vBCFCP, "vBCFCP");
    ESCRITO(ICMS, TICMS, pFCP, "pFCP");
    ESCRITO(ICMS, TICMS, vFCP, "vFCP");
    ESCRITO(ICMS, TICMS, vBCFCPST, "vBCFCPST");
    ESCRITO(ICMS, TICMS, pFCPST, "pFCPST");
    ESCRITO(ICMS, TICMS, vFCPST, "vFCPST");
    ESCRITO(ICMS, TICMS, vBCFCPSTRet, "vBCFCPSTRet");
    ESCRITO(ICMS, TICMS, pFCPSTRet, "pFCPSTRet");
    ESCRITO(ICMS, TICMS, vFCPSTRet, "vFCPSTRet");
    ESCRITO(ICMS, TICMS, pST, "pST");
    const QString textoIPI = grupoDoItem(item, QStringLiteral("IPI"));
    ESCRITO(IPI, TIPI, clEnq, "clEnq");
    ESCRITO(IPI, TIPI, CNPJProd, "CNPJProd");
    ESCRITO(IPI, TIPI, cSelo, "cSelo");
    ESCRITO(IPI, TIPI, qSelo, "qSelo");
    ESCRITO(IPI, TIPI, cEnq, "cEnq");
    ESCRITO(IPI, TIPI, vBC, "vBC");
    ESCRITO(IPI, TIPI, qUnid, "qUnid");
    ESCRITO(IPI, TIPI, vUnid, "vUnid");
    ESCRITO(IPI, TIPI, pIPI, "pIPI");
    ESCRITO(IPI, TIPI, vIPI, "vIPI");
    const QString textoII = grupoDoItem(item, QStringLiteral("II"));
    // Member and tag are separate arguments because their spelling can differ: here the member is
    // vBc and the tag is vBC. PISST has the same kind of difference in vBc and pPis.
    ESCRITO(II, TII, vBc, "vBC");
    ESCRITO(II, TII, vDespAdu, "vDespAdu");
    ESCRITO(II, TII, vII, "vII");
    ESCRITO(II, TII, vIOF, "vIOF");
    const QString textoPIS = grupoDoItem(item, QStringLiteral("PIS"));
    ESCRITO(PIS, TPIS, vBC, "vBC");
    ESCRITO(PIS, TPIS, pPIS, "pPIS");
    ESCRITO(PIS, TPIS, vPIS, "vPIS");
    ESCRITO(PIS, TPIS, qBCProd, "qBCProd");
    ESCRITO(PIS, TPIS, vAliqProd, "vAliqProd");
    const QString textoPISST = grupoDoItem(item, QStringLiteral("PISST"));
    ESCRITO(PISST, TPISST, vBc, "vBC");
    ESCRITO(PISST, TPISST, pPis, "pPIS");
    ESCRITO(PISST, TPISST, qBCProd, "qBCProd");
    ESCRITO(PISST, TPISST, vAliqProd, "vAliqProd");
    ESCRITO(PISST, TPISST, vPIS, "vPIS");
    const QString textoCOFINS = grupoDoItem(item, QStringLiteral("COFINS"));
    ESCRITO(COFINS, TCOFINS, vBC, "vBC");
    ESCRITO(COFINS, TCOFINS, pCOFINS, "pCOFINS");
    ESCRITO(COFINS, TCOFINS, vCOFINS, "vCOFINS");
    // Whatever is decided here for vBCProd is replaced later by perdasDocumentadas, which sets it
    // to dec4() for every item. The same goes for indISSRet in ISSQN.
    ESCRITO(COFINS, TCOFINS, vBCProd, "vBCProd");
    ESCRITO(COFINS, TCOFINS, vAliqProd, "vAliqProd");
    ESCRITO(COFINS, TCOFINS, qBCProd, "qBCProd");
    const QString textoCOFINSST = grupoDoItem(item, QStringLiteral("COFINSST"));
    ESCRITO(COFINSST, TCOFINSST, vBC, "vBC");
    ESCRITO(COFINSST, TCOFINSST, pCOFINS, "pCOFINS");
    ESCRITO(COFINSST, TCOFINSST, qBCProd, "qBCProd");
    ESCRITO(COFINSST, TCOFINSST, vAliqProd, "vAliqProd");
    ESCRITO(COFINSST, TCOFINSST, vCOFINS, "vCOFINS");
    const QString textoISSQN = grupoDoItem(item, QStringLiteral("ISSQN"));
    ESCRITO(ISSQN, TISSQN, vBC, "vBC");
    ESCRITO(ISSQN, TISSQN, vAliq, "vAliq");
    ESCRITO(ISSQN, TISSQN, vISSQN, "vISSQN");
    ESCRITO(ISSQN, TISSQN, cMunFG, "cMunFG");
    ESCRITO(ISSQN, TISSQN, cListServ, "cListServ");
    ESCRITO(ISSQN, TISSQN, cSitTrib, "cSitTrib");
    ESCRITO(ISSQN, TISSQN, vDeducao, "vDeducao");
    ESCRITO(ISSQN, TISSQN, vOutro, "vOutro");
    ESCRITO(ISSQN, TISSQN, vDescIncond, "vDescIncond");
    ESCRITO(ISSQN, TISSQN, vDescCond, "vDescCond");
    ESCRITO(ISSQN, TISSQN, indISSRet, "indISSRet");
    ESCRITO(ISSQN, TISSQN, vISSRet, "vISSRet");
    ESCRITO(ISSQN, TISSQN, indISS, "indISS");
    ESCRITO(ISSQN, TISSQN, cServico, "cServico");
    ESCRITO(ISSQN, TISSQN, cMun, "cMun");
    ESCRITO(ISSQN, TISSQN, cPais, "cPais");
    ESCRITO(ISSQN, TISSQN, nProcesso, "nProcesso");
    ESCRITO(ISSQN, TISSQN, indIncentivo, "indIncentivo");
    const QString textoICMSUFDest = grupoDoItem(item, QStringLiteral("ICMSUFDest"));
    ESCRITO(ICMSUFDest, TICMSUFDest, vBCUFDest, "vBCUFDest");
    ESCRITO(ICMSUFDest, TICMSUFDest, vBCFCPUFDest, "vBCFCPUFDest");
    ESCRITO(ICMSUFDest, TICMSUFDest, pFCPUFDest, "pFCPUFDest");
    ESCRITO(ICMSUFDest, TICMSUFDest, pICMSUFDest, "pICMSUFDest");
    ESCRITO(ICMSUFDest, TICMSUFDest, pICMSInter, "pICMSInter");
    ESCRITO(ICMSUFDest, TICMSUFDest, pICMSInterPart, "pICMSInterPart");
    ESCRITO(ICMSUFDest, TICMSUFDest, vFCPUFDest, "vFCPUFDest");
    ESCRITO(ICMSUFDest, TICMSUFDest, vICMSUFDest, "vICMSUFDest");
    ESCRITO(ICMSUFDest, TICMSUFDest, vICMSUFRemet, "vICMSUFRemet");
}

// What the layout or the reader cannot bring back, applied to the model that was written.
void perdasDocumentadas(TNFe &n, const QString &xml)
{
    // Writer rules: house numbers of three digits at least, CFOP and documents as digits (a CPF
    // in eleven), fixed values for an address abroad, the homologation texts, tpImp 4 read as
    // the later of the two types that share the code.
    auto nro = [](QString &s) {
        // Only all-digit numbers are padded: "5" becomes "005", "1234" stays whole because
        // rightJustified does not cut by default, and "12A" is left alone. The empty test keeps a
        // missing number from turning into "000".
        if (!s.isEmpty() && VerificaSomenteDigitos(s))
            s = s.rightJustified(3, QLatin1Char('0'));
    };
    nro(n.Emit.EnderEmit.nro);
    nro(n.Dest.EnderDest.nro);
    nro(n.Retirada.nro);
    nro(n.Entrega.nro);
    // The fiscal observation's field name is written trimmed.
    for (int i = 0; i < n.InfAdic.obsFisco.Count(); ++i)
        n.InfAdic.obsFisco[i].xCampo = n.InfAdic.obsFisco[i].xCampo.trimmed();
    // A country code of 0 (not filled in) or 1058 leaves the address as it was given. Any other
    // code replaces city code, city name and state together. This has to come before semDest is
    // worked out, since that looks for "EX" in the state.
    if (n.Dest.EnderDest.cPais != 1058 && n.Dest.EnderDest.cPais != 0) {
        n.Dest.EnderDest.cMun = 9999999;
        n.Dest.EnderDest.xMun = QStringLiteral("EXTERIOR");
        n.Dest.EnderDest.UF = QStringLiteral("EX");
    }
    // The recipient's name is replaced only when there is a document or a foreign identification;
    // without either, the name given is expected back.
    if (n.Ide.tpAmb == taHomologacao) {
        if (!n.Dest.CNPJCPF.isEmpty() || !n.Dest.idEstrangeiro.isEmpty())
            n.Dest.xNome = QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
        // Only the first item of a model 65 document takes the fixed product text, and the count
        // is tested first because Det[0] needs an item to exist.
        if (n.Ide.modelo == 65 && n.Det.Count() > 0)
            n.Det[0].Prod.xProd = QStringLiteral("NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    }
    if (n.Ide.tpImp == tiNFCe)
        n.Ide.tpImp = tiNFCeA4;
    // Position in the text where the search for the next item starts. It moves on to each
    // "</det>", so the i-th item of the model is paired with the i-th item of the XML, which
    // relies on the writer keeping the model's order.
    qsizetype desde = 0;
    for (int i = 0; i < n.Det.Count(); ++i) {
        // The attribute name is part of the search, so other tags that merely begin with "det" are
        // not taken for an item.
        const qsizetype a = xml.indexOf(QStringLiteral("<det nItem="), desde);
        desde = xml.indexOf(QStringLiteral("</det>"), a);
        // Just this item's text is passed on. With the whole document, a "<vBC>" in another item
        // would make a field look written here when it was not.
        camposNaoEscritos(n.Det[i], xml.mid(a, desde - a));
        n.Det[i].Prod.CFOP = ExtraiDigitos(n.Det[i].Prod.CFOP);
    }
    // Documents, phones and registrations are written as their digits.
    auto digitos = [](QString &s) { s = ExtraiDigitos(s); };
    digitos(n.Emit.CNPJCPF);
    digitos(n.Emit.IE);
    digitos(n.Emit.EnderEmit.fone);
    digitos(n.Dest.CNPJCPF);
    // Runs after the digits are extracted. Up to 11 digits are padded to 11 and longer ones to 14,
    // so 9 digits gain two zeros and 13 digits gain one. An empty document must stay empty:
    // padded, it would become eleven zeros and semDest would no longer see a missing recipient.
    if (!n.Dest.CNPJCPF.isEmpty())
        n.Dest.CNPJCPF = n.Dest.CNPJCPF.rightJustified(n.Dest.CNPJCPF.size() <= 11 ? 11 : 14, QLatin1Char('0'));
    digitos(n.Dest.IE);
    digitos(n.Dest.EnderDest.fone);
    // A document without recipient: the reader says "not a taxpayer".
    const bool semDest = n.Ide.modelo == 65 && n.Dest.CNPJCPF.isEmpty() && n.Dest.idEstrangeiro.isEmpty() &&
                         n.Dest.EnderDest.UF != QLatin1String("EX");
    // semDest depends on two earlier steps: the document is already reduced to digits, so one
    // without any digit counts as missing, and an address abroad already has "EX" as its state, so
    // it counts as a recipient.
    if (semDest)
        n.Dest.indIEDest = inNaoContribuinte;
    // The signature's reference is read as written ("#NFe" and the key).
    if (!n.signature.DigestValue.isEmpty())
        n.signature.URI = QStringLiteral("#NFe") + n.signature.URI;
    // These changes apply whatever tags were written, so they come after the loop that looks at
    // the text and override what it decided.
    for (int i = 0; i < n.Det.Count(); ++i) {
        TDetCollectionItem &d = n.Det[i];
        d.Prod.nItem = i + 1;                               // renumbered by position
        d.Imposto.COFINS.vBCProd = dec4();                  // not read
        d.Imposto.ISSQN.indISSRet = TISSQN().indISSRet;     // not read
        // The copy goes one way, from comb to ICMSCons. A document that gave the two different
        // values would lose the second.
        d.Prod.comb.ICMSCons.UFcons = d.Prod.comb.UFcons;   // one tag fills both
    }
    for (int i = 0; i < n.Ide.NFref.Count(); ++i) {
        TNFrefCollectionItem &r = n.Ide.NFref[i];
        r.refNFe = ExtraiDigitos(r.refNFe); // the key as its 44 digits
        // A filled nECF decides for both numbers: "1" becomes "001" and a coupon "123" becomes
        // "000123". Without it neither is padded, so a reference of another kind keeps these
        // fields empty.
        if (!r.RefECF.nECF.isEmpty()) { // the printer's and the coupon's numbers zero-filled
            r.RefECF.nECF = r.RefECF.nECF.rightJustified(3, QLatin1Char('0'));
            r.RefECF.nCOO = r.RefECF.nCOO.rightJustified(6, QLatin1Char('0'));
        }
        // The empty test matters because toInt() of an empty text is 0, which would put "0" in
        // references that have no model.
        if (!r.RefNFP.modelo.isEmpty())
            r.RefNFP.modelo = QString::number(r.RefNFP.modelo.toInt()); // "04" comes back "4"
    }
    // A code of 0 is expected back as -2. Any other value must come back unchanged.
    if (n.Ide.cNF == 0)
        n.Ide.cNF = -2;
    // 3.10 knows only four card brands: the others are written as 99.
    for (int i = 0; i < n.pag.Count(); ++i) {
        TpagCollectionItem &p = n.pag[i];
        // The comparison relies on the order of the enum: the brands up to bcSorocred are the ones
        // kept, together with bcOutros. A new enumerator placed before bcSorocred would count as
        // known.
        const bool bandeira310 = p.tBand <= bcSorocred || p.tBand == bcOutros;
        // The brand changes only for payments that have a CNPJ. For the others the model's own
        // brand stays in the expected result.
        if (!p.CNPJ.isEmpty() && !bandeira310)
            p.tBand = bcOutros;
        // fpDuplicataMercantil does not survive the trip: it is expected back as fpOutro. That is
        // why it is absent from the table in the payment test at the end.
        if (p.tPag == fpDuplicataMercantil)
            p.tPag = fpOutro;
    }
}

// Names the fields of the groups that most often differ, with both values.
QString texto(const QString &v) { return v; }
QString texto(int v) { return QString::number(v); }
// Seventeen significant digits tell any two different doubles apart, so a failure never shows the
// same number on both sides.
QString texto(double v) { return QString::number(v, 'g', 17); }
QString texto(dec4 v) { return v.toString(); }
// This format leaves out milliseconds, so two times that differ only there are reported as
// different but print alike.
QString texto(const QDateTime &v) { return v.toString(Qt::ISODate); }
// Takes any enum, scoped or not, and prints its number. The enable_if keeps it out of overload
// resolution for the other types, which have their own version above.
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
QString texto(E v) { return QString::number(int(v)); }
// Expects variables called lido and esperado in scope. ADD_FAILURE does not stop the test, so one
// run lists every differing field, in the form "Emit.EnderEmit.nro: lido 5, esperado 005". A field
// of a new type needs an operator== and an overload of texto.
#define CAMPO(g, f) \
    if (!(lido.g.f == esperado.g.f)) \
    ADD_FAILURE() << #g "." #f ": lido " << texto(lido.g.f).toStdString() << ", esperado " << texto(esperado.g.f).toStdString()

// Adds detail only. compararModelos also compares these groups whole, so a field left out of this
// list is merely not named when its group differs.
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
    // The group argument may be a path, since the macro puts it unchanged after "lido." and
    // "esperado.".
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

// Covers the product and ICMS. A difference in another tax group is reported by the group's name
// alone, so look at both models there.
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

// Uses EXPECT_TRUE on the comparison so that a failure names the group instead of trying to print
// whole structures. The name is the argument as typed, so inside the loop it reads "Det[i].Prod",
// with the letter i and not its value.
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
    // Must come before the loop, which indexes both lists by the expected count. On a mismatch it
    // leaves this function, so the totals, transport and later groups are not compared in that
    // run.
    ASSERT_EQ(lido.Det.Count(), esperado.Det.Count());
    for (int i = 0; i < esperado.Det.Count(); ++i) {
        // Supplies the item number that the group messages lack, counted from 1 as nItem is.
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
        // The whole tax structure and then the whole item are compared after their parts. If only
        // these fail, the difference is in a member that has no line of its own above.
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
    // Time zone and accents are set before GerarXml. Each document goes through this one function,
    // so both texts of a round trip are produced under the same settings and can be compared byte
    // for byte.
    configurarFuso(w.TimeZoneConf());
    w.Gerador().Opcoes().RetirarAcentos = false;
    w.GerarXml();
    return w.Gerador().ArquivoFormatoXML();
}

// Returns void because ASSERT_TRUE needs it. A failed read leaves only this function: the test
// that called it goes on and will usually report further differences that come from the same
// failure.
void ler(TNFe &n, const QString &xml)
{
    TNFeR r(n);
    r.Leitor().setArquivo(xml);
    ASSERT_TRUE(r.LerXml());
}

// Adds nothing to the base; the parameter carries the function that fills the model and the name
// of the case. The plain TESTs below use the same suite name but not this fixture, while the
// parameterised cases run under "Escritor/IdaEVolta".
class IdaEVolta : public ::testing::TestWithParam<DocumentoDoEscritor>
{
};

// Two checks complement each other. The model comparison finds values lost or altered by the
// reader; writing again shows that the accepted changes are stable, so a house number given as
// "5", written and read as "005", must be written as "005" once more.
TEST_P(IdaEVolta, LidoIgualAoEscritoEReescritoIgualByteAByte)
{
    TNFe original;
    GetParam().montar(original);
    const QString xml = escrever(original);
    TNFe lido;
    ler(lido, xml);
    // The copy is taken after writing, so it starts from the model as the writer left it. The
    // original itself is not adjusted.
    TNFe esperado = original;
    perdasDocumentadas(esperado, xml);
    compararModelos(esperado, lido);

    // Uses the model read, not the expected one, so the adjustments of perdasDocumentadas cannot
    // hide a difference in the text.
    EXPECT_EQ(escrever(lido), xml);
}

INSTANTIATE_TEST_SUITE_P(Escritor, IdaEVolta, ::testing::ValuesIn(documentosDoEscritor()),
                         [](const ::testing::TestParamInfo<DocumentoDoEscritor> &i) {
                             // GoogleTest takes this as part of the test's name, so each nome must
                             // be unique and made only of letters, digits and underscores.
                             return std::string(i.param.nome);
                         });

// The same document in its authorisation envelope: the protocol comes too, the rest is equal.
TEST(IdaEVolta, EnvelopeNfeProcTrazOProtocolo)
{
    TNFe n;
    baseNFCe(n);
    n.infNFeSupl.qrCode = qrCodeValido();
    // Written before the protocol is filled in. The same model is written again below, so the two
    // texts come from equal data apart from procNFe.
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
    // Stops here if no envelope was produced, since both reads would then be of bare documents and
    // the checks on the protocol would say nothing about it.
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
    // Levels the one group that should differ, so the equality that follows covers all the rest of
    // the model.
    b.procNFe = a.procNFe;
    EXPECT_TRUE(a == b);
    // With the protocol taken away, the model read from the envelope must give the bare document
    // again, with no trace of the nfeProc wrapper.
    EXPECT_EQ(escrever(b), nua);
}

// Every payment code of the 4.00 layout reads back as itself; "other" with its description; an
// unknown code is refused with its value.
TEST(IdaEVolta, CadaFormaDePagamentoDa400)
{
    // The order of this table matters: payments are added and later checked by index, and fpOutro
    // has to stay last because its description is looked up in the last payment read.
    const struct {
        TpcnFormaPagamento forma;
        const char *codigo;
    } formas[] = {{fpDinheiro, "01"}, {fpCheque, "02"}, {fpCreditoLoja, "05"}, {fpValeRefeicao, "11"},
                  {fpBoletoBancario, "15"}, {fpDepositoBancario, "16"}, {fpPIXDinamico, "17"},
                  {fpTransferenciaBancaria, "18"}, {fpProgramaFidelidade, "19"}, {fpPIXEstatico, "20"},
                  {fpOutro, "99"}};
    TNFe n;
    baseNFCe(n);
    // The version is set before writing, as the codes and the description checked below are those
    // of the 4.00 layout.
    n.infNFe.setVersao(4.00);
    // Removes the payments the base document brings, which would otherwise shift the indexes and
    // the count.
    n.pag.Clear();
    for (const auto &f : formas) {
        TpagCollectionItem &p = n.pag.Add();
        p.tPag = f.forma;
        p.vPag = dec4(1);
        if (f.forma == fpOutro)
            p.xPag = QStringLiteral("Duplicata");
    }
    const QString xml = escrever(n);
    // Checks the codes in the text itself. A round trip alone would pass if writer and reader
    // shared the same wrong code.
    for (const auto &f : formas)
        EXPECT_TRUE(xml.contains(QStringLiteral("<tPag>%1</tPag>").arg(QLatin1String(f.codigo)))) << f.codigo;
    // Looks for the three tags side by side, which fixes their order too: the description stands
    // between the code and the value. The amount of 1 is written with two decimals.
    EXPECT_TRUE(xml.contains(QStringLiteral("<tPag>99</tPag><xPag>Duplicata</xPag><vPag>1.00</vPag>"))) << xml.toStdString();
    TNFe lido;
    ler(lido, xml);
    // Has to hold before the loop, which uses the index of the payments read to reach into formas.
    ASSERT_EQ(lido.pag.Count(), int(std::size(formas)));
    for (int i = 0; i < lido.pag.Count(); ++i)
        EXPECT_EQ(lido.pag[i].tPag, formas[i].forma) << formas[i].codigo;
    EXPECT_EQ(lido.pag[lido.pag.Count() - 1].xPag, QStringLiteral("Duplicata"));

    // A code the layout does not have.
    QString estranho = xml;
    // The code 15 was written once, for fpBoletoBancario, so exactly one payment becomes unknown
    // and the rest of the document stays valid.
    estranho.replace(QStringLiteral("<tPag>15</tPag>"), QStringLiteral("<tPag>07</tPag>"));
    TNFe outro;
    // The reader is used directly instead of through ler, because the exception is the expected
    // result and its message is examined.
    TNFeR r(outro);
    r.Leitor().setArquivo(estranho);
    try {
        r.LerXml();
        // Reached only if LerXml returns without throwing, whether it gives true or false.
        ADD_FAILURE() << "tPag 07 was read";
    } catch (const Exception &e) {
        // The message quotes the code as it stands in the XML, with its leading zero, so whoever
        // reads the error can find it in the document.
        EXPECT_EQ(e.Message(), QStringLiteral("Forma de pagamento (tPag) desconhecida: \"07\""));
    }
}

} // namespace
