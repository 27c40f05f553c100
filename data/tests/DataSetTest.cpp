// Datasets over the real schema: fields, states, the change log applied by key, rejected
// changes, events, order and search, in-memory datasets and the Qt model adapter.
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "testing/FbTestDatabase.h"

#include <QSignalSpy>

namespace {

// The tests run against the database that DatabaseTest prepares and reach it through conn and db.
// The three helpers hold what several tests need: a users dataset with its handlers, a one-line
// insert, and a count read straight from the tables.
class DataSetTest : public DatabaseTest
{
protected:
    // A users dataset as a data module sets it up.
    void setUpUsuarios(ClientDataSet &ds)
    {
        // The handlers go in before the caller opens the dataset. The new-row handler fills the ID
        // and the defaults, so a test only has to supply USUARIO, which is required and
        // deliberately left empty here.
        ds.Name = QStringLiteral("CdsUsuarios");
        ds.setSQL(QStringLiteral("select * from usuarios order by id"));
        ds.OnGetTableName = [] { return QStringLiteral("USUARIOS"); };
        ds.OnNewRecord = [](DataSet &d) {
            // The ID is taken when the row is appended, not when it is applied, so a test can read
            // it before Post.
            d.FieldByName("ID").setAsInteger(GeraIDTabela(QStringLiteral("USUARIOS")));
            d.FieldByName("ATIVO").setAsString(QStringLiteral("T"));
            d.FieldByName("TIPO_USUARIO").setAsInteger(2);
            d.FieldByName("ID_PERFIL").setAsInteger(1);
        };
    }
    // After Post the new row is current and waits in the change log; the table is untouched until
    // ApplyUpdates.
    void addUsuario(ClientDataSet &ds, const QString &nome)
    {
        ds.Append();
        ds.FieldByName("USUARIO").setAsString(nome);
        ds.Post();
    }
    // A separate query sees only what reached the database, never the pending changes of a
    // dataset. It reads the first column of the first row, so the statement must return a row, as
    // select count(*) does even on an empty table.
    int count(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.Fields()[0]->AsInteger();
    }
};

TEST_F(DataSetTest, FieldsFollowTheTableWithTypesSizesAndFlags)
{
    ClientDataSet ds;
    ds.setSQL(QStringLiteral("select * from funcionario"));
    ds.OnGetTableName = [] { return QStringLiteral("FUNCIONARIO"); };
    ds.Open();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    // Names are collected in field order, so the first, second and last positions pin the column
    // order of the select.
    QStringList names;
    for (const Field *f : ds.Fields())
        names << f->FieldName();
    EXPECT_EQ(names.first(), QStringLiteral("ID"));
    EXPECT_EQ(names.indexOf("NOME"), 1);
    EXPECT_EQ(names.last(), QStringLiteral("SINCRONIZADO"));
    // Size counts characters for text and is 0 for the other types in the table below. ID is the
    // one case that is both required and key; ATIVO is required without being part of the key.
    struct Expect { const char *name; FieldType type; int size; bool required; bool key; };
    const Expect cases[] = {
        {"ID", ftInteger, 0, true, true},      {"NOME", ftString, 50, false, false},
        {"UF", ftFixedChar, 2, false, false},  {"DATA_NASC", ftTimeStamp, 0, false, false},
        {"SALARIO", ftFloat, 0, false, false}, {"ATIVO", ftFixedChar, 1, true, false},
        {"OBSERVACOES", ftMemo, 0, false, false},
    };
    for (const Expect &e : cases) {
        SCOPED_TRACE(e.name);
        const Field &f = ds.FieldByName(e.name);
        EXPECT_EQ(f.DataType(), e.type);
        EXPECT_EQ(f.Size(), e.size);
        EXPECT_EQ(f.Required(), e.required);
        EXPECT_EQ(f.providerFlags().testFlag(pfInKey), e.key);
        // The key column carries the update flag as well, so being a key does not by itself
        // exclude a column from writing.
        EXPECT_TRUE(f.providerFlags().testFlag(pfInUpdate));
    }
    ClientDataSet pdv;
    pdv.setSQL(QStringLiteral("select * from dados_pdv"));
    pdv.Open();   // no handler: the table of the FROM clause
    // A date column and a time column keep their own types, whereas DATA_NASC above is a full
    // timestamp.
    EXPECT_EQ(pdv.FieldByName("DATA_SB").DataType(), ftDate);
    EXPECT_EQ(pdv.FieldByName("HORA_SB").DataType(), ftTime);
    EXPECT_TRUE(pdv.FieldByName("CAIXA").providerFlags().testFlag(pfInKey));
    // FieldByName throws on an unknown name; FindField is the call to use where a missing column
    // is acceptable, since it returns null.
    EXPECT_THROW(pdv.FieldByName("NAO_EXISTE"), EDatabaseError);
}

// Reopened on the same statement a dataset keeps its fields; what changed in between (another
// text, a calculated field, a declared type) is bound again.
TEST_F(DataSetTest, AReopenedDatasetTakesWhatChangedSinceTheLastOpen)
{
    conn->ExecuteDirect("insert into funcionario (id, nome, ativo, salario) values (1, 'ANA', 'S', 1500)");
    ClientDataSet ds;
    ds.setSQL(QStringLiteral("select * from funcionario"));
    ds.Open();
    // The column count of the first open serves as the baseline, so the test keeps working when
    // the table gains a column.
    const int colunas = int(ds.Fields().size());
    ds.Close();
    ds.Open();
    // Fields bound again on top of the kept ones would show up here as a larger count.
    EXPECT_EQ(int(ds.Fields().size()), colunas);
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), "ANA");

    ds.Close();
    // A different statement must drop the old bindings: two columns remain and ATIVO can no longer
    // be found.
    ds.setSQL(QStringLiteral("select id, nome from funcionario"));
    ds.Open();
    EXPECT_EQ(int(ds.Fields().size()), 2);
    EXPECT_EQ(ds.FindField("ATIVO"), nullptr);

    ds.Close();
    // The full statement is opened and closed once before the calculated field is added, so the
    // dataset already holds bound fields for that same text. Without this step the next open would
    // rebind because of the new SQL and prove nothing about the calculated field.
    ds.setSQL(QStringLiteral("select * from funcionario"));
    ds.Open();
    ds.Close();
    ds.addCalcField(QStringLiteral("ROTULO"), ftString, 40);
    ds.OnCalcFields = [](DataSet &d) { d.FieldByName("ROTULO").setAsString("F-" + d.FieldByName("NOME").AsString()); };
    ds.Open();
    // The calculated field comes on top of the table's columns. For the row inserted above it
    // yields "F-" plus "ANA".
    EXPECT_EQ(int(ds.Fields().size()), colunas + 1);
    EXPECT_EQ(ds.FieldByName("ROTULO").AsString(), "F-ANA");

    ds.Close();
    // A declared type wins over the one derived from the column: SALARIO is ftFloat by default and
    // ftFMTBcd from here on. Reading ATIVO afterwards shows that the other fields still match
    // their columns.
    ds.declareField(QStringLiteral("SALARIO"), ftFMTBcd);
    ds.Open();
    EXPECT_EQ(ds.FieldByName("SALARIO").DataType(), ftFMTBcd);
    EXPECT_EQ(ds.FieldByName("ATIVO").AsString(), "S");
}

