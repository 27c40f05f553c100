/*
 * Gives the process a session bus address when its environment has none, by building the path of
 * the user's own bus socket and escaping it. It changes the environment, so it has to run before
 * other threads exist.
 */
#include "platform/BarramentoSessao.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
// A bus address carries its values escaped: bytes other than these go as %XX.
std::string escapaValor(const std::string &valor)
{
    static const char livres[] = "-_/.\\*";
    std::string saida;
    // Unsigned, so that a byte such as 0xE7 prints as two digits, %e7, and fits the four-character
    // buffer.
    for (const unsigned char c : valor) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || std::strchr(livres, c)) {
            saida += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", c);
            saida += hex;
        }
    }
    return saida;
}
} // namespace

void DefineBarramentoSessao()
{
    const char *atual = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set but empty counts as unset.
    if (atual && *atual)
        return;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string pasta = runtime && *runtime ? std::string(runtime) : "/run/user/" + std::to_string(::getuid());
    const std::string endereco = "unix:path=" + escapaValor(pasta + "/bus");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", endereco.c_str(), 1);
}
