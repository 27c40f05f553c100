/*
 * Fills a TRede from the <config> group of the text already loaded into the reader. The object is
 * cleared first, so a tag that is absent cannot leave an old value behind.
 */
#include "sat/fdocRedeR.h"
#include "sat/fdocCFeR.h"

bool TRedeR::LerXml()
{
    TLeitor &l = m_leitor;
    TRede &r = *m_rede;
    r.Clear();
    // Text without <config> still counts as read and leaves the defaults in place.
    if (l.rExtrai(1, QStringLiteral("config")).isEmpty())
        return true;
    auto s = [&](const char *tag) { return l.rCampo(tcStr, QLatin1String(tag)).toString(); };
    auto i = [&](const char *tag) { return satLeitura::inteiro(l, QLatin1String(tag)); };
    bool ok = false;
    r.tipoInter = StrToTipoInterface(ok, s("tipoInter"));
    r.SSID = s("SSID");
    r.seg = StrToSegSemFio(ok, s("seg"));
    r.codigo = s("codigo");
    r.tipoLan = StrToTipoLan(ok, s("tipoLan"));
    r.lanIP = s("lanIP");
    r.lanMask = s("lanMask");
    r.lanGW = s("lanGW");
    r.lanDNS1 = s("lanDNS1");
    r.lanDNS2 = s("lanDNS2");
    r.usuario = s("usuario");
    r.senha = s("senha");
    r.proxy = i("proxy");
    r.proxy_ip = s("proxy_ip");
    r.proxy_porta = i("proxy_porta");
    r.proxy_user = s("proxy_user");
    r.proxy_senha = s("proxy_senha");
    return true;
}
