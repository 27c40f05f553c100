#pragma once
#include <QString>
#include <QStringList>

// The switch of a homologation installation (as the set-up tool leaves it) to the store's own
// production settings: its company, its SAT device, its software house, its receipt printer
// and a supervisor login; the demonstration catalogue and what was sold in homologation are
// removed. Run with the program closed.
struct DadosProducao
{
    // The company (EMPRESA).
    QString razaoSocial, fantasia, cnpj, inscricaoEstadual, inscricaoMunicipal;
    QString endereco, numero, bairro, cidade, uf, cep, telefone;
    QString codigoMunicipio;   // 7-digit IBGE code of the company's municipality
    int crt = -1;              // 0 Simples Nacional, 1 Simples over the sub-limit, 2 normal regime
    int crtIssqn = 0;          // 0..6
    QString rateioIssqn = QStringLiteral("N");
    // The SAT device (CONFIG) and the software house (DADOS_TECNICOS).
    QString bibliotecaSAT;       // absolute path of the maker's library
    QString convencaoSAT;        // "cdecl" or "stdcall"
    QString codigoAtivacao;
    QString cnpjSoftwareHouse, assinaturaSoftwareHouse;
    // The receipt printer: the CF-e receipt's port and model (CONFIG.SAT_POS_*) and the other
    // receipts' CUPS queue (cupom.ini [IMPRESSORA] NOME; empty: kept as it is).
    QString portaImpressora;
    int modeloImpressora = 1;    // 0 plain text, 1 Epson, 2 Bematech, 3 Daruma, 4 Elgin, 5 Diebold
    int colunasImpressora = 48;
    QString filaCupom;
    // The supervisor login: kept when a user of that name exists, else created with the password.
    QString supervisor = QStringLiteral("ADMIN");
    QString senhaSupervisor;
};

// The option names of the fields, in the order the tool asks them.
struct CampoProducao
{
    const char *opcao;       // command-line option, without the leading dashes
    const char *pergunta;    // what the terminal asks
    bool obrigatorio;
};
const QList<CampoProducao> &CamposProducao();
// Reads / writes a field by its option name.
QString ValorCampo(const DadosProducao &d, const QString &opcao);
void DefineCampo(DadosProducao &d, const QString &opcao, const QString &valor);
// Empty when the value is acceptable for that field, else why not (CNPJ check digits, an
// absolute and existing library, a known state, numbers in range...). The municipality is
// checked against the database by AtivaProducao.
QString ValidaCampo(const QString &opcao, const QString &valor);

struct ResultadoProducao
{
    QStringList feito;           // one line per thing done, for the tool to print
    bool supervisorCriado = false;
};

// Validates everything first (nothing changes when a value is refused: EConvertError with
// every reason), then in one transaction: removes the demonstration products (with their stock
// and the NCM codes no other product uses) and the homologation sales (orders, their items and
// payments, receivables, cash and its movements, stock movements, recharges, the fiscal
// records, the CF-e/NFC-e documents and numbering), writes the company, the configuration
// (SAT in production) and the technical data (re-stamped), and keeps or creates the
// supervisor. Then empties the simulated printer's file and the SAT folder's documents, and
// writes cupom.ini when a queue was given. Raises on failure, with the database untouched.
ResultadoProducao AtivaProducao(const QString &programDir, const DadosProducao &dados);

// Whether a supervisor login (an active user of a level that may release) of that name exists.
bool ExisteSupervisor(const QString &programDir, const QString &usuario);
