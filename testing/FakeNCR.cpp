/*
 * Plays the printer's end of the NCR wire for a host under test. takeFrame cuts the incoming bytes
 * into frames, responde applies each command to the fiscal memory or has dados read an answer out
 * of it, and resposta or can packs the result. A command packet brings no answer at once: the
 * bytes wait in m_pendente until the host polls with ENQ. The next command overwrites them, so a
 * host has to poll between commands if it wants each answer.
 */
#include "testing/FakeNCR.h"

namespace {
// Adds the bytes modulo 256: 0xF0 and 0x20 make 0x110, which is sent as 0x10. Both directions use
// it, and in both the leading SOH stays out of the sum.
char soma(const QByteArray &b)
{
    quint32 s = 0;
    for (char c : b)
        s += quint8(c);
    return char(s & 0xFF);
}
} // namespace

bool FakeNCR::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    // Bytes that can't start a frame go to controle in arrival order, so what follows begins at
    // SOH, ENQ or SYN.
    while (!buf.isEmpty() && buf.at(0) != '\x01' && buf.at(0) != '\x05' && buf.at(0) != '\x16') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    if (buf.isEmpty())
        return false;
    if (buf.at(0) != '\x01') {
        out.comando = buf.left(1);
        out.bruto = out.comando;
        buf.remove(0, 1);
        return true;
    }
    // The length sits at index 3, so nothing can be measured before four bytes are there.
    // Returning false with erro untouched means the packet is still incomplete, and buf keeps it
    // for the next call.
    if (buf.size() < 4)
        return false;
    const int n = quint8(buf.at(3));
    // SOH, sequence, command, length and sum make five bytes around the n of data. With n = 2 the
    // packet is 7 bytes long, the sum covers indexes 1 to 5 and is itself at index 6.
    if (buf.size() < 5 + n)
        return false;
    out.bruto = buf.left(5 + n);
    // The packet leaves the buffer before its sum is checked, so a bad one is reported once and
    // the next call starts on the bytes after it.
    buf.remove(0, 5 + n);
    if (soma(out.bruto.mid(1, 3 + n)) != out.bruto.at(4 + n)) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.seq = quint8(out.bruto.at(1));
    // The command byte becomes decimal text: 0x16 inside a packet gives "22", while a bare SYN
    // stays the raw byte. That is how responde tells the closing of a document from a
    // synchronisation.
    out.comando = QByteArray::number(quint8(out.bruto.at(2)));
    const QByteArray bloco = out.bruto.mid(4, n);
    if (!bloco.isEmpty()) {
        if (!bloco.endsWith('\\')) {
            erro = QStringLiteral("parâmetros sem a barra final");
            return false;
        }
        // The last bar goes first, because it ends a parameter and doesn't separate two; splitting
        // with it would add an empty field at the end. "4\" gives one field, "1\2\" gives two.
        out.campos = bloco.left(bloco.size() - 1).split('\\');
    }
    return true;
}

QByteArray FakeNCR::resposta(int seq, int cmd, const QByteArray &dados)
{
    // Answers carry a two-byte length, low byte first, where command packets have one byte: 300
    // bytes of data are announced as 0x2C 0x01. Starting from an empty QByteArray makes each +
    // append a byte instead of adding char values.
    const QByteArray corpo = QByteArray() + char(seq) + char(cmd) + char(dados.size() & 0xFF)
                             + char((dados.size() >> 8) & 0xFF) + dados;
    return '\x01' + corpo + soma(corpo);
}

QByteArray FakeNCR::can(int grupo, int detalhe)
{
    // The explicit size 3 keeps the two zero bytes; built from the bare literal, the array would
    // end after 0x18. The packet is five bytes and has neither length nor sum.
    return QByteArray("\x18\x00\x00", 3) + char(grupo) + char(detalhe);
}

// --- the printer with its coupon ---------------------------------------------------------------

#include "testing/DiaFiscalFake.h"

#include <QDateTime>

namespace {
// The answer data: each field blank-padded to its width.
QByteArray larguras(const QList<int> &w, const QList<QByteArray> &f)
{
    // A missing field comes out as blanks and one that is too long is cut, so the length depends
    // on the widths alone. Command 1 gives just the serial number and still answers 100
    // characters.
    QByteArray r;
    for (int i = 0; i < w.size(); ++i)
        r += f.value(i).leftJustified(w.at(i), ' ', true);
    return r;
}
// Takes its argument by value because replace changes it in place. Text that isn't a number, or an
// absent parameter, reads as 0.
double numero(QByteArray v) { return v.replace(',', '.').toDouble(); }
} // namespace

FakeNCRFiscal::FakeNCRFiscal() : ImpressoraFiscalFake(std::make_unique<FakeNCR>()) { liga(); }

