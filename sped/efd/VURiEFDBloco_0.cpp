/*
 * Turns the block 0 records held in memory into lines of the SPED file. One constant table per
 * record fixes the order of its columns, their format and their code list; the write methods
 * validate a record with Check and then pass it with its table to Escreve. WriteRegistro0000 comes
 * first, then WriteRegistro0001 with the records below it, then WriteRegistro0990. The
 * participant, unit and item lists also keep indexes tied to their key fields, so New and Clear
 * must change the list and its indexes together.
 */
#include "sped/efd/VURiEFDBloco_0.h"

#include "sped/txt/SpedValida.h"

using Sped::F;
using Sped::Layout;

namespace {

// Condition bit shared by two places in k0150: the function at its end returns it, and the se()
// call on COD_MUN names it. It must not be zero, because 0 is what the function returns when the
// condition does not hold.
enum : unsigned { kExterior = 1 };

// ---- layouts ---------------------------------------------------------------------------------

const Layout<TRegistro0000> k0000{"0000", '0', {
    F("COD_VER", &TRegistro0000::COD_VER, "c").codigos(EfdCodigos::CodVer),
    F("COD_FIN", &TRegistro0000::COD_FIN, "i1"),
    F("DT_INI", &TRegistro0000::DT_INI, "D/e"),
    F("DT_FIN", &TRegistro0000::DT_FIN, "D/e"),
    F("NOME", &TRegistro0000::NOME),
    F("CNPJ", &TRegistro0000::CNPJ),
    F("CPF", &TRegistro0000::CPF),
    F("UF", &TRegistro0000::UF),
    F("IE", &TRegistro0000::IE),
    F("COD_MUN", &TRegistro0000::COD_MUN, "i7"),
    F("IM", &TRegistro0000::IM),
    F("SUFRAMA", &TRegistro0000::SUFRAMA),
    F("IND_PERFIL", &TRegistro0000::IND_PERFIL, "c").codigos(EfdCodigos::IndPerfil),
    F("IND_ATIV", &TRegistro0000::IND_ATIV, "i1"),
}, {}};

const Layout<TRegistro0005> k0005{"0005", '0', {
    F("FANTASIA", &TRegistro0005::FANTASIA),
    F("CEP", &TRegistro0005::CEP, "t8"),
    F("ENDERECO", &TRegistro0005::ENDERECO),
    F("NUM", &TRegistro0005::NUM),
    F("COMPL", &TRegistro0005::COMPL),
    F("BAIRRO", &TRegistro0005::BAIRRO),
    F("FONE", &TRegistro0005::FONE),
    F("FAX", &TRegistro0005::FAX),
    F("EMAIL", &TRegistro0005::EMAIL),
}, {}};

// Unlike 0005, the postal code and the municipality carry the /e suffix here, so a record without
// them gets empty columns.
const Layout<TRegistro0100> k0100{"0100", '0', {
    F("NOME", &TRegistro0100::NOME),
    F("CPF", &TRegistro0100::CPF),
    F("CRC", &TRegistro0100::CRC),
    F("CNPJ", &TRegistro0100::CNPJ),
    F("CEP", &TRegistro0100::CEP, "t8/e"),
    F("ENDERECO", &TRegistro0100::ENDERECO),
    F("NUM", &TRegistro0100::NUM),
    F("COMPL", &TRegistro0100::COMPL),
    F("BAIRRO", &TRegistro0100::BAIRRO),
    F("FONE", &TRegistro0100::FONE),
    F("FAX", &TRegistro0100::FAX),
    F("EMAIL", &TRegistro0100::EMAIL),
    F("COD_MUN", &TRegistro0100::COD_MUN, "i7/e"),
}, {}};

// A participant abroad has no municipality.
const Layout<TRegistro0150> k0150{"0150", '0', {
    F("COD_PART", &TRegistro0150::COD_PART),
    F("NOME", &TRegistro0150::NOME),
    F("COD_PAIS", &TRegistro0150::COD_PAIS),
    F("CNPJ", &TRegistro0150::CNPJ),
    F("CPF", &TRegistro0150::CPF),
    F("IE", &TRegistro0150::IE),
    F("COD_MUN", &TRegistro0150::COD_MUN, "i7").se(kExterior, "-"),
    F("SUFRAMA", &TRegistro0150::SUFRAMA),
    F("ENDERECO", &TRegistro0150::ENDERECO),
    F("NUM", &TRegistro0150::NUM),
    F("COMPL", &TRegistro0150::COMPL),
    F("BAIRRO", &TRegistro0150::BAIRRO),
}, [](const TRegistro0150 &r, const TVURiSPED &) {
    // Both spellings of Brazil's code are accepted, with and without the leading zero. The
    // comparison is exact: "1058" gives 0 and COD_MUN keeps its i7 format, while "249", and also
    // an empty COD_PAIS, gives kExterior and the se() variant applies. Fill COD_PAIS for domestic
    // participants too.
    return r.COD_PAIS == QLatin1String("01058") || r.COD_PAIS == QLatin1String("1058") ? 0u : unsigned(kExterior);
}};

const Layout<TRegistro0190> k0190{"0190", '0', {
    F("UNID", &TRegistro0190::UNID),
    F("DESCR", &TRegistro0190::DESCR),
}, {}};

// Columns are positional, so a new field has to go where the layout expects it. CEST is bound to 1
// January 2017 and stands last, so its presence moves no other column.
const Layout<TRegistro0200> k0200{"0200", '0', {
    F("COD_ITEM", &TRegistro0200::COD_ITEM),
    F("DESCR_ITEM", &TRegistro0200::DESCR_ITEM),
    F("COD_BARRA", &TRegistro0200::COD_BARRA),
    F("COD_ANT_ITEM", &TRegistro0200::COD_ANT_ITEM),
    F("UNID_INV", &TRegistro0200::UNID_INV),
    F("TIPO_ITEM", &TRegistro0200::TIPO_ITEM, "c").codigos(EfdCodigos::TipoItem),
    F("COD_NCM", &TRegistro0200::COD_NCM),
    F("EX_IPI", &TRegistro0200::EX_IPI),
    F("COD_GEN", &TRegistro0200::COD_GEN),
    F("COD_LST", &TRegistro0200::COD_LST),
    F("ALIQ_ICMS", &TRegistro0200::ALIQ_ICMS, "v/n"),
    F("CEST", &TRegistro0200::CEST).desde(2017, 1, 1),
}, {}};

// NR_PARC is a double in the record but has the d0 format, so it is written with no decimal
// places.
const Layout<TRegistro0300> k0300{"0300", '0', {
    F("COD_IND_BEM", &TRegistro0300::COD_IND_BEM),
    F("IDENT_MERC", &TRegistro0300::IDENT_MERC, "i1"),
    F("DESCR_ITEM", &TRegistro0300::DESCR_ITEM),
    F("COD_PRNC", &TRegistro0300::COD_PRNC),
    F("COD_CTA", &TRegistro0300::COD_CTA),
    F("NR_PARC", &TRegistro0300::NR_PARC, "d0"),
}, {}};

const Layout<TRegistro0305> k0305{"0305", '0', {
    F("COD_CCUS", &TRegistro0305::COD_CCUS),
    F("FUNC", &TRegistro0305::FUNC),
    F("VIDA_UTIL", &TRegistro0305::VIDA_UTIL, "d0"),
}, {}};

const Layout<TRegistro0500> k0500{"0500", '0', {
    F("DT_ALT", &TRegistro0500::DT_ALT, "D/e"),
    F("COD_NAT_CC", &TRegistro0500::COD_NAT_CC, "t2"),
    F("IND_CTA", &TRegistro0500::IND_CTA, "t1"),
    F("NIVEL", &TRegistro0500::NIVEL),
    F("COD_CTA", &TRegistro0500::COD_CTA),
    F("NOME_CTA", &TRegistro0500::NOME_CTA),
}, {}};

const Layout<TRegistro0600> k0600{"0600", '0', {
    F("DT_ALT", &TRegistro0600::DT_ALT, "D/e"),
    F("COD_CCUS", &TRegistro0600::COD_CCUS),
    F("CCUS", &TRegistro0600::CCUS),
}, {}};

// The Check messages take their arguments as strings, so the integer municipality codes pass
// through here. An unset code shows as "0" in the message.
QString num(int v)
{
    return QString::number(v);
}

} // namespace

