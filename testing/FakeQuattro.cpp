/*
 * Plays a Quattro printer for a host under test: takeFrame cuts commands out of the byte stream,
 * and responde answers each at once from the fiscal memory or by changing it. Commands are told
 * apart by their leading digits, and some digits mean different things in a coupon and in a
 * voucher, so the order of the tests in responde matters. Status and registers are fixed-position
 * texts built by estado and registro, in which every value must keep its exact width.
 */
#include "testing/FakeQuattro.h"

bool FakeQuattro::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &)
{
    // Whatever comes before an ESC is handed over in controle, so the buffer then starts at ESC or
    // is empty.
    while (!buf.isEmpty() && buf.at(0) != '\x1B') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    // The first '}' ends the frame; there is no length or sum to check, and so no error to report.
    // Without one the bytes stay in buf for the next call.
    const qsizetype fim = buf.indexOf('}');
    if (buf.size() < 2 || fim < 0)
        return false;
    out.bruto = buf.left(fim + 1);
    buf.remove(0, fim + 1);
    // Drops ESC, the byte after it and the closing '}': a five-byte frame leaves a two-character
    // command such as "28".
    out.comando = out.bruto.mid(2, out.bruto.size() - 3);
    return true;
}

// --- the printer with its coupon ---------------------------------------------------------------

#include "testing/DiaFiscalFake.h"

#include <QDateTime>

namespace {
const QByteArray kAceito = ".+0000}";
// The code takes three digits, so 17 gives ".-0000ERRO:017}".
QByteArray recusa(int numero) { return ".-0000ERRO:" + campo::zeros(numero, 3) + "}"; }
// One rate entry is 16 characters: the three-letter code, five blanks, four digits and four
// blanks.
QByteArray aliquota(const char *t, const char *v) { return QByteArray(t) + "     " + v + "    "; }
} // namespace

FakeQuattroFiscal::FakeQuattroFiscal() : ImpressoraFiscalFake(std::make_unique<FakeQuattro>()) { liga(); }

FakeReply FakeQuattroFiscal::resposta(const QByteArray &corpo)
{
    FakeReply r;
    r.corpo = corpo;
    return r;
}

// The operation has already run as the argument; what is left is to report success through
// depoisDe or pick the code. Errors without a case, such as a missing item or an X due, answer 19.
FakeReply FakeQuattroFiscal::resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao)
{
    using Erro = MemoriaFiscalFake::Erro;
    switch (e) {
    case Erro::Nenhum: memoria().depoisDe(operacao); return resposta(kAceito);
    case Erro::CupomAberto: return resposta(recusa(17));
    case Erro::CupomFechado: return resposta(recusa(28));
    case Erro::ItemRecusado: return resposta(recusa(10));
    case Erro::ValorInvalido: return resposta(recusa(36));
    case Erro::FormaInexistente: return resposta(recusa(20));
    case Erro::RequerZ: return resposta(recusa(31));
    case Erro::Bloqueada: return resposta(recusa(32));
    default: return resposta(recusa(19));
    }
}

// The status block: items sold, the day's flags, the subtotal, the clock and what is left to pay.
QByteArray FakeQuattroFiscal::estado()
{
    const MemoriaFiscalFake::Dados &d = memoria().dados();
    const bool aberto = memoria().cupomAberto();
    // Positions here count from 0, while registro's count from 1. Each replacement is as long as
    // the stretch it covers; a longer or shorter text would shift every field after it.
    QByteArray s(130, '0');
    s.replace(0, 6, ".+" + campo::zeros(aberto ? d.atual.itens.size() : 0, 4));
    // The day: 'F' a Z due, 'S' closed by today's Z.
    s[17] = memoria().dia() == MemoriaFiscalFake::Dia::RequerZ ? 'F' : memoria().dia() == MemoriaFiscalFake::Dia::Bloqueado ? 'S' : 'N';
    s.replace(18, 12, campo::zeros(campo::centavos(aberto ? d.atual.total() : 0), 12));
    s[53] = 'N';
    // The '!' and ten digits of date and time fill the 11 places from 60 to 70.
    s.replace(60, 11, '!' + memoria().agora().toString(QStringLiteral("ddMMyyhhmm")).toLatin1());
    // Paying more than the total leaves 0, not a negative amount: a total of 10.00 with 4.00 paid
    // shows 6.00, with 12.00 paid 0.
    const double falta = aberto ? qMax(0.0, d.atual.total() - d.atual.pago()) : 0;
    s.replace(99, 12, campo::zeros(campo::centavos(falta), 12));
    s[123] = memoria().dia() == MemoriaFiscalFake::Dia::RequerX ? 'N' : 'S';
    s[129] = '}';
    return s;
}

