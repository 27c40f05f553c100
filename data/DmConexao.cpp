/*
 * Reads the connection settings from config.ini, opens the database connection and publishes it in
 * gConexaoBD. All of this happens in the constructor; the destructor withdraws the pointer and
 * closes. A failed start does not throw: it shows the error, sets m_terminate and calls
 * OnSolicitaTermino if one is assigned, so that callback must be set before the object is created.
 */
#include "data/DmConexao.h"
#include "data/Repeticao.h"
#include "data/Library.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QFileInfo>

std::function<void()> TDmConexao::OnSolicitaTermino;

namespace {
const QString kSecao = QStringLiteral("DADOS");
}

QString TDmConexao::arquivoConfig()
{
    return Paths::besideProgram(QStringLiteral("config.ini"));
}

QString TDmConexao::pathPadrao()
{
    return Paths::besideProgram(QStringLiteral("Dados\\DADOS.GDB"));
}

QString TDmConexao::pathV15Padrao()
{
    return Paths::besideProgram(QStringLiteral("Dados\\BASE.GDB"));
}

QString TDmConexao::usuarioPadrao()
{
    return QStringLiteral("SYSDBA");
}

QString TDmConexao::senhaPadrao()
{
    // Taken from the environment; the result is empty when the variable is not set.
    return qEnvironmentVariable("PALMETRA_DB_PASSWORD");
}

void TDmConexao::escreveConfig(const QString &arquivo, const QString &senha)
{
    IniFile ini(arquivo);
    ini.setPrivado(true);   // it holds the database password
    ini.WriteString(kSecao, QStringLiteral("PATH"), pathPadrao());
    ini.WriteString(kSecao, QStringLiteral("PATHV15"), pathV15Padrao());
    ini.WriteString(kSecao, QStringLiteral("USUARIO"), usuarioPadrao());
    ini.WriteString(kSecao, QStringLiteral("SENHA"), senha);
    ini.WriteInteger(kSecao, QStringLiteral("TEMPO_BLOQUEIO"), tempoBloqueioPadrao());
}

int TDmConexao::tempoBloqueioPadrao()
{
    return 5;
}

TDmConexao::TDmConexao()
{
    DataModuleCreate();
}

TDmConexao::~TDmConexao()
{
    DataModuleDestroy();
}

void TDmConexao::DataModuleCreate()
{
    try {
        const QString arquivo = arquivoConfig();
        // Defaults are written only when the file is missing, so later runs keep edited settings.
        // The password from the environment is stored at that moment; changing the variable
        // afterwards has no effect while SENHA is in the file.
        if (!QFileInfo::exists(arquivo))
            escreveConfig(arquivo, senhaPadrao());
        const IniFile ini(arquivo);
        sPath = ini.ReadString(kSecao, QStringLiteral("PATH"), pathPadrao());
        ini.ReadString(kSecao, QStringLiteral("PATHV15"), pathV15Padrao());   // kept, never opened
        sUser = ini.ReadString(kSecao, QStringLiteral("USUARIO"), usuarioPadrao());
        sPass = ini.ReadString(kSecao, QStringLiteral("SENHA"), senhaPadrao());
        const int espera = ini.ReadInteger(kSecao, QStringLiteral("TEMPO_BLOQUEIO"), tempoBloqueioPadrao());

        ConexaoDBX.Close();
        ConexaoDBX.Database = sPath;
        ConexaoDBX.UserName = sUser;
        ConexaoDBX.Password = sPass;
        // A zero or negative wait falls back to the default: 0 gives 5, 12 stays 12.
        ConexaoDBX.LockTimeout = espera > 0 ? espera : tempoBloqueioPadrao();
        ConexaoDBX.Open();
        // Published only after Open has succeeded, so a failed start does not hand out an unopened
        // connection.
        gConexaoBD = &ConexaoDBX;
    } catch (const Exception &e) {
        ShowWarning(QStringLiteral("Erro: ") + TextoOperador(e));
        m_terminate = true;
        if (OnSolicitaTermino)
            OnSolicitaTermino();
    }
}

void TDmConexao::DataModuleDestroy()
{
    // Withdrawn before closing, and only if it still points to this connection.
    if (gConexaoBD == &ConexaoDBX)
        gConexaoBD = nullptr;
    try {
        ConexaoDBX.Close();
    } catch (const Exception &) {
        // The run is ending; a connection that cannot detach cleanly is dropped with the process.
    }
}
