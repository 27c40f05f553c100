/*
 * Plays the printer's end of a framed byte protocol, for two fake printers that share the same
 * frame code. The protocol class cuts bytes into a FakeFrame and builds the replies, while each
 * printer's responde decides what a frame gets. A command is normally run at once and answered
 * with a bare ACK, and its result is kept until an ENQ asks for it. A SYN drops the kept result,
 * and a repeated sequence and command is acknowledged without being run again. The first printer
 * works from its own counters, preset registers and queued faults; the second applies the commands
 * to a MemoriaFiscalFake and reads its registers back from it.
 */
#include "testing/FakeEscECF.h"

#include <QDateTime>

#include <cmath>
#include <utility>

namespace {
constexpr char SOH = 0x01, ENQ = 0x05, ACK = 0x06, DC1 = 0x11, NAK = 0x15, SYN = 0x16;

// Sums the bytes as unsigned and keeps the low eight bits, so 0xFF and 0x02 give 0x01. Both
// takeFrame and resposta rely on it, each leaving the leading SOH out of the sum.
quint8 soma(const QByteArray &b)
{
    quint32 s = 0;
    for (char c : b)
        s += quint8(c);
    return quint8(s & 0xFF);
}
QByteArray num(qint64 v) { return QByteArray::number(v); }
} // namespace

// --- frames ------------------------------------------------------------------------------------

bool FakeEscECFProtocolo::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    // Bytes ahead of a known start byte are moved to controle instead of being lost, so parsing
    // begins at SYN, ENQ or SOH.
    while (!buf.isEmpty() && buf.at(0) != SYN && buf.at(0) != ENQ && buf.at(0) != SOH) {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    if (buf.isEmpty())
        return false;
    if (buf.at(0) == SYN) {
        out.bruto = buf.left(1);
        out.comando = "SYN";
        buf.remove(0, 1);
        return true;
    }
    if (buf.at(0) == ENQ) {
        // ENQ is followed by one byte, the number of the block wanted. Until that byte arrives the
        // buffer is left as it is, so the next call can try again.
        if (buf.size() < 2)
            return false;
        out.bruto = buf.left(2);
        out.comando = "ENQ" + num(quint8(buf.at(1)));
        buf.remove(0, 2);
        return true;
    }
    if (buf.size() < 6)
        return false;
    // The length is little-endian and counts the data alone. A frame is SOH, sequence, command,
    // extension, two length bytes, the data and the sum, hence 7 + l bytes: with l = 3 it takes 10
    // bytes and the sum sits at index 9.
    const int l = quint8(buf.at(4)) | (quint8(buf.at(5)) << 8);
    if (buf.size() < 7 + l)
        return false;
    const QByteArray f = buf.left(7 + l);
    // The frame leaves the buffer before its sum is checked, so a damaged one is reported through
    // erro once and does not block the frames behind it.
    buf.remove(0, 7 + l);
    out.bruto = f;
    if (soma(f.mid(1, 5 + l)) != quint8(f.at(6 + l))) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(f.toHex(' ')));
        return false;
    }
    out.seq = quint8(f.at(1));
    QByteArray bloco = f.mid(6, l);
    // Fields end with a bar rather than being separated by one. Dropping the last bar makes
    // "16|5|" split into two fields instead of two and an empty third.
    if (bloco.endsWith('|'))
        bloco.chop(1);
    // Splitting an empty array would give one empty field, so a frame without data gets an empty
    // list explicitly.
    out.campos = l ? bloco.split('|') : QList<QByteArray>();
    // The text form is the letter C, the command number, a space and the fields, as in "C26 16|5".
    // Both responde methods read the number back from between the C and the space, and fault
    // prefixes are matched against this text.
    out.comando = "C" + num(quint8(f.at(2))) + ' ' + bloco;
    return true;
}

// Builds a full answer frame: SOH, then sequence, command, extension, category, four bytes of ret,
// a little-endian length, the parameters and the sum. Each parameter is closed by a bar, so {"1",
// "000012"} becomes "1|000012|" with length 9.
QByteArray FakeEscECFProtocolo::resposta(int seq, int cmd, int cat, QByteArray ret, const QList<QByteArray> &params,
                                         int ext)
{
    QByteArray brs;
    for (const QByteArray &p : params)
        brs += p + '|';
    // The field has a fixed width: a shorter ret is filled with zero bytes and a longer one is
    // cut, which keeps the length bytes at their place.
    ret = ret.leftJustified(4, '\0', true);
    QByteArray d;
    d += char(seq);
    d += char(cmd);
    d += char(ext);
    d += char(cat);
    d += ret;
    d += char(brs.size() & 0xFF);
    d += char((brs.size() >> 8) & 0xFF);
    d += brs;
    return SOH + d + char(soma(d));
}

// The short reply used for NAK and DC1: always six bytes, with no sequence, length or sum.
QByteArray FakeEscECFProtocolo::curta(char tipo, int cat, int ecf)
{
    QByteArray r;
    r += tipo;
    r += char(cat);
    r += char(ecf);
    r += QByteArray(3, '\0');
    return r;
}