// Returns an empty array when k names no register; responde relies on that to go on to its other
// commands.
QByteArray FakeQuattroFiscal::registro(const QByteArray &k)
{
    using campo::zeros;
    const MemoriaFiscalFake::Dados &d = memoria().dados();
    const QByteArray branco4(4, ' ');
    // The day's figures so far (they start again after each Z).
    const MemoriaFiscalFake::Reducao dia = memoria().totaisDoDia();
    const auto valor = [](double v, int n) { return zeros(campo::centavos(v), n); };
    // A register of 130 characters: ".+C" and zeros, the fields at their 1-based positions.
    const auto bloco = [](std::initializer_list<std::pair<int, QByteArray>> campos) {
        QByteArray r(130, '0');
        r.replace(0, 3, ".+C");
        for (const auto &[pos, v] : campos)
            r.replace(pos - 1, v.size(), v);
        r[129] = '}';
        return r;
    };
    // The rates' totals in blocks of 15 (code, amount), from 272's 95 on through 273 to 275.
    QByteArray taxas;
    // The two codes appear again in register 293 and in the list responde checks items against;
    // the three have to change together, or a rate would be sold but not reported.
    for (const char *t : {"T01", "T02"})
        taxas += QByteArray(t) + valor(dia.total(t), 12);
    // Room for 15 rates, 225 characters, of which two are filled. T01 is the block 272 shows, and
    // T02 starts at offset 15, which is position 8 of 273.
    taxas = taxas.leftJustified(15 * 15, '0');
    if (k == "271") {
        // Movement date, first COO of the day (none yet: the next one), grand total, gross
        // sales, cancellations (of items and of coupons), discounts, CCF.
        return bloco({{8, dataMovimentoFake(memoria()).toString(QStringLiteral("ddMMyy")).toLatin1()},
                      {14, zeros(dia.cooInicial > 0 ? dia.cooInicial : d.coo + 1, 4)},
                      {20, valor(d.gt, 17)},
                      {45, valor(dia.vendaBruta, 12)},
                      {61, valor(dia.cancelamentos, 12)},
                      {77, valor(0, 12)},
                      {93, valor(dia.descontos, 12)},
                      {121, zeros(d.ccf, 4)}});
    }
    if (k == "272")
        return bloco({{19, valor(dia.total("I  "), 12)},
                      {31, valor(dia.total("N  "), 12)},
                      {43, valor(dia.total("F  "), 12)},
                      {95, taxas.left(15)}});
    // The day's total of each payment form by slot, in blocks of 16 (4 unused, the amount in
    // 12), from 275's 8 on to 276's 55; the rates this printer holds end before them.
    QByteArray meios;
    // Ten slots make 160 characters. 275 takes 119 of them, seven whole blocks and the first 7
    // characters of the eighth, so the eighth form's amount continues at position 8 of 276.
    for (int i = 0; i < 10; ++i)
        meios += "0000" + valor(memoria().totalForma(zeros(i + 1, 2)), 12);
    // Each voucher's day by slot (index 11 on), in blocks of 16 (its counter in 4, the amount in
    // 12), from 276's 56 on through 277 and 278 to 279's 67.
    QByteArray vales;
    for (int i = 0; i < 20; ++i) {
        const MemoriaFiscalFake::TotalNaoFiscal n = dia.naoFiscal(zeros(i + 11, 2));
        vales += zeros(n.contador, 4) + valor(n.total, 12);
    }
    // The sum is the room in each register: four vouchers in 276, seven each in 277 and 278, and
    // the last two in 279, followed by zeros. Index 15, at offset 64, therefore opens 277.
    vales = vales.leftJustified(64 + 112 + 112 + 60, '0');
    if (k == "273" || k == "274")
        return bloco({{8, taxas.mid(15 + 115 * (k.at(2) - '3'), 115)}});
    if (k == "275")
        return bloco({{8, meios.left(119)}});
    if (k == "276")
        return bloco({{8, meios.mid(119, 48)}, {56, vales.left(64)}});
    if (k == "277" || k == "278")
        return bloco({{8, vales.mid(64 + 112 * (k.at(2) - '7'), 112)}});
    if (k == "279")
        return bloco({{8, vales.mid(288, 60)}, {76, valor(dia.acrescimos, 12)}});
    if (k == "27")
        return ".+C001" + QByteArray(20, '0') + "}";
    // Has to come after the registers above, since it matches every three-character 27x; here it
    // gives the others an all-zero block of the same 130 characters.
    if (k.startsWith("27") && k.size() == 3)
        return ".+C" + QByteArray(126, '0') + "}";
    if (k == "293")
        return ".+T" + QByteArray(45, ' ') + aliquota("T01", "1800") + aliquota("T02", "1200") + QByteArray(32, ' ') + "}";
    if (k == "294")
        return ".+T" + branco4 + QByteArray(112, ' ') + "}";
    if (k == "295") {
        QByteArray f;
        // Forms 1 to 3 are here and 4 to 10 in 296, the same ten slots as the totals. A slot past
        // the list is 15 blanks, so the length holds.
        for (int i = 0; i < 3; ++i)
            f += formas.value(i).leftJustified(15, ' ', true);
        return ".+T" + branco4 + QByteArray(64, ' ') + f + "}";
    }
    if (k == "296") {
        QByteArray f;
        for (int i = 3; i < 10; ++i)
            f += formas.value(i).leftJustified(15, ' ', true);
        return ".+T" + branco4 + f + "}";
    }
    if (k == "297" || k == "298" || k == "299") {
        // Vouchers 11.. in 15 characters each: 8 in 297 and 298, 4 in 299.
        const int de = (k.at(2) - '7') * 8;
        QByteArray c;
        for (int i = de; i < de + (k == "299" ? 4 : 8); ++i)
            c += comprovantes.value(i).leftJustified(15, ' ', true);
        return ".+T" + branco4 + c.leftJustified(120, ' ') + "}";
    }
    // Catches the 29x registers not built above, so it must stay last among them.
    if (k.startsWith("29") && k.size() == 3)
        return ".+T" + branco4 + QByteArray(120, '-') + "}";
    return {};
}

