/*
 * Turns the record trees of blocks B, G and H into text lines, parent before child. Static layouts
 * list the fields of a record in output order; the write methods walk the tree, choose the form
 * that version and period call for, and hand each record to Escreve, which formats, adds and
 * counts it. The New methods build the tree from the top down, hanging a record under the last
 * parent added, so the parent has to exist first. The order is CriaRegistros, filling, opening
 * writer, closing writer, because the closing line carries the total left by the lines before it.
 */
#include "sped/efd/VURiEFDBlocos.h"

#include "sped/efd/VURiEFDVersoes.h"

using Sped::F;
using Sped::Fx;
using Sped::Layout;

namespace {

// Without a Bloco_0 the version falls back to vlVersao110. That selects the G forms from 004 and
// passes the version half of both block H gates, leaving those to the dates.
TVURiCodVer versao(TBloco_0 *b0)
{
    return b0 ? b0->Registro0000().COD_VER : vlVersao110;
}

// ---- block G ---------------------------------------------------------------------------------

const Sped::Codigo kTipoMov[] = {{"mbcSI", "SI"}, {"mbcIM", "IM"}, {"mbcIA", "IA"}, {"mbcCI", "CI"}, {"mbcMC", "MC"},
                                 {"mbcBA", "BA"}, {"mbcAT", "AT"}, {"mbcPE", "PE"}, {"mbcOT", "OT"}};

// G110 writes the block's period as its own dates.
struct G110Periodo
{
    // Borrowed from the tree, so a G110Periodo is built for a single Escreve call and not kept.
    const TRegistroG110 *r;
    QDate ini, fin;
};
// Makes a getter from a member pointer. The G110 layouts are typed on the wrapper, so a field of
// TRegistroG110 lies one step away, behind r, and its member pointer cannot go straight to F as in
// the other layouts.
template <class T>
auto g110(T TRegistroG110::*m)
{
    return [m](const G110Periodo &p) { return p.r->*m; };
}
const Layout<G110Periodo> kG110_003{"G110", 'G', {
    Fx<G110Periodo>("DT_INI", [](const G110Periodo &p) { return p.ini; }, "D/e"),
    Fx<G110Periodo>("DT_FIN", [](const G110Periodo &p) { return p.fin; }, "D/e"),
    Fx<G110Periodo>("MODO_CIAP", g110(&TRegistroG110::MODO_CIAP)),
    Fx<G110Periodo>("SALDO_IN_ICMS", g110(&TRegistroG110::SALDO_IN_ICMS), "v"),
    Fx<G110Periodo>("SALDO_FN_ICMS", g110(&TRegistroG110::SALDO_FN_ICMS), "v"),
    Fx<G110Periodo>("SOM_PARC", g110(&TRegistroG110::SOM_PARC), "v"),
    Fx<G110Periodo>("VL_TRIB_EXP", g110(&TRegistroG110::VL_TRIB_EXP), "v"),
    Fx<G110Periodo>("VL_TOTAL", g110(&TRegistroG110::VL_TOTAL), "v"),
    Fx<G110Periodo>("IND_PER_SAI", g110(&TRegistroG110::IND_PER_SAI), "d8"),
    Fx<G110Periodo>("ICMS_APROP", g110(&TRegistroG110::ICMS_APROP), "v"),
    Fx<G110Periodo>("SOM_ICMS_OC", g110(&TRegistroG110::SOM_ICMS_OC), "v"),
}, {}};
// Drops MODO_CIAP and SALDO_FN_ICMS, so 9 fields remain of 11. A reader knows fields by position
// alone: SALDO_IN_ICMS is fourth in the 003 list and third here.
const Layout<G110Periodo> kG110_004{"G110", 'G', {
    Fx<G110Periodo>("DT_INI", [](const G110Periodo &p) { return p.ini; }, "D/e"),
    Fx<G110Periodo>("DT_FIN", [](const G110Periodo &p) { return p.fin; }, "D/e"),
    Fx<G110Periodo>("SALDO_IN_ICMS", g110(&TRegistroG110::SALDO_IN_ICMS), "v"),
    Fx<G110Periodo>("SOM_PARC", g110(&TRegistroG110::SOM_PARC), "v"),
    Fx<G110Periodo>("VL_TRIB_EXP", g110(&TRegistroG110::VL_TRIB_EXP), "v"),
    Fx<G110Periodo>("VL_TOTAL", g110(&TRegistroG110::VL_TOTAL), "v"),
    Fx<G110Periodo>("IND_PER_SAI", g110(&TRegistroG110::IND_PER_SAI), "d8"),
    Fx<G110Periodo>("ICMS_APROP", g110(&TRegistroG110::ICMS_APROP), "v"),
    Fx<G110Periodo>("SOM_ICMS_OC", g110(&TRegistroG110::SOM_ICMS_OC), "v"),
}, {}};

using G125 = TRegistroG125;
const Layout<G125> kG125_003{"G125", 'G', {
    F("COD_IND_BEM", &G125::COD_IND_BEM),
    F("DT_MOV", &G125::DT_MOV, "D/e"),
    F("TIPO_MOV", &G125::TIPO_MOV, "c").codigos(kTipoMov),
    F("VL_IMOB_ICMS_OP", &G125::VL_IMOB_ICMS_OP, "v"),
    F("VL_IMOB_ICMS_ST", &G125::VL_IMOB_ICMS_ST, "v"),
    F("VL_IMOB_ICMS_FRT", &G125::VL_IMOB_ICMS_FRT, "v"),
    F("VL_IMOB_ICMS_DIF", &G125::VL_IMOB_ICMS_DIF, "v"),
    F("NUM_PARC", &G125::NUM_PARC, "i3"),
    F("VL_PARC_PASS", &G125::VL_PARC_PASS, "v"),
    F("VL_PARC_APROP", &G125::VL_PARC_APROP, "v"),
}, {}};
// The 003 list without its last field, VL_PARC_APROP. G126, written only alongside this form, has
// a field of that name.
const Layout<G125> kG125_004{"G125", 'G', {
    F("COD_IND_BEM", &G125::COD_IND_BEM),
    F("DT_MOV", &G125::DT_MOV, "D/e"),
    F("TIPO_MOV", &G125::TIPO_MOV, "c").codigos(kTipoMov),
    F("VL_IMOB_ICMS_OP", &G125::VL_IMOB_ICMS_OP, "v"),
    F("VL_IMOB_ICMS_ST", &G125::VL_IMOB_ICMS_ST, "v"),
    F("VL_IMOB_ICMS_FRT", &G125::VL_IMOB_ICMS_FRT, "v"),
    F("VL_IMOB_ICMS_DIF", &G125::VL_IMOB_ICMS_DIF, "v"),
    F("NUM_PARC", &G125::NUM_PARC, "i3"),
    F("VL_PARC_PASS", &G125::VL_PARC_PASS, "v"),
}, {}};

using G126 = TRegistroG126;
const Layout<G126> kG126{"G126", 'G', {
    F("DT_INI", &G126::DT_INI, "D/e"),
    F("DT_FIN", &G126::DT_FIN, "D/e"),
    F("NUM_PARC", &G126::NUM_PARC, "i3"),
    F("VL_PARC_PASS", &G126::VL_PARC_PASS, "v"),
    F("VL_TRIB_OC", &G126::VL_TRIB_OC, "v"),
    F("VL_TOTAL", &G126::VL_TOTAL, "v"),
    F("IND_PER_SAI", &G126::IND_PER_SAI, "d8"),
    F("VL_PARC_APROP", &G126::VL_PARC_APROP, "v"),
}, {}};

using G130 = TRegistroG130;
const Layout<G130> kG130{"G130", 'G', {
    F("IND_EMIT", &G130::IND_EMIT, "i"),
    F("COD_PART", &G130::COD_PART),
    F("COD_MOD", &G130::COD_MOD),
    F("SERIE", &G130::SERIE),
    F("NUM_DOC", &G130::NUM_DOC),
    F("CHV_NFE_CTE", &G130::CHV_NFE_CTE),
    F("DT_DOC", &G130::DT_DOC, "D/e"),
}, {}};

const Layout<TRegistroG140> kG140{"G140", 'G', {
    F("NUM_ITEM", &TRegistroG140::NUM_ITEM, "t3"),
    F("COD_ITEM", &TRegistroG140::COD_ITEM),
}, {}};

// ---- block H ---------------------------------------------------------------------------------

const Sped::Codigo kMotInv[] = {{"miFinalPeriodo", "01"}, {"miMudancaTributacao", "02"}, {"miBaixaCadastral", "03"},
                                {"miRegimePagamento", "04"}, {"miDeterminacaoFiscos", "05"}};

enum : unsigned { kSemMotivo = 1 };
using H005 = TRegistroH005;
const Layout<H005> kH005{"H005", 'H', {
    F("DT_INV", &H005::DT_INV, "D/e"),
    F("VL_INV", &H005::VL_INV, "v"),
    F("MOT_INV", &H005::MOT_INV, "c").codigos(kMotInv),
}, {}};
// Used when motInvH005 is false. MOT_INV is left out altogether rather than written empty, so the
// line is one field shorter.
const Layout<H005> kH005Curto{"H005", 'H', {
    F("DT_INV", &H005::DT_INV, "D/e"),
    F("VL_INV", &H005::VL_INV, "v"),
}, {}};

using H010 = TRegistroH010;
// VL_ITEM_IR is gated by a date mark inside the layout, so one list serves both periods, whereas
// H005 switches between two lists.
const Layout<H010> kH010{"H010", 'H', {
    F("COD_ITEM", &H010::COD_ITEM),
    F("UNID", &H010::UNID),
    F("QTD", &H010::QTD, "d3"),
    F("VL_UNIT", &H010::VL_UNIT, "d6"),
    F("VL_ITEM", &H010::VL_ITEM, "v"),
    F("IND_PROP", &H010::IND_PROP, "i"),
    F("COD_PART", &H010::COD_PART),
    F("TXT_COMPL", &H010::TXT_COMPL),
    F("COD_CTA", &H010::COD_CTA),
    F("VL_ITEM_IR", &H010::VL_ITEM_IR, "v").desde(2015, 1, 1),
}, {}};

using H020 = TRegistroH020;
const Layout<H020> kH020{"H020", 'H', {
    F("CST_ICMS", &H020::CST_ICMS),
    F("BC_ICMS", &H020::BC_ICMS, "v"),
    F("VL_ICMS", &H020::VL_ICMS, "v"),
}, {}};

} // namespace

