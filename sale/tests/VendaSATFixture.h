/*
 * Drives the sale program's data modules against an embedded database and an emulated SAT library,
 * so that tests can open, fill, cancel and close orders. SetUp loads the emulator, writes the base
 * rows, then has Modulos build the modules that read them, so that order matters. A test then gets
 * an order id from pedido, may mark items with cancelaItem, and hands the id to fecha, which
 * stores totals and payments. Results are read back as text with linhas and valor, or from the
 * emulator through chamada. The modules are reached through process-wide pointers, so one Modulos
 * is live at a time.
 */
#pragma once
// A counter ready to sell in mode 2 on a fresh embedded database: company, configuration with
// the SAT settings, the register's open cash, payment forms, three products with stock, the main
// and device data modules, and the SAT component set up on the emulator library.
#include "sale/DmNorvikSAT.h"

#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/PedidoECF.h"
#include "data/SqlQuery.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Paths.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <dlfcn.h>
#include <gtest/gtest.h>

// Readable lists in test failures.
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << l.join(QStringLiteral(" / ")).toStdString(); }
// GoogleTest finds these printers by argument-dependent lookup, so they stay in the global
// namespace beside the Qt types instead of inside vendasat.
inline void PrintTo(const QString &s, std::ostream *os) { *os << s.toStdString(); }

