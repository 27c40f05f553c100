#pragma once
// Fills a TCFe from the text of a CF-e by text search (no document tree, no validation).
#include "dfe/fdocLeitor.h"
#include "sat/fdocCFe.h"

class TCFeR
{
public:
    explicit TCFeR(TCFe *AOwner) : m_cfe(AOwner) {}
    bool LerXml();
    TLeitor &Leitor() { return m_leitor; }
    TCFe *CFe() const { return m_cfe; }

private:
    void LerItem(const QString &numero, QChar quote);
    TLeitor m_leitor;
    TCFe *m_cfe;
};

// Shared reading helpers of the SAT documents.
namespace satLeitura {
Currency valor(TLeitor &l, TpcnTipoCampo tipo, const QString &tag);
QString texto(TLeitor &l, const QString &tag);
int inteiro(TLeitor &l, const QString &tag);
// A version attribute with "." or "," as separator; ok false when empty or unreadable.
double versao(TLeitor &l, const QString &atributo, bool &ok);
// The Id attribute upper-cased without any "CFE".
QString chave(TLeitor &l);
void lerAssinatura(TLeitor &l, TSignature &sig, SatLido &lido);
void lerEnderEmit(TLeitor &l, TenderEmit &a);
// The obsFisco items of the infAdic group held at level 1.
void lerObsFisco(TLeitor &l, TobsFiscoCollection &obs);
// EConvertError when the text is not a whole, well-formed document.
void verificaDocumento(TLeitor &l, const QString &documento);

// The fields the sale and the cancellation share in ide (the group cut at level 1).
template <typename Ide>
void lerIde(TLeitor &l, Ide &i)
{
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

// The emitter's identification of the emit group cut at level 1, then its address. With
// manterVazios a field read empty keeps the model's value (the sale reader's rule).
template <typename Emit>
void lerEmit(TLeitor &l, Emit &e, bool manterVazios)
{
    auto atribui = [&](QString &campo, const QString &valor) {
        if (!manterVazios || !valor.trimmed().isEmpty())
            campo = valor;
    };
    atribui(e.CNPJ, l.rCampoCNPJCPF());
    atribui(e.xNome, texto(l, QStringLiteral("xNome")));
    atribui(e.xFant, texto(l, QStringLiteral("xFant")));
    atribui(e.IE, texto(l, QStringLiteral("IE")));
    atribui(e.IM, texto(l, QStringLiteral("IM")));
}
} // namespace satLeitura
