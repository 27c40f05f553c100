/*
 * Declares the driver that turns the generic fiscal printer operations of TVURiECFClass into the
 * byte commands of one printer family, with the three free functions that handle the wire format.
 * A command is framed by DarumaMontaComando, the bytes received are cut by DarumaExtraiRetorno,
 * and DarumaDecodifica reads the codes from the frame and the answer together. The model and
 * version found at activation decide which command set, field widths and features each operation
 * uses, so activation comes before printing. The library operations can also run on a driver that
 * was not activated, from files downloaded earlier.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"
#include "ecf/drivers/daruma/DarumaTabelas.h"

#include <QStringList>

// The printers one driver serves: the ESC-command printers (FS-315, FS-345), the FS-2000 and the
// printers with a detail memory (MFD), told apart at activation.
enum class TVURiModelosDaruma
{
    // fsIndefinido is what the driver holds until activation settles a model, so code that
    // switches on the model has to expect it.
    fs315, fs345, fs2000, fs600, fs2100T, fs600USB, fs700L, fs700H, fs700M, fsMACH1, fsMACH2, fsMACH3,
    fsIndefinido
};

// The frame of a command: ESC commands end in CR; FS commands carry the XOR of their bytes (and a
// NUL after a check byte that the printer would read as ESC, FS or GS); GS ACK carries the check
// byte alone.
QByteArray DarumaMontaComando(const QByteArray &cmd);
// The answer cut from the bytes received: from the last colon of the first run of colons to the
// end, once a CR follows it; empty before that.
QByteArray DarumaExtraiRetorno(const QByteArray &recebido);

// The codes of one answer.
struct DarumaCodigos
{
    // Zero means that nothing was reported. The answer ":10078010" to an FS F command gives erro
    // 10, estendido 78 and aviso 1: two digits, three digits, then two digits.
    int erro = 0, estendido = 0, aviso = 0;
};
// Error, extended error and warning of an answer to `frame` (versao "2000" for the FS-2000).
DarumaCodigos DarumaDecodifica(const QByteArray &frame, const QByteArray &resposta, const QString &versao);

// Answers to the readings are partly cached in the private fields. Any new command that changes a
// cached value on the printer must also drop the cached copy, or the getter keeps returning the
// old one.
class TVURiECFDaruma : public TVURiECFClass
{
public:
    explicit TVURiECFDaruma(ECFFacade *AOwner);
    ~TVURiECFDaruma() override;

    TVURiModelosDaruma ModeloDaruma() const { return fsModeloDaruma; }
    // The pause between tries of a command the printer asks to be sent again (ms).
    int PausaRetentativaMs = 100;

    // --- protocol ------------------------------------------------------------------------------
    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    // The kind of command decides how its answer may be read: an FS R answer carries register data
    // in the places where other answers carry error codes.
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    // Both arguments are references, so the override can change the received buffer and move the
    // deadline that its caller is waiting on.
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    bool VerificaFimImpressao(QDateTime &TempoLimite) override;
    void Ativar() override;
    QString GetNumVersao() override;
    TVURiECFEstado GetEstado() override;
    // Takes a register number from 1 to 578 and sends it as three digits, so "24" and "024" ask
    // for the same register. A number outside the range or a text raises an error before anything
    // is sent. NULs and blanks around the value are removed. The older printers have no registers:
    // the result is empty and nothing is sent.
    QByteArray RetornaInfoECF(const QString &Registrador) override;

    // --- getters -------------------------------------------------------------------------------
    QDateTime GetDataHora() override;
    QString GetNumCupom() override;
    QString GetNumCCF() override;
    QString GetNumReducoesZRestantes() override;
    QString GetNumGNF() override;
    QString GetNumGRG() override;
    QString GetNumCDC() override;
    QString GetNumCFC() override;
    QString GetNumECF() override;
    QString GetNumLoja() override;
    QString GetNumCRO() override;
    // The length depends on the printer: an FS-315 gives 6 characters and an FS-345 gives 8.
    QString GetNumSerie() override;
    QString GetNumSerieMFD() override;
    double GetTotalPago() override;
    double GetSubtotal() override;
    bool GetGavetaAberta() override;
    bool GetPoucoPapel() override;
    bool GetHorarioVerao() override;
    // The first call asks the printer and later calls use the kept answer, until
    // MudaArredondamento discards it.
    bool GetArredonda() override;
    bool GetParamDescontoISSQN() override;
    // An FS-345 is asked once and the answer is kept. An FS-315 gives an empty text.
    QString GetUsuarioAtual() override;
    QDateTime GetDataHoraSB() override;
    QDateTime GetDataMovimento() override;
    QDateTime GetDataHoraUltimaReducaoZ() override;
    QString GetSubModeloECF() override;
    QString GetNumCRZ() override;
    QString GetNumCOOInicial() override;
    int GetNumUltItem() override;
    double GetGrandeTotal() override;
    double GetVendaBruta() override;
    double GetTotalDescontos() override;
    double GetTotalCancelamentos() override;
    double GetTotalIsencao() override;
    double GetTotalNaoTributado() override;
    double GetTotalSubstituicaoTributaria() override;
    double GetTotalAcrescimos() override;
    double GetTotalTroco() override;
    double GetTotalDescontosISSQN() override;
    double GetTotalAcrescimosISSQN() override;
    double GetTotalCancelamentosISSQN() override;
    double GetTotalDescontosOPNF() override;
    double GetTotalAcrescimosOPNF() override;
    double GetTotalCancelamentosOPNF() override;
    double GetTotalSubstituicaoTributariaISSQN() override;
    double GetTotalIsencaoISSQN() override;
    double GetTotalNaoTributadoISSQN() override;
    QString GetCNPJ() override;
    QString GetIE() override;
    QString GetIM() override;
    QByteArray GetCliche() override;
    QString GetPAF() override;
    double GetTotalNaoFiscal() override;
    // Besides the text it returns, this fills the object behind DadosReducaoZClass. It raises an
    // error when the closing grand total is below the opening one, because their difference is the
    // day's gross sale. An FS-345 gives an empty text.
    QString GetDadosUltimaReducaoZ() override;

    // --- simple commands and readings ----------------------------------------------------------
    void LeituraX() override;
    // Replaces the content of Linhas. An FS-2000 leaves the list empty instead of keeping what the
    // caller had in it.
    void LeituraXSerial(QStringList &Linhas) override;
    // The date goes as ddMMyyHHmmss: 16/03/2026 23:50:01 is "160326235001". With a coupon open the
    // printer's refusal is raised as an error and the coupon stays open; it is not cancelled to
    // let the reduction pass.
    void ReducaoZ(const QDateTime &DataHora) override;
    void AbreGaveta() override;
    void MudaHorarioVerao() override;
    void MudaHorarioVerao(bool EHorarioVerao) override;
    void MudaArredondamento(bool Arredondar) override;
    void ImpactoAgulhas(int NivelForca) override;
    // The file stays in DirArquivos under the name the library gives it, such as
    // ATO_NFPTDM_DATA.TXT.
    void PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &DirArquivos,
                          const QString &NumeroSerie) override;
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
    // 18 flags in the printer's order (or 18 '1' for every document), filled with '1' to 31.
    static QByteArray MontaFlagsDocumentos(TVURiECFTipoDocumentoSet Documentos);

    // --- coupon --------------------------------------------------------------------------------
    void AbreCupom() override;
    // The MFD printers take an amount discount in a second command after the item. The older ones
    // take it inside the item as a percentage with two decimals: 1.00 off 2 x 5.00 becomes 10.00
    // %. An adjustment that such a percentage cannot express is refused before anything is sent.
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    // The FS-345 and the FS-2000 refuse this with EVURiECFCMDInvalido, since their item adjustment
    // travels inside the item command.
    void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                       const QString &TipoDescontoAcrescimo, int NumItem) override;
    void CancelaItemVendido(int NumItem) override;
    void CancelaItemVendidoParcial(int NumItem, double Quantidade) override;
    void CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto) override;
    // The sign picks the operation and the amount goes as its absolute value in cents, 12 digits:
    // -1.5 is sent as "1" and "000000000150", 0.5 as "3" and "000000000050". Zero goes as "1" with
    // zeros.
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void EstornaPagamento(const QString &CodFormaPagtoEstornar, const QString &CodFormaPagtoEfetivar, double Valor,
                          const QByteArray &Observacao) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    // Linked vouchers issued after the coupon are reversed first, from the newest back, and the
    // coupon itself is cancelled last.
    void CancelaCupom(int NumCOOCancelar) override;
    void LegendaInmetroProximoItem() override;
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao) override;
    void CancelaImpressaoCheque() override;

    // --- tables, reports and linked coupons ----------------------------------------------------
    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    // A rate that is already programmed is refused. The MFD printers choose the slot themselves,
    // so Posicao is not sent to them.
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    // The argument is a non-const reference, so the text passed in may be changed. The using
    // declaration below keeps the base overloads visible, which this override would otherwise
    // hide.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaTotalizadoresNaoTributados() override;
    void LerTotaisTotalizadoresNaoTributados() override;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    // Payment forms and non-fiscal vouchers are loaded in one pass, so both names lead to the same
    // method. Changing how forms are loaded changes the vouchers too.
    void CarregaComprovantesNaoFiscais() override { CarregaFormasPagamento(); }
    void LerTotaisComprovanteNaoFiscal() override { LerTotaisFormaPagamento(); }
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaRelatoriosGerenciais() override;
    // The counters come with the list itself, so reading the totals means loading the list again.
    void LerTotaisRelatoriosGerenciais() override { CarregaRelatoriosGerenciais(); }
    void ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao) override;
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;
    void AbreRelatorioGerencial(int Indice) override;
    // Long text is split at line feeds: the MFD printers get blocks of at most 619 bytes, the
    // FS-345 one command for each line.
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    // The shared method picks the command by the document that is open: on an MFD printer FS F D5
    // for a voucher and FS F E7 for a report.
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    // Closes a report or a linked voucher, each with its own command. With neither open, an MFD
    // printer is asked for its state and gets no closing command.
    void FechaRelatorio() override;

    // --- non-fiscal receipts and other operations ----------------------------------------------
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override;
    // IndiceBMP puts a stored bitmap before the text. Index 6 and negative values raise an error,
    // and a bar code in the text drops the bitmap.
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaNaoFiscal() override;
    void CancelaItemNaoFiscal(int AItem) override;
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto, const QByteArray &Obs,
                           int IndiceBMP) override;
    // The MFD printers have one command for this and do not get the two descriptions. The FS-345
    // registers a voucher item found by DescricaoCNF and then pays it with the form found by
    // DescricaoFPG.
    void Sangria(double Valor, const QByteArray &Obs, const QString &DescricaoCNF, const QString &DescricaoFPG,
                 int IndiceBMP) override;
    void Suprimento(double Valor, const QByteArray &Obs, const QString &DescricaoCNF, const QString &DescricaoFPG,
                    int IndiceBMP) override;
    void IdentificaOperador(const QString &Nome) override;
    void IdentificaPAF(const QString &NomeVersao, const QString &MD5) override;
    void CortaPapel(bool CorteParcial) override;
    bool DecodificaTexto(QChar Operacao, const QString &Texto, QString &Resposta) override;
    void SegundaViaVinculado() override;
    void ReimpressaoVinculado() override;
    // Calls to these two setters are ignored: nothing is stored and nothing is sent.
    void SetDecimaisPreco(int) override {}
    void SetDecimaisQtd(int) override {}
    QByteArray TraduzirTag(const QByteArray &ATag) override { return DarumaTraduzirTag(ATag); }
    QByteArray TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo) override
    {
        return DarumaTraduzirTagBloco(ATag, Conteudo, ConfigBarras());
    }
    void ComutaOnLine();
    TVURiECFComprovantesNaoFiscais *ComprovantesNaoFiscaisVinculado();
    TVURiECFComprovanteNaoFiscal *AchaCNFVincDescricao(const QString &Descricao);
    TVURiECFComprovanteNaoFiscal *AchaCNFVincIndice(const QString &Indice);

    // --- the maker's library -------------------------------------------------------------------
    void EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos) override;
    void EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                           TVURiECFTipoDocumentoSet Documentos) override;
    // A purpose that has no file by date, such as finRZ, is refused before the library is loaded.
    // A file left by an earlier run is not accepted as the result of this one.
    void ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal, const QByteArray &NomeArquivo,
                            TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade) override;
    void ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade,
                                TVURiECFTipoContador TipoContador) override;
    void ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo) override;
    void ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                const QByteArray &StrInicial, const QByteArray &StrFinal) override;
    // The index runs from 1 to 5 and the file has to be a .bmp. Both are checked before the
    // library is called.
    void ProgramarBitmapPromocional(int AIndice, const QByteArray &APathArquivo,
                                    TVURiAlinhamento AAlinhamento) override;

private:
    QByteArray EnviaComandoDaruma(const QByteArray &cmd);
    QByteArray envia(const QByteArray &cmd, int timeout = 0);
    // False as long as fsNumVersao is empty, so it tells nothing before the version has been read.
    bool fs2000() const { return fsNumVersao == QLatin1String("2000"); }
    bool classe345() const;
    int versaoNumero() const;
    QByteArray GetRet244();
    void LimpaDadosPagamento();
    void VerificaIndiceBitmap(int &IndiceBMP, const QByteArray &Texto);
    double totalRegistro(const char *registro);
    double campoF0(int pos, int n);
    QByteArray identificacao345(int pos, int n);
    QString DescricaoErroEstendido(int codigo) const { return DescricaoErroEstendidoDaruma(codigo); }
    void leituraParaLinhas(const QByteArray &cmd, int timeout, QStringList &Linhas);
    // f receives the loaded library and makes the calls. The serial port goes to the library
    // meanwhile, and the driver is active again afterwards, also when the library returns an
    // error.
    void chamaBiblioteca(const QString &pasta, bool emprestaDesdeInicio, const std::function<void(DriverKit::BibliotecaFabricante &)> &f,
                         const QString &gerado, const QByteArray &NomeArquivo, const QString &naoGerado);
    void configuraBiblioteca(DriverKit::BibliotecaFabricante &lib, const QString &pasta);
    void arquivoMFD(const QByteArray &NomeArquivo, TVURiECFFinalizaArqMFD Finalidade, bool porData,
                    const QByteArray &tipo, const QByteArray &inicial, const QByteArray &final);

    QString fsNumVersao, fsNumECF, fsNumLoja, fsUsuarioAtual, fsNumCRO, fsNumCupom, fsNumCCF, fsSubModeloECF;
    QByteArray fsRet244;
    TVURiModelosDaruma fsModeloDaruma = TVURiModelosDaruma::fsIndefinido;
    int fsErro = 0, fsErroSTD = 0, fsCodAviso = 0;
    bool fsEsperaFFCR = false;
    int fsNumUltimoItem = 0;
    double fsSubTotal = 0;
    double fsTotalAPagar = -987654;
    bool fsEmPagamento = false;
    QChar fsArredonda = QLatin1Char(' ');
    QChar fsTipoRel = QLatin1Char(' ');
    // The driver owns this list; pointers into it are borrowed and must not be deleted by callers.
    std::unique_ptr<TVURiECFComprovantesNaoFiscais> fsCNFVinc;
};

// Call this before selecting ecfDaruma as the model. Calling it again is harmless, as the tests do
// for each bench.
void RegistrarDriverDaruma();
