/*
 * Reads the XML answers of the NF-e services into plain fields. Each LerXml parses Leitor.Arquivo
 * into a local document, finds its answer group by local name, at the root or deeper, and fills
 * the members inside protegido. The nodes point into that document, so whatever is kept is copied
 * out as strings, numbers or XML text before the method returns. Three readers take header fields
 * through Cabecalho, which looks at direct children; the others search at any depth.
 * TRetConsSitNFe also hands each event it holds, as text, to a TRetEventoNFe.
 */
#include "nfe/ws/NFeRetornos.h"

#include "nfe/ws/NFeXml.h"

namespace {

// The ok flag is not looked at, so the field gets whatever StrToTipoAmbiente returns for a missing
// code.
TpcnTipoAmbiente ambiente(const XmlNo &g)
{
    bool ok = false;
    return StrToTipoAmbiente(ok, g.campo(QStringLiteral("tpAmb")));
}

// Runs the reading; any failure of a value gives false, keeping what was read.
template <typename F>
bool protegido(F f)
{
    // A throw skips the rest of the lambda: when cStat holds "12a", XmlInteiro throws and the
    // fields assigned after it keep the values they had before the call. A false returned by f
    // itself passes through.
    try {
        return f();
    } catch (const std::exception &) {
        return false;
    }
}

// Writes through references because the batch item and the single protocol are different types.
// The order shows on failure: a malformed dhRecbto leaves tpAmb, verAplic and chNFe set, and
// nProt, digVal, cStat and xMotivo untouched.
void lerProtocolo(const XmlNo &inf, TpcnTipoAmbiente &tpAmb, QString &verAplic, QString &chNFe, QDateTime &dhRecbto,
                  QString &nProt, QString &digVal, int &cStat, QString &xMotivo)
{
    tpAmb = ambiente(inf);
    verAplic = inf.campo(QStringLiteral("verAplic"));
    chNFe = inf.campo(QStringLiteral("chNFe"));
    dhRecbto = inf.dataHora(QStringLiteral("dhRecbto"));
    nProt = inf.campo(QStringLiteral("nProt"));
    digVal = inf.campo(QStringLiteral("digVal"));
    cStat = inf.inteiro(QStringLiteral("cStat"));
    xMotivo = inf.campo(QStringLiteral("xMotivo"));
}

// The header fields of a group that precede its nested protocols: only its direct children count.
struct Cabecalho {
    XmlNo g;
    QString campo(const QString &n) const
    {
        // XmlNo::campo would go down into nested groups: an answer without its own xMotivo would
        // then report that of its first infProt. Here no match gives an empty text, which becomes
        // 0 in inteiro and a null date in dataHora.
        for (const XmlNo &f : g.filhos())
            if (f.nome() == n)
                return f.texto();
        return QString();
    }
    int inteiro(const QString &n) const { return XmlInteiro(campo(n)); }
    QDateTime dataHora(const QString &n) const { return XmlDataHora(campo(n)); }
    TpcnTipoAmbiente tpAmb() const
    {
        bool ok = false;
        return StrToTipoAmbiente(ok, campo(QStringLiteral("tpAmb")));
    }
};

} // namespace

bool TRetConsStatServ::LerXml()
{
    const auto doc = XmlDocumento::ler(Leitor.Arquivo);
    if (!doc)
        return false;
    const XmlNo g = doc->grupo(QStringLiteral("retConsStatServ"));
    if (!g)
        return false;
    return protegido([&] {
        versao = g.atributo(QStringLiteral("versao"));
        tpAmb = ambiente(g);
        verAplic = g.campo(QStringLiteral("verAplic"));
        cStat = g.inteiro(QStringLiteral("cStat"));
        xMotivo = g.campo(QStringLiteral("xMotivo"));
        cUF = g.inteiro(QStringLiteral("cUF"));
        dhRecbto = g.dataHora(QStringLiteral("dhRecbto"));
        tMed = g.inteiro(QStringLiteral("tMed"));
        dhRetorno = g.dataHora(QStringLiteral("dhRetorno"));
        xObs = g.campo(QStringLiteral("xObs"));
        return true;
    });
}

