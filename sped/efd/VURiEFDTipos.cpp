/*
 * Defines the code tables of the shared enumerations and the parts of the block base that are not
 * templates. Each table pairs a constant's name with its text in the file, in the order of the
 * enumeration. The opening and closing writers look up a layout by block letter, building it on
 * first use, and format the line through it. Accepted lines raise the block total and the count
 * per record type, which Contagens later turns back into readable codes.
 */
#include "sped/efd/VURiEFDTipos.h"

#include <cstring>

namespace EfdCodigos {
using Sped::Codigo;
// The text runs one ahead of the digits in the name: vlVersao110 sits at index 10 and is written
// "011".
const Codigo CodVer[20] = {{"vlVersao100", "001"}, {"vlVersao101", "002"}, {"vlVersao102", "003"},
                           {"vlVersao103", "004"}, {"vlVersao104", "005"}, {"vlVersao105", "006"},
                           {"vlVersao106", "007"}, {"vlVersao107", "008"}, {"vlVersao108", "009"},
                           {"vlVersao109", "010"}, {"vlVersao110", "011"}, {"vlVersao111", "012"},
                           {"vlVersao112", "013"}, {"vlVersao113", "014"}, {"vlVersao114", "015"},
                           {"vlVersao115", "016"}, {"vlVersao116", "017"}, {"vlVersao117", "018"},
                           {"vlVersao118", "019"}, {"vlVersao119", "020"}};
const Codigo IndPerfil[3] = {{"pfPerfilA", "A"}, {"pfPerfilB", "B"}, {"pfPerfilC", "C"}};
// Position and code agree up to tiOutrosInsumos, but tiOutras is at index 11 and has code "99", so
// the enum value cannot be written directly.
const Codigo TipoItem[12] = {{"tiMercadoriaRevenda", "00"}, {"tiMateriaPrima", "01"}, {"tiEmbalagem", "02"},
                             {"tiProdutoProcesso", "03"},   {"tiProdutoAcabado", "04"}, {"tiSubproduto", "05"},
                             {"tiProdutoIntermediario", "06"}, {"tiMaterialConsumo", "07"},
                             {"tiAtivoImobilizado", "08"},  {"tiServicos", "09"},     {"tiOutrosInsumos", "10"},
                             {"tiOutras", "99"}};
const Codigo CodSit[9] = {{"sdRegular", "00"},        {"sdExtempRegular", "01"},   {"sdCancelado", "02"},
                          {"sdCanceladoExtemp", "03"}, {"sdDoctoDenegado", "04"},   {"sdDoctoNumInutilizada", "05"},
                          {"sdFiscalCompl", "06"},     {"sdExtempCompl", "07"},     {"sdRegimeEspecNEsp", "08"}};
const Codigo IndFrt[5] = {{"tfPorContaEmitente", "0"}, {"tfPorContaDestinatario", "1"},
                          {"tfPorContaTerceiros", "2"}, {"tfSemCobrancaFrete", "9"}, {"tfNenhum", ""}};
// The same digits mean other things than in IndFrt: "0" is tfPorContaTerceiros here and
// tfPorContaEmitente there. The wrong table therefore gives a plausible but different code.
const Codigo IndFrtAte2011[5] = {{"tfPorContaEmitente", "1"}, {"tfPorContaDestinatario", "2"},
                                 {"tfPorContaTerceiros", "0"}, {"tfSemCobrancaFrete", "9"}, {"tfNenhum", ""}};
// nullptr marks a value that has no code in this table, unlike the empty text of tpNenhum.
// IndPgtoAte2012 has the gap at tpOutros instead.
const Codigo IndPgto[5] = {{"tpVista", "0"}, {"tpPrazo", "1"}, {"tpOutros", "2"}, {"tpSemPagamento", nullptr},
                           {"tpNenhum", ""}};
const Codigo IndPgtoAte2012[5] = {{"tpVista", "0"}, {"tpPrazo", "1"}, {"tpOutros", nullptr},
                                  {"tpSemPagamento", "9"}, {"tpNenhum", ""}};
// iaNenhum is a single space, not an empty text.
const Codigo ApuracaoIPI[3] = {{"iaMensal", "0"}, {"iaDecendial", "1"}, {"iaNenhum", " "}};
// Two constants share "9", so the digit alone does not tell opOutros from opNenhum.
const Codigo IndProcInteiro[6] = {{"opSefaz", "0"},    {"opJusticaFederal", "1"}, {"opJusticaEstadual", "2"},
                                  {"opSecexRFB", "3"}, {"opOutros", "9"},         {"opNenhum", "9"}};
const Codigo IndProcCodigo[6] = {{"opSefaz", "0"},    {"opJusticaFederal", "1"}, {"opJusticaEstadual", "2"},
                                 {"opSecexRFB", "3"}, {"opOutros", "9"},         {"opNenhum", ""}};
const Codigo TpLigacao[4] = {{"tlNenhum", ""}, {"tlMonofasico", "1"}, {"tlBifasico", "2"}, {"tlTrifasico", "3"}};
const Codigo GrupoTensao[15] = {
    {"gtNenhum", ""},    {"gtA1", "01"},      {"gtA2", "02"},      {"gtA3", "03"},       {"gtA3a", "04"},
    {"gtA4", "05"},      {"gtAS", "06"},      {"gtB107", "07"},    {"gtB108", "08"},     {"gtB209", "09"},
    {"gtB2Rural", "10"}, {"gtB2Irrigacao", "11"},                  {"gtB3", "12"},       {"gtB4a", "13"},
    {"gtB4b", "14"}};
// ttOutros has index 6 but code "9".
const Codigo IndCarga[7] = {{"ttRodoviario", "0"}, {"ttFerroviario", "1"}, {"ttRodoFerroviario", "2"},
                            {"ttAquaviario", "3"}, {"ttDutoviario", "4"},  {"ttAereo", "5"},
                            {"ttOutros", "9"}};
} // namespace EfdCodigos

