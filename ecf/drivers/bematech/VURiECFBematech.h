/*
 * Declares the Bematech driver that serves the component's virtual interface. Ativar settles the
 * protocol first, since the framing, the status bytes after a command and the layout of several
 * registers depend on it. Commands go out through EnviaComando_ECF, and their status bytes stay in
 * the driver, so some getters answer from stored fields without sending anything. Tax and
 * adjustment totals are cut by position from one block of partial totals. File exports are left to
 * the maker's library, which needs the serial port for itself while it runs.
 */
#pragma once
#include "ecf/VURiCHQModelos.h"
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

#include <memory>

// Bematech fiscal printers. One driver serves both generations: the ESC protocol (commands after
// ESC, two status bytes) and the MFD protocol (commands after FS, two status bytes and a 16-bit
// extended status), chosen by the activation's probe.
class TVURiECFBematech : public TVURiECFClass
{
public:
    explicit TVURiECFBematech(ECFFacade *AOwner);
    ~TVURiECFBematech() override;

    // The frame of a command: STX, length, the command (prefixed), 16-bit sum.
    QByteArray MontaPacote(const QByteArray &cmd) const;
    bool Protocolo25MFD() const { return fs25MFD; }
    int ST1() const { return fsST1; }
    int ST2() const { return fsST2; }
    int ST3() const { return fsST3; }
    // 0 stands for no acknowledgement received, and it is the number the operator sees in "(ACK =
    // 0)".
    int ACK() const { return fsACK; }
    // Bytes of data the next answer carries before its status; < 0: a variable answer.
    int fsBytesResp = 0;
    // How long a variable answer may stay silent after its ETX before it counts as complete.
    int EsperaAposETXms = 1000;
    // The keys of the maker's library (installation settings).
    QByteArray ChaveMFD1, ChaveMFD2;

    // The message table: 8 ST1 texts, 8 ST2 texts, then ST3 codes 0..218.
    static const QStringList &Mensagens();
    // The table puts 16 status texts ahead of the extended ones, 16 + 219 = 235 entries, so 218 is
    // the last code with a text. From 219 on the result is empty, and the caller has to word the
    // error from the number.
    static QString TextoST3(int codigo);

    // A NAK makes the driver send the same frame again, and silence leads to two resends before
    // the operator is asked, if retrying is on. Once a frame is acknowledged, a printer that gives
    // no answer within the time-out ends in EVURiECFTimeOut. Error bits in the status become
    // exceptions too, so a plain return means the printer took the command.
    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    // A fixed answer is complete by count, data first and status bytes after. A variable one
    // brings its status first and ends with ETX and a silence. The two can't be exchanged: packed
    // digits may hold the byte 0x03 themselves, and a text has no length to count to.
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    // Asks for the status with command 19 until the printing is over. Esc in the wait window ends
    // the wait inside such a request, without sitting out its acknowledgement time.
    bool VerificaFimImpressao(QDateTime &TempoLimite) override;
    QByteArray RetornaInfoECF(const QString &Registrador) override;

    // Has to come before other commands: a printer refuses frames that carry the other
    // generation's prefix, and the readers pick register numbers and record layouts by the
    // protocol found here.
    void Ativar() override;

