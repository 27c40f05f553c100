// Golden receipts: the tagged lines and the printer bytes of the full, short and cancellation
// receipts of a sale and its cancellation as the SAT emulator returned them, at 48 and 40
// columns. The two CF-e files in data/ were produced by the emulator; with
// PALMETRA_UPDATE_GOLDEN=1 the test sells and cancels through the emulator again, rewrites them
// and rewrites the golden files from the current output.
#include "sat/tests/SatFixtures.h"

#include "device/VURiPosPrinter.h"
#include "sat/VURiSAT.h"
#include "sat/VURiSATExtratoESCPOS.h"

#include "platform/Paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

const QString kDados = QStringLiteral(PALMETRA_TEST_DATA);
const QString kVenda = QStringLiteral("extrato-cfe-venda-emulador.xml");
const QString kCanc = QStringLiteral("extrato-cfe-canc-emulador.xml");

bool atualizar()
{
    return qEnvironmentVariableIsSet("PALMETRA_UPDATE_GOLDEN");
}

QByteArray ler(const QString &nome)
{
    QFile f(kDados + QLatin1Char('/') + nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void gravar(const QString &nome, const QByteArray &b)
{
    QFile f(kDados + QLatin1Char('/') + nome);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << nome.toStdString();
    f.write(b);
}

// The fixture sale: accented product and consumer names, a description holding a tag, a
// delivery address and taxpayer notes with a ";" break.
void vendaExtrato(TCFe &cfe)
{
    satfix::vendaSimples(cfe);
    cfe.Det[1].Prod.xProd = QStringLiteral("PARAFUSO 3/8 <n>AÇO</n>");
    cfe.Entrega.xLgr = QStringLiteral("AV. BRIGADEIRO FARIA LIMA");
    cfe.Entrega.nro = QStringLiteral("1500");
    cfe.Entrega.xBairro = QStringLiteral("JARDIM PAULISTANO");
    cfe.Entrega.xMun = QStringLiteral("SÃO PAULO");
    cfe.Entrega.UF = QStringLiteral("SP");
    cfe.InfAdic.infCpl = QStringLiteral("Obrigado pela preferência;Volte sempre!");
}

// Sells and cancels through the emulator and stores the two returned documents.
void gerarDocumentos()
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Paths::setProgramDir(dir.path());
    void *emu = dlopen(PALMETRA_SATEMU_PATH, RTLD_NOW);
    ASSERT_NE(emu, nullptr) << dlerror();
    auto configurar = reinterpret_cast<void (*)(const char *, const char *)>(dlsym(emu, "SatEmu_Configurar"));
    auto reiniciar = reinterpret_cast<void (*)()>(dlsym(emu, "SatEmu_Reiniciar"));
    ASSERT_TRUE(configurar && reiniciar);
    reiniciar();
    configurar("tpAmb", "1");
    configurar("nCFe", "4711");
    {
        TVURiSAT sat;
        sat.setModelo(TVURiSATModelo::satDinamico_cdecl);
        sat.setNomeDLL(QStringLiteral(PALMETRA_SATEMU_PATH));
        sat.OnGetcodigoDeAtivacao = [](QByteArray &c) { c = "12345678"; };
        sat.OnGetsignAC = [](QByteArray &c) { c = satfix::kSignAC.toUtf8(); };
        sat.Config().ide_CNPJ = QStringLiteral("16716114000172");
        sat.Config().emit_CNPJ = QStringLiteral("11111111000191");
        sat.Config().ide_numeroCaixa = 1;
        sat.Config().ide_tpAmb = taProducao;
        sat.Inicializar();
        sat.InicializaCFe();
        vendaExtrato(sat.CFe());
        sat.CFe().ide.tpAmb = taProducao;
        sat.CFe().RetirarAcentos = false; // the names travel with their accents
        sat.EnviarDadosVenda();
        ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << sat.RespostaComando().toStdString();
        gravar(kVenda, sat.CFe().XMLOriginal());
        sat.CancelarUltimaVenda();
        ASSERT_EQ(sat.Resposta().codigoDeRetorno, 7000) << sat.RespostaComando().toStdString();
        gravar(kCanc, sat.CFeCanc().XMLOriginal());
        sat.DesInicializar();
    }
    dlclose(emu);
    Paths::setProgramDir(QString());
}

class ExtratoGolden : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (atualizar())
            gerarDocumentos();
    }

    void SetUp() override
    {
        const QByteArray venda = ler(kVenda), canc = ler(kCanc);
        ASSERT_FALSE(venda.isEmpty()) << "missing " << kVenda.toStdString();
        ASSERT_FALSE(canc.isEmpty()) << "missing " << kCanc.toStdString();
        cfe.SetXMLString(venda);
        cfeCanc.SetXMLString(canc);
        extrato.Mask_qCom = QStringLiteral("0.0000");
        extrato.Mask_vUnCom = QStringLiteral("0.000");
        extrato.Site = QStringLiteral("Fone:(11)3333-4444 - www.mercadosaojoao.com.br");
        extrato.setPosPrinter(&printer);
        printer.setModelo(TVURiPosPrinterModelo::ppEscPosEpson);
        printer.PaginaDeCodigo = TVURiPosPaginaCodigo::pc850;
        printer.setPorta(QStringLiteral("USB"));
        printer.Device().HookEnviaString = [this](const QByteArray &b) { enviados << b; };
        printer.ConfigBarras.MostrarCodigo = false;
        printer.CortaPapel = false;
    }

    void imprimir(TVURiSATExtratoLayOut l)
    {
        enviados.clear();
        switch (l) {
        case TVURiSATExtratoLayOut::lCompleto: extrato.ImprimirExtrato(&cfe); break;
        case TVURiSATExtratoLayOut::lResumido: extrato.ImprimirExtratoResumido(&cfe); break;
        case TVURiSATExtratoLayOut::lCancelamento: extrato.ImprimirExtratoCancelamento(&cfe, &cfeCanc); break;
        }
    }

    void comparar(const QString &nome, const QByteArray &atual)
    {
        if (atualizar())
            gravar(nome, atual);
        const QByteArray esperado = ler(nome);
        ASSERT_FALSE(esperado.isEmpty()) << "missing golden " << nome.toStdString();
        EXPECT_TRUE(esperado == atual) << nome.toStdString() << " differs; got:\n" << atual.toStdString();
    }

    TCFe cfe;
    TCFeCanc cfeCanc;
    TVURiPosPrinter printer;
    TVURiSATExtratoESCPOS extrato;
    QList<QByteArray> enviados;
};

} // namespace

