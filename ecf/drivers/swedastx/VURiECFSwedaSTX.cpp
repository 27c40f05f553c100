/*
 * Drives a fiscal printer over a framed serial protocol and, for bulk downloads, through the
 * maker's CONVECF.DLL. A command gets a sequence number and checksum in MontaComando, goes out
 * through EnviaComando_ECF until acknowledged, and its answer is gathered block by block in
 * VerificaFimLeitura, which discards progress notices and asks for damaged blocks again. The
 * four-digit code in the closing block then becomes either a result or an exception. Getters cut
 * fixed positions out of registers fetched by RetornaInfoECF, whose cache lasts until a command
 * other than "34" is sent. Library calls borrow the serial port, so whatever is needed from the
 * printer must be read before them.
 */
#include "ecf/drivers/swedastx/VURiECFSwedaSTX.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTime>
#include <cmath>

using namespace DriverKit;

namespace {
const char STX = '\x02', ETX = '\x03', ACK = '\x06', NAK = '\x15', ESC = '\x1B';

struct CodigoSTX
{
    int codigo;
    const char *texto;
};
// Looked up by linear search. The entry -1 is the driver's own, used when the code in an answer is
// not a number. Codes not listed here go on to assistencia and then to a generic text.
const CodigoSTX mensagens[] = {
    {-1, "Erro na Interpretação da Resposta do ECF"},
    {2, "Documento já Cancelado"},
    {3, "Documento já foi Totalmente Pago"},
    {4, "Documento ainda não foi Totalmente Pago"},
    {5, "Documento já foi Totalizado"},
    {6, "Item Inválido"},
    {7, "Item Cancelado"},
    {8, "Total apurado igual a Zero"},
    {9, "Acréscimo já aplicado sobre este Item"},
    {10, "Não há Acréscimo sobre este Item"},
    {11, "Desconto já aplicado sobre este Item"},
    {12, "Não há Desconto sobre este Item"},
    {13, "Valor de Desconto superior ao Total do Item"},
    {14, "Acréscimo já aplicado em Subtotal"},
    {15, "Não há Acréscimo aplicado no Subtotal"},
    {16, "Desconto já aplicado em Subtotal"},
    {17, "Não há Desconto aplicado no Subtotal"},
    {18, "Valor de Desconto superior ao Total do Documento"},
    {19, "Meio de Pagamento não programado"},
    {20, "Atingido Limite de Itens por Cupom"},
    {21, "Alíquota de Imposto não programada"},
    {22, "Alteração de Estilo de Fonte não permitida nesse comando"},
    {23, "Erro na Sintaxe do Comando Enviado"},
    {25, "Informado Valor Nulo"},
    {27, "Data com formato inválido"},
    {28, "Hora com formato inválido"},
    {29, "Comando não reconhecido"},
    {30, "Tabela Cheia"},
    {31, "Faixa Informada é Inválida"},
    {32, "Tentativa de registro em um mesmo comprovante de operações não fiscais cadastradas com sinais distintos"},
    {33, "Informado Sinal Inválido"},
    {34, "Excedida capacidade de pagamento por meio de CCD"},
    {35, "Operação de TEF informada pelo comando de abertura do comprovante não encontrada"},
    {36, "Classificação do meio de pagamento inválida"},
    {37, "Título informado na abertura de Relatório Gerencial não encontrado"},
    {40, "Mensagem: Abertura do Movimento"},
    {41, "Denominação informada no Registro de Operação não fiscal não encontrada "},
    {42, "Valor total do Item excedido"},
    {43, "Valor do estorno excede a soma dos pagamentos registrados no meio indicado"},
    {44, "Valor efetivado é insuficiente para o pagamento!"},
    {50, "Campo de Descrição não informado"},
    {54, "Emitindo Leitura de Memória Fiscal, aguarde..."},
    {58, "Comando ou operação inválida!"},
    {59, "As operação de circulação de mercadoria e operações não fiscais na data atual já estão encerradas!"},
    {60, "É necessária a emissão do documento de Redução Z!"},
    {61, "O ECF está em Modo de Intervenção Técnica!"},
    {62, "O ECF está inativo!"},
    {67, "Permitida uma única reimpressão!"},
    {68, "Erro físico de gravação na memória fiscal!"},
    {74, "Ejetando folha solta..."},
    {80, "Esgotamento de Dispositivo: Memória Fiscal"},
    {87, "Leiaute de cheque não programado!"},
    {92, "Já emitida a 2ª via!"},
    {93, "Excede o limite de 24 parcelas!"},
    {94, "Informado número incorreto da parcela!"},
    {95, "Informado valor unitário inválido!"},
    {96, "Não foram estornados os Comprovantes de Crédito ou Débito emitidos!"},
    {98, "Processando..."},
    {99, "Confirme"},
    {103, "Inserir a frente para preenchimento!"},
    {104, "Inserir o verso para preenchimento!"},
    {105, "Inserir o cheque para preenchimento!"},
    {109, "Inserir cheque."},
    {110, "Resultado de leitura MICR-CMC7"},
    {111, "Resultado de leitura MICR-E13B"},
    {112, "Não foi detectado nenhum caracter!"},
    {113, "Um dos caracteres não foi reconhecido!"},
    {114, "As dimensões do cheque estão fora das especificações! "},
    {115, "Erro na impressora durante o processamento!"},
    {116, "A tampa foi aberta durante a leitura!"},
    {117, "Fonte inválida!"},
    {120, "Erro de gravação no dispositivo de memória de fita-detalhe!"},
    {121, "Erro mecânico na impressora!"},
    {122, "Erro na guilhotina!"},
    {123, "Erro recuperável!"},
    {124, "Tampa Aberta"},
    {125, "Sem Papel"},
    {126, "Avançando Papel"},
    {127, "Substituir Bobina"},
    {128, "Falha de comunicação com o mecanismo de impressão!"},
    {130, "Não emitida redução Z!"},
    {131, "Totalizador desabilitado!"},
    {132, "Esgotamento de Dispositivo: Memória de Fita-Detalhe"},
    {133, "O ECF está emitindo a Redução Z para entrada em Intervenção Técnica..."},
    {134, "Transmissão de leitura via porta de comunicação serial abortada"},
    {135, "Já emitido o Cupom Adicional!"},
    {136, "Indicado CDC Inválido"},
    {139, "A cabeça de impressão térmica está levantada!"},
    {140, "Status da cabeça de impressão térmica: Temperatura elevada!"},
    {141, "Status da cabeça de impressão térmica: Tensão inadequada!"},
    {142, "Informado código de barras Inválido!"},
    {148, "Quantidade inválida!"},
    {149, "Desconto sobre serviço desabilitado"},
    {151, "Divergência de relógio!"},
    {156, "Função MICR não disponível!"},
    {157, "Função de preenchimento de cheques não disponível!"},
    {159, "Preenchendo..."},
    {160, "Não há acréscimo ou desconto aplicado sobre o item"},
    {161, "Não há acréscimo ou desconto aplicado sobre o subtotal"},
    {162, "Não cancelado a operação de acréscimo aplicada sobre o item após o desconto"},
    {163, "Não cancelado a operação de desconto aplicada sobre o item após o acréscimo"},
    {164, "Não cancelado a operação de acréscimo aplicada sobre o subotal após o desconto"},
    {165, "Não cancelado a operação de desconto aplicada sobre o subotal após o acréscimo"},
    {166, "O mecanismo de impressão detectado não pertence a este modelo de ECF"},
    {170, "Código de barras não disponível!"},
    {171, "Erro MICR: Falha de acionamento do leitor!"},
    {172, "Mensagem: preenchimento de cheque concluído!"},
    {187, "Identificar-se!"},
    {193, "Falha de comunicação na transmissão das informações"},
    {195, "Enviar imagem"},
    {196, "Dimensões inválidas!"},
    {197, "Falha no envio da imagem!"},
    {198, "Processando...."},
    {200, "Efetuando leitura MICR..."},
    {201, "Preço unitário inválido!"},
    {202, "Já foi impressa a identificação do consumidor!"},
    {203, "Erro no formato do logotipo!"},
    {204, "Função de autenticação não disponível!"},
    {205, "Autenticação cancelada!"},
    {206, "Inserir documento!"},
    {207, "Autenticando..."},
    {208, "Limitado a 5 autenticações!"},
    {209, "Erro nos parâmetros do comando de repetição"},
    {215, "Centavos não habilitados!"},
    {216, "A data está avançada em mais de 30 dias em relação ao último documento emitido pelo ECF. Envie o comando de programação do relógio para verificação."},
    {217, "Preparando a impressão da fita-detalhe..."},
    {220, "Mensagem de progressão durante a emissão da Redução Z!"},
    {228, "Iniciando transmissão da leitura."},
    {243, "Redução não encontrada!"},
    {249, "Totalizadores de ISSQN desabilitados, Inscrição Municipal não programada!"},
    {250, "Totalizadores de ICMS desabilitados, CNPJ não programado!"},
};

// Inclusive ranges of codes answered with the call for technical service. DescricaoErro asks only
// after the table has no text, so an entry in `mensagens` wins over a range.
bool assistencia(int c)
{
    static const int faixas[][2] = {{24, 24},   {38, 39},   {45, 47},   {65, 66},   {69, 73},   {75, 79},
                                    {81, 86},   {88, 91},   {97, 97},   {100, 102}, {106, 106}, {118, 119},
                                    {129, 129}, {137, 138}, {145, 147}, {150, 150}, {152, 155}, {158, 158},
                                    {173, 183}, {185, 186}, {188, 191}, {199, 199}, {210, 210}, {219, 219},
                                    {221, 221}, {225, 225}, {230, 230}, {235, 237}, {241, 242}, {244, 248}};
    for (const auto &f : faixas)
        if (c >= f[0] && c <= f[1])
            return true;
    return false;
}

// Progress notices and prompts that must not end a wait. VerificaFimLeitura acknowledges and drops
// them; a code added here will no longer reach the caller as an error when it arrives in a "!"
// block.
bool informativo(int c)
{
    static const int cs[] = {0, 40, 54, 74, 98, 99, 103, 104, 105, 109, 127, 159, 172, 198, 200, 207, 217, 220, 228};
    for (int x : cs)
        if (x == c)
            return true;
    return false;
}

// Local 8-bit bytes for the library's char pointers. In calls such as L(x).constData() the
// temporary lives until the end of the full expression, which covers the call but not a pointer
// stored for later.
QByteArray L(const QString &s) { return s.toLocal8Bit(); }

// Blanks around the number are accepted. An empty field sets ok to false, so the caller can tell
// it from a real zero.
int inteiro(const QByteArray &t, bool &ok)
{
    const QByteArray s = t.trimmed();
    const int v = s.toInt(&ok);
    return v;
}

// Reads dd/mm/yyyy from the 1-based `pos`, and the time from eleven places further. With pos 1,
// "17/03/2026 10:15:00" gives the month at 4, the year at 7 and the hour at 12. Unreadable or
// impossible values throw EConvertError; no default date is returned.
QDateTime montaData(const QByteArray &t, int pos, bool comHora)
{
    // Flags start as true so that the three time fields pass when comHora is false.
    bool ok[6] = {true, true, true, true, true, true};
    const int d = inteiro(Copia(t, pos, 2), ok[0]), m = inteiro(Copia(t, pos + 3, 2), ok[1]),
              a = inteiro(Copia(t, pos + 6, 4), ok[2]);
    int h = 0, n = 0, s = 0;
    if (comHora) {
        h = inteiro(Copia(t, pos + 11, 2), ok[3]);
        n = inteiro(Copia(t, pos + 14, 2), ok[4]);
        s = inteiro(Copia(t, pos + 17, 2), ok[5]);
    }
    const QDate dt(a, m, d);
    const QTime tm(h, n, s);
    for (bool b : ok)
        if (!b || !dt.isValid() || !tm.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(QString::fromLatin1(t)));
    return QDateTime(dt, tm);
}

using FnAbreConnect = int (*)(int, const char *);
using FnDownloadMFD = int (*)(const char *, const char *, const char *, const char *, const char *);
using FnDownloadMF = int (*)(const char *);
using FnReproduz = int (*)(const char *, const char *, const char *, const char *, const char *);
using FnCAT52 = int (*)(const char *, const char *);
using FnFecha = int (*)();
} // namespace