// Turns the outcome of a memory operation into the bytes to keep. The operation has already run by
// then, as it is the call in the argument; depoisDe follows only when it succeeded. Errors without
// a case of their own share 12/3.
QByteArray FakeNCRFiscal::resultado(const FakeFrame &f, MemoriaFiscalFake::Erro e, const QByteArray &operacao)
{
    using Erro = MemoriaFiscalFake::Erro;
    switch (e) {
    case Erro::Nenhum: memoria().depoisDe(operacao); return FakeNCR::resposta(f.seq, f.comando.toInt(), {});
    case Erro::CupomAberto: return FakeNCR::can(12, 2);
    case Erro::CupomFechado: return FakeNCR::can(12, 15);
    case Erro::ItemRecusado: return FakeNCR::can(13, 1);
    case Erro::ItemInexistente: return FakeNCR::can(13, 4);
    case Erro::FormaInexistente: return FakeNCR::can(14, 1);
    case Erro::RequerZ: return FakeNCR::can(9, 253);
    case Erro::Bloqueada: return FakeNCR::can(9, 255);
    case Erro::RequerX: return FakeNCR::can(9, 1);
    default: return FakeNCR::can(12, 3);
    }
}

// Builds the data part of a query's answer without wrapping it. When recusa comes back true the
// return value is instead a complete CAN packet, which must not go through resposta.
QByteArray FakeNCRFiscal::dados(int cmd, const QList<QByteArray> &p, bool &recusa)
{
    using Estado = MemoriaFiscalFake::Estado;
    using campo::zeros;
    MemoriaFiscalFake &m = memoria();
    const MemoriaFiscalFake::Dados &d = m.dados();
    const QDateTime agora = m.agora();
    const QByteArray hoje = agora.toString(QStringLiteral("ddMMyy")).toLatin1();
    recusa = false;
    // The day's figures so far (they start again after each Z), by the tax type the items were
    // sold under (1 taxed at a rate, 2 exempt, 3 replaced, 4 not taxed) and the rate.
    const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
    const auto total = [&](char tipo, double taxa = -1) {
        double t = 0;
        // The keys are those command 30 builds, such as "1 18,00": type, blank, rate from index 2.
        // Rates are compared as whole hundredths, so "18" and "18,00" both match 1800, and a
        // negative taxa takes every rate of the type.
        for (const auto &[codigo, v] : dia.porAliquota)
            if (codigo.startsWith(tipo) && (taxa < 0 || qRound(numero(codigo.mid(2)) * 100) == qRound(taxa * 100)))
                t += v;
        return zeros(campo::centavos(t), 18);
    };
    switch (cmd) {
    case 1: return larguras({20, 1, 20, 7, 20, 19, 6, 6, 1}, {serie});
    case 7: return "001";
    case 3: return larguras({3, 20, 20, 20, 18, 6, 6, 1}, {"001", "11111111000191", "111111111111"});
    case 12: return larguras({6, 6, 1}, {hoje, agora.toString(QStringLiteral("hhmmss")).toLatin1(), "0"});
    case 60: {
        // The last Z's movement day.
        const QByteArray z = d.diaFechado.isValid() ? d.diaFechado.toString(QStringLiteral("ddMMyy")).toLatin1() : "000000";
        return larguras({1, 6, 6, 6, 1, 4, 6, 3, 18, 6}, {"0", z});
    }
    case 63: return "0";
    case 64: {
        QByteArray doc = "15", fase = "00";
        if (d.estado == Estado::Venda)
            doc = "04", fase = "02";
        else if (d.estado == Estado::Pagamento)
            doc = "04", fase = "04";
        else if (d.estado == Estado::Relatorio)
            doc = "14";
        else if (d.estado == Estado::NaoFiscal)
            doc = "07";
        return larguras({2, 2, 4, 1, 1}, {doc, fase});
    }
    case 65: {
        // "9" a Z due; "1" with no movement date: no day open (blocked till the next one).
        if (m.dia() == MemoriaFiscalFake::Dia::Bloqueado)
            return larguras({1, 6}, {"1", "000000"});
        return larguras({1, 6}, {m.dia() == MemoriaFiscalFake::Dia::RequerZ ? "9" : "0",
                                 dataMovimentoFake(m).toString(QStringLiteral("ddMMyy")).toLatin1()});
    }
    // Still "1" after a coupon has closed, as long as it was the last document and isn't
    // cancelled.
    case 68: return m.cupomAberto() || (d.ultimoFoiCupom && !d.atual.cancelado) ? "1" : "0";
    case 69: {
        const int qual = p.value(0).toInt();
        switch (qual) {
        case 1: return total('2');
        case 2: return total('3');
        case 3: return total('4');
        case 7: return zeros(campo::centavos(dia.descontos), 18);
        case 8: return zeros(campo::centavos(dia.acrescimos), 18);
        case 9: return zeros(campo::centavos(dia.cancelamentos), 18);
        // Any other selector, a missing one included, gets the grand total, which unlike the cases
        // above isn't limited to the day.
        default: return zeros(campo::centavos(d.gt), 18);
        }
    }
    case 70: {
        if (!m.cupomAberto()) {
            recusa = true;
            return FakeNCR::can(12, 15);
        }
        const QByteArray qual = p.value(0);
        const double v = qual == "95" ? d.atual.total() : qual == "98" ? d.atual.pago() : 0;
        return zeros(campo::centavos(v), 18);
    }
    case 71: {
        // The grand total before the day's sales (the coupon in progress already counts in it).
        return zeros(campo::centavos(m.gtInicial()), 18);
    }
    // The day's total of a rate, in cents.
    case 72: return larguras({18, 18}, {"", total('1', numero(p.value(1)))});
    // The index is rewritten as two digits to match the key command 42 pays under: "1" looks up
    // "01".
    case 74: return larguras({18, 4, 4, 4, 4}, {zeros(campo::centavos(m.totalForma(zeros(p.value(0).toInt(), 2))), 18)});
    case 76: {
        // The voucher's counter and total (cents) of the day.
        const MemoriaFiscalFake::TotalNaoFiscal n = dia.naoFiscal(zeros(p.value(0).toInt(), 2));
        return larguras({6, 18}, {zeros(n.contador, 6), zeros(campo::centavos(n.total), 18)});
    }
    case 160: return zeros(aliquotas.size(), 2);
    // Indexes count from 1, and value() covers both ends: index 0 looks up -1 and, like one past
    // the list, answers "0000".
    case 161: return larguras({4, 6, 6, 1}, {aliquotas.value(p.value(1).toInt() - 1, "0000")});
    case 163: return zeros(comprovantes.size(), 2);
    case 164: m_proximoComprovante = 0; return {};
    // 164 rewinds and each 165 hands out the next index, from "01". It doesn't stop at the list's
    // size, which 163 gives; past the end 162 answers blanks. 167 to 169 and 166 do the same for
    // payment forms.
    case 165: return zeros(++m_proximoComprovante, 2);
    case 162: return larguras({15, 6, 6}, {comprovantes.value(p.value(0).toInt() - 1)});
    case 167: return zeros(formas.size(), 2);
    case 168: m_proximaForma = 0; return {};
    case 169: return zeros(++m_proximaForma, 2);
    case 166: return larguras({1, 15, 6, 6, 1}, {"0", formas.value(p.value(0).toInt() - 1)});
    case 187: return larguras({3, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 2, 4}, {"001", "0", "0", "0", "0", "0", "0", "0", "0", "000", "0", "48"});
    case 189: return larguras({2, 2, 2, 6, 6, 1}, {"01", "02", "03"});
    case 220:
    case 221: {
        const int qual = p.value(0).toInt();
        // 221: the day's first document (none yet: the next one).
        const int inicial = dia.cooInicial > 0 ? dia.cooInicial : d.coo + 1;
        // 221 ignores the selector. With no document yet today and the counter at 41, it answers
        // 000042.
        const int v = cmd == 221 ? inicial : qual == 1 ? d.cro : qual == 2 ? d.coo : qual == 3 ? d.crz : qual == 5 ? d.ccf : qual == 4 ? d.gnf : 0;
        return zeros(v, 6);
    }
    case 224: return larguras({4, 4, 4}, {"0000", "0000", zeros(d.atual.pagamentos.size(), 4)});
    default: return {};
    }
}

