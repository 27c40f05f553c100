// The plain code tables: (texts, values) read by position, see TabelaStrToEnum and TabelaEnumToStr.
#include "dfe/fdocConversao.h"

// Each macro in this file expands to two brace lists, which become the last two arguments of the
// Tabela helpers. Sharing the macro keeps reading and writing on the same pairs. A new code must
// go into both lists at the same position, or every later pair shifts.
#define T_IndicadorPagamento {"0", "1", "2"}, {ipVista, ipPrazo, ipOutras}
// The value is looked up in the second list and the text at the same position is the result:
// ipOutras is third, so it gives "2".
QString IndicadorPagamentoToStr(TpcnIndicadorPagamento t) { return TabelaEnumToStr<TpcnIndicadorPagamento>(t, T_IndicadorPagamento); }
// The same lookup in the other direction: "1" is the second text, so it stands for ipPrazo. The
// caller's ok goes straight to the helper.
TpcnIndicadorPagamento StrToIndicadorPagamento(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnIndicadorPagamento>(ok, s, T_IndicadorPagamento); }

// "4" appears twice, for tiNFCe and for tiNFCeA4. Both are written alike, so the A4 choice is lost
// in the text and reading "4" can give back just one of the two. Code that needs the difference
// must keep the enum value.
#define T_TipoImpressao {"0", "1", "2", "3", "4", "5", "4"}, {tiSemGeracao, tiRetrato, tiPaisagem, tiSimplificado, tiNFCe, tiMsgEletronica, tiNFCeA4}
QString TipoImpressaoToStr(TpcnTipoImpressao t) { return TabelaEnumToStr<TpcnTipoImpressao>(t, T_TipoImpressao); }
TpcnTipoImpressao StrToTipoImpressao(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnTipoImpressao>(ok, s, T_TipoImpressao); }

// Codes run from "1", so teNormal is "1" and the ninth entry, teOffLine, is "9".
#define T_TipoEmissao {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCAN, teSVCRS, teSVCSP, teOffLine}
QString TipoEmissaoToStr(TpcnTipoEmissao t) { return TabelaEnumToStr<TpcnTipoEmissao>(t, T_TipoEmissao); }
TpcnTipoEmissao StrToTipoEmissao(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnTipoEmissao>(ok, s, T_TipoEmissao); }

// Swapping these two would mark production documents as homologation and the reverse.
#define T_TipoAmbiente {"1", "2"}, {taProducao, taHomologacao}
QString TipoAmbienteToStr(TpcnTipoAmbiente t) { return TabelaEnumToStr<TpcnTipoAmbiente>(t, T_TipoAmbiente); }
TpcnTipoAmbiente StrToTipoAmbiente(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnTipoAmbiente>(ok, s, T_TipoAmbiente); }

// Here the numbering starts at "0", unlike T_TipoEmissao, so peAvulsaFisco is "1".
#define T_ProcessoEmissao {"0", "1", "2", "3"}, {peAplicativoContribuinte, peAvulsaFisco, peAvulsaContribuinte, peContribuinteAplicativoFisco}
QString ProcessoEmissaoToStr(TpcnProcessoEmissao t) { return TabelaEnumToStr<TpcnProcessoEmissao>(t, T_ProcessoEmissao); }
TpcnProcessoEmissao StrToProcessoEmissao(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnProcessoEmissao>(ok, s, T_ProcessoEmissao); }

// The import-content codes are neither adjacent nor in order of share: "5" is up to 40, "3" is
// above 40 and "8" is above 70. Compare enum values one by one rather than testing a range of
// codes.
#define T_OrigemMercadoria {"0", "1", "2", "3", "4", "5", "6", "7", "8"}, {oeNacional, oeEstrangeiraImportacaoDireta, oeEstrangeiraAdquiridaBrasil, oeNacionalConteudoImportacaoSuperior40, oeNacionalProcessosBasicos, oeNacionalConteudoImportacaoInferiorIgual40, oeEstrangeiraImportacaoDiretaSemSimilar, oeEstrangeiraAdquiridaBrasilSemSimilar, oeNacionalConteudoImportacaoSuperior70}
QString OrigemMercadoriaToStr(TpcnOrigemMercadoria t) { return TabelaEnumToStr<TpcnOrigemMercadoria>(t, T_OrigemMercadoria); }
TpcnOrigemMercadoria StrToOrigemMercadoria(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnOrigemMercadoria>(ok, s, T_OrigemMercadoria); }

