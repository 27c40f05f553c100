#include "sat/VURiSAT.h"
#include "sat/VURiSATDinamico_cdecl.h"
#include "sat/VURiSATDinamico_stdcall.h"

#include "dfe/fdocAuxiliar.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QStringDecoder>
#include <QRegularExpression>

namespace {

// Windows-1252: Latin-1 except 0x80-0x9F.
QString deCp1252(const QByteArray &b)
{
    static const char16_t alto[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    QString s;
    s.reserve(b.size());
    for (char ch : b) {
        const uchar c = uchar(ch);
        s += (c >= 0x80 && c < 0xA0) ? QChar(alto[c - 0x80]) : QChar(c);
    }
    return s;
}

QByteArray paraCp1252(const QString &s)
{
    QByteArray out;
    out.reserve(s.size());
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        char r = '?';
        for (int i = 0; i < 32; ++i) {
            const QByteArray probe(1, char(0x80 + i));
            if (deCp1252(probe).at(0) == c)
                r = char(0x80 + i);
        }
        out += r;
    }
    return out;
}

// The answer's bytes in the configured code page: 65001 UTF-8, 0 the system's 8-bit page
// (Windows-1252 on the counters this serves), others by name when the platform knows them.
QString decodificaPagina(const QByteArray &b, quint16 pagina)
{
    if (pagina == 65001)
        return QString::fromUtf8(b);
    if (pagina == 0 || pagina == 1252)
        return deCp1252(b);
    if (pagina == 28591)
        return QString::fromLatin1(b);
    for (const QString &nome : {QStringLiteral("windows-%1"), QStringLiteral("IBM%1"), QStringLiteral("CP%1")}) {
        QStringDecoder dec(nome.arg(pagina).toLatin1().constData());
        if (dec.isValid()) {
            QString s = dec.decode(b);
            if (!dec.hasError())
                return s;
        }
    }
    return deCp1252(b);
}

// The request as it must leave: UTF-8 with the UTF-8 declaration.
QByteArray paraUTF8(const QByteArray &dados)
{
    if (dados.left(50).toLower().contains("encoding=\"utf-8\""))
        return dados;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString texto = utf8.decode(dados);
    if (utf8.hasError())
        texto = deCp1252(dados);
    // A declaration of another encoding would make a second one after ours.
    if (texto.startsWith(QLatin1String("<?xml"))) {
        const int fim = texto.indexOf(QLatin1String("?>"));
        if (fim >= 0)
            texto = texto.mid(fim + 2).trimmed();
    }
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + texto.toUtf8();
}

QString somenteDigitos(const QByteArray &b) { return ExtraiDigitos(QString::fromUtf8(b)); }

QDateTime dataHoraSAT(const QString &s)
{
    const QString t = s.trimmed();
    if (t.size() < 14)
        return QDateTime();
    const QDateTime d = QDateTime::fromString(t.left(14), QStringLiteral("yyyyMMddHHmmss"));
    return d.isValid() ? d : QDateTime();
}

void gravaTexto(const QString &arquivo, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    satGravarBytes(arquivo, bytes);
}

} // namespace

// ---------------------------------------------------------------- receipt link

SatExtratoLink::~SatExtratoLink()
{
    if (m_sat && m_sat->m_extrato == this)
        m_sat->m_extrato = nullptr;
}

void SatExtratoLink::setVURiSAT(TVURiSAT *sat)
{
    if (sat == m_sat)
        return;
    if (m_sat && m_sat->m_extrato == this)
        m_sat->m_extrato = nullptr;
    m_sat = nullptr;
    if (sat)
        sat->setExtrato(this);
}

// ---------------------------------------------------------------- TVURiSAT

TVURiSAT::TVURiSAT()
    : m_config(std::make_unique<TVURiSATConfig>(this)),
      m_configArquivos(std::make_unique<TVURiSATConfigArquivos>(this)), m_rede(std::make_unique<TRede>()),
      m_cfe(std::make_unique<TCFe>()), m_cfeCanc(std::make_unique<TCFeCanc>()),
      m_driver(std::make_unique<TVURiSATClass>(this)), m_rng(std::random_device{}())
{
}

TVURiSAT::~TVURiSAT()
{
    if (m_extrato && m_extrato->m_sat == this)
        m_extrato->m_sat = nullptr;
    m_driver.reset();
}

