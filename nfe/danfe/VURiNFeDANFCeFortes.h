#pragma once
// The NFC-e consumer receipt (DANFE NFC-e): one layout of bands on a 74 mm strip, painted by
// QPainter on a PDF writer. The same pages go to a file named by the access key or, as a PDF
// job, to a CUPS queue. Errors of the logo, the printer and the layout reach the caller; a logo
// file that is missing or unreadable is left out and told in Avisos().
#include "nfe/ws/VURiNFe.h"
#include "sat/VURiSATExtratoPagina.h"

#include <QString>
#include <QStringList>

class TNFe;

// How quantities and unit prices are written: a count of decimals or a mask (TDetFormato).
class TCasasDecimais
{
public:
    TDetFormato Formato = tdetInteger;
    int qCom() const { return F_qCom; }
    void set_qCom(int v) { F_qCom = v >= 0 && v <= 4 ? v : 2; }
    int vUnCom() const { return F_vUnCom; }
    void set_vUnCom(int v) { F_vUnCom = v >= 0 && v <= 10 ? v : 2; }
    QString Mask_qCom = QStringLiteral(",0.00");
    QString Mask_vUnCom = QStringLiteral(",0.00");

private:
    int F_qCom = 2;
    int F_vUnCom = 2;
};

class TVURiNFeDANFCeFortes : public TVURiNFeDANFEClass
{
public:
    TVURiNFeDANFCeFortes() = default;

    // --- settings ---
    QString Logo;               // a picture file
    QString Sistema;            // name printed in the footer
    QString Impressora;         // CUPS queue; empty: the DANFE is written as PDF
    bool MostrarPreview = true;
    bool MostrarStatus = true;
    TpcnTipoImpressao TipoDANFE = tiSemGeracao;
    int NumCopias = 1;
    double MargemInferior = 0.8, MargemSuperior = 0.8, MargemEsquerda = 0.6, MargemDireita = 0.51;
    TCasasDecimais CasasDecimais;
    bool ExpandirLogoMarca = false;
    bool NFeCancelada = false;
    // A line under the title (empty: none), e.g. that this print may repeat one already made.
    QString Aviso;
    Currency vTroco;
    bool ViaConsumidor = true;
    int TamanhoLogoHeight = 0, TamanhoLogoWidth = 0;
    bool ImprimeDescAcrescItem = true;
    bool UsaCodigoEanImpressao = false;
    // Kept for the set-up; no band reads them.
    QString Usuario, Fax, Site, Email;
    bool ImprimirDescPorc = false, ImprimeEmUmaLinha = true;

    // Blank keeps the folder; any other value is kept with one trailing separator.
    QString PathPDF() const;
    void setPathPDF(const QString &v);

    // --- formatting (decimal comma and thousands point, whatever the locale) ---
    QString FormatQuantidade(double dValor, bool dForcarDecimais = true) const;
    QString FormatValorUnitario(double dValor) const;
    QString ManterCodigo(const QString &scEAN, const QString &scProd) const;
    static QString FormatarMascara(const QString &mascara, double valor);
    static QString Dinheiro(double valor);

    // --- printing ---
    // The component's call: the note's document.
    void ImprimirDANFE(NotaFiscal &Nota) override;
    // NFE, or the linked component's first document: to the CUPS queue Impressora (a PDF job)
    // or, with no queue named, into PathPDF as ImprimirDANFEPDF does.
    void ImprimirDANFE(const TNFe *NFE = nullptr);
    // NFE (or the component's first document) written as PathPDF + key + "-nfe.pdf"; the name.
    QString ImprimirDANFEPDF(const TNFe *NFE = nullptr);
    // The receipt's pages as PDF bytes.
    QByteArray GerarPDF(const TNFe &nfe);
    // The file the last print wrote, or the queue it went to.
    const QString &UltimoDestino() const { return FUltimoDestino; }
    // What the last run left out and the caller should tell (a logo that could not be read).
    const QStringList &Avisos() const { return FAvisos; }

    // --- layout ---
    ExtratoPagina::Relatorio Montar(const TNFe &nfe);
    // The designed page length of a receipt of n items (millimetres).
    static int AlturaPaginaMM(int nItens);
    // The page of this receipt: the designed length, grown when the bands need more.
    int AlturaPapelMM(const TNFe &nfe, const ExtratoPagina::Relatorio &r) const;
    static constexpr int kLarguraPapelMM = 74;
    static constexpr qreal kLarguraConteudo = 276;
    // The QR text of the document: the stored supplement, else built from its fields.
    QString TextoQRCode(const TNFe &nfe) const;

private:
    const TNFe &escolher(const TNFe *NFE, const char *operacao) const;
    QByteArray pdf(const TNFe &nfe);
    QString FPathPDF;
    QString FUltimoDestino;
    QStringList FAvisos;
};
