/*
 * Holds the electronic invoices being worked on and takes each one through loading, writing,
 * signing, checking, saving and printing. A note keeps its fields in FNFe beside two texts,
 * FXMLOriginal and FXMLAssinado, which SetXMLOriginal fills together from a new text. Signing
 * writes the fields out again first, and validation asks for the signed text, so it signs when
 * there is none. The list owns its notes, splits a text with several documents into one note each,
 * and signs or validates them in order. Settings, certificate work and storage are reached through
 * the component behind the list.
 */
#include "nfe/model/VURiNFeNotasFiscais.h"

#include "dfe/fdocAuxiliar.h"
#include "dfe/fdocLeitor.h"
#include "nfe/ws/VURiNFe.h"
#include "nfe/xml/fdocNFeR.h"
#include "nfe/xml/fdocNFeW.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

const QString kDeclaracaoUTF8 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// The encoding named by a declaration at the start of the text, either quote; empty when none.
QString codificacaoDeclarada(QStringView inicio)
{
    if (!inicio.startsWith(QLatin1String("<?xml")))
        return QString();
    // The search ends with the declaration, so an "encoding=" further down in the document is not
    // picked up.
    const qsizetype fim = inicio.indexOf(QLatin1String("?>"));
    // The \1 demands the same quote at the end as at the start; the name itself is the second
    // capture.
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*([\"'])([A-Za-z0-9._:-]+)\\1"));
    const auto m = re.match(inicio.left(fim < 0 ? inicio.size() : fim).toString());
    return m.hasMatch() ? m.captured(2) : QString();
}

// Declarations and comments before a document's root.
void tiraPrologo(QString &s)
{
    // Loops because a byte-order mark, declarations and comments can follow one another, with
    // blanks between them. An unclosed declaration or comment has to return, as the text would
    // stop getting shorter and the loop would not end.
    for (;;) {
        s = s.trimmed();
        if (s.startsWith(QChar(0xFEFF)))
            s.remove(0, 1);
        else if (s.startsWith(QLatin1String("<?"))) {
            const qsizetype f = s.indexOf(QLatin1String("?>"));
            if (f < 0)
                return;
            s.remove(0, f + 2);
        } else if (s.startsWith(QLatin1String("<!--"))) {
            const qsizetype f = s.indexOf(QLatin1String("-->"));
            if (f < 0)
                return;
            s.remove(0, f + 3);
        } else
            return;
    }
}

QString nomeDaRaiz(const QString &s)
{
    if (!s.startsWith(QLatin1Char('<')))
        return QString();
    // Reads from behind the "<" to the first blank, ">" or "/", so "<nfeProc versao=..." gives
    // "nfeProc". The caller must have removed the prologue, or the name found would be that of a
    // declaration.
    qsizetype k = 1;
    while (k < s.size() && !s.at(k).isSpace() && s.at(k) != QLatin1Char('>') && s.at(k) != QLatin1Char('/'))
        ++k;
    return s.mid(1, k - 1);
}

