/*
 * Loads contacts, addresses, codes, employees and users into a dataset each, and completes
 * contacts as they are saved. The constructor sets formats, table names and event handlers; the
 * Dados_ methods then reopen a dataset, return whether it has a row and leave it open for the
 * caller. Posting a contact runs BeforePost, which fills the delivery address and calls
 * Grava_Endereco, so it also touches CdsEndereco. New contacts, contact persons and addresses take
 * their ID from GeraIDTabela.
 */
#include "data/DmClientes.h"

#include "data/DmNorvik.h"
#include "data/Library.h"

TDmClientes *DmClientes = nullptr;

namespace {

const QString kFormatoData = QStringLiteral("dd/mm/yyyy");
const QString kMascaraData = QStringLiteral("!99/99/0000;1; ");

// Declares the field by name so that its format can be set in the constructor, before a query has
// been opened.
void formataData(DataSet &ds, const QString &campo)
{
    Field &f = ds.declareField(campo);
    f.setDisplayFormat(kFormatoData);
    f.setEditMask(kMascaraData);
}

void formataValor(DataSet &ds, const QString &campo, const QString &mascara)
{
    Field &f = ds.declareField(campo);
    f.setDisplayFormat(mascara);
    f.setEditFormat(mascara);
}

// FetchParams must follow the new text and precede the binding, since the parameters belong to the
// statement. An empty params list suits a statement without parameters.
void reabre(SqlQuery &q, const QStringList &sql, const std::vector<std::pair<QString, QVariant>> &params)
{
    q.Close();
    q.SQL = sql;
    q.FetchParams();
    for (const auto &[nome, valor] : params)
        q.ParamByName(nome).setValue(valor);
    q.Open();
}

QString campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)).AsString(); }

} // namespace