TBloco_B::TBloco_B() : TBlocoEFD('B')
{
    // Within a constructor the virtual call resolves to this class's own CriaRegistros. It has to
    // run here, as m_abertura is null until then.
    CriaRegistros();
}

void TBloco_B::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroB001>();
    m_abertura->IND_MOV = imSemDados;
    // The block's line total lives in this record, so a fresh one zeroes it; ZeraContagem clears
    // only the counts per record type.
    m_fechamento = TRegistroB990();
    ZeraContagem();
}

void TBloco_B::WriteRegistroB001()
{
    // Field 02 of B001 is IND_DAD, with the codes of IND_MOV.
    static const Layout<TOpenBlocos> kB001{"B001", 'B', {F("IND_DAD", &TOpenBlocos::IND_MOV, "i")}, {}};
    // Escreve deduces one record type from both arguments. The layout is typed on TOpenBlocos, so
    // without the cast the deduction would conflict with TRegistroB001 and not compile.
    Escreve(kB001, static_cast<const TOpenBlocos &>(*m_abertura));
}

void TBloco_B::WriteRegistroB990()
{
    WriteFechamento();
}

TBloco_G::TBloco_G() : TBlocoEFD('G')
{
    CriaRegistros();
}

// Replacing the opening record destroys the old one with its whole G110 tree, so references
// obtained earlier from the New methods end here.
void TBloco_G::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroG001>();
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistroG990();
    ZeraContagem();
}

