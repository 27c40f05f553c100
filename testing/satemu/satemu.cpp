// SAT emulator: the fifteen exports of a SAT device library, answering as a device does.
//
// Configuration (later sources win):
//   1. defaults (below);
//   2. the file named by the environment variable PALMETRA_SATEMU_CONFIG, "chave=valor" lines
//      ('#' starts a comment), read at every call;
//   3. SatEmu_Configurar(chave, valor) (a null valor removes the key); SatEmu_Reiniciar() drops
//      these and the emulator's state (numbering, stored answers, code changes).
// Keys:
//   codigoAtivacao   activation code the device expects (default 12345678)
//   cUF, nserieSAT, CNPJ, xNome, xFant, xLgr, nro, xBairro, xMun, CEP, IE, cRegTrib, tpAmb
//                    the device's own data written into the CF-e it signs
//   nCFe             number of the next CF-e (default 1)
//   arquivoNumeracao a file that keeps the next CF-e number across loads of the library, as a
//                    device keeps it across restarts (default: the environment variable
//                    PALMETRA_SATEMU_NUMERACAO; none: numbering starts at nCFe at each load);
//                    beside it "<file>.ultima" keeps the last sale, the one CancelarUltimaVenda
//                    takes (none: it is forgotten at each load)
//   codigo.<Funcao>  answer with this return code (a refusal such as 6001, or 6098 busy)
//   resposta.<Funcao> literal answer; "{sessao}" becomes the session number
//   atraso[.<Funcao>] milliseconds to wait before answering
//   falha.<Funcao>=abort  crash inside the call
//   paginaCodigo     65001 (default) or 1252: code page of the answer's texts
//   status.campos    28 (default) or 27 fields in the status answer
//   status.datas     14 (default) or 8: digits of the certificate's dates in the status
//   status.tipoLan   the network type as the device writes it (default "DHCP")
//   defeito.<Funcao> a fault of the answer of a sale or cancellation, as real devices were
//                    seen to send: "cortado" (the Base64 CF-e cut in half), "sessao" (another
//                    session number in field 0), "chave" (field 8 names another key). The
//                    session query still gives the right answer.
//   chavePrivada, certificado  PEM files of the device's signing key and certificate; without
//                    them a key and a self-signed certificate are made at the first signature.
// Documents are signed as devices do: infCFe, canonical XML 1.0, SHA-256 digest, RSA-SHA256.
// As devices do, CancelarUltimaVenda refuses any key but the last sale's (07002) and a sale issued
// more than 30 minutes before (07007).
// The activation code is kept in memory only. The device's memory of its answers (by session)
// and its log are kept in a temporary folder of the emulator's own, as a device keeps them in its
// memory and not in the program that loads its library: a day of sales leaves the program's
// memory as it was. Besides these, the numbering file and the last sale's are the only files written.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// Emulates a fiscal device in software: it takes sale and cancellation XML, computes totals and
// taxes, numbers and signs the document and returns a '|'-separated answer. Each device export
// hands responde its name, arguments and a lambda with the normal work; responde applies
// configured delays, crashes and refusals, runs the lambda under g_mutex and stores the answer by
// session. The state lives in one Estado reached through estado(), and settings are looked up
// through cfg at the time of use. A sale must succeed before CancelarUltimaVenda has anything to
// cancel, and both draw numbers from one sequence.
#define SATEMU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using i128 = __int128;

// ------------------------------------------------------------------ state

