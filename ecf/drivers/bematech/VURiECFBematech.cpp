/*
 * Drives a fiscal printer over a serial port by turning coupon, payment, report and table
 * operations into command bytes and decoding the replies. Operations pass through EnviaComando to
 * EnviaComando_ECF, which frames the command, waits for the ACK, splits data from status bytes and
 * raises refusals as exceptions. The flag fs25MFD, settled during activation, picks between two
 * protocols that differ in lead byte, status length and command set. A caller that expects data
 * sets fsBytesResp right before sending, since it is zeroed after one exchange. Partial totals are
 * cached in fsTotalizadoresParciais and dropped by operations that change them. The last part
 * lends the port to the maker's library for fiscal memory and MFD files.
 */
#include "ecf/drivers/bematech/VURiECFBematech.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/FormatBR.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <chrono>
#include <cmath>
#include <thread>

using namespace DriverKit;

namespace {

const QByteArray CRLF = QByteArrayLiteral("\r\n");
// Lead byte of a command in the older protocol; FS below is the lead byte of the newer one.
// MontaPacote adds the one that matches fs25MFD when a command does not already begin with either.
constexpr char ESC = '\x1B';
constexpr char FS = '\x1C';

// Zero and negative values return at once, which lets callers pass a computed delay such as "300
// or nothing" without testing it first.
void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

QByteArray horaLog()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1();
}

// Meant for codes, digits and log text. Characters that Latin-1 cannot hold are lost here, so
// names and descriptions go through the code page functions instead.
QByteArray L(const QString &s) { return s.toLatin1(); }
// Builds a command from its numeric code as a single byte: cmd(19) is the byte 0x13, not the text
// "19". Parameters are then appended to it with +.
QByteArray cmd(int b) { return QByteArray(1, char(b)); }

// Data bytes and form of each register.
struct Registrador
{
    // Length of the data alone; the two or four status bytes that follow it on the wire are not
    // counted.
    int bytes;
    bool bcd;
};

// The length must match what the printer sends for the register. EnviaComando_ECF cuts the status
// bytes right after this many data bytes, so a wrong size here would shift the status and turn
// good replies into errors. BCD sizes are in bytes and yield two digits each: register 23 has 6
// bytes and becomes 12 digits.
Registrador registrador(int r)
{
    switch (r) {
    case 0: return {15, false};
    case 2: return {33, false};
    case 3: case 68: return {9, true};
    case 4: case 5: case 22: case 30: case 66: case 77: case 78: case 79: case 80: case 81: case 82: return {7, true};
    case 6: case 7: case 27: case 31: case 41: case 54: case 55: case 56: case 67: case 253: return {3, true};
    case 13: return {186, false};
    case 16: case 29: case 70: return {2, false};
    case 17: case 20: case 21: case 28: case 65: case 74: case 75: case 76: case 254: return {1, false};
    case 23: case 26: case 64: case 72: return {6, true};
    case 24: case 73: return {18, true};
    case 25: return {171, true};
    case 32: return {1925, false};
    case 33: return {1550, false};
    case 34: return {600, false};
    case 40: case 42: case 43: case 44: case 58: return {20, false};
    case 47: return {60, true};
    case 48: case 51: return {570, false};
    case 49: return {620, false};
    case 50: return {780, false};
    case 60: return {42, false};
    case 61: return {6, false};
    case 62: case 63: return {10, false};
    // Registers not listed are read as two BCD bytes, that is, four digits. A new register of
    // another size needs its own case before anything reads it.
    default: return {2, true};
    }
}

// Position is meaning: entries 0 to 7 are the bits of ST1, 8 to 15 the bits of ST2, and from 16 on
// the ST3 codes starting at 0. Inserting or removing a line shifts the text of the codes after it,
// so repeated texts must stay as well.
const char *const kMensagens[] = {
    // ST1
    "Número de parâmetros de CMD inválido", "Cupom aberto", "Comando inexistente",
    "Primeiro dado de CMD não foi ESC (27d)", "Impressora em erro", "Erro no relógio", "Pouco papel", "Fim de papel",
    // ST2
    "Comando não executado", "CGC/IE do proprietário não programados", "Cancelamento não permitido",
    "Capacidade de alíquotas programáveis lotada", "Alíquota não programada", "Erro na Memória RAM CMOS não volátil",
    "Memória fiscal lotada", "Tipo de parâmetro de CMD inválido",
    // ST3 0..218
    "Comando ok", "Comando inválido", "Erro desconhecido", "Número de parâmetro inválido",
    "Tipo de parâmetro inválido", "Todas alíquotas já programadas", "Totalizador não fiscal já programado",
    "Cupom fiscal aberto", "Cupom fiscal fechado", "ECF ocupado", "Impressora em erro", "Impressora sem papel",
    "Impressora com cabeça levantada", "Impressora off line", "Alíquota não programada",
    "Terminador de string faltando", "Acréscimo ou desconto maior que o total do cupom fiscal",
    "Cupom fiscal sem item vendido", "Comando não efetivado", "Sem espaço para novas formas de pagamento",
    "Forma de pagamento não programada", "Índice maior que número de forma de pagamento",
    "Formas de pagamento encerradas", "Cupom não totalizado", "Comando maior que 7f", "Cupom fiscal aberto e sem item",
    "Cancelamento não imediatamente após", "Cancelamento já efetuado",
    "Comprovante de crédito ou débito não permitido ou já emitido", "Meio de pagamento não permite tef",
    "Sem comprovante não fiscal aberto", "Comprovante de crédito ou débito já aberto", "Reimpressão não permitida",
    "Comprovante não fiscal já aberto", "Totalizador não fiscal não programado", "Cupom não fiscal sem item vendido",
    "Acréscimo e desconto maior que total cnf", "Meio de pagamento não indicado",
    "Meio de pagamento diferente do total de recebimento", "Não permitido mais de uma sangria ou suprimento",
    "Relatório já programado", "Relatório gerencial não programado", "Relatório gerencial não permitido",
    "Mfd não inicializada", "Mfd ausente", "Mfd sem número de série", "Mfd já inicializada", "Mfd lotada",
    "Cupom não fiscal aberto", "Memória fiscal desconectada", "Memória fiscal sem número de série da mfd",
    "Memória fiscal lotada", "Data inicial inválida", "Data final inválida", "Contador de redução z inicial inválido",
    "Contador de redução z final inválido", "Erro de alocação", "Dados do RTC incorretos",
    "Data anterior ao último documento emitido", "Fora de intervenção técnica", "Em intervenção técnica",
    "Erro na memória de trabalho", "Já houve movimento no dia", "Bloqueio por RZ", "Forma de pagamento aberta",
    "Aguardando primeiro proprietário", "Aguardando RZ", "Ecf ou loja igual a zero", "Cupom adicional não permitido",
    "Desconto maior que total vendido em ICMS", "Recebimento não fiscal nulo não permitido",
    "Acréscimo ou desconto maior que total não fiscal", "Memória fiscal lotada para novo cartucho",
    "Erro de gravação na MF", "Erro de gravação na MFD", "Dados do RTC anteriores ao último documento armazenado",
    "Memória fiscal sem espaço para gravar leituras da MFD", "Memória fiscal sem espaço para gravar versão do SB",
    "Descrição igual a default não permitido", "Extrapolado número de repetições permitidas",
    "Segunda via do comprovante de crédito ou débito não permitido", "Parcelamento fora da sequência",
    "Comprovante de crédito ou débito aberto", "Texto com sequência de ESC inválida",
    "Texto com sequência de ESC incompleta", "Venda com valor nulo", "Estorno de valor nulo",
    "Forma de pagamento diferente do total da sangria", "Redução não permitida em intervenção técnica",
    "Aguardando RZ para entrada em intervenção técnica", "Forma de pagamento com valor nulo não permitido",
    "Acréscimo e desconto maior que valor do item", "Autenticação não permitida", "Timeout na validação",
    "Comando não executado em impressora bilhete de passagem", "Comando não executado em impressora de Cupom Fiscal",
    "Cupom Não Fiscal fechado", "Parâmetro não ASCII em campo ASCII", "Parâmetro não ASCII num em campo ASCII num",
    "Tipo de transporte inválido", "Data e hora inválida", "Sem relatório gerencial",
    "Número do totalizador não fiscal inválido", "Parâmetro de acréscimo ou desconto inválido",
    "Acréscimo ou desconto em sangria ou suprimento não permitido", "Número do relatório gerencial inválido",
    "Forma de pagamento fonte não programada", "Forma de pagamento destino não programada",
    "Estorno maior que forma pagamento", "Caracter numérico na codificação GT não permitido",
    "Erro na inicialização da MF", "Nome do totalizador em branco não permitido",
    "Data e hora anteriores ao último doc armazenado", "Parâmetro de acréscimo ou desconto inválido",
    "Item anterior aos trezentos últimos", "Item não existe ou já cancelado", "Código com espaços não permitido",
    "Descrição sem caracter alfabético não permitido", "Acréscimo maior que valor do item",
    "Desconto maior que valor do item", "Desconto em iss não permitido", "Acréscimo em item já efetuado",
    "Desconto em item já efetuado", "Erro na Memória Fiscal chamar credenciado",
    "Aguardando gravação na Memória Fiscal", "Caracter repetido na codificação do GT",
    "Versão já gravada na memória fiscal", "Estouro de capacidade no cheque", "Timeout na leitura do cheque",
    "Mês inválido", "Coordenada inválida", "Sobreposição de texto", "Sobreposição de texto no valor",
    "Sobreposição de texto no extenso", "Sobreposição de texto no favorecido", "Sobreposição de texto na localidade",
    "Sobreposição de texto no opcional", "Sobreposição de texto no dia", "Sobreposição de texto no mês",
    "Sobreposição de texto no ano", "Usando MFD de outro ECF", "Primeiro dado diferente de ESC ou 1C",
    "Não permitido alterar sem intervenção técnica", "Dados da última RZ corrompidos",
    "Comando não permitido no modo inicialização", "Aguardando acerto de relógio",
    "MFD já inicializada para outra memória fiscal", "Aguardando acerto do relógio ou desbloqueio pelo teclado",
    "Valor forma de pagamento maior que máximo permitido", "Razão social em branco", "Nome de fantasia em branco",
    "Endereço em branco", "Estorno de CDC não permitido", "Dados do proprietário iguais ao atual",
    "Estorno de forma de pagamento não permitido", "Descrição forma de pagamento igual já programada",
    "Acerto de horário de verão só imediatamente após Redução Z",
    "Intervenção técnica não permitida MF reservada para Redução Z", "Senha CNPJ inválida",
    "Timeout na inicialização de nova MF", "Dados da MFD não encontrados",
    "Sangria ou Suprimento devem ser únicos no comprovante não fiscal",
    "Índice da forma de pagamento nulo não permitido", "UF de destino inválida",
    "Tipo de transporte incompatível com a UF de destino",
    "Descrição do primeiro item do Bilhete de passagem diferente de “TARIFA”",
    "Aguardando impressão de cheque ou autenticação",
    "Programação de CNPJ e IE preenchido com espaços em branco não permitido",
    "Número de impressões da fita detalhe nesta intervenção técnica esgotado", "Cupom fiscal já sub-totalizado",
    "Cupom não sub-totalizado", "Acréscimo em sub-total já efetuado", "Desconto em sub-total já efetuado",
    "Acréscimo com valor nulo não permitido", "Desconto com valor nulo não permitido",
    "Cancelamento de acréscimo ou desconto em sub-total não permitido", "Data inválida",
    "Valor do cheque nulo não permitido", "Valor do cheque inválido",
    "Cheque sem a informação da localidade não permitido", "Cancelamento de acréscimo em item não permitido",
    "Cancelamento de desconto em item não permitido", "Número máximo de itens atingido",
    "Número do item nulo não permitido", "Mais que duas alíquotas diferentes no Bilhete de Passagem não permitido",
    "Acréscimo ou Desconto em item não permitido", "Cancelamento de acréscimo ou desconto em item não permitido",
    "Clichê já impresso", "Texto opcional do cheque excedeu o máximo de linhas permitido",
    "Impressão automática no verso não disponível neste equipamento", "Timeout na inserção do cheque",
    "Overflow na capacidade de texto do comprovante de débito ou crédito",
    "Programação de espaços entre cupons menor que o mínimo permitido", "Equipamento não possui leitor de cheque",
    "Programação de alíquota com valor nulo não permitido", "Erro nao documentado", "Parâmetro Baud Rate inválido",
    "Configuração permitida somente pela porta do fisco", "Valor total do item excede 11 dígitos",
    "Programação da moeda com espaços em branco não permitido", "Casa decimais devem ser programadas com 2 ou 3",
    "Erro não documento", "Identificação do consumidor não permitido para sangria ou suprimento",
    "Casas decimais em quantidade maior que permitida", "Casas decimais do unitário maior que a permitida",
    "Posição reservada para ICMS", "Posição reservada para ISSQN",
    "Todas as alíquotas com a mesma vinculação não permitida", "Data de embarque anterior à data de emissão",
    "Alíquota para ISSQN não permitida sem inicialização da Inscrição Municipal",
    "Pacote do clichê gráfico fora da seqüência", "Espaço para armazenamento do clichê gráfico esgotado",
    "Clichê gráfico não disponível para confirmação", "CRC do clichê gráfico diferente do informado",
    "Intervalo inválido", "Usuário já programado", "Troca de MFD não danificada não permitida",
    "Detectada abertura do equipamento", "Cancelamento de Acréscimo/Desconto não permitido",
};
// 8 texts for ST1, 8 for ST2 and 219 for ST3 codes 0 to 218 make 235. The build stops if a line is
// lost or a missing comma joins two texts.
static_assert(sizeof(kMensagens) / sizeof(kMensagens[0]) == 235);

QString ddmmaa(const QDateTime &d) { return d.date().toString(QStringLiteral("ddMMyy")); }

} // namespace

// ================================================================================================

const QStringList &TVURiECFBematech::Mensagens()
{
    // Converted from UTF-8 once, on first use, and shared afterwards by reference.
    static const QStringList l = [] {
        QStringList r;
        for (const char *m : kMensagens)
            r << QString::fromUtf8(m);
        return r;
    }();
    return l;
}

QString TVURiECFBematech::TextoST3(int codigo)
{
    // ST3 texts start after the 16 bit texts: code 11 reads entry 27, "Impressora sem papel".
    // Codes outside 0 to 218 give an empty string, so a caller has to word those itself.
    return codigo >= 0 && codigo <= 218 ? Mensagens().at(16 + codigo) : QString();
}

TVURiECFBematech::TVURiECFBematech(ECFFacade *AOwner)
    : TVURiECFClass(AOwner), fsModelosCheque(std::make_unique<TVURiCHQModelos>())
{
    // The device may be absent at construction, hence the test before setting hardware flow
    // control.
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    fpModeloStr = QStringLiteral("Bematech");
    fpRFDID = QStringLiteral("BE");
    PaginaDeCodigo = 850;
    fpIdentificaConsumidorRodape = true;
}

TVURiECFBematech::~TVURiECFBematech() = default;

// Wraps a command as STX, length, command, checksum. The length and the checksum are both sent low
// byte first. An empty command gives an empty frame.
QByteArray TVURiECFBematech::MontaPacote(const QByteArray &c) const
{
    if (c.isEmpty())
        return {};
    QByteArray cmdP = c;
    // A caller may supply its own lead byte; otherwise the active protocol decides it. This must
    // come before the length and sum are taken, because both cover the lead byte.
    if (c.at(0) != ESC && c.at(0) != FS)
        cmdP.prepend(fs25MFD ? FS : ESC);
    // The length counts the lead byte, the command and the two checksum bytes, but not STX or
    // itself. Status command 19 in the FS protocol is 1C 13, so n is 4 and the frame begins 02 04
    // 00 1C 13.
    const int n = int(cmdP.size()) + 2;
    const quint16 soma = Soma16(cmdP);
    QByteArray f;
    f += '\x02';
    f += char(n & 0xFF);
    f += char((n >> 8) & 0xFF);
    f += cmdP;
    f += char(soma & 0xFF);
    f += char(soma >> 8);
    return f;
}

