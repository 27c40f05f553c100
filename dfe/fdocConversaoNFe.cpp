/*
 * Turns NF-e/NFC-e enum values into codes, service names, schema names and printable labels, and
 * turns texts back into values. Each code table that serves both directions is a macro shared by
 * its two functions, so reading and writing use the same pairs. Schemas take another route:
 * LayOutToSchema picks one for an operation, SchemaNFeToStr indexes kSchemas with it, and
 * StrToSchemaNFe searches that same array. The label functions further down are one-way, and
 * several repeat an unlisted code in their fallback text. No changing state is kept, so calls need
 * no particular order.
 */
#include "dfe/fdocConversaoNFe.h"

#include <array>
#include <cmath>

namespace {

// Expands to two brace lists, the last two arguments of the Tabela helpers, paired by position.
// "RecepcaoEvento" stands three times because LayNFeCCe, LayNFeEvento and LayNFeEventoAN share
// that service; dropping a repeat would shift every later pair.
#define LAYOUTS                                                                                              \
    {"NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento", "NfeInutilizacao", "NfeConsultaProtocolo",          \
     "NfeStatusServico", "NfeConsultaCadastro", "RecepcaoEvento", "RecepcaoEvento", "RecepcaoEvento",        \
     "NfeConsultaDest", "NfeDownloadNF", "NfeAutorizacao", "NfeRetAutorizacao", "AdministrarCSCNFCe",        \
     "NFeDistribuicaoDFe", "EventoEPEC"},                                                                    \
    {LayNfeRecepcao, LayNfeRetRecepcao, LayNfeCancelamento, LayNfeInutilizacao, LayNfeConsulta,              \
     LayNfeStatusServico, LayNfeCadastro, LayNFeCCe, LayNFeEvento, LayNFeEventoAN, LayNFeConsNFeDest,        \
     LayNFeDownloadNFe, LayNfeAutorizacao, LayNfeRetAutorizacao, LayAdministrarCSCNFCe, LayDistDFeInt,       \
     LayNFCeEPEC}

// Indexed by the numeric value of TSchemaNFe, so the order must follow the enum exactly: schresNFe
// is 8 and its name is element 8. If the size grows without a new name, the last element is a null
// pointer.
constexpr std::array<const char *, 23> kSchemas = {
    "schErro", "schNfe", "schcancNFe", "schInutNFe", "schEnvCCe", "schEnvEventoCancNFe", "schEnvConfRecebto",
    "schEnvEPEC", "schresNFe", "schresEvento", "schprocNFe", "schprocEventoNFe", "schconsReciNFe",
    "schconsSitNFe", "schconsStatServ", "schconsCad", "schenvEvento", "schconsNFeDest", "schdownloadNFe",
    "schretEnviNFe", "schadmCscNFCe", "schdistDFeInt", "scheventoEPEC"};

} // namespace

QString LayOutToNomeServico(TLayOut t) { return TabelaEnumToStr<TLayOut>(t, LAYOUTS); }
// "RecepcaoEvento" belongs to three layouts, so this name alone cannot tell a caller which of them
// was meant.
TLayOut NomeServicoToLayOut(bool &ok, const QString &s) { return TabelaStrToEnum<TLayOut>(ok, s, LAYOUTS); }

// Several operations can share a schema, so the mapping cannot be reversed: LayNfeRecepcao and
// LayNfeAutorizacao both give schNfe.
TSchemaNFe LayOutToSchema(TLayOut t)
{
    // There is no default case, which lets compilers that check enum switches report a TLayOut
    // added without a schema.
    switch (t) {
    case LayNfeRecepcao: return schNfe;
    case LayNfeRetRecepcao: return schconsReciNFe;
    case LayNfeCancelamento: return schcancNFe;
    case LayNfeInutilizacao: return schInutNFe;
    case LayNfeConsulta: return schconsSitNFe;
    case LayNfeStatusServico: return schconsStatServ;
    case LayNfeCadastro: return schconsCad;
    case LayNFeCCe:
    case LayNFeEvento:
    case LayNFeEventoAN: return schenvEvento;
    case LayNFeConsNFeDest: return schconsNFeDest;
    case LayNFeDownloadNFe: return schdownloadNFe;
    case LayNfeAutorizacao: return schNfe;
    case LayNfeRetAutorizacao: return schretEnviNFe;
    case LayAdministrarCSCNFCe: return schadmCscNFCe;
    case LayDistDFeInt: return schdistDFeInt;
    case LayNFCeEPEC: return scheventoEPEC;
    }
    // Reached just for a number that is none of the enumerators, such as a bad cast.
    return schErro;
}

