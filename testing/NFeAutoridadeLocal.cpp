/*
 * Plays the part of a state's NF-e authority on a local HTTPS port: it takes the SOAP requests a
 * client sends, checks them and answers with the status codes and protocols of such a service. A
 * request enters at responder, which holds m_mutex, routes it by address, has conferirEnvelope cut
 * out the message and hands it to tratar. There the layout version, the schema and the environment
 * are checked before the branch of the service runs. Documents of a batch go through protocolo,
 * which records accepted ones in maps by access key and by number; later batches, queries,
 * voidings and cancellations read those maps. Settings such as falha, statusDocumentos or
 * processando bend the answers, and gravarEstado saves the records after each request that tratar
 * has answered.
 */
#include "testing/NFeAutoridadeLocal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace {

// Besides being the namespace of the messages, this is the base of the service namespaces: a
// service's own is kNs, then "/wsdl/", then its name.
const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString kSoap12 = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");

// Text of the first element of that name (attributes allowed), empty when absent.
QString campo(const QString &xml, const QString &nome)
{
    // The match is lazy and ends at the first closing tag of that name. The name must be followed
    // by white space or by the closing bracket, so asking for vNF does not stop at an element
    // whose name merely begins with vNF. What comes back is raw XML: entities and CDATA marks are
    // still in it.
    const QRegularExpression re(QStringLiteral("<(?:\\w+:)?%1(?:\\s[^>]*)?>(.*?)</(?:\\w+:)?%1>").arg(nome),
                                QRegularExpression::DotMatchesEverythingOption);
    // The first match in document order wins. Names such as vProd or cUF occur in several groups,
    // so callers first cut out the group (ide, prod, ICMSTot) and search inside it.
    const auto m = re.match(xml);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The ampersand has to be replaced first, or the ones written for the brackets would be escaped
// again: "a<b" must give "a&lt;b" and not "a&amp;lt;b". Quotes stay as they are, so the result
// suits element text, not attribute values.
QString escapar(const QString &s)
{
    QString r = s;
    r.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    r.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    r.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return r;
}

// An amount of the layout in hundredths of a cent (four decimals at most), 0 when absent.
qint64 decimo4(const QString &texto)
{
    // Works on the text, without floating point: "12.5" splits into "12" and "5", the fraction is
    // padded to "5000", and 12 * 10000 + 5000 gives 125000. Digits past the fourth are cut, not
    // rounded. Empty text gives 0, which lets the totals below add optional fields without asking
    // whether they are there.
    const QString t = texto.trimmed();
    const int ponto = t.indexOf(QLatin1Char('.'));
    const QString inteira = ponto < 0 ? t : t.left(ponto);
    const QString fracao = (ponto < 0 ? QString() : t.mid(ponto + 1)).leftJustified(4, QLatin1Char('0')).left(4);
    return inteira.toLongLong() * 10000 + fracao.toLongLong();
}

// The state's checks of the values: each item's gross value is its quantity times its price
// within one cent (either rule of the cents is taken), the totals are the sums of the items.
int conferirValores(const QString &xml, QString &motivo)
{
    // The white space required after det keeps the pattern off longer names such as detPag.
    static const QRegularExpression det(QStringLiteral("<det\\s[^>]*>(.*?)</det>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    // Sums in hundredths of a cent are whole numbers, so the comparison with the total can be
    // exact.
    qint64 somaProd = 0;
    for (auto it = det.globalMatch(xml); it.hasNext();) {
        const QString prod = campo(it.next().captured(1), QStringLiteral("prod"));
        const qint64 vProd = decimo4(campo(prod, QStringLiteral("vProd")));
        // qCom (4 decimals) x vUnCom (up to 10): compared in hundredths of a cent.
        const QString un = campo(prod, QStringLiteral("vUnCom")).trimmed();
        // The price is taken apart by hand because it may have ten decimals, more than decimo4
        // keeps.
        const int ponto = un.indexOf(QLatin1Char('.'));
        const QString fr = ponto < 0 ? QString() : un.mid(ponto + 1);
        // The price is scaled by 10^10 and the quantity by 10^4, so their product outgrows 64 bits
        // early: 1000 units at 100.00 make 10^7 * 10^12 = 10^19, above the limit of about 9.2 *
        // 10^18. Hence the 128-bit type.
        const __int128 preco = __int128((ponto < 0 ? un : un.left(ponto)).toLongLong()) * 10000000000LL
                               + (fr.isEmpty() ? 0 : fr.leftJustified(10, QLatin1Char('0')).left(10).toLongLong());
        // Dividing by 10^10 takes the price's scale out again and leaves hundredths of a cent,
        // like vProd. For 2.0000 at 1.50: 20000 * 15000000000 / 10^10 = 30000, which is 3.00.
        const __int128 produto = __int128(decimo4(campo(prod, QStringLiteral("qCom")))) * preco / 10000000000LL;
        const __int128 dif = produto - vProd;
        // 100 units are one cent. With 0.3330 at 9.99 the product is 33266; a vProd of 3.33
        // differs by -34 and one of 3.32 by 66, so the rounded and the truncated value both pass.
        if (dif > 100 || dif < -100) {
            motivo = QStringLiteral("vProd %1, qCom %2 x vUnCom %3")
                         .arg(campo(prod, QStringLiteral("vProd")), campo(prod, QStringLiteral("qCom")), un);
            return 629;
        }
        // An item with indTot 0 does not enter the total. A missing indTot counts as included,
        // since the empty text differs from "0".
        if (campo(prod, QStringLiteral("indTot")).trimmed() != QLatin1String("0"))
            somaProd += vProd;
    }
    // The totals are read inside ICMSTot, as the items before it have fields of the same names.
    const QString tot = campo(xml, QStringLiteral("ICMSTot"));
    const auto v = [&](const char *nome) { return decimo4(campo(tot, QLatin1String(nome))); };
    if (v("vProd") != somaProd) {
        // The conversion to double serves the wording of the detail only; the decision was already
        // made on whole numbers.
        motivo = QStringLiteral("vProd %1, itens %2").arg(campo(tot, QStringLiteral("vProd"))).arg(double(somaProd) / 10000, 0, 'f', 2);
        return 564;
    }
    // Parts missing from the document count as 0. With vProd 100.00, vDesc 10.00 and vFrete 5.00
    // the sum is 1000000 - 100000 + 50000 = 950000, and vNF has to be exactly 95.00: there is no
    // tolerance here, unlike the items above.
    const qint64 vNF = v("vProd") - v("vDesc") - v("vICMSDeson") + v("vST") + v("vFCPST") + v("vFrete") + v("vSeg")
                       + v("vOutro") + v("vII") + v("vIPI") + v("vIPIDevol") + v("vServ");
    if (v("vNF") != vNF) {
        motivo = QStringLiteral("vNF %1, soma %2").arg(campo(tot, QStringLiteral("vNF"))).arg(double(vNF) / 10000, 0, 'f', 2);
        return 610;
    }
    return 0;
}

// This is the plain text. Anything that goes into an answer must pass through motivo, which
// escapes it.
QString motivoTexto(int cStat)
{
    switch (cStat) {
    case 100: return QStringLiteral("Autorizado o uso da NF-e");
    case 101: return QStringLiteral("Cancelamento de NF-e homologado");
    case 102: return QStringLiteral("Inutilização de número homologado");
    case 103: return QStringLiteral("Lote recebido com sucesso");
    case 104: return QStringLiteral("Lote processado");
    case 105: return QStringLiteral("Lote em processamento");
    case 107: return QStringLiteral("Serviço em Operação");
    case 110: return QStringLiteral("Uso Denegado");
    case 204: return QStringLiteral("Rejeição: Duplicidade de NF-e");
    case 205: return QStringLiteral("Rejeição: NF-e está denegada na base de dados da SEFAZ");
    case 213: return QStringLiteral("Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital");
    case 215: return QStringLiteral("Rejeição: Falha no schema XML");
    case 225: return QStringLiteral("Rejeição: Falha no Schema XML do lote de NFe");
    case 236: return QStringLiteral("Rejeição: Chave de Acesso com dígito verificador inválido");
    case 239: return QStringLiteral("Rejeição: Cabeçalho - Versão do arquivo XML não suportada");
    case 252: return QStringLiteral("Rejeição: Ambiente informado diverge do Ambiente de recebimento");
    case 297: return QStringLiteral("Rejeição: Assinatura difere do calculado");
    case 564: return QStringLiteral("Rejeição: Total do Produto / Serviço difere do somatório dos itens");
    case 610: return QStringLiteral("Rejeição: Total da NF difere do somatório dos Valores compõe o valor Total da NF.");
    case 629: return QStringLiteral("Rejeição: Valor do Produto difere do produto Valor Unitário de Comercialização "
                                    "e Quantidade Comercial");
    case 391: return QStringLiteral("Rejeição: Não informados os dados do cartão de crédito / débito nas Formas de "
                                    "Pagamento da Nota Fiscal");
    case 394: return QStringLiteral("Rejeição: Nota Fiscal sem a informação do QR-Code");
    case 397: return QStringLiteral("Rejeição: Parâmetro do QR-Code divergente da Nota Fiscal");
    case 398: return QStringLiteral("Rejeição: Parâmetro nVersao do QR-Code difere do previsto");
    case 462: return QStringLiteral("Rejeição: Código Identificador do CSC no QR-Code não cadastrado na SEFAZ");
    case 464: return QStringLiteral("Rejeição: Código de Hash no QR-Code difere do calculado");
    case 501: return QStringLiteral("Rejeição: Prazo de cancelamento superior ao previsto na Legislação");
    case 502: return QStringLiteral("Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos "
                                    "campos correspondentes");
    case 128: return QStringLiteral("Lote de Evento Processado");
    case 135: return QStringLiteral("Evento registrado e vinculado a NF-e");
    case 136: return QStringLiteral("Evento registrado, mas não vinculado a NF-e");
    case 155: return QStringLiteral("Cancelamento homologado fora de prazo");
    case 217: return QStringLiteral("Rejeição: NF-e não consta na base de dados da SEFAZ");
    case 206: return QStringLiteral("Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ");
    case 395: return QStringLiteral("Rejeição: Endereço do site da UF da Consulta via QRCode diverge do previsto");
    case 878: return QStringLiteral("Rejeição: Endereço do site da UF da Consulta por chave de acesso diverge do previsto");
    case 207: return QStringLiteral("Rejeição: CNPJ do emitente inválido");
    case 222: return QStringLiteral("Rejeição: Protocolo de Autorização de Uso difere do cadastrado");
    case 531: return QStringLiteral("Rejeição: Total da BC ICMS difere do somatório dos itens");
    case 532: return QStringLiteral("Rejeição: Total do ICMS difere do somatório dos itens");
    case 533: return QStringLiteral("Rejeição: Total da BC ICMS-ST difere do somatório dos itens");
    case 534: return QStringLiteral("Rejeição: Total do ICMS-ST difere do somatório dos itens");
    case 565: return QStringLiteral("Rejeição: Total do desconto difere do somatório dos itens");
    case 703: return QStringLiteral("Rejeição: Data-Hora de Emissão posterior ao horário de recebimento");
    case 704: return QStringLiteral("Rejeição: NFC-e com Data-Hora de emissão atrasada");
    case 241: return QStringLiteral("Rejeição: Um número da faixa já foi utilizado");
    case 256: return QStringLiteral("Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ");
    case 301: return QStringLiteral("Uso Denegado: Irregularidade fiscal do emitente");
    case 539: return QStringLiteral("Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso");
    case 563: return QStringLiteral("Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização");
    case 573: return QStringLiteral("Rejeição: Duplicidade de evento");
    // Reached by a code without an entry, for instance one set through statusDocumentos. The
    // ampersand in the text is one reason why motivo has to escape before it reaches the XML.
    default: return QStringLiteral("Rejeição: código %1 & outros").arg(cStat);
    }
}

// As it stands in the answer's XML.
QString motivo(int cStat)
{
    return escapar(motivoTexto(cStat));
}

// One service of the authority: the address's name, its layout, what its message is and how the
// answer is named.
struct Servico {
    // The table below fills these six by position, so their order is part of the contract. nome is
    // both the last part of the address and the end of the service's namespace; raiz is the
    // message's root element, whose versao is checked; metodo ends the SOAP 1.2 action and is
    // empty at 3.10; resultado is used by envelope for 4.00 services only.
    QString nome, versao, tipo, raiz, metodo, resultado;
};

const QList<Servico> &servicos()
{
    // The list is built once and not changed afterwards, so the pointers servicoDe hands out
    // remain valid.
    static const QList<Servico> l = {
        {QStringLiteral("NfeStatusServico2"), QStringLiteral("3.10"), QStringLiteral("Status"), QStringLiteral("consStatServ"),
         QString(), QStringLiteral("nfeStatusServicoNF2Result")},
        {QStringLiteral("NfeAutorizacao"), QStringLiteral("3.10"), QStringLiteral("Autorizacao"), QStringLiteral("enviNFe"),
         QString(), QStringLiteral("nfeAutorizacaoLoteResult")},
        {QStringLiteral("NfeRetAutorizacao"), QStringLiteral("3.10"), QStringLiteral("RetAutorizacao"),
         QStringLiteral("consReciNFe"), QString(), QStringLiteral("nfeRetAutorizacaoResult")},
        {QStringLiteral("NfeConsulta2"), QStringLiteral("3.10"), QStringLiteral("Consulta"), QStringLiteral("consSitNFe"),
         QString(), QStringLiteral("NfeConsultaNF2Result")},
        {QStringLiteral("NfeInutilizacao2"), QStringLiteral("3.10"), QStringLiteral("Inutilizacao"), QStringLiteral("inutNFe"),
         QString(), QStringLiteral("nfeInutilizacaoNF2Result")},
        {QStringLiteral("RecepcaoEvento"), QStringLiteral("3.10"), QStringLiteral("Evento"), QStringLiteral("envEvento"),
         QString(), QStringLiteral("nfeRecepcaoEventoResult")},
        {QStringLiteral("NFeStatusServico4"), QStringLiteral("4.00"), QStringLiteral("Status"), QStringLiteral("consStatServ"),
         QStringLiteral("nfeStatusServicoNF"), QStringLiteral("nfeResultMsg")},
        {QStringLiteral("NFeAutorizacao4"), QStringLiteral("4.00"), QStringLiteral("Autorizacao"), QStringLiteral("enviNFe"),
         QStringLiteral("nfeAutorizacaoLote"), QStringLiteral("nfeResultMsg")},
        {QStringLiteral("NFeRetAutorizacao4"), QStringLiteral("4.00"), QStringLiteral("RetAutorizacao"),
         QStringLiteral("consReciNFe"), QStringLiteral("nfeRetAutorizacaoLote"), QStringLiteral("nfeResultMsg")},
        {QStringLiteral("NFeConsultaProtocolo4"), QStringLiteral("4.00"), QStringLiteral("Consulta"),
         QStringLiteral("consSitNFe"), QStringLiteral("nfeConsultaNF"), QStringLiteral("nfeResultMsg")},
        {QStringLiteral("NFeInutilizacao4"), QStringLiteral("4.00"), QStringLiteral("Inutilizacao"), QStringLiteral("inutNFe"),
         QStringLiteral("nfeInutilizacaoNF"), QStringLiteral("nfeResultMsg")},
        {QStringLiteral("NFeRecepcaoEvento4"), QStringLiteral("4.00"), QStringLiteral("Evento"), QStringLiteral("envEvento"),
         QStringLiteral("nfeRecepcaoEvento"), QStringLiteral("nfeResultMsg")},
    };
    return l;
}

const Servico *servicoDe(const QString &nome)
{
    // The comparison is exact and minds the case: the 3.10 names begin with Nfe where the 4.00
    // ones begin with NFe. An unknown name gives null, which each caller has to handle.
    for (const Servico &s : servicos())
        if (s.nome == nome)
            return &s;
    return nullptr;
}

// The version a message of that service must declare (events keep theirs at 1.00).
QString versaoDaMensagem(const Servico &s)
{
    // Both event services carry 3.10 or 4.00 in the table because that still decides which
    // envelope rules apply; only the message inside them is held to 1.00.
    return s.tipo == QLatin1String("Evento") ? QStringLiteral("1.00") : s.versao;
}

// The root's versao attribute of the message.
QString versaoDe(const QString &mensagem, const QString &raiz)
{
    // When the root or its attribute is missing the capture is empty. That equals no layout, so
    // tratar answers it with 239.
    const QRegularExpression re(QStringLiteral("<(?:\\w+:)?%1\\b[^>]*\\bversao=\"([^\"]*)\"").arg(raiz));
    return re.match(mensagem).captured(1);
}

// The message of nfeDadosMsg and the checks of the envelope: at 3.10 the nfeCabecMsg header with
// cUF and versaoDados; at 4.00 none needed, the action in the content type.
QString conferirEnvelope(const HttpsPedido &h, const Servico *sv, PedidoNFe &p)
{
    // Returns the text of a SOAP fault, or nothing when the envelope is accepted, and fills cUF,
    // versaoDados, mensagem and versao of p on the way. The stream is read once for structure and
    // namespaces; the message itself is cut from the raw text afterwards.
    QXmlStreamReader r(h.body);
    bool envelope = false, cabec = false, dados = false;
    QString nsCabec, nsDados;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const QString nome = r.name().toString();
        // Applies to the first element met, which has to be the SOAP 1.2 Envelope itself.
        if (!envelope) {
            if (nome != QLatin1String("Envelope") || r.namespaceUri() != kSoap12)
                return QStringLiteral("raiz não é um Envelope SOAP 1.2");
            envelope = true;
        } else if (nome == QLatin1String("nfeCabecMsg")) {
            cabec = true;
            nsCabec = r.namespaceUri().toString();
        } else if (cabec && nome == QLatin1String("cUF") && p.cUF.isEmpty()) {
            // The branch asks for an earlier nfeCabecMsg and an empty p.cUF, so the header's value
            // is kept when the message that follows has a cUF of its own.
            p.cUF = r.readElementText();
        } else if (cabec && nome == QLatin1String("versaoDados") && p.versaoDados.isEmpty()) {
            p.versaoDados = r.readElementText();
        } else if (nome == QLatin1String("nfeDadosMsg")) {
            dados = true;
            nsDados = r.namespaceUri().toString();
        }
    }
    // The loop also ends on a parse error, so this has to be asked before the flags are trusted to
    // describe a whole envelope.
    if (r.hasError())
        return QStringLiteral("envelope malformado: ") + r.errorString();
    if (!dados)
        return QStringLiteral("nfeDadosMsg ausente");
    // The message is taken as the client wrote it, not written anew from the parser. Signatures
    // are computed over this content, and a rewritten version could change white space or
    // namespaces. Searching the closing tag from the end gives the outermost one.
    const QString texto = QString::fromUtf8(h.body);
    const qsizetype a = texto.indexOf(QLatin1String("<nfeDadosMsg"));
    const qsizetype b = texto.indexOf(QLatin1Char('>'), a);
    const qsizetype c = texto.lastIndexOf(QLatin1String("</nfeDadosMsg>"));
    p.mensagem = texto.mid(b + 1, c - b - 1);
    // Nothing more can be checked without a table entry; tratar answers an unknown service in its
    // own way.
    if (!sv)
        return QString();
    p.versao = versaoDe(p.mensagem, sv->raiz);
    // A message of another layout is answered by the service itself (239), not as a fault.
    if (p.versao != versaoDaMensagem(*sv))
        return QString();
    // For the batch service of 4.00 this is kNs followed by "/wsdl/NFeAutorizacao4". The address
    // chose sv, so a client that uses the right address with another service's namespace is caught
    // below.
    const QString servicoNs = kNs + QStringLiteral("/wsdl/") + sv->nome;
    if (sv->versao == QLatin1String("3.10")) {
        // At 3.10 the state and the version travel in the SOAP header, so both must be there and
        // not empty.
        if (!cabec || p.cUF.isEmpty() || p.versaoDados.isEmpty())
            return QStringLiteral("nfeCabecMsg ausente ou incompleto");
        if (nsCabec != servicoNs || nsDados != servicoNs)
            return QStringLiteral("namespace do serviço errado: ") + nsCabec;
        return QString();
    }
    if (nsDados != servicoNs)
        return QStringLiteral("namespace do serviço errado: ") + nsDados;
    // SOAP 1.2 has no SOAPAction header of its own: the action is a parameter of the media type.
    // The start of the value and the quoted action are tested apart, so a charset may stand
    // between them.
    const QString tipo = QString::fromUtf8(h.header("Content-Type"));
    const QString acao = servicoNs + QLatin1Char('/') + sv->metodo;
    if (!tipo.startsWith(QLatin1String("application/soap+xml")) ||
        !tipo.contains(QStringLiteral("action=\"%1\"").arg(acao)))
        return QStringLiteral("action do SOAP 1.2 ausente ou errada (esperada %1): %2").arg(acao, tipo);
    return QString();
}

// ---- libxml2 ---------------------------------------------------------------------------------

struct DocXml {
    // Null when the text is not well-formed XML. The helper functions below accept null nodes, so
    // a lookup in such a document ends with nothing found.
    xmlDocPtr d = nullptr;
    explicit DocXml(const QByteArray &xml)
    {
        // No network access while parsing. Blank text nodes are kept, since no option asks to drop
        // them: they belong to the canonical form, and losing them would change each digest.
        d = xmlReadMemory(xml.constData(), int(xml.size()), "mensagem.xml", nullptr,
                          XML_PARSE_NONET);
    }
    // Frees the nodes as well, so an xmlNodePtr taken from d must not be used after this object is
    // gone.
    ~DocXml() { xmlFreeDoc(d); }
    // A copy would lead to the same document being freed twice.
    DocXml(const DocXml &) = delete;
    DocXml &operator=(const DocXml &) = delete;
};

QString nomeLocal(xmlNodePtr n)
{
    // libxml2 keeps the prefix apart from the name, so comparisons made with this ignore which
    // prefix the sender chose.
    return n && n->name ? QString::fromUtf8(reinterpret_cast<const char *>(n->name)) : QString();
}

QString atributo(xmlNodePtr n, const char *nome)
{
    // xmlGetProp returns an allocated copy that must be released here. A missing attribute and an
    // empty one both come out as an empty string.
    xmlChar *v = xmlGetProp(n, reinterpret_cast<const xmlChar *>(nome));
    const QString r = v ? QString::fromUtf8(reinterpret_cast<const char *>(v)) : QString();
    xmlFree(v);
    return r;
}

QString textoDe(xmlNodePtr n)
{
    // Joins the text of the node and of its descendants with entities resolved, unlike campo,
    // which returns the raw XML.
    xmlChar *v = n ? xmlNodeGetContent(n) : nullptr;
    const QString r = v ? QString::fromUtf8(reinterpret_cast<const char *>(v)) : QString();
    xmlFree(v);
    return r;
}

xmlNodePtr filho(xmlNodePtr n, const char *nome)
{
    // Looks at direct children only. Since a null parent gives null, calls can be nested, as in
    // KeyInfo, X509Data, X509Certificate: a missing link anywhere ends in a null that is tested
    // once.
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && nomeLocal(c) == QLatin1String(nome))
            return c;
    return nullptr;
}

void elementos(xmlNodePtr n, const char *nome, QList<xmlNodePtr> &saida)
{
    // Walks n, its following siblings and their descendants in document order. That order matters:
    // the position in the list is the index used with statusDocumentos and statusEventos. An
    // element that matches is not searched for further ones inside it.
    for (xmlNodePtr c = n; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (nomeLocal(c) == QLatin1String(nome))
            saida.append(c);
        else
            elementos(c->children, nome, saida);
    }
}

xmlNodePtr porId(xmlNodePtr n, const QString &id)
{
    for (xmlNodePtr c = n; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        // The attribute is compared directly because, without a DTD, libxml2 does not know that Id
        // is an identifier. Depth first, so the first match in document order is returned.
        if (atributo(c, "Id") == id)
            return c;
        if (xmlNodePtr a = porId(c->children, id))
            return a;
    }
    return nullptr;
}

QString xmlDe(xmlDocPtr doc, xmlNodePtr n)
{
    // The node is written without added indentation, which would disturb a signature. Only
    // namespaces declared on the element itself are written, so an NFe needs its own xmlns for
    // conferirComXmlsec to find infNFe by namespace in this text.
    xmlBufferPtr b = xmlBufferCreate();
    xmlNodeDump(b, doc, n, 0, 0);
    const QString r = QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(b)));
    xmlBufferFree(b);
    return r;
}

