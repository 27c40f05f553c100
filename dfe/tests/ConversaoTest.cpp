/*
 * Pins the text codes that the converters give to enum members, together with the fallbacks they
 * use on bad input. confereFamilia drives the families that convert cleanly in both directions, or
 * in one where a single converter is passed. The tests after it take the values where writing and
 * reading are not inverses, then event codes, tax groups, descriptions, state codes, schema names
 * and layout versions. Readers that take a bool report success through it and still return an enum
 * value on failure, so a caller has to look at the flag before trusting the value.
 */
#include "dfe/fdocConversao.h"
#include "dfe/fdocConversaoNFe.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One converter family: every member with its code, read back to itself unless noted.
template <typename E>
void confereFamilia(const char *nome, QString (*paraTexto)(E), E (*deTexto)(bool &, const QString &),
                    std::initializer_list<std::pair<E, const char *>> pares)
{
    // Both traces are scoped, so a failure in this shared body names the family and the code;
    // without them, failures from every family would point at the same few lines.
    SCOPED_TRACE(nome);
    for (const auto &[valor, codigo] : pares) {
        SCOPED_TRACE(codigo);
        // A null function pointer skips that direction, for families tested with a writer or a
        // reader alone.
        if (paraTexto) {
            EXPECT_EQ(paraTexto(valor), QString::fromLatin1(codigo));
        }
        if (deTexto) {
            // Starts false for each pair, so the reader must set it to true itself; one that left
            // it alone would fail the check below.
            bool ok = false;
            EXPECT_EQ(deTexto(ok, QString::fromLatin1(codigo)), valor);
            EXPECT_TRUE(ok);
        }
    }
}

