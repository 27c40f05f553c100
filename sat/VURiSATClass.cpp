/*
 * Holds the SAT component's settings, works out the folders for saved files, splits device answers
 * into fields and gives drivers the means to load the manufacturer's library. A driver asks
 * CarregarFuncaoDLL for each export; the first request opens the library, and the handle stays
 * open until UnLoadDLLFunctions. A command takes its session number and activation code from the
 * context set on its own thread, or from the owner when none is set. In this base class the
 * commands, and loading itself, end in an exception, so a concrete driver must override what it
 * supports.
 */
#include "sat/VURiSATClass.h"
#include "sat/VURiSAT.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

// Folders are stored without a trailing separator of either kind: " /sat/Vendas// " becomes
// "/sat/Vendas". CalcPath puts the separators back when it joins the parts.
QString semSeparadoresFinais(const QString &value)
{
    QString s = value.trimmed();
    while (s.endsWith(QLatin1Char('\\')) || s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

bool temSeparadorFinal(const QString &s)
{
    return s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\'));
}

// Empty, non-numeric and out-of-range text all give 0, so a caller that must tell a real 0 from
// bad text has to test the conversion itself, as setRetornoStr does.
int paraInteiro(const QString &s)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// The position of the matching text is the enum value, so each table must list its texts in the
// enum's order, starting at 0. Case and outer spaces are ignored: " medio " matches index 1 of
// kNivelBateria and gives batMEDIO. Unknown text gives the first value with ok false, so ok must
// be tested before the result is used.
template <typename E, size_t N>
E textoParaEnum(bool &ok, const QString &s, const char *const (&textos)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (s.trimmed().compare(QLatin1String(textos[i]), Qt::CaseInsensitive) == 0) {
            ok = true;
            return static_cast<E>(i);
        }
    }
    ok = false;
    return static_cast<E>(0);
}

// These tables serve both directions: the ToStr functions index them directly with the enum value,
// without a range check. A new enum value needs its text at the same position here.
const char *const kStatusLan[] = {"CONECTADO", "NAO_CONECTADO"};
const char *const kNivelBateria[] = {"ALTO", "MEDIO", "BAIXO"};
const char *const kEstadoOperacao[] = {"DESBLOQUEADO", "BLOQUEIO_SEFAZ", "BLOQUEIO_CONTRIBUINTE",
                                       "BLOQUEIO_AUTONOMO", "BLOQUEIO_DESATIVACAO"};

} // namespace

// ---------------------------------------------------------------- TVURiSATConfig

TVURiSATConfig::TVURiSATConfig(TVURiSAT *owner) : m_owner(owner)
{
    // CalcPath and the driver use their owner without testing it, so a null owner is refused when
    // each object is built.
    if (!owner)
        throw EVURiSATErro(QStringLiteral("Dono de TVURiSATConfig deve ser TVURiSAT"));
    Clear();
}

// Turning UTF-8 off changes the page only if it was 65001. With PaginaDeCodigo at 1252,
// setEhUTF8(false) leaves 1252 in place.
void TVURiSATConfig::setEhUTF8(bool value)
{
    if (value)
        PaginaDeCodigo = 65001;
    else if (PaginaDeCodigo == 65001)
        PaginaDeCodigo = 0;
}

void TVURiSATConfig::Clear()
{
    infCFe_versaoDadosEnt = 0.07;
    ide_CNPJ.clear();
    ide_numeroCaixa = 0;
    ide_tpAmb = TpcnTipoAmbiente::taHomologacao;
    emit_CNPJ.clear();
    emit_IE.clear();
    emit_IM.clear();
    emit_cRegTrib = TpcnRegTrib::RTSimplesNacional;
    emit_cRegTribISSQN = TpcnRegTribISSQN::RTISSMicroempresaMunicipal;
    emit_indRatISSQN = TpcnindRatISSQN::irSim;
}

// ---------------------------------------------------------------- TVURiSATConfigArquivos

TVURiSATConfigArquivos::TVURiSATConfigArquivos(TVURiSAT *owner) : m_owner(owner)
{
    if (!owner)
        throw EVURiSATErro(QStringLiteral("Dono de TVURiSATConfigArquivos deve ser TVURiSAT"));
    Clear();
}

// The default is written back into the field on first read, which is why the folder getters are
// not const. Setting a folder to empty text makes the next read choose the default again.
QString TVURiSATConfigArquivos::pasta(QString &stored, const char *defaultName)
{
    if (stored.isEmpty())
        stored = Paths::besideProgram(QString::fromLatin1(defaultName));
    return stored;
}

