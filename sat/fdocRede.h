/*
 * Holds one network configuration as plain values that can be copied and compared. The interface,
 * LAN type and proxy mode decide which other fields reach the XML, so a field set for a mode not
 * in use is lost when the object is written and read back.
 */
#pragma once
// Network settings of the SAT device and their XML document.
#include <QByteArray>
#include <QString>

enum TTipoInterface : std::uint8_t { infETHE, infWIFI };
enum TSegSemFio : std::uint8_t { segNONE, segWEP, segWPA, segWPA2, segWPA_PERSONAL, segWPA_ENTERPRISE };
enum TTipoLan : std::uint8_t { lanDHCP, lanPPPoE, lanIPFIX };

QString TipoInterfaceToStr(TTipoInterface t);
TTipoInterface StrToTipoInterface(bool &ok, const QString &s);
QString SegSemFioToStr(TSegSemFio t);
TSegSemFio StrToSegSemFio(bool &ok, const QString &s);
QString TipoLanToStr(TTipoLan t);
TTipoLan StrToTipoLan(bool &ok, const QString &s);

class TRede
{
public:
    TRede() { Clear(); }
    void Clear();
    void Assign(const TRede &Source) { *this = Source; }

    TTipoInterface tipoInter = infETHE;
    QString SSID;
    TSegSemFio seg = segNONE;
    QString codigo;
    TTipoLan tipoLan = lanDHCP;
    QString lanIP, lanMask, lanGW, lanDNS1, lanDNS2;
    QString usuario, senha;
    // 0 is no proxy, 1 a configured one, 2 a transparent one; the proxy_ fields are written only
    // above 0.
    int proxy = 0;
    QString proxy_ip;
    int proxy_porta = 0;
    QString proxy_user, proxy_senha;

    // UTF-8 XML of the configuration (always indented).
    QByteArray AsXMLString() const { return GetXMLString(); }
    QByteArray GetXMLString() const;
    void SetXMLString(const QByteArray &AValue);
    void setAsXMLString(const QByteArray &AValue) { SetXMLString(AValue); }
    bool SaveToFile(const QString &AFileName, bool ApenasTagsAplicacao = false) const;
    bool LoadFromFile(const QString &AFileName);

    // Compares every member, so a field added later is included without further work.
    bool operator==(const TRede &) const = default;
};
