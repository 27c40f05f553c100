/*
 * Plays the printer's side of the conversation with a host. takeFrame verifies and strips what was
 * written, responde picks a handler by the first byte (0x1C to fs, 0x1D to gs, the rest to esc),
 * and static builders wrap the answer between ':' and CR. The handlers drive a small state
 * machine, m_estado with the document counters, subtotal and paid amount, and the status and
 * register layouts are filled from those same members. Many commands therefore depend on an
 * earlier one, such as a sale item on an opened coupon, and get a refusal code out of turn. One
 * mutex covers all of this state.
 */
#include "testing/FakeDaruma.h"

namespace {
quint8 xorDe(const QByteArray &b, qsizetype n)
{
    quint8 x = 0;
    for (qsizetype i = 0; i < n; ++i)
        x ^= quint8(b.at(i));
    return x;
}
// Fixed-width number: the sign is dropped and only the last n digits are kept, so z(-5, 3) is
// "005" and z(1234, 3) is "234". A field can never push the ones after it out of place, but a
// caller that needs the sign must send it separately, as the payment answer in fs does.
QByteArray z(qint64 v, int n) { return QByteArray::number(v < 0 ? -v : v).rightJustified(n, '0').right(n); }
// The true argument cuts longer text at n, so table entries keep their width whatever the name.
QByteArray branco(const QByteArray &t, int n) { return t.leftJustified(n, ' ', true); }
} // namespace

// --- frames ------------------------------------------------------------------------------------

bool FakeDarumaProtocolo::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &, QString &erro)
{
    if (buf.isEmpty())
        return false;
    const QByteArray f = buf;
    // The whole buffer is one frame, since nothing in the bytes marks where it ends. It is emptied
    // before any check, so a malformed frame is dropped rather than glued to the next one.
    buf.clear();
    out.bruto = f;
    if (f.at(0) == '\x1C') {
        const qsizetype n = f.size();
        // Check byte + NUL when the check would read as ESC, FS or GS.
        if (n >= 3 && f.at(n - 1) == '\0') {
            const quint8 c = quint8(f.at(n - 2));
            // A trailing NUL is ambiguous: it may follow the check byte, or be the check byte
            // itself when the XOR of the command is 0. It is taken as a suffix only if the byte
            // before it is one of the three control values and matches the XOR of all that
            // precedes it; otherwise the plain test below decides.
            if ((c == 0x1B || c == 0x1C || c == 0x1D) && xorDe(f, n - 2) == c) {
                out.comando = f.left(n - 2);
                return true;
            }
        }
        const quint8 c = quint8(f.at(n - 1));
        // The size test comes first because a lone 0x1C has no room for a check byte.
        if (n < 2 || xorDe(f, n - 1) != c) {
            erro = QStringLiteral("XOR errado em %1").arg(QString::fromLatin1(f.toHex(' ')));
            return false;
        }
        if (c == 0x1B || c == 0x1C || c == 0x1D) {
            erro = QStringLiteral("falta o NUL depois do verificador em %1").arg(QString::fromLatin1(f.toHex(' ')));
            return false;
        }
        out.comando = f.left(n - 1);
        return true;
    }
    // This query always has the same check, 0x1D ^ 0x06 = 0x1B, and is accepted as exactly three
    // bytes. Although 0x1B is an ESC value, no NUL is expected here, unlike in FS frames. Other GS
    // queries go on to the CR rule below.
    if (f.size() >= 2 && f.at(0) == '\x1D' && f.at(1) == '\x06') {
        if (f.size() != 3 || xorDe(f, 2) != quint8(f.at(2))) {
            erro = QStringLiteral("GS ACK mal formado: %1").arg(QString::fromLatin1(f.toHex(' ')));
            return false;
        }
        out.comando = f.left(2);
        return true;
    }
    if (!f.endsWith('\r')) {
        erro = QStringLiteral("comando sem CR: %1").arg(QString::fromLatin1(f.toHex(' ')));
        return false;
    }
    out.comando = f.left(f.size() - 1);
    return true;
}

