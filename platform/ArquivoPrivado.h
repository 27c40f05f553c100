#pragma once
#include <QFile>

// Opens a file that holds personal or secret data for writing, readable by its owner only: a new
// file is created 0600 and an existing one is set to 0600 before anything is written. The result
// is QFile::open's.
bool AbreArquivoPrivado(QFile &arquivo, QIODevice::OpenMode modo);
