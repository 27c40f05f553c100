#include "platform/BarramentoSessao.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {
struct Caso
{
    const char *endereco;   // nullptr: unset
    const char *runtime;    // nullptr: unset
    std::string esperado;
};

std::string enderecoAtual()
{
    const char *e = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return e ? e : "(unset)";
}

void define(const char *nome, const char *valor)
{
    if (valor)
        ::setenv(nome, valor, 1);
    else
        ::unsetenv(nome);
}
} // namespace

// The address a bus client reads: a set one stays; otherwise the user's bus in the runtime folder,
// its value escaped as bus addresses are.
TEST(BarramentoSessao, EnderecoDoBarramentoDoUsuario)
{
    const std::string semRuntime = "unix:path=/run/user/" + std::to_string(::getuid()) + "/bus";
    const Caso casos[] = {
        {"unix:path=/tmp/dbus-abc,guid=1234", "/run/user/1000", "unix:path=/tmp/dbus-abc,guid=1234"},
        {nullptr, "/run/user/1000", "unix:path=/run/user/1000/bus"},
        {"", "/run/user/1000", "unix:path=/run/user/1000/bus"},
        {nullptr, nullptr, semRuntime},
        {nullptr, "", semRuntime},
        {nullptr, "/tmp/caixa 1,a=b;c", "unix:path=/tmp/caixa%201%2ca%3db%3bc/bus"},
    };
    const char *antesEndereco = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string guardaEndereco = antesEndereco ? antesEndereco : "";
    const char *antesRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string guardaRuntime = antesRuntime ? antesRuntime : "";
    for (const Caso &c : casos) {
        define("DBUS_SESSION_BUS_ADDRESS", c.endereco);
        define("XDG_RUNTIME_DIR", c.runtime);
        DefineBarramentoSessao();
        EXPECT_EQ(enderecoAtual(), c.esperado) << (c.endereco ? c.endereco : "(unset)") << " / "
                                               << (c.runtime ? c.runtime : "(unset)");
    }
    define("DBUS_SESSION_BUS_ADDRESS", antesEndereco ? guardaEndereco.c_str() : nullptr);
    define("XDG_RUNTIME_DIR", antesRuntime ? guardaRuntime.c_str() : nullptr);
}

namespace {
int g_forks = 0;
}

// No session bus around (a counter started on a bare X server, the test harness): the toolkit's
// bus connection is refused at once, without forking the threaded program.
TEST(BarramentoSessao, SemBarramentoNaoHaForkNemEspera)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir runtime;
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            // The bus library starts a bus only for an X display: one that does not exist.
            ::setenv("DISPLAY", "unix:99999", 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
            DefineBarramentoSessao();
            ::pthread_atfork([] { ++g_forks; }, nullptr, nullptr);
            const bool conectado = QDBusConnection::sessionBus().isConnected();
            const int codigo = conectado ? 2 : (g_forks == 0 ? 0 : 10 + g_forks);
            // exit() leaves this block's folder behind.
            runtime.remove();
            std::exit(codigo);
        },
        ::testing::ExitedWithCode(0), "");
}
