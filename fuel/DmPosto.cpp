/*
 * Reads and writes a fuel station's database: nozzles, tanks, dispenses, losses and communication
 * outages. A dispense enters through RegistraAbastecimentos, which stores the row and takes its
 * litres from stock in one transaction, or through RegistraAbastTemporario, which parks it in
 * abast_pendente and leaves stock alone. LiberaDescontinuidadeBico moves parked rows into
 * abastecimentos once no blocking loss holds the nozzle. AlteraStatusAbastecimento changes the
 * status that the list and sum queries filter on. Methods that fill a dataset member leave it open
 * for the caller, and the next load replaces its rows.
 */
#include "fuel/DmPosto.h"

#include "data/FbConnection.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "fuel/Concentradores.h"
#include "fuel/PostoSql.h"
#include "platform/FormatBR.h"

#include <cmath>

using posto::existe;
using posto::linhas;
using posto::numero;
using posto::valor;

namespace {

const QString kFormatoLitros = QStringLiteral("###,###,###0.000");

// Trimming matters for char(n) columns, which the database pads with blanks: without it a
// one-letter flag or a code could fail a plain comparison.
QString txt(const QVariant &v) { return v.isNull() ? QString() : v.toString().trimmed(); }
// Null and text that is no number both give 0, so callers treat an id of 0 as "none" and test for
// > 0 before using it.
int inteiro(const QVariant &v) { return v.isNull() ? 0 : v.toInt(); }
// Midnight of the day, for parameters that are stored in or compared with date values, so that no
// time of day disturbs an equality test.
QDateTime dia(const QDate &d) { return QDateTime(d, QTime(0, 0)); }

// Reloads a dataset with a new statement. The order is fixed: close first, then set the text, then
// fill the parameters that this text names, then open.
void reabre(ClientDataSet &cds, const QString &sql, const posto::Params &params)
{
    cds.Close();
    cds.setSQL(sql);
    for (const auto &[nome, v] : params)
        cds.ParamByName(nome).setValue(v);
    cds.Open();
}

} // namespace