// --- printer -----------------------------------------------------------------------------------

FakeEscECFImpressora::FakeEscECFImpressora(QByteArray marca, QByteArray versao)
    : m_marca(std::move(marca)), m_versao(std::move(versao))
{
    // Registers are keyed by the request's fields joined with bars. What is preset here wins over
    // the values executa works out from the counters, so 16|5, 1|1 and 4|2 are left out in order
    // to follow the printer's state.
    QList<QByteArray> id(20);
    id[0] = m_marca;
    id[1] = "MP-4200 TH FI";
    id[4] = "001";
    id[11] = "2";
    id[12] = "3";
    id[13] = m_versao;
    id[19] = "01.00.01";
    m_reg["15|0"] = id;
    m_reg["15|4"] = {"BE091010100011250399"};
    m_reg["16|4"] = {"0"};
    m_reg["5"] = {"01", "T", "1800", "0", "02", "T", "0700", "0"};
    m_reg["6|0"] = {"F1", "0", "I1", "0", "N1", "0"};
    m_reg["14"] = {"01", "Dinheiro", "0", "02", "Cartao", "1"};
    m_reg["9"] = {QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1()};
}

// Queues a fault for commands whose text starts with prefixo. "C1" also matches "C10 ..." and "C12
// ...", while "C1 " with the space matches command 1 alone. The meaning of cat depends on the kind
// of fault: for Ocupada it is the number of busy replies.
void FakeEscECFImpressora::falha(const QByteArray &prefixo, Falha tipo, int vezes, int cat, int ecf)
{
    std::lock_guard l(m_m);
    m_falhas << Falhas{prefixo, tipo, vezes, cat, ecf};
}

// The limit counts parameter bytes together with their closing bars. Zero or less sends the whole
// answer as one block.
void FakeEscECFImpressora::setBloco(int bytes)
{
    std::lock_guard l(m_m);
    m_bloco = bytes;
}

// A value set here hides the computed one for the same key until it is replaced. The key must be
// in the form executa looks up, such as "16|5".
void FakeEscECFImpressora::setRegistro(const QByteArray &reg, const QList<QByteArray> &params)
{
    std::lock_guard l(m_m);
    m_reg[reg] = params;
}

void FakeEscECFImpressora::setSequenciaSYN(int seq)
{
    std::lock_guard l(m_m);
    m_seqSyn = seq;
}

QList<QByteArray> FakeEscECFImpressora::comandos()
{
    std::lock_guard l(m_m);
    return m_cmds;
}

QList<QByteArray> FakeEscECFImpressora::comandosCom(const QByteArray &prefixo)
{
    std::lock_guard l(m_m);
    QList<QByteArray> r;
    for (const QByteArray &c : m_cmds)
        if (c.startsWith(prefixo))
            r << c;
    return r;
}

QList<int> FakeEscECFImpressora::seqs()
{
    std::lock_guard l(m_m);
    return m_seqs;
}

QByteArray FakeEscECFImpressora::impresso()
{
    std::lock_guard l(m_m);
    return m_impresso;
}

// Clears what was recorded, not the printer itself: counters, documents, registers, queued faults
// and the pending answer all stay.
void FakeEscECFImpressora::limpa()
{
    std::lock_guard l(m_m);
    m_cmds.clear();
    m_seqs.clear();
    m_impresso.clear();
    m_syns = 0;
}

int FakeEscECFImpressora::coo()
{
    std::lock_guard l(m_m);
    return m_coo;
}

int FakeEscECFImpressora::crz()
{
    std::lock_guard l(m_m);
    return m_crz;
}

int FakeEscECFImpressora::estado()
{
    std::lock_guard l(m_m);
    return m_estado;
}

int FakeEscECFImpressora::syns()
{
    std::lock_guard l(m_m);
    return m_syns;
}

// Takes the first queued fault that matches, in the order they were added, and uses up one of its
// repetitions. It does not lock, so the caller must already hold m_m, as responde does.
bool FakeEscECFImpressora::tiraFalha(const QByteArray &texto, Falhas &f)
{
    for (int i = 0; i < m_falhas.size(); ++i) {
        if (!texto.startsWith(m_falhas[i].prefixo))
            continue;
        // The copy is made before the entry can be removed, because the caller still needs its
        // type and codes.
        f = m_falhas[i];
        if (--m_falhas[i].vezes <= 0)
            m_falhas.removeAt(i);
        return true;
    }
    return false;
}

// The data common to document replies: the current COO in six digits, the time, the day's gross
// sales and the serial number. The serial comes from register 15|4, so setRegistro changes it here
// too. Call it after m_coo has been advanced.
QList<QByteArray> FakeEscECFImpressora::doc()
{
    return {num(m_coo).rightJustified(6, '0'),
            QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1(), num(m_vendaBruta),
            m_reg.value("15|4").value(0)};
}

