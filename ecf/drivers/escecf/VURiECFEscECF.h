#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

#include <QList>
#include <QStringList>
#include <memory>

// The standard binary protocol of fiscal printers (ESC/ECF): a command frame SOH, SEQ, CMD, EXT,
// length, parameters each ended by '|', and an 8-bit sum; answers with an error category (CAT),
// four return bytes (RET), the parameter block (TBR/BRS) and a check byte.

class TVURiECFEscECF;

// Which maker's rules apply (the brand text read at activation).
enum class TVURiMarcaEscECF { Outra, Bematech, Epson, Daruma };

class TVURiECFEscECFComando
{
public:
    quint8 CMD() const { return fsCMD; }
    // Clears EXT, TimeOut and the parameters.
    void setCMD(quint8 value);
    quint8 EXT = 0;
    quint8 SEQ = 0;
    // Seconds the printer may need for this command (0 = the device's time-out alone).
    quint32 TimeOut = 0;
    // Each parameter in its escaped text form (bytes below 32 or above 127, and the backslash
    // itself, as \xHH).
    const QList<QByteArray> &Params() const { return fsParams; }

    // A text parameter, trailing blanks removed. A '|' cannot travel inside a parameter (it ends
    // it): such a text is refused, never split.
    void AddParamString(const QByteArray &AString);
    // A register name ("15|0"): the bar is part of it.
    void AddParamRegistro(const QByteArray &Registrador);
    void AddParamInteger(qint64 AInteger);
    // value x 10^Decimais, to the nearest integer, a tie going to the even neighbour.
    void AddParamDouble(double AValor, int Decimais);
    // 'D' ddmmyyyy, 'H'/'T' hhnnss, anything else ddmmyyyyhhnnss; followed by FlagHV.
    void AddParamDateTime(const QDateTime &ADataHora, char Tipo = 'D', const QByteArray &FlagHV = {});
    // A parameter already in escaped form (a raw command given by the program).
    void AddParamEscapado(const QByteArray &Escapado) { fsParams << Escapado; }

    // The framed command; a parameter block above 512 bytes is refused, never cut.
    QByteArray Comando() const;

    static QByteArray Escapa(const QByteArray &bytes);
    // Every \xHH back to its byte; a backslash-x followed by anything else stays.
    static QByteArray DesfazEscapes(const QByteArray &escapado);

private:
    quint8 fsCMD = 0;
    QList<QByteArray> fsParams;
};

class TVURiECFEscECFRET
{
public:
    quint8 ECF = 0;
    quint8 Fisco = 0;
    quint8 SPR = 0;
    quint8 Fabricante = 0;
    const QByteArray &RET() const { return fsRET; }
    void setRET(const QByteArray &value);
    void Clear();

private:
    QByteArray fsRET;
};

class TVURiECFEscECFResposta
{
public:
    const QByteArray &Resposta() const { return fsResposta; }
    // Decodes a full or a short answer; the parameters are appended (a multi-block answer
    // gathers every block's).
    void setResposta(const QByteArray &value);
    void Clear(bool ClearParams);

    QList<QByteArray> Params;
    TVURiECFEscECFRET RET;
    quint8 SEQ = 0, CMD = 0, EXT = 0, CAT = 0;
    qint32 TBR = 0;
    QByteArray BRS;
    quint8 CHK = 0;

private:
    QByteArray fsResposta;
};

// "Categoria: n-text" CR LF "Motivo: m[-text]" of an answer's CAT and RET.
QString DescricaoErroEscECF(const TVURiECFEscECFResposta &Resposta, TVURiMarcaEscECF Marca);

// The serial link: SYN handshake, ACK then ENQ polling, busy answers, blocks, re-sends.
class TVURiECFEscECFProtocolo
{
public:
    explicit TVURiECFEscECFProtocolo(TVURiECFEscECF *AECFEscECF) : fpECFEscECF(AECFEscECF) {}
    virtual ~TVURiECFEscECFProtocolo() = default;
    virtual bool EhBiblioteca() const { return false; }
    virtual void Ativar();
    virtual void Desativar();
    virtual QByteArray EnviaComando_ECF(const QByteArray &ACmd);
    virtual bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite);
    void Sincroniza();
    QByteArray PreparaComando(const QByteArray &ACmd);
    bool Sincronizou() const { return fsSincronizou; }
    // The pause after an ACK-less busy answer, between busy polls and after a lost answer (ms);
    // and how long a missing answer waits before it counts as a failure.
    int PausaReenvioMs = 100;
    int PausaOcupadaMs = 50;
    int EsperaStatusMs = 1000;
    // How long one SYN waits for its two bytes (ms).
    int EsperaSincronismoMs = 2000;

