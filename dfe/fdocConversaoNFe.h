/*
 * Declares small enums and the functions that translate them to and from text. The enums are one
 * byte wide and unscoped, so their enumerators share one scope with those of other headers, and a
 * new name must not clash with an existing one. Enum values are positions, not codes; the codes
 * live in the tables of the source file. The functions that read a code take ok by reference next
 * to the text.
 */
#pragma once
// Code tables used only by the NF-e/NFC-e code: web-service operations and their service names,
// message schemas, document model and layout version, and the DANFE's printable descriptions.
#include "dfe/fdocConversao.h"

enum TpcnTipoNFe : std::uint8_t { tnEntrada, tnSaida };
enum TpcnFinalidadeNFe : std::uint8_t { fnNormal, fnComplementar, fnAjuste, fnDevolucao };
enum TpcnIndicadorNFe : std::uint8_t { inTodas, inSemManifestacaoComCiencia, inSemManifestacaoSemCiencia };
// The values are 0 and 1, while the codes are "55" and "65", so go through ModeloDFToStr rather
// than a cast.
enum TpcnModeloDF : std::uint8_t { moNFe, moNFCe };
enum TpcnTipoOperacao : std::uint8_t { toVendaConcessionaria, toFaturamentoDireto, toVendaDireta, toOutros };
enum TpcnCondicaoVeiculo : std::uint8_t { cvAcabado, cvInacabado, cvSemiAcabado };
enum TpcnTipoArma : std::uint8_t { taUsoPermitido, taUsoRestrito };
enum TtpIntegra : std::uint8_t { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };
// Listed in ascending order, so comparing two values with < also compares the versions.
enum TpcnVersaoDF : std::uint8_t { ve200, ve300, ve310, ve400 };

// Service names and schemas are attached by enumerator, so a new operation needs an entry in
// LAYOUTS and a case in LayOutToSchema.
enum TLayOut : std::uint8_t {
    LayNfeRecepcao, LayNfeRetRecepcao, LayNfeCancelamento, LayNfeInutilizacao, LayNfeConsulta,
    LayNfeStatusServico, LayNfeCadastro, LayNFeCCe, LayNFeEvento, LayNFeEventoAN, LayNFeConsNFeDest,
    LayNFeDownloadNFe, LayNfeAutorizacao, LayNfeRetAutorizacao, LayAdministrarCSCNFCe, LayDistDFeInt,
    LayNFCeEPEC
};

// The numeric values index kSchemas, so a schema must be inserted at the same place in both.
// schErro doubles as the failure result of LayOutToSchema and StrToSchemaNFe.
enum TSchemaNFe : std::uint8_t {
    schErro, schNfe, schcancNFe, schInutNFe, schEnvCCe, schEnvEventoCancNFe, schEnvConfRecebto, schEnvEPEC,
    schresNFe, schresEvento, schprocNFe, schprocEventoNFe, schconsReciNFe, schconsSitNFe, schconsStatServ,
    schconsCad, schenvEvento, schconsNFeDest, schdownloadNFe, schretEnviNFe, schadmCscNFCe, schdistDFeInt,
    scheventoEPEC
};

// stIdle is 0, so a value-initialised status starts as idle.
enum TStatusVURiNFe : std::uint8_t {
    stIdle, stNFeStatusServico, stNFeRecepcao, stNFeRetRecepcao, stNFeConsulta, stNFeCancelamento,
    stNFeInutilizacao, stNFeRecibo, stNFeCadastro, stNFeEmail, stNFeCCe, stNFeEvento, stConsNFeDest,
    stDownloadNFe, stAdmCSCNFCe, stDistDFeInt, stEnvioWebService
};

QString LayOutToNomeServico(TLayOut t);
TLayOut NomeServicoToLayOut(bool &ok, const QString &s);
TSchemaNFe LayOutToSchema(TLayOut t);
QString SchemaNFeToStr(TSchemaNFe t);
TSchemaNFe StrToSchemaNFe(const QString &s); // schErro for a name that is no schema

QString TipoNFeToStr(TpcnTipoNFe t);
TpcnTipoNFe StrToTipoNFe(bool &ok, const QString &s);
QString FinalidadeNFeToStr(TpcnFinalidadeNFe t);
TpcnFinalidadeNFe StrToFinalidadeNFe(bool &ok, const QString &s);
QString IndicadorNFeToStr(TpcnIndicadorNFe t);
QString ModeloDFToStr(TpcnModeloDF t);
TpcnModeloDF StrToModeloDF(bool &ok, const QString &s);
QString TipoOperacaoToStr(TpcnTipoOperacao t);
TpcnTipoOperacao StrToTipoOperacao(bool &ok, const QString &s);
QString CondicaoVeiculoToStr(TpcnCondicaoVeiculo t);
TpcnCondicaoVeiculo StrToCondicaoVeiculo(bool &ok, const QString &s);
QString TipoArmaToStr(TpcnTipoArma t);
TpcnTipoArma StrToTipoArma(bool &ok, const QString &s);
QString TpIntegraToStr(TtpIntegra t);
TtpIntegra StrToTpIntegra(bool &ok, const QString &s);

QString ModeloDFToPrefixo(TpcnModeloDF t);
// Works by bands rather than exact matches, so a round trip through VersaoDFToDbl keeps the
// version but not the original number.
TpcnVersaoDF DblToVersaoDF(bool &ok, double d);
double VersaoDFToDbl(TpcnVersaoDF t);

QString CondicaoVeiculoToDescricao(TpcnCondicaoVeiculo t);
QString TipoOperacaoToDescricao(TpcnTipoOperacao t);
QString TipoArmaToDescricao(TpcnTipoArma t);
// This and the other functions that take int or QString expect the code itself, not an enum value.
QString TpRestToDescricao(int t);
QString CCorDENATRANToDescricao(const QString &c);
QString VINToDescricao(const QString &c);
QString EspVeicToDescricao(int t);
QString TpVeicToDescricao(int t);
QString TpCombToDescricao(const QString &c);