TEST(Conversao, FamiliasSimples)
{
    // E is written out in these calls because it cannot be deduced when a converter argument is
    // nullptr, as for IndicadorEmissor and SituacaoManifDest.
    confereFamilia<TpcnIndicadorPagamento>("IndicadorPagamento", IndicadorPagamentoToStr, StrToIndicadorPagamento,
                                           {{ipVista, "0"}, {ipPrazo, "1"}, {ipOutras, "2"}});
    confereFamilia<TpcnTipoEmissao>("TipoEmissao", TipoEmissaoToStr, StrToTipoEmissao,
                                    {{teNormal, "1"}, {teContingencia, "2"}, {teSCAN, "3"}, {teDPEC, "4"},
                                     {teFSDA, "5"}, {teSVCAN, "6"}, {teSVCRS, "7"}, {teSVCSP, "8"}, {teOffLine, "9"}});
    confereFamilia<TpcnTipoAmbiente>("TipoAmbiente", TipoAmbienteToStr, StrToTipoAmbiente,
                                     {{taProducao, "1"}, {taHomologacao, "2"}});
    confereFamilia<TpcnProcessoEmissao>("ProcessoEmissao", ProcessoEmissaoToStr, StrToProcessoEmissao,
                                        {{peAplicativoContribuinte, "0"}, {peAvulsaFisco, "1"},
                                         {peAvulsaContribuinte, "2"}, {peContribuinteAplicativoFisco, "3"}});
    confereFamilia<TpcnOrigemMercadoria>(
        "OrigemMercadoria", OrigemMercadoriaToStr, StrToOrigemMercadoria,
        {{oeNacional, "0"}, {oeEstrangeiraImportacaoDireta, "1"}, {oeEstrangeiraAdquiridaBrasil, "2"},
         {oeNacionalConteudoImportacaoSuperior40, "3"}, {oeNacionalProcessosBasicos, "4"},
         {oeNacionalConteudoImportacaoInferiorIgual40, "5"}, {oeEstrangeiraImportacaoDiretaSemSimilar, "6"},
         {oeEstrangeiraAdquiridaBrasilSemSimilar, "7"}, {oeNacionalConteudoImportacaoSuperior70, "8"}});
    confereFamilia<TpcnDeterminacaoBaseIcms>("DeterminacaoBaseIcms", DeterminacaoBaseIcmsToStr,
                                             StrToDeterminacaoBaseIcms,
                                             {{dbiMargemValorAgregado, "0"}, {dbiPauta, "1"}, {dbiPrecoTabelado, "2"},
                                              {dbiValorOperacao, "3"}});
    confereFamilia<TpcnDeterminacaoBaseIcmsST>(
        "DeterminacaoBaseIcmsST", DeterminacaoBaseIcmsSTToStr, StrToDeterminacaoBaseIcmsST,
        {{dbisPrecoTabelado, "0"}, {dbisListaNegativa, "1"}, {dbisListaPositiva, "2"}, {dbisListaNeutra, "3"},
         {dbisMargemValorAgregado, "4"}, {dbisPauta, "5"}});
    // The codes run from 1 to 12 and then jump to 16, so the text cannot be computed by counting
    // members: the thirteenth would come out as 13.
    confereFamilia<TpcnMotivoDesoneracaoICMS>(
        "MotivoDesoneracaoICMS", MotivoDesoneracaoICMSToStr, StrToMotivoDesoneracaoICMS,
        {{mdiTaxi, "1"}, {mdiDeficienteFisico, "2"}, {mdiProdutorAgropecuario, "3"}, {mdiFrotistaLocadora, "4"},
         {mdiDiplomaticoConsular, "5"}, {mdiAmazoniaLivreComercio, "6"}, {mdiSuframa, "7"},
         {mdiVendaOrgaosPublicos, "8"}, {mdiOutros, "9"}, {mdiDeficienteCondutor, "10"},
         {mdiDeficienteNaoCondutor, "11"}, {mdiOrgaoFomento, "12"}, {mdiOlimpiadaRio2016, "16"}});
    confereFamilia<TpcnCstIpi>("CstIpi", CstIpiToStr, StrToCstIpi,
                               {{ipi00, "00"}, {ipi49, "49"}, {ipi50, "50"}, {ipi99, "99"}, {ipi01, "01"},
                                {ipi02, "02"}, {ipi03, "03"}, {ipi04, "04"}, {ipi05, "05"}, {ipi51, "51"},
                                {ipi52, "52"}, {ipi53, "53"}, {ipi54, "54"}, {ipi55, "55"}});
    // These codes sit around jumps in the numbering, such as 09 to 49, 56 to 60 and 75 to 98,
    // where a code derived by counting would go wrong first.
    confereFamilia<TpcnCstPis>("CstPis", CstPisToStr, StrToCstPis,
                               {{pis01, "01"}, {pis09, "09"}, {pis49, "49"}, {pis56, "56"}, {pis60, "60"},
                                {pis67, "67"}, {pis70, "70"}, {pis75, "75"}, {pis98, "98"}, {pis99, "99"}});
    confereFamilia<TpcnCstCofins>("CstCofins", CstCofinsToStr, StrToCstCofins,
                                  {{cof01, "01"}, {cof08, "08"}, {cof50, "50"}, {cof66, "66"}, {cof73, "73"},
                                   {cof99, "99"}});
    confereFamilia<TpcnModalidadeFrete>("ModalidadeFrete", ModalidadeFreteToStr, StrToModalidadeFrete,
                                        {{mfContaEmitente, "0"}, {mfContaDestinatario, "1"}, {mfContaTerceiros, "2"},
                                         {mfProprioRemetente, "3"}, {mfProprioDestinatario, "4"}, {mfSemFrete, "9"}});
    confereFamilia<TpcnIndicadorProcesso>("IndicadorProcesso", IndicadorProcessoToStr, StrToIndicadorProcesso,
                                          {{ipSEFAZ, "0"}, {ipJusticaFederal, "1"}, {ipJusticaEstadual, "2"},
                                           {ipSecexRFB, "3"}, {ipOutros, "9"}});
    // The Vazio member is a value like the others: its code must read back with ok true, unlike
    // the refused codes tested in PosicoesRepetidasEFalhas.
    confereFamilia<TpcnECFModRef>("ECFModRef", ECFModRefToStr, StrToECFModRef,
                                  {{ECFModRefVazio, ""}, {ECFModRef2B, "2B"}, {ECFModRef2C, "2C"}, {ECFModRef2D, "2D"}});
    confereFamilia<TpcnISSQNcSitTrib>("ISSQNcSitTrib", ISSQNcSitTribToStr, StrToISSQNcSitTrib,
                                      {{ISSQNcSitTribVazio, ""}, {ISSQNcSitTribNORMAL, "N"}, {ISSQNcSitTribRETIDA, "R"},
                                       {ISSQNcSitTribSUBSTITUTA, "S"}, {ISSQNcSitTribISENTA, "I"}});
    confereFamilia<TpcnIndicadorEmissor>("IndicadorEmissor", IndicadorEmissorToStr, nullptr,
                                         {{ieTodos, "0"}, {ieRaizCNPJDiferente, "1"}});
    confereFamilia<TpcnIndicadorContinuacao>("IndicadorContinuacao", IndicadorContinuacaoToStr,
                                             StrToIndicadorContinuacao,
                                             {{icNaoPossuiMaisDocumentos, "0"}, {icPossuiMaisDocumentos, "1"}});
    confereFamilia<TpcnSituacaoManifDest>("SituacaoManifDest", nullptr, StrToSituacaoManifDest,
                                          {{smdSemManifestacao, "0"}, {smdConfirmada, "1"}, {smdDesconhecida, "2"},
                                           {smdOperacaoNaoRealizada, "3"}, {smdCiencia, "4"}});
    confereFamilia<TpcnDestinoOperacao>("DestinoOperacao", DestinoOperacaoToStr, StrToDestinoOperacao,
                                        {{doInterna, "1"}, {doInterestadual, "2"}, {doExterior, "3"}});
    confereFamilia<TpcnConsumidorFinal>("ConsumidorFinal", ConsumidorFinalToStr, StrToConsumidorFinal,
                                        {{cfNao, "0"}, {cfConsumidorFinal, "1"}});
    confereFamilia<TpcnPresencaComprador>("PresencaComprador", PresencaCompradorToStr, StrToPresencaComprador,
                                          {{pcNao, "0"}, {pcPresencial, "1"}, {pcInternet, "2"}, {pcTeleatendimento, "3"},
                                           {pcEntregaDomicilio, "4"}, {pcPresencialForaEstabelecimento, "5"},
                                           {pcOutros, "9"}});
    // The codes follow no plain count: 05 is followed by 10, and 90 is listed after 99. They are
    // two digits wide, so dinheiro is 01 and not 1.
    confereFamilia<TpcnFormaPagamento>("FormaPagamento", FormaPagamentoToStr, StrToFormaPagamento,
                                       {{fpDinheiro, "01"}, {fpCheque, "02"}, {fpCartaoCredito, "03"},
                                        {fpCartaoDebito, "04"}, {fpCreditoLoja, "05"}, {fpValeAlimentacao, "10"},
                                        {fpValeRefeicao, "11"}, {fpValePresente, "12"}, {fpValeCombustivel, "13"},
                                        {fpDuplicataMercantil, "14"}, {fpOutro, "99"}, {fpSemPagamento, "90"},
                                        {fpBoletoBancario, "15"}, {fpDepositoBancario, "16"}, {fpPIXDinamico, "17"},
                                        {fpTransferenciaBancaria, "18"}, {fpProgramaFidelidade, "19"},
                                        {fpPIXEstatico, "20"}});
    confereFamilia<TpcnBandeiraCartao>("BandeiraCartao", BandeiraCartaoToStr, StrToBandeiraCartao,
                                       {{bcVisa, "01"}, {bcMasterCard, "02"}, {bcAmericanExpress, "03"}, {bcSorocred, "04"},
                                        {bcDinersClub, "05"}, {bcElo, "06"}, {bcHipercard, "07"}, {bcAura, "08"},
                                        {bcCabal, "09"}, {bcOutros, "99"}});
    confereFamilia<TpcnRegTribISSQN>("RegTribISSQN", RegTribISSQNToStr, StrToRegTribISSQN,
                                     {{RTISSMicroempresaMunicipal, "1"}, {RTISSEstimativa, "2"},
                                      {RTISSSociedadeProfissionais, "3"}, {RTISSCooperativa, "4"}, {RTISSMEI, "5"},
                                      {RTISSMEEPP, "6"}, {RTISSNenhum, "0"}});
    confereFamilia<TpcnindRatISSQN>("IndRatISSQN", IndRatISSQNToStr, StrToIndRatISSQN, {{irSim, "S"}, {irNao, "N"}});
    confereFamilia<TpcnindRegra>("IndRegra", IndRegraToStr, StrToIndRegra,
                                 {{irArredondamento, "A"}, {irTruncamento, "T"}});
    // A separate enum from TpcnFormaPagamento although the codes overlap, 99 included. Their
    // descriptions differ too: Descricoes expects Outros here and Outro there.
    confereFamilia<TpcnCodigoMP>("CodigoMP", CodigoMPToStr, StrToCodigoMP,
                                 {{mpDinheiro, "01"}, {mpCheque, "02"}, {mpCartaodeCredito, "03"}, {mpCartaodeDebito, "04"},
                                  {mpCreditoLoja, "05"}, {mpValeAlimentacao, "10"}, {mpValeRefeicao, "11"},
                                  {mpValePresente, "12"}, {mpValeCombustivel, "13"}, {mpOutros, "99"}});
    confereFamilia<TpcnindIEDest>("IndIEDest", IndIEDestToStr, StrToIndIEDest,
                                  {{inContribuinte, "1"}, {inIsento, "2"}, {inNaoContribuinte, "9"}});
    // These codes have no leading zero and so vary in width, from 1 to 12, unlike the two-digit
    // families.
    confereFamilia<TpcnTipoViaTransp>("TipoViaTransp", TipoViaTranspToStr, StrToTipoViaTransp,
                                      {{tvMaritima, "1"}, {tvFluvial, "2"}, {tvLacustre, "3"}, {tvAerea, "4"},
                                       {tvPostal, "5"}, {tvFerroviaria, "6"}, {tvRodoviaria, "7"}, {tvConduto, "8"},
                                       {tvMeiosProprios, "9"}, {tvEntradaSaidaFicta, "10"}, {tvCourier, "11"},
                                       {tvHandcarry, "12"}});
    confereFamilia<TpcnTipoIntermedio>("TipoIntermedio", TipoIntermedioToStr, StrToTipoIntermedio,
                                       {{tiContaPropria, "1"}, {tiContaOrdem, "2"}, {tiEncomenda, "3"}});
    confereFamilia<TpcnindISS>("IndISS", IndISSToStr, StrToIndISS,
                               {{iiExigivel, "1"}, {iiNaoIncidencia, "2"}, {iiIsencao, "3"}, {iiExportacao, "4"},
                                {iiImunidade, "5"}, {iiExigSuspDecisaoJudicial, "6"}, {iiExigSuspProcessoAdm, "7"}});
    confereFamilia<TpcnindIncentivo>("IndIncentivo", IndIncentivoToStr, StrToIndIncentivo, {{iiSim, "1"}, {iiNao, "2"}});
    confereFamilia<TpcnTipoAutor>("TipoAutor", TipoAutorToStr, StrToTipoAutor,
                                  {{taEmpresaEmitente, "1"}, {taEmpresaDestinataria, "2"}, {taEmpresa, "3"},
                                   {taFisco, "5"}, {taRFB, "6"}, {taOutros, "9"}});
    confereFamilia<TpcnIndOperacao>("IndOperacao", IndOperacaoToStr, StrToIndOperacao,
                                    {{ioConsultaCSC, "1"}, {ioNovoCSC, "2"}, {ioRevogaCSC, "3"}});
    confereFamilia<TSituacaoDFe>("SituacaoDFe", nullptr, StrToSituacaoDFe,
                                 {{snAutorizado, "1"}, {snDenegado, "2"}, {snCancelado, "3"}, {snEncerrado, "4"}});
    confereFamilia<TpcteModal>("Modal", ModalToStr, StrToModal,
                               {{mdRodoviario, "01"}, {mdAereo, "02"}, {mdAquaviario, "03"}, {mdFerroviario, "04"},
                                {mdDutoviario, "05"}, {mdMultimodal, "06"}});
    confereFamilia<TpcteTipoRodado>("TipoRodado", TipoRodadoToStr, StrToTipoRodado,
                                    {{trNaoAplicavel, "00"}, {trTruck, "01"}, {trToco, "02"}, {trCavaloMecanico, "03"},
                                     {trVAN, "04"}, {trUtilitario, "05"}, {trOutros, "06"}});
    confereFamilia<TpcteTipoCarroceria>("TipoCarroceria", TipoCarroceriaToStr, StrToTipoCarroceria,
                                        {{tcNaoAplicavel, "00"}, {tcAberta, "01"}, {tcFechada, "02"},
                                         {tcGraneleira, "03"}, {tcPortaContainer, "04"}, {tcSider, "05"}});
    confereFamilia<TpcteModeloNF>("ModeloNF", ModeloNFToStr, StrToModeloNF,
                                  {{moNF011AAvulsa, "01"}, {moNFProdutor, "04"}});
    confereFamilia<TpcnUnidTransp>("UnidTransp", UnidTranspToStr, StrToUnidTransp,
                                   {{utRodoTracao, "1"}, {utRodoReboque, "2"}, {utNavio, "3"}, {utBalsa, "4"},
                                    {utAeronave, "5"}, {utVagao, "6"}, {utOutros, "7"}});
    confereFamilia<TpcnUnidCarga>("UnidCarga", UnidCargaToStr, StrToUnidCarga,
                                  {{ucContainer, "1"}, {ucULD, "2"}, {ucPallet, "3"}, {ucOutros, "4"}});
    confereFamilia<TpcteProp>("Prop", PropToStr, StrToProp,
                              {{tpTACAgregado, "0"}, {tpTACIndependente, "1"}, {tpOutros, "2"}});
    confereFamilia<TUnidMed>("UnidMed", UnidMedToStr, nullptr,
                             {{uM3, "00"}, {uKG, "01"}, {uTON, "02"}, {uUNIDADE, "03"}, {uLITROS, "04"}, {uMMBTU, "05"}});
    confereFamilia<TTipoNavegacao>("TipoNavegacao", TipoNavegacaoToStr, StrToTipoNavegacao,
                                   {{tnInterior, "0"}, {tnCabotagem, "1"}});
    confereFamilia<TpcnCSOSNIcms>("CSOSNIcms", CSOSNIcmsToStr, StrToCSOSNIcms,
                                  {{csosn101, "101"}, {csosn102, "102"}, {csosn103, "103"}, {csosn201, "201"},
                                   {csosn202, "202"}, {csosn203, "203"}, {csosn300, "300"}, {csosn400, "400"},
                                   {csosn500, "500"}, {csosn900, "900"}});
    // Members that do not survive a round trip must stay out of this list, since confereFamilia
    // would fail on them: cst45 has no text, and cstICMSSN is written SN, which the reader
    // refuses. PosicoesRepetidasEFalhas covers both.
    confereFamilia<TpcnCSTIcms>("CSTIcms", CSTIcmsToStr, StrToCSTIcms,
                                {{cst00, "00"}, {cst20, "20"}, {cst30, "30"}, {cst40, "40"}, {cst51, "51"},
                                 {cst70, "70"}, {cst80, "80"}, {cst81, "81"}});
    // NF-e tables
    confereFamilia<TpcnTipoNFe>("TipoNFe", TipoNFeToStr, StrToTipoNFe, {{tnEntrada, "0"}, {tnSaida, "1"}});
    confereFamilia<TpcnFinalidadeNFe>("FinalidadeNFe", FinalidadeNFeToStr, StrToFinalidadeNFe,
                                      {{fnNormal, "1"}, {fnComplementar, "2"}, {fnAjuste, "3"}, {fnDevolucao, "4"}});
    confereFamilia<TpcnIndicadorNFe>("IndicadorNFe", IndicadorNFeToStr, nullptr,
                                     {{inTodas, "0"}, {inSemManifestacaoComCiencia, "1"}, {inSemManifestacaoSemCiencia, "2"}});
    confereFamilia<TpcnModeloDF>("ModeloDF", ModeloDFToStr, StrToModeloDF, {{moNFe, "55"}, {moNFCe, "65"}});
    confereFamilia<TpcnTipoOperacao>("TipoOperacao", TipoOperacaoToStr, StrToTipoOperacao,
                                     {{toVendaConcessionaria, "1"}, {toFaturamentoDireto, "2"}, {toVendaDireta, "3"},
                                      {toOutros, "0"}});
    confereFamilia<TpcnCondicaoVeiculo>("CondicaoVeiculo", CondicaoVeiculoToStr, StrToCondicaoVeiculo,
                                        {{cvAcabado, "1"}, {cvInacabado, "2"}, {cvSemiAcabado, "3"}});
    confereFamilia<TpcnTipoArma>("TipoArma", TipoArmaToStr, StrToTipoArma, {{taUsoPermitido, "0"}, {taUsoRestrito, "1"}});
    confereFamilia<TtpIntegra>("TpIntegra", TpIntegraToStr, StrToTpIntegra,
                               {{tiNaoInformado, ""}, {tiPagIntegrado, "1"}, {tiPagNaoIntegrado, "2"}});
}