// Answers whether the status bytes alone mean a refusal; VerificaFimLeitura uses it to know that
// no data will follow. Mask 0x42 removes the two warning bits: ST1 = 0x42 counts as accepted,
// while ST1 = 0x04 is a refusal.
bool TVURiECFBematech::erroNoStatus(const QByteArray &status) const
{
    // Low paper (ST1 bit 6) and an open coupon (bit 1) are warnings; anything else marks a refusal.
    const int st1 = quint8(DriverKit::Byte(status, 0)), st2 = quint8(DriverKit::Byte(status, 1));
    int st3 = 0;
    // In the FS protocol two more bytes form ST3, low byte first, so 0B 00 is code 11.
    if (fs25MFD)
        st3 = quint8(DriverKit::Byte(status, 2)) | (quint8(DriverKit::Byte(status, 3)) << 8);
    return (st1 & ~0x42) || st2 || st3;
}

// Runs one complete exchange and returns the data without status bytes. What comes back depends on
// fsBytesResp: a positive value means that many data bytes followed by the status, zero means
// status alone, and a negative value means status first and then data of unknown length ending in
// ETX. The status is left in fsST1, fsST2 and fsST3, where callers look after catching an
// exception.
QByteArray TVURiECFBematech::EnviaComando_ECF(const QByteArray &c)
{
    // Cleared before sending, so that after a failed exchange a caller testing fsST1 does not act
    // on the status of an earlier command.
    fsACK = fsST1 = fsST2 = fsST3 = 0;
    QByteArray result;
    ComandoEnviado.clear();
    RespostaComando.clear();
    fsFalhasFimImpressao = 0;
    // Compared on the bare command, before the lead byte is added. The answer matters further
    // down, where an open coupon is tolerated for this request.
    const bool statusRequest = c == cmd(19);
    const QByteArray frame = MontaPacote(c);

    struct Zera
    {
        int &v;
        // Runs on every way out, exceptions included, so a length set for one command cannot leak
        // into the next. The counterpart rule is that a method expecting data must set fsBytesResp
        // again before each send, with no other printer call in between.
        ~Zera() { v = 0; }
    } zera{fsBytesResp};

    PoliticaACK p;
    p.reenviosSilenciosos = 2;
    // Turns an unexpected byte into the message shown: 0 means that nothing came, 21 is the
    // standard NAK, and other values are reported as they are.
    p.mensagem = [this](quint8 b) {
        if (b == 0)
            return QStringLiteral("Impressora %1 não responde (ACK = 0)").arg(ModeloStr());
        if (b == 21)
            return QStringLiteral("Impressora %1 não reconheceu o Comando\r\n (ACK = 21)").arg(ModeloStr());
        return QStringLiteral("Erro. Resposta da Impressora %1 inválida\r\n (ACK = %2)").arg(ModeloStr()).arg(b);
    };
    p.registra = [this](quint8 b, int falhas) {
        GravaLog("   " + horaLog() + " RX <- ACK = " + QByteArray::number(b) + " Falha: " + QByteArray::number(falhas));
    };
    fsACK = EnviaAteACK(*this, frame, p);

    ComandoEnviado = frame;
    // Fills RespostaComando. While waiting it relies on VerificaFimLeitura, which uses the same
    // fsBytesResp to decide when the reply is complete.
    AguardaRespostaECF();

    // Split by the length the command defines; an answer that does not hold it is an error.
    const int nst = fs25MFD ? 4 : 2;
    const QByteArray &r = RespostaComando;
    auto incompleta = [&] {
        return EVURiECFSemResposta(QStringLiteral("Erro retornado pela Impressora: %1\r\n\r\n"
                                                  "Resposta incompleta (%2 bytes)")
                                       .arg(ModeloStr())
                                       .arg(r.size()));
    };
    QByteArray status;
    if (fsBytesResp >= 0) {
        // With a fixed length the data come first: a register of 6 bytes in the FS protocol needs
        // 10 bytes, of which the first 6 are data and the last 4 status. A shorter reply cannot be
        // split reliably and is raised as incomplete.
        if (r.size() < fsBytesResp + nst)
            throw incompleta();
        status = r.mid(fsBytesResp, nst);
        result = r.left(fsBytesResp);
    } else {
        if (r.size() < nst)
            throw incompleta();
        // With a variable length the order is reversed, since the end of the data is not known
        // beforehand: the status leads and the rest is the text, less its closing ETX.
        status = r.left(nst);
        result = r.mid(nst);
        if (result.endsWith('\x03'))
            result.chop(1);
    }
    // Stored before any error is raised, because VendeItem and CortaPapel catch the exception and
    // read fsST1 to learn whether the command was simply unknown.
    fsST1 = quint8(status.at(0));
    fsST2 = quint8(status.at(1));
    if (fs25MFD)
        fsST3 = quint8(status.at(2)) | (quint8(status.at(3)) << 8);

    // Low paper is reported as an event and the command goes on; it is not an error by itself.
    if (fsST1 & 0x40)
        DoOnMsgPoucoPapel();

    QString erro;
    // Paper end can show up in either place, as the top bit of ST1 or as ST3 code 11.
    const bool semPapel = (fsST1 & 0x80) || fsST3 == 11;
    if (fs25MFD) {
        // ST3 supplies the text when ST1 or ST2 is also non-zero; a code from 1 to 218 on its own
        // raises nothing here, apart from 11 through the paper test below. Codes above 218 have no
        // text in the table and are reported by number.
        if (fsST3 > 0 && fsST3 <= 218 && (fsST1 + fsST2) != 0)
            erro = TextoST3(fsST3) + QStringLiteral("\r\n");
        else if (semPapel)
            erro = TextoST3(11) + QStringLiteral("\r\n");
        else if (fsST3 > 218 && erroNoStatus(status))
            erro = QStringLiteral("Erro desconhecido (ST3 = %1)\r\n").arg(fsST3);
    } else {
        // The older protocol has no ST3, so each set bit adds its own line of text. ST1 = 0x04
        // gives entry 2, "Comando inexistente", and ST2 = 0x10 gives entry 8 + 4 = 12, "Alíquota
        // não programada".
        for (int bit = 0; bit < 8; ++bit) {
            if ((fsST1 >> bit) & 1) {
                // Bit 6, low paper, is skipped, and bit 1, open coupon, is skipped just for the
                // status request, where it is information and not a refusal.
                if (!(bit == 6 || (bit == 1 && statusRequest)))
                    erro += Mensagens().at(bit) + QStringLiteral("\r\n");
            }
            if ((fsST2 >> bit) & 1)
                erro += Mensagens().at(8 + bit) + QStringLiteral("\r\n");
        }
    }
    if (!erro.isEmpty()) {
        erro = QStringLiteral("Erro retornado pela Impressora: %1\r\n\r\n").arg(ModeloStr()) + erro;
        // Paper end is handed to its own handler instead of being raised at this point. If the
        // handler returns, the caller receives whatever data came with the reply.
        if (semPapel) {
            GravaLog(L(erro));
            DoOnErrorSemPapel();
            return result;
        }
        throw EVURiECFSemResposta(erro);
    }
    PausaAposComando(c);
    return result;
}

// Tells commands that merely query the printer from those that change or print something. An
// optional lead byte is ignored, so the bare and the prefixed form of a command give the same
// answer; an empty command is not a reading. A command added here must have no effect when sent
// twice.
bool TVURiECFBematech::ComandoDeLeitura(const QByteArray &c) const
{
    // The register read '#', the status (19), the flags (23), the rates (26), the partial
    // totals (27, 'W'), the subtotal (29), the COO (30), the last Z (">7"), the cheque (">0").
    const QByteArray b = !c.isEmpty() && (c.at(0) == ESC || c.at(0) == FS) ? c.mid(1) : c;
    if (b.isEmpty())
        return false;
    switch (quint8(b.at(0))) {
    case '#':
    case 19:
    case 23:
    case 26:
    case 27:
    case 29:
    case 30:
    case 'W': return true;
    case '>': return b == ">7" || b == ">0";
    default: return false;
    }
}

// Called with what has arrived so far and answers whether the reply is complete. The known-length
// case is a plain count; the rest of the method deals with fsBytesResp = -1.
bool TVURiECFBematech::VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite)
{
    const int nst = fs25MFD ? 4 : 2;
    if (fsBytesResp >= 0)
        return Retorno.size() >= fsBytesResp + nst;
    // Variable answer: status first, then the data up to ETX. Only a refusal is status alone.
    if (Retorno.size() < nst)
        return false;
    // A refusal brings no text, so waiting for an ETX would run into the timeout. Status bytes
    // that show acceptance mean that data are still to come.
    if (Retorno.size() == nst && erroNoStatus(Retorno))
        return true;
    // ETX is looked for in the last 6 bytes at most, and not among the leading status bytes, where
    // the value 3 can occur. With 2 status bytes and 5 received, just the last 3 are searched.
    if (Retorno.size() <= nst || !Retorno.right(qMin<qsizetype>(6, Retorno.size() - nst)).contains('\x03'))
        return false;
    // A byte 3 near the end does not prove the end, so the line is listened to a little longer.
    // Silence, which may surface as an exception, confirms that the reply is finished.
    QByteArray mais;
    try {
        if (Device())
            mais = Device()->LeString(EsperaAposETXms, 0, {});
    } catch (const std::exception &) {
        mais.clear();
    }
    // More data arrived, so that ETX was not the last byte. The data are kept and the deadline is
    // moved forward, since the printer is still transmitting and long readings can exceed one
    // timeout in total.
    if (!mais.isEmpty()) {
        Retorno += mais;
        TempoLimite = QDateTime::currentDateTime().addSecs(TimeOut());
        return false;
    }
    return true;
}

// One poll of the printer while it works: it returns true once a status reply arrives and false
// when another poll is needed. It talks to the device directly rather than through EnviaComando,
// which would overwrite the status and reply of the command being waited for.
bool TVURiECFBematech::VerificaFimImpressao(QDateTime &TempoLimite)
{
    if (!EmLinha(1)) {
        dorme(100);
        GravaLog("   " + horaLog() + " VerificaFimImpressao: ECF fora de linha");
        return false;
    }
    bool pronto = false;
    int ack = 0;
    try {
        const QByteArray frame = MontaPacote(cmd(19));
        GravaLog("   " + horaLog() + " VerificaFimImpressao: Pedindo o Status (19)");
        // Leftover bytes must go first, or one of them could be taken for the ACK of this request.
        Device()->Limpar();
        Device()->EnviaString(frame);
        ack = LeByteDoComando(1500);
        if (ack != 6)
            throw EVURiECFErro(QStringLiteral("ACK <> 6"));
        GravaLog("   " + horaLog() + " VerificaFimImpressao: ACK = 6, OK... Aguardando ST1 e ST2");
        // An ACK proves that the printer is alive, so the caller's deadline starts again and the
        // failure count returns to zero.
        TempoLimite = QDateTime::currentDateTime().addSecs(TimeOut());
        fsFalhasFimImpressao = 0;
        const QByteArray st = Device()->LeString(2000, fs25MFD ? 4 : 2, {});
        // Receiving the status is what counts; its content is not examined in this method.
        pronto = st.size() > 1;
    } catch (const std::exception &e) {
        // Esc in the wait window: no more polls.
        if (OperadorDesistiu())
            throw;
        // Failures are counted while a reply of variable length is pending and no ACK came. An ACK
        // without status is not counted, as the printer did react.
        if (ack != 6 && fsBytesResp < 0)
            ++fsFalhasFimImpressao;
        const Exception *ex = dynamic_cast<const Exception *>(&e);
        GravaLog("   " + horaLog() + " VerificaFimImpressao: ACK = " + QByteArray::number(ack)
                 + " - Falhas = " + QByteArray::number(fsFalhasFimImpressao) + " - Erro: "
                 + L(ex ? ex->Message() : QString::fromLocal8Bit(e.what())));
        pronto = false;
    }
    // Ten counted failures in a row are tolerated and the eleventh gives up, because any ACK in
    // between resets the counter.
    if (fsFalhasFimImpressao > 10)
        throw EVURiECFSemResposta(
            QStringLiteral("VerificaFimImpressao: Impressora %1 não está em linha").arg(ModeloStr()));
    return pronto;
}

// Reads one register: looks up its size, sets fsBytesResp, sends '#' with the register number as a
// byte and converts BCD to digits where the table says so. Text registers come back raw, so
// callers trim or decode them.
QByteArray TVURiECFBematech::RetornaInfoECF(const QString &Registrador)
{
    bool ok = false;
    // The number is cut to one byte, as the command has room for no more. Text that is not a
    // number reads register 0.
    const int reg = Registrador.trimmed().toInt(&ok) & 0xFF;
    const auto def = registrador(ok ? reg : 0);
    fsBytesResp = def.bytes;
    const QByteArray r = EnviaComando(QByteArray(1, '#') + char(ok ? reg : 0));
    return def.bcd ? BCDParaDigitos(r).trimmed() : r;
}

// Shorthand taking the register as a number; despite the name it returns raw bytes for registers
// that the table marks as not BCD.
QByteArray TVURiECFBematech::bcdInfo(int r) { return RetornaInfoECF(QString::number(r)); }

// ================================================================================================
// Activation

void TVURiECFBematech::Ativar()
{
    ExigePortaSerial(*this);
    // Activation runs the base opening first and then the initialisation below. That step forgets
    // cached identity and totals, since another printer may now be on the port, finds the protocol
    // and reads version, user and serial number.
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              fsNumVersao.clear();
              fsNumECF.clear();
              fsNumLoja.clear();
              fsNumCRO.clear();
              fsSubModeloECF.clear();
              fsTotalizadoresParciais.clear();
              fsNumCOOInicial.clear();
              fsNFCodCNF.clear();
              fsNFCodFPG.clear();
              fsProp.clear();
              fpMFD = fpTermica = false;
              fsArredonda = QLatin1Char(' ');
              fsNFValor = 0;

              // The FS protocol is tried first. Retentar is switched off for the trial, because
              // failing is the expected outcome on an ESC printer and should not lead to a retry;
              // the second attempt runs with the caller's setting restored.
              fs25MFD = true;
              const bool retentar = Retentar;
              Retentar = false;
              try {
                  EnviaComando(cmd(19));
                  Retentar = retentar;
              } catch (const std::exception &) {
                  Retentar = retentar;
                  fs25MFD = false;
                  EnviaComando(cmd(19));
              }
              if (fsACK != 6)
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora %1").arg(ModeloStr()));
              // GetNumVersao has to come first: it sets fpMFD, without which GetNumUsuarioMFD
              // reads nothing.
              GetNumVersao();
              GetNumUsuarioMFD();
              // Serial numbers with this prefix use 40 columns, which is the width that
              // linhasEmBlocos wraps text to.
              if (GetNumSerie().startsWith(QStringLiteral("5708")))
                  fpColunas = 40;
          });
}

