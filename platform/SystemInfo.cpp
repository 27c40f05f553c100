/*
 * Picks an IPv4 address by walking the network interfaces, and hands out the version text compiled
 * into the program.
 */
#include "platform/SystemInfo.h"

#include <QNetworkInterface>

#ifndef PALMETRA_VERSION
#define PALMETRA_VERSION "0.0.0.0"
#endif

namespace SystemInfo {

QString localIPv4Address()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    // The system's listing order decides: with two usable interfaces, the address of the first one
    // listed is returned.
    for (const QNetworkInterface &itf : interfaces) {
        const auto flags = itf.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : itf.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                return a.toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

QString programVersion() { return QStringLiteral(PALMETRA_VERSION); }

} // namespace SystemInfo
