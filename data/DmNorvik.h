#pragma once
#include "data/ClientDataSet.h"
#include "platform/Exception.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

class TFuncoesPAF;
class TDmNorvik;
class TSolicitacao;

// What the main data module needs of the fiscal-device object, which lives in the fiscal library
// above this folder: that library fills it at start-up (InstalaFuncoesPAFNoDmNorvik,
// paf/FuncoesPAFECF.h). Unfilled, the module has no PAFECF and uses the defaults below.
struct TDmNorvikPAF
{
    std::function<TFuncoesPAF *()> CrieInstancia;
    std::function<void(TFuncoesPAF *)> DestruaInstancia;
    std::function<void(TFuncoesPAF *)> LeArquivoINI;
    // Hands the module's control and technical-data datasets to the object.
    std::function<void(TFuncoesPAF *, TDmNorvik &)> LigaDataSets;
    std::function<QString(const TFuncoesPAF *)> MascaraDec;   // gMascaraDec
    std::function<int(const TFuncoesPAF *)> Decimais;         // gDecimais
    std::function<QString(const TFuncoesPAF *)> ModeloECF;    // pModeloECF
    std::function<QString(const TFuncoesPAF *)> Serial;       // gSerial
    std::function<QString(const TFuncoesPAF *)> Caixa;        // gCaixa
    // gCOO, gGNF, gGRG, gCDC: the counters a fiscal-document control row starts with.
    std::function<void(const TFuncoesPAF *, int &COO, int &GNF, int &GRG, int &CDC)> ContadoresDoc;
};
extern TDmNorvikPAF gDmNorvikPAF;

// The main data module: company, configuration, registers (dados_pdv), technical data of the
// installation, fiscal-document control and the cash rows, with the settings of the current
// company copied into process-wide state. It owns the single fiscal-device object PAFECF, made
// through gDmNorvikPAF.
class TDmNorvik
{
public:
    TDmNorvik();
    ~TDmNorvik();
    TDmNorvik(const TDmNorvik &) = delete;
    TDmNorvik &operator=(const TDmNorvik &) = delete;

    TFuncoesPAF *PAFECF = nullptr;
    // PAFECF's money mask (gMascaraDec) for the data modules of this folder, through the seam.
    QString MascaraDec() const;
    // PAFECF's price decimals (gDecimais), through the seam; 2 without the object.
    int Decimais() const;
    bool xAtMD5 = false;
    bool xSolucaoPendentes = false;

    // --- datasets of this module ---
    ClientDataSet CdsEmpresa, CdsConfig, CdsPDV, CdsPDVaux;
    ClientDataSet CdsDadosTecnicos, CdsControleDoc;
    ClientDataSet CdsCaixa, CdsCaixaMov;
    ClientDataSet CdsContador;
    // Datasets whose queries belong to the order, finance, table and fiscal-record modules; their
    // display formats are set here at creation.
    ClientDataSet CdsReg61, CdsPedidos, CdsPedidoItens, CdsPedidoFP, CdsTabelaComissao;
    ClientDataSet CdsContas, CdsContasAux, Cds60M, Cds60A, CdsMesasAbertas, CdsMesasItens;

    // --- company settings for the document Parts (CarregaDadosEmpresa) ---
    int sIDClassCompra = 0, sIDFPCompra = 0;
    int sFormas = 0;
    int sVersaoDF = 0;
    bool sSalvaArq = false;
    QString sLogoMarca, sPathArq;
    QString sSenha, sSerial;
    QString sUFWS, sUFWSAux, sUsarWSAux;
    int sAmbiente = 0;
    QString sHost, sPorta, sUsuario, sSenhaWS;
    QString sWSVisualizar, sVisualizaDanfe;
    QString sToken, sIDToken;
    QString sGerencal_NFCe, sPostoAutomatico, sClonarProdutos;
    QString sPATH_ARQ_LOG_SAT, sNOME_DLL_SAT, sCOD_ATV_SAT, sSALVAR_CFES, sSALVAR_CEF_CANC, sSALVAR_ENVIO_SAT,
        sSAT_UTF8, sSAT_FORMAT_XML, sSAT_VERSAO, sSAT_SEPARAR_CNPJ, sSAT_SEPARAR_MES;
    int sAMBIENTE_SAT = 0, sSAT_PAG_CODIGO = 0, sSAT_MODELO = 0;
    int sSAT_TIPO_REDE = 0, sSAT_PROTOCOLO_REDE = 0, sSAT_WIFI_SEG = 0, sSAT_REDE_PROXY = 0, sSAT_REDE_PORTA = 0;
    QString sSAT_WIFI_SSID, sSAT_WIFI_SENHA, sSAT_PPPoE_USER, sSAT_PPPoE_LOGIN, sSAT_REDE_IP, sSAT_REDE_USER,
        sSAT_REDE_LOGIN, sIPFIX_IP, sIPFIX_MASK, sIPFIX_GATEWAY, sIPFIX_DNS1, sIPFIX_DNS2;
    int sSAT_IMP_LARGURA = 0, sSAT_IMP_TOPO = 0, sSAT_IMP_FUNDO = 0, sSAT_IMP_ESQUERDA = 0, sSAT_IMP_DIREITA = 0,
        sSAT_IMPRESSORA = 0, sSAT_POS_MODELO = 0, sSAT_POS_PAGCODIGO = 0, sSAT_POS_COLUNAS = 0,
        sSAT_POS_LINHAS = 0, sSAT_POS_ESPACO = 0;
    QString sSAT_IMP_PREVIEW, sSAT_IMP_NOME, sSAT_POS_PORTA, sSAT_QRCODE, sSAT_IMPUMALINHA, sSAT_EXT_RESUMIDO;
    QString sCNPJContador;

