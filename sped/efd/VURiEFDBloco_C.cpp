#include "sped/efd/VURiEFDBloco_C.h"

#include "platform/FormatBR.h"

using Sped::F;
using Sped::Layout;

namespace {

enum : unsigned { kCancelado = 1, kModelo65 = 2 };

// ---- C100 and its children -------------------------------------------------------------------

// A cancelled, denied or voided document ("02" to "05") has no dates, no indicators and no
// zero amounts; a model 65 document has no ST or IPI amounts when they are zero.
unsigned marcasC100(const TRegistroC100 &r, const TVURiSPED &)
{
    unsigned m = 0;
    if (QStringLiteral("02, 03, 04, 05").contains(Sped::textoCodigo(EfdCodigos::CodSit, 9, r.COD_SIT)))
        m |= kCancelado;
    if (r.COD_MOD == QLatin1String("65"))
        m |= kModelo65;
    return m;
}

using C100 = TRegistroC100;
const Layout<C100> kC100{"C100", 'C', {
    F("IND_OPER", &C100::IND_OPER, "i"),
    F("IND_EMIT", &C100::IND_EMIT, "i"),
    F("COD_PART", &C100::COD_PART),
    F("COD_MOD", &C100::COD_MOD),
    F("COD_SIT", &C100::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("SER", &C100::SER),
    F("NUM_DOC", &C100::NUM_DOC),
    F("CHV_NFE", &C100::CHV_NFE),
    F("DT_DOC", &C100::DT_DOC, "D/e").se(kCancelado, "-"),
    F("DT_E_S", &C100::DT_E_S, "D/e").se(kCancelado, "-"),
    F("VL_DOC", &C100::VL_DOC, "v").se(kCancelado, "v/e"),
    F("IND_PGTO", &C100::IND_PGTO, "c").codigos(EfdCodigos::IndPgtoAte2012).antes(2012, 7, 1).se(kCancelado, "-"),
    F("IND_PGTO", &C100::IND_PGTO, "c").codigos(EfdCodigos::IndPgto).desde(2012, 7, 1).se(kCancelado, "-"),
    F("VL_DESC", &C100::VL_DESC, "v").se(kCancelado, "v/e"),
    F("VL_ABAT_NT", &C100::VL_ABAT_NT, "v").se(kCancelado, "v/e"),
    F("VL_MERC", &C100::VL_MERC, "v").se(kCancelado, "v/e"),
    F("IND_FRT", &C100::IND_FRT, "c").codigos(EfdCodigos::IndFrtAte2011).antes(2012, 1, 1).se(kCancelado, "-"),
    F("IND_FRT", &C100::IND_FRT, "c").codigos(EfdCodigos::IndFrt).desde(2012, 1, 1).se(kCancelado, "-"),
    F("VL_FRT", &C100::VL_FRT, "v").se(kCancelado, "v/e"),
    F("VL_SEG", &C100::VL_SEG, "v").se(kCancelado, "v/e"),
    F("VL_OUT_DA", &C100::VL_OUT_DA, "v").se(kCancelado, "v/e"),
    F("VL_BC_ICMS", &C100::VL_BC_ICMS, "v").se(kCancelado, "v/e"),
    F("VL_ICMS", &C100::VL_ICMS, "v").se(kCancelado, "v/e"),
    F("VL_BC_ICMS_ST", &C100::VL_BC_ICMS_ST, "v").se(kCancelado | kModelo65, "v/e"),
    F("VL_ICMS_ST", &C100::VL_ICMS_ST, "v").se(kCancelado | kModelo65, "v/e"),
    F("VL_IPI", &C100::VL_IPI, "v").se(kCancelado | kModelo65, "v/e"),
    F("VL_PIS", &C100::VL_PIS, "v/e"),
    F("VL_COFINS", &C100::VL_COFINS, "v/e"),
    F("VL_PIS_ST", &C100::VL_PIS_ST, "v/e"),
    F("VL_COFINS_ST", &C100::VL_COFINS_ST, "v/e"),
}, marcasC100};

using C170 = TRegistroC170;
const Layout<C170> kC170{"C170", 'C', {
    F("NUM_ITEM", &C170::NUM_ITEM),
    F("COD_ITEM", &C170::COD_ITEM),
    F("DESCR_COMPL", &C170::DESCR_COMPL),
    F("QTD", &C170::QTD, "v:#0.00000"),
    F("UNID", &C170::UNID),
    F("VL_ITEM", &C170::VL_ITEM, "v"),
    F("VL_DESC", &C170::VL_DESC, "v"),
    F("IND_MOV", &C170::IND_MOV, "i"),
    F("CST_ICMS", &C170::CST_ICMS, "t3"),
    F("CFOP", &C170::CFOP, "t4"),
    F("COD_NAT", &C170::COD_NAT),
    F("VL_BC_ICMS", &C170::VL_BC_ICMS, "v"),
    F("ALIQ_ICMS", &C170::ALIQ_ICMS, "v"),
    F("VL_ICMS", &C170::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &C170::VL_BC_ICMS_ST, "v"),
    F("ALIQ_ST", &C170::ALIQ_ST, "v"),
    F("VL_ICMS_ST", &C170::VL_ICMS_ST, "v"),
    F("IND_APUR", &C170::IND_APUR, "c").codigos(EfdCodigos::ApuracaoIPI),
    F("CST_IPI", &C170::CST_IPI, "t2/e"),
    F("COD_ENQ", &C170::COD_ENQ),
    F("VL_BC_IPI", &C170::VL_BC_IPI, "v"),
    F("ALIQ_IPI", &C170::ALIQ_IPI, "v"),
    F("VL_IPI", &C170::VL_IPI, "v"),
    F("CST_PIS", &C170::CST_PIS, "t2/e"),
    F("VL_BC_PIS", &C170::VL_BC_PIS, "v/e"),
    F("ALIQ_PIS_PERC", &C170::ALIQ_PIS_PERC, "v:#0.00/e").antes(2012, 1, 1),
    F("ALIQ_PIS_PERC", &C170::ALIQ_PIS_PERC, "v:#0.0000/e").desde(2012, 1, 1),
    F("QUANT_BC_PIS", &C170::QUANT_BC_PIS, "v:#0.000/e"),
    F("ALIQ_PIS_R", &C170::ALIQ_PIS_R, "v:#0.0000/e"),
    F("VL_PIS", &C170::VL_PIS, "v/e"),
    F("CST_COFINS", &C170::CST_COFINS, "t2/e"),
    F("VL_BC_COFINS", &C170::VL_BC_COFINS, "v/e"),
    F("ALIQ_COFINS_PERC", &C170::ALIQ_COFINS_PERC, "v:#0.00/e").antes(2012, 1, 1),
    F("ALIQ_COFINS_PERC", &C170::ALIQ_COFINS_PERC, "v:#0.0000/e").desde(2012, 1, 1),
    F("QUANT_BC_COFINS", &C170::QUANT_BC_COFINS, "v:#0.000/e"),
    F("ALIQ_COFINS_R", &C170::ALIQ_COFINS_R, "v:#0.0000/e"),
    F("VL_COFINS", &C170::VL_COFINS, "v/e"),
    F("COD_CTA", &C170::COD_CTA),
}, {}};

const Layout<TRegistroC171> kC171{"C171", 'C', {
    F("NUM_TANQUE", &TRegistroC171::NUM_TANQUE, "t3"),
    F("QTDE", &TRegistroC171::QTDE, "d3"),
}, {}};

using C190 = TRegistroC190;
const Layout<C190> kC190{"C190", 'C', {
    F("CST_ICMS", &C190::CST_ICMS, "t3"),
    F("CFOP", &C190::CFOP, "t4"),
    F("ALIQ_ICMS", &C190::ALIQ_ICMS, "v"),
    F("VL_OPR", &C190::VL_OPR, "v"),
    F("VL_BC_ICMS", &C190::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C190::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &C190::VL_BC_ICMS_ST, "v"),
    F("VL_ICMS_ST", &C190::VL_ICMS_ST, "v"),
    F("VL_RED_BC", &C190::VL_RED_BC, "v"),
    F("VL_IPI", &C190::VL_IPI, "v"),
    F("COD_OBS", &C190::COD_OBS),
}, {}};

// ---- C300 to C390 ----------------------------------------------------------------------------

using C300 = TRegistroC300;
const Layout<C300> kC300{"C300", 'C', {
    F("COD_MOD", &C300::COD_MOD, "t2"),
    F("SER", &C300::SER),
    F("SUB", &C300::SUB),
    F("NUM_DOC_INI", &C300::NUM_DOC_INI),
    F("NUM_DOC_FIN", &C300::NUM_DOC_FIN),
    F("DT_DOC", &C300::DT_DOC, "D/e"),
    F("VL_DOC", &C300::VL_DOC, "v"),
    F("VL_PIS", &C300::VL_PIS, "v"),
    F("VL_COFINS", &C300::VL_COFINS, "v"),
    F("COD_CTA", &C300::COD_CTA),
}, {}};

const Layout<TRegistroC310> kC310{"C310", 'C', {
    F("NUM_DOC_CANC", &TRegistroC310::NUM_DOC_CANC),
}, {}};

using C320 = TRegistroC320;
const Layout<C320> kC320{"C320", 'C', {
    F("CST_ICMS", &C320::CST_ICMS, "t3"),
    F("CFOP", &C320::CFOP, "t4"),
    F("ALIQ_ICMS", &C320::ALIQ_ICMS, "v"),
    F("VL_OPR", &C320::VL_OPR, "v"),
    F("VL_BC_ICMS", &C320::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C320::VL_ICMS, "v"),
    F("VL_RED_BC", &C320::VL_RED_BC, "v"),
    F("COD_OBS", &C320::COD_OBS),
}, {}};

using C321 = TRegistroC321;
const Layout<C321> kC321{"C321", 'C', {
    F("COD_ITEM", &C321::COD_ITEM),
    F("QTD", &C321::QTD, "d3"),
    F("UNID", &C321::UNID),
    F("VL_ITEM", &C321::VL_ITEM, "v"),
    F("VL_DESC", &C321::VL_DESC, "v"),
    F("VL_BC_ICMS", &C321::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C321::VL_ICMS, "v"),
    F("VL_PIS", &C321::VL_PIS, "v"),
    F("VL_COFINS", &C321::VL_COFINS, "v"),
}, {}};

using C350 = TRegistroC350;
const Layout<C350> kC350{"C350", 'C', {
    F("SER", &C350::SER),
    F("SUB_SER", &C350::SUB_SER),
    F("NUM_DOC", &C350::NUM_DOC),
    F("DT_DOC", &C350::DT_DOC, "D/e"),
    F("CNPJ_CPF", &C350::CNPJ_CPF),
    F("VL_MERC", &C350::VL_MERC, "v"),
    F("VL_DOC", &C350::VL_DOC, "v"),
    F("VL_DESC", &C350::VL_DESC, "v"),
    F("VL_PIS", &C350::VL_PIS, "v"),
    F("VL_COFINS", &C350::VL_COFINS, "v"),
    F("COD_CTA", &C350::COD_CTA),
}, {}};

using C370 = TRegistroC370;
const Layout<C370> kC370{"C370", 'C', {
    F("NUM_ITEM", &C370::NUM_ITEM, "t3"),
    F("COD_ITEM", &C370::COD_ITEM),
    F("QTD", &C370::QTD, "d3"),
    F("UNID", &C370::UNID),
    F("VL_ITEM", &C370::VL_ITEM, "v"),
    F("VL_DESC", &C370::VL_DESC, "v"),
}, {}};

using C390 = TRegistroC390;
const Layout<C390> kC390{"C390", 'C', {
    F("CST_ICMS", &C390::CST_ICMS, "t3"),
    F("CFOP", &C390::CFOP, "t4"),
    F("ALIQ_ICMS", &C390::ALIQ_ICMS, "v"),
    F("VL_OPR", &C390::VL_OPR, "v"),
    F("VL_BC_ICMS", &C390::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C390::VL_ICMS, "v"),
    F("VL_RED_BC", &C390::VL_RED_BC, "v"),
    F("COD_OBS", &C390::COD_OBS),
}, {}};

// ---- C400 to C490 ----------------------------------------------------------------------------

using C400 = TRegistroC400;
const Layout<C400> kC400{"C400", 'C', {
    F("COD_MOD", &C400::COD_MOD),
    F("ECF_MOD", &C400::ECF_MOD),
    F("ECF_FAB", &C400::ECF_FAB),
    F("ECF_CX", &C400::ECF_CX),
}, {}};

// The COO grew from six to nine digits on 2013-10-01.
using C405 = TRegistroC405;
const Layout<C405> kC405{"C405", 'C', {
    F("DT_DOC", &C405::DT_DOC, "D/e"),
    F("CRO", &C405::CRO, "i3"),
    F("CRZ", &C405::CRZ, "i6"),
    F("NUM_COO_FIN", &C405::NUM_COO_FIN, "i6").antes(2013, 10, 1),
    F("NUM_COO_FIN", &C405::NUM_COO_FIN, "i9").desde(2013, 10, 1),
    F("GT_FIN", &C405::GT_FIN, "v"),
    F("VL_BRT", &C405::VL_BRT, "v"),
}, {}};

using C420 = TRegistroC420;
const Layout<C420> kC420{"C420", 'C', {
    F("COD_TOT_PAR", &C420::COD_TOT_PAR),
    F("VLR_ACUM_TOT", &C420::VLR_ACUM_TOT, "v"),
    F("NR_TOT", &C420::NR_TOT, "i2/e"),
    F("DESCR_NR_TOT", &C420::DESCR_NR_TOT),
}, {}};

using C425 = TRegistroC425;
const Layout<C425> kC425{"C425", 'C', {
    F("COD_ITEM", &C425::COD_ITEM),
    F("QTD", &C425::QTD, "d3"),
    F("UNID", &C425::UNID),
    F("VL_ITEM", &C425::VL_ITEM, "v"),
    F("VL_PIS", &C425::VL_PIS, "v"),
    F("VL_COFINS", &C425::VL_COFINS, "v"),
}, {}};

using C460 = TRegistroC460;
const Layout<C460> kC460{"C460", 'C', {
    F("COD_MOD", &C460::COD_MOD),
    F("COD_SIT", &C460::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("NUM_DOC", &C460::NUM_DOC, "t6").antes(2013, 10, 1),
    F("NUM_DOC", &C460::NUM_DOC, "t9").desde(2013, 10, 1),
    F("DT_DOC", &C460::DT_DOC, "D/e"),
    F("VL_DOC", &C460::VL_DOC, "v/e"),
    F("VL_PIS", &C460::VL_PIS, "v/e"),
    F("VL_COFINS", &C460::VL_COFINS, "v/e"),
    F("CPF_CNPJ", &C460::CPF_CNPJ),
    F("NOM_ADQ", &C460::NOM_ADQ),
}, {}};

using C470 = TRegistroC470;
const Layout<C470> kC470{"C470", 'C', {
    F("COD_ITEM", &C470::COD_ITEM),
    F("QTD", &C470::QTD, "d3"),
    F("QTD_CANC", &C470::QTD_CANC, "d3"),
    F("UNID", &C470::UNID),
    F("VL_ITEM", &C470::VL_ITEM, "v"),
    F("CST_ICMS", &C470::CST_ICMS, "t3"),
    F("CFOP", &C470::CFOP, "t4"),
    F("ALIQ_ICMS", &C470::ALIQ_ICMS, "v"),
    F("VL_PIS", &C470::VL_PIS, "v"),
    F("VL_COFINS", &C470::VL_COFINS, "v"),
}, {}};

using C490 = TRegistroC490;
const Layout<C490> kC490{"C490", 'C', {
    F("CST_ICMS", &C490::CST_ICMS, "t3"),
    F("CFOP", &C490::CFOP, "t4"),
    F("ALIQ_ICMS", &C490::ALIQ_ICMS, "v"),
    F("VL_OPR", &C490::VL_OPR, "v"),
    F("VL_BC_ICMS", &C490::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C490::VL_ICMS, "v"),
    F("COD_OBS", &C490::COD_OBS),
}, {}};

} // namespace

// ---- block -----------------------------------------------------------------------------------

TBloco_C::TBloco_C() : TBlocoEFD('C')
{
    CriaRegistros();
}

void TBloco_C::CriaRegistros()
{
    m_c001 = std::make_unique<TRegistroC001>();
    m_c001->IND_MOV = imSemDados;
    m_c990 = TRegistroC990();
    ZeraContagem();
}

void TBloco_C::LiberaRegistros()
{
    m_c001.reset();
}

TRegistroC100 &TBloco_C::RegistroC100New() { return m_c001->RegistroC100.New(); }

TRegistroC170 &TBloco_C::RegistroC170New()
{
    return UltimoPai(m_c001->RegistroC100, "C170", "C100").RegistroC170.New();
}

TRegistroC171 &TBloco_C::RegistroC171New()
{
    TRegistroC100 &c100 = UltimoPai(m_c001->RegistroC100, "C171", "C100");
    return UltimoPai(c100.RegistroC170, "C171", "C170").RegistroC171.New();
}

TRegistroC190 &TBloco_C::RegistroC190New()
{
    return UltimoPai(m_c001->RegistroC100, "C190", "C100").RegistroC190.New();
}

TRegistroC300 &TBloco_C::RegistroC300New() { return m_c001->RegistroC300.New(); }

TRegistroC310 &TBloco_C::RegistroC310New()
{
    return UltimoPai(m_c001->RegistroC300, "C310", "C300").RegistroC310.New();
}

TRegistroC320 &TBloco_C::RegistroC320New()
{
    return UltimoPai(m_c001->RegistroC300, "C320", "C300").RegistroC320.New();
}

TRegistroC321 &TBloco_C::RegistroC321New()
{
    TRegistroC300 &c300 = UltimoPai(m_c001->RegistroC300, "C321", "C300");
    return UltimoPai(c300.RegistroC320, "C321", "C320").RegistroC321.New();
}

TRegistroC350 &TBloco_C::RegistroC350New() { return m_c001->RegistroC350.New(); }

TRegistroC370 &TBloco_C::RegistroC370New()
{
    return UltimoPai(m_c001->RegistroC350, "C370", "C350").RegistroC370.New();
}

TRegistroC390 &TBloco_C::RegistroC390New()
{
    return UltimoPai(m_c001->RegistroC350, "C390", "C350").RegistroC390.New();
}

TRegistroC400 &TBloco_C::RegistroC400New() { return m_c001->RegistroC400.New(); }

TRegistroC405 &TBloco_C::RegistroC405New()
{
    return UltimoPai(m_c001->RegistroC400, "C405", "C400").RegistroC405.New();
}

TRegistroC420 &TBloco_C::RegistroC420New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C420", "C400");
    return UltimoPai(c400.RegistroC405, "C420", "C405").RegistroC420.New();
}

TRegistroC425 &TBloco_C::RegistroC425New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C425", "C400");
    TRegistroC405 &c405 = UltimoPai(c400.RegistroC405, "C425", "C405");
    return UltimoPai(c405.RegistroC420, "C425", "C420").RegistroC425.New();
}

