/*
 * Runs one SOAP call from start to end, with Executar as the fixed sequence and virtual steps
 * filled in by each concrete service. Address and action are defined first, then DadosMsg is
 * built, wrapped into EnvelopeSoap, saved and sent. The raw answer is decoded into RetornoWS,
 * interpreted by TratarResposta and saved. The steps pass data through these members rather than
 * through parameters, so their order matters. Errors go to the owner, which may handle them, and a
 * handled failure ends the run with false instead of an exception.
 */
#include "dfe/VURiDFeWebService.h"

#include "dfe/VURiDFeUtil.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"

#include <QFileInfo>

namespace {
// A failure already logged and handled by the log event: Executar ends with false.
struct FalhaTratada {};

// Only the first 50 characters count, so the same words inside the message do not pass for a
// declaration. A usual one has its encoding within the first 36.
bool declaraUTF8(const QString &xml)
{
    const QString inicio = xml.left(50);
    return inicio.contains(QLatin1String("encoding=\"utf-8\""), Qt::CaseInsensitive) ||
           inicio.contains(QLatin1String("encoding='utf-8'"), Qt::CaseInsensitive);
}
} // namespace

TDFeWebService::TDFeWebService(TVURiDFe &AOwner)
    : FPConfiguracoes(AOwner.Configuracoes()), FPDFeOwner(AOwner)
{
    // Also serves as the element prefix in MontarEnvelopeSoap, so it must match the xmlns:soap12
    // declared in SoapEnvelopeAtributtes. A service that changes one has to change the other.
    SoapVersion = QStringLiteral("soap12");
    HeaderElement = QStringLiteral("nfeCabecMsg");
    BodyElement = QStringLiteral("nfeDadosMsg");
    SoapEnvelopeAtributtes = QStringLiteral("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                            "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"");
    Clear();
}

// Empties the data of the previous run only. Envelope names and prefixes set by the constructor
// survive, because PrepararServico calls this on each run.
void TDFeWebService::Clear()
{
    DadosMsg.clear();
    RetornoWS.clear();
    RetWS.clear();
    Msg.clear();
}

void TDFeWebService::RegistrarLog(const QString &AMsg, bool Exibir)
{
    if (AMsg.isEmpty())
        return;
    // The owner's log sets this through the reference. The dialog appears only when the log did
    // not handle the message, the caller asked for display and the settings allow it.
    bool tratado = false;
    FPDFeOwner.FazerLog(AMsg, tratado);
    if (!tratado && Exibir && FPConfiguracoes.WebServices().Visualizar())
        ShowMessage(AMsg);
}

void TDFeWebService::LevantarExcecao(const QString &AMsg, const std::exception *E)
{
    FPDFeOwner.GerarException(AMsg, E);
}

void TDFeWebService::PrepararServico()
{
    // When LevantarExcecao returns instead of throwing, the owner has dealt with the error.
    // FalhaTratada then stops the preparation, so the later checks do not run on an incomplete
    // service.
    auto falha = [this](const QString &texto) {
        LevantarExcecao(texto);
        throw FalhaTratada{};
    };
    Clear();
    DefinirURL();
    if (URL.isEmpty())
        falha(QStringLiteral("URL não definida para: ") + ClassName());
    DefinirServicoEAction();
    if (Servico.isEmpty())
        falha(QStringLiteral("Servico não definido para: ") + ClassName());
    if (SoapAction.isEmpty())
        falha(QStringLiteral("SoapAction não definido para: ") + ClassName());
    // An asterisk means that the service deliberately has no action. It passes the empty test
    // above and is then cleared, so the transport receives an empty action.
    if (SoapAction == QLatin1String("*"))
        SoapAction.clear();
}

// The base versions of the steps from here to GerarVersaoDadosSoap raise, naming the concrete
// class, so a forgotten override shows on the first run.
void TDFeWebService::DefinirServicoEAction()
{
    Servico.clear();
    SoapAction.clear();
    throw EVURiDFeException(QStringLiteral("DefinirServicoEAction não implementado para: ") + ClassName());
}

void TDFeWebService::DefinirURL()
{
    throw EVURiDFeException(QStringLiteral("DefinirURL não implementado para: ") + ClassName());
}

