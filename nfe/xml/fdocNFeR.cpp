/*
 * Reads the XML text of an NF-e into the fields of a TNFe. LerXml takes the Id and layout version
 * from the infNFe tag, then runs the group readers in document order, loading into the shared
 * TLeitor just the part of the text each one needs. A group reader selects a group by nesting
 * level and reads its fields through Campos, so what a field read returns depends on the group
 * selected last, and parents are selected again before a sibling is sought. The version decides
 * which fields are read, and the item taxes use the operation type read earlier from ide. Missing
 * fields mostly become empty or zero values, while a missing Id or version, a malformed item
 * number or an unknown payment code raises.
 */
#include "nfe/xml/fdocNFeR.h"

#include "dfe/fdocAuxiliar.h"
#include "platform/Exception.h"

#include <QHash>

#include <charconv>
#include <cmath>

namespace {

// A payment code of the layout; any other is refused with its value (never read as cash).
TpcnFormaPagamento formaPagamento(const QString &codigo)
{
    bool ok = false;
    const TpcnFormaPagamento f = StrToFormaPagamento(ok, codigo);
    // The converter reports an unknown code through ok. Campos::cod drops that flag, so payment
    // codes come through here instead and stop the reading with an exception.
    if (!ok)
        throw Exception(QStringLiteral("Forma de pagamento (tPag) desconhecida: \"%1\"").arg(codigo));
    return f;
}

// Names are matched with their case, since Agrave and agrave are different letters. XML itself
// predefines just amp, lt, gt, quot and apos; the others are HTML names, accepted so that accented
// text written with them is still decoded. The table is built on the first call and is only read
// afterwards.
const QHash<QString, QChar> &entidadesNomeadas()
{
    static const QHash<QString, QChar> t = [] {
        QHash<QString, QChar> h;
        const struct {
            const char *nome;
            char16_t c;
        } lista[] = {
            {"amp", u'&'},      {"lt", u'<'},       {"gt", u'>'},       {"quot", u'"'},     {"apos", u'\''},
            {"nbsp", u'\u00A0'}, {"ordf", u'\u00AA'}, {"ordm", u'\u00BA'}, {"deg", u'\u00B0'},
            {"Agrave", u'\u00C0'}, {"Aacute", u'\u00C1'}, {"Acirc", u'\u00C2'}, {"Atilde", u'\u00C3'},
            {"Auml", u'\u00C4'}, {"Ccedil", u'\u00C7'}, {"Egrave", u'\u00C8'}, {"Eacute", u'\u00C9'},
            {"Ecirc", u'\u00CA'}, {"Euml", u'\u00CB'}, {"Igrave", u'\u00CC'}, {"Iacute", u'\u00CD'},
            {"Icirc", u'\u00CE'}, {"Iuml", u'\u00CF'}, {"Ntilde", u'\u00D1'}, {"Ograve", u'\u00D2'},
            {"Oacute", u'\u00D3'}, {"Ocirc", u'\u00D4'}, {"Otilde", u'\u00D5'}, {"Ouml", u'\u00D6'},
            {"Ugrave", u'\u00D9'}, {"Uacute", u'\u00DA'}, {"Ucirc", u'\u00DB'}, {"Uuml", u'\u00DC'},
            {"agrave", u'\u00E0'}, {"aacute", u'\u00E1'}, {"acirc", u'\u00E2'}, {"atilde", u'\u00E3'},
            {"auml", u'\u00E4'}, {"ccedil", u'\u00E7'}, {"egrave", u'\u00E8'}, {"eacute", u'\u00E9'},
            {"ecirc", u'\u00EA'}, {"euml", u'\u00EB'}, {"igrave", u'\u00EC'}, {"iacute", u'\u00ED'},
            {"icirc", u'\u00EE'}, {"iuml", u'\u00EF'}, {"ntilde", u'\u00F1'}, {"ograve", u'\u00F2'},
            {"oacute", u'\u00F3'}, {"ocirc", u'\u00F4'}, {"otilde", u'\u00F5'}, {"ouml", u'\u00F6'},
            {"ugrave", u'\u00F9'}, {"uacute", u'\u00FA'}, {"ucirc", u'\u00FB'}, {"uuml", u'\u00FC'},
        };
        for (const auto &e : lista)
            h.insert(QString::fromLatin1(e.nome), QChar(e.c));
        return h;
    }();
    return t;
}

// One reference at s[i] == '&'; false (nothing consumed) when it is not a known one.
bool decodificaReferencia(const QString &s, qsizetype &i, QString &out)
{
    const qsizetype fim = s.indexOf(QLatin1Char(';'), i + 1);
    // A semicolon more than 12 positions after the ampersand belongs to later text, not to a
    // reference. The longest numeric form in plain decimal, &#1114111; has its semicolon at
    // distance 9, so it fits.
    if (fim < 0 || fim - i > 12)
        return false;
    const QString nome = s.mid(i + 1, fim - i - 1);
    if (nome.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = nome.size() > 1 && (nome.at(1) == QLatin1Char('x') || nome.at(1) == QLatin1Char('X'));
        // After the # an x or X means hexadecimal: #xE7 gives 231, the same character as #231.
        // With no digits at all the conversion fails and the reference is refused.
        const uint cp = hex ? nome.mid(2).toUInt(&ok, 16) : nome.mid(1).toUInt(&ok, 10);
        // Zero and values past the last Unicode code point, 0x10FFFF, are not characters, so the
        // text is left as it was written.
        if (!ok || cp == 0 || cp > 0x10FFFF)
            return false;
        const char32_t c = cp;
        out += QString::fromUcs4(&c, 1);
    } else {
        const auto it = entidadesNomeadas().constFind(nome);
        if (it == entidadesNomeadas().constEnd())
            return false;
        out += *it;
    }
    // The index moves past the semicolon only on success. On each refusal above, i and out are
    // untouched, and the caller copies the ampersand as an ordinary character.
    i = fim + 1;
    return true;
}

// Keeps just the digits before converting, so leading zeros and punctuation do no harm: 01310-100
// becomes 1310100. Text without digits, and a number above the int range such as 2147483648, both
// give 0, so a caller cannot tell these from a real zero.
int inteiroDe(const QString &bruto)
{
    const QString d = ExtraiDigitos(bruto);
    if (d.isEmpty())
        return 0;
    bool ok = false;
    const qlonglong v = d.toLongLong(&ok);
    return ok && v <= std::numeric_limits<int>::max() ? int(v) : 0;
}

// Value of attribute a in the first start tag of element e (tags are in the reader's one form).
QString atributoDaTag(const QString &texto, const QString &e, const QString &a, bool *achou = nullptr)
{
    if (achou)
        *achou = false;
    // The space after the element name keeps infNFe from matching infNFeSupl. It also means the
    // tag must have at least one attribute to be found.
    const qsizetype p = texto.indexOf(QLatin1Char('<') + e + QLatin1Char(' '));
    if (p < 0)
        return QString();
    const qsizetype f = texto.indexOf(QLatin1Char('>'), p);
    // The search for the attribute is confined to this one start tag, so an attribute of the same
    // name in a later element is not picked up. Without a closing bracket the rest of the text is
    // taken.
    const QString tag = texto.mid(p, f < 0 ? -1 : f - p);
    // The leading space makes the whole name match: a search for Id does not stop at an attribute
    // whose name merely ends in Id. Values in single quotes are not matched.
    const QString chave = QLatin1Char(' ') + a + QStringLiteral("=\"");
    const qsizetype v = tag.indexOf(chave);
    if (v < 0)
        return QString();
    const qsizetype ini = v + chave.size();
    const qsizetype fim = tag.indexOf(QLatin1Char('"'), ini);
    if (achou)
        *achou = true;
    // Decoding comes after the cut at the closing quote, so a quote written as a reference inside
    // the value does not end it early.
    return DecodificaValorXML(tag.mid(ini, fim < 0 ? -1 : fim - ini));
}

// Typed reads from the group currently selected in a TLeitor. It holds only a reference to the
// reader and no state of its own, so one const object made at the top of a method follows each
// later change of group. The reader must outlive it.
class Campos
{
public:
    explicit Campos(TLeitor &l) : L(l) {}
    // The reader's text with no references decoded. It is used for keys, codes and base64 values;
    // str is the one for free text.
    QString esp(const char *t) const { return L.rCampo(tcEsp, QString::fromLatin1(t)).toString(); }
    QString str(const char *t) const { return DecodificaValorXML(esp(t)); }
    int inteiro(const char *t) const { return inteiroDe(esp(t)); }
    // Accepts a comma or a point as the decimal separator: 12,50 gives 12.5. Empty, malformed or
    // non-finite text gives 0, as does 1.234,56, because a thousands separator leaves two points
    // in the number.
    double dbl(const char *t) const
    {
        QString s = esp(t);
        if (s.isEmpty())
            return 0.0;
        // The usual shape (sign, digits, one separator) without the locale machinery; both
        // round correctly, so the value is the same. Anything else goes the long way.
        if (s.size() < 64) {
            // The size test above bounds n to 63, so the copy cannot run past the buffer. No
            // terminator is needed, as from_chars takes an end pointer.
            char buf[64];
            qsizetype n = 0;
            bool simples = true;
            for (const QChar c : s) {
                const char16_t u = c.unicode();
                if ((u >= '0' && u <= '9') || u == '-' || u == '.')
                    buf[n++] = char(u);
                else if (u == ',')
                    buf[n++] = '.';
                else {
                    simples = false;
                    break;
                }
            }
            double v = 0;
            if (simples) {
                const auto r = std::from_chars(buf, buf + n, v);
                // The whole text must have been consumed. With 1.2.3 the conversion stops at the
                // second point, the pointers differ, and the text goes on to the slower path,
                // which refuses it.
                if (r.ec == std::errc() && r.ptr == buf + n)
                    return std::isfinite(v) ? v : 0.0;
            }
        }
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = s.toDouble(&ok);
        return ok && std::isfinite(v) ? v : 0.0;
    }
    // Amounts pass through dbl first, so an absent or unreadable amount becomes zero instead of
    // raising.
    dec4 dec(const char *t) const { return Currency::fromDouble(dbl(t)); }
    // A date alone is stored at midnight. An absent or invalid one gives a null QDateTime, so
    // callers can test isValid.
    QDateTime data(const char *t) const
    {
        const QDate d = L.rCampo(tcDat, QString::fromLatin1(t)).toDate();
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    QDateTime dataHora(const char *t) const { return L.rCampo(tcDatHor, QString::fromLatin1(t)).toDateTime(); }
    // A time alone needs some date to live in a QDateTime. 30 December 1899 is day zero of
    // Delphi's TDateTime, so the value stands for a pure time of day; compare its time part only.
    QDateTime hora(const char *t) const
    {
        const QTime h = L.rCampo(tcHor, QString::fromLatin1(t)).toTime();
        return h.isValid() ? QDateTime(QDate(1899, 12, 30), h) : QDateTime();
    }
    template <typename E>
    E cod(E (*conv)(bool &, const QString &), const char *t) const
    {
        bool ok = false;
        // The success flag is dropped: for an absent or unknown code the result is whatever the
        // converter returns in that case. Where an unknown code must be refused, check the flag as
        // formaPagamento does.
        return conv(ok, str(t));
    }
    // For groups that identify a party by either document: CNPJ wins when it has text, otherwise
    // CPF, and the result is empty when both are missing.
    QString cnpjcpf() const
    {
        const QString c = str("CNPJ");
        return c.isEmpty() ? str("CPF") : c;
    }
    // Selects the item-th group with this tag, counting from 1, and tells whether it was found.
    // The selection is a side effect that callers rely on: the field reads that follow come from
    // this group. Loops raise item until the answer is empty, and nested groups are selected from
    // the outside in, the parent at level 2 before its child at level 3.
    bool grupo(int nivel, const char *tag, int item = 1) const
    {
        return !L.rExtrai(nivel, QString::fromLatin1(tag), QString(), item).isEmpty();
    }

private:
    TLeitor &L;
};

} // namespace

// Makes one pass from left to right and does not scan its own output again, so &amp;lt; becomes
// &lt; and not a bracket. The ends are trimmed after decoding, which also removes spaces that were
// written as references or inside CDATA.
QString DecodificaValorXML(const QString &bruto)
{
    // Most values hold neither a reference nor CDATA and can be returned without building a second
    // string.
    if (!bruto.contains(QLatin1Char('&')) && !bruto.contains(QLatin1String("<![CDATA[")))
        return bruto.trimmed();
    static const QLatin1String abreCData("<![CDATA[");
    QString out;
    out.reserve(bruto.size());
    const qsizetype n = bruto.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = bruto.at(i);
        if (c == QLatin1Char('<') && QStringView(bruto).mid(i).startsWith(abreCData)) {
            const qsizetype ini = i + abreCData.size();
            const qsizetype fim = bruto.indexOf(QLatin1String("]]>"), ini);
            // CDATA content is copied as it stands, so an ampersand sequence inside it stays
            // literal. A section without its end mark runs to the end of the value.
            out += QStringView(bruto).mid(ini, (fim < 0 ? n : fim) - ini);
            i = fim < 0 ? n : fim + 3;
            continue;
        }
        // On success the helper has already added the character and moved i past the reference. On
        // failure control falls through and the ampersand itself is copied, so A & B survives
        // unchanged.
        if (c == QLatin1Char('&') && decodificaReferencia(bruto, i, out))
            continue;
        out += c;
        ++i;
    }
    return out.trimmed();
}

