// The Firebird layer against a real database (embedded, or the test server when the fixture
// says so): types, parameters, blobs, generators, procedures, errors, transactions.
#include "data/ClientDataSet.h"
#include "data/FbStatement.h"
#include "data/LibrarySql.h"
#include "data/Repeticao.h"
#include "data/SinalTermino.h"
#include "data/SqlQuery.h"
#include "testing/FbTestDatabase.h"

#include <ibase.h>

#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <atomic>
#include <thread>

namespace {

// Each test gets its own T_TIPOS table on the main connection that DatabaseTest provides, and the
// tests meet only through that table and scalar(). A SqlQuery built without arguments works on
// that same connection; a test that needs a second counter opens another with db->connect() and
// passes it on explicitly.
class FbLayerTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: conn, used on the next line, comes from it.
        DatabaseTest::SetUp();
        // Only ID refuses null, so a test may insert a row naming just the columns it cares about.
        // N152 and N184 differ in scale, S counts ten characters rather than bytes, and C is a
        // CHAR, so shorter text in it comes back padded with blanks.
        conn->ExecuteDirect(QStringLiteral(
            "create table T_TIPOS (ID integer not null primary key, I16 smallint, I32 integer, I64 bigint,"
            " N152 numeric(15,2), N184 numeric(18,4), D double precision, F float, S varchar(10),"
            " C char(3), DT date, TM time, TS timestamp, M blob sub_type text, B blob, BO boolean)"));
    }

    // Runs on the main connection in no transaction of the caller's, so it sees what has been
    // committed and serves as the outside check on what another query wrote. Pass a statement that
    // returns a row: the first column is taken without looking for emptiness. The value is
    // returned by copy and outlives the local query.
    QVariant scalar(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.Fields().at(0)->Value();
    }
};

// Writes one row through typed parameters and reads it back through the fields. The values sit at
// the edges of their types, so that a lost digit, byte or millisecond shows as an inequality.
TEST_F(FbLayerTest, ValuesOfEveryTypeRoundTripExactly)
{
    // Each of the 40000 characters takes two bytes in UTF-8, so the text is 80003 bytes long and
    // cannot pass as a single blob segment, whose length is a 16-bit number. The ending shows that
    // the last piece arrives too.
    const QString longText = QString(40000, QChar(0x00E7)) + QStringLiteral("fim");
    QByteArray binary(70000, '\0');
    // Seven is odd, so the product modulo 256 runs through every byte value, zero included, before
    // it repeats. A blob cut at a zero byte or treated as text would not compare equal.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 7);
    SqlQuery ins;
    ins.setSQL(QStringLiteral("insert into T_TIPOS values (:id, :i16, :i32, :i64, :n152, :n184, :d, :f, :s, :c,"
                              " :dt, :tm, :ts, :m, :b, :bo)"));
    ins.ParamByName("id").setAsInteger(1);
    ins.ParamByName("i16").setAsInteger(-32768);
    ins.ParamByName("i32").setAsInteger(2147483647);
    // One above the smallest 64-bit value: the smallest itself cannot be written as a negated
    // literal, since its positive part does not fit the type.
    ins.ParamByName("i64").setAsLargeInt(Q_INT64_C(-9223372036854775807));
    ins.ParamByName("n152").setValue(19.9);                      // a double into NUMERIC: by its decimal value
    // Eighteen significant digits are more than a double can hold, so this value travels as text.
    ins.ParamByName("n184").setValue(QStringLiteral("99999999999999.9999"));
    ins.ParamByName("d").setAsFloat(0.1);
    // 1.5 is exact in single precision, which makes the equality below fair. A value such as 0.1
    // would come back from a FLOAT column slightly changed.
    ins.ParamByName("f").setAsFloat(1.5);
    ins.ParamByName("s").setAsString(QStringLiteral("çãõé€😀abcd"));   // 10 characters, 22 bytes
    // Three characters fill the CHAR(3) exactly, so no padding blurs the comparison, although they
    // take five bytes.
    ins.ParamByName("c").setAsString(QStringLiteral("ção"));
    // Day zero of the TDateTime count, a value easily taken for "no date"; it must come back as a
    // real date.
    ins.ParamByName("dt").setAsDate(QDate(1899, 12, 30));
    ins.ParamByName("tm").setAsTime(QTime(14, 5, 9, 123));
    ins.ParamByName("ts").setAsDateTime(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 58, 999)));
    ins.ParamByName("m").setAsMemo(longText);
    ins.ParamByName("b").setAsBlob(binary);
    ins.ParamByName("bo").setAsBoolean(true);
    EXPECT_EQ(ins.ExecSQL(), 1);

    SqlQuery q;
    q.setSQL(QStringLiteral("select * from T_TIPOS"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("I16").AsInteger(), -32768);
    EXPECT_EQ(q.FieldByName("I32").AsInteger(), 2147483647);
    EXPECT_EQ(q.FieldByName("I64").AsLargeInt(), Q_INT64_C(-9223372036854775807));
    // FbNumeric holds the unscaled integer and the number of decimals: 1990 with 2 is 19.90, so
    // the column's scale survives even where the last digit is zero.
    EXPECT_EQ(q.FieldByName("N152").Value().value<FbNumeric>(), FbNumeric(1990, 2));
    EXPECT_EQ(q.FieldByName("N152").AsFloat(), 19.9);   // through the decimal text, not 19.900000000000002
    EXPECT_EQ(q.FieldByName("N184").Value().value<FbNumeric>().toString(), QStringLiteral("99999999999999.9999"));
    // AsString writes the decimal comma for the user, while FbNumeric's own toString above keeps
    // the point.
    EXPECT_EQ(q.FieldByName("N184").AsString(), QStringLiteral("99999999999999,9999"));
    EXPECT_EQ(q.FieldByName("D").AsFloat(), 0.1);
    EXPECT_EQ(q.FieldByName("F").AsFloat(), 1.5);
    EXPECT_EQ(q.FieldByName("S").AsString(), QStringLiteral("çãõé€😀abcd"));
    // The size is the declared length in characters. The same text is eleven QChars, because the
    // emoji takes two of them, so neither a count of QChars nor one of bytes would match.
    EXPECT_EQ(q.FieldByName("S").Size(), 10);
    EXPECT_EQ(q.FieldByName("C").AsString(), QStringLiteral("ção"));
    EXPECT_EQ(q.FieldByName("DT").Value().toDate(), QDate(1899, 12, 30));
    EXPECT_EQ(q.FieldByName("TM").Value().toTime(), QTime(14, 5, 9, 123));
    EXPECT_EQ(q.FieldByName("TS").AsDateTime(), QDateTime(QDate(2024, 3, 1), QTime(23, 59, 58, 999)));
    EXPECT_EQ(q.FieldByName("M").AsString(), longText);
    EXPECT_EQ(q.FieldByName("B").AsBytes(), binary);
    EXPECT_TRUE(q.FieldByName("BO").AsBoolean());

    struct Expect { const char *name; FieldType type; };
    // The type a field reports when nothing was declared for it. NUMERIC stays a decimal type
    // instead of becoming a float, FLOAT and DOUBLE PRECISION share ftFloat, and CHAR is kept
    // apart from VARCHAR.
    const Expect types[] = {{"ID", ftInteger}, {"I16", ftSmallint}, {"I32", ftInteger}, {"I64", ftLargeint},
                            {"N152", ftFMTBcd}, {"D", ftFloat}, {"F", ftFloat}, {"S", ftString}, {"C", ftFixedChar},
                            {"DT", ftDate}, {"TM", ftTime}, {"TS", ftTimeStamp}, {"M", ftMemo}, {"B", ftBlob},
                            {"BO", ftBoolean}};
    for (const Expect &e : types) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(q.FieldByName(e.name).DataType(), e.type);
    }
}