// Exact, case-sensitive match on the register name; -1 when it is not cached.
int TVURiECFSwedaCache::AchaSecao(const QString &secao) const
{
    for (size_t i = 0; i < m_itens.size(); ++i)
        if (m_itens[i].Secao == secao)
            return int(i);
    return -1;
}

TVURiECFSwedaSTX::TVURiECFSwedaSTX(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // The owner may have no device, hence the test before the DTR/DSR handshake is set.
    if (TVURiDevice *d = Device())
        d->setHandShake(TVURiHandShake::hsDTR_DSR);
    PaginaDeCodigo = 1252;
    fpModeloStr = QStringLiteral("SwedaSTX");
    fpRFDID = QStringLiteral("SW");
    fpIdentificaConsumidorRodape = true;
}

// --- frames and answers ----------------------------------------------------------------------

quint8 TVURiECFSwedaSTX::CalcCheckSum(const QByteArray &b) { return quint8(SomaBytes(b) & 0xFF); }

// Each call with a command uses up a sequence number, which VerificaFimLeitura then expects back.
// A frame must therefore be built once per exchange; building a second one makes answers to the
// first look foreign.
QByteArray TVURiECFSwedaSTX::MontaComando(const QByteArray &cmd)
{
    if (cmd.isEmpty())
        return {};
    // Keeps the sequence within 43 to 254: 0 gives 43, 43 gives 44 and 254 wraps to 43. The byte
    // can then not be mistaken for STX, ETX, ACK, NAK or ESC.
    fsSEQ = fsSEQ + 1 > 254 || fsSEQ < 42 ? 43 : fsSEQ + 1;
    const QByteArray f = STX + QByteArray(1, char(fsSEQ)) + cmd + ETX;
    // The checksum covers everything from STX up to and including ETX.
    return f + char(CalcCheckSum(f));
}

// An empty text means success, and EnviaComando_ECF tests just that, so code 0 must stay without a
// message.
QString TVURiECFSwedaSTX::DescricaoErro(int codigo)
{
    if (codigo == 0)
        return {};
    for (const CodigoSTX &m : mensagens)
        if (m.codigo == codigo)
            return QString::fromUtf8(m.texto);
    if (assistencia(codigo))
        return QStringLiteral("Chamar Assistência Técnica");
    return QStringLiteral("Consulte o manual");
}

// The number is kept in the text even without a known meaning; an unlisted result reads as "Cod.:
// 5" and nothing more.
QString TVURiECFSwedaSTX::DescricaoErroDLL(int r)
{
    static const CodigoSTX t[] = {{0, "Erro de comunicação."},
                                  {-1, "Falta movimento em um dos arquivos binários."},
                                  {-2, "Parâmetro inválido na função."},
                                  {-3, "Não existe movimento"},
                                  {-27, "Status do ECF diferente de 6,0,0,0 (Ack,St1,St2,St3)."},
                                  {-30, "Não implementado no modelo conectado."}};
    QString s = QStringLiteral("Cod.: %1").arg(r);
    for (const CodigoSTX &c : t)
        if (c.codigo == r)
            s += QStringLiteral(" - ") + QString::fromUtf8(c.texto);
    return s;
}

// Cuts unsolicited "!" blocks out of the collected answer so that offsets count from the real
// reply. A block is STX, sequence, two task bytes, type, four digits of code, data, ETX and
// checksum. Code 110 is kept, since it carries the cheque reading that LeituraCMC7 looks for. Text
// under five bytes comes back unchanged, and text without STX comes back empty.
QByteArray TVURiECFSwedaSTX::RemoveBlocosStatus(const QByteArray &resposta)
{
    if (resposta.size() < 5)
        return resposta;
    const qsizetype ini = resposta.indexOf(STX);
    if (ini < 0)
        return {};
    QByteArray r = resposta.mid(ini);
    qsizetype p = 0;
    while ((p = r.indexOf(STX, p)) >= 0) {
        const qsizetype etx = r.indexOf(ETX, p);
        if (etx < 0)
            break;
        // The end takes in the checksum after ETX, limited to the size in case that byte did not
        // arrive.
        const qsizetype fim = qMin<qsizetype>(etx + 2, r.size());
        if (Byte(r, p + 4) == '!' && Inteiro(r.mid(p + 5, 4), -1) != 110) {
            r.remove(p, fim - p);
            // After a removal the next block starts at p itself, so the search must not move
            // forward; stepping back is limited to zero.
            p = qMax<qsizetype>(0, p - 2);
        } else {
            p = etx;
        }
    }
    return r;
}

// Expands runs: the byte before ESC is repeated by the byte after it, less 31. For "0", ESC and a
// byte of 34, three copies replace the mark and the result is "0000". An ESC at the very start or
// end is left alone.
QByteArray TVURiECFSwedaSTX::DescompactaResposta(const QByteArray &resposta)
{
    QByteArray r = resposta;
    qsizetype p = r.indexOf(ESC);
    while (p >= 0) {
        // Directly after ETX stands the checksum, which may happen to equal ESC; expanding there
        // would damage the block.
        if (p > 0 && r.at(p - 1) != ETX && p + 1 < r.size()) {
            const int c = quint8(r.at(p + 1));
            // A count below 31 is no run the printer makes: the mark is dropped, never read as up to
            // 255 copies.
            const int copias = c >= 31 ? c - 31 : 0;
            r.replace(p, 2, QByteArray(copias, r.at(p - 1)));
            // With copies inserted the search goes on past the first of them. With none, the byte
            // now at p is still unseen and must be examined.
            p = r.indexOf(ESC, copias > 0 ? p + 1 : p);
            continue;
        }
        p = r.indexOf(ESC, p + 1);
    }
    return r;
}

// Joins the text of the ">" blocks, which starts at offset 6 and ends before ETX; blocks of other
// types add nothing. A last block without its checksum byte ends the loop and is left out.
QByteArray TVURiECFSwedaSTX::ExtraiDadosBlocos(const QByteArray &resposta)
{
    QByteArray dados;
    qsizetype p = 0;
    while ((p = resposta.indexOf(STX, p)) >= 0) {
        const qsizetype etx = resposta.indexOf(ETX, p);
        if (etx < 0 || etx + 1 >= resposta.size())
            break;
        if (Byte(resposta, p + 4) == '>')
            dados += resposta.mid(p + 6, etx - (p + 6));
        // Jumping two bytes passes the checksum, so a checksum equal to STX is not taken for a new
        // block.
        p = etx + 2;
    }
    // 0x97 is the long dash of code page 1252, replaced by a plain hyphen.
    return dados.replace('\x97', '-');
}

QByteArray TVURiECFSwedaSTX::LimpaRetornoInfo(const QByteArray &texto)
{
    QByteArray t = texto;
    // Zero bytes become blanks instead of being removed, because the callers cut fields by
    // position.
    t.replace('\0', ' ');
    // No ETX: the whole text is the register (the register texts end before the answer's own ETX).
    const qsizetype etx = t.indexOf(ETX);
    return etx < 0 ? t : t.left(etx);
}

// Fixed decimals with a comma, as the commands want them: 1.5 with two places is "1,50". A
// negative count of places is taken as zero.
QByteArray TVURiECFSwedaSTX::FormataValor(double valor, int casas)
{
    return QByteArray::number(valor, 'f', qMax(0, casas)).replace('.', ',').trimmed();
}

bool TVURiECFSwedaSTX::ComandoDeLeitura(const QByteArray &cmd) const
{
    // The status and its registers (34) and the information blocks (65).
    return cmd == "34" || DriverKit::ComecaCom(cmd, {"34|", "65|"}) || cmd == "65";
}

// Runs one full exchange: clears what the last one left, sends the frame, waits for the blocks,
// then judges the code. A nonzero code ends in the paper event for 0125 and in EVURiECFSemResposta
// for the others. The returned answer is expanded, while the member RespostaComando keeps the
// packed form.
QByteArray TVURiECFSwedaSTX::EnviaComando_ECF(const QByteArray &cmd)
{
    ComandoEnviado.clear();
    RespostaComando.clear();
    fsRespostasComando.clear();
    fsFalhasRX = 0;
    fsPoucoPapel = false;
    const bool status = cmd == "34";
    // Any command that is not a "34" query may change what the registers say, so the cached ones
    // are dropped before it goes out.
    if (!cmd.startsWith("34"))
        fsCache34.Clear();
    // Built before the acknowledge loop, so a resend repeats the same sequence number and the
    // answer still matches.
    const QByteArray frame = MontaComando(cmd);

    PoliticaACK p;
    p.reenviosSilenciosos = 2;
    p.mensagem = [this](quint8 b) {
        if (b == 0)
            return QStringLiteral("Impressora %1 não responde (ACK = 0)").arg(ModeloStr());
        // 21 is NAK: the printer received something but rejected the frame, unlike 0, where
        // nothing usable came back.
        if (b == 21)
            return QStringLiteral("Impressora %1 não reconheceu o Comando\r\n (ACK = 21)").arg(ModeloStr());
        return QStringLiteral("Erro. Resposta da Impressora %1 inválida\r\n (ACK = %2)").arg(ModeloStr()).arg(b);
    };
    p.registra = [this](quint8 b, int falhas) {
        GravaLog("   " + QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1() + " RX <- ACK = "
                 + QByteArray::number(b) + " Falha: " + QByteArray::number(falhas));
    };
    EnviaAteACK(*this, frame, p);
    ComandoEnviado = frame;
    AguardaRespostaECF();

    // The code must be taken before the next line replaces RespostaComando with all the blocks
    // gathered: the answer that ended the wait tells success from failure, not the first block
    // collected.
    const QByteArray codigo = RespostaComando.mid(5, 4);
    RespostaComando = RemoveBlocosStatus(fsRespostasComando);
    bool ok = false;
    const int n = codigo.trimmed().toInt(&ok);
    // A code that is not a number is turned into -1, which has a text and so counts as an error,
    // not as success.
    const QString msg = DescricaoErro(ok ? n : -1);
    if (!msg.isEmpty()) {
        if (codigo.trimmed() == "0125") {
            DoOnErrorSemPapel();
        } else {
            // The code is part of the message on purpose: CorrigeEstadoErro searches it for 216
            // and reducaoZ for 0058. Rewording it must keep the number.
            throw EVURiECFSemResposta(QStringLiteral("Erro retornado pela Impressora: %1\r\n\r\nErro (%2) %3")
                                          .arg(ModeloStr(), QString::fromLatin1(codigo), msg));
        }
    } else {
        if (status) {
            // In a status answer, byte 11 holds the paper sensors: 0x40 is no paper and 0x20 is
            // low paper. Out of paper is tested first, so both bits together raise just the
            // stronger event.
            const quint8 f = quint8(Byte(RespostaComando, 11));
            if (f & 0x40)
                DoOnErrorSemPapel();
            else if (f & 0x20)
                fsPoucoPapel = true;
        }
        // The flag may come from the status byte above or from a block seen by VerificaFimLeitura
        // during the wait.
        if (fsPoucoPapel)
            DoOnMsgPoucoPapel();
        PausaAposComando(cmd);
    }
    return DescompactaResposta(RespostaComando);
}

