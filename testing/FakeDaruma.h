#pragma once
#include "testing/FakeFiscalPrinter.h"

#include <QMap>
#include <QSet>

#include <mutex>

// Daruma printers on the fake's pseudo-terminal. Their frames carry no length and no common end
// byte (ESC commands end in CR, FS commands in the XOR of their bytes, optionally + NUL), so a
// frame is what the host wrote before the line went quiet; its check is verified.
class FakeDarumaProtocolo : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
    QByteArray nak() const override { return {}; }
    bool porPausa() const override { return true; }

    // ":" + error (2) + extended error (3) + warning (2) + "0" + data + CR: the answer to FS 'F'.
    static QByteArray resposta(const QByteArray &dados, int erro = 0, int estendido = 0, int aviso = 0);
    // ":" + "R" + register (3 digits) + value + CR.
    static QByteArray registro(int numero, const QByteArray &valor);
    // ":" + data + CR (ESC commands and status queries); ":E" + code + CR for an error.
    static QByteArray simples(const QByteArray &dados);
    static QByteArray erroESC(int codigo);
    // A report text: ":" + text + 0xFF + CR.
    static QByteArray relatorio(const QByteArray &texto);
};

// One printer of each generation, answering what a counter needs: activation and detection,
// state, the coupon, non-fiscal receipts, cash operations, readings, reports and linked coupons,
// the register reads and the tables. Scripted faults: the next answers to a command may carry a
// warning or an error (retried codes 40/35/99, low paper 21 or warning bit 0, paper out 50).
class FakeDarumaImpressora
{
public:
    enum class Geracao { FS345, FS315, FS2000, MFD };
    explicit FakeDarumaImpressora(Geracao g, QByteArray codigoModelo = "010063", QByteArray versao = "010500");

    FakeReply responde(const FakeFrame &f);

    // The next `vezes` answers to commands beginning with `prefixo` carry these codes (FS 'F'
    // answers: erro, estendido, aviso; ESC answers: ":E" + erro).
    void falha(const QByteArray &prefixo, int vezes, int erro, int estendido = 0, int aviso = 0);
    void setRegistro(int n, const QByteArray &v);
    QList<QByteArray> comandos();
    QList<QByteArray> comandosCom(const QByteArray &prefixo);
    void limpa();

    // Printer state as a test reads it.
    int coo();
    int crz();
    int estado(); // 0 free, 1 sale, 2 payment, 3 non-fiscal, 4 report, 5 linked voucher

private:
    struct Falha
    {
        QByteArray prefixo;
        int vezes, erro, estendido, aviso;
    };
    FakeReply fs(const QByteArray &c);
    FakeReply esc(const QByteArray &c);
    FakeReply gs(const QByteArray &c);
    QByteArray valorRegistro(int n);
    QByteArray estadoOld();
    QByteArray estado2000();
    QByteArray formas345();
    QByteArray ret244();

    Geracao m_g;
    QByteArray m_codigo, m_versao;
    std::mutex m_m;
    QList<QByteArray> m_cmds;
    QList<Falha> m_falhas;
    QMap<int, QByteArray> m_reg;
    int m_estado = 0, m_coo = 120, m_ccf = 40, m_crz = 10, m_itens = 0;
    QSet<int> m_cancelados;
    qint64 m_subtotal = 0, m_pago = 0, m_gt = 1000000;
    bool m_ultimoCF = false;
};