QString mensagemDe(const std::exception &e)
{
    if (const auto *ex = dynamic_cast<const Exception *>(&e))
        return ex->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

// ---- NotaFiscal ------------------------------------------------------------------------------

NotaFiscal::NotaFiscal(TNotasFiscais &Collection)
    : FCollection(Collection), FNFe(std::make_unique<TNFe>()), FNFeW(std::make_unique<TNFeW>(*FNFe)),
      FNFeR(std::make_unique<TNFeR>(*FNFe))
{
    aplicarPadroes(*FNFe);
}

NotaFiscal::~NotaFiscal()
{
    // Writer and reader were built on *FNFe, so they go before the document they refer to.
    FNFeW.reset();
    FNFeR.reset();
    FNFe.reset();
}

TVURiNFe &NotaFiscal::componente() const
{
    return FCollection.VURiNFe();
}

void NotaFiscal::aplicarPadroes(TNFe &n) const
{
    // LerXML applies these values to its fresh document too, before the reader runs over it.
    TConfiguracoesNFe &conf = componente().Configuracoes();
    n.Ide.modelo = conf.Geral().ModeloDFCodigo();
    n.infNFe.setVersao(VersaoDFToDbl(conf.Geral().VersaoDF()));
    n.Ide.tpNF = tnSaida;
    n.Ide.indPag = ipVista;
    n.Ide.verProc = QStringLiteral("VURiNFe");
    n.Ide.tpAmb = conf.WebServices().Ambiente();
    n.Ide.tpEmis = conf.Geral().FormaEmissao();
    n.Emit.EnderEmit.xPais = QStringLiteral("BRASIL");
    n.Emit.EnderEmit.cPais = 1058;
    n.Emit.EnderEmit.nro = QStringLiteral("SEM NUMERO");
    n.Dest.EnderDest.xPais = QStringLiteral("BRASIL");
    n.Dest.EnderDest.cPais = 1058;
}

void NotaFiscal::SetXMLOriginal(const QString &AXML)
{
    QString t = AXML;
    // The mark has to go first, because the test for a declaration looks at the very start of the
    // text.
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    if (t.startsWith(QLatin1String("<?xml"))) {
        // The text is Unicode here and becomes UTF-8 bytes when written: any other declared
        // code page would contradict them, and a second declaration would break the document.
        if (codificacaoDeclarada(t).compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0) {
            const qsizetype f = t.indexOf(QLatin1String("?>"));
            t = kDeclaracaoUTF8 + (f < 0 ? QString() : t.mid(f + 2));
        }
    } else {
        t.prepend(kDeclaracaoUTF8);
    }
    FXMLOriginal = t;
    // A text counts as signed as soon as it contains a Signature element; whether the signature
    // verifies is not tested here. An unsigned text empties FXMLAssinado, so the next XMLAssinado
    // call signs.
    FXMLAssinado = t.contains(QLatin1String("<Signature")) ? t : QString();
}

QString NotaFiscal::XMLAssinado()
{
    // Asking for the text can therefore change the note: Assinar writes the fields again, replaces
    // the signature and may throw.
    if (FXMLAssinado.isEmpty())
        Assinar();
    return FXMLAssinado;
}

bool NotaFiscal::Confirmada() const
{
    return TVURiNFe::CstatConfirmada(FNFe->procNFe.cStat);
}

bool NotaFiscal::Processada() const
{
    return TVURiNFe::CstatProcessado(FNFe->procNFe.cStat);
}

bool NotaFiscal::Denegada() const
{
    return TVURiNFe::CstatDenegada(FNFe->procNFe.cStat);
}

QString NotaFiscal::NumID() const
{
    return ExtraiDigitos(FNFe->infNFe.ID);
}

bool NotaFiscal::gerar(bool aposInfNFe)
{
    TConfiguracoesNFe &conf = componente().Configuracoes();
    // The options are copied from the settings at each run, so a changed setting takes effect with
    // the next text written.
    TGeradorOpcoes &o = FNFeW->Gerador().Opcoes();
    o.FormatoAlerta = conf.Geral().FormatoAlerta();
    o.RetirarAcentos = conf.Geral().RetirarAcentos();
    o.RetirarEspacos = conf.Geral().RetirarEspacos();
    // The component's zone goes to this note's writer only.
    FNFeW->TimeZoneConf() = conf.WebServices().TimeZoneConf();
    const bool ok = aposInfNFe ? FNFeW->GerarXmlAposInfNFe() : FNFeW->GerarXml();
    // Alerts do not throw here. They replace those of the previous run, and Validar adds them to
    // its message when the schema check fails.
    FAlertas = FNFeW->Gerador().ListaDeAlertas().join(QStringLiteral("\r\n"));
    return ok;
}

QString NotaFiscal::GerarXML()
{
    const QString idAntigo = FNFe->infNFe.ID;
    gerar();
    SetXMLOriginal(FNFeW->Gerador().ArquivoFormatoXML());
    // When writing has changed the id, a file name given earlier no longer fits the key. The note
    // is renamed after the new key and stays in the same folder.
    if (!NomeArq.isEmpty() && idAntigo != FNFe->infNFe.ID)
        NomeArq = CalcularNomeArquivoCompleto(QString(), QFileInfo(NomeArq).path());
    return FXMLOriginal;
}

void NotaFiscal::ConferirXML()
{
    // Runs the writer for its alerts; the text it makes is not taken over, so FXMLOriginal and a
    // signature loaded with it stay as they were.
    gerar();
}

void NotaFiscal::Assinar()
{
    TVURiNFe &c = componente();
    TConfiguracoesNFe &conf = c.Configuracoes();
    TNFe &n = *FNFe;
    // The certificate is compared with the issuer's CNPJ before anything is changed, so an
    // exception here leaves the note as it was.
    c.SSL().ValidarCNPJCertificado(n.Emit.CNPJCPF);

    // A note signed before is signed anew from its fields: the old signature and QR code go.
    n.signature.Clear();
    n.infNFeSupl = TinfNFeSupl();
    GerarXML();
    const QString assinado = c.SSL().Assinar(FXMLOriginal, QStringLiteral("NFe"), QStringLiteral("infNFe"));

    // The signature's fields, read from what follows infNFe (the signature comes first there).
    const qsizetype fimInfNFe = assinado.indexOf(QLatin1String("</infNFe>"));
    TLeitor L;
    L.setArquivo(fimInfNFe < 0 ? assinado : assinado.mid(fimInfNFe));
    L.setGrupo(L.Arquivo());
    // The model needs these values for the steps below: the QR code takes the digest, and writing
    // the part after infNFe again takes the signature.
    n.signature.URI = L.rAtributo(QStringLiteral("URI"), QStringLiteral("<Reference")).toString();
    n.signature.DigestValue = L.rCampo(tcEsp, QStringLiteral("DigestValue")).toString();
    n.signature.SignatureValue = L.rCampo(tcEsp, QStringLiteral("SignatureValue")).toString();
    n.signature.X509Certificate = L.rCampo(tcEsp, QStringLiteral("X509Certificate")).toString();

    QString final_ = assinado;
    // Model 65 is the NFC-e. Its QR code is built from the digest, so it cannot exist before
    // signing; it is placed after infNFe and leaves the signed part as it is.
    if (n.Ide.modelo == 65 && conf.Geral().IncluirQRCodeXMLNFCe()) {
        // The recipient as the document carries it, so that the QR code and the XML agree.
        QString cDest;
        bool estrangeiro = false;
        const qsizetype iDest = assinado.indexOf(QLatin1String("<dest>"));
        const qsizetype fDest = iDest < 0 ? -1 : assinado.indexOf(QLatin1String("</dest>"), iDest);
        // Without a recipient both positions are -1, and without a closing tag fDest is -1, so the
        // block is skipped and cDest stays empty.
        if (fDest > iDest) {
            TLeitor D;
            // The 7 is the length of "</dest>", which makes the cut hold the whole element.
            D.setArquivo(assinado.mid(iDest, fDest + 7 - iDest));
            D.setGrupo(D.Arquivo());
            cDest = D.rCampo(tcEsp, QStringLiteral("idEstrangeiro")).toString();
            // Judged by the tag and not by its content: an empty idEstrangeiro still marks a
            // foreign consumer, while cDest falls back to the CNPJ or CPF.
            estrangeiro = assinado.mid(iDest, fDest - iDest).contains(QLatin1String("<idEstrangeiro"));
            if (cDest.isEmpty())
                cDest = D.rCampoCNPJCPF();
        }
        try {
            n.infNFeSupl.qrCode = c.GetURLQRCode(n.Ide.cUF, n.Ide.tpAmb, NumID(), cDest, n.Ide.dEmi,
                                                 n.Total.ICMSTot.vNF, n.Total.ICMSTot.vICMS, n.signature.DigestValue,
                                                 n.infNFe.Versao(), estrangeiro);
            // The small tolerance keeps a version held as a double from missing the 4.0 limit
            // through rounding.
            if (n.infNFe.Versao() >= 4.0 - 1e-9) {
                n.infNFeSupl.urlChave = c.GetURLChaveNFCe(n.Ide.cUF, n.Ide.tpAmb);
                // The 4.00 document names it; no address is made up here.
                if (n.infNFeSupl.urlChave.trimmed().isEmpty())
                    throw EVURiNFeException(QStringLiteral("Endereço de consulta da NFC-e por chave (URL-ConsultaNFCe) "
                                                           "não informado para a UF %1 na tabela de serviços")
                                                .arg(CodigoUFToUF(n.Ide.cUF)));
            }
        } catch (...) {
            // The note goes back to unsigned before the exception travels on; otherwise a
            // signature without its QR code, or the signed text of an earlier run, would pass for
            // the finished result.
            n.signature.Clear();
            n.infNFeSupl = TinfNFeSupl();
            FXMLAssinado.clear();
            throw;
        }
        // infNFe is the text just signed: only what follows it is written again.
        gerar(true);
        final_ = FNFeW->Gerador().ArquivoFormatoXML();
        if (!final_.startsWith(QLatin1String("<?xml")))
            final_.prepend(kDeclaracaoUTF8);
    }

    // The text kept is the one the authority will check: it must verify as it stands.
    QString msg;
    if (!c.SSL().VerificarAssinatura(final_, msg, QStringLiteral("infNFe"))) {
        n.signature.Clear();
        n.infNFeSupl = TinfNFeSupl();
        FXMLAssinado.clear();
        throw EVURiNFeException(QStringLiteral("A assinatura da nota %1 não confere com o texto gerado: %2")
                                    .arg(n.Ide.nNF)
                                    .arg(msg));
    }
    SetXMLOriginal(final_);
    // SetXMLOriginal has just put the final text into FXMLAssinado, declaration included. Copying
    // it from there gives Validar the exact text to compare with.
    FXMLVerificado = FXMLAssinado;

    // With SalvarApenasNFeProcessadas set nothing is stored here, since a note that has just been
    // signed has no answer from the authority yet.
    if (conf.Arquivos().Salvar() && !conf.Arquivos().SalvarApenasNFeProcessadas)
        c.Gravar(CalcularNomeArquivoCompleto(NomeArq), FXMLAssinado);
}

void NotaFiscal::Validar()
{
    TVURiNFe &c = componente();
    const TNFe &n = *FNFe;
    const QString xml = XMLAssinado();

    QString declaracao;
    const qsizetype d = xml.indexOf(QLatin1String("<?"));
    if (d >= 0) {
        const qsizetype f = xml.indexOf(QLatin1String("?>"), d);
        if (f >= 0)
            declaracao = xml.mid(d, f + 2 - d);
    }
    // The checks get the NFe element alone with the declaration in front, so a wrapper such as
    // nfeProc is cut off. The 6 is the length of "</NFe>". If no such element is found, the whole
    // text is used.
    QString nota = xml;
    const qsizetype i = xml.indexOf(QLatin1String("<NFe xmlns"));
    const qsizetype j = i < 0 ? -1 : xml.indexOf(QLatin1String("</NFe>"), i);
    if (i >= 0 && j >= 0)
        nota = declaracao + xml.mid(i, j + 6 - i);

    bool ok = false;
    const TpcnVersaoDF versao = DblToVersaoDF(ok, n.infNFe.Versao());
    const TpcnModeloDF modelo = n.Ide.modelo == 65 ? moNFCe : moNFe;
    const TLayOut layout = TVURiNFe::EhAutorizacao(versao, modelo, n.Ide.cUF) ? LayNfeAutorizacao : LayNfeRecepcao;
    const QString schema = c.GerarNomeArqSchema(layout, n.infNFe.Versao());

    QString erro;
    if (!c.SSL().Validar(nota, schema, erro)) {
        // Two messages are kept: a short one with the note's number and the writer's alerts, and a
        // full one that adds the schema error. The setting decides which of them is thrown, and
        // both stay readable afterwards.
        FErroValidacao = QStringLiteral("Falha na validação dos dados da nota: ") + QString::number(n.Ide.nNF) +
                         QStringLiteral("\r\n") + FAlertas;
        FErroValidacaoCompleto = FErroValidacao + QStringLiteral("\r\n") + erro;
        throw EVURiNFeException(c.Configuracoes().Geral().ExibirErroSchema() ? FErroValidacaoCompleto
                                                                             : FErroValidacao);
    }
    // A text changed after signing is refused by the authority (297): say so before sending.
    // The very text Assinar checked needs no second check.
    QString msg;
    // The whole texts are compared, so a single changed character leads to a check, and so does a
    // note that was loaded already signed, because FXMLVerificado is filled by Assinar.
    if (xml != FXMLVerificado && !c.SSL().VerificarAssinatura(nota, msg, QStringLiteral("infNFe"))) {
        FErroValidacao = QStringLiteral("Assinatura digital inválida na nota: ") + QString::number(n.Ide.nNF) +
                         QStringLiteral(" (Rejeição 297: Assinatura difere do calculado)");
        FErroValidacaoCompleto = FErroValidacao + QStringLiteral("\r\n") + msg;
        throw EVURiNFeException(FErroValidacaoCompleto);
    }
}

QString NotaFiscal::CalcularNomeArquivoCompleto(QString NomeArquivo, QString PathArquivo)
{
    if (NomeArquivo.isEmpty()) {
        // Without a key there is nothing to name the file by, and several such notes would all end
        // up as "-nfe.xml".
        if (NumID().isEmpty())
            throw EVURiNFeException(QStringLiteral("ID Inválido. Impossível Salvar XML"));
        NomeArquivo = NumID() + QStringLiteral("-nfe.xml");
    }
    NomeArquivo.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A name that already holds a folder is complete, and PathArquivo is ignored. Backslashes were
    // turned round first so that Windows paths are recognised too.
    if (NomeArquivo.contains(QLatin1Char('/')))
        return NomeArquivo;
    if (PathArquivo.isEmpty()) {
        TVURiNFe &c = componente();
        TArquivosConfNFe &arq = c.Configuracoes().Arquivos();
        // The setting decides whether the folder is chosen by the issue date or by the component's
        // clock, so with the clock a note saved again on a later day may go elsewhere.
        const QDateTime data = arq.EmissaoPathNFe ? FNFe->Ide.dEmi : c.Clock().now();
        PathArquivo = arq.GetPathNFe(data, FNFe->Emit.CNPJCPF, FNFe->Ide.modelo);
    }
    PathArquivo.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!PathArquivo.endsWith(QLatin1Char('/')))
        PathArquivo += QLatin1Char('/');
    return PathArquivo + NomeArquivo;
}