// Consumes complete blocks from the front of Retorno. It returns true with the block that ends the
// wait left at the front, and false when more bytes are needed. Blocks that do not end the wait
// are acknowledged and removed, though data blocks are first added to fsRespostasComando.
bool TVURiECFSwedaSTX::VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite)
{
    // Several blocks may be in hand at once: each is dealt with before more bytes are awaited.
    for (;;) {
        if (Retorno.size() < 5)
            return false;
        const qsizetype stx = Retorno.indexOf(STX);
        if (stx < 0)
            return false;
        Retorno.remove(0, stx);
        const qsizetype etx = Retorno.indexOf(ETX);
        // The checksum follows ETX, so a block is complete one byte later than its ETX.
        if (etx < 0 || Retorno.size() < etx + 2)
            return false;
        const QByteArray bloco = Retorno.left(etx + 2);
        const int seq = quint8(bloco.at(1));
        const QByteArray tarefa = bloco.mid(2, 2);
        const char tipo = Byte(bloco, 4);
        const int erro = int(Inteiro(bloco.mid(5, 4), 0));
        // Each complete block renews the time limit, so a long reading does not time out as long
        // as blocks keep coming.
        TempoLimite = QDateTime::currentDateTime().addSecs(TimeOut());
        QByteArray nota;
        bool aceito = true;
        // An answer to an earlier command is ignored, but "!" blocks are let through with any
        // sequence, because the printer sends them on its own account.
        if (seq != fsSEQ && tipo != '!') {
            aceito = false;
            nota = "Sequencia diferente da enviada (" + QByteArray::number(fsSEQ) + ")";
        }
        if (aceito && tipo == '!') {
            // An informative code is dropped and the wait goes on, as with 198 (processing).
            // Others end the wait: 125 (no paper) is accepted and becomes the command's result.
            aceito = erro > 231 || !informativo(erro);
            if (erro == 217)
                fsPoucoPapel = true;
            GravaLog("                Alteração de Estado: " + QByteArray::number(erro) + "-"
                     + DescricaoErro(erro).toUtf8());
        }
        char resposta = ACK;
        // Checked just for blocks still wanted; a block already turned down is acknowledged
        // without this test, so it is not sent again.
        if (aceito && quint8(bloco.at(bloco.size() - 1)) != CalcCheckSum(bloco.left(bloco.size() - 1))) {
            resposta = NAK;
            // The counter starts at zero for each command. Four damaged blocks are answered with
            // NAK, and the fifth raises the error.
            if (fsFalhasRX > 3)
                throw EVURiECFErro(QStringLiteral("Erro no digito Verificador da Resposta.\r\nFalha: %1").arg(fsFalhasRX));
            nota = "Erro no CheckSum, NACK retornado";
            ++fsFalhasRX;
            aceito = false;
        }
        if (Device())
            Device()->EnviaByte(quint8(resposta));
        GravaLog("   " + QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1() + " RX <- (Bloco) = "
                     + bloco,
                 true);
        // Data blocks are stored here before the code below marks them as not final; moving this
        // after that step would lose the text of serial readings.
        if (aceito)
            fsRespostasComando += bloco;
        if (resposta == ACK) {
            // After a refusal nothing will be printed, so the wait for the end of printing is
            // called off.
            if (tipo == '-')
                AguardaImpressao = false;
            if (aceito && tipo == '!')
                nota = "Bloco \"!\" considerado";
            else if (tipo != '+' && tipo != '-')
                aceito = false;
        }
        if (!aceito) {
            if (tipo == '+' || tipo == '-')
                nota += " - Bloco removido:";
            Retorno.remove(0, bloco.size());
        }
        if (!nota.isEmpty())
            GravaLog("         VerificaFimLeitura, " + nota + " Seq:" + QByteArray::number(seq) + " Tipo:" + tipo
                         + " Tarefa:" + tarefa + " Erro:" + QByteArray::number(erro) + " - Bloco:" + bloco,
                     true);
        if (aceito)
            return true;
    }
}

// Polls the printer with a status frame of its own while a printing command is pending. True ends
// the wait; false means ask again. It does not go through EnviaComando_ECF, which would clear the
// pending command's state.
bool TVURiECFSwedaSTX::VerificaFimImpressao(QDateTime &TempoLimite)
{
    if (!EmLinha(1)) {
        QThread::msleep(100);
        GravaLog("         VerificaFimImpressao: ECF fora de linha");
        return false;
    }
    TVURiDevice *dev = Device();
    if (!dev)
        return true;
    // VerificaFimLeitura adds the status blocks to the same member that holds the pending
    // command's answer, so the answer is saved here and put back on both ways out.
    const QByteArray guardadas = fsRespostasComando;
    bool fim = false;
    try {
        // A new frame moves the sequence on, and the reading below then accepts the status answer
        // and rejects late ones.
        const QByteArray frame = MontaComando("34");
        dev->Limpar();
        dev->EnviaString(frame);
        GravaLog("   " + QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1() + " TX -> (Status) "
                     + frame,
                 true);
        const quint8 b = LeByteDoComando(qMax(1, TimeOut()) * 1000);
        GravaLog("   RX <- ACK = " + QByteArray::number(b));
        if (b == quint8(ACK)) {
            QByteArray r;
            bool completo = false;
            // Gives up after 30 empty reads in a row, each asked to wait 200 ms, or about six
            // seconds of silence. Any byte received sets the count back to zero.
            for (int vazios = 0; vazios < 30 && !completo;) {
                VerificaDesistencia();
                TempoLimite = QDateTime::currentDateTime().addSecs(TimeOut());
                QByteArray chegou;
                try {
                    chegou = dev->LeString(200);
                } catch (const std::exception &) {
                }
                vazios = chegou.isEmpty() ? vazios + 1 : 0;
                r += chegou;
                completo = VerificaFimLeitura(r, TempoLimite);
            }
            if (completo) {
                fsPoucoPapel = quint8(Byte(r, 11)) & 0x20;
                // An error code ends the wait at once and becomes RespostaComando, so the failure
                // takes the place of the earlier success.
                if (Inteiro(r.mid(5, 4), 0) != 0) {
                    RespostaComando = r;
                    fim = true;
                } else {
                    // Byte 10 is the document letter that GetEstado also reads. A letter outside
                    // this set means the printer is still busy, and the poll is repeated.
                    fim = QByteArray("ACDGI").contains(Byte(r, 10, 'X'));
                }
            }
        }
    } catch (const std::exception &e) {
        // The operator giving up must reach the caller. Other failures are logged and count as
        // "not finished yet".
        if (OperadorDesistiu()) {
            fsRespostasComando = guardadas;
            throw;
        }
        const auto *ex = dynamic_cast<const Exception *>(&e);
        GravaLog("         VerificaFimImpressao: Exception:" + (ex ? ex->Message().toUtf8() : QByteArray(e.what())));
    }
    fsRespostasComando = guardadas;
    return fim;
}

// Fetches one register, or the plain status when the name is empty, and returns the bare data. The
// name is the cache key, so several getters that cut fields from the same register cost one
// exchange.
QByteArray TVURiECFSwedaSTX::RetornaInfoECF(const QString &Registrador)
{
    const int i = fsCache34.AchaSecao(Registrador);
    if (i >= 0)
        return fsCache34.Objects(i).Dados;
    const QByteArray r = EnviaComando(Registrador.isEmpty() ? QByteArray("34") : "34|" + Registrador.toLatin1());
    QByteArray dados;
    // Drops nine bytes in front (STX, sequence, task, type and code) and two behind (ETX and
    // checksum). An answer to another task leaves the data empty.
    if (r.mid(2, 2) == "34")
        dados = r.mid(9, r.size() - 9 - 2);
    GravaLog("   Registrador: " + Registrador.toLatin1() + " Retorno: " + dados, true);
    // Registers with I8 in the name are not cached and are read from the printer each time.
    if (!Registrador.contains(QStringLiteral("I8")))
        fsCache34.Add(Registrador, dados);
    return dados;
}

// Lets the base try first and steps in just when the state is still unknown. An X reading is then
// printed to bring the printer back to a known state.
void TVURiECFSwedaSTX::CorrigeEstadoErro(bool Reducao)
{
    TVURiECFClass::CorrigeEstadoErro(Reducao);
    if (GetEstado() != TVURiECFEstado::estDesconhecido)
        return;
    try {
        LeituraX();
    } catch (const EVURiECFErro &e) {
        // 216: the printer asks for its clock to be set; any other refusal reaches the operator.
        if (!e.Message().contains(QStringLiteral("216")))
            throw;
        const QDateTime agora = QDateTime::currentDateTime();
        // The clock is set from the computer's time, and the base correction then runs once more;
        // the X reading is not repeated from here.
        EnviaComando("23|" + agora.toString(QStringLiteral("dd/MM/yyyy|hh:mm:ss")).toLatin1());
        TVURiECFClass::CorrigeEstadoErro(Reducao);
    }
}

void TVURiECFSwedaSTX::Ativar()
{
    // A port that is not serial is refused before anything is opened. Without a device this test
    // is passed over.
    if (Device() && !Device()->IsSerialPort())
        throw EVURiECFErro(QStringLiteral("A impressora: %1 requer\r\nPorta Serial:  (COM1, COM2, COM3, ...)").arg(ModeloStr()));
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              // What was learned from the last printer is forgotten first, as another one may now
              // be on the port. The values below are defaults that the registers may then correct.
              fsVerProtocolo.clear();
              fsSubModelo.clear();
              fsApplicationPath = QDir(Paths::programDir()).absolutePath() + QLatin1Char('/');
              fsCache34.Clear();
              fsRespostasComando.clear();
              fsFalhasRX = 0;
              fsPoucoPapel = false;
              fpColunas = 56;
              fpMFD = true;
              fpTermica = true;
              // A single letter, compared later as text: above "D" items take a rounding flag and
              // the cut takes a mode, above "E" two more bar codes are allowed. An empty letter
              // makes the activation fail.
              fsVerProtocolo = QString::fromLatin1(Copia(RetornaInfoECF(QStringLiteral("I1")), 82, 1)).trimmed();
              if (fsVerProtocolo.isEmpty())
                  throw EVURiECFNaoInicializado(QStringLiteral("Erro inicializando a impressora %1").arg(ModeloStr()));
              const QByteArray h2 = RetornaInfoECF(QStringLiteral("H2"));
              // Two flags decide the decimals of the price: first flag unset gives 0, first alone
              // gives 2, both give 3. The second is ignored without the first.
              fpDecimaisPreco = 0;
              if (Byte(h2, 9) == 'S') {
                  fpDecimaisPreco = 2;
                  if (Byte(h2, 10) == 'S')
                      fpDecimaisPreco += 1;
              }
              bool ok = false;
              const int dq = RetornaInfoECF(QStringLiteral("U2")).left(1).toInt(&ok);
              // Without a digit in U2 the current number of quantity decimals stays.
              if (ok)
                  fpDecimaisQtd = dq;
              try {
                  const QByteArray r2 = RetornaInfoECF(QStringLiteral("R2"));
                  // Columns are the line width divided by the character width: 560 over 10 gives
                  // 56. The flag at index 35 picks which of two character widths is in use. A
                  // width of zero or a failed read leaves the default of 56.
                  const int b = int(Inteiro(Byte(r2, 35) == 'A' ? Copia(r2, 37, 2) : Copia(r2, 41, 2)));
                  const int w = int(Inteiro(Copia(r2, 45, 4)));
                  if (b > 0 && w / b > 0)
                      fpColunas = w / b;
              } catch (const std::exception &) {
              }
          });
}

