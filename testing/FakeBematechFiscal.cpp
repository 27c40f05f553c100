/*
 * Plays the printer's side of the protocol: it takes a command frame, applies it to the fiscal
 * memory and builds the status and data bytes of the answer. The byte after FS picks the action,
 * and the memory decides whether the operation is allowed. Its error code then becomes either a
 * refusal with an ST3 code or a plain success. Queries bypass that step and encode the memory's
 * present figures as BCD or padded text. The rate and payment tables are indexed from 1 in the
 * commands but from 0 in the lists, so their order matters throughout.
 */
#include "testing/FakeBematechFiscal.h"

#include <cmath>

namespace {

using namespace campo;
using Erro = MemoriaFiscalFake::Erro;
using Estado = MemoriaFiscalFake::Estado;

constexpr char FS = '\x1C';

// Two digits to a byte, zeros on the left: bcd(1234, 3) packs "001234" into 00 12 34.
QByteArray bcd(qint64 v, int bytes) { return FakeBematech::bcd(zeros(v, 2 * bytes)); }
// For values that are already digits, such as dates; the text needs an even number of them to fill
// whole bytes.
QByteArray bcdTexto(const QByteArray &digitos) { return FakeBematech::bcd(digitos); }
// The NUL-ended text from position p, p moved past the NUL.
QByteArray ateNul(const QByteArray &b, qsizetype &p)
{
    // Without a NUL the rest of the buffer is taken and p ends at its size, so a further call
    // yields empty text.
    const qsizetype fim = b.indexOf('\0', p);
    const QByteArray r = b.mid(p, fim < 0 ? -1 : fim - p);
    p = fim < 0 ? b.size() : fim + 1;
    return r;
}

} // namespace

// liga() runs in the body, when the tables have their default values and this class's responde is
// already the one a virtual call reaches.
FakeBematechFiscal::FakeBematechFiscal() : ImpressoraFiscalFake(std::make_unique<FakeBematech>()) { liga(); }

// Sizes are in bytes: 7 holds 14 BCD digits, 9 holds 18. registro pads or cuts its value to this
// size, so a register added there with another width needs its entry here; an unlisted one gets 2.
int FakeBematechFiscal::tamanhoRegistro(int r)
{
    switch (r) {
    case 0: return 15;
    case 2: return 33;
    case 3: case 68: return 9;
    case 4: case 5: case 22: case 30: case 66: case 77: case 78: case 79: case 80: case 81: case 82: return 7;
    case 6: case 7: case 27: case 31: case 41: case 54: case 55: case 56: case 67: case 253: return 3;
    case 13: return 186;
    case 16: case 29: case 70: return 2;
    case 17: case 20: case 21: case 28: case 65: case 74: case 75: case 76: case 254: return 1;
    case 23: case 26: case 64: case 72: return 6;
    case 24: case 73: return 18;
    case 25: return 171;
    case 32: return 1925;
    case 33: return 1550;
    case 34: return 600;
    case 40: case 42: case 43: case 44: case 58: return 20;
    case 47: return 60;
    case 48: case 51: return 570;
    case 49: return 620;
    case 50: return 780;
    case 60: return 42;
    case 61: return 6;
    case 62: case 63: return 10;
    default: return 2;
    }
}

FakeReply FakeBematechFiscal::ok(const QByteArray &dados)
{
    const MemoriaFiscalFake &m = memoria();
    // ST1 bit 1: a coupon is open.
    const int st1 = m.cupomAberto() ? 0x02 : 0;
    FakeReply r;
    r.corpo = FakeBematech::resposta(dados, st1, 0, 0, true, false);
    return r;
}

// Carries no data, but ST1 still reports an open coupon, so a refusal does not hide the coupon's
// state.
FakeReply FakeBematechFiscal::recusa(int st3)
{
    const int st1 = memoria().cupomAberto() ? 0x02 : 0;
    FakeReply r;
    r.corpo = FakeBematech::resposta({}, st1, 0x01, st3, true, false);
    return r;
}

