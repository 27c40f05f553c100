/*
 * Plays a fiscal printer on the Sweda wire, where commands read or change a fiscal memory and get
 * a text answer. responde picks the command by its leading characters. Status, registers and
 * tables come back as blank-filled records with fields at fixed positions; operations go to the
 * memory, and resultado turns the verdict into an acceptance with a sequence number or a numbered
 * refusal. The running total of the open voucher is kept here in m_naoFiscal, from its opening
 * through its items to the status that shows it.
 */
#include "testing/FakeSwedaFiscal.h"
#include "testing/FakeSweda.h"

#include <QDateTime>

namespace {

using namespace campo;
using Erro = MemoriaFiscalFake::Erro;
using Estado = MemoriaFiscalFake::Estado;

// `v` written into `base` from the 1-based position `pos` (blanks in between).
QByteArray poe(QByteArray base, int pos, const QByteArray &v)
{
    // Pads only when base is too short and then overwrites in place, so nothing after the field
    // moves and fields may be written in any order. From a base of 7 characters, pos 14 with
    // "0042" gives 17: blanks at 8-13 and the value at 14-17.
    base = base.leftJustified(pos - 1 + v.size(), ' ');
    base.replace(pos - 1, v.size(), v);
    return base;
}
QByteArray cents(double v, int n) { return zeros(centavos(v), n); }
QByteArray ddmmaa(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("ddMMyy")).toLatin1() : "000000"; }

} // namespace

FakeSwedaFiscal::FakeSwedaFiscal() : ImpressoraFiscalFake(std::make_unique<FakeSweda>()) { liga(); }

QByteArray FakeSwedaFiscal::seq()
{
    // Runs up to 9999 and then starts again at 1, since 9999 % 9999 + 1 is 1; the number stays
    // within four digits and skips 0.
    m_seq = m_seq % 9999 + 1;
    return zeros(m_seq, 4);
}

// The answer to "27" + r: ".+C" + sequence (positions 3-6, the first one 'C'), the letter at 7.
QByteArray FakeSwedaFiscal::registro(char r)
{
    MemoriaFiscalFake &m = memoria();
    const MemoriaFiscalFake::Dados &d = m.dados();
    // The day's figures so far: they start again after each Z.
    const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
    QByteArray a = ".+C" + seq().right(3) + r;
    // The day's total of each rate of the table, in records of 15 (its code, then the amount)
    // spread over "273" (the first), "274" and "275" (seven each).
    const auto totalAliquota = [&](int k) {
        // k counts from 0 but the codes from 1: entry 0 starting with 'T' is "T01", the code under
        // which responde lets items be sold, so the total is found by that same text. An undefined
        // rate still gives 15 blanks, which keeps the later records in place.
        const QByteArray x = aliquotas.value(k);
        if (x.isEmpty())
            return QByteArray(15, ' ');
        const QByteArray codigo = x.left(1) + zeros(k + 1, 2);
        return codigo + cents(dia.total(codigo), 12);
    };
    const auto totaisAliquota = [&](int primeiro, int n) {
        QByteArray b;
        for (int k = primeiro; k < primeiro + n; ++k)
            b += totalAliquota(k);
        return b;
    };
    switch (r) {
    case '1':
        a = poe(a, 8, ddmmaa(d.movimento));
        a = poe(a, 14, zeros(d.coo, 4));
        a = poe(a, 20, cents(d.gt, 17));
        a = poe(a, 41, zeros(d.crz, 4));
        a = poe(a, 45, cents(dia.vendaBruta, 12));
        // Cancellations of ICMS items and coupons; those of ISS (none sold here) after them.
        a = poe(a, 61, cents(dia.cancelamentos, 12));
        a = poe(a, 77, cents(0, 12));
        a = poe(a, 93, cents(dia.descontos, 12));
        a = poe(a, 117, zeros(d.gnf, 4));
        a = poe(a, 121, zeros(d.ccf, 4));
        a = poe(a, 125, QByteArray(1, modelo));
        break;
    case '3':
        a = poe(a, 22, cents(dia.familia('I'), 12));
        a = poe(a, 34, cents(dia.familia('N'), 12));
        a = poe(a, 46, cents(dia.familia('F'), 12));
        a = poe(a, 94, totaisAliquota(0, 1));
        break;
    case '4': a = poe(a, 8, totaisAliquota(1, 7)); break;
    case '5': a = poe(a, 8, totaisAliquota(8, 7)); break;
    case '6': case '7': {
        // The day's total of each payment form, in records of 16 (4 unused, the amount in 12):
        // forms 1-7 in "276", 8-10 in "277".
        const int primeiro = r == '6' ? 0 : 7;
        const int n = r == '6' ? 7 : 3;
        // The form's code has two digits and starts at "01": the second turn for '6' reads "02"
        // and writes its record at 24, with the amount at 28.
        for (int i = 0; i < n; ++i)
            a = poe(a, 8 + 16 * i, "0000" + cents(m.totalForma(zeros(primeiro + i + 1, 2)), 12));
        break;
    }
    case 'L':
        // Forms 11-20 of the ST: the amounts alone, 12 each.
        for (int i = 0; i < 10; ++i)
            a = poe(a, 8 + 12 * i, cents(m.totalForma(zeros(11 + i, 2)), 12));
        break;
    case 'F':
        // Overwrites the three digits that seq() gave at 4-6, so this answer carries "001"
        // whatever the count.
        a = poe(a, 4, "001");
        a = poe(a, 12, cents(dia.acrescimos, 12));
        break;
    case 'G':
        a = poe(a, 16, zeros(d.cro, 4));
        a = poe(a, 28, versao.left(3));
        break;
    case 'H':
        a = poe(a, 8, serie.leftJustified(20, ' ', true));
        a = poe(a, 28, versao.leftJustified(12, ' ', true));
        // The day's first document (none yet: the next one).
        a = poe(a, 49, zeros(dia.cooInicial > 0 ? dia.cooInicial : d.coo + 1, 6));
        a = poe(a, 55, zeros(d.grg, 6));
        a = poe(a, 61, zeros(d.ccf, 6));
        a = poe(a, 73, zeros(d.coo, 6));
        a = poe(a, 79, zeros(d.cdc, 4));
        break;
    default:
        break;
    }
    // Only pads: 'L' ends at 127 (form 20 at 116, 12 digits) and keeps its full length.
    return a.leftJustified(125, ' ');
}