TRegistroC460 &TBloco_C::RegistroC460New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C460", "C400");
    return UltimoPai(c400.RegistroC405, "C460", "C405").RegistroC460.New();
}

TRegistroC470 &TBloco_C::registroC470New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C470", "C400");
    TRegistroC405 &c405 = UltimoPai(c400.RegistroC405, "C470", "C405");
    return UltimoPai(c405.RegistroC460, "C470", "C460").RegistroC470.New();
}

TRegistroC490 &TBloco_C::RegistroC490New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C490", "C400");
    return UltimoPai(c400.RegistroC405, "C490", "C405").RegistroC490.New();
}

TVURiIndPerfil TBloco_C::IndPerfil() const
{
    return Bloco_0 ? Bloco_0->Registro0000().IND_PERFIL : pfPerfilA;
}

void TBloco_C::Perfil(bool falha, const char *reg, const char *perfil)
{
    Check(!falha,
          QStringLiteral("O Registro%1, não deve ser gerado em movimentações de saída, no %s, conforme ATO COTEPE 09/08")
              .arg(QLatin1String(reg)),
          {QLatin1String(perfil)});
}

void TBloco_C::WriteRegistroC001()
{
    if (m_c990.QTD_LIN_C == 0)
        WriteAbertura();
    if (m_c001->IND_MOV != imComDados)
        return;
    WriteRegistroC100();
    WriteRegistroC300();
    WriteRegistroC350();
    WriteRegistroC400();
    Check(!(!(DT_INI < QDate(2014, 1, 1)) && Bloco_0 && Bloco_0->Registro0000().UF == QLatin1String("BA")),
          QStringLiteral("A partir de 01/01/2014, os contribuintes situados na Bahia obrigados a este registro devem "
                         "apresentar o registro C425."));
}

