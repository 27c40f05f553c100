/*
 * Implements the web services of the NF-e: status, batch sending, receipt query, invoice query,
 * voiding of numbers and events. TNFeWebService holds the common part: finding the address,
 * choosing operation and action, validating the request against its schema, unpacking the SOAP
 * answer and storing protocols in invoices. Each derived service sets its layout and file names in
 * Clear, composes its request in DefinirDadosMsg and reads the answer in TratarResposta. The
 * address must be resolved first, because the service version and layout flag found there are used
 * by the later steps. TWebServices owns one object of each service and chains sending with the
 * receipt query.
 */
#include "nfe/ws/VURiNFeWebServices.h"

#include "dfe/VURiDFeUtil.h"
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "nfe/ws/NFePedidos.h"
#include "nfe/ws/NFeServicos.h"
#include "nfe/ws/NFeXml.h"
#include "nfe/ws/VURiNFe.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString kDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

QString dataHoraTexto(const QDateTime &d)
{
    // An invalid date becomes empty text, so a log line keeps its label with nothing after it.
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
}

// Each line followed by CR LF.
QString linhas(const QStringList &l)
{
    QString r;
    for (const QString &s : l)
        r += s + QStringLiteral("\r\n");
    return r;
}

QString semDeclaracao(QString xml)
{
    xml = xml.trimmed();
    // Loops because a text may carry more than one declaration in a row. One without its closing
    // mark is left as it stands, which also ends the loop.
    while (xml.startsWith(QLatin1String("<?xml"))) {
        const qsizetype f = xml.indexOf(QLatin1String("?>"));
        if (f < 0)
            break;
        xml = xml.mid(f + 2).trimmed();
    }
    return xml;
}

QString familia(int modelo)
{
    // Any model other than 65, including the 0 of a failed conversion, falls to the NF-e family.
    return modelo == 65 ? QStringLiteral("NFCe") : QStringLiteral("NFe");
}

