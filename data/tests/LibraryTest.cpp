// The library's data routines (commit routine, row stamp, fuel datasets), the connection module
// with config.ini, and the set-up of a new installation.
#include "data/DmConexao.h"
#include "data/Instalacao.h"
#include "data/FbStatement.h"
#include "data/SenhaUsuario.h"
#include "data/SqlQuery.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "platform/IniFile.h"
#include "platform/SystemInfo.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// Builds the expected stamp without the library: MD5 over the UTF-8 bytes, written as upper-case
// hexadecimal.
QString md5Utf8(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// Fixture for the commit routine GravaDataSet. Messages go to the scripted dialogs, so a test can
// check both how many were shown and their text.
class GravaDataSetTest : public DatabaseTest
{
protected:
    // Opens a whole table for editing and tells the dataset which table its changes belong to. The
    // callback holds the name by value because it is called long after this function has returned.
    void open(ClientDataSet &ds, const QString &table)
    {
        ds.Name = QStringLiteral("Cds") + table;
        ds.setSQL(QStringLiteral("select * from ") + table);
        ds.OnGetTableName = [table] { return table.toUpper(); };
        ds.Open();
    }
    // Leaves the record in insert state, without a Post. A test that needs two pending records has
    // to post the first one itself.
    void appendUsuario(ClientDataSet &ds, int id, const QString &nome)
    {
        ds.Append();
        ds.FieldByName("ID").setAsInteger(id);
        ds.FieldByName("USUARIO").setAsString(nome);
        ds.FieldByName("ATIVO").setAsString(QStringLiteral("T"));
        ds.FieldByName("TIPO_USUARIO").setAsInteger(2);
        ds.FieldByName("ID_PERFIL").setAsInteger(1);
    }
    // Like appendUsuario, this stops before the Post, so that the save under test has to do it.
    void appendFuncionario(ClientDataSet &ds, int id)
    {
        ds.Append();
        ds.FieldByName("ID").setAsInteger(id);
        ds.FieldByName("NOME").setAsString(QStringLiteral("FUNC %1").arg(id));
        ds.FieldByName("ATIVO").setAsString(QStringLiteral("T"));
    }
    // Seen from another connection: committed, not just written.
    int committed(const QString &table)
    {
        auto other = db->connect();
        SqlQuery q(other.get());
        q.setSQL(QStringLiteral("select count(*) from ") + table);
        q.Open();
        return q.Fields()[0]->AsInteger();
    }
    ScriptedDialogs dialogs;
};

TEST_F(GravaDataSetTest, PostsAppliesAndCommits)
{
    ClientDataSet ds;
    open(ds, QStringLiteral("usuarios"));
    appendUsuario(ds, 1, QStringLiteral("ANA"));   // still in insert state: the routine posts
    EXPECT_TRUE(GravaDataSet(ds));
    // A successful save leaves the dataset browsing, with an empty change log, so the same rows
    // are not sent again by the next save.
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(committed(QStringLiteral("usuarios")), 1);
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_LT(gDescTransacao.TransactionID, 65635u);
    EXPECT_FALSE(conn->InTransaction());

    EXPECT_TRUE(GravaDataSet(ds));   // nothing pending: commits an empty transaction
    // A dataset that was never opened has nothing to save and counts as success, without a
    // message.
    ClientDataSet closed;
    EXPECT_TRUE(GravaDataSet(closed));
    EXPECT_EQ(dialogs.count(), 0);
}

TEST_F(GravaDataSetTest, ARejectedChangeRollsBackEverythingAndIsShownOnce)
{
    // Two new rows share key 1. The database accepts the first and refuses the second, and the
    // save has to behave as one unit: neither row is stored, and both stay pending for correction.
    ClientDataSet ds;
    open(ds, QStringLiteral("usuarios"));
    appendUsuario(ds, 1, QStringLiteral("ANA"));
    ds.Post();
    appendUsuario(ds, 1, QStringLiteral("BIA"));   // same key
    EXPECT_FALSE(GravaDataSet(ds));
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint")))
        << dialogs.last().text.toStdString();
    EXPECT_EQ(dialogs.last().kind, DlgKind::Plain);
    EXPECT_EQ(ds.ChangeCount(), 2);                           // both changes kept, unapplied
    EXPECT_EQ(committed(QStringLiteral("usuarios")), 0);      // the first one rolled back too
    EXPECT_FALSE(conn->InTransaction());

    // The cursor is still on the refused record. Changing its key from 1 to 2 is enough for the
    // next save to store both pending rows.
    ds.Edit();
    ds.FieldByName("ID").setAsInteger(2);
    ds.Post();
    EXPECT_TRUE(GravaDataSet(ds));
    EXPECT_EQ(committed(QStringLiteral("usuarios")), 2);
}

TEST_F(GravaDataSetTest, ABeforePostRuleStopsThePostWithItsOwnMessageOnly)
{
    struct Case { const char *name; bool silent; };
    // A rule can stop the post in two ways: show its own message and abort silently, or throw an
    // exception whose text the save shows. In both cases the user must see that text exactly once.
    for (const Case c : {Case{"silent abort", true}, Case{"error", false}}) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        ClientDataSet ds;
        open(ds, QStringLiteral("usuarios"));
        ds.BeforePost = [&](DataSet &) {
            if (c.silent) {
                ShowMessage(QStringLiteral("Informe o nome do usuário!"));
                throw EAbort();
            }
            throw Exception(QStringLiteral("Informe o nome do usuário!"));
        };
        appendUsuario(ds, 1, QStringLiteral("ANA"));
        EXPECT_FALSE(GravaDataSet(ds));
        EXPECT_EQ(dialogs.texts(), std::vector<QString>{QStringLiteral("Informe o nome do usuário!")});
        // The record stays in insert state, so what was typed is still there to be corrected.
        EXPECT_EQ(ds.State(), dsInsert);
        EXPECT_FALSE(conn->InTransaction());
        // Drops the unposted record, so the dataset does not leave the loop pass in insert state.
        ds.Cancel();
    }
}

TEST_F(GravaDataSetTest, ACommitInsideABeforePostRuleJoinsTheOuterTransaction)
{
    // The rule on one dataset saves another one, so the inner save runs while the outer
    // transaction is already open. The three passes cover both saves succeeding, only the inner
    // one failing, and only the outer one failing.
    ClientDataSet usuarios, funcionarios;
    open(usuarios, QStringLiteral("usuarios"));
    open(funcionarios, QStringLiteral("funcionario"));
    // The rule holds innerId and innerResult by reference: changing innerId later changes the row
    // the next pass inserts.
    int innerId = 10;
    bool innerResult = false;
    usuarios.BeforePost = [&](DataSet &) {
        appendFuncionario(funcionarios, innerId);
        innerResult = GravaDataSet(funcionarios);
    };

    // Both committed.
    appendUsuario(usuarios, 1, QStringLiteral("ANA"));
    EXPECT_TRUE(GravaDataSet(usuarios));
    EXPECT_TRUE(innerResult);
    EXPECT_EQ(committed(QStringLiteral("funcionario")), 1);
    EXPECT_EQ(committed(QStringLiteral("usuarios")), 1);
    EXPECT_EQ(funcionarios.ChangeCount(), 0);

    // The inner write fails: its message, its change kept, the outer save goes on.
    appendUsuario(usuarios, 2, QStringLiteral("BIA"));
    // innerId is still 10, a key the first pass already stored, so the inner insert is refused.
    // The outer row does not depend on it and is committed all the same.
    EXPECT_TRUE(GravaDataSet(usuarios));
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(dialogs.count(), 1);
    EXPECT_EQ(committed(QStringLiteral("usuarios")), 2);
    EXPECT_EQ(committed(QStringLiteral("funcionario")), 1);
    EXPECT_EQ(funcionarios.ChangeCount(), 1);
    // Discards the refused row 10. Left in the log, it would be sent again with the next inner
    // save and make that one fail too.
    funcionarios.CancelUpdates();

    // The outer write fails after the inner one succeeded: neither reaches the database and
    // the inner change stays in its log.
    dialogs.clear();
    innerId = 20;
    appendUsuario(usuarios, 1, QStringLiteral("DUPLICADO"));
    EXPECT_FALSE(GravaDataSet(usuarios));
    // True from a nested save only means that its rows were written inside the open transaction.
    // Whether they last is decided by the outer commit, which fails here.
    EXPECT_TRUE(innerResult);
    EXPECT_EQ(dialogs.count(), 1);
    EXPECT_EQ(committed(QStringLiteral("funcionario")), 1);
    // The inner log is cleared only once the outer transaction has committed. It therefore still
    // holds row 20, which can be saved again.
    EXPECT_EQ(funcionarios.ChangeCount(), 1);
    EXPECT_FALSE(conn->InTransaction());
}

