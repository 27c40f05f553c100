#pragma once
#include "ecf/VURiECFTipos.h"

class TVURiDevice;

// What a model driver asks of the component that owns it: every call goes through the
// component's own operation, so it is labelled in the log, checked and forwarded like a call of
// the application (lazy table loading, composite operations, the Z-reduction data). The
// component TVURiECF implements it; driver tests use a recording facade (ecf/doubles).
class ECFFacade
{
public:
    virtual ~ECFFacade() = default;

    virtual TVURiDevice *DeviceECF() = 0;
    virtual TVURiECFConfigBarras &ConfigBarras() = 0;

    // State and composite operations the drivers read or run through the component. The model
    // is an int (TVURiECFModelo lives with the component).
    virtual int ModeloECF() = 0;
    virtual bool Ativo() const = 0;
    virtual TVURiECFEstado Estado() = 0;
    virtual TVURiECFTipoDocumento TipoUltimoDocumento() = 0;
    virtual QDateTime DataHoraUltimaReducaoZ() = 0;
    virtual int EstornaCCD(bool Todos) = 0;
    virtual void CancelaCupom(int NumCOOCancelar) = 0;

    // Tables (Carrega* load the driver's list through the driver).
    virtual void CarregaAliquotas() = 0;
    virtual void LerTotaisAliquota() = 0;
    virtual void CarregaTotalizadoresNaoTributados() = 0;
    virtual void CarregaFormasPagamento() = 0;
    virtual void LerTotaisFormaPagamento() = 0;
    virtual void CarregaRelatoriosGerenciais() = 0;
    virtual void CarregaComprovantesNaoFiscais() = 0;
    virtual void LerTotaisComprovanteNaoFiscal() = 0;
    virtual void CarregaUnidadesMedida() = 0;

    // Non-fiscal receipt.
    virtual void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) = 0;
    virtual void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) = 0;
    virtual void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape) = 0;
    virtual void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                          bool ImprimeVinculado) = 0;
    virtual void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) = 0;
    virtual void CancelaNaoFiscal() = 0;

    // Reports and linked coupons.
    virtual void FechaRelatorio() = 0;
    virtual void AbreRelatorioGerencial(int Indice) = 0;
    virtual void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) = 0;
    virtual void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto,
                                    const QString &CodComprovanteNaoFiscal, double Valor) = 0;
    virtual void LinhaCupomVinculado(const QByteArray &Linha) = 0;
    virtual void PulaLinhas(int NumLinhas) = 0;
    virtual void CortaPapel(bool CorteParcial) = 0;

    // Printer reads used by the Z-reduction data.
    virtual QDateTime DataHora() = 0;
    virtual QString NumSerie() = 0;
    virtual QString NumSerieMFD() = 0;
    virtual QString NumECF() = 0;
    virtual QString NumLoja() = 0;
    virtual QDateTime DataMovimento() = 0;
    virtual QString NumCOOInicial() = 0;
    virtual QString NumCupom() = 0;
    virtual QString NumGNF() = 0;
    virtual QString NumCRO() = 0;
    virtual QString NumCRZ() = 0;
    virtual QString NumCCF() = 0;
    virtual QString NumCDC() = 0;
    virtual QString NumCFC() = 0;
    virtual QString NumGRG() = 0;
    virtual QString NumGNFC() = 0;
    virtual QString NumCFD() = 0;
    virtual QString NumNCN() = 0;
    virtual QString NumCCDC() = 0;
    virtual double GrandeTotal() = 0;
    virtual double VendaBruta() = 0;
    virtual double TotalCancelamentos() = 0;
    virtual double TotalCancelamentosEmAberto() = 0;
    virtual double TotalDescontos() = 0;
    virtual double TotalAcrescimos() = 0;
    virtual double TotalCancelamentosISSQN() = 0;
    virtual double TotalDescontosISSQN() = 0;
    virtual double TotalAcrescimosISSQN() = 0;
    virtual double TotalCancelamentosOPNF() = 0;
    virtual double TotalDescontosOPNF() = 0;
    virtual double TotalAcrescimosOPNF() = 0;
    virtual double TotalSubstituicaoTributaria() = 0;
    virtual double TotalIsencao() = 0;
    virtual double TotalNaoTributado() = 0;
    virtual double TotalSubstituicaoTributariaISSQN() = 0;
    virtual double TotalIsencaoISSQN() = 0;
    virtual double TotalNaoTributadoISSQN() = 0;
    virtual double TotalNaoFiscal() = 0;
};
