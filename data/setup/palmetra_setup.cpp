// palmetra-setup: creates config.ini (when missing) and a new database for an installation.
//   palmetra-setup [--program-dir DIR] [--schema-dir DIR] [--sat-library FILE]
//   palmetra-setup [--program-dir DIR] --posto
// --posto, on an installation: writes the nozzle map of ArqVerifica.ini ([POSTO]) from the
// fuel station's tanks, pumps and nozzles, after the store registered or changed them, and
// enters the tanks' measured stock not entered yet as their fuels' stock.
// The administrator's password comes from PALMETRA_ADMIN_PASSWORD and the database password of
// a new config.ini from PALMETRA_DB_PASSWORD; either one not given is generated and printed
// here, once, on the terminal (never to a log). The first employee's name comes from
// PALMETRA_FUNCIONARIO ("OPERADOR" when not set).
// The installation is a homologation one: the SAT device is the library of --sat-library (by
// default the emulator built beside the program, ../lib/libsatemu.so), in the test environment,
// and the receipts go to the simulated printer's file Impressora/cupom.txt.
#include "data/DbSchema.h"
#include "data/Instalacao.h"
#include "platform/Exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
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
    QCommandLineOption satLibrary(QStringLiteral("sat-library"),
                                  QStringLiteral("Absolute path of the SAT device library (default: the bundled emulator)."),
                                  QStringLiteral("FILE"));
    QCommandLineOption posto(QStringLiteral("posto"),
                             QStringLiteral("On an installation: write the nozzle map of ArqVerifica.ini from the "
                                            "tanks, pumps and nozzles of its database, and enter the tanks' "
                                            "measured stock."));
    parser.addOption(programDir);
    parser.addOption(posto);
    parser.addOption(schemaDir);
    parser.addOption(satLibrary);
    parser.process(app);

    if (parser.isSet(posto)) {
        try {
            int combustiveis = 0;
            const int n = GravaConfigPostoInstalacao(parser.value(programDir), &combustiveis);
            std::printf("Nozzle map written to ArqVerifica.ini: %d nozzle(s)\n", n);
            std::printf("Tank stock entered for %d fuel(s)\n", combustiveis);
            return 0;
        } catch (const Exception &e) {
            std::fprintf(stderr, "palmetra-setup: %s\n", e.what());
            return 1;
        }
    }
    const QString schema = parser.isSet(schemaDir) ? parser.value(schemaDir) : DbSchema::defaultSchemaDir();
    if (schema.isEmpty()) {
        std::fprintf(stderr, "palmetra-setup: no schema files found (expected %s/db)\n",
                     qPrintable(QCoreApplication::applicationDirPath()));
        return 2;
    }
    QString biblioteca = parser.value(satLibrary);
    if (biblioteca.isEmpty()) {
        const QFileInfo emulador(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libsatemu.so"));
        if (emulador.exists())
            biblioteca = emulador.canonicalFilePath();
    } else {
        biblioteca = QFileInfo(biblioteca).absoluteFilePath();
    }
    int rc = 0;
    try {
        const ResultadoInstalacao r = CriaInstalacao(parser.value(programDir), schema,
                                                     qEnvironmentVariable("PALMETRA_ADMIN_PASSWORD"),
                                                     qEnvironmentVariable("PALMETRA_DB_PASSWORD"),
                                                     qEnvironmentVariable("PALMETRA_FUNCIONARIO"), biblioteca);
        std::printf("Database created: %s\n", qPrintable(r.database));
        if (r.configCriado)
            std::printf("config.ini written in %s\n", qPrintable(parser.value(programDir)));
        if (!r.chaveCriada.isEmpty())
            std::printf("Signing key written to %s (mode 0600)\n", qPrintable(r.chaveCriada));
        if (r.senhaBancoGerada)
            std::printf("Database password (written to config.ini, shown only now): %s\n", qPrintable(r.senhaBanco));
        std::printf("Employee %s created, bound to the administrator\n", qPrintable(r.funcionario));
        std::printf("Homologation installation: SAT library %s, receipts in %s/Impressora/cupom.txt, "
                    "demonstration products (see the README to switch to production)\n",
                    r.bibliotecaSAT.isEmpty() ? "(none: set CONFIG.NOME_DLL_SAT)" : qPrintable(r.bibliotecaSAT),
                    qPrintable(QFileInfo(parser.value(programDir)).absoluteFilePath()));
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