// --- state and registers ---------------------------------------------------------------------

TVURiECFEstado TVURiECFSwedaSTX::GetEstado()
{
    // The state is worked out afresh from a status query at each call. Unless a known pair of
    // letters is found it ends as estDesconhecido, which is what CorrigeEstadoErro reacts to.
    fpEstado = TVURiECFEstado::estNaoInicializada;
    if (!Ativo())
        return fpEstado;
    fpEstado = TVURiECFEstado::estDesconhecido;
    const QByteArray r = EnviaComando("34");
    // The length test covers the indexed bytes below; a short or foreign answer leaves the state
    // unknown.
    if (r.mid(2, 2) != "34" || r.size() < 18)
        return fpEstado;
    const char m = r.at(9), d = r.at(10);
    const quint8 f13 = quint8(r.at(12));
    if (m == 'A') {
        if (d == 'A')
            fpEstado = TVURiECFEstado::estLivre;
        else if (d == 'C')
            fpEstado = (f13 & 0x20) ? TVURiECFEstado::estPagamento
                       : (f13 & 0x10) ? TVURiECFEstado::estVenda
                                      : TVURiECFEstado::estDesconhecido;
        else if (d == 'D')
            fpEstado = TVURiECFEstado::estNaoFiscal;
        else if (d == 'E' || d == 'G' || d == 'I')
            fpEstado = TVURiECFEstado::estRelatorio;
    } else if (m == 'B') {
        fpEstado = TVURiECFEstado::estBloqueada;
    } else if (m == 'C') {
        fpEstado = TVURiECFEstado::estRequerZ;
    }
    return fpEstado;
}

bool TVURiECFSwedaSTX::GetGavetaAberta()
{
    const QByteArray r = EnviaComando("34");
    // Byte 11 also carries the paper bits; the drawer is 0x04. A short or foreign answer reads as
    // closed.
    return r.mid(2, 2) == "34" && r.size() >= 12 && (quint8(r.at(11)) & 0x04);
}

bool TVURiECFSwedaSTX::GetPoucoPapel()
{
    const QByteArray r = EnviaComando("34");
    return r.mid(2, 2) == "34" && r.size() >= 12 && (quint8(r.at(11)) & 0x20);
}

bool TVURiECFSwedaSTX::GetHorarioVerao()
{
    // Index 19 is counted after the leading blanks are trimmed. I8 stays out of the cache, so the
    // answer follows a clock change without reactivation.
    return Byte(RetornaInfoECF(QStringLiteral("I8")).trimmed(), 19) == 'V'
           || Byte(RetornaInfoECF(QStringLiteral("I8")).trimmed(), 19) == 'v';
}

// Cuts from the register as received and trims just the piece, so leading blanks count towards
// `pos`. valor and dataHora trim the register first; positions are not interchangeable between the
// helpers.
QString TVURiECFSwedaSTX::reg(const char *r, int pos, int n)
{
    return QString::fromLatin1(Copia(RetornaInfoECF(QString::fromLatin1(r)), pos, n)).trimmed();
}

QString TVURiECFSwedaSTX::limpo(const char *r, int pos, int n)
{
    // For texts with accents: zero bytes become blanks, the field is cut, and the code page is
    // decoded last so that positions still count bytes.
    return DecodificarPaginaDeCodigoECF(Copia(LimpaRetornoInfo(RetornaInfoECF(QString::fromLatin1(r))), pos, n));
}

double TVURiECFSwedaSTX::valor(const char *r, int pos, int n)
{
    // Rounding to whole cents removes the binary remainder, so totals compare and add up as
    // expected.
    return std::round(Valor(Copia(RetornaInfoECF(QString::fromLatin1(r)).trimmed(), pos, n).trimmed(), 2) * 100) / 100;
}

QDateTime TVURiECFSwedaSTX::dataHora(const char *r, int pos)
{
    return montaData(RetornaInfoECF(QString::fromLatin1(r)).trimmed(), pos, true);
}

QDateTime TVURiECFSwedaSTX::GetDataMovimento()
{
    return QDateTime(montaData(RetornaInfoECF(QStringLiteral("A2")).trimmed(), 22, false).date(), QTime(0, 0));
}

QString TVURiECFSwedaSTX::GetSubModeloECF()
{
    // Kept until the next activation clears it. An empty answer is not remembered and is asked for
    // again.
    if (fsSubModelo.isEmpty())
        fsSubModelo = reg("I1", 22, 21);
    return fsSubModelo;
}

QString TVURiECFSwedaSTX::GetNumSerieMFD() { return MFD() ? reg("I32", 3, 21) : QString(); }

int TVURiECFSwedaSTX::GetNumUltItem() { return int(Inteiro(Copia(RetornaInfoECF(QStringLiteral("L2")).trimmed(), 1, 4))); }

QString TVURiECFSwedaSTX::GetNumReducoesZRestantes()
{
    // Counts down from 3693 and stops at zero: a counter of 0012 gives "3681", and a counter above
    // the limit gives "0000".
    return QString::fromLatin1(Zeros(qMax<qint64>(0, 3693 - Inteiro(GetNumCRZ().toLatin1())), 4));
}

QString TVURiECFSwedaSTX::GetNumCOOInicial()
{
    // The 16 bytes of header are dropped first, so 210 is the same position that
    // GetDadosUltimaReducaoZ uses for this field.
    return QString::fromLatin1(Copia(LimpaRetornoInfo(EnviaComando("65|0000")).mid(16), 210, 6));
}

double TVURiECFSwedaSTX::naoTributado(const char *prefixo)
{
    // The totals are read again before adding, so the sum reflects the printer now and not the
    // last load.
    LerTotaisTotalizadoresNaoTributados();
    // "F" alone must not take the ISSQN totalisers "FS1".. with it: the letters are followed by the number.
    const QString p = QString::fromLatin1(prefixo);
    double s = 0;
    TVURiECFTotalizadoresNaoTributados *l = fpTotalizadoresNaoTributados.get();
    for (int k = 0; l && k < l->Count(); ++k) {
        const QString i = (*l)[k]->Indice;
        // The size is tested before the character after the prefix is looked at; an index equal to
        // the prefix would otherwise be read past its end.
        if (i.startsWith(p) && i.size() > p.size() && i.at(p.size()).isDigit())
            s += (*l)[k]->Total;
    }
    return std::round(s * 100) / 100;
}

// --- tables ----------------------------------------------------------------------------------

void TVURiECFSwedaSTX::CarregaAliquotas()
{
    // Both registers are fetched before the base call, so a failing printer throws while the
    // previous list is still untouched.
    const QByteArray d4 = LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("D4")));
    const QByteArray e4 = LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("E4")));
    TVURiECFClass::CarregaAliquotas();
    auto adiciona = [this](const QByteArray &t, QChar tipo) {
        // Four digits per rate, in hundredths: "18000700" becomes T01 with 18 and T02 with 7.
        // Numbering starts again at 01 for the S rates, and a remainder under four digits is
        // ignored.
        for (int i = 1; i <= t.size() / 4; ++i) {
            auto *a = new TVURiECFAliquota;
            a->Sequencia = quint8(i);
            a->Indice = QString(tipo) + QString::fromLatin1(Zeros(i, 2));
            a->Aliquota = double(Inteiro(Copia(t, 4 * (i - 1) + 1, 4))) / 100.0;
            a->setTipo(tipo);
            fpAliquotas->Add(a);
        }
    };
    adiciona(d4, QLatin1Char('T'));
    adiciona(e4, QLatin1Char('S'));
}

void TVURiECFSwedaSTX::LerTotaisAliquota()
{
    if (!fpAliquotas)
        CarregaAliquotas();
    // The list holds the T rates and then the S rates, and the totals are joined in the same
    // order, 13 digits each. The offsets hold just as long as D2 has one total for each rate
    // loaded from D4.
    const QByteArray t = LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("D2")))
                         + LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("E2")));
    for (int k = 0; k < fpAliquotas->Count(); ++k)
        (*fpAliquotas)[k]->Total = std::round(Valor(Copia(t, 13 * k + 1, 13), 2) * 100) / 100;
}

void TVURiECFSwedaSTX::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &)
{
    // The rate is padded to five characters: 7 for type t goes out as "32|T07,00".
    EnviaComando("32|" + QString(Tipo.toUpper()).toLatin1() + Decimal(Aliquota, 2, ',').rightJustified(5, '0'));
}

