#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QSet>
#include <functional>
#include <memory>

#include "data/PedidoECF.h"
#include "paf/TefCliente.h"

class ClientDataSet;
class DataSet;
class IniFile;
class TVURiEAD;
class TVURiECF;
class TVURiBAL;

// The fiscal-device helper object: the operator's working state, the settings of ArqVerifica.ini
// beside the executable and the small lookups that belong to them. One instance for the whole
// run, owned by the main data module (DmNorvik->PAFECF). Fields are public: the application
// shell, the sale screen, the fuel screens and the fiscal menu read and write them directly.
class TFuncoesPAF
{
public:
    TFuncoesPAF() = default;
    ~TFuncoesPAF();
    TFuncoesPAF(const TFuncoesPAF &) = delete;
    TFuncoesPAF &operator=(const TFuncoesPAF &) = delete;

    static TFuncoesPAF *CrieInstancia() { return new TFuncoesPAF(); }
    void DestruaInstancia() { delete this; }

    // --- links to other objects (not owned) ---
    ClientDataSet *sCdsControleDoc = nullptr;   // controledocecf
    ClientDataSet *sCdsDadosTecnico = nullptr;  // dados_tecnicos
    // Where ExibeMensagem writes progress texts: set by the screen that runs TEF work.
    std::function<void(const QString &)> Painel;
    quintptr Hwnd = 0;
    // The signer of the device data module; when unset, the object's own signer is used with
    // the private key read from the settings.
    TVURiEAD *Assinador = nullptr;

    // --- operator and installation ---
    int gIDOperador = 0;
    QString gOperador, gNomeOperador;
    QString gNOME_EXECUTAVEL, gNOME_APLICACAO, gVERSAO, gRazao_social;
    QString gMD5;
    QString gCaixa;
    QString gPathArqMenu;
    QString gCodNacional;

    // --- fiscal printer ---
    QString gSerial;
    QString gGT;
    int gModeloECF = 0;
    QString gPortaECF;
    int gBaudRateECF = 0, gDataBitsECF = 0, gParityECF = 0, gStopBitsECF = 0, gHandShakingECF = 0;
    bool gHardFlowECF = false, gSoftFlowECF = false;
    bool gVerEstadoECF = false;
    int gCDC = 0, gCOO = 0, gGNF = 0, gGRG = 0, gCCF = 0, gCRZ = 0, gCRO = 0;
    int sControleECFAtivo = 0;
    // Why the register is blocked (sControleECFAtivo above 0): what differs and what to do.
    QString sMotivoBloqueio;
    QString pLetraMFAds, pMarcaECF, pTipoECF, pModeloECF, pSerial, pVersao;

    // --- scale ---
    int gModeloBal = 0, gHandShake = 0, gParity = 0, gStopBits = 0, gDataBits = 0, gBaudRate = 0;
    QString gPortaBal;
    bool gBalAtiva = false;
    QString gDigito;
    int gNumDigito = 0;

    // --- payment-form names on the fiscal printer ---
    QString gDINHEIRO, gCARTAO, gCHEQUE, gNP, gCARNE, gBOLETO, gOUTROS, gCONVENIO;

    // --- TEF ---
    bool gTEF = false;
    QString gPathTEF;
    QString gPathReqTEF, gPathRespTEF, gPathGT;
    QString ArqTemp;
    int gCartoes = 0;
    int sTipoTef = 0;
    bool sTEFViaUnica = false;
    int sContaCER = 0;
    QString gValor, gNumeroCupom, gIdentifica, gOperacao, gNSU, gNomeRede, gTransacao;
    int gQuantLinhas = 0, gLinhaCorte = 0;
    bool gPossuiCampo29 = false, gPossuiCampo711 = false, gPossuiCampo713 = false, gPossuiCampo715 = false;
    QString gBinCartao;
    QString gCodTrans;
    // The approval's own date and time (022-000 ddMMyyyy, 023-000 HHmmss): what its cancellation names.
    QDateTime gDataHoraTEF;
    int gParcelas = 0;
    double gVrOriginalTEF = 0, gVrSaqueTEF = 0, gVrDescontoTEF = 0;