void TBloco_C::WriteRegistroC100()
{
    TRegistroC100List &lista = m_c001->RegistroC100;
    for (const auto &p : lista) {
        TRegistroC100 &d = *p;
        // Each document gets its own answer from the hook: one abort drops only that document.
        bool abortar = false;
        if (Checks.OnCheckRegistroC100)
            Checks.OnCheckRegistroC100(d, abortar);
        if (abortar)
            continue;
        if (d.COD_MOD == QLatin1String("55") && d.COD_SIT != sdDoctoNumInutilizada && d.CHV_NFE.trimmed().isEmpty()) {
            const QString recuo = QStringLiteral("\r\n         ");
            Check(false,
                  QStringLiteral("(C-C100) Nota: %s") + recuo + QStringLiteral("Série: %s") + recuo +
                      QStringLiteral("Emitida no dia: %s") + recuo + QStringLiteral("Modelo: %s") + recuo +
                      QStringLiteral("ChaveNF: %s\r\n"),
                  {d.NUM_DOC, d.SER, FormatDateTime(QStringLiteral("dd/mm/yyyy"), d.DT_DOC.isValid() ? d.DT_DOC : QDate(1899, 12, 30)),
                   d.COD_MOD, d.CHV_NFE});
        }
        Escreve(kC100, d);
        Gancho(Events.OnBeforeWriteRegistroC120);
        Gancho(Events.OnAfterWriteRegistroC120);
        Gancho(Events.OnBeforeWriteRegistroC170);
        for (const auto &item : d.RegistroC170) {
            Escreve(kC170, *item, Events.OnWriteRegistroC170);
            for (const auto &tanque : item->RegistroC171)
                Escreve(kC171, *tanque);
        }
        Gancho(Events.OnAfterWriteRegistroC170);
        for (const auto &t : d.RegistroC190)
            Escreve(kC190, *t);
    }
    lista.Clear();
}

