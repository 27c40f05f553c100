/*
 * Turns the ICMS and IPI assessment registers held in m_abertura into lines of the file. A
 * register has one or more constant Layout tables pairing column names with member pointers, and
 * Escreve applies a table to a record; registers with equal columns share a helper that builds
 * their tables. Callers add records parent first, a child going to the latest parent, and IND_MOV
 * must say there is data. WriteRegistroE001 then walks the tree depth first, picking table
 * variants by layout version or end date, and WriteRegistroE990 closes the block.
 */
#include "sped/efd/VURiEFDBloco_E.h"

#include "sped/efd/VURiEFDVersoes.h"

#include "platform/FormatBR.h"

using Sped::F;
using Sped::Layout;

namespace {

// E111, E220, E311.
template <class R>
Layout<R> ajuste(const char *reg)
{
    // The three classes are separate types with equal member names, and a member pointer belongs
    // to one class, hence the template: it compiles only for an R that has all three members.
    return {reg, 'E', {
        F("COD_AJ_APUR", &R::COD_AJ_APUR),
        F("DESCR_COMPL_AJ", &R::DESCR_COMPL_AJ),
        F("VL_AJ_APUR", &R::VL_AJ_APUR, "v"),
    }, {}};
}

using E112 = TRegistroE112;
// E112, E230 and E312 are written from the same C++ type, so a plain function is enough and only
// the register code changes.
Layout<E112> processo(const char *reg)
{
    // IND_PROC is coded through IndProcInteiro here but through IndProcCodigo in obrigacao, so a
    // change to one list does not reach the other group of registers.
    return {reg, 'E', {
        F("NUM_DA", &E112::NUM_DA),
        F("NUM_PROC", &E112::NUM_PROC),
        F("IND_PROC", &E112::IND_PROC, "c").codigos(EfdCodigos::IndProcInteiro),
        F("PROC", &E112::PROC),
        F("TXT_COMPL", &E112::TXT_COMPL),
    }, {}};
}

using E113 = TRegistroE113;
// Serves E113 and E240, whose tables differ only in the register code.
Layout<E113> documento(const char *reg, bool chave)
{
    Layout<E113> l{reg, 'E', {
        F("COD_PART", &E113::COD_PART),
        F("COD_MOD", &E113::COD_MOD),
        F("SER", &E113::SER),
        F("SUB", &E113::SUB),
        F("NUM_DOC", &E113::NUM_DOC),
        F("DT_DOC", &E113::DT_DOC, "D/e"),
    }, {}};
    // The key stands between DT_DOC and COD_ITEM, and push_back can only append, so the last two
    // columns have to wait until after this test. The table ends up with 9 columns with the key
    // and 8 without it.
    if (chave)
        l.campos.push_back(F("CHV_NFE", &E113::CHV_NFE));
    l.campos.push_back(F("COD_ITEM", &E113::COD_ITEM));
    l.campos.push_back(F("VL_AJ_ITEM", &E113::VL_AJ_ITEM, "v"));
    return l;
}

// E116, E250, E316: MES_REF only from 004.
using E116 = TRegistroE116;
Layout<E116> obrigacao(const char *reg, bool mesRef)
{
    // Eight columns, or nine with MES_REF. As MES_REF is the last one, a single append is enough.
    Layout<E116> l{reg, 'E', {
        F("COD_OR", &E116::COD_OR),
        F("VL_OR", &E116::VL_OR, "v"),
        F("DT_VCTO", &E116::DT_VCTO, "D/e"),
        F("COD_REC", &E116::COD_REC),
        F("NUM_PROC", &E116::NUM_PROC),
        F("IND_PROC", &E116::IND_PROC, "c").codigos(EfdCodigos::IndProcCodigo),
        F("PROC", &E116::PROC),
        F("TXT_COMPL", &E116::TXT_COMPL),
    }, {}};
    if (mesRef)
        l.campos.push_back(F("MES_REF", &E116::MES_REF));
    return l;
}

// The order of the entries, in this table and in those below, is the order of the columns; moving
// or inserting one shifts the columns after it.
const Layout<TRegistroE100> kE100{"E100", 'E', {
    F("DT_INI", &TRegistroE100::DT_INI, "D/e"),
    F("DT_FIN", &TRegistroE100::DT_FIN, "D/e"),
}, {}};

using E110 = TRegistroE110;
// The amounts go out as the caller left them; no balance is worked out here. VL_ICMS_RECOLHER and
// DEB_ESP are read again in WriteRegistroE001, where their sum must equal the total of the E116
// lines.
const Layout<E110> kE110{"E110", 'E', {
    F("VL_TOT_DEBITOS", &E110::VL_TOT_DEBITOS, "v"),
    F("VL_AJ_DEBITOS", &E110::VL_AJ_DEBITOS, "v"),
    F("VL_TOT_AJ_DEBITOS", &E110::VL_TOT_AJ_DEBITOS, "v"),
    F("VL_ESTORNOS_CRED", &E110::VL_ESTORNOS_CRED, "v"),
    F("VL_TOT_CREDITOS", &E110::VL_TOT_CREDITOS, "v"),
    F("VL_AJ_CREDITOS", &E110::VL_AJ_CREDITOS, "v"),
    F("VL_TOT_AJ_CREDITOS", &E110::VL_TOT_AJ_CREDITOS, "v"),
    F("VL_ESTORNOS_DEB", &E110::VL_ESTORNOS_DEB, "v"),
    F("VL_SLD_CREDOR_ANT", &E110::VL_SLD_CREDOR_ANT, "v"),
    F("VL_SLD_APURADO", &E110::VL_SLD_APURADO, "v"),
    F("VL_TOT_DED", &E110::VL_TOT_DED, "v"),
    F("VL_ICMS_RECOLHER", &E110::VL_ICMS_RECOLHER, "v"),
    F("VL_SLD_CREDOR_TRANSPORTAR", &E110::VL_SLD_CREDOR_TRANSPORTAR, "v"),
    F("DEB_ESP", &E110::DEB_ESP, "v"),
}, {}};

const Layout<TRegistroE115> kE115{"E115", 'E', {
    F("COD_INF_ADIC", &TRegistroE115::COD_INF_ADIC),
    F("VL_INF_ADIC", &TRegistroE115::VL_INF_ADIC, "v"),
    F("DESCR_COMPL_AJ", &TRegistroE115::DESCR_COMPL_AJ),
}, {}};

const Layout<TRegistroE200> kE200{"E200", 'E', {
    F("UF", &TRegistroE200::UF),
    F("DT_INI", &TRegistroE200::DT_INI, "D/e"),
    F("DT_FIN", &TRegistroE200::DT_FIN, "D/e"),
}, {}};

using E210 = TRegistroE210;
// One E200 may hold several E210 records, unlike E110, which exists exactly once inside its E100.
const Layout<E210> kE210{"E210", 'E', {
    F("IND_MOV_ST", &E210::IND_MOV_ST, "i"),
    F("VL_SLD_CRED_ANT_ST", &E210::VL_SLD_CRED_ANT_ST, "v"),
    F("VL_DEVOL_ST", &E210::VL_DEVOL_ST, "v"),
    F("VL_RESSARC_ST", &E210::VL_RESSARC_ST, "v"),
    F("VL_OUT_CRED_ST", &E210::VL_OUT_CRED_ST, "v"),
    F("VL_AJ_CREDITOS_ST", &E210::VL_AJ_CREDITOS_ST, "v"),
    F("VL_RETENCAO_ST", &E210::VL_RETENCAO_ST, "v"),
    F("VL_OUT_DEB_ST", &E210::VL_OUT_DEB_ST, "v"),
    F("VL_AJ_DEBITOS_ST", &E210::VL_AJ_DEBITOS_ST, "v"),
    F("VL_SLD_DEV_ANT_ST", &E210::VL_SLD_DEV_ANT_ST, "v"),
    F("VL_DEDUCOES_ST", &E210::VL_DEDUCOES_ST, "v"),
    F("VL_ICMS_RECOL_ST", &E210::VL_ICMS_RECOL_ST, "v"),
    F("VL_SLD_CRED_ST_TRANSPORTAR", &E210::VL_SLD_CRED_ST_TRANSPORTAR, "v"),
    F("DEB_ESP_ST", &E210::DEB_ESP_ST, "v"),
}, {}};

const Layout<TRegistroE300> kE300{"E300", 'E', {
    F("UF", &TRegistroE300::UF),
    F("DT_INI", &TRegistroE300::DT_INI, "D/e"),
    F("DT_FIN", &TRegistroE300::DT_FIN, "D/e"),
}, {}};

using E310 = TRegistroE310;
// Thirteen columns. Of the two tables only this one reads VL_RECOL and VL_SLD_CRED_TRANSPORTAR;
// the long one reads VL_RECOL_DIFAL and VL_SLD_CRED_TRANSPORTAR_DIFAL instead, so the caller must
// fill the members that suit the period.
const Layout<E310> kE310Ate2016{"E310", 'E', {
    F("IND_MOV_DIFAL", &E310::IND_MOV_DIFAL, "i"),
    F("VL_SLD_CRED_ANT_DIF", &E310::VL_SLD_CRED_ANT_DIF, "v"),
    F("VL_TOT_DEBITOS_DIFAL", &E310::VL_TOT_DEBITOS_DIFAL, "v"),
    F("VL_OUT_DEB_DIFAL", &E310::VL_OUT_DEB_DIFAL, "v"),
    F("VL_TOT_DEB_FCP", &E310::VL_TOT_DEB_FCP, "v"),
    F("VL_TOT_CREDITOS_DIFAL", &E310::VL_TOT_CREDITOS_DIFAL, "v"),
    F("VL_TOT_CRED_FCP", &E310::VL_TOT_CRED_FCP, "v"),
    F("VL_OUT_CRED_DIFAL", &E310::VL_OUT_CRED_DIFAL, "v"),
    F("VL_SLD_DEV_ANT_DIFAL", &E310::VL_SLD_DEV_ANT_DIFAL, "v"),
    F("VL_DEDUCOES_DIFAL", &E310::VL_DEDUCOES_DIFAL, "v"),
    F("VL_RECOL", &E310::VL_RECOL, "v"),
    F("VL_SLD_CRED_TRANSPORTAR", &E310::VL_SLD_CRED_TRANSPORTAR, "v"),
    F("DEB_ESP_DIFAL", &E310::DEB_ESP_DIFAL, "v"),
}, {}};
// Twenty-one columns, eleven up to DEB_ESP_DIFAL and then ten for FCP. VL_TOT_DEB_FCP and
// VL_TOT_CRED_FCP are in both tables but move from 5th and 7th place to 13th and 15th.
const Layout<E310> kE310{"E310", 'E', {
    F("IND_MOV_DIFAL", &E310::IND_MOV_DIFAL, "i"),
    F("VL_SLD_CRED_ANT_DIF", &E310::VL_SLD_CRED_ANT_DIF, "v"),
    F("VL_TOT_DEBITOS_DIFAL", &E310::VL_TOT_DEBITOS_DIFAL, "v"),
    F("VL_OUT_DEB_DIFAL", &E310::VL_OUT_DEB_DIFAL, "v"),
    F("VL_TOT_CREDITOS_DIFAL", &E310::VL_TOT_CREDITOS_DIFAL, "v"),
    F("VL_OUT_CRED_DIFAL", &E310::VL_OUT_CRED_DIFAL, "v"),
    F("VL_SLD_DEV_ANT_DIFAL", &E310::VL_SLD_DEV_ANT_DIFAL, "v"),
    F("VL_DEDUCOES_DIFAL", &E310::VL_DEDUCOES_DIFAL, "v"),
    F("VL_RECOL_DIFAL", &E310::VL_RECOL_DIFAL, "v"),
    F("VL_SLD_CRED_TRANSPORTAR_DIFAL", &E310::VL_SLD_CRED_TRANSPORTAR_DIFAL, "v"),
    F("DEB_ESP_DIFAL", &E310::DEB_ESP_DIFAL, "v"),
    F("VL_SLD_CRED_ANT_FCP", &E310::VL_SLD_CRED_ANT_FCP, "v"),
    F("VL_TOT_DEB_FCP", &E310::VL_TOT_DEB_FCP, "v"),
    F("VL_OUT_DEB_FCP", &E310::VL_OUT_DEB_FCP, "v"),
    F("VL_TOT_CRED_FCP", &E310::VL_TOT_CRED_FCP, "v"),
    F("VL_OUT_CRED_FCP", &E310::VL_OUT_CRED_FCP, "v"),
    F("VL_SLD_DEV_ANT_FCP", &E310::VL_SLD_DEV_ANT_FCP, "v"),
    F("VL_DEDUCOES_FCP", &E310::VL_DEDUCOES_FCP, "v"),
    F("VL_RECOL_FCP", &E310::VL_RECOL_FCP, "v"),
    F("VL_SLD_CRED_TRANSPORTAR_FCP", &E310::VL_SLD_CRED_TRANSPORTAR_FCP, "v"),
    F("DEB_ESP_FCP", &E310::DEB_ESP_FCP, "v"),
}, {}};

using E313 = TRegistroE313;
// Not built by documento, because the key comes before DT_DOC here instead of after it and is
// present whatever the version.
const Layout<E313> kE313{"E313", 'E', {
    F("COD_PART", &E313::COD_PART),
    F("COD_MOD", &E313::COD_MOD),
    F("SER", &E313::SER),
    F("SUB", &E313::SUB),
    F("NUM_DOC", &E313::NUM_DOC),
    F("CHV_DOCe", &E313::CHV_DOCe),
    F("DT_DOC", &E313::DT_DOC, "D/e"),
    F("COD_ITEM", &E313::COD_ITEM),
    F("VL_AJ_ITEM", &E313::VL_AJ_ITEM, "v"),
}, {}};

const Layout<TRegistroE500> kE500{"E500", 'E', {
    F("IND_APUR", &TRegistroE500::IND_APUR, "i"),
    F("DT_INI", &TRegistroE500::DT_INI, "D/e"),
    F("DT_FIN", &TRegistroE500::DT_FIN, "D/e"),
}, {}};

using E510 = TRegistroE510;
const Layout<E510> kE510{"E510", 'E', {
    F("CFOP", &E510::CFOP, "t4"),
    F("CST_IPI", &E510::CST_IPI),
    F("VL_CONT_IPI", &E510::VL_CONT_IPI, "v"),
    F("VL_BC_IPI", &E510::VL_BC_IPI, "v"),
    F("VL_IPI", &E510::VL_IPI, "v"),
}, {}};

using E520 = TRegistroE520;
const Layout<E520> kE520{"E520", 'E', {
    F("VL_SD_ANT_IPI", &E520::VL_SD_ANT_IPI, "v"),
    F("VL_DEB_IPI", &E520::VL_DEB_IPI, "v"),
    F("VL_CRED_IPI", &E520::VL_CRED_IPI, "v"),
    F("VL_OD_IPI", &E520::VL_OD_IPI, "v"),
    F("VL_OC_IPI", &E520::VL_OC_IPI, "v"),
    F("VL_SC_IPI", &E520::VL_SC_IPI, "v"),
    F("VL_SD_IPI", &E520::VL_SD_IPI, "v"),
}, {}};

// odOutros is written as 9 although it is fourth in the list, so the code cannot be derived from
// the position and needs this table.
const Sped::Codigo kIndDoc[] = {{"odPorcessoJudicial", "0"}, {"odProcessoAdminist", "1"}, {"odPerDcomp", "2"},
                                {"odOutros", "9"}};
using E530 = TRegistroE530;
const Layout<E530> kE530{"E530", 'E', {
    F("IND_AJ", &E530::IND_AJ, "i"),
    F("VL_AJ", &E530::VL_AJ, "v"),
    F("COD_AJ", &E530::COD_AJ),
    F("IND_DOC", &E530::IND_DOC, "c").codigos(kIndDoc),
    F("NUM_DOC", &E530::NUM_DOC),
    F("DESCR_AJ", &E530::DESCR_AJ),
}, {}};

// These tables are built once at program start and only read afterwards; where a register has two
// variants, both exist and the writer picks one.
const Layout<TRegistroE111> kE111 = ajuste<TRegistroE111>("E111");
const Layout<TRegistroE220> kE220 = ajuste<TRegistroE220>("E220");
const Layout<TRegistroE311> kE311 = ajuste<TRegistroE311>("E311");
const Layout<E112> kE112 = processo("E112");
const Layout<E112> kE230 = processo("E230");
const Layout<E112> kE312 = processo("E312");
const Layout<E113> kE113ComChave = documento("E113", true);
const Layout<E113> kE113 = documento("E113", false);
const Layout<E113> kE240ComChave = documento("E240", true);
const Layout<E113> kE240 = documento("E240", false);
const Layout<E116> kE116Sem = obrigacao("E116", false);
const Layout<E116> kE116 = obrigacao("E116", true);
const Layout<E116> kE250Sem = obrigacao("E250", false);
const Layout<E116> kE250 = obrigacao("E250", true);
// E316 has no variant without MES_REF: wherever the E300 group is written, the column is there.
const Layout<E116> kE316 = obrigacao("E316", true);

} // namespace

