/*
 * Simulates the bookkeeping of a fiscal printer: documents and their states, counters, the grand
 * total, daily totals and the Z that closes a day. Requests act on one shared record, m_d; each
 * checks the state and its values, then changes the record, logs an event and returns an Erro.
 * Opening a document also depends on the day, judged from the current date, the open movement and
 * the last closed day. Finished documents are appended to lists, and the day's figures are
 * recomputed from those with a COO above the last Z's. ImpressoraFiscalFake puts a serial protocol
 * in front of this record, answering each frame under the record's mutex or simulating silence and
 * lost replies.
 */
#include "testing/MemoriaFiscalFake.h"

#include <algorithm>
#include <cmath>

namespace {
// Sums are brought back to whole cents after each step, so binary residue does not upset
// comparisons such as paid against total: 0.1 + 0.2 becomes 0.30. Halves round away from zero, the
// same for discounts as for surcharges.
double centavos(double v) { return std::round(v * 100) / 100; }
QString dinheiro(double v) { return QString::number(v, 'f', 2); }
} // namespace

double MemoriaFiscalFake::Item::total() const
{
    // With arredonda, 16.029660 becomes 16.03; without it, 16.02. The inner rounding to six
    // decimals comes before the cut because 0.29 * 100 is 28.999... in binary, and a bare floor
    // would lose a cent. Discount and surcharge apply after this choice, so they are never cut
    // themselves.
    const double bruto = qtd * unitario;
    // A product printed with three decimals (16,029660) is cut, not lifted by the binary error.
    const double cortado = std::floor(std::round(bruto * 1e6) / 1e4) / 100;
    return centavos((arredonda ? centavos(bruto) : cortado) - desconto + acrescimo);
}

double MemoriaFiscalFake::Cupom::subtotal() const
{
    double s = 0;
    for (const Item &i : itens)
        if (!i.cancelado)
            s += i.total();
    return centavos(s);
}

// descontoAcrescimo is signed: negative for a discount, positive for a surcharge.
double MemoriaFiscalFake::Cupom::total() const { return centavos(subtotal() + descontoAcrescimo); }

// Splits the subtotal's discount or surcharge among the items in proportion to their totals. The
// result keeps one entry per item, zero for cancelled ones, because totaisDoDia() reads it by the
// item's index.
QList<double> MemoriaFiscalFake::Cupom::partes() const
{
    QList<double> p(itens.size(), 0.0);
    const double base = subtotal();
    if (descontoAcrescimo == 0 || base <= 0)
        return p;
    // Three items of 10.00 with a discount of 1.00 get -0.33 each, -0.99 in all; the last one then
    // takes the missing cent and becomes -0.34. Tracking the last uncancelled index keeps that
    // rest off a cancelled item.
    double repartido = 0;
    qsizetype ultimo = -1;
    for (qsizetype k = 0; k < itens.size(); ++k) {
        if (itens[k].cancelado)
            continue;
        p[k] = centavos(itens[k].total() * descontoAcrescimo / base);
        repartido = centavos(repartido + p[k]);
        ultimo = k;
    }
    // The rounding rest on the last item, so the rates add up to the coupon.
    if (ultimo >= 0)
        p[ultimo] = centavos(p[ultimo] + descontoAcrescimo - repartido);
    return p;
}

double MemoriaFiscalFake::Cupom::pago() const
{
    double s = 0;
    for (const Pagamento &p : pagamentos)
        s += p.valor;
    return centavos(s);
}

// Gives a snapshot that can be examined without holding the mutex. The operations below do not
// lock by themselves; the printer's handler holds the mutex around them.
MemoriaFiscalFake::Dados MemoriaFiscalFake::copia() const
{
    std::lock_guard l(mutex);
    return m_d;
}

// f runs with the mutex held and edits the record directly, so none of the state or value checks
// of the operations apply to what it writes.
void MemoriaFiscalFake::altera(const std::function<void(Dados &)> &f)
{
    std::lock_guard l(mutex);
    f(m_d);
}