void TVURiSAT::setModelo(TVURiSATModelo value)
{
    if (value == m_modelo)
        return;
    if (m_inicializado)
        throw EVURiSATErro(QStringLiteral("Não é possível mudar o Modelo com o SAT Inicializado"));
    m_driver.reset();
    switch (value) {
    case TVURiSATModelo::satDinamico_cdecl: m_driver = std::make_unique<TVURiSATDinamico_cdecl>(this); break;
    case TVURiSATModelo::satDinamico_stdcall: m_driver = std::make_unique<TVURiSATDinamico_stdcall>(this); break;
    default: m_driver = std::make_unique<TVURiSATClass>(this); break;
    }
    m_modelo = value;
}

void TVURiSAT::setExtrato(SatExtratoLink *value)
{
    if (value == m_extrato)
        return;
    if (m_extrato && m_extrato->m_sat == this)
        m_extrato->m_sat = nullptr;
    m_extrato = value;
    if (value) {
        if (value->m_sat && value->m_sat != this && value->m_sat->m_extrato == value)
            value->m_sat->m_extrato = nullptr;
        value->m_sat = this;
    }
}

void TVURiSAT::setNomeDLL(const QString &value)
{
    if (value == m_nomeDLL)
        return;
    m_nomeDLL = value.trimmed();
    if (m_nomeDLL.isEmpty() || m_nomeDLL.endsWith(QLatin1Char('/')) || m_nomeDLL.endsWith(QLatin1Char('\\'))) {
        if (!m_nomeDLL.isEmpty() && !m_nomeDLL.endsWith(QLatin1Char('/')) && !m_nomeDLL.endsWith(QLatin1Char('\\')))
            m_nomeDLL += QLatin1Char('/');
        m_nomeDLL += QStringLiteral("SAT.DLL");
    }
}

void TVURiSAT::setInicializado(bool value)
{
    if (value)
        Inicializar();
    else
        DesInicializar();
}

QByteArray TVURiSAT::codigoDeAtivacao() const
{
    QByteArray c;
    if (OnGetcodigoDeAtivacao)
        OnGetcodigoDeAtivacao(c);
    return c;
}

QByteArray TVURiSAT::signAC() const
{
    QByteArray c;
    if (OnGetsignAC)
        OnGetsignAC(c);
    return c;
}

void TVURiSAT::Inicializar()
{
    if (m_inicializado)
        return;
    if (m_modelo == TVURiSATModelo::satNenhum)
        throw EVURiSATErro(QStringLiteral("Modelo de SAT não definido"));
    try {
        m_driver->Inicializar();
    } catch (...) {
        m_driver->DesInicializar(); // nothing stays half bound
        throw;
    }
    m_rng.seed(std::random_device{}());
    DoLog(QStringLiteral("VURiSAT.Inicializado"));
    m_inicializado = true;
    PrefixoCFe = QStringLiteral("CFe");
}

void TVURiSAT::DesInicializar()
{
    if (!m_inicializado)
        return;
    m_driver->DesInicializar();
    DoLog(QStringLiteral("VURiSAT.DesInicializado"));
    m_inicializado = false;
    m_status.Clear();
    m_resposta.Clear();
    m_rede->Clear();
}

void TVURiSAT::InicializaCFe(TCFe *ACFe)
{
    TCFe &c = ACFe ? *ACFe : *m_cfe;
    c.Clear();
    c.ide.CNPJ = m_config->ide_CNPJ;
    c.ide.tpAmb = m_config->ide_tpAmb;
    c.ide.numeroCaixa = m_config->ide_numeroCaixa;
    c.ide.signAC = QString::fromUtf8(signAC());
    c.ide.modelo = 59;
    c.Emit.CNPJ = m_config->emit_CNPJ;
    c.Emit.IE = m_config->emit_IE;
    c.Emit.IM = m_config->emit_IM;
    c.Emit.cRegTrib = m_config->emit_cRegTrib;
    c.Emit.cRegTribISSQN = m_config->emit_cRegTribISSQN;
    c.Emit.indRatISSQN = m_config->emit_indRatISSQN;
    c.infCFe.versaoDadosEnt = m_config->infCFe_versaoDadosEnt;
}

