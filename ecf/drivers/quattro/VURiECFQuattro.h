/*
 * Drives a Quattro fiscal printer by overriding the virtual operations of TVURiECFClass with short
 * numeric commands. The inline methods hand a code and its digits to EnviaComando, and the readers
 * pick fixed positions out of the answer that comes back. Totals go through valor, and the owner's
 * identification through proprietario. Some state outlives a command: fsFechando marks the payment
 * phase, and an opened document must be closed through its matching method for the phase to end.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

#include <QStringList>

// Quattro fiscal printers: ESC "." command "}", answers ".+…}" (success) or ".-…}" (refusal,
// printer status or interface status), no checksum.
class TVURiECFQuattro : public TVURiECFClass
{
public:
    explicit TVURiECFQuattro(ECFFacade *AOwner);

    // Frames a bare command: "22" becomes ESC, ".22" and "}". Callers pass only the code and its
    // data, since a "}" already in cmd would put a second terminator on the line.
    static QByteArray MontaComando(const QByteArray &cmd) { return QByteArray("\x1B.") + cmd + '}'; }
    // What an answer says: the error text (empty = success), whether it is paper out, whether
    // it only warns of little paper.
    struct Classificacao
    {
        QString erro;
        bool semPapel = false;
        bool poucoPapel = false;
    };
    // Static, so it cannot reach fsOldSeq; the caller has to pass the sequence in, and the result
    // depends on the arguments alone.
    static Classificacao ClassificaResposta(const QByteArray &resposta, const QByteArray &oldSeq);
    static QString TextoErro(int numero);
    static const QStringList &ModelosChequePadrao();

    const QStringList &ModelosCheque();
    // Returns a reference to the member, so it is valid only while the driver lives and shows
    // later changes to the path.
    const QString &ArqFormato_ChequeTXT() const { return fsArqFormato_ChequeTXT; }
    void setArqFormato_ChequeTXT(const QString &arquivo);
    QByteArray AchaModeloBanco(const QString &Banco);
    void CarregaModelosCheque();
    const QByteArray &OldSeq() const { return fsOldSeq; }

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    // Both arguments are non-const references: the override can edit the answer gathered so far
    // and move the deadline while the caller is still waiting.
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    bool VerificaFimImpressao(QDateTime &TempoLimite) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    // Only an answer beginning ".+G000" means closed; anything else, an empty answer included,
    // reads as open.
    bool GetGavetaAberta() override { return !EnviaComando("22").startsWith(".+G000"); }
    bool GetPoucoPapel() override { return DriverKit::Byte(EnviaComando("23"), 5) == '5'; }
    bool GetHorarioVerao() override;
    bool GetArredonda() override;
    // Answers true without asking the printer, so it cannot be used to wait for a cheque to be
    // inserted.
    bool GetChequePronto() override { return true; }

    QString GetNumCupom() override;
    QString GetNumCCF() override;
    QString GetNumCRO() override;
    QString GetNumECF() override;
    QString GetNumSerie() override;
    QString GetNumVersao() override;
    QString GetNumCRZ() override;
    QString GetNumCOOInicial() override;
    int GetNumUltItem() override;
    QDateTime GetDataHora() override;
    QDateTime GetDataMovimento() override;
    double GetSubtotal() override;
    double GetTotalPago() override;
    // The arguments are command, start position and width. The grand total is 17 characters wide,
    // where the other totals here take 12.
    double GetGrandeTotal() override { return valor("271", 20, 17); }
    double GetVendaBruta() override { return valor("271", 45, 12); }
    // Cancellations are held in two separate fields of the 271 answer, so fields worth 10.00 and
    // 2.50 give 12.50.
    double GetTotalCancelamentos() override { return valor("271", 61, 12) + valor("271", 77, 12); }
    double GetTotalDescontos() override { return valor("271", 93, 12); }
    double GetTotalAcrescimos() override { return valor("279", 76, 12); }
    // The three 272 fields are contiguous: 19 + 12 = 31 and 31 + 12 = 43. Changing one width
    // shifts the starts after it.
    double GetTotalIsencao() override { return valor("272", 19, 12); }
    double GetTotalNaoTributado() override { return valor("272", 31, 12); }
    double GetTotalSubstituicaoTributaria() override { return valor("272", 43, 12); }
    // CNPJ and IE are adjacent in both layouts: 8 + 22 = 30 and 61 + 22 = 83, the two starts used
    // for IE.
    QString GetCNPJ() override { return proprietario(8, 22, 61); }
    QString GetIE() override { return proprietario(30, 21, 83); }

    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    // This override would hide the base overloads of the same name; the using declaration after it
    // keeps them callable on this class.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override;
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;

    void AbreCupom() override;
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    // The item number goes as three digits, so item 7 sends "04007".
    void CancelaItemVendido(int NumItem) override { EnviaComando("04" + DriverKit::Zeros(NumItem, 3)); }
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;
    // The three arguments are unnamed and dropped: none of them reaches the printer.
    void AbreNaoFiscal(const QString &, const QString &, const QString &) override { EnviaComando("19", 5); }
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override;
    // The voucher's subtotal set the payment phase: its closing ends it, or a free printer would
    // read as in payment.
    void FechaNaoFiscal(const QByteArray &, int) override
    {
        // The flag falls only after the command returns; if EnviaComando throws, the driver still
        // counts as in payment.
        EnviaComando("12", 10);
        fsFechando = false;
    }
    void AbreRelatorioGerencial(int Indice) override;
    // Shares command 080 with LinhaCupomVinculado, so a change to the line format concerns both
    // documents. The int argument is ignored.
    void LinhaRelatorioGerencial(const QByteArray &Linha, int) override { ImprimeLinhaALinha(Linha, "080"); }
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override { ImprimeLinhaALinha(Linha, "080"); }
    void FechaRelatorio() override;
    void AbreGaveta() override { EnviaComando("21", 7); }
    void PulaLinhas(int NumLinhas) override;
    // Toggles by reading the current state first: with summer time on, it sends "36N".
    void MudaHorarioVerao() override { MudaHorarioVerao(!GetHorarioVerao()); }
    void MudaHorarioVerao(bool EHorarioVerao) override { EnviaComando(EHorarioVerao ? "36S" : "36N", 3); }
    void MudaArredondamento(bool Arredondar) override;
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao) override;
    void CancelaImpressaoCheque() override;

    void LeituraX() override;
    void LeituraXSerial(QStringList &Linhas) override { CapturaSerial("13|", Linhas); }
    void ReducaoZ(const QDateTime &DataHora) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                           bool Simplificada) override;
    void LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                        bool Simplificada) override;
    void CapturaSerial(const QByteArray &cmd, QStringList &Linhas);

private:
    QByteArray registro(const QByteArray &cmd, const char *eco);
    double valor(const QByteArray &cmd, int pos, int n);
    QString proprietario(int pos1, int n, int pos2);
    QList<QByteArray> rodape(const QByteArray &Observacao) const;

    QChar fsArredonda = QLatin1Char(' ');
    QString fsNumVersao, fsNumCRO, fsNumECF;
    QByteArray fsOldSeq;
    // True while a document is in its payment phase. It starts false, and a path that sets it
    // needs a closing or cancelling path that clears it.
    bool fsFechando = false;
    QStringList fsModelosCheque;
    QString fsArqFormato_ChequeTXT;
};

void RegistrarDriverQuattro();