TEST_F(GravaDataSetTest, AFailedNestedSaveLeavesNothingOfItselfInTheOuterCommit)
{
    ClientDataSet usuarios, funcionarios;
    open(usuarios, QStringLiteral("usuarios"));
    open(funcionarios, QStringLiteral("funcionario"));
    // Row 10 is committed beforehand, so that a second row 10 inside the rule is certain to be
    // refused.
    appendFuncionario(funcionarios, 10);
    ASSERT_TRUE(GravaDataSet(funcionarios));
    bool innerResult = true;
    usuarios.BeforePost = [&](DataSet &) {
        appendFuncionario(funcionarios, 30);   // written first...
        // The Post puts row 30 into the change log ahead of row 10, so the refusal comes after one
        // row has already been written.
        funcionarios.Post();
        appendFuncionario(funcionarios, 10);   // ...then this one is refused
        innerResult = GravaDataSet(funcionarios);
    };
    appendUsuario(usuarios, 1, QStringLiteral("ANA"));
    EXPECT_TRUE(GravaDataSet(usuarios));
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(committed(QStringLiteral("usuarios")), 1);
    EXPECT_EQ(committed(QStringLiteral("funcionario")), 1);   // row 30 went back with its savepoint
    // Rows 30 and 10 are both still pending: undoing the writes does not remove the changes from
    // the dataset.
    EXPECT_EQ(funcionarios.ChangeCount(), 2);
}

// Nested saves one after another in one transaction (their savepoints reuse a name): the refused
// one takes back only its own rows, the ones before and after it stay.
TEST_F(GravaDataSetTest, SiblingNestedSavesUndoOnlyTheirOwnRows)
{
    // Three datasets on the same table give each nested save a change log of its own, so a refused
    // row in one is not sent again by the next.
    ClientDataSet usuarios, antes, recusado, depois;
    open(usuarios, QStringLiteral("usuarios"));
    for (ClientDataSet *ds : {&antes, &recusado, &depois})
        open(*ds, QStringLiteral("funcionario"));
    appendFuncionario(antes, 10);
    ASSERT_TRUE(GravaDataSet(antes));
    std::vector<bool> resultados;
    usuarios.BeforePost = [&](DataSet &) {
        appendFuncionario(antes, 20);
        resultados.push_back(GravaDataSet(antes));
        appendFuncionario(recusado, 30);
        recusado.Post();
        appendFuncionario(recusado, 10);   // refused: 30 goes back with it
        resultados.push_back(GravaDataSet(recusado));
        appendFuncionario(depois, 40);
        resultados.push_back(GravaDataSet(depois));
    };
    appendUsuario(usuarios, 1, QStringLiteral("ANA"));
    EXPECT_TRUE(GravaDataSet(usuarios));
    // The results follow the order of the saves. Row 20 is kept, row 30 goes back together with
    // the refused 10, and row 40 is written after that undo. With the row stored beforehand, the
    // table ends up with 10, 20 and 40.
    EXPECT_EQ(resultados, (std::vector<bool>{true, false, true}));
    auto other = db->connect();
    SqlQuery q(other.get());
    // Joins the sorted ids into one text, so a single comparison covers both missing and surplus
    // rows.
    q.setSQL(QStringLiteral("select list(id, ',') from (select id from funcionario order by id)"));
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsString(), QStringLiteral("10,20,40"));
}

// Saves whose owner undoes all its work on failure set no savepoint of their own: a refused
// one leaves nothing of itself and the earlier ones stay for the owner to keep or undo; a save
// from a before-post rule under them still takes back only its own rows.
TEST_F(GravaDataSetTest, SavesUndoneByTheirOwnerLeaveNothingOfARefusedRowAndNestedOnesKeepTheirSavepoint)
{
    // Two of the datasets edit the same table: funcionarios is saved directly under the owner,
    // aninhado from inside the rule. This shows the two kinds of save side by side in one
    // transaction.
    ClientDataSet usuarios, funcionarios, aninhado;
    open(usuarios, QStringLiteral("usuarios"));
    open(funcionarios, QStringLiteral("funcionario"));
    open(aninhado, QStringLiteral("funcionario"));
    appendFuncionario(funcionarios, 10);
    ASSERT_TRUE(GravaDataSet(funcionarios));
    bool aninhadoGravou = true;
    {
        // The test itself owns this transaction. The saves below join it, and nothing is stored
        // for good until the Commit at the end of the block.
        TransacaoBD tr = IniciaTransacao();
        // Nothing reads this object again. Its lifetime is what counts: while it exists, the saves
        // made directly under the owner rely on the owner to undo their work.
        GravacaoDesfeitaPeloChamador dono;
        appendFuncionario(funcionarios, 20);
        EXPECT_TRUE(GravaDataSet(funcionarios));
        // Inside someone else's transaction a save leaves its rows in the change log. Row 20 is
        // written already, so it is taken out of the log here and the next save sends only the
        // refused row.
        funcionarios.MergeChangeLog();
        appendFuncionario(funcionarios, 10);   // refused
        EXPECT_FALSE(GravaDataSet(funcionarios));
        // Drops the refused row 10, so that nothing stays pending in this dataset for the rest of
        // the transaction.
        funcionarios.CancelUpdates();
        usuarios.BeforePost = [&](DataSet &) {
            appendFuncionario(aninhado, 30);
            aninhado.Post();
            appendFuncionario(aninhado, 10);   // refused: 30 goes back with it
            aninhadoGravou = GravaDataSet(aninhado);
        };
        appendUsuario(usuarios, 1, QStringLiteral("ANA"));
        EXPECT_TRUE(GravaDataSet(usuarios));
        // Commits row 20 and the user together. The refused row left nothing behind, and row 30
        // was already taken back by the nested save's own savepoint.
        tr->Commit();
    }
    EXPECT_FALSE(aninhadoGravou);
    auto other = db->connect();
    SqlQuery q(other.get());
    q.setSQL(QStringLiteral("select list(id, ',') from (select id from funcionario order by id)"));
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsString(), QStringLiteral("10,20"));
    EXPECT_EQ(committed(QStringLiteral("usuarios")), 1);
}

TEST_F(GravaDataSetTest, ATransactionMarkedToRollBackRefusesToCommit)
{
    // Covers a transaction that has lost an inner part: marking it must make the later Commit
    // throw, so that the remaining half is not stored as if it were complete.
    TransacaoBD tr = IniciaTransacao();
    SqlQuery q;
    q.setSQL("insert into funcionario (id, nome, ativo) values (1, 'X', 'T')");
    q.ExecSQL();   // joins the current transaction
    tr->setRollbackOnly(QStringLiteral("parte interna perdida"));
    EXPECT_THROW(tr->Commit(), EDatabaseError);
    tr.reset();   // out of scope: rolled back
    EXPECT_FALSE(conn->InTransaction());
    EXPECT_EQ(committed(QStringLiteral("funcionario")), 0);
}

// --- row stamp ------------------------------------------------------------------------------

class RowStampTest : public ::testing::Test
{
};

