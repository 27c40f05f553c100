/*
 * Holds the settings of one component in four parts, each created and owned by TConfiguracoes. The
 * parts keep a reference back to it, and through Owner() they reach the component's security
 * facade, to which proxy, timeout and certificate values are forwarded at once. Getters answer
 * from the part's own fields or derive a default from them. The component builds TConfiguracoes
 * first and then calls Criar; the part accessors may be used only after that.
 */
#pragma once
// Settings of a fiscal component: general, web-service, certificate and file settings. Several
// setters pass their value on at once to the component's security facade.
#include "dfe/VURiDFeSSL.h"
#include "dfe/fdocAuxiliar.h"
#include "dfe/fdocConversao.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

// Declared and not included, because the component's header includes this one.
class TVURiDFe;
class TConfiguracoes;

// This is the fallback that TGeralConf::FormatoAlerta returns for a template without markers, so
// it must itself keep at least one of them.
inline const QString FormatoAlertaPadrao = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");

// General switches of the component. Only the choice of SSL library is forwarded to the facade;
// the other values are read from here by whoever needs them.
class TGeralConf
{
public:
    explicit TGeralConf(TConfiguracoes &AConfiguracoes) : FConfiguracoes(AConfiguracoes) {}
    virtual ~TGeralConf() = default;
    virtual void Assign(const TGeralConf &Source);

    TSSLLib SSLLib() const { return FSSLLib; }
    void setSSLLib(TSSLLib v);
    TpcnTipoEmissao FormaEmissao() const { return FFormaEmissao; }
    void setFormaEmissao(TpcnTipoEmissao v);
    // Derived by setFormaEmissao and without a setter of its own, so it cannot be set apart from
    // the enumeration.
    int FormaEmissaoCodigo() const { return FFormaEmissaoCodigo; }
    bool Salvar() const { return FSalvar; }
    void setSalvar(bool v) { FSalvar = v; }
    bool ExibirErroSchema() const { return FExibirErroSchema; }
    void setExibirErroSchema(bool v) { FExibirErroSchema = v; }
    // May differ from what setFormatoAlerta stored: a text without any known marker is kept in the
    // field but answered with the default.
    QString FormatoAlerta() const;
    void setFormatoAlerta(const QString &v) { FFormatoAlerta = v; }
    bool RetirarAcentos() const { return FRetirarAcentos; }
    void setRetirarAcentos(bool v) { FRetirarAcentos = v; }
    bool RetirarEspacos() const { return FRetirarEspacos; }
    void setRetirarEspacos(bool v) { FRetirarEspacos = v; }
    bool ValidarDigest() const { return FValidarDigest; }
    void setValidarDigest(bool v) { FValidarDigest = v; }

protected:
    // Not owned. The part lives inside the object referred to, so the reference stays valid for
    // the part's whole life.
    TConfiguracoes &FConfiguracoes;

private:
    TSSLLib FSSLLib = libCapicomSoapHTTP;
    TpcnTipoEmissao FFormaEmissao = teNormal;
    // Must match the code of the initial FFormaEmissao, since the setter that derives it does not
    // run at construction.
    int FFormaEmissaoCodigo = 1;
    bool FSalvar = true;
    bool FExibirErroSchema = true;
    QString FFormatoAlerta = FormatoAlertaPadrao;
    bool FRetirarAcentos = true;
    bool FRetirarEspacos = true;
    bool FValidarDigest = true;
};

// Service settings: state, environment, proxy, retries and the lines of the service table. State
// and environment are each held twice, as value and as numeric code, and are changed through their
// setters only.
class TWebServicesConf
{
public:
    explicit TWebServicesConf(TConfiguracoes &AConfiguracoes);
    virtual ~TWebServicesConf() = default;
    virtual void Assign(const TWebServicesConf &Source);
    // Params: the file named by Arquivos.IniServicos (when it exists) before the built-in tables.
    virtual void LerParams();