QString CodVerToStr(TVURiCodVer v)
{
    return Sped::textoCodigo(EfdCodigos::CodVer, 20, v);
}

// Uses only the table from 2012 and takes no date, so tfPorContaEmitente gives "0" here whatever
// the period.
QString IndFrtToStr(TVURiIndFrt v)
{
    return Sped::textoCodigo(EfdCodigos::IndFrt, 5, v);
}

namespace {

// Finds the code by its first character, so '0', '1' and '9' work like letters. An unknown letter
// gives "?001" rather than a null pointer.
const char *codigoAbertura(char letra)
{
    static const char *const k[] = {"0001", "B001", "C001", "D001", "E001", "G001", "H001", "K001", "1001", "9001"};
    for (const char *c : k)
        if (c[0] == letra)
            return c;
    return "?001";
}

const char *codigoFechamento(char letra)
{
    static const char *const k[] = {"0990", "B990", "C990", "D990", "E990", "G990", "H990", "K990", "1990", "9990"};
    for (const char *c : k)
        if (c[0] == letra)
            return c;
    return "?990";
}

} // namespace

// Undoes the packing of chave(), which puts the first character in the highest byte: "G110" is
// stored as 0x47313130, and the shifts by 24, 16, 8 and 0 give back G, 1, 1, 0.
QList<QPair<QString, int>> TBlocoEFD::Contagens() const
{
    QList<QPair<QString, int>> r;
    for (auto it = m_contagem.cbegin(); it != m_contagem.cend(); ++it) {
        char c[5] = {char(it.key() >> 24), char(it.key() >> 16), char(it.key() >> 8), char(it.key()), 0};
        r.append({QString::fromLatin1(c), it.value()});
    }
    // QHash has no fixed order, so sorting by code keeps the result the same from run to run.
    std::sort(r.begin(), r.end());
    return r;
}

void TBlocoEFD::WriteAbertura()
{
    // One layout per block letter, made on first use.
    static QHash<char, std::shared_ptr<Sped::Layout<TOpenBlocos>>> layouts;
    auto &lay = layouts[m_letra];
    // The lookup above inserts a null pointer for a new letter, and that is what marks the first
    // use.
    if (!lay)
        lay = std::make_shared<Sped::Layout<TOpenBlocos>>(Sped::Layout<TOpenBlocos>{
            codigoAbertura(m_letra), m_letra, {Sped::F("IND_MOV", &TOpenBlocos::IND_MOV, "i")}, {}});
    Escreve(*lay, Abertura());
}

// The steps run in a fixed order: antes, raise the total, format, linha, add, depois. The line
// hook therefore sees the final count and can still change the text.
void TBlocoEFD::WriteFechamento(const TWriteRegistroEvent &antes, const TWriteRegistroEvent &linha,
                                const TWriteRegistroEvent &depois)
{
    // The record type is a bare int, as the line's only value is the total.
    static QHash<char, std::shared_ptr<Sped::Layout<int>>> layouts;
    auto &lay = layouts[m_letra];
    if (!lay)
        lay = std::make_shared<Sped::Layout<int>>(Sped::Layout<int>{
            codigoFechamento(m_letra), m_letra,
            {Sped::Fx<int>("QTD_LIN", [](const int &v) { return v; }, "i")}, {}});
    Gancho(antes);
    // The count includes the closing line itself.
    ++QtdLinhas();
    QString l = Sped::montaLinha(*this, *lay, QtdLinhas());
    if (linha)
        linha(l);
    // A negative result means the line was not added, so the total raised earlier is taken back
    // and the count for this record type stays as it was.
    if (Add(l) >= 0)
        ++m_contagem[chave(lay->reg)];
    else
        --QtdLinhas();
    Gancho(depois);
}

void TBlocoEFD::Gancho(const TWriteRegistroEvent &hook)
{
    if (!hook)
        return;
    // Starts empty, so a hook that sets no text adds no line.
    QString l;
    hook(l);
    if (!l.isEmpty())
        Add(l);
}
