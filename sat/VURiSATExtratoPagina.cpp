/*
 * Keeps a receipt as an ordered list of elements (text rows, rules, gaps, pictures, QR codes and
 * bars) and renders it on a paged device, as HTML or as plain strings. The add methods work out
 * what they can at once: codes are encoded and fixed heights stored, while text rows are measured
 * each time their height is asked for. To paint, desenhar() sets the paper, paginar() groups whole
 * elements into pages and desenharElementos() stacks them downwards. Measuring and painting must
 * use the same font, flags and width, or rows would overlap or be cut.
 */
#include "sat/VURiSATExtratoPagina.h"

#include "platform/Exception.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>

#include <algorithm>

namespace ExtratoPagina {

namespace {
// Sized in pixels, not points, so the text follows the painter's scale and matches the measured
// height at any device resolution. The minimum of 1 is there because Qt rejects a pixel size of
// zero or less.
QFont fonte(int tamanho, bool negrito)
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(qMax(1, tamanho));
    f.setBold(negrito);
    return f;
}

// Used both by alturaCelula() to measure and by desenharElementos() to draw; separate flags would
// let the text wrap differently from the height reserved for it.
int flags(const Celula &c)
{
    return int(c.alinhamento) | Qt::AlignTop | (c.quebra ? Qt::TextWordWrap : 0);
}

// The picture is embedded as text in the page, so the HTML export needs no files beside it.
QString pngBase64(const QImage &img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

QString escaparHtml(const QString &s)
{
    // Escaping comes before the line breaks are replaced; the other way round the inserted tags
    // would be escaped and shown as text.
    QString r = s.toHtmlEscaped();
    r.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return r;
}
} // namespace

// Returns a reference into the list, valid only until the next element is appended, so callers
// fill it in straight away.
Elemento &Relatorio::novo(Elemento::Tipo t)
{
    Elemento e;
    e.tipo = t;
    e.banda = m_banda;
    m_elementos.append(std::move(e));
    return m_elementos.last();
}

void Relatorio::texto(const QString &texto, int tamanho, bool negrito, Qt::Alignment al, bool quebra)
{
    Celula c;
    c.texto = texto;
    c.tamanho = tamanho;
    c.negrito = negrito;
    c.alinhamento = al;
    c.quebra = quebra;
    linha({c});
}

// Neither cell gets a position or a width, so both lie over the same box and the value is set
// apart only by its right alignment. The label has to be short enough to leave it room.
void Relatorio::rotuloValor(const QString &rotulo, const QString &valor, int tamanho, bool negritoValor,
                            bool negritoRotulo)
{
    Celula r;
    r.texto = rotulo;
    r.tamanho = tamanho;
    r.negrito = negritoRotulo;
    Celula v;
    v.texto = valor;
    v.tamanho = tamanho;
    v.negrito = negritoValor;
    v.alinhamento = Qt::AlignRight;
    linha({r, v});
}

void Relatorio::linha(const QList<Celula> &celulas)
{
    novo(Elemento::Linha).celulas = celulas;
}

void Relatorio::regra()
{
    novo(Elemento::Regra).altura = 5;
}

void Relatorio::regraPontilhada()
{
    novo(Elemento::RegraPontilhada).altura = 5;
}

void Relatorio::espaco(qreal altura)
{
    novo(Elemento::Espaco).altura = altura;
}

void Relatorio::imagem(const QImage &img, qreal alturaMax)
{
    if (img.isNull())
        return;
    Elemento &e = novo(Elemento::Imagem);
    e.imagem = img;
    // Scaled to fit the strip and the box, never enlarged past its own size twice over.
    const qreal escala = std::min({m_largura / img.width(), alturaMax / img.height(), qreal(2.0)});
    e.altura = img.height() * escala;
}

void Relatorio::qrCode(const QByteArray &conteudoUtf8, qreal alturaCaixa)
{
    // The symbol is generated once here and reused by painting and HTML, while the text is kept so
    // that textos() can show what was encoded.
    Elemento &e = novo(Elemento::QrCode);
    e.conteudo = QString::fromUtf8(conteudoUtf8);
    e.qr = ExtratoCodigos::gerarQrCode(conteudoUtf8, 1);
    e.altura = alturaCaixa;
}

void Relatorio::code128C(const QString &digitos, qreal altura)
{
    Elemento &e = novo(Elemento::Barras);
    e.conteudo = digitos;
    e.barras = ExtratoCodigos::code128C(digitos);
    e.altura = altura;
}

// A width of zero or less means the rest of the strip: a cell at x = 60 on a 264-pixel strip gets
// 204. The result is at least 1, so the text box never collapses.
qreal Relatorio::larguraCelula(const Celula &c) const
{
    return c.largura > 0 ? c.largura : qMax<qreal>(1, m_largura - c.x);
}

// The box is practically endless in height, so wrapped text is measured in full. Empty text still
// counts as one line, which is how blank rows get their space.
qreal Relatorio::alturaCelula(const Celula &c) const
{
    const QFontMetricsF fm(fonte(c.tamanho, c.negrito));
    if (c.texto.isEmpty())
        return fm.height();
    const QRectF r = fm.boundingRect(QRectF(0, 0, larguraCelula(c), 1e6), flags(c), c.texto);
    return qMax(fm.height(), r.height());
}

// A row is as tall as its tallest cell, so a wrapped description pushes the next row down. Other
// elements carry the height fixed when they were added.
qreal Relatorio::altura(const Elemento &e) const
{
    if (e.tipo != Elemento::Linha)
        return e.altura;
    qreal h = 0;
    for (const Celula &c : e.celulas)
        h = qMax(h, alturaCelula(c));
    return h;
}

qreal Relatorio::alturaTotal() const
{
    qreal h = 0;
    for (const Elemento &e : m_elementos)
        h += altura(e);
    return h;
}

// Fills pages in order and never splits an element: with 100 pixels available, heights of 60, 30
// and 20 put the first two on one page and the third on the next. The result has at least one
// page, even for an empty report.
QList<QList<int>> Relatorio::paginar(qreal alturaUtil) const
{
    QList<QList<int>> paginas;
    QList<int> atual;
    qreal usado = 0;
    for (int i = 0; i < m_elementos.size(); ++i) {
        const qreal h = altura(m_elementos.at(i));
        // The first test keeps an element taller than the page from leaving an empty page before
        // it; it gets a place anyway and is clipped at the page end.
        if (!atual.isEmpty() && usado + h > alturaUtil) {
            paginas.append(atual);
            atual.clear();
            usado = 0;
        }
        atual.append(i);
        usado += h;
    }
    if (!atual.isEmpty() || paginas.isEmpty())
        paginas.append(atual);
    return paginas;
}

// Positions start at 0 on each page and advance by the same altura() that paginar() used, so what
// was counted as fitting does fit. The caller has already set scale, margins and clipping.
void Relatorio::desenharElementos(QPainter &p, const QList<int> &indices) const
{
    qreal y = 0;
    for (int i : indices) {
        const Elemento &e = m_elementos.at(i);
        const qreal h = altura(e);
        switch (e.tipo) {
        case Elemento::Linha:
            for (const Celula &c : e.celulas) {
                p.setFont(fonte(c.tamanho, c.negrito));
                p.setPen(c.cor);
                p.drawText(QRectF(c.x, y, larguraCelula(c), h), flags(c), c.texto);
            }
            break;
        case Elemento::Regra:
        case Elemento::RegraPontilhada: {
            QPen pen(Qt::black, 1, e.tipo == Elemento::Regra ? Qt::SolidLine : Qt::DotLine);
            p.setPen(pen);
            p.drawLine(QPointF(0, y + h / 2), QPointF(m_largura, y + h / 2));
            break;
        }
        case Elemento::Espaco:
            break;
        case Elemento::Imagem: {
            // The width follows from the stored height, which keeps the proportions, and the
            // picture is centred: 120 pixels on a 264-pixel strip start at x = 72.
            const qreal w = e.imagem.width() * (h / e.imagem.height());
            p.drawImage(QRectF((m_largura - w) / 2, y, w, h), e.imagem);
            break;
        }
        case Elemento::QrCode:
            ExtratoCodigos::desenharQrCode(p, e.qr, QRectF(0, y, m_largura, h));
            break;
        case Elemento::Barras:
            ExtratoCodigos::desenharCode128(p, e.barras, QRectF(0, y, m_largura, h));
            break;
        }
        y += h;
    }
}

// Returns the number of pages and throws if the device refuses the paper, the start, a new page or
// the end of the job. The layout is set before the painter begins, so the first page already has
// the right size.
int Relatorio::desenhar(QPagedPaintDevice &dev, qreal larguraMM, qreal alturaMM, const QMarginsF &margens) const
{
    // The device margins are zero because the receipt's own margins are applied by moving the
    // painter; setting both would count them twice. ExactMatch keeps the paper from being swapped
    // for a standard size that is merely close.
    const QPageLayout layout(QPageSize(QSizeF(larguraMM, alturaMM), QPageSize::Millimeter, QString(),
                                       QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    if (!dev.setPageLayout(layout))
        throw Exception(QStringLiteral("O dispositivo de impressão recusou o papel de %1 x %2 mm")
                            .arg(larguraMM)
                            .arg(alturaMM));
    const qreal alturaUtil = (alturaMM - margens.top() - margens.bottom()) * kPixelsPorMM;
    const QList<QList<int>> paginas = paginar(alturaUtil);

    QPainter p;
    if (!p.begin(&dev))
        throw Exception(QStringLiteral("Não foi possível iniciar a impressão"));
    // Work in report pixels whatever the device's resolution.
    const qreal escala = dev.logicalDpiX() / 96.0;
    for (int n = 0; n < paginas.size(); ++n) {
        // begin() already opens the first page, so a new one is requested only from the second on.
        if (n > 0 && !dev.newPage()) {
            p.end();
            throw Exception(QStringLiteral("Não foi possível iniciar a página %1").arg(n + 1));
        }
        // Saved and restored around each page, because otherwise scale, offset and clipping would
        // pile up from page to page. The offset comes after the scale so that it counts in report
        // pixels.
        p.save();
        p.scale(escala, escala);
        p.translate(margens.left() * kPixelsPorMM, margens.top() * kPixelsPorMM);
        p.setClipRect(QRectF(0, 0, m_largura, alturaUtil));
        desenharElementos(p, paginas.at(n));
        p.restore();
    }
    // Some output errors show up only when the job is closed, so the result of end() is checked
    // too.
    if (!p.end())
        throw Exception(QStringLiteral("Falha ao concluir a impressão"));
    return int(paginas.size());
}

// Gives one string per element, in order, with the cells of a row joined by a bar, so the content
// can be read without painting. A logo appears just as a mark.
QStringList Relatorio::textos() const
{
    QStringList out;
    for (const Elemento &e : m_elementos) {
        switch (e.tipo) {
        case Elemento::Linha: {
            QStringList partes;
            for (const Celula &c : e.celulas)
                partes.append(c.texto);
            out.append(partes.join(QLatin1String(" | ")));
            break;
        }
        case Elemento::Regra: out.append(QStringLiteral("[regra]")); break;
        case Elemento::RegraPontilhada: out.append(QStringLiteral("[regra pontilhada]")); break;
        case Elemento::Espaco: out.append(QStringLiteral("[espaço %1]").arg(e.altura)); break;
        case Elemento::Imagem: out.append(QStringLiteral("[logo]")); break;
        case Elemento::QrCode: out.append(QStringLiteral("[qrcode] ") + e.conteudo); break;
        case Elemento::Barras: out.append(QStringLiteral("[code128c] ") + e.conteudo); break;
        }
    }
    return out;
}

// The browser does the layout here: cells of a row share the width equally, and their x, width and
// wrapping settings are not used. There are no pages either, so the receipt is one continuous
// strip.
QString Relatorio::html(const QString &titulo) const
{
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>\n"
                        "<body style=\"font-family:Arial,sans-serif;width:%2px;margin:0 auto\">\n")
             .arg(titulo.toHtmlEscaped())
             .arg(m_largura);
    for (const Elemento &e : m_elementos) {
        switch (e.tipo) {
        case Elemento::Linha: {
            h += QStringLiteral("<div style=\"display:flex\">");
            for (const Celula &c : e.celulas) {
                const char *al = c.alinhamento & Qt::AlignRight     ? "right"
                                 : c.alinhamento & Qt::AlignHCenter ? "center"
                                                                    : "left";
                // The cell text goes in last, so a percent sign followed by a digit in a product
                // name is not taken for a placeholder by a later arg().
                h += QStringLiteral("<div style=\"flex:1;text-align:%1;font-size:%2px;font-weight:%3\">%4</div>")
                         .arg(QLatin1String(al))
                         .arg(c.tamanho)
                         .arg(c.negrito ? QLatin1String("bold") : QLatin1String("normal"))
                         .arg(escaparHtml(c.texto));
            }
            h += QStringLiteral("</div>\n");
            break;
        }
        case Elemento::Regra: h += QStringLiteral("<hr style=\"border:0;border-top:1px solid #000\">\n"); break;
        case Elemento::RegraPontilhada: h += QStringLiteral("<hr style=\"border:0;border-top:1px dotted #000\">\n"); break;
        case Elemento::Espaco: h += QStringLiteral("<div style=\"height:%1px\"></div>\n").arg(e.altura); break;
        case Elemento::Imagem:
            h += QStringLiteral("<div style=\"text-align:center\"><img style=\"height:%1px\" src=\"data:image/png;base64,%2\"></div>\n")
                     .arg(e.altura)
                     .arg(pngBase64(e.imagem));
            break;
        case Elemento::QrCode:
            h += QStringLiteral("<div style=\"text-align:center\"><img style=\"height:%1px;image-rendering:pixelated\" "
                                "src=\"data:image/png;base64,%2\"></div>\n")
                     .arg(e.altura)
                     .arg(pngBase64(ExtratoCodigos::qrCodeImagem(e.qr)));
            break;
        case Elemento::Barras: {
            // Draws the bars one pixel per module and one pixel high, and lets the browser stretch
            // them to 1.5 pixels per module and the full height. The widths alternate between bar
            // and space, starting with a bar: 2, 1, 1 gives two black pixels, one white and one
            // black.
            const int mods = ExtratoCodigos::larguraModulos(e.barras);
            QImage img(mods, 1, QImage::Format_RGB32);
            img.fill(Qt::white);
            int x = 0;
            bool barra = true;
            for (int w : e.barras) {
                for (int k = 0; k < w; ++k, ++x)
                    if (barra)
                        img.setPixel(x, 0, qRgb(0, 0, 0));
                barra = !barra;
            }
            h += QStringLiteral("<div style=\"text-align:center\"><img style=\"width:%1px;height:%2px;image-rendering:pixelated\" "
                                "src=\"data:image/png;base64,%3\"></div>\n")
                     .arg(mods * 1.5)
                     .arg(e.altura)
                     .arg(pngBase64(img));
            break;
        }
        }
    }
    h += QStringLiteral("</body></html>\n");
    return h;
}

// Places a cell at a fixed position for rows with several columns. Here the weight comes before
// the wrapping, and a width of 0 lets the cell run to the end of the strip.
Celula celula(const QString &texto, qreal x, qreal largura, int tamanho, Qt::Alignment al, bool negrito, bool quebra)
{
    Celula c;
    c.texto = texto;
    c.x = x;
    c.largura = largura;
    c.tamanho = tamanho;
    c.alinhamento = al;
    c.negrito = negrito;
    c.quebra = quebra;
    return c;
}

} // namespace ExtratoPagina