    // The SAT activation code and the software house's signature of the last company loading;
    // the device data module binds OnDadosSAT to hand them to the SAT component.
    QString sCodAtivacao, sSwHAssinatura;
    std::function<void(const QString &codAtivacao, const QString &swhAssinatura)> OnDadosSAT;

    // --- company, configuration, registers ---
    bool Dados_Empresa();
    bool Dados_Empresa(int fID);
    bool Dados_Config(int fID);
    void CarregaDadosEmpresa();
    bool Dados_PDV();
    bool Dados_PDV(const QString &pCaixa);
    bool Dados_PDVaux();
    // False when the rows could not be saved (GravaDataSet showed why; nothing was saved).
    bool GravaPDVNaoSincronizado();
    QString RetornaModeloECF(const QString &NumSerie);
    QString RetornaSerialECF(int COO, const QDate &Data);

    // --- technical data and fiscal-document control ---
    bool Dados_DadosTecnicos();
    bool Dados_DocECF(int pID);
    // New control row: key, company, the printer's counters and the register.
    void CdsControleDocNewRecord(DataSet &ds);

    // --- accountant ---
    bool Dados_Contador();
    bool Dados_Contador(int pID);

    // --- cash of this register ---
    // The cash rows of register pCaixa (PAFECF->gCaixa when empty) and the current company opened
    // on fData; only the open one when Aberto.
    bool Dados_Caixa(const QDate &fData, bool Aberto, const QString &pCaixa = QString());
    bool Dados_CaixaMov(int fID);

    // --- payment forms, card brands, accounts and commission bands (DmNorvikFinanceiro.cpp) ---
    ClientDataSet CdsFormaPag, CdsBandeiras;
    // General-purpose consultation dataset: each user writes its text before opening it.
    ClientDataSet CdsConsulta;
    // Every payment form, active or not, in name order.
    bool Dados_FormaPagto();
    bool Dados_Bandeiras();
    // The accounts of a sale of one kind (0 receivable, 1 payable).
    bool Dados_ContasPedido(int fIDPedido, int fTipo);
    bool Dados_TabelaComissao(int fIDProduto);
    // A colour and size variant of the product; the new product's id (0 when the product does
    // not exist). The caller opens the new row and saves it through DmProdutos->CdsProdutos,
    // which gives it its code, SINCRONIZADO and a valid stamp.
    int ClonarProdutoCodTamanho(int IDProduto, int IDCor, int IDTamanho);

