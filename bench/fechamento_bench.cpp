// The sale road in mode 2 on an embedded database with forced writes, against anchors measured in
// the same run on the same disk:
// - BM_FechamentoSAT20: closing a 20-item order (CF-e from the emulator library, recording,
//   receipt); the recording alone (BM_Gravacao/20 and /100) against one isql-fb INSERT+COMMIT.
//   Counters: statement prepares and transactions per closing, from the client calls and from
//   Firebird's monitoring tables (MON$DATABASE.MON$NEXT_TRANSACTION, MON$STATEMENTS ids) read by a
//   second attachment; the pages the program's attachment wrote (MON$IO_STATS.MON$PAGE_WRITES)
//   against those of isql-fb's attachment per INSERT+COMMIT. The first recording of a run also
//   prepares its statements (once per connection): ms_apos_primeira leaves it out.
// - BM_InsereItem: inserting items into the order, per item, at 20 and at 500 items.
// - BM_SatProprio20: the SAT component's own processor time for a 20-item sale (request, device
//   call, answer checks, read-back, files, receipt) without the emulator's own, the median of
//   the sales, against one `xmlsec1 --sign` of the same CF-e.
#include "BenchTempo.h"
#include "data/DbSchema.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/PedidoECF.h"
#include "data/SqlQuery.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Paths.h"
#include "sale/DmNorvikSAT.h"
#include "testing/TestPki.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdarg>
#include <dlfcn.h>
#include <ibase.h>
#include <memory>
#include <vector>
#include <algorithm>

// --- counting the client calls ---------------------------------------------------------------

namespace {
// Gate for both call counters. Monitor::le closes it around its own statements, so that reading
// the monitoring tables does not show up as prepares or transactions of the program.
bool g_conta = true;
quint64 g_prepares = 0;
quint64 g_transacoes = 0;
} // namespace

// Defined in the executable under the client library's own name, so the dynamic linker binds the
// program's calls here first. It counts the call and hands every argument on unchanged, the status
// included. Signature and linkage must stay those of ibase.h.
extern "C" ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS *s, isc_tr_handle *t, isc_stmt_handle *h, unsigned short n,
                                                  const ISC_SCHAR *sql, unsigned short d, XSQLDA *x)
{
    using F = ISC_STATUS (*)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *, unsigned short, const ISC_SCHAR *,
                             unsigned short, XSQLDA *);
    // RTLD_NEXT finds the next definition after this one, the client library's. Looking the name
    // up in the default order could return this very function and recurse without end. The static
    // keeps the lookup to the first call.
    static const F real = reinterpret_cast<F>(dlsym(RTLD_NEXT, "isc_dsql_prepare"));
    if (g_conta)
        ++g_prepares;
    return real(s, t, h, n, sql, d, x);
}

// Variadic arguments cannot be passed on as they came, so the single handle, length and buffer
// triple is read out and passed again. That holds only for n equal to 1: with more attachments the
// other triples would be lost.
extern "C" ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS *s, isc_tr_handle *t, short n, ...)
{
    // The program starts every transaction on one attachment.
    using F = ISC_STATUS (*)(ISC_STATUS *, isc_tr_handle *, short, ...);
    static const F real = reinterpret_cast<F>(dlsym(RTLD_NEXT, "isc_start_transaction"));
    va_list ap;
    va_start(ap, n);
    isc_db_handle *db = va_arg(ap, isc_db_handle *);
    // The length travels through the ellipsis, where a short is promoted to int. It has to be read
    // back as int and narrowed again for the real call.
    const int len = va_arg(ap, int);
    char *tpb = va_arg(ap, char *);
    va_end(ap);
    if (g_conta)
        ++g_transacoes;
    return real(s, t, n, db, short(len), tpb);
}

namespace {

constexpr int kProdutos = 20;

// Resolved from the executable's folder, not from the working directory, so the benchmark can be
// started from anywhere. It needs the application object to exist already.
QString caminhoEmulador()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libsatemu.so");
}

