// The device data module: its stored settings, its event handlers, and a sale that goes from the
// SAT emulator to a receipt printer on a pseudo-terminal.
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"

#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/PtyDevice.h"
#include "testing/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

QByteArray lerArquivo(const QString &p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The emulator library is built beside the test binaries' own libraries.
QString caminhoEmulador()
{
    const QString p = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libsatemu.so"))
                          .canonicalFilePath();
    return p;
}

} // namespace

TEST(DmVuRi, StoredSettingsAndHandlers)
{
    TDmVuRi dm;
    // No library until the configuration names one.
    EXPECT_TRUE(dm.VURiSAT1.NomeDLL().isEmpty()) << dm.VURiSAT1.NomeDLL().toStdString();
    EXPECT_EQ(dm.VURiSAT1.Config().PaginaDeCodigo, 65001);
    EXPECT_EQ(dm.VURiSAT1.Config().ide_tpAmb, taHomologacao);
    EXPECT_EQ(dm.VURiSAT1.Config().emit_cRegTribISSQN, RTISSMicroempresaMunicipal);
    EXPECT_EQ(dm.VURiSAT1.ConfigArquivos().PrefixoArqCFeCanc, QStringLiteral("ADC"));
    EXPECT_EQ(dm.VURiSATExtratoESCPOS1.Mask_qCom, QStringLiteral("0.0000"));
    EXPECT_EQ(dm.VURiSATExtratoFortes1.Mask_vUnCom, QStringLiteral("0.000"));
    EXPECT_FALSE(dm.VURiSATExtratoFortes1.ImprimeQRCode);
    EXPECT_TRUE(dm.VURiSATExtratoESCPOS1.ImprimeQRCode);
    EXPECT_FALSE(dm.VURiPosPrinter1.CortaPapel);
    EXPECT_FALSE(dm.VURiPosPrinter1.ConfigBarras.MostrarCodigo);
    EXPECT_EQ(dm.VURiPosPrinter1.ConfigQRCode.Tipo(), 2);
    EXPECT_EQ(dm.VURiPosPrinter1.ConfigQRCode.LarguraModulo(), 4);
    // Nothing is linked or opened at creation.
    EXPECT_EQ(dm.VURiSAT1.Extrato(), nullptr);
    EXPECT_EQ(dm.VURiSATExtratoESCPOS1.PosPrinter(), nullptr);
    EXPECT_FALSE(dm.VURiSAT1.Inicializado());
    // The NF-e component as stored, no printer linked.
    EXPECT_EQ(dm.VURiNFe1.Configuracoes().Geral().FormaEmissao(), teContingencia);
    EXPECT_FALSE(dm.VURiNFe1.Configuracoes().Geral().IncluirQRCodeXMLNFCe());
    EXPECT_EQ(dm.VURiNFe1.Configuracoes().WebServices().UF(), QStringLiteral("SP"));
    EXPECT_EQ(dm.VURiNFe1.Configuracoes().WebServices().AguardarConsultaRet(), 15000u);
    EXPECT_TRUE(dm.VURiNFe1.Configuracoes().WebServices().AjustaAguardaConsultaRet());
    EXPECT_EQ(dm.VURiNFe1.DANFE(), nullptr);

    // The SAT component asks the module for the codes each time; none configured gives empty.
    EXPECT_TRUE(dm.VURiSAT1.codigoDeAtivacao().isEmpty());
    dm.sCodAtivacao = QStringLiteral("Ativ@ção1");
    dm.sSwHAssinatura = QStringLiteral("SGR-SAT");
    EXPECT_EQ(dm.VURiSAT1.codigoDeAtivacao(), QStringLiteral("Ativ@ção1").toUtf8());
    EXPECT_EQ(dm.VURiSAT1.signAC(), QByteArray("SGR-SAT"));

    // The signer's private key comes from the fiscal-device helper's working state.
    QByteArray chave = "x";
    dm.VURiEAD1.OnGetChavePrivada(chave);
    EXPECT_TRUE(chave.isEmpty());
    TFuncoesPAF paf;
    paf.gChavePriv = QStringLiteral("-----BEGIN PRIVATE KEY-----\nMII\n-----END PRIVATE KEY-----\n");
    dm.FuncoesPAF = &paf;
    dm.VURiEAD1.OnGetChavePrivada(chave);
    EXPECT_EQ(chave, paf.gChavePriv.toUtf8());
    dm.FuncoesPAF = nullptr;
}