// The numbering differs from T_DeterminacaoBaseIcmsST although the names look alike:
// dbiMargemValorAgregado is "0" here, while dbisMargemValorAgregado is "4" there.
#define T_DeterminacaoBaseIcms {"0", "1", "2", "3"}, {dbiMargemValorAgregado, dbiPauta, dbiPrecoTabelado, dbiValorOperacao}
QString DeterminacaoBaseIcmsToStr(TpcnDeterminacaoBaseIcms t) { return TabelaEnumToStr<TpcnDeterminacaoBaseIcms>(t, T_DeterminacaoBaseIcms); }
TpcnDeterminacaoBaseIcms StrToDeterminacaoBaseIcms(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnDeterminacaoBaseIcms>(ok, s, T_DeterminacaoBaseIcms); }

// Codes cannot be carried over from T_DeterminacaoBaseIcms: Pauta is "5" here against "1" there,
// and PrecoTabelado is "0" against "2".
#define T_DeterminacaoBaseIcmsST {"0", "1", "2", "3", "4", "5"}, {dbisPrecoTabelado, dbisListaNegativa, dbisListaPositiva, dbisListaNeutra, dbisMargemValorAgregado, dbisPauta}
QString DeterminacaoBaseIcmsSTToStr(TpcnDeterminacaoBaseIcmsST t) { return TabelaEnumToStr<TpcnDeterminacaoBaseIcmsST>(t, T_DeterminacaoBaseIcmsST); }
TpcnDeterminacaoBaseIcmsST StrToDeterminacaoBaseIcmsST(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnDeterminacaoBaseIcmsST>(ok, s, T_DeterminacaoBaseIcmsST); }

// The codes jump from "12" to "16", so the thirteenth entry is not code 13. They have no leading
// zero, unlike the CST tables below.
#define T_MotivoDesoneracaoICMS {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "16"}, {mdiTaxi, mdiDeficienteFisico, mdiProdutorAgropecuario, mdiFrotistaLocadora, mdiDiplomaticoConsular, mdiAmazoniaLivreComercio, mdiSuframa, mdiVendaOrgaosPublicos, mdiOutros, mdiDeficienteCondutor, mdiDeficienteNaoCondutor, mdiOrgaoFomento, mdiOlimpiadaRio2016}
QString MotivoDesoneracaoICMSToStr(TpcnMotivoDesoneracaoICMS t) { return TabelaEnumToStr<TpcnMotivoDesoneracaoICMS>(t, T_MotivoDesoneracaoICMS); }
TpcnMotivoDesoneracaoICMS StrToMotivoDesoneracaoICMS(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnMotivoDesoneracaoICMS>(ok, s, T_MotivoDesoneracaoICMS); }

// The list is not in numeric order: "00", "49", "50" and "99" come first and the rest follow. The
// pairs still line up, for example ipi99 and "99" in fourth place, so sorting one list alone would
// break them.
#define T_CstIpi {"00", "49", "50", "99", "01", "02", "03", "04", "05", "51", "52", "53", "54", "55"}, {ipi00, ipi49, ipi50, ipi99, ipi01, ipi02, ipi03, ipi04, ipi05, ipi51, ipi52, ipi53, ipi54, ipi55}
QString CstIpiToStr(TpcnCstIpi t) { return TabelaEnumToStr<TpcnCstIpi>(t, T_CstIpi); }
TpcnCstIpi StrToCstIpi(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnCstIpi>(ok, s, T_CstIpi); }

// The 33 codes have gaps after "09", "56", "67" and "75", so the position says nothing about the
// code: pis49 is the tenth entry.
#define T_CstPis {"01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52", "53", "54", "55", "56", "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99"}, {pis01, pis02, pis03, pis04, pis05, pis06, pis07, pis08, pis09, pis49, pis50, pis51, pis52, pis53, pis54, pis55, pis56, pis60, pis61, pis62, pis63, pis64, pis65, pis66, pis67, pis70, pis71, pis72, pis73, pis74, pis75, pis98, pis99}
QString CstPisToStr(TpcnCstPis t) { return TabelaEnumToStr<TpcnCstPis>(t, T_CstPis); }
TpcnCstPis StrToCstPis(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnCstPis>(ok, s, T_CstPis); }