void TBloco_C::WriteRegistroC300()
{
    TRegistroC300List &lista = m_c001->RegistroC300;
    const bool perfilA = IndPerfil() == pfPerfilA;
    if (!lista.isEmpty())
        Perfil(perfilA, "C300", "PerfilA");
    for (const auto &p : lista) {
        Escreve(kC300, *p);
        if (!p->RegistroC310.isEmpty())
            Perfil(perfilA, "C310", "PerfilA");
        for (const auto &c : p->RegistroC310)
            Escreve(kC310, *c);
        if (!p->RegistroC320.isEmpty())
            Perfil(perfilA, "C320", "PerfilA");
        for (const auto &t : p->RegistroC320) {
            Escreve(kC320, *t);
            if (!t->RegistroC321.isEmpty())
                Perfil(perfilA, "C321", "PerfilA");
            for (const auto &i : t->RegistroC321)
                Escreve(kC321, *i);
        }
    }
    lista.Clear();
}

void TBloco_C::WriteRegistroC350()
{
    TRegistroC350List &lista = m_c001->RegistroC350;
    const bool perfilB = IndPerfil() == pfPerfilB;
    if (!lista.isEmpty())
        Perfil(perfilB, "C350", "PerfilB");
    for (const auto &p : lista) {
        Escreve(kC350, *p);
        if (!p->RegistroC370.isEmpty())
            Perfil(perfilB, "C370", "PerfilB");
        for (const auto &i : p->RegistroC370)
            Escreve(kC370, *i);
        if (!p->RegistroC390.isEmpty())
            Perfil(perfilB, "C390", "PerfilB");
        for (const auto &t : p->RegistroC390)
            Escreve(kC390, *t);
    }
    lista.Clear();
}