void grava(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// What Firebird's monitoring tables say of the database, read on an attachment of its own.
struct Monitor
{
    // A separate attachment keeps the cost of the monitoring queries out of the page counters of
    // the attachment under measurement.
    FbConnection conn;
    qint64 proximaTransacao = 0;
    qint64 ultimoComando = 0;
    // The program's attachment and its page counters (MON$IO_STATS).
    qint64 anexo = 0;
    qint64 paginasEscritas = 0, paginasLidas = 0, paginasMarcadas = 0;

    // Takes one reading into the fields above, overwriting the last one. Callers copy the fields
    // they need, run the measured work, call it again and subtract.
    void le()
    {
        g_conta = false;
        // Firebird freezes the monitoring tables at their first use within a transaction. Each
        // reading therefore needs a transaction of its own: in a longer one the second reading
        // would repeat the first and the differences would be zero.
        FbTransaction tr(conn);
        tr.Start(true, false);
        {
            FbStatement a(conn);
            a.Prepare(tr, QStringLiteral("select mon$next_transaction from mon$database"));
            a.Execute(tr);
            a.Fetch();
            proximaTransacao = a.value(0).toLongLong();
        }
        {
            // Statement ids are handed out in order by the database: the highest one now is this one.
            FbStatement b(conn);
            b.Prepare(tr, QStringLiteral("select max(mon$statement_id) from mon$statements"));
            b.Execute(tr);
            b.Fetch();
            ultimoComando = b.value(0).toLongLong();
        }
        if (anexo) {
            FbStatement c(conn);
            // Page fetches count accesses through the page cache, whether or not the disk was
            // touched, which is why the counters built on them are named as cache reads. Page
            // writes are the ones that reach the file.
            c.Prepare(tr, QStringLiteral("select i.mon$page_writes, i.mon$page_fetches, i.mon$page_marks from mon$attachments a "
                                         "join mon$io_stats i on i.mon$stat_id = a.mon$stat_id where a.mon$attachment_id = %1")
                              .arg(anexo));
            c.Execute(tr);
            if (c.Fetch()) {
                paginasEscritas = c.value(0).toLongLong();
                paginasLidas = c.value(1).toLongLong();
                paginasMarcadas = c.value(2).toLongLong();
            }
        }
        tr.Commit();
        g_conta = true;
    }
};

// The whole environment of a sale: folder, database, emulator, data modules and monitor. Members
// are destroyed in reverse order, so the SAT module goes before the modules it was built on, and
// the folder goes last, after both connections.
struct Banco
{
    QTemporaryDir dir;
    FbConnection conn;
    Monitor mon;
    void *emu = nullptr;
    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmProdutos> produtos;
    std::unique_ptr<TDmVuRi> vuri;
    std::unique_ptr<TDmNorvikSAT> sat;

    void exec(const QString &sql) { conn.ExecuteDirect(sql); }

    // The order matters: folder, database and schema, global connection, emulator, rows, then the
    // modules that load those rows, and last the monitor. Any failure that throws here leaves no
    // benchmark with a half-built database.
    Banco()
    {
        // From here on, files placed beside the program, such as ArqVerifica.ini below, land in
        // the temporary folder and not next to the benchmark's executable.
        Paths::setProgramDir(dir.path());
        conn.Database = dir.filePath(QStringLiteral("VENDAS.FDB"));
        conn.CreateDatabase();
        DbSchema::applySchema(conn, QStringLiteral(PALMETRA_SOURCE_DIR "/db"));
        // Published before any module or SqlQuery is created: the SqlQuery at the end of this
        // constructor is given no connection of its own.
        gConexaoBD = &conn;
        const QString emulador = caminhoEmulador();
        // RTLD_NOW resolves all the library's function references while loading, so an
        // unresolvable one fails here and not in the middle of a timed sale.
        emu = dlopen(emulador.toLocal8Bit().constData(), RTLD_NOW);
        if (!emu)
            throw std::runtime_error("libsatemu.so not found beside the benchmark");
        // The activation code set here has to equal cod_atv_sat in the config row below and the
        // code BM_SatProprio20 passes when it calls the emulator directly.
        auto configurar = reinterpret_cast<void (*)(const char *, const char *)>(dlsym(emu, "SatEmu_Configurar"));
        configurar("codigoAtivacao", "12345678");

        exec("insert into empresa (id, razao_social, cnpj_cpf, inscricao_rg, insc_munic, telefone, endereco, numero, "
             "bairro, cidade, uf, crt, crt_issqn, rateio_issqn) values (1, 'MERCADO EXEMPLO LTDA', '11111111000191', "
             "'111111111111', '12345', '1133334444', 'RUA A', '1', 'CENTRO', 'SAO PAULO', 'SP', 0, 0, 'S')");
        // Points the SAT settings at the same emulator file that was opened above, and the receipt
        // port at a text file in the temporary folder, so that no printer takes part in the
        // timing.
        exec(QString("insert into config (id_empresa, cliente_padrao, vendedor_padrao, classifica_padrao, "
                     "classifica_nfce, formapag_padrao, tipodoc_padrao, estoque_negatico, permitirvalornegativo, "
                     "numped_seq, atualizar_preco, sat_modelo, nome_dll_sat, cod_atv_sat, ambiente_sat, sat_versao, "
                     "sat_utf8, sat_pag_codigo, salvar_cfes, salvar_envio_sat, sat_format_xml, path_arq_log_sat, "
                     "sat_impressora, sat_pos_modelo, sat_pos_pagcodigo, sat_pos_colunas, sat_pos_porta) values "
                     "(1, 1, 1, 20, 20, 1, 0, 'N', 'N', 'N', 'N', 1, '%1', '12345678', 1, '0.07', 'S', 65001, 'S', "
                     "'S', 'N', '', 1, 1, 2, 48, '%2')")
                 .arg(emulador, dir.filePath(QStringLiteral("extrato.txt"))));
        exec(QString("insert into dados_tecnicos (id, cnpj, swh_assinatura) values (1, '16716114000172', '%1')")
                 .arg(QString(344, QLatin1Char('A'))));
        exec("insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')");
        exec("insert into usuarios (id, usuario, ativo, tipo_usuario, id_perfil, id_func) values (2, 'MARIA', 'T', 2, 1, 1)");
        exec("insert into classificacao (id, descricao, tipo, tipo_movimento, baixar_estoque, modelo, natop, "
             "apropriar_icms_ap) values (20, 'VENDA', 0, 1, 'S', '59', 'VENDA', 'N')");
        exec("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
             "quant_pagtos) values (1, 'DINHEIRO', 0, 'N', 'S', 'S', '0', 1)");
        exec("insert into caixa (id, data_abertura, valor_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
             "values (7, current_date, 0, 1, 'N', 1, '001', 2)");
        // One block on the server creates all the products, in place of twenty round trips.
        // Product 1 costs 3.50 and product 20 costs 22.50. The stock of 1,000,000, written to both
        // tables, is far above what the runs sell, so repeated orders do not use it up.
        exec(QString("execute block as declare i integer = 1; begin while (i <= %1) do begin"
                     " insert into produtos (id, descricao, ean13, preco_venda, cst_interno, aliquota_icms, cst_pis,"
                     " cst_cofins, aliquota_pis, aliquota_cofins, codigo_ncm, unidade, estoque, preco_compra,"
                     " reducao_base, mva, margem_lucro, aliquota_ipi, tributacao, controlar_estoque, cfop_interno)"
                     " values (:i, 'PRODUTO ' || :i, null, 2.5 + :i, '000', 18, '01', '01', 1.65, 7.6, '10063021',"
                     " 'UN', 1000000, 1, 0, 0, 0, 0, 2, 'S', '5102');"
                     " insert into estoque (id, idempresa, idproduto, quantidade) values (:i, 1, :i, 1000000);"
                     " i = i + 1; end end")
                 .arg(kProdutos));

        gIDEmpresa = 1;
        gModoDocumento = 2;
        // The till number 001 is repeated in the ini file, the caixa row, the Caixa callback and
        // gCaixa. Change them together.
        grava(Paths::besideProgram("ArqVerifica.ini"), "[GERAL]\r\nDECIMAIS=2\r\n[PAFECF]\r\nCAIXA=001\r\n");
        gPedidoECF = TPedidoECF();
        gPedidoECF.Caixa = [] { return QStringLiteral("001"); };
        gPedidoECF.Decimais = [] { return 2; };
        InstalaFuncoesPAFNoDmNorvik();
        // Each module's global pointer is set right after the module is made, before the next step
        // runs. The unique_ptr stays the owner and the global only borrows.
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
        // These loads read the company and config rows inserted above, so they cannot move ahead
        // of the inserts.
        norvik->Dados_Empresa(1);
        norvik->Dados_Config(1);
        norvik->CarregaDadosEmpresa();
        norvik->PAFECF->gCaixa = QStringLiteral("001");
        norvik->PAFECF->gNomeOperador = QStringLiteral("MARIA");
        norvik->PAFECF->gMascaraDec = QStringLiteral("#,##0.00");
        vuri = std::make_unique<TDmVuRi>();
        DmVuRi = vuri.get();
        // Built from the two modules it is handed by dereference, so both must already exist. The
        // three calls after it prepare the component before Inicializar is called on it.
        sat = std::make_unique<TDmNorvikSAT>(*norvik, *vuri);
        sat->AjustaVURiSAT();
        sat->ConfiguraRedeSAT();
        sat->PrepararImpressao();
        vuri->VURiSAT1.Inicializar();

        mon.conn.Database = conn.Database;
        mon.conn.Open();
        {
            SqlQuery q;
            q.setSQL(QStringLiteral("select current_connection from rdb$database"));
            q.Open();
            // CURRENT_CONNECTION is the value Firebird shows as MON$ATTACHMENT_ID. It is asked for
            // through the program's own connection, since asking through the monitor's would name
            // the wrong attachment.
            mon.anexo = q.Fields().front()->AsLargeInt();
        }
    }

    // An order of `itens` items as the sale screen leaves it at F4: items, values, one cash payment.
    int pedido(int itens)
    {
        norvik->Dados_Pedido(0, 0);
        QString msg;
        if (!norvik->IncluirCupomExecute(msg, false, false))
            throw std::runtime_error("order not opened");
        const int id = norvik->CdsPedidos.FieldByName("ID").AsInteger();
        norvik->Dados_PedidoItens(id);
        insere(itens);
        // The order is loaded again by its id after the items went in, so that the totals are
        // written on the current row.
        norvik->Dados_Pedido(id, 0);
        const double total = norvik->RetornaTotalCupom(id);
        norvik->CdsPedidos.Edit();
        norvik->CdsPedidos.FieldByName("VALOR").setAsFloat(total);
        norvik->CdsPedidos.FieldByName("VALOR_TOTAL").setAsFloat(total);
        GravaDataSet(norvik->CdsPedidos);
        // The first argument fills both %1 marks, so the payment takes the order's id as its own
        // key. That stays unique because each order gets one payment here. The total is formatted
        // with two decimals and a point, as SQL expects, whatever the locale.
        exec(QString("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, tipo_documento, "
                     "descricao, confirmado, vincular) values (%1, %1, 1, %2, 0, 0, 'DINHEIRO', 'S', 'N')")
                 .arg(id)
                 .arg(total, 0, 'f', 2));
        return id;
    }
    // msAposPrimeiro: the milliseconds of the items after the first (whose statements the
    // connection prepares once).
    void insere(int itens, double *msAposPrimeiro = nullptr)
    {
        std::chrono::steady_clock::time_point depoisDoPrimeiro;
        for (int i = 0; i < itens; ++i) {
            // Walks the catalogue in a circle: item 0 takes product 1, item 19 takes product 20
            // and item 20 starts again at product 1. An order of 100 items thus holds each product
            // five times.
            produtos->Dados_Produto(i % kProdutos + 1);
            if (!norvik->InsereItemCupom(1, 0, 0, false))
                throw std::runtime_error("item refused");
            if (i == 0)
                depoisDoPrimeiro = std::chrono::steady_clock::now();
        }
        if (msAposPrimeiro)
            *msAposPrimeiro = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - depoisDoPrimeiro).count();
    }
};