// The stamp text joins the field values in field order with nothing between them: "7", "Café"
// without its blanks, "10,5" and "01/03/2024". The stamp field itself and the boolean are left
// out.
TEST_F(RowStampTest, ExampleRowOfTheFiscalTables)
{
    ClientDataSet ds;
    ds.addFieldDef(QStringLiteral("ID"), ftInteger);
    ds.addFieldDef(QStringLiteral("DESCRICAO"), ftString, 20);
    ds.addFieldDef(QStringLiteral("MD5REGISTRO"), ftString, 32);
    ds.addFieldDef(QStringLiteral("PRECO"), ftFloat);
    ds.addFieldDef(QStringLiteral("DATA"), ftTimeStamp);
    ds.addFieldDef(QStringLiteral("ATIVO"), ftBoolean);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("ID").setAsInteger(7);
    ds.FieldByName("DESCRICAO").setAsString(QStringLiteral(" Café "));
    // The old stamp must not enter the text, or computing a new one would depend on the value it
    // replaces.
    ds.FieldByName("MD5REGISTRO").setAsString(QStringLiteral("x"));
    ds.FieldByName("PRECO").setAsFloat(10.5);
    // At midnight a timestamp is written as a date only; any other time is added after it.
    ds.FieldByName("DATA").setAsDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    ds.FieldByName("ATIVO").setAsBoolean(true);
    ds.Post();
    EXPECT_EQ(TextoMD5Registro(ds), QStringLiteral("7Café10,501/03/2024"));
    // The UTF-8 bytes are digested, so 'Café' and 'Caf?' no longer share a stamp.
    EXPECT_EQ(GeraMD5Registro(ds), md5Utf8(QStringLiteral("7Café10,501/03/2024")));
    EXPECT_NE(GeraMD5Registro(ds), md5Utf8(QStringLiteral("7Caf?10,501/03/2024")));
}

// Checks how each field type enters the stamp text. These rules have to stay stable, because a
// stamp stored earlier matches only if the same row still gives the same text.
TEST_F(RowStampTest, TypeAndNullRules)
{
    struct Case { const char *name; FieldType type; QVariant value; const char *text; };
    // Nulls do not vanish from the text: a null number counts as 0 and a null date as 30/12/1899,
    // day zero of the Delphi date type. A time alone carries that same day in front. Decimals lose
    // their trailing zeros: 1990 with two decimals is 19.90 and becomes "19,9".
    const Case cases[] = {
        {"negative integer", ftInteger, -5, "-5"},
        {"null integer", ftInteger, QVariant(), "0"},
        {"null float", ftFloat, QVariant(), "0"},
        {"whole float", ftFloat, 3.0, "3"},
        {"decimal", ftFMTBcd, QVariant::fromValue(FbNumeric(1990, 2)), "19,9"},
        {"null date", ftDate, QVariant(), "30/12/1899"},
        {"date", ftDate, QDate(2024, 3, 1), "01/03/2024"},
        {"time", ftTime, QTime(14, 5, 9), "30/12/1899 14:05:09"},
        {"timestamp", ftTimeStamp, QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9)), "01/03/2024 14:05:09"},
        {"text trimmed of blanks and controls", ftString, QStringLiteral("\t ABC \r\n"), "ABC"},
        {"null text", ftString, QVariant(), ""},
        {"fixed char left out", ftFixedChar, QStringLiteral("S"), ""},
        {"memo left out", ftMemo, QStringLiteral("texto"), ""},
        {"smallint left out", ftSmallint, 5, ""},
        {"largeint left out", ftLargeint, qlonglong(5), ""},
        {"blob left out", ftBlob, QByteArray("x"), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClientDataSet ds;
        // The third argument is a length of 20 for the text types and the 2 decimals for the
        // decimal type; the other types take 0.
        ds.addFieldDef(QStringLiteral("F"), c.type, c.type == ftString || c.type == ftFixedChar ? 20 : (c.type == ftFMTBcd ? 2 : 0));
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName("F").setValue(c.value);
        ds.Post();
        // The row has a single field, so the whole text is that field's contribution, and an empty
        // text means the type is left out.
        EXPECT_EQ(TextoMD5Registro(ds), QString::fromUtf8(c.text));
    }
    // COO_1 and CCF_1 are skipped whatever their type.
    ClientDataSet ds;
    // The second name is defined in lower case and is still skipped, so the names are compared
    // without regard to case. The plain COO is not one of them and gives the "3".
    ds.addFieldDef(QStringLiteral("COO_1"), ftInteger);
    ds.addFieldDef(QStringLiteral("ccf_1"), ftString, 6);
    ds.addFieldDef(QStringLiteral("COO"), ftInteger);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("COO_1").setAsInteger(1);
    ds.FieldByName("CCF_1").setAsString(QStringLiteral("2"));
    ds.FieldByName("COO").setAsInteger(3);
    ds.Post();
    EXPECT_EQ(TextoMD5Registro(ds), QStringLiteral("3"));
}

TEST_F(GravaDataSetTest, StampOfAStoredRowMatchesTheStampOfTheRowBeforeItWasStored)
{
    // The table mixes types that enter the stamp with two that do not, FLAG as fixed char and QTD
    // as smallint. Without them the text is "1", "Açaí", "2,3", "19,9" and the timestamp, run
    // together.
    conn->ExecuteDirect(QStringLiteral(
        "create table T_CARIMBO (ID integer not null primary key, NOME varchar(20), FLAG char(1),"
        " VALOR double precision, PRECO numeric(15,2), QTD smallint, DATA timestamp, MD5REGISTRO varchar(32))"));
    ClientDataSet ds;
    open(ds, QStringLiteral("t_carimbo"));
    // The stamp is computed just before the post, when the other fields already have their final
    // values. Writing it does not change the text it was made from, since the stamp field is left
    // out.
    ds.BeforePost = [](DataSet &d) { d.FieldByName("MD5REGISTRO").setAsString(GeraMD5Registro(d)); };
    ds.Append();
    ds.FieldByName("ID").setAsInteger(1);
    ds.FieldByName("NOME").setAsString(QStringLiteral("Açaí "));
    ds.FieldByName("FLAG").setAsString(QStringLiteral("S"));
    ds.FieldByName("VALOR").setAsFloat(2.3);
    ds.FieldByName("PRECO").setAsFloat(19.9);
    ds.FieldByName("QTD").setAsInteger(4);
    ds.FieldByName("DATA").setAsDateTime(QDateTime(QDate(2024, 3, 1), QTime(8, 0, 1)));
    ASSERT_TRUE(GravaDataSet(ds));
    const QString stamped = ds.FieldByName("MD5REGISTRO").AsString();
    EXPECT_EQ(TextoMD5Registro(ds), QStringLiteral("1Açaí2,319,901/03/2024 08:00:01"));

    SqlQuery q;
    q.setSQL(QStringLiteral("select * from t_carimbo"));
    q.Open();
    // The row is read back through a plain query, with the field types the database reports.
    // Trimmed blanks and the two decimals of PRECO must not make the stamp differ from the one
    // stored.
    EXPECT_EQ(GeraMD5Registro(q), stamped);
}

// --- fuel datasets and process-wide state ----------------------------------------------------

TEST(LibraryStateTest, FuelDatasetsAreCreatedEmptyWithTheirFields)
{
    // The globals live as long as the process, so values left by another test are cleared first.
    ResetLibraryState();
    CriaDataSetAbastecPedido();
    CriaDataSetMapaBicos();
    ASSERT_NE(gCdsAbastecPedido, nullptr);
    ASSERT_NE(gCdsMapaBicos, nullptr);
    // Builds one text per field from name, type and size. Comparing the whole list also fixes the
    // order of the fields.
    QStringList fields;
    for (const Field *f : gCdsAbastecPedido->Fields())
        fields << f->FieldName() + QLatin1Char(':') + fieldTypeName(f->DataType()) + QString::number(f->Size());
    EXPECT_EQ(fields, (QStringList{"TANQUE:Integer0", "BOMBA:Integer0", "BICO:String2", "EI:Float0", "EF:Float0",
                                   "AUTO:String1"}));
    EXPECT_EQ(gCdsMapaBicos->FieldCount(), 3);
    EXPECT_TRUE(gCdsAbastecPedido->Active());
    EXPECT_TRUE(gCdsAbastecPedido->IsEmpty());
    // Puts a row into the dataset first; otherwise the check after creating it anew would prove
    // nothing.
    gCdsMapaBicos->Append();
    gCdsMapaBicos->FieldByName("BICO").setAsString(QStringLiteral("01"));
    gCdsMapaBicos->Post();
    CriaDataSetMapaBicos();   // anew: empty again
    EXPECT_TRUE(gCdsMapaBicos->IsEmpty());

    // Each value is set to something other than its default, so that the reset has something to
    // undo.
    gModoDocumento = 2;
    gIDEmpresa = 5;
    gClienteCupom.Cliente = QStringLiteral("X");
    gAbastecimento.Litros = 3;
    ResetLibraryState();
    EXPECT_EQ(gModoDocumento, 0);
    EXPECT_EQ(gIDEmpresa, 0);
    EXPECT_TRUE(gClienteCupom.Cliente.isEmpty());
    EXPECT_EQ(gAbastecimento.Litros, 0.0);
    EXPECT_EQ(gCdsAbastecPedido, nullptr);
}

