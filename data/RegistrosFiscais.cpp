#include "data/RegistrosFiscais.h"

#include "data/ClientDataSet.h"
#include "data/DmAuxiliar.h"
#include "data/Library.h"

#include <memory>

namespace {

struct Consulta
{
    const char *sql;
    const char *chave1;   // the column that must equal pID1, or null: the first row
};

// The rows each kind reads; the row checked is named by pID1 where the kind has one.
const Consulta *consultaDoTipo(int pTipo)
{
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
    if (pTipo < 0 || pTipo >= int(std::size(tipos)))
        return nullptr;
    return &tipos[pTipo];
}

} // namespace

bool VerificaMD5Registro(int pTipo, int pID, int pID1)
{
    const Consulta *c = consultaDoTipo(pTipo);
    if (!c)
        return false;
    SqlQuery q;
    q.setSQL(QString::fromLatin1(c->sql));
    if (pTipo != 4)
        q.ParamByName(QStringLiteral("pID")).setAsInteger(pID);
    q.Open();
    if (q.IsEmpty())
        return false;
    if (c->chave1) {
        bool achou = false;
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
    return md5->AsString().trimmed() == GeraMD5Registro(q);
}

bool GravaRegistroA2(const QDate &DataMov, const QString &Descricao, int Cod_Tipo, double Valor, bool Somar)
{
    const int id = DmAuxiliar ? DmAuxiliar->RetornaIDA2Movimento(Descricao, Cod_Tipo, DataMov) : [&] {
        TDmAuxiliar aux;
        return aux.RetornaIDA2Movimento(Descricao, Cod_Tipo, DataMov);
    }();
    ClientDataSet a2;
    a2.Name = QStringLiteral("CdsRegistroA2");
    a2.OnGetTableName = [] { return QStringLiteral("PAF_REGISTRO_A2"); };
    a2.SQL = QStringList{QStringLiteral("select * from PAF_REGISTRO_A2 a"), QStringLiteral("where a.id = :pID")};
    a2.ParamByName(QStringLiteral("pID")).setAsInteger(id);
    a2.OnNewRecord = [](DataSet &ds) {
        ds.FieldByName(QStringLiteral("ID")).setAsInteger(GeraIDTabela(QStringLiteral("PAF_REGISTRO_A2")));
        ds.FieldByName(QStringLiteral("DATA_MOVIMENTO")).setAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
        ds.FieldByName(QStringLiteral("VALOR")).setAsFloat(0);
    };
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
    Field &valor = a2.FieldByName(QStringLiteral("VALOR"));
    valor.setAsFloat(valor.AsFloat() + (Somar ? Valor : -Valor));
    return GravaDataSet(a2);
}
