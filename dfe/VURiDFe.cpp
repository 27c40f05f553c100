/*
 * Shared base for the fiscal document components: it passes the configuration to the SSL object,
 * finds service addresses, saves XML and chooses schema files. An address query goes through
 * LerServicoDeParams, which names the section, to LerServicoChaveDeParams, which picks the version
 * and loads the service table on first use. The version travels by reference, going in as the one
 * requested and coming out as the one found. Errors while saving pass through GerarException,
 * where the log callback may mark them as handled and so suppress the throw.
 */
#include "dfe/VURiDFe.h"

#include "dfe/VURiDFeUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

// ---- TMemIniServicos ---------------------------------------------------------------------------

void TMemIniServicos::SetStrings(const QStringList &linhas)
{
    // Replaces the earlier table. Blank lines, comments starting with a semicolon, entries before
    // the first section and lines without a key are skipped.
    m_secoes.clear();
    Secao *atual = nullptr;
    for (const QString &bruta : linhas) {
        const QString l = bruta.trimmed();
        if (l.isEmpty() || l.startsWith(QLatin1Char(';')))
            continue;
        if (l.startsWith(QLatin1Char('[')) && l.endsWith(QLatin1Char(']'))) {
            const QString nome = l.mid(1, l.size() - 2).trimmed();
            atual = nullptr;
            // A repeated header, compared without case, continues the earlier section, so its keys
            // are merged.
            for (Secao &s : m_secoes)
                if (s.nome.compare(nome, Qt::CaseInsensitive) == 0)
                    atual = &s;
            if (!atual) {
                m_secoes.append(Secao{nome, {}});
                // Taken after the append, which may move the elements and invalidate older
                // pointers.
                atual = &m_secoes.last();
            }
            continue;
        }
        // The first equals sign splits the line, so an address that contains further ones stays
        // whole.
        const int eq = l.indexOf(QLatin1Char('='));
        if (!atual || eq <= 0)
            continue;
        atual->chaves.append({l.left(eq).trimmed(), l.mid(eq + 1).trimmed()});
    }
}

