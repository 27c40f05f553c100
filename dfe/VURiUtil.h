#pragma once
// Document-number validators used by the fiscal routines: each returns the empty text when the
// number is valid and a short Portuguese message otherwise.
#include <QString>

namespace VURiUtil {

QString ValidarCNPJ(const QString &documento);
QString ValidarCPF(const QString &documento);
// State registration of the given UF ("ISENTO" is accepted for every state).
QString ValidarIE(const QString &inscricao, const QString &UF);

// Modulo-11 check digit of the digits, weights growing from 2 at the rightmost up to pesoMax and
// starting again; 11 - remainder, or 0 when that is 10 or 11.
int Modulo11(const QString &digitos, int pesoMax = 9);

QString SomenteDigitos(const QString &texto);

} // namespace VURiUtil
