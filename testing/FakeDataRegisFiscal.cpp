#include "testing/FakeDataRegisFiscal.h"
#include "testing/FakeDataRegis.h"

#include <QDateTime>

#include <cmath>
#include <utility>

namespace {

using namespace campo;
using Erro = MemoriaFiscalFake::Erro;
using Estado = MemoriaFiscalFake::Estado;

QByteArray poe(QByteArray base, int pos, const QByteArray &v)
{
    base = base.leftJustified(pos - 1 + v.size(), ' ');
    base.replace(pos - 1, v.size(), v);
    return base;
}
QByteArray cents(double v, int n) { return zeros(centavos(v), n); }

} // namespace

FakeDataRegisFiscal::FakeDataRegisFiscal() : ImpressoraFiscalFake(std::make_unique<FakeDataRegis>()) { liga(); }

FakeReply FakeDataRegisFiscal::recusa(char status)
{
    m_status = status;
    return FakeDataRegis::aceito();
}

FakeReply FakeDataRegisFiscal::comando(Erro e, const QByteArray &operacao)
{
    switch (e) {
    case Erro::Nenhum: break;
    case Erro::ItemInexistente: return recusa('b');
    case Erro::ItemRecusado: return recusa('i');
    case Erro::FormaInexistente: return recusa('n');
    case Erro::ValorInvalido: return recusa('i');
    case Erro::CancelamentoNaoPermitido: return recusa('C');
    case Erro::RequerZ: return recusa('R');
    case Erro::RequerX: return recusa('X');
    case Erro::Bloqueada: return recusa('Z');
    default: return recusa('N');
    }
    m_status = 'K';
    // The command's answer is its status, which goes out at the "R" that follows the ACK: a
    // printer that falls silent after answering still hands that over.
    if (!operacao.isEmpty() && operacao == memoria().dados().mudoApos)
        m_silenciaAposResposta = operacao;
    else
        memoria().depoisDe(operacao);
    return FakeDataRegis::aceito();
}

// A payment: the first one ends the items; the coupon closes once it is paid.
FakeReply FakeDataRegisFiscal::paga(const QByteArray &forma, double valor)
{
    MemoriaFiscalFake &m = memoria();
    const int i = forma.toInt();
    if (forma.size() != 2 || i < 0 || i >= formas.size())
        return recusa('n');
    if (m.dados().estado == Estado::NaoFiscal) {
        // The voucher closes once paid.
        Erro e = m.pagaNaoFiscal(forma, valor);
        if (e == Erro::Nenhum)
            e = m.fechaNaoFiscal();
        return comando(e, "pagamento");
    }
    Erro e = m.pagaComSubtotal(forma, valor);
    if (e == Erro::Nenhum && m.totalPago() >= m.dados().atual.total())
        e = m.fecha(QByteArray(m.dados().atual.rodape));
    return comando(e, "pagamento");
}