// The answers by session (for ConsultarNumeroSessao) and the device's own log (no secrets), in
// files of a folder made at the first use and removed with it.
class Memoria
{
public:
    // One file per session number; a number used again overwrites the earlier answer.
    void guardaResposta(int sessao, const QString &r)
    {
        QFile f(arquivo(QString::number(sessao)));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(r.toUtf8());
    }
    // A session without a stored file gives an empty string, which ConsultarNumeroSessao turns
    // into its "does not exist" answer.
    QString resposta(int sessao)
    {
        QFile f(arquivo(QString::number(sessao)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void registra(const QString &linha)
    {
        QFile f(arquivo(QStringLiteral("log")));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(linha.toUtf8() + "\r\n");
    }
    // An empty or missing log is given as one line break, so the caller has some content to
    // encode.
    QByteArray log()
    {
        QFile f(arquivo(QStringLiteral("log")));
        const QByteArray texto = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return texto.isEmpty() ? QByteArray("\r\n") : texto;
    }

private:
    // The folder is made on first need. Each file access goes through here, so a Memoria that is
    // never used creates nothing on disk.
    QString arquivo(const QString &nome)
    {
        if (!m_pasta)
            m_pasta = std::make_unique<QTemporaryDir>();
        return m_pasta->filePath(nome);
    }
    // Owning the QTemporaryDir ties the folder's life to this object: destroying the Memoria
    // deletes the stored answers and the log.
    std::unique_ptr<QTemporaryDir> m_pasta;
};

// Shared by the device exports and the control exports; g_mutex must be held while it is read or
// changed. Default values stand for a freshly started device.
struct Estado
{
    QHash<QString, QString> cfg;      // set by SatEmu_Configurar
    std::shared_ptr<Memoria> memoria = std::make_shared<Memoria>();
    // Filled by proximoNumero on first use. Once positive it wins over the numbering file and over
    // nCFe.
    int proximoCFe = 0;               // 0: take the configured nCFe
    QString codigoAtual;              // after a code change
    bool bloqueado = false;
    // Kept without the "CFe" prefix; empty means there is no sale to cancel in memory, though
    // carregaUltimaVenda may still find one on disk.
    QString ultimaChave;              // last sale's key (44 digits)
    QString ultimoCFe;                // last sale's XML
    // Holds the arguments as received, the activation code among them, and stays in memory; the
    // log gets only the function name and session.
    QString ultimaChamada;
    QString rede;                     // last network configuration
};

QMutex g_mutex;
// A function-local static is built on first use, so an export works even if called while the
// program's other static objects are still being set up.
Estado &estado()
{
    static Estado e;
    return e;
}

// Looks the key up in the values set by calls, then in the file, then in the built-in table, and
// returns padrao only if none has it. A padrao given for a key that is in the table therefore has
// no effect. Called with g_mutex held.
QString cfg(const QString &chave, const QString &padrao = QString())
{
    Estado &e = estado();
    // Presence decides, not content: a key set to an empty value hides the file and the default.
    if (e.cfg.contains(chave))
        return e.cfg.value(chave);
    // The file is opened again on each lookup, so a test can edit it between calls without
    // reloading the library.
    const QByteArray arq = qgetenv("PALMETRA_SATEMU_CONFIG");
    if (!arq.isEmpty()) {
        QFile f(QString::fromLocal8Bit(arq));
        if (f.open(QIODevice::ReadOnly)) {
            QString valor;
            bool achou = false;
            // The loop does not stop at the first match, so when a key is repeated the last line
            // wins.
            for (const QByteArray &linha : f.readAll().split('\n')) {
                const QString l = QString::fromUtf8(linha).trimmed();
                if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
                    continue;
                const int p = l.indexOf(QLatin1Char('='));
                // p > 0 requires some text before '='. The value keeps any further '=' because
                // only the first one splits the line.
                if (p > 0 && l.left(p).trimmed() == chave) {
                    valor = l.mid(p + 1).trimmed();
                    achou = true;
                }
            }
            if (achou)
                return valor;
        }
    }
    static const QHash<QString, QString> padroes = {
        {QStringLiteral("codigoAtivacao"), QStringLiteral("12345678")},
        {QStringLiteral("cUF"), QStringLiteral("35")},
        {QStringLiteral("nserieSAT"), QStringLiteral("900004019")},
        {QStringLiteral("CNPJ"), QStringLiteral("11111111000191")},
        {QStringLiteral("xNome"), QStringLiteral("EMPRESA DEMONSTRAÇÃO AÇÚCAR LTDA")},
        {QStringLiteral("xFant"), QStringLiteral("MERCADO SÃO JOÃO")},
        {QStringLiteral("xLgr"), QStringLiteral("RUA DAS FLORES")},
        {QStringLiteral("nro"), QStringLiteral("100")},
        {QStringLiteral("xBairro"), QStringLiteral("CENTRO")},
        {QStringLiteral("xMun"), QStringLiteral("SÃO PAULO")},
        {QStringLiteral("CEP"), QStringLiteral("01001000")},
        {QStringLiteral("IE"), QStringLiteral("111111111111")},
        {QStringLiteral("tpAmb"), QStringLiteral("2")},
        {QStringLiteral("nCFe"), QStringLiteral("1")},
        {QStringLiteral("paginaCodigo"), QStringLiteral("65001")},
        {QStringLiteral("status.campos"), QStringLiteral("28")},
    };
    return padroes.value(chave, padrao);
}

// A code set by TrocarCodigoDeAtivacao takes precedence over the configured one until
// SatEmu_Reiniciar clears it.
QString codigoEsperado()
{
    const Estado &e = estado();
    return e.codigoAtual.isEmpty() ? cfg(QStringLiteral("codigoAtivacao")) : e.codigoAtual;
}

// ------------------------------------------------------------------ texts and numbers

QByteArray cp1252(const QString &s)
{
    QByteArray out;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u < 0x100)
            out += char(u);
        else if (u == 0x20AC)
            out += char(0x80);
        else
            out += '?';
    }
    return out;
}

QByteArray codifica(const QString &s)
{
    const QString p = cfg(QStringLiteral("paginaCodigo"));
    // "0" is accepted as another way to ask for the single-byte page; other values fall through to
    // UTF-8.
    if (p == QLatin1String("1252") || p == QLatin1String("0"))
        return cp1252(s);
    return s.toUtf8();
}

// An answer lives until the next call of the same export, as a device library's buffer does.
const char *devolve(int slot, const QString &texto)
{
    // One buffer per export and per thread. The caller's pointer stays good while other exports
    // run, and a call from another thread does not overwrite it. Slots 0 to 14 are in use, so a
    // new export needs a free number below 16.
    static thread_local std::string buffers[16];
    buffers[slot] = codifica(texto).toStdString();
    return buffers[slot].c_str();
}

// Decimal text to an integer at `casas` places; extra digits round half up. False when not a number.
bool escala(const QString &texto, int casas, i128 &out)
{
    QString t = texto.trimmed();
    // Empty text counts as zero, which lets callers pass the value of an absent element straight
    // in.
    if (t.isEmpty()) {
        out = 0;
        return true;
    }
    bool neg = false;
    if (t.startsWith(QLatin1Char('-'))) {
        neg = true;
        t.remove(0, 1);
    }
    const int p = t.indexOf(QLatin1Char('.'));
    QString inteira = p < 0 ? t : t.left(p);
    QString frac = p < 0 ? QString() : t.mid(p + 1);
    // A lone sign or point has no digits and is refused. On refusal out keeps its earlier value,
    // so callers that ignore the result rely on having started it at 0.
    if (inteira.isEmpty() && frac.isEmpty())
        return false;
    // Also catches a second point, which ends up inside frac: "1.2.3" is not a number here.
    for (QChar c : inteira + frac)
        if (!c.isDigit())
            return false;
    i128 v = 0;
    for (QChar c : inteira)
        v = v * 10 + (c.unicode() - '0');
    // Short fractions are filled with zeros: "1.5" at 4 places becomes 15000.
    for (int i = 0; i < casas; ++i)
        v = v * 10 + (i < frac.size() ? frac.at(i).unicode() - '0' : 0);
    // Only the first dropped digit decides. "1.005" at 2 places gives 100, then 101 because of the
    // 5. The sign is applied afterwards, so negative values round by size too.
    if (frac.size() > casas && frac.at(casas).unicode() >= '5')
        v += 1;
    out = neg ? -v : v;
    return true;
}

// Zero or a negative n gives 1.
i128 p10(int n)
{
    i128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Rounds (or truncates) a value held at `de` places to `para` places.
i128 reduz(i128 v, int de, int para, bool truncar = false)
{
    // Needs de >= para; the difference is the number of decimal places to drop.
    const i128 d = p10(de - para);
    // Integer division drops the fraction toward zero. 1.5 x 3.333 is 4.9995: truncated it gives
    // 4.99, rounded it gives 5.00.
    if (truncar)
        return v / d;
    const i128 metade = d / 2;
    // Negative values are rounded on their absolute value, so a half moves away from zero on both
    // sides: 125 and -125 with one place dropped give 13 and -13.
    return v >= 0 ? (v + metade) / d : -((-v + metade) / d);
}

// The sign is written apart, otherwise it would be lost when the whole part is zero: -5 must read
// -0.05.
QString texto2(i128 centavos)
{
    const bool neg = centavos < 0;
    if (neg)
        centavos = -centavos;
    const qint64 c = qint64(centavos);
    return (neg ? QStringLiteral("-") : QString()) + QString::number(c / 100) + QLatin1Char('.')
           + QStringLiteral("%1").arg(c % 100, 2, 10, QLatin1Char('0'));
}

// Pads to at least largura digits but does not cut, so a fixed-width field depends on n fitting.
QString zeros(qint64 n, int largura) { return QStringLiteral("%1").arg(n, largura, 10, QLatin1Char('0')); }

// Check digit of the access key. Weights 2 to 9 run from the right and start again at 2; results
// of 10 and 11 become 0. For "43" the sum is 3x2 + 4x3 = 18, the remainder 7 and the digit 4. The
// text must hold digits only.
int digitoMod11(const QString &chave)
{
    int peso = 2, soma = 0;
    for (int i = chave.size() - 1; i >= 0; --i) {
        soma += (chave.at(i).unicode() - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int r = 11 - soma % 11;
    return r >= 10 ? 0 : r;
}

// Produces filler that looks like binary data but is the same for the same seed, by hashing the
// previous hash until there are enough bytes. It stands where a device would put a QR code
// signature or a certificate request and verifies as neither.
QString base64De(const QByteArray &semente, int bytes)
{
    QByteArray out;
    QByteArray h = semente;
    while (out.size() < bytes) {
        h = QCryptographicHash::hash(h, QCryptographicHash::Sha512);
        out += h;
    }
    return QString::fromLatin1(out.left(bytes).toBase64());
}

// ------------------------------------------------------------------ the device's signature

struct Assinante
{
    EVP_PKEY *chave = nullptr;
    QByteArray certificadoDer;
    QString erro;
};

QByteArray lerArquivoTodo(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A key and a self-signed certificate for a run without configured ones.
bool geraAssinante(Assinante &a)
{
    // Key generation takes noticeable time, which is one reason assinante() keeps the pair for
    // later calls.
    a.chave = EVP_RSA_gen(2048);
    X509 *x = X509_new();
    if (!a.chave || !x)
        return false;
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from the current time for 365 days.
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_pubkey(x, a.chave);
    X509_NAME *n = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("SAT EMULADOR"), -1, -1, 0);
    // Issuer equal to subject is what makes the certificate self-signed.
    X509_set_issuer_name(x, n);
    // Signing comes after all the fields are set, because the signature covers them; a field
    // changed later would invalidate it.
    const bool ok = X509_sign(x, a.chave, EVP_sha256()) > 0;
    unsigned char *der = nullptr;
    // With a null pointer given, i2d_X509 allocates the DER buffer itself, hence the copy and the
    // OPENSSL_free.
    const int len = i2d_X509(x, &der);
    if (len > 0)
        a.certificadoDer = QByteArray(reinterpret_cast<const char *>(der), len);
    OPENSSL_free(der);
    X509_free(x);
    return ok && len > 0;
}

// The configured key, loaded again when the files change.
Assinante &assinante()
{
    static Assinante a;
    static QString origem;
    const QString chave = cfg(QStringLiteral("chavePrivada"));
    const QString cert = cfg(QStringLiteral("certificado"));
    // The two paths together identify the loaded pair. The comparison is on paths, so new contents
    // under the same names are not picked up while the cached key is held.
    const QString agora = chave + QLatin1Char('|') + cert;
    // When no key could be read, a.chave is null and the next call tries again.
    if (a.chave && origem == agora)
        return a;
    // The old key must be freed before the struct is reset, since the reset drops the only pointer
    // to it.
    if (a.chave)
        EVP_PKEY_free(a.chave);
    a = Assinante();
    origem = agora;
    // Both paths are needed; with just one of them set, the emulator still uses a generated pair.
    if (chave.isEmpty() || cert.isEmpty()) {
        if (!geraAssinante(a))
            a.erro = QStringLiteral("não foi possível gerar a chave do emulador");
        return a;
    }
    const QByteArray pemChave = lerArquivoTodo(chave);
    const QByteArray pemCert = lerArquivoTodo(cert);
    BIO *b = BIO_new_mem_buf(pemChave.constData(), int(pemChave.size()));
    a.chave = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    b = BIO_new_mem_buf(pemCert.constData(), int(pemCert.size()));
    X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    if (x) {
        unsigned char *der = nullptr;
        const int len = i2d_X509(x, &der);
        if (len > 0)
            a.certificadoDer = QByteArray(reinterpret_cast<const char *>(der), len);
        OPENSSL_free(der);
        X509_free(x);
    }
    // One message covers a missing file, unreadable PEM and a missing half of the pair; assinatura
    // passes it on and the document is refused.
    if (!a.chave || a.certificadoDer.isEmpty())
        a.erro = QStringLiteral("chave ou certificado do emulador ilegível");
    return a;
}

// Canonical XML 1.0 (without comments) of a whole document's text.
QByteArray c14n(const QByteArray &xml)
{
    // Network access is disabled so that parsing a document never fetches external resources.
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "c14n.xml", "UTF-8", XML_PARSE_NONET);
    if (!doc)
        return QByteArray();
    xmlChar *out = nullptr;
    // The zero argument leaves comments out. The buffer is allocated by libxml and copied before
    // xmlFree.
    const int n = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &out);
    QByteArray r = n > 0 ? QByteArray(reinterpret_cast<const char *>(out), n) : QByteArray();
    xmlFree(out);
    xmlFreeDoc(doc);
    return r;
}

const char *const kDsig = "http://www.w3.org/2000/09/xmldsig#";
const char *const kC14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// The Signature element of a signed group (its text, from "<infCFe" to "</infCFe>"), as
// devices write it: no namespace on the group, the signature in the XML-DSig namespace.
QByteArray assinatura(const QByteArray &grupo, const QString &id, QString &erro)
{
    // Fetched at each signature, so a change of the configured paths takes effect on the next
    // document.
    Assinante &a = assinante();
    if (!a.erro.isEmpty()) {
        erro = a.erro;
        return QByteArray();
    }
    // The digest is taken over the canonical form, so a verifier that parses and canonicalizes the
    // group again gets the same bytes whatever the original quoting or attribute order.
    const QByteArray canonico = c14n(grupo);
    if (canonico.isEmpty()) {
        erro = QStringLiteral("grupo assinado ilegível");
        return QByteArray();
    }
    const QByteArray digest = QCryptographicHash::hash(canonico, QCryptographicHash::Sha256).toBase64();
    // The same text serves twice: once in the SignedInfo that is signed and once in the Signature
    // that is sent. Building it once keeps the two from drifting apart, which would break
    // verification.
    const QByteArray corpo = QByteArray("<CanonicalizationMethod Algorithm=\"") + kC14n
                             + "\"/><SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
                               "<Reference URI=\"#"
                             + id.toUtf8() + "\"><Transforms><Transform Algorithm=\"" + kDsig
                             + "enveloped-signature\"/><Transform Algorithm=\"" + kC14n
                             + "\"/></Transforms><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                               "<DigestValue>"
                             + digest + "</DigestValue></Reference>";
    // SignedInfo is signed in its canonical form, the namespace of Signature rendered on it.
    const QByteArray signedInfo = c14n(QByteArray("<SignedInfo xmlns=\"") + kDsig + "\">" + corpo + "</SignedInfo>");
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t tam = 0;
    QByteArray valor;
    if (ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, a.chave) == 1
        && EVP_DigestSign(ctx, nullptr, &tam, reinterpret_cast<const unsigned char *>(signedInfo.constData()),
                          size_t(signedInfo.size())) == 1) {
        valor.resize(qsizetype(tam));
        if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(valor.data()), &tam,
                           reinterpret_cast<const unsigned char *>(signedInfo.constData()),
                           size_t(signedInfo.size())) == 1)
            valor.resize(qsizetype(tam));
        else
            valor.clear();
    }
    EVP_MD_CTX_free(ctx);
    if (valor.isEmpty()) {
        erro = QStringLiteral("falha ao assinar");
        return QByteArray();
    }
    // SignedInfo carries no xmlns here because it inherits it from Signature; a verifier's
    // canonical form puts it back, giving the bytes that were signed above.
    return QByteArray("<Signature xmlns=\"") + kDsig + "\"><SignedInfo>" + corpo + "</SignedInfo><SignatureValue>"
           + valor.toBase64() + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + a.certificadoDer.toBase64()
           + "</X509Certificate></X509Data></KeyInfo></Signature>";
}

