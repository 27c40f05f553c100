#pragma once
// An independent reader of EFD ICMS/IPI files for the tests: it parses the bytes on its own and
// applies the structural rules of the official validator (line form, code page, field counts,
// the closing counts of every block, the 9900 list, 9990 and 9999, each child under its parent). Each problem names its rule.
#include <QByteArray>
#include <QList>
#include <QString>

struct EfdProblema
{
    QString regra;    // "CRLF", "BOM", "CP1252", "LINHA", "REGISTRO", "CAMPOS", "COD_VER", "0002",
                      // "FONE", "ORDEM", "X990", "9900", "9990", "9999", "HIERARQUIA",
                      // "E116", "0200" (a block K item), "1010", "BLOCO_B", "BLOCO_K",
                      // "C800", "C100", "1600" (the rules that follow the layout version)
    int linha = 0;    // 1-based, 0 for the whole file
    QString detalhe;
};

class EfdChecker
{
public:
    static QList<EfdProblema> confere(const QByteArray &arquivo);
    static QList<EfdProblema> confereArquivo(const QString &caminho);
    // "regra (linha n): detalhe" per problem, one a line, for failure messages.
    static QString texto(const QList<EfdProblema> &problemas);
    static bool temRegra(const QList<EfdProblema> &problemas, const QString &regra);
};