// The header before the data is always nine bytes, so resposta({}, 10, 78) gives ":10078000" and
// CR: error 10, extended 078, warning 00, then the fixed "0".
QByteArray FakeDarumaProtocolo::resposta(const QByteArray &dados, int erro, int estendido, int aviso)
{
    return ":" + z(erro, 2) + z(estendido, 3) + z(aviso, 2) + "0" + dados + "\r";
}

QByteArray FakeDarumaProtocolo::registro(int numero, const QByteArray &valor)
{
    return ":R" + z(numero, 3) + valor + "\r";
}

QByteArray FakeDarumaProtocolo::simples(const QByteArray &dados) { return ":" + dados + "\r"; }
QByteArray FakeDarumaProtocolo::erroESC(int codigo) { return ":E" + z(codigo, 2) + "\r"; }
QByteArray FakeDarumaProtocolo::relatorio(const QByteArray &texto) { return ":" + texto + "\xFF\r"; }

// --- the printer -------------------------------------------------------------------------------

FakeDarumaImpressora::FakeDarumaImpressora(Geracao g, QByteArray codigoModelo, QByteArray versao)
    : m_g(g), m_codigo(std::move(codigoModelo)), m_versao(std::move(versao))
{
}

void FakeDarumaImpressora::falha(const QByteArray &prefixo, int vezes, int erro, int estendido, int aviso)
{
    std::lock_guard l(m_m);
    m_falhas << Falha{prefixo, vezes, erro, estendido, aviso};
}

void FakeDarumaImpressora::setRegistro(int n, const QByteArray &v)
{
    std::lock_guard l(m_m);
    m_reg[n] = v;
}

// Returns a copy made under the lock, so the caller can walk the list while new commands keep
// arriving.
QList<QByteArray> FakeDarumaImpressora::comandos()
{
    std::lock_guard l(m_m);
    return m_cmds;
}

QList<QByteArray> FakeDarumaImpressora::comandosCom(const QByteArray &prefixo)
{
    std::lock_guard l(m_m);
    QList<QByteArray> r;
    for (const QByteArray &c : m_cmds)
        if (c.startsWith(prefixo))
            r << c;
    return r;
}

// Forgets only the recorded commands. The counters, the open document, pending faults and
// registers set by a test all stay as they are.
void FakeDarumaImpressora::limpa()
{
    std::lock_guard l(m_m);
    m_cmds.clear();
}

int FakeDarumaImpressora::coo()
{
    std::lock_guard l(m_m);
    return m_coo;
}

int FakeDarumaImpressora::crz()
{
    std::lock_guard l(m_m);
    return m_crz;
}

int FakeDarumaImpressora::estado()
{
    std::lock_guard l(m_m);
    return m_estado;
}

// Holds m_m for the whole answer, so fs, gs, esc and the layout builders run with it already
// locked and must not lock it again: std::mutex is not recursive, and calling coo() or estado()
// from one of them would hang.
FakeReply FakeDarumaImpressora::responde(const FakeFrame &f)
{
    std::lock_guard l(m_m);
    const QByteArray &c = f.comando;
    // Recorded before anything can refuse it, so comandos() also lists the commands that were
    // answered with an error.
    m_cmds << c;
    FakeReply r;
    r.semAck = true;
    for (int i = 0; i < m_falhas.size(); ++i) {
        Falha &x = m_falhas[i];
        if (!c.startsWith(x.prefixo))
            continue;
        if (--x.vezes <= 0)
            m_falhas.removeAt(i);
        if (c.at(0) == '\x1C') {
            // A warning alone still lets the command run (low paper); anything else refuses it.
            if (x.erro == 0 && x.estendido == 0 && x.aviso != 40) {
                FakeReply ok = fs(c);
                // Bytes 6 and 7 of the body are the warning digits, after ':', two error digits
                // and three extended ones. A body shorter than the nine-byte header, such as the
                // empty one of a silent printer, is left alone.
                if (ok.corpo.size() >= 9)
                    ok.corpo.replace(6, 2, z(x.aviso, 2));
                return ok;
            }
            r.corpo = FakeDarumaProtocolo::resposta({}, x.erro, x.estendido, x.aviso);
        } else if (x.erro == 21) {
            r = esc(c);
            r.corpo = FakeDarumaProtocolo::erroESC(21);
        } else
            r.corpo = FakeDarumaProtocolo::erroESC(x.erro);
        return r;
    }
    if (c.at(0) == '\x1C')
        return fs(c);
    if (c.at(0) == '\x1D')
        return gs(c);
    return esc(c);
}

