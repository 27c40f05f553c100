/*
 * Turns enumeration values into the texts of the fiscal layouts and back by lookup in constant
 * tables. Most converters here pass a list of texts and a parallel list of values to the table
 * templates of the header, while event codes use one list whose positions are the enumeration's
 * own numbers. Both kinds of read compare through TextoIgual, so case never matters there. The
 * switches map several codes to one XML group, and the state lookups scan one shared table in
 * either direction. A failed read shows in ok, a failed state code lookup as -1.
 */
#include "dfe/fdocConversao.h"

// Compares without regard to case. One pass over b finds its length and whether it is pure ASCII,
// and that decides which comparison is valid.
bool fdoc_detail::TextoIgual(const QString &a, const char *b)
{
    // The tables are ASCII: compared in place, without a text made for each entry.
    qsizetype n = 0;
    // Latin-1 and UTF-8 give the same characters only below 0x80, so one higher byte rules out the
    // in-place comparison.
    bool ascii = true;
    // The uchar cast matters: where char is signed, a byte such as 0xC3 would be negative and pass
    // as ASCII.
    for (const char *p = b; *p; ++p, ++n)
        ascii = ascii && uchar(*p) < 0x80;
    if (!ascii)
        return QString::compare(a, QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
    // The length test comes first and is cheap, so "9" against "90" is rejected without comparing
    // characters.
    return a.size() == n && QString::compare(a, QLatin1StringView(b, n), Qt::CaseInsensitive) == 0;
}

// Returns the position of the first match, unlike TabelaStrToEnum, where the last one wins. A miss
// also returns 0, which is a valid position, so only ok tells the two apart.
int TabelaIndiceStrToEnum(bool &ok, const QString &s, std::initializer_list<const char *> textos)
{
    ok = false;
    int i = 0;
    for (const char *t : textos) {
        if (fdoc_detail::TextoIgual(s, t)) {
            ok = true;
            return i;
        }
        ++i;
    }
    return 0;
}

QString TabelaIndiceEnumToStr(int indice, std::initializer_list<const char *> textos)
{
    // The negative test guards the pointer indexing below; an enumeration value past the end of
    // the list gives an empty text instead of a read out of bounds.
    if (indice < 0 || indice >= int(textos.size()))
        return QString();
    return QString::fromUtf8(textos.begin()[indice]);
}

// ---- ICMS ------------------------------------------------------------------------------------

QString CSOSNIcmsToStr(TpcnCSOSNIcms t)
{
    return TabelaEnumToStr<TpcnCSOSNIcms>(
        t, {"0", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"},
        {csosnVazio, csosn101, csosn102, csosn103, csosn201, csosn202, csosn203, csosn300, csosn400, csosn500,
         csosn900});
}

// Each code from "101" to "900" stands for one value, so these survive a round trip: csosn203 is
// written "203" and read back as csosn203.
TpcnCSOSNIcms StrToCSOSNIcms(bool &ok, const QString &s)
{
    return TabelaStrToEnum<TpcnCSOSNIcms>(
        ok, s, {"", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"},
        {csosnVazio, csosn101, csosn102, csosn103, csosn201, csosn202, csosn203, csosn300, csosn400, csosn500,
         csosn900});
}

// Several values share a text because the code alone does not name the group: cst10 and cstPart10
// both give "10", and cst90, cstPart90 and cstICMSOutraUF all give "90". The caller must keep the
// enumeration value to tell them apart.
QString CSTIcmsToStr(TpcnCSTIcms t)
{
    return TabelaEnumToStr<TpcnCSTIcms>(
        t, {"00", "10", "20", "30", "40", "41", "50", "51", "60", "70", "80", "81", "90", "10", "90", "41", "90", "SN", "60"},
        {cst00, cst10, cst20, cst30, cst40, cst41, cst50, cst51, cst60, cst70, cst80, cst81, cst90, cstPart10,
         cstPart90, cstRep41, cstICMSOutraUF, cstICMSSN, cstRep60});
}

// Not the inverse of CSTIcmsToStr. A shared code reads as its plain value, so "10" gives cst10 and
// never cstPart10, while "91" and "92" are accepted here for cstICMSOutraUF and cstICMSSN although
// the writer gives "90" and "SN" for them.
TpcnCSTIcms StrToCSTIcms(bool &ok, const QString &s)
{
    return TabelaStrToEnum<TpcnCSTIcms>(
        ok, s, {"00", "10", "20", "30", "40", "41", "50", "51", "60", "70", "80", "81", "90", "91", "92"},
        {cst00, cst10, cst20, cst30, cst40, cst41, cst50, cst51, cst60, cst70, cst80, cst81, cst90,
         cstICMSOutraUF, cstICMSSN});
}

// Codes with the same group are folded together: csosn103, csosn300 and csosn400 all use group
// "102", so the result is not the code itself, which CSOSNIcmsToStr gives.
QString CSOSNIcmsToGrupo(TpcnCSOSNIcms t)
{
    switch (t) {
    case csosn101: return QStringLiteral("101");
    case csosn102: case csosn103: case csosn300: case csosn400: return QStringLiteral("102");
    case csosn201: return QStringLiteral("201");
    case csosn202: case csosn203: return QStringLiteral("202");
    case csosn500: return QStringLiteral("500");
    case csosn900: return QStringLiteral("900");
    default: return QString();
    }
}

// Folds the codes exactly as CSOSNIcmsToGrupo does; a code moved in one switch has to move in the
// other, or group and position disagree.
QString CSOSNIcmsToTagPos(TpcnCSOSNIcms t)
{
    switch (t) {
    case csosn101: return QStringLiteral("10c");
    case csosn102: case csosn103: case csosn300: case csosn400: return QStringLiteral("10d");
    case csosn201: return QStringLiteral("10e");
    case csosn202: case csosn203: return QStringLiteral("10f");
    case csosn500: return QStringLiteral("10g");
    case csosn900: return QStringLiteral("10h");
    default: return QString();
    }
}

// Here the values that share a code part ways: cst41 gives "06" but cstRep41 gives "10b". A value
// with no position of its own, such as cstVazio, gives an empty text.
QString CSTIcmsToTagPos(TpcnCSTIcms t)
{
    switch (t) {
    case cst00: return QStringLiteral("02");
    case cst10: return QStringLiteral("03");
    case cst20: return QStringLiteral("04");
    case cst30: return QStringLiteral("05");
    case cst40: case cst41: case cst50: return QStringLiteral("06");
    case cst51: return QStringLiteral("07");
    case cst60: return QStringLiteral("08");
    case cst70: return QStringLiteral("09");
    case cst80: return QStringLiteral("10");
    case cst81: return QStringLiteral("11");
    case cst90: return QStringLiteral("12");
    case cstPart10: case cstPart90: return QStringLiteral("10a");
    case cstRep41: case cstRep60: return QStringLiteral("10b");
    default: return QString();
    }
}

// ---- events ----------------------------------------------------------------------------------

#define EVENTO_CODIGOS                                                                                  \
    {"110110", "110111", "210200", "210210", "210220", "210240", "110112", "110113", "110114", "110160", \
     "310620", "510620", "110140", "610600", "610501", "610550", "610601", "610611", "990900", "111500", \
     "111501", "111502", "111503", "411500", "411501", "411502", "411503", "610500", "990910", "000000", \
     "610610", "610110", "110170", "310610"}

// The enumeration value is the index into EVENTO_CODIGOS, so the list must keep the order of
// TpcnTpEvento: teEPEC is 7 and picks "110113".
QString TpEventoToStr(TpcnTpEvento t) { return TabelaIndiceEnumToStr(int(t), EVENTO_CODIGOS); }

TpcnTpEvento StrToTpEvento(bool &ok, const QString &s)
{
    const int i = TabelaIndiceStrToEnum(ok, s, EVENTO_CODIGOS);
    // An unknown code reads as teCCe, the same value "110110" gives, so test ok before using the
    // result.
    return ok ? TpcnTpEvento(i) : teCCe;
}

// Pairs names with values explicitly, so it does not depend on the enumeration's order, but both
// lists must stay aligned. Names are not unique: teEPEC and teEPECNFe both give "EPEC".
QString TpEventoToNome(TpcnTpEvento t)
{
    return TabelaEnumToStr<TpcnTpEvento>(
        t,
        {"CCe", "Cancelamento", "Confirmacao", "Ciencia", "Desconhecimento", "NaoRealizada", "Encerramento", "EPEC",
         "IncCondutor", "Multimodal", "RegPassagem", "RegPassagemBRId", "EPEC", "RegCTe", "RegPassagemNFeCancelado",
         "RegPassagemNFeRFID", "CTeCancelado", "MDFeCancelado", "VistoriaSuframa", "PedProrrog1", "PedProrrog2",
         "CanPedProrrog1", "CanPedProrrog2", "EventoFiscoPP1", "EventoFiscoPP2", "EventoFiscoCPP1",
         "EventoFiscoCPP2", "RegPassagemNFe", "ConfInternalizacao", "CTeAutorizado", "MDFeAutorizado",
         "PrestDesacordo", "GTV", ""},
        {teCCe, teCancelamento, teManifDestConfirmacao, teManifDestCiencia, teManifDestDesconhecimento,
         teManifDestOperNaoRealizada, teEncerramento, teEPEC, teInclusaoCondutor, teMultiModal, teRegistroPassagem,
         teRegistroPassagemBRId, teEPECNFe, teRegistroCTe, teRegistroPassagemNFeCancelado,
         teRegistroPassagemNFeRFID, teCTeCancelado, teMDFeCancelado, teVistoriaSuframa, tePedProrrog1,
         tePedProrrog2, teCanPedProrrog1, teCanPedProrrog2, teEventoFiscoPP1, teEventoFiscoPP2,
         teEventoFiscoCPP1, teEventoFiscoCPP2, teRegistroPassagemNFe, teConfInternalizacao, teCTeAutorizado,
         teMDFeAutorizado, tePrestDesacordo, teGTV, teMDFeAutorizado2});
}

// ---- descriptions ----------------------------------------------------------------------------

QString FormaPagamentoToDescricao(TpcnFormaPagamento t)
{
    // The accented literals are decoded as UTF-8, so this source must be kept in that encoding.
    // fpPIXDinamico and fpPIXEstatico both give "PIX".
    return TabelaEnumToStr<TpcnFormaPagamento>(
        t,
        {"Dinheiro", "Cheque", "Cartão de Crédito", "Cartão de Débito", "Crédito Loja", "Vale Alimentação",
         "Vale Refeição", "Vale Presente", "Vale Combustível", "Duplicata Mercantil", "Outro",
         "Sem Pagamento", "Boleto Bancário", "Depósito Bancário", "PIX", "Transferência Bancária",
         "Programa de Fidelidade", "PIX"},
        {fpDinheiro, fpCheque, fpCartaoCredito, fpCartaoDebito, fpCreditoLoja, fpValeAlimentacao, fpValeRefeicao,
         fpValePresente, fpValeCombustivel, fpDuplicataMercantil, fpOutro, fpSemPagamento, fpBoletoBancario,
         fpDepositoBancario, fpPIXDinamico, fpTransferenciaBancaria, fpProgramaFidelidade, fpPIXEstatico});
}

QString CodigoMPToDescricao(TpcnCodigoMP t)
{
    return TabelaEnumToStr<TpcnCodigoMP>(
        t,
        {"Dinheiro", "Cheque", "Cartão de Crédito", "Cartão de Débito", "Crédito Loja", "Vale Alimentação",
         "Vale Refeição", "Vale Presente", "Vale Combustível", "Outros"},
        {mpDinheiro, mpCheque, mpCartaodeCredito, mpCartaodeDebito, mpCreditoLoja, mpValeAlimentacao,
         mpValeRefeicao, mpValePresente, mpValeCombustivel, mpOutros});
}

QString BandeiraCartaoToDescricao(TpcnBandeiraCartao t)
{
    return TabelaEnumToStr<TpcnBandeiraCartao>(
        t,
        {"Visa", "MasterCard", "AmericanExpress", "Sorocred", "Diners Club", "Elo", "Hipercard", "Aura", "Cabal",
         "Outros"},
        {bcVisa, bcMasterCard, bcAmericanExpress, bcSorocred, bcDinersClub, bcElo, bcHipercard, bcAura, bcCabal,
         bcOutros});
}

QString ModalidadeFreteToDescricao(TpcnModalidadeFrete t)
{
    return TabelaEnumToStr<TpcnModalidadeFrete>(
        t, {"0 - EMITENTE", "1 - DEST/REM", "2 - TERCEIROS", "9 - SEM FRETE"},
        {mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfSemFrete});
}

// ---- federation units ------------------------------------------------------------------------

namespace {
struct UFCodigo
{
    const char *uf;
    int codigo;
};
// Each state and each code occurs once, which makes the two lookups below inverses of each other.
constexpr UFCodigo kUFs[] = {
    {"AC", 12}, {"AL", 27}, {"AP", 16}, {"AM", 13}, {"BA", 29}, {"CE", 23}, {"DF", 53}, {"ES", 32}, {"GO", 52},
    {"MA", 21}, {"MT", 51}, {"MS", 50}, {"MG", 31}, {"PA", 15}, {"PB", 25}, {"PR", 41}, {"PE", 26}, {"PI", 22},
    {"RJ", 33}, {"RN", 24}, {"RS", 43}, {"RO", 11}, {"RR", 14}, {"SC", 42}, {"SP", 35}, {"SE", 28}, {"TO", 17}};
} // namespace

// Uses an exact comparison, not TextoIgual: "SP" gives 35, "sp" gives -1.
int UFToCodigoUF(const QString &UF)
{
    for (const auto &p : kUFs)
        if (UF == QLatin1String(p.uf))
            return p.codigo;
    return -1;
}

QString CodigoUFToUF(int codigo)
{
    for (const auto &p : kUFs)
        if (p.codigo == codigo)
            return QString::fromLatin1(p.uf);
    return QString();
}