QString comBarra(QString p)
{
    // An empty path stays empty; adding a slash would turn it into the root directory.
    if (!p.isEmpty() && !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

} // namespace

// ---- TNFeWebService --------------------------------------------------------------------------

TNFeWebService::TNFeWebService(TVURiNFe &AOwner)
    : TDFeWebService(AOwner), FPVURiNFe(AOwner), FPConfiguracoesNFe(AOwner.Configuracoes())
{
    // Qualified because virtual dispatch does not reach derived classes during construction; each
    // derived constructor therefore calls its own Clear again.
    TNFeWebService::Clear();
}

void TNFeWebService::Clear()
{
    TDFeWebService::Clear();
    Status = stIdle;
    // The SSL object is shared by the services, so each Clear sets the use of the certificate back
    // to on.
    FPVURiNFe.SSL().setUseCertificateHTTP(true);
}

void TNFeWebService::PrepararServico()
{
    TDFeWebService::PrepararServico();
    // Publishes this service's status on the component; FinalizarExecucao puts it back to idle.
    FPVURiNFe.SetStatus(Status);
}

void TNFeWebService::DefinirURL()
{
    // Default lookup, by the configured model, state and version. Services whose target depends on
    // the invoice, the key or the event override it.
    const TGeralConfNFe &g = FPConfiguracoesNFe.Geral();
    buscarServico(FPVURiNFe.GetNomeModeloDFe(), secaoUF(FPConfiguracoesNFe.WebServices().UFCodigo()),
                  FPConfiguracoesNFe.WebServices().Ambiente(), VersaoDFToDbl(g.VersaoDF()));
}

void TNFeWebService::DefinirServicoEAction()
{
    // Relies on FLeiaute400, FFamilia, FSecao and FAmbiente as buscarServico left them, so the
    // address has to be resolved before this runs.
    const TServicoNFe *s = ServicoNFe(Layout, FLeiaute400);
    if (!s)
        throw EVURiNFeException(QStringLiteral("Serviço ") + LayOutToNomeServico(Layout) +
                                QStringLiteral(" inexistente no leiaute ") + (FLeiaute400 ? QStringLiteral("4.00") : QStringLiteral("3.10")));
    // The authority's own operation or method, where the service table names one.
    QString operacao, metodo;
    // Only the 4.00 layout looks for names of its own in the service table. Otherwise both stay
    // empty and the helpers below get just the built-in service entry.
    if (FLeiaute400) {
        const QString nome = LayOutToNomeServico(Layout);
        operacao = FPVURiNFe.TVURiDFe::LerURLDeParams(FFamilia, FSecao, FAmbiente, QStringLiteral("Operacao-") + nome, 4.00);
        metodo = FPVURiNFe.TVURiDFe::LerURLDeParams(FFamilia, FSecao, FAmbiente, QStringLiteral("Metodo-") + nome, 4.00);
    }
    Servico = NamespaceServicoNFe(*s, operacao);
    SoapAction = ActionServicoNFe(*s, operacao, metodo);
    // An empty header element stands for a service that takes no SOAP header.
    HeaderElement = s->Cabecalho ? QStringLiteral("nfeCabecMsg") : QString();
    MimeType = MimeTypeServicoNFe(*s, SoapAction);
    // Kept for extrairRetorno, which searches the answer for these element names.
    FResultados = s->Resultados;
}

void TNFeWebService::FinalizarExecucao()
{
    FPVURiNFe.SetStatus(stIdle);
}

QString TNFeWebService::GerarVersaoDadosSoap()
{
    // Asks the table for a version only when none has been set yet, so one fixed by buscarServico
    // is kept.
    if (VersaoServico.isEmpty())
        VersaoServico = FPVURiNFe.LerVersaoDeParams(Layout);
    return QStringLiteral("<versaoDados>") + VersaoServico + QStringLiteral("</versaoDados>");
}

void TNFeWebService::buscarServico(const QString &fam, const QString &secao, TpcnTipoAmbiente amb, double versao)
{
    // Old values are wiped first, so a lookup that raises cannot leave the address of an earlier
    // call behind.
    VersaoServico.clear();
    URL.clear();
    FFamilia = fam;
    FSecao = secao;
    FAmbiente = amb;
    // The tolerance absorbs floating-point error: a version computed as slightly less than 4.00
    // still selects the 4.00 services.
    FLeiaute400 = versao >= 4.00 - 1e-9;
    FPVURiNFe.TVURiDFe::LerServicoDeParams(fam, secao, amb, LayOutToNomeServico(Layout), versao, URL);
    // Written after the lookup from the same variable that was handed to it, with two decimals, as
    // the request's version attribute needs.
    VersaoServico = QString::number(versao, 'f', 2);
}

QString TNFeWebService::secaoUF(int cUF) const
{
    // Contingency goes before the state: with teSVCAN, state code 35 still gives SVC-AN.
    switch (FPConfiguracoesNFe.Geral().FormaEmissao()) {
    case teSVCAN: return QStringLiteral("SVC-AN");
    case teSVCRS: return QStringLiteral("SVC-RS");
    default: return RetornaSiglaUF(cUF);
    }
}

// Last gate of each request before it is sent. A missing schema file stops the request just as a
// failed validation does, so nothing leaves unchecked because of an incomplete schema folder.
void TNFeWebService::validarPedido(const QString &xml, const QString &nomeSchema)
{
    double v = VersaoServico.toDouble();
    QString arq;
    FPVURiNFe.AchaArquivoSchema(nomeSchema, v, arq);
    if (arq.isEmpty())
        LevantarExcecao(QStringLiteral("Schema de ") + nomeSchema + QStringLiteral(" versão ") + VersaoServico +
                        QStringLiteral(" não encontrado em ") + FPConfiguracoesNFe.Arquivos().PathSchemas() +
                        QStringLiteral(": pedido não enviado"));
    QString erro;
    if (!FPVURiNFe.SSL().Validar(xml, arq, erro)) {
        // Kept in Msg as well, so the schema's own text remains readable on the service after the
        // exception.
        Msg = erro;
        LevantarExcecao(QStringLiteral("Pedido recusado pelo schema ") + QFileInfo(arq).fileName() +
                        QStringLiteral(" e não enviado:\r\n") + erro);
    }
}

// Takes the payload out of the SOAP answer or raises, so callers can count on RetWS not being
// empty. The causes are tried from the most to the least specific: SOAP fault, HTTP status other
// than 200, then a missing result element.
void TNFeWebService::extrairRetorno()
{
    const QStringList &nomes = FResultados;
    RetWS = ConteudoResultadoSOAP(RetornoWS, nomes);
    if (!RetWS.isEmpty())
        return;
    const QString falha = FalhaSOAP(RetornoWS);
    if (!falha.isEmpty())
        throw EVURiNFeException(QStringLiteral("Falha SOAP do WebService: ") + falha);
    // Tested after the SOAP fault, because a fault often arrives with an HTTP error and its text
    // says more than the number.
    const int http = FPVURiNFe.SSL().HTTPResultCode();
    if (http != 200)
        throw EVURiNFeException(QStringLiteral("Erro HTTP %1 do WebService %2").arg(http).arg(URL));
    throw EVURiNFeException(QStringLiteral("Resposta do WebService sem o elemento ") + nomes.first());
}

// Shared by sending and receipt query, so both pick the address by the same rules. The first
// invoice stands for the whole batch; the configured values serve only when no invoice is loaded.
void TNFeWebService::definirURLDoLote(TNotasFiscais &notas, TLayOut autorizacao, TLayOut recepcao,
                                      TpcnTipoAmbiente &tpAmb, int &cUF)
{
    int modelo = FPConfiguracoesNFe.Geral().ModeloDFCodigo();
    double versao = VersaoDFToDbl(FPConfiguracoesNFe.Geral().VersaoDF());
    cUF = FPConfiguracoesNFe.WebServices().UFCodigo();
    if (notas.Count() > 0) {
        const TNFe &n = notas.Items(0).NFe();
        modelo = n.Ide.modelo;
        cUF = n.Ide.cUF;
        versao = n.infNFe.Versao();
        // Stops a document made for one environment from going to the other. Only the first
        // invoice is compared.
        if (n.Ide.tpAmb != FPConfiguracoesNFe.WebServices().Ambiente())
            throw EVURiNFeException(QStringLiteral("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                                                   "(Configuracoes.WebServices.Ambiente)"));
    }
    tpAmb = FPConfiguracoesNFe.WebServices().Ambiente();
    bool ok = false;
    const TpcnVersaoDF ve = DblToVersaoDF(ok, versao);
    // Layout must be set before buscarServico, which searches the table by it. For example, a 4.00
    // batch takes autorizacao, while an NFC-e of 3.10 from state 13 takes recepcao.
    Layout = TVURiNFe::EhAutorizacao(ve, modelo == 65 ? moNFCe : moNFe, cUF) ? autorizacao : recepcao;
    buscarServico(familia(modelo), secaoUF(cUF), tpAmb, versao);
}

void TNFeWebService::limparRetorno()
{
    // The bundle holds references to the service's own fields, so clearing through this const
    // object resets the service itself. Environment and state go back to the configured values,
    // not to zero.
    const CamposRetorno c = campos();
    c.versao.clear();
    c.verAplic.clear();
    c.cStat = 0;
    c.xMotivo.clear();
    c.tpAmb = FPConfiguracoesNFe.WebServices().Ambiente();
    c.cUF = FPConfiguracoesNFe.WebServices().UFCodigo();
}

QString TNFeWebService::envelopeNFeProc(NotaFiscal &nota, const QString &xmlNFe, const QString &protNFe)
{
    TProcNFe env;
    // The declaration has to go because the document becomes an inner element, and XML allows a
    // declaration only at the very start.
    env.XML_NFe = semDeclaracao(xmlNFe);
    env.XML_prot = protNFe;
    env.Versao = VersaoServico;
    env.TimeZoneConf() = FPConfiguracoesNFe.WebServices().TimeZoneConf();
    if (!env.GerarXML())
        throw EVURiNFeException(QStringLiteral("nfeProc do documento ") + nota.NumID() +
                                QStringLiteral(" não gerado: ") + env.Gerador().ListaDeAlertas().join(QStringLiteral("; ")));
    return env.Gerador().ArquivoFormatoXML();
}

void TNFeWebService::conferirDigest(NotaFiscal &nota, const QString &digVal)
{
    // The authority must have recorded the very document signed here.
    const QString digest = nota.NFe().signature.DigestValue;
    // Compared only when both sides have a digest; an answer without one, or an unsigned document,
    // passes.
    if (!digVal.isEmpty() && !digest.isEmpty() && digVal != digest)
        throw EVURiNFeException(QStringLiteral("DigestValue do documento ") + nota.NumID() +
                                QStringLiteral(" não confere: autorizador \"") + digVal +
                                QStringLiteral("\", documento \"") + digest + QStringLiteral("\"."));
}

void TNFeWebService::gravarEm(const QString &pasta, const QString &nome, const QString &xml)
{
    // The name goes through nomeLivre with the same folder before the text is written there.
    FPVURiNFe.Gravar(nomeLivre(pasta, nome), xml, pasta);
}

void TNFeWebService::gravarNota(NotaFiscal &nota)
{
    const TArquivosConfNFe &arq = FPConfiguracoesNFe.Arquivos();
    // With SalvarApenasNFeProcessadas on, an invoice not yet processed is not written at all.
    if (!arq.Salvar() || (arq.SalvarApenasNFeProcessadas && !nota.Processada()))
        return;
    const QString padrao = nota.CalcularNomeArquivoCompleto();
    bool regravadoNoPadrao = false;
    // An invoice loaded from an existing file has that file refreshed first. The standard file is
    // written too unless both paths are the same, so one file is not written twice.
    if (!nota.NomeArq.isEmpty() && QFileInfo::exists(nota.NomeArq)) {
        FPVURiNFe.Gravar(nota.NomeArq, nota.XMLOriginal());
        regravadoNoPadrao = QFileInfo(nota.NomeArq).absoluteFilePath() == QFileInfo(padrao).absoluteFilePath();
    }
    if (!regravadoNoPadrao)
        nota.GravarXML();
}

// Copies one protocol into its invoice. The data are recorded for a rejection as well, so status
// and reason can be read from the invoice, but only a processed status rebuilds the XML and saves
// it.
void TNFeWebService::aplicarProtocolo(NotaFiscal &nota, const TProtNFeCollectionItem &p)
{
    // Comes first so that a mismatch raises before any field of the invoice has changed.
    conferirDigest(nota, p.digVal);
    TProcNFe &proc = nota.NFe().procNFe;
    proc.tpAmb = p.tpAmb;
    proc.verAplic = p.verAplic;
    proc.chNFe = p.chNFe;
    proc.dhRecbto = p.dhRecbto;
    proc.nProt = p.nProt;
    proc.digVal = p.digVal;
    proc.cStat = p.cStat;
    proc.xMotivo = p.xMotivo;
    if (!TVURiNFe::CstatProcessado(p.cStat))
        return;
    // The envelope is built from the signed text, not regenerated, since any change to the signed
    // content would break the signature. The protocol data must already be in place, because
    // gravarNota asks whether the invoice is processed.
    nota.SetXMLOriginal(envelopeNFeProc(nota, nota.XMLAssinado(), p.XMLprotNFe));
    gravarNota(nota);
}

// ---- TNFeStatusServico -----------------------------------------------------------------------

TNFeStatusServico::TNFeStatusServico(TVURiNFe &AOwner) : TNFeWebService(AOwner)
{
    TNFeStatusServico::Clear();
}

void TNFeStatusServico::Clear()
{
    TNFeWebService::Clear();
    Status = stNFeStatusServico;
    Layout = LayNfeStatusServico;
    ArqEnv = QStringLiteral("ped-sta");
    ArqResp = QStringLiteral("sta");
    // Comes after the base Clear and resets the answer fields, so a failed call does not show the
    // data of the one before.
    limparRetorno();
    dhRecbto = QDateTime();
    TMed = 0;
    dhRetorno = QDateTime();
    xObs.clear();
}

void TNFeStatusServico::DefinirDadosMsg()
{
    TConsStatServ c;
    c.tpAmb = FPConfiguracoesNFe.WebServices().Ambiente();
    c.cUF = FPConfiguracoesNFe.WebServices().UFCodigo();
    // Uses the version found with the address, so the message and the service agree.
    c.Versao = VersaoServico;
    c.GerarXML();
    DadosMsg = c.Gerador().ArquivoFormatoXML();
    validarPedido(DadosMsg, QStringLiteral("consStatServ"));
}

bool TNFeStatusServico::TratarResposta()
{
    extrairRetorno();
    TRetConsStatServ r;
    r.Leitor.Arquivo = RetWS;
    if (!r.LerXml())
        throw EVURiNFeException(QStringLiteral("Resposta do status do serviço ilegível"));
    lerRetorno(r);
    dhRecbto = r.dhRecbto;
    // Applies only to answers from this host, and only to dhRecbto. If the server's time is more
    // than 50 minutes from the local clock outside daylight saving time, one hour is taken off.
    // Whole minutes are compared: 3000 seconds give 50 and change nothing, while 3060 give 51 and
    // do.
    if (URL.contains(HostSVRS, Qt::CaseInsensitive) && r.dhRetorno.isValid()) {
        const qint64 minutos = qAbs(r.dhRetorno.secsTo(FPVURiNFe.Clock().now())) / 60;
        if (minutos > 50 && !VerificaHorarioVerao(RetornaSiglaUF(cUF), r.dhRetorno))
            dhRecbto = r.dhRecbto.addSecs(-3600);
    }
    TMed = r.tMed;
    dhRetorno = r.dhRetorno;
    xObs = r.xObs;
    Msg = xMotivo + QStringLiteral("\r\n") + xObs;
    TWebServicesConf &ws = FPConfiguracoesNFe.WebServices();
    if (ws.AjustaAguardaConsultaRet()) {
        // The peer's figure, kept within the configured bound.
        const qint64 ms = qBound<qint64>(0, qint64(TMed) * 1000, qint64(ws.AguardarConsultaRetMaximo()));
        // Seconds become milliseconds within the maximum. With a maximum of 5000, an average of 3
        // gives 3000 and one of 9 gives 5000; a negative figure gives 0. This changes the shared
        // settings, so later receipt queries use the new pause.
        ws.setAguardarConsultaRet(unsigned(ms));
    }
    // Any other status returns false, although the answer was read and its fields are filled.
    return cStat == 107;
}

QString TNFeStatusServico::GerarMensagemLog()
{
    return linhas({QStringLiteral("Versão Layout: %1 ").arg(versao),
                   QStringLiteral("Ambiente: %1").arg(TipoAmbienteToStr(tpAmb)),
                   QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic),
                   QStringLiteral("Status Código: %1").arg(cStat), QStringLiteral("Status Descrição: %1").arg(xMotivo),
                   QStringLiteral("UF: %1").arg(RetornaSiglaUF(cUF)),
                   QStringLiteral("Recebimento: %1").arg(dataHoraTexto(dhRecbto)),
                   QStringLiteral("Tempo Médio: %1").arg(TMed),
                   QStringLiteral("Retorno: %1").arg(dataHoraTexto(dhRetorno)),
                   QStringLiteral("Observação: %1").arg(xObs)});
}

QString TNFeStatusServico::GerarMensagemErro(const std::exception *)
{
    // The exception is not used; the log gets this fixed text whatever the cause.
    return QStringLiteral("WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.");
}

// ---- TNFeRecepcao ----------------------------------------------------------------------------

TNFeRecepcao::TNFeRecepcao(TVURiNFe &AOwner, TNotasFiscais &ANotas) : TNFeWebService(AOwner), FNotasFiscais(ANotas)
{
    TNFeRecepcao::Clear();
}

void TNFeRecepcao::Clear()
{
    TNFeWebService::Clear();
    Status = stNFeRecepcao;
    Layout = LayNfeRecepcao;
    ArqEnv = QStringLiteral("env-lot");
    ArqResp = QStringLiteral("rec");
    limparRetorno();
    TMed = 0;
    cStatProtocolo = 0;
    Recibo.clear();
    dhRecbto = QDateTime();
    // New objects instead of clearing field by field, so nothing of an earlier answer can be
    // mistaken for the present one.
    NFeRetornoSincrono = std::make_unique<TretEnvNFe>();
    NFeRetorno = std::make_unique<TRetConsSitNFe>();
}

void TNFeRecepcao::DefinirURL()
{
    // May replace the layout set in Clear by the authorisation one, which DefinirDadosMsg then
    // reads.
    definirURLDoLote(FNotasFiscais, LayNfeAutorizacao, LayNfeRecepcao, TpAmb, cUF);
}

void TNFeRecepcao::DefinirDadosMsg()
{
    const TGeralConfNFe &g = FPConfiguracoesNFe.Geral();
    QString sinc;
    // The synchronous flag is written only for layouts that have it. Asynchronous sending still
    // writes the element, with 0.
    if (Layout == LayNfeAutorizacao || g.ModeloDF() == moNFCe || g.VersaoDF() >= ve310)
        sinc = QStringLiteral("<indSinc>") + (Sincrono ? QStringLiteral("1") : QStringLiteral("0")) +
               QStringLiteral("</indSinc>");
    QString docs;
    for (int i = 0; i < FNotasFiscais.Count(); ++i) {
        const QString x = FNotasFiscais.Items(i).XMLAssinado();
        // Cuts out the NFe element alone, leaving behind any declaration or wrapper around it. The
        // search is case-sensitive, so an outer nfeProc is not taken for the start.
        const qsizetype a = x.indexOf(QLatin1String("<NFe"));
        const qsizetype b = a < 0 ? -1 : x.indexOf(QLatin1String("</NFe>"), a);
        if (a < 0 || b < 0)
            throw EVURiNFeException(QStringLiteral("XML assinado da nota %1 sem o elemento NFe")
                                        .arg(FNotasFiscais.Items(i).NFe().Ide.nNF));
        // The 6 is the length of the closing NFe tag, so the tag itself is included. The signed
        // text is copied unchanged to keep the signature valid.
        docs += x.mid(a, b + 6 - a);
    }
    DadosMsg = QStringLiteral("<enviNFe xmlns=\"") + kNs + QStringLiteral("\" versao=\"") + VersaoServico +
               QStringLiteral("\"><idLote>") + Lote + QStringLiteral("</idLote>") + sinc + docs +
               QStringLiteral("</enviNFe>");
    // 512000 is 500 times 1024. Tested before the schema check, so an oversized batch is refused
    // without the cost of validation.
    if (DadosMsg.size() > 512000)
        LevantarExcecao(QStringLiteral("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: ") +
                        QString::number(DadosMsg.size() / 1024) + QStringLiteral(" Kbytes"));
    validarPedido(DadosMsg, QStringLiteral("enviNFe"));
    // A receipt left from the last batch would otherwise be used by PrefixoDataHora to name the
    // files of this one.
    Recibo.clear();
}

bool TNFeRecepcao::leituraSincrona() const
{
    const TGeralConfNFe &g = FPConfiguracoesNFe.Geral();
    // Decides which answer format is read. TratarResposta and the log both ask here, so they agree
    // on which of the two result objects is filled.
    return (g.ModeloDF() == moNFCe || g.VersaoDF() >= ve310) && Sincrono;
}

bool TNFeRecepcao::TratarResposta()
{
    extrairRetorno();

    // The asynchronous answer brings only a receipt, no protocol. Only 103 counts as success, and
    // Recibo is then what the receipt query needs.
    if (!leituraSincrona()) {
        TretEnvNFe &r = *NFeRetornoSincrono;
        r.Leitor.Arquivo = RetWS;
        if (!r.LerXml())
            throw EVURiNFeException(QStringLiteral("Resposta do envio do lote ilegível"));
        lerRetorno(r);
        dhRecbto = r.infRec.dhRecbto;
        TMed = r.infRec.tMed;
        Recibo = r.infRec.nRec.trimmed();
        return cStat == 103;
    }

    // The synchronous answer carries the protocol as a situation answer does.
    static const QRegularExpression reEnvi(QStringLiteral("(</?)([A-Za-z0-9_.-]+:)?retEnviNFe\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression reReci(QStringLiteral("(</?)([A-Za-z0-9_.-]+:)?retConsReciNFe\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString texto = RetWS;
    // Renames the root so the situation parser accepts it. The two captured groups put back the
    // slash and any namespace prefix, so opening and closing tags still match, and the word
    // boundary keeps longer names untouched.
    if (texto.contains(reEnvi))
        texto.replace(reEnvi, QStringLiteral("\\1\\2retConsSitNFe"));
    else
        texto.replace(reReci, QStringLiteral("\\1\\2retConsSitNFe"));
    TRetConsSitNFe &r = *NFeRetorno;
    r.Leitor.Arquivo = texto;
    if (!r.LerXml())
        throw EVURiNFeException(QStringLiteral("Resposta do envio do lote ilegível"));
    versao = r.versao;
    TpAmb = r.tpAmb;
    verAplic = r.verAplic;
    cUF = r.cUF;
    Recibo = r.nRec.trimmed();
    cStatProtocolo = r.protNFe.cStat;
    // The protocol's own status goes before that of the batch: a batch with 104 holding a protocol
    // with 100 leaves 100 in cStat. Without a protocol the batch status remains.
    cStat = r.protNFe.cStat > 0 ? r.protNFe.cStat : r.cStat;
    xMotivo = r.protNFe.xMotivo.isEmpty() ? r.xMotivo : r.protNFe.xMotivo;
    Msg = xMotivo;
    // Tests r.cStat and not the member, which may by now hold the protocol's status. Both levels
    // must agree before an invoice is touched.
    const bool ok = r.cStat == 104 && TVURiNFe::CstatProcessado(r.protNFe.cStat);
    if (ok) {
        TProtNFeCollectionItem p;
        p.tpAmb = r.tpAmb;
        p.verAplic = r.verAplic;
        p.chNFe = r.protNFe.chNFe;
        p.dhRecbto = r.protNFe.dhRecbto;
        p.nProt = r.protNFe.nProt;
        p.digVal = r.protNFe.digVal;
        p.cStat = r.protNFe.cStat;
        p.xMotivo = r.protNFe.xMotivo;
        p.XMLprotNFe = r.XMLprotNFe;
        for (int i = 0; i < FNotasFiscais.Count(); ++i)
            if (FNotasFiscais.Items(i).NumID() == ExtraiDigitos(p.chNFe)) {
                // The answer holds a single protocol, so the search ends at the first invoice with
                // its key. A digest mismatch raises from here.
                aplicarProtocolo(FNotasFiscais.Items(i), p);
                break;
            }
    }
    // Denied: processed, yet no authorisation.
    return ok && TVURiNFe::CstatConfirmada(r.protNFe.cStat);
}

QString TNFeRecepcao::GerarMensagemLog()
{
    if (!leituraSincrona())
        return linhas({QStringLiteral("Versão Layout: %1 ").arg(versao),
                       QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteToStr(TpAmb)),
                       QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic),
                       QStringLiteral("Status Código: %1 ").arg(cStat),
                       QStringLiteral("Status Descrição: %1 ").arg(xMotivo),
                       QStringLiteral("UF: %1 ").arg(RetornaSiglaUF(cUF)), QStringLiteral("Recibo: %1 ").arg(Recibo),
                       QStringLiteral("Recebimento: %1 ").arg(dataHoraTexto(dhRecbto)),
                       QStringLiteral("Tempo Médio: %1 ").arg(TMed)});
    return linhas({QStringLiteral("Versão Layout: %1 ").arg(versao),
                   QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteToStr(TpAmb)),
                   QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic),
                   QStringLiteral("Status Código: %1 ").arg(cStat), QStringLiteral("Status Descrição: %1 ").arg(xMotivo),
                   QStringLiteral("UF: %1 ").arg(RetornaSiglaUF(cUF)),
                   QStringLiteral("dhRecbto: %1 ").arg(dataHoraTexto(NFeRetorno->dhRecbto)),
                   QStringLiteral("chNFe: %1 ").arg(NFeRetorno->chNfe)});
}

