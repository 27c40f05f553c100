/*
 * Chooses between the installed wait window and the headless one, and gives the latter its sleep
 * and clock.
 */
#include "ecf/VURiECFJanela.h"

#include <chrono>
#include <thread>

namespace {

// Not owned: whoever installs a window must call setCurrent(nullptr) before destroying it.
ECFJanelaEspera *g_janela = nullptr;

ECFJanelaHeadless &headless()
{
    // Built on first use, so it is ready even during static initialisation.
    static ECFJanelaHeadless h;
    return h;
}

} // namespace

ECFJanelaEspera &ECFJanelaEspera::current()
{
    return g_janela ? *g_janela : headless();
}

void ECFJanelaEspera::setCurrent(ECFJanelaEspera *janela)
{
    g_janela = janela;
}

int ECFJanelaHeadless::esperaTecla(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}

qint64 ECFJanelaHeadless::agoraMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