QString TVURiSATConfigArquivos::PastaCFeVenda() { return pasta(m_pastaCFeVenda, "Vendas"); }
QString TVURiSATConfigArquivos::PastaCFeCancelamento() { return pasta(m_pastaCFeCancelamento, "Cancelamentos"); }
QString TVURiSATConfigArquivos::PastaEnvio() { return pasta(m_pastaEnvio, "Enviado"); }
void TVURiSATConfigArquivos::setPastaCFeVenda(const QString &v) { m_pastaCFeVenda = semSeparadoresFinais(v); }
void TVURiSATConfigArquivos::setPastaCFeCancelamento(const QString &v)
{
    m_pastaCFeCancelamento = semSeparadoresFinais(v);
}
void TVURiSATConfigArquivos::setPastaEnvio(const QString &v) { m_pastaEnvio = semSeparadoresFinais(v); }

// Builds base folder, then CNPJ, then month. With an empty APath, PastaCFeVenda at "/sat/Vendas",
// both sub-folders on, an emitter CNPJ of "12.345/6" and a date in March 2024, the result is
// "/sat/Vendas/123456/202403/". CNPJ and Data are copies, so the values filled in here do not
// reach the caller.
QString TVURiSATConfigArquivos::CalcPath(const QString &APath, QString CNPJ, QDateTime Data)
{
    QString f = APath.trimmed().isEmpty() ? PastaCFeVenda() : APath;
    if (SepararPorCNPJ) {
        if (CNPJ.isEmpty()) {
            // Only a CNPJ taken from the settings is reduced to digits; one passed by the caller
            // is used as it came. The test against 128 is needed because isDigit also accepts
            // digits of other scripts.
            for (QChar c : m_owner->Config().emit_CNPJ)
                if (c.isDigit() && c.unicode() < 128)
                    CNPJ += c;
        }
        if (!CNPJ.isEmpty()) {
            if (!temSeparadorFinal(f))
                f += QLatin1Char('/');
            f += CNPJ;
        }
    }
    if (SepararPorMes) {
        if (!Data.isValid())
            Data = QDateTime::currentDateTime();
        const QString m = Data.toString(QStringLiteral("yyyyMM"));
        // A path that already contains the month, such as "/sat/202403", does not get it a second
        // time.
        if (!f.contains(m)) {
            if (!temSeparadorFinal(f))
                f += QLatin1Char('/');
            f += m;
        }
    }
    // The handler runs before the final trim and separator, so a path it changes still comes out
    // in the same form.
    if (m_owner->OnCalcPath)
        m_owner->OnCalcPath(f, CNPJ, Data);
    f = f.trimmed();
    // An empty path stays empty; adding the separator would turn it into the root folder.
    if (!f.isEmpty() && !temSeparadorFinal(f))
        f += QLatin1Char('/');
    return f;
}

void TVURiSATConfigArquivos::Clear()
{
    m_pastaCFeVenda.clear();
    m_pastaCFeCancelamento.clear();
    SalvarCFe = SalvarCFeCanc = SalvarEnvio = SepararPorCNPJ = SepararPorMes = false;
    PrefixoArqCFe = QStringLiteral("AD");
    PrefixoArqCFeCanc = QStringLiteral("ADC");
}

// ---------------------------------------------------------------- TVURiSATResposta

bool TVURiSATResposta::Valida() const
{
    // Both flags start false, so an answer with fewer than two fields is invalid without any
    // conversion being tried.
    bool a = false, b = false;
    if (RetornoLst.size() > 1) {
        RetornoLst[0].trimmed().toInt(&a);
        RetornoLst[1].trimmed().toInt(&b);
    }
    return a && b;
}

void TVURiSATResposta::Clear()
{
    numeroSessao = codigoDeRetorno = codigoDeErro = codigoSEFAZ = 0;
    mensagemRetorno.clear();
    mensagemSEFAZ.clear();
    RetornoLst.clear();
    m_retornoStr.clear();
}