bool NotaFiscal::GravarXML(const QString &NomeArquivo, const QString &PathArquivo)
{
    // An existing text is saved as it stands; the fields are written out when there is none.
    // Changes made to the fields since then reach the file after GerarXML or Assinar has run.
    if (FXMLOriginal.isEmpty())
        GerarXML();
    NomeArq = CalcularNomeArquivoCompleto(NomeArquivo, PathArquivo);
    return componente().Gravar(NomeArq, FXMLOriginal);
}

bool NotaFiscal::LerXML(const QString &AXML)
{
    // Reads into a separate document, so an exception from the reader leaves the note untouched.
    // The result is then copied into *FNFe instead of exchanging the pointer, because the writer
    // and reader were built on that object. A false return still replaces the fields and the text.
    auto novo = std::make_unique<TNFe>();
    aplicarPadroes(*novo);
    TNFeR leitor(*novo);
    leitor.Leitor().setArquivo(AXML);
    const bool ok = leitor.LerXml();
    *FNFe = *novo;
    SetXMLOriginal(AXML);
    return ok;
}

void NotaFiscal::Imprimir()
{
    TVURiNFeDANFEClass *danfe = componente().DANFE();
    if (!danfe)
        throw EVURiNFeException(QStringLiteral("Componente DANFE não associado."));
    danfe->ImprimirDANFE(*this);
}

