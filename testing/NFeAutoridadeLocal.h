#pragma once
// A local state authority for the NF-e/NFC-e web services, over HttpsAuthority (TLS with the
// test CA, client certificate required): routes by SOAP action or path, checks the SOAP 1.2
// envelope and nfeCabecMsg, optionally validates each message, records the requests and answers
// from a script as the real services do.
#include "testing/HttpsAuthority.h"
#include "testing/TestPki.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

struct PedidoNFe {
    QString servico;   // NfeStatusServico2, NfeAutorizacao, NfeRetAutorizacao, NfeConsulta2, ...
    QString soapAction;
    QString cUF, versaoDados; // of nfeCabecMsg
    QString mensagem;  // the content of nfeDadosMsg
    QString erro;      // what the authority refused in the envelope or the message (empty: none)
    QString clientSubject;
};

class NFeAutoridadeLocal
{
public:
    // The server certificate is for localhost, or, with outroHost, for another host name.
    explicit NFeAutoridadeLocal(const TestPki &pki, bool outroHost = false);
    // From certificate files (the server's and the CA of its clients), on a given port (0: any).
    NFeAutoridadeLocal(const QString &certPem, const QString &keyPem, const QString &caPem, quint16 porta);
    ~NFeAutoridadeLocal();

    quint16 port() const { return m_http->port(); }
    QString url(const QString &servico) const;
    // Service-table sections (family_UF_environment) pointing every service here.
    QString tabelaServicos(const QString &familia, const QString &uf, const QString &amb) const;

    // ---- script (set before the calls) ----
    int tMed = 1;
    QString dhRecbtoStatus;         // the status answer's dhRecbto (empty: now)
    QString dhRetornoStatus;        // and its dhRetorno (empty: none)
    int processando = 2;            // 105 answers before the 104 of each batch
    QList<int> statusDocumentos;    // per document in batch order; missing ones: 100
                                    // (indSinc 1: the first document answered at once)
    bool digValErrado = false;      // a protocol digest that is not the document's
    QHash<QString, int> situacao;   // key -> 100 / 101 (cancelled by event); others: unknown (217)
    int statusInutilizacao = 102;   // 102, 563 or a refusal
    int statusLoteEvento = 128;
    QList<int> statusEventos;       // per event; missing ones: 135
    // Answer forms: prefixed message elements ("ns2:"), result element names in another case,
    // the message carried as escaped text inside the result element.
    bool prefixo = false;
    bool outraCaixa = false;
    bool escapado = false;

    // ---- faults ----
    enum Falha { Nenhuma, FalhaSOAP, Http500, Silencio };
    Falha falha = Nenhuma;

    // Checks a message (service name, message text): an error text makes the authority refuse
    // it as a SOAP fault and record the error.
    std::function<QString(const QString &servico, const QString &mensagem)> validador;
    // Called before each request is handled (under the authority's lock: the script may change).
    std::function<void()> antesDoPedido;
    // Called once a request is done with: the request, the answer's XML and whether it was
    // withheld (Silencio).
    std::function<void(const PedidoNFe &, const QString &resposta, bool silencio)> depoisDaResposta;

    // The next receipt and protocol numbers count on from n (a program started again must not
    // repeat the numbers of its last run).
    void setSequencia(qint64 n)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_seq = n;
    }

    QList<PedidoNFe> pedidos() const;
    int recusados() const { return m_http->recusados(); }
    void limpar();

private:
    std::pair<int, QByteArray> responder(const HttpsPedido &p);
    QString tratar(PedidoNFe &p);
    QString envelope(const QString &servico, const QString &resultado, const QString &mensagem) const;
    QString agora() const;
    struct Lote;
    // The protocol of the batch's i-th document, as scripted.
    QString protocolo(const Lote &lote, int i, const QString &tpAmb, const QString &cUF);

    std::unique_ptr<HttpsAuthority> m_http;
    mutable std::mutex m_mutex;
    QList<PedidoNFe> m_pedidos;
    struct Lote {
        QStringList chaves, digests;
        int consultas = 0;
    };
    QMap<QString, Lote> m_lotes;             // by receipt
    QHash<QString, QString> m_protocolos;    // key -> protNFe element of the authorisation
    QHash<QString, QString> m_eventos;       // key -> procEventoNFe of its cancellation
    qint64 m_seq = 0;
    PedidoNFe m_ultimo;
    QString m_ultimaResposta;
    bool m_ultimoSilencio = false;
    void ligar();
};