// The TNFe belongs to the caller and must outlive this object; the reader is owned here. Its text
// has to be loaded before LerXml is called.
TNFeR::TNFeR(TNFe &AOwner) : m_leitor(std::make_unique<TLeitor>()), m_nfe(&AOwner) {}

TNFeR::~TNFeR() = default;

// Returns true or raises; there is no false result. Lists are cleared as their groups are read,
// but plain fields of an absent group keep what they held, so start from a fresh TNFe. An
// exception part way leaves the object partly filled.
bool TNFeR::LerXml()
{
    TLeitor &L = *m_leitor;
    TNFe &n = *m_nfe;
    L.setGrupo(L.Arquivo());

    n.infNFe.ID = atributoDaTag(L.Arquivo(), QStringLiteral("infNFe"), QStringLiteral("Id"));
    // The Id must contain at least one digit: a bare NFe prefix is refused in the same way as a
    // missing attribute.
    if (ExtraiDigitos(n.infNFe.ID).isEmpty())
        throw Exception(QStringLiteral("Não encontrei o atributo: Id"));
    QString versao = atributoDaTag(L.Arquivo(), QStringLiteral("infNFe"), QStringLiteral("versao"));
    versao.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = versao.toDouble(&ok);
    // Zero, negative and non-finite versions are refused along with text that is not a number,
    // because the group readers compare this value to choose between layouts.
    if (!ok || !std::isfinite(v) || v <= 0)
        throw Exception(QStringLiteral("Não encontrei o atributo: versao"));
    // Has to be set before any group reader runs, since they ask Versao to decide which fields
    // exist.
    n.infNFe.setVersao(v);

    // The header groups stand before the items and the later ones after them: each search runs
    // over its own part, so that a long document is not scanned whole for every group.
    const QString inteiro = L.Arquivo();
    // Both positions are -1 when there are no items. With the first det at 300 and total at 1000,
    // ide and the parties are sought in 0 to 299, the items in 300 to 999, and the rest from 1000
    // on. If a mark is missing, the searches that would use it run over the whole text.
    const qsizetype itens = inteiro.indexOf(QLatin1String("<det nItem="));
    const qsizetype total = itens < 0 ? -1 : inteiro.indexOf(QLatin1String("<total"), itens);
    if (itens >= 0)
        L.setArquivo(inteiro.left(itens));
    // Must come before LerItens: the default IPI situation of an item depends on Ide.tpNF.
    LerIde();
    LerPartes();
    // LerItens looks for the item region itself, so it needs the whole text back, not the header
    // part.
    L.setArquivo(inteiro);
    LerItens();
    if (total >= 0)
        L.setArquivo(inteiro.mid(total));
    LerTotais();
    LerTransp();
    LerCobrPag();
    LerAdicionais();
    LerAssinaturaProtocolo();
    // Puts the whole document back, so code using the reader afterwards does not find just the
    // tail that starts at total.
    L.setArquivo(inteiro);
    return true;
}

