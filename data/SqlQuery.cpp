/*
 * Runs a statement's text on a Firebird connection and, for an open, loads the whole result into
 * the dataset. Both the open and ExecSQL follow one path: choose a transaction, borrow the
 * prepared statement, bind the parameters by name, execute, close the cursor, hand the statement
 * back, then commit. The commit acts only on a transaction started here; a borrowed one stays open
 * for its owner. An exception on the way skips the commit.
 */
#include "data/SqlQuery.h"

#include <ibase.h>

FieldType fieldTypeForColumn(const FbColumn &c, int &size, int &scale)
{
    size = 0;
    scale = 0;
    switch (c.sqlType) {
    case SQL_VARYING:
        // The low byte of a text column's subtype is its character set, and 1 is OCTETS, so binary
        // strings become blobs instead of text.
        size = c.charLength;
        return (c.subType & 0xFF) == 1 ? ftBlob : ftString;
    case SQL_TEXT:
        size = c.charLength;
        return (c.subType & 0xFF) == 1 ? ftBlob : ftFixedChar;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // Decimals decide before width: a SQL_LONG with scale 2 becomes ftFMTBcd with scale 2, and
        // only with scale 0 ftInteger.
        if (c.scale > 0) {
            scale = c.scale;
            return ftFMTBcd;
        }
        return c.sqlType == SQL_SHORT ? ftSmallint : (c.sqlType == SQL_LONG ? ftInteger : ftLargeint);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return ftFloat;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_TIMESTAMP: return ftTimeStamp;
    case SQL_BLOB: return c.subType == 1 ? ftMemo : ftBlob;
    case SQL_BOOLEAN: return ftBoolean;
    default: return ftUnknown;
    }
}

// The order of the tests is the precedence: a read inside a running current transaction uses that
// one, and so sees its uncommitted changes, before the shared reading transaction is considered.
// Only the last branch fills m_own, which is what commit() looks at.
TransactionScope::TransactionScope(FbConnection &conn, FbTransaction *explicitTr, bool readOnly)
{
    if (explicitTr) {
        m_tr = explicitTr;
    } else if (FbTransaction *cur = conn.currentTransaction()) {
        m_tr = cur;
    } else if (readOnly) {
        m_tr = &conn.transacaoLeitura();
    } else {
        m_own = std::make_unique<FbTransaction>(conn);
        m_own->Start(readOnly, false);
        m_tr = m_own.get();
    }
    if (!m_tr->Active())
        throw EDatabaseError(QStringLiteral("A transação não está ativa"));
}

void TransactionScope::commit()
{
    if (m_own && m_own->Active())
        m_own->Commit();
}

SqlQuery::SqlQuery(FbConnection *connection) : SQLConnection(connection) {}

SqlQuery::~SqlQuery() = default;

FbConnection &SqlQuery::connection() const
{
    FbConnection *c = SQLConnection ? SQLConnection : gConexaoBD;
    if (!c)
        raiseError(QStringLiteral("O banco de dados não está conectado"));
    c->GaranteConexao();
    return *c;
}

// Clearing first drops the values too, whereas a re-read caused by changed text keeps those of
// names that stay.
void SqlQuery::FetchParams()
{
    m_paramsText = QString();
    m_params.Clear();
    params();
}

Params &SqlQuery::params()
{
    const QString text = sqlText();
    // The second test catches a list emptied by the caller while the text stayed the same; the
    // colon avoids a new parse for text that can have no parameters.
    if (text != m_paramsText || (m_params.Count() == 0 && text.contains(QLatin1Char(':')))) {
        QStringList names;
        if (ParamCheck)
            FbStatement::translate(text, names);
        m_params.assignNames(names);
        m_paramsText = text;
    }
    return m_params;
}

FbStatementLease SqlQuery::prepared(FbTransaction &tr)
{
    FbConnection &conn = connection();
    const QString text = sqlText();
    if (text.trimmed().isEmpty())
        raiseError(QStringLiteral("Nenhum comando SQL definido"));
    return conn.statement(tr, text, ParamCheck);
}

// The statement comes from a cache, so values of an earlier run are cleared first. The statement's
// own names drive the loop, and one without a matching Param gets an invalid QVariant.
void SqlQuery::bindParams(FbStatement &st)
{
    Params &p = params();
    st.clearParams();
    for (const QString &name : st.ParamNames()) {
        const Param *param = p.FindParam(name);
        st.setParam(name, param ? param->Value() : QVariant());
    }
}

ProviderFlags SqlQuery::columnFlags(const FbColumn &)
{
    return pfInUpdate | pfInWhere;
}

bool SqlQuery::columnRequired(const FbColumn &)
{
    return false;
}

void SqlQuery::doOpen()
{
    // A read-only transaction of its own costs no write at commit; a selectable procedure that
    // writes (a product clone, a document number) is refused there and runs again read-write.
    try {
        openIn(true);
    } catch (const EDatabaseError &e) {
        // A second try makes sense only if the first ran in the reading transaction; with an
        // explicit or current one it would meet the same transaction again.
        if (e.GdsCode() != 335544361L /* isc_read_only_trans */ || Transaction
            || connection().currentTransaction())
            throw;
        openIn(false);
    }
}

void SqlQuery::openIn(bool readOnly)
{
    m_rows.clear();
    FbConnection &conn = connection();
    // Declared before the lease, so on an exception the lease is destroyed first, while the
    // transaction still exists.
    TransactionScope scope(conn, Transaction, readOnly);
    FbStatementLease lease = prepared(scope.tr());
    FbStatement &st = *lease;
    if (st.Type() != FbStatementType::Select && st.Type() != FbStatementType::ExecProcedure)
        raiseError(QStringLiteral("O comando não retornou um cursor"));
    bindParams(st);
    st.Execute(scope.tr());
    beforeDescribe();
    const std::vector<FbColumn> &colunas = st.Columns();
    const int n = int(colunas.size());
    // Reopened on the same columns (a product look-up at every item): the fields stay bound.
    bool iguais = camposLigadosEstaveis(n);
    for (int i = 0; iguais && i < n; ++i) {
        const FbColumn &c = colunas[size_t(i)];
        int size = 0, scale = 0;
        const FieldType t = fieldTypeForColumn(c, size, scale);
        iguais = ligadoComo(i, c.name, t, size, scale, c.origin, columnRequired(c), columnFlags(c));
    }
    // One differing column rebuilds the whole field list.
    if (!iguais) {
        beginFields();
        for (const FbColumn &c : colunas) {
            int size = 0, scale = 0;
            const FieldType t = fieldTypeForColumn(c, size, scale);
            bindColumn(c.name, t, size, scale, c.origin, columnRequired(c), columnFlags(c));
        }
        endFields();
    }
    while (st.Fetch()) {
        std::vector<QVariant> values;
        values.reserve(size_t(FieldCount()));
        for (int i = 0; i < n; ++i)
            values.push_back(st.value(i));
        appendLoadedRow(std::move(values));
    }
    // The cursor is closed and the statement returned before the commit, so the cache gets back a
    // statement with no open cursor.
    st.CloseCursor();
    lease.release();
    m_rowsAffected = rowCount();
    scope.commit();
}

qint64 SqlQuery::ExecSQL()
{
    FbConnection &conn = connection();
    TransactionScope scope(conn, Transaction, false);
    FbStatementLease lease = prepared(scope.tr());
    FbStatement &st = *lease;
    bindParams(st);
    st.Execute(scope.tr());
    st.CloseCursor();
    // Read while the lease still holds the statement.
    m_rowsAffected = st.RowsAffected();
    lease.release();
    scope.commit();
    return m_rowsAffected;
}