// The fields are session, return code, an optional four-digit error code, message, SEFAZ code and
// SEFAZ message. "12|6000|1234|ok|5|msg" has the error code, so the message is read from index 3;
// "12|6000|ok|5|msg" lacks it, so the message is read from index 2.
void TVURiSATResposta::setRetornoStr(const QString &value)
{
    // Clearing first means that a short or invalid answer leaves zeros and empty texts, not values
    // from the previous command.
    Clear();
    m_retornoStr = value;
    RetornoLst = value.split(QLatin1Char('|'));
    const int n = RetornoLst.size();
    // Without a number in the session and code fields this is no answer of the device's
    // layout: no field is taken for a message, the whole text is shown as invalid.
    bool okSessao = false, okCodigo = false;
    if (n > 1) {
        RetornoLst[0].trimmed().toInt(&okSessao);
        RetornoLst[1].trimmed().toInt(&okCodigo);
    }
    if (!okSessao || !okCodigo) {
        mensagemRetorno = QStringLiteral("Resposta do SAT inválida: ")
                          + (value.trimmed().isEmpty() ? QStringLiteral("(vazia)") : value);
        return;
    }
    numeroSessao = paraInteiro(RetornoLst[0]);
    codigoDeRetorno = paraInteiro(RetornoLst[1]);
    int a = 2;
    if (n >= 3) {
        const QString c = RetornoLst[2].trimmed();
        // Each character is tested because toInt alone would also take signed text such as "-001"
        // for an error code.
        bool digitos = c.size() == 4;
        for (QChar ch : c)
            digitos = digitos && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (digitos) {
            codigoDeErro = c.toInt();
            a = 3;
        }
    }
    // The three fields from index a must all exist. "12|6000|ok" has n = 3 and a = 2, so 3 > 4
    // fails and the whole answer becomes the message.
    if (n > a + 2) {
        mensagemRetorno = RetornoLst[a];
        codigoSEFAZ = paraInteiro(RetornoLst[a + 1]);
        mensagemSEFAZ = RetornoLst[a + 2];
    } else {
        mensagemRetorno = value;
    }
}

// ---------------------------------------------------------------- TVURiSATStatus

void TVURiSATStatus::Clear()
{
    *this = TVURiSATStatus();
}

QString StatusLanToStr(TVURiSATStatusLan t) { return QLatin1String(kStatusLan[int(t)]); }
TVURiSATStatusLan StrToStatusLan(bool &ok, const QString &s)
{
    return textoParaEnum<TVURiSATStatusLan>(ok, s, kStatusLan);
}
QString NivelBateriaToStr(TVURiSATNivelBateria t) { return QLatin1String(kNivelBateria[int(t)]); }
TVURiSATNivelBateria StrToNivelBateria(bool &ok, const QString &s)
{
    return textoParaEnum<TVURiSATNivelBateria>(ok, s, kNivelBateria);
}
QString EstadoOperacaoToStr(TVURiSATEstadoOperacao t) { return QLatin1String(kEstadoOperacao[int(t)]); }
TVURiSATEstadoOperacao StrToEstadoOperacao(bool &ok, const QString &s)
{
    return textoParaEnum<TVURiSATEstadoOperacao>(ok, s, kEstadoOperacao);
}

// ---------------------------------------------------------------- TVURiSATClass

TVURiSATClass::TVURiSATClass(TVURiSAT *owner) : m_owner(owner)
{
    if (!owner)
        throw EVURiSATErro(QStringLiteral("Essa Classe deve ser instanciada por TVURiSAT"));
}

TVURiSATClass::~TVURiSATClass()
{
    // The qualified name shows that no override runs here: the derived part is already destroyed,
    // so a driver with its own pointers must release them in its own destructor.
    TVURiSATClass::UnLoadDLLFunctions();
}

namespace {
// One pointer per thread, so a context set on one thread is not seen by calls on another. It is
// not owned: the context must stay alive until the calls end or the pointer is replaced, and null
// returns the thread to the owner's values.
thread_local const SatContextoChamada *t_contexto = nullptr;
}

void TVURiSATClass::setContextoChamada(const SatContextoChamada *contexto) { t_contexto = contexto; }

int TVURiSATClass::numeroSessaoChamada() const
{
    return t_contexto ? t_contexto->numeroSessao : m_owner->numeroSessao();
}

QByteArray TVURiSATClass::codigoDeAtivacaoChamada() const
{
    return t_contexto ? t_contexto->codigoDeAtivacao : m_owner->codigoDeAtivacao();
}

QString TVURiSATClass::GetModeloStr() const { return QStringLiteral("Não Definido"); }

// Does not return, which is why the commands below need no return statement. ModeloStr goes
// through the virtual GetModeloStr, so the message names the concrete driver's model.
void TVURiSATClass::ErroNaoImplementado(const char *procedure) const
{
    throw EVURiSATErro(QStringLiteral("Procedure: %1 \r\n não implementada para o SAT: %2")
                           .arg(QLatin1String(procedure), ModeloStr())
                       + QStringLiteral("\r\n\r\nAjude no desenvolvimento do VURiSAT.\r\n"
                                        "Acesse nosso Forum em: http://localhost/forum/"));
}

// Copies up to the first NUL. A null pointer gives an empty array, so the caller sees no
// difference between no answer and an empty one.
QByteArray TVURiSATClass::copiaResposta(const char *answer)
{
    return answer ? QByteArray(answer) : QByteArray();
}

