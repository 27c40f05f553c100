/*
 * Reads SAT documents by cutting tagged groups out of a text and taking fields from the current
 * cut. The satLeitura functions serve both the sale and the cancellation, and what they read
 * depends on the group or text the TLeitor holds when they are called. TCFeR::LerXml checks the
 * text, fills the model group by group and hands the items to LerItem with the reader narrowed to
 * one item's text. infCFe has to be read before the items, because its version decides whether
 * CEST is taken.
 */
#include "sat/fdocCFeR.h"

#include "platform/Exception.h"

#include <limits>

namespace satLeitura {

Currency valor(TLeitor &l, TpcnTipoCampo tipo, const QString &tag)
{
    return Currency::fromDouble(l.rCampo(tipo, tag).toDouble());
}

QString texto(TLeitor &l, const QString &tag) { return l.rCampo(tcStr, tag).toString(); }

// A number that does not fit the model's field is an error, never a wrapped value.
int inteiro(TLeitor &l, const QString &tag)
{
    // Read as 64 bits so that the range can be tested before narrowing: 3000000000 fits here,
    // exceeds 2147483647 and throws.
    const qlonglong v = l.rCampo(tcInt, tag).toLongLong();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("Tag <%1> com conteúdo inválido. %2 está fora da faixa de um inteiro")
                                .arg(tag)
                                .arg(v));
    return int(v);
}

double versao(TLeitor &l, const QString &atributo, bool &ok)
{
    QString s = l.rAtributo(atributo).toString().trimmed();
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    // Set before the early return, so an empty attribute reports false and a caller can tell it
    // from a real version 0.
    ok = false;
    if (s.isEmpty())
        return 0;
    const double d = s.toDouble(&ok);
    return ok ? d : 0;
}

QString chave(TLeitor &l)
{
    // Upper-casing first lets one removal catch "CFe" in whatever case: "CFe3524" becomes
    // "CFE3524" and then "3524". The writers put the prefix back through idCFe.
    return l.rAtributo(QStringLiteral("Id=")).toString().toUpper().remove(QStringLiteral("CFE"));
}

void lerAssinatura(TLeitor &l, TSignature &sig, SatLido &lido)
{
    // The current cut is still the last group read, and the signature stands outside infCFe, so
    // the search is widened to the whole text.
    l.setGrupo(l.Arquivo());
    // Returns the Algorithm attribute of one named element, or an empty string when the element
    // does not occur. satAssinaturaXML takes the empty string as a sign to leave its own algorithm
    // in place.
    auto algoritmo = [&l](const QString &elemento) {
        const QString tag = QLatin1Char('<') + elemento + QLatin1Char(' ');
        return l.Arquivo().contains(tag) ? l.rAtributo(QStringLiteral("Algorithm="), tag).toString() : QString();
    };
    lido.CanonicalizationMethod = algoritmo(QStringLiteral("CanonicalizationMethod"));
    lido.SignatureMethod = algoritmo(QStringLiteral("SignatureMethod"));
    lido.DigestMethod = algoritmo(QStringLiteral("DigestMethod"));
    // The element name is part of the search text, which ties the attribute to Reference.
    sig.URI = l.rAtributo(QStringLiteral("Reference URI=")).toString();
    sig.DigestValue = texto(l, QStringLiteral("DigestValue"));
    sig.SignatureValue = texto(l, QStringLiteral("SignatureValue"));
    sig.X509Certificate = texto(l, QStringLiteral("X509Certificate"));
}

void lerEnderEmit(TLeitor &l, TenderEmit &a)
{
    a.xLgr = texto(l, QStringLiteral("xLgr"));
    a.nro = texto(l, QStringLiteral("nro"));
    a.xCpl = texto(l, QStringLiteral("xCpl"));
    a.xBairro = texto(l, QStringLiteral("xBairro"));
    a.xMun = texto(l, QStringLiteral("xMun"));
    a.CEP = inteiro(l, QStringLiteral("CEP"));
}

void lerObsFisco(TLeitor &l, TobsFiscoCollection &obs)
{
    // Occurrences are numbered from 1 and the loop ends at the first one not found. The cut made
    // in the condition is the one the body reads from.
    for (int n = 1; !l.rExtrai(2, QStringLiteral("obsFisco"), QString(), n).isEmpty(); ++n) {
        TobsFiscoCollectionItem &o = obs.Add();
        o.xCampo = l.rAtributo(QStringLiteral("xCampo=")).toString();
        o.xTexto = texto(l, QStringLiteral("xTexto"));
    }
}