// The answer to "29" + t: ".+T" + sequence, the letter at 7.
QByteArray FakeSwedaFiscal::tabela(char t)
{
    QByteArray a = ".+T" + seq().right(3) + t;
    // Records of 15 characters from `pos`, blanks for the ones not defined.
    auto lista = [&](const QList<QByteArray> &l, int primeiro, int n, int pos) {
        // value() gives an empty entry past the end of the list, which becomes 15 blanks, so a
        // short list still answers with full records.
        for (int i = 0; i < n; ++i)
            a = poe(a, pos + 15 * i, l.value(primeiro + i).leftJustified(15, ' ', true));
    };
    switch (t) {
    case '3': case '4': case '5': {
        // Rates: 15 records of 7 (letter, number, rate) across 293 (49-76), 294 (8-56), 295 (8-35).
        QByteArray b;
        for (int i = 0; i < 15; ++i) {
            const QByteArray x = aliquotas.value(i);
            // The number is the place in the table, not part of the stored text: "T1800" in the
            // first place becomes "T011800".
            b += x.isEmpty() ? QByteArray(7, ' ') : x.left(1) + zeros(i + 1, 2) + x.mid(1, 4);
        }
        // The 105 characters are split at record borders: the first 28 are records 1-4, the next
        // 49 are 5-11 and the last 28 are 12-15.
        if (t == '3')
            a = poe(a, 49, b.left(28));
        else if (t == '4')
            a = poe(a, 8, b.mid(28, 49));
        else {
            a = poe(a, 8, b.mid(77, 28));
            // Payment forms 1-3 from 36: a flag (linked voucher allowed) and 15 characters each.
            for (int i = 0; i < 3; ++i)
                a = poe(a, 36 + 16 * i, (i == 0 ? "N" : "S") + formas.value(i).leftJustified(15, ' ', true));
        }
        break;
    }
    case '6': case 'Q': case 'R': {
        // Payment forms 4-20 in records of 16.
        const int primeiro = t == '6' ? 3 : t == 'Q' ? 10 : 16;
        const int n = t == '6' ? 7 : t == 'Q' ? 6 : 4;
        for (int i = 0; i < n; ++i) {
            const QByteArray f = formas.value(primeiro + i);
            a = poe(a, 8 + 16 * i, f.isEmpty() ? QByteArray(16, ' ') : "S" + f.leftJustified(15, ' ', true));
        }
        break;
    }
    // Vouchers go eight to an answer with the last four in 'D', 52 in all; the reports below do
    // the same with six in 'P', 30 in all.
    case '7': lista(naoFiscais, 0, 8, 8); break;
    case '8': lista(naoFiscais, 8, 8, 8); break;
    case '9': lista(naoFiscais, 16, 8, 8); break;
    case 'A': lista(naoFiscais, 24, 8, 8); break;
    case 'B': lista(naoFiscais, 32, 8, 8); break;
    case 'C': lista(naoFiscais, 40, 8, 8); break;
    case 'D': lista(naoFiscais, 48, 4, 8); break;
    case 'M': lista(relatorios, 0, 8, 8); break;
    case 'N': lista(relatorios, 8, 8, 8); break;
    case 'O': lista(relatorios, 16, 8, 8); break;
    case 'P': lista(relatorios, 24, 6, 8); break;
    case 'H':
        a = poe(a, 8, QByteArray("11111111000191").leftJustified(22, ' '));
        a = poe(a, 30, QByteArray("111111111111").leftJustified(21, ' '));
        a = poe(a, 71, "0101201200");
        break;
    case '1': a = poe(a, 12, QByteArray("LOJA TESTE").leftJustified(40, ' ')); break;
    default: break;
    }
    return a.leftJustified(125, ' ');
}

