/*
 * Fills the record tree of the fiscal declaration held in m_efd from the sales, purchases, stock
 * and fuel tables of the database. DadosBloco_0 comes first: it checks the layout version,
 * registers the participants, units and items that later records refer to, builds the inventory
 * list for block H and reads the coupons block C uses. DadosBloco_C then writes the documents
 * while adding up sDebitos, sCreditos and the ICMS-ST per state, and DadosBloco_E turns those sums
 * into balances, so the order 0, C, E matters. The New calls take no parent, so a child record has
 * to be created right after the parent it belongs to. Small results go through Consulta, the many
 * coupon rows through Leitura.
 */
#include "sped/filler/Rotinas_EFD.h"

#include "data/DataSet.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/SqlQuery.h"
#include "data/FbStatement.h"
#include "platform/Dialogs.h"
#include "sped/efd/VURiEFDVersoes.h"
#include "sped/efd/VURiSPEDFiscal.h"

#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

// One statement of the filler: named parameters bound, the rows read at once, columns found by
// name once per statement.
class Consulta
{
public:
    explicit Consulta(const QString &sql) { m_q.setSQL(sql); }
    Consulta &p(const char *nome, const QVariant &v)
    {
        m_q.ParamByName(QString::fromLatin1(nome)).setValue(v);
        return *this;
    }
    // Runs the statement with the parameters bound so far and stands on the first row. The cached
    // Field pointers are dropped before Open, so that none found for an earlier result is used on
    // the new one.
    Consulta &abre()
    {
        m_campos.clear();
        m_q.Open();
        m_q.First();
        return *this;
    }
    bool fim() const { return m_q.Eof(); }
    void proximo() { m_q.Next(); }
    int linhas() const { return m_q.RecordCount(); }
    // Finds a column once and keeps its Field. The map's key is the address of the name, not its
    // text, so names have to be string literals: the same text at another address only costs one
    // more look-up, but a reused buffer holding a different name would return the wrong column.
    Field &c(const char *nome)
    {
        auto it = m_campos.find(nome);
        if (it == m_campos.end())
            it = m_campos.emplace(nome, &m_q.FieldByName(QString::fromLatin1(nome))).first;
        return *it->second;
    }
    QString s(const char *nome) { return c(nome).AsString(); }
    QString t(const char *nome) { return c(nome).AsString().trimmed(); }
    double f(const char *nome) { return c(nome).AsFloat(); }
    int i(const char *nome) { return c(nome).AsInteger(); }
    // The time of day is dropped here; code that has to order documents within a day reads
    // AsDateTime through c() instead.
    QDate d(const char *nome) { return c(nome).AsDateTime().date(); }
    bool nulo(const char *nome) { return c(nome).IsNull(); }

private:
    SqlQuery m_q;
    std::unordered_map<const char *, Field *> m_campos;
};

// A statement whose rows are read one by one as they come (the many rows of a month's coupons,
// which a Consulta would first copy whole into a dataset), in a transaction the caller holds.
class Leitura
{
public:
    // Keeps a reference to the caller's transaction scope, which therefore has to outlive this
    // object. The statement itself is only leased from the connection.
    Leitura(TransactionScope &scope, const QString &sql)
        : m_scope(scope), m_st(gConexaoBD->statement(scope.tr(), sql))
    {
    }
    // The cursor is closed while the lease still holds the statement, and only then is the lease
    // given up. This also runs when an exception leaves the reading loop halfway.
    ~Leitura()
    {
        if (m_st)
            m_st->CloseCursor();
        m_st.release();
    }
    Leitura &p(const char *nome, const QVariant &v)
    {
        m_st->setParam(QString::fromLatin1(nome), v);
        return *this;
    }
    // Executes and fetches the first row at once, so fim() can be asked straight away. leCupons
    // calls it repeatedly on one object, with new parameters for each run of order ids.
    void abre()
    {
        m_st->Execute(m_scope.tr());
        m_linha = m_st->Fetch();
    }
    bool fim() const { return !m_linha; }
    void proximo() { m_linha = m_st->Fetch(); }
    // Gives the position of a column for the accessors below. The search is linear and the
    // comparison exact, so callers look names up in upper case once before the loop, not once per
    // row. A missing column throws, as a wrong index would silently read another one.
    int coluna(const char *nome) const
    {
        const auto &cs = m_st->Columns();
        for (size_t k = 0; k < cs.size(); ++k)
            if (cs[k].name == QLatin1String(nome))
                return int(k);
        throw Exception(QStringLiteral("Coluna %1 ausente na consulta.").arg(QLatin1String(nome)));
    }
    QVariant v(int c) const { return m_st->value(c); }
    bool nulo(int c) const { return m_st->isNull(c); }
    double n(int c) const { return m_st->number(c); }
    qint64 in(int c) const { return m_st->integer(c); }
    QDate dt(int c) const { return m_st->date(c); }
    QByteArrayView bytes(int c) const { return m_st->bytes(c); }
    void fecha() { m_st->CloseCursor(); }

private:
    TransactionScope &m_scope;
    FbStatementLease m_st;
    bool m_linha = false;
};

// The texts of many rows, each distinct value made into a string once: the column's bytes find
// the string made the first time.
class TextosLidos
{
public:
    // forma: what is kept of a new text (the text itself when unset).
    explicit TextosLidos(QString (*forma)(const QString &) = nullptr) : m_forma(forma) {}
    // One instance per column: a value like the previous row's is found without a look-up.
    QString operator()(const Leitura &l, int c)
    {
        // A null has no bytes to look up, so it is answered apart, with the prepared form of a
        // null text. It does not touch the remembered last value.
        if (l.nulo(c))
            return m_nulo;
        const QByteArrayView b = l.bytes(c);
        // m_temUltimo tells "nothing read yet" from an empty text: without it, a first value of
        // zero bytes would match the empty m_ultimoBytes and return a text that was never made.
        if (m_temUltimo && b == QByteArrayView(m_ultimoBytes))
            return m_ultimo;
        // fromRawData copies nothing, so the look-up of a known text allocates nothing. The view
        // belongs to the current row, which is why the insertion below stores a real copy through
        // toByteArray.
        auto it = m_textos.constFind(QByteArray::fromRawData(b.data(), b.size()));
        if (it == m_textos.constEnd()) {
            const QString v = l.v(c).toString();
            it = m_textos.insert(b.toByteArray(), m_forma ? m_forma(v) : v);
        }
        // Taken from the map's key and not from the row's view, since the view is no longer good
        // once the next row is fetched.
        m_ultimoBytes = it.key();
        m_ultimo = *it;
        m_temUltimo = true;
        return m_ultimo;
    }

private:
    QString (*m_forma)(const QString &);
    QHash<QByteArray, QString> m_textos;
    // Members are initialised in the order of their declaration, so this one has to stay below
    // m_forma, which it calls.
    const QString m_nulo = m_forma ? m_forma(QString()) : QString();
    QByteArray m_ultimoBytes;
    QString m_ultimo;
    bool m_temUltimo = false;
};

QDateTime inicioDia(const QDate &d) { return QDateTime(d, QTime(0, 0)); }
// The first moment after the day: "within the period" is [Datai, Dataf + 1 day).
QDateTime depoisDia(const QDate &d) { return QDateTime(d.addDays(1), QTime(0, 0)); }

Currency cur(double v) { return Currency::fromDouble(v); }
// Rounds to two places with halves away from zero: 0.125 becomes 12.5, then 13, then 0.13, and
// -0.125 becomes -0.13.
double r2(double v) { return std::round(v * 100.0) / 100.0; }

// A number written as text (a document number, a municipality code): its digits, without
// leading zeros; a text without digits gives 0 instead of stopping the whole file.
int inteiroDe(const QString &s)
{
    const QString d = RetornaSomenteNumeros(s);
    bool ok = false;
    // Nine digits fit an int whatever they are, so a longer text keeps its last nine:
    // "12345678901" gives 345678901.
    const int v = d.right(9).toInt(&ok);
    return ok ? v : 0;
}
QString numeroDoc(const QString &s)
{
    const QString d = RetornaSomenteNumeros(s);
    if (d.isEmpty())
        return s.trimmed();
    // The loop stops before the last digit, so a number made of zeros keeps one: "000" gives "0"
    // and "000123" gives "123". A text without digits was already returned trimmed above.
    int k = 0;
    while (k < d.size() - 1 && d.at(k) == QLatin1Char('0'))
        ++k;
    return d.mid(k);
}

// Tells whether a situation has ICMS of its own to assess. The first character is the origin of
// the goods and is skipped, so the code needs its three digits: "020" gives "20" and true, "060"
// gives false. CSOSN 900 would also pass, since its last two digits are "00"; callers that may
// hold a CSOSN check for that first.
bool cstProprio(const QString &cst) { return QStringList{"00", "10", "20", "70"}.contains(cst.mid(1, 2)); }
// Same reading of the code as cstProprio, for the situations that involve ICMS-ST. "010" and "070"
// belong to both lists, as they have own ICMS and ST together.
bool cstST(const QString &cst) { return QStringList{"10", "30", "60", "70"}.contains(cst.mid(1, 2)); }

// PIS/COFINS situation: the code or the default, as two digits when it is a known code.
QString cstPisCofins(const QString &valor, const QString &padrao)
{
    const QString v = valor.trimmed().isEmpty() ? padrao : valor.trimmed();
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok)
        return QString();
    // The default passes through the same check as the item's own value. "1" becomes "01", "57"
    // lies in none of the ranges and gives an empty text, and so does anything that is not a
    // number.
    const bool conhecido = (n >= 1 && n <= 9) || (n >= 49 && n <= 56) || (n >= 60 && n <= 66)
                           || (n >= 70 && n <= 75) || n == 98 || n == 99;
    return conhecido ? QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) : QString();
}

// The freight indicator of the NF-e's modFrete.
TVURiIndFrt indFrete(const QVariant &tipo)
{
    // Tested before toInt, because a null would read as 0 there and be declared as freight paid by
    // the issuer.
    if (!tipo.isValid() || tipo.isNull())
        return tfSemCobrancaFrete;
    switch (tipo.toInt()) {
    case 0: return tfPorContaEmitente;
    case 1: return tfPorContaDestinatario;
    case 2: return tfPorContaTerceiros;
    default: return tfSemCobrancaFrete;
    }
}

// Takes the model out of the 44-digit access key: two digits of state, four of year and month and
// fourteen of CNPJ come before it. A key that is empty or too short gives an empty or shorter
// text, which matches no model.
QString modeloDaChave(const QString &chave) { return chave.mid(20, 2); }

// An item's ICMS as this counter's CF-e and NF-e/NFC-e writers put it in the document: the CST
// in the normal regime; in the Simples Nacional (company CRT 0) the CSOSN, with no ICMS of its
// own but under CSOSN 900, and nothing for the period's assessment (paid in the Simples).
struct IcmsDeclarado
{
    QString situacao;
    double aliq = 0, base = 0, icms = 0;
    // Whether the ICMS counts among the debits of the period's assessment in block E.
    bool debito = false;
};
IcmsDeclarado icmsDeclarado(bool simples, bool cfe, const QString &cst, const QString &csosn, double aliq,
                            double base, double icms)
{
    // In the normal regime the values pass through unchanged and the situation alone decides
    // whether they are a debit.
    if (!simples)
        return {cst, aliq, base, icms, cstProprio(cst)};
    QString c;
    const QString proprio = RetornaSomenteNumeros(csosn);
    static const QStringList conhecidos = {"101", "102", "103", "201", "202", "203", "300", "400", "500", "900"};
    static const QStringList doCFe = {"102", "300", "400", "500", "900"};
    // The writers keep the item's own CSOSN (the CF-e's only those of its groups) and derive it
    // from the CST otherwise.
    if ((cfe ? doCFe : conhecidos).contains(proprio)) {
        c = proprio;
    } else {
        // The origin digit is skipped here too: CST "010" gives 10 and so CSOSN 202, "060" gives
        // 500. A text without digits reads as 0 and takes the first case. The CF-e differs from
        // the NF-e in the cases 20 and 30, where it goes to 900.
        switch (RetornaSomenteNumeros(cst).mid(1, 2).toInt()) {
        case 0: c = QStringLiteral("102"); break;
        case 10: c = QStringLiteral("202"); break;
        case 30: c = cfe ? QStringLiteral("900") : QStringLiteral("103"); break;
        case 20: c = cfe ? QStringLiteral("900") : QStringLiteral("102"); break;
        case 40: c = QStringLiteral("103"); break;
        case 41: c = QStringLiteral("400"); break;
        case 60: c = QStringLiteral("500"); break;
        default: c = QStringLiteral("900"); break;
        }
    }
    // CSOSN 900 alone keeps rate, base and tax, and even then it is no debit. For the others the
    // rate becomes 0 as well, so rows that differed only in the rate fall into one analytic line
    // later.
    if (c == QLatin1String("900"))
        return {c, aliq, base, icms, false};
    return {c, 0, 0, 0, false};
}

// What an own electronic document itself declares (the CF-e the device returned, the NF-e/NFC-e
// authorised): per item its situation (CST with its origin, or CSOSN), CFOP, rate, base and
// taxes as the document computed them, and the totals of its ICMSTot. `lido` false when the text
// holds no readable document.
struct ItemDocumento
{
    QString situacao, cfop;
    double aliq = 0, oper = 0, base = 0, icms = 0, baseSt = 0, st = 0, ipi = 0;
    // Set when the situation is a CSOSN; callers need it because "900" would otherwise pass for a
    // CST with own ICMS.
    bool csosn = false;
};
struct TotaisDocumento
{
    double vBC = 0, vICMS = 0, vBCST = 0, vST = 0, vProd = 0, vDesc = 0, vFrete = 0, vSeg = 0, vOutro = 0,
           vIPI = 0, vPIS = 0, vCOFINS = 0, vPISST = 0, vCOFINSST = 0, vNF = 0;
    double vDescSubtot = 0, vAcresSubtot = 0;   // a CF-e's discount and surcharge on its subtotal
};
struct DocumentoFiscal
{
    bool lido = false;
    int crt = 0;   // emit/CRT (NF-e) or emit/cRegTrib (CF-e): 1 Simples Nacional … 3 normal; 0 unknown
    QList<ItemDocumento> itens;
    TotaisDocumento tot;
};
// Reads the decimal point of the XML whatever the system's locale is; a text that is no number
// gives 0.
double numeroXml(QStringView t) { return t.trimmed().toDouble(); }

// The device's answer line keeps the CF-e in base64 in its seventh field.
QByteArray xmlDaRespostaSAT(const QString &resposta)
{
    // Fewer than seven fields means no document, and so does a field with invalid base64: decoding
    // stops at the error instead of returning half a file. Either way the empty result makes
    // documentoFiscal report nothing read, and the caller falls back to the order's rows.
    const QStringList f = resposta.split(QLatin1Char('|'));
    if (f.size() <= 6)
        return {};
    const auto xml = QByteArray::fromBase64Encoding(f.at(6).trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return xml ? *xml : QByteArray();
}

// Reads the XML in one pass. The names of the open elements are kept on a stack, because the same
// tag means different things by its place: vBC is an item's base inside det and the document's
// total inside ICMSTot. A det starts with cleared values and is turned into an item when it
// closes. The cfe flag changes only how the operation value and the base are worked out.
DocumentoFiscal documentoFiscal(const QByteArray &xml, bool cfe)
{
    DocumentoFiscal d;
    if (xml.isEmpty())
        return d;
    QXmlStreamReader r(xml);
    QList<QString> pilha;
    ItemDocumento item;
    QString orig, sit;
    // vItem starts at -1, a value the document does not hold, so that a net value of 0 can be told
    // from a missing field.
    double vProd = 0, vDesc = 0, vFrete = 0, vSeg = 0, vOutro = 0, vItem = -1, fcpSt = 0;
    bool temBase = false;
    // Compares the name a given number of levels above the innermost open element: 0 is the
    // element itself, 1 its parent. A stack that is too short gives false.
    const auto em = [&pilha](qsizetype deCima, QStringView nome) {
        return pilha.size() > deCima && pilha.at(pilha.size() - 1 - deCima) == nome;
    };
    while (!r.atEnd()) {
        const auto tipo = r.readNext();
        if (tipo == QXmlStreamReader::StartElement) {
            pilha.append(r.name().toString());
            // Values of the previous item have to go, since optional fields such as vDesc or
            // vFrete may be absent from the next one and would otherwise be carried into it.
            if (r.name() == u"det") {
                item = ItemDocumento();
                orig.clear();
                sit.clear();
                vProd = vDesc = vFrete = vSeg = vOutro = fcpSt = 0;
                vItem = -1;
                temBase = false;
            }
        } else if (tipo == QXmlStreamReader::Characters && !r.isWhitespace() && !pilha.isEmpty()) {
            const QString &n = pilha.last();
            const QStringView v = r.text();
            // True anywhere inside an item. The total groups are read only when it is false, which
            // keeps item fields and total fields of the same name apart.
            const bool noDet = pilha.contains(QStringLiteral("det"));
            if ((n == u"CRT" || n == u"cRegTrib") && em(1, u"emit")) {
                d.crt = v.trimmed().toInt();
            } else if (noDet && em(1, u"prod")) {
                if (n == u"CFOP")
                    item.cfop = v.trimmed().toString();
                else if (n == u"vProd")
                    vProd = numeroXml(v);
                else if (n == u"vDesc")
                    vDesc = numeroXml(v);
                else if (n == u"vFrete")
                    vFrete = numeroXml(v);
                else if (n == u"vSeg")
                    vSeg = numeroXml(v);
                else if (n == u"vOutro")
                    vOutro = numeroXml(v);
                else if (n == u"vItem")
                    vItem = numeroXml(v);
            } else if (noDet && pilha.size() >= 3 && pilha.at(pilha.size() - 3) == u"ICMS") {
                // The test above looks two levels up, because the fields sit in a group that
                // depends on the situation: with ICMS, ICMS00, vBC on the stack, the third name
                // from the end is ICMS. That way each group is read by the same code without
                // listing their names.
                if (n == u"orig" || n == u"Orig")
                    orig = v.trimmed().toString();
                else if (n == u"CST")
                    sit = v.trimmed().toString();
                else if (n == u"CSOSN") {
                    sit = v.trimmed().toString();
                    item.csosn = true;
                } else if (n == u"vBC") {
                    item.base = numeroXml(v);
                    temBase = true;
                } else if (n == u"pICMS")
                    item.aliq = numeroXml(v);
                else if (n == u"vICMS")
                    item.icms = numeroXml(v);
                else if (n == u"vBCST")
                    item.baseSt = numeroXml(v);
                else if (n == u"vICMSST")
                    item.st = numeroXml(v);
                else if (n == u"vFCPST")
                    fcpSt = numeroXml(v);
            } else if (noDet && n == u"vIPI" && em(1, u"IPITrib")) {
                // Asked of the parent IPITrib, so only the IPI of a taxed item is taken.
                item.ipi = numeroXml(v);
            } else if (!noDet && em(1, u"ICMSTot")) {
                TotaisDocumento &t = d.tot;
                const double x = numeroXml(v);
                if (n == u"vBC") t.vBC = x;
                else if (n == u"vICMS") t.vICMS = x;
                else if (n == u"vBCST") t.vBCST = x;
                else if (n == u"vST") t.vST = x;
                else if (n == u"vProd") t.vProd = x;
                else if (n == u"vDesc") t.vDesc = x;
                else if (n == u"vFrete") t.vFrete = x;
                else if (n == u"vSeg") t.vSeg = x;
                else if (n == u"vOutro") t.vOutro = x;
                else if (n == u"vIPI") t.vIPI = x;
                else if (n == u"vPIS") t.vPIS = x;
                else if (n == u"vCOFINS") t.vCOFINS = x;
                else if (n == u"vPISST") t.vPISST = x;
                else if (n == u"vCOFINSST") t.vCOFINSST = x;
                else if (n == u"vNF") t.vNF = x;
            } else if (!noDet && n == u"vCFe" && em(1, u"total")) {
                // The CF-e has its grand total in another element than the NF-e; both end up in
                // vNF, so callers read one field for the two documents.
                d.tot.vNF = numeroXml(v);
            } else if (!noDet && em(1, u"DescAcrEntr")) {
                if (n == u"vDescSubtot")
                    d.tot.vDescSubtot = numeroXml(v);
                else if (n == u"vAcresSubtot")
                    d.tot.vAcresSubtot = numeroXml(v);
            }
        } else if (tipo == QXmlStreamReader::EndElement) {
            // The stack loses its last name first; the reader still gives the name of the element
            // that has just closed, and that is what the test below uses.
            if (!pilha.isEmpty())
                pilha.removeLast();
            if (r.name() == u"det") {
                // A CSOSN stands as it is, three digits long. A CST is joined to its origin:
                // origin "1" and CST "20" give "120", the three-digit form that cstProprio and
                // cstST expect.
                item.situacao = item.csosn ? sit : orig.left(1) + sit.rightJustified(2, QLatin1Char('0'));
                if (cfe) {
                    // The CF-e gives the item's net value; its ICMS is worked out on it, with no base field.
                    item.oper = vItem >= 0 ? vItem : vProd - vDesc + vOutro;
                    // Without a rate the item has no base, so an exempt or ST item adds to the
                    // operation value alone. When vItem is missing, goods of 10.00 with 1.00 off
                    // and 0.50 of expenses give an operation value of 9.50.
                    item.base = item.aliq > 0 ? item.oper : 0;
                } else {
                    // The layout's operation value: goods less discount, plus expenses, ST and IPI.
                    item.oper = vProd - vDesc + vFrete + vSeg + vOutro + item.st + fcpSt + item.ipi;
                    // For example, goods of 100.00 less 10.00, with 5.00 of freight, 8.00 of ST
                    // and 4.00 of IPI, have an operation value of 107.00.
                    if (!temBase)
                        item.base = 0;
                }
                d.itens.append(item);
            }
        }
    }
    // A file that is cut short or malformed counts as an error even if some items were read before
    // it, and so does one without items. Callers then use the database rows for the whole document
    // and never mix the two sources.
    d.lido = !r.hasError() && !d.itens.isEmpty();
    return d;
}

// The conditions are written for the alias v that vendasDoPeriodo gives the sales table, and each
// goes with the index named below it.
const char *kNotas = "v.status_nfe = '100'";
const char *kIndiceNotas = "pedido_status_data";
const char *kManuais = "v.notamanual = 'S'";
const char *kIndiceManuais = "pedido_notamanual_data";

} // namespace