QString TNFeRecepcao::PrefixoDataHora()
{
    // Besides giving the file prefix, this changes ArqResp for synchronous sending: pro-rec with a
    // receipt, pro-lot without one. The result therefore depends on whether the answer has already
    // been read.
    if (!Sincrono)
        return Lote.trimmed();
    if (!Recibo.isEmpty()) {
        ArqResp = QStringLiteral("pro-rec");
        return Recibo;
    }
    ArqResp = QStringLiteral("pro-lot");
    return Lote.trimmed();
}

// ---- TNFeRetRecepcao -------------------------------------------------------------------------

TNFeRetRecepcao::TNFeRetRecepcao(TVURiNFe &AOwner, TNotasFiscais &ANotas)
    : TNFeWebService(AOwner), FNotasFiscais(ANotas)
{
    TNFeRetRecepcao::Clear();
}

void TNFeRetRecepcao::Clear()
{
    TNFeWebService::Clear();
    Status = stNFeRetRecepcao;
    Layout = LayNfeRetRecepcao;
    ArqEnv = QStringLiteral("ped-rec");
    ArqResp = QStringLiteral("pro-rec");
    limparRetorno();
    xMsg.clear();
    cMsg = 0;
    // Null only on the first call, from the constructor. Later the former answer tells which
    // invoices had received a protocol, and their protocol data are wiped so that a new query
    // cannot leave old results standing; this has to happen before the answer is replaced.
    if (NFeRetorno) {
        for (int j = 0; j < NFeRetorno->ProtNFe.Count(); ++j)
            for (int i = 0; i < FNotasFiscais.Count(); ++i) {
                NotaFiscal &n = FNotasFiscais.Items(i);
                if (n.NumID() != ExtraiDigitos(NFeRetorno->ProtNFe[j].chNFe))
                    continue;
                TProcNFe &p = n.NFe().procNFe;
                p.verAplic.clear();
                p.chNFe.clear();
                p.nProt.clear();
                p.digVal.clear();
                p.xMotivo.clear();
                p.dhRecbto = QDateTime();
                p.cStat = 0;
            }
    }
    NFeRetorno = std::make_unique<TRetConsReciNFe>();
}