// A field declared before opening decides its own type and format, and the column found at opening
// must fit into it rather than replace it.
TEST_F(FbLayerTest, DeclaredFieldsKeepTheirSettingsAndTypeAcrossOpenings)
{
    SqlQuery ins;
    ins.setSQL(QStringLiteral("insert into T_TIPOS (ID, N152) values (1, 19.9)"));
    ins.ExecSQL();
    ClientDataSet ds;
    ds.setSQL(QStringLiteral("select ID, N152 from T_TIPOS"));
    // Undeclared, this column would report ftFMTBcd; the declaration turns its values into doubles
    // and attaches the display format.
    ds.declareField(QStringLiteral("N152"), ftFloat).setDisplayFormat(QStringLiteral(",0.00"));
    // The second pass is the one that matters: closing must not drop the declaration, nor may the
    // next opening put the column's own type back.
    for (int i = 0; i < 2; ++i) {
        ds.Open();
        const Field &f = ds.FieldByName("N152");
        EXPECT_EQ(f.DataType(), ftFloat);
        EXPECT_EQ(f.Value().typeId(), QMetaType::Double);
        EXPECT_EQ(f.AsFloat(), 19.9);   // from the decimal text
        // The comma in the format asks for thousands separators and the point for the decimal
        // separator, which is displayed as a comma here; two forced decimals turn 19.9 into 19,90.
        EXPECT_EQ(f.DisplayText(), QStringLiteral("19,90"));
        ds.Close();
    }
    ds.declareField(QStringLiteral("NAO_HA"));
    EXPECT_THROW(ds.Open(), EDatabaseError);   // a persistent field the statement lacks
    // A refused opening must leave the dataset closed, not half open with some of its fields
    // bound.
    EXPECT_FALSE(ds.Active());
}