// ------------------------------------------------------------------ a small XML tree

struct No
{
    QString nome;
    QHash<QString, QString> atributos;
    QString texto;
    QList<No> filhos;

    // Returns the first child of that name, or null; only direct children are searched.
    const No *filho(const QString &n) const
    {
        for (const No &f : filhos)
            if (f.nome == n)
                return &f;
        return nullptr;
    }
    QList<const No *> todos(const QString &n) const
    {
        QList<const No *> r;
        for (const No &f : filhos)
            if (f.nome == n)
                r << &f;
        return r;
    }
    // Gives the trimmed text, or an empty string when the child is missing. Use tem where an
    // absent element and an empty one must be told apart.
    QString valor(const QString &n) const
    {
        const No *f = filho(n);
        return f ? f->texto.trimmed() : QString();
    }
    bool tem(const QString &n) const { return filho(n) != nullptr; }
};

// Builds the tree with a stack of open elements. An element is attached to its parent only when it
// closes, because children are stored by value and later additions to a copy would be lost. False
// means malformed or empty XML, with the reason in erro.
bool lerArvore(const QByteArray &xml, No &raiz, QString &erro)
{
    QXmlStreamReader r(xml);
    QList<No> pilha;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            No n;
            // The local name is kept and a namespace prefix is dropped, so lookups work with or
            // without one.
            n.nome = r.name().toString();
            for (const QXmlStreamAttribute &a : r.attributes())
                n.atributos.insert(a.name().toString(), a.value().toString());
            pilha.append(n);
        } else if (r.isCharacters() && !pilha.isEmpty()) {
            // Appended rather than assigned, as the reader may deliver one text in several pieces.
            // White space between children also lands here, which is why valor trims.
            pilha.last().texto += r.text().toString();
        } else if (r.isEndElement()) {
            No n = pilha.takeLast();
            // The element that empties the stack is the root.
            if (pilha.isEmpty())
                raiz = n;
            else
                pilha.last().filhos.append(n);
        }
    }
    if (r.hasError()) {
        erro = r.errorString();
        return false;
    }
    if (raiz.nome.isEmpty()) {
        erro = QStringLiteral("documento vazio");
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ what the device keeps

// With a numbering file, the next number and (beside it, "<file>.ultima") the last sale, the one
// CancelarUltimaVenda takes, outlive the library: a device keeps both across restarts of the
// program that loads it.
QString arquivoNumeracao()
{
    // The configured key comes first and the environment variable is its fallback; an empty result
    // means nothing is kept across loads.
    return cfg(QStringLiteral("arquivoNumeracao"), qEnvironmentVariable("PALMETRA_SATEMU_NUMERACAO"));
}

// QSaveFile writes a temporary file and renames it on commit, so an interruption leaves the
// previous contents whole instead of a half-written number or sale.
void gravaDoDispositivo(const QString &arquivo, const QByteArray &conteudo)
{
    QSaveFile f(arquivo);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(conteudo);
        f.commit();
    }
}

// The next number of the sequence, read from the file at the first use.
int &proximoNumero()
{
    Estado &e = estado();
    const QString numeracao = arquivoNumeracao();
    // The file is consulted only while no number is in memory. Missing or non-numeric contents
    // read as 0 and fall through to nCFe below.
    if (e.proximoCFe <= 0 && !numeracao.isEmpty()) {
        QFile f(numeracao);
        if (f.open(QIODevice::ReadOnly))
            e.proximoCFe = f.readAll().trimmed().toInt();
    }
    if (e.proximoCFe <= 0)
        e.proximoCFe = cfg(QStringLiteral("nCFe")).toInt();
    return e.proximoCFe;
}

void guardaNumeracao()
{
    const QString numeracao = arquivoNumeracao();
    if (!numeracao.isEmpty())
        gravaDoDispositivo(numeracao, QByteArray::number(estado().proximoCFe) + '\n');
}

// A number of the sequence taken by a sale or a cancellation, kept at once.
int tomaNumero()
{
    // The number is saved before the document is built, so a crash during the sale does not hand
    // the same number out again after a restart.
    int &proximo = proximoNumero();
    const int n = proximo++;
    // The access key has six digits for the number, so 999999 is followed by 1.
    if (proximo > 999999)
        proximo = 1;
    guardaNumeracao();
    return n;
}

// Empty when there is no numbering file; callers take that as "memory only".
QString arquivoUltimaVenda()
{
    const QString numeracao = arquivoNumeracao();
    return numeracao.isEmpty() ? QString() : numeracao + QStringLiteral(".ultima");
}

// The last sale as the device holds it: after a restart, read back from its file.
void carregaUltimaVenda()
{
    Estado &e = estado();
    const QString arquivo = arquivoUltimaVenda();
    // A sale already in memory is the current one and must not be replaced by the file's.
    if (!e.ultimaChave.isEmpty() || arquivo.isEmpty())
        return;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray xml = f.readAll();
    No raiz;
    QString erro;
    const No *inf = lerArvore(xml, raiz, erro) ? raiz.filho(QStringLiteral("infCFe")) : nullptr;
    const QString id = inf ? inf->atributos.value(QStringLiteral("Id")) : QString();
    // The Id must be "CFe" plus the 44 digits of the key, 47 characters in all; a file that does
    // not fit is ignored as if there were no last sale.
    if (id.size() != 47 || !id.startsWith(QLatin1String("CFe")))
        return;
    e.ultimaChave = id.mid(3);
    e.ultimoCFe = QString::fromUtf8(xml);
}

// A sale becomes the last one; a cancellation leaves none to cancel.
void guardaUltimaVenda(const QString &chave, const QString &xml)
{
    Estado &e = estado();
    // Called with empty strings after a cancellation. The file is then removed as well, otherwise
    // carregaUltimaVenda would bring the cancelled sale back.
    e.ultimaChave = chave;
    e.ultimoCFe = xml;
    const QString arquivo = arquivoUltimaVenda();
    if (arquivo.isEmpty())
        return;
    if (chave.isEmpty())
        QFile::remove(arquivo);
    else
        gravaDoDispositivo(arquivo, xml.toUtf8());
}

// A device cancels its last sale within 30 minutes of its emission.
constexpr int kPrazoCancelamentoMin = 30;

// Reads the emission time from the stored sale's own XML, so it also works for a sale reloaded
// after a restart. An unreadable document gives an invalid date, which CancelarUltimaVenda
// refuses.
QDateTime emissao(const QString &xmlVenda)
{
    No raiz;
    QString erro;
    const No *inf = lerArvore(xmlVenda.toUtf8(), raiz, erro) ? raiz.filho(QStringLiteral("infCFe")) : nullptr;
    const No *ide = inf ? inf->filho(QStringLiteral("ide")) : nullptr;
    if (!ide)
        return QDateTime();
    return QDateTime::fromString(ide->valor(QStringLiteral("dEmi")) + ide->valor(QStringLiteral("hEmi")),
                                 QStringLiteral("yyyyMMddHHmmss"));
}

// ------------------------------------------------------------------ answers

QString mensagemCodigo(int codigo)
{
    static const QHash<int, QString> m = {
        {6001, QStringLiteral("Código de ativação inválido")},
        {6002, QStringLiteral("SAT ainda não ativado")},
        {6003, QStringLiteral("SAT não vinculado ao AC")},
        {6004, QStringLiteral("Vinculação do AC não confere")},
        {6005, QStringLiteral("Tamanho do CF-e-SAT superior a 1.500KB")},
        {6006, QStringLiteral("SAT bloqueado pelo contribuinte")},
        {6007, QStringLiteral("SAT bloqueado pela SEFAZ")},
        {6008, QStringLiteral("SAT bloqueado por falta de comunicação")},
        {6009, QStringLiteral("SAT bloqueado, código de bloqueio incorreto")},
        {6010, QStringLiteral("Erro de validação do conteúdo")},
        {6099, QStringLiteral("Erro desconhecido na emissão")},
        {7001, QStringLiteral("Código ativação inválido")},
        {7002, QStringLiteral("Cupom inválido")},
        {7003, QStringLiteral("SAT bloqueado pelo contribuinte")},
        {7004, QStringLiteral("SAT bloqueado pela SEFAZ")},
        {7005, QStringLiteral("SAT bloqueado por falta de comunicação")},
        {7006, QStringLiteral("SAT bloqueado, código de bloqueio incorreto")},
        {7007, QStringLiteral("Erro de validação do conteúdo")},
        {7099, QStringLiteral("Erro desconhecido no cancelamento")},
    };
    // The table covers sale and cancellation codes. Other commands share their endings, so 13001
    // is matched below by its last three digits.
    if (m.contains(codigo))
        return m.value(codigo);
    switch (codigo % 1000) {
    case 1: return QStringLiteral("Código de ativação inválido");
    case 98: return QStringLiteral("SAT em processamento. Tente novamente.");
    case 99: return QStringLiteral("Erro desconhecido");
    default: return QStringLiteral("Erro %1").arg(codigo);
    }
}

// Sale and cancellation answers carry a four-digit code after the return code; the other
// commands do not. A busy device adds one more empty field.
QString recusa(int sessao, int codigo, const QString &detalhe = QString())
{
    // Codes 6xxx and 7xxx belong to sale and cancellation. Session 5 refused with 6001 starts
    // 5|06001|1999|, while 13001 starts 5|13001| and goes straight to the message.
    const bool documento = codigo / 1000 == 6 || codigo / 1000 == 7;
    QString msg = mensagemCodigo(codigo);
    if (!detalhe.isEmpty())
        msg += QStringLiteral(": ") + detalhe;
    QString r = QStringLiteral("%1|%2|").arg(sessao).arg(zeros(codigo, 5));
    if (documento)
        r += QStringLiteral("1999|");
    r += msg + QStringLiteral("||");
    if (codigo % 1000 == 98)
        r += QLatin1Char('|');
    return r;
}