// --- connection module --------------------------------------------------------------------

class DmConexaoTest : public ::testing::Test
{
protected:
    // Gives every test a program folder of its own, so config.ini and the database folder are made
    // there and not beside the test program. The password for a newly written configuration comes
    // from the environment variable.
    void SetUp() override
    {
        ResetLibraryState(true);
        ASSERT_TRUE(dir.isValid());
        Paths::setProgramDir(dir.path());
        // Counts the requests to end the program instead of ending the test run.
        TDmConexao::OnSolicitaTermino = [this] { ++terminateRequests; };
        // The previous value is kept so that TearDown can put it back; the environment belongs to
        // the whole process.
        savedPassword = qgetenv("PALMETRA_DB_PASSWORD");
        qputenv("PALMETRA_DB_PASSWORD", "senha-da-instalacao");
    }
    // Undoes the process-wide changes. The callback has to go because it points to this fixture
    // object, which is destroyed after the test.
    void TearDown() override
    {
        TDmConexao::OnSolicitaTermino = nullptr;
        Paths::setProgramDir(QString());
        // An unset variable reads as a null array, which differs from an empty one. It is unset
        // again rather than left behind with empty text.
        if (savedPassword.isNull())
            qunsetenv("PALMETRA_DB_PASSWORD");
        else
            qputenv("PALMETRA_DB_PASSWORD", savedPassword);
        ResetLibraryState(true);
    }
    // Puts a copy of the template database where the default configuration expects it. The folder
    // is made first because QFile::copy does not create it. A failed ASSERT in here ends only this
    // helper, not the test that called it.
    void placeDatabase()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Dados")));
        ASSERT_TRUE(QFile::copy(testdb::templateFile(), dir.filePath(QStringLiteral("Dados/DADOS.GDB"))));
    }
    // The temporary folder is deleted together with the fixture, including the database and
    // configuration files made in it.
    QTemporaryDir dir;
    int terminateRequests = 0;
    QByteArray savedPassword;
    ScriptedDialogs dialogs;
};

TEST_F(DmConexaoTest, FirstStartWritesConfigWithDefaultsAndConnects)
{
    placeDatabase();
    // The constructor does all the work: it reads or writes config.ini, connects and publishes its
    // connection in the global gConexaoBD.
    TDmConexao dm;
    ASSERT_EQ(gConexaoBD, &dm.ConexaoDBX) << (dialogs.count() ? dialogs.last().text.toStdString() : "");
    EXPECT_TRUE(dm.ConexaoDBX.Connected());
    EXPECT_EQ(dialogs.count(), 0);
    const IniFile ini(dir.filePath(QStringLiteral("config.ini")));
    // The list comparison covers the order of the keys as well as their names.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("DADOS")),
              (QStringList{"PATH", "PATHV15", "USUARIO", "SENHA", "TEMPO_BLOQUEIO"}));
    EXPECT_EQ(ini.ReadInteger("DADOS", "TEMPO_BLOQUEIO", 0), 5);
    EXPECT_EQ(dm.ConexaoDBX.LockTimeout, 5);
    // It holds the database password: its owner's only.
    EXPECT_EQ(QFileInfo(ini.FileName()).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(ini.ReadString("DADOS", "PATH", ""), dir.filePath(QStringLiteral("Dados/DADOS.GDB")));
    // PATHV15 gets a default path too, although no file of that name is placed in the folder. The
    // start has to succeed without it.
    EXPECT_EQ(ini.ReadString("DADOS", "PATHV15", ""), dir.filePath(QStringLiteral("Dados/BASE.GDB")));
    EXPECT_EQ(ini.ReadString("DADOS", "USUARIO", ""), QStringLiteral("SYSDBA"));
    EXPECT_EQ(ini.ReadString("DADOS", "SENHA", ""), QStringLiteral("senha-da-instalacao"));
    EXPECT_EQ(dm.sUser, QStringLiteral("SYSDBA"));
}

TEST_F(DmConexaoTest, ConfigWithoutTheKeysUsesTheDefaultsAndIsNotChanged)
{
    placeDatabase();
    // The text has a comment, an accented letter and CRLF line ends, things that a rewrite of the
    // file could easily change.
    const QByteArray content("; outras configurações\r\n[SPED]\r\nX=1\r\n");
    QFile f(dir.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    {
        // The inner block destroys the module before the file is read again, so a write made while
        // closing would be noticed as well.
        TDmConexao dm;
        EXPECT_TRUE(dm.ConexaoDBX.Connected());
        EXPECT_EQ(dm.sPath, dir.filePath(QStringLiteral("Dados/DADOS.GDB")));
    }
    EXPECT_EQ(gConexaoBD, nullptr);   // gone with the module
    // A comparison byte by byte shows that the defaults were used only in memory and not added to
    // an existing file.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
}

TEST_F(DmConexaoTest, TheLockTimeOutComesFromConfigAndAnExistingFileKeepsItsMode)
{
    placeDatabase();
    const QString arquivo = dir.filePath(QStringLiteral("config.ini"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only the lock time is given, so the path and the login still have to come from the defaults
    // for the connection to open.
    f.write("[DADOS]\r\nTEMPO_BLOQUEIO=2\r\n");
    f.close();
    // Group read is set on purpose. A new file is made for its owner only, so the extra right
    // shows whether a later write replaced the mode that an administrator chose.
    const auto modo = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(arquivo, modo));
    TDmConexao dm;
    EXPECT_EQ(dm.ConexaoDBX.LockTimeout, 2);
    IniFile(arquivo).WriteString("DADOS", "SENHA", "x");
    // The mask keeps the owner, group and other bits of Qt's permission flags. It drops the
    // separate "user" bits 0x0700, which Qt also sets for the current user and which would spoil
    // the comparison.
    EXPECT_EQ(QFileInfo(arquivo).permissions() & 0x7077, modo);
}

TEST_F(DmConexaoTest, AWrongPathShowsTheErrorAndAsksToTerminate)
{
    IniFile ini(dir.filePath(QStringLiteral("config.ini")));
    // Neither the file nor its folder exists, so the connection is certain to fail.
    ini.WriteString("DADOS", "PATH", dir.filePath(QStringLiteral("nao/existe.gdb")));
    // A failed connection does not throw out of the constructor. It shows one warning, asks once
    // for the program to end and leaves the global connection null.
    TDmConexao dm;
    EXPECT_EQ(gConexaoBD, nullptr);
    EXPECT_TRUE(dm.TerminoSolicitado());
    EXPECT_EQ(terminateRequests, 1);
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().kind, DlgKind::Warning);
    EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("Erro: "))) << dialogs.last().text.toStdString();
    // The prefix "Erro: " is six characters long, so a longer text means that the cause follows
    // it.
    EXPECT_GT(dialogs.last().text.size(), 6);
}

// --- set-up of a new installation -------------------------------------------------------------