    // --- TEF client: file exchange with the card-payment manager (FuncoesPAFTEF.cpp) ---
    // Pauses and time of day of the exchange; the real clock when unset.
    Tef::Relogio *RelogioTEF = nullptr;
    // Fiscal-printer operations of the receipt; unfilled, that receipt reports the printer missing.
    TefImpressoraFiscal ImpressoraFiscalTEF;
    // The receipt printer of the other document modes; unset, the raw spooler printer of cupom.ini.
    std::function<std::unique_ptr<TefSaidaCupom>()> ImpressoraCupomTEF;
    // Brings the program's window back after the manager took the focus.
    std::function<void()> OnRestauraAplicativo;
    // Maxima of the waits, in seconds, from ArqVerifica.ini [TEF] (read by CarregarDadosPathTEF).
    int gTefEsperaSTS = 7;          // ESPERA_STS: the manager's acknowledgement
    int gTefEsperaResposta = 180;   // ESPERA_RESPOSTA: the answer of a transaction

    void CarregarDadosPathTEF();
    bool VerificaGerenciadorPadrao(const QString &Identifica);
    bool VerificaArquivoSTS();
    bool AbreGerenciadorPadrao();
    bool RestauraAplicativo();
    // The text on Painel (repainted at once, no event processed), then a hold of Tempo seconds,
    // at most MaxTempoMensagem, on the TEF clock. Without a Painel nothing happens.
    void ExibeMensagem(int Tempo, const QString &Mensagem);
    static constexpr int MaxTempoMensagem = 30;
    static QString RemoveAspas(const QString &pTexto);
    bool FuncaoAdministrativaTEF();
    bool FuncaoVendaTEF(int pTipo);   // 1 cheque, 2 card
    bool FuncaoVendaRecarga(const QString &pDDD, const QString &pNumTel, const QString &pCEP);
    // True when an answer of this request was read; the outcome is in the out parameters.
    bool AnalizaArquivoRetorno(bool &Aprovado, QString &Mensagem, bool &EhCheque, int pControle,
                               const QString &ArqOrigCancelamento);
    void ApagaArquivosTEF(int pControle);
    void ApagaArquivosTemporariosTEF();
    bool ImprimeTransacaoTEF(int pTipoRel, int pVias, double pValor, const QString &pCOO, const QString &pFormaPag,
                             int pControle);
    bool ImprimeTransacaoTEFNFCe(int pTipoRel, int pVias, double pValor, const QString &pCOO,
                                 const QString &pFormaPag, int pControle);
    bool ConfirmaTransacao(int pControle, const QString &pArquivo);
    bool NaoConfirmaTransacao(int pControle, const QString &pArquivo, bool pExibeMensagemTef);
    bool CancelaTransacaoTEF(int pControle, const QString &pArquivo);
    // The manager approved the last cancellation (CancelaTransacaoTEF).
    bool gCancelamentoAprovado = false;
    // The operator already gave up the last transaction the manager did not answer: the closing
    // asks no second time.
    bool gDesistiuSemResposta = false;
    // The slip of transaction n printed (kept until its files are deleted): a pending approval
    // found at the start is confirmed only when its slip printed.
    void MarcaComprovanteImpresso(int pControle);
    bool ComprovanteImpresso(int pControle) const;
    // The recorded sale whose card the start undid because its slip never printed: its document
    // is cancelled when the sale screen opens (0: none).
    int gPedidoSemComprovanteTEF = 0;
    // The cancellation of a confirmed card transaction from what the sale kept of it (network,
    // NSU, value, date): true when the manager approved it (its slip printed, it was confirmed).
    bool CancelaCartaoTEF(const QString &pRede, const QString &pNSU, double pValor, const QDateTime &pQuando);
    // CdsPedidoFP: the order's TEF-bound card and cheque payments (Dados_PedidoFP with the
    // TEF-only flag), from its current row. The result of the last outcome sent.
    bool VerificaResolvePendenciaTEF(DataSet &CdsPedidoFP, bool FechamentoCupom, bool AberturaSistema);
    void Verifica_Campo9();
    // An answer the manager wrote for a run that died before reading it (or its copy kept by an
    // earlier start): an approval is confirmed when order pIDPedido, the register's last, went
    // through and undone (NCN) otherwise; a refusal is only removed. True when settled.
    bool ResolveRespostaDeixadaTEF(int pIDPedido);
    // Whether the sale of order pIDPedido went through: its CONFIRMADA is 'S' (in document mode 0,
    // the order of today's last sale coupon, which must be that order when pIDPedido is given).
    bool VerificaCupomFiscalFechado(int pIDPedido = 0);

