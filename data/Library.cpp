/*
 * Holds the process-wide variables and turns dataset edits into committed rows. GravaDataSet is
 * the centre: it joins the transaction already open on gConexaoBD or opens its own through
 * IniciaTransacao, and in both cases postAndApply does the posting and applying. A dataset's
 * change log is merged once its transaction has committed and is kept for another try on failure.
 * Key generation, the in-memory fuel datasets and the row stamp stand beside that path. gConexaoBD
 * must be set before a key is drawn or a transaction is started.
 */
#include "data/Library.h"
#include "data/Repeticao.h"
#include "data/SqlQuery.h"
#include "platform/DelphiStr.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <limits>

#include "data/LibraryText.h"

// Borrowed, not owned: ResetLibraryState can set it to null but does not delete the connection.
FbConnection *gConexaoBD = nullptr;
TTransactionDesc gDescTransacao;
// Many of the SQL routines bind this as their company filter, so it has to be set before they are
// called.
int gIDEmpresa = 0;
int gModoDocumento = 0;
int gTipoEmpresa = 0;
int gTipoComissao = 0;
double gMargemLucro = 0;
int gTipoCalcPerc = 0;
QString gAtualizarPreco;
QString gEstoqueNegativo;
QString gPermitirValorNegativo;
QString gNumPedSeq;
QString gControlarEstComp;
QString gVerificaGTIN;
QString gGerarGTIN;
QString gImpressoraCupom;
// CalculaTotaisCaixaDia overwrites both totals together.
Currency gTotalDebitoDia;
Currency gTotalCreditoDia;
QDateTime gDataDocECF;
QDateTime gHoraDocECF;
TClienteCupom gClienteCupom;
TDadosECF gDadosECF;
TAbastecimento gAbastecimento;
// Owned here. createMemory deletes and replaces the object, so callers must read the variable
// again after a Cria call instead of keeping the old pointer.
ClientDataSet *gCdsAbastecPedido = nullptr;
ClientDataSet *gCdsMapaBicos = nullptr;

void ResetLibraryState(bool resetConnection)
{
    if (resetConnection)
        gConexaoBD = nullptr;
    gDescTransacao = TTransactionDesc();
    gIDEmpresa = 0;
    gModoDocumento = 0;
    gTipoEmpresa = gTipoComissao = gTipoCalcPerc = 0;
    gMargemLucro = 0;
    gAtualizarPreco.clear();
    gEstoqueNegativo.clear();
    gPermitirValorNegativo.clear();
    gNumPedSeq.clear();
    gControlarEstComp.clear();
    gVerificaGTIN.clear();
    gGerarGTIN.clear();
    gImpressoraCupom.clear();
    gTotalDebitoDia = Currency();
    gTotalCreditoDia = Currency();
    gDataDocECF = QDateTime();
    gHoraDocECF = QDateTime();
    gClienteCupom = TClienteCupom();
    gDadosECF = TDadosECF();
    gAbastecimento = TAbastecimento();
    delete gCdsAbastecPedido;
    gCdsAbastecPedido = nullptr;
    delete gCdsMapaBicos;
    gCdsMapaBicos = nullptr;
}

// --- transactions and the commit routine ----------------------------------------------------

TransacaoBD IniciaTransacao()
{
    if (!gConexaoBD)
        throw EDatabaseError(QStringLiteral("O banco de dados não está conectado"));
    gConexaoBD->GaranteConexao();
    // The descriptor is a record for readers of gDescTransacao; neither field is handed to the
    // transaction below. It is written before Start, so it changes even when Start raises.
    gDescTransacao.TransactionID = QRandomGenerator::global()->bounded(65635u);
    gDescTransacao.IsolationLevel = TTransactionDesc::ReadCommitted;
    auto tr = std::make_unique<FbTransaction>(*gConexaoBD);
    tr->Start();
    return tr;
}

namespace {

void runIn(FbTransaction &tr, const QString &sql)
{
    FbStatementLease stLease = tr.connection().statement(tr, sql, false);
    FbStatement &st = *stLease;
    st.Execute(tr);
}

bool editing(const DataSet &ds)
{
    return ds.State() == dsEdit || ds.State() == dsInsert;
}

// Posts and applies inside `tr`; raises the first rejected change as an error.
void postAndApply(ClientDataSet &ds, FbTransaction &tr)
{
    if (!ds.Active())
        return;
    // Posting comes before the count because a pending edit enters the change log when it is
    // posted. Post also runs the before-post rules, which may call GravaDataSet for another
    // dataset and so reach its joining branch.
    if (editing(ds))
        ds.Post();
    if (ds.ChangeCount() == 0)
        return;
    if (ds.applyChangesIn(tr, 0) > 0) {
        // The first message is copied out before discardApplied and travels in the exception, so
        // the caller can undo the work and show it.
        const QString message = ds.ApplyErrors().value(0);
        ds.discardApplied();
        throw EDatabaseError(message);
    }
    // Still ahead of the commit, so an exception from this handler makes the save fail as well. A
    // dataset without changes returned earlier and does not get here.
    if (ds.AfterApplyUpdates)
        ds.AfterApplyUpdates(ds);
}

// Plain counters, which relies on saves running on the user-interface thread. This one is the
// current depth of joined saves; the next counts the living GravacaoDesfeitaPeloChamador objects.
int g_savepoint = 0;
int g_desfeitaPeloChamador = 0;

} // namespace

