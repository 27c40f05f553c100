#pragma once
// Certificates for the tests, made on the spot with OpenSSL (nothing committed): a test CA, a
// server certificate for 127.0.0.1/localhost, client certificates (one carrying the ICP-Brasil
// CNPJ otherName 2.16.76.1.3.3, one expired) and a second, untrusted CA with its own server.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

struct TestCert {
    QString certPem;   // file of the certificate (PEM)
    QString keyPem;    // file of the private key (PEM, unencrypted)
    QString pfx;       // PKCS#12 of key, certificate and CA (AES), with TestPki::senha()
    QString serial;    // upper-case hex, most significant byte first
    QByteArray certDer;
};

class TestPki
{
public:
    // Everything goes to files under dir.
    explicit TestPki(const QString &dir);
    ~TestPki();

    static QByteArray senha() { return QByteArrayLiteral("s3nh@-teste"); }
    static QString cnpj() { return QStringLiteral("11222333000181"); }

    const QString &dir() const { return m_dir; }
    const QString &caPem() const { return m_caPem; }          // the trusted test CA
    const QString &outraCaPem() const { return m_outraCaPem; } // a CA nobody trusts
    const TestCert &servidor() const { return m_servidor; }    // CN=localhost, IP 127.0.0.1
    const TestCert &servidorOutraCa() const { return m_servidorOutraCa; }
    const TestCert &servidorNomeErrado() const { return m_servidorNomeErrado; } // CN=outro.exemplo
    const TestCert &cliente() const { return m_cliente; }       // with the CNPJ otherName
    const TestCert &expirado() const { return m_expirado; }     // valid 2020-01-01..2021-01-01
    const TestCert &clienteOutraCa() const { return m_clienteOutraCa; }

    // A further client certificate signed by the test CA with the given subject CN and, when
    // cnpj is not empty, the otherName; notAfter in days from now (negative: already expired).
    TestCert emitir(const QString &nome, const QString &cn, const QString &cnpjOtherName, int diasValidade);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_dir, m_caPem, m_outraCaPem;
    TestCert m_servidor, m_servidorOutraCa, m_servidorNomeErrado, m_cliente, m_expirado, m_clienteOutraCa;
};