void TBloco_C::WriteRegistroC400()
{
    TRegistroC400List &lista = m_c001->RegistroC400;
    const TVURiIndPerfil perfil = IndPerfil();
    for (const auto &ecf : lista) {
        Escreve(kC400, *ecf);
        for (const auto &rz : ecf->RegistroC405) {
            Escreve(kC405, *rz);
            for (const auto &tot : rz->RegistroC420) {
                Escreve(kC420, *tot);
                if (!tot->RegistroC425.isEmpty())
                    Perfil(perfil == pfPerfilA, "C425", "PerfilA");
                for (const auto &item : tot->RegistroC425) {
                    const bool existe = Bloco_0 && Bloco_0->Registro0001().Registro0200.LocalizaRegistro(item->COD_ITEM);
                    Check(existe, QStringLiteral("(C-C425) ITENS: O código do item \"%s\" não existe no registro 0200!"),
                          {item->COD_ITEM});
                    Escreve(kC425, *item);
                }
            }
            if (!rz->RegistroC460.isEmpty())
                Perfil(perfil == pfPerfilB, "C460", "PerfilB");
            for (const auto &cupom : rz->RegistroC460) {
                Escreve(kC460, *cupom, Events.OnWriteRegistroC460);
                if (!cupom->RegistroC470.isEmpty())
                    Perfil(perfil == pfPerfilB, "C470", "PerfilB");
                Gancho(Events.OnBeforeWriteRegistroC470);
                for (const auto &item : cupom->RegistroC470)
                    Escreve(kC470, *item, Events.OnWriteRegistroC470);
                Gancho(Events.OnAfterWriteRegistroC470);
            }
            for (const auto &t : rz->RegistroC490)
                Escreve(kC490, *t);
        }
    }
    lista.Clear();
}

void TBloco_C::WriteRegistroC990()
{
    WriteFechamento();
}