TEST_F(ExtratoGolden, ThreeReceiptsAtTwoWidths)
{
    struct Caso {
        TVURiSATExtratoLayOut layout;
        const char *nome;
    } casos[] = {
        {TVURiSATExtratoLayOut::lCompleto, "completo"},
        {TVURiSATExtratoLayOut::lResumido, "resumido"},
        {TVURiSATExtratoLayOut::lCancelamento, "cancelamento"},
    };
    // The fixtures are what the emulator signed: accented names as UTF-8, production mode.
    EXPECT_EQ(cfe.Emit.xNome, QStringLiteral("EMPRESA DEMONSTRAÇÃO AÇÚCAR LTDA"));
    EXPECT_EQ(cfe.Dest.xNome, QStringLiteral("JOSÉ DA SILVA & FILHOS"));
    EXPECT_EQ(cfe.ide.tpAmb, taProducao);
    EXPECT_EQ(cfeCanc.infCFe.chCanc, QStringLiteral("CFe") + cfe.infCFe.ID);

    for (int N : {48, 40}) {
        printer.ColunasFonteNormal = N;
        for (const Caso &c : casos) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.nome)).arg(N).toStdString());
            printer.Desativar();
            imprimir(c.layout);
            // One print job per copy; the first one carries the printer's initialisation.
            ASSERT_EQ(enviados.size(), 1);
            const QString base = QStringLiteral("extrato-escpos-%1-%2col").arg(QLatin1String(c.nome)).arg(N);
            comparar(base + QStringLiteral(".txt"),
                     extrato.MontarExtrato(c.layout, TVURiSATExtratoESCPOS::LerImpressora(printer))
                             .join(QLatin1Char('\n'))
                             .toUtf8() +
                         '\n');
            comparar(base + QStringLiteral(".bin"), enviados.first());
        }
    }
}

TEST_F(ExtratoGolden, CopiesAreSeparateJobsOfTheSameBytes)
{
    extrato.NumCopias = 2;
    imprimir(TVURiSATExtratoLayOut::lResumido);
    ASSERT_EQ(enviados.size(), 2);
    // The second copy goes out after the initialisation was sent once.
    EXPECT_TRUE(enviados[0].endsWith(enviados[1]));
    EXPECT_TRUE(extrato.Linhas().isEmpty());

    extrato.NumCopias = 0;
    imprimir(TVURiSATExtratoLayOut::lResumido);
    EXPECT_TRUE(enviados.isEmpty());
}

TEST_F(ExtratoGolden, PrinterBytesKeepOutsideTextAsText)
{
    imprimir(TVURiSATExtratoLayOut::lCompleto);
    ASSERT_EQ(enviados.size(), 1);
    const QByteArray b = enviados.first();
    // The description's "<n>" reaches the paper as the three characters, not as the bold command.
    EXPECT_TRUE(b.contains("PARAFUSO 3/8 <n>A")) << b.toStdString();
    EXPECT_FALSE(b.contains("<lt>"));
}