// The operation has already run when this is called; only its outcome is translated. The operacao
// text matters, as some errors map to different codes by operation, so it must match the literals
// compared here. An Erro without a case would leave the switch and be answered as success.
FakeReply FakeBematechFiscal::resultado(Erro e, const QByteArray &operacao)
{
    switch (e) {
    case Erro::Nenhum:
        break;
    case Erro::CupomAberto: return recusa(7);
    case Erro::CupomFechado: return recusa(8);
    case Erro::JaSubtotalizado: return recusa(169);
    case Erro::NaoSubtotalizado: return recusa(170);
    case Erro::SemItens: return recusa(17);
    case Erro::ItemInexistente: return recusa(115);
    case Erro::ItemRecusado: return recusa(18);
    case Erro::FormaInexistente: return recusa(20);
    // The same shortfall is 22 when a payment command meets it and 23 when another one does, such
    // as the close.
    case Erro::PagamentoIncompleto: return recusa(operacao == "pagamento" ? 22 : 23);
    case Erro::CancelamentoNaoPermitido: return recusa(26);
    // 16 for the coupon's subtotal, 70 for voucher items and voucher subtotals, 85 for the rest,
    // such as a payment.
    case Erro::ValorInvalido: return recusa(operacao == "subtotal" ? 16 : operacao == "nao fiscal" ? 70 : 85);
    case Erro::RequerZ: return recusa(66);
    case Erro::Bloqueada: return recusa(63);
    case Erro::RequerX: return recusa(18);
    case Erro::SemNaoFiscal: return recusa(30);
    }
    // The answer is built before depoisDe runs, so its ST1 shows the state the operation itself
    // left.
    FakeReply r = ok();
    memoria().depoisDe(operacao);
    return r;
}