bool TretEnvNFe::LerXml()
{
    const auto doc = XmlDocumento::ler(Leitor.Arquivo);
    if (!doc)
        return false;
    const XmlNo g = doc->grupo(QStringLiteral("retEnviNFe"));
    if (!g)
        return false;
    return protegido([&] {
        const Cabecalho c{g};
        versao = g.atributo(QStringLiteral("versao"));
        tpAmb = c.tpAmb();
        verAplic = c.campo(QStringLiteral("verAplic"));
        cStat = c.inteiro(QStringLiteral("cStat"));
        xMotivo = c.campo(QStringLiteral("xMotivo"));
        cUF = c.inteiro(QStringLiteral("cUF"));
        // Sought at any depth, so it is found inside infRec, which Cabecalho does not enter;
        // dhRecbto below is taken from the answer's own children.
        infRec.nRec = g.campo(QStringLiteral("nRec"));
        const XmlNo r = g.primeiro(QStringLiteral("infRec"));
        infRec.dhRecbto = c.dataHora(QStringLiteral("dhRecbto"));
        if (r) {
            infRec.tMed = r.inteiro(QStringLiteral("tMed"));
        }
        return true;
    });
}

bool TRetConsReciNFe::LerXml()
{
    const auto doc = XmlDocumento::ler(Leitor.Arquivo);
    if (!doc)
        return false;
    const XmlNo g = doc->grupo(QStringLiteral("retConsReciNFe"));
    if (!g)
        return false;
    return protegido([&] {
        const Cabecalho c{g};
        versao = g.atributo(QStringLiteral("versao"));
        tpAmb = c.tpAmb();
        verAplic = c.campo(QStringLiteral("verAplic"));
        nRec = c.campo(QStringLiteral("nRec"));
        cStat = c.inteiro(QStringLiteral("cStat"));
        xMotivo = c.campo(QStringLiteral("xMotivo"));
        cUF = c.inteiro(QStringLiteral("cUF"));
        cMsg = c.inteiro(QStringLiteral("cMsg"));
        xMsg = c.campo(QStringLiteral("xMsg"));
        // With another status ProtNFe is left as it was. This cStat is the batch's own; each item
        // gets a separate one from infProt, so a batch with 104 may hold items with 100 and 302.
        if (cStat == 104) {
            for (const XmlNo &p : g.todos(QStringLiteral("protNFe"))) {
                // The item joins the collection before its protocol is read, so a malformed value
                // leaves it there partly filled and ends the whole reading with false. A protNFe
                // without infProt still gives an item holding its XML.
                TProtNFeCollectionItem &it = ProtNFe.Add();
                it.XMLprotNFe = p.xml();
                const XmlNo inf = p.primeiro(QStringLiteral("infProt"));
                if (inf)
                    lerProtocolo(inf, it.tpAmb, it.verAplic, it.chNFe, it.dhRecbto, it.nProt, it.digVal, it.cStat,
                                 it.xMotivo);
            }
        }
        return true;
    });
}