// Runs one command against the counters and returns its parameters. A refusal changes cat and ecf
// and returns nothing; otherwise they keep the caller's success values. States are 0 when free, 10
// after opening a coupon, 11 after the subtotal, 12 after a payment, and 30 or 31 in a report or
// voucher.
QList<QByteArray> FakeEscECFImpressora::executa(int cmd, const QList<QByteArray> &p, int &cat, int &ecf)
{
    // A missing or non-numeric field reads as 0, so the cases below need no check on the number of
    // fields.
    auto v = [&](int i) { return p.value(i).toLongLong(); };
    auto recusa = [&](int c, int e) {
        cat = c;
        ecf = e;
        return QList<QByteArray>();
    };
    switch (cmd) {
    case 26: { // register
        QByteArray r = p.join('|');
        // A trailing "|0" is dropped unless the register is stored under that full key: "5|0"
        // finds "5", while "15|0" is found as it stands.
        if (r.endsWith("|0") && !m_reg.contains(r))
            r.chop(2);
        // A register the test set answers as set; the others follow the printer's counters.
        if (m_reg.contains(r))
            return m_reg.value(r);
        if (r == "16|5")
            return {num(m_estado)};
        if (r == "1|1")
            return {"1", num(m_coo).rightJustified(6, '0')};
        if (r == "1|4")
            return {"4", num(m_crz).rightJustified(4, '0')};
        if (r == "4|2")
            return {"2", num(m_vendaBruta)};
        if (r == "4|1")
            return {"1", num(m_gt)};
        if (r == "8")
            return {QDate::currentDate().toString(QStringLiteral("ddMMyyyy")).toLatin1(), "0", "000100", num(m_gt)};
        return recusa(2, 1);
    }
    case 1:
        if (m_estado != 0)
            return recusa(5, 1);
        m_estado = 10;
        ++m_coo;
        m_docs[m_coo] = "CF";
        m_itens = 0;
        m_subtotal = m_pago = 0;
        return doc();
    case 2: {
        if (m_estado != 10)
            return recusa(5, 6);
        // Integer arithmetic with the fraction cut off: quantity 1500 with 3 decimals at a price
        // of 333 gives 499500 / 1000 = 499.
        const qint64 total = v(4) * v(6) / qint64(std::pow(10, v(5)));
        ++m_itens;
        m_subtotal += total;
        m_vendaBruta += total;
        m_gt += total;
        return {num(m_itens), num(total), num(m_subtotal)};
    }
    case 27: {
        // Field 1 chooses between a percentage in hundredths and an amount. On a subtotal of 5000,
        // a percentage of 1000 gives 5000 * 1000 / 10000 = 500, which is taken off when field 0 is
        // zero and added otherwise.
        const qint64 d = v(1) == 0 ? m_subtotal * v(2) / 10000 : v(2);
        m_subtotal += v(0) == 0 ? -d : d;
        return {"0", num(m_subtotal)};
    }
    case 29: {
        m_subtotal += v(0) == 0 ? -v(2) : v(2);
        m_estado = 11;
        return {num(m_subtotal)};
    }
    case 4: {
        if (m_estado != 10 && m_estado != 11 && m_estado != 12)
            return recusa(5, 11);
        m_estado = 12;
        m_pago += v(1);
        // The "CF:" mark records that the coupon has a payment. Commands 7 and 8 look for that
        // prefix, so a coupon without one can be neither cancelled by number nor followed by a
        // voucher.
        m_docs[m_coo] = "CF:" + p.value(0);
        // Answers what is still owed. Paying 1500 on a subtotal of 1000 answers 0, not a negative
        // amount.
        return {num(qMax<qint64>(0, m_subtotal - m_pago))};
    }
    case 5:
        // Closing needs at least one payment and the subtotal fully covered, otherwise the coupon
        // stays open as it was.
        if (m_estado != 12 || m_pago < m_subtotal)
            return recusa(5, 11);
        m_estado = 0;
        return doc().mid(0, 3);
    case 31:
        if (m_estado == 0)
            return recusa(5, 6);
        m_estado = 0;
        m_docs[m_coo] = "CFC";
        return doc().mid(0, 3);
    case 7: {
        const int alvo = int(v(0));
        if (!m_docs.value(alvo).startsWith("CF:"))
            return recusa(2, 2);
        // A voucher still standing blocks the cancellation. With coupon 5 and its voucher 6,
        // cancelling 5 is refused until command 13 has put 6 in m_estornados.
        for (auto it = m_docs.constFind(alvo + 1); it != m_docs.constEnd(); ++it)
            if (it.value() == "CCD" && !m_estornados.contains(it.key()))
                return recusa(5, 10);
        m_docs[alvo] = "CFC";
        ++m_coo;
        m_docs[m_coo] = "CANC";
        return doc().mid(0, 3);
    }
    case 8: {
        // The coupon must be the latest document. Issuing the voucher advances m_coo, so a second
        // request right after it finds "CCD" instead of "CF:" and is refused.
        if (m_estado != 0 || !m_docs.value(m_coo).startsWith("CF:"))
            return recusa(7, 13);
        ++m_coo;
        m_docs[m_coo] = "CCD";
        m_estado = 30;
        QList<QByteArray> r = doc();
        r << "1" << "1" << "0";
        return r;
    }
    case 13: {
        const int alvo = int(v(0));
        // The target must be a voucher that has not been reversed yet, so a second reversal of the
        // same number is refused.
        if (m_docs.value(alvo) != "CCD" || m_estornados.contains(alvo))
            return recusa(7, 6);
        m_estornados << alvo;
        ++m_coo;
        m_docs[m_coo] = "ECCD";
        m_estado = 31;
        QList<QByteArray> r = doc();
        r << "1" << "1";
        return r;
    }
    case 12:
        if (m_estado != 0)
            return recusa(7, 5);
        ++m_coo;
        m_docs[m_coo] = "RG";
        m_estado = 30;
        return doc();
    case 9:
        // Text is accepted while a report, voucher or reversal is open, which are the states from
        // 30 up. It gathers in m_impresso across documents until limpa.
        if (m_estado < 30)
            return recusa(7, 14);
        m_impresso += p.value(0);
        return {};
    case 10:
        if (m_estado < 30)
            return recusa(7, 14);
        m_estado = 0;
        return doc().mid(0, 3);
    case 20:
        ++m_coo;
        return {};
    case 21:
        if (m_estado == 10 || m_estado == 11 || m_estado == 12)
            return recusa(5, 1);
        ++m_coo;
        ++m_crz;
        // The Z starts a new day, so gross sales return to zero while the grand total in m_gt
        // carries on.
        m_vendaBruta = 0;
        return {};
    // Commands without a case of their own succeed with an empty answer.
    default:
        return {};
    }
}

