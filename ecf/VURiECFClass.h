#pragma once
#include "ecf/ECFFacade.h"
#include "ecf/VURiECFDadosRZ.h"
#include "ecf/VURiECFRodape.h"
#include "ecf/VURiECFTipos.h"

#include <QDateTime>
#include <QStringList>
#include <chrono>
#include <exception>

class TVURiDevice;

// The abstract model driver. Every printer family derives from it and overrides what its
// printers do; every operation has a default here: a plain value, a composite of other
// operations, or the not-implemented error. It owns the command transport over the component's
// device channel, the wait window, the command log and the tables read from the printer.
//
// The wait never runs the application's event loop: reads block in 100 ms slices on the calling
// thread, and the wait window (ECFJanelaEspera) repaints and reads its own keys only.
class TVURiECFClass
{
public:
    // The owner is the component (ECFFacade); without one: "Essa Classe deve ser instanciada por
    // TVURiECF". The device is the owner's; nullptr owner device = an emulated printer.
    explicit TVURiECFClass(ECFFacade *AOwner);
    virtual ~TVURiECFClass();
    TVURiECFClass(const TVURiECFClass &) = delete;
    TVURiECFClass &operator=(const TVURiECFClass &) = delete;

    ECFFacade *Owner() const { return fpOwner; }
    TVURiDevice *Device() const { return fpDevice; }
    TVURiECFConfigBarras &ConfigBarras() const { return fpOwner->ConfigBarras(); }

    // --- settings (Part of the transport and the component) ----------------------------------
    int TimeOut() const;
    void setTimeOut(int seconds);
    bool Retentar = true;
    bool ControlePorta = false;
    bool BloqueiaMouseTeclado = true;
    bool ExibeMensagem = true;
    int TempoInicioMsg = 3;
    int IntervaloAposComando = 100;
    // The whole read of one answer never lasts longer than this (ms; 0 = five times TimeOut),
    // however the printer keeps sending, and never gathers more than TamanhoMaximoResposta bytes.
    int LimiteLeituraMs = 0;
    static constexpr qsizetype TamanhoMaximoResposta = 4 * 1024 * 1024;
    QString MsgAguarde = QStringLiteral("Aguardando a resposta da Impressora: %d segundos");
    QString MsgTrabalhando = QStringLiteral("Impressora está trabalhando");
    int MsgPoucoPapel = 30;
    bool AguardaImpressao = false;
    bool AguardandoResposta() const { return fpAguardandoResposta; }
    void setAguardandoResposta(bool value);
    bool IgnorarErroSemPapel = false;
    QByteArray ComandoEnviado;
    QByteArray RespostaComando;
    QByteArray ComandoLOG;
    QString ArqLOG;
    QString MsgRelatorio = QStringLiteral("Imprimindo %s  %dª Via ");
    int PausaRelatorio = 5;
    QString MsgPausaRelatorio = QStringLiteral("Destaque a %dª via, <ENTER> proxima, %d seg.");
    int LinhasEntreCupons = 7;
    int MaxLinhasBuffer = 0;
    bool DescricaoGrande = false;
    QString Operador;
    int DecimaisPreco() const { return fpDecimaisPreco; }
    int DecimaisQtd() const { return fpDecimaisQtd; }
    bool ArredondaPorQtd = false;
    bool ArredondaItemMFD = false;
    bool IgnorarTagsFormatacao = false;
    bool ModoPreVenda = false;
    quint16 PaginaDeCodigo = 0;
    // Trimmed, with a trailing separator when not empty.
    QString PathDLL() const;
    void setPathDLL(const QString &value) { fpPathDLL = value; }
    // The folder the makers' libraries are loaded from: PathDLL when it is absolute, beside the
    // program otherwise; never the system's library search.
    QString PastaDLL() const;

    int Colunas() const { return fpColunas; }
    int NumMaxLinhasRodape() const { return fpNumMaxLinhasRodape; }
    QString ModeloStr() { return GetModeloStr(); }
    const QString &RFDID() const { return fpRFDID; }
    bool MFD() const { return fpMFD; }
    bool Termica() const { return fpTermica; }
    bool IdentificaConsumidorRodape() const { return fpIdentificaConsumidorRodape; }
    bool Ativo() const { return fpAtivo; }
    void setAtivo(bool value);