protected:
    void SolicitaStatus(QByteArray &Retorno, QDateTime &TempoLimite);
    void reenvia(QByteArray &Retorno, QDateTime &TempoLimite);
    void conclui();

    quint8 fsFalhas = 0;
    bool fsACK = false;
    qint32 fsWAKCounter = 0;
    QDateTime fsTimeOutStatus;
    bool fsSincronizou = false;
    bool fsTentouSincronizar = false;
    quint8 fsSPR = 0;
    TVURiECFEscECF *fpECFEscECF;
};

// The same commands as text lines handed to the maker's library, which does the serial work.
class TVURiECFEscECFProtocoloEpsonDLL : public TVURiECFEscECFProtocolo
{
public:
    // Binds the three functions; a missing library or function raises.
    explicit TVURiECFEscECFProtocoloEpsonDLL(TVURiECFEscECF *AECFEscECF);
    bool EhBiblioteca() const override { return true; }
    void Ativar() override;
    void Desativar() override;
    QByteArray EnviaComando_ECF(const QByteArray &ACmd) override;
    bool VerificaFimLeitura(QByteArray &, QDateTime &) override { return true; }
    static QString NomeBiblioteca() { return QStringLiteral("InterfaceEpson.dll"); }

private:
    using FnAbrir = int (*)(int, int);
    using FnFechar = int (*)();
    using FnSend = int (*)(const char *, char *);
    std::unique_ptr<DriverKit::BibliotecaFabricante> fsLib;
    FnAbrir xEPSON_Serial_Abrir_Porta = nullptr;
    FnFechar xEPSON_Serial_Fechar_Porta = nullptr;
    FnSend xEPSON_Send_From_FileEX = nullptr;
    QByteArray BufferOut;
};

class TVURiECFEscECF : public TVURiECFClass
{
public:
    explicit TVURiECFEscECF(ECFFacade *AOwner);
    ~TVURiECFEscECF() override;

    TVURiECFEscECFComando &EscECFComando() { return fsEscECFComando; }
    TVURiECFEscECFResposta &EscECFResposta() { return fsEscECFResposta; }
    TVURiECFEscECFProtocolo &EscECFProtocolo() { return *fsEscECFProtocolo; }
    // The answer-memory file; empty = beside the program, by printer number.
    QString NomeArqMemoria;
    const QString &ArqMemoria() const { return fsArqMemoria; }
    TVURiMarcaEscECF Marca() const;
    bool IsBematech() const { return Marca() == TVURiMarcaEscECF::Bematech; }
    bool IsEpson() const { return Marca() == TVURiMarcaEscECF::Epson; }
    bool IsDaruma() const { return Marca() == TVURiMarcaEscECF::Daruma; }
    QString DescricaoErro(const TVURiECFEscECFResposta &R) const { return DescricaoErroEscECF(R, Marca()); }
    // The base activation (opens the port), for the link objects.
    void AtivarBase() { TVURiECFClass::Ativar(); }
    void DesativarBase() { TVURiECFClass::Desativar(); }

    // --- link ----------------------------------------------------------------------------------
    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    void Ativar() override;
    QByteArray RetornaInfoECF(const QString &Registrador) override;
    TVURiECFEstado GetEstado() override;

