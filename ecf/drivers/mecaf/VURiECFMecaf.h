/*
 * Drives a Mecaf fiscal printer for the base class TVURiECFClass: calls become text commands, and
 * replies become numbers, dates and states. Most amounts and identification data come from
 * numbered registers, and the inline totals cut their amount out of the reply by position and
 * width. The firmware version must be known before a sale or payment is built, because it decides
 * the field widths. Two pieces of state outlive a command: the code of the last refusal, and the
 * mark that a payment still owes its linked coupon.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

// Mecaf fiscal printers: STX ESC "$" command ETX, no checksum; the answer is one opening byte,
// "+" or "-" with the code at 6-7, the data, ETX. Restricted firmware (201, 301, 302, 400) has
// shorter item and payment fields.
class TVURiECFMecaf : public TVURiECFClass
{
public:
    explicit TVURiECFMecaf(ECFFacade *AOwner);

    // Four bytes wrap the command, so "32" leaves as 02 1B 24 33 32 03.
    static QByteArray MontaComando(const QByteArray &cmd);
    // The text of a refusal code; codes outside the table: "Erro retornado pelo ECF: N".
    static QString MensagemErro(int codigo);
    bool VersaoRestrita();

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    bool GetGavetaAberta() override;
    bool GetPoucoPapel() override;
    bool GetHorarioVerao() override;
    bool GetChequePronto() override;
    bool GetArredonda() override;

    QString GetNumVersao() override;
    QString GetNumSerie() override;
    QString GetNumECF() override;
    QString GetNumCRO() override;
    QString GetCNPJ() override;
    QString GetIE() override;
    QString GetNumCupom() override;
    QString GetNumCCF() override;
    QString GetNumCOOInicial() override;
    QString GetNumCRZ() override;
    QString GetNumGNF() override;
    double GetSubtotal() override;
    double GetTotalPago() override;
    // This register holds 19 digits in hundredths instead of the usual 15: "0000000000000000500"
    // reads as 5.00.
    double GetVendaBruta() override { return valor("40", 6, 19); }
    double GetGrandeTotal() override { return valor("39", 6, 19); }
    double GetTotalDescontos() override { return valor("36"); }
    double GetTotalAcrescimos() override { return valor("37"); }
    double GetTotalCancelamentos() override { return valor("38"); }
    double GetTotalIsencao() override { return valor("32"); }
    double GetTotalNaoTributado() override { return valor("33"); }
    double GetTotalSubstituicaoTributaria() override { return valor("34"); }
    // Register 87 carries three amounts of 15 characters side by side, so they start at 6, 21 (6 +
    // 15) and 36 (21 + 15).
    double GetTotalDescontosISSQN() override { return valor("87"); }
    double GetTotalAcrescimosISSQN() override { return valor("87", 21); }
    double GetTotalCancelamentosISSQN() override { return valor("87", 36); }
    QDateTime GetDataHora() override;
    QDateTime GetDataMovimento() override;

    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    // Overriding one overload hides the base class's others of the same name; the using line after
    // it brings them back for callers.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override { CarregaFormasPagamento(); }
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override { CarregaComprovantesNaoFiscais(); }
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;

    void LeituraX() override;
    void ReducaoZ(const QDateTime &DataHora) override;
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                        bool Simplificada) override;
    void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                           bool Simplificada) override;

    void AbreCupom() override;
    // Quantity goes in thousandths, in seven digits, or six on restricted firmware, where 999.5
    // fits as 999500 and 1000 is rejected before anything is sent. Full firmware takes a price
    // with three decimals as 11H and otherwise 11G.
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    void CancelaItemVendido(int NumItem) override;
    // Refusal 51 has its own path: a one-cent item is sold and the cancellation is sent again. If
    // that is refused too, the item is cancelled before the error reaches the caller. Other
    // refusals pass straight on.
    void CancelaCupom(int NumCOOCancelar) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    // The pending mark is set only once the printer has accepted the payment, so a refused one can
    // be repeated. A second linked payment in the same coupon is an error.
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    // Does nothing: a non-fiscal receipt has no subtotal command here, and both arguments are
    // ignored.
    void SubtotalizaNaoFiscal(double, const QByteArray &) override {}
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaNaoFiscal() override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    void FechaRelatorio() override;
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao) override;
    void CancelaImpressaoCheque() override;
    void AbreGaveta() override;
    void MudaHorarioVerao() override;
    void MudaHorarioVerao(bool EHorarioVerao) override;
    void MudaArredondamento(bool Arredondar) override;

    bool Vinculado() const { return fsVinculado; }
    // The code of the last refusal (0 after an accepted command).
    int UltimoErro() const { return fsUltimoErro; }

private:
    QByteArray envia(const QByteArray &cmd, int timeOutMin = 0);
    QByteArray registro(const char *reg);
    double valor(const char *reg, int pos = 6, int n = 15);
    QList<int> status();
    int estadoDocumento();
    void carregaTotalizadores(int de, bool formas);
    // Payment forms and non-fiscal totalizers share one numbering and one command, 29, so the
    // range de to ate keeps a new entry within its own table. With 00 and 01 taken, a new payment
    // form lands on 02.
    void programaTotalizador(QByteArray &Descricao, const QString &Posicao, int de, int ate, const QString &erro,
                             bool formas);
    void leituraSerial(const QByteArray &cmd, int timeOutMin, QStringList &Linhas);

    QString fsNumVersao, fsNumECF, fsNumCRO, fsCNPJ, fsIE;
    QChar fsArredonda = QLatin1Char(' ');
    // Cleared when the coupon closes, before the linked coupon itself is opened.
    bool fsVinculado = false;
    int fsUltimoErro = 0;
};

void RegistrarDriverMecaf();