// Returns the firmware version and, on the first call, also settles which kind of printer this is:
// fs25MFD, fpMFD, fpTermica and the submodel are set here. Later calls return the cached text and
// send nothing.
QString TVURiECFBematech::GetNumVersao()
{
    if (!fsNumVersao.isEmpty())
        return fsNumVersao;
    const bool retentar = Retentar;
    const int timeout = TimeOut();
    // Registers that a printer does not have are probed below, so the wait is cut to one second
    // without retries. Restaura puts both settings back on return and on an exception.
    Retentar = false;
    setTimeOut(1);
    struct Restaura
    {
        TVURiECFBematech *d;
        bool r;
        int t;
        ~Restaura()
        {
            d->Retentar = r;
            d->setTimeOut(t);
        }
    } restaura{this, retentar, timeout};
    try {
        // Register 41 exists just on printers of the newer protocol. Its answer sets fs25MFD, and
        // its three BCD bytes make a version of six digits.
        fsNumVersao = QString::fromLatin1(bcdInfo(41).trimmed());
        fs25MFD = true;
        try {
            // Characters 16 to 35 of register 60 hold the submodel; the texts searched for mark
            // thermal printers with MFD. If this read fails the version remains valid and the
            // flags keep their earlier value.
            const QByteArray sub = RetornaInfoECF(QStringLiteral("60")).trimmed();
            fsSubModeloECF = QString::fromLatin1(Copia(sub, 16, 20));
            fpTermica = fpMFD = sub.contains("TH ") || sub.contains("VIRTUAL ");
        } catch (const std::exception &) {
        }
    } catch (const std::exception &) {
        fpMFD = false;
        // Older printers give the version in register 1 with four digits, so 0310 is later
        // compared as 310 against limits such as 300 and 310.
        fsNumVersao = QString::fromLatin1(bcdInfo(1).trimmed());
    }
    return fsNumVersao;
}

QString TVURiECFBematech::GetNumUsuarioMFD()
{
    // The user number of the MFD: the printer's current user (register 11), two digits.
    if (fsProp.isEmpty() && fpMFD) {
        try {
            // Register 11 comes as four digits and is reduced to two: 0001 becomes "01". On
            // failure fsProp stays empty and the next call tries again.
            fsProp = QString::fromLatin1(Zeros(Inteiro(bcdInfo(11)), 2));
        } catch (const std::exception &) {
        }
    }
    return fsProp;
}

// ================================================================================================
// State and getters

TVURiECFEstado TVURiECFBematech::GetEstado()
{
    // Works from the strongest sign to the weakest: the flags of register 17, then an open
    // non-fiscal document or report, then the block after a Z, and last the dates. An exception on
    // the way leaves fpEstado at the value reached so far.
    fpEstado = TVURiECFEstado::estNaoInicializada;
    if (!Ativo())
        return fpEstado;
    fpEstado = TVURiECFEstado::estDesconhecido;
    const quint8 b = quint8(DriverKit::Byte(RetornaInfoECF(QStringLiteral("17")), 0));
    // Payment is tested before sale, so a coupon with both bits set is reported as being in
    // payment.
    if (b & 0x02)
        fpEstado = TVURiECFEstado::estPagamento;
    else if (b & 0x01)
        fpEstado = TVURiECFEstado::estVenda;
    else if (fpMFD && fpTermica) {
        // Register 65 is read on thermal MFD printers when no fiscal coupon is open. If it fails
        // the state is still unknown, and the checks below decide between blocked, free and Z
        // required.
        try {
            const quint8 s = quint8(DriverKit::Byte(RetornaInfoECF(QStringLiteral("65")), 0));
            if (s & 0x01)
                fpEstado = TVURiECFEstado::estNaoFiscal;
            else if (s & 0x06)
                fpEstado = TVURiECFEstado::estRelatorio;
        } catch (const std::exception &) {
        }
    }
    if (fpEstado == TVURiECFEstado::estDesconhecido) {
        if (b & 0x08)
            fpEstado = TVURiECFEstado::estBloqueada;
        else {
            fpEstado = TVURiECFEstado::estLivre;
            // Register 27 is the date of the open movement and zeros mean that there is none. If
            // it differs from the printer's own date, a Z is pending: movement 050324 with the
            // clock at 060324 gives estRequerZ.
            const QByteArray mov = bcdInfo(27);
            if (mov != "000000" && mov != Copia(bcdInfo(23), 1, 6))
                fpEstado = TVURiECFEstado::estRequerZ;
        }
    }
    return fpEstado;
}

QDateTime TVURiECFBematech::GetDataHora()
{
    // Twelve digits: ddmmyy in positions 1 to 6 and hhmmss in 7 to 12. Positions passed to Copia
    // start at 1 throughout.
    const QByteArray d = bcdInfo(23);
    return DataHora(Copia(d, 1, 6), Copia(d, 7, 6));
}

QString TVURiECFBematech::GetNumCupom()
{
    // Three BCD bytes, hence six digits with their leading zeros kept.
    fsBytesResp = 3;
    return QString::fromLatin1(BCDParaDigitos(EnviaComando(cmd(30))).trimmed());
}

QString TVURiECFBematech::GetNumECF()
{
    // Cached until the next activation, which clears it, as the number is not expected to change
    // while the port is open.
    if (fsNumECF.isEmpty())
        fsNumECF = QString::fromLatin1(bcdInfo(14));
    return fsNumECF;
}

QString TVURiECFBematech::GetNumLoja()
{
    if (fsNumLoja.isEmpty())
        fsNumLoja = QString::fromLatin1(bcdInfo(15));
    return fsNumLoja;
}

QString TVURiECFBematech::GetNumSerie()
{
    // The newer protocol has a longer serial number in register 40. It is tried without retries,
    // and if it fails the short one in register 0 is returned instead.
    if (fs25MFD) {
        const bool retentar = Retentar;
        Retentar = false;
        try {
            const QString s = QString::fromLatin1(RetornaInfoECF(QStringLiteral("40")).trimmed());
            Retentar = retentar;
            return s;
        } catch (const std::exception &) {
            Retentar = retentar;
        }
    }
    return QString::fromLatin1(RetornaInfoECF(QStringLiteral("0")).trimmed());
}

QString TVURiECFBematech::GetNumSerieMFD()
{
    return fpMFD ? QString::fromLatin1(RetornaInfoECF(QStringLiteral("58")).trimmed()) : QString();
}

double TVURiECFBematech::GetSubtotal()
{
    // With a non-fiscal document open, bit 0 of register 65, the running total is in register 66;
    // otherwise command 29 gives the subtotal of the fiscal coupon. Both are 14 digits with two
    // decimals.
    if (fpMFD && (quint8(DriverKit::Byte(RetornaInfoECF(QStringLiteral("65")), 0)) & 0x01))
        return Valor(bcdInfo(66), 2);
    fsBytesResp = 7;
    return Valor(BCDParaDigitos(EnviaComando(cmd(29))), 2);
}

double TVURiECFBematech::GetTotalPago()
{
    const QByteArray r = bcdInfo(22);
    // When the register does not yield a valid number, the sum kept by EfetuaPagamento is
    // returned. That is why fsTotalPago is reset when a coupon opens, sells, closes or is
    // cancelled.
    if (Inteiro(r, -1) < 0)
        return fsTotalPago;
    return ArredondaECF::MeioAcima(Valor(r, 2), 2);
}

QString TVURiECFBematech::GetNumReducoesZRestantes()
{
    return fpMFD ? QString::fromLatin1(bcdInfo(59)) : QString();
}

QString TVURiECFBematech::GetCNPJ()
{
    if (fs25MFD)
        return QString::fromLatin1(RetornaInfoECF(QStringLiteral("42")).trimmed());
    // The older protocol keeps the owner's data together in register 2, with the CNPJ in the first
    // 18 characters; the newer one has a register for it.
    return QString::fromLatin1(Copia(RetornaInfoECF(QStringLiteral("2")).trimmed(), 1, 18));
}

QString TVURiECFBematech::GetIE()
{
    if (fs25MFD)
        return QString::fromLatin1(RetornaInfoECF(QStringLiteral("43")).trimmed());
    return QString::fromLatin1(Copia(RetornaInfoECF(QStringLiteral("2")).trimmed(), 19, 18));
}

QString TVURiECFBematech::GetIM()
{
    if (fs25MFD)
        return QString::fromLatin1(RetornaInfoECF(QStringLiteral("44")).trimmed());
    return QString::fromLatin1(Copia(RetornaInfoECF(QStringLiteral("2")).trimmed(), 37, 18));
}

QByteArray TVURiECFBematech::GetCliche() { return RetornaInfoECF(QStringLiteral("13")); }
QString TVURiECFBematech::GetUsuarioAtual() { return QString::fromLatin1(bcdInfo(11)); }

QDateTime TVURiECFBematech::GetDataHoraSB()
{
    // Asked of the base class just while the printer is free; in other states an invalid date is
    // returned, which callers have to test for.
    return GetEstado() == TVURiECFEstado::estLivre ? TVURiECFClass::GetDataHoraSB() : QDateTime();
}

QString TVURiECFBematech::GetSubModeloECF()
{
    if (fs25MFD && fsSubModeloECF.isEmpty())
        fsSubModeloECF = QString::fromLatin1(RetornaInfoECF(QStringLiteral("60")).trimmed());
    return fsSubModeloECF;
}

QDateTime TVURiECFBematech::GetDataMovimento() { return DataHora(bcdInfo(27)); }

QDateTime TVURiECFBematech::GetDataHoraUltimaReducaoZ()
{
    const QByteArray d = bcdInfo(26);
    return DataHora(Copia(d, 1, 6), Copia(d, 7, 6));
}

double TVURiECFBematech::GetGrandeTotal() { return ArredondaECF::MeioAcima(Valor(bcdInfo(3), 2), 2); }

QString TVURiECFBematech::GetNumCRO()
{
    if (fsNumCRO.isEmpty())
        fsNumCRO = QString::fromLatin1(bcdInfo(10));
    return fsNumCRO;
}

namespace {
// Runs a reading and turns a failure into an empty value, for counters that some printers with MFD
// may refuse. The caller then cannot tell a refusal from a register that came back empty.
template <class F>
QString ouVazio(F &&f)
{
    try {
        return f();
    } catch (const std::exception &) {
        return {};
    }
}
} // namespace

QString TVURiECFBematech::GetNumCCF()
{
    return fpMFD ? ouVazio([&] { return QString::fromLatin1(bcdInfo(55)); }) : QString();
}
QString TVURiECFBematech::GetNumGNF() { return QString::fromLatin1(bcdInfo(7)); }
QString TVURiECFBematech::GetNumGRG()
{
    return fpMFD ? ouVazio([&] { return QString::fromLatin1(bcdInfo(54)); }) : QString();
}
QString TVURiECFBematech::GetNumCDC()
{
    return fpMFD ? ouVazio([&] { return QString::fromLatin1(bcdInfo(52)); }) : QString();
}
QString TVURiECFBematech::GetNumCFC() { return QString::fromLatin1(bcdInfo(8)); }
QString TVURiECFBematech::GetNumGNFC() { return QString::fromLatin1(bcdInfo(53)); }
QString TVURiECFBematech::GetNumCRZ() { return QString::fromLatin1(bcdInfo(9)); }
QString TVURiECFBematech::GetNumCFD() { return QString::fromLatin1(bcdInfo(56)); }
QString TVURiECFBematech::GetNumNCN() { return QString::fromLatin1(bcdInfo(57)); }

// Reads the stored data of the last Z: 308 BCD bytes, giving 616 digits. Offsets used on the
// result therefore count digits from 1, not bytes.
QByteArray TVURiECFBematech::blocoUltimaZ()
{
    fsBytesResp = 308;
    return BCDParaDigitos(EnviaComando(QByteArrayLiteral(">7"), 5));
}

// Gross sales of the day are the current grand total less the grand total stored by the last Z:
// 1500.00 now and 1200.00 then gives 300.00. It also sets fsNumCOOInicial, which GetNumCOOInicial
// depends on.
double TVURiECFBematech::GetVendaBruta()
{
    double ultimaZ = 0;
    try {
        const QByteArray d = blocoUltimaZ();
        ultimaZ = Valor(Copia(d, 3, 18), 2);
        // The first document after the Z has the number following the Z's own COO: a stored 001200
        // gives "1201", without leading zeros.
        fsNumCOOInicial = QString::number(Inteiro(Copia(d, 569, 6)) + 1);
    } catch (const std::exception &) {
        // Without a readable last Z nothing is subtracted, so the result is the whole grand total.
        ultimaZ = 0;
    }
    return ArredondaECF::MeioAcima(GetGrandeTotal() - ultimaZ, 2);
}

double TVURiECFBematech::GetTotalTroco()
{
    fsBytesResp = 1925;
    // The space is byte 32, so this reads register 32, the payment table. It is sent by hand
    // instead of through RetornaInfoECF in order to give this long reply its own 8 second timeout.
    const QByteArray r = EnviaComando(QByteArrayLiteral("# "), 8);
    return ArredondaECF::MeioAcima(Valor(BCDParaDigitos(Copia(r, 1344, 10)), 4), 4);
}

double TVURiECFBematech::GetTotalAcrescimos() { return ArredondaECF::MeioAcima(Valor(bcdInfo(30), 2), 2); }
double TVURiECFBematech::GetTotalCancelamentos() { return ArredondaECF::MeioAcima(Valor(bcdInfo(4), 2), 2); }
double TVURiECFBematech::GetTotalDescontos() { return ArredondaECF::MeioAcima(Valor(bcdInfo(5), 2), 2); }

QByteArray TVURiECFBematech::totaisParciais()
{
    // One reply serves the totals of rates, sangria and suprimento, so reading several of them
    // costs a single exchange. Methods that change totals must clear the cache, or old amounts
    // would be returned.
    if (fsTotalizadoresParciais.isEmpty()) {
        // The two protocols use different commands and layouts, 436 or 219 bytes. A position taken
        // from one is wrong in the other, which is why callers choose the offset by fs25MFD.
        if (fpMFD || fs25MFD) {
            fsBytesResp = 436;
            fsTotalizadoresParciais = EnviaComando(QByteArrayLiteral("W"), 5);
        } else {
            fsBytesResp = 219;
            fsTotalizadoresParciais = EnviaComando(cmd(27), 15);
        }
    }
    return fsTotalizadoresParciais;
}

double TVURiECFBematech::totalParcial(int posicao)
{
    // The position is counted in bytes from 1. Seven BCD bytes make 14 digits, the last two being
    // cents: 00000000012345 is 123.45.
    return Valor(BCDParaDigitos(Copia(totaisParciais(), posicao, 7)), 2);
}

QString TVURiECFBematech::GetNumCOOInicial()
{
    try {
        if (fpMFD) {
            // Digits 7 to 12 of register 72 are a document number, and the day's first is taken as
            // that plus 2 but not beyond the current COO: 1200 with the counter at 1201 gives
            // 001201.
            qint64 c = Inteiro(Copia(bcdInfo(72), 7, 6));
            if (c > 0)
                c = qMin<qint64>(c + 2, Inteiro(GetNumCupom().toLatin1()));
            if (c > 0)
                fsNumCOOInicial = QString::fromLatin1(Zeros(c, 6));
        }
        // Nothing usable came from the register and nothing was known before, so GetVendaBruta is
        // called for its side effect of filling fsNumCOOInicial. Its return value is not needed.
        if (fsNumCOOInicial.isEmpty())
            GetVendaBruta();
    } catch (const std::exception &) {
        GetVendaBruta();
    }
    return fsNumCOOInicial;
}

int TVURiECFBematech::GetNumUltItem() { return int(Inteiro(bcdInfo(12))); }

bool TVURiECFBematech::GetGavetaAberta()
{
    fsBytesResp = 1;
    return DriverKit::Byte(EnviaComando(cmd(23)), 0) != 0;
}