// Builds the raw value of register n from the memory or the identity fields, then fits it to the
// table's size. A number without a case gives NUL bytes of that size instead of a refusal.
QByteArray FakeBematechFiscal::registro(int n)
{
    MemoriaFiscalFake::Dados &d = memoria().dados();
    const QDateTime agora = memoria().agora();
    QByteArray v;
    switch (n) {
    // The short form of the serial, its first 15 characters; register 40 gives it in full.
    case 0: v = serie.left(15); break;
    // Amounts travel as whole cents: 1234.56 becomes 123456, padded here to 18 digits.
    case 3: v = bcd(centavos(d.gt), 9); break;
    // The day's cancellations, discounts and surcharges.
    case 4: v = bcd(centavos(memoria().totaisDoDia().cancelamentos), 7); break;
    case 5: v = bcd(centavos(memoria().totaisDoDia().descontos), 7); break;
    case 30: v = bcd(centavos(memoria().totaisDoDia().acrescimos), 7); break;
    case 7: v = bcd(d.gnf, 3); break;
    case 9: v = bcd(d.crz, 2); break;
    case 10: v = bcd(d.cro, 2); break;
    case 11: v = bcd(1, 2); break;
    case 12: v = bcd(memoria().itens(), 2); break;
    case 14: case 15: v = bcd(1, 2); break;
    // Independent flags that add up: an open coupon (1) on a blocked day (8) would read 9.
    case 17: {
        int b = 0;
        if (memoria().cupomAberto())
            b |= 0x01;
        if (d.estado == Estado::Pagamento)
            b |= 0x02;
        if (memoria().dia() == MemoriaFiscalFake::Dia::Bloqueado)
            b |= 0x08;
        v = QByteArray(1, char(b));
        break;
    }
    case 22: v = bcd(centavos(memoria().totalPago()), 7); break;
    // Reads back what command 39 programmed.
    case 28: v = QByteArray(1, d.arredondaProgramado ? '\x01' : '\x00'); break;
    // Two digits for each part, day first: 5 March 2024, 14:07:09 becomes 05 03 24 14 07 09, six
    // bytes.
    case 23: v = bcdTexto(agora.toString(QStringLiteral("ddMMyyhhmmss")).toLatin1()); break;
    case 26:
        // Before the first Z there is no date to give, so the same six bytes are sent as zeros.
        v = bcdTexto(d.ultimaZ.isValid() ? d.ultimaZ.toString(QStringLiteral("ddMMyyhhmmss")).toLatin1() : "000000000000");
        break;
    case 27: v = bcdTexto(d.movimento.isValid() ? d.movimento.toString(QStringLiteral("ddMMyy")).toLatin1() : "000000"); break;
    case 40: v = serie; break;
    case 41: v = bcdTexto("010300"); break;
    case 42: v = "11111111000191"; break;
    case 43: v = "111111111111"; break;
    // Three areas: 20 names of 16 bytes, 20 totals of 7, and 20 flag bytes at the end. Names and
    // totals take 320 + 140 = 460 bytes, and padding to 600 puts the flags at their place, for 620
    // in all.
    case 49: {
        QByteArray nomes, totais;
        for (int p = 0; p < 20; ++p) {
            // value(p) gives empty text past the end of the list, so unused slots become 16
            // blanks.
            nomes += formas.value(p).leftJustified(16, ' ', true);
            totais += bcd(centavos(memoria().totalForma(zeros(p + 1, 2))), 7);
        }
        v = nomes + totais;
        v = v.leftJustified(600, '\0');
        // The first form is never marked: with three forms, slots 2 and 3 get 'U'. These are the
        // same forms that command 'B' accepts for a linked coupon.
        for (int p = 1; p <= 20; ++p)
            v += p >= 2 && p <= formas.size() ? 'U' : ' ';
        break;
    }
    case 33:
        // 50 records of a counter (2), a total (10) and a description (19): none programmed.
        for (int k = 0; k < 50; ++k)
            v += bcd(0, 2) + bcd(0, 10) + QByteArray(19, ' ');
        break;
    case 47: {
        // The withdrawal's and the supply's counters of the day at digits 113-116 and 117-120.
        const MemoriaFiscalFake::Reducao dia = memoria().totaisDoDia();
        v = bcdTexto(QByteArray(112, '0') + zeros(dia.naoFiscal("29").contador, 4) + zeros(dia.naoFiscal("30").contador, 4));
        break;
    }
    case 52: v = bcd(d.cdc, 2); break;
    case 54: v = bcd(d.grg, 3); break;
    case 55: v = bcd(d.ccf, 3); break;
    case 60: v = modelo; break;
    // estado holds a single value, so at most one of these two bits is set.
    case 65: {
        int b = 0;
        if (d.estado == Estado::NaoFiscal)
            b |= 0x01;
        if (d.estado == Estado::Relatorio)
            b |= 0x02;
        v = QByteArray(1, char(b));
        break;
    }
    default: break;
    }
    const int tam = tamanhoRegistro(n);
    // Text registers are filled with blanks, the others with NUL. Filling is on the right and
    // longer values are cut, so a BCD number narrower than its table size would be read as a
    // larger one.
    return v.leftJustified(tam, n == 40 || n == 42 || n == 43 || n == 44 || n == 60 || n == 0 ? ' ' : '\0', true);
}

namespace {

// Writes v into the digits from the 1-based position p, n digits wide.
void poe(QByteArray &digitos, int p, int n, qint64 v) { digitos.replace(p - 1, n, zeros(v, n)); }

} // namespace