// Built at the first call and shared by all the benchmarks, with one connection and one growing
// database. The first call must come after main has created the application, which the emulator's
// path depends on.
Banco &banco()
{
    static Banco b;
    return b;
}

// Milliseconds of one INSERT+COMMIT by isql-fb on a database in the same folder: the difference of
// two scripts, so that starting isql-fb and attaching weigh on neither. Also the pages its
// attachment wrote per INSERT+COMMIT, from its own MON$IO_STATS, the same difference.
struct AncoraIsql
{
    double ms = 0;
    double paginasEscritas = 0;
};

// The anchor's table: a small row, or one shaped as an order item (its columns, indexes and key
// generator, as the schema creates them), filled as a sold item is.
enum class FormaAncora { Pequena, ItemDePedido };

// Script text for isql-fb, so each statement carries its own semicolon. With the primary key there
// are four indexes to maintain per row, which is much of what an item insert writes.
const char *const kTabelaItem =
    "create table t (id integer not null primary key, idpedido integer not null, idproduto integer not null, "
    "descricao varchar(50), quantidade double precision, valor double precision, desconto double precision, "
    "acrescimo double precision, valor_total double precision, valor_real double precision, margem double precision, "
    "tipoprod integer, cancelado char(1), num_item integer, ean13 varchar(14), cst varchar(3), csosn char(3), "
    "cfop varchar(4), aliq_icms double precision, base_icms double precision, valor_icms double precision, "
    "reducao_base double precision, mva double precision, aliq_icms_st double precision, base_icms_st double precision, "
    "valor_icms_st double precision, cst_pis char(2), cst_cofins char(2), cst_ipi char(2), aliq_pis double precision, "
    "base_pis double precision, valor_pis double precision, aliq_cofins double precision, base_cofins double precision, "
    "valor_cofins double precision, aliq_ipi double precision, base_ipi double precision, valor_ipi double precision, "
    "aliq_iss double precision, base_iss double precision, valor_iss double precision, md5registro varchar(32), "
    "id_abastecimento integer, id_bico integer, id_tanque integer, id_bomba integer, id_bico_perda integer, "
    "ei double precision, ef double precision, id_vendedor integer, coo integer, ccf integer, gnf integer, "
    "numserieecf varchar(30), unidade char(3), valor_reenbolso double precision, valor_subsidio double precision, "
    "id_cor integer, id_tamanho integer);\n"
    "create generator t_id;\n"
    "create index t_pedido on t (idpedido);\n"
    "create index t_produto on t (idpedido, idproduto);\n"
    "create index t_idproduto on t (idproduto);\n";

