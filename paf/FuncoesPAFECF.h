#pragma once
#include <QDate>
#include <QString>
#include <functional>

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
    int gParcelas = 0;
    double gVrOriginalTEF = 0, gVrSaqueTEF = 0, gVrDescontoTEF = 0;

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
    void AtualizaINI(bool CapturaMD5Atual);
    std::function<bool(QString &serial, double &gt)> LeDadosECF;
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
    bool CancelarItemCupom(const QString &pItem);
    bool IniciaFechamentoCupom(const QString &pTipo, const QString &pVal);
    bool RegistraFormaPagtoCupom(const QString &pFormaPag, double pVal);
    bool TerminaFechamentoCupom(const QString &pMensagem);
    bool CancelaCupomECF();
    // True when the document was issued (an amount of 0 or less issues nothing and is true) and
    // its control row "CN" recorded.
    bool EfetuaSangria(const QString &pValor);
    bool EfetuaSuprimento(const QString &pValor);
    bool LeituraX(bool Arquivo, const QString &NomeArquivo);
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
    bool AbreCupomNaoFiscalECF(int pTipoRel, const QString &pFormaPag, const QString &pCOO, double pValor);   // not caught
    bool ImprimeLinhaDocNaoFiscalECF(int pTipoRel, const QString &pTexto);
    bool FechaCupomNaoFiscalECF();
    void CancelarCupomNaoFiscal();   // not caught
    bool GravaDadosDocECF(const QString &pSigla, int pTipo);
    // The printer's tax rates into CdsTotalizador (TOTALIZADOR, ALIQUOTA); false and nothing
    // added when the printer is not available.
    bool RetornaIndiceAliquota(DataSet &CdsTotalizador);
    // The management texts of the cash operations, printed on the fiscal printer.
    bool EmiteGerencialSangria(const QString &pCaixa, const QString &pOperador, const QDate &pData, double pValor);
    bool ImprimirFechamentoCaixa(const QString &Operador, const QString &Caixa, double Valor);

    // --- consistency checks and counters ---
    bool VerificaImpressoraLigada();
    bool VerificacoesPAFECF(QString &Mensagem);
    void CapturaContadoresECF(int pTipo);
    void CapturaDadosECF();
    void CapturaDadosUltimaZBanco(int &CRZ, int &CRO, double &VB, const QString &NumSerie);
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
    void FinalizaLeitura();
    void AbreGavetaDinheiro();
    void ExibeMensagem(int Tempo, const QString &Mensagem);
    bool RestauraAplicativo();
    // Raises, activates and un-minimises the main window: filled by the application shell.
    static std::function<void()> &RestauraJanelaPrincipal();
    static QString RemoveAspas(const QString &pTexto);
    static bool VerificaCaracterString(const QString &Texto, const QString &Caracter);
    int RetornaQuantArqXML(int Tipo);

private:
    TVURiECF &ecf();
    TVURiBAL &bal();
    // Operator, model, port and serial settings onto the component (not activated).
    void configuraECF();
    bool movimentoCaixa(bool sangria, const QString &pValor);
    bool relatorioCombustivel(int indice, const QStringList &linhas);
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
