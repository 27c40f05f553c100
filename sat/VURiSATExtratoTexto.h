#pragma once
// Text forms of the CF-e receipts: document numbers, CEP, key groups, masks, and the
// justification of ESC/POS lines. A line to justify is built from pieces that say what they
// are, so that formatting tags take no columns, a "|" inside a product's or consumer's text is
// never mistaken for a separator, and outside text is escaped only after it was cut to size.
#include "platform/Currency.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace ExtratoTexto {

// One piece of a line.
struct Trecho {
    enum Tipo { Texto, Tag, Separador };
    Tipo tipo = Texto;
    QString texto;
};
inline Trecho T(const QString &s) { return {Trecho::Texto, s}; }
inline Trecho Tag(const QString &s) { return {Trecho::Tag, s}; }
inline Trecho Sep() { return {Trecho::Separador, QString()}; }

using Escape = std::function<QString(const QString &)>;

// Printed columns of the pieces: text characters and one per separator; tags take none.
int colunas(const QList<Trecho> &linha);

// Justified to W printed columns: cut to the first W columns; no separator: padded right with
// blanks; otherwise blanks trimmed at both ends and the room left spread over the separators,
// the extra blanks going to the last ones, so the printed line is exactly W columns. The text
// pieces go through `escapar` (if given) after the cut; tags are kept as they are.
QString justificar(const QList<Trecho> &linha, int W, const Escape &escapar = {});

// Pieces from a plain literal: every "|" becomes a separator.
QList<Trecho> literal(const QString &s);

// Blanks after / before the text up to n characters; a longer text is cut to its first n.
QString padR(const QString &s, int n);
QString padL(const QString &s, int n);

QString soNumeros(const QString &s);
QString formatarCNPJ(const QString &cnpj);       // 00.000.000/0000-00
QString formatarCNPJouCPF(const QString &doc);   // by digit count; empty without digits
QString formatarCEP(int cep);                    // 00000-000
QString numeroItem(int nItem);                   // 001
QString chaveEmGrupos(const QString &chave);     // groups of four digits separated by a blank

// Amounts in the pt-BR forms (decimal comma, thousands dot): mask ",0.00" by default.
QString valor(Currency v, const QString &mascara = QStringLiteral(",0.00"));
QString valor(double v, const QString &mascara = QStringLiteral(",0.00"));
// A whole quantity as a plain integer ("2", "1000"), otherwise with the mask.
QString quantidade(Currency q, const QString &mascara);

// Word wrap at blanks to lines of at most W characters (a longer word is cut).
QStringList quebrarPalavras(const QString &s, int W);

} // namespace ExtratoTexto