void TNFeR::LerIde()
{
    TLeitor &L = *m_leitor;
    const Campos c(L);
    TIde &ide = m_nfe->Ide;
    // The small tolerance keeps a version of 3.0 that carries a rounding error on the newer side.
    // So 3.10 and 4.00 count as v3, and 2.00 does not.
    const bool v3 = m_nfe->infNFe.Versao() >= 3.0 - 1e-9;
    if (!c.grupo(1, "ide"))
        return;
    ide.cUF = c.inteiro("cUF");
    ide.cNF = c.inteiro("cNF");
    if (ide.cNF == 0)
        ide.cNF = -2; // keeps the code 0 when the key is built again
    ide.natOp = c.str("natOp");
    ide.indPag = c.cod(StrToIndicadorPagamento, "indPag");
    ide.modelo = c.inteiro("mod");
    ide.serie = c.inteiro("serie");
    ide.nNF = c.inteiro("nNF");
    // From 3.0 on, issue and exit are single date-time fields. Earlier layouts send dates, with
    // the exit time in a field of its own that is kept apart in hSaiEnt and not merged into
    // dSaiEnt.
    if (v3) {
        ide.dEmi = c.dataHora("dhEmi");
        ide.dSaiEnt = c.dataHora("dhSaiEnt");
    } else {
        ide.dEmi = c.data("dEmi");
        ide.dSaiEnt = c.data("dSaiEnt");
        ide.hSaiEnt = c.hora("hSaiEnt");
    }
    ide.tpNF = c.cod(StrToTipoNFe, "tpNF");
    if (v3)
        ide.idDest = c.cod(StrToDestinoOperacao, "idDest");
    ide.cMunFG = c.inteiro("cMunFG");
    ide.tpImp = c.cod(StrToTipoImpressao, "tpImp");
    ide.tpEmis = c.cod(StrToTipoEmissao, "tpEmis");
    ide.cDV = c.inteiro("cDV");
    ide.tpAmb = c.cod(StrToTipoAmbiente, "tpAmb");
    ide.finNFe = c.cod(StrToFinalidadeNFe, "finNFe");
    if (v3) {
        ide.indFinal = c.cod(StrToConsumidorFinal, "indFinal");
        ide.indPres = c.cod(StrToPresencaComprador, "indPres");
    }
    ide.procEmi = c.cod(StrToProcessoEmissao, "procEmi");
    ide.verProc = c.str("verProc");
    ide.dhCont = c.dataHora("dhCont");
    ide.xJust = c.str("xJust");

    ide.NFref.Clear();
    for (int k = 1; c.grupo(2, "NFref", k); ++k) {
        TNFrefCollectionItem &r = ide.NFref.Add();
        // An NFref holds one kind of reference, but each kind is tried and the absent ones stay
        // empty. The ECF fields are read straight from the NFref without selecting an inner group,
        // so they have to be read before refNF narrows the selection.
        r.refNFe = c.esp("refNFe");
        r.refCTe = c.esp("refCTe");
        r.RefECF.modelo = c.cod(StrToECFModRef, "mod");
        r.RefECF.nECF = c.str("nECF");
        r.RefECF.nCOO = c.str("nCOO");
        if (c.grupo(3, "refNF")) {
            r.RefNF.cUF = c.inteiro("cUF");
            r.RefNF.AAMM = c.esp("AAMM");
            r.RefNF.CNPJ = c.esp("CNPJ");
            r.RefNF.modelo = c.inteiro("mod");
            r.RefNF.serie = c.inteiro("serie");
            r.RefNF.nNF = c.inteiro("nNF");
        }
        // Selects the same k-th NFref again, so that refNFP is sought from the parent and not from
        // what the refNF attempt left selected.
        L.rExtrai(2, QStringLiteral("NFref"), QString(), k);
        if (c.grupo(3, "refNFP")) {
            r.RefNFP.cUF = c.inteiro("cUF");
            r.RefNFP.AAMM = c.esp("AAMM");
            r.RefNFP.CNPJCPF = c.cnpjcpf();
            r.RefNFP.IE = c.esp("IE");
            // Going through an integer drops leading zeros, so 04 is stored as the text 4. An
            // absent model is stored as 0, not as empty text.
            r.RefNFP.modelo = QString::number(c.inteiro("mod"));
            r.RefNFP.serie = c.inteiro("serie");
            r.RefNFP.nNF = c.inteiro("nNF");
        }
    }
}

