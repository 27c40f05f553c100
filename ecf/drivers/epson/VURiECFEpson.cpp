/*
 * Drives an Epson fiscal printer, either through serial frames built here or through the maker's
 * library. Operations fill one shared command object and send it; the answer is parsed into one
 * shared response object that the next command overwrites, so fields must be read or copied before
 * sending again. A refusal by the printer becomes an exception carrying its code, which several
 * operations inspect to recover. Some answers are cached, so commands that change totals or
 * counters clear those caches afterwards. Activation comes first: it picks the channel and reads
 * the columns, decimals and model that later commands depend on.
 */
#include "ecf/drivers/epson/VURiECFEpson.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <chrono>
#include <cmath>
#include <thread>
#include <type_traits>

using namespace DriverKit;

namespace {
const QByteArray CRLF = QByteArrayLiteral("\r\n");

void dorme(int ms)
{
    // A wait of zero or less returns at once instead of sleeping.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Bytes with a meaning in the frame: STX (02), ETX (03) and the block 1A to 1F, which includes ESC
// (1B) and the field separator FS (1C). One of them inside a field needs an ESC in front, or it
// would be read as framing.
bool especial(quint8 b) { return b == 0x02 || b == 0x03 || (b >= 0x1A && b <= 0x1F); }
// Meant for codes, digits and plain names. Characters outside Latin-1 do not survive the
// conversion, so text with its own code page goes through the code page functions instead.
QByteArray L(const QString &s) { return s.toLatin1(); }
QByteArray hexDe(const QByteArray &b) { return b.toHex().toUpper(); }

// The three formatting flags belong to the process, as the printers' text runs on from one
// document to the next.
bool gNegrito = false, gExpandido = false, gSublinhado = false;
} // namespace

// Puts ESC before each special byte, ESC itself included: 41 1C 42 becomes 41 1B 1C 42. The
// reserve is only a first guess, as the result can grow to twice the input.
QByteArray EpsonEscapeString(const QByteArray &s)
{
    QByteArray r;
    r.reserve(s.size());
    for (char c : s) {
        if (especial(quint8(c)))
            r += '\x1B';
        r += c;
    }
    return r;
}

// Reverses EpsonEscapeString. An ESC is dropped only when a special byte follows it; before any
// other byte, or as the last byte, it is data and stays.
QByteArray EpsonUnEscapeString(const QByteArray &s)
{
    QByteArray r;
    r.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // The step forward lands on the escaped byte, which is then copied without being examined,
        // so ESC ESC yields one ESC and not none.
        if (s.at(i) == '\x1B' && i + 1 < s.size() && especial(quint8(s.at(i + 1))))
            ++i;
        r += s.at(i);
    }
    return r;
}

// The sum of the bytes as four hex digits of text. The busy frame in VerificaFimLeitura shows the
// form: 02 + 80 + 03 is 85 hex, sent as the characters 0085.
QByteArray EpsonCheckSum(const QByteArray &s) { return Hex4(Soma16(s)); }

// The key joins the two bytes of the printer's return field, class in the high byte and code in
// the low one, so 0x0304 is class 03, code 04. The table is built on first use and then shared by
// reference.
const TabelaErros &TabelaErrosEpson()
{
    static const TabelaErros t = {
        {0x0001, "Erro interno."}, {0x0002, "Erro de iniciação do equipamento."}, {0x0003, "Erro de processo interno."},
        {0x0101, "Comando inválido para estado atual."}, {0x0102, "Comando inválido para documento atual."},
        {0x0106, "Comando aceito apenas fora de intervenção."}, {0x0107, "Comando aceito apenas dentro de intervenção."},
        {0x0108, "Comando inválido durante processo de scan."}, {0x0109, "Exceço de intervenções."},
        {0x0201, "Comando com Frame inválido."}, {0x0202, "Comando inválido."}, {0x0203, "Campos em excesso."},
        {0x0204, "Campos em falta."}, {0x0205, "Campo não opcional."}, {0x0206, "Campo alfanumérico inválido."},
        {0x0207, "Campo alfabético inválido."}, {0x0208, "Campo numérico inválido."},
        {0x0209, "Campo binário inválido."}, {0x020A, "Campo imprimível inválido."},
        {0x020B, "Campo hexadecimal inválido."}, {0x020C, "Campo data inválido."}, {0x020D, "Campo hora inválido."},
        {0x020E, "Campos com atributos de impressão inválido."}, {0x020F, "Campo booleano inválido."},
        {0x0210, "Campo com tamanho inválido."}, {0x0211, "Extensão de comando inválida."},
        {0x0212, "Código de barras não permitido."}, {0x0213, "Atributos de impressão não permitidos."},
        {0x0214, "Atributos de impressão inválidos."}, {0x0215, "Código de barras incorretamente definido."},
        {0x0216, "Comando inválido para a porta selecionada."}, {0x0301, "Erro de hardware."},
        {0x0302, "Impressora não está pronta."}, {0x0303, "Erro de Impressão."}, {0x0304, "Falta de papel."},
        {0x0305, "Pouco papel disponível."}, {0x0306, "Erro em carga ou expulsão do papel."},
        {0x0307, "Característica não suportada pela impressora."}, {0x0308, "Erro de display."},
        {0x0309, "Sequência de scan inválida."}, {0x030A, "Número de área de recorte inválido."},
        {0x030B, "Scanner não preparado."}, {0x030C, "Qualidade de logotipo não suportado pela impressora."},
        {0x030E, "Erro de leitura de microcódigo."}, {0x0401, "Número de série inválido."},
        {0x0402, "Requer dados de fiscalização já configurados."}, {0x0501, "Data / Hora não configurada."},
        {0x0502, "Data inválida."}, {0x0503, "Data em intervalo inválido."}, {0x0504, "Nome operador inválido."},
        {0x0505, "Número de caixa inválido."}, {0x0508, "Dados de Cabeçalho ou rodapé inválidos."},
        {0x0509, "Excesso de fiscalização."}, {0x050C, "Número máximo de meios de pagamento já definidos."},
        {0x050D, "Meio de pagamento já definido."}, {0x050E, "Meio de pagamento inválido."},
        {0x050F, "Descrição do meio de pagamento inválido."}, {0x0510, "Valor máximo de desconto inválido."},
        {0x0513, "Logotipo do usuário inválido."}, {0x0514, "Seqüência de logotipo inválido."},
        {0x0515, "Configuração de display inválida."}, {0x0516, "Dados do MICR inválidos."},
        {0x0517, "Campo de endereço inválido."}, {0x0518, "Nome da loja não definido."},
        {0x0519, "Dados fiscais não definidos."}, {0x051A, "Número seqüencial do ECF inválido."},
        {0x051B, "Simbologia do GT inválida, devem ser todos diferentes."}, {0x051C, "Número de CNPJ inválido."},
        {0x051D, "Senha de fiscalização inválida."}, {0x051E, "Último documento deve ser uma redução Z."},
        {0x051F, "Símbolo da moeda igual ao atualmente cadastrado."},
        {0x0520, "Identificação da alíquota não cadastrada."}, {0x0521, "Alíquota não cadastrada."},
        {0x0601, "Memória de Fita-detalhe esgotada."},
        {0x0605, "Número de série invalido para a Memória de Fita-detalhe."},
        {0x0606, "Memória de Fita-detalhe não iniciada."}, {0x0607, "Memória de Fita-detalhe não pode estar iniciada."},
        {0x0608, "Número de série da Memória de Fita-detalhe não confere."},
        {0x0609, "Erro Interno na Memória de Fita-detalhe."}, {0x0701, "Valor inválido para o número do registro."},
        {0x0702, "Valor inválido para o número do item."}, {0x0703, "Intervalo inválido para a leitura da MFD."},
        {0x0704, "Número de usuário inválido para MFD."}, {0x0801, "Comando inválido com jornada fiscal fechada."},
        {0x0802, "Comando inválido com jornada fiscal aberta."}, {0x0803, "Memória Fiscal esgotada."},
        {0x0804, "Jornada fiscal deve ser fechada."}, {0x0805, "Não há meios de pagamento definidos."},
        {0x0806, "Excesso de meios de pagamento utilizados na jornada fiscal."},
        {0x0807, "Jornada fiscal sem movimento de vendas."}, {0x0808, "Intervalo de jornada fiscal inválido."},
        {0x0809, "Existem mais dados para serem lidos."}, {0x080A, "Não existem mais dados para serem lidos."},
        {0x080B, "Não pode abrir jornada fiscal."}, {0x080C, "Não pode fechar jornada fiscal."},
        {0x080D, "Limite máximo do período fiscal atingido."}, {0x080E, "Limite máximo do período fiscal não atingido."},
        {0x080F, "Abertura da jornada fiscal não permitida."}, {0x0901, "Valor muito grande."},
        {0x0902, "Valor muito pequeno."}, {0x0903, "Itens em excesso."}, {0x0904, "Alíquotas em excesso."},
        {0x0905, "Desconto ou acréscimos em excesso."}, {0x0906, "Meios de pagamento em excesso."},
        {0x0907, "Item não encontrado."}, {0x0908, "Meio de pagamento não encontrado."}, {0x0909, "Total nulo."},
        {0x090C, "Tipo de pagamento não definido."}, {0x090F, "Alíquota não encontrada."},
        {0x0910, "Alíquota inválida."}, {0x0911, "Excesso de meios de pagamento com CDC."},
        {0x0912, "Meio de pagamento com CDC já emitido."}, {0x0913, "Meio de pagamento com CDC ainda não emitido."},
        {0x0914, "Leitura da Memória Fiscal – intervalo CRZ inválido."},
        {0x0915, "Leitura da Memória Fiscal – intervalo de data inválido."},
        {0x0A01, "Operação não permitida após desconto / acréscimo."},
        {0x0A02, "Operação não permitida após registro de pagamentos.s"}, {0x0A03, "Tipo de item inválido."},
        {0x0A04, "Linha de descrição em branco."}, {0x0A05, "Quantidade muito pequena."},
        {0x0A06, "Quantidade muito grande."}, {0x0A07, "Total do item com valor muito alto."},
        {0x0A08, "Operação não permitida antes do registro de pagamentos."},
        {0x0A09, "Registro de pagamento incompleto."}, {0x0A0A, "Registro de pagamento finalizado."},
        {0x0A0B, "Valor pago inválido."}, {0x0A0C, "Valor de desconto ou acréscimo não permitido."},
        {0x0A0E, "Valor não pode ser zero."}, {0x0A0F, "Operação não permitida antes do registro de itens."},
        {0x0A11, "Cancelamento de desconto e acréscimo somente para item atual."},
        {0x0A12, "Não foi possível cancelar último Cupom Fiscal."}, {0x0A13, "Último Cupom Fiscal não encontrado."},
        {0x0A14, "Último Comprovante Não-Fiscal não encontrado."}, {0x0A15, "Cancelamento de CDC necessária."},
        {0x0A16, "Número de item em Cupom Fiscal inválido."},
        {0x0A17, "Operação somente permitida após subtotalização."},
        {0x0A18, "Operação somente permitida durante a venda de itens."},
        {0x0A19, "Operação não permitida em item com desconto ou acréscimo."},
        {0x0A1A, "Dígitos de quantidade inválidos."}, {0x0A1B, "Dígitos de valor unitário inválido."},
        {0x0A1C, "Não há desconto ou acréscimo a cancelar."}, {0x0A1D, "Não há item para cancelar."},
        {0x0A1E, "Desconto ou acréscimo somente no item atual."}, {0x0A1F, "Desconto ou acréscimo já efetuado."},
        {0x0A20, "Desconto ou acréscimo nulo não permitido."}, {0x0A21, "Valor unitário inválido."},
        {0x0A22, "Quantidade inválida."}, {0x0A23, "Código de item inválido."}, {0x0A24, "Descrição inválida."},
        {0x0A25, "Operação de desconto ou acréscimo não permitida."},
        {0x0A26, "Mensagem promocional já impressa."}, {0x0A27, "Mensagem promocional não pode ser impressa."},
        {0x0A28, "Dados do consumidor já impresso."}, {0x0A29, "Dados do consumidor somente no fim do documento."},
        {0x0A2A, "Dados do consumidor somente no inicio do documento."}, {0x0A2B, "Comando Inválido para o item."},
        {0x0E01, "Número de linhas em documento excedido."}, {0x0E02, "Número do relatório inválido."},
        {0x0E03, "Operação não permitida após registro de itens."},
        {0x0E04, "Registro de valor nulo não permitido."}, {0x0E05, "Não há desconto a cancelar."},
        {0x0E06, "Não há acréscimo a cancelar."}, {0x0E07, "Operação somente permitida após subtotalização."},
        {0x0E08, "Operação somente permitida durante registro de itens."},
        {0x0E09, "Operação não-fiscal inválida."}, {0x0E0A, "Último comprovante Não-Fiscal não encontrado."},
        {0x0E0B, "Meio de pagamento não encontrado."}, {0x0E0C, "Não foi possível imprimir nova via."},
        {0x0E0D, "Não foi possível realizar reimpressão."}, {0x0E0E, "Não foi possível imprimir nova parcela."},
        {0x0E0F, "Não há mais parcelas a imprimir."}, {0x0E10, "Registro de item Não-Fiscal inválido."},
        {0x0E11, "Desconto ou acréscimo já efetuado."}, {0x0E12, "Valor de desconto ou acréscimo inválido."},
        {0x0E13, "Não foi possível cancelar o item."}, {0x0E14, "Itens em excesso."},
        {0x0E15, "Operação Não-Fiscal não cadastrada."},
        {0x0E16, "Excesso de relatórios / operações não-fiscais cadastradas."}, {0x0E17, "Relatório não encontrado."},
        {0x0E18, "Comando não permitido."},
        {0x0E19, "Comando não permitido em operações não-fiscais para movimento de monetário."},
        {0x0E1A, "Comando permitido apenas em operações não-fiscais para movimento de monetário."},
        {0x0E1B, "Número de parcelas inválido para a emissão de CCD"}, {0x0E1C, "Operação não fiscal já cadastrada."},
        {0x0E1D, "Relatório gerencial já cadastrado."}, {0x0E1E, "Relatório Gerencial Inválido."},
        {0x1201, "Configuração de cheque não registrada."}, {0x1202, "Configuração de cheque não encontrada."},
        {0x1203, "Valor do cheque já impresso."}, {0x1204, "Nominal ao cheque já impresso."},
        {0x1205, "Linhas adicionais no cheque já impresso."}, {0x1206, "Autenticação já impressa."},
        {0x1207, "Número máximo de autenticações já impresso."}, {0xFFFF, "Erro desconhecido."},
    };
    return t;
}

QString DescricaoErroECFEpson(quint8 classe, quint8 codigo)
{
    // classe becomes an int before the shift, so its bits are kept: 0x0A and 0x12 give 0x0A12.
    return TabelaErrosEpson().Texto((classe << 8) | codigo);
}

// ================================================================================================
// Command

QByteArray TVURiECFEpsonComando::bytesHex(const QString &value, const QString &erro)
{
    // Four hex digits become two bytes, so "0E15" gives 0E 15. A value with two characters left
    // after trimming is taken as the raw bytes. Any other length throws the message supplied by
    // the caller.
    const QString v = value.trimmed();
    if (v.size() != 2 && v.size() != 4)
        throw EVURiECFErro(erro);
    if (v.size() == 2)
        return v.toLatin1();
    QByteArray r;
    for (int i = 0; i < 4; i += 2) {
        bool ok = false;
        const int b = v.mid(i, 2).toInt(&ok, 16);
        // A pair that does not parse as hex turns into a space without an error; only the length
        // is enforced above.
        r += ok ? char(b) : ' ';
    }
    return r;
}