    // One card (pTipo 2) or cheque (1) payment of the sale screen with transaction number
    // pControle: makes sure the manager runs, sends the request for pValor and coupon pCOO and
    // reads the answer. True when approved; Mensagem is the manager's text for the operator.
    bool ExecutaTransacaoTEF(int pTipo, int pControle, double pValor, const QString &pCOO, QString &Mensagem,
                             bool &EhCheque);
    // Deletes the transaction's old files and makes sure the manager answers, starting it when
    // needed; false (after the messages) when it cannot be reached. pAdministrativo selects the
    // message of the administrative function.
    bool GarantaGerenciadorPadrao(int pControle, bool pAdministrativo = false);
    // The amount as the manager takes it (12,50 -> "1250") and the coupon number (42 -> "000042").
    static QString ValorTEF(double pValor);
    static QString NumeroCupomTEF(const QString &pCOO);
    // The saved copy of the answer of control number pControle, beside ArqTemp.
    QString ArquivoCopiaTEF(int pControle) const;
    QString ArquivoImprimeTEF() const;

private:
    Tef::Relogio &relogioTEF();
    QString novoIdentificaTEF();
    bool entregaSolicitacaoTEF(const QStringList &linhas);
    bool esperaAtivacaoGP(const QString &idPropria);
    bool enviaMensagemDesfechoTEF(const QStringList &linhas, const QString &idPropria, bool avisoEmCaixa,
                                  bool esperaSTS);
    bool imprimeLinhasTEF(int pVias, const QStringList &imagem, const std::function<bool(const QString &)> &linha,
                          const std::function<bool()> &separa);
    QSet<QString> m_tefIdsUsados;

public:

    // --- general switches and values ---
    bool gDAVPV = false, gPosto = false, gRestaurante = false;
    int gDecimais = 0;
    QString gFormatoDec;
    QString gMascaraDec;
    double gValorSangria = 0;
    int gIndiceGerencial = 0, gIndiceIdentifica = 0, gIndiceParametro = 0, gIndiceAbastec = 0,
        gIndiceEncerrante = 0, gIndiceNFCe = 0, gIndiceMesaAbr = 0, gIndiceConfMesa = 0,
        gIndiceTransfMesa = 0, gIndiceAfericao = 0, gIndiceEstFisico = 0, gIndicePerdaCom = 0,
        gIndiceRetCom = 0, gIndiceSemCom = 0, gIndicePerdaEst = 0, gIndiceDescontinua = 0;
    bool gGerFechaCaixa = false, gLXFechaCaixa = false;
    int gAbastCupom = 0;
    QString gVLEnvio, gVLResposta, gUFAlternada;
    bool gArqTXTDav = false, gTXTAutomatico = false;

    // --- [RSA] ---
    QString gChavePub;
    // The private key (PEM text) for the file signer. Read from the key file named by
    // [RSA] ARQUIVOCHAVEPRIV, which must belong to this user and be readable by no one else;
    // never written to a log.
    QString gChavePriv;
    QString gArqChavePriv;       // [RSA] ARQUIVOCHAVEPRIV as written
    bool gChavePrivInline = false; // the key came from the old inline CHAVEPRIV

