/*
 * Runs two loopback servers for tests, each on its own thread: a TLS server that demands a client
 * certificate and gives a configurable answer, and a CONNECT proxy with Basic authentication that
 * tunnels to local ports. Both accept one connection at a time, set timeouts on it and parse the
 * request with lerPedido, which receives the read function as an argument and so works over TLS
 * and plain sockets alike. What the test configures and what the servers record is exchanged under
 * a mutex. Each destructor raises the stop flag and joins the thread before closing the listener.
 */
#include "testing/HttpsAuthority.h"

#include <chrono>

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>
#include <tuple>

namespace {

// Returns a listening descriptor that the caller must close, and writes the real port to porta.
// Asking for port 0 lets the system choose one; a fixed port that is taken throws.
int escutar(quint16 &porta, quint16 pedida = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets a fixed port be bound again while connections of an earlier listener are still in
    // TIME_WAIT.
    int um = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(pedida);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(pedida));
    }
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    porta = ntohs(a.sin_port);
    return fd;
}

// The limit applies to each single read or write, not to the whole exchange. It keeps a silent
// peer from holding the server's only thread.
void prazo(int fd, int segundos)
{
    timeval tv{segundos, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Header block and body of one request, through a reader of raw bytes.
template <typename Ler>
bool lerPedido(Ler ler, HttpsPedido &p)
{
    // A result of 0 or less from ler (closed, failed or timed out) makes the whole read fail, and
    // p may then be partly filled.
    QByteArray buf;
    char tmp[4096];
    int fimCab = -1;
    while ((fimCab = int(buf.indexOf("\r\n\r\n"))) < 0) {
        const int n = ler(tmp, int(sizeof tmp));
        if (n <= 0)
            return false;
        buf.append(tmp, n);
    }
    const QList<QByteArray> linhas = buf.left(fimCab).split('\n');
    p.requestLine = linhas.value(0).trimmed();
    qsizetype tamanho = 0;
    for (int i = 1; i < linhas.size(); ++i) {
        // Only the CR and one space after the colon are removed, so other spacing in a value
        // reaches the test as it was sent.
        const QByteArray l = linhas.at(i).endsWith('\r') ? linhas.at(i).chopped(1) : linhas.at(i);
        const int c = int(l.indexOf(':'));
        if (c <= 0)
            continue;
        const QByteArray nome = l.left(c);
        QByteArray valor = l.mid(c + 1);
        if (valor.startsWith(' '))
            valor.remove(0, 1);
        p.headers.append({nome, valor});
        if (nome.compare("Content-Length", Qt::CaseInsensitive) == 0)
            tamanho = valor.trimmed().toLongLong();
    }
    // The last header read may have brought part of the body: with a length of 10 and 4 bytes
    // already here, the loop waits for 6 more.
    p.body = buf.mid(fimCab + 4);
    while (p.body.size() < tamanho) {
        const int n = ler(tmp, int(sizeof tmp));
        if (n <= 0)
            return false;
        p.body.append(tmp, n);
    }
    return true;
}

// The CNPJ an ICP-Brasil certificate carries in its alternative names (otherName 2.16.76.1.3.3).
QString cnpjDoCertificado(X509 *cert)
{
    QString cnpj;
    // The decoded list is a separate copy that must be freed here. The text inside it belongs to
    // the list, so it is copied into cnpj before the release.
    auto *nomes = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!nomes)
        return cnpj;
    ASN1_OBJECT *oid = OBJ_txt2obj("2.16.76.1.3.3", 1);
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes) && cnpj.isEmpty(); ++i) {
        const GENERAL_NAME *g = sk_GENERAL_NAME_value(nomes, i);
        if (g->type != GEN_OTHERNAME || OBJ_cmp(g->d.otherName->type_id, oid) != 0)
            continue;
        const ASN1_TYPE *v = g->d.otherName->value;
        const ASN1_STRING *s = nullptr;
        // The value is a tagged union, so the type is checked before it is read as a string.
        // Another type leaves cnpj empty and the search goes on.
        if (v->type == V_ASN1_OCTET_STRING || v->type == V_ASN1_UTF8STRING || v->type == V_ASN1_PRINTABLESTRING ||
            v->type == V_ASN1_IA5STRING)
            s = v->value.asn1_string;
        if (s)
            cnpj = QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    }
    ASN1_OBJECT_free(oid);
    GENERAL_NAMES_free(nomes);
    return cnpj;
}

// Waits until the peer closes or stop is set.
void esperar(int fd, const std::atomic<bool> &parar)
{
    while (!parar) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 50) > 0) {
            // Bytes pending (the client's closing alert among them): read and drop them, keep
            // silent; peeking would see them forever after the peer has gone.
            char buf[512];
            if (::recv(fd, buf, sizeof buf, 0) <= 0)
                return;
        }
    }
}

} // namespace

QByteArray HttpsPedido::header(const QByteArray &name) const
{
    // A header present without a value gives an empty but non-null array, so isNull() on the
    // result means the header is absent.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second.isNull() ? QByteArray("") : h.second;
    return QByteArray();
}

