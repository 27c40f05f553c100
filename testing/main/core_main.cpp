// Test entry point for non-GUI test binaries: a QCoreApplication exists so that timers, event
// loops and QCoreApplication::applicationDirPath() behave as in the program.
#include <QCoreApplication>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // A neutral process locale: nothing may depend on it.
    std::setlocale(LC_ALL, "C");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
