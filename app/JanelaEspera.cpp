#include "app/JanelaEspera.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

// Why a private X connection for the keys: Qt keeps the events of every window in one queue that
// only its dispatcher empties, and the dispatcher also runs timers, posted events and the other
// windows' handlers. A second connection that selects key presses on this window alone receives
// copies of exactly its keys; reading them dispatches nothing. The copies Qt later delivers
// through its own queue arrive after the window closed and are dropped. Keys delivered straight
// to the widget (no X server, as under the offscreen tests) go to the same queue.

namespace {

int ignoraErroX(Display *, XErrorEvent *)
{
    return 0;
}

Display *dpy(void *x)
{
    return static_cast<Display *>(x);
}

} // namespace

JanelaEspera::JanelaEspera()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_relogio.start();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (Display *d = XOpenDisplay(nullptr)) {
            // This connection's errors (a window not yet mapped) are never fatal to the program.
            XSetErrorHandler(ignoraErroX);
            m_x = d;
        }
    }
}

JanelaEspera::~JanelaEspera()
{
    if (m_x)
        XCloseDisplay(dpy(m_x));
}

bool JanelaEspera::disponivel()
{
    const auto janelas = QApplication::topLevelWidgets();
    for (QWidget *w : janelas)
        if (w != this && w->isVisible() && !w->isMinimized())
            return true;
    return false;
}

void JanelaEspera::abrir()
{
    m_teclas.clear();
    m_texto.clear();
    m_aberta = true;
    resize(1, 1);
    show();
    raise();
    if (!m_x)
        return;
    m_janelaX = static_cast<unsigned long>(winId());
    enviaPedidosDoQt();
    Display *d = dpy(m_x);
    XSelectInput(d, m_janelaX, KeyPressMask);
    // The keyboard comes to this window (back to the previous one on closing) once it is mapped.
    Window foco = 0;
    int volta = 0;
    XGetInputFocus(d, &foco, &volta);
    m_focoAnterior = foco;
    for (int i = 0; i < 30; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, m_janelaX, &a) || a.map_state == IsViewable)
            break;
        QThread::msleep(10);
    }
    XSetInputFocus(d, m_janelaX, RevertToParent, CurrentTime);
    XFlush(d);
}

void JanelaEspera::fechar()
{
    m_aberta = false;
    m_teclas.clear();
    hide();
    if (m_x && m_janelaX) {
        Display *d = dpy(m_x);
        XSelectInput(d, m_janelaX, NoEventMask);
        enviaPedidosDoQt();
        if (m_focoAnterior > PointerRoot)
            XSetInputFocus(d, m_focoAnterior, RevertToParent, CurrentTime);
        XFlush(d);
    }
}

// Qt sends its own requests (map, unmap, move) when its loop runs; a command does not wait for that.
void JanelaEspera::enviaPedidosDoQt()
{
    if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        xcb_flush(x11->connection());
}

void JanelaEspera::pinta(const QString &texto)
{
    if (!m_aberta)
        return;
    m_texto = texto;
    const QFontMetrics fm(font());
    const QSize novo(fm.horizontalAdvance(texto) + 20, fm.height() + 10);
    if (qAbs(novo.width() - width()) > 4 || qAbs(novo.height() - height()) > 4) {
        resize(novo);
        QWidget *principal = QApplication::activeWindow();
        const QRect base = principal && principal != this ? principal->frameGeometry()
                           : screen()                     ? screen()->availableGeometry()
                                                          : QRect();
        if (base.isValid())
            move(base.center() - rect().center());
    }
    raise();
    // repaint() paints only a window Qt has seen exposed, which takes a turn of its loop; until
    // then the same paint handler draws into an image (shown through the X connection).
    m_pintou = false;
    repaint();
    if (!m_pintou || m_x)
        mostraNoX();
    if (m_pintou) {
        m_pintados << m_texto;
        if (m_pintados.size() > 200)
            m_pintados.removeFirst();
    }
}

void JanelaEspera::encolhe()
{
    resize(1, 1);
    if (m_x)
        enviaPedidosDoQt();
}

// Qt's own drawing reaches an X window only when its loop flushes: the picture goes through the
// private connection as well.
void JanelaEspera::mostraNoX()
{
    QImage imagem(size(), QImage::Format_RGB32);
    render(&imagem);
    if (!m_x || !m_janelaX || width() < 2)
        return;
    Display *d = dpy(m_x);
    const int tela = DefaultScreen(d);
    if (DefaultDepth(d, tela) != 24)
        return;
    enviaPedidosDoQt();
    XImage *xi = XCreateImage(d, DefaultVisual(d, tela), 24, ZPixmap, 0, reinterpret_cast<char *>(imagem.bits()),
                              unsigned(imagem.width()), unsigned(imagem.height()), 32, int(imagem.bytesPerLine()));
    if (!xi)
        return;
    XPutImage(d, m_janelaX, DefaultGC(d, tela), xi, 0, 0, 0, 0, unsigned(imagem.width()), unsigned(imagem.height()));
    xi->data = nullptr; // the image's memory stays Qt's
    XDestroyImage(xi);
    XFlush(d);
}

void JanelaEspera::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.setPen(pal.color(QPalette::WindowText));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.drawText(rect().adjusted(10, 5, 0, 0), Qt::AlignLeft | Qt::AlignTop, m_texto);
    m_pintou = true;
}

void JanelaEspera::guardaTecla(int tecla)
{
    if (tecla != 0 && m_teclas.size() < 32)
        m_teclas << tecla;
}

void JanelaEspera::keyPressEvent(QKeyEvent *event)
{
    // Swallowed: nothing passes to other widgets while a command waits.
    event->accept();
    if (!m_aberta || m_x)
        return;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        guardaTecla(13);
    else if (!event->text().isEmpty())
        guardaTecla(event->text().at(0).unicode());
}

void JanelaEspera::closeEvent(QCloseEvent *event)
{
    // Closed by the command's end only.
    if (m_aberta)
        event->ignore();
    else
        event->accept();
}

void JanelaEspera::leTeclasDoX()
{
    if (!m_x || !m_janelaX || !m_aberta)
        return;
    Display *d = dpy(m_x);
    XEvent ev;
    while (XCheckWindowEvent(d, m_janelaX, KeyPressMask, &ev)) {
        char buf[8];
        KeySym ks = 0;
        const int n = XLookupString(&ev.xkey, buf, sizeof buf, &ks, nullptr);
        if (ks == XK_Return || ks == XK_KP_Enter)
            guardaTecla(13);
        else if (n == 1)
            guardaTecla(static_cast<unsigned char>(buf[0]));
    }
}

int JanelaEspera::teclaPendente()
{
    leTeclasDoX();
    return m_teclas.isEmpty() ? 0 : m_teclas.takeFirst();
}

int JanelaEspera::esperaTecla(int ms)
{
    const qint64 limite = agoraMs() + qMax(ms, 0);
    for (;;) {
        if (const int k = teclaPendente())
            return k;
        if (agoraMs() >= limite)
            return 0;
        QThread::msleep(quint64(qMin<qint64>(10, limite - agoraMs())));
    }
}

qint64 JanelaEspera::agoraMs()
{
    return m_relogio.elapsed();
}
