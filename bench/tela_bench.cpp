// The sale screen as the cashier waits for it, with the screen's own clock: keys sent as a
// scanner and a cashier send them (a code and its Return every 50 ms), through the X server
// (XTest) when the screen is on one, else posted to the widget; the fake fiscal printers of
// ecfemu (the same devices, answering at once, on a pseudo-terminal) and the SAT emulator library
// as the devices, and the time read from what the screen shows: an item line in the coupon, the
// closing form, the register free again, each when the X server has the repaint that shows it
// (offscreen: when the repaint ended).
// Counter teclas_x: 1 when the keys went through the X server.
//   ecf_*: document mode 0; "/0" in the name: IntervaloAposComando 0, otherwise the default.
//   sat_*: document mode 2.
// Every counter is the median of the rounds of one run, in milliseconds. The database is made as
// the set-up makes an installation's (forced writes on, its page size and buffers): counters
// forced_writes, page_size, page_buffers.
#include "sale/tests/CaixaSimples.h"
#include "sale/tests/VendaECFFixture.h"

#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "ecf/drivers/daruma/VURiECFDaruma.h"
#include "ecf/drivers/epson/VURiECFEpson.h"
#include "paf/ImpressoraSimulada.h"
#include "sale/DmNorvikSAT.h"
#include "testing/FakeBematechFiscal.h"
#include "testing/FakeDarumaFiscal.h"
#include "testing/FakeEpsonFiscal.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <malloc.h>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <benchmark/benchmark.h>
#include <clocale>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <functional>

namespace {

using namespace vendaecf;

double agoraMs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return double(t.nsecsElapsed()) / 1e6;
}