void TNFeR::LerPartes()
{
    TLeitor &L = *m_leitor;
    const Campos c(L);
    TNFe &n = *m_nfe;
    const bool v3 = n.infNFe.Versao() >= 3.0 - 1e-9;

    // Shared by the issuer's and the recipient's address, whose types differ, hence the generic
    // lambda. It reads from the current group, so the caller must have selected the address first.
    auto endereco = [&](auto &e) {
        e.xLgr = c.str("xLgr");
        e.nro = c.str("nro");
        e.xCpl = c.str("xCpl");
        e.xBairro = c.str("xBairro");
        e.cMun = c.inteiro("cMun");
        e.xMun = c.str("xMun");
        e.UF = c.str("UF");
        e.CEP = c.inteiro("CEP");
        e.cPais = c.inteiro("cPais");
        // An address that names no country is taken as Brazilian. Code and name are filled in
        // separately, each when its own field is missing.
        if (e.cPais == 0)
            e.cPais = 1058;
        e.xPais = c.str("xPais");
        if (e.xPais.isEmpty())
            e.xPais = QStringLiteral("BRASIL");
        e.fone = c.str("fone");
    };

    if (c.grupo(1, "emit")) {
        n.Emit.CNPJCPF = c.cnpjcpf();
        n.Emit.xNome = c.str("xNome");
        n.Emit.xFant = c.str("xFant");
        n.Emit.IE = c.str("IE");
        n.Emit.IEST = c.str("IEST");
        n.Emit.IM = c.str("IM");
        n.Emit.CNAE = c.str("CNAE");
        n.Emit.CRT = c.cod(StrToCRT, "CRT");
        // The address is selected after the issuer's own fields have been read, because from here
        // on reads see only enderEmit. The same order holds for dest below.
        if (c.grupo(2, "enderEmit"))
            endereco(n.Emit.EnderEmit);
    }
    if (c.grupo(1, "avulsa")) {
        TAvulsa &a = n.Avulsa;
        a.CNPJ = c.str("CNPJ");
        a.xOrgao = c.str("xOrgao");
        a.matr = c.str("matr");
        a.xAgente = c.str("xAgente");
        a.fone = c.str("fone");
        a.UF = c.str("UF");
        a.nDAR = c.str("nDAR");
        a.dEmi = c.data("dEmi");
        a.vDAR = c.dec("vDAR");
        a.repEmi = c.str("repEmi");
        a.dPag = c.data("dPag");
    }
    if (c.grupo(1, "dest")) {
        TDest &d = n.Dest;
        d.CNPJCPF = c.cnpjcpf();
        if (v3)
            d.idEstrangeiro = c.str("idEstrangeiro");
        d.xNome = c.str("xNome");
        if (v3)
            d.indIEDest = c.cod(StrToIndIEDest, "indIEDest");
        d.IE = c.str("IE");
        d.ISUF = c.str("ISUF");
        if (v3)
            d.IM = c.str("IM");
        d.Email = c.str("email");
        if (c.grupo(2, "enderDest"))
            endereco(d.EnderDest);
    } else {
        // A document without a recipient is marked as going to a non-contributor. When dest is
        // present in a layout before 3.0, indIEDest is not touched at all.
        n.Dest.indIEDest = inNaoContribuinte;
    }
    auto local = [&](auto &l) {
        l.CNPJCPF = c.cnpjcpf();
        l.xLgr = c.str("xLgr");
        l.nro = c.str("nro");
        l.xCpl = c.str("xCpl");
        l.xBairro = c.str("xBairro");
        l.cMun = c.inteiro("cMun");
        l.xMun = c.str("xMun");
        l.UF = c.str("UF");
    };
    if (c.grupo(1, "retirada"))
        local(n.Retirada);
    if (c.grupo(1, "entrega"))
        local(n.Entrega);
    // Cleared first, so reading into the same object twice does not double the list. The other
    // repeated groups follow the same pattern.
    n.autXML.Clear();
    for (int k = 1; c.grupo(1, "autXML", k); ++k)
        n.autXML.Add().CNPJCPF = c.cnpjcpf();
}

// Cuts the item region, from the first det up to total, into single items and hands each to
// LerItem. Nothing is read when either mark is missing, and Det is then left empty.
void TNFeR::LerItens()
{
    TLeitor &L = *m_leitor;
    TNFe &n = *m_nfe;
    const QString inteiro = L.Arquivo();
    n.Det.Clear();

    // Including the attribute name in the mark keeps detExport and detPag, which also begin with
    // det, from being taken for items.
    static const QString marca = QStringLiteral("<det nItem=");
    const qsizetype ini = inteiro.indexOf(marca);
    const qsizetype fimRegiao = ini < 0 ? -1 : inteiro.indexOf(QLatin1String("<total"), ini);
    if (ini >= 0 && fimRegiao >= 0) {
        QString regiao = inteiro.mid(ini, fimRegiao - ini);
        // Line breaks inside the items are removed before cutting, so they do not reach
        // descriptions. Positions from here on refer to regiao and cannot be used on inteiro.
        regiao.remove(QStringLiteral("\r\n"));
        // One pass over the region: each item is cut where the previous one ended.
        qsizetype p = regiao.indexOf(marca);
        while (p >= 0) {
            const qsizetype fim = regiao.indexOf(QLatin1String("</det>"), p);
            // The 6 is the length of the closing det tag, so the cut includes it. An item without
            // a closing tag extends to the end of the region and is therefore the last one.
            const qsizetype ate = fim < 0 ? regiao.size() : fim + 6;
            const QString item = regiao.mid(p, ate - p);
            // The number between the quotes that follow nItem= must be a whole number.
            const qsizetype q = p + marca.size();
            // The opening quote may be single or double: whichever character follows the equals
            // sign is taken as the closing one too. If the text ends too soon, numero stays empty
            // and the check below raises.
            const QChar aspa = q < regiao.size() ? regiao.at(q) : QChar();
            const qsizetype qf = regiao.indexOf(aspa, q + 1);
            const QString numero = qf < 0 ? QString() : regiao.mid(q + 1, qf - q - 1);
            bool ok = false;
            numero.toInt(&ok);
            // The digits test is needed as well because toInt accepts a sign, which an item number
            // must not have.
            if (!ok || !VerificaSomenteDigitos(numero.trimmed()))
                throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(numero));

            // The reader sees this item alone, so a field missing here cannot be picked up from
            // the next item, and the cost of a search does not grow with the number of items.
            L.setArquivo(item);
            TDetCollectionItem &d = n.Det.Add();
            // The position in the list is stored, not the number in the XML, which is only
            // checked. A first det with nItem 5 becomes item 1.
            d.Prod.nItem = n.Det.Count();
            LerItem(d);
            p = regiao.indexOf(marca, ate);
        }
    }
    L.setArquivo(inteiro);
}