// ".+0" + sequence, the last item (7-9), the document letter (10), the operation (11-18), the
// document code (19-20); "!" at 50 with the subtotal 24 before it and the fields after it.
QByteArray FakeSwedaFiscal::status28()
{
    MemoriaFiscalFake &m = memoria();
    const MemoriaFiscalFake::Dados &d = m.dados();
    char letra = 'C';
    QByteArray operacao;
    switch (d.estado) {
    case Estado::Venda: letra = 'A'; operacao = "VENDAS"; break;
    case Estado::Pagamento: letra = 'P'; operacao = "VENDAS"; break;
    case Estado::NaoFiscal: letra = 'N'; operacao = "N.FISCAL"; break;
    case Estado::Relatorio: letra = 'R'; operacao = "LEIT. X"; break;
    case Estado::Livre: break;
    }
    const bool cupom = m.cupomAberto();
    const QDateTime agora = m.agora();
    QByteArray s = ".+0" + seq().right(3) + zeros(cupom ? m.itens() : 0, 3) + letra + operacao.leftJustified(8, ' ') + "  ";
    s = poe(s, 26, cents(cupom ? d.atual.total() : 0, 12));
    s = poe(s, 50, "!" + agora.toString(QStringLiteral("ddMMyyHHmm")).toLatin1() + "N");
    // What is left to pay; the field is held at zero when the payments exceed the total: 10.00
    // with 20.00 paid shows 0, not -10.00.
    const double devido = cupom ? d.atual.total() - d.atual.pago() : 0;
    s = poe(s, 102, cents(devido > 0 ? devido : 0, 12));
    s = poe(s, 114, cents(d.estado == Estado::NaoFiscal ? m_naoFiscal : 0, 12));
    // X-reading flag "F": an X first; day flag "S": blocked after today's Z, "F": a Z wanted.
    const MemoriaFiscalFake::Dia dia = m.dia();
    s = poe(s, 126, QByteArray(dia == MemoriaFiscalFake::Dia::RequerX ? "F" : "N")
                        + (dia == MemoriaFiscalFake::Dia::Bloqueado ? "S" : dia == MemoriaFiscalFake::Dia::RequerZ ? "F" : "N"));
    return s;
}