    bool Visualizar() const { return FVisualizar; }
    void setVisualizar(bool v) { FVisualizar = v; }
    const QString &UF() const { return FUF; }
    // One of the 27 state abbreviations, exactly; anything else raises naming the value.
    void setUF(const QString &v);
    int UFCodigo() const { return FUFCodigo; }
    TpcnTipoAmbiente Ambiente() const { return FAmbiente; }
    void setAmbiente(TpcnTipoAmbiente v);
    int AmbienteCodigo() const { return FAmbienteCodigo; }
    const QString &ProxyHost() const { return FProxyHost; }
    void setProxyHost(const QString &v);
    const QString &ProxyPort() const { return FProxyPort; }
    void setProxyPort(const QString &v);
    const QString &ProxyUser() const { return FProxyUser; }
    void setProxyUser(const QString &v);
    // Refers to the buffer inside this object, so the reference should not be kept across a
    // setProxyPass or beyond the life of the settings.
    const QByteArray &ProxyPass() const { return FProxyPass.value(); }
    void setProxyPass(const QByteArray &v);
    unsigned AguardarConsultaRet() const { return FAguardarConsultaRet; }
    void setAguardarConsultaRet(unsigned v) { FAguardarConsultaRet = v; }
    // Upper bound of any wait before a batch query, whatever the authority's average time says.
    unsigned AguardarConsultaRetMaximo() const { return FAguardarConsultaRetMaximo; }
    void setAguardarConsultaRetMaximo(unsigned v) { FAguardarConsultaRetMaximo = v; }
    int Tentativas() const { return FTentativas; }
    // Zero and negative counts mean the default of 5 and not "no attempts": 0 gives 5, while 1
    // stays 1.
    void setTentativas(int v) { FTentativas = v <= 0 ? 5 : v; }
    unsigned IntervaloTentativas() const { return FIntervaloTentativas; }
    // 1000 is the floor: 200 is raised to 1000, and 2500 is kept.
    void setIntervaloTentativas(unsigned v) { FIntervaloTentativas = v <= 1000 ? 1000 : v; }
    bool AjustaAguardaConsultaRet() const { return FAjustaAguardaConsultaRet; }
    void setAjustaAguardaConsultaRet(bool v) { FAjustaAguardaConsultaRet = v; }
    bool Salvar() const { return FSalvar; }
    void setSalvar(bool v) { FSalvar = v; }
    const QStringList &Params() const { return FParams; }
    // Takes the lines as given and reads no file; a later LerParams replaces them.
    void setParams(const QStringList &v) { FParams = v; }
    int TimeOut() const { return FTimeOut; }
    void setTimeOut(int v);
    const QString &QuebradeLinha() const { return FQuebradeLinha; }
    void setQuebradeLinha(const QString &v) { FQuebradeLinha = v; }
    TTimeZoneConf &TimeZoneConf() { return FTimeZoneConf; }
    // Base name of the service table, used both for the file beside the program and for the
    // built-in resources. A change takes effect at the next LerParams.
    const QString &ResourceName() const { return FResourceName; }
    void setResourceName(const QString &v) { FResourceName = v; }

protected:
    TConfiguracoes &FConfiguracoes;

private:
    bool FVisualizar = false;
    // The initial state and the code below belong together, as setUF would set them; change one
    // and the other must follow.
    QString FUF = QStringLiteral("SP");
    int FUFCodigo = 35;
    TpcnTipoAmbiente FAmbiente = taHomologacao;
    // Code 2 goes with any environment other than taProducao, so it matches the initial
    // taHomologacao.
    int FAmbienteCodigo = 2;
    QString FProxyHost, FProxyPort, FProxyUser;
    // Kept in a SecretBuffer and not in a plain array, unlike the proxy's host, port and user.
    SecretBuffer FProxyPass;
    unsigned FAguardarConsultaRet = 0;
    unsigned FAguardarConsultaRetMaximo = 30000;
    int FTentativas = 5;
    unsigned FIntervaloTentativas = 1000;
    bool FAjustaAguardaConsultaRet = false;
    bool FSalvar = false;
    QStringList FParams;
    // In milliseconds. The transport takes it as the limit for connecting and for a stall, and
    // multiplies it for the limit of the whole call.
    int FTimeOut = 5000;
    QString FQuebradeLinha = QStringLiteral("|");
    TTimeZoneConf FTimeZoneConf;
    QString FResourceName = QStringLiteral("VURiServicos");
};

// Says which certificate to use and where to find it. Nothing is loaded here: each setter only
// hands its value to the facade, and the certificate is read when an operation first needs it.
class TCertificadosConf
{
public:
    explicit TCertificadosConf(TConfiguracoes &AConfiguracoes) : FConfiguracoes(AConfiguracoes) {}
    virtual ~TCertificadosConf() = default;
    virtual void Assign(const TCertificadosConf &Source);