QByteArray FakeDarumaImpressora::valorRegistro(int n)
{
    // A value given through setRegistro wins over the built-in one, even for registers that
    // normally follow the counters; such a register then stays fixed while the counters move on.
    if (m_reg.contains(n))
        return m_reg.value(n);
    switch (n) {
    case 1: return z(m_gt, 18);
    case 2: return z(150000, 18);
    case 3: {
        // 16 rate totals of 13, then the 12 non-taxed totalisers of 13 from position 209.
        QByteArray r = z(25000, 13) + z(1000, 13) + z(500, 13);
        // Pads three totals (39 digits) to 16 x 13 = 208, which is what puts the next group at
        // position 209. With the twelve totals after it the register is 364 digits long.
        r = r.leftJustified(208, '0');
        r += z(300, 13) + z(0, 13) + z(200, 13) + z(0, 13) + z(100, 13) + z(0, 13);
        r += z(50, 13) + z(0, 13) + z(0, 13) + z(0, 13) + z(0, 13) + z(0, 13);
        return r;
    }
    case 23: return "0002";
    case 24: return z(m_crz, 4);
    case 26: return z(m_coo, 6);
    case 27: return z(m_coo - 5, 6);
    case 30: return z(m_ccf, 6);
    case 44: return "0003" + QByteArray(76, '0');
    // Tells whether there is a coupon to cancel: one in progress, or the last closed one while
    // m_ultimoCF still holds and nothing else is open.
    case 46: return m_estado == 1 || m_estado == 2 || (m_ultimoCF && m_estado == 0) ? "1" : "0";
    case 47: return z(m_subtotal, 12);
    case 48: return z(m_pago, 12);
    case 50: return z(m_coo, 6);
    // These codes are not the numbering of m_estado: sale and payment both read as 1, a non-fiscal
    // receipt (3) as 2, a report (4) as 4 and a linked voucher (5) as 3.
    case 56: return QByteArray::number(m_estado == 1 || m_estado == 2 ? 1 : m_estado == 3 ? 2 : m_estado == 4 ? 4 : m_estado == 5 ? 3 : 0);
    case 57: return m_estado == 2 ? "2" : "1";
    case 66: return "16032026143005";
    case 70: return "16032026";
    case 77: return "MFD12345678";
    case 78: return "DR0112345678";
    case 81: return "MACH 1";
    case 83: return m_versao;
    case 107: return "001";
    case 113: return "1";
    case 125: {
        // Sixteen slots of five bytes, 80 in all. Unused slots keep the width with "0" and four
        // 0xFF bytes, so a reader can go on stepping by five.
        QByteArray r = "01800" "01200" "10500";
        for (int i = 3; i < 16; ++i)
            r += QByteArray(1, '0') + QByteArray(4, '\xFF');
        return r;
    }
    case 126: {
        QByteArray r = branco("DINHEIRO", 15) + branco("CARTAO", 15);
        for (int i = 2; i < 20; ++i)
            r += " " + QByteArray(14, '\xFF');
        return r;
    }
    case 127: {
        // The order of the names matters: an index sent by the host is a place in this list, and
        // posicaoComprovante in FakeDarumaFiscal.cpp counts on SANGRIA being first and SUPRIMENTO
        // second.
        QByteArray r = branco("SANGRIA", 15) + branco("SUPRIMENTO", 15) + branco("RECEBIMENTO", 15);
        for (int i = 3; i < 20; ++i)
            r += " " + QByteArray(14, '\xFF');
        return r;
    }
    case 128: {
        QByteArray r = branco("GERAL", 15);
        for (int i = 1; i < 20; ++i)
            r += " " + QByteArray(14, '\xFF');
        return r;
    }
    case 139: return "32";
    case 140: {
        // The last reduction: 16/03/26, grand totals, rate and voucher totals, counters.
        QByteArray r = "1603" "20" "26";
        r += z(1250000, 18) + z(1000000, 18);             // 9-26, 27-44
        r += z(1000, 14) + z(0, 14) + z(500, 14) + z(0, 14) + z(200, 14) + z(0, 14); // 45-128
        QByteArray aliq = z(150000, 14) + z(50000, 14) + z(20000, 14);
        r += aliq.leftJustified(224, '0');                // 129-352
        r += z(3000, 14) + z(0, 14);                      // ST ICMS
        r += z(2000, 14) + z(0, 14);                      // isento
        r += z(1000, 14) + z(0, 14);                      // não tributado
        r += QByteArray(84, '0');                         // ISSQN 437-520
        r += (z(5000, 14) + z(7000, 14)).leftJustified(280, '0'); // 521-800
        r += z(0, 14) + z(0, 14) + z(0, 14);              // 801-842
        r = r.leftJustified(922, '0');
        r += "0002" + z(m_crz, 4) + "0000" + z(m_coo, 6) + z(33, 6) + z(m_ccf, 6) + "000000" + z(4, 6) + z(0, 6);
        r = r.leftJustified(984, '0');
        r += "0001";                                      // CFC 985-988
        r = r.leftJustified(996, '0');
        r += "0000" + z(2, 4);                            // NCN, CDC
        // Twenty counters of four digits each, matching the twenty totals of 14 placed at 521-800.
        r += ("0003" + QByteArray("0004")).leftJustified(80, '0');
        r += QByteArray("0007").leftJustified(80, '0');
        return r;
    }
    case 154: return "16032026235900";
    default: return "0";
    }
}

