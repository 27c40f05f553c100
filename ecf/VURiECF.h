/*
 * Gives the program a single object to work with one fiscal printer, whatever its model. Calls
 * enter through TVURiECF, which passes settings and readings to the driver held in fsECF, while
 * the port, bar code settings and tag processor stay in the component itself. The inline accessors
 * dereference fsECF without a test, so a driver has to be in place whenever one of them runs, even
 * with no model chosen. Component events are members here and driver events are stored in the
 * driver. Operations marked override also answer ECFFacade, which lets code that knows just that
 * interface call back into the component.
 */
#pragma once
#include "device/VURiDevice.h"
#include "device/VURiTagProcessor.h"
#include "ecf/ECFFacade.h"
#include "ecf/VURiECFAssinador.h"
#include "ecf/VURiECFClass.h"

#include <QMap>
#include <QStringList>

// The position of a name is its number, because ModeloECF() hands the value out as a plain int:
// ecfNenhum is 0, ecfBematech 2, ecfEpson 13 and ecfECFVirtual 17. Inserting a name in the middle
// renumbers the ones after it, so a new model belongs at the end.
enum class TVURiECFModelo {
    ecfNenhum, ecfNaoFiscal, ecfBematech, ecfSweda, ecfDaruma, ecfSchalter, ecfMecaf, ecfYanco, ecfDataRegis,
    ecfUrano, ecfICash, ecfQuattro, ecfFiscNET, ecfEpson, ecfNCR, ecfSwedaSTX, ecfEscECF, ecfECFVirtual
};
QString ModeloECFNome(TVURiECFModelo m);

// The Ato COTEPE 17/04 file name: BE + XY000067890 + 05/03/2026 -> "BE167890.53Q".
QString NomeArquivoCotepe(const QString &RFDID, const QString &NumSerie, const QDate &Data);
// 0..9, A..Z, and Z for anything larger.
QChar DigitoBase36(int v);

// Named ahead of its definition because ECFCriaDriver takes a reference to it, and the class in
// turn uses ECFCriaDriver in its own methods.
class TVURiECF;
// A bare declaration is enough for these three because the report methods take them by reference
// or pointer. Code that builds one and passes it on needs the full definition.
class TVURiECFDAVs;
class TVURiECFIdentificacaoPAF;
class TVURiECFInfoPaf;
using ECFCriaDriver = std::function<std::unique_ptr<TVURiECFClass>(TVURiECF &componente)>;

// Component events.
using TVURiECFEventoOnError = std::function<void(bool &Tratado)>;
using TVURiECFOnChangeEstado = std::function<void(TVURiECFEstado EstadoAnterior, TVURiECFEstado EstadoAtual)>;
using TVURiECFOnAbreCupom = std::function<void(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)>;
using TVURiECFOnVendeItem = std::function<void(const QString &Codigo, const QString &Descricao,
                                               const QString &AliquotaICMS, double Qtd, double ValorUnitario,
                                               double ValorDescontoAcrescimo, const QString &Unidade,
                                               const QString &TipoDescontoAcrescimo,
                                               const QString &DescontoAcrescimo)>;
using TVURiECFOnSubtotalizaCupom = std::function<void(double DescontoAcrescimo, const QByteArray &MensagemRodape)>;
using TVURiECFOnEfetuaPagamento = std::function<void(const QString &CodFormaPagto, double Valor,
                                                     const QByteArray &Observacao, bool ImprimeVinculado)>;
using TVURiECFOnFechaCupom = std::function<void(const QByteArray &Observacao, int IndiceBMP)>;
using TVURiECFOnCancelaItem = std::function<void(int NumItem)>;
using TVURiECFOnSangria = std::function<void(double Valor, const QByteArray &Obs, const QString &DescricaoCNF,
                                             const QString &DescricaoFPG)>;
using TVURiECFOnRelatorioGerencial = std::function<void(int Indice)>;
using TVURiECFOnErrorAbreRelatorioGerencial = std::function<void(bool &Tratado, int Indice)>;
using TVURiECFOnPAFCalcEAD = std::function<void(const QString &Arquivo)>;
using TVURiECFOnPAFGetKeyRSA = std::function<void(QByteArray &Chave)>;

// The fiscal printer (ECF) component: the one object through which the program drives a fiscal
// printer. It owns the device channel, the tag processor and one model driver, keeps no printer
// data of its own (every read asks the driver), labels each operation in the command log, fires
// its events and forwards to the driver's operation of the same name.
class TVURiECF : public ECFFacade
{
public:
    TVURiECF();
    ~TVURiECF() override;
    // The component holds unique_ptr members, and its driver is created from a reference to this
    // very object, so a copy would have a driver tied to someone else. Declaring the copies
    // deleted also leaves the class without a move, so it stays at one address for life.
    TVURiECF(const TVURiECF &) = delete;
    TVURiECF &operator=(const TVURiECF &) = delete;

    // --- model and drivers --------------------------------------------------------------------
    TVURiECFModelo Modelo() const { return fsModelo; }
    // Many settings and the driver events live inside the driver object, so whatever a change of
    // model does not carry over falls back to the new driver's defaults. Pointers and references
    // obtained from the old driver end with it.
    void setModelo(TVURiECFModelo value);
    // The drivers' constructors, registered by ecf/drivers (process-wide).
    static void RegistrarDriver(TVURiECFModelo modelo, ECFCriaDriver cria);
    // Test seam: this component builds this driver for the model, before the registered one.
    void setFabricaDriver(TVURiECFModelo modelo, ECFCriaDriver cria);
    // A borrowed pointer: fsECF keeps ownership, so never delete it, and fetch it again after
    // setModelo instead of storing it.
    TVURiECFClass *ECF() const { return fsECF.get(); }

