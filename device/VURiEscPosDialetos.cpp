/*
 * Builds the byte commands of the printer families. Each class fills the Cmd table in its
 * constructor and overrides the methods whose commands need settings or data; these read the
 * settings of the owning printer through fpPosPrinter and return bytes without sending them. The
 * status and information methods are different: they talk to the printer through TxRx and decode
 * the answer bit by bit. Bematech, Elgin and Diebold start from the Epson values, so a change to
 * an Epson command reaches them too unless they replace it. Barcode building is shared by the free
 * functions at the top.
 */
#include "device/VURiEscPosDialetos.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Takes ints so that literals above 0x7F and computed values can stand in one list without a
// narrowing error. Each value keeps just its low 8 bits: 300 would become 44, so a larger value
// has to be clamped or split before it gets here.
QByteArray B(std::initializer_list<int> bytes)
{
    QByteArray r;
    r.reserve(int(bytes.size()));
    for (int b : bytes)
        r += char(quint8(b));
    return r;
}

// Low byte first: 300 gives 0x2C 0x01. Bits above the first 16 are dropped, so the largest length
// it can express is 65535.
QByteArray L16(qsizetype n)
{
    return B({int(n & 0xFF), int((n >> 8) & 0xFF)});
}

int clampInt(int v, int lo, int hi)
{
    return std::min(std::max(v, lo), hi);
}

// Tests bit n, counted from 0 at the low end: in 0x24 bits 2 and 5 are set. A byte past the end of
// the answer reads as a cleared bit instead of being an out-of-range access.
bool bit(const QByteArray &b, int byteIndex, int n)
{
    return byteIndex < b.size() && (quint8(b.at(byteIndex)) >> n) & 1;
}

// Compares exactly, so the tag must already be in lower case; both callers see to that.
bool isCode128(const QByteArray &tag)
{
    return tag == "<code128>" || tag == "<code128a>" || tag == "<code128b>" || tag == "<code128c>";
}

// Number written by two key characters ("1","2" -> 12); def when they are no number.
int keyNumber(quint8 k1, quint8 k2, int def)
{
    bool ok = false;
    // The keys are joined as text, so the plain numbers 1 and 2, unlike the characters '1' and
    // '2', form no number and give def.
    const int n = QByteArray(1, char(k1)).append(char(k2)).toInt(&ok);
    return ok ? n : def;
}

// Lets a logo key be a character or a plain number: 49 (the character '1') and 1 both give 1.
// Values outside 48 to 57 pass unchanged.
quint8 digitValue(quint8 k)
{
    return k >= '0' && k <= '9' ? quint8(k - '0') : k;
}

// Packs both factors into one byte: 1 for an X factor above 1 plus 2 for a Y factor above 1, so
// X=2 and Y=3 give 3. How far a factor exceeds 1 makes no difference.
QByteArray logoFactors(const TVURiConfigLogo &l)
{
    return B({(l.FatorX > 1 ? 1 : 0) + (l.FatorY > 1 ? 2 : 0)});
}

// Levels outside 1 to 3, 0 included, fall back to 'L'.
char levelLetter(int level)
{
    return level == 1 ? 'M' : level == 2 ? 'Q' : level == 3 ? 'H' : 'L';
}

