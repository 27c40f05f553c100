/*
 * Holds the NF-e part of the settings on top of the general ones. TConfiguracoesNFe supplies the
 * NF-e versions of the general and file settings through its two factory overrides, and Geral and
 * Arquivos hand them back already cast. Setters guard the values that must keep a fixed form or
 * stay in step, while the folder settings are open fields.
 */
#pragma once
// The NF-e component's settings: model, layout version, CSC and its document folders.
#include "dfe/VURiDFeConfiguracoes.h"
#include "dfe/fdocConversaoNFe.h"

class TGeralConfNFe : public TGeralConf
{
public:
    using TGeralConf::TGeralConf;
    void Assign(const TGeralConf &Source) override;

    TpcnModeloDF ModeloDF() const { return FModeloDF; }
    void setModeloDF(TpcnModeloDF v);
    int ModeloDFCodigo() const { return FModeloDFCodigo; }
    TpcnVersaoDF VersaoDF() const { return FVersaoDF; }
    void setVersaoDF(TpcnVersaoDF v) { FVersaoDF = v; }
    bool AtualizarXMLCancelado() const { return FAtualizarXMLCancelado; }
    void setAtualizarXMLCancelado(bool v) { FAtualizarXMLCancelado = v; }
    const QString &IdCSC() const { return FIdCSC; }
    // A number, stored as six digits; anything else raises naming the value.
    void setIdCSC(const QString &v);
    const QString &CSC() const { return FCSC; }
    void setCSC(const QString &v) { FCSC = v.trimmed(); }
    bool IncluirQRCodeXMLNFCe() const { return FIncluirQRCodeXMLNFCe; }
    void setIncluirQRCodeXMLNFCe(bool v) { FIncluirQRCodeXMLNFCe = v; }

private:
    TpcnModeloDF FModeloDF = moNFe;
    // Must agree with FModeloDF; setModeloDF changes the two together, and these defaults are a
    // matching pair.
    int FModeloDFCodigo = 55;
    TpcnVersaoDF FVersaoDF = ve400;
    bool FAtualizarXMLCancelado = false;
    QString FIdCSC;
    QString FCSC;
    bool FIncluirQRCodeXMLNFCe = true;
};

// PathDownload may be empty until GetPathDownload fills it in; SepararPorNome makes that method
// add a folder for the name it is given.
struct TDownloadConfNFe {
    QString PathDownload;
    bool SepararPorNome = false;
};

class TArquivosConfNFe : public TArquivosConf
{
public:
    using TArquivosConf::TArquivosConf;
    void Assign(const TArquivosConf &Source) override;

    QString GetPathNFe(const QDateTime &Data = QDateTime(), const QString &CNPJ = QString(), int Modelo = 0);
    QString GetPathInu(const QString &CNPJ = QString());
    QString GetPathEvento(TpcnTpEvento tipoEvento, const QString &CNPJ = QString(), const QDateTime &Data = QDateTime());
    QString GetPathDownload(const QString &xNome = QString(), const QString &CNPJ = QString(),
                            const QDateTime &Data = QDateTime());

    bool EmissaoPathNFe = false;
    bool SalvarEvento = false;
    bool SalvarApenasNFeProcessadas = false;
    QString PathNFe, PathInu, PathEvento;
    TDownloadConfNFe DownloadNFe;
};

class TConfiguracoesNFe : public TConfiguracoes
{
public:
    using TConfiguracoes::TConfiguracoes;
    // Has to run after construction: a virtual call made in a base constructor would not reach the
    // factories below.
    void Criar() override;

    // The cast is unchecked and holds because CriarGeral builds a TGeralConfNFe; a derived class
    // that overrides it must return that type or one derived from it.
    TGeralConfNFe &Geral() const { return static_cast<TGeralConfNFe &>(*FPGeral); }
    TArquivosConfNFe &Arquivos() const { return static_cast<TArquivosConfNFe &>(*FPArquivos); }

protected:
    std::unique_ptr<TGeralConf> CriarGeral() override { return std::make_unique<TGeralConfNFe>(*this); }
    std::unique_ptr<TArquivosConf> CriarArquivos() override { return std::make_unique<TArquivosConfNFe>(*this); }
};