// Splits an answer into blocks without cutting a parameter in two, and returns block n. With a
// limit of 10 and three parameters of 4 bytes, each counts 5 with its bar: the first two fill
// block 0 and the third goes to block 1.
QList<QByteArray> FakeEscECFImpressora::bloco(const Pendente &p, int n, bool &ultimo) const
{
    if (m_bloco <= 0) {
        ultimo = true;
        return n == 0 ? p.params : QList<QByteArray>();
    }
    QList<QList<QByteArray>> blocos{{}};
    int tam = 0;
    for (const QByteArray &x : p.params) {
        // A parameter larger than the limit still goes out, alone in its block; the test for a
        // non-empty block avoids leaving an empty one before it.
        if (tam + x.size() + 1 > m_bloco && !blocos.last().isEmpty()) {
            blocos << QList<QByteArray>();
            tam = 0;
        }
        blocos.last() << x;
        tam += int(x.size()) + 1;
    }
    // Asking past the end gives an empty block that is still flagged as last.
    ultimo = n >= blocos.size() - 1;
    return blocos.value(n);
}

// Answers one frame under the lock, which also covers the helpers it calls. The pending answer in
// m_pend links the two halves of an exchange: a command fills it and the ENQs that follow read it.
FakeReply FakeEscECFImpressora::responde(const FakeFrame &f)
{
    std::lock_guard l(m_m);
    FakeReply r;
    r.semAck = true;
    if (f.comando == "SYN") {
        ++m_syns;
        // Forgetting the pending command matters for re-sends: after a SYN, a frame that reuses
        // the old sequence must not be mistaken for a repeat.
        m_pend = Pendente();
        r.corpo = QByteArray(1, SYN) + char(m_seqSyn);
        return r;
    }
    if (f.comando.startsWith("ENQ")) {
        const int n = f.comando.mid(3).toInt();
        if (m_pend.seq < 0)
            return FakeReply::Silencio();
        // The faults on the answer are used up in this order: one silence, then the busy replies,
        // then one wrong sequence. Once they are spent, the next ENQ gets the proper answer.
        if (m_pend.semResposta) {
            m_pend.semResposta = false;
            return FakeReply::Silencio();
        }
        if (m_pend.ocupadas > 0) {
            --m_pend.ocupadas;
            r.corpo = FakeEscECFProtocolo::curta(DC1, 0, 0);
            return r;
        }
        bool ultimo = true;
        const QList<QByteArray> b = bloco(m_pend, n, ultimo);
        int seq = m_pend.seq;
        if (m_pend.seqErrada) {
            m_pend.seqErrada = false;
            // Shifts the sequence by five within a byte, so 253 becomes 2 and cannot match the one
            // sent.
            seq = (seq + 5) & 0xFF;
        }
        // On success the first RET byte tells whether more blocks follow: 0 for more, 1 for the
        // last. On a refusal the same byte carries the error code.
        const int ecf = m_pend.cat == 0 ? (ultimo ? 1 : 0) : m_pend.ecf;
        r.corpo = FakeEscECFProtocolo::resposta(seq, m_pend.cmd, m_pend.cat, QByteArray(1, char(ecf)), b);
        return r;
    }
    // A command frame. The same sequence again is a re-send: the answer kept is given again.
    const int cmd = f.comando.mid(1, f.comando.indexOf(' ') - 1).toInt();
    // The repeat is neither run nor logged, so a lost ACK does not sell an item twice. Both
    // sequence and command must match.
    if (f.seq == m_pend.seq && cmd == m_pend.cmd) {
        r.corpo = QByteArray(1, ACK);
        return r;
    }
    m_cmds << f.comando;
    m_seqs << f.seq;
    Falhas fa;
    const bool temFalha = tiraFalha(f.comando, fa);
    // The busy reply comes before the command is accepted, so the command is taken out of the log
    // and m_pend is left alone; the re-send then counts as new. m_dc1Feito lets that next attempt
    // through even if the fault still has repetitions left.
    if (temFalha && fa.tipo == Falha::DC1AntesDoAck && !m_dc1Feito) {
        m_dc1Feito = true;
        m_cmds.removeLast();
        m_seqs.removeLast();
        r.corpo = FakeEscECFProtocolo::curta(DC1, 0, 0);
        return r;
    }
    m_dc1Feito = false;
    // A refused frame stays in the log but is not run, and the previous pending answer is kept.
    if (temFalha && fa.tipo == Falha::Nak) {
        r.corpo = FakeEscECFProtocolo::curta(NAK, fa.cat, fa.ecf);
        return r;
    }
    Pendente p;
    p.seq = f.seq;
    p.cmd = cmd;
    // For this fault and for Erro the command is not run, so counters and documents stay unchanged
    // and just the codes are answered.
    if (temFalha && fa.tipo == Falha::Ressincroniza) {
        p.cat = 15;
        p.ecf = 1;
    } else if (temFalha && fa.tipo == Falha::Erro) {
        p.cat = fa.cat;
        p.ecf = fa.ecf;
    } else {
        int cat = 0, ecf = 1;
        p.params = executa(cmd, f.campos, cat, ecf);
        p.cat = cat;
        p.ecf = cat ? ecf : 1;
    }
    // Here cat holds how many ENQs get a busy reply, three when none is given.
    if (temFalha && fa.tipo == Falha::Ocupada)
        p.ocupadas = fa.cat > 0 ? fa.cat : 3;
    p.semResposta = temFalha && fa.tipo == Falha::SemResposta;
    p.seqErrada = temFalha && fa.tipo == Falha::SeqErrada;
    m_pend = p;
    // The answer goes out at once in place of the ACK, whole, whatever the block limit. It is
    // already in m_pend, so an ENQ can still ask for it.
    if (temFalha && fa.tipo == Falha::Direta) {
        r.corpo = FakeEscECFProtocolo::resposta(p.seq, p.cmd, p.cat, QByteArray(1, char(p.cat ? p.ecf : 1)), p.params);
        return r;
    }
    r.corpo = QByteArray(1, ACK);
    return r;
}