// The item row gets its key from the generator and spreads n over orders, products and positions.
// For n = 45 it gives order 3, product 46, position 6. The small row uses n itself as primary key,
// so n must not repeat within one database.
QByteArray linhaAncora(FormaAncora forma, int n)
{
    const QByteArray id = QByteArray::number(n);
    if (forma == FormaAncora::Pequena)
        return "insert into t values (" + id + ", 'linha', 1.25);\n";
    return "insert into t (id, idpedido, idproduto, descricao, quantidade, valor, desconto, acrescimo, valor_total, "
           "valor_real, tipoprod, cancelado, num_item, ean13, cst, cfop, aliq_icms, base_icms, valor_icms, cst_pis, "
           "cst_cofins, aliq_pis, base_pis, valor_pis, aliq_cofins, base_cofins, valor_cofins, md5registro, coo, ccf, "
           "numserieecf, unidade) values (gen_id(t_id, 1), "
           + QByteArray::number(1 + n / 20) + ", " + QByteArray::number(1 + n % 50)
           + ", 'PRODUTO DE TESTE', 1, 10.5, 0, 0, 10.5, 10.5, 0, 'N', " + QByteArray::number(1 + n % 20)
           + ", '7891234567895', '000', '5102', 18, 10.5, 1.89, '01', '01', 1.65, 10.5, 0.17, 7.6, 10.5, 0.8, "
             "'0123456789abcdef0123456789abcdef', 122, 41, 'BE010100000000000001', 'UN');\n";
}

