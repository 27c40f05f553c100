/*
 * Drives a fiscal printer that speaks ESC/ECF, over a serial link or through the Epson library. An
 * operation such as VendeItem calls envia, which fills the one shared command object; the link
 * object sends it and leaves the parsed reply in the one shared answer object. The next command
 * overwrites that answer, so fields must be read or copied before anything else is sent. Ativar
 * has to come first: it identifies the printer, and brand, decimals and columns steer much of what
 * follows. Coupon figures are kept in a name and value memory, mirrored to a text file so that an
 * open coupon survives a restart.
 */
#include "ecf/drivers/escecf/VURiECFEscECF.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "ecf/drivers/daruma/DarumaTabelas.h"
#include "ecf/drivers/daruma/VURiECFDaruma.h"
#include "ecf/drivers/epson/VURiECFEpson.h"
#include "platform/CodePage.h"
#include "platform/DeviceTransport.h"
#include "platform/FormatBR.h"
#include "platform/Paths.h"

#include <QFile>
#include <QSaveFile>

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

using namespace DriverKit;

namespace {

// SOH opens a frame in both directions and SYN the sequence handshake; ENQ asks for the status of
// a sent command. ACK, DC1 and NAK are judged as the first byte of a reply. ESC also marks a data
// byte in printable text that must not be taken for a line end.
constexpr char SOH = 0x01, ENQ = 0x05, ACK = 0x06, DC1 = 0x11, NAK = 0x15, SYN = 0x16, ESC = 0x1B;
const QByteArray CRLF = QByteArrayLiteral("\r\n");

void dorme(int ms)
{
    // Zero and negative pauses return at once.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QByteArray L(const QString &s) { return s.toLatin1(); }
QByteArray N(qint64 v) { return QByteArray::number(v); }

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A whole number of a text; `padrao` when it is not one.
qint64 inteiro(const QByteArray &t, qint64 padrao = 0)
{
    bool ok = false;
    // The text must be a number from end to end once trimmed: " 12 " gives 12, while "12a" and an
    // empty text give `padrao`.
    const qint64 v = t.trimmed().toLongLong(&ok);
    return ok ? v : padrao;
}

// Hundredths in a digit text.
double centesimos(const QByteArray &t) { return double(inteiro(t)) / 100.0; }

// A decimal number in the platform's format (comma), a point also accepted.
double decimal(const QByteArray &t, double padrao)
{
    double v = 0;
    const QString s = QString::fromLatin1(t).trimmed();
    if (TryStrToFloat(s, v))
        return v;
    // Reached when the platform format refused the text, so a text that both formats accept keeps
    // the platform's reading.
    if (TryStrToFloat(s, v, FormatInvariant()))
        return v;
    return padrao;
}

// "Categoria" texts and reasons.
QString R(int n)
{
    // Thirteen reasons shared by categories 5, 6 and 7, numbered from 1. There is no range check
    // here: textoMotivo must pass 1 to 13.
    static const char *const t[] = {
        "Comando enviado não pode ser executado, pois existe um Cupom Fiscal aberto.",
        "Comando enviado não pode ser executado, pois existe um Comprovante Não Fiscal aberto.",
        "Comando enviado não pode ser executado, pois existe um Comprovante de Crédito ou Débito aberto.",
        "Comando enviado não pode ser executado, pois existe um Estorno de Comprovante de Crédito ou Débito aberto.",
        "Comando enviado não pode ser executado, pois existe um Relatório Gerencial aberto.",
        "A quantidade máxima de itens em um Cupom Fiscal foi ultrapassada.",
        "A quantidade de parcelas somente pode ser especificada para os pagamentos que envolvam meios que aceitem a "
        "emissão de CCD.",
        "Limite máximo de pagamentos por documento já foi atingido.",
        "Cancelamento de um Cupom Fiscal somente será permitido após o estorno de todos os CCDs emitidos.",
        "Comando não pode ser executado em documento não pago.",
        "Comando não pode ser executado após desconto ou acréscimo em Subtotal",
        "Comando de acréscimo/desconto já executado.",
        "Comando de consumidor já executado no clichê",
    };
    return QString::fromUtf8(t[n - 1]);
}

QString textoCategoria(int cat)
{
    // Sixteen texts, category 1 at index 0. Any other category, 0 included, gives an empty text.
    static const char *const t[] = {"Comando Inválido",
                                    "Erro em parâmetro do comando",
                                    "Overflow de capacidade",
                                    "Erro de contexto",
                                    "Erro em Cupom Fiscal",
                                    "Erro em Comprovante Não Fiscal",
                                    "Erro em Relatório Gerencial ou CCD",
                                    "Erro em Redução Z",
                                    "Integridade",
                                    "Cheque/CMC-7",
                                    "Autenticação",
                                    "Sem Papel",
                                    "Relógio",
                                    "Programação",
                                    "Protocolo",
                                    "Erro específico do Fabricante"};
    return cat >= 1 && cat <= 16 ? QString::fromUtf8(t[cat - 1]) : QString();
}

// The same reason number means different things in different categories, so both are needed. An
// unknown pair gives an empty text, and DescricaoErroEscECF then shows the bare number. Brand and
// SPR matter in category 16 alone, where the maker's own table is asked.
QString textoMotivo(int cat, int ecf, quint8 spr, TVURiMarcaEscECF marca)
{
    auto u = [](const char *s) { return QString::fromUtf8(s); };
    switch (cat) {
    case 1:
        return ecf == 1 ? u("O comando enviado para a impressora não existe no Software Básico") : QString();
    case 2: {
        static const char *const t[] = {"Conteúdo de parâmetro inválido no comando.", "Falta parâmetro no comando",
                                        "Excesso de parâmetros no comando", "COO inicial maior que COO final.",
                                        "CRZ inicial maior que CRZ final", "Data inicial maior que Data final"};
        return ecf >= 1 && ecf <= 6 ? u(t[ecf - 1]) : QString();
    }
    case 3:
        return ecf == 1 ? u("Excedeu a capacidade máxima do totalizador.") : QString();
    case 4: {
        static const char *const t[] = {"Comando só pode ser executado em intervenção",
                                        "Comando não pode ser executado em intervenção",
                                        "Comando não pode ser executado localmente",
                                        "Comando não pode ser executado remotamente"};
        return ecf >= 1 && ecf <= 4 ? u(t[ecf - 1]) : QString();
    }
    case 5:
        if (ecf >= 1 && ecf <= 5)
            return R(ecf);
        if (ecf == 6)
            return u("Comando enviado não pode ser executado, pois o ECF está em repouso.");
        // Category 5 has a text of its own at reason 6, so from 7 on the shared list runs one
        // behind: reason 7 takes R(6), the item limit, and reason 14 takes R(13).
        if (ecf >= 7 && ecf <= 14)
            return R(ecf - 1);
        return {};
    case 6:
        if (ecf >= 1 && ecf <= 5)
            return R(ecf);
        // Here the numbers match the shared list one to one; reasons 6 and 9 are replaced because
        // their shared wording speaks of a Cupom Fiscal.
        if (ecf == 6)
            return u("A quantidade máxima de itens em um Comprovante Não Fiscal foi ultrapassada.");
        if (ecf == 7 || ecf == 8)
            return R(ecf);
        if (ecf == 9)
            return u("Cancelamento de um Comprovante Não Fiscal somente será permitido após o estorno de todos os CCDs "
                     "emitidos.");
        if (ecf >= 10 && ecf <= 13)
            return R(ecf);
        return {};
    case 7: {
        if (ecf >= 1 && ecf <= 5)
            return R(ecf);
        static const char *const t[] = {"Não existe CCD para o pagamento especificado.",
                                        "CCD especificado já foi impresso.",
                                        "CCD especificado já foi re-impresso",
                                        "CCD especificado já foi estornado.",
                                        "CDD não especificado no estorno não foi impresso",
                                        "limite máximo de CCD’s por cupom foi excedido.",
                                        "Comando enviado não pode ser executado dentro de CCD",
                                        "Documento anterior diferente de Cupom Fiscal e Comprovante Não fiscal.",
                                        "Envio de texto genérico para CCD ou Relatório Gerencial já fechado."};
        // Reasons 1 to 5 were answered from the shared list, so this table starts at reason 6:
        // reason 6 is index 0 and reason 14 is index 8.
        return ecf >= 6 && ecf <= 14 ? u(t[ecf - 6]) : QString();
    }
    case 8:
        return ecf == 1 ? u("Redução Z pendente ou já realizada na data") : QString();
    case 9: {
        static const char *const t[] = {"Memória Fiscal inicializada em outro ECF",
                                        "Memória de Fita Detalhe inicializada em outro de ECF.",
                                        "Marca do ECF, Tipo ou Modelo incompatível com o gravado na Memória Fiscal.",
                                        "Número de série da MF diferente do gravado na MFD.",
                                        "Não foi localizado o número de série na MF.",
                                        "Não foi localizado na MF o registro do BR.",
                                        "Não foi localizado na MF o Símbolo da moeda.",
                                        "Não foram localizados na MF os símbolos de criptografia do GT.",
                                        "Não foi localizado na MF o CNPJ/ IE ou IM do usuário",
                                        "Versão do Software básico inválida.",
                                        "Memória Fiscal foi desconectada.",
                                        "MFD foi desconectada",
                                        "Erro de gravação na Memória fiscal.",
                                        "Erro de gravação na MFD",
                                        "Erro na recuperação de dados da MF.",
                                        "Erro na recuperação de dados da MFD",
                                        "Checksum inválido no comando recebido pelo ECF."};
        return ecf >= 1 && ecf <= 17 ? u(t[ecf - 1]) : QString();
    }
    case 10:
        return ecf == 1 ? u("Documento não inserido") : QString();
    case 11:
        return ecf == 1 ? u("Excedida a quantidade permitida.") : ecf == 2 ? u("Não permitida na condição") : QString();
    case 13: {
        static const char *const t[] = {"Qualquer alteração do relógio não permitida.",
                                        "Entrada ou saída de verão não permitida",
                                        "Relógio com data/hora anterior ao último documento gravado na MFD.",
                                        "Data/hora do relógio inválida"};
        return ecf >= 1 && ecf <= 4 ? u(t[ecf - 1]) : QString();
    }
    case 14: {
        static const char *const t[] = {"Índice de alíquota de ICMS já existente.",
                                        "Índice de alíquota de ISSQN já existente  ",
                                        "Índice de ISSQN não permitido.",
                                        "Índice de Meio de pagamento já existente",
                                        "Índice de Não Fiscal já existente.",
                                        "Índice de relatório gerencial já existente",
                                        "Excedida a quantidade máxima"};
        return ecf >= 1 && ecf <= 7 ? u(t[ecf - 1]) : QString();
    }
    case 15:
        return ecf == 1   ? u("Caractere de controle inválido no comando recebido pelo ECF.")
               : ecf == 2 ? u("Checksum inválido no comando recebido pelo ECF")
                          : QString();
    case 16:
        if (marca == TVURiMarcaEscECF::Epson)
            return DescricaoErroECFEpson(spr, quint8(ecf));
        if (marca == TVURiMarcaEscECF::Daruma)
            return DescricaoErroECFDaruma(ecf);
        return {};
    default:
        return {};
    }
}

} // namespace

// ================================================================================================
// Command

void TVURiECFEscECFComando::setCMD(quint8 value)
{
    // Starting a command wipes the previous one's parameters, EXT and time-out, so those are set
    // after this call. SEQ is left alone because it belongs to the conversation with the printer
    // and not to one command.
    fsCMD = value;
    EXT = 0;
    TimeOut = 0;
    fsParams.clear();
}

// Parameters are stored as printable text and turned back into bytes by Comando. Bytes below 32,
// above 127 and the backslash become \xHH, so ESC is kept as \x1B. Escaping the backslash too lets
// a literal "\x41" survive: it is stored as "\x5Cx41" and comes back unchanged instead of becoming
// "A".
QByteArray TVURiECFEscECFComando::Escapa(const QByteArray &bytes)
{
    QByteArray r;
    for (char c : bytes) {
        const quint8 b = quint8(c);
        if (b < 32 || b > 127 || c == '\\')
            r += "\\x" + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        else
            r += c;
    }
    return r;
}

// The reverse of Escapa in a single pass, so a decoded byte is not looked at again as the start of
// another escape.
QByteArray TVURiECFEscECFComando::DesfazEscapes(const QByteArray &e)
{
    QByteArray r;
    for (qsizetype i = 0; i < e.size(); ++i) {
        // All four characters must be present and both digits must be hexadecimal; otherwise the
        // backslash is copied as an ordinary character.
        if (e.at(i) == '\\' && i + 3 < e.size() && e.at(i + 1) == 'x' && hex(e.at(i + 2)) && hex(e.at(i + 3))) {
            r += char(e.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
            continue;
        }
        r += e.at(i);
    }
    return r;
}

// Trailing blanks are dropped. A bar is refused because it separates parameters: one inside a text
// would shift the fields after it. The exception leaves before envia reaches the link, so nothing
// is sent.
void TVURiECFEscECFComando::AddParamString(const QByteArray &AString)
{
    QByteArray t = AString;
    while (!t.isEmpty() && t.endsWith(' '))
        t.chop(1);
    if (t.contains('|'))
        throw EVURiECFCMDInvalido(
            QStringLiteral("O texto \"%1\" contém o caractere \"|\", que a impressora fiscal não aceita dentro de um "
                           "parâmetro. Retire-o do texto.")
                .arg(QString::fromLatin1(t.left(60))));
    fsParams << Escapa(t);
}

// No check for bars here, on purpose: a register such as "15|0" is added as one entry but travels
// as two fields, the register and its index.
void TVURiECFEscECFComando::AddParamRegistro(const QByteArray &Registrador) { fsParams << Escapa(Registrador); }

void TVURiECFEscECFComando::AddParamInteger(qint64 AInteger) { fsParams << QByteArray::number(AInteger); }

// Values travel as whole numbers without a separator, so 4.35 with 2 decimals is sent as 435 and
// 1.5 with 3 decimals as 1500. The final llround removes the binary residue of the multiplication,
// which could otherwise cut 434.999... down to 434.
void TVURiECFEscECFComando::AddParamDouble(double AValor, int Decimais)
{
    const double arred = ArredondaECF::ParEven(AValor, Decimais);
    fsParams << QByteArray::number(qint64(std::llround(arred * std::pow(10.0, Decimais))));
}

// 'D' sends the date, 'H' or 'T' the time, and another letter both together. For 5 March 2024 at
// 14:07:09, 'D' gives 05032024 and 'H' gives 140709. An invalid date gives an empty text, followed
// by FlagHV as it stands.
void TVURiECFEscECFComando::AddParamDateTime(const QDateTime &ADataHora, char Tipo, const QByteArray &FlagHV)
{
    QString f;
    if (Tipo == 'D')
        f = QStringLiteral("ddMMyyyy");
    else if (Tipo == 'H' || Tipo == 'T')
        f = QStringLiteral("HHmmss");
    else
        f = QStringLiteral("ddMMyyyyHHmmss");
    fsParams << L(ADataHora.toString(f)) + FlagHV;
}

// Builds the frame: SOH, SEQ, CMD, EXT, two length bytes, the parameter block and a checksum. Each
// parameter is closed by a bar, the last one included, so a read of register "15|0" has the block
// "15|0|", length 5, and a frame of 12 bytes. SEQ is taken at this moment, so synchronising must
// come before this call.
QByteArray TVURiECFEscECFComando::Comando() const
{
    // Command 255 is told apart by its extension byte alone, so it cannot go out with EXT at zero.
    if (fsCMD == 255 && EXT == 0)
        throw EVURiECFErro(QStringLiteral("Para comandos 255, EXT deve ser especificado"));
    QByteArray bloco;
    for (const QByteArray &p : fsParams)
        bloco += DesfazEscapes(p) + '|';
    // A cut block would print a document other than the one asked for.
    if (bloco.size() > 512)
        throw EVURiECFCMDInvalido(
            QStringLiteral("Comando ESC/ECF %1 com %2 bytes de parâmetros: o limite da impressora é 512 bytes.")
                .arg(fsCMD)
                .arg(bloco.size()));
    QByteArray d;
    d += char(SEQ);
    d += char(fsCMD);
    d += char(EXT);
    // The length goes low byte first: 300 is 0x012C and is sent as 2C 01. The checksum below
    // covers everything from SEQ to the end of the block, but not SOH.
    d += char(bloco.size() & 0xFF);
    d += char((bloco.size() >> 8) & 0xFF);
    d += bloco;
    return SOH + d + char(SomaBytes(d) & 0xFF);
}

// ================================================================================================
// Answer

void TVURiECFEscECFRET::Clear()
{
    ECF = Fisco = SPR = Fabricante = 0;
    fsRET.clear();
}

// Splits the four RET bytes into their fields. A shorter value throws, so a caller that cuts them
// out of a reply must have the whole reply first; VerificaFimLeitura waits for that.
void TVURiECFEscECFRET::setRET(const QByteArray &value)
{
    if (value == fsRET && !fsRET.isEmpty())
        return;
    if (value.size() < 4)
        throw EVURiECFErro(QStringLiteral("RET deve ter tamanho de 4 bytes"));
    fsRET = value;
    ECF = quint8(value.at(0));
    Fisco = quint8(value.at(1));
    SPR = quint8(value.at(2));
    Fabricante = quint8(value.at(3));
}

// Params may be kept because a long answer arrives in several blocks: setResposta clears the
// header fields for each block and appends its parameters. The links clear Params once, before a
// new command.
void TVURiECFEscECFResposta::Clear(bool ClearParams)
{
    RET.Clear();
    SEQ = CMD = EXT = CAT = 0;
    TBR = 0;
    CHK = 0;
    BRS.clear();
    if (ClearParams)
        Params.clear();
}

// Accepts two shapes. A short reply is the first byte, the category and four RET bytes. A full
// block is SOH, SEQ, CMD, EXT, CAT, four RET bytes, a two-byte length, the data and a checksum, at
// least 12 bytes. Parameters are added to those already held, and only after the checksum has
// matched.
void TVURiECFEscECFResposta::setResposta(const QByteArray &value)
{
    Clear(false);
    if (value.isEmpty())
        return;
    if (value.size() == 6 || value.at(0) == DC1 || value.at(0) == NAK) {
        fsResposta = value;
        CAT = quint8(Byte(value, 1));
        RET.setRET(value.mid(2, 4));
        return;
    }
    if (value.size() < 12)
        throw EVURiECFSemResposta(QStringLiteral("Tamanho de Resposta muito curto: %1 bytes").arg(value.size()));
    fsResposta = value;
    SEQ = quint8(value.at(1));
    CMD = quint8(value.at(2));
    EXT = quint8(value.at(3));
    CAT = quint8(value.at(4));
    RET.setRET(value.mid(5, 4));
    TBR = quint8(value.at(9)) | (quint8(value.at(10)) << 8);
    BRS = value.mid(11, TBR);
    CHK = quint8(Byte(value, 11 + TBR));
    // The sum runs from SEQ to the last data byte, 10 + TBR bytes starting at offset 1. With 5
    // data bytes it covers offsets 1 to 15, the checksum stands at 16 and the block has 17 bytes.
    // A block shorter than its own length field says is refused by the same test.
    const quint8 soma = quint8(SomaBytes(value.mid(1, 10 + TBR)) & 0xFF);
    if (value.size() < 12 + TBR || soma != CHK)
        throw EVURiECFSemResposta(QStringLiteral("Erro CHK Resposta. Calculado:%1 Recebido:%2").arg(soma).arg(CHK));
    // Bars close the fields: "A|B|" and "A|B" both give two. An empty field in the middle is kept,
    // so "A||B|" gives three and the later positions hold.
    qsizetype ini = 0;
    for (;;) {
        const qsizetype bar = BRS.indexOf('|', ini);
        if (bar < 0)
            break;
        Params << BRS.mid(ini, bar - ini);
        ini = bar + 1;
    }
    if (ini < BRS.size())
        Params << BRS.mid(ini);
}

// The category and reason numbers are shown even when no text is known for them, so an unlisted
// reason can still be looked up.
QString DescricaoErroEscECF(const TVURiECFEscECFResposta &Resposta, TVURiMarcaEscECF Marca)
{
    const int cat = Resposta.CAT, ecf = Resposta.RET.ECF;
    QString r = QStringLiteral("Categoria: %1-%2\r\nMotivo: %3").arg(cat).arg(textoCategoria(cat)).arg(ecf);
    const QString motivo = textoMotivo(cat, ecf, Resposta.RET.SPR, Marca);
    if (!motivo.isEmpty())
        r += QLatin1Char('-') + motivo;
    return r;
}

// ================================================================================================
// Serial link

void TVURiECFEscECFProtocolo::Ativar()
{
    TVURiECFEscECF &d = *fpECFEscECF;
    if (!d.Device() || !d.Device()->IsSerialPort())
        throw EVURiECFErro(QStringLiteral("A impressora: %1 requer\r\nPorta Serial:  (COM1, COM2, COM3, ...)")
                               .arg(d.ModeloStr()));
    d.AtivarBase();
    TVURiDevice &dev = *d.Device();
    // The handshake already set is tried first, then DTR/DSR, then none. When none of them brings
    // the printer on line the method still goes on: the SYN exchange at the end decides whether it
    // is reachable.
    if (!dev.EmLinha(d.TimeOut())) {
        if (dev.HandShake() != TVURiHandShake::hsDTR_DSR)
            dev.setHandShake(TVURiHandShake::hsDTR_DSR);
        if (!dev.EmLinha(d.TimeOut()) && dev.HandShake() != TVURiHandShake::hsNenhum)
            dev.setHandShake(TVURiHandShake::hsNenhum);
    }
    // Forgetting the old synchronism forces a new SYN exchange, since the sequence held from an
    // earlier session says nothing about the printer's present one. The coupon memory is emptied
    // too; the driver's Ativar may refill it from the file.
    fsSincronizou = false;
    fsTentouSincronizar = false;
    fsTimeOutStatus = QDateTime();
    d.RespostasComando().Clear();
    Sincroniza();
}

void TVURiECFEscECFProtocolo::Desativar() { fpECFEscECF->DesativarBase(); }

// Agrees on the sequence number before any frame goes out. It returns at once when the link is
// already synchronised, having reset the failure counter, so it can be called ahead of each
// command. The counter runs from 0 to 5, which makes six attempts.
void TVURiECFEscECFProtocolo::Sincroniza()
{
    TVURiECFEscECF &d = *fpECFEscECF;
    TVURiDevice &dev = *d.Device();
    fsFalhas = 0;
    while (!fsSincronizou && fsFalhas <= 5) {
        d.GravaLog("    Sincronismo TX -> " + QByteArray(1, SYN), true);
        dev.EnviaString(QByteArray(1, SYN));
        QByteArray rx;
        try {
            // Exactly two bytes are expected, SYN and the printer's sequence number. A time-out
            // may still carry bytes that did arrive; they go through the same test as a normal
            // read.
            rx = dev.LeString(EsperaSincronismoMs, 2, {});
        } catch (const EDeviceTimeout &e) {
            rx = e.partial();
        } catch (const std::exception &) {
        }
        d.GravaLog("    Sincronismo RX <- " + rx, true);
        if (rx.size() == 2 && rx.at(0) == SYN) {
            // The next frame must follow the number reported: 41 makes the first command 42, and
            // 255 wraps to 0 in the eight-bit field.
            d.EscECFComando().SEQ = quint8(quint8(rx.at(1)) + 1);
            fsSincronizou = true;
        } else {
            ++fsFalhas;
            d.GravaLog("     Falha SYN: " + N(fsFalhas));
            try {
                dev.Limpar();
            } catch (...) {
            }
            dorme(100);
        }
    }
    // Without the handshake the printer would take a frame of an unknown sequence: no command goes.
    if (!fsSincronizou)
        throw EVURiECFTimeOut(QStringLiteral("A impressora %1 não respondeu ao sincronismo (SYN) em 6 tentativas.\r\n"
                                             "Verifique se está ligada e o cabo conectado.")
                                  .arg(d.ModeloStr()));
}

// Takes the raw form of a command: the CMD byte, the EXT byte, then one parameter a line, already
// escaped. It loads the shared command object, replacing what was there, and returns the frame.
// EXT must be non-zero for command 255 and zero for the others.
QByteArray TVURiECFEscECFProtocolo::PreparaComando(const QByteArray &ACmd)
{
    if (ACmd.size() < 7)
        throw EVURiECFErro(QStringLiteral("Comando EscECF inválido"));
    const quint8 cmd = quint8(ACmd.at(0)), ext = quint8(ACmd.at(1));
    if (cmd == 255 && ext == 0)
        throw EVURiECFErro(QStringLiteral("Erro ! CMD = 255 e EXT = 0"));
    if (cmd != 255 && ext != 0)
        throw EVURiECFErro(QStringLiteral("Erro ! EXT deve ser 0 quando comando <> 255"));
    TVURiECFEscECFComando &c = fpECFEscECF->EscECFComando();
    c.setCMD(cmd);
    c.EXT = ext;
    QByteArray resto = ACmd.mid(2);
    // Both line endings are accepted; without this a carriage return would stay at the end of a
    // parameter.
    resto.replace("\r\n", "\n");
    for (const QByteArray &l : resto.split('\n'))
        c.AddParamEscapado(l);
    return c.Comando();
}

// Sends ENQ with the block counter fsSPR, which tells the printer which part of the answer is
// wanted. Two deadlines start here: the short fsTimeOutStatus for the reply to this request, and
// TempoLimite for the whole wait. The buffer is emptied so that the next bytes are read as a new
// reply.
void TVURiECFEscECFProtocolo::SolicitaStatus(QByteArray &Retorno, QDateTime &TempoLimite)
{
    TVURiECFEscECF &d = *fpECFEscECF;
    const QByteArray enq = QByteArray(1, ENQ) + char(fsSPR);
    d.GravaLog("         Status TX -> " + enq, true);
    d.Device()->EnviaString(enq);
    Retorno.clear();
    fsTimeOutStatus = QDateTime::currentDateTime().addMSecs(EsperaStatusMs);
    TempoLimite = QDateTime::currentDateTime().addSecs(d.TimeOut());
}

// Repeats the very same bytes, old sequence number included, so the reply still passes the
// sequence check in VerificaFimLeitura. It does not start the short status deadline; a caller that
// needs one sets it afterwards.
void TVURiECFEscECFProtocolo::reenvia(QByteArray &Retorno, QDateTime &TempoLimite)
{
    TVURiECFEscECF &d = *fpECFEscECF;
    d.GravaLog("        Reenvio TX -> " + d.ComandoEnviado, true);
    d.Device()->EnviaString(d.ComandoEnviado);
    Retorno.clear();
    TempoLimite = QDateTime::currentDateTime().addSecs(d.TimeOut());
}

// Sends one command and returns after the printer's final answer. An empty ACmd means that the
// shared command object is already filled, which is how envia calls it. The loop runs a second
// time only when the printer complains about the control character; other errors leave as
// exceptions, except paper out.
QByteArray TVURiECFEscECFProtocolo::EnviaComando_ECF(const QByteArray &ACmd)
{
    TVURiECFEscECF &d = *fpECFEscECF;
    TVURiECFEscECFComando &c = d.EscECFComando();
    TVURiECFEscECFResposta &r = d.EscECFResposta();
    const int timeOutAntes = d.TimeOut();
    // The destructor puts back the device time-out and the resynchronising flag on return and on
    // exception alike, so a long wait asked for by one command does not stay for the next.
    struct Fim
    {
        TVURiECFEscECF &d;
        int t;
        bool &tentou;
        ~Fim()
        {
            d.setTimeOut(t);
            tentou = false;
        }
    } fim{d, timeOutAntes, fsTentouSincronizar};

    QByteArray raw = ACmd;
    for (;;) {
        fsWAKCounter = 0;
        fsTimeOutStatus = QDateTime();
        // This must come before the frame is built, because a handshake changes SEQ, and SEQ is
        // part of the frame and of its checksum.
        Sincroniza();
        if (!raw.isEmpty())
            PreparaComando(raw);
        r.Clear(true);
        const QByteArray frame = c.Comando();
        if (fsTentouSincronizar)
            d.GravaLog("         Status TX -> " + frame, true);
        fsACK = false;
        fsFalhas = 0;
        fsSPR = 0;
        d.RespostaComando.clear();
        d.ComandoEnviado.clear();
        // A command can lengthen the wait but not shorten it: with a device time-out of 3 seconds,
        // a reading that asks for 60 waits 60 and a command that asks for 0 keeps 3.
        d.setTimeOut(qMax<int>(timeOutAntes, int(c.TimeOut)));
        d.Device()->Limpar();
        // Repeats until the port accepts the frame. ComandoEnviado is filled only then, and
        // reenvia depends on it for its copy.
        while (d.ComandoEnviado.isEmpty()) {
            d.Device()->Limpar();
            if (d.EscreveComandoPorta(frame))
                d.ComandoEnviado = frame;
        }
        d.AguardaRespostaECF();
        d.GravaLog("            Resposta: SEQ:" + N(r.SEQ) + " CMD:" + N(r.CMD) + " EXT:" + N(r.EXT) + " CAT:" + N(r.CAT)
                       + " RET:" + r.RET.RET() + " TBR:" + N(r.TBR) + " BRS:\"" + r.BRS + "\" CHK:" + N(r.CHK),
                   true);
        // The number advances after any complete answer, an error included, since the printer has
        // consumed the frame. It wraps from 255 to 0.
        c.SEQ = quint8(c.SEQ + 1);
        QString msg;
        if (r.CAT != 0) {
            try {
                msg = d.DescricaoErro(r);
            } catch (const Exception &e) {
                msg = QStringLiteral("Resposta do ECF inválida\r\n") + e.Message();
            }
        } else if (!r.Resposta().isEmpty() && r.Resposta().at(0) == NAK) {
            // A refusal is never a success, even without a category.
            msg = QStringLiteral("Comando recusado pela impressora (NAK)");
        }
        if (msg.isEmpty()) {
            d.PausaAposComando(QByteArray(1, char(c.CMD())));
            return {};
        }
        // Category 15, reason 1 is an invalid control character, taken as lost synchronism. The
        // handshake is repeated and the command sent once more; the flag prevents a third round.
        // `raw` is emptied because the command object still holds the parameters, and only the
        // frame has to be rebuilt with the new SEQ.
        if (r.CAT == 15 && r.RET.ECF == 1 && !fsTentouSincronizar) {
            d.GravaLog("    Falha SYN - RX <- " + r.Resposta(), true);
            fsSincronizou = false;
            fsTentouSincronizar = true;
            raw.clear();
            continue;
        }
        msg = QStringLiteral("Erro retornado pela Impressora: %1\r\n\r\n").arg(d.ModeloStr()) + msg;
        // Paper out goes to its own handler instead of raising the general error; when the handler
        // returns, the command ends with an empty result.
        if (r.CAT == 12) {
            d.DoOnErrorSemPapel();
            return {};
        }
        throw EVURiECFSemResposta(msg);
    }
}

// Judges the bytes received so far and returns true once the final answer is complete and stored
// in the shared answer object. The first byte decides: SOH is a data block, ACK an accepted frame,
// DC1 a busy printer and NAK a refusal. In between, it keeps the exchange moving by asking for
// status or repeating the frame, which empties the buffer and renews the limit.
bool TVURiECFEscECFProtocolo::VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite)
{
    TVURiECFEscECF &d = *fpECFEscECF;
    TVURiECFEscECFComando &c = d.EscECFComando();
    TVURiECFEscECFResposta &r = d.EscECFResposta();
    const qsizetype n = Retorno.size();
    bool fim = false;
    if (n > 0) {
        const char b = Retorno.at(0);
        if (b == SOH) {
            // The length bytes sit at offsets 9 and 10, so they may be read only from 11 bytes on.
            // The block is whole at the data length plus 12: 5 data bytes make 17.
            fim = n >= 11 && n >= (quint8(Retorno.at(9)) | (quint8(Retorno.at(10)) << 8)) + 12;
        } else if (b == ACK) {
            // The frame was accepted but not yet answered. The block counter returns to 0 and the
            // first status request goes out; from here on a DC1 means busy, not that the frame was
            // missed.
            fsSPR = 0;
            fsACK = true;
            d.GravaLog("                RX <- " + Retorno, true);
            SolicitaStatus(Retorno, TempoLimite);
        } else if (b == DC1) {
            fim = n >= 6;
            // Busy before any ACK means that the frame itself was not taken, so it is sent again
            // after a pause.
            if (fim && !fsACK) {
                d.GravaLog("                RX <- " + Retorno, true);
                dorme(PausaReenvioMs);
                reenvia(Retorno, TempoLimite);
                fim = false;
            }
        } else if (b == NAK) {
            fim = n >= 6;
        }
        if (fim) {
            // setResposta appends its parameters before the sequence number can be compared, so
            // the count is kept to take them off again when the block turns out to answer another
            // command.
            const int antes = int(r.Params.size());
            const QByteArray recebido = Retorno;
            try {
                r.setResposta(Retorno);
                if (b == SOH && r.SEQ != c.SEQ)
                    throw EVURiECFCMDInvalido(QStringLiteral("Sequencia de Resposta (%1)diferente da enviada (%2). Bloco Desprezado")
                                                  .arg(r.SEQ)
                                                  .arg(c.SEQ));
            } catch (const EVURiECFCMDInvalido &e) {
                while (r.Params.size() > antes)
                    r.Params.removeLast();
                d.GravaLog("              Erro <- " + CodePage::toWindows1252(e.Message()) + " - " + recebido, true);
                fim = false;
                Retorno.clear();
                // This counter is shared with the status time-out below. Up to five failures ask
                // for the status again; after that no new request is made and the overall time
                // limit ends the wait.
                ++fsFalhas;
                d.GravaLog("         Falha: " + N(fsFalhas));
                if (fsFalhas <= 5) {
                    d.Device()->Limpar();
                    SolicitaStatus(Retorno, TempoLimite);
                }
            }
        }
        if (fim) {
            if (b == DC1) {
                // Each busy reply counts as 50 ms. Once that sum reaches the device time-out, 100
                // replies for 5 seconds, the frame is repeated and the count starts again. This is
                // limited to commands 22 and 26 on a Bematech; elsewhere a busy printer is simply
                // asked again.
                if (fsWAKCounter > 0 && (c.CMD() == 22 || c.CMD() == 26) && d.IsBematech()
                    && qint64(fsWAKCounter) * 50 >= qint64(d.TimeOut()) * 1000) {
                    d.GravaLog("*** Bematech em possível loop: " + N(fsWAKCounter)
                               + " respostas de Ocupada. Reenviando o último comando");
                    reenvia(Retorno, TempoLimite);
                    fsWAKCounter = 0;
                } else {
                    ++fsWAKCounter;
                    d.GravaLog("                RX <- " + Retorno + " (" + N(fsWAKCounter) + ")", true);
                    dorme(PausaOcupadaMs);
                    SolicitaStatus(Retorno, TempoLimite);
                }
                return false;
            }
            // With category 0 and the lowest bit of the reason byte clear, more blocks follow. The
            // counter goes up so that the next ENQ asks for the next block, and the parameters
            // gathered so far stay. An answer with an error category is final at once.
            if (b == SOH && r.CAT == 0 && !(r.RET.ECF & 0x01)) {
                d.GravaLog("     " + N(r.TBR).rightJustified(4, '0') + " bytes RX <- " + Retorno, true);
                ++fsSPR;
                SolicitaStatus(Retorno, TempoLimite);
                return false;
            }
            return true;
        }
    }
    // The short deadline exists only after a status request, so a printer that has not yet
    // acknowledged the frame is not disturbed from here.
    if (fsTimeOutStatus.isValid() && QDateTime::currentDateTime() > fsTimeOutStatus && fsFalhas < 5) {
        ++fsFalhas;
        d.GravaLog("         Falha: " + N(fsFalhas));
        d.Device()->Limpar();
        dorme(PausaOcupadaMs);
        // For a register read the first silence only repeats the ENQ. Otherwise the whole frame is
        // sent again under its old sequence number.
        if (fsFalhas == 1 && c.CMD() == 26) {
            SolicitaStatus(Retorno, TempoLimite);
        } else {
            reenvia(Retorno, TempoLimite);
            // reenvia does not start the short deadline, so it is set here; with the old one still
            // expired, the next call would count another failure at once.
            fsTimeOutStatus = QDateTime::currentDateTime().addMSecs(EsperaStatusMs);
        }
    }
    return false;
}

// ================================================================================================
// Library channel

TVURiECFEscECFProtocoloEpsonDLL::TVURiECFEscECFProtocoloEpsonDLL(TVURiECFEscECF *AECFEscECF)
    : TVURiECFEscECFProtocolo(AECFEscECF), BufferOut(65537, '\0')
{
    // All three entry points are resolved here, so a missing library or function fails while the
    // object is being created, and the driver's Ativar then keeps the link it already had.
    fsLib = CriaBiblioteca(AECFEscECF->PastaDLL() + NomeBiblioteca());
    auto liga = [&](const char *nome) {
        try {
            return fsLib->Funcao(nome);
        } catch (const Exception &) {
            throw EVURiECFErro(QStringLiteral("Erro ao carregar a função:%1 de: %2")
                                   .arg(QString::fromLatin1(nome), NomeBiblioteca()));
        }
    };
    xEPSON_Serial_Abrir_Porta = reinterpret_cast<FnAbrir>(liga("EPSON_Serial_Abrir_Porta"));
    xEPSON_Serial_Fechar_Porta = reinterpret_cast<FnFechar>(liga("EPSON_Serial_Fechar_Porta"));
    xEPSON_Send_From_FileEX = reinterpret_cast<FnSend>(liga("EPSON_Send_From_FileEX"));
}

// The library opens and owns the port, so neither the device's handshake nor the SYN exchange
// takes part. The driver is marked active only after the library reports 0.
void TVURiECFEscECFProtocoloEpsonDLL::Ativar()
{
    TVURiECFEscECF &d = *fpECFEscECF;
    d.PaginaDeCodigo = 852;
    d.GravaLog("   xEPSON_Serial_Abrir_Porta( 115200, 0 )");
    const int r = xEPSON_Serial_Abrir_Porta(115200, 0);
    if (r != 0)
        throw EVURiECFErro(QStringLiteral("Erro: %1 ao abrir a Porta: %2, usando: %3")
                               .arg(r)
                               .arg(d.Device() ? d.Device()->Porta() : QString(), NomeBiblioteca()));
    d.AtivarBase();
}

void TVURiECFEscECFProtocoloEpsonDLL::Desativar()
{
    TVURiECFEscECF &d = *fpECFEscECF;
    d.GravaLog("   xEPSON_Serial_Fechar_Porta");
    const int r = xEPSON_Serial_Fechar_Porta();
    if (r != 0)
        throw EVURiECFErro(QStringLiteral("Erro: %1 ao Fechar a PortaPorta: %2, usando: %3")
                               .arg(r)
                               .arg(d.Device() ? d.Device()->Porta() : QString(), NomeBiblioteca()));
    d.DesativarBase();
}

// The library does the framing, sequence and waiting, so one call replaces the whole serial
// exchange. The command goes as text, CMD in hexadecimal and then the parameters: a read of
// register "15|0" is "1A|15|0|". The reply is also text and is spread over the same answer object,
// so the rest of the driver does not notice which link is in use.
QByteArray TVURiECFEscECFProtocoloEpsonDLL::EnviaComando_ECF(const QByteArray &ACmd)
{
    TVURiECFEscECF &d = *fpECFEscECF;
    TVURiECFEscECFComando &c = d.EscECFComando();
    TVURiECFEscECFResposta &r = d.EscECFResposta();
    if (!ACmd.isEmpty())
        PreparaComando(ACmd);
    r.Clear(true);
    QByteArray linha = QByteArray::number(c.CMD(), 16).toUpper().rightJustified(2, '0') + '|';
    for (const QByteArray &p : c.Params())
        linha += TVURiECFEscECFComando::DesfazEscapes(p) + '|';
    // The line is passed as a C string, which a zero byte would end early; texts from
    // AjustaLinhasColunas do end in one.
    linha.replace(QByteArray(1, '\0'), "[NULL]");
    BufferOut.fill('\0');
    d.GravaLog("   xEPSON_Send_From_FileEX -> " + linha, true);
    const int ret = xEPSON_Send_From_FileEX(linha.constData(), BufferOut.data());
    QByteArray texto(BufferOut.constData(), qstrnlen(BufferOut.constData(), size_t(BufferOut.size())));
    // Strips blanks and control characters from the end, so that a reply holding nothing else
    // counts as empty in the test below.
    while (!texto.isEmpty() && quint8(texto.back()) <= 32)
        texto.chop(1);
    d.ComandoEnviado = linha;
    d.RespostaComando = texto;
    d.GravaLog("      Resp: " + N(ret) + "  Retorno:" + texto, true);
    if (ret != 0 && texto.isEmpty())
        throw EVURiECFErro(QStringLiteral("Erro: %1 ao executar EPSON_Send_From_FileEX").arg(ret));
    const QList<QByteArray> campos = texto.split('|');
    // The first five fields are the category and the four RET bytes, all in decimal. A sixth field
    // and those after it are data and may be absent.
    if (campos.size() < 5)
        throw EVURiECFCMDInvalido(QStringLiteral("Resposta Inválida de EPSON_Send_From_FileEX"));
    auto numero = [](const QByteArray &t) {
        bool ok = false;
        const int v = t.trimmed().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(t)));
        return v;
    };
    r.CAT = quint8(numero(campos[0]));
    QByteArray ret4;
    for (int i = 1; i <= 4; ++i)
        ret4 += char(numero(campos[i]));
    r.RET.setRET(ret4);
    // Finds the position just after the fifth bar. In "0|0|0|0|0|A|B" that leaves BRS as "A|B",
    // the same text a serial block would carry.
    qsizetype pos = 0;
    for (int i = 0; i < 5; ++i)
        pos = texto.indexOf('|', pos) + 1;
    r.BRS = pos > 0 && campos.size() > 5 ? texto.mid(pos) : QByteArray();
    // Unlike setResposta, a bar at the end leaves an empty last entry here. The table readers
    // divide the count by the group size, so that extra entry forms no group.
    for (int i = 5; i < campos.size(); ++i)
        r.Params << campos[i];
    // Errors end as they do on the serial link: paper out goes to its handler and the rest raise.
    // There is no second attempt, since this side holds no sequence number to repair.
    if (r.CAT != 0) {
        QString msg;
        try {
            msg = d.DescricaoErro(r);
        } catch (const Exception &e) {
            msg = QStringLiteral("Resposta do ECF inválida\r\n") + e.Message();
        }
        msg = QStringLiteral("Erro retornado pela Impressora: %1\r\n\r\n").arg(d.ModeloStr()) + msg;
        if (r.CAT == 12) {
            d.DoOnErrorSemPapel();
            return texto;
        }
        throw EVURiECFSemResposta(msg);
    }
    d.PausaAposComando(QByteArray(1, char(c.CMD())));
    return texto;
}

