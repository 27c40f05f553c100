#include "sat/fdocCFeCancR.h"
#include "sat/fdocCFeR.h"

using namespace satLeitura;

bool TCFeCancR::LerXml()
{
    TLeitor &l = m_leitor;
    TCFeCanc &c = *m_canc;
    c.Clear();
    bool ok = false;
    if (!l.rExtrai(1, QStringLiteral("infCFe")).isEmpty()) {
        c.infCFe.ID = chave(l);
        c.infCFe.versao = versao(l, QStringLiteral("versao="), ok);
        c.infCFe.chCanc = l.rAtributo(QStringLiteral("chCanc=")).toString();
        c.infCFe.setdEmi(l.rCampo(tcDatCFe, QStringLiteral("dEmi")).toDate());
        c.infCFe.sethEmi(l.rCampo(tcHorCFe, QStringLiteral("hEmi")).toTime());
    }
    if (!l.rExtrai(1, QStringLiteral("ide")).isEmpty()) {
        auto &i = c.ide;
        i.cUF = inteiro(l, QStringLiteral("cUF"));
        i.cNF = inteiro(l, QStringLiteral("cNF"));
        i.modelo = inteiro(l, QStringLiteral("mod"));
        i.nserieSAT = inteiro(l, QStringLiteral("nserieSAT"));
        i.nCFe = inteiro(l, QStringLiteral("nCFe"));
        i.setdEmi(l.rCampo(tcDatCFe, QStringLiteral("dEmi")).toDate());
        i.sethEmi(l.rCampo(tcHorCFe, QStringLiteral("hEmi")).toTime());
        i.cDV = inteiro(l, QStringLiteral("cDV"));
        i.CNPJ = l.rCampo(tcEsp, QStringLiteral("CNPJ")).toString();
        i.signAC = texto(l, QStringLiteral("signAC"));
        i.assinaturaQRCODE = texto(l, QStringLiteral("assinaturaQRCODE"));
        i.numeroCaixa = inteiro(l, QStringLiteral("numeroCaixa"));
    }
    if (!l.rExtrai(1, QStringLiteral("emit")).isEmpty()) {
        c.Emit.CNPJ = l.rCampoCNPJCPF();
        c.Emit.xNome = texto(l, QStringLiteral("xNome"));
        c.Emit.xFant = texto(l, QStringLiteral("xFant"));
        c.Emit.IE = texto(l, QStringLiteral("IE"));
        c.Emit.IM = texto(l, QStringLiteral("IM"));
        l.rExtrai(1, QStringLiteral("emit"));
        if (!l.rExtrai(2, QStringLiteral("enderEmit")).isEmpty()) {
            TenderEmit &a = c.Emit.EnderEmit;
            a.xLgr = texto(l, QStringLiteral("xLgr"));
            a.nro = texto(l, QStringLiteral("nro"));
            a.xCpl = texto(l, QStringLiteral("xCpl"));
            a.xBairro = texto(l, QStringLiteral("xBairro"));
            a.xMun = texto(l, QStringLiteral("xMun"));
            a.CEP = inteiro(l, QStringLiteral("CEP"));
        }
    }
    if (!l.rExtrai(1, QStringLiteral("dest")).isEmpty())
        c.Dest.CNPJCPF = l.rCampoCNPJCPF();
    if (!l.rExtrai(1, QStringLiteral("total")).isEmpty())
        c.Total.vCFe = valor(l, tcDe2, QStringLiteral("vCFe"));
    if (!l.rExtrai(1, QStringLiteral("infAdic")).isEmpty()) {
        for (int n = 1; !l.rExtrai(2, QStringLiteral("obsFisco"), QString(), n).isEmpty(); ++n) {
            TobsFiscoCollectionItem &o = c.InfAdic.obsFisco.Add();
            o.xCampo = l.rAtributo(QStringLiteral("xCampo=")).toString();
            o.xTexto = texto(l, QStringLiteral("xTexto"));
        }
    }
    lerAssinatura(l, c.signature);
    return true;
}