TEST_F(DataSetTest, StatesAndEditingFollowTheDelphiDataset)
{
    ClientDataSet ds;
    setUpUsuarios(ds);
    ds.Open();
    EXPECT_EQ(ds.State(), dsBrowse);
    // A field can be written only after Edit or Append has left the browse state.
    EXPECT_THROW(ds.FieldByName("USUARIO").setAsString("X"), EDatabaseError);   // not editing

    ds.Edit();   // empty: becomes an insert
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 1);   // the new-row handler ran
    // Values set by the new-row handler do not count as a modification by the user.
    EXPECT_FALSE(ds.Modified());
    // A refused Post keeps the row in insert state, so the missing value can be filled in and the
    // same row posted again, as happens next.
    EXPECT_THROW(ds.Post(), EDatabaseError);   // USUARIO is required
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("USUARIO").setAsString(QStringLiteral("ANA"));
    ds.Post();
    addUsuario(ds, QStringLiteral("BIA"));
    EXPECT_EQ(ds.RecordCount(), 2);
    // Both rows are still pending inserts; nothing has been applied.
    EXPECT_EQ(ds.ChangeCount(), 2);

    ds.First();
    ds.Edit();
    ds.FieldByName("USUARIO").setAsString(QStringLiteral("ANINHA"));
    // OldValue is the value before this edit began, even though the row itself has never reached
    // the database.
    EXPECT_EQ(ds.FieldByName("USUARIO").OldValue().toString(), QStringLiteral("ANA"));
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("USUARIO").AsString(), QStringLiteral("ANA"));

    ds.Append();
    ds.Cancel();   // a cancelled insert leaves nothing behind
    EXPECT_EQ(ds.RecordCount(), 2);

    // The edited row is the last one, so Next has no row to go to. The edit is posted all the same
    // and BEATRIZ stays current.
    ds.Last();
    ds.Edit();
    ds.FieldByName("USUARIO").setAsString(QStringLiteral("BEATRIZ"));
    ds.Next();   // moving posts the edit
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("USUARIO").AsString(), QStringLiteral("BEATRIZ"));
    ds.First();
    // The log shrinks from two changes to one instead of growing to three, because the delete
    // cancels the pending insert of ANA. The earlier edit of BIA was folded into her insert and
    // adds no entry of its own.
    ds.Delete();   // an insert never applied just goes away
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.FieldByName("USUARIO").Size(), 20);
    ds.Edit();
    // 25 characters go in and 20 come out, without an exception.
    ds.FieldByName("USUARIO").setAsString(QString(25, QLatin1Char('X')));
    EXPECT_EQ(ds.FieldByName("USUARIO").AsString().size(), 20);   // cut to the field's size
    ds.Cancel();
}

