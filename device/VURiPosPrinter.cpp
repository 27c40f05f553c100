/*
 * Prints receipts: text with tags is gathered in FBuffer or handed to Imprimir, written in the
 * printer's code page, and its tags are turned into command bytes by callbacks that ask the
 * current dialect object. EnviarStringDevice then opens the port if needed, puts the start-up
 * sequence in front and sends the result. Translating a tag also changes state: the tracked font
 * styles and alignment and the Config settings, which later tags and commands read. FInicializada
 * tells whether the printer has had its start-up bytes. Status and information queries bypass this
 * path and go through TxRx.
 */
#include "device/VURiPosPrinter.h"
#include "device/VURiEscPosDialetos.h"
#include "platform/ArquivoPrivado.h"

#include <QDateTime>
#include <QFile>

#include <chrono>
#include <thread>

namespace {

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QByteArray digitsOnly(const QByteArray &s)
{
    QByteArray out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

QByteArray keepChars(const QByteArray &s, const std::function<bool(char)> &ok)
{
    QByteArray out;
    for (char c : s)
        if (ok(c))
            out += c;
    return out;
}

// Gives exactly n digits: "123" with n = 7 becomes "0000123". Longer input keeps its leftmost n,
// so an EAN-13 typed with its check digit, 13 digits, loses that last one when n is 12.
QByteArray zerosLeft(const QByteArray &digits, int n)
{
    if (digits.size() >= n)
        return digits.left(n);
    return QByteArray(n - digits.size(), '0') + digits;
}

// Delphi StrToBool: "0" false, other numbers true, "True"/"False" by name.
std::optional<bool> toBool(const QByteArray &s)
{
    const QByteArray t = s.trimmed();
    bool ok = false;
    const double n = t.toDouble(&ok);
    // Numbers are tried before names, so "2" and "0.5" are true. Text that is neither, empty text
    // included, gives no value, and the callers then leave their setting as it was.
    if (ok)
        return n != 0;
    if (t.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare("false", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// No value for text that is not a whole number or does not fit an int, such as "3.5" or "abc".
// Callers keep the old setting or use a default.
std::optional<int> toInt(const QByteArray &s)
{
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    if (ok)
        return n;
    return std::nullopt;
}

// A negative count gives an empty line.
QByteArray lineOf(char c, int n)
{
    return QByteArray(n > 0 ? n : 0, c);
}

} // namespace

// Names used in the log. A value without a case of its own is shown as ppTexto, matching
// setModelo, which gives it the plain-text dialect.
QString modeloToStr(TVURiPosPrinterModelo m)
{
    switch (m) {
    case TVURiPosPrinterModelo::ppEscPosEpson: return QStringLiteral("ppEscPosEpson");
    case TVURiPosPrinterModelo::ppEscBematech: return QStringLiteral("ppEscBematech");
    case TVURiPosPrinterModelo::ppEscDaruma: return QStringLiteral("ppEscDaruma");
    case TVURiPosPrinterModelo::ppEscElgin: return QStringLiteral("ppEscElgin");
    case TVURiPosPrinterModelo::ppEscDiebold: return QStringLiteral("ppEscDiebold");
    default: return QStringLiteral("ppTexto");
    }
}

// --- plain-text dialect ----------------------------------------------------------------------

TVURiPosPrinterClass::TVURiPosPrinterClass(TVURiPosPrinter *owner) : fpPosPrinter(owner) {}
TVURiPosPrinterClass::~TVURiPosPrinterClass() = default;

// Returning the content unchanged is the sign for "not translated":
// TVURiPosPrinter::TraduzirTagBloco compares the two and then does the translation itself.
QByteArray TVURiPosPrinterClass::TraduzirTagBloco(const QByteArray &, const QByteArray &ConteudoBloco)
{
    return ConteudoBloco;
}

// Without barcode support the code is printed as plain text, so the number still appears on the
// receipt.
QByteArray TVURiPosPrinterClass::ComandoCodBarras(const QByteArray &, const QByteArray &ACodigo)
{
    return ACodigo;
}

// An empty result means the dialect has no such command; the tag then adds nothing, and
// ImprimirCmd sends nothing for it.
QByteArray TVURiPosPrinterClass::ComandoQrCode(const QByteArray &) { return {}; }
QByteArray TVURiPosPrinterClass::ComandoEspacoEntreLinhas(quint8) { return {}; }
QByteArray TVURiPosPrinterClass::ComandoPaginaCodigo(TVURiPosPaginaCodigo) { return {}; }
QByteArray TVURiPosPrinterClass::ComandoLogo() { return {}; }
QByteArray TVURiPosPrinterClass::ComandoGaveta(int) { return {}; }

// Both parts are virtual calls, so each dialect supplies its own bytes. EnviarStringDevice
// searches outgoing data for this exact sequence, so it must come out the same for the same
// settings.
QByteArray TVURiPosPrinterClass::ComandoInicializa()
{
    return ComandoEspacoEntreLinhas(fpPosPrinter->EspacoEntreLinhas) + ComandoPaginaCodigo(fpPosPrinter->PaginaDeCodigo);
}

// Zero or a negative count gives no bytes; 2 gives " \n \n".
QByteArray TVURiPosPrinterClass::ComandoPuloLinhas(int NLinhas)
{
    QByteArray r;
    for (int i = 0; i < NLinhas; ++i)
        r += " \n";
    return r;
}

// Picks the on or off entry of the Cmd table; an entry the dialect left empty makes the style a
// silent no-op. ftFonteB has no off command of its own: switching it off selects font A.
QByteArray TVURiPosPrinterClass::ComandoFonte(TVURiPosTipoFonte TipoFonte, bool Ligar)
{
    switch (TipoFonte) {
    case TVURiPosTipoFonte::ftCondensado: return Ligar ? Cmd.LigaCondensado : Cmd.DesligaCondensado;
    case TVURiPosTipoFonte::ftExpandido: return Ligar ? Cmd.LigaExpandido : Cmd.DesligaExpandido;
    case TVURiPosTipoFonte::ftNegrito: return Ligar ? Cmd.LigaNegrito : Cmd.DesligaNegrito;
    case TVURiPosTipoFonte::ftSublinhado: return Ligar ? Cmd.LigaSublinhado : Cmd.DesligaSublinhado;
    case TVURiPosTipoFonte::ftInvertido: return Ligar ? Cmd.LigaInvertido : Cmd.DesligaInvertido;
    case TVURiPosTipoFonte::ftItalico: return Ligar ? Cmd.LigaItalico : Cmd.DesligaItalico;
    case TVURiPosTipoFonte::ftFonteB: return Ligar ? Cmd.FonteB : Cmd.FonteA;
    default: return {};
    }
}

// Leaves the status untouched, so a plain-text printer reports no flags.
void TVURiPosPrinterClass::LerStatus(TVURiPosStatus &) {}
QString TVURiPosPrinterClass::LerInfo() { return {}; }

// --- printer ---------------------------------------------------------------------------------

TVURiPosPrinter::TVURiPosPrinter()
    : FPosPrinterClass(std::make_unique<TVURiPosPrinterClass>(this)), FBuffer([this] { VerificarBuffer(); })
{
    // These lambdas, like the dialect object and the buffer callback, hold a pointer to this
    // printer, so it must stay at the same address for as long as they are used.
    FTagProcessor.OnTraduzirTag = [this](const QByteArray &t, QByteArray &r) { TraduzirTag(t, r); };
    FTagProcessor.OnTraduzirTagBloco = [this](const QByteArray &t, const QByteArray &c, QByteArray &r) {
        TraduzirTagBloco(t, c, r);
    };
    RegistrarTags();
}

TVURiPosPrinter::~TVURiPosPrinter() = default;

// In each call the names and help texts are paired by position, so both lists must grow together
// or the help shifts to the wrong tag. The last argument is false for tags that stand alone and
// true for those that enclose content. Registering is not enough for a new tag: it also needs a
// branch in TraduzirTag or TraduzirTagBloco.
void TVURiPosPrinter::RegistrarTags()
{
    FTagProcessor.AddTags({"<e>", "</e>", "<n>", "</n>", "<s>", "</s>", "<c>", "</c>", "<i>", "</i>", "</fn>"},
                          {"Liga Expandido", "Desliga Expandido", "Liga Negrito", "Desliga Negrito", "Liga Sublinhado",
                           "Desliga Sublinhado", "Liga Condensado", "Desliga Condensado", "Liga Italico",
                           "Desliga Italico", "Fonte Normal"},
                          false);
    FTagProcessor.AddTags({"</fa>", "</fb>", "<in>", "</in>", "</ae>", "</ce>", "</ad>"},
                          {"Liga Fonte Tipo A (normal)", "Liga Fonte Tipo B (condensada)",
                           "Liga Fonte Invertida (Fundo Preto)", "Desliga Fonte Invertida",
                           "Liga Alinhamento a Esquerda", "Liga Alinhamento ao Centro", "Liga Alinhamento a Direita"},
                          false);
    FTagProcessor.AddTags({"</linha_simples>", "</linha_dupla>", "</pular_linhas>"},
                          {"Imprime Linha Simples", "Imprime Linha Dupla",
                           "Pula N Linhas de acordo com propriedade do componente"},
                          false);
    FTagProcessor.AddTags({"</logo>", "</corte_parcial>", "</corte_total>", "</abre_gaveta>", "</beep>", "</zera>",
                           "</lf>", "</cr>"},
                          {QStringLiteral("Imprime Logotipo já gravado na Impressora (use utilitário do fabricante)"),
                           QStringLiteral("Efetua Corte Parcial no Papel (não disponivel em alguns modelos)"),
                           "Efetua Corte Total no papel", "Aciona a abertura da Gaveta de Dinheiro",
                           QStringLiteral("Emite um Beep na Impressora (não disponivel em alguns modelos)"),
                           QStringLiteral("Reseta as configurações de Fonte Alinhamento.<LF>Ajusta Página de Código e Espaço entre Linhas"),
                           QStringLiteral("Pula para a própxima linha"), "Retorna para o Inicio da Linha"},
                          false);
    FTagProcessor.AddTags({"<ad>", "<ae>", "<ce>"}, {"Texto Alinhado a Direita", "Texto Alinhado a Esquerda", "Texto Centralizado"},
                          true);
    FTagProcessor.AddTags(
        {"<ean8>", "<ean13>", "<std>", "<inter>", "<code11>", "<code39>", "<code93>", "<code128>", "<upca>", "<upce>",
         "<codabar>", "<msi>", "<code128a>", "<code128b>", "<code128c>", "<qrcode>"},
        {"Cod.Barras EAN8 - 7 numeros e 1 dig.verificador", "Cod.Barras EAN13 - 12 numeros e 1 dig.verificador",
         QStringLiteral("Cod.Barras \"Standard 2 of 5\" - apenas números, tamanho livre"),
         QStringLiteral("Cod.Barras \"Interleaved 2 of 5\" - apenas números, tamanho PAR"),
         QStringLiteral("Cod.Barras Code11 - apenas números, tamanho livre"),
         "Cod.Barras Code39 - Aceita: 0..9,A..Z, ,$,%,*,+,-,.,/, tamanho livre",
         "Cod.Barras Code93 - Aceita: 0..9,A..Z,-,., ,$,/,+,%, tamanho livre",
         "Cod.Barras Code128 - Todos os caracteres ASCII, tamanho livre",
         "Cod.Barras UPCA - 11 numeros e 1 dig.verificador", "Cod.Barras UPCE - 11 numeros e 1 dig.verificador",
         "Cod.Barras CodaBar - Aceita: 0..9,A..D,a..d,$,+,-,.,/,:, tamanho livre",
         QStringLiteral("Cod.Barra MSI - Apenas números, 1 dígito verificador"), "Cod.Barras Code128 - Subtipo A",
         QStringLiteral("Cod.Barras Code128 - Subtipo B (padrão) = <code128>"),
         "Cod.Barras Code128 - Subtipo C (informar valores em BCD)", "Cod.Barras QrCode"},
        true);
    // Mostly tags that set something by the number they enclose; TraduzirTagBloco stores it for
    // what is printed afterwards.
    const std::pair<const char *, QString> settings[] = {
        {"<abre_gaveta>", QStringLiteral("Abertura de Gaveta Específica (1 ou 2)")},
        {"<barra_mostrar>", QStringLiteral("Configura se deve exibir conteudo abaixo do Cod.Barras: 0-NAO; 1-SIM")},
        {"<barra_largura>", QStringLiteral("Configura a Largura das Barras do Cod.Barras: 0 a 5. (0=default)")},
        {"<barra_altura>", QStringLiteral("Configura a Altura do Cod.Barras: 0 a 255. (0=default)")},
        {"<qrcode>", QStringLiteral("Imprime QRCode de acordo com \"ConfigQRCode\"")},
        {"<qrcode_tipo>", QStringLiteral("Configura o Tipo de QRCode: 1,2")},
        {"<qrcode_largura>", QStringLiteral("Configura a Largura do QRCode: 1 a 16")},
        {"<qrcode_error>", QStringLiteral("Configura o Error Level do QRCode: 0 a 3")},
        {"<logo_imprimir>", QStringLiteral("Configura a Impressão ou não do Logo Tipo: 0-NÃO, 1-SIM (default = 1)")},
        {"<logo_kc1>", QStringLiteral("Configura a posição KC1 do Logo a ser impresso. Ex: 0=48")},
        {"<logo_kc2>", QStringLiteral("Configura a posição KC2 do Logo a ser impresso. Ex: 1=49")},
        {"<logo_fatorx>", QStringLiteral("Configura o aumento Horizonal do Logo, de 1 a 4")},
        {"<logo_fatory>", QStringLiteral("Configura o aumento Vertical do Logo, de 1 a 4")},
        {"<ignorar_tags>", QStringLiteral("Ignora todas as Tags contidas no Bloco")},
    };
    for (const auto &[name, help] : settings)
        FTagProcessor.AddTags({QString::fromLatin1(name)}, {help}, true);
}

void TVURiPosPrinter::setModelo(TVURiPosPrinterModelo value)
{
    // Setting the same model again keeps the dialect object and the open port.
    if (value == FModelo && FPosPrinterClass)
        return;
    // When the port is open, closing it also clears FInicializada, so the start-up bytes of the
    // new dialect go out with the next print.
    if (Ativo())
        Desativar();
    GravarLog(("SetModelo(" + modeloToStr(value) + ")").toUtf8(), false, true);
    FPosPrinterClass.reset();
    // Any model without a case of its own falls back to the base class, which has no commands and
    // prints plain text.
    switch (value) {
    case TVURiPosPrinterModelo::ppEscPosEpson: FPosPrinterClass = std::make_unique<TVURiEscPosEpson>(this); break;
    case TVURiPosPrinterModelo::ppEscBematech: FPosPrinterClass = std::make_unique<TVURiEscBematech>(this); break;
    case TVURiPosPrinterModelo::ppEscDaruma: FPosPrinterClass = std::make_unique<TVURiEscDaruma>(this); break;
    case TVURiPosPrinterModelo::ppEscElgin: FPosPrinterClass = std::make_unique<TVURiEscElgin>(this); break;
    case TVURiPosPrinterModelo::ppEscDiebold: FPosPrinterClass = std::make_unique<TVURiEscDiebold>(this); break;
    default: FPosPrinterClass = std::make_unique<TVURiPosPrinterClass>(this); break;
    }
    FModelo = value;
}

// The ratio is the width of a condensed character against a normal one, so dividing gives more
// columns: 48 / 0.8421 is just over 57, and the fraction is cut to give 57.
int TVURiPosPrinter::ColunasFonteCondensada() const
{
    return int(ColunasFonteNormal / FPosPrinterClass->RazaoColunaFonte.Condensada);
}

int TVURiPosPrinter::ColunasFonteExpandida() const
{
    return int(ColunasFonteNormal / FPosPrinterClass->RazaoColunaFonte.Expandida);
}

// Width in characters for the current style, as tracked from the tags. It sizes separator lines
// and aligned blocks. Condensed is tested first, so it decides when expanded is on as well.
int TVURiPosPrinter::Colunas() const
{
    if (FFonteStatus.testFlag(TVURiPosTipoFonte::ftCondensado))
        return ColunasFonteCondensada();
    if (FFonteStatus.testFlag(TVURiPosTipoFonte::ftExpandido))
        return ColunasFonteExpandida();
    return ColunasFonteNormal;
}

// --- activation ------------------------------------------------------------------------------

void TVURiPosPrinter::Ativar()
{
    // Makes a second call harmless: no second log entry, and FInicializada is not cleared on a
    // running connection.
    if (Ativo())
        return;
    const QByteArray crlf = "\r\n";
    const QByteArray rule(80, '-');
    QByteArray portLine;
    const QByteArray porta = FDevice.Porta().toUtf8();
    // The kinds are tested from special to general; only a serial port also logs its parameters.
    if (FDevice.IsTXTFilePort())
        portLine = "  - Arquivo: " + porta;
    else if (FDevice.IsDLLPort())
        portLine = "  - DLL....: " + porta;
    else if (FDevice.IsSerialPort())
        portLine = "  - Serial.: " + porta + " - " + FDevice.DeviceToString(false).toUtf8();
    else
        portLine = "  - Porta..: " + porta;
    GravarLog(crlf + rule + crlf + "ATIVAR - " + QDateTime::currentDateTime().toString("dd/MM/yy hh:mm:ss:zzz").toUtf8()
                  + crlf + "  - Modelo.: " + FPosPrinterClass->ModeloStr().toUtf8() + crlf
                  + "  - TimeOut: " + QByteArray::number(FDevice.TimeOut()) + crlf + portLine + crlf + rule + crlf);
    FDevice.Ativar();
    // A freshly opened printer has not had its start-up bytes, so the next EnviarStringDevice must
    // add them. Cleared after the device call, so a port that fails to open leaves the flag alone.
    FInicializada = false;
}

void TVURiPosPrinter::Desativar()
{
    const QByteArray crlf = "\r\n";
    const QByteArray rule(80, '-');
    GravarLog(crlf + rule + crlf + "DESATIVAR - "
              + QDateTime::currentDateTime().toString("dd/MM/yy hh:mm:ss:zzz").toUtf8() + crlf + rule + crlf);
    FDevice.Desativar();
    FInicializada = false;
}

// --- printing --------------------------------------------------------------------------------

void TVURiPosPrinter::Imprimir(const QString &AString, bool PulaLinha, bool DecodificarTags, bool CodificarPagina,
                               int Copias)
{
    // With ControlePorta the port is opened and closed around each transmission, so being closed
    // is normal. Without it, opening is up to the caller.
    if (!ControlePorta && !Ativo())
        throw EPosPrinterException(QStringLiteral("Não está Ativo"));

    // Buffered lines come first, each closed with a line break, and AString follows; that keeps
    // the order in which the receipt was written.
    QString text;
    for (const QString &line : FBuffer.Lines())
        text += line + QStringLiteral("\r\n");
    text += AString;
    // Emptied before anything is sent, so if the device throws, a later print does not repeat
    // these lines.
    FBuffer.Clear();

    GravarLog(QStringLiteral("Imprimir, Copias:%1, DecodificarTags:%2, TraduzirTags:%3")
                  .arg(Copias)
                  .arg(DecodificarTags ? "SIM" : "NAO", TraduzirTags() ? "SIM" : "NAO")
                  .toUtf8(),
              false, true);
    if (!ArqLOG.isEmpty() || OnGravarLog)
        GravarLog(text.toUtf8(), true, false);

    // The page first: the command bytes the tags produce are never converted.
    QByteArray bytes = CodificarPagina ? codificarPagina(text, PaginaDeCodigo) : text.toLatin1();
    // Decoding runs the tag callbacks, which change font status, alignment and Config settings;
    // the changes remain in force after this print.
    if (DecodificarTags)
        bytes = FTagProcessor.DecodificarTagsFormatacao(bytes);
    // Added after decoding, so the break follows the bytes of a closing tag.
    if (PulaLinha)
        bytes += "\r\n";
    // Tags are decoded once and the same bytes are repeated. With Copias at 0 nothing is sent,
    // though the buffer is already empty and the tag settings are already applied.
    for (int i = 0; i < Copias; ++i)
        EnviarStringDevice(bytes);
}

void TVURiPosPrinter::ImprimirLinha(const QString &AString)
{
    Imprimir(AString, true, true, true, 1);
}

// Sends raw command bytes, without code page or tag decoding. Waiting text is printed first;
// otherwise a cut or drawer command would overtake lines that were written before it.
void TVURiPosPrinter::ImprimirCmd(const QByteArray &AString)
{
    if (FBuffer.Count() > 0)
        Imprimir(QString(), false, true, true, 1);
    if (!AString.isEmpty())
        EnviarStringDevice(AString);
}

// The one way to the device for prints and commands: opens the port, adds the start-up sequence,
// offers the data to the event handler, sends it and closes the port again under ControlePorta.
void TVURiPosPrinter::EnviarStringDevice(const QByteArray &AString)
{
    if (AString.isEmpty())
        return;
    QByteArray out = AString;
    if (!FDevice.Ativo()) {
        GravarLog(("Ativando a porta: " + FDevice.Porta()).toUtf8(), false, true);
        FDevice.Ativar();
    }
    // Three cases for a printer not yet initialised. Data that already hold the sequence, such as
    // the result of the zera tag, are sent as they are. A bare reset also goes alone and leaves
    // the flag false, because a reset would undo settings sent ahead of it. Anything else gets the
    // sequence in front.
    if (!FInicializada) {
        const QByteArray init = FPosPrinterClass->ComandoInicializa();
        if (out.contains(init)) {
            FInicializada = true;
        } else if (out != FPosPrinterClass->Cmd.Zera) {
            GravarLog("EnviarStringDevice - Inicializando: " + init, true, true);
            out = init + out;
            FInicializada = true;
        }
    }
    // Runs after success and after failure, so ControlePorta does not leave the port open. A
    // serial printer stays marked as initialised across the closing; on any other port the next
    // transmission sends the start-up bytes again.
    auto closeAfter = [this] {
        if (ControlePorta) {
            GravarLog(("Desativando a porta: " + FDevice.Porta()).toUtf8(), false, true);
            FDevice.Desativar();
            if (!FDevice.IsSerialPort())
                FInicializada = false;
        }
    };
    try {
        // The handler sees the final bytes, start-up sequence included. Setting tratado means it
        // has taken care of them, and the device then gets nothing.
        bool tratado = false;
        if (OnEnviarStringDevice)
            OnEnviarStringDevice(out, tratado);
        // The whole receipt is copied into the line only when there is a log to take it.
        const bool log = !ArqLOG.isEmpty() || OnGravarLog;
        if (tratado) {
            if (log)
                GravarLog("OnEnviarStringDevice( " + out + ")", true, true);
        } else {
            if (log)
                GravarLog("EnviarStringDevice( " + out + ")", true, true);
            FDevice.EnviaString(out);
        }
    } catch (...) {
        closeAfter();
        // Passes the original exception on once the port is closed.
        throw;
    }
    closeAfter();
}

// Callback of the buffer: prints it once it holds more than LinhasBuffer lines. With a limit of 10
// the 11th line triggers the print; 0 or less switches this off, and the lines wait for the next
// print or command. The flag stops a second print from starting while one is under way.
void TVURiPosPrinter::VerificarBuffer()
{
    if (FImprimindoBuffer || LinhasBuffer <= 0 || FBuffer.Count() <= LinhasBuffer)
        return;
    GravarLog(QStringLiteral("Esvaziando Buffer: %1 linhas").arg(FBuffer.Count()).toUtf8(), false, true);
    FImprimindoBuffer = true;
    try {
        Imprimir(QString(), false, true, true, 1);
    } catch (...) {
        // Without this a failed print would leave the flag set, and the buffer would no longer
        // empty itself.
        FImprimindoBuffer = false;
        throw;
    }
    FImprimindoBuffer = false;
}

// Resets the printer and then sends the start-up sequence, because the reset also drops line
// spacing and code page. Waiting text is still printed before the reset, by ImprimirCmd.
void TVURiPosPrinter::Zerar()
{
    GravarLog("Zerar", false, true);
    ImprimirCmd(FPosPrinterClass->Cmd.Zera);
    // Printing waiting text may have set the flag, but the reset has made those start-up bytes
    // void.
    FInicializada = false;
    // The tracked styles have to follow the reset; a condensed flag left standing would make
    // Colunas return too many columns for the next separator line.
    FFonteStatus &= ~TVURiPosFonteStatus(TVURiPosTipoFonte::ftCondensado | TVURiPosTipoFonte::ftExpandido
                                         | TVURiPosTipoFonte::ftNegrito | TVURiPosTipoFonte::ftSublinhado
                                         | TVURiPosTipoFonte::ftInvertido | TVURiPosTipoFonte::ftItalico);
    Inicializar();
}

void TVURiPosPrinter::Inicializar()
{
    GravarLog("Inicializar", false, true);
    // EnviarStringDevice finds the sequence inside these bytes and does not add a second copy.
    ImprimirCmd(FPosPrinterClass->ComandoInicializa());
    FInicializada = true;
}

// Opens drawer 1 at once, after any waiting text, and then holds the caller for EsperaMecanismo
// milliseconds, giving the mechanism time before more data follow.
void TVURiPosPrinter::AbrirGaveta()
{
    GravarLog("AbrirGaveta", false, true);
    ImprimirCmd(FPosPrinterClass->ComandoGaveta(1));
    sleepMs(EsperaMecanismo);
}

// Sends the cut alone. Unlike the cut tags it feeds no lines first and does not look at
// CortaPapel, so a caller that needs the last lines clear of the blade must feed them itself.
void TVURiPosPrinter::CortarPapel(bool Parcial)
{
    GravarLog(QByteArray("CortarPapel(") + (Parcial ? "Parcial" : "Total") + ")", false, true);
    ImprimirCmd(Parcial ? FPosPrinterClass->Cmd.CorteParcial : FPosPrinterClass->Cmd.CorteTotal);
    sleepMs(EsperaMecanismo);
}

// Zero stands for the configured LinhasEntreCupons. A negative number gives an empty command, so
// just the waiting text is printed.
void TVURiPosPrinter::PularLinhas(int NumLinhas)
{
    GravarLog("PularLinhas(" + QByteArray::number(NumLinhas) + ")", false, true);
    if (NumLinhas == 0)
        NumLinhas = LinhasEntreCupons;
    ImprimirCmd(FPosPrinterClass->ComandoPuloLinhas(NumLinhas));
}

// Sends a question and reads the answer, going to the device directly: no port is opened, no
// start-up bytes are added and no waiting text is printed. The port must therefore be open
// already.
QByteArray TVURiPosPrinter::TxRx(const QByteArray &ACmd, quint8 BytesToRead, int ATimeOut, bool WaitForTerminator)
{
    FDevice.Limpar();
    GravarLog("TX -> " + ACmd, true, true);
    FDevice.EnviaString(ACmd);
    sleepMs(10);
    QByteArray answer;
    // BytesToRead has two meanings. Normally it is the number of bytes to read; with
    // WaitForTerminator it is the code of the byte that ends the answer, so 0x0D reads up to a
    // carriage return and 0 up to a NUL.
    if (WaitForTerminator)
        answer = FDevice.LeString(ATimeOut, 0, QByteArray(1, char(BytesToRead)));
    else
        answer = FDevice.LeString(ATimeOut, BytesToRead);
    GravarLog("RX <- " + answer, true, true);
    return answer;
}

TVURiPosStatus TVURiPosPrinter::LerStatusImpressora()
{
    // A printer on another kind of port is not asked at all; the flag alone tells the caller that
    // no state is known.
    if (!FDevice.IsSerialPort() && !FDevice.IsTCPPort())
        return TVURiPosTipoStatus::stNaoSerial;
    // The port is put back as it was found: closed afterwards, also on an exception, if this call
    // opened it, and left open for a caller already using it.
    const bool wasOpen = FDevice.Ativo();
    TVURiPosStatus status;
    try {
        // Uses the device directly instead of the printer's own Ativar, so a status question
        // writes no activation entry and leaves FInicializada alone.
        FDevice.Ativar();
        FPosPrinterClass->LerStatus(status);
    } catch (...) {
        if (!wasOpen)
            FDevice.Desativar();
        throw;
    }
    if (status.testFlag(TVURiPosTipoStatus::stGavetaAberta) && ConfigGaveta.SinalInvertido)
        status &= ~TVURiPosStatus(TVURiPosTipoStatus::stGavetaAberta);
    if (!wasOpen)
        FDevice.Desativar();
    return status;
}

QString TVURiPosPrinter::LerInfoImpressora()
{
    // There is no neutral answer for missing information, so an unsuitable port raises an
    // exception here, where LerStatusImpressora returns a flag.
    if (!FDevice.IsSerialPort() && !FDevice.IsTCPPort())
        throw EPosPrinterException(QStringLiteral("Leitura de Informações só disponivel em Portas Seriais ou TCP"));
    // Same handling as in LerStatusImpressora: a port opened here is closed again on success and
    // on failure, and one that was open stays open.
    const bool wasOpen = FDevice.Ativo();
    QString info;
    try {
        FDevice.Ativar();
        info = FPosPrinterClass->LerInfo();
    } catch (...) {
        if (!wasOpen)
            FDevice.Desativar();
        throw;
    }
    if (!wasOpen)
        FDevice.Desativar();
    return info;
}

void TVURiPosPrinter::RetornarTags(QStringList &AStringList, bool IncluiAjuda) const
{
    FTagProcessor.RetornarTags(AStringList, IncluiAjuda);
}

// Prints the list of tags with their help on the printer itself. The names must appear as text, so
// the list is enclosed in an ignorar_tags block, while the reset and condensed tags before it and
// the cut after it still take effect.
void TVURiPosPrinter::ImprimirTags()
{
    QStringList tags;
    RetornarTags(tags, true);
    tags.insert(0, QStringLiteral("</zera><c><ignorar_tags>"));
    tags << QStringLiteral("</ignorar_tags>") << QStringLiteral("</corte_total>");
    // A print started halfway through AddStrings would send the opening ignorar_tags without its
    // closing tag, and the listed tags could then be carried out instead of printed.
    FImprimindoBuffer = true; // one print of the whole list, whatever LinhasBuffer says
    FBuffer.AddStrings(tags);
    FImprimindoBuffer = false;
    Imprimir();
}

// --- log -------------------------------------------------------------------------------------

QByteArray TVURiPosPrinter::TraduzirParaLog(const QByteArray &bytes)
{
    // Indexed by the byte value, so the 32 places must stay in order; an empty place is shown as a
    // number. ESC @ becomes "[ESC]@" and byte 7 becomes "[7]".
    static const char *names[32] = {"NUL", "SOH", "STX", "ETX", nullptr, "ENQ", "ACK", nullptr, "BS", "TAB", "LF",
                                    nullptr, "FF", "CR", nullptr, nullptr, nullptr, "WAK", nullptr, nullptr, nullptr,
                                    "NAK", nullptr, nullptr, nullptr, nullptr, nullptr, "ESC", "FS", "GS", nullptr,
                                    nullptr};
    QByteArray out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // char may be signed: without the conversion a byte such as 0xE7 would be negative and
        // index before the table. As it is, it is shown as "[231]".
        const auto b = quint8(ch);
        if (b >= 32 && b <= 126)
            out += ch;
        else if (b < 32 && names[b])
            out += '[' + QByteArray(names[b]) + ']';
        else
            out += '[' + QByteArray::number(b) + ']';
    }
    return out;
}

// Serves two outlets, the OnGravarLog handler and the file ArqLOG. Traduz is for text holding
// command bytes, which would otherwise put control characters into the log.
void TVURiPosPrinter::GravarLog(const QByteArray &AString, bool Traduz, bool AdicionaTempo)
{
    if (ArqLOG.isEmpty() && !OnGravarLog)
        return;
    const QByteArray line = Traduz ? TraduzirParaLog(AString) : AString;
    // The handler gets the line without the time stamp. If it sets tratado, the line is not
    // written to the file.
    bool tratado = false;
    if (OnGravarLog)
        OnGravarLog(QString::fromUtf8(line), tratado);
    if (tratado || ArqLOG.isEmpty())
        return;
    QByteArray out;
    if (AdicionaTempo)
        out = "-- " + QDateTime::currentDateTime().toString("dd/MM hh:mm:ss:zzz").toUtf8() + " - ";
    out += line + '\n';
    // Opened in append mode for each entry and closed when f goes out of scope, so no file stays
    // open between entries.
    QFile f(ArqLOG);
    if (AbreArquivoPrivado(f, QIODevice::WriteOnly | QIODevice::Append))
        f.write(out); // a log that cannot be written does not stop the print
}

// --- tag translation -------------------------------------------------------------------------

void TVURiPosPrinter::LigarEstilo(TVURiPosTipoFonte f, bool on)
{
    // Records the style only; the command bytes are produced separately by ComandoFonte. Colunas
    // and the Diebold font command depend on this record.
    FFonteStatus.setFlag(f, on);
}

// Callback for tags that stand alone: returns the bytes that replace the tag and keeps the tracked
// state in step with what the printer will do. Tags are compared in lower case, so capitals work
// too. A tag without a branch leaves TagTraduzida as it came in.
void TVURiPosPrinter::TraduzirTag(const QByteArray &ATag, QByteArray &TagTraduzida)
{
    TVURiPosPrinterClass &d = *FPosPrinterClass;
    const QByteArray t = ATag.toLower();
    struct Style { const char *on, *off; TVURiPosTipoFonte f; };
    // One row for each style with its on and off tags. Fonts A and B share the last row: fb
    // switches font B on and fa switches it off.
    static const Style styles[] = {
        {"<e>", "</e>", TVURiPosTipoFonte::ftExpandido},   {"<n>", "</n>", TVURiPosTipoFonte::ftNegrito},
        {"<s>", "</s>", TVURiPosTipoFonte::ftSublinhado},  {"<c>", "</c>", TVURiPosTipoFonte::ftCondensado},
        {"<i>", "</i>", TVURiPosTipoFonte::ftItalico},     {"<in>", "</in>", TVURiPosTipoFonte::ftInvertido},
        {"</fb>", "</fa>", TVURiPosTipoFonte::ftFonteB},
    };
    bool done = false;
    for (const Style &s : styles) {
        const bool on = t == s.on, off = t == s.off;
        if (on || off) {
            TagTraduzida = d.ComandoFonte(s.f, on);
            LigarEstilo(s.f, on);
            done = true;
            break;
        }
    }
    // Empty on purpose: the style loop has already handled the tag, and this branch keeps the
    // chain below from running.
    if (done) {
    } else if (t == "</fn>") {
        TagTraduzida = d.Cmd.FonteNormal;
        // Forgets the six styles so that Colunas counts normal columns again after the normal font
        // command.
        FFonteStatus &= ~TVURiPosFonteStatus(TVURiPosTipoFonte::ftCondensado | TVURiPosTipoFonte::ftExpandido
                                             | TVURiPosTipoFonte::ftNegrito | TVURiPosTipoFonte::ftSublinhado
                                             | TVURiPosTipoFonte::ftInvertido | TVURiPosTipoFonte::ftItalico);
    } else if (t == "</zera>") {
        // The reset wipes line spacing and code page, so they are sent again right behind it.
        TagTraduzida = d.Cmd.Zera + d.ComandoInicializa();
        // Set during decoding, before the bytes reach EnviarStringDevice, which therefore does not
        // put a second start-up sequence in front of them.
        FInicializada = true;
        FFonteStatus &= ~TVURiPosFonteStatus(TVURiPosTipoFonte::ftCondensado | TVURiPosTipoFonte::ftExpandido
                                             | TVURiPosTipoFonte::ftNegrito | TVURiPosTipoFonte::ftSublinhado
                                             | TVURiPosTipoFonte::ftInvertido | TVURiPosTipoFonte::ftItalico);
    } else if (t == "</linha_simples>") {
        // The length follows the style active at this point of the text: 48 dashes in normal type
        // are 57 in condensed type with a ratio of 0.8421.
        TagTraduzida = lineOf('-', Colunas());
    } else if (t == "</linha_dupla>") {
        TagTraduzida = lineOf('=', Colunas());
    } else if (t == "</pular_linhas>") {
        TagTraduzida = d.ComandoPuloLinhas(LinhasEntreCupons);
    } else if (t == "</corte_parcial>" || t == "</corte_total>") {
        // The feed is part of the result even when CortaPapel is off, so receipts stay apart on
        // paper that is torn by hand.
        TagTraduzida = d.ComandoPuloLinhas(LinhasEntreCupons);
        if (CortaPapel)
            TagTraduzida += t == "</corte_parcial>" ? d.Cmd.CorteParcial : d.Cmd.CorteTotal;
    } else if (t == "</abre_gaveta>") {
        TagTraduzida = d.ComandoGaveta(1);
    } else if (t == "</beep>") {
        TagTraduzida = d.Cmd.Beep;
    } else if (t == "</logo>") {
        // IgnorarLogo can be switched by the logo_imprimir tag earlier in the same text, because
        // tags change the settings as they are translated.
        TagTraduzida = ConfigLogo.IgnorarLogo ? QByteArray() : d.ComandoLogo();
    } else if (t == "</lf>") {
        TagTraduzida = d.ComandoPuloLinhas(1);
    } else if (t == "</cr>") {
        TagTraduzida = "\r";
    } else if (t == "</ae>") {
        // The alignment is remembered as well as sent, since the Diebold QR command has to repeat
        // it.
        TagTraduzida = d.Cmd.AlinhadoEsquerda;
        FTipoAlinhamento = TVURiPosTipoAlinhamento::alEsquerda;
    } else if (t == "</ad>") {
        TagTraduzida = d.Cmd.AlinhadoDireita;
        FTipoAlinhamento = TVURiPosTipoAlinhamento::alDireita;
    } else if (t == "</ce>") {
        TagTraduzida = d.Cmd.AlinhadoCentro;
        FTipoAlinhamento = TVURiPosTipoAlinhamento::alCentro;
    }
    // Every tag of a receipt passes here: the line is only put together for a log.
    if (!ArqLOG.isEmpty() || OnGravarLog)
        GravarLog("TraduzirTag(" + ATag + ") -> " + TagTraduzida, true, true);
}

// Reduces the content to the characters the symbology takes, before the dialect builds the
// command. UPC-A, EAN-13 and EAN-8 are brought to 11, 12 and 7 digits: "12345" as UPC-A becomes
// "00000012345". Code 39 loses lower-case letters, as they are not in its set. Code 128 and its
// subsets A and B pass unchanged.
QByteArray TVURiPosPrinter::PrepararCodBarras(const QByteArray &ATag, const QByteArray &ACodigo) const
{
    const QByteArray t = ATag.toLower();
    QByteArray c = ACodigo;
    if (t == "<upca>")
        c = zerosLeft(digitsOnly(c), 11);
    else if (t == "<upce>" || t == "<code128c>" || t == "<std>" || t == "<code11>" || t == "<msi>")
        c = digitsOnly(c);
    else if (t == "<ean13>")
        c = zerosLeft(digitsOnly(c), 12);
    else if (t == "<ean8>")
        c = zerosLeft(digitsOnly(c), 7);
    else if (t == "<code39>")
        c = keepChars(c, [](char x) { return x == ' ' || QByteArrayView("$%*+-./").contains(x) || (x >= '0' && x <= '9') || (x >= 'A' && x <= 'Z'); });
    else if (t == "<code93>")
        c = keepChars(c, [](char x) { return quint8(x) < 128; });
    else if (t == "<inter>") {
        // Interleaved 2 of 5 encodes digits in pairs, so an odd count gets a leading zero: "12345"
        // becomes "012345".
        c = digitsOnly(c);
        if (c.size() % 2 == 1)
            c.prepend('0');
    } else if (t == "<codabar>")
        c = keepChars(c, [](char x) { return QByteArrayView("$+-./:").contains(x) || (x >= '0' && x <= '9') || (x >= 'A' && x <= 'D') || (x >= 'a' && x <= 'd'); });
    // Not cut: a shortened code would print another number; the dialect refuses what does not fit.
    return c;
}

// Callback for tags that enclose content. The result replaces the whole block: aligned text, a
// command, or nothing for tags that just change a setting.
void TVURiPosPrinter::TraduzirTagBloco(const QByteArray &ATag, const QByteArray &ConteudoBloco, QByteArray &BlocoTraduzido)
{
    TVURiPosPrinterClass &d = *FPosPrinterClass;
    const QByteArray t = ATag.toLower();
    // The dialect goes first and can take over any block. If it returns the content unchanged,
    // that counts as not handled and the general translation below applies.
    BlocoTraduzido = d.TraduzirTagBloco(ATag, ConteudoBloco);
    if (BlocoTraduzido != ConteudoBloco) {
        GravarLog("TraduzirTagBloco(" + ATag + ", " + ConteudoBloco + ") -> " + BlocoTraduzido, true, true);
        return;
    }
    // Taken once for the style active now, so cutting and padding work to the same width.
    const int cols = Colunas();
    auto cut = [cols](const QByteArray &s) { return s.left(cols); };
    static const QList<QByteArray> barcodes = {"<ean8>", "<ean13>", "<std>", "<inter>", "<code11>", "<code39>",
                                               "<code93>", "<code128>", "<upca>", "<upce>", "<codabar>", "<msi>",
                                               "<code128a>", "<code128b>", "<code128c>"};
    if (t == "<ae>") {
        // Alignment inside a block is done with blanks, not with printer commands, and fills the
        // line: with 48 columns "abc" gets 45 blanks behind it. Longer content is cut to the
        // width.
        BlocoTraduzido = cut(ConteudoBloco).leftJustified(cols, ' ');
    } else if (t == "<ad>") {
        BlocoTraduzido = cut(ConteudoBloco).rightJustified(cols, ' ');
    } else if (t == "<ce>") {
        const QByteArray c = cut(ConteudoBloco);
        // The odd blank goes to the right: 5 characters in 48 columns get 21 blanks in front and
        // 22 behind.
        BlocoTraduzido = (QByteArray((cols - c.size()) / 2, ' ') + c).leftJustified(cols, ' ');
    } else if (t == "<abre_gaveta>") {
        // Content that is no number opens drawer 1.
        BlocoTraduzido = d.ComandoGaveta(toInt(ConteudoBloco).value_or(1));
    } else if (t == "<qrcode>") {
        BlocoTraduzido = d.ComandoQrCode(ConteudoBloco);
    } else if (t == "<qrcode_tipo>" || t == "<qrcode_largura>" || t == "<qrcode_error>") {
        // A setting tag changes the configuration for everything translated after it, later prints
        // included. Content that is no number leaves the old value.
        if (auto n = toInt(ConteudoBloco)) {
            if (t == "<qrcode_tipo>")
                ConfigQRCode.setTipo(*n);
            else if (t == "<qrcode_largura>")
                ConfigQRCode.setLarguraModulo(*n);
            else
                ConfigQRCode.setErrorLevel(*n);
        }
        // The tag and its number must not appear on the receipt, so the block becomes empty even
        // when the number was refused.
        BlocoTraduzido.clear();
    } else if (t == "<barra_mostrar>") {
        if (auto b = toBool(ConteudoBloco))
            ConfigBarras.MostrarCodigo = *b;
        BlocoTraduzido.clear();
    } else if (t == "<barra_largura>" || t == "<barra_altura>") {
        // The conditional picks which of the two fields is assigned. The value is stored as given;
        // the dialect brings it into its own range when it builds the barcode.
        if (auto n = toInt(ConteudoBloco))
            (t == "<barra_largura>" ? ConfigBarras.LarguraLinha : ConfigBarras.Altura) = *n;
        BlocoTraduzido.clear();
    } else if (t == "<logo_imprimir>") {
        if (auto b = toBool(ConteudoBloco))
            ConfigLogo.IgnorarLogo = !*b;
        BlocoTraduzido.clear();
    } else if (t == "<logo_kc1>" || t == "<logo_kc2>" || t == "<logo_fatorx>" || t == "<logo_fatory>") {
        if (auto n = toInt(ConteudoBloco)) {
            // Keys are stored as character codes: 48 stands for the character '0', which the
            // dialects turn back into a number where they need one.
            const auto v = quint8(*n);
            if (t == "<logo_kc1>")
                ConfigLogo.KeyCode1 = v;
            else if (t == "<logo_kc2>")
                ConfigLogo.KeyCode2 = v;
            else if (t == "<logo_fatorx>")
                ConfigLogo.FatorX = v;
            else
                ConfigLogo.FatorY = v;
        }
        BlocoTraduzido.clear();
    } else if (barcodes.contains(t)) {
        // The lower-case tag is passed on, so cleaning and command building see the same name.
        BlocoTraduzido = d.ComandoCodBarras(t, PrepararCodBarras(t, ConteudoBloco));
    } else {
        // Blocks without a translation of their own, such as ignorar_tags, keep their content as
        // it is.
        BlocoTraduzido = ConteudoBloco;
    }
    GravarLog("TraduzirTagBloco(" + ATag + ", " + ConteudoBloco + ") -> " + BlocoTraduzido, true, true);
}