// The texts are the same 33 as in T_CstPis, in the same order, but they pair with a separate enum,
// so a code added to one table does not appear in the other.
#define T_CstCofins {"01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52", "53", "54", "55", "56", "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99"}, {cof01, cof02, cof03, cof04, cof05, cof06, cof07, cof08, cof09, cof49, cof50, cof51, cof52, cof53, cof54, cof55, cof56, cof60, cof61, cof62, cof63, cof64, cof65, cof66, cof67, cof70, cof71, cof72, cof73, cof74, cof75, cof98, cof99}
QString CstCofinsToStr(TpcnCstCofins t) { return TabelaEnumToStr<TpcnCstCofins>(t, T_CstCofins); }
TpcnCstCofins StrToCstCofins(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnCstCofins>(ok, s, T_CstCofins); }

// The codes jump from "4" to "9", so mfSemFrete is the sixth entry but is written "9".
#define T_ModalidadeFrete {"0", "1", "2", "3", "4", "9"}, {mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfProprioRemetente, mfProprioDestinatario, mfSemFrete}
QString ModalidadeFreteToStr(TpcnModalidadeFrete t) { return TabelaEnumToStr<TpcnModalidadeFrete>(t, T_ModalidadeFrete); }
TpcnModalidadeFrete StrToModalidadeFrete(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnModalidadeFrete>(ok, s, T_ModalidadeFrete); }

// ipOutros is "9" here, while ipOutras, one letter apart, is "2" in T_IndicadorPagamento. They
// belong to different enums, and C++ does not convert one to the other implicitly.
#define T_IndicadorProcesso {"0", "1", "2", "3", "9"}, {ipSEFAZ, ipJusticaFederal, ipJusticaEstadual, ipSecexRFB, ipOutros}
QString IndicadorProcessoToStr(TpcnIndicadorProcesso t) { return TabelaEnumToStr<TpcnIndicadorProcesso>(t, T_IndicadorProcesso); }
TpcnIndicadorProcesso StrToIndicadorProcesso(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnIndicadorProcesso>(ok, s, T_IndicadorProcesso); }

// crtRegimeNormal stands at both ends of the list, so two texts read as the same value and the
// text that was read cannot be recovered from the enum.
#define T_CRT {"", "1", "2", "3"}, {crtRegimeNormal, crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal}
QString CRTToStr(TpcnCRT t) { return TabelaEnumToStr<TpcnCRT>(t, T_CRT); }
TpcnCRT StrToCRT(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnCRT>(ok, s, T_CRT); }

#define T_IndicadorTotal {"0", "1"}, {itNaoSomaTotalNFe, itSomaTotalNFe}
QString IndicadorTotalToStr(TpcnIndicadorTotal t) { return TabelaEnumToStr<TpcnIndicadorTotal>(t, T_IndicadorTotal); }
TpcnIndicadorTotal StrToIndicadorTotal(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnIndicadorTotal>(ok, s, T_IndicadorTotal); }

// The codes are a digit and a letter, so they cannot be handled as numbers.
#define T_ECFModRef {"", "2B", "2C", "2D"}, {ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D}
QString ECFModRefToStr(TpcnECFModRef t) { return TabelaEnumToStr<TpcnECFModRef>(t, T_ECFModRef); }
TpcnECFModRef StrToECFModRef(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnECFModRef>(ok, s, T_ECFModRef); }

// The codes are single letters, each the initial of the last word in its enumerator: "R" goes with
// ISSQNcSitTribRETIDA and "I" with ISSQNcSitTribISENTA.
#define T_ISSQNcSitTrib {"", "N", "R", "S", "I"}, {ISSQNcSitTribVazio, ISSQNcSitTribNORMAL, ISSQNcSitTribRETIDA, ISSQNcSitTribSUBSTITUTA, ISSQNcSitTribISENTA}
QString ISSQNcSitTribToStr(TpcnISSQNcSitTrib t) { return TabelaEnumToStr<TpcnISSQNcSitTrib>(t, T_ISSQNcSitTrib); }
TpcnISSQNcSitTrib StrToISSQNcSitTrib(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnISSQNcSitTrib>(ok, s, T_ISSQNcSitTrib); }