void TNFeR::LerItem(TDetCollectionItem &d)
{
    TLeitor &L = *m_leitor;
    const Campos c(L);
    L.setGrupo(L.Arquivo());
    // Selecting det at level 1 lets prod, imposto and impostoDevol be sought as its level 2
    // children. infAdProd is read now, as it stands beside prod and would be out of reach once
    // prod is selected.
    c.grupo(1, "det");
    d.infAdProd = c.str("infAdProd");

    TProd &p = d.Prod;
    c.grupo(2, "prod");
    p.cProd = c.str("cProd");
    p.cEAN = c.str("cEAN");
    p.xProd = c.str("xProd");
    p.NCM = c.str("NCM");
    p.CEST = c.str("CEST");
    p.EXTIPI = c.str("EXTIPI");
    p.CFOP = c.esp("CFOP");
    p.uCom = c.str("uCom");
    p.qCom = c.dec("qCom");
    // The layout allows unit prices up to ten decimal places, so vUnCom and vUnTrib stay doubles,
    // while quantities and amounts go through dec.
    p.vUnCom = c.dbl("vUnCom");
    p.vProd = c.dec("vProd");
    p.cEANTrib = c.str("cEANTrib");
    p.uTrib = c.str("uTrib");
    p.qTrib = c.dec("qTrib");
    p.vUnTrib = c.dbl("vUnTrib");
    p.vFrete = c.dec("vFrete");
    p.vSeg = c.dec("vSeg");
    p.vDesc = c.dec("vDesc");
    p.vOutro = c.dec("vOutro");
    p.IndTot = c.cod(StrToIndicadorTotal, "indTot");
    p.xPed = c.str("xPed");
    p.nItemPed = c.str("nItemPed");
    p.nRECOPI = c.str("nRECOPI");
    p.nFCI = c.str("nFCI");

    p.NVE.Clear();
    // NVE is a repeated plain field, not a group. It is selected as if it were one so that its
    // k-th occurrence can be read.
    for (int k = 1; c.grupo(3, "NVE", k); ++k)
        p.NVE.Add().NVE = c.str("NVE");

    p.DI.Clear();
    for (int k = 1; c.grupo(3, "DI", k); ++k) {
        TDICollectionItem &di = p.DI.Add();
        di.nDi = c.str("nDI");
        di.dDi = c.data("dDI");
        di.xLocDesemb = c.str("xLocDesemb");
        di.UFDesemb = c.str("UFDesemb");
        di.dDesemb = c.data("dDesemb");
        di.tpViaTransp = c.cod(StrToTipoViaTransp, "tpViaTransp");
        di.vAFRMM = c.dec("vAFRMM");
        di.tpIntermedio = c.cod(StrToTipoIntermedio, "tpIntermedio");
        di.CNPJ = c.cnpjcpf();
        di.UFTerceiro = c.str("UFTerceiro");
        di.cExportador = c.str("cExportador");
        // The additions are one level below their DI, so this loop can run inside the outer one,
        // which goes on to the next DI of the same prod.
        for (int j = 1; c.grupo(4, "adi", j); ++j) {
            TAdiCollectionItem &a = di.adi.Add();
            a.nAdicao = c.inteiro("nAdicao");
            a.nSeqAdi = c.inteiro("nSeqAdic");
            a.cFabricante = c.str("cFabricante");
            a.vDescDI = c.dec("vDescDI");
            a.nDraw = c.str("nDraw");
        }
    }

    p.detExport.Clear();
    for (int k = 1; c.grupo(3, "detExport", k); ++k) {
        TdetExportCollectionItem &e = p.detExport.Add();
        e.nDraw = c.str("nDraw");
        if (c.grupo(4, "exportInd")) {
            e.nRE = c.str("nRE");
            e.chNFe = c.str("chNFe");
            e.qExport = c.dec("qExport");
        }
    }

    p.rastro.Clear();
    for (int k = 1; c.grupo(3, "rastro", k); ++k) {
        TrastroCollectionItem &r = p.rastro.Add();
        r.nLote = c.str("nLote");
        r.qLote = c.dec("qLote");
        r.dFab = c.data("dFab");
        r.dVal = c.data("dVal");
    }

    if (c.grupo(3, "veicProd")) {
        TveicProd &v = p.veicProd;
        v.tpOP = c.cod(StrToTipoOperacao, "tpOp");
        v.chassi = c.str("chassi");
        v.cCor = c.str("cCor");
        v.xCor = c.str("xCor");
        v.pot = c.str("pot");
        v.Cilin = c.str("cilin");
        v.pesoL = c.str("pesoL");
        v.pesoB = c.str("pesoB");
        v.nSerie = c.str("nSerie");
        v.tpComb = c.str("tpComb");
        v.nMotor = c.str("nMotor");
        v.CMT = c.str("CMT");
        v.dist = c.str("dist");
        v.anoMod = c.inteiro("anoMod");
        v.anoFab = c.inteiro("anoFab");
        v.tpPint = c.str("tpPint");
        v.tpVeic = c.inteiro("tpVeic");
        v.espVeic = c.inteiro("espVeic");
        v.VIN = c.str("VIN");
        v.condVeic = c.cod(StrToCondicaoVeiculo, "condVeic");
        v.cMod = c.str("cMod");
        v.cCorDENATRAN = c.str("cCorDENATRAN");
        v.lota = c.inteiro("lota");
        v.tpRest = c.inteiro("tpRest");
    }

    p.med.Clear();
    for (int k = 1; c.grupo(3, "med", k); ++k) {
        TmedCollectionItem &m = p.med.Add();
        m.cProdANVISA = c.str("cProdANVISA");
        m.nLote = c.str("nLote");
        m.qLote = c.dec("qLote");
        m.dFab = c.data("dFab");
        m.dVal = c.data("dVal");
        m.vPMC = c.dec("vPMC");
    }

    p.arma.Clear();
    for (int k = 1; c.grupo(3, "arma", k); ++k) {
        TarmaCollectionItem &a = p.arma.Add();
        a.tpArma = c.cod(StrToTipoArma, "tpArma");
        a.nSerie = c.str("nSerie");
        a.nCano = c.str("nCano");
        a.descr = c.str("descr");
    }

    if (c.grupo(3, "comb")) {
        TComb &k = p.comb;
        k.cProdANP = c.inteiro("cProdANP");
        k.pMixGN = c.dec("pMixGN");
        k.descANP = c.str("descANP");
        k.pGLP = c.dec("pGLP");
        k.pGNn = c.dec("pGNn");
        k.pGNi = c.dec("pGNi");
        k.vPart = c.dec("vPart");
        k.CODIF = c.esp("CODIF");
        k.qTemp = c.dec("qTemp");
        k.UFcons = c.str("UFCons");
        // The state of the fuel group is the starting value. When an ICMSCons group is present,
        // its own UFCons replaces it further down.
        k.ICMSCons.UFcons = k.UFcons;
        if (c.grupo(4, "CIDE")) {
            k.CIDE.qBCProd = c.dec("qBCProd");
            k.CIDE.vAliqProd = c.dec("vAliqProd");
            k.CIDE.vCIDE = c.dec("vCIDE");
        }
        if (c.grupo(4, "encerrante")) {
            k.encerrante.nBico = c.inteiro("nBico");
            k.encerrante.nBomba = c.inteiro("nBomba");
            k.encerrante.nTanque = c.inteiro("nTanque");
            k.encerrante.vEncIni = c.dec("vEncIni");
            k.encerrante.vEncFin = c.dec("vEncFin");
        }
        if (c.grupo(4, "ICMSComb")) {
            k.ICMS.vBCICMS = c.dec("vBCICMS");
            k.ICMS.vICMS = c.dec("vICMS");
            k.ICMS.vBCICMSST = c.dec("vBCICMSST");
            k.ICMS.vICMSST = c.dec("vICMSST");
        }
        if (c.grupo(4, "ICMSInter")) {
            k.ICMSInter.vBCICMSSTDest = c.dec("vBCICMSSTDest");
            k.ICMSInter.vICMSSTDest = c.dec("vICMSSTDest");
        }
        if (c.grupo(4, "ICMSCons")) {
            k.ICMSCons.vBCICMSSTCons = c.dec("vBCICMSSTCons");
            k.ICMSCons.vICMSSTCons = c.dec("vICMSSTCons");
            k.ICMSCons.UFcons = c.str("UFCons");
        }
    }

    LerImposto(d);
}