bool HttpsPedido::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---- HttpsAuthority ----------------------------------------------------------------------------

struct HttpsAuthority::Impl {
    SSL_CTX *ctx = nullptr;
    // Also runs when the constructor below throws, since d is already built by then; SSL_CTX_free
    // accepts null.
    ~Impl() { SSL_CTX_free(ctx); }
};

HttpsAuthority::HttpsAuthority(const QString &certPem, const QString &keyPem, const QString &caPem, quint16 porta)
    : d(std::make_unique<Impl>())
{
    // A client that hangs up mid-answer must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    d->ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(d->ctx, QFile::encodeName(certPem).constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(d->ctx, QFile::encodeName(keyPem).constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_load_verify_locations(d->ctx, QFile::encodeName(caPem).constData(), nullptr) != 1)
        throw std::runtime_error("HttpsAuthority: bad certificate files");
    // With both flags a client that sends no certificate, or one that does not verify against the
    // CA file, fails the handshake and no request is read.
    SSL_CTX_set_verify(d->ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // These names go to the client in the certificate request, so it can choose a matching
    // certificate. The context takes ownership of the list.
    SSL_CTX_set_client_CA_list(d->ctx, SSL_load_client_CA_file(QFile::encodeName(caPem).constData()));
    m_listen = escutar(m_port, porta);
    // Last step, because the thread uses the context and the listener straight away.
    m_thread = std::thread([this] { rodar(); });
}

HttpsAuthority::~HttpsAuthority()
{
    m_parar = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
}

QString HttpsAuthority::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void HttpsAuthority::setResposta(int status, const QByteArray &body)
{
    // Status and body change under one lock, so an answer cannot pair the old status with the new
    // body.
    std::lock_guard<std::mutex> l(m_mutex);
    m_status = status;
    m_body = body;
}

void HttpsAuthority::setRespondedor(Respondedor r)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_respondedor = std::move(r);
}

void HttpsAuthority::setDepoisDaResposta(std::function<void()> f)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_depois = std::move(f);
}

QList<HttpsPedido> HttpsAuthority::pedidos() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_pedidos;
}

void HttpsAuthority::rodar()
{
    while (!m_parar) {
        pollfd pf{m_listen, POLLIN, 0};
        if (::poll(&pf, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        prazo(fd, 10);
        atender(fd);
        ::close(fd);
    }
}

void HttpsAuthority::atender(int fd)
{
    SSL *ssl = SSL_new(d->ctx);
    SSL_set_fd(ssl, fd);
    // Copied under the lock and called outside it, once per connection, so the callback may itself
    // use the setters.
    std::function<bool()> recusar;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        recusar = m_recusarCliente;
    }
    const bool recusando = recusar && recusar();
    // Applies to this connection only: the callback fails whatever certificate is presented, and
    // the client gets a handshake alert instead of an answer.
    if (recusando)
        SSL_set_verify(ssl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, [](int, X509_STORE_CTX *ctx) {
            X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REJECTED);
            return 0;
        });
    if (SSL_accept(ssl) != 1) {
        ++m_recusados;
        // OpenSSL's error queue belongs to the thread and outlives the connection, so it is
        // emptied before the next one.
        ERR_clear_error();
        SSL_free(ssl);
        if (recusando) {
            // At TLS 1.3 the client has already sent its request: closing with it unread would
            // reset the connection before the client reads the alert, as no server does.
            ::shutdown(fd, SHUT_WR);
            char lixo[4096];
            // Bounded to 20 reads and ended by 25 ms of quiet, so the waiting adds up to half a
            // second at most.
            for (int i = 0; i < 20; ++i) {
                pollfd pf{fd, POLLIN, 0};
                if (::poll(&pf, 1, 25) <= 0 || ::recv(fd, lixo, sizeof lixo, 0) <= 0)
                    break;
            }
        }
        return;
    }
    HttpsPedido p;
    // The get1 call adds a reference, which X509_free gives back.
    if (X509 *peer = SSL_get1_peer_certificate(ssl)) {
        char nome[512];
        X509_NAME_oneline(X509_get_subject_name(peer), nome, sizeof nome);
        p.clientSubject = QString::fromUtf8(nome);
        p.clientCNPJ = cnpjDoCertificado(peer);
        X509_free(peer);
    }
    const bool ok = lerPedido([ssl](char *b, int n) { return SSL_read(ssl, b, n); }, p);
    if (ok) {
        int status;
        QByteArray body;
        Respondedor respondedor;
        {
            std::lock_guard<std::mutex> l(m_mutex);
            // Recorded before the answer goes out, so a client that has its response finds the
            // request in pedidos().
            m_pedidos.append(p);
            status = m_status;
            body = m_body;
            respondedor = m_respondedor;
        }
        // A responder replaces the fixed status and body. It runs without the lock held, so it can
        // call the setters without a deadlock.
        if (respondedor)
            std::tie(status, body) = respondedor(p);
        const bool silencioso = m_silencioso;
        if (silencioso) {
            // The request is already recorded; the connection just stays open until the client
            // leaves or the server stops.
            esperar(fd, m_parar);
        } else {
            // The header names the body's own encoding, as its declaration does.
            const QByteArray charset = body.left(64).contains("encoding=\"ISO-8859-1\"") ? "ISO-8859-1" : "utf-8";
            const QByteArray resp = "HTTP/1.1 " + QByteArray::number(status) +
                                    (status == 200 ? " OK" : " Erro") +
                                    "\r\nContent-Type: application/soap+xml; charset=" + charset + "\r\nContent-Length: " +
                                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            // Zero or less sends the answer in one write. Otherwise each body byte costs one
            // pause: 200 bytes at 50 ms take about 10 seconds.
            const int pausa = m_gotejamentoMs.load();
            if (pausa <= 0) {
                SSL_write(ssl, resp.constData(), int(resp.size()));
            } else {
                // The headers at once, then the body one byte at a time, never long enough silent
                // to count as a stall.
                const qsizetype cabecalho = resp.size() - body.size();
                SSL_write(ssl, resp.constData(), int(cabecalho));
                for (qsizetype i = cabecalho; i < resp.size() && !m_parar; ++i) {
                    if (SSL_write(ssl, resp.constData() + i, 1) <= 0)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(pausa));
                }
            }
            // Sends the closing alert, by which the client can tell a finished answer from a cut
            // connection.
            SSL_shutdown(ssl);
        }
        // Fetched only now, so a hook installed by the responder for this same request still runs.
        // It also runs after a silent wait, on the server's thread and before the socket is
        // closed.
        std::function<void()> depois;
        {
            std::lock_guard<std::mutex> l(m_mutex);
            depois = m_depois;
        }
        if (depois)
            depois();
    }
    ERR_clear_error();
    SSL_free(ssl);
}

