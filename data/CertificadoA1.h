#pragma once
// An A1 certificate file (PKCS#12) as the store hands it over: opened with its password, its
// validity and the CNPJ it carries (ICP-Brasil otherName 2.16.76.1.3.3).
#include <QDateTime>
#include <QString>

struct CertificadoA1
{
    QString erro;       // empty when it opened
    QString serie;      // upper-case hex, most significant byte first
    QString cnpj;       // digits; empty when the certificate carries none
    QDateTime validoDe, validoAte;
};

CertificadoA1 LeCertificadoA1(const QString &arquivo, const QByteArray &senha);

// Empty when the file opens with the password, is valid now and carries a CNPJ of the company's
// root (its first eight digits); else why not.
QString ConfereCertificadoA1(const QString &arquivo, const QByteArray &senha, const QString &cnpjEmpresa,
                             const QDateTime &agora = QDateTime::currentDateTimeUtc());