void verificaDocumento(TLeitor &l, const QString &documento) { TLeitor::VerificaXML(l.Arquivo(), documento); }

} // namespace satLeitura

using namespace satLeitura;

bool TCFeR::LerXml()
{
    TLeitor &l = m_leitor;
    TCFe &c = *m_cfe;
    verificaDocumento(l, QStringLiteral("XML do CF-e"));
    // A copy of the whole text, needed because the item loop replaces the reader's text with
    // single items.
    const QString todo = l.Arquivo();
    // The quote style is taken once from the versao attribute and then used to cut the item
    // numbers: versao='0.08' selects the apostrophe, anything else the double quote.
    const QChar q = todo.contains(QStringLiteral("versao='")) ? QLatin1Char('\'') : QLatin1Char('"');
    // A text without this tag is read over the current model instead of a cleared one. Guarded
    // fields then keep their values where the text has none, and items and payments are added to
    // those already there.
    if (todo.contains(QStringLiteral("<nserieSAT>")))
        c.Clear();

    bool ok = false;
    if (!l.rExtrai(1, QStringLiteral("infCFe")).isEmpty()) {
        c.infCFe.ID = chave(l);
        double d = versao(l, QStringLiteral("versao="), ok);
        // An absent or unreadable version leaves the model's value alone; the same holds for
        // versaoSB and versaoDadosEnt.
        if (ok)
            c.infCFe.versao = d;
        const QString sb = l.rAtributo(QStringLiteral("versaoSB=")).toString().trimmed();
        const int isb = sb.toInt(&ok);
        if (ok)
            c.infCFe.versaoSB = isb;
        d = versao(l, QStringLiteral("versaoDadosEnt="), ok);
        if (ok)
            c.infCFe.versaoDadosEnt = d;
    }

    if (!l.rExtrai(1, QStringLiteral("ide")).isEmpty()) {
        lerIde(l, c.ide);
        // The number is also kept as text, since the integer loses leading zeros: "000123" becomes
        // 123. GerarIde uses this text to write the number back as it was read.
        c.Lido.nCFe = l.rCampo(tcEsp, QStringLiteral("nCFe")).toString();
        c.ide.tpAmb = StrToTipoAmbiente(ok, texto(l, QStringLiteral("tpAmb")));
    }

    if (!l.rExtrai(1, QStringLiteral("emit")).isEmpty()) {
        TEmit &e = c.Emit;
        // With true, a field read blank keeps what the model holds. The three regime codes below
        // follow the same rule by testing for an empty text before converting.
        lerEmit(l, e, true);
        QString s = texto(l, QStringLiteral("cRegTrib"));
        if (!s.isEmpty())
            e.cRegTrib = StrToRegTrib(ok, s);
        s = texto(l, QStringLiteral("cRegTribISSQN"));
        if (!s.isEmpty())
            e.cRegTribISSQN = StrToRegTribISSQN(ok, s);
        s = texto(l, QStringLiteral("indRatISSQN"));
        if (!s.isEmpty())
            e.indRatISSQN = StrToIndRatISSQN(ok, s);
        // The address is cut after the other emit fields, which are read while emit itself is the
        // current group.
        if (!l.rExtrai(2, QStringLiteral("enderEmit")).isEmpty()) {
            lerEnderEmit(l, e.EnderEmit);
            // Kept so that GerarEmitEnderEmit can recognise an unchanged number and write it
            // without adjusting it.
            c.Lido.nroEmit = e.EnderEmit.nro;
        }
    }

    if (!l.rExtrai(1, QStringLiteral("dest")).isEmpty()) {
        c.Dest.CNPJCPF = l.rCampoCNPJCPF();
        c.Dest.xNome = texto(l, QStringLiteral("xNome"));
    }

    if (!l.rExtrai(1, QStringLiteral("entrega")).isEmpty()) {
        TEntrega &e = c.Entrega;
        e.xLgr = texto(l, QStringLiteral("xLgr"));
        e.nro = texto(l, QStringLiteral("nro"));
        e.xCpl = texto(l, QStringLiteral("xCpl"));
        e.xBairro = texto(l, QStringLiteral("xBairro"));
        e.xMun = texto(l, QStringLiteral("xMun"));
        e.UF = texto(l, QStringLiteral("UF"));
    }

    // Items: the stretch from the first item up to the totals, taken one item at a time.
    const QString abre = QStringLiteral("<det nItem=");
    const int ini = todo.indexOf(abre);
    const int fim = todo.indexOf(QStringLiteral("<total"));
    // Without items, without a total, or with the total standing before the items, no item is
    // read.
    if (ini >= 0 && fim >= 0 && fim > ini) {
        const QStringView trecho = QStringView(todo).mid(ini, fim - ini);
        // On an error the reader's text stays the current item's. One pass over the stretch:
        // an item without its end tag runs to the end of it. The items are stretches of the
        // text already read, whose tags are in the reader's form.
        qsizetype a = trecho.indexOf(abre);
        while (a >= 0) {
            const qsizetype b = trecho.indexOf(QLatin1StringView("</det>"), a);
            // The 6 is the length of "</det>", so the stretch includes its end tag and the next
            // search starts right after it.
            const qsizetype fimItem = b < 0 ? trecho.size() : b + 6;
            const QString item = trecho.mid(a, fimItem - a).toString();
            // For <det nItem="12"> the name starts at 5 and p is 11. The quotes are then found at
            // 11 and 14, and the two characters from 12 on give "12". A missing quote leaves the
            // number empty, and LerItem throws on it.
            const qsizetype p = item.indexOf(QLatin1StringView("nItem=")) + 6;
            const qsizetype q1 = item.indexOf(q, p);
            const qsizetype q2 = q1 < 0 ? -1 : item.indexOf(q, q1 + 1);
            const QString numero = (q1 < 0 || q2 < 0) ? QString() : item.mid(q1 + 1, q2 - q1 - 1);
            // Narrowing the reader to one item keeps repeated tags such as vProd or CST from being
            // found in a neighbouring item.
            l.setArquivoNormalizado(item);
            LerItem(numero, q);
            a = trecho.indexOf(abre, fimItem);
        }
        // Puts the whole document back; otherwise the groups below would be searched for in the
        // last item.
        l.setArquivoNormalizado(todo);
    }

    if (!l.rExtrai(1, QStringLiteral("total")).isEmpty()) {
        TTotal &t = c.Total;
        t.vCFe = valor(l, tcDe2, QStringLiteral("vCFe"));
        t.vCFeLei12741 = valor(l, tcDe2, QStringLiteral("vCFeLei12741"));
        if (!l.rExtrai(2, QStringLiteral("ICMSTot")).isEmpty()) {
            TICMSTot &i = t.ICMSTot;
            i.vICMS = valor(l, tcDe2, QStringLiteral("vICMS"));
            i.vProd = valor(l, tcDe2, QStringLiteral("vProd"));
            i.vDesc = valor(l, tcDe2, QStringLiteral("vDesc"));
            i.vPIS = valor(l, tcDe2, QStringLiteral("vPIS"));
            i.vCOFINS = valor(l, tcDe2, QStringLiteral("vCOFINS"));
            i.vPISST = valor(l, tcDe2, QStringLiteral("vPISST"));
            i.vCOFINSST = valor(l, tcDe2, QStringLiteral("vCOFINSST"));
            i.vOutro = valor(l, tcDe2, QStringLiteral("vOutro"));
        }
        l.rExtrai(1, QStringLiteral("total"));
        if (!l.rExtrai(2, QStringLiteral("ISSQNtot")).isEmpty()) {
            TISSQNtot &s = t.ISSQNtot;
            s.vBC = valor(l, tcDe2, QStringLiteral("vBC"));
            s.vISS = valor(l, tcDe2, QStringLiteral("vISS"));
            s.vPIS = valor(l, tcDe2, QStringLiteral("vPIS"));
            s.vCOFINS = valor(l, tcDe2, QStringLiteral("vCOFINS"));
            s.vPISST = valor(l, tcDe2, QStringLiteral("vPISST"));
            s.vCOFINSST = valor(l, tcDe2, QStringLiteral("vCOFINSST"));
        }
        l.rExtrai(1, QStringLiteral("total"));
        if (!l.rExtrai(2, QStringLiteral("DescAcrEntr")).isEmpty()) {
            t.DescAcrEntr.vDescSubtot = valor(l, tcDe2, QStringLiteral("vDescSubtot"));
            t.DescAcrEntr.vAcresSubtot = valor(l, tcDe2, QStringLiteral("vAcresSubtot"));
        }
    }

    if (!l.rExtrai(1, QStringLiteral("pgto")).isEmpty()) {
        // vTroco is read while pgto is the current group, before the loop cuts the single MP
        // groups.
        c.Pagto.vTroco = valor(l, tcDe2, QStringLiteral("vTroco"));
        for (int n = 1; !l.rExtrai(1, QStringLiteral("MP"), QString(), n).isEmpty(); ++n) {
            TMPCollectionItem &mp = c.Pagto.Add();
            mp.cMP = StrToCodigoMP(ok, texto(l, QStringLiteral("cMP")));
            mp.vMP = valor(l, tcDe2, QStringLiteral("vMP"));
            mp.cAdmC = inteiro(l, QStringLiteral("cAdmC"));
        }
    }

    if (!l.rExtrai(1, QStringLiteral("infAdic")).isEmpty()) {
        c.InfAdic.infCpl = texto(l, QStringLiteral("infCpl"));
        lerObsFisco(l, c.InfAdic.obsFisco);
    }

    lerAssinatura(l, c.signature, c.Lido);
    return true;
}

