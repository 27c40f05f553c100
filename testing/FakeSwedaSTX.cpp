/*
 * Cuts the STX wire into frames and plays a printer with a coupon on top of it. takeFrame takes
 * one summed frame out of the receive buffer and splits it into sequence, command and fields.
 * responde tests the command in a fixed order and hands its values to the fiscal memory; resultado
 * turns the memory's verdict into a numeric code, and bloco wraps code and data in an answer. The
 * phase of the sale lives in the memory's state, so one command can take different branches.
 * Registers and Z data are composed at each request from that memory and the printer's tables.
 */
#include "testing/FakeSwedaSTX.h"

namespace {
// Keeps the low eight bits of the sum, so it wraps: 0xF0 + 0x20 = 0x110 gives 0x10. Frames
// received and blocks sent both sum from STX to ETX inclusive.
char soma(const QByteArray &b)
{
    quint32 s = 0;
    for (char c : b)
        s += quint8(c);
    return char(s & 0xFF);
}
} // namespace

// False has two meanings. With erro untouched the frame is still incomplete and stays in buf for a
// later call; with erro set the sum did not match, and the frame has already left buf, so it is
// not parsed again.
bool FakeSwedaSTX::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    // Bytes ahead of STX, such as the host's acknowledgements of blocks, move to controle so that
    // the frame starts at index 0, which the fixed offsets below rely on.
    while (!buf.isEmpty() && buf.at(0) != '\x02') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype etx = buf.indexOf('\x03');
    // The sum byte comes after ETX, so ETX alone does not complete a frame: with ETX at index 7
    // the buffer must hold 9 bytes.
    if (etx < 0 || buf.size() < etx + 2)
        return false;
    out.bruto = buf.left(etx + 2);
    buf.remove(0, etx + 2);
    if (soma(out.bruto.left(etx + 1)) != out.bruto.at(etx + 1)) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.seq = quint8(out.bruto.at(1));
    // The command lies between the sequence byte and ETX. For "34|A4" ETX is at index 7, so five
    // bytes are taken from index 2 and campos becomes "34", "A4".
    out.comando = out.bruto.mid(2, etx - 2);
    out.campos = out.comando.split('|');
    return true;
}

QByteArray FakeSwedaSTX::bloco(int seq, const QByteArray &tarefa, char tipo, int codigo, const QByteArray &dados)
{
    // The code is padded to four digits (20 travels as "0020") and the task cut to two characters,
    // which keeps the data starting at the tenth byte.
    const QByteArray b = '\x02' + QByteArray(1, char(seq)) + tarefa.left(2) + tipo
                         + QByteArray::number(codigo).rightJustified(4, '0') + dados + '\x03';
    return b + soma(b);
}

QByteArray FakeSwedaSTX::blocoDados(int seq, const QByteArray &tarefa, const QByteArray &dados)
{
    const QByteArray b = '\x02' + QByteArray(1, char(seq)) + tarefa.left(2) + '>' + '1' + dados + '\x03';
    return b + soma(b);
}

// --- the printer with its coupon ---------------------------------------------------------------

#include "testing/DiaFiscalFake.h"

#include <QDateTime>
#include <cctype>

namespace {
// Reads a number written with a decimal comma: dots are dropped as thousands marks before the
// comma becomes the point, so "1.234,56" gives 1234.56. In the other order the decimal point would
// be removed too.
double decimal(QByteArray v) { return v.replace('.', "").replace(',', '.').toDouble(); }
QByteArray centavos(double v, int n) { return campo::zeros(campo::centavos(v), n); }
} // namespace

FakeSwedaSTXFiscal::FakeSwedaSTXFiscal() : ImpressoraFiscalFake(std::make_unique<FakeSwedaSTX>()) { liga(); }

// The answer repeats the request's sequence byte and the first two characters of its command as
// the task, so "34|A4" is answered under task "34".
FakeReply FakeSwedaSTXFiscal::bloco(const FakeFrame &f, int codigo, const QByteArray &dados)
{
    FakeReply r;
    r.corpo = FakeSwedaSTX::bloco(f.seq, f.comando.left(2), '+', codigo, dados);
    return r;
}

