/*
 * Plays a printer on a pseudo-terminal: the host opens the slave side by its path while a thread
 * works the master side. run gathers bytes, has the protocol cut them into frames and logs them;
 * executa chooses a scripted answer, else the handler's, else silence; responde sends it with its
 * acknowledgement, pauses and pieces. Logs, script and stop state are shared with the test under
 * m_mutex, which is released before writing, because write locks it too. A stopped printer holds
 * its frames and answers them later in order. The Bematech and Epson parts below unpack commands
 * and build answers.
 */
#include "testing/FakeFiscalPrinter.h"

#include <chrono>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
// A pseudo-terminal has no modem lines. Reading them as active lets a host that waits for one go
// on.
struct LinhasAtivas : ModemLines
{
    void set(int, Line, bool) override {}
    bool get(int, Line) override { return true; }
};

void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int baudDe(speed_t s)
{
    switch (s) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}
} // namespace

FakeFiscalPrinter::FakeFiscalPrinter(std::unique_ptr<FakeProtocol> protocolo)
    : m_proto(std::move(protocolo)), m_lines(std::make_shared<LinhasAtivas>())
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) < 0 || ::unlockpt(m_master) < 0)
        throw std::runtime_error("pseudo-terminal not available");
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    // Kept open for the object's whole life. Otherwise the master would report a hang-up whenever
    // the host closes its own descriptor, and run could not read the line settings.
    m_slave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        throw std::runtime_error("pty slave cannot be opened");
    // Raw mode turns off echo and the translation of control bytes. Without it the answers would
    // come back to the master as if the host had sent them, and binary frames would be altered.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_slave, TCSANOW, &t);
    m_thread = std::thread(&FakeFiscalPrinter::run, this);
}

FakeFiscalPrinter::~FakeFiscalPrinter()
{
    // The thread must have ended before the descriptors are closed, since it polls and writes to
    // them.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_slave);
    ::close(m_master);
}

std::shared_ptr<ModemLines> FakeFiscalPrinter::modemLines() const { return m_lines; }

void FakeFiscalPrinter::setHandler(Handler h)
{
    std::lock_guard l(m_mutex);
    m_handler = std::move(h);
}

// Entries are tried in the order they were added and the first match is used up. An empty prefix
// matches whatever command comes next.
void FakeFiscalPrinter::once(const QByteArray &prefixo, FakeReply r)
{
    std::lock_guard l(m_mutex);
    m_fila.emplace_back(prefixo, std::move(r));
}

QList<FakeFrame> FakeFiscalPrinter::frames() const
{
    std::lock_guard l(m_mutex);
    return m_frames;
}

QList<QByteArray> FakeFiscalPrinter::comandos() const
{
    std::lock_guard l(m_mutex);
    QList<QByteArray> r;
    for (const FakeFrame &f : m_frames)
        r << f.comando;
    return r;
}

QByteArray FakeFiscalPrinter::recebido() const
{
    std::lock_guard l(m_mutex);
    return m_recebido;
}

QByteArray FakeFiscalPrinter::enviado() const
{
    std::lock_guard l(m_mutex);
    return m_enviado;
}

QStringList FakeFiscalPrinter::erros() const
{
    std::lock_guard l(m_mutex);
    return m_erros;
}

// Errors, queued answers, held frames and the answer kept for a re-send stay as they are.
void FakeFiscalPrinter::limpaRegistro()
{
    std::lock_guard l(m_mutex);
    m_frames.clear();
    m_recebido.clear();
    m_enviado.clear();
}

void FakeFiscalPrinter::envia(const QByteArray &b) { write(b); }

// The frame that satisfies quando is itself held. With acordaApos 3 and esperaMs 50 the printer
// resumes 50 ms after the third held frame, the stopping one included; with 0 it waits for
// continua. The condition runs on the printer's thread with m_mutex held.
void FakeFiscalPrinter::paraEm(std::function<bool(const FakeFrame &)> quando, int acordaApos, int esperaMs)
{
    std::lock_guard l(m_mutex);
    m_paraEm = std::move(quando);
    m_acordaApos = acordaApos;
    m_esperaAcordarMs = esperaMs;
}