void TNFeR::LerImposto(TDetCollectionItem &d)
{
    TLeitor &L = *m_leitor;
    const Campos c(L);
    TImposto &imp = d.Imposto;
    c.grupo(2, "imposto");
    imp.vTotTrib = c.dec("vTotTrib");

    // The ICMS group wraps one inner group per tax situation. Fields are read from the wrapper, so
    // no inner name has to be known, and those that the situation does not use come out as zero or
    // the converter's default.
    if (c.grupo(3, "ICMS")) {
        TICMS &i = imp.ICMS;
        i.orig = c.cod(StrToOrigemMercadoria, "orig");
        i.CST = c.cod(StrToCSTIcms, "CST");
        bool ok = false;
        // The code passes through an integer, so an absent CSOSN reaches the converter as 0 and
        // not as empty text.
        i.CSOSN = StrToCSOSNIcms(ok, QString::number(c.inteiro("CSOSN")));
        i.modBC = c.cod(StrToDeterminacaoBaseIcms, "modBC");
        i.pRedBC = c.dec("pRedBC");
        i.vBC = c.dec("vBC");
        i.pICMS = c.dec("pICMS");
        i.vICMSOp = c.dec("vICMSOp");
        i.pDif = c.dec("pDif");
        i.vICMSDif = c.dec("vICMSDif");
        i.vICMS = c.dec("vICMS");
        i.vBCFCP = c.dec("vBCFCP");
        i.pFCP = c.dec("pFCP");
        i.vFCP = c.dec("vFCP");
        i.modBCST = c.cod(StrToDeterminacaoBaseIcmsST, "modBCST");
        i.pMVAST = c.dec("pMVAST");
        i.pRedBCST = c.dec("pRedBCST");
        i.vBCST = c.dec("vBCST");
        i.pICMSST = c.dec("pICMSST");
        i.vICMSST = c.dec("vICMSST");
        i.vBCFCPST = c.dec("vBCFCPST");
        i.pFCPST = c.dec("pFCPST");
        i.vFCPST = c.dec("vFCPST");
        i.UFST = c.str("UFST");
        i.pBCOp = c.dec("pBCOp");
        i.vBCSTRet = c.dec("vBCSTRet");
        i.vICMSSTRet = c.dec("vICMSSTRet");
        i.vICMSDeson = c.dec("vICMSDeson");
        i.vBCFCPSTRet = c.dec("vBCFCPSTRet");
        i.pFCPSTRet = c.dec("pFCPSTRet");
        i.vFCPSTRet = c.dec("vFCPSTRet");
        i.pST = c.dec("pST");
        i.motDesICMS = c.cod(StrToMotivoDesoneracaoICMS, "motDesICMS");
        i.pCredSN = c.dec("pCredSN");
        i.vCredICMSSN = c.dec("vCredICMSSN");
        i.vBCSTDest = c.dec("vBCSTDest");
        i.vICMSSTDest = c.dec("vICMSSTDest");
        // The partition and repeat groups carry CST 10, 90 and 41: their own fields tell them.
        const dec4 zero;
        // Needs UFST and the four retained and destination amounts read above. CST 10 with UFST SP
        // becomes cstPart10, while CST 41 becomes cstRep41 only if one of the amounts is above
        // zero; with all four at zero it stays cst41.
        if (i.CST == cst10 && !i.UFST.isEmpty())
            i.CST = cstPart10;
        else if (i.CST == cst90 && !i.UFST.isEmpty())
            i.CST = cstPart90;
        else if (i.CST == cst41 &&
                 (i.vBCSTRet > zero || i.vICMSSTRet > zero || i.vBCSTDest > zero || i.vICMSSTDest > zero))
            i.CST = cstRep41;
    }

    // Selects imposto again, because ICMSUFDest stands beside ICMS and not inside it.
    L.rExtrai(2, QStringLiteral("imposto"));
    if (c.grupo(3, "ICMSUFDest")) {
        TICMSUFDest &u = imp.ICMSUFDest;
        u.vBCUFDest = c.dec("vBCUFDest");
        u.vBCFCPUFDest = c.dec("vBCFCPUFDest");
        u.pFCPUFDest = c.dec("pFCPUFDest");
        u.pICMSUFDest = c.dec("pICMSUFDest");
        u.pICMSInter = c.dec("pICMSInter");
        u.pICMSInterPart = c.dec("pICMSInterPart");
        u.vFCPUFDest = c.dec("vFCPUFDest");
        u.vICMSUFDest = c.dec("vICMSUFDest");
        u.vICMSUFRemet = c.dec("vICMSUFRemet");
    }

    if (c.grupo(3, "IPI")) {
        TIPI &i = imp.IPI;
        i.clEnq = c.str("clEnq");
        i.CNPJProd = c.str("CNPJProd");
        i.cSelo = c.str("cSelo");
        i.qSelo = c.inteiro("qSelo");
        i.cEnq = c.str("cEnq");
        // Not taxed unless a group below names the situation.
        i.CST = m_nfe->Ide.tpNF == tnEntrada ? ipi53 : ipi03;
        // Both inner groups are asked for at level 3, the level of IPI itself, so they are sought
        // from imposto. An IPI group with neither keeps the default set just above: ipi53 for an
        // incoming document, ipi03 for an outgoing one.
        if (c.grupo(3, "IPITrib")) {
            i.CST = c.cod(StrToCstIpi, "CST");
            i.vBC = c.dec("vBC");
            i.qUnid = c.dec("qUnid");
            i.vUnid = c.dec("vUnid");
            i.pIPI = c.dec("pIPI");
            i.vIPI = c.dec("vIPI");
        } else if (c.grupo(3, "IPINT")) {
            i.CST = c.cod(StrToCstIpi, "CST");
        }
    }

    // The IPI reads have moved the selection, so imposto is made current before its remaining
    // children are read.
    L.rExtrai(2, QStringLiteral("imposto"));
    if (c.grupo(3, "II")) {
        imp.II.vBc = c.dec("vBC");
        imp.II.vDespAdu = c.dec("vDespAdu");
        imp.II.vII = c.dec("vII");
        imp.II.vIOF = c.dec("vIOF");
    }
    if (c.grupo(3, "PIS")) {
        imp.PIS.CST = c.cod(StrToCstPis, "CST");
        imp.PIS.vBC = c.dec("vBC");
        imp.PIS.pPIS = c.dec("pPIS");
        imp.PIS.vPIS = c.dec("vPIS");
        imp.PIS.qBCProd = c.dec("qBCProd");
        imp.PIS.vAliqProd = c.dec("vAliqProd");
    }
    if (c.grupo(3, "PISST")) {
        imp.PISST.vBc = c.dec("vBC");
        imp.PISST.pPis = c.dec("pPIS");
        imp.PISST.qBCProd = c.dec("qBCProd");
        imp.PISST.vAliqProd = c.dec("vAliqProd");
        imp.PISST.vPIS = c.dec("vPIS");
    }
    if (c.grupo(3, "COFINS")) {
        imp.COFINS.CST = c.cod(StrToCstCofins, "CST");
        imp.COFINS.vBC = c.dec("vBC");
        imp.COFINS.pCOFINS = c.dec("pCOFINS");
        imp.COFINS.qBCProd = c.dec("qBCProd");
        imp.COFINS.vAliqProd = c.dec("vAliqProd");
        imp.COFINS.vCOFINS = c.dec("vCOFINS");
    }
    if (c.grupo(3, "COFINSST")) {
        imp.COFINSST.vBC = c.dec("vBC");
        imp.COFINSST.pCOFINS = c.dec("pCOFINS");
        imp.COFINSST.qBCProd = c.dec("qBCProd");
        imp.COFINSST.vAliqProd = c.dec("vAliqProd");
        imp.COFINSST.vCOFINS = c.dec("vCOFINS");
    }
    if (c.grupo(3, "ISSQN")) {
        TISSQN &s = imp.ISSQN;
        s.vBC = c.dec("vBC");
        s.vAliq = c.dec("vAliq");
        s.vISSQN = c.dec("vISSQN");
        s.cMunFG = c.inteiro("cMunFG");
        s.cListServ = c.str("cListServ");
        s.cSitTrib = c.cod(StrToISSQNcSitTrib, "cSitTrib");
        s.vDeducao = c.dec("vDeducao");
        s.vOutro = c.dec("vOutro");
        s.vDescIncond = c.dec("vDescIncond");
        s.vDescCond = c.dec("vDescCond");
        s.vISSRet = c.dec("vISSRet");
        s.indISS = c.cod(StrToIndISS, "indISS");
        s.cServico = c.str("cServico");
        s.cMun = c.inteiro("cMun");
        s.cPais = c.inteiro("cPais");
        s.nProcesso = c.str("nProcesso");
        s.indIncentivo = c.cod(StrToIndIncentivo, "indIncentivo");
    }

    // impostoDevol is a sibling of imposto, so the selection goes back up to det.
    L.rExtrai(1, QStringLiteral("det"));
    if (c.grupo(2, "impostoDevol")) {
        d.pDevol = c.dec("pDevol");
        // This IPI is the one inside impostoDevol, selected just before. Its amount goes to the
        // item's vIPIDevol and does not touch Imposto.IPI.
        if (c.grupo(3, "IPI"))
            d.vIPIDevol = c.dec("vIPIDevol");
    }
}

