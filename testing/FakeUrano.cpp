/*
 * Takes frames that start with ESC f and end with "XXXXX" and answers them as a printer with a
 * coupon and a day. responde drops the end mark, picks a branch by the first two or three digits
 * and reads the parameters at fixed columns. Changes go to the fiscal memory, whose verdict
 * resultado turns into one status character, while registro composes the readings. The memory's
 * state decides whether a shared command acts on a voucher or a coupon. Footer lines are gathered
 * in m_rodape until the closing command hands them over.
 */
#include "testing/FakeUrano.h"

// There is no sum on this wire; the first "XXXXX" ends the frame. False with erro untouched means
// more bytes are needed, and buf keeps what has arrived.
bool FakeUrano::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x1B') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype fim = buf.indexOf("XXXXX");
    if (fim < 0)
        return false;
    out.bruto = buf.left(fim + 5);
    buf.remove(0, fim + 5);
    // The literal is split because a hex escape would take the f as another digit. The frame has
    // already left buf, so a wrong start is reported once and reading goes on after it.
    if (!out.bruto.startsWith("\x1B" "f")) {
        erro = QStringLiteral("quadro sem ESC f: %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.comando = out.bruto.mid(2);
    return true;
}

// Sends b as it is and marks the reply as having no acknowledgement.
FakeReply FakeUrano::bytes(const QByteArray &b)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = b;
    return r;
}

// --- the printer with its coupon ---------------------------------------------------------------

#include <QDateTime>

namespace {
QByteArray ponto(double v) { return QByteArray::number(v, 'f', 2); }
} // namespace

FakeUranoFiscal::FakeUranoFiscal() : ImpressoraFiscalFake(std::make_unique<FakeUrano>()) { liga(); }

// operacao has two uses: depoisDe receives it after a success, and it picks the code for a closed
// coupon, '?' when cancelling and '5' otherwise. Different errors can share a code, so '2' stands
// for a Z due and for an X due.
FakeReply FakeUranoFiscal::resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao)
{
    using Erro = MemoriaFiscalFake::Erro;
    char c = '!';
    switch (e) {
    case Erro::Nenhum: memoria().depoisDe(operacao); break;
    case Erro::CupomAberto: c = 'I'; break;
    case Erro::CupomFechado: c = operacao == "cancela" ? '?' : '5'; break;
    case Erro::JaSubtotalizado: c = '7'; break;
    case Erro::NaoSubtotalizado: c = '4'; break;
    case Erro::SemItens: c = '4'; break;
    case Erro::ItemInexistente: c = 'T'; break;
    case Erro::ItemRecusado: c = 'G'; break;
    case Erro::FormaInexistente: c = 'a'; break;
    case Erro::PagamentoIncompleto: c = '6'; break;
    case Erro::CancelamentoNaoPermitido: c = '?'; break;
    case Erro::ValorInvalido: c = 'b'; break;
    case Erro::RequerZ: c = '2'; break;
    case Erro::Bloqueada: c = '3'; break;
    case Erro::RequerX: c = '2'; break;
    case Erro::SemNaoFiscal: c = '5'; break;
    }
    return FakeUrano::bytes(QByteArray(1, c));
}