void TVURiECFEpsonComando::setComando(const QString &value)
{
    // The sequence number moves on with each new command, even when the code is then refused as
    // malformed. VerificaFimLeitura matches the answer against it.
    fsSeq.Proximo();
    const QByteArray b = bytesHex(value, QStringLiteral("Comando Epson deve ter 4 Caracteres em Hexadecimal"));
    // Starting a command wipes parameters, extension and timeout, so this call must come before
    // setExtensao, the AddParam calls and any change of TimeOut. The extension falls back to 00
    // 00, which is why callers content with that value do not set it.
    fsParams.clear();
    fsExtensao = QByteArray(2, '\0');
    TimeOut = 0;
    fsComando = b;
}

void TVURiECFEpsonComando::setExtensao(const QString &value)
{
    fsExtensao = bytesHex(value, QStringLiteral("Extensao de Comando Epson deve ter 4 Caracteres em Hexadecimal"));
}

// Parameters go out in the order they were added, and an empty one still holds its position. They
// are kept raw here; FrameEnvio does the escaping, so callers must not escape them beforehand.
void TVURiECFEpsonComando::AddParamString(const QByteArray &AString) { fsParams << AString; }
void TVURiECFEpsonComando::AddParamInteger(qint64 AInteger) { fsParams << QByteArray::number(AInteger); }

void TVURiECFEpsonComando::AddParamDouble(int CasasDecimais, double ADouble)
{
    // The printer gets a whole number with the decimal point implied: 12.34 with 2 places goes as
    // 1234, and 1.5 with 3 places as 1500. Rounding to the wanted places comes first, so the final
    // llround only has to remove the binary error of the product, such as 1233.9999.
    const double v = ArredondaECF::ParEven(ADouble, CasasDecimais);
    fsParams << QByteArray::number(qint64(std::llround((long double)v * std::pow(10.0L, CasasDecimais))));
}

void TVURiECFEpsonComando::AddParamBool(bool ABool) { fsParams << (ABool ? "S" : "N"); }

void TVURiECFEpsonComando::AddParamDateTime(char Tipo, const QDateTime &d)
{
    // H and T both send the time, so 14:07:09 goes as 140709; any other letter sends the date as
    // day, month and four-digit year without separators.
    fsParams << (Tipo == 'H' || Tipo == 'T' ? L(d.time().toString(QStringLiteral("hhmmss")))
                                             : L(d.date().toString(QStringLiteral("ddMMyyyy"))));
}

QByteArray TVURiECFEpsonComando::ComandoHex() const { return hexDe(fsComando); }

QByteArray TVURiECFEpsonComando::FrameEnvio() const
{
    // The layout is STX, sequence, command, FS, extension, then FS and a parameter for each one,
    // ETX and the checksum digits. With a sequence byte of 81, command 0001, extension 0000 and no
    // parameters the bytes are 02 81 00 01 1C 00 00 03, followed by the text 00A3.
    QByteArray f;
    f += '\x02';
    // The sequence byte is written as it is, without escaping, and setResposta likewise reads it
    // back raw from position 1.
    f += char(Seq());
    f += EpsonEscapeString(fsComando);
    f += '\x1C';
    f += EpsonEscapeString(fsExtensao);
    for (const QByteArray &p : fsParams)
        f += '\x1C' + EpsonEscapeString(p);
    f += '\x03';
    // The sum covers the escaped bytes from STX through ETX, exactly as they travel on the line,
    // so it has to be taken last.
    return f + EpsonCheckSum(f);
}

QByteArray TVURiECFEpsonComando::FrameEnvioDLL() const
{
    // The library takes text such as 0A05|0000|01|1000, without sequence, escapes or checksum. A
    // bar inside a parameter would split it in two, so it is replaced by a slash.
    QByteArray f = hexDe(fsComando) + '|' + hexDe(fsExtensao);
    for (const QByteArray &p : fsParams)
        f += '|' + QByteArray(p).replace('|', '/');
    return f;
}

// ================================================================================================
// Answer

int TVURiECFEpsonResposta::CodigoRetorno() const
{
    // Retorno holds four hex digits, read as two pairs: "0A15" gives 0A and 15, joined as 0x0A15.
    // With no answer loaded the text is empty and the result is 0, the same as success, so the
    // code means something only after setResposta has parsed an answer.
    auto par = [&](int i) {
        if (fsRetorno.size() < i + 2)
            return 0;
        bool ok = false;
        const int v = fsRetorno.mid(i, 2).toInt(&ok, 16);
        // A pair that is not hex counts as 0x20, which keeps a garbled code different from 0 and
        // so treated as an error.
        return ok ? v : 0x20;
    };
    return (par(0) << 8) | par(2);
}

QString TVURiECFEpsonResposta::DescRetorno() const
{
    // Empty on success. verificaRetorno has a text of its own for a code that comes back without a
    // description.
    const int c = CodigoRetorno();
    return c == 0 ? QString() : TabelaErrosEpson().Texto(c);
}

void TVURiECFEpsonResposta::setResposta(const QByteArray &value)
{
    // Everything is reset before parsing, so a frame refused halfway leaves nothing of the
    // previous answer behind. Passing an empty value is the way to clear the object.
    fsParams.clear();
    fsSeq = 0;
    fsStatusPrinter = fsStatusFiscal = 0;
    fsRetorno.clear();
    fsChkSum.clear();
    fsResposta.clear();
    if (value.isEmpty())
        return;
    // The raw answer is kept whole because cacheado stores it and later passes it through this
    // method again.
    fsResposta = value;
    // An answer from the library is a 20-character hex header, the marker |:| and then fields
    // parted by bars. The printer status starts at 8, the fiscal status at 12 and the return code
    // at 16, four digits each. This form has no sequence number or checksum to verify.
    if (value.mid(20, 3) == "|:|") {
        const QByteArray h = value.left(20);
        fsStatusPrinter = h.mid(8, 4).toInt(nullptr, 16);
        fsStatusFiscal = h.mid(12, 4).toInt(nullptr, 16);
        fsRetorno = QString::fromLatin1(h.mid(16, 4)).toUpper();
        // Splitting an empty text still yields one empty element, so Params holds at least one
        // entry on this path.
        for (const QByteArray &p : value.mid(23).split('|'))
            fsParams << p;
        return;
    }
    if (value.at(0) != '\x02')
        throw EVURiECFErro(QStringLiteral("Resposta inválida. Não inicia com STX (02)"));
    // The tail is ETX plus four checksum digits, which puts ETX five places from the end. Seven
    // bytes are the least that can hold STX, the sequence and that tail.
    if (value.size() < 7 || value.at(value.size() - 5) != '\x03')
        throw EVURiECFErro(QStringLiteral("Resposta inválida. Não finaliza com ETX (03)"));
    // Without an owner the checksum is verified; with one, its VerificaChecksum setting decides.
    if (!fsOwner || fsOwner->VerificaChecksum) {
        fsChkSum = value.right(4);
        if (fsChkSum != EpsonCheckSum(value.left(value.size() - 4)))
            throw EVURiECFErro(QStringLiteral("Resposta inválida. CheckSum da Resposta não está correto."));
    }
    fsSeq = quint8(value.at(1));
    // Cuts STX and sequence in front and ETX with the four digits behind: 2 + 5 = 7 bytes less.
    const QByteArray corpo = value.mid(2, value.size() - 7);
    QList<QByteArray> campos;
    QByteArray atual;
    for (qsizetype i = 0; i < corpo.size(); ++i) {
        const char c = corpo.at(i);
        // ESC and the byte after it are copied as a pair, so an escaped FS is not mistaken for the
        // end of a field. The body 41 1B 1C 42 1C 43 gives two fields, 41 1C 42 and 43. Unescaping
        // has to wait until the fields have been split.
        if (c == '\x1B' && i + 1 < corpo.size()) {
            atual += c;
            atual += corpo.at(++i);
            continue;
        }
        if (c == '\x1C') {
            campos << EpsonUnEscapeString(atual);
            atual.clear();
            continue;
        }
        atual += c;
    }
    // The last field ends with the body and not with a separator, so it is added after the loop,
    // even when empty.
    campos << EpsonUnEscapeString(atual);
    // The printer status, the fiscal status, one field that is skipped and the return code are the
    // least an answer can hold.
    if (campos.size() < 4)
        throw EVURiECFErro(QStringLiteral("Resposta Incompleta"));
    // Reads the raw bytes of a status as a number, high byte first: C0 01 becomes 0xC001. An empty
    // field, or one too large for an int, throws and shows its bytes in hex.
    auto palavra = [](const QByteArray &b, const QString &erro) {
        bool ok = false;
        const int v = hexDe(b).toInt(&ok, 16);
        if (!ok || b.isEmpty())
            throw EVURiECFErro(erro + QStringLiteral("\r\n") + QString::fromLatin1(hexDe(b)));
        return v;
    };
    fsStatusPrinter = palavra(campos.takeFirst(), QStringLiteral("Resposta Inválida. Erro ao calcular Status da Impressora"));
    fsStatusFiscal = palavra(campos.takeFirst(), QStringLiteral("Resposta Inválida. Erro ao calcular Status Fiscal"));
    campos.removeFirst();
    const QByteArray ret = campos.takeFirst();
    // The code must be exactly two bytes, because CodigoRetorno later reads it as two pairs of hex
    // digits.
    if (ret.size() != 2)
        throw EVURiECFErro(QStringLiteral("Resposta Inválida. Erro ao calcular Cod.Retorno"));
    fsRetorno = QString::fromLatin1(hexDe(ret));
    // One empty field directly after the return code is treated as a separator and dropped, so
    // Param(0) is the first field behind it. Further empty fields are data and keep their
    // positions.
    if (!campos.isEmpty() && campos.first().isEmpty())
        campos.removeFirst();
    fsParams = campos;
}

// ================================================================================================
// Driver

TVURiECFEpson::TVURiECFEpson(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // The driver starts at 38400 baud, 8 data bits, no parity, one stop bit and DTR/DSR handshake.
    // Ativar may move the speed to 115200 when the printer stays silent.
    if (TVURiDevice *d = Device()) {
        d->setBaud(38400);
        d->setParity(TVURiSerialParity::pNone);
        d->setStop(TVURiSerialStop::s1);
        d->setData(8);
        d->setHandShake(TVURiHandShake::hsDTR_DSR);
    }
    // -1 marks the columns as not read yet: InicializaECF asks the printer while the value is
    // negative, and quebraLinhas uses 48 until it is known.
    fpColunas = -1;
    fpMFD = true;
    fpTermica = true;
    fpIdentificaConsumidorRodape = true;
    fpModeloStr = QStringLiteral("Epson");
    fpRFDID = QStringLiteral("EP");
    PaginaDeCodigo = 850;
}

TVURiECFEpson::~TVURiECFEpson() = default;

// Builds and sends a complete command in the order that setComando demands. The reference returned
// is the single fsEpsonResposta, so any later envia, including one hidden inside a getter, changes
// what the caller sees through it. The timeout is in seconds and has an effect only when it is
// longer than the device's own.
TVURiECFEpsonResposta &TVURiECFEpson::envia(const QString &comando, const QString &extensao,
                                            const QList<QByteArray> &params, int timeout)
{
    fsEpsonComando.setComando(comando);
    fsEpsonComando.setExtensao(extensao);
    for (const QByteArray &p : params)
        fsEpsonComando.AddParamString(p);
    fsEpsonComando.TimeOut = timeout;
    // The empty argument tells EnviaComando_ECF that the command is already waiting in
    // fsEpsonComando.
    EnviaComando({});
    return fsEpsonResposta;
}

// The comparison is made on the four-digit hex text of the command, in any case, and not on its
// two raw bytes.
bool TVURiECFEpson::ComandoDeLeitura(const QByteArray &cmd) const
{
    // The status (0001), the clock and the settings read (04xx, 05xx reads), the drawer (0708),
    // the fiscal state and counters (0810, 080A), the totals and tables (09xx but the
    // fiscal-memory reading 0910 and the Z data 090D) and the coupon's subtotals (0A03, 0A0A,
    // 0E03).
    static const QList<QByteArray> leituras = {"0001", "0402", "0502", "0507", "0511", "0513", "0542", "0551",
                                               "0585", "0708", "080A", "0810", "0901", "0902", "0903", "0905",
                                               "0906", "0907", "0908", "090A", "0A03", "0A0A", "0E03"};
    return leituras.contains(cmd.toUpper());
}

QByteArray TVURiECFEpson::EnviaComando_ECF(const QByteArray &cmd)
{
    // A text in cmd is a command written out with FS between its parts: code, extension,
    // parameters. "0E02", FS, "0000", FS, "abc" becomes command 0E02 with the one parameter abc; a
    // missing extension counts as 0000. An empty cmd leaves the command prepared by the caller
    // untouched.
    if (!cmd.isEmpty()) {
        const QList<QByteArray> campos = cmd.split('\x1C');
        fsEpsonComando.setComando(QString::fromLatin1(campos.value(0)));
        fsEpsonComando.setExtensao(campos.size() > 1 ? QString::fromLatin1(campos.at(1)) : QStringLiteral("0000"));
        for (int i = 2; i < campos.size(); ++i)
            fsEpsonComando.AddParamString(campos.at(i));
    }
    // Cleared before sending, so that an exchange that fails cannot leave the previous answer to
    // be read as this one's.
    fsEpsonResposta.setResposta({});
    ComandoEnviado.clear();
    RespostaComando.clear();

    // The library does the framing and acknowledgement itself; the rest of this method serves the
    // serial channel only.
    if (fsUsarDLL)
        return enviaPelaBiblioteca();
    const QByteArray frame = fsEpsonComando.FrameEnvio();
    // Both values belong to one exchange. VerificaFimLeitura uses them to notice newly arrived
    // bytes and to restore an STX that was read in place of the ACK.
    fsBytesIn = 0;
    fsByteACK = 0;
    // A command can lengthen the wait but not shorten it: with 10 seconds on the device, a command
    // asking for 32 gets 32 and one asking for 5 still has 10.
    const int antes = TimeOut();
    if (fsEpsonComando.TimeOut > antes)
        setTimeOut(fsEpsonComando.TimeOut);
    // Its destructor runs on every way out, exceptions included. It puts the device's timeout back
    // and then makes the pause due after this command, so that a long wait for one command does
    // not stay in force for the next.
    struct Restaura
    {
        TVURiECFEpson *d;
        int t;
        ~Restaura()
        {
            d->setTimeOut(t);
            d->PausaAposComando(d->fsEpsonComando.ComandoHex());
        }
    } restaura{this, antes};

    PoliticaACK p;
    // STX is accepted as well as ACK: the printer may start its answer straight away, and the byte
    // read here is then the first of the frame.
    p.aceitos = QByteArray("\x06\x02", 2);
    // The wording matters. InicializaECF copies this text into its own error, and Ativar looks for
    // "(ACK = 0)" in it to decide whether the other speed is worth a try.
    p.mensagem = [this](quint8 b) {
        if (b == 0)
            return QStringLiteral("Impressora %1 não responde (ACK = 0)").arg(ModeloStr());
        if (b == 21)
            return QStringLiteral("Impressora %1 não reconheceu o Comando\r\n (NACK)").arg(ModeloStr());
        return QStringLiteral("Erro. Resposta da Impressora %1 inválida\r\n (ACK = %2)").arg(ModeloStr()).arg(b);
    };
    p.registra = [this](quint8 b, int) { GravaLog("    RX <- ACK = " + QByteArray::number(b)); };
    ComandoEnviado = frame;
    fsByteACK = EnviaAteACK(*this, frame, p);
    // The answer is parsed inside VerificaFimLeitura, so fsEpsonResposta is already filled when
    // verificaRetorno looks at the code.
    AguardaRespostaECF();
    return verificaRetorno();
}