double mediana(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Turns of the event loop until `pronto` holds (checked after each turn) or `limiteMs` passes;
// the moment it first held. The loop sleeps between events as the program's own does: a loop
// that spins keeps the processor awake and answers sooner than a counter does.
double ate(const std::function<bool()> &pronto, double limiteMs = 30000)
{
    const double fim = agoraMs() + limiteMs;
    // Precise: a coarse timer may come before the limit and leave the loop asleep.
    QTimer limite;
    limite.setSingleShot(true);
    limite.setTimerType(Qt::PreciseTimer);
    limite.start(int(limiteMs) + 1);
    while (!pronto()) {
        if (agoraMs() > fim)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return agoraMs();
}

// A function of a library loaded at run time (the X libraries are not linked: offscreen needs none).
template <typename F> F funcao(void *lib, const char *nome)
{
    return lib ? reinterpret_cast<F>(dlsym(lib, nome)) : nullptr;
}

// What the X server reported repainted, as a watcher beside the screen sees it: a thread with
// its own connection and a damage object on the root window (which reports what its windows
// draw). The cashier sees the screen when the server has the pixels, not when the program has
// painted them: the program flushes its drawing on to the server when its event loop goes idle.
class DanosX
{
public:
    static DanosX *doProcesso()
    {
        static std::unique_ptr<DanosX> d = [] {
            std::unique_ptr<DanosX> r;
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                r.reset(new DanosX);
                if (!r->m_ok)
                    r.reset();
            }
            return r;
        }();
        return d.get();
    }
    ~DanosX()
    {
        m_fim = true;
        if (m_fio.joinable())
            m_fio.join();
    }
    // The last repaint the server reported from `desde` on, once the screen has been still for
    // `quietoMs` (a strip of a few pixels, a text cursor's or a frame's line, does not count);
    // `desde` itself when nothing came after it.
    double ultimoDesde(double desde, double quietoMs, double limiteMs = 5000)
    {
        // The server's reports come on the other thread: the loop is woken to look at them.
        QTimer acorda;
        acorda.setTimerType(Qt::PreciseTimer);
        acorda.start(int(quietoMs / 4) + 1);
        ate([&] { return agoraMs() - std::max(m_ultimo.load(), desde) >= quietoMs; },
            std::max(0.0, desde + limiteMs - agoraMs()));
        return std::max(m_ultimo.load(), desde);
    }

private:
    DanosX()
    {
        void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void *xdamage = dlopen("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL);
        auto *abre = funcao<void *(*)(const char *)>(x11, "XOpenDisplay");
        auto *raiz = funcao<unsigned long (*)(void *)>(x11, "XDefaultRootWindow");
        auto *sync = funcao<int (*)(void *, int)>(x11, "XSync");
        auto *consulta = funcao<int (*)(void *, int *, int *)>(xdamage, "XDamageQueryExtension");
        auto *cria = funcao<unsigned long (*)(void *, unsigned long, int)>(xdamage, "XDamageCreate");
        m_pendentes = funcao<int (*)(void *)>(x11, "XPending");
        m_proximo = funcao<int (*)(void *, void *)>(x11, "XNextEvent");
        m_conexao = funcao<int (*)(void *)>(x11, "XConnectionNumber");
        m_fecha = funcao<int (*)(void *)>(x11, "XCloseDisplay");
        if (!abre || !raiz || !sync || !consulta || !cria || !m_pendentes || !m_proximo || !m_conexao || !m_fecha)
            return;
        void *dpy = abre(nullptr);
        int base = 0, erro = 0;
        if (!dpy)
            return;
        if (!consulta(dpy, &base, &erro)) {
            m_fecha(dpy);
            return;
        }
        cria(dpy, raiz(dpy), 0); // raw rectangles: every repaint reported
        sync(dpy, 0);
        m_ok = true;
        m_fio = std::thread([this, dpy, base] { le(dpy, base); });
    }
    void le(void *dpy, int evento)
    {
        alignas(8) unsigned char ev[192];
        pollfd p{m_conexao(dpy), POLLIN, 0};
        while (!m_fim) {
            while (m_pendentes(dpy)) {
                m_proximo(dpy, ev);
                int tipo = 0;
                std::memcpy(&tipo, ev, sizeof tipo);
                if (tipo != evento)
                    continue;
                // XDamageNotifyEvent: the area (x, y, width, height as shorts) after eight longs.
                unsigned short area[4];
                std::memcpy(area, ev + 8 * sizeof(long), sizeof area);
                if (area[2] > 8 && area[3] > 8)
                    m_ultimo = agoraMs();
            }
            ::poll(&p, 1, 20);
        }
        m_fecha(dpy);
    }
    bool m_ok = false;
    std::atomic<bool> m_fim{false};
    std::atomic<double> m_ultimo{-1};
    std::thread m_fio;
    int (*m_pendentes)(void *) = nullptr;
    int (*m_proximo)(void *, void *) = nullptr;
    int (*m_conexao)(void *) = nullptr;
    int (*m_fecha)(void *) = nullptr;
};

// The program's side: each window's repaint (its update request, which paints the changed
// widgets and hands them to the X server) is delivered here, and the moment the first repaint
// ends that shows what `naTela` waits for is kept.
class Pinturas : public QObject
{
public:
    std::function<bool()> aguardado;
    double mostrou = -1;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::UpdateRequest || m_dentro || !o->isWidgetType())
            return false;
        m_dentro = true;
        o->event(e);
        m_dentro = false;
        if (aguardado && mostrou < 0 && aguardado())
            mostrou = agoraMs();
        return true;
    }

private:
    bool m_dentro = false;
};

Pinturas &pinturas()
{
    static Pinturas *p = [] {
        auto *f = new Pinturas;
        qApp->installEventFilter(f);
        return f;
    }();
    return *p;
}

// Turns of the event loop until a repaint has shown what `pronto` holds, or `limiteMs` passes;
// the moment the screen showed it: on an X server, the last repaint the server reported before
// the screen was still for `quietoMs` (as a watcher beside the counter times it); offscreen, the
// moment that repaint ended.
double naTela(const std::function<bool()> &pronto, double limiteMs = 30000, double quietoMs = 150)
{
    Pinturas &p = pinturas();
    p.aguardado = pronto;
    p.mostrou = -1;
    const double r = ate([&] { return p.mostrou >= 0; }, limiteMs);
    p.aguardado = nullptr;
    if (r < 0)
        return -1;
    DanosX *x = DanosX::doProcesso();
    return x ? x->ultimoDesde(p.mostrou, quietoMs) : p.mostrou;
}

// `passo` once `pronto` holds, checked at each turn of the (possibly nested) event loop (no
// polling pause).
void quandoJa(std::function<bool()> pronto, std::function<void()> passo)
{
    // The pending try holds the only strong reference: once the step ran, nothing is kept (a
    // day of sales would otherwise grow this process by what the bench itself leaves).
    auto tenta = std::make_shared<std::function<void()>>();
    const std::weak_ptr<std::function<void()>> fraco = tenta;
    *tenta = [fraco, pronto, passo] {
        if (pronto()) {
            passo();
            return;
        }
        if (auto t = fraco.lock())
            QTimer::singleShot(0, [t] { (*t)(); });
    };
    QTimer::singleShot(0, [tenta] { (*tenta)(); });
}

