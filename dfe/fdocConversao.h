/*
 * Declares the enumerations that fiscal documents hold in memory and the functions that translate
 * them to layout texts and back. A text read from a document goes through a StrTo function, which
 * reports success in ok and returns an enumeration value; writing goes through the matching ToStr
 * function. The two templates do the lookup by walking a list of texts and a list of values side
 * by side, so both lists must have the same order and length. Enumeration numbers are mostly
 * internal and need not equal the layout code, but the event type is also a table index.
 */
#pragma once
// Enumerations shared by the fiscal XML documents and their converters to and from the
// code texts the published layouts write. Every function is pure over constant tables.
#include <QString>
#include <cstdint>
#include <initializer_list>

// Kind of a field of the XML generator and reader (values 0 to 13 in this order).
enum TpcnTipoCampo : std::uint8_t {
    // The tcDe members are not contiguous: tcDe2 to tcDe10 are 5 to 8, but tcDe6 is 10, with tcHor
    // between. Test them by name, not by range.
    tcStr, tcInt, tcDat, tcDatHor, tcEsp, tcDe2, tcDe3, tcDe4, tcDe10, tcHor, tcDe6, tcDatCFe, tcHorCFe,
    tcDatVcto
};

// The enumerations from here to TImprimirUnidQtdeValor have no text converter declared in this
// header.
enum TDetFormato : std::uint8_t { tdetInteger, tdetMascara };
enum TpcnFormatoGravacao : std::uint8_t { fgXML, fgTXT };
// These are unscoped enumerations, so every member name lives in the surrounding scope and must be
// unique in the whole header. Prefixes do not identify the type: ta also starts members of
// TpcnTipoAmbiente and TpcnTipoAutor, and tp those of TpcnTamanhoPapel and TpcteProp.
enum TpcnTagAssinatura : std::uint8_t { taSempre, taNunca, taSomenteSeAssinada, taSomenteParaNaoAssinada };
enum TpcnPercentualTributos : std::uint8_t { ptValorProdutos, ptValorNF, ptPersonalizado };
enum TPosRecibo : std::uint8_t { prCabecalho, prRodape };
enum TpcnTamanhoPapel : std::uint8_t { tpA4, tpA4_2vias, tpA5 };
// Yes comes first here, so iirSim is 0 and iirNao is 1. A cast from bool would turn true into
// "no"; choose the member by name.
enum TpcnindISSRet : std::uint8_t { iirSim, iirNao };
enum TImprimirUnidQtdeValor : std::uint8_t { iuComercial, iuTributavel, iuComercialETributavel };

