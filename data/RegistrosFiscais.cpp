/*
 * Checks the MD5 stamp that fiscal rows carry in MD5REGISTRO, and writes the daily payment totals
 * and the Z reductions with that stamp. The check picks a query by kind, finds the row and
 * recomputes its stamp; the writers compute the stamp in a BeforePost handler, after the other
 * fields are filled in. A reduction becomes one registro60m row plus registro60a totalisers tied
 * to it by ID_REG60M, all under one transaction. PrimeiroCOODoDia only reads: it works from the
 * previous reduction or, failing that, from the day's own documents.
 */
#include "data/RegistrosFiscais.h"
#include "data/Repeticao.h"

#include "data/ClientDataSet.h"
#include "data/DmAuxiliar.h"
#include "data/FbConnection.h"
#include "data/Library.h"
#include "data/SqlQuery.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

#include <memory>

namespace {

// One way of reaching a stamped row. When chave1 is set, :pID is the id of the parent (order or
// reduction), so the query may bring several rows and pID1 selects among them.
struct Consulta
{
    const char *sql;
    const char *chave1;   // the column that must equal pID1, or null: the first row
};

// The rows each kind reads; the row checked is named by pID1 where the kind has one.
const Consulta *consultaDoTipo(int pTipo)
{
    // The position in this array is the kind number callers pass, so a new kind goes at the end
    // and the existing entries keep their places.
    static const Consulta tipos[] = {
        {"select * from pedido where pedido.id = :pID", nullptr},
        {"select * from pedido_itens where pedido_itens.idpedido = :pID", "ID"},
        {"select * from produtos where produtos.id = :pID", nullptr},
        {"select * from produtos where produtos.id = :pID", nullptr},
        {"select * from dados_tecnicos", nullptr},
        {"select * from registro60m where registro60m.id = :pID", nullptr},
        {"select * from registro60a where registro60a.id_reg60m = :pID", "ID"},
        {"select * from controledocecf where controledocecf.id = :pID", nullptr},
        {"select * from pedido_formapag where pedido_formapag.idpedido = :pID", "ID"},
        {"select * from abastecimentos where abastecimentos.id = :pID", nullptr},
        {"select * from paf_registro_a2 a where a.id = :pID", nullptr},
    };
    // The eleven entries answer to kinds 0 to 10; anything outside gives null, which the caller
    // turns into a failed check.
    if (pTipo < 0 || pTipo >= int(std::size(tipos)))
        return nullptr;
    return &tipos[pTipo];
}

} // namespace

// Runs the query of the kind, stops on the wanted row and compares its stored stamp with one
// computed afresh from that row.
bool VerificaMD5Registro(int pTipo, int pID, int pID1)
{
    const Consulta *c = consultaDoTipo(pTipo);
    if (!c)
        return false;
    SqlQuery q;
    q.setSQL(QString::fromLatin1(c->sql));
    // The query of kind 4 has no :pID, so there is nothing to set for it.
    if (pTipo != 4)
        q.ParamByName(QStringLiteral("pID")).setAsInteger(pID);
    q.Open();
    if (q.IsEmpty())
        return false;
    if (c->chave1) {
        bool achou = false;
        // The break leaves the cursor on the matching row, and the stamp at the end is computed
        // from the row the cursor is on. For kind 6 with pID 12 and pID1 40, the rows of reduction
        // 12 are walked until the one with ID 40.
        for (q.First(); !q.Eof(); q.Next())
            if (q.FieldByName(QString::fromLatin1(c->chave1)).AsInteger() == pID1) {
                achou = true;
                break;
            }
        if (!achou)
            return false;
    }
    const Field *md5 = q.FindField(QStringLiteral("MD5REGISTRO"));
    if (!md5)
        return false;
    // The stored text is trimmed so that column padding does not make equal stamps differ.
    return md5->AsString().trimmed() == GeraMD5Registro(q);
}

