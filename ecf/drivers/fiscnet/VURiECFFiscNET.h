/*
 * Drives fiscal printers over a text protocol: one object collects a command's name and
 * parameters, another keeps the reply split into counter, return code, size and parameter lines,
 * and the driver class turns high-level operations into such exchanges. Many getters shown inline
 * are thin wrappers that pass a register name to a typed reader for money, integer, text, counter
 * or flag. The driver holds a single command object and a single reply object, shared by its
 * methods, so a command has to be named, filled and sent before another one is started. Values
 * needed later should be copied out of the reply first.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

#include <QStringList>

// A FiscNET command: "{Cont;Name;name=value name=value;Length}".
class TVURiECFFiscNETComando
{
public:
    void setNomeComando(const QString &nome);
    // Returns a reference to the stored name, so what the caller sees changes with the next
    // setNomeComando; copy it to keep the old one.
    const QString &NomeComando() const { return fsNomeComando; }
    // The value arrives as bytes, so the caller has already chosen its encoding; the name is still
    // a QString.
    void AddParamString(const QString &nome, const QByteArray &valor);
    void AddParamInteger(const QString &nome, qint64 valor);
    void AddParamDouble(const QString &nome, double valor);
    void AddParamBool(const QString &nome, bool valor);
    void AddParamDateTime(const QString &nome, const QDateTime &valor, QChar tipo);
    // A parameter line given whole (name=value, the value already in its form).
    void AddParamLinha(const QByteArray &linha);
    // Being const, this neither advances Cont nor drops the parameters; the number in the frame
    // has to be set beforehand through setCont.
    QByteArray Comando() const;
    const QList<QByteArray> &Params() const { return fsParams; }
    int Cont() const { return fsCont; }
    // Stores the number as given, with no range check, so keeping it within what the protocol
    // accepts is up to the caller.
    void setCont(int c) { fsCont = c; }
    // Starts at 0, the same value envia() takes as its default timeout.
    int TimeOut = 0;

private:
    QString fsNomeComando;
    QList<QByteArray> fsParams;
    int fsCont = 0;
};

// Keeps the raw reply next to the fields derived from it. The accessors are const and setResposta
// is the one way in, so the fields change together when a new reply is stored.
class TVURiECFFiscNETResposta
{
public:
    // Replaces the previous reply in place; references obtained earlier from Resposta() or
    // Params() then show the new content.
    void setResposta(const QByteArray &r);
    const QByteArray &Resposta() const { return fsResposta; }
    int Cont() const { return fsCont; }
    // Also 0 on a freshly built object, so a zero alone does not prove that a reply has arrived.
    int CodRetorno() const { return fsCodRetorno; }
    int Tamanho() const { return fsTamanho; }
    const QList<QByteArray> &Params() const { return fsParams; }
    // The value of a name ("" when absent).
    QByteArray Valor(const QByteArray &nome) const;

private:
    QByteArray fsResposta;
    int fsCont = 0, fsCodRetorno = 0, fsTamanho = 0;
    QList<QByteArray> fsParams;
};

// Printers of several makers that speak the FiscNET text protocol.
class TVURiECFFiscNET : public TVURiECFClass
{
public:
    explicit TVURiECFFiscNET(ECFFacade *AOwner);

    // Gives out the driver's own command object for modification. Methods that go through
    // comando() rename this same object, so do not call a printer getter between filling a command
    // here and sending it.
    TVURiECFFiscNETComando &FiscNETComando() { return fsFiscNETComando; }
    // A live view of the last stored reply, not a snapshot; a later exchange changes what this
    // reference shows.
    const TVURiECFFiscNETResposta &FiscNETResposta() const { return fsFiscNETResposta; }
    const QString &MarcaECF() const { return fsMarcaECF; }
    // Static, as is DocumentosToStr, so it can be called without a driver instance and cannot
    // depend on the connected printer.
    static QString DescricaoErroDLL(int r);
    static QString DocumentosToStr(TVURiECFTipoDocumentoSet d);
    QByteArray FormataTextoImpressao(const QByteArray &texto) const;
    // Reversals of credit/debit vouchers one cancellation may need, at most.
    int LimiteEstornos = 10;
    // In milliseconds, and public so that it can be adjusted for a slower or faster printer
    // without a setter.
    int PausaLeituraMs = 100;

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    // Both arguments are non-const references, so besides answering whether the reply is complete
    // this check can alter the receive buffer and move the deadline.
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    // The second argument of indicador is its tolerance for older versions. The drawer and cheque
    // sensors pass false, while low paper and summer time pass true, so the two groups do not
    // treat a printer lacking the indicator alike.
    bool GetGavetaAberta() override { return indicador("SensorGaveta", false); }
    bool GetPoucoPapel() override { return indicador("SensorPoucoPapel", true); }
    bool GetHorarioVerao() override { return indicador("HorarioVerao", true); }
    bool GetChequePronto() override { return indicador("SensorCheque", false); }
    QDateTime GetDataHora() override;
    QString GetNumVersao() override;
    // Surrounding whitespace is stripped, so " AB12 " becomes "AB12". The MFD serial number below
    // is returned without that step, so trim it before comparing the two.
    QString GetNumSerie() override { return QString::fromLatin1(LerTexto("NumeroSerieECF").trimmed()); }
    QString GetNumSerieMFD() override { return QString::fromLatin1(LerTexto("NumeroSerieMFD")); }
    QString GetNumECF() override;
    QString GetNumLoja() override;
    QString GetCNPJ() override { return QString::fromLatin1(LerTexto("CNPJ")); }
    QString GetIE() override { return QString::fromLatin1(LerTexto("IE")); }
    QString GetIM() override { return QString::fromLatin1(LerTexto("IM")); }
    // Left as raw bytes, unlike the neighbouring text getters that decode from Latin-1; the caller
    // decides how to decode it.
    QByteArray GetCliche() override { return LerTexto("Cliche"); }
    // Asks for 3 digits, whereas the other contador() getters here ask for 6.
    QString GetUsuarioAtual() override { return contador("ContadorProprietarios", 3); }
    // Answers from the stored field without talking to the printer, so it is empty until that
    // field has been filled.
    QString GetSubModeloECF() override { return fsModeloECF; }
    QString GetPAF() override;
    QString GetNumCupom() override { return contador("COO", 6); }
    QString GetNumCCF() override { return contador("CCF", 6); }
    QString GetNumCRO() override { return contador("CRO", 6); }
    QString GetNumCRZ() override { return contador("CRZ", 6); }
    QString GetNumGNF() override { return contador("GNF", 6); }
    QString GetNumGRG() override { return contador("GRG", 6); }
    QString GetNumCDC() override { return contador("CDC", 6); }
    QString GetNumCFC() override { return contador("CFC", 6); }
    QString GetNumReducoesZRestantes() override { return contador("CRZRestantes", 6); }
    QString GetNumCOOInicial() override { return contador("COOInicioDia", 6); }
    // LerInteiro yields 64 bits and the cast narrows to int, so the result is right only up to
    // 2147483647.
    int GetNumUltItem() override { return int(LerInteiro("ContadorDocUltimoItemVendido")); }
    // Not cached at this level: subtotal and amount paid are two separate readings. With 50.00 and
    // 30.00, a remainder of 20.00 holds only if nothing was registered between the two calls.
    double GetSubtotal() override { return LerMoeda("TotalDocLiquido"); }
    double GetTotalPago() override { return LerMoeda("TotalDocValorPago"); }
    // A double keeps about 15 significant decimal digits, which leaves roughly 13 before the
    // decimal point once cents are counted. Compare such totals with a tolerance instead of with
    // ==.
    double GetGrandeTotal() override { return LerMoeda("GT"); }
    double GetVendaBruta() override { return LerMoeda("TotalDiaVendaBruta"); }
    // The plain and ISSQN totals in this group come from different registers through separate
    // calls; neither getter adds the other, so a combined figure has to be summed by the caller.
    double GetTotalAcrescimos() override { return LerMoeda("TotalDiaAcrescimos"); }
    double GetTotalAcrescimosISSQN() override { return LerMoeda("TotalDiaAcrescimosISSQN"); }
    double GetTotalCancelamentos() override { return LerMoeda("TotalDiaCancelamentosIcms"); }
    double GetTotalCancelamentosISSQN() override { return LerMoeda("TotalDiaCancelamentosISSQN"); }
    double GetTotalDescontos() override { return LerMoeda("TotalDiaDescontos"); }
    double GetTotalDescontosISSQN() override { return LerMoeda("TotalDiaDescontosISSQN"); }
    double GetTotalTroco() override { return LerMoeda("TotalDiaTroco"); }
    double GetTotalSubstituicaoTributaria() override { return LerMoeda("TotalDiaSubstituicaoTributariaICMS"); }
    double GetTotalSubstituicaoTributariaISSQN() override { return LerMoeda("TotalDiaSubstituicaoTributariaISSQN"); }
    double GetTotalIsencao() override { return LerMoeda("TotalDiaIsencaoICMS"); }
    double GetTotalIsencaoISSQN() override { return LerMoeda("TotalDiaIsencaoISSQN"); }
    double GetTotalNaoTributado() override { return LerMoeda("TotalDiaNaoTributadoICMS"); }
    double GetTotalNaoTributadoISSQN() override { return LerMoeda("TotalDiaNaoTributadoISSQN"); }
    double GetTotalAcrescimosOPNF() override { return LerMoeda("TotalDiaAcrescimosNaoFiscais"); }
    double GetTotalCancelamentosOPNF() override { return LerMoeda("TotalDiaCancelamentosNaoFiscais"); }
    double GetTotalDescontosOPNF() override { return LerMoeda("TotalDiaDescontosNaoFiscais"); }
    TVURiECFTipoDocumento GetTipoUltimoDocumento() override;
    QDateTime GetDataMovimento() override;
    QDateTime GetDataHoraUltimaReducaoZ() override;
    QString GetDadosUltimaReducaoZ() override;
    bool GetArredonda() override;
    bool GetParamDescontoISSQN() override;

    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    // The rate text is a non-const reference and may come back rewritten. Declaring this overload
    // would hide the base class ones of the same name, which is why the using declaration follows.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    // Descricao is a non-const reference: pass a named variable, not a temporary, and expect that
    // it may be changed. The other two Programa methods taking a description work the same way.
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override;
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;
    void CarregaRelatoriosGerenciais() override;
    void LerTotaisRelatoriosGerenciais() override;
    void ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao) override;

    void AbreCupom() override;
    // TipoDescontoAcrescimo comes before DescontoAcrescimo here, and both are plain QStrings, so
    // the compiler will not notice if they are swapped.
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    // The two text arguments are in the opposite order to VendeItem: DescontoAcrescimo first, then
    // its type. Take care when passing values from one method to the other.
    void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                       const QString &TipoDescontoAcrescimo, int NumItem) override;
    void CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto) override;
    void CancelaItemVendido(int NumItem) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;
    int EstornaCCD(bool Todos) override;
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto, const QByteArray &Obs,
                           int IndiceBMP) override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    // Voucher lines share the report line path, with 0 as the bitmap index, so a change to
    // LinhaRelatorioGerencial affects both kinds of document.
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    void FechaRelatorio() override;
    void AbreGaveta() override;
    void PulaLinhas(int NumLinhas) override;
    void CortaPapel(bool CorteParcial) override;
    // A toggle: it reads the current state and requests the opposite, so true leads to a call with
    // false. Calling it twice undoes the change; use the overload below when a definite state is
    // wanted.
    void MudaHorarioVerao() override { MudaHorarioVerao(!GetHorarioVerao()); }
    void MudaHorarioVerao(bool EHorarioVerao) override;
    void IdentificaPAF(const QString &NomeVersao, const QString &MD5) override;
    void CancelaImpressaoCheque() override;
    QByteArray LeituraCMC7() override;
    void CorrigeEstadoErro(bool Reducao) override;
    QByteArray TraduzirTag(const QByteArray &ATag) override;
    QByteArray TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo) override;

    void LeituraX() override;
    // The captured text is handed back through Linhas, whereas LeituraX has no output argument.
    void LeituraXSerial(QStringList &Linhas) override;
    void ReducaoZ(const QDateTime &DataHora) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                           bool Simplificada) override;
    void LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                        bool Simplificada) override;
    void LeituraMFDSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                              TVURiECFTipoDocumentoSet Documentos) override;
    void LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList &Linhas,
                             TVURiECFTipoDocumentoSet Documentos) override;

    void EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos) override;
    void EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                           TVURiECFTipoDocumentoSet Documentos) override;
    void ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade) override;
    // The limits are bare integers whose meaning depends on TipoContador, so the same pair selects
    // different documents when the counter type changes.
    void ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade,
                                TVURiECFTipoContador TipoContador) override;
    void ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo) override;
    void ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                const QByteArray &StrInicial, const QByteArray &StrFinal) override;

    qint64 LerInteiro(const QByteArray &nome);
    double LerMoeda(const QByteArray &nome);
    QByteArray LerTexto(const QByteArray &nome);

private:
    // Returns a reference, so copy the values you need before sending again; binding the result to
    // a reference does not preserve it.
    const TVURiECFFiscNETResposta &envia(int timeout = 0);
    // Sets the name and sends nothing; the parameters and a call to envia() have to follow.
    void comando(const char *nome) { fsFiscNETComando.setNomeComando(QString::fromLatin1(nome)); }
    QString contador(const char *nome, int digitos);
    bool indicador(const char *nome, bool toleraVersaoAntiga);
    QDate lerData(const QByteArray &nome);
    // The field is passed by reference so that the base found for a prefix can be kept in a member
    // such as the two fsBase fields.
    int base(const char *prefixo, int &campo);
    void operador();
    QStringList captura(int pausaMs);
    // Can serve the four public fiscal memory readings: dates are pointers, so they can be null
    // when the range is given by reduction numbers, and Linhas can be null when nothing is to be
    // captured.
    void leituraMF(bool serial, const QDateTime *di, const QDateTime *df, int zi, int zf, bool simplificada, QStringList *Linhas);
    // Same scheme of nullable dates or a numeric range, but Linhas is a reference: this reading
    // always needs a list to deliver into.
    void leituraMFD(const QDateTime *di, const QDateTime *df, int ci, int cf, TVURiECFTipoDocumentoSet d, QStringList &Linhas);
    void identificaConsumidor(const char *cmd, const QString &doc, const QString &nome, const QString &end);
    // Generic over the list type and the callable that fills it. The unique_ptr comes by reference
    // so the list it owns can be replaced, and de and ate bound the indices to ask for.
    template <class L, class F>
    void carrega(std::unique_ptr<L> &lista, const char *cmd, const char *param, int de, int ate, const char *erroIndefinido, F preenche);
    // Library families and calls.
    enum class Familia { DataRegis, Elgin, Outras };
    Familia familia() const;
    // The callback receives the first library as a reference but the second as a pointer, which
    // can be null; test it before use.
    void chamaBiblioteca(const std::function<void(DriverKit::BibliotecaFabricante &, DriverKit::BibliotecaFabricante *)> &f);
    void abrePortaElgin(DriverKit::BibliotecaFabricante &lib, const QByteArray &porta, const QByteArray &pasta);
    // The limits are bytes, so porData must say whether they hold dates or counters, letting the
    // date and counter variants share one routine.
    void arquivoMFD(const QByteArray &ini, const QByteArray &fim, bool porData, const QByteArray &NomeArquivo,
                    TVURiECFFinalizaArqMFD Finalidade);
    void binario(bool mfd, const QByteArray &NomeArquivo, const QByteArray &ini, const QByteArray &fim);

    TVURiECFFiscNETComando fsFiscNETComando;
    TVURiECFFiscNETResposta fsFiscNETResposta;
    // Values kept between calls. MarcaECF() and GetSubModeloECF() return theirs directly, so an
    // empty string there means the field has not been filled.
    QString fsNumVersao, fsNumECF, fsNumLoja, fsPAF, fsMarcaECF, fsModeloECF, fsComandoVendeItem;
    // An int instead of a bool, so that the initial -1 stays distinct from both 0 and 1.
    int fsArredonda = -1;
    bool fsEmPagamento = false;
    int fsBaseTotalDiaMeioPagamento = 99, fsBaseTotalDiaNaoFiscal = 99;
};

// A free function, so a driver can be registered without first creating an instance of the class.
void RegistrarDriverFiscNET();