// This table is used for writing alone; there is no function here that reads it back.
#define T_IndicadorEmissor {"0", "1"}, {ieTodos, ieRaizCNPJDiferente}
QString IndicadorEmissorToStr(TpcnIndicadorEmissor t) { return TabelaEnumToStr<TpcnIndicadorEmissor>(t, T_IndicadorEmissor); }

// "1" is the text for icPossuiMaisDocumentos and "0" for the opposite.
#define T_IndicadorContinuacao {"0", "1"}, {icNaoPossuiMaisDocumentos, icPossuiMaisDocumentos}
QString IndicadorContinuacaoToStr(TpcnIndicadorContinuacao t) { return TabelaEnumToStr<TpcnIndicadorContinuacao>(t, T_IndicadorContinuacao); }
TpcnIndicadorContinuacao StrToIndicadorContinuacao(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnIndicadorContinuacao>(ok, s, T_IndicadorContinuacao); }

// Used for reading alone. smdCiencia comes last with "4", after the confirmed, unknown and
// not-performed situations, so a higher code does not mean a later stage.
#define T_SituacaoManifDest {"0", "1", "2", "3", "4"}, {smdSemManifestacao, smdConfirmada, smdDesconhecida, smdOperacaoNaoRealizada, smdCiencia}
TpcnSituacaoManifDest StrToSituacaoManifDest(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnSituacaoManifDest>(ok, s, T_SituacaoManifDest); }

// Starts at "1", so doInterna is "1" and doExterior "3".
#define T_DestinoOperacao {"1", "2", "3"}, {doInterna, doInterestadual, doExterior}
QString DestinoOperacaoToStr(TpcnDestinoOperacao t) { return TabelaEnumToStr<TpcnDestinoOperacao>(t, T_DestinoOperacao); }
TpcnDestinoOperacao StrToDestinoOperacao(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnDestinoOperacao>(ok, s, T_DestinoOperacao); }

#define T_ConsumidorFinal {"0", "1"}, {cfNao, cfConsumidorFinal}
QString ConsumidorFinalToStr(TpcnConsumidorFinal t) { return TabelaEnumToStr<TpcnConsumidorFinal>(t, T_ConsumidorFinal); }
TpcnConsumidorFinal StrToConsumidorFinal(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnConsumidorFinal>(ok, s, T_ConsumidorFinal); }

// pcOutros is the seventh entry but its code is "9"; "6" to "8" have no entry.
#define T_PresencaComprador {"0", "1", "2", "3", "4", "5", "9"}, {pcNao, pcPresencial, pcInternet, pcTeleatendimento, pcEntregaDomicilio, pcPresencialForaEstabelecimento, pcOutros}
QString PresencaCompradorToStr(TpcnPresencaComprador t) { return TabelaEnumToStr<TpcnPresencaComprador>(t, T_PresencaComprador); }
TpcnPresencaComprador StrToPresencaComprador(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnPresencaComprador>(ok, s, T_PresencaComprador); }

// "99" and "90" sit in the middle, before "15" to "20", so the order is not numeric and the last
// entry is not the catch-all. PIX has two separate codes, "17" for fpPIXDinamico and "20" for
// fpPIXEstatico, so a test for PIX must check both values.
#define T_FormaPagamento {"01", "02", "03", "04", "05", "10", "11", "12", "13", "14", "99", "90", "15", "16", "17", "18", "19", "20"}, {fpDinheiro, fpCheque, fpCartaoCredito, fpCartaoDebito, fpCreditoLoja, fpValeAlimentacao, fpValeRefeicao, fpValePresente, fpValeCombustivel, fpDuplicataMercantil, fpOutro, fpSemPagamento, fpBoletoBancario, fpDepositoBancario, fpPIXDinamico, fpTransferenciaBancaria, fpProgramaFidelidade, fpPIXEstatico}
QString FormaPagamentoToStr(TpcnFormaPagamento t) { return TabelaEnumToStr<TpcnFormaPagamento>(t, T_FormaPagamento); }
TpcnFormaPagamento StrToFormaPagamento(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnFormaPagamento>(ok, s, T_FormaPagamento); }