// Cases confereFamilia cannot express: two members with one code, two codes for one member, and
// codes that are refused. One ok serves the whole body, so an EXPECT_FALSE after an earlier
// success also shows that the reader clears the flag.
TEST(Conversao, PosicoesRepetidasEFalhas)
{
    bool ok = false;
    // tiNFCe and tiNFCeA4 both write 4, and reading 4 yields tiNFCeA4. A tiNFCe that goes through
    // text therefore comes back as the other member.
    EXPECT_EQ(StrToTipoImpressao(ok, "4"), tiNFCeA4);
    EXPECT_TRUE(ok);
    EXPECT_EQ(TipoImpressaoToStr(tiNFCe), QStringLiteral("4"));
    EXPECT_EQ(TipoImpressaoToStr(tiNFCeA4), QStringLiteral("4"));

    EXPECT_EQ(StrToCRT(ok, ""), crtRegimeNormal);
    EXPECT_TRUE(ok);
    // The value is the same as for the accepted input above; ok alone tells the caller that 7 was
    // not recognised.
    EXPECT_EQ(StrToCRT(ok, "7"), crtRegimeNormal);
    EXPECT_FALSE(ok);
    EXPECT_EQ(CRTToStr(crtRegimeNormal), QStringLiteral("3"));
    EXPECT_EQ(StrToCRT(ok, "1"), crtSimplesNacional);

    EXPECT_EQ(StrToIndicadorTotal(ok, "x"), itNaoSomaTotalNFe);
    EXPECT_FALSE(ok);
    EXPECT_EQ(IndicadorTotalToStr(itSomaTotalNFe), QStringLiteral("1"));

    // 0 and 3 both read as RTRegimeNormal, which is written as 3, so a 0 that is read and written
    // again changes. 2 gives the same member with ok false.
    EXPECT_EQ(StrToRegTrib(ok, "0"), RTRegimeNormal);
    EXPECT_TRUE(ok);
    EXPECT_EQ(StrToRegTrib(ok, "3"), RTRegimeNormal);
    EXPECT_EQ(RegTribToStr(RTRegimeNormal), QStringLiteral("3"));
    EXPECT_EQ(RegTribToStr(RTSimplesNacional), QStringLiteral("1"));
    EXPECT_EQ(StrToRegTrib(ok, "2"), RTRegimeNormal);
    EXPECT_FALSE(ok);
    EXPECT_EQ(StrToRegTribISSQN(ok, "9"), RTISSNenhum);
    EXPECT_FALSE(ok);

    EXPECT_EQ(StrToCSOSNIcms(ok, ""), csosnVazio);
    EXPECT_TRUE(ok);
    // 0 is what csosnVazio writes, yet the reader does not count it as valid: text written from
    // csosnVazio comes back as the same member but with ok false.
    EXPECT_EQ(StrToCSOSNIcms(ok, "0"), csosnVazio);
    EXPECT_FALSE(ok);
    EXPECT_EQ(CSOSNIcmsToStr(csosnVazio), QStringLiteral("0"));

    // For cstICMSSN the output text and the input code differ: it is written SN and read from 92,
    // while SN itself is refused and falls back to cst00.
    EXPECT_EQ(CSTIcmsToStr(cstICMSSN), QStringLiteral("SN"));
    EXPECT_EQ(StrToCSTIcms(ok, "SN"), cst00);
    EXPECT_FALSE(ok);
    EXPECT_EQ(StrToCSTIcms(ok, "92"), cstICMSSN);
    EXPECT_EQ(StrToCSTIcms(ok, "91"), cstICMSOutraUF);
    // 45 is refused and falls back to cst00, and cst45 has no text either, so this member has no
    // code in either direction.
    EXPECT_EQ(StrToCSTIcms(ok, "45"), cst00);
    EXPECT_FALSE(ok);
    EXPECT_EQ(StrToCSTIcms(ok, "10"), cst10);
    EXPECT_EQ(CSTIcmsToStr(cst45), QString());
    EXPECT_EQ(CSTIcmsToStr(cstVazio), QString());
    // The Part and Rep members tested here are written as the bare number, so the text loses the
    // distinction. CSTIcmsToTagPos keeps it: cstRep60 is at 10b.
    EXPECT_EQ(CSTIcmsToStr(cstPart90), QStringLiteral("90"));
    EXPECT_EQ(CSTIcmsToStr(cstRep60), QStringLiteral("60"));

    // This reader accepts a lower-case letter; UFToCodigoUF does not, and refuses sp.
    EXPECT_EQ(StrToISSQNcSitTrib(ok, "n"), ISSQNcSitTribNORMAL);
    EXPECT_TRUE(ok);
    // An unknown environment comes back as taProducao, so a caller that skipped ok would treat bad
    // input as production.
    EXPECT_EQ(StrToTipoAmbiente(ok, "3"), taProducao);
    EXPECT_FALSE(ok);
}

