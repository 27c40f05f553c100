#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

#include <QStringList>

// DataRegis fiscal printers: 254, sequence, code, length, parameters, checksum; the answer is an
// acknowledgement byte (EOT done, ACK status follows, BS data follow) and blocks ended by CR, the
// last by SUB CR. The printer opens a coupon with its first item and closes it when paid, so the
// driver keeps the open coupon (items, pending subtotal discount, amount paid) itself, in memory
// and in a local file that survives a restart.
class TVURiECFDataRegis : public TVURiECFClass
{
public:
    explicit TVURiECFDataRegis(ECFFacade *AOwner);

    // The frame of a command text with the next sequence number.
    QByteArray PreparaComando(const QByteArray &cmd);
    static QByteArray ExtraiResposta(const QByteArray &resposta);
    static QString MensagemErro(char status);
    int SEQ() const { return fsSEQ; }
    quint8 ACK() const { return fsACK; }
    bool Versao03() const { return fsNumVersao.endsWith(QLatin1String("03")); }
    bool Versao04() const { return fsNumVersao.endsWith(QLatin1String("04")); }
    bool Versao05ou06() const
    {
        return fsNumVersao.endsWith(QLatin1String("05")) || fsNumVersao.endsWith(QLatin1String("06"));
    }
    bool FirmwareNovo() const { return Versao03() || Versao04(); }
    const QString &ArqINI() const { return fsArqINI; }
    QString NomeArqINI;
    const QStringList &ItensCupom() const { return fsItensCupom; }
    double DescontoAcrescimoPendente() const { return fsDescontoAcrescimo; }
    double TotalAcumulado() const { return fsTotalAcumulado; }
    // The payment that completes the coupon, held until the closing sends the footer before it
    // (firmware 03 and 04 only).
    bool PagamentoRetido() const { return fsRetido.ativo; }

    // Cheque layouts: "ccc" + bank name (24) + layout (20 digits).
    const QStringList &ModelosCheque();
    const QString &ArqPrgBcoTXT() const { return fsArqPrgBcoTXT; }
    void setArqPrgBcoTXT(const QString &arquivo);
    QByteArray AchaModeloBanco(const QString &Banco);
    static const QStringList &ModelosChequePadrao();

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    bool VerificaFimImpressao(QDateTime &TempoLimite) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    bool GetGavetaAberta() override;
    bool GetPoucoPapel() override;
    bool GetHorarioVerao() override;
    bool GetArredonda() override { return true; }
    bool GetChequePronto() override { return true; }
    QString GetNumVersao() override;
    QString GetNumECF() override;
    QString GetNumSerie() override;
    QString GetCNPJ() override;
    QString GetIE() override;
    QString GetNumCupom() override;
    QString GetNumCRZ() override;
    QString GetNumCOOInicial() override;
    QString GetNumCRO() override;
    QString GetNumCCF() override;
    int GetNumUltItem() override { return int(fsItensCupom.size()); }
    double GetGrandeTotal() override;
    double GetVendaBruta() override;
    double GetTotalCancelamentos() override;
    double GetTotalAcrescimos() override;
    double GetTotalDescontos() override;
    double GetTotalIsencao() override { return totalIndice(fsIndII); }
    double GetTotalNaoTributado() override { return totalIndice(fsIndNN); }
    double GetTotalSubstituicaoTributaria() override { return totalIndice(fsIndFF); }
    double GetTotalPago() override { return fsTotalPago + (fsRetido.ativo ? fsRetido.valor : 0); }
    double GetSubtotal() override;
    QDateTime GetDataHora() override;
    QDateTime GetDataMovimento() override { return GetDataHora(); }

    QString GetDadosReducaoZ() override;
    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override { CarregaFormasPagamento(); }
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override { CarregaComprovantesNaoFiscais(); }
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;
    void CarregaUnidadesMedida() override;
    void ProgramaUnidadeMedida(QByteArray &Descricao) override;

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
    void ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                       const QDateTime &Data, const QString &Observacao) override;
    void CancelaImpressaoCheque() override;

    void AbreCupom() override;
    void VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                   double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                   const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo,
                   int CodDepartamento) override;
    void CancelaItemVendido(int NumItem) override;
    void SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                         bool ImprimeVinculado, int CodMeioPagamento) override;
    void FechaCupom(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaCupom(int NumCOOCancelar) override;
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override;
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaNaoFiscal() override;
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto, const QByteArray &Obs,
                           int IndiceBMP) override;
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
    void SetOperador(qint64 Codigo);
    qint64 GetOperador();

private:
    QByteArray envia(const QByteArray &cmd, int timeOutMin = 0, bool imprime = false);
    QByteArray dadosR();
    double totalIndice(const QString &indice);
    void programaMensagemRodape(const QByteArray &texto);
    void pagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao, bool comDesconto,
                   bool grava);
    void zeraCupom();
    bool devido(double &valorDevido); // what the printer still wants of the coupon, if it says
    void enviaRetido();
    void gravaArqINI();
    void leArqINI();
    void carregaModelosCheque();
    void enviaDireto(const QByteArray &frame);

    QString fsNumVersao, fsNumSerie, fsNumECF;
    QString fsEXEName;
    int fsSEQ = 0;
    quint8 fsACK = 0;
    QStringList fsItensCupom;
    double fsDescontoAcrescimo = 0;
    double fsTotalPago = 0;
    double fsTotalAcumulado = 0;
    // What the coupon came to at its first payment: against what the printer still wants it tells
    // what the printer took, also a payment whose end the driver never heard.
    double fsTotalCupom = 0;
    // A coupon opened here whose first item has not been sold: the printer opens it only with that
    // item and reports itself free until then.
    bool fsCupomAberto = false;
    // The printer closes the coupon with the payment that completes it, leaving no room for the
    // footer: that payment waits here (and in the local file) for FechaCupom.
    struct Retido
    {
        bool ativo = false;
        QString forma;
        double valor = 0;
        QByteArray observacao;
        double descontoAcrescimo = 0;
    } fsRetido;
    QString fsIndFF, fsIndII, fsIndNN;
    QStringList fsModelosCheque;
    QString fsArqPrgBcoTXT;
    QString fsArqINI;
    // Per command: the status request after an ACK went out, and how many answer blocks were
    // acknowledged, so each is acknowledged once however often the read loop asks.
    bool fsPediuStatus = false;
    int fsBlocosConfirmados = 0;
};

void RegistrarDriverDataRegis();
