#pragma once
// Writer of one NF-e/NFC-e document as the XML of the national layout given by its version:
// every field goes through the field writer, every broken rule becomes an alert, and the text
// is complete whatever the alerts.
#include "dfe/fdocAuxiliar.h"
#include "dfe/fdocGerador.h"
#include "nfe/model/fdocNFe.h"

#include <QSet>

struct TContribuicaoNFe;

class TNFeW
{
public:
    // The writer's own options (not the field writer's ones); nothing in the system changes them.
    class TGeradorOpcoes
    {
    public:
        bool AjustarTagNro = true;
        bool GerarTagIPIparaNaoTributado = true;
        bool NormatizarMunicipios = false;
        TpcnTagAssinatura GerarTagAssinatura = taSomenteSeAssinada;
        QString PathArquivoMunicipios;
        bool ValidarInscricoes = false;
        bool ValidarListaServicos = false;
    };

    explicit TNFeW(TNFe &AOwner);

    // Writes the whole document into Gerador().ArquivoFormatoXML(); true when no alert was
    // collected. Sets infNFe.ID, Ide.cDV and Ide.cNF from the access key.
    bool GerarXml();
    // Writes again only what follows infNFe (QR code, signature, protocol) after a GerarXml of
    // this document whose other fields have not changed since: what signing adds. The whole
    // document when nothing was written yet.
    bool GerarXmlAposInfNFe();

    TGerador &Gerador() { return m_gerador; }
    TNFe &NFe() { return *m_nfe; }
    TGeradorOpcoes &Opcoes() { return m_opcoes; }
    // Zone of the dates with offset (dhEmi, dhSaiEnt, dhCont, dhRecbto); its clock also gives the
    // current year of the import and export number checks.
    TTimeZoneConf &TimeZoneConf() { return m_timeZone; }

    bool Usar_tcDe4 = false;

private:
    void GerarInfNFe();
    void GerarIde();
    void GerarIdeNFref();
    void GerarRefNF(const TRefNF &r);
    void GerarRefNFP(const TRefNFP &r);
    void GerarRefECF(const TRefECF &r);
    void GerarEmit();
    void GerarEnderEmit();
    void GerarAvulsa();
    void GerarDest();
    void GerarEnderDest(QString &UFEnder);
    void GerarRetirada();
    void GerarEntrega();
    void GerarAutXML();
    void GerarDet();
    void GerarDetProd(int i);
    void GerarDetProdDI(int i);
    void GerarDetProdDetExport(int i);
    void GerarDetProdRastro(int i);
    void GerarDetProdVeicProd(int i);
    void GerarDetProdMed(int i);
    void GerarDetProdArma(int i);
    void GerarDetProdComb(int i);
    void GerarCIDE(const TCIDE &c);
    void GerarDetImposto(int i);
    void GerarDetImpostoICMS(int i);
    void GerarDetImpostoIPI(int i);
    void GerarDetImpostoII(int i);
    void GerarDetImpostoPIS(int i);
    void GerarDetImpostoPISST(int i);
    void GerarDetImpostoCOFINS(int i);
    void GerarDetImpostoCOFINSST(int i);
    void GerarContribuicao(const TContribuicaoNFe &k, int idx, const QString &cst, dec4 vBC, dec4 aliq, dec4 valor,
                           dec4 qBCProd, dec4 vAliqProd);
    void GerarContribuicaoST(const TContribuicaoNFe &k, dec4 vBC, dec4 aliq, dec4 qBCProd, dec4 vAliqProd, dec4 valor);
    void GerarDetImpostoISSQN(int i);
    void GerarDetImpostoICMSUFDest(int i);
    void GerarDetImpostoDevol(int i);
    void GerarTotal();
    void GerarTransp();
    void GerarCobr();
    void GerarPag();
    void GerarInfAdic();
    void GerarExporta();
    void GerarCompra();
    void GerarCana();
    void GerarInfRespTec();
    void GerarInfNFeSupl();
    void GerarProtNFe();

    // Municipality of an address: foreign addresses get the fixed values abroad.
    void AjustarMunicipioUF(int &cMun, QString &xMun, QString &UF, int cPais);
    QString ObterNomeMunicipio(const QString &xMun, const QString &xUF, int cMun);

    void wTaxa(const QString &ID, const QString &TAG, int ocorrencias, dec4 valor, const QString &Descricao);
    void wValor(const QString &ID, const QString &TAG, int ocorrencias, dec4 valor, const QString &Descricao);
    void wLimite(int quantidade, int maximo, const QString &ID, const QString &TAG, const QString &Descricao);
    QString DataHoraComFuso(const QDateTime &dh) const;
    double Versao() const;
    bool VersaoMin(double v) const;

    bool gerarAposInfNFe();

    TGerador m_gerador;
    // The field writer as it stood at the end of infNFe in the last GerarXml.
    TGerador m_aposInfNFe;
    bool m_temAposInfNFe = false;
    TNFe *m_nfe;
    TGeradorOpcoes m_opcoes;
    TTimeZoneConf m_timeZone;
};