void TDFeWebService::DefinirDadosMsg()
{
    DadosMsg.clear();
    throw EVURiDFeException(QStringLiteral("DefinirDadosMsg não implementado para: ") + ClassName());
}

bool TDFeWebService::TratarResposta()
{
    throw EVURiDFeException(QStringLiteral("TratarResposta não implementado para: ") + ClassName());
}

// MontarEnvelopeSoap gets here only when HeaderElement is set, so a service without a SOAP header
// can do without an override.
QString TDFeWebService::GerarVersaoDadosSoap()
{
    throw EVURiDFeException(QStringLiteral("GerarVersaoDadosSoap não implementado para: ") + ClassName());
}

QString TDFeWebService::MontarCabecalhoSoap()
{
    return MontarUFSoap() + GerarVersaoDadosSoap();
}

QString TDFeWebService::MontarUFSoap()
{
    return QStringLiteral("<cUF>") + QString::number(FPConfiguracoes.WebServices().UFCodigo()) +
           QStringLiteral("</cUF>");
}

QString TDFeWebService::PrefixoDataHora()
{
    // Precise to the second only, so two messages can get the same prefix. nomeLivre settles such
    // clashes.
    return FPDFeOwner.Clock().now().toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString TDFeWebService::MontarUrlWsdl()
{
    return FPDFeOwner.GetNameSpaceURI() + QStringLiteral("/wsdl/");
}

void TDFeWebService::MontarEnvelopeSoap()
{
    const QString &V = SoapVersion;
    // Ends with the closing bracket of the start tag, so an element name followed by this text is
    // complete. Servico becomes the default namespace of both header and body content.
    const QString xmlns = QStringLiteral(" xmlns=\"") + Servico + QStringLiteral("\">");
    QString e = QLatin1Char('<') + V + QStringLiteral(":Envelope ") + SoapEnvelopeAtributtes + QLatin1Char('>');
    if (!HeaderElement.isEmpty()) {
        e += QLatin1Char('<') + V + QStringLiteral(":Header>");
        e += QLatin1Char('<') + HeaderElement + xmlns;
        e += MontarCabecalhoSoap();
        e += QStringLiteral("</") + HeaderElement + QLatin1Char('>');
        e += QStringLiteral("</") + V + QStringLiteral(":Header>");
    }
    e += QLatin1Char('<') + V + QStringLiteral(":Body>");
    e += QLatin1Char('<') + BodyElement + xmlns;
    // Inserted as it is, with no escaping: DadosMsg must already be well-formed XML without an XML
    // declaration of its own.
    e += DadosMsg;
    e += QStringLiteral("</") + BodyElement + QLatin1Char('>');
    e += QStringLiteral("</") + V + QStringLiteral(":Body>");
    e += QStringLiteral("</") + V + QStringLiteral(":Envelope>");
    EnvelopeSoap = e;
}

// Returns a bare file name, not a path. If x.xml exists in the folder it tries x-2.xml, then
// x-3.xml, until one is free, so earlier messages are not overwritten.
QString TDFeWebService::nomeLivre(const QString &pastaDada, const QString &nome)
{
    QString pasta = pastaDada;
    if (!pasta.isEmpty() && !pasta.endsWith(QLatin1Char('/')))
        pasta += QLatin1Char('/');
    if (!QFileInfo::exists(pasta + nome))
        return nome;
    const QString base = nome.endsWith(QLatin1String(".xml")) ? nome.left(nome.size() - 4) : nome;
    for (int i = 2;; ++i) {
        const QString n = base + QLatin1Char('-') + QString::number(i) + QStringLiteral(".xml");
        if (!QFileInfo::exists(pasta + n))
            return n;
    }
}

// Runs before sending, so the request is on disk even if the transport fails. The two settings are
// independent: one saves the message, the other the envelope. An empty ArqEnv turns both off.
void TDFeWebService::GravarEnvio()
{
    if (ArqEnv.isEmpty())
        return;
    // Taken once, so that both files of one message carry the same time stamp.
    const QString P = PrefixoDataHora();
    const QString pasta = FPConfiguracoes.Arquivos().PathSalvar();
    if (FPConfiguracoes.Geral().Salvar())
        FPDFeOwner.Gravar(nomeLivre(pasta, P + QLatin1Char('-') + ArqEnv + QStringLiteral(".xml")), DadosMsg, pasta,
                          XMLPossuiAssinatura(DadosMsg));
    if (FPConfiguracoes.WebServices().Salvar())
        FPDFeOwner.Gravar(nomeLivre(pasta, P + QLatin1Char('-') + ArqEnv + QStringLiteral("-soap.xml")), EnvelopeSoap, pasta,
                          XMLPossuiAssinatura(EnvelopeSoap));
}

// Runs after TratarResposta, which is the step that has to fill RetWS. RetornoWS holds the whole
// decoded answer.
void TDFeWebService::GravarResposta()
{
    if (ArqResp.isEmpty())
        return;
    const QString P = PrefixoDataHora();
    const QString pasta = FPConfiguracoes.Arquivos().PathSalvar();
    if (FPConfiguracoes.Geral().Salvar())
        FPDFeOwner.Gravar(nomeLivre(pasta, P + QLatin1Char('-') + ArqResp + QStringLiteral(".xml")), RetWS, pasta, true);
    if (FPConfiguracoes.WebServices().Salvar())
        FPDFeOwner.Gravar(nomeLivre(pasta, P + QLatin1Char('-') + ArqResp + QStringLiteral("-soap.xml")), RetornoWS, pasta,
                          true);
}

void TDFeWebService::EnviarEnvelope()
{
    RetWS.clear();
    RetornoWS.clear();
    // The envelope is text here; it becomes UTF-8 once, in the transport.
    if (!declaraUTF8(EnvelopeSoap))
        EnvelopeSoap.prepend(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    TDFeSSL &ssl = FPDFeOwner.SSL();
    // Counts repeats, not sends: with 3, a message goes out at most four times.
    const int limite = FPConfiguracoes.WebServices().Tentativas();
    int retentativas = 0;
    for (;;) {
        // Any certificate in use is checked, however it was chosen.
        if (FPConfiguracoes.Certificados().VerificarValidade() &&
            (!ssl.NumeroSerie().isEmpty() || !ssl.ArquivoPFX().isEmpty() || ssl.CertificadoLido())) {
            const QDateTime venc = ssl.CertDataVenc();
            // Thrown outside the try below, so an expired certificate reaches the caller directly,
            // without OnTransmitError or another attempt.
            if (venc.isValid() && FPDFeOwner.Clock().now() > venc)
                throw EVURiDFeException(QStringLiteral("Data de Validade do Certificado já expirou: ") +
                                        venc.toString(QStringLiteral("dd/MM/yyyy")));
        }
        try {
            RetornoWS = DecodificaRespostaXML(ssl.Enviar(EnvelopeSoap, URL, SoapAction, MimeType));
            return;
        } catch (const EVURiDFeException &e) {
            // Without a handler nobody can ask for a repeat, so the first failure is final.
            if (!FPDFeOwner.OnTransmitError)
                throw;
            bool Retentar = false;
            bool Tratado = false;
            FPDFeOwner.OnTransmitError(ssl.HTTPResultCode(), ssl.InternalErrorCode(), URL, EnvelopeSoap, SoapAction,
                                       Retentar, Tratado);
            // A repeat takes precedence over Tratado. Once the limit is used up, Tratado alone
            // decides between a quiet end and the exception.
            if (Retentar && retentativas < limite) {
                ++retentativas;
                continue;
            }
            if (Tratado) {
                // The method returns normally here, so this flag is what tells Executar to skip
                // TratarResposta and end with false.
                m_falhaTratada = true;
                Msg = e.Message();
                return;
            }
            throw;
        }
    }
}

// A UTF-8 byte order mark decides first and is removed, then the declared encoding. An
// unrecognised name falls back to UTF-8.
QString DecodificaRespostaXML(const QByteArray &resposta)
{
    if (resposta.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(resposta.mid(3));
    // The declaration names the encoding; none means UTF-8, as XML says.
    const qsizetype ini = resposta.indexOf("<?xml");
    // A declaration starting beyond byte 16 is ignored. The -1 leaves decl empty, and the searches
    // below then all end in an empty name.
    const qsizetype fim = ini < 0 || ini > 16 ? -1 : resposta.indexOf("?>", ini);
    const QByteArray decl = fim > ini ? resposta.mid(ini, fim - ini).toLower() : QByteArray();
    const qsizetype e = decl.indexOf("encoding");
    qsizetype aspa = -1;
    for (qsizetype k = e < 0 ? decl.size() : e + 8; k < decl.size() && aspa < 0; ++k)
        if (decl[k] == '"' || decl[k] == '\'')
            aspa = k;
    // The closing quote must be of the same kind as the opening one. In <?xml version="1.0"
    // encoding="iso-8859-1"?> the quotes are at 29 and 40, so the name is the ten bytes from 30.
    const qsizetype fecha = aspa < 0 ? -1 : decl.indexOf(decl[aspa], aspa + 1);
    const QByteArray nome = fecha > aspa ? decl.mid(aspa + 1, fecha - aspa - 1).trimmed() : QByteArray();
    if (nome == "iso-8859-1" || nome == "iso8859-1" || nome == "iso_8859-1" || nome == "latin1" || nome == "latin-1")
        return QString::fromLatin1(resposta);
    // Kept apart from Latin-1 because the two differ in bytes 0x80 to 0x9F, where this code page
    // has printable characters such as curly quotes.
    if (nome == "windows-1252" || nome == "cp1252")
        return CodePage::fromWindows1252(resposta);
    return QString::fromUtf8(resposta);
}

void TDFeWebService::AssinarDadosMsg(const QString &ConteudoXML, const QString &docElement,
                                     const QString &infElement, const QString &MsgErro,
                                     const QString &SignatureNode, const QString &SelectionNamespaces,
                                     const QString &IdSignature)
{
    try {
        DadosMsg = FPDFeOwner.SSL().Assinar(ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                            IdSignature);
    } catch (const std::exception &e) {
        // Exception carries its text as a QString. Other standard exceptions offer only the bytes
        // of what(), read here as UTF-8.
        const auto *ex = dynamic_cast<const Exception *>(&e);
        const QString texto = ex ? ex->Message() : QString::fromUtf8(e.what());
        LevantarExcecao(MsgErro + (MsgErro.isEmpty() ? QString() : QStringLiteral("\r\n")) + texto);
    }
}

void TDFeWebService::CopiarOpcoesGerador(TGeradorOpcoes &Opcoes) const
{
    // Sets these three options only; the others in Opcoes keep the caller's values.
    Opcoes.FormatoAlerta = FPConfiguracoes.Geral().FormatoAlerta();
    Opcoes.RetirarAcentos = FPConfiguracoes.Geral().RetirarAcentos();
    Opcoes.RetirarEspacos = FPConfiguracoes.Geral().RetirarEspacos();
}

bool TDFeWebService::Executar()
{
    RegistrarLog(QStringLiteral("Inicio ") + ClassName());
    try {
        // Stands before the main try, so a failure during preparation leaves without
        // FinalizarExecucao.
        PrepararServico();
    } catch (const FalhaTratada &) {
        return false;
    }
    // Reset on each run, because the same object may be executed again after a handled failure.
    m_falhaTratada = false;
    bool resultado = false;
    try {
        DefinirDadosMsg();
        MontarEnvelopeSoap();
        GravarEnvio();
        // Only sending and reading the answer get their error text from GerarMensagemErro. Errors
        // while building or saving the request go straight to the outer catch.
        try {
            EnviarEnvelope();
            if (!m_falhaTratada) {
                resultado = TratarResposta();
                RegistrarLog(GerarMensagemLog(), FPConfiguracoes.WebServices().Visualizar());
                GravarResposta();
            }
        } catch (const std::exception &e) {
            resultado = false;
            // If the owner handles the error this returns and the run ends with false. If it
            // throws, the outer catch finalizes and passes the exception on.
            LevantarExcecao(GerarMensagemErro(&e), &e);
        }
    } catch (...) {
        FinalizarExecucao();
        throw;
    }
    FinalizarExecucao();
    return resultado;
}
