#include "testing/FakeMecaf.h"

bool FakeMecaf::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x02') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype etx = buf.indexOf('\x03');
    if (etx < 0)
        return false;
    out.bruto = buf.left(etx + 1);
    buf.remove(0, etx + 1);
    if (!out.bruto.startsWith("\x02\x1B$")) {
        erro = QStringLiteral("quadro sem ESC $: %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.comando = out.bruto.mid(3, out.bruto.size() - 4);
    return true;
}

FakeReply FakeMecaf::aceita(const QByteArray &dados)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = QByteArray("\x02+0000") + dados + '\x03';
    return r;
}

FakeReply FakeMecaf::recusa(int codigo)
{
    FakeReply r;
    r.semAck = true;
    r.corpo = QByteArray("\x02-0000") + QByteArray::number(codigo).rightJustified(2, '0') + '\x03';
    return r;
}

// --- the printer with its coupon ---------------------------------------------------------------

#include "testing/DiaFiscalFake.h"

#include <QDateTime>
#include <cmath>

namespace {
QByteArray hex(int v) { return QByteArray::number(v, 16).toUpper().rightJustified(2, '0'); }
} // namespace

FakeMecafFiscal::FakeMecafFiscal() : ImpressoraFiscalFake(std::make_unique<FakeMecaf>()) { liga(); }

FakeReply FakeMecafFiscal::resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao, const QByteArray &dados)
{
    using Erro = MemoriaFiscalFake::Erro;
    switch (e) {
    case Erro::Nenhum: memoria().depoisDe(operacao); return FakeMecaf::aceita(dados);
    case Erro::CupomAberto: return FakeMecaf::recusa(23);
    case Erro::CupomFechado: return FakeMecaf::recusa(operacao == "cancela" ? 32 : 22);
    case Erro::JaSubtotalizado: return FakeMecaf::recusa(50);
    case Erro::NaoSubtotalizado: return FakeMecaf::recusa(10);
    case Erro::SemItens: return FakeMecaf::recusa(51);
    case Erro::ItemInexistente: return FakeMecaf::recusa(31);
    case Erro::ItemRecusado: return FakeMecaf::recusa(3);
    case Erro::FormaInexistente: return FakeMecaf::recusa(10);
    case Erro::PagamentoIncompleto: return FakeMecaf::recusa(58);
    case Erro::CancelamentoNaoPermitido: return FakeMecaf::recusa(32);
    case Erro::ValorInvalido: return FakeMecaf::recusa(3);
    case Erro::RequerZ: return FakeMecaf::recusa(28);
    case Erro::Bloqueada: return FakeMecaf::recusa(29);
    case Erro::RequerX: return FakeMecaf::recusa(28);
    case Erro::SemNaoFiscal: return FakeMecaf::recusa(22);
    }
    return FakeMecaf::recusa(2);
}

QByteArray FakeMecafFiscal::registro(int n)
{
    MemoriaFiscalFake &m = memoria();
    const MemoriaFiscalFake::Dados &d = m.dados();
    // The day's figures so far (they start again after each Z).
    const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
    const auto valor = [](double v, int n) { return campo::zeros(campo::centavos(v), n); };
    // Each rate position's total, of the items sold under T00 to T15.
    if (n >= 0 && n <= 15)
        return valor(dia.total("T" + campo::zeros(n, 2)), 15);
    if (n >= 50 && n < 66) {
        const int i = n - 50;
        return formas.value(i).leftJustified(16, ' ', true) + valor(m.totalForma(campo::zeros(i, 2)), 15);
    }
    // The vouchers' day totals, of the indexes 16 on.
    if (n >= 66 && n < 82)
        return comprovantes.value(n - 66).leftJustified(16, ' ', true) + valor(dia.naoFiscal(campo::zeros(n - 50, 2)).total, 15);
    switch (n) {
    case 32: return valor(dia.total("I00"), 15);
    case 33: return valor(dia.total("N00"), 15);
    case 34: return valor(dia.total("F00"), 15);
    case 36: return valor(dia.descontos, 15);
    case 37: return valor(dia.acrescimos, 15);
    case 38: return valor(dia.cancelamentos, 15);
    case 39: return valor(d.gt, 19);
    case 40: return valor(dia.vendaBruta, 19);
    case 41: return campo::zeros(d.coo, 6);
    case 42: return campo::zeros(d.crz, 4);
    case 43: return campo::zeros(d.cro, 4);
    case 47: return "0500100";
    case 48: return campo::zeros(1, 6);
    case 49: return serie;
    // CCF, then the day's first document (none yet: the next one).
    case 82: return campo::zeros(d.ccf, 6) + campo::zeros(dia.cooInicial > 0 ? dia.cooInicial : d.coo + 1, 6);
    case 83: return dataMovimentoFake(m).toString(QStringLiteral("dd/MM/yy")).toLatin1();
    case 84: return hex(d.estado == MemoriaFiscalFake::Estado::Relatorio || d.estado == MemoriaFiscalFake::Estado::NaoFiscal ? 1 : 0);
    case 86: return "000000";
    case 88: return QByteArray("11111111000191").leftJustified(18, ' ') + QByteArray("111111111111").leftJustified(15, ' ');
    // The open document's total and what is paid of it: a coupon or a voucher.
    case 96:
        return campo::zeros(campo::centavos(m.cupomAberto()                                  ? d.atual.total()
                                            : d.estado == MemoriaFiscalFake::Estado::NaoFiscal ? d.naoFiscal.total()
                                                                                              : 0),
                            15);
    case 97: {
        const bool vale = d.estado == MemoriaFiscalFake::Estado::NaoFiscal;
        double pago = 0;
        for (const MemoriaFiscalFake::Pagamento &p : d.naoFiscal.pagamentos)
            pago += p.valor;
        const qint64 dif = vale ? campo::centavos(pago) - campo::centavos(d.naoFiscal.total())
                                : campo::centavos(d.atual.pago()) - campo::centavos(d.atual.total());
        return campo::zeros(dif, 15) + (dif < 0 ? '-' : '+');
    }
    default: return "00";
    }
}