// `passo` with the next modal window, as soon as it is up.
void quandoModalJa(std::function<void(QWidget *)> passo, QWidget *anterior = nullptr)
{
    quandoJa(
        [anterior] {
            QWidget *w = QApplication::activeModalWidget();
            return w && w != anterior && w->isVisible();
        },
        [passo] {
            QWidget *w = QApplication::activeModalWidget();
            // Its shortcuts answer only in the active window, as under the cashier's hands.
            w->activateWindow();
            QApplication::setActiveWindow(w);
            passo(w);
        });
}

// The keyboard and the scanner as at the counter: each key sent through the X server (XTest) to
// the window that has the focus, and read from it one event at a time. Each thread that sends
// keys opens its own connection. Without an X screen or XTest (offscreen) there is none, and the
// keys are posted to the widget.
class TeclasX
{
public:
    static std::unique_ptr<TeclasX> abre()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return nullptr;
        std::unique_ptr<TeclasX> t(new TeclasX);
        return t->m_dpy ? std::move(t) : nullptr;
    }
    ~TeclasX()
    {
        if (m_dpy)
            m_fecha(m_dpy);
    }
    // Press and release of a Qt key (a digit, Return, F1-F12), flushed: the moment they left.
    double tecla(int qtKey)
    {
        envia(qtKey);
        m_flush(m_dpy);
        return agoraMs();
    }
    // Digits one key after the other, each sent on its own as a keyboard's and a scanner's are.
    double texto(const QString &digitos)
    {
        for (QChar ch : digitos) {
            envia(Qt::Key_0 + (ch.unicode() - '0'));
            m_flush(m_dpy);
        }
        return agoraMs();
    }

private:
    TeclasX()
    {
        void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void *xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        auto *abreDisplay = funcao<void *(*)(const char *)>(x11, "XOpenDisplay");
        m_codigo = funcao<unsigned char (*)(void *, unsigned long)>(x11, "XKeysymToKeycode");
        m_flush = funcao<int (*)(void *)>(x11, "XFlush");
        m_fecha = funcao<int (*)(void *)>(x11, "XCloseDisplay");
        m_falsa = funcao<int (*)(void *, unsigned, int, unsigned long)>(xtst, "XTestFakeKeyEvent");
        if (abreDisplay && m_codigo && m_flush && m_fecha && m_falsa)
            m_dpy = abreDisplay(nullptr);
    }
    static unsigned long keysym(int k)
    {
        if (k >= Qt::Key_0 && k <= Qt::Key_9)
            return 0x30 + (k - Qt::Key_0);
        if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
            return 0xffbe + (k - Qt::Key_F1);
        return 0xff0d; // Return
    }
    void envia(int qtKey)
    {
        const unsigned codigo = m_codigo(m_dpy, keysym(qtKey));
        m_falsa(m_dpy, codigo, 1, 0);
        m_falsa(m_dpy, codigo, 0, 0);
    }
    void *m_dpy = nullptr;
    unsigned char (*m_codigo)(void *, unsigned long) = nullptr;
    int (*m_flush)(void *) = nullptr;
    int (*m_fecha)(void *) = nullptr;
    int (*m_falsa)(void *, unsigned, int, unsigned long) = nullptr;
};

// The window has the X server's focus (its focus-in came back): keys sent now reach it.
bool temFoco(QWidget *w)
{
    return w && w->windowHandle() && QGuiApplication::focusWindow() == w->windowHandle();
}

int itensNaTela(const TFrmEmiCupom &t)
{
    int n = 0;
    for (const QString &l : t.Memo->toPlainText().split(QLatin1Char('\n')))
        n += l.size() > 5 && l.at(0).isDigit() && l.at(1).isDigit() && l.at(2).isDigit() && l.mid(3, 2) == "  ";
    return n;
}

const QStringList kCodigos = {"7891234567895", "0000000000002"};

// Sales of a run, as the speed scenarios by keys sell them: each figure is the median of these.
constexpr int kVendas = 7;

// What one sale costs the cashier on a screen already set up.
struct Tempos
{
    std::vector<double> abre, item, scan20, scanner, formulario, fecha;
};

// The screen's side, the same for both modes: F2, items, F4, cash, last Enter.
struct Roteiro
{
    std::unique_ptr<TFrmEmiCupom> &tela;
    QStringList &paineis;
    // The keys through the X server when the screen is on one (null: posted to the widget).
    TeclasX *x = nullptr;