// --- the printer with its coupon ---------------------------------------------------------------

#include "testing/DiaFiscalFake.h"

namespace {
using Erro = MemoriaFiscalFake::Erro;
using Estado = MemoriaFiscalFake::Estado;
qint64 cents(double v) { return campo::centavos(v); }
double reais(const QByteArray &v, int casas = 2) { return campo::numero(v, casas); }
} // namespace

FakeEscECFFiscal::FakeEscECFFiscal() : ImpressoraFiscalFake(std::make_unique<FakeEscECFProtocolo>()) { liga(); }

qint64 FakeEscECFFiscal::vendaBruta()
{
    // The day's gross sales: what the grand total grew by since the last Z, the coupon in
    // progress included.
    return cents(memoria().dados().gt - memoria().gtInicial());
}

// Takes the number of the Z wanted. A number that does not match comes back as text in the
// parameters of an accepted answer, not as an error category, so the reader has to look at the
// first field.
QList<QByteArray> FakeEscECFFiscal::ultimaReducao(int crz)
{
    // Register 17: the last Z as the fiscal memory kept it (another number: an error text).
    const MemoriaFiscalFake::Reducao &z = memoria().dados().reducao;
    if (crz != z.crz)
        return {"ERRO: reducao " + num(crz) + " nao encontrada"};
    // Without a valid movement date a fixed one stands in, so the field keeps its eight digits.
    const QDate mov = z.movimento.isValid() ? z.movimento : QDate(2000, 1, 1);
    QList<QByteArray> r = {campo::zeros(z.crz, 4),
                           mov.toString(QStringLiteral("ddMMyyyy")).toLatin1(),
                           z.emissao.toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1(),
                           campo::zeros(z.cro, 4),
                           campo::zeros(z.cooInicial, 6),
                           campo::zeros(z.coo, 6),
                           "",
                           num(cents(z.vendaBruta)),
                           num(cents(z.descontos)),
                           num(cents(z.acrescimos)),
                           num(cents(z.cancelamentos)),
                           "0",
                           "0",
                           "0"};
    const Totais t = totais(z);
    // aliquotas is a flat list in groups of three: index, kind, rate. The bound k + 2 skips an
    // incomplete last group, and a rate with no sales is reported as 0.
    for (int k = 0; k + 2 < aliquotas.size(); k += 3)
        r << aliquotas[k + 1] << aliquotas[k + 2] << num(t.porTaxa.value(aliquotas[k + 2]));
    r << "F1" << "0" << num(t.f) << "I1" << "0" << num(t.i) << "N1" << "0" << num(t.n);
    return r;
}