void registraLog(const QString &evento)
{
    estado().memoria->registra(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
                               + QStringLiteral("|SAT|info|") + evento);
}

// The faults real devices were seen to send, applied to a document answer as it leaves.
QString comDefeito(const QString &funcao, const QString &resposta)
{
    // Works on the field positions of sale and cancellation answers. Answers of fewer than nine
    // fields, such as refusals, pass through untouched, as do unknown fault names.
    const QString defeito = cfg(QStringLiteral("defeito.") + funcao);
    QStringList f = resposta.split(QLatin1Char('|'));
    if (defeito.isEmpty() || f.size() < 9)
        return resposta;
    if (defeito == QLatin1String("cortado")) {
        // The XML is decoded, halved and encoded again, so the field stays valid Base64 and the
        // damage shows only when the document is parsed.
        const QByteArray xml = QByteArray::fromBase64(f[6].toLatin1());
        f[6] = QString::fromLatin1(xml.left(xml.size() / 2).toBase64());
    } else if (defeito == QLatin1String("sessao")) {
        f[0] = QString::number(f[0].toInt() + 1);
    } else if (defeito == QLatin1String("chave")) {
        QString &c = f[8];
        // In the 47 characters of "CFe" plus key this is index 37, inside the document number. The
        // digit is raised by one and 9 becomes 0, so the result still looks like a key.
        const int i = c.size() - 10;
        if (i > 0)
            c[i] = QChar(u'0' + (c.at(i).unicode() - u'0' + 1) % 10);
    }
    return f.join(QLatin1Char('|'));
}

// The frame every export runs: record the call, wait, crash, literal answer or configured code.
const char *responde(int slot, const char *funcao, int sessao, const QString &codigoRecebido, bool checaCodigo,
                     const QStringList &args, const std::function<QString()> &normal, int base)
{
    // The lock is held while normal runs. g_mutex is not recursive, so the lambdas given here must
    // use estado() directly and not lock again.
    QMutexLocker lock(&g_mutex);
    Estado &e = estado();
    const QString f = QLatin1String(funcao);
    // Recorded before anything else, so SatEmu_UltimaChamada shows a call that is still waiting or
    // that was refused.
    e.ultimaChamada = (QStringList{f, QString::number(sessao)} + args).join(QLatin1Char('|'));
    registraLog(f + QStringLiteral(" sessao ") + QString::number(sessao));

    // A delay set for this function replaces the general one; they do not add up.
    const QString atraso = cfg(QStringLiteral("atraso.") + f, cfg(QStringLiteral("atraso")));
    if (!atraso.isEmpty()) {
        // The control exports stay free while a call is kept waiting.
        lock.unlock();
        // Other calls may run during this wait and change the state; everything below is looked up
        // after the lock is taken again.
        QThread::msleep(atraso.toULong());
        lock.relock();
    }
    // Checked after the wait, so a delay and a crash can be combined to stop the process in the
    // middle of a call.
    if (cfg(QStringLiteral("falha.") + f) == QLatin1String("abort"))
        std::abort();

    QString r;
    const QString literal = cfg(QStringLiteral("resposta.") + f);
    const QString codigo = cfg(QStringLiteral("codigo.") + f);
    // Order of precedence: a literal answer, a configured code, a wrong activation code, then the
    // real work. The first three skip normal, so no number is taken and no state changes.
    if (!literal.isEmpty())
        r = QString(literal).replace(QStringLiteral("{sessao}"), QString::number(sessao));
    else if (!codigo.isEmpty())
        r = recusa(sessao, codigo.toInt());
    else if (checaCodigo && codigoRecebido != codigoEsperado())
        r = recusa(sessao, base + 1);
    else
        r = normal();
    // Stored before comDefeito is applied; the other way round a session query would repeat the
    // faulty answer. The waiting time is over by then, so during a delay the session is still
    // unknown.
    e.memoria->guardaResposta(sessao, r);
    return devolve(slot, comDefeito(f, r));
}

// ------------------------------------------------------------------ the CF-e

struct Item
{
    const No *det;
    i128 vProd = 0, vDesc = 0, vOutro = 0, base = 0, vRatDesc = 0, vRatAcr = 0, vItem = 0;
};

void campo(QXmlStreamWriter &w, const QString &tag, const QString &valor)
{
    w.writeTextElement(tag, valor);
}

// Writes the tag only when the source has it, so optional fields stay absent instead of becoming
// empty. A null source is allowed.
void copia(QXmlStreamWriter &w, const No *n, const QString &tag)
{
    if (n && n->tem(tag))
        campo(w, tag, n->valor(tag));
}

// A tax value of rate x base: `base` at 2 places, `aliq` at 4 places (a fraction), result at 2.
i128 valorAliq(const QString &vBC, const QString &aliq)
{
    // 100.00 at 0.0165 is 10000 x 165 = 1650000 at 6 places, which reduces to 165, or 1.65.
    i128 b = 0, a = 0;
    escala(vBC, 2, b);
    escala(aliq, 4, a);
    return reduz(b * a, 6, 2);
}

// Tax by quantity: both factors have 4 places, so the product has 8. 10 units at 0.1234 give
// 123400000, reduced to 123, or 1.23.
i128 valorQtde(const QString &qBC, const QString &vAliq)
{
    i128 q = 0, a = 0;
    escala(qBC, 4, q);
    escala(vAliq, 4, a);
    return reduz(q * a, 8, 2);
}

// The v sums go to ICMSTot and the s sums to ISSQNtot. An item with an ISSQN group adds its PIS
// and COFINS to the second set.
struct Totais
{
    i128 vICMS = 0, vProd = 0, vDesc = 0, vPIS = 0, vCOFINS = 0, vPISST = 0, vCOFINSST = 0, vOutro = 0;
    i128 sBC = 0, sISS = 0, sPIS = 0, sCOFINS = 0, sPISST = 0, sCOFINSST = 0;
};

// Writes PIS/COFINS with the value the device computes.
i128 escrevePisCofins(QXmlStreamWriter &w, const No *grupo, const QString &nome, const QString &tagP,
                      const QString &tagV, bool st)
{
    i128 valor = 0;
    // An absent group writes nothing and counts as zero in the totals.
    if (!grupo)
        return 0;
    w.writeStartElement(nome);
    // The ordinary groups wrap their fields in a subgroup whose name tells the kind of taxation;
    // the ST groups hold the fields directly. Treating the ST group as its own single subgroup
    // lets one loop serve both.
    const QList<No> subs = st ? QList<No>{*grupo} : grupo->filhos;
    for (const No &sub : subs) {
        if (!st)
            w.writeStartElement(sub.nome);
        copia(w, &sub, QStringLiteral("CST"));
        // The presence of qBCProd selects tax by quantity and is tested first; vBC selects tax by
        // rate.
        const bool qtde = sub.tem(QStringLiteral("qBCProd"));
        const bool aliq = sub.tem(QStringLiteral("vBC"));
        if (qtde) {
            copia(w, &sub, QStringLiteral("qBCProd"));
            copia(w, &sub, QStringLiteral("vAliqProd"));
            valor = valorQtde(sub.valor(QStringLiteral("qBCProd")), sub.valor(QStringLiteral("vAliqProd")));
        } else if (aliq) {
            copia(w, &sub, QStringLiteral("vBC"));
            copia(w, &sub, tagP);
            valor = valorAliq(sub.valor(QStringLiteral("vBC")), sub.valor(tagP));
        }
        // A subgroup with neither base, such as one holding only a CST, gets no value tag.
        if (qtde || aliq)
            campo(w, tagV, texto2(valor));
        if (!st)
            w.writeEndElement();
    }
    w.writeEndElement();
    // This is the value of the last subgroup written, so a group is expected to hold one.
    return valor;
}

// What the answers need from a finished document. chave is kept without the "CFe" prefix, which
// the answers add themselves.
struct Documento
{
    QByteArray xml;
    QString chave, timestamp, vCFe, cpfcnpj, qrcode;
    int nCFe = 0;
};

