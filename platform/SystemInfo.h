#pragma once
#include <QString>

// Facts about this machine and program that the helper library reports.
namespace SystemInfo {

// The first IPv4 address of an interface that is up and not loopback, "127.0.0.1" when none.
QString localIPv4Address();

// The program's version "major.minor.release.build" (the build's PALMETRA_VERSION).
QString programVersion();

} // namespace SystemInfo