    TVURiECFRodape &InfoRodapeCupom() { return *fpRodape; }
    // Replaces the footer object (owned).
    void setInfoRodapeCupom(std::unique_ptr<TVURiECFRodape> rodape);
    TVURiECFConsumidor &Consumidor() { return fpConsumidor; }
    TVURiECFDadosRZ &DadosReducaoZClass() { return fpDadosRZ; }
    TVURiInformacoes &RespostasComando() { return fpRespostasComando; }

    // Tables, loaded through the owner on first read.
    TVURiECFAliquotas *Aliquotas();
    TVURiECFTotalizadoresNaoTributados *TotalizadoresNaoTributados();
    TVURiECFFormasPagamento *FormasPagamento();
    TVURiECFRelatoriosGerenciais *RelatoriosGerenciais();
    TVURiECFComprovantesNaoFiscais *ComprovantesNaoFiscais();
    TVURiECFUnidadesMedida *UnidadesMedida();

    // Events.
    TVURiGravarLog OnGravarLog;
    TVURiECFMsgAguarde OnMsgAguarde;
    TVURiECFMsgRetentar OnMsgRetentar;
    TNotifyEvent OnMsgPoucoPapel;
    TNotifyEvent OnErrorSemPapel;
    TVURiECFOnChequeEstado OnChequeEstado;
    TNotifyEvent OnAguardandoRespostaChange;
    TVURiECFExibeErroEvent OnMsgErro; // never assigned by the component