// Turns a sale request into a signed CF-e: it validates, prices the items, spreads the subtotal
// discount, takes a number, writes the XML and signs it. On false, erro holds the detail the
// caller puts in its refusal, and doc is left unfilled.
bool montaCFe(const QByteArray &pedido, Documento &doc, QString &erro)
{
    No raiz;
    if (!lerArvore(pedido, raiz, erro))
        return false;
    const No *inf = raiz.nome == QLatin1String("CFe") ? raiz.filho(QStringLiteral("infCFe")) : nullptr;
    if (!inf) {
        erro = QStringLiteral("grupo infCFe ausente");
        return false;
    }
    const No *ide = inf->filho(QStringLiteral("ide"));
    const No *emi = inf->filho(QStringLiteral("emit"));
    // An empty signAC counts as missing. These checks come before a number is taken, so a
    // malformed request does not use one up.
    if (!ide || !emi || ide->valor(QStringLiteral("signAC")).isEmpty()) {
        erro = QStringLiteral("grupos ide e emi com signAC são obrigatórios");
        return false;
    }
    const QList<const No *> dets = inf->todos(QStringLiteral("det"));
    if (dets.isEmpty()) {
        erro = QStringLiteral("nenhum item");
        return false;
    }

    // Items and the apportionment of the subtotal discount and surcharge.
    QList<Item> itens;
    // The sum of the item bases is the divisor of the shares below, so a first pass over the items
    // must finish before any share is computed.
    i128 somaBase = 0;
    for (const No *d : dets) {
        const No *prod = d->filho(QStringLiteral("prod"));
        if (!prod) {
            erro = QStringLiteral("item sem prod");
            return false;
        }
        Item it;
        it.det = d;
        i128 q = 0, v = 0;
        if (!escala(prod->valor(QStringLiteral("qCom")), 4, q) || !escala(prod->valor(QStringLiteral("vUnCom")), 10, v)) {
            erro = QStringLiteral("qCom ou vUnCom inválido");
            return false;
        }
        const bool truncar = prod->valor(QStringLiteral("indRegra")) == QLatin1String("T");
        // Quantity has 4 places and unit price 10, hence 14. indRegra "T" truncates to centavos;
        // other values round.
        it.vProd = reduz(q * v, 14, 2, truncar);
        escala(prod->valor(QStringLiteral("vDesc")), 2, it.vDesc);
        escala(prod->valor(QStringLiteral("vOutro")), 2, it.vOutro);
        it.base = it.vProd - it.vDesc + it.vOutro;
        somaBase += it.base;
        itens << it;
    }
    const No *total = inf->filho(QStringLiteral("total"));
    const No *descAcr = total ? total->filho(QStringLiteral("DescAcrEntr")) : nullptr;
    i128 vDescSubtot = 0, vAcresSubtot = 0;
    if (descAcr) {
        escala(descAcr->valor(QStringLiteral("vDescSubtot")), 2, vDescSubtot);
        escala(descAcr->valor(QStringLiteral("vAcresSubtot")), 2, vAcresSubtot);
    }
    // Each item takes its rounded share and the last one takes what is left, so the shares add up
    // exactly. A discount of 1.00 over three items of 10.00 gives 0.33, 0.33 and 0.34.
    i128 restoDesc = vDescSubtot, restoAcr = vAcresSubtot;
    for (int i = 0; i < itens.size(); ++i) {
        Item &it = itens[i];
        if (i == itens.size() - 1) {
            it.vRatDesc = restoDesc;
            it.vRatAcr = restoAcr;
        } else if (somaBase > 0) {
            // Multiplying by 100 before the division keeps two extra digits for the rounding: 100
            // x 1000 x 100 / 3000 = 3333, which reduces to 33. The somaBase test also avoids a
            // division by zero.
            it.vRatDesc = reduz(vDescSubtot * it.base * 100 / somaBase, 2, 0);
            it.vRatAcr = reduz(vAcresSubtot * it.base * 100 / somaBase, 2, 0);
        }
        restoDesc -= it.vRatDesc;
        restoAcr -= it.vRatAcr;
        it.vItem = it.base - it.vRatDesc + it.vRatAcr;
    }

    // Identification and the access key.
    const int nCFe = tomaNumero();
    // Read once, so the key, dEmi, hEmi and the answer's timestamp agree even when the clock ticks
    // over meanwhile. The number is already taken by now: a refusal further down, such as a short
    // payment, leaves a gap in the sequence.
    const QDateTime agora = QDateTime::currentDateTime();
    const int cUF = cfg(QStringLiteral("cUF")).toInt();
    // The CNPJ of the request wins over the configured one, and the same value goes into the key
    // and the emit group.
    const QString cnpjEmit = emi->valor(QStringLiteral("CNPJ")).isEmpty() ? cfg(QStringLiteral("CNPJ"))
                                                                           : emi->valor(QStringLiteral("CNPJ"));
    const int cNF = int(QRandomGenerator::global()->bounded(1, 999999));
    // State 2, year and month 4, CNPJ 14, model 2, serial 9, number 6 and random code 6 make 43
    // digits; the check digit completes the 44.
    QString chave = zeros(cUF, 2) + agora.toString(QStringLiteral("yyMM")) + cnpjEmit.right(14).rightJustified(14, QLatin1Char('0'))
                    + QStringLiteral("59") + zeros(cfg(QStringLiteral("nserieSAT")).toLongLong(), 9) + zeros(nCFe, 6)
                    + zeros(cNF, 6);
    const int cDV = digitoMod11(chave);
    chave += QString::number(cDV);
    const QString qrcode = base64De(chave.toLatin1() + "qr", 256);

    // Without a configured cRegTrib, the regime follows the items: one with ICMS00 or ICMS40 makes
    // it 3, otherwise it is 1.
    bool simples = true;
    for (const Item &it : itens) {
        const No *icms = it.det->filho(QStringLiteral("imposto")) ? it.det->filho(QStringLiteral("imposto"))->filho(QStringLiteral("ICMS")) : nullptr;
        if (icms && (icms->tem(QStringLiteral("ICMS00")) || icms->tem(QStringLiteral("ICMS40"))))
            simples = false;
    }
    const QString cRegTrib = cfg(QStringLiteral("cRegTrib"), simples ? QStringLiteral("1") : QStringLiteral("3"));

    QByteArray xml;
    // Automatic formatting stays off, so no white space slips into the group between being written
    // and being signed.
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("CFe"));
    w.writeStartElement(QStringLiteral("infCFe"));
    w.writeAttribute(QStringLiteral("versao"), QStringLiteral("0.07"));
    w.writeAttribute(QStringLiteral("versaoDadosEnt"), inf->atributos.value(QStringLiteral("versaoDadosEnt")));
    w.writeAttribute(QStringLiteral("versaoSB"), QStringLiteral("010000"));
    w.writeAttribute(QStringLiteral("Id"), QStringLiteral("CFe") + chave);

    w.writeStartElement(QStringLiteral("ide"));
    campo(w, QStringLiteral("cUF"), zeros(cUF, 2));
    campo(w, QStringLiteral("cNF"), zeros(cNF, 6));
    campo(w, QStringLiteral("mod"), QStringLiteral("59"));
    campo(w, QStringLiteral("nserieSAT"), zeros(cfg(QStringLiteral("nserieSAT")).toLongLong(), 9));
    campo(w, QStringLiteral("nCFe"), zeros(nCFe, 6));
    campo(w, QStringLiteral("dEmi"), agora.toString(QStringLiteral("yyyyMMdd")));
    campo(w, QStringLiteral("hEmi"), agora.toString(QStringLiteral("HHmmss")));
    campo(w, QStringLiteral("cDV"), QString::number(cDV));
    campo(w, QStringLiteral("tpAmb"), cfg(QStringLiteral("tpAmb")));
    copia(w, ide, QStringLiteral("CNPJ"));
    copia(w, ide, QStringLiteral("signAC"));
    campo(w, QStringLiteral("assinaturaQRCODE"), qrcode);
    copia(w, ide, QStringLiteral("numeroCaixa"));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("emit"));
    campo(w, QStringLiteral("CNPJ"), cnpjEmit);
    campo(w, QStringLiteral("xNome"), cfg(QStringLiteral("xNome")));
    campo(w, QStringLiteral("xFant"), cfg(QStringLiteral("xFant")));
    w.writeStartElement(QStringLiteral("enderEmit"));
    for (const char *t : {"xLgr", "nro", "xBairro", "xMun", "CEP"})
        campo(w, QLatin1String(t), cfg(QLatin1String(t)));
    w.writeEndElement();
    campo(w, QStringLiteral("IE"), emi->valor(QStringLiteral("IE")).isEmpty() ? cfg(QStringLiteral("IE")) : emi->valor(QStringLiteral("IE")));
    copia(w, emi, QStringLiteral("IM"));
    campo(w, QStringLiteral("cRegTrib"), cRegTrib);
    copia(w, emi, QStringLiteral("cRegTribISSQN"));
    copia(w, emi, QStringLiteral("indRatISSQN"));
    w.writeEndElement();

    const No *dest = inf->filho(QStringLiteral("dest"));
    // dest is written even for an unidentified buyer, in which case it stays empty and so does the
    // buyer field of the answer.
    w.writeStartElement(QStringLiteral("dest"));
    QString cpfcnpj;
    if (dest) {
        copia(w, dest, QStringLiteral("CNPJ"));
        copia(w, dest, QStringLiteral("CPF"));
        copia(w, dest, QStringLiteral("xNome"));
        // A buyer is expected to have one of the two documents, so joining them yields whichever
        // is present.
        cpfcnpj = dest->valor(QStringLiteral("CNPJ")) + dest->valor(QStringLiteral("CPF"));
    }
    w.writeEndElement();
    if (const No *ent = inf->filho(QStringLiteral("entrega"))) {
        w.writeStartElement(QStringLiteral("entrega"));
        for (const char *t : {"xLgr", "nro", "xCpl", "xBairro", "xMun", "UF"})
            copia(w, ent, QLatin1String(t));
        w.writeEndElement();
    }

    Totais tot;
    for (const Item &it : itens) {
        const No *prod = it.det->filho(QStringLiteral("prod"));
        const No *imp = it.det->filho(QStringLiteral("imposto"));
        w.writeStartElement(QStringLiteral("det"));
        w.writeAttribute(QStringLiteral("nItem"), it.det->atributos.value(QStringLiteral("nItem")));
        w.writeStartElement(QStringLiteral("prod"));
        for (const char *t : {"cProd", "cEAN", "xProd", "NCM", "CEST", "CFOP", "uCom", "qCom", "vUnCom"})
            copia(w, prod, QLatin1String(t));
        campo(w, QStringLiteral("vProd"), texto2(it.vProd));
        copia(w, prod, QStringLiteral("indRegra"));
        copia(w, prod, QStringLiteral("vDesc"));
        copia(w, prod, QStringLiteral("vOutro"));
        campo(w, QStringLiteral("vItem"), texto2(it.vItem));
        // Shares of zero are left out, so a sale without subtotal discount or surcharge does not
        // show these tags.
        if (it.vRatDesc > 0)
            campo(w, QStringLiteral("vRatDesc"), texto2(it.vRatDesc));
        if (it.vRatAcr > 0)
            campo(w, QStringLiteral("vRatAcr"), texto2(it.vRatAcr));
        for (const No *o : prod->todos(QStringLiteral("obsFiscoDet"))) {
            w.writeStartElement(QStringLiteral("obsFiscoDet"));
            w.writeAttribute(QStringLiteral("xCampoDet"), o->atributos.value(QStringLiteral("xCampoDet")));
            copia(w, o, QStringLiteral("xTextoDet"));
            w.writeEndElement();
        }
        w.writeEndElement(); // prod

        w.writeStartElement(QStringLiteral("imposto"));
        // Set by the ISSQN group and read after the PIS and COFINS groups, so ISSQN has to be
        // handled before them.
        bool servico = false;
        if (imp) {
            copia(w, imp, QStringLiteral("vItem12741"));
            if (const No *icms = imp->filho(QStringLiteral("ICMS"))) {
                w.writeStartElement(QStringLiteral("ICMS"));
                for (const No &sub : icms->filhos) {
                    w.writeStartElement(sub.nome);
                    copia(w, &sub, QStringLiteral("Orig"));
                    copia(w, &sub, QStringLiteral("CST"));
                    copia(w, &sub, QStringLiteral("CSOSN"));
                    if (sub.tem(QStringLiteral("pICMS"))) {
                        copia(w, &sub, QStringLiteral("pICMS"));
                        i128 p = 0;
                        escala(sub.valor(QStringLiteral("pICMS")), 2, p);
                        // pICMS is a percentage, so dividing by 100 adds two places to the four of
                        // the product. 100.00 at 18.00 is 10000 x 1800 = 18000000, reduced to
                        // 1800, or 18.00.
                        const i128 v = reduz(it.vItem * p, 6, 2);
                        campo(w, QStringLiteral("vICMS"), texto2(v));
                        tot.vICMS += v;
                    }
                    w.writeEndElement();
                }
                w.writeEndElement();
            }
            if (const No *iss = imp->filho(QStringLiteral("ISSQN"))) {
                servico = true;
                i128 ded = 0, aliq = 0;
                escala(iss->valor(QStringLiteral("vDeducISSQN")), 2, ded);
                escala(iss->valor(QStringLiteral("vAliq")), 2, aliq);
                // The base starts from vItem, so it already includes the item's share of the
                // subtotal discount; the deduction comes off after that.
                const i128 bc = it.vItem - ded;
                const i128 v = reduz(bc * aliq, 6, 2);
                w.writeStartElement(QStringLiteral("ISSQN"));
                copia(w, iss, QStringLiteral("vDeducISSQN"));
                campo(w, QStringLiteral("vBC"), texto2(bc));
                copia(w, iss, QStringLiteral("vAliq"));
                campo(w, QStringLiteral("vISSQN"), texto2(v));
                for (const char *t : {"cMunFG", "cListServ", "cServTribMun", "cNatOp", "indIncFisc"})
                    copia(w, iss, QLatin1String(t));
                w.writeEndElement();
                tot.sBC += bc;
                tot.sISS += v;
            }
            // The calls write to the XML as well as returning values, so their order here is the
            // order of the groups in the document.
            const i128 pis = escrevePisCofins(w, imp->filho(QStringLiteral("PIS")), QStringLiteral("PIS"),
                                              QStringLiteral("pPIS"), QStringLiteral("vPIS"), false);
            const i128 pisst = escrevePisCofins(w, imp->filho(QStringLiteral("PISST")), QStringLiteral("PISST"),
                                                QStringLiteral("pPIS"), QStringLiteral("vPIS"), true);
            const i128 cof = escrevePisCofins(w, imp->filho(QStringLiteral("COFINS")), QStringLiteral("COFINS"),
                                              QStringLiteral("pCOFINS"), QStringLiteral("vCOFINS"), false);
            const i128 cofst = escrevePisCofins(w, imp->filho(QStringLiteral("COFINSST")), QStringLiteral("COFINSST"),
                                                QStringLiteral("pCOFINS"), QStringLiteral("vCOFINS"), true);
            if (servico) {
                tot.sPIS += pis; tot.sPISST += pisst; tot.sCOFINS += cof; tot.sCOFINSST += cofst;
            } else {
                tot.vPIS += pis; tot.vPISST += pisst; tot.vCOFINS += cof; tot.vCOFINSST += cofst;
            }
        }
        w.writeEndElement(); // imposto
        copia(w, it.det, QStringLiteral("infAdProd"));
        w.writeEndElement(); // det
        tot.vProd += it.vProd;
        tot.vDesc += it.vDesc;
        tot.vOutro += it.vOutro;
    }

    // Matches the sum of the vItem values, because the apportionment hands out the subtotal
    // amounts without a remainder.
    const i128 vCFe = tot.vProd - tot.vDesc + tot.vOutro - vDescSubtot + vAcresSubtot;
    w.writeStartElement(QStringLiteral("total"));
    w.writeStartElement(QStringLiteral("ICMSTot"));
    campo(w, QStringLiteral("vICMS"), texto2(tot.vICMS));
    campo(w, QStringLiteral("vProd"), texto2(tot.vProd));
    campo(w, QStringLiteral("vDesc"), texto2(tot.vDesc));
    campo(w, QStringLiteral("vPIS"), texto2(tot.vPIS));
    campo(w, QStringLiteral("vCOFINS"), texto2(tot.vCOFINS));
    campo(w, QStringLiteral("vPISST"), texto2(tot.vPISST));
    campo(w, QStringLiteral("vCOFINSST"), texto2(tot.vCOFINSST));
    campo(w, QStringLiteral("vOutro"), texto2(tot.vOutro));
    w.writeEndElement();
    campo(w, QStringLiteral("vCFe"), texto2(vCFe));
    // A sale without services has all six sums at zero and gets no ISSQNtot group.
    if (tot.sBC || tot.sISS || tot.sPIS || tot.sCOFINS || tot.sPISST || tot.sCOFINSST) {
        w.writeStartElement(QStringLiteral("ISSQNtot"));
        campo(w, QStringLiteral("vBC"), texto2(tot.sBC));
        campo(w, QStringLiteral("vISS"), texto2(tot.sISS));
        campo(w, QStringLiteral("vPIS"), texto2(tot.sPIS));
        campo(w, QStringLiteral("vCOFINS"), texto2(tot.sCOFINS));
        campo(w, QStringLiteral("vPISST"), texto2(tot.sPISST));
        campo(w, QStringLiteral("vCOFINSST"), texto2(tot.sCOFINSST));
        w.writeEndElement();
    }
    if (descAcr) {
        w.writeStartElement(QStringLiteral("DescAcrEntr"));
        copia(w, descAcr, QStringLiteral("vDescSubtot"));
        copia(w, descAcr, QStringLiteral("vAcresSubtot"));
        w.writeEndElement();
    }
    copia(w, total, QStringLiteral("vCFeLei12741"));
    w.writeEndElement(); // total

    w.writeStartElement(QStringLiteral("pgto"));
    i128 pago = 0;
    if (const No *pg = inf->filho(QStringLiteral("pgto"))) {
        for (const No *mp : pg->todos(QStringLiteral("MP"))) {
            w.writeStartElement(QStringLiteral("MP"));
            copia(w, mp, QStringLiteral("cMP"));
            copia(w, mp, QStringLiteral("vMP"));
            copia(w, mp, QStringLiteral("cAdmC"));
            w.writeEndElement();
            i128 v = 0;
            escala(mp->valor(QStringLiteral("vMP")), 2, v);
            pago += v;
        }
    }
    // Payments may exceed the total, the excess becoming vTroco, but may not fall short. A request
    // without pgto counts as 0.00 paid.
    if (pago < vCFe) {
        erro = QStringLiteral("pagamento (%1) menor que o total (%2)").arg(texto2(pago), texto2(vCFe));
        return false;
    }
    campo(w, QStringLiteral("vTroco"), texto2(pago - vCFe));
    w.writeEndElement();

    // The group is written only when the request has one; the obsFisco entry is a fixed text added
    // by the emulator.
    if (const No *ad = inf->filho(QStringLiteral("infAdic"))) {
        w.writeStartElement(QStringLiteral("infAdic"));
        copia(w, ad, QStringLiteral("infCpl"));
        w.writeStartElement(QStringLiteral("obsFisco"));
        w.writeAttribute(QStringLiteral("xCampo"), QStringLiteral("xCampo1"));
        campo(w, QStringLiteral("xTexto"), QStringLiteral("xTexto1"));
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement(); // infCFe

    // The device's signature over the signed group, then the root closed by hand (the
    // signature is text already).
    const QByteArray sig = assinatura(xml.mid(xml.indexOf("<infCFe")), QStringLiteral("CFe") + chave, erro);
    // An empty signature means the key or the group was unusable, with the reason already in erro.
    if (sig.isEmpty())
        return false;
    xml += sig + "</CFe>";

    doc.xml = xml;
    doc.chave = chave;
    doc.timestamp = agora.toString(QStringLiteral("yyyyMMddHHmmss"));
    doc.vCFe = texto2(vCFe);
    doc.cpfcnpj = cpfcnpj;
    doc.qrcode = qrcode;
    doc.nCFe = nCFe;
    return true;
}

