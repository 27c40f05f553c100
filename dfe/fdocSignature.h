#pragma once
// Values of the XML-DSig block of a fiscal document, written back as a Signature element.
#include "dfe/fdocGerador.h"

#include <QString>

class TSignature
{
public:
    TSignature() = default;
    TSignature(const TSignature &o) { Assign(o); }
    TSignature &operator=(const TSignature &o)
    {
        Assign(o);
        return *this;
    }

    void Clear();
    void Assign(const TSignature &Source); // the four texts, not the generator

    // Writes the element into Gerador().ArquivoFormatoXML(), starting a fresh text and a fresh
    // alert list on every call. False when a value broke a layout rule (see ListaDeAlertas()).
    [[nodiscard]] bool GerarXML();

    TGerador &Gerador() { return m_gerador; }
    const QStringList &ListaDeAlertas() const { return m_gerador.ListaDeAlertas(); }

    QString URI;             // identifier of the signed group, without "#" and the kind prefix
    QString DigestValue;
    QString SignatureValue;
    QString X509Certificate;

private:
    TGerador m_gerador;
};
