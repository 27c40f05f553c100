#pragma once
// A test whose outside tool (cupsd, a renderer, an X server) is missing: skipped with the reason
// on a developer's machine, failed under CI=true, where scripts/deps installs every such tool, so
// that a green CI run means the bytes were checked.
#include <QString>
#include <gtest/gtest.h>

inline bool ferramentasObrigatorias()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

#define PALMETRA_FERRAMENTA_AUSENTE(motivo)                                                                 \
    do {                                                                                                   \
        if (ferramentasObrigatorias())                                                                     \
            FAIL() << "CI=true and a tool scripts/deps installs is missing: " << (motivo);                 \
        else                                                                                               \
            GTEST_SKIP() << (motivo);                                                                      \
    } while (0)