// Hangs the new record under the last G110; with none in the list, UltimoPai throws the error that
// names both records.
TRegistroG125 &TBloco_G::RegistroG125New()
{
    return UltimoPai(m_abertura->RegistroG110, "G125", "G110").RegistroG125.New();
}

// Follows the last entry at each level. With no G110 the index is -1 and Items throws its range
// error; with a G110 but no G125, UltimoPai throws the parent error.
TRegistroG130 &TBloco_G::RegistroG130New()
{
    TRegistroG110 &g110 = m_abertura->RegistroG110.Items(m_abertura->RegistroG110.Count() - 1);
    return UltimoPai(g110.RegistroG125, "G130", "G125").RegistroG130.New();
}

TRegistroG140 &TBloco_G::RegistroG140New()
{
    TRegistroG110 &g110 = m_abertura->RegistroG110.Items(m_abertura->RegistroG110.Count() - 1);
    TRegistroG125 &g125 = g110.RegistroG125.Items(g110.RegistroG125.Count() - 1);
    return UltimoPai(g125.RegistroG130, "G140", "G130").RegistroG140.New();
}

void TBloco_G::WriteRegistroG001()
{
    WriteAbertura();
    // RegistroG110New leaves IND_MOV alone, so it has to be set to imComDados separately;
    // otherwise the tree is skipped and only G001 is written.
    if (m_abertura->IND_MOV != imComDados)
        return;
    // Before 003 no form of G110 or G125 exists: nothing under G001 is written (nor counted).
    const EfdVersoes::FormaG forma = EfdVersoes::formaG(versao(Bloco_0));
    if (forma == EfdVersoes::gNenhuma)
        return;
    for (const auto &g110 : m_abertura->RegistroG110) {
        // The period dates come from the block, so each G110 of one run carries the same two
        // dates.
        Escreve(forma == EfdVersoes::g003 ? kG110_003 : kG110_004, G110Periodo{g110.get(), DT_INI, DT_FIN});
        for (const auto &g125 : g110->RegistroG125) {
            Escreve(forma == EfdVersoes::g003 ? kG125_003 : kG125_004, *g125);
            // G126 lines come before the G130 lines of the same G125. In the 003 form, G126
            // records present in the tree are passed over.
            if (EfdVersoes::registroG126(versao(Bloco_0)))
                for (const auto &g126 : g125->RegistroG126)
                    Escreve(kG126, *g126);
            for (const auto &g130 : g125->RegistroG130) {
                Escreve(kG130, *g130);
                for (const auto &g140 : g130->RegistroG140) {
                    // A null Bloco_0 also makes this false, so the check then fails for each G140
                    // whatever its COD_ITEM.
                    const bool existe =
                        Bloco_0 && Bloco_0->Registro0001().Registro0200.LocalizaRegistro(g140->COD_ITEM);
                    Check(existe, QStringLiteral("(G-G140) ITENS: O código do item \"%s\" não existe no registro 0200!"),
                          {g140->COD_ITEM});
                    Escreve(kG140, *g140);
                }
            }
        }
    }
}