enum TpcnIndicadorPagamento : std::uint8_t { ipVista, ipPrazo, ipOutras };
enum TpcnTipoImpressao : std::uint8_t {
    tiSemGeracao, tiRetrato, tiPaisagem, tiSimplificado, tiNFCe, tiMsgEletronica, tiNFCeA4
};
enum TpcnTipoEmissao : std::uint8_t {
    teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCAN, teSVCRS, teSVCSP, teOffLine
};
// taProducao is 0, so a zero-initialised variable of this type means production, not homologation.
enum TpcnTipoAmbiente : std::uint8_t { taProducao, taHomologacao };
enum TpcnProcessoEmissao : std::uint8_t {
    peAplicativoContribuinte, peAvulsaFisco, peAvulsaContribuinte, peContribuinteAplicativoFisco
};
enum TpcnOrigemMercadoria : std::uint8_t {
    oeNacional, oeEstrangeiraImportacaoDireta, oeEstrangeiraAdquiridaBrasil,
    oeNacionalConteudoImportacaoSuperior40, oeNacionalProcessosBasicos,
    oeNacionalConteudoImportacaoInferiorIgual40, oeEstrangeiraImportacaoDiretaSemSimilar,
    oeEstrangeiraAdquiridaBrasilSemSimilar, oeNacionalConteudoImportacaoSuperior70
};
// csosnVazio comes first, so a zero-initialised value means that no code is set. It is also what
// StrToCSOSNIcms returns for a text it does not know.
enum TpcnCSOSNIcms : std::uint8_t {
    csosnVazio, csosn101, csosn102, csosn103, csosn201, csosn202, csosn203, csosn300, csosn400, csosn500,
    csosn900
};
// The members after cst90 are variants, several of which share a written code with a plain member:
// cstRep60 and cst60 both give "60". Comparing texts is therefore weaker than comparing values.
// The position is not the code either: cst50 is 7 because cst45 precedes it.
enum TpcnCSTIcms : std::uint8_t {
    cst00, cst10, cst20, cst30, cst40, cst41, cst45, cst50, cst51, cst60, cst70, cst80, cst81, cst90,
    cstPart10, cstPart90, cstRep41, cstVazio, cstICMSOutraUF, cstICMSSN, cstRep60
};
enum TpcnDeterminacaoBaseIcms : std::uint8_t {
    dbiMargemValorAgregado, dbiPauta, dbiPrecoTabelado, dbiValorOperacao
};
enum TpcnDeterminacaoBaseIcmsST : std::uint8_t {
    dbisPrecoTabelado, dbisListaNegativa, dbisListaPositiva, dbisListaNeutra, dbisMargemValorAgregado,
    dbisPauta
};
enum TpcnMotivoDesoneracaoICMS : std::uint8_t {
    mdiTaxi, mdiDeficienteFisico, mdiProdutorAgropecuario, mdiFrotistaLocadora, mdiDiplomaticoConsular,
    mdiAmazoniaLivreComercio, mdiSuframa, mdiVendaOrgaosPublicos, mdiOutros, mdiDeficienteCondutor,
    mdiDeficienteNaoCondutor, mdiOrgaoFomento, mdiOlimpiadaRio2016
};
// Not in numeric order: ipi00, ipi49, ipi50 and ipi99 come first, so ipi01 is 4. Comparing members
// with < or > says nothing about their codes.
enum TpcnCstIpi : std::uint8_t {
    ipi00, ipi49, ipi50, ipi99, ipi01, ipi02, ipi03, ipi04, ipi05, ipi51, ipi52, ipi53, ipi54, ipi55
};
enum TpcnCstPis : std::uint8_t {
    pis01, pis02, pis03, pis04, pis05, pis06, pis07, pis08, pis09, pis49, pis50, pis51, pis52, pis53,
    pis54, pis55, pis56, pis60, pis61, pis62, pis63, pis64, pis65, pis66, pis67, pis70, pis71, pis72,
    pis73, pis74, pis75, pis98, pis99
};
// Lists the same 33 codes in the same order as TpcnCstPis, so pis49 and cof49 are both 9. They
// remain distinct types, and one does not convert to the other without a cast.
enum TpcnCstCofins : std::uint8_t {
    cof01, cof02, cof03, cof04, cof05, cof06, cof07, cof08, cof09, cof49, cof50, cof51, cof52, cof53,
    cof54, cof55, cof56, cof60, cof61, cof62, cof63, cof64, cof65, cof66, cof67, cof70, cof71, cof72,
    cof73, cof74, cof75, cof98, cof99
};
// mfSemFrete is 5 here, while its printable description starts with 9, so the number must not be
// written as the code.
enum TpcnModalidadeFrete : std::uint8_t {
    mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfProprioRemetente, mfProprioDestinatario,
    mfSemFrete
};
enum TpcnIndicadorProcesso : std::uint8_t {
    ipSEFAZ, ipJusticaFederal, ipJusticaEstadual, ipSecexRFB, ipOutros
};
enum TpcnCRT : std::uint8_t { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal };
enum TpcnIndicadorTotal : std::uint8_t { itSomaTotalNFe, itNaoSomaTotalNFe };
enum TpcnECFModRef : std::uint8_t { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
enum TpcnISSQNcSitTrib : std::uint8_t {
    ISSQNcSitTribVazio, ISSQNcSitTribNORMAL, ISSQNcSitTribRETIDA, ISSQNcSitTribSUBSTITUTA,
    ISSQNcSitTribISENTA
};
enum TpcnIndicadorEmissor : std::uint8_t { ieTodos, ieRaizCNPJDiferente };
enum TpcnIndicadorContinuacao : std::uint8_t { icNaoPossuiMaisDocumentos, icPossuiMaisDocumentos };
// The order differs from the manifestation events of TpcnTpEvento, so no fixed offset links them:
// adding 1 takes smdConfirmada (1) to teManifDestConfirmacao (2), but smdDesconhecida (2) to
// teManifDestCiencia (3). Map member by member.
enum TpcnSituacaoManifDest : std::uint8_t {
    smdSemManifestacao, smdConfirmada, smdDesconhecida, smdOperacaoNaoRealizada, smdCiencia
};
enum TpcnDestinoOperacao : std::uint8_t { doInterna, doInterestadual, doExterior };
enum TpcnConsumidorFinal : std::uint8_t { cfNao, cfConsumidorFinal };
enum TpcnPresencaComprador : std::uint8_t {
    pcNao, pcPresencial, pcInternet, pcTeleatendimento, pcEntregaDomicilio, pcPresencialForaEstabelecimento,
    pcOutros
};
// Position and layout code part ways in the later additions: fpBoletoBancario is position 12, but
// its code is 15.
enum TpcnFormaPagamento : std::uint8_t {
    fpDinheiro, fpCheque, fpCartaoCredito, fpCartaoDebito, fpCreditoLoja, fpValeAlimentacao, fpValeRefeicao,
    fpValePresente, fpValeCombustivel, fpDuplicataMercantil, fpOutro, fpSemPagamento,
    // Added to the 4.00 layout later (15 to 20).
    fpBoletoBancario, fpDepositoBancario, fpPIXDinamico, fpTransferenciaBancaria, fpProgramaFidelidade,
    fpPIXEstatico
};
enum TpcnBandeiraCartao : std::uint8_t {
    bcVisa, bcMasterCard, bcAmericanExpress, bcSorocred, bcDinersClub, bcElo, bcHipercard, bcAura, bcCabal,
    bcOutros
};
enum TpcnRegTrib : std::uint8_t { RTSimplesNacional, RTRegimeNormal };
enum TpcnRegTribISSQN : std::uint8_t {
    RTISSMicroempresaMunicipal, RTISSEstimativa, RTISSSociedadeProfissionais, RTISSCooperativa, RTISSMEI,
    RTISSMEEPP, RTISSNenhum
};
// As in TpcnindISSRet, yes is 0 and no is 1, the reverse of a bool.
enum TpcnindRatISSQN : std::uint8_t { irSim, irNao };
enum TpcnindRegra : std::uint8_t { irArredondamento, irTruncamento };
// Matches TpcnFormaPagamento in its first nine positions only. Position 9 is mpOutros here but
// fpDuplicataMercantil there, so a cast between the two is wrong from that point on.
enum TpcnCodigoMP : std::uint8_t {
    mpDinheiro, mpCheque, mpCartaodeCredito, mpCartaodeDebito, mpCreditoLoja, mpValeAlimentacao,
    mpValeRefeicao, mpValePresente, mpValeCombustivel, mpOutros
};
enum TpcnindIEDest : std::uint8_t { inContribuinte, inIsento, inNaoContribuinte };
enum TpcnTipoViaTransp : std::uint8_t {
    tvMaritima, tvFluvial, tvLacustre, tvAerea, tvPostal, tvFerroviaria, tvRodoviaria, tvConduto,
    tvMeiosProprios, tvEntradaSaidaFicta, tvCourier, tvHandcarry
};
enum TpcnTipoIntermedio : std::uint8_t { tiContaPropria, tiContaOrdem, tiEncomenda };
enum TpcnindISS : std::uint8_t {
    iiExigivel, iiNaoIncidencia, iiIsencao, iiExportacao, iiImunidade, iiExigSuspDecisaoJudicial,
    iiExigSuspProcessoAdm
};
// Yes is 0 again. The ii prefix is shared with TpcnindISS, so iiSim and iiIsencao belong to
// different types.
enum TpcnindIncentivo : std::uint8_t { iiSim, iiNao };
enum TpcnTipoAutor : std::uint8_t {
    taEmpresaEmitente, taEmpresaDestinataria, taEmpresa, taFisco, taRFB, taOutros
};
enum TpcnIndOperacao : std::uint8_t { ioConsultaCSC, ioNovoCSC, ioRevogaCSC };
enum TSituacaoDFe : std::uint8_t { snAutorizado, snDenegado, snCancelado, snEncerrado };
enum TpcteModal : std::uint8_t {
    mdRodoviario, mdAereo, mdAquaviario, mdFerroviario, mdDutoviario, mdMultimodal
};
enum TpcteTipoRodado : std::uint8_t {
    trNaoAplicavel, trTruck, trToco, trCavaloMecanico, trVAN, trUtilitario, trOutros
};
enum TpcteTipoCarroceria : std::uint8_t {
    tcNaoAplicavel, tcAberta, tcFechada, tcGraneleira, tcPortaContainer, tcSider
};
enum TpcteModeloNF : std::uint8_t { moNF011AAvulsa, moNFProdutor };
enum TpcnUnidTransp : std::uint8_t {
    utRodoTracao, utRodoReboque, utNavio, utBalsa, utAeronave, utVagao, utOutros
};
enum TpcnUnidCarga : std::uint8_t { ucContainer, ucULD, ucPallet, ucOutros };
enum TpcteProp : std::uint8_t { tpTACAgregado, tpTACIndependente, tpOutros };
enum TUnidMed : std::uint8_t { uM3, uKG, uTON, uUNIDADE, uLITROS, uMMBTU };
enum TTipoNavegacao : std::uint8_t { tnInterior, tnCabotagem };

// The order is part of the contract: TpEventoToStr and StrToTpEvento use the number of a member as
// an index into the code list. A member inserted in the middle without its code at the same place
// shifts the code of every later event. teMDFeAutorizado and teMDFeAutorizado2 are separate
// because each has its own code, "610610" and "310610".
enum TpcnTpEvento : std::uint8_t {
    teCCe, teCancelamento, teManifDestConfirmacao, teManifDestCiencia, teManifDestDesconhecimento,
    teManifDestOperNaoRealizada, teEncerramento, teEPEC, teInclusaoCondutor, teMultiModal,
    teRegistroPassagem, teRegistroPassagemBRId, teEPECNFe, teRegistroCTe, teRegistroPassagemNFeCancelado,
    teRegistroPassagemNFeRFID, teCTeCancelado, teMDFeCancelado, teVistoriaSuframa, tePedProrrog1,
    tePedProrrog2, teCanPedProrrog1, teCanPedProrrog2, teEventoFiscoPP1, teEventoFiscoPP2,
    teEventoFiscoCPP1, teEventoFiscoCPP2, teRegistroPassagemNFe, teConfInternalizacao, teCTeAutorizado,
    teMDFeAutorizado, tePrestDesacordo, teGTV, teMDFeAutorizado2
};

// ---- generic table engines -------------------------------------------------------------------

namespace fdoc_detail {
// Expects b to be a zero-terminated UTF-8 text; it is measured on each call.
bool TextoIgual(const QString &a, const char *b); // case ignored
}

// Every position is visited, so a text listed twice reads as its later value. No match: ok false
// and the first element of the value array.
template <typename E>
E TabelaStrToEnum(bool &ok, const QString &s, std::initializer_list<const char *> textos,
                  std::initializer_list<E> valores)
{
    // The members are stored in a std::uint8_t, so -1 can never be one of them and safely marks
    // "nothing found yet".
    int resultado = -1;
    auto v = valores.begin();
    // Stops at the end of the shorter list, so a surplus text or value is silently left out of the
    // lookup rather than read out of bounds. A forgotten entry in the middle pairs everything
    // after it wrongly, with no error.
    for (auto t = textos.begin(); t != textos.end() && v != valores.end(); ++t, ++v)
        if (fdoc_detail::TextoIgual(s, *t))
            resultado = static_cast<int>(*v);
    ok = resultado != -1;
    // The fallback is the first of the values passed, not necessarily the member numbered 0, and
    // E{} is used only when the list is empty. Since the fallback is also a legitimate result,
    // callers have to look at ok.
    if (!ok)
        return valores.size() ? *valores.begin() : E{};
    return static_cast<E>(resultado);
}

// A value listed twice gives its later text; a value listed nowhere gives the empty text.
template <typename E>
QString TabelaEnumToStr(E valor, std::initializer_list<const char *> textos, std::initializer_list<E> valores)
{
    const char *resultado = "";
    auto t = textos.begin();
    // Runs to the end without a break, which is what lets a later entry override an earlier one.
    // Two values may share a text, as cst10 and cstPart10 do.
    for (auto v = valores.begin(); v != valores.end() && t != textos.end(); ++t, ++v)
        if (*v == valor)
            resultado = *t;
    return QString::fromUtf8(resultado);
}

// For an enumeration without gaps whose numbers follow the list: only texts are passed, and the
// position found is cast to the type. The first match wins and a miss returns 0 with ok false.
int TabelaIndiceStrToEnum(bool &ok, const QString &s, std::initializer_list<const char *> textos);
// Counterpart of the read above, and it must be given the same list. An index outside the list
// gives an empty text.
QString TabelaIndiceEnumToStr(int indice, std::initializer_list<const char *> textos);

// ---- converters ------------------------------------------------------------------------------

QString IndicadorPagamentoToStr(TpcnIndicadorPagamento t);
TpcnIndicadorPagamento StrToIndicadorPagamento(bool &ok, const QString &s);
QString TipoImpressaoToStr(TpcnTipoImpressao t);
TpcnTipoImpressao StrToTipoImpressao(bool &ok, const QString &s);
QString TipoEmissaoToStr(TpcnTipoEmissao t);
TpcnTipoEmissao StrToTipoEmissao(bool &ok, const QString &s);
QString TipoAmbienteToStr(TpcnTipoAmbiente t);
TpcnTipoAmbiente StrToTipoAmbiente(bool &ok, const QString &s);
QString ProcessoEmissaoToStr(TpcnProcessoEmissao t);
TpcnProcessoEmissao StrToProcessoEmissao(bool &ok, const QString &s);
QString OrigemMercadoriaToStr(TpcnOrigemMercadoria t);
TpcnOrigemMercadoria StrToOrigemMercadoria(bool &ok, const QString &s);
QString CSOSNIcmsToStr(TpcnCSOSNIcms t);
// Compares the whole code, so surrounding spaces make it fail; "102 " is not "102".
TpcnCSOSNIcms StrToCSOSNIcms(bool &ok, const QString &s);
QString CSTIcmsToStr(TpcnCSTIcms t);
// Restores plain members only, so a shared or partition variant has to be recognised from
// something other than the code, such as the group it was read from.
TpcnCSTIcms StrToCSTIcms(bool &ok, const QString &s);
QString DeterminacaoBaseIcmsToStr(TpcnDeterminacaoBaseIcms t);
TpcnDeterminacaoBaseIcms StrToDeterminacaoBaseIcms(bool &ok, const QString &s);
QString DeterminacaoBaseIcmsSTToStr(TpcnDeterminacaoBaseIcmsST t);
TpcnDeterminacaoBaseIcmsST StrToDeterminacaoBaseIcmsST(bool &ok, const QString &s);
QString MotivoDesoneracaoICMSToStr(TpcnMotivoDesoneracaoICMS t);
TpcnMotivoDesoneracaoICMS StrToMotivoDesoneracaoICMS(bool &ok, const QString &s);
QString CstIpiToStr(TpcnCstIpi t);
TpcnCstIpi StrToCstIpi(bool &ok, const QString &s);
QString CstPisToStr(TpcnCstPis t);
TpcnCstPis StrToCstPis(bool &ok, const QString &s);
QString CstCofinsToStr(TpcnCstCofins t);
TpcnCstCofins StrToCstCofins(bool &ok, const QString &s);
QString ModalidadeFreteToStr(TpcnModalidadeFrete t);
TpcnModalidadeFrete StrToModalidadeFrete(bool &ok, const QString &s);
QString IndicadorProcessoToStr(TpcnIndicadorProcesso t);
TpcnIndicadorProcesso StrToIndicadorProcesso(bool &ok, const QString &s);
QString CRTToStr(TpcnCRT t);
TpcnCRT StrToCRT(bool &ok, const QString &s);
QString IndicadorTotalToStr(TpcnIndicadorTotal t);
TpcnIndicadorTotal StrToIndicadorTotal(bool &ok, const QString &s);
QString ECFModRefToStr(TpcnECFModRef t);
TpcnECFModRef StrToECFModRef(bool &ok, const QString &s);
QString ISSQNcSitTribToStr(TpcnISSQNcSitTrib t);
TpcnISSQNcSitTrib StrToISSQNcSitTrib(bool &ok, const QString &s);
QString IndicadorEmissorToStr(TpcnIndicadorEmissor t);
QString IndicadorContinuacaoToStr(TpcnIndicadorContinuacao t);
TpcnIndicadorContinuacao StrToIndicadorContinuacao(bool &ok, const QString &s);
// Only the reading direction is declared for this type, as for TSituacaoDFe; TpcnIndicadorEmissor
// and TUnidMed have only the writing one.
TpcnSituacaoManifDest StrToSituacaoManifDest(bool &ok, const QString &s);
QString DestinoOperacaoToStr(TpcnDestinoOperacao t);
TpcnDestinoOperacao StrToDestinoOperacao(bool &ok, const QString &s);
QString ConsumidorFinalToStr(TpcnConsumidorFinal t);
TpcnConsumidorFinal StrToConsumidorFinal(bool &ok, const QString &s);
QString PresencaCompradorToStr(TpcnPresencaComprador t);
TpcnPresencaComprador StrToPresencaComprador(bool &ok, const QString &s);
QString FormaPagamentoToStr(TpcnFormaPagamento t);
TpcnFormaPagamento StrToFormaPagamento(bool &ok, const QString &s);
QString BandeiraCartaoToStr(TpcnBandeiraCartao t);
TpcnBandeiraCartao StrToBandeiraCartao(bool &ok, const QString &s);
QString RegTribToStr(TpcnRegTrib t);
TpcnRegTrib StrToRegTrib(bool &ok, const QString &s);
QString RegTribISSQNToStr(TpcnRegTribISSQN t);
TpcnRegTribISSQN StrToRegTribISSQN(bool &ok, const QString &s);
QString IndRatISSQNToStr(TpcnindRatISSQN t);
TpcnindRatISSQN StrToIndRatISSQN(bool &ok, const QString &s);
QString IndRegraToStr(TpcnindRegra t);
TpcnindRegra StrToIndRegra(bool &ok, const QString &s);
QString CodigoMPToStr(TpcnCodigoMP t);
TpcnCodigoMP StrToCodigoMP(bool &ok, const QString &s);
QString IndIEDestToStr(TpcnindIEDest t);
TpcnindIEDest StrToIndIEDest(bool &ok, const QString &s);
QString TipoViaTranspToStr(TpcnTipoViaTransp t);
TpcnTipoViaTransp StrToTipoViaTransp(bool &ok, const QString &s);
QString TipoIntermedioToStr(TpcnTipoIntermedio t);
TpcnTipoIntermedio StrToTipoIntermedio(bool &ok, const QString &s);
QString IndISSToStr(TpcnindISS t);
TpcnindISS StrToIndISS(bool &ok, const QString &s);
QString IndIncentivoToStr(TpcnindIncentivo t);
TpcnindIncentivo StrToIndIncentivo(bool &ok, const QString &s);
QString TipoAutorToStr(TpcnTipoAutor t);
TpcnTipoAutor StrToTipoAutor(bool &ok, const QString &s);
QString IndOperacaoToStr(TpcnIndOperacao t);
TpcnIndOperacao StrToIndOperacao(bool &ok, const QString &s);
TSituacaoDFe StrToSituacaoDFe(bool &ok, const QString &s);
QString ModalToStr(TpcteModal t);
TpcteModal StrToModal(bool &ok, const QString &s);
QString TipoRodadoToStr(TpcteTipoRodado t);
TpcteTipoRodado StrToTipoRodado(bool &ok, const QString &s);
QString TipoCarroceriaToStr(TpcteTipoCarroceria t);
TpcteTipoCarroceria StrToTipoCarroceria(bool &ok, const QString &s);
QString ModeloNFToStr(TpcteModeloNF t);
TpcteModeloNF StrToModeloNF(bool &ok, const QString &s);
QString UnidTranspToStr(TpcnUnidTransp t);
TpcnUnidTransp StrToUnidTransp(bool &ok, const QString &s);
QString UnidCargaToStr(TpcnUnidCarga t);
TpcnUnidCarga StrToUnidCarga(bool &ok, const QString &s);
QString PropToStr(TpcteProp t);
TpcteProp StrToProp(bool &ok, const QString &s);
QString UnidMedToStr(TUnidMed t);
QString TipoNavegacaoToStr(TTipoNavegacao t);
TTipoNavegacao StrToTipoNavegacao(bool &ok, const QString &s);

QString TpEventoToStr(TpcnTpEvento t);
// Reads the six-digit code, not the name that TpEventoToNome gives.
TpcnTpEvento StrToTpEvento(bool &ok, const QString &s);
// Meant for display or labels: since names repeat, an event cannot be identified from its name.
QString TpEventoToNome(TpcnTpEvento t);

// Suffix and layout position of the ICMS group that carries a CSOSN or a CST.
QString CSOSNIcmsToGrupo(TpcnCSOSNIcms t);
// Example: csosn203 has group "202" and position "10f", while its own code remains "203".
QString CSOSNIcmsToTagPos(TpcnCSOSNIcms t);
// Needs the exact member, not one rebuilt from the code text: cstPart10 gives "10a", but "10" read
// back is cst10 and gives "03".
QString CSTIcmsToTagPos(TpcnCSTIcms t);

// Printable descriptions.
QString FormaPagamentoToDescricao(TpcnFormaPagamento t);
// Gives "Outros" for mpOutros, where FormaPagamentoToDescricao says "Outro" for fpOutro, so the
// texts of the two lists are not interchangeable.
QString CodigoMPToDescricao(TpcnCodigoMP t);
QString BandeiraCartaoToDescricao(TpcnBandeiraCartao t);
// The text already carries the code in front, as in "0 - EMITENTE", so a caller should not add it
// again.
QString ModalidadeFreteToDescricao(TpcnModalidadeFrete t);

// The 27 federation units with their IBGE codes.
int UFToCodigoUF(const QString &UF);    // -1 when not listed (case matters)
// Undoes UFToCodigoUF: 35 gives "SP", and the -1 of a failed lookup gives an empty text.
QString CodigoUFToUF(int codigo);       // empty when not listed