TVURiECFAliquota *TVURiECFSwedaSTX::AchaICMSAliquota(QString &AliquotaICMS)
{
    const QChar c = AliquotaICMS.isEmpty() ? QChar() : AliquotaICMS.at(0).toUpper();
    // The caller's string is changed in place: the letter is doubled and the number filled to two
    // digits, so both "T1" and "T01" become "TT01" for the base search. Other values pass
    // unchanged.
    if (c == QLatin1Char('T') || c == QLatin1Char('S'))
        AliquotaICMS = QString(c) + c + AliquotaICMS.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

void TVURiECFSwedaSTX::CarregaTotalizadoresNaoTributados()
{
    // Fetched before the base call, so a failed read leaves the existing list alone.
    const QByteArray h8 = RetornaInfoECF(QStringLiteral("H8"));
    TVURiECFClass::CarregaTotalizadoresNaoTributados();
    // The printer says how many of each it has: the generic three are not assumed.
    fpTotalizadoresNaoTributados->Clear();
    const char *letras[] = {"F", "I", "N", "FS", "IS", "NS"};
    const int padrao[] = {1, 1, 1, 0, 0, 0};
    for (int k = 0; k < 6; ++k) {
        const char c = Byte(h8, k);
        // One digit per kind, in the order of `letras`: "212000" creates F1, F2, I1, N1 and N2.
        // Where the digit is missing, the default is one of each ICMS kind and none of the ISSQN
        // kinds.
        const int n = (c >= '0' && c <= '9') ? c - '0' : padrao[k];
        for (int i = 1; i <= n; ++i) {
            auto *t = fpTotalizadoresNaoTributados->New();
            t->Indice = QString::fromLatin1(letras[k]) + QString::number(i);
            if (k >= 3)
                t->setTipo(QLatin1Char('S'));
        }
    }
}

void TVURiECFSwedaSTX::LerTotaisTotalizadoresNaoTributados()
{
    if (!fpTotalizadoresNaoTributados)
        CarregaTotalizadoresNaoTributados();
    const QByteArray d1 = RetornaInfoECF(QStringLiteral("D1")).trimmed();
    const QByteArray e1 = RetornaInfoECF(QStringLiteral("E1")).trimmed();
    const char *letras[] = {"F", "N", "I"};
    for (int g = 0; g < 3; ++g)
        for (int i = 1; i <= 3; ++i) {
            // Three totals of 13 digits per letter, starting at 40: F1 is at 40, N1 at 79 and I1
            // at 118. The order here is F, N, I, unlike the F, I, N used when loading. E1 holds
            // the ISSQN figures at the same places, and an index absent from the list is skipped.
            const int pos = 40 + 13 * (3 * g + i - 1);
            for (int iss = 0; iss < 2; ++iss) {
                const QString idx = QString::fromLatin1(letras[g]) + (iss ? QStringLiteral("S") : QString()) + QString::number(i);
                if (TVURiECFTotalizadorNaoTributado *t = AchaTotalizadorNaoTributadoIndice(idx))
                    t->Total = std::round(Valor(Copia(iss ? e1 : d1, pos, 13), 2) * 100) / 100;
            }
        }
}

void TVURiECFSwedaSTX::CarregaFormasPagamento()
{
    TVURiECFClass::CarregaFormasPagamento();
    const QByteArray b4 = LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("B4")));
    const QByteArray b2 = RetornaInfoECF(QStringLiteral("B2"));
    // Names are 21 bytes each and the index follows from the place in the list. B2 has one byte
    // per form, where "2" allows a linked coupon, the same value that ProgramaFormaPagamento
    // sends.
    for (int i = 1; i <= b4.size() / 21; ++i) {
        auto *f = fpFormasPagamento->New();
        f->Indice = QString::fromLatin1(Zeros(i, 2));
        f->Descricao = DecodificarPaginaDeCodigoECF(Copia(b4, 21 * (i - 1) + 1, 21));
        f->PermiteVinculado = Byte(b2, i - 1) == '2';
    }
}

void TVURiECFSwedaSTX::LerTotaisFormaPagamento()
{
    if (!fpFormasPagamento)
        CarregaFormasPagamento();
    const QByteArray b8 = LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("B8")));
    // Totals are matched to the forms by place alone, 13 digits each, so the list order must
    // remain the printer's order.
    for (int k = 0; k < fpFormasPagamento->Count(); ++k)
        (*fpFormasPagamento)[k]->Total = std::round(Valor(Copia(b8, 13 * k + 1, 13), 2) * 100) / 100;
}

void TVURiECFSwedaSTX::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &)
{
    EnviaComando("36|" + QByteArray(PermiteVinculado ? "2" : "0") + "|" + Descricao);
}

void TVURiECFSwedaSTX::CarregaRelatoriosGerenciais()
{
    TVURiECFClass::CarregaRelatoriosGerenciais();
    const QByteArray f1 = LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("F1")));
    const QByteArray f2 = LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("F2")));
    // Each entry takes 26 bytes, of which 25 are read as the title. F2 gives the matching counters
    // in groups of four digits.
    for (int i = 1; i <= f1.size() / 26; ++i) {
        auto *r = fpRelatoriosGerenciais->New();
        r->Indice = QString::fromLatin1(Zeros(i, 2));
        r->Descricao = DecodificarPaginaDeCodigoECF(Copia(f1, 26 * (i - 1) + 1, 25)).trimmed();
        r->Contador = int(Inteiro(Copia(f2, 4 * (i - 1) + 1, 4)));
    }
}

void TVURiECFSwedaSTX::ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &) { EnviaComando("42|" + Descricao); }

void TVURiECFSwedaSTX::CarregaComprovantesNaoFiscais()
{
    const QByteArray c4 = LimpaRetornoInfo(RetornaInfoECF(QStringLiteral("C4")));
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    for (int i = 1; i <= c4.size() / 20; ++i) {
        auto *c = fpComprovantesNaoFiscais->New();
        c->Indice = QString::fromLatin1(Zeros(i, 2));
        // The first of the 20 bytes is skipped; it stands where ProgramaComprovanteNaoFiscal puts
        // the type in front of the name.
        c->Descricao = DecodificarPaginaDeCodigoECF(Copia(c4, 20 * (i - 1) + 2, 19)).trimmed();
    }
}

void TVURiECFSwedaSTX::LerTotaisComprovanteNaoFiscal()
{
    if (!fpComprovantesNaoFiscais)
        CarregaComprovantesNaoFiscais();
    const QByteArray c2 = RetornaInfoECF(QStringLiteral("C2"));
    const QByteArray c8 = RetornaInfoECF(QStringLiteral("C8"));
    for (int k = 0; k < fpComprovantesNaoFiscais->Count(); ++k) {
        TVURiECFComprovanteNaoFiscal *c = (*fpComprovantesNaoFiscais)[k];
        // Totals come in 13 digits and counters in 4, both by the voucher's place in the list.
        c->Total = std::round(Valor(Copia(c2, 13 * k + 1, 13), 2) * 100) / 100;
        c->Contador = int(Inteiro(Copia(c8, 4 * k + 1, 4)));
    }
}

void TVURiECFSwedaSTX::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &)
{
    EnviaComando("37|" + Tipo.toLatin1() + Descricao);
}

// Fills the reduction record from one fixed-layout block and returns it as text. Identification
// and counters are cut by position, amounts are found by key. The rate list serves just to know
// which keys to look for.
QString TVURiECFSwedaSTX::GetDadosUltimaReducaoZ()
{
    PreparaDadosReducaoZ();
    if (!fpAliquotas)
        LerTotaisAliquota();
    TVURiECFDadosRZ &z = DadosReducaoZClass();
    const QByteArray t = LimpaRetornoInfo(EnviaComando("65|9999")).mid(16);
    // Takes first and last position, both included and counted from 1: txt(73, 75) is three
    // characters.
    auto txt = [&](int a, int b) { return Copia(t, a, b - a + 1); };
    z.NumeroDeSerie = txt(51, 72).trimmed();
    z.NumeroDoECF = txt(73, 75).trimmed();
    z.NumeroDeSerieMFD = txt(76, 96).trimmed();
    z.CRZ = int(Inteiro(txt(168, 171)));
    z.DataHoraEmissao = QDateTime::fromString(QString::fromLatin1(txt(172, 181) + " " + txt(183, 190)),
                                              QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    z.COO = int(Inteiro(txt(193, 198)));
    z.setDataDoMovimento(QDate::fromString(QString::fromLatin1(txt(199, 208)), QStringLiteral("dd/MM/yyyy")));
    z.NumeroCOOInicial = txt(210, 215);
    z.CRO = int(Inteiro(txt(216, 219)));
    auto montante = [](const QByteArray &d) { return std::round(Valor(d.trimmed(), 2) * 100) / 100; };
    z.VendaLiquida = montante(txt(272, 289));
    z.TotalOperacaoNaoFiscal = montante(txt(344, 361));
    // Looks for the key padded to five characters and reads the 18 that follow. The padding keeps
    // a short key from matching the start of a longer one. A key that is absent gives zero, so
    // callers may ask for totalisers the printer does not have.
    auto total = [&](const QByteArray &chave) {
        const qsizetype p = t.indexOf(chave.leftJustified(5, ' '));
        return p < 0 ? 0.0 : montante(t.mid(p + 5, 18));
    };
    for (int k = 0; k < fpAliquotas->Count(); ++k) {
        const TVURiECFAliquota *a = (*fpAliquotas)[k];
        // A copy takes the reduction's total; writing into fpAliquotas would overwrite the running
        // totals of the day.
        auto *c = new TVURiECFAliquota;
        c->Assign(*a);
        c->Total = total(QString(a->Tipo()).toLatin1() + Numero(a->Aliquota, 2, 4));
        z.AdicionaAliquota(c);
    }
    z.ValorGrandeTotal = total("GT");
    z.ValorVendaBruta = total("VB");
    z.DescontoICMS = total("DT");
    z.DescontoISSQN = total("DS");
    z.AcrescimoICMS = total("AT");
    z.AcrescimoISSQN = total("AS");
    z.CancelamentoICMS = total("CT");
    z.CancelamentoISSQN = total("CS");
    z.SubstituicaoTributariaICMS = total("F1") + total("F2") + total("F3");
    z.NaoTributadoICMS = total("N1") + total("N2") + total("N3");
    z.IsentoICMS = total("I1") + total("I2") + total("I3");
    z.SubstituicaoTributariaISSQN = total("FS1") + total("FS2") + total("FS3");
    z.NaoTributadoISSQN = total("NS1") + total("NS2") + total("NS3");
    z.IsentoISSQN = total("IS1") + total("IS2") + total("IS3");
    // Called after the totals above are in place, and before the text is assembled.
    z.CalculaValoresVirtuais();
    return z.MontaDadosReducaoZ();
}

// --- documents -------------------------------------------------------------------------------

namespace {
// Builds the customer command; `fim` is "0" when sent before the coupon opens and "1" when sent at
// its closing. The limits of 20, 30 and 79 apply after encoding, so they count bytes.
QByteArray consumidor(TVURiECFClass &d, const char *fim)
{
    TVURiECFConsumidor &c = d.Consumidor();
    return "12|" + d.CodificarPaginaDeCodigoECF(c.Documento()).left(20) + "|"
           + d.CodificarPaginaDeCodigoECF(c.Nome()).left(30) + "|" + d.CodificarPaginaDeCodigoECF(c.Endereco()).left(79)
           + "|" + fim;
}
} // namespace

void TVURiECFSwedaSTX::AbreCupom()
{
    // The customer goes out before the opening command. Marking it as sent keeps FechaCupom from
    // sending it a second time.
    if (!Consumidor().Documento().trimmed().isEmpty()) {
        EnviaComando(consumidor(*this, "0"));
        Consumidor().setEnviado(true);
    }
    AguardaImpressao = true;
    EnviaComando("01");
}

void TVURiECFSwedaSTX::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                                 double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                                 const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    // Exactly 9999 still passes; anything above is refused before the printer is involved.
    if (Qtd > 9999)
        throw EVURiECFCMDInvalido(QStringLiteral("Quantidade deve ser inferior a 9999."));
    QByteArray arredonda;
    // Only protocol letters after "D" get the extra field, A to round or T to truncate. On older
    // ones the field is left out and the property is set to false, to agree with what the printer
    // will do.
    if (fsVerProtocolo > QLatin1String("D"))
        arredonda = ArredondaItemMFD ? "|A" : "|T";
    else
        ArredondaItemMFD = false;
    QByteArray aliq;
    const QString a = AliquotaECF.trimmed().toUpper();
    // Exempt, substituted and untaxed codes go as given. Any other must be in the rate list and is
    // sent by value, not by index: a T rate of 18 becomes "T18,00%".
    if (a.startsWith(QLatin1Char('F')) || a.startsWith(QLatin1Char('I')) || a.startsWith(QLatin1Char('N'))) {
        aliq = AliquotaECF.toLatin1();
    } else {
        TVURiECFAliquota *al = AchaICMSIndice(AliquotaECF);
        if (!al)
            throw EVURiECFCMDInvalido(QStringLiteral("Aliquota não encontrada: %1").arg(AliquotaECF));
        aliq = QString(al->Tipo()).toLatin1() + Decimal(al->Aliquota, 2, ',').rightJustified(5, '0') + "%";
    }
    const int tam = DescricaoGrande ? 233 : 33;
    EnviaComando("02|" + FormataValor(Qtd, DecimaisQtd()) + "|" + CodificarPaginaDeCodigoECF(Codigo).left(14).trimmed()
                 + "|" + FormataValor(ValorUnitario, DecimaisPreco()) + "|"
                 + CodificarPaginaDeCodigoECF(Unidade).left(2).trimmed() + "|" + aliq + "|"
                 + CodificarPaginaDeCodigoECF(Descricao).left(tam).trimmed() + arredonda);
    // A discount or surcharge on the item is a second command, sent after the sale. Should it
    // fail, the item is already registered.
    if (ValorDescontoAcrescimo > 0)
        DescontoAcrescimoItemAnterior(ValorDescontoAcrescimo, DescontoAcrescimo, TipoDescontoAcrescimo, 0);
}

