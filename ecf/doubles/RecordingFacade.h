/*
 * Stands in for the component that owns a printer driver, so that a driver can be exercised
 * without the real one. The facade is built first, because a driver takes its owner in the
 * constructor; Driver is set afterwards. Control then runs both ways: the driver calls these
 * overrides, and Estado calls back into the driver. The one-line getters for numbers, dates and
 * totals go through le or valor, while Ativo and TipoUltimoDocumento look in Respostas themselves
 * because their defaults are not empty values.
 */
#pragma once
#include "device/VURiDevice.h"
#include "ecf/ECFFacade.h"
#include "ecf/VURiECFClass.h"

#include <QMap>
#include <QVariant>

// The owner of a driver under test: records every call the driver makes back to its component
// ("CarregaAliquotas", "LinhaRelatorioGerencial", ...), forwards the table loads and the report
// operations to the driver (Driver, when set) as the component would, and answers the printer
// reads from Respostas (name -> value) or with empty values.
class RecordingFacade : public ECFFacade
{
public:
    // One recorded call. The arguments are held as QVariant so that calls with quite different
    // parameter lists fit in the same list; a call without parameters has an empty args.
    struct Chamada
    {
        QString nome;
        QVariantList args;
    };

    // Held by value: the pointer that DeviceECF returns addresses this member, so it is valid only
    // as long as the facade lives.
    TVURiDevice Dispositivo;
    // When true, DeviceECF returns null although Dispositivo still exists, which lets a test reach
    // a driver's branches for a missing device.
    bool SemDispositivo = false;
    // ConfigBarras returns a reference to this member, so a change made through either one is seen
    // through the other.
    TVURiECFConfigBarras Barras;
    // A plain pointer that this header neither creates nor deletes. It must point to a live
    // driver, or be null, whenever Estado is called.
    TVURiECFClass *Driver = nullptr;
    // Forward the non-fiscal, report and paper operations to the driver too (off: only recorded).
    bool RepassaOperacoes = false;
    // Keys must match the name used by the getter exactly, case included. With "NumCupom" set to
    // the string "000123", NumCupom() gives "000123"; store such counters as strings, since a
    // number would lose its leading zeros.
    QMap<QString, QVariant> Respostas;
    QList<Chamada> chamadas;
    QStringList nomes() const;
    int conta(const QString &nome) const;

    TVURiDevice *DeviceECF() override { return SemDispositivo ? nullptr : &Dispositivo; }
    TVURiECFConfigBarras &ConfigBarras() override { return Barras; }

    void CarregaAliquotas() override;
    void LerTotaisAliquota() override;
    void CarregaTotalizadoresNaoTributados() override;
    void CarregaFormasPagamento() override;
    void LerTotaisFormaPagamento() override;
    void CarregaRelatoriosGerenciais() override;
    void CarregaComprovantesNaoFiscais() override;
    void LerTotaisComprovanteNaoFiscal() override;
    void CarregaUnidadesMedida() override;