QByteArray FakeUranoFiscal::registro(int n)
{
    MemoriaFiscalFake &m = memoria();
    const MemoriaFiscalFake::Dados &d = m.dados();
    const QDateTime agora = m.agora();
    // The day's figures so far (they start again after each Z); the grand total already holds
    // the items of a coupon in progress.
    const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
    QByteArray v;
    // Table registers are handled by range, the offset being the index. Here codes start at 00:
    // register 7 reads the rate "01", register 53 the payment form "01".
    if (n >= 6 && n <= 12)
        v = ponto(dia.total(campo::zeros(n - 6, 2)));
    else if (n >= 52 && n <= 61)
        v = ponto(m.totalForma(campo::zeros(n - 52, 2)));
    else if (n >= 34 && n <= 40)
        v = aliquotas.value(n - 34, "00,00") + "T";
    else if (n >= 42 && n <= 51)
        v = formas.value(n - 42);
    else if (n >= 62 && n <= 76)
        v = comprovantes.value(n - 62);
    else {
        switch (n) {
        case 0: v = ponto(m.cupomAberto() ? d.atual.total() : 0); break;
        case 1: v = ponto(d.gt); break;
        case 2: v = ponto(dia.cancelamentos); break;
        case 4: v = ponto(dia.descontos); break;
        case 5: v = ponto(dia.acrescimos); break;
        // Exempt, not taxed, substitution: sold under the codes 17, 18 and 16.
        case 13: v = ponto(dia.total("17")); break;
        case 14: v = ponto(dia.total("18")); break;
        case 15: v = ponto(dia.total("16")); break;
        // The day's first document (none yet: the next one).
        case 17: v = QByteArray::number(dia.cooInicial > 0 ? dia.cooInicial : d.coo + 1).rightJustified(6, '0'); break;
        case 18: v = QByteArray::number(d.coo).rightJustified(6, '0'); break;
        case 20: v = QByteArray::number(d.gnf).rightJustified(6, '0'); break;
        case 23: v = QByteArray::number(d.cro).rightJustified(4, '0'); break;
        case 24: v = QByteArray::number(d.crz).rightJustified(4, '0'); break;
        case 25: v = serie; break;
        case 26: v = "0001"; break;
        case 27: v = agora.toString(QStringLiteral("dd/MM/yy")).toLatin1(); break;
        case 28: v = agora.toString(QStringLiteral("hh:mm:ss")).toLatin1(); break;
        case 30: v = "11111111000191"; break;
        case 31: v = "111111111111"; break;
        // The grand total before the day's sales: what the gross sale is taken from.
        case 32: v = ponto(m.gtInicial()); break;
        case 97: v = "01.05"; break;
        default: v = "0"; break;
        }
    }
    // The answer is always 22 bytes, the status and 21 characters: longer values are cut and
    // shorter ones padded with blanks.
    return "!" + v.leftJustified(21, ' ', true);
}

