#pragma once
// Text, number, date, validation and digest helpers of the procedural library. Numbers and
// dates are written and read with the pt-BR settings (platform/FormatBR.h), never the locale.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QtGlobal>
#include <chrono>

// The text trimmed, then left-padded with "0" up to the width; a longer text is returned whole.
QString PreencheZerosEsquerda(const QString &text, int width);
// The text (not trimmed) padded with blanks up to the width: on the left for side 0, on the
// right for side 1; a longer text is returned whole.
QString PreencheEspacos(const QString &text, int side, int width);
// Exactly `count` characters: the text cut, or completed with "?".
QString PreencheInterrogacao(const QString &text, int count);
// The characters '0'..'9' of the text, in order.
QString RetornaSomenteNumeros(const QString &text);
// Every occurrence of the character replaced by the replacement text.
QString TrocaCaractere(const QString &text, QChar character, const QString &replacement);
// FormatFloat("0." + decimals zeros, value) left-padded with blanks to the width.
QString FormataValorDireita(int width, int decimals, double value);
// Volume text 99.999,999 ("05.678,250"); larger volumes keep every digit ("100.000,000").
QString FormataVolume(double value);
// The value cut (not rounded) to `decimals` places of its decimal value (2.3 -> 2.30,
// 10.999 -> 10.99, -1.239 -> -1.23), then to four places rounding to nearest, as the old
// fixed-point result. Never raises: exponent-sized values (1.5e-5) and large ones work.
double TruncaValor(int decimals, double value);
// "P": (100 + p) / 100; "N": (100 - p) / 100; any other mode: 1.
double RetornaFatorPercentual(const QString &mode, double percentage);
// The N-th '/'-separated part of '30/60/90' as an integer (the last part when there are fewer);
// EConvertError on a part that is no integer.
int RetornaPrazoParcela(int position, const QString &text);

// Today (no time) and the time of day now.
QDate DataAtual();
QTime HoraAtual();
// The same date-time with day 1 / with the month's last day; the time is kept.
QDateTime PrimeiroDiaMes(const QDateTime &value);
QDateTime UltimoDiaMes(const QDateTime &value);
QDate PrimeiroDiaMes(const QDate &value);
QDate UltimoDiaMes(const QDate &value);
bool AnoBissexto(int year);
bool AnoBissexto(const QDate &date);

// "16.0.0.1": major, minor, release and build of the program.
QString RetornaVersaoArquivo();
// The first IPv4 address of an active non-loopback interface, "127.0.0.1" when none.
QString RetornaIPLocal();

// Check digits of a CNPJ (14) / CPF (11) given as digits ('.', '/', '-' in the base are
// skipped; any other non-digit raises EConvertError). A number of one repeated digit is
// invalid; a text too short to hold the base digits is invalid.
bool ValidaCNPJ(const QString &digits);
bool ValidaCPF(const QString &digits);
// 13 digits with the GS1 check digit.
bool ValidaEAN13(const QString &code);
// Eight digits (a "99999-999" or "99.999-999" mask accepted) within the postal-code range of
// one of the states.
bool ValidaCEP(const QString &cep);
// The state of a postal code (eight digits), empty when none.
QString UFDoCEP(const QString &cep);

// MD5 as 32 upper-case hex digits: of the text's UTF-8 bytes / of the file's bytes
// (EInOutError when the file cannot be opened).
QString GeraMD5Texto(const QString &text);
QString GeraMD5Arquivo(const QString &fileName);

// The reversible character transform: each character's low byte XOR the key. Its own inverse
// for characters up to U+00FF.
QString CriptografaTexto(const QString &text, quint8 key);
// The transform key of the installation: the environment value PALMETRA_CHAVE_TEXTO (0..255,
// decimal or 0x hex) when set, else the built-in default kept for the stored values.
quint8 ChaveCriptografia();

// Rewrites a text file without its "EAD" signature lines (each kept line ends in CR LF, then one
// more CR LF). Nothing when the file is missing; EInOutError on read or write failures. Waits
// before rewriting (2 s by default) so the program that signed it lets go of it.
void RemoveAssinaturaEAD(const QString &fileName);
void setEsperaRemoveAssinaturaEAD(std::chrono::milliseconds wait);