namespace vendasat {

// The emulator library is built beside the test binaries' own libraries.
inline QString caminhoEmulador()
{
    // canonicalFilePath gives an empty string when the file does not exist; SetUp and TearDown
    // take that as "no emulator built".
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libsatemu.so"))
        .canonicalFilePath();
}

inline void gravaArquivo(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QByteArray leArquivo(const QString &path)
{
    QFile f(path);
    // A file that is absent and one that is empty both read as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program folder's TEF files (the saved answers and the temporary file) as they stand.
inline QMap<QString, QByteArray> arquivosTEF()
{
    // Keyed by file name, so snapshots taken before and after a step can be compared whole: a new,
    // removed or changed file makes the maps differ.
    QMap<QString, QByteArray> r;
    const QDir d(Paths::besideProgram(QString()));
    for (const QString &n : d.entryList({QStringLiteral("*.001"), QStringLiteral("*.IMP")}, QDir::Files))
        r[n] = leArquivo(d.filePath(n));
    return r;
}

// Rows of a query as "a|b|c" (null as empty).
inline QStringList linhas(const QString &sql)
{
    SqlQuery q;
    q.setSQL(sql);
    q.Open();
    QStringList r;
    while (!q.Eof()) {
        QStringList c;
        // Trimming drops the padding of fixed-width columns. A row (7, null, 'N ') becomes "7||N",
        // so null and blank text look the same here.
        for (Field *f : q.Fields())
            c << (f->IsNull() ? QString() : f->AsString().trimmed());
        r << c.join(QLatin1Char('|'));
        q.Next();
    }
    return r;
}
inline QString valor(const QString &sql)
{
    const QStringList l = linhas(sql);
    // Only the first row counts. The marker keeps "no row" apart from a row whose first column is
    // null, which gives an empty string.
    return l.isEmpty() ? QStringLiteral("<nenhum>") : l.front();
}

inline void exec(const QString &sql) { gConexaoBD->ExecuteDirect(sql); }

// The database rows of a counter (company 1, register 001), written once per database.
inline void dadosBasicos(const QString &emulador)
{
    exec("insert into empresa (id, razao_social, cnpj_cpf, inscricao_rg, insc_munic, telefone, site, endereco, "
         "numero, bairro, cidade, uf, crt, crt_issqn, rateio_issqn) values (1, 'MERCADO SÃO JOÃO LTDA', "
         "'11111111000191', '111111111111', '12345', '1133334444', 'www.mercado.com.br', 'RUA DAS FLORES', '100', "
         "'CENTRO', 'SÃO PAULO', 'SP', 0, 0, 'S')");
    // The receipt printer's file named as a new installation names it, beside the program: the
    // port's column is 60 characters wide, a temporary folder's path need not be.
    exec(QString("insert into config (id_empresa, cliente_padrao, vendedor_padrao, classifica_padrao, classifica_nfce, "
                 "formapag_padrao, tipodoc_padrao, estoque_negatico, permitirvalornegativo, numped_seq, "
                 "atualizar_preco, sat_modelo, nome_dll_sat, cod_atv_sat, ambiente_sat, sat_versao, sat_utf8, "
                 "sat_pag_codigo, salvar_cfes, salvar_envio_sat, sat_format_xml, path_arq_log_sat, sat_impressora, "
                 "sat_pos_modelo, sat_pos_pagcodigo, sat_pos_colunas, sat_pos_porta) "
                 "values (1, 1, 1, 10, 20, 1, 0, 'N', 'N', 'N', 'N', 1, '%1', '12345678', 1, '0.07', 'S', 65001, "
                 "'S', 'S', 'N', '%2', 1, 1, 2, 48, '%3')")
             .arg(emulador, Paths::besideProgram("sat.log"), QStringLiteral("extrato.txt")));
    // The 12 characters of the prefix replace 12 of the 344 letters, so the signature keeps its
    // length of 344.
    exec(QString("insert into dados_tecnicos (id, cnpj, swh_assinatura) values (1, '16716114000172', '%1')")
             .arg(QString(344, QLatin1Char('A')).replace(0, 12, QStringLiteral("SGR-SAT-TEST"))));
    // Contact 1 is the cliente_padrao of the config row above.
    exec("insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')");
    exec("insert into usuarios (id, usuario, ativo, tipo_usuario, id_perfil, id_func) values (2, 'MARIA', 'T', 2, 1, 1)");
    // Ids 10 and 20 are the classifica_padrao and classifica_nfce of the config row; the two rows
    // differ in modelo, '2D' against '59'.
    exec("insert into classificacao (id, descricao, tipo, tipo_movimento, baixar_estoque, modelo, natop, "
         "apropriar_icms_ap) values (10, 'VENDA ECF', 0, 1, 'S', '2D', 'VENDA', 'N')");
    exec("insert into classificacao (id, descricao, tipo, tipo_movimento, baixar_estoque, modelo, natop, "
         "apropriar_icms_ap) values (20, 'VENDA', 0, 1, 'S', '59', 'VENDA', 'N')");
    exec("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
         "quant_pagtos) values (1, 'DINHEIRO', 0, 'N', 'S', 'T', '0', 1)");
    // The only form with gerar_conta 'S' and with two payments (30/60). The ids 1 to 3 are the
    // ones fecha turns into descriptions.
    exec("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
         "quant_pagtos) values (2, 'A PRAZO', 3, 'S', 'N', 'T', '30/60', 2)");
    exec("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
         "quant_pagtos) values (3, 'CARTAO', 2, 'N', 'N', 'T', '0', 1)");
    // This register's open cash, yesterday's closed one, and the open cash of another register.
    exec("insert into caixa (id, data_abertura, valor_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
         "values (7, current_date, 0, 1, 'N', 1, '001', 2)");
    exec("insert into caixa (id, data_abertura, valor_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
         "values (6, current_date - 1, 0, 1, 'S', 1, '001', 2)");
    // Rows 6 and 8 each miss one condition: 6 is closed and a day old, 8 belongs to register 002.
    // A lookup that ignores the closed flag or the register number can therefore land on the wrong
    // cash; the right answer is 7.
    exec("insert into caixa (id, data_abertura, valor_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
         "values (8, current_date, 0, 1, 'N', 1, '002', 2)");
    // Products: a valid EAN-13, a code derived from the id, and one without PIS to pay.
    const char *produtos[] = {
        "(1, 'ARROZ TIPO 1 5KG', '7891234567895', 10.00, '000', 18, '01', '01', 1.65, 7.6, '10063021', 'UN')",
        "(2, 'FEIJÃO CARIOCA', '0000000000002', 5.50, '060', 0, '01', '01', 1.65, 7.6, '07133399', 'KG')",
        "(3, 'AÇÚCAR CRISTAL', '7896005800027', 2.25, '041', 0, '49', '49', 0, 0, '17019900', 'UN')"};
    // Each tuple holds a single ")", its last character, so the replace extends the tuple with the
    // nine columns the products share: "'UN')" becomes "'UN', 100, 1, 0, 0, 0, 0, 2, 'S',
    // '5102')". A parenthesis inside a description would be replaced too and break the insert.
    for (const char *p : produtos)
        exec(QString("insert into produtos (id, descricao, ean13, preco_venda, cst_interno, aliquota_icms, cst_pis, "
                     "cst_cofins, aliquota_pis, aliquota_cofins, codigo_ncm, unidade, estoque, preco_compra, "
                     "reducao_base, mva, margem_lucro, aliquota_ipi, tributacao, controlar_estoque, cfop_interno) "
                     "values %1")
                 .arg(QString(p).replace(QStringLiteral(")"), QStringLiteral(", 100, 1, 0, 0, 0, 0, 2, 'S', '5102')"))));
    // Both %1 take the same id, giving (2, 1, 2, 100) for product 2; the quantity matches the
    // estoque of 100 in produtos.
    for (int id = 1; id <= 3; ++id)
        exec(QString("insert into estoque (id, idempresa, idproduto, quantidade) values (%1, 1, %1, 100)").arg(id));
}

// The modules of the running program, on gConexaoBD and the program folder of Paths.
struct Modulos
{
    // Declared in the order of construction, so that implicit destruction, which runs backwards,
    // also ends sat before the vuri and norvik it was built on.
    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmProdutos> produtos;
    std::unique_ptr<TDmVuRi> vuri;
    std::unique_ptr<TDmNorvikSAT> sat;

    void cria()
    {
        // The globals, the ini file and the gPedidoECF callbacks are set before any module is
        // constructed. Register 001 appears in the ini, the callback and gCaixa, and must stay
        // equal to the caixa of row 7.
        gIDEmpresa = 1;
        gModoDocumento = 2;
        gravaArquivo(Paths::besideProgram("ArqVerifica.ini"), "[GERAL]\r\nDECIMAIS=2\r\n[PAFECF]\r\nCAIXA=001\r\n");
        gPedidoECF = TPedidoECF();
        gPedidoECF.Caixa = [] { return QStringLiteral("001"); };
        gPedidoECF.Decimais = [] { return 2; };
        InstalaFuncoesPAFNoDmNorvik();
        norvik = std::make_unique<TDmNorvik>();
        // The global only borrows the object; the unique_ptr owns it. It is set at once so that
        // the modules built next can find it.
        DmNorvik = norvik.get();
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
        // These need the company and config rows of dadosBasicos, both with id 1.
        norvik->Dados_Empresa(1);
        norvik->Dados_Config(1);
        norvik->CarregaDadosEmpresa();
        norvik->PAFECF->gCaixa = QStringLiteral("001");
        norvik->PAFECF->gNomeOperador = QStringLiteral("MARIA");
        norvik->PAFECF->gMascaraDec = QStringLiteral("#,##0.00");
        vuri = std::make_unique<TDmVuRi>();
        DmVuRi = vuri.get();
        sat = std::make_unique<TDmNorvikSAT>(*norvik, *vuri);
        sat->AjustaVURiSAT();
        sat->ConfiguraRedeSAT();
        sat->PrepararImpressao();
        // Comes last, once the component has its settings, network and printing prepared.
        vuri->VURiSAT1.Inicializar();
    }
    void destroi()
    {
        // vuri is null when SetUp stopped before cria, since TearDown runs even then.
        if (vuri)
            vuri->VURiSAT1.setInicializado(false);
        sat.reset();
        vuri.reset();
        produtos.reset();
        DmProdutos = nullptr;
        norvik.reset();
        DmNorvik = nullptr;
        gPedidoECF = TPedidoECF();
    }

    // An order of the sale screen: items (product, quantity) inserted one by one.
    int pedido(const std::vector<std::pair<int, double>> &itens)
    {
        norvik->Dados_Pedido(0, 0);
        QString msg;
        // A refused order or item gives 0, and the message is dropped, so tests should check the
        // id before using it.
        if (!norvik->IncluirCupomExecute(msg, false, false))
            return 0;
        const int id = norvik->CdsPedidos.FieldByName("ID").AsInteger();
        norvik->Dados_PedidoItens(id);
        for (const auto &[prod, quant] : itens) {
            // InsereItemCupom is given no product, so the product has to be loaded just before
            // each call.
            produtos->Dados_Produto(prod);
            // Stopping here leaves the order and the items already inserted in the database.
            if (!norvik->InsereItemCupom(quant, 0, 0, false))
                return 0;
        }
        return id;
    }
    // What the closing form leaves: the order's values committed, one payment row per entry
    // (payment form, kind, value, change, TEF kind).
    struct Pagto
    {
        int forma, tipo;
        double valor, troco;
        // A null pointer is stored as SQL null, any other text as a quoted value.
        const char *tipoTef;
    };
    // Payments are stored as given and not compared with the total. With items worth 25.50 and a
    // discount of 0.50, VALOR becomes 25.50 and VALOR_TOTAL 25.00.
    void fecha(int id, double desconto, const std::vector<Pagto> &pagtos)
    {
        norvik->Dados_Pedido(id, 0);
        const double itens = norvik->RetornaTotalCupom(id);
        norvik->CdsPedidos.Edit();
        norvik->CdsPedidos.FieldByName("VALOR").setAsFloat(itens);
        norvik->CdsPedidos.FieldByName("DESCONTO").setAsFloat(desconto);
        norvik->CdsPedidos.FieldByName("VALOR_TOTAL").setAsFloat(itens - desconto);
        GravaDataSet(norvik->CdsPedidos);
        // Payment ids come from the order: the second payment of order 7 gets 702. They stay
        // distinct between orders up to 99 payments each.
        int n = 0;
        for (const Pagto &p : pagtos)
            exec(QString("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, tipo_documento, "
                         "descricao, confirmado, vincular, tipo_tef) values (%1, %2, %3, %4, %5, %6, '%7', 'S', 'N', %8)")
                     .arg(id * 100 + ++n)
                     .arg(id)
                     .arg(p.forma)
                     .arg(p.valor)
                     .arg(p.troco)
                     .arg(p.tipo)
                     .arg(p.forma == 1 ? "DINHEIRO" : p.forma == 2 ? "A PRAZO" : "CARTAO")
                     .arg(p.tipoTef ? QString("'%1'").arg(p.tipoTef) : QString("null")));
    }
    // Flags the item and keeps its row; the order's VALOR and VALOR_TOTAL are left to fecha. A
    // failed ASSERT leaves only this helper, and the calling test goes on unless it checks
    // HasFatalFailure.
    void cancelaItem(int id, int numItem)
    {
        norvik->Dados_PedidoItens(id);
        ASSERT_TRUE(norvik->CdsPedidoItens.Locate("NUM_ITEM", numItem));
        norvik->CdsPedidoItens.Edit();
        norvik->CdsPedidoItens.FieldByName("CANCELADO").setAsString("S");
        ASSERT_TRUE(GravaDataSet(norvik->CdsPedidoItens));
    }
};

class VendaSATTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        emulador = caminhoEmulador();
        // The skip returns before the database is set up, which is why TearDown tests the same
        // path before calling the base class.
        if (emulador.isEmpty())
            GTEST_SKIP() << "libsatemu.so not built (target satemu in testing/satemu)";
        DatabaseTest::SetUp();
        // The same path goes into nome_dll_sat. Loading one file twice in a process yields one
        // shared instance, so these functions act on the state the program's own calls use.
        emu = dlopen(emulador.toLocal8Bit().constData(), RTLD_NOW);
        ASSERT_NE(emu, nullptr) << dlerror();
        configurar = reinterpret_cast<void (*)(const char *, const char *)>(dlsym(emu, "SatEmu_Configurar"));
        reiniciar = reinterpret_cast<void (*)()>(dlsym(emu, "SatEmu_Reiniciar"));
        ultima = reinterpret_cast<const char *(*)()>(dlsym(emu, "SatEmu_UltimaChamada"));
        ASSERT_TRUE(configurar && reiniciar && ultima);
        // Resets the emulator before cria, whose last step already initialises the SAT component.
        reiniciar();
        dadosBasicos(emulador);
        m.cria();
    }
    void TearDown() override
    {
        // The modules go first, while the library is still loaded and the database still open.
        m.destroi();
        if (emu)
            dlclose(emu);
        if (!emulador.isEmpty())
            DatabaseTest::TearDown();
    }
    // fromUtf8 copies the text, so the result stays valid after later calls or after the library
    // is closed.
    QString chamada() const { return QString::fromUtf8(ultima()); }

    QString emulador;
    void *emu = nullptr;
    // Null until SetUp resolves them, and not callable after TearDown closes the library.
    void (*configurar)(const char *, const char *) = nullptr;
    void (*reiniciar)() = nullptr;
    const char *(*ultima)() = nullptr;
    // Declared before m, so it is destroyed after the modules.
    ScriptedDialogs dialogs;
    Modulos m;
};

} // namespace vendasat
