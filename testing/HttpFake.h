#pragma once
// A plain-HTTP server on 127.0.0.1 (port chosen by the system) standing in for a web page or a
// SOAP service: each request is recorded and answered by the handler the test gives (status,
// content type, body), one connection at a time; or it reads the request and stays silent.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

struct HttpPedido
{
    QByteArray metodo;   // "GET", "POST"
    QByteArray caminho;  // "/wscep.php?x=1"
    QList<QPair<QByteArray, QByteArray>> cabecalhos;
    QByteArray corpo;
    QByteArray cabecalho(const QByteArray &nome) const;   // first value, case-insensitive
};

struct HttpResposta
{
    int status = 200;
    QByteArray tipo = "text/xml; charset=utf-8";
    QByteArray corpo;
    QList<QPair<QByteArray, QByteArray>> cabecalhos;   // extra ones (Location...)
};

class HttpFake
{
public:
    using Tratador = std::function<HttpResposta(const HttpPedido &)>;
    explicit HttpFake(Tratador tratador = {});
    ~HttpFake();
    HttpFake(const HttpFake &) = delete;
    HttpFake &operator=(const HttpFake &) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString &caminho) const;
    void setTratador(Tratador t);
    // Reads each request and never answers (a service that hangs).
    void setSilencioso(bool s) { m_silencioso = s; }
    QList<HttpPedido> pedidos() const;

private:
    void rodar();
    void atender(int fd);

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_parar{false};
    std::atomic<bool> m_silencioso{false};
    mutable std::mutex m_mutex;
    Tratador m_tratador;
    QList<HttpPedido> m_pedidos;
    std::thread m_thread;
};