TEST_F(DmConexaoTest, SetUpCreatesTheDatabaseWithTheMinimumSeed)
{
    // The folder does not exist yet; the set-up has to create it along with everything in it.
    const QString programDir = dir.filePath(QStringLiteral("bin"));
    const ResultadoInstalacao r = CriaInstalacao(programDir, testdb::sourceSchemaDir(), QStringLiteral("Adm!n 2024"),
                                                  QStringLiteral("senha-da-instalacao"));
    EXPECT_TRUE(r.configCriado);
    EXPECT_EQ(r.senhaBanco, QStringLiteral("senha-da-instalacao"));
    // Both passwords are passed in, so neither may be reported as generated.
    EXPECT_FALSE(r.senhaBancoGerada);
    EXPECT_FALSE(r.senhaAdminGerada);
    EXPECT_EQ(r.database, programDir + QStringLiteral("/Dados/DADOS.GDB"));

    // No connection module exists in this test, so the queries below are given this connection
    // explicitly instead of using the global one.
    FbConnection c;
    c.Database = r.database;
    c.Open();
    SqlQuery q(&c);
    // The joins return a row only if the register and the configuration both refer to the company.
    // One row therefore proves that the three records exist and belong together.
    q.setSQL(QStringLiteral("select e.id, p.caixa, p.ativo, g.id_empresa from empresa e"
                            " join dados_pdv p on p.idempresa = e.id join config g on g.id_empresa = e.id"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("CAIXA").AsString(), QStringLiteral("001"));
    EXPECT_EQ(q.FieldByName("ATIVO").AsString(), QStringLiteral("T"));
    // A sale can start: the configuration names the unidentified consumer as its default customer.
    SqlQuery padrao(&c);
    padrao.setSQL(QStringLiteral("select k.nome, k.cnpj_cpf, k.ativo from config g join contato k on k.id = g.cliente_padrao"));
    padrao.Open();
    // An inner join: a default customer pointing at a contact that does not exist would give no
    // row at all.
    ASSERT_EQ(padrao.RecordCount(), 1);
    EXPECT_EQ(padrao.FieldByName("CNPJ_CPF").AsString(), QStringLiteral("11111111111"));
    EXPECT_EQ(padrao.FieldByName("ATIVO").AsString(), QStringLiteral("T"));
    // The technical contact an NFC-e names (infRespTec): whole, or the document leaves it out.
    SqlQuery tecnicos(&c);
    tecnicos.setSQL(QStringLiteral("select cnpj, contato, email, telefone from dados_tecnicos"));
    tecnicos.Open();
    ASSERT_EQ(tecnicos.RecordCount(), 1);
    EXPECT_EQ(tecnicos.FieldByName("CNPJ").AsString(), QStringLiteral("16716114000172"));
    for (const char *campo : {"CONTATO", "EMAIL", "TELEFONE"})
        EXPECT_FALSE(tecnicos.FieldByName(QLatin1String(campo)).AsString().trimmed().isEmpty()) << campo;
    // The SAT set-up of the sale screen can read its layout version.
    SqlQuery versao(&c);
    versao.setSQL(QStringLiteral("select sat_versao from config"));
    versao.Open();
    EXPECT_EQ(versao.FieldByName("SAT_VERSAO").AsString(), QStringLiteral("0.07"));
    // ... and close it: one payment form paid at once into the cash.
    SqlQuery forma(&c);
    forma.setSQL(QStringLiteral("select descricao, gerar_conta, movimeno_caixa, ativo, quant_pagtos from forma_pagto"));
    forma.Open();
    ASSERT_EQ(forma.RecordCount(), 1);
    EXPECT_EQ(forma.FieldByName("DESCRICAO").AsString(), QStringLiteral("A VISTA"));
    EXPECT_EQ(forma.FieldByName("GERAR_CONTA").AsString(), QStringLiteral("N"));
    EXPECT_EQ(forma.FieldByName("MOVIMENO_CAIXA").AsString(), QStringLiteral("S"));
    EXPECT_EQ(forma.FieldByName("ATIVO").AsString(), QStringLiteral("T"));
    EXPECT_EQ(forma.FieldByName("QUANT_PAGTOS").AsInteger(), 1);
    SqlQuery u(&c);
    // The join also proves that the administrator's id_func names an existing employee, and the
    // single row that there is just one such user.
    u.setSQL(QStringLiteral("select u.*, f.nome, f.ativo as func_ativo from usuarios u join funcionario f on f.id = u.id_func"));
    u.Open();
    ASSERT_EQ(u.RecordCount(), 1);
    // A new installation can open its cash: one active employee, the administrator's.
    EXPECT_EQ(u.FieldByName("NOME").AsString(), QStringLiteral("OPERADOR"));
    EXPECT_EQ(u.FieldByName("FUNC_ATIVO").AsString(), QStringLiteral("T"));
    EXPECT_EQ(QFileInfo(programDir + QStringLiteral("/config.ini")).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(u.FieldByName("USUARIO").AsString(), QStringLiteral("ADMIN"));
    EXPECT_LT(u.FieldByName("TIPO_USUARIO").AsInteger(), 2);
    const QString stored = u.FieldByName("SENHA").AsString();
    EXPECT_NE(stored, QStringLiteral("Adm!n 2024"));   // never in clear
    // A salted slow hash: nothing reads the password back from it.
    EXPECT_TRUE(stored.startsWith(QStringLiteral("PBKDF2$sha256$")));
    EXPECT_TRUE(SenhaUsuario::Confere(QStringLiteral("Adm!n 2024"), stored));
    EXPECT_FALSE(SenhaUsuario::Confere(QStringLiteral("Adm!n 2025"), stored));
    // The first customer or employee the store registers takes a key the seed did not use.
    SqlQuery chaves(&c);
    // The columns come in pairs, the highest id of a table and then its generator's value. Calling
    // gen_id with a step of 0 reads the generator without moving it.
    chaves.setSQL(QStringLiteral("select (select max(id) from empresa), gen_id(empresa_id, 0),"
                                 " (select max(id) from contato), gen_id(contato_id, 0),"
                                 " (select max(id) from funcionario), gen_id(funcionario_id, 0) from rdb$database"));
    chaves.Open();
    // Column i is the highest id in use and column i + 1 the generator. A generator below it would
    // hand out a key that a seeded row already has.
    for (int i = 0; i < 6; i += 2) {
        SCOPED_TRACE(i);
        EXPECT_GE(chaves.Fields()[i + 1]->AsInteger(), chaves.Fields()[i]->AsInteger());
    }

    // The IBGE tables a customer's municipality code is checked against: every state and
    // municipality, codes as IBGE publishes them.
    SqlQuery ibge(&c);
    ibge.setSQL(QStringLiteral("select (select count(*) from cod_uf_ibge), (select count(*) from cod_mun_ibge),"
                               " (select count(distinct cod_uf) from cod_mun_ibge) from rdb$database"));
    ibge.Open();
    EXPECT_EQ(ibge.Fields()[0]->AsInteger(), 27);
    EXPECT_EQ(ibge.Fields()[1]->AsInteger(), 5570);
    // Counting the distinct state codes among the municipalities shows that no state was left
    // without any.
    EXPECT_EQ(ibge.Fields()[2]->AsInteger(), 27);
    struct Municipio { const char *codigo, *uf, *nome; };
    for (const Municipio &m : {Municipio{"3550308", "SP", "São Paulo"}, Municipio{"3304557", "RJ", "Rio de Janeiro"},
                               Municipio{"5300108", "DF", "Brasília"}, Municipio{"3106200", "MG", "Belo Horizonte"},
                               Municipio{"1302603", "AM", "Manaus"}, Municipio{"4314902", "RS", "Porto Alegre"}}) {
        SCOPED_TRACE(m.codigo);
        SqlQuery q(&c);
        q.setSQL(QStringLiteral("select m.municipio, m.uf_sigla, u.uf from cod_mun_ibge m join cod_uf_ibge u"
                                " on u.codigo = m.cod_uf where m.cod_uf || m.cod_municipio = :pCodigo"));
        // A full code is the two-digit state code followed by five digits for the municipality:
        // 3550308 is 35 and 50308. The query joins the two columns to compare it.
        q.ParamByName(QStringLiteral("pCodigo")).setAsString(QString::fromLatin1(m.codigo));
        q.Open();
        ASSERT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.Fields()[0]->AsString(), QString::fromUtf8(m.nome));
        // The abbreviation is checked in both tables, so a municipality linked to the wrong state
        // would be noticed.
        EXPECT_EQ(q.Fields()[1]->AsString(), QString::fromLatin1(m.uf));
        EXPECT_EQ(q.Fields()[2]->AsString(), QString::fromLatin1(m.uf));
    }

    SqlQuery t(&c);
    t.setSQL(QStringLiteral("select * from dados_tecnicos"));
    t.Open();
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("VERSAO").AsString(), SystemInfo::programVersion());
    // The stamp is recomputed from the stored row. It matches only if the set-up stamped the row
    // after the other fields had their final values.
    EXPECT_EQ(t.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(t));
    c.Close();

    // The file signer's key pair: the private half readable by this user only.
    EXPECT_EQ(r.chaveCriada, programDir + QStringLiteral("/chave_privada.pem"));
    // Only the group and other bits are looked at, and none of them may be set.
    EXPECT_EQ(QFileInfo(r.chaveCriada).permissions()
                  & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    QFile chave(r.chaveCriada);
    ASSERT_TRUE(chave.open(QIODevice::ReadOnly));
    EXPECT_TRUE(chave.readAll().contains("PRIVATE KEY"));
    EXPECT_TRUE(QFileInfo::exists(programDir + QStringLiteral("/chave_publica.pem")));
    // An empty name means that no new key was made. Replacing the pair would leave earlier
    // signatures without their public key.
    EXPECT_EQ(CriaChavesAssinatura(programDir), QString());   // an existing key is kept

    // A second run never overwrites an existing database.
    EXPECT_THROW(CriaInstalacao(programDir, testdb::sourceSchemaDir(), QString(), QString()), EDatabaseError);
}

// A new installation is a homologation installation: the SAT device is the library named, in
// the test environment, with the emulator's activation code and a test signature; the receipt
// goes to the simulated printer; a small demonstration catalogue with stock and NCM is there.
TEST_F(DmConexaoTest, SetUpLeavesAHomologationInstallationWithItsDemonstrationCatalogue)
{
    const QString programDir = dir.filePath(QStringLiteral("bin"));
    // The refusal has to come before the database is created. The next call uses the same folder,
    // and a set-up refuses a folder that already has a database.
    EXPECT_THROW(CriaInstalacao(programDir, testdb::sourceSchemaDir(), QStringLiteral("x"), QStringLiteral("y"),
                                QString(), QStringLiteral("lib/libsatemu.so")),
                 EInOutError);   // a relative library path is never stored
    const QString biblioteca = dir.filePath(QStringLiteral("lib/libsatemu.so"));
    // The library file is never created in this test: the set-up stores the path without needing
    // the file.
    const ResultadoInstalacao r = CriaInstalacao(programDir, testdb::sourceSchemaDir(), QStringLiteral("Adm!n 2024"),
                                                 QStringLiteral("senha"), QString(), biblioteca);
    FbConnection c;
    c.Database = r.database;
    c.Open();
    // Turns each row into one text with its columns joined by "|". A null is written as <null> to
    // keep it apart from empty text, and the blanks that pad fixed-length columns are trimmed.
    auto linhas = [&](const QString &sql) {
        SqlQuery q(&c);
        q.setSQL(sql);
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next()) {
            QStringList cols;
            for (Field *f : q.Fields())
                cols << (f->IsNull() ? QStringLiteral("<null>") : f->AsString().trimmed());
            out << cols.join(QLatin1Char('|'));
        }
        return out;
    };
    // SAT_MODELO 1 (library, C calling convention), AMBIENTE_SAT 1 (homologation), the library
    // by its absolute path, the emulator's default code; receipt: ESC/POS component (1), plain
    // text model (0), UTF-8 page (5), 48 columns, on the simulated printer's file.
    EXPECT_EQ(linhas(QStringLiteral("select sat_modelo, ambiente_sat, nome_dll_sat, cod_atv_sat, sat_impressora, "
                                    "sat_pos_modelo, sat_pos_pagcodigo, sat_pos_colunas, sat_pos_porta from config")),
              QStringList{QStringLiteral("1|1|%1|12345678|1|0|5|48|Impressora/cupom.txt").arg(biblioteca)});
    const QStringList tecnicos = linhas(QStringLiteral("select cnpj, swh_assinatura from dados_tecnicos"));
    ASSERT_EQ(tecnicos.size(), 1);
    EXPECT_TRUE(tecnicos[0].startsWith(QStringLiteral("16716114000172|"))) << tecnicos[0].toStdString();
    // Only the presence of a signature is checked, not its content.
    EXPECT_GT(tecnicos[0].section(QLatin1Char('|'), 1).size(), 0);
    // A new order starts with a classification of model 59 and the company's employee as seller.
    EXPECT_EQ(linhas(QStringLiteral("select k.modelo, f.nome from config g join classificacao k on k.id = g.classifica_nfce "
                                    "join funcionario f on f.id = g.vendedor_padrao")),
              QStringList{QStringLiteral("59|OPERADOR")});
    // The card brands of the NF-e layout's table (tBand, leiauteNFe 4.00: 01 to 09 and 99).
    EXPECT_EQ(linhas(QStringLiteral("select codigo, descricao from bandeiras_tef order by codigo")),
              (QStringList{"1|VISA", "2|MASTERCARD", "3|AMERICAN EXPRESS", "4|SOROCRED", "5|DINERS CLUB", "6|ELO",
                           "7|HIPERCARD", "8|AURA", "9|CABAL", "99|OUTROS"}));
    // São Paulo's IBGE code: the address's city, which the NFC-e and the EFD file carry.
    EXPECT_EQ(linhas(QStringLiteral("select cnpj_cpf, uf, cidade, cod_municipio from empresa")),
              QStringList{QStringLiteral("11111111000191|SP|SAO PAULO|3550308")});
    // The demonstration products: valid EAN-13 codes, a price, tax data, NCM with its burden
    // rates, and 100 in stock in the company.
    const QStringList produtos = linhas(QStringLiteral(
        "select p.ean13, p.tributacao, p.cst_interno, p.codigo_ncm, e.quantidade, e.idempresa, "
        "case when p.preco_venda > 0 then 'preco' else 'sem preco' end, "
        "(select count(*) from ncm n where n.codigo = p.codigo_ncm and n.aliq_nacional > 0) "
        "from produtos p join estoque e on e.idproduto = p.id order by p.ean13"));
    // A minimum, so that the catalogue can grow without a change here, while an empty one cannot
    // pass the loop below unnoticed.
    ASSERT_GE(produtos.size(), 3);
    for (const QString &l : produtos) {
        SCOPED_TRACE(l.toStdString());
        const QString ean = l.section(QLatin1Char('|'), 0, 0);
        ASSERT_EQ(ean.size(), 13);
        // Works out the EAN-13 check digit from the first twelve digits, weighted 1 and 3 in turn
        // from the left. For 789000000001 the sum is 7 + 24 + 9 + 3 = 43, so the check digit is 7.
        int soma = 0;
        for (int i = 0; i < 12; ++i)
            soma += ean.at(i).digitValue() * (i % 2 ? 3 : 1);
        // The outer remainder matters when the sum is a multiple of ten: 10 - 0 would give 10, but
        // the digit is 0.
        EXPECT_EQ((10 - soma % 10) % 10, ean.at(12).digitValue());
        // The end of the row holds the quantity, the company, the price test and the number of NCM
        // rows with a national rate. That last 1 also means that no NCM code is listed twice.
        EXPECT_TRUE(l.endsWith(QStringLiteral("|100|1|preco|1"))) << l.toStdString();
        // Column 3, counted from zero, is the NCM code, which has eight digits.
        EXPECT_EQ(l.section(QLatin1Char('|'), 3, 3).size(), 8);
    }
    // Every product carries the stamp of its stored row, as the fiscal files check it; one never
    // sold is no exception (its unit would go out marked with "?" in the registry file).
    SqlQuery p(&c);
    // This list is not joined with the stock, so a product without a stock row is checked here
    // too.
    p.setSQL(QStringLiteral("select * from produtos order by id"));
    p.Open();
    ASSERT_GE(p.RecordCount(), 4);
    for (; !p.Eof(); p.Next()) {
        SCOPED_TRACE(p.FieldByName("EAN13").AsString().toStdString());
        EXPECT_FALSE(p.FieldByName("MD5REGISTRO").IsNull());
        EXPECT_EQ(p.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(p));
    }
    p.Close();
    c.Close();
}

