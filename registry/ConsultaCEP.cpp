/*
 * Looks up addresses through two SOAP services, one by postal code and one by street name. Each
 * lookup builds its envelope, sends it through envia and has the matching reader pick the values
 * out of the reply. The two services share the envelope writer, the reply parser and the sending
 * code; they differ in namespace, address and character encoding. Addresses and timeout come from
 * config.ini at construction, and the failures detected here are raised as EVURiCEP.
 */
#include "registry/ConsultaCEP.h"

#include "dfe/VURiDFeOpenSSL.h"
#include "dfe/VURiDFeSSL.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QStringEncoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString kSoapEnv = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kSoapEnc = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString kXsd = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// Writes one call in the RPC style: the operation element holds one string-typed child per
// parameter, in the order given. The child names carry no namespace, only the operation does.
QString envelope(const QString &ns, const QString &operacao, const std::vector<std::pair<QString, QString>> &params)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    // Declared before any element is open, these prefixes go on the Envelope. Without them the
    // writer would make up prefixes of its own.
    w.writeNamespace(kSoapEnv, QStringLiteral("SOAP-ENV"));
    w.writeNamespace(kXsd, QStringLiteral("xsd"));
    w.writeNamespace(kXsi, QStringLiteral("xsi"));
    w.writeNamespace(kSoapEnc, QStringLiteral("SOAP-ENC"));
    w.writeStartElement(kSoapEnv, QStringLiteral("Envelope"));
    w.writeStartElement(kSoapEnv, QStringLiteral("Body"));
    w.writeAttribute(kSoapEnv, QStringLiteral("encodingStyle"), kSoapEnc);
    // Body's start tag is still open here, so NS1 is declared on Body and the operation element
    // written next uses that prefix.
    w.writeNamespace(ns, QStringLiteral("NS1"));
    w.writeStartElement(ns, operacao);
    for (const auto &[nome, valor] : params) {
        w.writeStartElement(nome);
        w.writeAttribute(kXsi, QStringLiteral("type"), QStringLiteral("xsd:string"));
        // writeCharacters escapes the markup characters, so an & in a street name or password
        // keeps the envelope well formed.
        w.writeCharacters(valor);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// The parts of the operation's response element by their local names; a SOAP fault raises.
std::vector<std::pair<QString, QString>> partesResposta(const QByteArray &resposta, const QString &resposta_)
{
    QXmlStreamReader r(resposta);
    std::vector<std::pair<QString, QString>> partes;
    // nivel is the depth of the element being read and nivelResposta that of the response element,
    // or -1 outside it. With the Envelope at 1, Body at 2 and the response at 3, only elements at
    // depth 4 are taken as parts.
    int nivelResposta = -1, nivel = 0;
    QString falha;
    bool emFalha = false, achou = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++nivel;
            const QString nome = r.name().toString();
            if (nome == QLatin1String("Fault") && r.namespaceUri() == kSoapEnv)
                emFalha = true;
            else if (emFalha && nome == QLatin1String("faultstring"))
                falha = r.readElementText(QXmlStreamReader::IncludeChildElements), --nivel;
            else if (nome == resposta_) {
                nivelResposta = nivel;
                // Kept apart from nivelResposta, which returns to -1 at the closing tag; it tells
                // a response without parts, which is valid and gives an empty list, from a missing
                // one.
                achou = true;
            } else if (nivelResposta >= 0 && nivel == nivelResposta + 1) {
                partes.emplace_back(nome, r.readElementText(QXmlStreamReader::IncludeChildElements));
                // readElementText has already consumed the closing tag, so the end-element branch
                // will not see it and the depth is put back here. The faultstring case does the
                // same.
                --nivel;
            }
        } else if (r.isEndElement()) {
            if (nivel == nivelResposta)
                nivelResposta = -1;
            --nivel;
        }
    }
    // Tested before the reading error, so the service's own explanation wins over the general
    // message.
    if (emFalha)
        throw EVURiCEP(QStringLiteral("O serviço de CEP recusou a consulta: ") + falha);
    if (r.hasError() || !achou)
        throw EVURiCEP(QStringLiteral("O serviço de CEP deu uma resposta que não pôde ser lida."));
    return partes;
}

} // namespace

TConsultaCEP::TConsultaCEP()
{
    IniFile ini(Paths::besideProgram(QStringLiteral("config.ini")));
    UrlCEP = ini.ReadString(QStringLiteral("SERVICOS"), QStringLiteral("CEP_URL"), QString());
    UrlLogradouro = ini.ReadString(QStringLiteral("SERVICOS"), QStringLiteral("CEP_LOGRADOURO_URL"), QString());
    // TimeOut is passed as its own default, so a missing key keeps the value it already had.
    TimeOut = ini.ReadInteger(QStringLiteral("SERVICOS"), QStringLiteral("CEP_TIMEOUT"), TimeOut);
}

