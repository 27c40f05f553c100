#pragma once
// CF-e receipt on a receipt printer: the sale (full or short) and the cancellation written as
// lines of the printer tag language and handed to a linked TVURiPosPrinter, which turns the tags
// into the bytes of its dialect.
#include "sat/VURiSATExtratoClass.h"

#include <QStringList>

class TVURiPosPrinter;

enum class TAutoSimNao { rAuto, rSim, rNao };

// What the layout reads of the printer while it builds the lines.
struct ExtratoESCPOSImpressora {
    int ColunasNormal = 48;       // N
    int ColunasCondensada = 64;   // C
    int ColunasExpandida = 24;    // E
    bool MostrarCodigo = false;   // ConfigBarras.MostrarCodigo: the printer prints the key under the bars
    bool Code128cSuportado = true;
    int QrTipo = 2;               // ConfigQRCode, restored after the receipt's own QR
    int QrErrorLevel = 0;
    bool CortaPapel = false;
};

class TVURiSATExtratoESCPOS : public TVURiSATExtratoClass
{
public:
    TVURiSATExtratoESCPOS();
    ~TVURiSATExtratoESCPOS() override;

    TVURiPosPrinter *PosPrinter() const { return m_posPrinter; }
    // The owner clears the link before it destroys the printer.
    void setPosPrinter(TVURiPosPrinter *value) { m_posPrinter = value; }

    bool ImprimeEmUmaLinha = true;
    bool ImprimeDescAcrescItem = true;
    bool UsaCodigoEanImpressao = false;
    TAutoSimNao ImprimeChaveEmUmaLinha = TAutoSimNao::rAuto;

    void ImprimirExtrato(TCFe *ACFe = nullptr) override;
    void ImprimirExtratoResumido(TCFe *ACFe = nullptr) override;
    void ImprimirExtratoCancelamento(TCFe *ACFe = nullptr, TCFeCanc *ACFeCanc = nullptr) override;

    // The tagged lines of a receipt of the given layout from the documents taken by the last
    // print call (or set by `usarDocumentos`), for the printer described by `imp`.
    QStringList MontarExtrato(TVURiSATExtratoLayOut layout, const ExtratoESCPOSImpressora &imp);
    // Lines of the receipt being built or printed last (kept when the printer failed).
    const QStringList &Linhas() const { return m_buffer; }

    // Reads the facts above from a printer component.
    static ExtratoESCPOSImpressora LerImpressora(TVURiPosPrinter &p);

private:
    void imprimir(TVURiSATExtratoLayOut layout);
    void add(const QString &linha) { m_buffer.append(linha); }

    void GerarCabecalho(bool cancelamento);
    void GerarItens();
    void GerarTotais(bool somenteTotal);
    void GerarPagamentos();
    void GerarObsFisco();
    void GerarDadosEntrega();
    void GerarObsContribuinte(bool resumido);
    void GerarRodape(bool corteFinal, bool cancelamento);
    void GerarRodapeCancelamento();
    void GerarChave(const QString &id, bool semTestarLargura);
    void GerarQrCode(const QString &conteudo);
    void GerarFinal();

    TVURiPosPrinter *m_posPrinter = nullptr;
    QStringList m_buffer;
    ExtratoESCPOSImpressora m_imp;
};
