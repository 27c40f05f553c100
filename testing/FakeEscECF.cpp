#include "testing/FakeEscECF.h"

#include <QDateTime>

#include <cmath>

namespace {
constexpr char SOH = 0x01, ENQ = 0x05, ACK = 0x06, DC1 = 0x11, NAK = 0x15, SYN = 0x16;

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
        if (buf.size() < 2)
            return false;
        out.bruto = buf.left(2);
        out.comando = "ENQ" + num(quint8(buf.at(1)));
        buf.remove(0, 2);
        return true;
    }
    if (buf.size() < 6)
        return false;
    const int l = quint8(buf.at(4)) | (quint8(buf.at(5)) << 8);
    if (buf.size() < 7 + l)
        return false;
    const QByteArray f = buf.left(7 + l);
    buf.remove(0, 7 + l);
    out.bruto = f;
    if (soma(f.mid(1, 5 + l)) != quint8(f.at(6 + l))) {
        erro = QStringLiteral("soma errada em %1").arg(QString::fromLatin1(f.toHex(' ')));
        return false;
    }
    out.seq = quint8(f.at(1));
    QByteArray bloco = f.mid(6, l);
    if (bloco.endsWith('|'))
        bloco.chop(1);
    out.campos = l ? bloco.split('|') : QList<QByteArray>();
    out.comando = "C" + num(quint8(f.at(2))) + ' ' + bloco;
    return true;
}

QByteArray FakeEscECFProtocolo::resposta(int seq, int cmd, int cat, QByteArray ret, const QList<QByteArray> &params,
                                         int ext)
{
    QByteArray brs;
    for (const QByteArray &p : params)
        brs += p + '|';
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

void FakeEscECFImpressora::falha(const QByteArray &prefixo, Falha tipo, int vezes, int cat, int ecf)
{
    std::lock_guard l(m_m);
    m_falhas << Falhas{prefixo, tipo, vezes, cat, ecf};
}

void FakeEscECFImpressora::setBloco(int bytes)
{
    std::lock_guard l(m_m);
    m_bloco = bytes;
}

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

bool FakeEscECFImpressora::tiraFalha(const QByteArray &texto, Falhas &f)
{
    for (int i = 0; i < m_falhas.size(); ++i) {
        if (!texto.startsWith(m_falhas[i].prefixo))
            continue;
        f = m_falhas[i];
        if (--m_falhas[i].vezes <= 0)
            m_falhas.removeAt(i);
        return true;
    }
    return false;
}

QList<QByteArray> FakeEscECFImpressora::doc()
{
    return {num(m_coo).rightJustified(6, '0'),
            QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1(), num(m_vendaBruta),
            m_reg.value("15|4").value(0)};
}

QList<QByteArray> FakeEscECFImpressora::executa(int cmd, const QList<QByteArray> &p, int &cat, int &ecf)
{
    auto v = [&](int i) { return p.value(i).toLongLong(); };
    auto recusa = [&](int c, int e) {
        cat = c;
        ecf = e;
        return QList<QByteArray>();
    };
    switch (cmd) {
    case 26: { // register
        QByteArray r = p.join('|');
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
        const qint64 total = v(4) * v(6) / qint64(std::pow(10, v(5)));
        ++m_itens;
        m_subtotal += total;
        m_vendaBruta += total;
        m_gt += total;
        return {num(m_itens), num(total), num(m_subtotal)};
    }
    case 27: {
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
        m_docs[m_coo] = "CF:" + p.value(0);
        return {num(qMax<qint64>(0, m_subtotal - m_pago))};
    }
    case 5:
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
        for (auto it = m_docs.constFind(alvo + 1); it != m_docs.constEnd(); ++it)
            if (it.value() == "CCD" && !m_estornados.contains(it.key()))
                return recusa(5, 10);
        m_docs[alvo] = "CFC";
        ++m_coo;
        m_docs[m_coo] = "CANC";
        return doc().mid(0, 3);
    }
    case 8: {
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
        m_vendaBruta = 0;
        return {};
    default:
        return {};
    }
}

QList<QByteArray> FakeEscECFImpressora::bloco(const Pendente &p, int n, bool &ultimo) const
{
    if (m_bloco <= 0) {
        ultimo = true;
        return n == 0 ? p.params : QList<QByteArray>();
    }
    QList<QList<QByteArray>> blocos{{}};
    int tam = 0;
    for (const QByteArray &x : p.params) {
        if (tam + x.size() + 1 > m_bloco && !blocos.last().isEmpty()) {
            blocos << QList<QByteArray>();
            tam = 0;
        }
        blocos.last() << x;
        tam += int(x.size()) + 1;
    }
    ultimo = n >= blocos.size() - 1;
    return blocos.value(n);
}

FakeReply FakeEscECFImpressora::responde(const FakeFrame &f)
{
    std::lock_guard l(m_m);
    FakeReply r;
    r.semAck = true;
    if (f.comando == "SYN") {
        ++m_syns;
        m_pend = Pendente();
        r.corpo = QByteArray(1, SYN) + char(m_seqSyn);
        return r;
    }
    if (f.comando.startsWith("ENQ")) {
        const int n = f.comando.mid(3).toInt();
        if (m_pend.seq < 0)
            return FakeReply::Silencio();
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
            seq = (seq + 5) & 0xFF;
        }
        const int ecf = m_pend.cat == 0 ? (ultimo ? 1 : 0) : m_pend.ecf;
        r.corpo = FakeEscECFProtocolo::resposta(seq, m_pend.cmd, m_pend.cat, QByteArray(1, char(ecf)), b);
        return r;
    }
    // A command frame. The same sequence again is a re-send: the answer kept is given again.
    const int cmd = f.comando.mid(1, f.comando.indexOf(' ') - 1).toInt();
    if (f.seq == m_pend.seq && cmd == m_pend.cmd) {
        r.corpo = QByteArray(1, ACK);
        return r;
    }
    m_cmds << f.comando;
    m_seqs << f.seq;
    Falhas fa;
    const bool temFalha = tiraFalha(f.comando, fa);
    if (temFalha && fa.tipo == Falha::DC1AntesDoAck && !m_dc1Feito) {
        m_dc1Feito = true;
        m_cmds.removeLast();
        m_seqs.removeLast();
        r.corpo = FakeEscECFProtocolo::curta(DC1, 0, 0);
        return r;
    }
    m_dc1Feito = false;
    if (temFalha && fa.tipo == Falha::Nak) {
        r.corpo = FakeEscECFProtocolo::curta(NAK, fa.cat, fa.ecf);
        return r;
    }
    Pendente p;
    p.seq = f.seq;
    p.cmd = cmd;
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
    if (temFalha && fa.tipo == Falha::Ocupada)
        p.ocupadas = fa.cat > 0 ? fa.cat : 3;
    p.semResposta = temFalha && fa.tipo == Falha::SemResposta;
    p.seqErrada = temFalha && fa.tipo == Falha::SeqErrada;
    m_pend = p;
    if (temFalha && fa.tipo == Falha::Direta) {
        r.corpo = FakeEscECFProtocolo::resposta(p.seq, p.cmd, p.cat, QByteArray(1, char(p.cat ? p.ecf : 1)), p.params);
        return r;
    }
    r.corpo = QByteArray(1, ACK);
    return r;
}
