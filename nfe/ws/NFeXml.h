#pragma once
// The authority's answers read by a real parser: libxml2 with no network, no entity expansion
// and no DTD. Elements are found by local name, so a prefix ("ns2:") reads like none; every
// value is decoded once, by the parser.
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

struct _xmlNode;
struct _xmlDoc;

class XmlNo
{
public:
    XmlNo() = default;
    explicit XmlNo(_xmlNode *n) : m_no(n) {}

    bool valido() const { return m_no != nullptr; }
    explicit operator bool() const { return valido(); }
    QString nome() const; // local name

    // First element below this one (document order) with that local name; invalid when none.
    XmlNo primeiro(const QString &nome, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // Every element below with that local name, in document order (nested ones included).
    QList<XmlNo> todos(const QString &nome) const;
    QList<XmlNo> filhos() const; // child elements

    // The element's text, trimmed.
    QString texto() const;
    QString campo(const QString &nome) const { return primeiro(nome).texto(); }
    QString atributo(const QString &nome) const;
    // The element as XML text, with the namespaces it uses declared on it.
    QString xml() const;

    // Typed fields: empty gives 0 / null; malformed content raises EConvertError.
    int inteiro(const QString &nome) const;
    QDateTime dataHora(const QString &nome) const; // clock time as written, offset dropped

    _xmlNode *no() const { return m_no; }

private:
    _xmlNode *m_no = nullptr;
};

class XmlDocumento
{
public:
    // Null when the text is not well-formed XML or carries a DTD.
    static std::unique_ptr<XmlDocumento> ler(const QString &texto);
    ~XmlDocumento();
    XmlNo raiz() const;
    // The root when it has that local name, else the first element below it with that name.
    XmlNo grupo(const QString &nome, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

private:
    XmlDocumento() = default;
    _xmlDoc *m_doc = nullptr;
};

// The typed values of the answers: empty gives 0 / null; malformed content raises EConvertError.
int XmlInteiro(const QString &texto);
QDateTime XmlDataHora(const QString &texto); // clock time as written, offset dropped

// The answer message inside a SOAP answer: the content of the first element named by one of the
// names (case ignored, any prefix). An element child is given as XML; a result that carries the
// message as escaped text gives that text. Empty when none of the names is there.
QString ConteudoResultadoSOAP(const QString &envelope, const QStringList &nomes);
// The reason of a SOAP fault in the answer; empty when the answer is no fault.
QString FalhaSOAP(const QString &envelope);