// Builds the signed cancellation of the sale held in estado(). chaveCanc carries the "CFe" prefix,
// like the chCanc attribute it is compared with. The caller has already checked that it names the
// last sale and that the time limit holds.
bool montaCancelamento(const QString &chaveCanc, const QByteArray &pedido, Documento &doc, QString &erro)
{
    No raiz;
    if (!lerArvore(pedido, raiz, erro))
        return false;
    const No *inf = raiz.nome == QLatin1String("CFeCanc") ? raiz.filho(QStringLiteral("infCFe")) : nullptr;
    if (!inf || inf->atributos.value(QStringLiteral("chCanc")) != chaveCanc) {
        erro = QStringLiteral("chCanc não confere com a chave");
        return false;
    }
    No venda;
    lerArvore(estado().ultimoCFe.toUtf8(), venda, erro);
    // Issuer, buyer and total come from the stored sale and not from the request, which supplies
    // only the fields of its ide group.
    const No *vInf = venda.filho(QStringLiteral("infCFe"));
    const No *vIde = vInf ? vInf->filho(QStringLiteral("ide")) : nullptr;
    const No *vEmit = vInf ? vInf->filho(QStringLiteral("emit")) : nullptr;
    const No *vTotal = vInf ? vInf->filho(QStringLiteral("total")) : nullptr;
    const No *ide = inf->filho(QStringLiteral("ide"));
    // Checked before the number is taken, so an unusable sale or request does not consume one.
    if (!vIde || !vEmit || !ide) {
        erro = QStringLiteral("dados do cupom");
        return false;
    }

    // The cancellation takes its number from the sales' sequence.
    const int nCFe = tomaNumero();
    const QDateTime agora = QDateTime::currentDateTime();
    const int cUF = cfg(QStringLiteral("cUF")).toInt();
    const int cNF = int(QRandomGenerator::global()->bounded(1, 999999));
    // Same composition as a sale's key, but with the CNPJ the sale was issued under, so a
    // configuration changed since then does not alter it.
    QString chave = zeros(cUF, 2) + agora.toString(QStringLiteral("yyMM")) + vEmit->valor(QStringLiteral("CNPJ"))
                    + QStringLiteral("59") + zeros(cfg(QStringLiteral("nserieSAT")).toLongLong(), 9) + zeros(nCFe, 6)
                    + zeros(cNF, 6);
    const int cDV = digitoMod11(chave);
    chave += QString::number(cDV);
    const QString qrcode = base64De(chave.toLatin1() + "qrc", 330); // 441 Base64 characters

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("CFeCanc"));
    w.writeStartElement(QStringLiteral("infCFe"));
    w.writeAttribute(QStringLiteral("versao"), QStringLiteral("0.07"));
    w.writeAttribute(QStringLiteral("Id"), QStringLiteral("CFe") + chave);
    w.writeAttribute(QStringLiteral("chCanc"), chaveCanc);
    // These two are the cancelled sale's date and time; the tags of the same names inside ide
    // below are those of the cancellation.
    copia(w, vIde, QStringLiteral("dEmi"));
    copia(w, vIde, QStringLiteral("hEmi"));
    w.writeStartElement(QStringLiteral("ide"));
    campo(w, QStringLiteral("cUF"), zeros(cUF, 2));
    campo(w, QStringLiteral("cNF"), zeros(cNF, 6));
    campo(w, QStringLiteral("mod"), QStringLiteral("59"));
    campo(w, QStringLiteral("nserieSAT"), zeros(cfg(QStringLiteral("nserieSAT")).toLongLong(), 9));
    campo(w, QStringLiteral("nCFe"), zeros(nCFe, 6));
    campo(w, QStringLiteral("dEmi"), agora.toString(QStringLiteral("yyyyMMdd")));
    campo(w, QStringLiteral("hEmi"), agora.toString(QStringLiteral("HHmmss")));
    campo(w, QStringLiteral("cDV"), QString::number(cDV));
    copia(w, ide, QStringLiteral("CNPJ"));
    copia(w, ide, QStringLiteral("signAC"));
    campo(w, QStringLiteral("assinaturaQRCODE"), qrcode);
    copia(w, ide, QStringLiteral("numeroCaixa"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("emit"));
    for (const char *t : {"CNPJ", "xNome", "xFant"})
        copia(w, vEmit, QLatin1String(t));
    if (const No *end = vEmit->filho(QStringLiteral("enderEmit"))) {
        w.writeStartElement(QStringLiteral("enderEmit"));
        for (const char *t : {"xLgr", "nro", "xCpl", "xBairro", "xMun", "CEP"})
            copia(w, end, QLatin1String(t));
        w.writeEndElement();
    }
    copia(w, vEmit, QStringLiteral("IE"));
    copia(w, vEmit, QStringLiteral("IM"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("dest"));
    QString cpfcnpj;
    if (const No *vDest = vInf->filho(QStringLiteral("dest"))) {
        copia(w, vDest, QStringLiteral("CNPJ"));
        copia(w, vDest, QStringLiteral("CPF"));
        cpfcnpj = vDest->valor(QStringLiteral("CNPJ")) + vDest->valor(QStringLiteral("CPF"));
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("total"));
    copia(w, vTotal, QStringLiteral("vCFe"));
    w.writeEndElement();
    w.writeEndElement(); // infCFe
    // The group runs from "<infCFe" to the end of the buffer, since nothing is written after its
    // closing tag. The root is closed by hand once the signature is appended.
    const QByteArray sig = assinatura(xml.mid(xml.indexOf("<infCFe")), QStringLiteral("CFe") + chave, erro);
    if (sig.isEmpty())
        return false;
    xml += sig + "</CFeCanc>";

    doc.xml = xml;
    doc.chave = chave;
    doc.timestamp = agora.toString(QStringLiteral("yyyyMMddHHmmss"));
    doc.vCFe = vTotal ? vTotal->valor(QStringLiteral("vCFe")) : QString();
    doc.cpfcnpj = cpfcnpj;
    doc.qrcode = qrcode;
    return true;
}

// Arguments are read as UTF-8, and a null pointer is taken as empty text.
QString q(const char *s) { return QString::fromUtf8(s ? s : ""); }

} // namespace