// Turns the parsed return code into the outcome of the command. Zero hands back the raw answer;
// other codes, apart from the paper case below, throw with the code attached, so a caller can tell
// an expected refusal from a real failure.
QByteArray TVURiECFEpson::verificaRetorno()
{
    // A code the table lacks is an error all the same.
    if (fsEpsonResposta.CodigoRetorno() != 0) {
        QString desc = fsEpsonResposta.DescRetorno();
        if (desc.isEmpty())
            desc = QStringLiteral("Código de retorno sem descrição");
        const QString msg = QStringLiteral("Erro retornado pela Impressora: %1\r\n\r\nErro: %2 - %3")
                                .arg(ModeloStr(), fsEpsonResposta.Retorno(), desc);
        // Lack of paper goes to DoOnErrorSemPapel. If that returns, the command ends with an empty
        // result and without an exception, and fsEpsonResposta still holds the refused answer.
        if (fsEpsonResposta.CodigoRetorno() == 0x0304) {
            DoOnErrorSemPapel();
            return {};
        }
        throw EVURiECFEpsonRetorno(msg, fsEpsonResposta.CodigoRetorno());
    }
    return RespostaComando;
}

QByteArray TVURiECFEpson::enviaPelaBiblioteca()
{
    // Loading comes first because the call below goes through a function pointer that
    // LoadDLLFunctions fills in.
    LoadDLLFunctions();
    const QByteArray comando = fsEpsonComando.FrameEnvioDLL();
    GravaLog("   xEPSON_Send_From_FileEXX -> " + TraduzLog(comando));
    // Room for 20 status characters and 4096 of answer, each with one byte more that starts as
    // zero.
    char status[21] = {};
    char resposta[4097] = {};
    const int ret = xEPSON_Send_From_FileEXX(comando.constData(), status, resposta);
    GravaLog("      Ret = " + QByteArray::number(ret));
    ComandoEnviado = comando;
    // Reads up to the first zero byte but not beyond n, then drops blanks and control characters
    // from the end.
    auto texto = [](const char *b, size_t n) {
        QByteArray t(b, qsizetype(qstrnlen(b, n)));
        while (!t.isEmpty() && quint8(t.back()) <= ' ')
            t.chop(1);
        return t;
    };
    // Joined in the form setResposta recognises. The marker must stand at position 20, so a status
    // shorter than 20 characters is not taken as a library answer and is refused there.
    RespostaComando = texto(status, sizeof status - 1) + "|:|" + texto(resposta, sizeof resposta - 1);
    // Any result but 0 is a failure of the call, whatever the status header holds.
    if (ret != 0)
        throw EVURiECFSemResposta(QStringLiteral("Erro ao enviar comandos para a Impressora %1 \r\n(Ret = %2)")
                                      .arg(ModeloStr())
                                      .arg(ret));
    fsEpsonResposta.setResposta(RespostaComando);
    return verificaRetorno();
}

// Decides whether the bytes received so far make a complete answer; if they do, it parses and
// acknowledges them. Returning false means that reading goes on, in some cases with the buffer
// emptied to wait for another frame.
bool TVURiECFEpson::VerificaFimLeitura(QByteArray &Retorno, QDateTime &TempoLimite)
{
    // The library delivers its answer whole within the call, so there is nothing to collect.
    if (fsUsarDLL)
        return true;
    // The acknowledgement step consumed the first byte of the frame. It is put back once, and the
    // mark is cleared so the next call does not add a second STX.
    if (fsByteACK == 2) {
        Retorno.prepend('\x02');
        fsByteACK = 0;
    }
    // Complete means STX in front and exactly four characters behind the last ETX. In the seven
    // bytes 02 80 03 30 30 38 35 the ETX is at index 2, and 2 + 5 equals the size.
    auto completo = [&] {
        const qsizetype etx = Retorno.lastIndexOf('\x03');
        return Retorno.startsWith('\x02') && Retorno.size() > 6 && etx >= 0 && Retorno.size() == etx + 5;
    };
    bool ok = completo();
    // While bytes keep arriving the deadline moves forward, so a long answer is not cut off; it is
    // silence that lets the time run out.
    if (Retorno.size() > fsBytesIn) {
        TempoLimite = QDateTime::currentDateTime().addSecs(TimeOut());
        fsBytesIn = int(Retorno.size());
    }
    // Busy frames the printer sends while it works.
    static const QByteArray keepAlive("\x02\x80\x03" "0085", 7);
    // Several busy frames may arrive together, and the real answer may already stand behind them,
    // so completeness is worked out again after each removal. fsBytesIn follows the shortened
    // buffer, otherwise the next bytes would not count as new.
    while (Retorno.startsWith(keepAlive)) {
        Retorno.remove(0, 7);
        fsBytesIn = int(Retorno.size());
        ok = completo();
        GravaLog(QByteArray(16, ' ') + "RI" + (ok ? "+" : "-") + TraduzLog(Retorno));
    }
    if (!ok)
        return false;
    try {
        fsEpsonResposta.setResposta(Retorno);
    } catch (const Exception &e) {
        GravaLog("   " + L(e.Message()));
        GravaLog("   Pacote Inválido, NACK enviado: " + TraduzLog(Retorno));
        // Leftover bytes are cleared before the NACK goes out, so that a repeated frame is not
        // mixed with the remains of the bad one.
        Device()->Limpar();
        Device()->EnviaByte(0x15);
        Retorno.clear();
        fsBytesIn = 0;
        return false;
    }
    // The ACK is sent before the sequence is compared: the frame arrived intact, even if it turns
    // out to answer another command.
    Device()->EnviaByte(0x06);
    // A late answer to an earlier command carries an earlier number. Accepting it would hand this
    // command someone else's data, so it is logged and dropped and the wait goes on.
    if (fsEpsonResposta.Seq() != fsEpsonComando.Seq()) {
        GravaLog("   Sequencia de Resposta (" + QByteArray::number(fsEpsonResposta.Seq()) + ")diferente da enviada ("
                 + QByteArray::number(fsEpsonComando.Seq()) + "). Bloco Desprezado: " + TraduzLog(Retorno));
        Retorno.clear();
        fsBytesIn = 0;
        return false;
    }
    return true;
}

// ================================================================================================
// Activation and state

void TVURiECFEpson::Ativar()
{
    GravaLog("VURiDevice.Ativar");
    // The channel is chosen only while the driver is inactive, and before the first command,
    // because EnviaComando_ECF routes by fsUsarDLL.
    if (!Ativo()) {
        fsUsarDLL = false;
        if (Device() && Device()->IsDLLPort()) {
            // The maker's library is the whole channel: it holds the port while the driver is active.
            LoadDLLFunctions();
            PaginaDeCodigo = 852;
            AbrePortaSerialDLL();
            // Raised only once the port is open, so a failed opening does not leave the driver
            // routed to the library.
            fsUsarDLL = true;
        } else
            ExigePortaSerial(*this);
    }
    Ativa(*this, [this] { TVURiECFClass::Ativar(); },
          [this] {
              // These values belong to the printer that was last connected. Another one may be on
              // the port now, so they are forgotten before anything is asked.
              fsNumVersao.clear();
              fsNumECF.clear();
              fsNumLoja.clear();
              fsCNPJ.clear();
              fsIE.clear();
              fsIM.clear();
              fsCliche.clear();
              fsUsuarioAtual.clear();
              fsSubModeloECF.clear();
              LimpaCacheRetornos(true);
              try {
                  InicializaECF();
              } catch (const EVURiECFNaoInicializado &e) {
                  // A printer that does not answer at all may be set to the other speed. One more
                  // attempt follows, with 38400 and 115200 changing places. Any other speed, any
                  // other failure, or a driver that has already had an answer passes the first
                  // error on.
                  TVURiDevice *d = Device();
                  if (!fsTentaDetectarVelocidade || !d || !e.Message().contains(QStringLiteral("(ACK = 0)")))
                      throw;
                  if (d->Baud() == 38400)
                      d->setBaud(115200);
                  else if (d->Baud() == 115200)
                      d->setBaud(38400);
                  else
                      throw;
                  InicializaECF();
              }
          });
}

void TVURiECFEpson::InicializaECF()
{
    try {
        // The layout and features of the printer are read while the columns are still unknown, and
        // a later activation of the same driver object keeps them.
        if (fpColunas < 0) {
            // Retrying is switched off for the first command, so that a silent printer fails soon
            // and Ativar can test the other speed. The former setting comes back whether the
            // command succeeds or throws.
            const bool retentar = Retentar;
            Retentar = false;
            try {
                TVURiECFEpsonResposta &r = envia(QStringLiteral("0905"));
                Retentar = retentar;
                // The width is at least 48 columns: a reported 40 becomes 48, while 56 stays 56.
                fpColunas = qMax(48, int(Inteiro(r.Param(0))));
            } catch (...) {
                Retentar = retentar;
                throw;
            }
            // An answer has come, so the speed is proven and Ativar stops looking for another.
            fsTentaDetectarVelocidade = false;
            TVURiECFEpsonResposta &r = envia(QStringLiteral("0585"));
            // -1 stands for a field without a usable number, and the decimals already set then
            // stay. These counts fix the scale of what VendeItem sends: with 3 for the quantity,
            // 1.5 goes out as 1500.
            const qint64 q = Inteiro(r.Param(0), -1), pr = Inteiro(r.Param(1), -1);
            if (q >= 0)
                fpDecimaisQtd = int(q);
            if (pr >= 0)
                fpDecimaisPreco = int(pr);
            TVURiECFEpsonResposta &c = envia(QStringLiteral("090A"));
            // These two flags decide whether ImprimeCheque and LeituraCMC7 work with the printer
            // or fall back to the base class.
            fsImprimeCheque = c.Param(4) == "S";
            fsLeituraCMC7 = c.Param(14) == "S";
        }
        // Set at each activation, since Ativar clears the model name. Models with FBIII in the
        // name use other commands for the sale and the item discount.
        fsIsFBIII = GetSubModeloECF().contains(QStringLiteral("FBIII"));
    } catch (const Exception &e) {
        // The cause goes into the text of the new exception because Ativar examines both the type
        // and the message.
        throw EVURiECFNaoInicializado(
            QStringLiteral("Erro inicializando a impressora %1\r\n%2").arg(ModeloStr(), e.Message()));
    }
}

void TVURiECFEpson::Desativar()
{
    // The port is given back to the system before the base class deactivates, while Ativo() still
    // tells that it was held. A failure to close is swallowed, so the driver becomes inactive all
    // the same.
    if (fsUsarDLL && Ativo()) {
        try {
            fechaPortaBiblioteca();
        } catch (const std::exception &) {
        }
    }
    TVURiECFClass::Desativar();
}

void TVURiECFEpson::LimpaCacheRetornos(bool LimparRespostas)
{
    // There are two levels. The raw answers of 0906, 0907 and 080A go on each call; the values
    // that guarda stored by name go only when asked for. An item discount uses the first level
    // alone and so keeps NumUltItem.
    fsRet0906.clear();
    fsRet0907.clear();
    fsRet080A.clear();
    if (LimparRespostas)
        RespostasComando().Clear();
}

// Asks the printer once and afterwards replays the raw answer through setResposta, so a caller
// finds the same fields in fsEpsonResposta as after a real command. The cache passed in must be
// one that LimpaCacheRetornos clears, or it would go stale.
TVURiECFEpsonResposta &TVURiECFEpson::cacheado(QByteArray &cache, const QString &comando)
{
    if (cache.isEmpty()) {
        envia(comando);
        cache = fsEpsonResposta.Resposta();
    } else
        fsEpsonResposta.setResposta(cache);
    return fsEpsonResposta;
}

QString TVURiECFEpson::cache0907(int campo)
{
    return QString::fromLatin1(cacheado(fsRet0907, QStringLiteral("0907")).Param(campo));
}

double TVURiECFEpson::total0906(int campo)
{
    return ArredondaECF::MeioAcima(Valor(cacheado(fsRet0906, QStringLiteral("0906")).Param(campo), 2), 2);
}

// Stores one field of the last answer under a name, replacing a value already there. An answer too
// short to hold the field changes nothing. It has to come after LimpaCacheRetornos(true), which
// would wipe the value again.
void TVURiECFEpson::guarda(const char *nome, int campo)
{
    if (fsEpsonResposta.Params().size() > campo) {
        const QString n = QString::fromLatin1(nome);
        const QVariant v = QString::fromLatin1(fsEpsonResposta.Param(campo));
        if (TVURiInformacao *i = RespostasComando().FindField(n))
            i->Valor = v;
        else
            RespostasComando().AddField(n, v);
    }
}

TVURiECFEstado TVURiECFEpson::GetEstado()
{
    // The state stays at this value for an inactive driver, and nothing is sent to the printer.
    fpEstado = TVURiECFEstado::estNaoInicializada;
    if (!Ativo())
        return fpEstado;
    fpEstado = TVURiECFEstado::estDesconhecido;
    try {
        envia(QStringLiteral("0810"));
    } catch (const EVURiECFEpsonRetorno &e) {
        // The printer refuses this command during an intervention. That is a condition to report
        // as unknown, not an error to raise.
        if (e.Codigo == 0x0106)
            return fpEstado;
        throw;
    }
    // Both values are copied now, because the 0A0A sent further down overwrites the shared
    // response.
    const int sf = fsEpsonResposta.StatusFiscal();
    const QByteArray campo0 = fsEpsonResposta.Param(0);
    // Bits 15 and 14 must both be set before the rest of the word is used: 0xC001 goes on, 0x8001
    // ends as unknown.
    if (((sf >> 14) & 3) != 3)
        return fpEstado;
    // The low four bits tell what document is open: 1 a coupon, 8 a non-fiscal receipt, 2 to 4 a
    // report. Field 0 of the answer, which tells of a blocked printer or a pending Z or X, is
    // consulted only when none of these applies.
    const int x = sf & 0x0F;
    if (x == 1) {
        // SubtotalizaCupom raises this flag, so the payment phase is known without another
        // command. With the flag down, for example after the program was restarted in mid-coupon,
        // field 10 of 0A0A decides. It is compared as text, so an empty field counts as the sale
        // phase.
        if (fsEmPagamento)
            fpEstado = TVURiECFEstado::estPagamento;
        else {
            TVURiECFEpsonResposta &r = envia(QStringLiteral("0A0A"));
            fpEstado = r.Param(10) < "2" ? TVURiECFEstado::estVenda : TVURiECFEstado::estPagamento;
        }
    } else if (x == 8)
        fpEstado = TVURiECFEstado::estNaoFiscal;
    else if (x == 2 || x == 3 || x == 4)
        fpEstado = TVURiECFEstado::estRelatorio;
    else if (campo0 == "2")
        fpEstado = TVURiECFEstado::estBloqueada;
    else if (campo0 == "4")
        fpEstado = TVURiECFEstado::estRequerZ;
    else if (campo0 == "3")
        fpEstado = TVURiECFEstado::estRequerX;
    else if (x == 0)
        fpEstado = TVURiECFEstado::estLivre;
    return fpEstado;
}

QDateTime TVURiECFEpson::GetDataHora()
{
    TVURiECFEpsonResposta &r = envia(QStringLiteral("0502"));
    return DataHora(r.Param(0), r.Param(1));
}