struct Recorte {
    // What c14n hands to visivel: the element to keep, and the one inside it to leave out, null
    // when there is none.
    xmlNodePtr raiz, fora;
};

bool dentro(xmlNodePtr n, xmlNodePtr de)
{
    // A node counts as inside itself, so raiz is kept and fora is dropped together with their
    // contents.
    for (; n; n = n->parent)
        if (n == de)
            return true;
    return false;
}

// The subtree of raiz less the signature element (the enveloped-signature transform).
int visivel(void *dados, xmlNodePtr no, xmlNodePtr pai)
{
    // libxml2 calls this for each node of the document; a nonzero result puts the node into the
    // canonical text.
    const Recorte *r = static_cast<const Recorte *>(dados);
    if (!no)
        return 0;
    // A namespace node is a different structure from xmlNode and has no parent to climb from, so
    // the element it is reported for is used in its place. Attributes are judged by their element
    // too.
    xmlNodePtr n = no->type == XML_NAMESPACE_DECL || no->type == XML_ATTRIBUTE_NODE ? pai : no;
    return dentro(n, r->raiz) && !(r->fora && dentro(n, r->fora)) ? 1 : 0;
}

// Inclusive canonical XML 1.0 of an element, without the signature it may hold.
QByteArray c14n(xmlDocPtr doc, xmlNodePtr raiz, xmlNodePtr fora)
{
    Recorte r{raiz, fora};
    // The canonical form is made within the whole document, not from a cut-out text: inclusive
    // canonicalisation writes the namespaces inherited from ancestors on the top element, and they
    // would be missing otherwise.
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    QByteArray saida;
    if (xmlC14NExecute(doc, visivel, &r, XML_C14N_1_0, nullptr, 0, buf) >= 0)
        saida = QByteArray(reinterpret_cast<const char *>(xmlOutputBufferGetContent(buf)), int(xmlOutputBufferGetSize(buf)));
    // The bytes were copied into saida above; closing releases the buffer they came from. If the
    // canonicalisation failed, saida is still empty.
    xmlOutputBufferClose(buf);
    return saida;
}