// ================================================================================================
// Driver: life, registers, brands, memory, state

TVURiECFEscECF::TVURiECFEscECF(ECFFacade *AOwner)
    : TVURiECFClass(AOwner), fsEscECFProtocolo(std::make_unique<TVURiECFEscECFProtocolo>(this))
{
    // These are the values for a printer not yet identified. The serial link is created in the
    // initialiser list, so the link pointer is set before any call, whichever port is chosen
    // later.
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsDTR_DSR);
    fpModeloStr = QStringLiteral("EscECF");
    PaginaDeCodigo = 1252;
    fpColunas = 48;
    fpMFD = true;
    fpTermica = true;
    fpIdentificaConsumidorRodape = true;
    fpNumMaxLinhasRodape = 8;
}

// Closing can fail, and an exception leaving a destructor would end the program, so it stops here.
TVURiECFEscECF::~TVURiECFEscECF()
{
    try {
        Desativar();
    } catch (...) {
    }
}

// Read from the brand text that Ativar obtains from the printer. Before that the text is empty and
// the answer is Outra, so the brand-specific branches stay off.
TVURiMarcaEscECF TVURiECFEscECF::Marca() const
{
    const QString m = fsMarcaECF.toUpper();
    if (m.contains(QLatin1String("BEMATECH")))
        return TVURiMarcaEscECF::Bematech;
    if (m.contains(QLatin1String("EPSON")))
        return TVURiMarcaEscECF::Epson;
    if (m.contains(QLatin1String("DARUMA")))
        return TVURiMarcaEscECF::Daruma;
    return TVURiMarcaEscECF::Outra;
}