int TVURiSAT::GerarnumeroSessao()
{
    // Numbers must not repeat within a day's run: the device would take a repeat as a
    // replay of the earlier command.
    const QDate hoje = QDate::currentDate();
    if (hoje != m_diaSessoes) {
        m_diaSessoes = hoje;
        m_sessoesDoDia.clear();
    }
    std::uniform_int_distribution<int> dist(0, 999998);
    int n = dist(m_rng);
    for (int tentativas = 0; m_sessoesDoDia.contains(n) && tentativas < 1000000; ++tentativas)
        n = dist(m_rng);
    if (OnGetNumeroSessao)
        OnGetNumeroSessao(n);
    m_sessoesDoDia.insert(n);
    m_numeroSessao = n;
    return n;
}

QString TVURiSAT::mascara(QString text) const
{
    QList<QByteArray> segredos = m_segredos;
    segredos << codigoDeAtivacao();
    for (const QByteArray &s : segredos) {
        if (s.size() >= 4)
            text.replace(QString::fromUtf8(s), QStringLiteral("********"));
    }
    return text;
}

void TVURiSAT::DoLog(const QString &AString)
{
    // The activation code never reaches the log; the rest of the line stays.
    const QString linha = mascara(AString);
    bool tratado = false;
    if (OnGravarLog)
        OnGravarLog(linha, tratado);
    if (tratado || ArqLOG.isEmpty())
        return;
    QFile f(ArqLOG);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString texto =
        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy HH:mm:ss:zzz")) + QStringLiteral(" - ") + linha;
    f.write(paraCp1252(texto) + "\r\n");
}

QString TVURiSAT::decodifica(const QByteArray &resposta) const
{
    return decodificaPagina(resposta, m_config->PaginaDeCodigo);
}

void TVURiSAT::iniciaComando(const QString &comando)
{
    m_comando = comando;
    if (!m_inicializado)
        throw EVURiSATErro(QStringLiteral("VURiSAT não foi inicializado corretamente"));
    GerarnumeroSessao();
    m_respostaComando.clear();
    DoLog(QStringLiteral("NumeroSessao: %1").arg(m_numeroSessao)
          + (comando.isEmpty() ? QString() : QStringLiteral(" - Comando: ") + comando));
}

// Epilogue: keep the answer (and, for documents, write it to disk) before anything parses
// what it carries; then the SEFAZ notice and the log line.
QString TVURiSAT::epilogo(const QString &ret, const QString &guardar)
{
    m_respostaComando = ret;
    m_comando.clear();
    m_resposta.setRetornoStr(ret);
    if (!guardar.isEmpty())
        guardaResposta(guardar);
    if (OnMensagemSEFAZ && (m_resposta.codigoSEFAZ > 0 || !m_resposta.mensagemSEFAZ.isEmpty()))
        OnMensagemSEFAZ(m_resposta.codigoSEFAZ, m_resposta.mensagemSEFAZ);
    DoLog(QStringLiteral("NumeroSessao: %1").arg(m_numeroSessao)
          + (ret.isEmpty() ? QString() : QStringLiteral(" - Resposta:") + ret));
    return ret;
}

// Common frame: prologue, hook or library, epilogue. The answer is text already when a hook
// gave it; the library's bytes go through the configured code page.
QString TVURiSAT::cmd(const QString &texto, const std::function<QByteArray()> &chamada,
                      const std::function<void(QString &)> &hook, const QString &guardar)
{
    iniciaComando(texto);
    QString ret;
    if (hook)
        hook(ret);
    if (ret.isEmpty())
        ret = decodifica(chamada());
    return epilogo(ret, guardar);
}

// The whole answer of a sale or cancellation goes to disk before anything reads it, so that
// a failure while decoding (or a crash) cannot lose an authorised document.
void TVURiSAT::guardaResposta(const QString &tipo)
{
    m_arquivoResposta.clear();
    try {
        const QString pasta = m_configArquivos->CalcPath(m_configArquivos->PastaEnvio(), ExtraiDigitos(m_cfe->Emit.CNPJ),
                                                         m_cfe->ide.DataHora());
        const QString arq = pasta + m_configArquivos->PrefixoArqCFe
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
                            + QStringLiteral("-%1").arg(m_numeroSessao, 6, 10, QLatin1Char('0')) + QStringLiteral("-")
                            + tipo + QStringLiteral("-ret.txt");
        gravaTexto(arq, m_respostaComando.toUtf8());
        m_arquivoResposta = arq;
    } catch (const Exception &e) {
        DoLog(QStringLiteral("  Erro ao gravar a resposta do SAT: ") + e.Message());
    }
}