// Two-digit codes with a jump from "09" to "99", which makes bcOutros the tenth entry.
#define T_BandeiraCartao {"01", "02", "03", "04", "05", "06", "07", "08", "09", "99"}, {bcVisa, bcMasterCard, bcAmericanExpress, bcSorocred, bcDinersClub, bcElo, bcHipercard, bcAura, bcCabal, bcOutros}
QString BandeiraCartaoToStr(TpcnBandeiraCartao t) { return TabelaEnumToStr<TpcnBandeiraCartao>(t, T_BandeiraCartao); }
TpcnBandeiraCartao StrToBandeiraCartao(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnBandeiraCartao>(ok, s, T_BandeiraCartao); }

// RTRegimeNormal is listed for "0" and for "3", so both read as the same value and the enum no
// longer tells which one came in.
#define T_RegTrib {"0", "1", "3"}, {RTRegimeNormal, RTSimplesNacional, RTRegimeNormal}
QString RegTribToStr(TpcnRegTrib t) { return TabelaEnumToStr<TpcnRegTrib>(t, T_RegTrib); }
TpcnRegTrib StrToRegTrib(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnRegTrib>(ok, s, T_RegTrib); }

// The code equals the position counted from 0, so RTISSNenhum is "0" and RTISSMEEPP is "6".
#define T_RegTribISSQN {"0", "1", "2", "3", "4", "5", "6"}, {RTISSNenhum, RTISSMicroempresaMunicipal, RTISSEstimativa, RTISSSociedadeProfissionais, RTISSCooperativa, RTISSMEI, RTISSMEEPP}
QString RegTribISSQNToStr(TpcnRegTribISSQN t) { return TabelaEnumToStr<TpcnRegTribISSQN>(t, T_RegTribISSQN); }
TpcnRegTribISSQN StrToRegTribISSQN(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnRegTribISSQN>(ok, s, T_RegTribISSQN); }

// Yes and no are the letters "S" and "N" here, while T_IndIncentivo writes the same choice as "1"
// and "2".
#define T_IndRatISSQN {"S", "N"}, {irSim, irNao}
QString IndRatISSQNToStr(TpcnindRatISSQN t) { return TabelaEnumToStr<TpcnindRatISSQN>(t, T_IndRatISSQN); }
TpcnindRatISSQN StrToIndRatISSQN(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnindRatISSQN>(ok, s, T_IndRatISSQN); }

// "A" selects rounding (irArredondamento) and "T" truncation (irTruncamento), two rules that can
// give different amounts for the same value.
#define T_IndRegra {"A", "T"}, {irArredondamento, irTruncamento}
QString IndRegraToStr(TpcnindRegra t) { return TabelaEnumToStr<TpcnindRegra>(t, T_IndRegra); }
TpcnindRegra StrToIndRegra(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnindRegra>(ok, s, T_IndRegra); }

// The codes here also occur in T_FormaPagamento with matching meanings, but this list is shorter:
// "14" to "20" and "90" have no entry. A payment code such as "17" can therefore be looked up
// there and not here.
#define T_CodigoMP {"01", "02", "03", "04", "05", "10", "11", "12", "13", "99"}, {mpDinheiro, mpCheque, mpCartaodeCredito, mpCartaodeDebito, mpCreditoLoja, mpValeAlimentacao, mpValeRefeicao, mpValePresente, mpValeCombustivel, mpOutros}
QString CodigoMPToStr(TpcnCodigoMP t) { return TabelaEnumToStr<TpcnCodigoMP>(t, T_CodigoMP); }
TpcnCodigoMP StrToCodigoMP(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnCodigoMP>(ok, s, T_CodigoMP); }

// inNaoContribuinte is third but has code "9", so the code is not the position plus one
// throughout.
#define T_IndIEDest {"1", "2", "9"}, {inContribuinte, inIsento, inNaoContribuinte}
QString IndIEDestToStr(TpcnindIEDest t) { return TabelaEnumToStr<TpcnindIEDest>(t, T_IndIEDest); }
TpcnindIEDest StrToIndIEDest(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnindIEDest>(ok, s, T_IndIEDest); }