void TNFeRetRecepcao::DefinirURL()
{
    // Same choice as for sending, with the matching pair of layouts, so a batch is asked for at
    // the family of services that took it.
    definirURLDoLote(FNotasFiscais, LayNfeRetAutorizacao, LayNfeRetRecepcao, TpAmb, cUF);
}

void TNFeRetRecepcao::DefinirDadosMsg()
{
    TConsReciNFe c;
    c.tpAmb = TpAmb;
    c.nRec = Recibo;
    c.Versao = VersaoServico;
    c.GerarXML();
    DadosMsg = c.Gerador().ArquivoFormatoXML();
    validarPedido(DadosMsg, QStringLiteral("consReciNFe"));
}

bool TNFeRetRecepcao::TratarResposta()
{
    extrairRetorno();
    NFeRetorno->Leitor.Arquivo = RetWS;
    if (!NFeRetorno->LerXml())
        throw EVURiNFeException(QStringLiteral("Resposta da consulta do recibo ilegível"));
    lerRetorno(*NFeRetorno);
    cMsg = NFeRetorno->cMsg;
    xMsg = NFeRetorno->xMsg;
    // True means still processing, not success: 105 is what keeps the loop in Executar going.
    return cStat == 105;
}

// Polls until the batch leaves the processing state or the attempts run out, then applies the
// protocols. The exchange itself is the base Executar; this override adds the waits and the final
// verdict.
bool TNFeRetRecepcao::Executar()
{
    const TWebServicesConf &ws = FPConfiguracoesNFe.WebServices();
    FPVURiNFe.SetStatus(stNFeRetRecepcao);
    Consultas = 0;
    try {
        // A negative EsperaInicial means none was given, so the configured pause applies. Either
        // way the maximum limits it: a pause of 5000 with a maximum of 3000 waits 3000.
        const unsigned espera = EsperaInicial >= 0 ? unsigned(EsperaInicial) : ws.AguardarConsultaRet();
        FPVURiNFe.Esperar(int(qMin(espera, ws.AguardarConsultaRetMaximo())));
        // At least one second between queries, even when the setting is lower or zero.
        const int intervalo = int(qMax(ws.IntervaloTentativas(), 1000u));
        int tentativas = 0;
        for (;;) {
            ++Consultas;
            const bool processando = TNFeWebService::Executar();
            // The first query is not counted as a retry, so with Tentativas at 5 up to six queries
            // are made. There is no wait after the last one.
            if (!processando || tentativas >= ws.Tentativas())
                break;
            ++tentativas;
            FPVURiNFe.Esperar(intervalo);
        }
    } catch (...) {
        // The status would otherwise stay on the query after an error; the exception itself goes
        // on to the caller.
        FPVURiNFe.SetStatus(stIdle);
        throw;
    }
    FPVURiNFe.SetStatus(stIdle);
    // Anything but 104, including a 105 that outlasted the attempts, ends as a failure with the
    // authority's reason in Msg.
    if (cStat == 104)
        return aplicarProtocolos();
    Msg = xMotivo;
    return false;
}

