/*
 * Exercises the program's single-start lock, then the form of the address and version values. Each
 * locking case keeps its lock files in a QTemporaryDir, so runs do not meet one another or a real
 * program. A SingleInstance holds its lock for as long as it lives, so the order and scope of the
 * declarations are part of what is tested.
 */
#include "platform/SingleInstance.h"
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SingleInstance, SecondStartIsRefusedAndKnocks)
{
    QTemporaryDir dir;
    const QString title = QStringLiteral("Emissor de Documento Fiscal");
    int knocks = 0;
    {
        // The inner block ends this object's life before the same lock is asked for again below;
        // in one shared scope that last check would be refused.
        SingleInstance first(title, dir.path());
        first.OnActivate = [&] { ++knocks; };
        ASSERT_TRUE(first.tryAcquire());

        SingleInstance second(title, dir.path());
        EXPECT_FALSE(second.tryAcquire());
        EXPECT_TRUE(second.notifyRunning());
        QElapsedTimer t;
        t.start();
        // Events are pumped until the knock is counted or two seconds pass, so a lost knock fails
        // the check below and does not hang the test.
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
    // The refusal shows that the lock really exists in the new folder, not merely that the first
    // call returned true.
    SingleInstance second(QStringLiteral("Emissor de Documento Fiscal"), pasta);
    EXPECT_FALSE(second.tryAcquire());
}

// Two counters' installations run side by side for one user; the same installation, even
// reached through a link, is refused.
TEST(SingleInstance, TheLockBelongsToTheInstallation)
{
    QTemporaryDir travas, instalacoes;
    const QString titulo = QStringLiteral("Emissor de Documento Fiscal");
    QDir(instalacoes.path()).mkpath(QStringLiteral("caixa1"));
    QDir(instalacoes.path()).mkpath(QStringLiteral("caixa2"));
    const QString caixa1 = instalacoes.filePath(QStringLiteral("caixa1"));
    const QString caixa2 = instalacoes.filePath(QStringLiteral("caixa2"));
    ASSERT_TRUE(QFile::link(caixa1, instalacoes.filePath(QStringLiteral("atalho"))));

    // This start and the three after it share the lock folder travas, so only the third argument
    // can tell them apart.
    SingleInstance primeira(titulo, travas.path(), caixa1);
    ASSERT_TRUE(primeira.tryAcquire());
    SingleInstance outraInstalacao(titulo, travas.path(), caixa2);
    EXPECT_TRUE(outraInstalacao.tryAcquire());
    SingleInstance mesma(titulo, travas.path(), caixa1);
    EXPECT_FALSE(mesma.tryAcquire());
    SingleInstance peloAtalho(titulo, travas.path(), instalacoes.filePath(QStringLiteral("atalho")));
    EXPECT_FALSE(peloAtalho.tryAcquire());
    // The lock in the installation's own folder holds whoever starts it.
    SingleInstance naPasta(titulo, caixa2, caixa2);
    // Succeeds although outraInstalacao holds caixa2, because that lock lies in travas and this
    // one in caixa2 itself.
    ASSERT_TRUE(naPasta.tryAcquire());
    SingleInstance outroUsuario(titulo, caixa2, caixa2);
    EXPECT_FALSE(outroUsuario.tryAcquire());
}

TEST(SystemInfo, AddressAndVersion)
{
    // Text that is not an address leaves a null QHostAddress, whose protocol is not IPv4, so an
    // empty result fails too.
    QHostAddress a(SystemInfo::localIPv4Address());
    EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol);
    EXPECT_EQ(SystemInfo::programVersion(), "16.0.0.1");
}