// Bit 2 of the same flag byte in which GetEstado reads the coupon state.
bool TVURiECFBematech::GetHorarioVerao() { return quint8(DriverKit::Byte(RetornaInfoECF(QStringLiteral("17")), 0)) & 0x04; }

bool TVURiECFBematech::GetArredonda()
{
    // A space means not read yet; S or N is the answer kept afterwards. VendeItem asks for this
    // with each percentage adjustment, so the cache saves an exchange per item.
    if (fsArredonda == QLatin1Char(' '))
        fsArredonda = DriverKit::Byte(RetornaInfoECF(QStringLiteral("28")), 0) != 0 ? QLatin1Char('S') : QLatin1Char('N');
    return fsArredonda == QLatin1Char('S');
}

bool TVURiECFBematech::GetChequePronto()
{
    fsBytesResp = 1;
    // The flag has inverted sense: bit 0x20 set means that no cheque is in place.
    return !(quint8(DriverKit::Byte(EnviaComando(QByteArrayLiteral(">0")), 0)) & 0x20);
}

bool TVURiECFBematech::GetParamDescontoISSQN()
{
    return fpMFD && (quint8(DriverKit::Byte(RetornaInfoECF(QStringLiteral("76")), 0)) & 0x10);
}

// ================================================================================================
// Coupon

