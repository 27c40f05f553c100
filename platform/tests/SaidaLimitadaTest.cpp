#include "platform/SaidaLimitada.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

// The main thread stuck for good (as in a library's own shutdown): the process still ends, soon.
TEST(SaidaLimitada, UmProcessoPresoTerminaNoPrazoComOCodigoDado)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto inicio = std::chrono::steady_clock::now();
            SaiSeNaoTerminarEm(200, 3);
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (std::chrono::steady_clock::now() - inicio > std::chrono::seconds(20))
                    std::exit(9);
            }
        },
        ::testing::ExitedWithCode(3), "saída forçada");
}

// A process that ends by itself before the bound ends with its own code.
TEST(SaidaLimitada, QuemTerminaAntesSaiComOProprioCodigo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SaiSeNaoTerminarEm(5000, 3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