FakeEscECFFiscal::Totais FakeEscECFFiscal::totais(const MemoriaFiscalFake::Reducao &z) const
{
    // By the code the items were sold under: a rate's index (or T and its rate), or the
    // substitution, exempt and not-taxed totals.
    Totais t;
    for (const auto &[codigo, total] : z.porAliquota) {
        const QByteArray c = codigo.trimmed().toUpper();
        if (c.startsWith('F'))
            t.f += cents(total);
        else if (c.startsWith('I'))
            t.i += cents(total);
        else if (c.startsWith('N'))
            t.n += cents(total);
        else {
            // The index alone ("01") or with its kind ("T01"), the rate with its kind ("T1800")
            // or the rate alone ("1800").
            QByteArray taxa;
            // The search stops at the first group that fits. With the group "01", "T", "1800", all
            // of "01", "T01", "1800" and "T1800" are added under "1800".
            for (int k = 0; taxa.isEmpty() && k + 2 < aliquotas.size(); k += 3)
                if (aliquotas[k] == c || aliquotas[k + 1] + aliquotas[k] == c || aliquotas[k + 2] == c
                    || aliquotas[k + 1] + aliquotas[k + 2] == c)
                    taxa = aliquotas[k + 2];
            t.porTaxa[taxa] += cents(total);
        }
    }
    return t;
}

QList<QByteArray> FakeEscECFFiscal::doc()
{
    return {campo::zeros(memoria().dados().coo, 6),
            memoria().agora().toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1(), num(vendaBruta()), serie};
}

// Answers a register from the fiscal memory as it is now, so a read after a sale already shows it.
// Requests ending in "|0" are shortened to one form first, except the two registers matched below
// with that ending.
QList<QByteArray> FakeEscECFFiscal::registro(const QByteArray &reg)
{
    MemoriaFiscalFake &m = memoria();
    const MemoriaFiscalFake::Dados &d = m.dados();
    QByteArray r = reg;
    if (r.endsWith("|0") && r != "6|0" && r != "15|0")
        r.chop(2);
    const QList<QByteArray> partes = r.split('|');
    if (r == "15|0") {
        QList<QByteArray> id(20);
        id[0] = marca;
        id[1] = "MP-4200 TH FI";
        id[4] = "001";
        id[11] = "2";
        id[12] = "3";
        id[13] = "01.00.02";
        id[19] = "01.00.01";
        return id;
    }
    if (r == "15|4")
        return {serie};
    if (r == "16|5") {
        switch (d.estado) {
        case Estado::Livre: return {"0"};
        case Estado::Venda: return {"10"};
        case Estado::Pagamento: return {"11"};
        case Estado::NaoFiscal: return {"20"};
        case Estado::Relatorio: return {"30"};
        }
    }
    if (r == "16|4")
        return {m.dia() == MemoriaFiscalFake::Dia::Bloqueado ? "3" : "0"};
    if (r == "16|1" || r == "16|2" || r == "99|10")
        return {"0"};
    if (r == "8") {
        const MemoriaFiscalFake::Dia dia = m.dia();
        // The flag is 2 when the day needs its Z, 1 when it is open and 0 otherwise. With no
        // document yet and a COO of 41, the first document is given as 000042.
        const QByteArray b = dia == MemoriaFiscalFake::Dia::RequerZ ? "2" : dia == MemoriaFiscalFake::Dia::Aberto ? "1" : "0";
        // The day's first document (none yet: the next one).
        const int inicial = m.totaisDoDia().cooInicial;
        return {dataMovimentoFake(m).toString(QStringLiteral("ddMMyyyy")).toLatin1(), b,
                campo::zeros(inicial > 0 ? inicial : d.coo + 1, 6), num(cents(d.gt))};
    }
    if (r == "9")
        return {m.agora().toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1()};
    if (partes.size() == 2 && partes[0] == "1") {
        const int n = partes[1].toInt();
        // A counter number without an entry here answers zero, still in six digits.
        const int v = n == 1 ? d.coo : n == 2 ? d.gnf : n == 3 ? d.cro : n == 4 ? d.crz : n == 5 ? d.ccf : n == 8 ? d.cdc
                     : n == 9 ? d.grg : n == 15 ? 9999 : 0;
        return {partes[1], campo::zeros(v, 6)};
    }
    if (partes.size() == 2 && partes[0] == "4") {
        const int n = partes[1].toInt();
        // Grand total, gross sales, then the day's ICMS cancellations, discounts and surcharges.
        const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
        return {partes[1], num(n == 1   ? cents(d.gt)
                               : n == 2 ? vendaBruta()
                               : n == 3 ? cents(dia.cancelamentos)
                               : n == 4 ? cents(dia.descontos)
                               : n == 8 ? cents(dia.acrescimos)
                                        : 0)};
    }
    if (r == "7|21")
        return {"21", "0"};
    if (r == "5")
        return aliquotas.isEmpty() ? QList<QByteArray>() : [&] {
            const Totais t = totais(m.totaisDoDia());
            QList<QByteArray> a;
            // Each rate takes four values in the answer, its three stored ones and the day's
            // total, against three in the list itself.
            for (int i = 0; i + 2 < aliquotas.size(); i += 3)
                a << aliquotas[i] << aliquotas[i + 1] << aliquotas[i + 2] << num(t.porTaxa.value(aliquotas[i + 2]));
            return a;
        }();
    if (r == "6|0") {
        const Totais t = totais(m.totaisDoDia());
        return {"F1", num(t.f), "I1", num(t.i), "N1", num(t.n)};
    }
    if (r == "14")
        return formas;
    if (r == "12")
        return comprovantes;
    if (r == "13")
        return {"01", "RELATORIO GERAL"};
    if (r == "7") {
        // The day's total of each payment form: its index, the amount.
        QList<QByteArray> t;
        // formas also runs in threes. The index goes out in the answer, but the fiscal memory is
        // asked by the name that follows it.
        for (int i = 0; i + 1 < formas.size(); i += 3)
            t << formas[i] << num(cents(m.totalForma(formas[i + 1])));
        return t;
    }
    if (r == "3") {
        // Each voucher's day: its index, how many times it was issued, its total.
        const MemoriaFiscalFake::Reducao dia = m.totaisDoDia();
        QList<QByteArray> t;
        // comprovantes runs in pairs of index and name, unlike the groups of three in the rates
        // and payment forms.
        for (int i = 0; i + 1 < comprovantes.size(); i += 2) {
            const MemoriaFiscalFake::TotalNaoFiscal n = dia.naoFiscal(comprovantes[i + 1]);
            t << comprovantes[i] << num(n.contador) << num(cents(n.total));
        }
        return t;
    }
    if (r == "2") {
        // The day's management reports (one kind here) as counted.
        int n = 0;
        // Comparing with the COO of the last Z limits the count to the current day: if that Z was
        // 50, a report numbered 48 is left out and 53 is counted. Reports tied to a coupon are
        // left out too.
        for (const MemoriaFiscalFake::Relatorio &x : d.relatorios)
            n += x.coo > d.reducao.coo && !x.vinculado;
        return {"01", num(n)};
    }
    if (r == "99|5")
        return {"5", "0001"};
    if (partes.size() == 2 && partes[0] == "17")
        return ultimaReducao(partes[1].toInt());
    // An unknown register is passed to desconhecido and answered as accepted with no parameters,
    // since cat is not changed.
    desconhecido("C26 " + reg);
    return {};
}