TEST_F(DataSetTest, ChangeLogIsAppliedByKeyToTheHandlersTable)
{
    ClientDataSet ds;
    setUpUsuarios(ds);
    ds.Open();
    for (const char *n : {"ANA", "BIA", "CAIO"})
        addUsuario(ds, QString::fromLatin1(n));
    // ApplyUpdates returns the number of failed changes, and its argument is how many failures are
    // tolerated; 0 makes the batch all or nothing. On success the log is emptied.
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(count("select count(*) from usuarios"), 3);

    // Another register changes another column of the same row: the key-only update of ours
    // writes only the column we changed.
    auto other = db->connect();
    // This query is bound to a second connection, so the dataset knows nothing of the change and
    // still holds its old copy of the row.
    SqlQuery q(other.get());
    q.setSQL(QStringLiteral("update usuarios set funcao = 'CAIXA' where usuario = 'BIA'"));
    q.ExecSQL();

    // Fatal on a miss, because Locate would leave the cursor where it was and the edit would hit
    // another row.
    ASSERT_TRUE(ds.Locate("USUARIO", QStringLiteral("BIA")));
    ds.Edit();
    // The table spells this column NOME_USUAIO too, so field names and SQL must use the same
    // spelling.
    ds.FieldByName("NOME_USUAIO").setAsString(QStringLiteral("Beatriz"));
    ds.Post();
    ASSERT_TRUE(ds.Locate("USUARIO", QStringLiteral("CAIO")));
    ds.Delete();
    // One update for BIA and one delete for CAIO. Both rows were applied earlier, so neither
    // change can be folded into an insert.
    EXPECT_EQ(ds.ChangeCount(), 2);
    EXPECT_EQ(ds.ApplyUpdates(0), 0);

    SqlQuery check;
    check.setSQL(QStringLiteral("select usuario, nome_usuaio, funcao from usuarios order by id"));
    check.Open();
    ASSERT_EQ(check.RecordCount(), 2);
    // The rows are ordered by id, so one step past ANA reaches BIA. Her row must hold both our
    // name and the FUNCAO set by the other connection.
    check.Next();
    EXPECT_EQ(check.FieldByName("NOME_USUAIO").AsString(), QStringLiteral("Beatriz"));
    EXPECT_EQ(check.FieldByName("FUNCAO").AsString(), QStringLiteral("CAIXA"));
}

