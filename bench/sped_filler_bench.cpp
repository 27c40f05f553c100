// A month of 100,000 fiscal-printer coupons: filled from the database and written, against the
// writer alone on the same records built in memory, in the same run (compare the two times).
#include "data/DbSchema.h"
#include "data/FbConnection.h"
#include "data/Library.h"
#include "data/SqlQuery.h"
#include "sped/efd/VURiSPEDFiscal.h"
#include "sped/filler/Rotinas_EFD.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Times the production of one month's EFD text file in two ways that share the same temporary
// folder, period and fixed clock. The first benchmark queries a generated Firebird database,
// passes the rows through the filler block by block and saves. The second builds matching records
// directly on the writer's objects and saves, so the gap between the two times is roughly the cost
// of reading and filling. The database is created once, on first use, and stays outside both timed
// loops. The coupon spread is computed in SQL and again in C++, so the two formulas and the sizes
// here must change together.
constexpr int kCupons = 100000;
// The SQL scripts in Banco carry 50 and 100000 as literals; changing a constant alone leaves the
// two benchmarks with different volumes.
constexpr int kProdutos = 50;

// Owns the temporary database and lends its connection to the program through gConexaoBD, which
// the destructor body clears before the connection member goes away.
struct Banco
{
    // Declared before conn so that it is destroyed after it: the folder is removed only once the
    // connection object is gone.
    QTemporaryDir dir;
    FbConnection conn;
    Banco()
    {
        // The path has to be set before CreateDatabase, and the schema applied before the inserts
        // that follow.
        conn.Database = dir.filePath(QStringLiteral("bench.fdb"));
        conn.CreateDatabase();
        DbSchema::applySchema(conn, QStringLiteral(PALMETRA_SOURCE_DIR "/db"));
        gConexaoBD = &conn;
        gIDEmpresa = 1;
        // Each string runs as one statement, in this order. The registro60m block takes its first
        // and last coo of each day from pedido, so the coupons must exist by then. Integer
        // division spreads them: i = 1 gives day offset 0 (1 January), i = 3227 gives 100006 /
        // 100000 = 1 (2 January), and i = 100000 gives 30 (31 January).
        for (const char *s : {
                 "insert into empresa (id, razao_social, cnpj_cpf, uf, cod_municipio) values (1, 'COMERCIO', "
                 "'11222333000181', 'SP', '3550308')",
                 "insert into classificacao (id, descricao, apropriar_icms_ap) values (1, 'VENDA', 'N')",
                 "insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')",
                 "execute block as declare i integer = 1; begin while (i <= 50) do begin "
                 "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra) values (:i, "
                 "'PRODUTO ' || :i, 'UN', 18, 5); insert into estoque (id, idempresa, idproduto, quantidade) "
                 "values (:i, 1, :i, 1000); i = i + 1; end end",
                 // Coupon i on day 1 + (i - 1) * 31 / 100000, one taxed item each.
                 "execute block as declare i integer = 1; declare d timestamp; begin while (i <= 100000) do begin "
                 "d = dateadd(((:i - 1) * 31 / 100000) day to timestamp '2017-01-01 10:00'); "
                 "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, "
                 "confirmada, cancelado, idempresa, coo, ccf, numserieecf, valor, valor_total) values (:i, 1, 1, 1, "
                 ":d, :d, 'S', 'N', 1, :i, :i, 'ECF001', 10, 10); "
                 "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, "
                 "cfop, aliq_icms, num_item) values (:i, :i, mod(:i, 50) + 1, 1, 10, 10, 'N', '000', '5102', 18, 1); "
                 "i = i + 1; end end",
                 "execute block as declare z integer = 1; begin while (z <= 31) do begin "
                 "insert into registro60m (id, data_movimento, seriaecf, contador_reinicio, contador_reducao, "
                 "coo_inicial, coo_final, venda_bruta, grande_total, caixa, idempresa) values (:z, "
                 "dateadd((:z - 1) day to date '2017-01-01'), 'ECF001', 1, :z, (select min(coo) from pedido where "
                 "cast(data_entrega as date) = dateadd((:z - 1) day to date '2017-01-01')), (select max(coo) from "
                 "pedido where cast(data_entrega as date) = dateadd((:z - 1) day to date '2017-01-01')), 0, 0, "
                 "'001', 1); insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (:z, :z, "
                 "'1800', 32000); z = z + 1; end end",
             })
            conn.ExecuteDirect(QString::fromUtf8(s));
    }
    ~Banco() { gConexaoBD = nullptr; }
};