    // --- wait window --------------------------------------------------------------------------
    quint16 FormMsgTeclaParaFechar = 0;
    TVURiFormMsgEstado FormMsgEstado = TVURiFormMsgEstado::fmsNenhum;
    bool FormMsgControla = true;
    bool FormMsgExiste() const { return fpFormMsgAberto; }
    bool FormMsgDoProcedure(const std::function<void()> &AProcedure, quint16 TeclaParaFechar);
    void FormMsgPinta(const QString &Texto);
    bool PodeExibirFormMsg();
    // The operator gave the printer up with the window's closing key (the window is still open).
    bool OperadorDesistiu() const
    {
        return fpFormMsgAberto && FormMsgEstado == TVURiFormMsgEstado::fmsAbortado;
    }
    // Reads the keys typed into the transport's wait window; when the operator gave the printer
    // up, EVURiECFTimeOut (as a printer that does not answer). For waits of the drivers' own.
    void VerificaDesistencia();
    // The last command ended because the operator gave the printer up: what it did is unknown.
    bool ComandoDesistido() const { return fpComandoDesistido; }
    void BloquearMouseTeclado(bool Bloqueia, bool LimparBuffer);
    void AguardaPausaRelatorio(int Via);
    void RelatorioGerencial(const QStringList &Relatorio, int Vias, int Indice);
    void CupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                        double Valor, const QStringList &Relatorio, int Vias);

    // --- transport ----------------------------------------------------------------------------
    QByteArray EnviaComando(const QByteArray &cmd);
    QByteArray EnviaComando(const QByteArray &cmd, int lTimeOut);
    QByteArray EnviaComando(const QByteArray &cmd, int lTimeOut, int lTempoInicioMsg);
    void GravaLog(const QByteArray &AString, bool Traduz = false);
    bool DoOnMsgRetentar(const QString &Mensagem, const QString &Situacao);
    void DoOnMsgPoucoPapel(const QString &Mensagem = {});
    // A new document: the next low-paper warning shows at once.
    void ZeraUltimaMsgPoucoPapel()
    {
        fpUltimoPoucoPapelMs = 0;
        fpTemPoucoPapel = false;
    }
    void DoOnErrorSemPapel();
    void DoOnChequeEstado(TVURiECFCHQEstado EstadoAtual, bool &Continuar);
    [[noreturn]] void DoOnMsgErro(const EVURiECFCMDInvalido &E);
    void AtivarPorta();
    void DesativarPorta();
    // A log line with the control bytes spelled out ("[STX]", "[231]").
    static QByteArray TraduzLog(const QByteArray &AString);

    // --- services for the drivers -------------------------------------------------------------
    void ImprimeLinhaALinha(const QByteArray &Texto, const QByteArray &Prefixo);
    double SomaTotalizadorNaoTributadoIndice(const QString &Indice);
    void PreparaDadosReducaoZ();
    // The uniform error of an operation a model does not have.
    [[noreturn]] void NaoImplementado(const QString &Operacao);
    [[noreturn]] void Recusa(const QString &Mensagem);

    // ============================================================================================
    // Virtual operations, in the order of the interface. Getters first.
    virtual QString GetModeloStr();
    virtual QDateTime GetDataHora();
    virtual QString GetNumCupom();
    virtual QString GetNumECF();
    virtual QString GetNumLoja();
    virtual QString GetNumSerie();
    virtual QString GetNumSerieMFD();
    virtual QString GetNumVersao();
    virtual double GetSubtotal();
    virtual double GetTotalPago();
    virtual QString GetNumReducoesZRestantes();
    virtual QString GetCNPJ();
    virtual QString GetIE();
    virtual QString GetIM();
    virtual QByteArray GetCliche();
    virtual QString GetUsuarioAtual();
    virtual QDateTime GetDataHoraSB();
    virtual QString GetSubModeloECF();
    virtual QString GetPAF();
    virtual QDateTime GetDataMovimento();
    virtual QDateTime GetDataHoraUltimaReducaoZ();
    virtual double GetGrandeTotal();
    virtual QString GetNumCRO();
    virtual QString GetNumCCF();
    virtual QString GetNumGNF();
    virtual QString GetNumGRG();
    virtual QString GetNumCDC();
    virtual QString GetNumCFC();
    virtual QString GetNumGNFC();
    virtual QString GetNumCRZ();
    virtual QString GetNumCFD();
    virtual QString GetNumNCN();
    virtual QString GetNumCCDC();
    virtual double GetVendaBruta();
    virtual double GetTotalTroco();
    virtual double GetTotalAcrescimos();
    virtual double GetTotalCancelamentos();
    virtual double GetTotalCancelamentosEmAberto();
    virtual double GetTotalDescontos();
    virtual double GetTotalSubstituicaoTributaria();
    virtual double GetTotalNaoTributado();
    virtual double GetTotalIsencao();
    virtual double GetTotalNaoFiscal();
    virtual double GetTotalAcrescimosISSQN();
    virtual double GetTotalCancelamentosISSQN();
    virtual double GetTotalDescontosISSQN();
    virtual double GetTotalIsencaoISSQN();
    virtual double GetTotalNaoTributadoISSQN();
    virtual double GetTotalSubstituicaoTributariaISSQN();
    virtual double GetTotalAcrescimosOPNF();
    virtual double GetTotalCancelamentosOPNF();
    virtual double GetTotalDescontosOPNF();
    virtual QString GetNumCOOInicial();
    virtual int GetNumUltItem();
    virtual QString GetDadosUltimaReducaoZ();
    virtual QString GetDadosReducaoZ();
    virtual TVURiECFEstado GetEstado();
    virtual bool GetGavetaAberta();
    virtual bool GetPoucoPapel();
    virtual bool GetHorarioVerao();
    virtual bool GetArredonda();
    virtual bool GetChequePronto();
    virtual bool GetParamDescontoISSQN();
    virtual TVURiECFTipoDocumento GetTipoUltimoDocumento();

    // Setters and hooks.
    virtual void SetDecimaisPreco(int value);
    virtual void SetDecimaisQtd(int value);
    // The framing hook: frame cmd, write it with EscreveComandoPorta until it returns true, keep
    // it in ComandoEnviado, read the answer with AguardaRespostaECF, check it.
    virtual QByteArray EnviaComando_ECF(const QByteArray &cmd);
    // A command that only reads (a status, a register, a counter) prints nothing and moves no
    // paper: the printer needs no rest after it. Each driver names its reads; an unknown
    // command keeps the pause.
    virtual bool ComandoDeLeitura(const QByteArray &cmd) const;
    // The rest after a successful command: IntervaloAposComando, except after a read; a model
    // whose manual asks for a rest between any two commands gives it as `minimoMs`. The rest is
    // the printer's, taken before the next command reaches it (EnviaComando waits for its end):
    // meanwhile the program goes on (the item shows, the next item is recorded).
    void PausaAposComando(const QByteArray &cmd, int minimoMs = 0);
    // Waits for the end of the rest of the last command, if it is not over.
    void AguardaFimDaPausa();
    // Commands sent so far (any outcome): a caller that saw nothing sent since its own last
    // command knows the printer's state without asking for it.
    quint64 ComandosEnviados() const { return fpComandosEnviados; }
    // Frames written to the port so far, resends included: each could have made the printer act.
    quint64 EscritasPorta() const { return fpEscritas; }
    // Rests taken after commands (whatever IntervaloAposComando is, 0 included).
    quint64 PausasAposComando() const { return fpPausas; }
    virtual void AguardaRespostaECF();
    // One byte within ms, as the device's LeByte (its time-out and line errors included). While a
    // command waits on a serial or TCP line the wait is read in short slices, so the wait window's
    // keys are seen: with `fimEspera` (the end of the whole acknowledgement wait) the window opens
    // when it may show, or once the wait has lasted TempoInicioMsg, and shows the count-down to it;
    // the answer that follows reads in the same window. The closing key (Esc) gives the printer up
    // at once: EVURiECFTimeOut, as a printer that does not answer.
    quint8 LeByteDoComando(int ms, const QDateTime &fimEspera = {});
    virtual bool EscreveComandoPorta(const QByteArray &cmd);
    // The end-of-answer test, given the bytes so far and the deadline (which it may move).
    virtual bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite);
    virtual bool VerificaFimImpressao(QDateTime &TempoLimite);
    virtual void VerificaEmLinha(int lTimeOut);
    virtual void ImprimeViasRelatorioGerencial(const QStringList &Relatorio, int Vias, int Indice);
    virtual void ImprimeViasCupomVinculado(const QStringList &Relatorio, int Vias);

    // Public operations.
    virtual void Ativar();
    virtual void Desativar();
    virtual void CarregaAliquotas();
    virtual void LerTotaisAliquota();
    virtual TVURiECFAliquota *AchaICMSAliquota(double Aliquota, QChar Tipo);
    virtual TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS);
    virtual TVURiECFAliquota *AchaICMSIndice(const QString &Indice);
    virtual void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao);
    virtual void CarregaTotalizadoresNaoTributados();
    virtual void LerTotaisTotalizadoresNaoTributados();
    virtual TVURiECFTotalizadorNaoTributado *AchaTotalizadorNaoTributadoIndice(const QString &Indice);
    virtual void CarregaFormasPagamento();
    virtual void LerTotaisFormaPagamento();
    virtual TVURiECFFormaPagamento *AchaFPGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase,
                                                     bool IgnorarAcentos);
    virtual TVURiECFFormaPagamento *AchaFPGIndice(const QString &Indice);
    virtual void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao);
    virtual void CarregaRelatoriosGerenciais();
    virtual void LerTotaisRelatoriosGerenciais();
    virtual TVURiECFRelatorioGerencial *AchaRGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase);
    virtual TVURiECFRelatorioGerencial *AchaRGIndice(const QString &Indice);
    virtual void ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao);
    virtual void CarregaComprovantesNaoFiscais();
    virtual void LerTotaisComprovanteNaoFiscal();
    virtual TVURiECFComprovanteNaoFiscal *AchaCNFDescricao(const QString &Descricao, bool BuscaExata,
                                                           bool IgnorarCase);
    virtual TVURiECFComprovanteNaoFiscal *AchaCNFIndice(const QString &Indice);
    virtual TVURiECFComprovanteNaoFiscal *AchaCNFFormaPagamento(const QString &CodFPG);
    virtual void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao);
    virtual void CarregaUnidadesMedida();
    virtual TVURiECFUnidadeMedida *AchaUMDDescricao(const QString &Descricao);
    virtual TVURiECFUnidadeMedida *AchaUMDIndice(const QString &Indice);
    virtual void ProgramaUnidadeMedida(QByteArray &Descricao);
    virtual bool EmLinha(int lTimeOut);
    virtual void AbreCupom();
    virtual void LegendaInmetroProximoItem();
    virtual void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                           double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                           const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                           int CodDepartamento);
    struct TVURiECFItemEx; // the parameters of VendeItemEx, below
    virtual void VendeItemEx(const TVURiECFItemEx &Item);
    virtual void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                               const QString &TipoDescontoAcrescimo, int NumItem);
    virtual void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape);
    virtual void CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto);
    virtual void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                 bool ImprimeVinculado, int CodMeioPagamento);
    virtual void EstornaPagamento(const QString &CodFormaPagtoEstornar, const QString &CodFormaPagtoEfetivar,
                                  double Valor, const QByteArray &Observacao);
    virtual void FechaCupom(const QByteArray &Observacao, int IndiceBMP);
    virtual void CancelaCupom(int NumCOOCancelar);
    virtual void CancelaItemVendido(int NumItem);
    virtual void CancelaItemVendidoParcial(int NumItem, double Quantidade);
    virtual void CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto);
    virtual void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                   const QByteArray &Obs, int IndiceBMP);
    virtual void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco);
    virtual void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs);
    virtual void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape);
    virtual void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                          bool ImprimeVinculado);
    virtual void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP);
    virtual void CancelaNaoFiscal();
    virtual void CancelaItemNaoFiscal(int AItem);
    virtual void Sangria(double Valor, const QByteArray &Obs, const QString &DescricaoCNF,
                         const QString &DescricaoFPG, int IndiceBMP);
    virtual void Suprimento(double Valor, const QByteArray &Obs, const QString &DescricaoCNF,
                            const QString &DescricaoFPG, int IndiceBMP);
    virtual int EstornaCCD(bool Todos);
    virtual void AbreGaveta();
    virtual void LeituraX();
    virtual void LeituraXSerial(QStringList &Linhas);
    virtual void ReducaoZ(const QDateTime &DataHora);
    virtual void AbreRelatorioGerencial(int Indice);
    virtual void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP);
    virtual void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto,
                                    const QString &CodComprovanteNaoFiscal, double Valor);
    virtual void LinhaCupomVinculado(const QByteArray &Linha);
    virtual void SegundaViaVinculado();
    virtual void ReimpressaoVinculado();
    virtual void FechaRelatorio();
    virtual void PulaLinhas(int NumLinhas);
    virtual void CortaPapel(bool CorteParcial);
    virtual void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                               const QDateTime &Data, const QString &Observacao);
    virtual void CancelaImpressaoCheque();
    virtual QByteArray LeituraCMC7();
    virtual void MudaHorarioVerao();
    virtual void MudaHorarioVerao(bool EHorarioVerao);
    virtual void MudaArredondamento(bool Arredondar);
    virtual void PreparaTEF();
    virtual void CorrigeEstadoErro(bool Reducao);
    virtual void ImpactoAgulhas(int NivelForca);
    // Dates and numbers of the same reading have distinct names.
    virtual void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                          bool Simplificada);
    virtual void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada);
    virtual void LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                QStringList &Linhas, bool Simplificada);
    virtual void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                   bool Simplificada);
    virtual void LeituraMFDSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                      TVURiECFTipoDocumentoSet Documentos);
    virtual void LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList &Linhas,
                                     TVURiECFTipoDocumentoSet Documentos);
    virtual void EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                    const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet Documentos);
    virtual void EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                                   TVURiECFTipoDocumentoSet Documentos);
    virtual void ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                    const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet Documentos,
                                    TVURiECFFinalizaArqMFD Finalidade);
    virtual void ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                        TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade,
                                        TVURiECFTipoContador TipoContador);
    virtual void ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo);
    virtual void ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                        const QByteArray &StrInicial, const QByteArray &StrFinal);
    virtual void PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  const QString &DirArquivos, const QString &NumeroSerie);
    virtual void IdentificaOperador(const QString &Nome);
    virtual void IdentificaPAF(const QString &NomeVersao, const QString &MD5);
    virtual QByteArray RetornaInfoECF(const QString &Registrador);
    virtual bool TestaPodeAbrirCupom();
    virtual bool DecodificaTexto(QChar Operacao, const QString &Texto, QString &Resposta);
    virtual void ProgramarBitmapPromocional(int AIndice, const QByteArray &APathArquivo,
                                            TVURiAlinhamento AAlinhamento);
    virtual QByteArray TraduzirTag(const QByteArray &ATag);
    virtual QByteArray TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo);
    virtual bool PossuiTagCodBarra(const QString &ATexto);
    virtual QByteArray CodificarPaginaDeCodigoECF(const QString &ATexto);
    virtual QString DecodificarPaginaDeCodigoECF(const QByteArray &ATexto);

    // The sixteen bar-code opening tags.
    static const QStringList &TagsCodBarra();

    // The parameters of VendeItemEx (the item of VendeItem with the tax details of the MFD models).
    struct TVURiECFItemEx
    {
        QString Codigo, Descricao, AliquotaICMS;
        double Qtd = 0, ValorUnitario = 0, ValorDescontoAcrescimo = 0;
        QString Unidade, TipoDescontoAcrescimo, DescontoAcrescimo;
        int CodDepartamento = -1;
        QString EAN13;
        int CasasDecimaisQtde = 0, CasasDecimaisValor = 0;
        QChar ArredondaTrunca = QLatin1Char('A');
        QString NCM, CFOP, InformacaoAdicional;
        double TotalDosTributos = 0;
        int OrigemProduto = 0;
        QString CST_ICMS;
        int ModalidadeBCICMS = 0;
        double PercentualReducaoBCICMS = 0;
        QString CSOSN;
        double ValorBaseCalculoSN = 0, ValorICMSRetidoSN = 0, AliquotaCalculoCreditoSN = 0, ValorCreditoICMSSN = 0;
        QString ItemListaServico, CodigoISS, NaturezaOperacaoISS;
        int IndicadorIncentivoFiscalISS = 0;
        QString CodigoIBGE;
        int ModalidadeBCICMSST = 0;
        double PercentualMargemICMSST = 0, PercentualReducaoBCICMSST = 0, ValorReducaoBCICMSST = 0,
               AliquotaICMSST = 0, ValorICMSST = 0, ValorICMSDesonerado = 0;
        int MotivoDesoneracaoICMS = 0;
        QString CST_PIS;
        double BaseCalculoPIS = 0, AliquotaPIS = 0, ValorPIS = 0, QuantidadeVendidaPIS = 0, ValorAliquotaPIS = 0;
        QString CST_COFINS;
        double BaseCalculoCOFINS = 0, AliquotaCOFINS = 0, ValorCOFINS = 0, QuantidadeVendidaCOFINS = 0,
               ValorAliquotaCOFINS = 0;
        QString CEST;
    };