void TVURiECFSwedaSTX::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                                     const QString &TipoDescontoAcrescimo, int NumItem)
{
    // "A" selects the surcharge command; any other value means discount. Ten percent off the last
    // item goes out as "04|10,00%". The item number is added only above zero.
    QByteArray c = DescontoAcrescimo == QLatin1String("A") ? "03" : "04";
    c += "|" + FormataValor(ValorDescontoAcrescimo, 2);
    if (TipoDescontoAcrescimo == QLatin1String("%"))
        c += "%";
    if (NumItem > 0)
        c += "|" + QByteArray::number(NumItem);
    EnviaComando(c);
}

void TVURiECFSwedaSTX::CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto)
{
    QByteArray c = "69";
    // Without an item number the command goes bare, and the choice between surcharge and discount
    // is not sent at all.
    if (NumItem > 0)
        c += "|" + QByteArray::number(NumItem) + "|" + (TipoAcrescimoDesconto == QLatin1String("D") ? "2" : "1");
    EnviaComando(c);
}

void TVURiECFSwedaSTX::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // The adjustment must come before "64", which totals the coupon. Zero sends the total alone,
    // and the sign picks the command while the amount goes without it.
    if (DescontoAcrescimo < 0)
        EnviaComando("55|" + FormataValor(std::fabs(DescontoAcrescimo), 2));
    else if (DescontoAcrescimo > 0)
        EnviaComando("54|" + FormataValor(DescontoAcrescimo, 2));
    EnviaComando("64");
}

void TVURiECFSwedaSTX::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao, bool,
                                       int)
{
    EnviaComando("06|" + CodFormaPagto.toLatin1() + "|" + FormataValor(Valor, 2) + "|" + Observacao.left(84));
}

void TVURiECFSwedaSTX::FechaCupom(const QByteArray &Observacao, int)
{
    // Covers a customer given after the coupon was opened, unless already sent. It has to go
    // before the closing command.
    if (!Consumidor().Enviado() && !Consumidor().Documento().trimmed().isEmpty()) {
        EnviaComando(consumidor(*this, "1"));
        Consumidor().setEnviado(true);
    }
    AguardaImpressao = true;
    EnviaComando("07|" + Observacao.left(800));
}

void TVURiECFSwedaSTX::CancelaCupom(int)
{
    // An open report would block the cancel, so closing it is tried first. A refusal here is no
    // reason to stop.
    try {
        FechaRelatorio();
    } catch (const EVURiECFErro &) {
    }
    // The count is read once, before the loop, since the commands inside clear the register cache.
    // Each pass reverses one document with "52" and closes the slip that this prints.
    const int n = int(Inteiro(Copia(RetornaInfoECF(QStringLiteral("L8")), 3, 2)));
    for (int i = 0; i < n; ++i) {
        // There may be nothing open to close before the reversal, so this failure is ignored. The
        // closing after "52" is not protected, and its failure stops the method before the coupon
        // itself is cancelled.
        try {
            FechaCupom({}, 0);
        } catch (const EVURiECFErro &) {
        }
        EnviaComando("52", 30);
        FechaCupom({}, 0);
    }
    EnviaComando("08");
}

void TVURiECFSwedaSTX::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &)
{
    bool ok = false;
    const int i = CodCNF.trimmed().toInt(&ok);
    // "1" and "01" both find index 01. Text that is not a number is treated as an index not found.
    TVURiECFComprovanteNaoFiscal *c = ok ? AchaCNFIndice(QString::fromLatin1(Zeros(i, 2))) : nullptr;
    if (!c)
        throw EVURiECFErro(QStringLiteral("Indice não encontrado!"));
    EnviaComando("21|" + CodificarPaginaDeCodigoECF(c->Descricao).trimmed() + "|" + Decimal(Valor, 2, ','));
}

void TVURiECFSwedaSTX::NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                         const QByteArray &Obs, int IndiceBMP)
{
    // Goes through the facade and not straight to the printer, so the component's own checks and
    // state tracking apply to each step.
    ECFFacade &c = *Owner();
    c.AbreNaoFiscal({}, {}, {});
    try {
        c.RegistraItemNaoFiscal(CodCNF, Valor, {});
        // A refusal to total or to pay is passed over; the closing that follows then succeeds or
        // fails on its own account.
        try {
            c.SubtotalizaNaoFiscal(0, {});
            c.EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, {}, false);
        } catch (const EVURiECFErro &) {
        }
        c.FechaNaoFiscal(Obs, IndiceBMP);
    } catch (...) {
        // The half-made document is cancelled, and the inner catch keeps a failed cancel from
        // hiding the first error, which is thrown on.
        try {
            c.CancelaNaoFiscal();
        } catch (...) {
        }
        throw;
    }
}

void TVURiECFSwedaSTX::AbreRelatorioGerencial(int Indice)
{
    // Indexes 0 and 1 are both taken as report 2. The printer receives the title found under that
    // index, not the number.
    const int i = qMax(2, Indice);
    TVURiECFRelatorioGerencial *r = AchaRGIndice(QString::fromLatin1(Zeros(i, 2)));
    if (!r)
        throw EVURiECFErro(QStringLiteral("Relatório Gerencial: %1 não foi cadastrado.").arg(i));
    AguardaImpressao = true;
    EnviaComando("43|" + CodificarPaginaDeCodigoECF(r->Descricao).left(15));
}

void TVURiECFSwedaSTX::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    // At least one column, or the wrapping loop below would not advance.
    const int col = qMax(1, Colunas());
    QByteArray texto = Linha;
    texto.replace("\r\n", "\n");
    // Wrapped to the columns; embedded commands (STX .. ETX) are kept whole.
    QByteArray quebrado;
    for (const QByteArray &l : texto.split('\n')) {
        if (!quebrado.isEmpty())
            quebrado += '\n';
        // A line with an embedded command goes through whole; cutting it could separate STX from
        // its ETX.
        if (l.contains(STX)) {
            quebrado += l;
            continue;
        }
        // With 56 columns, a line of 120 bytes becomes pieces of 56, 56 and 8.
        for (qsizetype p = 0; p < l.size(); p += col) {
            if (p > 0)
                quebrado += '\n';
            quebrado += l.mid(p, col);
        }
    }
    if (!Termica()) {
        ImprimeLinhaALinha(quebrado, "25|");
        return;
    }
    QByteArray t = quebrado;
    // Takes one piece off the front per pass: either an embedded command or the text up to the
    // next one. Neither can be empty, so the loop comes to an end.
    while (!t.isEmpty()) {
        QByteArray peca;
        bool comando = false;
        if (t.startsWith(STX)) {
            const qsizetype etx = t.indexOf(ETX);
            peca = etx < 0 ? t : t.left(etx + 1);
            comando = etx >= 0;
        } else {
            const qsizetype stx = t.indexOf(STX);
            peca = stx < 0 ? t : t.left(stx);
        }
        // Text is limited to 1190 bytes per command and cut after the last line break within them.
        // Without a break, one line's width is sent instead.
        if (!comando && peca.size() > 1190) {
            const qsizetype lf = peca.left(1190).lastIndexOf('\n');
            peca = lf >= 0 ? peca.left(lf + 1) : peca.left(col);
        }
        // One more unit of waiting per four line breaks. From 16 breaks on, the end of printing is
        // awaited as well, so a long text does not run ahead of the paper.
        const int espera = int(peca.count('\n') / 4);
        if (espera > 3)
            AguardaImpressao = true;
        if (comando)
            EnviaComando(peca.mid(1, peca.size() - 2), espera);
        else
            EnviaComando("25|" + peca, espera);
        t.remove(0, peca.size());
        // A piece that is exactly one line wide has its following break removed, so the next piece
        // does not begin with an empty line.
        if (!comando && peca.size() == col && !peca.endsWith('\n') && t.startsWith('\n'))
            t.remove(0, 1);
    }
}

void TVURiECFSwedaSTX::AbreCupomVinculado(const QString &, const QString &CodFormaPagto, const QString &, double Valor)
{
    EnviaComando("50|" + CodFormaPagto.toLatin1() + "|" + Decimal(Valor, 2, ','));
}

void TVURiECFSwedaSTX::FechaRelatorio()
{
    // Sends the closing only when the printer says a report is open; otherwise the call costs a
    // status query and changes nothing.
    if (GetEstado() == TVURiECFEstado::estRelatorio)
        FechaCupom({}, 0);
}

void TVURiECFSwedaSTX::ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                                     const QDateTime &Data, const QString &Observacao)
{
    bool ok = false;
    int banco = Banco.trimmed().toInt(&ok);
    // A bank code that is not a number is replaced by 1, sent as 001.
    if (!ok)
        banco = 1;
    EnviaComando("14|" + Zeros(banco, 3) + "|" + Decimal(Valor, 2, ',') + "|" + Direita("Real", 20) + "|"
                 + Direita("Reais", 20) + "|" + Direita(CodificarPaginaDeCodigoECF(Favorecido), 80) + "|"
                 + Direita(CodificarPaginaDeCodigoECF(Cidade), 30) + "|"
                 + Data.date().toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + "|N|N|"
                 + CodificarPaginaDeCodigoECF(Observacao));
}

QByteArray TVURiECFSwedaSTX::LeituraCMC7()
{
    // The answer to this command only confirms the start. The reading itself arrives later as a
    // "!" block with code 0110, so a second wait is needed.
    EnviaComando("24|1|0|1000");
    const int antes = TimeOut();
    // The cheque is inserted by hand, so the wait is raised to at least 10 for this step. The old
    // value is restored on the error path as well.
    if (antes < 10)
        setTimeOut(10);
    try {
        GravaLog("         Aguardando Resposta CMC7");
        AguardaRespostaECF();
    } catch (...) {
        setTimeOut(antes);
        throw;
    }
    setTimeOut(antes);
    RespostaComando = RemoveBlocosStatus(fsRespostasComando);
    // The position found is the type byte of the block. The characters begin 12 bytes after it and
    // end one byte short of ETX. A missing block or an empty reading returns an empty array.
    const qsizetype p = RespostaComando.indexOf("!0110");
    if (p < 0)
        return {};
    const qsizetype etx = RespostaComando.indexOf(ETX, p);
    const qsizetype ini = p + 12;
    if (etx < 0 || etx - 1 <= ini)
        return {};
    return RespostaComando.mid(ini, etx - 1 - ini);
}