void TCFeR::LerItem(const QString &numero, QChar q)
{
    TLeitor &l = m_leitor;
    bool ok = false;
    // The number is trimmed for the conversion only. The cut below needs it exactly as it stands
    // in the text: nItem=" 3 " gives n = 3 but is found only with its blanks.
    const int n = numero.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(numero));
    // The opening tag carries the attribute and the closing one does not, so the two names are
    // given separately.
    l.rExtrai(1, QStringLiteral("det nItem=") + q + numero + q, QStringLiteral("det"));

    TDetCollectionItem &d = m_cfe->Det.Add();
    d.nItem = n;
    d.infAdProd = texto(l, QStringLiteral("infAdProd"));

    if (!l.rExtrai(2, QStringLiteral("prod")).isEmpty()) {
        TProd &p = d.Prod;
        p.cProd = texto(l, QStringLiteral("cProd"));
        p.cEAN = texto(l, QStringLiteral("cEAN"));
        p.xProd = texto(l, QStringLiteral("xProd"));
        p.NCM = texto(l, QStringLiteral("NCM"));
        // CEST is read from version 0.08 on. The small margin keeps a 0.08 that is stored slightly
        // low from being taken as older.
        if (m_cfe->infCFe.versao >= 0.08 - 1e-9)
            p.CEST = texto(l, QStringLiteral("CEST"));
        p.CFOP = l.rCampo(tcEsp, QStringLiteral("CFOP")).toString();
        p.uCom = texto(l, QStringLiteral("uCom"));
        p.qCom = valor(l, tcDe4, QStringLiteral("qCom"));
        // The unit price stays a double and does not pass through Currency as the amounts do; the
        // writer later looks at its third decimal.
        p.vUnCom = l.rCampo(tcDe10, QStringLiteral("vUnCom")).toDouble();
        p.vProd = valor(l, tcDe2, QStringLiteral("vProd"));
        p.vDesc = valor(l, tcDe2, QStringLiteral("vDesc"));
        p.vOutro = valor(l, tcDe2, QStringLiteral("vOutro"));
        p.vItem = valor(l, tcDe2, QStringLiteral("vItem"));
        p.vRatDesc = valor(l, tcDe2, QStringLiteral("vRatDesc"));
        p.vRatAcr = valor(l, tcDe2, QStringLiteral("vRatAcr"));
        p.indRegra = StrToIndRegra(ok, texto(l, QStringLiteral("indRegra")));
        // The flag is derived from the calculation rule: an item read with irTruncamento counts as
        // fuel. When it is written again, GerarDetProd gives its unit price three decimals and
        // keeps that rule.
        p.EhCombustivel = p.indRegra == irTruncamento;
        for (int i = 1; !l.rExtrai(3, QStringLiteral("obsFiscoDet"), QString(), i).isEmpty(); ++i) {
            TobsFiscoDetCollectionItem &o = p.obsFiscoDet.Add();
            o.xCampoDet = l.rAtributo(QStringLiteral("xCampoDet=")).toString();
            o.xTextoDet = texto(l, QStringLiteral("xTextoDet"));
        }
    }

    // Each tax group is cut from the level-2 "imposto", which cutting them leaves in place.
    TImposto &im = d.Imposto;
    if (!l.rExtrai(2, QStringLiteral("imposto")).isEmpty()) {
        im.vItem12741 = valor(l, tcDe2, QStringLiteral("vItem12741"));
        if (!l.rExtrai(3, QStringLiteral("ICMS")).isEmpty()) {
            im.ICMS.orig = StrToOrigemMercadoria(ok, texto(l, QStringLiteral("Orig")));
            im.ICMS.CST = StrToCSTIcms(ok, texto(l, QStringLiteral("CST")));
            // Going through inteiro gives the lookup the plain decimal spelling of the code, such
            // as "102", and a number out of range throws.
            im.ICMS.CSOSN = StrToCSOSNIcms(ok, QString::number(inteiro(l, QStringLiteral("CSOSN"))));
            im.ICMS.pICMS = valor(l, tcDe2, QStringLiteral("pICMS"));
            im.ICMS.vICMS = valor(l, tcDe2, QStringLiteral("vICMS"));
        }
        // The PIS, PISST, COFINS and COFINSST groups repeat tags such as vBC and qBCProd, so a
        // value belongs to the right tax only while its own group is the current cut.
        if (!l.rExtrai(3, QStringLiteral("PIS")).isEmpty()) {
            im.PIS.CST = StrToCstPis(ok, texto(l, QStringLiteral("CST")));
            im.PIS.vBC = valor(l, tcDe2, QStringLiteral("vBC"));
            im.PIS.pPIS = valor(l, tcDe4, QStringLiteral("pPIS"));
            im.PIS.vPIS = valor(l, tcDe2, QStringLiteral("vPIS"));
            im.PIS.qBCProd = valor(l, tcDe4, QStringLiteral("qBCProd"));
            im.PIS.vAliqProd = valor(l, tcDe4, QStringLiteral("vAliqProd"));
        }
        if (!l.rExtrai(3, QStringLiteral("PISST")).isEmpty()) {
            im.PISST.vBc = valor(l, tcDe2, QStringLiteral("vBC"));
            im.PISST.pPis = valor(l, tcDe4, QStringLiteral("pPIS"));
            im.PISST.qBCProd = valor(l, tcDe4, QStringLiteral("qBCProd"));
            im.PISST.vAliqProd = valor(l, tcDe4, QStringLiteral("vAliqProd"));
            im.PISST.vPIS = valor(l, tcDe2, QStringLiteral("vPIS"));
        }
        if (!l.rExtrai(3, QStringLiteral("COFINS")).isEmpty()) {
            im.COFINS.CST = StrToCstCofins(ok, texto(l, QStringLiteral("CST")));
            im.COFINS.vBC = valor(l, tcDe2, QStringLiteral("vBC"));
            im.COFINS.pCOFINS = valor(l, tcDe4, QStringLiteral("pCOFINS"));
            im.COFINS.qBCProd = valor(l, tcDe4, QStringLiteral("qBCProd"));
            im.COFINS.vAliqProd = valor(l, tcDe4, QStringLiteral("vAliqProd"));
            im.COFINS.vCOFINS = valor(l, tcDe2, QStringLiteral("vCOFINS"));
        }
        if (!l.rExtrai(3, QStringLiteral("COFINSST")).isEmpty()) {
            im.COFINSST.vBC = valor(l, tcDe2, QStringLiteral("vBC"));
            im.COFINSST.pCOFINS = valor(l, tcDe4, QStringLiteral("pCOFINS"));
            im.COFINSST.qBCProd = valor(l, tcDe4, QStringLiteral("qBCProd"));
            im.COFINSST.vAliqProd = valor(l, tcDe4, QStringLiteral("vAliqProd"));
            im.COFINSST.vCOFINS = valor(l, tcDe2, QStringLiteral("vCOFINS"));
        }
        if (!l.rExtrai(3, QStringLiteral("ISSQN")).isEmpty()) {
            TISSQN &s = im.ISSQN;
            s.vDeducISSQN = valor(l, tcDe2, QStringLiteral("vDeducISSQN"));
            s.vBC = valor(l, tcDe2, QStringLiteral("vBC"));
            s.vAliq = valor(l, tcDe2, QStringLiteral("vAliq"));
            s.vISSQN = valor(l, tcDe2, QStringLiteral("vISSQN"));
            s.cMunFG = inteiro(l, QStringLiteral("cMunFG"));
            s.cListServ = texto(l, QStringLiteral("cListServ"));
            s.cServTribMun = texto(l, QStringLiteral("cServTribMun"));
            s.cNatOp = inteiro(l, QStringLiteral("cNatOp"));
            // Read as a number and turned back into text for the lookup, like CSOSN above.
            s.indIncFisc = StrToIndIncentivo(ok, QString::number(inteiro(l, QStringLiteral("indIncFisc"))));
        }
    }
}