// The fuel station's nozzle map, which the fiscal printer's checks compare with the tables, is
// written from them into the settings file the program made at its first start.
TEST_F(DmConexaoTest, TheNozzleMapIsWrittenFromTheStationsTablesIntoTheSettingsFile)
{
    // Row ids and visible numbers are deliberately different in the rows below, so a map written
    // with ids instead of numbers would not match.
    const QString programDir = dir.filePath(QStringLiteral("bin"));
    const ResultadoInstalacao r =
        CriaInstalacao(programDir, testdb::sourceSchemaDir(), QStringLiteral("Adm1n"), QStringLiteral("senha"));
    // Before the program's first start there is no settings file to write into.
    EXPECT_THROW(GravaConfigPostoInstalacao(programDir), EInOutError);
    {
        FbConnection c;
        c.Database = r.database;
        c.Open();
        // Nozzle 12 points to tank row 2, which is number 7, and pump row 2, which is number 1.
        // Nozzle 04 points to tank number 2 and pump number 3.
        for (const char *sql : {
                 "insert into tanques_abastec (id, tanque_numero) values (1, 2)",
                 "insert into tanques_abastec (id, tanque_numero) values (2, 7)",
                 "insert into bombas_abastec (id, bomba_numero) values (1, 3)",
                 "insert into bombas_abastec (id, bomba_numero) values (2, 1)",
                 "insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador) values (1, 2, 2, '12')",
                 "insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador) values (2, 1, 1, '04')",
                 // Not fed by a tank: no row of the map.
                 "insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador) values (3, null, 1, '09')"})
            c.ExecuteDirect(QString::fromLatin1(sql));
        c.Close();
    }
    const quint8 k = ChaveCriptografia();
    // The file as the program leaves it (its name's case as found), with an older map.
    IniFile ini(QDir(programDir).filePath(QStringLiteral("ArqVerifica.INI")));
    // This entry in another section has to survive; only the map itself is replaced.
    ini.WriteString(QStringLiteral("GERAL"), QStringLiteral("POSTO"), QStringLiteral("1"));
    // A left-over entry numbered 5, which the new map of two nozzles does not reach. It has to be
    // removed, not just left unwritten.
    ini.WriteString(QStringLiteral("POSTO"), QStringLiteral("BICO_5"), CriptografaTexto(QStringLiteral("99"), k));

    // The result is the number of nozzles written: two of the three, since the third has no tank.
    EXPECT_EQ(GravaConfigPostoInstalacao(programDir), 2);
    QStringList lido;
    for (const QString &chave : ini.ReadSection(QStringLiteral("POSTO"))) {
        const QString guardado = ini.ReadString(QStringLiteral("POSTO"), chave, QString());
        // Applying CriptografaTexto a second time with the same key gives back the clear text, so
        // the same function serves for reading.
        lido << chave + QLatin1Char('=') + CriptografaTexto(guardado, k);
        if (k != 0)
            EXPECT_NE(guardado, CriptografaTexto(guardado, k)) << chave.toStdString();
    }
    // Nozzle 04 comes first although its row has the higher id. The list holds every key of the
    // section, so it also shows that BICO_5 is gone.
    EXPECT_EQ(lido, (QStringList{"TANQUE_1=2", "BOMBA_1=3", "BICO_1=04", "TANQUE_2=7", "BOMBA_2=1", "BICO_2=12"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("GERAL"), QStringLiteral("POSTO"), QString()), QStringLiteral("1"));
}

// A tank's measured stock becomes its fuel's stock once, when the set-up writes the tanks: a fuel
// registered by the product form starts with no stock row; a later measurement (after a
// delivery) sets it again, the difference in the movement log.
TEST_F(DmConexaoTest, ThePostoSetUpEntersEachTanksMeasuredStockOnce)
{
    // Follows a station through three runs of the same routine: the first measurement, a run after
    // a sale, and a run after a delivery.
    const QString programDir = dir.filePath(QStringLiteral("bin"));
    const ResultadoInstalacao r =
        CriaInstalacao(programDir, testdb::sourceSchemaDir(), QStringLiteral("Adm1n"), QStringLiteral("senha"));
    // The routine refuses to run without this settings file, so the test writes it, as the
    // program's first start would. It also names the register.
    IniFile(QDir(programDir).filePath(QStringLiteral("ArqVerifica.ini")))
        .WriteString(QStringLiteral("PAFECF"), QStringLiteral("CAIXA"), QStringLiteral("001"));
    // A connection of its own for each look, closed before the set-up attaches.
    FbConnection c;
    c.Database = r.database;
    c.Password = QStringLiteral("senha");
    auto executa = [&](const QString &sql) {
        c.Open();
        c.ExecuteDirect(sql);
        c.Close();
    };
    // Returns the rows as text, as in the catalogue test, but opens and closes the connection
    // around each query.
    auto linhas = [&](const QString &sql) {
        c.Open();
        SqlQuery q(&c);
        q.setSQL(sql);
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next()) {
            QStringList cols;
            for (Field *f : q.Fields())
                cols << (f->IsNull() ? QStringLiteral("<null>") : f->AsString().trimmed());
            out << cols.join(QLatin1Char('|'));
        }
        // The query is closed before its connection, so that no cursor is open when the connection
        // goes.
        q.Close();
        c.Close();
        return out;
    };
    // Gasoline in two tanks, diesel measured later; a tank of a product left unmeasured.
    for (const char *sql : {
             "insert into produtos (id, descricao, combustivel, unidade, preco_venda, estoque) values "
             "(50, 'GASOLINA COMUM', 'S', 'L', 5.499, 0)",
             "insert into produtos (id, descricao, combustivel, unidade, preco_venda, estoque) values "
             "(51, 'OLEO DIESEL S10', 'S', 'L', 5.899, 0)",
             "insert into tanques_abastec (id, tanque_numero, id_produto, est_fisico) values (1, 1, 50, 8000)",
             "insert into tanques_abastec (id, tanque_numero, id_produto, est_fisico) values (2, 2, 50, 4000.5)",
             "insert into tanques_abastec (id, tanque_numero, id_produto) values (3, 3, 51)",
             "insert into bombas_abastec (id, bomba_numero) values (1, 1)",
             "insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador) values (1, 1, 1, '01')"})
        executa(QString::fromLatin1(sql));
    // Shows the company's stock, the product's own stock and the sum of the movement log next to
    // each other, because the three have to agree. The left join keeps a fuel without a stock row
    // in the list.
    const QString estoque = QStringLiteral(
        "select p.id, e.quantidade, e.idempresa, p.estoque, (select sum(m.quantidade) from movimento_est m "
        "where m.idproduto = p.id) from produtos p left join estoque e on e.idproduto = p.id "
        "where p.id in (50, 51) order by p.id");

    // Starts at -1, a count the routine cannot give, so the check proves that the routine filled
    // it in.
    int combustiveis = -1;
    EXPECT_EQ(GravaConfigPostoInstalacao(programDir, &combustiveis), 1);
    EXPECT_EQ(combustiveis, 1);
    // The two gasoline tanks add up to 8000 + 4000.5 = 12000.5, entered as a single stock. The
    // diesel tank has no measurement, so that fuel gets neither a stock row nor a movement.
    EXPECT_EQ(linhas(estoque), (QStringList{"50|12000,5|1|12000,5|12000,5", "51|<null>|<null>|0|<null>"}));
    // data_estoque marks a tank whose measurement has been entered. Tank 3 stays unmarked, so a
    // later measurement there is still taken up.
    EXPECT_EQ(linhas(QStringLiteral("select id from tanques_abastec where data_estoque is not null order by id")),
              (QStringList{"1", "2"}));

    // Entered once: a dispense since then is not undone by the next run.
    executa(QStringLiteral("update estoque set quantidade = 11990.5 where idproduto = 50"));
    // Together the three statements imitate a dispense of 10 litres: 12000.5 - 10 = 11990.5 in
    // both stock figures, and -10 in the log.
    executa(QStringLiteral("update produtos set estoque = 11990.5 where id = 50"));
    executa(QStringLiteral("insert into movimento_est (id, idproduto, quantidade, idempresa) values "
                           "(gen_id(movimento_est_id, 1), 50, -10, 1)"));
    EXPECT_EQ(GravaConfigPostoInstalacao(programDir, &combustiveis), 1);
    // No measurement is waiting, so no fuel is entered. The map is still written, which is why the
    // call again returns one nozzle.
    EXPECT_EQ(combustiveis, 0);
    EXPECT_EQ(linhas(estoque).front(), QStringLiteral("50|11990,5|1|11990,5|11990,5"));

    // A delivery measured in tank 2 and the diesel's first measurement.
    executa(QStringLiteral("update tanques_abastec set est_fisico = 9000, data_estoque = null where id = 2"));
    // Tank 3 was never entered and its mark is still null, so the measurement alone is enough.
    // Tank 2 above needs its mark cleared to be read again.
    executa(QStringLiteral("update tanques_abastec set est_fisico = 3000 where id = 3"));
    EXPECT_EQ(GravaConfigPostoInstalacao(programDir, &combustiveis), 1);
    // Both fuels count this time, gasoline through tank 2 and diesel through tank 3.
    EXPECT_EQ(combustiveis, 2);
    // Gasoline is set to the sum of both tanks' measurements, 8000 + 9000 = 17000, even though
    // only tank 2 was measured again. The log receives the difference, 17000 - 11990.5 = 5009.5,
    // so that its sum agrees.
    EXPECT_EQ(linhas(estoque), (QStringList{"50|17000|1|17000|17000", "51|3000|1|3000|3000"}));
}