void TVURiECFBematech::AbreCupom()
{
    // The consumer's data are optional and travel with the opening command in fixed widths of 29,
    // 30 and 80. The older protocol receives just the document. Name and address are appended only
    // when a document is present.
    QByteArray consumidor;
    TVURiECFConsumidor &c = Consumidor();
    if (!c.Documento().trimmed().isEmpty()) {
        consumidor = Direita(CodificarPaginaDeCodigoECF(c.Documento().trimmed()), 29);
        if (fs25MFD) {
            if (!c.Nome().trimmed().isEmpty())
                consumidor += Direita(CodePage::toWindows1252(c.Nome().trimmed()), 30);
            if (!c.Endereco().trimmed().isEmpty())
                consumidor += Direita(CodePage::toWindows1252(c.Endereco().trimmed()), 80);
        }
    }
    AguardaImpressao = true;
    EnviaComando(cmd(0) + consumidor, 10);
    // Marked after the command succeeded. FechaCupom reads this flag and prints the consumer in
    // the footer if the data did not go with the opening.
    c.setEnviado(!consumidor.isEmpty());
    fsTotalPago = 0;
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::VendeItem(const QString &Codigo, const QString &DescricaoIn, const QString &AliquotaECF,
                                 double Qtd, double ValorUnitario, double ValorDescontoAcrescimo,
                                 const QString &UnidadeIn, const QString &TipoDescontoAcrescimo,
                                 const QString &DescontoAcrescimo, int CodDepartamento)
{
    // The field holds seven digits with three decimals, so 9999 goes out as 9999000. The limit
    // itself is accepted.
    if (Qtd > 9999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 9999."));
    // The component hands the description over already in the printer's code page.
    const QByteArray Descricao = CodePage::toWindows1252(DescricaoIn.trimmed());
    const QByteArray Unidade = Direita(CodificarPaginaDeCodigoECF(UnidadeIn), 2);
    const QByteArray aliq = L(AliquotaECF);
    const bool pct = TipoDescontoAcrescimo == QStringLiteral("%");
    const bool acrescimo = DescontoAcrescimo != QStringLiteral("D");

    // Form A: the extended item of the MFD printers that round.
    if (fpMFD && ArredondaItemMFD) {
        // Discount and surcharge are sent one after the other and each ends in a NUL, which allows
        // a percentage of four digits or an amount of eight. Four zeros stand for no adjustment;
        // 10 percent becomes 1000.
        QByteArray desc = QByteArrayLiteral("0000") + '\0', acr = QByteArrayLiteral("0000") + '\0';
        if (ValorDescontoAcrescimo != 0) {
            const QByteArray v = Numero(ValorDescontoAcrescimo, 2, pct ? 4 : 8) + '\0';
            (DescontoAcrescimo == QStringLiteral("A") ? acr : desc) = v;
        }
        const QByteArray c = QByteArrayLiteral(">I") + Direita(L(Codigo), 14) + aliq + Unidade + Numero(Qtd, 3, 7)
            + Numero(ValorUnitario, 3, 8) + desc + acr + Descricao + '\0';
        try {
            EnviaComando(c);
        } catch (const EVURiECFSemResposta &) {
            // Bit 2 of ST1 means "Comando inexistente". Any other refusal concerns the sale itself
            // and is passed on, since another form of the command would not cure it.
            if (!(fsST1 & 0x04))
                throw;
            // The printer does not know the extended item: this sale goes by the other forms; the
            // setting itself stays as the operator chose it.
            const bool antes = ArredondaItemMFD;
            ArredondaItemMFD = false;
            try {
                VendeItem(Codigo, DescricaoIn, AliquotaECF, Qtd, ValorUnitario, ValorDescontoAcrescimo, UnidadeIn,
                          TipoDescontoAcrescimo, DescontoAcrescimo, CodDepartamento);
            } catch (...) {
                ArredondaItemMFD = antes;
                throw;
            }
            ArredondaItemMFD = antes;
            // The nested call has already sold the item and reset the totals, so nothing remains
            // to be done here.
            return;
        }
    } else if (fs25MFD || (acrescimo && ValorDescontoAcrescimo > 0)) {
        // Form B.
        qint64 v = 0;
        // This form carries the adjustment as an amount in cents, so a percentage is worked out
        // here: 10 percent on 2 x 12.50 is 10 * 25.00 = 250 cents. The division by 100 and the
        // conversion to cents cancel out.
        if (!pct)
            v = std::llround(ValorDescontoAcrescimo * 100);
        else {
            const double total = ValorUnitario * Qtd;
            // The amount must agree with the printer's own arithmetic, so its rounding setting is
            // consulted: 5 percent of 3.33 is 16.65 cents, which becomes 17 when the printer
            // rounds and 16 when it truncates.
            if (GetArredonda())
                v = std::llround(ArredondaECF::ParEven(ValorDescontoAcrescimo * ArredondaECF::ABNT(total, 2), 0));
            else
                v = qint64(ArredondaECF::Trunca(ValorDescontoAcrescimo * ArredondaECF::ABNT(total, 2), 0));
        }
        // Both ten-digit fields are present in the command; the one that does not apply stays at
        // zero.
        QByteArray desc = QByteArray(10, '0'), acr = QByteArray(10, '0');
        (DescontoAcrescimo == QStringLiteral("D") ? desc : acr) = Zeros(v, 10);
        // Fields up to the unit have fixed widths, while the code and the description vary in
        // length and each ends in a NUL. The description is limited to 200 bytes.
        const QByteArray c = QByteArrayLiteral("?") + aliq + Numero(ValorUnitario, 3, 9) + Numero(Qtd, 3, 7) + desc
            + acr + "01" + QByteArray(20, '0') + Unidade + L(Codigo.trimmed()) + '\0' + Descricao.left(200) + '\0';
        EnviaComando(c);
    } else {
        // Form C.
        const bool qtdFracao = std::fabs(Qtd - std::round(Qtd)) > 1e-9;
        const QByteArray qtd = qtdFracao ? Numero(Qtd, 3, 7) : Numero(Qtd, 0, 4);
        // A price with a third decimal needs another command, since the eight digits mean
        // something else there: 1.234 is command 56 with 00001234, and 1.23 is command 9 with
        // 00000123. The tolerance absorbs binary rounding of the product.
        const bool tresCasas = std::fabs(ValorUnitario * 100 - std::round(ValorUnitario * 100)) > 1e-6;
        const QByteArray preco = tresCasas ? Numero(ValorUnitario, 3, 8) : Numero(ValorUnitario, 2, 8);
        const char byteCmd = tresCasas ? 56 : 9;
        const QByteArray desconto = Numero(ValorDescontoAcrescimo, 2, pct ? 4 : 8);
        // From version 300 on, the unit and a long description can be sent ahead as separate
        // commands. They must precede the item, whose own description field holds 29 characters,
        // so a text of 30 or more needs the extra command.
        const int versao = int(Inteiro(L(GetNumVersao())));
        if (versao >= 300 && !Unidade.trimmed().isEmpty())
            EnviaComando(QByteArrayLiteral(">3") + Unidade);
        if (DescricaoGrande && Descricao.size() >= 30 && versao >= 300)
            EnviaComando(QByteArrayLiteral(">4") + Descricao.left(200));
        EnviaComando(QByteArray(1, byteCmd) + Direita(L(Codigo), 13) + Direita(Descricao, 29) + aliq + qtd + preco
                     + desconto);
    }
    fsTotalPago = 0;
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::VendeItemEx(const TVURiECFItemEx &Item)
{
    if (Item.Qtd > 9999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 9999."));
    // Helpers that keep each field at its exact width. The command has no separators, so the
    // printer finds a field by position alone and the order of the lines below must not change.
    auto texto = [this](const QString &t, int n) { return Direita(CodificarPaginaDeCodigoECF(t), n); };
    auto cem = [](double v, int digitos) { return Numero(v, 2, digitos); };
    // An empty option becomes a blank, because leaving the character out would shift all the
    // fields after it.
    auto primeiro = [](const QString &t) { return t.isEmpty() ? QByteArray(" ") : L(t.left(1)); };
    QByteArray c(1, '\x0A');
    c += Direita(L(Item.Codigo), 14);
    c += Direita(L(Item.EAN13), 13);
    // The component hands the description over already in the printer's code page.
    c += Direita(CodePage::toWindows1252(Item.Descricao), 120);
    c += Direita(L(Item.AliquotaICMS), 2);
    c += texto(Item.Unidade, 2);
    // The number of decimals comes from the item while the width stays fixed. With 3 decimals a
    // quantity of 1.5 is 0001500, and with 2 decimals it is 0000150.
    c += Numero(Item.Qtd, Item.CasasDecimaisQtde, 7);
    c += Numero(Item.ValorUnitario, Item.CasasDecimaisValor, 8);
    c += L(QString(Item.ArredondaTrunca));
    c += primeiro(Item.TipoDescontoAcrescimo);
    c += cem(Item.ValorDescontoAcrescimo, 8);
    c += Direita(L(Item.NCM), 8);
    c += Direita(L(Item.CFOP), 4);
    c += Direita(L(Item.CST_ICMS), 2);
    // Written without padding, so the value has to be a single digit to keep the following fields
    // in place. The same holds for the two modality codes further down.
    c += QByteArray::number(Item.OrigemProduto);
    c += Direita(L(Item.CSOSN), 3);
    c += cem(Item.ValorBaseCalculoSN, 8);
    c += cem(Item.ValorICMSRetidoSN, 8);
    c += texto(Item.InformacaoAdicional, 80);
    c += primeiro(Item.DescontoAcrescimo);
    c += Esquerda(L(Item.CodigoIBGE.trimmed()), 7, '0');
    c += QByteArray::number(Item.ModalidadeBCICMS);
    c += cem(Item.PercentualReducaoBCICMS, 4);
    c += QByteArray::number(Item.ModalidadeBCICMSST);
    c += cem(Item.PercentualMargemICMSST, 4);
    c += cem(Item.PercentualReducaoBCICMSST, 4);
    c += cem(Item.ValorReducaoBCICMSST, 15);
    c += cem(Item.AliquotaICMSST, 4);
    c += cem(Item.ValorICMSST, 15);
    c += cem(Item.ValorICMSDesonerado, 15);
    c += Zeros(Item.MotivoDesoneracaoICMS, 2);
    c += cem(Item.AliquotaCalculoCreditoSN, 4);
    c += cem(Item.ValorCreditoICMSSN, 15);
    c += cem(Item.TotalDosTributos, 8);
    c += Direita(L(Item.CST_PIS), 2);
    c += cem(Item.BaseCalculoPIS, 15);
    c += cem(Item.AliquotaPIS, 4);
    c += cem(Item.ValorPIS, 15);
    c += cem(Item.QuantidadeVendidaPIS, 15);
    c += cem(Item.ValorAliquotaPIS, 15);
    c += Direita(L(Item.CST_COFINS), 2);
    c += cem(Item.BaseCalculoCOFINS, 15);
    c += cem(Item.AliquotaCOFINS, 4);
    c += cem(Item.ValorCOFINS, 15);
    c += cem(Item.QuantidadeVendidaCOFINS, 15);
    c += cem(Item.ValorAliquotaCOFINS, 15);
    EnviaComando(c);
    fsTotalPago = 0;
    fsTotalizadoresParciais.clear();
    // The CEST goes in a separate command that names the item by number, which is known once the
    // sale has been accepted. A CEST without digits sends nothing, and a short one is filled with
    // zeros to seven digits.
    const QByteArray cest = SoDigitos(L(Item.CEST));
    if (!cest.isEmpty())
        EnviaComando(QByteArrayLiteral(">_C") + Zeros(GetNumUltItem(), 3) + Esquerda(cest, 7, '0'));
}

void TVURiECFBematech::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                                     const QString &TipoDescontoAcrescimo, int NumItem)
{
    if (!fs25MFD)
        throw EVURiECFErro(QStringLiteral("Desconto ou acréscimo em item anterior não disponível neste modelo de ECF."));
    // Zero means the last item sold. The number is fetched before the command is built, because
    // fetching it is an exchange of its own.
    const int item = NumItem == 0 ? GetNumUltItem() : NumItem;
    const bool pct = TipoDescontoAcrescimo == QStringLiteral("%");
    // The width tells the two kinds of adjustment apart: a 5 percent discount on item 7 is ]D007
    // followed by 0500, while an amount takes eight digits.
    EnviaComando(QByteArrayLiteral("]") + (DescontoAcrescimo == QStringLiteral("A") ? 'A' : 'D') + Zeros(item, 3)
                 + Numero(ValorDescontoAcrescimo, 2, pct ? 4 : 8));
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto)
{
    if (!fs25MFD)
        throw EVURiECFErro(
            QStringLiteral("Cancelamento de desconto ou acréscimo em item não disponível neste modelo de ECF."));
    const int item = NumItem == 0 ? GetNumUltItem() : NumItem;
    // Names the kind and the item but no value; the printer already holds the amount that is to be
    // undone.
    EnviaComando(QByteArrayLiteral("r") + (TipoAcrescimoDesconto == QStringLiteral("A") ? 'A' : 'D') + Zeros(item, 3));
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // The sign of the value chooses between discount and surcharge; zero goes out as a surcharge
    // of zero.
    EnviaComando(QByteArrayLiteral(" ") + (DescontoAcrescimo < 0 ? 'd' : 'a') + Numero(DescontoAcrescimo, 2, 14));
    fsTotalPago = 0;
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao,
                                       bool, int)
{
    EnviaComando(QByteArrayLiteral("H") + L(CodFormaPagto) + Numero(Valor, 2, 14) + Observacao.left(80));
    // Added after the printer accepted the payment, so a refused one does not count. GetTotalPago
    // falls back on this sum.
    fsTotalPago += ArredondaECF::MeioAcima(Valor, 2);
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::FechaCupom(const QByteArray &Observacao, int)
{
    // Builds the footer in order: consumer, then the caller's message, then the operator. Total
    // and cache are reset after the command succeeds, so after a failed close they still describe
    // the open coupon.
    QByteArray t;
    TVURiECFConsumidor &c = Consumidor();
    // Printed here just when AbreCupom did not send the consumer already, otherwise the data would
    // appear twice. The address depends on a name being present.
    if (!c.Enviado() && !c.Documento().isEmpty()) {
        t = "CNPJ/CPF: " + CodificarPaginaDeCodigoECF(c.Documento()) + '\n';
        if (!c.Nome().isEmpty()) {
            t += "Nome: " + CodePage::toWindows1252(c.Nome()) + '\n';
            if (!c.Endereco().isEmpty())
                t += "Endereco: " + CodePage::toWindows1252(c.Endereco()) + '\n';
        }
    }
    t += Observacao;
    if (!Operador.isEmpty()) {
        if (!t.isEmpty())
            t += '\n';
        t += "Operador: " + CodificarPaginaDeCodigoECF(Operador);
    }
    if (!t.endsWith('\n'))
        t += '\n';
    AguardaImpressao = true;
    EnviaComando(QByteArrayLiteral("\"") + t.left(492), 15);
    fsTotalPago = 0;
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::CancelaCupom(int)
{
    // Bit 0x20 of register 17 tells that the coupon can be cancelled as it stands. Without it some
    // preparation is needed, and that differs between the protocols.
    const quint8 b = quint8(DriverKit::Byte(RetornaInfoECF(QStringLiteral("17")), 0));
    bool vendeuItem = false;
    if (!(b & 0x20)) {
        if (fs25MFD) {
            quint8 s = 0;
            try {
                s = quint8(DriverKit::Byte(RetornaInfoECF(QStringLiteral("65")), 0));
            } catch (const std::exception &) {
                s = 0;
            }
            // Register 65 can show, with bit 0x40, that another command has to go before the
            // cancellation. Its failure is ignored, because the cancellation that follows will
            // report the real problem.
            if (s & 0x40) {
                try {
                    AguardaImpressao = true;
                    EnviaComando(QByteArrayLiteral("f"), 5);
                } catch (const std::exception &) {
                }
            }
        } else if (b & 0x01) {
            // An ESC-protocol coupon with no item cannot be cancelled: one item is sold first, and
            // taken back when the cancel fails.
            VendeItem(QStringLiteral("00000"), QStringLiteral("CUPOM SERA CANCELADO"), QStringLiteral("NN"), 1, 0.01, 0,
                      QString(), QStringLiteral("%"), QStringLiteral("D"), -1);
            vendeuItem = true;
        }
    }
    try {
        AguardaImpressao = true;
        EnviaComando(cmd(14), 15);
    } catch (...) {
        // Takes back the one-cent item sold above so that the coupon is left as it was found. A
        // failure here is swallowed in order that the caller sees the original error from the
        // cancellation.
        if (vendeuItem) {
            try {
                CancelaItemVendido(GetNumUltItem());
            } catch (const std::exception &) {
            }
        }
        throw;
    }
    fsTotalPago = 0;
    fsTotalizadoresParciais.clear();
    // Printers without MFD get the closing command in any case, with a refusal ignored. With MFD
    // the state is checked first, so the command is sent just when a report is really open.
    bool fecha = !fpMFD;
    if (fpMFD) {
        try {
            fecha = GetEstado() == TVURiECFEstado::estRelatorio;
        } catch (const std::exception &) {
        }
    }
    if (fecha) {
        try {
            FechaRelatorio();
        } catch (const std::exception &) {
        }
    }
}

void TVURiECFBematech::CancelaItemVendido(int NumItem)
{
    // The item goes as four digits here, whereas the adjustment commands use three.
    EnviaComando(cmd(31) + Zeros(NumItem, 4));
    fsTotalizadoresParciais.clear();
}

// ================================================================================================
// Non-fiscal

void TVURiECFBematech::NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                         const QByteArray &Obs, int IndiceBMP)
{
    // The newer protocol has separate commands for opening, item, payment and closing, and the
    // base class takes over from here. The older one prints the whole receipt with the single
    // command below.
    if (fs25MFD) {
        TVURiECFClass::NaoFiscalCompleto(CodCNF, Valor, CodFormaPagto, Obs, IndiceBMP);
        return;
    }
    TVURiECFFormaPagamento *fpg = AchaFPGIndice(CodFormaPagto);
    // The command carries the payment's description and not its code, so the entry must exist in
    // the loaded table.
    if (!fpg)
        throw EVURiECFErro(QStringLiteral("Forma de pagamento: %1 não encontrada").arg(CodFormaPagto));
    AguardaImpressao = true;
    EnviaComando(cmd(25) + L(CodCNF) + Numero(Valor, 2, 14) + Direita(CodificarPaginaDeCodigoECF(fpg->Descricao), 16),
                 13);
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    // Printers of the older protocol have no opening command. For them nothing is sent here: the
    // methods that follow collect item, value and payment, and FechaNaoFiscal sends them together.
    if (fs25MFD) {
        QByteArray t = CodificarPaginaDeCodigoECF(CPF_CNPJ);
        while (t.endsWith(' '))
            t.chop(1);
        if (!t.isEmpty()) {
            t = Direita(t, 29);
            if (!Nome.isEmpty())
                t += Direita(CodificarPaginaDeCodigoECF(Nome), 30);
            if (!Endereco.isEmpty())
                t += Direita(CodificarPaginaDeCodigoECF(Endereco), 80);
        }
        AguardaImpressao = true;
        EnviaComando(QByteArrayLiteral("M") + t, 5);
    }
    fsNFValor = 0;
    fsNFCodCNF.clear();
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &)
{
    if (fs25MFD) {
        QString c = CodCNF;
        // Sangria and suprimento have letter codes in the table of receipts, but the command
        // expects numbers, 29 and 30.
        if (c == QStringLiteral("SA"))
            c = QStringLiteral("29");
        else if (c == QStringLiteral("SU"))
            c = QStringLiteral("30");
        EnviaComando(QByteArrayLiteral("N") + L(c) + Numero(Valor, 2, 14));
        fsNFValor = 0;
        fsNFCodCNF.clear();
    } else {
        // The single command of the older protocol has room for one item. A code already stored
        // therefore means a second item, which is refused before anything changes.
        if (!fsNFCodCNF.isEmpty())
            throw EVURiECFErro(QStringLiteral("Essa versão de ECF apenas permite o registro de 1 Item não Fiscal"));
        fsNFCodCNF = CodCNF;
        fsNFValor = Valor;
    }
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &)
{
    // In the older protocol the adjustment is applied to the stored value, with zero as the floor:
    // 10.00 with -12.00 becomes 0, and FechaNaoFiscal then sends nothing.
    if (fs25MFD)
        EnviaComando(QByteArrayLiteral("O") + (DescontoAcrescimo < 0 ? 'd' : 'a') + Numero(DescontoAcrescimo, 2, 14));
    else
        fsNFValor = qMax(0.0, fsNFValor + DescontoAcrescimo);
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor,
                                                const QByteArray &Observacao, bool ImprimeVinculado)
{
    // On the newer protocol this is the same command as for a fiscal coupon, and the amount also
    // adds to fsTotalPago. On the older one the code alone is kept, since the full value is paid
    // with one payment form.
    if (fs25MFD)
        EfetuaPagamento(CodFormaPagto, Valor, Observacao, ImprimeVinculado, 0);
    else
        fsNFCodFPG = CodFormaPagto;
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::FechaNaoFiscal(const QByteArray &Observacao, int)
{
    // For the older protocol this is where the receipt is actually printed. If the payment, the
    // item or a positive value is missing, no command is sent and no error is raised.
    if (fs25MFD)
        FechaCupom(Observacao, 0);
    else if (!fsNFCodFPG.isEmpty() && !fsNFCodCNF.isEmpty() && fsNFValor > 0)
        NaoFiscalCompleto(fsNFCodCNF, fsNFValor, fsNFCodFPG, Observacao, 0);
    fsTotalizadoresParciais.clear();
}

void TVURiECFBematech::CancelaNaoFiscal()
{
    // Nothing goes to an older printer from here: its receipt is printed in one command at
    // closing, so until then there is nothing on paper to cancel.
    if (fs25MFD)
        EnviaComando(QByteArrayLiteral("Q"));
}

// ================================================================================================
// Small operations

void TVURiECFBematech::AbreGaveta()
{
    EnviaComando(cmd(22) + 'd');
    // Holds back the next command for a moment after the drawer command.
    dorme(100);
}

void TVURiECFBematech::MudaHorarioVerao() { EnviaComando(cmd(18)); }

void TVURiECFBematech::MudaHorarioVerao(bool EHorarioVerao)
{
    // The command without parameters toggles the setting, so the present state is read first;
    // sending it regardless would switch to the wrong one when the clock is already right.
    if (EHorarioVerao != GetHorarioVerao())
        MudaHorarioVerao();
}

void TVURiECFBematech::MudaArredondamento(bool Arredondar)
{
    EnviaComando(cmd(39) + char(Arredondar ? 1 : 0));
    // The cached answer no longer holds. A space makes GetArredonda read the setting from the
    // printer again.
    fsArredonda = QLatin1Char(' ');
}

void TVURiECFBematech::ImpactoAgulhas(int NivelForca)
{
    // Offered on the older protocol from version 310 on. The force is limited to 1 to 3, so 0 goes
    // out as 1 and 9 as 3.
    if (!fs25MFD && Inteiro(L(GetNumVersao())) >= 310) {
        EnviaComando(QByteArrayLiteral("|") + QByteArray::number(qBound(1, NivelForca, 3)));
        return;
    }
    throw EVURiECFErro(
        QStringLiteral("Comando para aumentar o impacto das agulhas não disponível neste modelo de ECF."));
}

void TVURiECFBematech::CortaPapel(bool CorteParcial)
{
    if (!fpMFD) {
        TVURiECFClass::CortaPapel(false);
        return;
    }
    // On printers with MFD the cut travels as text inside a report line, so it does nothing unless
    // a report is open.
    if (GetEstado() != TVURiECFEstado::estRelatorio)
        return;
    try {
        // ESC m asks for a partial cut and ESC w for a full one; the sequence goes through the
        // same path as ordinary report text.
        LinhaRelatorioGerencial(QByteArray(1, ESC) + (CorteParcial ? 'm' : 'w'), 0);
        dorme(100);
    } catch (const EVURiECFSemResposta &) {
        // Bit 2 of ST1 marks an unknown command, and in that case the base class's way of cutting
        // is used. Other refusals are passed on.
        if (!(fsST1 & 0x04))
            throw;
        TVURiECFClass::CortaPapel(false);
    }
}

void TVURiECFBematech::IdentificaPAF(const QString &NomeVersao, const QString &MD5)
{
    // Two fields of 42 characters in one block, MD5 first and then name and version. The text is
    // also kept in fsPAF.
    fsPAF = QString::fromLatin1(Direita(L(MD5), 42) + Direita(L(NomeVersao), 42));
    EnviaComando(QByteArrayLiteral(">@") + L(fsPAF));
}

void TVURiECFBematech::CorrigeEstadoErro(bool Reducao)
{
    // Recovers step by step: an attempt to close, the base class's correction, and then the
    // removal of a coupon still open. A refusal in the first step is normal when nothing was open
    // and is ignored.
    try {
        EnviaComando(QByteArrayLiteral("F"));
        dorme(200);
    } catch (const std::exception &) {
    }
    TVURiECFClass::CorrigeEstadoErro(Reducao);
    const TVURiECFEstado e = GetEstado();
    if (e == TVURiECFEstado::estVenda || e == TVURiECFEstado::estPagamento) {
        try {
            AbreCupom();
        } catch (const std::exception &) {
        }
        // Runs even if the opening attempt above was refused, as each has its own handler.
        try {
            CancelaCupom(0);
        } catch (const std::exception &) {
        }
    }
}

// ================================================================================================
// Readings

void TVURiECFBematech::LeituraX()
{
    AguardaImpressao = true;
    // The second argument is the time to wait, in seconds; printers without MFD are given twice as
    // long to print.
    EnviaComando(cmd(6), fpMFD ? 20 : 40);
}

// Common path of the readings that return text instead of printing. It sets fsBytesResp to -1, so
// the reply ends at ETX rather than at a length, and splits the decoded text into lines. Linhas is
// emptied after the exchange, so a failed reading leaves the caller's list as it was.
void TVURiECFBematech::leituraSerial(const QByteArray &c, int timeout, QStringList &Linhas)
{
    fsBytesResp = -1;
    const QByteArray r = EnviaComando(c, timeout);
    Linhas.clear();
    QString t = DecodificarPaginaDeCodigoECF(r);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Linhas = t.split(QLatin1Char('\n'));
    // Text that ends in a line break would give one empty line too many: "A\r\nB\r\n" yields A and
    // B. Blank lines in the middle stay.
    if (!Linhas.isEmpty() && Linhas.last().isEmpty())
        Linhas.removeLast();
}

void TVURiECFBematech::LeituraXSerial(QStringList &Linhas) { leituraSerial(QByteArrayLiteral("E"), 10, Linhas); }

void TVURiECFBematech::ReducaoZ(const QDateTime &DataHora)
{
    QByteArray c = cmd(5);
    // The date and time are optional; with an invalid value the command goes without them.
    if (DataHora.isValid())
        c += L(DataHora.toString(QStringLiteral("ddMMyyhhmmss")));
    AguardaImpressao = true;
    EnviaComando(c, fpMFD ? 30 : 40);
}

void TVURiECFBematech::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                bool Simplificada)
{
    AguardaImpressao = true;
    EnviaComando(cmd(8) + L(ddmmaa(DataInicial)) + L(ddmmaa(DataFinal)) + (Simplificada ? 'i' : 'I'),
                 int(DataInicial.date().daysTo(DataFinal.date())) + 80);
}

void TVURiECFBematech::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    AguardaImpressao = true;
    EnviaComando(cmd(8) + Zeros(ReducaoInicial, 6) + Zeros(ReducaoFinal, 6) + (Simplificada ? 'i' : 'I'),
                 ReducaoFinal - ReducaoInicial + 80);
}

void TVURiECFBematech::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                      QStringList &Linhas, bool Simplificada)
{
    // Same command and limits as the printed reading; the final letter R or r makes the printer
    // send the data instead. The wait is half a second per day plus 30, so 30 days give 45
    // seconds.
    leituraSerial(cmd(8) + L(ddmmaa(DataInicial)) + L(ddmmaa(DataFinal)) + (Simplificada ? 'r' : 'R'),
                  int(DataInicial.date().daysTo(DataFinal.date())) / 2 + 30, Linhas);
}

void TVURiECFBematech::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                         bool Simplificada)
{
    leituraSerial(cmd(8) + Zeros(ReducaoInicial, 6) + Zeros(ReducaoFinal, 6) + (Simplificada ? 'r' : 'R'),
                  (ReducaoFinal - ReducaoInicial) / 2 + 30, Linhas);
}

void TVURiECFBematech::LeituraMFDSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                            QStringList &Linhas, TVURiECFTipoDocumentoSet)
{
    leituraSerial(QByteArrayLiteral(">ED") + L(ddmmaa(DataInicial)) + L(ddmmaa(DataFinal)),
                  int(DataInicial.date().daysTo(DataFinal.date())) / 2 + 30, Linhas);
}

void TVURiECFBematech::LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList &Linhas,
                                           TVURiECFTipoDocumentoSet)
{
    // GetNumUsuarioMFD may itself query the printer. As an argument it is evaluated before
    // leituraSerial sets fsBytesResp, so that query cannot disturb the reading. COO 100 to 110
    // waits 2 * 10 + 30 = 50 seconds.
    leituraSerial(QByteArrayLiteral(">EC") + Zeros(COOInicial, 6) + Zeros(COOFinal, 6) + L(GetNumUsuarioMFD()),
                  2 * (COOFinal - COOInicial) + 30, Linhas);
}