QByteArray TVURiSAT::campoDocumento(int campo, int codigo)
{
    const QStringList &lst = m_resposta.RetornoLst;
    if (lst.size() <= campo || lst.at(campo).trimmed().isEmpty())
        throw EVURiSATErro(QStringLiteral("Resposta %1 do SAT sem o campo %2 (documento em Base64). "
                                          "A resposta completa foi mantida%3")
                               .arg(codigo)
                               .arg(campo)
                               .arg(m_arquivoResposta.isEmpty() ? QStringLiteral(".")
                                                                : QStringLiteral(" em: ") + m_arquivoResposta),
                           m_resposta.RetornoStr());
    auto r = QByteArray::fromBase64Encoding(lst.at(campo).trimmed().toLatin1(),
                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        throw EVURiSATErro(QStringLiteral("Resposta %1 do SAT com o campo %2 fora do formato Base64. "
                                          "A resposta completa foi mantida%3")
                               .arg(codigo)
                               .arg(campo)
                               .arg(m_arquivoResposta.isEmpty() ? QStringLiteral(".")
                                                                : QStringLiteral(" em: ") + m_arquivoResposta),
                           m_resposta.RetornoStr());
    return *r;
}

// ---------------------------------------------------------------- commands

QString TVURiSAT::AssociarAssinatura(const QByteArray &CNPJvalue, const QByteArray &assinaturaCNPJs)
{
    const QByteArray cnpj = somenteDigitos(CNPJvalue).toLatin1();
    return cmd(QStringLiteral("AssociarAssinatura( ") + QString::fromUtf8(CNPJvalue) + QStringLiteral(", ")
                   + QString::fromUtf8(assinaturaCNPJs) + QStringLiteral(" )"),
               [&] { return m_driver->AssociarAssinatura(cnpj, assinaturaCNPJs); });
}

QString TVURiSAT::AtivarSAT(int subComando, const QByteArray &CNPJ, int cUF)
{
    const QByteArray cnpj = somenteDigitos(CNPJ).toLatin1();
    return cmd(QStringLiteral("AtivarSAT( %1, %2, %3 )").arg(subComando).arg(QString::fromUtf8(CNPJ)).arg(cUF),
               [&] { return m_driver->AtivarSAT(subComando, cnpj, cUF); });
}

QString TVURiSAT::AtualizarSoftwareSAT()
{
    return cmd(QStringLiteral("AtualizarSoftwareSAT"), [&] { return m_driver->AtualizarSoftwareSAT(); });
}

QString TVURiSAT::BloquearSAT()
{
    return cmd(QStringLiteral("BloquearSAT"), [&] { return m_driver->BloquearSAT(); });
}

QString TVURiSAT::DesbloquearSAT()
{
    return cmd(QStringLiteral("DesbloquearSAT"), [&] { return m_driver->DesbloquearSAT(); });
}

QString TVURiSAT::ComunicarCertificadoICPBRASIL(const QByteArray &certificado)
{
    return cmd(QStringLiteral("ComunicarCertificadoICPBRASIL( ") + QString::fromUtf8(certificado) + QStringLiteral(" )"),
               [&] { return m_driver->ComunicarCertificadoICPBRASIL(certificado); });
}

QString TVURiSAT::ConfigurarInterfaceDeRede(const QByteArray &dadosConfiguracao)
{
    QByteArray dados = dadosConfiguracao;
    if (!dados.isEmpty())
        m_rede->SetXMLString(dados);
    else
        dados = m_rede->AsXMLString();
    // The configuration holds network passwords: only the operation's name is logged.
    return cmd(QStringLiteral("ConfigurarInterfaceDeRede"), [&] { return m_driver->ConfigurarInterfaceDeRede(dados); });
}

QString TVURiSAT::ConsultarNumeroSessao(int cNumeroDeSessao)
{
    QString ret = cmd(QStringLiteral("ConsultarNumeroSessao( %1 )").arg(cNumeroDeSessao),
                      [&] { return m_driver->ConsultarNumeroSessao(cNumeroDeSessao); },
                      OnConsultarNumeroSessao ? std::function<void(QString &)>([&](QString &r) {
                          OnConsultarNumeroSessao(QString::number(cNumeroDeSessao), r);
                      })
                                              : nullptr,
                      QStringLiteral("consulta"));
    DecodificaRetorno6000();
    DecodificaRetorno7000();
    return ret;
}

QString TVURiSAT::ConsultarSAT()
{
    return cmd(QStringLiteral("ConsultarSAT"), [&] { return m_driver->ConsultarSAT(); },
               OnConsultarSAT ? std::function<void(QString &)>(OnConsultarSAT) : nullptr);
}

QString TVURiSAT::ConsultarStatusOperacional()
{
    QString ret = cmd(QStringLiteral("ConsultarStatusOperacional"), [&] { return m_driver->ConsultarStatusOperacional(); },
                      OnConsultaStatusOperacional ? std::function<void(QString &)>(OnConsultaStatusOperacional)
                                                  : nullptr);
    if (m_resposta.codigoDeRetorno != 10000)
        return ret;
    const QStringList &lst = m_resposta.RetornoLst;
    auto f = [&](int i) { return i < lst.size() ? lst.at(i) : QString(); };
    bool ok = false;
    m_status.Clear();
    m_status.NSERIE = f(5);
    m_rede->tipoLan = StrToTipoLan(ok, f(6));
    m_rede->lanIP = f(7);
    m_status.LAN_MAC = f(8);
    m_rede->lanMask = f(9);
    m_rede->lanGW = f(10);
    m_rede->lanDNS1 = f(11);
    m_rede->lanDNS2 = f(12);
    m_status.STATUS_LAN = StrToStatusLan(ok, f(13));
    m_status.NIVEL_BATERIA = StrToNivelBateria(ok, f(14));
    m_status.MT_TOTAL = f(15);
    m_status.MT_USADA = f(16);
    m_status.DH_ATUAL = dataHoraSAT(f(17));
    m_status.VER_SB = f(18);
    m_status.VER_LAYOUT = f(19);
    m_status.ULTIMO_CFe = f(20);
    m_status.LISTA_INICIAL = f(21);
    int b = 22;
    if (lst.size() >= 28) {
        m_status.LISTA_FINAL = f(22);
        b = 23;
    }
    m_status.DH_CFe = dataHoraSAT(f(b));
    m_status.DH_ULTIMA = dataHoraSAT(f(b + 1));
    m_status.CERT_EMISSAO = dataHoraSAT(f(b + 2));
    m_status.CERT_VENCIMENTO = dataHoraSAT(f(b + 3));
    const QString estado = f(b + 4).trimmed();
    bool numero = !estado.isEmpty();
    for (QChar c : estado)
        numero = numero && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (numero) {
        const int n = estado.toInt();
        // A number outside the known states is taken as the first (unlocked is what the
        // device reports when it answers at all); the raw answer stays in Resposta.
        m_status.ESTADO_OPERACAO = (n >= 0 && n <= 4) ? TVURiSATEstadoOperacao(n) : TVURiSATEstadoOperacao::opDESBLOQUEADO;
    } else {
        m_status.ESTADO_OPERACAO = StrToEstadoOperacao(ok, estado);
    }
    return ret;
}

QString TVURiSAT::EnviarDadosVenda() { return EnviarDadosVenda(m_cfe->GerarXML(true)); }

QString TVURiSAT::EnviarDadosVenda(const QByteArray &dadosVenda)
{
    QByteArray dados = dadosVenda.trimmed();
    m_comando = QStringLiteral("EnviarDadosVenda( ") + QString::fromUtf8(dados) + QStringLiteral(" )");
    if (dados.isEmpty())
        throw EVURiSATErro(QStringLiteral("Parâmetro: \"dadosVenda\" não informado"));
    dados = paraUTF8(dados);
    const QString texto = QStringLiteral("EnviarDadosVenda( ") + QString::fromUtf8(dados) + QStringLiteral(" )");
    iniciaComando(texto);
    if (m_configArquivos->SalvarEnvio) {
        const QString arq = CalcCFeNomeArq(
            m_configArquivos->PastaEnvio(),
            m_configArquivos->PrefixoArqCFe + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
                + QStringLiteral("-%1").arg(m_numeroSessao, 6, 10, QLatin1Char('0')),
            QStringLiteral("-env"));
        // Nothing was sent yet: a request that cannot be kept is not sent.
        satGravarBytes(arq, dados);
        DoLog(QStringLiteral("  Gravando XML Venda enviado: ") + arq);
    }
    QString ret;
    if (OnEnviarDadosVenda)
        OnEnviarDadosVenda(QString::fromUtf8(dados), ret);
    if (ret.isEmpty())
        ret = decodifica(m_driver->EnviarDadosVenda(dados));
    epilogo(ret, QStringLiteral("venda"));
    DecodificaRetorno6000();
    return ret;
}

QString TVURiSAT::CancelarUltimaVenda()
{
    CFe2CFeCanc();
    const QByteArray dados = m_cfeCanc->GerarXML(true);
    return CancelarUltimaVenda(m_cfeCanc->infCFe.chCanc.toUtf8(), dados);
}

QString TVURiSAT::CancelarUltimaVenda(const QByteArray &chave, const QByteArray &dadosCancelamento)
{
    m_comando = QStringLiteral("CancelarUltimaVenda( ") + QString::fromUtf8(chave) + QStringLiteral(", ")
                + QString::fromUtf8(dadosCancelamento) + QStringLiteral(" )");
    const QByteArray ch = chave.trimmed();
    if (ch.isEmpty())
        throw EVURiSATErro(QStringLiteral("Parâmetro: \"chave\" não informado"));
    QByteArray dados = dadosCancelamento.trimmed();
    if (dados.isEmpty())
        throw EVURiSATErro(QStringLiteral("Parâmetro: \"dadosCancelamento\" não informado"));
    dados = paraUTF8(dados);
    if (m_configArquivos->SalvarEnvio) {
        const QString arq = CalcCFeCancNomeArq(m_configArquivos->PastaEnvio(), QString(), QStringLiteral("-env"));
        satGravarBytes(arq, dados);
        DoLog(QStringLiteral("  Gravando XML Cancelamento enviado: ") + arq);
    }
    const QString texto = m_comando;
    iniciaComando(texto);
    QString ret;
    if (OnCancelarUltimaVenda)
        OnCancelarUltimaVenda(QString::fromUtf8(dados), ret);
    if (ret.isEmpty())
        ret = decodifica(m_driver->CancelarUltimaVenda(ch, dados));
    epilogo(ret, QStringLiteral("cancelamento"));
    DecodificaRetorno7000();
    return ret;
}

QString TVURiSAT::ExtrairLogs(QIODevice &AStream)
{
    QString ret = cmd(QStringLiteral("ExtrairLogs"), [&] { return m_driver->ExtrairLogs(); },
                      OnExtrairLogs ? std::function<void(QString &)>(OnExtrairLogs) : nullptr);
    if (m_resposta.RetornoLst.size() > 5 && m_resposta.codigoDeRetorno == 15000) {
        const QByteArray log = QByteArray::fromBase64(m_resposta.RetornoLst.at(5).trimmed().toLatin1());
        if (auto *buf = qobject_cast<QBuffer *>(&AStream)) {
            buf->buffer().clear();
            buf->seek(0);
        } else if (auto *fd = qobject_cast<QFileDevice *>(&AStream)) {
            fd->resize(0);
            fd->seek(0);
        }
        AStream.write(log);
    }
    return ret;
}

QString TVURiSAT::ExtrairLogs(QStringList &AStringList)
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    QString ret = ExtrairLogs(buf);
    AStringList = decodifica(buf.data()).split(QRegularExpression(QStringLiteral("\r?\n")));
    if (!AStringList.isEmpty() && AStringList.last().isEmpty())
        AStringList.removeLast();
    return ret;
}

