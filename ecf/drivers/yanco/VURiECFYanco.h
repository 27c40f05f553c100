/*
 * Translates generic cash-register calls into numbered Yanco frames and reads the answers back as
 * states, amounts and texts. MontaPacote numbers and sums a command, EnviaComando_ECF carries it,
 * and CodigoStatus tells a refusal from data. The getters rest on register reads through valor and
 * identificacao, or on the printer's state and configuration blocks. The sequence, the sale and
 * payment phases, the item number and the paid total stay in the object between calls, so the
 * calls of a coupon must reach it in order.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

// Yanco fiscal printers: frames with a four-digit sequence and a 16-bit byte sum, DC4 as the
// acknowledgement, two-character status codes as the whole data part of an action's answer.
class TVURiECFYanco : public TVURiECFClass
{
public:
    explicit TVURiECFYanco(ECFFacade *AOwner);

    // An empty command gives an empty frame and uses no number. Otherwise fsSEQ advances before
    // the frame is built, and 9999 is followed by 0001, so building the same command twice gives
    // two different frames.
    QByteArray MontaPacote(const QByteArray &cmd);
    int SEQ() const { return fsSEQ; }
    // Takes the last number used, not the next one: after setSEQ(9998) the next frame carries
    // 9999.
    void setSEQ(int seq) { fsSEQ = seq; }
    // The status code of an answer to `frame` ("00" = success); a register read's data are never a code.
    static QByteArray CodigoStatus(const QByteArray &frame, const QByteArray &resposta);
    // The message of a status code.
    static QString TextoStatus(const QByteArray &codigo);
    // Columns of the closing footer: 168 characters are four printed lines of 42.
    static constexpr int ColunasRodape = 42;
    static constexpr int LinhasRodape = 4;
    static constexpr int ColunasRelatorio = 46;

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    bool GetGavetaAberta() override;
    bool GetPoucoPapel() override;
    double GetTotalPago() override { return fsTotalPago; }
    QDateTime GetDataHora() override;
    QDateTime GetDataMovimento() override;
    QString GetNumCupom() override;
    QString GetNumECF() override;
    QString GetNumSerie() override;
    QString GetNumVersao() override;
    QString GetNumCRO() override;
    QString GetNumCRZ() override;
    double GetSubtotal() override { return valor("34072"); }
    double GetGrandeTotal() override { return valor("34001"); }
    double GetVendaBruta() override { return valor("34003"); }
    double GetTotalDescontos() override { return valor("34006") + valor("34007"); }
    double GetTotalAcrescimos() override { return valor("34004") + valor("34005"); }
    double GetTotalCancelamentos() override;
    double GetTotalSubstituicaoTributaria() override { return valor("34067"); }
    double GetTotalIsencao() override { return valor("34068"); }
    double GetTotalNaoTributado() override { return valor("34069"); }
    QString GetCNPJ() override { return identificacao("34073"); }
    QString GetIE() override { return identificacao("34074"); }
    bool GetHorarioVerao() override;
    bool GetChequePronto() override { return false; }

    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    // AliquotaICMS is a non-const reference, so the caller's text can change. An override hides
    // the base overloads of the same name; the using line below keeps them callable.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;

    void AbreCupom() override;
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;
    void CancelaItemVendido(int NumItem) override;
    void LeituraX() override;
    void ReducaoZ(const QDateTime &DataHora) override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override;
    void FechaRelatorio() override;
    void AbreGaveta() override;
    void MudaHorarioVerao() override;
    void MudaHorarioVerao(bool EHorarioVerao) override;
    void IdentificaOperador(const QString &Nome) override;
    void CancelaImpressaoCheque() override {}
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                           bool Simplificada) override;

    // The footer text as the closing command carries it: each line blank-padded to its printed width.
    static QByteArray Rodape(const QByteArray &Observacao);
    // A report line of any length as the printer's 46-column lines.
    static QList<QByteArray> LinhasDeRelatorio(const QByteArray &Linha);

private:
    QByteArray status();
    // The digits behind any leading letters count as cents: "000000004567" is 45.67 and
    // "ABC000000000150" is 1.50.
    double valor(const QByteArray &registrador);
    QString identificacao(const QByteArray &registrador);
    QByteArray configuracao();
    // The new total also goes to the INI file. A failed write must not raise, because the printer
    // has already taken the payment by then.
    void AtualizaTotalPago(double Valor);

    int fsSEQ = 0;
    // fsNumCRZ has to be dropped after a Z reduction, or GetNumCRZ would go on returning the
    // number before it.
    QString fsNumVersao, fsNumECF, fsNumCRO, fsNumCRZ;
    bool fsEmVenda = false;
    // Holds the payment phase even while the state block still shows a sale; it also ends when the
    // printer reports no document and a zero subtotal.
    bool fsEmPagamento = false;
    // Printed as three digits in front of the item's description, starting with "001".
    int fsNumItem = 1;
    QString fsININame;
    double fsTotalPago = 0;
};

void RegistrarDriverYanco();
