/*
 * Writes the pending rows of a dataset back to one database table as INSERT, UPDATE and DELETE
 * statements. Opening settles the table, its key columns and each column's flags; ApplyUpdates
 * then picks a transaction, applyChangesIn walks the changed rows and applyOne builds and runs one
 * statement per row. Rows that went through are remembered by id in m_applied and become the
 * dataset's unchanged state only once their transaction commits. Statement texts are cached by
 * shape, and the cache is valid only for the column layout of the last opening.
 */
#include "data/ClientDataSet.h"

#include <QRegularExpression>

namespace {

// Doubles inner quotes so that a name cannot end its own quoting. Quoted names are case-sensitive
// in Firebird, which is why updateTableName returns upper case.
QString quoteIdent(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// Null equals only null: null against 0 or an empty text counts as a change, so it is written.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    return a == b;
}

} // namespace

ClientDataSet::ClientDataSet(FbConnection *connection) : SqlQuery(connection) {}

ClientDataSet::~ClientDataSet() = default;

// OnGetTableName, when set, decides alone; otherwise the first FROM in the query text does, so
// "select * from pedido p" gives PEDIDO. Raises when no name results or when it is not a plain
// identifier.
QString ClientDataSet::updateTableName()
{
    QString name;
    if (OnGetTableName) {
        name = OnGetTableName();
    } else {
        static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([A-Za-z_][A-Za-z0-9_$]*)"),
                                             QRegularExpression::CaseInsensitiveOption);
        const auto m = from.match(sqlText());
        if (m.hasMatch())
            name = m.captured(1);
    }
    name = name.trimmed();
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (name.isEmpty())
        raiseError(QStringLiteral("Não foi possível determinar a tabela a atualizar"));
    if (!ident.match(name).hasMatch())
        raiseError(QStringLiteral("Nome de tabela inválido: '%1'").arg(name));
    return name.toUpper();
}

void ClientDataSet::doOpen()
{
    if (sqlText().trimmed().isEmpty()) {
        DataSet::doOpen();   // no provider: raises
        return;
    }
    SqlQuery::doOpen();
    // The statement texts kept for applying name columns by their place: kept while the places
    // hold the same columns of the same table.
    QString colunas = m_openTable;
    // Builds a signature such as "PEDIDO,ID,TOTAL". Cached shapes hold slot numbers, so after a
    // change of columns the same shape would fetch a statement for the wrong ones.
    for (int i = 0; i < dataFieldCount(); ++i) {
        colunas += QLatin1Char(',');
        colunas += Fields()[size_t(i)]->Origin();
    }
    if (colunas != m_applyColunas) {
        m_applyColunas = colunas;
        m_applySql.clear();
    }
}

// Sets the table and keys that columnFlags, columnRequired and doOpen read, so it must run before
// them. Clearing first keeps a failed lookup from leaving the previous query's table in place.
void ClientDataSet::beforeDescribe()
{
    m_openTable.clear();
    m_openKeys.clear();
    try {
        m_openTable = updateTableName();
    } catch (const EDatabaseError &) {
        return;   // read-only result (an expression or a procedure): applying will say so
    }
    m_openKeys = connection().primaryKeyColumns(m_openTable);
}

// A column without a relation is an expression and gets no flags. When the table is unknown,
// columns may be written and compared but none is marked as key.
ProviderFlags ClientDataSet::columnFlags(const FbColumn &c)
{
    if (c.relation.isEmpty())
        return {};
    if (m_openTable.isEmpty())
        return pfInUpdate | pfInWhere;
    if (c.relation.compare(m_openTable, Qt::CaseInsensitive) != 0)
        return {};   // a joined column: never written to the update table
    ProviderFlags f = pfInUpdate | pfInWhere;
    if (m_openKeys.contains(c.origin, Qt::CaseInsensitive))
        f |= pfInKey;
    return f;
}

// A NOT NULL column of a joined table is not required, because an insert here never writes it.
bool ClientDataSet::columnRequired(const FbColumn &c)
{
    if (c.nullable || c.relation.isEmpty())
        return false;
    return m_openTable.isEmpty() || c.relation.compare(m_openTable, Qt::CaseInsensitive) == 0;
}