double MemoriaFiscalFake::NaoFiscal::total() const
{
    double s = 0;
    for (const Pagamento &i : itens)
        s += i.valor;
    return centavos(s + descontoAcrescimo);
}

// Takes the next COO and opens the day if none is open. Callers run their checks first, since a
// refused request must not use up a number or start a movement.
void MemoriaFiscalFake::documento()
{
    ++m_d.coo;
    if (!m_d.movimento.isValid())
        m_d.movimento = agora().date();
    // The day's first document, of any kind, is the Z's initial COO.
    if (m_d.acumulado.cooInicial == 0)
        m_d.acumulado.cooInicial = m_d.coo;
}

// Matches the rate's bytes exactly, unlike familia(), which ignores outer blanks and case and
// looks only at the first letter.
double MemoriaFiscalFake::Reducao::total(const QByteArray &aliquota) const
{
    for (const auto &p : porAliquota)
        if (p.first == aliquota)
            return p.second;
    return 0;
}

double MemoriaFiscalFake::Reducao::familia(char letra) const
{
    double t = 0;
    for (const auto &p : porAliquota) {
        const QByteArray c = p.first.trimmed().toUpper();
        if (!c.isEmpty() && c.at(0) == letra)
            t += p.second;
    }
    return centavos(t);
}

// A code without movement yields a record carrying that code, so the caller needs no separate case
// for it.
MemoriaFiscalFake::TotalNaoFiscal MemoriaFiscalFake::Reducao::naoFiscal(const QByteArray &codigo) const
{
    for (const TotalNaoFiscal &n : naoFiscais)
        if (n.codigo == codigo)
            return n;
    return TotalNaoFiscal{codigo};
}

double MemoriaFiscalFake::Reducao::totalNaoFiscais() const
{
    double t = 0;
    for (const TotalNaoFiscal &n : naoFiscais)
        t += n.total;
    return centavos(t);
}

