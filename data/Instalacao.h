#pragma once
#include <QString>

// A new installation: config.ini beside the program (written when missing) and a new database
// at its [DADOS] PATH, built from the schema files and seeded with the minimum to start: one
// company, its configuration row, register "001" and one administrator user.
struct ResultadoInstalacao
{
    QString database;        // the database created
    QString usuarioAdmin;    // login name of the administrator
    QString senhaAdmin;      // the administrator's password (clear; shown once by the tool)
    bool senhaAdminGerada = false;
    QString senhaBanco;      // database password written to a new config.ini
    bool senhaBancoGerada = false;
    bool configCriado = false;
};

// adminPassword / dbPassword empty: generated. Raises EDatabaseError (or EInOutError) on any
// failure; an existing database file is never overwritten.
ResultadoInstalacao CriaInstalacao(const QString &programDir, const QString &schemaDir,
                                   const QString &adminPassword, const QString &dbPassword);

// A random password of letters and digits.
QString GeraSenhaAleatoria(int length = 12);