bool TNFeRetRecepcao::aplicarProtocolos()
{
    TNFeColecao<TProtNFeCollectionItem> &itens = NFeRetorno->ProtNFe;
    if (itens.Count() > 0) {
        Msg = itens[0].xMotivo;
        xMotivo = Msg;
    }
    // Protocols are matched to invoices by key, not by position, so the order of the answer does
    // not matter. A protocol without a loaded invoice is passed over.
    for (int j = 0; j < itens.Count(); ++j)
        for (int i = 0; i < FNotasFiscais.Count(); ++i)
            if (FNotasFiscais.Items(i).NumID() == ExtraiDigitos(itens[j].chNFe)) {
                aplicarProtocolo(FNotasFiscais.Items(i), itens[j]);
                break;
            }
    // The verdict is taken from the invoices after the protocols were applied, so an invoice the
    // answer did not mention also lands in the list of those not confirmed.
    bool algumaAutorizada = false;
    QString naoConfirmadas;
    for (int i = 0; i < FNotasFiscais.Count(); ++i) {
        NotaFiscal &n = FNotasFiscais.Items(i);
        if (n.Confirmada())
            algumaAutorizada = true;
        else
            naoConfirmadas += QString::number(n.NFe().Ide.nNF) + QStringLiteral("->") + n.Msg() +
                              QStringLiteral("\r\n");
    }
    // The list replaces the first protocol's reason even when other invoices of the batch were
    // authorised.
    if (!naoConfirmadas.isEmpty())
        Msg = QStringLiteral("Nota(s) não confirmadas:\r\n") + naoConfirmadas;
    // The service's single-value fields describe the first protocol only. cStat changes from the
    // batch's 104 to that protocol's status, so this must come after Executar has tested it.
    if (itens.Count() > 0) {
        ChaveNFe = itens[0].chNFe;
        Protocolo = itens[0].nProt;
        cStat = itens[0].cStat;
    }
    // One authorised invoice is enough, so a true result does not mean that the whole batch
    // passed.
    return algumaAutorizada;
}

QString TNFeRetRecepcao::GerarMensagemLog()
{
    return linhas({QStringLiteral("Versão Layout: %1 ").arg(versao),
                   QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteToStr(TpAmb)),
                   QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic),
                   QStringLiteral("Recibo: %1 ").arg(NFeRetorno->nRec), QStringLiteral("Status Código: %1 ").arg(cStat),
                   QStringLiteral("Status Descrição: %1 ").arg(xMotivo),
                   QStringLiteral("UF: %1 ").arg(RetornaSiglaUF(cUF)), QStringLiteral("cMsg: %1 ").arg(cMsg),
                   QStringLiteral("xMsg: %1 ").arg(xMsg)});
}

// ---- TNFeConsulta ----------------------------------------------------------------------------

TNFeConsulta::TNFeConsulta(TVURiNFe &AOwner, TNotasFiscais &ANotas) : TNFeWebService(AOwner), FNotasFiscais(ANotas)
{
    TNFeConsulta::Clear();
}

void TNFeConsulta::Clear()
{
    TNFeWebService::Clear();
    Status = stNFeConsulta;
    Layout = LayNfeConsulta;
    ArqEnv = QStringLiteral("ped-sit");
    ArqResp = QStringLiteral("sit");
    limparRetorno();
    // FNFeChave is left alone here: the key is the input of the query, while the fields reset are
    // its results.
    Protocolo.clear();
    DhRecbto = QDateTime();
    RetNFeDFe.clear();
    protNFe = TProcNFe();
    retCancNFe = TRetCancNFe();
    procEventoNFe.clear();
}

void TNFeConsulta::setNFeChave(const QString &v)
{
    if (v == FNFeChave)
        return;
    const QString d = ExtraiDigitos(v);
    // The check runs on the digits alone, so a key with spaces or a prefix is accepted, and it is
    // stored in the bare form that is later compared with NumID().
    if (!ValidaChaveAcesso(d))
        throw EVURiNFeException(QStringLiteral("Chave \"") + v + QStringLiteral("\" inválida."));
    FNFeChave = d;
}

void TNFeConsulta::DefinirURL()
{
    // Family and state come from the key, not from the settings, so an invoice of another state or
    // model can be queried. The state code is the key's first two digits.
    const QString fam = familia(ExtraiModeloChave(FNFeChave).toInt());
    cUF = FNFeChave.left(2).toInt();
    double versao = VersaoDFToDbl(FPConfiguracoesNFe.Geral().VersaoDF());
    TpAmb = FPConfiguracoesNFe.WebServices().Ambiente();
    // With invoices loaded, the first one fixes environment and version, even if it is not the one
    // being queried.
    if (FNotasFiscais.Count() > 0) {
        TpAmb = FNotasFiscais.Items(0).NFe().Ide.tpAmb;
        versao = FNotasFiscais.Items(0).NFe().infNFe.Versao();
    }
    buscarServico(fam, secaoUF(cUF), TpAmb, versao);
}

void TNFeConsulta::DefinirDadosMsg()
{
    TConsSitNFe c;
    c.tpAmb = TpAmb;
    c.chNFe = FNFeChave;
    c.Versao = VersaoServico;
    c.GerarXML();
    DadosMsg = c.Gerador().ArquivoFormatoXML();
    validarPedido(DadosMsg, QStringLiteral("consSitNFe"));
}

QString TNFeConsulta::MontarUFSoap()
{
    // Uses the state taken from the key in DefinirURL, which may differ from the configured one.
    return QStringLiteral("<cUF>") + QString::number(cUF) + QStringLiteral("</cUF>");
}

bool TNFeConsulta::TratarResposta()
{
    extrairRetorno();
    TRetConsSitNFe r;
    r.Leitor.Arquivo = RetWS;
    if (!r.LerXml())
        throw EVURiNFeException(QStringLiteral("Resposta da consulta da nota ilegível"));
    lerRetorno(r);
    // The authority's key replaces the one asked for, and the search for the loaded invoice
    // further down goes by it.
    if (!r.chNfe.isEmpty())
        FNFeChave = r.chNfe;

    bool achou = false;
    // A cancellation record goes before the authorisation: its protocol and date become the
    // service's result, and achou keeps the authorisation from overwriting them.
    if (r.retCancNFe.cStat >= 1) {
        retCancNFe = r.retCancNFe;
        Protocolo = r.retCancNFe.nProt;
        DhRecbto = r.retCancNFe.dhRecbto;
        Msg = r.xMotivo;
        achou = true;
    }
    protNFe.PathNFe = r.protNFe.PathNFe;
    protNFe.PathRetConsReciNFe = r.protNFe.PathRetConsReciNFe;
    protNFe.PathRetConsSitNFe = r.protNFe.PathRetConsSitNFe;
    protNFe.tpAmb = r.protNFe.tpAmb;
    protNFe.verAplic = r.protNFe.verAplic;
    protNFe.chNFe = r.protNFe.chNFe;
    protNFe.dhRecbto = r.protNFe.dhRecbto;
    protNFe.nProt = r.protNFe.nProt;
    protNFe.digVal = r.protNFe.digVal;
    protNFe.cStat = r.protNFe.cStat;
    protNFe.xMotivo = r.protNFe.xMotivo;
    if (!r.procEventoNFe.empty()) {
        // The event list is moved out of the local answer, so from here on the events must be read
        // from the member.
        procEventoNFe = std::move(r.procEventoNFe);
        for (const auto &ev : procEventoNFe)
            for (int k = 0; k < ev->retEvento.Count(); ++k) {
                const TRetInfEvento &re = ev->retEvento[k];
                // Only cancellations affect the result; other events, such as a correction, are
                // kept in the list. With several cancellations the last one read stays.
                if (re.tpEvento != teCancelamento)
                    continue;
                Protocolo = re.nProt;
                DhRecbto = re.dhRegEvento;
                Msg = re.xMotivo;
                achou = true;
            }
    }
    // Used only when no cancellation was found, so that Protocolo shows what last decided the
    // invoice's state.
    if (!achou && !protNFe.nProt.isEmpty()) {
        Protocolo = protNFe.nProt;
        DhRecbto = protNFe.dhRecbto;
        Msg = protNFe.xMotivo;
    }
    // A cancelled invoice is also a successful query, hence the two tests. The status tested is
    // that of the answer, not that of the protocol inside it.
    const bool resultado = TVURiNFe::CstatProcessado(cStat) || TVURiNFe::CstatCancelada(cStat);
    for (int i = 0; i < FNotasFiscais.Count(); ++i)
        if (FNotasFiscais.Items(i).NumID() == FNFeChave) {
            atualizarNota(FNotasFiscais.Items(i), r, resultado);
            break;
        }
    return resultado;
}

