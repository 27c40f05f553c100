/*
 * Answers FS commands from the fiscal memory returned by memoria() instead of from fixed sample
 * values. responde cuts the fixed-width fields out of the command, calls the matching operation on
 * the memory, and lets resultado turn the outcome into either an error code or a data reply.
 * Register reads are laid out from the same memory by registro and the helpers above it, so they
 * agree with the operations already carried out. Whatever is not handled here is passed to
 * m_resto.
 */
#include "testing/FakeDarumaFiscal.h"

namespace {

using namespace campo;
using Erro = MemoriaFiscalFake::Erro;
using Estado = MemoriaFiscalFake::Estado;

QByteArray cents(double v, int n) { return zeros(centavos(v), n); }

// Where a tax code the items were sold under stands in the registers: the printer's 16 rates
// (register 125: "01", "02", "03"), then the non-taxed totals F1 F2 I1 I2 N1 N2 (codes 17 to 22)
// and those of ISSQN; -1 for none.
int posicaoAliquota(const QByteArray &codigo)
{
    const QByteArray c = codigo.trimmed().toUpper();
    // A letter code counts in the first total of its pair (16, 18 or 20), while numeric codes
    // reach any of the 28: "03" is index 2 and "17" is index 16, the same place as "F1". "00",
    // "29" and unreadable text give -1.
    if (c.startsWith('F'))
        return 16;
    if (c.startsWith('I'))
        return 18;
    if (c.startsWith('N'))
        return 20;
    bool ok = false;
    const int n = c.toInt(&ok);
    return ok && n >= 1 && n <= 28 ? n - 1 : -1;
}

// The totals of a day by position: 16 rates, then F1 F2 I1 I2 N1 N2 and the six of ISSQN.
QList<double> totaisPorPosicao(const MemoriaFiscalFake::Reducao &z)
{
    QList<double> t(28, 0.0);
    for (const auto &[codigo, total] : z.porAliquota)
        if (const int i = posicaoAliquota(codigo); i >= 0)
            t[i] += total;
    return t;
}

// The voucher of the list (register 127: SANGRIA, SUPRIMENTO, RECEBIMENTO) a code stands for.
int posicaoComprovante(const QByteArray &codigo)
{
    if (codigo == "SA")
        return 0;
    if (codigo == "SU")
        return 1;
    bool ok = false;
    const int n = codigo.toInt(&ok);
    // A voucher can be named in two ways: "SA" and "01" both give 0, "SU" and "02" both give 1.
    return ok && n >= 1 && n <= 20 ? n - 1 : -1;
}

// What a day gave to each voucher of the list (total, times used).
void comprovantesDoDia(const MemoriaFiscalFake::Reducao &z, QList<double> &totais, QList<int> &contadores)
{
    // Both lists are replaced and always hold 20 entries, even on a day without vouchers, because
    // the register layout needs every slot filled.
    totais = QList<double>(20, 0.0);
    contadores = QList<int>(20, 0);
    for (const MemoriaFiscalFake::TotalNaoFiscal &n : z.naoFiscais)
        if (const int k = posicaoComprovante(n.codigo); k >= 0) {
            totais[k] += n.total;
            contadores[k] += n.contador;
        }
}

// The last Z as register 140 lays it out (movement date, grand totals, the day's totals, the
// counters after it).
QByteArray ultimaReducao(const MemoriaFiscalFake::Dados &d)
{
    const MemoriaFiscalFake::Reducao &z = d.reducao;
    // An invalid date would format as empty text and shift every later field by eight places, so a
    // fixed date stands in when there has been no movement.
    const QDate mov = z.movimento.isValid() ? z.movimento : QDate(2000, 1, 1);
    QByteArray r = mov.toString(QStringLiteral("ddMMyyyy")).toLatin1();
    // The second amount is the grand total before the day's sales: with 500.00 now and 120.00 sold
    // it is 380.00.
    r += cents(z.gt, 18) + cents(z.gt - z.vendaBruta, 18);
    r += cents(z.descontos, 14) + zeros(0, 14) + cents(z.cancelamentos, 14) + zeros(0, 14) + cents(z.acrescimos, 14)
         + zeros(0, 14);
    const QList<double> t = totaisPorPosicao(z);
    // 28 totals of 14 digits fill positions 129-520, and the 20 voucher totals below fill 521-800.
    for (int i = 0; i < 28; ++i)
        r += cents(t[i], 14);
    QList<double> totais;
    QList<int> contadores;
    comprovantesDoDia(z, totais, contadores);
    for (double v : totais)
        r += cents(v, 14);
    r += zeros(0, 14) + zeros(0, 14) + zeros(0, 14);
    // The padding to 922, 984 and 996 fixes where the counters start, so those lengths must stay
    // even if a field before them changes. The finished register has 1164 bytes, like the sample
    // in FakeDaruma.cpp.
    r = r.leftJustified(922, '0');
    r += zeros(z.cro, 4) + zeros(z.crz, 4) + "0000" + zeros(z.coo, 6) + zeros(z.gnf, 6) + zeros(z.ccf, 6) + "000000"
         + zeros(z.grg, 6) + zeros(0, 6);
    r = r.leftJustified(984, '0');
    r += "0000";
    r = r.leftJustified(996, '0');
    r += "0000" + zeros(z.cdc, 4);
    for (int c : contadores)
        r += zeros(c, 4);
    r += QByteArray(80, '0');
    return r;
}

} // namespace