void TVURiECFSwedaSTX::AbreGaveta()
{
    EnviaComando("11");
    QThread::msleep(200);
}

void TVURiECFSwedaSTX::CortaPapel(bool CorteParcial)
{
    QByteArray c = "62";
    // The cut mode is a field for protocol letters after "D"; older printers get the bare command,
    // and CorteParcial has no effect there.
    if (fsVerProtocolo > QLatin1String("D"))
        c += CorteParcial ? "|1" : "|2";
    EnviaComando(c);
}

// Through the base command path like every other command: busy and active checks, and the log.
void TVURiECFSwedaSTX::IdentificaOperador(const QString &Nome)
{
    EnviaComando("56|" + CodificarPaginaDeCodigoECF(Nome).left(20));
}

void TVURiECFSwedaSTX::IdentificaPAF(const QString &NomeVersao, const QString &MD5)
{
    EnviaComando("39|D|" + Direita(MD5.toLatin1(), Colunas()) + Direita(CodificarPaginaDeCodigoECF(NomeVersao), Colunas()));
}

// Style tags become 0x16 and a style byte. The four closing tags share one byte, so the printer
// cannot tell which style is being closed. An unknown tag yields nothing.
QByteArray TVURiECFSwedaSTX::TraduzirTag(const QByteArray &ATag)
{
    static const struct
    {
        const char *tag;
        quint8 b;
    } t[] = {{"<e>", 171}, {"<n>", 167}, {"<s>", 163}, {"<c>", 65}, {"</e>", 175}, {"</n>", 175}, {"</s>", 175}, {"</c>", 175}};
    for (const auto &x : t)
        if (ATag == x.tag)
            return QByteArray(1, '\x16') + char(x.b);
    return {};
}

// Turns a bar code tag into an embedded command wrapped in STX and ETX, the form that
// LinhaRelatorioGerencial recognises and sends on its own. Content under an unlisted tag is
// returned as plain text.
QByteArray TVURiECFSwedaSTX::TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo)
{
    static const struct
    {
        const char *tag;
        char tipo;
        int digitos;
        bool exigeF;
    } t[] = {{"<ean8>", 'D', 7, false},  {"<ean13>", 'C', 12, false},  {"<inter>", 'F', 0, false},
             {"<code39>", 'E', 0, false}, {"<code93>", 'I', 0, true},   {"<code128>", 'J', 0, true},
             {"<upca>", 'A', 11, false},  {"<codabar>", 'G', 0, false}};
    for (const auto &x : t) {
        if (ATag != x.tag)
            continue;
        // These two kinds need a protocol letter after "E"; on older printers the tag and its
        // content are dropped.
        if (x.exigeF && !(fsVerProtocolo > QLatin1String("E")))
            return {};
        QByteArray c = Conteudo.trimmed();
        // Codes of fixed length are filled with zeros on the left and then cut on the right. For
        // EAN-13, "123" becomes 000000000123, and a full 13 digits lose the last one, the check
        // digit.
        if (x.digitos > 0)
            c = c.rightJustified(x.digitos, '0').left(x.digitos);
        const TVURiECFConfigBarras &cb = ConfigBarras();
        // Zero means not configured and takes the default; other values are brought into the
        // range, so a height of 50 becomes 32 and a width of 9 becomes 5.
        const int altura = cb.Altura == 0 ? 16 : qBound(3, cb.Altura, 32);
        const int largura = cb.LarguraLinha == 0 ? 2 : qBound(1, cb.LarguraLinha, 5);
        return STX + QByteArray("10|") + x.tipo + "|" + c + "|1|" + QByteArray::number(altura) + "|"
               + QByteArray::number(largura) + "|" + (cb.MostrarCodigo ? "2" : "0") + "|A|0" + ETX;
    }
    return Conteudo;
}

// --- readings --------------------------------------------------------------------------------

QStringList TVURiECFSwedaSTX::leituraSerial(const QByteArray &cmd, int timeout)
{
    // The text arrives in ">" blocks gathered during the wait, so it is taken from RespostaComando
    // afterwards. One empty line left by the final break is removed; blank lines before it are
    // kept.
    EnviaComando(cmd, timeout);
    QString t = DecodificarPaginaDeCodigoECF(ExtraiDadosBlocos(RespostaComando));
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList l = t.split(QLatin1Char('\n'));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

void TVURiECFSwedaSTX::LeituraX()
{
    AguardaImpressao = true;
    EnviaComando("15");
}

void TVURiECFSwedaSTX::LeituraXSerial(QStringList &Linhas) { Linhas = leituraSerial("15|TXT|CPWIN", 0); }

void TVURiECFSwedaSTX::reducaoZ(const QByteArray &cmd, int repeticoes)
{
    // Set on each attempt, because the refusal that leads to a retry clears it in
    // VerificaFimLeitura.
    AguardaImpressao = true;
    try {
        EnviaComando(cmd, 30);
    } catch (const EVURiECFErro &e) {
        // An open document keeps the reduction out: cancelled once, then the reduction again; a
        // printer that still refuses gets the refusal shown, not an endless loop of cancels.
        if (!e.Message().contains(QStringLiteral("0058")) || repeticoes <= 0)
            throw;
        CancelaCupom(0);
        reducaoZ(cmd, repeticoes - 1);
    }
}

void TVURiECFSwedaSTX::ReducaoZ(const QDateTime &DataHora)
{
    QByteArray cmd = "16";
    if (DataHora.isValid()) {
        const QDateTime relogio = GetDataHora();
        QDateTime d = DataHora;
        // The requested time is brought to within 300 seconds of the printer's own clock: with the
        // clock at 18:00 a request for 23:00 is sent as 18:05. An invalid date sends the bare
        // command without a time.
        if (d < relogio.addSecs(-300))
            d = relogio.addSecs(-300);
        else if (d > relogio.addSecs(300))
            d = relogio.addSecs(300);
        cmd += "|" + d.toString(QStringLiteral("dd/MM/yyyy|hh:mm:ss")).toLatin1();
    }
    reducaoZ(cmd, RepeticoesZ0058);
}

void TVURiECFSwedaSTX::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    EnviaComando("17|" + QByteArray::number(ReducaoInicial) + "|" + QByteArray::number(ReducaoFinal) + "|"
                 + (Simplificada ? "S" : "C"));
}

void TVURiECFSwedaSTX::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                bool Simplificada)
{
    AguardaImpressao = true;
    EnviaComando("18|" + DataInicial.date().toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + "|"
                 + DataFinal.date().toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + "|" + (Simplificada ? "S" : "C"));
}

void TVURiECFSwedaSTX::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                         bool Simplificada)
{
    // The timeout grows with the range: reductions 1 to 10 give 9 / 2 + 30, or 34, in whole
    // numbers.
    Linhas = leituraSerial("17|" + QByteArray::number(ReducaoInicial) + "|" + QByteArray::number(ReducaoFinal) + "|"
                               + (Simplificada ? "S" : "C") + "|TXT|CPWIN",
                           (ReducaoFinal - ReducaoInicial) / 2 + 30);
}

void TVURiECFSwedaSTX::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                      QStringList &Linhas, bool Simplificada)
{
    // Here the wait grows by one for every two days, so a range of 60 days gives 60.
    Linhas = leituraSerial("18|" + DataInicial.date().toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + "|"
                               + DataFinal.date().toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + "|"
                               + (Simplificada ? "S" : "C") + "|TXT||CPWIN",
                           int(DataInicial.date().daysTo(DataFinal.date()) / 2) + 30);
}

void TVURiECFSwedaSTX::LeituraMFDSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                            QStringList &Linhas, TVURiECFTipoDocumentoSet)
{
    // The set of document types is not used: the reading covers all documents in the period.
    Linhas = leituraSerial("45|" + DataInicial.date().toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + "|"
                               + DataFinal.date().toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + "|TXT|CPWIN",
                           int(DataInicial.date().daysTo(DataFinal.date()) / 2) + 30);
}

void TVURiECFSwedaSTX::LeituraMFDSerialCOO(int COOInicial, int COOFinal, QStringList &Linhas, TVURiECFTipoDocumentoSet)
{
    Linhas = leituraSerial("44|" + QByteArray::number(COOInicial) + "|" + QByteArray::number(COOFinal) + "||TXT|CPWIN",
                           (COOFinal - COOInicial) / 2 + 30);
}

// --- the maker's library ---------------------------------------------------------------------

void TVURiECFSwedaSTX::chamaBiblioteca(const std::function<void(BibliotecaFabricante &)> &f, bool)
{
    // Runs `f` with the library loaded and its port open. The library object is declared first and
    // so destroyed last, after the closing function taken from it has run.
    std::unique_ptr<BibliotecaFabricante> lib = CriaBiblioteca(PastaDLL() + QStringLiteral("CONVECF.DLL"));
    auto abre = reinterpret_cast<FnAbreConnect>(lib->Funcao("ECF_AbreConnectC"));
    // These lookups discard their results; they come before the port is lent, while the driver
    // still holds it.
    lib->Funcao("ECF_DownloadMFD");
    lib->Funcao("ECF_GeraRegistrosCAT52MFD");
    lib->Funcao("ECF_DownloadMF");
    lib->Funcao("ECF_ReproduzirMemoriaFiscalMFD");
    auto fecha = reinterpret_cast<FnFecha>(lib->Funcao("ECF_FechaPortaSerial"));
    if (fsApplicationPath.isEmpty())
        fsApplicationPath = QDir(Paths::programDir()).absolutePath() + QLatin1Char('/');
    // The port number is the digits of its name, 3 for COM3. Number and speed are read before the
    // device is lent out.
    const int porta = Device() ? int(Inteiro(SoDigitos(Device()->Porta().toLatin1()))) : 0;
    const int baud = Device() ? Device()->Baud() : 0;

    // Declared before the closing guard, so on leaving, the library closes its port first and the
    // loan ends afterwards.
    EmprestimoPorta emprestimo(*this);
    if (emprestimo.EstavaAtivo())
        QThread::msleep(500);
    // The settings must be on disk before the opening call below, which receives the same folder.
    IniFile ini(fsApplicationPath + QStringLiteral("SWC.INI"));
    ini.WriteInteger(QStringLiteral("COMUNICAÇÃO"), QStringLiteral("PORTA"), porta);
    ini.WriteInteger(QStringLiteral("COMUNICAÇÃO"), QStringLiteral("VELOCIDADE"), baud);
    ini.WriteString(QStringLiteral("COMUNICAÇÃO"), QStringLiteral("LOG"), fsApplicationPath + QStringLiteral("LogDLLSweda.txt"));
    ini.WriteString(QStringLiteral("SWEDA"), QStringLiteral("DIRETORIO"), fsApplicationPath);
    const int r = abre(0, L(fsApplicationPath).constData());
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro: %1 ao abrir a Porta com:\r\nECF_AbrePortaSerial").arg(r));
    // Created only once the opening has succeeded, so a failed opening is not followed by a
    // closing, while an exception from `f` still is.
    struct Fecha
    {
        FnFecha f;
        ~Fecha() { f(); }
    } fechaNoFim{fecha};
    f(*lib);
}

