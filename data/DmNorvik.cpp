/*
 * Builds the main data module and reads company, configuration, register, technical, accountant
 * and cash rows into its datasets. Construction has two halves around the making of the
 * fiscal-device object: names and event handlers are set first, while the display formats wait for
 * the money mask that the object reads from its settings. The object is reached through the
 * functions of gDmNorvikPAF, each tested before use, so the module also works without it. The
 * Dados_ methods reopen one dataset through reabre and tell whether a row came back. Moving
 * CdsEmpresa to a row reopens CdsConfig for that company, and CarregaDadosEmpresa then copies the
 * configuration into fields and process-wide settings.
 */
#include "data/DmNorvik.h"

#include "data/Repeticao.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

// The constructor does not assign it, so code that runs while the module is being built cannot
// rely on this pointer. DataModuleDestroy clears it.
TDmNorvik *DmNorvik = nullptr;
// Starts with its functions empty. It has to be filled before a TDmNorvik is constructed, because
// CrieInstancia is consulted in the constructor and not again later in this module's life.
TDmNorvikPAF gDmNorvikPAF;

TDmNorvik::TDmNorvik()
{
    // Handlers and table names must be in place before the second half opens the first datasets.
    criaAntesPAF();
    if (gDmNorvikPAF.CrieInstancia)
        PAFECF = gDmNorvikPAF.CrieInstancia();
    // A failure to read the settings is shown and construction goes on: PAFECF stays set, and
    // criaDepoisPAF works with the values the object holds at that point.
    try {
        if (PAFECF && gDmNorvikPAF.LeArquivoINI)
            gDmNorvikPAF.LeArquivoINI(PAFECF);
    } catch (const Exception &e) {
        erroNaCriacao(e);
    }
    criaDepoisPAF();
}

TDmNorvik::~TDmNorvik()
{
    // The device object is destroyed in this body, while the datasets handed to it by LigaDataSets
    // still exist: members are destroyed only after the body ends.
    DataModuleDestroy();
    if (PAFECF && gDmNorvikPAF.DestruaInstancia)
        gDmNorvikPAF.DestruaInstancia(PAFECF);
    PAFECF = nullptr;
}

namespace {
// Asks the device object through one function of the seam, or gives padrao when the object or that
// function is absent. T is deduced from both f and padrao, so the default must have exactly the
// function's return type: QString(), not a plain literal.
template <typename T>
T doPAF(const std::function<T(const TFuncoesPAF *)> &f, const TFuncoesPAF *paf, const T &padrao)
{
    return paf && f ? f(paf) : padrao;
}
} // namespace