// Built on the first call rather than at program start, so main has already created the
// QCoreApplication; later calls get the same database.
Banco &banco()
{
    static Banco b;
    return b;
}

void periodo(TVURiSPEDFiscal &efd, const QString &pasta)
{
    // A fixed date keeps the run independent of the day it is made on.
    efd.setClock([] { return QDate(2017, 2, 10); });
    efd.setDT_INI(QDate(2017, 1, 1));
    efd.setDT_FIN(QDate(2017, 1, 31));
    efd.setPath(pasta);
    efd.setArquivo(QStringLiteral("EFD.TXT"));
}

void BM_PreencheEGrava(benchmark::State &state)
{
    Banco &b = banco();
    SqlQuery empresa, contador;
    empresa.setSQL(QStringLiteral("select * from empresa where id = 1"));
    empresa.Open();
    contador.setSQL(QStringLiteral("select * from contador where id = 0"));
    contador.Open();
    // Only the body of this loop is timed; the database and the two open queries are ready before
    // it and serve every iteration.
    for (auto _ : state) {
        TVURiSPEDFiscal efd;
        periodo(efd, b.dir.path());
        TSPED_EFD f(efd);
        // The same inventory object goes to blocks 0 and H, and uf to blocks 0, C and E, so both
        // must outlive the whole sequence of calls.
        TCdsInventario inv;
        TCdsUFST uf;
        const QDate di(2017, 1, 1), df(2017, 1, 31);
        // The last argument is the final millisecond of the period: midnight of 1 February less 1
        // ms, 2017-01-31 23:59:59.999.
        f.DadosBloco_0(inv, uf, empresa, contador, di, df, "1", false, true, 10, 0, 1, 0, false,
                       QDateTime(QDate(2017, 2, 1), QTime(0, 0)).addMSecs(-1));
        f.DadosBloco_C(uf, "10", "1000", "1", di, df, false, false, 0);
        f.DadosBloco_D();
        f.DadosBloco_E(uf, di, df, QString(), "1", true, 1);
        f.DadosBloco_G(di, df, "1");
        f.DadosBloco_H(inv, true, df, df);
        f.DadosBloco_1(di, df);
        efd.SaveFileTXT();
    }
}
// A fixed count of three, instead of letting the library repeat the month until its own time
// target is met.
BENCHMARK(BM_PreencheEGrava)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same records as the filler makes them, built in memory.
void BM_SoEscritor(benchmark::State &state)
{
    // Needed here just for the folder, yet running this benchmark alone still builds the whole
    // database, before the timed loop.
    Banco &b = banco();
    for (auto _ : state) {
        TVURiSPEDFiscal efd;
        periodo(efd, b.dir.path());
        TRegistro0000 &r = efd.Bloco_0().Registro0000New();
        r.COD_VER = vlVersao110;
        r.NOME = QStringLiteral("COMERCIO");
        r.CNPJ = QStringLiteral("11222333000181");
        r.UF = QStringLiteral("SP");
        r.COD_MUN = 3550308;
        r.IND_ATIV = atOutros;
        efd.Bloco_0().Registro0001New().IND_MOV = imComDados;
        TRegistro0190 &u = efd.Bloco_0().Registro0190New();
        u.UNID = QStringLiteral("UN");
        u.DESCR = QStringLiteral("Descricao UN");
        // Codes 1 to 50 cover every COD_ITEM the coupon items below refer to.
        for (int p = 1; p <= kProdutos; ++p) {
            TRegistro0200 &i = efd.Bloco_0().Registro0200New();
            i.COD_ITEM = QString::number(p);
            i.DESCR_ITEM = QStringLiteral("PRODUTO %1").arg(p);
            i.UNID_INV = QStringLiteral("UN");
            i.ALIQ_ICMS = 18.0;
        }
        TBloco_C &c = efd.Bloco_C();
        c.RegistroC001New().IND_MOV = imComDados;
        // The New calls from here on name no parent, so their order alone expresses the nesting:
        // the printer, its day, then that day's totals and coupons, each coupon followed by its
        // item.
        TRegistroC400 &e = c.RegistroC400New();
        e.COD_MOD = QStringLiteral("2D");
        e.ECF_MOD = QStringLiteral("ECF");
        e.ECF_FAB = QStringLiteral("ECF001");
        e.ECF_CX = QStringLiteral("001");
        // Counts coupons across the whole month, so it sits outside the day loop, while n restarts
        // each day.
        int coo = 0;
        for (int dia = 1; dia <= 31; ++dia) {
            TRegistroC405 &z = c.RegistroC405New();
            z.DT_DOC = QDate(2017, 1, dia);
            z.CRO = 1;
            z.CRZ = dia;
            TRegistroC420 &t = c.RegistroC420New();
            t.COD_TOT_PAR = QStringLiteral("01T1800");
            t.VLR_ACUM_TOT = Currency(32000);
            t.NR_TOT = 1;
            int n = 0;
            // Before the increment coo equals the SQL's i - 1, so both sides put a coupon on the
            // same day. Day 1 takes coo 0 to 3225 (3225 * 31 = 99975, still below 100000), which
            // makes 3226 coupons.
            while (coo < kCupons && (coo * 31LL) / kCupons == dia - 1) {
                ++coo;
                ++n;
                TRegistroC460 &cp = c.RegistroC460New();
                cp.COD_MOD = QStringLiteral("2D");
                cp.NUM_DOC = QString::number(coo).rightJustified(6, QLatin1Char('0'));
                // z is read after further records were added, so its reference must stay valid
                // while the day's coupons are created.
                cp.DT_DOC = z.DT_DOC;
                cp.VL_DOC = Currency(10);
                TRegistroC470 &it = c.RegistroC470New();
                // Same rule as mod(:i, 50) + 1 in the SQL: coupon 1 sells product 2, coupon 49
                // product 50 and coupon 50 product 1.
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
            // One item of 10 per coupon: day 1, with n = 3226, gives 32260 here and 18% of that,
            // 5806.80, as VL_ICMS.
            s.VL_OPR = s.VL_BC_ICMS = Currency(10 * n);
            s.VL_ICMS = Currency::fromDouble(1.8 * n);
        }
        efd.Bloco_D().RegistroD001New().IND_MOV = imSemDados;
        efd.Bloco_E().RegistroE001New().IND_MOV = imComDados;
        TRegistroE100 &e100 = efd.Bloco_E().RegistroE100New();
        e100.DT_INI = QDate(2017, 1, 1);
        e100.DT_FIN = QDate(2017, 1, 31);
        efd.Bloco_E().RegistroE110New().VL_TOT_DEBITOS = Currency(18000);
        efd.Bloco_H().RegistroH001New().IND_MOV = imComDados;
        efd.Bloco_H().RegistroH005New().DT_INV = QDate(2017, 1, 31);
        efd.Bloco_1().Registro1001New().IND_MOV = imComDados;
        TRegistro1010 &r1010 = efd.Bloco_1().Registro1010New();
        r1010.IND_EXP = r1010.IND_CCRF = r1010.IND_COMB = r1010.IND_USINA = r1010.IND_VA = r1010.IND_EE =
            r1010.IND_CART = r1010.IND_FORM = r1010.IND_AER = QStringLiteral("N");
        // Building the records above is inside the timed loop too, so this benchmark measures
        // construction plus writing.
        efd.SaveFileTXT();
    }
}
BENCHMARK(BM_SoEscritor)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own options out of argc and argv, and must come before the run for
    // filters to apply.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
