// palmetra-setup: creates config.ini (when missing) and a new database for an installation.
//   palmetra-setup [--program-dir DIR] [--schema-dir DIR]
// The administrator's password comes from PALMETRA_ADMIN_PASSWORD and the database password of
// a new config.ini from PALMETRA_DB_PASSWORD; either one not given is generated and printed
// here, once, on the terminal (never to a log). The first employee's name comes from
// PALMETRA_FUNCIONARIO ("OPERADOR" when not set).
#include "data/DbSchema.h"
#include "data/Instalacao.h"
#include "platform/Exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates config.ini and the database of a new installation."));
    parser.addHelpOption();
    QCommandLineOption programDir(QStringLiteral("program-dir"), QStringLiteral("Folder of the program (config.ini, Dados/)."),
                                  QStringLiteral("DIR"), QCoreApplication::applicationDirPath());
    QCommandLineOption schemaDir(QStringLiteral("schema-dir"), QStringLiteral("Folder of the schema files."),
                                 QStringLiteral("DIR"));
    parser.addOption(programDir);
    parser.addOption(schemaDir);
    parser.process(app);

    const QString schema = parser.isSet(schemaDir) ? parser.value(schemaDir) : DbSchema::defaultSchemaDir();
    if (schema.isEmpty()) {
        std::fprintf(stderr, "palmetra-setup: no schema files found (expected %s/db)\n",
                     qPrintable(QCoreApplication::applicationDirPath()));
        return 2;
    }
    int rc = 0;
    try {
        const ResultadoInstalacao r = CriaInstalacao(parser.value(programDir), schema,
                                                     qEnvironmentVariable("PALMETRA_ADMIN_PASSWORD"),
                                                     qEnvironmentVariable("PALMETRA_DB_PASSWORD"),
                                                     qEnvironmentVariable("PALMETRA_FUNCIONARIO"));
        std::printf("Database created: %s\n", qPrintable(r.database));
        if (r.configCriado)
            std::printf("config.ini written in %s\n", qPrintable(parser.value(programDir)));
        if (!r.chaveCriada.isEmpty())
            std::printf("Signing key written to %s (mode 0600)\n", qPrintable(r.chaveCriada));
        if (r.senhaBancoGerada)
            std::printf("Database password (written to config.ini, shown only now): %s\n", qPrintable(r.senhaBanco));
        std::printf("Employee %s created, bound to the administrator\n", qPrintable(r.funcionario));
        if (r.senhaAdminGerada)
            std::printf("Administrator %s, password (shown only now): %s\n", qPrintable(r.usuarioAdmin),
                        qPrintable(r.senhaAdmin));
        else
            std::printf("Administrator %s, password from PALMETRA_ADMIN_PASSWORD\n", qPrintable(r.usuarioAdmin));
    } catch (const Exception &e) {
        std::fprintf(stderr, "palmetra-setup: %s\n", e.what());
        rc = 1;
    }
    // Quit through main: the Firebird client owns SIGTERM once loaded.
    return rc;
}