void TNFeConsulta::atualizarNota(NotaFiscal &nota, const TRetConsSitNFe &r, bool resultado)
{
    const bool cancelada = TVURiNFe::CstatCancelada(cStat);
    // The invoice is rewritten only if the answer carried a protocol, and a cancelled one only if
    // the settings ask for it. Otherwise just its status changes.
    bool atualizar = !r.XMLprotNFe.isEmpty();
    if (cancelada && !FPConfiguracoesNFe.Geral().AtualizarXMLCancelado())
        atualizar = false;
    // Raises before the invoice is changed, as in aplicarProtocolo.
    conferirDigest(nota, r.protNFe.digVal);
    TProcNFe &proc = nota.NFe().procNFe;
    proc.cStat = cStat;
    if (atualizar) {
        proc.tpAmb = TpAmb;
        proc.verAplic = verAplic;
        proc.chNFe = FNFeChave;
        proc.dhRecbto = DhRecbto;
        proc.nProt = Protocolo;
        proc.digVal = r.protNFe.digVal;
        proc.xMotivo = XMotivo;
        // A cancelled invoice has its XML generated again from the updated data, while any other
        // keeps its present text and only gets the authority's protocol wrapped around it.
        if (cancelada && FPConfiguracoesNFe.Geral().AtualizarXMLCancelado()) {
            nota.GerarXML();
        } else {
            nota.SetXMLOriginal(envelopeNFeProc(nota, nota.XMLOriginal(), r.XMLprotNFe));
        }
    }
    RetNFeDFe.clear();
    const qsizetype a = RetWS.indexOf(QLatin1String("<procEventoNFe"));
    if (a >= 0) {
        // The events are cut from the raw answer, from the first one up to the closing root tag,
        // so they stay as the authority sent them. Without that tag the cut runs to the end of the
        // text.
        const qsizetype b = RetWS.indexOf(QLatin1String("</retConsSitNFe"), a);
        const QString eventos = RetWS.mid(a, b < 0 ? -1 : b - a);
        // Reads the invoice after the update above, so the combined file holds the new protocol.
        const auto doc = XmlDocumento::ler(nota.XMLOriginal());
        QString proc2;
        if (doc) {
            const XmlNo np = doc->grupo(QStringLiteral("nfeProc"));
            for (const XmlNo &f : np.filhos())
                proc2 += f.xml();
        }
        RetNFeDFe = kDeclaracao + QStringLiteral("<NFeDFe><procNFe versao=\"") + versao + QStringLiteral("\">") +
                    proc2 + QStringLiteral("</procNFe><procEventoNFe versao=\"") + versao + QStringLiteral("\">") +
                    eventos + QStringLiteral("</procEventoNFe></NFeDFe>");
    }
    const TArquivosConfNFe &arq = FPConfiguracoesNFe.Arquivos();
    if (resultado && arq.Salvar() && (!arq.SalvarApenasNFeProcessadas || nota.Processada())) {
        TArquivosConfNFe &arqm = FPConfiguracoesNFe.Arquivos();
        // The folder goes by issue date or by today's date, depending on EmissaoPathNFe, so one
        // invoice queried on different days may fall in different folders.
        const QDateTime data = arq.EmissaoPathNFe ? nota.NFe().Ide.dEmi : FPVURiNFe.Clock().now();
        const QString pasta = comBarra(arqm.GetPathNFe(data, nota.NFe().Emit.CNPJCPF, nota.NFe().Ide.modelo));
        if (!RetNFeDFe.isEmpty())
            gravarEm(pasta, FNFeChave + QStringLiteral("-NFeDFe.xml"), RetNFeDFe);
        // An invoice whose content was not updated is not written again, though the combined file
        // with its events may have been.
        if (atualizar)
            gravarNota(nota);
    }
}

QString TNFeConsulta::GerarMensagemLog()
{
    // The receipt date shows a fixed placeholder when there is none, where the logs of the other
    // services leave it empty.
    return linhas({QStringLiteral("Versão Layout: %1 ").arg(versao), QStringLiteral("Identificador: %1 ").arg(FNFeChave),
                   QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteToStr(TpAmb)),
                   QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic),
                   QStringLiteral("Status Código: %1 ").arg(cStat), QStringLiteral("Status Descrição: %1 ").arg(XMotivo),
                   QStringLiteral("UF: %1 ").arg(RetornaSiglaUF(cUF)), QStringLiteral("Chave Acesso: %1 ").arg(FNFeChave),
                   QStringLiteral("Recebimento: %1 ").arg(DhRecbto.isValid() ? dataHoraTexto(DhRecbto)
                                                                             : QStringLiteral("30/12/1899")),
                   QStringLiteral("Protocolo: %1 ").arg(Protocolo),
                   QStringLiteral("Digest Value: %1 ").arg(protNFe.digVal)});
}

// ---- TNFeInutilizacao ------------------------------------------------------------------------

TNFeInutilizacao::TNFeInutilizacao(TVURiNFe &AOwner) : TNFeWebService(AOwner)
{
    TNFeInutilizacao::Clear();
}

void TNFeInutilizacao::Clear()
{
    TNFeWebService::Clear();
    Status = stNFeInutilizacao;
    Layout = LayNfeInutilizacao;
    ArqEnv = QStringLiteral("ped-inu");
    ArqResp = QStringLiteral("inu");
    limparRetorno();
    dhRecbto = QDateTime();
    // Emptied so that a refused request does not leave the voiding document of an earlier one.
    XML_ProcInutNFe.clear();
}

void TNFeInutilizacao::setJustificativa(const QString &v)
{
    // Blanks at the ends are removed before counting, so they do not help to reach the 15
    // characters. FJustificativa changes only after both checks.
    const QString t = v.trimmed();
    if (t.isEmpty())
        LevantarExcecao(QStringLiteral("Informar uma Justificativa para Inutilização de numeração da Nota Fiscal "
                                       "Eletronica"));
    if (t.size() < 15)
        LevantarExcecao(QStringLiteral("A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica "
                                       "deve ter no minimo 15 caracteres"));
    FJustificativa = t;
}

QString TNFeInutilizacao::pasta() const
{
    TArquivosConfNFe &arq = FPConfiguracoesNFe.Arquivos();
    // The CNPJ takes part in the path only when the settings separate the files by it.
    return comBarra(arq.GetPathInu(arq.SepararPorCNPJ() ? CNPJ : QString()));
}

void TNFeInutilizacao::DefinirURL()
{
    VersaoServico.clear();
    URL.clear();
    // Checked here because familia would silently treat any other model as NF-e.
    if (Modelo != 55 && Modelo != 65)
        throw EVURiNFeException(QStringLiteral("Modelo Inválido: ") + QString::number(Modelo));
    const TWebServicesConf &ws = FPConfiguracoesNFe.WebServices();
    // Takes the configured state directly instead of secaoUF, so a contingency emission form does
    // not redirect the voiding.
    buscarServico(familia(Modelo), ws.UF(), ws.Ambiente(), VersaoDFToDbl(FPConfiguracoesNFe.Geral().VersaoDF()));
}

void TNFeInutilizacao::DefinirServicoEAction()
{
    // The base must run first: it fills header, MIME type and result names, which stay valid, and
    // the special case replaces only service and action.
    TNFeWebService::DefinirServicoEAction();
    // One authority named the 3.10 voiding service apart.
    const TGeralConfNFe &g = FPConfiguracoesNFe.Geral();
    if (!FLeiaute400 && FPConfiguracoesNFe.WebServices().UFCodigo() == 29 && Modelo == 55 && g.VersaoDF() == ve310 &&
        g.FormaEmissao() == teNormal) {
        Servico = MontarUrlWsdl() + QStringLiteral("NfeInutilizacao");
        SoapAction = Servico + QStringLiteral("/NfeInutilizacao");
    }
}

void TNFeInutilizacao::DefinirDadosMsg()
{
    TinutNFe m;
    CopiarOpcoesGerador(m.Gerador().Opcoes());
    m.tpAmb = FPConfiguracoesNFe.WebServices().Ambiente();
    m.cUF = FPConfiguracoesNFe.WebServices().UFCodigo();
    m.ano = Ano;
    m.CNPJ = CNPJ;
    m.modelo = Modelo;
    m.serie = Serie;
    m.nNFIni = NumeroInicial;
    m.nNFFin = NumeroFinal;
    m.xJust = Justificativa();
    m.Versao = VersaoServico;
    m.GerarXML();
    // The identifier is made while the XML is generated, so it can be read only from here on.
    ID = m.ID;
    // The signed text comes back in DadosMsg, not as a result. Its declaration is then removed,
    // because the same text is later placed inside the combined document.
    AssinarDadosMsg(m.Gerador().ArquivoFormatoXML(), QStringLiteral("inutNFe"), QStringLiteral("infInut"),
                    QStringLiteral("Falha ao assinar Inutilização Nota Fiscal Eletrônica "));
    DadosMsg = semDeclaracao(DadosMsg);
    validarPedido(DadosMsg, QStringLiteral("inutNFe"));
}

