#pragma once
// A local state authority for the NF-e/NFC-e web services, over HttpsAuthority (TLS with the
// test CA, client certificate required), as strict as a state's: the layout 3.10 services
// (nfeCabecMsg, SOAPAction) and the 4.00 ones (no header, the action in the content type, the
// answer in nfeResultMsg) each take only messages of their own version (239), valid on their
// official schema (225 for a batch, 215 otherwise) and of its environment (252). Each document of
// a batch is refused when its signature does not verify against the test CA, by our reading and by
// xmlsec1's before any authorisation (297), its emitter's
// CNPJ root is not the client certificate's (213), its key's check digit (236) or fields (502)
// are wrong, its QR code does not match the registered CSC (394/397/398/462/464), or it repeats an
// authorised key (204), a denied one (205) or another key's number (539); a cancellation more than
// 24 hours after the authorisation is refused (501). Documents are decided
// when the batch arrives, whether or not anyone asks for the receipt; the script decides the rest.
#include "testing/HttpsAuthority.h"
#include "testing/TestPki.h"

#include <QHash>
#include <QSet>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QDateTime>

#include <functional>
#include <memory>
#include <mutex>

struct PedidoNFe {
    QString servico;   // the address's service: NfeAutorizacao, NfeConsulta2, ... (3.10), NFeAutorizacao4, ... (4.00)
    QString versaoServico; // "3.10" or "4.00"
    QString soapAction;
    QString cUF, versaoDados; // of nfeCabecMsg (3.10); at 4.00 cUF from the message
    QString versao;    // the message's own versao
    QString mensagem;  // the content of nfeDadosMsg
    QString erro;      // what the authority refused in the envelope or the message (empty: none)
    QString clientSubject;
    QString clientCNPJ;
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
    // Service-table sections (family_UF_environment) pointing every service here, at 3.10 and
    // at 4.00 (keys service_version).
    QString tabelaServicos(const QString &familia, const QString &uf, const QString &amb) const;

    // ---- what the authority holds as registered ----
    QString ambiente = QStringLiteral("2");   // the environment it serves (2 homologation)
    QString csc = QStringLiteral("A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6"); // the emitter's registered CSC
    QString idCSC = QStringLiteral("1");      // and its id
    // The consultation addresses the state publishes (the QR code's, without "?p=", and urlChave's
    // at 4.00): another one is refused with 395 or 878; empty: not checked.
    QString urlQRCode, urlChave;
    QString pastaSchemas;                     // the official schemas (default: Schemas beside the program)

    // ---- script (set before the calls) ----
    int tMed = 1;
    QString dhRecbtoStatus;         // the status answer's dhRecbto (empty: now)
    QString dhRetornoStatus;        // and its dhRetorno (empty: none)
    int processando = 2;            // 105 answers before the 104 of each batch
    QList<int> statusDocumentos;    // per document in batch order; missing ones: 100
                                    // (indSinc 1: the first document answered at once)
    bool digValErrado = false;      // a protocol digest that is not the document's
    QHash<QString, int> situacao;   // key -> 100 / 101 (cancelled by event); others: unknown (217)
    int consultasDesatualizadas = 0; // the next n key queries answer 217 (the query base lags behind)
    int statusInutilizacao = 102;   // 102, 563 or a refusal
    int statusLoteEvento = 128;
    QList<int> statusEventos;       // per event; missing ones: 135 (empty: decided as a state does)
    // The reception's moment (UTC) that dhEmi and a cancellation's deadline are held against;
    // empty: the machine's clock.
    std::function<QDateTime()> relogio;
    // Answer forms: prefixed message elements ("ns2:"), result element names in another case,
    // the message carried as escaped text inside the result element.
    bool prefixo = false;
    bool outraCaixa = false;
    bool escapado = false;