TEST_F(DataSetTest, JoinedColumnsAreNeverWritten)
{
    SqlQuery seed;
    // The company row goes in first; without it the inner join below would return nothing to edit.
    seed.setSQL(QStringLiteral("insert into empresa (id, razao_social) values (1, 'LOJA')"));
    seed.ExecSQL();
    seed.setSQL(QStringLiteral("insert into dados_pdv (caixa, descricao, idempresa) values ('001', 'CAIXA', 1)"));
    seed.ExecSQL();
    ClientDataSet ds;
    ds.SQL << QStringLiteral("select p.*, e.razao_social from dados_pdv p")
           << QStringLiteral("join empresa e on e.id = p.idempresa");
    // The handler names the one table that is written. RAZAO_SOCIAL comes from the other side of
    // the join and therefore loses its update flag.
    ds.OnGetTableName = [] { return QStringLiteral("DADOS_PDV"); };
    ds.Open();
    EXPECT_FALSE(ds.FieldByName("RAZAO_SOCIAL").providerFlags().testFlag(pfInUpdate));

    // A column name that repeats gets a suffix, as the fiscal records expect (COO_1, CCF_1).
    SqlQuery dup;
    // The first occurrence keeps its plain name and the repeats are numbered from 1, so the third
    // column becomes IDEMPRESA_2.
    dup.setSQL(QStringLiteral("select p.idempresa, e.id as idempresa, e.id as idempresa from dados_pdv p join empresa e on e.id = p.idempresa"));
    dup.Open();
    QStringList names;
    for (const Field *f : dup.Fields())
        names << f->FieldName();
    EXPECT_EQ(names, (QStringList{"IDEMPRESA", "IDEMPRESA_1", "IDEMPRESA_2"}));
    ds.Edit();
    ds.FieldByName("DESCRICAO").setAsString(QStringLiteral("FRENTE"));
    // The joined field accepts the edit in memory, but its new value is left out of the update
    // without an error. The row still applies because DESCRICAO changed too.
    ds.FieldByName("RAZAO_SOCIAL").setAsString(QStringLiteral("OUTRA"));
    ds.Post();
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    SqlQuery q;
    // Read back from the tables, since the dataset itself would still show OUTRA.
    q.setSQL(QStringLiteral("select e.razao_social, p.descricao from dados_pdv p join empresa e on e.id = p.idempresa"));
    q.Open();
    EXPECT_EQ(q.FieldByName("RAZAO_SOCIAL").AsString(), QStringLiteral("LOJA"));
    EXPECT_EQ(q.FieldByName("DESCRICAO").AsString(), QStringLiteral("FRENTE"));
}