    void AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco) override;
    void RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs) override;
    void SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &MensagemRodape) override;
    void EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                  bool ImprimeVinculado) override;
    void FechaNaoFiscal(const QByteArray &Observacao, int IndiceBMP) override;
    void CancelaNaoFiscal() override;
    void FechaRelatorio() override;
    void AbreRelatorioGerencial(int Indice) override;
    void LinhaRelatorioGerencial(const QByteArray &Linha, int IndiceBMP) override;
    void AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &CodComprovanteNaoFiscal,
                            double Valor) override;
    void LinhaCupomVinculado(const QByteArray &Linha) override;
    void PulaLinhas(int NumLinhas) override;
    void CortaPapel(bool CorteParcial) override;

    // The key is "Modelo", not the method's name. An empty or non-numeric answer converts to 0.
    int ModeloECF() override { return le("Modelo").toInt(); }
    // Being const, this method cannot call the non-const le, so an "!erro:" answer is not raised
    // here. Without an entry the facade counts as active.
    bool Ativo() const override { return Respostas.value(QStringLiteral("Ativo"), true).toBool(); }
    TVURiECFEstado Estado() override
    {
        // With a driver set, its own GetEstado decides and the "Estado" answer is ignored; that
        // may send a command to the printer, as ScriptedECFDriver does with "ST". Without one, the
        // answer is the enum's integer value.
        return Driver ? Driver->GetEstado() : TVURiECFEstado(le("Estado").toInt());
    }
    TVURiECFTipoDocumento TipoUltimoDocumento() override
    {
        // The default is spelled out so that a missing entry means docNenhum, whatever integer
        // that enumerator has. Answers are stored as the enum's integer value.
        return TVURiECFTipoDocumento(Respostas.value(QStringLiteral("TipoUltimoDocumento"),
                                                     int(TVURiECFTipoDocumento::docNenhum)).toInt());
    }
    // Needs an answer that QVariant can turn into a QDateTime, such as a QDateTime or an ISO 8601
    // string; otherwise the result is an invalid date-time.
    QDateTime DataHoraUltimaReducaoZ() override { return le("DataHoraUltimaReducaoZ").toDateTime(); }
    int EstornaCCD(bool Todos) override;
    void CancelaCupom(int NumCOOCancelar) override;
    QDateTime DataHora() override { return le("DataHora").toDateTime(); }
    QString NumSerie() override { return le("NumSerie").toString(); }
    QString NumSerieMFD() override { return le("NumSerieMFD").toString(); }
    QString NumECF() override { return le("NumECF").toString(); }
    QString NumLoja() override { return le("NumLoja").toString(); }
    QDateTime DataMovimento() override { return le("DataMovimento").toDateTime(); }
    QString NumCOOInicial() override { return le("NumCOOInicial").toString(); }
    QString NumCupom() override { return le("NumCupom").toString(); }
    QString NumGNF() override { return le("NumGNF").toString(); }
    QString NumCRO() override { return le("NumCRO").toString(); }
    QString NumCRZ() override { return le("NumCRZ").toString(); }
    QString NumCCF() override { return le("NumCCF").toString(); }
    QString NumCDC() override { return le("NumCDC").toString(); }
    QString NumCFC() override { return le("NumCFC").toString(); }
    QString NumGRG() override { return le("NumGRG").toString(); }
    QString NumGNFC() override { return le("NumGNFC").toString(); }
    QString NumCFD() override { return le("NumCFD").toString(); }
    QString NumNCN() override { return le("NumNCN").toString(); }
    QString NumCCDC() override { return le("NumCCDC").toString(); }
    double GrandeTotal() override { return valor("GrandeTotal"); }
    double VendaBruta() override { return valor("VendaBruta"); }
    double TotalCancelamentos() override { return valor("TotalCancelamentos"); }
    double TotalCancelamentosEmAberto() override { return valor("TotalCancelamentosEmAberto"); }
    double TotalDescontos() override { return valor("TotalDescontos"); }
    double TotalAcrescimos() override { return valor("TotalAcrescimos"); }
    double TotalCancelamentosISSQN() override { return valor("TotalCancelamentosISSQN"); }
    double TotalDescontosISSQN() override { return valor("TotalDescontosISSQN"); }
    double TotalAcrescimosISSQN() override { return valor("TotalAcrescimosISSQN"); }
    double TotalCancelamentosOPNF() override { return valor("TotalCancelamentosOPNF"); }
    double TotalDescontosOPNF() override { return valor("TotalDescontosOPNF"); }
    double TotalAcrescimosOPNF() override { return valor("TotalAcrescimosOPNF"); }
    double TotalSubstituicaoTributaria() override { return valor("TotalSubstituicaoTributaria"); }
    double TotalIsencao() override { return valor("TotalIsencao"); }
    double TotalNaoTributado() override { return valor("TotalNaoTributado"); }
    double TotalSubstituicaoTributariaISSQN() override { return valor("TotalSubstituicaoTributariaISSQN"); }
    double TotalIsencaoISSQN() override { return valor("TotalIsencaoISSQN"); }
    double TotalNaoTributadoISSQN() override { return valor("TotalNaoTributadoISSQN"); }
    double TotalNaoFiscal() override { return valor("TotalNaoFiscal"); }

private:
    void registra(const char *nome, QVariantList args = {});
    // The value of a read; an answer holding an exception message ("!erro:...") raises it.
    QVariant le(const char *nome);
    double valor(const char *nome);
};