// Works in two passes: the first collects columns, arguments and the shape, the second builds the
// text only if the cache lacks it. The arguments must follow the order of the question marks, SET
// values before WHERE values. Raises on failure, and applyChangesIn counts it.
void ClientDataSet::applyOne(FbTransaction &tr, Record &r, const QString &table)
{
    const int n = dataFieldCount();
    const std::vector<Field *> &fields = Fields();
    QVariantList args;
    const bool isUpdateOrDelete = r.status != usInserted;
    // The statement's shape (its kind, its columns, the NULLs of its condition) names its text,
    // built once per shape: the same few texts come back row after row.
    QByteArray forma;
    forma.reserve(n + 2);
    std::vector<Field *> cols;     // INSERT columns or UPDATE SET columns
    std::vector<Field *> keys;     // WHERE columns
    std::vector<bool> keyNull;

    auto whereKeys = [&](const std::vector<Field *> &changed) {
        for (int i = 0; i < n; ++i) {
            Field *f = fields[size_t(i)];
            const bool key = f->providerFlags().testFlag(pfInKey);
            const bool where = f->providerFlags().testFlag(pfInWhere) && !f->IsBlob();
            if (f->providerFlags().testFlag(pfRelative) && !key)
                continue;   // its old value is no condition: the change is relative
            // Key-only mode compares the keys, where-all every comparable column, and the
            // remaining mode the keys plus the columns being changed, so another user's edit to a
            // different column does not block this one.
            if (updateMode == upWhereKeyOnly ? key
                : updateMode == upWhereAll  ? where
                                            : key || (where && std::find(changed.begin(), changed.end(), f) != changed.end()))
                keys.push_back(f);
        }
        if (keys.empty())
            raiseError(QStringLiteral("Registro não localizado: nenhuma chave definida"));
        forma += 'W';
        for (Field *f : keys) {
            // The original value finds the row even when the key itself was edited; the current
            // value serves when no original is kept.
            const QVariant &orig = r.original ? (*r.original)[size_t(f->m_slot)] : r.values[size_t(f->m_slot)];
            // In SQL "= NULL" matches no row, so a null becomes IS NULL and takes no argument.
            // That changes the text, so it is part of the shape.
            const bool nulo = !orig.isValid();
            keyNull.push_back(nulo);
            // The slot goes in as two 7-bit halves: slot 200 gives 72 and 1. This tells slots
            // apart up to 16383.
            forma += char(f->m_slot & 0x7F);
            forma += char((f->m_slot >> 7) & 0x7F);
            forma += nulo ? 'N' : 'V';
            if (!nulo)
                args << orig;
        }
    };

    if (r.status == usInserted) {
        forma += 'I';
        for (int i = 0; i < n; ++i) {
            Field *f = fields[size_t(i)];
            // Null columns are left out of the INSERT, which lets the table's own defaults fill
            // them.
            if (f->providerFlags().testFlag(pfInUpdate) && r.values[size_t(f->m_slot)].isValid()) {
                cols.push_back(f);
                forma += char(f->m_slot & 0x7F);
                forma += char((f->m_slot >> 7) & 0x7F);
                args << r.values[size_t(f->m_slot)];
            }
        }
    } else if (r.status == usModified) {
        forma += 'U';
        for (int i = 0; i < n; ++i) {
            Field *f = fields[size_t(i)];
            if (f->providerFlags().testFlag(pfInUpdate)
                && !sameValue(r.values[size_t(f->m_slot)], (*r.original)[size_t(f->m_slot)])) {
                cols.push_back(f);
                forma += char(f->m_slot & 0x7F);
                forma += char((f->m_slot >> 7) & 0x7F);
                if (f->providerFlags().testFlag(pfRelative)) {
                    // What this counter changed, added to what the row holds now.
                    const QVariant &antes = (*r.original)[size_t(f->m_slot)];
                    const QVariant &depois = r.values[size_t(f->m_slot)];
                    // Null counts as 0. Changing 10 to 7 sends -3, so a row that another counter
                    // has meanwhile brought to 8 ends at 5, not 7.
                    const double diferenca = (depois.isValid() ? depois.toDouble() : 0.0)
                                             - (antes.isValid() ? antes.toDouble() : 0.0);
                    forma += 'R';
                    args << diferenca;
                } else {
                    forma += '=';
                    args << r.values[size_t(f->m_slot)];
                }
            }
        }
        // No statement runs, yet the normal return makes applyChangesIn list the row as applied.
        if (cols.empty())
            return;   // edited back to what the database holds
        whereKeys(cols);
    } else if (r.status == usDeleted) {
        forma += 'D';
        whereKeys({});
    } else
        return;

    // Kept only for a dataset opened on a query (its columns known); built each time otherwise.
    QString proprio;
    // A reference into the cache: the first use of a shape inserts an empty text, and the
    // assignment below fills it for later rows.
    QString &sql = m_applyColunas.isEmpty() ? proprio : m_applySql[table][forma];
    if (sql.isEmpty()) {
        auto where = [&] {
            QStringList parts;
            for (size_t k = 0; k < keys.size(); ++k)
                parts << quoteIdent(keys[k]->Origin()) + (keyNull[k] ? QStringLiteral(" IS NULL") : QStringLiteral(" = ?"));
            return QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
        };
        if (r.status == usInserted) {
            QStringList names, marks;
            for (Field *f : cols) {
                names << quoteIdent(f->Origin());
                marks << QStringLiteral("?");
            }
            sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(table))
                                  : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(quoteIdent(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        } else if (r.status == usModified) {
            QStringList sets;
            // Without coalesce a null column would stay null after the addition; the cast gives
            // the parameter the double type of the difference sent.
            for (Field *f : cols)
                sets << (f->providerFlags().testFlag(pfRelative)
                             ? quoteIdent(f->Origin()) + QStringLiteral(" = coalesce(") + quoteIdent(f->Origin())
                                   + QStringLiteral(", 0) + cast(? as double precision)")
                             : quoteIdent(f->Origin()) + QStringLiteral(" = ?"));
            sql = QStringLiteral("UPDATE %1 SET %2").arg(quoteIdent(table), sets.join(QStringLiteral(", "))) + where();
        } else {
            sql = QStringLiteral("DELETE FROM %1").arg(quoteIdent(table)) + where();
        }
    }

    FbStatementLease st = tr.connection().statement(tr, sql, false);
    for (int i = 0; i < args.size(); ++i)
        st->setParamAt(i, args[i]);
    st->Execute(tr);
    // Zero rows means the row is gone or one of the compared values no longer matches.
    if (isUpdateOrDelete && st->RowsAffected() != 1)
        raiseError(QStringLiteral("Registro não encontrado ou alterado por outro usuário"));
}

// Returns the number of failed rows and leaves commit or rollback to the caller. With maxErrors 0
// the first failure stops the walk, with 2 the third does, and a negative value never stops it.
int ClientDataSet::applyChangesIn(FbTransaction &tr, int maxErrors)
{
    if (!Active())
        raiseError(QStringLiteral("Operação impossível com o conjunto de dados fechado"));
    m_applyErrors.clear();
    m_applied.clear();
    const std::vector<Record *> changes = pendingChanges();
    if (changes.empty())
        return 0;
    const QString table = updateTableName();
    int errors = 0;
    for (Record *r : changes) {
        try {
            applyOne(tr, *r, table);
            m_applied.push_back(r->id);
        } catch (const Exception &e) {
            ++errors;
            m_applyErrors << e.Message();
            if (maxErrors >= 0 && errors > maxErrors)
                break;
        }
    }
    return errors;
}

// Looks the ids up again instead of keeping pointers, since rows may have moved or gone before an
// outer transaction commits. Deleted rows live in their own list, so both are searched.
void ClientDataSet::mergeApplied()
{
    std::vector<Record *> records;
    for (Bookmark id : m_applied) {
        for (auto &r : m_rows)
            if (r->id == id && r->status != usUnmodified)
                records.push_back(r.get());
        for (auto &r : m_deleted)
            if (r->id == id)
                records.push_back(r.get());
    }
    m_applied.clear();
    if (!records.empty())
        mergeRecords(records);
}

int ClientDataSet::ApplyUpdates(int maxErrors)
{
    if (!Active())
        raiseError(QStringLiteral("Operação impossível com o conjunto de dados fechado"));
    CheckBrowseMode();
    FbConnection &conn = connection();
    // The dataset's own Transaction comes first, then the connection's current one; only without
    // either is a local transaction started and ended here.
    FbTransaction *outer = Transaction ? Transaction : conn.currentTransaction();
    int errors = 0;
    if (outer) {
        errors = applyChangesIn(*outer, maxErrors);
        if (maxErrors < 0 || errors <= maxErrors) {
            // The ids are copied because m_applied is emptied below, before the outer commit
            // happens. The merge waits for that commit since a rollback would undo the writes, and
            // the weak pointer skips it if the dataset has been destroyed by then.
            const std::vector<Bookmark> ids = m_applied;
            const std::weak_ptr<int> life = m_life;
            outer->onCommitted([this, life, ids] {
                if (life.lock()) {
                    m_applied = ids;
                    mergeApplied();
                }
            });
        }
        m_applied.clear();
    } else {
        FbTransaction tr(conn);
        tr.Start(false, false);
        errors = applyChangesIn(tr, maxErrors);
        if (maxErrors < 0 || errors <= maxErrors) {
            tr.Commit();
            mergeApplied();
        } else {
            // Too many errors undo the rows that succeeded as well, so none of them may be merged.
            tr.Rollback();
            discardApplied();
        }
    }
    // Runs after failures too, so a handler cannot take the call as a sign of success.
    if (AfterApplyUpdates)
        AfterApplyUpdates(*this);
    return errors;
}