// --- shared ------------------------------------------------------------------------------------

QString TSPED_EFD::CodigoParticipante(char tipo, int id)
{
    // Five digits at least; a longer id is kept whole so that two participants never share a code.
    return QString(QLatin1Char(tipo)) + PreencheZerosEsquerda(QString::number(id), 5);
}

// The period's sales of one kind (invoices with status 100, a model, notes written by hand) read
// through the index of that kind and date: without index statistics the optimiser takes the
// date index alone and reads every coupon of the period to find a few invoices. A database set
// up before those indexes reads them by date as before.
QString TSPED_EFD::vendasDoPeriodo(const char *condicao, const char *indice)
{
    // Asked of the database once and remembered: negative means not asked yet. The three indexes
    // have to exist together, since a plan that names a missing index makes the statement fail.
    if (m_indicesPorTipo < 0) {
        Consulta c(QStringLiteral("select count(*) as n from rdb$indices where rdb$index_name in "
                                  "('PEDIDO_STATUS_DATA', 'PEDIDO_MODELO_DATA', 'PEDIDO_NOTAMANUAL_DATA')"));
        m_indicesPorTipo = c.abre().i("N") == 3 ? 1 : 0;
    }
    // Gives a derived table in parentheses without an alias, to which the caller adds its own. It
    // brings the parameters pDatai and pDataf along, so each statement built on it has to bind
    // them, with pDataf as the first moment after the period.
    return QStringLiteral("(select * from pedido v where %1 and v.data_entrega >= :pDatai "
                          "and v.data_entrega < :pDataf%2)")
        .arg(QLatin1String(condicao),
             m_indicesPorTipo ? QStringLiteral(" plan (v index (%1))").arg(QLatin1String(indice)) : QString());
}

// A negative result means that no known version covers the day; DadosBloco_0 tests for it.
int TSPED_EFD::VersaoLeiaute(const QDate &dia)
{
    return EfdVersoes::versaoDoPeriodo(dia);
}

// The company's own code wins when it has seven digits; otherwise the table of municipalities is
// searched by city and state. 0 stands for not found, not filled in, or more than one match.
int TSPED_EFD::MunicipioEmpresa(DataSet &CdsEmpresa)
{
    // An inactive dataset, a missing column and an empty dataset all read as an empty text, so the
    // caller needs no checks of its own.
    const auto emp = [&](const char *c) {
        Field *f = CdsEmpresa.Active() ? CdsEmpresa.FindField(QString::fromLatin1(c)) : nullptr;
        return f && !CdsEmpresa.IsEmpty() ? f->AsString().trimmed() : QString();
    };
    const QString proprio = RetornaSomenteNumeros(emp("COD_MUNICIPIO"));
    if (proprio.size() == 7)
        return proprio.toInt();
    const QString cidade = emp("CIDADE").toUpper(), uf = emp("UF").toUpper();
    if (cidade.isEmpty() || uf.isEmpty())
        return 0;
    // Two rows are enough to see that a name is ambiguous. In that case no code is given, rather
    // than the one that happened to come first.
    Consulta q(QStringLiteral("select first 2 m.cod_uf, m.cod_municipio from cod_mun_ibge m "
                              "where upper(m.municipio) = :pCidade and upper(m.uf_sigla) = :pUF"));
    q.p("pCidade", cidade).p("pUF", uf).abre();
    if (q.fim() || q.linhas() != 1)
        return 0;
    // The two columns are joined into one code, which is accepted only with seven digits in all:
    // two of state and five of municipality, for instance.
    const QString codigo = RetornaSomenteNumeros(q.s("COD_UF")) + RetornaSomenteNumeros(q.s("COD_MUNICIPIO"));
    return codigo.size() == 7 ? codigo.toInt() : 0;
}

void TSPED_EFD::progresso(const QString &texto, int pos, int max)
{
    if (sProgresso)
        sProgresso(texto, pos, max);
}

// Works back from today's quantity to the one at the given moment: what was sold since is added
// and what was bought since is taken off. With 10 now, 4 sold and 3 bought after the moment, the
// stock was 11. Movements at exactly that moment are not counted as later. DadosBloco_0 applies
// the same sum to all products at once.
double TSPED_EFD::RetornaEstoqueData(int idProduto, int idEmpresa, double quantidadeAtual, const QDateTime &base)
{
    Consulta c(QStringLiteral("select coalesce(sum(i.quantidade), 0) as quant from compras c "
                              "join compras_itens i on i.idcompra = c.id "
                              "where c.data_compra > :data_base and c.cancelado = 'N' and c.idempresa = :cd_empresa "
                              "and i.cancelado = 'N' and i.idproduto = :cd_produto"));
    c.p("data_base", base).p("cd_empresa", idEmpresa).p("cd_produto", idProduto).abre();
    const double comprado = c.f("QUANT");
    Consulta v(QStringLiteral("select coalesce(sum(i.quantidade), 0) as quant from pedido p "
                              "join pedido_itens i on i.idpedido = p.id "
                              "where p.data_pedido > :data_base and p.cancelado = 'N' and p.idempresa = :cd_empresa "
                              "and i.cancelado = 'N' and i.idproduto = :cd_produto"));
    v.p("data_base", base).p("cd_empresa", idEmpresa).p("cd_produto", idProduto).abre();
    const double vendido = v.f("QUANT");
    return quantidadeAtual + vendido - comprado;
}

// Adds one line to the inventory list that DadosBloco_H reads later. A negative quantity becomes
// 0, and the total is worked out from that corrected quantity. It is stored unrounded; block H
// rounds it.
void TSPED_EFD::GravaInventario(TCdsInventario &cds, int id, double custo, double quantidade, const QString &unidade)
{
    TInventarioItem it;
    it.cd_produto = id;
    it.unidade = unidade.left(6);
    it.quantidade = quantidade < 0 ? 0 : quantidade;
    it.valor = custo;
    it.total = custo * it.quantidade;
    cds.append(it);
}

QString TSPED_EFD::RetornaUFParticipante(int id)
{
    Consulta c(QStringLiteral("select c.uf_end from contato c where c.id = :pCodigo"));
    c.p("pCodigo", id).abre();
    return c.fim() ? QString() : c.t("UF_END");
}

// Keeps one entry per state, adding to it when the state is already there. Each entry later
// becomes one E200 with its E210.
void TSPED_EFD::AcumulaSTPorUF(TCdsUFST &cds, const QString &uf, double credito, double debito)
{
    for (TUFSTItem &r : cds)
        if (r.UF == uf) {
            r.CREDITO += credito;
            r.DEBITO += debito;
            return;
        }
    cds.append({uf.left(2), credito, debito});
}

// With several tanks for one product, the one with the lowest id answers; without any, the text is
// empty.
QString TSPED_EFD::RetornaTanqueProduto(int idProduto)
{
    Consulta c(QStringLiteral("select first 1 t.tanque_numero from tanques_abastec t where t.id_produto = :pID "
                              "order by t.id"));
    c.p("pID", idProduto).abre();
    return c.fim() ? QString() : c.t("TANQUE_NUMERO");
}

// Only asks whether such an item exists, so one row is enough. tipo 0 looks in the purchase items
// and any other value in the sale items; the same holds for PossuiItensIPI.
bool TSPED_EFD::PossuiItensST(int id, int tipo)
{
    Consulta c(tipo == 0 ? QStringLiteral("select first 1 i.id from compras_itens i where i.idcompra = :pID "
                                          "and i.base_icms_st > 0 and i.cst in ('010', '060', '070')")
                         : QStringLiteral("select first 1 i.id from pedido_itens i where i.idpedido = :pID "
                                          "and i.base_icms_st > 0 and i.cst in ('010', '060', '070')"));
    c.p("pID", id).abre();
    return !c.fim();
}

bool TSPED_EFD::PossuiItensIPI(int id, int tipo)
{
    Consulta c(tipo == 0
                   ? QStringLiteral("select first 1 i.id from compras_itens i where i.idcompra = :pID and i.valor_ipi > 0")
                   : QStringLiteral("select first 1 i.id from pedido_itens i where i.idpedido = :pID and i.valor_ipi > 0"));
    c.p("pID", id).abre();
    return !c.fim();
}

// Registers a unit of measure in block 0 once. Callers may pass the raw column: the text is
// trimmed, an empty one ignored and a repeated one dropped, so the same unit can be offered by
// each source of items.
void TSPED_EFD::unidade(const QString &un)
{
    const QString u = un.trimmed();
    if (u.isEmpty())
        return;
    TRegistro0190List &lista = m_efd.Bloco_0().Registro0001().Registro0190;
    if (lista.LocalizaRegistro(u))
        return;
    TRegistro0190 &r = m_efd.Bloco_0().Registro0190New();
    r.UNID = u;
    r.DESCR = QStringLiteral("Descricao ") + u;
}

// --- fiscal-printer coupons ----------------------------------------------------------------------

