#pragma once
#include "platform/Exception.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class EVURiIBPTax : public Exception
{
public:
    using Exception::Exception;
};

enum TVURiIBPTaxTabela { tabNCM = 0, tabNBS = 1, tabLST = 2 };

struct TVURiIBPTaxRegistro
{
    QString NCM;
    QString Excecao;
    TVURiIBPTaxTabela Tabela = tabNCM;
    QString Descricao;
    double FederalNacional = 0, FederalImportado = 0, Estadual = 0, Municipal = 0;
};

// The reader of the IBPT tax-burden table: a text file whose first line is a header and whose
// other lines hold 13 fields separated by ';' (code, exception, kind, description, four rates,
// validity, key, version, source).
class TVURiIBPTax
{
public:
    QStringList Arquivo;
    std::vector<TVURiIBPTaxRegistro> Itens;
    QDateTime VigenciaInicio, VigenciaFim;
    QString ChaveArquivo, VersaoArquivo, Fonte;
    QString URLDownload;
    // Called for each rejected line with its text and the reason.
    std::function<void(const QString &ALinha, const QString &AErro)> OnErroImportacao;

    // Opens and parses a file (an empty name parses the lines already in Arquivo); true when at
    // least one row was accepted.
    bool AbrirTabela(const QString &nomeArquivo);
    // Parses Arquivo; the number of rows.
    int parse();

    // The fields of one line, as the table writes them.
    static QStringList divideCampos(const QString &linha);
    // The text of a file: a byte-order mark selects the encoding; else UTF-8 when valid, or
    // the single-byte code page of the files made on the old counters.
    static QStringList leLinhas(const QByteArray &conteudo);
};