// Counted rather than flagged, so when two of these overlap the effect lasts until the last one is
// gone.
GravacaoDesfeitaPeloChamador::GravacaoDesfeitaPeloChamador() { ++g_desfeitaPeloChamador; }
GravacaoDesfeitaPeloChamador::~GravacaoDesfeitaPeloChamador() { --g_desfeitaPeloChamador; }

bool GravaDataSet(ClientDataSet &ds)
{
    FbTransaction *outer = gConexaoBD && gConexaoBD->Connected() ? gConexaoBD->currentTransaction() : nullptr;
    if (outer) {
        // A before-post rule of another commit routine saving this dataset: its writes join
        // that transaction behind a savepoint, so a failure here undoes only its own part.
        // Named by nesting depth (unique among the open ones), so its statements repeat.
        struct Profundidade
        {
            // Tied to the scope so that the depth drops again on a return as well as on an
            // exception.
            Profundidade() { ++g_savepoint; }
            ~Profundidade() { --g_savepoint; }
        } profundidade;
        // Not nested in another save, with an owner that undoes everything itself.
        const bool proprio = !(g_desfeitaPeloChamador > 0 && g_savepoint == 1);
        // The first joined save is at depth 1 and uses GRAVA_DATASET_1; one started from its
        // before-post rule is at depth 2 and uses GRAVA_DATASET_2. While a
        // GravacaoDesfeitaPeloChamador lives, the save at depth 1 gets no savepoint, but the one
        // at depth 2 still does.
        const QString sp = proprio ? QStringLiteral("GRAVA_DATASET_%1").arg(g_savepoint) : QString();
        try {
            if (proprio)
                runIn(*outer, QStringLiteral("SAVEPOINT ") + sp);
            try {
                postAndApply(ds, *outer);
            } catch (...) {
                ds.discardApplied();
                try {
                    if (proprio)
                        runIn(*outer, QStringLiteral("ROLLBACK TO SAVEPOINT ") + sp);
                } catch (const Exception &e) {
                    // Its writes would commit with the outer transaction: that one fails too.
                    outer->setRollbackOnly(QStringLiteral("Uma gravação interna falhou e não pôde ser desfeita: ")
                                           + e.Message());
                }
                // Rethrown so that the handlers below choose between silence, a new attempt and a
                // message box.
                throw;
            }
            if (proprio)
                runIn(*outer, QStringLiteral("RELEASE SAVEPOINT ") + sp);
        } catch (const EAbort &) {
            return false;
        } catch (const EDatabaseError &e) {
            // Returning false would hide the conflict from the code that repeats the work, so it
            // leaves as an exception without a message box.
            if (e.Conflito() && EmRepeticao())
                throw;   // the whole recording is tried again
            ShowMessage(TextoOperador(e));
            return false;
        } catch (const Exception &e) {
            ShowMessage(TextoOperador(e));
            return false;
        }
        // The rows are not final until the outer transaction ends, so merging or discarding the
        // log waits for its outcome. The dataset may be destroyed before then; the weak token
        // detects that and the raw pointer is left alone.
        ClientDataSet *target = &ds;
        const std::weak_ptr<int> life = ds.lifeToken();
        outer->onCommitted([target, life] {
            if (life.lock())
                target->mergeApplied();
        });
        outer->onRolledBack([target, life] {
            if (life.lock())
                target->discardApplied();
        });
        return true;
    }

    // Nothing to post or apply: no transaction, whose commit would still be a synchronous write.
    if (!ds.Active() || (!editing(ds) && ds.ChangeCount() == 0))
        return true;

    // Declared outside the try so that the cleanup below can test it: it stays null when
    // IniciaTransacao raises.
    TransacaoBD tr;
    try {
        tr = IniciaTransacao();
        postAndApply(ds, *tr);
        tr->Commit();
        // Merged after Commit, because a commit that fails must leave the changes in the log.
        ds.mergeApplied();
        return true;
    } catch (const EAbort &) {
        // The rule that stopped the post already said why.
    } catch (const Exception &e) {
        ShowMessage(TextoOperador(e));
    }
    ds.discardApplied();
    if (tr && tr->Active()) {
        try {
            tr->Rollback();
        } catch (const Exception &) {
            // A lost connection has nothing left to roll back.
        }
    }
    return false;
}

