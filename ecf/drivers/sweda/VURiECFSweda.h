/*
 * Drives Sweda fiscal printers behind the generic printer interface of TVURiECFClass, turning
 * fiscal operations into short text commands and the printer's fixed-position answers into
 * numbers, texts and dates. Many getters do no parsing of their own: they name a record, a start
 * position and a width, and private helpers such as total and proprietario return the value. The
 * object carries state between calls, such as the firmware generation, the model letter, the
 * rounding flag and the linked-receipt flag. Those fields start at neutral defaults, so Ativar has
 * to come before calls that depend on the detected printer.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

#include <QMap>
#include <memory>

// Generations of the Sweda firmware, in this order (comparisons "from B on" use it).
enum class TVURiECFSwedaVersao { swdNenhum, swdA, swdB, swdC, swdD, swdST };

// Sweda fiscal printers of the 7000/9000 lines and the ST thermal models: ESC "." command "}";
// answers ".+" (done, with a four-character sequence), ".-" (refused, with the printer's text)
// or ".-P" (the printer's status digits). The generation found at activation picks the command
// forms everywhere else.
class TVURiECFSweda : public TVURiECFClass
{
public:
    explicit TVURiECFSweda(ECFFacade *AOwner);
    ~TVURiECFSweda() override;

    // The frame is built around cmd exactly as given, so pass only the bare command, without
    // prefix or closing brace. MontaComando("25") yields the five bytes 1B 2E 32 35 7D. The dot
    // also ends the hexadecimal escape in the literal, since it is not a hex digit.
    static QByteArray MontaComando(const QByteArray &cmd) { return QByteArray("\x1B.") + cmd + '}'; }
    // The error text of a checked answer (empty for a success); `papel` tells paper out.
    struct Verificacao
    {
        // Test this for emptiness to tell success from refusal. A default-constructed Verificacao
        // therefore reads as a success with paper present and the link up.
        QString erro;
        bool falha = false;    // a link failure (the check list is added)
        bool poucoPapel = false;
    };
    Verificacao Verifica(const QByteArray &resposta);

    // The minimum printing times before the end of printing is asked (off: asked at once).
    bool EsperaMinimaImpressao = true;
    // How long the drain after a print waits for each further byte.
    int EsperaDrenoMs = 200;

    // Not const, unlike the two getters below, which only return a stored field. Use this method
    // rather than fsVersaoSweda when choosing a command form, as depoisDe does.
    TVURiECFSwedaVersao VersaoSweda();
    // Returns a blank character as long as no model letter has been stored, so a comparison with a
    // letter is simply false until then.
    char ModeloSweda() const { return fsModeloSweda; }
    bool EmVinculado() const { return fsEmVinculado; }

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    // Both arguments are non-const references: the check can change the collected bytes and move
    // the deadline, and the caller sees both changes.
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    bool VerificaFimImpressao(QDateTime &TempoLimite) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    bool GetGavetaAberta() override;
    bool GetPoucoPapel() override;
    bool GetChequePronto() override;
    bool GetHorarioVerao() override;
    // Answers from the stored flag without asking the printer, so it gives false until that flag
    // has been set.
    bool GetArredonda() override { return fsArredonda; }
    QString GetNumVersao() override;
    QString GetSubModeloECF() override { return fsSubModeloECF; }

    QString GetNumSerie() override;
    QString GetNumECF() override;
    QString GetNumCRO() override;
    QString GetNumCupom() override;
    QString GetNumCCF() override;
    QString GetNumCRZ() override;
    QString GetNumGNF() override;
    QString GetNumGRG() override;
    QString GetNumCDC() override;
    QString GetNumCOOInicial() override;
    int GetNumUltItem() override;
    QString GetNumReducoesZRestantes() override;
    // The three owner fields lie back to back in the same data: 8 + 22 = 30 is where the next one
    // starts, and 30 + 21 = 51 starts the third. Changing one width or position without the others
    // makes neighbouring fields overlap or leaves a gap.
    QString GetCNPJ() override { return proprietario(8, 22); }
    QString GetIE() override { return proprietario(30, 21); }
    QString GetIM() override { return proprietario(51, 16); }
    QString GetUsuarioAtual() override;
    QByteArray GetCliche() override;
    QDateTime GetDataHora() override;
    QDateTime GetDataHoraSB() override;
    QDateTime GetDataMovimento() override;
    double GetSubtotal() override;
    double GetTotalPago() override;
    // Takes 17 characters from position 20, that is 20 to 36, while most other totals here are 12
    // wide. Cutting it to 12 would lose digits.
    double GetGrandeTotal() override { return total("1", 20, 17); }
    double GetVendaBruta() override { return total("1", 45, 12); }
    double GetTotalCancelamentos() override;
    double GetTotalDescontos() override { return total("1", 93, 12); }
    // Service totals (ISSQN) come from other records or positions than their goods counterparts:
    // discounts are at position 93 of record "1" for goods and at 44 of record "2" for services.
    double GetTotalCancelamentosISSQN() override { return total("2", 28, 12); }
    double GetTotalDescontosISSQN() override { return total("2", 44, 12); }
    // A negative result from total() becomes 0 here and in the next two getters, so callers never
    // see a negative amount from them. The three fields are adjacent, 12 characters each: 22, 34
    // and 46.
    double GetTotalIsencao() override { return qMax(0.0, total("3", 22, 12)); }
    double GetTotalNaoTributado() override { return qMax(0.0, total("3", 34, 12)); }
    double GetTotalSubstituicaoTributaria() override { return qMax(0.0, total("3", 46, 12)); }
    double GetTotalTroco() override { return total("7", 56, 12); }
    double GetTotalAcrescimos() override { return total("F", 12, 12); }
    double GetTotalAcrescimosISSQN() override { return total("F", 44, 12); }
    // The three values read from record "J" start 36 positions apart, at 8, 44 and 80, and each
    // takes 12 characters. They are not neighbours, so the step between them is not the width.
    double GetTotalSubstituicaoTributariaISSQN() override { return total("J", 8, 12); }
    double GetTotalNaoTributadoISSQN() override { return total("J", 44, 12); }
    double GetTotalIsencaoISSQN() override { return total("J", 80, 12); }

    void AbreCupom() override;
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                       const QString &TipoDescontoAcrescimo, int NumItem) override;
    void CancelaItemVendido(int NumItem) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;

    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    // Declaring this overload hides the base class overloads of the same name, and the using line
    // below brings them back into view. The rate is passed by non-const reference, so the caller's
    // string may be changed.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    // Descricao is a non-const reference, so callers need a real variable and may find its text
    // changed afterwards. The same holds for programming reports and non-fiscal vouchers.
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaRelatoriosGerenciais() override;
    // Totals come from the same call that loads the list, so asking for them repeats the whole
    // load.
    void LerTotaisRelatoriosGerenciais() override { CarregaRelatoriosGerenciais(); }
    void ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override;
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;
    TVURiECFComprovanteNaoFiscal *AchaCNFDescricao(const QString &Descricao, bool BuscaExata,
                                                   bool IgnorarCase) override;
    // The first two vouchers are "A " and "B ": the component hands their codes over trimmed.
    TVURiECFComprovanteNaoFiscal *AchaCNFIndice(const QString &Indice) override;

    // Does nothing and ignores its three arguments: no command goes out and no error is raised.
    // Code that registers items cannot rely on a document having been opened here.
    void AbreNaoFiscal(const QString &, const QString &, const QString &) override {}
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto, const QByteArray &Obs,
                           int IndiceBMP) override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    // Linked-receipt lines take the same path as management-report lines, with 0 as the image
    // index, so a change in LinhaRelatorioGerencial affects both kinds of document.
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    void FechaRelatorio() override;
    void ImprimeViasRelatorioGerencial(const QStringList &Relatorio, int Vias, int Indice) override;
    void ImprimeViasCupomVinculado(const QStringList &Relatorio, int Vias) override;
    void PulaLinhas(int NumLinhas) override;
    void CortaPapel(bool CorteParcial) override;
    void AbreGaveta() override;
    // Toggles by reading the current setting and requesting the opposite, so the result depends on
    // a correct reading. Use the overload below to force a known state.
    void MudaHorarioVerao() override { MudaHorarioVerao(!GetHorarioVerao()); }
    void MudaHorarioVerao(bool EHorarioVerao) override;
    void CorrigeEstadoErro(bool Reducao) override;
    void IdentificaPAF(const QString &NomeVersao, const QString &MD5) override;
    // Relies on the defaults of envia, no minimum timeout and not a printing command, and drops
    // the answer, so a refusal can only surface from inside envia.
    void CancelaImpressaoCheque() override { envia("25"); }
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao) override;
    QByteArray LeituraCMC7() override;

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

    // Sends a command whose report comes back in parts ("++" asks for the next) into Linhas.
    void CapturaRespostaSerial(const QByteArray &Comando, QStringList &Linhas);

private:
    // Both defaults matter: a call giving only cmd passes 0 as the minimum timeout and is treated
    // as non-printing, so printing commands must say so explicitly.
    QByteArray envia(const QByteArray &cmd, int timeOutMin = 0, bool imprime = false);
    QByteArray registro(const char *r);
    QByteArray tabela(const char *t);
    QByteArray status28();
    // Record names are text, not numbers, because letters such as "F" and "J" occur beside digits.
    // The last two arguments are start position and width.
    double total(const char *r, int pos, int n);
    QString proprietario(int pos, int n);
    // One counter can sit in two places, each given by its own record and position, while n and
    // digitos are shared by both.
    QString contador(const char *regMFD, int posMFD, const char *regOutros, int posOutros, int n, int digitos);
    void linhaDTR(bool liga);
    void limpaBufferSerial(const QString &Origem);
    // Accepts several states at once, with the time limit in milliseconds. The list is only a view
    // of the caller's temporary values, so it must not be kept after the call.
    void aguardaEstado(std::initializer_list<TVURiECFEstado> estados, int tempoMs);
    void comandoDesconto(double valor, double valorOriginal);
    // Despite its name, the test includes v itself. With swdB it is true for B, C, D and ST, and
    // false for A and swdNenhum. It depends on the enum order, so a new generation must be
    // inserted at its proper rank.
    bool depoisDe(TVURiECFSwedaVersao v) { return VersaoSweda() >= v; }
    int chamaBiblioteca(const QByteArray &NomeArquivo, const std::function<int(DriverKit::BibliotecaFabricante &)> &f);

    TVURiECFSwedaVersao fsVersaoSweda = TVURiECFSwedaVersao::swdNenhum;
    char fsModeloSweda = ' ';
    QString fsNumVersao, fsSubModeloECF, fsNumECF, fsNumCRO;
    bool fsArredonda = false;
    QByteArray fsOldSeq;
    // The start value -1 cannot be confused with a real paid total, which leaves 0 free to mean
    // that nothing has been paid.
    double fsTotalPago = -1;
    int fsVinculado = 0;
    QByteArray fsCMDVinculado;
    bool fsEmVinculado = false;
    // A default QDateTime is null and invalid, so test it before using it as a time.
    QDateTime fsEsperaMinima;
    // Look entries up with value() or contains(): on a non-const map, operator[] would insert a
    // missing rate index with record 0.
    QMap<QString, int> fsRegistroAliquota; // rate index -> its record in the tables
};

// Stands outside the class, so it can be called before a driver object exists.
void RegistrarDriverSweda();