    QString ArqTextoMD5;

    // --- settings file ---
    static QString ArquivoINI();   // beside the executable, name matched case-insensitively
    void LeArquivoINI();
    void GravaArqINI(const QString &pSerial, const QString &pTotalizador, const QString &pMD5, int pModeloECF);
    // Refreshes serial and grand total from the fiscal printer and rewrites the file; only in
    // document mode 0 with the file present. The printer read comes with the printer wrappers:
    // until they are linked (LeDadosECF unset) only the MD5 refresh and the rewrite happen.
    // After a sale item the printer is not asked (LeECF false): its serial does not change
    // within a coupon and the grand total is read back at the closing; the file is written only
    // when a value changed.
    void AtualizaINI(bool CapturaMD5Atual, bool LeECF = true);
    std::function<bool(QString &serial, double &gt)> LeDadosECF;
    // The last Z of a printer as the installation first read it ([PAFECF] ZInicial), the
    // reference of the checks until the program records a Z of that printer. False when the file
    // holds none for that serial.
    bool LeZInicial(const QString &serial, int &CRZ, int &CRO, double &VB) const;
    void GravaZInicial(const QString &serial);
    void GravaZInicial(const QString &serial, int crz, int cro, double vb); // crz < 0: not given
    void IncrementaContadorCER();
    // Sets the masks from gDecimais (step 4 of the reader).
    void AjustaMascaras();

    // --- database lookups ---
    void CapturaConfigECFBanco();
    int RetornaIDEmpresaCaixa();
    // Balance of the open cash of register pCaixa opened on pData, of the current company.
    double RetornaSaldoCaixa(const QString &pCaixa, const QDate &pData);

    // --- program files ---
    // Writes ArqMD5.txt beside the executable, signs it and returns the signed file's MD5.
    QString GeraMD5PAFECF();
    // Signs a fiscal file with the installation's key (an old EAD line is replaced); the line.
    QString AssinarArquivoComEAD(const QString &arquivo);

    // ============================================================================================
    // Fiscal printer, scale and fuel reports (FuncoesPAFECFComandos.cpp, FuncoesPAFVerificacoes.cpp,
    // FuncoesPAFCombustivel.cpp, FuncoesPAFUtil.cpp)
    // ============================================================================================

    // The device data module's fiscal printer and scale (not owned; set by TDmVuRi).
    TVURiECF *VURiECF = nullptr;
    TVURiBAL *VURiBAL = nullptr;

