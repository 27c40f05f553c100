#pragma once
#include <QChar>
#include <QString>
#include <QtGlobal>

// String routines with the meaning of their Delphi namesakes, positions 1-based, so that an
// index taken from the old code stays right. Out-of-range positions and counts are clamped as
// Delphi does; nothing here raises.

// Count characters from position index (1-based); index < 1 counts from 1.
QString Copy(const QString &s, int index, int count);
// Everything from position index on.
QString Copy(const QString &s, int index);
// 1-based position of sub in s, 0 when absent (or when sub is empty).
int Pos(const QString &sub, const QString &s);
// Pos searching from position offset (1-based); 0 when absent or offset out of range.
int PosEx(const QString &sub, const QString &s, int offset = 1);
// Removes count characters at position index (1-based); nothing when index is out of range.
void Delete(QString &s, int index, int count);
// Inserts sub before position index (1-based; below 1 at the start, past the end appended).
void Insert(const QString &sub, QString &s, int index);

// Trim: removes leading/trailing blanks and control characters (every code up to ' ').
QString Trim(const QString &s);
QString TrimLeft(const QString &s);
QString TrimRight(const QString &s);

// UpperCase/LowerCase touch only 'a'..'z' / 'A'..'Z'; the Ansi* forms change every letter.
QString UpperCase(const QString &s);
QString LowerCase(const QString &s);
QString AnsiUpperCase(const QString &s);
QString AnsiLowerCase(const QString &s);
bool SameText(const QString &a, const QString &b);   // case-insensitive (ASCII letters)

QString StringOfChar(QChar c, int count);
QString IntToStr(qint64 value);
// Upper-case hexadecimal, left-padded with '0' to at least `digits` characters.
QString IntToHex(quint64 value, int digits);
// 'text' with inner quotes doubled.
QString QuotedStr(const QString &s);
QString LeftStr(const QString &s, int count);
QString RightStr(const QString &s, int count);

enum ReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
// StringReplace: the first occurrence, or all with rfReplaceAll; rfIgnoreCase matches any case.
QString StringReplace(const QString &s, const QString &oldPattern, const QString &newPattern, int flags);