    void ativa()
    {
        if (x) {
            // As the window manager gives it back: the X focus, and the keys wait for it.
            if (!temFoco(tela.get()))
                tela->activateWindow();
            tela->EdtProduto->setFocus();
            ate([&] { return temFoco(tela.get()); }, 5000);
            return;
        }
        if (tela->isVisible() && !tela->isActiveWindow()) {
            tela->activateWindow();
            QApplication::setActiveWindow(tela.get());
        }
        tela->EdtProduto->setFocus();
    }
    // `passo` with the window focused, as the cashier types into the window that came up.
    void comFoco(QWidget *w, std::function<void()> passo)
    {
        if (!x) {
            w->activateWindow();
            QApplication::setActiveWindow(w);
            passo();
            return;
        }
        w->activateWindow();
        QPointer<QWidget> janela(w);
        quandoJa([janela] { return !janela || temFoco(janela); }, [janela, passo] {
            if (janela)
                passo();
        });
    }
    // F2 -> the order open: the consumer window answered at once, its own time left out.
    double abre()
    {
        double mostrou = 0, respondeu = 0;
        quandoModalJa([&](QWidget *w) {
            mostrou = agoraMs();
            comFoco(w, [&, w] {
                if (x) {
                    respondeu = x->tecla(Qt::Key_F2);
                } else {
                    respondeu = agoraMs();
                    QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
                }
            });
        });
        ativa();
        const double t0 = x ? x->tecla(Qt::Key_F2) : agoraMs();
        if (!x)
            QTest::keyClick(tela->EdtProduto, Qt::Key_F2);
        const double t1 = naTela([&] { return tela->pedidoAberto(); });
        ativa();
        if (t1 < 0 || mostrou == 0 || respondeu == 0)
            return -1;
        return (mostrou - t0) + (t1 - respondeu);
    }
    // One code and its Return: the item's line on the screen.
    double item(const QString &codigo)
    {
        const int antes = itensNaTela(*tela);
        double t0 = 0;
        if (x) {
            ativa();
            // The code typed first, as the cashier types it; the clock starts at its Return.
            x->texto(codigo);
            ate([&] { return tela->EdtProduto->text() == codigo; }, 5000);
            t0 = x->tecla(Qt::Key_Return);
        } else {
            QTest::keyClicks(tela->EdtProduto, codigo);
            t0 = agoraMs();
            QTest::keyClick(tela->EdtProduto, Qt::Key_Return);
        }
        const double t1 = naTela([&] { return itensNaTela(*tela) > antes; });
        return t1 < 0 ? -1 : t1 - t0;
    }
    // 20 codes at scanner pace: the 20th item on the screen after the last Return; `scannerMs`
    // takes the scanner's own time, first Return to last. The scanner is a thread of its own that
    // sends the keys every 50 ms whatever the screen is doing: they wait in the X server and the
    // screen's queue as a keyboard's do while an item registers.
    double scan20(double &scannerMs)
    {
        const int antes = itensNaTela(*tela);
        std::atomic<double> primeiro{0}, ultimo{0};
        std::atomic<bool> fim{false};
        QLineEdit *campo = tela->EdtProduto;
        if (x)
            ativa();
        const bool peloX = x != nullptr;
        std::thread scanner([&, peloX] {
            std::unique_ptr<TeclasX> leitor = peloX ? TeclasX::abre() : nullptr;
            const double t0 = agoraMs();
            for (int i = 0; i < 20; ++i) {
                // Asleep until its time, as the scanner's own process waits.
                const double falta = t0 + 50.0 * i - agoraMs();
                if (falta > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(falta * 1000)));
                double enviado = 0;
                if (leitor) {
                    leitor->texto(kCodigos[i % 2]);
                    enviado = leitor->tecla(Qt::Key_Return);
                } else {
                    for (QChar ch : kCodigos[i % 2]) {
                        const int k = Qt::Key_0 + (ch.unicode() - '0');
                        QCoreApplication::postEvent(campo, new QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier, QString(ch)));
                        QCoreApplication::postEvent(campo, new QKeyEvent(QEvent::KeyRelease, k, Qt::NoModifier, QString(ch)));
                    }
                    QCoreApplication::postEvent(campo, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"));
                    QCoreApplication::postEvent(campo, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r"));
                    enviado = agoraMs();
                }
                if (i == 0)
                    primeiro = enviado;
                if (i == 19)
                    ultimo = enviado;
            }
            fim = true;
        });
        const double t1 = naTela([&] { return fim.load() && itensNaTela(*tela) >= antes + 20; }, 60000);
        scanner.join();
        scannerMs = ultimo - primeiro;
        return t1 < 0 ? -1 : t1 - ultimo;
    }
    // F4 -> the closing form on the screen; the whole in cash; the value's Enter (the cashier's
    // two, one right after the other) -> the register free.
    void fecha(const QString &dinheiro, double &formulario, double &fechamento)
    {
        formulario = fechamento = -1;
        double t0 = 0, ultimoEnter = 0;
        quandoModalJa([&](QWidget *f) {
            formulario = agoraMs() - t0;
            auto *combo = f->findChild<QComboBox *>(QStringLiteral("ComboFormaPag"));
            combo->setCurrentIndex(combo->findText(QStringLiteral("DINHEIRO")));
            quandoModalJa(
                [&](QWidget *d) {
                    auto *e = d->findChild<QLineEdit *>(QStringLiteral("DBEdit1"));
                    comFoco(d, [&, d, e] {
                        e->setFocus();
                        e->selectAll();
                        if (!x) {
                            QTest::keyClicks(e, dinheiro);
                            QTest::keyClick(e, Qt::Key_Return);
                            ultimoEnter = agoraMs();
                            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return);
                            return;
                        }
                        x->texto(dinheiro);
                        QPointer<QLineEdit> campo(e);
                        quandoJa([campo, dinheiro] { return !campo || campo->text() == dinheiro; }, [&] {
                            ultimoEnter = x->tecla(Qt::Key_Return);
                            x->tecla(Qt::Key_Return);
                        });
                    });
                },
                f);
            comFoco(f, [&, f] {
                if (x)
                    x->tecla(Qt::Key_F1);
                else
                    QTest::keyClick(f, Qt::Key_F1);
            });
        });
        ativa();
        t0 = agoraMs();
        if (x)
            x->tecla(Qt::Key_F4);
        else
            QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
        const double t1 = naTela([&] { return !tela->pedidoAberto() && !tela->xFechamento; });
        ativa();
        if (t1 > 0 && ultimoEnter > 0)
            fechamento = t1 - ultimoEnter;
    }
    // A sale: F2, one item, 20 scanned, F4, cash.
    void venda(Tempos &t)
    {
        const bool traco = qEnvironmentVariableIsSet("PALMETRA_BENCH_TRACO");
        auto mostra = [&](const char *passo, double ms) {
            if (traco)
                std::fprintf(stderr, "%s %.1f\n", passo, ms);
        };
        t.abre.push_back(abre());
        mostra("abre", t.abre.back());
        t.item.push_back(item(kCodigos[0]));
        mostra("item", t.item.back());
        // The scanner's first code comes when the cashier has seen the line and picked up the
        // next goods (by keys: a still screen for a second), not within the printer's rest.
        ate([] { return false; }, 1000);
        double scanner = 0;
        t.scan20.push_back(scan20(scanner));
        t.scanner.push_back(scanner);
        mostra("scan20", t.scan20.back());
        double f = 0, c = 0;
        fecha(QStringLiteral("500"), f, c);
        t.formulario.push_back(f);
        t.fecha.push_back(c);
        mostra("formulario", f);
        mostra("fecha", c);
        if (!paineis.isEmpty())
            std::fprintf(stderr, "painel: %s\n", qPrintable(paineis.join(" / ")));
        paineis.clear();
    }
};