QString TVURiSAT::ExtrairLogs(const QString &NomeArquivo)
{
    if (NomeArquivo.trimmed().isEmpty())
        throw EVURiSATErro(QStringLiteral("Nome para Arquivo de Log não especificado"));
    QStringList linhas;
    QString ret = ExtrairLogs(linhas);
    QByteArray bytes;
    for (const QString &l : linhas)
        bytes += l.toUtf8() + "\r\n";
    satGravarBytes(NomeArquivo, bytes);
    return ret;
}

QString TVURiSAT::TesteFimAFim(const QByteArray &dadosVenda)
{
    const QString texto = QStringLiteral("TesteFimAFim(") + QString::fromUtf8(dadosVenda) + QStringLiteral(" )");
    iniciaComando(texto);
    if (m_configArquivos->SalvarEnvio) {
        const QString arq = CalcCFeNomeArq(
            m_configArquivos->PastaEnvio(),
            m_configArquivos->PrefixoArqCFe + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
                + QStringLiteral("-%1").arg(m_numeroSessao, 6, 10, QLatin1Char('0')),
            QStringLiteral("-teste-env"));
        satGravarBytes(arq, dadosVenda);
        DoLog(QStringLiteral("  Gravando XML TesteFimAFim enviado: ") + arq);
    }
    const QString ret = epilogo(decodifica(m_driver->TesteFimAFim(dadosVenda)), QStringLiteral("teste"));
    if (m_resposta.codigoDeRetorno == 9000) {
        const QByteArray xml = campoDocumento(5, 9000);
        try {
            m_cfe->SetXMLString(xml);
        } catch (const Exception &e) {
            throw EVURiSATErro(QStringLiteral("Erro ao ler o CF-e do teste fim a fim: ") + e.Message(), ret);
        }
        if (m_configArquivos->SalvarCFe) {
            const QString arq = CalcCFeNomeArq(m_configArquivos->PastaCFeVenda(), QString(), QStringLiteral("-teste"));
            m_cfe->SaveToFile(arq);
            DoLog(QStringLiteral("  Gravando XML TesteFimAFim recebido: ") + arq);
        }
    }
    return ret;
}

