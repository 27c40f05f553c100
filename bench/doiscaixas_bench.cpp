// Two counters, two processes, one private Firebird server (testing/firebird/fbserver.sh), each
// counter with its own SAT emulator: every round both open an order of one unit of the same
// product, wait for each other and close at the same moment through the program's own closing
// (EmiteVendaSAT in mode 2, EmiteComprovantePedido in mode 3).
// - BM_DoisCaixas/2 and /3: 50 rounds; counters "gravadas" (sales recorded at their first
//   closing, of 100), "pendentes", "chaves_distintas" (mode 2), "tentativas_max" (tries of the
//   recording), "ms_medio", "ms_pior", and "conferido" = 1 when stock, stock movements, cash and
//   the orders' model match the sales exactly.
// - BM_EstoqueNove: stock 9 with the no-negative-stock rule, 5 rounds (10 sales): "vendidas" must
//   be 9, "recusadas_antes_do_sat" 1 (refused with nothing sent to the device), "estoque" 0.
// The child is this program: "--caixa" (see filho()).
#include "data/DbSchema.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/PedidoECF.h"
#include "data/Repeticao.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "sale/DmNorvikSAT.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr int kRodadas = 50;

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

struct Servidor
{
    QString estado, host, usuario, senha;
    QString script() const { return QStringLiteral(PALMETRA_SOURCE_DIR "/testing/firebird/fbserver.sh"); }
    explicit Servidor(const QString &pasta) : estado(pasta)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("bash"), {script(), QStringLiteral("start"), estado});
        p.waitForFinished(120000);
        QFile f(estado + QStringLiteral("/server.env"));
        if (p.exitCode() != 0 || !f.open(QIODevice::ReadOnly))
            throw std::runtime_error("the private Firebird server did not start");
        for (const QByteArray &l : f.readAll().split('\n')) {
            const int eq = int(l.indexOf('='));
            if (eq < 0)
                continue;
            const QString k = QString::fromUtf8(l.left(eq)), v = QString::fromUtf8(l.mid(eq + 1)).trimmed();
            if (k == QLatin1String("HOST"))
                host = v;
            else if (k == QLatin1String("USER"))
                usuario = v;
            else if (k == QLatin1String("PASSWORD"))
                senha = v;
        }
    }
    bool comando(const QString &qual) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("bash"), {script(), qual, estado});
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }
    ~Servidor()
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {script(), QStringLiteral("stop"), estado});
        p.waitForFinished(30000);
    }
};

void conecta(FbConnection &c, const QString &banco, const QString &usuario, const QString &senha)
{
    c.Database = banco;
    c.UserName = usuario;
    c.Password = senha;
    c.LockTimeout = 5;
    c.Open();
}

QVariant escalar(FbConnection &c, const QString &sql)
{
    FbTransaction tr(c);
    tr.Start(true, false);
    FbStatement st(c);
    st.Prepare(tr, sql);
    st.Execute(tr);
    QVariant v = st.Fetch() ? st.value(0) : QVariant();
    st.Free();
    tr.Commit();
    return v;
}

// The shared database: a company, its configuration, one product and the two registers' cash.
void preparaBanco(FbConnection &c, int estoque, bool semNegativo)
{
    DbSchema::applySchema(c, QStringLiteral(PALMETRA_SOURCE_DIR "/db"));
    auto exec = [&](const QString &sql) { c.ExecuteDirect(sql); };
    exec("insert into empresa (id, razao_social, cnpj_cpf, inscricao_rg, insc_munic, telefone, endereco, numero, "
         "bairro, cidade, uf, crt, crt_issqn, rateio_issqn) values (1, 'MERCADO EXEMPLO LTDA', '11111111000191', "
         "'111111111111', '12345', '1133334444', 'RUA A', '1', 'CENTRO', 'SAO PAULO', 'SP', 0, 0, 'S')");
    exec(QString("insert into config (id_empresa, cliente_padrao, vendedor_padrao, classifica_padrao, "
                 "classifica_nfce, formapag_padrao, tipodoc_padrao, estoque_negatico, permitirvalornegativo, "
                 "numped_seq, atualizar_preco, sat_modelo, nome_dll_sat, cod_atv_sat, ambiente_sat, sat_versao, "
                 "sat_utf8, sat_pag_codigo, salvar_cfes, salvar_envio_sat, sat_format_xml, path_arq_log_sat, "
                 "sat_impressora, sat_pos_modelo, sat_pos_pagcodigo, sat_pos_colunas, sat_pos_porta) values "
                 "(1, 1, 1, 20, 20, 1, 0, '%1', 'N', 'N', 'N', 1, '%2', '12345678', 1, '0.07', 'S', 65001, 'S', "
                 "'S', 'N', '', 1, 1, 2, 48, 'extrato.txt')")
             .arg(semNegativo ? QStringLiteral("N") : QStringLiteral("S"), caminhoEmulador()));
    exec(QString("insert into dados_tecnicos (id, cnpj, swh_assinatura) values (1, '16716114000172', '%1')")
             .arg(QString(344, QLatin1Char('A'))));
    exec("insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')");
    exec("insert into usuarios (id, usuario, ativo, tipo_usuario, id_perfil, id_func) values (2, 'MARIA', 'T', 2, 1, 1)");
    exec("insert into classificacao (id, descricao, tipo, tipo_movimento, baixar_estoque, modelo, natop, "
         "apropriar_icms_ap) values (20, 'VENDA', 0, 1, 'S', '59', 'VENDA', 'N')");
    exec("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
         "quant_pagtos) values (1, 'DINHEIRO', 0, 'N', 'S', 'S', '0', 1)");
    for (int caixa = 1; caixa <= 2; ++caixa)
        exec(QString("insert into caixa (id, data_abertura, valor_abertura, idfunc, fechado, idempresa, caixa, "
                     "idoperador) values (%1, current_date - 1, 0, 1, 'N', 1, '00%1', 2)")
                 .arg(caixa));
    exec(QString("insert into produtos (id, descricao, ean13, preco_venda, cst_interno, aliquota_icms, cst_pis, "
                 "cst_cofins, aliquota_pis, aliquota_cofins, codigo_ncm, unidade, estoque, preco_compra, reducao_base, "
                 "mva, margem_lucro, aliquota_ipi, tributacao, controlar_estoque, cfop_interno) values (1, 'ARROZ 5KG', "
                 "null, 22.90, '000', 18, '01', '01', 1.65, 7.6, '10063021', 'UN', %1, 1, 0, 0, 0, 0, 2, 'S', '5102')")
             .arg(estoque));
    exec(QString("insert into estoque (id, idempresa, idproduto, quantidade) values (1, 1, 1, %1)").arg(estoque));
}