bool TRetEventoNFe::LerXml()
{
    const auto doc = XmlDocumento::ler(Leitor.Arquivo);
    if (!doc)
        return false;
    return protegido([&] {
        // The request, when the text holds one, is read before the answer, as in a procEventoNFe
        // that wraps both. A malformed value here ends the reading before any field of the answer
        // is set.
        const XmlNo ev = doc->grupo(QStringLiteral("evento"));
        if (ev) {
            const XmlNo inf = ev.primeiro(QStringLiteral("infEvento"));
            if (inf) {
                InfEvento.id = inf.atributo(QStringLiteral("Id"));
                InfEvento.setcOrgao(inf.inteiro(QStringLiteral("cOrgao")));
                InfEvento.tpAmb = ambiente(inf);
                InfEvento.CNPJ = inf.campo(QStringLiteral("CNPJ"));
                // Either identifier ends up in the CNPJ field, so its length, 14 or 11 characters,
                // tells which one it is.
                if (InfEvento.CNPJ.isEmpty())
                    InfEvento.CNPJ = inf.campo(QStringLiteral("CPF"));
                InfEvento.chNFe = inf.campo(QStringLiteral("chNFe"));
                InfEvento.dhEvento = inf.dataHora(QStringLiteral("dhEvento"));
                bool ok = false;
                InfEvento.tpEvento = StrToTpEvento(ok, inf.campo(QStringLiteral("tpEvento")));
                InfEvento.nSeqEvento = inf.inteiro(QStringLiteral("nSeqEvento"));
                const XmlNo det = inf.primeiro(QStringLiteral("detEvento"));
                if (det) {
                    TDetEvento &d = InfEvento.detEvento;
                    d.xCorrecao = det.campo(QStringLiteral("xCorrecao"));
                    d.setxCondUso(det.campo(QStringLiteral("xCondUso")));
                    d.nProt = det.campo(QStringLiteral("nProt"));
                    d.xJust = det.campo(QStringLiteral("xJust"));
                    d.cOrgaoAutor = det.inteiro(QStringLiteral("cOrgaoAutor"));
                    d.tpAutor = StrToTipoAutor(ok, det.campo(QStringLiteral("tpAutor")));
                    d.verAplic = det.campo(QStringLiteral("verAplic"));
                    d.dhEmi = det.dataHora(QStringLiteral("dhEmi"));
                    d.tpNF = StrToTipoNFe(ok, det.campo(QStringLiteral("tpNF")));
                    d.IE = det.campo(QStringLiteral("IE"));
                }
            }
        }
        // The batch element is tried first because it contains the retEvento elements: starting at
        // retEvento would see only the first of them. A batch of three events gives three items
        // below, a lone retEvento one.
        XmlNo g = doc->grupo(QStringLiteral("retEnvEvento"));
        if (!g)
            g = doc->grupo(QStringLiteral("retEvento"));
        if (!g)
            return false;
        versao = g.atributo(QStringLiteral("versao"));
        // toLongLong gives 0 for a malformed idLote instead of throwing, so this field cannot fail
        // the reading as the ones read with inteiro can.
        idLote = g.campo(QStringLiteral("idLote")).toLongLong();
        tpAmb = ambiente(g);
        verAplic = g.campo(QStringLiteral("verAplic"));
        cOrgao = g.inteiro(QStringLiteral("cOrgao"));
        // In a lone retEvento the status lies inside infEvento, where the deep search finds it, so
        // the header and the item get the same cStat.
        cStat = g.inteiro(QStringLiteral("cStat"));
        xMotivo = g.campo(QStringLiteral("xMotivo"));
        // The search starts at g, so the infEvento of a request standing beside the answer is not
        // taken for a result.
        for (const XmlNo &inf : g.todos(QStringLiteral("infEvento"))) {
            TRetInfEvento &r = retEvento.Add();
            r.XML = inf.xml();
            r.Id = inf.atributo(QStringLiteral("Id"));
            r.tpAmb = ambiente(inf);
            r.verAplic = inf.campo(QStringLiteral("verAplic"));
            r.cOrgao = inf.inteiro(QStringLiteral("cOrgao"));
            r.cStat = inf.inteiro(QStringLiteral("cStat"));
            r.xMotivo = inf.campo(QStringLiteral("xMotivo"));
            r.chNFe = inf.campo(QStringLiteral("chNFe"));
            bool ok = false;
            r.tpEvento = StrToTpEvento(ok, inf.campo(QStringLiteral("tpEvento")));
            r.xEvento = inf.campo(QStringLiteral("xEvento"));
            r.nSeqEvento = inf.inteiro(QStringLiteral("nSeqEvento"));
            r.CNPJDest = inf.campo(QStringLiteral("CNPJDest"));
            if (r.CNPJDest.isEmpty())
                r.CNPJDest = inf.campo(QStringLiteral("CPFDest"));
            r.emailDest = inf.campo(QStringLiteral("emailDest"));
            r.cOrgaoAutor = inf.inteiro(QStringLiteral("cOrgaoAutor"));
            r.dhRegEvento = inf.dataHora(QStringLiteral("dhRegEvento"));
            r.nProt = inf.campo(QStringLiteral("nProt"));
            for (const XmlNo &p : inf.todos(QStringLiteral("chNFePend")))
                r.chNFePend.append(p.texto());
        }
        return true;
    });
}