FakeReply FakeQuattroFiscal::responde(const FakeFrame &f)
{
    using Estado = MemoriaFiscalFake::Estado;
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &k = f.comando;
    if (k == "28")
        return resposta(estado());
    if (k == "5601")
        return resposta(".+01" + campo::zeros(d.crz, 4) + "}");
    if (k == "5602")
        return resposta(".+02" + campo::zeros(d.cro, 4) + "}");
    if (k == "5603")
        return resposta(".+03" + serie + "}");
    if (k == "5604")
        return resposta(".+0401.05}");
    if (k == "5605")
        return resposta(QByteArray(".+05") + (d.estado == Estado::NaoFiscal ? "S" : "N") + "}");
    // Three flags in one answer: an open coupon gives "SSN", an open report "SNS", and any other
    // state, a voucher included, "NNN".
    if (k == "5606")
        return resposta(QByteArray(".+06") + (m.cupomAberto() ? "SSN}" : d.estado == Estado::Relatorio ? "SNS}" : "NNN}"));
    if (k == "5608")
        return resposta(QByteArray(".+08") + (d.estado == Estado::Pagamento ? "S" : "N") + "N}");
    if (k == "5609")
        return resposta(".+09" + campo::zeros(d.coo, 4) + "}");
    if (k == "5610")
        return resposta(QByteArray(".+10") + (d.arredondaProgramado ? "S" : "N") + "}");
    if (k == "5701S" || k == "5701N") {
        // Rounding or truncation of the item total, programmed with no document open.
        if (d.estado != Estado::Livre)
            return resposta(recusa(12));
        // The fifth character is the setting itself. It stays in the memory's data and is copied
        // into each item at its sale, so changing it affects later items only.
        d.arredondaProgramado = k.at(4) == 'S';
        return resposta(kAceito);
    }
    if (k == "22")
        return resposta(".+G000}");
    if (k == "23")
        return resposta(kAceito);
    const QByteArray reg = registro(k);
    if (!reg.isEmpty())
        return resposta(reg);
    if (k.startsWith("17"))
        return resultado(m.abre(k.mid(2).trimmed()), "abre");
    // The fields add up to 2 + 13 + 7 + 9 + 12 + 1 + 23 + 3 = 70, so the checks and slices below
    // stay inside the command.
    if (k.startsWith("01") && k.size() >= 70) {
        // Code (13), quantity (7, 3 decimals), price (9, 3 decimals), 12 blanks, "~",
        // description (23), rate (3: "T01", "F  ").
        MemoriaFiscalFake::Item i;
        i.codigo = k.mid(2, 13).trimmed();
        i.qtd = campo::numero(k.mid(15, 7), 3);
        i.unitario = campo::numero(k.mid(22, 9), 3);
        if (k.at(43) != '~')
            return resposta(recusa(12));
        i.descricao = k.mid(44, 23).trimmed();
        // Not trimmed, because the blanks belong to the code: "F  " is what the list below holds
        // and what register 272 totals by.
        i.aliquota = k.mid(67, 3);
        // The item carries no rounding indicator: the printer's programming decides.
        i.arredonda = d.arredondaProgramado;
        static const QList<QByteArray> taxas = {"T01", "T02", "F  ", "I  ", "N  "};
        if (!taxas.contains(i.aliquota))
            return resposta(recusa(10));
        return resultado(m.vende(i), "item");
    }
    if (k.startsWith("02")) {
        // The discount is written on the last item, so the list must not be empty when last() is
        // called.
        if (!m.cupomAberto() || d.atual.itens.isEmpty())
            return resposta(recusa(28));
        d.atual.itens.last().desconto = campo::numero(k.mid(12, 12), 2);
        return resposta(kAceito);
    }
    if (k.startsWith("04"))
        return resultado(m.cancelaItem(k.mid(2, 3).toInt()), "cancela item");
    // "03" passes its amount negative and "11" positive. They also read it from different places:
    // 12 digits from index 12 here, 11 digits from index 8 there.
    if (k.startsWith("03"))
        return resultado(m.subtotaliza(-campo::numero(k.mid(12, 12), 2)), "subtotal");
    if (k.startsWith("11  0000"))
        return resultado(m.subtotaliza(campo::numero(k.mid(8, 11), 2)), "subtotal");
    // "10" and "05" serve both vouchers and coupons. The voucher branches come first, and the
    // coupon branches further down get what they leave.
    const bool naoFiscal = d.estado == Estado::NaoFiscal;
    if (k.startsWith("07") && naoFiscal)
        // The voucher's index (2), the value (12).
        return resultado(m.itemNaoFiscal(k.mid(2, 2), campo::numero(k.mid(4, 12), 2)), "item nao fiscal");
    if (k.startsWith("10") && k.size() >= 16 && naoFiscal)
        return resultado(m.pagaNaoFiscal(k.mid(2, 2), campo::numero(k.mid(4, 12), 2)), "pagamento");
    if (k == "05" && naoFiscal)
        return resultado(m.cancelaNaoFiscal(), "cancela");
    if (k == "13N")
        return resultado(m.leituraX(), "leitura x");
    if (k == "14N")
        return resultado(m.reducaoZ(), "reducao z");
    if (k.startsWith("10") && k.size() >= 16) {
        const QByteArray forma = k.mid(2, 2);
        // The index is range-checked as a number but passed on as its two digits, the form in
        // which registro looks the totals up.
        if (forma.toInt() < 1 || forma.toInt() > formas.size())
            return resposta(recusa(20));
        return resultado(m.pagaComSubtotal(forma, campo::numero(k.mid(4, 12), 2)), "pagamento");
    }
    if (k.startsWith("12")) {
        if (d.estado == Estado::NaoFiscal || d.estado == Estado::Relatorio)
            return resultado(m.fechaNaoFiscal(), "fecha nao fiscal");
        QByteArray rodape;
        // Each footer line: "0" and the line in the printer's 40 columns.
        for (qsizetype p = 2; p < k.size(); p += 41)
            rodape += k.mid(p + 1, 40).trimmed() + '\n';
        return resultado(m.fecha(rodape), "fecha");
    }
    if (k == "05") {
        // Once payment has begun the coupon is no longer cancelled here: the command is refused
        // with 19 and the memory isn't asked.
        if (d.estado == Estado::Pagamento)
            return resposta(recusa(19));
        return resultado(m.cancela(), "cancela");
    }
    if (k == "19")
        return resultado(m.abreNaoFiscal(false), "abre nao fiscal");
    // Only the last letter separates this from "13N": S opens a report that stays open until "08"
    // or "12" closes it, while N takes the X reading in one step.
    if (k == "13S")
        return resultado(m.abreNaoFiscal(true), "abre relatorio");
    if (k == "08")
        return resultado(m.fechaNaoFiscal(), "fecha nao fiscal");
    // Commands that match nothing above, or are too short for their branch, end here. They are
    // passed on by their first two characters and accepted, so the host carries on.
    desconhecido(k.left(2));
    return resposta(kAceito);
}