TEST(Conversao, Eventos)
{
    bool ok = false;
    EXPECT_EQ(TpEventoToStr(teCCe), QStringLiteral("110110"));
    EXPECT_EQ(TpEventoToStr(teEPECNFe), QStringLiteral("110140"));
    // 000000 has to work as a code like the rest: the loop at the end reads it back to
    // teCTeAutorizado.
    EXPECT_EQ(TpEventoToStr(teCTeAutorizado), QStringLiteral("000000"));
    EXPECT_EQ(TpEventoToStr(teMDFeAutorizado2), QStringLiteral("310610"));
    EXPECT_EQ(StrToTpEvento(ok, "110111"), teCancelamento);
    EXPECT_TRUE(ok);
    EXPECT_EQ(StrToTpEvento(ok, "610610"), teMDFeAutorizado);
    // teCCe is both the member for 110110 and the fallback, so the two are told apart by ok.
    EXPECT_EQ(StrToTpEvento(ok, "999999"), teCCe);
    EXPECT_FALSE(ok);
    // Two events share the name EPEC, so a name cannot be turned back into an event.
    EXPECT_EQ(TpEventoToNome(teEPEC), QStringLiteral("EPEC"));
    EXPECT_EQ(TpEventoToNome(teEPECNFe), QStringLiteral("EPEC"));
    EXPECT_EQ(TpEventoToNome(teMDFeAutorizado2), QString());
    EXPECT_EQ(TpEventoToNome(teGTV), QStringLiteral("GTV"));
    // Walks the enum by number, which needs the members from teCCe to teMDFeAutorizado2 to be
    // contiguous. Every code in that range must lead back to its own member, so two events given
    // the same code would fail here. A member placed after teMDFeAutorizado2 is not covered.
    for (int i = teCCe; i <= teMDFeAutorizado2; ++i) {
        const auto e = TpcnTpEvento(i);
        EXPECT_EQ(StrToTpEvento(ok, TpEventoToStr(e)), e) << i;
    }
}