    // --- device and settings ------------------------------------------------------------------
    TVURiDevice &Device() { return fsDevice; }
    TVURiTagProcessor &TagProcessor() { return fsTagProcessor; }
    QString Porta() const { return fsDevice.Porta(); }
    // Goes to the device directly and does not pass through the driver, unlike the time limit
    // below.
    void setPorta(const QString &v) { fsDevice.setPorta(v); }
    int TimeOut() const { return fsDevice.TimeOut(); }
    // Written through the driver but read back from fsDevice, so the two agree as long as the
    // driver hands the value on to the device.
    void setTimeOut(int v) { fsECF->setTimeOut(v); }
    bool ReTentar() const { return fsECF->Retentar; }
    // A plain assignment to a public field of the driver: no range check and no command to the
    // printer. Most of the one-line setters that follow work the same way, so a wrong value shows
    // up later, when the driver uses it.
    void setReTentar(bool v) { fsECF->Retentar = v; }
    bool ControlePorta() const { return fsECF->ControlePorta; }
    void setControlePorta(bool v) { fsECF->ControlePorta = v; }
    int IntervaloAposComando() const { return fsECF->IntervaloAposComando; }
    void setIntervaloAposComando(int v) { fsECF->IntervaloAposComando = v; }
    bool DescricaoGrande() const { return fsECF->DescricaoGrande; }
    void setDescricaoGrande(bool v) { fsECF->DescricaoGrande = v; }
    bool IgnorarTagsFormatacao() const { return fsECF->IgnorarTagsFormatacao; }
    void setIgnorarTagsFormatacao(bool v) { fsECF->IgnorarTagsFormatacao = v; }
    QString Operador() const { return fsECF->Operador; }
    void setOperador(const QString &v);
    QString MsgAguarde() const { return fsECF->MsgAguarde; }
    void setMsgAguarde(const QString &v) { fsECF->MsgAguarde = v; }
    QString MsgTrabalhando() const { return fsECF->MsgTrabalhando; }
    void setMsgTrabalhando(const QString &v) { fsECF->MsgTrabalhando = v; }
    bool ExibeMensagem() const { return fsECF->ExibeMensagem; }
    void setExibeMensagem(bool v) { fsECF->ExibeMensagem = v; }
    int TempoInicioMsg() const { return fsECF->TempoInicioMsg; }
    // Held down to the time limit in force at this moment: with TimeOut() at 3, a value of 5 is
    // stored as 3 and a value of 2 stays 2. Set the time limit first, since lowering it afterwards
    // does not bring this field down again. There is no lower bound, so a negative value passes
    // through.
    void setTempoInicioMsg(int v) { fsECF->TempoInicioMsg = qMin(v, TimeOut()); }
    bool ArredondaPorQtd() const { return fsECF->ArredondaPorQtd; }
    void setArredondaPorQtd(bool v) { fsECF->ArredondaPorQtd = v; }
    bool ArredondaItemMFD() const { return fsECF->ArredondaItemMFD; }
    void setArredondaItemMFD(bool v) { fsECF->ArredondaItemMFD = v; }
    bool BloqueiaMouseTeclado() const { return fsECF->BloqueiaMouseTeclado; }
    void setBloqueiaMouseTeclado(bool v) { fsECF->BloqueiaMouseTeclado = v; }
    int MsgPoucoPapel() const { return fsECF->MsgPoucoPapel; }
    void setMsgPoucoPapel(int v) { fsECF->MsgPoucoPapel = v; }
    QString MsgRelatorio() const { return fsECF->MsgRelatorio; }
    void setMsgRelatorio(const QString &v) { fsECF->MsgRelatorio = v; }
    int PausaRelatorio() const { return fsECF->PausaRelatorio; }
    void setPausaRelatorio(int v) { fsECF->PausaRelatorio = v; }
    QString MsgPausaRelatorio() const { return fsECF->MsgPausaRelatorio; }
    void setMsgPausaRelatorio(const QString &v) { fsECF->MsgPausaRelatorio = v; }
    int LinhasEntreCupons() const { return fsECF->LinhasEntreCupons; }
    void setLinhasEntreCupons(int v) { fsECF->LinhasEntreCupons = v; }
    int MaxLinhasBuffer() const { return fsECF->MaxLinhasBuffer; }
    void setMaxLinhasBuffer(int v) { fsECF->MaxLinhasBuffer = v; }
    quint16 PaginaDeCodigo() const { return fsECF->PaginaDeCodigo; }
    void setPaginaDeCodigo(quint16 v) { fsECF->PaginaDeCodigo = v; }
    int DecimaisPreco() const { return fsECF->DecimaisPreco(); }
    void setDecimaisPreco(int v);
    int DecimaisQtd() const { return fsECF->DecimaisQtd(); }
    void setDecimaisQtd(int v);
    QString ArqLOG() const { return fsECF->ArqLOG; }
    void setArqLOG(const QString &v) { fsECF->ArqLOG = v; }
    QString PathDLL() const { return fsECF->PathDLL(); }
    // A method call on the driver and not a field assignment, so the driver can react to the new
    // folder.
    void setPathDLL(const QString &v) { fsECF->setPathDLL(v); }
    bool IgnorarErroSemPapel() const { return fsECF->IgnorarErroSemPapel; }
    void setIgnorarErroSemPapel(bool v) { fsECF->IgnorarErroSemPapel = v; }
    bool AguardaImpressao() const { return fsECF->AguardaImpressao; }
    void setAguardaImpressao(bool v) { fsECF->AguardaImpressao = v; }
    // This flag and the two after it belong to the component, not to the driver, so replacing the
    // driver does not touch them.
    bool GavetaSinalInvertido = false;
    bool QuebraLinhaRodape = false;
    bool VerificarApenasNumeroSerieNoAAC = false;
    // Returns the component's own object for changing in place. Because it overrides the facade's
    // method, code holding just an ECFFacade reads the same settings the program wrote here.
    TVURiECFConfigBarras &ConfigBarras() override { return fsConfigBarras; }
    // The footer data sits in the driver. The reference ends with that driver, so ask for it again
    // after a change of model.
    TVURiECFRodape &InfoRodapeCupom() { return fsECF->InfoRodapeCupom(); }
    QString About() const { return QStringLiteral("VURiECF Ver: 1.0.0"); }
    // Ignores its argument: About() returns a fixed text, and the setter merely lets it be treated
    // as a read and write property.
    void setAbout(const QString &) {}
    // Serial ports (COM names) that belong to other devices (scales, pump controllers): the
    // printer search never writes to them.
    QStringList PortasExcluidas;