// Barcode in the Epson form (GS w, GS h, GS H, GS k m n data).
QByteArray epsonBarcode(const TVURiECFConfigBarras &cfg, const QByteArray &tag, QByteArray code, bool subsetPrefix)
{
    // m selects the symbology in GS k. For Code 128 the prefix names the subset that the data
    // start in; the tag without a letter counts as subset B.
    int m;
    QByteArray prefix;
    if (tag == "<upca>") m = 65;
    else if (tag == "<upce>") m = 66;
    else if (tag == "<ean13>") m = 67;
    else if (tag == "<ean8>") m = 68;
    else if (tag == "<code39>") m = 69;
    else if (tag == "<inter>") m = 70;
    else if (tag == "<codabar>") m = 71;
    else if (tag == "<code93>") m = 72;
    else if (tag == "<code128>" || tag == "<code128b>") { m = 73; prefix = "{B"; }
    else if (tag == "<code128a>") { m = 73; prefix = "{A"; }
    else if (tag == "<code128c>") { m = 73; prefix = "{C"; }
    else if (tag == "<msi>") m = 82;
    else return code; // no such symbology: printed as text

    // Subset C carries two digits per byte, so other characters are dropped and an odd count gets
    // a leading zero: "123" becomes "0123" and is sent as the bytes 1 and 23. A pair reaches 99 at
    // most, below the code of '{' (123), so packed data cannot be mistaken further down for a code
    // that brings its own prefix.
    if (tag == "<code128c>" && subsetPrefix) {
        QByteArray d;
        for (char c : code)
            if (c >= '0' && c <= '9')
                d += c;
        if (d.size() % 2)
            d.prepend('0');
        QByteArray packed;
        for (qsizetype i = 0; i < d.size(); i += 2)
            packed += char((d.at(i) - '0') * 10 + (d.at(i + 1) - '0'));
        code = packed;
    }
    // A code that already starts with '{' keeps the subset it names; any other gets the prefix of
    // its tag. When the printer takes no prefix, the mark and its letter are cut off instead:
    // "{BABC" goes out as "ABC".
    if (m == 73) {
        if (subsetPrefix) {
            if (!code.startsWith('{'))
                code.prepend(prefix);
        } else if (code.startsWith('{') && code.size() >= 2) {
            code = code.mid(2);
        }
    }
    // Zero in the settings means the default, width 2 and height 50. Other values are forced into
    // the range: a width of 5 is sent as 4.
    const int w = cfg.LarguraLinha == 0 ? 2 : clampInt(cfg.LarguraLinha, 1, 4);
    const int h = cfg.Altura == 0 ? 50 : clampInt(cfg.Altura, 1, 255);
    const int t = cfg.MostrarCodigo ? 2 : 0;
    // GS k m n: one length byte. A longer code would wrap n and send its tail as commands.
    if (code.size() > 255)
        throw EPosPrinterException(QStringLiteral("Código de barras com %1 bytes: o limite da impressora é 255.")
                                       .arg(code.size()));
    // Width, height and text position go ahead of GS k because they apply to the barcode that
    // follows. The length was checked with the prefix already added, so after "{B" there is room
    // for 253 bytes of data. A code of 300 bytes would be announced as 44.
    return B({0x1D, 0x77, w, 0x1D, 0x68, h, 0x1D, 0x48, t, 0x1D, 0x6B, m, int(code.size())}) + code;
}

// Bematech, Elgin and Diebold: the Code 128 subtypes go as plain Code 128, without subset prefix.
QByteArray barcodeWithoutSubset(const TVURiECFConfigBarras &cfg, const QByteArray &tag, const QByteArray &code)
{
    // Passing the plain tag with the flag off keeps epsonBarcode from packing digits or adding a
    // subset prefix, and makes it remove one found in the code. Other symbologies are built as on
    // Epson.
    if (isCode128(tag))
        return epsonBarcode(cfg, "<code128>", code, false);
    return epsonBarcode(cfg, tag, code, true);
}

} // namespace

// --- Epson -----------------------------------------------------------------------------------

TVURiEscPosEpson::TVURiEscPosEpson(TVURiPosPrinter *owner) : TVURiPosPrinterClass(owner)
{
    // The constructors of the derived families run after this one and overwrite single entries;
    // whatever they leave alone stays as set here.
    fpModeloStr = QStringLiteral("EscPosEpson");
    Cmd.Zera = B({0x1B, 0x40});
    Cmd.EspacoEntreLinhasPadrao = B({0x1B, 0x32});
    Cmd.EspacoEntreLinhas = B({0x1B, 0x33});
    Cmd.FonteNormal = B({0x1B, 0x21, 0x00});
    Cmd.FonteA = B({0x1B, 0x4D, 0x00});
    Cmd.FonteB = B({0x1B, 0x4D, 0x01});
    Cmd.LigaNegrito = B({0x1B, 0x45, 0x01});
    Cmd.DesligaNegrito = B({0x1B, 0x45, 0x00});
    Cmd.LigaExpandido = B({0x1D, 0x21, 0x10});
    Cmd.DesligaExpandido = B({0x1D, 0x21, 0x00});
    Cmd.LigaSublinhado = B({0x1B, 0x2D, 0x01});
    Cmd.DesligaSublinhado = B({0x1B, 0x2D, 0x00});
    Cmd.LigaInvertido = B({0x1D, 0x42, 0x01});
    Cmd.DesligaInvertido = B({0x1D, 0x42, 0x00});
    // These are copies of the current values, not links: a derived class that changes FonteB or
    // FonteA has to set the condensed pair as well.
    Cmd.LigaCondensado = Cmd.FonteB;
    Cmd.DesligaCondensado = Cmd.FonteA;
    Cmd.AlinhadoEsquerda = B({0x1B, 0x61, 0x00});
    Cmd.AlinhadoCentro = B({0x1B, 0x61, 0x01});
    Cmd.AlinhadoDireita = B({0x1B, 0x61, 0x02});
    Cmd.CorteTotal = B({0x1D, 0x56, 0x00});
    Cmd.CorteParcial = B({0x1D, 0x56, 0x01});
    // The 0x04 0x00 is the count of the four bytes that follow, low byte first, and must change
    // with them.
    Cmd.Beep = B({0x1B, 0x28, 0x41, 0x04, 0x00, 0x30, 0x37, 0x03, 0x0A});
    TagsNaoSuportadas = {QStringLiteral("<msi>")};
}