// Reads the document totals as they were sent; nothing is summed from the items or compared with
// them. Without a total group the method leaves Total as it was.
void TNFeR::LerTotais()
{
    TLeitor &L = *m_leitor;
    const Campos c(L);
    TTotal &t = m_nfe->Total;
    const bool v3 = m_nfe->infNFe.Versao() >= 3.0 - 1e-9;
    L.setGrupo(L.Arquivo());
    if (!c.grupo(1, "total"))
        return;
    if (c.grupo(2, "ICMSTot")) {
        TICMSTot &i = t.ICMSTot;
        i.vBC = c.dec("vBC");
        i.vICMS = c.dec("vICMS");
        i.vICMSDeson = c.dec("vICMSDeson");
        i.vFCPUFDest = c.dec("vFCPUFDest");
        i.vICMSUFDest = c.dec("vICMSUFDest");
        i.vICMSUFRemet = c.dec("vICMSUFRemet");
        i.vFCP = c.dec("vFCP");
        i.vBCST = c.dec("vBCST");
        i.vST = c.dec("vST");
        i.vFCPST = c.dec("vFCPST");
        i.vFCPSTRet = c.dec("vFCPSTRet");
        i.vProd = c.dec("vProd");
        i.vFrete = c.dec("vFrete");
        i.vSeg = c.dec("vSeg");
        i.vDesc = c.dec("vDesc");
        i.vII = c.dec("vII");
        i.vIPI = c.dec("vIPI");
        i.vIPIDevol = c.dec("vIPIDevol");
        i.vPIS = c.dec("vPIS");
        i.vCOFINS = c.dec("vCOFINS");
        i.vOutro = c.dec("vOutro");
        i.vNF = c.dec("vNF");
        i.vTotTrib = c.dec("vTotTrib");
    }
    // total is selected again before each of its other children, since ICMSTot was the current
    // group.
    L.rExtrai(1, QStringLiteral("total"));
    if (c.grupo(2, "ISSQNtot")) {
        TISSQNtot &s = t.ISSQNtot;
        s.vServ = c.dec("vServ");
        s.vBC = c.dec("vBC");
        s.vISS = c.dec("vISS");
        s.vPIS = c.dec("vPIS");
        s.vCOFINS = c.dec("vCOFINS");
        // These fields are read only from version 3.0 on; for older layouts they keep their
        // earlier values.
        if (v3) {
            s.dCompet = c.data("dCompet");
            s.vDeducao = c.dec("vDeducao");
            s.vOutro = c.dec("vOutro");
            s.vDescIncond = c.dec("vDescIncond");
            s.vDescCond = c.dec("vDescCond");
            s.vISSRet = c.dec("vISSRet");
            s.cRegTrib = c.cod(StrToRegTribISSQN, "cRegTrib");
        }
    }
    L.rExtrai(1, QStringLiteral("total"));
    if (c.grupo(2, "retTrib")) {
        TretTrib &r = t.retTrib;
        r.vRetPIS = c.dec("vRetPIS");
        r.vRetCOFINS = c.dec("vRetCOFINS");
        r.vRetCSLL = c.dec("vRetCSLL");
        r.vBCIRRF = c.dec("vBCIRRF");
        r.vIRRF = c.dec("vIRRF");
        r.vBCRetPrev = c.dec("vBCRetPrev");
        r.vRetPrev = c.dec("vRetPrev");
    }
}

void TNFeR::LerTransp()
{
    TLeitor &L = *m_leitor;
    const Campos c(L);
    TTransp &t = m_nfe->Transp;
    L.setGrupo(L.Arquivo());
    if (!c.grupo(1, "transp"))
        return;
    // Read while transp is the current group. After transporta or another child is selected, these
    // three fields could no longer be reached.
    t.modFrete = c.cod(StrToModalidadeFrete, "modFrete");
    t.vagao = c.str("vagao");
    t.balsa = c.str("balsa");
    if (c.grupo(2, "transporta")) {
        t.Transporta.CNPJCPF = c.cnpjcpf();
        t.Transporta.xNome = c.str("xNome");
        t.Transporta.IE = c.str("IE");
        t.Transporta.xEnder = c.str("xEnder");
        t.Transporta.xMun = c.str("xMun");
        t.Transporta.UF = c.str("UF");
    }
    if (c.grupo(2, "retTransp")) {
        t.retTransp.vServ = c.dec("vServ");
        t.retTransp.vBCRet = c.dec("vBCRet");
        t.retTransp.pICMSRet = c.dec("pICMSRet");
        t.retTransp.vICMSRet = c.dec("vICMSRet");
        t.retTransp.CFOP = c.esp("CFOP");
        t.retTransp.cMunFG = c.inteiro("cMunFG");
    }
    if (c.grupo(2, "veicTransp")) {
        t.veicTransp.placa = c.str("placa");
        t.veicTransp.UF = c.str("UF");
        t.veicTransp.RNTC = c.str("RNTC");
    }
    t.Reboque.Clear();
    for (int k = 1; c.grupo(2, "reboque", k); ++k) {
        TreboqueCollectionItem &r = t.Reboque.Add();
        r.placa = c.str("placa");
        r.UF = c.str("UF");
        r.RNTC = c.str("RNTC");
    }
    t.Vol.Clear();
    for (int k = 1; c.grupo(2, "vol", k); ++k) {
        TVolCollectionItem &v = t.Vol.Add();
        v.qVol = c.inteiro("qVol");
        v.esp = c.str("esp");
        v.marca = c.str("marca");
        v.nVol = c.str("nVol");
        v.pesoL = c.dec("pesoL");
        v.pesoB = c.dec("pesoB");
        // The seals are children of the current volume, so they are read last, after the volume's
        // own fields.
        for (int j = 1; c.grupo(3, "lacres", j); ++j)
            v.Lacres.Add().nLacre = c.str("nLacre");
    }
}

void TNFeR::LerCobrPag()
{
    TLeitor &L = *m_leitor;
    const Campos c(L);
    TNFe &n = *m_nfe;
    L.setGrupo(L.Arquivo());
    if (c.grupo(1, "cobr")) {
        // fat and dup are asked for at level 1, like cobr itself, so they are sought from the
        // loaded text and not from within cobr. The test on cobr only decides whether to look for
        // them; without it, the existing Dup list is not cleared.
        if (c.grupo(1, "fat")) {
            n.Cobr.Fat.nFat = c.str("nFat");
            n.Cobr.Fat.vOrig = c.dec("vOrig");
            n.Cobr.Fat.vDesc = c.dec("vDesc");
            n.Cobr.Fat.vLiq = c.dec("vLiq");
        }
        n.Cobr.Dup.Clear();
        for (int k = 1; c.grupo(1, "dup", k); ++k) {
            TDupCollectionItem &d = n.Cobr.Dup.Add();
            d.nDup = c.str("nDup");
            d.dVenc = c.data("dVenc");
            d.vDup = c.dec("vDup");
        }
    }

    // Payment groups are read from version 3.0 on. For older layouts the pag list is left
    // untouched, not emptied.
    if (n.infNFe.Versao() < 3.0 - 1e-9)
        return;
    // Reads the card data of the payment just selected. The level differs by layout: card is a
    // child of pag in one form (2) and of detPag in the other (3).
    auto cartao = [&](TpagCollectionItem &p, int nivel) {
        if (!c.grupo(nivel, "card"))
            return;
        p.tpIntegra = c.cod(StrToTpIntegra, "tpIntegra");
        p.CNPJ = c.str("CNPJ");
        p.tBand = c.cod(StrToBandeiraCartao, "tBand");
        p.cAut = c.str("cAut");
    };
    n.pag.Clear();
    // The form is chosen by content and not by version number: any detPag in the loaded text means
    // the grouped form, otherwise each pag is one payment with its own change.
    const bool detalhado = L.Arquivo().contains(QLatin1String("<detPag>"));
    if (!detalhado) {
        for (int k = 1; c.grupo(1, "pag", k); ++k) {
            TpagCollectionItem &p = n.pag.Add();
            p.tPag = formaPagamento(c.str("tPag"));
            p.vPag = c.dec("vPag");
            p.vTroco = c.dec("vTroco");
            cartao(p, 2);
        }
        return;
    }
    // The 4.00 layout: one pag holding every detPag and the change of the whole sale.
    if (!c.grupo(1, "pag"))
        return;
    // Has to be read now: once a detPag is selected, fields placed directly under pag are out of
    // reach.
    const dec4 troco = c.dec("vTroco");
    for (int k = 1; c.grupo(2, "detPag", k); ++k) {
        // The item is added before its code is known. One that turns out to mean no payment is
        // deleted at the end of the pass, after which p refers to nothing and must not be used.
        // Since k counts detPag groups and not list items, the deletion does not skip a payment.
        TpagCollectionItem &p = n.pag.Add();
        // Optional here, so an absent indPag keeps the item's initial value instead of the
        // converter's answer to empty text.
        if (!c.str("indPag").isEmpty())
            p.indPag = c.cod(StrToIndicadorPagamento, "indPag");
        p.tPag = formaPagamento(c.str("tPag"));
        p.xPag = c.str("xPag");
        p.vPag = c.dec("vPag");
        cartao(p, 3);
        // Makes pag current again, after detPag and perhaps card, before the next detPag is
        // sought.
        L.rExtrai(1, QStringLiteral("pag"));
        // "No payment" is how the layout writes a document without payments, not a payment.
        if (p.tPag == fpSemPagamento)
            n.pag.Delete(n.pag.Count() - 1);
    }
    // The change of the sale is put on the last payment kept, so that adding up vTroco counts it
    // once. With payments of 50 and 60 and change of 10, the second item carries the 10. If no
    // payment remains, the change is dropped.
    if (n.pag.Count() > 0)
        n.pag[n.pag.Count() - 1].vTroco = troco;
}