QString TVURiECFBematech::GetDadosUltimaReducaoZ()
{
    // The tables are obtained before the Z data are requested, because loading one may need
    // commands of its own and those would reset fsBytesResp.
    PreparaDadosReducaoZ();
    TVURiECFDadosRZ &rz = DadosReducaoZClass();
    TVURiECFAliquotas *aliqs = Aliquotas();
    TVURiECFComprovantesNaoFiscais *cnfs = ComprovantesNaoFiscais();
    // Both helpers take positions in digits, counted from 1; v reads an amount with two decimals
    // and i a counter.
    auto v = [](const QByteArray &d, int pos, int n) { return ArredondaECF::MeioAcima(Valor(Copia(d, pos, n), 2), 2); };
    auto i = [](const QByteArray &d, int pos, int n) { return qint32(Inteiro(Copia(d, pos, n))); };
    if (fpMFD) {
        TVURiECFRelatoriosGerenciais *rgs = RelatoriosGerenciais();
        rz.DataHoraEmissao = Owner()->DataHoraUltimaReducaoZ();
        ComandoLOG = "GetDadosUltimaReducaoZ_MFD";
        // 621 BCD bytes make 1242 digits, and the last field read, the movement date at 1237 with
        // 6 digits, ends exactly there. Changing the size without the offsets, or the reverse,
        // gives plausible but false numbers.
        fsBytesResp = 621;
        const QByteArray d = BCDParaDigitos(EnviaComando(QByteArrayLiteral("X"), 5));
        rz.CRO = i(d, 3, 4);
        rz.CRZ = i(d, 7, 4);
        rz.COO = i(d, 11, 6);
        rz.GNF = i(d, 17, 6);
        rz.CCF = i(d, 23, 6);
        rz.GRG = i(d, 29, 6);
        rz.CFD = i(d, 35, 6);
        rz.GNFC = i(d, 41, 4);
        rz.CFC = i(d, 45, 4);
        rz.CDC = i(d, 289, 4);
        rz.NCN = i(d, 293, 4);
        rz.CCDC = i(d, 297, 4);
        rz.ValorGrandeTotal = v(d, 301, 18);
        rz.IsentoICMS = v(d, 543, 14);
        rz.NaoTributadoICMS = v(d, 557, 14);
        rz.SubstituicaoTributariaICMS = v(d, 571, 14);
        rz.IsentoISSQN = v(d, 585, 14);
        rz.NaoTributadoISSQN = v(d, 599, 14);
        rz.SubstituicaoTributariaISSQN = v(d, 613, 14);
        rz.DescontoICMS = v(d, 627, 14);
        rz.DescontoISSQN = v(d, 641, 14);
        rz.AcrescimoICMS = v(d, 655, 14);
        rz.AcrescimoISSQN = v(d, 669, 14);
        rz.CancelamentoICMS = v(d, 683, 14);
        rz.CancelamentoISSQN = v(d, 697, 14);
        rz.DescontoOPNF = v(d, 1131, 14);
        rz.AcrescimoOPNF = v(d, 1145, 14);
        rz.CancelamentoOPNF = v(d, 1159, 14);
        rz.setDataDoMovimento(DataHora(Copia(d, 1237, 6)));
        for (int k = 0; k < aliqs->Count(); ++k) {
            // A copy receives the total of the Z, so the driver's own table of rates is left
            // untouched.
            auto *a = new TVURiECFAliquota;
            a->Assign(*aliqs->GetObject(k));
            // Sixteen slots of 14 digits run from 319 to 542, right up to the exempt total at 543.
            // The third rate, k = 2, is read at 347.
            a->Total = v(d, 319 + 14 * k, 14);
            rz.AdicionaAliquota(a);
        }
        for (int k = 0; k < cnfs->Count(); ++k) {
            const TVURiECFComprovanteNaoFiscal *c = cnfs->GetObject(k);
            bool num = false;
            const int n = c->Indice.toInt(&num);
            // Programmed receipts are placed by their own number, since gaps in the table are not
            // listed. The entries SA and SU have no numeric index and use their place in the list,
            // so they must be at positions 0 and 1, where CarregaComprovantesNaoFiscais inserts
            // them.
            const int e = num ? n + 1 : k;
            auto *copia = new TVURiECFComprovanteNaoFiscal;
            copia->Assign(*c);
            // Receipt "01" gives e = 2, with its total at 711 and its counter at 49. The 28
            // programmed slots end where sangria and suprimento start: 711 + 28 * 14 = 1103 and 49
            // + 28 * 4 = 161.
            const int posTotal = e >= 2 ? 711 + 14 * (e - 2) : 1103 + 14 * e;
            const int posCont = e >= 2 ? 49 + 4 * (e - 2) : 161 + 4 * e;
            copia->Total = v(d, posTotal, 14);
            copia->Contador = i(d, posCont, 4);
            rz.TotalizadoresNaoFiscais().Add(copia);
        }
        for (int k = 0; k < rgs->Count(); ++k) {
            auto *copia = new TVURiECFRelatorioGerencial;
            copia->Assign(*rgs->GetObject(k));
            // Thirty counters of four digits start at 169 and end just before the counter at 289.
            copia->Contador = i(d, 169 + 4 * k, 4);
            rz.RelatorioGerencial().Add(copia);
        }
    } else {
        // The older reply lacks these two counters among the fields read, so they are asked for
        // separately before the block is fetched.
        rz.CRZ = qint32(Inteiro(L(Owner()->NumCRZ())));
        rz.CRO = qint32(Inteiro(L(Owner()->NumCRO())));
        ComandoLOG = "GetDadosUltimaReducaoZ";
        const QByteArray d = blocoUltimaZ();
        rz.ValorGrandeTotal = v(d, 3, 18);
        rz.CancelamentoICMS = v(d, 21, 14);
        rz.DescontoICMS = v(d, 35, 14);
        rz.IsentoICMS = v(d, 337, 14);
        rz.NaoTributadoICMS = v(d, 351, 14);
        rz.SubstituicaoTributariaICMS = v(d, 365, 14);
        rz.COO = i(d, 569, 6);
        rz.setDataDoMovimento(DataHora(Copia(d, 583, 6)));
        rz.AcrescimoICMS = v(d, 589, 14);
        for (int k = 0; k < aliqs->Count(); ++k) {
            auto *a = new TVURiECFAliquota;
            a->Assign(*aliqs->GetObject(k));
            // Here too 16 slots of 14 digits fill the space from 113 to 336, and the exempt total
            // follows at 337.
            a->Total = v(d, 113 + 14 * k, 14);
            rz.AdicionaAliquota(a);
        }
        for (int k = 0; k < cnfs->Count(); ++k) {
            auto *copia = new TVURiECFComprovanteNaoFiscal;
            copia->Assign(*cnfs->GetObject(k));
            copia->Total = v(d, 379 + 14 * k, 14);
            rz.TotalizadoresNaoFiscais().Add(copia);
        }
    }
    // Has to follow the filling of the fields, as the text returned is assembled from this object.
    rz.CalculaValoresVirtuais();
    return rz.MontaDadosReducaoZ();
}

// ================================================================================================
// Tables

void TVURiECFBematech::CarregaAliquotas()
{
    // The mask and the rates are both read before the table is touched, so a failed exchange
    // leaves the earlier table in place.
    const QByteArray mascara = RetornaInfoECF(QStringLiteral("29"));
    fsBytesResp = 33;
    const QByteArray r = EnviaComando(cmd(26));
    TVURiECFClass::CarregaAliquotas();
    // Sixteen flags, with the first rate in the highest bit: 0x4000 marks rate 2 as an ISSQN one,
    // type S.
    const quint16 m = quint16((quint8(DriverKit::Byte(mascara, 0)) << 8) | quint8(DriverKit::Byte(mascara, 1)));
    // Finds the last rate that is not zero. Zero rates before it are kept, because the position is
    // the rate's index and also locates its total: 18, 0 and 12 give three entries, not two.
    int ultima = 0;
    for (int p = 1; p <= 16; ++p)
        if (Inteiro(BCDParaDigitos(Copia(r, 2 + 2 * (p - 1), 2))) > 0)
            ultima = p;
    for (int p = 1; p <= ultima; ++p) {
        auto *a = new TVURiECFAliquota;
        a->Indice = QString::fromLatin1(Zeros(p, 2));
        // The first byte of the reply is skipped, and each rate then takes two BCD bytes: digits
        // 1800 are 18.00.
        a->Aliquota = ArredondaECF::MeioAcima(Valor(BCDParaDigitos(Copia(r, 2 + 2 * (p - 1), 2)), 2), 2);
        if (m & (0x8000 >> (p - 1)))
            a->setTipo(QLatin1Char('S'));
        fpAliquotas->Add(a);
    }
}

void TVURiECFBematech::LerTotaisAliquota()
{
    TVURiECFAliquotas *l = Aliquotas();
    // Dropped once so that the totals are fresh; the first pass of the loop then reads the block
    // and the others reuse it.
    fsTotalizadoresParciais.clear();
    for (int k = 0; k < l->Count(); ++k)
        l->GetObject(k)->Total =
            ArredondaECF::MeioAcima(Valor(BCDParaDigitos(Copia(totaisParciais(), 7 * k + 1, 7)), 2), 2);
}

void TVURiECFBematech::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &)
{
    EnviaComando(cmd(7) + Numero(Aliquota, 2, 4) + (Tipo.toUpper() == QLatin1Char('S') ? '1' : '0'));
    // Read back from the printer, which decides the position the new rate received.
    CarregaAliquotas();
}

TVURiECFAliquota *TVURiECFBematech::AchaICMSAliquota(QString &AliquotaICMS)
{
    // Brings T3 and T03 to the same form, T03, before the base class searches for it.
    if (AliquotaICMS.startsWith(QLatin1Char('T'), Qt::CaseInsensitive))
        AliquotaICMS = QStringLiteral("T") + AliquotaICMS.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    TVURiECFAliquota *r = TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
    if (!AliquotaICMS.isEmpty()) {
        const QChar c = AliquotaICMS.at(0);
        // Exempt, untaxed and substitution codes are put in the printer's two-letter form: F or F1
        // becomes FF, and a second letter S gives the service variant, so FS becomes SF. The
        // caller's string is changed, as it goes into the item command.
        if (c == QLatin1Char('F') || c == QLatin1Char('I') || c == QLatin1Char('N')) {
            if (AliquotaICMS.size() > 1 && AliquotaICMS.at(1) == QLatin1Char('S'))
                AliquotaICMS = QStringLiteral("S") + c;
            else
                AliquotaICMS = QString(c) + c;
        }
    }
    return r;
}

void TVURiECFBematech::CarregaFormasPagamento()
{
    // Filled on the side and moved in at the end, so an error halfway leaves the earlier table as
    // it was.
    std::unique_ptr<TVURiECFFormasPagamento> l = std::make_unique<TVURiECFFormasPagamento>();
    if (fs25MFD) {
        const QByteArray r = RetornaInfoECF(QStringLiteral("49"));
        // Register 49 holds 20 names of 16 bytes, then 20 totals of 7 BCD bytes from byte 321, and
        // one flag per form from byte 601. Empty names are skipped, but the index keeps the slot
        // number.
        for (int p = 1; p <= 20; ++p) {
            const QByteArray d = Copia(r, 1 + 16 * (p - 1), 16).trimmed();
            if (d.isEmpty())
                continue;
            auto *f = l->New();
            f->Indice = QString::fromLatin1(Zeros(p, 2));
            f->Descricao = DecodificarPaginaDeCodigoECF(d);
            f->PermiteVinculado = p >= 2 && Copia(r, 600 + p, 1) == "U";
            f->Total = ArredondaECF::MeioAcima(Valor(BCDParaDigitos(Copia(r, 321 + 7 * (p - 1), 7)), 2), 4);
        }
    } else {
        const QByteArray r = RetornaInfoECF(QStringLiteral("32"));
        // Register 32 begins with one other byte, then has 50 names of 16. The totals start at
        // byte 834 with 10 BCD bytes each and four decimals instead of two. No flag for linked
        // coupons is read here, so all forms but the first are taken to allow them.
        for (int p = 1; p <= 50; ++p) {
            const QByteArray d = Copia(r, 2 + 16 * (p - 1), 16).trimmed();
            if (d.isEmpty())
                continue;
            auto *f = l->New();
            f->Indice = QString::fromLatin1(Zeros(p, 2));
            f->Descricao = DecodificarPaginaDeCodigoECF(d);
            f->PermiteVinculado = p > 1;
            f->Total = ArredondaECF::MeioAcima(Valor(BCDParaDigitos(Copia(r, 834 + 10 * (p - 1), 10)), 4), 4);
        }
    }
    fpFormasPagamento = std::move(l);
}

void TVURiECFBematech::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &)
{
    // The field has 16 characters. The caller's variable is changed, and on return it can hold the
    // description under which the form is really known.
    Descricao = Direita(Descricao, 16);
    QByteArray c = QByteArrayLiteral("G") + Descricao;
    if (fs25MFD)
        c += PermiteVinculado ? '1' : '2';
    fsBytesResp = 2;
    const QByteArray r = EnviaComando(c);
    // The printer answers with the slot number as text. A name it already has is expected to
    // return its existing slot, so an entry is added to the list just when the slot is not there
    // yet. Without a loaded table nothing is updated.
    const int indice = int(Inteiro(r));
    if (indice > 0 && fpFormasPagamento) {
        const QString ind = QString::fromLatin1(Zeros(indice, 2));
        TVURiECFFormaPagamento *f = AchaFPGIndice(ind);
        if (!f) {
            f = fpFormasPagamento->New();
            f->Indice = ind;
            f->Descricao = DecodificarPaginaDeCodigoECF(Descricao.trimmed());
            f->PermiteVinculado = fs25MFD ? PermiteVinculado : true;
        }
        Descricao = CodificarPaginaDeCodigoECF(f->Descricao);
    }
}

TVURiECFFormaPagamento *TVURiECFBematech::AchaFPGDescricao(const QString &Descricao, bool BuscaExata,
                                                           bool IgnorarCase, bool IgnorarAcentos)
{
    // On the older protocol a search also programs the description in the printer, so the lookup
    // that follows can find it. Looking for a misspelt name therefore creates it.
    if (!fs25MFD) {
        QByteArray d = CodificarPaginaDeCodigoECF(Descricao);
        ProgramaFormaPagamento(d, true, QString());
    }
    return TVURiECFClass::AchaFPGDescricao(Descricao, BuscaExata, IgnorarCase, IgnorarAcentos);
}

void TVURiECFBematech::CarregaRelatoriosGerenciais()
{
    fpRelatoriosGerenciais = std::make_unique<TVURiECFRelatoriosGerenciais>();
    // Printers without MFD are left with an empty list, not a null one.
    if (!fpMFD)
        return;
    try {
        const QByteArray r = RetornaInfoECF(QStringLiteral("51"));
        for (int k = 1; k <= 30; ++k) {
            // Register 51 has 30 records of 19 bytes, 570 in all: a two-byte BCD counter and 17
            // characters of description.
            const QByteArray reg = Copia(r, 1 + 19 * (k - 1), 19);
            const QByteArray d = Copia(reg, 3, 17);
            // A blank description or one starting with 0xFF is an unused slot. It is skipped,
            // while the index of later entries still follows k.
            if (d.trimmed().isEmpty() || quint8(DriverKit::Byte(d, 1)) == 0xFF)
                continue;
            auto *rg = fpRelatoriosGerenciais->New();
            rg->Indice = QString::fromLatin1(Zeros(k, 2));
            rg->Descricao = DecodificarPaginaDeCodigoECF(d.trimmed());
            rg->Contador = qint32(Inteiro(BCDParaDigitos(Copia(reg, 1, 2))));
        }
    } catch (...) {
        // A half-filled table would look complete, so it is dropped before the error is passed on.
        fpRelatoriosGerenciais.reset();
        throw;
    }
}

