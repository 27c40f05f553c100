#pragma once
#include <QString>
#include <QStringList>

// The switch of a homologation installation (as the set-up tool leaves it) to the store's own
// production settings: its company, its SAT device (or, on an NFC-e installation, its A1
// certificate, CSC and environment), its software house, its receipt printer and a supervisor
// login; the demonstration catalogue and what was sold in homologation are removed. Run with the
// program closed.
struct DadosProducao
{
    // The installation's road: ArqVerifica.ini [PAFECF] MODODOCUMENTO=1 (NFC-e) or the SAT's.
    bool nfce = false;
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
    // The software house's technical contact (the NFC-e's infRespTec).
    QString contatoSoftwareHouse, emailSoftwareHouse, foneSoftwareHouse;
    // NFC-e: the store's A1 certificate (its file, copied into Certificados/, and its password),
    // the CSC and its id from the state's portal, the environment (1 production, 2 homologation)
    // and the PEM of the authorities' roots (empty: the system's store).
    QString certificado, senhaCertificado, csc, idCsc, arquivoCAs;
    int ambienteNFCe = 1;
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
    int roteiros = 3;        // 1 the SAT installation's, 2 the NFC-e one's, 3 both
    bool oculto = false;     // typed without echo (a password)
};
// Every field; CamposProducao(nfce) those of one road, in the order the tool asks them.
const QList<CampoProducao> &CamposProducao();
QList<CampoProducao> CamposProducao(bool nfce);
// Whether the installation beside programDir is on the NFC-e road (MODODOCUMENTO=1).
bool InstalacaoNFCe(const QString &programDir);
// Reads / writes a field by its option name.
QString ValorCampo(const DadosProducao &d, const QString &opcao);
void DefineCampo(DadosProducao &d, const QString &opcao, const QString &valor);
// Empty when the value is acceptable for that field, else why not (CNPJ check digits, an
// absolute and existing library, a known state, numbers in range...). The municipality is
// checked against the database by AtivaProducao.
QString ValidaCampo(const QString &opcao, const QString &valor, bool nfce = false);
// The NFC-e certificate against its password, today and the company's CNPJ root; empty when it
// is fit (and for a SAT installation).
QString ValidaCertificado(const DadosProducao &d);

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
// writes cupom.ini when a queue was given. On an NFC-e installation instead of the SAT device:
// the certificate copied into Certificados/ (the others there removed), its serial, the CSC, its
// id and the environment in CONFIG, its password in ArqVerifica.ini [NFCE] and the emulator's
// settings (service table, CA file) removed, so that the built-in published addresses count; the
// homologation NFC-e files (Docs/, NFCe/ and the files' folder) moved into one archive beside the
// program. Raises on failure, with the database untouched.
ResultadoProducao AtivaProducao(const QString &programDir, const DadosProducao &dados);

// Whether a supervisor login (an active user of a level that may release) of that name exists.
bool ExisteSupervisor(const QString &programDir, const QString &usuario);
