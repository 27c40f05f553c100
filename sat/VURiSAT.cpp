#include "sat/VURiSAT.h"
#include "sat/VURiSATDinamico_cdecl.h"
#include "sat/VURiSATDinamico_stdcall.h"

#include "dfe/fdocAuxiliar.h"
#include "platform/ArquivoPrivado.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QStringDecoder>
#include <QRegularExpression>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Windows-1252: Latin-1 except 0x80-0x9F.
constexpr char16_t kCp1252Alto[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

QString deCp1252(const QByteArray &b)
{
    const auto &alto = kCp1252Alto;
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
            if (kCp1252Alto[i] == u)
                r = char(0x80 + i);
        }
        out += r;
    }
    return out;
}

// The answer's bytes as the documents are read: UTF-8 when they are valid UTF-8 (devices
// answer so whatever the setting says), else the configured 8-bit page, Windows-1252 for
// 0, 1252 and 65001 (the counters' page), others by name when the platform knows them.
QString decodificaPagina(const QByteArray &b, quint16 pagina)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8.decode(b);
    if (!utf8.hasError())
        return s;
    if (pagina == 0 || pagina == 1252 || pagina == 65001)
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

// A status date: fourteen digits (yyyymmddhhnnss) or eight (yyyymmdd, at midnight), as
// devices write the certificate's dates; anything else is no date.
QDateTime dataHoraSAT(const QString &s)
{
    const QString t = s.trimmed();
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QDateTime();
    QDateTime d;
    if (t.size() == 14)
        d = QDateTime::fromString(t, QStringLiteral("yyyyMMddHHmmss"));
    else if (t.size() == 8)
        d = QDateTime(QDate::fromString(t, QStringLiteral("yyyyMMdd")), QTime(0, 0));
    return d.isValid() ? d : QDateTime();
}

// A status field as devices write it: padded, and some ended by a line break, either the
// character itself or written out as a backslash and "n" (or "r").
QString campoStatus(const QString &campo)
{
    QString t = campo.trimmed();
    while (t.endsWith(QLatin1String("\\n")) || t.endsWith(QLatin1String("\\r"))) {
        t.chop(2);
        t = t.trimmed();
    }
    return t;
}

// The device's text of its network type: "DHCP", "PPPoE", or a fixed address written as
// "static", "estatico", "fixo" or "IPFIX".
TTipoLan tipoLanDoDispositivo(const QString &s)
{
    const QString t = s.trimmed().toUpper();
    if (t == QLatin1String("STATIC") || t == QLatin1String("ESTATICO") || t == QStringLiteral("ESTÁTICO")
        || t == QLatin1String("FIXO") || t == QLatin1String("IPFIX"))
        return lanIPFIX;
    bool ok = false;
    return StrToTipoLan(ok, t == QLatin1String("PPPOE") ? QStringLiteral("PPPoE") : t);
}

// Written and flushed to the disk beside its place, then put there: a crash right after must not
// lose an authorised document, and whoever finds the file (the pending check, a late answer's
// reader) finds it whole.
void gravaDuravel(const QString &arquivo, const QByteArray &bytes)
{
    const QString parcial = arquivo + QStringLiteral(".parcial");
    QFile f(parcial);
    // The answers carry the customer's document: owner only. The folder is made when missing.
    bool aberto = satAbreParaGravar(f);
    if (!aberto && !QFileInfo(arquivo).absoluteDir().exists()) {
        if (!QDir().mkpath(QFileInfo(arquivo).absolutePath()))
            throw EInOutError(QStringLiteral("Não foi possível criar a pasta: ") + QFileInfo(arquivo).absolutePath());
        aberto = satAbreParaGravar(f);
    }
    if (!aberto || f.write(bytes) != bytes.size() || !f.flush() || ::fsync(f.handle()) != 0) {
        const QString erro = f.errorString();
        f.close();
        QFile::remove(parcial);
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo: ") + arquivo + QStringLiteral(" - ") + erro);
    }
    f.close();
    if (::rename(QFile::encodeName(parcial).constData(), QFile::encodeName(arquivo).constData()) != 0) {
        const QString erro = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(parcial);
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo: ") + arquivo + QStringLiteral(" - ") + erro);
    }
}