// Document mode 0 on one maker's fake printer.
// The sale screen over the whole screen, as the counter opens it: a smaller window paints less.
void mostraComoNoCaixa(QWidget &tela)
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        tela.setGeometry(s->availableGeometry());
    tela.show();
}

class BancadaECF : public VendaECFTela
{
public:
    void TestBody() override {}
    bool liga(TVURiECFModelo modelo, void (*registra)(), std::unique_ptr<ImpressoraFiscalFake> i, int intervalo)
    {
        SetUp();
        if (HasFatalFailure() || IsSkipped())
            return false;
        registra();
        imp = std::move(i);
        ligaImpressoraFalsa(imp->pty(), modelo);
        if (HasFatalFailure())
            return false;
        m.vuri->VURiECF1.setIntervaloAposComando(intervalo);
        m.norvik->PAFECF->AtualizaINI(false);
        tela = std::make_unique<TFrmEmiCupom>();
        mostraComoNoCaixa(*tela);
        Roteiro{tela, paineis}.ativa();
        QCoreApplication::processEvents();
        return true;
    }
    void desliga()
    {
        TearDown();
        imp.reset();
        PortNames::reset();
    }
    Roteiro roteiro() { return Roteiro{tela, paineis, teclas.get()}; }
    std::unique_ptr<ImpressoraFiscalFake> imp;
    std::unique_ptr<TeclasX> teclas = TeclasX::abre();
};

