/*
 * Wraps libxml2 trees in small value types and converts their text to Qt types. XmlDocumento owns
 * the tree and frees it when destroyed; XmlNo is a bare pointer into it, so no node may be used
 * after its document is gone. An invalid node answers queries with an empty result, which lets
 * calls be chained without tests, and malformed numbers and dates throw. The SOAP functions parse
 * the envelope themselves and return strings that no longer depend on the tree.
 */
#include "nfe/ws/NFeXml.h"

#include "platform/Exception.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

QString deXml(const xmlChar *s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

bool mesmoNome(xmlNodePtr n, const QString &nome, Qt::CaseSensitivity cs)
{
    // The type is tested first because libxml2 names its text nodes "text", which would match a
    // search for an element of that name.
    return n->type == XML_ELEMENT_NODE && deXml(n->name).compare(nome, cs) == 0;
}

xmlNodePtr procurar(xmlNodePtr pai, const QString &nome, Qt::CaseSensitivity cs)
{
    for (xmlNodePtr c = pai ? pai->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        // The element is tested before its descendants, which gives document order. The starting
        // node itself is never tested, so grupo has to check the root separately.
        if (mesmoNome(c, nome, cs))
            return c;
        if (xmlNodePtr r = procurar(c, nome, cs))
            return r;
    }
    return nullptr;
}

void juntar(xmlNodePtr pai, const QString &nome, QList<XmlNo> &lista)
{
    for (xmlNodePtr c = pai ? pai->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (mesmoNome(c, nome, Qt::CaseSensitive))
            lista.append(XmlNo(c));
        juntar(c, nome, lista);
    }
}

} // namespace

QString XmlNo::nome() const
{
    return m_no ? deXml(m_no->name) : QString();
}

XmlNo XmlNo::primeiro(const QString &nome, Qt::CaseSensitivity cs) const
{
    return XmlNo(procurar(m_no, nome, cs));
}

QList<XmlNo> XmlNo::todos(const QString &nome) const
{
    QList<XmlNo> r;
    juntar(m_no, nome, r);
    return r;
}

QList<XmlNo> XmlNo::filhos() const
{
    QList<XmlNo> r;
    for (xmlNodePtr c = m_no ? m_no->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            r.append(XmlNo(c));
    return r;
}

QString XmlNo::texto() const
{
    if (!m_no)
        return QString();
    // Gathers the text of all descendants too, so a group gives its fields run together. libxml2
    // allocates the result, hence the xmlFree.
    xmlChar *s = xmlNodeGetContent(m_no);
    const QString r = deXml(s).trimmed();
    xmlFree(s);
    return r;
}

QString XmlNo::atributo(const QString &nome) const
{
    if (!m_no)
        return QString();
    for (xmlAttrPtr a = m_no->properties; a; a = a->next)
        if (deXml(a->name) == nome) {
            // The value is not trimmed, unlike texto. An attribute that is present but empty reads
            // the same as an absent one.
            xmlChar *s = xmlNodeListGetString(m_no->doc, a->children, 1);
            const QString r = deXml(s);
            xmlFree(s);
            return r;
        }
    return QString();
}

QString XmlNo::xml() const
{
    if (!m_no)
        return QString();
    // A copy in a document of its own declares the namespaces it inherits.
    xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr copia = xmlDocCopyNode(m_no, d, 1);
    xmlDocSetRootElement(d, copia);
    xmlReconciliateNs(d, copia);
    xmlBufferPtr buf = xmlBufferCreate();
    // Format 0 adds no indentation, and the dump of a node carries no XML declaration.
    xmlNodeDump(buf, d, copia, 0, 0);
    const QString r = deXml(xmlBufferContent(buf));
    xmlBufferFree(buf);
    xmlFreeDoc(d);
    return r;
}

int XmlInteiro(const QString &t)
{
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' não é um número inteiro válido").arg(t));
    return v;
}

QDateTime XmlDataHora(const QString &t)
{
    if (t.isEmpty())
        return QDateTime();
    // The first 19 characters are the date, the T and the time (10 + 1 + 8), so fractions and an
    // offset such as -03:00 are cut. If they do not parse, the first 10 are tried as a date alone,
    // at midnight.
    QDateTime d = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!d.isValid())
        d = QDateTime(QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (!d.isValid())
        throw EConvertError(QStringLiteral("'%1' não é uma data válida").arg(t));
    return d;
}

int XmlNo::inteiro(const QString &nome) const
{
    return XmlInteiro(campo(nome));
}

QDateTime XmlNo::dataHora(const QString &nome) const
{
    return XmlDataHora(campo(nome));
}

std::unique_ptr<XmlDocumento> XmlDocumento::ler(const QString &texto)
{
    QString t = texto.trimmed();
    // The text is Unicode here: a declaration of another code page would misread it.
    if (t.startsWith(QLatin1String("<?xml"))) {
        // The 2 skips "?>" itself. A declaration that is never closed removes the whole text,
        // which then gives nullptr below.
        const qsizetype f = t.indexOf(QLatin1String("?>"));
        t.remove(0, f < 0 ? t.size() : f + 2);
    }
    const QByteArray bytes = t.toUtf8();
    if (bytes.isEmpty())
        return nullptr;
    // No XML_PARSE_NOENT (entities stay unexpanded), no DTD loading, no network.
    const int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr d = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", opcoes);
    if (!d)
        return nullptr;
    // No XmlDocumento owns the tree yet, so a rejected one has to be freed here.
    if (d->intSubset || d->extSubset || !xmlDocGetRootElement(d)) {
        xmlFreeDoc(d);
        return nullptr;
    }
    std::unique_ptr<XmlDocumento> r(new XmlDocumento);
    r->m_doc = d;
    return r;
}

XmlDocumento::~XmlDocumento()
{
    if (m_doc)
        xmlFreeDoc(m_doc);
}

XmlNo XmlDocumento::raiz() const
{
    return XmlNo(xmlDocGetRootElement(m_doc));
}

XmlNo XmlDocumento::grupo(const QString &nome, Qt::CaseSensitivity cs) const
{
    const XmlNo r = raiz();
    if (r.nome().compare(nome, cs) == 0)
        return r;
    return r.primeiro(nome, cs);
}

QString ConteudoResultadoSOAP(const QString &envelope, const QStringList &nomes)
{
    const auto doc = XmlDocumento::ler(envelope);
    if (!doc)
        return QString();
    // The order of the names decides, not their order in the envelope. A result element with
    // neither child elements nor text is passed over for the next name.
    for (const QString &nome : nomes) {
        const XmlNo r = doc->grupo(nome, Qt::CaseInsensitive);
        if (!r)
            continue;
        const QList<XmlNo> f = r.filhos();
        if (!f.isEmpty())
            return f.first().xml();
        const QString t = r.texto();
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

QString FalhaSOAP(const QString &envelope)
{
    const auto doc = XmlDocumento::ler(envelope);
    if (!doc)
        return QString();
    const XmlNo f = doc->grupo(QStringLiteral("Fault"), Qt::CaseInsensitive);
    if (!f)
        return QString();
    // SOAP 1.2 puts the reason in Text within Reason, SOAP 1.1 in faultstring. If none of them has
    // text, the whole text of the Fault is given. An envelope that cannot be parsed gives an empty
    // result above, so empty alone does not prove success.
    for (const char *n : {"Text", "faultstring", "Reason"}) {
        const QString t = f.primeiro(QString::fromLatin1(n), Qt::CaseInsensitive).texto();
        if (!t.isEmpty())
            return t;
    }
    return f.texto();
}