void TVURiECFBematech::ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &Posicao)
{
    // Loaded afresh so that the search for a duplicate name and for a free slot reflects the
    // printer as it is now; it is loaded again after programming.
    CarregaRelatoriosGerenciais();
    Descricao = Descricao.trimmed();
    if (!fpMFD)
        throw EVURiECFErro(QStringLiteral("Impressoras sem MFD não suportam Programação de Relatórios Gerenciais"));
    const QString desc = DecodificarPaginaDeCodigoECF(Descricao);
    if (AchaRGDescricao(desc, true, true))
        throw EVURiECFErro(QStringLiteral("Relatório Gerencial (%1) já existe.").arg(desc));
    int pos = Posicao.toInt();
    // Slots 2 to 30 can be requested. With any other value, including text that is not a number,
    // the first free slot from 2 upwards is used: with 2 and 3 taken, 4 is chosen.
    if (pos < 2 || pos > 30) {
        pos = 0;
        for (int p = 2; p <= 30 && !pos; ++p)
            if (!AchaRGIndice(QString::fromLatin1(Zeros(p, 2))))
                pos = p;
        if (!pos)
            throw EVURiECFErro(QStringLiteral("Não há espaço para programar novos RGs"));
    }
    EnviaComando(QByteArrayLiteral("R") + Zeros(pos, 2) + Direita(Descricao, 17));
    CarregaRelatoriosGerenciais();
}

void TVURiECFBematech::CarregaComprovantesNaoFiscais()
{
    fpComprovantesNaoFiscais = std::make_unique<TVURiECFComprovantesNaoFiscais>();
    try {
        const QByteArray r = RetornaInfoECF(QStringLiteral("33"));
        for (int k = 1; k <= 50; ++k) {
            // Register 33 has 50 records of 31 bytes: two bytes of counter, ten of total with four
            // decimals, both in BCD, and 19 characters of description.
            const QByteArray reg = Copia(r, 1 + 31 * (k - 1), 31);
            const QByteArray d = Copia(reg, 13, 19).trimmed();
            if (d.isEmpty())
                continue;
            auto *c = fpComprovantesNaoFiscais->New();
            c->Indice = QString::fromLatin1(Zeros(k, 2));
            c->Descricao = DecodificarPaginaDeCodigoECF(d);
            c->Total = ArredondaECF::MeioAcima(Valor(BCDParaDigitos(Copia(reg, 3, 10)), 4), 4);
            c->Contador = qint32(Inteiro(BCDParaDigitos(Copia(reg, 1, 2))));
        }
        // The list owns both from the start: a refused answer below leaks nothing.
        auto *sa = new TVURiECFComprovanteNaoFiscal;
        fpComprovantesNaoFiscais->Insert(0, sa);
        auto *su = new TVURiECFComprovanteNaoFiscal;
        fpComprovantesNaoFiscais->Insert(1, su);
        sa->Indice = QStringLiteral("SA");
        sa->Descricao = QStringLiteral("Sangria");
        su->Indice = QStringLiteral("SU");
        su->Descricao = QStringLiteral("Suprimento");
        // Both totals come from the partial totals block, side by side with seven bytes each, so
        // the offset of suprimento is that of sangria plus 7 in either protocol.
        sa->Total = totalParcial(fs25MFD ? 393 : 197);
        su->Total = totalParcial(fs25MFD ? 400 : 204);
        if (fs25MFD) {
            // Register 47 gives 60 BCD bytes, 120 digits; the last eight are the counters of
            // sangria and suprimento.
            const QByteArray c47 = bcdInfo(47);
            sa->Contador = qint32(Inteiro(Copia(c47, 113, 4)));
            su->Contador = qint32(Inteiro(Copia(c47, 117, 4)));
        } else {
            sa->Contador = qint32(Inteiro(Copia(r, 113, 4)));
            su->Contador = qint32(Inteiro(Copia(r, 117, 4)));
        }
    } catch (...) {
        // Not kept half built: a missing SA or SU would shift the positions that the Z data rely
        // on.
        fpComprovantesNaoFiscais.reset();
        throw;
    }
}

void TVURiECFBematech::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &, const QString &Posicao)
{
    Descricao = Direita(Descricao, 19);
    CarregaComprovantesNaoFiscais();
    int pos = Posicao.toInt();
    if (pos < 1 || pos > 50)
        pos = fpComprovantesNaoFiscais->Count() + 1;
    if (pos > 50)
        throw EVURiECFErro(QStringLiteral("Não há espaço para programar novos Comprovantes não Fiscais"));
    EnviaComando(QByteArrayLiteral("(") + Zeros(pos, 2) + Descricao);
    auto *c = fpComprovantesNaoFiscais->New();
    c->Indice = QString::fromLatin1(Zeros(pos, 2));
    c->Descricao = DecodificarPaginaDeCodigoECF(Descricao.trimmed());
}

// ================================================================================================
// Reports and linked coupons

void TVURiECFBematech::AbreRelatorioGerencial(int Indice)
{
    // Set before the command so that sending waits for the printing to finish. On the refusal
    // below it is taken back, because no command goes out and the next one would inherit the wait.
    AguardaImpressao = true;
    if (fpMFD && Indice > 0) {
        const QString ind = QString::fromLatin1(Zeros(Indice, 2));
        if (!AchaRGIndice(ind)) {
            AguardaImpressao = false;
            throw EVURiECFErro(QStringLiteral("Relatório Gerencial: %1 não foi cadastrado.").arg(ind));
        }
        EnviaComando(QByteArrayLiteral("S") + Zeros(Indice, 2), 10);
    } else
        EnviaComando(cmd(20), 30);
}

// Shared by report and linked coupon text. It wraps the lines to fpColunas, then prints line by
// line on printers that are not thermal, or in larger blocks on thermal ones. The prefix is the
// command byte of the document that is open.
void TVURiECFBematech::linhasEmBlocos(const QByteArray &Linha, char prefixo, bool pulaLF)
{
    // Lines wrapped to the printer's columns first.
    QByteArray texto;
    const QList<QByteArray> partes = QByteArray(Linha).replace("\r\n", "\n").split('\n');
    for (qsizetype i = 0; i < partes.size(); ++i) {
        const QByteArray &l = partes[i];
        // Every line break stays, a leading one (a blank line) too.
        if (i > 0)
            texto += '\n';
        // A line of 100 characters at 40 columns becomes pieces of 40, 40 and 20. An empty line
        // adds no text, but the break before it was already written, so it remains visible.
        for (qsizetype p = 0; p < l.size(); p += fpColunas) {
            if (p)
                texto += '\n';
            texto += l.mid(p, fpColunas);
        }
    }
    if (!fpTermica) {
        ImprimeLinhaALinha(texto, QByteArray(1, prefixo));
        return;
    }
    while (!texto.isEmpty()) {
        qsizetype n = texto.size();
        // Blocks are limited to 620 bytes and end after a line break where there is one, so a line
        // is not split between two commands. With the last break at index 599, the block has 600
        // bytes.
        if (n > 620) {
            const qsizetype lf = texto.left(620).lastIndexOf('\n');
            n = lf >= 0 ? lf + 1 : fpColunas;
        }
        const QByteArray bloco = texto.left(n);
        // One second of waiting per four lines. From 16 line breaks on, t is above 3 and the
        // printer is also given time to finish printing; 15 breaks give 3 and do not wait.
        const int t = int(bloco.count('\n') / 4);
        AguardaImpressao = t > 3;
        EnviaComando(QByteArray(1, prefixo) + bloco, t);
        if (pulaLF && n == fpColunas && !bloco.endsWith('\n') && DriverKit::Byte(texto, n) == '\n')
            ++n;
        texto.remove(0, n);
    }
}

void TVURiECFBematech::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    // Prefix 20 is the same byte that opens the general report in AbreRelatorioGerencial.
    linhasEmBlocos(Linha, char(20), true);
}

void TVURiECFBematech::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &,
                                          double Valor)
{
    TVURiECFFormaPagamento *f = AchaFPGIndice(CodFormaPagto);
    if (!f)
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: %1 não foi cadastrada.").arg(CodFormaPagto));
    const QByteArray coo = Esquerda(L(COO.trimmed()), 6, '0');
    const QByteArray desc = Direita(CodificarPaginaDeCodigoECF(f->Descricao), 16);
    // The complete form ties the coupon to a value and a COO. If the printer refuses it, or is too
    // old for it, the short form with the payment's description alone is used.
    if (Valor > 0 && (fs25MFD || Inteiro(L(GetNumVersao())) >= 310)) {
        try {
            AguardaImpressao = true;
            EnviaComando(QByteArrayLiteral("B") + desc + Numero(Valor, 2, 14) + coo, 10);
            return;
        } catch (const EVURiECFSemResposta &) {
        }
    }
    AguardaImpressao = true;
    EnviaComando(QByteArrayLiteral("B") + desc, 10);
}

void TVURiECFBematech::LinhaCupomVinculado(const QByteArray &Linha) { linhasEmBlocos(Linha, 'C', false); }

void TVURiECFBematech::FechaRelatorio()
{
    AguardaImpressao = true;
    EnviaComando(cmd(21), 10);
}

void TVURiECFBematech::ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido,
                                     const QString &Cidade, const QDateTime &Data, const QString &Observacao)
{
    // The bank must be a number, since the models are searched by three digits: "1" becomes "001".
    // Invalid text is refused before anything is sent.
    bool ok = false;
    const int b = Banco.trimmed().toInt(&ok);
    if (!ok)
        throw EVURiECFErro(QStringLiteral("'%1' is not a valid integer value").arg(Banco));
    const QString banco = QString::fromLatin1(Zeros(b, 3));
    // The models are loaded on the first cheque and kept for the following ones.
    if (fsModelosCheque->Count() == 0)
        fsModelosCheque->CarregaModelos();
    TVURiCHQModelo *m = fsModelosCheque->AchaModeloBanco(banco);
    if (!m)
        throw EVURiECFErro(QStringLiteral("Modelo de cheque do Banco: %1 não encontrado").arg(banco));
    QByteArray c = QByteArrayLiteral("9") + Numero(Valor, 2, 14) + Direita(CodificarPaginaDeCodigoECF(Favorecido), 45)
        + Esquerda(CodificarPaginaDeCodigoECF(Cidade.trimmed()), 27) + L(Data.toString(QStringLiteral("ddMMyyyy")));
    // Thirteen positions from the bank's model, one byte each and not as digits: first the
    // columns, then the lines. The printer tells them apart by order alone.
    for (int v : {m->ColunaValor, m->ColunaExtenso1, m->ColunaExtenso2, m->ColunaFavorecido, m->ColunaLocal,
                  m->ColunaDia, m->ColunaMes, m->ColunaAno, m->LinhaValor, m->LinhaExtenso1, m->LinhaExtenso2,
                  m->LinhaFavorecido, m->LinhaLocal})
        c += char(v);
    c += CodificarPaginaDeCodigoECF(Observacao).left(120);
    EnviaComando(c);
}

void TVURiECFBematech::CancelaImpressaoCheque() { EnviaComando(QByteArrayLiteral(">1")); }

QByteArray TVURiECFBematech::TraduzirTag(const QByteArray &ATag) { return BematechTraduzirTag(ATag); }

QByteArray TVURiECFBematech::TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo)
{
    return BematechTraduzirTagBloco(*this, ATag, Conteudo);
}

QByteArray BematechTraduzirTag(const QByteArray &ATag)
{
    // The literals are split in two where a hex escape is followed by a letter or digit that could
    // belong to it: "\x1BE" would be read as one longer number. The underline codes are given with
    // an explicit length, since one of them ends in a NUL that a plain string would drop.
    static const QList<QPair<QByteArray, QByteArray>> t = {
        {"<e>", "\x0E"}, {"</e>", "\x14"}, {"<n>", "\x1B" "E"}, {"</n>", "\x1B" "F"},
        {"<s>", QByteArray("\x1B-\x01", 3)}, {"</s>", QByteArray("\x1B-\x00", 3)}, {"<c>", "\x1B\x0F"},
        {"</c>", "\x12"}, {"<i>", "\x1B" "4"}, {"</i>", "\x1B" "5"},
    };
    for (const auto &p : t)
        if (p.first == ATag)
            return p.second;
    // An unknown tag is translated to nothing.
    return {};
}

// Builds the command sequence for a bar code: width, height, margin, text and then the code
// itself. It is a free function on the base class, so another driver can use it too; EscECF skips
// the version check and the asterisks. Content of a tag that is not in the table comes back
// unchanged.
QByteArray BematechTraduzirTagBloco(TVURiECFClass &d, const QByteArray &ATag, const QByteArray &Conteudo, bool EscECF)
{
    struct Tipo
    {
        const char *tag;
        char tipo;
        // Number of digits sent without the check digit, which is why EAN-13 has 12 here. Zero
        // means free length.
        int digitos;
    };
    static const Tipo tipos[] = {{"<ean8>", 'D', 7},   {"<ean13>", 'C', 12}, {"<inter>", 'F', 0},
                                 {"<code39>", 'E', 0}, {"<code93>", 'H', 0}, {"<code128>", 'I', 0},
                                 {"<upca>", 'A', 11},  {"<codabar>", 'G', 0}, {"<msi>", char(0x82), 0}};
    const Tipo *tp = nullptr;
    for (const Tipo &t : tipos)
        if (ATag == t.tag)
            tp = &t;
    if (!tp)
        return Conteudo;
    QByteArray c = Conteudo.trimmed();
    // These two kinds need firmware above 10000, so 010000 prints nothing and 010001 is accepted.
    // The content is enclosed in asterisks without doubling those already there; a lone asterisk
    // counts as the opening one and gets a second.
    if (!EscECF && (ATag == "<code39>" || ATag == "<codabar>")) {
        if (Inteiro(L(d.GetNumVersao())) <= 10000)
            return {};
        if (!c.startsWith('*'))
            c.prepend('*');
        if (!c.endsWith('*') || c.size() == 1)
            c += '*';
    }
    // Longer content is cut on the right and shorter content gets zeros on the left: 123 as EAN-8
    // is sent as 0000123.
    if (tp->digitos > 0)
        c = c.left(tp->digitos).rightJustified(tp->digitos, '0');
    const TVURiECFConfigBarras &cb = d.ConfigBarras();
    // Zero in the settings means the default, 2 for the width and 50 for the height. Other values
    // are brought into range, as each goes out as one byte.
    const int w = cb.LarguraLinha == 0 ? 2 : qBound(2, cb.LarguraLinha, 4);
    const int h = cb.Altura == 0 ? 50 : qBound(1, cb.Altura, 255);
    // The margin takes two bytes, low byte first, so 300 is sent as 2C 01.
    const int m = cb.Margem & 0xFFFF;
    QByteArray r;
    r += "\x1Dw" + QByteArray(1, char(w));
    r += "\x1Dh" + QByteArray(1, char(h));
    r += "\x1Dk" + QByteArray(1, char(0x84)) + char(m & 0xFF) + char(m >> 8);
    r += "\x1DH" + QByteArray(1, cb.MostrarCodigo ? '\x02' : '\x00');
    // The length goes as a single byte before the content, which therefore has to stay within 255
    // bytes.
    r += "\x1Dk" + QByteArray(1, tp->tipo) + char(c.size()) + c;
    return r;
}

// ================================================================================================
// The maker's library