// Document mode 2 on the SAT emulator.
class BancadaSAT : public VendaSATTest
{
public:
    void TestBody() override {}
    bool liga()
    {
        SetUp();
        if (HasFatalFailure() || IsSkipped())
            return false;
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        // The receipt as a new installation prints it: the text model into the simulated
        // printer's file (the sale tests' counter has an ESC/POS model on a file of its own).
        m.norvik->sSAT_POS_MODELO = 0;
        m.norvik->sSAT_POS_PORTA = ImpressoraSimulada::nomeRelativo();
        m.sat->PrepararImpressao();
        telavenda::preparaCaixaSimples(*m.norvik->PAFECF, clientes, paineis);
        dialogs.allowLeftovers();
        tela = std::make_unique<TFrmEmiCupom>();
        InstalaSATNaTelaVenda(*tela);
        mostraComoNoCaixa(*tela);
        Roteiro{tela, paineis}.ativa();
        QCoreApplication::processEvents();
        return true;
    }
    void desliga()
    {
        tela.reset();
        telavenda::liberaCaixaSimples(clientes);
        TearDown();
    }
    Roteiro roteiro() { return Roteiro{tela, paineis, teclas.get()}; }
    std::unique_ptr<TeclasX> teclas = TeclasX::abre();
    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    QStringList paineis;
};

// What the bench's database is, as the engine reports it: forced writes (1, as an installation
// has them), page size, buffers (0: the engine's default, as the set-up leaves it).
struct Banco
{
    double forcedWrites = -1, pageSize = -1, pageBuffers = -1;
};

Banco leBanco()
{
    Banco b;
    SqlQuery q;
    q.setSQL(QStringLiteral("select mon$forced_writes, mon$page_size, mon$page_buffers from mon$database"));
    q.Open();
    b.forcedWrites = q.Fields().at(0)->AsInteger();
    b.pageSize = q.Fields().at(1)->AsInteger();
    b.pageBuffers = q.Fields().at(2)->AsInteger();
    q.Close();
    return b;
}

void publicaBanco(benchmark::State &state, const Banco &b)
{
    state.counters["forced_writes"] = b.forcedWrites;
    state.counters["page_size"] = b.pageSize;
    state.counters["page_buffers"] = b.pageBuffers;
}

void publica(benchmark::State &state, const char *prefixo, const Tempos &t, bool completo)
{
    auto c = [&](const char *nome, const std::vector<double> &v) {
        state.counters[std::string(prefixo) + nome] = mediana(v);
    };
    c("scan20_ms", t.scan20);
    state.counters["scanner_ms"] = mediana(t.scanner);
    if (!completo)
        return;
    c("item_ms", t.item);
    c("open_ms", t.abre);
    c("payment_form_ms", t.formulario);
    c("close_ms", t.fecha);
}

struct Modelo
{
    TVURiECFModelo modelo;
    void (*registra)();
    std::function<std::unique_ptr<ImpressoraFiscalFake>()> cria;
};

Modelo modelo(int n)
{
    switch (n) {
    case 1: return {TVURiECFModelo::ecfEpson, &RegistrarDriverEpson, [] { return std::make_unique<FakeEpsonFiscal>(); }};
    case 2: return {TVURiECFModelo::ecfDaruma, &RegistrarDriverDaruma, [] { return std::make_unique<FakeDarumaFiscal>(); }};
    default:
        return {TVURiECFModelo::ecfBematech, &RegistrarDriverBematech,
                [] { return std::make_unique<FakeBematechFiscal>(); }};
    }
}