// A refusal returns at once: it carries an error number in place of the sequence, doesn't advance
// the sequence and skips depoisDe.
FakeReply FakeSwedaFiscal::resultado(Erro e, const QByteArray &operacao)
{
    switch (e) {
    case Erro::Nenhum: break;
    case Erro::CupomAberto: return FakeSweda::recusa("CUPOM ABERTO", "0010");
    case Erro::CupomFechado: return FakeSweda::recusa("CUPOM NAO ABERTO", "0011");
    case Erro::JaSubtotalizado: return FakeSweda::recusa("CUPOM TOTALIZADO", "0020");
    case Erro::NaoSubtotalizado: return FakeSweda::recusa("CUPOM NAO TOTALIZADO", "0021");
    case Erro::SemItens: return FakeSweda::recusa("SEM ITENS VENDIDOS", "0022");
    case Erro::ItemInexistente: return FakeSweda::recusa("ITEM INEXISTENTE", "0023");
    case Erro::ItemRecusado: return FakeSweda::recusa("CODIGO INVALIDO", "0024");
    case Erro::FormaInexistente: return FakeSweda::recusa("FORMA DE PAGAMENTO INEXISTENTE", "0025");
    case Erro::PagamentoIncompleto:
        return operacao == "pagamento" ? FakeSweda::recusa("PAGAMENTO JA EFETUADO", "0026")
                                       : FakeSweda::recusa("PAGAMENTO INCOMPLETO", "0027");
    case Erro::CancelamentoNaoPermitido: return FakeSweda::recusa("CANCELAMENTO NAO PERMITIDO", "0028");
    case Erro::ValorInvalido: return FakeSweda::recusa("VALOR INVALIDO", "0029");
    case Erro::RequerZ: return FakeSweda::recusa("REDUCAO Z PENDENTE", "0031");
    case Erro::Bloqueada: return FakeSweda::recusa("REDUCAO Z JA EMITIDA", "0032");
    case Erro::RequerX: return FakeSweda::recusa("LEITURA X PENDENTE", "0033");
    case Erro::SemNaoFiscal: return FakeSweda::recusa("COMPROVANTE NAO ABERTO", "0034");
    }
    FakeReply r = FakeSweda::ok({}, seq());
    memoria().depoisDe(operacao);
    return r;
}

