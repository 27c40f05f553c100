/*
 * Runs fixed queries for fiscal records and sets up two in-memory lists. The readers hand a
 * statement and its values to abre, which opens the dataset and reports whether it has a row; some
 * go through abreMostrandoErro, which turns a database error into a message and false. Several
 * readers share a dataset, so a call replaces the rows the previous reader left there, and those
 * must be used first. Readers that call abre directly let the exception reach their caller.
 */
#include "data/DmAuxiliar.h"

#include "data/Repeticao.h"
#include "data/Library.h"
#include "platform/Dialogs.h"

TDmAuxiliar *DmAuxiliar = nullptr;

namespace {

// Leaves the dataset open and empty, whether it was closed or already held rows. CreateDataSet
// builds it from its field definitions, so these must be added first.
void criaMemoria(ClientDataSet &cds)
{
    if (!cds.Active())
        cds.CreateDataSet();
    cds.EmptyDataSet();
}

} // namespace

TDmAuxiliar::TDmAuxiliar()
{
    CdsRegistros.Name = QStringLiteral("CdsRegistros");
    CdsRegAuxiliar.Name = QStringLiteral("CdsRegAuxiliar");
    CdsRegAuxiliar1.Name = QStringLiteral("CdsRegAuxiliar1");
    CdsGeral.Name = QStringLiteral("CdsGeral");
    QryAux.Name = QStringLiteral("QryAux");
    CdsRegAuxVP.Name = QStringLiteral("CdsRegAuxVP");
    CdsListaEstoque.Name = QStringLiteral("CdsListaEstoque");

    CdsRegAuxVP.addFieldDef(QStringLiteral("Registro"), ftString, 2);
    CdsRegAuxVP.addFieldDef(QStringLiteral("Total"), ftInteger);
    CdsListaEstoque.addFieldDef(QStringLiteral("IDPRODUTO"), ftInteger);
    CdsListaEstoque.addFieldDef(QStringLiteral("DESCRICAO"), ftString, 50);
    CdsListaEstoque.addFieldDef(QStringLiteral("UNIDADE"), ftString, 3);
    criaMemoria(CdsRegAuxVP);
    criaMemoria(CdsListaEstoque);
}

TDmAuxiliar::~TDmAuxiliar()
{
    // Clears the global pointer only when it refers to this object, so destroying a second
    // instance leaves the first one reachable.
    if (DmAuxiliar == this)
        DmAuxiliar = nullptr;
}

bool TDmAuxiliar::abre(SqlQuery &q, const QString &sql, const std::vector<std::pair<QString, QVariant>> &params)
{
    // The order matters: the query is closed before its text changes, parameters of the previous
    // statement are cleared, and FetchParams sets up the new ones before values are bound by name.
    q.Close();
    q.setSQL(sql);
    q.params().Clear();
    q.FetchParams();
    for (const auto &[nome, valor] : params)
        q.ParamByName(nome).setValue(valor);
    q.Open();
    return !q.IsEmpty();
}

bool TDmAuxiliar::abreMostrandoErro(SqlQuery &q, const QString &sql,
                                    const std::vector<std::pair<QString, QVariant>> &params)
{
    try {
        return abre(q, sql, params);
    } catch (const EDatabaseError &e) {
        // For the caller, false can mean either no rows or a failed query; only the message box
        // tells them apart.
        ShowMessage(TextoOperador(e));
        return false;
    }
}

// --- Sintegra record data ------------------------------------------------------------------------

bool TDmAuxiliar::AbreDadosRegistro50(const QDate &pDatai, const QDate &pDataf)
{
    // CdsRegistros serves records 50, 54, 60M and 61, so the rows of one must be read before the
    // next is opened.
    return abre(CdsRegistros, QStringLiteral("select * from proc_registro_50(:pDatai, :pDataf, :pEmpresa)"),
                {{QStringLiteral("pDatai"), pDatai}, {QStringLiteral("pDataf"), pDataf},
                 {QStringLiteral("pEmpresa"), gIDEmpresa}});
}

bool TDmAuxiliar::AbreDadosRegistro54(const QDate &pDatai, const QDate &pDataf)
{
    return abre(CdsRegistros, QStringLiteral("select * from proc_registro_54(:pDatai, :pDataf, :pEmpresa)"),
                {{QStringLiteral("pDatai"), pDatai}, {QStringLiteral("pDataf"), pDataf},
                 {QStringLiteral("pEmpresa"), gIDEmpresa}});
}

bool TDmAuxiliar::AbreDadosRegistro60M(const QDate &pDatai, const QDate &pDataf)
{
    return abre(CdsRegistros, QStringLiteral("select * from proc_registro_60M(:pDatai, :pDataf, :pEmpresa)"),
                {{QStringLiteral("pDatai"), pDatai}, {QStringLiteral("pDataf"), pDataf},
                 {QStringLiteral("pEmpresa"), gIDEmpresa}});
}