namespace {

// One item row of a coupon. Nulls have their own flags, because block 0 treats a missing
// description or rate as a value of its own, different from an empty text or 0.
struct ItemCupom
{
    int produto = 0;
    bool semProduto = false;   // idproduto null
    bool ativo = false;        // cancelado = 'N'
    QString descricao;
    bool descricaoNula = false;
    double aliq = 0;
    bool aliqNula = false;
    double qtd = 0, total = 0, pis = 0, cofins = 0;
    QString cfop, cst;   // cfop as digits
    // The item number that orders the items in the coupon, with the row id to settle ties.
    qint64 ordem = 0, id = 0;
    size_t dono = 0;     // the coupon
};

struct CupomECF
{
    int id = 0, coo = 0, ccf = 0;
    bool noPeriodo = false;   // dated in the period with a COO: a source of block 0's items
    QDate data;
    // ajuste is the discount less the surcharge: 2.00 off and 0.50 added give 1.50, to be taken
    // from the items; a negative value raises them.
    double vDoc = 0, pis = 0, cofins = 0, ajuste = 0;
    QString doc, cliente, serie;
    // A half-open range of positions in CuponsECF::itens; equal values mean a coupon without
    // items.
    size_t primeiro = 0, ultimo = 0;   // its items, in item order
};

// What the coupon records need of a product, read once for the whole table so that no item has to
// ask the database.
struct ProdutoCupom
{
    QString unidade, ncm;
    bool unidadeNula = false;
    QString codigo;   // its id as the item code: made once, not once per item
};

// Text compared as the database compares it: code points, the shorter padded with blanks.
int comparaTexto(const QString &a, const QString &b)
{
    // Compared by whole code points, since UTF-16 units would put characters beyond U+FFFF before
    // those from U+E000 on. With the padding, "ab" and "ab  " are equal, while "a" comes before
    // "ab" because a blank is less than "b".
    const QList<uint> x = a.toUcs4(), y = b.toUcs4();
    for (qsizetype k = 0; k < std::max(x.size(), y.size()); ++k) {
        const uint ca = k < x.size() ? x[k] : uint(' '), cb = k < y.size() ? y[k] : uint(' ');
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

// The result points into the given string and is good only while that string lives;
// semBrancosFinaisTexto makes a text of its own from it. Only blanks are dropped, not tabs or line
// ends.
QStringView semBrancosFinais(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return QStringView(s).left(n);
}

QString semBrancosFinaisTexto(const QString &s) { return semBrancosFinais(s).toString(); }

// A coupon's number as the records carry it, six digits at least.
QString numeroCupom(int coo)
{
    if (coo < 0)
        return PreencheZerosEsquerda(QString::number(coo), 6);
    // Digits come out from the last to the first and are then turned round: 1234 gives "4321",
    // filled to "432100", which reversed is "001234". The loop goes on to six digits even when the
    // number is used up, so 0 gives "000000"; a number with more digits is kept whole.
    char b[16];
    int n = 0;
    for (unsigned v = unsigned(coo); v || n < 6; v /= 10)
        b[n++] = char('0' + v % 10);
    std::reverse(b, b + n);
    return QString::fromLatin1(b, n);
}

} // namespace

// All that one reading of leCupons brought back. The coupons refer to their items, and the lists
// per serial to the coupons, by position, so neither vector may be reordered or shortened once
// these positions are set. The object is shared: block 0 leaves it in m_cupons and blocoCECF picks
// it up there.
struct TSPED_EFD::CuponsECF
{
    int empresa = 0;
    QDateTime ini, fim;
    bool periodo = false;
    QList<QPair<int, int>> faixas;   // COO ranges read, disjoint and ascending
    std::vector<CupomECF> cupons;
    std::vector<ItemCupom> itens;
    QHash<int, ProdutoCupom> produtos;
    // Per printer serial (blanks at the end dropped): the fiscal coupons (ccf > 0) in COO, id order.
    QHash<QString, std::vector<std::pair<int, size_t>>> porSerie;
    // Per printer serial: the COOs of the fiscal coupons it cancelled, ascending, without repeats.
    QHash<QString, std::vector<int>> canceladosPorSerie;

    // Tells whether this reading can answer for one Z reduction. The range has to lie inside a
    // single stored range, which works because leCupons joins ranges that touch: 1 to 50 and 51 to
    // 80 are kept as 1 to 80, so 40 to 60 is covered.
    bool cobre(int empresa_, const QDateTime &ini_, const QDateTime &fim_, int de, int ate) const
    {
        if (empresa_ != empresa || ini_ != ini || fim_ != fim)
            return false;
        for (const auto &f : faixas)
            if (f.first <= de && ate <= f.second)
                return true;
        return false;
    }
};

namespace {

// The COO ranges of the company's Z reductions in [ini, fim).
QList<QPair<int, int>> faixasZ(int empresa, const QDateTime &ini, const QDateTime &fim)
{
    // One range per reduction, in no particular order and possibly overlapping, as leCupons sorts
    // and joins them. A reduction whose last number is below its first is left out.
    QList<QPair<int, int>> faixas;
    Consulta z(QStringLiteral("select coo_inicial, coo_final from registro60m where data_movimento >= :pDatai "
                              "and data_movimento < :pDataf and idempresa = :pEmpresa"));
    z.p("pDatai", ini).p("pDataf", fim).p("pEmpresa", empresa).abre();
    for (; !z.fim(); z.proximo())
        if (z.i("COO_FINAL") >= z.i("COO_INICIAL"))
            faixas.append({z.i("COO_INICIAL"), z.i("COO_FINAL")});
    return faixas;
}

} // namespace

// The coupons (orders not cancelled with a COO) of the company dated in [ini, fim) when periodo is
// set, and those whose COO lies in one of the ranges, with all their items (of the cancelled ones
// only their printer and COO are kept): one statement for the
// orders and one per run of near order ids for the items, in one transaction; never a statement
// per coupon.
std::shared_ptr<TSPED_EFD::CuponsECF> TSPED_EFD::leCupons(int empresa, const QDateTime &ini, const QDateTime &fim,
                                                         bool periodo, QList<QPair<int, int>> faixas)
{
    auto r = std::make_shared<CuponsECF>();
    r->empresa = empresa;
    r->ini = ini;
    r->fim = fim;
    r->periodo = periodo;
    // Ranges merged; a long list of Z reductions is read through fewer, wider ranges.
    std::sort(faixas.begin(), faixas.end());
    // Ranges that overlap or follow each other become one. The sum is done in 64 bits, since a
    // range ending at the largest int would overflow when 1 is added.
    QList<QPair<int, int>> unidas;
    for (const auto &f : faixas) {
        if (!unidas.isEmpty() && qint64(f.first) <= qint64(unidas.last().second) + 1)
            unidas.last().second = std::max(unidas.last().second, f.second);
        else
            unidas.append(f);
    }
    // Each round joins the two neighbours with the smallest gap, until 32 ranges are left and the
    // condition has a bounded length. Of 10-20, 25-30 and 100-110 the first two go together, their
    // gap being 5 against 70. Coupons inside a closed gap are read as well, but blocoCECF picks
    // its coupons by each reduction's own range.
    while (unidas.size() > 32) {
        // k is the left one of the pair with the smallest gap found so far; among equal gaps the
        // first stays.
        qsizetype k = 0;
        for (qsizetype j = 1; j + 1 < unidas.size(); ++j)
            if (qint64(unidas[j + 1].first) - unidas[j].second < qint64(unidas[k + 1].first) - unidas[k].second)
                k = j;
        unidas[k].second = unidas[k + 1].second;
        unidas.removeAt(k + 1);
    }
    r->faixas = unidas;

    // The whole product table is read at once and before the return below, so even a reading
    // without coupons has it.
    Consulta prod(QStringLiteral("select id, unidade, codigo_ncm from produtos"));
    for (prod.abre(); !prod.fim(); prod.proximo())
        r->produtos.insert(prod.i("ID"), {prod.s("UNIDADE"), prod.s("CODIGO_NCM"), prod.nulo("UNIDADE"),
                                          QString::number(prod.i("ID"))});
    // Without a period and without ranges the condition would have no terms, leaving empty
    // parentheses in the statement.
    if (!periodo && unidas.isEmpty())
        return r;

    QStringList termos;
    // "+ 0": the period by its date index, not every coupon of the table by its COO index.
    if (periodo)
        termos << QStringLiteral("(p.data_entrega >= :pDatai and p.data_entrega < :pDataf and p.coo + 0 > 0)");
    // The limits are ints written into the text, so the number of ranges does not change the
    // parameters to bind.
    for (const auto &f : unidas)
        termos << QStringLiteral("p.coo between %1 and %2").arg(f.first).arg(f.second);
    // Orders and items are read in this one transaction. The inner block ends the first reading
    // before the second begins.
    TransactionScope scope(*gConexaoBD, nullptr, true);
    {
        Leitura cp(scope, QStringLiteral("select p.id, p.coo, p.ccf, cast(p.data_entrega as date) as dia, "
                                         "p.valor_total, p.valor_pis, p.valor_cofins, p.cnpjcpf, p.cliente, "
                                         "coalesce(p.desconto, 0) - coalesce(p.acrescimo, 0) as ajuste, p.numserieecf, "
                                         "p.cancelado from pedido p where p.idempresa = :pEmpresa "
                                         "and p.cancelado in ('N', 'S') and (")
                              + termos.join(QStringLiteral(" or ")) + QStringLiteral(")"));
        // The two dates appear in the statement only when the period term was added, so they are
        // bound only then.
        if (periodo)
            cp.p("pDatai", ini).p("pDataf", fim);
        cp.p("pEmpresa", empresa).abre();
        // Positions are looked up once here, since the loop below may run over a month of coupons.
        const int cId = cp.coluna("ID"), cCoo = cp.coluna("COO"), cCcf = cp.coluna("CCF"), cDia = cp.coluna("DIA"),
                  cTotal = cp.coluna("VALOR_TOTAL"), cPis = cp.coluna("VALOR_PIS"), cCofins = cp.coluna("VALOR_COFINS"),
                  cDoc = cp.coluna("CNPJCPF"), cCliente = cp.coluna("CLIENTE"), cAjuste = cp.coluna("AJUSTE"),
                  cSerie = cp.coluna("NUMSERIEECF"), cCancelado = cp.coluna("CANCELADO");
        // ini and fim are midnights: the period is the days from the first to the one before fim.
        const QDate primeiro = ini.date(), depois = fim.date();
        // The serial kept without its blanks at the end, made once per distinct serial.
        TextosLidos textosDoc, textosCliente, textosSerie(&semBrancosFinaisTexto), textosCancelado;
        for (; !cp.fim(); cp.proximo()) {
            // A cancelled order leaves only its number, under its printer's serial, and only if it
            // had both a COO and a CCF. It never becomes a CupomECF, so its items are not kept.
            if (textosCancelado(cp, cCancelado) != QLatin1String("N")) {
                if (cp.in(cCoo) > 0 && cp.in(cCcf) > 0)
                    r->canceladosPorSerie[textosSerie(cp, cSerie)].push_back(int(cp.in(cCoo)));
                continue;
            }
            CupomECF &c = r->cupons.emplace_back();
            c.id = int(cp.in(cId));
            c.coo = int(cp.in(cCoo));
            c.ccf = int(cp.in(cCcf));
            c.data = cp.dt(cDia);
            // A coupon may have come in through a COO range alone, with a date outside the period
            // or without one. The flag keeps the two reasons apart: block 0 takes items only from
            // the coupons marked here, while block C goes by the COO range.
            c.noPeriodo = periodo && c.coo > 0 && c.data.isValid() && primeiro <= c.data && c.data < depois;
            c.vDoc = cp.n(cTotal);
            c.pis = cp.n(cPis);
            c.cofins = cp.n(cCofins);
            c.ajuste = cp.n(cAjuste);
            c.doc = textosDoc(cp, cDoc).trimmed();
            c.cliente = textosCliente(cp, cCliente);
            c.serie = textosSerie(cp, cSerie);
        }
        cp.fecha();
    }
    if (!r->cupons.empty()) {
        // Pairs of order id and position in cupons, sorted by id, so that an item's order number
        // leads to its coupon by binary search while cupons stays in the order it was read.
        std::vector<std::pair<int, size_t>> ids;
        ids.reserve(r->cupons.size());
        for (size_t k = 0; k < r->cupons.size(); ++k)
            ids.emplace_back(r->cupons[k].id, k);
        std::sort(ids.begin(), ids.end());
        Leitura it(scope, QStringLiteral("select i.idpedido, i.id, i.num_item, i.idproduto, i.descricao, i.quantidade, "
                                         "i.valor_total, i.aliq_icms, i.valor_pis, i.valor_cofins, i.cfop, i.cst, "
                                         "i.cancelado from pedido_itens i where i.idpedido between :pIni and :pFim"));
        TextosLidos textosCanc, textosDescr, textosCst, digitosCfop(&RetornaSomenteNumeros);
        r->itens.reserve(r->cupons.size());
        // The items of runs of near order ids: the orders between them that are not coupons are few.
        constexpr int kSalto = 512;
        size_t k = 0;
        // Each turn reads the items of one run of ids. With orders 10, 500 and 2000, the gap of
        // 490 keeps the first two together and the gap of 1500 starts another run, so two
        // executions serve three orders.
        while (k < ids.size()) {
            size_t j = k;
            while (j + 1 < ids.size() && ids[j + 1].first - ids[j].first <= kSalto)
                ++j;
            it.p("pIni", ids[k].first).p("pFim", ids[j].first).abre();
            const int cPed = it.coluna("IDPEDIDO"), cItem = it.coluna("ID"), cNum = it.coluna("NUM_ITEM"),
                      cProd = it.coluna("IDPRODUTO"), cDescr = it.coluna("DESCRICAO"), cQtd = it.coluna("QUANTIDADE"),
                      cTot = it.coluna("VALOR_TOTAL"), cAliq = it.coluna("ALIQ_ICMS"), cPis = it.coluna("VALOR_PIS"), cCof = it.coluna("VALOR_COFINS"),
                      cCfop = it.coluna("CFOP"), cCst = it.coluna("CST"), cCanc = it.coluna("CANCELADO");
            // The items come mostly in the orders' id order: the coupon of the last one is tried first.
            size_t ultimo = k;
            for (; !it.fim(); it.proximo()) {
                const int pedido = int(it.in(cPed));
                // Items of orders that lie between two coupons but are no coupons themselves are
                // found to have no pair and are skipped.
                if (ids[ultimo].first != pedido) {
                    // The search starts from the pair with position 0, the smallest one possible
                    // for that id, so it lands on the order's pair if there is one. It stays
                    // within the run from k to j.
                    const auto achado = std::lower_bound(ids.begin() + qptrdiff(k), ids.begin() + qptrdiff(j) + 1,
                                                         std::make_pair(pedido, size_t(0)));
                    if (achado == ids.begin() + qptrdiff(j) + 1 || achado->first != pedido)
                        continue;
                    ultimo = size_t(achado - ids.begin());
                }
                ItemCupom &i = r->itens.emplace_back();
                i.semProduto = it.nulo(cProd);
                i.produto = int(it.in(cProd));
                // Cancelled items are kept too and only marked: block 0 registers their product,
                // while blocoCECF leaves them out of the coupon.
                i.ativo = textosCanc(it, cCanc) == QLatin1String("N");
                i.descricaoNula = it.nulo(cDescr);
                i.descricao = textosDescr(it, cDescr);
                i.aliqNula = it.nulo(cAliq);
                i.aliq = it.n(cAliq);
                i.qtd = it.n(cQtd);
                i.total = it.n(cTot);
                i.pis = it.n(cPis);
                i.cofins = it.n(cCof);
                i.cfop = digitosCfop(it, cCfop);
                i.cst = textosCst(it, cCst);
                // A missing item number becomes the smallest value, so such items come first in
                // their coupon, in the order of their ids.
                i.ordem = it.nulo(cNum) ? std::numeric_limits<qint64>::min() : it.in(cNum);
                i.id = it.in(cItem);
                // The position of the coupon, not the order id: the sorting and the slicing below
                // work on it.
                i.dono = ids[ultimo].second;
            }
            k = j + 1;
        }
        it.fecha();
    }
    // Reached after both readers have gone out of scope, so no cursor of theirs is still open when
    // the transaction ends.
    scope.commit();
    // The coupon comes first in the comparison, which puts the items of one coupon side by side in
    // the order of cupons. The next loop depends on that to give each coupon its range.
    const auto ordemItens = [](const ItemCupom &x, const ItemCupom &y) {
        return x.dono != y.dono ? x.dono < y.dono : x.ordem != y.ordem ? x.ordem < y.ordem : x.id < y.id;
    };
    // They usually come in that order already.
    if (!std::is_sorted(r->itens.begin(), r->itens.end(), ordemItens))
        std::sort(r->itens.begin(), r->itens.end(), ordemItens);
    // One printer's coupons come together: its list is looked up again only when the serial changes.
    std::vector<std::pair<int, size_t>> *daSerie = nullptr;
    QString serieDaLista;
    // One walk over both vectors: n only moves forward and stops at the first item of another
    // coupon. A coupon without items gets an empty range at the current position.
    for (size_t k = 0, n = 0; k < r->cupons.size(); ++k) {
        CupomECF &c = r->cupons[k];
        c.primeiro = n;
        while (n < r->itens.size() && r->itens[n].dono == k)
            ++n;
        c.ultimo = n;
        if (c.ccf > 0) {
            // The pointer leads into the hash, where a new serial may move the stored lists. It is
            // fetched again whenever the serial changes, which is also the only time something is
            // inserted, so it stays good in between.
            if (!daSerie || c.serie != serieDaLista) {
                daSerie = &r->porSerie[c.serie];
                serieDaLista = c.serie;
            }
            daSerie->emplace_back(c.coo, k);
        }
    }
    // Sorted by COO so that blocoCECF can find the start of a reduction's range by binary search;
    // repeated numbers go by order id.
    for (auto &lista : r->porSerie)
        std::sort(lista.begin(), lista.end(), [&](const auto &x, const auto &y) {
            return x.first != y.first ? x.first < y.first : r->cupons[x.second].id < r->cupons[y.second].id;
        });
    // A number cancelled more than once is declared once, so the repeats are removed after sorting
    // brought them together.
    for (auto &lista : r->canceladosPorSerie) {
        std::sort(lista.begin(), lista.end());
        lista.erase(std::unique(lista.begin(), lista.end()), lista.end());
    }
    return r;
}

// --- block 0 -----------------------------------------------------------------------------------

void TSPED_EFD::DadosBloco_0(TCdsInventario &CdsInventario, TCdsUFST &CdsUFST, DataSet &CdsEmpresa,
                             DataSet &CdsContabil, const QDate &Datai, const QDate &Dataf, const QString &CodEmp,
                             bool ListaBlocosG, bool ListaBlocosH, int pCOD_VER, int pPERFIL, int pINDICADOR,
                             int pCOD_FIN, bool pTipoProdBensConsumo, const QDateTime &pDataInventario)
{
    Q_UNUSED(ListaBlocosG);
    // toInt takes the trimmed text as a whole or fails, so a code with other characters in it
    // stops the filling before a record is created.
    bool ok = false;
    m_empresa = CodEmp.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("Código de empresa inválido: \"%1\".").arg(CodEmp));
    const QDateTime ini = inicioDia(Datai), fim = depoisDia(Dataf);

    // 1.
    CdsInventario.clear();
    // Emptied here and filled by notas in block C, so block 0 must not run again between block C
    // and block E.
    CdsUFST.clear();
    // 2. The validator takes only the version valid on the period's last day: unset, that one; a
    // period no known version covers, or another version, is refused before anything is filled.
    const int vigente = VersaoLeiaute(Dataf);
    if (vigente < 0)
        throw Exception(QStringLiteral("Nenhuma versão conhecida do leiaute da EFD vale para o período terminado em %1.")
                            .arg(Dataf.toString(QStringLiteral("dd/MM/yyyy"))));
    // A negative version asks for the one in force. The clamp serves only the message: it keeps
    // the number within the versions that CodVerToStr is given.
    if (pCOD_VER >= 0 && pCOD_VER != vigente)
        throw Exception(QStringLiteral("A versão %1 do leiaute não vale para o período terminado em %2; a vigente é a %3.")
                            .arg(CodVerToStr(TVURiCodVer(std::clamp(pCOD_VER, 0, int(EfdVersoes::kUltimaVersao)))),
                                 Dataf.toString(QStringLiteral("dd/MM/yyyy")), CodVerToStr(TVURiCodVer(vigente))));
    const TVURiCodVer versao = TVURiCodVer(vigente);
    // Each setting names its special values, and any other number falls to the last branch:
    // original file, profile A, industrial activity.
    const TVURiCodFin fin = pCOD_FIN == 1 ? raSubstituto : raOriginal;
    const TVURiIndPerfil perfil = pPERFIL == 1 ? pfPerfilB : pPERFIL == 2 ? pfPerfilC : pfPerfilA;
    const TVURiIndAtiv ativ = pINDICADOR == 1 ? atOutros : atIndustrial;

    const auto emp = [&](const char *c) {
        Field *f = CdsEmpresa.Active() ? CdsEmpresa.FindField(QString::fromLatin1(c)) : nullptr;
        return f && !CdsEmpresa.IsEmpty() ? f->AsString().trimmed() : QString();
    };
    const auto cont = [&](const char *c) {
        Field *f = CdsContabil.Active() ? CdsContabil.FindField(QString::fromLatin1(c)) : nullptr;
        return f && !CdsContabil.IsEmpty() ? f->AsString().trimmed() : QString();
    };
    TBloco_0 &b0 = m_efd.Bloco_0();
    // 3.
    TRegistro0000 &r0 = b0.Registro0000New();
    r0.COD_VER = versao;
    r0.COD_FIN = fin;
    r0.NOME = emp("RAZAO_SOCIAL");
    r0.CNPJ = emp("CNPJ_CPF");
    r0.CPF.clear();
    r0.UF = emp("UF");
    r0.IE = RetornaSomenteNumeros(emp("INSCRICAO_RG"));
    r0.COD_MUN = MunicipioEmpresa(CdsEmpresa);
    r0.IM = emp("INSC_MUNIC");
    r0.SUFRAMA = emp("COD_SUFRAMA");
    r0.IND_PERFIL = perfil;
    r0.IND_ATIV = ativ;
    // 4.
    b0.Registro0001New().IND_MOV = imComDados;
    // 5.
    TRegistro0005 &r5 = b0.Registro0005New();
    r5.FANTASIA = emp("FANTASIA");
    r5.CEP = RetornaSomenteNumeros(emp("CEP"));
    r5.ENDERECO = emp("ENDERECO");
    r5.NUM = emp("NUMERO");
    r5.COMPL = emp("COMPLEMENTO");
    r5.BAIRRO = emp("BAIRRO");
    r5.FONE = RetornaSomenteNumeros(emp("TELEFONE"));
    r5.FAX = RetornaSomenteNumeros(emp("TELEFAX"));
    r5.EMAIL = emp("EMAIL");
    // 6.
    TRegistro0100 &r100 = b0.Registro0100New();
    r100.NOME = cont("CONTABILIDADE");
    r100.CPF = cont("CPF_CONTADOR");
    r100.CRC = cont("CRC_CONTADOR");
    r100.CNPJ = cont("CNPJ");
    r100.CEP = RetornaSomenteNumeros(cont("CEP"));
    r100.ENDERECO = cont("ENDERECO");
    r100.NUM = cont("END_NUM");
    r100.COMPL = cont("END_COMPL");
    r100.BAIRRO = cont("BAIRRO");
    r100.FONE = RetornaSomenteNumeros(cont("FONE"));
    r100.FAX = RetornaSomenteNumeros(cont("FAX"));
    r100.EMAIL = cont("EMAIL");
    r100.COD_MUN = inteiroDe(cont("COD_MUNICIPIO"));
    // When the accountant of the settings is supplied, it replaces the one of the dataset
    // entirely, field by field. An empty setting therefore clears the value read above instead of
    // leaving it.
    if (sContabilista) {
        const TContabilista &k = *sContabilista;
        r100.NOME = k.NOME.trimmed();
        r100.CPF = RetornaSomenteNumeros(k.CPF);
        r100.CRC = k.CRC.trimmed();
        r100.CNPJ = RetornaSomenteNumeros(k.CNPJ);
        r100.CEP = RetornaSomenteNumeros(k.CEP);
        r100.ENDERECO = k.ENDERECO.trimmed();
        r100.NUM = k.NUM.trimmed();
        r100.COMPL = k.COMPL.trimmed();
        r100.BAIRRO = k.BAIRRO.trimmed();
        r100.FONE = RetornaSomenteNumeros(k.FONE);
        r100.FAX = RetornaSomenteNumeros(k.FAX);
        r100.EMAIL = k.EMAIL.trimmed();
        r100.COD_MUN = k.COD_MUN;
    }

    // 7. and 8. Participants.
    TRegistro0150List &part = b0.Registro0001().Registro0150;
    // Registers a contact under its code once; the query may bring the same contact in several
    // rows. The letter is part of the code, so contact 12 is C00012 as a customer and F00012 as a
    // supplier and may appear under both.
    const auto participante = [&](Consulta &q, char tipo, int id) {
        const QString codigo = CodigoParticipante(tipo, id);
        if (part.LocalizaRegistro(codigo))
            return;
        TRegistro0150 &r = b0.Registro0150New();
        r.COD_PART = codigo;
        r.NOME = q.t("NOME");
        r.COD_PAIS = QStringLiteral("01058");
        const QString doc = RetornaSomenteNumeros(q.s("CNPJ_CPF"));
        // More than eleven digits is a CNPJ and anything shorter goes to the CPF field, so at most
        // one of the two is filled.
        r.CNPJ = doc.size() > 11 ? doc : QString();
        r.CPF = doc.size() > 11 ? QString() : doc;
        const QString ie = q.t("INSC_RG");
        r.IE = ie.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0 ? QString() : ie;
        r.COD_MUN = inteiroDe(q.s("CODCIDADE"));
        r.SUFRAMA.clear();
        r.ENDERECO = q.t("ENDERECO").left(60);
        r.NUM = q.t("NUM_END");
        r.COMPL.clear();
        r.BAIRRO = q.t("BAIRRO_END");
    };
    {
        Consulta q(QStringLiteral(
            "select contato.id, nome, cnpj_cpf, insc_rg, codcidade, endereco, num_end, bairro_end, uf_end, "
            "pedido.status_nfe, pedido.chave_nfe from ")
                   + vendasDoPeriodo(kNotas, kIndiceNotas)
                   + QStringLiteral(" pedido left outer join contato on contato.id = pedido.idcliente "
            "where pedido.cancelado = 'N' and pedido.idempresa = :pEmpresa and pedido.numero_doc is not null "
            "group by contato.id, nome, cnpj_cpf, insc_rg, codcidade, endereco, num_end, bairro_end, uf_end, "
            "pedido.status_nfe, pedido.chave_nfe"));
        q.p("pDatai", ini).p("pDataf", fim).p("pEmpresa", m_empresa).abre();
        for (; !q.fim(); q.proximo()) {
            // Model 65 documents are written in block C without a participant, so their customers
            // are not registered here. The outer join gives a null id when the sale has no
            // contact.
            if (modeloDaChave(q.t("CHAVE_NFE")) == QLatin1String("65") || q.nulo("ID"))
                continue;
            participante(q, 'C', q.i("ID"));
        }
    }
    // The same flag decides in block C whether the purchases are written. It must not change
    // between the two blocks, or C100 would refer to suppliers that were not registered.
    if (sNotasEntrada) {
        Consulta q(QStringLiteral(
            "select contato.id, nome, cnpj_cpf, insc_rg, codcidade, endereco, num_end, bairro_end, uf_end, "
            "compras.status_nfe from compras left outer join contato on contato.id = compras.idfornecedor "
            "where compras.data_compra >= :pDatai and compras.data_compra < :pDataf "
            "and (compras.status_nfe = '100' or compras.status_nfe is null) and compras.cancelado = 'N' "
            "and compras.idempresa = :pEmpresa and compras.nota is not null "
            "group by contato.id, nome, cnpj_cpf, insc_rg, codcidade, endereco, num_end, bairro_end, uf_end, "
            "compras.status_nfe"));
        q.p("pDatai", ini).p("pDataf", fim).p("pEmpresa", m_empresa).abre();
        for (; !q.fim(); q.proximo())
            if (!q.nulo("ID"))
                participante(q, 'F', q.i("ID"));
    }

    // 9. Units.
    const auto unidades = [&](const QString &sql, const std::function<bool(Consulta &)> &filtro) {
        // Each statement passed in has to use the three parameters bound below and return a column
        // named UNIDADE. The filter is optional and sees the current row.
        Consulta q(sql);
        q.p("pDatai", ini).p("pDataf", fim).p("pEmpresa", m_empresa).abre();
        for (; !q.fim(); q.proximo())
            if (!filtro || filtro(q))
                unidade(q.s("UNIDADE"));
    };
    // A purchase without a status is accepted as well, as a paper invoice has none.
    const auto statusEntrada = [](Consulta &q) {
        const QString s = q.t("STATUS_NFE");
        return s.isEmpty() || s == QLatin1String("100");
    };
    // Own invoices with a key are declared without their items, as notas does in block C. Only
    // those without a key need their units and products in block 0.
    const auto notaSemChave = [](Consulta &q) {
        return q.t("STATUS_NFE") == QLatin1String("100") && q.t("CHAVE_NFE").isEmpty();
    };
    if (sNotasEntrada)
        unidades(QStringLiteral("select p.unidade, c.status_nfe from compras c "
                                "left outer join compras_itens i on i.idcompra = c.id "
                                "left outer join produtos p on p.id = i.idproduto "
                                "where c.data_compra >= :pDatai and c.data_compra < :pDataf and c.cancelado = 'N' "
                                "and c.nota is not null and c.idempresa = :pEmpresa and p.unidade <> ''"),
                 statusEntrada);
    unidades(QStringLiteral("select pr.unidade, p.status_nfe, p.chave_nfe from ") + vendasDoPeriodo(kNotas, kIndiceNotas)
                 + QStringLiteral(" p left outer join pedido_itens i on i.idpedido = p.id "
                                  "left outer join produtos pr on i.idproduto = pr.id "
                                  "where p.cancelado = 'N' and p.numero_doc is not null and p.idempresa = :pEmpresa "
                                  "and pr.unidade <> ''"),
             notaSemChave);
    unidades(QStringLiteral("select p.unidade from registro61 r left outer join produtos p on r.idproduto = p.id "
                            "where r.data_emissao >= :pDatai and r.data_emissao < :pDataf "
                            "and r.idempresa = :pEmpresa and p.unidade <> ''"),
             {});
    unidades(QStringLiteral("select pr.unidade from ") + vendasDoPeriodo(kManuais, kIndiceManuais)
                 + QStringLiteral(" p left outer join pedido_itens i on i.idpedido = p.id "
                            "left outer join produtos pr on i.idproduto = pr.id "
                            "where coalesce(p.numero_doc, '') <> '' and p.modelo = '2D' and p.notamanual = 'S' "
                            "and p.coo > 0 and p.cancelado = 'N' and p.idempresa = :pEmpresa and pr.unidade <> ''"),
             {});
    // The coupon items' units are taken below with the coupon items, in the same statement.

    // 10. Items.
    TRegistro0200List &itens = b0.Registro0001().Registro0200;
    // The first source that brings a code decides its description, unit and rate, since later ones
    // find it registered and return. The order of the calls below is therefore the order of
    // precedence, with purchases ahead of sales and the inventory last.
    const auto item = [&](const QString &codigo, const QString &descr, const QString &barra, const QString &un,
                          const QString &ncm, double aliq) {
        if (codigo.isEmpty() || itens.LocalizaRegistro(codigo))
            return;
        TRegistro0200 &r = b0.Registro0200New();
        r.COD_ITEM = codigo;
        r.DESCR_ITEM = descr;
        r.COD_BARRA = barra;
        r.COD_ANT_ITEM.clear();
        r.UNID_INV = un;
        r.TIPO_ITEM = tiMercadoriaRevenda;
        r.COD_NCM = ncm.trimmed();
        r.ALIQ_ICMS = QVariant(r2(aliq));
    };
    // Runs one source of items and offers each row to item. barra is null when the source has no
    // bar code, and aparaUnidade chooses between the trimmed unit and the raw column.
    const auto fonte = [&](const QString &sql, const std::function<bool(Consulta &)> &filtro, const char *id,
                           const char *descr, const char *barra, bool aparaUnidade, const char *aliq) {
        Consulta q(sql);
        q.p("pDatai", ini).p("pDataf", fim).p("pEmpresa", m_empresa).abre();
        for (; !q.fim(); q.proximo()) {
            if (filtro && !filtro(q))
                continue;
            item(QString::number(q.i(id)), q.t(descr), barra ? q.s(barra) : QString(),
                 aparaUnidade ? q.t("UNIDADE") : q.s("UNIDADE"), q.s("CODIGO_NCM"), q.f(aliq));
        }
    };
    if (sNotasEntrada)
        fonte(QStringLiteral("select i.idproduto, pr.unidade, i.descricao, pr.ean13, i.aliq_icms, c.status_nfe, "
                             "c.chave_nfe, pr.codigo_ncm from compras c "
                             "left outer join compras_itens i on i.idcompra = c.id "
                             "left outer join produtos pr on pr.id = i.idproduto "
                             "where c.data_compra >= :pDatai and c.data_compra < :pDataf and c.cancelado = 'N' "
                             "and c.nota is not null and c.idempresa = :pEmpresa and i.idproduto > 0"),
              statusEntrada, "IDPRODUTO", "DESCRICAO", "EAN13", true, "ALIQ_ICMS");
    // Ends inside an open where clause with a blank after it, so the caller continues with "and"
    // and its own conditions.
    const auto itensPedido = [this](const char *tipo, const char *indice) {
        return QStringLiteral("select i.idproduto, pr.unidade, i.descricao, i.ean13, i.aliq_icms, p.status_nfe, "
                              "p.chave_nfe, pr.codigo_ncm from ")
               + vendasDoPeriodo(tipo, indice)
               + QStringLiteral(" p left outer join pedido_itens i on i.idpedido = p.id "
                                "left outer join produtos pr on i.idproduto = pr.id "
                                "where p.idempresa = :pEmpresa and i.idproduto > 0 ");
    };
    fonte(itensPedido(kNotas, kIndiceNotas) + QStringLiteral("and p.cancelado = 'N' and p.numero_doc is not null"),
          notaSemChave, "IDPRODUTO", "DESCRICAO", "EAN13", true, "ALIQ_ICMS");
    fonte(itensPedido(kManuais, kIndiceManuais)
              + QStringLiteral("and coalesce(p.numero_doc, '') <> '' and p.modelo = '2D' "
                               "and p.notamanual = 'S' and p.coo > 0 and p.cancelado = 'N'"),
          {}, "IDPRODUTO", "DESCRICAO", "EAN13", true, "ALIQ_ICMS");
    fonte(QStringLiteral("select r.idproduto, pr.unidade, pr.descricao, pr.ean13, r.aliq_icms, pr.codigo_ncm "
                         "from registro61 r left outer join produtos pr on r.idproduto = pr.id "
                         "where r.data_emissao >= :pDatai and r.data_emissao < :pDataf "
                         "and r.idempresa = :pEmpresa and r.id > 0"),
          {}, "IDPRODUTO", "DESCRICAO", "EAN13", true, "ALIQ_ICMS");
    // Every coupon item, taxed or not (the C425 rows list the untaxed ones as well), and its unit:
    // each distinct product, description and rate once, in that order. The same reading brings
    // the coupons of the period's Z reductions for block C.
    {
        // The old set is dropped before the new one is read, so the two are not in memory at the
        // same time. The ranges of the Z reductions are asked only for profile A, the one that
        // lists single coupons in block C.
        m_cupons.reset();
        m_cupons = leCupons(m_empresa, ini, fim, true,
                            pPERFIL == 0 ? faixasZ(m_empresa, ini, fim) : QList<QPair<int, int>>());
        // The different versions of each product found on the coupons. The pointers lead into
        // m_cupons->itens, which stays unchanged while this block runs.
        QHash<int, QList<const ItemCupom *>> porProduto;
        for (const CupomECF &c : m_cupons->cupons) {
            if (!c.noPeriodo)
                continue;
            for (size_t k = c.primeiro; k < c.ultimo; ++k) {
                const ItemCupom &i = m_cupons->itens[k];
                if (i.semProduto)
                    continue;   // no product: neither unit nor item
                QList<const ItemCupom *> &vs = porProduto[i.produto];
                // Two nulls count as equal and a null differs from any value; blanks at the end of
                // a description make no difference. The rate is compared only when both sides have
                // one.
                const auto igual = [&](const ItemCupom *x) {
                    return x->descricaoNula == i.descricaoNula && x->aliqNula == i.aliqNula
                           && (x->aliqNula || x->aliq == i.aliq)
                           && (x->descricaoNula || semBrancosFinais(x->descricao) == semBrancosFinais(i.descricao));
                };
                if (std::none_of(vs.cbegin(), vs.cend(), igual))
                    vs.append(&i);
            }
        }
        // A hash has no order of its own; sorting the ids makes the file come out the same on each
        // run.
        QList<int> produtos = porProduto.keys();
        std::sort(produtos.begin(), produtos.end());
        for (const int id : produtos) {
            QList<const ItemCupom *> &vs = porProduto[id];
            // Nulls first, as the database orders them.
            std::sort(vs.begin(), vs.end(), [](const ItemCupom *x, const ItemCupom *y) {
                if (x->descricaoNula != y->descricaoNula)
                    return x->descricaoNula;
                if (!x->descricaoNula) {
                    const int c = comparaTexto(x->descricao, y->descricao);
                    if (c != 0)
                        return c < 0;
                }
                if (x->aliqNula != y->aliqNula)
                    return x->aliqNula;
                return !x->aliqNula && x->aliq < y->aliq;
            });
            const auto p = m_cupons->produtos.constFind(id);
            const bool existe = p != m_cupons->produtos.constEnd();
            // The item call keeps only the first version of a product, so the sorting above
            // decides which description and rate are declared: a missing description first, then
            // the lowest text, then the lowest rate. A product that is no longer in the table
            // still gets its item, with empty unit and NCM.
            for (const ItemCupom *v : vs) {
                if (existe && !p->unidadeNula)
                    unidade(p->unidade);
                if (id > 0)
                    item(QString::number(id), v->descricao.trimmed(), QString(), existe ? p->unidade : QString(),
                         existe ? p->ncm : QString(), v->aliq);
            }
        }
    }

    // 11. Inventory.
    if (ListaBlocosH) {
        // Only products with a stock row for this company are considered. Goods for the company's
        // own consumption come in only when pTipoProdBensConsumo is set.
        Consulta q(QStringLiteral("select p.id, p.unidade, p.descricao, p.codigo_ncm, p.aliquota_icms, e.quantidade, "
                                  "p.preco_compra, p.ean13 from produtos p join estoque e on p.id = e.idproduto "
                                  "where e.idempresa = :pEmpresa")
                   + (pTipoProdBensConsumo ? QString() : QStringLiteral(" and p.bens_consumo = 'N'"))
                   + QStringLiteral(" order by p.id"));
        q.p("pEmpresa", m_empresa).abre();
        // What each product took in and gave out after the inventory moment, read at once for all
        // products instead of two statements per product.
        QHash<int, double> movimento;
        // Adds each product's movement with a sign: purchases after the moment count against it
        // and sales in its favour. With 8 in stock now, 3 bought and 5 sold since, movimento holds
        // 2 and the inventory quantity is 10.
        const auto soma = [&](const QString &sql, double sinal) {
            Consulta m(sql);
            m.p("data_base", pDataInventario).p("cd_empresa", m_empresa).abre();
            for (; !m.fim(); m.proximo())
                movimento[m.i("IDPRODUTO")] += sinal * m.f("QUANT");
        };
        soma(QStringLiteral("select i.idproduto, sum(i.quantidade) as quant from compras c "
                            "join compras_itens i on i.idcompra = c.id "
                            "where c.data_compra > :data_base and c.cancelado = 'N' and c.idempresa = :cd_empresa "
                            "and i.cancelado = 'N' group by i.idproduto"),
             -1.0);
        // "p.id + 0": the sales after the moment by their date index, then their items (not every
        // item of the table, in product order, each looking up its sale).
        soma(QStringLiteral("select i.idproduto, sum(i.quantidade) as quant from pedido p "
                            "join pedido_itens i on i.idpedido = p.id + 0 "
                            "where p.data_pedido > :data_base and p.cancelado = 'N' and p.idempresa = :cd_empresa "
                            "and i.cancelado = 'N' group by i.idproduto"),
             1.0);
        const int total = q.linhas();
        const QString texto = QStringLiteral("Processando o inventário");
        progresso(texto, 0, total);
        int n = 0;
        for (; !q.fim(); q.proximo()) {
            const int id = q.i("ID");
            // A product without later movement is not in the hash, and value() then gives 0. What
            // was zero or negative at that moment is left out of the inventory.
            const double quant = q.f("QUANTIDADE") + movimento.value(id);
            if (quant > 0) {
                // The lines of block H name the product and its unit, so both are registered here,
                // where block 0 is being filled.
                unidade(q.s("UNIDADE"));
                item(QString::number(id), q.t("DESCRICAO"), q.s("EAN13"), q.s("UNIDADE"), q.s("CODIGO_NCM"),
                     q.f("ALIQUOTA_ICMS"));
                // A failure on one product is shown to the user and the loop goes on with the
                // next.
                try {
                    GravaInventario(CdsInventario, id, q.f("PRECO_COMPRA"), quant, q.s("UNIDADE"));
                } catch (const std::exception &) {
                    ShowError(QStringLiteral("Erro ao gravar inventário. Verifique!"));
                }
            }
            ++n;
            progresso(texto + QStringLiteral(":") + PreencheZerosEsquerda(QString::number(n), 6) + QStringLiteral("/")
                          + PreencheZerosEsquerda(QString::number(total), 6),
                      n, total);
        }
    }
    // 12.
    sControleBlocoG = false;
}

// --- block C: invoices -------------------------------------------------------------------------

void TSPED_EFD::DadosBloco_C(TCdsUFST &CdsUFST, const QString &Notas, const QString &BufNotas, const QString &CodEmp,
                             const QDate &Datai, const QDate &Dataf, bool VerificaSTIPI,
                             bool CalcularIndiceDespesasAcessorias, int pPerfil)
{
    Q_UNUSED(Notas);
    Q_UNUSED(BufNotas);
    bool ok = false;
    const int empresa = CodEmp.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("Código de empresa inválido: \"%1\".").arg(CodEmp));
    // Kept for DadosBloco_1, which has no company parameter of its own.
    m_empresa = empresa;
    {
        Consulta crt(QStringLiteral("select crt from empresa where id = :pEmpresa"));
        crt.p("pEmpresa", empresa).abre();
        // As the writers read it: no company row or no CRT is the Simples Nacional.
        m_simples = crt.fim() || crt.i("CRT") == 0;
    }
    // The sums start again here and grow through the methods called below. DadosBloco_E reads
    // them, so it has to follow this method in the same run.
    sDebitos = sCreditos = sDebitosST = sCreditosST = 0;
    m_efd.Bloco_C().RegistroC001New().IND_MOV = imComDados;
    if (sNotasEntrada)
        notas(CdsUFST, empresa, Datai, Dataf, VerificaSTIPI, CalcularIndiceDespesasAcessorias, true);
    notas(CdsUFST, empresa, Datai, Dataf, VerificaSTIPI, CalcularIndiceDespesasAcessorias, false);
    // Manual consumer invoices are written by day in profile B and one by one in profile A;
    // profile C has neither. The printer coupons and the CF-e get the profile and decide for
    // themselves.
    if (pPerfil == 1)
        blocoCConsumidorB(empresa, Datai, Dataf);
    else if (pPerfil == 0)
        blocoCConsumidorA(empresa, Datai, Dataf);
    blocoCECF(empresa, Datai, Dataf, pPerfil);
    blocoCCFe(empresa, Datai, Dataf, pPerfil);
    // "With data" announces records under C001: a period without documents has none.
    TRegistroC001 &c001 = m_efd.Bloco_C().RegistroC001();
    if (c001.RegistroC100.Count() == 0 && c001.RegistroC300.Count() == 0 && c001.RegistroC350.Count() == 0
        && c001.RegistroC400.Count() == 0 && c001.RegistroC495.Count() == 0 && c001.RegistroC500.Count() == 0
        && c001.RegistroC600.Count() == 0 && c001.RegistroC700.Count() == 0 && c001.RegistroC800.Count() == 0
        && c001.RegistroC860.Count() == 0)
        c001.IND_MOV = imSemDados;
}