void TNFeInutilizacao::GravarEnvio()
{
    TNFeWebService::GravarEnvio();
    // A further copy in the voiding folder, on top of what the base writes.
    if (FPConfiguracoesNFe.Geral().Salvar())
        gravarEm(pasta(), PrefixoDataHora() + QLatin1Char('-') + ArqEnv + QStringLiteral(".xml"), DadosMsg);
}

void TNFeInutilizacao::GravarResposta()
{
    TNFeWebService::GravarResposta();
    if (FPConfiguracoesNFe.Geral().Salvar())
        gravarEm(pasta(), PrefixoDataHora() + QLatin1Char('-') + ArqResp + QStringLiteral(".xml"), RetWS);
}

bool TNFeInutilizacao::TratarResposta()
{
    extrairRetorno();
    TRetInutNFe r;
    r.Leitor.Arquivo = RetWS;
    if (!r.LerXml())
        throw EVURiNFeException(QStringLiteral("Resposta da inutilização ilegível"));
    lerRetorno(r);
    dhRecbto = r.dhRecbto;
    Protocolo = r.nProt;
    // Both codes produce the combined document, but only 102 counts as success below, so a 563
    // leaves the file and still returns false.
    if (cStat == 102 || cStat == 563) {
        XML_ProcInutNFe = kDeclaracao + QStringLiteral("<ProcInutNFe versao=\"") + VersaoServico +
                          QStringLiteral("\" xmlns=\"") + kNs + QStringLiteral("\">") + DadosMsg +
                          semDeclaracao(RetWS) + QStringLiteral("</ProcInutNFe>");
        const QString p = pasta();
        // The name is filled in even if saving is off, so NomeArquivo alone does not prove that a
        // file exists.
        NomeArquivo = p + nomeLivre(p, PrefixoDataHora() + QStringLiteral("-procInutNFe.xml"));
        if (FPConfiguracoesNFe.Arquivos().Salvar())
            FPVURiNFe.Gravar(NomeArquivo, XML_ProcInutNFe);
    }
    return cStat == 102;
}

QString TNFeInutilizacao::GerarMensagemLog()
{
    return linhas({QStringLiteral("Versão Layout: %1 ").arg(versao),
                   QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteToStr(TpAmb)),
                   QStringLiteral("Versão Aplicativo: %1 ").arg(verAplic),
                   QStringLiteral("Status Código: %1 ").arg(cStat), QStringLiteral("Status Descrição: %1 ").arg(xMotivo),
                   QStringLiteral("UF: %1 ").arg(RetornaSiglaUF(cUF)),
                   QStringLiteral("Recebimento: %1 ").arg(dataHoraTexto(dhRecbto))});
}

// ---- TNFeEnvEvento ---------------------------------------------------------------------------

TNFeEnvEvento::TNFeEnvEvento(TVURiNFe &AOwner, TEventoNFe &AEvento) : TNFeWebService(AOwner), FEvento(AEvento)
{
    TNFeEnvEvento::Clear();
}

void TNFeEnvEvento::Clear()
{
    TNFeWebService::Clear();
    Status = stNFeEvento;
    Layout = LayNFeEvento;
    ArqEnv = QStringLiteral("ped-eve");
    ArqResp = QStringLiteral("eve");
    limparRetorno();
    FCNPJ.clear();
    EventoRetorno = std::make_unique<TRetEventoNFe>();
}

QString TNFeEnvEvento::pasta(const QString &cnpj) const
{
    // The first event names the folder for the batch; an empty batch falls back to the
    // cancellation folder.
    const TpcnTpEvento tipo = FEvento.Evento.Count() > 0 ? FEvento.Evento[0].InfEvento.tpEvento : teCancelamento;
    return comBarra(FPConfiguracoesNFe.Arquivos().GetPathEvento(tipo, cnpj));
}

void TNFeEnvEvento::DefinirURL()
{
    // Set again on each call, since an earlier event may have left the national layout in place.
    Layout = LayNFeEvento;
    const double versao = VersaoDFToDbl(FPConfiguracoesNFe.Geral().VersaoDF());
    if (FEvento.Evento.Count() == 0)
        throw EVURiNFeException(QStringLiteral("Nenhum Evento adicionado ao Lote"));
    // The first event decides address, environment and family for the whole batch, so events for
    // different authorities do not belong in one batch.
    const TInfEvento &e = FEvento.Evento[0].InfEvento;
    FCNPJ = e.CNPJ;
    TpAmb = e.tpAmb;
    const QString chave = ExtraiDigitos(e.chNFe);
    // Positions 21 and 22 of the key hold the model, so 65 there leads to the NFC-e family.
    const QString fam = familia(chave.mid(20, 2).toInt());
    QString secao = secaoUF(chave.left(2).toInt());
    // The listed types go to the state's authority. The others go to the section AN with a layout
    // of their own, which must be set before buscarServico searches by it.
    switch (e.tpEvento) {
    case teCCe: case teCancelamento: case tePedProrrog1: case tePedProrrog2: case teCanPedProrrog1:
    case teCanPedProrrog2:
        break;
    default:
        Layout = LayNFeEventoAN;
        secao = QStringLiteral("AN");
    }
    buscarServico(fam, secao, TpAmb, versao);
}

void TNFeEnvEvento::DefinirDadosMsg()
{
    TEventoNFe lote;
    lote.idLote = idLote;
    lote.TimeZoneConf() = FPConfiguracoesNFe.WebServices().TimeZoneConf();
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        const TInfEvento &o = FEvento.Evento[i].InfEvento;
        TInfEvento &d = lote.Evento.Add().InfEvento;
        // Works on copies, so forcing the common environment does not alter the caller's events.
        d = o;
        d.tpAmb = TpAmb;
    }
    lote.Versao = VersaoServico;
    lote.GerarXML();
    const QString texto = lote.Gerador().ArquivoFormatoXML();
    // Splits the generated batch into the header before the first event and the events themselves,
    // because each event needs its own signature.
    const qsizetype ini = texto.indexOf(QLatin1String("<evento "));
    const QString cabeca = ini < 0 ? texto : texto.left(ini);
    QString resto = ini < 0 ? QString() : texto.mid(ini);
    FAssinados.clear();
    while (!resto.isEmpty() && resto.contains(QLatin1String("</evento>"))) {
        // The 9 is the length of the closing evento tag, so each cut ends just after it. With two
        // events the loop runs twice and leaves only the closing tag of the batch, which is
        // dropped here and added again below.
        const qsizetype f = resto.indexOf(QLatin1String("</evento>")) + 9;
        const QString um = resto.left(f);
        resto = resto.mid(f);
        AssinarDadosMsg(um, QStringLiteral("evento"), QStringLiteral("infEvento"),
                        QStringLiteral("Falha ao assinar o Envio de Evento "));
        // Appended in the order of the events, so index i is the signed text of event i;
        // TratarResposta depends on that.
        FAssinados.append(semDeclaracao(DadosMsg));
    }
    DadosMsg = cabeca + FAssinados.join(QString()) + QStringLiteral("</envEvento>");
    // The cancellation has its own schema; the others the generic batch.
    const TpcnTpEvento tipo = FEvento.Evento.Count() > 0 ? FEvento.Evento[0].InfEvento.tpEvento : teCancelamento;
    // The first event's type chooses the schema, so a batch mixing types is checked against the
    // schema of the first.
    validarPedido(DadosMsg, tipo == teCancelamento ? QStringLiteral("envEventoCancNFe")
                            : tipo == teCCe        ? QStringLiteral("envCCe")
                                                   : QStringLiteral("envEvento"));
    // The identifiers were created in the copies. They are brought back because TratarResposta
    // uses them in messages and file names.
    for (int i = 0; i < FEvento.Evento.Count() && i < lote.Evento.Count(); ++i)
        FEvento.Evento[i].InfEvento.id = lote.Evento[i].InfEvento.id;
}

void TNFeEnvEvento::GravarEnvio()
{
    // Does not call the base version: the files go to the event folder instead. An empty ArqEnv
    // turns the saving off, and message and SOAP envelope each have a switch of their own.
    if (ArqEnv.isEmpty())
        return;
    const QString p = pasta(FCNPJ);
    const QString pref = PrefixoDataHora() + QLatin1Char('-') + ArqEnv;
    if (FPConfiguracoesNFe.Geral().Salvar())
        gravarEm(p, pref + QStringLiteral(".xml"), DadosMsg);
    if (FPConfiguracoesNFe.WebServices().Salvar())
        gravarEm(p, pref + QStringLiteral("-soap.xml"), EnvelopeSoap);
}

