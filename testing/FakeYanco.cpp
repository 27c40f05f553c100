/*
 * Plays the printer's end of the Yanco line and answers its commands from a simulated fiscal
 * memory. FakeYanco cuts one frame at a time out of the receive buffer, checks it and builds
 * replies under the same checksum. FakeYancoFiscal takes the parsed frame and chooses the answer
 * by the command's leading characters. Commands that change the coupon or the day run on the
 * fiscal memory first, and their outcome is then turned into a two-digit code. The branches of
 * responde are tried in order and return as soon as one matches, so a new prefix must not be
 * hidden by an earlier one.
 */
#include "testing/FakeYanco.h"

namespace {
// Adds the bytes modulo 65536 and gives the high byte first: FF and 02 sum to 0x0101, sent as 01
// 01. Without the quint8 cast a byte above 7F could be added as a negative number where char is
// signed, and the high byte would come out wrong.
QByteArray soma16(const QByteArray &b)
{
    quint32 s = 0;
    for (char c : b)
        s += quint8(c);
    s &= 0xFFFF;
    return QByteArray() + char(s >> 8) + char(s & 0xFF);
}
} // namespace

// False has two meanings: with erro untouched the frame is still incomplete and stays in buf for
// the next call; with erro set a whole frame was bad and has already been removed.
bool FakeYanco::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    // Bytes ahead of the STX are moved to controle in their order, so single control characters
    // between frames do not block the parsing.
    while (!buf.isEmpty() && buf.at(0) != '\x02') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    // The first ETX ends the frame, so a sum byte that happens to be 03 is not taken for it. With
    // the ETX at index 7 the frame needs 10 bytes, the last two being the sum.
    const qsizetype etx = buf.indexOf('\x03');
    if (etx < 0 || buf.size() < etx + 3)
        return false;
    out.bruto = buf.left(etx + 3);
    // Taken out before the checks, so that a bad frame is not parsed again on the next call.
    buf.remove(0, etx + 3);
    // The sum covers everything from the STX to the ETX, both included.
    if (out.bruto.right(2) != soma16(out.bruto.left(etx + 1))) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    bool ok = false;
    out.seq = out.bruto.mid(1, 4).toInt(&ok);
    if (!ok || etx < 5) {
        erro = QStringLiteral("sequência inválida em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    // For STX "0007" "1E" ETX the ETX is at index 7, so two characters from index 5 give "1E". An
    // ETX right after the sequence gives an empty command.
    out.comando = out.bruto.mid(5, etx - 5);
    return true;
}

QByteArray FakeYanco::resposta(int seq, const QByteArray &dados)
{
    // Sequence 7 with data "00" becomes STX "0007" "00" "00" ETX and the two sum bytes, 12 bytes
    // in total.
    QByteArray r = '\x02' + QByteArray::number(seq).rightJustified(4, '0') + "00" + dados + '\x03';
    return r + soma16(r);
}

// --- the printer with its coupon ---------------------------------------------------------------

#include "testing/DiaFiscalFake.h"

#include <QDateTime>
#include <cmath>

namespace {
// Codes sent back as reply data. Some share their digits with commands ("34", "35") but have
// nothing to do with them.
const QByteArray kCampoNumerico = "35";
const QByteArray kFuncaoInexistente = "40";
const QByteArray kSemOperacaoFiscal = "41";
const QByteArray kSemOperacaoNaoFiscal = "42";
const QByteArray kDuranteOperacao = "43";
const QByteArray kSemInicioDoDia = "44";
const QByteArray kAposInicioDoDia = "47";
const QByteArray kUltimaFuncao = "53";
const QByteArray kSituacaoTributaria = "34";
} // namespace

FakeYancoFiscal::FakeYancoFiscal() : ImpressoraFiscalFake(std::make_unique<FakeYanco>()) { liga(); }

FakeReply FakeYancoFiscal::resposta(const FakeFrame &f, const QByteArray &dados)
{
    FakeReply r;
    r.corpo = FakeYanco::resposta(f.seq, dados);
    return r;
}

// The operation has already run when this is called, since its result is an argument. Only a
// success reaches depoisDe; a refusal just picks the code, and several errors share one.
FakeReply FakeYancoFiscal::resultado(const FakeFrame &f, MemoriaFiscalFake::Erro e, const QByteArray &operacao)
{
    using Erro = MemoriaFiscalFake::Erro;
    // The printer's own codes.
    QByteArray c = "00";
    switch (e) {
    case Erro::Nenhum: memoria().depoisDe(operacao); break;
    case Erro::CupomAberto: c = kDuranteOperacao; break;
    case Erro::CupomFechado: c = kSemOperacaoFiscal; break;
    case Erro::JaSubtotalizado: c = "31"; break;
    case Erro::NaoSubtotalizado: c = "32"; break;
    case Erro::SemItens: c = kUltimaFuncao; break;
    case Erro::ItemInexistente: c = "70"; break;
    case Erro::ItemRecusado: c = kCampoNumerico; break;
    case Erro::FormaInexistente: c = kCampoNumerico; break;
    case Erro::PagamentoIncompleto: c = "54"; break;
    case Erro::CancelamentoNaoPermitido: c = kUltimaFuncao; break;
    case Erro::ValorInvalido: c = kCampoNumerico; break;
    case Erro::RequerZ: c = "50"; break;
    case Erro::Bloqueada: c = "49"; break;
    case Erro::RequerX: c = kSemInicioDoDia; break;
    case Erro::SemNaoFiscal: c = kSemOperacaoNaoFiscal; break;
    }
    return resposta(f, c);
}

FakeReply FakeYancoFiscal::responde(const FakeFrame &f)
{
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    const QByteArray &k = f.comando;
    const QDateTime agora = m.agora();
    if (k.startsWith("1F"))
        return resposta(f, k.mid(2));
    if (k == "25") {
        // Indexes here count from 0, so s[2] is the third character. The six-digit date replaces
        // indexes 44 to 49 and keeps the length at 50.
        QByteArray s(50, '0');
        // The day: '2' free (or open), '3' an X first, '4' blocked after the Z.
        s[2] = m.dia() == MemoriaFiscalFake::Dia::RequerX ? '3' : m.dia() == MemoriaFiscalFake::Dia::Bloqueado ? '4' : '2';
        s[6] = '1';
        char doc = '0';
        if (d.estado == MemoriaFiscalFake::Estado::Venda)
            doc = '2';
        else if (d.estado == MemoriaFiscalFake::Estado::Pagamento)
            doc = '4';
        else if (d.estado == MemoriaFiscalFake::Estado::Livre && d.ultimoFoiCupom && d.atual.fechado && !d.atual.cancelado)
            doc = '1';
        s[10] = doc;
        s.replace(44, 6, dataMovimentoFake(m).toString(QStringLiteral("ddMMyy")).toLatin1());
        return resposta(f, s);
    }
    if (k == "2D0")
        return resposta(f, "0000000" + serie.leftJustified(10, ' ', true) + "01");
    // Fields sit at fixed offsets: 13 rates of 5 characters padded to 97, 30 payment names of 15
    // ending at 547, padding to 749, then the two counters. Unused slots are filled and long names
    // cut so that nothing shifts.
    if (k == "2E") {
        QByteArray c;
        for (int i = 0; i < 13; ++i)
            c += 'T' + campo::zeros(aliquotas.value(i), 4);
        c = c.leftJustified(97, ' ');
        for (int i = 0; i < 30; ++i)
            c += formas.value(i, "---").leftJustified(15, ' ', true);
        c = c.leftJustified(749, ' ');
        c += campo::zeros(d.cro, 4) + ' ' + campo::zeros(d.crz, 4);
        return resposta(f, c);
    }
    if (k.startsWith("34")) {
        // Registers 54 to 66 become slots by subtracting 53, so 54 reads "01" and 66 reads "13".
        // Text that is not a number gives 0, which ends in the default answer of zeros.
        const int reg = k.mid(2, 3).toInt();
        // The day's figures so far (they start again after each Z).
        const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
        const auto valor = [&](double v) { return resposta(f, campo::zeros(campo::centavos(v), 12)); };
        // The rates' totals by slot (01 to 13), then substitution, exempt and not taxed, sold
        // under the codes 14, 15 and 16.
        if (reg >= 54 && reg < 54 + 13)
            return valor(dia.total(campo::zeros(reg - 53, 2)));
        switch (reg) {
        case 3: return valor(dia.vendaBruta);
        case 4: return valor(dia.acrescimos);
        case 6: return valor(dia.descontos);
        // Cancellations after a 3-character prefix.
        case 8: return resposta(f, "000" + campo::zeros(campo::centavos(dia.cancelamentos), 12));
        case 67: return valor(dia.total("14"));
        case 68: return valor(dia.total("15"));
        case 69: return valor(dia.total("16"));
        case 70: return resposta(f, agora.toString(QStringLiteral("hh:mm")).toLatin1() + (m_verao ? "V" : ""));
        case 71: return resposta(f, agora.toString(QStringLiteral("dd/MM/yy")).toLatin1());
        // The check on the open coupon matters because d.atual can still hold the last one after
        // it closes, as the status above relies on.
        case 72: return resposta(f, campo::zeros(campo::centavos(m.cupomAberto() ? d.atual.total() : 0), 12));
        case 1: return resposta(f, campo::zeros(campo::centavos(d.gt), 18));
        case 73: return resposta(f, "  11111111000191");
        case 74: return resposta(f, "  111111111111");
        case 76: return resposta(f, "0001");
        case 77: return resposta(f, campo::zeros(d.coo, 6));
        default: return resposta(f, campo::zeros(0, 12));
        }
    }
    if (k == "130")
        return resultado(f, m.abre(), "abre");
    // The rate ends at index 74, hence the 75 characters; a shorter "14" falls through to the
    // unknown-command answer.
    if (k.startsWith("14") && k.size() >= 75) {
        // Code (13), item number and description (30), price (9), quantity (7) and total (12) in
        // thousandths, rate (2), "0".
        MemoriaFiscalFake::Item i;
        i.codigo = k.mid(2, 13).trimmed();
        // The 30-character field starts at 15; its first four characters, the item number, are
        // skipped. The total at 61 to 72 is not read.
        i.descricao = k.mid(19, 26).trimmed();
        i.unitario = campo::numero(k.mid(45, 9), 3);
        i.qtd = campo::numero(k.mid(54, 7), 3);
        i.aliquota = k.mid(73, 2);
        // With three rates set, 01 to 03 and 14 to 16 pass, while 04 to 13, 00 and non-numeric
        // text are refused.
        const int r = i.aliquota.toInt();
        if (r < 1 || (r < 14 && r > aliquotas.size()) || r > 16)
            return resposta(f, kSituacaoTributaria);
        return resultado(f, m.vende(i), "item");
    }
    if (k.startsWith("121") || k.startsWith("241"))
        return resultado(f, m.leituraX(), "leitura x");
    if (k.startsWith("221"))
        return resultado(f, m.reducaoZ(), "reducao z");
    if (k.startsWith("18")) {
        if (!m.cupomAberto() || d.atual.itens.isEmpty())
            return resposta(f, kSemOperacaoFiscal);
        // Changes the last item directly, without going through resultado, so depoisDe does not
        // run for it.
        d.atual.itens.last().desconto = campo::numero(k.mid(2, 12), 3);
        return resposta(f, "00");
    }
    if (k.startsWith("35"))
        return resultado(f, m.cancelaItem(k.mid(2, 3).toInt()), "cancela item");
    if (k.startsWith("1B")) {
        // A command ending in '0' turns the amount negative; any other ending leaves it positive.
        const double v = campo::numero(k.mid(2, 13), 3);
        return resultado(f, m.subtotaliza(k.endsWith('0') ? -v : v), "subtotal");
    }
    if (k.startsWith("15")) {
        const QByteArray forma = k.mid(2, 2);
        // Forms are numbered from 01 in the order of the list: with two of them, 03 is refused,
        // and so is text that is not a number.
        if (forma.toInt() < 1 || forma.toInt() > formas.size())
            return resposta(f, kCampoNumerico);
        return resultado(f, m.pagaComSubtotal(forma, campo::numero(k.mid(4, 13), 3)), "pagamento");
    }
    if (k.startsWith("1600")) {
        // One command closes whichever document is open, so the state decides between the report
        // and the coupon.
        if (d.estado == MemoriaFiscalFake::Estado::Relatorio || d.estado == MemoriaFiscalFake::Estado::NaoFiscal)
            return resultado(f, m.fechaNaoFiscal(), "fecha");
        return resultado(f, m.fecha(k.mid(4).trimmed()), "fecha");
    }
    // "1E" and "1D" share the same cancellation and differ in the state they need: no coupon open
    // for the first, one open for the second.
    if (k == "1E") {
        if (m.cupomAberto())
            return resposta(f, kUltimaFuncao);
        return resultado(f, m.cancela(), "cancela");
    }
    if (k == "1D") {
        if (!m.cupomAberto())
            return resposta(f, kUltimaFuncao);
        return resultado(f, m.cancela(), "cancela");
    }
    // The management report: "120" opens the day with its X reading first, "240" on a day open.
    if (k == "120" || k.startsWith("240")) {
        const bool abreDia = m.dia() == MemoriaFiscalFake::Dia::RequerX;
        // Each command fits one state of the day: "240" before the X reading gets "44", and "120"
        // once the day is open gets "47".
        if (abreDia != (k == "120"))
            return resposta(f, abreDia ? kSemInicioDoDia : kAposInicioDoDia);
        if (abreDia) {
            // A failed X reading ends the command here, with no report opened.
            if (const MemoriaFiscalFake::Erro e = m.leituraX(); e != MemoriaFiscalFake::Erro::Nenhum)
                return resultado(f, e, "leitura x");
        }
        return resultado(f, m.abreNaoFiscal(true), "abre relatorio");
    }
    if (k == "132")
        return resultado(f, m.abreVinculado(), "abre vinculado");
    // A line of the report ("2A0") or of the linked coupon ("2B0"), 46 columns.
    if (k.startsWith("2A0") || k.startsWith("2B0")) {
        const bool vinculado = k.startsWith("2B");
        if (d.estado != MemoriaFiscalFake::Estado::Relatorio || d.relatorio.vinculado != vinculado)
            return resposta(f, kSemOperacaoNaoFiscal);
        // Trimming removes the column padding, and leading spaces with it.
        return resultado(f, m.textoRelatorio(k.mid(3).trimmed() + '\n'), "linha");
    }
    if (k == "2C")
        return resultado(f, m.fechaNaoFiscal(), "fecha nao fiscal");
    // Daylight-saving time: "081" goes into it, "080" out of it.
    if (k == "080" || k == "081") {
        if (m.cupomAberto() || d.estado != MemoriaFiscalFake::Estado::Livre)
            return resposta(f, kDuranteOperacao);
        m_verao = k == "081";
        return resposta(f, "00");
    }
    // The fiscal memory read: printed ("28", by dates or by Z), or its text ("2F").
    if (k.startsWith("28") && k.size() == 23) {
        if (d.estado != MemoriaFiscalFake::Estado::Livre)
            return resposta(f, kDuranteOperacao);
        d.eventos << QStringLiteral("leitura memoria fiscal %1").arg(QString::fromLatin1(k.mid(2)));
        return resposta(f, "00");
    }
    if (k == "2F") {
        // Takes its figures from the stored reduction, not from the running day that the registers
        // show.
        const MemoriaFiscalFake::Reducao &z = d.reducao;
        return resposta(f, QStringLiteral("CRZ %1 CRO %2 COO %3\r\nVENDA BRUTA %4\r\nGT %5\r\n")
                               .arg(z.crz, 4, 10, QLatin1Char('0'))
                               .arg(z.cro, 4, 10, QLatin1Char('0'))
                               .arg(z.coo, 6, 10, QLatin1Char('0'))
                               .arg(z.vendaBruta, 0, 'f', 2)
                               .arg(z.gt, 0, 'f', 2)
                               .toLatin1());
    }
    if (k.startsWith("11") || k == "26")
        return resposta(f, "00");
    desconhecido(k.left(3));
    return resposta(f, kFuncaoInexistente);
}
