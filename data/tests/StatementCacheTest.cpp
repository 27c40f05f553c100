// The connection's statement cache: one prepare per text whatever object runs it, one handle per
// user at a time, nothing kept across a new attachment or a change of the tables.
#include "data/ClientDataSet.h"
#include "data/FbStatement.h"
#include "data/LibrarySql.h"
#include "data/SqlQuery.h"
#include "testing/FbTestDatabase.h"

namespace {

// Checks when FbConnection prepares a statement and when it reuses one, mostly by reading
// prepareCount before and after some work: the difference is the number of prepares that work
// cost. SetUp creates a small table of three rows on the connection DatabaseTest provides. The
// tests then run equal texts through SqlQuery, ClientDataSet and direct leases, and go on to
// changed tables, a new attachment and the cache's limit.
class StatementCacheTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        conn->ExecuteDirect(QStringLiteral("create table T_CACHE (ID integer not null primary key, NOME varchar(20))"));
        conn->ExecuteDirect(QStringLiteral("insert into T_CACHE values (1, 'um')"));
        conn->ExecuteDirect(QStringLiteral("insert into T_CACHE values (2, 'dois')"));
        conn->ExecuteDirect(QStringLiteral("insert into T_CACHE values (3, 'tres')"));
    }

    // The id is a parameter, so the text is the same for every id and can share one prepared
    // statement. Without a matching row the result is an empty string, as for id 4 before it is
    // inserted.
    QString nome(int id)
    {
        SqlQuery q;   // a new object each time, as the data modules' helpers do
        q.setSQL(QStringLiteral("select nome from t_cache where id = :id"));
        q.ParamByName(QStringLiteral("id")).setAsInteger(id);
        q.Open();
        return q.IsEmpty() ? QString() : q.Fields().at(0)->AsString();
    }
};

TEST_F(StatementCacheTest, ATextIsPreparedOnceWhateverRunsIt)
{
    // Only the difference counts, because the fixture's own work may already have raised the
    // counter.
    const quint64 antes = conn->prepareCount();
    EXPECT_EQ(nome(1), QStringLiteral("um"));
    EXPECT_EQ(nome(2), QStringLiteral("dois"));
    EXPECT_EQ(nome(3), QStringLiteral("tres"));
    EXPECT_EQ(nome(4), QString());
    EXPECT_EQ(conn->prepareCount() - antes, 1u);

    // A statement that failed goes back usable: the next run of its text works.
    SqlQuery ins;
    ins.setSQL(QStringLiteral("insert into t_cache (id, nome) values (:id, :nome)"));
    // Id 1 already exists, so the primary key makes this insert fail.
    ins.ParamByName(QStringLiteral("id")).setAsInteger(1);
    ins.ParamByName(QStringLiteral("nome")).setAsString(QStringLiteral("repetido"));
    EXPECT_THROW(ins.ExecSQL(), EDatabaseError);
    // Only the id is changed; the name set before the failure is still bound.
    ins.ParamByName(QStringLiteral("id")).setAsInteger(4);
    EXPECT_EQ(ins.ExecSQL(), 1);

    // The rows a dataset applies share the cache too: one INSERT prepared for them all.
    ClientDataSet ds;
    // No row has a negative id, so the dataset opens empty but knows its columns.
    ds.setSQL(QStringLiteral("select * from t_cache where id < 0"));
    ds.Open();
    // Read after Open, so the prepare of the select is not counted among those of ApplyUpdates.
    const quint64 antesApply = conn->prepareCount();
    for (int id = 10; id < 15; ++id) {
        ds.Append();
        ds.FieldByName(QStringLiteral("ID")).setAsInteger(id);
        ds.FieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("n%1").arg(id));
        ds.Post();
    }
    ASSERT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(conn->prepareCount() - antesApply, 1u);
    // One of the five rows, read back to show that each run of the shared INSERT used its own
    // values.
    EXPECT_EQ(nome(12), QStringLiteral("n12"));
}

TEST_F(StatementCacheTest, TwoOpenCursorsOfOneTextHaveTheirOwnHandles)
{
    const QString sql = QStringLiteral("select id from t_cache where id >= :de order by id");
    FbTransaction tr(*conn);
    tr.Start(true);
    QList<int> externo, interno;
    {
        // The braces end the lease, which hands the statement back before the handles are counted
        // below.
        FbStatementLease a = conn->statement(tr, sql);
        a->setParam(QStringLiteral("de"), 1);
        a->Execute(tr);
        while (a->Fetch()) {
            externo << a->value(0).toInt();
            // The same text again while the first cursor is open.
            FbStatementLease b = conn->statement(tr, sql);
            ASSERT_NE(a.get(), b.get());
            b->setParam(QStringLiteral("de"), 3);
            b->Execute(tr);
            while (b->Fetch())
                interno << b->value(0).toInt();
        }
    }
    EXPECT_EQ(externo, (QList<int>{1, 2, 3}));
    // The inner query starts at 3 and finds one row, and it runs once for each of the three outer
    // rows. The outer list 1, 2, 3 shows that the inner cursor never moved the outer one.
    EXPECT_EQ(interno, (QList<int>{3, 3, 3}));
    // Both handles stay ready: two users at once again prepare nothing.
    const quint64 antes = conn->prepareCount();
    {
        FbStatementLease a = conn->statement(tr, sql);
        FbStatementLease b = conn->statement(tr, sql);
        EXPECT_NE(a.get(), b.get());
    }
    EXPECT_EQ(conn->prepareCount(), antes);
    tr.Commit();
}

