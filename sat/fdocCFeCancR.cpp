/*
 * Fills a TCFeCanc from the text held in the reader, using the satLeitura helpers it shares with
 * the sale. Groups are cut at level 1 before their fields are read, and a group that is not found
 * leaves its fields as Clear set them.
 */
#include "sat/fdocCFeCancR.h"
#include "sat/fdocCFeR.h"

using namespace satLeitura;

bool TCFeCancR::LerXml()
{
    TLeitor &l = m_leitor;
    TCFeCanc &c = *m_canc;
    verificaDocumento(l, QStringLiteral("XML do CF-e de cancelamento"));
    // The document check comes first, so a text it rejects by throwing leaves the model untouched.
    c.Clear();
    bool ok = false;
    if (!l.rExtrai(1, QStringLiteral("infCFe")).isEmpty()) {
        c.infCFe.ID = chave(l);
        c.infCFe.versao = versao(l, QStringLiteral("versao="), ok);
        c.infCFe.chCanc = l.rAtributo(QStringLiteral("chCanc=")).toString();
        c.infCFe.setdEmi(l.rCampo(tcDatCFe, QStringLiteral("dEmi")).toDate());
        c.infCFe.sethEmi(l.rCampo(tcHorCFe, QStringLiteral("hEmi")).toTime());
    }
    if (!l.rExtrai(1, QStringLiteral("ide")).isEmpty())
        lerIde(l, c.ide);
    if (!l.rExtrai(1, QStringLiteral("emit")).isEmpty()) {
        // With false, a field read empty is stored as empty.
        lerEmit(l, c.Emit, false);
        if (!l.rExtrai(2, QStringLiteral("enderEmit")).isEmpty())
            lerEnderEmit(l, c.Emit.EnderEmit);
    }
    if (!l.rExtrai(1, QStringLiteral("dest")).isEmpty())
        c.Dest.CNPJCPF = l.rCampoCNPJCPF();
    if (!l.rExtrai(1, QStringLiteral("total")).isEmpty())
        c.Total.vCFe = valor(l, tcDe2, QStringLiteral("vCFe"));
    if (!l.rExtrai(1, QStringLiteral("infAdic")).isEmpty())
        lerObsFisco(l, c.InfAdic.obsFisco);
    lerAssinatura(l, c.signature, c.Lido);
    return true;
}