// Turns a command into calls on the fiscal memory. Each case leaves an error, the operation's name
// and the reply; the switch at the end maps the error to category and code. A reply built for a
// refused command is thrown away there, so cases may fill r without checking e.
QList<QByteArray> FakeEscECFFiscal::executa(int cmd, const QList<QByteArray> &p, int &cat, int &ecf)
{
    MemoriaFiscalFake &m = memoria();
    MemoriaFiscalFake::Dados &d = m.dados();
    Erro e = Erro::Nenhum;
    QByteArray operacao;
    QList<QByteArray> r;
    switch (cmd) {
    case 26:
        return registro(p.join('|'));
    case 149: // consumer
    case 154: // operator
    case 24:  // the program's identification
    case 6:   // drawer
        return {};
    case 1:
        e = m.abre(p.value(1));
        operacao = "abre";
        r = doc();
        break;
    case 2: {
        MemoriaFiscalFake::Item i;
        i.codigo = p.value(0);
        i.descricao = p.value(1);
        i.aliquota = p.value(2);
        i.unidade = p.value(3);
        // Quantity and unit price each come with their own number of decimals in the next field,
        // so "1500" with "3" stands for 1.5.
        i.qtd = reais(p.value(4), p.value(5).toInt());
        i.unitario = reais(p.value(6), p.value(7).toInt());
        e = m.vende(i);
        operacao = "item";
        r = {num(m.itens()), num(cents(i.total())), num(cents(m.subtotal()))};
        break;
    }
    case 3:
        e = m.cancelaItem(p.value(0).toInt());
        r = {num(cents(m.subtotal()))};
        break;
    case 29: {
        const double v = reais(p.value(2));
        // The amount arrives unsigned and field 0 gives its direction: "0" makes it a discount,
        // passed on as a negative value.
        e = m.subtotaliza(p.value(0) == "0" ? -v : v);
        operacao = "subtotal";
        r = {num(cents(d.atual.total()))};
        break;
    }
    case 4: {
        QByteArray forma;
        // The command carries the form's index, while the fiscal memory works with names. An index
        // not in the table is refused before anything is paid.
        for (int i = 0; i + 1 < formas.size(); i += 3)
            if (formas[i] == p.value(0))
                forma = formas[i + 1];
        if (forma.isEmpty()) {
            e = Erro::FormaInexistente;
            break;
        }
        e = m.pagaComSubtotal(forma, reais(p.value(1)));
        operacao = "pagamento";
        r = {num(qMax<qint64>(0, cents(d.atual.total()) - cents(d.atual.pago())))};
        break;
    }
    case 5:
        e = m.fecha(p.value(2));
        operacao = "fecha";
        r = doc().mid(0, 3);
        break;
    case 31:
        // Command 31 is for a coupon still open; command 7 below needs the number of the memory's
        // current coupon, and any other number is refused.
        e = m.cupomAberto() ? m.cancela() : Erro::CupomFechado;
        r = doc().mid(0, 3);
        break;
    case 7:
        e = p.value(0).toInt() == d.atual.coo ? m.cancela() : Erro::CancelamentoNaoPermitido;
        r = doc().mid(0, 3);
        break;
    case 8:
        e = m.abreVinculado();
        r = doc();
        r << "1" << "1" << "0";
        break;
    case 12:
        e = m.abreNaoFiscal(true);
        r = doc();
        break;
    case 9:
        if (d.estado != Estado::Relatorio)
            e = Erro::SemNaoFiscal;
        break;
    case 10:
        // The state is checked first so that this command closes reports and does not close a
        // non-fiscal voucher.
        e = d.estado == Estado::Relatorio ? m.fechaNaoFiscal() : Erro::SemNaoFiscal;
        r = doc().mid(0, 3);
        break;
    case 23: {
        // Supply (1) or withdrawal (2): a voucher of its own, paid in cash.
        const QByteArray codigo = comprovantes.value(p.value(0) == "1" ? 1 : 3);
        const double v = reais(p.value(1));
        e = m.abreNaoFiscal(false);
        // Each step runs only if the one before it succeeded, and e keeps the first error for the
        // reply.
        if (e == Erro::Nenhum && (e = m.itemNaoFiscal(codigo, v)) == Erro::Nenhum
            && (e = m.pagaNaoFiscal(formas.value(1), v)) == Erro::Nenhum)
            e = m.fechaNaoFiscal();
        // If a step failed after the voucher was opened, it is cancelled here; otherwise the
        // printer would stay in the non-fiscal state and the next command would meet it.
        if (e != Erro::Nenhum && d.estado == Estado::NaoFiscal)
            m.cancelaNaoFiscal();
        r = doc();
        break;
    }
    case 20:
        e = m.leituraX();
        break;
    case 21:
        e = m.reducaoZ();
        break;
    default:
        desconhecido("C" + num(cmd) + ' ' + p.join('|'));
        return {};
    }
    switch (e) {
    case Erro::Nenhum:
        // A printer that falls silent after answering an operation still hands over that answer,
        // which goes out at the status request that follows the ACK.
        if (!operacao.isEmpty() && operacao == d.mudoApos)
            m_silenciaAposResposta = operacao;
        else if (!operacao.isEmpty())
            m.depoisDe(operacao);
        return r;
    case Erro::CupomAberto: cat = 5; ecf = 1; break;
    case Erro::CupomFechado: cat = 5; ecf = 6; break;
    case Erro::ItemRecusado: cat = 5; ecf = 7; break;
    case Erro::ItemInexistente: cat = 5; ecf = 8; break;
    case Erro::FormaInexistente: cat = 2; ecf = 5; break;
    case Erro::CancelamentoNaoPermitido: cat = 2; ecf = 2; break;
    case Erro::RequerZ: cat = 7; ecf = 1; break;
    case Erro::Bloqueada: cat = 7; ecf = 2; break;
    // Errors without a case of their own share one general refusal.
    default: cat = 5; ecf = 11; break;
    }
    return {};
}

