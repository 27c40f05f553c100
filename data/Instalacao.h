#pragma once
#include <QString>

// A new installation: config.ini beside the program (written when missing) and a new database
// at its [DADOS] PATH, built from the schema files and seeded so that it sells at once as a
// homologation installation: a demonstration company, its configuration row with the SAT device
// in the test environment (library, activation code, the test software-house signature) and the
// receipt on the simulated printer, register "001", one active employee, one administrator user
// bound to that employee, and a few demonstration products with their stock and NCM.
struct ResultadoInstalacao
{
    QString database;        // the database created
    QString usuarioAdmin;    // login name of the administrator
    QString senhaAdmin;      // the administrator's password (clear; shown once by the tool)
    bool senhaAdminGerada = false;
    QString senhaBanco;      // database password written to a new config.ini
    bool senhaBancoGerada = false;
    bool configCriado = false;
    QString chaveCriada;     // the file signer's new private key file (empty: one was there)
    QString funcionario;     // name of the employee created (the administrator's)
    QString bibliotecaSAT;   // the SAT device library written to the configuration
};

// adminPassword / dbPassword empty: generated. nomeFuncionario empty: "OPERADOR". bibliotecaSAT:
// the absolute path of the SAT device library (empty: none, the store names it). Raises
// EDatabaseError (or EInOutError) on any failure; an existing database file is never
// overwritten. config.ini is created readable by its owner only.
ResultadoInstalacao CriaInstalacao(const QString &programDir, const QString &schemaDir,
                                   const QString &adminPassword, const QString &dbPassword,
                                   const QString &nomeFuncionario = QString(),
                                   const QString &bibliotecaSAT = QString());

// A further register of an existing database (a second counter on a server): config.ini beside
// the program names the database, which exists; its schema is left as it is. The register's
// DADOS_PDV row is added in the company of the database's first register, ArqVerifica.ini beside
// the program gets [PAFECF] CAIXA (written when missing) and the folder its file signer's keys.
// caixa empty: ArqVerifica.ini's CAIXA when set, else the next number free. Raises with a message
// in Portuguese when the database cannot be opened, has no register to copy or already has that
// register.
struct ResultadoCaixa
{
    QString database, caixa;
    int empresa = 0;
    QString chaveCriada;
};
ResultadoCaixa AdicionaCaixa(const QString &programDir, const QString &caixa = QString());
// Whether config.ini beside the program exists and names a database that opens.
bool BancoExistente(const QString &programDir);

// The file signer's key pair beside the program ("chave_privada.pem", readable by this user only,
// and "chave_publica.pem"), created when the private key file is missing. Returns the private
// key file created, or an empty text when one was already there.
QString CriaChavesAssinatura(const QString &programDir);

// The nozzle map of the settings file: [POSTO] TANQUE_n, BOMBA_n and BICO_n (n from 1), each
// value through the text transform, one n per nozzle with its tank and pump, in nozzle order.
// The section is replaced whole. Returns the number of nozzles written.
class FbConnection;
int GravaArquivoConfigPosto(FbConnection &c, const QString &arquivoIni);
// A tank's measured stock (EST_FISICO) entered as its fuel's stock in the company: for every fuel
// with a tank whose measurement was not entered yet (EST_FISICO set, DATA_ESTOQUE empty), the
// fuel's stock becomes what all its tanks hold, the difference goes to the movement log and its
// tanks are stamped with the moment. One transaction. Returns the number of fuels entered.
int EntraEstoqueTanques(FbConnection &c, int idEmpresa);
// The same for an installation: the database of its config.ini and the ArqVerifica.ini beside
// the program, which the program writes at its first start (EInOutError while it is missing);
// the tanks' stock is entered too, in the company of its register.
int GravaConfigPostoInstalacao(const QString &programDir, int *combustiveisComEstoque = nullptr);

// A random password of letters and digits.
QString GeraSenhaAleatoria(int length = 12);