// Base64 as the layout writes it: only its alphabet (line breaks allowed), whole groups of
// four, padding only at the end. Anything else is refused, never half decoded.
bool base64Estrito(QStringView texto, QByteArray &saida)
{
    // Value of each character of the alphabet; -1 for the rest, -2 for the blanks allowed.
    static const auto tabela = [] {
        std::array<qint8, 128> t{};
        t.fill(-1);
        for (int c = 'A'; c <= 'Z'; ++c)
            t[c] = qint8(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c)
            t[c] = qint8(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c)
            t[c] = qint8(c - '0' + 52);
        t['+'] = 62;
        t['/'] = 63;
        t['\r'] = t['\n'] = t[' '] = t['\t'] = -2;
        return t;
    }();
    // The symbols without the blanks, then whole groups of four decoded.
    QByteArray b(texto.size(), Qt::Uninitialized);
    char *c = b.data();
    qsizetype n = 0;
    const char16_t *d = texto.utf16();
    for (qsizetype k = 0; k < texto.size(); ++k) {
        const char16_t u = d[k];
        const int v = u < 128 ? tabela[u] : -1;
        if (v == -2)
            continue;
        if (v == -1 && u != '=')
            return false;
        c[n++] = char(u);
    }
    if (n == 0 || n % 4 != 0)
        return false;
    // Padding: one or two '=' closing the last group, nowhere else.
    const int iguais = c[n - 1] != '=' ? 0 : (c[n - 2] != '=' ? 1 : 2);
    if (c[n - 3] == '=')
        return false;
    for (qsizetype k = 0; k < n - iguais; ++k)
        if (c[k] == '=')
            return false;
    QByteArray r(n / 4 * 3, Qt::Uninitialized);
    char *o = r.data();
    qsizetype bytes = 0;
    const qsizetype inteiros = iguais ? n - 4 : n;
    auto val = [&](qsizetype k) { return quint32(tabela[uchar(c[k])]); };
    for (qsizetype k = 0; k < inteiros; k += 4) {
        const quint32 g = (val(k) << 18) | (val(k + 1) << 12) | (val(k + 2) << 6) | val(k + 3);
        o[bytes++] = char(g >> 16);
        o[bytes++] = char(g >> 8);
        o[bytes++] = char(g);
    }
    if (iguais == 1) {
        const quint32 g = (val(n - 4) << 18) | (val(n - 3) << 12) | (val(n - 2) << 6);
        o[bytes++] = char(g >> 16);
        o[bytes++] = char(g >> 8);
    } else if (iguais == 2) {
        const quint32 g = (val(n - 4) << 18) | (val(n - 3) << 12);
        o[bytes++] = char(g >> 16);
    }
    r.truncate(bytes);
    saida = r;
    return true;
}

} // namespace

// One library call on its worker thread; what the waiting side and the worker share.
struct SatChamada
{
    std::mutex m;
    std::condition_variable cv;
    bool iniciada = false; // the library was entered
    bool pronta = false;
    bool abandonada = false;
    QByteArray resposta;
    std::exception_ptr erro;
    QString arquivoTardio;
    quint16 pagina = 0;
};

// Shared by the component and its worker, so that a call that outlives its wait (or the
// component) still has what it needs. One long-lived worker enters the library, one call at
// a time and in the order given: a thread per call would pay its start, and the library its
// per-thread set-up, on every sale.
struct SatCanal : std::enable_shared_from_this<SatCanal>
{
    std::mutex m;
    std::condition_variable cv;       // pendentes changed
    std::condition_variable trabalho; // a call queued, or the worker asked to stop
    std::deque<std::function<void()>> fila;
    std::thread trabalhador;
    int pendentes = 0;
    bool parar = false;

    bool espera(int ms)
    {
        std::unique_lock lk(m);
        return cv.wait_for(lk, std::chrono::milliseconds(qMax(0, ms)), [this] { return pendentes == 0; });
    }