// Keeps just the last command and its result, in m_seq, m_cmd, m_cat, m_ecf and m_params. An ENQ
// does not use the result up, so asking again returns it again.
FakeReply FakeEscECFFiscal::responde(const FakeFrame &f)
{
    FakeReply r;
    r.semAck = true;
    if (f.comando == "SYN") {
        // A negative sequence means nothing is pending: an ENQ now gets silence, and the next
        // command is run even if it reuses an old number.
        m_seq = -1;
        r.corpo = QByteArray(1, SYN) + char(7);
        return r;
    }
    if (f.comando.startsWith("ENQ")) {
        if (m_seq < 0)
            return FakeReply::Silencio();
        // One block: the whole answer, last-block flag in RET.
        r.corpo = FakeEscECFProtocolo::resposta(m_seq, m_cmd, m_cat, QByteArray(1, char(m_cat ? m_ecf : 1)),
                                                f.comando.mid(3).toInt() == 0 ? m_params : QList<QByteArray>());
        if (!m_silenciaAposResposta.isEmpty())
            memoria().depoisDe(std::exchange(m_silenciaAposResposta, QByteArray()));
        return r;
    }
    const int cmd = f.comando.mid(1, f.comando.indexOf(' ') - 1).toInt();
    // Without this check a re-sent frame would be applied to the fiscal memory again, for example
    // selling the same item twice.
    if (f.seq == m_seq && cmd == m_cmd) {
        r.corpo = QByteArray(1, ACK);
        return r;
    }
    int cat = 0, ecf = 1;
    m_params = executa(cmd, f.campos, cat, ecf);
    m_seq = f.seq;
    m_cmd = cmd;
    m_cat = cat;
    m_ecf = ecf;
    if (cat)
        m_params.clear();
    r.corpo = QByteArray(1, ACK);
    return r;
}