// Gives the bare schema name, which StrToSchemaNFe accepts back.
QString SchemaNFeToStr(TSchemaNFe t)
{
    // The enum is one byte wide, so a cast can carry values up to 255; this keeps them from
    // indexing past the array.
    if (t >= kSchemas.size())
        return QString();
    // Drops the three letters "sch": schconsSitNFe becomes "consSitNFe".
    return QString::fromLatin1(kSchemas[t]).mid(3);
}

// Accepts a name with or without the "sch" prefix and with or without a suffix that starts at an
// underscore. For example, "resNFe_v1.01.xsd" is cut to "resNFe", becomes "schresNFe" and matches
// element 8.
TSchemaNFe StrToSchemaNFe(const QString &s)
{
    // The first underscore ends the name, which works because no entry of kSchemas contains one.
    const int p = s.indexOf(QLatin1Char('_'));
    QString nome = p < 0 ? s : s.left(p);
    if (!nome.startsWith(QLatin1String("sch")))
        nome = QStringLiteral("sch") + nome;
    // The index found is the enum value itself, again relying on the shared order. No two entries
    // differ just in letter case, so ignoring case cannot pick the wrong one.
    for (std::size_t i = 0; i < kSchemas.size(); ++i)
        if (nome.compare(QLatin1String(kSchemas[i]), Qt::CaseInsensitive) == 0)
            return TSchemaNFe(i);
    return schErro;
}

#define T_TipoNFe {"0", "1"}, {tnEntrada, tnSaida}
QString TipoNFeToStr(TpcnTipoNFe t) { return TabelaEnumToStr<TpcnTipoNFe>(t, T_TipoNFe); }
TpcnTipoNFe StrToTipoNFe(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnTipoNFe>(ok, s, T_TipoNFe); }

// Codes start at 1 while the enum starts at 0, so a plain cast would be off by one: fnDevolucao is
// 3 but is written "4".
#define T_FinalidadeNFe {"1", "2", "3", "4"}, {fnNormal, fnComplementar, fnAjuste, fnDevolucao}
QString FinalidadeNFeToStr(TpcnFinalidadeNFe t) { return TabelaEnumToStr<TpcnFinalidadeNFe>(t, T_FinalidadeNFe); }
TpcnFinalidadeNFe StrToFinalidadeNFe(bool &ok, const QString &s)
{
    return TabelaStrToEnum<TpcnFinalidadeNFe>(ok, s, T_FinalidadeNFe);
}

// The lists are written inline because this enum is converted in one direction and no second
// function needs them.
QString IndicadorNFeToStr(TpcnIndicadorNFe t)
{
    return TabelaEnumToStr<TpcnIndicadorNFe>(t, {"0", "1", "2"},
                                             {inTodas, inSemManifestacaoComCiencia, inSemManifestacaoSemCiencia});
}

#define T_ModeloDF {"55", "65"}, {moNFe, moNFCe}
QString ModeloDFToStr(TpcnModeloDF t) { return TabelaEnumToStr<TpcnModeloDF>(t, T_ModeloDF); }
TpcnModeloDF StrToModeloDF(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnModeloDF>(ok, s, T_ModeloDF); }

// toOutros is last in the enum but has code "0", so neither a cast nor adding one to the value
// gives the code.
#define T_TipoOperacao {"1", "2", "3", "0"}, {toVendaConcessionaria, toFaturamentoDireto, toVendaDireta, toOutros}
QString TipoOperacaoToStr(TpcnTipoOperacao t) { return TabelaEnumToStr<TpcnTipoOperacao>(t, T_TipoOperacao); }
TpcnTipoOperacao StrToTipoOperacao(bool &ok, const QString &s)
{
    return TabelaStrToEnum<TpcnTipoOperacao>(ok, s, T_TipoOperacao);
}

#define T_CondicaoVeiculo {"1", "2", "3"}, {cvAcabado, cvInacabado, cvSemiAcabado}
QString CondicaoVeiculoToStr(TpcnCondicaoVeiculo t)
{
    return TabelaEnumToStr<TpcnCondicaoVeiculo>(t, T_CondicaoVeiculo);
}
TpcnCondicaoVeiculo StrToCondicaoVeiculo(bool &ok, const QString &s)
{
    return TabelaStrToEnum<TpcnCondicaoVeiculo>(ok, s, T_CondicaoVeiculo);
}