QString TVURiECFBematech::DescricaoErroDLL(int codigo)
{
    static const TabelaErros t = {
        {0, "Erro de Comunicação !"},
        {-1, "Erro de Execução na Função. Verifique!"},
        {-2, "Parâmetro Inválido !"},
        {-3, "Alíquota não programada !"},
        {-4, "Arquivo BemaFI32.INI não encontrado. Verifique!"},
        {-5, "Erro ao Abrir a Porta de Comunicação"},
        {-6, "Impressora Desligada ou Desconectada"},
        {-7, "Banco Não Cadastrado no Arquivo BemaFI32.ini"},
        {-8, "Erro ao Criar ou Gravar no Arquivo Retorno.txt ou Status.txt"},
        {-18, "Não foi possível abrir arquivo INTPOS.001 !"},
        {-19, "Parâmetro diferentes !"},
        {-20, "Transação cancelada pelo Operador !"},
        {-21, "A Transação não foi aprovada !"},
        {-22, "Não foi possível terminal a Impressão !"},
        {-23, "Não foi possível terminal a Operação !"},
        {-24, "Forma de pagamento não programada."},
        {-25, "Totalizador não fiscal não programado."},
        {-26, "Transação já Efetuada !"},
        {-28, "Não há Informações para serem Impressas !"},
    };
    // The code is included even when it has no text, so an unlisted result is still traceable: 99
    // gives just "Cod.: 99".
    QString s = QStringLiteral("Cod.: %1").arg(codigo);
    if (t.Contem(codigo))
        s += QStringLiteral(" - ") + t.Texto(codigo);
    return s;
}

namespace {
using FnVoid = int (*)();
using FnVersao = int (*)(char *);
using FnEspelho = int (*)(const char *, const char *, const char *, const char *, const char *, const char *,
                          const char *);
using FnArquivoPath = int (*)(const char *, const char *, const char *, const char *, const char *, const char *,
                              int, const char *, const char *, int);
using FnDownloadMFD = int (*)(const char *, const char *, const char *, const char *, const char *);
using FnDownloadMF = int (*)(const char *);
using FnCAT52 = int (*)(const char *, const char *);

// Dotted versions compared part by part as numbers.
bool versaoMenor(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.')), pb = b.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const int x = pa.value(i).toInt(), y = pb.value(i).toInt();
        if (x != y)
            return x < y;
    }
    return false;
}
} // namespace

// Runs f with the maker's library in charge of the serial port and returns its result. The order
// is load, free the port, configure, check the version, open, call; destructors undo it on each
// way out. While f runs the printer must not be addressed through this driver, so callers fetch
// what they need beforehand. The target file also supplies the folder written to the settings.
int TVURiECFBematech::chamaBiblioteca(const QByteArray &arquivoAlvo,
                                      const std::function<int(DriverKit::BibliotecaFabricante &)> &f, bool apagaAlvo)
{
    const QString pasta = PastaDLL();
    std::unique_ptr<BibliotecaFabricante> lib = CriaBiblioteca(pasta + QStringLiteral("Bemafi32.dll"));
    // An old file with the same name is removed first, so that its existence afterwards shows that
    // this call created it; exigeArquivo depends on that.
    if (apagaAlvo && !arquivoAlvo.isEmpty())
        QFile::remove(QString::fromLocal8Bit(arquivoAlvo));
    // Taken before the port is lent, while the driver's settings are still in force.
    const QByteArray porta = Device() ? L(Device()->Porta()) : QByteArray();
    EmprestimoPorta emprestimo(*this);
    // If the driver really held the port, the system gets 300 ms to release it before the library
    // opens it.
    dorme(emprestimo.EstavaAtivo() ? 300 : 0);
    // The library's settings, beside it.
    const QString ini = pasta + QStringLiteral("BemaFi32.INI");
    // Writes port, folder and protocol for the library. It is a function because it may be needed
    // twice: now, if the file exists, and after a -4 from opening, when the library did not find
    // it.
    auto configura = [&] {
        GravaLog("   Verificando arquivo: " + QFile::encodeName(ini) + ", Porta:" + porta + ", Path:"
                 + QFile::encodeName(QFileInfo(QString::fromLocal8Bit(arquivoAlvo)).absolutePath()));
        IniFile i(ini);
        i.WriteString(QStringLiteral("Sistema"), QStringLiteral("Porta"), QString::fromLatin1(porta));
        i.WriteString(QStringLiteral("Sistema"), QStringLiteral("ControlePorta"), QStringLiteral("1"));
        const QString p = QFileInfo(QString::fromLocal8Bit(arquivoAlvo)).absolutePath();
        if (!arquivoAlvo.isEmpty())
            i.WriteString(QStringLiteral("Sistema"), QStringLiteral("Path"), p);
        i.WriteString(QStringLiteral("Sistema"), QStringLiteral("ProtocoloUnico"),
                      Owner()->ModeloECF() == int(TVURiECFModelo::ecfEscECF) ? QStringLiteral("1")
                                                                              : QStringLiteral("0"));
        i.UpdateFile();
    };
    if (QFileInfo::exists(ini))
        configura();
    auto versao = reinterpret_cast<FnVersao>(lib->Funcao("Bematech_FI_VersaoDll"));
    char buf[11] = "          ";
    // The version is checked when the library reports it successfully. Some versions are written
    // with commas, which are turned into dots before comparing.
    if (versao(buf) == 1) {
        const QString v = QString::fromLatin1(buf).trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
        if (versaoMenor(v, QStringLiteral("6.1.1.6")))
            throw EVURiECFErro(QStringLiteral("A versão de Bemafi32.dll é: %1\r\nVocê deve atualizar para no mímimo: 6.1.1.6")
                                   .arg(v));
    }
    // The cast checks nothing: a signature that does not match the exported function compiles and
    // fails at run time, so the types above must follow the library exactly.
    auto reload = reinterpret_cast<FnVoid>(lib->Funcao("Bematech_FI_ReloadINIFile"));
    auto abre = reinterpret_cast<FnVoid>(lib->Funcao("Bematech_FI_AbrePortaSerial"));
    auto fecha = reinterpret_cast<FnVoid>(lib->Funcao("Bematech_FI_FechaPortaSerial"));
    reload();
    GravaLog("   xBematech_FI_AbrePortaSerial");
    int r = abre();
    // The settings file was missing, so it is written and the opening is tried once more. Any
    // result other than 1 after that is an error.
    if (r == -4) {
        GravaLog("      Erro = -4");
        configura();
        GravaLog("   xBematech_FI_AbrePortaSerial");
        r = abre();
    }
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro em Bematech_FI_AbrePortaSerial\r\n") + DescricaoErroDLL(r));
    struct Fecha
    {
        TVURiECFBematech *d;
        FnVoid f;
        ~Fecha()
        {
            // Declared last and therefore destroyed first: the library closes the port while it is
            // still loaded and before the loan ends and the driver takes the port back.
            d->GravaLog("   xBematech_FI_FechaPortaSerial");
            f();
        }
    } fechaNoFim{this, fecha};
    return f(*lib);
}

namespace {
// A result of 1 from the library is not taken as proof; the file itself has to be there.
void exigeArquivo(const QByteArray &nome, const QString &texto)
{
    if (!QFileInfo::exists(QString::fromLocal8Bit(nome)))
        throw EVURiECFErro(texto + QStringLiteral("\r\nArquivo: \"%1\" não gerado").arg(QString::fromLocal8Bit(nome)));
}
} // namespace

void TVURiECFBematech::EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                          const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet)
{
    // Read before chamaBiblioteca, because inside it the port belongs to the library and the
    // printer cannot be asked.
    const QByteArray u = L(GetNumUsuarioMFD());
    const int r = chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        auto f = reinterpret_cast<FnEspelho>(lib.Funcao("Bematech_FI_EspelhoMFD"));
        // The temporary byte arrays live until the end of the full expression, so their pointers
        // are valid during the call. Storing one of these pointers first would leave it dangling.
        return f(NomeArquivo.constData(), L(DataInicial.toString(QStringLiteral("dd/MM/yyyy"))).constData(),
                 L(DataFinal.toString(QStringLiteral("dd/MM/yyyy"))).constData(), "D", u.constData(),
                 ChaveMFD1.constData(), ChaveMFD2.constData());
    });
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro ao executar Bematech_FI_EspelhoMFD.\r\n") + DescricaoErroDLL(r));
    exigeArquivo(NomeArquivo, QStringLiteral("Erro na execução de Bematech_FI_EspelhoMFD."));
}

void TVURiECFBematech::EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                                         TVURiECFTipoDocumentoSet)
{
    const QByteArray u = L(GetNumUsuarioMFD());
    const int r = chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        auto f = reinterpret_cast<FnEspelho>(lib.Funcao("Bematech_FI_EspelhoMFD"));
        // "C" selects the range by COO, given as six digits with leading zeros, where the variant
        // by date passes "D" and dates.
        return f(NomeArquivo.constData(), Zeros(COOInicial, 6).constData(), Zeros(COOFinal, 6).constData(), "C",
                 u.constData(), ChaveMFD1.constData(), ChaveMFD2.constData());
    });
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro ao executar Bematech_FI_EspelhoMFD.\r\n") + DescricaoErroDLL(r));
    exigeArquivo(NomeArquivo, QStringLiteral("Erro na execução de Bematech_FI_EspelhoMFD."));
}

namespace {
int tipoArquivoMFD(TVURiECFFinalizaArqMFD f)
{
    // Number by which the library knows the kind of file; purposes without a case of their own use
    // 2.
    switch (f) {
    case TVURiECFFinalizaArqMFD::finMF: return 0;
    case TVURiECFFinalizaArqMFD::finMFD: return 1;
    case TVURiECFFinalizaArqMFD::finRZ: return 3;
    case TVURiECFFinalizaArqMFD::finRFD: return 4;
    default: return 2;
    }
}
} // namespace

void TVURiECFBematech::ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                          const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet,
                                          TVURiECFFinalizaArqMFD Finalidade)
{
    using F = TVURiECFFinalizaArqMFD;
    if (Finalidade == F::finSintegra || Finalidade == F::finSPED || Finalidade == F::finNFP
        || Finalidade == F::finNFPTDM)
        // These files need the company's data, which the library call cannot carry here.
        throw EVURiECFErro(QStringLiteral("Função não suportada pelo modelo de ECF utilizado"));
    const QByteArray u = L(GetNumUsuarioMFD());
    const int r = chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        auto f = reinterpret_cast<FnArquivoPath>(lib.Funcao("Bematech_FI_ArquivoMFDPath"));
        return f(nullptr, NomeArquivo.constData(), L(DataInicial.toString(QStringLiteral("dd/MM/yyyy"))).constData(),
                 L(DataFinal.toString(QStringLiteral("dd/MM/yyyy"))).constData(), "D", u.constData(),
                 tipoArquivoMFD(Finalidade), ChaveMFD1.constData(), ChaveMFD2.constData(), 1);
    });
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro ao executar xBematech_FI_ArquivoMFDPath.\r\n") + DescricaoErroDLL(r));
    exigeArquivo(NomeArquivo, QStringLiteral("Erro na execução de xBematech_FI_ArquivoMFDPath."));
}

void TVURiECFBematech::ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                              TVURiECFTipoDocumentoSet, TVURiECFFinalizaArqMFD Finalidade,
                                              TVURiECFTipoContador TipoContador)
{
    // The counter is either a COO, six digits with "C", or a Z number, four digits with "Z": 12
    // becomes 000012 or 0012.
    const bool coo = TipoContador == TVURiECFTipoContador::tpcCOO;
    const QByteArray u = L(GetNumUsuarioMFD());
    const int r = chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        auto f = reinterpret_cast<FnArquivoPath>(lib.Funcao("Bematech_FI_ArquivoMFDPath"));
        return f(nullptr, NomeArquivo.constData(), Zeros(ContInicial, coo ? 6 : 4).constData(),
                 Zeros(ContFinal, coo ? 6 : 4).constData(), coo ? "C" : "Z", u.constData(), tipoArquivoMFD(Finalidade),
                 ChaveMFD1.constData(), ChaveMFD2.constData(), 1);
    });
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro ao executar xBematech_FI_ArquivoMFDPath.\r\n") + DescricaoErroDLL(r));
    exigeArquivo(NomeArquivo, QStringLiteral("Erro na execução de xBematech_FI_ArquivoMFDPath."));
}

void TVURiECFBematech::ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo)
{
    const int r = chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        GravaLog("   xBematech_FI_DownloadMF");
        return reinterpret_cast<FnDownloadMF>(lib.Funcao("Bematech_FI_DownloadMF"))(NomeArquivo.constData());
    });
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro ao executar xBematech_FI_ArquivoMF.\r\n") + DescricaoErroDLL(r));
}

void TVURiECFBematech::ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                              const QByteArray &StrInicial, const QByteArray &StrFinal)
{
    // Kind of limits that follow: "1" for dates, "2" for COO and "0" for the remaining kinds. The
    // limits are passed on as received, so the caller has to format them to suit.
    const char *tipo = Tipo == TVURiECFTipoDownloadMFD::tdmfdData  ? "1"
                       : Tipo == TVURiECFTipoDownloadMFD::tdmfdCOO ? "2"
                                                                   : "0";
    const QByteArray u = L(GetNumUsuarioMFD());
    const int r = chamaBiblioteca(NomeArquivo, [&](BibliotecaFabricante &lib) {
        GravaLog("   xBematech_FI_DownloadMFD");
        return reinterpret_cast<FnDownloadMFD>(lib.Funcao("Bematech_FI_DownloadMFD"))(
            NomeArquivo.constData(), tipo, StrInicial.constData(), StrFinal.constData(), u.constData());
    });
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro ao executar xBematech_FI_ArquivoMFD.\r\n") + DescricaoErroDLL(r));
}

void TVURiECFBematech::PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                        const QString &DirArquivos, const QString &)
{
    QString dir = DirArquivos;
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    // The download the CAT 52 records are made of stays in the folder, beside them.
    const QByteArray mfd = QFile::encodeName(dir + QStringLiteral("download.mfd"));
    // Obtained before the port is lent, as in the other library calls.
    const QByteArray u = L(GetNumUsuarioMFD());
    auto data = [](const QDate &d) { return L(d.toString(QStringLiteral("dd/MM/yyyy"))); };
    chamaBiblioteca(
        mfd,
        [&](BibliotecaFabricante &lib) {
            auto baixa = reinterpret_cast<FnDownloadMFD>(lib.Funcao("Bematech_FI_DownloadMFD"));
            auto cat52 = reinterpret_cast<FnCAT52>(lib.Funcao("Bematech_FI_GeraRegistrosCAT52MFD"));
            GravaLog("   xBematech_FI_DownloadMFD");
            const int r = baixa(mfd.constData(), "1", data(DataInicial.date()).constData(),
                                data(DataFinal.date()).constData(), u.constData());
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar xBematech_FI_DownloadMFD.\r\n") + DescricaoErroDLL(r));
            // The period is downloaded once and the records are then generated from that file for
            // one day at a time, both ends included. The first failure stops the loop and names
            // the day; files already made for earlier days remain.
            for (QDate dia = DataInicial.date(); dia <= DataFinal.date(); dia = dia.addDays(1)) {
                GravaLog("   xBematech_FI_GeraRegistrosCAT52MFD " + data(dia));
                const int rd = cat52(mfd.constData(), data(dia).constData());
                if (rd != 1)
                    throw EVURiECFErro(QStringLiteral("Erro ao executar xBematech_FI_GeraRegistrosCAT52MFD.\r\n%1\r\n"
                                                      "Para a data de: \"%2\"")
                                           .arg(DescricaoErroDLL(rd), QString::fromLatin1(data(dia))));
            }
            // Errors are raised inside the function, so reaching this point means success and the
            // outer result needs no check.
            return 1;
        },
        false);
}

// ================================================================================================

void RegistrarDriverBematech()
{
    // Ties the model to a function that creates the driver for a given component. It has to run
    // before that model is selected.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfBematech,
                              [](TVURiECF &c) { return std::make_unique<TVURiECFBematech>(&c); });
}