// Fills a string of decimal digits by 1-based position; command 'X' packs the 1242 digits into 621
// bytes. Fields left unwritten stay zero.
QByteArray FakeBematechFiscal::ultimaReducaoMFD() const
{
    const MemoriaFiscalFake::Reducao &z = const_cast<FakeBematechFiscal *>(this)->memoria().dados().reducao;
    QByteArray d(1242, '0');
    poe(d, 3, 4, z.cro);
    poe(d, 7, 4, z.crz);
    poe(d, 11, 6, z.coo);
    poe(d, 17, 6, z.gnf);
    poe(d, 23, 6, z.ccf);
    poe(d, 29, 6, z.grg);
    poe(d, 289, 4, z.cdc);
    poe(d, 301, 18, centavos(z.gt));
    // The second rate (k = 1) goes to position 333 under code "02". There is room for 16 rates, as
    // 319 + 14 × 16 = 543 is where "II" starts.
    for (int k = 0; k < aliquotas.size(); ++k)
        poe(d, 319 + 14 * k, 14, centavos(z.total(zeros(k + 1, 2))));
    poe(d, 543, 14, centavos(z.total("II")));
    poe(d, 557, 14, centavos(z.total("NN")));
    poe(d, 571, 14, centavos(z.total("FF")));
    poe(d, 627, 14, centavos(z.descontos));
    poe(d, 655, 14, centavos(z.acrescimos));
    poe(d, 683, 14, centavos(z.cancelamentos));
    // Voucher entries 0 and 1, the withdrawal and the supply: counters, then totals.
    poe(d, 161, 4, z.naoFiscal("29").contador);
    poe(d, 165, 4, z.naoFiscal("30").contador);
    poe(d, 1103, 14, centavos(z.naoFiscal("29").total));
    poe(d, 1117, 14, centavos(z.naoFiscal("30").total));
    // replace counts from 0, unlike poe: the date fills digits 1237 to 1242, the last six. Without
    // a valid date they stay zeros.
    if (z.movimento.isValid())
        d.replace(1236, 6, z.movimento.toString(QStringLiteral("ddMMyy")).toLatin1());
    return d;
}

// Same source as the MFD form but another layout: 616 digits, 308 bytes once packed, with the
// counters reduced to the COO.
QByteArray FakeBematechFiscal::ultimaReducao() const
{
    const MemoriaFiscalFake::Reducao &z = const_cast<FakeBematechFiscal *>(this)->memoria().dados().reducao;
    QByteArray d(616, '0');
    // The grand total when the last Z closed its day: the day's sales are what it grew by since.
    poe(d, 3, 18, centavos(z.gt));
    poe(d, 21, 14, centavos(z.cancelamentos));
    poe(d, 35, 14, centavos(z.descontos));
    // Again 16 slots of 14 digits, from 113 up to 337, where "II" starts.
    for (int k = 0; k < aliquotas.size(); ++k)
        poe(d, 113 + 14 * k, 14, centavos(z.total(zeros(k + 1, 2))));
    poe(d, 337, 14, centavos(z.total("II")));
    poe(d, 351, 14, centavos(z.total("NN")));
    poe(d, 365, 14, centavos(z.total("FF")));
    poe(d, 569, 6, z.coo);
    // Offset 582 counts from 0, so the date takes digits 583 to 588, just before the surcharges at
    // 589.
    if (z.movimento.isValid())
        d.replace(582, 6, z.movimento.toString(QStringLiteral("ddMMyy")).toLatin1());
    poe(d, 589, 14, centavos(z.acrescimos));
    return d;
}