TEST(Conversao, GruposICMS)
{
    // Codes share a group: 103 goes under 102 and 203 under 202. The group can therefore not be
    // used to recover the code.
    EXPECT_EQ(CSOSNIcmsToGrupo(csosn103), QStringLiteral("102"));
    EXPECT_EQ(CSOSNIcmsToGrupo(csosn203), QStringLiteral("202"));
    EXPECT_EQ(CSOSNIcmsToGrupo(csosnVazio), QString());
    EXPECT_EQ(CSOSNIcmsToTagPos(csosn400), QStringLiteral("10d"));
    EXPECT_EQ(CSOSNIcmsToTagPos(csosn900), QStringLiteral("10h"));
    EXPECT_EQ(CSTIcmsToTagPos(cst50), QStringLiteral("06"));
    // Part and Rep members have positions of their own, 10a and 10b, even though CSTIcmsToStr
    // gives cstRep60 a bare 60.
    EXPECT_EQ(CSTIcmsToTagPos(cstPart10), QStringLiteral("10a"));
    EXPECT_EQ(CSTIcmsToTagPos(cstRep60), QStringLiteral("10b"));
    // cstICMSSN has no position here; the answer is an empty string, not an error.
    EXPECT_EQ(CSTIcmsToTagPos(cstICMSSN), QString());
}