    // Label of the operation in the command log; empties the last frame and answer.
    QByteArray ComandoLOG() const { return fsECF->ComandoLOG; }
    // A bare string literal converts to QByteArray and, where Qt's ASCII casts are enabled, to
    // QString as well, which makes the call ambiguous. Wrap the text in the type you mean.
    void setComandoLOG(const QByteArray &v);
    // Texts go to the log in the ANSI code page.
    void setComandoLOG(const QString &v);

    // Read-only views onto the driver.
    int Colunas() const { return fsECF->Colunas(); }
    bool AguardandoResposta() const { return fsECF->AguardandoResposta(); }
    // Returned by value, so a caller may keep it. Take this and the answer below before the next
    // operation starts, because labelling that operation empties both.
    QByteArray ComandoEnviado() const { return fsECF->ComandoEnviado; }
    QByteArray RespostaComando() const { return fsECF->RespostaComando; }
    // A reference to the driver's parsed answers, not a copy: a later command can change what it
    // shows, and writing through it alters the driver's data.
    TVURiInformacoes &RespostasComando() { return fsECF->RespostasComando(); }
    QString ModeloStr() const { return fsECF->ModeloStr(); }
    QString RFDID() const { return fsECF->RFDID(); }
    bool MFD() const { return fsECF->MFD(); }
    bool Termica() const { return fsECF->Termica(); }
    bool IdentificaConsumidorRodape() const { return fsECF->IdentificaConsumidorRodape(); }
    // The customer data is kept in the driver, so changes made through this reference act on the
    // driver directly, and the reference does not outlive it.
    TVURiECFConsumidor &Consumidor() { return fsECF->Consumidor(); }
    int NumMaxLinhasRodape() const { return fsECF->NumMaxLinhasRodape(); }

    // --- driver events (kept in the driver; a model change carries every one) -----------------
    void setOnMsgAguarde(TVURiECFMsgAguarde f) { fsECF->OnMsgAguarde = std::move(f); }
    // There is one handler per event: setting it replaces the former one, and passing an empty
    // function removes it. The handler is moved into the driver, so whatever it captures must stay
    // alive as long as the driver can call it.
    void setOnAguardandoRespostaChange(TNotifyEvent f) { fsECF->OnAguardandoRespostaChange = std::move(f); }
    void setOnMsgPoucoPapel(TNotifyEvent f) { fsECF->OnMsgPoucoPapel = std::move(f); }
    void setOnMsgRetentar(TVURiECFMsgRetentar f) { fsECF->OnMsgRetentar = std::move(f); }
    void setOnGravarLog(TVURiGravarLog f) { fsECF->OnGravarLog = std::move(f); }
    void setOnErrorSemPapel(TNotifyEvent f) { fsECF->OnErrorSemPapel = std::move(f); }
    void setOnChequeEstado(TVURiECFOnChequeEstado f) { fsECF->OnChequeEstado = std::move(f); }

    // --- component events (the documents' operations fire them) -------------------------------
    TVURiECFOnChangeEstado OnChangeEstado;
    // These are public std::function members that start empty, and calling an empty one throws
    // std::bad_function_call, so the code that fires an event has to test it first. They are
    // stored here and so are untouched by a change of driver.
    TVURiECFOnAbreCupom OnAntesAbreCupom, OnDepoisAbreCupom;
    TVURiECFOnVendeItem OnAntesVendeItem, OnDepoisVendeItem;
    TVURiECFOnSubtotalizaCupom OnAntesSubtotalizaCupom, OnDepoisSubtotalizaCupom;
    // Observacao travels as bytes, like the operation's own argument, so a handler that shows it
    // must decode it with the right code page.
    TVURiECFOnEfetuaPagamento OnAntesEfetuaPagamento, OnDepoisEfetuaPagamento;
    TVURiECFOnFechaCupom OnAntesFechaCupom, OnDepoisFechaCupom;
    TNotifyEvent OnAntesCancelaCupom, OnDepoisCancelaCupom;
    TVURiECFOnCancelaItem OnAntesCancelaItemVendido, OnDepoisCancelaItemVendido;
    TVURiECFOnAbreCupom OnAntesAbreNaoFiscal, OnDepoisAbreNaoFiscal;
    TVURiECFOnSubtotalizaCupom OnAntesSubtotalizaNaoFiscal, OnDepoisSubtotalizaNaoFiscal;
    TVURiECFOnEfetuaPagamento OnAntesEfetuaPagamentoNaoFiscal, OnDepoisEfetuaPagamentoNaoFiscal;
    TVURiECFOnFechaCupom OnAntesFechaNaoFiscal, OnDepoisFechaNaoFiscal;
    TNotifyEvent OnAntesCancelaNaoFiscal, OnDepoisCancelaNaoFiscal;
    TVURiECFOnCancelaItem OnAntesCancelaItemNaoFiscal, OnDepoisCancelaItemNaoFiscal;
    // The four cash events share one signature, as both cash operations take the same arguments:
    // amount, note, and the descriptions of the receipt and of the payment form.
    TVURiECFOnSangria OnAntesSangria, OnDepoisSangria, OnAntesSuprimento, OnDepoisSuprimento;
    TNotifyEvent OnAntesLeituraX, OnDepoisLeituraX, OnAntesReducaoZ, OnDepoisReducaoZ;
    TVURiECFOnRelatorioGerencial OnAntesAbreRelatorioGerencial, OnDepoisAbreRelatorioGerencial;
    TNotifyEvent OnAntesAbreCupomVinculado, OnDepoisAbreCupomVinculado;
    TNotifyEvent OnAntesFechaRelatorio, OnDepoisFechaRelatorio;
    // A handler that sets Tratado to true stops the exception, so the caller of the operation sees
    // a normal return though the printer refused it. Under the protocol of ExecutaComEventos the
    // after-event then fires as well, so a handler that hides an error should leave some other
    // trace of it.
    TVURiECFEventoOnError OnErrorAbreCupom, OnErrorVendeItem, OnErrorSubtotalizaCupom, OnErrorEfetuaPagamento,
        OnErrorFechaCupom, OnErrorCancelaCupom, OnErrorCancelaItemVendido, OnErrorAbreNaoFiscal,
        OnErrorSubtotalizaNaoFiscal, OnErrorEfetuaPagamentoNaoFiscal, OnErrorFechaNaoFiscal,
        OnErrorCancelaNaoFiscal, OnErrorCancelaItemNaoFiscal, OnErrorSangria, OnErrorSuprimento, OnErrorLeituraX,
        OnErrorReducaoZ, OnErrorAbreCupomVinculado, OnErrorFechaRelatorio;
    // Kept apart from the other error events because it also receives the report index.
    // ExecutaComEventos passes just the flag to its error function, so the index has to be
    // captured in a small wrapper around this event.
    TVURiECFOnErrorAbreRelatorioGerencial OnErrorAbreRelatorioGerencial;
    TVURiECFOnPAFCalcEAD OnPAFCalcEAD;
    // The key comes back through the reference: the handler fills Chave, and leaving it alone
    // returns whatever the caller put there.
    TVURiECFOnPAFGetKeyRSA OnPAFGetKeyRSA;