TEST_F(FbLayerTest, NullsOfEveryTypeReadAsTheEmptyValue)
{
    SqlQuery ins;
    ins.setSQL(QStringLiteral("insert into T_TIPOS (ID, I32, N152, D, S, DT, TS, M, B) values (1, :a, :b, :c, :d, :e, :f, :g, :h)"));
    // Clear() binds a null to each parameter. The columns the insert does not name are null by
    // omission, so the loop over the fields covers both ways of getting there.
    for (const char *p : {"a", "b", "c", "d", "e", "f", "g", "h"})
        ins.ParamByName(p).Clear();
    ins.ExecSQL();
    SqlQuery q;
    q.setSQL(QStringLiteral("select * from T_TIPOS"));
    q.Open();
    for (const Field *f : q.Fields()) {
        if (f->FieldName() == QLatin1String("ID"))
            continue;
        SCOPED_TRACE(f->FieldName().toStdString());
        EXPECT_TRUE(f->IsNull());
    }
    // The typed readers do not raise on null; they give zero, an empty string or an invalid date.
    // Code that must tell a null from a stored zero has to ask IsNull() first.
    EXPECT_EQ(q.FieldByName("I32").AsInteger(), 0);
    EXPECT_EQ(q.FieldByName("N152").AsFloat(), 0.0);
    EXPECT_EQ(q.FieldByName("S").AsString(), QString());
    EXPECT_FALSE(q.FieldByName("TS").AsDateTime().isValid());
}

TEST_F(FbLayerTest, NamedParametersAreBoundNeverSpliced)
{
    // Text that would end the literal and start another statement if it were pasted into the SQL.
    // Bound as a parameter, it is only data.
    const QString hostile = QStringLiteral("x'; delete from T_TIPOS; --");
    SqlQuery ins;
    // The quoted text holds both a marker and a comment opener. The scan for parameters has to
    // step over the whole literal, or it would find extra names or drop the rest of the line.
    ins.setSQL(QStringLiteral("insert into T_TIPOS (ID, S, M) values (:pID, :pTexto, ':pNaoParametro -- nem este :pX')"));
    ASSERT_EQ(ins.params().Count(), 2);   // markers inside literals are text
    ins.ParamByName("pID").setAsInteger(1);
    // The name is written in another case than in the SQL, so the lookup ignores case. Ten
    // characters, here "x'; delete", are all that column S takes.
    ins.ParamByName("ptexto").setAsString(hostile.left(10));
    ins.ExecSQL();
    // Only the values change between the two runs; the statement text and its parameter list stay
    // as they are.
    ins.ParamByName("pID").setAsInteger(2);
    ins.ParamByName("pTexto").setAsString(QStringLiteral("';drop--"));
    ins.ExecSQL();

    // One name used twice is one parameter.
    SqlQuery q;
    // Lines added to SQL form one statement. Only the second row has this text in S, and no row
    // has ID -1, so the count is 1; it would be 0 if just one of the places named :p were filled
    // and that were the comparison with M.
    q.SQL << QStringLiteral("select count(*) from T_TIPOS") << QStringLiteral("where S = :p or M = :p or ID = :pID");
    ASSERT_EQ(q.params().Count(), 2);
    q.ParamByName("p").setAsString(QStringLiteral("';drop--"));
    q.ParamByName("pID").setAsInteger(-1);
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsInteger(), 1);
    // Both rows are still there, so the delete inside the bound text never ran.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from T_TIPOS")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select M from T_TIPOS where ID = 1")).toString(),
              QStringLiteral(":pNaoParametro -- nem este :pX"));
    // Asking for a name the statement lacks raises instead of adding a parameter, so a misspelt
    // name shows at once.
    EXPECT_THROW(q.ParamByName("pInexistente"), EDatabaseError);
}

// GeraIDTabela takes the table's name and adds _ID to find the generator. Each call advances it,
// so a number fetched and not used leaves a gap.
TEST_F(FbLayerTest, GeneratorsGiveTheNextValue)
{
    EXPECT_EQ(GeraIDTabela(QStringLiteral("EMPRESA")), 1);
    EXPECT_EQ(GeraIDTabela(QStringLiteral("EMPRESA")), 2);
    // A step of zero reads the generator without moving it, which shows that the two calls above
    // advanced it exactly twice.
    EXPECT_EQ(scalar(QStringLiteral("select gen_id(EMPRESA_ID, 0) from rdb$database")).toLongLong(), 2);
    try {
        GeraIDTabela(QStringLiteral("SEM_TABELA"));
        FAIL() << "a missing generator must raise";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("SEM_TABELA_ID"))) << e.what();
    }
}

// The client library installs its own SIGTERM handler at the first attach and closes every
// attachment; the program is told so that it quits, and closing its database after that must end
// (a refused shutdown once left the engine's detach spinning), must not crash and must not attach
// again.
TEST_F(FbLayerTest, TerminationSignalIsHandedToTheProgramAndItsDatabaseClosesAfter)
{
    // In this style the child process starts the test program afresh and runs up to the statement
    // below, instead of forking a process that may already hold the client library's threads and
    // locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports by exit code: 7 means everything held, 3 that the program was never told
    // of the signal, 4 that its queries kept working, 5 that a closed connection was attached
    // again. A crash or a hang gives none of the expected 7. Both waits share one ten-second
    // limit.
    EXPECT_EXIT(
        {
            static std::atomic<bool> pedido{false};
            fb::AoSinalTermino() = [] { pedido = true; };
            std::raise(SIGTERM);
            QElapsedTimer t;
            t.start();
            while (!pedido && t.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!pedido) {
                // std::exit does not unwind this block or return to the fixture, so the template
                // is removed by hand before each way out.
                testdb::removeTemplate();
                std::exit(3);
            }
            bool fechado = false;
            while (!fechado && t.elapsed() < 10000) {
                // The notice may come before the attachment is really closed, so the query is
                // repeated until it raises.
                try {
                    scalar(QStringLiteral("select 7 from rdb$database"));
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                } catch (const EDatabaseError &) {
                    fechado = true;
                }
            }
            // A connection the shutdown closed is not attached again at the next use.
            bool reaberto = false;
            try {
                // The loop above ended on an error, so this query must fail as well. If it
                // succeeds, the layer attached again by itself, to a database the program is meant
                // to be leaving.
                scalar(QStringLiteral("select 8 from rdb$database"));
                reaberto = true;
            } catch (const EDatabaseError &) {
            }
            db.reset();
            testdb::removeTemplate();
            std::exit(!fechado ? 4 : reaberto ? 5 : 7);
        },
        ::testing::ExitedWithCode(7), "");
}