// `vezes` runs of each script (the least taken), `linhas` INSERT+COMMITs in the longer one.
AncoraIsql isqlInsertCommit(FormaAncora forma = FormaAncora::Pequena, int vezes = 3, int linhas = 200)
{
    // The template calls banco() first, so the folder sits inside the benchmark's own, on the same
    // disk, and is removed before it.
    static QTemporaryDir dir(banco().dir.filePath(QStringLiteral("isqlXXXXXX")));
    const QString db = dir.filePath(forma == FormaAncora::Pequena ? QStringLiteral("ancora.fdb") : QStringLiteral("ancora_item.fdb"));
    // Each form's database is made once and kept. Later calls add rows to it, so the anchor's
    // table grows over the run, as the program's tables do.
    if (!QFile::exists(db)) {
        QProcess p;
        p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
        const QByteArray tabela = forma == FormaAncora::Pequena
                                      ? QByteArray("create table t (id integer not null primary key, nome varchar(40), valor numeric(15,2));\n")
                                      : QByteArray(kTabelaItem);
        p.write(QStringLiteral("create database '%1' user 'SYSDBA' page_size 8192 default character set utf8;\n")
                    .arg(db)
                    .toUtf8()
                + tabela + "commit;\n");
        // End of input is what makes isql-fb finish. Without it the process would wait for more
        // commands until the timeout.
        p.closeWriteChannel();
        p.waitForFinished(60000);
    }
    // Runs on across calls, repetitions and both forms. Restarting it would make the small rows
    // collide on their primary key.
    static int base = 0;
    qint64 escritas = 0;
    // Runs one script of n rows, each with its own commit, in a fresh isql-fb process. It leaves
    // the pages written by that process in escritas, replacing the previous figure, or -1 when the
    // output holds no such line.
    auto roda = [&](int n) {
        QByteArray script;
        for (int i = 0; i < n; ++i) {
            ++base;
            script += linhaAncora(forma, base) + "commit;\n";
        }
        // Comes last in the script, so it covers the commits before it. The prefix lets the number
        // be found among whatever else isql-fb prints.
        script += "select 'ESCRITAS=' || i.mon$page_writes from mon$attachments a join mon$io_stats i "
                  "on i.mon$stat_id = a.mon$stat_id where a.mon$attachment_id = current_connection;\n";
        QProcess p;
        p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), db});
        p.write(script);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        const auto m = QRegularExpression(QStringLiteral("ESCRITAS=(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
        escritas = m.hasMatch() ? m.captured(1).toLongLong() : -1;
    };
    AncoraIsql a;
    const double um = benchtempo::minimoMs([&] { roda(1); }, vezes);
    // Copied before the longer script runs, because roda overwrites escritas. It belongs to the
    // last repetition, while the time kept is that of the fastest.
    const qint64 escritasUm = escritas;
    const double muitos = benchtempo::minimoMs([&] { roda(1 + linhas); }, vezes);
    // The scripts hold 1 and 1 + linhas commits, so the difference is exactly linhas of them. With
    // 200 rows, 60 ms for the short one and 1060 ms for the long one give 1000 / 200 = 5 ms each.
    a.ms = (muitos - um) / linhas;
    a.paginasEscritas = double(escritas - escritasUm) / linhas;
    return a;
}

double isqlInsertCommitMs() { return isqlInsertCommit().ms; }

void BM_FechamentoSAT20(benchmark::State &state)
{
    Banco &b = banco();
    double prepares = 0, transacoes = 0, monTransacoes = 0, monComandos = 0, n = 0;
    double ms = 0;
    for (auto _ : state) {
        // Building the order and reading the monitor stay outside the library's timer. The time
        // behind the counters comes from the steady clock set right around the closing.
        state.PauseTiming();
        const int id = b.pedido(20);
        b.mon.le();
        const qint64 t0 = b.mon.proximaTransacao, c0 = b.mon.ultimoComando;
        // The client counters only ever grow, so each closing is measured as a difference from the
        // values noted here.
        const quint64 p0 = g_prepares, x0 = g_transacoes;
        state.ResumeTiming();
        const auto inicio = std::chrono::steady_clock::now();
        const TResultadoVenda r = b.sat->EmiteVendaSAT(id);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
        state.PauseTiming();
        if (!r.Gravado)
            state.SkipWithError(r.Mensagens.join(QLatin1Char(' ')).toStdString().c_str());
        prepares += double(g_prepares - p0);
        transacoes += double(g_transacoes - x0);
        b.mon.le();
        // The monitor's own reading counts once in each.
        monTransacoes += double(b.mon.proximaTransacao - t0 - 1);
        monComandos += double(b.mon.ultimoComando - c0 - 2);
        ++n;
        state.ResumeTiming();
    }
    // Measured after the loop, so starting isql-fb does not enter the benchmark's own time, yet
    // still in the same run and on the same disk.
    const double ancora = isqlInsertCommitMs();
    state.counters["ms"] = ms / n;
    state.counters["isql_insert_commit_ms"] = ancora;
    // How many single commits one closing costs: 30 ms against an anchor of 5 ms gives 6. A ratio
    // carries over between disks better than the milliseconds do.
    state.counters["razao_isql"] = ms / n / ancora;
    state.counters["prepares"] = prepares / n;
    state.counters["transacoes"] = transacoes / n;
    state.counters["mon_transacoes"] = monTransacoes / n;
    state.counters["mon_comandos"] = monComandos / n;
}
// A fixed count, because every iteration adds an order to the database. Left to itself the library
// would choose how many to run.
BENCHMARK(BM_FechamentoSAT20)->Unit(benchmark::kMillisecond)->Iterations(10);

