/*
 * Decodes the fixed-position answers of two fuel-pump controllers and calls their vendor libraries
 * through dlopen. The decoders keep no state and turn raw bytes or text into records, reporting
 * malformed input by exception or by an error text in the record. Each binding loads its library,
 * resolves its functions and only then starts a worker thread. A call travels as a queued closure
 * to that thread while the caller waits up to a limit; after one timeout the binding refuses
 * further calls. Closures capture by value because they can outlive the call that queued them.
 */
#include "fuel/Concentradores.h"

#include "data/LibraryText.h"
#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <future>
#include <mutex>
#include <thread>

// --- answers ------------------------------------------------------------------------------------

namespace {

// Reads a T at a byte offset. memcpy avoids any alignment demand on the buffer, and the bytes are
// taken in the machine's own order. A field that would pass the end of the buffer yields zero
// instead of a partial value.
template <class T>
T le(const QByteArray &b, int offset)
{
    T v{};
    if (offset + int(sizeof(T)) <= b.size())
        std::memcpy(&v, b.constData() + offset, sizeof(T));
    return v;
}

// A length-prefixed text of at most `max` characters at `offset`.
QString textoCurto(const QByteArray &b, int offset, int max)
{
    if (offset >= b.size())
        return QString();
    // The length byte comes from the library, so it is capped twice: by the field's width and by
    // the bytes left after it. With max 2, a length byte of 200 still reads two characters at
    // most.
    const int n = qMin(int(quint8(b.at(offset))), qMin(max, int(b.size()) - offset - 1));
    return QString::fromLatin1(b.constData() + offset + 1, n);
}

// Money arrives as an integer count of ten-thousandths: 57900 becomes 5.79.
double dinheiro(qint64 v) { return double(v) / 10000.0; }

double potencia10(int n)
{
    double p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// Digits of a fixed field; EConvertError when it holds anything else.
double digitos(const QString &resposta, int pos, int tam)
{
    // Copy counts positions from 1. Surrounding blanks are accepted as padding, but a wholly blank
    // field, or one past the end of the answer, ends up empty and raises like a non-numeric one.
    const QString s = Copy(resposta, pos, tam).trimmed();
    bool ok = !s.isEmpty();
    for (QChar c : s)
        ok = ok && c.isDigit();
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return s.toDouble();
}

// Reads the single digit that tells how many decimal places another field has. When the position
// holds no digit or lies past the end, three places are assumed.
int casas(const QString &resposta, int pos)
{
    const QString c = Copy(resposta, pos, 1);
    return !c.isEmpty() && c.at(0).isDigit() ? c.at(0).digitValue() : 3;
}

} // namespace

RegistroCBC LeRegistroCBC(const QByteArray &registro, bool fid2)
{
    RegistroCBC r;
    // No dispense leaves Valido false and Erro empty; a refused record leaves Valido false with
    // Erro filled. A caller has to look at Erro to tell the two apart.
    if (registro.isEmpty() || registro.at(0) == 0)
        return r;
    r.Valido = true;
    r.Valor = dinheiro(le<qint64>(registro, 8));
    r.Litros = le<double>(registro, 16);
    r.Preco = dinheiro(le<qint64>(registro, 24));
    // Text fields are a length byte followed by their characters, so the offsets run on: 41 holds
    // the nozzle's length, 44 the date's and 55 the time's.
    r.Bico = NormalizaBico(textoCurto(registro, 41, 2));
    r.Data = textoCurto(registro, 44, 10);
    r.Hora = textoCurto(registro, 55, 8);
    // The totaliser is the last eight bytes of either layout: 128 + 8 = 136 for A and 160 + 8 =
    // 168 for B. Passing the wrong fid2 reads another field, or zero when the record is too short.
    r.Encerrante = le<double>(registro, fid2 ? 160 : 128);
    // The totaliser is compared in thousandths of a litre: a value no 64-bit count of them holds
    // (or no number at all) is a damaged record, never a dispense.
    const auto foraDoFormato = [](double v) { return !std::isfinite(v) || std::fabs(v) >= kEncerranteMaximo; };
    // Only the totaliser and the litres are range-checked. The fields already read stay filled in
    // a refused record, so Valido must be checked before they are used.
    if (foraDoFormato(r.Encerrante) || foraDoFormato(r.Litros)) {
        r.Valido = false;
        r.Erro = QStringLiteral("Abastecimento do bico %1 recusado: registro do concentrador fora do formato "
                                "(encerrante %2, litros %3).")
                     .arg(r.Bico.isEmpty() ? QStringLiteral("?") : r.Bico)
                     .arg(r.Encerrante, 0, 'g', 17)
                     .arg(r.Litros, 0, 'g', 17);
    }
    return r;
}

// Returns a divisor, not a count of places. For "1.234,56" the last separator is the comma, two
// digits follow it, and the result is 100.
int RetornaCasasDecimais(const QString &Valor)
{
    const int p = int(qMax(Valor.lastIndexOf(QLatin1Char('.')), Valor.lastIndexOf(QLatin1Char(','))));
    if (p < 0)
        return 1;
    int n = 0;
    for (int i = p + 1; i < Valor.size(); ++i)
        if (Valor.at(i).isDigit())
            ++n;
    // Nine places is the most whose power of ten, 1000000000, still fits the 32-bit int returned
    // below; ten places would overflow it.
    if (n > kCasasEncerranteMaximas)
        throw EConcentrador(QStringLiteral("Resposta do concentrador fora do formato: encerrante \"%1\" com %2 casas "
                                           "decimais.")
                                .arg(Valor)
                                .arg(n));
    return int(potencia10(n));
}

// Drops the separators and divides by the scale they implied: "1.234,56" gives the digits 123456
// and the divisor 100, hence 1234.56. Zero is also the answer for a failed or empty reading, so it
// does not prove that the totaliser stands at zero.
double ValorEncerranteCBC(const QByteArray &resposta)
{
    const QString texto = textoCurto(resposta, 0, 255).trimmed();
    if (texto.isEmpty() || texto == QLatin1String("FALHA"))
        return 0;
    QString d = RetornaSomenteNumeros(texto);
    if (d.isEmpty())
        d = QStringLiteral("0");
    const int casas = RetornaCasasDecimais(texto);
    // More digits than a double holds exactly are no totaliser the controller sends.
    qsizetype zeros = 0;
    // Leading zeros are padding and do not count towards the limit. Stopping one short of the end
    // keeps a digit for an all-zero text. Fifteen significant digits stay below 2^53, so the
    // conversion to double is exact before the division.
    while (zeros < d.size() - 1 && d.at(zeros) == QLatin1Char('0'))
        ++zeros;
    if (d.size() - zeros > 15)
        throw EConcentrador(QStringLiteral("Resposta do concentrador fora do formato: encerrante \"%1\".").arg(texto));
    return d.toDouble() / casas;
}

// Decodes in two stages: the flags and the register number first, the amounts only for a dispense
// that is ready and not marked 'A'. An answer without a dispense therefore returns early with zero
// amounts and cannot raise on its numeric fields.
AbastecimentoSPI LeAbastecimentoSPI(const QString &resposta)
{
    AbastecimentoSPI a;
    a.Pronto = Copy(resposta, 1, 1) == QLatin1String("o");
    a.NaoLido = Copy(resposta, 6, 1) == QLatin1String("A");
    bool ok = false;
    a.Registro = Copy(resposta, 7, 4).toInt(&ok);
    if (!ok)
        a.Registro = -1;
    if (!a.Pronto || a.NaoLido)
        return a;
    // Price and litres carry their own scale, at positions 25 and 26: price digits 5790 with scale
    // 3 give 5.79, and litres 00012345 with scale 3 give 12.345. Value and totaliser have two
    // fixed places.
    a.Preco = digitos(resposta, 27, 4) / potencia10(casas(resposta, 25));
    a.Litros = digitos(resposta, 31, 8) / potencia10(casas(resposta, 26));
    a.Valor = digitos(resposta, 39, 8) / 100.0;
    a.Encerrante = digitos(resposta, 47, 8) / 100.0;
    const QDate d = QDate::fromString(Copy(resposta, 19, 6), QStringLiteral("ddMMyy"));
    const QTime t = QTime::fromString(Copy(resposta, 13, 6), QStringLiteral("hhmmss"));
    // Qt reads a two-digit year as 19xx, so "24" parses as 1924 and is moved to 2024. A bad date
    // or time does not raise; it leaves Momento invalid for the caller to check.
    if (d.isValid() && t.isValid())
        a.Momento = QDateTime(d.year() < 2000 ? d.addYears(100) : d, t);
    return a;
}

QList<int> BicosDaConfig(const QString &resposta, bool Ignorar)
{
    QList<int> r;
    if (Ignorar && Copy(resposta, 4, 1) == QLatin1String("U"))
        return r;
    // Two groups of four adjacent pairs, with position 16 between them skipped. A pair cut short
    // by the end of the answer, a non-numeric one or "00" is dropped; the others keep their order,
    // and duplicates are not removed.
    for (int pos : {8, 10, 12, 14, 17, 19, 21, 23}) {
        const QString par = Copy(resposta, pos, 2);
        bool ok = false;
        const int n = par.toInt(&ok);
        if (ok && par.size() == 2 && n > 0)
            r << n;
    }
    return r;
}

QString FormataNumBico(int n)
{
    return n <= 9 && n >= 0 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

QString NormalizaBico(const QString &bico)
{
    const QString t = bico.trimmed();
    if (t.size() == 1 && t.at(0).isDigit())
        return QStringLiteral("0") + t;
    return t;
}

// Largura counts the whole text, separator included: 12.5 with Largura 8 and Decimais 2 formats to
// five characters and gets three zeros in front. A text already longer than Largura is not cut.
QString FormataNumeroZeros(int Largura, int Decimais, double x)
{
    const QString s = FormatFloat(Decimais > 0 ? QStringLiteral("0.") + QString(Decimais, QLatin1Char('0'))
                                               : QStringLiteral("0"),
                                  x);
    // A negative number is left unpadded, since zeros on the left would land before its minus
    // sign.
    if (s.contains(QLatin1Char('-')))
        return s.trimmed();
    return s.rightJustified(Largura, QLatin1Char('0')).trimmed();
}

// Takes x as a count of the smallest unit and scales it down before formatting: 1234567 with
// Decimais 2 is shown as 12345.67, with thousands grouping.
QString FormataCasasDecimais(int Decimais, double x)
{
    const QString mascara =
        Decimais > 0 ? QStringLiteral(",0.") + QString(Decimais, QLatin1Char('0')) : QStringLiteral(",0");
    return FormatFloat(mascara, x / potencia10(Decimais));
}

QString CaminhoCompanytec()
{
    // A missing key gives an empty path, which the binding later rejects with its "not configured"
    // message.
    return IniFile(Paths::besideProgram(QStringLiteral("config.ini")))
        .ReadString(QStringLiteral("POSTO"), QStringLiteral("COMPANYTEC"), QString());
}

QString CaminhoControlTech()
{
    return IniFile(Paths::besideProgram(QStringLiteral("config.ini")))
        .ReadString(QStringLiteral("POSTO"), QStringLiteral("CONTROLTECH"), QString());
}

// --- binding ------------------------------------------------------------------------------------

namespace {

// One worker thread per library: the calls run there in order, and the caller waits a bounded
// time. A call that does not come back leaves the binding unusable (every later call refuses at
// once) instead of piling up behind it.
class Executor
{
public:
    explicit Executor(int limiteMs) : m_limite(limiteMs), m_e(std::make_shared<Estado>())
    {
        // The thread holds its own shared reference to the state and none to the Executor, so the
        // queue and the mutex outlive an Executor destroyed while a call hangs.
        m_thread = std::thread([e = m_e] { laco(*e); });
    }
    ~Executor()
    {
        {
            // Setting the flag under the mutex stops it from falling between the worker's test of
            // the condition and its sleep, where the notification would be lost and join would
            // wait forever.
            std::lock_guard<std::mutex> g(m_e->m);
            m_e->fim = true;
        }
        m_e->cv.notify_all();
        if (m_travado)
            m_thread.detach();   // still inside the library: it cannot be joined; it owns its state
        else
            m_thread.join();
    }
    bool travado() const { return m_travado; }

    // Queues f and waits for its result; an exception thrown by f on the worker is rethrown here
    // by get(). f must own everything it uses, because after a timeout it may still run, or start,
    // once the caller's frame is gone.
    template <class R>
    R chama(std::function<R()> f)
    {
        if (m_travado)
            throw EConcentrador(QStringLiteral("O concentrador não respondeu à chamada anterior."));
        // std::function needs a copyable target and packaged_task can only be moved, hence the
        // shared pointer around it.
        auto tarefa = std::make_shared<std::packaged_task<R()>>(std::move(f));
        std::future<R> fut = tarefa->get_future();
        {
            std::lock_guard<std::mutex> g(m_e->m);
            m_e->fila.push_back([tarefa] { (*tarefa)(); });
        }
        m_e->cv.notify_one();
        if (fut.wait_for(std::chrono::milliseconds(m_limite)) != std::future_status::ready) {
            // Nothing sets this back to false, so recovery means destroying the binding and
            // loading a new one. Only the calling side touches the flag, never the worker, which
            // is why it needs no lock as long as one thread makes the calls.
            m_travado = true;
            throw EConcentrador(QStringLiteral("O concentrador não respondeu em %1 ms.").arg(m_limite));
        }
        return fut.get();
    }

private:
    struct Estado
    {
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::function<void()>> fila;
        bool fim = false;
    };
    // Static, so that it cannot reach Executor members that may already be destroyed after a
    // detach.
    static void laco(Estado &e)
    {
        for (;;) {
            std::function<void()> t;
            {
                std::unique_lock<std::mutex> g(e.m);
                e.cv.wait(g, [&e] { return e.fim || !e.fila.empty(); });
                // The end flag wins over queued work: a detached worker whose call finally returns
                // leaves here without starting another task.
                if (e.fim)
                    return;
                t = std::move(e.fila.front());
                e.fila.pop_front();
            }
            // Runs with the mutex released. Holding it would make the destructor, and any chama
            // queuing work, block behind a hung library call.
            t();
        }
    }
    int m_limite;
    std::shared_ptr<Estado> m_e;
    bool m_travado = false;
    std::thread m_thread;
};

// Owns the dlopen handle and closes it on destruction, unless an owner has set handle to null to
// keep the library loaded.
struct Biblioteca
{
    void *handle = nullptr;
    QString caminho;

    explicit Biblioteca(const QString &path)
    {
        caminho = path;
        if (path.isEmpty())
            throw EConcentrador(QStringLiteral("Concentrador indisponível: a biblioteca não está configurada."));
        // dlopen looks up a bare file name in the system's search directories, and resolves other
        // relative paths from the working directory; requiring an absolute path fixes which file
        // is loaded.
        if (!QDir::isAbsolutePath(path))
            throw EConcentrador(QStringLiteral("Concentrador indisponível: o caminho da biblioteca deve ser absoluto (%1).")
                                    .arg(path));
        // RTLD_NOW resolves the library's own dependencies at load, so an unresolved symbol fails
        // here with a message instead of during a later call.
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw EConcentrador(QStringLiteral("Concentrador indisponível: %1").arg(QString::fromLocal8Bit(dlerror())));
    }
    ~Biblioteca()
    {
        if (handle)
            dlclose(handle);
    }
    // The cast is unchecked: F has to match the library's real signature, as neither the compiler
    // nor dlsym can verify it.
    template <class F>
    F simbolo(const char *nome)
    {
        void *p = dlsym(handle, nome);
        if (!p)
            throw EConcentrador(QStringLiteral("Concentrador indisponível: a função %1 não existe em %2.")
                                    .arg(QString::fromLatin1(nome), caminho));
        return reinterpret_cast<F>(p);
    }
};

// Makes an owned, NUL-terminated copy that a closure can carry to the worker after the caller's
// QString has gone.
std::u16string u16(const QString &s)
{
    return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()));
}

QString deU16(const std::vector<char16_t> &b)
{
    size_t n = 0;
    while (n < b.size() && b[n] != 0)
        ++n;
    return QString::fromUtf16(b.data(), qsizetype(n));
}

// Forwards each call to the worker, copying the function pointer and the arguments into the
// closure instead of capturing this, since a timed-out call may outlast the object.
class CompanytecDll final : public ICompanytec
{
public:
    CompanytecDll(const QString &caminho, int limiteMs) : m_lib(caminho)
    {
        fInicializaSerial = m_lib.simbolo<uint8_t (*)(int32_t)>("InicializaSerial");
        fInicializaSocket = m_lib.simbolo<uint8_t (*)(const char *)>("InicializaSocket");
        fComunica = m_lib.simbolo<uint8_t (*)()>("Comunica");
        fSocketOpen = m_lib.simbolo<uint8_t (*)()>("SocketOpen");
        fLeAbastecimento = m_lib.simbolo<void (*)(void *)>("LeAbastecimento");
        fLeAbastecimentoFid2 = m_lib.simbolo<void (*)(void *)>("LeAbastecimentoFid2");
        fLeSTEncerrante = m_lib.simbolo<void (*)(uint8_t *, const char16_t *, const char16_t *)>("LeSTEncerrante");
        fAlteraPreco = m_lib.simbolo<void (*)(const char16_t *, double, int32_t)>("AlteraPreco");
        fFechaSerial = m_lib.simbolo<void (*)()>("FechaSerial");
        fFechaSocket = m_lib.simbolo<void (*)()>("FechaSocket");
        // Started after the last symbol is resolved: if a function is missing, the constructor
        // throws with no thread running, and m_lib closes the library.
        m_exec = std::make_unique<Executor>(limiteMs);
    }
    ~CompanytecDll() override
    {
        // The flag has to be read before reset() destroys the executor. Without a hang, reset()
        // joins the worker and m_lib then unloads the library; after one, clearing the handle
        // skips dlclose, which would unmap code still being executed, and the library stays
        // loaded.
        const bool travado = m_exec->travado();
        m_exec.reset();
        if (travado)
            m_lib.handle = nullptr;   // a thread may still run inside it
    }
    bool InicializaSerial(int porta) override
    {
        auto f = fInicializaSerial;
        return m_exec->chama<bool>([f, porta] { return f(porta) != 0; });
    }
    bool InicializaSocket(const QString &ip) override
    {
        auto f = fInicializaSocket;
        const QByteArray a = ip.toLatin1();
        return m_exec->chama<bool>([f, a] { return f(a.constData()) != 0; });
    }
    bool Comunica() override
    {
        auto f = fComunica;
        return m_exec->chama<bool>([f] { return f() != 0; });
    }
    bool SocketOpen() override
    {
        auto f = fSocketOpen;
        return m_exec->chama<bool>([f] { return f() != 0; });
    }
    QByteArray LeAbastecimento() override { return registro(fLeAbastecimento, kTamanhoRegistroA); }
    QByteArray LeAbastecimentoFid2() override { return registro(fLeAbastecimentoFid2, kTamanhoRegistroB); }
    QByteArray LeSTEncerrante(const QString &bico) override
    {
        auto f = fLeSTEncerrante;
        const std::u16string b = u16(bico);
        return m_exec->chama<QByteArray>([f, b] {
            // One length byte plus at most 255 characters, the size ValorEncerranteCBC expects.
            std::vector<uint8_t> buf(256, 0);
            f(buf.data(), u"L", b.c_str());
            return QByteArray(reinterpret_cast<const char *>(buf.data()), int(buf.size()));
        });
    }
    void AlteraPreco(const QString &bico, double preco, int casas) override
    {
        auto f = fAlteraPreco;
        const std::u16string b = u16(bico);
        // The 0 is only a value to wait for, not a status. The library function returns nothing,
        // so the caller learns of a failure here only through an exception such as the timeout.
        m_exec->chama<int>([f, b, preco, casas] {
            f(b.c_str(), preco, casas);
            return 0;
        });
    }
    void FechaSerial() override { vazio(fFechaSerial); }
    void FechaSocket() override { vazio(fFechaSocket); }

private:
    // Reads one record into a zeroed buffer and returns exactly tam bytes, dropping the spare
    // room. If the library writes nothing, byte 0 stays 0 and LeRegistroCBC takes it as no
    // dispense.
    QByteArray registro(void (*f)(void *), int tam)
    {
        return m_exec->chama<QByteArray>([f, tam] {
            // Room beyond the layout: a library writing a longer record does not overrun.
            std::vector<char> buf(size_t(tam) + 256, 0);
            f(buf.data());
            return QByteArray(buf.data(), tam);
        });
    }
    void vazio(void (*f)())
    {
        m_exec->chama<int>([f] {
            f();
            return 0;
        });
    }
    Biblioteca m_lib;
    std::unique_ptr<Executor> m_exec;
    uint8_t (*fInicializaSerial)(int32_t) = nullptr;
    uint8_t (*fInicializaSocket)(const char *) = nullptr;
    uint8_t (*fComunica)() = nullptr;
    uint8_t (*fSocketOpen)() = nullptr;
    void (*fLeAbastecimento)(void *) = nullptr;
    void (*fLeAbastecimentoFid2)(void *) = nullptr;
    void (*fLeSTEncerrante)(uint8_t *, const char16_t *, const char16_t *) = nullptr;
    void (*fAlteraPreco)(const char16_t *, double, int32_t) = nullptr;
    void (*fFechaSerial)() = nullptr;
    void (*fFechaSocket)() = nullptr;
};

// Works like the COMPANYTEC binding, but hands the library's integer codes back uninterpreted and
// receives its text answers through comBuffer, whose first argument is the length in characters of
// each answer.
class ControlTechDll final : public IControlTech
{
public:
    ControlTechDll(const QString &caminho, int limiteMs) : m_lib(caminho)
    {
        fInicializaCom = m_lib.simbolo<int32_t (*)(int32_t, const char16_t *, int32_t)>("InicializaCom");
        fStatusCom = m_lib.simbolo<int32_t (*)()>("StatusCom");
        fGetTensoes = m_lib.simbolo<int32_t (*)(char16_t *)>("GetTensoes");
        fSetLog = m_lib.simbolo<void (*)(int32_t)>("SetLog");
        fCommBusy = m_lib.simbolo<int32_t (*)()>("CommBusy");
        fGetConfig = m_lib.simbolo<int32_t (*)(int32_t, int32_t, char16_t *)>("GetConfig");
        fGetStatusBico = m_lib.simbolo<int32_t (*)(int32_t, char16_t *)>("GetStatusBico");
        fGetDisplay = m_lib.simbolo<int32_t (*)(int32_t, char16_t *)>("GetDisplay");
        fGetAbastecimento = m_lib.simbolo<int32_t (*)(char16_t *)>("GetAbastecimento");
        fApagaAbastecimento = m_lib.simbolo<void (*)(int32_t)>("ApagaAbastecimento");
        fAutorizaAbastecimento = m_lib.simbolo<int32_t (*)(int32_t)>("AutorizaAbastecimento");
        fAlteraPreco = m_lib.simbolo<int32_t (*)(int32_t, const char16_t *)>("AlteraPreco");
        fFinalizaCom = m_lib.simbolo<void (*)()>("FinalizaCom");
        m_exec = std::make_unique<Executor>(limiteMs);
    }
    ~ControlTechDll() override
    {
        // Same order as in CompanytecDll: read the flag, stop or detach the worker, then let the
        // library unload only if no call is stuck inside it.
        const bool travado = m_exec->travado();
        m_exec.reset();
        if (travado)
            m_lib.handle = nullptr;
    }
    int InicializaCom(int serial, const QString &host, int ip) override
    {
        auto f = fInicializaCom;
        const std::u16string h = u16(host);
        return m_exec->chama<int>([f, serial, h, ip] { return int(f(serial, h.c_str(), ip)); });
    }
    int StatusCom() override { return inteiro(fStatusCom); }
    int GetTensoes(QString &buffer) override
    {
        auto f = fGetTensoes;
        return comBuffer(21, buffer, [f](char16_t *b) { return int(f(b)); });
    }
    void SetLog(int nivel) override
    {
        auto f = fSetLog;
        m_exec->chama<int>([f, nivel] {
            f(nivel);
            return 0;
        });
    }
    int CommBusy() override { return inteiro(fCommBusy); }
    int GetConfig(int posicao, int subPosicao, QString &buffer) override
    {
        auto f = fGetConfig;
        return comBuffer(27, buffer, [f, posicao, subPosicao](char16_t *b) { return int(f(posicao, subPosicao, b)); });
    }
    int GetStatusBico(int bico, QString &buffer) override
    {
        auto f = fGetStatusBico;
        return comBuffer(5, buffer, [f, bico](char16_t *b) { return int(f(bico, b)); });
    }
    int GetDisplay(int bico, QString &buffer) override
    {
        auto f = fGetDisplay;
        return comBuffer(20, buffer, [f, bico](char16_t *b) { return int(f(bico, b)); });
    }
    int GetAbastecimento(QString &buffer) override
    {
        auto f = fGetAbastecimento;
        return comBuffer(91, buffer, [f](char16_t *b) { return int(f(b)); });
    }
    void ApagaAbastecimento(int registro) override
    {
        auto f = fApagaAbastecimento;
        m_exec->chama<int>([f, registro] {
            f(registro);
            return 0;
        });
    }
    int AutorizaAbastecimento(int bico) override
    {
        auto f = fAutorizaAbastecimento;
        return m_exec->chama<int>([f, bico] { return int(f(bico)); });
    }
    int AlteraPreco(int bico, const QString &preco) override
    {
        auto f = fAlteraPreco;
        const std::u16string p = u16(preco);
        return m_exec->chama<int>([f, bico, p] { return int(f(bico, p.c_str())); });
    }
    void FinalizaCom() override
    {
        auto f = fFinalizaCom;
        m_exec->chama<int>([f] {
            f();
            return 0;
        });
    }

private:
    int inteiro(int32_t (*f)())
    {
        return m_exec->chama<int>([f] { return int(f()); });
    }
    // A buffer of `tam` 16-bit characters (and a NUL the library may add) owned by the call.
    int comBuffer(int tam, QString &saida, std::function<int(char16_t *)> f)
    {
        // The buffer belongs to the closure, so a late library call writes into live memory even
        // after the caller gave up. saida is assigned only once the call has returned; on a
        // timeout it keeps its former content.
        const auto r = m_exec->chama<std::pair<int, QString>>([tam, f] {
            std::vector<char16_t> buf(size_t(tam) + 2, 0);
            const int rc = f(buf.data());
            // Caps the text at tam characters even if the library filled the spare room; deU16
            // stops earlier at an earlier NUL.
            buf[size_t(tam)] = 0;
            return std::make_pair(rc, deU16(buf));
        });
        saida = r.second;
        return r.first;
    }
    // Declared before m_exec so that it is destroyed after it: the worker must be finished before
    // the library is closed.
    Biblioteca m_lib;
    std::unique_ptr<Executor> m_exec;
    int32_t (*fInicializaCom)(int32_t, const char16_t *, int32_t) = nullptr;
    int32_t (*fStatusCom)() = nullptr;
    int32_t (*fGetTensoes)(char16_t *) = nullptr;
    void (*fSetLog)(int32_t) = nullptr;
    int32_t (*fCommBusy)() = nullptr;
    int32_t (*fGetConfig)(int32_t, int32_t, char16_t *) = nullptr;
    int32_t (*fGetStatusBico)(int32_t, char16_t *) = nullptr;
    int32_t (*fGetDisplay)(int32_t, char16_t *) = nullptr;
    int32_t (*fGetAbastecimento)(char16_t *) = nullptr;
    void (*fApagaAbastecimento)(int32_t) = nullptr;
    int32_t (*fAutorizaAbastecimento)(int32_t) = nullptr;
    int32_t (*fAlteraPreco)(int32_t, const char16_t *) = nullptr;
    void (*fFinalizaCom)() = nullptr;
};

} // namespace

// A failed load or missing symbol leaves as an exception, so the pointer returned is never null.
// Each call builds a separate binding with its own worker.
std::unique_ptr<ICompanytec> CarregaCompanytec(const QString &caminho, int limiteMs)
{
    return std::make_unique<CompanytecDll>(caminho, limiteMs);
}

std::unique_ptr<IControlTech> CarregaControlTech(const QString &caminho, int limiteMs)
{
    return std::make_unique<ControlTechDll>(caminho, limiteMs);
}
