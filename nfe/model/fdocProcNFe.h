#pragma once
// Authorisation protocol of one document, and the nfeProc envelope writer (the signed note
// followed by its protNFe) that the web services store as the note's XML.
#include "dfe/fdocAuxiliar.h"
#include "dfe/fdocConversao.h"
#include "dfe/fdocGerador.h"

#include <QDateTime>
#include <QString>

class TProcNFe
{
public:
    TProcNFe() = default;
    TProcNFe(const TProcNFe &o) { Assign(o); }
    TProcNFe &operator=(const TProcNFe &o)
    {
        Assign(o);
        return *this;
    }
    // Every field but the generator (and its output).
    void Assign(const TProcNFe &Source);
    bool operator==(const TProcNFe &o) const;

    // True when the generator's alert list is empty at the end; the envelope, when written, is
    // Gerador().ArquivoFormatoXML(). Written only when both the note and its protocol are there.
    [[nodiscard]] bool GerarXML();

    TGerador &Gerador() { return m_gerador; }
    const TGerador &Gerador() const { return m_gerador; }
    // Zone settings for the receipt time's UTC offset; the caller copies its own in.
    TTimeZoneConf &TimeZoneConf() { return m_timeZone; }
    const TTimeZoneConf &TimeZoneConf() const { return m_timeZone; }

    QString PathNFe;
    QString PathRetConsReciNFe;
    QString PathRetConsSitNFe;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    QString chNFe;
    QDateTime dhRecbto;
    QString nProt;
    QString digVal;
    int cStat = 0;
    QString xMotivo;
    QString Versao;
    QString XML_NFe;
    QString XML_prot;

private:
    QString protocoloDoRecibo(const QString &arquivo);
    QString protocoloDaSituacao(const QString &texto) const;
    QString protocoloProprio() const;

    TGerador m_gerador;
    TTimeZoneConf m_timeZone;
};

// The XML text of a value: &, <, >, " and ' as entities.
QString EscaparTextoXML(const QString &texto);