// Purchase (entrada) or sales invoices: the same records from the two pairs of tables.
void TSPED_EFD::notas(TCdsUFST &CdsUFST, int empresa, const QDate &Datai, const QDate &Dataf, bool VerificaSTIPI,
                      bool indice, bool entrada)
{
    {
        const QString tabela = entrada ? QStringLiteral("compras") : QStringLiteral("pedido");
        const QString itens = entrada ? QStringLiteral("compras_itens") : QStringLiteral("pedido_itens");
        const QString chaveItem = entrada ? QStringLiteral("idcompra") : QStringLiteral("idpedido");
        const QString data = entrada ? QStringLiteral("data_compra") : QStringLiteral("data_entrega");
        const QString numero = entrada ? QStringLiteral("nota") : QStringLiteral("numero_doc");
        const QString part = entrada ? QStringLiteral("idfornecedor") : QStringLiteral("idcliente");
        // The five texts are put in together, so a percent sign inside one of them is not taken
        // for a place mark. Sales have their date condition inside vendasDoPeriodo, which is why
        // the last text is empty for them. The condition on cf also drops documents without a
        // classification, as a null never equals 'N'.
        Consulta q(QStringLiteral("select distinct d.id, d.%1 as participante, d.%2 as numero, d.%3 as data_doc, "
                                  "d.tipo_frete, d.status_nfe, d.valor_total, d.desconto, d.valor, d.base_icms, "
                                  "d.valor_icms, d.base_icms_st, d.devolucao, d.valor_icms_st, d.valor_ipi, "
                                  "d.valor_pis, d.valor_cofins, d.chave_nfe, d.valor_frete, d.valor_outros, "
                                  "d.valor_seguro from %4 d left outer join classificacao cf on d.id_classificacao = cf.id "
                                  "where %5 d.cancelado = 'N' "
                                  "and d.%2 is not null and d.idempresa = :pEmpresa and cf.apropriar_icms_ap = 'N' "
                                  "order by d.%3, d.id")
                       .arg(part, numero, data, entrada ? tabela : vendasDoPeriodo(kNotas, kIndiceNotas),
                            entrada ? QStringLiteral("d.data_compra >= :pDatai and d.data_compra < :pDataf and")
                                    : QString()));
        q.p("pDatai", inicioDia(Datai)).p("pDataf", depoisDia(Dataf)).p("pEmpresa", empresa).abre();
        const int total = q.linhas();
        const QString texto = entrada ? QStringLiteral("Registros de Entrada") : QStringLiteral("Registros de Saidas");
        progresso(texto, 0, total);
        TBloco_C &bc = m_efd.Bloco_C();
        int n = 0;
        // Progress is part of the loop's step, so documents skipped by continue are counted too
        // and the bar reaches its end.
        for (; !q.fim(); q.proximo(), progresso(texto, ++n, total)) {
            const QString status = q.t("STATUS_NFE");
            if (entrada ? !(status.isEmpty() || status == QLatin1String("100")) : status != QLatin1String("100"))
                continue;
            const int id = q.i("ID");
            const QString chave = q.t("CHAVE_NFE");
            const QString modelo = chave.isEmpty() ? QString() : modeloDaChave(chave);
            // A purchase that is no return was issued by the supplier. A return is entered with a
            // document of the company's own.
            const bool terceiros = entrada && q.t("DEVOLUCAO") == QLatin1String("N");
            const double valorTotal = q.f("VALOR_TOTAL"), valorIpi = q.f("VALOR_IPI");
            TRegistroC100 &c = bc.RegistroC100New();
            c.IND_OPER = entrada ? tpEntradaAquisicao : tpSaidaPrestacao;
            c.IND_EMIT = terceiros ? edTerceiros : edEmissaoPropria;
            // Has to give the same code that block 0 registered: F for suppliers, C for customers,
            // and none for model 65, whose customers were left out there.
            c.COD_PART = !entrada && modelo == QLatin1String("65") ? QString()
                                                                   : CodigoParticipante(entrada ? 'F' : 'C', q.i("PARTICIPANTE"));
            // Without a key there is no model to read, and the document is declared as model 01.
            c.COD_MOD = chave.isEmpty() ? QStringLiteral("01") : modelo;
            c.COD_SIT = sdRegular;
            // An electronic document's series is the one its key holds.
            c.SER = RetornaSomenteNumeros(chave).size() == 44 ? QString::number(RetornaSomenteNumeros(chave).mid(22, 3).toInt())
                                                              : QString();
            c.NUM_DOC = numeroDoc(q.s("NUMERO"));
            c.CHV_NFE = chave;
            c.DT_DOC = c.DT_E_S = q.d("DATA_DOC");
            // The document's total, IPI included, as the invoice states it.
            c.VL_DOC = cur(valorTotal);
            c.IND_PGTO = tpPrazo;
            c.VL_DESC = cur(q.f("DESCONTO"));
            c.VL_ABAT_NT = Currency();
            c.VL_MERC = cur(q.f("VALOR"));
            c.IND_FRT = indFrete(q.c("TIPO_FRETE").Value());
            c.VL_FRT = cur(q.f("VALOR_FRETE"));
            c.VL_SEG = cur(q.f("VALOR_SEGURO"));
            c.VL_OUT_DA = cur(q.f("VALOR_OUTROS"));
            c.VL_BC_ICMS = cur(q.f("BASE_ICMS"));
            c.VL_ICMS = cur(q.f("VALOR_ICMS"));
            c.VL_BC_ICMS_ST = cur(q.f("BASE_ICMS_ST"));
            c.VL_ICMS_ST = cur(q.f("VALOR_ICMS_ST"));
            c.VL_IPI = cur(valorIpi);
            c.VL_PIS = cur(q.f("VALOR_PIS"));
            c.VL_COFINS = cur(q.f("VALOR_COFINS"));
            c.VL_PIS_ST = c.VL_COFINS_ST = Currency();
            // Without an ST item the withheld tax and the IPI are taken off the document's value:
            // a total of 120.00 with 12.00 of ST and 8.00 of IPI becomes 100.00. Where a kept XML
            // can be read, its own totals replace these values further down.
            if (VerificaSTIPI) {
                if (!PossuiItensST(id, entrada ? 0 : 1)) {
                    c.VL_DOC = cur(valorTotal - q.f("VALOR_ICMS_ST") - valorIpi);
                    c.VL_BC_ICMS_ST = c.VL_ICMS_ST = Currency();
                }
                if (!PossuiItensIPI(id, entrada ? 0 : 1))
                    c.VL_IPI = Currency();
            }
            // The share of the document that is the ICMS base, used to scale the values of the
            // C170 and C190 records. With a base of 80.00 on a total of 100.00 it is 0.8. It stays
            // 1 unless the option is on and the document has other expenses.
            double V = 1;
            if (indice && q.f("VALOR_OUTROS") > 0) {
                const double base = entrada ? valorTotal : q.f("VALOR");
                if (base != 0)
                    V = q.f("BASE_ICMS") * 100 / base / 100;
            }
            const int idPart = q.i("PARTICIPANTE");
            // Items.
            const bool listaItens = chave.isEmpty() || terceiros;
            if (listaItens) {
                Consulta it(QStringLiteral(
                                "select i.idproduto, p.unidade, i.aliq_icms, i.aliq_icms_st, i.aliq_ipi, i.aliq_pis, "
                                "i.aliq_cofins, i.cst, i.cfop, i.cst_ipi, i.cst_pis, i.cst_cofins, p.combustivel, "
                                "sum(i.quantidade) as qtd_produto, sum(i.valor_total) as total_produto, "
                                "sum(i.desconto) as val_desc, sum(i.base_icms) as val_base_icms, "
                                "sum(i.valor_icms) as val_icms, sum(i.base_icms_st) as val_base_icms_sub, "
                                "sum(i.valor_icms_st) as val_icms_sub, sum(i.base_ipi) as val_base_ipi, "
                                "sum(i.valor_ipi) as val_ipi, sum(i.base_pis) as val_base_pis, "
                                "sum(i.valor_pis) as val_pis, sum(i.base_cofins) as val_base_cofins, "
                                "sum(i.valor_cofins) as val_cofins from %1 i "
                                "left outer join produtos p on i.idproduto = p.id "
                                "where i.%2 = :pID and coalesce(i.cancelado, 'N') = 'N' "
                                "group by i.idproduto, p.unidade, i.aliq_icms, i.aliq_icms_st, i.aliq_ipi, i.aliq_pis, "
                                "i.aliq_cofins, i.cst, i.cfop, i.cst_ipi, i.cst_pis, i.cst_cofins, p.combustivel")
                                .arg(itens, chaveItem));
                it.p("pID", id).abre();
                // The statement groups the rows, so one C170 stands for all rows of a product with
                // the same rates and codes. The number counts these groups and is not the item
                // number of the document.
                int num = 0;
                for (; !it.fim(); it.proximo()) {
                    TRegistroC170 &r = bc.RegistroC170New();
                    r.NUM_ITEM = PreencheZerosEsquerda(QString::number(++num), 3);
                    r.COD_ITEM = QString::number(it.i("IDPRODUTO"));
                    r.QTD = it.f("QTD_PRODUTO");
                    r.UNID = it.s("UNIDADE");
                    r.VL_ITEM = cur(it.f("TOTAL_PRODUTO"));
                    r.VL_DESC = cur(it.f("VAL_DESC"));
                    r.IND_MOV = mfNao;
                    r.CST_ICMS = it.t("CST");
                    r.CFOP = RetornaSomenteNumeros(it.s("CFOP"));
                    r.VL_BC_ICMS = cur(it.f("VAL_BASE_ICMS") * V);
                    r.ALIQ_ICMS = cur(it.f("ALIQ_ICMS"));
                    r.VL_ICMS = cur(it.f("VAL_ICMS") * V);
                    r.VL_BC_ICMS_ST = cur(it.f("VAL_BASE_ICMS_SUB"));
                    r.ALIQ_ST = cur(it.f("ALIQ_ICMS_ST"));
                    r.VL_ICMS_ST = cur(it.f("VAL_ICMS_SUB"));
                    r.IND_APUR = iaMensal;
                    // Without a code of its own, the item takes 49 on a purchase and 99 on a sale.
                    r.CST_IPI = it.t("CST_IPI").isEmpty() ? (entrada ? QStringLiteral("49") : QStringLiteral("99"))
                                                          : it.t("CST_IPI");
                    r.VL_BC_IPI = cur(it.f("VAL_BASE_IPI"));
                    r.ALIQ_IPI = cur(it.f("ALIQ_IPI"));
                    r.VL_IPI = cur(it.f("VAL_IPI"));
                    // The defaults for PIS and COFINS are the other way round from those of the
                    // IPI: 99 on purchases, 49 on sales.
                    const QString padrao = entrada ? QStringLiteral("99") : QStringLiteral("49");
                    r.CST_PIS = cstPisCofins(it.s("CST_PIS"), padrao);
                    r.VL_BC_PIS = cur(it.f("VAL_BASE_PIS"));
                    r.ALIQ_PIS_PERC = cur(it.f("ALIQ_PIS"));
                    r.VL_PIS = cur(it.f("VAL_PIS"));
                    r.CST_COFINS = cstPisCofins(it.s("CST_COFINS"), padrao);
                    r.VL_BC_COFINS = cur(it.f("VAL_BASE_COFINS"));
                    r.ALIQ_COFINS_PERC = cur(it.f("ALIQ_COFINS"));
                    r.VL_COFINS = cur(it.f("VAL_COFINS"));
                    // Only purchased fuel names the tank it went into, as a child of the C170 just
                    // created.
                    if (entrada && it.t("COMBUSTIVEL") == QLatin1String("S")) {
                        TRegistroC171 &t = bc.RegistroC171New();
                        t.NUM_TANQUE = RetornaTanqueProduto(it.i("IDPRODUTO"));
                        t.QTDE = it.f("QTD_PRODUTO");
                    }
                }
            }
            // Analytic rows.
            Consulta an(QStringLiteral("select i.cst, %3 as csosn, i.cfop, i.aliq_icms, sum(i.valor_total) as total_produto, "
                                       "sum(i.base_icms) as val_base_icms, sum(i.valor_icms) as val_icms, "
                                       "sum(i.base_icms_st) as val_base_icms_sub, sum(i.valor_icms_st) as val_icms_sub, "
                                       "sum(i.valor_ipi) as val_ipi from %1 i where i.%2 = :pID "
                                       "and coalesce(i.cancelado, 'N') = 'N' group by i.cst, 2, i.cfop, i.aliq_icms")
                            .arg(itens, chaveItem, entrada ? QStringLiteral("cast(null as char(3))") : QStringLiteral("i.csosn")));
            // "group by ..., 2" means the second column of the select, which is the CSOSN for
            // sales and a typed null for purchases. Grouping by position lets one text serve both
            // tables.
            an.p("pID", id).abre();
            // Expenses of the document as a whole, which no item row holds. They are added to the
            // first analytic line below and then set to 0, so that they count once.
            double despesas = q.f("VALOR_FRETE") + q.f("VALOR_SEGURO") + q.f("VALOR_OUTROS");
            QString uf;
            bool ufLida = false;
            // Own electronic documents declare what they say: the kept XML's items and totals; without
            // it, what their writer put in them by the regime.
            const bool declarado = !entrada && !chave.isEmpty();
            bool simples = m_simples;
            DocumentoFiscal documento;
            if (declarado) {
                Consulta x(QStringLiteral("select x.arquivo_xml from nfe_xml x where x.chave_nfe = :pChave"));
                // NF-e and NFC-e are stored under "NFe" followed by the digits of the key, while
                // blocoCCFe looks its documents up by the digits alone.
                x.p("pChave", QStringLiteral("NFe") + RetornaSomenteNumeros(chave)).abre();
                if (!x.fim())
                    documento = documentoFiscal(x.s("ARQUIVO_XML").toUtf8(), false);
                // The regime written in the document goes before the company's present one, so an
                // invoice issued before a change of regime is still declared as it was issued.
                if (documento.crt > 0)
                    simples = documento.crt != 3;
            }
            // One future C190: the sums of the items that share situation, CFOP and rate.
            struct Analitico
            {
                QString cst, cfop;
                double aliq = 0, opr = 0, base = 0, icms = 0, baseSt = 0, st = 0, ipi = 0;
                bool debito = false;
            };
            QList<Analitico> linhas;
            // Finds the line of this combination or adds it. Rates are compared at two places, so
            // tiny differences in a double open no second line. The reference leads into the list
            // and is good only until the next call, which may append.
            const auto linha = [&linhas](const QString &cst, const QString &cfop, double aliq) -> Analitico & {
                for (Analitico &y : linhas)
                    if (y.cst == cst && y.cfop == cfop && r2(y.aliq) == r2(aliq))
                        return y;
                linhas.append({cst, cfop, aliq});
                return linhas.last();
            };
            if (documento.lido) {
                const TotaisDocumento &t = documento.tot;
                // The document's own totals replace those of the database row, including what
                // VerificaSTIPI changed above.
                c.VL_DOC = cur(t.vNF);
                c.VL_DESC = cur(t.vDesc);
                c.VL_MERC = cur(t.vProd);
                c.VL_FRT = cur(t.vFrete);
                c.VL_SEG = cur(t.vSeg);
                c.VL_OUT_DA = cur(t.vOutro);
                c.VL_BC_ICMS = cur(t.vBC);
                c.VL_ICMS = cur(t.vICMS);
                c.VL_BC_ICMS_ST = cur(t.vBCST);
                c.VL_ICMS_ST = cur(t.vST);
                c.VL_IPI = cur(t.vIPI);
                c.VL_PIS = cur(t.vPIS);
                c.VL_COFINS = cur(t.vCOFINS);
                for (const ItemDocumento &it : documento.itens) {
                    Analitico &l = linha(it.situacao, RetornaSomenteNumeros(it.cfop), it.aliq);
                    l.opr += it.oper;
                    l.base += it.base;
                    l.icms += it.icms;
                    l.baseSt += it.baseSt;
                    l.st += it.st;
                    l.ipi += it.ipi;
                    // The CSOSN flag is tested first, because cstProprio would take "900" for a
                    // CST ending in "00" and add the tax to the debits.
                    l.debito = !it.csosn && cstProprio(it.situacao);
                }
                // The items' operation values already hold the document's expenses.
                despesas = 0;
                // The items already hold the values as they were declared, so they must not be
                // scaled again.
                V = 1;
            }
            // The layout leaves an NFC-e's PIS/COFINS empty.
            if (modelo == QLatin1String("65"))
                c.VL_PIS = c.VL_COFINS = Currency();
            for (; !documento.lido && !an.fim(); an.proximo()) {
                const QString cstItem = an.s("CST");
                // Starts with the row as it is stored, which is right for purchases and for
                // invoices without a key. For an own electronic document it is then replaced by
                // what the regime lets the document declare.
                IcmsDeclarado x{cstItem, an.f("ALIQ_ICMS"), an.f("VAL_BASE_ICMS"), an.f("VAL_ICMS"), cstProprio(cstItem)};
                if (declarado)
                    x = icmsDeclarado(simples, false, cstItem.trimmed(), an.t("CSOSN"), an.f("ALIQ_ICMS"),
                                      an.f("VAL_BASE_ICMS"), an.f("VAL_ICMS"));
                Analitico *l = &linha(x.situacao, RetornaSomenteNumeros(an.s("CFOP")), x.aliq);
                // The withheld tax is part of the operation value: goods of 100.00 with 8.00 of ST
                // count as 108.00.
                l->opr += an.f("TOTAL_PRODUTO") + an.f("VAL_ICMS_SUB");
                l->base += x.base;
                l->icms += x.icms;
                l->baseSt += an.f("VAL_BASE_ICMS_SUB");
                l->st += an.f("VAL_ICMS_SUB");
                l->ipi += an.f("VAL_IPI");
                l->debito = x.debito;
            }
            if (declarado && simples && !documento.lido) {
                // The Simples Nacional document sums only the ICMS it declared.
                double base = 0, icms = 0;
                for (const Analitico &a : linhas)
                    base += a.base, icms += a.icms;
                c.VL_BC_ICMS = cur(base * V);
                c.VL_ICMS = cur(icms * V);
            }
            for (const Analitico &a : linhas) {
                const QString &cst = a.cst;
                double opr = a.opr;
                // The first line takes all the expenses: with 5.00 of freight and 3.00 of other
                // costs it grows by 8.00, and the following lines find 0.
                if (despesas > 0) {
                    opr += despesas;
                    despesas = 0;
                }
                TRegistroC190 &r = bc.RegistroC190New();
                r.VL_OPR = cur(opr * V);
                r.CST_ICMS = cst;
                r.CFOP = a.cfop;
                r.COD_OBS.clear();
                r.ALIQ_ICMS = cur(a.aliq);
                r.VL_BC_ICMS = cur(a.base * V);
                r.VL_ICMS = cur(a.icms * V);
                r.VL_BC_ICMS_ST = cur(a.baseSt);
                r.VL_ICMS_ST = cur(a.st);
                r.VL_RED_BC = Currency();
                r.VL_IPI = cur(a.ipi);
                // Purchases feed the credits and sales the debits, with the same scaled value that
                // the record shows.
                if (a.debito)
                    (entrada ? sCreditos : sDebitos) += a.icms * V;
                // Only an operation that withheld ICMS-ST opens its state's assessment (CST 060 was
                // withheld earlier and carries none).
                if ((cstST(cst) || (declarado && simples)) && a.st != 0) {
                    const double st = a.st;
                    (entrada ? sCreditosST : sDebitosST) += st;
                    // The state is read at most once per document, and only when a line has tax
                    // withheld, so most documents need no extra statement.
                    if (!ufLida) {
                        uf = RetornaUFParticipante(idPart);
                        ufLida = true;
                    }
                    AcumulaSTPorUF(CdsUFST, uf, entrada ? st : 0, entrada ? 0 : st);
                }
            }
        }
    }
    if (!entrada)
        notasCanceladas(empresa, Datai, Dataf);
}