void TNFeR::LerAdicionais()
{
    TLeitor &L = *m_leitor;
    const Campos c(L);
    TNFe &n = *m_nfe;
    L.setGrupo(L.Arquivo());
    if (c.grupo(1, "infAdic")) {
        TInfAdic &a = n.InfAdic;
        a.infAdFisco = c.str("infAdFisco");
        a.infCpl = c.str("infCpl");
        a.obsCont.Clear();
        for (int k = 1; c.grupo(2, "obsCont", k); ++k) {
            TobsContCollectionItem &o = a.obsCont.Add();
            // xCampo is an attribute, which the field reads do not cover, so it is taken from the
            // start tag in the text of the group just selected. It must be read before another
            // group is selected.
            o.xCampo = atributoDaTag(L.Grupo(), QStringLiteral("obsCont"), QStringLiteral("xCampo"));
            o.xTexto = c.str("xTexto");
        }
        a.obsFisco.Clear();
        for (int k = 1; c.grupo(2, "obsFisco", k); ++k) {
            TobsFiscoCollectionItem &o = a.obsFisco.Add();
            o.xCampo = atributoDaTag(L.Grupo(), QStringLiteral("obsFisco"), QStringLiteral("xCampo"));
            o.xTexto = c.str("xTexto");
        }
        a.procRef.Clear();
        for (int k = 1; c.grupo(2, "procRef", k); ++k) {
            TprocRefCollectionItem &p = a.procRef.Add();
            p.nProc = c.str("nProc");
            p.indProc = c.cod(StrToIndicadorProcesso, "indProc");
        }
    }
    if (c.grupo(1, "exporta")) {
        n.exporta.UFembarq = c.str("UFEmbarq");
        n.exporta.xLocEmbarq = c.str("xLocEmbarq");
        n.exporta.UFSaidaPais = c.str("UFSaidaPais");
        n.exporta.xLocExporta = c.str("xLocExporta");
        n.exporta.xLocDespacho = c.str("xLocDespacho");
    }
    if (c.grupo(1, "compra")) {
        n.compra.xNEmp = c.str("xNEmp");
        n.compra.xPed = c.str("xPed");
        n.compra.xCont = c.str("xCont");
    }
    if (c.grupo(1, "cana")) {
        TCana &k = n.cana;
        k.safra = c.str("safra");
        k.ref = c.str("ref");
        k.qTotMes = c.dbl("qTotMes");
        k.qTotAnt = c.dbl("qTotAnt");
        k.qTotGer = c.dbl("qTotGer");
        k.vFor = c.dec("vFor");
        k.vTotDed = c.dec("vTotDed");
        k.vLiqFor = c.dec("vLiqFor");
        k.fordia.Clear();
        for (int j = 1; c.grupo(2, "forDia", j); ++j) {
            TForDiaCollectionItem &f = k.fordia.Add();
            const QString dia = atributoDaTag(L.Grupo(), QStringLiteral("forDia"), QStringLiteral("dia"));
            // The day is checked strictly, in contrast to the other integers here, which fall back
            // to 0: a missing day or one with other characters raises.
            if (dia.isEmpty() || !VerificaSomenteDigitos(dia))
                throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(dia));
            f.dia = dia.toInt();
            f.qtde = c.dec("qtde");
        }
        // Selects cana again, as deduc stands beside forDia and not inside it.
        L.rExtrai(1, QStringLiteral("cana"));
        k.deduc.Clear();
        for (int j = 1; c.grupo(2, "deduc", j); ++j) {
            TDeducCollectionItem &d = k.deduc.Add();
            d.xDed = c.str("xDed");
            d.vDed = c.dec("vDed");
        }
    }
    if (c.grupo(1, "infRespTec")) {
        TinfRespTec &r = n.infRespTec;
        r.CNPJ = c.str("CNPJ");
        r.xContato = c.str("xContato");
        r.email = c.str("email");
        r.fone = c.str("fone");
    }
}

void TNFeR::LerAssinaturaProtocolo()
{
    TLeitor &L = *m_leitor;
    const Campos c(L);
    TNFe &n = *m_nfe;
    // The signature fields are read with the whole loaded text as the current group. That text
    // starts at total in the usual case, and the signature stands after the totals.
    L.setGrupo(L.Arquivo());
    n.signature.URI = atributoDaTag(L.Arquivo(), QStringLiteral("Reference"), QStringLiteral("URI"));
    n.signature.DigestValue = c.esp("DigestValue");
    n.signature.SignatureValue = c.esp("SignatureValue");
    n.signature.X509Certificate = c.esp("X509Certificate");

    if (c.grupo(1, "infNFeSupl")) {
        // The address is usually wrapped in CDATA, because it contains ampersands. The decoder
        // removes the wrapper and leaves the address as it is.
        n.infNFeSupl.qrCode = DecodificaValorXML(c.esp("qrCode"));
        n.infNFeSupl.urlChave = c.str("urlChave");
    }
    // Back to the whole text, since the protocol is not part of infNFeSupl.
    L.setGrupo(L.Arquivo());
    // The protocol is present when the text is the processed document, with the authority's answer
    // joined to it. For a document without one, procNFe is left as it was. The digVal read here is
    // the authority's, kept apart from the document's own DigestValue above.
    if (c.grupo(1, "protNFe")) {
        TProcNFe &p = n.procNFe;
        p.tpAmb = c.cod(StrToTipoAmbiente, "tpAmb");
        p.verAplic = c.str("verAplic");
        p.chNFe = c.str("chNFe");
        p.dhRecbto = c.dataHora("dhRecbto");
        p.nProt = c.str("nProt");
        p.digVal = c.str("digVal");
        p.cStat = c.inteiro("cStat");
        p.xMotivo = c.str("xMotivo");
    }
    L.setGrupo(L.Arquivo());
}