// The memory has already acted when this runs; e is its verdict. Only a success is reported to
// depoisDe, and an error without a case of its own answers 22.
FakeReply FakeSwedaSTXFiscal::resultado(const FakeFrame &f, MemoriaFiscalFake::Erro e, const QByteArray &operacao)
{
    using Erro = MemoriaFiscalFake::Erro;
    switch (e) {
    case Erro::Nenhum: memoria().depoisDe(operacao); return bloco(f, 0);
    case Erro::CupomAberto: return bloco(f, 20);
    case Erro::CupomFechado: return bloco(f, 21);
    case Erro::ItemRecusado: return bloco(f, 30);
    case Erro::ItemInexistente: return bloco(f, 31);
    case Erro::FormaInexistente: return bloco(f, 40);
    case Erro::RequerZ: return bloco(f, 60);
    case Erro::Bloqueada: return bloco(f, 59);
    default: return bloco(f, 22);
    }
}

// Adds up the day's totals that belong to taxa, or gives 0 when none matches. Totals are filed
// under the code the item was sold with, so the table's "1800" has to be compared with "T18,00%":
// the text between T and % reads as 18.0, times 100 is 1800. qRound absorbs the floating-point
// residue of that product. A taxa starting with a letter, such as "F1", is compared as it stands.
double FakeSwedaSTXFiscal::total(const MemoriaFiscalFake::Reducao &z, const QByteArray &taxa)
{
    const bool letra = !taxa.isEmpty() && !std::isdigit(uchar(taxa.at(0)));
    double t = 0;
    for (const auto &[codigo, v] : z.porAliquota) {
        if (letra ? codigo == taxa
                  : codigo.startsWith('T') && codigo.endsWith('%')
                        && qRound(decimal(codigo.mid(1, codigo.size() - 2)) * 100) == taxa.toInt())
            t += v;
    }
    return t;
}