TEST_F(DataSetTest, RejectedChangesAreReportedAndStayInTheLog)
{
    ClientDataSet ds;
    setUpUsuarios(ds);
    ds.Open();
    addUsuario(ds, QStringLiteral("ANA"));
    ASSERT_EQ(ds.ApplyUpdates(0), 0);

    // The row vanished under us: the update names no row.
    auto other = db->connect();
    // The delete runs on another connection; the dataset keeps its copy in memory, which is why
    // Edit below still succeeds.
    SqlQuery del(other.get());
    del.setSQL(QStringLiteral("delete from usuarios"));
    del.ExecSQL();
    ds.Edit();
    ds.FieldByName("FUNCAO").setAsString(QStringLiteral("GERENTE"));
    ds.Post();
    // A valid insert is queued next to the update that must fail. With no failures tolerated, the
    // single error also holds back BIA: one error reported, two changes still pending, no row in
    // the table.
    addUsuario(ds, QStringLiteral("BIA"));
    EXPECT_EQ(ds.ApplyUpdates(0), 1);
    ASSERT_EQ(ds.ApplyErrors().size(), 1);
    EXPECT_TRUE(ds.ApplyErrors()[0].contains(QStringLiteral("Registro não encontrado ou alterado por outro usuário")));
    EXPECT_EQ(ds.ChangeCount(), 2);                            // nothing merged
    EXPECT_EQ(count("select count(*) from usuarios"), 0);      // and nothing written

    // A table without a key cannot be written by key.
    conn->ExecuteDirect(QStringLiteral("create table SEM_CHAVE (A integer)"));
    ClientDataSet nk;
    nk.setSQL(QStringLiteral("select * from sem_chave"));
    nk.Open();
    nk.Append();
    nk.FieldByName("A").setAsInteger(1);
    nk.Post();
    EXPECT_EQ(nk.ApplyUpdates(0), 0);   // inserts need no key
    // The insert was applied and merged, so this edit is logged as a real update. That needs a key
    // to find its row, and the table has none.
    nk.Edit();
    nk.FieldByName("A").setAsInteger(2);
    nk.Post();
    EXPECT_EQ(nk.ApplyUpdates(0), 1);
    EXPECT_TRUE(nk.ApplyErrors()[0].contains(QStringLiteral("nenhuma chave definida")));
}

TEST_F(DataSetTest, EventsRunWhereTheDataModulesExpectThem)
{
    ClientDataSet ds;
    setUpUsuarios(ds);
    ds.addCalcField(QStringLiteral("ROTULO"), ftString, 40);
    int scrolls = 0, applied = 0;
    // Counts how often the current row is announced; opening the dataset must do so once.
    ds.AfterScroll = [&](DataSet &) { ++scrolls; };
    ds.OnCalcFields = [](DataSet &d) {
        d.FieldByName("ROTULO").setAsString(d.FieldByName("USUARIO").AsString() + QStringLiteral("/")
                                            + d.FieldByName("ID").AsString());
    };
    // The handler runs before the row is stored, so it can refuse the post by throwing or still
    // change fields. FUNCAO set here belongs to the posted row.
    ds.BeforePost = [](DataSet &d) {
        if (d.FieldByName("USUARIO").AsString().isEmpty())
            throw EAbort();
        d.FieldByName("FUNCAO").setAsString(QStringLiteral("POSTADO"));
    };
    ds.AfterApplyUpdates = [&](DataSet &) { ++applied; };
    ds.Open();
    EXPECT_EQ(scrolls, 1);
    addUsuario(ds, QStringLiteral("ANA"));
    EXPECT_EQ(ds.FieldByName("FUNCAO").AsString(), QStringLiteral("POSTADO"));
    // The label is computed from the posted values: name ANA and generated ID 1.
    EXPECT_EQ(ds.FieldByName("ROTULO").AsString(), QStringLiteral("ANA/1"));
    EXPECT_EQ(ds.FieldByName("ROTULO").fieldKind(), fkCalculated);
    // No handler fills USUARIO, so BeforePost finds it empty and aborts. EAbort reaches the
    // caller, and the row has to be cancelled explicitly.
    ds.Append();
    EXPECT_THROW(ds.Post(), EAbort);
    EXPECT_EQ(ds.State(), dsInsert);   // the rule stopped the post
    ds.Cancel();
    ds.ApplyUpdates(0);
    // The event fires once per ApplyUpdates call.
    EXPECT_EQ(applied, 1);
    ds.Close();
    // ROTULO is not a column of the table, so after reopening its value can only come from running
    // the handler on the fetched row.
    ds.Open();
    EXPECT_EQ(ds.FieldByName("ROTULO").AsString(), QStringLiteral("ANA/1"));   // calculated on fetch too

    // A new-row handler that fails (a missing generator) leaves no row behind.
    ClientDataSet bad;
    bad.setSQL(QStringLiteral("select * from usuarios"));
    bad.OnNewRecord = [](DataSet &d) { d.FieldByName("ID").setAsInteger(GeraIDTabela(QStringLiteral("SEM_GERADOR"))); };
    bad.Open();
    const int before = bad.RecordCount();
    // The exception of the handler comes out of Append itself. The half-made row is removed and
    // the dataset returns to browse, so the caller has nothing to cancel.
    EXPECT_THROW(bad.Append(), EDatabaseError);
    EXPECT_EQ(bad.State(), dsBrowse);
    EXPECT_EQ(bad.RecordCount(), before);
}

