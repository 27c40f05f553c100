#pragma once
// A local stand-in for a tax authority's web service: HTTPS on 127.0.0.1 (port chosen by the
// system) that requires a client certificate of a trusted CA, records each request and answers
// with a scripted body; or stays silent. And a loopback CONNECT proxy that asks for a password.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct HttpsPedido {
    QByteArray requestLine;          // "POST /ws/x HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers; // as sent, in order
    QByteArray body;
    QString clientSubject;           // subject of the client certificate presented
    QString clientCNPJ;              // its ICP-Brasil CNPJ (otherName 2.16.76.1.3.3), empty when none
    QByteArray header(const QByteArray &name) const; // first value, case-insensitive; null when absent
    bool hasHeader(const QByteArray &name) const;
};

class HttpsAuthority
{
public:
    // certPem/keyPem: the server's; caPem: the authority whose clients are accepted; porta 0:
    // one the system chooses.
    HttpsAuthority(const QString &certPem, const QString &keyPem, const QString &caPem, quint16 porta = 0);
    ~HttpsAuthority();

    quint16 port() const { return m_port; }
    QString url(const QString &path = QStringLiteral("/ws/servico.asmx")) const;

    void setResposta(int status, const QByteArray &body);
    // Answers each request from code instead (called on the server's thread, one at a time).
    using Respondedor = std::function<std::pair<int, QByteArray>(const HttpsPedido &)>;
    void setRespondedor(Respondedor r);
    // Reads the request and then never answers.
    void setSilencioso(bool s) { m_silencioso = s; }
    // Asked at each handshake: true refuses the client's certificate (a TLS alert, no request).
    void setRecusarCliente(std::function<bool()> f)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_recusarCliente = std::move(f);
    }
    // Sends the answer one byte every ms milliseconds (0: at once).
    void setGotejamento(int ms) { m_gotejamentoMs = ms; }
    // Called on the server's thread once a request is done with: its answer written, or, when
    // silent, the client gone.
    void setDepoisDaResposta(std::function<void()> f);

    QList<HttpsPedido> pedidos() const;
    // TLS handshakes refused (no or untrusted client certificate, unknown server CA...).
    int recusados() const { return m_recusados; }

private:
    void rodar();
    void atender(int fd);

    struct Impl;
    std::unique_ptr<Impl> d;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_parar{false};
    std::atomic<bool> m_silencioso{false};
    std::atomic<int> m_gotejamentoMs{0};
    std::atomic<int> m_recusados{0};
    mutable std::mutex m_mutex;
    QList<HttpsPedido> m_pedidos;
    int m_status = 200;
    QByteArray m_body;
    Respondedor m_respondedor;
    std::function<void()> m_depois;
    std::function<bool()> m_recusarCliente;
    std::thread m_thread;
};

class ConnectProxy
{
public:
    ConnectProxy(QByteArray user, QByteArray password);
    ~ConnectProxy();

    quint16 port() const { return m_port; }
    // CONNECT requests carried (host:port), and those refused for a wrong or missing password.
    QList<QByteArray> tuneis() const;
    int negados() const { return m_negados; }

private:
    void rodar();
    void atender(int fd);

    QByteArray m_user, m_password;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_parar{false};
    std::atomic<int> m_negados{0};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_tuneis;
    std::thread m_thread;
};