QByteArray TVURiECFEscECF::EnviaComando_ECF(const QByteArray &cmd) { return fsEscECFProtocolo->EnviaComando_ECF(cmd); }

// `cmd`: the command byte. Only the register read (26) prints nothing.
bool TVURiECFEscECF::ComandoDeLeitura(const QByteArray &cmd) const { return cmd.size() == 1 && quint8(cmd.at(0)) == 26; }

bool TVURiECFEscECF::VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite)
{
    return fsEscECFProtocolo->VerificaFimLeitura(Retorno, TempoLimite);
}

// The common way to send a command. `params` fills the shared command object, and an exception in
// it leaves before anything is sent. The time-out is set last because setCMD zeroes it. On return,
// fsEscECFResposta holds the answer to this command; a refusal has already been raised by the
// link.
void TVURiECFEscECF::envia(quint8 cmd, const std::function<void(TVURiECFEscECFComando &)> &params, quint32 timeout)
{
    fsEscECFComando.setCMD(cmd);
    if (params)
        params(fsEscECFComando);
    fsEscECFComando.TimeOut = timeout;
    EnviaComando({});
}

// Throws when the answer has no such field. Callers that can live with a missing field use
// Params.value(i) instead, which gives an empty text.
QByteArray TVURiECFEscECF::p(int i) const
{
    if (i < 0 || i >= fsEscECFResposta.Params.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
    return fsEscECFResposta.Params.at(i);
}

// Reads a register with command 26. A register without an index gets index 0, so "8" is sent as
// "8|0" and "15|15" goes unchanged. The result is the whole data text without its closing bars;
// Params still holds the separate fields, empty ones at the end included.
QByteArray TVURiECFEscECF::RetornaInfoECF(const QString &Registrador)
{
    QByteArray reg = L(Registrador);
    if (!reg.contains('|'))
        reg += "|0";
    envia(26, [&](TVURiECFEscECFComando &c) { c.AddParamRegistro(reg); });
    QByteArray r = fsEscECFResposta.BRS;
    while (r.endsWith('|'))
        r.chop(1);
    return r;
}

QString TVURiECFEscECF::param(const QString &registro, int i)
{
    RetornaInfoECF(registro);
    return QString::fromLatin1(p(i));
}

QString TVURiECFEscECF::txt(const QString &registro) { return QString::fromLatin1(RetornaInfoECF(registro)); }

// For registers whose field 1 is an amount in hundredths: "123456" gives 1234.56.
double TVURiECFEscECF::valor(const QString &registro)
{
    RetornaInfoECF(registro);
    return centesimos(p(1));
}

// The totals are read again on each call, since they move with the sales.
double TVURiECFEscECF::naoTributado(const QString &prefixo)
{
    CarregaTotalizadoresNaoTributados();
    return SomaTotalizadorNaoTributadoIndice(prefixo);
}

void TVURiECFEscECF::Ativar()
{
    if (Ativo())
        return;
    // Cached identification must go, because getters such as GetNumLoja and GetNumCRO ask the
    // printer only when their text is empty, and another printer may be connected by now. The
    // layout values return to the defaults that the brand section below may change.
    fsNumVersao.clear();
    fsVersaoEscECF.clear();
    fsPAF.clear();
    fsNumECF.clear();
    fsNumCRO.clear();
    fsNumLoja.clear();
    fsMarcaECF.clear();
    fsModeloECF.clear();
    fsDataHoraSB = QDateTime();
    fpMFD = true;
    fpTermica = true;
    fpColunas = 48;
    fpNumMaxLinhasRodape = 8;

    const bool biblioteca = Device() && Device()->IsDLLPort();
    // A failed creation leaves the link that was there: the driver always holds a usable one.
    if (biblioteca && !fsEscECFProtocolo->EhBiblioteca())
        fsEscECFProtocolo = std::make_unique<TVURiECFEscECFProtocoloEpsonDLL>(this);
    else if (!biblioteca && fsEscECFProtocolo->EhBiblioteca())
        fsEscECFProtocolo = std::make_unique<TVURiECFEscECFProtocolo>(this);

    try {
        fsEscECFProtocolo->Ativar();
        // Register 15|0 identifies the printer. An empty answer counts as not initialised and
        // leads to the cleanup below.
        if (RetornaInfoECF(QStringLiteral("15|0")).isEmpty())
            throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora %1").arg(ModeloStr()));
        // This is a reference into the shared answer, valid only until the next command.
        // Everything needed is taken from it before LeRespostasMemoria, which may query the
        // printer.
        const QList<QByteArray> &pr = fsEscECFResposta.Params;
        fsMarcaECF = QString::fromLatin1(pr.value(0)).trimmed();
        fsModeloECF = QString::fromLatin1(pr.value(1)).trimmed();
        fsNumECF = QString::fromLatin1(pr.value(4)).trimmed();
        // At most three decimals are used, with 2 for prices and 3 for quantities when the field
        // cannot be read. VendeItem scales its numbers by these values and also sends them to the
        // printer.
        fpDecimaisPreco = int(qMin<qint64>(3, inteiro(pr.value(11), 2)));
        fpDecimaisQtd = int(qMin<qint64>(3, inteiro(pr.value(12), 3)));
        fsNumVersao = QString::fromLatin1(pr.value(13)).trimmed();
        fsVersaoEscECF = QString::fromLatin1(pr.value(19)).trimmed();
        QString num = fsNumECF.trimmed();
        // Three characters in the file name, so printers with different numbers do not share a
        // memory: "5" becomes "005" and "0012" is cut to "001". A name given in NomeArqMemoria
        // takes precedence.
        num = num.size() > 3 ? num.left(3) : num.rightJustified(3, QLatin1Char('0'));
        fsArqMemoria = !NomeArqMemoria.isEmpty() ? NomeArqMemoria
                                                 : Paths::besideProgram(QStringLiteral("VURiECFEscECF") + num + QStringLiteral(".txt"));
        if (IsBematech()) {
            if (MaxLinhasBuffer == 0)
                MaxLinhasBuffer = 5;
            // Versions are compared number by number. As text, "1.0.10" would sort before "1.0.2";
            // as the lists {1,0,10} and {1,0,2} it comes after and gets the 20 footer lines.
            auto versao = [](const QString &v) {
                QList<int> r;
                for (const QString &s : v.split(QLatin1Char('.')))
                    r << s.toInt();
                return r;
            };
            const QList<int> a = versao(fsNumVersao), b = {1, 0, 2};
            if (!(a < b))
                fpNumMaxLinhasRodape = 20;
        } else if (IsEpson()) {
            PaginaDeCodigo = 850;
            fpColunas = 57;
        }
        // Comes last because checking the file against the printer needs an open link.
        LeRespostasMemoria();
    } catch (...) {
        // A half-opened printer is closed again. A failure in that closing is swallowed, so the
        // caller receives the error that stopped the activation.
        try {
            Desativar();
        } catch (...) {
        }
        throw;
    }
}

// Overwrites the field if the name is there and adds it otherwise, so a name does not appear
// twice.
void TVURiECFEscECF::memSet(const QString &nome, const QByteArray &v)
{
    if (TVURiInformacao *f = RespostasComando().FindField(nome))
        f->Valor = QString::fromLatin1(v);
    else
        RespostasComando().AddField(nome, QString::fromLatin1(v));
}

// A missing field and an empty one both give an empty text; `existe` tells them apart.
QByteArray TVURiECFEscECF::memGet(const QString &nome, bool *existe) const
{
    TVURiInformacao *f = const_cast<TVURiECFEscECF *>(this)->RespostasComando().FindField(nome);
    if (existe)
        *existe = f != nullptr;
    return f ? L(f->AsString()) : QByteArray();
}

// Memory amounts are digits in hundredths. Separators are removed before reading, so "1.234,56"
// and "123456" both give 1234.56, and "1234" gives 12.34. `padrao` covers a missing or unreadable
// field; callers pass -1 when zero is a real answer.
double TVURiECFEscECF::memValor(const QString &nome, double padrao) const
{
    bool existe = false;
    QByteArray v = memGet(nome, &existe);
    if (!existe)
        return padrao;
    v.replace('.', QByteArray()).replace(',', QByteArray());
    bool ok = false;
    const qint64 n = v.trimmed().toLongLong(&ok);
    return ok ? double(n) / 100.0 : padrao;
}

// COO, DataHora, VendaBruta (and NumSerie) from the first answer parameters.
void TVURiECFEscECF::memDoc(int n, bool comNumSerie)
{
    static const char *const nomes[] = {"COO", "DataHora", "VendaBruta", "NumSerie"};
    const QList<QByteArray> &pr = fsEscECFResposta.Params;
    for (int i = 0; i < n && i < 4; ++i) {
        if (i == 3 && !comNumSerie)
            break;
        // A field the printer left out is stored empty and replaces the value of the document
        // before it; empty values are then left out of the file.
        memSet(QString::fromLatin1(nomes[i]), pr.value(i));
    }
}

// Refreshes the gross sales figure when asked or when there is none, then writes the memory to the
// file. That figure is the stamp by which LeRespostasMemoria recognises the file later. Callers
// take what they need from the answer object before this call. If the figure cannot be read, the
// old one stays and the file is still written.
void TVURiECFEscECF::SalvaRespostasMemoria(bool AtualizaVendaBruta)
{
    bool tem = false;
    memGet(QStringLiteral("VendaBruta"), &tem);
    if (AtualizaVendaBruta || !tem) {
        try {
            const double vb = GetVendaBruta();
            memSet(QStringLiteral("VendaBruta"), N(qint64(ArredondaECF::MeioAcima(vb * 100.0, 0))));
        } catch (const std::exception &) {
        }
    }
    if (fsArqMemoria.isEmpty())
        return;
    QByteArray texto;
    TVURiInformacoes &m = RespostasComando();
    for (int i = 0; i < m.Count(); ++i) {
        const QString v = m[i]->AsString();
        // One "name=value" a line. Empty values are skipped, so after a reload they count as
        // missing.
        if (!v.isEmpty())
            texto += m[i]->Nome.toLatin1() + '=' + v.toLatin1() + "\r\n";
    }
    // The printer holds the truth; a mirror that cannot be written is only logged.
    QSaveFile f(fsArqMemoria);
    if (!f.open(QIODevice::WriteOnly) || f.write(texto) != texto.size() || !f.commit())
        GravaLog("   Falha ao gravar " + QFile::encodeName(fsArqMemoria));
}

// Brings back the figures of a coupon that was open when the program ended. The file is believed
// only if its gross sales equal the printer's to the cent; a missing stamp or a failed query
// leaves the memory empty.
void TVURiECFEscECF::LeRespostasMemoria()
{
    QFile f(fsArqMemoria);
    if (fsArqMemoria.isEmpty() || !f.exists())
        return;
    TVURiInformacoes &m = RespostasComando();
    m.Clear();
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (QByteArray l : f.readAll().split('\n')) {
        l = l.trimmed();
        // Splits at the first equals sign, so a value may contain others. A line with no name
        // before the sign is ignored.
        const qsizetype eq = l.indexOf('=');
        if (eq > 0)
            memSet(QString::fromLatin1(l.left(eq)), l.mid(eq + 1));
    }
    // The default of -1 cannot be a real total, so a file without the stamp fails the comparison
    // below instead of matching a printer that stands at zero.
    const double arquivo = memValor(QStringLiteral("VendaBruta"), -1);
    bool igual = false;
    try {
        igual = arquivo >= 0 && std::llround(arquivo * 100) == std::llround(GetVendaBruta() * 100);
    } catch (const std::exception &) {
    }
    // The day's sales moved since the file was written: the memory belongs to another coupon.
    if (!igual)
        m.Clear();
}

// Combines several registers: 16|5 gives the open document, 16|4 a block, and register 8 a pending
// Z reduction. The order matters, since each step refines the one before it. Every read replaces
// the shared answer, so a caller in the middle of an operation must have taken its fields already.
TVURiECFEstado TVURiECFEscECF::GetEstado()
{
    if (!Ativo()) {
        fpEstado = TVURiECFEstado::estNaoInicializada;
        return fpEstado;
    }
    using E = TVURiECFEstado;
    E e = E::estDesconhecido;
    const qint64 cod = inteiro(RetornaInfoECF(QStringLiteral("16|5")), -1);
    switch (cod) {
    case 0: e = E::estLivre; break;
    case 10: e = E::estVenda; break;
    case 11: case 12: case 13: case 21: case 22: case 23: e = E::estPagamento; break;
    case 20: e = E::estNaoFiscal; break;
    case 30: case 31: case 32: e = E::estRelatorio; break;
    default: break;
    }
    // SubtotalizaCupom without a discount sends nothing, so the printer still reports a sale while
    // payment has begun. The local flag supplies the difference.
    if (e == E::estVenda && fsEmPagamento)
        e = E::estPagamento;
    // Asked only when no open document was reported, so a sale or report in progress is not turned
    // into a blocked state. An unlisted code that is not blocked stays unknown.
    if ((e == E::estDesconhecido || e == E::estLivre) && inteiro(RetornaInfoECF(QStringLiteral("16|4")), 0) == 3)
        e = E::estBloqueada;
    if (e == E::estLivre || e == E::estBloqueada) {
        RetornaInfoECF(QStringLiteral("8"));
        const qint64 b = inteiro(p(1), 0);
        if (b == 2) {
            e = E::estRequerZ;
            // A Bematech reports a pending Z here even when it is blocked for another reason; bit
            // 0x08 of its own status register decides between the two.
            if (IsBematech()) {
                RetornaInfoECF(QStringLiteral("99|10"));
                if (inteiro(p(0), 0) & 0x08)
                    e = E::estBloqueada;
            }
        } else if (e == E::estBloqueada && b == 0 && IsEpson()) {
            // The opposite correction for Epson: reported as blocked with no Z pending in register
            // 8, it still needs the Z when field 11 of its own register is "S".
            RetornaInfoECF(QStringLiteral("99|21"));
            if (fsEscECFResposta.Params.size() > 11 && fsEscECFResposta.Params.at(11) == "S")
                e = E::estRequerZ;
        }
        // A printer that says it is blocked stays blocked.
    }
    fpEstado = e;
    return e;
}

// ================================================================================================
// Getters

QString TVURiECFEscECF::GetModeloStr()
{
    return fsMarcaECF.trimmed().isEmpty() ? fpModeloStr : fsMarcaECF;
}

// The first 14 characters are the date and time: "05032024140709" is 5 March 2024, 14:07:09. A
// letter may follow, and GetHorarioVerao tests it for "V". An unreadable text gives an invalid
// date.
QDateTime TVURiECFEscECF::GetDataHora()
{
    const QByteArray t = RetornaInfoECF(QStringLiteral("9"));
    return QDateTime::fromString(QString::fromLatin1(t.left(14)), QStringLiteral("ddMMyyyyHHmmss"));
}

// Each brand keeps this in a different register. The value is asked for once and then cached until
// the next Ativar; for other brands it stays empty.
QString TVURiECFEscECF::GetNumLoja()
{
    if (!fsNumLoja.trimmed().isEmpty())
        return fsNumLoja;
    if (IsBematech())
        fsNumLoja = param(QStringLiteral("99|5"), 1);
    else if (IsEpson())
        fsNumLoja = param(QStringLiteral("99|15"), 9);
    else if (IsDaruma())
        fsNumLoja = txt(QStringLiteral("200|129"));
    return fsNumLoja;
}

// Comes from the memory and not from the printer, so each operation that changes the subtotal has
// to store the value it was answered.
double TVURiECFEscECF::GetSubtotal() { return memValor(QStringLiteral("SubTotal"), 0); }

// Uses the running sum kept by EfetuaPagamento when there is one. Otherwise it is worked out from
// what is left to pay: a subtotal of 50 with 20 missing gives 30. With nothing recorded as missing
// the result is 0.
double TVURiECFEscECF::GetTotalPago()
{
    const double pago = memValor(QStringLiteral("TotalPago"), -1);
    if (pago >= 0)
        return pago;
    const double falta = memValor(QStringLiteral("TotalAPagar"), 0);
    return falta <= 0 ? 0 : GetSubtotal() - falta;
}

QByteArray TVURiECFEscECF::GetCliche()
{
    return RetornaInfoECF(QStringLiteral("15|15")) + CRLF + RetornaInfoECF(QStringLiteral("15|16")) + CRLF
        + RetornaInfoECF(QStringLiteral("15|17"));
}

QDateTime TVURiECFEscECF::GetDataHoraSB()
{
    if (!fsDataHoraSB.isValid())
        fsDataHoraSB = TVURiECFClass::GetDataHoraSB();
    return fsDataHoraSB;
}

QDateTime TVURiECFEscECF::GetDataMovimento()
{
    RetornaInfoECF(QStringLiteral("8"));
    return DriverKit::DataHora(p(0));
}

QString TVURiECFEscECF::GetNumCRO()
{
    if (fsNumCRO.trimmed().isEmpty())
        fsNumCRO = param(QStringLiteral("1|3"), 1);
    return fsNumCRO;
}

// Epson is asked directly; for the other brands the number is the one stored at the last item
// registered.
int TVURiECFEscECF::GetNumUltItem()
{
    if (IsEpson()) {
        RetornaInfoECF(QStringLiteral("99|03"));
        return int(inteiro(p(0), 0));
    }
    return int(inteiro(memGet(QStringLiteral("NumUltItem")), 0));
}

bool TVURiECFEscECF::GetHorarioVerao()
{
    const QByteArray t = RetornaInfoECF(QStringLiteral("9"));
    return t.endsWith('V') || t.endsWith('v');
}

TVURiECFTipoDocumento TVURiECFEscECF::GetTipoUltimoDocumento()
{
    using D = TVURiECFTipoDocumento;
    if (!IsEpson())
        return TVURiECFClass::GetTipoUltimoDocumento();
    RetornaInfoECF(QStringLiteral("99|09"));
    switch (inteiro(p(0), -1)) {
    case 1: return D::docCF;
    case 2: return D::docRZ;
    case 3: return D::docLX;
    case 5: return D::docLMF;
    case 22: return D::docCupomAdicional;
    case 23: return D::docCFCancelamento;
    case 24: return D::docCNF;
    case 25: return D::docCNFCancelamento;
    case 26: return D::docEstornoPagto;
    case 27: return D::docCCD;
    case 28: return D::docEstornoCCD;
    case 29: return D::docRG;
    default: return D::docNenhum;
    }
}

void TVURiECFEscECF::MudaHorarioVerao(bool EHorarioVerao)
{
    envia(80, [&](TVURiECFEscECFComando &c) { c.AddParamInteger(EHorarioVerao ? 1 : 0); });
}

void TVURiECFEscECF::IdentificaOperador(const QString &Nome)
{
    envia(154, [&](TVURiECFEscECFComando &c) { c.AddParamString(CodificarPaginaDeCodigoECF(Nome.left(20))); });
}

// The hash is padded or cut to exactly one line so that the name starts on the next one, and
// Bematech gets one blank more. The whole text is cut to 84 bytes: with 57 columns 27 are left for
// the name, and with 48 there are 36, or 35 on a Bematech.
void TVURiECFEscECF::IdentificaPAF(const QString &NomeVersao, const QString &MD5)
{
    QByteArray t = CodificarPaginaDeCodigoECF(MD5).leftJustified(fpColunas, ' ', true);
    if (IsBematech())
        t += ' ';
    t += CodificarPaginaDeCodigoECF(NomeVersao);
    fsPAF = t.left(84);
    envia(24, [&](TVURiECFEscECFComando &c) { c.AddParamString(fsPAF); });
}

QByteArray TVURiECFEscECF::TraduzirTag(const QByteArray &ATag)
{
    switch (Marca()) {
    case TVURiMarcaEscECF::Bematech: return BematechTraduzirTag(ATag);
    case TVURiMarcaEscECF::Epson: return EpsonTraduzirTag(*this, ATag);
    case TVURiMarcaEscECF::Daruma: return DarumaTraduzirTag(ATag);
    default: return TVURiECFClass::TraduzirTag(ATag);
    }
}

QByteArray TVURiECFEscECF::TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo)
{
    QByteArray r;
    switch (Marca()) {
    case TVURiMarcaEscECF::Bematech: r = BematechTraduzirTagBloco(*this, ATag, Conteudo, true); break;
    case TVURiMarcaEscECF::Epson: r = EpsonTraduzirTagBloco(*this, ATag, Conteudo, true); break;
    case TVURiMarcaEscECF::Daruma: return DarumaTraduzirTagBloco(ATag, Conteudo, ConfigBarras(), true);
    default: r = TVURiECFClass::TraduzirTagBloco(ATag, Conteudo); break;
    }
    QByteArray o;
    // Zero bytes and line feeds inside a translated block, and carriage returns on Epson, are
    // data. Each gets an ESC before it, so 0A becomes 1B 0A, and the line handling in
    // AjustaQuebrasDeLinha and LinhaRelatorioGerencial leaves it alone. Daruma blocks have already
    // returned without this marking.
    for (char c : r) {
        if (c == '\0' || c == '\n' || (c == '\r' && IsEpson()))
            o += ESC;
        o += c;
    }
    return o;
}