// By the time liga() runs the base and m_resto are already constructed, which responde relies on.
FakeDarumaFiscal::FakeDarumaFiscal() : ImpressoraFiscalFake(std::make_unique<FakeDarumaProtocolo>()) { liga(); }

FakeReply FakeDarumaFiscal::resposta(const QByteArray &dados)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = FakeDarumaProtocolo::resposta(dados);
    return r;
}

// On an error the data is dropped and depoisDe is not called; only a successful operation reaches
// it, after the reply has been built. Some outcomes share a code, such as CupomFechado and
// ItemRecusado with 11/82, so the host cannot tell them apart.
FakeReply FakeDarumaFiscal::resultado(Erro e, const QByteArray &operacao, const QByteArray &dados)
{
    int erro = 0, estendido = 0;
    switch (e) {
    case Erro::Nenhum: break;
    case Erro::CupomAberto: erro = 10; estendido = 78; break;
    case Erro::CupomFechado: erro = 11; estendido = 82; break;
    case Erro::JaSubtotalizado: erro = 11; estendido = 83; break;
    case Erro::NaoSubtotalizado: erro = 39; estendido = 119; break;
    case Erro::SemItens: erro = 11; estendido = 86; break;
    case Erro::ItemInexistente: erro = 15; estendido = 94; break;
    case Erro::ItemRecusado: erro = 11; estendido = 82; break;
    case Erro::FormaInexistente: erro = 11; estendido = 99; break;
    case Erro::PagamentoIncompleto: erro = 39; estendido = 119; break;
    case Erro::CancelamentoNaoPermitido: erro = 12; estendido = 122; break;
    case Erro::ValorInvalido: erro = 11; estendido = 87; break;
    case Erro::RequerZ: erro = 23; break;
    case Erro::Bloqueada: erro = 22; break;
    case Erro::RequerX: erro = 42; break;
    case Erro::SemNaoFiscal: erro = 11; break;
    }
    FakeReply r;
    r.semAck = true;
    // Zero means success, so an Erro value added to the switch without a nonzero code would be
    // reported as a completed operation.
    if (erro) {
        r.corpo = FakeDarumaProtocolo::resposta({}, erro, estendido);
        return r;
    }
    r.corpo = FakeDarumaProtocolo::resposta(dados);
    memoria().depoisDe(operacao);
    return r;
}

