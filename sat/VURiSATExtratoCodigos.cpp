/*
 * Turns data into bar-code modules and paints them. The QR path encodes bytes into a square matrix
 * that is then drawn or turned into an image; the Code 128 path turns digits into symbol values,
 * then into a flat list of widths, and paints those. Generation throws on unusable input, while
 * painting returns silently when there is nothing to draw or no room. Calls share no changing
 * state, so one result can serve several drawings.
 */
#include "sat/VURiSATExtratoCodigos.h"

#include "platform/Exception.h"

#include <QPainter>
#include <qrencode.h>

#include <memory>

namespace ExtratoCodigos {

QrMatriz gerarQrCode(const QByteArray &dados, int quietModules)
{
    if (dados.isEmpty())
        throw Exception(QStringLiteral("Conteúdo do QR Code vazio"));
    // The size is passed explicitly, so zero bytes inside the data are kept. Version 0 lets the
    // library pick the smallest symbol that fits, and the deleter releases it when the function
    // leaves.
    std::unique_ptr<QRcode, void (*)(QRcode *)> qr(
        QRcode_encodeData(int(dados.size()), reinterpret_cast<const unsigned char *>(dados.constData()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!qr)
        throw Exception(QStringLiteral("Não foi possível gerar o QR Code (%1 bytes)").arg(dados.size()));
    const int q = qMax(0, quietModules);
    QrMatriz m;
    // The quiet zone counts on both sides: 21 modules with q = 1 give lado 23, and module (0, 0)
    // lands at index 1 * 23 + 1 = 24.
    m.lado = qr->width + 2 * q;
    m.escuro.fill(false, m.lado * m.lado);
    // Only the lowest bit of each byte tells dark from light; the library keeps other module flags
    // in the higher bits.
    for (int y = 0; y < qr->width; ++y)
        for (int x = 0; x < qr->width; ++x)
            if (qr->data[y * qr->width + x] & 1)
                m.escuro[(y + q) * m.lado + (x + q)] = true;
    return m;
}

QImage qrCodeImagem(const QrMatriz &m)
{
    QImage img(m.lado, m.lado, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < m.lado; ++y)
        for (int x = 0; x < m.lado; ++x)
            if (m.modulo(x, y))
                img.setPixel(x, y, qRgb(0, 0, 0));
    return img;
}

void desenharQrCode(QPainter &p, const QrMatriz &m, const QRectF &caixa)
{
    if (m.vazia() || caixa.width() <= 0 || caixa.height() <= 0)
        return;
    const qreal lado = qMin(caixa.width(), caixa.height());
    const qreal mod = lado / m.lado;
    // A box of 100 by 60 gives a side of 60, shifted 20 to the right.
    const QPointF origem(caixa.left() + (caixa.width() - lado) / 2, caixa.top() + (caixa.height() - lado) / 2);
    p.save();
    // A pen would add its own width around each rectangle and thicken the modules.
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(origem, QSizeF(lado, lado)), Qt::white);
    p.setBrush(Qt::black);
    // One rectangle per horizontal run of dark modules: fewer shapes, no hairline seams.
    for (int y = 0; y < m.lado; ++y) {
        int x = 0;
        while (x < m.lado) {
            if (!m.modulo(x, y)) {
                ++x;
                continue;
            }
            int fim = x;
            while (fim < m.lado && m.modulo(fim, y))
                ++fim;
            p.drawRect(QRectF(origem.x() + x * mod, origem.y() + y * mod, (fim - x) * mod, mod));
            x = fim;
        }
    }
    p.restore();
}

namespace {
// Bar/space widths of the 106 symbols; the stop pattern has a seventh element.
const char *const kPadroes[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
// Symbol values double as indexes into kPadroes, so the order of the table must not change.
constexpr int kStartC = 105;
constexpr int kStop = 106;
} // namespace

QList<int> code128CValores(const QString &digitos)
{
    if (digitos.isEmpty() || digitos.size() % 2 != 0)
        throw Exception(QStringLiteral("Code 128 C exige quantidade par de dígitos: \"%1\"").arg(digitos));
    // Compared by range because QChar::isDigit also accepts digits of other scripts, which the
    // subtraction below would turn into wrong pairs.
    for (QChar c : digitos)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw Exception(QStringLiteral("Code 128 C aceita apenas dígitos: \"%1\"").arg(digitos));
    QList<int> v{kStartC};
    // The check sum begins with the start symbol and weights the pairs from 1: "1234" gives 105 +
    // 12 * 1 + 34 * 2 = 185, and 185 % 103 = 82.
    int soma = kStartC;
    for (int i = 0; i < digitos.size(); i += 2) {
        const int par = (digitos.at(i).unicode() - '0') * 10 + (digitos.at(i + 1).unicode() - '0');
        soma += par * (i / 2 + 1);
        v.append(par);
    }
    v.append(soma % 103);
    return v;
}

// The stop symbol is added here because it has no part in the check sum. Symbols before it have
// six widths, so each one starts on a bar. "1234" yields four symbols of 11 modules and a stop of
// 13, 57 in all.
QList<int> code128C(const QString &digitos)
{
    QList<int> larguras;
    QList<int> valores = code128CValores(digitos);
    valores.append(kStop);
    for (int val : valores)
        for (const char *c = kPadroes[val]; *c; ++c)
            larguras.append(*c - '0');
    return larguras;
}

int larguraModulos(const QList<int> &larguras)
{
    int total = 0;
    for (int w : larguras)
        total += w;
    return total;
}

void desenharCode128(QPainter &p, const QList<int> &larguras, const QRectF &caixa, qreal moduloMax)
{
    const int modulos = larguraModulos(larguras);
    if (modulos == 0 || caixa.width() <= 0)
        return;
    const int silencio = 10;
    // A 22-digit half has 156 modules and needs 176 with the quiet zones: a box 264 wide gives 1.5
    // units per module, while one of 400 is held at moduloMax, 2.0 by default.
    const qreal mod = qMin(moduloMax, caixa.width() / (modulos + 2 * silencio));
    qreal x = caixa.left() + (caixa.width() - modulos * mod) / 2;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    bool barra = true;
    for (int w : larguras) {
        if (barra)
            p.drawRect(QRectF(x, caixa.top(), w * mod, caixa.height()));
        x += w * mod;
        barra = !barra;
    }
    p.restore();
}

} // namespace ExtratoCodigos