// The own electronic documents cancelled (or denied) at the authority: the layout keeps their
// operation, issuer, model, situation, series, number and key, and nothing else.
void TSPED_EFD::notasCanceladas(int empresa, const QDate &Datai, const QDate &Dataf)
{
    // Through the index of status and date: the period's coupons are not read to find them.
    Consulta q(QStringLiteral("select d.id, d.numero_doc, d.chave_nfe, d.status_nfe from ")
               + vendasDoPeriodo("v.status_nfe in ('101', '135', '155', '110', '301', '302')", kIndiceNotas)
               + QStringLiteral(" d where d.idempresa = :pEmpresa and d.cancelado = 'S' "
                                "and coalesce(d.chave_nfe, '') <> '' order by d.data_entrega, d.id"));
    q.p("pDatai", inicioDia(Datai)).p("pDataf", depoisDia(Dataf)).p("pEmpresa", empresa).abre();
    TBloco_C &bc = m_efd.Bloco_C();
    for (; !q.fim(); q.proximo()) {
        const QString chave = RetornaSomenteNumeros(q.s("CHAVE_NFE"));
        // Series, number and model are cut out of the key by position, so a key without its 44
        // digits cannot be declared.
        if (chave.size() != 44)
            continue;
        const QString modelo = modeloDaChave(chave);
        if (modelo != QLatin1String("55") && modelo != QLatin1String("65"))
            continue;
        const int status = q.t("STATUS_NFE").toInt();
        TRegistroC100 &c = bc.RegistroC100New();
        c.IND_OPER = tpSaidaPrestacao;
        c.IND_EMIT = edEmissaoPropria;
        c.COD_MOD = modelo;
        // The statuses 110, 301 and 302 are denials; the other ones let through by the statement
        // are cancellations.
        c.COD_SIT = (status == 110 || status == 301 || status == 302) ? sdDoctoDenegado : sdCancelado;
        c.SER = QString::number(chave.mid(22, 3).toInt());
        // The key holds the number in nine digits from position 25, so it can stand in for an
        // empty column: "000001234" gives 1234.
        c.NUM_DOC = q.nulo("NUMERO_DOC") ? QString::number(chave.mid(25, 9).toInt()) : numeroDoc(q.s("NUMERO_DOC"));
        c.CHV_NFE = chave;
    }
}

// --- block C: manual consumer invoices ------------------------------------------------------------

