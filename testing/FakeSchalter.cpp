/*
 * Plays a fiscal printer on the Schalter wire, from raw bytes to the fiscal memory and back. The
 * protocol half cuts a receive buffer into checked frames and builds answers; the printer half
 * switches on the command's code and reads its fixed-width fields. Operations on the memory mostly
 * end in resultado, which turns the verdict into one status byte, 0 meaning accepted, while
 * queries come back as framed data with a checksum. Text lines gather in m_linhas until a coupon
 * is closed and become its footer.
 */
#include "testing/FakeSchalter.h"

// The length leaves out ESC, "f" and the checksum, so a frame is three bytes longer: code 18 gives
// 2 and a frame of 5. A code added to responde needs its length here too, or takeFrame drops it as
// unknown.
int FakeSchalter::tamanho(quint8 codigo)
{
    switch (codigo) {
    case 1: case 18: case 209: case 221: return 2;
    case 223: case 224: case 225: case 226: case 227: case 228: case 229: case 231: case 232: case 250: return 3;
    case 236: return 4;
    case 34: return 8;
    case 16: case 19: case 20: return 9;
    case 6: case 199: return 11;
    case 22: return 14;
    case 7: return 15;
    case 222: return 18;
    case 21: return 22;
    case 36: return 23;
    case 213: return 26;
    case 5: return 32;
    case 212: return 35;
    case 217: return 38;
    case 35: return 50;
    case 211: return 78;
    case 214: return 90;
    case 208: return 112;
    default: return 0;
    }
}

bool FakeSchalter::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x1B') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    // The code is read at index 2, hence three bytes. Returning false with erro untouched means
    // that more bytes are awaited.
    if (buf.size() < 3)
        return false;
    if (buf.at(1) == 'n') {
        const qsizetype cr = buf.indexOf('\r');
        if (cr < 0)
            return false;
        out.bruto = buf.left(cr + 1);
        // Keeps the "n" and drops ESC and CR. responde tells text lines by that "n", which can't
        // clash with a command because tamanho has no length for 110, the code of "n".
        out.comando = buf.mid(1, cr - 1);
        buf.remove(0, cr + 1);
        return true;
    }
    if (buf.at(1) != 'f') {
        erro = QStringLiteral("quadro sem \"f\": %1").arg(QString::fromLatin1(buf.toHex(' ')));
        buf.clear();
        return false;
    }
    const int n = tamanho(quint8(buf.at(2)));
    if (n == 0) {
        erro = QStringLiteral("comando desconhecido %1").arg(quint8(buf.at(2)));
        // Without a known length the start of the next frame can't be found, so the whole buffer
        // goes.
        buf.clear();
        return false;
    }
    if (buf.size() < 2 + n + 1)
        return false;
    out.bruto = buf.left(2 + n + 1);
    // The frame leaves the buffer before its sum is checked, so a damaged one is not read again
    // and the bytes after it stay for the next call.
    buf.remove(0, 2 + n + 1);
    quint32 soma = 0;
    for (char c : out.bruto)
        soma += quint8(c);
    if (soma % 256 != 0) {
        erro = QStringLiteral("checksum errado em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.comando = out.bruto.mid(2, n);
    return true;
}

QByteArray FakeSchalter::resposta(quint8 codigo, const QByteArray &dados, int total)
{
    QByteArray r = QByteArray("\x1B" "f") + char(codigo) + dados;
    // total counts the whole answer: 3 bytes ahead of the data and 1 of checksum leave total - 4
    // for the data, and longer data is cut.
    r = r.leftJustified(total - 1, ' ', true);
    quint32 soma = 0;
    for (char c : r)
        soma += quint8(c);
    // Brings the whole answer to the same sum that takeFrame asks of commands: 300 leaves 44, so
    // the byte is 212; a sum that is already a multiple of 256 gets 0.
    r += char(quint8((256 - soma % 256) % 256));
    return r;
}

FakeReply FakeSchalter::bytes(const QByteArray &b)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = b;
    return r;
}

// --- the printer with its coupon ---------------------------------------------------------------

#include "testing/DiaFiscalFake.h"

#include <QDateTime>
#include <cmath>