TDmClientes::TDmClientes(const QString &mascaraDecimal)
{
    // The money mask comes from the fiscal-device object of the main data module, created before.
    const QString mascaraDec = !mascaraDecimal.isEmpty() ? mascaraDecimal
                               : DmNorvik && DmNorvik->PAFECF ? DmNorvik->MascaraDec() : QString();
    CdsContatos.Name = QStringLiteral("CdsContatos");
    CdsContatosADC.Name = QStringLiteral("CdsContatosADC");
    CdsEndereco.Name = QStringLiteral("CdsEndereco");
    CdsUF.Name = QStringLiteral("CdsUF");
    CdsCodCidade.Name = QStringLiteral("CdsCodCidade");
    CdsFuncionarios.Name = QStringLiteral("CdsFuncionarios");
    CdsUsuarios.Name = QStringLiteral("CdsUsuarios");

    CdsContatos.OnGetTableName = [] { return QStringLiteral("CONTATO"); };
    CdsContatosADC.OnGetTableName = [] { return QStringLiteral("CONTATO_ADC"); };
    CdsEndereco.OnGetTableName = [] { return QStringLiteral("ENDERECO"); };
    CdsUF.OnGetTableName = [] { return QStringLiteral("COD_UF_IBGE"); };
    CdsCodCidade.OnGetTableName = [] { return QStringLiteral("COD_MUN_IBGE"); };
    // These two statements stay the same, so they are set once here; Dados_ContatoADC and Dados_UF
    // only reopen them.
    CdsContatosADC.SQL = QStringList{QStringLiteral("select * from contato_adc"),
                                     QStringLiteral("where contato_adc.ID_CONTATO = :pID")};
    CdsUF.SQL = QStringList{QStringLiteral("select * from cod_uf_ibge U"), QStringLiteral("order by u.uf")};

    formataData(CdsContatos, QStringLiteral("DATA_CAD"));
    formataData(CdsContatos, QStringLiteral("DATA_NASC"));
    formataValor(CdsContatos, QStringLiteral("LIMITE_CRED"), mascaraDec);
    for (const char *c : {"DATA_NASC", "DATA_ADMISSAO", "DATA_DEMISSAO"})
        formataData(CdsFuncionarios, QLatin1String(c));
    formataValor(CdsFuncionarios, QStringLiteral("SALARIO"), mascaraDec);

    // A new contact starts with ATIVO T, type A and today's date at midnight. The ID is assigned
    // when the record is started, not at posting, so it is known while the contact is being filled
    // in.
    CdsContatos.OnNewRecord = [](DataSet &ds) {
        ds.FieldByName(QStringLiteral("ID")).setAsInteger(GeraIDTabela(QStringLiteral("CONTATO")));
        ds.FieldByName(QStringLiteral("ATIVO")).setAsString(QStringLiteral("T"));
        ds.FieldByName(QStringLiteral("DATA_CAD")).setAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
        ds.FieldByName(QStringLiteral("TIPO_CONTATO")).setAsString(QStringLiteral("A"));
    };
    CdsContatos.BeforePost = [this](DataSet &ds) {
        // An empty delivery field takes its main-address field, each pair on its own.
        static const char *const pares[][2] = {
            {"END_ENTREGA", "ENDERECO"},          {"NUM_END_ENTREGA", "NUM_END"},
            {"COMPL_ENT", "COMPLEMENTO"},         {"BAIRRO_END_ENTREGA", "BAIRRO_END"},
            {"CID_END_ENTREGA", "CIDADE_END"},    {"UF_END_ENT", "UF_END"},
            {"CEP_END_ENTREGA", "CEP_END"},
        };
        // The copy is stored in the record, so on a later post the delivery field is no longer
        // empty and a changed main address does not reach it. Example: an empty CID_END_ENTREGA
        // with CIDADE_END Santos is posted as Santos.
        for (const auto &p : pares) {
            Field &entrega = ds.FieldByName(QLatin1String(p[0]));
            if (entrega.AsString().isEmpty())
                entrega.setValue(ds.FieldByName(QLatin1String(p[1])).Value());
        }
        // The main address, not the delivery one, is offered to the known addresses. This reopens
        // CdsEndereco, so rows a caller had loaded there do not survive posting a contact.
        Grava_Endereco(campo(ds, "CEP_END"), campo(ds, "ENDERECO"), campo(ds, "BAIRRO_END"), campo(ds, "CIDADE_END"),
                       campo(ds, "UF_END"));
        // Set on every post, so a value put there beforehand is overwritten.
        ds.FieldByName(QStringLiteral("SINCRONIZADO")).setAsString(QStringLiteral("N"));
    };
    CdsEndereco.OnNewRecord = [](DataSet &ds) {
        ds.FieldByName(QStringLiteral("ID")).setAsInteger(GeraIDTabela(QStringLiteral("ENDERECO")));
    };
    CdsContatosADC.OnNewRecord = [this](DataSet &ds) {
        ds.FieldByName(QStringLiteral("ID")).setAsInteger(GeraIDTabela(QStringLiteral("CONTATO_ADC")));
        // The link is taken from the contact on which CdsContatos stands; without an open,
        // non-empty contact dataset it becomes 0.
        const int idContato = CdsContatos.Active() && !CdsContatos.IsEmpty()
                                  ? CdsContatos.FieldByName(QStringLiteral("ID")).AsInteger()
                                  : 0;
        ds.FieldByName(QStringLiteral("ID_CONTATO")).setAsInteger(idContato);
    };
}

TDmClientes::~TDmClientes()
{
    // The global pointer may refer to another instance, and then it must stay.
    if (DmClientes == this)
        DmClientes = nullptr;
}

bool TDmClientes::Dados_Contato(int fID)
{
    reabre(CdsContatos, {QStringLiteral("select * from contato"), QStringLiteral("where contato.id = :pID")},
           {{QStringLiteral("pID"), fID}});
    return !CdsContatos.IsEmpty();
}

bool TDmClientes::Dados_ContatoADC(int fID)
{
    CdsContatosADC.Close();
    CdsContatosADC.ParamByName(QStringLiteral("pID")).setAsInteger(fID);
    CdsContatosADC.Open();
    return !CdsContatosADC.IsEmpty();
}