TEST(Conversao, Descricoes)
{
    EXPECT_EQ(FormaPagamentoToDescricao(fpCartaoCredito), QStringLiteral("Cartão de Crédito"));
    EXPECT_EQ(FormaPagamentoToDescricao(fpOutro), QStringLiteral("Outro"));
    EXPECT_EQ(CodigoMPToDescricao(mpValeCombustivel), QStringLiteral("Vale Combustível"));
    EXPECT_EQ(CodigoMPToDescricao(mpOutros), QStringLiteral("Outros"));
    EXPECT_EQ(BandeiraCartaoToDescricao(bcDinersClub), QStringLiteral("Diners Club"));
    // The description already starts with the code, so a caller that put 9 in front would show it
    // twice.
    EXPECT_EQ(ModalidadeFreteToDescricao(mfSemFrete), QStringLiteral("9 - SEM FRETE"));
    // A member with a valid code, 3 in this case, may still have no description. The result is
    // then empty, and a label built from it shows nothing.
    EXPECT_EQ(ModalidadeFreteToDescricao(mfProprioRemetente), QString());
}

TEST(Conversao, UFs)
{
    EXPECT_EQ(UFToCodigoUF("SP"), 35);
    // Matching is exact on case. A failed search gives -1 for the number and, in the other
    // direction, an empty string; neither function has an ok flag.
    EXPECT_EQ(UFToCodigoUF("sp"), -1);
    EXPECT_EQ(UFToCodigoUF("TO"), 17);
    EXPECT_EQ(CodigoUFToUF(99), QString());
    EXPECT_EQ(CodigoUFToUF(53), QStringLiteral("DF"));
    EXPECT_EQ(CodigoUFToUF(90), QString());
}

