/*
 * Checks one document at a time according to its type. The caller sets the properties and calls
 * Validar, which leaves a message on failure and treats an empty message as success. State
 * registrations and postal codes also need the state in Complemento. Postal codes are matched here
 * against a table of ranges, while the CPF, CNPJ, state and registration rules are delegated to
 * the Verifica functions.
 */
#include "sped/txt/VURiValidador.h"

#include "dfe/fdocAuxiliar.h"
#include "sped/txt/VURiTXTClass.h"

namespace {

// Postal-code ranges of each state (first five digits, inclusive).
struct FaixaCEP
{
    const char *uf;
    // Held as numbers, so a prefix written 01000 is 1000.
    int de;
    int ate;
};
// A state may have several entries (AM, DF and GO do), so a miss in one range must not end the
// search.
constexpr FaixaCEP kFaixas[] = {
    {"SP", 1000, 19999}, {"RJ", 20000, 28999}, {"ES", 29000, 29999}, {"MG", 30000, 39999},
    {"BA", 40000, 48999}, {"SE", 49000, 49999}, {"PE", 50000, 56999}, {"AL", 57000, 57999},
    {"PB", 58000, 58999}, {"RN", 59000, 59999}, {"CE", 60000, 63999}, {"PI", 64000, 64999},
    {"MA", 65000, 65999}, {"PA", 66000, 68899}, {"AP", 68900, 68999}, {"AM", 69000, 69299},
    {"RR", 69300, 69399}, {"AM", 69400, 69899}, {"AC", 69900, 69999}, {"DF", 70000, 72799},
    {"GO", 72800, 72999}, {"DF", 73000, 73699}, {"GO", 73700, 76799}, {"RO", 76800, 76999},
    {"TO", 77000, 77999}, {"MT", 78000, 78899}, {"MS", 79000, 79999}, {"PR", 80000, 87999},
    {"SC", 88000, 89999}, {"RS", 90000, 99999},
};

// Returns the digits and reports through soPontuacao whether everything else was a hyphen or a
// point. An empty text reports true, so callers must check the length as well.
QString soDigitos(const QString &s, bool &soPontuacao)
{
    QString r;
    soPontuacao = true;
    for (QChar c : s) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
        else if (c != QLatin1Char('-') && c != QLatin1Char('.'))
            soPontuacao = false;
    }
    return r;
}

} // namespace

bool CEPDaUF(const QString &cep, const QString &uf)
{
    bool ok = false;
    const QString d = soDigitos(cep.trimmed(), ok);
    if (!ok || d.size() != 8)
        return false;
    // "01310-100" becomes 01310100, whose first five digits give 1310, inside the SP range. The
    // state is compared exactly, so "sp" finds nothing.
    const int prefixo = d.left(5).toInt();
    for (const FaixaCEP &f : kFaixas)
        if (uf == QLatin1String(f.uf) && prefixo >= f.de && prefixo <= f.ate)
            return true;
    return false;
}

bool TVURiValidador::Validar()
{
    // Cleared first so that an earlier failure on the same object does not affect this result.
    m_msgErro.clear();
    const QString doc = Documento.trimmed();
    if (doc.isEmpty()) {
        if (!PermiteVazio)
            m_msgErro = QStringLiteral("Documento não informado");
    } else {
        switch (TipoDocto) {
        case docCPF:
            if (!VerificaCPF(doc))
                m_msgErro = QStringLiteral("CPF inválido");
            break;
        case docCNPJ:
            if (!VerificaCNPJ(doc))
                m_msgErro = QStringLiteral("CNPJ inválido");
            break;
        case docUF:
            // "EX" stands for abroad in the invoices; no taxpayer or state registration has it.
            if (!VerificaSiglaUF(doc) || doc == QLatin1String("EX"))
                m_msgErro = QStringLiteral("UF inválida");
            break;
        case docInscEst:
            // The state is checked before the number, so the message tells which of the two is
            // wrong. Complemento is used untrimmed, unlike the document.
            if (!VerificaSiglaUF(Complemento) || Complemento == QLatin1String("EX"))
                m_msgErro = QStringLiteral("UF inválida para a inscrição estadual");
            else if (!VerificaIE(doc, Complemento))
                m_msgErro = QStringLiteral("Inscrição estadual inválida");
            break;
        case docCEP:
            // An empty or unknown state matches no range, so the postal code is refused.
            if (!CEPDaUF(doc, Complemento))
                m_msgErro = QStringLiteral("CEP inválido para a UF");
            break;
        }
    }
    if (!m_msgErro.isEmpty() && RaiseExcept)
        throw EVURiSPEDException(m_msgErro);
    return m_msgErro.isEmpty();
}
