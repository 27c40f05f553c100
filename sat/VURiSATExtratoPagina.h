#pragma once
// A small banded layout for the page receipt: rows of text cells, rules, blank space, pictures,
// QR codes and bar codes laid out top to bottom on a strip of fixed width, measured in report
// pixels (96 per inch), then cut into pages and painted on any paged device (PDF writer,
// printer). An element is never split; a receipt longer than one page continues on the next.
#include "sat/VURiSATExtratoCodigos.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QString>
#include <QStringList>
#include <Qt>

class QPainter;
class QPagedPaintDevice;

namespace ExtratoPagina {

constexpr qreal kPixelsPorMM = 3.7795275590551181; // 96 per inch

struct Celula {
    QString texto;
    qreal x = 0;            // offset from the left of the strip
    qreal largura = 0;      // 0: up to the right edge
    int tamanho = 11;       // character height in report pixels
    bool negrito = false;
    Qt::Alignment alinhamento = Qt::AlignLeft;
    bool quebra = false;    // wrap at spaces inside the cell
    QColor cor = Qt::black;
};
// A cell of a line with its text, place, size, alignment, weight and wrapping.
Celula celula(const QString &texto, qreal x, qreal largura, int tamanho, Qt::Alignment al, bool negrito = false,
              bool quebra = false);

struct Elemento {
    enum Tipo { Linha, Regra, RegraPontilhada, Espaco, Imagem, QrCode, Barras };
    Tipo tipo = Linha;
    QList<Celula> celulas;          // Linha
    qreal altura = 0;               // Espaco, Imagem, QrCode, Barras: the box height
    QImage imagem;                  // Imagem
    ExtratoCodigos::QrMatriz qr;    // QrCode
    QString conteudo;               // QrCode / Barras: the encoded text (kept for the text dump)
    QList<int> barras;              // Barras
    QString banda;                  // name of the band that added it
};

class Relatorio
{
public:
    explicit Relatorio(qreal largura = 287) : m_largura(largura) {}

    qreal largura() const { return m_largura; }
    void setBanda(const QString &nome) { m_banda = nome; }

    // Builders. `texto` with "\n" breaks lines inside one cell.
    void texto(const QString &texto, int tamanho = 11, bool negrito = false,
               Qt::Alignment al = Qt::AlignHCenter, bool quebra = true);
    // Label on the left, value right-aligned at the right edge.
    void rotuloValor(const QString &rotulo, const QString &valor, int tamanho = 11, bool negritoValor = false,
                     bool negritoRotulo = false);
    void linha(const QList<Celula> &celulas);
    void regra();
    void regraPontilhada();
    void espaco(qreal altura);
    void imagem(const QImage &img, qreal alturaMax);
    void qrCode(const QByteArray &conteudoUtf8, qreal alturaCaixa);
    void code128C(const QString &digitos, qreal altura);

    const QList<Elemento> &elementos() const { return m_elementos; }

    qreal altura(const Elemento &e) const;
    qreal alturaTotal() const;

    // Element indexes per page for pages with `alturaUtil` pixels of room (an element taller
    // than a page gets a page of its own and is clipped there).
    QList<QList<int>> paginar(qreal alturaUtil) const;

    // Paints the strip on `dev`: page size `larguraMM` x `alturaMM`, `margens` in millimetres
    // inside it, as many pages as the content needs. Returns the page count.
    int desenhar(QPagedPaintDevice &dev, qreal larguraMM, qreal alturaMM, const QMarginsF &margens) const;

    // Paints one page's elements with the strip's top-left corner at the painter's origin.
    void desenharElementos(QPainter &p, const QList<int> &indices) const;

    // A plain dump of the content in order, one line per text line or symbol, for tests and logs.
    QStringList textos() const;

    // The content as a self-contained HTML page (pictures and symbols embedded as PNG).
    QString html(const QString &titulo) const;

private:
    Elemento &novo(Elemento::Tipo t);
    qreal alturaCelula(const Celula &c) const;
    qreal larguraCelula(const Celula &c) const;

    qreal m_largura;
    QString m_banda;
    QList<Elemento> m_elementos;
};

} // namespace ExtratoPagina