// The first matching test wins, so a narrow one must stay ahead of a wider one: "10" alone before
// "10" with data, "08" alone before the longer "08" commands, "13S" before "13".
FakeReply FakeSwedaFiscal::responde(const FakeFrame &f)
{
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &k = f.comando;
    if (k == "28")
        return FakeSweda::bytes(status28() + "}\r\n");
    // This answer starts with ".-" without being a refusal; the 'P' tells it apart. It calls seq()
    // twice, so the count moves on by two.
    if (k == "23") // printing done, paper present
        return FakeSweda::bytes(".-P000" + seq().left(2) + seq() + "}\r\n");
    if (k.startsWith("27") && k.size() == 3)
        return FakeSweda::bytes(registro(k.at(2)) + "}\r\n");
    if (k.startsWith("29") && k.size() == 3)
        return FakeSweda::bytes(tabela(k.at(2)) + "}\r\n");
    if (k == "43")
        return FakeSweda::ok("G000", seq());
    if (k.startsWith("17"))
        return resultado(m.abre(k.mid(2).trimmed()), "abre");
    if (k.startsWith("01")) {
        // Code (13), quantity × 1000 (7), price × 1000 (9), total in cents (12), "~", description
        // (23), the rate's code (3).
        if (k.size() < 2 + 13 + 7 + 9 + 12 + 1 + 23 + 3 || k.at(43) != '~')
            return FakeSweda::recusa("COMANDO INVALIDO", "0001");
        MemoriaFiscalFake::Item i;
        i.codigo = k.mid(2, 13);
        // Quantity and price have three implied decimals: "0001500" is 1.5 and "000012345" is
        // 12.345. The total sent at 31-42 is not read.
        i.qtd = numero(k.mid(15, 7), 3);
        i.unitario = numero(k.mid(22, 9), 3);
        i.descricao = k.mid(44, 23);
        i.aliquota = k.mid(67, 3);
        const QByteArray a = i.aliquota;
        const bool letra = a.startsWith('F') || a.startsWith('I') || a.startsWith('N');
        const int indice = a.mid(1, 2).toInt();
        if (!letra && (!(a.startsWith('T') || a.startsWith('S')) || indice < 1 || indice > aliquotas.size()
                       || aliquotas.at(indice - 1).at(0) != a.at(0)))
            return FakeSweda::recusa("ALIQUOTA INVALIDA", "0030");
        return resultado(m.vende(i), "item");
    }
    if (k.startsWith("04"))
        return resultado(m.cancelaItem(k.mid(2, 3).toInt()), "cancela item");
    // Discount and surcharge share one call and differ in the sign given here: "030000" followed
    // by "000000000250" subtotals with -2.50.
    if (k.startsWith("030000"))
        return resultado(m.subtotaliza(-numero(k.mid(6, 12), 2)), "subtotal");
    if (k.startsWith("11510000"))
        return resultado(m.subtotaliza(numero(k.mid(8, 11), 2)), "subtotal");
    // The voucher's subtotal ("10") and payments ("10" + form + amount).
    if (k == "10" && d.estado == Estado::NaoFiscal)
        return resultado(m.subtotalizaNaoFiscal(0), "nao fiscal");
    if (k.startsWith("10") && d.estado == Estado::NaoFiscal)
        return resultado(m.pagaNaoFiscal(k.mid(2, 2), numero(k.mid(4, 12), 2)), "pagamento");
    if (k == "10") {
        // A coupon already in payment just gets an ok and the memory is left alone, so an
        // adjustment made with the subtotal stays.
        if (d.estado == Estado::Pagamento)
            return FakeSweda::ok({}, seq());
        return resultado(m.subtotaliza(0), "subtotal");
    }
    if (k.startsWith("10")) {
        const int forma = k.mid(2, 2).toInt();
        if (forma < 1 || forma > formas.size())
            return resultado(Erro::FormaInexistente, "pagamento");
        return resultado(m.paga(zeros(forma, 2), numero(k.mid(4, 12), 2)), "pagamento");
    }
    if (k.startsWith("12")) {
        if (d.estado == Estado::NaoFiscal || d.estado == Estado::Relatorio)
            return resultado(m.fechaNaoFiscal(), "fecha nao fiscal");
        // "12" + linked-voucher flag + "N", then the footer lines ("0" + 40 characters).
        QByteArray rodape;
        // Each step of 41 skips the "0" and takes 40 characters: two full lines start at 4 and 45.
        // A short last line is taken as it is, since mid() stops at the end.
        for (qsizetype p = 4; p < k.size(); p += 41)
            rodape += k.mid(p + 1, 40).trimmed() + "\n";
        return resultado(m.fecha(rodape), "fecha");
    }
    if (k == "05")
        return resultado(d.estado == Estado::NaoFiscal ? m.cancelaNaoFiscal() : m.cancela(), "cancela");
    if (k.startsWith("19")) {
        // "19" + group: a non-fiscal receipt; "1900" + COO + form: a linked voucher.
        const bool vinculado = k.startsWith("1900");
        const Erro e = vinculado ? m.abreVinculado() : m.abreNaoFiscal(false);
        // Only an accepted opening resets the total; a refused one leaves an open voucher's sum as
        // it was.
        if (e == Erro::Nenhum)
            m_naoFiscal = 0;
        return resultado(e, "abre nao fiscal");
    }
    if (k.startsWith("07")) {
        const Erro e = m.itemNaoFiscal(k.mid(2, 2), numero(k.mid(4, 12), 2));
        // Added after the memory accepts, so a refused item doesn't show in the total that
        // status28 puts at 114.
        if (e == Erro::Nenhum)
            m_naoFiscal += numero(k.mid(4, 12), 2);
        return resultado(e, "nao fiscal");
    }
    if (k == "08")
        return resultado(m.fechaNaoFiscal(), "fecha nao fiscal");
    // "13N" prints the X reading; "13S" opens a management report.
    if (k.startsWith("13S"))
        return resultado(m.abreNaoFiscal(true), "abre relatorio");
    if (k.startsWith("13"))
        return resultado(m.leituraX(), "leitura x");
    if (k.startsWith("14"))
        return resultado(m.reducaoZ(), "reducao z");
    if (k.startsWith("57") || k.startsWith("21") || k.startsWith("42") || k.startsWith("08") || k == "41"
        || k.startsWith("36"))
        return FakeSweda::ok({}, seq());
    // Also answered with ok, so an unforeseen command shows through desconhecido and not through a
    // refusal.
    desconhecido(k.left(2));
    return FakeSweda::ok({}, seq());
}