// ================================================================================================
// Coupon, payments, vouchers, non-fiscal receipts, reports

void TVURiECFEscECF::consumidor(TVURiECFEscECFComando &c)
{
    // Adds three parameters in fixed order: up to 14 digits of the document, 30 characters of the
    // name and 79 of the address. With no consumer set, three empty ones still go, so the fields
    // keep their places.
    TVURiECFConsumidor &k = Consumidor();
    c.AddParamString(SoDigitos(L(k.Documento())).left(14));
    c.AddParamString(CodificarPaginaDeCodigoECF(k.Nome().left(30)));
    c.AddParamString(CodificarPaginaDeCodigoECF(k.Endereco().left(79)));
}

void TVURiECFEscECF::EnviaConsumidor()
{
    // A refusal is swallowed and Enviado stays false, so FechaNaoFiscal goes on to close the
    // receipt without the consumer.
    try {
        envia(149, [&](TVURiECFEscECFComando &c) { consumidor(c); });
        Consumidor().setEnviado(true);
    } catch (const std::exception &) {
    }
}

void TVURiECFEscECF::AbreCupom()
{
    envia(1, [&](TVURiECFEscECFComando &c) { consumidor(c); });
    // The old memory is dropped only after the printer has accepted the coupon; a refusal raises
    // before this line and leaves it intact. The new document's fields come next and the file
    // last.
    memLimpa();
    memDoc(4, true);
    Consumidor().setEnviado(true);
    fsEmPagamento = false;
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                               double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                               const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    // At most 14 characters and at least 3, filled with zeros on the left: "7" is sent as "007".
    // The unit below keeps only letters and digits, three at most.
    const QByteArray codigo = CodificarPaginaDeCodigoECF(Codigo.left(14)).rightJustified(3, '0');
    const QByteArray un = SoAlfanumericos(CodificarPaginaDeCodigoECF(Unidade)).left(3).trimmed();
    envia(2, [&](TVURiECFEscECFComando &c) {
        c.AddParamString(codigo);
        c.AddParamString(CodificarPaginaDeCodigoECF(Descricao.left(233)));
        c.AddParamString(L(AliquotaECF));
        c.AddParamString(un);
        // The number of decimals travels next to the scaled value, because the printer cannot tell
        // them from the digits: 1.5 with three decimals goes as 1500 and then 3. The unit price
        // follows the same rule.
        c.AddParamDouble(Qtd, DecimaisQtd());
        c.AddParamInteger(DecimaisQtd());
        c.AddParamDouble(ValorUnitario, DecimaisPreco());
        c.AddParamInteger(DecimaisPreco());
        c.AddParamString(ArredondaItemMFD ? "A" : "T");
    });
    const QList<QByteArray> &pr = fsEscECFResposta.Params;
    memSet(QStringLiteral("NumUltItem"), pr.value(0));
    memSet(QStringLiteral("TotalItem"), pr.value(1));
    memSet(QStringLiteral("SubTotal"), pr.value(2));
    fsEmPagamento = false;
    // A sale moves the gross total, so the stamp has to be renewed; with the old one the file
    // would be rejected at the next start.
    SalvaRespostasMemoria(true);
    // The discount or surcharge is a second command, with item number 0 for the item just sold. If
    // it is refused, the item is already registered and stays in the coupon.
    if (ValorDescontoAcrescimo > 0)
        DescontoAcrescimoItemAnterior(ValorDescontoAcrescimo, DescontoAcrescimo, TipoDescontoAcrescimo, 0);
}

