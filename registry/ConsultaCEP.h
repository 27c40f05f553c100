#pragma once
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>

class EVURiCEP : public Exception
{
public:
    using Exception::Exception;
};

// The two postal-code SOAP services (RPC style, SOAP 1.1) over the HTTP transport of the fiscal
// components: the address of a postal code and the addresses of a street name. Each call waits
// at most TimeOut ms; a service that cannot be reached, or answers with a fault, raises
// EVURiCEP with a message for the operator.
struct EnderecoCEP
{
    QString endereco, bairro, cidade, uf;
};

class TConsultaCEP
{
public:
    // The service addresses come from config.ini ([SERVICOS] CEP_URL and CEP_LOGRADOURO_URL);
    // tests set them directly.
    TConsultaCEP();

    QString UrlCEP;          // ".../wscep.php"
    QString UrlLogradouro;   // ".../wscep/wsCEP.exe/soap/ICEP"
    int TimeOut = 8000;

    EnderecoCEP ConsultarCEP(const QString &user, const QString &pass, const QString &cep);
    QString LogradourosPorNome(const QString &Descricao, const QString &UF, const QString &TotalRegistrosRetorno);

    // The envelopes and the readers of the answers, without the network.
    static QString envelopeConsultarCEP(const QString &user, const QString &pass, const QString &cep);
    static EnderecoCEP leConsultarCEP(const QByteArray &resposta);
    static QString envelopeLogradourosPorNome(const QString &Descricao, const QString &UF, const QString &Total);
    static QString leLogradourosPorNome(const QByteArray &resposta);
    // What the operator is told while the service addresses are not set.
    static QString MensagemDesligado();
    bool ligado() const { return !UrlCEP.trimmed().isEmpty() || !UrlLogradouro.trimmed().isEmpty(); }

private:
    QByteArray envia(const QString &url, const QString &envelope, const QString &soapAction, bool latin1 = false);
};