void TVURiSATClass::LoadDLLFunctions() { ErroNaoImplementado("LoadDLLFunctions"); }

void TVURiSATClass::UnLoadDLLFunctions()
{
    if (m_lib) {
        dlclose(m_lib);
        m_lib = nullptr;
        m_libPath.clear();
    }
}

// A pointer that is already set is left alone, so loading twice is harmless, but a changed NomeDLL
// takes effect only after the library is unloaded and the pointers are null again.
void TVURiSATClass::CarregarFuncaoDLL(const QString &FunctionName, void **FunctionPointer)
{
    if (*FunctionPointer)
        return;
    const QString path = m_owner->NomeDLL();
    // Only an existing regular file: a bare name would make the loader search its own paths.
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists() || !fi.isFile())
        throw EVURiSATErro(QStringLiteral("Arquivo não encontrado: ") + path);
    const QString erroFuncao = QStringLiteral("Erro ao carregar a função: %1 na Biblioteca: %2").arg(FunctionName, path);
    if (!m_lib) {
        const QString abs = fi.absoluteFilePath();
        // RTLD_NOW makes unresolved symbols fail here and not in the middle of a device command;
        // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
        // later.
        m_lib = dlopen(QFile::encodeName(abs).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_lib) {
            const char *e = dlerror();
            m_owner->DoLog(QStringLiteral("Erro ao carregar a biblioteca SAT: ") + abs + QStringLiteral(" - ")
                           + QString::fromLocal8Bit(e ? e : ""));
            throw EVURiSATErro(erroFuncao);
        }
        m_libPath = abs;
        m_owner->DoLog(QStringLiteral("Biblioteca SAT carregada: ") + abs);
    }
    // If the export is missing the library stays open, and a later attempt reuses the handle until
    // UnLoadDLLFunctions closes it.
    void *p = dlsym(m_lib, FunctionName.toLatin1().constData());
    if (!p)
        throw EVURiSATErro(erroFuncao);
    *FunctionPointer = p;
}

// Goes through the virtual loader, so a driver that overrides LoadDLLFunctions is initialized
// without overriding this method too.
void TVURiSATClass::Inicializar() { LoadDLLFunctions(); }
void TVURiSATClass::DesInicializar() { UnLoadDLLFunctions(); }

QByteArray TVURiSATClass::AssociarAssinatura(const QByteArray &, const QByteArray &)
{
    ErroNaoImplementado("AssociarAssinatura");
}
QByteArray TVURiSATClass::AtivarSAT(int, const QByteArray &, int) { ErroNaoImplementado("AtivarSAT"); }
QByteArray TVURiSATClass::AtualizarSoftwareSAT() { ErroNaoImplementado("AtualizarSoftwareSAT"); }
QByteArray TVURiSATClass::BloquearSAT() { ErroNaoImplementado("BloquearSAT"); }
QByteArray TVURiSATClass::CancelarUltimaVenda(const QByteArray &, const QByteArray &)
{
    ErroNaoImplementado("CancelarUltimaVenda");
}
QByteArray TVURiSATClass::ComunicarCertificadoICPBRASIL(const QByteArray &)
{
    ErroNaoImplementado("ComunicarCertificadoICPBRASIL");
}
QByteArray TVURiSATClass::ConfigurarInterfaceDeRede(const QByteArray &)
{
    ErroNaoImplementado("ConfigurarInterfaceDeRede");
}
QByteArray TVURiSATClass::ConsultarNumeroSessao(int) { ErroNaoImplementado("ConsultarNumeroSessao"); }
QByteArray TVURiSATClass::ConsultarSAT() { ErroNaoImplementado("ConsultarSAT"); }
QByteArray TVURiSATClass::ConsultarStatusOperacional() { ErroNaoImplementado("ConsultarStatusOperacional"); }
QByteArray TVURiSATClass::DesbloquearSAT() { ErroNaoImplementado("DesbloquearSAT"); }
QByteArray TVURiSATClass::EnviarDadosVenda(const QByteArray &) { ErroNaoImplementado("EnviarDadosVenda"); }
QByteArray TVURiSATClass::ExtrairLogs() { ErroNaoImplementado("ExtrairLogs"); }
QByteArray TVURiSATClass::TesteFimAFim(const QByteArray &) { ErroNaoImplementado("TesteFimAFim"); }
QByteArray TVURiSATClass::TrocarCodigoDeAtivacao(const QByteArray &, int, const QByteArray &)
{
    ErroNaoImplementado("TrocarCodigoDeAtivacao");
}