// Builds the empty tree at once, so the New methods work on a fresh object. A virtual call made in
// a constructor runs the version of this class, not an override in a derived one.
TBloco_E::TBloco_E() : TBlocoEFD('E')
{
    CriaRegistros();
}

// Also serves to start over: the previous tree is destroyed, so references obtained from it must
// no longer be used.
void TBloco_E::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroE001>();
    // Starts as a block without data. Unless this is changed to imComDados before writing,
    // registers added to the tree are left out.
    m_abertura->IND_MOV = imSemDados;
    // The closing record and the counters live outside the tree, so they have to be reset
    // separately or a second run would carry on from the first.
    m_fechamento = TRegistroE990();
    ZeraContagem();
}

// Creates nothing: E110 is a direct member of E100, so this returns the one belonging to the last
// E100, which must have been added before. A second call for the same period gives the same record
// with its values kept.
TRegistroE110 &TBloco_E::RegistroE110New()
{
    return m_abertura->RegistroE100.Items(m_abertura->RegistroE100.Count() - 1).RegistroE110;
}

// The parent is named E110, but the list searched is that of E100, because the E110 lives inside
// the latest E100.
TRegistroE116 &TBloco_E::RegistroE116New()
{
    return UltimoPai(m_abertura->RegistroE100, "E116", "E110").RegistroE110.RegistroE116.New();
}