#define T_TipoArma {"0", "1"}, {taUsoPermitido, taUsoRestrito}
QString TipoArmaToStr(TpcnTipoArma t) { return TabelaEnumToStr<TpcnTipoArma>(t, T_TipoArma); }
TpcnTipoArma StrToTipoArma(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnTipoArma>(ok, s, T_TipoArma); }

// tiNaoInformado has an entry of its own, which puts "1" and "2" at the same positions as their
// enum values.
#define T_TpIntegra {"", "1", "2"}, {tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado}
QString TpIntegraToStr(TtpIntegra t) { return TabelaEnumToStr<TtpIntegra>(t, T_TpIntegra); }
TtpIntegra StrToTpIntegra(bool &ok, const QString &s) { return TabelaStrToEnum<TtpIntegra>(ok, s, T_TpIntegra); }

// Any value other than moNFCe gets the "NFe" prefix.
QString ModeloDFToPrefixo(TpcnModeloDF t)
{
    return t == moNFCe ? QStringLiteral("NFCe") : QStringLiteral("NFe");
}

// Picks the highest known version not above d, so in-between numbers round down: 3.05 becomes 305
// and gives ve300. Below 3.00 the result is ve200, and from 4.00 up it is ve400.
TpcnVersaoDF DblToVersaoDF(bool &ok, double d)
{
    // Every finite input falls into one of the bands below, so ok is never set to false here.
    ok = true;
    // Compared in hundredths so that a stored 3.10 is never taken for 3.0999...
    const long long c = std::llround(d * 100.0);
    // The limits must be tested in ascending order, since each test relies on the lower bands
    // having returned already.
    if (c < 300)
        return ve200;
    if (c < 310)
        return ve300;
    if (c < 400)
        return ve310;
    return ve400;
}

double VersaoDFToDbl(TpcnVersaoDF t)
{
    switch (t) {
    case ve200: return 2.00;
    case ve300: return 3.00;
    case ve310: return 3.10;
    case ve400: return 4.00;
    }
    // A value outside the enum gives 0, which DblToVersaoDF would read back as ve200.
    return 0;
}

QString CondicaoVeiculoToDescricao(TpcnCondicaoVeiculo t)
{
    switch (t) {
    case cvAcabado: return QStringLiteral("1-ACABADO");
    case cvInacabado: return QStringLiteral("2-INACABADO");
    case cvSemiAcabado: return QStringLiteral("3-SEMI-ACABADO");
    }
    return QString();
}

// The digit in each label is the code from T_TipoOperacao, not the enum value, so the two must be
// changed together.
QString TipoOperacaoToDescricao(TpcnTipoOperacao t)
{
    switch (t) {
    case toVendaConcessionaria: return QStringLiteral("1-VENDA CONCESSIONÁRIA");
    case toFaturamentoDireto: return QStringLiteral("2-FAT. DIRETO CONS. FINAL");
    case toVendaDireta: return QStringLiteral("3-VENDA DIRETA");
    case toOutros: return QStringLiteral("0-OUTROS");
    }
    return QString();
}

QString TipoArmaToDescricao(TpcnTipoArma t)
{
    switch (t) {
    case taUsoPermitido: return QStringLiteral("0-USO PERMITIDO");
    case taUsoRestrito: return QStringLiteral("1-USO RESTRITO");
    }
    return QString();
}

namespace {
// Parses in base 10 after trimming, so "3", "03" and " 3 " all give 3. Text that is not a number
// gives 0, which lies outside the 1-based tables of the callers and leads to their fallback.
int codigoComoInteiro(const QString &c)
{
    bool ok = false;
    const int v = c.trimmed().toInt(&ok);
    return ok ? v : 0;
}
} // namespace

// Takes the raw number; 5 to 8 have no label and go to the fallback with every other unlisted
// value.
QString TpRestToDescricao(int t)
{
    switch (t) {
    case 0: return QStringLiteral("0-NÃO HÁ");
    case 1: return QStringLiteral("1-ALIENAÇÃO FIDUCIÁRIA");
    case 2: return QStringLiteral("2-RESERVA DE DOMICÍLIO");
    case 3: return QStringLiteral("3-RESERVA DE DOMÍNIO");
    case 4: return QStringLiteral("4-PENHOR DE VEÍCULOS");
    case 9: return QStringLiteral("9-OUTRAS");
    }
    return QString::number(t) + QStringLiteral("NÃO DEFINIDO");
}