QString TVURiSAT::TrocarCodigoDeAtivacao(const QByteArray &codigoDeAtivacaoOuEmergencia, int opcao,
                                         const QByteArray &novoCodigo)
{
    m_segredos = {codigoDeAtivacaoOuEmergencia, novoCodigo};
    try {
        QString ret = cmd(QStringLiteral("TrocarCodigoDeAtivacao( %1 )").arg(opcao),
                          [&] { return m_driver->TrocarCodigoDeAtivacao(codigoDeAtivacaoOuEmergencia, opcao, novoCodigo); });
        m_segredos.clear();
        return ret;
    } catch (...) {
        m_segredos.clear();
        throw;
    }
}

// ---------------------------------------------------------------- documents and files

void TVURiSAT::DecodificaRetorno6000()
{
    if (m_resposta.codigoDeRetorno != 6000)
        return;
    const QString retorno = m_resposta.RetornoStr();
    const QByteArray xml = campoDocumento(6, 6000);
    try {
        m_cfe->SetXMLString(xml);
    } catch (const Exception &e) {
        throw EVURiSATErro(QStringLiteral("Erro ao ler o CF-e autorizado pelo SAT: ") + e.Message()
                               + QStringLiteral(". A resposta completa foi mantida."),
                           retorno);
    }
    if (m_cfe->infCFe.ID.trimmed().isEmpty())
        throw EVURiSATErro(QStringLiteral("O CF-e autorizado pelo SAT não traz a chave de acesso. "
                                          "A resposta completa foi mantida."),
                           retorno);
    if (m_configArquivos->SalvarCFe) {
        QString arq;
        try {
            arq = CalcCFeNomeArq(m_configArquivos->PastaCFeVenda());
            m_cfe->SaveToFile(arq);
        } catch (const Exception &e) {
            throw EVURiSATErro(QStringLiteral("Erro ao gravar o CF-e autorizado: ") + e.Message(), retorno);
        }
        DoLog(QStringLiteral("  Gravando XML Venda recebido: ") + arq);
    }
}