namespace {
// "1.234,56": thousands ".", decimals ",".
QByteArray valorBR(double v)
{
    const qint64 c = std::llround(std::fabs(v) * 100);
    QByteArray inteiro = QByteArray::number(c / 100), agrupado;
    for (qsizetype i = 0; i < inteiro.size(); ++i) {
        // A point goes in where the digits left are a multiple of three: in "1234" three remain at
        // i = 1, which gives "1.234"; i > 0 keeps "123" free of a leading point.
        if (i > 0 && (inteiro.size() - i) % 3 == 0)
            agrupado += '.';
        agrupado += inteiro.at(i);
    }
    return (v < 0 ? "-" : "") + agrupado + ',' + QByteArray::number(c % 100).rightJustified(2, '0');
}
} // namespace

FakeSchalterFiscal::FakeSchalterFiscal() : ImpressoraFiscalFake(std::make_unique<FakeSchalter>()) { liga(); }

// One error can carry different numbers by operation: CupomFechado is 91 for "cancela" and 69
// otherwise. The operation strings passed by responde must therefore match those compared here.
FakeReply FakeSchalterFiscal::resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao)
{
    using Erro = MemoriaFiscalFake::Erro;
    int codigo = 0;
    switch (e) {
    case Erro::Nenhum: break;
    case Erro::CupomAberto: codigo = 90; break;
    case Erro::CupomFechado: codigo = operacao == "cancela" ? 91 : 69; break;
    case Erro::JaSubtotalizado: codigo = 87; break;
    case Erro::NaoSubtotalizado: codigo = 126; break;
    case Erro::SemItens: codigo = 126; break;
    case Erro::ItemInexistente: codigo = 136; break;
    case Erro::ItemRecusado: codigo = 70; break;
    case Erro::FormaInexistente: codigo = 149; break;
    case Erro::PagamentoIncompleto: codigo = operacao == "fecha" ? 73 : 126; break;
    case Erro::CancelamentoNaoPermitido: codigo = 91; break;
    case Erro::ValorInvalido: codigo = 70; break;
    case Erro::RequerZ: codigo = 113; break;
    case Erro::Bloqueada: codigo = operacao == "reducao z" ? 115 : 114; break;
    case Erro::RequerX: codigo = 113; break;
    case Erro::SemNaoFiscal: codigo = 69; break;
    }
    if (codigo == 0)
        memoria().depoisDe(operacao);
    return FakeSchalter::bytes(QByteArray(1, char(codigo)));
}