// Returns false when the memory has no value for the register, and responde then lets m_resto
// answer it.
bool FakeDarumaFiscal::registro(int n, QByteArray &v)
{
    MemoriaFiscalFake &m = memoria();
    const MemoriaFiscalFake::Dados &d = m.dados();
    switch (n) {
    case 1: v = cents(d.gt, 18); return true;
    // The grand total at the day's start: the coupon in progress already counts in the total.
    case 2: v = cents(m.gtInicial(), 18); return true;
    case 3: {
        const QList<double> t = totaisPorPosicao(m.totaisDoDia());
        // 28 totals of 13 digits, 364 in all: the 16 rates, then the non-taxed ones from position
        // 209.
        v.clear();
        for (int i = 0; i < 28; ++i)
            v += cents(t[i], 13);
        return true;
    }
    case 11: v = cents(m.totaisDoDia().descontos, 18); return true;
    case 12: v = cents(m.totaisDoDia().acrescimos, 18); return true;
    case 13: v = cents(m.totaisDoDia().cancelamentos, 18); return true;
    case 27: {
        // The COO before the day's first document (none yet: the last one).
        const int inicial = m.totaisDoDia().cooInicial;
        // If the first document of the day was 151 the answer is 000150.
        v = zeros(inicial > 0 ? inicial - 1 : d.coo, 6);
        return true;
    }
    case 140: v = ultimaReducao(d); return true;
    case 23: v = zeros(d.cro, 4); return true;
    case 24: v = zeros(d.crz, 4); return true;
    case 26: case 50: v = zeros(d.coo, 6); return true;
    case 28: v = zeros(d.gnf, 6); return true;
    case 30: v = zeros(d.ccf, 6); return true;
    case 33: v = zeros(d.grg, 6); return true;
    case 45: v = zeros(d.cdc, 4); return true;
    // Says "1" while a coupon is open, or after it as long as the last document was a coupon that
    // has not been cancelled.
    case 46: v = m.cupomAberto() || (d.ultimoFoiCupom && !d.atual.cancelado) ? "1" : "0"; return true;
    // The subtotal and the paid amount read as zero once the coupon is no longer open, although
    // its items remain in d.atual.
    case 47: v = cents(m.cupomAberto() ? d.atual.total() : 0, 12); return true;
    case 48: v = cents(m.cupomAberto() ? d.atual.pago() : 0, 12); return true;
    case 56:
        v = m.cupomAberto() ? "1" : d.estado == Estado::NaoFiscal ? "2" : d.estado == Estado::Relatorio ? "4" : "0";
        return true;
    case 57: v = d.estado == Estado::Pagamento ? "2" : "1"; return true;
    case 154:
        // Before the first Z there is no date to give, so the read is left to m_resto.
        if (!d.ultimaZ.isValid())
            return false;
        v = d.ultimaZ.toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1();
        return true;
    // The printer's clock (a test's "tomorrow" included).
    case 66: v = m.agora().toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1(); return true;
    case 70: v = d.movimento.isValid() ? d.movimento.toString(QStringLiteral("ddMMyyyy")).toLatin1() : "01012000"; return true;
    default: return false;
    }
}