    // Getters.
    QDateTime GetDataHora() override;
    // The number arrives as packed digits and is returned as text with its leading zeros: the
    // bytes 00 01 23 give "000123".
    QString GetNumCupom() override;
    QString GetNumECF() override;
    QString GetNumLoja() override;
    QString GetNumSerie() override;
    QString GetNumSerieMFD() override;
    QString GetNumVersao() override;
    double GetSubtotal() override;
    double GetTotalPago() override;
    QString GetNumReducoesZRestantes() override;
    QString GetCNPJ() override;
    QString GetIE() override;
    QString GetIM() override;
    QByteArray GetCliche() override;
    QString GetUsuarioAtual() override;
    QDateTime GetDataHoraSB() override;
    QString GetSubModeloECF() override;
    QString GetPAF() override { return fsPAF; }
    // Invalid while no fiscal day is open, so callers test the date before comparing it with
    // today.
    QDateTime GetDataMovimento() override;
    QDateTime GetDataHoraUltimaReducaoZ() override;
    double GetGrandeTotal() override;
    QString GetNumCRO() override;
    QString GetNumCCF() override;
    QString GetNumGNF() override;
    QString GetNumGRG() override;
    QString GetNumCDC() override;
    QString GetNumCFC() override;
    QString GetNumGNFC() override;
    QString GetNumCRZ() override;
    QString GetNumCFD() override;
    QString GetNumNCN() override;
    QString GetNumCCDC() override { return QStringLiteral("0000"); }
    double GetVendaBruta() override;
    double GetTotalTroco() override;
    double GetTotalAcrescimos() override;
    double GetTotalCancelamentos() override;
    double GetTotalDescontos() override;
    // The argument is a position in the partial-totals block, and neighbouring totals lie 7 apart
    // (113, 120, 127). A position shifted by one slot would quietly report the total of another
    // tax treatment, with nothing to signal it.
    double GetTotalSubstituicaoTributaria() override { return totalParcial(127); }
    double GetTotalNaoTributado() override { return totalParcial(120); }
    double GetTotalIsencao() override { return totalParcial(113); }
    double GetTotalAcrescimosISSQN() override { return totalParcial(183); }
    double GetTotalCancelamentosISSQN() override { return totalParcial(190); }
    double GetTotalDescontosISSQN() override { return totalParcial(176); }
    double GetTotalIsencaoISSQN() override { return totalParcial(134); }
    double GetTotalNaoTributadoISSQN() override { return totalParcial(141); }
    double GetTotalSubstituicaoTributariaISSQN() override { return totalParcial(148); }
    double GetTotalAcrescimosOPNF() override { return totalParcial(414); }
    double GetTotalCancelamentosOPNF() override { return totalParcial(421); }
    double GetTotalDescontosOPNF() override { return totalParcial(407); }
    QString GetNumCOOInicial() override;
    int GetNumUltItem() override;
    QString GetDadosUltimaReducaoZ() override;
    // Starts from the flags of register 17: 0x01 is a sale, 0x03 a payment, 0x08 a blocked day.
    // With no flag set the dates decide: a movement date of 16/03/26 under a clock of 17/03/26
    // means the old day still needs its Z.
    TVURiECFEstado GetEstado() override;
    bool GetGavetaAberta() override;
    // Looks at the ST1 kept from an earlier answer and asks the printer nothing, so the result is
    // as old as that answer. 0x42 counts as low paper, 0x02 alone does not.
    bool GetPoucoPapel() override { return fsST1 & 0x40; }
    bool GetHorarioVerao() override;
    bool GetArredonda() override;
    bool GetChequePronto() override;
    bool GetParamDescontoISSQN() override;
    QString GetNumUsuarioMFD();

