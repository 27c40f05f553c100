#pragma once
// The page-printer receipt: lays the CF-e out in bands on a strip as wide as the paper roll and
// prints it on a system printer, shows it in a preview the application provides, or exports it
// to a PDF or HTML file. A receipt longer than the paper continues on a new page.
#include "sat/VURiSATExtratoFortes.h"
#include "sat/VURiSATExtratoPagina.h"

#include <functional>

class QPrinter;
class QPagedPaintDevice;

class TVURiSATExtratoFortes : public TVURiSATExtratoFortesClass
{
public:
    // Paints the receipt on the printer it is given (the preview's or the real one).
    using Pintar = std::function<void(QPrinter *)>;

    // The preview window belongs to the application: it shows the pages painted by `pintar`
    // and calls it again on the printer the operator chooses. Without it a preview request is
    // an error rather than a silent print.
    std::function<void(const QString &titulo, const Pintar &pintar)> OnPreview;
    // The printer dialog (MostrarSetup): false cancels the print.
    std::function<bool(QPrinter &printer)> OnSetup;

    void ImprimirExtrato(TCFe *ACFe = nullptr) override;
    void ImprimirExtratoResumido(TCFe *ACFe = nullptr) override;
    void ImprimirExtratoCancelamento(TCFe *ACFe = nullptr, TCFeCanc *ACFeCanc = nullptr) override;

private:
    void executar();
};

// One print run of the page receipt (the report form): builds the bands of the sale or the
// cancellation from the documents the component took, and paints them.
class TVURiSATExtratoFortesFr
{
public:
    explicit TVURiSATExtratoFortesFr(TVURiSATExtratoFortes &owner);

    // Design heights in pixels of the bands that size the paper.
    static constexpr int kAlturaItem = 204, kAlturaCabecalho = 264, kAlturaRodape = 331, kAlturaObsContrib = 84;
    static constexpr int kAlturaCabecalhoCan = 133, kAlturaDadosCancelado = 78, kAlturaCanRodape = 589,
                         kAlturaTeste = 84;
    static constexpr int kAlturaMinimaMM = 100, kAlturaMaximaMM = 3276;

    ExtratoPagina::Relatorio Montar() const;
    // Paper of the receipt in millimetres.
    int LarguraPapelMM() const;
    int AlturaPapelMM() const;
    QString Titulo() const;

    // Paints on a PDF writer or a printer; returns the number of pages.
    int Desenhar(QPagedPaintDevice &dev, const ExtratoPagina::Relatorio &r) const;

private:
    void cliche(ExtratoPagina::Relatorio &r) const;
    void teste(ExtratoPagina::Relatorio &r) const;
    void consumidor(ExtratoPagina::Relatorio &r) const;
    void identificacao(ExtratoPagina::Relatorio &r, int nserieSAT, const QDateTime &dh, const QString &id,
                       const QString &qr, int alturaQr) const;
    void rodapeTextos(ExtratoPagina::Relatorio &r) const;
    void montarVenda(ExtratoPagina::Relatorio &r) const;
    void montarCancelamento(ExtratoPagina::Relatorio &r) const;
    QStringList notasFisco() const;

    TVURiSATExtratoFortes &m_owner;
    bool m_resumido = false;
    bool m_cancelamento = false;
};
