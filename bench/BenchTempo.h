#pragma once
// Timing inside one benchmark run, so that a figure is a ratio against an anchor measured in
// the same run, on the same machine load.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <limits>

namespace benchtempo {

// The least wall time of f over `vezes` runs, in milliseconds.
inline double minimoMs(const std::function<void()> &f, int vezes)
{
    double melhor = std::numeric_limits<double>::max();
    for (int i = 0; i < vezes; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        melhor = std::min(melhor, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return melhor;
}

// The same with the process's CPU time (own work, not the waits on a device or a disk).
inline double minimoCpuMs(const std::function<void()> &f, int vezes)
{
    auto cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    double melhor = std::numeric_limits<double>::max();
    for (int i = 0; i < vezes; ++i) {
        const double t0 = cpu();
        f();
        melhor = std::min(melhor, cpu() - t0);
    }
    return melhor;
}

} // namespace benchtempo