// The recording of an authorised CF-e alone (what the closing does after the device answered).
void BM_Gravacao(benchmark::State &state)
{
    Banco &b = banco();
    const int itens = int(state.range(0));
    double ms = 0, n = 0, prepares = 0, transacoes = 0, monTransacoes = 0, escritas = 0, lidas = 0, marcadas = 0;
    double msDepois = 0;   // the recordings after the first, whose statements are prepared already
    for (auto _ : state) {
        state.PauseTiming();
        const int id = b.pedido(itens);
        // Stands in for the device's answer, so that only the recording is measured. No call to
        // the emulator is made here.
        TDocumentoEmitido doc;
        doc.Modelo = QStringLiteral("59");
        // 31 fixed digits and the order's id padded to 13 make a key of 44. Order 25 ends in
        // 0000000000025, so two orders never share a key.
        doc.Chave = QStringLiteral("3526121111111100019159000000000%1").arg(id, 13, 10, QLatin1Char('0'));
        doc.Numero = doc.Chave.mid(31, 6);
        doc.CodigoSefaz = 6000;
        doc.NumeroSessao = id;
        doc.RespostaSAT = QStringLiteral("%1|06000|0000|Emitido com sucesso|||").arg(id);
        b.mon.le();
        const qint64 t0 = b.mon.proximaTransacao;
        const qint64 e0 = b.mon.paginasEscritas, l0 = b.mon.paginasLidas, m0 = b.mon.paginasMarcadas;
        const quint64 p0 = g_prepares, x0 = g_transacoes;
        QString erro;
        state.ResumeTiming();
        const auto inicio = std::chrono::steady_clock::now();
        const bool ok = b.sat->GravaVendaEmitida(id, doc, erro);
        const double esta = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
        ms += esta;
        // n is raised at the end of the body, so it is still 0 in the first pass and that
        // recording is left out.
        if (n > 0)
            msDepois += esta;
        state.PauseTiming();
        if (!ok)
            state.SkipWithError(erro.toStdString().c_str());
        prepares += double(g_prepares - p0);
        transacoes += double(g_transacoes - x0);
        b.mon.le();
        // The second reading runs in a transaction of its own, which the minus 1 takes off. If the
        // readings show 100 and 104, the recording used 104 - 100 - 1 = 3.
        monTransacoes += double(b.mon.proximaTransacao - t0 - 1);
        escritas += double(b.mon.paginasEscritas - e0);
        lidas += double(b.mon.paginasLidas - l0);
        marcadas += double(b.mon.paginasMarcadas - m0);
        ++n;
        state.ResumeTiming();
    }
    const AncoraIsql ancoraIsql = isqlInsertCommit();
    const double ancora = ancoraIsql.ms;
    state.counters["ms"] = ms / n;
    state.counters["ms_por_item"] = ms / n / itens;
    state.counters["isql_insert_commit_ms"] = ancora;
    state.counters["razao_isql"] = ms / n / ancora;
    // With a single recording there is none after the first, and the division would be by zero, so
    // these two counters are then left out.
    if (n > 1) {
        state.counters["ms_apos_primeira"] = msDepois / (n - 1);
        state.counters["razao_isql_apos_primeira"] = msDepois / (n - 1) / ancora;
    }
    state.counters["paginas_escritas"] = escritas / n;
    state.counters["isql_paginas_escritas"] = ancoraIsql.paginasEscritas;
    state.counters["paginas_lidas_cache"] = lidas / n;
    state.counters["paginas_marcadas"] = marcadas / n;
    state.counters["prepares"] = prepares / n;
    state.counters["transacoes"] = transacoes / n;
    state.counters["mon_transacoes"] = monTransacoes / n;
}
BENCHMARK(BM_Gravacao)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

