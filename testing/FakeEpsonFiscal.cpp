/*
 * Answers Epson command frames out of the fiscal memory. responde compares the command code, and
 * for some commands the extension in the first field, branch by branch and returns at the first
 * match. Queries read the memory and reply with return code 0000; document commands change it
 * through MemoriaFiscalFake and pass the resulting error to resultado, which turns it into a
 * return code or, on success, sends the data and runs depoisDe. The status word in a reply is
 * computed from the memory when that reply is built. A command that no branch takes goes to
 * desconhecido and is still answered 0000.
 */
#include "testing/FakeEpsonFiscal.h"

#include <QDateTime>

namespace {

using namespace campo;
using Erro = MemoriaFiscalFake::Erro;
using Estado = MemoriaFiscalFake::Estado;

// Whole cents without padding or decimal point: 12.34 goes out as "1234".
QByteArray cents(double v) { return QByteArray::number(centavos(v)); }
// An invalid date becomes eight zeros, so the field keeps its width before the first movement or
// the first Z.
QByteArray data(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("ddMMyyyy")).toLatin1() : "00000000"; }
// An invalid time would give an empty string, which is why the 080A answer tests ultimaZ before
// calling this.
QByteArray hora(const QTime &t) { return t.toString(QStringLiteral("HHmmss")).toLatin1(); }

} // namespace

FakeEpsonFiscal::FakeEpsonFiscal() : ImpressoraFiscalFake(std::make_unique<FakeEpson>()) { liga(); }

quint16 FakeEpsonFiscal::statusFiscal()
{
    // Bits 15-14 set: the printer is in its fiscal mode; the low nibble is the open document.
    quint16 sf = 0xC000;
    // An open coupon reads 0xC001 both while selling and while paying; the last field of the 0A0A
    // answer is what tells the two phases apart.
    switch (memoria().dados().estado) {
    case Estado::Venda: case Estado::Pagamento: sf |= 0x1; break;
    case Estado::NaoFiscal: sf |= 0x8; break;
    case Estado::Relatorio: sf |= 0x2; break;
    case Estado::Livre: break;
    }
    return sf;
}

// The status is read here, so the memory must be changed before the reply is built: the answer to
// a successful 0A01 already shows the open coupon.
FakeReply FakeEpsonFiscal::resposta(const FakeFrame &f, const QByteArray &retorno, const QList<QByteArray> &dados)
{
    FakeReply r;
    r.corpo = FakeEpson::resposta(f.seq, 0, statusFiscal(), retorno, dados);
    return r;
}

FakeReply FakeEpsonFiscal::resultado(const FakeFrame &f, Erro e, const QByteArray &operacao, const QList<QByteArray> &dados)
{
    QByteArray ret;
    // ret stays empty only for success. An error without a case here would be answered 0000, so a
    // new Erro value needs its own line.
    switch (e) {
    case Erro::Nenhum: break;
    case Erro::CupomAberto: ret = "0101"; break;
    case Erro::CupomFechado: ret = "0102"; break;
    case Erro::JaSubtotalizado: ret = "0A02"; break;
    case Erro::NaoSubtotalizado: ret = "0A08"; break;
    case Erro::SemItens: ret = "0A0F"; break;
    case Erro::ItemInexistente: ret = "0907"; break;
    case Erro::ItemRecusado: ret = "0A23"; break;
    case Erro::FormaInexistente: ret = "0908"; break;
    // The same error has two codes, chosen by the operation name: 0A0A when a payment meets it,
    // 0A09 otherwise. ValorInvalido is split in the same way between items and the rest.
    case Erro::PagamentoIncompleto: ret = operacao == "pagamento" ? "0A0A" : "0A09"; break;
    case Erro::CancelamentoNaoPermitido: ret = "0A12"; break;
    case Erro::ValorInvalido: ret = operacao == "item" ? "0A21" : "0A0C"; break;
    case Erro::RequerZ: ret = "0804"; break;
    case Erro::Bloqueada: ret = "080F"; break;
    case Erro::RequerX: ret = "0801"; break;
    case Erro::SemNaoFiscal: ret = "0102"; break;
    }
    // A refusal carries no data fields and does not run depoisDe.
    if (!ret.isEmpty())
        return resposta(f, ret);
    // The reply is complete before depoisDe runs, so whatever that call changes cannot alter the
    // answer to this operation.
    FakeReply r = resposta(f, "0000", dados);
    memoria().depoisDe(operacao);
    return r;
}