    // --- getters -------------------------------------------------------------------------------
    QString GetModeloStr() override;
    QDateTime GetDataHora() override;
    QString GetNumCupom() override { return param("1|1", 1); }
    QString GetNumECF() override { return fsNumECF; }
    QString GetNumLoja() override;
    QString GetNumSerie() override { return txt("15|4"); }
    QString GetNumVersao() override { return fsNumVersao; }
    double GetSubtotal() override;
    double GetTotalPago() override;
    QString GetNumReducoesZRestantes() override { return param("1|15", 1); }
    QString GetCNPJ() override { return txt("15|8"); }
    QString GetIE() override { return txt("15|9"); }
    QString GetIM() override { return txt("15|10"); }
    QByteArray GetCliche() override;
    QString GetUsuarioAtual() override { return QStringLiteral("1"); }
    QDateTime GetDataHoraSB() override;
    QString GetSubModeloECF() override { return fsModeloECF; }
    QString GetPAF() override { return QString::fromLatin1(fsPAF); }
    QDateTime GetDataMovimento() override;
    double GetGrandeTotal() override { return valor("4|1"); }
    QString GetNumCRO() override;
    QString GetNumCCF() override { return param("1|5", 1); }
    QString GetNumGNF() override { return param("1|2", 1); }
    QString GetNumGRG() override { return param("1|9", 1); }
    QString GetNumCDC() override { return param("1|8", 1); }
    QString GetNumCFC() override { return param("1|11", 1); }
    QString GetNumGNFC() override { return param("1|10", 1); }
    QString GetNumCRZ() override { return param("1|4", 1); }
    QString GetNumCFD() override { return param("1|7", 1); }
    QString GetNumNCN() override { return param("1|14", 1); }
    double GetVendaBruta() override { return valor("4|2"); }
    double GetTotalTroco() override { return valor("7|21"); }
    double GetTotalAcrescimos() override { return valor("4|8"); }
    double GetTotalCancelamentos() override { return valor("4|3"); }
    double GetTotalDescontos() override { return valor("4|4"); }
    double GetTotalSubstituicaoTributaria() override { return naoTributado(QStringLiteral("F")); }
    double GetTotalNaoTributado() override { return naoTributado(QStringLiteral("N")); }
    double GetTotalIsencao() override { return naoTributado(QStringLiteral("I")); }
    double GetTotalAcrescimosISSQN() override { return valor("4|9"); }
    double GetTotalCancelamentosISSQN() override { return valor("4|5"); }
    double GetTotalDescontosISSQN() override { return valor("4|6"); }
    double GetTotalIsencaoISSQN() override { return naoTributado(QStringLiteral("IS")); }
    double GetTotalNaoTributadoISSQN() override { return naoTributado(QStringLiteral("NS")); }
    double GetTotalSubstituicaoTributariaISSQN() override { return naoTributado(QStringLiteral("FS")); }
    QString GetNumCOOInicial() override { return param("8", 2); }
    int GetNumUltItem() override;
    QString GetDadosUltimaReducaoZ() override;
    bool GetGavetaAberta() override { return txt("16|1") == QLatin1String("1"); }
    bool GetPoucoPapel() override { return txt("16|2") > QLatin1String("0"); }
    bool GetHorarioVerao() override;
    bool GetParamDescontoISSQN() override { return true; }
    TVURiECFTipoDocumento GetTipoUltimoDocumento() override;

    void MudaHorarioVerao() override { MudaHorarioVerao(!GetHorarioVerao()); }
    void MudaHorarioVerao(bool EHorarioVerao) override;
    void IdentificaOperador(const QString &Nome) override;
    void IdentificaPAF(const QString &NomeVersao, const QString &MD5) override;
    QByteArray TraduzirTag(const QByteArray &ATag) override;
    QByteArray TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo) override;

    // --- coupon, payments, vouchers, non-fiscal receipts, reports ------------------------------
    void AbreCupom() override;
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                       const QString &TipoDescontoAcrescimo, int NumItem) override;
    void CancelaItemVendido(int NumItem) override;
    void CancelaItemVendidoParcial(int NumItem, double Quantidade) override;
    void CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void EstornaPagamento(const QString &CodFormaPagtoEstornar, const QString &CodFormaPagtoEfetivar, double Valor,
                          const QByteArray &Observacao) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    void SegundaViaVinculado() override;
    void ReimpressaoVinculado() override;
    int EstornaCCD(bool Todos) override;
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaItemNaoFiscal(int AItem) override { CancelaItemVendido(AItem); }
    void Sangria(double Valor, const QByteArray &Obs, const QString &DescricaoCNF, const QString &DescricaoFPG,
                 int IndiceBMP) override;
    void Suprimento(double Valor, const QByteArray &Obs, const QString &DescricaoCNF, const QString &DescricaoFPG,
                    int IndiceBMP) override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void FechaRelatorio() override;
    void CortaPapel(bool CorteParcial) override;
    void AbreGaveta() override;
    // The text fitted to Colunas (at most maxLinhas lines, 0 = any), each line ended by LF, the
    // last LF turned into NUL; Bematech lines padded to Colunas.
    QByteArray AjustaLinhasColunas(const QByteArray &Texto, int maxLinhas);
    // CR before every LF (not for Daruma; for Epson only on the library channel).
    QByteArray AjustaQuebrasDeLinha(const QByteArray &Texto);

    // --- tables, readings, Z, file functions ---------------------------------------------------
    void CarregaAliquotas() override;
    void LerTotaisAliquota() override { CarregaAliquotas(); }
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    void CarregaTotalizadoresNaoTributados() override;
    void LerTotaisTotalizadoresNaoTributados() override { CarregaTotalizadoresNaoTributados(); }
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    TVURiECFFormaPagamento *AchaFPGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase,
                                             bool IgnorarAcentos) override;
    void CarregaRelatoriosGerenciais() override;
    void LerTotaisRelatoriosGerenciais() override;
    void ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao) override;
    TVURiECFRelatorioGerencial *AchaRGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override;
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;
    TVURiECFComprovanteNaoFiscal *AchaCNFDescricao(const QString &Descricao, bool BuscaExata,
                                                   bool IgnorarCase) override;
    // Accents to base letters, other non-printable bytes to blanks, cut to 15.
    static QString AjustaDescricao(const QString &Descricao);

    void LeituraX() override;
    void LeituraXSerial(QStringList &Linhas) override;
    void ReducaoZ(const QDateTime &DataHora) override;
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                        bool Simplificada) override;
    void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                           bool Simplificada) override;
    void EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos) override;
    void EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                           TVURiECFTipoDocumentoSet Documentos) override;
    void ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade) override;
    void ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade,
                                TVURiECFTipoContador TipoContador) override;
    void ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo) override;
    void ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                const QByteArray &StrInicial, const QByteArray &StrFinal) override;
    void PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &DirArquivos,
                          const QString &NumeroSerie) override;