QByteArray base64(const QString &s)
{
    // Certificates and signatures may arrive broken into lines, so white space goes before
    // decoding.
    QString t = s;
    t.remove(QRegularExpression(QStringLiteral("\\s")));
    return QByteArray::fromBase64(t.toLatin1());
}

QString digitos(const QString &s)
{
    // Lets formatted and bare numbers be compared: "11.222.333/0001-81" becomes "11222333000181".
    QString r;
    for (QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

bool cnpjValido(const QString &c)
{
    // The length is tested first, so c[0] exists. Numbers made of one repeated digit are refused
    // outright, since fourteen zeros, for one, would satisfy the arithmetic below.
    if (c.size() != 14 || c == QString(14, c[0]))
        return false;
    const auto dv = [&](int n) {
        int soma = 0;
        // Weights run 2 to 9 from the right and start over. For 112223330001 they are 5 4 3 2 9 8
        // 7 6 5 4 3 2 and the sum is 102; 102 % 11 = 3, so the digit is 11 - 3 = 8. Remainders 0
        // and 1 give 0.
        for (int i = 0; i < n; ++i)
            soma += c[i].digitValue() * ((n - i - 1) % 8 + 2);
        const int r = soma % 11;
        return r < 2 ? 0 : 11 - r;
    };
    // The second digit is computed over thirteen positions, the first check digit included.
    return dv(12) == c[12].digitValue() && dv(13) == c[13].digitValue();
}

// An amount of the document in cents.
qint64 centavos(const QString &v)
{
    // Rounding is needed because most decimal amounts have no exact double: 19.99 * 100 comes out
    // slightly under 1999, and cutting it would lose a cent. Missing fields give 0.
    return qRound64(v.trimmed().toDouble() * 100.0);
}

} // namespace

// Modulo 11 with weights 2 to 9 from the right, as in cnpjValido. For the short input "123": 3*2 +
// 2*3 + 1*4 = 16, 16 % 11 = 5, digit 6. The input must hold digits only, since any other character
// has a digitValue of -1; the length is not checked here.
int DigitoChaveNFe(const QString &chave43)
{
    int soma = 0, peso = 2;
    for (qsizetype i = chave43.size() - 1; i >= 0; --i) {
        soma += chave43[i].digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

// One signed document of a batch: its DOM node (for the signature) and its text.
struct NFeAutoridadeLocal::Documento {
    // doc and nfe are borrowed from the DocXml in tratar and are valid only while that object
    // lives.
    void *doc = nullptr;
    void *nfe = nullptr;
    // xml is the text written by xmlDe, chave is the Id of infNFe without its three leading
    // letters, and digest is the base64 text of DigestValue, not decoded.
    QString xml, chave, digest;
};

NFeAutoridadeLocal::NFeAutoridadeLocal(const TestPki &pki, bool outroHost)
{
    // outroHost chooses which of the two server certificates is presented; url names localhost in
    // either case.
    const TestCert &c = outroHost ? pki.servidorNomeErrado() : pki.servidor();
    m_http = std::make_unique<HttpsAuthority>(c.certPem, c.keyPem, pki.caPem());
    // A file path, not PEM text: conferirAssinatura gives it to OpenSSL as a file to load and
    // conferirComXmlsec passes it to a command line.
    m_caPem = pki.caPem();
    ligar();
}

NFeAutoridadeLocal::NFeAutoridadeLocal(const QString &certPem, const QString &keyPem, const QString &caPem, quint16 porta)
{
    // Same wiring as above, but with files and a port given by the caller.
    m_http = std::make_unique<HttpsAuthority>(certPem, keyPem, caPem, porta);
    m_caPem = caPem;
    ligar();
}

void NFeAutoridadeLocal::ligar()
{
    // libxml2 asks for its initialisation before threads use it, so it comes before the handler
    // that parses messages is installed.
    xmlInitParser();
    pastaSchemas = QCoreApplication::applicationDirPath() + QStringLiteral("/Schemas");
    // The handlers capture this, which is why the destructor takes them out before the members go
    // away.
    m_http->setRespondedor([this](const HttpsPedido &p) { return responder(p); });
    m_http->setRecusarCliente([this] {
        // antesDaConexao runs with m_mutex held, and the mutex is not recursive: the hook must not
        // call pedidos, limpar or setArquivoEstado, or it would block for good.
        std::lock_guard<std::mutex> l(m_mutex);
        if (antesDaConexao)
            antesDaConexao();
        return falha == CertificadoRecusado;
    });
    m_http->setDepoisDaResposta([this] {
        std::function<void(const PedidoNFe &, const QString &, bool)> f;
        PedidoNFe p;
        QString r;
        bool silencio;
        {
            // The callback and the last exchange are copied under the lock and the callback runs
            // after it is released. It may therefore call pedidos and the like, unlike the hooks
            // that run with the mutex held.
            std::lock_guard<std::mutex> l(m_mutex);
            f = depoisDaResposta;
            p = m_ultimo;
            r = m_ultimaResposta;
            silencio = m_ultimoSilencio;
        }
        if (f)
            f(p, r, silencio);
    });
}

NFeAutoridadeLocal::~NFeAutoridadeLocal()
{
    // The order matters: the handlers come out first, then the server is destroyed, and only then
    // are the schemas freed, because conferirSchema uses them while a request is being answered.
    m_http->setRespondedor({});
    m_http->setDepoisDaResposta({});
    m_http->setRecusarCliente({});
    m_http.reset();
    // m_schemas holds untyped pointers, so each one needs the cast to be released by the matching
    // libxml2 function.
    for (void *s : std::as_const(m_schemas))
        xmlSchemaFree(static_cast<xmlSchemaPtr>(s));
}

QString NFeAutoridadeLocal::url(const QString &servico) const
{
    // The last part of the path is the service's name with an ending that responder cuts off
    // again: "/ws/NFeAutorizacao4.asmx" leads to the table entry NFeAutorizacao4.
    return QStringLiteral("https://localhost:%1/ws/%2.asmx").arg(port()).arg(servico);
}

QString NFeAutoridadeLocal::tabelaServicos(const QString &familia, const QString &uf, const QString &amb) const
{
    // Builds one INI section, headed by family, state and environment, with a line per service and
    // layout. The two 2.00 reception addresses have no entry in servicos(), so a request to them
    // gets the unknown service answer unless its SOAPAction names a known one.
    return QStringLiteral("[%1_%2_%3]\n").arg(familia, uf, amb) +
           QStringLiteral("NfeStatusServico_3.10=%1\n").arg(url(QStringLiteral("NfeStatusServico2"))) +
           QStringLiteral("NfeAutorizacao_3.10=%1\n").arg(url(QStringLiteral("NfeAutorizacao"))) +
           QStringLiteral("NFeRetAutorizacao_3.10=%1\n").arg(url(QStringLiteral("NfeRetAutorizacao"))) +
           QStringLiteral("NfeRecepcao_2.00=%1\n").arg(url(QStringLiteral("NfeRecepcao2"))) +
           QStringLiteral("NfeRetRecepcao_2.00=%1\n").arg(url(QStringLiteral("NfeRetRecepcao2"))) +
           QStringLiteral("NfeInutilizacao_3.10=%1\n").arg(url(QStringLiteral("NfeInutilizacao2"))) +
           QStringLiteral("NfeConsultaProtocolo_3.10=%1\n").arg(url(QStringLiteral("NfeConsulta2"))) +
           QStringLiteral("RecepcaoEvento_1.00=%1\n").arg(url(QStringLiteral("RecepcaoEvento"))) +
           QStringLiteral("NfeStatusServico_4.00=%1\n").arg(url(QStringLiteral("NFeStatusServico4"))) +
           QStringLiteral("NfeAutorizacao_4.00=%1\n").arg(url(QStringLiteral("NFeAutorizacao4"))) +
           QStringLiteral("NfeRetAutorizacao_4.00=%1\n").arg(url(QStringLiteral("NFeRetAutorizacao4"))) +
           QStringLiteral("NfeConsultaProtocolo_4.00=%1\n").arg(url(QStringLiteral("NFeConsultaProtocolo4"))) +
           QStringLiteral("NfeInutilizacao_4.00=%1\n").arg(url(QStringLiteral("NFeInutilizacao4"))) +
           QStringLiteral("RecepcaoEvento_4.00=%1\n").arg(url(QStringLiteral("NFeRecepcaoEvento4")));
}

QList<PedidoNFe> NFeAutoridadeLocal::pedidos() const
{
    // Returns a copy made under the lock, so the caller's list does not change while further
    // requests arrive.
    std::lock_guard<std::mutex> l(m_mutex);
    return m_pedidos;
}

void NFeAutoridadeLocal::limpar()
{
    // Empties the log of requests only. Protocols, used numbers, batches and voided ranges stay,
    // so a document authorised before is still a duplicate afterwards.
    std::lock_guard<std::mutex> l(m_mutex);
    m_pedidos.clear();
}

bool NFeAutoridadeLocal::foraDoPrazoDeCancelamento(const QString &protocolo) const
{
    // 24 hours from the authorisation to the cancellation's reception, as the states allow at most.
    const QDateTime autorizada = QDateTime::fromString(campo(protocolo, QStringLiteral("dhRecbto")), Qt::ISODate);
    // relogio, when set, supplies the time of reception, so a cancellation can be made late
    // without waiting. The dhRecbto it is compared with came from agora, which uses the machine's
    // clock.
    const QDateTime recebida = relogio ? relogio() : QDateTime::currentDateTimeUtc();
    // Exactly 24 hours still pass; one second more does not. A protocol without a readable date is
    // not treated as late.
    return autorizada.isValid() && autorizada.secsTo(recebida) > 24 * 3600;
}

// The UTC clock is moved back three hours and the offset is written by hand, so 15:00 UTC comes
// out as 12:00:00-03:00. relogio has no effect here, although the deadline checks follow it.
QString NFeAutoridadeLocal::agora() const
{
    // Brasília's time, as the offset beside it says, whatever the machine's zone.
    return QDateTime::currentDateTimeUtc().addSecs(-3 * 3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("-03:00");
}

QString NFeAutoridadeLocal::envelope(const PedidoNFe &p, const QString &resultado, const QString &mensagem) const
{
    // Wraps a finished answer in the SOAP envelope. The settings prefixo, outraCaixa and escapado
    // change how the same answer is written, for clients that must read more than one form.
    QString msg = mensagem;
    // The pattern needs a letter after the bracket or the slash, so a CDATA section or a
    // processing instruction is left alone: "<cStat>" becomes "<ns2:cStat>" and "</cStat>" becomes
    // "</ns2:cStat>".
    if (prefixo) {
        // Every element of the message under "ns2:", its namespace declared once.
        msg.replace(QRegularExpression(QStringLiteral("<(/?)([A-Za-z])")), QStringLiteral("<\\1ns2:\\2"));
        msg.replace(QStringLiteral(" xmlns=\""), QStringLiteral(" xmlns:ns2=\""));
    }
    const Servico *sv = servicoDe(p.servico);
    // At 4.00 the table's name for the result element replaces the one the caller gave; at 3.10
    // the caller's name is used.
    const QString res = sv && sv->versao == QLatin1String("4.00") ? sv->resultado : resultado;
    // Only the first letter changes: nfeResultMsg is sent as NfeResultMsg.
    const QString nome = outraCaixa ? res.left(1).toUpper() + res.mid(1) : res;
    // Done after the prefixes were added, as escaping hides the tags. The message then travels as
    // the text of the result element and the client has to unescape it before parsing.
    const QString conteudo = escapado ? escapar(msg) : msg;
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>") +
           QStringLiteral("<%1 xmlns=\"%2/wsdl/%3\">").arg(nome, kNs, p.servico) + conteudo +
           QStringLiteral("</%1></soap:Body></soap:Envelope>").arg(nome);
}

QString NFeAutoridadeLocal::schemaDe(const QString &nome, const QString &versao) const
{
    // The name and the version make the file: enviNFe and 4.00 give enviNFe_v4.00.xsd in
    // pastaSchemas.
    return pastaSchemas + QLatin1Char('/') + nome + QStringLiteral("_v") + versao + QStringLiteral(".xsd");
}

QString NFeAutoridadeLocal::conferirSchema(const QString &mensagem, const QString &arquivo)
{
    // Returns an empty text when the message is valid and the reasons otherwise. Parsed schemas
    // are cached by path until the destructor frees them; responder holds m_mutex around this, so
    // the cache has no lock of its own.
    xmlSchemaPtr schema = static_cast<xmlSchemaPtr>(m_schemas.value(arquivo));
    if (!schema) {
        // A missing file is not remembered, so it is found once it has been put in place. Until
        // then each message that needs it is refused with this text.
        if (!QFileInfo::exists(arquivo))
            return QStringLiteral("schema %1 não encontrado").arg(arquivo);
        // The program in this process may restrict what libxml2 loads; the schema's own includes
        // are loaded here while its client waits for the answer (once per file).
        const xmlExternalEntityLoader antes = xmlGetExternalEntityLoader();
        // The loader is one setting for the whole process, so the previous one is put back right
        // after the parse, before the result is even looked at.
        xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(QFile::encodeName(arquivo).constData());
        schema = xmlSchemaParse(pc);
        xmlSchemaFreeParserCtxt(pc);
        xmlSetExternalEntityLoader(antes);
        // A schema that failed to parse stays out of the cache and is tried again with the next
        // message.
        if (!schema)
            return QStringLiteral("schema %1 ilegível").arg(arquivo);
        m_schemas.insert(arquivo, schema);
    }
    // The message is parsed as a document of its own here, so it has to declare its namespaces
    // itself and cannot lean on the envelope.
    DocXml doc(mensagem.toUtf8());
    if (!doc.d)
        return QStringLiteral("XML malformado");
    QString erros;
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
    // The last argument, the address of erros, comes back to the handler as u. The lambda captures
    // nothing because libxml2 takes a plain function pointer.
    xmlSchemaSetValidStructuredErrors(
        vc,
        [](void *u, xmlErrorPtr e) {
            QString &t = *static_cast<QString *>(u);
            // Stops adding once 600 characters are reached; one broken batch can bring a long run
            // of errors.
            if (t.size() < 600)
                t += QString::fromUtf8(e->message).trimmed() + QLatin1String("; ");
        },
        &erros);
    // 0 means valid, a positive value a validation error and a negative one an internal failure,
    // so only 0 is accepted.
    const int r = xmlSchemaValidateDoc(vc, doc.d);
    xmlSchemaFreeValidCtxt(vc);
    if (r == 0)
        return QString();
    // Without this fallback, a failure that reported no message would return an empty text, which
    // the caller reads as valid.
    return erros.isEmpty() ? QStringLiteral("inválido") : erros;
}

QString NFeAutoridadeLocal::conferirAssinatura(void *docv, void *sigv) const
{
    // Three links have to hold: the digest ties the content to SignedInfo, the certificate has to
    // chain to m_caPem, and its key has to verify SignedInfo. The first failure is described in
    // the result; an empty result means that all three held. Used alike for documents, voiding
    // requests and events.
    xmlDocPtr doc = static_cast<xmlDocPtr>(docv);
    xmlNodePtr sig = static_cast<xmlNodePtr>(sigv);
    xmlNodePtr info = filho(sig, "SignedInfo");
    xmlNodePtr ref = filho(info, "Reference");
    xmlNodePtr valor = filho(sig, "SignatureValue");
    xmlNodePtr cert = filho(filho(filho(sig, "KeyInfo"), "X509Data"), "X509Certificate");
    if (!info || !ref || !valor || !cert)
        return QStringLiteral("assinatura incompleta");
    const QString uri = atributo(ref, "URI");
    // A reference has the form "#" plus the Id of the signed element. Any other form leaves alvo
    // null and is refused.
    xmlNodePtr alvo = uri.startsWith(QLatin1Char('#')) ? porId(xmlDocGetRootElement(doc), uri.mid(1)) : nullptr;
    if (!alvo)
        return QStringLiteral("a referência %1 não existe").arg(uri);
    // The signature is left out of what is digested, because it cannot contain a digest of itself.
    // This matters when it lies inside the element it refers to.
    const QByteArray digest = QCryptographicHash::hash(c14n(doc, alvo, sig), QCryptographicHash::Sha1);
    if (digest != base64(textoDe(filho(ref, "DigestValue"))))
        return QStringLiteral("DigestValue não corresponde ao conteúdo de %1").arg(uri);
    const QByteArray der = base64(textoDe(cert));
    // d2i_X509 moves the pointer it is given past what it has read, so it gets a separate variable
    // and der keeps its start.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x)
        return QStringLiteral("certificado da assinatura ilegível");
    QString erro;
    // The signer's certificate must come from the trusted authority.
    X509_STORE *loja = X509_STORE_new();
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    // The steps run in this order and stop at the first failure. No intermediate certificates are
    // passed, so the issuers needed must be in the file of m_caPem. X509_verify_cert also checks
    // the validity period, by the machine's clock and not by relogio.
    if (X509_STORE_load_locations(loja, QFile::encodeName(m_caPem).constData(), nullptr) != 1 ||
        X509_STORE_CTX_init(ctx, loja, x, nullptr) != 1 || X509_verify_cert(ctx) != 1)
        erro = QStringLiteral("certificado da assinatura não confiável");
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(loja);
    if (erro.isEmpty()) {
        // SignedInfo is canonicalised where it stands, so that the signature namespace it inherits
        // from its parent is written on it, as it was when it was signed.
        const QByteArray assinado = c14n(doc, info, nullptr);
        const QByteArray sv = base64(textoDe(valor));
        // A borrowed pointer that belongs to x: it is not freed here, and x must live until the
        // verification is done.
        EVP_PKEY *chave = X509_get0_pubkey(x);
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and may return a negative value
        // on errors, so each call is compared with 1 and not merely tested for nonzero.
        if (!chave || EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, chave) != 1 ||
            EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(sv.constData()), size_t(sv.size()),
                             reinterpret_cast<const unsigned char *>(assinado.constData()), size_t(assinado.size())) != 1)
            erro = QStringLiteral("SignatureValue não confere com o SignedInfo");
        EVP_MD_CTX_free(md);
    }
    // No return stands between the parse and this line, so the certificate is released on each
    // path.
    X509_free(x);
    return erro;
}

QString NFeAutoridadeLocal::conferirComXmlsec(const QString &nfe) const
{
    // A second opinion from another implementation than ours: what passes here but not there
    // would be refused by a state whose verifier is neither.
    QTemporaryFile f(QDir::tempPath() + QStringLiteral("/nfeaut-XXXXXX.xml"));
    // The flush is needed because another process reads the file. The file lives until f goes out
    // of scope, by which time xmlsec1 has ended.
    if (!f.open() || f.write(nfe.toUtf8()) < 0 || !f.flush())
        return QStringLiteral("xmlsec1: arquivo temporário");
    QProcess x;
    // The reason for a refusal may come on the error channel; merged, it ends up in the text read
    // below.
    x.setProcessChannelMode(QProcess::MergedChannels);
    // Without a DTD xmlsec1 does not know which attribute is an identifier either, so the option
    // names the Id of infNFe in the NF-e namespace. Without it the reference "#NFe..." could not
    // be resolved.
    x.start(QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"), kNs + QStringLiteral(":infNFe"),
                                        QStringLiteral("--trusted-pem"), m_caPem, f.fileName()});
    // The program has to be installed and on the path: this text comes back as an error, and
    // protocolo then refuses the document with 297.
    if (!x.waitForStarted(10000))
        return QStringLiteral("xmlsec1 não pôde ser executado");
    // responder holds m_mutex while this waits, so other requests wait as well, here for up to 30
    // seconds.
    if (!x.waitForFinished(30000)) {
        x.kill();
        x.waitForFinished(5000);
        return QStringLiteral("xmlsec1 não terminou");
    }
    // The exit code has no meaning after a crash, so the manner of ending is tested with it.
    if (x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0)
        return QString();
    const QString saida = QString::fromUtf8(x.readAll()).simplified();
    return QStringLiteral("xmlsec1: ") + saida.left(300);
}

int NFeAutoridadeLocal::conferirDocumento(const Documento &d, const PedidoNFe &p, QString &motivo) const
{
    // Returns the code of the first rule broken, with its detail in motivo, or 0. The order
    // decides what the client sees when several things are wrong: signature, emitter, key,
    // environment, time, values, QR code and card data, then earlier use of the number. It reads
    // the records but does not change them; protocolo does that.
    const QString &x = d.xml;
    const QString ide = campo(x, QStringLiteral("ide"));
    const QString emitente = campo(x, QStringLiteral("emit"));
    xmlNodePtr sig = filho(static_cast<xmlNodePtr>(d.nfe), "Signature");
    const QString erroAssinatura = sig ? conferirAssinatura(d.doc, sig) : QStringLiteral("documento sem assinatura");
    if (!erroAssinatura.isEmpty()) {
        motivo = erroAssinatura;
        return 297;
    }
    const QString cnpj = digitos(campo(emitente, QStringLiteral("CNPJ")));
    if (!cnpjValido(cnpj)) {
        motivo = cnpj;
        return 207;
    }
    // Only the first eight digits, the base of the CNPJ, have to agree. Branches of one company
    // share them, so the certificate of branch 0001 may sign for branch 0002.
    if (cnpj.left(8) != digitos(p.clientCNPJ).left(8) || cnpj.size() != 14) {
        motivo = QStringLiteral("emitente %1, certificado %2").arg(cnpj, p.clientCNPJ);
        return 213;
    }
    const QString &ch = d.chave;
    // The length is tested first, then the last of the 44 digits against the one computed from the
    // 43 before it.
    if (ch.size() != 44 || DigitoChaveNFe(ch.left(43)) != ch.right(1).toInt()) {
        motivo = ch;
        return 236;
    }
    const QString dhEmi = campo(ide, QStringLiteral("dhEmi"));
    // Characters 2-3 and 5-6 of the date, which is written yyyy-MM-dd, give the yyMM part of the
    // key.
    const QString aamm = dhEmi.mid(2, 2) + dhEmi.mid(5, 2);
    // The key is built again from the fields: 2 digits of cUF, 4 of yyMM, 14 of CNPJ, 2 of mod, 3
    // of serie, 9 of nNF, 1 of tpEmis, 8 of cNF and 1 of cDV, 44 in all. Fields without leading
    // zeros are padded: serie 1 becomes 001 and number 123 becomes 000000123.
    const QString esperada = campo(ide, QStringLiteral("cUF")) + aamm + cnpj + campo(ide, QStringLiteral("mod")) +
                             campo(ide, QStringLiteral("serie")).rightJustified(3, QLatin1Char('0')) +
                             campo(ide, QStringLiteral("nNF")).rightJustified(9, QLatin1Char('0')) +
                             campo(ide, QStringLiteral("tpEmis")) +
                             campo(ide, QStringLiteral("cNF")).rightJustified(8, QLatin1Char('0')) +
                             campo(ide, QStringLiteral("cDV"));
    if (esperada != ch) {
        motivo = QStringLiteral("chave %1, campos %2").arg(ch, esperada);
        return 502;
    }
    if (campo(ide, QStringLiteral("tpAmb")) != ambiente) {
        motivo = QStringLiteral("tpAmb %1, ambiente %2").arg(campo(ide, QStringLiteral("tpAmb")), ambiente);
        return 252;
    }
    // An NFC-e is issued at the moment of the sale: more than five minutes off the reception is
    // refused (off-line documents may come later, never from the future).
    const QDateTime emissao = QDateTime::fromString(dhEmi, Qt::ISODate);
    // The same clock rule as for cancellations: relogio if set, else the machine's.
    const QDateTime agoraUtc = relogio ? relogio() : QDateTime::currentDateTimeUtc();
    // Other models, and a dhEmi that cannot be read as a date, skip the time rule.
    if (campo(ide, QStringLiteral("mod")) == QLatin1String("65") && emissao.isValid()) {
        // Positive when the document was issued before now. Issued at 10:00:00 and received at
        // 10:05:00 it is 300 and passes; one second later it is 301 and gives 704. The offset in
        // dhEmi is taken into account by secsTo.
        const qint64 atraso = emissao.secsTo(agoraUtc);
        if (atraso < -300) {
            motivo = QStringLiteral("dhEmi %1").arg(dhEmi);
            return 703;
        }
        // Only the normal emission type is bound to this limit; a document issued off-line reaches
        // the authority late by nature.
        if (atraso > 300 && campo(ide, QStringLiteral("tpEmis")) == QLatin1String("1")) {
            motivo = QStringLiteral("dhEmi %1").arg(dhEmi);
            return 704;
        }
    }
    // Each item's quantity x price, then every total against the items.
    if (const int valores = conferirValores(x, motivo))
        return valores;
    // The totals are the items' sums.
    {
        // These sums are in whole cents through centavos, where conferirValores works in
        // hundredths of a cent.
        static const QRegularExpression det(QStringLiteral("<det nItem=\"\\d+\">(.*?)</det>"),
                                            QRegularExpression::DotMatchesEverythingOption);
        qint64 vProd = 0, vBC = 0, vICMS = 0, vBCST = 0, vST = 0, vDesc = 0, vFrete = 0, vSeg = 0, vOutro = 0;
        for (auto it = det.globalMatch(x); it.hasNext();) {
            const QString item = it.next().captured(1);
            const QString prod = campo(item, QStringLiteral("prod"));
            vProd += centavos(campo(prod, QStringLiteral("vProd")));
            vDesc += centavos(campo(prod, QStringLiteral("vDesc")));
            vFrete += centavos(campo(prod, QStringLiteral("vFrete")));
            vSeg += centavos(campo(prod, QStringLiteral("vSeg")));
            vOutro += centavos(campo(prod, QStringLiteral("vOutro")));
            // The ICMS group is cut out first because other taxes of the item may have a vBC of
            // their own.
            const QString icms = campo(item, QStringLiteral("ICMS"));
            vBC += centavos(campo(icms, QStringLiteral("vBC")));
            vICMS += centavos(campo(icms, QStringLiteral("vICMS")));
            vBCST += centavos(campo(icms, QStringLiteral("vBCST")));
            vST += centavos(campo(icms, QStringLiteral("vICMSST")));
        }
        const QString tot = campo(campo(x, QStringLiteral("total")), QStringLiteral("ICMSTot"));
        const auto t = [&](const char *n) { return centavos(campo(tot, QString::fromLatin1(n))); };
        // Pairs each total with the sum of the items and the code for a mismatch. The order of the
        // rows is the order of the answers: when vBC and vProd are both wrong, 531 is returned.
        const struct {
            int codigo;
            const char *nome;
            qint64 soma;
        } somas[] = {{531, "vBC", vBC}, {532, "vICMS", vICMS}, {533, "vBCST", vBCST}, {534, "vST", vST},
                     {564, "vProd", vProd}, {565, "vDesc", vDesc}};
        for (const auto &s : somas)
            if (t(s.nome) != s.soma) {
                motivo = QStringLiteral("%1 %2, itens %3").arg(QLatin1String(s.nome)).arg(t(s.nome)).arg(s.soma);
                return s.codigo;
            }
        // Built from the totals as declared, not from the sums; fields the document does not have
        // count as 0.
        const qint64 vNF = t("vProd") - t("vDesc") - t("vICMSDeson") + t("vST") + t("vFCPST") + t("vFrete") + t("vSeg") +
                           t("vOutro") + t("vII") + t("vIPI") + t("vIPIDevol");
        if (t("vNF") != vNF) {
            motivo = QStringLiteral("vNF %1, calculado %2").arg(t("vNF")).arg(vNF);
            return 610;
        }
        Q_UNUSED(vFrete);
        Q_UNUSED(vSeg);
        Q_UNUSED(vOutro);
    }
    // Model 65 is the NFC-e, the one that carries a QR code.
    if (campo(ide, QStringLiteral("mod")) == QLatin1String("65")) {
        const int q = conferirQRCode(d, motivo);
        if (q != 0)
            return q;
        // A card payment of an NFC-e tells its card group.
        static const QRegularExpression detPag(QStringLiteral("<detPag>(.*?)</detPag>"),
                                               QRegularExpression::DotMatchesEverythingOption);
        for (auto it = detPag.globalMatch(x); it.hasNext();) {
            const QString pg = it.next().captured(1);
            const QString tPag = campo(pg, QStringLiteral("tPag"));
            // Types 03 and 04 are the credit and the debit card; other payments are not asked for
            // a card group.
            if ((tPag == QLatin1String("03") || tPag == QLatin1String("04")) && !pg.contains(QLatin1String("<card>"))) {
                motivo = QStringLiteral("tPag %1 sem o grupo card").arg(tPag);
                return 391;
            }
        }
    }
    // Identifies a document by emitter, model, series and number. Passing through an integer drops
    // leading zeros, so series "001" and "1" are the same. protocolo and the voiding branch of
    // tratar build the same form; a change in one place alone would make duplicates and voided
    // numbers go unnoticed.
    const QString numero = cnpj + QLatin1Char('|') + campo(ide, QStringLiteral("mod")) + QLatin1Char('|') +
                           QString::number(campo(ide, QStringLiteral("serie")).toInt()) + QLatin1Char('|') +
                           QString::number(campo(ide, QStringLiteral("nNF")).toLongLong());
    if (m_protocolos.contains(ch)) {
        // A document already on record is a duplicate: 205 when it had been denied, 204 otherwise,
        // which includes one cancelled since. The detail gives the receipt of the batch that first
        // brought it.
        const int st = situacao.value(ch, 100);
        motivo = QStringLiteral("[nRec:%1]").arg(m_recibos.value(ch));
        return st == 110 || st == 301 || st == 302 || st == 303 ? 205 : 204;
    }
    // Filled by the voiding branch of tratar, one entry per number of a range.
    if (m_inutilizados.contains(numero)) {
        motivo = QString();
        return 206;
    }
    // The same number under another key is a different document trying to take a number in use.
    // The detail names the key and the receipt that hold it.
    if (m_numeros.contains(numero) && m_numeros.value(numero) != ch) {
        motivo = QStringLiteral("[chNFe:%1][nRec:%2]").arg(m_numeros.value(numero), m_recibos.value(m_numeros.value(numero)));
        return 539;
    }
    return 0;
}

int NFeAutoridadeLocal::conferirQRCode(const Documento &d, QString &motivo) const
{
    // Tells three forms apart: "p=" with version 2 or 3, and the older list of named parameters.
    // Returns 0, or the code with its detail in motivo.
    QString qr = campo(campo(d.xml, QStringLiteral("infNFeSupl")), QStringLiteral("qrCode")).trimmed();
    // campo returns raw text, so the marks are still there: nine characters in front and three
    // behind.
    if (qr.startsWith(QLatin1String("<![CDATA[")))
        qr = qr.mid(9).chopped(3).trimmed();
    // Outside CDATA the separators arrive escaped. The hash is computed over the plain form, so
    // this has to come before any comparison.
    qr.replace(QLatin1String("&amp;"), QLatin1String("&"));
    if (qr.isEmpty()) {
        motivo = QStringLiteral("qrCode ausente");
        return 394;
    }
    // The addresses the state publishes for its consultations, by QR code and by key.
    if (!urlQRCode.isEmpty() && qr.section(QLatin1Char('?'), 0, 0).compare(urlQRCode, Qt::CaseInsensitive) != 0) {
        motivo = qr.section(QLatin1Char('?'), 0, 0);
        return 395;
    }
    // Compared for layout 4.00 documents only, and, like the QR code's address, only when an
    // expected address has been set.
    const QString urlDoc = campo(campo(d.xml, QStringLiteral("infNFeSupl")), QStringLiteral("urlChave")).trimmed();
    if (!urlChave.isEmpty() && d.xml.contains(QLatin1String("versao=\"4.00\"")) &&
        urlDoc.compare(urlChave, Qt::CaseInsensitive) != 0) {
        motivo = urlDoc;
        return 878;
    }
    const QString ide = campo(d.xml, QStringLiteral("ide"));
    const QString tpAmb = campo(ide, QStringLiteral("tpAmb"));
    // Kept as text: the QR code must repeat the value exactly as the document writes it, so "10.0"
    // does not equal "10.00".
    const QString vNF = campo(campo(d.xml, QStringLiteral("ICMSTot")), QStringLiteral("vNF"));
    const bool offline = campo(ide, QStringLiteral("tpEmis")) == QLatin1String("9");
    // The two digits of the day within the issue date, the form used in the off-line codes.
    const QString dia = campo(ide, QStringLiteral("dhEmi")).mid(8, 2);
    const auto sha1 = [](const QString &t) {
        // Upper-case hexadecimal, and the comparisons below mind the case, so a hash sent in lower
        // case is refused.
        return QString::fromLatin1(QCryptographicHash::hash(t.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
    };
    // Compared as numbers, so "000001" and "1" are the same identifier. The empty test keeps a
    // missing one from passing as 0.
    const auto mesmoId = [this](const QString &id) { return id.toLongLong() == idCSC.toLongLong() && !id.isEmpty(); };
    const qsizetype q = qr.indexOf(QLatin1Char('?'));
    const QString params = q >= 0 ? qr.mid(q + 1) : QString();
    if (params.startsWith(QLatin1String("p="))) {
        const QString texto = params.mid(2);
        const QStringList f = texto.split(QLatin1Char('|'));
        // value() gives an empty text past the end of the list, so a short code is refused with
        // 397 and no index runs out of range.
        if (f.value(0) != d.chave || f.value(2) != tpAmb) {
            motivo = QStringLiteral("chave ou ambiente do QR-Code: ") + texto;
            return 397;
        }
        if (f.value(1) == QLatin1String("2")) {
            // Position of the CSC identifier. On-line the fields are key, version, environment,
            // identifier, hash: position 3 of 5. Off-line the day, the value and the digest come
            // before it: position 6 of 8. The size test that follows makes the direct indexing
            // possible.
            const int nId = offline ? 6 : 3;
            if (f.size() != nId + 2) {
                motivo = QStringLiteral("parâmetros do QR-Code versão 2: ") + texto;
                return 397;
            }
            if (offline) {
                // The hexadecimal of the base64 text itself, not of the bytes it encodes: the
                // characters "AB" become "4142".
                const QString digHex = QString::fromLatin1(d.digest.toLatin1().toHex());
                if (f[3] != dia || f[4] != vNF || f[5].toLower() != digHex) {
                    motivo = QStringLiteral("dia, valor ou digest do QR-Code off-line: ") + texto;
                    return 397;
                }
            }
            if (!mesmoId(f[nId])) {
                motivo = QStringLiteral("identificador do CSC %1").arg(f[nId]);
                return 462;
            }
            // The hash covers the fields up to the identifier, joined by bars, with the CSC
            // appended directly and no bar between. The CSC itself is not part of the code; only
            // its number is.
            const QString base = f.mid(0, nId + 1).join(QLatin1Char('|'));
            if (f.last() != sha1(base + csc)) {
                motivo = QStringLiteral("hash %1").arg(f.last());
                return 464;
            }
            return 0;
        }
        if (f.value(1) == QLatin1String("3")) {
            // The on-line form of version 3 has neither identifier nor hash, so three fields are
            // all it may have.
            if (!offline) {
                if (f.size() != 3) {
                    motivo = QStringLiteral("o QR-Code versão 3 on-line leva só chave, versão e ambiente: ") + texto;
                    return 397;
                }
                return 0;
            }
            // Eight fields, the last one being the signature; the seven before it are the signed
            // text.
            if (f.size() != 8 || f[3] != dia || f[4] != vNF) {
                motivo = QStringLiteral("parâmetros do QR-Code versão 3 off-line: ") + texto;
                return 397;
            }
            // Signed by the emitter's certificate: the one of the document's signature.
            // The one form of the technical note: SHA-1 with RSA over the text before the
            // signature, without its last separator (as the version 2 hash is made).
            const QString semUltimo = f.mid(0, 7).join(QLatin1Char('|'));
            // conferirDocumento has already verified the document's signature and the chain of
            // this certificate before it calls here, so neither is repeated.
            xmlNodePtr cert = filho(filho(filho(filho(static_cast<xmlNodePtr>(d.nfe), "Signature"), "KeyInfo"), "X509Data"),
                                    "X509Certificate");
            const QByteArray der = base64(textoDe(cert));
            const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
            X509 *x = d2i_X509(nullptr, &p, long(der.size()));
            bool ok = false;
            const QByteArray sv = base64(f[7]);
            {
                EVP_MD_CTX *c = EVP_MD_CTX_new();
                const QByteArray dados = semUltimo.toUtf8();
                // x is tested first, as an unreadable certificate leaves it null and there would
                // be no key to take. Both contexts are then released whatever the outcome.
                ok = x && EVP_DigestVerifyInit(c, nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(x)) == 1 &&
                     EVP_DigestVerify(c, reinterpret_cast<const unsigned char *>(sv.constData()), size_t(sv.size()),
                                      reinterpret_cast<const unsigned char *>(dados.constData()), size_t(dados.size())) == 1;
                EVP_MD_CTX_free(c);
            }
            X509_free(x);
            if (!ok) {
                motivo = QStringLiteral("assinatura do QR-Code versão 3 off-line");
                return 464;
            }
            return 0;
        }
        motivo = QStringLiteral("versão %1").arg(f.value(1));
        return 398;
    }
    // Version 1 (layout 3.10): the parameters up to cIdToken hashed with the CSC.
    const qsizetype h = params.indexOf(QLatin1String("&cHashQRCode="));
    // The position of the hash parameter is also where the hashed text ends, so a code without it
    // cannot be checked.
    if (!params.startsWith(QLatin1String("chNFe=")) || h < 0) {
        motivo = QStringLiteral("QR-Code sem parâmetros reconhecíveis: ") + qr;
        return 398;
    }
    // Split at the first equals sign only, so a value may contain further ones. When a name is
    // repeated the last value stays.
    QHash<QString, QString> v;
    for (const QString &kv : params.split(QLatin1Char('&')))
        v.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    if (v.value(QStringLiteral("nVersao")) != QLatin1String("100")) {
        motivo = QStringLiteral("nVersao %1").arg(v.value(QStringLiteral("nVersao")));
        return 398;
    }
    // digVal has the same form as in version 2: the hexadecimal of the base64 text.
    if (v.value(QStringLiteral("chNFe")) != d.chave || v.value(QStringLiteral("tpAmb")) != tpAmb ||
        v.value(QStringLiteral("vNF")) != vNF ||
        v.value(QStringLiteral("digVal")).toLower() != QString::fromLatin1(d.digest.toLatin1().toHex())) {
        motivo = QStringLiteral("parâmetros do QR-Code: ") + params;
        return 397;
    }
    if (!mesmoId(v.value(QStringLiteral("cIdToken")))) {
        motivo = QStringLiteral("cIdToken %1").arg(v.value(QStringLiteral("cIdToken")));
        return 462;
    }
    // The text is hashed as it was sent, up to but not including "&cHashQRCode=", with the CSC
    // appended. It is not rebuilt from the parsed values, so the sender's order of the parameters
    // counts.
    if (v.value(QStringLiteral("cHashQRCode")) != sha1(params.left(h) + csc)) {
        motivo = QStringLiteral("cHashQRCode %1").arg(v.value(QStringLiteral("cHashQRCode")));
        return 464;
    }
    return 0;
}

QString NFeAutoridadeLocal::protocolo(const Documento &d, int i, const QString &tpAmb, const QString &cUF,
                                      const QString &versao)
{
    QString detalhe;
    // m_ultimo supplies the CNPJ of the client's certificate, which is why responder stores the
    // request there before it calls tratar.
    int st = conferirDocumento(d, m_ultimo, detalhe);
    // The status set for this position in the batch applies only to a document that passed the
    // checks; a real fault is not hidden by it. Without a setting it is 100.
    if (st == 0)
        st = statusDocumentos.value(i, 100);
    // xmlsec1 runs only for a document about to be recorded, authorised or denied. If it
    // disagrees, the document becomes a 297 and nothing is kept.
    if (st == 100 || st == 110 || st == 301 || st == 302 || st == 303) {
        const QString erro = conferirComXmlsec(d.xml);
        if (!erro.isEmpty()) {
            st = 297;
            detalhe = erro;
        }
    }
    // Evaluated again because the check above may have changed st. Denied documents (110, 301,
    // 302, 303) count too: they get a protocol and their number is used up.
    const bool processado = st == 100 || st == 110 || st == 301 || st == 302 || st == 303;
    // State, a 5 and the sequence in twelve digits make fifteen: state 35 and sequence 7 give
    // 355000000000007. The sequence moves on only when a protocol is given.
    const QString nProt =
        processado ? cUF + QStringLiteral("5") + QString::number(++m_seq).rightJustified(12, QLatin1Char('0')) : QString();
    // With digValErrado the answer carries a fixed digest in place of the document's, so a client
    // that compares the two will see a difference.
    const QString dig = digValErrado ? QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=") : d.digest;
    // The detail goes only with a refusal. It is escaped because it may quote the document, and it
    // is the last value put into the text below, so a percent sign in it is not taken for a place
    // marker.
    const QString xMotivo = detalhe.isEmpty() || processado ? motivo(st) : motivo(st) + QLatin1Char(' ') + escapar(detalhe);
    const QString prot = QStringLiteral("<protNFe versao=\"%5\"><infProt Id=\"ID%1\"><tpAmb>%2</tpAmb>"
                                        "<verAplic>%6</verAplic><chNFe>%3</chNFe><dhRecbto>%4</dhRecbto>")
                             .arg(nProt.isEmpty() ? d.chave : nProt, tpAmb, d.chave, agora(), versao,
                                  versao == QLatin1String("4.00") ? QStringLiteral("SP_NFCE_PL_009_V4")
                                                                  : QStringLiteral("SP_NFCE_PL_008i2")) +
                         (nProt.isEmpty() ? QString() : QStringLiteral("<nProt>%1</nProt>").arg(nProt)) +
                         QStringLiteral("<digVal>%1</digVal><cStat>%2</cStat><xMotivo>%3</xMotivo></infProt></protNFe>")
                             .arg(dig)
                             .arg(st)
                             .arg(xMotivo);
    // Recorded before the next document of the batch is looked at, so a second copy in the same
    // batch already gets 204. The key of m_numeros must have the form that conferirDocumento looks
    // up.
    if (processado) {
        m_protocolos.insert(d.chave, prot);
        situacao.insert(d.chave, st);
        const QString ide = campo(d.xml, QStringLiteral("ide"));
        m_numeros.insert(digitos(campo(campo(d.xml, QStringLiteral("emit")), QStringLiteral("CNPJ"))) + QLatin1Char('|') +
                             campo(ide, QStringLiteral("mod")) + QLatin1Char('|') +
                             QString::number(campo(ide, QStringLiteral("serie")).toInt()) + QLatin1Char('|') +
                             QString::number(campo(ide, QStringLiteral("nNF")).toLongLong()),
                         d.chave);
    }
    return prot;
}

std::pair<int, QByteArray> NFeAutoridadeLocal::responder(const HttpsPedido &h)
{
    // Held for the whole request, so requests are answered one at a time and the functions called
    // from here take no lock. antesDoPedido and validador run under it and must not call members
    // that lock it again.
    std::lock_guard<std::mutex> l(m_mutex);
    if (antesDoPedido)
        antesDoPedido();
    PedidoNFe p;
    p.clientSubject = h.clientSubject;
    p.clientCNPJ = h.clientCNPJ;
    QString acao = QString::fromUtf8(h.header("SOAPAction"));
    // The header's value usually comes in quotes, which would otherwise end up in the service's
    // name.
    acao.remove(QLatin1Char('"'));
    p.soapAction = acao;
    // Routed by the address, as the states' services are.
    p.servico = QString::fromUtf8(h.requestLine.split(' ').value(1)).section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    // From "POST /ws/NFeAutorizacao4.asmx" the steps above kept what follows the last slash and
    // precedes the dot. When that is not a known service, the last part of SOAPAction is tried.
    if (!servicoDe(p.servico) && !acao.isEmpty())
        p.servico = acao.section(QLatin1Char('/'), -1);
    const Servico *sv = servicoDe(p.servico);
    p.versaoServico = sv ? sv->versao : QString();
    // Fills the message and the versions in p. A text in p.erro leads to a SOAP fault below.
    p.erro = conferirEnvelope(h, sv, p);
    // Asked only about an envelope that was accepted, since the message may not have been cut out
    // otherwise.
    if (p.erro.isEmpty() && validador)
        p.erro = validador(p.servico, p.mensagem);

    QString resposta;
    int status = 200;
    // The failures come before the service: with either of them tratar does not run, so nothing is
    // authorised, recorded or saved.
    if (falha == Http500) {
        status = 500;
        resposta = QStringLiteral("<html><body>Internal Server Error</body></html>");
    } else if (falha == FalhaSOAP || !p.erro.isEmpty()) {
        // The fault goes out with status 500 and gives either the reason the request was refused
        // or, for the failure set on purpose, a general text.
        status = 500;
        resposta = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                                  "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
                                  "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                                  "<soap:Text xml:lang=\"pt\">") +
                   escapar(p.erro.isEmpty() ? QStringLiteral("Servidor indisponível") : p.erro) +
                   QStringLiteral("</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>");
    } else {
        // Has to come before tratar, because protocolo reads the client's CNPJ from m_ultimo.
        m_ultimo = p;
        resposta = tratar(p);
        // Saved before the answer leaves, so an authorisation is on record even when the client
        // does not receive it.
        gravarEstado();
    }
    m_pedidos.append(p);
    // Stored again because tratar may have filled in p.cUF, and because a request that ended in a
    // fault has not been stored yet.
    m_ultimo = p;
    m_ultimaResposta = resposta;
    // The request has been processed in full by now; only the answer is held back. A client then
    // faces a document that is authorised though it heard nothing, and has to find out by a query
    // or by sending it again.
    m_ultimoSilencio = falha == Silencio;
    m_http->setSilencioso(falha == Silencio);
    // The declaration has to change together with the bytes, or the client would decode them
    // wrongly. The HTML page of Http500 has no declaration and stays in UTF-8. m_ultimaResposta
    // keeps the text as it was before this change.
    if (respostaLatin1 && resposta.startsWith(QLatin1String("<?xml"))) {
        resposta.replace(QStringLiteral("encoding=\"utf-8\""), QStringLiteral("encoding=\"ISO-8859-1\""));
        return {status, resposta.toLatin1()};
    }
    return {status, resposta.toUtf8()};
}

namespace {
QJsonObject objeto(const QHash<QString, QString> &h)
{
    QJsonObject o;
    for (auto it = h.cbegin(); it != h.cend(); ++it)
        o.insert(it.key(), it.value());
    return o;
}
QHash<QString, QString> hash(const QJsonValue &v)
{
    // A missing entry or one of another kind gives an empty table, so a state file that lacks a
    // section can still be read.
    QHash<QString, QString> h;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        h.insert(it.key(), it.value().toString());
    return h;
}
QJsonArray lista(const QStringList &l) { return QJsonArray::fromStringList(l); }
QStringList textos(const QJsonValue &v)
{
    // As with hash, a missing list comes back empty.
    QStringList l;
    for (const QJsonValue &x : v.toArray())
        l << x.toString();
    return l;
}
} // namespace

void NFeAutoridadeLocal::setArquivoEstado(const QString &arquivo)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // The path is kept even when the file does not exist yet: the first saved state then creates
    // it.
    m_arquivoEstado = arquivo;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    // Does not go backwards, so numbers given out before the file was read are not given out
    // again. JSON numbers are doubles, exact for whole numbers up to 2^53.
    m_seq = qMax(m_seq, qint64(o.value(QStringLiteral("seq")).toDouble()));
    // The tables from here on replace what was in memory, while situacao and m_lotes below only
    // gain or overwrite single entries.
    m_protocolos = hash(o.value(QStringLiteral("protocolos")));
    m_numeros = hash(o.value(QStringLiteral("numeros")));
    m_recibos = hash(o.value(QStringLiteral("recibos")));
    m_eventos = hash(o.value(QStringLiteral("eventos")));
    const QJsonObject sit = o.value(QStringLiteral("situacao")).toObject();
    for (auto it = sit.begin(); it != sit.end(); ++it)
        situacao.insert(it.key(), it.value().toInt());
    const QStringList inut = textos(o.value(QStringLiteral("inutilizados")));
    m_inutilizados = QSet<QString>(inut.begin(), inut.end());
    const QStringList faixas = textos(o.value(QStringLiteral("faixas")));
    m_faixas = QSet<QString>(faixas.begin(), faixas.end());
    const QJsonObject lotes = o.value(QStringLiteral("lotes")).toObject();
    for (auto it = lotes.begin(); it != lotes.end(); ++it) {
        const QJsonObject x = it.value().toObject();
        Lote lote;
        lote.chaves = textos(x.value(QStringLiteral("chaves")));
        lote.protocolos = textos(x.value(QStringLiteral("protocolos")));
        // The count of queries is restored too, so a batch reported as being processed goes on
        // from where it was.
        lote.consultas = x.value(QStringLiteral("consultas")).toInt();
        m_lotes.insert(it.key(), lote);
    }
}

void NFeAutoridadeLocal::gravarEstado() const
{
    // Without a file the records live in memory only. The caller holds m_mutex; taking it here
    // would block.
    if (m_arquivoEstado.isEmpty())
        return;
    // The entries must have the names setArquivoEstado reads. The log of requests and the settings
    // are not part of the state.
    QJsonObject o;
    o.insert(QStringLiteral("seq"), double(m_seq));
    o.insert(QStringLiteral("protocolos"), objeto(m_protocolos));
    o.insert(QStringLiteral("numeros"), objeto(m_numeros));
    o.insert(QStringLiteral("recibos"), objeto(m_recibos));
    o.insert(QStringLiteral("eventos"), objeto(m_eventos));
    QJsonObject sit;
    for (auto it = situacao.cbegin(); it != situacao.cend(); ++it)
        sit.insert(it.key(), it.value());
    o.insert(QStringLiteral("situacao"), sit);
    o.insert(QStringLiteral("inutilizados"), lista(QStringList(m_inutilizados.begin(), m_inutilizados.end())));
    o.insert(QStringLiteral("faixas"), lista(QStringList(m_faixas.begin(), m_faixas.end())));
    QJsonObject lotes;
    for (auto it = m_lotes.cbegin(); it != m_lotes.cend(); ++it)
        lotes.insert(it.key(), QJsonObject{{QStringLiteral("chaves"), lista(it->chaves)},
                                           {QStringLiteral("protocolos"), lista(it->protocolos)},
                                           {QStringLiteral("consultas"), it->consultas}});
    o.insert(QStringLiteral("lotes"), lotes);
    // QSaveFile writes to a temporary file and puts it in place on commit, so an interrupted write
    // leaves the earlier state readable.
    QSaveFile f(m_arquivoEstado);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        f.commit();
    }
}

