#pragma once
#include <QByteArray>
#include <QString>

// The Windows-1252 ("ANSI") code page of the old files and devices, and UTF-8 detection.
namespace CodePage {

QString fromWindows1252(const QByteArray &bytes);
// Characters outside the code page become `replacement`.
QByteArray toWindows1252(const QString &text, char replacement = '?');
// True when the bytes are well-formed UTF-8 (pure ASCII included).
bool isValidUtf8(const QByteArray &bytes);
// UTF-8 when valid, Windows-1252 otherwise (a leading UTF-8 byte-order mark is dropped).
QString decodeAnsiOrUtf8(const QByteArray &bytes, bool *wasUtf8 = nullptr);

} // namespace CodePage
