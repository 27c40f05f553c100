/*
 * Builds the <config> document in the generator from a TRede that it only reads. Tag order is
 * fixed by the order of the calls, and three choices (interface, LAN type, proxy) decide which
 * optional blocks appear. Problems collect as alerts while writing goes on, so the text exists
 * even when the result is false.
 */
#include "sat/fdocRedeW.h"

bool TRedeW::GerarXml()
{
    TGerador &g = m_gerador;
    const TRede &r = *m_rede;
    // Alerts and text from an earlier run are dropped, so the same writer can be used again and
    // its result speaks for this run only.
    g.ListaDeAlertas().clear();
    g.LayoutArquivoTXT().clear();
    // The line break after the declaration depends on the indent option, so that option must be
    // set before this call.
    g.setArquivoFormatoXML(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
                           + (g.Opcoes().IdentarXML ? QStringLiteral("\r\n") : QString()));
    g.wGrupo(QStringLiteral("config"));
    g.wCampo(tcStr, QStringLiteral("C01"), QStringLiteral("tipoInter"), 1, 4, 1, TipoInterfaceToStr(r.tipoInter),
             QStringLiteral("Tipo de interface de rede utilizada pelo Equipamento"));
    // With infETHE these three are skipped even when filled in.
    if (r.tipoInter == infWIFI) {
        g.wCampo(tcStr, QStringLiteral("C02"), QStringLiteral("SSID"), 1, 32, 0, r.SSID,
                 QStringLiteral("Nome da rede sem fio do estabelecimento"));
        // segNONE converts to an empty text, and an empty optional field is left out, so an open
        // network has no <seg>.
        g.wCampo(tcStr, QStringLiteral("C03"), QStringLiteral("seg"), 1, 25, 0, SegSemFioToStr(r.seg),
                 QStringLiteral("Se a rede sem fio possui algum tipo de segurança"));
        g.wCampo(tcStr, QStringLiteral("C04"), QStringLiteral("codigo"), 1, 64, 0, r.codigo,
                 QStringLiteral("Frase ou chave de acesso à rede sem fio"));
    }
    g.wCampo(tcStr, QStringLiteral("C05"), QStringLiteral("tipoLan"), 1, 8, 1, TipoLanToStr(r.tipoLan),
             QStringLiteral("Tipo de Rede LAN utilizada"));
    // lanDHCP matches neither this block nor the next, so <proxy> then follows <tipoLan> directly.
    if (r.tipoLan == lanPPPoE) {
        g.wCampo(tcStr, QStringLiteral("C11"), QStringLiteral("usuario"), 1, 64, 0, r.usuario,
                 QStringLiteral("Se a rede necessitar de usuário para obtenção do endereço IP"));
        g.wCampo(tcStr, QStringLiteral("C12"), QStringLiteral("senha"), 1, 64, 0, r.senha,
                 QStringLiteral("Se a rede necessitar de senha para obtenção do endereço IP"));
    }
    if (r.tipoLan == lanIPFIX) {
        g.wCampo(tcStr, QStringLiteral("C06"), QStringLiteral("lanIP"), 1, 15, 0, r.lanIP, QStringLiteral("Endereço IP"));
        g.wCampo(tcStr, QStringLiteral("C07"), QStringLiteral("lanMask"), 1, 15, 0, r.lanMask, QStringLiteral("Máscara de sub-rede"));
        g.wCampo(tcStr, QStringLiteral("C08"), QStringLiteral("lanGW"), 1, 15, 0, r.lanGW, QStringLiteral("Gateway Padrão"));
        g.wCampo(tcStr, QStringLiteral("C09"), QStringLiteral("lanDNS1"), 1, 15, 0, r.lanDNS1, QStringLiteral("DNS preferencial"));
        g.wCampo(tcStr, QStringLiteral("C10"), QStringLiteral("lanDNS2"), 1, 15, 0, r.lanDNS2, QStringLiteral("DNS alternativo"));
    }
    g.wCampo(tcInt, QStringLiteral("C13"), QStringLiteral("proxy"), 1, 1, 1, r.proxy,
             QStringLiteral("0= Não usa proxy, 1= Proxy com configuração, 2= Proxy transparente"));
    // Modes 1 and 2 both come in here; the fields are optional, so empty texts add no tags.
    if (r.proxy > 0) {
        g.wCampo(tcStr, QStringLiteral("C14"), QStringLiteral("proxy_ip"), 1, 15, 0, r.proxy_ip,
                 QStringLiteral("Endereço IP do Servidor Proxy"));
        g.wCampo(tcInt, QStringLiteral("C15"), QStringLiteral("proxy_porta"), 1, 5, 0, r.proxy_porta,
                 QStringLiteral("Porta TCP do Servidor Proxy"));
        g.wCampo(tcStr, QStringLiteral("C16"), QStringLiteral("proxy_user"), 1, 64, 0, r.proxy_user,
                 QStringLiteral("Se o proxy necessitar de usuário para navegação"));
        g.wCampo(tcStr, QStringLiteral("C17"), QStringLiteral("proxy_senha"), 1, 64, 0, r.proxy_senha,
                 QStringLiteral("Se o proxy necessitar de senha para navegação"));
    }
    g.wGrupo(QStringLiteral("/config"));
    return g.ListaDeAlertas().isEmpty();
}