FakeReply FakeDarumaImpressora::fs(const QByteArray &c)
{
    FakeReply r;
    r.semAck = true;
    using P = FakeDarumaProtocolo;
    const char fam = c.size() > 1 ? c.at(1) : 0;
    const quint8 op = c.size() > 2 ? quint8(c.at(2)) : 0;
    if (m_g != Geracao::MFD) {
        r.silencio = true; // the older printers do not speak FS
        return r;
    }
    if (fam == 'R' && op == 0xC8) {
        // Register 082 is answered from m_codigo before valorRegistro is asked, so setRegistro has
        // no effect on it. With the default code the reply is ":R08201006300" and CR.
        r.corpo = P::registro(c.mid(3, 3).toInt(), c.mid(3, 3) == "082" ? m_codigo + "00" : valorRegistro(c.mid(3, 3).toInt()));
        return r;
    }
    if (fam == 'R' && op == 0xC9) {
        const QByteArray q = c.mid(3, 3);
        if (q == "024") {
            r.corpo = P::relatorio("LEITURA DA MFD\r\n\x1BW1COO 000100\x1BW0\r\nFIM");
            return r;
        }
        // The two digits after the register number are an index, and the reply is derived from it
        // so that a test can tell the entries apart: register 009 with index 02 gives 2000 in 13
        // digits, register 010 gives 1000.
        const int i = c.mid(6, 2).toInt();
        if (q == "009")
            r.corpo = P::registro(9, z(i * 1000, 13));
        else if (q == "010")
            r.corpo = P::registro(10, z(i * 500, 13));
        else
            r.corpo = P::registro(11, z(i, 4));
        return r;
    }
    if (fam == 'C') {
        r.corpo = P::resposta({});
        return r;
    }
    if (fam == 'N') {
        r.corpo = P::resposta({});
        return r;
    }
    QByteArray d;
    switch (op) {
    case 0xC8:
        // A coupon opens only when no document is in progress. It takes a new number in both
        // counters, so the first one after construction answers "000121" and "000041", and it
        // starts with empty items, totals and cancellations.
        if (m_estado != 0) {
            r.corpo = P::resposta({}, 10, 78);
            return r;
        }
        ++m_coo;
        ++m_ccf;
        m_estado = 1;
        m_itens = 0;
        m_subtotal = m_pago = 0;
        m_cancelados.clear();
        d = z(m_coo, 6) + z(m_ccf, 6);
        break;
    case 0xC9:
    case 0xCF: {
        if (m_estado != 1) {
            r.corpo = P::resposta({}, 11, 82);
            return r;
        }
        const qint64 qtd = c.mid(5, 7).toLongLong(), preco = c.mid(12, 8).toLongLong();
        // The quantity is in thousandths, hence the division: 1500 (one and a half) at 333 is
        // 499500 / 1000 = 499, the fraction being cut off.
        const qint64 total = qtd * preco / 1000;
        m_subtotal += total;
        d = z(++m_itens, 3) + "0" + z(total, 11);
        break;
    }
    case 0xCA:
        d = z(c.mid(3, 3).toInt(), 3);
        break;
    case 0xCB: {
        const int n = c.mid(3, 3).toInt();
        // Only numbers already given out can be cancelled, and each one once; the set remembers
        // them until the next coupon opens.
        if (n < 1 || n > m_itens || m_cancelados.contains(n)) {
            r.corpo = P::resposta({}, 15, 94);
            return r;
        }
        m_cancelados << n;
        d = z(n, 3) + "0" + z(1000, 11);
        break;
    }
    case 0xCE: {
        const qint64 aj = c.mid(4, 12).toLongLong();
        // A '1' at index 3 makes the adjustment a discount, any other character a surcharge.
        // Reaching state 2 here is what allows 0xD2 to close the coupon.
        m_subtotal += c.at(3) == '1' ? -aj : aj;
        m_estado = 2;
        d = z(m_subtotal, 12);
        break;
    }
    case 0xD1: {
        m_pago += c.mid(5, 12).toLongLong();
        const qint64 resta = m_subtotal - m_pago;
        // The sign is sent apart because z drops it: with a subtotal of 1000 and 1500 paid the
        // data is "-000000000500", a change of 500, while exactly zero reads as "+".
        d = (resta >= 0 ? "+" : "-") + z(resta, 12);
        break;
    }
    case 0xD2:
        if (m_estado != 2) {
            r.corpo = P::resposta({}, 39, 119);
            return r;
        }
        m_estado = 0;
        // The closed coupon can still be cancelled until another operation clears this flag. The
        // subtotal is kept too, because the answer to a cancellation repeats it.
        m_ultimoCF = true;
        d = z(m_coo, 6) + z(m_subtotal, 12);
        break;
    case 0xD3:
        if (!(m_estado == 1 || m_estado == 2 || m_ultimoCF)) {
            r.corpo = P::resposta({}, 12, 122);
            return r;
        }
        m_estado = 0;
        // Clearing the flag makes a second cancellation in a row fail with 12/122. The
        // cancellation is a document of its own and so takes a new COO.
        m_ultimoCF = false;
        ++m_coo;
        d = z(m_coo, 6) + z(m_ccf, 6) + z(m_subtotal, 12);
        break;
    case 0xEA:
        if (m_estado == 1 || m_estado == 2) {
            r.corpo = P::resposta({}, 10, 78);
            return r;
        }
        ++m_crz;
        ++m_coo;
        m_ultimoCF = false;
        break;
    case 0xEB:
        ++m_coo;
        m_ultimoCF = false;
        if (c.size() > 3 && c.at(3) == '1') {
            // The literal is split after \x1B because a hex escape swallows every hex digit that
            // follows, and E is one. The zero byte is added as a char, since inside a plain
            // literal it would end the text early.
            r.corpo = P::relatorio(QByteArray("LEITURA X\r\n") + "\x1B" "E" + char(1) + "COO: " + z(m_coo, 6) + "\x1B" "E"
                                   + char(0) + "\r\nFIM");
            return r;
        }
        break;
    case 0xE9:
        ++m_coo;
        if (c.at(3) == '0' || c.at(3) == '1') {
            r.corpo = P::relatorio("MEMORIA FISCAL\r\n\x1BW1TOTAL\x1BW0\r\nFIM");
            return r;
        }
        break;
    case 0xE6: ++m_coo; m_estado = 4; m_ultimoCF = false; break;
    // Unlike 0xE6 above, this leaves m_ultimoCF alone, so the coupon can still be cancelled once
    // the linked voucher is closed.
    case 0xD4: ++m_coo; m_estado = 5; break;
    case 0xE7:
        if (m_estado != 4) {
            r.corpo = P::resposta({}, 11, 85);
            return r;
        }
        break;
    case 0xD5:
        if (m_estado != 5) {
            r.corpo = P::resposta({}, 11, 84);
            return r;
        }
        break;
    case 0xE8:
    case 0xD6:
    case 0xE2:
    case 0xDA: // a linked voucher reversed
        m_estado = 0;
        break;
    case 0xE5:
        m_estado = 0;
        m_ultimoCF = false;
        break;
    case 0xDB: ++m_coo; m_estado = 3; m_subtotal = m_pago = 0; m_ultimoCF = false; break;
    case 0xDC: m_subtotal += c.mid(5, 11).toLongLong(); break;
    case 0xE3:
    case 0xEC: ++m_coo; m_ultimoCF = false; break;
    // An operation with no case of its own is accepted with empty data and changes nothing.
    default: break;
    }
    r.corpo = P::resposta(d);
    return r;
}