    // The event protocol of an operation: before-event, the driver call guarded by the error
    // event (Tratado = true swallows the error), after-event when nothing escaped.
    static void ExecutaComEventos(const std::function<void()> &antes, const std::function<void()> &chamada,
                                  const std::function<void(bool &)> &erro, const std::function<void()> &depois);

    // --- activation ---------------------------------------------------------------------------
    bool Ativo() const override { return fsAtivo; }
    // The facade speaks in plain int and not in TVURiECFModelo, so compare the result with
    // int(TVURiECFModelo::...) and do not rely on literal numbers.
    int ModeloECF() override { return int(fsModelo); }
    // Does not compare with the present state: setAtivo(true) on an active component calls
    // Ativar() again, so both methods have to cope with being called twice in a row.
    void setAtivo(bool v) { v ? Ativar() : Desativar(); }
    void Ativar();
    void Desativar();
    bool TestarDialog();
    bool EmLinha(int lTimeOut = 1);
    QString MontaDadosReducaoZ();
    bool TestaPodeAbrirCupom();

    // --- state, counters and totals (never cached) --------------------------------------------
    QDateTime DataHora() override;
    QString NumCupom() override;
    // A second name for the same reading. It calls NumCupom() afresh, so using both in one
    // expression reads twice; keep the result in a variable when it is needed more than once.
    QString NumCOO() { return NumCupom(); }
    // The readings are not const because they may talk to the printer: they can take time, fail,
    // and add to the command log. Avoid them in loops or in code that just repaints a screen.
    QString NumECF() override;
    QString NumLoja() override;
    QString NumSerie() override;
    QString NumSerieMFD() override;
    QString NumVersao();
    double Subtotal();
    double TotalPago();
    QString NumReducoesZRestantes();
    QString CNPJ();
    QString IE();
    QString IM();
    QString Cliche();
    QString UsuarioAtual();
    QDateTime DataHoraSB();
    QString SubModeloECF();
    QString PAF();
    QDateTime DataMovimento() override;
    QDateTime DataHoraUltimaReducaoZ() override;
    double GrandeTotal() override;
    QString NumCRO() override;
    QString NumCCF() override;
    QString NumGNF() override;
    QString NumGRG() override;
    QString NumCDC() override;
    QString NumCFC() override;
    QString NumGNFC() override;
    QString NumCRZ() override;
    QString NumCFD() override;
    QString NumNCN() override;
    QString NumCCDC() override;
    double VendaBruta() override;
    double TotalTroco();
    double TotalAcrescimos() override;
    double TotalCancelamentos() override;
    double TotalCancelamentosEmAberto() override;
    double TotalDescontos() override;
    double TotalSubstituicaoTributaria() override;
    double TotalNaoTributado() override;
    double TotalIsencao() override;
    double TotalNaoFiscal() override;
    double TotalAcrescimosISSQN() override;
    double TotalCancelamentosISSQN() override;
    double TotalDescontosISSQN() override;
    double TotalIsencaoISSQN() override;
    double TotalNaoTributadoISSQN() override;
    double TotalSubstituicaoTributariaISSQN() override;
    double TotalAcrescimosOPNF() override;
    double TotalCancelamentosOPNF() override;
    double TotalDescontosOPNF() override;
    QString NumCOOInicial() override;
    int NumUltItem();
    QString DadosUltimaReducaoZ();
    QString DadosReducaoZ();
    // Gives a reference where the two methods above give text. A later reading can change the
    // object behind it, so copy the values that must survive.
    TVURiECFDadosRZ &DadosReducaoZClass();
    TVURiECFEstado Estado() override;
    // The state for the sale road: a coupon whose opening or last item the printer has just
    // accepted, with no command sent since, is in sale without asking; otherwise Estado().
    TVURiECFEstado EstadoNaVenda();
    bool GavetaAberta();
    bool PoucoPapel();
    bool HorarioVerao();
    bool Arredonda();
    bool ChequePronto();
    bool ParamDescontoISSQN();
    TVURiECFTipoDocumento TipoUltimoDocumento() override;
    QString MFAdicional();
    TVURiECFTotalizadoresNaoTributados *TotalizadoresNaoTributados();

