/*
 * Writes block K from its record tree, checking dates, document codes, participants and items on
 * the way. The constant tables tie field names to record members; WriteRegistroK001 walks the K100
 * periods and their children, parent before child, and hands each record with its table to
 * Escreve. There are two levels of failure: recusa throws and stops the walk, while Item reports
 * through Check. The New methods attach a child to a parent that is already in the tree, so
 * records have to be added in file order, parent first.
 */
#include "sped/efd/VURiEFDBloco_K.h"

#include "platform/FormatBR.h"

using Sped::F;
using Sped::Layout;

namespace {

// Each table gives the record name, the block letter and the fields. EFD lines are positional, so
// the order of the F entries matters, while the order of members in the class does not. Dates in
// these tables carry "D/e", quantities "d3" and IND_EST "i"; text fields have no format argument,
// and a new field should follow suit.
const Layout<TRegistroK100> kK100{"K100", 'K', {
    F("DT_INI", &TRegistroK100::DT_INI, "D/e"),
    F("DT_FIN", &TRegistroK100::DT_FIN, "D/e"),
}, {}};

const Layout<TRegistroK200> kK200{"K200", 'K', {
    F("DT_EST", &TRegistroK200::DT_EST, "D/e"),
    F("COD_ITEM", &TRegistroK200::COD_ITEM),
    F("QTD", &TRegistroK200::QTD, "d3"),
    F("IND_EST", &TRegistroK200::IND_EST, "i"),
    F("COD_PART", &TRegistroK200::COD_PART),
}, {}};

// The name in the first argument is the one RegistroK210Count() asks for; the two have to stay
// equal, and the same goes for the other tables.
const Layout<TRegistroK210> kK210{"K210", 'K', {
    F("DT_INI_OS", &TRegistroK210::DT_INI_OS, "D/e"),
    F("DT_FIN_OS", &TRegistroK210::DT_FIN_OS, "D/e"),
    F("COD_DOC_OS", &TRegistroK210::COD_DOC_OS),
    F("COD_ITEM_ORI", &TRegistroK210::COD_ITEM_ORI),
    F("QTD_ORI", &TRegistroK210::QTD_ORI, "d3"),
}, {}};

const Layout<TRegistroK215> kK215{"K215", 'K', {
    F("COD_ITEM_DES", &TRegistroK215::COD_ITEM_DES),
    F("QTD_DES", &TRegistroK215::QTD_DES, "d3"),
}, {}};

const Layout<TRegistroK220> kK220{"K220", 'K', {
    F("DT_MOV", &TRegistroK220::DT_MOV, "D/e"),
    F("COD_ITEM_ORI", &TRegistroK220::COD_ITEM_ORI),
    F("COD_ITEM_DEST", &TRegistroK220::COD_ITEM_DEST),
    F("QTD", &TRegistroK220::QTD, "d3"),
}, {}};

const Layout<TRegistroK230> kK230{"K230", 'K', {
    F("DT_INI_OP", &TRegistroK230::DT_INI_OP, "D/e"),
    F("DT_FIN_OP", &TRegistroK230::DT_FIN_OP, "D/e"),
    F("COD_DOC_OP", &TRegistroK230::COD_DOC_OP),
    F("COD_ITEM", &TRegistroK230::COD_ITEM),
    F("QTD_ENC", &TRegistroK230::QTD_ENC, "d3"),
}, {}};

// Differs from kK255 just in its date, DT_SAIDA against DT_CONS. The classes are separate, so a
// change to one table does not reach the other.
const Layout<TRegistroK235> kK235{"K235", 'K', {
    F("DT_SAIDA", &TRegistroK235::DT_SAIDA, "D/e"),
    F("COD_ITEM", &TRegistroK235::COD_ITEM),
    F("QTD", &TRegistroK235::QTD, "d3"),
    F("COD_INS_SUBST", &TRegistroK235::COD_INS_SUBST),
}, {}};

const Layout<TRegistroK250> kK250{"K250", 'K', {
    F("DT_PROD", &TRegistroK250::DT_PROD, "D/e"),
    F("COD_ITEM", &TRegistroK250::COD_ITEM),
    F("QTD", &TRegistroK250::QTD, "d3"),
}, {}};

const Layout<TRegistroK255> kK255{"K255", 'K', {
    F("DT_CONS", &TRegistroK255::DT_CONS, "D/e"),
    F("COD_ITEM", &TRegistroK255::COD_ITEM),
    F("QTD", &TRegistroK255::QTD, "d3"),
    F("COD_INS_SUBST", &TRegistroK255::COD_INS_SUBST),
}, {}};

// Exit and return are two date and quantity pairs on one line; keep each quantity right after its
// date.
const Layout<TRegistroK260> kK260{"K260", 'K', {
    F("COD_OP_OS", &TRegistroK260::COD_OP_OS),
    F("COD_ITEM", &TRegistroK260::COD_ITEM),
    F("DT_SAIDA", &TRegistroK260::DT_SAIDA, "D/e"),
    F("QTD_SAIDA", &TRegistroK260::QTD_SAIDA, "d3"),
    F("DT_RET", &TRegistroK260::DT_RET, "D/e"),
    F("QTD_RET", &TRegistroK260::QTD_RET, "d3"),
}, {}};

const Layout<TRegistroK265> kK265{"K265", 'K', {
    F("COD_ITEM", &TRegistroK265::COD_ITEM),
    F("QTD_CONS", &TRegistroK265::QTD_CONS, "d3"),
    F("QTD_RET", &TRegistroK265::QTD_RET, "d3"),
}, {}};

const Layout<TRegistroK270> kK270{"K270", 'K', {
    F("DT_INI_AP", &TRegistroK270::DT_INI_AP, "D/e"),
    F("DT_FIN_AP", &TRegistroK270::DT_FIN_AP, "D/e"),
    F("COD_OP_OS", &TRegistroK270::COD_OP_OS),
    F("COD_ITEM", &TRegistroK270::COD_ITEM),
    F("QTD_COR_POS", &TRegistroK270::QTD_COR_POS, "d3"),
    F("QTD_COR_NEG", &TRegistroK270::QTD_COR_NEG, "d3"),
    F("ORIGEM", &TRegistroK270::ORIGEM),
}, {}};

// Carries no dates or document code of its own; those are on the K270 line written just before it.
const Layout<TRegistroK275> kK275{"K275", 'K', {
    F("COD_ITEM", &TRegistroK275::COD_ITEM),
    F("QTD_COR_POS", &TRegistroK275::QTD_COR_POS, "d3"),
    F("QTD_COR_NEG", &TRegistroK275::QTD_COR_NEG, "d3"),
    F("COD_INS_SUBST", &TRegistroK275::COD_INS_SUBST),
}, {}};

const Layout<TRegistroK280> kK280{"K280", 'K', {
    F("DT_EST", &TRegistroK280::DT_EST, "D/e"),
    F("COD_ITEM", &TRegistroK280::COD_ITEM),
    F("QTD_COR_POS", &TRegistroK280::QTD_COR_POS, "d3"),
    F("QTD_COR_NEG", &TRegistroK280::QTD_COR_NEG, "d3"),
    F("IND_EST", &TRegistroK280::IND_EST, "i"),
    F("COD_PART", &TRegistroK280::COD_PART),
}, {}};

// A default-constructed QDate is invalid, so a date nobody set counts as not informed.
bool informada(const QDate &d) { return d.isValid(); }
// Both limits belong to the period: for 1 to 31 January, the 31st is inside and 1 February is
// outside. An unset QDate sorts before valid dates, so it is outside a period whose start is set.
bool fora(const QDate &d, const QDate &ini, const QDate &fin) { return d < ini || d > fin; }

// Shared by the K210, K220 and K250 checks; K260 words its own message because it names the exit
// date.
const QString kNoPeriodoK100 =
    QStringLiteral("A data deve estar compreendida no período informado nos campos DT_INI e DT_FIN do Registro K100");

// A failed validation ends the generation; the message names the record, its item and the date
// it looked at, so the operator finds the record.
[[noreturn]] void recusa(const QString &msg, const char *reg, const QString &item, const QDate &data)
{
    // Each part calls arg() on its own literal and is then appended, so a "%1" inside an item code
    // is not taken for a placeholder.
    QString onde = QStringLiteral(" (registro %1").arg(QLatin1String(reg));
    // K100 has no item and passes an empty one; its message then goes from the record name
    // straight to the date.
    if (!item.isEmpty())
        onde += QStringLiteral(", item \"%1\"").arg(item);
    // Several checks fail precisely because a date is missing, so an invalid one is put into words
    // and not formatted.
    onde += QStringLiteral(", data %1)").arg(data.isValid() ? DateToStr(data) : QStringLiteral("não informada"));
    throw Exception(msg + onde);
}

} // namespace