QByteArray FakeDarumaImpressora::estadoOld()
{
    // ':' ESC 0xEF, ECF number (4-7), state (8), COO (9-14), ..., subtotal, grand total (43-60).
    const char st = m_estado == 1 || m_estado == 2 ? '1' : m_estado == 4 || m_estado == 5 ? '0' : '2';
    QByteArray r = "\x1B\xEF" "0001" + QByteArray(1, st) + z(m_coo, 6);
    r = r.leftJustified(27, '0');
    // The FS-315 sends a 21-digit subtotal, which takes the text to 48 bytes. The padding to 41
    // below then does nothing, since leftJustified does not cut, and the grand total starts seven
    // places later than on the other models.
    if (m_g == Geracao::FS315)
        r += z(m_subtotal, 21);
    else
        r += z(m_subtotal, 14);
    r = r.leftJustified(41, '0');
    r += z(m_gt, 18);
    return FakeDarumaProtocolo::simples(r);
}

QByteArray FakeDarumaImpressora::estado2000()
{
    const char st = m_estado == 1 ? '1' : m_estado == 2 ? '7' : m_estado == 4 || m_estado == 5 ? '2' : '0';
    // Counting ':' as position 1, the state is at 7, the COO at 8-13, the item count at 14-16, the
    // subtotal at 29-40 and the grand total at 41-58.
    QByteArray r = "00000" + QByteArray(1, st) + z(m_coo, 6) + z(m_itens, 3);
    r = r.leftJustified(27, '0');
    r += z(m_subtotal, 12) + z(m_gt, 18);
    return FakeDarumaProtocolo::simples(r);
}