#ifdef PALMETRA_SETUP_EXE
// A second folder whose config.ini names the first one's database: the tool adds register 002
// to it, in Portuguese, and leaves the schema as it was; the same register again is refused.
TEST_F(DmConexaoTest, SetUpOnAnExistingDatabaseAddsARegisterWithoutTouchingTheSchema)
{
    // The first set-up creates the database with register 001; the second folder has only a
    // configuration that points to it.
    const QString primeiro = dir.filePath(QStringLiteral("caixa1"));
    const ResultadoInstalacao r = CriaInstalacao(primeiro, testdb::sourceSchemaDir(), QStringLiteral("Adm1n"), QStringLiteral("senha"));
    const QString segundo = dir.filePath(QStringLiteral("caixa2"));
    QDir().mkpath(segundo);
    {
        // The block closes the file, so its text is on disk before the tool starts and reads it.
        QFile f(segundo + QStringLiteral("/config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[DADOS]\nPATH=%1\nSENHA=senha\n").arg(r.database).toUtf8());
    }
    // Returns the first two columns of each row as "a|b". The connection lasts for one query only
    // and is closed before the tool, a separate process, is started.
    const auto contar = [&](const QString &sql) {
        FbConnection c;
        c.Database = r.database;
        c.Password = QStringLiteral("senha");
        c.Open();
        SqlQuery q(&c);
        q.setSQL(sql);
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << q.Fields()[0]->AsString().trimmed() + QLatin1Char('|') + q.Fields()[1]->AsString().trimmed();
        q.Close();
        c.Close();
        return out;
    };
    // The number of relations and the last name among them stand for the schema in the comparison
    // before and after the run.
    const QStringList esquema = contar(QStringLiteral("select count(*), max(rdb$relation_name) from rdb$relations"));
    // Runs the set-up tool as a process of its own, waiting up to 60 seconds. Both output channels
    // are joined, so the checks need not know which one a message was written to.
    const auto roda = [&] {
        QProcess p;
        p.start(QStringLiteral(PALMETRA_SETUP_EXE), {QStringLiteral("--program-dir"), segundo});
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    const auto [rc, saida] = roda();
    EXPECT_EQ(rc, 0) << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("caixa 002 incluído na empresa 1; o esquema não foi alterado"))) << saida.toStdString();
    // The tool chose 002 by itself: it was given only the program folder, and 001 was already
    // taken.
    EXPECT_EQ(contar(QStringLiteral("select caixa, idempresa from dados_pdv order by caixa")), (QStringList{"001|1", "002|1"}));
    EXPECT_EQ(contar(QStringLiteral("select count(*), max(rdb$relation_name) from rdb$relations")), esquema);
    // The name filter ignores case, so the file is found however its name is written on disk, and
    // the next check uses the name as found.
    const QStringList arq = QDir(segundo).entryList({QStringLiteral("ArqVerifica.ini")}, QDir::Files, QDir::IgnoreCase);
    ASSERT_EQ(arq.size(), 1);
    EXPECT_EQ(IniFile(segundo + QLatin1Char('/') + arq.first()).ReadString("PAFECF", "CAIXA", QString()), "002");
    EXPECT_TRUE(QFileInfo::exists(segundo + QStringLiteral("/chave_privada.pem")));
    // The same folder again: register 002 is now in the database, so the tool ends with code 1 and
    // says so instead of adding another one.
    const auto [rc2, saida2] = roda();
    EXPECT_EQ(rc2, 1);
    EXPECT_TRUE(saida2.contains(QStringLiteral("O caixa 002 já está cadastrado no banco de dados"))) << saida2.toStdString();
}