// ---- lists with look-ups ---------------------------------------------------------------------

TRegistro0150 &TRegistro0150List::New()
{
    // What gets tied to the indexes is the key objects, not their values: the caller fills in
    // CNPJ, CPF and COD_PART only after New has returned.
    TRegistro0150 &r = TRegistroList::New();
    // The base class has already appended the record, so its position is one less than the count:
    // 0 for the first participant, 4 for the fifth.
    const int pos = Count() - 1;
    m_porCNPJ.liga(r.CNPJ, pos);
    m_porCPF.liga(r.CPF, pos);
    m_porCodigo.liga(r.COD_PART, pos);
    return r;
}

bool TRegistro0150List::LocalizaRegistro(const QString &Value)
{
    // The length alone picks the index, and a miss there is not retried in the others. A CNPJ must
    // come as bare digits: written with its punctuation it has 18 characters and is looked up as a
    // COD_PART.
    if (Value.size() == 14)
        return m_porCNPJ.procura(Value, Count(), [this](int i) -> const QString & { return m_itens[size_t(i)]->CNPJ.valor(); }) >= 0;
    if (Value.size() == 11)
        return m_porCPF.procura(Value, Count(), [this](int i) -> const QString & { return m_itens[size_t(i)]->CPF.valor(); }) >= 0;
    // The index works with positions, so it is given the current count and a function that reads
    // the key at a position. A result of 0 is a hit on the first record, hence the comparison with
    // >= 0.
    return m_porCodigo.procura(Value, Count(), [this](int i) -> const QString & { return m_itens[size_t(i)]->COD_PART.valor(); }) >= 0;
}

