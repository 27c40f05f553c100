/*
 * Starts a detached timer thread that ends the process when the time runs out.
 */
#include "platform/SaidaLimitada.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

void SaiSeNaoTerminarEm(int ms, int codigo)
{
    std::thread([ms, codigo] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        static const char texto[] = "palmetra: o programa não terminou no prazo do encerramento; saída forçada\n";
        [[maybe_unused]] const auto n = write(STDERR_FILENO, texto, sizeof texto - 1);
        // Skips exit handlers and static destructors, which could themselves hang.
        _exit(codigo);
    }).detach();
}