void TVURiSAT::DecodificaRetorno7000()
{
    if (m_resposta.codigoDeRetorno != 7000)
        return;
    const QString retorno = m_resposta.RetornoStr();
    const QByteArray xml = campoDocumento(6, 7000);
    try {
        m_cfeCanc->SetXMLString(xml);
    } catch (const Exception &e) {
        throw EVURiSATErro(QStringLiteral("Erro ao ler o CF-e de cancelamento devolvido pelo SAT: ") + e.Message()
                               + QStringLiteral(". A resposta completa foi mantida."),
                           retorno);
    }
    if (m_configArquivos->SalvarCFeCanc) {
        QString arq;
        try {
            arq = CalcCFeCancNomeArq(m_configArquivos->PastaCFeCancelamento());
            m_cfeCanc->SaveToFile(arq);
        } catch (const Exception &e) {
            throw EVURiSATErro(QStringLiteral("Erro ao gravar o CF-e de cancelamento: ") + e.Message(), retorno);
        }
        DoLog(QStringLiteral("  Gravando XML Cancelamento recebido: ") + arq);
    }
}

void TVURiSAT::CFe2CFeCanc()
{
    TCFeCanc &c = *m_cfeCanc;
    const TCFe &v = *m_cfe;
    c.Clear();
    c.infCFe.versao = v.infCFe.versao;
    c.infCFe.chCanc = PrefixoCFe + v.infCFe.ID;
    c.infCFe.setdEmi(v.ide.dEmi());
    c.infCFe.sethEmi(v.ide.hEmi());
    c.ide.CNPJ = v.ide.CNPJ;
    c.ide.signAC = v.ide.signAC;
    c.ide.numeroCaixa = v.ide.numeroCaixa;
    c.Dest.CNPJCPF = v.Dest.CNPJCPF;
}

