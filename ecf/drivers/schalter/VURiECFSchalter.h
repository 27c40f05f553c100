#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

// Schalter fiscal printers: ESC "f" command + one-byte checksum (the frame sums to 0 mod 256),
// answered by one status byte, a data answer of fixed length, or a free text ended by EOT.
// Firmware above 3 has the newer item, payment and table commands.
class TVURiECFSchalter : public TVURiECFClass
{
public:
    explicit TVURiECFSchalter(ECFFacade *AOwner);

    static QByteArray MontaComando(const QByteArray &cmd);
    // The printer's message for a status code (empty for 0 and for 27, which is a data answer).
    static QString MensagemErro(int codigo, const QString &modelo);
    // Money fields of the registers: "1.234,56" (the points are thousands marks).
    static double ValorCampo(const QByteArray &campo);

    // Expected length of the next answer: 1 status byte, n data bytes, -1 text ended by EOT.
    int fsBytesResp = 1;
    // How long AbreCupom waits for the printer to answer again after it refused the consumer's
    // document.
    int EsperaAposConsumidorMs = 10000;

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    bool VerificaFimImpressao(QDateTime &TempoLimite) override;
    void Ativar() override;

    // Registers and getters.
    TVURiECFEstado GetEstado() override;
    bool GetGavetaAberta() override;
    bool GetPoucoPapel() override;
    bool GetArredonda() override { return true; }
    bool GetHorarioVerao() override { return false; }
    QString GetNumVersao() override;
    QString GetNumSerie() override;
    QString GetNumECF() override;
    QString GetNumCupom() override;
    QDateTime GetDataHora() override;
    double GetSubtotal() override;
    double GetTotalPago() override { return fsTotalPago; }
    QString GetNumCRZ() override;
    QDateTime GetDataMovimento() override;
    QString GetNumCRO() override;
    QString GetNumCOOInicial() override;
    double GetTotalCancelamentos() override { return ValorCampo(campoX(38, 21)); }
    double GetTotalDescontos() override { return ValorCampo(campoX(59, 21)); }
    double GetTotalAcrescimos() override { return ValorCampo(campoX(80, 21)); }
    double GetVendaBruta() override { return ValorCampo(campoX(101, 21)); }
    double GetTotalSubstituicaoTributaria() override { return ValorCampo(campoX(122, 18)); }
    double GetTotalIsencao() override { return ValorCampo(campoX(140, 18)); }
    double GetTotalNaoTributado() override { return ValorCampo(campoX(158, 18)); }
    QString GetNumLoja() override;
    QString GetCNPJ() override;
    QString GetIE() override;
    double GetGrandeTotal() override;
    int GetNumUltItem() override;

    // Coupon.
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

    // Non-fiscal, reports, linked vouchers.
    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void SubtotalizaNaoFiscal(double, const QByteArray &) override {}
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override;
    void FechaRelatorio() override;
    void CorrigeEstadoErro(bool Reducao) override;

    // Device.
    void AbreGaveta() override;
    void PulaLinhas(int NumLinhas) override;
    void MudaHorarioVerao() override { MudaHorarioVerao(true); }
    void MudaHorarioVerao(bool EHorarioVerao) override;

    // Tables.
    void CarregaAliquotas() override;
    void LerTotaisAliquota() override { CarregaAliquotas(); }
    void ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao) override;
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override { CarregaFormasPagamento(); }
    void ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao) override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override { CarregaComprovantesNaoFiscais(); }
    void ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao) override;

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

    // The firmware version as a number (2.04 when the printer does not say).
    double Versao();
    bool FirmwareNovo() { return Versao() > 3; }

private:
    // Sends with the answer length set for this one command (and a minimum time-out).
    QByteArray envia(const QByteArray &cmd, int bytesResp = 1, int timeOutMin = 0);
    QByteArray status();
    QByteArray registro();
    QByteArray identificacao();
    QByteArray dadosLeituraX();
    QByteArray dadosUsuario();
    QByteArray campoX(int pos, int n) { return DriverKit::Copia(dadosLeituraX(), pos, n); }
    QByteArray op() const;
    void consumidor(const QString &doc, int timeOutMin);
    void linhaTexto(const QByteArray &texto);
    void leituraMF(char tipo, const QByteArray &faixa, int timeOutMin, QStringList *linhas);
    void cancelaVinculadosPendentes();
    void zeraDia() { fsDadosLeituraX.clear(); }

    QString fsNumVersao;
    QString fsNumECF;
    double fsTotalPago = 0;
    bool fsEmPagamento = false;
    QByteArray fsDadosUsuario;
    QByteArray fsDadosLeituraX;
};

void RegistrarDriverSchalter();