void TVURiECFEscECF::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                                   const QString &TipoDescontoAcrescimo, int NumItem)
{
    envia(27, [&](TVURiECFEscECFComando &c) {
        // "D" is sent as 0, a discount, and other text as 1, a surcharge. In the next parameter
        // "%" is 0 for a percentage and other text is 1 for an amount.
        c.AddParamInteger(DescontoAcrescimo == QLatin1String("D") ? 0 : 1);
        c.AddParamInteger(TipoDescontoAcrescimo == QLatin1String("%") ? 0 : 1);
        c.AddParamDouble(ValorDescontoAcrescimo, 2);
        c.AddParamInteger(NumItem);
    });
    memSet(QStringLiteral("TotalItem"), fsEscECFResposta.Params.value(0));
    memSet(QStringLiteral("SubTotal"), fsEscECFResposta.Params.value(1));
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::CancelaItemVendido(int NumItem)
{
    envia(3, [&](TVURiECFEscECFComando &c) { c.AddParamInteger(NumItem); });
    memSet(QStringLiteral("SubTotal"), fsEscECFResposta.Params.value(0));
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::CancelaItemVendidoParcial(int NumItem, double Quantidade)
{
    envia(151, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(NumItem);
        // Always three decimals here, whatever DecimaisQtd says, because no parameter tells the
        // printer the scale.
        c.AddParamDouble(Quantidade, 3);
    });
    memSet(QStringLiteral("TotalItem"), fsEscECFResposta.Params.value(0));
    memSet(QStringLiteral("SubTotal"), fsEscECFResposta.Params.value(1));
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto)
{
    envia(28, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(TipoAcrescimoDesconto == QLatin1String("D") ? 0 : 1);
        c.AddParamInteger(NumItem);
    });
    memSet(QStringLiteral("TotalItem"), fsEscECFResposta.Params.value(0));
    memSet(QStringLiteral("SubTotal"), fsEscECFResposta.Params.value(1));
    SalvaRespostasMemoria();
}

// Nothing is sent when there is no discount; the flag alone moves GetEstado from sale to payment.
// Otherwise the sign gives the kind and the absolute value is sent: -5.00 goes as 0, 1, 500, and
// 5.00 as 1, 1, 500.
void TVURiECFEscECF::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    fsEmPagamento = true;
    if (DescontoAcrescimo == 0)
        return;
    envia(29, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(DescontoAcrescimo < 0 ? 0 : 1);
        c.AddParamInteger(1);
        c.AddParamDouble(std::fabs(DescontoAcrescimo), 2);
    });
    memSet(QStringLiteral("SubTotal"), fsEscECFResposta.Params.value(0));
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::CancelaDescontoAcrescimoSubTotal(QChar TipoAcrescimoDesconto)
{
    envia(30, [&](TVURiECFEscECFComando &c) { c.AddParamInteger(TipoAcrescimoDesconto == QLatin1Char('D') ? 0 : 1); });
    memSet(QStringLiteral("SubTotal"), fsEscECFResposta.Params.value(0));
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao, bool,
                                     int CodMeioPagamento)
{
    // Values outside 1 to 7 are sent as 7, and the same number is written to the memory.
    const int meio = (CodMeioPagamento < 1 || CodMeioPagamento > 7) ? 7 : CodMeioPagamento;
    envia(4, [&](TVURiECFEscECFComando &c) {
        c.AddParamString(L(CodFormaPagto));
        c.AddParamDouble(Valor, 2);
        c.AddParamInteger(1);
        c.AddParamString(Observacao.left(84));
        c.AddParamInteger(meio);
    });
    // Keeps a numbered list of payments, which AbreCupomVinculado searches later. Entry "Pagto1"
    // holds form, amount and means, separated by bars. The sum paid is kept in hundredths: 10.00
    // and then 5.50 leave 1550. An answer with no field for the amount still due is recorded as
    // "000".
    int n = int(inteiro(memGet(QStringLiteral("NumPagtos")), 0));
    const double pago = memValor(QStringLiteral("TotalPago"), 0);
    const QByteArray falta = fsEscECFResposta.Params.isEmpty() ? QByteArray("000") : fsEscECFResposta.Params.at(0);
    ++n;
    memSet(QStringLiteral("NumPagtos"), N(n));
    memSet(QStringLiteral("Pagto") + QString::number(n), L(CodFormaPagto) + '|' + L(FloatToStr(Valor)) + '|' + N(meio));
    memSet(QStringLiteral("TotalAPagar"), falta);
    memSet(QStringLiteral("TotalPago"), N(qint64(ArredondaECF::MeioAcima((Valor + pago) * 100.0, 0))));
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::EstornaPagamento(const QString &CodFormaPagtoEstornar, const QString &CodFormaPagtoEfetivar,
                                      double Valor, const QByteArray &Observacao)
{
    envia(19, [&](TVURiECFEscECFComando &c) {
        c.AddParamString(L(CodFormaPagtoEstornar));
        c.AddParamString(L(CodFormaPagtoEfetivar));
        c.AddParamDouble(Valor, 2);
        c.AddParamInteger(1);
        c.AddParamString(Observacao.left(84));
    });
    memDoc(4, true);
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::FechaCupom(const QByteArray &Observacao, int)
{
    const QByteArray obs = AjustaQuebrasDeLinha(Observacao);
    envia(5, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(0);
        c.AddParamInteger(1);
        c.AddParamString(obs);
    });
    memDoc(3, false);
    fsEmPagamento = false;
    SalvaRespostasMemoria();
}

// Reverses vouchers by document number, stepping up or down one number at a time until the printer
// refuses or `maximo` is reached; 0 or less means no maximum. With 120 the last document and two
// vouchers, 120 and 119 are reversed, 118 is refused and the result is 2. Each reversal opens a
// document, which must be closed before the next one.
int TVURiECFEscECF::EstornaCCDDe(int NumCupomFiscal, bool ADiante, int maximo)
{
    int conta = 0;
    while (NumCupomFiscal > 0 && (maximo <= 0 || conta < maximo)) {
        try {
            envia(13, [&](TVURiECFEscECFComando &c) {
                c.AddParamInteger(NumCupomFiscal);
                consumidor(c);
            });
            memLimpa();
            memDoc(4, true);
            memSet(QStringLiteral("SeqPagto"), fsEscECFResposta.Params.value(4));
            memSet(QStringLiteral("NumParcela"), fsEscECFResposta.Params.value(5));
            FechaRelatorio();
        } catch (const std::exception &) {
            // A refusal on the first number is an error for the caller. Later on it only marks the
            // end of the vouchers.
            if (conta == 0)
                throw;
            break;
        }
        ++conta;
        NumCupomFiscal += ADiante ? 1 : -1;
    }
    return conta;
}

int TVURiECFEscECF::EstornaCCD(bool Todos)
{
    // All the vouchers of the last coupon, or only the last voucher. Bounded: a printer accepts a
    // few vouchers per coupon.
    const int n = EstornaCCDDe(int(inteiro(L(Owner()->NumCupom()), 0)), false, Todos ? 100 : 1);
    Consumidor().setEnviado(true);
    fsEmPagamento = false;
    return n;
}

void TVURiECFEscECF::CancelaCupom(int NumCOOCancelar) { cancelaCupom(NumCOOCancelar, false); }

// An open document is cancelled with command 31 and a closed one by its number with command 7.
// Vouchers issued for the coupon must be reversed first, either up front or after a refusal.
// `recuperacao` marks the second attempt, which raises instead of trying again, so the recursion
// is one level deep.
void TVURiECFEscECF::cancelaCupom(int NumCOOCancelar, bool recuperacao)
{
    using E = TVURiECFEstado;
    memLimpa();
    const E est = Owner()->Estado();
    if (est == E::estVenda || est == E::estPagamento || est == E::estNaoFiscal) {
        try {
            envia(31);
        } catch (const EVURiECFSemResposta &) {
            // The refused answer is still in the shared object. Only category 11 met during
            // payment is retried, after the flag is cleared; anything else goes to the caller.
            if (!(fsEmPagamento && fsEscECFResposta.CAT == 11) || recuperacao)
                throw;
            fsEmPagamento = false;
            cancelaCupom(0, true);
            return;
        }
    } else {
        // A report or voucher left open is closed, then the coupon before it is cancelled.
        if (est == E::estRelatorio)
            FechaRelatorio();
        int coo = int(inteiro(L(Owner()->NumCupom()), 0));
        int estornados = 0;
        // Zero means the last document. If that is a voucher, the coupon lies below it: the
        // vouchers are reversed downwards and their count taken from the number, so 120 with two
        // vouchers leads to coupon 118.
        if (NumCOOCancelar == 0 || NumCOOCancelar == coo) {
            if (Owner()->TipoUltimoDocumento() == TVURiECFTipoDocumento::docCCD) {
                estornados = EstornaCCDDe(coo, false, 100);
                coo -= estornados;
            }
        } else {
            coo = NumCOOCancelar;
        }
        try {
            envia(7, [&](TVURiECFEscECFComando &c) { c.AddParamInteger(coo); });
        } catch (const EVURiECFSemResposta &) {
            const int cat = fsEscECFResposta.CAT, ecf = fsEscECFResposta.RET.ECF;
            // Read now, since reversing vouchers overwrites the answer. In case `a` the printer
            // says that vouchers are outstanding: the number is the coupon's and they are sought
            // upwards from the next one. In case `b` the number is taken for a voucher's, so the
            // search goes down and the coupon number with it.
            const bool a = (cat == 5 && ecf == 10) || (IsEpson() && cat == 16 && ecf == 21);
            const bool b = !a && ((IsBematech() && cat == 2 && ecf == 2) || (IsEpson() && cat == 16 && ecf == 18));
            // A failure in here is swallowed so that the `throw` below raises the refusal of the
            // cancellation itself and not that of a reversal.
            try {
                if (b) {
                    const int n = EstornaCCDDe(coo, false, 100);
                    estornados = n;
                    coo -= n;
                } else if (a) {
                    estornados = EstornaCCDDe(coo + 1, true, 100);
                }
            } catch (const std::exception &) {
            }
            // One more try once the vouchers are reversed; a second refusal is the printer's word.
            if (estornados <= 0 || recuperacao)
                throw;
            cancelaCupom(coo, true);
            return;
        }
    }
    fsEmPagamento = false;
    SalvaRespostasMemoria();
}

// Opens the voucher for one of the coupon's payments. The printer wants the payment's position, so
// the list written by EfetuaPagamento is searched for the form and, when one is given, the amount.
// An entry already used carries an asterisk, so a second voucher with the same form and amount
// goes to the next payment.
void TVURiECFEscECF::AbreCupomVinculado(const QString &, const QString &CodFormaPagto, const QString &, double Valor)
{
    int numero = 1, i = 1;
    QByteArray entrada;
    bool achou = false;
    try {
        bool tem = false;
        const int n = int(inteiro(memGet(QStringLiteral("NumPagtos"), &tem), 0));
        if (n <= 1) {
            // The coupon's only payment is the voucher's.
            entrada = memGet(QStringLiteral("Pagto1"), &tem);
            if (tem && !entrada.startsWith('*')) {
                entrada.prepend('*');
                achou = true;
            }
        } else {
            // With "01|10|7" in the list, form "01" and amount 10 match. When Valor is 0 both
            // sides compare as 0 and the first unused payment of that form is taken. Amounts are
            // compared in whole cents because both are doubles.
            for (i = 1; i <= n; ++i) {
                entrada = memGet(QStringLiteral("Pagto") + QString::number(i));
                const QList<QByteArray> campos = entrada.split('|');
                if (campos.value(0) == L(CodFormaPagto)) {
                    double quanto = 0;
                    if (Valor > 0 && campos.size() > 2)
                        quanto = decimal(campos.at(1), 0);
                    if (std::llround(Valor * 100) == std::llround(quanto * 100)) {
                        entrada.prepend('*');
                        achou = true;
                        break;
                    }
                }
                // The position is counted differently by brand: Epson numbers only the payments
                // whose form accepts vouchers, the others number every payment. The asterisk is
                // removed first, as a used payment still holds its place.
                if (IsEpson()) {
                    QByteArray cod = campos.value(0);
                    if (cod.startsWith('*'))
                        cod.remove(0, 1);
                    TVURiECFFormaPagamento *f = AchaFPGIndice(QString::fromLatin1(cod));
                    if (f && f->PermiteVinculado)
                        ++numero;
                } else {
                    ++numero;
                }
            }
            if (!achou)
                i = 1;
        }
    } catch (const std::exception &) {
    }
    envia(8, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(numero);
        c.AddParamString(L(CodFormaPagto));
        c.AddParamInteger(1);
        c.AddParamInteger(1);
        consumidor(c);
    });
    // The payment is marked as used only after the printer has opened the voucher; a refusal
    // raises earlier and leaves the entry free for another attempt.
    if (achou)
        memSet(QStringLiteral("Pagto") + QString::number(i), entrada);
    memDoc(4, true);
    memSet(QStringLiteral("SeqPagto"), fsEscECFResposta.Params.value(4));
    memSet(QStringLiteral("NumParcela"), fsEscECFResposta.Params.value(5));
    memSet(QStringLiteral("NumParcelaFalta"), fsEscECFResposta.Params.value(6));
    Consumidor().setEnviado(true);
    fsEmPagamento = false;
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::SegundaViaVinculado() { envia(14); }
void TVURiECFEscECF::ReimpressaoVinculado() { envia(15); }

void TVURiECFEscECF::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    if (!CPF_CNPJ.trimmed().isEmpty())
        Consumidor().AtribuiConsumidor(CPF_CNPJ, Nome, Endereco);
    envia(16, [&](TVURiECFEscECFComando &c) {
        consumidor(c);
        // The parameters above already hold their own copies of the texts, so the consumer can be
        // cleared here without changing the command.
        Consumidor().Zera();
    });
    memLimpa();
    memDoc(4, true);
    fsEmPagamento = false;
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &)
{
    envia(17, [&](TVURiECFEscECFComando &c) {
        c.AddParamString(L(CodCNF));
        c.AddParamDouble(Valor, 2);
    });
    memSet(QStringLiteral("NumUltItem"), fsEscECFResposta.Params.value(0));
    memSet(QStringLiteral("SubTotal"), fsEscECFResposta.Params.value(1));
    fsEmPagamento = false;
    SalvaRespostasMemoria(true);
}