void FakeFiscalPrinter::continua()
{
    std::lock_guard l(m_mutex);
    m_parado = false;
    m_paraEm = {};
    m_acordaApos = 0;
}

int FakeFiscalPrinter::retidos() const
{
    std::lock_guard l(m_mutex);
    return int(m_retidos.size());
}

void FakeFiscalPrinter::write(const QByteArray &b)
{
    qsizetype feito = 0;
    // One write may take just part of the bytes, so the rest follows in further turns. The log is
    // filled after the last byte; a failed write logs nothing.
    while (feito < b.size()) {
        const ssize_t n = ::write(m_master, b.constData() + feito, size_t(b.size() - feito));
        if (n <= 0)
            return;
        feito += n;
    }
    std::lock_guard l(m_mutex);
    m_enviado += b;
}

// Without lote the bytes go straight out; with it they are gathered for the caller. Silence omits
// even the ACK, and a refusal sends the NAK alone; both leave the answer kept for a re-send
// untouched.
void FakeFiscalPrinter::responde(const FakeReply &r, QByteArray *lote)
{
    auto sai = [&](const QByteArray &b) {
        if (lote)
            *lote += b;
        else
            write(b);
    };
    auto pausa = [&](int ms) {
        if (ms <= 0)
            return;
        // What was gathered so far must leave before the pause, or the host would see the delay
        // ahead of the ACK instead of after it.
        if (lote && !lote->isEmpty()) {
            write(*lote);
            lote->clear();
        }
        dorme(ms);
    };
    if (r.silencio)
        return;
    if (r.nak) {
        sai(m_proto->nak());
        return;
    }
    if (!r.semAck)
        sai(m_proto->ack());
    pausa(r.atrasoMs);
    if (!r.antes.isEmpty())
        sai(r.antes);
    {
        std::lock_guard l(m_mutex);
        // Sent again if the host answers NAK. With corpoAposNak a damaged first answer can be
        // followed by a different one.
        m_ultimaResposta = r.corpoAposNak.isEmpty() ? r.corpo : r.corpoAposNak;
    }
    if (r.pedaco <= 0) {
        sai(r.corpo);
        return;
    }
    for (qsizetype p = 0; p < r.corpo.size(); p += r.pedaco) {
        sai(r.corpo.mid(p, r.pedaco));
        pausa(r.pausaPedacoMs);
    }
}

void FakeFiscalPrinter::run()
{
    QByteArray buf;
    // In such a protocol a quiet line ends the frame: bytes gather in buf until a poll passes
    // without input, and only then does takeFrame see them.
    const bool porPausa = m_proto->porPausa();
    while (!m_stop) {
        // Continued: what waited in the line is taken first, frame by frame, and answered back
        // to back as a printer does at line speed: in one write, so that no pause of this thread
        // puts a late answer behind the host's next command.
        for (;;) {
            std::deque<FakeFrame> fila;
            {
                std::lock_guard l(m_mutex);
                if (m_parado && m_acordaApos > 0 && int(m_retidos.size()) >= m_acordaApos
                    && std::chrono::steady_clock::now() - m_completo >= std::chrono::milliseconds(m_esperaAcordarMs)) {
                    m_parado = false;
                    m_acordaApos = 0;
                }
                if (m_parado || m_retidos.empty())
                    break;
                fila.swap(m_retidos);
            }
            QByteArray lote;
            for (const FakeFrame &f : fila)
                executa(f, &lote);
            if (!lote.isEmpty())
                write(lote);
        }
        pollfd p{m_master, POLLIN, 0};
        const bool quieto = ::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN);
        if (quieto && !(porPausa && !buf.isEmpty()))
            continue;
        if (!quieto) {
            char tmp[4096];
            const ssize_t n = ::read(m_master, tmp, sizeof tmp);
            if (n <= 0) {
                dorme(10);
                continue;
            }
            buf.append(tmp, n);
            {
                std::lock_guard l(m_mutex);
                m_recebido.append(tmp, n);
            }
            if (porPausa)
                continue;
        }
        for (;;) {
            FakeFrame f;
            QByteArray controle;
            QString erro;
            const bool tem = m_proto->takeFrame(buf, f, controle, erro);
            // A refused answer is sent again.
            for (char c : controle) {
                // The host's NAK: the last body goes out again, without a new ACK and without
                // running the command a second time. A stopped printer stays silent.
                if (c == '\x15') {
                    QByteArray de;
                    {
                        std::lock_guard l(m_mutex);
                        if (!m_parado)
                            de = m_ultimaResposta;
                    }
                    if (!de.isEmpty())
                        write(de);
                }
            }
            if (!erro.isEmpty()) {
                {
                    std::lock_guard l(m_mutex);
                    m_erros << erro;
                }
                write(m_proto->nak());
            }
            if (!tem)
                break;
            termios t{};
            ::tcgetattr(m_slave, &t);
            // Both ends of a pseudo-terminal share their line settings, so the slave shows the
            // speed the host has set at this moment.
            f.baud = baudDe(::cfgetospeed(&t));
            {
                std::lock_guard l(m_mutex);
                m_frames << f;
                if (!m_parado && m_paraEm && m_paraEm(f)) {
                    m_parado = true;
                    m_paraEm = {};
                }
                // Just after continua older frames may still be waiting. A new one lines up behind
                // them, so the answers keep their order.
                if (m_parado || !m_retidos.empty()) {
                    m_retidos.push_back(f);
                    if (int(m_retidos.size()) == m_acordaApos)
                        m_completo = std::chrono::steady_clock::now();
                    continue;
                }
            }
            executa(f);
        }
    }
}

