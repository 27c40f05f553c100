#include "app/AquecimentoBanco.h"

#include "data/DmConexao.h"
#include "data/FbConnection.h"
#include "data/FbStatement.h"
#include "platform/IniFile.h"

#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct AquecimentoBanco::Estado
{
    std::mutex m;
    std::condition_variable cv;
    bool conectado = false;   // the attach ended, well or not
    bool liberado = false;
    bool terminado = false;
};

namespace {
// The thread closes its connection at most this long after it is let go (a local detach takes
// a few milliseconds; a stuck one is left behind rather than holding the program).
constexpr auto kEsperaFim = std::chrono::seconds(5);
// Two attaches to one file opening at once hold each other up (the second waits about a second):
// the module's attach waits for this one, bounded as an attach to a local file.
constexpr auto kEsperaConexao = std::chrono::seconds(10);

void avisaConectado(AquecimentoBanco::Estado &e)
{
    std::lock_guard<std::mutex> l(e.m);
    e.conectado = true;
    e.cv.notify_all();
}

void trabalho(const std::shared_ptr<AquecimentoBanco::Estado> &e, const QString &banco, const QString &usuario,
              const QString &senha)
{
    try {
        FbConnection c;
        c.Database = banco;
        c.UserName = usuario;
        c.Password = senha;
        try {
            c.Open();
        } catch (...) {
            avisaConectado(*e);
            throw;
        }
        avisaConectado(*e);
        std::unique_lock<std::mutex> l(e->m);
        e->cv.wait(l, [&] { return e->liberado; });
        l.unlock();
        c.Close();
    } catch (...) {
        // The connection module attaches on its own and reports what went wrong.
    }
    std::lock_guard<std::mutex> l(e->m);
    e->terminado = true;
    e->cv.notify_all();
}
} // namespace

AquecimentoBanco::AquecimentoBanco(const QString &arquivoConfig)
{
    const QString secao = QStringLiteral("DADOS");
    QString banco = TDmConexao::pathPadrao();
    QString usuario = TDmConexao::usuarioPadrao();
    QString senha = TDmConexao::senhaPadrao();
    if (QFileInfo::exists(arquivoConfig)) {
        const IniFile ini(arquivoConfig);
        banco = ini.ReadString(secao, QStringLiteral("PATH"), banco);
        usuario = ini.ReadString(secao, QStringLiteral("USUARIO"), usuario);
        senha = ini.ReadString(secao, QStringLiteral("SENHA"), senha);
    }
    if (banco.trimmed().isEmpty() || !fb::isLocalDatabase(banco))
        return;
    m_estado = std::make_shared<Estado>();
    std::thread(trabalho, m_estado, banco, usuario, senha).detach();
}

AquecimentoBanco::~AquecimentoBanco()
{
    if (!m_estado)
        return;
    libera();
    std::unique_lock<std::mutex> l(m_estado->m);
    m_estado->cv.wait_for(l, kEsperaFim, [&] { return m_estado->terminado; });
}

void AquecimentoBanco::aguardaConexao()
{
    if (!m_estado)
        return;
    std::unique_lock<std::mutex> l(m_estado->m);
    m_estado->cv.wait_for(l, kEsperaConexao, [&] { return m_estado->conectado; });
}

void AquecimentoBanco::libera()
{
    if (!m_estado)
        return;
    std::lock_guard<std::mutex> l(m_estado->m);
    m_estado->liberado = true;
    m_estado->cv.notify_all();
}