    // Coupon.
    void AbreCupom() override;
    // Picks the command by protocol and decimals. MFD uses '?' with price and quantity times 1000,
    // or the extended ">I" when item rounding is on, falling back to '?' if the printer does not
    // know it. ESC uses command 9 for a price of two decimals such as 9.90 and command 56 for
    // three, such as 4.345.
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                       const QString &TipoDescontoAcrescimo, int NumItem) override;
    void CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    // On the ESC protocol a one-cent item may be sold first so that the printer accepts the
    // cancellation. If the cancellation is refused even so, that item is cancelled by its number,
    // because otherwise it would stay in the open coupon.
    void CancelaCupom(int NumCOOCancelar) override;
    void CancelaItemVendido(int NumItem) override;
    void VendeItemEx(const TVURiECFItemEx &Item) override;

    // Non-fiscal.
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto, const QByteArray &Obs,
                           int IndiceBMP) override;
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    // Needs a voucher opened before; without one the call throws and the printer records nothing.
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override;
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaNaoFiscal() override;

    // Small operations.
    void AbreGaveta() override;
    void MudaHorarioVerao() override;
    // The printer's command 18 merely flips the setting, so the current state is read first and
    // nothing is sent when it already matches.
    void MudaHorarioVerao(bool EHorarioVerao) override;
    void MudaArredondamento(bool Arredondar) override;
    void ImpactoAgulhas(int NivelForca) override;
    void CortaPapel(bool CorteParcial) override;
    void IdentificaPAF(const QString &NomeVersao, const QString &MD5) override;
    void CorrigeEstadoErro(bool Reducao) override;

    // Readings.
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
    void LeituraMFDSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                              TVURiECFTipoDocumentoSet Documentos) override;
    void LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList &Linhas,
                             TVURiECFTipoDocumentoSet Documentos) override;

    // Tables.
    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    // Declaring one overload here hides the base class's others, which the using-declaration after
    // it brings back into view.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    // The totals come in the same register as the names, so refreshing them means loading the
    // whole table.
    void LerTotaisFormaPagamento() override { CarregaFormasPagamento(); }
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    TVURiECFFormaPagamento *AchaFPGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase,
                                             bool IgnorarAcentos) override;
    void CarregaRelatoriosGerenciais() override;
    void LerTotaisRelatoriosGerenciais() override { CarregaRelatoriosGerenciais(); }
    void ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao) override;
    // The withdrawal (SA) and supply (SU) entries are made first and stand at positions 0 and 1,
    // ahead of those read from the printer. If a register is refused midway the error goes to the
    // caller and the next call loads from the start.
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override { CarregaComprovantesNaoFiscais(); }
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;

    // Reports, linked coupons, cheques, tags.
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    // The command carries the payment form's 16-character description, not its code, so the form
    // must be found in the loaded table. The coupon number is padded to six digits: "123" goes as
    // "000123".
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override;
    void FechaRelatorio() override;
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao) override;
    void CancelaImpressaoCheque() override;
    QByteArray TraduzirTag(const QByteArray &ATag) override;
    // An unknown tag gives back its content unchanged, so the text still prints.
    QByteArray TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo) override;

    // The maker's library.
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
    // Downloads the MFD once to a file in the target folder, then has the library generate one day
    // at a time from it. The first refused day stops the run with an error that names the date.
    void PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &DirArquivos,
                          const QString &NumeroSerie) override;
    // The text of a library return code ("Cod.: N - ...").
    static QString DescricaoErroDLL(int codigo);

private:
    QByteArray bcdInfo(int registrador);
    QByteArray totaisParciais();
    double totalParcial(int posicao);
    void leituraSerial(const QByteArray &cmd, int timeout, QStringList &Linhas);
    void linhasEmBlocos(const QByteArray &Linha, char prefixo, bool pulaLF);
    bool erroNoStatus(const QByteArray &status) const;
    QByteArray blocoUltimaZ();
    int chamaBiblioteca(const QByteArray &arquivoAlvo, const std::function<int(DriverKit::BibliotecaFabricante &)> &f,
                        bool apagaAlvo = true);

    int fsACK = 0, fsST1 = 0, fsST2 = 0, fsST3 = 0;
    // False until the probe answers, so frames built before activation carry the ESC prefix.
    bool fs25MFD = false;
    int fsFalhasFimImpressao = 0;
    QString fsPAF;
    QString fsNumVersao, fsNumECF, fsNumLoja, fsNumCRO, fsSubModeloECF, fsNumCOOInicial;
    QChar fsArredonda = QLatin1Char(' ');
    double fsTotalPago = 0;
    QByteArray fsTotalizadoresParciais;
    QString fsNFCodCNF, fsNFCodFPG;
    double fsNFValor = 0;
    std::unique_ptr<TVURiCHQModelos> fsModelosCheque;
    QString fsProp;
};

// The formatting tags of Bematech printers, shared with the drivers of Bematech-made printers that
// speak another protocol (the bar codes read the driver's firmware version and bar-code settings).
QByteArray BematechTraduzirTag(const QByteArray &ATag);
// EscECF: the ESC/ECF driver of a Bematech-made printer (no firmware limit, code39 and codabar as
// given).
QByteArray BematechTraduzirTagBloco(TVURiECFClass &d, const QByteArray &ATag, const QByteArray &Conteudo,
                                    bool EscECF = false);

void RegistrarDriverBematech();