// A generator's name cannot be bound as a parameter and has to become part of the statement's
// text, so anything but a plain identifier is refused before it gets there. The list tries
// injected SQL, a trailing blank, an empty name, a leading digit, a hyphen and quotes.
TEST_F(FbLayerTest, KeyGeneratorAcceptsOnlyIdentifiers)
{
    const char *bad[] = {"EMPRESA_ID,1) FROM RDB$DATABASE; --", "EMPRESA ", "", "1EMPRESA", "EMP-RESA", "\"EMPRESA\""};
    for (const char *t : bad) {
        SCOPED_TRACE(t);
        EXPECT_THROW(GeraIDTabela(QString::fromUtf8(t)), EDatabaseError);
    }
    EXPECT_EQ(GeraIDTabela(QStringLiteral("usuarios")), 1);   // the server folds the case
}

TEST_F(FbLayerTest, SelectableAndExecutableProcedures)
{
    // Each suspend hands over one row, so N = 4 gives 1, 4, 9 and 16 and the last row carries 16.
    conn->ExecuteDirect(QStringLiteral(
        "create procedure P_QUADRADOS (N integer) returns (I integer, Q integer) as begin"
        " I = 1; while (I <= :N) do begin Q = I * I; suspend; I = I + 1; end end"));
    conn->ExecuteDirect(QStringLiteral(
        "create procedure P_GRAVA (ID integer, TEXTO varchar(10)) returns (TOTAL integer) as begin"
        " insert into T_TIPOS (ID, S) values (:ID, :TEXTO); select count(*) from T_TIPOS into :TOTAL; end"));

    SqlQuery sel;
    sel.setSQL(QStringLiteral("select * from P_QUADRADOS(:pN)"));
    sel.ParamByName("pN").setAsInteger(4);
    sel.Open();
    ASSERT_EQ(sel.RecordCount(), 4);
    sel.Last();
    EXPECT_EQ(sel.FieldByName("Q").AsInteger(), 16);

    // A selectable procedure that writes (a product clone) runs in a read-write transaction.
    conn->ExecuteDirect(QStringLiteral(
        "create procedure P_CLONA (ID integer) returns (O_ID integer) as begin"
        " insert into T_TIPOS (ID, S) values (:ID + 100, 'clone'); O_ID = :ID + 100; suspend; end"));
    SqlQuery clone;
    clone.SQL << QStringLiteral("select * from P_CLONA (") << QStringLiteral("    :pID)");
    clone.params().Clear();   // the rewritten openings clear the list, then fetch it again
    clone.FetchParams();
    clone.ParamByName("pID").setAsInteger(1);
    clone.Open();
    EXPECT_EQ(clone.FieldByName("O_ID").AsInteger(), 101);
    // scalar() runs outside the clone's transaction, so finding the row shows that the write was
    // committed by the time Open() returned.
    EXPECT_EQ(scalar(QStringLiteral("select S from T_TIPOS where ID = 101")).toString(), QStringLiteral("clone"));
    // Empties the table so that the total P_GRAVA returns below counts only its own insert.
    conn->ExecuteDirect(QStringLiteral("delete from T_TIPOS"));

    SqlQuery exec;
    exec.setSQL(QStringLiteral("execute procedure P_GRAVA(:pID, :pTexto)"));
    exec.ParamByName("pID").setAsInteger(5);
    exec.ParamByName("pTexto").setAsString(QStringLiteral("cinco"));
    exec.Open();   // an executable procedure's outputs come back as one row
    EXPECT_EQ(exec.FieldByName("TOTAL").AsInteger(), 1);
    exec.Close();
    exec.ParamByName("pID").setAsInteger(6);
    // Run through ExecSQL the procedure does its work and its output is not read; the row count
    // below shows the second insert.
    exec.ExecSQL();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from T_TIPOS")).toInt(), 2);
}