protected:
    // Model data the drivers' constructors set.
    QString fpModeloStr = QStringLiteral("Não Definido");
    QString fpRFDID;
    int fpColunas = 48;
    int fpNumMaxLinhasRodape = 8;
    bool fpMFD = false;
    bool fpTermica = false;
    bool fpIdentificaConsumidorRodape = false;
    bool fpAtivo = false;
    TVURiECFEstado fpEstado = TVURiECFEstado::estNaoInicializada;
    int fpDecimaisPreco = 3;
    int fpDecimaisQtd = 3;

    std::unique_ptr<TVURiECFAliquotas> fpAliquotas;
    std::unique_ptr<TVURiECFTotalizadoresNaoTributados> fpTotalizadoresNaoTributados;
    std::unique_ptr<TVURiECFFormasPagamento> fpFormasPagamento;
    std::unique_ptr<TVURiECFRelatoriosGerenciais> fpRelatoriosGerenciais;
    std::unique_ptr<TVURiECFComprovantesNaoFiscais> fpComprovantesNaoFiscais;
    std::unique_ptr<TVURiECFUnidadesMedida> fpUnidadesMedida;

private:
    void LerResposta();
    void FormMsgAbre(quint16 TeclaParaFechar);
    void FormMsgFecha();
    // The keys typed into the window: only the closing key counts, the others are dropped.
    void FormMsgLeTeclas();
    bool JanelaDoTransporte() const { return fpFormMsgAberto && FormMsgControla; }
    void AbreJanelaDoComando();
    void FechaJanelaDoComando();

    ECFFacade *fpOwner;
    TVURiDevice *fpDevice;
    bool fpAguardandoResposta = false;
    quint64 fpComandosEnviados = 0;
    quint64 fpEscritas = 0;
    quint64 fpPausas = 0;
    std::chrono::steady_clock::time_point fpFimDaPausa{};
    QString fpPathDLL;
    std::unique_ptr<TVURiECFRodape> fpRodape;
    TVURiECFConsumidor fpConsumidor;
    TVURiECFDadosRZ fpDadosRZ;
    TVURiInformacoes fpRespostasComando;
    int fpBytesRecebidos = 0;
    qint64 fpUltimoPoucoPapelMs = 0;
    bool fpTemPoucoPapel = false;
    bool fpFormMsgAberto = false;
    // The open window belongs to the current command's waits (acknowledgement and answer).
    bool fpJanelaDoComando = false;
    QDateTime fpInicioComando;
    bool fpComandoDesistido = false;
};

// Shorthand for the item type.
using TVURiECFItemEx = TVURiECFClass::TVURiECFItemEx;