    // --- tables -------------------------------------------------------------------------------
    TVURiECFAliquotas *Aliquotas();
    // The component has no table member of its own, so the pointer leads to a list kept by the
    // driver. Do not delete it, and fetch it again after a Carrega call or a change of model,
    // since either can replace the entries.
    TVURiECFFormasPagamento *FormasPagamento();
    TVURiECFRelatoriosGerenciais *RelatoriosGerenciais();
    TVURiECFComprovantesNaoFiscais *ComprovantesNaoFiscais();
    TVURiECFUnidadesMedida *UnidadesMedida();
    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    void CarregaTotalizadoresNaoTributados() override;
    void LerTotaisTotalizadoresNaoTributados();
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    void CarregaRelatoriosGerenciais() override;
    void LerTotaisRelatoriosGerenciais();
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override;
    void CarregaUnidadesMedida() override;
    // Takes a non-const reference, so the lookup is free to rewrite the caller's text. Pass a copy
    // when the original is still needed; a literal or a temporary does not compile. The result is
    // a pointer, so test it for null before use.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS);
    // Chosen when the rate is given as a number. Tipo defaults to a blank, which names no kind, so
    // two entries with the same rate but different kinds can be told apart by passing it.
    TVURiECFAliquota *AchaICMSAliquota(double Aliquota, QChar Tipo = QLatin1Char(' '));
    TVURiECFAliquota *AchaICMSIndice(const QString &Indice);
    TVURiECFTotalizadorNaoTributado *AchaTotalizadorNaoTributadoIndice(const QString &Indice);
    // The defaults ask for the loose search: not exact and ignoring case. Accents still count
    // unless IgnorarAcentos is passed as true, a choice the searches for reports and receipts do
    // not offer.
    TVURiECFFormaPagamento *AchaFPGDescricao(const QString &Descricao, bool BuscaExata = false,
                                             bool IgnorarCase = true, bool IgnorarAcentos = false);
    TVURiECFFormaPagamento *AchaFPGIndice(const QString &Indice);
    TVURiECFRelatorioGerencial *AchaRGDescricao(const QString &Descricao, bool BuscaExata = false,
                                                bool IgnorarCase = true);
    TVURiECFRelatorioGerencial *AchaRGIndice(const QString &Indice);
    TVURiECFComprovanteNaoFiscal *AchaCNFDescricao(const QString &Descricao, bool BuscaExata = false,
                                                   bool IgnorarCase = true);
    TVURiECFComprovanteNaoFiscal *AchaCNFIndice(const QString &Indice);
    TVURiECFComprovanteNaoFiscal *AchaCNFFormaPagamento(const QString &CodFPG);
    TVURiECFUnidadeMedida *AchaUMDDescricao(const QString &Descricao);
    TVURiECFUnidadeMedida *AchaUMDIndice(const QString &Indice);
    double SomaTotalizadorNaoTributadoIndice(const QString &Indice);
    // The caller's description stays as typed; a converted copy goes to the printer.
    void ProgramaAliquota(double Aliquota, QChar Tipo = QLatin1Char('T'), const QString &Posicao = {});
    // The non-const reference means a literal or a temporary is not accepted, so the caller needs
    // a named QString even though its text is left as it was. An empty Posicao, the default, names
    // no position.
    void ProgramaFormaPagamento(QString &Descricao, bool PermiteVinculado = true, const QString &Posicao = {});
    void ProgramaComprovanteNaoFiscal(QString &Descricao, const QString &Tipo = {}, const QString &Posicao = {});
    void ProgramaRelatoriosGerenciais(QString &Descricao, const QString &Posicao = {});
    void ProgramaUnidadeMedida(QString &Descricao);

