#include "data/ClientDataSet.h"

#include <QRegularExpression>

namespace {

QString quoteIdent(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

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
}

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

bool ClientDataSet::columnRequired(const FbColumn &c)
{
    if (c.nullable || c.relation.isEmpty())
        return false;
    return m_openTable.isEmpty() || c.relation.compare(m_openTable, Qt::CaseInsensitive) == 0;
}

void ClientDataSet::applyOne(FbTransaction &tr, Record &r, const QString &table)
{
    std::vector<Field *> data(Fields().begin(), Fields().begin() + dataFieldCount());
    QString sql;
    QVariantList args;
    const bool isUpdateOrDelete = r.status != usInserted;

    auto whereClause = [&](const std::vector<Field *> &changed) {
        std::vector<Field *> keys;
        for (Field *f : data) {
            const bool key = f->providerFlags().testFlag(pfInKey);
            const bool where = f->providerFlags().testFlag(pfInWhere) && !f->IsBlob();
            if (f->providerFlags().testFlag(pfRelative) && !key)
                continue;   // its old value is no condition: the change is relative
            if (updateMode == upWhereKeyOnly ? key
                : updateMode == upWhereAll  ? where
                                            : key || (where && std::find(changed.begin(), changed.end(), f) != changed.end()))
                keys.push_back(f);
        }
        if (keys.empty())
            raiseError(QStringLiteral("Registro não localizado: nenhuma chave definida"));
        QStringList parts;
        for (Field *f : keys) {
            const QVariant &orig = r.original ? (*r.original)[size_t(f->m_slot)] : r.values[size_t(f->m_slot)];
            if (!orig.isValid())
                parts << quoteIdent(f->Origin()) + QStringLiteral(" IS NULL");
            else {
                parts << quoteIdent(f->Origin()) + QStringLiteral(" = ?");
                args << orig;
            }
        }
        return QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    };

    if (r.status == usInserted) {
        QStringList cols, marks;
        for (Field *f : data)
            if (f->providerFlags().testFlag(pfInUpdate) && r.values[size_t(f->m_slot)].isValid()) {
                cols << quoteIdent(f->Origin());
                marks << QStringLiteral("?");
                args << r.values[size_t(f->m_slot)];
            }
        sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(table))
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(quoteIdent(table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    } else if (r.status == usModified) {
        std::vector<Field *> changed;
        QStringList sets;
        for (Field *f : data)
            if (f->providerFlags().testFlag(pfInUpdate)
                && !sameValue(r.values[size_t(f->m_slot)], (*r.original)[size_t(f->m_slot)])) {
                changed.push_back(f);
                if (f->providerFlags().testFlag(pfRelative)) {
                    // What this counter changed, added to what the row holds now.
                    const QVariant &antes = (*r.original)[size_t(f->m_slot)];
                    const QVariant &depois = r.values[size_t(f->m_slot)];
                    const double diferenca = (depois.isValid() ? depois.toDouble() : 0.0)
                                             - (antes.isValid() ? antes.toDouble() : 0.0);
                    sets << quoteIdent(f->Origin()) + QStringLiteral(" = coalesce(") + quoteIdent(f->Origin())
                                + QStringLiteral(", 0) + cast(? as double precision)");
                    args << diferenca;
                } else {
                    sets << quoteIdent(f->Origin()) + QStringLiteral(" = ?");
                    args << r.values[size_t(f->m_slot)];
                }
            }
        if (changed.empty())
            return;   // edited back to what the database holds
        sql = QStringLiteral("UPDATE %1 SET %2").arg(quoteIdent(table), sets.join(QStringLiteral(", ")))
              + whereClause(changed);
    } else if (r.status == usDeleted) {
        sql = QStringLiteral("DELETE FROM %1").arg(quoteIdent(table)) + whereClause({});
    } else
        return;

    FbStatementLease st = tr.connection().statement(tr, sql, false);
    for (int i = 0; i < args.size(); ++i)
        st->setParamAt(i, args[i]);
    st->Execute(tr);
    if (isUpdateOrDelete && st->RowsAffected() != 1)
        raiseError(QStringLiteral("Registro não encontrado ou alterado por outro usuário"));
}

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
    FbTransaction *outer = Transaction ? Transaction : conn.currentTransaction();
    int errors = 0;
    if (outer) {
        errors = applyChangesIn(*outer, maxErrors);
        if (maxErrors < 0 || errors <= maxErrors) {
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
            tr.Rollback();
            discardApplied();
        }
    }
    if (AfterApplyUpdates)
        AfterApplyUpdates(*this);
    return errors;
}