TEST_F(FbLayerTest, ErrorsCarryTheServersMessage)
{
    SqlQuery ins;
    ins.setSQL(QStringLiteral("insert into T_TIPOS (ID) values (:pID)"));
    ins.ParamByName("pID").setAsInteger(1);
    // The first run is good and takes the key; the identical second run inside the try meets the
    // primary key.
    ins.ExecSQL();
    try {
        ins.ExecSQL();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint"))) << e.what();
        EXPECT_EQ(e.SqlCode(), -803);
    }
    SqlQuery bad;
    bad.setSQL(QStringLiteral("selec 1 from rdb$database"));
    try {
        bad.Open();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Token unknown"))) << e.what();
    }
    SqlQuery tooLong;
    tooLong.setSQL(QStringLiteral("insert into T_TIPOS (ID, S) values (2, :s)"));
    // Eleven characters for a column of ten: the layer must raise, not cut the text silently.
    tooLong.ParamByName("s").setAsString(QString(11, QLatin1Char('x')));
    EXPECT_THROW(tooLong.ExecSQL(), EDatabaseError);

    FbConnection missing;
    // Over a server only the file name is made wrong, so the server is reached and answers that it
    // has no such file. Embedded, the folder itself does not exist.
    missing.Database = db->overServer() ? db->database() + QStringLiteral(".nao-existe") : db->dir() + QStringLiteral("/nao/existe.fdb");
    missing.UserName = db->user();
    missing.Password = db->password();
    try {
        missing.Open();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_FALSE(e.Message().isEmpty());
        // After a failed Open() the connection must report itself closed, so that a later Open()
        // can be tried.
        EXPECT_FALSE(missing.Connected());
    }
}

TEST_F(FbLayerTest, ReadCommittedSeesOtherCommitsInsideOneTransaction)
{
    auto other = db->connect();
    FbTransaction reader(*other);
    reader.Start();
    SqlQuery q(other.get());
    // Ties both openings to the one transaction under test. Without it the query would not run in
    // the reader's transaction and the second count would prove nothing about it.
    q.Transaction = &reader;
    q.setSQL(QStringLiteral("select count(*) from T_TIPOS"));
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsInteger(), 0);
    SqlQuery ins;
    ins.setSQL(QStringLiteral("insert into T_TIPOS (ID) values (1)"));
    ins.ExecSQL();   // committed at once on the main connection
    // A closed and reopened query runs its select again. The transaction is still the same one, so
    // a snapshot taken at its start would go on answering 0; read committed answers 1.
    q.Close();
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsInteger(), 1);
    reader.Commit();
}