FakeReply FakeSchalterFiscal::responde(const FakeFrame &f)
{
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &k = f.comando;
    if (k.startsWith('n')) {
        m_linhas += k.mid(1).trimmed() + '\n';
        return FakeSchalter::bytes(QByteArray(1, '\0'));
    }
    const quint8 cod = quint8(k.at(0));
    auto dados = [&](const QByteArray &v, int total) {
        return FakeSchalter::bytes(FakeSchalter::resposta(cod, v, total));
    };
    const QDateTime agora = m.agora();
    const bool naoFiscal = d.estado == MemoriaFiscalFake::Estado::NaoFiscal;
    switch (cod) {
    case 223: {
        char letra = 'x';
        if (m.dia() == MemoriaFiscalFake::Dia::RequerZ)
            letra = 'q';
        else if (m.dia() == MemoriaFiscalFake::Dia::Bloqueado)
            letra = 's';
        // The document's state outranks the day's letter: an open sale shows 'A' even when a Z is
        // due, and 'q' or 's' show only while no document is open.
        if (d.estado == MemoriaFiscalFake::Estado::Venda || naoFiscal)
            letra = 'A';
        else if (d.estado == MemoriaFiscalFake::Estado::Pagamento)
            letra = '{';
        else if (d.estado == MemoriaFiscalFake::Estado::Relatorio)
            letra = 'z';
        return dados(QByteArray(1, char(1)) + ' ' + letra + char(0), 8);
    }
    case 224: {
        QByteArray v = "0001";
        v += d.estado == MemoriaFiscalFake::Estado::NaoFiscal ? '0' : '1';
        v += QByteArray::number(d.coo).rightJustified(6, '0') + "  ";
        v += agora.toString(QStringLiteral("hhmmss")).toLatin1();
        v += agora.toString(QStringLiteral("dd/MM/yy")).toLatin1();
        v += valorBR(m.cupomAberto() ? d.atual.total() : 0).rightJustified(21, ' ');
        v += "   " + valorBR(d.gt).rightJustified(18, ' ');
        return dados(v, 73);
    }
    case 228: return dados(QByteArray(27, ' ') + "3,10" + ' ' + serie.leftJustified(10, ' ', true), 53);
    case 225: {
        // The two digits serve twice: as an index from 0 into the table and, unchanged, as the key
        // of the day's total, the same code that a sale (208) stores in its item.
        const int i = k.mid(1, 2).toInt();
        if (i >= aliquotas.size())
            return dados(" 00,00", 42);
        // The rate's total of the day so far.
        return dados("T" + aliquotas[i] + ' ' + valorBR(m.totaisDoDia().total(k.mid(1, 2))).rightJustified(16, ' '), 42);
    }
    case 226: {
        const int i = k.mid(1, 2).toInt();
        if (i >= formas.size())
            return dados("N", 48);
        return dados(QByteArray("S") + (i > 0 ? 'S' : 'N') + formas[i].leftJustified(20, ' ') + ' '
                         + valorBR(m.totalForma(k.mid(1, 2))).rightJustified(20, ' '),
                     48);
    }
    case 227: {
        // S, description (20), 5 blanks, linked S/N, payment-form index (2), blank, counter (6),
        // 8 blanks, total (18).
        const int i = k.mid(1, 2).toInt();
        if (i >= comprovantes.size())
            return dados("N", 124);
        // The counter and total of the day.
        const MemoriaFiscalFake::TotalNaoFiscal n = m.totaisDoDia().naoFiscal(QByteArray::number(i).rightJustified(2, '0'));
        return dados("S" + comprovantes[i].leftJustified(20, ' ') + QByteArray(5, ' ') + "N-1 "
                         + QByteArray::number(n.contador).rightJustified(6, '0') + QByteArray(8, ' ')
                         + valorBR(n.total).rightJustified(18, ' '),
                     124);
    }
    case 221: {
        // Turns the document just started into a non-fiscal voucher.
        if (d.estado != MemoriaFiscalFake::Estado::Venda || m.itens() > 0)
            return FakeSchalter::bytes(QByteArray(1, char(65)));
        // The coupon is taken back first, with the state free and both counters down by one, so
        // that abreNaoFiscal starts from the numbers without it.
        d.estado = MemoriaFiscalFake::Estado::Livre;
        --d.ccf;
        --d.coo;
        return resultado(m.abreNaoFiscal(false), "abre nao fiscal");
    }
    case 214: {
        // A non-fiscal item: text (78), value in cents (9), the voucher's index (2).
        if (!naoFiscal)
            return FakeSchalter::bytes(QByteArray(1, char(69)));
        return resultado(m.itemNaoFiscal(k.mid(88, 2), campo::numero(k.mid(79, 9), 2)), "item nao fiscal");
    }
    case 231: return dados("N", 67);
    case 18: {
        // The day so far, from position 4 (after the code): the next CRZ (4), movement date (8),
        // CRO (4), the day's first COO (6; none yet: the next one), then from 38 cancellations,
        // discounts, surcharges and gross sales (21 each), substitution, exempt and not taxed
        // (18 each; sold under the codes 16, 17 and 18).
        const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
        QByteArray v = QByteArray::number(d.crz + 1).rightJustified(4, '0');
        v += dataMovimentoFake(m).toString(QStringLiteral("dd/MM/yy")).toLatin1();
        v += QByteArray::number(d.cro).rightJustified(4, '0')
             + QByteArray::number(dia.cooInicial > 0 ? dia.cooInicial : d.coo + 1).rightJustified(6, '0');
        v += QByteArray(12, ' ');
        for (double x : {dia.cancelamentos, dia.descontos, dia.acrescimos, dia.vendaBruta})
            v += valorBR(x).rightJustified(21, ' ');
        for (const char *c : {"16", "17", "18"})
            v += valorBR(dia.total(c)).rightJustified(18, ' ');
        return dados(v, 748);
    }
    case 229: {
        // The user's data: store number at 151-154, CNPJ 161-178, IE 180-194 (after the code).
        QByteArray v(265, ' ');
        // An offset in v is the position less 4: three bytes go ahead of v and positions count
        // from 1, so 151 is offset 147.
        v.replace(147, 4, "0001");
        v.replace(157, 18, QByteArray("11.111.111/0001-91"));
        v.replace(176, 15, QByteArray("111111111111").leftJustified(15, ' '));
        return dados(v, 268);
    }
    case 232: return dados("  " + QByteArray::number(m.itens()).rightJustified(3, '0'), 9);
    // Drops text left from an earlier document so that it can't end up in this coupon's footer.
    case 1: m_linhas.clear(); return resultado(m.abre(), "abre");
    case 5: return FakeSchalter::bytes(QByteArray(1, '\0'));
    case 208: {
        // 4 blanks, code (13), blank, description (62), quantity (7, comma), 'x', unit (2), 9
        // blanks, decimals of the price, price (9), rate (2).
        MemoriaFiscalFake::Item i;
        i.codigo = k.mid(5, 13).trimmed();
        i.descricao = k.mid(19, 62).trimmed();
        QByteArray q = k.mid(81, 7);
        q.replace(',', '.');
        i.qtd = q.toDouble();
        i.unidade = k.mid(89, 2);
        const int casas = k.mid(100, 1).toInt();
        // The price has no separator; the digit at 100 says how many decimals it has: "000012345"
        // with 3 is 12.345.
        i.unitario = double(k.mid(101, 9).toLongLong()) / std::pow(10.0, casas);
        i.aliquota = k.mid(110, 2);
        const int r = i.aliquota.toInt();
        // Codes from 16 up are not looked up in the table; below that the index must exist, so
        // with three rates "03" to "15" are refused with 92.
        if (r < 16 && r >= aliquotas.size())
            return FakeSchalter::bytes(QByteArray(1, char(92)));
        return resultado(m.vende(i), "item");
    }
    case 211: {
        // A discount on the last item.
        if (!m.cupomAberto() || d.atual.itens.isEmpty())
            return FakeSchalter::bytes(QByteArray(1, char(69)));
        d.atual.itens.last().desconto = campo::numero(k.mid(69, 9), 2);
        return FakeSchalter::bytes(QByteArray(1, '\0'));
    }
    case 212: return resultado(m.cancelaItem(k.mid(1, 4).toInt()), "cancela item");
    case 209:
        if (naoFiscal)
            return resultado(m.subtotalizaNaoFiscal(0), "subtotal");
        return resultado(m.subtotaliza(0), "subtotal");
    case 217: {
        if (naoFiscal)
            return FakeSchalter::bytes(QByteArray(1, '\0'));
        // The coupon must already be in payment. '0' at index 1 makes the amount a discount, so
        // "0000000250" becomes -2.50; another character there makes it a surcharge.
        if (d.estado != MemoriaFiscalFake::Estado::Pagamento)
            return FakeSchalter::bytes(QByteArray(1, char(126)));
        const double v = campo::numero(k.mid(28, 10), 2);
        return resultado(m.ajustaSubtotal(k.at(1) == '0' ? -v : v), "ajuste");
    }
    case 213: {
        const QByteArray forma = k.mid(14, 2);
        // Checked ahead of the split so that vouchers and coupons share the table: with two forms
        // "00" and "01" pass and "02" gives 149.
        if (forma.toInt() >= formas.size())
            return FakeSchalter::bytes(QByteArray(1, char(149)));
        if (naoFiscal)
            return resultado(m.pagaNaoFiscal(forma, campo::numero(k.mid(16, 10), 2)), "pagamento");
        return resultado(m.paga(forma, campo::numero(k.mid(16, 10), 2)), "pagamento");
    }
    case 6: {
        if (d.estado == MemoriaFiscalFake::Estado::Relatorio || d.estado == MemoriaFiscalFake::Estado::NaoFiscal)
            return resultado(m.fechaNaoFiscal(), "fecha");
        const QByteArray rodape = m_linhas;
        // Cleared before the memory decides, so a refused closing loses the lines too and they
        // must be sent again before the next try.
        m_linhas.clear();
        return resultado(m.fecha(rodape), "fecha");
    }
    case 7:
        if (naoFiscal)
            return resultado(m.cancelaNaoFiscal(), "cancela");
        // 7 cancels a coupon only during the sale and answers 88 otherwise; 199 has no such test
        // and leaves the decision to the memory.
        if (d.estado != MemoriaFiscalFake::Estado::Venda)
            return FakeSchalter::bytes(QByteArray(1, char(88)));
        return resultado(m.cancela(), "cancela");
    case 199:
        if (naoFiscal)
            return resultado(m.cancelaNaoFiscal(), "cancela");
        return resultado(m.cancela(), "cancela");
    case 20: return resultado(m.leituraX(), "leitura x");
    case 19: return resultado(m.reducaoZ(), "reducao z");
    case 236: case 22: case 34: case 36: return FakeSchalter::bytes(QByteArray(1, '\0'));
    default: break;
    }
    // Codes that tamanho knows but the switch doesn't, such as 16 or 35, end here: they go to
    // desconhecido and are still answered with 0, as if accepted.
    desconhecido(k.left(1));
    return FakeSchalter::bytes(QByteArray(1, '\0'));
}
