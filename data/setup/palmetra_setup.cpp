// palmetra-setup: creates config.ini (when missing) and a new database for an installation.
//   palmetra-setup [--program-dir DIR] [--schema-dir DIR] [--sat-library FILE]
//   palmetra-setup [--program-dir DIR] --posto
//   palmetra-setup [--program-dir DIR] --producao [--cnpj ... one option per setting]
// --posto, on an installation: writes the nozzle map of ArqVerifica.ini ([POSTO]) from the
// fuel station's tanks, pumps and nozzles, after the store registered or changed them, and
// enters the tanks' measured stock not entered yet as their fuels' stock.
// --producao, on a homologation installation with the program closed: the store's company, SAT
// device (on an NFC-e installation, MODODOCUMENTO=1: its A1 certificate, checked against its
// password, today and the company's CNPJ, the CSC and its id, the environment), software house
// and receipt printer, from the options or asked on the terminal, each refused until valid; the demonstration and homologation data removed; a supervisor kept or
// created (its password asked twice, or PALMETRA_SUPERVISOR_PASSWORD).
// The administrator's password comes from PALMETRA_ADMIN_PASSWORD and the database password of
// a new config.ini from PALMETRA_DB_PASSWORD; either one not given is generated and printed
// here, once, on the terminal (never to a log). The first employee's name comes from
// PALMETRA_FUNCIONARIO ("OPERADOR" when not set).
// The installation is a homologation one: the SAT device is the library of --sat-library (by
// default the emulator built beside the program, ../lib/libsatemu.so), in the test environment,
// and the receipts go to the simulated printer's file Impressora/cupom.txt.
#include "data/DbSchema.h"
#include "data/Instalacao.h"
#include "data/Producao.h"
#include "platform/Exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

QString pergunta(const QString &texto, bool oculto = false)
{
    std::printf("%s: ", qPrintable(texto));
    std::fflush(stdout);
    termios antes{};
    const bool terminal = oculto && tcgetattr(STDIN_FILENO, &antes) == 0;
    if (terminal) {
        termios sem = antes;
        sem.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &sem);
    }
    std::string linha;
    std::getline(std::cin, linha);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &antes);
        std::printf("\n");
    }
    return QString::fromStdString(linha).trimmed();
}