    // --- orders: the sale's order, its items and payments (DmNorvikPedido.cpp) ---
    ClientDataSet CdsPedidoClass, CdsRecargas;
    // The current order's item counter.
    int sNumItem = 0;
    // The value of the item left in doubt on the printer (its copies found by the subtotal where
    // the model gives no item number).
    double sValorItemECFEmDuvida = 0;
    // The frames that item's command wrote to the printer: the most copies it could have made.
    int sEnviosItemECFEmDuvida = 0;
    bool Dados_Pedido(int fID, int pCOO);
    // The order of that coupon of that fiscal printer (COO and serial number together).
    bool Dados_PedidoECF(int pCOO, const QString &pSerieECF);
    // The order's row read again inside work that summed its items with Dados_Pedido and wrote
    // no item since: the sums in hand are kept (summed when they are another order's).
    bool RelePedido(int fID);
    bool Dados_Pedido(const QDateTime &pDatai, const QDateTime &pDataf, const QString &pCaixa, int pTipo,
                      bool ApenasConfirmados);
    // Items in NUM_ITEM order.
    bool Dados_PedidoItens(int fID);
    bool Dados_PedidoItens(const QDateTime &pDatai, const QDateTime &pDataf, const QString &pCaixa, int pTipo,
                           bool ApenasConfirmados);
    bool Dados_PedidoFP(int fID, bool pOrdemConf);
    bool Dados_PedidoClassificacao(int fTipo, int fID, bool Lista);
    bool Dados_Recargas(const QDate &pData);
    bool InformaNumped();
    // Sums of the uncancelled items' taxes of order pID.
    bool RetornaValoresTributarios(double &abase_icms, double &avalor_icms, double &abase_icms_st,
                                   double &avalor_icms_st, double &abase_pis, double &avalor_pis,
                                   double &abase_cofins, double &avalor_cofins, double &abase_ipi,
                                   double &avalor_ipi, double &abase_iss, double &avalor_iss, int pID);
    // The kept totals of the current order summed again from the database (the closing calls it).
    void RecalculaTotaisPedido(int pID);
    // The approximate tax burden of order pID's uncancelled items, each item's value (quantity x
    // price - discount + surcharge, cut to the money decimals) at its NCM row's rates, as the sale
    // screen adds it item by item: VALOR_CARGA_TRIB and VAL_CARGA_FED (national), VAL_CARGA_EST,
    // VAL_CARGA_MUN of CdsPedidos, which must stand on that order; the row is left in edit for
    // the caller to save. Every road that builds an order from elsewhere (table, DAV or pre-sale,
    // pharmacy benefit) sets it this way.
    void DefineCargaTributaria(int pID);
    // The whole approximate tax of an order row (federal + state + municipal), each part in cents
    // as the document's text prints it: what vTotTrib and the CF-e's vCFeLei12741 carry.
    static double CargaTributariaTotal(const DataSet &pedido);

    // The configuration's default customer (CLIENTE_PADRAO) into gClienteCupom; nothing changes
    // when it is not registered (DmNorvikClientePadrao.cpp).
    void PreencheClientPadraoRegistro();

    bool IncluirCupomExecute(QString &Mensagem, bool pDAV, bool pPV);
    // The approximate tax burden rates of an item (its NCM row, percent).
    struct CargaTributariaItem
    {
        double nacional = 0, estadual = 0, municipal = 0;
    };
    // With pCarga, the item's share of the burden is summed into the order's header in the item's
    // own transaction: one commit per item (each commit is synchronous writes on a store's disk).
    bool InsereItemCupom(double pQuant, double pAcres, double pDesc, bool pPercentual,
                         const CargaTributariaItem *pCarga = nullptr);
    // The current item's share of the burden added to (sinal 1) or taken from (-1) the order's
    // header being edited.
    void somaCargaTributaria(const CargaTributariaItem &c, int sinal);
    // Prints the current item on the fiscal printer. An item the printer did not confirm (or
    // confirmed only after it was sent again) is looked up on the printer: held once, it is
    // registered; held more than once, the extra copies are cancelled there (pAviso says so);
    // not held, false. A printer that cannot be read gives false and leaves the coupon in doubt
    // (sItensECFEmDuvida): the next printer operation reconciles it first (ConfereItensECF).
    bool RegistraItemECF(const QString &sQuant, QString *pAviso = nullptr);
    enum class ConferenciaECF { Confere, Diverge, SemLeitura };
    // The printer's open coupon against the current order: extra items the printer holds after
    // the order's last number are cancelled on it; Diverge (why in pMensagem) when the sums still
    // differ, SemLeitura when the printer does not answer. The order's next item number follows
    // the printer's. pAviso says when items were cancelled.
    ConferenciaECF ConfereItensECF(QString &pMensagem, QString *pAviso = nullptr);
    bool sItensECFEmDuvida = false;
    double RetornaTotalCupom(int pIDCupom);
    double RetornaTotalFormaPafCupom(int pID);
    bool VerificaDadosProduto();

    // One transaction for the whole walk, joining the one in progress (behind a savepoint) when
    // there is one; False and nothing changed on any failure.
    bool Movimenta_Estoque(int fTipoMov, DataSet &fItens);
    // fValor is the payment's whole value: the instalments are cut to the money decimals, the
    // remainder going to the last, so that they add up to it.
    bool Gerar_Contas(int fTipo, int fIDPedido, int fIDOS, int fIDContato, int fQuantPagtos, const QString &fFormaPag,
                      const QString &fContato, const QString &fDocContato, const QDateTime &fDataBase, double fValor);
    // The closing's check of a receivable form before any document is issued: at least one
    // instalment and every terms field a whole number. False with the reason in Mensagem.
    static bool VerificaFormaPagtoConta(int fQuantPagtos, const QString &fFormaPag, QString &Mensagem);
    // Whether the recharge row was written; its id in pID.
    bool GravaDadosRecarga(const QString &pDDD, const QString &pCelular, int *pID = nullptr);
    // The recharge row taken back (its card transaction was not confirmed).
    bool ExcluiDadosRecarga(int pID);