namespace {

// Delphi-style patterns, not Qt's: here mm in a date is the month, which Qt writes as MM.
const QString kFormatoData = QStringLiteral("dd/mm/yyyy");
// The parts between semicolons are the mask itself, 1 to keep the separators in the value, and the
// character shown for a blank position, here a space.
const QString kMascaraData = QStringLiteral("!99/99/0000;1; ");
const QString kFormatoHora = QStringLiteral("hh:mm");
const QString kMascaraHora = QStringLiteral("!90:00;1;");

// Uses declareField because it runs from ajustaFormatos, before the module's first query has
// brought any columns.
void formataDatas(ClientDataSet &cds, const QStringList &campos)
{
    for (const QString &c : campos) {
        Field &f = cds.declareField(c);
        f.setDisplayFormat(kFormatoData);
        f.setEditMask(kMascaraData);
    }
}

void formataHoras(ClientDataSet &cds, const QStringList &campos, bool comMascara = true)
{
    for (const QString &c : campos) {
        Field &f = cds.declareField(c);
        f.setDisplayFormat(kFormatoHora);
        // Without comMascara the edit mask is set to empty, which also removes one set earlier;
        // the display format is applied either way.
        f.setEditMask(comMascara ? kMascaraHora : QString());
    }
}

void formataValores(ClientDataSet &cds, const QStringList &campos, const QString &mascara, bool edicao)
{
    for (const QString &c : campos) {
        Field &f = cds.declareField(c);
        f.setDisplayFormat(mascara);
        // When edicao is false the edit format is left as it was, not cleared.
        if (edicao)
            f.setEditFormat(mascara);
    }
}

// Amount columns: what is set is kept at the currency's decimals.
void decimaisDeValor(ClientDataSet &cds, const QStringList &campos)
{
    // Fixed at 2 and independent of Decimais(), which gives the device's price decimals and may
    // differ from the currency's.
    for (const QString &c : campos)
        cds.declareField(c).setCasasDecimais(2);
}

// Columns of other programs' configuration may be missing from an older database: read what is
// there, the empty value otherwise.
QString texto(const DataSet &ds, const char *campo)
{
    if (!ds.Active() || ds.IsEmpty())
        return QString();
    const Field *f = ds.FindField(QLatin1String(campo));
    return f ? f->AsString() : QString();
}

// Gives 0 for a closed or empty dataset, a missing column and a null alike, so a caller cannot
// tell these from a stored 0. Callers here use ids above 0 as the sign that a row was found.
int inteiro(const DataSet &ds, const char *campo)
{
    if (!ds.Active() || ds.IsEmpty())
        return 0;
    const Field *f = ds.FindField(QLatin1String(campo));
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// The same rules as inteiro, for fractional values.
double real(const DataSet &ds, const char *campo)
{
    if (!ds.Active() || ds.IsEmpty())
        return 0;
    const Field *f = ds.FindField(QLatin1String(campo));
    return f && !f->IsNull() ? f->AsFloat() : 0;
}

} // namespace

void TDmNorvik::erroNaCriacao(const Exception &e)
{
    // As a data module's creation error: one box, and the start-up goes on.
    ShowError(TextoOperador(e));
}

// The handlers set here capture this or use member datasets. That holds because the module cannot
// be copied, so the captured pointer stays good as long as the datasets that own the handlers.
void TDmNorvik::criaAntesPAF()
{
    // CdsPDV and CdsPDVaux are two views of the same table. A null table name means that no
    // OnGetTableName handler is set in this loop for that dataset.
    const struct { ClientDataSet *cds; const char *nome; const char *tabela; } nomes[] = {
        {&CdsEmpresa, "CdsEmpresa", "EMPRESA"},
        {&CdsConfig, "CdsConfig", "CONFIG"},
        {&CdsPDV, "CdsPDV", "DADOS_PDV"},
        {&CdsPDVaux, "CdsPDVaux", "DADOS_PDV"},
        {&CdsDadosTecnicos, "CdsDadosTecnicos", "DADOS_TECNICOS"},
        {&CdsControleDoc, "CdsControleDoc", "CONTROLEDOCECF"},
        {&CdsCaixa, "CdsCaixa", "CAIXA"},
        {&CdsCaixaMov, "CdsCaixaMov", "CAIXA_MOV"},
        {&CdsContador, "CdsContador", "CONTADOR"},
        {&CdsReg61, "CdsReg61", nullptr},
        {&CdsPedidos, "CdsPedidos", "PEDIDO"},
        {&CdsPedidoItens, "CdsPedidoItens", "PEDIDO_ITENS"},
        {&CdsPedidoFP, "CdsPedidoFP", "PEDIDO_FORMAPAG"},
        {&CdsTabelaComissao, "CdsTabelaComissao", nullptr},
        {&CdsContas, "CdsContas", nullptr},
        {&CdsContasAux, "CdsContasAux", nullptr},
        {&Cds60M, "Cds60M", nullptr},
        {&Cds60A, "Cds60A", nullptr},
        {&CdsMesasAbertas, "CdsMesasAbertas", nullptr},
        {&CdsMesasItens, "CdsMesasItens", nullptr},
    };
    for (const auto &n : nomes) {
        n.cds->Name = QLatin1String(n.nome);
        if (n.tabela) {
            const QString tabela = QLatin1String(n.tabela);
            // Captured by value: the handler is called long after this loop and its local
            // variables are gone.
            n.cds->OnGetTableName = [tabela] { return tabela; };
        }
    }

    // 1. The receipt printer of the raw non-fiscal receipts.
    gImpressoraCupom = IniFile(Paths::besideProgram(QStringLiteral("cupom.ini")))
                           .ReadString(QStringLiteral("IMPRESSORA"), QStringLiteral("NOME"), QStringLiteral(" "));

    // 2. The in-memory fuel datasets.
    CriaDataSetAbastecPedido();
    CriaDataSetMapaBicos();

    // New-row defaults.
    CdsEmpresa.OnNewRecord = [](DataSet &ds) {
        // The key is drawn once and used twice, for the row and for gIDEmpresa; a second call to
        // GeraIDTabela could give another number.
        const int id = GeraIDTabela(QStringLiteral("EMPRESA"));
        ds.FieldByName(QStringLiteral("ID")).setAsInteger(id);
        ds.FieldByName(QStringLiteral("COD_ASSIN")).setAsInteger(0);
        ds.FieldByName(QStringLiteral("CRT")).setAsInteger(0);
        ds.FieldByName(QStringLiteral("PERFIL_PAFECF")).setAsString(QStringLiteral("N"));
        // Set as soon as the row is started, before it is saved, so that configuration and cash
        // rows begun next can already take the new company's id.
        gIDEmpresa = id;
    };
    CdsConfig.OnNewRecord = [this](DataSet &ds) {
        // The company row in hand wins; gIDEmpresa serves when CdsEmpresa is closed or empty. With
        // CdsEmpresa on id 3 the new row gets 3 whatever gIDEmpresa holds.
        const int idEmpresa = inteiro(CdsEmpresa, "ID");
        // A default is applied only where the column exists, so a CONFIG table that lacks some of
        // these columns still accepts a new row.
        auto set = [&](const char *campo, const QVariant &v) {
            if (Field *f = ds.FindField(QLatin1String(campo)))
                f->setValue(v);
        };
        set("ID_EMPRESA", idEmpresa > 0 ? idEmpresa : gIDEmpresa);
        set("CADASTRAR_CHEQUES", QStringLiteral("N"));
        for (const char *c : {"TELAVENDAPADRAO", "TIPO_BUSCA_CLIENTE", "EXIBIR", "TIPO_EMPRESA", "TIPODOC_PADRAO",
                              "TIPO_COMISSAO", "NFE_VERSAODF"})
            set(c, 0);
        set("TIPO_CALC_PERC", 1);
        set("CONTROLAR_ESTCOMP", QStringLiteral("N"));
        set("PED_EDITAR_CLI", QStringLiteral("S"));
        set("ATUALIZAR_PRECO", QStringLiteral("S"));
        for (const char *c : {"COMISSAO_INTEGRAL_SEG", "COMISSAO_INTEGRAL_TER", "COMISSAO_INTEGRAL_QUA",
                              "COMISSAO_INTEGRAL_QUI", "COMISSAO_INTEGRAL_SEX", "COMISSAO_INTEGRAL_SAB",
                              "COMISSAO_INTEGRAL_DOM"})
            set(c, QStringLiteral("F"));
    };
    // A new register row starts marked as synchronised; GravaPDVNaoSincronizado is what turns the
    // mark to N. Both datasets share this handler because they write to the same table.
    auto pdvNovo = [](DataSet &ds) {
        ds.FieldByName(QStringLiteral("ATIVO")).setAsString(QStringLiteral("T"));
        ds.FieldByName(QStringLiteral("SINCRONIZADO")).setAsString(QStringLiteral("S"));
    };
    CdsPDV.OnNewRecord = pdvNovo;
    CdsPDVaux.OnNewRecord = pdvNovo;
    // Each move to a company row closes and reopens CdsConfig, so code must not count on its
    // earlier row after moving CdsEmpresa. With no company row, CdsConfig is left as it was.
    CdsEmpresa.AfterScroll = [this](DataSet &ds) {
        // The configuration follows the company.
        if (ds.Active() && !ds.IsEmpty())
            Dados_Config(inteiro(ds, "ID"));
    };
    CdsControleDoc.OnNewRecord = [this](DataSet &ds) { CdsControleDocNewRecord(ds); };
    // The protected fiscal rows carry the stamp of what was saved.
    const auto carimba = [](DataSet &ds) { ds.FieldByName(QStringLiteral("MD5REGISTRO")).setAsString(GeraMD5Registro(ds)); };
    // Done in BeforePost so that the stamp is computed from the final field values. Code that
    // changes a field of such a row has to go through a post, or the stamp no longer describes the
    // row.
    CdsControleDoc.BeforePost = carimba;
    CdsDadosTecnicos.BeforePost = carimba;
    // The mark is set before the stamp, since carimba works on the row as it stands at that
    // moment.
    Cds60M.BeforePost = [carimba](DataSet &ds) {
        ds.FieldByName(QStringLiteral("SINCRONIZADO")).setAsString(QStringLiteral("N"));
        carimba(ds);
    };
    Cds60A.BeforePost = [this, carimba](DataSet &ds) {
        // The detail row takes its dates, printer serial and counters from the current row of
        // Cds60M, which must therefore stand on the right parent when a detail is posted. With
        // Cds60M closed or empty the row keeps its own values.
        if (Cds60M.Active() && !Cds60M.IsEmpty()) {
            for (const char *c : {"DATA_EMISSAO", "HORA_EMISSAO", "DATA_MOVIMENTO"})
                ds.FieldByName(QLatin1String(c)).setAsDateTime(Cds60M.FieldByName(QLatin1String(c)).AsDateTime());
            ds.FieldByName(QStringLiteral("SERIAECF")).setAsString(Cds60M.FieldByName(QStringLiteral("SERIAECF")).AsString());
            for (const char *c : {"CONTADOR_REINICIO", "CONTADOR_REDUCAO"})
                ds.FieldByName(QLatin1String(c)).setAsInteger(Cds60M.FieldByName(QLatin1String(c)).AsInteger());
        }
        // Last, so that the values copied from the parent are in the row when it is stamped.
        carimba(ds);
    };
    CdsCaixa.OnNewRecord = [](DataSet &ds) {
        ds.FieldByName(QStringLiteral("ID")).setAsInteger(GeraIDTabela(QStringLiteral("CAIXA")));
        ds.FieldByName(QStringLiteral("IDEMPRESA")).setAsInteger(gIDEmpresa);
        // Read once, so that the opening date and the opening time belong to the same instant even
        // around midnight.
        const QDateTime agora = QDateTime::currentDateTime();
        // Stored at midnight because Dados_Caixa looks for data_abertura by equality with a date
        // at 00:00; with the real time in it the row would not be found. The time goes to
        // HORA_ABERTURA.
        ds.FieldByName(QStringLiteral("DATA_ABERTURA")).setAsDateTime(QDateTime(agora.date(), QTime(0, 0)));
        ds.FieldByName(QStringLiteral("HORA_ABERTURA")).setAsDateTime(agora);
        ds.FieldByName(QStringLiteral("VALOR_ABERTURA")).setAsFloat(0);
        ds.FieldByName(QStringLiteral("VALOR_FECHAMENTO")).setAsFloat(0);
        ds.FieldByName(QStringLiteral("FECHADO")).setAsString(QStringLiteral("N"));
    };
    // CdsCaixa must stand on the cash row the movement belongs to: its ID and IDFUNC are copied,
    // and both become 0 when no row is there.
    CdsCaixaMov.OnNewRecord = [this](DataSet &ds) {
        ds.FieldByName(QStringLiteral("ID")).setAsInteger(GeraIDTabela(QStringLiteral("CAIXA_MOV")));
        ds.FieldByName(QStringLiteral("ID_CAIXA")).setAsInteger(inteiro(CdsCaixa, "ID"));
        ds.FieldByName(QStringLiteral("DATA_MOV")).setAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
        ds.FieldByName(QStringLiteral("VALOR")).setAsFloat(0);
        ds.FieldByName(QStringLiteral("IDFUNC")).setAsInteger(inteiro(CdsCaixa, "IDFUNC"));
    };

    // Payment forms, card brands, accounts and commission bands (DmNorvikFinanceiro.cpp).
    criaFinanceiro();
    // Orders (DmNorvikPedido.cpp).
    criaPedidos();
    criaMesasDAV();
}

void TDmNorvik::criaDepoisPAF()
{
    // 4. Formats: the money mask comes from the settings just read.
    ajustaFormatos();
    // 5.
    xAtMD5 = false;
    xSolucaoPendentes = false;
    // 6. The fiscal-device object's datasets, the only ones opened at creation.
    if (PAFECF && gDmNorvikPAF.LigaDataSets)
        gDmNorvikPAF.LigaDataSets(PAFECF, *this);
    // Set before the try, so the dataset has its query even if Dados_DocECF raises and
    // Dados_DadosTecnicos is not reached.
    CdsDadosTecnicos.SQL = QStringList{QStringLiteral("select * from dados_tecnicos")};
    try {
        // Opens the control dataset by id 0 rather than reading the whole table; it is then active
        // and new rows can be added to it.
        Dados_DocECF(0);
        Dados_DadosTecnicos();
    } catch (const Exception &e) {
        erroNaCriacao(e);
    }
}

// The default mask shows two decimals, in step with the default of Decimais; change the two
// together.
QString TDmNorvik::MascaraDec() const
{
    return doPAF(gDmNorvikPAF.MascaraDec, PAFECF, QStringLiteral("###,###,###,##0.00"));
}

int TDmNorvik::Decimais() const
{
    return doPAF(gDmNorvikPAF.Decimais, PAFECF, 2);
}

// Applies the display and edit formats to the datasets, including those whose queries live in
// other modules. It needs the device settings already read, otherwise the fields get the mask the
// object held before them.
void TDmNorvik::ajustaFormatos()
{
    // Read once: the fields keep this mask even if the object's mask changes later, until this
    // method runs again.
    const QString m = doPAF(gDmNorvikPAF.MascaraDec, PAFECF, QStringLiteral("###,###,###,##0.00"));
    formataDatas(CdsReg61, {QStringLiteral("DATA_EMISSAO")});
    formataValores(CdsReg61,
                   {QStringLiteral("QUANTIDADE"), QStringLiteral("VALOR"), QStringLiteral("TOTAL"),
                    QStringLiteral("ALIQ_ICMS"), QStringLiteral("BASE_ICMS"), QStringLiteral("VALOR_ICMS"),
                    QStringLiteral("VALOR_PIS"), QStringLiteral("VALOR_COFINS")},
                   m, true);

    formataDatas(CdsPedidos, {QStringLiteral("DATA_PEDIDO"), QStringLiteral("DATA_ENTREGA")});
    // The order's times are formatted for display but carry no edit mask, hence the false.
    formataHoras(CdsPedidos, {QStringLiteral("HORA_PEDIDO"), QStringLiteral("HORA_ENTREGA")}, false);
    formataValores(CdsPedidos,
                   {QStringLiteral("VALOR"), QStringLiteral("DESCONTO"), QStringLiteral("ACRESCIMO"),
                    QStringLiteral("OUTRAS_DESPESAS"), QStringLiteral("VALOR_TOTAL"), QStringLiteral("VALOR_TROCO"),
                    QStringLiteral("VALOR_REAL"), QStringLiteral("VALOR_COMISSAO")},
                   m, true);

    // Item prices get the mask for display only and are left out of decimaisDeValor, so their
    // extra decimals survive when a value is set.
    formataValores(CdsPedidoItens,
                   {QStringLiteral("VALOR"), QStringLiteral("DESCONTO"), QStringLiteral("ACRESCIMO"),
                    QStringLiteral("VALOR_TOTAL")},
                   m, false);
    formataValores(CdsPedidoFP, {QStringLiteral("VALOR"), QStringLiteral("TROCO")}, m, true);
    // What the sale took and gives back, in the currency's cents (item prices and quantities keep
    // their own decimals).
    decimaisDeValor(CdsPedidos, {QStringLiteral("VALOR"), QStringLiteral("DESCONTO"), QStringLiteral("ACRESCIMO"),
                                 QStringLiteral("OUTRAS_DESPESAS"), QStringLiteral("VALOR_TOTAL"),
                                 QStringLiteral("VALOR_TROCO")});
    decimaisDeValor(CdsPedidoFP, {QStringLiteral("VALOR"), QStringLiteral("TROCO"), QStringLiteral("DESCONTO")});

    formataValores(CdsTabelaComissao, {QStringLiteral("FAIXA_INI"), QStringLiteral("FAIXA_FIM")}, m, false);
    // A commission is a rate, so it keeps two decimals whatever the money mask is.
    formataValores(CdsTabelaComissao, {QStringLiteral("COMISSAO")}, QStringLiteral("##,##0.00"), false);

    for (ClientDataSet *c : {&CdsContas, &CdsContasAux}) {
        formataDatas(*c, {QStringLiteral("DATA_LANC"), QStringLiteral("DATA_VENC"), QStringLiteral("DATA_QUIT")});
        formataValores(*c,
                       {QStringLiteral("VALOR_DESCONTO"), QStringLiteral("VALOR_ACRESCIMO"),
                        QStringLiteral("VALOR_CONTA"), QStringLiteral("VALOR_QUITATO"), QStringLiteral("JUROS"),
                        QStringLiteral("MULTA")},
                       m, false);
    }

    formataValores(CdsConfig, {QStringLiteral("MARGEM_LUCRO")}, m, false);
    formataValores(CdsConfig,
                   {QStringLiteral("INDICE_TIJOLO"), QStringLiteral("INDICE_ISOPOR"), QStringLiteral("INDICE_OUTROS")},
                   QStringLiteral("##,##0.00"), false);

    formataValores(CdsCaixa, {QStringLiteral("VALOR_ABERTURA"), QStringLiteral("VALOR_FECHAMENTO")}, m, false);
    formataValores(CdsCaixaMov, {QStringLiteral("VALOR")}, m, false);
    decimaisDeValor(CdsCaixa, {QStringLiteral("VALOR_ABERTURA"), QStringLiteral("VALOR_FECHAMENTO")});
    decimaisDeValor(CdsCaixaMov, {QStringLiteral("VALOR")});

    formataDatas(Cds60M, {QStringLiteral("DATA_EMISSAO"), QStringLiteral("DATA_MOVIMENTO")});
    formataHoras(Cds60M, {QStringLiteral("HORA_EMISSAO")});
    formataValores(Cds60M, {QStringLiteral("VENDA_BRUTA"), QStringLiteral("GRANDE_TOTAL")}, m, false);
    formataValores(Cds60A, {QStringLiteral("TOTALIZADOR")}, m, false);

    formataDatas(CdsMesasAbertas, {QStringLiteral("DATA")});
    formataHoras(CdsMesasAbertas, {QStringLiteral("HORA")});
    formataValores(CdsMesasAbertas, {QStringLiteral("VALOR")}, m, true);
    formataValores(CdsMesasItens, {QStringLiteral("PRECO_UNIT"), QStringLiteral("PRECO_TOTAL")}, m, true);
    // Quantities have their own mask with three decimals and do not follow m.
    formataValores(CdsMesasItens, {QStringLiteral("QUANT")}, QStringLiteral("###,###,###0.000"), true);

    formataDatas(CdsPDV, {QStringLiteral("DATA_SB")});
    formataHoras(CdsPDV, {QStringLiteral("HORA_SB")});
}

void TDmNorvik::DataModuleDestroy()
{
    // This dataset is a global, not a member, so it has to be freed by hand. Clearing the pointer
    // afterwards makes a second call harmless, since deleting null does nothing.
    delete gCdsAbastecPedido;
    gCdsAbastecPedido = nullptr;
    // The test keeps the destruction of another instance from clearing the pointer to the
    // published one.
    if (DmNorvik == this)
        DmNorvik = nullptr;
}

// Runs a query anew on a dataset. For Dados_Config(3) the text ends in "where config.id_empresa =
// :pID", FetchParams finds pID in it, the loop gives it 3 and Open reads the rows. An error from
// the database goes on to the caller.
void TDmNorvik::reabre(ClientDataSet &cds, const QStringList &sql,
                       const std::vector<std::pair<QString, QVariant>> &params)
{
    // Closed first, because the text and its parameters are about to be replaced under the old
    // rows.
    cds.Close();
    cds.SQL = sql;
    // Must come after the text is set and before ParamByName, which looks up the parameters found
    // here.
    cds.FetchParams();
    for (const auto &[nome, valor] : params)
        cds.ParamByName(nome).setValue(valor);
    cds.Open();
}

// --- company, configuration, registers ---------------------------------------------------------

bool TDmNorvik::Dados_Empresa()
{
    reabre(CdsEmpresa, {QStringLiteral("select * from empresa")}, {});
    return !CdsEmpresa.IsEmpty();
}

// An unknown id gives false with the dataset open and empty; the AfterScroll handler then leaves
// CdsConfig on the configuration it had.
bool TDmNorvik::Dados_Empresa(int fID)
{
    reabre(CdsEmpresa, {QStringLiteral("select * from empresa"), QStringLiteral("where empresa.id = :pID")},
           {{QStringLiteral("pID"), fID}});
    return !CdsEmpresa.IsEmpty();
}

bool TDmNorvik::Dados_Config(int fID)
{
    reabre(CdsConfig, {QStringLiteral("select * from config"), QStringLiteral("where config.id_empresa = :pID")},
           {{QStringLiteral("pID"), fID}});
    return !CdsConfig.IsEmpty();
}

// Copies the current CdsConfig row and does not open it, so the company's configuration must have
// been opened before. Called with that dataset closed or empty, it overwrites the configuration
// settings with 0, false or empty text.
void TDmNorvik::CarregaDadosEmpresa()
{
    // The column names below are looked up leniently: one that does not match the table raises
    // nothing and simply yields 0 or empty text, so check a new name against the database.
    const DataSet &c = CdsConfig;
    gTipoEmpresa = inteiro(c, "TIPO_EMPRESA");
    gTipoComissao = inteiro(c, "TIPO_COMISSAO");
    gMargemLucro = real(c, "MARGEM_LUCRO");
    gTipoCalcPerc = inteiro(c, "TIPO_CALC_PERC");
    gAtualizarPreco = texto(c, "ATUALIZAR_PRECO");
    gEstoqueNegativo = texto(c, "ESTOQUE_NEGATICO");
    gPermitirValorNegativo = texto(c, "PERMITIRVALORNEGATIVO");
    gNumPedSeq = texto(c, "NUMPED_SEQ");
    gControlarEstComp = texto(c, "CONTROLAR_ESTCOMP");
    gVerificaGTIN = texto(c, "VERIFICA_GTIN");
    gGerarGTIN = texto(c, "GERAR_GTIN");

    sIDClassCompra = inteiro(c, "ID_CLASS_COMPRA");
    sIDFPCompra = inteiro(c, "ID_FP_COMPRA");
    sFormas = inteiro(c, "NFE_FORMA_EMISS");
    sVersaoDF = inteiro(c, "NFE_VERSAODF");
    // Only an exact "T" turns it on; "S", an empty value or a missing column gives false. The
    // other flags copied here stay as text and are compared by whoever uses them.
    sSalvaArq = texto(c, "NFE_SALVAR_ARQ") == QLatin1String("T");
    sLogoMarca = texto(c, "NFE_PATH_LOGOMARCA");
    sPathArq = texto(c, "NFE_PATH_ARQUIVO");
    sSenha = texto(c, "NFE_SENHA_CERTF");
    sSerial = texto(c, "NFE_SERIE_CERTF");
    sUFWS = texto(c, "NFE_WS_UF");
    sUFWSAux = texto(c, "NFE_WS_UF_AUX");
    sUsarWSAux = texto(c, "NFE_USAR_AUX_NFCE");
    sAmbiente = inteiro(c, "NFE_WS_AMBIENTE");
    sHost = texto(c, "NFE_WS_HOST");
    sPorta = texto(c, "NFE_WS_PORTA");
    sUsuario = texto(c, "NFE_WS_USUARIO");
    sSenhaWS = texto(c, "NFE_WS_SENHA");
    sWSVisualizar = texto(c, "NFE_WS_VISUALIZAR");
    sVisualizaDanfe = texto(c, "NFE_DANFE_PREVIEW");
    sToken = texto(c, "NFE_TOKEN");
    sIDToken = texto(c, "NFE_IDTOKEN");
    sGerencal_NFCe = texto(c, "GERENCIAL_NFCE");
    sPostoAutomatico = texto(c, "ABRE_POSTO_AUTO");
    sClonarProdutos = texto(c, "CLONAR_PRODUTO");

    sPATH_ARQ_LOG_SAT = texto(c, "PATH_ARQ_LOG_SAT");
    sNOME_DLL_SAT = texto(c, "NOME_DLL_SAT");
    sCOD_ATV_SAT = texto(c, "COD_ATV_SAT");
    sSALVAR_CFES = texto(c, "SALVAR_CFES");
    sSALVAR_CEF_CANC = texto(c, "SALVAR_CEF_CANC");
    sSALVAR_ENVIO_SAT = texto(c, "SALVAR_ENVIO_SAT");
    sSAT_UTF8 = texto(c, "SAT_UTF8");
    sSAT_FORMAT_XML = texto(c, "SAT_FORMAT_XML");
    sSAT_VERSAO = texto(c, "SAT_VERSAO");
    sSAT_SEPARAR_CNPJ = texto(c, "SAT_SEPARAR_CNPJ");
    sSAT_SEPARAR_MES = texto(c, "SAT_SEPARAR_MES");
    sAMBIENTE_SAT = inteiro(c, "AMBIENTE_SAT");
    sSAT_PAG_CODIGO = inteiro(c, "SAT_PAG_CODIGO");
    sSAT_MODELO = inteiro(c, "SAT_MODELO");
    sSAT_TIPO_REDE = inteiro(c, "SAT_TIPO_REDE");
    sSAT_PROTOCOLO_REDE = inteiro(c, "SAT_PROTOCOLO_REDE");
    sSAT_WIFI_SEG = inteiro(c, "SAT_WIFI_SEG");
    sSAT_REDE_PROXY = inteiro(c, "SAT_REDE_PROXY");
    sSAT_REDE_PORTA = inteiro(c, "SAT_REDE_PORTA");
    sSAT_WIFI_SSID = texto(c, "SAT_WIFI_SSID");
    sSAT_WIFI_SENHA = texto(c, "SAT_WIFI_SENHA");
    sSAT_PPPoE_USER = texto(c, "SAT_PPPOE_USER");
    sSAT_PPPoE_LOGIN = texto(c, "SAT_PPPOE_LOGIN");
    sSAT_REDE_IP = texto(c, "SAT_REDE_IP");
    sSAT_REDE_USER = texto(c, "SAT_REDE_USER");
    sSAT_REDE_LOGIN = texto(c, "SAT_REDE_LOGIN");
    sIPFIX_IP = texto(c, "IPFIX_IP");
    sIPFIX_MASK = texto(c, "IPFIX_MASK");
    sIPFIX_GATEWAY = texto(c, "IPFIX_GATEWAY");
    sIPFIX_DNS1 = texto(c, "IPFIX_DNS1");
    sIPFIX_DNS2 = texto(c, "IPFIX_DNS2");
    sSAT_IMP_LARGURA = inteiro(c, "SAT_IMP_LARGURA");
    sSAT_IMP_TOPO = inteiro(c, "SAT_IMP_TOPO");
    sSAT_IMP_FUNDO = inteiro(c, "SAT_IMP_FUNDO");
    sSAT_IMP_ESQUERDA = inteiro(c, "SAT_IMP_ESQUERDA");
    sSAT_IMP_DIREITA = inteiro(c, "SAT_IMP_DIREITA");
    sSAT_IMPRESSORA = inteiro(c, "SAT_IMPRESSORA");
    sSAT_POS_MODELO = inteiro(c, "SAT_POS_MODELO");
    sSAT_POS_PAGCODIGO = inteiro(c, "SAT_POS_PAGCODIGO");
    sSAT_POS_COLUNAS = inteiro(c, "SAT_POS_COLUNAS");
    sSAT_POS_LINHAS = inteiro(c, "SAT_POS_LINHAS");
    sSAT_POS_ESPACO = inteiro(c, "SAT_POS_ESPACO");
    sSAT_IMP_PREVIEW = texto(c, "SAT_IMP_PREVIEW");
    sSAT_IMP_NOME = texto(c, "SAT_IMP_NOME");
    sSAT_POS_PORTA = texto(c, "SAT_POS_PORTA");
    sSAT_QRCODE = texto(c, "SAT_QRCODE");
    sSAT_IMPUMALINHA = texto(c, "SAT_IMPUMALINHA");
    sSAT_EXT_RESUMIDO = texto(c, "SAT_EXT_RESUMIDO");

    // Reopened here because the software house's signature comes from this table and not from the
    // configuration.
    Dados_DadosTecnicos();
    sCodAtivacao = sCOD_ATV_SAT;
    sSwHAssinatura = texto(CdsDadosTecnicos, "SWH_ASSINATURA");
    // Called on each load, after both fields have their new values, so the receiver follows a
    // change of company. Nothing happens when no receiver is bound.
    if (OnDadosSAT)
        OnDadosSAT(sCodAtivacao, sSwHAssinatura);

    if (Dados_Contador()) {
        CdsContador.First();
        const QString cnpj = texto(CdsContador, "CNPJ");
        // The company number is preferred and the personal one used when it is empty: an
        // accountant with only CPF_CONTADOR filled yields that value. With no accountant row,
        // sCNPJContador is not touched.
        sCNPJContador = cnpj.isEmpty() ? texto(CdsContador, "CPF_CONTADOR") : cnpj;
    }
}

bool TDmNorvik::Dados_PDV()
{
    reabre(CdsPDV, {QStringLiteral("select * from dados_pdv")}, {});
    return !CdsPDV.IsEmpty();
}

bool TDmNorvik::Dados_PDV(const QString &pCaixa)
{
    // Without the cast Firebird gives the parameter the column's own type, and a text longer than
    // the column raises an error instead of finding no row. The cast accepts up to 100 characters.
    reabre(CdsPDV, {QStringLiteral("select * from dados_pdv"), QStringLiteral("where dados_pdv.caixa = cast(:pCaixa as varchar(100))")},
           {{QStringLiteral("pCaixa"), pCaixa}});
    return !CdsPDV.IsEmpty();
}

// A second dataset over the registers, so they can be consulted without moving or closing CdsPDV.
bool TDmNorvik::Dados_PDVaux()
{
    reabre(CdsPDVaux, {QStringLiteral("select * from dados_pdv")}, {});
    return !CdsPDVaux.IsEmpty();
}

bool TDmNorvik::GravaPDVNaoSincronizado()
{
    // Opens the rows of all registers and leaves CdsPDV on them; a caller that was working on one
    // register has to open it again with Dados_PDV(pCaixa).
    Dados_PDV();
    CdsPDV.First();
    // The posts stay in the dataset until GravaDataSet below. With no registers the loop does not
    // run.
    while (!CdsPDV.Eof()) {
        CdsPDV.Edit();
        CdsPDV.FieldByName(QStringLiteral("SINCRONIZADO")).setAsString(QStringLiteral("N"));
        CdsPDV.Post();
        CdsPDV.Next();
    }
    // Every register row in one commit: all marked, or none and the message said why.
    return GravaDataSet(CdsPDV);
}

QString TDmNorvik::RetornaModeloECF(const QString &NumSerie)
{
    SqlQuery q;
    q.SQL = QStringList{QStringLiteral("select d.modelo_ecf from dados_pdv d"),
                        QStringLiteral("where d.serial_ecf = cast(:pSerial as varchar(100))")};
    q.ParamByName(QStringLiteral("pSerial")).setAsString(NumSerie);
    q.Open();
    // Fields are read only when a row came back. No row and a row with an empty model are treated
    // alike: both lead to the device object's own model, or to an empty text without the object.
    const QString modelo = q.IsEmpty() ? QString() : q.Fields().front()->AsString();
    return modelo.isEmpty() ? doPAF(gDmNorvikPAF.ModeloECF, PAFECF, QString()) : modelo;
}

QString TDmNorvik::RetornaSerialECF(int COO, const QDate &Data)
{
    SqlQuery q;
    // The date goes with the coupon number because that number alone may repeat between printers.
    q.SQL = QStringList{QStringLiteral("select p.numserieecf from pedido p"), QStringLiteral("where p.coo = :pCOO"),
                        QStringLiteral("and p.data_entrega = :pData")};
    q.ParamByName(QStringLiteral("pCOO")).setAsInteger(COO);
    // Compared by equality, so the date is passed at midnight.
    q.ParamByName(QStringLiteral("pData")).setAsDateTime(QDateTime(Data, QTime(0, 0)));
    q.Open();
    const QString serial = q.IsEmpty() ? QString() : q.Fields().front()->AsString();
    // When the order is not found or has no serial recorded, the answer is the serial held by the
    // device object, not one read from the database.
    return serial.isEmpty() ? doPAF(gDmNorvikPAF.Serial, PAFECF, QString()) : serial;
}

// --- technical data and fiscal-document control -----------------------------------------------

bool TDmNorvik::Dados_DadosTecnicos()
{
    reabre(CdsDadosTecnicos, {QStringLiteral("select * from dados_tecnicos")}, {});
    return !CdsDadosTecnicos.IsEmpty();
}

void TDmNorvik::CdsControleDocNewRecord(DataSet &ds)
{
    // These stay 0, and the register empty, when there is no device object or its functions are
    // unset; the row is still created.
    int coo = 0, gnf = 0, grg = 0, cdc = 0;
    QString caixa;
    if (PAFECF && gDmNorvikPAF.ContadoresDoc)
        gDmNorvikPAF.ContadoresDoc(PAFECF, coo, gnf, grg, cdc);
    if (PAFECF && gDmNorvikPAF.Caixa)
        caixa = gDmNorvikPAF.Caixa(PAFECF);
    // Fills the row without posting it. The stamp is added by the BeforePost handler, so the
    // caller may still change fields before the post.
    ds.FieldByName(QStringLiteral("ID")).setAsInteger(GeraIDTabela(QStringLiteral("CONTROLEDOCECF")));
    ds.FieldByName(QStringLiteral("IDEMPRESA")).setAsInteger(gIDEmpresa);
    ds.FieldByName(QStringLiteral("COO")).setAsInteger(coo);
    ds.FieldByName(QStringLiteral("GNF")).setAsInteger(gnf);
    ds.FieldByName(QStringLiteral("GRG")).setAsInteger(grg);
    ds.FieldByName(QStringLiteral("CDC")).setAsInteger(cdc);
    ds.FieldByName(QStringLiteral("CAIXA")).setAsString(caixa);
}

bool TDmNorvik::Dados_DocECF(int pID)
{
    reabre(CdsControleDoc,
           {QStringLiteral("select * from controledocecf"), QStringLiteral("where controledocecf.id = :pID")},
           {{QStringLiteral("pID"), pID}});
    return !CdsControleDoc.IsEmpty();
}

// --- accountant --------------------------------------------------------------------------------

bool TDmNorvik::Dados_Contador()
{
    reabre(CdsContador, {QStringLiteral("select * from contador")}, {});
    return !CdsContador.IsEmpty();
}

bool TDmNorvik::Dados_Contador(int pID)
{
    reabre(CdsContador, {QStringLiteral("select * from contador"), QStringLiteral("where contador.id = :pID")},
           {{QStringLiteral("pID"), pID}});
    return !CdsContador.IsEmpty();
}

// --- cash of this register ---------------------------------------------------------------------

bool TDmNorvik::Dados_Caixa(const QDate &fData, bool Aberto, const QString &pCaixa)
{
    // Two registers open on the same day keep apart: register and company are in the condition.
    QStringList sql{QStringLiteral("select * from caixa"), QStringLiteral("where caixa.data_abertura = :pData"),
                    QStringLiteral("and caixa.caixa = cast(:pCaixa as varchar(100))"), QStringLiteral("and caixa.idempresa = :pIDEmpresa")};
    // 'N' is the value CdsCaixa.OnNewRecord gives a new cash row. Without Aberto, open and closed
    // rows of the day both come back.
    if (Aberto)
        sql << QStringLiteral("and caixa.fechado = 'N'");
    // The date goes in at midnight, as DATA_ABERTURA is stored. With pCaixa empty the device
    // object's register is used, so Dados_Caixa(today, true) finds this register's open cash row;
    // gIDEmpresa must already hold the current company.
    reabre(CdsCaixa, sql,
           {{QStringLiteral("pData"), QDateTime(fData, QTime(0, 0))},
            {QStringLiteral("pCaixa"), pCaixa.isEmpty() ? doPAF(gDmNorvikPAF.Caixa, PAFECF, QString()) : pCaixa},
            {QStringLiteral("pIDEmpresa"), gIDEmpresa}});
    return !CdsCaixa.IsEmpty();
}

// fID is the ID of a cash row, the value new movements copy into ID_CAIXA. CdsCaixa is given no
// scroll handler here, so call this again after moving to another cash row.
bool TDmNorvik::Dados_CaixaMov(int fID)
{
    reabre(CdsCaixaMov, {QStringLiteral("select * from caixa_mov"), QStringLiteral("where caixa_mov.id_caixa = :pID")},
           {{QStringLiteral("pID"), fID}});
    return !CdsCaixaMov.IsEmpty();
}