// Entries are ordered by code, so code n is element n - 1: "7" gives "07-GRENÁ". The fallback
// shows c as received, not the parsed number.
QString CCorDENATRANToDescricao(const QString &c)
{
    static const char *const cores[] = {"01-AMARELO", "02-AZUL", "03-BEGE", "04-BRANCA", "05-CINZA",
                                        "06-DOURADA", "07-GRENÁ", "08-LARANJA", "09-MARROM", "10-PRATA",
                                        "11-PRETA", "12-ROSA", "13-ROXA", "14-VERDE", "15-VERMELHA",
                                        "16-FANTASIA"};
    // The labels hold accented letters, so they are decoded as UTF-8 rather than Latin-1.
    const int n = codigoComoInteiro(c);
    if (n >= 1 && n <= 16)
        return QString::fromUtf8(cores[n - 1]);
    return c + QStringLiteral("NÃO DEFINIDA");
}

// Compares exact upper-case letters, and unlike its neighbours the fallback leaves out the code
// received.
QString VINToDescricao(const QString &c)
{
    if (c == QLatin1String("R"))
        return QStringLiteral("R-REMARCADO");
    if (c == QLatin1String("N"))
        return QStringLiteral("N-NORMAL");
    return QStringLiteral("NÃO DEFINIDA");
}

QString EspVeicToDescricao(int t)
{
    static const char *const especies[] = {"01-PASSAGEIRO", "02-CARGA",  "03-MISTO",  "04-CORRIDA",
                                           "05-TRAÇÃO",     "06-ESPECIAL", "07-COLEÇÃO"};
    // The upper bound is the number of entries above; a new label needs both changed.
    if (t >= 1 && t <= 7)
        return QString::fromUtf8(especies[t - 1]);
    return QString::number(t) + QStringLiteral("NÃO DEFINIDA");
}

QString TpVeicToDescricao(int t)
{
    static const char *const tipos[] = {
        "01-BICICLETA", "02-CICLOMOTOR", "03-MOTONETA", "04-MOTOCICLETA", "05-TRICICLO", "06-AUTOMÓVEL",
        "07-MICROONIBUS", "08-ONIBUS", "09-BONDE", "10-REBOQUE", "11-SEMI-REBOQUE", "12-CHARRETE",
        "13-CAMIONETA", "14-CAMINHÃO", "15-CARROÇA", "16-CARRO DE MÃO", "17-CAMINHÃO TRATOR",
        "18-TRATOR DE RODAS", "19-TRATOR DE ESTEIRAS", "20-TRATOR MISTO", "21-QUADRICICLO",
        "22-CHASSI/PLATAFORMA", "23-CAMINHONETE", "24-SIDE-CAR", "25-UTILITÁRIO", "26-MOTOR-CASA"};
    // Code 14 reads element 13, "14-CAMINHÃO"; 0 and 27 fall through to the fallback.
    if (t >= 1 && t <= 26)
        return QString::fromUtf8(tipos[t - 1]);
    return QString::number(t) + QStringLiteral("NÃO DEFINIDO");
}

QString TpCombToDescricao(const QString &c)
{
    static const char *const combustiveis[] = {
        "01-ÁLCOOL", "02-GASOLINA", "03-DIESEL", "04-GASOGÊNIO", "05-GÁS METANO", "06-ELETRICO/F INTERNA",
        "07-ELETRICO/F EXTERNA", "08-GASOLINA/GNC", "09-ÁLCOOL/GNC", "10-DIESEL / GNC",
        "11-VIDE CAMPO OBSERVAÇÃO", "12-ÁLCOOL/GNV", "13-GASOLINA/GNV", "14-DIESEL/GNV",
        "15-GÁS NATURAL VEICULAR", "16-ÁLCOOL/GASOLINA", "17-GASOLINA/ÁLCOOL/GNV", "18-GASOLINA/ELÉTRICO"};
    const int n = codigoComoInteiro(c);
    // Both limits matter: 0, the result for unreadable text, would otherwise read before the
    // array.
    if (n >= 1 && n <= 18)
        return QString::fromUtf8(combustiveis[n - 1]);
    return c + QStringLiteral("NÃO DEFINIDO");
}