QByteArray FakeDarumaImpressora::formas345()
{
    // Vouchers 22-373 (16 x 22), linked vouchers 374-709 (16 x 21), forms 710-997 (16 x 18).
    QByteArray r = QByteArray(20, '0');
    QByteArray cnf = " " + branco("SANGRIA", 21) + " " + branco("SUPRIMENTO", 21);
    for (int i = 2; i < 16; ++i)
        cnf += " " + QByteArray(21, '\xFF');
    QByteArray vinc = branco("CARTAO", 21);
    for (int i = 1; i < 16; ++i)
        vinc += " " + QByteArray(20, '\xFF');
    // Each form is one flag byte and a 17-byte name. The form flagged 'V' is CARTAO, the same name
    // that fills the first linked-voucher slot above.
    QByteArray fpg = "X" + branco("DINHEIRO", 17) + "V" + branco("CARTAO", 17) + "X" + branco("PAGAMENTO TIPO C", 17);
    for (int i = 3; i < 16; ++i)
        fpg += "X" + QByteArray(17, '\xFF');
    return FakeDarumaProtocolo::simples(r + cnf + vinc + fpg);
}

QByteArray FakeDarumaImpressora::ret244()
{
    QByteArray r = "\x1B\xF4" + z(m_coo - 5, 6);
    r = r.leftJustified(14, '0') + z(33, 6); // GNF 16-21
    r = r.leftJustified(36, '0') + "0002" + z(m_crz, 4);
    r = r.leftJustified(48, '0');
    r += (z(5000, 14) + z(2500, 14)).leftJustified(224, '0'); // forms 50-273
    r += z(150, 14);                                             // change 274-287
    r += (z(700, 14) + "0001" + z(300, 14) + "0002").leftJustified(224, '0'); // 288-511
    r = r.leftJustified(616, '0');
    r += (z(900, 14) + "0003").leftJustified(224, '0');          // 618-841
    return FakeDarumaProtocolo::simples(r);
}

