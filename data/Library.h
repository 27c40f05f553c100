#pragma once
#include "data/ClientDataSet.h"
#include "data/FbConnection.h"
#include "platform/Currency.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <memory>

// The helper library's data routines and process-wide variables. Everything runs on the
// user-interface thread.

// --- process-wide variables ---------------------------------------------------------------

// The shared connection (set by TDmConexao once connected; nullptr before or after a failure).
extern FbConnection *gConexaoBD;

struct TTransactionDesc
{
    quint32 TransactionID = 0;
    enum { ReadCommitted = 2 };
    int IsolationLevel = ReadCommitted;
};
// Descriptor of the last transaction started by IniciaTransacao.
extern TTransactionDesc gDescTransacao;

extern int gIDEmpresa;       // current company (empresa.id)
extern int gModoDocumento;   // 0 ECF, 1 NFC-e, 2 CF-e SAT, 3 non-fiscal order receipt

// Company configuration copied by CarregaDadosEmpresa.
extern int gTipoEmpresa;
extern int gTipoComissao;
extern double gMargemLucro;
extern int gTipoCalcPerc;
extern QString gAtualizarPreco;         // 'S'/'N'
extern QString gEstoqueNegativo;
extern QString gPermitirValorNegativo;
extern QString gNumPedSeq;
extern QString gControlarEstComp;
extern QString gVerificaGTIN;
extern QString gGerarGTIN;

// Printer of the raw non-fiscal receipts (cupom.ini [IMPRESSORA] NOME).
extern QString gImpressoraCupom;

extern Currency gTotalDebitoDia;
extern Currency gTotalCreditoDia;

extern QDateTime gDataDocECF;   // date of the fiscal printer's last document
extern QDateTime gHoraDocECF;   // its time of day

struct TClienteCupom
{
    int ID = 0;
    QString Cliente, Endereco, Numero, Complemento, Bairro, Cidade, UF, Cep, CPF, Identidade, Placa,
        Odometro;
};

struct TDadosECF
{
    QString Serial;
    double GT = 0;
    QDateTime Data;
    QDateTime Hora;
};

struct TAbastecimento
{
    int ID = 0;
    QString Num_Bico;
    QDateTime Data;
    QDateTime Hora;
    double Encerrante = 0;
    double Litros = 0;
    double Preco_Unit = 0;
    double Valor_Total = 0;
    int ID_Bico = 0;
    int ID_Bomba = 0;
    int ID_Tanque = 0;
    QString Automatico;
    QString NumeroDoc;
};

extern TClienteCupom gClienteCupom;
extern TDadosECF gDadosECF;
extern TAbastecimento gAbastecimento;

// The two in-memory fuel datasets (nullptr until created).
extern ClientDataSet *gCdsAbastecPedido;   // TANQUE, BOMBA, BICO(2), EI, EF, AUTO(1)
extern ClientDataSet *gCdsMapaBicos;       // TANQUE, BOMBA, BICO(2)

// Back to the values at program start (tests): frees the fuel datasets, clears the records,
// gModoDocumento 0, gIDEmpresa 0, gConexaoBD untouched unless resetConnection.
void ResetLibraryState(bool resetConnection = false);

// --- data helpers ---------------------------------------------------------------------------

// Starts a read-committed transaction (waits on locks up to the connection's lock time-out) on
// gConexaoBD, the connection's current one until it ends, and records its descriptor in
// gDescTransacao. Scoped: when the object goes away uncommitted the transaction rolls back and
// stops being the connection's current one.
using TransacaoBD = std::unique_ptr<FbTransaction>;
[[nodiscard]] TransacaoBD IniciaTransacao();

// The only way a client dataset's changes reach the database: posts a pending edit (its
// before-post rules run here), applies the change log and commits, all in one transaction.
// Any failure rolls the transaction back, shows its message once in a plain box and leaves the
// dataset with its unapplied change (and in edit or insert state when the post failed); a
// silent abort raised by a before-post rule shows nothing more. A change the database rejects
// is a failure like any other. Returns true when the changes reached the database. Called while
// another commit routine is posting (a before-post rule saving a second dataset), it joins that
// transaction behind a savepoint: a failure undoes its own part only and it returns false; when
// that part cannot be undone, the outer transaction is marked to roll back and the outer save
// fails too. Exceptions outside the system's family pass through.
bool GravaDataSet(ClientDataSet &ds);

// While one lives, GravaDataSet called directly by its owner (not from a before-post rule) inside
// a transaction sets no savepoint of its own: the owner undoes all of its work on any failure
// (a walk behind its own savepoint) and a rejected statement leaves nothing of itself.
class GravacaoDesfeitaPeloChamador
{
public:
    GravacaoDesfeitaPeloChamador();
    ~GravacaoDesfeitaPeloChamador();
    GravacaoDesfeitaPeloChamador(const GravacaoDesfeitaPeloChamador &) = delete;
    GravacaoDesfeitaPeloChamador &operator=(const GravacaoDesfeitaPeloChamador &) = delete;
};

// Next value of the key generator of the table (T_ID for table T). The name must be an SQL
// identifier (letters, digits, '_', '$'); anything else raises EDatabaseError, as does a missing
// generator.
int GeraIDTabela(const QString &tabela);

// Records of an open dataset, counted by walking it; leaves it on the first record.
int RetornaQuantRegistros(DataSet &ds);

// Create (anew) the in-memory fuel datasets, empty.
void CriaDataSetAbastecPedido();
void CriaDataSetMapaBicos();

// The row stamp of the current record: the fields in dataset order (MD5REGISTRO, COO_1 and
// CCF_1 skipped), text fields trimmed, 32-bit integers in decimal, floats and decimals as the
// general float text, dates and times as date-time text (pt-BR), null as the empty value of
// its kind; digested as UTF-8, 32 upper-case hex digits.
QString GeraMD5Registro(const DataSet &ds);
// The text GeraMD5Registro digests.
QString TextoMD5Registro(const DataSet &ds);