FakeReply FakeUranoFiscal::responde(const FakeFrame &f)
{
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    QByteArray k = f.comando;
    // takeFrame leaves the end mark in the command; removing it here lets reads up to the end,
    // such as k.mid(29), hold only parameters.
    k.chop(5); // "XXXXX"
    const QByteArray op = k.left(2);
    if (op == "23") {
        char c = 'v';
        if (m.dia() == MemoriaFiscalFake::Dia::RequerZ)
            c = '2';
        else if (m.dia() == MemoriaFiscalFake::Dia::Bloqueado)
            c = '|';
        // Tested after the day's mode so that an open document wins: a sale in progress with a Z
        // due answers 'w', not '2'.
        if (d.estado == MemoriaFiscalFake::Estado::Venda)
            c = 'w';
        else if (d.estado == MemoriaFiscalFake::Estado::Pagamento)
            c = 'x';
        else if (d.estado == MemoriaFiscalFake::Estado::Relatorio)
            c = '}';
        else if (d.estado == MemoriaFiscalFake::Estado::NaoFiscal)
            c = 'w'; // a voucher takes items and payments as a coupon does
        return FakeUrano::bytes(QByteArray(1, c));
    }
    if (op == "27")
        return FakeUrano::bytes("0");
    if (op == "24")
        return FakeUrano::bytes(registro(k.mid(2, 2).toInt()));
    if (op == "00") {
        // Footer text left from an earlier coupon must not appear on this one.
        m_rodape.clear();
        return resultado(m.abre(), "abre");
    }
    if (op == "01") {
        // Code (13), description (66), quantity (7: whole units, or "ddd,ddd"), price (9: cents,
        // or thousandths with the flag 2), rate (2), unit (2), flag.
        MemoriaFiscalFake::Item i;
        i.codigo = k.mid(2, 13).trimmed();
        i.descricao = k.mid(15, 66).trimmed();
        QByteArray q = k.mid(81, 7);
        const bool fracao = k.mid(101, 1) == "2";
        q.replace(',', '.');
        i.qtd = q.toDouble();
        // "000001234" is 12.34 in cents, or 1.234 with the flag 2.
        i.unitario = double(k.mid(88, 9).toLongLong()) / (fracao ? 1000 : 100);
        i.aliquota = k.mid(97, 2);
        i.unidade = k.mid(99, 2);
        const int r = i.aliquota.toInt();
        // Codes below 16 index the rate table, so with three rates 03 to 15 answer '$'. Codes from
        // 16 up bypass the table; 16, 17 and 18 feed registers 15, 13 and 14.
        if (r < 16 && r >= aliquotas.size())
            return FakeUrano::bytes("$");
        return resultado(m.vende(i), "item");
    }
    if (op == "03") {
        if (!m.cupomAberto() || d.atual.itens.isEmpty())
            return FakeUrano::bytes("S");
        // Replaces the last item's adjustment with the amount that runs from column 29 to the end.
        d.atual.itens.last().desconto = campo::numero(k.mid(29), 2);
        return FakeUrano::bytes("!");
    }
    if (op == "02")
        return resultado(m.cancelaItem(k.mid(24, 3).toInt()), "cancela item");
    if (k.startsWith("090") || k.startsWith("100")) {
        const double v = campo::numero(k.mid(13, 10), 2);
        // 090 passes the amount as positive and 100 as negative.
        return resultado(m.subtotaliza(k.startsWith("090") ? v : -v), "subtotal");
    }
    const bool naoFiscal = d.estado == MemoriaFiscalFake::Estado::NaoFiscal;
    if (op == "41") {
        // A non-fiscal item opens the voucher: its index (2), 20 blanks, value in cents (9).
        if (d.estado == MemoriaFiscalFake::Estado::Livre) {
            const MemoriaFiscalFake::Erro e = m.abreNaoFiscal(false);
            if (e != MemoriaFiscalFake::Erro::Nenhum)
                return resultado(e, "abre nao fiscal");
        }
        return resultado(m.itemNaoFiscal(k.mid(2, 2), campo::numero(k.mid(24, 9), 2)), "item nao fiscal");
    }
    // The voucher's payment, closing and cancelling must be tested before the coupon's branches,
    // which use the same commands.
    if (op == "04" && naoFiscal)
        return resultado(m.pagaNaoFiscal(k.mid(2, 2), campo::numero(k.mid(21, 11), 2)), "pagamento");
    if (k.startsWith("050") && naoFiscal)
        return resultado(m.fechaNaoFiscal(), "fecha nao fiscal");
    if ((k.startsWith("081") || op == "07") && naoFiscal)
        return resultado(m.cancelaNaoFiscal(), "cancela");
    if (k.startsWith("110"))
        return resultado(m.leituraX(), "leitura x");
    if (k.startsWith("111"))
        return resultado(m.reducaoZ(), "reducao z");
    if (op == "04") {
        if (d.estado == MemoriaFiscalFake::Estado::Venda) {
            // A payment during the sale first closes the items with no adjustment. Only a failure
            // of this step is answered; on success depoisDe hears of the payment alone.
            const MemoriaFiscalFake::Erro e = m.subtotaliza(0);
            if (e != MemoriaFiscalFake::Erro::Nenhum)
                return resultado(e, "subtotal");
        }
        const QByteArray forma = k.mid(2, 2);
        // Forms count from 00, so two forms accept 00 and 01, and 02 answers 'a'.
        if (forma.toInt() >= formas.size())
            return FakeUrano::bytes("a");
        return resultado(m.paga(forma, campo::numero(k.mid(21, 11), 2)), "pagamento");
    }
    if (op == "34")
        return FakeUrano::bytes("!");
    if (k.startsWith("170")) {
        m_rodape += k.mid(3).trimmed() + '\n';
        return FakeUrano::bytes("!");
    }
    if (k.startsWith("050")) {
        // Copied and cleared before closing, so the next footer starts empty whatever the memory
        // answers.
        const QByteArray rodape = m_rodape;
        m_rodape.clear();
        return resultado(m.fecha(rodape), "fecha");
    }
    if (k.startsWith("081")) {
        // 081 cancels a coupon already closed and 07 one still open; each answers '?' in the other
        // case, though both end in the same cancela.
        if (m.cupomAberto())
            return FakeUrano::bytes("?");
        return resultado(m.cancela(), "cancela");
    }
    if (op == "07") {
        if (!m.cupomAberto())
            return FakeUrano::bytes("?");
        return resultado(m.cancela(), "cancela");
    }
    if (op == "12")
        return resultado(m.fechaNaoFiscal(), "fecha nao fiscal");
    if (op == "20" || op == "19")
        return FakeUrano::bytes("!");
    // Reported as unknown but still accepted, so the driver carries on.
    desconhecido(op);
    return FakeUrano::bytes("!");
}