    void envia(std::function<void()> tarefa)
    {
        std::lock_guard lk(m);
        ++pendentes;
        fila.push_back(std::move(tarefa));
        if (!trabalhador.joinable())
            trabalhador = std::thread([self = shared_from_this()] { self->atende(); });
        trabalho.notify_one();
    }

    void atende()
    {
        for (;;) {
            std::function<void()> tarefa;
            {
                std::unique_lock lk(m);
                trabalho.wait(lk, [this] { return parar || !fila.empty(); });
                if (fila.empty())
                    return;
                tarefa = std::move(fila.front());
                fila.pop_front();
            }
            tarefa();
            tarefa = nullptr; // what the call held is gone before the count says it ended
            {
                std::lock_guard lk(m);
                --pendentes;
            }
            cv.notify_all();
        }
    }

    // The worker ends once nothing is queued: joined when idle, else left to finish the call
    // it is in (it holds the channel until then).
    void encerra(bool ocioso)
    {
        {
            std::lock_guard lk(m);
            parar = true;
        }
        trabalho.notify_all();
        if (!trabalhador.joinable())
            return;
        if (ocioso)
            trabalhador.join();
        else
            trabalhador.detach();
    }
};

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
      m_driver(std::make_unique<TVURiSATClass>(this)), m_canal(std::make_shared<SatCanal>()),
      m_rng(std::random_device{}())
{
}