TEST_F(StatementCacheTest, AChangedTableIsPreparedAfresh)
{
    SqlQuery q;
    q.setSQL(QStringLiteral("select * from t_cache where id = 1"));
    q.Open();
    EXPECT_EQ(q.FieldCount(), 2);
    // Closed before the table is altered, so no open cursor of this query still uses it.
    q.Close();
    conn->ExecuteDirect(QStringLiteral("alter table t_cache add extra integer"));
    conn->ExecuteDirect(QStringLiteral("update t_cache set extra = 7 where id = 1"));
    SqlQuery depois;
    depois.setSQL(QStringLiteral("select * from t_cache where id = 1"));
    depois.Open();
    // The text is the same as before the change. A statement kept from then would still describe
    // two columns.
    ASSERT_EQ(depois.FieldCount(), 3);
    EXPECT_EQ(depois.FieldByName(QStringLiteral("EXTRA")).AsInteger(), 7);
}

// A dataset reopened on other columns in the same places writes the columns of its new opening.
TEST_F(StatementCacheTest, AppliedChangesNameTheColumnsOfTheirOwnOpening)
{
    conn->ExecuteDirect(QStringLiteral("create table T_DUAS (ID integer not null primary key, A varchar(5), B varchar(5))"));
    conn->ExecuteDirect(QStringLiteral("insert into T_DUAS values (1, 'a1', 'b1')"));
    conn->ExecuteDirect(QStringLiteral("insert into T_DUAS values (2, 'a2', 'b2')"));
    ClientDataSet ds;
    // Works on the same dataset each time, as the test is about what it carries over from one
    // opening to the next.
    const auto altera = [&](const char *sql, const char *campo, const char *valor) {
        ds.Close();
        ds.setSQL(QLatin1String(sql));
        ds.Open();
        ds.Edit();
        ds.FieldByName(QLatin1String(campo)).setAsString(QLatin1String(valor));
        ds.Post();
        EXPECT_EQ(ds.ApplyUpdates(0), 0);
    };
    altera("select id, a from t_duas where id = 1", "A", "x1");
    // The second column is now B where it was A. An UPDATE kept from the first opening would put
    // y2 into column A of row 2.
    altera("select id, b from t_duas where id = 2", "B", "y2");
    altera("select id, a from t_duas where id = 2", "A", "x2");
    SqlQuery q;
    // Joins the table into one string, id:a:b for each row, so the columns that had to stay
    // untouched, such as b1, are compared as well.
    q.setSQL(QStringLiteral("select list(id || ':' || a || ':' || b, ' ') from (select * from t_duas order by id)"));
    q.Open();
    EXPECT_EQ(q.Fields().at(0)->AsString(), QStringLiteral("1:x1:b1 2:x2:y2"));
}

TEST_F(StatementCacheTest, ANewAttachmentKeepsNothingOfTheOldOne)
{
    EXPECT_EQ(nome(1), QStringLiteral("um"));
    // Makes sure there is something to lose; otherwise the zero after Close would prove nothing.
    EXPECT_GT(conn->cachedStatements(), 0);
    conn->Close();
    EXPECT_EQ(conn->cachedStatements(), 0);
    conn->Open();
    // Read after Open, so only the query's own prepare is counted. Its text was cached before
    // Close and must be prepared again.
    const quint64 antes = conn->prepareCount();
    EXPECT_EQ(nome(2), QStringLiteral("dois"));
    EXPECT_EQ(conn->prepareCount() - antes, 1u);
}

TEST_F(StatementCacheTest, HoldsAtMostItsLimit)
{
    // The number in each text makes it different from the others, so five more texts than the
    // limit are prepared.
    for (int i = 0; i < FbConnection::kStatementCacheLimit + 5; ++i) {
        SqlQuery q;
        q.setSQL(QStringLiteral("select %1 from rdb$database").arg(i));
        q.Open();
    }
    EXPECT_EQ(conn->cachedStatements(), FbConnection::kStatementCacheLimit);
    // The most recent text is still there.
    const quint64 antes = conn->prepareCount();
    SqlQuery q;
    // The loop's last value was the limit plus 4, so this is the last text it ran.
    q.setSQL(QStringLiteral("select %1 from rdb$database").arg(FbConnection::kStatementCacheLimit + 4));
    q.Open();
    EXPECT_EQ(conn->prepareCount(), antes);
}

} // namespace
