#pragma once
// Field checks shared by the SPED record writers: each answers True for an acceptable value and
// never raises.
#include <QString>
#include <QStringList>

bool SpedValidaUF(const QString &UF);
bool SpedValidaCNPJ(const QString &CNPJ);   // empty accepted
bool SpedValidaCPF(const QString &CPF);     // empty accepted
bool SpedValidaIE(const QString &IE, const QString &UF);
bool SpedValidaCEP(const QString &CEP, const QString &UF);
// The decimal text of the code is in the IBGE municipality table (or is 9999999).
bool SpedValidaMunicipio(int codigo);
bool SpedValidaGenero(const QString &genero);
bool SpedValidaClasseConsumo(const QString &modelo, const QString &classe);
// Left-padded with "0" up to the length, never cut.
QString SpedZerosEsquerda(const QString &texto, int tamanho);

// The municipality codes in the order of the shipped table, "9999999" last.
const QStringList &SpedTabelaMunicipios();
// Reads a table in the shipped format (code, TAB, state, TAB, name; '#' comments); the codes in
// file order. Lines that do not start with seven digits raise EVURiSPEDException naming the line.
QStringList SpedLeTabelaMunicipios(const QByteArray &conteudo);