void TRegistro0150List::Clear()
{
    // The indexes refer to positions in the list that is being emptied, so all of them must be
    // emptied with it. Otherwise an old entry for position 2 would point at whichever participant
    // is added third afterwards.
    TRegistroList::Clear();
    m_porCNPJ.limpa();
    m_porCPF.limpa();
    m_porCodigo.limpa();
}

TRegistro0190 &TRegistro0190List::New()
{
    TRegistro0190 &r = TRegistroList::New();
    // As with participants, UNID is bound while the caller has yet to set it, at the position the
    // base class has just filled.
    m_indice.liga(r.UNID, Count() - 1);
    return r;
}

bool TRegistro0190List::LocalizaRegistro(const QString &pUNID)
{
    // Only tells whether the unit is there; the position found is not handed to the caller.
    return m_indice.procura(pUNID, Count(), [this](int i) -> const QString & { return m_itens[size_t(i)]->UNID.valor(); }) >= 0;
}

void TRegistro0190List::Clear()
{
    TRegistroList::Clear();
    m_indice.limpa();
}

TRegistro0200 &TRegistro0200List::New()
{
    TRegistro0200 &r = TRegistroList::New();
    // COD_ITEM is the sole look-up key of an item; COD_BARRA and COD_ANT_ITEM are plain strings
    // that no index follows.
    m_indice.liga(r.COD_ITEM, Count() - 1);
    return r;
}

bool TRegistro0200List::LocalizaRegistro(const QString &pCOD_ITEM)
{
    return m_indice.procura(pCOD_ITEM, Count(), [this](int i) -> const QString & { return m_itens[size_t(i)]->COD_ITEM.valor(); }) >= 0;
}

void TRegistro0200List::Clear()
{
    // Same pairing as in the participant list: records and index are emptied together, so that no
    // position outlives its item.
    TRegistroList::Clear();
    m_indice.limpa();
}

// ---- block -----------------------------------------------------------------------------------

TBloco_0::TBloco_0() : TBlocoEFD('0')
{
    // A virtual call inside a constructor runs this class's own version, which is what is wanted
    // here: the accessors dereference m_0000 and m_0001 without a test, so both must exist from
    // the start.
    CriaRegistros();
}

void TBloco_0::CriaRegistros()
{
    // Also serves to start over. The former records are destroyed, so references obtained earlier
    // from Registro0000() or the New methods are no longer valid. Events is left as it was, and
    // handlers stay connected.
    m_0000 = std::make_unique<TRegistro0000>();
    m_0001 = std::make_unique<TRegistro0001>();
    // The block starts as having no data. Unless IND_MOV becomes imComDados before writing,
    // WriteRegistro0001 stops after the opening record, even with full lists.
    m_0001->IND_MOV = imSemDados;
    m_0990 = TRegistro0990();
    ZeraContagem();
}

