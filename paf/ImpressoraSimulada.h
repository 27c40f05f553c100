#pragma once
#include <QString>

// The receipt printer of an installation that has not named its device yet: every document
// goes, as readable text (UTF-8, control codes left out), to the end of one file beside the
// program, "Impressora/cupom.txt", like a paper roll. The file is created readable by its owner
// only: receipts name the customer's CPF.
namespace ImpressoraSimulada {

// "Impressora/cupom.txt" beside the program: the name the settings store (relative, so that a
// moved installation keeps printing beside itself).
QString nomeRelativo();
QString arquivo();

// True when cupom.ini names no receipt printer ([IMPRESSORA] NOME empty or blank).
bool emUso();

// Appends one document: the raw job's text (ESC sequences and other control codes removed)
// followed by a cut line. Raises EInOutError when the file cannot be written.
void imprime(const QString &titulo, const QString &textoBruto);

// The text a person reads of a raw receipt job: ESC and the byte after it (ESC E, ESC @...),
// form feeds and other control codes removed; CR LF become LF.
QString textoLegivel(const QString &textoBruto);

// Creates the folder and the empty file (owner only) when missing.
void prepara();

} // namespace ImpressoraSimulada