FakeReply FakeNCRFiscal::responde(const FakeFrame &f)
{
    using Estado = MemoriaFiscalFake::Estado;
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    FakeReply r;
    r.semAck = true;
    if (f.comando == "\x16") {
        r.corpo = QByteArray(1, '\x16') + char(m_seq);
        return r;
    }
    if (f.comando == "\x05") {
        // The answer isn't cleared, so a repeated ENQ gets the same bytes again.
        r.corpo = m_pendente;
        return r;
    }
    r.semAck = false;
    const int cmd = f.comando.toInt();
    const QList<QByteArray> &p = f.campos;
    switch (cmd) {
    case 21:
        if (p.value(0).toInt() == 4)
            m_pendente = resultado(f, m.abre(), "abre");
        else
            m_pendente = resultado(f, m.abreNaoFiscal(p.value(0).toInt() == 14), "abre nao fiscal");
        return r;
    case 30: {
        // Code, description, quantity, unit, price, total, tax type (1 taxed, 2 exempt, 3
        // replaced, 4 not taxed) and rate: decimals with a comma.
        MemoriaFiscalFake::Item i;
        i.codigo = p.value(0);
        i.descricao = p.value(1);
        i.qtd = numero(p.value(2));
        i.unidade = p.value(3);
        i.unitario = numero(p.value(4));
        i.aliquota = p.value(6) + ' ' + p.value(7);
        const QByteArray taxa = QByteArray::number(qRound(numero(p.value(7)) * 100)).rightJustified(4, '0');
        // The rate is brought to the list's form first: "7,00" becomes 700 and then "0700". Only
        // type 1 has to be in the list, and a refused item never reaches vende.
        if (p.size() < 8 || (p.value(6) == "1" && !aliquotas.contains(taxa)))
            m_pendente = FakeNCR::can(13, 2);
        else
            m_pendente = resultado(f, m.vende(i), "item");
        return r;
    }
    case 31:
    case 33:
        // The adjustment goes to the last item sold, so there has to be one: last() must not be
        // called on an empty list.
        if (!m.cupomAberto() || d.atual.itens.isEmpty()) {
            m_pendente = FakeNCR::can(12, 15);
            return r;
        }
        // One field holds both directions: 31 stores the amount positive, 33 negative.
        d.atual.itens.last().desconto = (cmd == 31 ? 1 : -1) * numero(p.value(1));
        m_pendente = FakeNCR::resposta(f.seq, cmd, {});
        return r;
    case 35: m_pendente = resultado(f, m.cancelaItem(p.value(0).toInt()), "cancela item"); return r;
    case 38:
    // The signs run opposite to those of 31 and 33: 38 passes a negative amount and 40 a positive
    // one.
    case 40: m_pendente = resultado(f, m.subtotaliza((cmd == 38 ? -1 : 1) * numero(p.value(0))), "subtotal"); return r;
    case 36:
        // Only a coupon still selling is subtotalled; in other states the command succeeds without
        // calling subtotaliza.
        if (d.estado == Estado::Venda)
            m_pendente = resultado(f, m.subtotaliza(0), "subtotal");
        else
            m_pendente = resultado(f, MemoriaFiscalFake::Erro::Nenhum, "subtotal");
        return r;
    case 201: {
        // The voucher's index, a blank, the value.
        const int k = p.value(0).toInt();
        if (k < 1 || k > comprovantes.size())
            m_pendente = FakeNCR::can(14, 2);
        else
            m_pendente = resultado(f, m.itemNaoFiscal(campo::zeros(k, 2), numero(p.value(2))), "item nao fiscal");
        return r;
    }
    case 42: {
        if (d.estado == Estado::NaoFiscal) {
            m_pendente = resultado(f, m.pagaNaoFiscal(campo::zeros(p.value(0).toInt(), 2), numero(p.value(2))), "pagamento");
            return r;
        }
        const int k = p.value(0).toInt();
        if (k < 1 || k > formas.size())
            m_pendente = FakeNCR::can(14, 1);
        else
            m_pendente = resultado(f, m.paga(campo::zeros(k, 2), numero(p.value(2))), "pagamento");
        return r;
    }
    case 233:
        // Footer text piles up over several 233 commands and is handed over when 22 closes the
        // coupon.
        d.atual.rodape += p.join('\n') + '\n';
        m_pendente = FakeNCR::resposta(f.seq, cmd, {});
        return r;
    case 22: {
        if (d.estado == Estado::NaoFiscal || d.estado == Estado::Relatorio) {
            m_pendente = resultado(f, m.fechaNaoFiscal(), "fecha nao fiscal");
            return r;
        }
        // Copied first because d refers to the live record, which fecha works on while it reads
        // the footer.
        const QByteArray rodape = d.atual.rodape;
        m_pendente = resultado(f, m.fecha(rodape), "fecha");
        return r;
    }
    case 37:
        m_pendente = resultado(f, d.estado == Estado::NaoFiscal ? m.cancelaNaoFiscal() : m.cancela(), "cancela");
        return r;
    case 18:
    case 19: m_pendente = resultado(f, m.leituraX(), "leitura x"); return r;
    case 17: m_pendente = resultado(f, m.reducaoZ(), "reducao z"); return r;
    case 207:
    case 20: m_pendente = FakeNCR::resposta(f.seq, cmd, {}); return r;
    default: break;
    }
    bool recusa = false;
    const QByteArray corpo = dados(cmd, p, recusa);
    if (recusa) {
        m_pendente = corpo;
        return r;
    }
    // An empty result can't mark an unknown command, since 164 and 168 rightly answer no data.
    // This list does, so a case added to dados must be added here too. An unknown command still
    // gets a normal empty answer.
    static const QList<int> conhecidos = {1, 3, 7, 12, 60, 63, 64, 65, 68, 69, 70, 71, 72, 74, 76, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 187, 189, 220, 221, 224};
    if (!conhecidos.contains(cmd))
        desconhecido(f.comando);
    m_pendente = FakeNCR::resposta(f.seq, cmd, corpo);
    return r;
}