// Items through InsereItemCupom into an open order, per item, at 20 and 500 items in one run.
// The 20 items and the anchor (isql-fb committing item-shaped rows one by one) alternate in
// rounds, which one goes first alternating too: the disk's sync latency, moved by other writers,
// weighs on both alike. The ratio is the median of the rounds' ratios.
double mediana(std::vector<double> v)
{
    // An empty list has no median. The -1 cannot be mistaken for a measured time.
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    // An odd count has a middle value, an even one takes the mean of the two around the middle: 1,
    // 3, 7 gives 3 and 1, 3, 7, 9 gives 5. The sort works on the function's own copy, so the
    // caller's order is kept.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_InsereItem(benchmark::State &state)
{
    Banco &b = banco();
    constexpr int kRodadas = 7;
    // These are overwritten by each measurement, not summed. The page counters reported at the end
    // are those of the last one, the 500 items.
    double porItem500 = 0, prepares500 = 0, escritas = 0, lidas = 0, aposPrimeiro = 0;
    std::vector<double> nossos, nossosAposPrimeiro, ancoras, razoes, paginasAncora;
    for (auto _ : state) {
        // Opens a new order and returns the milliseconds per item inserted into it. Opening the
        // order and both monitor readings fall outside the clock.
        auto mede = [&](int itens) {
            b.norvik->Dados_Pedido(0, 0);
            QString msg;
            b.norvik->IncluirCupomExecute(msg, false, false);
            b.norvik->Dados_PedidoItens(b.norvik->CdsPedidos.FieldByName("ID").AsInteger());
            b.mon.le();
            const qint64 e0 = b.mon.paginasEscritas, l0 = b.mon.paginasLidas;
            const auto inicio = std::chrono::steady_clock::now();
            b.insere(itens, &aposPrimeiro);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
            b.mon.le();
            escritas = double(b.mon.paginasEscritas - e0) / itens;
            lidas = double(b.mon.paginasLidas - l0) / itens;
            return ms / itens;
        };
        // Even rounds start with our items and odd ones with the anchor. Being an odd number of
        // rounds, the median is one measured round and not a mean of two.
        for (int r = 0; r < kRodadas; ++r) {
            double nosso = 0;
            AncoraIsql ancora;
            auto ours = [&] {
                nosso = mede(20);
                // The time covers the items after the first, so it is divided by 19 and not by 20.
                nossosAposPrimeiro.push_back(aposPrimeiro / 19);
            };
            // One run of each script and 40 rows, shorter than the default, keep the two sides of
            // a round close together in time.
            auto anchor = [&] { ancora = isqlInsertCommit(FormaAncora::ItemDePedido, 1, 40); };
            if (r % 2) {
                anchor();
                ours();
            } else {
                ours();
                anchor();
            }
            nossos.push_back(nosso);
            ancoras.push_back(ancora.ms);
            paginasAncora.push_back(ancora.paginasEscritas);
            razoes.push_back(ancora.ms > 0 ? nosso / ancora.ms : -1);
        }
        // Noted before the order is opened, so the prepares of opening it are included, spread
        // over the 500 items. The monitor's own are not, since they run with counting off.
        const quint64 p0 = g_prepares;
        porItem500 = mede(500);
        prepares500 = double(g_prepares - p0) / 500;
    }
    const double porItem20 = mediana(nossos);
    state.counters["ms_por_item_20"] = porItem20;
    state.counters["isql_insert_commit_item_ms"] = mediana(ancoras);
    state.counters["isql_item_paginas_escritas"] = mediana(paginasAncora);
    state.counters["razao_isql_item_por_item_20"] = mediana(razoes);
    state.counters["rodadas"] = kRodadas;
    state.counters["paginas_escritas_por_item_500"] = escritas;
    state.counters["paginas_lidas_cache_por_item_500"] = lidas;
    // The first item of a run also prepares the item's statements; isql-fb's one-time costs
    // fall out of its difference of two scripts.
    state.counters["ms_por_item_20_apos_primeiro"] = mediana(nossosAposPrimeiro);
    state.counters["ms_por_item_500"] = porItem500;
    // Tells whether an item gets dearer as the order grows. 4 ms at 20 items and 5 ms at 500 give
    // 1.25, and a value near 1 means the cost does not depend on the order's size.
    state.counters["razao_500_20"] = porItem500 / porItem20;
    state.counters["prepares_por_item_500"] = prepares500;
}
// A single iteration is enough, because the rounds that steady the figures are inside it.
BENCHMARK(BM_InsereItem)->Unit(benchmark::kMillisecond)->Iterations(1);

// Processor milliseconds per document of xmlsec1 signing `arquivo` `repeat` times (its own count).
double xmlsec1Ms(const QString &arquivo, const TestCert &c, int repeat, const QString &saida)
{
    QProcess p;
    // Repeating inside one process keeps program start out of the figure. The key option takes the
    // certificate after the comma, so it can go into the signature. The id option declares Id on
    // infCFe as an XML ID, without which the signature's reference to that element would not
    // resolve.
    p.start(QStringLiteral("xmlsec1"),
            {QStringLiteral("--sign"), QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--privkey-pem"),
             c.keyPem + QLatin1Char(',') + c.certPem, QStringLiteral("--id-attr:Id"), QStringLiteral("infCFe"),
             QStringLiteral("--output"), saida, arquivo});
    p.waitForFinished(120000);
    const QString texto = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    const auto m = QRegularExpression(QStringLiteral("Executed (\\d+) tests in ([0-9.]+) msec")).match(texto);
    // xmlsec1 prints the total for all repetitions: 500 tests in 750 msec is 1.5 ms per signature.
    // If the line is missing, as when the program did not start, the result is -1.
    return m.hasMatch() ? m.captured(2).toDouble() / m.captured(1).toDouble() : -1;
}

void BM_SatProprio20(benchmark::State &state)
{
    Banco &b = banco();
    TVURiSAT &sat = b.vuri->VURiSAT1;
    using Venda = const char *(*)(int, const char *, const char *);
    // A direct way into the emulator that passes by the component, needed to time the emulator
    // alone.
    const auto emuVenda = reinterpret_cast<Venda>(dlsym(b.emu, "EnviarDadosVenda"));
    if (!emuVenda) {
        state.SkipWithError("the emulator has no EnviarDadosVenda");
        return;
    }
    // One order serves all the iterations. GerarSAT rebuilds the model from it before each sale,
    // and this benchmark does not record the sale in the database.
    const int id = b.pedido(20);
    // One sale first: the emulator makes its signing key at its first signature, and that
    // must weigh on neither side of the difference.
    if (!b.sat->GerarSAT(id)) {
        state.SkipWithError("CF-e model not built");
        return;
    }
    sat.EnviarDadosVenda();
    sat.ImprimirExtrato();
    // Each sale's own time; the figure is their median, so that a sale the machine's load
    // stretched does not move it.
    std::vector<double> proprios;
    double n = 0;
    QByteArray autorizado;
    for (auto _ : state) {
        // The model built from the order is the sale screen's work, not the component's.
        if (!b.sat->GerarSAT(id)) {
            state.SkipWithError("CF-e model not built");
            break;
        }
        // The XML is made before either clock starts, so producing it for the direct call is
        // charged to neither measurement.
        const QByteArray pedidoXml = sat.CFe().GerarXML(true);
        // The emulator alone, on the same request.
        const double soEmulador = benchtempo::minimoCpuMs([&] { benchmark::DoNotOptimize(emuVenda(900000 + int(n), "12345678", pedidoXml.constData())); }, 1);
        // The emulator runs inside this process, so its processor time is part of this figure and
        // can be subtracted: 9 ms in all with 6 ms for the emulator alone leaves 3 ms for the
        // component.
        const double tudo = benchtempo::minimoCpuMs(
            [&] {
                sat.EnviarDadosVenda();
                sat.ImprimirExtrato();
            },
            1);
        proprios.push_back(tudo - soEmulador);
        // Read before the next model clears it.
        autorizado = sat.CFe().XMLOriginal();
        ++n;
    }
    // The same CF-e signed by xmlsec1: its signature emptied into a template.
    static QTemporaryDir tmp;
    static TestPki pki(tmp.path());
    QString modelo = QString::fromUtf8(autorizado);
    // xmlsec1 signs by filling in a template, so the digest, the signature value and the key data
    // are emptied while the rest of the signed document stays. Both sides thus sign the same
    // content.
    modelo.replace(QRegularExpression(QStringLiteral("<DigestValue>[^<]*</DigestValue>")), QStringLiteral("<DigestValue></DigestValue>"));
    modelo.replace(QRegularExpression(QStringLiteral("<SignatureValue>[^<]*</SignatureValue>")),
                   QStringLiteral("<SignatureValue></SignatureValue>"));
    // An empty X509Data asks xmlsec1 to write in the certificate given with the key.
    modelo.replace(QRegularExpression(QStringLiteral("<KeyInfo>.*</KeyInfo>")), QStringLiteral("<KeyInfo><X509Data/></KeyInfo>"));
    const QString arq = tmp.filePath(QStringLiteral("cfe.xml"));
    grava(arq, modelo.toUtf8());
    const double ancora = xmlsec1Ms(arq, pki.cliente(), 500, tmp.filePath(QStringLiteral("assinado.xml")));
    std::sort(proprios.begin(), proprios.end());
    // With all 20 sales measured, this is the mean of the 10th and 11th times in sorted order. The
    // check for an empty list covers a loop that stopped before its first sale.
    const double proprio = proprios.empty() ? 0
                           : proprios.size() % 2 ? proprios[proprios.size() / 2]
                                                 : (proprios[proprios.size() / 2 - 1] + proprios[proprios.size() / 2]) / 2;
    state.counters["proprio_cpu_ms"] = proprio;
    state.counters["xmlsec1_sign_ms"] = ancora;
    // A ratio is given only against an anchor that was really measured. The -1 from xmlsec1Ms is
    // passed on as -1 and not divided by.
    state.counters["razao_xmlsec1"] = ancora > 0 ? proprio / ancora : -1;
    state.counters["cfe_bytes"] = double(autorizado.size());
}
BENCHMARK(BM_SatProprio20)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the application object, which picks its platform plugin when it is built.
    // Offscreen lets the benchmark run without a display, and a platform already set in the
    // environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Qt takes its own options out of the arguments first, then the benchmark library reads its
    // own, such as a filter, from what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
