#pragma once
#include "platform/SerialPort.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A fake fiscal printer on the master side of a pseudo-terminal. The code under test opens
// slavePath() as its serial port; a protocol plug-in cuts the incoming bytes into frames, and the
// printer answers each frame from its script: the queued replies first (in order, matched by the
// command's first bytes), then the default handler. Everything is recorded.
//
// A pty has no modem lines: modemLines() reports CTS and DSR asserted; plug it into the serial
// port under test (TVURiDevice::Serial().setModemLines).

struct FakeFrame
{
    QByteArray comando;      // the command as the plug-in reads it (Bematech: payload; Epson: "0A01")
    QList<QByteArray> campos; // Epson: extension then parameters, unescaped
    int seq = -1;            // Epson sequence byte
    int baud = 0;            // line speed the host had set when the frame arrived
    QByteArray bruto;        // the frame's bytes
};

struct FakeReply
{
    QByteArray corpo;         // the answer after the acknowledgement
    QByteArray corpoAposNak;  // sent again when the host refuses the answer (empty = corpo)
    QByteArray antes;         // sent first (garbage, busy frames)
    bool silencio = false;    // neither acknowledgement nor answer
    bool nak = false;         // refuses the frame
    bool semAck = false;      // answers at once, no acknowledgement byte
    int atrasoMs = 0;         // between the acknowledgement and the answer (busy printer)
    int pedaco = 0;           // fragmented delivery: bytes per write
    int pausaPedacoMs = 0;
    static FakeReply Silencio()
    {
        FakeReply r;
        r.silencio = true;
        return r;
    }
    static FakeReply Nak()
    {
        FakeReply r;
        r.nak = true;
        return r;
    }
};

class FakeProtocol
{
public:
    virtual ~FakeProtocol() = default;
    // Takes one whole frame off the front of buf; the bytes before it that cannot start a frame
    // go to `controle` (the host's ACK/NAK). False while a frame is incomplete.
    virtual bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) = 0;
    virtual QByteArray ack() const { return QByteArray(1, '\x06'); }
    // Frames without a length or an end byte of their own: takeFrame is offered the bytes only
    // once the line has been quiet for a moment.
    virtual bool porPausa() const { return false; }
    virtual QByteArray nak() const { return QByteArray(1, '\x15'); }
};

class FakeFiscalPrinter
{
public:
    using Handler = std::function<FakeReply(const FakeFrame &)>;

    explicit FakeFiscalPrinter(std::unique_ptr<FakeProtocol> protocolo);
    ~FakeFiscalPrinter();
    FakeFiscalPrinter(const FakeFiscalPrinter &) = delete;
    FakeFiscalPrinter &operator=(const FakeFiscalPrinter &) = delete;

    const QString &slavePath() const { return m_slavePath; }
    std::shared_ptr<ModemLines> modemLines() const;

    void setHandler(Handler h);
    // The next frame whose command starts with `prefixo` gets this reply (queued in order).
    void once(const QByteArray &prefixo, FakeReply r);

    QList<FakeFrame> frames() const;
    QList<QByteArray> comandos() const;
    QByteArray recebido() const;
    QByteArray enviado() const;
    QStringList erros() const;
    // A printer that takes the bytes late (stopped, or busy past the host's time-out): at the
    // first frame for which `quando` holds, it stops reading: no acknowledgement, nothing done.
    // The frames that come meanwhile (the host's resends) wait in the line, in order, until
    // continua(); then each is taken as a command of its own and answered, as a printer does.
    // With `acordaApos` > 0 it goes on by itself `esperaMs` after that many frames have waited
    // (woken while the host still waits for the last one's acknowledgement).
    void paraEm(std::function<bool(const FakeFrame &)> quando, int acordaApos = 0, int esperaMs = 0);
    void continua();
    // Frames waiting while stopped (0 once continued and taken).
    int retidos() const;
    // Sends bytes unasked (a chatty device).
    void envia(const QByteArray &b);
    void limpaRegistro();

private:
    void run();
    void write(const QByteArray &b);
    // With `lote`, the bytes are gathered there (written at once by the caller) except where the
    // reply itself pauses: what came before a pause goes out first.
    void responde(const FakeReply &r, QByteArray *lote = nullptr);
    void executa(const FakeFrame &f, QByteArray *lote = nullptr);

    std::unique_ptr<FakeProtocol> m_proto;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    std::shared_ptr<ModemLines> m_lines;
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::deque<std::pair<QByteArray, FakeReply>> m_fila;
    std::function<bool(const FakeFrame &)> m_paraEm;
    bool m_parado = false;
    int m_acordaApos = 0, m_esperaAcordarMs = 0;
    std::chrono::steady_clock::time_point m_completo{};
    std::deque<FakeFrame> m_retidos;
    QList<FakeFrame> m_frames;
    QByteArray m_recebido, m_enviado, m_ultimaResposta;
    QStringList m_erros;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// --- plug-ins ----------------------------------------------------------------------------------

// Frames STX, length (2 bytes, low first), command, 16-bit sum (low first).
class FakeBematech : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    // The answer after the ACK. Fixed length: data, ST1, ST2 (+ ST3 on MFD). Variable length
    // (variavel): ST1, ST2 (+ ST3), data, ETX.
    static QByteArray resposta(const QByteArray &dados, int st1 = 0, int st2 = 0, int st3 = 0, bool mfd = true,
                               bool variavel = false);
    // Digits "0123..." as packed BCD.
    static QByteArray bcd(const QByteArray &digitos);
};

// Frames STX, sequence, fields split by FS (ESC escapes 02, 03, 1A..1F), ETX, four hex digits of
// the sum from STX to ETX.
class FakeEpson : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    static QByteArray escapa(const QByteArray &b);
    static QByteArray resposta(int seq, quint16 statusImpressora, quint16 statusFiscal, const QByteArray &retorno,
                               const QList<QByteArray> &dados = {});
    static QByteArray keepAlive();
};