void TVURiECFEscECF::FechaNaoFiscal(const QByteArray &Observacao, int)
{
    // A consumer not yet sent has to go while the receipt is still open, that is, before command
    // 18.
    if (!Consumidor().Enviado())
        EnviaConsumidor();
    const QByteArray obs = AjustaLinhasColunas(Observacao, 8);
    envia(18, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(1);
        c.AddParamString(obs);
    });
    memDoc(3, false);
    fsEmPagamento = false;
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::Sangria(double Valor, const QByteArray &Obs, const QString &, const QString &, int)
{
    const QByteArray obs = AjustaLinhasColunas(Obs, 8);
    envia(23, [&](TVURiECFEscECFComando &c) {
        // Both cash movements use command 23; the first parameter tells them apart, 2 here and 1
        // in Suprimento.
        c.AddParamInteger(2);
        c.AddParamDouble(Valor, 2);
        c.AddParamString(obs);
    });
    memLimpa();
    memDoc(4, true);
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::Suprimento(double Valor, const QByteArray &Obs, const QString &, const QString &, int)
{
    const QByteArray obs = AjustaLinhasColunas(Obs, 8);
    envia(23, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(1);
        c.AddParamDouble(Valor, 2);
        c.AddParamString(obs);
    });
    memLimpa();
    memDoc(4, true);
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::AbreRelatorioGerencial(int Indice)
{
    // Indexes below 2, zero and negative ones included, open report 1.
    envia(12, [&](TVURiECFEscECFComando &c) { c.AddParamInteger(Indice < 2 ? 1 : Indice); });
    memLimpa();
    memDoc(4, true);
    SalvaRespostasMemoria();
}

// Breaks text into lines of fpColunas characters: with 48 columns, a line of 100 becomes 48, 48
// and 4. Empty lines are kept. `maxLinhas` drops the lines beyond it, and 0 means no limit. On a
// Bematech each line is filled with blanks to the full width.
QByteArray TVURiECFEscECF::AjustaLinhasColunas(const QByteArray &Texto, int maxLinhas)
{
    QByteArray t = Texto;
    t.replace("\r\n", "\n");
    if (t.endsWith('\n'))
        t.chop(1);
    QList<QByteArray> linhas;
    for (const QByteArray &l : t.split('\n')) {
        if (l.isEmpty() || fpColunas <= 0)
            linhas << l;
        else
            for (qsizetype i = 0; i < l.size(); i += fpColunas)
                linhas << l.mid(i, fpColunas);
    }
    if (maxLinhas > 0 && linhas.size() > maxLinhas)
        linhas = linhas.mid(0, maxLinhas);
    QByteArray r;
    for (const QByteArray &l : linhas)
        r += (IsBematech() ? l.leftJustified(fpColunas, ' ') : l) + '\n';
    // The last line feed becomes a zero byte. Since the text then no longer ends in a blank,
    // AddParamString does not strip the filling of the last line.
    if (r.endsWith('\n'))
        r.back() = '\0';
    return r;
}

// Turns a bare line feed into CR LF for the links and brands that need it; Daruma and serial Epson
// take the text as it is. "A\nB" becomes "A\r\nB", and an existing pair is not doubled. A line
// feed after ESC is data from TraduzirTagBloco: it gets no carriage return, and on Bematech the
// ESC is taken out.
QByteArray TVURiECFEscECF::AjustaQuebrasDeLinha(const QByteArray &Texto)
{
    if (IsDaruma() || (IsEpson() && !fsEscECFProtocolo->EhBiblioteca()))
        return Texto;
    QByteArray r;
    for (qsizetype i = 0; i < Texto.size(); ++i) {
        const char c = Texto.at(i);
        if (c == '\n') {
            if (!r.isEmpty() && r.back() == ESC) {
                if (IsBematech())
                    r.chop(1);
            } else if (r.isEmpty() || r.back() != '\r') {
                r += '\r';
            }
        }
        r += c;
    }
    return r;
}

void TVURiECFEscECF::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    QByteArray t = Linha;
    t.replace(QByteArray("\x1B\r", 2), QByteArray("\x1B\xD5", 2)).replace(QByteArray("\x1B\n", 2), QByteArray("\x1B\xD2", 2));
    t = AjustaLinhasColunas(t, 0);
    t.replace(QByteArray("\x1B\xD5", 2), QByteArray("\x1B\r", 2)).replace(QByteArray("\x1B\xD2", 2), QByteArray("\x1B\n", 2));
    t = AjustaQuebrasDeLinha(t);
    while (!t.isEmpty()) {
        qsizetype tam = t.size();
        // A longer text is cut after the last line feed in its first 512 bytes, so a line is not
        // shared by two commands. Without a line feed the cut falls on a whole number of lines:
        // 512 / 48 is 10, so 480 bytes go.
        if (tam > 512) {
            tam = t.left(512).lastIndexOf('\n') + 1;
            if (tam <= 0)
                tam = (512 / qMax(1, fpColunas)) * qMax(1, fpColunas);
        }
        const QByteArray bloco = t.left(tam);
        // The wait grows with the lines to print, one second for each four: a block of 20 lines
        // asks for 5. A shorter figure than the device's own time-out has no effect.
        envia(9, [&](TVURiECFEscECFComando &c) { c.AddParamString(bloco); },
              quint32(bloco.count('\n') / 4));
        if (tam == fpColunas && !bloco.endsWith('\n') && t.size() > tam && t.at(tam) == '\n')
            ++tam;
        t.remove(0, tam);
    }
}

void TVURiECFEscECF::FechaRelatorio()
{
    envia(10, [&](TVURiECFEscECFComando &c) { c.AddParamInteger(1); });
    memDoc(3, false);
    fsEmPagamento = false;
    SalvaRespostasMemoria();
}

void TVURiECFEscECF::CortaPapel(bool)
{
    envia(11);
    dorme(100);
}

void TVURiECFEscECF::AbreGaveta() { envia(6); }

// ================================================================================================
// Tables

QString TVURiECFEscECF::AjustaDescricao(const QString &Descricao) { return TiraAcentosECF(Descricao).left(15); }

namespace {
// A table answered in groups of `passo` fields (index, description, then the rest): one entry a
// group; `resto` takes the entry and the group's other fields.
template <class Lista, class Resto>
void preencheTabela(Lista &lista, const QList<QByteArray> &pr, int passo,
                    const std::function<QString(const QByteArray &)> &texto, Resto resto)
{
    // The division drops an incomplete group at the end, including the single empty field that the
    // library link may leave after the last bar.
    for (int g = 0; g < pr.size() / passo; ++g) {
        auto *x = lista.New();
        x->Indice = QString::fromLatin1(pr.at(g * passo)).trimmed();
        x->Descricao = texto(pr.at(g * passo + 1));
        resto(*x, pr.mid(g * passo + 2, passo - 2));
    }
}
// The index of a table's last entry, or an empty text.
template <class Lista>
QString ultimoIndice(const Lista &lista)
{
    return lista.Count() ? lista.GetObject(lista.Count() - 1)->Indice : QString();
}
} // namespace

// Descricao is changed for the caller: it returns without accents and cut to 15 characters, as the
// printer will hold it. The text is decoded first so that the cut counts characters and not code
// page bytes. `resto` adds the fields special to one table after the position and description.
void TVURiECFEscECF::programaTabela(quint8 cmd, QByteArray &Descricao, int quantos, const QString &ultimo,
                                    const QString &Posicao, const std::function<void(TVURiECFEscECFComando &)> &resto)
{
    Descricao = CodificarPaginaDeCodigoECF(AjustaDescricao(DecodificarPaginaDeCodigoECF(Descricao)));
    const int pos = posicaoNova(quantos, ultimo, Posicao);
    envia(cmd, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(pos);
        c.AddParamString(Descricao);
        if (resto)
            resto(c);
    });
}

// Chooses the next free position: 1 for an empty table, otherwise the last index plus 1, so "07"
// gives 8. Rate indexes start with a letter, as in "T03", and are not numbers; there the number of
// entries plus 1 is used. A numeric Posicao from the caller overrides this.
int TVURiECFEscECF::posicaoNova(int quantos, const QString &ultimoIndice, const QString &Posicao) const
{
    int pos = 1;
    if (quantos > 0) {
        bool ok = false;
        const int ult = ultimoIndice.trimmed().toInt(&ok);
        pos = (ok ? ult : quantos) + 1;
    }
    bool ok = false;
    const int dada = Posicao.trimmed().toInt(&ok);
    return !Posicao.trimmed().isEmpty() && ok ? dada : pos;
}

void TVURiECFEscECF::CarregaAliquotas()
{
    try {
        RetornaInfoECF(QStringLiteral("5"));
    } catch (const EVURiECFSemResposta &) {
        // An Epson printer without any rate programmed refuses the register.
        if (IsEpson() && fsEscECFResposta.CAT == 2 && fsEscECFResposta.RET.ECF == 1) {
            TVURiECFClass::CarregaAliquotas();
            return;
        }
        throw;
    }
    // The base method is called only after the register was read, so a failed read leaves the
    // previous table in place. The other table readers built on preencheTabela keep the same
    // order.
    TVURiECFClass::CarregaAliquotas();
    const QList<QByteArray> pr = fsEscECFResposta.Params;
    // Four fields a rate: index, type letter, rate and total. "01", "T", "1800", "12345" become
    // index "T01", 18.00 % and a total of 123.45. An empty type counts as "T".
    for (int g = 0; g < pr.size() / 4; ++g) {
        auto *a = new TVURiECFAliquota();
        a->setTipo(QChar::fromLatin1(pr.at(g * 4 + 1).isEmpty() ? 'T' : pr.at(g * 4 + 1).at(0)));
        a->Indice = QString(a->Tipo()) + QString::fromLatin1(pr.at(g * 4));
        a->Aliquota = centesimos(SoDigitos(pr.at(g * 4 + 2)));
        a->Total = centesimos(pr.at(g * 4 + 3));
        fpAliquotas->Add(a);
        a->Sequencia = quint8(g);
    }
}