// An open movement is judged first: one dated before today demands its Z even if other conditions
// hold. With none open, a day closed today or later blocks the printer, and only then does the
// demand for an X reading count.
MemoriaFiscalFake::Dia MemoriaFiscalFake::dia() const
{
    const QDate hoje = agora().date();
    if (m_d.movimento.isValid())
        return m_d.movimento < hoje ? Dia::RequerZ : Dia::Aberto;
    if (m_d.diaFechado.isValid() && m_d.diaFechado >= hoje)
        return Dia::Bloqueado;
    return m_d.exigeLeituraX ? Dia::RequerX : Dia::SemMovimento;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::podeEmitir() const
{
    switch (dia()) {
    case Dia::RequerZ: return Erro::RequerZ;
    case Dia::Bloqueado: return Erro::Bloqueada;
    case Dia::RequerX: return Erro::RequerX;
    // An open day and a day without movement both allow a document; in the second case documento()
    // opens the day.
    default: return Erro::Nenhum;
    }
}

// Two one-shot triggers, each cleared when its operation comes. mudoApos leaves this operation's
// own reply alone and silences what follows; caladoEm also sets respostaPerdida, which makes the
// handler drop this very reply although the operation has taken effect.
void MemoriaFiscalFake::depoisDe(const QByteArray &operacao)
{
    if (!m_d.mudoApos.isEmpty() && m_d.mudoApos == operacao) {
        m_d.mudo = true;
        m_d.mudoApos.clear();
        m_d.eventos << QStringLiteral("mudo");
    }
    if (!m_d.caladoEm.isEmpty() && m_d.caladoEm == operacao) {
        m_d.mudo = true;
        m_d.respostaPerdida = true;
        m_d.caladoEm.clear();
        m_d.eventos << QStringLiteral("mudo");
    }
}

// Starting a new Cupom drops the previous one from m_d.atual; fecha() or cancela() has already
// stored its copy in emitidos. ultimoFoiCupom is what later lets cancela() reach this coupon after
// it closes.
MemoriaFiscalFake::Erro MemoriaFiscalFake::abre(const QByteArray &consumidor)
{
    if (m_d.estado != Estado::Livre)
        return Erro::CupomAberto;
    if (const Erro e = podeEmitir(); e != Erro::Nenhum)
        return e;
    documento();
    ++m_d.ccf;
    m_d.atual = Cupom();
    m_d.atual.coo = m_d.coo;
    m_d.atual.ccf = m_d.ccf;
    m_d.atual.consumidor = consumidor;
    m_d.estado = Estado::Venda;
    m_d.ultimoFoiCupom = true;
    m_d.eventos << QStringLiteral("abre %1").arg(m_d.coo, 6, 10, QLatin1Char('0'));
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::vende(const Item &item)
{
    if (m_d.estado == Estado::Pagamento)
        return Erro::JaSubtotalizado;
    if (m_d.estado != Estado::Venda)
        return Erro::CupomFechado;
    if (item.qtd <= 0 || item.unitario <= 0)
        return Erro::ValorInvalido;
    // A simulated refusal of one product code: the coupon stays open and neither the items nor the
    // grand total change.
    if (!m_d.recusaCodigo.isEmpty() && item.codigo.trimmed() == m_d.recusaCodigo) {
        m_d.eventos << QStringLiteral("recusa item %1").arg(QString::fromLatin1(item.codigo.trimmed()));
        return Erro::ItemRecusado;
    }
    // An item of 10.00 with a discount of 1.00 has a total of 9.00 but adds 10.00 to the grand
    // total. A surcharge is already inside total(), so it needs no term of its own.
    m_d.atual.itens << item;
    // The grand total grows by the item's value before its discount, as gross sales do.
    m_d.gt = centavos(m_d.gt + item.total() + std::max(item.desconto, 0.0));
    m_d.eventos << QStringLiteral("item %1 %2 %3").arg(m_d.atual.itens.size()).arg(QString::fromLatin1(item.codigo.trimmed()),
                                                                                   dinheiro(item.total()));
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::cancelaItem(int numero)
{
    if (m_d.estado != Estado::Venda)
        return m_d.estado == Estado::Pagamento ? Erro::JaSubtotalizado : Erro::CupomFechado;
    if (numero < 1 || numero > m_d.atual.itens.size() || m_d.atual.itens[numero - 1].cancelado)
        return Erro::ItemInexistente;
    // The item is only marked, so later items keep their numbers. The grand total is not reduced
    // either: totaisDoDia() and gtInicial() count cancelled items in gross sales and rely on this.
    m_d.atual.itens[numero - 1].cancelado = true;
    m_d.eventos << QStringLiteral("cancela item %1").arg(numero);
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::subtotaliza(double descontoAcrescimo)
{
    if (m_d.estado == Estado::Pagamento)
        return Erro::JaSubtotalizado;
    if (m_d.estado != Estado::Venda)
        return Erro::CupomFechado;
    if (m_d.atual.subtotal() <= 0)
        return Erro::SemItens;
    // A discount must leave something to pay: on a subtotal of 10.00, -9.99 passes and -10.00 is
    // refused.
    if (-descontoAcrescimo >= m_d.atual.subtotal())
        return Erro::ValorInvalido;
    m_d.atual.descontoAcrescimo = centavos(descontoAcrescimo);
    // A surcharge is sold as the items are: it grows the grand total (a discount does not).
    if (m_d.atual.descontoAcrescimo > 0)
        m_d.gt = centavos(m_d.gt + m_d.atual.descontoAcrescimo);
    m_d.estado = Estado::Pagamento;
    m_d.eventos << QStringLiteral("subtotal %1 %2").arg(dinheiro(m_d.atual.subtotal()), dinheiro(descontoAcrescimo));
    return Erro::Nenhum;
}

// Replaces the value given at the subtotal rather than adding to it, and only before the first
// payment, as payments are measured against the total. Changing a surcharge of 2.00 to 0.50 lowers
// the grand total by 1.50; changing it to a discount lowers it by 2.00, since discounts count as
// zero there.
MemoriaFiscalFake::Erro MemoriaFiscalFake::ajustaSubtotal(double descontoAcrescimo)
{
    if (m_d.estado != Estado::Pagamento)
        return m_d.estado == Estado::Venda ? Erro::NaoSubtotalizado : Erro::CupomFechado;
    if (!m_d.atual.pagamentos.isEmpty())
        return Erro::JaSubtotalizado;
    if (-descontoAcrescimo >= m_d.atual.subtotal())
        return Erro::ValorInvalido;
    // The grand total holds the new surcharge, not the one it replaces.
    m_d.gt = centavos(m_d.gt - std::max(m_d.atual.descontoAcrescimo, 0.0) + std::max(centavos(descontoAcrescimo), 0.0));
    m_d.atual.descontoAcrescimo = centavos(descontoAcrescimo);
    m_d.eventos << QStringLiteral("ajuste %1").arg(dinheiro(descontoAcrescimo));
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::paga(const QByteArray &forma, double valor)
{
    if (m_d.estado == Estado::Venda)
        return Erro::NaoSubtotalizado;
    if (m_d.estado != Estado::Pagamento)
        return Erro::CupomFechado;
    if (valor <= 0)
        return Erro::ValorInvalido;
    // The check looks at what was paid before this payment, so the last one may exceed the total:
    // for 10.00, payments of 6.00 and 5.00 are both accepted and a third is refused.
    if (m_d.atual.pago() >= m_d.atual.total())
        return Erro::PagamentoIncompleto; // payments are over
    m_d.atual.pagamentos << Pagamento{forma, centavos(valor)};
    m_d.eventos << QStringLiteral("pagamento %1 %2").arg(QString::fromLatin1(forma), dinheiro(valor));
    return Erro::Nenhum;
}

// Lets a payment arrive straight after the items by subtotalling with no discount first. If paga()
// then refuses the value, the coupon stays subtotalled.
MemoriaFiscalFake::Erro MemoriaFiscalFake::pagaComSubtotal(const QByteArray &forma, double valor)
{
    if (m_d.estado == Estado::Venda) {
        const Erro e = subtotaliza(0);
        if (e != Erro::Nenhum)
            return e;
    }
    return paga(forma, valor);
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::fecha(const QByteArray &rodape)
{
    if (m_d.estado != Estado::Pagamento)
        return m_d.estado == Estado::Venda ? Erro::NaoSubtotalizado : Erro::CupomFechado;
    if (m_d.atual.pago() < m_d.atual.total())
        return Erro::PagamentoIncompleto;
    m_d.atual.rodape = rodape;
    m_d.atual.fechado = true;
    // emitidos receives a copy, while m_d.atual keeps the closed coupon so that cancela() can
    // still find it.
    m_d.emitidos << m_d.atual;
    m_d.estado = Estado::Livre;
    m_d.eventos << QStringLiteral("fecha %1").arg(m_d.atual.coo, 6, 10, QLatin1Char('0'));
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::cancela()
{
    // An open coupon is stored as cancelled under the COO it already has. Its fechado stays false,
    // so a second call is refused below.
    if (cupomAberto()) {
        m_d.atual.cancelado = true;
        m_d.emitidos << m_d.atual;
        m_d.estado = Estado::Livre;
        m_d.eventos << QStringLiteral("cancela cupom aberto %1").arg(m_d.atual.coo, 6, 10, QLatin1Char('0'));
        return Erro::Nenhum;
    }
    // A closed coupon can be cancelled only while ultimoFoiCupom holds. A Z clears that flag, so a
    // coupon already counted in a Z cannot be changed afterwards.
    if (m_d.estado != Estado::Livre || !m_d.ultimoFoiCupom || m_d.atual.cancelado || !m_d.atual.fechado)
        return Erro::CancelamentoNaoPermitido;
    // The coupon just issued: the printer issues the cancellation as a document of its own.
    m_d.atual.cancelado = true;
    // The copy in emitidos must be marked too, found by its COO, because the day's totals read
    // that list and not m_d.atual.
    for (Cupom &c : m_d.emitidos)
        if (c.coo == m_d.atual.coo)
            c.cancelado = true;
    documento();
    m_d.ultimoFoiCupom = false;
    m_d.eventos << QStringLiteral("cancela cupom %1").arg(m_d.atual.coo, 6, 10, QLatin1Char('0'));
    return Erro::Nenhum;
}

// Opens either a report or a voucher. Both advance the GNF, but only a report advances the GRG;
// the state chosen here decides whether textoRelatorio() or the item and payment calls are
// accepted next.
MemoriaFiscalFake::Erro MemoriaFiscalFake::abreNaoFiscal(bool relatorio)
{
    if (m_d.estado != Estado::Livre)
        return Erro::CupomAberto;
    if (const Erro e = podeEmitir(); e != Erro::Nenhum)
        return e;
    documento();
    ++m_d.gnf;
    if (relatorio) {
        ++m_d.grg;
        m_d.relatorio = Relatorio{m_d.coo};
    } else {
        m_d.naoFiscal = NaoFiscal{m_d.coo};
    }
    m_d.estado = relatorio ? Estado::Relatorio : Estado::NaoFiscal;
    m_d.ultimoFoiCupom = false;
    m_d.eventos << QStringLiteral("abre nao fiscal %1").arg(m_d.coo, 6, 10, QLatin1Char('0'));
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::fechaNaoFiscal()
{
    if (m_d.estado != Estado::NaoFiscal && m_d.estado != Estado::Relatorio)
        return Erro::CupomFechado;
    if (m_d.estado == Estado::NaoFiscal) {
        // A voucher with items closes only once paid.
        if (!m_d.naoFiscal.itens.isEmpty() && m_d.naoFiscal.pagamentos.isEmpty())
            return Erro::PagamentoIncompleto;
        m_d.naoFiscal.fechado = true;
        m_d.naoFiscais << m_d.naoFiscal;
    } else {
        m_d.relatorios << m_d.relatorio;
    }
    m_d.estado = Estado::Livre;
    m_d.eventos << QStringLiteral("fecha nao fiscal");
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::abreVinculado()
{
    if (m_d.estado != Estado::Livre)
        return Erro::CupomAberto;
    if (const Erro e = podeEmitir(); e != Erro::Nenhum)
        return e;
    documento();
    ++m_d.gnf;
    ++m_d.cdc;
    m_d.estado = Estado::Relatorio; // the coupon it belongs to may still be cancelled
    m_d.relatorio = Relatorio{m_d.coo, true};
    m_d.eventos << QStringLiteral("abre vinculado %1").arg(m_d.coo, 6, 10, QLatin1Char('0'));
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::textoRelatorio(const QByteArray &texto)
{
    if (m_d.estado != Estado::Relatorio)
        return Erro::SemNaoFiscal;
    m_d.relatorio.texto += texto;
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::itemNaoFiscal(const QByteArray &codigo, double valor)
{
    if (m_d.estado != Estado::NaoFiscal)
        return Erro::SemNaoFiscal;
    if (!m_d.naoFiscal.pagamentos.isEmpty())
        return Erro::JaSubtotalizado;
    if (valor <= 0)
        return Erro::ValorInvalido;
    // Pagamento serves as a code and value pair here: forma holds the item's code, which
    // totaisDoDia() later reads as the codigo to group by.
    m_d.naoFiscal.itens << Pagamento{codigo, centavos(valor)};
    m_d.eventos << QStringLiteral("item nao fiscal %1 %2").arg(QString::fromLatin1(codigo), dinheiro(valor));
    return Erro::Nenhum;
}

// The state does not change, as vouchers have no separate payment state; it is the first payment
// that stops further items.
MemoriaFiscalFake::Erro MemoriaFiscalFake::subtotalizaNaoFiscal(double descontoAcrescimo)
{
    if (m_d.estado != Estado::NaoFiscal)
        return Erro::SemNaoFiscal;
    if (m_d.naoFiscal.itens.isEmpty())
        return Erro::SemItens;
    m_d.naoFiscal.descontoAcrescimo = centavos(descontoAcrescimo);
    if (m_d.naoFiscal.total() <= 0)
        return Erro::ValorInvalido;
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::pagaNaoFiscal(const QByteArray &forma, double valor)
{
    if (m_d.estado != Estado::NaoFiscal)
        return Erro::SemNaoFiscal;
    if (m_d.naoFiscal.itens.isEmpty())
        return Erro::SemItens;
    if (valor <= 0)
        return Erro::ValorInvalido;
    m_d.naoFiscal.pagamentos << Pagamento{forma, centavos(valor)};
    m_d.eventos << QStringLiteral("pagamento nao fiscal %1 %2").arg(QString::fromLatin1(forma), dinheiro(valor));
    return Erro::Nenhum;
}

// The voucher is kept, marked as cancelled, and takes no further COO; the day's totals and
// totalForma() skip it.
MemoriaFiscalFake::Erro MemoriaFiscalFake::cancelaNaoFiscal()
{
    if (m_d.estado != Estado::NaoFiscal)
        return Erro::SemNaoFiscal;
    m_d.naoFiscal.cancelado = true;
    m_d.naoFiscais << m_d.naoFiscal;
    m_d.estado = Estado::Livre;
    m_d.eventos << QStringLiteral("cancela nao fiscal");
    return Erro::Nenhum;
}

MemoriaFiscalFake::Erro MemoriaFiscalFake::leituraX()
{
    if (m_d.estado != Estado::Livre)
        return Erro::CupomAberto;
    // RequerX is the one refusal let through, since this reading is what satisfies it: documento()
    // sets the movement to today and dia() then reports an open day. A pending Z or a blocked day
    // still refuses.
    const Erro e = podeEmitir();
    if (e != Erro::Nenhum && e != Erro::RequerX)
        return e;
    documento(); // opens the day
    ++m_d.gnf;
    m_d.ultimoFoiCupom = false;
    m_d.eventos << QStringLiteral("leitura x %1").arg(m_d.coo, 6, 10, QLatin1Char('0'));
    return Erro::Nenhum;
}

MemoriaFiscalFake::Reducao MemoriaFiscalFake::totaisDoDia() const
{
    Reducao z = m_d.acumulado;
    const int cooAnterior = m_d.reducao.coo;
    for (const Cupom &c : m_d.emitidos) {
        // The Z takes a COO of its own, so a greater COO means the document came after it.
        if (c.coo <= cooAnterior)
            continue;
        if (z.cooInicial == 0)
            z.cooInicial = c.coo;
        // The subtotal's discount or surcharge goes into the items' rates, shared by their values.
        const QList<double> partes = c.partes();
        for (qsizetype n = 0; n < c.itens.size(); ++n) {
            const Item &i = c.itens[n];
            const double t = i.total();
            // An item's discount and surcharge are the day's, cancelled or not: gross sales hold
            // what the grand total took (the value before the discount); a cancellation takes
            // what the item left in its rate, the net value.
            const double desconto = std::max(i.desconto, 0.0);
            z.vendaBruta += t + desconto;
            z.descontos += desconto;
            z.acrescimos += std::max(i.acrescimo, 0.0);
            // A cancelled item has no share of the coupon's adjustment, so its net value alone
            // goes to cancellations; in a cancelled coupon, each remaining item takes its share
            // along.
            if (i.cancelado) {
                z.cancelamentos += t;
                continue;
            }
            if (c.cancelado) {
                z.cancelamentos += t + partes[n];
                continue;
            }
            // The linear search keeps the rates in the order they first appear; a rate not yet
            // seen is appended with zero.
            qsizetype k = 0;
            while (k < z.porAliquota.size() && z.porAliquota[k].first != i.aliquota)
                ++k;
            if (k == z.porAliquota.size())
                z.porAliquota << qMakePair(i.aliquota, 0.0);
            z.porAliquota[k].second += t + partes[n];
        }
        // Cancelled or not, as an item's: a surcharge in gross sales (the grand total took it).
        if (c.descontoAcrescimo < 0) {
            // The value is negative, so subtracting it raises the discounts.
            z.descontos -= c.descontoAcrescimo;
        } else {
            z.acrescimos += c.descontoAcrescimo;
            z.vendaBruta += c.descontoAcrescimo;
        }
    }
    for (const NaoFiscal &n : m_d.naoFiscais) {
        if (n.coo <= cooAnterior || !n.fechado || n.cancelado)
            continue;
        for (const Pagamento &i : n.itens) {
            qsizetype k = 0;
            while (k < z.naoFiscais.size() && z.naoFiscais[k].codigo != i.forma)
                ++k;
            if (k == z.naoFiscais.size())
                z.naoFiscais << TotalNaoFiscal{i.forma};
            z.naoFiscais[k].total += i.valor;
            // Counts items, not vouchers: two items with one code in the same voucher add two.
            ++z.naoFiscais[k].contador;
        }
    }
    for (TotalNaoFiscal &n : z.naoFiscais)
        n.total = centavos(n.total);
    for (auto &p : z.porAliquota)
        p.second = centavos(p.second);
    z.vendaBruta = centavos(z.vendaBruta);
    z.cancelamentos = centavos(z.cancelamentos);
    z.descontos = centavos(z.descontos);
    z.acrescimos = centavos(z.acrescimos);
    return z;
}

// Sums what was tendered in one payment form since the last Z, in coupons and vouchers alike.
// paga() stores the full value, so any excess over a coupon's total is included.
double MemoriaFiscalFake::totalForma(const QByteArray &forma) const
{
    double t = 0;
    const auto soma = [&](const QList<Pagamento> &pagamentos) {
        for (const Pagamento &p : pagamentos)
            if (p.forma == forma)
                t += p.valor;
    };
    for (const Cupom &c : m_d.emitidos)
        if (c.coo > m_d.reducao.coo && !c.cancelado)
            soma(c.pagamentos);
    for (const NaoFiscal &n : m_d.naoFiscais)
        if (n.coo > m_d.reducao.coo && !n.cancelado)
            soma(n.pagamentos);
    return centavos(t);
}

// Works back to the grand total at the day's start. With 115.00 now, 10.00 in issued coupons and
// 5.00 in the open one, the result is 100.00. The open coupon is added by hand because vende() has
// already raised the grand total for it, cancelled items included.
double MemoriaFiscalFake::gtInicial() const
{
    double aberto = 0;
    if (cupomAberto()) {
        for (const Item &i : m_d.atual.itens)
            aberto += i.total() + std::max(i.desconto, 0.0);
        aberto += std::max(m_d.atual.descontoAcrescimo, 0.0);
    }
    return centavos(m_d.gt - totaisDoDia().vendaBruta - aberto);
}

// A Z is refused only with a document open or on a blocked day; a pending Z, a missing X reading
// or a day without movement do not prevent it.
MemoriaFiscalFake::Erro MemoriaFiscalFake::reducaoZ()
{
    if (m_d.estado != Estado::Livre)
        return Erro::CupomAberto;
    if (dia() == Dia::Bloqueado)
        return Erro::Bloqueada;
    // The COO is advanced directly instead of through documento(), so the Z neither opens a
    // movement nor becomes its own initial COO.
    ++m_d.coo;
    ++m_d.crz;
    m_d.ultimaZ = agora();
    // The totals must be taken before m_d.reducao is replaced, since its COO marks where the day
    // begins, and before acumulado is cleared, since they start from it.
    Reducao z = totaisDoDia();
    m_d.acumulado = Reducao();
    z.crz = m_d.crz;
    z.cro = m_d.cro;
    z.coo = m_d.coo;
    z.gnf = m_d.gnf;
    z.ccf = m_d.ccf;
    z.grg = m_d.grg;
    z.cdc = m_d.cdc;
    // The grand total is copied, not reset: it runs on across days.
    z.gt = m_d.gt;
    z.movimento = m_d.movimento.isValid() ? m_d.movimento : m_d.ultimaZ.date();
    z.emissao = m_d.ultimaZ;
    m_d.reducao = z;
    // A Z of a past day leaves today free; today's (or one without movement) blocks it.
    m_d.diaFechado = m_d.movimento.isValid() ? m_d.movimento : m_d.ultimaZ.date();
    // Cleared only after diaFechado has been taken from it. A movement of the 10th reduced on the
    // 11th closes the 10th, so dia() does not block the 11th.
    m_d.movimento = QDate();
    m_d.ultimoFoiCupom = false;
    m_d.eventos << QStringLiteral("reducao z %1").arg(m_d.crz, 4, 10, QLatin1Char('0'));
    return Erro::Nenhum;
}

ImpressoraFiscalFake::ImpressoraFiscalFake(std::unique_ptr<FakeProtocol> protocolo) : m_pty(std::move(protocolo)) {}

// The mutex is held for the whole exchange, so copia() sees the record between frames and never
// halfway through one.
void ImpressoraFiscalFake::liga()
{
    m_pty.setHandler([this](const FakeFrame &f) {
        std::lock_guard l(m_memoria.mutex);
        MemoriaFiscalFake::Dados &d = m_memoria.dados();
        if (m_memoria.silencio()) {
            // When a reply was lost, a repeat of the same raw frame keeps meeting silence, while a
            // different frame ends it and goes on to be answered below.
            if (d.caladoAteOutroQuadro && !d.quadroCalado.isEmpty() && f.bruto != d.quadroCalado) {
                d.mudo = false;
                d.caladoAteOutroQuadro = false;
                d.quadroCalado.clear();
            } else {
                // A count of 2 silences this frame and the next, and the third is answered; the
                // frame that brings the count to zero is still silent. A count of 0 sets no limit.
                if (d.silenciosRestantes > 0 && --d.silenciosRestantes == 0)
                    d.mudo = false;
                return FakeReply::Silencio();
            }
        }
        FakeReply r = responde(f);
        // responde() has already changed the record, so the caller sees a timeout for a command
        // that was carried out. The raw frame is kept to tell a retry from a new command.
        if (d.respostaPerdida) {
            d.respostaPerdida = false;
            d.quadroCalado = f.bruto;
            return FakeReply::Silencio();
        }
        return r;
    });
}

QList<QByteArray> ImpressoraFiscalFake::desconhecidos() const
{
    std::lock_guard l(m_memoria.mutex);
    return m_desconhecidos;
}

// Keeps each command once, in order of first arrival. It takes no lock, so it must run with the
// memory's mutex held, as it is around responde().
void ImpressoraFiscalFake::desconhecido(const QByteArray &comando)
{
    if (!m_desconhecidos.contains(comando))
        m_desconhecidos << comando;
}

// The sign is dropped and a number wider than n is not cut: zeros(-1250, 6) gives 001250, while
// zeros(1234567, 6) gives all seven digits.
QByteArray campo::zeros(qint64 v, int n) { return QByteArray::number(v < 0 ? -v : v).rightJustified(n, '0'); }

// Rounds rather than truncates, as 0.29 * 100 falls just under 29 in binary.
qint64 campo::centavos(double v) { return std::llround(v * 100); }

// Reads digits with an implied decimal point: 001250 with two places is 12.50. Blank or
// non-numeric text gives 0, with no sign of the failure.
double campo::numero(const QByteArray &digitos, int casas)
{
    return double(digitos.trimmed().toLongLong()) / std::pow(10.0, casas);
}