void TSPED_EFD::blocoCConsumidorB(int empresa, const QDate &Datai, const QDate &Dataf)
{
    TBloco_C &bc = m_efd.Bloco_C();
    // Three levels come out of one table: a C300 per model, series and day, under it a C320 per
    // situation, CFOP and rate, and under that a C321 per row. Each level runs its own statement
    // for the row above it.
    Consulta q(QStringLiteral("select r.modelo, r.serie, cast(r.data_emissao as date) as dia, sum(r.total) as total, "
                              "sum(r.valor_pis) as valor_pis, sum(r.valor_cofins) as valor_cofins, "
                              "min(r.num_ordem) as primeiro, max(r.num_ordem) as ultimo from registro61 r "
                              "where r.data_emissao >= :pDatai and r.data_emissao < :pDataf "
                              "and r.idempresa = :pIDEmpresa group by 1, 2, 3 order by 3, 1, 2"));
    q.p("pDatai", inicioDia(Datai)).p("pDataf", depoisDia(Dataf)).p("pIDEmpresa", empresa).abre();
    for (; !q.fim(); q.proximo()) {
        const QDate dia = q.d("DIA");
        TRegistroC300 &c = bc.RegistroC300New();
        c.COD_MOD = q.t("MODELO");
        c.SER = q.t("SERIE");
        c.SUB.clear();
        // The numbers of this model and series of the day.
        c.NUM_DOC_INI = q.t("PRIMEIRO");
        c.NUM_DOC_FIN = q.t("ULTIMO");
        c.DT_DOC = dia;
        c.VL_DOC = cur(q.f("TOTAL"));
        c.VL_PIS = cur(q.f("VALOR_PIS"));
        c.VL_COFINS = cur(q.f("VALOR_COFINS"));
        Consulta a(QStringLiteral("select r.cst, r.cfop, r.aliq_icms, sum(r.total) as total, "
                                  "sum(r.base_icms) as base_icms, sum(r.valor_icms) as valor_icms, "
                                  "sum(r.total - r.base_icms) as red_base from registro61 r "
                                  "where r.data_emissao >= :pDia and r.data_emissao < :pDiaSeg "
                                  "and r.idempresa = :pIDEmpresa and coalesce(r.modelo, '') = :pModelo "
                                  "and coalesce(r.serie, '') = :pSerie group by r.cst, r.cfop, r.aliq_icms"));
        // Model and series are compared through coalesce, since a null would match no parameter.
        // The raw texts are bound, not the trimmed ones written to the record.
        a.p("pDia", inicioDia(dia)).p("pDiaSeg", depoisDia(dia)).p("pIDEmpresa", empresa)
            .p("pModelo", q.s("MODELO")).p("pSerie", q.s("SERIE")).abre();
        for (; !a.fim(); a.proximo()) {
            TRegistroC320 &t = bc.RegistroC320New();
            t.CST_ICMS = a.s("CST");
            t.CFOP = RetornaSomenteNumeros(a.s("CFOP"));
            t.ALIQ_ICMS = cur(a.f("ALIQ_ICMS"));
            t.VL_OPR = cur(a.f("TOTAL"));
            t.VL_BC_ICMS = cur(a.f("BASE_ICMS"));
            t.VL_ICMS = cur(a.f("VALOR_ICMS"));
            t.VL_RED_BC = cur(a.f("RED_BASE"));
            // The debit is added once per group here; the items below repeat the same tax and must
            // not add it again.
            if (cstProprio(t.CST_ICMS))
                sDebitos += a.f("VALOR_ICMS");
            // The items of this situation, CFOP and rate only.
            Consulta it(QStringLiteral("select r.idproduto, r.quantidade, p.unidade, r.valor, r.total, r.base_icms, "
                                       "r.valor_icms, r.valor_pis, r.valor_cofins from registro61 r "
                                       "left outer join produtos p on r.idproduto = p.id "
                                       "where r.data_emissao >= :pDia and r.data_emissao < :pDiaSeg "
                                       "and r.idempresa = :pIDEmpresa and coalesce(r.modelo, '') = :pModelo "
                                       "and coalesce(r.serie, '') = :pSerie and coalesce(r.cst, '') = :pCST "
                                       "and coalesce(r.cfop, '') = :pCFOP and coalesce(r.aliq_icms, 0) = :pAliq "
                                       "order by r.id"));
            // Situation, CFOP and rate are bound as the group row gave them, so the items listed
            // are the ones that were summed in it.
            it.p("pDia", inicioDia(dia)).p("pDiaSeg", depoisDia(dia)).p("pIDEmpresa", empresa)
                .p("pModelo", q.s("MODELO")).p("pSerie", q.s("SERIE")).p("pCST", a.s("CST"))
                .p("pCFOP", a.s("CFOP")).p("pAliq", a.f("ALIQ_ICMS")).abre();
            for (; !it.fim(); it.proximo()) {
                TRegistroC321 &r = bc.RegistroC321New();
                r.COD_ITEM = QString::number(it.i("IDPRODUTO"));
                r.QTD = it.f("QUANTIDADE");
                r.UNID = it.s("UNIDADE");
                r.VL_ITEM = cur(it.f("TOTAL"));
                r.VL_DESC = Currency();
                r.VL_BC_ICMS = cur(it.f("BASE_ICMS"));
                r.VL_ICMS = cur(it.f("VALOR_ICMS"));
                r.VL_PIS = cur(it.f("VALOR_PIS"));
                r.VL_COFINS = cur(it.f("VALOR_COFINS"));
            }
        }
    }
}

void TSPED_EFD::blocoCConsumidorA(int empresa, const QDate &Datai, const QDate &Dataf)
{
    TBloco_C &bc = m_efd.Bloco_C();
    {
        // One C350 per invoice: series, number, day and the customer's document. Its items and its
        // analytic lines are fetched by the two statements built on cond below.
        Consulta q(QStringLiteral("select r.serie, r.num_ordem, cast(r.data_emissao as date) as dia, c.cnpj_cpf, "
                                  "sum(r.total) as total, sum(r.valor_pis) as valor_pis, "
                                  "sum(r.valor_cofins) as valor_cofins from registro61 r "
                                  "left outer join contato c on r.id_cliente = c.id "
                                  "where r.data_emissao >= :pDatai and r.data_emissao < :pDataf "
                                  "and r.idempresa = :pIDEmpresa group by 1, 2, 3, 4 order by 3, 2"));
        q.p("pDatai", inicioDia(Datai)).p("pDataf", depoisDia(Dataf)).p("pIDEmpresa", empresa).abre();
        for (; !q.fim(); q.proximo()) {
            TRegistroC350 &c = bc.RegistroC350New();
            c.SER = q.t("SERIE");
            c.SUB_SER.clear();
            c.NUM_DOC = q.t("NUM_ORDEM");
            c.DT_DOC = q.d("DIA");
            c.CNPJ_CPF = q.s("CNPJ_CPF");
            c.VL_MERC = c.VL_DOC = cur(q.f("TOTAL"));
            c.VL_DESC = Currency();
            c.VL_PIS = cur(q.f("VALOR_PIS"));
            c.VL_COFINS = cur(q.f("VALOR_COFINS"));
            // The invoice's own rows: its number, series and day.
            const QString cond = QStringLiteral(
                "where r.num_ordem = :numordem and coalesce(r.serie, '') = :pSerie and r.idempresa = :pIDEmpresa "
                "and r.data_emissao >= :pDia and r.data_emissao < :pDiaSeg ");
            // Binds the parameters that cond names, for the item statement and the analytic one
            // alike. The day comes from c.DT_DOC, so the record has to be filled in before this is
            // called.
            const auto liga = [&](Consulta &x) {
                x.p("numordem", q.s("NUM_ORDEM")).p("pSerie", q.s("SERIE")).p("pIDEmpresa", empresa)
                    .p("pDia", inicioDia(c.DT_DOC)).p("pDiaSeg", depoisDia(c.DT_DOC));
            };
            Consulta it(QStringLiteral("select r.idproduto, r.quantidade, p.unidade, r.total from registro61 r "
                                       "left outer join produtos p on r.idproduto = p.id ")
                        + cond + QStringLiteral("order by r.id"));
            liga(it);
            it.abre();
            int n = 0;
            for (; !it.fim(); it.proximo()) {
                TRegistroC370 &r = bc.RegistroC370New();
                r.NUM_ITEM = QString::number(++n);
                r.COD_ITEM = QString::number(it.i("IDPRODUTO"));
                r.QTD = it.f("QUANTIDADE");
                r.UNID = it.s("UNIDADE");
                r.VL_ITEM = cur(it.f("TOTAL"));
                r.VL_DESC = Currency();
            }
            Consulta an(QStringLiteral("select r.cst, r.cfop, r.aliq_icms, sum(r.total) as total, "
                                       "sum(r.base_icms) as base_icms, sum(r.valor_icms) as valor_icms, "
                                       "sum(r.total - r.base_icms) as red_base from registro61 r ")
                        + cond + QStringLiteral("group by r.cst, r.cfop, r.aliq_icms"));
            liga(an);
            an.abre();
            for (; !an.fim(); an.proximo()) {
                TRegistroC390 &t = bc.RegistroC390New();
                t.CST_ICMS = an.s("CST");
                t.CFOP = RetornaSomenteNumeros(an.s("CFOP"));
                t.ALIQ_ICMS = cur(an.f("ALIQ_ICMS"));
                t.VL_OPR = cur(an.f("TOTAL"));
                t.VL_BC_ICMS = cur(an.f("BASE_ICMS"));
                t.VL_ICMS = cur(an.f("VALOR_ICMS"));
                t.VL_RED_BC = cur(an.f("RED_BASE"));
                if (cstProprio(t.CST_ICMS))
                    sDebitos += an.f("VALOR_ICMS");
            }
        }
    }
    // Manual "2D" notes.
    Consulta q(QStringLiteral("select p.id, p.numero_doc, p.data_entrega, p.cnpjcpf, p.valor_total as total, "
                              "p.valor_pis, p.valor_cofins from ") + vendasDoPeriodo(kManuais, kIndiceManuais)
               + QStringLiteral(" p where p.idempresa = :pempresa "
                              "and coalesce(p.numero_doc, '') <> '' and p.modelo = '2D' and p.notamanual = 'S' "
                              "and p.cancelado = 'N' order by p.data_entrega, p.id"));
    q.p("pDatai", inicioDia(Datai)).p("pDataf", depoisDia(Dataf)).p("pempresa", empresa).abre();
    for (; !q.fim(); q.proximo()) {
        TRegistroC350 &c = bc.RegistroC350New();
        c.SER = QStringLiteral("D");
        c.SUB_SER.clear();
        c.NUM_DOC = q.t("NUMERO_DOC");
        c.DT_DOC = q.d("DATA_ENTREGA");
        const QString doc = q.t("CNPJCPF");
        // A row of eleven ones is taken as no document at all, here as in the coupons and the
        // CF-e.
        c.CNPJ_CPF = doc.isEmpty() || doc == QLatin1String("11111111111") ? QString() : q.s("CNPJCPF");
        c.VL_MERC = c.VL_DOC = cur(q.f("TOTAL"));
        c.VL_DESC = Currency();
        c.VL_PIS = cur(q.f("VALOR_PIS"));
        c.VL_COFINS = cur(q.f("VALOR_COFINS"));
        Consulta it(QStringLiteral("select i.idproduto, i.quantidade, p.unidade, i.valor_total from pedido_itens i "
                                   "left outer join produtos p on i.idproduto = p.id "
                                   "where i.idpedido = :pID and coalesce(i.cancelado, 'N') = 'N' order by i.id"));
        it.p("pID", q.i("ID")).abre();
        int n = 0;
        for (; !it.fim(); it.proximo()) {
            TRegistroC370 &r = bc.RegistroC370New();
            r.NUM_ITEM = QString::number(++n);
            r.COD_ITEM = QString::number(it.i("IDPRODUTO"));
            r.QTD = it.f("QUANTIDADE");
            r.UNID = it.s("UNIDADE");
            r.VL_ITEM = cur(it.f("VALOR_TOTAL"));
            r.VL_DESC = Currency();
        }
        Consulta an(QStringLiteral("select i.cst, i.aliq_icms, sum(i.valor_total) as total from pedido_itens i "
                                   "where i.idpedido = :pID and coalesce(i.cancelado, 'N') = 'N' "
                                   "group by i.cst, i.aliq_icms"));
        an.p("pID", q.i("ID")).abre();
        // These lines carry the operation value alone: base and tax are not set and nothing is
        // added to sDebitos. The CFOP is the same for all of them, whatever the items say.
        for (; !an.fim(); an.proximo()) {
            TRegistroC390 &t = bc.RegistroC390New();
            t.CST_ICMS = an.s("CST");
            t.CFOP = QStringLiteral("5929");
            t.ALIQ_ICMS = cur(an.f("ALIQ_ICMS"));
            t.VL_OPR = cur(an.f("TOTAL"));
        }
    }
}

// --- block C: fiscal printers ---------------------------------------------------------------------

namespace {

// Sums by situation, CFOP and rate. The printer coupons use it for the C490, and the CF-e for the
// C850 and C890.
struct ResumoC490
{
    QString cst, cfop;
    double aliq = 0, oper = 0, base = 0, icms = 0;
};

// The partial totaliser of a Z row: its code, and the situation and rate of the C425 items.
struct Totalizador
{
    // cst stays empty for the totalisers that describe no items, such as discounts and
    // cancellations; nr is above 0 only for the tax rates.
    QString codigo, cst;
    double aliq = 0;
    int nr = 0;
    bool tributado = false;
};

} // namespace