// Builds the tree at once, so the accessors work right after construction. Inside a constructor
// the virtual call resolves to this class's own CriaRegistros.
TBloco_K::TBloco_K() : TBlocoEFD('K')
{
    CriaRegistros();
}

// Also prepares the block for another generation: assigning the new root frees the previous tree,
// and the counters below start over.
void TBloco_K::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroK001>();
    // The block begins as "no data". Adding K100 records does not change this here, and
    // WriteRegistroK001 leaves them out unless the flag reads imComDados.
    m_abertura->IND_MOV = imSemDados;
    // Sets QTD_LIN_K back to 0; without it the next closing record could carry the lines of the
    // previous run.
    m_fechamento = TRegistroK990();
    ZeraContagem();
}

// Requires at least one K100, since the index is Count() - 1: with two periods it returns the one
// at index 1.
TRegistroK100 &TBloco_K::UltimoK100()
{
    return m_abertura->RegistroK100.Items(m_abertura->RegistroK100.Count() - 1);
}

// The eight direct children of K100 work alike: UltimoPai receives the K100 list with the names of
// child and parent and yields the K100 whose list gets the new record.
TRegistroK200 &TBloco_K::RegistroK200New() { return UltimoPai(m_abertura->RegistroK100, "K200", "K100").RegistroK200.New(); }
TRegistroK210 &TBloco_K::RegistroK210New() { return UltimoPai(m_abertura->RegistroK100, "K210", "K100").RegistroK210.New(); }
TRegistroK220 &TBloco_K::RegistroK220New() { return UltimoPai(m_abertura->RegistroK100, "K220", "K100").RegistroK220.New(); }
TRegistroK230 &TBloco_K::RegistroK230New() { return UltimoPai(m_abertura->RegistroK100, "K230", "K100").RegistroK230.New(); }
TRegistroK250 &TBloco_K::RegistroK250New() { return UltimoPai(m_abertura->RegistroK100, "K250", "K100").RegistroK250.New(); }
TRegistroK260 &TBloco_K::RegistroK260New() { return UltimoPai(m_abertura->RegistroK100, "K260", "K100").RegistroK260.New(); }
TRegistroK270 &TBloco_K::RegistroK270New() { return UltimoPai(m_abertura->RegistroK100, "K270", "K100").RegistroK270.New(); }
TRegistroK280 &TBloco_K::RegistroK280New() { return UltimoPai(m_abertura->RegistroK100, "K280", "K100").RegistroK280.New(); }
// Grandchildren take two steps. UltimoK100() first fixes the period, then UltimoPai works on that
// period's own list, so a K215 cannot land under a K210 of an earlier K100. A K100 has to exist
// before these are called.
TRegistroK215 &TBloco_K::RegistroK215New() { return UltimoPai(UltimoK100().RegistroK210, "K215", "K210").RegistroK215.New(); }
TRegistroK235 &TBloco_K::RegistroK235New() { return UltimoPai(UltimoK100().RegistroK230, "K235", "K230").RegistroK235.New(); }
TRegistroK255 &TBloco_K::RegistroK255New() { return UltimoPai(UltimoK100().RegistroK250, "K255", "K250").RegistroK255.New(); }
TRegistroK265 &TBloco_K::RegistroK265New() { return UltimoPai(UltimoK100().RegistroK260, "K265", "K260").RegistroK265.New(); }
TRegistroK275 &TBloco_K::RegistroK275New() { return UltimoPai(UltimoK100().RegistroK270, "K275", "K270").RegistroK275.New(); }

