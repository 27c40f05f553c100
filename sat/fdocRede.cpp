/*
 * Maps the network enums to and from their XML texts and gives TRede its XML and file forms. Each
 * XML call builds a temporary TRedeW or TRedeR around the object: writing leaves the fields alone,
 * reading replaces them. SaveToFile and LoadFromFile add only file access to those two calls.
 */
#include "sat/fdocRede.h"
#include "sat/fdocCFe.h"
#include "sat/fdocRedeR.h"
#include "sat/fdocRedeW.h"

#include "dfe/fdocConversao.h"

QString TipoInterfaceToStr(TTipoInterface t) { return TabelaEnumToStr(t, {"ETHE", "WIFI"}, {infETHE, infWIFI}); }
TTipoInterface StrToTipoInterface(bool &ok, const QString &s)
{
    return TabelaStrToEnum(ok, s, {"ETHE", "WIFI"}, {infETHE, infWIFI});
}
QString SegSemFioToStr(TSegSemFio t)
{
    // Texts and values pair up by position, and StrToSegSemFio repeats both lists, so a new value
    // goes into the same place in each.
    return TabelaEnumToStr(t, {"", "WEP", "WPA", "WPA2", "WPAPERSONAL", "WPAENTERPRISE"},
                           {segNONE, segWEP, segWPA, segWPA2, segWPA_PERSONAL, segWPA_ENTERPRISE});
}
TSegSemFio StrToSegSemFio(bool &ok, const QString &s)
{
    return TabelaStrToEnum(ok, s, {"", "WEP", "WPA", "WPA2", "WPAPERSONAL", "WPAENTERPRISE"},
                           {segNONE, segWEP, segWPA, segWPA2, segWPA_PERSONAL, segWPA_ENTERPRISE});
}
QString TipoLanToStr(TTipoLan t) { return TabelaEnumToStr(t, {"DHCP", "PPPoE", "IPFIX"}, {lanDHCP, lanPPPoE, lanIPFIX}); }
TTipoLan StrToTipoLan(bool &ok, const QString &s)
{
    return TabelaStrToEnum(ok, s, {"DHCP", "PPPoE", "IPFIX"}, {lanDHCP, lanPPPoE, lanIPFIX});
}

void TRede::Clear()
{
    tipoInter = infETHE;
    seg = segNONE;
    tipoLan = lanDHCP;
    SSID.clear();
    codigo.clear();
    lanIP.clear();
    lanMask.clear();
    lanGW.clear();
    lanDNS1.clear();
    lanDNS2.clear();
    usuario.clear();
    senha.clear();
    proxy = 0;
    proxy_ip.clear();
    proxy_porta = 0;
    proxy_user.clear();
    proxy_senha.clear();
}

QByteArray TRede::GetXMLString() const
{
    TRedeW w(this);
    w.Opcoes().IdentarXML = true;
    w.Opcoes().TamanhoIdentacao = 3;
    (void)w.GerarXml();
    // Alerts do not stop the text from being returned; a caller who needs them must run TRedeW
    // itself.
    return w.Gerador().ArquivoFormatoXML().toUtf8();
}

void TRede::SetXMLString(const QByteArray &AValue)
{
    TRedeR r(this);
    r.Leitor().setArquivo(satTextoXML(AValue));
    r.LerXml();
}

bool TRede::SaveToFile(const QString &AFileName, bool) const
{
    // The unnamed flag has no effect here.
    satGravarBytes(AFileName, AsXMLString());
    return true;
}

bool TRede::LoadFromFile(const QString &AFileName)
{
    SetXMLString(satLerLinhasCRLF(AFileName));
    return true;
}