FakeReply FakeDarumaFiscal::responde(const FakeFrame &f)
{
    const QByteArray &c = f.comando;
    MemoriaFiscalFake &m = memoria();
    // d refers to the memory's own data, so counters read from it after an operation are already
    // the new ones.
    MemoriaFiscalFake::Dados &d = m.dados();
    if (c == QByteArray("\x1D\x06", 2)) {
        // The status word: the fourth digit carries bit 3 blocked (today's Z), bit 2 a Z wanted.
        const MemoriaFiscalFake::Dia dia = m.dia();
        const int b = dia == MemoriaFiscalFake::Dia::Bloqueado ? 8 : dia == MemoriaFiscalFake::Dia::RequerZ ? 4 : 0;
        FakeReply r;
        r.semAck = true;
        // Seven digits with the flags in the fourth: "0008000" when blocked, "0004000" when a Z is
        // required, and all zeros otherwise.
        r.corpo = FakeDarumaProtocolo::simples("000" + QByteArray::number(b, 16).toUpper() + "000");
        return r;
    }
    // The two-byte status query has to be dealt with before this line, since it is too short for
    // the family and opcode read below.
    if (c.size() < 3 || c.at(0) != '\x1C')
        return m_resto.responde(f);
    const char fam = c.at(1);
    const quint8 op = quint8(c.at(2));
    // The day's total of a payment form by its index (01 on), from the fiscal memory.
    if (fam == 'R' && op == 0xC9 && c.mid(3, 3) == "009") {
        FakeReply r;
        r.semAck = true;
        r.corpo = FakeDarumaProtocolo::registro(9, cents(m.totalForma(c.mid(6, 2)), 13));
        return r;
    }
    // The day's total and count of a voucher of the list by its index (01 on).
    if (fam == 'R' && op == 0xC9 && (c.mid(3, 3) == "010" || c.mid(3, 3) == "011")) {
        QList<double> totais;
        QList<int> contadores;
        comprovantesDoDia(m.totaisDoDia(), totais, contadores);
        // Index "01" is entry 0 of the list. value() gives zero for an index outside it, so "00"
        // or "21" reads as an unused voucher instead of failing.
        const int i = c.mid(6, 2).toInt() - 1;
        FakeReply r;
        r.semAck = true;
        r.corpo = c.mid(3, 3) == "010" ? FakeDarumaProtocolo::registro(10, cents(totais.value(i), 13))
                                       : FakeDarumaProtocolo::registro(11, zeros(contadores.value(i), 4));
        return r;
    }
    if (fam == 'R' && op == 0xC8) {
        QByteArray v;
        if (registro(c.mid(3, 3).toInt(), v)) {
            FakeReply r;
            r.semAck = true;
            r.corpo = FakeDarumaProtocolo::registro(c.mid(3, 3).toInt(), v);
            return r;
        }
        return m_resto.responde(f);
    }
    if (fam != 'F')
        return m_resto.responde(f);
    switch (op) {
    case 0xC8: {
        // Document (20) FF name (30) FF address (79) FF.
        const Erro e = m.abre(c.mid(3).split('\xFF').value(0).trimmed());
        return resultado(e, "abre", zeros(d.coo, 6) + zeros(d.ccf, 6));
    }
    case 0xC9: case 0xCF: {
        // Rate (2), quantity × 1000 (7), price × 100 (8), adjustment (12), kind (2), code (14),
        // unit (3), [rounding flag], description FF.
        MemoriaFiscalFake::Item i;
        i.aliquota = c.mid(3, 2);
        i.qtd = numero(c.mid(5, 7), 3);
        i.unitario = numero(c.mid(12, 8), 2);
        i.codigo = c.mid(34, 14);
        i.unidade = c.mid(48, 3);
        // 0xCF carries the one-byte rounding flag at index 51, so its description starts one byte
        // later than that of 0xC9.
        i.descricao = c.mid(op == 0xCF ? 52 : 51).split('\xFF').value(0);
        const Erro e = m.vende(i);
        // last() is read only after a successful sale; after a refusal the list may be empty or
        // end with an earlier item.
        const double total = e == Erro::Nenhum ? d.atual.itens.last().total() : 0;
        return resultado(e, "item", zeros(m.itens(), 3) + "0" + cents(total, 11));
    }
    case 0xCB: {
        const int n = c.mid(3, 3).toInt();
        // The amount is taken before the item is cancelled, and the range is checked here because
        // n comes straight from the command and at() needs a valid index.
        const double v = n >= 1 && n <= d.atual.itens.size() ? d.atual.itens.at(n - 1).total() : 0;
        return resultado(m.cancelaItem(n), "cancela item", zeros(n, 3) + "0" + cents(v, 11));
    }
    case 0xCE: {
        const double v = numero(c.mid(4, 12), 2);
        const Erro e = m.subtotaliza(c.at(3) == '1' ? -v : v);
        return resultado(e, "subtotal", cents(d.atual.total(), 12));
    }
    case 0xD1: {
        const Erro e = m.paga(c.mid(3, 2), numero(c.mid(5, 12), 2));
        // Worked out after the payment has been taken in: "+" means that much is still owed or
        // that nothing is left, "-" that there is change.
        const double resta = d.atual.total() - d.atual.pago();
        return resultado(e, "pagamento", QByteArray(resta >= 0 ? "+" : "-") + cents(resta, 12));
    }
    case 0xD2: {
        // "0" and the footer text.
        const Erro e = m.fecha(c.mid(4).split('\xFF').value(0));
        return resultado(e, "fecha", zeros(d.coo, 6) + cents(d.atual.total(), 12));
    }
    case 0xD3: {
        const Erro e = m.cancela();
        return resultado(e, "cancela", zeros(d.coo, 6) + zeros(d.ccf, 6) + cents(d.atual.total(), 12));
    }
    // Withdrawal and supply: a voucher of their own.
    case 0xE3: case 0xEC: {
        const double v = numero(c.mid(3, 11), 2);
        // Opens, fills, pays in full with form "01" and closes in one command. The first step that
        // fails stops the rest, and its error is the one reported.
        Erro e = m.abreNaoFiscal(false);
        if (e == Erro::Nenhum)
            e = m.itemNaoFiscal(op == 0xE3 ? "SA" : "SU", v);
        if (e == Erro::Nenhum)
            e = m.pagaNaoFiscal("01", v);
        if (e == Erro::Nenhum)
            e = m.fechaNaoFiscal();
        return resultado(e, op == 0xE3 ? "sangria" : "suprimento", {});
    }
    // A non-fiscal receipt: open, items, subtotal, payments, close or cancel.
    case 0xDB: return resultado(m.abreNaoFiscal(false), "abre nao fiscal", {});
    case 0xDC: return resultado(m.itemNaoFiscal(c.mid(3, 2), numero(c.mid(5, 11), 2)), "nao fiscal", {});
    // Changes nothing and only confirms that a non-fiscal receipt is open.
    case 0xDD: return resultado(d.estado == Estado::NaoFiscal ? Erro::Nenhum : Erro::SemNaoFiscal, "nao fiscal", {});
    case 0xDF: {
        const double v = numero(c.mid(4, 12), 2);
        return resultado(m.subtotalizaNaoFiscal(c.at(3) == '1' ? -v : v), "nao fiscal", {});
    }
    case 0xE1: return resultado(m.pagaNaoFiscal(c.mid(3, 2), numero(c.mid(5, 12), 2)), "pagamento", {});
    case 0xE5: return resultado(m.cancelaNaoFiscal(), "cancela nao fiscal", {});
    // Management reports and linked vouchers.
    case 0xE6: return resultado(m.abreNaoFiscal(true), "abre relatorio", {});
    case 0xD4: return resultado(m.abreVinculado(), "abre vinculado", {});
    case 0xE7: case 0xD5:
        // Report lines and linked-voucher lines are accepted in the same state; their text is not
        // kept.
        return resultado(d.estado == Estado::Relatorio ? Erro::Nenhum : Erro::CupomFechado, "linha", {});
    case 0xE2: case 0xE8: case 0xD6: return resultado(m.fechaNaoFiscal(), "fecha nao fiscal", {});
    case 0xEB: case 0xEA: {
        const Erro e = op == 0xEA ? m.reducaoZ() : m.leituraX();
        // A refused reading has to be answered before the text reply below, which would otherwise
        // look like a success.
        if (e != Erro::Nenhum)
            return resultado(e, "leitura", {});
        if (op == 0xEB && c.size() > 3 && c.at(3) == '1') {
            FakeReply r;
            r.semAck = true;
            r.corpo = FakeDarumaProtocolo::relatorio("LEITURA X\r\nCOO: " + zeros(d.coo, 6) + "\r\nFIM");
            return r;
        }
        // Readings do not go through resultado when they succeed, so depoisDe is not called for
        // them.
        return resposta({});
    }
    default: break;
    }
    // FS operations without a case here are answered by m_resto, and the fiscal memory is not
    // touched.
    return m_resto.responde(f);
}