// ---- ConnectProxy ------------------------------------------------------------------------------

ConnectProxy::ConnectProxy(QByteArray user, QByteArray password)
    : m_user(std::move(user)), m_password(std::move(password))
{
    m_listen = escutar(m_port);
    m_thread = std::thread([this] { rodar(); });
}

ConnectProxy::~ConnectProxy()
{
    m_parar = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
}

QList<QByteArray> ConnectProxy::tuneis() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_tuneis;
}

void ConnectProxy::rodar()
{
    while (!m_parar) {
        pollfd pf{m_listen, POLLIN, 0};
        if (::poll(&pf, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        prazo(fd, 10);
        atender(fd);
        ::close(fd);
    }
}

void ConnectProxy::atender(int fd)
{
    HttpsPedido p;
    if (!lerPedido([fd](char *b, int n) { return int(::recv(fd, b, size_t(n), 0)); }, p))
        return;
    // User "u" with password "p" gives "Basic dTpw". The whole header value is compared, including
    // the case of "Basic".
    const QByteArray esperado = "Basic " + (m_user + ':' + m_password).toBase64();
    const QList<QByteArray> partes = p.requestLine.split(' ');
    if (partes.value(0) != "CONNECT" || p.header("Proxy-Authorization") != esperado) {
        // Another method counts here as well as wrong credentials. The connection ends after the
        // 407, so a client must connect again to retry.
        ++m_negados;
        const QByteArray r = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"teste\"\r\nContent-Length: 0\r\n\r\n";
        ::send(fd, r.constData(), size_t(r.size()), MSG_NOSIGNAL);
        return;
    }
    const QByteArray destino = partes.value(1);
    const int c = int(destino.lastIndexOf(':'));
    const QByteArray host = destino.left(c);
    const int porta = destino.mid(c + 1).toInt();
    // Only the two local names pass, and the connection below goes to the loopback address for
    // both.
    if (host != "127.0.0.1" && host != "localhost") {
        const QByteArray r = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        ::send(fd, r.constData(), size_t(r.size()), MSG_NOSIGNAL);
        return;
    }
    const int up = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(porta));
    if (::connect(up, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        const QByteArray r = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        ::send(fd, r.constData(), size_t(r.size()), MSG_NOSIGNAL);
        ::close(up);
        return;
    }
    {
        // Noted only once the target has accepted, and before the 200, so a client with a working
        // tunnel finds it in tuneis().
        std::lock_guard<std::mutex> l(m_mutex);
        m_tuneis.append(destino);
    }
    const QByteArray ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::send(fd, ok.constData(), size_t(ok.size()), MSG_NOSIGNAL);
    pollfd pf[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
    char buf[8192];
    while (!m_parar) {
        if (::poll(pf, 2, 50) <= 0)
            continue;
        bool fim = false;
        for (int i = 0; i < 2 && !fim; ++i) {
            // A hang-up or error counts as readable too, so that recv reports it and the tunnel
            // ends.
            if (!(pf[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(pf[i].fd, buf, sizeof buf, 0);
            // 1 - i is the opposite side. A close, an error or a short send on either side ends
            // both directions.
            if (n <= 0 || ::send(pf[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL) != n)
                fim = true;
        }
        if (fim)
            break;
    }
    ::close(up);
}
