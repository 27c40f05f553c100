#include "platform/SingleInstance.h"
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SingleInstance, SecondStartIsRefusedAndKnocks)
{
    QTemporaryDir dir;
    const QString title = QStringLiteral("Emissor de Documento Fiscal");
    int knocks = 0;
    {
        SingleInstance first(title, dir.path());
        first.OnActivate = [&] { ++knocks; };
        ASSERT_TRUE(first.tryAcquire());

        SingleInstance second(title, dir.path());
        EXPECT_FALSE(second.tryAcquire());
        EXPECT_TRUE(second.notifyRunning());
        QElapsedTimer t;
        t.start();
        while (knocks == 0 && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(knocks, 1);

        SingleInstance other(QStringLiteral("Outro programa"), dir.path());
        EXPECT_TRUE(other.tryAcquire());
    }
    SingleInstance again(title, dir.path());
    EXPECT_TRUE(again.tryAcquire());   // released with the first
}

TEST(SingleInstance, AMissingLockFolderIsCreatedNotTakenForARunningCopy)
{
    QTemporaryDir dir;
    const QString pasta = dir.filePath(QStringLiteral("ainda/nao/existe"));
    SingleInstance first(QStringLiteral("Emissor de Documento Fiscal"), pasta);
    EXPECT_TRUE(first.tryAcquire());
    SingleInstance second(QStringLiteral("Emissor de Documento Fiscal"), pasta);
    EXPECT_FALSE(second.tryAcquire());
}

TEST(SystemInfo, AddressAndVersion)
{
    QHostAddress a(SystemInfo::localIPv4Address());
    EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_EQ(SystemInfo::programVersion(), "16.0.0.1");
}
