/*
 * Drives an Epson fiscal printer: the operations of the general printer class become numbered
 * commands, framed with escapes and a checksum, and the printer's answers are decoded into status
 * words, a return code and fields. The driver owns one command object and one answer object and
 * reuses them, so whatever is needed from an answer must be copied before the next command goes
 * out. Commands travel as binary frames over the serial port or, when the maker's library holds
 * the port, as text through that library. Counters and totals come from kept answers, so several
 * getters can share one exchange.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

#include <QStringList>

#include <functional>
#include <memory>

class TVURiECFEpson;

// Every byte 02, 03 and 1A..1F preceded by ESC; and back.
QByteArray EpsonEscapeString(const QByteArray &s);
// Drops the ESC and keeps the byte after it, so 1B 02 78 gives 02 78. An ESC that ends the text
// has nothing to protect and stays: 1B 02 78 1B gives 02 78 1B.
QByteArray EpsonUnEscapeString(const QByteArray &s);
// The sum of the bytes modulo 65536, four upper-case hexadecimal digits.
QByteArray EpsonCheckSum(const QByteArray &s);
// The text of a return code (class, code); empty for success and for codes the table lacks.
QString DescricaoErroECFEpson(quint8 classe, quint8 codigo);
// Keys are class × 256 + code, so class 0A with code 13 is looked up as 0x0A13. A missing text
// does not mean success: 0013 has none and is still a refusal, so test the code and not the text.
const DriverKit::TabelaErros &TabelaErrosEpson();

// One command: two command bytes, two extension bytes, parameters, a sequence number.
class TVURiECFEpsonComando
{
public:
    // Takes exactly two bytes as four hexadecimal digits and throws EVURiECFErro otherwise, as for
    // "ABC". It also moves the sequence number on, so call it once for each command, before
    // reading Seq or building the frame.
    void setComando(const QString &value);
    // Same form as the command: "0004" becomes the bytes 00 04. The extension selects a variant of
    // a command; 0A18 cancels an item with 0004 and a coupon with 0008.
    void setExtensao(const QString &value);
    // The text may hold control bytes, because the frame escapes them: 41 1C 42 travels as 41 1B
    // 1C 42 and is not split at 1C. An empty parameter still takes its place in the frame.
    void AddParamString(const QByteArray &AString);
    void AddParamInteger(qint64 AInteger);
    // Numbers travel without a decimal point, the places being implied by the command: a payment
    // of 50 arrives as 5000 and a quantity of 2 as 2000. A wrong CasasDecimais therefore changes
    // the amount tenfold without any error.
    void AddParamDouble(int CasasDecimais, double ADouble);
    void AddParamBool(bool ABool);
    // Dates arrive at the printer as eight digits, day first: 1 March 2026 is 01032026.
    void AddParamDateTime(char Tipo, const QDateTime &ADateTime);
    const QList<QByteArray> &Params() const { return fsParams; }
    quint8 Seq() const { return quint8(fsSeq.Atual()); }
    int TimeOut = 0;
    // Builds 02, sequence, command, 1C, extension, then 1C before each parameter, 03 and the
    // checksum. Command 0A01 numbered 82 with two empty parameters is 02 82 0A 01 1C 00 00 1C 1C
    // 03, whose bytes add up to E6, so "00E6" follows. The sum is taken after escaping, and
    // command bytes are escaped too: 0E1A goes out as 0E 1B 1A.
    QByteArray FrameEnvio() const;
    // The form the maker's library takes: command and extension in hexadecimal, then the
    // parameters, joined by vertical bars. A bar inside a parameter would split it, so it is
    // replaced: "ITEM|A" goes out as "ITEM/A".
    QByteArray FrameEnvioDLL() const;
    QByteArray ComandoHex() const;

private:
    static QByteArray bytesHex(const QString &value, const QString &erro);
    QByteArray fsComando = QByteArray(2, '\0');
    // Two zero bytes until set, so a command without an extension still carries 00 00, as the
    // frame requires.
    QByteArray fsExtensao = QByteArray(2, '\0');
    QList<QByteArray> fsParams;
    // Starts at 81 and is advanced by setComando, so the first command carries 82; after FF it
    // returns to 81. The value 80 must stay out of the range because keep-alive frames use it.
    DriverKit::Sequencia fsSeq{0x81, 0xFF, 0x81};
};

// One answer, decoded.
class TVURiECFEpsonResposta
{
public:
    // Only stores the pointer, which lets the driver pass itself while it is still being built. A
    // null owner is accepted for decoding an answer apart from a driver.
    explicit TVURiECFEpsonResposta(const TVURiECFEpson *owner) : fsOwner(owner) {}
    // Throws EVURiECFErro on a wrong checksum, unless the owner's VerificaChecksum is off; a frame
    // that does not begin with 02 is refused in either case. Fields are separated before their
    // escapes are removed, so a field holding 41 1C 42 comes back whole.
    void setResposta(const QByteArray &value);
    const QByteArray &Resposta() const { return fsResposta; }
    quint8 Seq() const { return fsSeq; }
    int StatusPrinter() const { return fsStatusPrinter; }
    int StatusFiscal() const { return fsStatusFiscal; }
    // Four hexadecimal digits as text, "0000" for success; the first two are the class and the
    // last two the code.
    const QString &Retorno() const { return fsRetorno; }
    // The return code as a number (class × 256 + code).
    int CodigoRetorno() const;
    // May be empty for a refusal whose code the table lacks, so it must not decide whether the
    // command succeeded.
    QString DescRetorno() const;
    const QList<QByteArray> &Params() const { return fsParams; }
    // An index past the end gives an empty value, which looks the same as an empty field. Where a
    // field must be present, check Params().size() first.
    QByteArray Param(int i) const { return fsParams.value(i); }
    const QByteArray &ChkSum() const { return fsChkSum; }

private:
    // Not owned. In the driver the answer object is a member of its owner, so the pointer lasts as
    // long as the object.
    const TVURiECFEpson *fsOwner;
    QByteArray fsResposta, fsChkSum;
    quint8 fsSeq = 0;
    int fsStatusPrinter = 0, fsStatusFiscal = 0;
    QString fsRetorno;
    QList<QByteArray> fsParams;
};

// A printer refusal with its decoded return code (operations test the code, not the message).
class EVURiECFEpsonRetorno : public EVURiECFSemResposta
{
public:
    EVURiECFEpsonRetorno(const QString &msg, int codigo) : EVURiECFSemResposta(msg), Codigo(codigo) {}
    // Compared as a number of the form class × 256 + code, so the return code 0907 is 0x0907, or
    // 2311.
    int Codigo;
};

// Adds to the general class the Epson protocol, the kept answers and the loan of the port to the
// maker's library. The public waits and pauses are in milliseconds and can be shortened by the
// caller, which the tests do.
class TVURiECFEpson : public TVURiECFClass
{
public:
    explicit TVURiECFEpson(ECFFacade *AOwner);
    ~TVURiECFEpson() override;

    TVURiECFEpsonComando &EpsonComando() { return fsEpsonComando; }
    TVURiECFEpsonResposta &EpsonResposta() { return fsEpsonResposta; }
    // Turning this off accepts answers with a wrong sum; the start of the frame is still checked.
    bool VerificaChecksum = true;
    // How long IdentificaOperador waits for the printer to take the new name.
    int EsperaOperadorMs = 3000;
    // Cheque positions per bank (a relative name lies beside the program).
    QString ArquivoPosCheque = QStringLiteral("poscheque.dat");
    // How long a cheque print or a CMC-7 reading may keep the printer's status unchanged.
    int EsperaChequeMs = 120000;
    // The pause between two status polls (0001) while a cheque is printed or read.
    int PausaChequeMs = 300;
    // The unit of the pauses between the tries to take the port back from the maker's library.
    int PausaReativacaoMs = 1000;
    // Commands go through the maker's library (the port is the library's).
    bool UsarDLL() const { return fsUsarDLL; }

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    // `cmd`: the command's four hexadecimal digits ("0001").
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    // Both arguments are changed in place: while the printer is busy it sends keep-alive frames,
    // and the answer that comes after them is still accepted even when the time-out has passed
    // meanwhile.
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;

    // Finds the printer's line speed when the configured one gets no answer, and reads what the
    // printer can do, such as cheque printing and CMC-7, so those abilities are fixed until the
    // next activation. The port name "DLL" sends everything through the maker's library instead.
    void Ativar() override;
    void Desativar() override;
    // Derived from the fiscal status word: C000 is free, C001 a sale in progress, while 8001,
    // which lacks one of the two high bits, is unknown.
    TVURiECFEstado GetEstado() override;

    QDateTime GetDataHora() override;
    // The numbers passed here and below are field positions, counted from 0, in the answer to
    // 0907. Field 10 is not read by these getters. Values stay text with their leading zeros, as
    // "000123".
    QString GetNumCupom() override { return cache0907(0); }
    QString GetNumCRZ() override { return cache0907(1); }
    QString GetNumCRO() override { return cache0907(2); }
    QString GetNumGNF() override { return cache0907(3); }
    QString GetNumCDC() override { return cache0907(4); }
    QString GetNumGNFC() override { return cache0907(5); }
    QString GetNumGRG() override { return cache0907(6); }
    QString GetNumCCF() override { return cache0907(7); }
    QString GetNumCFC() override { return cache0907(8); }
    QString GetNumCFD() override { return cache0907(9); }
    QString GetNumNCN() override { return cache0907(11); }
    QString GetNumLoja() override;
    QString GetNumECF() override;
    QString GetCNPJ() override;
    QString GetIE() override;
    QString GetIM() override;
    QByteArray GetCliche() override;
    QString GetUsuarioAtual() override;
    QString GetNumSerie() override;
    QString GetNumSerieMFD() override;
    QString GetSubModeloECF() override;
    QString GetNumVersao() override;
    QDateTime GetDataHoraSB() override;
    QDateTime GetDataMovimento() override;
    QDateTime GetDataHoraUltimaReducaoZ() override;
    QString GetNumCOOInicial() override;
    QString GetNumReducoesZRestantes() override;
    // These positions belong to the answer to 0906; 4, 7 and 10 are skipped, so the numbering must
    // not be closed up.
    double GetGrandeTotal() override { return total0906(0); }
    double GetVendaBruta() override { return total0906(1); }
    double GetTotalCancelamentos() override { return total0906(2); }
    double GetTotalDescontos() override { return total0906(3); }
    double GetTotalCancelamentosISSQN() override { return total0906(5); }
    double GetTotalDescontosISSQN() override { return total0906(6); }
    double GetTotalAcrescimos() override { return total0906(8); }
    double GetTotalAcrescimosISSQN() override { return total0906(9); }
    double GetTotalCancelamentosOPNF() override { return total0906(11); }
    double GetTotalDescontosOPNF() override { return total0906(12); }
    double GetTotalAcrescimosOPNF() override { return total0906(13); }
    double GetTotalTroco() override { return total0906(14); }
    double GetTotalSubstituicaoTributaria() override { return total0906(15); }
    double GetTotalIsencao() override { return total0906(16); }
    double GetTotalNaoTributado() override { return total0906(17); }
    double GetTotalSubstituicaoTributariaISSQN() override { return total0906(18); }
    double GetTotalIsencaoISSQN() override { return total0906(19); }
    double GetTotalNaoTributadoISSQN() override { return total0906(20); }
    double GetTotalPago() override;
    double GetSubtotal() override;
    int GetNumUltItem() override;
    bool GetGavetaAberta() override;
    bool GetHorarioVerao() override;
    bool GetParamDescontoISSQN() override;
    bool GetPoucoPapel() override;
    bool GetChequePronto() override;
    TVURiECFTipoDocumento GetTipoUltimoDocumento() override;
    QString GetPAF() override;
    QString GetDadosUltimaReducaoZ() override;

    // Coupon.
    void AbreCupom() override;
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    // The two last texts stand in the opposite order to VendeItem's. Both are QString, so swapping
    // them compiles without a warning.
    void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                       const QString &TipoDescontoAcrescimo, int NumItem) override;
    void CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto) override;
    void CancelaItemVendido(int NumItem) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;

    // Non-fiscal.
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void CancelaItemNaoFiscal(int AItem) override;
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override;
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaNaoFiscal() override;
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto, const QByteArray &Obs,
                           int IndiceBMP) override;
    void Suprimento(double Valor, const QByteArray &Obs, const QString &DescricaoCNF, const QString &DescricaoFPG,
                    int IndiceBMP) override;
    TVURiECFComprovanteNaoFiscal *AchaCNFDescricao(const QString &Descricao, bool BuscaExata,
                                                   bool IgnorarCase) override;

    // Reports and linked coupons.
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    void FechaRelatorio() override;
    int EstornaCCD(bool Todos) override;

    // Small operations.
    void AbreGaveta() override;
    void PulaLinhas(int NumLinhas) override;
    void CortaPapel(bool CorteParcial) override;
    void MudaHorarioVerao() override;
    // Sends 0510 only if the printer's setting differs from the one asked for, because the command
    // does not say which setting is wanted.
    void MudaHorarioVerao(bool EHorarioVerao) override;
    void CorrigeEstadoErro(bool Reducao) override;
    void IdentificaOperador(const QString &Nome) override;
    void IdentificaPAF(const QString &NomeVersao, const QString &MD5) override;

    // Tables.
    void CarregaAliquotas() override;
    // Rates and their totals arrive together in one answer, as triples of code, rate and total, so
    // refreshing the totals means reading the table again.
    void LerTotaisAliquota() override { CarregaAliquotas(); }
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    // This overload would hide the base class's others; the using-declaration that follows keeps
    // them callable.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override { CarregaComprovantesNaoFiscais(); }
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;
    void CarregaRelatoriosGerenciais() override;
    void LerTotaisRelatoriosGerenciais() override { CarregaRelatoriosGerenciais(); }
    void ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao) override;

    // Readings.
    void LeituraX() override;
    void LeituraXSerial(QStringList &Linhas) override;
    // A refusal because a sale is open must reach the caller; the sale must not be cancelled to
    // let the reduction through.
    void ReducaoZ(const QDateTime &DataHora) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                           bool Simplificada) override;
    void LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                        bool Simplificada) override;

    QByteArray TraduzirTag(const QByteArray &ATag) override;
    QByteArray TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo) override;

    // Cheques.
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao) override;
    // Does nothing on a printer without a cheque station, where ImprimeCheque throws.
    void CancelaImpressaoCheque() override;
    // Starts the reader with 0721, polls 0001 until the cheque has been read, fetches the line
    // with 0724 and releases the reader with 0722. The release also happens when the wait times
    // out.
    QByteArray LeituraCMC7() override;

    // The maker's library.
    void EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos) override;
    void EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                           TVURiECFTipoDocumentoSet Documentos) override;
    void ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade) override;
    // Takes a range of Z reductions (CRZ). A range of COO is refused before the port is given up.
    void ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade,
                                TVURiECFTipoContador TipoContador) override;
    void ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo) override;
    void ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                const QByteArray &StrInicial, const QByteArray &StrFinal) override;
    // The library's numbers for a document set and for a file's purpose.
    static int DocumentosToNum(TVURiECFTipoDocumentoSet Documentos);
    static int TipoGeracaoDLL(TVURiECFFinalizaArqMFD Finalidade);
    // Nonzero for two purposes: 127 for finSintegra and 256 for finSPED.
    static int TipoArquivoDLL(TVURiECFFinalizaArqMFD Finalidade);
    // Every backslash doubled, unless the text already holds a doubled one.
    static QByteArray DuplicaBarras(const QByteArray &texto);

private:
    // Sends the prepared command; returns the answer object.
    TVURiECFEpsonResposta &envia(const QString &comando, const QString &extensao = QStringLiteral("0000"),
                                 const QList<QByteArray> &params = {}, int timeout = 0);
    void InicializaECF();
    QByteArray LeInfoImpressora(int Indice);
    void le0507();
    void LimpaCacheRetornos(bool LimparRespostas);
    QString cache0907(int campo);
    double total0906(int campo);
    TVURiECFEpsonResposta &cacheado(QByteArray &cache, const QString &comando);
    void guarda(const char *nome, int campo);
    void blocoConsumidor(const QString &extensao);
    void observacao(const QByteArray &Observacao);
    void enviaIdentificacaoPAF();
    void leituraSerial(const QString &primeiro, const QString &seguinte, const QList<QByteArray> &params,
                       QStringList &Linhas, bool fiscal);
    QList<QByteArray> quebraLinhas(const QByteArray &texto) const;
    QByteArray enviaPelaBiblioteca();
    QByteArray verificaRetorno();
    // Polls the status while `continua` returns true. The limit is EsperaChequeMs without a change
    // of status; past it EVURiECFTimeOut is thrown, so a printer stuck in one state cannot hold
    // the caller.
    void esperaStatus(const std::function<bool()> &continua, const QString &operacao);
    void LoadDLLFunctions();
    void AbrePortaSerialDLL();
    void fechaPortaBiblioteca();
    void reativa();
    // Frees the serial port, opens it through the library, runs `chamada` and then restores the
    // earlier state, also when the call fails. If the library already holds the port, it is
    // neither opened nor closed again; a driver that was inactive stays inactive.
    void comPortaDaBiblioteca(const std::function<void()> &chamada);
    // `faixa` says what the limits are: 0 for dates, 1 for CRZ, 2 for COO. `nomeEntreAspas` only
    // affects the error about a file not written, which quotes the name on some routes.
    void arquivoTexto(const QByteArray &NomeArquivo, const QByteArray &inicio, const QByteArray &fim, int faixa,
                      int mascara, int tipoGeracao, int tipoArquivo, const char *sufixo, bool nomeEntreAspas);

    TVURiECFEpsonComando fsEpsonComando;
    TVURiECFEpsonResposta fsEpsonResposta{this};
    bool fsTentaDetectarVelocidade = true;
    bool fsIsFBIII = false;
    // What the printer reported at activation; the cheque and CMC-7 operations refuse to start
    // without it.
    bool fsImprimeCheque = false, fsLeituraCMC7 = false;
    bool fsEmPagamento = false;
    quint8 fsByteACK = 0;
    int fsBytesIn = 0;
    QString fsNumVersao, fsNumECF, fsNumLoja, fsCNPJ, fsIE, fsIM, fsUsuarioAtual, fsSubModeloECF;
    QByteArray fsCliche;
    // Kept answers by command: reading NumCupom and then NumCRZ sends 0907 once.
    QByteArray fsRet0906, fsRet0907, fsRet080A;
    QString fsPAF1, fsPAF2;
    bool fsCancelando = false;
    bool fsUsarDLL = false;

    // The maker's library and its entry points (bound once, kept for the driver's life).
    std::unique_ptr<DriverKit::BibliotecaFabricante> fsBiblioteca;
    // The arguments are speed and port number: COM8 is passed as 8, the port name "DLL" as 0. Zero
    // is the result for success.
    int (*xEPSON_Serial_Abrir_Porta)(int, int) = nullptr;
    int (*xEPSON_Serial_Fechar_Porta)() = nullptr;
    // Start, end, kind of range, document mask, generation type, file type and a name prefix. The
    // library adds the ending itself, such as _ESP.txt, so the file has to be found under prefix
    // plus ending.
    int (*xEPSON_Obter_Dados_MF_MFD)(const char *, const char *, int, int, int, int, const char *) = nullptr;
    // Command text in, then a status header and the answer's fields joined by bars. The return
    // value counts separately: a nonzero one is an error whatever the header says.
    int (*xEPSON_Send_From_FileEXX)(const char *, char *, char *) = nullptr;
    int (*xEPSON_Obter_Arquivos_Binarios)(const char *, const char *, int, const char *, const char *) = nullptr;
    int (*xEPSON_Obter_Arquivo_Binario_MF)(const char *) = nullptr;
    int (*xEPSON_Obter_Arquivo_Binario_MFD)(const char *) = nullptr;
    int (*xEPSON_Config_Habilita_EAD)(int) = nullptr;
};

// The formatting tags of Epson printers, shared with the drivers of Epson-made printers that speak
// another protocol.
QByteArray EpsonTraduzirTag(TVURiECFClass &d, const QByteArray &ATag);
// EscECF: the ESC/ECF driver of an Epson-made printer (code128 in code set B, a final NUL).
QByteArray EpsonTraduzirTagBloco(TVURiECFClass &d, const QByteArray &ATag, const QByteArray &Conteudo,
                                 bool EscECF = false);

// Must run before a facade selects the ecfEpson model. Calling it again is harmless to the
// registration; the tests do so for each bench.
void RegistrarDriverEpson();