QByteArray FakeSwedaSTXFiscal::dadosReducao(bool doDia)
{
    using campo::zeros;
    MemoriaFiscalFake &m = memoria();
    const MemoriaFiscalFake::Dados &d = m.dados();
    // A copy, so filling in the day's counters below leaves the stored last Z unchanged.
    MemoriaFiscalFake::Reducao z = d.reducao;
    if (doDia) {
        z = m.totaisDoDia();
        z.crz = d.crz, z.cro = d.cro, z.coo = d.coo, z.gt = d.gt;
        z.movimento = dataMovimentoFake(m);
        // With no document yet today, the first one will be the next number: a COO of 41 gives 42.
        if (z.cooInicial == 0)
            z.cooInicial = d.coo + 1;
    }
    // From position 17 of the answer (the data begin at 10): the identification, the counters
    // and dates at their places, then each total after its key of five characters.
    QByteArray t(7 + 400, ' ');
    // Writes v at a 1-based position counted after the seven leading blanks: position 51 lands at
    // index 57. Each value must have its exact width and fit the 407 bytes, or the total keys that
    // follow would shift.
    const auto poe = [&](int pos, const QByteArray &v) { t.replace(7 + pos - 1, v.size(), v); };
    poe(51, serie.leftJustified(22, ' ', true));
    poe(73, "001");
    poe(168, zeros(z.crz, 4));
    if (z.emissao.isValid())
        poe(172, z.emissao.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")).toLatin1());
    poe(193, zeros(z.coo, 6));
    if (z.movimento.isValid())
        poe(199, z.movimento.toString(QStringLiteral("dd/MM/yyyy")).toLatin1());
    poe(210, zeros(z.cooInicial, 6));
    poe(216, zeros(z.cro, 4));
    // Net sale: gross 100.00 less 10.00 cancelled and 5.00 discount is written as 8500 cents,
    // zero-filled to 18 digits.
    poe(272, centavos(z.vendaBruta - z.cancelamentos - z.descontos, 18));
    poe(344, centavos(0, 18));
    QByteArray chaves;
    // Each entry takes 23 characters, the key padded to 5 and the value 18. "T" plus a four-digit
    // rate fills the key exactly.
    const auto chave = [&](const QByteArray &k, double v) { chaves += k.leftJustified(5, ' ') + centavos(v, 18); };
    chave("GT", z.gt);
    chave("VB", z.vendaBruta);
    chave("DT", z.descontos);
    chave("AT", z.acrescimos);
    chave("CT", z.cancelamentos);
    // Rates sit side by side, four digits each: "18001200" yields T1800 and T1200. The bound skips
    // an incomplete group at the end.
    for (int k = 0; k + 4 <= aliquotas.size(); k += 4)
        chave("T" + aliquotas.mid(k, 4), total(z, aliquotas.mid(k, 4)));
    for (const char *n : {"F1", "I1", "N1"})
        chave(n, total(z, n));
    return t + chaves;
}

// Builds the data of one register as fixed-width text without separators, so widths and order are
// the whole format. A name that matches nothing gives empty data, which responde still sends with
// code 0.
QByteArray FakeSwedaSTXFiscal::registro(const QByteArray &nome)
{
    using campo::zeros;
    MemoriaFiscalFake &m = memoria();
    const MemoriaFiscalFake::Dados &d = m.dados();
    const bool aberto = m.cupomAberto();
    const QDateTime agora = m.agora();
    if (nome == "I1") {
        // Offsets here count from 0: model at 21, serial at 50, version at 72, the letter at 81.
        // The serial is cut to 22 characters so that it cannot push the version along.
        QByteArray i1(90, ' ');
        i1.replace(21, 21, QByteArray("ST200").leftJustified(21));
        i1.replace(50, 22, serie.leftJustified(22, ' ', true));
        i1.replace(72, 9, "01.00.05 ");
        i1[81] = 'E';
        return i1;
    }
    if (nome == "H2")
        return QByteArray("00001") + "0001" + "SS" + "0S";
    if (nome == "U2")
        return "3";
    if (nome == "R2") {
        QByteArray r2(48, '0');
        r2[35] = 'A';
        r2.replace(36, 2, "01");
        r2.replace(44, 4, "0048");
        return r2;
    }
    // 54 digits in all; the COO starts at offset 32, after two counters of 4 and four of 6.
    if (nome == "A4")
        return zeros(d.cro, 4) + zeros(d.crz, 4) + zeros(d.gnf, 6) + zeros(d.grg, 6) + zeros(d.ccf, 6) + zeros(0, 6)
               + zeros(d.coo, 6) + zeros(d.cdc, 4) + zeros(0, 4) + zeros(0, 4) + zeros(0, 4);
    // The day's figures so far (they start again after each Z).
    const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
    if (nome == "A1")
        return centavos(d.gt, 18) + QByteArray(14, '0') + centavos(dia.vendaBruta, 14);
    if (nome == "D1") {
        // Surcharges, discounts, cancellations, then F1-F3, N1-N3, I1-I3 (13 digits each).
        QByteArray d1 = centavos(dia.acrescimos, 13) + centavos(dia.descontos, 13) + centavos(dia.cancelamentos, 13);
        for (const char *n : {"F1", "F2", "F3", "N1", "N2", "N3", "I1", "I2", "I3"})
            d1 += centavos(total(dia, n), 13);
        return d1;
    }
    if (nome == "D2") {
        // Each ICMS rate's total in the table's order.
        QByteArray d2;
        for (int k = 0; k + 4 <= aliquotas.size(); k += 4)
            d2 += centavos(total(dia, aliquotas.mid(k, 4)), 13);
        return d2;
    }
    // Clock of 19 characters and two blanks, so the movement date starts at offset 21.
    if (nome == "A2")
        return agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")).toLatin1() + "  "
               + dataMovimentoFake(m).toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
    if (nome == "I8")
        return agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")).toLatin1() + "N";
    if (nome == "L1") {
        QByteArray l1(70, '0');
        // Total and amount paid are shown only while a coupon is open; otherwise both fields stay
        // at zero, whatever d.atual holds.
        l1.replace(25, 13, centavos(aberto ? d.atual.total() : 0, 13));
        l1.replace(51, 13, centavos(aberto ? d.atual.pago() : 0, 13));
        return l1;
    }
    if (nome == "L2")
        return zeros(aberto ? m.itens() : 0, 4);
    if (nome == "L8")
        return "0000";
    if (nome == "D4")
        return aliquotas;
    if (nome == "E4")
        return {};
    if (nome == "B4") {
        QByteArray b;
        for (const QByteArray &fp : formas)
            b += fp.leftJustified(21, ' ', true);
        return b;
    }
    if (nome == "B2")
        return QByteArray(formas.size(), '0');
    if (nome == "B8") {
        // Each payment form's total of the day, in the table's order.
        QByteArray b8;
        // Payment forms are numbered from 1 in the memory, so index 0 of the table is asked for as
        // "01". The vouchers below follow the same rule.
        for (int k = 0; k < formas.size(); ++k)
            b8 += centavos(m.totalForma(zeros(k + 1, 2)), 13);
        return b8;
    }
    if (nome == "H8")
        return "111000";
    if (nome == "C4") {
        // 20 characters each: a flag, the description (19).
        QByteArray c;
        for (const QByteArray &n : comprovantes)
            c += '0' + n.leftJustified(19, ' ', true);
        return c;
    }
    if (nome == "C2" || nome == "C8") {
        // Each voucher's day in the table's order: totals of 13, counters of 4.
        const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
        QByteArray c;
        for (int k = 0; k < comprovantes.size(); ++k) {
            const MemoriaFiscalFake::TotalNaoFiscal n = dia.naoFiscal(zeros(k + 1, 2));
            c += nome == "C2" ? centavos(n.total, 13) : zeros(n.contador, 4);
        }
        return c;
    }
    if (nome == "F1" || nome == "F2" || nome == "N2" || nome == "H4")
        return {};
    if (nome == "G64")
        return QByteArray("01") + QByteArray("11.111.111/0001-91").leftJustified(18) + QByteArray("111.111.111.111").leftJustified(21)
               + QByteArray(21, ' ');
    // Has to come after the exact names: the other registers of these four families answer 160
    // zeros, and tested earlier this would hide D1, B4, C4 and the rest.
    if (nome.startsWith("D") || nome.startsWith("E") || nome.startsWith("B") || nome.startsWith("C"))
        return QByteArray(160, '0');
    return {};
}

// The first matching branch answers. Branches that need an open voucher stand before the coupon's
// branches for the same commands, and a refusal found here returns before the memory is touched.
FakeReply FakeSwedaSTXFiscal::responde(const FakeFrame &f)
{
    using Estado = MemoriaFiscalFake::Estado;
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &c = f.comando;
    const QList<QByteArray> &p = f.campos; // p[0] is the command
    if (c == "34") {
        // The mode: 'A' working, 'B' closed by today's Z, 'C' a Z due.
        const char modo = m.dia() == MemoriaFiscalFake::Dia::Bloqueado ? 'B' : m.dia() == MemoriaFiscalFake::Dia::RequerZ ? 'C' : 'A';
        char doc = 'A';
        quint8 f13 = 0;
        if (d.estado == Estado::Venda)
            doc = 'C', f13 = 0x10;
        else if (d.estado == Estado::Pagamento)
            doc = 'C', f13 = 0x20;
        else if (d.estado == Estado::NaoFiscal)
            doc = 'D';
        else if (d.estado == Estado::Relatorio)
            doc = 'I';
        // Nine bytes: mode, document, a zero byte, the phase flag and five '0' digits. A coupon
        // taking items on a normal day gives 'A', 'C', 0x00, 0x10; in payment the flag is 0x20.
        return bloco(f, 0, QByteArray(1, modo) + doc + char(0) + char(f13) + "00000");
    }
    if (c.startsWith("34|"))
        return bloco(f, 0, registro(c.mid(3)));
    if (c.startsWith("65|")) {
        // 9999 the last Z (or its number), 0000 the day in progress; the fiscal memory keeps the last.
        const int n = c.mid(3).toInt();
        // Only one Z is kept. With a last CRZ of 12, "65|12" and "65|9999" both return it, "65|11"
        // is refused with 22, and "65|0000" reads the day so far.
        if (n != 0 && n != 9999 && n != d.reducao.crz)
            return bloco(f, 22);
        return bloco(f, 0, dadosReducao(n == 0));
    }
    if (c == "01")
        return resultado(f, m.abre(), "abre");
    if (c.startsWith("12|"))
        return bloco(f, 0);
    if (c.startsWith("02|")) {
        // Quantity, code, price, unit, rate ("T18,00%", "F1"), description[, A|T]: decimals
        // with a comma.
        MemoriaFiscalFake::Item i;
        i.qtd = decimal(p.value(1));
        i.codigo = p.value(2);
        i.unitario = decimal(p.value(3));
        i.unidade = p.value(4);
        i.aliquota = p.value(5);
        i.descricao = p.value(6);
        i.arredonda = p.value(7) == "A";
        const QByteArray a = i.aliquota;
        // Totaliser codes pass on their first letter alone; a percentage must be found in the rate
        // table.
        bool ok = a.startsWith('F') || a.startsWith('I') || a.startsWith('N');
        if (a.startsWith('T') && a.endsWith('%')) {
            // Brings the rate to the table's form: "T7,00%" becomes 700, then "0700". Without the
            // padding, rates below 10% would never match.
            const QByteArray v = QByteArray::number(qRound(decimal(a.mid(1, a.size() - 2)) * 100)).rightJustified(4, '0');
            for (int k = 0; k + 4 <= aliquotas.size(); k += 4)
                ok = ok || aliquotas.mid(k, 4) == v;
        }
        if (!ok)
            return bloco(f, 32);
        return resultado(f, m.vende(i), "item");
    }
    if (c.startsWith("03|") || c.startsWith("04|")) {
        if (!m.cupomAberto() || d.atual.itens.isEmpty())
            return bloco(f, 21);
        // Sets the last item's adjustment, replacing an earlier one: "04|5,00" stores 5.00 and
        // "03|5,00" stores -5.00.
        d.atual.itens.last().desconto = (c.startsWith("04") ? 1 : -1) * decimal(p.value(1));
        return bloco(f, 0);
    }
    if (c.startsWith("05|"))
        return resultado(f, m.cancelaItem(p.value(1).toInt()), "cancela item");
    if (c.startsWith("55|") || c.startsWith("54|")) {
        if (d.estado != Estado::Venda)
            return bloco(f, 21);
        // Only kept here, positive for 54 and negative for 55; the later "64" passes it to
        // subtotaliza. That is why it is accepted in the sale phase alone.
        d.atual.descontoAcrescimo = (c.startsWith("55") ? -1 : 1) * decimal(p.value(1));
        return bloco(f, 0);
    }
    const bool naoFiscal = d.estado == Estado::NaoFiscal;
    if (c.startsWith("21|") && naoFiscal) {
        // The voucher by its description, the value.
        const qsizetype i = comprovantes.indexOf(p.value(1).trimmed());
        if (i < 0)
            return bloco(f, 41);
        // The position in the table becomes the voucher's code: "SANGRIA" at index 1 is booked as
        // "02".
        return resultado(f, m.itemNaoFiscal(campo::zeros(i + 1, 2), decimal(p.value(2))), "item nao fiscal");
    }
    if (c == "64" && naoFiscal)
        return resultado(f, m.subtotalizaNaoFiscal(0), "subtotal");
    if (c.startsWith("06|") && naoFiscal)
        return resultado(f, m.pagaNaoFiscal(campo::zeros(p.value(1).toInt(), 2), decimal(p.value(2))), "pagamento");
    if (c == "08" && naoFiscal)
        return resultado(f, m.cancelaNaoFiscal(), "cancela");
    if (c == "15")
        return resultado(f, m.leituraX(), "leitura x");
    if (c == "16" || c.startsWith("16|"))
        return resultado(f, m.reducaoZ(), "reducao z");
    if (c == "64") {
        const double ajuste = d.atual.descontoAcrescimo;
        return resultado(f, m.subtotaliza(ajuste), "subtotal");
    }
    if (c.startsWith("06|")) {
        const int k = p.value(1).toInt();
        // Text that is not a number reads as 0, so it is refused with 40 like a number past the
        // table.
        if (k < 1 || k > formas.size())
            return bloco(f, 40);
        return resultado(f, m.paga(campo::zeros(k, 2), decimal(p.value(2))), "pagamento");
    }
    if (c.startsWith("07|") || c == "07") {
        // A management report closes here as well, which is why the state is tested again:
        // naoFiscal covers vouchers only.
        if (d.estado == Estado::NaoFiscal || d.estado == Estado::Relatorio)
            return resultado(f, m.fechaNaoFiscal(), "fecha nao fiscal");
        return resultado(f, m.fecha(c.mid(3)), "fecha");
    }
    if (c == "08")
        return resultado(f, m.cancela(), "cancela");
    if (c.startsWith("43|"))
        return resultado(f, m.abreNaoFiscal(true), "abre relatorio");
    if (c == "20")
        return resultado(f, m.abreNaoFiscal(false), "abre nao fiscal");
    if (c.startsWith("56|") || c.startsWith("23|"))
        return bloco(f, 0);
    // An unknown command is reported by its first two characters and still answered with code 0,
    // so the driver's sequence goes on.
    desconhecido(c.left(2));
    return bloco(f, 0);
}