void TSPED_EFD::blocoCECF(int empresa, const QDate &Datai, const QDate &Dataf, int pPerfil)
{
    TBloco_C &bc = m_efd.Bloco_C();
    // The coupons left by block 0 are used again only if company and both limits of the period are
    // the same and Z ranges were read. Otherwise they are read here without the period term, as
    // block C needs nothing but the ranges.
    const QDateTime ini = inicioDia(Datai), fim = depoisDia(Dataf);
    // The coupons of every Z of the period at once, unless block 0 has just read them.
    if (pPerfil == 0
        && !(m_cupons && m_cupons->empresa == empresa && m_cupons->ini == ini && m_cupons->fim == fim
             && !m_cupons->faixas.isEmpty()))
        m_cupons = leCupons(empresa, ini, fim, false, faixasZ(empresa, ini, fim));
    // One C400 per printer serial and box; the reductions of the period hang under it by date and
    // counter.
    Consulta ecfs(QStringLiteral("select seriaecf, caixa from registro60m where data_movimento >= :pDatai "
                                 "and data_movimento < :pDataf and idempresa = :pEmpresa "
                                 "group by seriaecf, caixa order by seriaecf, caixa"));
    ecfs.p("pDatai", ini).p("pDataf", fim).p("pEmpresa", empresa).abre();
    for (; !ecfs.fim(); ecfs.proximo()) {
        const QString serial = ecfs.s("SERIAECF");
        TRegistroC400 &c400 = bc.RegistroC400New();
        c400.COD_MOD = QStringLiteral("2D");
        c400.ECF_MOD = QStringLiteral("ECF");
        c400.ECF_FAB = serial;
        c400.ECF_CX = ecfs.t("CAIXA");
        Consulta zs(QStringLiteral("select id, data_movimento, coo_final, contador_reducao, venda_bruta, "
                                   "contador_reinicio, grande_total, coo_inicial from registro60m "
                                   "where seriaecf = :pSerial and coalesce(caixa, '') = :pCaixa "
                                   "and data_movimento >= :pDatai and data_movimento < :pDataf "
                                   "and idempresa = :pEmpresa order by data_movimento, contador_reducao"));
        zs.p("pSerial", serial).p("pCaixa", ecfs.s("CAIXA")).p("pDatai", ini).p("pDataf", fim).p("pEmpresa", empresa).abre();
        const int total = zs.linhas();
        const QString texto = QStringLiteral("Registros do ECF");
        progresso(texto, 0, total);
        int n = 0;
        for (; !zs.fim(); zs.proximo()) {
            const QDate dia = zs.d("DATA_MOVIMENTO");
            // Started anew for each reduction, because the C490 lines sum up one Z and not the
            // whole month.
            QList<ResumoC490> resumo;
            TRegistroC405 &z = bc.RegistroC405New();
            z.DT_DOC = dia;
            z.CRO = zs.i("CONTADOR_REINICIO");
            z.CRZ = zs.i("CONTADOR_REDUCAO");
            z.NUM_COO_FIN = zs.i("COO_FINAL");
            z.GT_FIN = cur(zs.f("GRANDE_TOTAL"));
            z.VL_BRT = cur(zs.f("VENDA_BRUTA"));
            Consulta tot(QStringLiteral("select registro60a.aliquota_trib, registro60a.totalizador from registro60m "
                                        "left outer join registro60a on registro60m.id = registro60a.id_reg60m "
                                        "where registro60m.id = :pCodigo order by registro60a.id"));
            tot.p("pCodigo", zs.i("ID")).abre();
            // Each family numbers its own totalisers (F1, F2 ..., I1 ...); the rates number theirs.
            QHash<QString, int> familias;
            // Numbers the rates in the order in which their rows were written, skipping those
            // without a value. The number becomes part of the code, as 01 in "01T1800".
            int contaAliq = 1;
            for (; !tot.fim(); tot.proximo()) {
                const double valor = tot.f("TOTALIZADOR");
                // Totalisers at zero are not declared and take up no number either.
                if (!(valor > 0))
                    continue;
                const QString a = tot.s("ALIQUOTA_TRIB");
                const QString u = a.trimmed().toUpper();
                Totalizador t;
                // Sets the code and the situation of a family that has no rate, such as F1 with
                // 060. Rate and number stay 0.
                const auto familia = [&](const QString &fam, const char *cst) {
                    const int k = ++familias[fam];
                    t.codigo = fam + QString::number(k);
                    t.cst = QString::fromLatin1(cst);
                };
                if (u == QLatin1String("F") || u == QLatin1String("FF"))
                    familia(QStringLiteral("F"), "060");
                else if (u == QLatin1String("I") || u == QLatin1String("II"))
                    familia(QStringLiteral("I"), "040");
                else if (u == QLatin1String("N") || u == QLatin1String("NN"))
                    familia(QStringLiteral("N"), "041");
                else if (u == QLatin1String("FS"))
                    familia(QStringLiteral("FS"), "060");
                else if (u == QLatin1String("NS"))
                    familia(QStringLiteral("NS"), "041");
                else if (u == QLatin1String("IS"))
                    familia(QStringLiteral("IS"), "040");
                else if (a.toUpper() == QLatin1String("DESC"))
                    t.codigo = QStringLiteral("DT");
                else if (a.toUpper() == QLatin1String("ACRE") || a.toUpper() == QLatin1String("AT"))
                    t.codigo = QStringLiteral("AT");
                else if (a.toUpper() == QLatin1String("CANC"))
                    t.codigo = QStringLiteral("Can-T");
                else if (a.toUpper() == QLatin1String("OPNF"))
                    t.codigo = QStringLiteral("OPNF");
                else {
                    // Whatever is none of the known letters has to be a rate with two decimals and
                    // no point: "1800" gives 18.00. The first such row has the code "01T1800", and
                    // a shorter one is filled up to seven characters. A text without digits stops
                    // the filling with the number of the reduction.
                    const QString dig = RetornaSomenteNumeros(a);
                    bool ok = false;
                    const int v = dig.toInt(&ok);
                    if (!ok)
                        throw Exception(QStringLiteral("Alíquota inválida \"%1\" no totalizador da redução Z %2.")
                                            .arg(a.trimmed())
                                            .arg(z.CRZ));
                    t.nr = contaAliq++;
                    t.codigo = PreencheEspacos(PreencheZerosEsquerda(QString::number(t.nr), 2) + QStringLiteral("T") + dig,
                                               1, 7);
                    t.cst = QStringLiteral("000");
                    // Outside profile A this rate also gives the debit added below: a totaliser of
                    // 1000.00 at 18.00 adds 180.00.
                    t.aliq = v / 100.0;
                    t.tributado = true;
                }
                TRegistroC420 &r = bc.RegistroC420New();
                r.COD_TOT_PAR = t.codigo;
                r.VLR_ACUM_TOT = cur(valor);
                r.NR_TOT = t.nr;
                r.DESCR_NR_TOT.clear();
                // Profiles without coupon detail assess the day's ICMS from the rate totalisers.
                if (pPerfil != 0 && t.tributado)
                    sDebitos += r2(valor * t.aliq / 100.0);
                // Profile B lists the day's products behind each totaliser, matched by situation,
                // rate and printer serial. Totalisers without a situation, like discounts and
                // cancellations, have no products to list.
                if (pPerfil == 1 && !t.cst.isEmpty()) {
                    Consulta it(QStringLiteral(
                        "select i.idproduto, i.unidade, sum(i.quantidade) as quantidade, "
                        "sum(i.valor_total) as valor_total, sum(i.valor_pis) as valor_pis, "
                        "sum(i.valor_cofins) as valor_cofins from pedido p join pedido_itens i on i.idpedido = p.id "
                        "where p.data_entrega >= :pDia and p.data_entrega < :pDiaSeg and p.cancelado = 'N' "
                        "and p.coo > 0 and p.idempresa = :pEmpresa and i.cancelado = 'N' and i.cst = :pCST "
                        "and coalesce(i.aliq_icms, 0) = :pAliq and coalesce(p.numserieecf, '') = :pSerial "
                        "group by i.idproduto, i.unidade"));
                    it.p("pDia", inicioDia(dia)).p("pDiaSeg", depoisDia(dia)).p("pEmpresa", empresa)
                        .p("pCST", t.cst).p("pAliq", t.aliq).p("pSerial", serial).abre();
                    for (; !it.fim(); it.proximo()) {
                        TRegistroC425 &c = bc.RegistroC425New();
                        c.COD_ITEM = QString::number(it.i("IDPRODUTO"));
                        c.QTD = it.f("QUANTIDADE");
                        c.UNID = it.t("UNIDADE");
                        c.VL_ITEM = cur(it.f("VALOR_TOTAL"));
                        c.VL_PIS = cur(it.f("VALOR_PIS"));
                        c.VL_COFINS = cur(it.f("VALOR_COFINS"));
                    }
                }
            }
            if (pPerfil == 0 && zs.i("COO_FINAL") >= zs.i("COO_INICIAL")) {
                // The Z's own coupons: this printer, this company, its COO range (read again when
                // the Z was written after the period's coupons were read).
                const int de = zs.i("COO_INICIAL"), ate = zs.i("COO_FINAL");
                // Holds its own share of the coupons, so the pointers taken from them below stay
                // good. A Z that was not covered gets a reading of its own, which serves this Z
                // alone and does not replace m_cupons.
                std::shared_ptr<CuponsECF> lidos = m_cupons;
                if (!lidos || !lidos->cobre(empresa, ini, fim, de, ate))
                    lidos = leCupons(empresa, ini, fim, false, {{de, ate}});
                // The coupons this printer cancelled in the Z's range are declared too, in COO
                // order among the others, with only their model, situation and number.
                std::vector<int> cancelados;
                {
                    // leCupons stores the serials without blanks at the end, so the look-up has to
                    // drop them as well.
                    const auto c = lidos->canceladosPorSerie.constFind(semBrancosFinais(serial).toString());
                    if (c != lidos->canceladosPorSerie.constEnd())
                        for (int coo : *c)
                            if (de <= coo && coo <= ate)
                                cancelados.push_back(coo);
                }
                size_t proximoCancelado = 0;
                // Writes the cancelled numbers below the given one that have not been written yet.
                // With regular coupons 4 and 7 and cancelled 5 and 9, the call for 4 writes
                // nothing, the call for 7 writes 5, and the last call writes 9, which gives 4, 5,
                // 7, 9.
                const auto declaraCancelados = [&](qint64 antesDe) {
                    for (; proximoCancelado < cancelados.size() && cancelados[proximoCancelado] < antesDe;
                         ++proximoCancelado) {
                        TRegistroC460 &c = bc.RegistroC460New();
                        c.COD_MOD = QStringLiteral("2D");
                        c.COD_SIT = sdCancelado;
                        c.NUM_DOC = numeroCupom(cancelados[proximoCancelado]);
                    }
                };
                const auto serie = lidos->porSerie.constFind(semBrancosFinais(serial).toString());
                if (serie != lidos->porSerie.constEnd()) {
                    const std::vector<std::pair<int, size_t>> &lista = *serie;
                    // The list is sorted by COO, so this jumps to the first coupon of the
                    // reduction and the loop stops after the last one.
                    auto pos = std::lower_bound(lista.begin(), lista.end(), de,
                                                [](const std::pair<int, size_t> &x, int coo) { return x.first < coo; });
                    std::vector<std::pair<const ItemCupom *, const ProdutoCupom *>> itens;
                    for (; pos != lista.end() && pos->first <= ate; ++pos) {
                        const CupomECF &cupom = lidos->cupons[pos->second];
                        declaraCancelados(cupom.coo);
                        // Items not cancelled, of a product the table knows, with its unit.
                        itens.clear();
                        // Items without a product, or with one missing from the product table,
                        // cannot be declared, as there would be no unit for them. A coupon left
                        // with no items is skipped as a whole.
                        for (size_t k = cupom.primeiro; k < cupom.ultimo; ++k) {
                            const ItemCupom &i = lidos->itens[k];
                            if (!i.ativo || i.semProduto)
                                continue;
                            const auto prod = lidos->produtos.constFind(i.produto);
                            if (prod != lidos->produtos.constEnd())
                                itens.emplace_back(&i, &*prod);
                        }
                        if (itens.empty())
                            continue;
                        // The weight that the coupon's discount or surcharge is shared by; only
                        // the items that will be declared count.
                        double soma = 0;
                        for (const auto &x : itens)
                            soma += x.first->total;
                        // Every coupon and every item of it is declared: taxed, ST (F), exempt (I)
                        // and untaxed (N) items each with its own situation and CFOP.
                        TRegistroC460 &c = bc.RegistroC460New();
                        c.COD_MOD = QStringLiteral("2D");
                        c.COD_SIT = sdRegular;
                        c.NUM_DOC = numeroCupom(cupom.coo);
                        c.DT_DOC = cupom.data;
                        c.VL_DOC = cur(cupom.vDoc);
                        c.VL_PIS = cur(cupom.pis);
                        c.VL_COFINS = cur(cupom.cofins);
                        if (!cupom.doc.isEmpty() && cupom.doc != QLatin1String("11111111111")) {
                            c.CPF_CNPJ = cupom.doc;
                            c.NOM_ADQ = cupom.cliente;
                        }
                        // The coupon's discount or surcharge shared by the items' weight, the last
                        // item taking what the shares leave, so the items add up to the coupon.
                        double repartido = 0;
                        // With 1.00 off and three items of 10.00, the first two take 0.33 each and
                        // the last 1.00 - 0.66 = 0.34. The net values 9.67, 9.67 and 9.66 add up
                        // to 29.00, where three equal shares would miss a cent. A sum of 0 gives
                        // no share to divide by, so the last item takes it all.
                        for (size_t k = 0; k < itens.size(); ++k) {
                            const ItemCupom *it = itens[k].first;
                            const ProdutoCupom *produto = itens[k].second;
                            const double parte = k + 1 == itens.size()
                                                     ? cupom.ajuste - repartido
                                                     : r2(soma != 0 ? cupom.ajuste * it->total / soma : 0);
                            repartido += parte;
                            const double liquido = r2(it->total - parte);
                            // Here the rate decides and not the situation: an item with rate 0 has
                            // neither base nor tax in the summary.
                            const bool tributado = it->aliq > 0;
                            const QString &cfop = it->cfop;
                            TRegistroC470 &r = bc.RegistroC470New();
                            r.COD_ITEM = produto->codigo;
                            r.QTD = it->qtd;
                            r.QTD_CANC = 0;
                            r.UNID = produto->unidade;
                            r.VL_ITEM = cur(liquido);
                            r.CST_ICMS = it->cst;
                            r.CFOP = cfop;
                            r.ALIQ_ICMS = cur(tributado ? it->aliq : 0);
                            r.VL_PIS = cur(it->pis);
                            r.VL_COFINS = cur(it->cofins);
                            // Left unrounded on purpose of the sum: the tax is rounded once per
                            // C490 line, not once per item, so small differences do not pile up.
                            const double icms = tributado ? it->aliq * liquido / 100 : 0;
                            const double aliq = tributado ? it->aliq : 0;
                            // Looks for the summary line of the same situation, CFOP and rate, and
                            // adds it when there is none. The pointer is used at once, before
                            // another line can be appended.
                            ResumoC490 *linha = nullptr;
                            for (ResumoC490 &x : resumo)
                                if (x.cst == it->cst && x.cfop == cfop && x.aliq == aliq)
                                    linha = &x;
                            if (!linha) {
                                resumo.append({it->cst, cfop, aliq});
                                linha = &resumo.last();
                            }
                            linha->oper += liquido;
                            linha->base += tributado ? liquido : 0;
                            linha->icms += icms;
                        }
                    }
                }
                // Flushes the cancelled numbers after the last regular coupon, up to and including
                // the end of the range. It also serves a printer with cancelled coupons only. The
                // addition is done in 64 bits so that it cannot overflow.
                declaraCancelados(qint64(ate) + 1);
                // The summary follows the coupons of the Z. Lines whose value is not above zero
                // are not declared, and their tax is not added either.
                for (const ResumoC490 &x : resumo) {
                    if (!(x.oper > 0))
                        continue;
                    TRegistroC490 &r = bc.RegistroC490New();
                    r.CST_ICMS = x.cst;
                    r.CFOP = x.cfop;
                    r.ALIQ_ICMS = cur(x.aliq);
                    r.VL_OPR = cur(x.oper);
                    r.VL_BC_ICMS = cur(x.base);
                    r.VL_ICMS = cur(r2(x.icms));
                    // The debit takes the rounded value that was written to the record, so block E
                    // agrees with the sum of the C490 lines.
                    if (cstProprio(x.cst))
                        sDebitos += r2(x.icms);
                }
            }
            progresso(texto, ++n, total);
        }
    }
    // The coupons of a month take much memory and no later block uses them. Another run of this
    // method reads them again.
    m_cupons.reset();
}

// --- block C: CF-e --------------------------------------------------------------------------------

void TSPED_EFD::blocoCCFe(int empresa, const QDate &Datai, const QDate &Dataf, int pPerfil)
{
    if (pPerfil == 2)
        return;
    TBloco_C &bc = m_efd.Bloco_C();
    // The cancelled CF-e of the period: only their number, device and key are declared.
    struct Cancelado
    {
        // Date and id place a cancelled CF-e among the regular ones, which are read in the same
        // order.
        QDateTime quando;
        int id;
        QString chave;
    };
    QList<Cancelado> cancelados;
    {
        Consulta c(QStringLiteral("select p.id, p.chave_nfe, p.data_entrega from ")
                   + vendasDoPeriodo("v.modelo = '59'", "pedido_modelo_data")
                   + QStringLiteral(" p where p.idempresa = :pEmpresa and p.modelo = '59' and p.cancelado = 'S' "
                                    "and coalesce(p.chave_nfe, '') <> '' order by p.data_entrega, p.id"));
        c.p("pDatai", inicioDia(Datai)).p("pDataf", depoisDia(Dataf)).p("pEmpresa", empresa).abre();
        for (; !c.fim(); c.proximo()) {
            const QString chave = RetornaSomenteNumeros(c.s("CHAVE_NFE"));
            // Device and number are cut from the key by position, so an incomplete key is passed
            // over.
            if (chave.size() == 44)
                cancelados.append({c.c("DATA_ENTREGA").AsDateTime(), c.i("ID"), chave});
        }
    }
    // The CF-e of the period: model 59, confirmed, with the device's key; its items by situation,
    // CFOP and rate. The key holds the SAT's serial (9 digits) and the CF-e number (6 digits).
    Consulta q(QStringLiteral(
        "select p.id, p.chave_nfe, p.data_entrega, p.valor_total, p.valor, p.desconto, p.acrescimo, p.valor_pis, "
        "p.valor_cofins, p.cnpjcpf, p.valor_icms, i.cst, i.csosn, i.cfop, i.aliq_icms, "
        "sum(i.valor_total) as total, sum(i.base_icms) as base, sum(i.valor_icms) as icms from ")
        + vendasDoPeriodo("v.modelo = '59'", "pedido_modelo_data")
        + QStringLiteral(" p join pedido_itens i on i.idpedido = p.id and coalesce(i.cancelado, 'N') = 'N' "
        "where p.idempresa = :pEmpresa "
        "and p.modelo = '59' and p.confirmada = 'S' and p.cancelado = 'N' and coalesce(p.chave_nfe, '') <> '' "
        "group by p.id, p.chave_nfe, p.data_entrega, p.valor_total, p.valor, p.desconto, p.acrescimo, p.valor_pis, "
        "p.valor_cofins, p.cnpjcpf, p.valor_icms, i.cst, i.csosn, i.cfop, i.aliq_icms "
        "order by p.data_entrega, p.id"));
    // A document comes in as many rows as it has combinations of situation, CFOP and rate. The
    // order by date and id keeps them together, and the loop below depends on it to find where a
    // document ends.
    q.p("pDatai", inicioDia(Datai)).p("pDataf", depoisDia(Dataf)).p("pEmpresa", empresa).abre();
    // Profile B: one C860 per SAT and day with the totals by situation, CFOP and rate.
    struct Dia
    {
        QDate dia;
        QString sat;
        // The lowest and highest CF-e number of the day on this device, cancelled ones included.
        QString ini, fim;
        QList<ResumoC490> linhas;
    };
    QList<Dia> dias;
    // Finds or opens the day of a device and widens its range of numbers. Comparing them as text
    // is right because both are cut from the key with six digits and leading zeros. The pointer is
    // good until another day is appended.
    const auto diaDe = [&](const QDate &dia, const QString &sat, const QString &numero) {
        Dia *d = nullptr;
        for (Dia &x : dias)
            if (x.dia == dia && x.sat == sat)
                d = &x;
        if (!d) {
            dias.append({dia, sat, numero, numero, {}});
            d = &dias.last();
        }
        if (numero < d->ini)
            d->ini = numero;
        if (numero > d->fim)
            d->fim = numero;
        return d;
    };
    int proxCancelado = 0;
    // Places the cancelled CF-e that come before the given moment and id; a null moment places all
    // that are left. Profile A gets a C800 for each, while in profile B they only widen the day's
    // range. Both lists are sorted by date and id, so proxCancelado never has to go back.
    const auto cancelaAte = [&](const QDateTime *quando, int id) {
        for (; proxCancelado < cancelados.size(); ++proxCancelado) {
            const Cancelado &k = cancelados.at(proxCancelado);
            if (quando && (k.quando > *quando || (k.quando == *quando && k.id > id)))
                break;
            const QString sat = k.chave.mid(22, 9), numero = k.chave.mid(31, 6);
            if (pPerfil == 0) {
                TRegistroC800 &c = bc.RegistroC800New();
                c.COD_MOD = QStringLiteral("59");
                c.COD_SIT = sdCancelado;
                c.NUM_CFE = numero;
                c.NR_SAT = sat;
                c.CHV_CFE = k.chave;
            } else {
                diaDe(k.quando.date(), sat, numero);
            }
        }
    };
    // The loop has no step of its own: the body moves the cursor past all rows of the document,
    // either by skipping them when the kept XML was read or by summing them.
    while (!q.fim()) {
        const int id = q.i("ID");
        const QDateTime quando = q.c("DATA_ENTREGA").AsDateTime();
        cancelaAte(&quando, id);
        const QString chave = RetornaSomenteNumeros(q.s("CHAVE_NFE"));
        const QString sat = chave.mid(22, 9), numero = chave.mid(31, 6);
        TRegistroC800 *c = nullptr;
        Dia *d = nullptr;
        // Exactly one of the two pointers is set: c for a C800 per document in profile A, d for
        // the day's sums in profile B. The code below tells the profiles apart by c.
        if (pPerfil == 0) {
            c = &bc.RegistroC800New();
            c->COD_MOD = QStringLiteral("59");
            c->COD_SIT = sdRegular;
            c->NUM_CFE = numero;
            c->DT_DOC = quando.date();
            c->VL_CFE = cur(q.f("VALOR_TOTAL"));
            // A Simples Nacional CF-e carries PIS/COFINS by their code alone, with no value.
            c->VL_PIS = m_simples ? Currency() : cur(q.f("VALOR_PIS"));
            c->VL_COFINS = m_simples ? Currency() : cur(q.f("VALOR_COFINS"));
            const QString doc = RetornaSomenteNumeros(q.s("CNPJCPF"));
            c->CNPJ_CPF = doc == QLatin1String("11111111111") ? QString() : doc;
            c->NR_SAT = sat;
            c->CHV_CFE = chave;
            c->VL_DESC = cur(q.f("DESCONTO"));
            c->VL_MERC = cur(q.f("VALOR"));
            c->VL_OUT_DA = cur(q.f("ACRESCIMO"));
        } else {
            d = diaDe(quando.date(), sat, numero);
        }
        // One analytic line per situation, CFOP and rate as the CF-e declared them (items of one
        // declared situation may come from rows that differ in what the CF-e does not carry).
        // The document kept from the device decides; only without it do the order's rows.
        QList<ResumoC490> doDoc;
        // Works like linha in notas: it finds or adds the line of a combination, and its reference
        // lasts until the next call.
        const auto soma = [&doDoc](const QString &sit, const QString &cfop, double aliq) -> ResumoC490 & {
            for (ResumoC490 &y : doDoc)
                if (y.cst == sit && y.cfop == cfop && r2(y.aliq) == r2(aliq))
                    return y;
            doDoc.append({sit, cfop, aliq});
            return doDoc.last();
        };
        Consulta xml(QStringLiteral("select x.arquivo_xml from nfe_xml x where x.chave_nfe = :pChave"));
        xml.p("pChave", chave).abre();
        // What is stored for a CF-e is the device's answer line, so the XML has to be taken out of
        // it first. If any step fails, documento.lido is false and the order's rows are used.
        const DocumentoFiscal documento =
            xml.fim() ? DocumentoFiscal() : documentoFiscal(xmlDaRespostaSAT(xml.s("ARQUIVO_XML")), true);
        if (documento.lido && c) {
            // The CF-e's own totals, whatever the company's regime is today.
            const TotaisDocumento &t = documento.tot;
            c->VL_CFE = cur(t.vNF);
            c->VL_PIS = cur(t.vPIS);
            c->VL_COFINS = cur(t.vCOFINS);
            c->VL_PIS_ST = cur(t.vPISST);
            c->VL_COFINS_ST = cur(t.vCOFINSST);
            // The items' own discounts and surcharges and those of the subtotal.
            c->VL_DESC = cur(t.vDesc + t.vDescSubtot);
            c->VL_MERC = cur(t.vProd);
            c->VL_OUT_DA = cur(t.vOutro + t.vAcresSubtot);
        }
        if (documento.lido) {
            // The debits are added here for both profiles, since the day's sums of profile B are
            // written later without touching sDebitos.
            for (const ItemDocumento &it : documento.itens) {
                ResumoC490 &l = soma(it.situacao, RetornaSomenteNumeros(it.cfop), it.aliq);
                l.oper += it.oper;
                l.base += it.base;
                l.icms += it.icms;
                if (!it.csosn && cstProprio(it.situacao))
                    sDebitos += it.icms;
            }
            // The rows of this document are passed over, as the XML has answered for it. The
            // cursor then stands on another document, so the loop below has nothing to do.
            while (!q.fim() && q.i("ID") == id)
                q.proximo();
        }
        for (; !q.fim() && q.i("ID") == id; q.proximo()) {
            const IcmsDeclarado x = icmsDeclarado(m_simples, true, q.t("CST"), q.t("CSOSN"), q.f("ALIQ_ICMS"),
                                                  q.f("BASE"), q.f("ICMS"));
            const QString cfop = RetornaSomenteNumeros(q.s("CFOP"));
            ResumoC490 *l = nullptr;
            for (ResumoC490 &y : doDoc)
                if (y.cst == x.situacao && y.cfop == cfop && r2(y.aliq) == r2(x.aliq))
                    l = &y;
            if (!l) {
                doDoc.append({x.situacao, cfop, x.aliq});
                l = &doDoc.last();
            }
            l->oper += q.f("TOTAL");
            l->base += x.base;
            l->icms += x.icms;
            if (x.debito)
                sDebitos += x.icms;
        }
        // The tax of the C800 is the sum of its C850 lines, known only after this loop, which is
        // why the field is filled last.
        double icmsDoc = 0;
        for (const ResumoC490 &y : doDoc) {
            icmsDoc += y.icms;
            if (c) {
                TRegistroC850 &r = bc.RegistroC850New();
                r.CST_ICMS = y.cst;
                r.CFOP = y.cfop;
                r.ALIQ_ICMS = cur(y.aliq);
                r.VL_OPR = cur(y.oper);
                r.VL_BC_ICMS = cur(y.base);
                r.VL_ICMS = cur(y.icms);
                continue;
            }
            // Profile B writes nothing per document: the lines are merged into those of the day,
            // once more by situation, CFOP and rate.
            ResumoC490 *l = nullptr;
            for (ResumoC490 &x : d->linhas)
                if (x.cst == y.cst && x.cfop == y.cfop && r2(x.aliq) == r2(y.aliq))
                    l = &x;
            if (!l) {
                d->linhas.append({y.cst, y.cfop, y.aliq});
                l = &d->linhas.last();
            }
            l->oper += y.oper;
            l->base += y.base;
            l->icms += y.icms;
        }
        if (c)
            c->VL_ICMS = cur(icmsDoc);
    }
    cancelaAte(nullptr, 0);
    // The day records can be written only now, when the last document and the last cancelled one
    // have been counted. A day with cancelled CF-e alone gets its C860 without any C890. In
    // profile A the list is empty.
    for (const Dia &d : dias) {
        TRegistroC860 &c = bc.RegistroC860New();
        c.COD_MOD = QStringLiteral("59");
        c.NR_SAT = d.sat;
        c.DT_DOC = d.dia;
        c.DOC_INI = d.ini;
        c.DOC_FIN = d.fim;
        for (const ResumoC490 &x : d.linhas) {
            TRegistroC890 &r = bc.RegistroC890New();
            r.CST_ICMS = x.cst;
            r.CFOP = x.cfop;
            r.ALIQ_ICMS = cur(x.aliq);
            r.VL_OPR = cur(x.oper);
            r.VL_BC_ICMS = cur(x.base);
            r.VL_ICMS = cur(x.icms);
        }
    }
}