bool TDmClientes::Dados_Endereco(const QString &fCep)
{
    reabre(CdsEndereco, {QStringLiteral("select * from endereco"), QStringLiteral("where endereco.cep = cast(:pCep as varchar(100))")},
           {{QStringLiteral("pCep"), fCep}});
    return !CdsEndereco.IsEmpty();
}

// The street is compared as text, so another spelling of the same street counts as a different
// address for Grava_Endereco.
bool TDmClientes::Dados_Endereco(const QString &fCep, const QString &fRua)
{
    reabre(CdsEndereco,
           {QStringLiteral("select * from endereco"), QStringLiteral("where endereco.cep = cast(:pCep as varchar(100))"),
            QStringLiteral("and endereco.endereco = cast(:pRua as varchar(100))")},
           {{QStringLiteral("pCep"), fCep}, {QStringLiteral("pRua"), fRua}});
    return !CdsEndereco.IsEmpty();
}

// With validation, 3550308 is split into state 35 and municipality 50308; a text that is not 7
// characters long binds an empty state. Without it, the text is compared whole with cod_municipio
// and the state is not checked, so five digits used in several states can return several rows.
bool TDmClientes::Dados_CodCidade(const QString &pNome, bool ValidarCidade)
{
    if (!ValidarCidade) {
        reabre(CdsCodCidade,
               {QStringLiteral("select * from cod_mun_ibge c"), QStringLiteral("where c.cod_municipio = cast(:pUF as varchar(100))")},
               {{QStringLiteral("pUF"), pNome}});
        return !CdsCodCidade.IsEmpty();
    }
    // The 7-digit code is the state's two digits and the municipality's five: both must match,
    // or a code of another state's municipality would pass.
    reabre(CdsCodCidade,
           {QStringLiteral("select * from cod_mun_ibge c"), QStringLiteral("where c.cod_municipio = cast(:pUF as varchar(100))"),
            QStringLiteral("and c.cod_uf = cast(:pEstado as varchar(100))")},
           {{QStringLiteral("pUF"), pNome.mid(2)}, {QStringLiteral("pEstado"), pNome.size() == 7 ? pNome.left(2) : QString()}});
    return !CdsCodCidade.IsEmpty();
}

bool TDmClientes::Dados_UF()
{
    CdsUF.Close();
    CdsUF.Open();
    return !CdsUF.IsEmpty();
}

bool TDmClientes::Dados_Funcionario()
{
    reabre(CdsFuncionarios, {QStringLiteral("select * from funcionario")}, {});
    return !CdsFuncionarios.IsEmpty();
}

bool TDmClientes::Dados_Usuarios(const QString &fUsuario)
{
    // Finds the user by name only; no password is compared here.
    reabre(CdsUsuarios,
           {QStringLiteral("select * from usuarios"), QStringLiteral("where upper(usuarios.usuario) = cast(:pUsuario as varchar(100))")},
           {{QStringLiteral("pUsuario"), fUsuario}});
    return !CdsUsuarios.IsEmpty();
}

void TDmClientes::Grava_Endereco(const QString &fCep, const QString &fEnd, const QString &fBairro,
                                 const QString &fCidade, const QString &fUF)
{
    // Postal code and street together decide whether the address is known; a different BAIRRO or
    // CIDADE does not add a second row. When nothing is found, this call has left CdsEndereco open
    // and empty, ready for Append.
    if (Dados_Endereco(fCep, fEnd))
        return;
    // Append starts a new record, for which the OnNewRecord handler assigns the ID; that is why it
    // is not set below.
    CdsEndereco.Append();
    CdsEndereco.FieldByName(QStringLiteral("ENDERECO")).setAsString(fEnd);
    CdsEndereco.FieldByName(QStringLiteral("BAIRRO")).setAsString(fBairro);
    CdsEndereco.FieldByName(QStringLiteral("CIDADE")).setAsString(fCidade);
    CdsEndereco.FieldByName(QStringLiteral("CEP")).setAsString(fCep);
    CdsEndereco.FieldByName(QStringLiteral("UF")).setAsString(fUF);
    GravaDataSet(CdsEndereco);
}
