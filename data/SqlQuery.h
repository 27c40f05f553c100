#pragma once
#include "data/DataSet.h"
#include "data/FbStatement.h"

#include <QStringList>
#include <memory>

// The query of the data modules and of the library's SQL helpers: SQL text with named
// parameters (":pID"), run on a connection (gConexaoBD unless one is given). Open fetches every
// row into the dataset; ExecSQL runs a statement that returns no rows. Without an explicit
// Transaction a statement joins the connection's current transaction (the one the commit routine
// started), or runs in its own read-committed transaction committed at once.
// A query is read-only; ClientDataSet adds editing and applying.
class SqlQuery : public DataSet
{
public:
    explicit SqlQuery(FbConnection *connection = nullptr);
    ~SqlQuery() override;

    FbConnection *SQLConnection = nullptr;   // nullptr: gConexaoBD
    FbTransaction *Transaction = nullptr;    // nullptr: current or own transaction
    QStringList SQL;                          // the lines of the statement
    bool ParamCheck = true;                   // off: the text is sent as it stands

    void setSQL(const QString &text) { SQL = QStringList{text}; }
    QString sqlText() const { return SQL.join(QLatin1Char('\n')); }

    // Parameters as named in the text (re-read whenever the text changed; values of names that
    // stay are kept).
    Params &params();
    Param &ParamByName(const QString &name) { return params().ParamByName(name); }
    // Reads the names from the text again (after params().Clear(), as the rewritten openings do).
    void FetchParams();

    qint64 ExecSQL();                 // rows affected
    qint64 RowsAffected() const { return m_rowsAffected; }

    FbConnection &connection() const;   // raises when there is none or it is closed

protected:
    void doOpen() override;
    bool canModify() const override { return false; }
    // Provider flags, required flag and origin of a column of the statement.
    virtual ProviderFlags columnFlags(const FbColumn &column);
    virtual bool columnRequired(const FbColumn &column);
    virtual void beforeDescribe() {}

    // The statement of the text from the connection's cache, lent for one open or run.
    FbStatementLease prepared(FbTransaction &tr);
    void openIn(bool readOnly);
    void bindParams(FbStatement &st);

    qint64 m_rowsAffected = 0;

private:
    Params m_params;
    QString m_paramsText;
};

// A transaction for one piece of work: the explicit one, the connection's current one, for a
// read the connection's reading transaction, or a new one that commit() commits (and the
// destructor rolls back when not committed).
class TransactionScope
{
public:
    TransactionScope(FbConnection &conn, FbTransaction *explicitTr, bool readOnly);
    FbTransaction &tr() { return *m_tr; }
    bool owns() const { return bool(m_own); }
    void commit();

private:
    FbTransaction *m_tr = nullptr;
    std::unique_ptr<FbTransaction> m_own;
};

FieldType fieldTypeForColumn(const FbColumn &c, int &size, int &scale);