// Arg 0: maker (0 Bematech, 1 Epson, 2 Daruma); arg 1: IntervaloAposComando (ms).
void BM_TelaECF(benchmark::State &state)
{
    const Modelo mod = modelo(int(state.range(0)));
    const int intervalo = int(state.range(1));
    Tempos t;
    Banco banco;
    bool teclasX = false;
    for (auto _ : state) {
        BancadaECF b;
        if (!b.liga(mod.modelo, mod.registra, mod.cria(), intervalo)) {
            state.SkipWithError("the counter could not be set up");
            return;
        }
        banco = leBanco();
        Roteiro r = b.roteiro();
        teclasX = r.x != nullptr;
        for (int i = 0; i < kVendas; ++i)
            r.venda(t);
        b.desliga();
    }
    publica(state, "ecf_", t, true);
    publicaBanco(state, banco);
    state.counters["teclas_x"] = teclasX;
}
BENCHMARK(BM_TelaECF)
    ->Args({0, 100})
    ->Args({0, 0})
    ->Args({1, 100})
    ->Args({1, 0})
    ->Args({2, 100})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The SAT emulator's configuration as the counter's set-up writes it: a key and a self-signed
// certificate made with openssl, named in `pasta`/satemu.conf (PALMETRA_SATEMU_CONFIG).
bool chaveDoSat(const QString &pasta)
{
    const QString chave = pasta + QStringLiteral("/chave.pem"), cert = pasta + QStringLiteral("/certificado.pem");
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-sha256"),
                                        QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                                        QStringLiteral("/CN=SAT EMULADOR"), QStringLiteral("-keyout"), chave,
                                        QStringLiteral("-out"), cert});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    QFile conf(pasta + QStringLiteral("/satemu.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(QStringLiteral("chavePrivada=%1\ncertificado=%2\n").arg(chave, cert).toUtf8());
    conf.close();
    qputenv("PALMETRA_SATEMU_CONFIG", QFile::encodeName(conf.fileName()));
    return true;
}

void BM_TelaSAT(benchmark::State &state)
{
    Tempos t;
    Banco banco;
    bool teclasX = false;
    // The emulator keeps its numbering in a file, as at the counter (a device keeps it across
    // restarts): each CF-e's number is written and synced before the device answers.
    QTemporaryDir numeracao;
    qputenv("PALMETRA_SATEMU_NUMERACAO", QFile::encodeName(numeracao.filePath(QStringLiteral("satemu.numeracao"))));
    // A device holds its signing key before its first sale: the emulator gets the counter's
    // configuration, a key and certificate made once (without them it makes a key inside the
    // first closing, and reads no configuration file at its calls as at the counter).
    const bool chaveSat = chaveDoSat(numeracao.path());
    for (auto _ : state) {
        BancadaSAT b;
        if (!b.liga()) {
            state.SkipWithError("the counter could not be set up");
            return;
        }
        banco = leBanco();
        Roteiro r = b.roteiro();
        teclasX = r.x != nullptr;
        for (int i = 0; i < kVendas; ++i)
            r.venda(t);
        b.desliga();
    }
    qunsetenv("PALMETRA_SATEMU_NUMERACAO");
    qunsetenv("PALMETRA_SATEMU_CONFIG");
    state.counters["chave_sat"] = chaveSat;
    publica(state, "sat_", t, true);
    publicaBanco(state, banco);
    state.counters["teclas_x"] = teclasX;
}
BENCHMARK(BM_TelaSAT)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory of this process, in KB.
double rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').front().toDouble();
    return -1;
}

// The embedded engine's memory in KB (allocated for the database and for this attachment), as the
// engine counts it.
double motorKb()
{
    SqlQuery q;
    q.setSQL(QStringLiteral("select (select m.mon$memory_allocated from mon$database d join mon$memory_usage m "
                            "on m.mon$stat_id = d.mon$stat_id) + (select m.mon$memory_allocated from mon$attachments a "
                            "join mon$memory_usage m on m.mon$stat_id = a.mon$stat_id where a.mon$attachment_id = "
                            "current_connection) from rdb$database"));
    q.Open();
    const double kb = q.Fields().at(0)->AsFloat() / 1024;
    q.Close();
    return kb;
}