void TNFeEnvEvento::GravarResposta()
{
    if (ArqResp.isEmpty())
        return;
    const QString p = pasta(FCNPJ);
    const QString pref = PrefixoDataHora() + QLatin1Char('-') + ArqResp;
    if (FPConfiguracoesNFe.Geral().Salvar())
        gravarEm(p, pref + QStringLiteral(".xml"), RetWS);
    if (FPConfiguracoesNFe.WebServices().Salvar())
        gravarEm(p, pref + QStringLiteral("-soap.xml"), RetornoWS);
}

bool TNFeEnvEvento::TratarResposta()
{
    FEvento.idLote = idLote;
    extrairRetorno();
    TRetEventoNFe &r = *EventoRetorno;
    r.Leitor.Arquivo = RetWS;
    if (!r.LerXml())
        throw EVURiNFeException(QStringLiteral("Resposta do envio de evento ilegível"));
    cStat = r.cStat;
    xMotivo = r.xMotivo;
    TpAmb = r.tpAmb;
    Msg = xMotivo;
    // Any status but 128 means that the batch was not processed, so there are no single results to
    // read.
    if (cStat != 128)
        return false;

    // The answer's items, as parsed, for the distribution files.
    const auto docRet = XmlDocumento::ler(RetWS);
    const QList<XmlNo> infRet = docRet ? docRet->raiz().todos(QStringLiteral("infEvento")) : QList<XmlNo>();
    const QString V = FPVURiNFe.LerVersaoDeParams(LayNFeEvento);
    QStringList recusados;
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        TInfEventoCollectionItem &item = FEvento.Evento[i];
        int j = -1;
        // Answers are found by key, taking the first that matches, so their order may differ from
        // that of the events sent.
        for (int k = 0; k < r.retEvento.Count() && j < 0; ++k)
            if (r.retEvento[k].chNFe == item.InfEvento.chNFe)
                j = k;
        // An event the authority left out is counted as refused, and the loop goes on to report
        // the others.
        if (j < 0) {
            recusados.append(QStringLiteral("Evento %1: sem resposta do autorizador").arg(item.InfEvento.id));
            continue;
        }
        TRetInfEvento &ret = r.retEvento[j];
        TRetInfEvento &ri = item.RetInfEvento;
        ri.tpAmb = ret.tpAmb;
        ri.nProt = ret.nProt;
        ri.dhRegEvento = ret.dhRegEvento;
        ri.cStat = ret.cStat;
        ri.xMotivo = ret.xMotivo;
        // A refused event keeps its status and reason but no XML, so a filled XML marks an event
        // that was registered.
        if (!EventoVinculado(ret.cStat)) {
            ri.XML.clear();
            ret.XML.clear();
            recusados.append(QStringLiteral("Evento %1: %2 - %3").arg(item.InfEvento.id).arg(ret.cStat).arg(ret.xMotivo));
            continue;
        }
        // Values stay as escaped XML: the text is composed of parsed elements, never decoded.
        const QString proc = QStringLiteral("<procEventoNFe versao=\"") + V + QStringLiteral("\" xmlns=\"") + kNs +
                             QStringLiteral("\">") + FAssinados.value(i) + QStringLiteral("<retEvento versao=\"") + V +
                             QStringLiteral("\">") + (j < infRet.size() ? infRet.at(j).xml() : ret.XML) +
                             QStringLiteral("</retEvento></procEventoNFe>");
        if (FPConfiguracoesNFe.Arquivos().Salvar()) {
            // Filed under the CNPJ of this event, while the request files use that of the first
            // one.
            const QString p = pasta(item.InfEvento.CNPJ);
            const QString nome = p + nomeLivre(p, ExtraiDigitos(item.InfEvento.id) + QStringLiteral("-procEventoNFe.xml"));
            FPVURiNFe.Gravar(nome, proc);
            ret.NomeArquivo = nome;
            ri.NomeArquivo = nome;
        }
        // Set on both the answer and the caller's event, whether or not a file was written.
        ret.XML = proc;
        ri.XML = proc;
    }
    if (!recusados.isEmpty()) {
        // The batch was processed, but what decides is each event's own status.
        Msg = recusados.join(QStringLiteral("\r\n"));
        // One refusal makes the batch return false even though the other events are registered and
        // saved, so the caller must look at each event before sending again.
        return false;
    }
    return true;
}

QString TNFeEnvEvento::GerarMensagemLog()
{
    QStringList l = {QStringLiteral("Versão Layout: %1 ").arg(EventoRetorno->versao),
                     QStringLiteral("Ambiente: %1 ").arg(TipoAmbienteToStr(EventoRetorno->tpAmb)),
                     QStringLiteral("Versão Aplicativo: %1 ").arg(EventoRetorno->verAplic),
                     QStringLiteral("Status Código: %1 ").arg(cStat),
                     QStringLiteral("Status Descrição: %1 ").arg(xMotivo)};
    // Shows the time of the first answer only, and leaves the line out if there was none.
    if (EventoRetorno->retEvento.Count() > 0)
        l.append(QStringLiteral("Recebimento: %1 ").arg(dataHoraTexto(EventoRetorno->retEvento[0].dhRegEvento)));
    return linhas(l);
}

// ---- TWebServices ----------------------------------------------------------------------------

TWebServices::TWebServices(TVURiNFe &AOwner)
    : FVURiNFe(AOwner), FStatusServico(std::make_unique<TNFeStatusServico>(AOwner)),
      FEnviar(std::make_unique<TNFeRecepcao>(AOwner, AOwner.NotasFiscais())),
      FRetorno(std::make_unique<TNFeRetRecepcao>(AOwner, AOwner.NotasFiscais())),
      FConsulta(std::make_unique<TNFeConsulta>(AOwner, AOwner.NotasFiscais())),
      FInutilizacao(std::make_unique<TNFeInutilizacao>(AOwner)),
      FEnvEvento(std::make_unique<TNFeEnvEvento>(AOwner, AOwner.EventoNFe()))
{
}

TWebServices::~TWebServices() = default;

// Sends the batch and, in asynchronous mode, waits for its result. Failure at either stage raises
// with that service's message, so a returned value is true.
bool TWebServices::Envia(const QString &ALote, bool ASincrono)
{
    FEnviar->Lote = ALote;
    FEnviar->Sincrono = ASincrono;
    if (!FEnviar->Executar())
        FVURiNFe.GerarException(FEnviar->Msg);
    // The synchronous answer already brought the protocol and was applied to the invoice, so there
    // is no receipt to query.
    if (ASincrono)
        return true;
    FRetorno->Recibo = FEnviar->Recibo;
    // The batch receipt's own average time replaces the stored pause, within its bound.
    const TWebServicesConf &ws = FVURiNFe.Configuracoes().WebServices();
    // An average of 4 seconds gives 4000 milliseconds, cut to the maximum. If adjustment is off,
    // -1 tells the receipt query to use the configured pause.
    FRetorno->EsperaInicial =
        ws.AjustaAguardaConsultaRet()
            ? int(qBound<qint64>(0, qint64(FEnviar->TMed) * 1000, qint64(ws.AguardarConsultaRetMaximo())))
            : -1;
    if (!FRetorno->Executar())
        FVURiNFe.GerarException(FRetorno->Msg);
    return true;
}

void TWebServices::Inutiliza(const QString &CNPJ, const QString &AJustificativa, int Ano, int Modelo, int Serie,
                             int NumeroInicial, int NumeroFinal)
{
    // Only the digits are checked and passed on, so a CNPJ typed with punctuation is accepted.
    const QString d = ExtraiDigitos(CNPJ);
    if (!VerificaCNPJ(d))
        throw EVURiNFeException(QStringLiteral("CNPJ: ") + d + QStringLiteral(", inválido."));
    TNFeInutilizacao &s = *FInutilizacao;
    s.CNPJ = d;
    s.Modelo = Modelo;
    s.Serie = Serie;
    s.Ano = Ano;
    s.NumeroInicial = NumeroInicial;
    s.NumeroFinal = NumeroFinal;
    // Goes through the setter for its length check, which raises before anything is sent.
    s.setJustificativa(AJustificativa);
    if (!s.Executar())
        FVURiNFe.GerarException(s.Msg);
}