TVURiSAT::~TVURiSAT()
{
    if (m_extrato && m_extrato->m_sat == this)
        m_extrato->m_sat = nullptr;
    // A call still inside the library keeps its driver and the library: freeing them under
    // it would crash the program on its way out.
    if (!m_canal->espera(TempoLimite)) {
        m_canal->encerra(false);
        (void)m_driver.release();
        return;
    }
    m_canal->encerra(true);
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
    if (!m_canal->espera(TempoLimite)) {
        // The library stays loaded while a call is still inside it.
        DoLog(QStringLiteral("VURiSAT.DesInicializado com chamada pendente: a biblioteca continua carregada"));
        m_inicializado = false;
        m_status.Clear();
        m_resposta.Clear();
        m_rede->Clear();
        return;
    }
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
    if (!registraLog())
        return; // nobody reads the line: not even masked
    // The activation code never reaches the log; the rest of the line stays.
    const QString linha = mascara(AString);
    bool tratado = false;
    if (OnGravarLog)
        OnGravarLog(linha, tratado);
    if (tratado || ArqLOG.isEmpty())
        return;
    QFile f(ArqLOG);
    // The log holds whole requests (the customer's document among them).
    if (!AbreArquivoPrivado(f, QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString texto =
        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy HH:mm:ss:zzz")) + QStringLiteral(" - ") + linha;
    f.write(paraCp1252(texto) + "\r\n");
}

QString TVURiSAT::decodifica(const QByteArray &resposta) const
{
    return decodificaPagina(resposta, m_config->PaginaDeCodigo);
}

QString TVURiSAT::nomeArquivoResposta(const QString &tipo)
{
    const QString pasta = m_configArquivos->CalcPath(m_configArquivos->PastaEnvio(), ExtraiDigitos(m_cfe->Emit.CNPJ),
                                                     m_cfe->ide.DataHora());
    return pasta + m_configArquivos->PrefixoArqCFe
           + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
           + QStringLiteral("-%1").arg(m_numeroSessao, 6, 10, QLatin1Char('0')) + QStringLiteral("-") + tipo
           + QStringLiteral("-ret.txt");
}

// The library call runs on a worker thread; this thread waits at most TempoLimite without
// processing events. A call that takes longer is left to finish on its own: its answer,
// when it comes, is saved beside the others, and the document can be asked for by session.
QByteArray TVURiSAT::chamaBiblioteca(std::function<QByteArray()> chamada, const QString &tipo)
{
    auto c = std::make_shared<SatChamada>();
    c->pagina = m_config->PaginaDeCodigo;
    c->arquivoTardio = nomeArquivoResposta(tipo);
    const SatContextoChamada contexto{m_numeroSessao, codigoDeAtivacao()};
    m_canal->envia([c, contexto, chamada = std::move(chamada)] {
        QByteArray r;
        std::exception_ptr erro;
        bool enviar = false;
        {
            // A command given up on while an earlier call held the library is never sent:
            // the device must not issue a sale the counter no longer waits for.
            std::lock_guard lk(c->m);
            enviar = !c->abandonada;
            c->iniciada = enviar;
        }
        if (enviar) {
            TVURiSATClass::setContextoChamada(&contexto);
            try {
                r = chamada();
            } catch (...) {
                erro = std::current_exception();
            }
            TVURiSATClass::setContextoChamada(nullptr);
        }
        bool tardia = false;
        {
            std::lock_guard lk(c->m);
            c->resposta = r;
            c->erro = erro;
            c->pronta = true;
            tardia = c->abandonada;
        }
        c->cv.notify_all();
        if (tardia && !r.isEmpty()) {
            try {
                gravaDuravel(c->arquivoTardio, decodificaPagina(r, c->pagina).toUtf8());
            } catch (...) {
                // Nobody is left to tell; the device keeps the document for the session query.
            }
        }
    });

    std::unique_lock lk(c->m);
    if (!c->cv.wait_for(lk, std::chrono::milliseconds(qMax(0, TempoLimite)), [&] { return c->pronta; })) {
        c->abandonada = true;
        const bool enviada = c->iniciada;
        lk.unlock();
        m_comando.clear();
        if (!enviada) {
            const QString msg = QStringLiteral("O SAT ainda não terminou um comando anterior: este comando (sessão %1) "
                                               "não foi enviado. Tente novamente em instantes.")
                                    .arg(m_numeroSessao);
            DoLog(QStringLiteral("NumeroSessao: %1 - ").arg(m_numeroSessao) + msg);
            throw EVURiSATErro(msg, QString(), m_numeroSessao);
        }
        const QString msg =
            QStringLiteral("O SAT não respondeu em %1 segundos (sessão %2). A operação fica pendente: a resposta, "
                           "se chegar, será gravada em %3 e o documento poderá ser recuperado pela consulta da sessão.")
                .arg(QString::number(TempoLimite / 1000.0, 'g', 6).replace(QLatin1Char('.'), QLatin1Char(',')))
                .arg(m_numeroSessao)
                .arg(c->arquivoTardio);
        DoLog(QStringLiteral("NumeroSessao: %1 - ").arg(m_numeroSessao) + msg);
        throw EVURiSATErro(msg, QString(), m_numeroSessao, c->arquivoTardio);
    }
    if (c->erro)
        std::rethrow_exception(c->erro);
    return c->resposta;
}

[[noreturn]] void TVURiSAT::falhaResposta(const QString &motivo)
{
    const QString onde = m_arquivoResposta.isEmpty() ? QStringLiteral(".")
                                                     : QStringLiteral(" em: ") + m_arquivoResposta + QLatin1Char('.');
    throw EVURiSATErro(motivo + QStringLiteral(" A resposta completa foi mantida") + onde
                           + QStringLiteral(" O documento fica pendente (sessão %1).").arg(m_sessaoDocumento),
                       m_resposta.RetornoStr(), m_sessaoDocumento, m_arquivoResposta);
}

// The answer of a document must be the one asked for: the session it echoes, then the key.
void TVURiSAT::verificaSessao()
{
    if (!m_resposta.Valida())
        falhaResposta(m_resposta.mensagemRetorno + QLatin1Char('.'));
    if (m_resposta.numeroSessao != m_sessaoDocumento)
        falhaResposta(QStringLiteral("A resposta do SAT é da sessão %1, não da sessão %2 enviada.")
                          .arg(m_resposta.numeroSessao)
                          .arg(m_sessaoDocumento));
}

void TVURiSAT::verificaChave(int campo, const QString &chaveDocumento)
{
    QString consulta = m_resposta.RetornoLst.value(campo).trimmed();
    if (consulta.startsWith(QLatin1String("CFe"), Qt::CaseInsensitive))
        consulta = consulta.mid(3);
    if (consulta.isEmpty())
        falhaResposta(QStringLiteral("A resposta do SAT não traz a chave de consulta (campo %1).").arg(campo));
    if (consulta != chaveDocumento)
        falhaResposta(QStringLiteral("A chave de consulta da resposta do SAT (%1) não confere com a chave do "
                                     "documento devolvido (%2).")
                          .arg(consulta, chaveDocumento));
    // The key names the files of the document: only 44 digits may.
    static const QRegularExpression chave44(QStringLiteral("^[0-9]{44}$"));
    if (!chave44.match(chaveDocumento).hasMatch())
        falhaResposta(QStringLiteral("A chave do documento devolvido pelo SAT (%1) não tem 44 dígitos.")
                          .arg(chaveDocumento.left(60)));
}

void TVURiSAT::iniciaComando(const QString &comando)
{
    m_comando = comando;
    if (!m_inicializado)
        throw EVURiSATErro(QStringLiteral("VURiSAT não foi inicializado corretamente"));
    GerarnumeroSessao();
    m_sessaoDocumento = m_numeroSessao;
    m_respostaComando.clear();
    DoLog(QStringLiteral("NumeroSessao: %1").arg(m_numeroSessao)
          + (comando.isEmpty() ? QString() : QStringLiteral(" - Comando: ") + comando));
}

// Epilogue: keep the answer (and, for documents, log it and write it to disk) before
// anything parses what it carries; then the SEFAZ notice and the log line.
QString TVURiSAT::epilogo(const QString &ret, const QString &guardar)
{
    m_respostaComando = ret;
    m_comando.clear();
    m_resposta.setRetornoStr(ret);
    const QString linha = !registraLog() ? QString()
                          : QStringLiteral("NumeroSessao: %1").arg(m_numeroSessao)
                                + (ret.isEmpty() ? QString() : QStringLiteral(" - Resposta:") + ret);
    const bool documento = !guardar.isEmpty();
    if (documento) {
        DoLog(linha); // in the log even when the file cannot be written
        guardaResposta(guardar);
        // A sale, cancellation or test answered for another session, or out of the layout,
        // is not this command's outcome. A session query answers for the session asked about.
        if (guardar != QLatin1String("consulta"))
            verificaSessao();
    }
    if (OnMensagemSEFAZ && (m_resposta.codigoSEFAZ > 0 || !m_resposta.mensagemSEFAZ.isEmpty()))
        OnMensagemSEFAZ(m_resposta.codigoSEFAZ, m_resposta.mensagemSEFAZ);
    if (!documento)
        DoLog(linha);
    return ret;
}

// Common frame: prologue, hook or library, epilogue. The answer is text already when a hook
// gave it; the library's bytes are decoded. The call must hold copies of what it uses: it
// may outlive this frame.
QString TVURiSAT::cmd(const QString &texto, std::function<QByteArray()> chamada,
                      const std::function<void(QString &)> &hook, const QString &guardar)
{
    iniciaComando(texto);
    QString ret;
    if (hook)
        hook(ret);
    if (ret.isEmpty())
        ret = decodifica(chamaBiblioteca(std::move(chamada), guardar.isEmpty() ? QStringLiteral("comando") : guardar));
    return epilogo(ret, guardar);
}

// The whole answer of a sale or cancellation goes to disk before anything reads it, so that
// a failure while decoding (or a crash) cannot lose an authorised document.
void TVURiSAT::guardaResposta(const QString &tipo)
{
    m_arquivoResposta.clear();
    const QString arq = nomeArquivoResposta(tipo);
    try {
        gravaDuravel(arq, m_respostaComando.toUtf8());
    } catch (const Exception &e) {
        DoLog(QStringLiteral("  Erro ao gravar a resposta do SAT: ") + e.Message());
        throw EVURiSATErro(QStringLiteral("Não foi possível gravar a resposta do SAT em disco (%1). Nada foi lido da "
                                          "resposta; o documento fica pendente (sessão %2).")
                               .arg(e.Message())
                               .arg(m_sessaoDocumento),
                           m_respostaComando, m_sessaoDocumento);
    }
    m_arquivoResposta = arq;
}

QByteArray TVURiSAT::campoDocumento(int campo, int codigo)
{
    const QStringList &lst = m_resposta.RetornoLst;
    const QStringView documento = lst.size() <= campo ? QStringView() : QStringView(lst.at(campo)).trimmed();
    if (documento.isEmpty())
        falhaResposta(QStringLiteral("Resposta %1 do SAT sem o campo %2 (documento em Base64).").arg(codigo).arg(campo));
    QByteArray r;
    if (!base64Estrito(documento, r))
        falhaResposta(
            QStringLiteral("Resposta %1 do SAT com o campo %2 fora do formato Base64.").arg(codigo).arg(campo));
    return r;
}

// ---------------------------------------------------------------- commands

QString TVURiSAT::AssociarAssinatura(const QByteArray &CNPJvalue, const QByteArray &assinaturaCNPJs)
{
    const QByteArray cnpj = somenteDigitos(CNPJvalue).toLatin1();
    return cmd(QStringLiteral("AssociarAssinatura( ") + QString::fromUtf8(CNPJvalue) + QStringLiteral(", ")
                   + QString::fromUtf8(assinaturaCNPJs) + QStringLiteral(" )"),
               [=, d = m_driver.get()] { return d->AssociarAssinatura(cnpj, assinaturaCNPJs); });
}

QString TVURiSAT::AtivarSAT(int subComando, const QByteArray &CNPJ, int cUF)
{
    const QByteArray cnpj = somenteDigitos(CNPJ).toLatin1();
    return cmd(QStringLiteral("AtivarSAT( %1, %2, %3 )").arg(subComando).arg(QString::fromUtf8(CNPJ)).arg(cUF),
               [=, d = m_driver.get()] { return d->AtivarSAT(subComando, cnpj, cUF); });
}

QString TVURiSAT::AtualizarSoftwareSAT()
{
    return cmd(QStringLiteral("AtualizarSoftwareSAT"), [=, d = m_driver.get()] { return d->AtualizarSoftwareSAT(); });
}

QString TVURiSAT::BloquearSAT()
{
    return cmd(QStringLiteral("BloquearSAT"), [=, d = m_driver.get()] { return d->BloquearSAT(); });
}

QString TVURiSAT::DesbloquearSAT()
{
    return cmd(QStringLiteral("DesbloquearSAT"), [=, d = m_driver.get()] { return d->DesbloquearSAT(); });
}

QString TVURiSAT::ComunicarCertificadoICPBRASIL(const QByteArray &certificado)
{
    return cmd(QStringLiteral("ComunicarCertificadoICPBRASIL( ") + QString::fromUtf8(certificado) + QStringLiteral(" )"),
               [=, d = m_driver.get()] { return d->ComunicarCertificadoICPBRASIL(certificado); });
}

QString TVURiSAT::ConfigurarInterfaceDeRede(const QByteArray &dadosConfiguracao)
{
    QByteArray dados = dadosConfiguracao;
    if (!dados.isEmpty())
        m_rede->SetXMLString(dados);
    else
        dados = m_rede->AsXMLString();
    // The configuration holds network passwords: only the operation's name is logged.
    return cmd(QStringLiteral("ConfigurarInterfaceDeRede"), [=, d = m_driver.get()] { return d->ConfigurarInterfaceDeRede(dados); });
}

QString TVURiSAT::ConsultarNumeroSessao(int cNumeroDeSessao)
{
    QString ret = cmd(QStringLiteral("ConsultarNumeroSessao( %1 )").arg(cNumeroDeSessao),
                      [=, d = m_driver.get()] { return d->ConsultarNumeroSessao(cNumeroDeSessao); },
                      OnConsultarNumeroSessao ? std::function<void(QString &)>([&](QString &r) {
                          OnConsultarNumeroSessao(QString::number(cNumeroDeSessao), r);
                      })
                                              : nullptr,
                      QStringLiteral("consulta"));
    // A sale or cancellation found is the one of the session asked about.
    m_sessaoDocumento = cNumeroDeSessao;
    DecodificaRetorno6000();
    DecodificaRetorno7000();
    return ret;
}

QString TVURiSAT::ConsultarSAT()
{
    return cmd(QStringLiteral("ConsultarSAT"), [=, d = m_driver.get()] { return d->ConsultarSAT(); },
               OnConsultarSAT ? std::function<void(QString &)>(OnConsultarSAT) : nullptr);
}

QString TVURiSAT::ConsultarStatusOperacional()
{
    QString ret = cmd(QStringLiteral("ConsultarStatusOperacional"), [=, d = m_driver.get()] { return d->ConsultarStatusOperacional(); },
                      OnConsultaStatusOperacional ? std::function<void(QString &)>(OnConsultaStatusOperacional)
                                                  : nullptr);
    if (m_resposta.codigoDeRetorno != 10000)
        return ret;
    const QStringList &lst = m_resposta.RetornoLst;
    auto f = [&](int i) { return i < lst.size() ? campoStatus(lst.at(i)) : QString(); };
    bool ok = false;
    m_status.Clear();
    m_status.NSERIE = f(5);
    m_rede->tipoLan = tipoLanDoDispositivo(f(6));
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
    if (dados.isEmpty()) {
        m_comando = QStringLiteral("EnviarDadosVenda(  )");
        throw EVURiSATErro(QStringLiteral("Parâmetro: \"dadosVenda\" não informado"));
    }
    dados = paraUTF8(dados);
    // The whole request goes into the command text only when a log takes it.
    iniciaComando(QStringLiteral("EnviarDadosVenda( ") + (registraLog() ? QString::fromUtf8(dados) : QString())
                  + QStringLiteral(" )"));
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
        ret = decodifica(chamaBiblioteca([dados, d = m_driver.get()] { return d->EnviarDadosVenda(dados); },
                                         QStringLiteral("venda")));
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
        // A model without the key of the sale would name every request alike: the key sent names it.
        const bool semChave = m_cfeCanc->infCFe.ID.isEmpty() && ExtraiDigitos(m_cfeCanc->infCFe.chCanc).isEmpty();
        const QString arq = CalcCFeCancNomeArq(
            m_configArquivos->PastaEnvio(),
            semChave ? m_configArquivos->PrefixoArqCFeCanc + ExtraiDigitos(QString::fromUtf8(ch)) : QString(),
            QStringLiteral("-env"));
        satGravarBytes(arq, dados);
        DoLog(QStringLiteral("  Gravando XML Cancelamento enviado: ") + arq);
    }
    const QString texto = m_comando;
    iniciaComando(texto);
    QString ret;
    if (OnCancelarUltimaVenda)
        OnCancelarUltimaVenda(QString::fromUtf8(dados), ret);
    if (ret.isEmpty())
        ret = decodifica(chamaBiblioteca([ch, dados, d = m_driver.get()] { return d->CancelarUltimaVenda(ch, dados); },
                                         QStringLiteral("cancelamento")));
    epilogo(ret, QStringLiteral("cancelamento"));
    DecodificaRetorno7000();
    return ret;
}

QString TVURiSAT::ExtrairLogs(QIODevice &AStream)
{
    QString ret = cmd(QStringLiteral("ExtrairLogs"), [=, d = m_driver.get()] { return d->ExtrairLogs(); },
                      OnExtrairLogs ? std::function<void(QString &)>(OnExtrairLogs) : nullptr);
    if (m_resposta.RetornoLst.size() > 5 && m_resposta.codigoDeRetorno == 15000) {
        QByteArray log;
        if (!base64Estrito(m_resposta.RetornoLst.at(5).trimmed(), log))
            throw EVURiSATErro(QStringLiteral("Resposta 15000 do SAT com o campo 5 fora do formato Base64."), ret,
                               m_numeroSessao);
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
    const QString ret = epilogo(
        decodifica(chamaBiblioteca([dadosVenda, d = m_driver.get()] { return d->TesteFimAFim(dadosVenda); },
                                   QStringLiteral("teste"))),
        QStringLiteral("teste"));
    if (m_resposta.codigoDeRetorno == 9000) {
        const QByteArray xml = campoDocumento(5, 9000);
        {
            TCFe lido;
            try {
                lido.SetXMLString(xml);
            } catch (const Exception &e) {
                falhaResposta(QStringLiteral("Erro ao ler o CF-e do teste fim a fim: ") + e.Message() + QLatin1Char('.'));
            }
            if (lido.infCFe.ID.trimmed().isEmpty())
                falhaResposta(QStringLiteral("O CF-e do teste fim a fim não traz a chave de acesso."));
            verificaChave(8, lido.infCFe.ID);
        }
        m_cfe->SetXMLString(xml);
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
                          [=, d = m_driver.get()] { return d->TrocarCodigoDeAtivacao(codigoDeAtivacaoOuEmergencia, opcao, novoCodigo); });
        m_segredos.clear();
        return ret;
    } catch (...) {
        m_segredos.clear();
        throw;
    }
}

// ---------------------------------------------------------------- documents and files

// The document is read into a scratch model first: only an answer that is whole, of this
// session and whose key is the one the answer names reaches the component's model and the
// sales folder.
void TVURiSAT::DecodificaRetorno6000()
{
    if (m_resposta.codigoDeRetorno != 6000)
        return;
    verificaSessao();
    const QByteArray xml = campoDocumento(6, 6000);
    {
        // Read once, into a copy of the model; the checked copy becomes the model.
        TCFe lido(*m_cfe);
        lido.infCFe.ID.clear(); // the key must come from this answer
        try {
            lido.SetXMLString(xml);
        } catch (const Exception &e) {
            falhaResposta(QStringLiteral("Erro ao ler o CF-e autorizado pelo SAT: ") + e.Message() + QLatin1Char('.'));
        }
        if (lido.infCFe.ID.trimmed().isEmpty())
            falhaResposta(QStringLiteral("O CF-e autorizado pelo SAT não traz a chave de acesso."));
        verificaChave(8, lido.infCFe.ID);
        *m_cfe = std::move(lido);
    }
    if (m_configArquivos->SalvarCFe) {
        QString arq;
        try {
            arq = CalcCFeNomeArq(m_configArquivos->PastaCFeVenda());
            m_cfe->SaveToFile(arq);
        } catch (const Exception &e) {
            throw EVURiSATErro(QStringLiteral("Erro ao gravar o CF-e autorizado: ") + e.Message(), m_resposta.RetornoStr(),
                               m_sessaoDocumento, m_arquivoResposta);
        }
        DoLog(QStringLiteral("  Gravando XML Venda recebido: ") + arq);
    }
}

void TVURiSAT::DecodificaRetorno7000()
{
    if (m_resposta.codigoDeRetorno != 7000)
        return;
    verificaSessao();
    const QByteArray xml = campoDocumento(6, 7000);
    {
        TCFeCanc lido;
        try {
            lido.SetXMLString(xml);
        } catch (const Exception &e) {
            falhaResposta(QStringLiteral("Erro ao ler o CF-e de cancelamento devolvido pelo SAT: ") + e.Message()
                          + QLatin1Char('.'));
        }
        // Its file is named by its key: without one every cancellation would overwrite the last.
        if (lido.infCFe.ID.trimmed().isEmpty())
            falhaResposta(QStringLiteral("O CF-e de cancelamento devolvido pelo SAT não traz a chave de acesso."));
        verificaChave(8, lido.infCFe.ID);
    }
    m_cfeCanc->SetXMLString(xml);
    if (m_configArquivos->SalvarCFeCanc) {
        QString arq;
        try {
            arq = CalcCFeCancNomeArq(m_configArquivos->PastaCFeCancelamento());
            m_cfeCanc->SaveToFile(arq);
        } catch (const Exception &e) {
            throw EVURiSATErro(QStringLiteral("Erro ao gravar o CF-e de cancelamento: ") + e.Message(),
                               m_resposta.RetornoStr(), m_sessaoDocumento, m_arquivoResposta);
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
