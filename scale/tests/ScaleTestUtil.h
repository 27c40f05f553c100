#pragma once
#include "platform/SerialPort.h"
#include "scale/VURiBAL.h"
#include "testing/ScaleSimulator.h"
#include "testing/ScriptedTransport.h"

#include <memory>

#include <QByteArray>
#include <QLocale>
#include <QRegularExpression>

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

// Runs a test under the C locale and under Brazilian Portuguese (decimal comma), process-wide:
// the C library's locale and Qt's default locale. The parsers must not care.
class EmCadaLocale : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        const std::string nome = GetParam();
        if (nome != "C") {
            if (!std::setlocale(LC_ALL, nome.c_str())) {
                const char *ci = std::getenv("CI");
                if (ci && std::string(ci) == "true")
                    FAIL() << "locale " << nome << " is missing (scripts/deps generates it)";
                GTEST_SKIP() << "locale " << nome << " is not generated on this machine (run scripts/deps)";
            }
            ASSERT_STREQ(std::localeconv()->decimal_point, ",");
            QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        } else {
            std::setlocale(LC_ALL, "C");
            QLocale::setDefault(QLocale::c());
        }
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
    }
};

inline std::string nomeLocale(const ::testing::TestParamInfo<const char *> &info)
{
    return std::string(info.param) == "C" ? "C" : "pt_BR";
}

#define SCALE_EM_CADA_LOCALE(Suite) \
    INSTANTIATE_TEST_SUITE_P(Locales, Suite, ::testing::Values("C", "pt_BR.UTF-8"), nomeLocale)

// A component whose COM9 is the simulator's pty.
class BalancaNaPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PortNames::reset();
        PortNames::setMapping(QStringLiteral("COM9"), sim.slavePath());
        bal.setPorta(QStringLiteral("COM9"));
    }
    void TearDown() override
    {
        bal.Desativar();
        sim.stop();
        PortNames::reset();
    }
    // The simulator writes from its own thread: wait until its bytes reached the line.
    bool esperarBytes(int n = 1, int ms = 1000)
    {
        for (int i = 0; i < ms / 5; ++i) {
            if (bal.Device().BytesParaLer() >= n)
                return true;
            usleepMs(5);
        }
        return false;
    }
    static void usleepMs(int ms);

    ScaleSimulator sim;
    TVURiBAL bal;
};

inline const QByteArray ENQ("\x05");

// Opens the component on an in-memory line (the activation empties the line), then puts the
// reply on a fresh one, ready to be read. The line lives until the next call.
inline void abrirComResposta(TVURiBAL &bal, const QByteArray &resposta)
{
    static std::unique_ptr<ScriptedTransport> vazia, linha;
    vazia = std::make_unique<ScriptedTransport>();
    bal.Device().setTransporte(vazia.get());
    bal.Ativar();
    linha = std::make_unique<ScriptedTransport>(DeviceScript().reply(resposta));
    bal.Device().setTransporte(linha.get());
}

// Log text with its clock readings masked.
inline QByteArray semHora(QByteArray log)
{
    QString s = QString::fromLatin1(log);
    s.replace(QRegularExpression(QStringLiteral("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d")),
              QStringLiteral("dd/mm/yy hh:nn:ss:zzz"));
    s.replace(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d")), QStringLiteral("hh:nn:ss:zzz"));
    return s.toLatin1();
}