// What the support log keeps of a SAT call: the command and its codes, never the documents.
TEST(DmVuRi, DeviceLinesKeepTheCallAndDropTheDocuments)
{
    const QString b64(300, QLatin1Char('Q'));
    const struct
    {
        QString linha, esperado;
    } casos[] = {
        {"ConsultarSAT", "ConsultarSAT"},
        {"EnviarDadosVenda( <CFe><infCFe><dest><CPF>11144477735</CPF></dest></infCFe></CFe> )",
         "EnviarDadosVenda( [XML de 63 caracteres] )"},
        {"   Retorno: 123456|06000|0000|Emitido com sucesso + conteudo notas.|||" + b64 + "|20261217|CFe35",
         "   Retorno: 123456|06000|0000|Emitido com sucesso + conteudo notas.|||[documento de 300 caracteres]|20261217|CFe35"},
        // 99 characters are no document; 100 are, at the start and at the end of the line.
        {QString(99, QLatin1Char('Q')) + "|" + QString(100, QLatin1Char('A')),
         QString(99, QLatin1Char('Q')) + "|[documento de 100 caracteres]"},
        {QString(100, QLatin1Char('A')) + "|" + QString(150, QLatin1Char('/')) + "|x",
         "[documento de 100 caracteres]|[documento de 150 caracteres]|x"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.linha.toStdString());
        EXPECT_EQ(LinhaLogDispositivo(c.linha), c.esperado);
    }
}

class DmVuRiVenda : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emulador = caminhoEmulador();
        if (emulador.isEmpty())
            GTEST_SKIP() << "libsatemu.so not built (target satemu in testing/satemu)";
        ASSERT_TRUE(dir.isValid());
        Paths::setProgramDir(dir.path());
        emu = dlopen(emulador.toLocal8Bit().constData(), RTLD_NOW);
        ASSERT_NE(emu, nullptr) << dlerror();
        auto configurar = reinterpret_cast<void (*)(const char *, const char *)>(dlsym(emu, "SatEmu_Configurar"));
        auto reiniciar = reinterpret_cast<void (*)()>(dlsym(emu, "SatEmu_Reiniciar"));
        ASSERT_TRUE(configurar && reiniciar);
        reiniciar();
        configurar("codigoAtivacao", "Ativ@ção1");
        configurar("tpAmb", "1");
        PortNames::reset();
        PortNames::setMapping(QStringLiteral("COM7"), pty.slavePath());
    }
    void TearDown() override
    {
        dm.VURiPosPrinter1.Desativar();
        dm.VURiSAT1.setInicializado(false);
        pty.stop();
        PortNames::reset();
        if (emu)
            dlclose(emu);
        Paths::setProgramDir(QString());
    }

    QTemporaryDir dir;
    QString emulador;
    void *emu = nullptr;
    PtyDevice pty;
    TDmVuRi dm;
};

