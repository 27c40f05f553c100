/*
 * Stores the values of the four settings parts and hands the ones the security layer needs to the
 * owner's facade as soon as they are set. Each part reaches that facade through its reference to
 * TConfiguracoes and from there through Owner(), so those setters need a component whose facade
 * already exists. Assign goes through the destination's own setters, so copied values reach the
 * destination's facade too. The file settings also work out the save, schema and service-table
 * paths, and LerParams builds the service table from the file they name and the built-in
 * resources.
 */
#include "dfe/VURiDFeConfiguracoes.h"

#include "dfe/VURiDFe.h"
#include "dfe/VURiUtil.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

namespace {
// Trims the text and adds the closing slash where it is missing: " Docs " gives "Docs/" and
// "Docs/" stays as it is. An empty path stays empty, since a lone slash would mean the root of the
// file system.
QString comBarra(const QString &p)
{
    QString s = p.trimmed();
    if (!s.isEmpty() && !s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}
} // namespace

// ---- TGeralConf --------------------------------------------------------------------------------

void TGeralConf::setSSLLib(TSSLLib v)
{
    FSSLLib = v;
    FConfiguracoes.Owner().SSL().setSSLLib(v);
}

// Number and enumeration are two views of one setting, so this setter is the place where both
// change; writing FFormaEmissao alone would leave FormaEmissaoCodigo with the old number.
void TGeralConf::setFormaEmissao(TpcnTipoEmissao v)
{
    FFormaEmissao = v;
    FFormaEmissaoCodigo = TipoEmissaoToStr(v).toInt();
}

QString TGeralConf::FormatoAlerta() const
{
    static const char *marcas[] = {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"};
    // A custom template counts only when it holds at least one of the markers. "Erro: %MSG%" is
    // returned as it is, while "Erro" or an empty text falls back to the default, since no detail
    // of the alert could appear in it.
    if (!FFormatoAlerta.isEmpty())
        for (const char *m : marcas)
            if (FFormatoAlerta.contains(QLatin1String(m)))
                return FFormatoAlerta;
    return FormatoAlertaPadrao;
}

void TGeralConf::Assign(const TGeralConf &Source)
{
    setSSLLib(Source.SSLLib());
    setFormaEmissao(Source.FormaEmissao());
    setSalvar(Source.Salvar());
    setExibirErroSchema(Source.ExibirErroSchema());
    // Copies the raw field and not FormatoAlerta(), which would already have replaced a template
    // without markers by the default.
    setFormatoAlerta(Source.FFormatoAlerta);
    setRetirarAcentos(Source.RetirarAcentos());
    setRetirarEspacos(Source.RetirarEspacos());
    setValidarDigest(Source.ValidarDigest());
}

// ---- TWebServicesConf --------------------------------------------------------------------------

TWebServicesConf::TWebServicesConf(TConfiguracoes &AConfiguracoes) : FConfiguracoes(AConfiguracoes) {}

void TWebServicesConf::setUF(const QString &v)
{
    // The code is turned back into an abbreviation and compared with the input, so a spelling that
    // the lookup tolerates but does not itself return is refused. "SP" gives 35 and back "SP". The
    // check runs before both assignments, so a refused value leaves the former pair untouched.
    const int codigo = VerificaSiglaUF(v) ? RetornaCodigoUF(v) : 0;
    if (codigo <= 0 || RetornaSiglaUF(codigo) != v)
        throw EVURiDFeException(QStringLiteral("UF inválida: \"") + v + QLatin1Char('"'));
    FUF = v;
    FUFCodigo = codigo;
}

void TWebServicesConf::setAmbiente(TpcnTipoAmbiente v)
{
    // Production gives code 1 and every other value gives 2, so a value that is not taProducao
    // ends up in the test environment.
    FAmbiente = v;
    FAmbienteCodigo = v == taProducao ? 1 : 2;
}

void TWebServicesConf::setProxyHost(const QString &v)
{
    FProxyHost = v;
    FConfiguracoes.Owner().SSL().setProxyHost(v);
}

void TWebServicesConf::setProxyPort(const QString &v)
{
    FProxyPort = v;
    FConfiguracoes.Owner().SSL().setProxyPort(v);
}

void TWebServicesConf::setProxyUser(const QString &v)
{
    FProxyUser = v;
    FConfiguracoes.Owner().SSL().setProxyUser(v);
}

void TWebServicesConf::setProxyPass(const QByteArray &v)
{
    // The setting keeps its copy in a SecretBuffer, while the facade receives the value itself.
    FProxyPass.set(v);
    FConfiguracoes.Owner().SSL().setProxyPass(v);
}

void TWebServicesConf::setTimeOut(int v)
{
    FTimeOut = v;
    FConfiguracoes.Owner().SSL().setTimeOut(v);
}

void TWebServicesConf::LerParams()
{
    // The file beside the program first: its keys win over the built-in table's, section by
    // section; what it leaves out the built-in tables give (the 4.00 one before the older one).
    QStringList linhas;
    // Appends the lines of one source to the list. A source that does not open adds nothing, so a
    // missing resource is passed over in silence.
    const auto acrescenta = [&linhas](QFile &f) {
        if (!f.open(QIODevice::ReadOnly))
            return;
        QString texto = CodePage::decodeAnsiOrUtf8(f.readAll());
        // Without this a carriage return would remain at the end of each line, and so at the end
        // of the values read from it.
        texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        linhas += texto.split(QLatin1Char('\n'));
    };
    const QString arq = FConfiguracoes.Arquivos().IniServicos();
    if (!arq.isEmpty() && QFile::exists(arq)) {
        QFile f(arq);
        acrescenta(f);
    }
    // With the default resource name this reads VURiServicos400.ini and then VURiServicos.ini from
    // the program's resources. The order of appending is the order of precedence.
    for (const QString &sufixo : {QStringLiteral("400.ini"), QStringLiteral(".ini")}) {
        QFile r(QStringLiteral(":/dfe/") + FResourceName + sufixo);
        acrescenta(r);
    }
    // Replaces the former list as a whole, including one given through setParams.
    FParams = linhas;
}

void TWebServicesConf::Assign(const TWebServicesConf &Source)
{
    setVisualizar(Source.Visualizar());
    setUF(Source.UF());
    setAmbiente(Source.Ambiente());
    setProxyHost(Source.ProxyHost());
    setProxyPort(Source.ProxyPort());
    setProxyUser(Source.ProxyUser());
    setProxyPass(Source.ProxyPass());
    setAguardarConsultaRet(Source.AguardarConsultaRet());
    setAguardarConsultaRetMaximo(Source.AguardarConsultaRetMaximo());
    setTentativas(Source.Tentativas());
    setIntervaloTentativas(Source.IntervaloTentativas());
    setAjustaAguardaConsultaRet(Source.AjustaAguardaConsultaRet());
    setSalvar(Source.Salvar());
    setParams(Source.Params());
    setTimeOut(Source.TimeOut());
    setQuebradeLinha(Source.QuebradeLinha());
    FTimeZoneConf.Assign(Source.FTimeZoneConf);
}

// ---- TCertificadosConf -------------------------------------------------------------------------

void TCertificadosConf::setNumeroSerie(const QString &v)
{
    if (v == FNumeroSerie)
        return;
    // Brings the serial to the form in which the certificate loader compares it, capitals without
    // blanks: "0a 1b" becomes "0A1B". The facade gets this form and not the text as typed.
    QString s = v;
    s.remove(QLatin1Char(' '));
    FNumeroSerie = s.toUpper().trimmed();
    FConfiguracoes.Owner().SSL().setNumeroSerie(FNumeroSerie);
}

void TCertificadosConf::setArquivoPFX(const QString &v)
{
    if (v == FArquivoPFX)
        return;
    FArquivoPFX = v;
    FConfiguracoes.Owner().SSL().setArquivoPFX(v);
}

void TCertificadosConf::setDadosPFX(const QByteArray &v)
{
    if (v == FDadosPFX)
        return;
    FDadosPFX = v;
    FConfiguracoes.Owner().SSL().setDadosPFX(v);
}

void TCertificadosConf::setSenha(const QByteArray &v)
{
    // The same password again is not passed on, so the facade sees a call only when the value
    // changes.
    if (FSenha.equals(v))
        return;
    FSenha.set(v);
    FConfiguracoes.Owner().SSL().setSenha(v);
}

void TCertificadosConf::setPastaCertificados(const QString &v)
{
    FPastaCertificados = v;
    FConfiguracoes.Owner().SSL().setPastaCertificados(v);
}

void TCertificadosConf::setArquivoCAs(const QString &v)
{
    FArquivoCAs = v;
    FConfiguracoes.Owner().SSL().setArquivoCAs(v);
}

void TCertificadosConf::setModuloPKCS11(const QString &v)
{
    FModuloPKCS11 = v;
    FConfiguracoes.Owner().SSL().setModuloPKCS11(v);
}

void TCertificadosConf::Assign(const TCertificadosConf &Source)
{
    setNumeroSerie(Source.NumeroSerie());
    setArquivoPFX(Source.ArquivoPFX());
    setDadosPFX(Source.DadosPFX());
    setSenha(Source.Senha());
    setVerificarValidade(Source.VerificarValidade());
    setPastaCertificados(Source.PastaCertificados());
    setArquivoCAs(Source.ArquivoCAs());
    setModuloPKCS11(Source.ModuloPKCS11());
}

// ---- TArquivosConf -----------------------------------------------------------------------------

QString TArquivosConf::PathSalvar() const
{
    // The default is worked out at each call and never stored, so an empty setting keeps following
    // the program's folder.
    if (FPathSalvar.trimmed().isEmpty())
        return comBarra(Paths::besideProgram(QStringLiteral("Docs")));
    return comBarra(FPathSalvar);
}

void TArquivosConf::setPathSalvar(const QString &v)
{
    FPathSalvar = comBarra(v);
}

QString TArquivosConf::PathSchemas() const
{
    if (FPathSchemas.trimmed().isEmpty())
        return comBarra(Paths::besideProgram(QStringLiteral("Schemas")));
    return comBarra(FPathSchemas);
}

void TArquivosConf::setPathSchemas(const QString &v)
{
    FPathSchemas = comBarra(v);
}

QString TArquivosConf::IniServicos() const
{
    // Without an explicit name the table is looked for beside the program under the resource name,
    // such as VURiServicos.ini. The file need not exist; LerParams checks that.
    if (FIniServicos.isEmpty())
        return Paths::besideProgram(FConfiguracoes.WebServices().ResourceName() + QStringLiteral(".ini"));
    return FIniServicos;
}

QString TArquivosConf::GetPath(const QString &APath, const QString &ALiteral, const QString &CNPJ,
                               const QDateTime &Data)
{
    // The path grows from here in a fixed order: CNPJ, model, year and month, literal. With all
    // four set the result looks like base/CNPJ/model/202501/literal.
    QString P = APath.isEmpty() ? PathSalvar() : APath;
    auto junta = [&P](const QString &parte) {
        if (!P.endsWith(QLatin1Char('/')))
            P += QLatin1Char('/');
        P += parte;
    };
    if (FSepararPorCNPJ) {
        QString C = VURiUtil::SomenteDigitos(CNPJ);
        // Without a usable CNPJ from the caller the one of the certificate is asked for; if that
        // is empty too, the level is left out.
        if (C.isEmpty())
            C = VURiUtil::SomenteDigitos(FConfiguracoes.Owner().SSL().CertCNPJ());
        if (!C.isEmpty())
            junta(C);
    }
    if (FSepararPorModelo)
        junta(FConfiguracoes.Owner().GetNomeModeloDFe());
    if (FSepararPorMes) {
        // An invalid date, which is what the default argument gives, means the current date of the
        // component's clock.
        const QDate d = Data.isValid() ? Data.date() : FConfiguracoes.Owner().Clock().now().date();
        const QString M = d.toString(QStringLiteral("yyyyMM"));
        // Only the last folder counts: a CNPJ folder may well hold the same six digits.
        QString ultimo = P;
        while (ultimo.endsWith(QLatin1Char('/')))
            ultimo.chop(1);
        ultimo = ultimo.mid(ultimo.lastIndexOf(QLatin1Char('/')) + 1);
        if (ultimo != M)
            junta(M);
    }
    if (FAdicionarLiteral && !ALiteral.isEmpty()) {
        // The closing slashes go before the comparison, so that a base "Docs/NFe/" with the
        // literal "NFe" does not become "Docs/NFe/NFe".
        QString semBarra = P;
        while (semBarra.endsWith(QLatin1Char('/')))
            semBarra.chop(1);
        if (!semBarra.endsWith(ALiteral))
            junta(ALiteral);
    }
    // The folder is created here, so asking for a path has an effect on the disk; the result of
    // mkpath is not looked at.
    QDir().mkpath(P);
    return P;
}

void TArquivosConf::Assign(const TArquivosConf &Source)
{
    // The getters give resolved paths, so a source with empty settings is copied as its explicit
    // default folders and table name.
    setPathSalvar(Source.PathSalvar());
    setPathSchemas(Source.PathSchemas());
    setIniServicos(Source.IniServicos());
    setSalvar(Source.Salvar());
    setAdicionarLiteral(Source.AdicionarLiteral());
    setSepararPorCNPJ(Source.SepararPorCNPJ());
    setSepararPorModelo(Source.SepararPorModelo());
    setSepararPorMes(Source.SepararPorMes());
}

// ---- TConfiguracoes ----------------------------------------------------------------------------

TConfiguracoes::TConfiguracoes(TVURiDFe *AOwner) : FOwner(AOwner)
{
    // Owner() dereferences this pointer without a check, so a null owner is refused at
    // construction.
    if (!AOwner)
        throw EVURiDFeException(QStringLiteral("Owner de TConfiguracoes deve ser do tipo TVURiDFe"));
}

TConfiguracoes::~TConfiguracoes() = default;

// The parts do not exist until this has run. It cannot be folded into the constructor, where a
// virtual call would not reach a descendant's creators.
void TConfiguracoes::Criar()
{
    FPGeral = CriarGeral();
    FPWebServices = CriarWebServices();
    FPCertificados = CriarCertificados();
    FPArquivos = CriarArquivos();
}

std::unique_ptr<TGeralConf> TConfiguracoes::CriarGeral()
{
    return std::make_unique<TGeralConf>(*this);
}

std::unique_ptr<TWebServicesConf> TConfiguracoes::CriarWebServices()
{
    return std::make_unique<TWebServicesConf>(*this);
}

std::unique_ptr<TCertificadosConf> TConfiguracoes::CriarCertificados()
{
    return std::make_unique<TCertificadosConf>(*this);
}

std::unique_ptr<TArquivosConf> TConfiguracoes::CriarArquivos()
{
    return std::make_unique<TArquivosConf>(*this);
}

// Each part is copied into the existing one, so references to the parts stay valid. Both objects
// must have been through Criar.
void TConfiguracoes::Assign(const TConfiguracoes &Source)
{
    Geral().Assign(Source.Geral());
    WebServices().Assign(Source.WebServices());
    Certificados().Assign(Source.Certificados());
    Arquivos().Assign(Source.Arquivos());
}