    // --- fiscal printer commands: each catches the component's errors unless noted ---
    bool AbrePortaSerial();
    void FechaPortaSerial();   // not caught
    bool AbreCupomFiscal();
    bool ImprimeItemECF(const QString &pUnid, const QString &pEAN, const QString &pDesc, const QString &pAliq,
                        const QString &pTipo, const QString &tipoDescAcre, double pQuant, double pVal,
                        double pDesconto);
    // Whether the last printer command that failed found the printer silent (a refusal is an
    // answer).
    bool UltimaFalhaSemResposta() const;
    // The printer's last item number and the coupon's subtotal, read once, without the retry
    // question: false when the printer does not answer.
    bool LeItensCupomECF(int &pNumUltItem, double &pSubtotal);
    bool CancelarItemCupom(const QString &pItem);
    bool IniciaFechamentoCupom(const QString &pTipo, const QString &pVal);
    bool RegistraFormaPagtoCupom(const QString &pFormaPag, double pVal);
    bool TerminaFechamentoCupom(const QString &pMensagem);
    bool CancelaCupomECF();
    // True when the document was issued (an amount of 0 or less issues nothing and is true) and
    // its control row "CN" recorded.
    bool EfetuaSangria(const QString &pValor);
    // The printer's driver knows no non-fiscal voucher (none loaded): no withdrawal or float prints there.
    bool ECFSemComprovantesNaoFiscais();
    bool EfetuaSuprimento(const QString &pValor);
    bool LeituraX(bool Arquivo, const QString &NomeArquivo);
    // The day's Z on the printer, then its data recorded for the fiscal files (registro60m and
    // its totalisers). False (said once) when the printer did not issue it; a Z issued whose
    // record failed is said so and still true.
    bool ReducaoZ();
    void MemoriaFiscal(const QString &pInicio, const QString &pFim, const QDate &pDatai, const QDate &pDataf,
                       bool pTipo, bool pInterval, bool pTipoLeitura, const QString &pNomeArq);   // not caught
    bool EspelhoMFD(const QString &pArquivo, const QString &pInicio, const QString &pFim, const QDate &pDatai,
                    const QDate &pDataf, bool pinterval);
    bool ArqAC1704(const QString &pArquivo, const QString &pInicio, const QString &pFim, const QDate &pDatai,
                   const QDate &pDataf, bool pinterval);
    bool ArquivoMF(const QString &pArquivo);
    bool ArquivoMFD(const QString &pArquivo);
    bool Abre_RelatorioGerencial(int Indice);
    bool ImprimeRelatorioGerencial(const QString &pTexto);
    // True when the report closed (and its control row was recorded).
    bool FechaRelatorioGerencial(int pTipoDoc);
    // Closes an open linked receipt and records it ("CC"); true when it closed.
    bool FechaCupomVinculadoECF();
    // A management report of these lines under that index (the frame of RelatoriosGerenciais):
    // false after the wrappers' messages when it could not be opened, a line failed (the rest
    // is not sent) or it could not be closed; it is closed whenever it was opened.
    bool RelatorioGerencial(int Indice, const QStringList &linhas, int pTipoDoc = 0);
    bool AbreCupomNaoFiscalECF(int pTipoRel, const QString &pFormaPag, const QString &pCOO, double pValor);   // not caught
    bool ImprimeLinhaDocNaoFiscalECF(int pTipoRel, const QString &pTexto);
    bool FechaCupomNaoFiscalECF();
    void CancelarCupomNaoFiscal();   // not caught
    bool GravaDadosDocECF(const QString &pSigla, int pTipo);
    // The printer's tax rates into CdsTotalizador (TOTALIZADOR, ALIQUOTA); false and nothing
    // added when the printer is not available.
    bool RetornaIndiceAliquota(DataSet &CdsTotalizador);
    // The management texts printed on the fiscal printer: cash withdrawal, cash closing, the
    // credit-sale promissory text, the pharmacy-benefit receipt (a linked receipt of coupon pCOO
    // for payment pFormaPag, the default report when the printer refuses it) and the transfers
    // between the open tables (false, nothing opened, without transfers).
    bool EmiteGerencialSangria(const QString &pCaixa, const QString &pOperador, const QDate &pData, double pValor);
    bool ImprimirFechamentoCaixa(const QString &Operador, const QString &Caixa, double Valor);
    bool EmiteGerencialVendaPrazo(const QString &pCliente, const QDate &pData, double pValor);
    bool EmiteGerencialVidaLink(const QString &Texto, const QString &pCOO, const QString &pFormaPag, double pValor);
    bool MesasTransferidas();

    // --- consistency checks and counters ---
    bool VerificaImpressoraLigada();
    bool VerificacoesPAFECF(QString &Mensagem);
    // Blocks the sales (1: the printer does not answer, 2: the checks failed) and keeps why.
    void Bloqueia(int estado, const QString &motivo);
    // "Sistema bloqueado..." with the reason and the way out; the reason alone.
    QString MensagemBloqueio() const;
    QString MotivoBloqueio() const;
    // A blocked register looks again (the printer, then the checks): true when it sells again;
    // otherwise sMotivoBloqueio says why not.
    bool ConfereBloqueio();
    // The printer's last Z against the last one recorded (or the installation's first reading);
    // false with what differs and what to do in Mensagem.
    bool ConfereUltimaZ(QString &Mensagem);
    void CapturaContadoresECF(int pTipo);
    void CapturaDadosECF();
    // The register's row of dados_pdv takes the identification of the printer it works with
    // (serial, brand, model, type, firmware, additional memory): the registry
    // file's printer records read it from there. A failure to read the printer changes nothing.
    void GravaDadosImpressoraPDV(const QString &pCaixa);
    // False (and zeros) when no Z of that printer is recorded.
    bool CapturaDadosUltimaZBanco(int &CRZ, int &CRO, double &VB, const QString &NumSerie);
    void CapturaDadosUltimaZECF(int &CRZ, int &CRO, double &VB);
    bool VerificaJornadaFiscal();
    // The wait panel of the checks: shows the text and returns what closes it. Filled by the
    // application shell with its message panel; unset, nothing is shown.
    static std::function<std::function<void()>(const QString &Texto)> &PainelEspera();