// Rewrites a reference by index with the letter doubled and two digits, for the base search: "T1"
// and "T01" both become "TT01". The caller's text is changed too. Texts that start with neither S
// nor T pass as they are.
TVURiECFAliquota *TVURiECFEscECF::AchaICMSAliquota(QString &AliquotaICMS)
{
    const QString c = AliquotaICMS;
    const QChar c0 = c.isEmpty() ? QChar() : c.at(0).toUpper();
    if (c0 == QLatin1Char('S') || c0 == QLatin1Char('T'))
        AliquotaICMS = QString(c.at(0)) + QString(c.at(0)) + c.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

void TVURiECFEscECF::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &Posicao)
{
    if (!fpAliquotas)
        CarregaAliquotas();
    const int n = fpAliquotas->Count();
    QString ult;
    if (n > 0)
        ult = fpAliquotas->GetObject(n - 1)->Indice;
    const int pos = posicaoNova(n, ult, Posicao);
    envia(81, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(pos);
        c.AddParamString(QByteArray(1, Tipo.toLatin1()));
        // Rounded to the cent: 4.35 must not reach the fiscal memory as 4.34.
        c.AddParamString(Numero(Aliquota, 2, 4));
    });
    // The table is read again so that it holds the printer's own entry, and so that the next free
    // position is worked out from it. The other programming methods do the same.
    CarregaAliquotas();
}

void TVURiECFEscECF::CarregaTotalizadoresNaoTributados()
{
    fpTotalizadoresNaoTributados = std::make_unique<TVURiECFTotalizadoresNaoTributados>();
    RetornaInfoECF(QStringLiteral("6|0"));
    const QList<QByteArray> pr = fsEscECFResposta.Params;
    // Fields come in pairs, index and total. An S anywhere in the index makes it a service total,
    // so "FS1" is type S and "F1" is type T.
    for (int i = 0; i + 1 < pr.size(); i += 2) {
        auto *t = fpTotalizadoresNaoTributados->New();
        t->Indice = QString::fromLatin1(pr.at(i));
        t->setTipo(t->Indice.contains(QLatin1Char('S')) ? QLatin1Char('S') : QLatin1Char('T'));
        t->Total = decimal(pr.at(i + 1), 0) / 100.0;
    }
}

void TVURiECFEscECF::CarregaFormasPagamento()
{
    RetornaInfoECF(QStringLiteral("14"));
    TVURiECFClass::CarregaFormasPagamento();
    preencheTabela(*fpFormasPagamento, fsEscECFResposta.Params, 3, decodifica(),
                   [](TVURiECFFormaPagamento &f, const QList<QByteArray> &r) { f.PermiteVinculado = r.value(0) == "1"; });
}

void TVURiECFEscECF::LerTotaisFormaPagamento()
{
    if (!fpFormasPagamento)
        CarregaFormasPagamento();
    RetornaInfoECF(QStringLiteral("7"));
    const QList<QByteArray> pr = fsEscECFResposta.Params;
    for (int i = 0; i + 1 < pr.size(); i += 2) {
        // By number on both sides: the table gives "01" where this register may give "1".
        const qint64 indice = inteiro(pr.at(i), -1);
        // The two defaults differ, -1 and -2, so an unreadable index on one side does not match an
        // unreadable one on the other.
        for (int k = 0; k < fpFormasPagamento->Count(); ++k)
            if (inteiro(fpFormasPagamento->GetObject(k)->Indice.toLatin1(), -2) == indice)
                fpFormasPagamento->GetObject(k)->Total = centesimos(pr.at(i + 1));
    }
}

void TVURiECFEscECF::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao)
{
    if (!fpFormasPagamento)
        CarregaFormasPagamento();
    programaTabela(84, Descricao, fpFormasPagamento->Count(), ultimoIndice(*fpFormasPagamento), Posicao,
                   [&](TVURiECFEscECFComando &c) { c.AddParamInteger(PermiteVinculado ? 1 : 0); });
    CarregaFormasPagamento();
}

TVURiECFFormaPagamento *TVURiECFEscECF::AchaFPGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase,
                                                         bool IgnorarAcentos)
{
    // The search text gets the same treatment as a programmed description, without accents and at
    // most 15 characters, so a longer name still finds its entry. The two similar searches below
    // do likewise.
    return TVURiECFClass::AchaFPGDescricao(AjustaDescricao(Descricao), BuscaExata, IgnorarCase, IgnorarAcentos);
}

void TVURiECFEscECF::CarregaRelatoriosGerenciais()
{
    RetornaInfoECF(QStringLiteral("13"));
    TVURiECFClass::CarregaRelatoriosGerenciais();
    preencheTabela(*fpRelatoriosGerenciais, fsEscECFResposta.Params, 2, decodifica(),
                   [](TVURiECFRelatorioGerencial &, const QList<QByteArray> &) {});
}

void TVURiECFEscECF::LerTotaisRelatoriosGerenciais()
{
    if (!fpRelatoriosGerenciais)
        CarregaRelatoriosGerenciais();
    RetornaInfoECF(QStringLiteral("2"));
    const QList<QByteArray> pr = fsEscECFResposta.Params;
    for (int g = 0; g < pr.size() / 2; ++g)
        if (TVURiECFRelatorioGerencial *r = AchaRGIndice(QString::fromLatin1(pr.at(g * 2)).trimmed()))
            r->Contador = qint32(inteiro(pr.at(g * 2 + 1)));
}

void TVURiECFEscECF::ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao)
{
    if (!fpRelatoriosGerenciais)
        CarregaRelatoriosGerenciais();
    programaTabela(86, Descricao, fpRelatoriosGerenciais->Count(), ultimoIndice(*fpRelatoriosGerenciais), Posicao, {});
    CarregaRelatoriosGerenciais();
}

TVURiECFRelatorioGerencial *TVURiECFEscECF::AchaRGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase)
{
    return TVURiECFClass::AchaRGDescricao(AjustaDescricao(Descricao), BuscaExata, IgnorarCase);
}

void TVURiECFEscECF::CarregaComprovantesNaoFiscais()
{
    RetornaInfoECF(QStringLiteral("12"));
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    preencheTabela(*fpComprovantesNaoFiscais, fsEscECFResposta.Params, 2, decodifica(),
                   [](TVURiECFComprovanteNaoFiscal &, const QList<QByteArray> &) {});
}

void TVURiECFEscECF::LerTotaisComprovanteNaoFiscal()
{
    if (!fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
    RetornaInfoECF(QStringLiteral("3"));
    const QList<QByteArray> pr = fsEscECFResposta.Params;
    for (int g = 0; g < pr.size() / 3; ++g)
        if (TVURiECFComprovanteNaoFiscal *c = AchaCNFIndice(QString::fromLatin1(pr.at(g * 3)).trimmed())) {
            c->Contador = qint32(inteiro(pr.at(g * 3 + 1)));
            c->Total = centesimos(pr.at(g * 3 + 2));
        }
}

void TVURiECFEscECF::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &Posicao)
{
    if (!fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
    // Only "-" is programmed as "S"; other text, an empty one included, becomes "E".
    programaTabela(85, Descricao, fpComprovantesNaoFiscais->Count(), ultimoIndice(*fpComprovantesNaoFiscais), Posicao,
                   [&](TVURiECFEscECFComando &c) { c.AddParamString(Tipo == QLatin1String("-") ? "S" : "E"); });
    CarregaComprovantesNaoFiscais();
}

TVURiECFComprovanteNaoFiscal *TVURiECFEscECF::AchaCNFDescricao(const QString &Descricao, bool BuscaExata,
                                                               bool IgnorarCase)
{
    return TVURiECFClass::AchaCNFDescricao(AjustaDescricao(Descricao), BuscaExata, IgnorarCase);
}

// ================================================================================================
// Readings and Z

void TVURiECFEscECF::LeituraX() { envia(20, [](TVURiECFEscECFComando &c) { c.AddParamInteger(0); }, 60); }

// Runs a reading whose text comes back over the link instead of being printed, with up to 180
// seconds of wait. The answer was split at the bars, so the pieces are joined again, which removes
// the bars. Linhas is replaced only after the reading has succeeded.
void TVURiECFEscECF::leituraSerial(quint8 cmd, const std::function<void(TVURiECFEscECFComando &)> &params,
                                   QStringList &Linhas)
{
    envia(cmd, params, 180);
    QByteArray t;
    for (const QByteArray &b : fsEscECFResposta.Params)
        t += b;
    Linhas.clear();
    t.replace("\r\n", "\n");
    Linhas = DecodificarPaginaDeCodigoECF(t).split(QLatin1Char('\n'));
}

void TVURiECFEscECF::LeituraXSerial(QStringList &Linhas)
{
    leituraSerial(20, [](TVURiECFEscECFComando &c) { c.AddParamInteger(1); }, Linhas);
}

void TVURiECFEscECF::ReducaoZ(const QDateTime &DataHora) { reducaoZ(DataHora, false); }

void TVURiECFEscECF::reducaoZ(const QDateTime &DataHora, bool tentouSemData)
{
    // An invalid date, or one not after 30 December 1899, counts as no date. Date and time are
    // then sent as two empty parameters, so that the last one keeps its place.
    const bool comData = DataHora.isValid() && DataHora.date() > QDate(1899, 12, 30);
    try {
        envia(21, [&](TVURiECFEscECFComando &c) {
            if (comData) {
                c.AddParamDateTime(DataHora, 'D');
                c.AddParamDateTime(DataHora, 'H');
            } else {
                c.AddParamString({});
                c.AddParamString({});
            }
            c.AddParamInteger(0);
        }, 120);
    } catch (const EVURiECFSemResposta &) {
        const int cat = fsEscECFResposta.CAT, ecf = fsEscECFResposta.RET.ECF;
        // The clock behind the last document: once more with the printer's own time. An open
        // coupon is the operator's to close or cancel: the printer's refusal stands.
        if ((cat == 13 || cat == 16) && ecf == 3 && !tentouSemData) {
            // The second call passes an invalid date, so the printer uses its own clock, and the
            // flag makes a second refusal go to the caller.
            reducaoZ(QDateTime(), true);
            return;
        }
        throw;
    }
    // The day is closed, so the figures of the last coupon are dropped and the gross total is read
    // afresh as the new stamp of the file.
    dorme(800);
    memLimpa();
    SalvaRespostasMemoria(true);
}

void TVURiECFEscECF::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal, bool Simplificada)
{
    envia(22, [&](TVURiECFEscECFComando &c) {
        // The first three parameters choose the reading: 0 prints and 1 returns the text, as the
        // serial versions ask; then 2 for the simplified form or 1 for the full one; then 1 for a
        // range of dates or 2 for a range of reductions.
        c.AddParamInteger(0);
        c.AddParamInteger(Simplificada ? 2 : 1);
        c.AddParamInteger(1);
        c.AddParamDateTime(DataInicial, 'D');
        c.AddParamDateTime(DataFinal, 'D');
    }, 180);
}

void TVURiECFEscECF::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    envia(22, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(0);
        c.AddParamInteger(Simplificada ? 2 : 1);
        c.AddParamInteger(2);
        c.AddParamInteger(ReducaoInicial);
        c.AddParamInteger(ReducaoFinal);
    }, 180);
}

void TVURiECFEscECF::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                    QStringList &Linhas, bool Simplificada)
{
    leituraSerial(22, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(1);
        c.AddParamInteger(Simplificada ? 2 : 1);
        c.AddParamInteger(1);
        c.AddParamDateTime(DataInicial, 'D');
        c.AddParamDateTime(DataFinal, 'D');
    }, Linhas);
}

void TVURiECFEscECF::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                       bool Simplificada)
{
    leituraSerial(22, [&](TVURiECFEscECFComando &c) {
        c.AddParamInteger(1);
        c.AddParamInteger(Simplificada ? 2 : 1);
        c.AddParamInteger(2);
        c.AddParamInteger(ReducaoInicial);
        c.AddParamInteger(ReducaoFinal);
    }, Linhas);
}

// ================================================================================================
// File functions through the maker's own driver

std::unique_ptr<TVURiECFClass> TVURiECFEscECF::CriaECFFabricante()
{
    std::unique_ptr<TVURiECFClass> d;
    switch (Marca()) {
    case TVURiMarcaEscECF::Bematech:
        d = std::make_unique<TVURiECFBematech>(Owner());
        break;
    case TVURiMarcaEscECF::Daruma:
        d = std::make_unique<TVURiECFDaruma>(Owner());
        if (Device())
            Device()->setBaud(115200);
        break;
    case TVURiMarcaEscECF::Epson:
        d = std::make_unique<TVURiECFEpson>(Owner());
        if (Device()) {
            Device()->Desativar();
            Device()->setPorta(QStringLiteral("USB"));
            Device()->setBaud(115200);
        }
        break;
    default:
        return nullptr;
    }
    d->setPathDLL(PathDLL());
    d->ArqLOG = ArqLOG;
    d->OnGravarLog = OnGravarLog;
    return d;
}

// Lends the printer to the maker's driver for one file operation and takes it back. Brands without
// such a driver run `semFabricante`, the base class version, with the link left open. Otherwise
// the steps are: record the settings, release the port, run, restore, reactivate.
void TVURiECFEscECF::delega(const std::function<void(TVURiECFClass &)> &f, const std::function<void()> &semFabricante)
{
    if (Marca() == TVURiMarcaEscECF::Outra) {
        semFabricante();
        return;
    }
    // The device exactly as it is now: every maker's driver applies its own settings when it is
    // created, and the port, its settings and the time-out all come back afterwards.
    TVURiDevice *dev = Device();
    const QString porta = dev ? dev->Porta() : QString();
    const QString params = dev ? dev->ParamsString() : QString();
    const int timeOut = dev ? dev->TimeOut() : 0;
    // The first error is kept and the cleanup still runs to its end. Later errors are recorded
    // only if there was none, so the caller sees the cause and not its consequences.
    std::exception_ptr erro;
    try {
        std::unique_ptr<TVURiECFClass> fab = CriaECFFabricante();
        // This driver must let go of the port before the other one uses it. `fab` is destroyed at
        // the end of this block, before the settings are put back.
        Desativar();
        f(*fab);
    } catch (...) {
        erro = std::current_exception();
    }
    if (dev) {
        try {
            if (dev->Ativo())
                dev->Desativar();
            dev->setPorta(porta);
            dev->setParamsString(params);
            dev->setTimeOut(timeOut);
        } catch (...) {
            if (!erro)
                erro = std::current_exception();
        }
    }
    // Tried even after a failure, so that the driver returns to working order. It identifies the
    // printer again and reloads the memory from its file.
    try {
        Ativar();
    } catch (...) {
        if (!erro)
            erro = std::current_exception();
    }
    if (erro)
        std::rethrow_exception(erro);
}

void TVURiECFEscECF::EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                        const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet Documentos)
{
    delega([&](TVURiECFClass &f) { f.EspelhoMFD_DLLData(DataInicial, DataFinal, NomeArquivo, Documentos); },
           [&] { TVURiECFClass::EspelhoMFD_DLLData(DataInicial, DataFinal, NomeArquivo, Documentos); });
}

void TVURiECFEscECF::EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                                       TVURiECFTipoDocumentoSet Documentos)
{
    delega([&](TVURiECFClass &f) { f.EspelhoMFD_DLLCOO(COOInicial, COOFinal, NomeArquivo, Documentos); },
           [&] { TVURiECFClass::EspelhoMFD_DLLCOO(COOInicial, COOFinal, NomeArquivo, Documentos); });
}