// Finds the id of the day's total first, opens the dataset on that id alone, then adds a row or
// edits the one found before changing VALOR and saving.
bool GravaRegistroA2(const QDate &DataMov, const QString &Descricao, int Cod_Tipo, double Valor, bool Somar)
{
    // Uses the shared data module when it exists; otherwise a temporary one lives just long enough
    // for this lookup.
    const int id = DmAuxiliar ? DmAuxiliar->RetornaIDA2Movimento(Descricao, Cod_Tipo, DataMov) : [&] {
        TDmAuxiliar aux;
        return aux.RetornaIDA2Movimento(Descricao, Cod_Tipo, DataMov);
    }();
    ClientDataSet a2;
    a2.Name = QStringLiteral("CdsRegistroA2");
    a2.OnGetTableName = [] { return QStringLiteral("PAF_REGISTRO_A2"); };
    a2.SQL = QStringList{QStringLiteral("select * from PAF_REGISTRO_A2 a"), QStringLiteral("where a.id = :pID")};
    a2.ParamByName(QStringLiteral("pID")).setAsInteger(id);
    // These defaults run on Append, before the fields are set below. VALOR must start at zero
    // because the sum further down reads it back even on a new row.
    a2.OnNewRecord = [](DataSet &ds) {
        ds.FieldByName(QStringLiteral("ID")).setAsInteger(GeraIDTabela(QStringLiteral("PAF_REGISTRO_A2")));
        ds.FieldByName(QStringLiteral("DATA_MOVIMENTO")).setAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
        ds.FieldByName(QStringLiteral("VALOR")).setAsFloat(0);
    };
    // Runs at the post, once VALOR has its final figure; a stamp computed earlier would not match
    // the stored row.
    a2.BeforePost = [](DataSet &ds) { ds.FieldByName(QStringLiteral("MD5REGISTRO")).setAsString(GeraMD5Registro(ds)); };
    a2.Open();
    if (a2.IsEmpty()) {
        a2.Append();
        // The total belongs to the day it was asked for, which is today for every caller.
        a2.FieldByName(QStringLiteral("DATA_MOVIMENTO")).setAsDateTime(QDateTime(DataMov, QTime(0, 0)));
        a2.FieldByName(QStringLiteral("DESCRICAO")).setAsString(Descricao);
        a2.FieldByName(QStringLiteral("COD_TIPO")).setAsInteger(Cod_Tipo);
    } else {
        a2.Edit();
    }
    // One line serves both the new and the existing row. With 100 stored and Valor 30, Somar gives
    // 130 and its absence 70; on a new row, subtracting 30 leaves -30.
    Field &valor = a2.FieldByName(QStringLiteral("VALOR"));
    valor.setAsFloat(valor.AsFloat() + (Somar ? Valor : -Valor));
    return GravaDataSet(a2);
}

namespace {

// Prepares a dataset for inserting stamped rows into the given table, which must have ID and
// MD5REGISTRO columns.
void preparaTabela(ClientDataSet &ds, const char *nome, const char *tabela)
{
    ds.Name = QString::fromLatin1(nome);
    const QString t = QString::fromLatin1(tabela);
    // The handler outlives this call, so it captures its own copy of the table name.
    ds.OnGetTableName = [t] { return t; };
    // No row: the dataset only takes the new ones, with the table's columns in their order.
    ds.SQL = QStringList{QStringLiteral("select * from %1 where id = -1").arg(t)};
    ds.BeforePost = [](DataSet &d) { d.FieldByName(QStringLiteral("MD5REGISTRO")).setAsString(GeraMD5Registro(d)); };
    ds.Open();
}

} // namespace

// Tries the reduction before this one first, and searches the day's documents only when that gives
// no usable number.
int PrimeiroCOODoDia(const ReducaoZRegistro &z)
{
    {
        SqlQuery q;
        // The previous reduction has a CRZ one lower. For crz 120 the row with 119 is read, and a
        // coo_final of 4510 there gives 4511; a final COO of zero or null falls through to the
        // search below.
        q.setSQL(QStringLiteral("select first 1 coo_final from registro60m where seriaecf = :pSerie and contador_reducao = :pCRZ "
                                "order by id"));
        q.ParamByName(QStringLiteral("pSerie")).setAsString(z.serial.trimmed());
        q.ParamByName(QStringLiteral("pCRZ")).setAsInteger(z.crz - 1);
        q.Open();
        if (!q.IsEmpty() && q.Fields()[0]->AsInteger() > 0)
            return q.Fields()[0]->AsInteger() + 1;
    }
    // Takes the lowest positive COO of the day from the printer's orders and the register's
    // control documents together. The pFinal limit leaves out numbers above the reduction's own
    // last COO.
    SqlQuery q;
    q.setSQL(QStringLiteral("select min(d.coo) from (select p.coo from pedido p "
                            "where trim(p.numserieecf) = cast(:pSerie as varchar(100)) and p.coo > 0 "
                            "and cast(p.data_entrega as date) = cast(:pDia as date) "
                            "union all select c.coo from controledocecf c where c.caixa = :pCaixa and c.coo > 0 "
                            "and cast(c.data as date) = cast(:pDia as date)) d where d.coo <= :pFinal"));
    q.ParamByName(QStringLiteral("pSerie")).setAsString(z.serial.trimmed());
    q.ParamByName(QStringLiteral("pDia")).setAsDateTime(QDateTime(z.movimento, QTime(0, 0)));
    q.ParamByName(QStringLiteral("pCaixa")).setAsString(z.caixa);
    q.ParamByName(QStringLiteral("pFinal")).setAsInteger(z.cooFinal);
    q.Open();
    // min() brings one row even when no document matched, with a null in it, so the null test is
    // what yields 0.
    return q.IsEmpty() || q.Fields()[0]->IsNull() ? 0 : q.Fields()[0]->AsInteger();
}