    // --- the sale coupon ---------------------------------------------------------------------
    void AbreCupom(const QString &CPF_CNPJ = {}, const QString &Nome = {}, const QString &Endereco = {},
                   bool ModoPreVenda = false);
    void IdentificaConsumidor(const QString &CPF_CNPJ, const QString &Nome = {}, const QString &Endereco = {});
    void LegendaInmetroProximoItem();
    // The defaults make an adjustment a percentage discount: a ValorDescontoAcrescimo of 5 alone
    // means 5%, not 5.00 in money. With the default of 0 there is no adjustment and the two
    // markers do not matter. CodDepartamento uses -1 for no department, which leaves 0 free as a
    // real code.
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaICMS, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo = 0, const QString &Unidade = {},
                   const QString &TipoDescontoAcrescimo = QStringLiteral("%"),
                   const QString &DescontoAcrescimo = QStringLiteral("D"), int CodDepartamento = -1);
    // The item of VendeItem with the tax details of the MFD models.
    void VendeItemEx(TVURiECFClass::TVURiECFItemEx Item);
    // The two text markers come in the opposite order to VendeItem: here "D" is first and "%"
    // second. Both are QString, so swapped arguments compile without a warning. NumItem defaults
    // to 0, which names no particular item and fits the previous item of the method's name.
    void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo = 0, const QString &DescontoAcrescimo = QStringLiteral("D"),
                                       const QString &TipoDescontoAcrescimo = QStringLiteral("%"), int NumItem = 0);
    // The parameter called TipoAcrescimoDesconto takes the "D" marker here, which VendeItem calls
    // DescontoAcrescimo, and not the "%" marker its name suggests.
    void CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto = QStringLiteral("D"));
    void CancelaItemVendido(int NumItem);
    void CancelaItemVendidoParcial(int NumItem, double Quantidade);
    // Comes between the last item and the first payment. Unlike the item methods it has no marker
    // for discount or surcharge, so the sign of the value is all that can tell them apart.
    void SubtotalizaCupom(double DescontoAcrescimo = 0, const QByteArray &MensagemRodape = {});
    void CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto);
    // The form is given by its code in the printer's table, not by its description;
    // AchaFPGDescricao finds the entry when the caller has just the name. A sale split over
    // several forms needs one call for each.
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao = {},
                         bool ImprimeVinculado = false, int CodMeioPagamento = 0);
    // Two payment codes stand side by side, first the one to undo and then the one that takes its
    // place. Both are QString, so check the order at the call.
    void EstornaPagamento(const QString &CodFormaPagtoEstornar, const QString &CodFormaPagtoEfetivar, double Valor,
                          const QByteArray &Observacao = {});
    void FechaCupom(const QByteArray &Observacao = {}, int IndiceBMP = 0);
    // C++ picks a default argument by the static type of the caller's pointer or reference. A call
    // through ECFFacade therefore uses the default declared there, not this 0, so the two have to
    // be kept equal. The same holds for EstornaCCD.
    void CancelaCupom(int NumCOOCancelar = 0) override;
    // The PAF-ECF footer of the coupon; empties the fuel-dispense list.
    QString GetRodapePaf();
    // The same text, leaving the fuel-dispense list for a retried close.
    QString MontaRodapePaf();
    // The text kept in the component as encoded bytes. It is not the argument of the same name
    // passed to SubtotalizaCupom, nor the result of MontaRodapePaf.
    QByteArray MensagemRodape() const { return fsMensagemRodape; }

    // --- readings and fiscal files -----------------------------------------------------------
    // Raises unless the printer has a detail memory (MFD).
    void TestaSeE_MFD();
    void LeituraX();
    // The argument type picks the destination: a QStringList variable receives the lines, while a
    // QString is taken as the name of a file to write.
    void LeituraXSerial(QStringList &Linhas);
    void LeituraXSerial(const QString &NomeArquivo);
    // The default is an invalid QDateTime, meaning no date was given, so code must test isValid()
    // and not compare it with a date. A Z reduction closes the fiscal day and cannot be taken
    // back.
    void ReducaoZ(const QDateTime &DataHora = {});
    // Integers select a range of Z reductions and dates select a period. Keep both ends of the
    // same kind, as no overload mixes a number with a date.
    void LeituraMemoriaFiscal(int ReducaoInicial, int ReducaoFinal, bool Simplificada = false);
    void LeituraMemoriaFiscal(const QDateTime &DataInicial, const QDateTime &DataFinal, bool Simplificada = false);
    void LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas, bool Simplificada = false);
    void LeituraMemoriaFiscalSerial(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                    bool Simplificada = false);
    // File variants: Windows-1252, CR LF, an existing file replaced.
    void LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal, const QString &NomeArquivo,
                                    bool Simplificada = false);
    void LeituraMemoriaFiscalSerial(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                    const QString &NomeArquivo, bool Simplificada = false);
    // The last argument limits which kinds of document are read; by default docTodosSet() builds
    // the full set anew at each call, so changing a set obtained elsewhere does not alter the
    // default.
    void LeituraMFDSerial(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                          TVURiECFTipoDocumentoSet Documentos = docTodosSet());
    void LeituraMFDSerial(int COOInicial, int COOFinal, QStringList &Linhas,
                          TVURiECFTipoDocumentoSet Documentos = docTodosSet());
    void LeituraMFDSerial(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &NomeArquivo,
                          TVURiECFTipoDocumentoSet Documentos = docTodosSet());
    void LeituraMFDSerial(int COOInicial, int COOFinal, const QString &NomeArquivo,
                          TVURiECFTipoDocumentoSet Documentos = docTodosSet());
    // The file name is a QByteArray here, where LeituraMFDSerial takes a QString. The caller
    // therefore decides the encoding, which matters as soon as a path contains accented letters.
    void EspelhoMFD_DLL(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                        TVURiECFTipoDocumentoSet Documentos = docTodosSet());
    void EspelhoMFD_DLL(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                        TVURiECFTipoDocumentoSet Documentos = docTodosSet());
    void ArquivoMFD_DLL(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                        TVURiECFTipoDocumentoSet Documentos = docTodosSet(),
                        TVURiECFFinalizaArqMFD Finalidade = TVURiECFFinalizaArqMFD::finMFD);
    // This form has no defaults on purpose of its types: two integers alone do not say which
    // counter they belong to, so TipoContador has to be stated along with the documents and the
    // finality.
    void ArquivoMFD_DLL(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                        TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade,
                        TVURiECFTipoContador TipoContador);
    void ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo);
    void ArquivoMFD_Binario_DLL(const QByteArray &NomeArquivo);
    // The file name comes first and the range after it, the reverse of ArquivoMFD_DLL. The form
    // above without a range sets no limits at all.
    void ArquivoMFD_Binario_DLL(const QByteArray &NomeArquivo, const QDateTime &DataInicial, const QDateTime &DataFinal);
    void ArquivoMFD_Binario_DLL(const QByteArray &NomeArquivo, int COOInicial, int COOFinal);
    void MudaHorarioVerao();
    void MudaHorarioVerao(bool EHorarioVerao);
    void MudaArredondamento(bool Arredondar);
    void PreparaTEF();
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao);
    QByteArray LeituraCMC7();

    // --- PAF-ECF files (signed through the file signer) --------------------------------------
    bool AssinaArquivoComEAD(const QString &Arquivo);
    void PafMF_LX_Impressao();
    void PafMF_LMFC_Impressao(int CRZInicial, int CRZFinal);
    void PafMF_LMFC_Impressao(const QDateTime &DataInicial, const QDateTime &DataFinal);
    void PafMF_LMFS_Impressao(int CRZInicial, int CRZFinal);
    void PafMF_LMFS_Impressao(const QDateTime &DataInicial, const QDateTime &DataFinal);
    // The Espelho methods write to the given path while the Impressao ones take no path and use
    // the printer's paper. Both select the range in the same two ways, by CRZ or by date.
    void PafMF_LMFC_Espelho(int CRZInicial, int CRZFinal, const QString &PathArquivo);
    void PafMF_LMFC_Espelho(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo);
    void PafMF_LMFS_Espelho(int CRZInicial, int CRZFinal, const QString &PathArquivo);
    void PafMF_LMFS_Espelho(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo);
    void PafMF_LMFC_Cotepe1704(int CRZInicial, int CRZFinal, const QString &PathArquivo);
    void PafMF_LMFC_Cotepe1704(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo);
    // The integers are COO numbers here, whereas the LMFC and LMFS methods above take CRZ numbers.
    // Both are int, so passing the wrong counter compiles and simply selects another range.
    void PafMF_MFD_Espelho(int COOInicial, int COOFinal, const QString &PathArquivo);
    void PafMF_MFD_Espelho(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo);
    void PafMF_MFD_Cotepe1704(int COOInicial, int COOFinal, const QString &PathArquivo);
    void PafMF_MFD_Cotepe1704(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo);
    void GerarNotaGaucha(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo);
    // Takes a folder and not a file path, unlike the neighbouring methods.
    void PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &DirArquivos);
    // Binary downloads; signed: "EAD" + signature in the path with the extension ".TXT".
    void PafMF_ArqMF_Binario(const QString &APathArquivo, bool Assinar = true);
    void PafMF_ArqMFD_Binario(const QString &APathArquivo, const QDateTime &DataInicial, const QDateTime &DataFinal,
                              bool Assinar = true);

    // --- PAF-ECF reports (one management report each, one copy; an index of 0 or less prints the
    // report's own title block) ----------------------------------------------------------------
    // Sorts the caller's list.
    void PafMF_RelMeiosPagamento(TVURiECFFormasPagamento &AFormasPagamento, const QString &ATituloRelatorio = {},
                                 int AIndiceRelatorio = 0);
    // Sorts the caller's list.
    void PafMF_RelDAVEmitidos(TVURiECFDAVs &DAVsEmitidos, const QString &TituloRelatorio = {},
                              int IndiceRelatorio = 0);
    void PafMF_RelIdentificacaoPafECF(const TVURiECFIdentificacaoPAF *IdentificacaoPaf, int IndiceRelatorio = 0);
    void PafMF_RelParametrosConfiguracao(const TVURiECFInfoPaf *AInfoPafECF, int AIndiceRelatorio = 0);
    // For a caller that has just the profile text and no TVURiECFInfoPaf object to pass to the
    // form above.
    void PafMF_RelParametrosConfiguracao(const QString &APerfilRequisitos, int AIndiceRelatorio = 0);

    // --- DAV printed as a management report --------------------------------------------------
    void DAV_Abrir(const QDateTime &AEmissao, const QString &ADescrDocumento, const QString &ANumero,
                   const QString &ASituacao, const QString &AVendedor, const QString &AObservacao,
                   const QString &ACNPJCPF, const QString &ANomeCliente, const QString &AEndereco,
                   const QString &ANumFabricacao = {}, const QString &AMarca = {}, const QString &AModelo = {},
                   const QString &AAno = {}, const QString &APlaca = {}, const QString &ARenavam = {},
                   int AIndice = 0);
    // Belongs between DAV_Abrir and DAV_Fechar, since it prints into the management report that
    // DAV_Abrir opens. Discount and surcharge are separate amounts with no percentage marker,
    // unlike those of VendeItem.
    void DAV_RegistrarItem(const QString &ACodigo, const QString &ADescricao, const QString &AUnid,
                           double AQuantidade, double AVlrUnitario, double AVlrDesconto = 0, double AVlrAcrescimo = 0,
                           bool ACancelado = false);
    void DAV_Fechar(const QString &AObservacao = {}, double AVlrDesconto = 0, double AVlrAcrescimo = 0);
    // Counter and total live in the component and are read without asking the printer, so they can
    // be shown at no cost while items are being added.
    int DAVItemCount() const { return FDAVItemCount; }
    double DAVTotal() const { return FDAVTotal; }

    // --- operations the drivers reach back to (the documents build on them) -------------------
    TVURiDevice *DeviceECF() override { return &fsDevice; }
    // Starts a non-fiscal receipt, which then goes through registering items, subtotal, payment
    // and closing. There are no default arguments here, so a receipt with no named customer needs
    // three empty strings.
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override;
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaNaoFiscal() override;
    // Covers a whole receipt in one call, but its arguments leave room for just one item and one
    // payment form. A receipt with several of either has to go through the separate steps above.
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                           const QByteArray &Obs = {}, int IndiceBMP = 0);
    void CancelaItemNaoFiscal(int AItem);
    // Names the receipt and the payment form by description, where NaoFiscalCompleto wants their
    // codes. A printer whose tables use other words needs them passed in place of the defaults.
    void Sangria(double Valor, const QByteArray &Obs = {}, const QString &DescricaoCNF = QStringLiteral("SANGRIA"),
                 const QString &DescricaoFPG = QStringLiteral("DINHEIRO"), int IndiceBMP = 0);
    // Same arguments as Sangria with a different default receipt name. Both have operacaoCaixa as
    // their shared routine, so a change there affects withdrawals and deposits alike.
    void Suprimento(double Valor, const QByteArray &Obs = {},
                    const QString &DescricaoCNF = QStringLiteral("SUPRIMENTO"),
                    const QString &DescricaoFPG = QStringLiteral("DINHEIRO"), int IndiceBMP = 0);
    int EstornaCCD(bool Todos = true) override;
    void AbreGaveta();
    void CancelaImpressaoCheque();
    // The default lets the recovery include a Z reduction, which ends the fiscal day. Pass false
    // where that must not happen.
    void CorrigeEstadoErro(bool ReducaoZ = true);
    void ImpactoAgulhas(int NivelForca = 2);
    // Ends a management report or a linked coupon: neither has a closing method of its own. A
    // report left open blocks the printer from starting a sale, so call this on error paths too.
    void FechaRelatorio() override;
    void AbreRelatorioGerencial(int Indice) override;
    // Linha is bytes, so text from a QString has to be encoded first, for example with
    // CodificarPaginaDeCodigoECF. Call AbreRelatorioGerencial before the first line.
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, double Valor);
    // The facade's form, with the receipt code given explicitly. Three texts stand in a row, COO,
    // payment code and receipt code, and the compiler cannot notice when two of them are swapped.
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override;
    void PulaLinhas(int NumLinhas) override;
    void CortaPapel(bool CorteParcial) override;
    // Opens, prints and closes in one call, taking ordinary QString lines instead of bytes. Vias
    // is the number of copies, so the list is printed Vias times.
    void RelatorioGerencial(const QStringList &Relatorio, int Vias = 1, int Indice = 0);
    void CupomVinculado(const QString &COO, const QString &CodFormaPagto, double Valor, const QStringList &Relatorio,
                        int Vias = 1);
    void CupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                        double Valor, const QStringList &Relatorio, int Vias = 1);

    // A raw command of the model, through the driver's transport.
    QByteArray EnviaComando(const QByteArray &cmd);
    // Takes its own time limit for a command known to be slow, with no need to change the setting.
    // The bytes belong to one model's protocol and mean nothing to another driver.
    QByteArray EnviaComando(const QByteArray &cmd, int lTimeOut);

    // --- tags and code pages ------------------------------------------------------------------
    QByteArray DecodificarTagsFormatacao(const QByteArray &AString, bool CodificarPaginaDeCodigo = true);
    void TraduzirTag(const QByteArray &ATag, QByteArray &TagTraduzida);
    // For tags that enclose text: it needs the content as well as the tag, and the result in
    // BlocoTraduzido stands for the whole block. TraduzirTag above handles a tag on its own.
    void TraduzirTagBloco(const QByteArray &ATag, const QByteArray &ConteudoBloco, QByteArray &BlocoTraduzido);
    QByteArray CodificarPaginaDeCodigoECF(const QString &ATexto);
    // The reverse of CodificarPaginaDeCodigoECF. A round trip keeps just the characters that exist
    // in the printer's code page, so do not use the pair to store text.
    QString DecodificarPaginaDeCodigoECF(const QByteArray &ATexto);

    // --- search, arithmetic and identification ------------------------------------------------
    bool AcharECF(bool ProcuraModelo = true, bool ProcuraPorta = true, int ATimeOut = 3);
    // Fill PortasExcluidas before calling: the search tries ports by writing to them, and another
    // device on such a port would take the bytes as a command.
    bool AcharPorta(int ATimeOut = 3);
    // Changes Qtd in place and leaves the price alone, so the sale must go on with the adjusted
    // quantity and not with a copy taken earlier.
    void ArredondarPorQtd(double &Qtd, double ValorUnitario, int Precisao = -2);
    double CalculaTotalItem(double AValorUnitario, double AQtd, int ADecimais, QChar FlagAT);
    void IdentificaOperador(const QString &Nome);
    void IdentificaPAF(const QString &NomeVersao, const QString &MD5);
    QByteArray RetornaInfoECF(const QString &Registrador);
    // The answer comes back through Resposta, while the bool reports success. Test the bool first,
    // because an unsuccessful call may leave the old text there.
    bool DecodificaTexto(QChar Operacao, const QString &Texto, QString &Resposta);
    void ProgramarBitmapPromocional(int AIndice, const QByteArray &APathArquivo,
                                    TVURiAlinhamento AAlinhamento = TVURiAlinhamento::alCentro);

    // --- file signer --------------------------------------------------------------------------
    ECFAssinador *EAD() const { return fsEAD; }
    // Not owned; linking one frees the component's own signer.
    void setEAD(ECFAssinador *assinador);
    // The signer in use: the linked one, or one the component creates once through the
    // registered creator.
    ECFAssinador &Assinador();
    // Shared by the whole process. Register the creator before a component first needs its own
    // signer, since that signer is created once and a later registration does not replace it.
    static void RegistrarCriadorAssinador(ECFCriaAssinador cria);

    // Log-text forms of the values (Booleans -1 / 0, numbers in the general form).
    static QString LogBool(bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); }
    static QString LogFloat(double v);