void TVURiECFEscECF::ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                        const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet Documentos,
                                        TVURiECFFinalizaArqMFD Finalidade)
{
    delega([&](TVURiECFClass &f) { f.ArquivoMFD_DLLData(DataInicial, DataFinal, NomeArquivo, Documentos, Finalidade); },
           [&] { TVURiECFClass::ArquivoMFD_DLLData(DataInicial, DataFinal, NomeArquivo, Documentos, Finalidade); });
}

void TVURiECFEscECF::ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                            TVURiECFTipoDocumentoSet Documentos, TVURiECFFinalizaArqMFD Finalidade,
                                            TVURiECFTipoContador TipoContador)
{
    delega(
        [&](TVURiECFClass &f) {
            f.ArquivoMFD_DLLContador(ContInicial, ContFinal, NomeArquivo, Documentos, Finalidade, TipoContador);
        },
        [&] {
            TVURiECFClass::ArquivoMFD_DLLContador(ContInicial, ContFinal, NomeArquivo, Documentos, Finalidade,
                                                  TipoContador);
        });
}

void TVURiECFEscECF::ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo)
{
    delega([&](TVURiECFClass &f) { f.ArquivoMF_Binario_DLL(NomeArquivo); },
           [&] { TVURiECFClass::ArquivoMF_Binario_DLL(NomeArquivo); });
}

void TVURiECFEscECF::ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                            const QByteArray &StrInicial, const QByteArray &StrFinal)
{
    delega([&](TVURiECFClass &f) { f.ArquivoMFD_Binario_DLL(Tipo, NomeArquivo, StrInicial, StrFinal); },
           [&] { TVURiECFClass::ArquivoMFD_Binario_DLL(Tipo, NomeArquivo, StrInicial, StrFinal); });
}

void TVURiECFEscECF::PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                      const QString &DirArquivos, const QString &NumeroSerie)
{
    // Read before delega, because this driver is closed by the time the maker's driver runs.
    const QString serie = NumeroSerie.isEmpty() ? GetNumSerie() : NumeroSerie;
    delega([&](TVURiECFClass &f) { f.PafMF_GerarCAT52(DataInicial, DataFinal, DirArquivos, serie); },
           [&] { TVURiECFClass::PafMF_GerarCAT52(DataInicial, DataFinal, DirArquivos, serie); });
}

// ================================================================================================
// Data of the last Z reduction

namespace {
// An amount in hundredths, rounded to the cent: "123456" gives 1234.56. Unreadable text gives 0.
double montante(const QByteArray &t) { return ArredondaECF::MeioAcima(decimal(t, 0) / 100.0, 2); }
// A total that is still negative counts as not filled in and starts from 0, so -1 plus 5 gives 5
// and not 4.
void soma(double &x, double v) { x = (x > 0 ? x : 0) + v; }
} // namespace

// Collects the figures of the last Z reduction from register 17 and returns them as text. Rates
// are matched against the loaded table, so that table must exist first. Epson adds counters from a
// register of its own, and a Bematech that answers for another reduction is read through the
// fiscal memory report.
QString TVURiECFEscECF::GetDadosUltimaReducaoZ()
{
    PreparaDadosReducaoZ();
    if (!fpAliquotas)
        CarregaAliquotas();
    TVURiECFDadosRZ &rz = DadosReducaoZClass();
    bool ok = false;
    const int crz = Owner()->NumCRZ().trimmed().toInt(&ok);
    if (!ok)
        throw EVURiECFErro(QStringLiteral("Erro ao obter CRZ atual"));
    RetornaInfoECF(QStringLiteral("17|") + QString::number(crz));
    // This is a copy, because the reads of registers 8 and 99 further down replace the shared
    // answer while these fields are still in use.
    const QList<QByteArray> P = fsEscECFResposta.Params;
    QByteArray junto;
    for (int i = 0; i < P.size(); ++i)
        junto += (i ? "\r\n" : "") + P.at(i);
    if (junto.toUpper().startsWith("ERRO:"))
        throw EVURiECFErro(QString::fromLatin1(junto));
    const int n = int(inteiro(P.value(0), 0));
    auto gt8 = [&] {
        RetornaInfoECF(QStringLiteral("8"));
        rz.ValorGrandeTotal = montante(p(3));
    };
    // The first field should repeat the reduction asked for. When a Bematech gives another number,
    // these fields belong to a different day and are not used.
    if (IsBematech() && n != crz) {
        LeDadosRZPelaLMF(crz);
        gt8();
    } else {
        auto at = [&](int i) {
            if (i >= P.size())
                throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
            return P.at(i);
        };
        rz.CRZ = n;
        rz.setDataDoMovimento(DriverKit::DataHora(at(1)));
        rz.DataHoraEmissao = QDateTime::fromString(QString::fromLatin1(at(2)), QStringLiteral("ddMMyyyyHHmmss"));
        rz.CRO = qint32(inteiro(at(3), 0));
        rz.NumeroCOOInicial = at(4);
        rz.COO = qint32(inteiro(at(5), 0));
        rz.ValorVendaBruta = montante(at(7));
        rz.DescontoICMS = montante(at(8));
        rz.AcrescimoICMS = montante(at(9));
        rz.CancelamentoICMS = montante(at(10));
        rz.DescontoISSQN = montante(at(11));
        rz.AcrescimoISSQN = montante(at(12));
        rz.CancelamentoISSQN = montante(at(13));

        // Looks for a total by name and rate in a list of name, rate, value: with "T", "1800",
        // "5000" a search for T at 18.00 gives 50.00. The rate must agree to the hundredth, as
        // several rates share one letter. The result is -1 when nothing matches, which is
        // different from a total of zero.
        auto acha = [&](const QByteArray &nome, double aliquota) -> double {
            int i = 0;
            bool achou = false;
            while (!achou && P.size() > i + 2) {
                if (P.at(i) == nome) {
                    // On a Daruma, entries without a rate have just a name and a value. Stepping
                    // back one makes the common "i + 2" below point at the field right after the
                    // name.
                    if (aliquota == 0 && IsDaruma()) {
                        achou = true;
                        --i;
                    } else {
                        const QByteArray v = P.at(i + 1);
                        const double x = (v.contains('.') || v.contains(','))
                                             ? decimal(QByteArray(v).replace('.', ','), 0)
                                             : double(inteiro(v, 0)) / 100.0;
                        achou = std::llround(x * 100) == std::llround(aliquota * 100);
                    }
                }
                if (!achou)
                    ++i;
            }
            if (!achou)
                return -1;
            // An unreadable value takes the default of -100, which becomes -1 here and so counts
            // as not found.
            return ArredondaECF::MeioAcima(decimal(P.value(i + 2), -100) / 100.0, 2);
        };
        // Works on copies, so the loaded rate table is not altered. A rate missing from the answer
        // keeps the total that came with the copy.
        for (int k = 0; k < fpAliquotas->Count(); ++k) {
            const TVURiECFAliquota *a = fpAliquotas->GetObject(k);
            auto *c = new TVURiECFAliquota();
            c->Assign(*a);
            const double t = acha(QByteArray(1, a->Tipo().toLatin1()), a->Aliquota);
            if (t >= 0)
                c->Total = t;
            rz.AdicionaAliquota(c);
        }
        // Adds up to three totals of one kind, such as F1, F2 and F3. The first one replaces the
        // value and the others are added: 10 and 5 give 15. Missing ones are skipped, so with none
        // found the target stays untouched.
        auto grupo = [&](double &alvo, const char *base) {
            for (int k = 1; k <= 3; ++k) {
                const double v = acha(QByteArray(base) + QByteArray::number(k), 0);
                if (v < 0)
                    continue;
                if (k == 1)
                    alvo = v;
                else
                    soma(alvo, v);
            }
        };
        grupo(rz.SubstituicaoTributariaICMS, "F");
        grupo(rz.NaoTributadoICMS, "N");
        grupo(rz.IsentoICMS, "I");
        grupo(rz.SubstituicaoTributariaISSQN, "FS");
        grupo(rz.NaoTributadoISSQN, "NS");
        grupo(rz.IsentoISSQN, "IS");

        if (IsEpson()) {
            RetornaInfoECF(QStringLiteral("99|30&") + QString::number(crz));
            const QList<QByteArray> E = fsEscECFResposta.Params;
            auto e = [&](int i) -> QByteArray {
                if (i < 0 || i >= E.size())
                    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
                return E.at(i);
            };
            auto ei = [&](int i) { return int(inteiro(e(i), 0)); };
            // The register holds lists of varying length, each led by its count, so positions must
            // be worked out from one list to the next and these steps cannot be reordered. Field 4
            // counts entries of three fields: with two entries they fill 5 to 10, and k becomes
            // 11, the next count.
            int k = 3 * ei(4) + 5;
            k = k + 3 * ei(k) + 2;
            k = k + 3 * ei(k) + 2;
            k = k + 2 * ei(k) + 2;
            rz.GNF = ei(k);
            k += 3;
            rz.CCF = ei(k);
            k += 1;
            rz.CFD = ei(k);
            k += 1;
            rz.CCDC = ei(k);
            k += 1;
            rz.GRG = ei(k);
            k += 2;
            rz.CFC = ei(k);
            k += 3;
            rz.ValorGrandeTotal = montante(e(k));
            k += 14;
            k = k + 3 * ei(k) + 2;
            k = k + 3 * ei(k) + 3;
            // From here the codes come first and their values after them, m of each. With m at 3,
            // the second code is at k + 2 and its value at k + 5. The first letter alone selects
            // the total.
            int m = ei(k);
            for (int j = 1; j <= m; ++j) {
                const QByteArray letra = e(k + j).left(1);
                const double v = montante(e(k + j + m));
                if (letra == "F")
                    soma(rz.SubstituicaoTributariaICMS, v);
                else if (letra == "N")
                    soma(rz.NaoTributadoICMS, v);
                else if (letra == "I")
                    soma(rz.IsentoICMS, v);
            }
            // Steps over both halves of the list, 2 × m fields, to the count of the service list,
            // where two letters select the total.
            k = k + 2 * ei(k) + 1;
            m = ei(k);
            for (int j = 1; j <= m; ++j) {
                const QByteArray cod = e(k + j).left(2);
                const double v = montante(e(k + j + m));
                if (cod == "FS")
                    soma(rz.SubstituicaoTributariaISSQN, v);
                else if (cod == "NS")
                    soma(rz.NaoTributadoISSQN, v);
                else if (cod == "IS")
                    soma(rz.IsentoISSQN, v);
            }
        } else {
            gt8();
        }
    }
    // Must follow the last assignment, since these values are worked out from the fields filled in
    // above, and the text returned is built after them.
    rz.CalculaValoresVirtuais();
    return rz.MontaDadosReducaoZ();
}

// Takes the reduction's figures from the text of the fiscal memory report, by line and column. It
// asks for a range of one reduction in full form. Without a line of dashes followed by a CRZ
// heading it returns early and leaves the data as it was.
void TVURiECFEscECF::LeDadosRZPelaLMF(int crz)
{
    QStringList linhas;
    LeituraMemoriaFiscalSerialReducao(crz, crz, linhas, false);
    TVURiECFDadosRZ &rz = DadosReducaoZClass();
    const QString tracos(40, QLatin1Char('-'));
    auto achaLinha = [&](int de, const QString &texto) {
        for (int i = de; i < linhas.size(); ++i)
            if (linhas.at(i).contains(texto))
                return i;
        return -1;
    };
    // The heading is sought only after the first run of 40 dashes, so an earlier mention of CRZ is
    // not taken for it. The figures are then read at fixed distances below the heading.
    const int t = achaLinha(0, tracos);
    if (t < 0)
        return;
    const int c = achaLinha(t, QStringLiteral("CRZ"));
    if (c < 0)
        return;
    auto num = [](const QString &s) {
        bool ok = false;
        const int v = s.trimmed().toInt(&ok);
        return ok ? v : -1;
    };
    auto converte = [](QString s) {
        // Points separate thousands in the report and are removed, so "1.234,56" is read as
        // 1234.56. Unreadable text gives -1, which `poe` and `grupo` treat as absent.
        s = s.trimmed().remove(QLatin1Char('.'));
        double v = 0;
        return TryStrToFloat(s, v) ? v : -1.0;
    };
    // Fixed columns on the line below the heading: CRZ in 0 to 3, CRO in 11 to 13, COO in 16 to 24
    // and the date in 27 to 36. A number that cannot be read becomes -1.
    const QString l1 = linhas.value(c + 1);
    rz.CRZ = num(l1.mid(0, 4));
    rz.CRO = num(l1.mid(11, 3));
    rz.COO = num(l1.mid(16, 9));
    const QDate d = QDate::fromString(l1.mid(27, 10), QStringLiteral("dd/MM/yyyy"));
    rz.setDataDoMovimento(d);
    const QString l3 = linhas.value(c + 3);
    rz.CFC = num(l3.mid(0, 6));
    rz.ValorVendaBruta = converte(l3.mid(7));
    QMap<QString, double> valores;
    // Each line holds two entries of 24 characters, "name = value", up to the next run of dashes.
    // A half without an equals sign is skipped, and a name that appears twice keeps its last
    // value.
    for (int i = c + 4; i < linhas.size() && !linhas.at(i).contains(tracos); ++i) {
        for (const QString &metade : {linhas.at(i).mid(0, 24), linhas.at(i).mid(24, 24)}) {
            const qsizetype eq = metade.indexOf(QLatin1Char('='));
            if (eq >= 0)
                valores[metade.left(eq).trimmed()] = converte(metade.mid(eq + 1));
        }
    }
    auto retira = [&](const QString &nome) { return valores.contains(nome) ? valores.take(nome) : -1.0; };
    auto poe = [&](double &alvo, const char *nome) {
        const double v = retira(QString::fromLatin1(nome));
        if (v >= 0)
            alvo = v;
    };
    poe(rz.DescontoICMS, "DT");
    poe(rz.DescontoISSQN, "DS");
    poe(rz.AcrescimoICMS, "AT");
    poe(rz.AcrescimoISSQN, "AS");
    poe(rz.CancelamentoICMS, "CT");
    poe(rz.CancelamentoISSQN, "CS");
    for (int k = 0; k < fpAliquotas->Count(); ++k) {
        const TVURiECFAliquota *a = fpAliquotas->GetObject(k);
        auto *cp = new TVURiECFAliquota();
        cp->Assign(*a);
        // The key must be spelt as the report prints it: type letter, rate with two digits on
        // either side of the separator, and a percent sign. An entry is taken out when used, so it
        // cannot fill a second rate.
        const double v = retira(QString(a->Tipo()) + FormatFloat(QStringLiteral("00.00"), a->Aliquota) + QLatin1Char('%'));
        if (v >= 0)
            cp->Total = v;
        rz.AdicionaAliquota(cp);
    }
    auto grupo = [&](double &alvo, const char *base) {
        for (int k = 1; k <= 3; ++k) {
            const double v = retira(QString::fromLatin1(base) + QString::number(k));
            if (v < 0)
                continue;
            if (k == 1)
                alvo = v;
            else
                soma(alvo, v);
        }
    };
    grupo(rz.SubstituicaoTributariaICMS, "F");
    grupo(rz.NaoTributadoICMS, "N");
    grupo(rz.IsentoICMS, "I");
    grupo(rz.SubstituicaoTributariaISSQN, "FS");
    grupo(rz.NaoTributadoISSQN, "NS");
    grupo(rz.IsentoISSQN, "IS");
}

// Registers a function and not an object: a new driver is built for the facade passed in, whenever
// the model ecfEscECF is requested. This must have run before that request.
void RegistrarDriverEscECF()
{
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfEscECF, [](TVURiECF &c) { return std::make_unique<TVURiECFEscECF>(&c); });
}