void TVURiECFEpson::le0507()
{
    // One command fills seven values, and the store number marks them as read; Ativar empties it.
    // Once it is known, a value the printer left blank costs no further command, although its
    // getter calls here each time.
    if (!fsNumLoja.isEmpty())
        return;
    TVURiECFEpsonResposta &r = envia(QStringLiteral("0507"));
    fsCliche = r.Param(0);
    fsCNPJ = QString::fromLatin1(r.Param(5).trimmed());
    fsIE = QString::fromLatin1(r.Param(6).trimmed());
    fsIM = QString::fromLatin1(r.Param(7).trimmed());
    fsNumECF = QString::fromLatin1(r.Param(8));
    // Reduced to digits before it is kept, unlike the printer number above, which stays as the
    // printer sent it.
    fsNumLoja = QString::fromLatin1(SoDigitos(r.Param(9)));
    fsUsuarioAtual = QString::fromLatin1(r.Param(11).trimmed());
}

QString TVURiECFEpson::GetNumLoja()
{
    le0507();
    return fsNumLoja;
}
QString TVURiECFEpson::GetNumECF()
{
    if (fsNumECF.isEmpty())
        le0507();
    return fsNumECF;
}
QString TVURiECFEpson::GetCNPJ()
{
    if (fsCNPJ.isEmpty())
        le0507();
    return fsCNPJ;
}
QString TVURiECFEpson::GetIE()
{
    if (fsIE.isEmpty())
        le0507();
    return fsIE;
}
QString TVURiECFEpson::GetIM()
{
    if (fsIM.isEmpty())
        le0507();
    return fsIM;
}
QByteArray TVURiECFEpson::GetCliche()
{
    if (fsCliche.isEmpty())
        le0507();
    return fsCliche;
}
QString TVURiECFEpson::GetUsuarioAtual()
{
    if (fsUsuarioAtual.isEmpty())
        le0507();
    return fsUsuarioAtual;
}

QByteArray TVURiECFEpson::LeInfoImpressora(int Indice)
{
    // The one answer serves the field asked for and also fills the caches for model and firmware
    // version.
    TVURiECFEpsonResposta &r = envia(QStringLiteral("0402"));
    // Serial, MFD serial, maker, model, -, firmware, -, -, software date: an answer short of them
    // is no answer to this command.
    const int campos = int(r.Params().size());
    // Checked before the caches are filled, so a short answer leaves them as they were and the
    // next getter asks again.
    if (campos < 9 || Indice < 0 || Indice >= campos)
        throw EVURiECFErro(QStringLiteral("Resposta inválida da impressora %1 ao comando 0402: %2 campos, esperados 9.")
                               .arg(ModeloStr())
                               .arg(campos));
    fsSubModeloECF = QString::fromLatin1(r.Param(3));
    fsNumVersao = QString::fromLatin1(r.Param(5));
    return r.Param(Indice);
}

// The serial numbers are not kept in the driver: each call to either getter sends 0402.
QString TVURiECFEpson::GetNumSerie() { return QString::fromLatin1(LeInfoImpressora(0)); }
QString TVURiECFEpson::GetNumSerieMFD() { return QString::fromLatin1(LeInfoImpressora(1)); }
QString TVURiECFEpson::GetSubModeloECF()
{
    if (fsSubModeloECF.isEmpty())
        LeInfoImpressora(3);
    return fsSubModeloECF;
}
QString TVURiECFEpson::GetNumVersao()
{
    if (fsNumVersao.isEmpty())
        LeInfoImpressora(5);
    return fsNumVersao;
}

QDateTime TVURiECFEpson::GetDataHoraSB()
{
    // The base class is tried first. The software date from field 8 serves only when that fails,
    // and an error in reading it does reach the caller.
    try {
        return TVURiECFClass::GetDataHoraSB();
    } catch (const std::exception &) {
        return DataHora(LeInfoImpressora(8));
    }
}

QDateTime TVURiECFEpson::GetDataMovimento()
{
    // Fields 0 and 1 of 080A give the movement, 2 and 3 the last Z, 4 the first COO and 7 the
    // reductions left. The four getters share one cached answer until LimpaCacheRetornos runs.
    TVURiECFEpsonResposta &r = cacheado(fsRet080A, QStringLiteral("080A"));
    return DataHora(r.Param(0), r.Param(1));
}

QDateTime TVURiECFEpson::GetDataHoraUltimaReducaoZ()
{
    TVURiECFEpsonResposta &r = cacheado(fsRet080A, QStringLiteral("080A"));
    return DataHora(r.Param(2), r.Param(3));
}

QString TVURiECFEpson::GetNumCOOInicial()
{
    return QString::fromLatin1(cacheado(fsRet080A, QStringLiteral("080A")).Param(4));
}

QString TVURiECFEpson::GetNumReducoesZRestantes()
{
    return QString::fromLatin1(cacheado(fsRet080A, QStringLiteral("080A")).Param(7));
}

double TVURiECFEpson::GetTotalPago()
{
    try {
        return ArredondaECF::MeioAcima(Valor(envia(QStringLiteral("0A0A")).Param(2), 2), 2);
    } catch (const EVURiECFEpsonRetorno &e) {
        // The command does not fit the current document, so there is no coupon being paid and the
        // total is 0.
        if (e.Codigo == 0x0102)
            return 0;
        throw;
    }
}

double TVURiECFEpson::GetSubtotal()
{
    // A subtotal kept from the last sale step saves a command. Without one, the state decides
    // which document to ask about: 0E03 for a non-fiscal receipt and 0A03 otherwise.
    if (TVURiInformacao *i = RespostasComando().FindField(QStringLiteral("SubTotal")))
        return Valor(L(i->AsString()), 2);
    try {
        envia(GetEstado() == TVURiECFEstado::estNaoFiscal ? QStringLiteral("0E03") : QStringLiteral("0A03"));
    } catch (const EVURiECFEpsonRetorno &e) {
        // Either there is no fitting document (0102) or no last coupon was found (0A13). Both read
        // as a subtotal of 0, while other refusals are passed on.
        if (e.Codigo == 0x0102 || e.Codigo == 0x0A13)
            return 0;
        throw;
    }
    guarda("SubTotal", 0);
    return ArredondaECF::MeioAcima(Valor(fsEpsonResposta.Param(0), 2), 2);
}

int TVURiECFEpson::GetNumUltItem()
{
    try {
        envia(QStringLiteral("0903"));
    } catch (const EVURiECFEpsonRetorno &e) {
        // With no document that has items, the number of the last item is 0.
        if (e.Codigo == 0x0102)
            return 0;
        throw;
    }
    guarda("NumUltItem", 0);
    return int(Inteiro(fsEpsonResposta.Param(0)));
}

bool TVURiECFEpson::GetGavetaAberta() { return envia(QStringLiteral("0708")).Param(0) == "S"; }
bool TVURiECFEpson::GetHorarioVerao() { return envia(QStringLiteral("0511")).Param(0) == "S"; }
bool TVURiECFEpson::GetParamDescontoISSQN() { return envia(QStringLiteral("0513")).Param(0) == "S"; }
// Either of bits 0 and 2 is enough to report low paper.
bool TVURiECFEpson::GetPoucoPapel() { return envia(QStringLiteral("0001")).StatusPrinter() & 0x05; }
bool TVURiECFEpson::GetChequePronto()
{
    // Here both bits must be set: 0x60 means ready, while 0x20 or 0x40 alone does not.
    return (envia(QStringLiteral("0001")).StatusPrinter() & 0x60) == 0x60;
}

TVURiECFTipoDocumento TVURiECFEpson::GetTipoUltimoDocumento()
{
    using D = TVURiECFTipoDocumento;
    // Codes outside the list, and an empty field, count as no document. EstornaCCD depends on code
    // 27 to learn that a voucher was the last thing printed.
    switch (Inteiro(envia(QStringLiteral("0908")).Param(0))) {
    case 1: return D::docCF;
    case 2: return D::docRZ;
    case 3: return D::docLX;
    case 5: return D::docLMF;
    case 14: return D::docRG;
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

QString TVURiECFEpson::GetPAF()
{
    return QString::fromLatin1(Direita(L(fsPAF1), 42) + '|' + Direita(L(fsPAF2), 42));
}

// ================================================================================================
// Coupon

void TVURiECFEpson::blocoConsumidor(const QString &extensao)
{
    // Extension 0001 goes before a document is opened and 0002 before a coupon is closed. The
    // address fills two fields of 40 characters: 55 characters are split into 40 and 15, and
    // whatever passes 80 is cut off.
    const TVURiECFConsumidor &c = Consumidor();
    // Name and address come from the component already in the printer's code page.
    const QByteArray end = CodePage::toWindows1252(c.Endereco());
    envia(QStringLiteral("0A20"), extensao,
          {CodificarPaginaDeCodigoECF(c.Documento()).left(20), CodePage::toWindows1252(c.Nome()).left(30),
           end.left(40), end.mid(40, 40)});
}

void TVURiECFEpson::AbreCupom()
{
    // The buyer's data has to reach the printer before the command that opens the coupon.
    if (Consumidor().Atribuido())
        blocoConsumidor(QStringLiteral("0001"));
    envia(QStringLiteral("0A01"), QStringLiteral("0000"), {QByteArray(), QByteArray()});
    // Marked as sent even when no buyer was set, so FechaCupom sends the block only if the mark
    // has been taken back in the meantime.
    Consumidor().setEnviado(true);
    LimpaCacheRetornos(true);
    fsEmPagamento = false;
}

void TVURiECFEpson::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                              double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                              const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    // The cut to 14 comes before the filter, so punctuation within those 14 shortens the code
    // further: 7891-00012345678 is sent as 7891000123456.
    const QByteArray cod = SoAlfanumericos(L(Codigo).left(14));
    const QByteArray un = SoAlfanumericos(CodificarPaginaDeCodigoECF(Unidade)).left(3).trimmed();
    const QByteArray desc = CodePage::toWindows1252(Descricao).left(233);
    // FBIII models sell with 0A12, which states the decimals of quantity and price within the
    // command. The other models sell with 0A02, whose numbers must be scaled by the decimals read
    // in InicializaECF.
    fsEpsonComando.setComando(fsIsFBIII ? QStringLiteral("0A12") : QStringLiteral("0A02"));
    fsEpsonComando.AddParamString(cod);
    fsEpsonComando.AddParamString(desc);
    // Quantity and price go as whole numbers: with 3 and 2 places, 1.5 units at 4.99 are sent as
    // 1500 and 499. The order of the fields is part of the command.
    fsEpsonComando.AddParamDouble(DecimaisQtd(), Qtd);
    fsEpsonComando.AddParamString(un);
    fsEpsonComando.AddParamDouble(DecimaisPreco(), ValorUnitario);
    fsEpsonComando.AddParamString(L(AliquotaECF));
    if (fsIsFBIII) {
        fsEpsonComando.AddParamInteger(DecimaisQtd());
        fsEpsonComando.AddParamInteger(DecimaisPreco());
        fsEpsonComando.AddParamBool(ArredondaItemMFD);
        fsEpsonComando.AddParamString("N");
    }
    EnviaComando({});
    // The caches are cleared after the sale and before guarda, so the new item number is the only
    // stored value that survives.
    LimpaCacheRetornos(true);
    fsEmPagamento = false;
    guarda("NumUltItem", 0);
    // A discount or surcharge given along with the sale is a second command for the item just
    // sold. Zero or a negative value sends none.
    if (ValorDescontoAcrescimo > 0)
        DescontoAcrescimoItemAnterior(ValorDescontoAcrescimo, DescontoAcrescimo, TipoDescontoAcrescimo, 0);
}

void TVURiECFEpson::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo, const QString &DescontoAcrescimo,
                                                  const QString &TipoDescontoAcrescimo, int NumItem)
{
    // Anything other than D counts as a surcharge, and anything other than % as an amount in
    // money. The percent extensions are the same on all models; for amounts FBIII uses 0010 and
    // 0011, the others 0004 and 0005.
    const bool desconto = DescontoAcrescimo == QStringLiteral("D");
    const bool pct = TipoDescontoAcrescimo == QStringLiteral("%");
    QString ext;
    if (fsIsFBIII)
        ext = pct ? (desconto ? QStringLiteral("0000") : QStringLiteral("0001"))
                  : (desconto ? QStringLiteral("0010") : QStringLiteral("0011"));
    else
        ext = pct ? (desconto ? QStringLiteral("0000") : QStringLiteral("0001"))
                  : (desconto ? QStringLiteral("0004") : QStringLiteral("0005"));
    fsEpsonComando.setComando(fsIsFBIII ? QStringLiteral("0A07") : QStringLiteral("0A04"));
    fsEpsonComando.setExtensao(ext);
    // Only 0A07 carries an item number; 0A04 has no field for it, so NumItem is ignored on models
    // other than FBIII.
    if (fsIsFBIII)
        fsEpsonComando.AddParamInteger(NumItem);
    fsEpsonComando.AddParamDouble(2, ValorDescontoAcrescimo);
    EnviaComando({});
    // The stored values stay, since a discount adds no item and NumUltItem still holds; the
    // subtotal is replaced on the next line.
    LimpaCacheRetornos(false);
    guarda("SubTotal", 0);
    fsEmPagamento = false;
}

void TVURiECFEpson::CancelaDescontoAcrescimoItem(int NumItem, const QString &TipoAcrescimoDesconto)
{
    // The extension of 0A18 says what is cancelled: 0000 the item's discount, 0001 its surcharge,
    // 0004 the item itself and 0008 the coupon. The answer brings the new subtotal in field 0 and
    // the cancelled value in field 1.
    envia(QStringLiteral("0A18"),
          TipoAcrescimoDesconto == QStringLiteral("D") ? QStringLiteral("0000") : QStringLiteral("0001"),
          {QByteArray::number(NumItem)});
    LimpaCacheRetornos(true);
    guarda("SubTotal", 0);
    guarda("ValorCancelado", 1);
}

void TVURiECFEpson::CancelaItemVendido(int NumItem)
{
    envia(QStringLiteral("0A18"), QStringLiteral("0004"), {QByteArray::number(NumItem)});
    LimpaCacheRetornos(true);
    guarda("SubTotal", 0);
    guarda("ValorCancelado", 1);
}

void TVURiECFEpson::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // The sign chooses the kind and the amount goes without it: -5.00 is sent as 500 with
    // extension 0006, +5.00 as 500 with 0007. With zero nothing is sent and only the flag below
    // changes.
    if (DescontoAcrescimo != 0) {
        fsEpsonComando.setComando(QStringLiteral("0A04"));
        fsEpsonComando.setExtensao(DescontoAcrescimo < 0 ? QStringLiteral("0006") : QStringLiteral("0007"));
        fsEpsonComando.AddParamDouble(2, std::fabs(DescontoAcrescimo));
        EnviaComando({});
        LimpaCacheRetornos(true);
        guarda("SubTotal", 0);
    }
    // From here GetEstado reports the payment phase. The flag comes down again on a new coupon, a
    // new item, an item discount, closing or cancelling.
    fsEmPagamento = true;
}

void TVURiECFEpson::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao, bool,
                                    int)
{
    // The remark has two fields of 40 characters; what passes 80 is left out. The answer gives the
    // amount still due in field 0 and the change in field 1.
    fsEpsonComando.setComando(QStringLiteral("0A05"));
    fsEpsonComando.AddParamString(L(CodFormaPagto));
    fsEpsonComando.AddParamDouble(2, Valor);
    fsEpsonComando.AddParamString(Observacao.left(40));
    fsEpsonComando.AddParamString(Observacao.mid(40, 40));
    EnviaComando({});
    LimpaCacheRetornos(true);
    guarda("TotalAPagar", 0);
    guarda("TotalTroco", 1);
}