FakeReply FakeDataRegisFiscal::responde(const FakeFrame &f)
{
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &k = f.comando;
    const char c = k.at(0);
    if (c == 'R') {
        char estado = 'L';
        switch (d.estado) {
        case Estado::Venda: estado = 'V'; break;
        case Estado::Pagamento: estado = 'F'; break;
        case Estado::NaoFiscal: estado = 'I'; break;
        case Estado::Relatorio: estado = 'R'; break;
        case Estado::Livre:
            // The day: "O" a Z wanted, "A" an X wanted. After today's Z the printer stays "L" and
            // refuses documents with "Z": the driver reads "X" also as "still printing", and the
            // Z itself would then never end.
            switch (m.dia()) {
            case MemoriaFiscalFake::Dia::RequerZ: estado = 'O'; break;
            case MemoriaFiscalFake::Dia::RequerX: estado = 'A'; break;
            default: break;
            }
            break;
        }
        const char st = m_status;
        m_status = 'K';
        FakeReply r = FakeDataRegis::dados('R', QByteArray() + estado + "SSNS" + st, f.seq);
        if (!m_silenciaAposResposta.isEmpty())
            m.depoisDe(std::exchange(m_silenciaAposResposta, QByteArray()));
        return r;
    }
    // The firmware 03 and older identification commands: not this printer's.
    if (k == "PS" || k == "l")
        return recusa('I');
    if (k == "PA") {
        QByteArray r = poe(versao, 7, "001");
        r = poe(r, 14, serie);
        r = poe(r, 141, QByteArray("11111111000191").leftJustified(20, ' '));
        r = poe(r, 161, QByteArray("111111111111").leftJustified(20, ' '));
        return FakeDataRegis::dados('P', r, f.seq);
    }
    if (k == "d") {
        const QDateTime agora = m.agora();
        return FakeDataRegis::dados('d', agora.toString(QStringLiteral("dd/MM/yy HH:mm")).toLatin1() + "N" + zeros(d.coo, 6),
                                    f.seq);
    }
    if (k == "gSN" || k == "GSN") {
        // The day's figures so far (they start again after each Z): the first document's COO
        // (none yet: the next one), gross sales, cancellations, surcharges, discounts, then each
        // rate's entry with its total.
        const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
        QByteArray r = poe({}, 8, "000001");
        r = poe(r, 88, zeros(d.crz, 6));
        r = poe(r, 94, zeros(dia.cooInicial > 0 ? dia.cooInicial : d.coo + 1, 6));
        r = poe(r, 118, cents(d.gt, 16));
        r = poe(r, 150, cents(dia.vendaBruta, 14));
        r = poe(r, 164, cents(dia.cancelamentos, 14));
        r = poe(r, 178, cents(dia.acrescimos, 14));
        r = poe(r, 192, cents(dia.descontos, 14));
        r = poe(r, 229, QByteArray(" "));
        for (int i = 0; i < aliquotas.size(); ++i)
            r += aliquotas[i] + cents(dia.total(zeros(i, 2)), 14) + QByteArray(14, '0');
        return FakeDataRegis::dados(c, r, f.seq, 120);
    }
    if (k == "o")
        return FakeDataRegis::dados('o', zeros(d.cro, 3) + "0000" + zeros(d.ccf, 6), f.seq);
    if (k == "C") {
        const double s = m.cupomAberto() ? d.atual.total() - d.atual.pago() : 0;
        return FakeDataRegis::dados('C', "S" + cents(s, 14), f.seq);
    }
    if (k == "Q") {
        QByteArray r = zeros(aliquotas.size(), 2);
        for (const QByteArray &a : aliquotas)
            r += a;
        return FakeDataRegis::dados('Q', r, f.seq);
    }
    if (k == "f") {
        QByteArray r;
        for (int i = 0; i < 32; ++i)
            // Slots of 30 characters: the total has the 13 left after the name.
            r += i < formas.size() ? (zeros(i, 2) + formas.at(i).leftJustified(14, ' ', true) + " "
                                      + cents(m.totalForma(zeros(i, 2)), 13))
                                         .leftJustified(30, ' ')
                                   : QByteArray(30, ' ');
        return FakeDataRegis::dados('f', r, f.seq, 100);
    }

    switch (c) {
    case 'A': case 'a': case 'v': case 'w': {
        const QByteArray corpo = k.mid(1);
        const bool marca = c == 'a' || c == 'w';
        const qsizetype desc = corpo.size() >= 76 + 21 ? 76 : 36;
        const qsizetype resto = corpo.size() - desc;
        if (c == 'A' && resto == 23) {
            // A non-fiscal item: text, CNF code (2), "001000", value (9), "000000".
            if (d.estado == Estado::Livre) {
                const Erro e = m.abreNaoFiscal(false);
                if (e != Erro::Nenhum)
                    return comando(e, "abre nao fiscal");
            }
            return comando(m.itemNaoFiscal(corpo.mid(desc, 2), numero(corpo.mid(desc + 8, 9), 2)), "nao fiscal");
        }
        if (resto != 21 + (marca ? 1 : 0))
            return recusa('i');
        MemoriaFiscalFake::Item i;
        const QList<QByteArray> palavras = corpo.left(desc).simplified().split(' ');
        i.codigo = palavras.value(0);
        i.descricao = corpo.left(desc).mid(i.codigo.size() + 5).trimmed();
        i.aliquota = corpo.mid(desc, 2);
        i.qtd = numero(corpo.mid(desc + 2, 6), 3);
        i.unitario = numero(corpo.mid(desc + 8, 9), marca ? 3 : 2);
        const int pct = corpo.mid(desc + 17, 4).toInt();
        const int aliq = i.aliquota.toInt();
        if (aliq < 0 || aliq >= aliquotas.size() || !QByteArray("0123456789").contains(i.aliquota.at(0)))
            return recusa('T');
        if (pct > 0) {
            const double bruto = centavos(i.qtd * i.unitario) / 100.0;
            const double v = std::round(bruto * pct / 100.0) / 100.0;
            (c == 'v' || c == 'w' ? i.acrescimo : i.desconto) = v;
        }
        if (d.estado == Estado::Livre) {
            const Erro e = m.abre();
            if (e != Erro::Nenhum)
                return comando(e, "abre");
        }
        return comando(m.vende(i), "item");
    }
    case 'b': {
        // The record of the item: code, blank, the item's number (3), blank, description ...
        const QList<QByteArray> palavras = k.mid(1, 40).simplified().split(' ');
        return comando(m.cancelaItem(palavras.value(1).toInt()), "cancela item");
    }
    case 'S': {
        // Six lines, each "S" (printed) or "N" and the printer's columns; a coupon keeps them for its
        // closing (a voucher's observation is not recorded).
        const qsizetype col = (k.size() - 1) / 6 - 1;
        if (d.estado != Estado::NaoFiscal && col > 0)
            for (int i = 0; i < 6; ++i) {
                const QByteArray l = k.mid(1 + i * (col + 1), col + 1);
                if (l.startsWith('S') && !l.mid(1).trimmed().isEmpty())
                    d.atual.rodape += l.mid(1).trimmed() + '\n';
            }
        return comando(Erro::Nenhum, "rodape");
    }
    case 'D': {
        // Form (2), observation (18), value (14).
        return paga(k.mid(1, 2), numero(k.mid(21, 14), 2));
    }
    case 'c': {
        // Form (2), observation (18), value (14), discount or surcharge (14), "A" or "D".
        if (d.estado == Estado::Venda) {
            const double v = numero(k.mid(35, 14), 2);
            const Erro e = m.subtotaliza(k.mid(49, 1) == "A" ? v : -v);
            if (e != Erro::Nenhum)
                return comando(e, "subtotal");
        }
        return paga(k.mid(1, 2), numero(k.mid(21, 14), 2));
    }
    case 'F': return comando(m.cancela(), "cancela");
    case 'j': case 'J':
        if (d.estado == Estado::Livre)
            return comando(m.abreNaoFiscal(true), "abre relatorio");
        return comando(d.estado == Estado::Relatorio ? Erro::Nenhum : Erro::CupomAberto, "linha");
    case 'k': case 'K':
        if (d.estado == Estado::NaoFiscal || d.estado == Estado::Relatorio)
            return comando(m.fechaNaoFiscal(), "fecha relatorio");
        return recusa('N');
    case 'G': return comando(m.leituraX(), "leitura x");
    case 'H': return comando(m.reducaoZ(), "reducao z");
    case 'N': case 'O': case 'T': return comando(Erro::Nenhum, "outro");
    default: break;
    }
    desconhecido(k.left(1));
    return comando(Erro::Nenhum, "desconhecido");
}