TEST(ConversaoNFe, ServicosESchemas)
{
    bool ok = false;
    // RecepcaoEvento names more than one layout: it is read as LayNFeEventoAN, while LayNFeCCe is
    // written with the same name. Going from layout to name and back can therefore change the
    // layout.
    EXPECT_EQ(NomeServicoToLayOut(ok, "RecepcaoEvento"), LayNFeEventoAN);
    EXPECT_TRUE(ok);
    EXPECT_EQ(NomeServicoToLayOut(ok, "Nada"), LayNfeRecepcao);
    EXPECT_FALSE(ok);
    EXPECT_EQ(LayOutToNomeServico(LayNFeCCe), QStringLiteral("RecepcaoEvento"));
    EXPECT_EQ(LayOutToNomeServico(LayNfeConsulta), QStringLiteral("NfeConsultaProtocolo"));
    EXPECT_EQ(LayOutToSchema(LayNfeRetRecepcao), schconsReciNFe);
    EXPECT_EQ(LayOutToSchema(LayNfeRetAutorizacao), schretEnviNFe);
    // 200 is cast to a layout to test a value with no schema; schErro comes back instead of an
    // exception.
    EXPECT_EQ(LayOutToSchema(TLayOut(200)), schErro);
    EXPECT_EQ(SchemaNFeToStr(schconsReciNFe), QStringLiteral("consReciNFe"));
    EXPECT_EQ(SchemaNFeToStr(schretEnviNFe), QStringLiteral("retEnviNFe"));
    EXPECT_EQ(SchemaNFeToStr(schNfe), QStringLiteral("Nfe"));
    // The reader accepts more than the writer produces: a version suffix such as _v3.10 is
    // ignored, a leading sch is allowed, and resnfe finds schresNFe despite its case. It has no ok
    // flag; schErro is the sign of failure.
    EXPECT_EQ(StrToSchemaNFe("procNFe_v3.10"), schprocNFe);
    EXPECT_EQ(StrToSchemaNFe("schconsCad"), schconsCad);
    EXPECT_EQ(StrToSchemaNFe("resnfe"), schresNFe);
    EXPECT_EQ(StrToSchemaNFe("inexistente_v1.00"), schErro);
}