TEST_F(DmConexaoTest, SetUpToolGeneratesAndPrintsTheAdministratorPasswordOnce)
{
    QProcess p;
    // The tool runs with a copy of the environment without the two password variables, so it has
    // to generate both passwords itself. The test's own environment is not changed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PALMETRA_ADMIN_PASSWORD"));
    env.remove(QStringLiteral("PALMETRA_DB_PASSWORD"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PALMETRA_SETUP_EXE), {QStringLiteral("--program-dir"), dir.path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Dados/DADOS.GDB"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("config.ini"))));
    // The note has to appear once for each of the two generated passwords.
    EXPECT_EQ(out.count(QStringLiteral("shown only now")), 2) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Employee OPERADOR created"))) << out.toStdString();
    // The generated passwords go to the terminal only, never into a file beside the program.
    const QString admin = out.section(QStringLiteral("password (shown only now): "), 1).section(QLatin1Char('\n'), 0, 0);
    // An empty text is contained in every file, so without this check a password that was not
    // found in the output would make the loop below fail for a misleading reason.
    ASSERT_FALSE(admin.isEmpty());
    // Looks at the files directly in the program folder, config.ini among them, but not at those
    // in its subfolders.
    for (const QFileInfo &fi : QDir(dir.path()).entryInfoList(QDir::Files)) {
        QFile f(fi.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(admin.toUtf8())) << fi.fileName().toStdString();
    }
}
#endif

} // namespace

namespace {

class SenhaUsuarioTest : public DatabaseTest
{
};

// A password kept the old reversible way logs in once and is then stored as a salted hash (the
// old narrow column widened on the way); the hash of the same password differs each time.
TEST_F(SenhaUsuarioTest, OldStylePasswordLogsInOnceAndIsThenStoredHashed)
{
    // The column as older installations have it.
    conn->ExecuteDirect("alter table usuarios drop senha");
    // The prefix of a stored hash alone takes 14 characters, so a whole hash cannot fit into 20.
    // Storing one has to widen the column first.
    conn->ExecuteDirect("alter table usuarios add senha varchar(20)");
    // The old form is reversible text made with the program's own key, not a hash.
    const QString antiga = CriptografaTexto(QStringLiteral("1234"), ChaveCriptografia());
    {
        // The block ends the transaction and releases the statement before the password is stored
        // again, which has to alter this same table.
        FbTransaction tr(*conn);
        tr.Start(false, false);
        FbStatement st(*conn);
        st.Prepare(tr, "insert into usuarios (id, usuario, senha, ativo, tipo_usuario, id_perfil, id_func) "
                       "values (7, 'MARIA', :pSenha, 'T', 2, 1, 1)");
        st.setParam("pSenha", antiga);
        st.Execute(tr);
        tr.Commit();
    }
    // Confere reports through this flag that the stored text has the old form, so that a login
    // knows it has to store the password again.
    bool velha = false;
    EXPECT_TRUE(SenhaUsuario::Confere(QStringLiteral("1234"), antiga, &velha));
    EXPECT_TRUE(velha);
    EXPECT_FALSE(SenhaUsuario::Confere(QStringLiteral("1235"), antiga, &velha));
    // Takes the clear password, which the program has only at the moment of a login. A hash could
    // not be made from a wrong one.
    SenhaUsuario::Regrava(7, QStringLiteral("1234"));

    SqlQuery q(conn);
    q.setSQL(QStringLiteral("select senha from usuarios where id = 7"));
    q.Open();
    const QString gravada = q.Fields().at(0)->AsString();
    EXPECT_TRUE(gravada.startsWith(QStringLiteral("PBKDF2$sha256$"))) << gravada.toStdString();
    EXPECT_FALSE(gravada.contains(QStringLiteral("1234")));
    // The flag has to be false for a hash, or every login would store the password again.
    EXPECT_TRUE(SenhaUsuario::Confere(QStringLiteral("1234"), gravada, &velha));
    EXPECT_FALSE(velha);
    EXPECT_FALSE(SenhaUsuario::Confere(QStringLiteral("1235"), gravada));
    // Each hash gets a fresh salt, so two hashes of one password differ. Comparing stored texts
    // directly would never work; a check has to go through Confere.
    EXPECT_NE(SenhaUsuario::Hash(QStringLiteral("1234")), SenhaUsuario::Hash(QStringLiteral("1234")));
    // Damaged hash text never matches.
    EXPECT_FALSE(SenhaUsuario::Confere(QStringLiteral("1234"), QStringLiteral("PBKDF2$sha256$0$AAAA$BBBB")));
}

} // namespace