// Codes have no leading zero and follow their own numbering: road transport is "7" here, while
// mdRodoviario in T_Modal is "01". The two tables must not be mixed.
#define T_TipoViaTransp {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, {tvMaritima, tvFluvial, tvLacustre, tvAerea, tvPostal, tvFerroviaria, tvRodoviaria, tvConduto, tvMeiosProprios, tvEntradaSaidaFicta, tvCourier, tvHandcarry}
QString TipoViaTranspToStr(TpcnTipoViaTransp t) { return TabelaEnumToStr<TpcnTipoViaTransp>(t, T_TipoViaTransp); }
TpcnTipoViaTransp StrToTipoViaTransp(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnTipoViaTransp>(ok, s, T_TipoViaTransp); }

#define T_TipoIntermedio {"1", "2", "3"}, {tiContaPropria, tiContaOrdem, tiEncomenda}
QString TipoIntermedioToStr(TpcnTipoIntermedio t) { return TabelaEnumToStr<TpcnTipoIntermedio>(t, T_TipoIntermedio); }
TpcnTipoIntermedio StrToTipoIntermedio(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnTipoIntermedio>(ok, s, T_TipoIntermedio); }

// The two suspended cases have separate codes, "6" for a court decision and "7" for an
// administrative process, so code that looks for suspension must check both.
#define T_IndISS {"1", "2", "3", "4", "5", "6", "7"}, {iiExigivel, iiNaoIncidencia, iiIsencao, iiExportacao, iiImunidade, iiExigSuspDecisaoJudicial, iiExigSuspProcessoAdm}
QString IndISSToStr(TpcnindISS t) { return TabelaEnumToStr<TpcnindISS>(t, T_IndISS); }
TpcnindISS StrToIndISS(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnindISS>(ok, s, T_IndISS); }

// No is "2", not "0", so this code must not be treated as a boolean number.
#define T_IndIncentivo {"1", "2"}, {iiSim, iiNao}
QString IndIncentivoToStr(TpcnindIncentivo t) { return TabelaEnumToStr<TpcnindIncentivo>(t, T_IndIncentivo); }
TpcnindIncentivo StrToIndIncentivo(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnindIncentivo>(ok, s, T_IndIncentivo); }

// "4", "7" and "8" have no entry, so from the fourth place on the code is ahead of the position:
// taFisco is fourth and has "5".
#define T_TipoAutor {"1", "2", "3", "5", "6", "9"}, {taEmpresaEmitente, taEmpresaDestinataria, taEmpresa, taFisco, taRFB, taOutros}
QString TipoAutorToStr(TpcnTipoAutor t) { return TabelaEnumToStr<TpcnTipoAutor>(t, T_TipoAutor); }
TpcnTipoAutor StrToTipoAutor(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnTipoAutor>(ok, s, T_TipoAutor); }

// Asking for, creating and revoking a CSC are "1", "2" and "3"; a shifted pair would turn a query
// into a request for a new CSC.
#define T_IndOperacao {"1", "2", "3"}, {ioConsultaCSC, ioNovoCSC, ioRevogaCSC}
QString IndOperacaoToStr(TpcnIndOperacao t) { return TabelaEnumToStr<TpcnIndOperacao>(t, T_IndOperacao); }
TpcnIndOperacao StrToIndOperacao(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnIndOperacao>(ok, s, T_IndOperacao); }

// Read direction alone: "1" gives snAutorizado and "3" gives snCancelado.
#define T_SituacaoDFe {"1", "2", "3", "4"}, {snAutorizado, snDenegado, snCancelado, snEncerrado}
TSituacaoDFe StrToSituacaoDFe(bool &ok, const QString &s) { return TabelaStrToEnum<TSituacaoDFe>(ok, s, T_SituacaoDFe); }

// The codes carry a leading zero, so the table holds "01" and not "1".
#define T_Modal {"01", "02", "03", "04", "05", "06"}, {mdRodoviario, mdAereo, mdAquaviario, mdFerroviario, mdDutoviario, mdMultimodal}
QString ModalToStr(TpcteModal t) { return TabelaEnumToStr<TpcteModal>(t, T_Modal); }
TpcteModal StrToModal(bool &ok, const QString &s) { return TabelaStrToEnum<TpcteModal>(ok, s, T_Modal); }