// ---- TNotasFiscais ---------------------------------------------------------------------------

TNotasFiscais::TNotasFiscais(TVURiNFe &AOwner) : FVURiNFe(AOwner) {}

TNotasFiscais::~TNotasFiscais() = default;

NotaFiscal &TNotasFiscais::Add()
{
    // Each note has its own allocation, so references handed out earlier stay valid when the
    // vector grows.
    FItens.push_back(std::make_unique<NotaFiscal>(*this));
    return *FItens.back();
}

NotaFiscal &TNotasFiscais::Items(int i) const
{
    if (i < 0 || i >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
    return *FItens[size_t(i)];
}

void TNotasFiscais::Assinar()
{
    // The first note that throws ends the loop: those before it stay signed and those after it are
    // not reached.
    for (auto &n : FItens)
        n->Assinar();
}

void TNotasFiscais::Validar()
{
    for (auto &n : FItens)
        n->Validar();
}

void TNotasFiscais::ImprimirPDF()
{
    throw EVURiNFeException(QStringLiteral("Componente DANFE não associado."));
}

QString TNotasFiscais::DecodificarXML(const QByteArray &bytes)
{
    // A byte-order mark wins over any declaration. For UTF-8 its three bytes are cut off before
    // decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The mark stays in the bytes here, since the decoder reads the byte order from it.
        QStringDecoder dec(QStringDecoder::Utf16);
        return dec.decode(bytes);
    }
    // Latin-1 gives every byte a character, so an ASCII declaration can be read before the real
    // encoding is known.
    const QString cod = codificacaoDeclarada(QString::fromLatin1(bytes.left(200)));
    if (!cod.isEmpty() && cod.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0 &&
        cod.compare(QLatin1String("utf8"), Qt::CaseInsensitive) != 0) {
        QStringDecoder dec(cod.toLatin1().constData());
        // An encoding that Qt cannot provide falls back to Latin-1, which decodes any byte without
        // an error.
        if (dec.isValid())
            return dec.decode(bytes);
        return QString::fromLatin1(bytes);
    }
    // Stateless makes a sequence cut off at the very end count as an error instead of being kept
    // for a next call. A text that declares UTF-8 keeps this decoding even when it has errors.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString t = dec.decode(bytes);
    // Undeclared 8-bit files exist: bytes that are no UTF-8 are taken as Latin-1.
    return dec.hasError() && cod.isEmpty() ? QString::fromLatin1(bytes) : t;
}

