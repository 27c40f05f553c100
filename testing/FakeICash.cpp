#include "testing/FakeICash.h"

QByteArray FakeICash::quadro(const QByteArray &conteudo)
{
    QByteArray f = '\x02' + conteudo + '\x03';
    quint32 s = 0;
    for (char c : f)
        s += quint8(c);
    s &= 0xFFFF;
    return f + char(s >> 8) + char(s & 0xFF);
}

bool FakeICash::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x02') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    const qsizetype etx = buf.indexOf('\x03');
    if (etx < 0 || buf.size() < etx + 3)
        return false;
    out.bruto = buf.left(etx + 3);
    buf.remove(0, etx + 3);
    out.comando = out.bruto.mid(1, etx - 1);
    if (quadro(out.comando) != out.bruto) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    return true;
}

QByteArray FakeICash::status(char st1, char st2) { return QByteArray() + st1 + st2; }

QByteArray FakeICash::resposta(const QByteArray &dados, char st1, char st2)
{
    return status(st1, st2) + quadro("00" + dados);
}

QByteArray FakeICash::serial(const QByteArray &relatorio, char st1, char st2)
{
    return QByteArray("\x02" "0000", 5) + relatorio + '\x0C' + st1 + st2;
}

// --- the printer with its coupon ---------------------------------------------------------------

#include "testing/DiaFiscalFake.h"

#include <QDateTime>

FakeICashFiscal::FakeICashFiscal() : ImpressoraFiscalFake(std::make_unique<FakeICash>()) { liga(); }

char FakeICashFiscal::fase()
{
    using Estado = MemoriaFiscalFake::Estado;
    switch (memoria().dados().estado) {
    case Estado::Venda: return '2';
    case Estado::Pagamento: return '4';
    case Estado::NaoFiscal: return '7';
    case Estado::Relatorio: return 'B';
    case Estado::Livre: break;
    }
    switch (memoria().dia()) {
    case MemoriaFiscalFake::Dia::Bloqueado: return 'D';
    case MemoriaFiscalFake::Dia::RequerZ: return 'E';
    default: return '0';
    }
}

FakeReply FakeICashFiscal::status(char st2)
{
    FakeReply r;
    r.corpo = FakeICash::status(fase(), st2);
    return r;
}

FakeReply FakeICashFiscal::resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao)
{
    using Erro = MemoriaFiscalFake::Erro;
    switch (e) {
    case Erro::Nenhum: memoria().depoisDe(operacao); return status();
    case Erro::CupomAberto: return status('\'');
    case Erro::ItemRecusado:
    case Erro::FormaInexistente:
    case Erro::ValorInvalido: return status('-');
    case Erro::CancelamentoNaoPermitido: return status('*');
    default: return status(',');
    }
}

QByteArray FakeICashFiscal::registrador(int n)
{
    using campo::zeros;
    MemoriaFiscalFake::Dados &d = memoria().dados();
    const QDateTime agora = memoria().agora();
    // The day's figures so far (they start again after each Z), by the code the items were
    // sold under ("T18,00%", "F1").
    const MemoriaFiscalFake::Reducao dia = memoria().totaisDoDia();
    const auto valor = [](double v, int n) { return zeros(campo::centavos(v), n); };
    if (n >= 19 && n < 19 + 17) {
        const QByteArray a = aliquotas.value(n - 19);
        return (a.isEmpty() ? QByteArray(6, ' ') : a.leftJustified(6, ' ', true)) + ' '
               + valor(a.isEmpty() ? 0 : dia.total(a + '%'), 13);
    }
    // Substitution, exempt, not taxed: two totalisers each.
    if (n >= 36 && n <= 41) {
        const QByteArray nome = QByteArray(1, "FFIINN"[n - 36]) + char('1' + (n - 36) % 2);
        return nome.leftJustified(7, ' ') + valor(dia.total(nome), 13);
    }
    if (n >= 65 && n < 65 + 10) {
        const QByteArray fp = formas.value(n - 65);
        return valor(memoria().totalForma(zeros(n - 64, 2)), 14) + ' ' + fp.leftJustified(15, ' ', true) + '0';
    }
    // A voucher's day: its total, how many times it was issued, its name.
    if (n >= 45 && n < 45 + 20) {
        const MemoriaFiscalFake::TotalNaoFiscal c = dia.naoFiscal(zeros(n - 44, 2));
        return valor(c.total, 13) + ' ' + zeros(c.contador, 4) + comprovantes.value(n - 45).leftJustified(15, ' ', true);
    }
    switch (n) {
    case 0: return zeros(d.cro, 4);
    case 1: return zeros(d.crz, 4);
    // The day's first document (none yet: the next one), then the COO.
    case 2: return zeros(dia.cooInicial > 0 ? dia.cooInicial : d.coo + 1, 6) + zeros(d.coo, 6);
    case 3: return zeros(d.gnf, 6);
    case 4: return zeros(d.ccf, 6);
    case 5: return zeros(d.grg, 6);
    case 8: return zeros(d.cdc, 4);
    case 9: return valor(d.gt, 18);
    case 10: return valor(dia.vendaBruta, 18);
    case 11: return valor(dia.cancelamentos, 18);
    case 12: return valor(dia.descontos, 18);
    case 13: return valor(dia.acrescimos, 18);
    case 81: return agora.toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1();
    case 82: return "011";
    case 83: return dataMovimentoFake(memoria()).toString(QStringLiteral("ddMMyyyy")).toLatin1();
    case 85: return "001";
    case 86: return "001";
    case 89: return "010203";
    case 90: return "OPERADOR  ";
    case 91: return serie;
    case 94: return "11111111000191";
    case 95: return "111111111111";
    default: return zeros(0, 12);
    }
}

