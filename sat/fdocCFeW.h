#pragma once
// Writes a TCFe as CF-e-SAT XML: the sale request (only what the application supplies) or the
// complete CF-e.
#include "dfe/fdocGerador.h"
#include "sat/fdocCFe.h"

namespace fdocCFeW {
// The writer's own options (not the generator's).
struct TGeradorOpcoes
{
    bool AjustarTagNro = true;
    bool GerarTagIPIparaNaoTributado = true;
    bool GerarTXTSimultaneamente = false;
    bool NormatizarMunicipios = false;
    QString PathArquivoMunicipios;
    bool ValidarInscricoes = false;
    TpcnTagAssinatura GerarTagAssinatura = taSomenteSeAssinada;
    bool ValidarListaServicos = false;
};
} // namespace fdocCFeW

// Text placed inside an attribute value, escaped (ordinary values come out unchanged).
QString satEscapaAtributo(const QString &s);
// "CFe" + key for the Id attribute (a key already prefixed stays as it is).
QString idCFe(const QString &chave);
// The signature element of a signed SAT document, referencing "CFe" + the key.
// The algorithms of a document read back (lido) replace the block's own.
QString satAssinaturaXML(TSignature &sig, const QString &chave, bool identar, const SatLido &lido = SatLido());

class TCFeW
{
public:
    explicit TCFeW(TCFe *AOwner);

    bool GerarXml(bool ApenasTagsAplicacao);
    QString ObterNomeArquivo() const;

    TGerador &Gerador() { return m_gerador; }
    TCFe *CFe() const { return m_cfe; }
    fdocCFeW::TGeradorOpcoes &Opcoes() { return m_opcoes; }

private:
    void GerarInfCFe();
    void GerarIde();
    void GerarEmit();
    void GerarEmitEnderEmit();
    void GerarDest();
    void GerarEntrega();
    void GerarDet();
    void GerarDetProd(TDetCollectionItem &det);
    void GerarDetImposto(TDetCollectionItem &det);
    void GerarICMS(TDetCollectionItem &det);
    void GerarPIS(TDetCollectionItem &det);
    void GerarPISST(TDetCollectionItem &det);
    void GerarCOFINS(TDetCollectionItem &det);
    void GerarCOFINSST(TDetCollectionItem &det);
    void GerarISSQN(TDetCollectionItem &det);
    void GerarTotal();
    void GerarPagto();
    void GerarInfAdic();

    bool m_apenasTagsAplicacao = false;
    TGerador m_gerador;
    TCFe *m_cfe;
    fdocCFeW::TGeradorOpcoes m_opcoes;
};