// Joins the date and time texts of a dispense into one moment. Each part is tried in several
// formats, and if either stays unreadable the result is an invalid QDateTime, which callers must
// test: RegistraAbastTemporario refuses it, while gravaAbastecimento puts the current time in its
// place.
QDateTime MomentoAbastecimento(const QString &pData, const QString &pHora)
{
    QDate d;
    QDateTime dt;
    const QString data = pData.trimmed(), hora = pHora.trimmed();
    if (TryStrToDateTime(data, dt) && dt.date().isValid())
        d = dt.date();
    // A two-digit year is read as 19yy, so a century is added: "05/03/24" parses as 1924 and
    // becomes 5 March 2024. Adding years to a date that failed to parse leaves it invalid, so the
    // check further down still catches it.
    if (!d.isValid())
        d = QDate::fromString(data, QStringLiteral("dd/MM/yy")).addYears(100);
    // Taking the last eight characters lets a text with something before the time pass: "05/03/24
    // 14:30:15" yields "14:30:15". A short "14:30" comes through whole, fails this format and is
    // picked up by the hh:mm attempt.
    QTime t = QTime::fromString(hora.right(8), QStringLiteral("hh:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(hora, QStringLiteral("hh:mm"));
    // Last resort for times written in another form; dt is reused here, which is harmless because
    // d already holds its own copy of the date.
    if (!t.isValid() && TryStrToDateTime(hora, dt))
        t = dt.time();
    if (!d.isValid() || !t.isValid())
        return QDateTime();
    return QDateTime(d, t);
}

// Names the datasets and declares display formats before anything is opened. These formats affect
// only how values are shown, not what is stored.
TDmPosto::TDmPosto()
{
    CdsAbastecimentos1.Name = QStringLiteral("CdsAbastecimentos1");
    // Tells the dataset which table its rows belong to, since its query joins others as well.
    CdsAbastecimentos1.OnGetTableName = [] { return QStringLiteral("ABASTECIMENTOS"); };
    CdsBicoComunica.Name = QStringLiteral("CdsBicoComunica");
    CdsTanquePerda.Name = QStringLiteral("CdsTanquePerda");
    CdsPerdasPendentes.Name = QStringLiteral("CdsPerdasPendentes");
    CdsPerdasPendentes.declareField(QStringLiteral("QUANTIDADE")).setDisplayFormat(kFormatoLitros);
    CdsPerdasPendentes.declareField(QStringLiteral("DATA")).setDisplayFormat(QStringLiteral("dd/mm/yyyy"));
    // Prices and totals share the three-decimal litre format, in line with the three decimals kept
    // for the unit price when a dispense is stored.
    for (const char *c : {"LITROS", "ENCERRANTE", "PRECO_UNIT", "VALOR_TOTAL"}) {
        Field &f = CdsAbastecimentos1.declareField(QLatin1String(c));
        f.setDisplayFormat(kFormatoLitros);
    }
    for (const char *c : {"DATA"}) {
        Field &f = CdsAbastecimentos1.declareField(QLatin1String(c));
        f.setDisplayFormat(QStringLiteral("dd/mm/yyyy"));
    }
    for (const char *c : {"HORA"}) {
        Field &f = CdsAbastecimentos1.declareField(QLatin1String(c));
        // In this format notation minutes are nn, because mm already means the month, as in the
        // date format above.
        f.setDisplayFormat(QStringLiteral("hh:nn"));
    }
}

TDmPosto::~TDmPosto() = default;

// The single source of the current time in this code. Setting the Agora callable replaces the
// system clock for every method here, so new code should call this and not QDateTime directly.
QDateTime TDmPosto::agora() const
{
    return Agora ? Agora() : QDateTime::currentDateTime();
}

// --- Dados_ ---------------------------------------------------------------------------------

bool TDmPosto::Dados_ConfigPosto()
{
    // Reset before the query, so that when the table has no row Config holds defaults and not the
    // values of an earlier read.
    Config = ConfigPosto();
    const auto l = linhas(QStringLiteral("select c.id, c.concentrador, c.tipo_cbc, c.porta_cbc, c.ip_cbc, "
                                         "c.porta_ip_cbc, c.cbc_identificador, c.spi_serial, c.spi_host, c.spi_ip "
                                         "from config_posto c order by c.id"));
    if (l.empty())
        return false;
    // The row with the lowest id is the one that counts. Fields are taken by position, so the
    // indexes below must follow the column order of the select.
    const QVariantList &r = l.front();
    Config.Existe = true;
    Config.ID = inteiro(r[0]);
    Config.CONCENTRADOR = inteiro(r[1]);
    Config.TIPO_CBC = inteiro(r[2]);
    Config.PORTA_CBC = inteiro(r[3]);
    Config.IP_CBC = txt(r[4]);
    Config.PORTA_IP_CBC = inteiro(r[5]);
    Config.CBC_IDENTIFICADOR = txt(r[6]);
    Config.SPI_SERIAL = inteiro(r[7]);
    Config.SPI_HOST = txt(r[8]);
    Config.SPI_IP = inteiro(r[9]);
    return true;
}

// Loads the dispenses still open for sale, or a single one. With pID > 0 that row is fetched
// whatever its status, and pNumBomba is ignored. Returns whether the dataset got any row.
bool TDmPosto::Dados_Abastecimentos1(int pNumBomba, int pID)
{
    // The grid's columns first, in its order.
    QString sql = QStringLiteral("select a.data, a.hora, a.num_bico, a.descricao, a.litros, a.preco_unit, "
                                 "a.valor_total, a.notafiscal_num, a.id, a.encerrante, a.automatico, a.idproduto, "
                                 "a.status_abastec, a.data_abast, a.hora_abastec from abastecimentos a "
                                 "left join bicos_abastec bi on bi.bico_concentrador = a.num_bico "
                                 "left join bombas_abastec bo on bo.id = bi.id_bomba ");
    posto::Params p;
    // The two modes build different conditions, and a parameter is added only together with the
    // text that names it, so the list and the statement stay in step.
    if (pID > 0) {
        sql += QStringLiteral("where a.id = :pID");
        p.push_back({QStringLiteral("pID"), pID});
    } else {
        // Open means status 1 or 3, no coupon number, and no item of an uncancelled order pointing
        // at the dispense; items with cfop 5929 do not count as such. The coupon test needs both
        // forms: a new row leaves the column unset, while AlteraStatusAbastecimento writes 0 for
        // "no coupon".
        sql += QStringLiteral("where a.status_abastec in (1, 3) "
                              "and (a.coo_cupom is null or a.coo_cupom = 0) "
                              "and not exists (select 1 from pedido_itens i, pedido p "
                              "where p.id = i.idpedido and i.id_abastecimento = a.id "
                              "and p.cancelado = 'N' and coalesce(i.cfop, '') <> '5929') ");
        // The pump is reached through left joins, so a dispense whose nozzle is not registered
        // appears in the full list but drops out as soon as a pump is asked for.
        if (pNumBomba > 0) {
            sql += QStringLiteral("and bo.bomba_numero = :pNumBomba ");
            p.push_back({QStringLiteral("pNumBomba"), pNumBomba});
        }
        sql += QStringLiteral("order by a.id");
    }
    reabre(CdsAbastecimentos1, sql, p);
    static const std::pair<const char *, const char *> colunas[] = {
        {"DATA", "Data"},          {"HORA", "Hora"},        {"NUM_BICO", "BICO"},
        {"DESCRICAO", "Descrição"}, {"LITROS", "Litros"},   {"PRECO_UNIT", "Valor unit."},
        {"VALOR_TOTAL", "Valor Total"}, {"NOTAFISCAL_NUM", "NF"}};
    // Hide everything, then show only the columns in the table above. A column added to the select
    // therefore stays hidden until it gets a title there.
    for (Field *f : CdsAbastecimentos1.Fields())
        f->setVisible(false);
    for (const auto &[campo, titulo] : colunas) {
        Field &f = CdsAbastecimentos1.FieldByName(QLatin1String(campo));
        // The titles are narrow literals with accented letters, so they are decoded as UTF-8
        // explicitly.
        f.setDisplayLabel(QString::fromUtf8(titulo));
        f.setVisible(true);
    }
    CdsAbastecimentos1.First();
    return !CdsAbastecimentos1.IsEmpty();
}

// Loads one nozzle by its controller code. The code goes through NormalizaBico first, so callers
// may pass it as they received it. On false, b has been reset and holds nothing of its former
// content.
bool TDmPosto::Dados_Bicos(const QString &pNumBico, Bico &b)
{
    const auto l = linhas(QStringLiteral("select b.id, b.id_tanque, b.id_bomba, b.bico_concentrador, b.num_logico, "
                                         "b.ativo, b.preco, b.encerrante from bicos_abastec b "
                                         "where b.bico_concentrador = cast(:pBico as varchar(2))"),
                          {{QStringLiteral("pBico"), NormalizaBico(pNumBico)}});
    b = Bico();
    if (l.empty())
        return false;
    // Read by position: the indexes follow the column order of the select.
    const QVariantList &r = l.front();
    b.ID = inteiro(r[0]);
    b.ID_TANQUE = inteiro(r[1]);
    b.ID_BOMBA = inteiro(r[2]);
    b.BICO_CONCENTRADOR = txt(r[3]);
    b.NUM_LOGICO = txt(r[4]);
    b.ATIVO = txt(r[5]);
    b.PRECO = numero(r[6]);
    b.ENCERRANTE = numero(r[7]);
    return true;
}

// Fetches the codes first and loads each nozzle through the overload above, which costs one query
// per nozzle but keeps the field mapping in one place. A code that the overload cannot find again
// is left out of the list.
QList<TDmPosto::Bico> TDmPosto::Dados_Bicos()
{
    QList<Bico> r;
    for (const QVariantList &l : linhas(QStringLiteral("select b.bico_concentrador from bicos_abastec b "
                                                       "order by b.bico_concentrador"))) {
        Bico b;
        if (Dados_Bicos(txt(l[0]), b))
            r << b;
    }
    return r;
}

// The result says whether valor gave a valid variant, not whether the number is above zero; a null
// turns into 0. Inside this method the parameter numero hides posto::numero.
bool TDmPosto::Dados_Bomba(int pIDBomba, int &numero)
{
    const QVariant v = valor(QStringLiteral("select b.bomba_numero from bombas_abastec b where b.id = :pID"),
                             {{QStringLiteral("pID"), pIDBomba}});
    numero = inteiro(v);
    return v.isValid();
}

// The left join keeps a tank that has no product: the method still returns true, with ID_PRODUTO 0
// and an empty description. Callers that move stock therefore check ID_PRODUTO as well. On false,
// t has been reset.
bool TDmPosto::Dados_Tanque(int pIDTanque, Tanque &t)
{
    const auto l = linhas(QStringLiteral("select t.id, t.tanque_numero, t.id_produto, p.descricao "
                                         "from tanques_abastec t left join produtos p on p.id = t.id_produto "
                                         "where t.id = :pID"),
                          {{QStringLiteral("pID"), pIDTanque}});
    t = Tanque();
    if (l.empty())
        return false;
    t.ID = inteiro(l.front()[0]);
    t.TANQUE_NUMERO = inteiro(l.front()[1]);
    t.ID_PRODUTO = inteiro(l.front()[2]);
    t.DESCRICAO = txt(l.front()[3]);
    return true;
}

// Tells whether the nozzle has loss rows that match. An empty Pendente drops that filter; pTipo 1
// asks for rows that do not block the nozzle, 2 for those that do, and other values accept both.
// LiberaDescontinuidadeBico uses "S" with 2 to learn whether something still holds the nozzle.
bool TDmPosto::Dados_Bicos_Perda(const QString &NumBico, const QString &Pendente, int pTipo)
{
    QString sql = QStringLiteral("select b.id from bico_perdas b where b.numbico = cast(:pBico as char(2))");
    posto::Params p{{QStringLiteral("pBico"), NormalizaBico(NumBico)}};
    if (!Pendente.isEmpty()) {
        sql += QStringLiteral(" and b.pendente = cast(:pPendente as char(1))");
        p.push_back({QStringLiteral("pPendente"), Pendente});
    }
    if (pTipo == 1)
        sql += QStringLiteral(" and b.trava_abast = 'N'");
    else if (pTipo == 2)
        sql += QStringLiteral(" and b.trava_abast = 'S'");
    return existe(sql, p);
}

// Loads today's tank losses that have not been printed. The date is compared for equality, which
// fits because GravaPerdaCombustivel stores the bare date.
bool TDmPosto::Dados_TanquePerda()
{
    reabre(CdsTanquePerda,
           QStringLiteral("select * from tanque_perdas tq where tq.data = :pData and tq.impresso = 0 order by tq.id"),
           {{QStringLiteral("pData"), agora().date()}});
    return !CdsTanquePerda.IsEmpty();
}

// Merges unresolved tank losses with pending totaliser gaps that block a nozzle. Ids come from two
// tables and may coincide, so the tipo column must decide how a row is released:
// LiberaPerdaCombustivel for the first kind, LiberaDescontinuidadeBico for the second.
bool TDmPosto::Dados_PerdasPendentes()
{
    reabre(CdsPerdasPendentes,
           QStringLiteral("select tq.id, cast('Estoque do tanque' as varchar(30)) tipo, tq.data, tq.tanque_numero, "
                          "tq.num_bico, tq.descricao, tq.quantidade, tq.impresso from tanque_perdas tq "
                          "where tq.resolvido = 'N' "
                          "union all "
                          "select bp.id, cast('Descontinuidade do encerrante' as varchar(30)), "
                          "cast(bp.data_movto as date), t.tanque_numero, bp.numbico, p.descricao, bp.volume, "
                          "cast(null as integer) from bico_perdas bp "
                          "left join bicos_abastec b on b.bico_concentrador = bp.numbico "
                          "left join tanques_abastec t on t.id = b.id_tanque "
                          "left join produtos p on p.id = t.id_produto "
                          "where bp.pendente = 'S' and bp.trava_abast = 'S' order by 3, 1"),
           {});
    return !CdsPerdasPendentes.IsEmpty();
}

int TDmPosto::QuantAbastTemp()
{
    return inteiro(valor(QStringLiteral("select count(*) from abast_pendente")));
}

// --- query functions --------------------------------------------------------------------------

bool TDmPosto::VerificaRegistroSemComunicacao(const QString &NumBico)
{
    // A row without an end time is an outage that is still going on for this nozzle.
    return existe(QStringLiteral("select c.id from bico_comunica c where c.num_bico = cast(:pBico as varchar(2)) "
                                 "and c.fim is null"),
                  {{QStringLiteral("pBico"), NormalizaBico(NumBico)}});
}

bool TDmPosto::VerificaPerdaComunicacaoBicos()
{
    return existe(QStringLiteral("select first 1 c.id from bico_comunica c where c.fim is null"));
}

// True means communication is reported as lost: the procedure has to answer FALSE. An empty or
// null answer gives false here, so silence is not taken as a loss.
bool TDmPosto::VerificaPerdaComunicacaoGeral()
{
    return txt(valor(QStringLiteral("select liberado from proc_comunicacao_geral"))).toUpper()
           == QLatin1String("FALSE");
}

// Works the other way round from the check above: only an explicit TRUE grants permission, so no
// row or a null refuses. Mensagem is written only on refusal, and is empty if the procedure
// returned no row; on success the caller's text stays as it was.
bool TDmPosto::VerificaPermissaoImprimirCupomLivre(QString &Mensagem)
{
    const auto l = linhas(QStringLiteral("select liberado, retorno from proc_verifica_situacao_abs"));
    if (!l.empty() && txt(l.front()[0]).toUpper() == QLatin1String("TRUE"))
        return true;
    Mensagem = l.empty() ? QString() : txt(l.front()[1]);
    return false;
}

// True means that the nozzle has an unresolved tank loss, so the result reads as "held", not as
// "free". It turns false again once LiberaPerdaCombustivel has marked the last such row.
bool TDmPosto::VerificaBicoLiberadoEstoque(const QString &NumBico)
{
    return existe(QStringLiteral("select tq.id from tanque_perdas tq where tq.num_bico = cast(:pBico as char(2)) "
                                 "and tq.resolvido = 'N'"),
                  {{QStringLiteral("pBico"), NormalizaBico(NumBico)}});
}

// Status 2 is what EnviaAfericao sets, so this counts the dispenses that were sent back to the
// tank for this nozzle.
int TDmPosto::RetornaTotalAfericoesBico(const QString &pNumBico)
{
    return inteiro(valor(QStringLiteral("select count(a.id) from abastecimentos a "
                                        "where a.num_bico = cast(:pBico as varchar(2)) and a.status_abastec = 2"),
                         {{QStringLiteral("pBico"), NormalizaBico(pNumBico)}}));
}

namespace {
// Parameters shared by the queries below. Their names must match the :pData in each statement and
// the :pBico in kDoBico.
posto::Params dataBico(const QDate &d, const QString &bico)
{
    return {{QStringLiteral("pData"), dia(d)}, {QStringLiteral("pBico"), NormalizaBico(bico)}};
}
// The blanks at both ends are needed, because this piece is glued between "where" and "and".
const QString kDoBico = QStringLiteral(" a.num_bico = cast(:pBico as varchar(2)) ");
} // namespace

// Looks at the day of the dispense itself, and at that day only, whatever its status.
bool TDmPosto::VerificaMovtoBicoAbast(const QDate &DataMov, const QString &NumBico)
{
    return existe(QStringLiteral("select first 1 a.id from abastecimentos a where") + kDoBico
                      + QStringLiteral("and cast(a.data_abast as date) = :pData"),
                  dataBico(DataMov, NumBico));
}

// Looks at the emission date and only at later days: with DataMov 10 March, a row emitted on the
// 11th counts and one emitted on the 10th does not.
bool TDmPosto::VerificaMovimentoBico(const QDate &DataMov, const QString &NumBico)
{
    return existe(QStringLiteral("select first 1 a.id from abastecimentos a where") + kDoBico
                      + QStringLiteral("and cast(a.data_emissao as date) > :pData"),
                  dataBico(DataMov, NumBico));
}

// The counterpart for dispenses with status 3 and no coupon, judged by the day of the dispense and
// not by the emission date. Together with the method above it uses the same conditions as the two
// sums in RetornaQuantVendida.
bool TDmPosto::VerificaMovimentoBicoNF(const QDate &DataMov, const QString &NumBico)
{
    return existe(QStringLiteral("select first 1 a.id from abastecimentos a where") + kDoBico
                      + QStringLiteral("and cast(a.data_abast as date) > :pData and a.status_abastec = 3 "
                                       "and (a.coo_cupom is null or a.coo_cupom = 0)"),
                  dataBico(DataMov, NumBico));
}

// Takes the highest totaliser reading of the day, not the latest row. With no dispense that day
// max yields null, and numero decides what the caller gets.
double TDmPosto::RetornaEncerranteFim(const QDate &DataMov, const QString &NumBico)
{
    return numero(valor(QStringLiteral("select max(a.encerrante) from abastecimentos a where") + kDoBico
                            + QStringLiteral("and cast(a.data_abast as date) = :pData"),
                        dataBico(DataMov, NumBico)));
}

// Takes the latest dispense up to and including DataMov, so it reaches back to earlier days when
// the day itself had none. Rows marked remanecente are skipped. The totaliser comes last in the
// sort to settle rows with the same date and time.
double TDmPosto::RetornaEncerranteUltZ(const QDate &DataMov, const QString &NumBico)
{
    return numero(valor(QStringLiteral("select first 1 a.encerrante from abastecimentos a where") + kDoBico
                            + QStringLiteral("and cast(a.data_abast as date) <= :pData and a.remanecente = 'N' "
                                             "order by a.data_abast desc, a.hora_abastec desc, a.encerrante desc"),
                        dataBico(DataMov, NumBico)));
}

// Litres that left the nozzle after DataMov, in two parts: rows picked by emission date, then rows
// of status 3 without a coupon, picked by the day of the dispense. DataMov itself is excluded from
// both.
double TDmPosto::RetornaQuantVendida(const QDate &DataMov, const QString &NumBico)
{
    const double cupom = numero(valor(QStringLiteral("select sum(a.litros) from abastecimentos a where") + kDoBico
                                          + QStringLiteral("and cast(a.data_emissao as date) > :pData"),
                                      dataBico(DataMov, NumBico)));
    const double nota = numero(valor(QStringLiteral("select sum(a.litros) from abastecimentos a where") + kDoBico
                                         + QStringLiteral("and cast(a.data_abast as date) > :pData "
                                                          "and a.status_abastec = 3 "
                                                          "and (a.coo_cupom is null or a.coo_cupom = 0)"),
                                     dataBico(DataMov, NumBico)));
    return cupom + nota;
}

double TDmPosto::RetornaQuantVendidaPeriodo(const QDate &DataMov, const QTime &HoraBase, const QString &NumBico,
                                            int TipoMov)
{
    // TipoMov 1 sums from HoraBase onwards, any other value up to HoraBase. Both comparisons
    // include the base time, so a row at exactly that time belongs to either side. The operator
    // cannot be a parameter, so it is chosen from two fixed texts.
    const QString op = TipoMov == 1 ? QStringLiteral(">=") : QStringLiteral("<=");
    posto::Params p = dataBico(DataMov, NumBico);
    p.push_back({QStringLiteral("pHora"), HoraBase});
    // Here the coupon part requires status 4 and uses the emission time, while the second part
    // uses the time of the dispense. The same parameter list serves both statements.
    const double cupom = numero(valor(QStringLiteral("select sum(a.litros) from abastecimentos a where") + kDoBico
                                          + QStringLiteral("and cast(a.data_emissao as date) = :pData "
                                                           "and a.status_abastec = 4 "
                                                           "and cast(a.hora_emissao as time) ")
                                          + op + QStringLiteral(" :pHora"),
                                      p));
    const double nota = numero(valor(QStringLiteral("select sum(a.litros) from abastecimentos a where") + kDoBico
                                         + QStringLiteral("and cast(a.data_abast as date) = :pData "
                                                          "and a.status_abastec = 3 "
                                                          "and (a.coo_cupom is null or a.coo_cupom = 0) "
                                                          "and cast(a.hora_abastec as time) ")
                                         + op + QStringLiteral(" :pHora"),
                                     p));
    return cupom + nota;
}

// Reads the first record of the day for the nozzle. The outputs are cleared before the query, so
// on false the readings are 0 and the time is invalid.
bool TDmPosto::RetornaDadosDescontinuidade(double &EncIn, double &EncOut, QTime &HoraQuebra, int pIDBico,
                                           const QDate &pDataMov)
{
    EncIn = EncOut = 0;
    HoraQuebra = QTime();
    const auto l = linhas(QStringLiteral("select first 1 p.encerrante_in, p.encerrante_out, p.hora from placas_abastec p "
                                         "where p.id_bico = :pIDBico and cast(p.data as date) = :pData "
                                         "order by p.hora, p.id"),
                          {{QStringLiteral("pIDBico"), pIDBico}, {QStringLiteral("pData"), dia(pDataMov)}});
    if (l.empty())
        return false;
    EncIn = numero(l.front()[0]);
    EncOut = numero(l.front()[1]);
    HoraQuebra = l.front()[2].toDateTime().time();
    return true;
}

// Condenses all records of the day into one sum and two maxima, so the two readings may come from
// different rows. The argument order is out before in, the reverse of RetornaDadosDescontinuidade;
// all are doubles, so the compiler will not notice a swap.
void TDmPosto::RetornaDadosVespeb(double &pVespeb, double &pEnc_Out, double &pEnc_In, int pIDBico, const QDate &pData)
{
    const auto l = linhas(QStringLiteral("select sum(p.vespeb), max(p.encerrante_out), max(p.encerrante_in) "
                                         "from placas_abastec p where p.id_bico = :pIDBico "
                                         "and cast(p.data as date) = :pData"),
                          {{QStringLiteral("pIDBico"), pIDBico}, {QStringLiteral("pData"), dia(pData)}});
    pVespeb = pEnc_Out = pEnc_In = 0;
    if (l.empty())
        return;
    pVespeb = numero(l.front()[0]);
    pEnc_Out = numero(l.front()[1]);
    pEnc_In = numero(l.front()[2]);
}

// Several nozzles may serve the same product; the one with the lowest id is returned.
QString TDmPosto::RetornaBicoProduto(int pIDProd)
{
    return txt(valor(QStringLiteral("select first 1 b.bico_concentrador from bicos_abastec b, tanques_abastec t "
                                    "where t.id = b.id_tanque and t.id_produto = :pIDProd order by b.id"),
                     {{QStringLiteral("pIDProd"), pIDProd}}));
}

// Gives one pair per nozzle, so a product sold at three nozzles appears three times. The price is
// the product's sale price, not the one kept in the nozzle's row.
QList<std::pair<QString, double>> TDmPosto::PrecosCombustivel()
{
    QList<std::pair<QString, double>> r;
    for (const QVariantList &l : linhas(QStringLiteral("select b.bico_concentrador,p.preco_venda from "
                                                       "produtos p, bicos_abastec b, tanques_abastec t "
                                                       "where t.id_produto = p.id "
                                                       "and b.id_tanque = t.id "
                                                       "and p.combustivel = 'S' order by b.bico_concentrador")))
        r << std::make_pair(txt(l[0]), numero(l[1]));
    return r;
}

double TDmPosto::RetornaUltimoEncerranteBico(const QString &pNumBico)
{
    return numero(valor(QStringLiteral("select enc_final from proc_retorna_enc_final_real(cast(:pBico as varchar(2)))"),
                        {{QStringLiteral("pBico"), NormalizaBico(pNumBico)}}));
}

// Any record of the day for this nozzle is enough; its contents are not looked at.
bool TDmPosto::VerificaRegistro1320(const QString &pNumBico, const QDate &pData)
{
    return existe(QStringLiteral("select p.id from placas_abastec p, bicos_abastec bi where p.id_bico = bi.id "
                                 "and bi.bico_concentrador = cast(:pBico as varchar(2)) "
                                 "and cast(p.data as date) = :pData"),
                  {{QStringLiteral("pBico"), NormalizaBico(pNumBico)}, {QStringLiteral("pData"), dia(pData)}});
}

// Recognises a dispense that is read a second time by nozzle, totaliser and litres; the time plays
// no part. Both tables are searched, because the first reading may have been parked.
bool TDmPosto::AbastecimentoJaGravado(const QString &pNumBico, double pEncerrante, double pLitros)
{
    const posto::Params p{{QStringLiteral("pBico"), NormalizaBico(pNumBico)},
                          {QStringLiteral("pEnc"), TruncaValor(3, pEncerrante)},
                          {QStringLiteral("pLitros"), TruncaValor(3, pLitros)}};
    // The values are brought to three decimals as gravaAbastecimento stores them, and half a unit
    // of the last decimal absorbs floating-point noise: a stored 1234.567 matches 1234.567, but
    // 1234.568 is 0.001 away and does not. The text starts with the alias since it follows a table
    // name.
    const QString onde = QStringLiteral(" a where a.num_bico = cast(:pBico as varchar(2)) "
                                        "and abs(a.encerrante - :pEnc) < 0.0005 and abs(a.litros - :pLitros) < 0.0005");
    return existe(QStringLiteral("select first 1 a.id from abastecimentos") + onde, p)
           || existe(QStringLiteral("select first 1 a.id from abast_pendente") + onde, p);
}

// --- the COMPANYTEC totaliser read -------------------------------------------------------------

bool TDmPosto::ConectaConcentrador()
{
    // The settings are read again on each attempt, so a change in the table takes effect without a
    // restart. With no row, the default Config goes into the tests below.
    Dados_ConfigPosto();
    if (Config.TIPO_CBC != 1 || !Companytec)
        return false;
    // The serial port number also selects the transport: a value below 1 means a socket to IP_CBC,
    // while 3, for instance, opens serial port 3.
    return Config.PORTA_CBC < 1 ? Companytec->InicializaSocket(Config.IP_CBC)
                                : Companytec->InicializaSerial(Config.PORTA_CBC);
}

// Connects before each reading and gives 0 both when no connection is available and when the
// controller raises an error. Exceptions of other types, such as database errors, still reach the
// caller.
double TDmPosto::RetornaEncBicoConcentrador(const QString &NumBico)
{
    try {
        if (!ConectaConcentrador())
            return 0;
        return ValorEncerranteCBC(Companytec->LeSTEncerrante(NormalizaBico(NumBico)));
    } catch (const EConcentrador &) {
        return 0;   // an unread totaliser counts as not read, as " FALHA "
    }
}

// --- writing --------------------------------------------------------------------------------

void TDmPosto::movimentaEstoque(int idProduto, double quantidade)
{
    // Applies a signed change to the stock: callers pass negative litres for a sale and positive
    // ones for fuel going back. It opens no transaction of its own, so call it inside one, as the
    // callers here do; otherwise a failure midway could leave the tables disagreeing.
    AtualizaQuantidadeEstoque(idProduto, quantidade);
    // Read back only after the change, because this new balance is what gets copied into the
    // product row.
    const double novo = RetornaQuantidadeEstoque(idProduto);
    // One reading of the clock serves the three statements, so their dates and times agree even
    // around midnight.
    const QDateTime t = agora();
    posto::executa(QStringLiteral("update produtos p set p.estoque = :pEstoque, p.data_estoque = :pData, "
                                  "p.hora_estoque = :pHora where p.id = :pID"),
                   {{QStringLiteral("pEstoque"), novo},
                    {QStringLiteral("pData"), dia(t.date())},
                    {QStringLiteral("pHora"), t},
                    {QStringLiteral("pID"), idProduto}});
    posto::executa(QStringLiteral("update estoque x set x.estoque_dia = x.quantidade, x.data_estoque = :pData, "
                                  "x.hora_estoque = :pHora where x.idproduto = :pID and x.idempresa = :pIDEmpresa"),
                   {{QStringLiteral("pData"), dia(t.date())},
                    {QStringLiteral("pHora"), t},
                    {QStringLiteral("pID"), idProduto},
                    {QStringLiteral("pIDEmpresa"), gIDEmpresa}});
    // The movement row keeps the signed change itself, not the resulting balance.
    posto::executa(QStringLiteral("insert into movimento_est (id, idproduto, quantidade, data, hora, idempresa) "
                                  "values (:pID, :pIDProd, :pQuant, :pData, :pHora, :pIDEmpresa)"),
                   {{QStringLiteral("pID"), GeraIDTabela(QStringLiteral("MOVIMENTO_EST"))},
                    {QStringLiteral("pIDProd"), idProduto},
                    {QStringLiteral("pQuant"), quantidade},
                    {QStringLiteral("pData"), dia(t.date())},
                    {QStringLiteral("pHora"), t},
                    {QStringLiteral("pIDEmpresa"), gIDEmpresa}});
}

// Inserts a dispense into abastecimentos or abast_pendente and returns its new id. The table name
// is pasted into the statement, so it must be a fixed name from the code, and both tables need the
// columns set below. Transaction and stock are left to the caller. If pTotal is not above 0 the
// total is computed: 20 litres at 5.899 give 117.98.
int TDmPosto::gravaAbastecimento(const QString &tabela, const QString &pNumBico, const QDateTime &momento,
                                 double pEncerrante, double pLitros, double pValUnit, double pTotal,
                                 bool pRemanecente, bool pAutomatico, const QString &pNumNota, bool comHash)
{
    const QString bicoTxt = NormalizaBico(pNumBico);
    Bico b;
    Tanque t;
    int idProduto = 0;
    QString descricao;
    // An unknown nozzle or tank does not stop the insert here: the row is stored with no product
    // and an empty description. Callers that cannot accept this check the nozzle beforehand.
    if (Dados_Bicos(bicoTxt, b) && Dados_Tanque(b.ID_TANQUE, t)) {
        idProduto = t.ID_PRODUTO;
        descricao = t.DESCRICAO;
    }
    // The pump prices the litre with three decimals; the money decimals would charge less than
    // the pump showed.
    const double preco = TruncaValor(3, pValUnit);
    // The controller's amount is what the customer was shown at the pump.
    const double total = pTotal > 0 ? pTotal : preco * pLitros;
    // Taken once, so DATA and HORA belong together and the fallback for an unreadable moment is
    // the same instant.
    const QDateTime t0 = agora();
    ClientDataSet ds;
    ds.OnGetTableName = [tabela] { return tabela.toUpper(); };
    // No row is expected for id -1: the query serves only to give the dataset the table's columns,
    // to which a new row is then appended.
    ds.setSQL(QStringLiteral("select * from ") + tabela + QStringLiteral(" a where a.id = -1"));
    ds.Open();
    ds.Append();
    const int id = GeraIDTabela(tabela.toUpper());
    // DATA and HORA record when the row is written, DATA_ABAST and HORA_ABASTEC when the fuel was
    // dispensed. A row starts with status 1, or 3 if it already carries a note number.
    auto set = [&ds](const char *c, const QVariant &v) { ds.FieldByName(QLatin1String(c)).setValue(v); };
    set("ID", id);
    set("NUM_BICO", bicoTxt);
    set("DATA", dia(t0.date()));
    set("HORA", t0);
    set("STATUS_ABASTEC", pNumNota.isEmpty() ? 1 : 3);
    set("REMANECENTE", pRemanecente ? QStringLiteral("S") : QStringLiteral("N"));
    set("AUTOMATICO", pAutomatico ? QStringLiteral("S") : QStringLiteral("N"));
    set("DATA_ABAST", dia(momento.isValid() ? momento.date() : t0.date()));
    set("HORA_ABASTEC", momento.isValid() ? momento : t0);
    set("ENCERRANTE", TruncaValor(3, pEncerrante));
    set("LITROS", TruncaValor(3, pLitros));
    set("PRECO_UNIT", preco);
    set("VALOR_TOTAL", total);
    // Left unset when no product was found, so the column does not point at a product 0.
    if (idProduto > 0)
        set("IDPRODUTO", idProduto);
    set("DESCRICAO", descricao);
    if (!pNumNota.isEmpty())
        set("NOTAFISCAL_NUM", pNumNota);
    // Has to stay the last assignment before Post, since the hash is made from the record as
    // filled so far. Parked rows go without one and receive it when they move to abastecimentos.
    if (comHash)
        set("MD5REGISTRO", GeraMD5Registro(ds));
    ds.Post();
    // No errors are tolerated; the exception leaves before the caller reaches its Commit.
    if (ds.ApplyUpdates(0) > 0)
        throw EPosto(QStringLiteral("O abastecimento do bico %1 não foi gravado: %2")
                         .arg(bicoTxt, ds.ApplyErrors().join(QStringLiteral("; "))));
    return id;
}

int TDmPosto::RegistraAbastecimentos(const QString &pNumBico, const QString &pData, const QString &pHora,
                                     double pEncerrante, double pLitros, double pValUnit, double pTotal,
                                     bool pRemanecente, bool pAutomatico, const QString &pNumNota)
{
    Bico b;
    Tanque t;
    // Unlike the temporary variant, this one refuses an unregistered nozzle, and does so before a
    // transaction is opened.
    if (!Dados_Bicos(pNumBico, b))
        throw EPosto(QStringLiteral("Bico %1 não cadastrado!").arg(NormalizaBico(pNumBico)));
    // The result may be ignored: with no tank or no product ID_PRODUTO is not above 0, and the
    // dispense is stored without a stock movement.
    Dados_Tanque(b.ID_TANQUE, t);
    // The row and its stock movement are one: a failure leaves neither.
    TransacaoBD tr = IniciaTransacao();
    const int id = gravaAbastecimento(QStringLiteral("abastecimentos"), pNumBico, MomentoAbastecimento(pData, pHora),
                                      pEncerrante, pLitros, pValUnit, pTotal, pRemanecente, pAutomatico, pNumNota,
                                      true);
    // Uses the litres at the same three decimals as the stored row, so the sum of movements keeps
    // matching the sum of dispenses.
    if (t.ID_PRODUTO > 0)
        movimentaEstoque(t.ID_PRODUTO, -TruncaValor(3, pLitros));
    tr->Commit();
    return id;
}

// Parks a dispense while its nozzle is in doubt. Neither stock nor hash is touched; both follow
// when LiberaDescontinuidadeBico transfers the row.
int TDmPosto::RegistraAbastTemporario(const QString &pNumBico, const QString &pData, const QString &pHora,
                                      double pEncerrante, double pLitros, double pValUnit, double pTotal,
                                      bool pRemanecente, bool pAutomatico, const QString &pNumNota)
{
    const QDateTime momento = MomentoAbastecimento(pData, pHora);
    if (!momento.isValid())
        throw EConvertError(QStringLiteral("'%1 %2' is not a valid date and time").arg(pData, pHora));
    TransacaoBD tr = IniciaTransacao();
    const int id = gravaAbastecimento(QStringLiteral("abast_pendente"), pNumBico, momento, pEncerrante, pLitros,
                                      pValUnit, pTotal, pRemanecente, pAutomatico, pNumNota, false);
    tr->Commit();
    return id;
}

// Overwrites the stored totaliser without comparing it with the old one. An unknown nozzle matches
// no row, and nothing is reported.
void TDmPosto::GravaEncerranteBico(const QString &pNumBico, double pEncerrante)
{
    posto::executa(QStringLiteral("update bicos_abastec b set b.encerrante = :pEncerrante "
                                  "where b.bico_concentrador = cast(:pBico as varchar(2))"),
                   {{QStringLiteral("pEncerrante"), pEncerrante}, {QStringLiteral("pBico"), NormalizaBico(pNumBico)}});
}

// Sets status, note, coupon number and printer serial together, so each call replaces all four: an
// empty note clears the column, and pCOO 0 is what the queries read as "no coupon". It opens no
// transaction itself.
void TDmPosto::AlteraStatusAbastecimento(int pID, int pStatus, int pCOO, const QString &pNotaFiscal,
                                         const QDateTime &pDataEmissao, const QDateTime &pHoraEmissao)
{
    ClientDataSet ds;
    ds.OnGetTableName = [] { return QStringLiteral("ABASTECIMENTOS"); };
    ds.setSQL(QStringLiteral("select * from abastecimentos a where a.id = :pID"));
    ds.ParamByName(QStringLiteral("pID")).setValue(pID);
    ds.Open();
    // An unknown id is passed over silently, so callers get no sign that nothing was changed.
    if (ds.IsEmpty())
        return;
    ds.Edit();
    auto set = [&ds](const char *c, const QVariant &v) { ds.FieldByName(QLatin1String(c)).setValue(v); };
    set("NOTAFISCAL_NUM", pNotaFiscal.isEmpty() ? QVariant() : QVariant(pNotaFiscal));
    set("COO_CUPOM", pCOO);
    set("STATUS_ABASTEC", pStatus);
    set("NUMSERIEECF", gPedidoECF.NumSerieECF ? gPedidoECF.NumSerieECF() : QString());
    // Both emission columns are written or neither; with an invalid date they keep their present
    // values.
    if (pDataEmissao.isValid()) {
        set("DATA_EMISSAO", pDataEmissao);
        set("HORA_EMISSAO", pHoraEmissao);
    }
    set("MD5REGISTRO", GeraMD5Registro(ds));
    // The hash was renewed after the other fields, so any further field to be changed must be set
    // before it.
    ds.Post();
    if (ds.ApplyUpdates(0) > 0)
        throw EPosto(QStringLiteral("A situação do abastecimento %1 não foi gravada: %2")
                         .arg(pID)
                         .arg(ds.ApplyErrors().join(QStringLiteral("; "))));
}

// Puts the dispenses of a coupon back to status 1 with no coupon or note number. They show up
// again in Dados_Abastecimentos1 only when the order no longer counts there, for example because
// it is cancelled. Items without a dispense id are skipped.
void TDmPosto::RetornaStatusAbastecCupom(int pIDCupom)
{
    for (const QVariantList &l : linhas(QStringLiteral("select i.coo, i.id_abastecimento,b.bico_concentrador "
                                                       "from pedido_itens i, bicos_abastec b "
                                                       "where b.id = i.id_bico "
                                                       "and i.idpedido = :pid"),
                                        {{QStringLiteral("pid"), pIDCupom}}))
        if (inteiro(l[1]) > 0)
            AlteraStatusAbastecimento(inteiro(l[1]), 1, 0, QString(), QDateTime(), QDateTime());
}

// Records a gap between totaliser readings, pending from the start. Trava decides its weight: with
// 'S' it appears in Dados_PerdasPendentes and holds back parked dispenses, with 'N' it does
// neither.
void TDmPosto::AdicionaPerdaBico(const QString &NumBico, const QString &Trava, double Volume, double ef, double ea)
{
    const QDateTime t = agora();
    posto::executa(QStringLiteral("insert into bico_perdas (id, numbico, data_movto, hora_movto, volume, pendente, ef, "
                                  "trava_abast, ea) values (:pID, :pBico, :pData, :pHora, :pVolume, 'S', :pEF, "
                                  ":pTrava, :pEA)"),
                   {{QStringLiteral("pID"), GeraIDTabela(QStringLiteral("BICO_PERDAS"))},
                    {QStringLiteral("pBico"), NormalizaBico(NumBico)},
                    {QStringLiteral("pData"), dia(t.date())},
                    {QStringLiteral("pHora"), t},
                    {QStringLiteral("pVolume"), Volume},
                    {QStringLiteral("pEF"), ef},
                    {QStringLiteral("pTrava"), Trava},
                    {QStringLiteral("pEA"), ea}});
}

// Records a tank loss under the nozzle's tank and product, with EI as the quantity. It starts
// unresolved and unprinted, which brings it into both Dados_PerdasPendentes and today's
// Dados_TanquePerda. An unknown nozzle records nothing.
void TDmPosto::GravaPerdaCombustivel(const QString &NumBico, double EI)
{
    Bico b;
    if (!Dados_Bicos(NumBico, b))
        return;
    Tanque t;
    Dados_Tanque(b.ID_TANQUE, t);
    posto::executa(QStringLiteral("insert into tanque_perdas (id, data, tanque_numero, quantidade, impresso, num_bico, "
                                  "id_produto, descricao, resolvido) values (gen_id(tanque_perdas_id, 1), :pData, "
                                  ":pTanque, :pQuant, 0, :pBico, :pIDProd, :pDescricao, 'N')"),
                   {{QStringLiteral("pData"), agora().date()},
                    {QStringLiteral("pTanque"), t.TANQUE_NUMERO},
                    {QStringLiteral("pQuant"), EI},
                    {QStringLiteral("pBico"), b.BICO_CONCENTRADOR},
                    {QStringLiteral("pIDProd"), t.ID_PRODUTO},
                    {QStringLiteral("pDescricao"), t.DESCRICAO}});
}

// False means that the loss does not exist or was already resolved, so a second call changes
// nothing.
bool TDmPosto::LiberaPerdaCombustivel(int pID)
{
    if (!existe(QStringLiteral("select tq.id from tanque_perdas tq where tq.id = :pID and tq.resolvido = 'N'"),
                {{QStringLiteral("pID"), pID}}))
        return false;
    posto::executa(QStringLiteral("update tanque_perdas tq set tq.resolvido = 'S' where tq.id = :pID"),
                   {{QStringLiteral("pID"), pID}});
    return true;
}

// Settles one gap and, if it was the last that blocked the nozzle, turns the parked dispenses into
// normal ones. False means no pending gap has this id.
bool TDmPosto::LiberaDescontinuidadeBico(int pID)
{
    const auto gap = linhas(QStringLiteral("select bp.numbico from bico_perdas bp where bp.id = :pID and bp.pendente = 'S'"),
                            {{QStringLiteral("pID"), pID}});
    if (gap.empty())
        return false;
    const QString bico = NormalizaBico(gap[0][0].toString());
    TransacaoBD tr = IniciaTransacao();
    // Must come before the check below, otherwise this very row would still count as holding the
    // nozzle. It shares the transaction with the transfer, so a failure there leaves the gap
    // pending.
    posto::executa(QStringLiteral("update bico_perdas bp set bp.pendente = 'N' where bp.id = :pID"),
                   {{QStringLiteral("pID"), pID}});
    // Once nothing holds the nozzle, the dispenses parked while it was in doubt (the one that revealed
    // the gap among them) come into the list to be sold, and its totaliser moves to the last of them.
    if (!Dados_Bicos_Perda(bico, QStringLiteral("S"), 2)) {
        Bico b;
        Tanque t;
        if (Dados_Bicos(bico, b))
            Dados_Tanque(b.ID_TANQUE, t);
        // The order matters twice: rows enter the list in the sequence they were dispensed, and
        // the last one supplies the totaliser. The id settles equal times.
        const auto parados = linhas(QStringLiteral("select a.id, a.hora_abastec, a.encerrante, a.litros, a.preco_unit, "
                                                   "a.valor_total, a.remanecente, a.automatico, a.notafiscal_num "
                                                   "from abast_pendente a where a.num_bico = :pBico "
                                                   "order by a.hora_abastec, a.id"),
                                    {{QStringLiteral("pBico"), bico}});
        for (const QVariantList &a : parados) {
            // The row gets a new id and, this time, a hash. hora_abastec was written from the
            // whole moment, so it supplies date and time, and the parked total is passed on so
            // that the customer's amount is kept.
            gravaAbastecimento(QStringLiteral("abastecimentos"), bico, a[1].toDateTime(), a[2].toDouble(),
                               a[3].toDouble(), a[4].toDouble(), a[5].toDouble(),
                               a[6].toString() == QLatin1String("S"), a[7].toString() == QLatin1String("S"),
                               a[8].toString().trimmed(), true);
            // This is the first stock movement for the dispense, since parking made none.
            if (t.ID_PRODUTO > 0)
                movimentaEstoque(t.ID_PRODUTO, -TruncaValor(3, a[3].toDouble()));
            // Deleted in the same transaction as the insert, so a dispense cannot end up in both
            // tables or in neither.
            posto::executa(QStringLiteral("delete from abast_pendente a where a.id = :pID"),
                           {{QStringLiteral("pID"), a[0]}});
        }
        // With parked readings of 1000.500 and 1020.750 the nozzle moves to 1020.750. When nothing
        // was parked the totaliser stays as it is, and the guard also keeps back() from being
        // called on an empty list.
        if (!parados.empty())
            GravaEncerranteBico(bico, parados.back()[2].toDouble());
    }
    tr->Commit();
    return true;
}

void TDmPosto::GravaPerdaComunicacaoBico(int Comunica, const QString &NumBico, double EI)
{
    // The procedure does the bookkeeping. An empty NumBico is handed over as an empty text and
    // does not go through NormalizaBico.
    posto::executa(QStringLiteral("execute procedure proc_grava_perda_comunica_bc(:pComunica,:NumBico,:EI)"),
                   {{QStringLiteral("pComunica"), Comunica},
                    {QStringLiteral("NumBico"), NumBico.isEmpty() ? QString() : NormalizaBico(NumBico)},
                    {QStringLiteral("EI"), EI}});
}

// Marks a dispense as status 2 and returns its litres to stock: 20 litres taken out on
// registration as -20 come back as +20. The present status is not examined, so call this once per
// dispense. An unknown id does nothing.
void TDmPosto::EnviaAfericao(int pID)
{
    const auto l = linhas(QStringLiteral("select a.num_bico, a.litros from abastecimentos a where a.id = :pID"),
                          {{QStringLiteral("pID"), pID}});
    if (l.empty())
        return;
    Bico b;
    Tanque t;
    if (Dados_Bicos(txt(l.front()[0]), b))
        Dados_Tanque(b.ID_TANQUE, t);
    // Status and stock change together; if the movement fails, the status change is not committed.
    TransacaoBD tr = IniciaTransacao();
    AlteraStatusAbastecimento(pID, 2, 0, QString(), QDateTime(), QDateTime());
    if (t.ID_PRODUTO > 0)
        movimentaEstoque(t.ID_PRODUTO, numero(l.front()[1]));
    tr->Commit();
}

// --- communication losses ----------------------------------------------------------------------

bool TDmPosto::VerificaComunicacaoBicos(bool ReducaoZ, bool SemComunicacao, const QDate &pDataMov)
{
    // Loads the outages into CdsBicoComunica and tells whether they matter. With ReducaoZ a single
    // matching row is enough; otherwise one must have lasted more than 600 seconds. Rows remain in
    // the dataset even when the answer is false because they were too short.
    QString sql = QStringLiteral("select * from bico_comunica bc where bc.comunicacao in (0, 1)");
    posto::Params p;
    // An invalid date means no date filter, so outages of all days are considered.
    if (pDataMov.isValid()) {
        sql += QStringLiteral(" and bc.data_movimento = :pData");
        p.push_back({QStringLiteral("pData"), pDataMov});
    }
    // Either flag narrows the search to outages still open with comunicacao 1. SemComunicacao also
    // lifts the filter on printed rows, so an outage already printed is still found.
    if (ReducaoZ || SemComunicacao)
        sql += QStringLiteral(" and bc.fim is null and bc.comunicacao = 1");
    if (!SemComunicacao)
        sql += QStringLiteral(" and bc.impresso = 0");
    sql += QStringLiteral(" order by bc.data_movimento, bc.inicio, bc.id");
    reabre(CdsBicoComunica, sql, p);
    if (CdsBicoComunica.IsEmpty())
        return false;
    if (ReducaoZ)
        return true;
    // Any row that lasted long enough (still open: until now; ended: until its end).
    const QDateTime t = agora();
    bool algum = false;
    for (CdsBicoComunica.First(); !CdsBicoComunica.Eof(); CdsBicoComunica.Next()) {
        const QDate d = CdsBicoComunica.FieldByName(QStringLiteral("DATA_MOVIMENTO")).AsDateTime().date();
        const QTime i = CdsBicoComunica.FieldByName(QStringLiteral("INICIO")).AsDateTime().time();
        const Field &fim = CdsBicoComunica.FieldByName(QStringLiteral("FIM"));
        const QDateTime inicio(d, i);
        qint64 duracao;
        if (fim.IsNull()) {
            // An open outage is measured with its date, so it may run over several days.
            duracao = inicio.secsTo(t);
        } else {
            // Ended outages are measured by time of day alone, so a negative span means midnight
            // was crossed: from 23:55 to 00:10 gives -85500, plus 86400 makes 900 seconds, over
            // the limit. A span of 24 hours or more cannot be told apart this way.
            duracao = i.secsTo(fim.AsDateTime().time());
            if (duracao < 0)
                duracao += 24 * 3600;
        }
        // Exactly 600 seconds is not enough. The loop goes on after a hit, which only affects the
        // cursor.
        algum = algum || duracao > 600;
    }
    // Rewinds for the caller, as the loop has left the dataset at its end.
    CdsBicoComunica.First();
    return algum;
}

// Finds outages that have ended and were already printed with comunicacao 0. It reloads the same
// CdsBicoComunica as VerificaComunicacaoBicos, so use the rows of one call before making the
// other.
bool TDmPosto::VerificaRetornoComunicacaoBico(bool ReducaoZ, const QDate &pDataUltimaZ)
{
    QString sql = QStringLiteral("select * from bico_comunica bc where bc.fim is not null and bc.comunicacao = 0 "
                                 "and bc.impresso = 1");
    posto::Params p;
    // Only with ReducaoZ is a single day selected: the one given, or today if that date is
    // invalid. Without it pDataUltimaZ has no effect.
    if (ReducaoZ) {
        sql += QStringLiteral(" and bc.data_movimento = :pData");
        p.push_back({QStringLiteral("pData"), pDataUltimaZ.isValid() ? pDataUltimaZ : agora().date()});
    }
    sql += QStringLiteral(" order by bc.data_movimento, bc.inicio, bc.id");
    reabre(CdsBicoComunica, sql, p);
    return !CdsBicoComunica.IsEmpty();
}
