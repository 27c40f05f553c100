#pragma once
#include "data/FbConnection.h"

#include <QString>
#include <functional>

// The connection module, created first at start-up: reads config.ini [DADOS] beside the
// executable (writing the defaults when the file is missing), connects the shared connection
// and publishes it as gConexaoBD. On failure it shows "Erro: " + the message in a warning box
// and asks the application to terminate (OnSolicitaTermino); gConexaoBD stays unset.
class TDmConexao
{
public:
    TDmConexao();    // DataModuleCreate
    ~TDmConexao();   // DataModuleDestroy
    TDmConexao(const TDmConexao &) = delete;
    TDmConexao &operator=(const TDmConexao &) = delete;

    void DataModuleCreate();
    void DataModuleDestroy();

    FbConnection ConexaoDBX;
    QString sPath, sUser, sPass;
    bool TerminoSolicitado() const { return m_terminate; }

    // The application's terminate request (Application.Terminate); the start-up sets it.
    static std::function<void()> OnSolicitaTermino;

    // config.ini beside the executable.
    static QString arquivoConfig();
    // Defaults of [DADOS]: PATH and PATHV15 beside the executable, USUARIO "SYSDBA", SENHA the
    // installation's database password ($PALMETRA_DB_PASSWORD; none is built in).
    static QString pathPadrao();
    static QString pathV15Padrao();
    static QString usuarioPadrao();
    static QString senhaPadrao();
    // TEMPO_BLOQUEIO: seconds a statement waits on a row held by another counter (5).
    static int tempoBloqueioPadrao();
    // Writes [DADOS] with these values (the set-up tool writes the password it was given); a
    // new file is readable by its owner only.
    static void escreveConfig(const QString &arquivo, const QString &senha);

private:
    bool m_terminate = false;
};
