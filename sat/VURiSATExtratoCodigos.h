#pragma once
// Symbols drawn by the page receipt: the QR code of the coupon and the Code 128 (subset C) bars
// of its access key. Both are painted as vector rectangles so that the printed or exported page
// keeps sharp module edges at any scale.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace ExtratoCodigos {

// QR module matrix of the given bytes (byte mode), with `quietModules` light modules around it.
struct QrMatriz {
    int lado = 0;              // modules per side, quiet zone included
    QList<bool> escuro;        // row-major, lado * lado
    bool modulo(int x, int y) const { return escuro.at(y * lado + x); }
    bool vazia() const { return lado == 0; }
};

// Error level M: the content is long (the signature alone is 344 characters) and the box small.
// Throws Exception when the data does not fit a QR code.
QrMatriz gerarQrCode(const QByteArray &dados, int quietModules = 1);

// One pixel per module, black on white (the form the HTML export embeds).
QImage qrCodeImagem(const QrMatriz &m);

// Paints the matrix centred in `caixa`, square, as large as the box allows.
void desenharQrCode(QPainter &p, const QrMatriz &m, const QRectF &caixa);

// Code 128 subset C: module widths, alternating bar/space starting with a bar, from the start
// character through the check character and the stop pattern. The text must be digits of even
// length (an odd count is refused rather than silently padded: the key halves are 22 digits).
QList<int> code128C(const QString &digitos);

// Symbol values (start, data, check) of `code128C`, for tests and diagnostics.
QList<int> code128CValores(const QString &digitos);

// Total width in modules (quiet zones excluded).
int larguraModulos(const QList<int> &larguras);

// Paints the bars centred horizontally in `caixa`, module width chosen to fit it (at most
// `moduloMax` units), with a quiet zone of ten modules on each side kept inside the box.
void desenharCode128(QPainter &p, const QList<int> &larguras, const QRectF &caixa, qreal moduloMax = 2.0);

} // namespace ExtratoCodigos