// Reads outside a writing transaction start no transaction of their own (each start writes the
// database's header page): they share one, which still sees what others commit later. The
// engine's own counter of transactions moves with other attachments' work too, so the reads are
// told apart by the transaction they ran in.
TEST_F(FbLayerTest, ReadsOutsideATransactionShareOneThatSeesLaterCommits)
{
    auto other = db->connect();
    // The number of the transaction the query itself ran in: equal numbers mean the reads shared
    // one.
    const auto minhaTransacao = [this] {
        return scalar(QStringLiteral("select current_transaction from rdb$database")).toLongLong();
    };
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from T_TIPOS")).toInt(), 0);
    const qint64 primeira = minhaTransacao();
    for (int i = 0; i < 5; ++i) {
        // The changing number makes each statement's text different, so the transaction is seen to
        // be shared across statements and not just by one repeated query.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from T_TIPOS where ID > %1").arg(i)).toInt(), 0);
        // A read-only piece of work passed to emTransacao must leave the shared transaction
        // running; the next line would see a new number if it ended it.
        LibrarySql::emTransacao([](FbTransaction &tr) { EXPECT_TRUE(tr.ReadOnly()); }, true);
        EXPECT_EQ(minhaTransacao(), primeira) << i;
    }
    {
        FbTransaction tr(*other);
        tr.Start(false, false);
        FbStatement st(*other);
        st.Prepare(tr, QStringLiteral("insert into T_TIPOS (ID) values (7)"));
        st.Execute(tr);
        st.Free();
        tr.Commit();
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from T_TIPOS")).toInt(), 1);
    // The shared read transaction does not count as being in a transaction, so code that asks
    // InTransaction() before a write is not misled by an earlier read.
    EXPECT_FALSE(conn->InTransaction());
    EXPECT_EQ(minhaTransacao(), primeira);
}

TEST_F(FbLayerTest, SecondWriterWaitsForTheFirstAndThenGetsTheConflict)
{
    SqlQuery seed;
    seed.setSQL(QStringLiteral("insert into T_TIPOS (ID, I32) values (1, 10)"));
    seed.ExecSQL();

    // Keeps the changed row uncommitted, which is what the second writer will run into.
    FbTransaction first(*conn);
    first.Start();
    SqlQuery upd1;
    upd1.Transaction = &first;
    upd1.setSQL(QStringLiteral("update T_TIPOS set I32 = 20 where ID = 1"));
    upd1.ExecSQL();

    // The second writer needs its own connection, both to be another counter to the server and
    // because the thread works while this one holds the first.
    auto second = db->connect();
    // Only this flag is read while the thread runs, hence atomic. The outcome, the conflict mark
    // and the time are plain variables, read after join() has put the thread's writes before the
    // reads.
    std::atomic<bool> done{false};
    QString outcome;
    bool conflito = false;
    qint64 waitedMs = 0;
    // Timed from here, not from inside the thread: a loaded machine may start the thread late.
    QElapsedTimer timer;
    timer.start();
    std::thread t([&] {
        try {
            FbTransaction tr(*second);
            tr.Start(false, false);
            SqlQuery upd2(second.get());
            upd2.Transaction = &tr;
            upd2.setSQL(QStringLiteral("update T_TIPOS set I32 = 30 where ID = 1"));
            upd2.ExecSQL();
            outcome = QStringLiteral("updated");
            tr.Commit();
        } catch (const EDatabaseError &e) {
            outcome = e.Message();
            conflito = e.Conflito();
        }
        waitedMs = timer.elapsed();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(done.load()) << "the second writer must wait on the row lock";
    // Releases the waiting writer. The row now has a newer committed version, so its update ends
    // in a conflict rather than in success.
    first.Commit();
    t.join();
    // The clock started before the 400 ms sleep, so a writer that really waited is past that; 350
    // leaves some room for timer rounding.
    EXPECT_GE(waitedMs, 350);
    // Not run again over the first writer's value: the second counter hears of it.
    EXPECT_TRUE(conflito) << outcome.toStdString();
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("O registro está em uso por outro terminal"))) << outcome.toStdString();
    // The first writer's 20 stands; 30 would mean the second update had silently gone over it.
    EXPECT_EQ(scalar(QStringLiteral("select I32 from T_TIPOS where ID = 1")).toInt(), 20);
}

TEST_F(FbLayerTest, RunsOverTcpWhenTheServerFixtureSaysSo)
{
    // The server's own monitoring table tells how this connection came in: null for the embedded
    // engine, a name starting with TCP over the network.
    const QVariant protocol = scalar(QStringLiteral(
        "select mon$remote_protocol from mon$attachments where mon$attachment_id = current_connection"));
    if (qEnvironmentVariableIsEmpty("PALMETRA_FB_SERVER_FILE") && qEnvironmentVariableIsEmpty("PALMETRA_FB_SERVER")) {
        EXPECT_FALSE(db->overServer());
        EXPECT_FALSE(protocol.isValid()) << protocol.toString().toStdString();   // embedded
    } else {
        EXPECT_TRUE(db->overServer());
        EXPECT_TRUE(protocol.toString().startsWith(QStringLiteral("TCP"))) << protocol.toString().toStdString();
    }
}

// A name with a host part opens a server; anything else is a local file of the embedded engine.
TEST(FbDatabaseName, AHostPartNamesAServer)
{
    // A colon alone does not decide: a single letter before it is a drive, as in C:/Palmetra,
    // while a longer name is a host. A host may carry a port number or a service name after a
    // slash, or the whole may be written as an inet address.
    const struct
    {
        const char *nome;
        bool local;
    } casos[] = {
        {"/var/lib/palmetra/DADOS.FDB", true},
        {"Dados/DADOS.GDB", true},
        {"C:/Palmetra/Dados/DADOS.GDB", true},
        {"servidor:/dados/DADOS.FDB", false},
        {"127.0.0.1:/dados/DADOS.FDB", false},
        {"127.0.0.1/3050:/dados/DADOS.FDB", false},
        {"servidor/gds_db:C:/Dados/DADOS.GDB", false},
        {"inet://servidor:3050//dados/DADOS.FDB", false},
    };
    for (const auto &c : casos)
        EXPECT_EQ(fb::isLocalDatabase(QString::fromLatin1(c.nome)), c.local) << c.nome;
}

// No server on the port: the attachment fails at once, and the error says first, in Portuguese,
// what it means; the server's text follows it.
TEST(FbServidorAusente, TheErrorSaysInPortugueseThatTheDatabaseIsNotAnswering)
{
    FbConnection c;
    c.Database = QStringLiteral("127.0.0.1/1:/nao/existe.fdb");
    c.UserName = QStringLiteral("SYSDBA");
    c.Password = QStringLiteral("x");
    QElapsedTimer t;
    t.start();
    try {
        c.Open();
        FAIL();
    } catch (const EDatabaseError &e) {
        // The limit tells a refusal from a wait for a time-out, which would keep the operator in
        // front of a frozen screen.
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_TRUE(ConexaoPerdida(e)) << e.what();
        const QStringList linhas = e.Message().split(QLatin1Char('\n'));
        // Asserted rather than expected, because the second line is read by index just below.
        ASSERT_GE(linhas.size(), 2) << e.what();
        EXPECT_EQ(linhas[0], "O banco de dados não está respondendo (servidor parado ou rede fora do ar).");
        EXPECT_TRUE(linhas[1].contains("127.0.0.1")) << e.what();
        // The server's part is what is left after the first line and its line break, hence the one
        // added to the size.
        EXPECT_EQ(TextoServidor(e), e.Message().mid(linhas[0].size() + 1));
    }
    EXPECT_FALSE(c.Connected());
}

// Whatever way the server is out of reach, the operator reads what it means first; other
// errors keep the server's text alone.
TEST(FbServidorAusente, EveryLostConnectionCodeIsToldInPortuguese)
{
    // Codes for a network failure, a lost attachment or a shutdown count as a lost connection. A
    // duplicate and a file input/output error do not: there the engine did answer.
    const struct
    {
        long codigo;
        bool perdida;
    } casos[] = {
        {isc_network_error, true}, {isc_connect_reject, true}, {isc_net_read_err, true},
        {isc_net_write_err, true}, {isc_lost_db_connection, true}, {isc_conn_lost, true},
        {isc_shutdown, true},      {isc_att_shutdown, true},   {isc_no_dup, false},
        {isc_io_error, false},
    };
    for (const auto &c : casos) {
        // The smallest status vector: one code and the end mark, without arguments. The elements
        // not listed are zero, which is the end mark too.
        ISC_STATUS_ARRAY status = {isc_arg_gds, c.codigo, isc_arg_end};
        try {
            fb::raiseStatus(reinterpret_cast<const long *>(status));
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.Message().startsWith(fb::textoConexaoPerdida()), c.perdida) << c.codigo << e.what();
            EXPECT_EQ(ConexaoPerdida(e), c.perdida) << c.codigo;
        }
    }
}

