#pragma once
#include <QString>

// The program's log for support: errors, refused operations and device calls, one line each,
// in a file beside the program readable by its owner only (0600). The file is bounded: when a
// line would take it past the size limit it becomes <name>.1 (the older ones shift up to
// <name>.<arquivos>, the oldest is dropped) and a new file starts.
// Values registered as secret (activation codes, passwords) never reach the file.
namespace Log {

enum class Nivel { Erro, Aviso, Info, Dispositivo };

// Starts writing to `arquivo`; an empty name stops the log. A file that cannot be opened is
// skipped in silence: the log never stops the counter.
void configura(const QString &arquivo, qint64 tamanhoMaximo = 1024 * 1024, int arquivos = 4);
QString arquivo();

// One line: "yyyy-MM-dd HH:mm:ss.zzz NIVEL [origem] texto" (line breaks of the text become " | ").
void escreve(Nivel nivel, const QString &origem, const QString &texto);
inline void erro(const QString &origem, const QString &texto) { escreve(Nivel::Erro, origem, texto); }
inline void aviso(const QString &origem, const QString &texto) { escreve(Nivel::Aviso, origem, texto); }
inline void info(const QString &origem, const QString &texto) { escreve(Nivel::Info, origem, texto); }
inline void dispositivo(const QString &origem, const QString &texto) { escreve(Nivel::Dispositivo, origem, texto); }

// A secret value the log replaces with "********" wherever it appears (texts shorter than four
// characters are ignored: they would mask ordinary words). esqueceSegredos() drops them all.
void registraSegredo(const QString &valor);
void esqueceSegredos();
// The text as the log would write it.
QString mascara(const QString &texto);

} // namespace Log