    // --- fuel reports and queries ---
    bool RelatorioAfericao(int Codigo, const QString &Bico, const QString &Combustivel, double quantiade, double EI,
                           double EF);
    bool RelatorioPerdaCombustive(DataSet &CdsTanquePerda);
    bool RelatorioPerdaComunicacao(DataSet &CdsBicoComunica);
    bool RelatorioRetornoComunicacao(DataSet &CdsBicoComunica);
    double RetornaUltimoEncerranteBico(const QString &pBico);
    bool VerificaRegistro1320(const QString &pBico, const QDate &pData);
    int RetornaTotalAbastcimentoCupom(int pIDCupom);

    // --- scale, cash drawer and utilities ---
    bool AtivarBalancaCaixa();
    double CapturarPesoBalanca();
    // What the last reading's code (0 or below) means to the operator.
    QString MotivoFalhaPeso(double peso);
    void FinalizaLeitura();
    void AbreGavetaDinheiro();
    // Raises, activates and un-minimises the main window: filled by the application shell.
    static std::function<void()> &RestauraJanelaPrincipal();
    static bool VerificaCaracterString(const QString &Texto, const QString &Caracter);
    int RetornaQuantArqXML(int Tipo);

private:
    TVURiECF &ecf();
    TVURiBAL &bal();
    // Operator, model, port and serial settings onto the component (not activated).
    void configuraECF();
    bool movimentoCaixa(bool sangria, const QString &pValor);
    // FechaRelatorio, the printer's clock, then the control row of that kind.
    bool fechaDocumentoECF(const QString &pSigla, int pTipo);
    void marcaImpressos(const QString &sql, const QList<int> &ids);

    void aplicaPadroes();
    void leChavePrivada(const IniFile &ini);
    void gravaChavePrivada(IniFile &ini);
    void leMapaBicos(const IniFile &ini);
    TVURiEAD &assinador();
    TVURiEAD *m_assinadorProprio = nullptr;
};

// The one-byte key of the character transform shared by ArqVerifica.ini and the [POSTO] writer.
QString TransformaValorINI(const QString &value);

// Fills the main data module's seam (gDmNorvikPAF, data/DmNorvik.h) with this class: the start-up
// calls it before the module is created. Calling it again changes nothing.
void InstalaFuncoesPAFNoDmNorvik();

// Fills the order routines' seam (gPedidoECF, data/PedidoECF.h) with what this class already
// keeps: money decimals, register, printer model and serial, TEF kind, the consult-only state and the
// counters zeroed outside mode 0. InstalaFuncoesPAFNoDmNorvik calls it.
void InstalaFuncoesPAFNoPedido();

// The TEF receipt's fiscal-printer operations on the object's own wrappers (the factory of
// InstalaFuncoesPAFNoDmNorvik calls it).
void LigaImpressoraFiscalTEF(TFuncoesPAF &paf);

// The fiscal printer's state as the order routines and the sale screen name it (a printer that
// does not answer raises).
// `daImpressora`: ask the printer itself (at an opening, where it may have changed while the
// program was away), never the state the sale road knows.
TPedidoECF::Estado EstadoPedidoECF(TFuncoesPAF &paf, bool daImpressora = false);
