#pragma once
#include <QByteArray>
#include <QString>

// Code page of the text sent to a receipt printer.
enum class TVURiPosPaginaCodigo { pcNone, pc437, pc850, pc852, pc860, pcUTF8, pc1252 };

// The text reduced to the Windows-1252 character set (the receipt texts' own set): a character
// outside it becomes its base letter when it has one, else '?'.
QString reduzirAnsi(const QString &text);

// The text as the printer expects it: reduced to Windows-1252, then written in the code page
// (a character the page lacks becomes its base letter, else '?'). pcNone keeps plain ASCII only:
// accented letters lose their accents and every other byte but BS, LF and CR becomes a blank.
QByteArray codificarPagina(const QString &text, TVURiPosPaginaCodigo pc);

// Bytes of a code page back to text (tests, logs).
QString decodificarPagina(const QByteArray &bytes, TVURiPosPaginaCodigo pc);