// A full disk, a read-only file or a missing one: the message box says what it means in
// Portuguese and nothing else; the server's English text goes to the log.
TEST(FbErroOperador, KnownServerErrorsAreToldInPortugueseAlone)
{
    // Each vector is a chain of pairs, a kind and its value, closed by the end mark; strings go in
    // as pointers turned into integers. The two isc_no_priv cases carry the same code and differ
    // only in their arguments, so the reason has to be judged by those as well.
    const struct
    {
        const char *nome;
        std::vector<ISC_STATUS> status;
        EDatabaseError::Motivo motivo;
        const char *inicio;
    } casos[] = {
        {"disk full on write",
         {isc_arg_gds, isc_io_error, isc_arg_string, ISC_STATUS(intptr_t("write")), isc_arg_string,
          ISC_STATUS(intptr_t("/d/DADOS.GDB")), isc_arg_gds, isc_io_write_err, isc_arg_unix, 28, isc_arg_end},
         EDatabaseError::Motivo::FalhaGravacao, "O banco de dados não conseguiu gravar"},
        {"missing file at start",
         {isc_arg_gds, isc_io_error, isc_arg_string, ISC_STATUS(intptr_t("open")), isc_arg_string,
          ISC_STATUS(intptr_t("/d/DADOS.GDB")), isc_arg_gds, isc_io_open_err, isc_arg_unix, 2, isc_arg_end},
         EDatabaseError::Motivo::FalhaAbertura, "O arquivo do banco de dados não pôde ser aberto"},
        {"read-only database", {isc_arg_gds, isc_read_only_database, isc_arg_end},
         EDatabaseError::Motivo::SomenteLeitura, "O banco de dados está somente para leitura"},
        {"read-only file",
         {isc_arg_gds, isc_no_priv, isc_arg_string, ISC_STATUS(intptr_t("read-write")), isc_arg_string,
          ISC_STATUS(intptr_t("database")), isc_arg_string, ISC_STATUS(intptr_t("/d/DADOS.GDB")), isc_arg_end},
         EDatabaseError::Motivo::SomenteLeitura, "O banco de dados está somente para leitura"},
        {"lock", {isc_arg_gds, isc_deadlock, isc_arg_gds, isc_lock_timeout, isc_arg_end},
         EDatabaseError::Motivo::Conflito, "O registro está em uso por outro terminal"},
        {"table privilege is no read-only file",
         {isc_arg_gds, isc_no_priv, isc_arg_string, ISC_STATUS(intptr_t("SELECT")), isc_arg_string,
          ISC_STATUS(intptr_t("TABLE")), isc_arg_string, ISC_STATUS(intptr_t("PEDIDO")), isc_arg_end},
         EDatabaseError::Motivo::Outro, "no permission"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        std::vector<ISC_STATUS> v = c.status;
        // Copied and padded with end marks to the full length of a status array, so that a reader
        // expecting one stays within the buffer. The max keeps a longer vector from being cut.
        v.resize(std::max<size_t>(v.size(), ISC_STATUS_LENGTH), isc_arg_end);
        try {
            fb::raiseStatus(reinterpret_cast<const long *>(v.data()));
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.MotivoBanco(), c.motivo);
            const QString tela = TextoOperador(e);
            EXPECT_TRUE(tela.startsWith(QString::fromUtf8(c.inicio))) << tela.toStdString();
            // An unrecognised error has no Portuguese line of its own, so the operator gets the
            // server's text and the one-line rule does not apply to it.
            if (c.motivo != EDatabaseError::Motivo::Outro) {
                EXPECT_FALSE(tela.contains('\n')) << tela.toStdString();
                EXPECT_TRUE(e.Message().startsWith(tela + '\n'));   // the server's text stays for the log
                EXPECT_EQ(TextoServidor(e), e.Message().mid(tela.size() + 1));
            }
        }
    }
}