FakeReply FakeMecafFiscal::responde(const FakeFrame &f)
{
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &k = f.comando;
    const QByteArray op = k.left(2);
    if (op == "32") {
        // S1: 01 a coupon open, 04 the day closed, 20 a Z due; S3: 80 an X due.
        int s1 = m.cupomAberto() ? 0x01 : 0;
        if (m.dia() == MemoriaFiscalFake::Dia::RequerZ)
            s1 |= 0x20;
        else if (m.dia() == MemoriaFiscalFake::Dia::Bloqueado)
            s1 |= 0x04;
        const int s3 = m.dia() == MemoriaFiscalFake::Dia::RequerX ? 0x80 : 0;
        const int s4 = d.estado == MemoriaFiscalFake::Estado::Pagamento ? 0x02 : 0;
        return FakeMecaf::aceita(hex(s1) + "00" + hex(s3) + hex(0) + hex(s4));
    }
    if (k.startsWith("34M"))
        return FakeMecaf::aceita(registro(k.mid(3, 2).toInt()));
    if (op == "33")
        return FakeMecaf::aceita(m.agora().toString(QStringLiteral("dd/MM/yy hh:mm:ss")).toLatin1());
    if (op == "30") {
        QByteArray r;
        for (int i = 0; i < 16; ++i)
            r += campo::zeros(aliquotas.value(i), 4);
        return FakeMecaf::aceita(r);
    }
    if (op == "31")
        return FakeMecaf::aceita(QByteArray(346, '0') + campo::zeros(d.gnf, 4));
    if (op == "10")
        return resultado(m.abre(k.mid(2).trimmed()), "abre");
    if (op == "11") {
        // G/H (2 or 3 decimals of the price), quantity ×1000 (7), price (11), rate (3), discount
        // ("%" + 4 or "&" + 15), unit (2), code (13), lines, description.
        MemoriaFiscalFake::Item i;
        const char prefixo = k.at(2);
        i.qtd = double(k.mid(3, 7).toLongLong()) / 1000;
        i.unitario = double(k.mid(10, 11).toLongLong()) / (prefixo == 'H' ? 1000 : 100);
        i.aliquota = k.mid(21, 3);
        qsizetype p = 24;
        if (k.at(p) == '%') {
            p += 5;
        } else {
            i.desconto = double(k.mid(p + 1, 15).toLongLong()) / 100;
            p += 16;
        }
        i.unidade = k.mid(p, 2);
        i.codigo = k.mid(p + 2, 13).trimmed();
        i.descricao = k.mid(p + 16).trimmed();
        if (i.aliquota.startsWith('T') && i.aliquota.mid(1).toInt() >= aliquotas.size())
            return FakeMecaf::recusa(18);
        return resultado(m.vende(i), "item", campo::zeros(m.itens() + 1, 3));
    }
    if (op == "12")
        return resultado(m.cancelaItem(k.mid(2, 3).toInt()), "cancela item");
    if (op == "14") {
        if (m.cupomAberto() && d.atual.subtotal() <= 0 && d.atual.itens.isEmpty())
            return FakeMecaf::recusa(51);
        return resultado(m.cancela(), "cancela");
    }
    const bool naoFiscal = d.estado == MemoriaFiscalFake::Estado::NaoFiscal;
    if (op == "22")
        return resultado(m.abreNaoFiscal(false), "abre nao fiscal");
    if (op == "23")
        // The voucher's index (2), value in cents (15), "&", 15 zeros.
        return resultado(m.itemNaoFiscal(k.mid(2, 2), campo::numero(k.mid(4, 15), 2)), "item nao fiscal");
    if (op == "25")
        return resultado(m.cancelaNaoFiscal(), "cancela");
    if (k.left(3) == "150")
        return resultado(m.leituraX(), "leitura x");
    if (k.left(3) == "160")
        return resultado(m.reducaoZ(), "reducao z");
    if (op == "06" && naoFiscal)
        return resultado(m.subtotalizaNaoFiscal(0), "subtotal");
    if (op == "07" && naoFiscal)
        return resultado(m.pagaNaoFiscal(k.mid(2, 2), campo::numero(k.mid(4, 15), 2)), "pagamento");
    if (op == "06") {
        const bool acrescimo = k.at(2) == '@';
        const double v = double(k.mid(acrescimo ? 4 : 3, 15).toLongLong()) / 100;
        return resultado(m.subtotaliza(acrescimo ? v : -v), "subtotal");
    }
    if (op == "07") {
        const QByteArray forma = k.mid(2, 2);
        const double v = double(k.mid(4, 15).toLongLong()) / 100;
        if (forma.toInt() >= formas.size())
            return FakeMecaf::recusa(10);
        // A payment of nothing after the total asks for the change.
        if (v == 0 && d.estado == MemoriaFiscalFake::Estado::Pagamento && d.atual.pago() >= d.atual.total())
            return FakeMecaf::aceita();
        return resultado(m.paga(forma, v), "pagamento");
    }
    if (k.startsWith("08S")) {
        if (d.estado == MemoriaFiscalFake::Estado::Pagamento && d.atual.pago() < d.atual.total())
            return FakeMecaf::recusa(58);
        return resultado(m.fecha(k.mid(6)), "fecha");
    }
    if (op == "21")
        return resultado(m.fechaNaoFiscal(), "fecha nao fiscal");
    desconhecido(op);
    return FakeMecaf::aceita();
}
