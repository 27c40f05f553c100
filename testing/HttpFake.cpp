/*
 * Serves HTTP on a loopback socket from one background thread. rodar waits for a connection and
 * hands it to atender, which reads one request, records it, asks the handler and writes the
 * response, so a second client waits until the first is done. The handler and the recorded
 * requests are shared with the test's thread under the mutex, while the stop and silent flags are
 * atomic.
 */
#include "testing/HttpFake.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QByteArray HttpPedido::cabecalho(const QByteArray &nome) const
{
    for (const auto &[k, v] : cabecalhos)
        if (k.compare(nome, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

HttpFake::HttpFake(Tratador tratador) : m_tratador(std::move(tratador))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || ::listen(m_listen, 8) < 0)
        throw std::runtime_error("loopback listener not available");
    // The port was left at 0 for the bind, so the number the system picked has to be read back.
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Started last, because rodar uses the listening socket at once.
    m_thread = std::thread(&HttpFake::rodar, this);
}

HttpFake::~HttpFake()
{
    // The flag comes first, then the join, then the close, so the thread is not left polling a
    // closed descriptor.
    m_parar = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

QString HttpFake::url(const QString &caminho) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(caminho);
}

void HttpFake::setTratador(Tratador t)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_tratador = std::move(t);
}

QList<HttpPedido> HttpFake::pedidos() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_pedidos;
}

void HttpFake::rodar()
{
    while (!m_parar) {
        pollfd p{m_listen, POLLIN, 0};
        // The short timeout lets the loop notice m_parar within about 20 ms.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        atender(fd);
        ::close(fd);
    }
}

void HttpFake::atender(int fd)
{
    QByteArray dados;
    // Five seconds for the whole request. If the headers arrived but the body is short by then,
    // what came is still recorded and answered.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int fimCabecalho = -1;
    qsizetype tamanho = -1;
    HttpPedido pedido;
    while (!m_parar && std::chrono::steady_clock::now() < limite) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return;
        dados.append(buf, n);
        if (fimCabecalho < 0) {
            fimCabecalho = int(dados.indexOf("\r\n\r\n"));
            if (fimCabecalho < 0)
                continue;
            const QList<QByteArray> linhas = dados.left(fimCabecalho).split('\n');
            const QList<QByteArray> partes = linhas.value(0).trimmed().split(' ');
            pedido.metodo = partes.value(0);
            pedido.caminho = partes.value(1);
            tamanho = 0;
            for (int i = 1; i < linhas.size(); ++i) {
                const QByteArray l = linhas[i].trimmed();
                const int c = int(l.indexOf(':'));
                if (c <= 0)
                    continue;
                pedido.cabecalhos.append({l.left(c).trimmed(), l.mid(c + 1).trimmed()});
                if (l.left(c).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                    tamanho = l.mid(c + 1).trimmed().toLongLong();
            }
        }
        // The 4 is the blank line's CR LF CR LF: headers ending at 100 with a length of 20 need
        // 124 bytes. Without Content-Length the request ends at the blank line.
        if (fimCabecalho >= 0 && dados.size() >= fimCabecalho + 4 + tamanho)
            break;
    }
    if (fimCabecalho < 0)
        return;
    pedido.corpo = dados.mid(fimCabecalho + 4, tamanho);
    Tratador t;
    {
        // Recorded before the answer, so a client holding its response finds the request in
        // pedidos(). The handler is copied and called outside the lock, which lets it call
        // pedidos() or setTratador() without a deadlock.
        std::lock_guard<std::mutex> l(m_mutex);
        m_pedidos.append(pedido);
        t = m_tratador;
    }
    if (m_silencioso) {
        // Holds the connection open until the client gives up or the server stops.
        while (!m_parar) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buf[256];
                if (::read(fd, buf, sizeof buf) <= 0)
                    return;
            }
        }
        return;
    }
    HttpResposta r = t ? t(pedido) : HttpResposta{404, "text/plain", "not found", {}};
    QByteArray saida = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Erro") + "\r\n";
    saida += "Content-Type: " + r.tipo + "\r\n";
    saida += "Content-Length: " + QByteArray::number(r.corpo.size()) + "\r\n";
    for (const auto &[k, v] : r.cabecalhos)
        saida += k + ": " + v + "\r\n";
    saida += "Connection: close\r\n\r\n" + r.corpo;
    qsizetype enviado = 0;
    // write may accept only part of the data, so the loop goes on from where it stopped.
    while (enviado < saida.size()) {
        const ssize_t n = ::write(fd, saida.constData() + enviado, size_t(saida.size() - enviado));
        if (n <= 0)
            return;
        enviado += n;
    }
}