FakeReply FakeICashFiscal::responde(const FakeFrame &f)
{
    using Estado = MemoriaFiscalFake::Estado;
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &k = f.comando;
    FakeReply r;
    if (k.startsWith("67") && k.size() == 5) {
        r.corpo = FakeICash::resposta(registrador(k.mid(2).toInt()), fase());
        return r;
    }
    if (k == "2E") {
        const bool aberto = m.cupomAberto();
        r.corpo = FakeICash::resposta(campo::zeros(campo::centavos(aberto ? d.atual.total() : 0), 14)
                                          + QByteArray(14, '0')
                                          + campo::zeros(campo::centavos(aberto ? d.atual.pago() : 0), 14),
                                      fase());
        return r;
    }
    if (k == "10")
        return status();
    if (k == "200")
        return resultado(m.abre(), "abre");
    if (k.startsWith("21") && k.size() >= 70) {
        // Code (14), description (28), quantity (7, 3 decimals), unit (3), price (8), its decimals
        // (1), rate (7: "T18,00%", "F1").
        MemoriaFiscalFake::Item i;
        i.codigo = k.mid(2, 14).trimmed();
        i.descricao = k.mid(16, 28).trimmed();
        i.qtd = campo::numero(k.mid(44, 7), 3);
        i.unidade = k.mid(51, 3).trimmed();
        const int casas = k.mid(62, 1).toInt();
        i.unitario = campo::numero(k.mid(54, 8), casas);
        i.aliquota = k.mid(63, 7).trimmed();
        const QByteArray t = i.aliquota.left(1);
        if (t == "T" && !aliquotas.contains(i.aliquota.left(6)))
            return status('-');
        return resultado(m.vende(i), "item");
    }
    if (k.startsWith("26")) {
        if (!m.cupomAberto() || d.atual.itens.isEmpty())
            return status(',');
        d.atual.itens.last().desconto = campo::numero(k.mid(7, 12), 2);
        return status();
    }
    if (k.startsWith("25"))
        return resultado(m.cancelaItem(k.mid(2, 3).toInt()), "cancela item");
    if (k.startsWith("27")) {
        const double v = campo::numero(k.mid(7, 12), 2);
        return resultado(m.subtotaliza(k.at(2) == '2' ? -v : v), "subtotal");
    }
    if (k.startsWith("22") && k.size() >= 17) {
        const QByteArray forma = k.mid(2, 2);
        if (forma.toInt() < 1 || forma.toInt() > formas.size())
            return status('-');
        return resultado(m.pagaComSubtotal(forma, campo::numero(k.mid(4, 13), 2)), "pagamento");
    }
    if (k.startsWith("23")) {
        if (d.estado != Estado::Pagamento)
            return status(',');
        for (int b = 0; 2 + b * 49 < k.size(); ++b)
            d.atual.rodape += k.mid(3 + b * 49, 48).trimmed() + '\n';
        return status();
    }
    if (k == "17") {
        const QByteArray rodape = d.atual.rodape;
        return resultado(m.fecha(rodape), "fecha");
    }
    if (k == "2A") {
        if (m.cupomAberto())
            return status('*');
        return resultado(m.cancela(), "cancela");
    }
    if (k == "29") {
        if (!m.cupomAberto())
            return status('*');
        return resultado(m.cancela(), "cancela");
    }
    if (k == "30")
        return resultado(m.abreNaoFiscal(false), "abre nao fiscal");
    if (k.startsWith("31") && d.estado == Estado::NaoFiscal)
        return resultado(m.itemNaoFiscal(k.mid(14, 2), campo::numero(k.mid(2, 12), 2)), "item nao fiscal");
    if (k.startsWith("32") && d.estado == Estado::NaoFiscal)
        return resultado(m.pagaNaoFiscal(k.mid(2, 2), campo::numero(k.mid(4, 13), 2)), "pagamento");
    if (k == "38" && d.estado == Estado::NaoFiscal)
        return resultado(m.cancelaNaoFiscal(), "cancela");
    if (k.startsWith("41") && k.size() >= 19) {
        // A whole voucher: its index (2), the payment form's (2), the value (13), the footer.
        const QByteArray cnf = k.mid(2, 2), forma = k.mid(4, 2);
        const double v = campo::numero(k.mid(6, 13), 2);
        if (cnf.toInt() < 1 || cnf.toInt() > comprovantes.size() || forma.toInt() < 1 || forma.toInt() > formas.size())
            return status('-');
        MemoriaFiscalFake::Erro e = m.abreNaoFiscal(false);
        if (e == MemoriaFiscalFake::Erro::Nenhum)
            e = m.itemNaoFiscal(cnf, v);
        if (e == MemoriaFiscalFake::Erro::Nenhum)
            e = m.pagaNaoFiscal(forma, v);
        if (e == MemoriaFiscalFake::Erro::Nenhum)
            e = m.fechaNaoFiscal();
        else if (d.estado == Estado::NaoFiscal)
            m.cancelaNaoFiscal();
        return resultado(e, "fecha nao fiscal");
    }
    if (k == "510")
        return resultado(m.leituraX(), "leitura x");
    if (k.startsWith("72"))
        return resultado(m.reducaoZ(), "reducao z");
    if (k == "5601")
        return resultado(m.abreNaoFiscal(true), "abre relatorio");
    if (k == "18" || k == "58" || k == "43" || k == "38" || k == "39")
        return resultado(m.fechaNaoFiscal(), "fecha nao fiscal");
    if (k.startsWith("2C") || k.startsWith("70") || k.startsWith("33") || k.startsWith("570"))
        return status();
    desconhecido(k.left(2));
    return status();
}