// A day at one counter in mode 2: 2,000 sales by keys (F2, two codes, F4, cash) in one process,
// on a database with months of earlier orders. The resident memory after sale 1,000 and after
// sale 2,000: what the second thousand keeps (ours_kb; heap_kb the part malloc holds, motor_kb
// what the embedded engine allocated). /400: the
// same, shorter, for a look with PALMETRA_BENCH_TRACO (the memory every 100 sales).
void BM_DiaSAT(benchmark::State &state)
{
    const int vendas = int(state.range(0));
    double aMetade = -1, noFim = -1, noInicio = -1, heapMetade = -1, heapFim = -1, motorMetade = -1, motorFim = -1;
    Banco banco;
    for (auto _ : state) {
        BancadaSAT b;
        if (!b.liga()) {
            state.SkipWithError("the counter could not be set up");
            return;
        }
        banco = leBanco();
        // Stock for a day's sales.
        exec("update produtos set estoque = 1000000");
        exec("update estoque set quantidade = 1000000");
        // A register in use: months of earlier orders (more pages than the engine keeps in its
        // cache), read through once as the start's warm-up reads them, so that the cache is
        // full before the day (it grows the process until it is, whatever the day sells).
        exec("execute block as declare i integer = 1; begin while (i <= 40000) do begin"
             " insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, idempresa,"
             " confirmada, cancelado, caixa, valor, valor_total)"
             " values (1000000 + :i, 1, 1, 20, dateadd(-1 - mod(:i, 300) day to current_timestamp),"
             " dateadd(-1 - mod(:i, 300) day to current_timestamp), 1, 'S', 'N', '001', 5, 5);"
             " insert into pedido_itens (id, idpedido, idproduto, num_item, quantidade, valor, valor_total, cancelado,"
             " descricao) values (2000000 + 2 * :i, 1000000 + :i, 1, 1, 1, 2.5, 2.5, 'N', 'PRODUTO DE TESTE');"
             " insert into pedido_itens (id, idpedido, idproduto, num_item, quantidade, valor, valor_total, cancelado,"
             " descricao) values (2000001 + 2 * :i, 1000000 + :i, 1, 2, 1, 2.5, 2.5, 'N', 'PRODUTO DE TESTE');"
             " i = i + 1; end end");
        {
            SqlQuery q;
            q.setSQL(QStringLiteral("select (select count(*) from pedido where valor_total > 0) + "
                                    "(select count(*) from pedido_itens where valor > 0) from rdb$database"));
            q.Open();
            q.Close();
        }
        Roteiro r = b.roteiro();
        noInicio = rssKb();
        for (int v = 1; v <= vendas; ++v) {
            double f = 0, c = 0;
            const double a = r.abre(), i1 = a < 0 ? -1 : r.item(kCodigos[0]), i2 = i1 < 0 ? -1 : r.item(kCodigos[1]);
            if (a < 0 || i1 < 0 || i2 < 0) {
                std::fprintf(stderr, "sale %d: F2 %.1f, items %.1f %.1f; %s\n", v, a, i1, i2,
                             qPrintable(b.paineis.join(" / ")));
                state.SkipWithError("a sale did not go through");
                return;
            }
            r.fecha(QStringLiteral("500"), f, c);
            if (c < 0) {
                state.SkipWithError("a sale was not closed");
                return;
            }
            b.paineis.clear();
            if (qEnvironmentVariableIsSet("PALMETRA_BENCH_TRACO") && v <= 3)
                std::fprintf(stderr, "venda %d: F2 %.1f, itens %.1f %.1f, formulario %.1f, fecha %.1f\n", v, a, i1, i2, f, c);
            if (v == vendas / 2) {
                aMetade = rssKb();
                heapMetade = double(mallinfo2().uordblks) / 1024;
                motorMetade = motorKb();
            }
            if (qEnvironmentVariableIsSet("PALMETRA_BENCH_TRACO") && v % 100 == 0)
                std::fprintf(stderr, "venda %d rss %.0f heap %.0f motor %.0f\n", v, rssKb(),
                             double(mallinfo2().uordblks) / 1024, motorKb());
        }
        noFim = rssKb();
        heapFim = double(mallinfo2().uordblks) / 1024;
        motorFim = motorKb();
        b.desliga();
    }
    state.counters["rss_inicio_kb"] = noInicio;
    state.counters["rss_metade_kb"] = aMetade;
    state.counters["rss_fim_kb"] = noFim;
    state.counters["ours_kb"] = noFim - aMetade;
    // The part of it in the C++ heap (malloc's bytes in use).
    state.counters["heap_kb"] = heapFim - heapMetade;
    // The part the embedded engine says it allocated.
    state.counters["motor_kb"] = motorFim - motorMetade;
    state.counters["vendas"] = vendas;
    publicaBanco(state, banco);
}
BENCHMARK(BM_DiaSAT)->Arg(2000)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "C");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A still screen between the keys, as the watcher by keys leaves the cursor's blink out.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    // The sale tests' template, made as the set-up makes an installation's database.
    testdb::comoInstalacao() = true;
    ::testing::InitGoogleTest(&argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