void FakeFiscalPrinter::executa(const FakeFrame &f, QByteArray *lote)
{
    FakeReply r;
    bool achou = false;
    Handler h;
    {
        std::lock_guard l(m_mutex);
        for (auto it = m_fila.begin(); it != m_fila.end(); ++it) {
            if (f.comando.startsWith(it->first)) {
                r = it->second;
                m_fila.erase(it);
                achou = true;
                break;
            }
        }
        // Copied so that the handler runs without the lock and may itself call methods that take
        // it.
        h = m_handler;
    }
    if (!achou) {
        if (h)
            r = h(f);
        else
            r = FakeReply::Silencio();
    }
    responde(r, lote);
}

// --- Bematech ----------------------------------------------------------------------------------

bool FakeBematech::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x02') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    if (buf.size() < 3)
        return false;
    // Low byte first, counting the command and its two sum bytes. In 02 03 00 05 05 00 the length
    // is 3: command 05, then its sum as 05 00.
    const int n = quint8(buf.at(1)) | (quint8(buf.at(2)) << 8);
    if (buf.size() < 3 + n)
        return false;
    const QByteArray cmd = buf.mid(3, n - 2);
    quint32 soma = 0;
    for (char c : cmd)
        soma += quint8(c);
    const int lo = quint8(buf.at(3 + n - 2)), hi = quint8(buf.at(3 + n - 1));
    out.bruto = buf.left(3 + n);
    buf.remove(0, 3 + n);
    if (lo != int(soma & 0xFF) || hi != int((soma >> 8) & 0xFF)) {
        erro = QStringLiteral("checksum errado em %1").arg(QString::fromLatin1(out.bruto.toHex(' ')));
        return false;
    }
    out.comando = cmd;
    return true;
}

// Data come first and status last, unless variavel puts the status in front and closes with 03.
// mfd adds st3 as two more status bytes, low byte first.
QByteArray FakeBematech::resposta(const QByteArray &dados, int st1, int st2, int st3, bool mfd, bool variavel)
{
    QByteArray st;
    st += char(st1);
    st += char(st2);
    if (mfd) {
        st += char(st3 & 0xFF);
        st += char((st3 >> 8) & 0xFF);
    }
    if (variavel)
        return st + dados + '\x03';
    return dados + st;
}

// Two digits share a byte and an odd count gets a leading zero: "123" becomes 01 23. The input
// must be digits.
QByteArray FakeBematech::bcd(const QByteArray &digitos)
{
    QByteArray d = digitos;
    if (d.size() % 2)
        d.prepend('0');
    QByteArray r;
    for (qsizetype i = 0; i < d.size(); i += 2)
        r += char(((d.at(i) - '0') << 4) | (d.at(i + 1) - '0'));
    return r;
}