TEST_F(DmVuRiVenda, SaleThroughTheEmulatorPrintsOnTheReceiptPrinter)
{
    // Set up as the sale screen does for a receipt printer on a serial port.
    dm.sCodAtivacao = QStringLiteral("Ativ@ção1");
    dm.sSwHAssinatura = QString(344, QLatin1Char('S'));
    TVURiSAT &sat = dm.VURiSAT1;
    sat.setModelo(TVURiSATModelo::satDinamico_cdecl);
    sat.setNomeDLL(emulador);
    sat.Config().ide_CNPJ = QStringLiteral("16716114000172");
    sat.Config().emit_CNPJ = QStringLiteral("11111111000191");
    sat.Config().ide_numeroCaixa = 3;
    sat.Config().ide_tpAmb = taProducao;
    TVURiSATConfigArquivos &arq = sat.ConfigArquivos();
    arq.setPastaCFeVenda(Paths::besideProgram(QStringLiteral("SAT\\CFeVenda\\")));
    arq.setPastaCFeCancelamento(Paths::besideProgram(QStringLiteral("SAT\\CFeCanc\\")));
    arq.setPastaEnvio(Paths::besideProgram(QStringLiteral("SAT\\Envio\\")));
    arq.SalvarCFe = true;
    sat.setExtrato(&dm.VURiSATExtratoESCPOS1);
    dm.VURiSATExtratoESCPOS1.setPosPrinter(&dm.VURiPosPrinter1);
    dm.VURiSATExtratoESCPOS1.Site = QStringLiteral("Fone:(11)3333-4444 - www.mercadosaojoao.com.br");
    TVURiPosPrinter &printer = dm.VURiPosPrinter1;
    printer.setModelo(TVURiPosPrinterModelo::ppEscPosEpson);
    printer.PaginaDeCodigo = TVURiPosPaginaCodigo::pc850;
    printer.ColunasFonteNormal = 48;
    printer.setPorta(QStringLiteral("COM7"));
    printer.Device().Serial().setModemLines(pty.modemLines());
    ASSERT_EQ(dm.VURiSATExtratoESCPOS1.VURiSAT(), &sat);

    // A sale with accented names.
    sat.Inicializar();
    sat.InicializaCFe();
    TCFe &cfe = sat.CFe();
    cfe.RetirarAcentos = false;
    cfe.Dest.CNPJCPF = QStringLiteral("11144477735");
    cfe.Dest.xNome = QStringLiteral("MARIA CONCEIÇÃO");
    TDetCollectionItem &d = cfe.Det.Add();
    d.nItem = 1;
    d.Prod.cProd = QStringLiteral("789");
    d.Prod.xProd = QStringLiteral("PÃO DE AÇÚCAR");
    d.Prod.NCM = QStringLiteral("19059090");
    d.Prod.CFOP = QStringLiteral("5102");
    d.Prod.uCom = QStringLiteral("UN");
    d.Prod.qCom = Currency(2);
    d.Prod.vUnCom = 3.5;
    d.Imposto.ICMS.CSOSN = csosn102;
    d.Imposto.PIS.CST = pis49;
    d.Imposto.COFINS.CST = cof49;
    TMPCollectionItem &mp = cfe.Pagto.Add();
    mp.cMP = mpDinheiro;
    mp.vMP = Currency(10);
    const QString resposta = sat.EnviarDadosVenda();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << resposta.toStdString();
    const QString chave = cfe.infCFe.ID;
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(cfe.Total.vCFe, Currency(7));

    // The answer is stored: the whole answer and the returned CF-e under its key.
    ASSERT_FALSE(sat.ArquivoUltimaResposta().isEmpty());
    EXPECT_EQ(QString::fromUtf8(lerArquivo(sat.ArquivoUltimaResposta())), resposta);
    EXPECT_EQ(lerArquivo(dir.filePath(QStringLiteral("SAT/CFeVenda/AD") + chave + QStringLiteral(".xml"))),
              cfe.XMLOriginal());

    // The bytes a printer of this model must receive for this receipt.
    QByteArray esperado;
    {
        TVURiPosPrinter gemea;
        gemea.setModelo(TVURiPosPrinterModelo::ppEscPosEpson);
        gemea.PaginaDeCodigo = TVURiPosPaginaCodigo::pc850;
        gemea.CortaPapel = false;
        gemea.setPorta(QStringLiteral("USB"));
        gemea.Device().HookEnviaString = [&](const QByteArray &b) { esperado += b; };
        gemea.Ativar();
        // The receipt component takes the SAT component's CF-e, as printing will.
        dm.VURiSATExtratoESCPOS1.TVURiSATExtratoClass::ImprimirExtrato();
        const QStringList linhas =
            dm.VURiSATExtratoESCPOS1.MontarExtrato(TVURiSATExtratoLayOut::lCompleto,
                                                   TVURiSATExtratoESCPOS::LerImpressora(printer));
        gemea.Buffer().AddStrings(linhas);
        gemea.Imprimir();
    }
    ASSERT_FALSE(esperado.isEmpty());
    // The description in code page 850: Ã 0xC7, Ç 0x80, Ú 0xE9.
    EXPECT_TRUE(esperado.contains(QByteArray("P\xc7O DE A\x80\xe9" "CAR")));

    pty.run(DeviceScript().expect(esperado, 5000));
    sat.ImprimirExtrato();
    ASSERT_TRUE(pty.waitDone(10000));
    EXPECT_TRUE(pty.errors().isEmpty()) << pty.errors().join('\n').toStdString();
    EXPECT_EQ(pty.received(), esperado);
    // The receipt carries this sale's key as bars.
    EXPECT_TRUE(esperado.contains(chave.left(22).toLatin1()));
}

