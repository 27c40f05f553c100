/*
 * Signs, verifies and validates XML, computes hashes and posts requests, using OpenSSL, xmlsec,
 * libxml2 and libcurl on behalf of the facade. The certificate is loaded when an operation first
 * needs it, from a token, a folder or a PFX file, and DescarregarCertificado drops it with
 * everything derived from it. Assinar and VerificarAssinatura can leave behind the parsed tree
 * together with its text, and a Validar of that same text takes the tree over and saves a parse. A
 * request is set up by ConfigurarReqResp and carried out by ExecutarReqResp. Library set-up,
 * parsed schemas, trusted stores and the list of PINs given belong to the process and not to one
 * object.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
// The A3 token is reached through the PKCS#11 engine of OpenSSL, an interface OpenSSL 3 marks old.
#include "dfe/VURiDFeOpenSSL.h"

#include "dfe/VURiDFeUtil.h"
#include "dfe/VURiUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTimeZone>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <xmlsec/xmlsec.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/evp.h>

#include <openssl/bio.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <curl/curl.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <utility>

namespace {

// Frees the stack and releases one reference on each certificate in it, so a certificate stored
// there must bring a reference of its own. A null stack is allowed.
void freeCadeia(STACK_OF(X509) *s)
{
    sk_X509_pop_free(s, X509_free);
}

// ---- process-wide set-up -----------------------------------------------------------------------

QString &raizSchemas()
{
    // The entity loader is one callback for the whole process and gets no user data, so the
    // permitted folder travels in this variable. It is per thread, so a schema parse in one thread
    // opens nothing to a parse in another.
    static thread_local QString raiz;
    return raiz;
}

// The loader that was installed before ours. It does the actual opening once loaderRestrito has
// accepted a path, and it must be saved before the replacement.
xmlExternalEntityLoader g_loaderPadrao = nullptr;

// Schemas include their neighbours only: nothing outside the folder of the schema being parsed,
// nothing from the network. Outside a schema parse nothing external is loaded at all.
xmlParserInputPtr loaderRestrito(const char *URL, const char *ID, xmlParserCtxtPtr ctxt)
{
    const QString raiz = raizSchemas();
    if (raiz.isEmpty() || !URL)
        return nullptr;
    QString caminho = QString::fromUtf8(URL);
    if (caminho.startsWith(QLatin1String("file://")))
        caminho = caminho.mid(7);
    if (caminho.contains(QLatin1String("://")))
        return nullptr;
    // The canonical path resolves ".." and symbolic links, so the comparison looks at where the
    // file really lies. It is empty for a file that does not exist, which is refused as well.
    const QString canon = QFileInfo(caminho).canonicalFilePath();
    // The slash added to the folder matters: without it "/srv/schemas2/a.xsd" would pass as a
    // neighbour inside "/srv/schemas".
    if (canon.isEmpty() || !canon.startsWith(raiz + QLatin1Char('/')))
        return nullptr;
    return g_loaderPadrao(QFile::encodeName(canon).constData(), ID, ctxt);
}

// Sets the libraries up once per process; each constructor and each parse calls it. When the block
// throws, the flag stays unset and the next call tries again.
void iniciar()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // PKCS#12 files of older tools (RC2/3DES) need the legacy provider beside the default one.
        OSSL_PROVIDER_load(nullptr, "legacy");
        // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so
        // it has to be named here too.
        OSSL_PROVIDER_load(nullptr, "default");
        xmlInitParser();
        // Read before the next line installs the new loader; in the other order loaderRestrito
        // would call itself without end.
        g_loaderPadrao = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(loaderRestrito);
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecOpenSSLAppInit(nullptr) < 0 ||
            xmlSecOpenSSLInit() < 0)
            throw EVURiDFeException(QStringLiteral("Não foi possível iniciar a biblioteca de assinatura XML"));
        // One line, no wrapping: the authorities refuse line feeds inside the signature.
        xmlSecSetDefaultLineFeed(reinterpret_cast<const xmlChar *>(""));
        // This allows 268,435,456 characters in a line, so certificates and signature values come
        // out unbroken.
        xmlSecBase64SetDefaultLineSize(1 << 28);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// Joins the pending OpenSSL errors of the calling thread with "; ". Reading them empties the
// queue, so a second call in a row gives an empty text.
QString erroOpenSSL()
{
    QString s;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!s.isEmpty())
            s += QStringLiteral("; ");
        s += QString::fromLatin1(buf);
    }
    return s;
}

// ---- XML parsing -------------------------------------------------------------------------------

struct DocFree {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Filled by lerXML when it returns no document. Code and position stay zero when the refusal did
// not come from the parser, as with a DTD or missing memory.
struct ErroXML {
    int codigo = 0;
    int linha = 0;
    int coluna = 0;
    QString texto;
};

// No network, no DTD loading, no entity expansion; a document carrying a DTD is refused.
DocPtr lerXML(const QByteArray &bytes, ErroXML &erro)
{
    iniciar();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        erro.texto = QStringLiteral("sem memória");
        return nullptr;
    }
    // The encoding given here overrides the one in the XML declaration. Callers pass the result of
    // toUtf8, so a text that declares another encoding is still read rightly.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        // The error belongs to the parser context, so its values are copied before the context is
        // freed.
        const xmlError *e = xmlCtxtGetLastError(ctxt);
        if (e) {
            erro.codigo = e->code;
            erro.linha = e->line;
            erro.coluna = e->int2;
            erro.texto = QString::fromUtf8(e->message ? e->message : "").trimmed();
        }
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    // The document is not owned by the context and survives it; from here on each way out must
    // free it or hand it to DocPtr.
    xmlFreeParserCtxt(ctxt);
    // A DOCTYPE creates the internal subset even when it declares nothing, so its mere presence is
    // enough for the refusal.
    if (doc->intSubset || doc->extSubset) {
        xmlFreeDoc(doc);
        erro.texto = QStringLiteral("DTD não é aceito em documentos fiscais");
        return nullptr;
    }
    return DocPtr(doc);
}

// Without a DTD libxml2 does not know which attributes are identifiers, so a reference such as
// "#abc" would find nothing. This must run after each parse and before signing, verifying or
// xmlGetID; the name "Id" is matched with its exact case.
void registrarIds(xmlDocPtr doc)
{
    static const xmlChar *ids[] = {reinterpret_cast<const xmlChar *>("Id"), nullptr};
    xmlSecAddIDs(doc, xmlDocGetRootElement(doc), ids);
}

// The declarations "xmlns:p='uri'" of a SelectionNamespaces text.
QList<QPair<QByteArray, QByteArray>> prefixos(const QString &SelectionNamespaces)
{
    QList<QPair<QByteArray, QByteArray>> r;
    // Group 1 is the prefix, group 2 the opening quote, which must also close the text, and group
    // 3 the address. "xmlns:a='u'" gives the pair a and u.
    static const QRegularExpression re(QStringLiteral("xmlns:([A-Za-z_][\\w.-]*)\\s*=\\s*([\"'])(.*?)\\2"));
    auto it = re.globalMatch(SelectionNamespaces);
    while (it.hasNext()) {
        const auto m = it.next();
        r.append({m.captured(1).toUtf8(), m.captured(3).toUtf8()});
    }
    return r;
}

// Evaluates an XPath expression and returns the elements found. The pointers belong to the
// document and are valid only as long as it is. A wrong expression, or one that yields a number or
// text, gives an empty list.
QList<xmlNodePtr> selecionar(xmlDocPtr doc, const QString &expr, const QString &SelectionNamespaces)
{
    QList<xmlNodePtr> nos;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    if (!ctx)
        return nos;
    for (const auto &p : prefixos(SelectionNamespaces))
        xmlXPathRegisterNs(ctx, reinterpret_cast<const xmlChar *>(p.first.constData()),
                           reinterpret_cast<const xmlChar *>(p.second.constData()));
    // With the document as context node, a relative expression such as ".//x" searches the whole
    // document, root element included.
    ctx->node = reinterpret_cast<xmlNodePtr>(doc);
    const QByteArray e = expr.toUtf8();
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(e.constData()), ctx);
    if (obj && obj->type == XPATH_NODESET && obj->nodesetval) {
        for (int i = 0; i < obj->nodesetval->nodeNr; ++i)
            if (obj->nodesetval->nodeTab[i]->type == XML_ELEMENT_NODE)
                nos.append(obj->nodesetval->nodeTab[i]);
    }
    // This frees the result set but not the nodes, which remain part of the tree.
    xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return nos;
}

// The ds:Signature elements in document order, without XPath (whose descendant search
// de-duplicates at a quadratic cost).
void assinaturasDe(xmlNodePtr no, QList<xmlNodePtr> &r)
{
    // Goes through the siblings and descends into each element after testing it, which yields
    // document order. The depth of the recursion is the nesting depth of the document.
    for (xmlNodePtr c = no; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (xmlSecCheckNodeName(c, xmlSecNodeSignature, xmlSecDSigNs))
            r.append(c);
        assinaturasDe(c->children, r);
    }
}

QList<xmlNodePtr> assinaturas(xmlDocPtr doc)
{
    QList<xmlNodePtr> r;
    assinaturasDe(doc->children, r);
    return r;
}

// The default selection (".//ds:Signature" with the ds prefix of the signature namespace) by
// walking the tree; any other through XPath.
QList<xmlNodePtr> selecionarAssinatura(xmlDocPtr doc, const QString &expr, const QString &selecao)
{
    // The short cut holds only when the prefix ds is bound to the signature namespace; the same
    // expression with ds bound to another address must go through XPath.
    if (expr == DFeSSLConst::SignatureNodeDefault && prefixos(selecao).contains({"ds", DFeSSLConst::DSIGNS.toUtf8()}))
        return assinaturas(doc);
    return selecionar(doc, expr, selecao);
}

// Makes sure the ds prefix is declared, whatever the caller gave: an empty text becomes the
// declaration alone, and a text that does not begin with it gets it in front.
QString normalizarSelecao(const QString &SelectionNamespaces)
{
    const QString decl = DFeSSLConst::DSIGNSDecl;
    if (SelectionNamespaces.isEmpty())
        return decl;
    QString s = SelectionNamespaces;
    // The change of quotes serves the comparison only; the caller's text is returned with its own
    // quotes.
    s.replace(QLatin1Char('\''), QLatin1Char('"'));
    if (!s.startsWith(decl))
        return decl + QLatin1Char(' ') + SelectionNamespaces;
    return SelectionNamespaces;
}

// The top-level nodes of the document as UTF-8 text, without the declaration.
QByteArray gravarNos(xmlDocPtr doc)
{
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", 0);
    // Saving node by node and not the document keeps libxml2 from writing an XML declaration.
    // Assinar puts back the one of the input, if there was any.
    for (xmlNodePtr n = doc->children; n; n = n->next) {
        xmlSaveTree(save, n);
        xmlSaveFlush(save);
    }
    // Closing writes out what is left and frees the save context; the buffer is read after that
    // and copied before it is freed.
    xmlSaveClose(save);
    QByteArray r(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return r;
}

// First direct child element with that local name; the namespace is not compared. A null parent
// gives null, so calls can be nested without a check at each level.
xmlNodePtr filho(xmlNodePtr no, const char *nome)
{
    for (xmlNodePtr c = no ? no->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, reinterpret_cast<const xmlChar *>(nome)))
            return c;
    return nullptr;
}

// KeyInfo gets one empty X509Data/X509Certificate that xmlsec fills with the signer certificate.
void prepararKeyInfo(xmlNodePtr assinatura)
{
    xmlNodePtr ki = filho(assinatura, "KeyInfo");
    if (!ki)
        return;
    // A document signed before still carries the old certificate; all of it goes, so that only the
    // current signer's is written. A node must be unlinked before it is freed, or the parent would
    // keep pointing to it.
    while (ki->children) {
        xmlNodePtr c = ki->children;
        xmlUnlinkNode(c);
        xmlFreeNode(c);
    }
    xmlNodePtr xd = xmlSecAddChild(ki, reinterpret_cast<const xmlChar *>("X509Data"), xmlSecDSigNs);
    xmlSecAddChild(xd, reinterpret_cast<const xmlChar *>("X509Certificate"), xmlSecDSigNs);
    // The ns of the Signature element already covers the children; drop the extra declarations.
    for (xmlNodePtr n : {xd, xd->children})
        if (n)
            n->ns = assinatura->ns;
    // Runs after the loop above has moved ns to the Signature's namespace. Freeing the
    // declarations first could leave ns pointing to released memory.
    for (xmlNodePtr n : {xd, xd->children}) {
        if (n && n->nsDef) {
            xmlFreeNsList(n->nsDef);
            n->nsDef = nullptr;
        }
    }
}

struct KeyFree {
    void operator()(xmlSecKeyPtr k) const { xmlSecKeyDestroy(k); }
};
using KeyPtr = std::unique_ptr<xmlSecKey, KeyFree>;

// Wraps an OpenSSL key, and the certificate if given, as an xmlsec key that the caller owns. The
// certificate is needed for signing, where xmlsec copies it into KeyInfo; the keys used for
// verifying are made without one. Returns null on any failure.
KeyPtr chaveXmlSec(EVP_PKEY *pkey, X509 *cert)
{
    // xmlSecOpenSSLEvpKeyAdopt takes over a reference, and the caller keeps its own, so one is
    // added first. If adopting fails, that extra reference is given back.
    EVP_PKEY_up_ref(pkey);
    xmlSecKeyDataPtr dados = xmlSecOpenSSLEvpKeyAdopt(pkey);
    if (!dados) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    KeyPtr key(xmlSecKeyCreate());
    // Once the value is set, the key owns dados; only when this fails must dados be destroyed
    // here.
    if (!key || xmlSecKeySetValue(key.get(), dados) < 0) {
        xmlSecKeyDataDestroy(dados);
        return nullptr;
    }
    if (cert) {
        unsigned char *der = nullptr;
        // With a null output pointer i2d_X509 allocates the DER bytes itself, so they are freed
        // with OPENSSL_free on both paths.
        const int n = i2d_X509(cert, &der);
        if (n <= 0 || xmlSecOpenSSLAppKeyCertLoadMemory(key.get(), der, static_cast<xmlSecSize>(n), xmlSecKeyDataFormatDer) < 0) {
            OPENSSL_free(der);
            return nullptr;
        }
        OPENSSL_free(der);
    }
    return key;
}

// Checks one Signature element with the given public key; only same-document references.
// The key stays the caller's.
bool verificarNo(xmlNodePtr assinatura, xmlSecKeyPtr key, QString &erro)
{
    if (!key) {
        erro = QStringLiteral("Erro criar a Chave de KeyInfo.");
        return false;
    }
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    if (!ctx) {
        erro = QStringLiteral("sem memória");
        return false;
    }
    // Limits references to the document itself, so that checking a signature never makes xmlsec
    // fetch a file or an address named inside it.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
    ctx->signKey = key;
    const int r = xmlSecDSigCtxVerify(ctx, assinatura);
    // Two different outcomes: a negative result means the signature could not be processed, while
    // a mismatch returns normally with another status. Both must be tested, and each has its own
    // message.
    const bool ok = r >= 0 && ctx->status == xmlSecDSigStatusSucceeded;
    if (!ok)
        erro = r < 0 ? QStringLiteral("assinatura ilegível") : QStringLiteral("assinatura não confere com o documento");
    // The context destroys the key it holds. Taking the key out first leaves it to the caller, who
    // may use it for further documents.
    ctx->signKey = nullptr;
    xmlSecDSigCtxDestroy(ctx);
    return ok;
}

QString nomeX509(X509_NAME *nome)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // Prints the name on one line with ", " between the parts, short field names and the parts in
    // reverse order, as UTF-8. The certificate getters read issuer and subject in this form.
    X509_NAME_print_ex(bio, nome, 0,
                       XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN | ASN1_STRFLGS_UTF8_CONVERT);
    char *dados = nullptr;
    // The bytes stay in the BIO and have no terminator, so they are copied by length before it is
    // freed.
    const long n = BIO_get_mem_data(bio, &dados);
    QString s = QString::fromUtf8(dados, int(n));
    BIO_free(bio);
    return s;
}

// Null means that the digest is not available, which CalcHash turns into an exception. MD2 and MD4
// are looked up by name and are null when the OpenSSL in use does not offer them. The pointers are
// OpenSSL's own and are not freed.
const EVP_MD *digestDe(TSSLDgst d)
{
    switch (d) {
    case dgstMD2: return EVP_get_digestbyname("MD2");
    case dgstMD4: return EVP_get_digestbyname("MD4");
    case dgstMD5: return EVP_md5();
    case dgstSHA:
    case dgstSHA1: return EVP_sha1();
    case dgstSHA256: return EVP_sha256();
    case dgstSHA512: return EVP_sha512();
    case dgstRMD160: return nullptr;
    }
    return nullptr;
}

// A software key that only stands in while xmlsec lays out a signature for a token's key.
EVP_PKEY *chaveSubstituta()
{
    // Generated at the first call and kept for the life of the process, because making an RSA key
    // is slow. Its signature value is overwritten by assinarSignedInfo, so it does not reach the
    // result.
    static EVP_PKEY *k = EVP_RSA_gen(2048);
    return k;
}

// Inside the subtree of the element given as user data (namespace nodes by their element).
int dentroDe(void *raiz, xmlNodePtr node, xmlNodePtr parent)
{
    // A namespace node is a different structure without a usable parent field, so the climb starts
    // from the element it belongs to. An attribute climbs through its own parent like any other
    // node.
    xmlNodePtr n = (node && node->type != XML_NAMESPACE_DECL) ? node : parent;
    for (; n; n = n->parent)
        if (n == raiz)
            return 1;
    return 0;
}

// The canonical form (C14N 1.0) of the SignedInfo of a signature, what its value signs.
QByteArray c14nSignedInfo(xmlDocPtr doc, xmlNodePtr assinatura)
{
    // Returns an empty array when SignedInfo is missing or canonicalization fails; callers take
    // that as a failed signature.
    xmlNodePtr si = filho(assinatura, "SignedInfo");
    if (!si)
        return QByteArray();
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    // Works on the node inside its document, since inclusive C14N also writes the namespaces
    // declared by the ancestors. Canonicalizing a detached copy could give other bytes and a
    // signature that does not match.
    const int n = xmlC14NExecute(doc, dentroDe, si, XML_C14N_1_0, nullptr, 0, out);
    QByteArray r;
    if (n >= 0)
        r = QByteArray(reinterpret_cast<const char *>(xmlOutputBufferGetContent(out)), int(xmlOutputBufferGetSize(out)));
    xmlOutputBufferClose(out);
    return r;
}

// SignatureValue = RSA-SHA1 of the canonical SignedInfo, made with the given key.
bool assinarSignedInfo(xmlDocPtr doc, xmlNodePtr assinatura, EVP_PKEY *chave)
{
    // Needs the digests already filled in by xmlSecDSigCtxSign, since they are part of what is
    // signed here. Only the text of SignatureValue changes, and it lies outside SignedInfo.
    xmlNodePtr sv = filho(assinatura, "SignatureValue");
    const QByteArray c14n = c14nSignedInfo(doc, assinatura);
    if (!sv || c14n.isEmpty())
        return false;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t tam = 0;
    QByteArray assinaturaBin;
    // The last call, without a buffer, asks for the largest possible size. The second one below
    // writes the signature and reports its true length, to which the array is cut.
    bool ok = EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, chave) == 1 &&
              EVP_DigestSignUpdate(md, c14n.constData(), size_t(c14n.size())) == 1 &&
              EVP_DigestSignFinal(md, nullptr, &tam) == 1;
    if (ok) {
        assinaturaBin.resize(qsizetype(tam));
        ok = EVP_DigestSignFinal(md, reinterpret_cast<unsigned char *>(assinaturaBin.data()), &tam) == 1;
        assinaturaBin.resize(qsizetype(tam));
    }
    EVP_MD_CTX_free(md);
    if (!ok)
        return false;
    const QByteArray b64 = assinaturaBin.toBase64();
    xmlNodeSetContent(sv, reinterpret_cast<const xmlChar *>(b64.constData()));
    return true;
}

// A missing attribute and a missing element both give an empty text, which matches no algorithm
// name in the comparisons.
QString atributo(xmlNodePtr no, const char *nome)
{
    xmlChar *v = no ? xmlGetProp(no, reinterpret_cast<const xmlChar *>(nome)) : nullptr;
    const QString r = v ? QString::fromUtf8(reinterpret_cast<const char *>(v)) : QString();
    xmlFree(v);
    return r;
}

QByteArray conteudoBase64(xmlNodePtr no)
{
    xmlChar *c = no ? xmlNodeGetContent(no) : nullptr;
    QByteArray b = c ? QByteArray(reinterpret_cast<const char *>(c)) : QByteArray();
    xmlFree(c);
    // Line breaks and blanks inside the text are removed before decoding: "QUJ", a line break and
    // "D" are read as "QUJD", which decodes to "ABC".
    return QByteArray::fromBase64(b.simplified().replace(' ', ""));
}

// The signature value checks against the canonical SignedInfo with the public key.
bool conferirSignatureValue(xmlDocPtr doc, xmlNodePtr assinatura, EVP_PKEY *pub)
{
    // Proves only that the key signed this SignedInfo. Whether the document still matches the
    // digest inside it is a separate question, which conferirPerfilComum answers before calling
    // here.
    xmlNodePtr sv = filho(assinatura, "SignatureValue");
    const QByteArray c14n = c14nSignedInfo(doc, assinatura);
    if (!sv || c14n.isEmpty())
        return false;
    const QByteArray valor = conteudoBase64(sv);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, pub) == 1 &&
                    EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(valor.constData()), size_t(valor.size()),
                                     reinterpret_cast<const unsigned char *>(c14n.constData()), size_t(c14n.size())) == 1;
    EVP_MD_CTX_free(md);
    // A failed check leaves entries in the thread's error queue, which a later erroOpenSSL would
    // report as the cause of something unrelated.
    ERR_clear_error();
    return ok;
}

// User data of dentroSemAssinatura: the element the reference names and the Signature to leave out
// of it. Both only point into the document.
struct SubarvoreSemAssinatura {
    xmlNodePtr raiz;
    xmlNodePtr assinatura;
};

// The referenced element's subtree less the enveloped signature (namespace nodes by their element).
int dentroSemAssinatura(void *dados, xmlNodePtr node, xmlNodePtr parent)
{
    const auto *s = static_cast<const SubarvoreSemAssinatura *>(dados);
    bool dentro = false;
    for (xmlNodePtr n = (node && node->type != XML_NAMESPACE_DECL) ? node : parent; n; n = n->parent) {
        // Tested before the root: a node inside the signature may also lie below the referenced
        // element and must still be left out.
        if (n == s->assinatura)
            return 0;
        if (n == s->raiz) {
            dentro = true;
            break;
        }
    }
    return dentro ? 1 : 0;
}

// OutroPerfil is not a verdict; it says that the signature has a form this check does not handle
// and that xmlsec must decide.
enum class Conferencia { Confere, NaoConfere, OutroPerfil };

// The signatures this system makes and the authorities send (C14N 1.0, enveloped, RSA-SHA1,
// SHA-1, one same-document reference) are checked here over the parsed tree by membership of the
// subtree; xmlsec walks an XPath node set for the same work. Other profiles go to xmlsec.
Conferencia conferirPerfilComum(xmlDocPtr doc, xmlNodePtr assinatura, xmlNodePtr alvo, EVP_PKEY *pub)
{
    xmlNodePtr si = filho(assinatura, "SignedInfo");
    xmlNodePtr ref = filho(si, "Reference");
    xmlNodePtr transforms = filho(ref, "Transforms");
    // filho and atributo accept null, so a missing method element reads as an empty name and
    // counts as another profile.
    if (!si || !ref || !transforms || atributo(filho(si, "CanonicalizationMethod"), "Algorithm") != DFeSSLConst::C14N
        || atributo(filho(si, "SignatureMethod"), "Algorithm") != DFeSSLConst::RSASHA1
        || atributo(filho(ref, "DigestMethod"), "Algorithm") != DFeSSLConst::SHA1)
        return Conferencia::OutroPerfil;
    // The list must be exactly enveloped followed by C14N. A transform with content of its own, or
    // an element of another name, is entered as "?", which matches neither and so leaves the case
    // to xmlsec.
    QStringList algoritmos;
    for (xmlNodePtr t = transforms->children; t; t = t->next)
        if (t->type == XML_ELEMENT_NODE)
            algoritmos << (xmlStrEqual(t->name, reinterpret_cast<const xmlChar *>("Transform")) && !t->children
                               ? atributo(t, "Algorithm")
                               : QStringLiteral("?"));
    if (algoritmos != QStringList{DFeSSLConst::Enveloped, DFeSSLConst::C14N})
        return Conferencia::OutroPerfil;
    // The reference's URI is not read here: the caller must pass the very element that it names,
    // otherwise the digest is taken over the wrong subtree.
    SubarvoreSemAssinatura sub{alvo, assinatura};
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    const int n = xmlC14NExecute(doc, dentroSemAssinatura, &sub, XML_C14N_1_0, nullptr, 0, out);
    QByteArray digest;
    if (n >= 0) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int tam = 0;
        if (EVP_Digest(xmlOutputBufferGetContent(out), xmlOutputBufferGetSize(out), md, &tam, EVP_sha1(), nullptr) == 1)
            digest = QByteArray(reinterpret_cast<const char *>(md), int(tam));
    }
    xmlOutputBufferClose(out);
    // An empty digest means that canonicalization or hashing failed, which says nothing about the
    // signature, so it is not reported as a mismatch.
    if (digest.isEmpty())
        return Conferencia::OutroPerfil;
    // Both steps are needed: the digest ties the content to SignedInfo, and the signature value
    // ties SignedInfo to the key.
    if (digest != conteudoBase64(filho(ref, "DigestValue")))
        return Conferencia::NaoConfere;
    return conferirSignatureValue(doc, assinatura, pub) ? Conferencia::Confere : Conferencia::NaoConfere;
}

// ---- schemas -----------------------------------------------------------------------------------

struct SchemaCache {
    // Guards the table through lookup, parse and insertion. The parsed schemas belong to the cache
    // and are freed only by LimparCacheSchemas.
    QMutex mutex;
    QHash<QString, xmlSchemaPtr> schemas;
};

SchemaCache &cacheSchemas()
{
    static SchemaCache c;
    return c;
}

void coletarErro(void *userData, const xmlError *e)
{
    auto *msgs = static_cast<QStringList *>(userData);
    // Keeps the first error only and ignores warnings; later messages are often consequences of
    // the first.
    if (e && e->level >= XML_ERR_ERROR && msgs->isEmpty())
        msgs->append(QString::fromUtf8(e->message ? e->message : "").trimmed());
}

xmlSchemaPtr schemaDe(const QString &arquivo, QString &erro)
{
    // The canonical path is the key, so that different spellings of one file share a single parsed
    // schema.
    const QString canon = QFileInfo(arquivo).canonicalFilePath();
    SchemaCache &c = cacheSchemas();
    QMutexLocker lock(&c.mutex);
    // A hit is returned without looking at the file again, so a schema changed on disk is noticed
    // only after LimparCacheSchemas.
    if (auto it = c.schemas.constFind(canon); it != c.schemas.constEnd())
        return it.value();
    // Opens the entity loader for this folder while the schema is parsed, so that its includes are
    // found; the clear below closes it again. The call must stay between the two.
    raizSchemas() = QFileInfo(canon).absolutePath();
    QStringList msgs;
    xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(QFile::encodeName(canon).constData());
    xmlSchemaSetParserStructuredErrors(pctx, reinterpret_cast<xmlStructuredErrorFunc>(coletarErro), &msgs);
    xmlSchemaPtr schema = xmlSchemaParse(pctx);
    xmlSchemaFreeParserCtxt(pctx);
    raizSchemas().clear();
    if (!schema) {
        // A failed parse is not stored, so the next call reads the file again and can succeed once
        // it has been put right.
        erro = QStringLiteral("Schema inválido: ") + arquivo + (msgs.isEmpty() ? QString() : QStringLiteral(" - ") + msgs.first());
        return nullptr;
    }
    c.schemas.insert(canon, schema);
    return schema;
}

// ---- transport ---------------------------------------------------------------------------------

struct Transferencia {
    // What one request shares with its three curl callbacks, which get it as user data. It lives
    // on the stack of ExecutarReqResp and must outlast the transfer.
    QByteArray resposta;
    // Has to be set just before use: left at its initial value, the first call of progresso could
    // already see a stall.
    std::chrono::steady_clock::time_point ultimoMovimento;
    curl_off_t ultimoEnviado = 0;
    curl_off_t ultimoRecebido = 0;
    int timeoutMs = 5000;
    // This flag and the next record why a callback ended the transfer, since curl itself reports
    // only that a callback did so.
    bool estourou = false;
    bool grandeDemais = false;
    // Certificate, key and chain are borrowed from the TDFeOpenSSL object and are not freed with
    // this structure.
    X509 *cert = nullptr;
    EVP_PKEY *chave = nullptr;
    STACK_OF(X509) *cadeia = nullptr;
    QByteArray arquivoCAs;
    QString erroCtx;
};

// Collects the response. The size is tested before the block is appended, so the buffer never
// grows beyond kMaxResposta.
size_t escrever(char *ptr, size_t size, size_t nmemb, void *userdata)
{
    auto *t = static_cast<Transferencia *>(userdata);
    if (t->resposta.size() + qsizetype(size * nmemb) > TDFeOpenSSL::kMaxResposta) {
        t->grandeDemais = true;
        return 0;   // ends the transfer
    }
    t->resposta.append(ptr, qsizetype(size * nmemb));
    return size * nmemb;
}

// A stall of TimeOut milliseconds in either direction ends the transfer.
int progresso(void *userdata, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto *t = static_cast<Transferencia *>(userdata);
    const auto agora = std::chrono::steady_clock::now();
    // Any change in either counter restarts the clock. With a limit of 5000 ms, a server that
    // sends something every 4 seconds goes on, while a silence of 5001 ms ends the transfer. curl
    // calls this about once a second when nothing moves, so the end may come a little later.
    if (dlnow != t->ultimoRecebido || ulnow != t->ultimoEnviado) {
        t->ultimoRecebido = dlnow;
        t->ultimoEnviado = ulnow;
        t->ultimoMovimento = agora;
        return 0;
    }
    if (std::chrono::duration_cast<std::chrono::milliseconds>(agora - t->ultimoMovimento).count() > t->timeoutMs) {
        t->estourou = true;
        return 1;
    }
    return 0;
}

// The client key goes to the TLS layer from memory; the extra authorities join the system's.
CURLcode configurarCtx(CURL *, void *sslctx, void *userdata)
{
    auto *t = static_cast<Transferencia *>(userdata);
    auto *ctx = static_cast<SSL_CTX *>(sslctx);
    if (!t->arquivoCAs.isEmpty()) {
        X509_STORE *store = SSL_CTX_get_cert_store(ctx);
        // The text is kept in erroCtx because curl would report only a general certificate
        // problem, without the name of the file.
        if (X509_STORE_load_file(store, t->arquivoCAs.constData()) != 1) {
            t->erroCtx = QStringLiteral("Não foi possível ler o arquivo de autoridades certificadoras: ") +
                         QFile::decodeName(t->arquivoCAs);
            ERR_clear_error();
            return CURLE_SSL_CERTPROBLEM;
        }
    }
    if (t->cert && t->chave) {
        // OpenSSL takes references of its own here, so the certificate object keeps its ownership
        // and can serve further requests.
        if (SSL_CTX_use_certificate(ctx, t->cert) != 1 || SSL_CTX_use_PrivateKey(ctx, t->chave) != 1) {
            t->erroCtx = QStringLiteral("Erro ao ajustar o certificado cliente: ") + erroOpenSSL();
            return CURLE_SSL_CERTPROBLEM;
        }
        // Sends the intermediate certificates along, so that the server can build the path to the
        // authority. A certificate from a token has no chain here and the loop does not run.
        for (int i = 0; t->cadeia && i < sk_X509_num(t->cadeia); ++i)
            SSL_CTX_add1_chain_cert(ctx, sk_X509_value(t->cadeia, i));
    }
    return CURLE_OK;
}

QString mensagemCurl(CURLcode rc, const char *errbuf, const Transferencia &t, const QString &URL)
{
    const QString detalhe = QString::fromUtf8(errbuf).trimmed();
    const QString det = detalhe.isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc)) : detalhe;
    // The reasons recorded by the callbacks come before curl's code, which for them is only a
    // general one.
    if (!t.erroCtx.isEmpty())
        return t.erroCtx;
    if (t.grandeDemais)
        return QStringLiteral("A resposta de %1 passou de %2 MB e foi recusada").arg(URL).arg(TDFeOpenSSL::kMaxResposta / (1024 * 1024));
    if (rc == CURLE_OPERATION_TIMEDOUT && !t.estourou)
        return QStringLiteral("A comunicação com %1 passou do tempo total de %2 ms e foi interrompida")
            .arg(URL)
            .arg(t.timeoutMs * TDFeOpenSSL::kFatorTempoTotal);
    if (t.estourou || rc == CURLE_OPERATION_TIMEDOUT)
        return QStringLiteral("Tempo limite de %1 ms esgotado na comunicação com %2").arg(t.timeoutMs).arg(URL);
    switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION:
        // A wrong host name and an untrusted chain arrive under the same code, so the detail text
        // decides which message is given.
        if (detalhe.contains(QLatin1String("subject name")) || detalhe.contains(QLatin1String("host name")))
            return QStringLiteral("O nome do servidor não confere com o seu certificado: ") + URL + QStringLiteral(" (") + det + QLatin1Char(')');
        return QStringLiteral("Certificado do servidor não é confiável: ") + URL + QStringLiteral(" (") + det + QLatin1Char(')');
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Não foi possível conectar ao servidor: ") + URL + QStringLiteral(" (") + det + QLatin1Char(')');
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Servidor não encontrado: ") + URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Proxy não encontrado");
    default:
        break;
    }
    // Catches chain failures that arrive under some other code, recognised by their text.
    if (detalhe.contains(QLatin1String("certificate verify failed")) || detalhe.contains(QLatin1String("SSL certificate problem")))
        return QStringLiteral("Certificado do servidor não é confiável: ") + URL + QStringLiteral(" (") + det + QLatin1Char(')');
    return QStringLiteral("Erro de comunicação com ") + URL + QStringLiteral(": ") + det;
}

// ---- certificates ------------------------------------------------------------------------------

// PINs already given to their token in this process (serials).
QStringList &pinsInformados()
{
    // Shared by all objects and not cleared when a certificate is unloaded, so a new object for
    // the same token does not send the PIN again.
    static QStringList l;
    return l;
}

} // namespace

// ---- TDFeOpenSSL -------------------------------------------------------------------------------

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL &ADFeSSL) : TDFeSSLClass(ADFeSSL)
{
    iniciar();
}

TDFeOpenSSL::~TDFeOpenSSL()
{
    // FAssinante is released apart, because it comes from verified documents and
    // DescarregarCertificado leaves it alone.
    DescarregarCertificado();
    X509_free(FAssinante);
}

void TDFeOpenSSL::LimparCacheSchemas()
{
    // Must not run while a Validar is under way: the lock covers the table, but schemaDe has
    // already handed out a pointer that is used after the lock is released.
    SchemaCache &c = cacheSchemas();
    QMutexLocker lock(&c.mutex);
    for (xmlSchemaPtr s : std::as_const(c.schemas))
        xmlSchemaFree(s);
    c.schemas.clear();
}

// Two capital hexadecimal digits for each byte, leading zeros included: the bytes 0A 1B give
// "0A1B". A configured serial must have this form to be found.
QString TDFeOpenSSL::NumeroSerieDe(X509 *cert)
{
    const ASN1_INTEGER *sn = X509_get0_serialNumber(cert);
    const QByteArray bytes(reinterpret_cast<const char *>(ASN1_STRING_get0_data(sn)), ASN1_STRING_length(sn));
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString TDFeOpenSSL::CNPJDe(X509 *cert)
{
    static const QByteArray oidCNPJ = "2.16.76.1.3.3";
    // A certificate without alternative names gives null and therefore an empty CNPJ, which is no
    // error here.
    auto *nomes = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!nomes)
        return QString();
    QString cnpj;
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes) && cnpj.isEmpty(); ++i) {
        GENERAL_NAME *g = sk_GENERAL_NAME_value(nomes, i);
        if (g->type != GEN_OTHERNAME)
            continue;
        char oid[80];
        OBJ_obj2txt(oid, sizeof oid, g->d.otherName->type_id, 1);
        // Compares the numeric form of the identifier, which the last argument of OBJ_obj2txt asks
        // for, so no registered name is needed.
        if (oidCNPJ != oid)
            continue;
        const ASN1_TYPE *v = g->d.otherName->value;
        if (!v)
            continue;
        const ASN1_STRING *str = nullptr;
        // The value may be encoded as any of these four string types. One of another type is
        // passed over and the search goes on with the next name.
        switch (v->type) {
        case V_ASN1_OCTET_STRING: str = v->value.octet_string; break;
        case V_ASN1_UTF8STRING: str = v->value.utf8string; break;
        case V_ASN1_PRINTABLESTRING: str = v->value.printablestring; break;
        case V_ASN1_IA5STRING: str = v->value.ia5string; break;
        default: break;
        }
        if (str)
            cnpj = VURiUtil::SomenteDigitos(QString::fromLatin1(
                reinterpret_cast<const char *>(ASN1_STRING_get0_data(str)), ASN1_STRING_length(str)));
    }
    GENERAL_NAMES_free(nomes);
    return cnpj;
}

// Takes over all three objects; the chain may be null. It frees nothing, so the former certificate
// must have been unloaded, as CarregarCertificado does before any loader runs.
void TDFeOpenSSL::definirCertificado(X509 *cert, EVP_PKEY *key, STACK_OF(X509) *cadeia)
{
    FCertificado = cert;
    FChave = key;
    FCadeia = cadeia;
    FNumCertCarregado = NumeroSerieDe(cert);
    FCNPJ = CNPJDe(cert);
    FpCertificadoLido = true;
}

void TDFeOpenSSL::CarregarCertificado()
{
    // Nothing is read again while the loaded serial is the configured one. A changed serial leads
    // to a new load, even if a certificate is present.
    if (FCertificado && FNumCertCarregado == FpDFeSSL.NumeroSerie())
        return;
    // Unloading comes first, so that a failed load leaves no certificate rather than the former
    // one.
    DescarregarCertificado();
    // The order of choice: a serial with a PKCS#11 module means the token, a serial alone means
    // the folder, and only without a serial is the PFX file used.
    if (!FpDFeSSL.ModuloPKCS11().isEmpty() && !FpDFeSSL.NumeroSerie().isEmpty())
        carregarDoToken();
    else if (!FpDFeSSL.NumeroSerie().isEmpty())
        carregarDaPasta();
    else if (FpDFeSSL.ArquivoPFX().isEmpty()) {
        if (FpDFeSSL.DadosPFX().isEmpty())
            throw EVURiDFeException(QStringLiteral("Número de Série do Certificado Digital não especificado !"));
        throw EVURiDFeException(QStringLiteral("TDFeCapicom não suporta carga de Certificado por DadosPFX.\r\n"
                                               "Utilize \"NumeroSerie\" ou \"ArquivoPFX\""));
    } else
        carregarDoArquivo(FpDFeSSL.ArquivoPFX());
    // The token and folder searches simply return when no serial matches; this turns that into an
    // error.
    if (!FCertificado)
        throw EVURiDFeException(QStringLiteral("Certificado Digital não encontrado!"));
}

namespace {
// On success the caller owns certificate, key and chain; on failure all three are null and nothing
// is left to free. The three pointers must come in as null, because the clean-up after a failure
// frees whatever they hold.
bool lerPKCS12(const QString &arquivo, const QByteArray &senha, X509 **cert, EVP_PKEY **key,
               STACK_OF(X509) **cadeia)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray dados = f.readAll();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(dados.constData());
    // d2i_PKCS12 moves the pointer it is given, so it gets p and not the start of the array.
    PKCS12 *p12 = d2i_PKCS12(nullptr, &p, long(dados.size()));
    if (!p12) {
        ERR_clear_error();
        return false;
    }
    // The password travels as a NUL-terminated copy that is scrubbed at once.
    QByteArray pass(senha.constData(), senha.size());
    const int ok = PKCS12_parse(p12, pass.constData(), key, cert, cadeia);
    OPENSSL_cleanse(pass.data(), size_t(pass.size()));
    PKCS12_free(p12);
    ERR_clear_error();
    // A file that opens but lacks the certificate or the private key is refused too, as it could
    // not sign. The free functions accept null, so a partial result needs no further cases.
    if (ok != 1 || !*cert || !*key) {
        X509_free(*cert);
        EVP_PKEY_free(*key);
        freeCadeia(*cadeia);
        *cert = nullptr;
        *key = nullptr;
        *cadeia = nullptr;
        return false;
    }
    return true;
}
} // namespace

void TDFeOpenSSL::carregarDaPasta()
{
    const QDir pasta(FpDFeSSL.PastaCertificados());
    const QStringList arquivos =
        pasta.entryList({QStringLiteral("*.pfx"), QStringLiteral("*.p12"), QStringLiteral("*.PFX"), QStringLiteral("*.P12")},
                        QDir::Files, QDir::Name);
    // Each file is tried with the one configured password, in order of name. A file that does not
    // open with it is passed over, so a folder may mix certificates with different passwords; the
    // first matching serial ends the search.
    for (const QString &nome : arquivos) {
        X509 *cert = nullptr;
        EVP_PKEY *key = nullptr;
        STACK_OF(X509) *cadeia = nullptr;
        if (!lerPKCS12(pasta.filePath(nome), FpDFeSSL.Senha(), &cert, &key, &cadeia))
            continue;
        if (NumeroSerieDe(cert) == FpDFeSSL.NumeroSerie()) {
            definirCertificado(cert, key, cadeia);
            return;
        }
        X509_free(cert);
        EVP_PKEY_free(key);
        freeCadeia(cadeia);
    }
}

void TDFeOpenSSL::carregarDoArquivo(const QString &arquivo)
{
    X509 *cert = nullptr;
    EVP_PKEY *key = nullptr;
    STACK_OF(X509) *cadeia = nullptr;
    // Tested apart from the reading, because lerPKCS12 gives the same answer for a missing file
    // and for a wrong password.
    if (!QFileInfo::exists(arquivo))
        throw EVURiDFeException(QStringLiteral("Arquivo do Certificado Digital não encontrado: ") + arquivo);
    if (!lerPKCS12(arquivo, FpDFeSSL.Senha(), &cert, &key, &cadeia))
        throw EVURiDFeException(QStringLiteral("Não foi possível abrir o Certificado Digital ") + arquivo +
                                QStringLiteral(": senha incorreta ou arquivo inválido"));
    definirCertificado(cert, key, cadeia);
}

void TDFeOpenSSL::carregarDoToken()
{
    const QString serie = FpDFeSSL.NumeroSerie();
    ENGINE_load_dynamic();
    ENGINE *e = ENGINE_by_id("pkcs11");
    // The engine may not be registered under its own name. In that case the "dynamic" engine loads
    // it from its library; LOAD comes last because it acts on the path and id set before it.
    if (!e) {
        ERR_clear_error();
        e = ENGINE_by_id("dynamic");
        if (e && (!ENGINE_ctrl_cmd_string(e, "SO_PATH", "pkcs11", 0) || !ENGINE_ctrl_cmd_string(e, "ID", "pkcs11", 0) ||
                  !ENGINE_ctrl_cmd_string(e, "LOAD", nullptr, 0))) {
            ENGINE_free(e);
            e = nullptr;
        }
    }
    if (!e)
        throw EVURiDFeException(QStringLiteral("Erro ao ler Chave do certificado: ") + serie +
                                QStringLiteral("\r\nMódulo PKCS#11 do OpenSSL (libengine-pkcs11-openssl) não disponível"));
    const QByteArray modulo = QFile::encodeName(FpDFeSSL.ModuloPKCS11());
    // Tells the engine which token driver to use, and is set before the engine is initialised.
    ENGINE_ctrl_cmd_string(e, "MODULE_PATH", modulo.constData(), 0);
    // Until this succeeds only ENGINE_free is due; afterwards each way out needs ENGINE_finish as
    // well.
    if (!ENGINE_init(e)) {
        const QString err = erroOpenSSL();
        ENGINE_free(e);
        throw EVURiDFeException(QStringLiteral("Erro ao ler Chave do certificado: ") + serie + QStringLiteral("\r\n") + err);
    }
    // The PIN goes to the token once per process and certificate.
    if (!FpDFeSSL.Senha().isEmpty() && !pinsInformados().contains(serie)) {
        QByteArray pin(FpDFeSSL.Senha().constData(), FpDFeSSL.Senha().size());
        const int ok = ENGINE_ctrl_cmd_string(e, "PIN", pin.constData(), 0);
        OPENSSL_cleanse(pin.data(), size_t(pin.size()));
        if (!ok) {
            ENGINE_finish(e);
            ENGINE_free(e);
            throw EVURiDFeException(QStringLiteral("Erro ao ler Chave do certificado: ") + serie + QStringLiteral("\r\n") + erroOpenSSL());
        }
        // Noted only after the engine accepted the command, so a PIN that failed here can be given
        // again after a correction.
        pinsInformados().append(serie);
    }
    // The certificate whose serial matches, then the key of the same id.
    struct {
        // The engine receives the address of this structure and reads and fills its fields by
        // position: first the id text, then the certificate. The order and the types must stay.
        const char *s_slot_cert_id = nullptr;
        X509 *cert = nullptr;
    } params;
    X509 *achado = nullptr;
    QByteArray idAchado;
    // Tries the ids 0 to 15, written as one escaped byte: 10 gives "id=%0a". A certificate stored
    // under another id is not found.
    for (int id = 0; id < 16 && !achado; ++id) {
        const QByteArray ref = QByteArray("pkcs11:type=cert;id=%") + QByteArray::number(id, 16).rightJustified(2, '0');
        params.s_slot_cert_id = ref.constData();
        params.cert = nullptr;
        if (ENGINE_ctrl_cmd(e, "LOAD_CERT_CTRL", 0, &params, nullptr, 1) && params.cert) {
            if (NumeroSerieDe(params.cert) == serie) {
                achado = params.cert;
                idAchado = QByteArray::number(id, 16).rightJustified(2, '0');
            } else
                X509_free(params.cert);
        }
        // An id without a certificate leaves errors behind, which would otherwise turn up in a
        // later message.
        ERR_clear_error();
    }
    if (!achado) {
        ENGINE_finish(e);
        ENGINE_free(e);
        return; // "não encontrado"
    }
    // Relies on the token keeping the private key under the same id as its certificate.
    const QByteArray refChave = QByteArray("pkcs11:type=private;id=%") + idAchado;
    EVP_PKEY *key = ENGINE_load_private_key(e, refChave.constData(), nullptr, nullptr);
    ENGINE_finish(e);
    ENGINE_free(e);
    if (!key) {
        X509_free(achado);
        throw EVURiDFeException(QStringLiteral("Erro ao ler Chave do certificado: ") + serie + QStringLiteral("\r\n") + erroOpenSSL());
    }
    definirCertificado(achado, key, nullptr);
    FChaveNoToken = true;
}

// Tree and text are one pair: the tree may stand for the text only while both are from the same
// document, so they are dropped together.
void TDFeOpenSSL::esquecerUltimo()
{
    if (FUltimoDoc)
        xmlFreeDoc(FUltimoDoc);
    FUltimoDoc = nullptr;
    FUltimoAssinado.clear();
}

// Returns the object to the state without a certificate, and may be called when none is loaded.
// Everything derived from the certificate has to go here, or the next one would sign or answer
// with values of the former.
void TDFeOpenSSL::DescarregarCertificado()
{
    esquecerUltimo();
    if (FChaveAssinatura)
        xmlSecKeyDestroy(FChaveAssinatura);
    if (FChaveVerificacao)
        xmlSecKeyDestroy(FChaveVerificacao);
    FChaveAssinatura = nullptr;
    FChaveVerificacao = nullptr;
    X509_free(FCertificado);
    EVP_PKEY_free(FChave);
    freeCadeia(FCadeia);
    FCertificado = nullptr;
    FChave = nullptr;
    FCadeia = nullptr;
    FChaveNoToken = false;
    // The proof that key and certificate belong together holds for this pair only, so the next one
    // must be checked afresh.
    FParConferido = false;
    FNumCertCarregado.clear();
    FCNPJ.clear();
    FRazaoSocial.clear();
    FCertificadora.clear();
    FpCertificadoLido = false;
}

QDateTime TDFeOpenSSL::GetCertDataVenc()
{
    if (!FCertificado)
        CarregarCertificado();
    struct tm t {};
    // A missing certificate or an unreadable date gives an invalid QDateTime and not an exception.
    if (!FCertificado || ASN1_TIME_to_tm(X509_get0_notAfter(FCertificado), &t) != 1)
        return {};
    // The structure counts years from 1900 and months from 0, so 125 and 0 mean January 2025. The
    // date in the certificate is UTC and is returned in local time.
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec),
                     Qt::UTC)
        .toLocalTime();
}

QString TDFeOpenSSL::GetCertNumeroSerie()
{
    if (!FCertificado)
        CarregarCertificado();
    return FNumCertCarregado;
}

QString TDFeOpenSSL::GetCertIssuerName()
{
    if (!FCertificado)
        CarregarCertificado();
    return nomeX509(X509_get_issuer_name(FCertificado));
}

QString TDFeOpenSSL::GetCertSubjectName()
{
    if (!FCertificado)
        CarregarCertificado();
    return nomeX509(X509_get_subject_name(FCertificado));
}

QString TDFeOpenSSL::GetCertCertificadora()
{
    // The text is worked out once and kept until the certificate is unloaded; an empty result is
    // worked out again at each call.
    if (FCertificadora.isEmpty())
        FCertificadora = CertificadoraDoIssuer(GetCertIssuerName());
    return FCertificadora;
}

QString TDFeOpenSSL::GetCertRazaoSocial()
{
    if (FRazaoSocial.isEmpty())
        FRazaoSocial = RazaoSocialDoSubject(GetCertSubjectName());
    return FRazaoSocial;
}

QString TDFeOpenSSL::GetCertCNPJ()
{
    if (!FCertificado)
        CarregarCertificado();
    return FCNPJ;
}

TSSLTipoCertificado TDFeOpenSSL::GetCertTipo()
{
    // Does not load anything, unlike the other getters: before the first load the answer is tpcA1.
    return FCertificado && FChaveNoToken ? tpcA3 : tpcA1;
}

// ---- signing -----------------------------------------------------------------------------------

QString TDFeOpenSSL::Assinar(const QString &ConteudoXML, const QString &docElement, const QString &,
                             const QString &SignatureNode, const QString &SelectionNamespaces,
                             const QString &IdSignature)
{
    if (!FCertificado)
        CarregarCertificado();
    // The kept tree belongs to an earlier document and must not outlast the start of a new
    // signature, even if this one fails.
    esquecerUltimo();

    const QString noAssinatura = SignatureNode.isEmpty() ? DFeSSLConst::SignatureNodeDefault : SignatureNode;
    const QString selecao = normalizarSelecao(SelectionNamespaces);

    QString xml = ConteudoXML;
    // A text that already carries a signature is used as its own template, but only with the
    // default node. When the caller names another node a template is always inserted, because the
    // signature present may be a different one.
    if (!XMLPossuiAssinatura(xml) || noAssinatura != DFeSSLConst::SignatureNodeDefault)
        xml = InserirTemplateAssinatura(xml, docElement, IdSignature);
    // The line breaks that the post-processing removes go before the digest, so that what is
    // signed is what is returned.
    xml.remove(QLatin1Char('\r'));
    xml.remove(QLatin1Char('\n'));

    // Keeps the declaration of the input up to and including "?>", because gravarNos writes none.
    QString prologo;
    if (xml.startsWith(QLatin1String("<?xml"))) {
        const int fim = xml.indexOf(QLatin1String("?>"));
        if (fim > 0)
            prologo = xml.left(fim + 2);
    }

    ErroXML erro;
    DocPtr doc = lerXML(xml.toUtf8(), erro);
    if (!doc)
        throw EVURiDFeException(QStringLiteral("Não foi possível carregar XML\r\n") + xml);
    registrarIds(doc.get());

    // The position of the target among all signatures is remembered, so that the same one can be
    // found again if the finished text has to be parsed anew.
    const QList<xmlNodePtr> todas = assinaturas(doc.get());
    const QList<xmlNodePtr> nos = selecionarAssinatura(doc.get(), noAssinatura, selecao);
    if (nos.isEmpty() || !xmlSecCheckNodeName(nos.first(), xmlSecNodeSignature, xmlSecDSigNs))
        throw EVURiDFeException(QStringLiteral("É preciso carregar o template antes de assinar."));
    xmlNodePtr alvo = nos.first();
    const int indice = int(todas.indexOf(alvo));
    prepararKeyInfo(alvo);

    // Made once per certificate: a key made afresh costs more than the signature itself.
    // xmlsec takes a token's key for a public one: it signs with a stand-in key, and the
    // signature value is then made again by the token below.
    if (!FChaveAssinatura)
        FChaveAssinatura = chaveXmlSec(FChaveNoToken ? chaveSubstituta() : FChave, FCertificado).release();
    // Holds the public key alone, taken from the certificate and not from the private key, so a
    // check with it also shows whether the two belong together.
    if (!FChaveVerificacao)
        FChaveVerificacao = chaveXmlSec(X509_get0_pubkey(FCertificado), nullptr).release();
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    if (!ctx || !FChaveAssinatura) {
        xmlSecDSigCtxDestroy(ctx);
        throw EVURiDFeException(QStringLiteral("Erro ao criar a chave do CSP."));
    }
    ctx->signKey = FChaveAssinatura;
    // Fills in the digests, the signature value and the certificate inside the tree itself.
    const int r = xmlSecDSigCtxSign(ctx, alvo);
    // The key is kept for the next documents, so it is taken out before the context is destroyed
    // with what it holds.
    ctx->signKey = nullptr;
    xmlSecDSigCtxDestroy(ctx);
    if (r < 0)
        throw EVURiDFeException(QStringLiteral("Assinatura Falhou."));
    if (FChaveNoToken && !assinarSignedInfo(doc.get(), alvo, FChave))
        throw EVURiDFeException(QStringLiteral("Assinatura Falhou.\r\n") + erroOpenSSL());

    const QString gravado = prologo + QString::fromUtf8(gravarNos(doc.get()));
    const QString assinado = AjustarXMLAssinado(gravado);

    // What goes back must verify as it is. When the post-processing only dropped a declaration,
    // the tree in memory is that text; otherwise the text is read again.
    QString semDeclaracao = gravado;
    // Removes the declaration from the comparison text only when the post-processing removed it as
    // well. If the saved text is a declaration plus "<a/>" and the adjusted one is "<a/>", the two
    // are then equal and the tree can stand for the result.
    if (semDeclaracao.startsWith(QLatin1String("<?xml")) && !assinado.startsWith(QLatin1String("<?xml")))
        semDeclaracao.remove(0, semDeclaracao.indexOf(QLatin1String("?>")) + 2);
    QString motivo;
    bool ok = false;
    if (semDeclaracao == assinado) {
        // The references' digests were made over this very tree; the value must check with
        // the certificate's key (a token or a stand-in key that went wrong shows here). A
        // software key signs every document alike: once it matched the certificate, it does.
        ok = (!FChaveNoToken && FParConferido) || conferirSignatureValue(doc.get(), alvo, X509_get0_pubkey(FCertificado));
        if (ok && !FChaveNoToken)
            FParConferido = true;
        if (!ok)
            motivo = QStringLiteral("valor da assinatura não confere com o certificado");
        else {
            // Text and tree are kept as a pair for the Validar that usually follows; doc gives up
            // its ownership here.
            FUltimoAssinado = assinado;
            FUltimoDoc = doc.release();
        }
    } else {
        // The post-processing changed more than the declaration, so the tree no longer proves
        // anything about the result. The final text is parsed and fully checked, and no tree is
        // kept for Validar.
        ErroXML erro2;
        DocPtr conf = lerXML(assinado.toUtf8(), erro2);
        motivo = erro2.texto;
        if (conf) {
            registrarIds(conf.get());
            const QList<xmlNodePtr> sigs = assinaturas(conf.get());
            // An index of -1, or fewer signatures than before, leaves ok false, so the signature
            // counts as failed.
            if (indice >= 0 && indice < sigs.size())
                ok = verificarNo(sigs.at(indice), FChaveVerificacao, motivo);
        }
    }
    if (!ok)
        throw EVURiDFeException(QStringLiteral("Assinatura Falhou.\r\n") + motivo);
    return assinado;
}

namespace {
// The trusted authorities (those of ArquivoCAs when set, the system's otherwise), read once per
// file: reading them costs far more than checking a signature. Null when the file is unreadable.
X509_STORE *lojaConfiavel(const QString &arquivoCAs)
{
    // One store for each file name, kept for the life of the process. Callers borrow the pointer
    // and must not free it; a file changed later under the same name is not read again.
    static QHash<QString, X509_STORE *> lojas;
    const auto it = lojas.constFind(arquivoCAs);
    if (it != lojas.constEnd())
        return *it;
    X509_STORE *store = X509_STORE_new();
    if (arquivoCAs.isEmpty()) {
        X509_STORE_set_default_paths(store);
    } else if (X509_STORE_load_file(store, QFile::encodeName(arquivoCAs).constData()) != 1) {
        // An unreadable file is not entered in the table, so the next call tries it again.
        X509_STORE_free(store);
        return nullptr;
    }
    lojas.insert(arquivoCAs, store);
    return store;
}

// The signature checked with a trusted signer's key: 1 by the common profile over the tree, 0 by
// xmlsec's own verdict, -1 refused (the reason in MsgErro).
int conferirComAssinante(xmlDocPtr doc, xmlNodePtr assinatura, xmlNodePtr alvo, X509 *signatario, QString &MsgErro)
{
    // A positive answer of the common profile stands; anything else gets xmlsec's own verdict.
    if (conferirPerfilComum(doc, assinatura, alvo, X509_get0_pubkey(signatario)) == Conferencia::Confere)
        return 1;
    QString motivo;
    // Made for this one check and freed with it; the certificate keeps its own public key.
    KeyPtr chave = chaveXmlSec(X509_get0_pubkey(signatario), nullptr);
    if (verificarNo(assinatura, chave.get(), motivo))
        return 0;
    MsgErro = QStringLiteral("Erro ao verificar assinatura do arquivo: ") + motivo;
    return -1;
}
} // namespace

bool TDFeOpenSSL::VerificarAssinatura(const QString &ConteudoXML, QString &MsgErro, const QString &infElement,
                                      const QString &SignatureNode, const QString &SelectionNamespaces)
{
    // Without a name from the caller the signed element is expected to be infNFe.
    const QString elementoAssinado = infElement.isEmpty() ? QStringLiteral("infNFe") : infElement;
    const QString noAssinatura = SignatureNode.isEmpty() ? DFeSSLConst::SignatureNodeDefault : SignatureNode;
    const QString selecao = normalizarSelecao(SelectionNamespaces);
    ErroXML erro;
    DocPtr doc = lerXML(ConteudoXML.toUtf8(), erro);
    if (!doc) {
        MsgErro = QStringLiteral("Não foi possível carregar o arquivo.");
        return false;
    }
    registrarIds(doc.get());
    const QList<xmlNodePtr> nos = selecionarAssinatura(doc.get(), noAssinatura, selecao);
    if (nos.isEmpty() || !xmlSecCheckNodeName(nos.first(), xmlSecNodeSignature, xmlSecDSigNs)) {
        MsgErro = QStringLiteral("Não foi possível carregar ou ler a assinatura (") + noAssinatura + QLatin1Char(')');
        return false;
    }
    // A valid signature of some other element says nothing of the document: its one reference
    // must name the signed element.
    xmlNodePtr alvoAssinado = nullptr;
    {
        QList<xmlNodePtr> refs;
        // All references in the SignedInfo are collected, not just the first, because a second one
        // would mean that the signature covers something else as well.
        for (xmlNodePtr si = nos.first()->children; si; si = si->next)
            if (si->type == XML_ELEMENT_NODE && xmlSecCheckNodeName(si, xmlSecNodeSignedInfo, xmlSecDSigNs))
                for (xmlNodePtr r = si->children; r; r = r->next)
                    if (r->type == XML_ELEMENT_NODE && xmlSecCheckNodeName(r, xmlSecNodeReference, xmlSecDSigNs))
                        refs << r;
        xmlNodePtr alvo = nullptr;
        if (refs.size() == 1) {
            xmlChar *uri = xmlGetProp(refs.first(), reinterpret_cast<const xmlChar *>("URI"));
            const QByteArray u = uri ? QByteArray(reinterpret_cast<const char *>(uri)) : QByteArray();
            xmlFree(uri);
            // Only "#" followed by a name is accepted. An empty URI, which stands for the whole
            // document, and a lone "#" leave the target null and are refused below.
            if (u.startsWith('#') && u.size() > 1) {
                // Finds the element through the identifiers that registrarIds entered; the first
                // character, "#", is skipped.
                xmlAttrPtr id = xmlGetID(doc.get(), reinterpret_cast<const xmlChar *>(u.constData() + 1));
                alvo = id ? id->parent : nullptr;
            }
        }
        if (!alvo || QString::fromUtf8(reinterpret_cast<const char *>(alvo->name)) != elementoAssinado) {
            MsgErro = QStringLiteral("Erro ao verificar assinatura do arquivo: a referência da assinatura não é o "
                                     "elemento %1")
                          .arg(elementoAssinado);
            return false;
        }
        alvoAssinado = alvo;
    }
    const QList<xmlNodePtr> x509 = selecionar(doc.get(), QStringLiteral(".//ds:KeyInfo/ds:X509Data"), selecao);
    if (x509.isEmpty()) {
        MsgErro = QStringLiteral("Erro ao ler KeyInfo.");
        return false;
    }
    // Every X509Certificate of the data: the first is the signer, the others may help the chain.
    QList<QByteArray> ders;
    // Builds the key under which a trusted signer is remembered: the name of the authorities'
    // file, then each certificate with its length in front. Certificates of 3 and 5 bytes add "3:"
    // and "5:" before their bytes, so a different division of the same bytes gives another key.
    QByteArray dados = QFile::encodeName(FpDFeSSL.ArquivoCAs());
    for (xmlNodePtr c = x509.first()->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || !xmlStrEqual(c->name, reinterpret_cast<const xmlChar *>("X509Certificate")))
            continue;
        ders << conteudoBase64(c);
        dados += '\n' + QByteArray::number(ders.last().size()) + ':' + ders.last();
    }
    // The last step for both paths below. It may hand doc over to the object, so it is called at
    // most once and nothing may use the tree afterwards.
    const auto conclui = [&](X509 *signatario) {
        const int r = conferirComAssinante(doc.get(), nos.first(), alvoAssinado, signatario, MsgErro);
        // Only an answer from the common profile keeps the tree; after xmlsec's own check the
        // result is also true, but Validar will parse the text again.
        if (r > 0) {
            // The tree is the text just checked: a Validar of that text that follows reads no copy.
            esquecerUltimo();
            FUltimoDoc = doc.release();
            FUltimoAssinado = ConteudoXML;
        }
        return r >= 0;
    };
    // Only the trust in the signer is reused. The signature of this document is still checked in
    // full by conclui.
    if (FAssinante && dados == FAssinanteDados)
        // The same certificates against the same authorities: the signer found trusted before.
        return conclui(FAssinante);
    // The stack takes over the reference of each certificate pushed, so freeCadeia releases them
    // all at the end.
    STACK_OF(X509) *extras = sk_X509_new_null();
    X509 *signatario = nullptr;
    for (const QByteArray &der : std::as_const(ders)) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
        X509 *cert = d2i_X509(nullptr, &p, long(der.size()));
        // Bytes that are not a certificate are passed over, so the signer is the first one that
        // can be decoded.
        if (!cert)
            continue;
        if (!signatario)
            signatario = cert;
        else
            sk_X509_push(extras, cert);
    }
    if (!signatario) {
        freeCadeia(extras);
        ERR_clear_error();
        MsgErro = QStringLiteral("Erro criar a Chave de KeyInfo.");
        return false;
    }
    // The signer must chain to a trusted authority: those of ArquivoCAs when it is set, the
    // system's otherwise.
    X509_STORE *store = lojaConfiavel(FpDFeSSL.ArquivoCAs());
    if (!store) {
        freeCadeia(extras);
        X509_free(signatario);
        ERR_clear_error();
        MsgErro = QStringLiteral("Erro ao verificar assinatura do arquivo: não foi possível ler as autoridades de ")
                  + FpDFeSSL.ArquivoCAs();
        return false;
    }
    X509_STORE_CTX *sctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(sctx, store, signatario, extras);
    // A document stays valid after its signer's certificate expires.
    X509_STORE_CTX_set_flags(sctx, X509_V_FLAG_NO_CHECK_TIME);
    const bool confiavel = X509_verify_cert(sctx) == 1;
    // Read before the context is freed, because the message below needs the reason.
    const int codigo = X509_STORE_CTX_get_error(sctx);
    X509_STORE_CTX_free(sctx);
    freeCadeia(extras);
    ERR_clear_error();
    if (!confiavel) {
        X509_free(signatario);
        MsgErro = QStringLiteral("Erro ao verificar assinatura do arquivo: certificado do signatário não é de "
                                 "uma autoridade confiável (") +
                  QString::fromUtf8(X509_verify_cert_error_string(codigo)) + QLatin1Char(')');
        return false;
    }
    // The remembered signer is replaced only after the chain has been accepted. It gets a
    // reference of its own, since the local one is released a few lines below.
    X509_free(FAssinante);
    X509_up_ref(signatario);
    FAssinante = signatario;
    // Stored together with FAssinante; a signer beside the key of another set would be taken as
    // trusted for the wrong certificates.
    FAssinanteDados = dados;
    const bool ok = conclui(signatario);
    X509_free(signatario);
    return ok;
}

// ---- schema validation -------------------------------------------------------------------------

bool TDFeOpenSSL::Validar(const QString &ConteudoXML, const QString &ArqSchema, QString &MsgErro)
{
    if (!FCertificado)
        CarregarCertificado();
    ErroXML erro;
    // The document just signed is validated from its tree in memory.
    DocPtr doc;
    // The texts are compared in full, so the tree is used only for exactly what was signed or
    // verified. Ownership moves to doc, which frees the tree when the method ends.
    if (FUltimoDoc && ConteudoXML == FUltimoAssinado)
        doc.reset(std::exchange(FUltimoDoc, nullptr));
    else
        doc = lerXML(ConteudoXML.toUtf8(), erro);
    // The kept pair serves once: a second Validar of the same text parses it again.
    FUltimoAssinado.clear();
    if (!doc) {
        MsgErro = QStringLiteral("Não foi possível carregar o arquivo.\r\nErr: %1, Lin: %2, Pos: %3 - %4")
                      .arg(erro.codigo)
                      .arg(erro.linha)
                      .arg(erro.coluna)
                      .arg(erro.texto);
        return false;
    }
    QString erroSchema;
    xmlSchemaPtr schema = schemaDe(ArqSchema, erroSchema);
    // A schema that cannot be read is reported with its own message and not as an invalid
    // document.
    if (!schema) {
        MsgErro = erroSchema;
        return false;
    }
    QStringList msgs;
    xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(vctx, reinterpret_cast<xmlStructuredErrorFunc>(coletarErro), &msgs);
    const int r = xmlSchemaValidateDoc(vctx, doc.get());
    xmlSchemaFreeValidCtxt(vctx);
    // Zero alone means valid. A positive result is a violation and a negative one an internal
    // failure of libxml2, and both are refused.
    if (r == 0)
        return true;
    MsgErro = msgs.isEmpty() ? QStringLiteral("Documento inválido") : msgs.first();
    return false;
}

// ---- hashes ------------------------------------------------------------------------------------

QByteArray TDFeOpenSSL::CalcHash(QIODevice *AStream, TSSLDgst Digest, bool Assinar)
{
    // With Assinar the result is a signature over the stream, made with the certificate's private
    // key; otherwise it is the plain digest. Only the first case needs a certificate.
    const EVP_MD *md = digestDe(Digest);
    if (!md) {
        ERR_clear_error();
        throw EVURiDFeException(QStringLiteral("Digest ") + TSSLDgstToStr(Digest) + QStringLiteral(" não suportado em ") +
                                ClassName());
    }
    if (Assinar && !FCertificado)
        CarregarCertificado();
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ini = Assinar ? EVP_DigestSignInit(ctx, nullptr, md, nullptr, FChave) == 1
                             : EVP_DigestInit_ex(ctx, md, nullptr) == 1;
    if (!ini) {
        EVP_MD_CTX_free(ctx);
        throw EVURiDFeException(QStringLiteral("EVP_DigestInit , erro: ") + erroOpenSSL());
    }
    // The whole stream counts, wherever its position stood before the call; the position is not
    // restored afterwards.
    AStream->seek(0);
    while (!AStream->atEnd()) {
        const QByteArray bloco = AStream->read(32768);
        // An empty block ends the loop even if the device does not report its end, which would
        // otherwise make it run forever.
        if (bloco.isEmpty())
            break;
        if ((Assinar ? EVP_DigestSignUpdate(ctx, bloco.constData(), size_t(bloco.size()))
                     : EVP_DigestUpdate(ctx, bloco.constData(), size_t(bloco.size()))) != 1) {
            EVP_MD_CTX_free(ctx);
            throw EVURiDFeException(QStringLiteral("EVP_DigestUpdate , erro: ") + erroOpenSSL());
        }
    }
    QByteArray r;
    if (Assinar) {
        // The first call only asks for the size and the second writes the signature, after which
        // the array is cut to the length used. A 2048-bit RSA key gives 256 bytes.
        size_t n = 0;
        EVP_DigestSignFinal(ctx, nullptr, &n);
        r.resize(qsizetype(n));
        if (EVP_DigestSignFinal(ctx, reinterpret_cast<unsigned char *>(r.data()), &n) != 1) {
            EVP_MD_CTX_free(ctx);
            throw EVURiDFeException(QStringLiteral("EVP_DigestSignFinal , erro: ") + erroOpenSSL());
        }
        r.resize(qsizetype(n));
    } else {
        unsigned int n = 0;
        // The array starts at the largest digest size and is cut to the real one, 20 bytes for
        // SHA-1 and 32 for SHA-256.
        r.resize(EVP_MAX_MD_SIZE);
        EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char *>(r.data()), &n);
        r.resize(int(n));
    }
    EVP_MD_CTX_free(ctx);
    return r;
}

// ---- transport ---------------------------------------------------------------------------------

QByteArray TDFeOpenSSL::Enviar(const QString &ConteudoXML, const QString &URL, const QString &SoapAction,
                               const QString &MimeType)
{
    // The type is kept in a field that ExecutarReqResp reads, so it has to be set before that
    // call. EnviarBytes takes the caller's type as it is, without this default.
    FMimeType = MimeType.isEmpty() ? QStringLiteral("application/soap+xml") : MimeType;
    ConfigurarReqResp(URL, SoapAction);
    // The one place where the envelope becomes bytes.
    return ExecutarReqResp(ConteudoXML.toUtf8());
}

QByteArray TDFeOpenSSL::EnviarBytes(const QByteArray &Dados, const QString &URL, const QString &SoapAction,
                                    const QString &MimeType)
{
    FMimeType = MimeType;
    ConfigurarReqResp(URL, SoapAction);
    return ExecutarReqResp(Dados);
}

void TDFeOpenSSL::ConfigurarReqResp(const QString &URL, const QString &SoapAction)
{
    // Nothing is sent yet. Address and action are only stored for the ExecutarReqResp that must
    // follow.
    FURL = URL;
    FSoapAction = SoapAction;
}

QByteArray TDFeOpenSSL::ExecutarReqResp(const QByteArray &DataMsg)
{
    // Cleared first, so that a failure before any contact with the server does not show the codes
    // of the former request.
    FHTTPResultCode = 0;
    FInternalErrorCode = 0;
    Transferencia t;
    // Zero or a negative timeout means 5000 ms and not "no limit".
    t.timeoutMs = FpDFeSSL.TimeOut() > 0 ? FpDFeSSL.TimeOut() : 5000;
    t.ultimoMovimento = std::chrono::steady_clock::now();
    // The certificate is loaded only when it is to be presented to the server; otherwise the
    // pointers stay null and configurarCtx sets none.
    if (FpDFeSSL.UseCertificateHTTP()) {
        if (!FCertificado)
            CarregarCertificado();
        t.cert = FCertificado;
        t.chave = FChave;
        t.cadeia = FCadeia;
    }
    if (!FpDFeSSL.ArquivoCAs().isEmpty())
        t.arquivoCAs = QFile::encodeName(FpDFeSSL.ArquivoCAs());

    // The fiscal services speak HTTPS only: a plain address would send the signed documents and
    // the client certificate's exchange in the clear.
    const bool http = FpDFeSSL.PermiteHTTP() && !FpDFeSSL.UseCertificateHTTP();
    // Raised before the curl handle exists, so nothing needs to be freed. Plain HTTP passes only
    // when it is permitted and no client certificate is in use.
    if (!http && !FURL.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        throw EVURiDFeException(QStringLiteral("Endereço do serviço fiscal sem HTTPS recusado: %1").arg(FURL));
    CURL *curl = curl_easy_init();
    if (!curl)
        throw EVURiDFeException(QStringLiteral("Não foi possível iniciar a comunicação HTTPS"));
    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray url = FURL.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl does not copy this body, so DataMsg must stay unchanged until the transfer ends. The
    // size is given on the next line, so zero bytes inside the data do not cut it short.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, DataMsg.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(DataMsg.size()));
    // The same rule as the test above, enforced by curl itself on the address as curl reads it.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, http ? "http,https" : "https");
    // A redirect is not followed, so the document does not go to an address other than the one
    // configured; the answer then ends in the HTTP status error below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Palmetra/" PALMETRA_VERSION);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(t.timeoutMs));
    // A server that keeps trickling never stalls: the whole call has its own bound.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(t.timeoutMs) * kFatorTempoTotal);
    // Progress calls are off by default; without this line progresso would never run and a stall
    // would go unnoticed until the overall limit.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progresso);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, escrever);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, configurarCtx);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &t);
    // A fresh TLS session each time: the client certificate may have changed.
    curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);

    // Declared outside the proxy block so that it still exists after the transfer, when its bytes
    // are overwritten.
    std::string proxyPass;
    if (!FpDFeSSL.ProxyHost().isEmpty()) {
        QByteArray proxy = FpDFeSSL.ProxyHost().toUtf8();
        // Host and port are joined as "host:port"; without a port, curl's default for proxies
        // applies.
        if (!FpDFeSSL.ProxyPort().isEmpty())
            proxy += ':' + FpDFeSSL.ProxyPort().toUtf8();
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        // Asks the proxy for a tunnel, so that an HTTPS exchange is encrypted all the way to the
        // server and not just to the proxy.
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
        const QByteArray user = FpDFeSSL.ProxyUser().trimmed().toUtf8();
        // Without a user name neither name nor password is sent, even if a password is set.
        if (!user.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.constData());
            proxyPass.assign(FpDFeSSL.ProxyPass().constData(), size_t(FpDFeSSL.ProxyPass().size()));
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPass.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    } else {
        // Empty: no proxy at all, not even one of the environment.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }

    // curl uses this list without copying it, so it is freed only after curl_easy_perform.
    struct curl_slist *headers = nullptr;
    // A type that names its own parameters (charset, the SOAP 1.2 action) goes as given.
    const QByteArray ct = FMimeType.contains(QLatin1String("charset"), Qt::CaseInsensitive)
                              ? "Content-Type: " + FMimeType.toUtf8()
                              : "Content-Type: " + FMimeType.toUtf8() + "; charset=utf-8";
    // The form with a semicolon is how curl is told to send a header with an empty value; with a
    // colon and nothing after it, the header would be left out.
    const QByteArray sa = FSoapAction.isEmpty() ? QByteArray("SOAPAction;") : "SOAPAction: \"" + FSoapAction.toUtf8() + '"';
    headers = curl_slist_append(headers, ct.constData());
    headers = curl_slist_append(headers, sa.constData());
    // Removes the Expect header, so that curl does not wait for a go-ahead from the server before
    // sending a larger body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (!proxyPass.empty())
        OPENSSL_cleanse(proxyPass.data(), proxyPass.size());
    // Both codes are stored before any exception below, so the caller can still read them after a
    // failure.
    FHTTPResultCode = int(status);
    FInternalErrorCode = int(rc);

    // errbuf and t are still filled here, although the handle is gone, because both belong to this
    // method.
    if (rc != CURLE_OK)
        throw EVURiDFeException(mensagemCurl(rc, errbuf, t, FURL));
    // A SOAP fault comes with 500 and its envelope, which the caller reads.
    if (status != 200 && status != 500)
        throw EVURiDFeException(QStringLiteral("Erro HTTP %1 na comunicação com %2").arg(status).arg(FURL));
    return t.resposta;
}