// --- blocks D, E, G, H, 1 -------------------------------------------------------------------------

void TSPED_EFD::DadosBloco_D()
{
    // The block is opened and marked as having no data, and nothing else is written to it.
    m_efd.Bloco_D().RegistroD001New().IND_MOV = imSemDados;
}

void TSPED_EFD::DadosBloco_E(const TCdsUFST &CdsUFST, const QDate &Datai, const QDate &Dataf, const QString &CodRec,
                             const QString &CodEmp, bool pTruncado, int pINDICADOR)
{
    bool ok = false;
    const int empresa = CodEmp.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("Código de empresa inválido: \"%1\".").arg(CodEmp));
    TBloco_E &be = m_efd.Bloco_E();
    be.RegistroE001New().IND_MOV = imComDados;
    TRegistroE100 &e100 = be.RegistroE100New();
    e100.DT_INI = Datai;
    e100.DT_FIN = Dataf;
    const QString mesRef = Datai.toString(QStringLiteral("MMyyyy"));
    TRegistroE110 &e110 = be.RegistroE110New();
    // The balance from the totals as they are written (two places), so that the record adds up.
    const double deb = r2(sDebitos), cred = r2(sCreditos);
    // Rounding comes before the subtraction: the balance is taken from the figures the reader of
    // the file sees, not from the longer sums behind them.
    e110.VL_TOT_DEBITOS = cur(deb);
    e110.VL_TOT_CREDITOS = cur(cred);
    double saldo = deb - cred;
    saldo = pTruncado ? TruncaValor(2, saldo) : r2(saldo);
    // Only a positive balance is a tax to pay and gets an E116. Debits of 100.00 against credits
    // of 130.00 give -30.00, which is carried over below as a credit of 30.00 with its sign
    // turned.
    if (saldo > 0) {
        e110.VL_SLD_APURADO = e110.VL_ICMS_RECOLHER = cur(saldo);
        e110.VL_SLD_CREDOR_TRANSPORTAR = Currency();
        TRegistroE116 &e116 = be.RegistroE116New();
        e116.COD_OR = QStringLiteral("000");
        e116.VL_OR = cur(saldo);
        e116.DT_VCTO = Dataf;
        e116.COD_REC = CodRec;
        e116.IND_PROC = opNenhum;
        e116.MES_REF = mesRef;
    } else {
        e110.VL_SLD_APURADO = e110.VL_ICMS_RECOLHER = Currency();
        e110.VL_SLD_CREDOR_TRANSPORTAR = cur(-saldo);
    }
    // One E200 with its E210 for each state that notas found tax withheld for; without such
    // operations there is none.
    for (const TUFSTItem &u : CdsUFST) {
        TRegistroE200 &e200 = be.RegistroE200New();
        e200.UF = u.UF;
        e200.DT_INI = Datai;
        e200.DT_FIN = Dataf;
        TRegistroE210 &e210 = be.RegistroE210New();
        e210.IND_MOV_ST = mstComOperacaoST;
        e210.VL_OUT_CRED_ST = cur(u.CREDITO);
        e210.VL_OUT_DEB_ST = cur(u.DEBITO);
        // Credit less debit, the opposite direction of the own ICMS above, so here a negative
        // result is the amount to pay. Credits of 5.00 and debits of 12.00 give -7.00 and 7.00 to
        // pay.
        const double s = r2(u.CREDITO) - r2(u.DEBITO);
        if (s < 0) {
            e210.VL_ICMS_RECOL_ST = cur(-s);
            e210.VL_SLD_CRED_ST_TRANSPORTAR = Currency();
        } else {
            e210.VL_ICMS_RECOL_ST = Currency();
            e210.VL_SLD_CRED_ST_TRANSPORTAR = cur(s);
        }
    }
    // The IPI is assessed only when the activity indicator is 0; any other value ends the block
    // here.
    if (pINDICADOR == 0) {
        TRegistroE500 &e500 = be.RegistroE500New();
        e500.IND_APUR = iaMensal;
        e500.DT_INI = Datai;
        e500.DT_FIN = Dataf;
        double debIpi = 0, credIpi = 0;
        // Writes one E510 per IPI situation and CFOP for one side, purchases or sales, and adds
        // its tax to the credits or the debits. The accounting value is quantity times unit price,
        // summed over the items.
        const auto fase = [&](bool entrada) {
            const QString texto = entrada ? QStringLiteral("Registros de E500 de apuração do IPI de entrada")
                                          : QStringLiteral("Registros de E500 de apuração do IPI de saida");
            Consulta q(entrada
                           ? QStringLiteral("select i.cst_ipi, i.cfop, sum(i.quantidade * i.valor) as total_produto, "
                                            "sum(i.base_ipi) as val_base_ipi, sum(i.valor_ipi) as val_ipi from compras c "
                                            "left outer join classificacao cf on c.id_classificacao = cf.id "
                                            "left outer join compras_itens i on i.idcompra = c.id "
                                            "where c.data_compra >= :pDatai and c.data_compra < :pDataf "
                                            "and c.cancelado = 'N' and c.nota is not null and c.idempresa = :pEmpresa "
                                            "and cf.apropriar_icms_ap = 'N' group by i.cst_ipi, i.cfop")
                           : QStringLiteral("select i.cst_ipi, i.cfop, sum(i.quantidade * i.valor) as total_produto, "
                                            "sum(i.base_ipi) as val_base_ipi, sum(i.valor_ipi) as val_ipi from pedido p "
                                            "left outer join classificacao cf on p.id_classificacao = cf.id "
                                            "left outer join pedido_itens i on i.idpedido = p.id "
                                            "where p.data_entrega >= :pDatai and p.data_entrega < :pDataf "
                                            "and p.cancelado = 'N' and p.numero_doc is not null "
                                            "and p.idempresa = :pEmpresa and cf.apropriar_icms_ap = 'N' "
                                            "group by i.cst_ipi, i.cfop"));
            q.p("pDatai", inicioDia(Datai)).p("pDataf", depoisDia(Dataf)).p("pEmpresa", empresa).abre();
            const int total = q.linhas();
            progresso(texto, 0, total);
            int n = 0;
            for (; !q.fim(); q.proximo()) {
                TRegistroE510 &r = be.RegistroE510New();
                r.CFOP = RetornaSomenteNumeros(q.s("CFOP"));
                r.CST_IPI = q.s("CST_IPI");
                r.VL_CONT_IPI = cur(q.f("TOTAL_PRODUTO"));
                r.VL_BC_IPI = cur(q.f("VAL_BASE_IPI"));
                r.VL_IPI = cur(q.f("VAL_IPI"));
                (entrada ? credIpi : debIpi) += q.f("VAL_IPI");
                progresso(texto, ++n, total);
            }
        };
        // Both sides have to be through before the E520 is filled, as it shows their totals.
        fase(true);
        fase(false);
        TRegistroE520 &e520 = be.RegistroE520New();
        e520.VL_DEB_IPI = cur(debIpi);
        e520.VL_CRED_IPI = cur(credIpi);
        // Debit less credit: a negative result is a credit balance and is written with its sign
        // turned, a positive one is the tax due.
        const double s = r2(debIpi) - r2(credIpi);
        if (s < 0) {
            e520.VL_SC_IPI = cur(-s);
            e520.VL_SD_IPI = Currency();
        } else {
            e520.VL_SC_IPI = Currency();
            e520.VL_SD_IPI = cur(s);
        }
    }
}

void TSPED_EFD::DadosBloco_G(const QDate &Datai, const QDate &Dataf, const QString &CodEmp)
{
    Q_UNUSED(Datai);
    Q_UNUSED(Dataf);
    Q_UNUSED(CodEmp);
    // DadosBloco_0 clears this flag at its end, so the block is marked as empty unless the flag is
    // set between the two calls.
    m_efd.Bloco_G().RegistroG001New().IND_MOV = sControleBlocoG ? imComDados : imSemDados;
}

void TSPED_EFD::DadosBloco_H(const TCdsInventario &CdsInventario, bool Processar, const QDate &Datai,
                             const QDate &Dataf)
{
    Q_UNUSED(Datai);
    TBloco_H &bh = m_efd.Bloco_H();
    bh.RegistroH001New().IND_MOV = imComDados;
    TRegistroH005 &h005 = bh.RegistroH005New();
    h005.DT_INV = Dataf;
    h005.MOT_INV = miFinalPeriodo;
    // Without an inventory to process, the H005 still goes out, with a value of zero and no items
    // under it.
    if (!Processar) {
        h005.VL_INV = Currency();
        return;
    }
    // The total adds the items as they are written, each rounded first: two items of 0.375 are
    // shown as 0.38 and make 0.76, where the unrounded sum would give 0.75.
    Currency total;
    for (const TInventarioItem &i : CdsInventario)
        total += cur(r2(i.total));
    h005.VL_INV = total;
    // An inventory worth nothing lists no items. Once the total is above zero all of them are
    // listed, including those with a price of 0.
    if (!(total > Currency()))
        return;
    for (const TInventarioItem &i : CdsInventario) {
        TRegistroH010 &r = bh.RegistroH010New();
        r.COD_ITEM = QString::number(i.cd_produto);
        r.UNID = i.unidade;
        r.QTD = i.quantidade;
        r.VL_UNIT = i.valor;
        r.VL_ITEM = cur(r2(i.total));
        r.IND_PROP = piInformante;
        r.COD_CTA = QStringLiteral("00000");
    }
}

void TSPED_EFD::DadosBloco_1(const QDate &pDatai, const QDate &pDataf)
{
    TBloco_1 &b1 = m_efd.Bloco_1();
    b1.Registro1001New().IND_MOV = imComDados;
    // m_empresa is set by blocks 0 and C; if neither has run, the company the program is working
    // with is used.
    const int empresa = m_empresa ? m_empresa : gIDEmpresa;
    Consulta mov(QStringLiteral("select * from retorna_mov_combustivel(:pDatai, :pDataf, :pEmpresa)"));
    mov.p("pDatai", pDatai).p("pDataf", pDataf).p("pEmpresa", empresa).abre();
    // Created before the return below, so the record with its answers is there even without fuel
    // sales.
    TRegistro1010 &r1010 = b1.Registro1010New();
    const QString N = QStringLiteral("N");
    r1010.IND_EXP = r1010.IND_CCRF = r1010.IND_COMB = r1010.IND_USINA = r1010.IND_VA = r1010.IND_EE = r1010.IND_CART =
        r1010.IND_FORM = r1010.IND_AER = N;
    // No fuel movement ends the block, pumps and nozzles included.
    if (mov.fim())
        return;
    r1010.IND_COMB = QStringLiteral("S");
    // The records are nested as they are created: a 1300 per product and day, under it a 1310 per
    // tank, and under that a 1320 per nozzle. A 1310 therefore has to be followed by its nozzles
    // before the next tank.
    for (; !mov.fim(); mov.proximo()) {
        TRegistro1300 &r = b1.Registro1300New();
        r.COD_ITEM = QString::number(mov.i("ID_PRODUTO"));
        r.DT_FECH = mov.d("DATA_EMISSAO");
        r.ESTQ_ABERT = mov.f("EST_ABERTURA");
        r.VOL_ENTR = mov.f("VOL_ENTRADA");
        r.VOL_DISP = mov.f("VOL_DISPONIVEL");
        r.VOL_SAIDAS = mov.f("VOL_SAIDA");
        r.ESTQ_ESCR = mov.f("EST_ESCRITURAL");
        r.VAL_AJ_PERDA = mov.f("VAL_AJUSTE_PERDA");
        r.VAL_AJ_GANHO = mov.f("VAL_AJUSTE_GANHO");
        r.FECH_FISICO = mov.f("FECH_FISICO");
        Consulta tq(QStringLiteral("select * from retorna_mov_combustivel_tq(:pdata, :pIDProduto, :pempresa)"));
        tq.p("pdata", r.DT_FECH).p("pIDProduto", mov.i("ID_PRODUTO")).p("pempresa", empresa).abre();
        for (; !tq.fim(); tq.proximo()) {
            TRegistro1310 &t = b1.Registro1310New();
            t.NUM_TANQUE = tq.t("NUM_TANQUE");
            t.ESTQ_ABERT = tq.f("EST_ABERTURA");
            t.VOL_ENTR = tq.f("VOL_ENTRADA");
            t.VOL_DISP = tq.f("VOL_DISPONIVEL");
            t.VOL_SAIDAS = tq.f("VOL_SAIDA");
            t.ESTQ_ESCR = tq.f("EST_ESCRITURAL");
            t.VAL_AJ_PERDA = tq.f("VAL_AJUSTE_PERDA");
            t.VAL_AJ_GANHO = tq.f("VAL_AJUSTE_GANHO");
            t.FECH_FISICO = tq.f("FECH_FISICO");
            // Field 11 of layout 020: the tank's capacity in whole litres.
            Consulta cap(QStringLiteral("select t.capacidade from tanques_abastec t where t.id = :pIDTanque"));
            cap.p("pIDTanque", tq.i("ID_TANQUE")).abre();
            // Rounded to the nearest whole litre; a tank that is not in the table gets 0.
            t.CAP_TANQUE = cap.fim() ? 0 : qRound64(cap.f("CAPACIDADE"));
            Consulta bc(QStringLiteral("select * from retorna_mov_combustivel_bc(:Num_Tanque, :pData)"));
            bc.p("Num_Tanque", tq.i("ID_TANQUE")).p("pData", r.DT_FECH).abre();
            for (; !bc.fim(); bc.proximo()) {
                TRegistro1320 &b = b1.Registro1320New();
                b.NUM_BICO = bc.t("NUM_BICO");
                b.NR_INTERV = bc.t("NR_INTERV");
                b.MOT_INTERV = bc.t("MOT_INTERV");
                b.NOM_INTERV = bc.t("NOM_INTERV");
                b.CNPJ_INTERV = bc.t("CNPJ_INTERV");
                b.CPF_INTERV = bc.t("CPF_INTERV");
                b.VAL_FECHA = bc.f("VAL_FECHA");
                b.VAL_ABERT = bc.f("VAL_ABERT");
                b.VOL_AFERI = bc.f("VOL_AFERI");
                b.VOL_VENDAS = bc.f("VOL_VENDAS");
            }
        }
    }
    Consulta bombas(QStringLiteral(
        "select distinct b.id, b.serie, b.fabricante, b.modelo, b.tipo_medicao from pedido p "
        "inner join pedido_itens i on p.id = i.idpedido inner join produtos pr on i.idproduto = pr.id "
        "inner join bombas_abastec b on i.id_bomba = b.id "
        "where p.data_entrega >= :pDatai and p.data_entrega < :pDataf and p.idempresa = :pEmpresa "
        "and p.cancelado = 'N' and p.confirmada = 'S' and i.cancelado = 'N' and pr.combustivel = 'S' order by b.id"));
    // The pumps are those that appear on fuel items of confirmed sales in the period, each once. A
    // pump without sales is not declared.
    bombas.p("pDatai", inicioDia(pDatai)).p("pDataf", depoisDia(pDataf)).p("pEmpresa", empresa).abre();
    for (; !bombas.fim(); bombas.proximo()) {
        TRegistro1350 &b = b1.Registro1350New();
        b.SERIE = bombas.t("SERIE");
        b.FABRICANTE = bombas.t("FABRICANTE");
        b.MODELO = bombas.t("MODELO");
        // 1 means a digital meter, and any other value is declared as analogue.
        b.TIPO_MEDICAO = bombas.i("TIPO_MEDICAO") == 1 ? medDigital : medAnalogico;
        Consulta lacres(QStringLiteral("select b.num_lacre, b.data_aplic from bombas_lacres b where b.id_bomba = :pIDBomba "
                                       "order by b.id"));
        lacres.p("pIDBomba", bombas.i("ID")).abre();
        for (; !lacres.fim(); lacres.proximo()) {
            TRegistro1360 &l = b1.Registro1360New();
            l.NUM_LACRE = lacres.t("NUM_LACRE");
            l.DT_APLICACAO = lacres.d("DATA_APLIC");
        }
        Consulta bicos(QStringLiteral("select b.id_tanque, b.bico_concentrador from bicos_abastec b "
                                      "where b.id_bomba = :pIDBomba order by b.bico_concentrador"));
        bicos.p("pIDBomba", bombas.i("ID")).abre();
        for (; !bicos.fim(); bicos.proximo()) {
            // The nozzle itself does not say what it sells: product and tank number come from the
            // tank it is connected to. A nozzle whose tank is not found is left out, since its
            // record would have neither.
            Consulta t(QStringLiteral("select t.id_produto, t.tanque_numero from tanques_abastec t where t.id = :pIDTanque"));
            t.p("pIDTanque", bicos.i("ID_TANQUE")).abre();
            if (t.fim())
                continue;
            TRegistro1370 &r = b1.Registro1370New();
            r.NUM_BICO = bicos.t("BICO_CONCENTRADOR");
            r.COD_ITEM = QString::number(t.i("ID_PRODUTO"));
            r.NUM_TANQUE = t.t("TANQUE_NUMERO");
        }
    }
}
