#pragma once
#include <QString>
#include <functional>

// The NCM table from an IBPT file the operator chooses: every row of the file in one transaction
// (codes already there take the file's rates), progress shown on long files, and at the end the
// count of rows imported, updated and refused with the first reason. A cancelled dialog imports
// nothing.
struct ResultadoImportacaoNCM
{
    bool executada = false;   // a file was chosen and read
    int importados = 0;    // new codes
    int atualizados = 0;   // codes already in the table, given the file's rates
    int recusados = 0;
    QString primeiroErro;
};

// The progress of a long import: rows done of the total. The program shows a panel; tests count.
using ProgressoImportacao = std::function<void(int feitos, int total)>;

// Reads and stores one file (the dialog's part left out): the rows go in as one transaction.
ResultadoImportacaoNCM ImportaArquivoNCM(const QString &arquivo, const ProgressoImportacao &progresso = {});

// The file dialog over tabela\ and the import, with the panel and the closing message. The
// start-up step passes true: nothing then when the table holds a row. The registration menu
// passes false: a new table of the state at any time.
void ImportaDadosTabelaNCM(bool somenteTabelaVazia = true);