    const QString &NumeroSerie() const { return FNumeroSerie; }
    // Stores the serial without blanks and in capitals, so the getter may return a text other than
    // the one given.
    void setNumeroSerie(const QString &v);
    const QString &ArquivoPFX() const { return FArquivoPFX; }
    void setArquivoPFX(const QString &v);
    const QByteArray &DadosPFX() const { return FDadosPFX; }
    void setDadosPFX(const QByteArray &v);
    // A reference into the secret buffer; the next setSenha changes what it refers to.
    const QByteArray &Senha() const { return FSenha.value(); }
    void setSenha(const QByteArray &v);
    bool VerificarValidade() const { return FVerificarValidade; }
    void setVerificarValidade(bool v) { FVerificarValidade = v; }
    // Folder of the PKCS#12 store, extra trusted authorities and the PKCS#11 module of an A3
    // token, copied into the facade.
    const QString &PastaCertificados() const { return FPastaCertificados; }
    void setPastaCertificados(const QString &v);
    const QString &ArquivoCAs() const { return FArquivoCAs; }
    void setArquivoCAs(const QString &v);
    const QString &ModuloPKCS11() const { return FModuloPKCS11; }
    void setModuloPKCS11(const QString &v);

protected:
    TConfiguracoes &FConfiguracoes;

private:
    QString FNumeroSerie;
    QString FArquivoPFX;
    QByteArray FDadosPFX;
    SecretBuffer FSenha;
    bool FVerificarValidade = true;
    QString FPastaCertificados;
    QString FArquivoCAs;
    QString FModuloPKCS11;
};

// Says where files are saved and found. The path getters supply a default beside the program when
// the field is empty, so an empty field means "default" and not "no folder".
class TArquivosConf
{
public:
    explicit TArquivosConf(TConfiguracoes &AConfiguracoes) : FConfiguracoes(AConfiguracoes) {}
    virtual ~TArquivosConf() = default;
    virtual void Assign(const TArquivosConf &Source);
    // APath (or PathSalvar) plus the CNPJ, model, year-month and literal folders as set; created.
    virtual QString GetPath(const QString &APath, const QString &ALiteral, const QString &CNPJ = QString(),
                            const QDateTime &Data = QDateTime());

    // Ends in a slash, whether it comes from the setting or from the default, so a file name can
    // be appended directly.
    QString PathSalvar() const;
    void setPathSalvar(const QString &v);
    QString PathSchemas() const;
    void setPathSchemas(const QString &v);
    // Gives a name even when none was set; whether that file exists is for the reader to check.
    QString IniServicos() const;
    void setIniServicos(const QString &v) { FIniServicos = v; }
    bool Salvar() const { return FSalvar; }
    void setSalvar(bool v) { FSalvar = v; }
    bool AdicionarLiteral() const { return FAdicionarLiteral; }
    void setAdicionarLiteral(bool v) { FAdicionarLiteral = v; }
    bool SepararPorCNPJ() const { return FSepararPorCNPJ; }
    void setSepararPorCNPJ(bool v) { FSepararPorCNPJ = v; }
    bool SepararPorModelo() const { return FSepararPorModelo; }
    void setSepararPorModelo(bool v) { FSepararPorModelo = v; }
    bool SepararPorMes() const { return FSepararPorMes; }
    void setSepararPorMes(bool v) { FSepararPorMes = v; }

protected:
    TConfiguracoes &FConfiguracoes;

private:
    QString FPathSalvar;
    QString FPathSchemas;
    QString FIniServicos;
    bool FSalvar = true;
    bool FAdicionarLiteral = false;
    bool FSepararPorCNPJ = false;
    bool FSepararPorModelo = false;
    bool FSepararPorMes = false;
};

// Created by the component (CriarConfiguracoes), then Criar makes the four parts through the
// virtual creators, so that a descendant's parts are the ones made.
class TConfiguracoes
{
public:
    // Stores the owner only and raises when it is null. The four parts are still empty until Criar
    // is called.
    explicit TConfiguracoes(TVURiDFe *AOwner);
    virtual ~TConfiguracoes();
    TConfiguracoes(const TConfiguracoes &) = delete;
    TConfiguracoes &operator=(const TConfiguracoes &) = delete;

    // Called again, it replaces all four parts with new ones holding the defaults, and references
    // taken earlier become invalid.
    virtual void Criar();
    virtual void Assign(const TConfiguracoes &Source);

    TVURiDFe &Owner() const { return *FOwner; }
    TGeralConf &Geral() const { return *FPGeral; }
    TWebServicesConf &WebServices() const { return *FPWebServices; }
    TCertificadosConf &Certificados() const { return *FPCertificados; }
    TArquivosConf &Arquivos() const { return *FPArquivos; }

protected:
    virtual std::unique_ptr<TGeralConf> CriarGeral();
    virtual std::unique_ptr<TWebServicesConf> CriarWebServices();
    virtual std::unique_ptr<TCertificadosConf> CriarCertificados();
    virtual std::unique_ptr<TArquivosConf> CriarArquivos();

    // The component owns this object, not the other way round, so the pointer is never deleted
    // here.
    TVURiDFe *FOwner;
    // The four parts start null and the accessors dereference them without a check.
    std::unique_ptr<TGeralConf> FPGeral;
    std::unique_ptr<TWebServicesConf> FPWebServices;
    std::unique_ptr<TCertificadosConf> FPCertificados;
    std::unique_ptr<TArquivosConf> FPArquivos;
};