    // --- pharmacy benefit (DmNorvikVidaLink.cpp) ---
    // Whether an order that is not cancelled carries the authorisation.
    bool VerificaAutorizacao(const QString &NAutorizacao);
    // The order of the authorisation that was never sent to a device, 0 when none.
    int RetornaPedidoNaoEmitidoAutorizacao(const QString &NAutorizacao);
    // A new order holding the authorised medicines, in one transaction: its id, or 0 (nothing
    // kept, the operator told why) when a medicine is not registered or a save fails.
    int RegistraCupomAutorizaaco(const TSolicitacao &Solicitacao);
    // Sum of (reimbursement + subsidy) x quantity over the order's uncancelled items.
    double RetornaReembolsoVidaLink(int pID);
    bool VerificaNotaManualEmitida(const QString &Numero);
    bool VerificaProdutoGrade(int IDProduto, int IDCor, int IDTamanho);

    // --- restaurant tabs (DmNorvikMesas.cpp) ---
    // The open tabs (status 0); with a date, those opened on or before it.
    bool Dados_MesasAbertas(const QDate &pDataBase);
    bool Dados_MesasItens(int pID);
    // The order of tab pIDMesa, its items and their tax burden, written in one transaction: its
    // id, 0 when the tab does not exist or nothing could be written. The order's value is the
    // sum of the uncancelled items. Leaves CdsPedidos on it and CdsPedidoItens on its items.
    int RegistraFechamentoMesa(int pIDMesa);
    // The conference lines of tab pID (no line ends), dated with the tab's date and time or with
    // `agora` when given; empty when the tab does not exist.
    QStringList LinhasConferenciaMesa(int pID, const QDateTime &agora = QDateTime());

    // --- DAV and pre-sale documents, order files (DmNorvikDAV.cpp) ---
    ClientDataSet CdsDavPV;
    // Confirmed orders with a DAV (pTipo 1), PV (2) or either (0) number and no document yet.
    bool Dados_DavPrevendaAbertos(int pTipo);
    // Whether the order may still be turned into a document (the list's test on one row).
    static bool DavPrevendaEmAberto(const DataSet &pedido);
    bool VerificaExistenciaDAV(const QString &pNumDAV);
    // The text between the (n-1)-th and the n-th separator (after the last one when fewer).
    static QString RetornaCampoTexto(const QString &texto, QChar separador, int n);
    // Imports an order file into the open order datasets in one transaction: true when at least
    // one order was imported; CdsPedidos then stands on the last one. On a bad line nothing of
    // the file stays and the message names the line. A DAV number already imported is skipped
    // with a warning. The file is deleted once everything of this register in it is recorded.
    struct ImportacaoPedido
    {
        bool Apagar = false;   // the file was deleted
        int Linha = 0;         // the line that failed, 0 when none
        QString Erro;
        QList<int> Pedidos;    // ids of the imported orders
    };
    bool CarregaDadosClientDataSet(const QString &ArquivoTXT, ImportacaoPedido *resultado = nullptr);
    // The composite products with their parts and this company's stock of each part.
    bool GeraRelatorioEstoqueComposto(const QString &fNomeArquivo);

    // Kept totals of the current order's uncancelled items (changed by each item saved).
    struct TotaisPedido
    {
        int idPedido = -1;
        double v[12] = {};      // the twelve tax sums, in RetornaValoresTributarios' order
        double totalItens = 0;  // item totals, each cut to the money decimals
    };
    const TotaisPedido &totaisPedido() const { return m_totais; }

private:
    void criaPedidos();
    void criaMesasDAV();
    // GravaDataSet inside an EscopoGravacao of several posts of one dataset: raises on a refusal
    // and takes the applied rows as the dataset's state, so the next post updates them.
    static void gravaEmEscopo(ClientDataSet &ds);
    TotaisPedido m_totais;
    TotaisPedido m_deltaItens;   // changes of posted items not yet applied
    // RegistraItemECF's look at the printer after an item it did not confirm at once.
    bool conciliaItemECF(bool confirmado, QString *pAviso, int envios);
    // While InsereItemCupom saves a new item: the product the item was made from, as
    // DmProdutos->CdsProdutos holds it (0 otherwise).
    int m_idProdutoDoItem = 0;
    void criaFinanceiro();
    void criaAntesPAF();
    void criaDepoisPAF();
    void DataModuleDestroy();
    void erroNaCriacao(const Exception &e);
    void ajustaFormatos();
    void reabre(ClientDataSet &cds, const QStringList &sql, const std::vector<std::pair<QString, QVariant>> &params);
};

// The single instance of the running program (set by whoever creates the module).
extern TDmNorvik *DmNorvik;