QList<QByteArray> TVURiECFEpson::quebraLinhas(const QByteArray &texto) const
{
    // CRLF and LF both end a line. Longer lines are cut at the column count without regard for
    // words, so 100 characters at 48 columns become 48, 48 and 4.
    const int col = fpColunas > 0 ? fpColunas : 48;
    QList<QByteArray> r;
    for (const QByteArray &l : QByteArray(texto).replace("\r\n", "\n").split('\n')) {
        // The cutting loop would yield nothing for an empty line, so it is added by hand to keep
        // blank lines within the text.
        if (l.isEmpty()) {
            r << QByteArray();
            continue;
        }
        for (qsizetype p = 0; p < l.size(); p += col)
            r << l.mid(p, col);
    }
    // Blank lines at the end are dropped, so a text made only of line ends gives an empty list.
    while (!r.isEmpty() && r.last().isEmpty())
        r.removeLast();
    return r;
}

void TVURiECFEpson::observacao(const QByteArray &Observacao)
{
    // A blank message sends no command at all.
    if (Observacao.trimmed().isEmpty())
        return;
    const QList<QByteArray> linhas = quebraLinhas(Observacao);
    // The command is sent with eight line fields, those past the end of the text being empty.
    // Lines after the eighth are not sent.
    QList<QByteArray> p;
    for (int i = 0; i < 8; ++i)
        p << linhas.value(i);
    envia(QStringLiteral("0A22"), QStringLiteral("0000"), p);
}

void TVURiECFEpson::enviaIdentificacaoPAF()
{
    if ((fsPAF1 + fsPAF2).isEmpty())
        return;
    // Done at best: a printer that refuses the identification must not keep the document from
    // being closed.
    try {
        envia(QStringLiteral("0A23"), QStringLiteral("0000"), {L(fsPAF1), L(fsPAF2)});
    } catch (const std::exception &) {
    }
}

void TVURiECFEpson::FechaCupom(const QByteArray &Observacao, int)
{
    // The order is buyer, message, identification and then the closing command. A refusal of the
    // buyer's block is swallowed, and the mark then stays down because it is raised only after a
    // successful send.
    if (!Consumidor().Enviado()) {
        try {
            blocoConsumidor(QStringLiteral("0002"));
            Consumidor().setEnviado(true);
        } catch (const std::exception &) {
        }
    }
    // Unlike the buyer's block and the identification, a refused message stops the closing and
    // leaves the coupon open.
    observacao(Observacao);
    enviaIdentificacaoPAF();
    envia(QStringLiteral("0A06"), QStringLiteral("0001"));
    // Cleared first, so that the three values stored from the closing answer remain available
    // afterwards.
    LimpaCacheRetornos(true);
    fsEmPagamento = false;
    guarda("NumCCF", 0);
    guarda("TotalPago", 1);
    guarda("TotalTroco", 2);
}

void TVURiECFEpson::CancelaCupom(int)
{
    // The caches and the payment flag go before the attempt, so nothing remembered is left even if
    // the printer refuses the cancel.
    LimpaCacheRetornos(true);
    fsEmPagamento = false;
    auto cancela = [this] {
        envia(QStringLiteral("0A18"), QStringLiteral("0008"), {"1"});
        guarda("SubTotal", 0);
        guarda("ValorCancelado", 1);
    };
    try {
        cancela();
    } catch (const EVURiECFEpsonRetorno &e) {
        // 0A15 says that a CDC must be cancelled before the coupon can be. With the flag already
        // up, a nested call skips this branch and falls to the tests below, which keeps the
        // reversal from starting itself again.
        if (e.Codigo == 0x0A15 && !fsCancelando) {
            // Linked vouchers first, through the component; then one more cancel, never a loop.
            fsCancelando = true;
            // Lowers the flag on every way out, also when the reversal or the second cancel
            // throws; a flag left up would close this branch to later coupons.
            struct Fim
            {
                bool &b;
                ~Fim() { b = false; }
            } fim{fsCancelando};
            Owner()->EstornaCCD(true);
            cancela();
            return;
        }
        if (GetEstado() == TVURiECFEstado::estRelatorio) {
            // An open report or linked coupon blocks the cancel: close it, then cancel again.
            try {
                FechaRelatorio();
            } catch (const std::exception &) {
                // The message raised is the printer's reason for refusing the cancel, not that of
                // the failed closing.
                throw EVURiECFErro(e.Message());
            }
            cancela();
            return;
        }
        throw;
    }
}

// ================================================================================================
// Non-fiscal