QByteArray TVURiEscPosEpson::ComandoCodBarras(const QByteArray &ATag, const QByteArray &ACodigo)
{
    // Lower case is needed because epsonBarcode compares tags exactly; a tag in capitals would
    // match no symbology and its code would be printed as text.
    return epsonBarcode(fpPosPrinter->ConfigBarras, ATag.toLower(), ACodigo, true);
}

// The order matters: the last command prints what the store command put in the printer's memory,
// so size, level and data have to be there before it. Kept apart from the model command so that
// Diebold can put another one in front.
QByteArray TVURiEscPosEpson::QrCodeSemModelo(const QByteArray &ACodigo) const
{
    const TVURiConfigQRCode &q = fpPosPrinter->ConfigQRCode;
    // The level goes as a digit character, so level 1 is 0x31. The length of the store command
    // includes its own three bytes 0x31 0x50 0x30: 100 bytes of data give 103, sent as 0x67 0x00.
    return B({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, q.LarguraModulo()})
        + B({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, '0' + q.ErrorLevel()})
        + B({0x1D, 0x28, 0x6B}) + L16(ACodigo.size() + 3) + B({0x31, 0x50, 0x30}) + ACodigo
        + B({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
}

QByteArray TVURiEscPosEpson::ComandoQrCode(const QByteArray &ACodigo)
{
    return B({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, '0' + fpPosPrinter->ConfigQRCode.Tipo(), 0x00})
        + QrCodeSemModelo(ACodigo);
}

// Zero asks for the printer's default spacing, which is a command of its own and not a spacing of
// 0.
QByteArray TVURiEscPosEpson::ComandoEspacoEntreLinhas(quint8 Espacos)
{
    return Espacos == 0 ? Cmd.EspacoEntreLinhasPadrao : Cmd.EspacoEntreLinhas + char(Espacos);
}

// A page without a number here, such as pcNone or pcUTF8, gives no bytes, so the printer keeps the
// page it has. The numbers differ between families: pc860 is 3 here and 4 on Bematech.
QByteArray TVURiEscPosEpson::ComandoPaginaCodigo(TVURiPosPaginaCodigo APagCodigo)
{
    int n;
    switch (APagCodigo) {
    case TVURiPosPaginaCodigo::pc437: n = 0; break;
    case TVURiPosPaginaCodigo::pc850: n = 2; break;
    case TVURiPosPaginaCodigo::pc852: n = 18; break;
    case TVURiPosPaginaCodigo::pc860: n = 3; break;
    case TVURiPosPaginaCodigo::pc1252: n = 16; break;
    default: return {};
    }
    return B({0x1B, 0x74, n});
}

// A nonzero KeyCode2 selects the form that names the logo by a pair of keys and takes both factors
// as they are. Otherwise the logo is picked by one number and the factors shrink to the single
// byte of logoFactors.
QByteArray TVURiEscPosEpson::ComandoLogo()
{
    const TVURiConfigLogo &l = fpPosPrinter->ConfigLogo;
    if (l.KeyCode2 != 0)
        return B({0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, l.KeyCode1, l.KeyCode2, l.FatorX, l.FatorY});
    return B({0x1C, 0x70, digitValue(l.KeyCode1)}) + logoFactors(l);
}

QByteArray TVURiEscPosEpson::ComandoGaveta(int NumGaveta)
{
    const TVURiConfigGaveta &g = fpPosPrinter->ConfigGaveta;
    // The caller counts drawers from 1, the command from 0: 2 or more gives 1, anything lower
    // gives 0.
    return B({0x1B, 0x70, NumGaveta >= 2 ? 1 : 0, g.TempoON, g.TempoOFF});
}

void TVURiEscPosEpson::LerStatus(TVURiPosStatus &AStatus)
{
    using S = TVURiPosTipoStatus;
    // Flags from attempts that broke off are kept apart from the result. If a later attempt
    // succeeds, its own flags alone are reported; after five failures the caller gets whatever was
    // seen plus stErro. So an off-line bit read just before an exception is forgotten when the
    // second attempt comes through without it.
    TVURiPosStatus failed;
    for (int attempt = 0; attempt < 5; ++attempt) {
        TVURiPosStatus st;
        try {
            // Inside the try, so a port that fails to open counts as a failed attempt and is tried
            // again.
            fpPosPrinter->Device().Ativar();
            QByteArray b = fpPosPrinter->TxRx(B({0x10, 0x04, 0x01}), 1, 500);
            // The drawer bit works the other way round from the bits below: cleared means open.
            if (!bit(b, 0, 2)) st |= S::stGavetaAberta;
            if (bit(b, 0, 3)) st |= S::stOffLine;
            if (bit(b, 0, 5)) st |= S::stErro;
            if (bit(b, 0, 6)) st |= S::stImprimindo;
            b = fpPosPrinter->TxRx(B({0x10, 0x04, 0x02}), 1, 500);
            if (bit(b, 0, 2)) st |= S::stTampaAberta;
            if (bit(b, 0, 3)) st |= S::stImprimindo;
            if (bit(b, 0, 5)) st |= S::stSemPapel;
            if (bit(b, 0, 6)) st |= S::stErro;
            b = fpPosPrinter->TxRx(B({0x10, 0x04, 0x04}), 1, 500);
            // Paper is reported low or out by this answer when both bits of the pair are set; one
            // alone is ignored.
            if (bit(b, 0, 2) && bit(b, 0, 3)) st |= S::stPoucoPapel;
            if (bit(b, 0, 5) && bit(b, 0, 6)) st |= S::stSemPapel;
            AStatus |= st;
            return;
        } catch (const Exception &) {
            failed |= st | S::stErro;
        }
    }
    AStatus |= failed;
}

QString TVURiEscPosEpson::LerInfo()
{
    QStringList lines;
    // With the last argument true the 0 is not a byte count but the end mark, so the answer is
    // read up to a NUL. mid(1) drops the leading byte of the answer.
    auto ask = [this](int n) { return QString::fromLatin1(fpPosPrinter->TxRx(B({0x1D, 0x49, n}), 0, 500, true).mid(1)); };
    lines << QStringLiteral("Fabricante=") + ask(0x42);
    lines << QStringLiteral("Firmware=") + ask(0x41);
    lines << QStringLiteral("Modelo=") + ask(0x43);
    lines << QStringLiteral("Serial=") + ask(0x44);
    // This question is answered with one byte of bits instead of text, so it is read by count.
    const QByteArray g = fpPosPrinter->TxRx(B({0x1D, 0x49, 0x32}), 1, 500);
    lines << QStringLiteral("Guilhotina=") + (bit(g, 0, 1) ? "1" : "0");
    return lines.join(QStringLiteral("\r\n"));
}

// --- Bematech --------------------------------------------------------------------------------

TVURiEscBematech::TVURiEscBematech(TVURiPosPrinter *owner) : TVURiEscPosEpson(owner)
{
    fpModeloStr = QStringLiteral("EscBematech");
    // ESC ! 0 is followed by the bytes of DesligaCondensado and DesligaItalico, so returning to
    // the normal font ends those two styles as well.
    Cmd.FonteNormal = B({0x1B, 0x21, 0x00, 0x1B, 0x48, 0x1B, 0x35});
    Cmd.FonteA = B({0x1B, 0x48});
    Cmd.FonteB = B({0x1B, 0x0F});
    Cmd.LigaNegrito = B({0x1B, 0x45});
    Cmd.DesligaNegrito = B({0x1B, 0x46});
    Cmd.LigaExpandido = B({0x1B, 0x57, 0x01});
    Cmd.DesligaExpandido = B({0x1B, 0x57, 0x00});
    // Emptied so that the Epson command is not inherited; ComandoFonte then returns no bytes for
    // the inverted style.
    Cmd.LigaInvertido.clear();
    Cmd.DesligaInvertido.clear();
    Cmd.LigaItalico = B({0x1B, 0x34});
    Cmd.DesligaItalico = B({0x1B, 0x35});
    // Set again because the Epson constructor copied its own FonteB and FonteA into this pair.
    Cmd.LigaCondensado = B({0x1B, 0x0F});
    Cmd.DesligaCondensado = B({0x1B, 0x48});
    Cmd.CorteTotal = B({0x1B, 0x77});
    Cmd.CorteParcial = B({0x1B, 0x6D});
    TagsNaoSuportadas = {QStringLiteral("<msi>"), QStringLiteral("<code128c>")};
}

QByteArray TVURiEscBematech::ComandoCodBarras(const QByteArray &ATag, const QByteArray &ACodigo)
{
    return barcodeWithoutSubset(fpPosPrinter->ConfigBarras, ATag.toLower(), ACodigo);
}

QByteArray TVURiEscBematech::ComandoQrCode(const QByteArray &ACodigo)
{
    const TVURiConfigQRCode &q = fpPosPrinter->ConfigQRCode;
    // One command carries the settings and the data. The module width is doubled, so 4 is sent as
    // 8, and the length counts the data alone, without the extra 3 of the Epson form.
    return B({0x1D, 0x6B, 0x51, q.ErrorLevel(), q.LarguraModulo() * 2, 0x00, 0x01}) + L16(ACodigo.size()) + ACodigo;
}

// The numbers are this family's own. pcUTF8 has one here, while pc852 and pc1252 have none and
// give no bytes.
QByteArray TVURiEscBematech::ComandoPaginaCodigo(TVURiPosPaginaCodigo APagCodigo)
{
    int n;
    switch (APagCodigo) {
    case TVURiPosPaginaCodigo::pc437: n = 3; break;
    case TVURiPosPaginaCodigo::pc850: n = 2; break;
    case TVURiPosPaginaCodigo::pc860: n = 4; break;
    case TVURiPosPaginaCodigo::pcUTF8: n = 8; break;
    default: return {};
    }
    return B({0x1B, 0x74, n});
}

QByteArray TVURiEscBematech::ComandoLogo()
{
    const TVURiConfigLogo &l = fpPosPrinter->ConfigLogo;
    // With two keys the characters are read as one number, '1' and '2' giving 12, or 1 when they
    // form none. With KeyCode2 at 0 the first key counts alone.
    const int n = l.KeyCode2 != 0 ? keyNumber(l.KeyCode1, l.KeyCode2, 1) : digitValue(l.KeyCode1);
    return B({0x1C, 0x70, n}) + logoFactors(l);
}

QByteArray TVURiEscBematech::ComandoGaveta(int NumGaveta)
{
    const TVURiConfigGaveta &g = fpPosPrinter->ConfigGaveta;
    // The command has room for one time, so the longer is sent: 50 and 200 give 200.
    const int t = std::max(g.TempoON, g.TempoOFF);
    return B({0x1B, NumGaveta < 2 ? 0x76 : 0x80, t});
}

// The family's own command goes in front of line spacing and code page. The inherited method calls
// ComandoPaginaCodigo virtually, so the page number still comes from the Bematech table.
QByteArray TVURiEscBematech::ComandoInicializa()
{
    return B({0x1D, 0xF9, 0x20, 0x00}) + TVURiEscPosEpson::ComandoInicializa();
}

void TVURiEscBematech::LerStatus(TVURiPosStatus &AStatus)
{
    using S = TVURiPosTipoStatus;
    try {
        // One exchange brings five bytes, of which the first two are examined. Flags go straight
        // into AStatus without the retries of the Epson method, and an exception adds stErro.
        const QByteArray b = fpPosPrinter->TxRx(B({0x1D, 0xF8, 0x31}), 5, 500);
        if (bit(b, 0, 2)) AStatus |= S::stImprimindo;
        if (bit(b, 0, 3)) AStatus |= S::stOffLine;
        if (bit(b, 0, 4)) AStatus |= S::stImprimindo;
        if (bit(b, 1, 1)) AStatus |= S::stPoucoPapel;
        if (bit(b, 1, 2)) AStatus |= S::stSemPapel;
        // Drawer and cover, bits 4 and 7 of the second byte, are reported when cleared; the other
        // bits count when set.
        if (!bit(b, 1, 4)) AStatus |= S::stGavetaAberta;
        if (bit(b, 1, 5)) AStatus |= S::stSemPapel;
        if (bit(b, 1, 6)) AStatus |= S::stErro;
        if (!bit(b, 1, 7)) AStatus |= S::stTampaAberta;
    } catch (const Exception &) {
        AStatus |= S::stErro;
    }
}

QString TVURiEscBematech::LerInfo()
{
    const QByteArray prefix = B({0x1D, 0xF9, 0x27});
    QStringList lines;
    lines << QStringLiteral("Modelo=") + QString::fromLatin1(fpPosPrinter->TxRx(prefix + B({0x00}), 10, 500));
    lines << QStringLiteral("Serial=") + QString::fromLatin1(fpPosPrinter->TxRx(prefix + B({0x01}), 0, 500));
    lines << QStringLiteral("Firmware=") + QString::fromLatin1(fpPosPrinter->TxRx(prefix + B({0x03}), 3, 500));
    const QByteArray st = fpPosPrinter->TxRx(B({0x1D, 0xF8, 0x31}), 5, 500);
    // A set bit means no cutter here, the reverse of the Epson answer.
    lines << QStringLiteral("Guilhotina=") + (bit(st, 2, 2) ? "0" : "1");
    return lines.join(QStringLiteral("\r\n"));
}

// --- Elgin -----------------------------------------------------------------------------------

TVURiEscElgin::TVURiEscElgin(TVURiPosPrinter *owner) : TVURiEscBematech(owner)
{
    fpModeloStr = QStringLiteral("EscElgin");
}

QByteArray TVURiEscElgin::ComandoQrCode(const QByteArray &ACodigo)
{
    const TVURiConfigQRCode &q = fpPosPrinter->ConfigQRCode;
    // The first command sets module width and type, the second carries the level as a letter ('M'
    // for level 1) and the data.
    return B({0x1D, 0x6F, 0x00, q.LarguraModulo(), 0x00, q.Tipo()})
        + B({0x1D, 0x6B, 0x0B, levelLetter(q.ErrorLevel()), 0x41, 0x2C}) + ACodigo + B({0x00});
}

void TVURiEscElgin::LerStatus(TVURiPosStatus &AStatus)
{
    using S = TVURiPosTipoStatus;
    try {
        const QByteArray b = fpPosPrinter->TxRx(B({0x05}), 1, 500);
        // Bits 0 and 3 report trouble when cleared. The drawer bit means open when set, opposite
        // to the Epson and Bematech answers.
        if (!bit(b, 0, 0)) AStatus |= S::stOffLine;
        if (bit(b, 0, 1)) AStatus |= S::stSemPapel;
        if (bit(b, 0, 2)) AStatus |= S::stGavetaAberta;
        if (!bit(b, 0, 3)) AStatus |= S::stTampaAberta;
        if (bit(b, 0, 4)) AStatus |= S::stPoucoPapel;
    } catch (const Exception &) {
        AStatus |= S::stErro;
    }
}

// --- Diebold ---------------------------------------------------------------------------------

TVURiEscDiebold::TVURiEscDiebold(TVURiPosPrinter *owner) : TVURiEscPosEpson(owner)
{
    fpModeloStr = QStringLiteral("EscDiebold");
    Cmd.DesligaExpandido = B({0x1B, 0x21, 0x00});
    Cmd.LigaItalico = B({0x1B, 0x34});
    Cmd.DesligaItalico = B({0x1B, 0x35});
    TagsNaoSuportadas = {QStringLiteral("<msi>"), QStringLiteral("<code128c>")};
}

QByteArray TVURiEscDiebold::ComandoCodBarras(const QByteArray &ATag, const QByteArray &ACodigo)
{
    return barcodeWithoutSubset(fpPosPrinter->ConfigBarras, ATag.toLower(), ACodigo);
}

QByteArray TVURiEscDiebold::ComandoQrCode(const QByteArray &ACodigo)
{
    // The Epson model command is replaced by one that gives the alignment: 0x30 for left, 0x31 for
    // centre and right. The value follows the last alignment tag that TraduzirTag handled.
    const bool left = fpPosPrinter->Alinhamento() == TVURiPosTipoAlinhamento::alEsquerda;
    return B({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x42, left ? 0x30 : 0x31}) + QrCodeSemModelo(ACodigo);
}

QByteArray TVURiEscDiebold::ComandoLogo()
{
    const TVURiConfigLogo &l = fpPosPrinter->ConfigLogo;
    // The number from the two keys is held to 9 at most, so '1' and '2' give 12 and are sent as 9.
    // Keys that form no number select 0, and the factors are not used.
    return B({0x1D, 0x30, 0x39, std::min(keyNumber(l.KeyCode1, l.KeyCode2, 0), 9)});
}

// Condensed, bold, expanded and underline share the one byte of ESC !, so switching one means
// sending the state of all four. With condensed already on, switching bold on gives 1 + 8 = 9;
// sending 8 alone would end condensed.
QByteArray TVURiEscDiebold::ComandoFonte(TVURiPosTipoFonte TipoFonte, bool Ligar)
{
    using F = TVURiPosTipoFonte;
    if (TipoFonte != F::ftCondensado && TipoFonte != F::ftExpandido && TipoFonte != F::ftNegrito
        && TipoFonte != F::ftSublinhado)
        return TVURiEscPosEpson::ComandoFonte(TipoFonte, Ligar);
    // TraduzirTag records the new style after this call, so the status read here is still the old
    // one and the change is made in a local copy.
    TVURiPosFonteStatus s = fpPosPrinter->FonteStatus();
    s.setFlag(TipoFonte, Ligar);
    int n = 0;
    if (s.testFlag(F::ftCondensado)) n += 1;
    if (s.testFlag(F::ftNegrito)) n += 8;
    if (s.testFlag(F::ftExpandido)) n += 32;
    if (s.testFlag(F::ftSublinhado)) n += 128;
    QByteArray r = B({0x1B, 0x21, n});
    // Inverted and italic have no bit in n; when active they are sent again after it with their
    // own commands.
    if (s.testFlag(F::ftInvertido))
        r += Cmd.LigaInvertido;
    if (s.testFlag(F::ftItalico))
        r += Cmd.LigaItalico;
    return r;
}

QString TVURiEscDiebold::LerInfo()
{
    return QStringLiteral("Fabricante=Diebold");
}

// --- Daruma ----------------------------------------------------------------------------------

TVURiEscDaruma::TVURiEscDaruma(TVURiPosPrinter *owner) : TVURiPosPrinterClass(owner)
{
    fpModeloStr = QStringLiteral("EscDaruma");
    // Colunas divides by this ratio: 48 normal columns give 57 condensed ones.
    RazaoColunaFonte.Condensada = 0.8421;
    Cmd.Zera = B({0x1B, 0x40});
    Cmd.EspacoEntreLinhasPadrao = B({0x1B, 0x32});
    Cmd.EspacoEntreLinhas = B({0x1B, 0x33});
    Cmd.FonteNormal = B({0x1B, 0x21, 0x00, 0x12});
    Cmd.FonteA = B({0x14});
    Cmd.FonteB = B({0x1B, 0x0F});
    Cmd.LigaNegrito = B({0x1B, 0x45});
    Cmd.DesligaNegrito = B({0x1B, 0x46});
    Cmd.LigaExpandido = B({0x1B, 0x57, 0x01});
    Cmd.DesligaExpandido = B({0x1B, 0x57, 0x00});
    Cmd.LigaSublinhado = B({0x1B, 0x2D, 0x01});
    Cmd.DesligaSublinhado = B({0x1B, 0x2D, 0x00});
    Cmd.LigaItalico = B({0x1B, 0x34, 0x01});
    Cmd.DesligaItalico = B({0x1B, 0x34, 0x00});
    Cmd.LigaCondensado = B({0x1B, 0x0F});
    Cmd.DesligaCondensado = B({0x12});
    Cmd.AlinhadoEsquerda = B({0x1B, 0x6A, 0x00});
    Cmd.AlinhadoCentro = B({0x1B, 0x6A, 0x01});
    Cmd.AlinhadoDireita = B({0x1B, 0x6A, 0x02});
    // Both kinds of cut use the same command on this family.
    Cmd.CorteTotal = B({0x1B, 0x6D});
    Cmd.CorteParcial = B({0x1B, 0x6D});
    Cmd.Beep = B({0x07});
    TagsNaoSuportadas = {QStringLiteral("<code128c>")};
}

QByteArray TVURiEscDaruma::ComandoCodBarras(const QByteArray &ATag, const QByteArray &ACodigo)
{
    const QByteArray tag = ATag.toLower();
    // The numbering is this family's own and unrelated to m in epsonBarcode. The Code 128 tags
    // share type 5, and a tag without a type, such as upce, has its code printed as text.
    int type;
    if (tag == "<ean13>") type = 1;
    else if (tag == "<ean8>") type = 2;
    else if (tag == "<std>") type = 3;
    else if (tag == "<inter>") type = 4;
    else if (isCode128(tag)) type = 5;
    else if (tag == "<code39>") type = 6;
    else if (tag == "<code93>") type = 7;
    else if (tag == "<upca>") type = 8;
    else if (tag == "<codabar>") type = 9;
    else if (tag == "<msi>") type = 10;
    else if (tag == "<code11>") type = 11;
    else return ACodigo;
    const TVURiECFConfigBarras &c = fpPosPrinter->ConfigBarras;
    // Zero means the default, but the ranges differ from Epson: a width of 1 is raised to 2 and a
    // height of 30 to 50.
    const int w = c.LarguraLinha == 0 ? 2 : clampInt(c.LarguraLinha, 2, 5);
    const int h = c.Altura == 0 ? 50 : clampInt(c.Altura, 50, 200);
    // The code ends at its NUL: one inside it would send the rest as commands.
    if (ACodigo.contains('\0'))
        throw EPosPrinterException(QStringLiteral("Código de barras com um byte nulo não pode ser impresso."));
    return B({0x1B, 0x62, type, w, h, c.MostrarCodigo ? 1 : 0}) + ACodigo + B({0x00});
}

QByteArray TVURiEscDaruma::ComandoQrCode(const QByteArray &ACodigo)
{
    const TVURiConfigQRCode &q = fpPosPrinter->ConfigQRCode;
    // A width of 0 gives 5, and any other is held between 3 and 7. Level 0 is sent as the byte 0,
    // not as the letter 'L'.
    const int size = q.LarguraModulo() == 0 ? 5 : clampInt(q.LarguraModulo(), 3, 7);
    const int e = q.ErrorLevel();
    const int level = e == 1 ? 'M' : e == 2 ? 'Q' : e == 3 ? 'H' : 0;
    // The length includes the size and level bytes: 100 bytes of data give 102, sent as 0x66 0x00.
    return B({0x1B, 0x81}) + L16(ACodigo.size() + 2) + B({size, level}) + ACodigo;
}

QByteArray TVURiEscDaruma::ComandoEspacoEntreLinhas(quint8 Espacos)
{
    return Espacos == 0 ? Cmd.EspacoEntreLinhasPadrao : Cmd.EspacoEntreLinhas + char(Espacos);
}

// A fixed sequence: the keys and factors of ConfigLogo have no effect on this family.
QByteArray TVURiEscDaruma::ComandoLogo()
{
    return B({0x16, 0x08, 0x16, 0x09});
}

// The drawer number and the times of ConfigGaveta are not used; there is one command for any
// drawer.
QByteArray TVURiEscDaruma::ComandoGaveta(int)
{
    return B({0x1B, 0x70});
}

void TVURiEscDaruma::LerStatus(TVURiPosStatus &AStatus)
{
    using S = TVURiPosTipoStatus;
    try {
        // Two questions of one answer byte each. The flags of the first are already in AStatus if
        // the second fails, and stErro is added to them.
        QByteArray b = fpPosPrinter->TxRx(B({0x05}), 1, 500);
        if (bit(b, 0, 0)) AStatus |= S::stImprimindo;
        if (bit(b, 0, 3)) AStatus |= S::stErro;
        // Bit 4 counts when cleared in both answers: off line in this one, cover open in the next.
        if (!bit(b, 0, 4)) AStatus |= S::stOffLine;
        if (bit(b, 0, 5)) AStatus |= S::stSemPapel;
        if (bit(b, 0, 7)) AStatus |= S::stTampaAberta;
        b = fpPosPrinter->TxRx(B({0x1D, 0x05}), 1, 500);
        if (bit(b, 0, 0)) AStatus |= S::stPoucoPapel;
        if (bit(b, 0, 1)) AStatus |= S::stSemPapel;
        if (bit(b, 0, 3)) AStatus |= S::stOffLine;
        if (!bit(b, 0, 4)) AStatus |= S::stTampaAberta;
        if (bit(b, 0, 6)) AStatus |= S::stErro;
        if (bit(b, 0, 7)) AStatus |= S::stGavetaAberta;
    } catch (const Exception &) {
        AStatus |= S::stErro;
    }
}

QString TVURiEscDaruma::LerInfo()
{
    QStringList lines;
    lines << QStringLiteral("Fabricante=Daruma");
    // 0x0D is the end mark here, so the answer is read up to a carriage return; mid(1) then drops
    // its first byte.
    lines << QStringLiteral("Firmware=") + QString::fromLatin1(fpPosPrinter->TxRx(B({0x1B, 0xC7}), 0x0D, 500, true).mid(1));
    lines << QStringLiteral("Modelo=") + QString::fromLatin1(fpPosPrinter->TxRx(B({0x1B, 0xC3}), 0x0D, 500, true).mid(1));
    const QByteArray cfg = fpPosPrinter->TxRx(B({0x1B, 0xE5}), 0x0D, 500, true);
    // Positions count from 1 and include the first byte of the raw answer: position 9 is
    // cfg.at(8). A short answer gives NUL instead of an out-of-range access.
    auto at = [&cfg](int pos) { return pos <= cfg.size() ? cfg.at(pos - 1) : '\0'; };
    lines << QStringLiteral("Guilhotina=") + QChar::fromLatin1(at(9));
    const char col = at(12);
    // Any other character, also the NUL of a short answer, reports 34 columns.
    lines << QStringLiteral("Colunas=") + (col == '0' ? "48" : col == '1' ? "52" : "34");
    lines << QStringLiteral("CodPage=") + QChar::fromLatin1(at(40));
    return lines.join(QStringLiteral("\r\n"));
}