// Returns the existing id when the printer and CRZ are already recorded; otherwise writes the
// header row, then the totalisers, and commits both at the end.
int GravaReducaoZ(const ReducaoZRegistro &z)
{
    {
        // This lookup comes before the transaction is started, so a repeated call writes nothing
        // and returns the first recorded id.
        SqlQuery q;
        q.setSQL(QStringLiteral("select first 1 id from registro60m where seriaecf = :pSerie and contador_reducao = :pCRZ "
                                "order by id"));
        q.ParamByName(QStringLiteral("pSerie")).setAsString(z.serial.trimmed());
        q.ParamByName(QStringLiteral("pCRZ")).setAsInteger(z.crz);
        q.Open();
        if (!q.IsEmpty())
            return q.Fields()[0]->AsInteger();
    }
    const QDateTime dia(z.movimento, QTime(0, 0));
    const QTime t = z.emissao.time();
    const QDateTime emissao(z.emissao.date(), QTime(0, 0));
    // The time of day alone, as the other fiscal tables keep it.
    const QDateTime hora(QDate(1899, 12, 30), QTime(t.hour(), t.minute(), t.second()));
    TransacaoBD tr = IniciaTransacao();
    GravacaoDesfeitaPeloChamador dono;
    ClientDataSet m;
    preparaTabela(m, "Cds60M", "REGISTRO60M");
    // The id is taken up front because each totaliser row below needs it as ID_REG60M, and it is
    // also the return value.
    const int id = GeraIDTabela(QStringLiteral("REGISTRO60M"));
    m.Append();
    m.FieldByName(QStringLiteral("ID")).setAsInteger(id);
    m.FieldByName(QStringLiteral("DATA_EMISSAO")).setAsDateTime(emissao);
    m.FieldByName(QStringLiteral("HORA_EMISSAO")).setAsDateTime(hora);
    m.FieldByName(QStringLiteral("DATA_MOVIMENTO")).setAsDateTime(dia);
    m.FieldByName(QStringLiteral("SERIAECF")).setAsString(z.serial.trimmed());
    m.FieldByName(QStringLiteral("CONTADOR_REINICIO")).setAsInteger(z.cro);
    m.FieldByName(QStringLiteral("CONTADOR_REDUCAO")).setAsInteger(z.crz);
    m.FieldByName(QStringLiteral("COO_INICIAL")).setAsInteger(z.cooInicial);
    m.FieldByName(QStringLiteral("COO_FINAL")).setAsInteger(z.cooFinal);
    m.FieldByName(QStringLiteral("VENDA_BRUTA")).setAsFloat(z.vendaBruta);
    m.FieldByName(QStringLiteral("GRANDE_TOTAL")).setAsFloat(z.grandeTotal);
    m.FieldByName(QStringLiteral("CAIXA")).setAsString(z.caixa);
    m.FieldByName(QStringLiteral("IDEMPRESA")).setAsInteger(z.idEmpresa);
    m.FieldByName(QStringLiteral("SINCRONIZADO")).setAsString(QStringLiteral("N"));
    m.FieldByName(QStringLiteral("AUTOMATICA")).setAsString(QStringLiteral("N"));
    if (!GravaDataSet(m))
        return 0;
    ClientDataSet a;
    preparaTabela(a, "Cds60A", "REGISTRO60A");
    // Each Post fires BeforePost, so every totaliser gets its own stamp; the rows are then saved
    // together by the single GravaDataSet after the loop.
    for (const auto &t : z.totalizadores) {
        a.Append();
        a.FieldByName(QStringLiteral("ID")).setAsInteger(GeraIDTabela(QStringLiteral("REGISTRO60A")));
        a.FieldByName(QStringLiteral("ID_REG60M")).setAsInteger(id);
        a.FieldByName(QStringLiteral("ALIQUOTA_TRIB")).setAsString(t.first);
        a.FieldByName(QStringLiteral("TOTALIZADOR")).setAsFloat(t.second);
        a.FieldByName(QStringLiteral("CAIXA")).setAsString(z.caixa.left(3));
        a.FieldByName(QStringLiteral("DATA_EMISSAO")).setAsDateTime(emissao);
        a.FieldByName(QStringLiteral("HORA_EMISSAO")).setAsDateTime(hora);
        a.FieldByName(QStringLiteral("DATA_MOVIMENTO")).setAsDateTime(dia);
        a.FieldByName(QStringLiteral("SERIAECF")).setAsString(z.serial.trimmed());
        a.FieldByName(QStringLiteral("CONTADOR_REINICIO")).setAsInteger(z.cro);
        a.FieldByName(QStringLiteral("CONTADOR_REDUCAO")).setAsInteger(z.crz);
        a.Post();
    }
    // A reduction without totalisers is valid: there is nothing to save here and the header row
    // goes on to the commit alone.
    if (!z.totalizadores.isEmpty() && !GravaDataSet(a))
        return 0;
    // Nothing is final until this commit, so a failure here is reported to the operator and gives
    // 0 even though both saves succeeded.
    try {
        tr->Commit();
    } catch (const Exception &e) {
        ShowError(QStringLiteral("A Redução Z não foi gravada: ") + TextoOperador(e));
        return 0;
    }
    return id;
}