void TBloco_0::LiberaRegistros()
{
    // Leaves both pointers null, while m_0990 and the tallies stay. CriaRegistros has to run
    // before an accessor or a write method is used again.
    m_0000.reset();
    m_0001.reset();
}

TRegistro0305 &TBloco_0::Registro0305New()
{
    // Returns the 0305 embedded in the latest 0300 and creates nothing. Two calls with no new 0300
    // in between give the same object, so the second set of values overwrites the first.
    return UltimoPai(m_0001->Registro0300, "0305", "0300").Registro0305();
}

void TBloco_0::WriteRegistro0000()
{
    const TRegistro0000 &r = *m_0000;
    Check(SpedValidaCNPJ(r.CNPJ), QStringLiteral("(0-0000) ENTIDADE: O CNPJ \"%s\" digitado é inválido!"), {r.CNPJ});
    Check(SpedValidaCPF(r.CPF), QStringLiteral("(0-0000) ENTIDADE: O CPF \"%s\" digitado é inválido!"), {r.CPF});
    Check(SpedValidaUF(r.UF), QStringLiteral("(0-0000) ENTIDADE: A UF \"%s\" digitada é inválido!"), {r.UF});
    // The state registration is validated together with the state, so UF has to be filled in as
    // well as IE.
    Check(SpedValidaIE(r.IE, r.UF), QStringLiteral("(0-0000) ENTIDADE: A inscrição estadual \"%s\" digitada é inválida!"),
          {r.IE});
    Check(SpedValidaMunicipio(r.COD_MUN),
          QStringLiteral("(0-0000) ENTIDADE: O código do município \"%s\" digitado é inválido!"), {num(r.COD_MUN)});
    // The outcome of the checks is not consulted here: the method itself has no branch that leaves
    // the line out.
    Escreve(k0000, r);
}

