/*
 * Maps the common fiscal printer interface onto the Urano command set. Many readings are one-line
 * getters that name a register: texto() returns its content as a string and RetornaValorECF() as
 * an amount. Coupon, payment and report methods override the base class with this printer's
 * commands, while a few have empty bodies or fixed answers and send nothing. The three public
 * numbers steer how an answer is awaited, so a change to them affects the exchanges that follow on
 * the same object.
 */
#pragma once
#include "ecf/VURiECFClass.h"
#include "ecf/drivers/DriverKit.h"

// Urano fiscal printers: ESC "f" + a command text ended by "XXXXX"; the answer is a status byte
// ("!" = done) and the data, except for the status and sensor queries (data only).
class TVURiECFUrano : public TVURiECFClass
{
public:
    explicit TVURiECFUrano(ECFFacade *AOwner);

    // Adds only the ESC "f" prefix: the caller passes the command with its "XXXXX" ending, so
    // "2497XXXXX" becomes ESC "f2497XXXXX". An empty command stays empty.
    static QByteArray MontaComando(const QByteArray &cmd);
    // The message of a status byte; empty for "!".
    static QString MensagemErro(quint8 codigo);

    // Data bytes expected after the status byte; -1: a text of free length.
    int fsBytesResp = 0;
    // A text of free length is complete when nothing more arrives for this long.
    int SilencioFimTextoMs = 1000;
    // The printer needs this long after a command before its answer is read.
    int PausaAposEnvioMs = 300;

    QByteArray EnviaComando_ECF(const QByteArray &cmd) override;
    bool ComandoDeLeitura(const QByteArray &cmd) const override;
    bool VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite) override;
    // Registrador is the register number as text: asking for "25" sends command "2425".
    QByteArray RetornaInfoECF(const QString &Registrador) override;
    void Ativar() override;

    TVURiECFEstado GetEstado() override;
    bool GetPoucoPapel() override;
    // The answer is a constant, as in the two methods below, and costs no exchange with the
    // printer.
    bool GetGavetaAberta() override { return false; }
    bool GetArredonda() override { return false; }
    bool GetHorarioVerao() override { return false; }
    QString GetNumVersao() override;
    QString GetNumSerie() override { return texto(25); }
    QString GetNumECF() override;
    QString GetNumCRO() override;
    QString GetNumCupom() override { return texto(18); }
    QDateTime GetDataHora() override;
    double GetSubtotal() override { return RetornaValorECF(0); }
    double GetTotalPago() override { return fsTotalPago; }
    double GetGrandeTotal() override { return RetornaValorECF(1); }
    double GetTotalCancelamentos() override { return RetornaValorECF(2); }
    double GetTotalDescontos() override { return RetornaValorECF(4); }
    double GetTotalAcrescimos() override { return RetornaValorECF(5); }
    double GetTotalIsencao() override { return RetornaValorECF(13); }
    double GetTotalNaoTributado() override { return RetornaValorECF(14); }
    double GetTotalSubstituicaoTributaria() override { return RetornaValorECF(15); }
    // Needs more than one register: 1500.00 in register 1 and 1200.00 in register 32 give 300.00.
    double GetVendaBruta() override;
    QString GetNumCOOInicial() override { return texto(17); }
    QString GetNumGNF() override { return texto(20); }
    QString GetNumCRZ() override { return texto(24); }
    QString GetCNPJ() override { return texto(30); }
    QString GetIE() override { return texto(31); }

    void AbreCupom() override;
    // The quantity has room for three integer digits, so 1000.5 is refused with
    // EVURiECFCMDInvalido.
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
    // Sends nothing, so a caller that only opens leaves the printer as it was.
    void AbreNaoFiscal(const QString &, const QString &, const QString &) override {}
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto, const QByteArray &Obs,
                           int IndiceBMP) override;
    // Also empty: the first block of text from LinhaRelatorioGerencial() starts the report on the
    // printer.
    void AbreRelatorioGerencial(int) override {}
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    // A linked coupon prints its text with the same command as a management report.
    void LinhaCupomVinculado(const QByteArray &Linha) override { LinhaRelatorioGerencial(Linha, 0); }
    void FechaRelatorio() override;
    void AbreGaveta() override;
    void PulaLinhas(int NumLinhas) override;

    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    // AliquotaICMS is a reference so that the printer's code can be written back into it: "F" goes
    // out as "16". This override alone would hide the base overloads of the same name, hence the
    // using line below.
    TVURiECFAliquota *AchaICMSAliquota(QString &AliquotaICMS) override;
    using TVURiECFClass::AchaICMSAliquota;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    void CarregaComprovantesNaoFiscais() override;

    void LeituraX() override;
    void ReducaoZ(const QDateTime &DataHora) override;
    void LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                  bool Simplificada) override;
    void LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada) override;
    void LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal, QStringList &Linhas,
                                        bool Simplificada) override;

    double RetornaValorECF(int Registrador);

private:
    QByteArray envia(const QByteArray &cmd, int bytesResp = 0, int timeOutMin = 0);
    // Keeps nothing: each call goes through RetornaInfoECF() again.
    QString texto(int registro) { return QString::fromLatin1(RetornaInfoECF(QString::number(registro))); }
    QByteArray op() const;
    void carregaDescricoes(int primeiro, int quantos, bool formas);

    QString fsNumVersao, fsNumECF, fsNumCRO;
    // What was paid in the open coupon (the printer has no register for it).
    double fsTotalPago = 0;
};

// The test bench calls this before it selects the Urano model.
void RegistrarDriverUrano();