// The switch to production: options first, the terminal for what is missing or refused.
int producao(QCommandLineParser &parser, const QString &programDir)
{
    const bool interativo = isatty(STDIN_FILENO);
    DadosProducao d;
    d.nfce = InstalacaoNFCe(programDir);
    QStringList erros;
    const auto campo = [&](const CampoProducao &c, bool pedir) {
        const QString opcao = QString::fromLatin1(c.opcao);
        if (parser.isSet(opcao) && !pedir)
            DefineCampo(d, opcao, parser.value(opcao));
        QString erro = ValidaCampo(opcao, ValorCampo(d, opcao), d.nfce);
        const bool perguntar = interativo && (pedir || !erro.isEmpty() || (!parser.isSet(opcao) && c.obrigatorio));
        if (perguntar) {
            if (!erro.isEmpty() && parser.isSet(opcao) && !pedir)
                std::printf("--%s: %s\n", c.opcao, qPrintable(erro));
            for (;;) {
                const QString resposta = pergunta(QString::fromUtf8(c.pergunta), c.oculto);
                DefineCampo(d, opcao, resposta);
                erro = ValidaCampo(opcao, ValorCampo(d, opcao), d.nfce);
                if (erro.isEmpty())
                    break;
                std::printf("  %s\n", qPrintable(erro));
            }
        }
        return erro;
    };
    // An option of the other road is a mistake, not something to drop silently.
    for (const CampoProducao &c : CamposProducao())
        if (!(c.roteiros & (d.nfce ? 2 : 1)) && parser.isSet(QString::fromLatin1(c.opcao)))
            erros << QStringLiteral("--%1: not asked of %2 installation").arg(QLatin1String(c.opcao),
                                                                              d.nfce ? QStringLiteral("an NFC-e") : QStringLiteral("a SAT"));
    const QList<CampoProducao> campos = CamposProducao(d.nfce);
    for (const CampoProducao &c : campos) {
        const QString erro = campo(c, false);
        if (!erro.isEmpty())
            erros << QStringLiteral("--%1: %2").arg(QLatin1String(c.opcao), erro);
    }
    // The certificate opens with its password, is valid today and is the company's.
    if (erros.isEmpty() && d.nfce) {
        QString erro = ValidaCertificado(d);
        while (!erro.isEmpty() && interativo) {
            std::printf("  %s\n", qPrintable(erro));
            for (const CampoProducao &c : campos)
                if (qstrcmp(c.opcao, "nfce-certificado") == 0 || qstrcmp(c.opcao, "nfce-senha") == 0)
                    campo(c, true);
            erro = ValidaCertificado(d);
        }
        if (!erro.isEmpty())
            erros << QStringLiteral("--nfce-certificado: %1").arg(erro);
    }
    if (!erros.isEmpty()) {
        std::fprintf(stderr, "palmetra-setup: nothing changed:\n%s\n", qPrintable(erros.join(QLatin1Char('\n'))));
        return 1;
    }
    try {
        d.senhaSupervisor = qEnvironmentVariable("PALMETRA_SUPERVISOR_PASSWORD");
        if (d.senhaSupervisor.isEmpty() && !ExisteSupervisor(programDir, d.supervisor)) {
            if (!interativo) {
                std::fprintf(stderr, "palmetra-setup: nothing changed: the supervisor %s does not exist; "
                                     "set PALMETRA_SUPERVISOR_PASSWORD\n", qPrintable(d.supervisor));
                return 1;
            }
            for (;;) {
                const QString a = pergunta(QStringLiteral("Password of the new supervisor %1").arg(d.supervisor), true);
                const QString b = pergunta(QStringLiteral("The same password again"), true);
                if (a.isEmpty() || a.size() > 20)
                    std::printf("  1 to 20 characters\n");
                else if (a != b)
                    std::printf("  the two passwords differ\n");
                else {
                    d.senhaSupervisor = a;
                    break;
                }
            }
        }
        const ResultadoProducao r = AtivaProducao(programDir, d);
        std::printf("Production settings written:\n");
        for (const QString &l : r.feito)
            std::printf("  %s\n", qPrintable(l));
        std::printf("Start the program and log in as %s.\n", qPrintable(d.supervisor));
        return 0;
    } catch (const Exception &e) {
        std::fprintf(stderr, "palmetra-setup: nothing changed: %s\n", e.what());
        return 1;
    }
}

} // namespace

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
    QCommandLineOption caixa(QStringLiteral("caixa"),
                             QStringLiteral("On an existing database (config.ini naming it): the number of the register "
                                            "to add (default: ArqVerifica.ini's CAIXA, else the next free one)."),
                             QStringLiteral("NNN"));
    QCommandLineOption prod(QStringLiteral("producao"),
                            QStringLiteral("On a homologation installation: switch it to the store's production settings."));
    parser.addOption(programDir);
    parser.addOption(posto);
    parser.addOption(prod);
    parser.addOption(caixa);
    for (const CampoProducao &c : CamposProducao())
        parser.addOption(QCommandLineOption(QString::fromLatin1(c.opcao), QString::fromUtf8(c.pergunta), QStringLiteral("VALUE")));
    parser.addOption(schemaDir);
    parser.addOption(satLibrary);
    parser.process(app);
    // A value with spaces left unquoted would otherwise be cut at its first word, silently.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "palmetra-setup: unexpected argument '%s' (a value with spaces goes in quotes)\n",
                     qPrintable(parser.positionalArguments().first()));
        return 1;
    }

    if (parser.isSet(prod))
        return producao(parser, parser.value(programDir));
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
    // A second counter: the database config.ini names exists, so a register is added to it.
    if (BancoExistente(parser.value(programDir))) {
        try {
            const ResultadoCaixa r = AdicionaCaixa(parser.value(programDir), parser.value(caixa));
            std::printf("Banco de dados existente %s: caixa %s incluído na empresa %d; o esquema não foi alterado.\n",
                        qPrintable(r.database), qPrintable(r.caixa), r.empresa);
            std::printf("ArqVerifica.ini desta pasta: [PAFECF] CAIXA=%s\n", qPrintable(r.caixa));
            if (!r.chaveCriada.isEmpty())
                std::printf("Chave de assinatura gravada em %s (modo 0600)\n", qPrintable(r.chaveCriada));
            return 0;
        } catch (const Exception &e) {
            std::fprintf(stderr, "palmetra-setup: %s\n", e.what());
            return 1;
        }
    }
    if (parser.isSet(caixa)) {
        std::fprintf(stderr, "palmetra-setup: --caixa só vale com um config.ini que nomeia um banco de dados existente\n");
        return 1;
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
                    "demonstration products (palmetra-setup --producao switches to production)\n",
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