// "00" is the not-applicable entry, so the real types start at "01" and the number equals the
// position counted from 0.
#define T_TipoRodado {"00", "01", "02", "03", "04", "05", "06"}, {trNaoAplicavel, trTruck, trToco, trCavaloMecanico, trVAN, trUtilitario, trOutros}
QString TipoRodadoToStr(TpcteTipoRodado t) { return TabelaEnumToStr<TpcteTipoRodado>(t, T_TipoRodado); }
TpcteTipoRodado StrToTipoRodado(bool &ok, const QString &s) { return TabelaStrToEnum<TpcteTipoRodado>(ok, s, T_TipoRodado); }

// Built like T_TipoRodado but one entry shorter: "06" exists there and not here, and tcSider
// closes the list with "05".
#define T_TipoCarroceria {"00", "01", "02", "03", "04", "05"}, {tcNaoAplicavel, tcAberta, tcFechada, tcGraneleira, tcPortaContainer, tcSider}
QString TipoCarroceriaToStr(TpcteTipoCarroceria t) { return TabelaEnumToStr<TpcteTipoCarroceria>(t, T_TipoCarroceria); }
TpcteTipoCarroceria StrToTipoCarroceria(bool &ok, const QString &s) { return TabelaStrToEnum<TpcteTipoCarroceria>(ok, s, T_TipoCarroceria); }

// These values share the "mo" prefix with moNFe and moNFCe but belong to another enum, whose codes
// are "55" and "65".
#define T_ModeloNF {"01", "04"}, {moNF011AAvulsa, moNFProdutor}
QString ModeloNFToStr(TpcteModeloNF t) { return TabelaEnumToStr<TpcteModeloNF>(t, T_ModeloNF); }
TpcteModeloNF StrToModeloNF(bool &ok, const QString &s) { return TabelaStrToEnum<TpcteModeloNF>(ok, s, T_ModeloNF); }

// The catch-all utOutros is "7" here, while ucOutros in T_UnidCarga is "4", so the code for
// "other" must come from the right table.
#define T_UnidTransp {"1", "2", "3", "4", "5", "6", "7"}, {utRodoTracao, utRodoReboque, utNavio, utBalsa, utAeronave, utVagao, utOutros}
QString UnidTranspToStr(TpcnUnidTransp t) { return TabelaEnumToStr<TpcnUnidTransp>(t, T_UnidTransp); }
TpcnUnidTransp StrToUnidTransp(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnUnidTransp>(ok, s, T_UnidTransp); }

#define T_UnidCarga {"1", "2", "3", "4"}, {ucContainer, ucULD, ucPallet, ucOutros}
QString UnidCargaToStr(TpcnUnidCarga t) { return TabelaEnumToStr<TpcnUnidCarga>(t, T_UnidCarga); }
TpcnUnidCarga StrToUnidCarga(bool &ok, const QString &s) { return TabelaStrToEnum<TpcnUnidCarga>(ok, s, T_UnidCarga); }

// Counts from "0", unlike the two unit tables above, so tpOutros is "2" although it is the third
// entry.
#define T_Prop {"0", "1", "2"}, {tpTACAgregado, tpTACIndependente, tpOutros}
QString PropToStr(TpcteProp t) { return TabelaEnumToStr<TpcteProp>(t, T_Prop); }
TpcteProp StrToProp(bool &ok, const QString &s) { return TabelaStrToEnum<TpcteProp>(ok, s, T_Prop); }

// Used for writing alone. The unit is sent as a two-digit code, so uKG gives "01" and uLITROS
// "04", not the unit's name.
#define T_UnidMed {"00", "01", "02", "03", "04", "05"}, {uM3, uKG, uTON, uUNIDADE, uLITROS, uMMBTU}
QString UnidMedToStr(TUnidMed t) { return TabelaEnumToStr<TUnidMed>(t, T_UnidMed); }

// tnInterior and tnCabotagem share the "tn" prefix and the codes "0" and "1" with tnEntrada and
// tnSaida, so the text alone does not show which table it came from.
#define T_TipoNavegacao {"0", "1"}, {tnInterior, tnCabotagem}
QString TipoNavegacaoToStr(TTipoNavegacao t) { return TabelaEnumToStr<TTipoNavegacao>(t, T_TipoNavegacao); }
TTipoNavegacao StrToTipoNavegacao(bool &ok, const QString &s) { return TabelaStrToEnum<TTipoNavegacao>(ok, s, T_TipoNavegacao); }