TEST(ConversaoNFe, VersaoModeloEDescricoes)
{
    bool ok = false;
    EXPECT_EQ(DblToVersaoDF(ok, 3.1), ve310);
    EXPECT_TRUE(ok);
    EXPECT_EQ(DblToVersaoDF(ok, 3.10), ve310);
    EXPECT_EQ(DblToVersaoDF(ok, 3.0), ve300);
    // A version between two known ones is taken down to the lower: 2.5 gives ve200. Outside the
    // range it is held at the ends, 1.1 at ve200 and 5.0 at ve400.
    EXPECT_EQ(DblToVersaoDF(ok, 2.5), ve200);
    EXPECT_EQ(DblToVersaoDF(ok, 1.1), ve200);
    EXPECT_EQ(DblToVersaoDF(ok, 4.0), ve400);
    EXPECT_EQ(DblToVersaoDF(ok, 5.0), ve400);
    EXPECT_DOUBLE_EQ(VersaoDFToDbl(ve310), 3.10);
    // 9 names no version, and the result is 0.0 rather than a neighbouring version as in the other
    // direction.
    EXPECT_DOUBLE_EQ(VersaoDFToDbl(TpcnVersaoDF(9)), 0.0);
    EXPECT_EQ(ModeloDFToPrefixo(moNFe), QStringLiteral("NFe"));
    EXPECT_EQ(ModeloDFToPrefixo(moNFCe), QStringLiteral("NFCe"));
    EXPECT_EQ(StrToModeloDF(ok, "59"), moNFe);
    EXPECT_FALSE(ok);

    EXPECT_EQ(CondicaoVeiculoToDescricao(cvSemiAcabado), QStringLiteral("3-SEMI-ACABADO"));
    EXPECT_EQ(TipoOperacaoToDescricao(toVendaConcessionaria), QStringLiteral("1-VENDA CONCESSIONÁRIA"));
    EXPECT_EQ(TipoArmaToDescricao(taUsoRestrito), QStringLiteral("1-USO RESTRITO"));
    EXPECT_EQ(TpRestToDescricao(9), QStringLiteral("9-OUTRAS"));
    // An unknown code is put straight before the fixed text, with no hyphen, so the original value
    // stays visible. The ending varies by function: DEFINIDO here, DEFINIDA for the colours.
    EXPECT_EQ(TpRestToDescricao(5), QStringLiteral("5NÃO DEFINIDO"));
    EXPECT_EQ(CCorDENATRANToDescricao("07"), QStringLiteral("07-GRENÁ"));
    EXPECT_EQ(CCorDENATRANToDescricao("X1"), QStringLiteral("X1NÃO DEFINIDA"));
    EXPECT_EQ(VINToDescricao("R"), QStringLiteral("R-REMARCADO"));
    // This one matches on case and, unlike its neighbours, leaves the unknown input out of the
    // text.
    EXPECT_EQ(VINToDescricao("r"), QStringLiteral("NÃO DEFINIDA"));
    // A known number is padded to two digits, 5 giving 05, while the unknown 8 on the next line is
    // shown as it came.
    EXPECT_EQ(EspVeicToDescricao(5), QStringLiteral("05-TRAÇÃO"));
    EXPECT_EQ(EspVeicToDescricao(8), QStringLiteral("8NÃO DEFINIDA"));
    EXPECT_EQ(TpVeicToDescricao(0), QStringLiteral("0NÃO DEFINIDO"));
    EXPECT_EQ(TpVeicToDescricao(26), QStringLiteral("26-MOTOR-CASA"));
    EXPECT_EQ(TpCombToDescricao("18"), QStringLiteral("18-GASOLINA/ELÉTRICO"));
    EXPECT_EQ(TpCombToDescricao("99"), QStringLiteral("99NÃO DEFINIDO"));
}

} // namespace