TEST_F(DataSetTest, SortLocateAndBookmarksInMemory)
{
    ClientDataSet ds;
    // Field definitions come first; CreateDataSet then builds and opens the dataset from them,
    // without SQL or a connection.
    ds.addFieldDef(QStringLiteral("NOME"), ftString, 20);
    ds.addFieldDef(QStringLiteral("VALOR"), ftFloat);
    ds.addFieldDef(QStringLiteral("DATA"), ftDate);
    ds.CreateDataSet();
    struct Row { const char *nome; double valor; QDate data; };
    // Two rows share the name Ana with different values, and bruno has no date. These supply the
    // tie and the null that the sorts below depend on.
    const Row rows[] = {{"carla", 10.5, {2024, 3, 1}}, {"Ana", 2, {2023, 1, 1}}, {"bruno", 7.25, {}}, {"Ana", 1, {2025, 5, 5}}};
    for (const Row &r : rows) {
        ds.Append();
        ds.FieldByName("NOME").setAsString(QString::fromUtf8(r.nome));
        ds.FieldByName("VALOR").setAsFloat(r.valor);
        // An invalid date is skipped, which leaves the field null.
        if (r.data.isValid())
            ds.FieldByName("DATA").setValue(r.data);
        ds.Post();
    }
    auto order = [&](const char *field) {
        QStringList out;
        // The walk ends with the cursor past the last row, so code that follows must position
        // itself again.
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(field).AsString();
        return out;
    };
    ds.setIndexFieldNames(QStringLiteral("VALOR"));
    // The values sort as numbers; as text, "10,5" would come before "2". AsString writes the
    // decimal comma.
    EXPECT_EQ(order("VALOR"), (QStringList{"1", "2", "7,25", "10,5"}));
    // The second field decides between equal names, so Ana with 1 precedes Ana with 2.
    ds.setIndexFieldNames(QStringLiteral("NOME;VALOR"));
    EXPECT_EQ(order("VALOR"), (QStringList{"1", "2", "7,25", "10,5"}));
    EXPECT_EQ(order("NOME"), (QStringList{"Ana", "Ana", "bruno", "carla"}));
    ds.setIndexFieldNames(QStringLiteral("DATA"));   // nulls first
    // bruno has no date and leads, followed by 2023, 2024 and 2025.
    EXPECT_EQ(order("NOME"), (QStringList{"bruno", "Ana", "carla", "Ana"}));
    ds.setIndexFieldNames(QString());   // back to arrival order
    EXPECT_EQ(order("NOME"), (QStringList{"carla", "Ana", "bruno", "Ana"}));

    // "BRU" finds "bruno" only with both options: one ignores case, the other accepts a prefix.
    // The same search without options fails below.
    EXPECT_TRUE(ds.Locate("NOME", QStringLiteral("BRU"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(ds.FieldByName("VALOR").AsFloat(), 7.25);
    EXPECT_FALSE(ds.Locate("NOME", QStringLiteral("BRU")));
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), QStringLiteral("bruno"));   // a miss does not move
    // Values pair with the field names in order. The first Ana has value 2, so the search must go
    // on to row 4.
    EXPECT_TRUE(ds.Locate("NOME;VALOR", {QStringLiteral("Ana"), 1.0}));
    EXPECT_EQ(ds.RecNo(), 4);
    const Bookmark b = ds.GetBookmark();
    ds.First();
    ds.GotoBookmark(b);
    EXPECT_EQ(ds.RecNo(), 4);
    EXPECT_EQ(RetornaQuantRegistros(ds), 4);
    // RetornaQuantRegistros leaves the dataset on the first row, so a caller that needs its
    // position must save a bookmark beforehand.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_THROW(ds.ApplyUpdates(0), EDatabaseError);   // no provider

    // A sorted dataset keeps its order as rows are posted.
    ds.setIndexFieldNames(QStringLiteral("VALOR"));
    ds.Append();
    ds.FieldByName("NOME").setAsString(QStringLiteral("zeca"));
    ds.FieldByName("VALOR").setAsFloat(5);
    ds.Post();
    // 5 falls between 2 and 7.25, so the new row lands third. The cursor follows the row to its
    // sorted place.
    EXPECT_EQ(ds.RecNo(), 3);
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
}

TEST_F(DataSetTest, ModelAdapterFollowsTheDataSet)
{
    ClientDataSet ds;
    setUpUsuarios(ds);
    ds.Open();
    // Visibility and label are set before the model is created, and the model takes both over: a
    // hidden field gets no column at all.
    ds.FieldByName("SENHA").setVisible(false);
    ds.FieldByName("USUARIO").setDisplayLabel(QStringLiteral("Usuário"));
    DataSetModel model(&ds);
    // The spies are attached before any row is added, since a spy records only signals sent after
    // its creation.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy current(&model, &DataSetModel::currentRowChanged);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), ds.FieldCount() - 1);
    // Hidden fields shift the model's columns against the dataset's fields, so columns are looked
    // up by name; -1 means the field is not shown.
    const int colUsuario = model.columnOf(QStringLiteral("USUARIO"));
    EXPECT_EQ(model.headerData(colUsuario, Qt::Horizontal).toString(), QStringLiteral("Usuário"));
    EXPECT_EQ(model.columnOf(QStringLiteral("SENHA")), -1);

    addUsuario(ds, QStringLiteral("ANA"));
    addUsuario(ds, QStringLiteral("BIA"));
    EXPECT_EQ(inserted.count(), 2);
    // Only a lower bound, because the number of change signals depends on how many fields are
    // written while a row is filled.
    EXPECT_GE(changed.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, colUsuario)).toString(), QStringLiteral("BIA"));

    // Editing a cell edits the dataset row; selecting a row moves the dataset.
    EXPECT_TRUE(model.setData(model.index(0, colUsuario), QStringLiteral("ANINHA")));
    EXPECT_EQ(ds.State(), dsEdit);
    // The dataset stood on BIA; setData first moved it to the row of the cell. Model rows count
    // from 0 and RecNo from 1, so row 0 is record 1.
    EXPECT_EQ(ds.RecNo(), 1);
    model.setCurrentRow(1);   // posts the edit on the way
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(current.last().at(0).toInt(), 1);
    EXPECT_EQ(model.data(model.index(0, colUsuario)).toString(), QStringLiteral("ANINHA"));
    const int colTipo = model.columnOf(QStringLiteral("TIPO_USUARIO"));
    // Text that does not convert is turned into a false result instead of an exception, as Qt
    // views expect from setData.
    EXPECT_FALSE(model.setData(model.index(0, colTipo), QStringLiteral("abc")));   // not a number

    // Attached only now so that it counts the sort alone. Sorting moves rows everywhere, and the
    // model announces it as one reset.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    ds.setIndexFieldNames(QStringLiteral("USUARIO"));
    EXPECT_EQ(reset.count(), 1);
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DataSetTest, OpensTenThousandRowsAndAppliesAThousandInserts)
{
    // Timing lives in bench/; this checks that a large open and a large apply are complete.
    conn->ExecuteDirect(QStringLiteral("create table T_CARGA (ID integer not null primary key, NOME varchar(40), VALOR double precision)"));
    // The loop runs inside the server, so the 10000 rows with IDs 0 to 9999 are created by one
    // statement.
    conn->ExecuteDirect(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < 10000) do begin"
        " insert into T_CARGA values (:i, 'nome ' || :i, :i * 1.5); i = i + 1; end end"));
    ClientDataSet ds;
    ds.setSQL(QStringLiteral("select * from t_carga"));
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 10000);
    for (int i = 0; i < 1000; ++i) {
        ds.Append();
        // IDs start at 20000, well beyond the loaded 9999, so no insert can break the primary key.
        // With no new-row handler, the ID must be set here.
        ds.FieldByName("ID").setAsInteger(20000 + i);
        ds.FieldByName("NOME").setAsString(QStringLiteral("novo %1").arg(i));
        ds.FieldByName("VALOR").setAsFloat(i);
        ds.Post();
    }
    EXPECT_EQ(ds.ApplyUpdates(0), 0);
    EXPECT_EQ(count("select count(*) from t_carga"), 11000);
}

} // namespace