void TBloco_G::WriteRegistroG990()
{
    // Raises the total by one for the closing line before formatting it: G001, one G110 and one
    // G125 give 3, and G990 then states 4.
    WriteFechamento();
}

TBloco_H::TBloco_H() : TBlocoEFD('H')
{
    CriaRegistros();
}

void TBloco_H::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroH001>();
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistroH990();
    ZeraContagem();
}

// Needs an H005 first, and throws the parent error without one. H020 records are appended through
// the RegistroH020 list of the H010 returned here.
TRegistroH010 &TBloco_H::RegistroH010New()
{
    return UltimoPai(m_abertura->RegistroH005, "H010", "H005").RegistroH010.New();
}

void TBloco_H::WriteRegistroH001()
{
    WriteAbertura();
    if (m_abertura->IND_MOV != imComDados)
        return;
    const TVURiCodVer v = versao(Bloco_0);
    // The two gates look at opposite ends of the period. For version 005 or later and a period
    // from 2012-06-01 to 2012-07-31, MOT_INV is written because the end qualifies, but H020 is not
    // because the start is too early.
    const bool motivo = EfdVersoes::motInvH005(v, DT_FIN);
    const bool h020 = EfdVersoes::registroH020(v, DT_INI);
    for (const auto &inv : m_abertura->RegistroH005) {
        Escreve(motivo ? kH005 : kH005Curto, *inv);
        for (const auto &item : inv->RegistroH010) {
            Escreve(kH010, *item);
            if (h020)
                for (const auto &icms : item->RegistroH020)
                    Escreve(kH020, *icms);
        }
    }
}

void TBloco_H::WriteRegistroH990()
{
    WriteFechamento();
}
