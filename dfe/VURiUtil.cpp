/*
 * Checks CNPJ and CPF numbers by recomputing their two check digits. A validator refuses foreign
 * characters, strips the punctuation, tests the length, and then calls Modulo11 twice, the second
 * time with the first digit appended. The message of the first test that fails is returned.
 */
#include "dfe/VURiUtil.h"

namespace VURiUtil {

QString SomenteDigitos(const QString &texto)
{
    QString r;
    r.reserve(texto.size());
    for (QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

// The text must hold digits only, since digitValue gives -1 for other characters and would spoil
// the sum.
int Modulo11(const QString &digitos, int pesoMax)
{
    int soma = 0;
    int peso = 2;
    // For the CNPJ base 112223330001 the sum is 102, remainder 3, digit 8; with that 8 appended it
    // is 120, remainder 10, digit 1.
    for (int i = digitos.size() - 1; i >= 0; --i) {
        soma += digitos.at(i).digitValue() * peso;
        peso = peso >= pesoMax ? 2 : peso + 1;
    }
    const int dv = 11 - soma % 11;
    return dv >= 10 ? 0 : dv;
}

namespace {
// Documents are accepted with their usual punctuation ("12.345.678/0001-95").
bool pontuacaoValida(const QString &s)
{
    for (QChar c : s)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('/') ||
              c == QLatin1Char(' ')))
            return false;
    return true;
}
} // namespace

QString ValidarCNPJ(const QString &documento)
{
    if (!pontuacaoValida(documento))
        return QStringLiteral("CNPJ com caracteres inválidos");
    const QString d = SomenteDigitos(documento);
    if (d.size() != 14)
        return QStringLiteral("CNPJ deve ter 14 dígitos");
    const int dv1 = Modulo11(d.left(12));
    const int dv2 = Modulo11(d.left(12) + QString::number(dv1));
    if (d.right(2) != QString::number(dv1) + QString::number(dv2))
        return QStringLiteral("CNPJ inválido");
    return QString();
}

QString ValidarCPF(const QString &documento)
{
    if (!pontuacaoValida(documento))
        return QStringLiteral("CPF com caracteres inválidos");
    const QString d = SomenteDigitos(documento);
    if (d.size() != 11)
        return QStringLiteral("CPF deve ter 11 dígitos");
    // The CPF weights never start again: 2 to 10 over nine digits, then 2 to 11 over ten. The
    // default limit of 9 would go back to 2 at the ninth digit.
    const int dv1 = Modulo11(d.left(9), 11);
    const int dv2 = Modulo11(d.left(9) + QString::number(dv1), 12);
    if (d.right(2) != QString::number(dv1) + QString::number(dv2))
        return QStringLiteral("CPF inválido");
    return QString();
}

} // namespace VURiUtil