QString NFeAutoridadeLocal::tratar(PedidoNFe &p)
{
    // Each branch below builds the whole answer of one service type and returns it; events are
    // what remains at the end. The two layouts share the branches and differ in versions and in
    // the envelope.
    const Servico *sv = servicoDe(p.servico);
    // An unknown service is still answered in an envelope with status 200, not with a fault.
    if (!sv)
        return envelope(p, QStringLiteral("erro"), QStringLiteral("<erro>serviço desconhecido</erro>"));
    const QString &m = p.mensagem;
    const QString v = sv->versao;
    const bool v4 = v == QLatin1String("4.00");
    const QString tipo = sv->tipo;
    const QString tpAmbPedido = campo(m, QStringLiteral("tpAmb"));
    // The answers carry the authority's own environment.
    const QString tpAmb = ambiente;
    // At 3.10 the state came with the SOAP header. At 4.00 there is none, so it is sought in the
    // message: cUF, cOrgao, the first two digits of the access key or of the receipt, and last the
    // Id of a document. p is a reference, so the request kept in the log has it too.
    if (p.cUF.isEmpty()) {
        QString uf = campo(m, QStringLiteral("cUF"));
        if (uf.isEmpty())
            uf = campo(m, QStringLiteral("cOrgao"));
        if (uf.isEmpty())
            uf = campo(m, QStringLiteral("chNFe")).left(2);
        if (uf.isEmpty())
            uf = campo(m, QStringLiteral("nRec")).left(2);
        if (uf.isEmpty()) {
            static const QRegularExpression reId(QStringLiteral("Id=\"NFe(\\d{2})"));
            uf = reId.match(m).captured(1);
        }
        p.cUF = uf;
    }
    const QString cUF = p.cUF;
    const QString verAplic = v4 ? QStringLiteral("SP_NFCE_PL_009_V4") : QStringLiteral("SP_NFCE_PL_008i2");
    // The start shared by the answers; it gives the authority's environment, not the one the
    // message asked for.
    const QString cab = QStringLiteral("<tpAmb>%1</tpAmb><verAplic>%2</verAplic>").arg(tpAmb, verAplic);
    auto resultado = [&](const QString &nome, const QString &msg) { return envelope(p, nome, msg); };

    // What every service refuses before reading the message: another layout, a message its
    // schema refuses, another environment.
    int recusa = 0;
    QString detalhe;
    // The version comes first because the schema file is chosen by it.
    if (p.versao != versaoDaMensagem(*sv)) {
        recusa = 239;
        detalhe = QStringLiteral("versão %1 no serviço %2").arg(p.versao.isEmpty() ? QStringLiteral("?") : p.versao, v);
    } else {
        QString xsd = schemaDe(sv->raiz, p.versao);
        // Cancellation (110111) has a schema of its own; the other events use the general one.
        // Both files are of version 1.00 at either layout.
        if (tipo == QLatin1String("Evento"))
            xsd = campo(m, QStringLiteral("tpEvento")) == QLatin1String("110111")
                      ? schemaDe(QStringLiteral("envEventoCancNFe"), QStringLiteral("1.00"))
                      : schemaDe(QStringLiteral("envEvento"), QStringLiteral("1.00"));
        detalhe = conferirSchema(m, xsd);
        // A batch refused by its schema gets 225, the other messages 215. The environment is
        // compared here only for messages with a single tpAmb: documents and events are each
        // compared on their own later, so one wrong item does not refuse its neighbours.
        if (!detalhe.isEmpty())
            recusa = tipo == QLatin1String("Autorizacao") ? 225 : 215;
        else if (tipo != QLatin1String("Autorizacao") && tipo != QLatin1String("Evento") && tpAmbPedido != ambiente) {
            recusa = 252;
            detalhe = QStringLiteral("tpAmb %1, ambiente %2").arg(tpAmbPedido, ambiente);
        }
    }
    // Cut to 300 characters before escaping; the other way round, an entity could be cut in half
    // and break the answer.
    const QString motivoRecusa = recusa ? motivo(recusa) + QStringLiteral(" (") + escapar(detalhe.left(300)) +
                                              QLatin1Char(')')
                                        : QString();
    const QString vRet = tipo == QLatin1String("Evento") ? QStringLiteral("1.00") : v;

    if (tipo == QLatin1String("Status")) {
        if (recusa)
            return resultado(QStringLiteral("nfeStatusServicoNF2Result"),
                             QStringLiteral("<retConsStatServ versao=\"%1\" xmlns=\"%2\">").arg(vRet, kNs) + cab +
                                 QStringLiteral("<cStat>%1</cStat><xMotivo>%2</xMotivo><cUF>%3</cUF><dhRecbto>%4</dhRecbto>"
                                                "</retConsStatServ>")
                                     .arg(recusa)
                                     .arg(motivoRecusa, cUF, agora()));
        // The time of reception, the mean time and the expected return can be set from outside;
        // dhRetorno is left out when it is empty.
        return resultado(QStringLiteral("nfeStatusServicoNF2Result"),
                         QStringLiteral("<retConsStatServ versao=\"%1\" xmlns=\"%2\">").arg(vRet, kNs) + cab +
                             QStringLiteral("<cStat>107</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF><dhRecbto>%3</dhRecbto>"
                                            "<tMed>%4</tMed>")
                                 .arg(motivo(107), cUF, dhRecbtoStatus.isEmpty() ? agora() : dhRecbtoStatus)
                                 .arg(tMed) +
                             (dhRetornoStatus.isEmpty() ? QString()
                                                        : QStringLiteral("<dhRetorno>%1</dhRetorno>").arg(dhRetornoStatus)) +
                             QStringLiteral("</retConsStatServ>"));
    }
    if (tipo == QLatin1String("Autorizacao")) {
        const QString raiz = QStringLiteral("<retEnviNFe versao=\"%1\" xmlns=\"%2\">").arg(vRet, kNs) + cab;
        // The batch is refused as a whole: no document is looked at, and no receipt or sequence
        // number is used.
        if (recusa)
            return resultado(QStringLiteral("nfeAutorizacaoLoteResult"),
                             raiz + QStringLiteral("<cStat>%1</cStat><xMotivo>%2</xMotivo><cUF>%3</cUF><dhRecbto>%4"
                                                   "</dhRecbto></retEnviNFe>")
                                        .arg(recusa)
                                        .arg(motivoRecusa, cUF, agora()));
        // Every document decided now: the authority processes a batch whether or not its
        // receipt is asked for.
        DocXml doc(m.toUtf8());
        QList<xmlNodePtr> nfes;
        // The nodes belong to doc, which lives until the end of this branch, as the Documento
        // objects below need.
        elementos(xmlDocGetRootElement(doc.d), "NFe", nfes);
        Lote lote;
        QStringList protocolos;
        // Like a protocol number but with a 1 after the state. Both draw on the same sequence, so
        // a batch with one authorised document uses two numbers.
        const QString nRec = cUF + QStringLiteral("1") + QString::number(++m_seq).rightJustified(12, QLatin1Char('0'));
        for (int i = 0; i < nfes.size(); ++i) {
            Documento d;
            d.doc = doc.d;
            d.nfe = nfes[i];
            d.xml = xmlDe(doc.d, nfes[i]);
            // The Id is "NFe" followed by the 44 digits; the first three characters go.
            d.chave = atributo(filho(nfes[i], "infNFe"), "Id").mid(3);
            d.digest = textoDe(filho(filho(filho(filho(nfes[i], "Signature"), "SignedInfo"), "Reference"), "DigestValue"))
                           .trimmed();
            const QString prot = protocolo(d, i, tpAmb, cUF, v);
            // True only when this call recorded the document, because protocolo stores the very
            // text it returns. A document sent again gets a refusal that differs from the stored
            // protocol, so the receipt of its first batch is kept.
            if (m_protocolos.value(d.chave) == prot)
                m_recibos.insert(d.chave, nRec);
            lote.chaves.append(d.chave);
            lote.protocolos.append(prot);
        }
        // A synchronous request is answered with the first document's protocol and no receipt. The
        // batch is not put into m_lotes, so asking for its number later gives 106.
        if (campo(m, QStringLiteral("indSinc")) == QLatin1String("1") && !lote.chaves.isEmpty())
            return resultado(QStringLiteral("nfeAutorizacaoLoteResult"),
                             raiz + QStringLiteral("<cStat>104</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF><dhRecbto>%3"
                                                   "</dhRecbto>")
                                        .arg(motivo(104), cUF, agora()) +
                                 lote.protocolos.first() + QStringLiteral("</retEnviNFe>"));
        // The decisions are already made; the client fetches them with the receipt through the
        // next branch.
        m_lotes.insert(nRec, lote);
        return resultado(QStringLiteral("nfeAutorizacaoLoteResult"),
                         raiz + QStringLiteral("<cStat>103</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF><dhRecbto>%3</dhRecbto>"
                                               "<infRec><nRec>%4</nRec><tMed>%5</tMed></infRec></retEnviNFe>")
                                    .arg(motivo(103), cUF, agora(), nRec)
                                    .arg(tMed));
    }
    if (tipo == QLatin1String("RetAutorizacao")) {
        const QString nRec = campo(m, QStringLiteral("nRec"));
        QString corpo = QStringLiteral("<retConsReciNFe versao=\"%1\" xmlns=\"%2\">").arg(vRet, kNs) + cab +
                        QStringLiteral("<nRec>%1</nRec>").arg(nRec);
        if (recusa) {
            corpo += QStringLiteral("<cStat>%1</cStat><xMotivo>%2</xMotivo><cUF>%3</cUF>").arg(recusa).arg(motivoRecusa, cUF);
        } else if (!m_lotes.contains(nRec)) {
            // The text is written out here because motivoTexto has no entry for 106.
            corpo += QStringLiteral("<cStat>106</cStat><xMotivo>Rejeição: Lote não localizado</xMotivo><cUF>%1</cUF>")
                         .arg(cUF);
        } else if (m_lotes[nRec].consultas++ < processando) {
            // The condition counts the queries as it compares: with processando at 2 the first two
            // get 105, and the third finds 2 < 2 false and gets the result.
            corpo += QStringLiteral("<cStat>105</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF>").arg(motivo(105), cUF);
        } else {
            const Lote &lote = m_lotes[nRec];
            corpo += QStringLiteral("<cStat>104</cStat><xMotivo>%1</xMotivo><cUF>%2</cUF><dhRecbto>%3</dhRecbto>")
                         .arg(motivo(104), cUF, agora());
            // The protocols of a batch are fixed, so asking again returns the same ones, even
            // after a document was cancelled.
            corpo += lote.protocolos.join(QString());
        }
        return resultado(QStringLiteral("nfeRetAutorizacaoResult"), corpo + QStringLiteral("</retConsReciNFe>"));
    }
    if (tipo == QLatin1String("Consulta")) {
        const QString ch = campo(m, QStringLiteral("chNFe"));
        // A key without a recorded situation is unknown to the authority: 217.
        int st = recusa ? recusa : situacao.value(ch, 217);
        // For the set number of queries the authority pretends not to know the document yet, as if
        // its records were behind. Each query answered this way uses up one.
        if (!recusa && consultasDesatualizadas > 0) {
            --consultasDesatualizadas;
            st = 217;
        }
        QString corpo = QStringLiteral("<retConsSitNFe versao=\"%1\" xmlns=\"%2\">").arg(vRet, kNs) + cab +
                        QStringLiteral("<cStat>%1</cStat><xMotivo>%2</xMotivo><cUF>%3</cUF><dhRecbto>%4</dhRecbto>"
                                       "<chNFe>%5</chNFe>")
                            .arg(st)
                            .arg(recusa ? motivoRecusa : motivo(st), cUF, agora(), ch);
        if (st != 217 && !recusa) {
            QString prot = m_protocolos.value(ch);
            // situacao can hold a key for which no protocol was stored. A protocol with a fixed
            // number is then written, so that the answer still has the expected shape.
            if (prot.isEmpty())
                prot = QStringLiteral("<protNFe versao=\"%6\"><infProt><tpAmb>%1</tpAmb><verAplic>SP</verAplic>"
                                      "<chNFe>%2</chNFe><dhRecbto>%3</dhRecbto><nProt>%4</nProt><digVal></digVal>"
                                      "<cStat>100</cStat><xMotivo>%5</xMotivo></infProt></protNFe>")
                           .arg(tpAmb, ch, agora(), cUF + QStringLiteral("5000000000042"), motivo(100), v);
            corpo += prot;
        }
        if (!recusa && (st == 101 || st == 155)) {
            QString ev = m_eventos.value(ch);
            // The same for a cancellation without a stored event. The emitter's CNPJ is taken from
            // the key, where it occupies the 14 digits after the state and yyMM: positions 6 to
            // 19.
            if (ev.isEmpty())
                ev = QStringLiteral("<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento "
                                    "Id=\"ID110111%101\"><cOrgao>%2</cOrgao><tpAmb>%3</tpAmb><CNPJ>%4</CNPJ>"
                                    "<chNFe>%1</chNFe><dhEvento>%5</dhEvento><tpEvento>110111</tpEvento>"
                                    "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                                    "<descEvento>Cancelamento</descEvento><nProt>%6</nProt><xJust>DESISTENCIA DO "
                                    "CLIENTE</xJust></detEvento></infEvento></evento><retEvento versao=\"1.00\">"
                                    "<infEvento><tpAmb>%3</tpAmb><verAplic>SP</verAplic><cOrgao>%2</cOrgao>"
                                    "<cStat>135</cStat><xMotivo>%7</xMotivo><chNFe>%1</chNFe><tpEvento>110111</tpEvento>"
                                    "<xEvento>Cancelamento registrado</xEvento><nSeqEvento>1</nSeqEvento>"
                                    "<dhRegEvento>%5</dhRegEvento><nProt>%8</nProt></infEvento></retEvento>"
                                    "</procEventoNFe>")
                         .arg(ch, cUF, tpAmb, ch.mid(6, 14), agora(), cUF + QStringLiteral("5000000000042"),
                              motivo(135), cUF + QStringLiteral("5000000000043"));
            corpo += ev;
        }
        return resultado(QStringLiteral("NfeConsultaNF2Result"), corpo + QStringLiteral("</retConsSitNFe>"));
    }
    if (tipo == QLatin1String("Inutilizacao")) {
        // Starts with the common refusal; the checks below run only when there was none.
        int st = recusa;
        QString mot = motivoRecusa;
        if (!st) {
            DocXml doc(m.toUtf8());
            // The signature is a direct child of the request's root, beside the element it signs.
            xmlNodePtr sig = filho(xmlDocGetRootElement(doc.d), "Signature");
            const QString erro = sig ? conferirAssinatura(doc.d, sig) : QStringLiteral("pedido sem assinatura");
            const QString cnpj = digitos(campo(m, QStringLiteral("CNPJ")));
            // As with documents, the signature is judged first and the holder of the certificate
            // after it.
            if (!erro.isEmpty()) {
                st = 297;
                mot = motivo(297) + QStringLiteral(" (") + escapar(erro) + QLatin1Char(')');
            } else if (cnpj.left(8) != digitos(p.clientCNPJ).left(8)) {
                st = 213;
                mot = motivo(213);
            } else {
                // A number the authority holds a document of, or voided already, is not voided.
                const QString prefixo = cnpj + QLatin1Char('|') + QString::number(campo(m, QStringLiteral("mod")).toInt()) +
                                        QLatin1Char('|') + QString::number(campo(m, QStringLiteral("serie")).toInt()) +
                                        QLatin1Char('|');
                const qint64 ini = campo(m, QStringLiteral("nNFIni")).toLongLong();
                const qint64 fin = campo(m, QStringLiteral("nNFFin")).toLongLong();
                // The exact range, kept apart from the single numbers: repeating a request and
                // overlapping an earlier one get different answers.
                const QString faixa = prefixo + QString::number(ini) + QLatin1Char('|') + QString::number(fin);
                bool usado = false, inutilizado = false;
                // Tests each number of the range, both ends included, and looks at no more than
                // 100000 of them.
                for (qint64 n = ini; n <= fin && n - ini < 100000; ++n) {
                    usado = usado || m_numeros.contains(prefixo + QString::number(n));
                    inutilizado = inutilizado || m_inutilizados.contains(prefixo + QString::number(n));
                }
                // The first that applies wins. After 10 to 12 was voided, 10 to 12 again gives 563
                // and 12 to 15 gives 256; a range with a number already used by a document gives
                // 241. Otherwise the configured status applies.
                st = m_faixas.contains(faixa) ? 563 : usado ? 241 : inutilizado ? 256 : statusInutilizacao;
                mot = motivo(st);
                // Numbers are marked only when the voiding was granted, so another configured
                // status leaves them free for documents.
                if (st == 102) {
                    m_faixas.insert(faixa);
                    for (qint64 n = ini; n <= fin; ++n)
                        m_inutilizados.insert(prefixo + QString::number(n));
                }
            }
        }
        QString corpo = QStringLiteral("<retInutNFe versao=\"%1\" xmlns=\"%2\"><infInut>").arg(vRet, kNs) + cab +
                        QStringLiteral("<cStat>%1</cStat><xMotivo>%2</xMotivo><cUF>%3</cUF>").arg(st).arg(mot, cUF);
        // The details of the request are repeated for a granted voiding and for a repeated one;
        // only the former gets a protocol number below.
        if (st == 102 || st == 563)
            corpo += QStringLiteral("<ano>%1</ano><CNPJ>%2</CNPJ><mod>%3</mod><serie>%4</serie><nNFIni>%5</nNFIni>"
                                    "<nNFFin>%6</nNFFin><dhRecbto>%7</dhRecbto>")
                         .arg(campo(m, QStringLiteral("ano")), campo(m, QStringLiteral("CNPJ")),
                              campo(m, QStringLiteral("mod")), campo(m, QStringLiteral("serie")),
                              campo(m, QStringLiteral("nNFIni")), campo(m, QStringLiteral("nNFFin")), agora());
        if (st == 102)
            corpo += QStringLiteral("<nProt>%1</nProt>").arg(cUF + QStringLiteral("5") +
                                                           QString::number(++m_seq).rightJustified(12, QLatin1Char('0')));
        return resultado(QStringLiteral("nfeInutilizacaoNF2Result"), corpo + QStringLiteral("</infInut></retInutNFe>"));
    }
    // Events.
    const int stLote = recusa ? recusa : statusLoteEvento;
    QString corpo = QStringLiteral("<retEnvEvento versao=\"1.00\" xmlns=\"%1\"><idLote>%2</idLote>")
                        .arg(kNs, campo(m, QStringLiteral("idLote"))) +
                    cab +
                    QStringLiteral("<cOrgao>%1</cOrgao><cStat>%2</cStat><xMotivo>%3</xMotivo>")
                        .arg(cUF)
                        .arg(stLote)
                        .arg(recusa ? motivoRecusa : motivo(stLote));
    // Only 128 means that the events were looked at. With any other code the answer has no
    // retEvento and nothing changes.
    if (stLote == 128) {
        DocXml doc(m.toUtf8());
        QList<xmlNodePtr> eventos;
        elementos(xmlDocGetRootElement(doc.d), "evento", eventos);
        for (int i = 0; i < eventos.size(); ++i) {
            const QString ev = xmlDe(doc.d, eventos[i]);
            xmlNodePtr sig = filho(eventos[i], "Signature");
            const QString erro = sig ? conferirAssinatura(doc.d, sig) : QStringLiteral("evento sem assinatura");
            // The status set for this position, else 135. The checks of signature, emitter and
            // environment that follow override it.
            int st = statusEventos.value(i, 135);
            QString mot = motivo(st);
            if (!erro.isEmpty()) {
                st = 297;
                mot = motivo(297) + QStringLiteral(" (") + escapar(erro) + QLatin1Char(')');
            } else if (digitos(campo(ev, QStringLiteral("CNPJ"))).left(8) != digitos(p.clientCNPJ).left(8)) {
                st = 213;
                mot = motivo(213);
            } else if (campo(ev, QStringLiteral("tpAmb")) != ambiente) {
                st = 252;
                mot = motivo(252);
            } else if (statusEventos.isEmpty() && campo(ev, QStringLiteral("tpEvento")) == QLatin1String("110111")) {
                // A cancellation names a document this authority authorised, by its protocol, once.
                const QString chave = campo(ev, QStringLiteral("chNFe"));
                const QString prot = m_protocolos.value(chave);
                // Checked in this order: a document unknown, or neither authorised nor cancelled,
                // gives 217; one already cancelled 573; another protocol number than the one
                // granted 222; more than 24 hours since the authorisation 501. The branch is
                // entered only when statusEventos is empty, so configured statuses replace these
                // rules.
                if (prot.isEmpty() || (situacao.value(chave, 100) != 100 && situacao.value(chave) != 101))
                    st = 217;
                else if (situacao.value(chave) == 101)
                    st = 573;
                else if (campo(campo(ev, QStringLiteral("detEvento")), QStringLiteral("nProt")) != campo(prot, QStringLiteral("nProt")))
                    st = 222;
                else if (foraDoPrazoDeCancelamento(prot))
                    st = 501;
                // st may have changed since mot was first set, so the text is fetched again.
                mot = motivo(st);
            }
            const QString ch = campo(ev, QStringLiteral("chNFe"));
            const bool registrado = st == 135 || st == 136 || st == 155;
            // The sequence moves on for a refused event too, though its number is not sent then;
            // gaps between protocol numbers are normal.
            const QString nProt = cUF + QStringLiteral("5") + QString::number(++m_seq).rightJustified(12, QLatin1Char('0'));
            // The same text goes into the answer and into the stored event, so a later query shows
            // the registration exactly as the client received it.
            const QString inf = QStringLiteral("<infEvento><tpAmb>%1</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic>"
                                               "<cOrgao>%2</cOrgao><cStat>%3</cStat><xMotivo>%4</xMotivo>"
                                               "<chNFe>%5</chNFe><tpEvento>%6</tpEvento><xEvento>Cancelamento "
                                               "registrado</xEvento><nSeqEvento>%7</nSeqEvento>"
                                               "<dhRegEvento>%8</dhRegEvento>")
                                    .arg(tpAmb, cUF)
                                    .arg(st)
                                    .arg(mot, ch, campo(ev, QStringLiteral("tpEvento")),
                                         campo(ev, QStringLiteral("nSeqEvento")), agora()) +
                                (registrado ? QStringLiteral("<nProt>%1</nProt>").arg(nProt) : QString()) +
                                QStringLiteral("</infEvento>");
            corpo += QStringLiteral("<retEvento versao=\"1.00\">") + inf + QStringLiteral("</retEvento>");
            // The change of state. From here a query for the key answers 101, sending the document
            // again gives 204 and a second cancellation 573. Registered events of other types
            // leave the situation as it was.
            if (registrado && campo(ev, QStringLiteral("tpEvento")) == QLatin1String("110111")) {
                situacao.insert(ch, 101);
                // The event and its registration are stored together in the form a query returns
                // them, right after the document's protocol.
                m_eventos.insert(ch, QStringLiteral("<procEventoNFe versao=\"1.00\">") + ev +
                                         QStringLiteral("<retEvento versao=\"1.00\">") + inf +
                                         QStringLiteral("</retEvento></procEventoNFe>"));
            }
        }
    }
    return resultado(QStringLiteral("nfeRecepcaoEventoResult"), corpo + QStringLiteral("</retEnvEvento>"));
}