// Uses no fixture, as the conversions work on an in-memory dataset and need no database.
TEST(DataSetConversionTest, NumbersOutOfRangeRaiseInsteadOfWrapping)
{
    ClientDataSet ds;
    ds.addFieldDef(QStringLiteral("VALOR"), ftFloat);
    ds.addFieldDef(QStringLiteral("GRANDE"), ftLargeint);
    ds.addFieldDef(QStringLiteral("N"), ftInteger);
    ds.CreateDataSet();
    ds.Append();
    struct Caso { const char *nome; double valor; };
    // The int range is -2147483648 to 2147483647, so the last value lies just one below it.
    // Converting such a double directly would be undefined in C++, hence the range must be checked
    // before the cast.
    const Caso grandes[] = {{"past int", 3e9}, {"far past", 1e300}, {"below int", -2147483649.0}};
    for (const Caso &c : grandes) {
        SCOPED_TRACE(c.nome);
        ds.FieldByName("VALOR").setAsFloat(c.valor);
        EXPECT_THROW(ds.FieldByName("VALOR").AsInteger(), EConvertError);
    }
    // 1e300 exceeds even 64 bits and has no meaning as a date either.
    ds.FieldByName("VALOR").setAsFloat(1e300);
    EXPECT_THROW(ds.FieldByName("VALOR").AsLargeInt(), EConvertError);
    EXPECT_THROW(ds.FieldByName("VALOR").AsDateTime(), EConvertError);   // the fuzz-found case
    // The largest int itself must still convert, which guards the range check against being one
    // too strict.
    ds.FieldByName("VALOR").setAsFloat(2147483647.0);
    EXPECT_EQ(ds.FieldByName("VALOR").AsInteger(), 2147483647);
    // Five thousand million fits the 64-bit field and fails only when read as an int. The integer
    // field N refuses the same value on writing, so it never holds a truncated number.
    ds.FieldByName("GRANDE").setValue(qlonglong(5000000000LL));
    EXPECT_THROW(ds.FieldByName("GRANDE").AsInteger(), EConvertError);
    EXPECT_THROW(ds.FieldByName("N").setValue(qlonglong(5000000000LL)), EConvertError);
    EXPECT_THROW(ds.FieldByName("N").setValue(1e12), EConvertError);
}