// Handles one frame: strips the FS, picks the command by its first byte and reads the arguments at
// fixed offsets counted from that byte. What changes the fiscal memory goes through resultado,
// except for the rounding programming, which is set here directly.
FakeReply FakeBematechFiscal::responde(const FakeFrame &f)
{
    const QByteArray &c = f.comando;
    if (c.isEmpty() || c.at(0) != FS)
        return FakeReply::Nak(); // the ESC generation's frames: this printer speaks MFD only
    const QByteArray b = c.mid(1);
    if (b.isEmpty())
        return recusa(1);
    MemoriaFiscalFake &m = memoria();
    const char k = b.at(0);
    // Control codes and printable letters share this switch. The cast keeps bytes above 127 from
    // turning negative where char is signed.
    switch (quint8(k)) {
    case 19: return ok();
    case 39:
        // Truncation or rounding of the item total, programmed with no document open.
        if (b.size() < 2)
            return recusa(3);
        if (m.dados().estado != MemoriaFiscalFake::Estado::Livre)
            return recusa(7);
        m.dados().arredondaProgramado = b.at(1) != 0;
        return ok();
    // A request without a register number is answered as register 0.
    case '#': return ok(registro(b.size() > 1 ? quint8(b.at(1)) : 0));
    case 0: return resultado(m.abre(b.mid(1).trimmed()), "abre");
    case '?': {
        // Rate, price ×1000 (9), quantity ×1000 (7), discount and surcharge in cents (10 each),
        // "01", twenty '0', unit (2), code NUL, description NUL.
        if (b.size() < 64)
            return recusa(3);
        MemoriaFiscalFake::Item i;
        // Offsets count the command byte as 0. A quantity of "0002500" with three decimals is 2.5,
        // and a discount of "0000000150" with two is 1.50.
        i.aliquota = b.mid(1, 2);
        i.unitario = numero(b.mid(3, 9), 3);
        i.qtd = numero(b.mid(12, 7), 3);
        i.desconto = numero(b.mid(19, 10), 2);
        i.acrescimo = numero(b.mid(29, 10), 2);
        i.unidade = b.mid(61, 2);
        // The first byte after the unit at 61 and 62; the 64-byte minimum above guarantees at
        // least one byte here.
        qsizetype p = 63;
        // ateNul advances p, so the code must be read before the description.
        i.codigo = ateNul(b, p);
        i.descricao = ateNul(b, p);
        // This item form carries no rounding indicator: the printer's programming decides.
        i.arredonda = m.dados().arredondaProgramado;
        // The three letter codes skip the index check. Other text must be a programmed index: "02"
        // passes with three rates, while "04", or text that is not a number and converts to 0, is
        // refused.
        const bool letra = i.aliquota == "FF" || i.aliquota == "II" || i.aliquota == "NN";
        const int indice = i.aliquota.toInt();
        if (!letra && (indice < 1 || indice > aliquotas.size()))
            return recusa(14);
        return resultado(m.vende(i), "item");
    }
    case 31: return resultado(m.cancelaItem(b.mid(1, 4).toInt()), "cancela item");
    // Byte 1 gives the direction: 'd' makes the amount negative, a discount, and anything else
    // leaves it positive. 'd' with "00000000000500" is -5.00.
    case ' ': {
        const double v = numero(b.mid(2, 14), 2);
        return resultado(m.subtotaliza(b.size() > 1 && b.at(1) == 'd' ? -v : v), "subtotal");
    }
    // Coupon and voucher share this command, and the document that is open decides which one
    // receives the payment. The index is checked before the state, so an unknown form gets 20 in
    // either case.
    case 'H': {
        const QByteArray forma = b.mid(1, 2);
        if (forma.toInt() < 1 || forma.toInt() > formas.size())
            return recusa(20);
        if (m.dados().estado == Estado::NaoFiscal)
            return resultado(m.pagaNaoFiscal(forma, numero(b.mid(3, 14), 2)), "pagamento");
        return resultado(m.paga(forma, numero(b.mid(3, 14), 2)), "pagamento");
    }
    case '"':
        // The voucher's close takes no text; the coupon's receives what follows the command byte.
        if (m.dados().estado == Estado::NaoFiscal)
            return resultado(m.fechaNaoFiscal(), "fecha");
        return resultado(m.fecha(b.mid(1)), "fecha");
    // Non-fiscal voucher: open, item by voucher index ("29" withdrawal, "30" supply), subtotal,
    // the payments and the close above; 'Q' cancels it.
    case 'M': return resultado(m.abreNaoFiscal(false), "abre");
    // The index is checked as a number but passed on as its two characters, the form in which "29"
    // and "30" are looked up for the totals.
    case 'N': {
        const int indice = b.mid(1, 2).toInt();
        if (indice < 1 || indice > 30)
            return recusa(102);
        return resultado(m.itemNaoFiscal(b.mid(1, 2), numero(b.mid(3, 14), 2)), "nao fiscal");
    }
    // Same sign rule as the coupon's subtotal, but the operation's name makes an invalid amount
    // answer 70 instead of 16.
    case 'O': {
        const double v = numero(b.mid(2, 14), 2);
        return resultado(m.subtotalizaNaoFiscal(b.size() > 1 && b.at(1) == 'd' ? -v : v), "nao fiscal");
    }
    case 'Q': return resultado(m.cancelaNaoFiscal(), "cancela");
    // Management report (cmd 20 alone or 'S' + index opens it, cmd 20 + text prints a block),
    // linked coupon ('B' opens it after a payment, 'C' + text), cmd 21 closes either.
    case 20:
        // The first block opens the report and later ones only add text. If the opening is
        // refused, its error is the answer and nothing is printed.
        if (m.dados().estado != Estado::Relatorio)
            if (const Erro e = m.abreNaoFiscal(true); e != Erro::Nenhum)
                return resultado(e, "abre");
        return resultado(m.textoRelatorio(b.mid(1)), "texto");
    case 'S': return resultado(m.abreNaoFiscal(true), "abre");
    case 'B': {
        const QByteArray desc = b.mid(1, 16).trimmed();
        // The form comes by name, not by index, and has to match an entry exactly once trimmed. -1
        // means unknown (20), while 0 is the first entry (28).
        const qsizetype p = formas.indexOf(desc);
        if (p < 1) // unknown, or Dinheiro: no linked coupon
            return recusa(p < 0 ? 20 : 28);
        return resultado(m.abreVinculado(), "abre");
    }
    case 'C':
        // Unlike command 20, this opens nothing by itself: without an open document the text is
        // refused.
        if (m.dados().estado != Estado::Relatorio)
            return recusa(28);
        return resultado(m.textoRelatorio(b.mid(1)), "texto");
    case 21: return resultado(m.fechaNaoFiscal(), "fecha");
    case 6: return resultado(m.leituraX(), "leitura x");
    case 5: return resultado(m.reducaoZ(), "reducao z");
    // Acknowledged without touching the memory, as is 'f' below.
    case 'F': return ok();
    case 14: return resultado(m.cancela(), "cancela");
    case 'f': return ok();
    case 30: return ok(bcd(m.dados().coo, 3));
    // The total of the current coupon in cents, 14 digits.
    case 29: return ok(bcd(centavos(m.dados().atual.total()), 7));
    // One byte with the number of rates, then 16 slots of two bytes, 33 in all: 1800 goes out as
    // 18 00, an unused slot as 00 00.
    case 26: {
        QByteArray r(1, char(aliquotas.size()));
        for (int p = 0; p < 16; ++p)
            r += bcd(aliquotas.value(p), 2);
        return ok(r);
    }
    case 'W': {
        // The day's partial totalizers: the rates from byte 1, exempt, not taxed and substitution
        // at 113, 120 and 127, withdrawals (voucher 29) at 393, supplies (30) at 400.
        QByteArray w(436, '\0');
        const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
        // Offsets count from 0 here, so the second rate is at bytes 7 to 13. Sixteen rates fill
        // the 112 bytes before the exempt total.
        for (int k = 0; k < aliquotas.size(); ++k)
            w.replace(7 * k, 7, bcd(centavos(dia.total(zeros(k + 1, 2))), 7));
        w.replace(112, 7, bcd(centavos(dia.total("II")), 7));
        w.replace(119, 7, bcd(centavos(dia.total("NN")), 7));
        w.replace(126, 7, bcd(centavos(dia.total("FF")), 7));
        w.replace(392, 7, bcd(centavos(dia.naoFiscal("29").total), 7));
        w.replace(399, 7, bcd(centavos(dia.naoFiscal("30").total), 7));
        return ok(w);
    }
    case 23: return ok(QByteArray(1, '\0'));
    case 'X': return ok(FakeBematech::bcd(ultimaReducaoMFD()));
    // The character after '>' picks the query; one that is not handled here leaves the switch and
    // is treated as an unknown command.
    case '>':
        if (b.startsWith(">7"))
            return ok(FakeBematech::bcd(ultimaReducao()));
        if (b.startsWith(">0"))
            return ok(QByteArray(1, '\0'));
        break;
    default: break;
    }
    // Commands without a case are reported by their first two bytes and still answered with
    // success, so the driver sees no refusal.
    desconhecido(b.left(2));
    return ok();
}
