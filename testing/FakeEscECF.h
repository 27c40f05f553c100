#pragma once
#include "testing/FakeFiscalPrinter.h"

#include <QMap>
#include <QSet>

#include <mutex>

// ESC/ECF printers on the fake's pseudo-terminal. Three things arrive from the host: SYN (one
// byte), ENQ + the number of the answer block wanted (two bytes) and command frames (SOH, SEQ,
// CMD, EXT, length low/high, parameters, 8-bit sum of SEQ..parameters). A frame's command reads
// "C<number> <parameters joined by |>" (e.g. "C26 15|0"); SYN reads "SYN", ENQ "ENQ<n>".
class FakeEscECFProtocolo : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
    // A frame with a wrong check byte: refused, category 15 reason 2.
    QByteArray nak() const override { return QByteArray("\x15\x0F\x02\x00\x00\x00", 6); }

    // A full answer: SOH, SEQ, CMD, EXT, CAT, RET, TBR, BRS (each parameter + '|'), CHK.
    static QByteArray resposta(int seq, int cmd, int cat, QByteArray ret, const QList<QByteArray> &params, int ext = 0);
    // A short answer: DC1 or NAK, CAT, four RET bytes.
    static QByteArray curta(char tipo, int cat, int ecf);
};

// One ESC/ECF printer: a fiscal memory of documents, the coupon, CCDs and their reversals,
// reports, readings and the registers a counter reads. Faults are scripted per command.
class FakeEscECFImpressora
{
public:
    enum class Falha
    {
        DC1AntesDoAck,  // the first frame gets a busy answer before any ACK
        Ocupada,        // busy answers (as many as `cat`, 3 when 0) to the status requests first
        SemResposta,    // the first status request gets no answer at all
        SeqErrada,      // the first answer block carries the wrong sequence number
        Nak,            // the frame is refused (cat/ecf)
        Ressincroniza,  // answers category 15 reason 1 (invalid control character)
        Erro,           // answers category cat, reason ecf
        Direta,         // answers at once, without ACK
    };
    explicit FakeEscECFImpressora(QByteArray marca = "BEMATECH", QByteArray versao = "01.00.02");

    FakeReply responde(const FakeFrame &f);

    // The next `vezes` commands whose text begins with `prefixo` get this fault.
    void falha(const QByteArray &prefixo, Falha tipo, int vezes = 1, int cat = 0, int ecf = 0);
    // Answers are cut into blocks of at most this many bytes of parameters (0 = one block).
    void setBloco(int bytes);
    // The answer parameters of a register ("16|5", "5", "17|12").
    void setRegistro(const QByteArray &reg, const QList<QByteArray> &params);
    void setSequenciaSYN(int seq);

    QList<QByteArray> comandos();
    QList<QByteArray> comandosCom(const QByteArray &prefixo);
    QList<int> seqs();
    // The text printed by report and voucher lines (command 9).
    QByteArray impresso();
    void limpa();
    int coo();
    int crz();
    int estado();
    int syns();

private:
    struct Falhas
    {
        QByteArray prefixo;
        Falha tipo;
        int vezes, cat, ecf;
    };
    struct Pendente
    {
        int seq = -1, cmd = 0, cat = 0, ecf = 1;
        QList<QByteArray> params;
        int ocupadas = 0;
        bool semResposta = false, seqErrada = false;
    };
    QList<QByteArray> executa(int cmd, const QList<QByteArray> &p, int &cat, int &ecf);
    QList<QByteArray> doc();
    QList<QByteArray> bloco(const Pendente &p, int n, bool &ultimo) const;
    bool tiraFalha(const QByteArray &texto, Falhas &f);

    std::mutex m_m;
    QByteArray m_marca, m_versao;
    QList<QByteArray> m_cmds;
    QList<int> m_seqs;
    QList<Falhas> m_falhas;
    QMap<QByteArray, QList<QByteArray>> m_reg;
    Pendente m_pend;
    QByteArray m_impresso;
    int m_bloco = 0;
    int m_seqSyn = 7;
    int m_syns = 0;
    bool m_dc1Feito = false;
    // The printer's memory.
    int m_estado = 0, m_coo = 118, m_crz = 41, m_itens = 0;
    qint64 m_subtotal = 0, m_pago = 0, m_vendaBruta = 0, m_gt = 5000000;
    QMap<int, QByteArray> m_docs; // COO -> CF, CCD, ECCD, RG, CFC
    QSet<int> m_estornados;
};

#include "testing/MemoriaFiscalFake.h"

// An ESC/ECF printer with its coupon and day, for the program and the by-keys tests: SYN answers
// SYN and the sequence, a frame is acknowledged (ACK) and its answer kept for the ENQ polls (a
// re-send of the same sequence gets ACK again), a frame with a wrong sum a NAK. The registers of
// command 26 (state "16|5", day "8", counters "1|n", totals "4|n", tables) follow the memory, and
// a refusal answers its category and reason.
class FakeEscECFFiscal : public ImpressoraFiscalFake
{
public:
    FakeEscECFFiscal();
    QByteArray marca = "BEMATECH", serie = "BE091010100011250399";
    // Register 5: index, type, rate, total; register 14: index, description, linked allowed.
    QList<QByteArray> aliquotas = {"01", "T", "1800", "02", "T", "1200"};
    QList<QByteArray> formas = {"01", "DINHEIRO", "0", "02", "CARTAO", "1"};
    QList<QByteArray> comprovantes = {"01", "SUPRIMENTO", "02", "SANGRIA"};

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    QList<QByteArray> executa(int cmd, const QList<QByteArray> &p, int &cat, int &ecf);
    QList<QByteArray> registro(const QByteArray &r);
    QList<QByteArray> doc();
    qint64 vendaBruta();
    QList<QByteArray> ultimaReducao(int crz);
    // A day's totals in cents by the rate of the table, and of substitution, exempt, not taxed.
    struct Totais
    {
        QMap<QByteArray, qint64> porTaxa;
        qint64 f = 0, i = 0, n = 0;
    };
    Totais totais(const MemoriaFiscalFake::Reducao &z) const;
    int m_seq = -1, m_cmd = 0, m_cat = 0, m_ecf = 1;
    QList<QByteArray> m_params;
    QByteArray m_silenciaAposResposta; // the operation whose answer, once read, silences the printer
};
