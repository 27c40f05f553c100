/*
 * Suspends the calling thread for at least the given number of milliseconds.
 */
#include "ScaleTestUtil.h"

#include <chrono>
#include <thread>

void BalancaNaPty::usleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