// A database file without write permission: the first write is refused in Portuguese.
TEST_F(FbLayerTest, AReadOnlyDatabaseFileRefusesWritesInPortuguese)
{
    const QString copia = db->dir() + QStringLiteral("/somente_leitura.fdb");
    // The file is copied with the main connection closed, so that the copy is of a database at
    // rest. It is opened again at once because the fixture goes on using it.
    conn->Close();
    ASSERT_TRUE(QFile::copy(db->file(), copia));
    conn->Open();
    ASSERT_TRUE(QFile::setPermissions(copia, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    FbConnection ro;
    ro.Database = copia;
    ro.UserName = conn->UserName;
    ro.Password = conn->Password;
    try {
        // Opening and writing share the try, since the refusal may come at either step; what
        // counts is the reason reported.
        ro.Open();
        ro.ExecuteDirect(QStringLiteral("insert into T_TIPOS (ID) values (99)"));
        FAIL() << "write accepted";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.MotivoBanco(), EDatabaseError::Motivo::SomenteLeitura) << e.what();
        EXPECT_EQ(MensagemBancoOperador(e), "o banco de dados está somente para leitura e não aceita gravações");
    }
}

// Every value is given as text and the column's type decides how it is read: a decimal comma for
// numbers, year-month-day for the date.
TEST_F(FbLayerTest, ParametersConvertTextToTheColumnType)
{
    SqlQuery ins;
    ins.setSQL(QStringLiteral("insert into T_TIPOS (ID, N152, D, DT) values (:id, :n, :d, :dt)"));
    ins.ParamByName("id").setAsString(QStringLiteral("7"));
    ins.ParamByName("n").setAsString(QStringLiteral("12,345"));   // rounded half away at two places
    ins.ParamByName("d").setAsString(QStringLiteral("2,5"));
    ins.ParamByName("dt").setAsString(QStringLiteral("2024-03-01"));
    ins.ExecSQL();
    SqlQuery q;
    q.setSQL(QStringLiteral("select * from T_TIPOS where ID = 7"));
    q.Open();
    EXPECT_EQ(q.FieldByName("N152").Value().value<FbNumeric>(), FbNumeric(1235, 2));
    EXPECT_EQ(q.FieldByName("D").AsFloat(), 2.5);
    EXPECT_EQ(q.FieldByName("DT").Value().toDate(), QDate(2024, 3, 1));
}

} // namespace

// The readers of many rows take a column without a QVariant: the same values as value() gives,
// a CHAR with its padding in bytes(), zeros and an invalid date for nulls.
TEST_F(FbLayerTest, ColumnsReadWithoutAVariantGiveTheSameValues)
{
    conn->ExecuteDirect(QStringLiteral(
        "insert into T_TIPOS (ID, I16, I32, I64, N152, N184, D, F, S, C, DT, TS) values (1, -7, 123456, "
        "9000000000, -1234.56, 12.3456, 0.1, 2.5, 'AÇÃO', 'N', '2024-02-29', '2024-03-01 10:20:30')"));
    // Every column but ID is null here, for the second half of the test.
    conn->ExecuteDirect(QStringLiteral("insert into T_TIPOS (ID) values (2)"));
    FbTransaction tr(*conn);
    tr.Start(true, false);
    // The readers below go by position in this list, counted from zero: 4 is N152, 8 is S, 11 is
    // TS. Adding or moving a column shifts all of them. The order by ID brings the filled row
    // first and the null one second.
    FbStatementLease st = conn->statement(
        tr, QStringLiteral("select ID, I16, I32, I64, N152, N184, D, F, S, C, DT, TS from T_TIPOS order by ID"));
    st->Execute(tr);
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->integer(0), 1);
    EXPECT_EQ(st->integer(1), -7);
    EXPECT_EQ(st->integer(2), 123456);
    // Nine thousand million does not fit 32 bits, so integer() must return a 64-bit value.
    EXPECT_EQ(st->integer(3), 9000000000LL);
    EXPECT_DOUBLE_EQ(st->number(4), -1234.56);
    EXPECT_DOUBLE_EQ(st->number(5), 12.3456);
    EXPECT_DOUBLE_EQ(st->number(6), 0.1);
    EXPECT_DOUBLE_EQ(st->number(7), 2.5);
    EXPECT_EQ(QString::fromUtf8(st->bytes(8).toByteArray()), QStringLiteral("AÇÃO"));
    EXPECT_TRUE(QString::fromUtf8(st->bytes(9).toByteArray()).startsWith(QLatin1Char('N')));
    // value() cuts the CHAR to its three declared characters, blanks kept, whereas only the start
    // of bytes() is checked above because padding follows it.
    EXPECT_EQ(st->value(9).toString(), QStringLiteral("N  "));
    EXPECT_EQ(st->date(10), QDate(2024, 2, 29));
    // For a timestamp date() gives the day and leaves the time out.
    EXPECT_EQ(st->date(11), QDate(2024, 3, 1));
    EXPECT_FALSE(st->isNull(2));
    ASSERT_TRUE(st->Fetch());
    for (int c = 1; c < 12; ++c)
        EXPECT_TRUE(st->isNull(c)) << c;
    // These readers return plain values and cannot say "null" themselves; a caller that must tell
    // a null from a zero asks isNull() for the column.
    EXPECT_EQ(st->integer(2), 0);
    EXPECT_EQ(st->number(4), 0.0);
    EXPECT_TRUE(st->bytes(8).isEmpty());
    EXPECT_FALSE(st->date(10).isValid());
    // The cursor is closed before the commit, while the transaction it was opened in is still
    // running.
    st->CloseCursor();
    tr.Commit();
}
