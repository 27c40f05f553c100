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
void lerAssinatura(TLeitor &l, TSignature &sig);
} // namespace satLeitura