bool TDmAuxiliar::AbreDadosRegistro61(const QDate &pDatai, const QDate &pDataf)
{
    return abre(CdsRegistros, QStringLiteral("select * from proc_registro_61(:pDatai, :pDataf, :pEmpresa)"),
                {{QStringLiteral("pDatai"), pDatai}, {QStringLiteral("pDataf"), pDataf},
                 {QStringLiteral("pEmpresa"), gIDEmpresa}});
}

bool TDmAuxiliar::AbreDadosRegistro60A(int Cd_Reg60m)
{
    // The detail goes to CdsRegAuxiliar, so the 60M rows in CdsRegistros stay open while a caller
    // walks them and asks for the detail of each.
    return abre(CdsRegAuxiliar, QStringLiteral("select * from proc_registro_60A(:pCdReg60m)"),
                {{QStringLiteral("pCdReg60m"), Cd_Reg60m}});
}

bool TDmAuxiliar::AbreDadosRegistro60D(const QDate &DtaEmis)
{
    // CdsRegAuxiliar1 is shared with records 60I and 60R; the 60M and 60A rows are in other
    // datasets and stay open.
    return abreMostrandoErro(CdsRegAuxiliar1, QStringLiteral("select * from proc_registro_60d(:pDataEmis)"),
                             {{QStringLiteral("pDataEmis"), DtaEmis}});
}

bool TDmAuxiliar::AbreDadosRegistro60I(const QDate &DtaEmis)
{
    return abreMostrandoErro(CdsRegAuxiliar1, QStringLiteral("select * from proc_registro_60i(:pDataEmis)"),
                             {{QStringLiteral("pDataEmis"), DtaEmis}});
}

bool TDmAuxiliar::AbreDadosRegistro60R(const QString &pNumSerie, const QDate &pDatai, const QDate &pDataf)
{
    return abreMostrandoErro(CdsRegAuxiliar1,
                             QStringLiteral("select * from PROC_REGISTRO_60R(:pDatai, :pDataf, :pNumSerie)"),
                             {{QStringLiteral("pDatai"), pDatai}, {QStringLiteral("pDataf"), pDataf},
                              {QStringLiteral("pNumSerie"), pNumSerie}});
}

// --- manual notes ----------------------------------------------------------------------------------

bool TDmAuxiliar::AbreDadosReg61R4(const QDate &pDatai, const QDate &pDataf)
{
    // Both ends of the period count. Rows with the same note number, date, customer name and
    // cnpj_cpf are summed: totals 10.00 and 5.50 give one row with valor 15.50. The inner join
    // drops notes whose id_cliente has no contato row.
    return abre(CdsGeral,
                QStringLiteral("select r.num_ordem,r.data_emissao,c.nome,        c.cnpj_cpf,sum(r.total) as valor "
                               "from registro61 r inner join contato c on c.id = r.id_cliente "
                               "where r.data_emissao between :pDatai and :pdataf and r.idempresa = :pEmpresa "
                               "group by r.num_ordem,r.data_emissao,c.nome,          c.cnpj_cpf"),
                {{QStringLiteral("pDatai"), pDatai}, {QStringLiteral("pDataf"), pDataf},
                 {QStringLiteral("pEmpresa"), gIDEmpresa}});
}

bool TDmAuxiliar::AbreDadosReg61R5(const QDate &pDatai, const QDate &pDataf)
{
    // Nothing is summed here. An item whose idproduto is not in produtos is left out by the inner
    // join. The result replaces the R4 rows, as both use CdsGeral.
    return abre(CdsGeral,
                QStringLiteral("select r.num_ordem,r.idproduto,r.descricao,        r.quantidade,p.unidade,r.valor,"
                               "        r.total,r.cst,r.aliq_icms from registro61 r "
                               "inner join produtos p on r.idproduto = p.id "
                               "where r.data_emissao between :pdatai and :pdataf and r.idempresa = :pempresa"),
                {{QStringLiteral("pDatai"), pDatai}, {QStringLiteral("pDataf"), pDataf},
                 {QStringLiteral("pEmpresa"), gIDEmpresa}});
}

// --- daily payment totals ----------------------------------------------------------------------

int TDmAuxiliar::RetornaIDA2Movimento(const QString &Descricao, int Cod_Tipo, const QDate &DataMov)
{
    int id = 0;
    try {
        // The cast gives the parameter its own width instead of the column's, so an overlong
        // description simply finds no row. If several rows match, the id of the first is taken.
        if (abre(CdsGeral,
                 QStringLiteral("select x.id from paf_registro_a2 x where x.data_movimento = :pData "
                                "and x.descricao = cast(:pDescricao as varchar(8191)) and x.cod_tipo = :pTipo"),
                 {{QStringLiteral("pData"), DataMov}, {QStringLiteral("pDescricao"), Descricao},
                  {QStringLiteral("pTipo"), Cod_Tipo}}))
            id = CdsGeral.FieldByName(QStringLiteral("ID")).AsInteger();
        // The dataset is needed only for the id, so it is closed; manual-note rows opened in it
        // earlier are gone.
        CdsGeral.Close();
    } catch (const EDatabaseError &e) {
        ShowError(TextoOperador(e));
        return 0;
    }
    return id;
}