private:
    // Looks in fsFabricas before the process-wide registry, which is how a component can use its
    // own driver for a model. The unique_ptr passes ownership to the caller.
    std::unique_ptr<TVURiECFClass> criaDriver(TVURiECFModelo modelo);
    void rotula(const char *label, bool sempre);
    double dois(double v);
    void procuraPortas();
    void enviaBlocoRelatorio(const QByteArray &bloco, int IndiceBMP);
    void enviaLinhaVinculado(const QByteArray &bloco);
    // Rewrites the list in place, so run it once: decoding lines that are already decoded would
    // spoil their accented letters.
    void decodificaLinhas(QStringList &Linhas);
    void enviaDAV(const QStringList &linhas);
    // Has to return to zero together with FDAVTotal when a new DAV opens, or the getters would mix
    // the figures of two documents.
    int FDAVItemCount = 0;
    double FDAVTotal = 0;
    // Common to both binary downloads, with mfd telling which memory is read. The MF form has no
    // period to offer, so the dates carry meaning just when mfd is true.
    void binarioAssinado(bool mfd, const QString &APathArquivo, const QDateTime &DataInicial,
                         const QDateTime &DataFinal, bool Assinar);
    // Common end of the file variants. The list is const, so decoding must come first.
    // Windows-1252 stores an accented letter such as é as the single byte E9, where UTF-8 would
    // use two and shift fixed columns.
    void gravaLinhas(const QStringList &Linhas, const QString &NomeArquivo);
    void operacaoCaixa(bool sangria, double Valor, const QByteArray &Obs, const QString &DescricaoCNF,
                       const QString &DescricaoFPG, int IndiceBMP);

    // Declared before fsECF and therefore destroyed after it, since members go in reverse order. A
    // driver that touches the port while shutting down still finds the device alive; moving this
    // line below fsECF would break that.
    TVURiDevice fsDevice;
    TVURiECFConfigBarras fsConfigBarras;
    TVURiTagProcessor fsTagProcessor;
    bool fsAtivo = false;
    // These search flags outlive the call that sets them, so each way out of a search has to clear
    // them, exceptions included, or the component would still look busy searching.
    bool fsProcurandoECF = false;
    bool fsProcurandoPorta = false;
    bool fsCancelouBusca = false;
    // Stored apart from the driver, so both must change together; otherwise ModeloECF() would
    // report one model while commands go to another.
    TVURiECFModelo fsModelo = TVURiECFModelo::ecfNenhum;
    int fsIndiceGerencial = 0;
    // Money summed in a double picks up small errors: 0.1 + 0.2 gives 0.30000000000000004. Round
    // to cents before comparing this with fsTotalPago, or a fully paid coupon can look unpaid.
    double fsSubTotalPagto = 0;
    double fsTotalPago = 0;
    int fsMemoItens = 0;
    bool fsIdentificarOperador = true;
    QString fsNumSerieCache;
    QByteArray fsMensagemRodape;
    TVURiECFEstado fpUltimoEstadoObtido = TVURiECFEstado::estNaoInicializada;
    // The driver and its command count when it last accepted an opening or an item.
    const TVURiECFClass *fsDriverEmVenda = nullptr;
    // Works as a stamp together with the driver pointer. If it was taken at 41 and the driver
    // still counts 41, nothing has been sent since and the coupon is in sale; one more command
    // makes it 42, and the state must be asked for again.
    quint64 fsComandosEmVenda = 0;
    // Call it after the driver has returned without an error. Marking earlier would report a sale
    // that the printer may still refuse.
    void marcaEmVenda();
    std::unique_ptr<TVURiECFClass> fsECF;
    // The linked signer belongs to whoever passed it to setEAD, who must keep it alive while it is
    // linked or unlink it before destroying it.
    ECFAssinador *fsEAD = nullptr;
    // Owned here, so it is freed with the component. It stays empty until a signer has to be
    // created.
    std::unique_ptr<ECFAssinador> fsEADInterno;
    // Drivers for this component alone, keyed by the model's number, so overriding one here leaves
    // other components on the registered driver.
    QMap<int, ECFCriaDriver> fsFabricas;
};