void TBloco_0::WriteRegistro0001()
{
    // The opening comes before the test on IND_MOV because a block without data still has its 0001
    // line.
    WriteAbertura();
    TRegistro0001 &a = *m_0001;
    if (a.IND_MOV != imComDados)
        return;

    // 0005 and 0100 are single records that exist even when nobody filled them, so a block with
    // data reaches both writes. The postal code is checked against the state in 0000, which must
    // therefore be set by now.
    const TRegistro0005 &r5 = a.Registro0005();
    Check(SpedValidaCEP(r5.CEP, m_0000->UF),
          QStringLiteral("(0-0005) COMPLEMENTO DA ENTIDADE \"%s\": O CEP \"%s\" digitada é inválido para a unidade de "
                         "federação \"%s\"!"),
          {r5.FANTASIA, r5.CEP, m_0000->UF});
    Escreve(k0005, r5);

    const TRegistro0100 &c = a.Registro0100();
    Check(SpedValidaCPF(c.CPF), QStringLiteral("(0-0100) CONTADOR: %s, o CPF \"%s\" digitado é inválido!"), {c.NOME, c.CPF});
    Check(SpedValidaCNPJ(c.CNPJ), QStringLiteral("(0-0100) CONTADOR: %s, o CNPJ \"%s\" digitado é inválido!"),
          {c.NOME, c.CNPJ});
    Check(SpedValidaMunicipio(c.COD_MUN),
          QStringLiteral("(0-0100) CONTADOR: %s, o código do município \"%s\" digitado é inválido!"),
          {c.NOME, num(c.COD_MUN)});
    Check(!c.NOME.isEmpty(), QStringLiteral("(0-0100) CONTADOR: O nome do contabilista/escritório é obrigatório!"));
    Escreve(k0100, c);

    for (const auto &p : a.Registro0150) {
        const TRegistro0150 &r = *p;
        // Used only in messages. With one document filled in, the sum is that document; with
        // neither it is empty; with both, the CPF follows the CNPJ with no separator.
        const QString doc = r.CNPJ.valor() + r.CPF.valor();
        // A participant may have just one of the two documents, or none, so an empty one is not
        // validated.
        if (!r.CNPJ.isEmpty())
            Check(SpedValidaCNPJ(r.CNPJ), QStringLiteral("(0-0150) %s-%s, o CNPJ \"%s\" digitado é inválido!"),
                  {r.COD_PART, r.NOME, r.CNPJ});
        if (!r.CPF.isEmpty())
            Check(SpedValidaCPF(r.CPF), QStringLiteral("(0-0150) %s-%s, o CPF \"%s\" digitado é inválido!"),
                  {r.COD_PART, r.NOME, r.CPF});
        Check(!r.NOME.isEmpty(), QStringLiteral("(0-0150) O nome do participante com CPF/CNPJ %s é obrigatório!"), {doc});
        Check(!r.ENDERECO.isEmpty(),
              QStringLiteral("(0-150) O Endereço do participante \"%s - %s - CPF/CNPJ %s\" é obrigatório!"),
              {r.COD_PART, r.NOME, doc});
        Escreve(k0150, r);
    }

    for (const auto &p : a.Registro0190)
        Escreve(k0190, *p);

    // Raised once and before the loop, so it fires even when there are no items.
    Gancho(Events.OnBeforeWriteRegistro0200);
    for (const auto &p : a.Registro0200) {
        TRegistro0200 &r = *p;
        // The genre is stored back zero-padded: "7" becomes "07".
        if (!r.COD_GEN.isEmpty()) {
            // This is why r is not const. The check, its message and the line all see the padded
            // code, and the record keeps it after writing.
            r.COD_GEN = SpedZerosEsquerda(r.COD_GEN, 2);
            Check(SpedValidaGenero(r.COD_GEN),
                  QStringLiteral("(0-0200) O código do gênero \"%s\" digitado é inválido! Produto %s %s"),
                  {r.COD_GEN, r.COD_BARRA, r.DESCR_ITEM});
        }
        Escreve(k0200, r, Events.OnWriteRegistro0200);
        // There is no layout for 0206 here. These two hooks fire for each item directly after its
        // 0200 line, which is the place in the file for lines that belong to that item.
        Gancho(Events.OnBeforeWriteRegistro0206);
        Gancho(Events.OnAfterWriteRegistro0206);
    }
    Gancho(Events.OnAfterWriteRegistro0200);

    // Tests the DT_INI of the block, inherited from the base class, not the field of the same name
    // in 0000. A period starting on 30/06/2010 leaves out 0300, 0305 and 0500 along with the 0500
    // hooks; one starting on 01/07/2010 includes them.
    const bool desde201007 = !(DT_INI < QDate(2010, 7, 1));
    if (desde201007) {
        for (const auto &p : a.Registro0300) {
            Escreve(k0300, *p);
            const TRegistro0305 &b = p->Registro0305();
            // Every asset carries an embedded 0305, so these two fields decide whether it was
            // used. VIDA_UTIL on its own does not produce a line.
            if (!b.COD_CCUS.isEmpty() && !b.FUNC.isEmpty())
                Escreve(k0305, b);
        }
        Gancho(Events.OnBeforeWriteRegistro0500);
        for (const auto &p : a.Registro0500) {
            const TRegistro0500 &r = *p;
            // QString::contains is true for an empty string, so the empty code needs its own test.
            Check(!r.COD_NAT_CC.isEmpty() && QStringLiteral("01,02,03,04,05,09,10,99").contains(r.COD_NAT_CC),
                  QStringLiteral("(0-0500) O código da natureza da conta/grupo de contas \"%s\" digitado é inválido!"),
                  {r.COD_NAT_CC});
            // Only the capital letters match; "s" or "a" fails the check.
            Check(r.IND_CTA == QLatin1String("S") || r.IND_CTA == QLatin1String("A"),
                  QStringLiteral("(0-0500) O indicador \"%s\" do tipo de conta, deve ser informado  S ou A!"), {r.IND_CTA});
            Escreve(k0500, r, Events.OnWriteRegistro0500);
        }
        Gancho(Events.OnAfterWriteRegistro0500);
    }

    // Cost centres lie outside the July 2010 condition, so 0600 and its hooks run for every period
    // once the block has data.
    Gancho(Events.OnBeforeWriteRegistro0600);
    for (const auto &p : a.Registro0600)
        Escreve(k0600, *p, Events.OnWriteRegistro0600);
    Gancho(Events.OnAfterWriteRegistro0600);
}

void TBloco_0::WriteRegistro0990()
{
    // The base class does the closing work; this class supplies the hooks and, through
    // QtdLinhas(), the field for the line count.
    WriteFechamento(Events.OnBeforeWriteRegistro0990, Events.OnWriteRegistro0990, Events.OnAfterWriteRegistro0990);
}
