#pragma once
#include "ecf/VURiECFTipos.h"

// The counters and totals of one Z reduction and their INI-style text. -1 (counters and amounts),
// a null date and an empty text mean "not reported".
class TVURiECFDadosRZ
{
public:
    TVURiECFDadosRZ();
    ~TVURiECFDadosRZ();
    TVURiECFDadosRZ(const TVURiECFDadosRZ &) = delete;
    TVURiECFDadosRZ &operator=(const TVURiECFDadosRZ &) = delete;

    void Clear();
    // The rate goes to TodasAliquotas (owned) and to ICMS or ISSQN (by its Tipo).
    void AdicionaAliquota(TVURiECFAliquota *AliqZ);
    // Takes out the rate of that index (an entry of the printer's table that is no rate); the
    // others keep their order.
    void RetiraAliquota(const QString &Indice);
    void CalculaValoresVirtuais();
    QString MontaDadosReducaoZ() const;

    QDateTime DataDaImpressora;
    QDateTime DataHoraEmissao;
    const QDate &DataDoMovimento() const { return fsDataDoMovimento; }
    void setDataDoMovimento(const QDateTime &v) { fsDataDoMovimento = v.isValid() ? v.date() : QDate(); }
    void setDataDoMovimento(const QDate &v) { fsDataDoMovimento = v; }
    QByteArray NumeroDeSerie, NumeroDeSerieMFD, NumeroDoECF, NumeroDaLoja, NumeroCOOInicial;

    qint32 COO, GNF, CRO, CRZ, CCF, CFD, CDC, NCN, GRG, GNFC, CCDC, CFC;
    double ValorGrandeTotal, ValorVendaBruta, VendaLiquida, TotalTroco;
    double CancelamentoICMS, DescontoICMS, AcrescimoICMS, SubstituicaoTributariaICMS, IsentoICMS,
        NaoTributadoICMS, TotalICMS;
    double CancelamentoISSQN, DescontoISSQN, AcrescimoISSQN, SubstituicaoTributariaISSQN, IsentoISSQN,
        NaoTributadoISSQN, TotalISSQN;
    double CancelamentoOPNF, DescontoOPNF, AcrescimoOPNF, TotalOperacaoNaoFiscal;

    TVURiECFAliquotas &TodasAliquotas() { return fsTodasAliquotas; }
    const TVURiECFAliquotas &TodasAliquotas() const { return fsTodasAliquotas; }
    // Only reference the items of TodasAliquotas.
    const std::vector<TVURiECFAliquota *> &ICMS() const { return fsICMS; }
    const std::vector<TVURiECFAliquota *> &ISSQN() const { return fsISSQN; }
    TVURiECFComprovantesNaoFiscais &TotalizadoresNaoFiscais() { return fsTotalizadoresNaoFiscais; }
    const TVURiECFComprovantesNaoFiscais &TotalizadoresNaoFiscais() const { return fsTotalizadoresNaoFiscais; }
    TVURiECFRelatoriosGerenciais &RelatorioGerencial() { return fsRelatorioGerencial; }
    const TVURiECFRelatoriosGerenciais &RelatorioGerencial() const { return fsRelatorioGerencial; }
    TVURiECFFormasPagamento &MeiosDePagamento() { return fsMeiosDePagamento; }
    const TVURiECFFormasPagamento &MeiosDePagamento() const { return fsMeiosDePagamento; }

private:
    QDate fsDataDoMovimento;
    std::vector<TVURiECFAliquota *> fsICMS, fsISSQN;
    TVURiECFAliquotas fsTodasAliquotas;
    TVURiECFComprovantesNaoFiscais fsTotalizadoresNaoFiscais;
    TVURiECFRelatoriosGerenciais fsRelatorioGerencial;
    TVURiECFFormasPagamento fsMeiosDePagamento;
};