TEST(DmVuRi, FiscalPrinterAndScaleAsStored)
{
    ScriptedDialogs dlg;
    TDmVuRi dm;
    TVURiECF &ecf = dm.VURiECF1;
    EXPECT_EQ(ecf.Porta(), QStringLiteral("procurar"));
    EXPECT_FALSE(ecf.ReTentar());
    EXPECT_TRUE(ecf.DescricaoGrande());
    EXPECT_FALSE(ecf.QuebraLinhaRodape);
    EXPECT_EQ(ecf.MsgAguarde(), QStringLiteral("Aguardando a resposta da Impressora: %d segundos"));
    EXPECT_EQ(ecf.MsgTrabalhando(), QStringLiteral("Impressora está trabalhando"));
    EXPECT_EQ(ecf.MsgRelatorio(), QStringLiteral("Imprimindo %s  %dª Via "));
    EXPECT_EQ(ecf.MsgPausaRelatorio(), QStringLiteral("Destaque a %dª via, <ENTER> proxima, %d seg."));
    EXPECT_EQ(ecf.PaginaDeCodigo(), 0);
    EXPECT_EQ(ecf.DecimaisPreco(), 2);
    EXPECT_EQ(ecf.ArqLOG(), QStringLiteral("vurilog.txt"));
    EXPECT_TRUE(ecf.ConfigBarras().MostrarCodigo);
    EXPECT_EQ(ecf.ConfigBarras().LarguraLinha, 3);
    EXPECT_EQ(ecf.ConfigBarras().Altura, 10);
    EXPECT_EQ(ecf.ConfigBarras().Margem, 0);
    EXPECT_EQ(ecf.EAD(), &dm.AssinadorVURiEAD1);
    EXPECT_FALSE(ecf.Ativo());
    EXPECT_EQ(dm.VURiBAL1.Porta(), QStringLiteral("COM1"));
    EXPECT_FALSE(dm.VURiBAL1.Ativo());

    dm.VURiECF1ErrorSemPapel();
    ASSERT_EQ(dlg.count(), 1);
    EXPECT_EQ(dlg.last().text, QStringLiteral("ECF Sem papel. Verifique!"));
}

TEST(DmVuRi, AFiscalPrinterWithoutALinkedSignerSignsWithItsOwnKeyEvent)
{
    ScriptedDialogs dlg;
    TDmVuRi dm;   // registers the signer of unlinked components
    QByteArray pub, priv;
    dm.VURiEAD1.GerarChaves(pub, priv);

    TVURiECF ecf;
    ASSERT_EQ(ecf.EAD(), nullptr);
    int pedidos = 0;
    ecf.OnPAFGetKeyRSA = [&](QByteArray &k) { ++pedidos; k = priv; };
    QTemporaryDir dir;
    const QString arq = dir.filePath(QStringLiteral("arquivo.txt"));
    {
        QFile f(arq);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("LINHA 1\r\nLINHA 2\r\n");
    }
    const QByteArray linha = ecf.Assinador().AssinarArquivoComEAD(arq, true);
    EXPECT_TRUE(linha.startsWith("EAD"));
    EXPECT_GE(pedidos, 1);

    TVURiEAD verificador;
    verificador.OnGetChavePublica = [&](QByteArray &k) { k = pub; };
    EXPECT_TRUE(verificador.VerificarEADArquivo(arq));
    QByteArray conteudo = lerArquivo(arq);
    conteudo[0] = 'X';
    {
        QFile f(arq);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }
    EXPECT_THROW(verificador.VerificarEADArquivo(arq), EVURiEADException);
}