    // ---- faults ----
    // CertificadoRecusado: the TLS handshake refuses the client's certificate (from the next
    // connection on).
    enum Falha { Nenhuma, FalhaSOAP, Http500, Silencio, CertificadoRecusado };
    Falha falha = Nenhuma;
    // Answers declared and written in ISO-8859-1, as some states' services answer.
    bool respostaLatin1 = false;

    // Checks a message (service name, message text): an error text makes the authority refuse
    // it as a SOAP fault and record the error.
    std::function<QString(const QString &servico, const QString &mensagem)> validador;
    // Called before each request is handled (under the authority's lock: the script may change).
    std::function<void()> antesDoPedido;
    // Called before each handshake, under the same lock: a refused handshake never becomes a
    // request, so a script that refuses it must be read here to be lifted.
    std::function<void()> antesDaConexao;
    // Called once a request is done with: the request, the answer's XML and whether it was
    // withheld (Silencio).
    std::function<void(const PedidoNFe &, const QString &resposta, bool silencio)> depoisDaResposta;

    // The next receipt and protocol numbers count on from n (a program started again must not
    // repeat the numbers of its last run).
    // What it authorised, cancelled and voided kept in that file (JSON) and read back from it, as a
    // state keeps its base across restarts; empty: memory only.
    void setArquivoEstado(const QString &arquivo);
    void setSequencia(qint64 n)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_seq = n;
    }

    QList<PedidoNFe> pedidos() const;
    int recusados() const { return m_http->recusados(); }
    void limpar();

private:
    struct Lote;
    struct Documento;
    std::pair<int, QByteArray> responder(const HttpsPedido &p);
    QString tratar(PedidoNFe &p);
    QString envelope(const PedidoNFe &p, const QString &resultado, const QString &mensagem) const;
    QString agora() const;
    // A cancellation of the document of that protocol received past the deadline (501).
    bool foraDoPrazoDeCancelamento(const QString &protocolo) const;
    // The batch's i-th document judged and, when processed, registered: its protocol.
    QString protocolo(const Documento &d, int i, const QString &tpAmb, const QString &cUF, const QString &versao);
    // What a state refuses in one signed document (0: nothing), with the reason.
    int conferirDocumento(const Documento &d, const PedidoNFe &p, QString &motivo) const;
    int conferirQRCode(const Documento &d, QString &motivo) const;
    // The signature of the element whose Id it references verified (empty) or why not.
    QString conferirAssinatura(void *doc, void *assinatura) const;
    // The whole NFe verified by xmlsec1 with the trusted CA (empty) or its complaint.
    QString conferirComXmlsec(const QString &nfe) const;
    // The message on its schema (empty: valid) or the validator's text.
    QString conferirSchema(const QString &mensagem, const QString &arquivo);
    QString schemaDe(const QString &nome, const QString &versao) const;

    std::unique_ptr<HttpsAuthority> m_http;
    mutable std::mutex m_mutex;
    QList<PedidoNFe> m_pedidos;
    struct Lote {
        QStringList chaves, protocolos;
        int consultas = 0;
    };
    QMap<QString, Lote> m_lotes;             // by receipt
    QHash<QString, QString> m_protocolos;    // key -> protNFe element of the authorisation
    QHash<QString, QString> m_numeros;       // CNPJ|model|series|number -> key that took it
    QSet<QString> m_inutilizados;            // CNPJ|model|series|number voided (102)
    QSet<QString> m_faixas;                  // CNPJ|model|series|first|last of each void
    QString m_arquivoEstado;
    void gravarEstado() const;
    QHash<QString, QString> m_recibos;       // key -> receipt of its batch
    QHash<QString, void *> m_schemas;        // parsed schemas by file
    QString m_caPem;
    QHash<QString, QString> m_eventos;       // key -> procEventoNFe of its cancellation
    qint64 m_seq = 0;
    PedidoNFe m_ultimo;
    QString m_ultimaResposta;
    bool m_ultimoSilencio = false;
    void ligar();
};

// The national check digit of an access key's first 43 digits (modulus 11, weights 2 to 9).
int DigitoChaveNFe(const QString &chave43);