private:
    // One command: number, parameters, sent through the base transport.
    void envia(quint8 cmd, const std::function<void(TVURiECFEscECFComando &)> &params = {}, quint32 timeout = 0);
    QByteArray p(int i) const;
    QString param(const QString &registro, int i);
    QString txt(const QString &registro);
    double valor(const QString &registro);
    double naoTributado(const QString &prefixo);
    void consumidor(TVURiECFEscECFComando &c);
    void EnviaConsumidor();
    // Memory helpers.
    void memLimpa() { RespostasComando().Clear(); }
    void memSet(const QString &nome, const QByteArray &valor);
    QByteArray memGet(const QString &nome, bool *existe = nullptr) const;
    // Hundredths without dots and commas, / 100; `padrao` when missing or unreadable.
    double memValor(const QString &nome, double padrao) const;
    void memDoc(int n, bool comNumSerie);
    void SalvaRespostasMemoria(bool AtualizaVendaBruta = false);
    void LeRespostasMemoria();
    int EstornaCCDDe(int NumCupomFiscal, bool ADiante, int maximo);
    void cancelaCupom(int NumCOOCancelar, bool recuperacao);
    int posicaoNova(int quantos, const QString &ultimoIndice, const QString &Posicao) const;
    // Programs an entry of a table of `quantos` entries (the last of index `ultimoIndice`): the
    // position, the description fitted to the printer, then what `resto` adds.
    std::function<QString(const QByteArray &)> decodifica()
    {
        return [this](const QByteArray &b) { return QString(DecodificarPaginaDeCodigoECF(b)); };
    }
    void programaTabela(quint8 cmd, QByteArray &Descricao, int quantos, const QString &ultimoIndice,
                        const QString &Posicao, const std::function<void(TVURiECFEscECFComando &)> &resto);
    void reducaoZ(const QDateTime &DataHora, bool tentouSemData);
    void leituraSerial(quint8 cmd, const std::function<void(TVURiECFEscECFComando &)> &params, QStringList &Linhas);
    // File functions through the maker's own driver, on this component's device.
    std::unique_ptr<TVURiECFClass> CriaECFFabricante();
    void delega(const std::function<void(TVURiECFClass &)> &f, const std::function<void()> &semFabricante);
    void LeDadosRZPelaLMF(int crz);
    void linha(const QByteArray &Linha);

    QByteArray fsPAF;
    QString fsNumVersao, fsVersaoEscECF, fsNumECF, fsNumCRO, fsNumLoja;
    QDateTime fsDataHoraSB;
    TVURiECFEscECFComando fsEscECFComando;
    TVURiECFEscECFResposta fsEscECFResposta;
    std::unique_ptr<TVURiECFEscECFProtocolo> fsEscECFProtocolo;
    QString fsMarcaECF, fsModeloECF;
    bool fsEmPagamento = false;
    QString fsArqMemoria;
};

void RegistrarDriverEscECF();
