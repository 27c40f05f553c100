#pragma once
#include "data/SqlQuery.h"

#include <QHash>
#include <memory>

enum UpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };

// The query + provider + client dataset chain of a data module in one object: Open fetches the
// rows of SQL, edits stay in the change log, ApplyUpdates writes them to the table that
// OnGetTableName gives (INSERT / UPDATE / DELETE naming the row by its key columns with
// upWhereKeyOnly). With no SQL it is an in-memory dataset (FieldDefs + CreateDataSet).
class ClientDataSet : public SqlQuery
{
public:
    explicit ClientDataSet(FbConnection *connection = nullptr);
    ~ClientDataSet() override;

    // The provider's table-name handler: the table applied changes go to (upper case).
    std::function<QString()> OnGetTableName;
    UpdateMode updateMode = upWhereKeyOnly;
    Event AfterApplyUpdates;

    // Applies the change log with at most maxErrors rejected changes (-1: no limit). In the
    // connection's current transaction when there is one (the log is merged once it commits),
    // otherwise in its own, committed when the errors stay within maxErrors (rolled back and
    // nothing merged otherwise). Returns the number of rejected changes; their messages are in
    // ApplyErrors(), and the rejected changes stay in the log.
    int ApplyUpdates(int maxErrors);
    const QStringList &ApplyErrors() const { return m_applyErrors; }

    // The table name answered by OnGetTableName (or read from the SQL), validated as an
    // identifier; raises when there is none.
    QString updateTableName();

    // Two steps for the commit routine: apply in a transaction the caller ends, then, once it
    // committed, merge what was applied. Nothing is merged when it rolls back.
    int applyChangesIn(FbTransaction &tr, int maxErrors);
    void mergeApplied();
    void discardApplied() { m_applied.clear(); }
    // Watches this dataset's lifetime for work deferred to a transaction's end.
    std::weak_ptr<int> lifeToken() const { return m_life; }

protected:
    void doOpen() override;
    bool canModify() const override { return true; }
    ProviderFlags columnFlags(const FbColumn &column) override;
    bool columnRequired(const FbColumn &column) override;
    void beforeDescribe() override;

private:
    void applyOne(FbTransaction &tr, Record &r, const QString &table);

    // The applied statements' texts by table and shape, valid while the fields stay as bound.
    QHash<QString, QHash<QByteArray, QString>> m_applySql;
    QString m_applyColunas;
    QStringList m_applyErrors;
    std::vector<Bookmark> m_applied;
    QString m_openTable;
    QStringList m_openKeys;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