// ------------------------------------------------------------------ control

SATEMU_EXPORT void SatEmu_Configurar(const char *chave, const char *valor)
{
    QMutexLocker lock(&g_mutex);
    // A null valor removes the key, so the file or the default applies again; an empty string is
    // stored and hides them.
    if (valor)
        estado().cfg.insert(q(chave), q(valor));
    else
        estado().cfg.remove(q(chave));
}

SATEMU_EXPORT void SatEmu_Reiniciar()
{
    QMutexLocker lock(&g_mutex);
    // Dropping the old state also deletes its folder of answers and log. The numbering file and
    // the last sale's file stay, so with them the sequence continues. The signing key cached in
    // assinante() is not part of this state.
    estado() = Estado();
}

// The last call: function name, session and the arguments as received, '|'-separated.
SATEMU_EXPORT const char *SatEmu_UltimaChamada()
{
    QMutexLocker lock(&g_mutex);
    // Static so that the pointer outlives the call; the next call to this function replaces the
    // text.
    static std::string s;
    s = estado().ultimaChamada.toStdString();
    return s.c_str();
}

// ------------------------------------------------------------------ the fifteen exports

SATEMU_EXPORT const char *AssociarAssinatura(int numeroSessao, const char *codigoDeAtivacao, const char *CNPJvalue,
                                             const char *assinaturaCNPJs)
{
    // The first argument is the export's own buffer slot and the last its code base: a wrong
    // activation code is answered with base + 1, here 13001.
    return responde(0, "AssociarAssinatura", numeroSessao, q(codigoDeAtivacao), true,
                    {q(codigoDeAtivacao), q(CNPJvalue), q(assinaturaCNPJs)},
                    [&] { return QStringLiteral("%1|13000|Assinatura do AC Registrada||").arg(numeroSessao); }, 13000);
}

SATEMU_EXPORT const char *AtivarSAT(int numeroSessao, int subComando, const char *codigoDeAtivacao, const char *CNPJ,
                                    int cUF)
{
    // Activation happens before a code is agreed, so the received one is not checked. It is not
    // adopted either: codigoEsperado goes on using the configured code.
    return responde(1, "AtivarSAT", numeroSessao, q(codigoDeAtivacao), false,
                    {QString::number(subComando), q(codigoDeAtivacao), q(CNPJ), QString::number(cUF)},
                    [&] {
                        // The certificate request is 600 filler bytes derived from the CNPJ, 800
                        // Base64 characters, the same for the same CNPJ.
                        return QStringLiteral("%1|04000|Ativado corretamente|||%2")
                            .arg(numeroSessao)
                            .arg(base64De(QByteArray(CNPJ ? CNPJ : "") + "csr", 600));
                    },
                    4000);
}

SATEMU_EXPORT const char *AtualizarSoftwareSAT(int numeroSessao, const char *codigoDeAtivacao)
{
    return responde(2, "AtualizarSoftwareSAT", numeroSessao, q(codigoDeAtivacao), true, {q(codigoDeAtivacao)},
                    [&] { return QStringLiteral("%1|14000|Software Atualizado com Sucesso||").arg(numeroSessao); },
                    14000);
}

SATEMU_EXPORT const char *BloquearSAT(int numeroSessao, const char *codigoDeAtivacao)
{
    return responde(3, "BloquearSAT", numeroSessao, q(codigoDeAtivacao), true, {q(codigoDeAtivacao)},
                    [&] {
                        // From here on sales answer 6006, cancellations 7003 and the last status
                        // field is 2, until DesbloquearSAT or a reset.
                        estado().bloqueado = true;
                        return QStringLiteral("%1|16000|Equipamento SAT será bloqueado.||").arg(numeroSessao);
                    },
                    16000);
}