// The validator refuses an item of block K that block 0 does not list; the file is still written.
void TBloco_K::Item(const char *reg, const QString &codigo)
{
    // The && protects the lookup when Bloco_0 is null; existe is then false and the item is
    // treated as not listed.
    const bool existe = Bloco_0 && Bloco_0->Registro0001().Registro0200.LocalizaRegistro(codigo);
    Check(existe, Prefixo(reg) + QStringLiteral("ITENS: O código do item \"%s\" não existe no registro 0200!"), {codigo});
}

// Within a K100 the children go out in record order, K200 to K280, with the details of each right
// after it. The checks on a record come before its Escreve, so a refused record is not written,
// although those before it already were.
void TBloco_K::WriteRegistroK001()
{
    WriteAbertura();
    // The opening record is written in either case; without data the block consists of it and the
    // closing record.
    if (m_abertura->IND_MOV != imComDados)
        return;
    // Block 0 holds the period of the whole file and takes precedence; the block's own dates serve
    // when no block 0 is attached.
    const QDate ini = Bloco_0 ? Bloco_0->DT_INI : DT_INI;
    const QDate fin = Bloco_0 ? Bloco_0->DT_FIN : DT_FIN;
    for (const auto &k100p : m_abertura->RegistroK100) {
        const TRegistroK100 &k100 = *k100p;
        // Start and end are tested apart so that the message shows the date at fault. For a
        // January file, a K100 of 1 to 31 January passes and one ending on 1 February is refused
        // at the second test.
        if (fora(k100.DT_INI, ini, fin))
            recusa(QStringLiteral("A data inicial está fora do periodo do EFD!"), "K100", {}, k100.DT_INI);
        if (fora(k100.DT_FIN, ini, fin))
            recusa(QStringLiteral("A data final está fora do periodo do EFD!"), "K100", {}, k100.DT_FIN);
        // The parent line has to precede its children, so it goes out before they are checked.
        Escreve(kK100, k100);

        for (const auto &r : k100.RegistroK200) {
            // Equality, not a range: in a K100 ending on 31 January, stock dated 30 January is
            // refused although it lies inside the period.
            if (r->DT_EST != k100.DT_FIN)
                recusa(QStringLiteral("A data do estoque deve ser igual à data final do período de apuração – campo "
                                      "DT_FIN do Registro K100"),
                       "K200", r->COD_ITEM, r->DT_EST);
            // Stock that involves a third party must say which one. trimmed() makes a code of
            // blanks count as empty; estPropInformantePoder may leave the field empty.
            if ((r->IND_EST == estPropInformanteTerceiros || r->IND_EST == estPropTerceirosInformante) &&
                r->COD_PART.trimmed().isEmpty())
                recusa(QStringLiteral("O campo COD_PART será obrigatório conforme informação do campo IND_EST"), "K200",
                       r->COD_ITEM, r->DT_EST);
            Item("K200", r->COD_ITEM);
            Escreve(kK200, *r);
        }
        for (const auto &r : k100.RegistroK210) {
            // These flags drive a rule of presence: either document code and both dates are all
            // missing, or code and start are both there and the end is optional. An order still
            // open is thus accepted without an end date.
            const bool ini_ = informada(r->DT_INI_OS), fin_ = informada(r->DT_FIN_OS);
            // The start is what is missing, so the message reports the end date, or "não
            // informada" when that is absent too.
            if ((!r->COD_DOC_OS.isEmpty() || fin_) && !ini_)
                recusa(QStringLiteral("O campo DT_INI_OS será obrigatório conforme informação do campo COD_DOC_OS ou "
                                      "DT_FIN_OS"),
                       "K210", r->COD_ITEM_ORI, r->DT_FIN_OS);
            // The start not after K100's end; the end, when informed, within K100's period.
            if ((ini_ && r->DT_INI_OS > k100.DT_FIN))
                recusa(kNoPeriodoK100, "K210", r->COD_ITEM_ORI, r->DT_INI_OS);
            // With a January K100, an order from 20 December to 5 January passes: an early start
            // is allowed, but the end must fall in the period.
            if (fin_ && fora(r->DT_FIN_OS, k100.DT_INI, k100.DT_FIN))
                recusa(kNoPeriodoK100, "K210", r->COD_ITEM_ORI, r->DT_FIN_OS);
            // Needed besides the limits above: 10 January to 5 January satisfies both of them and
            // is caught here.
            if (ini_ && fin_ && r->DT_INI_OS > r->DT_FIN_OS)
                recusa(QStringLiteral("O campo DT_INI_OS não pode ser maior do que o campo DT_FIN_OS"), "K210",
                       r->COD_ITEM_ORI, r->DT_INI_OS);
            // The first check has ensured that an end date implies a start date, so the date
            // reported here is the start.
            if ((ini_ || fin_) && r->COD_DOC_OS.isEmpty())
                recusa(QStringLiteral("O campo COD_DOC_OS será obrigatório conforme informação do campo DT_INI_OS ou "
                                      "DT_FIN_OS"),
                       "K210", r->COD_ITEM_ORI, ini_ ? r->DT_INI_OS : r->DT_FIN_OS);
            Item("K210", r->COD_ITEM_ORI);
            Escreve(kK210, *r);
            // K215 carries no dates, so the item code is its one check.
            for (const auto &d : r->RegistroK215) {
                Item("K215", d->COD_ITEM_DES);
                Escreve(kK215, *d);
            }
        }
        for (const auto &r : k100.RegistroK220) {
            // A movement without a date fails here too, because an unset date sorts before DT_INI.
            if (fora(r->DT_MOV, k100.DT_INI, k100.DT_FIN))
                recusa(kNoPeriodoK100, "K220", r->COD_ITEM_ORI, r->DT_MOV);
            // Source and destination are looked up separately, so one record can lead to two
            // reports.
            Item("K220", r->COD_ITEM_ORI);
            Item("K220", r->COD_ITEM_DEST);
            Escreve(kK220, *r);
        }
        for (const auto &r : k100.RegistroK230) {
            // Same rule of presence as in K210. A start of 3 January with COD_DOC_OP "77" and no
            // end passes; without the code it is refused and the message shows 3 January.
            const bool ini_ = informada(r->DT_INI_OP), fin_ = informada(r->DT_FIN_OP);
            if ((!r->COD_DOC_OP.isEmpty() || fin_) && !ini_)
                recusa(QStringLiteral("O campo DT_INI_OS será obrigatório conforme informação do campo COD_DOC_OP ou "
                                      "DT_FIN_OP"),
                       "K230", r->COD_ITEM, r->DT_FIN_OP);
            if ((ini_ || fin_) && r->COD_DOC_OP.isEmpty())
                recusa(QStringLiteral("O campo COD_DOC_OP será obrigatório conforme informação do campo DT_INI_OS ou "
                                      "DT_FIN_OS"),
                       "K230", r->COD_ITEM, ini_ ? r->DT_INI_OP : r->DT_FIN_OP);
            Item("K230", r->COD_ITEM);
            Escreve(kK230, *r);
            for (const auto &s : r->RegistroK235) {
                // Compared with the parent order, not with K100. Leaving on the day production
                // starts is accepted; the day before is refused.
                if (s->DT_SAIDA < r->DT_INI_OP)
                    recusa(QStringLiteral("A data de saída deve ser igual ou posterior ao início da produção, "
                                          "informado em DT_INI_OP do Registro K230"),
                           "K235", s->COD_ITEM, s->DT_SAIDA);
                Item("K235", s->COD_ITEM);
                Escreve(kK235, *s);
            }
        }
        for (const auto &r : k100.RegistroK250) {
            if (fora(r->DT_PROD, k100.DT_INI, k100.DT_FIN))
                recusa(kNoPeriodoK100, "K250", r->COD_ITEM, r->DT_PROD);
            Item("K250", r->COD_ITEM);
            Escreve(kK250, *r);
            for (const auto &c : r->RegistroK255) {
                Item("K255", c->COD_ITEM);
                Escreve(kK255, *c);
            }
        }
        for (const auto &r : k100.RegistroK260) {
            // The period test applies to the exit date, which makes DT_SAIDA mandatory as well: an
            // unset one is outside the period.
            if (fora(r->DT_SAIDA, k100.DT_INI, k100.DT_FIN))
                recusa(QStringLiteral("A data de saída deve estar compreendida no período informado nos campos DT_INI "
                                      "e DT_FIN do Registro K100"),
                       "K260", r->COD_ITEM, r->DT_SAIDA);
            Item("K260", r->COD_ITEM);
            Escreve(kK260, *r);
            for (const auto &c : r->RegistroK265) {
                Item("K265", c->COD_ITEM);
                Escreve(kK265, *c);
            }
        }
        for (const auto &r : k100.RegistroK270) {
            Item("K270", r->COD_ITEM);
            Escreve(kK270, *r);
            for (const auto &c : r->RegistroK275) {
                Item("K275", c->COD_ITEM);
                Escreve(kK275, *c);
            }
        }
        for (const auto &r : k100.RegistroK280) {
            // Strictly earlier: with a K100 starting on 1 January, a correction to the stock of 31
            // December passes and one dated 1 January is refused. K200 is the opposite case, tied
            // to the end of the period.
            if (!(r->DT_EST < k100.DT_INI))
                recusa(QStringLiteral("A data do estoque que está sendo corrigido deve ser anterior à data informada "
                                      "no campo DT_INI do Registro K100"),
                       "K280", r->COD_ITEM, r->DT_EST);
            Item("K280", r->COD_ITEM);
            Escreve(kK280, *r);
        }
    }
}

// Call it after WriteRegistroK001, since the closing record carries the block's line total, the
// QTD_LIN_K that QtdLinhas() exposes.
void TBloco_K::WriteRegistroK990()
{
    WriteFechamento();
}