bool TNotasFiscais::carregar(const QString &texto, bool AGerarNFe, int &adicionadas)
{
    QString resto = texto;
    tiraPrologo(resto);
    int numero = 0;
    static const QString fimNFe = QStringLiteral("</NFe>");
    while (resto.contains(fimNFe)) {
        // The root decides where to cut: a wrapped document has its "</NFe>" in the middle and the
        // protocol after it, so cutting there would lose the protocol and leave it at the head of
        // the next document.
        const QString raiz = nomeDaRaiz(resto);
        // Each document ends at its own root's end tag.
        const QString fim = raiz == QLatin1String("nfeProc") || raiz == QLatin1String("procNFe")
                                ? QStringLiteral("</") + raiz + QLatin1Char('>')
                                : fimNFe;
        const qsizetype p = resto.indexOf(fim);
        if (p < 0)
            break;
        const QString doc = resto.left(p + fim.size());
        resto = resto.mid(p + fim.size());
        // The next document may bring its own declaration, which has to go before its root can be
        // named.
        tiraPrologo(resto);
        ++numero;

        // A note joins the list after it has been read and checked. If the third document fails,
        // the first two stay in the list and the message names number 3.
        auto nota = std::make_unique<NotaFiscal>(*this);
        try {
            nota->LerXML(doc);
            if (AGerarNFe)
                nota->ConferirXML();
        } catch (const std::exception &e) {
            static const QRegularExpression reId(QStringLiteral("Id\\s*=\\s*[\"']([^\"']*)[\"']"));
            // The Id is searched in the raw text, because after a failed read the note's fields
            // cannot be relied on to hold it.
            const auto m = reId.match(doc);
            const QString id = m.hasMatch() ? QStringLiteral(" (") + m.captured(1) + QLatin1Char(')') : QString();
            // The number is filled in first; the id and the message then go in together, so a "%1"
            // or "%2" inside either of them is not taken for a placeholder.
            throw EVURiNFeException(QStringLiteral("Documento %1%2 não pôde ser lido: %3")
                                        .arg(numero)
                                        .arg(id, mensagemDe(e)));
        }
        FItens.push_back(std::move(nota));
        ++adicionadas;
    }
    return adicionadas > 0;
}

bool TNotasFiscais::LoadFromString(const QString &AXMLString, bool AGerarNFe)
{
    int adicionadas = 0;
    return carregar(AXMLString, AGerarNFe, adicionadas);
}

bool TNotasFiscais::LoadFromFile(const QString &CaminhoArquivo, bool AGerarNFe)
{
    QFile f(CaminhoArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EVURiNFeException(QStringLiteral("Não foi possível abrir o arquivo ") + CaminhoArquivo + QStringLiteral(": ") +
                                f.errorString());
    const QString texto = DecodificarXML(f.readAll());
    const int antes = Count();
    int adicionadas = 0;
    // Runs on both ways out, since notes read before a failure stay in the list and need their
    // file name too. Starting at antes leaves the names of notes loaded earlier alone.
    auto nomear = [&] {
        for (int i = antes; i < Count(); ++i)
            FItens[size_t(i)]->NomeArq = CaminhoArquivo;
    };
    try {
        carregar(texto, AGerarNFe, adicionadas);
    } catch (...) {
        nomear();
        throw;
    }
    nomear();
    return adicionadas > 0;
}
