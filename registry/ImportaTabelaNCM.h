#pragma once
#include <QString>
#include <functional>

// The one-time fill of the empty NCM table from an IBPT file the operator chooses: every row of
// the file in one transaction, progress shown on long files, and at the end the count of rows
// imported and of lines refused with the first reason. A cancelled dialog imports nothing.
struct ResultadoImportacaoNCM
{
    bool executada = false;   // a file was chosen and read
    int importados = 0;
    int recusados = 0;
    QString primeiroErro;
};

// The progress of a long import: rows done of the total. The program shows a panel; tests count.
using ProgressoImportacao = std::function<void(int feitos, int total)>;

// Reads and stores one file (the dialog's part left out): the rows go in as one transaction.
ResultadoImportacaoNCM ImportaArquivoNCM(const QString &arquivo, const ProgressoImportacao &progresso = {});

// The start-up step: nothing when the table holds a row; else the file dialog over tabela\ and
// the import, with the panel and the closing message.
void ImportaDadosTabelaNCM();
