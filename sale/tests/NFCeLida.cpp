/*
 * Parses an NF-e XML text into the reader's model, then flattens it into plain numbers and
 * strings, the note's totals first and then one item per product line.
 */
#include "NFCeLida.h"

#include "dfe/fdocConversao.h"
#include "nfe/xml/fdocNFeR.h"

bool leNFCe(const QString &xml, NFCeLida &nota)
{
    TNFe nfe;
    TNFeR r(nfe);
    r.Leitor().setArquivo(xml);
    // Returning here, before any assignment, leaves nota as the caller passed it.
    if (!r.LerXml())
        return false;
    nota.numero = nfe.Ide.nNF;
    nota.regimeNormal = nfe.Emit.CRT == crtRegimeNormal;
    const TICMSTot &t = nfe.Total.ICMSTot;
    nota.vNF = t.vNF.toDouble();
    nota.vDesc = t.vDesc.toDouble();
    nota.vProd = t.vProd.toDouble();
    nota.vBC = t.vBC.toDouble();
    nota.vICMS = t.vICMS.toDouble();
    for (int i = 0; i < nfe.Det.Count(); ++i) {
        const TDetCollectionItem &d = nfe.Det[i];
        const TICMS &icms = d.Imposto.ICMS;
        NFCeLida::Item it;
        it.csosn = icms.CSOSN != csosnVazio;
        // The origin is written as its enum ordinal, so ordinal 0 before a CST text of "60" gives
        // "060"; a CSOSN stands without the origin.
        it.situacao = it.csosn ? CSOSNIcmsToStr(icms.CSOSN) : QString::number(int(icms.orig)) + CSTIcmsToStr(icms.CST);
        it.cfop = d.Prod.CFOP;
        it.aliq = icms.pICMS.toDouble();
        it.vProd = d.Prod.vProd.toDouble();
        it.vDesc = d.Prod.vDesc.toDouble();
        it.vFrete = d.Prod.vFrete.toDouble();
        it.vSeg = d.Prod.vSeg.toDouble();
        it.vOutro = d.Prod.vOutro.toDouble();
        it.vBC = icms.vBC.toDouble();
        it.vICMS = icms.vICMS.toDouble();
        it.vICMSST = icms.vICMSST.toDouble();
        it.vIPI = d.Imposto.IPI.vIPI.toDouble();
        // Appends, so items already in nota stay ahead of these.
        nota.itens << it;
    }
    return true;
}