QString TConsultaCEP::envelopeConsultarCEP(const QString &user, const QString &pass, const QString &cep)
{
    return envelope(QStringLiteral("urn:cepwsdl"), QStringLiteral("ConsultarCEP"),
                    {{QStringLiteral("user"), user}, {QStringLiteral("pass"), pass}, {QStringLiteral("cep"), cep}});
}

// Matches parts by name, so their order in the reply does not matter; unknown parts are ignored
// and a missing one leaves its field empty.
EnderecoCEP TConsultaCEP::leConsultarCEP(const QByteArray &resposta)
{
    EnderecoCEP e;
    for (const auto &[nome, valor] : partesResposta(resposta, QStringLiteral("ConsultarCEPResponse"))) {
        if (nome == QLatin1String("endereco"))
            e.endereco = valor;
        else if (nome == QLatin1String("bairro"))
            e.bairro = valor;
        else if (nome == QLatin1String("cidade"))
            e.cidade = valor;
        else if (nome == QLatin1String("uf"))
            e.uf = valor;
    }
    return e;
}

QString TConsultaCEP::envelopeLogradourosPorNome(const QString &Descricao, const QString &UF, const QString &Total)
{
    return envelope(QStringLiteral("urn:CEPIntf-ICEP"), QStringLiteral("LogradourosPorNome"),
                    {{QStringLiteral("Descricao"), Descricao}, {QStringLiteral("UF"), UF},
                     {QStringLiteral("TotalRegistrosRetorno"), Total}});
}

QString TConsultaCEP::leLogradourosPorNome(const QByteArray &resposta)
{
    const auto partes = partesResposta(resposta, QStringLiteral("LogradourosPorNomeResponse"));
    // Takes the text of the first part whatever its name, and an empty text when the response has
    // none.
    return partes.empty() ? QString() : partes.front().second;
}

QString TConsultaCEP::MensagemDesligado()
{
    return QStringLiteral("A pesquisa de endereço pela internet está desligada: os endereços do serviço de CEP não "
                          "foram informados no config.ini (seção [SERVICOS], CEP_URL e CEP_LOGRADOURO_URL). "
                          "Digite o endereço no cadastro.");
}

QByteArray TConsultaCEP::envia(const QString &url, const QString &env, const QString &soapAction, bool latin1)
{
    // Tested per address, so one lookup can be switched off while the other works. It stands
    // outside the try, so the user reads how to configure the service and not a connection error.
    if (url.trimmed().isEmpty())
        throw EVURiCEP(MensagemDesligado());
    TDFeSSL ssl;
    ssl.setSSLLib(libOpenSSL);
    ssl.setTimeOut(TimeOut);
    ssl.setUseCertificateHTTP(false);
    // The postal-code services are not fiscal: their addresses may be plain HTTP.
    ssl.setPermiteHTTP(true);
    try {
        if (latin1) {
            // The by-code service speaks ISO-8859-1: the declaration, the bytes and the header say so.
            QString texto = env;
            // fim is where the declaration's two-character end mark starts, so fim + 2 characters
            // are cut. Text without a declaration gives -1 and stays whole, and either way exactly
            // one declaration is put in front.
            const qsizetype fim = texto.startsWith(QLatin1String("<?xml")) ? texto.indexOf(QLatin1String("?>")) : -1;
            if (fim >= 0)
                texto.remove(0, fim + 2);
            texto.prepend(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
            // EnviarBytes is called on TDFeOpenSSL itself, so this path depends on libOpenSSL
            // having been selected above.
            auto *openssl = dynamic_cast<TDFeOpenSSL *>(&ssl.SSLClass());
            if (!openssl)
                throw EVURiCEP(QStringLiteral("Biblioteca de comunicação indisponível."));
            QStringEncoder latin(QStringConverter::Latin1);
            return openssl->EnviarBytes(latin.encode(texto), url, soapAction, QStringLiteral("text/xml; charset=ISO-8859-1"));
        }
        return ssl.Enviar(env, url, soapAction, QStringLiteral("text/xml"));
    } catch (const Exception &e) {
        // Puts advice the user can act on first and keeps the technical message after it.
        throw EVURiCEP(QStringLiteral("Não foi possível consultar o serviço de CEP. Verifique a conexão com a "
                                      "internet e tente novamente.\n")
                       + e.Message());
    }
}

EnderecoCEP TConsultaCEP::ConsultarCEP(const QString &user, const QString &pass, const QString &cep)
{
    // The final true selects the ISO-8859-1 path, which this service needs; the lookup by street
    // name leaves that argument at its default.
    return leConsultarCEP(
        envia(UrlCEP, envelopeConsultarCEP(user, pass, cep), QStringLiteral("urn:cepwsdl#ConsultarCEP"), true));
}

QString TConsultaCEP::LogradourosPorNome(const QString &Descricao, const QString &UF, const QString &TotalRegistrosRetorno)
{
    return leLogradourosPorNome(envia(UrlLogradouro, envelopeLogradourosPorNome(Descricao, UF, TotalRegistrosRetorno),
                                      QStringLiteral("urn:CEPIntf-ICEP#LogradourosPorNome")));
}