// The exempt, substituted and not taxed letters, with or without the S, are accepted whatever the
// table holds; other codes must equal the first member of a pair in aliquotas.
bool FakeEpsonFiscal::aliquotaConhecida(const QByteArray &a) const
{
    if (a == "F" || a == "I" || a == "N" || a == "FS" || a == "IS" || a == "NS")
        return true;
    for (const auto &p : aliquotas)
        if (p.first == a)
            return true;
    return false;
}

FakeReply FakeEpsonFiscal::responde(const FakeFrame &f)
{
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &c = f.comando;
    // The extension arrives as raw bytes: 00 04 becomes "0004". Upper case keeps it in the form of
    // the literals compared below. A frame without fields gives an empty string, which matches
    // none of them.
    const QByteArray ext = f.campos.value(0).toHex().toUpper();
    // Parameters count from the field after the extension, so p(0) is campos[1]. A missing one is
    // empty and reads as 0 through toInt, which the range checks on one-based indexes refuse.
    auto p = [&](int i) { return f.campos.value(i + 1); };
    const QDateTime agora = m.agora();
    // Taken before any command acts; 0A06 relies on this to work out the change from the coupon as
    // it stood before closing.
    const double restante = d.atual.total() - d.atual.pago();

    if (c == "0001" || c == "0707" || c == "0701" || c == "0702" || c == "0A20" || c == "0A23"
        || c == "0510")
        return resposta(f, "0000");
    if (c == "0905")
        return resposta(f, "0000", {"48"});
    if (c == "0585")
        return resposta(f, "0000", {"3", "2"});
    if (c == "090A")
        return resposta(f, "0000", QList<QByteArray>(15, "N"));
    if (c == "0402")
        return resposta(f, "0000", {serie, "MFD" + serie.right(8), "EPSON", subModelo, "", "01.00.01", "", "", "01012020"});
    if (c == "0502")
        return resposta(f, "0000", {data(agora.date()), hora(agora.time())});
    if (c == "0507")
        return resposta(f, "0000", {"LOJA TESTE", "", "", "", "", "11111111000191", "111111111111", "", "001", "0001",
                                    "", operador});
    if (c == "0551")
        return resposta(f, "0000", {operador});
    // The name is kept and comes back in the answers to 0551 and 0507.
    if (c == "0550") {
        operador = p(0);
        return resposta(f, "0000");
    }
    if (c == "0511" || c == "0513" || c == "0708")
        return resposta(f, "0000", {"N"});
    if (c == "0810") {
        // Field 0: 2 blocked after today's Z, 4 a Z wanted, 3 an X wanted; else 1 while the day is
        // open, 0 before its first document.
        QByteArray dia = d.movimento.isValid() ? "1" : "0";
        switch (m.dia()) {
        case MemoriaFiscalFake::Dia::Bloqueado: dia = "2"; break;
        case MemoriaFiscalFake::Dia::RequerZ: dia = "4"; break;
        case MemoriaFiscalFake::Dia::RequerX: dia = "3"; break;
        default: break;
        }
        return resposta(f, "0000", {dia});
    }
    if (c == "0907")
        return resposta(f, "0000", {zeros(d.coo, 6), zeros(d.crz, 4), zeros(d.cro, 4), zeros(d.gnf, 6), zeros(d.cdc, 4),
                                    "0000", zeros(d.grg, 6), zeros(d.ccf, 6), "0000", "0000", "", "0000",
                                    zeros(d.coo, 6)});
    if (c == "0906") {
        // The day's totals: grand total, gross sales, cancellations, discounts, surcharges, then
        // substitution, exempt and not taxed (the ISS and non-fiscal ones none here).
        const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
        // Filling with zeros first keeps each total at its fixed position, so surcharges stay at
        // index 8 although the four fields before it are unused.
        QList<QByteArray> t(21, "0");
        t[0] = cents(d.gt);
        t[1] = cents(dia.vendaBruta);
        t[2] = cents(dia.cancelamentos);
        t[3] = cents(dia.descontos);
        t[8] = cents(dia.acrescimos);
        t[15] = cents(dia.total("F"));
        t[16] = cents(dia.total("I"));
        t[17] = cents(dia.total("N"));
        return resposta(f, "0000", t);
    }
    if (c == "090D") {
        // The last Z (the one of the CRZ asked; this printer keeps only the last): counters,
        // amounts in cents, issue date and time, grand total, then (rate × 100, total) pairs of
        // the ICMS rates, or of the ISS ones with 0001 (none here).
        const MemoriaFiscalFake::Reducao &z = d.reducao;
        // Before the first Z the stored crz is 0, and an empty or zero parameter would match it;
        // the first test refuses that case.
        if (z.crz == 0 || p(0).toInt() != z.crz)
            return resposta(f, "0808"); // no such day kept
        QList<QByteArray> r = {zeros(z.crz, 4), zeros(z.coo, 6), zeros(z.cro, 4), cents(z.vendaBruta), cents(z.total("F")),
                               cents(z.total("I")), cents(z.total("N")), "0", "0", "0", cents(z.cancelamentos), "0", "0",
                               cents(z.descontos), "0", "0", cents(z.acrescimos), "0", "0", "0", "0",
                               cents(z.totalNaoFiscais()),
                               data(z.emissao.date()), hora(z.emissao.time()), cents(z.gt)};
        // The pairs begin at index 25, after the fixed fields. Each rate in the table adds one,
        // even with a zero total, so their order follows aliquotas.
        if (ext == "0000")
            for (const auto &a : aliquotas)
                r << QByteArray::number(a.second) << cents(z.total(a.first));
        return resposta(f, "0000", r);
    }
    if (c == "080A")
        return resposta(f, "0000", {data(d.movimento), "000000", data(d.ultimaZ.date()),
                                    d.ultimaZ.isValid() ? hora(d.ultimaZ.time()) : "000000",
                                    // the day's first COO
                                    zeros(m.totaisDoDia().cooInicial, 6), "", "",
                                    "1000"});
    // Set by document commands only when they succeed: 1 after a coupon opens, 23 after a
    // cancellation, 2 after a Z. A refused command leaves the previous value.
    if (c == "0908")
        return resposta(f, "0000", {QByteArray::number(ultimoDocumento)});
    if (c == "0542") {
        QList<QByteArray> r;
        const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
        for (const auto &a : aliquotas)
            r << a.first << QByteArray::number(a.second) << cents(dia.total(a.first));
        return resposta(f, "0000", r);
    }
    // Extension 0002 counts the reports; any other counts the payment forms.
    if (c == "0901") {
        if (ext == "0002")
            return resposta(f, "0000", {QByteArray::number(relatorios.size())});
        return resposta(f, "0000", {QByteArray::number(formas.size())});
    }
    // Forms are numbered from 1 here, so index 1 is formas[0], and it is the only one answered
    // with "N".
    if (c == "050D") {
        const int i = p(0).toInt();
        if (i < 1 || i > formas.size())
            return resposta(f, "090C");
        return resposta(f, "0000", {formas.at(i - 1), i > 1 ? "S" : "N"});
    }
    // The extension picks the table: 0001 non-fiscal totals, 0002 reports, otherwise payment
    // forms. Totals are looked up by the two-digit index, "01" for the first. The forms have no
    // range check: value() yields an empty name past the end of the list.
    if (c == "0902") {
        const int i = p(0).toInt();
        if (ext == "0001") {
            if (i < 1 || i > naoFiscais.size())
                return resposta(f, "0701");
            const MemoriaFiscalFake::TotalNaoFiscal n = m.totaisDoDia().naoFiscal(zeros(i, 2));
            return resposta(f, "0000", {naoFiscais.at(i - 1), cents(n.total), QByteArray::number(n.contador)});
        }
        if (ext == "0002") {
            if (i < 1 || i > relatorios.size())
                return resposta(f, "0E17");
            return resposta(f, "0000", {relatorios.at(i - 1), "1"});
        }
        return resposta(f, "0000", {formas.value(i - 1), cents(m.totalForma(zeros(i, 2)))});
    }

    // The coupon.
    if (c == "0A01") {
        const Erro e = m.abre();
        if (e == Erro::Nenhum)
            ultimoDocumento = 1;
        return resultado(f, e, "abre");
    }
    if (c == "0A02" || c == "0A12") {
        MemoriaFiscalFake::Item i;
        i.codigo = p(0);
        i.descricao = p(1);
        // 0A12 sends its own decimal places for quantity and price, while 0A02 has them fixed at 3
        // and 2. With 0A02, "1500" and "250" mean 1.500 units at 2.50.
        const int casasQtd = c == "0A12" ? p(6).toInt() : 3;
        const int casasPreco = c == "0A12" ? p(7).toInt() : 2;
        i.qtd = numero(p(2), casasQtd);
        i.unidade = p(3);
        i.unitario = numero(p(4), casasPreco);
        i.aliquota = p(5);
        // The closed coupon is reported before an unknown rate, and vende sees only rates that
        // passed the check.
        if (!m.cupomAberto())
            return resposta(f, "0102");
        if (!aliquotaConhecida(i.aliquota))
            return resposta(f, "090F");
        const Erro e = m.vende(i);
        // Read after the sale, so the count includes the item just sold.
        return resultado(f, e, "item", {QByteArray::number(m.itens())});
    }
    if (c == "0A04" && (ext == "0006" || ext == "0007")) {
        // A discount (0006) goes in as a negative adjustment and a surcharge (0007) as a positive
        // one. The reply gives the new total: 5.00 off 100.00 answers "9500".
        const double v = numero(p(0), 2);
        const Erro e = m.subtotaliza(ext == "0006" ? -v : v);
        return resultado(f, e, "subtotal", {cents(m.dados().atual.total())});
    }
    if (c == "0A03") {
        if (!m.cupomAberto())
            return resposta(f, "0102");
        return resposta(f, "0000", {cents(d.atual.total())});
    }
    if (c == "0903") {
        if (!m.cupomAberto())
            return resposta(f, "0102");
        return resposta(f, "0000", {QByteArray::number(m.itens())});
    }
    if (c == "0A0A") {
        if (!m.cupomAberto())
            return resposta(f, "0102");
        // Of the eleven fields only three are filled: total, amount paid and, last, the phase, "2"
        // once payment has begun.
        QList<QByteArray> r(11, "0");
        r[0] = cents(d.atual.total());
        r[2] = cents(d.atual.pago());
        r[10] = d.estado == Estado::Pagamento ? "2" : "1";
        return resposta(f, "0000", r);
    }
    if (c == "0A18" && ext == "0004") {
        const int n = p(0).toInt();
        // The amount is taken before cancelaItem touches the item. A number outside the list
        // leaves it at 0, and cancelaItem decides the error.
        double valor = 0;
        if (n >= 1 && n <= d.atual.itens.size())
            valor = d.atual.itens.at(n - 1).total();
        const Erro e = m.cancelaItem(n);
        return resultado(f, e, "cancela item", {cents(m.dados().atual.subtotal()), cents(valor)});
    }
    if (c == "0A05") {
        // Normalising to two digits gives the key under which 0902 later reads the form's total,
        // so "1" and "001" both become "01".
        const QByteArray forma = zeros(p(0).toInt(), 2);
        if (forma.toInt() < 1 || forma.toInt() > formas.size())
            return resposta(f, "0908");
        const Erro e = m.pagaComSubtotal(forma, numero(p(1), 2));
        // The answer holds what is still due and then the change, one of them zero. On a 100.00
        // coupon, paying 60.00 gives "4000" and "0"; a further 50.00 gives "0" and "1000".
        const double falta = m.dados().atual.total() - m.dados().atual.pago();
        return resultado(f, e, "pagamento", {cents(falta > 0 ? falta : 0), cents(falta < 0 ? -falta : 0)});
    }
    // Lines are appended, so repeated commands add up until 0A06 hands the whole text to fecha.
    if (c == "0A22") {
        // The coupon's free lines (the PAF footer), up to eight; they print at the closing.
        for (int i = 0; i < 8; ++i)
            if (!p(i).trimmed().isEmpty())
                d.atual.rodape += p(i).trimmed() + '\n';
        return resposta(f, "0000");
    }
    if (c == "0A06") {
        // restante is total minus paid, so its negative is the change; an exact payment reports 0.
        const double troco = -restante;
        const QByteArray rodape = d.atual.rodape;
        const Erro e = m.fecha(rodape);
        return resultado(f, e, "fecha", {zeros(d.ccf, 6), cents(d.atual.pago()), cents(troco > 0 ? troco : 0)});
    }
    if (c == "0A18" && ext == "0008") {
        // Read before the cancellation, because the reply reports the amount of the coupon being
        // cancelled.
        const double total = d.atual.total();
        const Erro e = m.cancela();
        if (e == Erro::Nenhum)
            ultimoDocumento = 23;
        return resultado(f, e, "cancela", {"0", cents(total)});
    }

    // Non-fiscal receipts, reports and linked vouchers.
    if (c == "0E01") {
        // Extension 0004 opens a report, any other a non-fiscal receipt, and the last document
        // code follows the same choice.
        const Erro e = m.abreNaoFiscal(ext == "0004");
        if (e == Erro::Nenhum)
            ultimoDocumento = ext == "0004" ? 14 : 24;
        return resultado(f, e, "abre nao fiscal");
    }
    if (c == "0E30") {
        // A linked voucher needs the last document to be a coupon that was closed and not
        // cancelled. Testing this first gives 0A13 rather than a code from resultado.
        const bool tinhaCupom = d.ultimoFoiCupom && d.atual.fechado && !d.atual.cancelado;
        if (!tinhaCupom)
            return resposta(f, "0A13");
        const Erro e = m.abreVinculado();
        if (e == Erro::Nenhum)
            ultimoDocumento = 27;
        return resultado(f, e, "abre vinculado");
    }
    // A text line is accepted only while a report is open, and its text is not kept.
    if (c == "0E02") {
        if (d.estado != Estado::Relatorio)
            return resposta(f, "0102");
        return resposta(f, "0000");
    }
    // The voucher: item (code, amount), subtotal adjustment, payment (form, amount).
    if (c == "0E15")
        return resultado(f, m.itemNaoFiscal(zeros(p(0).toInt(), 2), numero(p(1), 2)), "nao fiscal", {"0", "0"});
    if (c == "0E16") {
        const double v = numero(p(0), 2);
        return resultado(f, m.subtotalizaNaoFiscal(ext == "0006" ? -v : v), "nao fiscal", {"0"});
    }
    if (c == "0E1A") {
        // The same form check as in 0A05, but a voucher reports an unknown form as 0E0B instead of
        // 0908.
        const QByteArray forma = zeros(p(0).toInt(), 2);
        if (forma.toInt() < 1 || forma.toInt() > formas.size())
            return resposta(f, "0E0B");
        return resultado(f, m.pagaNaoFiscal(forma, numero(p(1), 2)), "pagamento", {"0", "0"});
    }
    if (c == "0E06")
        return resultado(f, m.fechaNaoFiscal(), "fecha nao fiscal");
    // An open receipt is cancelled, while an open report is simply closed. Both pass the same
    // operation name, so depoisDe sees no difference. With neither open the answer is 0E0A.
    if (c == "0E18" && ext == "0008") {
        if (d.estado == Estado::NaoFiscal)
            return resultado(f, m.cancelaNaoFiscal(), "cancela nao fiscal", {"0", "0"});
        if (d.estado == Estado::Relatorio)
            return resultado(f, m.fechaNaoFiscal(), "cancela nao fiscal", {"0", "0"});
        return resposta(f, "0E0A");
    }

    // Readings: an X is a document of its own; a Z ends the day.
    if (c == "0802" || c == "0805") {
        const Erro e = m.leituraX();
        if (e == Erro::Nenhum)
            ultimoDocumento = 3;
        return resultado(f, e, "leitura x");
    }
    if (c == "0801") {
        const Erro e = m.reducaoZ();
        if (e == Erro::Nenhum)
            ultimoDocumento = 2;
        return resultado(f, e, "reducao z");
    }
    // The extension is added unless it is 0000. A known command with an unhandled extension also
    // ends here, such as 0A04 with 0005, passed on as "0A04/0005".
    desconhecido(c + (ext == "0000" ? QByteArray() : "/" + ext));
    return resposta(f, "0000");
}