TRegistroE210 &TBloco_E::RegistroE210New()
{
    return UltimoPai(m_abertura->RegistroE200, "E210", "E200").RegistroE210.New();
}

// E510 and E520 both attach to the latest E500, so the records of one period must be added before
// the next E500 is created.
TRegistroE510 &TBloco_E::RegistroE510New()
{
    return UltimoPai(m_abertura->RegistroE500, "E510", "E500").RegistroE510.New();
}

TRegistroE520 &TBloco_E::RegistroE520New()
{
    return UltimoPai(m_abertura->RegistroE500, "E520", "E500").RegistroE520.New();
}

// Emits parents before their children, as the nesting of the registers requires. The opening line
// is written in either case; the rest only with imComDados.
void TBloco_E::WriteRegistroE001()
{
    WriteAbertura();
    if (m_abertura->IND_MOV != imComDados)
        return;
    // Without a linked block 0 there is no version to read, and vlVersao110 decides which columns
    // and groups are written.
    const TVURiCodVer v = Bloco_0 ? Bloco_0->Registro0000().COD_VER : vlVersao110;
    const bool chave = EfdVersoes::chvNfeE113(v);
    const int camposE116 = EfdVersoes::camposE116(v);
    // The field count includes the register code: 9 means the code plus the eight columns without
    // MES_REF. Any other value picks the longer table, while 0 means that E116 and E250 are not
    // written at all.
    const Layout<E116> &lE116 = camposE116 == 9 ? kE116Sem : kE116;
    const Layout<E116> &lE250 = camposE116 == 9 ? kE250Sem : kE250;

    for (const auto &e100 : m_abertura->RegistroE100) {
        Escreve(kE100, *e100);
        // Written for every E100, even if RegistroE110New was never called, in which case the
        // record goes out with its initial values.
        const TRegistroE110 &e110 = e100->RegistroE110;
        Escreve(kE110, e110);
        for (const auto &e111 : e110.RegistroE111) {
            Escreve(kE111, *e111);
            for (const auto &e112 : e111->RegistroE112)
                Escreve(kE112, *e112);
            for (const auto &e113 : e111->RegistroE113)
                Escreve(chave ? kE113ComChave : kE113, *e113);
        }
        for (const auto &e115 : e110.RegistroE115)
            Escreve(kE115, *e115);
        // Skips the sum check along with the lines: with no E116 written, the sum would stay at
        // zero and any period with an amount to pay would fail.
        if (camposE116 == 0)
            continue;
        // The validator refuses amounts due that do not add up to the amount to pay.
        Currency soma;
        for (const auto &e116 : e110.RegistroE116) {
            Escreve(lE116, *e116);
            soma += e116->VL_OR;
        }
        // With VL_ICMS_RECOLHER 100.00 and DEB_ESP 20.00 the amount due is 120.00: E116 lines of
        // 70.00 and 50.00 pass, 70.00 and 40.00 are reported as 110.00 against 120.00. A period
        // without E116 lines passes only if nothing is due.
        const Currency devido = e110.VL_ICMS_RECOLHER + e110.DEB_ESP;
        // The comparison is exact and made on Currency values; the conversion to double only
        // formats the message. It runs after the E116 lines have been passed to Escreve.
        Check(soma == devido,
              Prefixo("E116") + QStringLiteral("A soma dos campos VL_OR (%s) deve ser igual à soma dos campos "
                                               "VL_ICMS_RECOLHER e DEB_ESP do registro E110 (%s)!"),
              {FormatFloat(QStringLiteral("0.00"), soma.toDouble()), FormatFloat(QStringLiteral("0.00"), devido.toDouble())});
    }
    for (const auto &e200 : m_abertura->RegistroE200) {
        Escreve(kE200, *e200);
        for (const auto &e210 : e200->RegistroE210) {
            Escreve(kE210, *e210);
            for (const auto &e220 : e210->RegistroE220) {
                Escreve(kE220, *e220);
                for (const auto &e230 : e220->RegistroE230)
                    Escreve(kE230, *e230);
                for (const auto &e240 : e220->RegistroE240)
                    Escreve(chave ? kE240ComChave : kE240, *e240);
            }
            // The same field count that governs E116 also switches E250 off, though here no sum is
            // compared.
            if (camposE116 != 0)
                for (const auto &e250 : e210->RegistroE250)
                    Escreve(lE250, *e250);
        }
    }
    // In versions without this group, E300 records in the tree are left out without a message.
    if (EfdVersoes::grupoE300(v)) {
        // Decided by the end date of the block, not by COD_VER or the dates of a single E300, so
        // DT_FIN must be set before writing and all E310 lines share one table. The 22 is the
        // register code plus the 21 columns of kE310.
        const bool longo = EfdVersoes::camposE310(DT_FIN) == 22;
        for (const auto &e300 : m_abertura->RegistroE300) {
            Escreve(kE300, *e300);
            for (const auto &e310 : e300->RegistroE310) {
                Escreve(longo ? kE310 : kE310Ate2016, *e310);
                for (const auto &e311 : e310->RegistroE311) {
                    Escreve(kE311, *e311);
                    for (const auto &e312 : e311->RegistroE312)
                        Escreve(kE312, *e312);
                    for (const auto &e313 : e311->RegistroE313)
                        Escreve(kE313, *e313);
                }
                // E316 belongs to the E310 itself, so it follows only after all the E311
                // adjustments and their children.
                for (const auto &e316 : e310->RegistroE316)
                    Escreve(kE316, *e316);
            }
        }
    }
    // Not tied to a version. All E510 lines of a period come before its first E520, and E530 lines
    // follow the E520 they belong to.
    for (const auto &e500 : m_abertura->RegistroE500) {
        Escreve(kE500, *e500);
        for (const auto &e510 : e500->RegistroE510)
            Escreve(kE510, *e510);
        for (const auto &e520 : e500->RegistroE520) {
            Escreve(kE520, *e520);
            for (const auto &e530 : e520->RegistroE530)
                Escreve(kE530, *e530);
        }
    }
}

// Does not look at IND_MOV, so the closing is also requested for a block without data. The three
// handlers are passed in the order before, on and after.
void TBloco_E::WriteRegistroE990()
{
    WriteFechamento(Events.OnBeforeWriteRegistroE990, Events.OnWriteRegistroE990, Events.OnAfterWriteRegistroE990);
}