// --- Epson -------------------------------------------------------------------------------------

namespace {
// The set includes the escape 1B and the field separator 1C themselves, so data holding them can
// be told from framing.
bool especial(quint8 b) { return b == 0x02 || b == 0x03 || (b >= 0x1A && b <= 0x1F); }
} // namespace

QByteArray FakeEpson::escapa(const QByteArray &b)
{
    QByteArray r;
    for (char c : b) {
        if (especial(quint8(c)))
            r += '\x1B';
        r += c;
    }
    return r;
}

bool FakeEpson::takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro)
{
    while (!buf.isEmpty() && buf.at(0) != '\x02') {
        controle += buf.at(0);
        buf.remove(0, 1);
    }
    if (buf.size() < 2)
        return false;
    // The ETX that is not escaped.
    qsizetype etx = -1;
    // Starts behind the STX and the sequence byte, which is not escaped. An escape hides the byte
    // after it, so an escaped 03 in the data does not end the frame.
    for (qsizetype i = 2; i < buf.size(); ++i) {
        if (buf.at(i) == '\x1B') {
            ++i;
            continue;
        }
        if (buf.at(i) == '\x03') {
            etx = i;
            break;
        }
    }
    if (etx < 0 || buf.size() < etx + 5)
        return false;
    const QByteArray frame = buf.left(etx + 5);
    buf.remove(0, etx + 5);
    out.bruto = frame;
    quint32 soma = 0;
    // The sum covers the bytes as sent, with STX, escapes and ETX.
    for (qsizetype i = 0; i <= etx; ++i)
        soma += quint8(frame.at(i));
    const QByteArray esperado = QByteArray::number(soma & 0xFFFF, 16).toUpper().rightJustified(4, '0');
    if (frame.mid(etx + 1, 4) != esperado) {
        erro = QStringLiteral("checksum errado: %1").arg(QString::fromLatin1(frame.toHex(' ')));
        return false;
    }
    out.seq = quint8(frame.at(1));
    QList<QByteArray> campos;
    QByteArray atual;
    // Escapes are undone in the same pass that splits at 1C, so an escaped 1C stays inside its
    // field. Empty fields are kept and hold their position.
    for (qsizetype i = 2; i < etx; ++i) {
        const char c = frame.at(i);
        if (c == '\x1B' && i + 1 < etx) {
            atual += frame.at(++i);
            continue;
        }
        if (c == '\x1C') {
            campos << atual;
            atual.clear();
            continue;
        }
        atual += c;
    }
    campos << atual;
    // Commands are known by their hex text: bytes 0A 02 give "0A02", and a prefix for once has to
    // be written that way.
    out.comando = campos.takeFirst().toHex().toUpper();
    out.campos = campos;
    return true;
}

QByteArray FakeEpson::resposta(int seq, quint16 sp, quint16 sf, const QByteArray &retorno, const QList<QByteArray> &dados)
{
    QByteArray corpo;
    corpo += '\x02';
    corpo += char(seq);
    auto palavra = [](quint16 v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); };
    corpo += escapa(palavra(sp)) + '\x1C' + escapa(palavra(sf)) + '\x1C' + escapa(QByteArray(2, '\0')) + '\x1C'
        + escapa(QByteArray::fromHex(retorno));
    // Together with the separator ahead of the first data field this leaves one empty field
    // between the return code and the data.
    corpo += '\x1C';
    for (const QByteArray &d : dados)
        corpo += '\x1C' + escapa(d);
    corpo += '\x03';
    quint32 soma = 0;
    for (char c : corpo)
        soma += quint8(c);
    return corpo + QByteArray::number(soma & 0xFFFF, 16).toUpper().rightJustified(4, '0');
}

// 02 + 80 + 03 is 85 in hex, hence "0085". The literal is split so that these digits are not read
// as part of the \x03 escape.
QByteArray FakeEpson::keepAlive() { return QByteArray("\x02\x80\x03" "0085", 7); }