QString TVURiSAT::CalcCFeNomeArq(const QString &Pasta, QString NomeArquivo, const QString &Sufixo)
{
    const QString pasta = m_configArquivos->CalcPath(Pasta, ExtraiDigitos(m_cfe->Emit.CNPJ), m_cfe->ide.DataHora());
    QDir().mkpath(pasta);
    if (NomeArquivo.trimmed().isEmpty())
        NomeArquivo = m_configArquivos->PrefixoArqCFe + m_cfe->infCFe.ID;
    return pasta + NomeArquivo + Sufixo + QStringLiteral(".xml");
}

QString TVURiSAT::CalcCFeCancNomeArq(const QString &Pasta, QString NomeArquivo, const QString &Sufixo)
{
    const QString pasta =
        m_configArquivos->CalcPath(Pasta, ExtraiDigitos(m_cfeCanc->Emit.CNPJ), m_cfeCanc->ide.DataHora());
    QDir().mkpath(pasta);
    if (NomeArquivo.trimmed().isEmpty()) {
        NomeArquivo = m_cfeCanc->infCFe.ID.isEmpty()
                          ? m_configArquivos->PrefixoArqCFeCanc + ExtraiDigitos(m_cfeCanc->infCFe.chCanc)
                          : m_configArquivos->PrefixoArqCFeCanc + m_cfeCanc->infCFe.ID;
    }
    return pasta + NomeArquivo + Sufixo + QStringLiteral(".xml");
}

void TVURiSAT::verificaExtrato(bool cancelamento)
{
    if (!m_extrato)
        throw EVURiSATErro(QStringLiteral("Nenhum componente \"VURiSATExtrato\" associado"));
    if (cancelamento) {
        if (m_cfeCanc->infCFe.ID.isEmpty() && m_cfe->infCFe.ID.isEmpty())
            throw EVURiSATErro(QStringLiteral("Nenhum CFeCanc ou CFe carregado na memória"));
    } else if (m_cfe->infCFe.ID.isEmpty()) {
        throw EVURiSATErro(QStringLiteral("Nenhum CFe carregado na memória"));
    }
}

void TVURiSAT::ImprimirExtrato()
{
    verificaExtrato(false);
    m_extrato->ImprimirExtrato();
}

void TVURiSAT::ImprimirExtratoResumido()
{
    verificaExtrato(false);
    m_extrato->ImprimirExtratoResumido();
}

void TVURiSAT::ImprimirExtratoCancelamento()
{
    verificaExtrato(true);
    m_extrato->ImprimirExtratoCancelamento();
}

void TVURiSAT::EnviarEmail(const QString &sPara, const QString &sAssunto, const QString &NomeArq,
                           const QStringList &sMensagem, const QStringList &sCC, const QStringList &Anexos,
                           const QByteArray &StreamCFe)
{
    if (!MAIL)
        throw EVURiSATErro(QStringLiteral("Componente VURiMail não associado"));
    MAIL->Clear();
    const QChar sep = sPara.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
    for (const QString &p : sPara.split(sep, Qt::SkipEmptyParts))
        MAIL->AddAddress(p.trimmed());
    MAIL->setSubject(sAssunto);
    const QString corpo = sMensagem.join(QStringLiteral("\r\n"));
    MAIL->setBody(corpo, QString(corpo).remove(QRegularExpression(QStringLiteral("<[^>]*>"))));
    MAIL->AddAttachment(StreamCFe, NomeArq);
    for (const QString &a : Anexos)
        MAIL->AddAttachmentFile(a);
    for (const QString &c : sCC)
        MAIL->AddCC(c);
    MAIL->Send();
}

void TVURiSAT::EnviarEmail(const QString &sPara, const QString &sAssunto, const QStringList &sMensagem,
                           const QStringList &sCC, const QStringList &Anexos)
{
    const QByteArray xml = m_cfe->XMLOriginal().isEmpty() ? m_cfe->GerarXML(false) : m_cfe->XMLOriginal();
    EnviarEmail(sPara, sAssunto, QStringLiteral("AD") + m_cfe->infCFe.ID + QStringLiteral(".xml"), sMensagem, sCC,
                Anexos, xml);
}