SATEMU_EXPORT const char *CancelarUltimaVenda(int numeroSessao, const char *codigoDeAtivacao, const char *chave,
                                              const char *dadosCancelamento)
{
    return responde(4, "CancelarUltimaVenda", numeroSessao, q(codigoDeAtivacao), true,
                    {q(codigoDeAtivacao), q(chave), q(dadosCancelamento)},
                    [&] {
                        Estado &e = estado();
                        if (e.bloqueado)
                            return recusa(numeroSessao, 7003);
                        // Needed before the key is compared: after a reload the last sale exists
                        // only in its file.
                        carregaUltimaVenda();
                        // The caller passes the key with its prefix, while the state keeps the
                        // bare digits.
                        if (e.ultimaChave.isEmpty() || q(chave) != QStringLiteral("CFe") + e.ultimaChave)
                            return recusa(numeroSessao, 7002);
                        const QDateTime emitido = emissao(e.ultimoCFe);
                        // A sale emitted at 10:00:00 can be cancelled until 10:30:00. An
                        // unreadable emission time is refused as well.
                        if (!emitido.isValid()
                            || emitido.addSecs(kPrazoCancelamentoMin * 60) < QDateTime::currentDateTime())
                            return recusa(numeroSessao, 7007,
                                          QStringLiteral("prazo de %1 minutos para o cancelamento esgotado "
                                                         "(CF-e emitido em %2)")
                                              .arg(kPrazoCancelamentoMin)
                                              .arg(emitido.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
                        Documento doc;
                        QString erro;
                        if (!montaCancelamento(q(chave), QByteArray(dadosCancelamento ? dadosCancelamento : ""), doc, erro))
                            return recusa(numeroSessao, 7007, erro);
                        // Done only after the cancellation has been built and signed, so a refused
                        // attempt leaves the sale cancellable.
                        guardaUltimaVenda(QString(), QString());
                        // The texts go in through one multi-argument arg, which replaces them in a
                        // single pass; a '%' followed by a digit inside a value is not taken for a
                        // placeholder.
                        return QStringLiteral("%1|07000|0000|Cupom cancelado com sucesso + conteúdo CF-e-SAT cancelado.|||"
                                              "%2|%3|CFe%4|%5|%6|%7")
                            .arg(numeroSessao)
                            .arg(QString::fromLatin1(doc.xml.toBase64()), doc.timestamp, doc.chave, doc.vCFe, doc.cpfcnpj,
                                 doc.qrcode);
                    },
                    7000);
}

SATEMU_EXPORT const char *ComunicarCertificadoICPBRASIL(int numeroSessao, const char *codigoDeAtivacao,
                                                        const char *certificado)
{
    // The certificate is not examined; it shows up only among the arguments of the recorded call.
    return responde(5, "ComunicarCertificadoICPBRASIL", numeroSessao, q(codigoDeAtivacao), true,
                    {q(codigoDeAtivacao), q(certificado)},
                    [&] { return QStringLiteral("%1|05000|Certificado transmitido com sucesso||").arg(numeroSessao); },
                    5000);
}

SATEMU_EXPORT const char *ConfigurarInterfaceDeRede(int numeroSessao, const char *codigoDeAtivacao,
                                                    const char *dadosConfiguracao)
{
    return responde(6, "ConfigurarInterfaceDeRede", numeroSessao, q(codigoDeAtivacao), true,
                    {q(codigoDeAtivacao), q(dadosConfiguracao)},
                    [&] {
                        No raiz;
                        QString erro;
                        // Any well-formed document whose root is config is accepted; the settings
                        // inside are not checked.
                        if (!lerArvore(QByteArray(dadosConfiguracao ? dadosConfiguracao : ""), raiz, erro)
                            || raiz.nome != QLatin1String("config"))
                            return QStringLiteral("%1|12003|Erro de validação do conteúdo||").arg(numeroSessao);
                        estado().rede = q(dadosConfiguracao);
                        return QStringLiteral("%1|12000|Rede Configurada||").arg(numeroSessao);
                    },
                    12000);
}

SATEMU_EXPORT const char *ConsultarNumeroSessao(int numeroSessao, const char *codigoDeAtivacao, int cNumeroDeSessao)
{
    QString anterior;
    {
        // The answer is fetched before responde, which locks the same non-recursive mutex, and the
        // inner block releases it in time. What is returned is therefore the answer stored before
        // any configured delay of this query.
        QMutexLocker lock(&g_mutex);
        anterior = estado().memoria->resposta(cNumeroDeSessao);
    }
    return responde(7, "ConsultarNumeroSessao", numeroSessao, q(codigoDeAtivacao), true,
                    {q(codigoDeAtivacao), QString::number(cNumeroDeSessao)},
                    [&] {
                        // Returned whole, with the session number of the original call in field 0
                        // and not that of this query.
                        if (!anterior.isEmpty())
                            return anterior;
                        return QStringLiteral("%1|11003|Sessão não existe||").arg(numeroSessao);
                    },
                    11000);
}

SATEMU_EXPORT const char *ConsultarSAT(int numeroSessao)
{
    // The only check command that needs no activation code, so it also answers a caller who does
    // not know it.
    return responde(8, "ConsultarSAT", numeroSessao, QString(), false, {},
                    [&] { return QStringLiteral("%1|08000|SAT em operação||").arg(numeroSessao); }, 8000);
}

SATEMU_EXPORT const char *ConsultarStatusOperacional(int numeroSessao, const char *codigoDeAtivacao)
{
    return responde(9, "ConsultarStatusOperacional", numeroSessao, q(codigoDeAtivacao), true, {q(codigoDeAtivacao)},
                    [&] {
                        const Estado &e = estado();
                        // The sequence holds the next number, so the last one issued is one less;
                        // a device that has issued none shows 000000. proximoNumero reads the file
                        // if needed, so this holds after a reload too.
                        const QString ultimo = zeros(qMax(0, proximoNumero() - 1), 6);
                        const bool oito = cfg(QStringLiteral("status.datas")) == QLatin1String("8");
                        const QString agora = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
                        // Twenty-eight fields whose positions matter to the reader: the last
                        // number is at index 20 and again at 22, the certificate's dates at 25 and
                        // 26, and the blocked state at 27.
                        QStringList f = {QString::number(numeroSessao), QStringLiteral("10000"),
                                         QStringLiteral("Resposta com Sucesso."), QString(), QString(),
                                         zeros(cfg(QStringLiteral("nserieSAT")).toLongLong(), 9),
                                         cfg(QStringLiteral("status.tipoLan"), QStringLiteral("DHCP")),
                                         QStringLiteral("192.168.0.20"),
                                         QStringLiteral("00:11:22:33:44:55"), QStringLiteral("255.255.255.0"),
                                         QStringLiteral("192.168.0.1"), QStringLiteral("8.8.8.8"),
                                         QStringLiteral("8.8.4.4"), QStringLiteral("CONECTADO"),
                                         QStringLiteral("ALTO"), QStringLiteral("4 Gbytes"), QStringLiteral("1 Mbytes"),
                                         agora, QStringLiteral("01.00.00"), QStringLiteral("00.07"),
                                         ultimo, QStringLiteral("000001"), ultimo, agora, agora,
                                         oito ? QStringLiteral("20150101") : QStringLiteral("20150101000000"),
                                         oito ? QStringLiteral("20300101") : QStringLiteral("20300101000000"),
                                         e.bloqueado ? QStringLiteral("2") : QStringLiteral("0")};
                        // Removing index 22 moves the fields after it one place to the left, as in
                        // the 27-field answer.
                        if (cfg(QStringLiteral("status.campos")) == QLatin1String("27"))
                            f.removeAt(22); // no LISTA_FINAL
                        return f.join(QLatin1Char('|'));
                    },
                    10000);
}

SATEMU_EXPORT const char *DesbloquearSAT(int numeroSessao, const char *codigoDeAtivacao)
{
    return responde(10, "DesbloquearSAT", numeroSessao, q(codigoDeAtivacao), true, {q(codigoDeAtivacao)},
                    [&] {
                        // Allowed whether or not the device was blocked; the answer is the same.
                        estado().bloqueado = false;
                        return QStringLiteral("%1|17000|Equipamento SAT será desbloqueado.||").arg(numeroSessao);
                    },
                    17000);
}

SATEMU_EXPORT const char *EnviarDadosVenda(int numeroSessao, const char *codigoDeAtivacao, const char *dadosVenda)
{
    return responde(11, "EnviarDadosVenda", numeroSessao, q(codigoDeAtivacao), true,
                    {q(codigoDeAtivacao), q(dadosVenda)},
                    [&] {
                        Estado &e = estado();
                        // Tested before the request is parsed, so a blocked device takes no
                        // number.
                        if (e.bloqueado)
                            return recusa(numeroSessao, 6006);
                        Documento doc;
                        QString erro;
                        if (!montaCFe(QByteArray(dadosVenda ? dadosVenda : ""), doc, erro))
                            return recusa(numeroSessao, 6010, erro);
                        // Replaces the previous last sale, which can no longer be cancelled. It
                        // runs only for a signed document, so a refused sale leaves the earlier
                        // one in place.
                        guardaUltimaVenda(doc.chave, QString::fromUtf8(doc.xml));
                        // numeroSessao|EEEEE|CCCC|mensagem|cod|mensagemSEFAZ|arquivoCFeSAT|timeStamp|
                        // chaveConsulta|valorTotalCFe|CPFCNPJValue|assinaturaQRCODE
                        return QStringLiteral("%1|06000|0000|Emitido com sucesso + conteúdo notas.|||%2|%3|CFe%4|%5|%6|%7")
                            .arg(numeroSessao)
                            .arg(QString::fromLatin1(doc.xml.toBase64()), doc.timestamp, doc.chave, doc.vCFe,
                                 doc.cpfcnpj, doc.qrcode);
                    },
                    6000);
}

SATEMU_EXPORT const char *ExtrairLogs(int numeroSessao, const char *codigoDeAtivacao)
{
    return responde(12, "ExtrairLogs", numeroSessao, q(codigoDeAtivacao), true, {q(codigoDeAtivacao)},
                    [&] {
                        // responde has already logged this very call, so the extracted text ends
                        // with its line.
                        const QByteArray log = estado().memoria->log();
                        return QStringLiteral("%1|15000|Transferência completa|||%2")
                            .arg(numeroSessao)
                            .arg(QString::fromLatin1(log.toBase64()));
                    },
                    15000);
}

#ifndef SATEMU_SEM_TESTEFIMAFIM
SATEMU_EXPORT const char *TesteFimAFim(int numeroSessao, const char *codigoDeAtivacao, const char *dadosVenda)
{
    return responde(13, "TesteFimAFim", numeroSessao, q(codigoDeAtivacao), true, {q(codigoDeAtivacao), q(dadosVenda)},
                    [&] {
                        Documento doc;
                        QString erro;
                        // Remembered because montaCFe advances and saves the sequence as for a
                        // real sale. g_mutex is held throughout, so no sale can take a number in
                        // between.
                        const int proximo = proximoNumero();
                        const bool feito = montaCFe(QByteArray(dadosVenda ? dadosVenda : ""), doc, erro);
                        // a test does not take a number of the sale sequence
                        proximoNumero() = proximo;
                        // The file was written with the advanced number and has to be put back
                        // too. Both steps run before the result is looked at, since a failed
                        // attempt may have taken a number as well.
                        guardaNumeracao();
                        if (!feito)
                            return recusa(numeroSessao, 9002, erro);
                        // The document is not passed to guardaUltimaVenda, so a test sale cannot
                        // be cancelled and the real last sale stays as it was.
                        return QStringLiteral("%1|09000|Emitido com sucesso|||%2|%3|%4|CFe%5")
                            .arg(numeroSessao)
                            .arg(QString::fromLatin1(doc.xml.toBase64()), doc.timestamp, zeros(doc.nCFe, 6), doc.chave);
                    },
                    9000);
}
#endif

SATEMU_EXPORT const char *TrocarCodigoDeAtivacao(int numeroSessao, const char *codigoDeAtivacaoOuEmergencia, int opcao,
                                                 const char *novoCodigo, const char *confNovoCodigo)
{
    // Only option 1 checks the current code; with other options the first argument is accepted as
    // it comes.
    return responde(14, "TrocarCodigoDeAtivacao", numeroSessao, q(codigoDeAtivacaoOuEmergencia), opcao == 1,
                    {q(codigoDeAtivacaoOuEmergencia), QString::number(opcao), q(novoCodigo), q(confNovoCodigo)},
                    [&] {
                        // The new code must be non-empty and typed the same twice. An empty one
                        // could not take effect, since codigoEsperado reads an empty codigoAtual
                        // as "not changed".
                        if (q(novoCodigo).isEmpty() || q(novoCodigo) != q(confNovoCodigo))
                            return QStringLiteral("%1|18002|Código de ativação e confirmação não conferem||")
                                .arg(numeroSessao);
                        // Takes effect from the next call and lasts until SatEmu_Reiniciar; it is
                        // not written to any file.
                        estado().codigoAtual = q(novoCodigo);
                        return QStringLiteral("%1|18000|Código de ativação alterado com sucesso.||").arg(numeroSessao);
                    },
                    18000);
}