FakeReply FakeDarumaImpressora::gs(const QByteArray &c)
{
    FakeReply r;
    r.semAck = true;
    const char q = c.size() > 1 ? c.at(1) : 0;
    // Only the MFD generation answers this query; the others stay silent, as they do for every FS
    // command, so a host can tell the generations apart by the lack of a reply.
    if (q == '\x06') {
        if (m_g != Geracao::MFD) {
            r.silencio = true;
            return r;
        }
        r.corpo = FakeDarumaProtocolo::simples("0000000");
    } else if (q == '\x05')
        r.corpo = FakeDarumaProtocolo::simples("00021");
    else if (q == '\xFF')
        r.corpo = FakeDarumaProtocolo::simples("00000400");
    else
        r.corpo = FakeDarumaProtocolo::simples({});
    return r;
}

FakeReply FakeDarumaImpressora::esc(const QByteArray &c)
{
    FakeReply r;
    r.semAck = true;
    using P = FakeDarumaProtocolo;
    const quint8 op = c.size() > 1 ? quint8(c.at(1)) : 0;
    // Several opcodes mean different things on the FS-2000 and on the other models, so many cases
    // below branch on this flag before touching the state.
    const bool v2000 = m_g == Geracao::FS2000;
    auto ok = [&] {
        r.corpo = P::simples({});
        return r;
    };
    // Shares the reset of the FS opening, but only the COO advances here, not m_ccf.
    auto abre = [&] {
        ++m_coo;
        m_estado = 1;
        m_itens = 0;
        m_subtotal = m_pago = 0;
        m_cancelados.clear();
    };
    switch (op) {
    case 0xC3:
        r.corpo = P::simples(m_g == Geracao::FS345 ? "10043" : m_g == Geracao::FS315 ? "10033"
                                                      : m_g == Geracao::FS2000 ? "10004"
                                                                               : "10099");
        return r;
    case 0xEF: r.corpo = estadoOld(); return r;
    case 0xEB: r.corpo = estado2000(); return r;
    case 0xEE: r.corpo = formas345(); return r;
    case 0xEA: {
        // FS-2000 tables: vouchers 33-384 (16 x 22), payment forms 721-1424 (32 x 22).
        QByteArray t = QByteArray(31, '0');
        QByteArray cnf = branco("SANGRIA", 22) + branco("SUPRIMENTO", 22);
        for (int i = 2; i < 16; ++i)
            cnf += " " + QByteArray(21, '\xFF');
        t += cnf;
        t = t.leftJustified(719, '0');
        QByteArray fpg = "X" + branco("DINHEIRO", 21) + "V" + branco("CARTAO", 21);
        for (int i = 2; i < 32; ++i)
            fpg += " " + QByteArray(21, '\xFF');
        r.corpo = P::simples(t + fpg);
        return r;
    }
    case 0xF4: r.corpo = ret244(); return r;
    case 0xE7:
        // The FS-2000 answers with "00" at positions 3-4 when it has no error.
        r.corpo = v2000 ? P::simples("0" "0000A" "1800B" "1200C" "0000")
                        : P::simples("0" "A1800" "B1200" "c0500" "00");
        return r;
    case 0xE6: r.corpo = P::simples(QByteArray(v2000 ? "000" : "") + "160326143005"); return r;
    case 0xE5: r.corpo = P::simples("00001000000"); return r;
    case 0xEC: r.corpo = P::simples("V12345678"); return r;
    case 0xF0: r.corpo = P::simples(QByteArray("\x1B\xF0").leftJustified(90, '0') + z(25000, 14) + z(1000, 14)); return r;
    case 0xC8:
        if (m_estado != 0) {
            r.corpo = P::erroESC(10);
            return r;
        }
        abre();
        return ok();
    case 0xCA:
    case 0xD7:
    case 0xDF:
    case 0xE1:
        // On the other models this opcode is no sale: it leaves the switch and is accepted without
        // touching the state.
        if (op == 0xCA && !v2000)
            break;
        if (op == 0xD7 && v2000)
            return ok(); // a report line of the FS-2000
        if (m_estado != 1) {
            r.corpo = P::erroESC(11);
            return r;
        }
        ++m_itens;
        // Every ESC item counts a flat 1000 whatever price was sent, and the cancellation below
        // takes the same 1000 off: three items with one cancelled leave 2000.
        m_subtotal += 1000;
        return ok();
    case 0xCC:
    case 0xCD: {
        const int n = c.mid(2, 3).toInt();
        if (n < 1 || n > m_itens || m_cancelados.contains(n)) {
            r.corpo = P::erroESC(15);
            return r;
        }
        m_cancelados << n;
        m_subtotal -= 1000;
        return ok();
    }
    case 0xF1: m_estado = 2; return ok();
    case 0xF2: m_pago += c.mid(3, 12).toLongLong(); return ok();
    case 0xF3:
    case 0xD1:
        if (op == 0xD1 && !v2000) {
            // fiscal-memory reading of the FS-315/345 (and the serial one of every older printer)
            ++m_coo;
            if (c.at(2) == 's' || c.at(2) == 'S') {
                r.corpo = P::relatorio("MEMORIA FISCAL\r\n\x1BW1TOTAL\x1BW0\r\nFIM");
                return r;
            }
            return ok();
        }
        // On the FS-2000 this opcode normally closes the coupon. Outside the payment phase an 's'
        // or 'S' in the third byte makes it a memory reading sent as text, so this test has to
        // come before the closing.
        if (v2000 && op == 0xD1 && m_estado != 2 && (c.at(2) == 's' || c.at(2) == 'S')) {
            r.corpo = P::relatorio("MEMORIA FISCAL\r\nFIM");
            return r;
        }
        if (m_estado != 1 && m_estado != 2) {
            r.corpo = P::erroESC(39);
            return r;
        }
        m_estado = 0;
        m_ultimoCF = true;
        return ok();
    case 0xCE:
        if (v2000) {
            m_estado = 2;
            return ok();
        }
        // On the older models 0xCE cancels the coupon. It skips the report test below, which looks
        // for 0xD3, and reaches the same code as the FS-2000's 0xD3.
        [[fallthrough]];
    case 0xD3:
        if (op == 0xD3 && !v2000) {
            // management report of the FS-315/345
            ++m_coo;
            m_estado = 4;
            return ok();
        }
        if (!(m_estado == 1 || m_estado == 2 || m_ultimoCF)) {
            r.corpo = P::erroESC(12);
            return r;
        }
        ++m_coo;
        m_estado = 0;
        m_ultimoCF = false;
        return ok();
    case 0xCF:
        if (v2000) {
            m_pago += c.mid(4, 12).toLongLong();
            return ok();
        }
        ++m_coo; // X reading
        return ok();
    case 0xFA:
        if (v2000) {
            ++m_coo;
            return ok();
        }
        r.corpo = P::simples("160326");
        return r;
    case 0xD0:
        if (v2000)
            return ok(); // consumer
        // For models other than the FS-2000 this opcode is the reduction, the same as 0xFC: it is
        // refused during a coupon and otherwise advances both CRZ and COO.
        [[fallthrough]];
    case 0xFC:
        if (m_estado == 1 || m_estado == 2) {
            r.corpo = P::erroESC(10);
            return r;
        }
        ++m_crz;
        ++m_coo;
        return ok();
    case 0xD6: ++m_coo; m_estado = 4; return ok();
    case 0xDB:
    case 0xD5:
        // While a report is open this opcode is one of its lines. Without this test each line
        // would take a new COO and turn the report into a linked voucher.
        if (op == 0xD5 && m_estado == 4)
            return ok(); // a report line (FS-315/345)
        ++m_coo;
        m_estado = 5;
        return ok();
    case 0xD4:
    case 0xD8: m_estado = 0; return ok();
    case 0xD9:
        // non-fiscal item: opens the receipt
        if (m_estado == 0) {
            ++m_coo;
            m_estado = 3;
            m_subtotal = m_pago = 0;
        }
        m_subtotal += c.mid(16, 12).toLongLong();
        return ok();
    case 0xFB:
        if (c.mid(2, 2) == "04") {
            r.corpo = P::simples("??");
            return r;
        }
        if (v2000) {
            ++m_coo;
            return ok();
        }
        r.corpo = P::simples(QByteArray("0100" "00").leftJustified(5, '0') + "12345678000199");
        return r;
    default: break;
    }
    // Opcodes without a case end here, accepted and with the state unchanged.
    return ok();
}