void TVURiECFEpson::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    // A buyer passed here is handed to the component's consumer. With an empty CPF_CNPJ, one that
    // was set earlier is still sent.
    if (!CPF_CNPJ.trimmed().isEmpty())
        Consumidor().AtribuiConsumidor(CPF_CNPJ, Nome, Endereco);
    if (Consumidor().Atribuido())
        blocoConsumidor(QStringLiteral("0001"));
    envia(QStringLiteral("0E01"), QStringLiteral("0000"), {QByteArray()});
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &)
{
    fsEpsonComando.setComando(QStringLiteral("0E15"));
    fsEpsonComando.AddParamString(L(CodCNF));
    fsEpsonComando.AddParamDouble(2, Valor);
    EnviaComando({});
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::CancelaItemNaoFiscal(int AItem)
{
    // 0E18 takes the same extensions here as 0A18 does for coupons: 0004 for one item and 0008 for
    // the whole document.
    envia(QStringLiteral("0E18"), QStringLiteral("0004"), {QByteArray::number(AItem)});
}

void TVURiECFEpson::SubtotalizaNaoFiscal(double DescontoAcrescimo, const QByteArray &)
{
    // Unlike the coupon's subtotal, zero does nothing at all here: no command and no change of
    // phase.
    if (DescontoAcrescimo == 0)
        return;
    fsEpsonComando.setComando(QStringLiteral("0E16"));
    fsEpsonComando.setExtensao(DescontoAcrescimo < 0 ? QStringLiteral("0006") : QStringLiteral("0007"));
    fsEpsonComando.AddParamDouble(2, std::fabs(DescontoAcrescimo));
    EnviaComando({});
    LimpaCacheRetornos(true);
    guarda("SubTotal", 0);
}

void TVURiECFEpson::EfetuaPagamentoNaoFiscal(const QString &CodFormaPagto, double Valor,
                                             const QByteArray &Observacao, bool)
{
    // The fields are those of the coupon's payment command, with the remark again cut into two
    // parts of 40 characters.
    fsEpsonComando.setComando(QStringLiteral("0E1A"));
    fsEpsonComando.AddParamString(L(CodFormaPagto));
    fsEpsonComando.AddParamDouble(2, Valor);
    fsEpsonComando.AddParamString(Observacao.left(40));
    fsEpsonComando.AddParamString(Observacao.mid(40, 40));
    EnviaComando({});
    LimpaCacheRetornos(true);
    guarda("TotalAPagar", 0);
    guarda("TotalTroco", 1);
}

void TVURiECFEpson::FechaNaoFiscal(const QByteArray &Observacao, int)
{
    // Message and identification go before the closing command. A refused message stops here with
    // the receipt still open, which NaoFiscalCompleto handles by closing again without it.
    observacao(Observacao);
    enviaIdentificacaoPAF();
    envia(QStringLiteral("0E06"), QStringLiteral("0001"));
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::CancelaNaoFiscal()
{
    envia(QStringLiteral("0E18"), QStringLiteral("0008"), {"1"});
    LimpaCacheRetornos(true);
    guarda("SubTotal", 0);
    guarda("ValorCancelado", 1);
}

void TVURiECFEpson::NaoFiscalCompleto(const QString &CodCNF, double Valor, const QString &CodFormaPagto,
                                      const QByteArray &Obs, int IndiceBMP)
{
    // Issues a whole receipt in one go. An error while opening passes straight through, as there
    // is nothing to undo yet; an error in a later step cancels the receipt and then reaches the
    // caller.
    ECFFacade &o = *Owner();
    o.AbreNaoFiscal(QString(), QString(), QString());
    try {
        o.RegistraItemNaoFiscal(CodCNF, Valor, QByteArray());
        // A payment the printer refused would leave the receipt unpaid: every step must succeed.
        o.SubtotalizaNaoFiscal(0, QByteArray());
        o.EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, QByteArray(), false);
        try {
            o.FechaNaoFiscal(Obs, IndiceBMP);
        } catch (const EVURiECFEpsonRetorno &e) {
            // The printer accepts no message at this point. The receipt is already paid, so it is
            // closed without the text instead of being cancelled.
            if (e.Codigo != 0x0A27)
                throw;
            o.FechaNaoFiscal(QByteArray(), IndiceBMP);
        }
    } catch (...) {
        // A failure of the cancel is swallowed, so the throw below still raises the error that
        // started it.
        try {
            o.CancelaNaoFiscal();
        } catch (const std::exception &) {
        }
        throw;
    }
}

namespace {
// Only the exact word is exchanged, in any case and with blanks around it; "Suprimento 2" passes
// unchanged. Both the registration and the search use this, so they agree on one description.
QString trocaSuprimento(const QString &d)
{
    return d.trimmed().toUpper() == QStringLiteral("SUPRIMENTO") ? QStringLiteral("FUNDO DE TROCO") : d;
}
} // namespace

void TVURiECFEpson::Suprimento(double Valor, const QByteArray &Obs, const QString &DescricaoCNF,
                               const QString &DescricaoFPG, int IndiceBMP)
{
    TVURiECFClass::Suprimento(Valor, Obs, trocaSuprimento(DescricaoCNF), DescricaoFPG, IndiceBMP);
}

TVURiECFComprovanteNaoFiscal *TVURiECFEpson::AchaCNFDescricao(const QString &Descricao, bool BuscaExata,
                                                              bool IgnorarCase)
{
    return TVURiECFClass::AchaCNFDescricao(trocaSuprimento(Descricao), BuscaExata, IgnorarCase);
}

// ================================================================================================
// Reports and linked coupons

void TVURiECFEpson::AbreRelatorioGerencial(int Indice)
{
    // The extension separates a report, 0004, from the non-fiscal receipt opened by the same
    // command with 0000. Any index below 2 opens report 1.
    envia(QStringLiteral("0E01"), QStringLiteral("0004"), {QByteArray::number(Indice < 2 ? 1 : Indice)});
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    // Each printed line is a command of its own, so an error can leave the first lines printed and
    // the rest not.
    for (const QByteArray &l : quebraLinhas(Linha)) {
        try {
            envia(QStringLiteral("0E02"), QStringLiteral("0000"), {l});
        } catch (const EVURiECFEpsonRetorno &e) {
            // The document has reached its line limit. The report is closed so that it does not
            // stay open, and the error still goes to the caller because the remaining lines were
            // not printed.
            if (e.Codigo == 0x0E01) {
                try {
                    FechaRelatorio();
                } catch (const std::exception &) {
                }
            }
            throw;
        }
    }
}

void TVURiECFEpson::AbreCupomVinculado(const QString &, const QString &CodFormaPagto, const QString &, double Valor)
{
    // Checked against the table first, so an unregistered form gives a clear message and the
    // command is not sent.
    if (!AchaFPGIndice(CodFormaPagto))
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: %1 não foi cadastrada.").arg(CodFormaPagto));
    fsEpsonComando.setComando(QStringLiteral("0E30"));
    fsEpsonComando.AddParamString(L(CodFormaPagto));
    fsEpsonComando.AddParamDouble(2, Valor);
    fsEpsonComando.AddParamInteger(1);
    fsEpsonComando.AddParamString({});
    EnviaComando({});
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::FechaRelatorio()
{
    // The closing command goes out only when a report is open, so clean-up paths can call this
    // without knowing the state. The caches are cleared in both cases.
    if (GetEstado() == TVURiECFEstado::estRelatorio) {
        enviaIdentificacaoPAF();
        envia(QStringLiteral("0E06"), QStringLiteral("0001"));
    }
    LimpaCacheRetornos(true);
}

int TVURiECFEpson::EstornaCCD(bool Todos)
{
    // Nothing is reversed unless a voucher was the last document printed.
    if (GetTipoUltimoDocumento() != TVURiECFTipoDocumento::docCCD)
        return 0;
    TVURiECFEpsonResposta &r = envia(QStringLiteral("0907"));
    const qint64 a = Inteiro(r.Param(0)), b = Inteiro(r.Param(12));
    int n = 0;
    for (qint64 i = 0; a - i > b; ++i) {
        envia(QStringLiteral("0E30"), QStringLiteral("0001"), {{}, {}, {}, QByteArray::number(a - i)});
        // The document that a reversal leaves open must be closed before the next one can start.
        FechaRelatorio();
        ++n;
        if (!Todos)
            break;
    }
    LimpaCacheRetornos(true);
    return n;
}

// ================================================================================================
// Small operations

void TVURiECFEpson::AbreGaveta()
{
    envia(QStringLiteral("0707"), QStringLiteral("0000"));
    envia(QStringLiteral("0707"), QStringLiteral("0001"));
}

void TVURiECFEpson::PulaLinhas(int NumLinhas)
{
    // Zero lines stands for the configured gap between coupons.
    envia(QStringLiteral("0701"), QStringLiteral("0000"), {QByteArray::number(NumLinhas == 0 ? LinhasEntreCupons : NumLinhas)});
}

void TVURiECFEpson::CortaPapel(bool)
{
    envia(QStringLiteral("0702"));
    dorme(100);
}

void TVURiECFEpson::MudaHorarioVerao(bool EHorarioVerao)
{
    // The printer's command switches; it is sent only when the printer is not already as asked.
    if (GetHorarioVerao() != EHorarioVerao)
        envia(QStringLiteral("0510"));
}

// Sends the switch without asking the printer first, unlike the version with an argument, so two
// calls in a row bring back the old setting.
void TVURiECFEpson::MudaHorarioVerao() { envia(QStringLiteral("0510")); }

void TVURiECFEpson::CorrigeEstadoErro(bool Reducao)
{
    // The base class goes first; 0210 is sent only if the printer is still not free after it. A
    // refusal is swallowed, so a caller that needs to know the result must ask for the state
    // again.
    TVURiECFClass::CorrigeEstadoErro(Reducao);
    if (GetEstado() != TVURiECFEstado::estLivre) {
        try {
            envia(QStringLiteral("0210"));
        } catch (const std::exception &) {
        }
        dorme(500);
    }
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::IdentificaOperador(const QString &Nome)
{
    // The present operator is read so that the same name, apart from case and outer blanks, causes
    // no change. If that reading fails, atual stays empty and a non-empty name is sent.
    QString atual;
    try {
        atual = QString::fromLatin1(envia(QStringLiteral("0551")).Param(0).trimmed()).toUpper();
    } catch (const std::exception &) {
    }
    if (Nome.trimmed().toUpper() == atual)
        return;
    try {
        envia(QStringLiteral("0550"), QStringLiteral("0001"), {CodificarPaginaDeCodigoECF(Nome).left(20)});
        // The printer takes a moment to accept the new operator; wait for it, within a bound.
        QElapsedTimer t;
        t.start();
        QString coo;
        while (coo.isEmpty() && t.elapsed() < EsperaOperadorMs) {
            try {
                // Cleared before each attempt, so that a remembered answer cannot pass for a
                // printer that is ready again.
                LimpaCacheRetornos(false);
                coo = GetNumCupom();
            } catch (const std::exception &) {
            }
            if (coo.isEmpty())
                dorme(100);
        }
    } catch (const std::exception &) {
    }
}

void TVURiECFEpson::IdentificaPAF(const QString &NomeVersao, const QString &MD5)
{
    // Only stored here; enviaIdentificacaoPAF sends both when a document closes, the MD5 in the
    // first field and the name in the second, each cut to 42 characters.
    fsPAF1 = MD5.left(42);
    fsPAF2 = NomeVersao.left(42);
}

// ================================================================================================
// Tables

void TVURiECFEpson::CarregaAliquotas()
{
    // The base call comes first and must leave a list in fpAliquotas, since the loop below adds to
    // it without creating one.
    TVURiECFClass::CarregaAliquotas();
    try {
        TVURiECFEpsonResposta &r = envia(QStringLiteral("0542"));
        // Each rate takes three fields: index, rate and total. The integer division leaves out an
        // incomplete group at the end, so 7 fields give 2 rates.
        const int n = int(r.Params().size()) / 3;
        for (int i = 0; i < n; ++i) {
            auto *a = new TVURiECFAliquota;
            const QByteArray ind = r.Param(3 * i);
            a->Indice = QString::fromLatin1(ind);
            // The first character of the index is the type; T is the fallback for an empty index.
            a->setTipo(QLatin1Char(DriverKit::Byte(ind, 0, 'T')));
            a->Aliquota = ArredondaECF::MeioAcima(Valor(r.Param(3 * i + 1), 2), 2);
            a->Total = ArredondaECF::MeioAcima(Valor(r.Param(3 * i + 2), 2), 2);
            fpAliquotas->Add(a);
        }
    } catch (...) {
        // A list read only in part is thrown away, so it cannot later be taken for the complete
        // table.
        fpAliquotas.reset();
        throw;
    }
}

void TVURiECFEpson::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &)
{
    // The rate goes in hundredths: 18.5 is sent as 1850. Type S, in either case, takes extension
    // 0001 and any other type 0000.
    envia(QStringLiteral("0540"), Tipo.toUpper() == QLatin1Char('S') ? QStringLiteral("0001") : QStringLiteral("0000"),
          {QByteArray::number(std::llround(ArredondaECF::ParEven(Aliquota * 100, 0)))});
    // The command does not name a position, so the table is read again to learn the index under
    // which the printer keeps the new rate.
    CarregaAliquotas();
    LimpaCacheRetornos(true);
}

TVURiECFAliquota *TVURiECFEpson::AchaICMSAliquota(QString &AliquotaICMS)
{
    // The argument is rewritten in place from the caller's notation to the printer's. SF, SN and
    // SI are turned round to FS, NS and IS. Anything else that begins with S or T gets a T in
    // front and keeps three characters at most, so T01 becomes TT01 and S03 becomes TS03.
    const QString dois = AliquotaICMS.left(2);
    if (dois == QStringLiteral("SF"))
        AliquotaICMS = QStringLiteral("FS") + AliquotaICMS.mid(2);
    else if (dois == QStringLiteral("SN"))
        AliquotaICMS = QStringLiteral("NS") + AliquotaICMS.mid(2);
    else if (dois == QStringLiteral("SI"))
        AliquotaICMS = QStringLiteral("IS") + AliquotaICMS.mid(2);
    else if (!AliquotaICMS.isEmpty()
             && (AliquotaICMS.at(0).toUpper() == QLatin1Char('S') || AliquotaICMS.at(0).toUpper() == QLatin1Char('T')))
        AliquotaICMS = QStringLiteral("T") + AliquotaICMS.at(0) + AliquotaICMS.mid(1, 2);
    TVURiECFAliquota *r = TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
    if (!AliquotaICMS.isEmpty()) {
        const QChar c = AliquotaICMS.at(0);
        // For these three kinds what follows the letters is dropped: F1 becomes F and FS1 becomes
        // FS. The two-letter form is kept only when the second letter is S.
        if (c == QLatin1Char('F') || c == QLatin1Char('I') || c == QLatin1Char('N'))
            AliquotaICMS = AliquotaICMS.size() > 1 && AliquotaICMS.at(1) == QLatin1Char('S') ? AliquotaICMS.left(2)
                                                                                               : AliquotaICMS.left(1);
    }
    return r;
}

void TVURiECFEpson::CarregaFormasPagamento()
{
    // The list is built aside and moved into place at the end, so an error halfway leaves the
    // former table as it was.
    auto l = std::make_unique<TVURiECFFormasPagamento>();
    int n = 20;
    try {
        // If the count cannot be read, all 20 positions are tried.
        n = int(Inteiro(envia(QStringLiteral("0901"), QStringLiteral("0000")).Param(0), 20));
    } catch (const std::exception &) {
        n = 20;
    }
    // The printer may announce more forms than it holds: the index never passes the table's size.
    for (int indice = 1, achadas = 0; achadas < n && indice <= 20; ++indice) {
        try {
            TVURiECFEpsonResposta &r = envia(QStringLiteral("050D"), QStringLiteral("0000"), {QByteArray::number(indice)});
            auto *f = l->New();
            f->Indice = QString::number(indice); // as the printer's frames carry it
            f->Descricao = DecodificarPaginaDeCodigoECF(r.Param(0));
            f->PermiteVinculado = r.Param(1) == "S";
            ++achadas;
        } catch (const EVURiECFEpsonRetorno &e) {
            // An unused position is skipped and not counted, so the search goes past gaps: with 2
            // forms, at 1 and 5, positions 1 to 5 are asked and the loop stops there.
            if (e.Codigo != 0x090C)
                throw;
        }
    }
    fpFormasPagamento = std::move(l);
}

void TVURiECFEpson::LerTotaisFormaPagamento()
{
    TVURiECFFormasPagamento *l = FormasPagamento();
    // One command is sent for each form. An error stops the loop, with the totals already read
    // staying updated.
    for (int i = 0; i < l->Count(); ++i) {
        TVURiECFFormaPagamento *f = l->GetObject(i);
        f->Total = ArredondaECF::MeioAcima(
            Valor(envia(QStringLiteral("0902"), QStringLiteral("0000"), {L(f->Indice)}).Param(1), 2), 2);
    }
}

void TVURiECFEpson::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &Posicao)
{
    int pos = Posicao.toInt();
    // A position outside 1 to 20, or a text that is not a number, asks for a free one. The search
    // starts at 2, so position 1 is taken only when the caller names it.
    if (pos < 1 || pos > 20) {
        pos = 0;
        for (int i = 2; i <= 20 && !pos; ++i)
            if (!AchaFPGIndice(QString::number(i)))
                pos = i;
        if (!pos)
            throw EVURiECFErro(QStringLiteral("Não há espaço para programar novas Formas de Pagamento"));
    }
    envia(QStringLiteral("050C"), PermiteVinculado ? QStringLiteral("0001") : QStringLiteral("0000"),
          {QByteArray::number(pos), Descricao.left(15)});
    // A table that is already loaded gets the new form directly, which saves reading all positions
    // again; with none loaded nothing is added.
    if (fpFormasPagamento) {
        auto *f = fpFormasPagamento->New();
        f->Indice = QString::number(pos);
        f->Descricao = DecodificarPaginaDeCodigoECF(Descricao.left(15));
        f->PermiteVinculado = PermiteVinculado;
    }
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::CarregaComprovantesNaoFiscais()
{
    auto l = std::make_unique<TVURiECFComprovantesNaoFiscais>();
    // All 20 positions are asked, since unused ones may lie between used ones. Code 0701, an
    // invalid record number, marks an unused position, and an answer with fewer than three fields
    // is passed over.
    for (int i = 1; i <= 20; ++i) {
        try {
            TVURiECFEpsonResposta &r = envia(QStringLiteral("0902"), QStringLiteral("0001"), {QByteArray::number(i)});
            if (r.Params().size() < 3)
                continue;
            auto *c = l->New();
            // This index is kept with two digits, so the first entry is 01, unlike the payment
            // forms, which keep the plain number.
            c->Indice = QString::fromLatin1(Zeros(i, 2));
            c->Descricao = DecodificarPaginaDeCodigoECF(r.Param(0));
            c->Total = ArredondaECF::MeioAcima(Valor(r.Param(1), 2), 2);
            c->Contador = qint32(Inteiro(r.Param(2)));
        } catch (const EVURiECFEpsonRetorno &e) {
            if (e.Codigo != 0x0701)
                throw;
        }
    }
    fpComprovantesNaoFiscais = std::move(l);
}

void TVURiECFEpson::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &, const QString &)
{
    envia(QStringLiteral("0572"), QStringLiteral("0000"), {Descricao});
    // The command carries only the description, so the table is read again to find where the
    // printer put the new entry.
    CarregaComprovantesNaoFiscais();
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::CarregaRelatoriosGerenciais()
{
    auto l = std::make_unique<TVURiECFRelatoriosGerenciais>();
    // Here the printer's count is trusted to match positions 1 to n. Any error ends the loading
    // and leaves the previous list in place.
    const int n = int(Inteiro(envia(QStringLiteral("0901"), QStringLiteral("0002")).Param(0)));
    for (int i = 1; i <= n; ++i) {
        TVURiECFEpsonResposta &r = envia(QStringLiteral("0902"), QStringLiteral("0002"), {QByteArray::number(i)});
        auto *rg = l->New();
        rg->Indice = QString::fromLatin1(Zeros(i, 2));
        rg->Descricao = DecodificarPaginaDeCodigoECF(r.Param(0));
        rg->Contador = qint32(Inteiro(r.Param(1)));
    }
    fpRelatoriosGerenciais = std::move(l);
}

void TVURiECFEpson::ProgramaRelatorioGerencial(QByteArray &Descricao, const QString &)
{
    // Reloaded first, so the test for a duplicate is made against what the printer holds now.
    CarregaRelatoriosGerenciais();
    // Trimmed and cut to 15 for the comparison, then padded back to 15 for the command. The caller
    // sees the shortened text, because the argument is a reference.
    Descricao = Descricao.trimmed().left(15);
    const QString d = DecodificarPaginaDeCodigoECF(Descricao);
    if (AchaRGDescricao(d, true, true))
        throw EVURiECFErro(QStringLiteral("Relatório Gerencial (%1) já existe.").arg(d));
    envia(QStringLiteral("0570"), QStringLiteral("0000"), {Descricao.leftJustified(15, ' ')});
    CarregaRelatoriosGerenciais();
}

// ================================================================================================
// Readings

void TVURiECFEpson::LeituraX()
{
    // A pending opening reading takes 0805; at other times 0802 prints a plain X. The extra two
    // seconds over TempoInicioMsg count only if the total exceeds the device's timeout.
    const bool requerX = GetEstado() == TVURiECFEstado::estRequerX;
    envia(requerX ? QStringLiteral("0805") : QStringLiteral("0802"), QStringLiteral("0000"), {}, TempoInicioMsg + 2);
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::leituraSerial(const QString &primeiro, const QString &seguinte, const QList<QByteArray> &params,
                                  QStringList &Linhas, bool fiscal)
{
    // Reads a report block by block: the first extension starts it and the second asks for each
    // further block until the continuation field is no longer S.
    const QString cmd = fiscal ? QStringLiteral("0910") : QStringLiteral("0802");
    TVURiECFEpsonResposta *r = &envia(cmd, primeiro, params);
    dorme(200);
    // Emptied only after the first block has arrived, so an error on that one leaves the caller's
    // list untouched.
    Linhas.clear();
    for (;;) {
        const QList<QByteArray> &p = r->Params();
        // With a single field or none there is no room for both a flag and a line, so the reading
        // is over.
        if (p.size() <= 1)
            break;
        // In a fiscal memory answer the lines come first and the flag is the last field. In an X
        // reading the flag is field 1 and the lines start at field 2.
        const int ini = fiscal ? 0 : 2, fim = fiscal ? int(p.size()) - 1 : int(p.size());
        for (int i = ini; i < fim; ++i)
            Linhas << DecodificarPaginaDeCodigoECF(p.at(i));
        if ((fiscal ? p.last() : p.value(1)) != "S")
            break;
        try {
            // p refers to the shared response, so it must not be used after this call; the lines
            // were decoded into the list above. An error on a later block ends the reading with
            // what has arrived so far.
            r = &envia(cmd, seguinte, params);
        } catch (const std::exception &) {
            break;
        }
    }
}

void TVURiECFEpson::LeituraXSerial(QStringList &Linhas)
{
    leituraSerial(QStringLiteral("0001"), QStringLiteral("0003"), {}, Linhas, false);
}

void TVURiECFEpson::ReducaoZ(const QDateTime &DataHoraIn)
{
    QDateTime dh = DataHoraIn;
    // The requested time is held within 300 seconds of the printer's clock: 20 minutes ahead
    // becomes 5 minutes ahead, and likewise backwards. An invalid time means that no date is sent.
    if (dh.isValid()) {
        const QDateTime rel = GetDataHora();
        if (dh > rel.addSecs(300))
            dh = rel.addSecs(300);
        else if (dh < rel.addSecs(-300))
            dh = rel.addSecs(-300);
    }
    // Run again for the second attempt, where setComando discards the date fields of the first.
    // Without a date both fields go empty and the extension stays 0000.
    auto z = [this](const QDateTime &d) {
        fsEpsonComando.setComando(QStringLiteral("0801"));
        if (d.isValid()) {
            fsEpsonComando.setExtensao(QStringLiteral("0001"));
            fsEpsonComando.AddParamDateTime('D', d);
            fsEpsonComando.AddParamDateTime('H', d);
        } else {
            fsEpsonComando.AddParamString({});
            fsEpsonComando.AddParamString({});
        }
        // A Z takes long to finish, so its answer may take thirty seconds more than
        // TempoInicioMsg.
        fsEpsonComando.TimeOut = TempoInicioMsg + 30;
        EnviaComando({});
    };
    try {
        z(dh);
    } catch (const EVURiECFEpsonRetorno &e) {
        // A clock the printer refuses: once more without a date. An open document is never
        // cancelled here: the operator must finish or cancel it first.
        if (dh.isValid() && (e.Codigo == 0x0107 || e.Codigo == 0x0503))
            z(QDateTime());
        else
            throw;
    }
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::LeituraMemoriaFiscalReducao(int ReducaoInicial, int ReducaoFinal, bool Simplificada)
{
    // The command has four range fields: first and last reduction, then first and last date. The
    // unused pair goes empty so the others keep their positions. The extensions are 0000 and 0002
    // by reduction, 0001 and 0003 by date, the second of each being the simplified form.
    envia(QStringLiteral("0910"), Simplificada ? QStringLiteral("0002") : QStringLiteral("0000"),
          {QByteArray::number(ReducaoInicial), QByteArray::number(ReducaoFinal), {}, {}});
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::LeituraMemoriaFiscalData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                             bool Simplificada)
{
    envia(QStringLiteral("0910"), Simplificada ? QStringLiteral("0003") : QStringLiteral("0001"),
          {{}, {}, L(DataInicial.toString(QStringLiteral("ddMMyyyy"))), L(DataFinal.toString(QStringLiteral("ddMMyyyy")))});
    LimpaCacheRetornos(true);
}

void TVURiECFEpson::LeituraMemoriaFiscalSerialReducao(int ReducaoInicial, int ReducaoFinal, QStringList &Linhas,
                                                      bool Simplificada)
{
    // A serial reading needs two extensions, one to start and one to continue: 0008 with 000C for
    // the full form, 000A with 000E for the simplified one. The readings by date use the next
    // number of each.
    leituraSerial(Simplificada ? QStringLiteral("000A") : QStringLiteral("0008"),
                  Simplificada ? QStringLiteral("000E") : QStringLiteral("000C"),
                  {QByteArray::number(ReducaoInicial), QByteArray::number(ReducaoFinal), {}, {}}, Linhas, true);
}

void TVURiECFEpson::LeituraMemoriaFiscalSerialData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                                   QStringList &Linhas, bool Simplificada)
{
    leituraSerial(Simplificada ? QStringLiteral("000B") : QStringLiteral("0009"),
                  Simplificada ? QStringLiteral("000F") : QStringLiteral("000D"),
                  {{}, {}, L(DataInicial.toString(QStringLiteral("ddMMyyyy"))), L(DataFinal.toString(QStringLiteral("ddMMyyyy")))},
                  Linhas, true);
}

QString TVURiECFEpson::GetDadosUltimaReducaoZ()
{
    PreparaDadosReducaoZ();
    TVURiECFAliquotas *aliqs = Aliquotas();
    ECFFacade &o = *Owner();
    // Everything that may send other commands is fetched before 090D, because r refers to the
    // shared response and would be overwritten by them.
    const QDateTime movimento = o.DataMovimento();
    const TVURiECFEstado estado = o.Estado();
    const QByteArray crz = L(o.NumCRZ());
    TVURiECFDadosRZ &rz = DadosReducaoZClass();
    TVURiECFEpsonResposta &r = envia(QStringLiteral("090D"), QStringLiteral("0000"), {crz});
    const QDateTime emissao = DataHora(r.Param(22), r.Param(23));
    QDateTime mov = movimento;
    // When this Z was issued before the reported movement, and the printer is neither blocked nor
    // waiting for an X, that movement is already another day's. The Z's own time is used then. If
    // both fall on one day, as with a Z at 00:30 and a movement at 08:00, the last millisecond of
    // the day before is taken.
    if (estado != TVURiECFEstado::estBloqueada && estado != TVURiECFEstado::estRequerX && emissao.isValid()
        && movimento.isValid() && emissao < movimento) {
        if (emissao.date() != movimento.date())
            mov = emissao;
        else
            mov = QDateTime(emissao.date().addDays(-1), QTime(23, 59, 59, 999));
    }
    rz.setDataDoMovimento(mov);
    rz.DataHoraEmissao = emissao;
    auto v = [&](int i) { return ArredondaECF::MeioAcima(Valor(r.Param(i), 2), 2); };
    rz.CRZ = qint32(Inteiro(r.Param(0)));
    rz.COO = qint32(Inteiro(r.Param(1)));
    rz.CRO = qint32(Inteiro(r.Param(2)));
    rz.ValorVendaBruta = v(3);
    rz.SubstituicaoTributariaICMS = v(4);
    rz.IsentoICMS = v(5);
    rz.NaoTributadoICMS = v(6);
    rz.SubstituicaoTributariaISSQN = v(7);
    rz.IsentoISSQN = v(8);
    rz.NaoTributadoISSQN = v(9);
    rz.CancelamentoICMS = v(10);
    rz.CancelamentoISSQN = v(11);
    rz.CancelamentoOPNF = v(12);
    rz.DescontoICMS = v(13);
    rz.DescontoISSQN = v(14);
    rz.DescontoOPNF = v(15);
    rz.AcrescimoICMS = v(16);
    rz.AcrescimoISSQN = v(17);
    rz.AcrescimoOPNF = v(18);
    rz.TotalOperacaoNaoFiscal = v(21);
    rz.ValorGrandeTotal = v(24);
    // From field 25 on the answer holds pairs of rate and total. A pair is recognised by type and
    // by rate, both sides rounded to two places because they are floating point; one with no match
    // in the table is left out.
    auto pares = [&](QChar tipo) {
        for (int i = 25; i + 1 < r.Params().size(); i += 2) {
            const double aliq = Valor(r.Param(i), 2);
            TVURiECFAliquota *a = nullptr;
            for (int k = 0; k < aliqs->Count() && !a; ++k)
                if (aliqs->GetObject(k)->Tipo() == tipo
                    && ArredondaECF::MeioAcima(aliqs->GetObject(k)->Aliquota, 2) == ArredondaECF::MeioAcima(aliq, 2))
                    a = aliqs->GetObject(k);
            if (!a)
                continue;
            // A copy receives the total from the Z, so the entry in the loaded table keeps its
            // own.
            auto *c = new TVURiECFAliquota;
            c->Assign(*a);
            c->Total = ArredondaECF::MeioAcima(Valor(r.Param(i + 1), 2), 2);
            rz.AdicionaAliquota(c);
        }
    };
    pares(QLatin1Char('T'));
    // This answer replaces the one r refers to, and the next pares call reads it through the same
    // reference. The T rates must therefore be taken before this line.
    envia(QStringLiteral("090D"), QStringLiteral("0001"), {crz});
    pares(QLatin1Char('S'));
    rz.CalculaValoresVirtuais();
    return rz.MontaDadosReducaoZ();
}

// ================================================================================================
// Tags

QByteArray TVURiECFEpson::TraduzirTag(const QByteArray &ATag) { return EpsonTraduzirTag(*this, ATag); }

QByteArray TVURiECFEpson::TraduzirTagBloco(const QByteArray &ATag, const QByteArray &Conteudo)
{
    return EpsonTraduzirTagBloco(*this, ATag, Conteudo);
}

QByteArray EpsonTraduzirTag(TVURiECFClass &d, const QByteArray &ATag)
{
    // A tag changes one flag, but the sequence returned states all three: 1 for bold, 2 for
    // underline, 4 for expanded. Bold and then underline give ESC 03, and ending bold gives ESC
    // 02. An unknown tag returns nothing and changes nothing.
    if (ATag == "<e>")
        gExpandido = true;
    else if (ATag == "</e>")
        gExpandido = false;
    else if (ATag == "<n>")
        gNegrito = true;
    else if (ATag == "</n>")
        gNegrito = false;
    else if (ATag == "<s>")
        gSublinhado = true;
    else if (ATag == "</s>")
        gSublinhado = false;
    else
        return {};
    int a = (gNegrito ? 1 : 0) + (gSublinhado ? 2 : 0) + (gExpandido ? 4 : 0);
    // The library receives its command as zero-terminated text, so a zero byte would cut it short;
    // 20 hex is sent for plain text there.
    if (a == 0 && d.Device() && d.Device()->IsDLLPort())
        a = 0x20;
    return QByteArray(1, '\x1B') + char(a);
}

QByteArray EpsonTraduzirTagBloco(TVURiECFClass &d, const QByteArray &ATag, const QByteArray &Conteudo, bool EscECF)
{
    static const QList<QPair<QByteArray, char>> tipos = {{"<ean8>", 'D'},   {"<ean13>", 'C'},   {"<inter>", 'F'},
                                                         {"<code39>", 'E'}, {"<code93>", 'H'},  {"<code128>", 'I'},
                                                         {"<upca>", 'A'},   {"<codabar>", 'G'}};
    const TVURiECFConfigBarras &cb = d.ConfigBarras();
    for (const auto &t : tipos) {
        if (t.first != ATag)
            continue;
        // A height of 0 means the default of 32. Other values are held within 1 to 255 to fit one
        // byte, and the line width within 2 to 6.
        const int h = cb.Altura == 0 ? 32 : qBound(1, cb.Altura, 255);
        const int w = qBound(2, cb.LarguraLinha, 6);
        QByteArray r;
        r += '\x1B';
        r += char(0x80);
        r += t.second;
        r += char(h);
        r += char(w);
        r += cb.MostrarCodigo ? '2' : '0';
        r += '0';
        // With EscECF, code128 gets the prefix that selects its code set B, and the contents of
        // each barcode are closed by a zero byte. Without it the contents go as they are.
        if (EscECF && ATag == "<code128>")
            r += "{B";
        r += Conteudo;
        if (EscECF)
            r += '\0';
        return r;
    }
    if (ATag == "<qrcode>") {
        QByteArray r;
        r += '\x1B';
        r += char(0x40);
        r += char(0xB1);
        // The length takes two bytes, the low one first: 300 characters give 2C 01.
        r += char(Conteudo.size() & 0xFF);
        r += char((Conteudo.size() >> 8) & 0xFF);
        r += '2';
        r += '\x03';
        r += '0';
        return r + Conteudo;
    }
    // Blocks that are neither a listed barcode nor a QR code come back unchanged.
    return Conteudo;
}

// ================================================================================================
// Cheques

namespace {
// The record of one bank's cheque positions: 16 fixed fields, 45 characters.
struct PosicaoCheque
{
    QByteArray tox, toy, citx, city, daof, moof, yoff, addx, addy, valx, valy, fexx, fexy, sex, sey, Texto;
};

PosicaoCheque posicoes(const QByteArray &entrada)
{
    // Commas only make the row readable and are removed before cutting. Short rows are filled with
    // blanks and long ones cut, so each field has its full width. The built-in row has 42 digits,
    // which leaves Texto as three blanks.
    QByteArray r = QByteArray(entrada).replace(',', "").left(45).leftJustified(45, ' ');
    PosicaoCheque p;
    int pos = 0;
    // Each call takes the next n characters, so the order of the calls below is the layout of the
    // record and must not be changed.
    auto campo = [&](QByteArray &c, int n) {
        c = r.mid(pos, n);
        pos += n;
    };
    campo(p.tox, 3), campo(p.toy, 3), campo(p.citx, 3), campo(p.city, 3), campo(p.daof, 2), campo(p.moof, 2);
    campo(p.yoff, 2), campo(p.addx, 3), campo(p.addy, 3), campo(p.valx, 3), campo(p.valy, 3), campo(p.fexx, 3);
    campo(p.fexy, 3), campo(p.sex, 3), campo(p.sey, 3), campo(p.Texto, 3);
    return p;
}
} // namespace

// Calls continua until it returns false. The callback has to refresh the printer status itself,
// since this loop only pauses and watches the time.
void TVURiECFEpson::esperaStatus(const std::function<bool()> &continua, const QString &operacao)
{
    // The printer waits for the operator (cheque inserted, read, taken out): bounded all the same.
    QElapsedTimer t;
    t.start();
    while (continua()) {
        // The time is tested only after continua has asked for more waiting, so work that ends at
        // the last moment still counts as done.
        if (t.elapsed() > EsperaChequeMs)
            throw EVURiECFTimeOut(QStringLiteral("Tempo esgotado aguardando %1 na Impressora %2").arg(operacao, ModeloStr()));
        dorme(PausaChequeMs);
    }
}

void TVURiECFEpson::ImprimeCheque(const QString &Banco, double Valor, const QString &Favorecido, const QString &Cidade,
                                  const QDateTime &Data, const QString &Observacao)
{
    // A printer without the cheque station refuses, rather than printing nothing in silence.
    if (!fsImprimeCheque) {
        TVURiECFClass::ImprimeCheque(Banco, Valor, Favorecido, Cidade, Data, Observacao);
        return;
    }
    QMap<QByteArray, QByteArray> tabela;
    QString arquivo = ArquivoPosCheque;
    // A relative name is looked up beside the program and not in the working folder, which can
    // change while the program runs.
    if (!arquivo.isEmpty() && QDir::isRelativePath(arquivo))
        arquivo = Paths::besideProgram(arquivo);
    // A missing file is no error, as the built-in row serves; a file that exists but cannot be
    // opened is.
    if (!arquivo.isEmpty() && QFileInfo::exists(arquivo)) {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw EVURiECFErro(QStringLiteral("Não foi possível ler o arquivo de posições de cheque: %1").arg(arquivo));
        // Each line has the form bank=positions. Lines without an equals sign, or with nothing
        // before it, are skipped, and a bank that appears twice keeps the last row.
        for (QByteArray linha : f.readAll().split('\n')) {
            linha = linha.trimmed();
            const qsizetype igual = linha.indexOf('=');
            if (igual > 0)
                tabela.insert(linha.left(igual).trimmed(), linha.mid(igual + 1).trimmed());
        }
    }
    // Row 000 serves banks that have none of their own. The file may define it, and then the
    // built-in row is not used.
    if (!tabela.contains("000"))
        tabela.insert("000", "840,290,500,330,14,19,37,840,476,240,150,840,205,840,247");
    // Banks are looked up by three characters, so 1 is searched as 001.
    const QByteArray banco = L(Banco.trimmed()).rightJustified(3, '0').left(3);
    const PosicaoCheque p = posicoes(tabela.value(banco, tabela.value("000")));

    envia(QStringLiteral("0502"));
    // This command and EE1A pass the positions under the number 01, and the EE10 that follows
    // refers to the same 01, so both have to be sent first.
    envia(QStringLiteral("EE18"), QStringLiteral("0000"), {"01", p.valx, p.valy, p.fexx, p.fexy, p.sex, p.sey});
    envia(QStringLiteral("EE1A"), QStringLiteral("0000"),
          {"01", p.tox, p.toy, p.citx, p.city, p.daof, p.moof, p.yoff, p.addx, p.addy});
    fsEpsonComando.setComando(QStringLiteral("EE10"));
    fsEpsonComando.AddParamString("01");
    fsEpsonComando.AddParamDouble(DecimaisPreco(), Valor);
    fsEpsonComando.AddParamString(CodificarPaginaDeCodigoECF(Favorecido).left(40));
    fsEpsonComando.AddParamString(CodificarPaginaDeCodigoECF(Cidade).left(30));
    fsEpsonComando.AddParamString(CodificarPaginaDeCodigoECF(Observacao));
    fsEpsonComando.AddParamString({});
    fsEpsonComando.AddParamDateTime('D', Data);
    EnviaComando({});

    dorme(PausaChequeMs);
    // Brings the first status for the wait below, whose callback tests the last answer before it
    // asks again.
    envia(QStringLiteral("0001"));
    esperaStatus(
        [this] {
            const int sp = fsEpsonResposta.StatusPrinter();
            // Waiting continues only while bit 9 is set and bit 10 is clear. A new status is then
            // asked for, and bits 5 and 6 of its fiscal word decide on another round.
            if (!((sp & 0x200) && !(sp & 0x400)))
                return false;
            envia(QStringLiteral("0001"));
            return bool(fsEpsonResposta.StatusFiscal() & 0x60);
        },
        QStringLiteral("a impressão do cheque"));
}

void TVURiECFEpson::CancelaImpressaoCheque()
{
    if (!fsImprimeCheque)
        return;
    envia(QStringLiteral("EE12"));
    LimpaCacheRetornos(true);
}

QByteArray TVURiECFEpson::LeituraCMC7()
{
    if (!fsLeituraCMC7)
        return TVURiECFClass::LeituraCMC7();
    // The reader is engaged here, and each path that gets past the wait, or runs out of time in
    // it, sends 0722 afterwards.
    envia(QStringLiteral("0721"), QStringLiteral("0000"), {"1", "N", "N"});
    envia(QStringLiteral("0001"));
    try {
        esperaStatus(
            [this] {
                // Without both bits 9 and 10 there is nothing to wait for. With them, a new status
                // is asked for until its bit 4 comes on.
                if ((fsEpsonResposta.StatusPrinter() & 0x600) != 0x600)
                    return false;
                envia(QStringLiteral("0001"));
                return !(fsEpsonResposta.StatusPrinter() & 0x10);
            },
            QStringLiteral("a leitura do CMC7"));
    } catch (const EVURiECFTimeOut &) {
        // The reader is released before the error reaches the operator.
        try {
            envia(QStringLiteral("0722"));
        } catch (const std::exception &) {
        }
        throw;
    }
    // Copied before the release command below, which overwrites the shared response.
    const QByteArray cmc7 = envia(QStringLiteral("0724")).Param(0);
    envia(QStringLiteral("0722"));
    return cmc7;
}

// ================================================================================================
// The maker's library

int TVURiECFEpson::DocumentosToNum(TVURiECFTipoDocumentoSet Documentos)
{
    using D = TVURiECFTipoDocumento;
    // The library takes the document kinds as a sum of bits: docCF with docLX gives 1 + 8 = 9. A
    // full set gives 65535, and a kind outside the table adds nothing.
    if (Documentos.todos())
        return 65535;
    static const std::pair<D, int> valores[] = {{D::docCF, 1},  {D::docRZ, 2},   {D::docLMF, 4},  {D::docLX, 8},
                                               {D::docRG, 16}, {D::docCCD, 32}, {D::docCNF, 64}, {D::docCNFCancelamento, 128}};
    int r = 0;
    for (const auto &v : valores)
        if (Documentos.contains(v.first))
            r += v.second;
    return r;
}

int TVURiECFEpson::TipoGeracaoDLL(TVURiECFFinalizaArqMFD Finalidade)
{
    using F = TVURiECFFinalizaArqMFD;
    switch (Finalidade) {
    case F::finMF: return 1;
    case F::finMFD: case F::finNFP: return 2;
    case F::finNFPTDM: return 11;
    default: return 3;
    }
}

int TVURiECFEpson::TipoArquivoDLL(TVURiECFFinalizaArqMFD Finalidade)
{
    using F = TVURiECFFinalizaArqMFD;
    // Sintegra and SPED have numbers of their own; for any other purpose 0 is passed.
    return Finalidade == F::finSintegra ? 127 : Finalidade == F::finSPED ? 256 : 0;
}

QByteArray TVURiECFEpson::DuplicaBarras(const QByteArray &texto)
{
    // A text that already holds a doubled backslash is left alone, so applying this twice changes
    // nothing more.
    if (!texto.contains('\\') || texto.contains("\\\\"))
        return texto;
    return QByteArray(texto).replace("\\", "\\\\");
}

namespace {
const char *const kBibliotecaEpson = "InterfaceEpson.dll";

// The folder of a file name, with its separator; the working folder for a bare name.
QByteArray pastaDe(const QByteArray &nome)
{
    // Both kinds of separator are accepted, and the later one ends the folder.
    const qsizetype p = qMax(nome.lastIndexOf('/'), nome.lastIndexOf('\\'));
    if (p < 0)
        return QFile::encodeName(QDir::currentPath()) + '/';
    return nome.left(p + 1);
}

int numeroDaPorta(const QString &porta)
{
    // The digits of the name form the number: COM3 gives 3. A name without digits gives 0.
    QString d;
    for (QChar c : porta)
        if (c.isDigit())
            d += c;
    return d.toInt();
}

// File names are carried as bytes in the local encoding and turned into a QString only for Qt's
// file functions.
QString arquivoDe(const QByteArray &nome) { return QString::fromLocal8Bit(nome); }

void erroSeNaoZero(int r, const char *funcao)
{
    if (r != 0)
        throw EVURiECFErro(QStringLiteral("Erro ao executar %1.\r\nCod.: %2").arg(QLatin1String(funcao)).arg(r));
}

void exigeGerado(const QByteArray &nome, const char *funcao)
{
    // A result of 0 from the library is not taken as enough: the file itself must be there.
    if (!QFileInfo::exists(arquivoDe(nome)))
        throw EVURiECFErro(QStringLiteral("Erro na execução de %1.\r\nArquivo: \"%2\" não gerado")
                               .arg(QLatin1String(funcao), arquivoDe(nome)));
}
} // namespace

void TVURiECFEpson::LoadDLLFunctions()
{
    // May be called before each use, since the library is created only once.
    if (!fsBiblioteca)
        fsBiblioteca = CriaBiblioteca(PastaDLL() + QLatin1String(kBibliotecaEpson));
    auto liga = [this](auto &ponto, const char *nome) {
        // Each pointer is tested on its own, so a call after one that failed halfway binds only
        // those still empty.
        if (!ponto)
            ponto = reinterpret_cast<std::remove_reference_t<decltype(ponto)>>(fsBiblioteca->Funcao(nome));
    };
    liga(xEPSON_Obter_Dados_MF_MFD, "EPSON_Obter_Dados_MF_MFD");
    liga(xEPSON_Serial_Abrir_Porta, "EPSON_Serial_Abrir_Porta");
    liga(xEPSON_Serial_Fechar_Porta, "EPSON_Serial_Fechar_Porta");
    liga(xEPSON_Send_From_FileEXX, "EPSON_Send_From_FileEXX");
    liga(xEPSON_Obter_Arquivos_Binarios, "EPSON_Obter_Arquivos_Binarios");
    liga(xEPSON_Obter_Arquivo_Binario_MF, "EPSON_Obter_Arquivo_Binario_MF");
    liga(xEPSON_Obter_Arquivo_Binario_MFD, "EPSON_Obter_Arquivo_Binario_MFD");
    liga(xEPSON_Config_Habilita_EAD, "EPSON_Config_Habilita_EAD");
}

void TVURiECFEpson::AbrePortaSerialDLL()
{
    // On an active library channel the port is already open and must not be opened twice.
    if (fsUsarDLL && Ativo())
        return;
    const int velocidade = Device() ? Device()->Baud() : 0;
    const int porta = Device() ? numeroDaPorta(Device()->Porta()) : 0;
    GravaLog("   xEPSON_Serial_Abrir_Porta");
    const int r = xEPSON_Serial_Abrir_Porta(velocidade, porta);
    if (r != 0)
        throw EVURiECFErro(QStringLiteral("Erro: %1 ao abrir a Porta com:\r\nEPSON_Serial_Abrir_Porta(%2, %3)")
                               .arg(r)
                               .arg(velocidade)
                               .arg(porta));
    const int ead = xEPSON_Config_Habilita_EAD(0);
    if (ead != 0) {
        // The port is not left with the library when the opening did not complete.
        try {
            fechaPortaBiblioteca();
        } catch (const std::exception &) {
        }
        throw EVURiECFErro(QStringLiteral("Erro ao executar xEPSON_Config_Habilita_EAD.\r\nCod.: %1").arg(ead));
    }
}

void TVURiECFEpson::fechaPortaBiblioteca()
{
    GravaLog("   xEPSON_Serial_Fechar_Porta");
    const int r = xEPSON_Serial_Fechar_Porta();
    if (r != 0)
        throw EVURiECFErro(QStringLiteral("Erro: %1 ao Fechar a Porta com:\r\nEPSON_Serial_Fechar_Porta").arg(r));
}

void TVURiECFEpson::reativa()
{
    dorme(PausaReativacaoMs);
    // Up to five attempts, each failure followed by a longer pause: 1, 2, 3, 4 and 5 times
    // PausaReativacaoMs.
    for (int i = 1; i <= 5 && !Ativo(); ++i) {
        GravaLog("   - Tentativa: " + QByteArray::number(i));
        try {
            Ativar();
        } catch (const std::exception &) {
            GravaLog("     Falha... Aguardando " + QByteArray::number(i) + " segundo(s)");
            dorme(i * PausaReativacaoMs);
        }
    }
    // A last attempt outside the try, so that its error reaches the caller instead of being only
    // logged.
    if (!Ativo())
        Ativar();
}

// One call of the library with the port in its hands. On a library port of an active driver the
// library holds the port already. Otherwise the driver's own port is lent (closed) for the call
// and, normal or by an error, the library's port is closed and the driver made active again
// exactly when it was; a failed reactivation never hides the call's own error.
void TVURiECFEpson::comPortaDaBiblioteca(const std::function<void()> &chamada)
{
    if (fsUsarDLL && Ativo()) {
        chamada();
        return;
    }
    // Declared before the library opens the port, so the loan ends only after that port has been
    // closed, on either way out.
    EmprestimoPorta emprestimo(*this, [this] { reativa(); });
    AbrePortaSerialDLL();
    try {
        chamada();
    } catch (...) {
        try {
            fechaPortaBiblioteca();
        } catch (const std::exception &) {
        }
        throw;
    }
    // On the normal path a failure to close does reach the caller, unlike the one after an error
    // above.
    fechaPortaBiblioteca();
}

void TVURiECFEpson::arquivoTexto(const QByteArray &NomeArquivo, const QByteArray &inicio, const QByteArray &fim,
                                 int faixa, int mascara, int tipoGeracao, int tipoArquivo, const char *sufixo,
                                 bool nomeEntreAspas)
{
    LoadDLLFunctions();
    // The library names its own output from a prefix, so it is told to write beside the target,
    // and the file with the wanted suffix is then copied to the name asked for.
    const QByteArray pasta = pastaDe(NomeArquivo);
    const QByteArray prefixo = pasta + "VURi";
    const QDir dir(arquivoDe(pasta));
    // Files of an earlier run are deleted first; one left behind would pass the existence test
    // below as the result of this run.
    for (const QString &velho : dir.entryList({QStringLiteral("VURi_???.txt")}, QDir::Files)) {
        if (!QFile::remove(dir.filePath(velho)))
            throw EVURiECFErro(QStringLiteral("Erro ao apagar: %1").arg(dir.filePath(velho)));
    }
    comPortaDaBiblioteca([&] {
        GravaLog("   xEPSON_Obter_Dados_MF_MFD");
        // faixa tells how inicio and fim are to be read: 0 for dates, 1 for four-digit counters, 2
        // for six-digit COO numbers. The temporary with the doubled backslashes lives until the
        // call returns.
        erroSeNaoZero(xEPSON_Obter_Dados_MF_MFD(inicio.constData(), fim.constData(), faixa, mascara, tipoGeracao,
                                                tipoArquivo, DuplicaBarras(prefixo).constData()),
                      "EPSON_Obter_Dados_MF_MFD");
    });
    const QString gerado = arquivoDe(prefixo + sufixo);
    if (!QFileInfo::exists(gerado))
        throw EVURiECFErro(QStringLiteral("Erro na execução de EPSON_Obter_Dados_MF_MFD.\r\nArquivo: ")
                           + (nomeEntreAspas ? QStringLiteral("\"%1\" não gerado") : QStringLiteral("%1 não gerado")).arg(gerado));
    const QString alvo = arquivoDe(NomeArquivo);
    // If the caller asked for the very name the library writes, the file is already in place, and
    // the replacement below would delete it before copying.
    if (QFileInfo(gerado).absoluteFilePath() == QFileInfo(alvo).absoluteFilePath())
        return;
    // QFile::copy does not overwrite an existing file, so an old target has to be removed first.
    if ((QFileInfo::exists(alvo) && !QFile::remove(alvo)) || !QFile::copy(gerado, alvo))
        throw EVURiECFErro(QStringLiteral("Erro ao copiar: \r\n%1\r\npara\r\n%2").arg(gerado, alvo));
}

namespace {
QByteArray ddmmaaaa(const QDateTime &d) { return d.date().toString(QStringLiteral("ddMMyyyy")).toLatin1(); }
} // namespace

void TVURiECFEpson::EspelhoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                       const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet Documentos)
{
    arquivoTexto(NomeArquivo, ddmmaaaa(DataInicial), ddmmaaaa(DataFinal), 0, DocumentosToNum(Documentos), 0, 0,
                 "_ESP.txt", false);
}

void TVURiECFEpson::EspelhoMFD_DLLCOO(int COOInicial, int COOFinal, const QByteArray &NomeArquivo,
                                      TVURiECFTipoDocumentoSet Documentos)
{
    // The numbers are filled to six digits, so 123 goes as 000123.
    arquivoTexto(NomeArquivo, Zeros(COOInicial, 6), Zeros(COOFinal, 6), 2, DocumentosToNum(Documentos), 0, 0,
                 "_ESP.txt", true);
}

void TVURiECFEpson::ArquivoMFD_DLLData(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                       const QByteArray &NomeArquivo, TVURiECFTipoDocumentoSet,
                                       TVURiECFFinalizaArqMFD Finalidade)
{
    // The set of documents plays no part here: the mask is 0, and the purpose chooses the
    // generation and file types.
    arquivoTexto(NomeArquivo, ddmmaaaa(DataInicial), ddmmaaaa(DataFinal), 0, 0, TipoGeracaoDLL(Finalidade),
                 TipoArquivoDLL(Finalidade), "_CTP.txt", false);
}

void TVURiECFEpson::ArquivoMFD_DLLContador(int ContInicial, int ContFinal, const QByteArray &NomeArquivo,
                                           TVURiECFTipoDocumentoSet, TVURiECFFinalizaArqMFD Finalidade,
                                           TVURiECFTipoContador TipoContador)
{
    // A range by COO is refused before any port is touched; another counter goes as range kind 1
    // with four digits.
    if (TipoContador == TVURiECFTipoContador::tpcCOO)
        throw EVURiECFErro(QStringLiteral("Função não suportada pelo modelo de ECF utilizado"));
    arquivoTexto(NomeArquivo, Zeros(ContInicial, 4), Zeros(ContFinal, 4), 1, 0, TipoGeracaoDLL(Finalidade),
                 TipoArquivoDLL(Finalidade), "_CTP.txt", true);
}

void TVURiECFEpson::ArquivoMF_Binario_DLL(const QByteArray &NomeArquivo)
{
    LoadDLLFunctions();
    // An old file goes first, so that the check at the end accepts only one written by this call.
    QFile::remove(arquivoDe(NomeArquivo));
    // The doubled backslashes are for the library alone; Qt's functions get the name as it came.
    const QByteArray nome = DuplicaBarras(NomeArquivo);
    comPortaDaBiblioteca([&] {
        GravaLog("   xEPSON_Obter_Arquivo_Binario_MF");
        erroSeNaoZero(xEPSON_Obter_Arquivo_Binario_MF(nome.constData()), "EPSON_Obter_Arquivo_Binario_MF");
    });
    exigeGerado(NomeArquivo, "EPSON_Obter_Arquivo_Binario_MF");
}

void TVURiECFEpson::ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD Tipo, const QByteArray &NomeArquivo,
                                           const QByteArray &StrInicial, const QByteArray &StrFinal)
{
    LoadDLLFunctions();
    QFile::remove(arquivoDe(NomeArquivo));
    const QByteArray nome = DuplicaBarras(NomeArquivo);
    comPortaDaBiblioteca([&] {
        // A full download needs only the target name. The ranged one uses another function, which
        // also writes the fiscal memory, here to MF.bin beside the target; its range kind is 0 for
        // dates and 2 otherwise.
        if (Tipo == TVURiECFTipoDownloadMFD::tdmfdTotal) {
            GravaLog("   xEPSON_Obter_Arquivo_Binario_MFD");
            erroSeNaoZero(xEPSON_Obter_Arquivo_Binario_MFD(nome.constData()), "EPSON_Obter_Arquivo_Binario_MFD");
            return;
        }
        GravaLog("   xEPSON_Obter_Arquivos_Binarios");
        const QByteArray mf = DuplicaBarras(pastaDe(NomeArquivo) + "MF.bin");
        erroSeNaoZero(xEPSON_Obter_Arquivos_Binarios(StrInicial.constData(), StrFinal.constData(),
                                                     Tipo == TVURiECFTipoDownloadMFD::tdmfdData ? 0 : 2,
                                                     mf.constData(), nome.constData()),
                      "EPSON_Obter_Arquivos_Binarios");
    });
    exigeGerado(NomeArquivo, "EPSON_Obter_Arquivo_Binario_MFD");
}

void RegistrarDriverEpson()
{
    // The model ecfEpson is tied to this driver only once this has run. The factory makes a new
    // driver for the component it is given, and the component is passed on as its owner.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfEpson, [](TVURiECF &c) { return std::make_unique<TVURiECFEpson>(&c); });
}