// The pointer refers into the table and is valid only until the next SetStrings.
const TMemIniServicos::Secao *TMemIniServicos::secao(const QString &nome) const
{
    for (const Secao &s : m_secoes)
        if (s.nome.compare(nome, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

bool TMemIniServicos::SectionExists(const QString &nome) const
{
    return secao(nome) != nullptr;
}

QStringList TMemIniServicos::ReadSection(const QString &nome) const
{
    QStringList r;
    if (const Secao *s = secao(nome))
        for (const auto &kv : s->chaves)
            r.append(kv.first);
    return r;
}

// The first of several equal keys wins. The default is for a missing section or key; a key present
// with an empty value returns that empty value.
QString TMemIniServicos::ReadString(const QString &nome, const QString &chave, const QString &padrao) const
{
    if (const Secao *s = secao(nome))
        for (const auto &kv : s->chaves)
            if (kv.first.compare(chave, Qt::CaseInsensitive) == 0)
                return kv.second;
    return padrao;
}

// ---- TVURiDFe ----------------------------------------------------------------------------------

TVURiDFe::TVURiDFe(CriadorConfiguracoes criador)
{
    FSSL = std::make_unique<TDFeSSL>();
    // The creator receives this object while it is still under construction, so it may rely on
    // little more than the SSL object made above.
    FPConfiguracoes = criador ? criador(*this) : std::make_unique<TConfiguracoes>(this);
    FPConfiguracoes->Criar();
    const TConfiguracoes &c = *FPConfiguracoes;
    FSSL->setArquivoPFX(c.Certificados().ArquivoPFX());
    FSSL->setDadosPFX(c.Certificados().DadosPFX());
    // During construction a call resolves to this class's version, even if a derived class
    // overrides it.
    FSSL->setNameSpaceURI(GetNameSpaceURI());
    FSSL->setNumeroSerie(c.Certificados().NumeroSerie());
    FSSL->setSenha(c.Certificados().Senha());
    FSSL->setProxyHost(c.WebServices().ProxyHost());
    FSSL->setProxyPass(c.WebServices().ProxyPass());
    FSSL->setProxyPort(c.WebServices().ProxyPort());
    FSSL->setProxyUser(c.WebServices().ProxyUser());
    FSSL->setTimeOut(c.WebServices().TimeOut());
    FSSL->setSSLLib(c.Geral().SSLLib());
}

TVURiDFe::~TVURiDFe() = default;

void TVURiDFe::CarregarTabelaServicos(bool SoSeNaoCarregada)
{
    if (SoSeNaoCarregada && FPIniParamsCarregado)
        return;
    TWebServicesConf &ws = FPConfiguracoes->WebServices();
    // A list holding one empty string counts as empty, so the parameters are read in that case
    // too.
    if (ws.Params().isEmpty() || (ws.Params().size() == 1 && ws.Params().first().isEmpty()))
        ws.LerParams();
    FPIniParams.SetStrings(ws.Params());
    FPIniParamsCarregado = true;
}

void TVURiDFe::EnviarEmail(const QString &, const QString &, const QStringList &, const QStringList &,
                           const QStringList &, const QByteArray &, const QString &)
{
    // No mail component is linked in this system.
    throw EVURiDFeException(QStringLiteral("Componente VURiMail não associado"));
}

// An empty name makes LerServicoDeParams skip the schema lookup.
QString TVURiDFe::NomeServicoToNomeSchema(const QString &) const
{
    return QString();
}

double TVURiDFe::LerVersaoDeParams(const QString &ModeloDFe, const QString &UF, TpcnTipoAmbiente TipoAmbiente,
                                   const QString &NomeServico, double VersaoBase)
{
    // A local copy takes the result, which may be lower than VersaoBase, or 0 when just an
    // unversioned address exists.
    double v = VersaoBase;
    QString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, v, url);
    return v;
}

QString TVURiDFe::LerURLDeParams(const QString &ModeloDFe, const QString &UF, TpcnTipoAmbiente TipoAmbiente,
                                 const QString &NomeServico, double VersaoBase)
{
    double v = VersaoBase;
    QString url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, v, url);
    return url;
}

namespace {
bool declaraUTF8(const QString &xml)
{
    // The declaration stands at the very start, so 50 characters are enough and the same words
    // deeper in the content do not count.
    const QString inicio = xml.left(50);
    return inicio.contains(QLatin1String("encoding=\"utf-8\""), Qt::CaseInsensitive) ||
           inicio.contains(QLatin1String("encoding='utf-8'"), Qt::CaseInsensitive);
}

const QString kDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
} // namespace

// Returns true once the file is in place. A false return happens only when the log callback marked
// the error as handled; otherwise the error is thrown.
bool TVURiDFe::Gravar(const QString &NomeArquivo, const QString &ConteudoXML, const QString &aPath,
                      bool ConteudoEhUTF8)
{
    Q_UNUSED(ConteudoEhUTF8); // text is Unicode here: every content is written as UTF-8
    try {
        QString nome = NomeArquivo;
        nome.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QFileInfo fi(nome);
        if (fi.fileName().isEmpty())
            throw EVURiDFeException(QStringLiteral("Nome de arquivo não informado"));
        // A folder inside the file name wins over aPath, and aPath wins over the configured
        // PathSalvar.
        QString pasta = nome.contains(QLatin1Char('/')) ? fi.path() : QString();
        if (pasta.isEmpty())
            pasta = aPath.isEmpty() ? FPConfiguracoes->Arquivos().PathSalvar() : aPath;
        if (!pasta.endsWith(QLatin1Char('/')))
            pasta += QLatin1Char('/');

        QString conteudo = ConteudoXML;
        conteudo.remove(QStringLiteral("<-><->"));
        if (!declaraUTF8(conteudo)) {
            // A declaration of another code page would contradict the bytes written.
            if (conteudo.startsWith(QLatin1String("<?xml"))) {
                const int fim = conteudo.indexOf(QLatin1String("?>"));
                if (fim > 0)
                    conteudo.remove(0, fim + 2);
            }
            conteudo.prepend(kDeclaracao);
        }

        if (!QDir().mkpath(pasta))
            throw EVURiDFeException(QStringLiteral("Não foi possível criar a pasta ") + pasta);
        // QSaveFile writes to a temporary file and replaces the target on commit, so a failed
        // write leaves an existing file as it was.
        QSaveFile f(pasta + fi.fileName());
        if (!f.open(QIODevice::WriteOnly))
            throw EVURiDFeException(f.errorString());
        const QByteArray bytes = conteudo.toUtf8();
        if (f.write(bytes) != bytes.size() || !f.commit())
            throw EVURiDFeException(f.errorString());
        return true;
    } catch (const std::exception &e) {
        GerarException(QStringLiteral("Erro ao salvar."), &e);
        return false;
    }
}

void TVURiDFe::AchaArquivoSchema(const QString &NomeSchema, double &Versao, QString &ArqSchema)
{
    if (NomeSchema.isEmpty())
        return;
    const QString pasta = FPConfiguracoes->Arquivos().PathSchemas();
    // The folder is listed once and the names are kept, so files added later are not noticed. An
    // empty folder throws before the flag is set, and the next call looks again.
    if (!FListaDeSchemasCarregada) {
        FListaDeSchemas = QDir(pasta).entryList({QStringLiteral("*.xsd")}, QDir::Files, QDir::Name);
        FListaDeSchemas.sort();
        if (FListaDeSchemas.isEmpty())
            throw EVURiDFeException(QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") + pasta);
        FListaDeSchemasCarregada = true;
    }
    ArqSchema.clear();
    // Version 4 looks for a name ending in _v4.00.xsd; version 0 looks for the name without a
    // suffix.
    const QString procurado = Versao != 0
                                  ? NomeSchema + QStringLiteral("_v") + QString::number(Versao, 'f', 2) + QStringLiteral(".xsd")
                                  : NomeSchema + QStringLiteral(".xsd");
    for (const QString &n : std::as_const(FListaDeSchemas))
        if (n.compare(procurado, Qt::CaseInsensitive) == 0) {
            ArqSchema = n;
            break;
        }
    // With no exact file, the highest version not above the requested one is taken: for 4.00,
    // files 2.00, 3.10 and 5.00 give 3.10. If none qualifies, Versao becomes 0 and ArqSchema stays
    // empty.
    if (ArqSchema.isEmpty() && Versao > 0) {
        const QString prefixo = NomeSchema + QStringLiteral("_v");
        double melhor = 0;
        QString melhorNome;
        for (const QString &n : std::as_const(FListaDeSchemas)) {
            if (!n.startsWith(prefixo))
                continue;
            // The 4 is the length of the .xsd extension, so only the version number remains to be
            // parsed.
            QString meio = n.mid(prefixo.size(), n.size() - prefixo.size() - 4);
            meio.replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            const double v = meio.toDouble(&ok);
            if (ok && v > 0 && v <= Versao + 1e-9 && v > melhor) {
                melhor = v;
                melhorNome = n;
            }
        }
        Versao = melhor;
        ArqSchema = melhorNome;
    }
    if (!ArqSchema.isEmpty())
        ArqSchema.prepend(pasta);
}

void TVURiDFe::LerServicoChaveDeParams(const QString &NomeSessao, const QString &NomeServico, double &Versao,
                                       QString &URL)
{
    URL.clear();
    CarregarTabelaServicos(true);
    // A missing section leaves Versao unchanged and URL empty, which the caller uses to tell what
    // happened.
    if (!FPIniParams.SectionExists(NomeSessao))
        return;
    double V = Versao;
    QString chave = NomeServico + QLatin1Char('_') + QString::number(V, 'f', 2);
    QString valor = FPIniParams.ReadString(NomeSessao, chave);
    if (valor.isEmpty())
        V = 0;
    // Without a value under the exact key, such as Servico_4.00, the highest version up to the
    // requested one is used. Keys of a longer service name that share the prefix drop out because
    // their remainder is not a number. The small tolerance absorbs rounding in the doubles.
    if (V == 0) {
        const QString prefixo = NomeServico + QLatin1Char('_');
        double melhor = 0;
        QString melhorChave;
        for (const QString &k : FPIniParams.ReadSection(NomeSessao)) {
            if (!k.startsWith(prefixo, Qt::CaseInsensitive))
                continue;
            bool ok = false;
            const double v = k.mid(prefixo.size()).toDouble(&ok);
            if (ok && v > 0 && v <= Versao + 1e-9 && v > melhor) {
                melhor = v;
                melhorChave = k;
            }
        }
        V = melhor;
        if (V > 0)
            valor = FPIniParams.ReadString(NomeSessao, melhorChave);
    }
    Versao = V;
    // Version 0 means that no versioned key matched, so the key with the bare service name
    // supplies the address.
    URL = V == 0 ? FPIniParams.ReadString(NomeSessao, NomeServico) : valor;
}

void TVURiDFe::LerServicoDeParams(const QString &ModeloDFe, const QString &UF, TpcnTipoAmbiente TipoAmbiente,
                                  const QString &NomeServico, double &Versao, QString &URL)
{
    if (ModeloDFe.isEmpty())
        throw EVURiDFeException(QStringLiteral("ModeloDFe não pode ser vazio"));
    if (UF.isEmpty())
        throw EVURiDFeException(QStringLiteral("UF não pode ser vazia"));
    // Model NFe, state SP and the homologation environment give section NFe_SP_H; other
    // environments end in P.
    const QString S = ModeloDFe + QLatin1Char('_') + UF + QLatin1Char('_') +
                      (TipoAmbiente == taHomologacao ? QLatin1Char('H') : QLatin1Char('P'));
    double V = Versao;
    LerServicoChaveDeParams(S, NomeServico, V, URL);
    if (URL.isEmpty()) {
        if (!FPIniParams.SectionExists(S))
            throw EVURiDFeException(QStringLiteral("Sessão \"") + S +
                                    QStringLiteral("\", não encontrada no arquivo \"") +
                                    FPConfiguracoes->WebServices().ResourceName() + QLatin1Char('"'));
        // Usar names another section to search, and it is followed one level deep. If the service
        // is not there either, the address comes back empty without an exception.
        const QString usar = FPIniParams.ReadString(S, QStringLiteral("Usar"));
        if (!usar.isEmpty()) {
            // The first lookup may have lowered V, so the second starts again from the requested
            // version.
            V = Versao;
            LerServicoChaveDeParams(usar, NomeServico, V, URL);
        }
    }
    const QString schema = NomeServicoToNomeSchema(NomeServico);
    if (!schema.isEmpty()) {
        // The schema search also starts from the requested version, and what it finds replaces the
        // version that came with the address.
        double vs = Versao;
        QString arq;
        AchaArquivoSchema(schema, vs, arq);
        if (vs > 0)
            V = vs;
    }
    Versao = V;
}

void TVURiDFe::FazerLog(const QString &Msg, bool &Tratado)
{
    // Cleared first, so a message counts as handled only if the callback says so; without a
    // callback it stays unhandled.
    Tratado = false;
    if (!Msg.isEmpty() && OnGerarLog)
        OnGerarLog(Msg, Tratado);
}

void TVURiDFe::GerarException(const QString &Msg, const std::exception *E)
{
    QString texto = Msg;
    if (E) {
        // The library's own exceptions carry Unicode text; for others what() is read as UTF-8. A
        // null E adds nothing to the message.
        const auto *ex = dynamic_cast<const Exception *>(E);
        texto += QStringLiteral("\r\n") + (ex ? ex->Message() : QString::fromUtf8(E->what()));
    }
    bool tratado = false;
    FazerLog(QStringLiteral("ERRO: ") + texto, tratado);
    // When the callback handled the error this returns normally, so callers need a return path
    // after the call.
    if (!tratado)
        throw EVURiDFeException(texto);
}