bool TRetConsSitNFe::LerXml()
{
    const auto doc = XmlDocumento::ler(Leitor.Arquivo);
    if (!doc)
        return false;
    const XmlNo g = doc->grupo(QStringLiteral("retConsSitNFe"));
    if (!g)
        return false;
    // Cleared only once the group is found: a text rejected above leaves the events of the
    // previous read in place.
    procEventoNFe.clear();
    return protegido([&] {
        const Cabecalho c{g};
        versao = g.atributo(QStringLiteral("versao"));
        tpAmb = c.tpAmb();
        verAplic = c.campo(QStringLiteral("verAplic"));
        nRec = c.campo(QStringLiteral("nRec"));
        cStat = c.inteiro(QStringLiteral("cStat"));
        xMotivo = c.campo(QStringLiteral("xMotivo"));
        cUF = c.inteiro(QStringLiteral("cUF"));
        dhRecbto = c.dataHora(QStringLiteral("dhRecbto"));
        chNfe = c.campo(QStringLiteral("chNFe"));
        // For a status outside this list protNFe and XMLprotNFe keep what they held.
        static const QList<int> comProtocolo = {100, 101, 104, 110, 150, 151, 155, 301, 302, 303};
        if (comProtocolo.contains(cStat)) {
            const XmlNo p = g.primeiro(QStringLiteral("protNFe"));
            if (p) {
                XMLprotNFe = p.xml();
                const XmlNo inf = p.primeiro(QStringLiteral("infProt"));
                if (inf)
                    lerProtocolo(inf, protNFe.tpAmb, protNFe.verAplic, protNFe.chNFe, protNFe.dhRecbto, protNFe.nProt,
                                 protNFe.digVal, protNFe.cStat, protNFe.xMotivo);
            }
        }
        // After a complete read, 0 here tells that no cancellation status was found; the other
        // fields of retCancNFe are not reset.
        retCancNFe.cStat = 0;
        if (cStat == 101 || cStat == 151 || cStat == 155) {
            const XmlNo inf = g.primeiro(QStringLiteral("infCanc"));
            if (inf) {
                retCancNFe.tpAmb = ambiente(inf);
                retCancNFe.verAplic = inf.campo(QStringLiteral("verAplic"));
                retCancNFe.cStat = inf.inteiro(QStringLiteral("cStat"));
                retCancNFe.xMotivo = inf.campo(QStringLiteral("xMotivo"));
                retCancNFe.cUF = inf.inteiro(QStringLiteral("cUF"));
                retCancNFe.chNFE = inf.campo(QStringLiteral("chNFe"));
                retCancNFe.dhRecbto = inf.dataHora(QStringLiteral("dhRecbto"));
                retCancNFe.nProt = inf.campo(QStringLiteral("nProt"));
            }
        }
        for (const XmlNo &pe : g.todos(QStringLiteral("procEventoNFe"))) {
            auto r = std::make_unique<TRetEventoNFe>();
            // The event is turned back into text and parsed again by its own reader. xml()
            // declares the inherited namespaces on the element, so the piece can stand as a
            // document.
            r->Leitor.Arquivo = pe.xml();
            r->XML = r->Leitor.Arquivo;
            TRetEventoNFe &ref = *r;
            // Stored before it runs, and its result is ignored: an event that cannot be read stays
            // in the list with its XML and does not fail the query. r is empty after the move, but
            // ref still refers to the object, which stays put on the heap when the vector grows.
            procEventoNFe.push_back(std::move(r));
            ref.LerXml();
        }
        return true;
    });
}

bool TRetInutNFe::LerXml()
{
    const auto doc = XmlDocumento::ler(Leitor.Arquivo);
    if (!doc)
        return false;
    return protegido([&] {
        const XmlNo pedido = doc->grupo(QStringLiteral("inutNFe"));
        if (pedido)
            Id = pedido.primeiro(QStringLiteral("infInut")).atributo(QStringLiteral("Id"));
        // The answer element comes first because a text with both messages also has the request's
        // infInut, and starting there would miss the answer's status. A bare infInut serves only
        // when retInutNFe is absent.
        XmlNo g = doc->grupo(QStringLiteral("retInutNFe"));
        if (!g)
            g = doc->grupo(QStringLiteral("infInut"));
        if (!g)
            return false;
        versao = g.atributo(QStringLiteral("versao"));
        tpAmb = ambiente(g);
        verAplic = g.campo(QStringLiteral("verAplic"));
        cStat = g.inteiro(QStringLiteral("cStat"));
        xMotivo = g.campo(QStringLiteral("xMotivo"));
        cUF = g.inteiro(QStringLiteral("cUF"));
        ano = g.inteiro(QStringLiteral("ano"));
        CNPJ = g.campo(QStringLiteral("CNPJ"));
        Modelo = g.inteiro(QStringLiteral("mod"));
        Serie = g.inteiro(QStringLiteral("serie"));
        nNFIni = g.inteiro(QStringLiteral("nNFIni"));
        nNFFin = g.inteiro(QStringLiteral("nNFFin"));
        dhRecbto = g.dataHora(QStringLiteral("dhRecbto"));
        nProt = g.campo(QStringLiteral("nProt"));
        // The request's justification when the text holds it; a bare answer has none.
        xJust = doc->grupo(QStringLiteral("infInut")).campo(QStringLiteral("xJust"));
        return true;
    });
}
