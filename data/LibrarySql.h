#pragma once
#include "platform/Currency.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <functional>

class DataSet;
class FbConnection;
class FbTransaction;

// Short SQL statements of the helper library, run on the shared connection (gConexaoBD). Every
// value from outside is bound as a parameter. A statement joins the transaction in progress on
// the connection (a commit routine's), or runs in its own, committed at once. The current
// company is gIDEmpresa. A lookup that finds no row returns the empty value of its type;
// database errors reach the caller as EDatabaseError.

// --- stock and products ---------------------------------------------------------------------
// Inside a writing transaction the stock row is read WITH LOCK: it stays locked until that
// transaction ends, so a quantity computed from it and written back loses no other change.
double RetornaQuantidadeEstoque(int pIDProd);
// Sets the quantity (a counted stock). False when the product has no stock row in the current
// company (nothing was changed). A sale or a movement uses AtualizaQuantidadeEstoque.
bool GravaQuantidadeEstoque(int pIDProd, double pQuant);
// Adds pDiferenca (negative for a sale) to the quantity in the database, whatever another
// counter wrote meanwhile. False when the product has no stock row in the current company.
bool AtualizaQuantidadeEstoque(int pIDProd, double pDiferenca);
int RetornaTipoProduto(int pID);
bool VerificaEstoqueSuficiente(int pIDProd, double pQuant);
// pTipo 0 purchase price, 1 sale price; any other kind raises. False when the product is missing.
bool AtualizaPrecoProduto(int pID, int pTipo, const Currency &pValor);
double RetornaCustoProdutoComposto(int pID);
// The next size number, from the generator produto_tamanho_numero (never one already used).
int RetornaProximoNumeroTamanho();
// False when the product has no row for that supplier.
bool AtualizaUltimaCompraFornecedor(int pIDProd, int pIDFor, const QDate &pData, double pValor);
bool VerificaMesFechado(const QDate &pData);
// Creates the missing stock rows of one product (pIDProd > 0) or of all products in a company,
// all in one transaction; existing rows are never changed, and a row another counter creates at
// the same time is kept (one row per product and company). False when pIDProd names no product.
bool GeraEstoqueInicial(int pIDProd, int pIDEmpresa, double pQuant);

// --- orders, payments and cash ----------------------------------------------------------------
bool VerificaNumeroPedido(const QString &pNumPed);
int RetornaUltimoCOO(const QString &pCaixa);
// The last COO the fiscal printer of that serial number issued for the company's orders, from any
// register: COOs of two printers (a register's old and new one, two registers on one server)
// overlap, the serial tells them apart. 0 when it issued none.
int RetornaUltimoCOOECF(const QString &pSerieECF);
// RetornaUltimoCOO + 1 under a lock on the register's dados_pdv row, taken in the writing
// transaction in progress (raises outside one): two counters never get the same number.
int RetornaProximoCOO(const QString &pCaixa);
int RetornaUltimoIDPedido(const QString &pCaixa);
int RetornaQuantPagtoVinculado(int pIDPedido);
// A TEF-bound payment row whose transaction the manager took the confirmation of (CNF): the
// next start and the closing see it as charged, never to be undone.
bool MarcaPagamentoConfirmado(int pIDPagamento);
// The login of a user (the one who released a cancel, for the support log); empty when unknown.
QString RetornaNomeUsuario(int pID);
// Day totals of the cash movements of register pCaixa in the current company into
// gTotalDebitoDia and gTotalCreditoDia.
void CalculaTotaisCaixaDia(const QDate &pData, const QString &pCaixa);
double RetornaTempoGastoOS(int pIDOS);
QString RetornaRealizadoOS(int pIDOS);
// First and last manual-note numbers of the day; `last` is left as it was when there are none.
void RetornaNumOrdemRegistro61(const QDate &pData, QString &pPrimeiro, QString &pUltimo);

// --- restaurant tables -------------------------------------------------------------------------
QString RetornaNumeroMesa(int pID);
bool AlteraStatusMesa(int pID, int pStatus);

// --- fuel station --------------------------------------------------------------------------------
// Stock of the product in the tank of that nozzle, in the current company.
double RetornaEstoqueBico(const QString &pNumBico);
int RetornaQuantBicos();
bool VerificaBicoCadastrado(const QString &pNumBico);
bool VerificaBombaCadastrada(int pNumBomba);
bool VerificaTanqueCadastrado(int pNumTanque);
// Appends one row per fuel item of the order (TANQUE, BOMBA, BICO, EI, EF, AUTO); does not empty
// the dataset first.
void RetornaDadosAbastecPedido(DataSet &pCds, int pIDPedido);

// --- shared by the data modules' own statements -----------------------------------------------
namespace LibrarySql {
// The shared connection; raises EDatabaseError when the program is not connected.
FbConnection &conexao();
// Runs f in the transaction in progress on the connection, or (readOnly) in the connection's
// reading transaction, or in a new one committed after it (rolled back when f raises).
void emTransacao(const std::function<void(FbTransaction &)> &f, bool readOnly = false);
// A NUMERIC (FbNumeric), double, integer or text value as a double; 0 for null.
double paraDouble(const QVariant &v);
} // namespace LibrarySql