// --- the child: one counter ------------------------------------------------------------------

// What the program would show the operator in a box, kept to be answered with the result.
class AvisosDoCaixa : public DialogService
{
public:
    QStringList textos;
    DlgResult messageBox(DlgKind, const QString &, const QString &text, DlgButtons buttons) override
    {
        textos << text;
        return buttons == DlgButtons::Ok ? DlgResult::Ok : DlgResult::No;
    }
    bool inputQuery(const QString &, const QString &, QString &, bool) override { return false; }
    QString tira()
    {
        QString t = textos.join(QLatin1Char(' '));
        textos.clear();
        return t;
    }
};

QString umaLinha(QString t)
{
    return t.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')).trimmed();
}

int filho(const QString &banco, const QString &usuario, const QString &senha, int caixa, int modo)
{
    // The counter's own files (the device's answers, its logs) where DOISCAIXAS_PASTA says.
    const QString ondeArquivos = qEnvironmentVariable("DOISCAIXAS_PASTA");
    QTemporaryDir dir(ondeArquivos.isEmpty() ? QDir::tempPath() + QStringLiteral("/caixa-XXXXXX")
                                             : ondeArquivos + QStringLiteral("/caixa-XXXXXX"));
    Paths::setProgramDir(dir.path());
    AvisosDoCaixa avisos;
    DialogService::setCurrent(&avisos);
    FbConnection conn;
    conecta(conn, banco, usuario, senha);
    gConexaoBD = &conn;
    void *emu = dlopen(caminhoEmulador().toLocal8Bit().constData(), RTLD_NOW);
    if (!emu)
        return 2;
    auto configurar = reinterpret_cast<void (*)(const char *, const char *)>(dlsym(emu, "SatEmu_Configurar"));
    configurar("codigoAtivacao", "12345678");
    configurar("nserieSAT", QByteArray::number(900000000 + caixa).constData());
    const QString numCaixa = QStringLiteral("00%1").arg(caixa);
    gIDEmpresa = 1;
    gModoDocumento = modo;
    grava(Paths::besideProgram("ArqVerifica.ini"),
          "[GERAL]\r\nDECIMAIS=2\r\n[PAFECF]\r\nCAIXA=" + numCaixa.toLatin1() + "\r\n");
    gPedidoECF = TPedidoECF();
    gPedidoECF.Caixa = [numCaixa] { return numCaixa; };
    gPedidoECF.Decimais = [] { return 2; };
    InstalaFuncoesPAFNoDmNorvik();
    TDmNorvik norvik;
    DmNorvik = &norvik;
    TDmProdutos produtos(QStringLiteral("###,##0.00"), 2);
    DmProdutos = &produtos;
    norvik.Dados_Empresa(1);
    norvik.Dados_Config(1);
    norvik.CarregaDadosEmpresa();
    norvik.PAFECF->gCaixa = numCaixa;
    norvik.PAFECF->gNomeOperador = QStringLiteral("MARIA");
    norvik.PAFECF->gMascaraDec = QStringLiteral("#,##0.00");
    TDmVuRi vuri;
    DmVuRi = &vuri;
    TDmNorvikSAT sat(norvik, vuri);
    sat.AjustaVURiSAT();
    sat.PrepararImpressao();
    vuri.VURiSAT1.Inicializar();

    std::string linha;
    int rodada = 0;
    while (std::getline(std::cin, linha)) {
        if (linha.rfind("ATRASO ", 0) == 0) {
            // The device takes this long to answer a sale.
            configurar("atraso.EnviarDadosVenda", linha.substr(7).c_str());
            std::printf("OK\n");
            std::fflush(stdout);
            continue;
        }
        if (linha == "PENDENTES") {
            int gravados = 0;
            QStringList textos;
            const QList<TResultadoVenda> lista = sat.VerificaPendentesSAT();
            for (const TResultadoVenda &r : lista) {
                gravados += r.Gravado;
                textos << r.Mensagens;
            }
            QString texto = textos.join(QLatin1Char(' '));
            texto.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            std::printf("P %lld %d %d %s\n", qint64(lista.size()), gravados, fb::reconexoes(), qPrintable(texto));
            std::fflush(stdout);
            continue;
        }
        if (linha.rfind("ARQUIVOS ", 0) == 0) {
            // The device's answers the counter keeps on its disk: the authorised ones, and those
            // naming this key.
            const QByteArray chave = QByteArray::fromStdString(linha.substr(9));
            int autorizadas = 0, daChave = 0;
            QDirIterator it(dir.path(), {QStringLiteral("*-venda-ret.txt")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray t = f.readAll();
                autorizadas += t.contains("|06000|");
                daChave += !chave.isEmpty() && t.contains(chave);
            }
            std::printf("A %d %d\n", autorizadas, daChave);
            std::fflush(stdout);
            continue;
        }
        if (linha != "PREPARA")
            break;
        ++rodada;
        // The order as the sale screen leaves it at F4: one unit, paid in cash. On a full disk
        // it may not open: what the operator was shown comes back instead.
        int id = 0;
        QString etapa = QStringLiteral("abertura");
        try {
            norvik.Dados_Pedido(0, 0);
            QString msg;
            if (!norvik.IncluirCupomExecute(msg, false, false))
                throw Exception(msg);
            id = norvik.CdsPedidos.FieldByName("ID").AsInteger();
            etapa = QStringLiteral("item");
            norvik.Dados_PedidoItens(id);
            produtos.Dados_Produto(1);
            if (!norvik.InsereItemCupom(1, 0, 0, false))
                throw Exception(QString());
            etapa = QStringLiteral("pagamento");
            norvik.Dados_Pedido(id, 0);
            const double total = norvik.RetornaTotalCupom(id);
            norvik.CdsPedidos.Edit();
            norvik.CdsPedidos.FieldByName("VALOR").setAsFloat(total);
            norvik.CdsPedidos.FieldByName("VALOR_TOTAL").setAsFloat(total);
            if (!GravaDataSet(norvik.CdsPedidos))
                throw Exception(QString());
            conn.ExecuteDirect(QString("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, "
                                       "tipo_documento, descricao, confirmado, vincular) values (%1, %1, 1, %2, 0, 0, "
                                       "'DINHEIRO', 'S', 'N')")
                                   .arg(id)
                                   .arg(total, 0, 'f', 2));
        } catch (const Exception &e) {
            if (norvik.CdsPedidos.State() == dsEdit || norvik.CdsPedidos.State() == dsInsert)
                norvik.CdsPedidos.Cancel();
            std::printf("FALHOU %d %s %s\n", id, qPrintable(etapa), qPrintable(umaLinha(avisos.tira() + QLatin1Char(' ') + e.Message())));
            std::fflush(stdout);
            continue;
        }
        avisos.tira();
        std::printf("PRONTO %d\n", rodada);
        std::fflush(stdout);
        if (!std::getline(std::cin, linha) || linha != "VAI")
            return 5;
        const auto inicio = std::chrono::steady_clock::now();
        const TResultadoVenda r = modo == 2 ? sat.EmiteVendaSAT(id) : sat.EmiteComprovantePedido(id);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
        const QString texto = umaLinha(r.Mensagens.join(QLatin1Char(' ')) + QLatin1Char(' ') + avisos.tira());
        std::printf("R %d %d %d %d %d %.1f %s %s\n", id, r.Gravado ? 1 : 0, r.Pendente ? 1 : 0, r.Enviado ? 1 : 0,
                    UltimasTentativas(), ms, r.Chave.isEmpty() ? "-" : qPrintable(r.Chave), qPrintable(texto));
        std::fflush(stdout);
    }
    conn.Close();
    return 0;
}

// --- the parent ------------------------------------------------------------------------------

struct Resultado
{
    int id = 0;
    bool gravado = false, pendente = false, enviado = false;
    int tentativas = 0;
    double ms = 0;
    QString chave, texto;
};

struct Rodadas
{
    QList<Resultado> todos;
    QString erro;
};

QByteArray linhaDe(QProcess &p)
{
    while (!p.canReadLine())
        if (!p.waitForReadyRead(60000))
            return {};
    return p.readLine().trimmed();
}

// A counter in a child process (this program with "--caixa") on the server's database.
void iniciaCaixa(QProcess &p, const QString &banco, const QString &usuario, const QString &senha, int caixa, int modo,
                 const QString &pastaArquivos = {})
{
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The password goes in the environment, not on a command line anyone can list.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DOISCAIXAS_SENHA"), senha);
    if (!pastaArquivos.isEmpty())
        env.insert(QStringLiteral("DOISCAIXAS_PASTA"), pastaArquivos);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--caixa"), banco, usuario, QString::number(caixa), QString::number(modo)});
}

// One command to the counter, its answer line back.
QByteArray pedeAoCaixa(QProcess &p, const QByteArray &cmd)
{
    p.write(cmd + '\n');
    p.waitForBytesWritten(1000);
    return linhaDe(p);
}

Rodadas roda(const Servidor &s, const QString &banco, int modo, int rodadas)
{
    Rodadas out;
    QProcess caixas[2];
    for (int i = 0; i < 2; ++i)
        iniciaCaixa(caixas[i], banco, s.usuario, s.senha, i + 1, modo);
    for (int r = 1; r <= rodadas && out.erro.isEmpty(); ++r) {
        for (QProcess &p : caixas)
            p.write("PREPARA\n");
        for (QProcess &p : caixas)
            if (!linhaDe(p).startsWith("PRONTO"))
                out.erro = QStringLiteral("a counter did not prepare its order");
        if (!out.erro.isEmpty())
            break;
        // Both closings start together.
        for (QProcess &p : caixas)
            p.write("VAI\n");
        for (QProcess &p : caixas)
            p.waitForBytesWritten(1000);
        for (QProcess &p : caixas) {
            const QList<QByteArray> f = linhaDe(p).split(' ');
            if (f.size() < 8 || f[0] != "R") {
                out.erro = QStringLiteral("a counter gave no result");
                break;
            }
            Resultado x;
            x.id = f[1].toInt();
            x.gravado = f[2] == "1";
            x.pendente = f[3] == "1";
            x.enviado = f[4] == "1";
            x.tentativas = f[5].toInt();
            x.ms = f[6].toDouble();
            x.chave = QString::fromUtf8(f[7]);
            x.texto = QString::fromUtf8(f.mid(8).join(' '));
            out.todos << x;
        }
    }
    for (QProcess &p : caixas) {
        p.closeWriteChannel();
        if (!p.waitForFinished(30000))
            p.kill();
    }
    return out;
}

struct Ambiente
{
    QTemporaryDir tmp;
    std::unique_ptr<Servidor> servidor;
    int contador = 0;
    Ambiente() { servidor = std::make_unique<Servidor>(tmp.filePath(QStringLiteral("fb"))); }
    QString novoBanco(int estoque, bool semNegativo)
    {
        const QString banco =
            servidor->host + QLatin1Char(':') + tmp.filePath(QStringLiteral("caixas%1.fdb").arg(++contador));
        FbConnection c;
        c.Database = banco;
        c.UserName = servidor->usuario;
        c.Password = servidor->senha;
        c.CreateDatabase();
        preparaBanco(c, estoque, semNegativo);
        c.Close();
        return banco;
    }
};

Ambiente &ambiente()
{
    static Ambiente a;
    return a;
}

void BM_DoisCaixas(benchmark::State &state)
{
    const int modo = int(state.range(0));
    Ambiente &a = ambiente();
    constexpr int kEstoque = 1000;
    const QString banco = a.novoBanco(kEstoque, false);
    Rodadas r;
    for (auto _ : state)
        r = roda(*a.servidor, banco, modo, kRodadas);
    if (!r.erro.isEmpty()) {
        state.SkipWithError(r.erro.toStdString().c_str());
        return;
    }
    int gravadas = 0, pendentes = 0, tentativasMax = 0;
    double soma = 0, pior = 0;
    QSet<QString> chaves;
    for (const Resultado &x : r.todos) {
        gravadas += x.gravado;
        pendentes += x.pendente;
        tentativasMax = std::max(tentativasMax, x.tentativas);
        soma += x.ms;
        pior = std::max(pior, x.ms);
        if (x.chave != QLatin1String("-"))
            chaves.insert(x.chave);
        if (!x.gravado)
            std::fprintf(stderr, "pedido %d não gravado: %s\n", x.id, qPrintable(x.texto));
    }
    // What the database holds against what was sold.
    FbConnection c;
    conecta(c, banco, a.servidor->usuario, a.servidor->senha);
    const double estoque = escalar(c, "select quantidade from estoque where idproduto = 1").toDouble();
    const double estoqueProduto = escalar(c, "select estoque from produtos where id = 1").toDouble();
    const int confirmadas = escalar(c, "select count(*) from pedido where confirmada = 'S'").toInt();
    const int modeloCerto = escalar(c, QString("select count(*) from pedido where confirmada = 'S' and modelo = '%1'")
                                           .arg(modo == 2 ? "59" : "XX"))
                                .toInt();
    const int movimentos = escalar(c, "select count(*) from movimento_est where idproduto = 1").toInt();
    const double caixa = escalar(c, "select coalesce(sum(valor), 0) from caixa_mov where origem = 'MOVIMENTO'").toDouble();
    const int semGravacao =
        escalar(c, "select count(*) from pedido where confirmada = 'N' and numerosessao > 0").toInt();
    c.Close();
    const bool conferido = std::abs(estoque - (kEstoque - gravadas)) < 1e-6
                           && std::abs(estoqueProduto - (kEstoque - gravadas)) < 1e-6 && confirmadas == gravadas
                           && modeloCerto == gravadas && movimentos == gravadas
                           && std::abs(caixa - 22.90 * gravadas) < 0.005 && semGravacao == 0
                           && (modo != 2 || chaves.size() == gravadas);
    if (!conferido)
        std::fprintf(stderr,
                     "conferência: estoque %.0f/%.0f, confirmadas %d, modelo %d, movimentos %d, caixa %.2f, "
                     "pendentes no banco %d, chaves %lld, gravadas %d\n",
                     estoque, estoqueProduto, confirmadas, modeloCerto, movimentos, caixa, semGravacao,
                     qint64(chaves.size()), gravadas);
    state.counters["vendas"] = double(r.todos.size());
    state.counters["gravadas"] = gravadas;
    state.counters["pendentes"] = pendentes;
    state.counters["chaves_distintas"] = double(chaves.size());
    state.counters["tentativas_max"] = tentativasMax;
    state.counters["ms_medio"] = soma / std::max<qsizetype>(1, r.todos.size());
    state.counters["ms_pior"] = pior;
    state.counters["conferido"] = conferido ? 1 : 0;
}
BENCHMARK(BM_DoisCaixas)->Arg(3)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EstoqueNove(benchmark::State &state)
{
    Ambiente &a = ambiente();
    const QString banco = a.novoBanco(9, true);
    Rodadas r;
    for (auto _ : state)
        r = roda(*a.servidor, banco, 2, 5);
    if (!r.erro.isEmpty()) {
        state.SkipWithError(r.erro.toStdString().c_str());
        return;
    }
    int vendidas = 0, recusadasAntes = 0;
    for (const Resultado &x : r.todos) {
        vendidas += x.gravado;
        recusadasAntes += !x.gravado && !x.enviado && x.texto.contains(QStringLiteral("Estoque"), Qt::CaseInsensitive);
    }
    FbConnection c;
    conecta(c, banco, a.servidor->usuario, a.servidor->senha);
    state.counters["estoque"] = escalar(c, "select quantidade from estoque where idproduto = 1").toDouble();
    c.Close();
    state.counters["vendidas"] = vendidas;
    state.counters["recusadas_antes_do_sat"] = recusadasAntes;
}
BENCHMARK(BM_EstoqueNove)->Unit(benchmark::kMillisecond)->Iterations(1);

// The server dies while the device authorises a sale and comes back a few seconds later; the
// counter is not restarted. Counters: "avisado" (the operator was told the CF-e exists and will be
// recorded when the database returns), "pendente_gravada" (the pending check recorded it),
// "proxima_gravada" (the next sale after the restart), "vezes_no_caixa" (cash movements of the
// first sale: 1), "reconexoes" (attachments made again by the counter).
void BM_ServidorReiniciado(benchmark::State &state)
{
    Ambiente &a = ambiente();
    const QString banco = a.novoBanco(1000, false);
    QProcess p;
    iniciaCaixa(p, banco, a.servidor->usuario, a.servidor->senha, 1, 2);
    auto pede = [&](const QByteArray &cmd) { return pedeAoCaixa(p, cmd); };
    QByteArray primeira, pendentes, segunda;
    for (auto _ : state) {
        pede("ATRASO 1500");
        pede("PREPARA");
        p.write("VAI\n");
        p.waitForBytesWritten(1000);
        QThread::msleep(500);
        a.servidor->comando(QStringLiteral("kill"));
        primeira = linhaDe(p);
        QThread::msleep(1000);
        a.servidor->comando(QStringLiteral("again"));
        pede("ATRASO 0");
        pendentes = pede("PENDENTES");
        pede("PREPARA");
        segunda = pede("VAI");
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        p.kill();
    std::fprintf(stderr, "primeira: %s\npendentes: %s\nsegunda: %s\n", primeira.constData(), pendentes.constData(),
                 segunda.constData());
    const QList<QByteArray> f1 = primeira.split(' '), fp = pendentes.split(' '), f2 = segunda.split(' ');
    if (f1.size() < 8 || fp.size() < 4 || f2.size() < 8) {
        state.SkipWithError("the counter gave no result");
        return;
    }
    FbConnection c;
    conecta(c, banco, a.servidor->usuario, a.servidor->senha);
    const int vezes = escalar(c, QString("select count(*) from caixa_mov where idpedido = %1").arg(QString::fromUtf8(f1[1])))
                          .toInt();
    const int confirmada =
        escalar(c, QString("select count(*) from pedido where id = %1 and confirmada = 'S'").arg(QString::fromUtf8(f1[1])))
            .toInt();
    c.Close();
    state.counters["avisado"] = f1[2] == "0" && f1[3] == "1"
                                        && primeira.contains("será gravada assim que o banco de dados voltar")
                                    ? 1
                                    : 0;
    state.counters["pendente_gravada"] = fp[2].toInt() == 1 && confirmada == 1 ? 1 : 0;
    state.counters["proxima_gravada"] = f2[2] == "1" ? 1 : 0;
    state.counters["vezes_no_caixa"] = vezes;
    state.counters["reconexoes"] = fp[3].toInt();
}
BENCHMARK(BM_ServidorReiniciado)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- a full disk -----------------------------------------------------------------------------

// Every byte left on the file system taken into one file.
void encheDisco(const QString &arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    for (const qsizetype tam : {qsizetype(1) << 20, qsizetype(64) << 10, qsizetype(4096), qsizetype(512), qsizetype(1)}) {
        const QByteArray bloco(tam, '\0');
        while (f.write(bloco) == bloco.size()) {
        }
    }
}

// Space given back at the end of the filler file.
void liberaDisco(const QString &arquivo, qint64 bytes)
{
    QFile f(arquivo);
    if (f.exists())
        f.resize(std::max<qint64>(0, f.size() - bytes));
}

// Rows committed one by one until the engine cannot write one more; the engine's message.
QString encheAteFalhar(FbConnection &c, const QString &sql, int limite, int &linhas)
{
    linhas = 0;
    for (; linhas < limite; ++linhas) {
        try {
            c.ExecuteDirect(sql);
        } catch (const EDatabaseError &e) {
            return e.Message().simplified();
        }
    }
    return QStringLiteral("(sem falha)");
}

// The database's free pages, then the pages of the tables a sale's recording writes (the
// device's answer, the cash movement, the stock movement), taken by committed rows smaller than
// the sale's own: what the recording writes next needs a page the file cannot grow for.
void encheBanco(FbConnection &c, bool tabelasDaVenda)
{
    struct Enchimento
    {
        const char *nome, *sql;
    };
    static const Enchimento livres{"paginas livres", "insert into enche values (rpad('', 4000, uuid_to_char(gen_uuid())))"};
    static const Enchimento tabelas[] = {
        {"nfe_xml", "insert into nfe_xml (chave_nfe, usuario, arquivo_xml) values ('ENCHE' || gen_id(enche_id, 1), "
                    "'ENCHE', rpad('', 600, uuid_to_char(gen_uuid())))"},
        {"caixa_mov", "insert into caixa_mov (id, id_caixa, historico, origem, dc, valor, idfunc) values "
                      "(100000000 + gen_id(enche_id, 1), 2, 'ENCHE', 'ENCHE', 'C', 0, 1)"},
        {"movimento_est", "insert into movimento_est (id, idproduto, quantidade, idempresa) values "
                          "(100000000 + gen_id(enche_id, 1), 2, 0, 1)"},
    };
    QElapsedTimer t;
    t.start();
    int n = 0;
    QString msg = encheAteFalhar(c, QString::fromLatin1(livres.sql), 20000, n);
    std::fprintf(stderr, "  %s: %d linhas, %lld ms: %s\n", livres.nome, n, qint64(t.elapsed()), qPrintable(msg.left(140)));
    if (!tabelasDaVenda)
        return;
    for (const Enchimento &e : tabelas) {
        t.restart();
        msg = encheAteFalhar(c, QString::fromLatin1(e.sql), 20000, n);
        std::fprintf(stderr, "  %s: %d linhas, %lld ms: %s\n", e.nome, n, qint64(t.elapsed()), qPrintable(msg.left(140)));
    }
}

// The database on a small file system of its own (PALMETRA_DISCO_PEQUENO names its mount point,
// e.g. a tmpfs of 24 MB; skipped without it), one counter in mode 2 with the emulator.
// - /0: 20 sales while there is room ("vendas_antes_de_encher"), then the disk filled to the
//   last byte and the database's free pages taken, then sales one after another (at most 300)
//   until one fails; "vendas_no_disco_cheio" went through before it, "falhou_em" tells where
//   the first failure came: 1 opening the order (nothing sent), 2 before the device call
//   (nothing sent), 3 the recording of an authorised CF-e.
// - /1 "tabelas": each sale's device answer takes 4 s, and meanwhile the disk, the free pages and
//   the sale tables' own pages are filled; a recording fails at the first sale or so.
// - /2: as /1 with the counter's own files (the device's answers, its logs) on the same full
//   disk: the answer cannot be kept there ("resposta_guardada" 0), the pending check asks the
//   device for it.
// After a failed recording: "avisada" (kept pending, the operator told in Portuguese the CF-e
// exists and will be recorded), "motivo_disco" (the message says the disk could not be
// written), "sem_ingles" (none of the server's English text in it), "resposta_guardada" (the
// device's answer is on the counter's disk), "recusada_antes_do_sat" (with some space back the
// next sale is refused before its device call), "emitidos_a_mais" (CF-e issued after the failure
// before the pending check: 0), then all space freed: "pendente_gravada" (the pending check
// recorded it), "gravada_uma_vez" (a second check records nothing), "vezes_no_caixa" (cash
// movements of that sale: 1), "proxima_gravada" (the next sale), "conferido" (stock, stock
// movements, cash and orders match the recorded sales).
constexpr int kVendasAntesDeEncher = 20;

void BM_DiscoCheio(benchmark::State &state)
{
    const QString pasta = qEnvironmentVariable("PALMETRA_DISCO_PEQUENO");
    if (pasta.isEmpty()) {
        state.SkipWithError("PALMETRA_DISCO_PEQUENO names no small file system");
        return;
    }
    const bool tabelas = state.range(0) >= 1;
    const bool arquivosNoDisco = state.range(0) == 2;
    Ambiente &a = ambiente();
    const QString arquivo = pasta + QStringLiteral("/cheio.fdb");
    const QString enchimento = pasta + QStringLiteral("/enchimento");
    QFile::remove(arquivo);
    QFile::remove(enchimento);
    const QString banco = a.servidor->host + QLatin1Char(':') + arquivo;
    {
        FbConnection c;
        c.Database = banco;
        c.UserName = a.servidor->usuario;
        c.Password = a.servidor->senha;
        c.CreateDatabase();
        preparaBanco(c, 1000, false);
        c.ExecuteDirect(QStringLiteral("create table enche (x varchar(4000))"));
        c.ExecuteDirect(QStringLiteral("create sequence enche_id"));
        c.Close();
    }
    FbConnection enche;
    conecta(enche, banco, a.servidor->usuario, a.servidor->senha);
    QProcess p;
    iniciaCaixa(p, banco, a.servidor->usuario, a.servidor->senha, 1, 2, arquivosNoDisco ? pasta : QString());
    auto pede = [&](const QByteArray &cmd) { return pedeAoCaixa(p, cmd); };
    auto campos = [](const QByteArray &l) { return l.split(' '); };
    int vendasAntes = 0, falhouEm = 0;
    QByteArray falha, recusa, pend1, pend2, proxima, falhaAbertura;
    int emitidosNaFalha = -1, emitidosDepois = -1, respostaGuardada = 0;
    int historico = 0;
    for (auto _ : state) {
        pede(tabelas ? "ATRASO 4000" : "ATRASO 0");
        if (!tabelas) {
            // A day's first sales while there is room: the sale tables have pages of their own.
            for (int i = 0; i < kVendasAntesDeEncher; ++i) {
                pede("PREPARA");
                historico += campos(pede("VAI")).value(2) == "1";
            }
            encheDisco(enchimento);
            encheBanco(enche, false);
        }
        for (int rodada = 1; rodada <= (tabelas ? 20 : 300) && !falhouEm; ++rodada) {
            const QByteArray pronto = pede("PREPARA");
            if (!pronto.startsWith("PRONTO")) {
                falhouEm = 1;
                falhaAbertura = pronto;
                break;
            }
            p.write("VAI\n");
            p.waitForBytesWritten(1000);
            if (tabelas) {
                // While the device authorises: the reservation is made, then everything fills.
                QThread::msleep(300);
                QElapsedTimer t;
                t.start();
                encheDisco(enchimento);
                encheBanco(enche, true);
                std::fprintf(stderr, "rodada %d: enchido em %lld ms\n", rodada, qint64(t.elapsed()));
            }
            const QByteArray r = linhaDe(p);
            const QList<QByteArray> f = campos(r);
            if (f.size() < 8 || f[0] != "R") {
                state.SkipWithError("the counter gave no result");
                break;
            }
            if (f[2] == "1") {
                ++vendasAntes;
                if (tabelas)
                    liberaDisco(enchimento, 1 << 20);
                continue;
            }
            falha = r;
            falhouEm = f[4] == "1" ? 3 : 2;
        }
        if (falhouEm != 3)
            break;
        const QByteArray chave = campos(falha)[7];
        const QList<QByteArray> arq = campos(pede("ARQUIVOS " + chave));
        emitidosNaFalha = arq.value(1).toInt();
        respostaGuardada = arq.value(2).toInt();
        // Some space back: the next order opens, and its closing is refused before the device.
        liberaDisco(enchimento, 4 << 20);
        pede("ATRASO 0");
        const QByteArray pronto = pede("PREPARA");
        recusa = pronto.startsWith("PRONTO") ? pede("VAI") : pronto;
        emitidosDepois = campos(pede("ARQUIVOS -")).value(1).toInt();
        // All space back, the fillers gone: the pending check records the sale, once.
        QFile::remove(enchimento);
        for (const char *sql : {"delete from enche", "delete from nfe_xml where chave_nfe starting with 'ENCHE'",
                                "delete from caixa_mov where origem = 'ENCHE'", "delete from movimento_est where idproduto = 2"}) {
            try {
                enche.ExecuteDirect(QString::fromLatin1(sql));
            } catch (const EDatabaseError &e) {
                std::fprintf(stderr, "%s: %s\n", sql, qPrintable(e.Message().simplified()));
            }
        }
        pend1 = pede("PENDENTES");
        pend2 = pede("PENDENTES");
        pede("PREPARA");
        proxima = pede("VAI");
    }
    enche.Close();
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        p.kill();
    QFile::remove(enchimento);
    std::fprintf(stderr,
                 "vendas gravadas no disco cheio: %d\nabertura: %s\nfalha: %s\nrecusa: %s\npendentes: %s\n"
                 "pendentes de novo: %s\npróxima: %s\n",
                 vendasAntes, falhaAbertura.constData(), falha.constData(), recusa.constData(), pend1.constData(),
                 pend2.constData(), proxima.constData());
    state.counters["vendas_antes_de_encher"] = historico;
    state.counters["vendas_no_disco_cheio"] = vendasAntes;
    state.counters["falhou_em"] = falhouEm;
    if (falhouEm != 3)
        return;
    const QList<QByteArray> f1 = campos(falha), fr = campos(recusa), fp1 = campos(pend1), fp2 = campos(pend2),
                            fx = campos(proxima);
    const QString id = QString::fromUtf8(f1[1]);
    const QString texto = QString::fromUtf8(f1.mid(8).join(' '));
    FbConnection c;
    conecta(c, banco, a.servidor->usuario, a.servidor->senha);
    const int vezes = escalar(c, QString("select count(*) from caixa_mov where idpedido = %1").arg(id)).toInt();
    const int confirmada =
        escalar(c, QString("select count(*) from pedido where id = %1 and confirmada = 'S'").arg(id)).toInt();
    // The key the sale was recorded under; the device's answer told it when the counter could read it.
    const QString chave = escalar(c, QString("select coalesce(chave_nfe, '') from pedido where id = %1").arg(id)).toString().trimmed();
    const bool chaveCerta = chave.size() == 44 && (f1[7] == "-" || QString::fromUtf8(f1[7]) == chave);
    const int xml = escalar(c, QString("select count(*) from nfe_xml where chave_nfe = '%1'").arg(chave)).toInt();
    const int confirmadas = escalar(c, "select count(*) from pedido where confirmada = 'S'").toInt();
    const double estoque = escalar(c, "select quantidade from estoque where idproduto = 1").toDouble();
    const double estoqueProduto = escalar(c, "select estoque from produtos where id = 1").toDouble();
    const int movimentos = escalar(c, "select count(*) from movimento_est where idproduto = 1").toInt();
    const double caixa = escalar(c, "select coalesce(sum(valor), 0) from caixa_mov where origem = 'MOVIMENTO'").toDouble();
    const int semGravacao = escalar(c, "select count(*) from pedido where confirmada = 'N' and numerosessao > 0").toInt();
    c.Close();
    const int gravadasNoTeste = historico + vendasAntes + 1 + (fx.value(2) == "1" ? 1 : 0);
    const bool conferido = confirmadas == gravadasNoTeste && std::abs(estoque - (1000 - confirmadas)) < 1e-6
                           && std::abs(estoqueProduto - (1000 - confirmadas)) < 1e-6 && movimentos == confirmadas
                           && std::abs(caixa - 22.90 * confirmadas) < 0.005 && semGravacao == 0 && xml == 1 && chaveCerta;
    if (!conferido)
        std::fprintf(stderr, "conferência: confirmadas %d (esperadas %d), estoque %.0f/%.0f, movimentos %d, caixa %.2f, "
                             "pendentes no banco %d, xml da chave %d, chave '%s'\n",
                     confirmadas, gravadasNoTeste, estoque, estoqueProduto, movimentos, caixa, semGravacao, xml,
                     qPrintable(chave));
    static const QRegularExpression ingles(QStringLiteral("error|write|file|space|operation|I/O"),
                                           QRegularExpression::CaseInsensitiveOption);
    state.counters["avisada"] = f1[3] == "1" && texto.contains(QStringLiteral("será gravada assim que o banco de dados voltar"))
                                        && texto.contains(QStringLiteral("CF-e"))
                                    ? 1
                                    : 0;
    state.counters["motivo_disco"] = texto.contains(QStringLiteral("disco cheio")) ? 1 : 0;
    state.counters["sem_ingles"] = texto.contains(ingles) ? 0 : 1;
    state.counters["resposta_guardada"] = respostaGuardada;
    state.counters["recusada_antes_do_sat"] =
        fr.size() >= 8 && fr[0] == "R" && fr[2] == "0" && fr[4] == "0" && recusa.contains("verificação de pendentes") ? 1 : 0;
    state.counters["emitidos_a_mais"] = emitidosDepois - emitidosNaFalha;
    state.counters["pendente_gravada"] = fp1.value(2).toInt() == 1 && confirmada == 1 ? 1 : 0;
    state.counters["gravada_uma_vez"] = fp2.value(2) == "0" && vezes == 1 && xml == 1 ? 1 : 0;
    state.counters["vezes_no_caixa"] = vezes;
    state.counters["proxima_gravada"] = fx.value(2) == "1" ? 1 : 0;
    state.counters["conferido"] = conferido ? 1 : 0;
}
BENCHMARK(BM_DiscoCheio)->ArgName("enche")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 6 && QByteArray(argv[1]) == "--caixa")
        return filho(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     qEnvironmentVariable("DOISCAIXAS_SENHA"), QByteArray(argv[4]).toInt(), QByteArray(argv[5]).toInt());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
