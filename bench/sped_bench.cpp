// A month of fiscal-printer coupons in one EFD file: 20,000 items, 31 reductions, the coupons
// with five items each and their totals, and the item look-ups a filler makes. And the filler
// against its anchor: a month of coupons filled from the database and written (ours_ms), against
// the bare fetch of the rows the fill reads plus the writer alone on the same records (anchor_ms),
// both in the same run.
#include "data/DbSchema.h"
#include "data/FbConnection.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/SqlQuery.h"
#include "sped/efd/VURiSPEDFiscal.h"
#include "sped/filler/Rotinas_EFD.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <vector>
#include <memory>

namespace {

// Measures the writing of a month of coupons as an EFD file in two ways. The first benchmark
// builds the whole record tree in memory with mes and saves it, with no database involved. The
// second fills the file from a seeded database with preencheEGrava and compares that with an
// anchor, buscaCrua followed by soEscritor, which fetches similar rows and writes hand-made
// records. banco(n) must run before the database steps, because it points gConexaoBD at the
// database of that size. The second benchmark's result is in its counters, chiefly the ratio of
// the two sides.
constexpr int kItens = 20000;
constexpr int kConsultas = 500000;

// Builds the tree from the top down: printer, day, coupon, items. The New calls are given no
// parent, so keep them in the order of the nesting. Saving the file is part of the work, so the
// time of the caller covers building, look-ups and writing.
void mes(TVURiSPEDFiscal &efd, int cupons)
{
    efd.setDT_INI(QDate(2017, 1, 1));
    efd.setDT_FIN(QDate(2017, 1, 31));
    TRegistro0000 &r = efd.Bloco_0().Registro0000New();
    r.COD_VER = vlVersao110;
    r.NOME = QStringLiteral("COMERCIO EXEMPLO LTDA");
    r.CNPJ = QStringLiteral("11222333000181");
    r.UF = QStringLiteral("SP");
    r.IE = QStringLiteral("110042490114");
    r.COD_MUN = 3550308;
    r.IND_PERFIL = pfPerfilA;
    efd.Bloco_0().Registro0001New().IND_MOV = imComDados;
    TRegistro0200List &itens = efd.Bloco_0().Registro0001().Registro0200;
    for (int i = 0; i < kItens; ++i) {
        TRegistro0200 &p = efd.Bloco_0().Registro0200New();
        p.COD_ITEM = QString::number(i + 1);
        p.DESCR_ITEM = QStringLiteral("PRODUTO %1").arg(i + 1);
        p.UNID_INV = QStringLiteral("UN");
        p.ALIQ_ICMS = 18.0;
    }
    // The filler looks each item up before adding it.
    int achados = 0;
    // Codes run from 1 to 20,100 while the list ends at 20,000, so the look-ups include misses.
    // 500,000 look-ups make 24 full passes with 100 misses each and 17,600 more hits: 497,600
    // found and 2,400 not.
    for (int i = 0; i < kConsultas; ++i)
        achados += itens.LocalizaRegistro(QString::number(i % (kItens + 100) + 1)) ? 1 : 0;
    // Keeps the result in use, so that the compiler cannot drop the look-up loop.
    benchmark::DoNotOptimize(achados);

    TBloco_C &c = efd.Bloco_C();
    c.RegistroC001New().IND_MOV = imComDados;
    TRegistroC400 &ecf = c.RegistroC400New();
    ecf.COD_MOD = QStringLiteral("2D");
    ecf.ECF_MOD = QStringLiteral("MP-4000 TH FI");
    ecf.ECF_FAB = QStringLiteral("BE091010100011204321");
    ecf.ECF_CX = QStringLiteral("1");
    int coo = 0;
    for (int dia = 1; dia <= 31; ++dia) {
        TRegistroC405 &z = c.RegistroC405New();
        z.DT_DOC = QDate(2017, 1, dia);
        z.CRO = 1;
        z.CRZ = dia;
        // Spreads the remainder over the first days so that the total is exact. For 100,000
        // coupons the quotient is 3225 and the remainder 25: days 1 to 25 get 3226 and days 26 to
        // 31 get 3225.
        const int doDia = cupons / 31 + (dia <= cupons % 31 ? 1 : 0);
        for (int k = 0; k < doDia; ++k) {
            TRegistroC460 &cp = c.RegistroC460New();
            cp.COD_MOD = QStringLiteral("2D");
            cp.NUM_DOC = QString::number(++coo);
            cp.DT_DOC = z.DT_DOC;
            // The raw total is that of the five items below: 5 x 104690 = 523450. Change both
            // together.
            cp.VL_DOC = Currency::fromRaw(523450);
            for (int j = 0; j < 5; ++j) {
                TRegistroC470 &it = c.registroC470New();
                // Steps through the catalogue five codes at a time and wraps: coupon 1 sells items
                // 6 to 10, coupon 3999 items 19996 to 20000 and coupon 4000 items 1 to 5. Every
                // code therefore exists among the item records made above.
                it.COD_ITEM = QString::number((coo * 5 + j) % kItens + 1);
                it.QTD = 1.5;
                it.UNID = QStringLiteral("UN");
                it.VL_ITEM = Currency::fromRaw(104690);
                it.CST_ICMS = QStringLiteral("000");
                it.CFOP = QStringLiteral("5102");
                it.ALIQ_ICMS = Currency(18);
            }
        }
        // Set after the day's coupons, when coo holds the last number used. The counter runs on
        // across days, so with 100,000 coupons day 1 ends at 3226 and day 2 at 6452.
        z.NUM_COO_FIN = coo;
        // These totals are fixed amounts and are not added up from the coupons; they only give the
        // writer three more records per day.
        for (const char *cst : {"000", "060", "040"}) {
            TRegistroC490 &t = c.RegistroC490New();
            t.CST_ICMS = QString::fromLatin1(cst);
            t.CFOP = QStringLiteral("5102");
            t.VL_OPR = Currency(1000);
        }
    }
    efd.SaveFileTXT();
}

// Every iteration starts with an empty efd, and its construction and destruction are timed too.
// All iterations use one file name, and the size is read from the last file, in units of 1,000,000
// bytes.
void BM_MesDeCupons(benchmark::State &state)
{
    QTemporaryDir dir;
    qint64 bytes = 0;
    for (auto _ : state) {
        TVURiSPEDFiscal efd;
        efd.setPath(dir.path());
        efd.setArquivo(QStringLiteral("SPED.TXT"));
        mes(efd, int(state.range(0)));
        bytes = QFileInfo(dir.filePath(QStringLiteral("SPED.TXT"))).size();
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_MesDeCupons)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- the filler against its anchor -------------------------------------------------------------

constexpr int kProdutos = 50;

// A month (January 2017) of n coupons of one printer, one taxed item each, and its 31 reductions.
struct Banco
{
    // Declared before conn, so that it outlives the connection and the directory is deleted only
    // after the database has been let go.
    QTemporaryDir dir;
    FbConnection conn;
    explicit Banco(int n)
    {
        conn.Database = dir.filePath(QStringLiteral("bench.fdb"));
        conn.CreateDatabase();
        DbSchema::applySchema(conn, QStringLiteral(PALMETRA_SOURCE_DIR "/db"));
        const QString N = QString::number(n);
        // The statements run in list order. Order i has id and coo i, one item of product mod(i,
        // 50) + 1, and a date (i - 1) * 31 / n whole days after 1 January. For n = 100000, orders
        // 1 to 3226 fall on day 1 and the last order on day 31. soEscritor repeats this
        // arithmetic, so a change here has to be made there as well.
        const QStringList sql = {
            "insert into empresa (id, razao_social, cnpj_cpf, uf, cod_municipio, crt) values (1, 'COMERCIO', "
            "'11222333000181', 'SP', '3550308', 2)",
            "insert into classificacao (id, descricao, apropriar_icms_ap) values (1, 'VENDA', 'N')",
            "insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')",
            "execute block as declare i integer = 1; begin while (i <= 50) do begin "
            "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra) values (:i, "
            "'PRODUTO ' || :i, 'UN', 18, 5); insert into estoque (id, idempresa, idproduto, quantidade) "
            "values (:i, 1, :i, 1000); i = i + 1; end end",
            QStringLiteral("execute block as declare i integer = 1; declare d timestamp; begin while (i <= %1) do "
                           "begin d = dateadd(((:i - 1) * 31 / %1) day to timestamp '2017-01-01 10:00'); "
                           "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, "
                           "data_entrega, confirmada, cancelado, idempresa, coo, ccf, numserieecf, valor, valor_total) "
                           "values (:i, 1, 1, 1, :d, :d, 'S', 'N', 1, :i, :i, 'ECF001', 10, 10); "
                           "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, "
                           "cancelado, cst, cfop, aliq_icms, num_item) values (:i, :i, mod(:i, 50) + 1, 1, 10, 10, "
                           "'N', '000', '5102', 18, 1); i = i + 1; end end")
                .arg(N),
            QStringLiteral("execute block as declare z integer = 1; begin while (z <= 31) do begin "
                           "insert into registro60m (id, data_movimento, seriaecf, contador_reinicio, "
                           "contador_reducao, coo_inicial, coo_final, venda_bruta, grande_total, caixa, idempresa) "
                           "values (:z, dateadd((:z - 1) day to date '2017-01-01'), 'ECF001', 1, :z, "
                           "(:z - 1) * %1 / 31 + 1, :z * %1 / 31, 0, 0, '001', 1); "
                           "insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (:z, :z, "
                           "'1800', 10 * %1 / 31); z = z + 1; end end")
                .arg(N),
        };
        for (const QString &s : sql)
            conn.ExecuteDirect(s);
    }
};

// Keeps one database per size for the rest of the run, since seeding is slow. If the construction
// throws, the map entry stays null and the next call tries again. The globals are set on every
// call, also for an existing database, because the previous call may have been for another size.
Banco &banco(int n)
{
    static std::map<int, std::unique_ptr<Banco>> bancos;
    auto &b = bancos[n];
    if (!b)
        b = std::make_unique<Banco>(n);
    gConexaoBD = &b->conn;
    gIDEmpresa = 1;
    return *b;
}

// Shared by both sides, so that they write the same period to the same file name. The fixed clock
// of 10 February 2017 keeps the day of the run out of the result.
void periodo(TVURiSPEDFiscal &efd, const QString &pasta)
{
    efd.setClock([] { return QDate(2017, 2, 10); });
    efd.setDT_INI(QDate(2017, 1, 1));
    efd.setDT_FIN(QDate(2017, 1, 31));
    efd.setPath(pasta);
    efd.setArquivo(QStringLiteral("EFD.TXT"));
}

// What the period-sales command runs for the month; the milliseconds of the fill in `preenche`.
void preencheEGrava(const QString &pasta, DataSet &empresa, DataSet &contador, double *preenche = nullptr)
{
    // Started before efd exists, so the fill time includes building the file object and the
    // filler.
    QElapsedTimer t;
    t.start();
    TVURiSPEDFiscal efd;
    periodo(efd, pasta);
    TSPED_EFD f(efd);
    // inv is handed to the fill of block 0 and again to block H, and uf to blocks 0, C and E. The
    // blocks share this state, so keep the calls in this order.
    TCdsInventario inv;
    TCdsUFST uf;
    const QDate di(2017, 1, 1), df(2017, 1, 31);
    // The last argument is midnight of 1 February less one millisecond, that is 31 January
    // 23:59:59.999.
    f.DadosBloco_0(inv, uf, empresa, contador, di, df, "1", false, true, -1, 0, 1, 0, false,
                   QDateTime(QDate(2017, 2, 1), QTime(0, 0)).addMSecs(-1));
    f.DadosBloco_C(uf, "10", "1000", "1", di, df, false, false, 0);
    f.DadosBloco_D();
    f.DadosBloco_E(uf, di, df, QString(), "1", true, 1);
    f.DadosBloco_G(di, df, "1");
    f.DadosBloco_H(inv, true, df, df);
    f.DadosBloco_1(di, df);
    // Read before SaveFileTXT, so the figure holds the fill without the writing. The warm-up call
    // passes no pointer.
    if (preenche)
        *preenche = t.nsecsElapsed() / 1e6;
    efd.SaveFileTXT();
}

// (a) The rows the fill reads, fetched through the client API and nothing made of them: the
// month's coupons with the columns it reads, their items, the products and the reductions.
qint64 buscaCrua(int n)
{
    // One transaction serves all four queries and ends with the function.
    TransactionScope scope(*gConexaoBD, nullptr, true);
    qint64 linhas = 0;
    // Binds the parameters by name and steps through the whole result, counting rows without
    // reading a column. The cursor is closed before the statement's lease ends.
    const auto busca = [&](const QString &sql, const std::vector<std::pair<QString, QVariant>> &params) {
        FbStatementLease st = gConexaoBD->statement(scope.tr(), sql);
        for (const auto &[nome, valor] : params)
            st->setParam(nome, valor);
        st->Execute(scope.tr());
        while (st->Fetch())
            ++linhas;
        st->CloseCursor();
    };
    busca(QStringLiteral("select id, unidade, codigo_ncm from produtos"), {});
    busca(QStringLiteral("select coo_inicial, coo_final from registro60m where data_movimento >= :pDatai "
                         "and data_movimento < :pDataf and idempresa = :pEmpresa"),
          {{QStringLiteral("pDatai"), QDateTime(QDate(2017, 1, 1), QTime(0, 0))},
           {QStringLiteral("pDataf"), QDateTime(QDate(2017, 2, 1), QTime(0, 0))},
           {QStringLiteral("pEmpresa"), 1}});
    // The upper date is exclusive, so 1 February takes in the whole of 31 January. Adding 0 to coo
    // turns it into an expression, which keeps an index on coo from being used for that condition;
    // the second branch compares the plain column and can use one.
    busca(QStringLiteral("select p.id, p.coo, p.ccf, cast(p.data_entrega as date) as dia, p.valor_total, p.valor_pis, "
                         "p.valor_cofins, p.cnpjcpf, p.cliente, coalesce(p.desconto, 0) - coalesce(p.acrescimo, 0) "
                         "as ajuste, p.numserieecf from pedido p where p.idempresa = :pEmpresa and p.cancelado = 'N' "
                         "and ((p.data_entrega >= :pDatai and p.data_entrega < :pDataf and p.coo + 0 > 0) "
                         "or p.coo between 1 and %1)")
              .arg(n),
          {{QStringLiteral("pDatai"), QDateTime(QDate(2017, 1, 1), QTime(0, 0))},
           {QStringLiteral("pDataf"), QDateTime(QDate(2017, 2, 1), QTime(0, 0))},
           {QStringLiteral("pEmpresa"), 1}});
    // Ids 1 to n cover every item, as the seeding numbers the orders without gaps.
    busca(QStringLiteral("select i.idpedido, i.id, i.num_item, i.idproduto, i.descricao, i.quantidade, i.valor_total, "
                         "i.aliq_icms, i.valor_pis, i.valor_cofins, i.cfop, i.cst, i.cancelado from pedido_itens i "
                         "where i.idpedido between :pIni and :pFim"),
          {{QStringLiteral("pIni"), 1}, {QStringLiteral("pFim"), n}});
    // For n = 100000 the rows seeded by Banco come to 50 products, 31 reductions, 100,000 coupons
    // and 100,000 items, 200,081 in all.
    return linhas;
}

// (b) The writer alone on the records the fill makes of that month.
void soEscritor(const QString &pasta, int n)
{
    // These records are written by hand to mirror the fill's. When the fill starts to produce
    // other records, adapt them here, or the ratio compares two different files.
    TVURiSPEDFiscal efd;
    periodo(efd, pasta);
    TRegistro0000 &r = efd.Bloco_0().Registro0000New();
    r.COD_VER = vlVersao109;
    r.NOME = QStringLiteral("COMERCIO");
    r.CNPJ = QStringLiteral("11222333000181");
    r.UF = QStringLiteral("SP");
    r.COD_MUN = 3550308;
    r.IND_ATIV = atOutros;
    efd.Bloco_0().Registro0001New().IND_MOV = imComDados;
    TRegistro0190 &u = efd.Bloco_0().Registro0190New();
    u.UNID = QStringLiteral("UN");
    u.DESCR = QStringLiteral("Descricao UN");
    for (int p = 1; p <= kProdutos; ++p) {
        TRegistro0200 &i = efd.Bloco_0().Registro0200New();
        i.COD_ITEM = QString::number(p);
        i.DESCR_ITEM = QStringLiteral("PRODUTO %1").arg(p);
        i.UNID_INV = QStringLiteral("UN");
        i.ALIQ_ICMS = 18.0;
    }
    TBloco_C &c = efd.Bloco_C();
    c.RegistroC001New().IND_MOV = imComDados;
    TRegistroC400 &e = c.RegistroC400New();
    e.COD_MOD = QStringLiteral("2D");
    e.ECF_MOD = QStringLiteral("ECF");
    e.ECF_FAB = QStringLiteral("ECF001");
    e.ECF_CX = QStringLiteral("001");
    int coo = 0;
    for (int dia = 1; dia <= 31; ++dia) {
        TRegistroC405 &z = c.RegistroC405New();
        z.DT_DOC = QDate(2017, 1, dia);
        z.CRO = 1;
        z.CRZ = dia;
        TRegistroC420 &t = c.RegistroC420New();
        t.COD_TOT_PAR = QStringLiteral("01T1800");
        // The day's share of the month's sales as an even split: for n = 100000 it is 1,000,000 /
        // 31, about 32258.06, whatever the day's real number of coupons.
        t.VLR_ACUM_TOT = Currency::fromDouble(10.0 * n / 31);
        t.NR_TOT = 1;
        int k = 0;
        // Tests coo before it is raised, which matches the (i - 1) of the seeding. For n = 100000
        // the values 0 to 3225 give day 1 its 3226 coupons. The LL makes the product 64 bits wide,
        // and coo < n ends the last day.
        while (coo < n && (coo * 31LL) / n == dia - 1) {
            ++coo;
            ++k;
            TRegistroC460 &cp = c.RegistroC460New();
            cp.COD_MOD = QStringLiteral("2D");
            // Pads to six digits, so coupon 42 becomes 000042. The largest size in use, 400000,
            // just fills them.
            cp.NUM_DOC = QString::number(coo).rightJustified(6, QLatin1Char('0'));
            cp.DT_DOC = z.DT_DOC;
            cp.VL_DOC = Currency(10);
            TRegistroC470 &it = c.RegistroC470New();
            // The same product as in the seeded items: coupon 49 takes product 50 and coupon 50
            // takes product 1.
            it.COD_ITEM = QString::number(coo % kProdutos + 1);
            it.QTD = 1;
            it.UNID = QStringLiteral("UN");
            it.VL_ITEM = Currency(10);
            it.CST_ICMS = QStringLiteral("000");
            it.CFOP = QStringLiteral("5102");
            it.ALIQ_ICMS = Currency(18);
        }
        TRegistroC490 &s = c.RegistroC490New();
        s.CST_ICMS = QStringLiteral("000");
        s.CFOP = QStringLiteral("5102");
        s.ALIQ_ICMS = Currency(18);
        // Each of the day's k coupons is worth 10 with 18% tax, hence 1.8 apiece. With k = 3226
        // the base is 32260 and the tax 5806.80.
        s.VL_OPR = s.VL_BC_ICMS = Currency(10 * k);
        s.VL_ICMS = Currency::fromDouble(1.8 * k);
    }
    efd.Bloco_D().RegistroD001New().IND_MOV = imSemDados;
    efd.Bloco_E().RegistroE001New().IND_MOV = imComDados;
    TRegistroE100 &e100 = efd.Bloco_E().RegistroE100New();
    e100.DT_INI = QDate(2017, 1, 1);
    e100.DT_FIN = QDate(2017, 1, 31);
    // Equals the sum of the daily tax amounts, since every coupon falls on one of the 31 days:
    // 180000 for n = 100000.
    efd.Bloco_E().RegistroE110New().VL_TOT_DEBITOS = Currency::fromDouble(1.8 * n);
    efd.Bloco_H().RegistroH001New().IND_MOV = imComDados;
    efd.Bloco_H().RegistroH005New().DT_INV = QDate(2017, 1, 31);
    efd.Bloco_1().Registro1001New().IND_MOV = imComDados;
    TRegistro1010 &r1010 = efd.Bloco_1().Registro1010New();
    r1010.IND_EXP = r1010.IND_CCRF = r1010.IND_COMB = r1010.IND_USINA = r1010.IND_VA = r1010.IND_EE =
        r1010.IND_CART = r1010.IND_FORM = r1010.IND_AER = QStringLiteral("N");
    efd.SaveFileTXT();
}

void BM_EfdContraAncora(benchmark::State &state)
{
    const int n = int(state.range(0));
    // Comes before the two queries, as it selects the connection for this size. Both datasets are
    // opened once, outside the timing, and handed to every fill.
    Banco &b = banco(n);
    SqlQuery empresa, contador;
    empresa.setSQL(QStringLiteral("select * from empresa where id = 1"));
    empresa.Open();
    contador.setSQL(QStringLiteral("select * from contador where id = 0"));
    contador.Open();
    // A first fill outside the timing: the database's pages in the cache for both sides.
    preencheEGrava(b.dir.path(), empresa, contador);
    std::vector<double> nossos, ancoras, razoes, preenchimentos, buscas;
    qint64 linhas = 0;
    // Rounds per iteration, the two sides taking turns (and which goes first), so that one pass
    // of a busy machine weighs on both; the ratio is the median of the rounds'.
    for (auto _ : state) {
        for (int k = 0; k < 5; ++k) {
            double nosso = 0, ancora = 0;
            // nosso spans the fill and the writing; preenche receives the fill's part alone, so
            // the difference between the two is the writer's share.
            auto ours = [&] {
                QElapsedTimer t;
                t.start();
                double preenche = 0;
                preencheEGrava(b.dir.path(), empresa, contador, &preenche);
                nosso = t.nsecsElapsed() / 1e6;
                preenchimentos.push_back(preenche);
            };
            // The fetch time is stored before the writer starts, while the same timer runs on to
            // give the sum of both steps.
            auto anchor = [&] {
                QElapsedTimer t;
                t.start();
                linhas = buscaCrua(n);
                buscas.push_back(t.nsecsElapsed() / 1e6);
                soEscritor(b.dir.path(), n);
                ancora = t.nsecsElapsed() / 1e6;
            };
            // Goes by the rounds done so far and not by k. Five is odd, so with k a second
            // iteration would begin with the same side that had just gone first.
            if ((nossos.size() % 2) == 0) {
                ours();
                anchor();
            } else {
                anchor();
                ours();
            }
            nossos.push_back(nosso);
            ancoras.push_back(ancora);
            // Paired within the round, so that a slow spell affecting both sides largely cancels
            // out. The reported ratio is the median of these and may differ from the quotient of
            // the two median times.
            razoes.push_back(nosso / ancora);
        }
    }
    // Sorts a copy. An even count averages the two middle values, so 1, 2, 3, 10 gives 2.5; the
    // five rounds of a single iteration give the third smallest.
    auto mediana = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    state.counters["ours_ms"] = mediana(nossos);
    state.counters["anchor_ms"] = mediana(ancoras);
    state.counters["ratio"] = mediana(razoes);
    state.counters["rows"] = double(linhas);
    // Where each side's time goes: the fill against the bare fetch, the rest is the writing.
    state.counters["ours_fill_ms"] = mediana(preenchimentos);
    state.counters["anchor_fetch_ms"] = mediana(buscas);
}
// No fixed iteration count in the name: the counters are what a reader takes (ours_ms, anchor_ms, ratio).
BENCHMARK(BM_EfdContraAncora)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// Written out in place of the library's main macro so that the application object exists before
// any benchmark runs and until all have finished.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