// A result of 1 does not prove that a file was written, so its presence is tested separately.
// Callers do this after chamaBiblioteca has returned and the port is free again.
void TVURiECFSwedaSTX::exigeArquivo(const QByteArray &NomeArquivo, const QString &funcao)
{
    if (!QFileInfo::exists(QString::fromLocal8Bit(NomeArquivo)))
        throw EVURiECFErro(QStringLiteral("Erro na execução de %1.\r\nArquivo: \"%2\" não gerado")
                               .arg(funcao, QString::fromLocal8Bit(NomeArquivo)));
}

void TVURiECFSwedaSTX::EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                                         TVURiECFTipoDocumentoSet)
{
    chamaBiblioteca(
        [&](BibliotecaFabricante &lib) {
            // Type "2" selects a range by document number, six digits each. The temporaries live
            // until the call returns.
            const int r = reinterpret_cast<FnDownloadMFD>(lib.Funcao("ECF_DownloadMFD"))(
                NomeArquivo.constData(), "2", Zeros(COOInicial, 6).constData(), Zeros(COOFinal, 6).constData(), "0");
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMFD.\r\n") + DescricaoErroDLL(r));
        },
        false);
    exigeArquivo(NomeArquivo, QStringLiteral("ECF_DownloadMFD"));
}

void TVURiECFSwedaSTX::EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                          const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet)
{
    chamaBiblioteca(
        [&](BibliotecaFabricante &lib) {
            // Type "1" selects by date, with a year of two digits, unlike the serial readings,
            // which send four.
            const int r = reinterpret_cast<FnDownloadMFD>(lib.Funcao("ECF_DownloadMFD"))(
                NomeArquivo.constData(), "1", DataInicial.toString(QStringLiteral("dd/MM/yy")).toLatin1().constData(),
                DataFinal.toString(QStringLiteral("dd/MM/yy")).toLatin1().constData(), "0");
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMFD.\r\n") + DescricaoErroDLL(r));
        },
        false);
    exigeArquivo(NomeArquivo, QStringLiteral("ECF_DownloadMFD"));
}

namespace {
// The library's memory image for the reproduction: downloaded again into MF.BIN beside the target.
QByteArray baixaMF(BibliotecaFabricante &lib, const QByteArray &NomeArquivo)
{
    const QString mf = QFileInfo(QString::fromLocal8Bit(NomeArquivo)).absolutePath() + QStringLiteral("/MF.BIN");
    // An image left from an earlier run is deleted first, so it cannot be taken for the new one.
    QFile::remove(mf);
    const int r = reinterpret_cast<FnDownloadMF>(lib.Funcao("ECF_DownloadMF"))(L(mf).constData());
    if (r != 1)
        throw EVURiECFErro(QStringLiteral("Erro ao executar xECFDownloadMF\r\nCod.: %1").arg(r));
    return L(mf);
}
} // namespace

void TVURiECFSwedaSTX::ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                              TVURiECFTipoDocumentoSet, TVURiECFFinalizaArqMFD Finalidade,
                                              TVURiECFTipoContador TipoContador)
{
    // Reduction counters take 4 digits and other counters 7: 12 goes out as 0012 or 0000012.
    const int d = TipoContador == TVURiECFTipoContador::tpcCRZ ? 4 : 7;
    const char *tipo = Finalidade == TVURiECFFinalizaArqMFD::finTDM ? "3" : "2";
    chamaBiblioteca(
        [&](BibliotecaFabricante &lib) {
            // Stays empty unless the purpose is finMF, and the library then receives an empty name
            // for the image.
            QByteArray mf;
            if (Finalidade == TVURiECFFinalizaArqMFD::finMF)
                mf = baixaMF(lib, NomeArquivo);
            const int r = reinterpret_cast<FnReproduz>(lib.Funcao("ECF_ReproduzirMemoriaFiscalMFD"))(
                tipo, Zeros(ContInicial, d).constData(), Zeros(ContFinal, d).constData(), NomeArquivo.constData(),
                mf.constData());
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar xECF_ReproduzirMemoriaFiscalMFD.\r\n")
                                   + DescricaoErroDLL(r));
        },
        false);
    exigeArquivo(NomeArquivo, QStringLiteral("ECF_DownloadMFD"));
}

void TVURiECFSwedaSTX::ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                          const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet,
                                          TVURiECFFinalizaArqMFD Finalidade)
{
    const QByteArray ini = DataInicial.toString(QStringLiteral("dd/MM/yy")).toLatin1();
    const QByteArray fim = DataFinal.toString(QStringLiteral("dd/MM/yy")).toLatin1();
    chamaBiblioteca(
        [&](BibliotecaFabricante &lib) {
            QByteArray mf;
            // The purpose decides both arguments: finTDM downloads an image and uses type "3",
            // finMF downloads through baixaMF and keeps "2", and any other purpose passes no
            // image.
            const char *tipo = "2";
            if (Finalidade == TVURiECFFinalizaArqMFD::finTDM) {
                // The image is reproduced from the very file just downloaded.
                mf = "VURi.MF";
                tipo = "3";
                const int r = reinterpret_cast<FnDownloadMF>(lib.Funcao("ECF_DownloadMF"))(mf.constData());
                if (r != 1)
                    throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMF.\r\n") + DescricaoErroDLL(r));
            } else if (Finalidade == TVURiECFFinalizaArqMFD::finMF) {
                mf = baixaMF(lib, NomeArquivo);
            }
            const int r = reinterpret_cast<FnReproduz>(lib.Funcao("ECF_ReproduzirMemoriaFiscalMFD"))(
                tipo, ini.constData(), fim.constData(), NomeArquivo.constData(), mf.constData());
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_ReproduzirMemoriaFiscalMFD.\r\n")
                                   + DescricaoErroDLL(r));
        },
        false);
    exigeArquivo(NomeArquivo, QStringLiteral("ECF_DownloadMFD"));
}

namespace {
void copiaImagem(const QString &imagem, const QByteArray &NomeArquivo)
{
    // No image is not an error here; exigeArquivo runs next and reports the target if it is
    // missing.
    if (!QFileInfo::exists(imagem))
        return;
    const QString alvo = QString::fromLocal8Bit(NomeArquivo);
    // When both paths are the same file, the removal below would delete the only copy.
    if (QFileInfo(alvo).absoluteFilePath() == QFileInfo(imagem).absoluteFilePath())
        return;
    // QFile::copy does not overwrite, so an old target has to go first.
    QFile::remove(alvo);
    if (!QFile::copy(imagem, alvo))
        throw EVURiECFErro(QStringLiteral("Não foi possível copiar %1 para %2").arg(imagem, alvo));
}
} // namespace

void TVURiECFSwedaSTX::ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo)
{
    // The serial number comes from the printer, so it is read before the library borrows the port.
    const QString serie = GetNumSerie();
    if (fsApplicationPath.isEmpty())
        fsApplicationPath = QDir(Paths::programDir()).absolutePath() + QLatin1Char('/');
    // The image is expected below the program folder, as SWEDA/serial/serial.MF. The library is
    // given only the bare file name, so the result is copied from here to the full path asked for.
    const QString imagem = fsApplicationPath + QStringLiteral("SWEDA/") + serie + QLatin1Char('/') + serie + QStringLiteral(".MF");
    GravaLog("  Arquivo Binario deve estar em: " + L(imagem));
    chamaBiblioteca(
        [&](BibliotecaFabricante &lib) {
            GravaLog("   xECF_DownloadMF");
            const int r = reinterpret_cast<FnDownloadMF>(lib.Funcao("ECF_DownloadMF"))(
                L(QFileInfo(QString::fromLocal8Bit(NomeArquivo)).fileName()).constData());
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMF.\r\n") + DescricaoErroDLL(r));
        },
        true);
    copiaImagem(imagem, NomeArquivo);
    exigeArquivo(NomeArquivo, QStringLiteral("ECF_DownloadMF"));
}

void TVURiECFSwedaSTX::ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                              const QByteArray &StrInicial, const QByteArray &StrFinal)
{
    const QString serie = GetNumSerie();
    // The folder is named after the printer's serial number and the file after the one of its
    // detail memory; both are read while the driver still has the port.
    const QString serieMFD = GetNumSerieMFD();
    if (fsApplicationPath.isEmpty())
        fsApplicationPath = QDir(Paths::programDir()).absolutePath() + QLatin1Char('/');
    const QString imagem =
        fsApplicationPath + QStringLiteral("SWEDA/") + serie + QLatin1Char('/') + serieMFD + QStringLiteral(".MFD");
    GravaLog("  Arquivo Binario deve estar em: " + L(imagem));
    // "1" is a range by date, "2" by document number and "0" stands for any other type; the limits
    // are passed on as given.
    const char *tipo = Tipo == TVURiECFTipoDownloadMFD::tdmfdData ? "1" : Tipo == TVURiECFTipoDownloadMFD::tdmfdCOO ? "2" : "0";
    chamaBiblioteca(
        [&](BibliotecaFabricante &lib) {
            GravaLog("   xECF_DownloadMFD");
            const int r = reinterpret_cast<FnDownloadMFD>(lib.Funcao("ECF_DownloadMFD"))(
                L(QFileInfo(QString::fromLocal8Bit(NomeArquivo)).fileName()).constData(), tipo, StrInicial.constData(),
                StrFinal.constData(), "0");
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMFD.\r\n") + DescricaoErroDLL(r));
        },
        true);
    copiaImagem(imagem, NomeArquivo);
    exigeArquivo(NomeArquivo, QStringLiteral("ECF_DownloadMFD"));
}

void TVURiECFSwedaSTX::PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &,
                                        const QString &)
{
    chamaBiblioteca(
        [&](BibliotecaFabricante &lib) {
            GravaLog("   xECF_DownloadMF");
            // The image is downloaded once and then serves all the days of the loop.
            int r = reinterpret_cast<FnDownloadMF>(lib.Funcao("ECF_DownloadMF"))("VURi.MF");
            if (r != 1)
                throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_DownloadMF.\r\n") + DescricaoErroDLL(r));
            auto gera = reinterpret_cast<FnCAT52>(lib.Funcao("ECF_GeraRegistrosCAT52MFD"));
            QDate dia = DataInicial.date();
            // One call per day, both ends included. The body runs before the test, so a final date
            // before the first still handles the first day. The first failing day stops the run
            // and is named in the message.
            do {
                const QByteArray d = dia.toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
                r = gera("VURi.MF", d.constData());
                if (r != 1)
                    throw EVURiECFErro(QStringLiteral("Erro ao executar ECF_GeraRegistrosCAT52MFD.\r\n%1\r\nPara a data de: \"%2\"")
                                           .arg(DescricaoErroDLL(r), QString::fromLatin1(d)));
                dia = dia.addDays(1);
            } while (dia <= DataFinal.date());
        },
        true);
}

void RegistrarDriverSwedaSTX()
{
    // Ties the model to a factory; the component that asks for the driver is handed over as its
    // owner.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfSwedaSTX,
                              [](TVURiECF &c) { return std::make_unique<TVURiECFSwedaSTX>(&c); });
}