int GeraIDTabela(const QString &tabela)
{
    // A generator name cannot be bound as a parameter and goes into the SQL text, so the pattern
    // restricts it: CLIENTE passes and reads CLIENTE_ID, while "A B" or "1X" raises before a
    // statement is built.
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!ident.match(tabela).hasMatch())
        throw EDatabaseError(QStringLiteral("Nome de tabela inválido para um gerador de chaves: '%1'").arg(tabela));
    if (!gConexaoBD)
        throw EDatabaseError(QStringLiteral("O banco de dados não está conectado"));
    FbConnection &c = *gConexaoBD;
    c.GaranteConexao();
    // A cached statement, no dataset: one key per row that is inserted.
    qint64 v = 0;
    // Firebird does not take back a generator step on rollback, so a key drawn for a row that is
    // not saved in the end leaves a gap.
    TransactionScope scope(c, nullptr, true);
    {
        FbStatementLease st = c.statement(scope.tr(), QStringLiteral("SELECT GEN_ID(%1_ID,1) FROM RDB$DATABASE").arg(tabela));
        st->Execute(scope.tr());
        if (!st->Fetch())
            throw EDatabaseError(QStringLiteral("O gerador %1_ID não respondeu").arg(tabela));
        v = st->value(0).toLongLong();
    }
    scope.commit();
    // The generator counts in 64 bits and keys are int: 2147483648 raises here instead of wrapping
    // to a negative key. The generator has already advanced by then.
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        throw EDatabaseError(QStringLiteral("O gerador %1_ID passou da faixa dos inteiros").arg(tabela));
    return int(v);
}

int RetornaQuantRegistros(DataSet &ds)
{
    return countRecords(ds);
}

// --- in-memory fuel datasets ------------------------------------------------------------

namespace {

// Takes the global by reference to replace it in place. With abastec the dataset also gets EI, EF
// and AUTO, the columns RetornaDadosAbastecPedido fills.
void createMemory(ClientDataSet *&var, const QString &name, bool abastec)
{
    delete var;
    var = new ClientDataSet();
    var->Name = name;
    try {
        var->addFieldDef(QStringLiteral("TANQUE"), ftInteger);
        var->addFieldDef(QStringLiteral("BOMBA"), ftInteger);
        var->addFieldDef(QStringLiteral("BICO"), ftString, 2);
        if (abastec) {
            var->addFieldDef(QStringLiteral("EI"), ftFloat);
            var->addFieldDef(QStringLiteral("EF"), ftFloat);
            var->addFieldDef(QStringLiteral("AUTO"), ftString, 1);
        }
        if (!var->Active())
            var->CreateDataSet();
    } catch (...) {
        // The object stays in var after a failure; the next call or ResetLibraryState deletes it.
        if (var->Active())
            var->EmptyDataSet();
        throw;
    }
    var->EmptyDataSet();
}

} // namespace

void CriaDataSetAbastecPedido()
{
    createMemory(gCdsAbastecPedido, QStringLiteral("gCdsAbastecPedido"), true);
}

void CriaDataSetMapaBicos()
{
    createMemory(gCdsMapaBicos, QStringLiteral("gCdsMapaBicos"), false);
}

// --- row stamp --------------------------------------------------------------------------

QString TextoMD5Registro(const DataSet &ds)
{
    // Values are joined without separators: the text " Ana " followed by the integer 7 gives
    // "Ana7". Column order, the kinds included and their formatting all enter the digest, so
    // altering one of them alters the stamp of rows whose data did not change.
    QString text;
    text.reserve(512);
    for (const Field *f : ds.Fields()) {
        // Compared without an upper-case copy per field, and only names of their lengths.
        const QString &name = f->FieldName();
        // The lengths are those of the skipped names, 11 and 5, and the whole name must match: a
        // column COO_10 has six characters and is stamped.
        if ((name.size() == 11 && name.compare(QLatin1String("MD5REGISTRO"), Qt::CaseInsensitive) == 0)
            || (name.size() == 5
                && (name.compare(QLatin1String("COO_1"), Qt::CaseInsensitive) == 0
                    || name.compare(QLatin1String("CCF_1"), Qt::CaseInsensitive) == 0)))
            continue;
        switch (f->DataType()) {
        case ftString: text += Trim(f->AsString()); break;
        case ftInteger: text += QString::number(f->AsInteger()); break;
        case ftFloat:
        case ftFMTBcd: text += FloatToStr(f->AsFloat()); break;
        case ftDate:
        case ftTime:
        case ftTimeStamp: text += DateTimeToStr(f->AsDateTime()); break;
        default: break;   // fixed char, memo, blob, 16/64-bit integers, boolean: not stamped
        }
    }
    return text;
}

QString GeraMD5Registro(const DataSet &ds)
{
    return GeraMD5Texto(TextoMD5Registro(ds));
}
