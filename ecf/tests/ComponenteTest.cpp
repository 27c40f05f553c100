/*
 * Checks the component's own logic against a driver double that records calls and gives prepared
 * answers, with no printer involved. Choosing the model runs a factory that stores the new driver
 * in drv, so answers, failures and observers can be set only after that step. A test then calls
 * the component and reads back the recorded calls and arguments. Where timing matters, a hook that
 * runs on each driver call samples the component's settings at that moment.
 */
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"
#include "ecf/doubles/ScriptedJanela.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

// The component with a recording driver under the Daruma model.
struct Componente : ::testing::Test
{
    TVURiECF ecf;
    // Points into a driver that the component owns. It is null until the Daruma model is chosen.
    RecordingECFDriver *drv = nullptr;
    // Counts factory runs, so a test can tell a kept driver from a rebuilt one.
    int criados = 0;

    Componente()
    {
        ecf.setFabricaDriver(TVURiECFModelo::ecfDaruma, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            d->setModeloStr(QStringLiteral("Gravador"));
            // A free state by default, so that activation does not take the path for an open sale.
            // Tests that need another state overwrite it after comModelo.
            d->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
            drv = d.get();
            ++criados;
            return d;
        });
        ecf.setFabricaDriver(TVURiECFModelo::ecfEpson, [](TVURiECF &c) {
            return std::make_unique<RecordingECFDriver>(&c);
        });
    }
    // Must run before any use of drv. The assertion inside ends only this helper, not the calling
    // test.
    void comModelo()
    {
        ecf.setModelo(TVURiECFModelo::ecfDaruma);
        ASSERT_TRUE(drv);
    }
};

} // namespace

TEST_F(Componente, TrocaDeModeloLevaAsConfiguracoesEOsEventos)
{
    int chamados = 0;
    // Everything up to comModelo is set before the model is chosen, so the values have to be
    // handed over when the new driver is installed.
    ecf.setReTentar(false);
    ecf.setDecimaisPreco(2);
    ecf.setTimeOut(7);
    ecf.setTempoInicioMsg(5);
    ecf.setArqLOG(QStringLiteral("vurilog.txt"));
    ecf.setMsgPausaRelatorio(QStringLiteral("outra %d %d"));
    ecf.setPaginaDeCodigo(850);
    ecf.InfoRodapeCupom().setMD5(QStringLiteral("ABC"));
    ecf.InfoRodapeCupom().Placa = QStringLiteral("XYZ");
    ecf.setOnMsgAguarde([&](const QString &) { ++chamados; });
    ecf.setOnAguardandoRespostaChange([&] { ++chamados; });
    ecf.setOnMsgPoucoPapel([&] { ++chamados; });
    ecf.setOnMsgRetentar([&](const QString &, const QString &, bool &) { ++chamados; });
    ecf.setOnGravarLog([&](const QByteArray &, bool &) { ++chamados; });
    ecf.setOnErrorSemPapel([&] { ++chamados; });
    ecf.setOnChequeEstado([&](TVURiECFCHQEstado, bool &) { ++chamados; });
    comModelo();

    EXPECT_FALSE(ecf.ReTentar());
    EXPECT_EQ(ecf.DecimaisPreco(), 2);
    EXPECT_EQ(ecf.TimeOut(), 7);
    EXPECT_EQ(ecf.TempoInicioMsg(), 5);
    EXPECT_EQ(ecf.ArqLOG(), QStringLiteral("vurilog.txt"));
    // Three of the settings above are not handed over: the pause text returns to its default, the
    // code page to 0 and Placa to empty. Anyone who needs them must set them after choosing the
    // model.
    EXPECT_EQ(ecf.MsgPausaRelatorio(), QStringLiteral("Destaque a %dª via, <ENTER> proxima, %d seg."));
    EXPECT_EQ(ecf.PaginaDeCodigo(), 0);
    EXPECT_EQ(ecf.InfoRodapeCupom().MD5(), QStringLiteral("ABC"));
    EXPECT_TRUE(ecf.InfoRodapeCupom().Placa.isEmpty());

    TVURiECFClass &d = *ecf.ECF();
    // Checked before the calls below, since invoking an unset handler would fail there without
    // saying which one was lost.
    ASSERT_TRUE(d.OnMsgAguarde && d.OnAguardandoRespostaChange && d.OnMsgPoucoPapel && d.OnMsgRetentar
                && d.OnGravarLog && d.OnErrorSemPapel && d.OnChequeEstado);
    bool b = false;
    QByteArray l;
    d.OnMsgAguarde(QString());
    d.OnAguardandoRespostaChange();
    d.OnMsgPoucoPapel();
    d.OnMsgRetentar(QString(), QString(), b);
    d.OnGravarLog(l, b);
    d.OnErrorSemPapel();
    d.OnChequeEstado(TVURiECFCHQEstado::chqIdle, b);
    // Seven handlers, each called once directly on the driver and each adding one.
    EXPECT_EQ(chamados, 7);
}

TEST_F(Componente, ModeloComOEcfAtivo)
{
    comModelo();
    ecf.Ativar();
    // Choosing the current model again is accepted even while active, and it builds no second
    // driver: criados stays at 1.
    EXPECT_NO_THROW(ecf.setModelo(TVURiECFModelo::ecfDaruma));
    try {
        ecf.setModelo(TVURiECFModelo::ecfEpson);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Não é possível mudar o Modelo com o ECF Ativo"));
    }
    EXPECT_EQ(ecf.Modelo(), TVURiECFModelo::ecfDaruma);
    EXPECT_EQ(criados, 1);
}

TEST_F(Componente, ModeloSemDriverNomeiaOModeloENadaMuda)
{
    comModelo();
    TVURiECFClass *antes = ecf.ECF();
    try {
        // The fixture registers no factory for this model. The refusal must come before the old
        // driver is released, so the pointer taken above has to remain the current one.
        ecf.setModelo(TVURiECFModelo::ecfBematech);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("ecfBematech"))) << e.what();
    }
    EXPECT_EQ(ecf.Modelo(), TVURiECFModelo::ecfDaruma);
    EXPECT_EQ(ecf.ECF(), antes);
    EXPECT_THROW(ecf.setModelo(TVURiECFModelo::ecfECFVirtual), EVURiECFErro);
}

TEST_F(Componente, AtivacaoLeOEstadoUmaVezEIdentificaOOperadorUmaVez)
{
    // Without a model there is nothing to activate, and the call throws.
    EXPECT_THROW(ecf.Ativar(), EVURiECFErro);
    ecf.setOperador(QStringLiteral("CAIXA 01"));
    comModelo();
    int mudancas = 0;
    ecf.OnChangeEstado = [&](TVURiECFEstado, TVURiECFEstado) { ++mudancas; };
    ecf.Ativar();
    // A second activation of an active component does nothing: the driver still counts one
    // activation and one state read.
    ecf.Ativar();
    EXPECT_TRUE(ecf.Ativo());
    EXPECT_EQ(drv->conta(QStringLiteral("Ativar")), 1);
    EXPECT_EQ(drv->conta(QStringLiteral("GetEstado")), 1);
    ASSERT_EQ(drv->conta(QStringLiteral("IdentificaOperador")), 1);
    EXPECT_EQ(drv->args(QStringLiteral("IdentificaOperador")).at(0).toString(), QStringLiteral("CAIXA 01"));
    // Reads the same free state a second time. The event reports changes, not reads, so the count
    // stays at one.
    ecf.Estado();
    EXPECT_EQ(mudancas, 1);

    ecf.Desativar();
    ecf.Desativar();
    EXPECT_EQ(drv->conta(QStringLiteral("Desativar")), 1);
    ecf.Ativar();
    // The operator already identified is remembered across a deactivation.
    EXPECT_EQ(drv->conta(QStringLiteral("IdentificaOperador")), 1);
    ecf.Desativar();
    // Setting the same name again does not cause a new identification; only the different name
    // further down does.
    ecf.setOperador(QStringLiteral("CAIXA 01"));
    ecf.Ativar();
    EXPECT_EQ(drv->conta(QStringLiteral("IdentificaOperador")), 1);
    ecf.Desativar();
    ecf.setOperador(QStringLiteral("CAIXA 02"));
    ecf.Ativar();
    EXPECT_EQ(drv->conta(QStringLiteral("IdentificaOperador")), 2);
}

TEST_F(Componente, AtivacaoEmVendaRelêOsTotaisEFalhaDoOperadorNaoImpede)
{
    comModelo();
    // Has to follow comModelo, because the factory writes the free state into the answers.
    drv->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estVenda);
    drv->falhaEm(QStringLiteral("IdentificaOperador"), 1, [] { throw EVURiECFTimeOut(QStringLiteral("t")); });
    ecf.Ativar();
    EXPECT_TRUE(ecf.Ativo());
    // With a sale already open, activation reads the last item number, the subtotal and the amount
    // paid from the printer, once each.
    EXPECT_EQ(drv->conta(QStringLiteral("GetNumUltItem")), 1);
    EXPECT_EQ(drv->conta(QStringLiteral("GetSubtotal")), 1);
    EXPECT_EQ(drv->conta(QStringLiteral("GetTotalPago")), 1);
}

TEST_F(Componente, RotulosDasLeituras)
{
    comModelo();
    // The label the driver sees at the first call of each read.
    QByteArray rotulo;
    bool visto = false;
    // One read can lead to several driver calls, so visto keeps the label of the first and ignores
    // the rest.
    drv->AoChamar = [&](const RecordingECFDriver::Chamada &) {
        if (!visto)
            rotulo = ecf.ComandoLOG();
        visto = true;
    };
    // pendente is the label in place before the read; esperado is the one the driver should see
    // during it.
    struct Caso { const char *pendente; std::function<void()> le; const char *esperado; };
    // Some reads keep a label that is already pending, so the log still names the command that
    // caused them: NumSerie under "VendeItem( 1 )" leaves it alone. Others, such as Estado and
    // NumSerieMFD, always put their own. A label may differ from the method name, as NumUltimoItem
    // does. Arguments are trimmed, true is written as -1, and text goes out in Latin-1, where ã is
    // the byte E3.
    const Caso casos[] = {
        {"", [&] { ecf.NumSerie(); }, "NumSerie"},
        {"VendeItem( 1 )", [&] { ecf.NumSerie(); }, "VendeItem( 1 )"},
        {"VendeItem( 1 )", [&] { ecf.NumSerieMFD(); }, "NumSerieMFD"},
        {"VendeItem( 1 )", [&] { ecf.Estado(); }, "Estado"},
        {"X", [&] { ecf.GrandeTotal(); }, "X"},
        {"X", [&] { ecf.NumUltItem(); }, "NumUltimoItem"},
        {"X", [&] { ecf.ParamDescontoISSQN(); }, "ParamDescontoISSQNClass"},
        {"", [&] { ecf.MFAdicional(); }, "MF Adicional"},
        {"", [&] { ecf.AchaFPGIndice(QStringLiteral(" 02 ")); }, "AchaFPGIndice( 02 )"},
        {"Sangria", [&] { ecf.AchaFPGIndice(QStringLiteral("02")); }, "Sangria"},
        {"Sangria", [&] { ecf.AchaCNFFormaPagamento(QStringLiteral(" 01 ")); }, "AchaCNFFormaPagamento( 01 )"},
        {"", [&] { ecf.AchaFPGDescricao(QStringLiteral("Cartão"), false, true, true); },
         "AchaFPGDescricao( Cart\xe3o, 0, -1, -1 )"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.esperado);
        ecf.setComandoLOG(QByteArray(c.pendente));
        // Both are reset for each case; otherwise the label of the first case would stand for all.
        rotulo.clear();
        visto = false;
        c.le();
        EXPECT_EQ(rotulo, QByteArray(c.esperado));
    }
    EXPECT_EQ(drv->args(QStringLiteral("AchaFPGIndice")).at(0).toString(), QStringLiteral("02"));
    ecf.CarregaFormasPagamento();
    EXPECT_EQ(ecf.ComandoLOG(), QByteArray("FormasPagamento"));
    ecf.CarregaAliquotas();
    EXPECT_EQ(ecf.ComandoLOG(), QByteArray("CarregaAliquotas"));
}

TEST_F(Componente, ValoresDasLeituras)
{
    comModelo();
    auto &r = drv->Respostas;
    r[QStringLiteral("GetGavetaAberta")] = false;
    r[QStringLiteral("GetNumSerie")] = QStringLiteral("XY000067890A");
    // The length is explicit because the text holds zero bytes, which would end a plain C string
    // after LOJA. The component drops them and returns "LOJA UM".
    r[QStringLiteral("GetCliche")] = QByteArray("LOJA\0 UM\0", 9);
    // 10.125 and 10.375 are exact in binary, so both are true ties. Rounding half to even gives
    // 10.12 for the first and 10.38 for the second.
    r[QStringLiteral("GetSubtotal")] = 10.125;
    r[QStringLiteral("GetTotalPago")] = 10.375;
    r[QStringLiteral("GetCNPJ")] = QStringLiteral(" 123 ");
    EXPECT_FALSE(ecf.GavetaAberta());
    ecf.GavetaSinalInvertido = true;
    EXPECT_TRUE(ecf.GavetaAberta());
    // The additional letter is the last character of the serial number, here A. The next serial
    // ends in a digit, so the result is empty.
    EXPECT_EQ(ecf.MFAdicional(), QStringLiteral("A"));
    r[QStringLiteral("GetNumSerie")] = QStringLiteral("XY0000678901");
    EXPECT_EQ(ecf.MFAdicional(), QString());
    EXPECT_EQ(ecf.Cliche(), QStringLiteral("LOJA UM"));
    EXPECT_DOUBLE_EQ(ecf.Subtotal(), 10.12);
    EXPECT_DOUBLE_EQ(ecf.TotalPago(), 10.38);
    EXPECT_EQ(ecf.CNPJ(), QStringLiteral("123"));
    EXPECT_EQ(ecf.About(), QStringLiteral("VURiECF Ver: 1.0.0"));
    // The setter is accepted but has no effect; the version text stays as it was.
    ecf.setAbout(QStringLiteral("x"));
    EXPECT_EQ(ecf.About(), QStringLiteral("VURiECF Ver: 1.0.0"));

    // Paper-out is tolerated while the state and the grand total are read, and only then.
    bool durante = false;
    drv->AoChamar = [&](const RecordingECFDriver::Chamada &c) {
        if (c.nome == QLatin1String("GetGrandeTotal") || c.nome == QLatin1String("GetEstado"))
            durante = ecf.IgnorarErroSemPapel();
    };
    drv->falhaEm(QStringLiteral("GetGrandeTotal"), 1, [] { throw EVURiECFSemPapel(QStringLiteral("FIM DE PAPEL")); });
    EXPECT_THROW(ecf.GrandeTotal(), EVURiECFSemPapel);
    EXPECT_TRUE(durante);
    // The flag has to be cleared even though the read ended in an exception; left set, it would
    // hide a later paper-out.
    EXPECT_FALSE(ecf.IgnorarErroSemPapel());
    durante = false;
    ecf.Estado();
    EXPECT_TRUE(durante);
    EXPECT_FALSE(ecf.IgnorarErroSemPapel());
}

TEST_F(Componente, ConfiguracoesVerificadas)
{
    ecf.setTimeOut(3);
    ecf.setTempoInicioMsg(10);
    // The value 10 is cut down to the timeout of 3, so the waiting message cannot be set to start
    // after the timeout.
    EXPECT_EQ(ecf.TempoInicioMsg(), 3);
    try {
        ecf.setDecimaisPreco(4);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Valor de DecimaisPreco deve estar entre 0-3"));
    }
    // A refused value leaves the previous one in place. Prices take at most 3 decimals, quantities
    // up to 4.
    EXPECT_EQ(ecf.DecimaisPreco(), 3);
    EXPECT_NO_THROW(ecf.setDecimaisQtd(4));
    EXPECT_THROW(ecf.setDecimaisQtd(5), EVURiECFErro);
    EXPECT_EQ(ecf.DecimaisQtd(), 4);
    // What the component reports with no model chosen.
    EXPECT_EQ(ecf.Porta(), QStringLiteral("COM1"));
    EXPECT_EQ(ecf.ModeloStr(), QStringLiteral("Não Definido"));
    EXPECT_EQ(ecf.Colunas(), 48);
}

TEST_F(Componente, AritmeticaDoItem)
{
    comModelo();
    double q = 0.333;
    // 0.333 x 3.00 is 0.999, which truncates to 0.99 although it rounds to 1.00. The quantity is
    // raised to 0.334, whose product 1.002 truncates to 1.00. In the next case 2 x 1.5 is exactly
    // 3.00, so nothing changes.
    ecf.ArredondarPorQtd(q, 3.00, -2);
    EXPECT_DOUBLE_EQ(q, 0.334);
    q = 2;
    ecf.ArredondarPorQtd(q, 1.5, -2);
    EXPECT_DOUBLE_EQ(q, 2);

    // Truncation must still give 5.97 when the binary product falls a hair below it. The mode
    // letter is accepted in either case.
    EXPECT_DOUBLE_EQ(ecf.CalculaTotalItem(1.99, 3, 2, QLatin1Char('t')), 5.97);
    EXPECT_DOUBLE_EQ(ecf.CalculaTotalItem(1.99, 3, 2, QLatin1Char('T')), 5.97);
    EXPECT_DOUBLE_EQ(ecf.CalculaTotalItem(0.335, 3, 2, QLatin1Char('T')), 1.00);
    EXPECT_DOUBLE_EQ(ecf.CalculaTotalItem(0.335, 3, 2, QLatin1Char('a')), 1.00); // 1.005: half to even
    // 0.339 x 3 is 1.017, which rounds to 1.02 and truncates to 1.01. With a blank mode the
    // driver's GetArredonda answer picks between the two, as the next lines show.
    EXPECT_DOUBLE_EQ(ecf.CalculaTotalItem(0.339, 3, 2, QLatin1Char('A')), 1.02);
    drv->Respostas[QStringLiteral("GetArredonda")] = true;
    EXPECT_DOUBLE_EQ(ecf.CalculaTotalItem(0.339, 3, 2, QLatin1Char(' ')), 1.02);
    drv->Respostas[QStringLiteral("GetArredonda")] = false;
    EXPECT_DOUBLE_EQ(ecf.CalculaTotalItem(0.339, 3, 2, QLatin1Char(' ')), 1.01);
    // Truncating with the quantity adjusted: the copy of the quantity, not the caller's.
    ecf.setArredondaPorQtd(true);
    // 0.333 becomes 0.334, and 1.002 truncates to 1.00; without the adjustment the total would be
    // 0.99.
    EXPECT_DOUBLE_EQ(ecf.CalculaTotalItem(3.00, 0.333, 2, QLatin1Char('T')), 1.00);
}

TEST_F(Componente, ProgramarConverteUmaCopiaDaDescricao)
{
    comModelo();
    // Comes after comModelo, since choosing a model sets the code page back to 0.
    ecf.setPaginaDeCodigo(850);
    QString d = QStringLiteral("Cartão");
    ecf.ProgramaFormaPagamento(d, true, QStringLiteral("05"));
    EXPECT_EQ(d, QStringLiteral("Cartão"));
    const QVariantList a = drv->args(QStringLiteral("ProgramaFormaPagamento"));
    // The driver gets ã as C6, its byte in code page 850, while the log label keeps the Latin-1
    // byte E3 and the caller's string is untouched.
    EXPECT_EQ(a.at(0).toByteArray(), QByteArray("Cart\xc6o"));
    EXPECT_EQ(ecf.ComandoLOG(), QByteArray("ProgramaFormaPagamento( Cart\xe3o , -1 , 05 )"));
}

TEST_F(Componente, DescricoesLidasSaoDecodificadas)
{
    comModelo();
    ecf.setPaginaDeCodigo(850);
    auto *f = drv->tabelaFormasPagamento().New();
    f->Indice = QStringLiteral("01");
    f->Descricao = QString::fromLatin1("Cart\xc6o"); // the printer's bytes, as read
    // Loading decodes the table in place of the caller: without it the description would read
    // CartÆo, as C6 is Æ in Latin-1.
    ecf.CarregaFormasPagamento();
    EXPECT_EQ(ecf.FormasPagamento()->GetObject(0)->Descricao, QStringLiteral("Cartão"));
}

TEST_F(Componente, IdentificaPAFNormalizaOMD5)
{
    comModelo();
    ecf.IdentificaPAF(QStringLiteral("Palmetra 16"), QStringLiteral("md5:ABCDEF"));
    // The prefix is rewritten to "MD-5:" whatever its case, and the digest is kept. A blank
    // digest, as in the next call, is passed on as empty.
    EXPECT_EQ(drv->args(QStringLiteral("IdentificaPAF")).at(1).toString(), QStringLiteral("MD-5:ABCDEF"));
    ecf.IdentificaPAF(QStringLiteral("Palmetra 16"), QStringLiteral("  "));
    EXPECT_EQ(drv->args(QStringLiteral("IdentificaPAF"), 2).at(1).toString(), QString());
    // A refusal of the printer does not stop the sale: the footer carries the digest.
    drv->falhaEm(QStringLiteral("IdentificaPAF"), 3, [] { throw EVURiECFCMDInvalido(QStringLiteral("n")); });
    EXPECT_NO_THROW(ecf.IdentificaPAF(QStringLiteral("Palmetra 16"), QStringLiteral("MD5: 123")));
    // Only the prefix is removed; the space after the colon stays.
    EXPECT_EQ(ecf.InfoRodapeCupom().MD5(), QStringLiteral(" 123"));
}

TEST_F(Componente, TresViasDoRelatorio)
{
    ScriptedJanela janela;
    comModelo();
    ecf.RelatorioGerencial(QStringList{QStringLiteral("linha 1"), QStringLiteral("linha 2")}, 3, 2);
    EXPECT_EQ(drv->conta(QStringLiteral("AbreRelatorioGerencial")), 1);
    EXPECT_EQ(drv->args(QStringLiteral("AbreRelatorioGerencial")).at(0).toInt(), 2);
    // One call per copy, with both lines joined by a line break into a single block.
    EXPECT_EQ(drv->conta(QStringLiteral("LinhaRelatorioGerencial")), 3);
    EXPECT_EQ(drv->args(QStringLiteral("LinhaRelatorioGerencial"), 3).at(0).toByteArray(),
              QByteArray("linha 1\r\nlinha 2"));
    // Feeding and cutting happen between copies, so three copies give two of each. The last copy
    // is likewise not followed by a pause.
    EXPECT_EQ(drv->conta(QStringLiteral("PulaLinhas")), 2);
    EXPECT_EQ(drv->conta(QStringLiteral("CortaPapel")), 2);
    // One close before opening (ignored) and one at the end.
    EXPECT_EQ(drv->conta(QStringLiteral("FechaRelatorio")), 2);
    // Each pause counts 5, 4, 3, 2, 1, 0 seconds down.
    EXPECT_EQ(janela.pinturas.filter(QStringLiteral("Destaque a 1ª via")).size(), 6);
    EXPECT_EQ(janela.pinturas.filter(QStringLiteral("Destaque a 2ª via")).size(), 6);
    EXPECT_EQ(janela.pinturas.filter(QStringLiteral("Destaque a 3ª via")).size(), 0);
    EXPECT_TRUE(janela.pinturas.contains(QStringLiteral("Imprimindo Relatório Gerencial  1ª Via ")));
    EXPECT_EQ(janela.pinturas.back(), QStringLiteral("Fechando Relatório Gerencial"));
    EXPECT_TRUE(ecf.ECF()->FormMsgControla);
    EXPECT_TRUE(ecf.ReTentar());
}

TEST_F(Componente, EnterTerminaSoUmaPausa)
{
    ScriptedJanela janela;
    // Key 13 is Enter, delivered at the first wait.
    janela.teclaNaEspera(1, 13);
    comModelo();
    // Five seconds take fifty waits, so a wait lasts a tenth of a second. The pause ended by Enter
    // adds just one, and paints its text once instead of six times.
    ecf.setPausaRelatorio(5);
    ecf.RelatorioGerencial(QStringList{QStringLiteral("x")}, 3, 1);
    // The first pause ends at the first wait; the second waits its five seconds.
    EXPECT_EQ(janela.esperas, 1 + 50);
    EXPECT_EQ(janela.pinturas.filter(QStringLiteral("Destaque a 1ª via")).size(), 1);
    EXPECT_EQ(janela.pinturas.filter(QStringLiteral("Destaque a 2ª via")).size(), 6);
}

TEST_F(Componente, FalhaAoAbrirORelatorioNaoImprimeVia)
{
    ScriptedJanela janela;
    comModelo();
    ecf.setMsgAguarde(QStringLiteral("minha %d"));
    drv->falhaEm(QStringLiteral("AbreRelatorioGerencial"), 1, [] { throw EVURiECFCMDInvalido(QStringLiteral("não")); });
    QString durante;
    drv->AoChamar = [&](const RecordingECFDriver::Chamada &c) {
        if (c.nome == QLatin1String("AbreRelatorioGerencial"))
            durante = ecf.MsgAguarde();
    };
    EXPECT_THROW(ecf.RelatorioGerencial(QStringList{QStringLiteral("x")}, 2, 1), EVURiECFCMDInvalido);
    // While the report opens, a specific text replaces the caller's message. The caller's own must
    // be back afterwards even though the opening threw.
    EXPECT_EQ(durante, QStringLiteral("Abrindo Relatório Gerencial, aguarde %d seg"));
    EXPECT_EQ(ecf.MsgAguarde(), QStringLiteral("minha %d"));
    EXPECT_EQ(drv->conta(QStringLiteral("LinhaRelatorioGerencial")), 0);
}

TEST_F(Componente, TestarDialogMostraAIdentificacao)
{
    ScriptedDialogs dialogs;
    comModelo();
    drv->Respostas[QStringLiteral("GetNumSerie")] = QStringLiteral("XY1");
    drv->Respostas[QStringLiteral("GetNumECF")] = QStringLiteral("002");
    drv->Respostas[QStringLiteral("GetNumVersao")] = QStringLiteral("01.00.01");
    drv->Respostas[QStringLiteral("GetDataHora")] = QDateTime(QDate(2026, 3, 5), QTime(8, 9, 10));
    EXPECT_TRUE(ecf.TestarDialog());
    // The test dialog activates the component just for the reading and leaves it inactive, as it
    // was before.
    EXPECT_FALSE(ecf.Ativo());
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Impressora: Gravador\r\nVersão: 01.00.01\r\nColunas: 48\r\n\r\n"
                                                  "Numero de Serie: XY1\r\nNumero do ECF: 002\r\nData / Hora: 05/03/2026 08:09:10 "));
}

namespace {

// Counts its living instances through a counter it does not own, so the counter must outlive the
// object.
struct AssinadorFalso : ECFAssinador
{
    int *vivos;
    explicit AssinadorFalso(int *v) : vivos(v) { ++*vivos; }
    ~AssinadorFalso() override { --*vivos; }
    QByteArray AssinarArquivoComEAD(const QString &, bool) override { return "EADabc"; }
    QByteArray CalcularEADArquivo(const QString &) override { return "abc"; }
};

} // namespace

TEST_F(Componente, AssinadorProprioSoSemUmLigado)
{
    // The creator is registered on the class and shared by its instances, so it is cleared first
    // in case one is already set.
    TVURiECF::RegistrarCriadorAssinador({});
    EXPECT_THROW(ecf.Assinador(), EVURiECFErro);
    int vivos = 0, criados2 = 0;
    TVURiECF::RegistrarCriadorAssinador([&](TVURiECF &) {
        ++criados2;
        return std::make_unique<AssinadorFalso>(&vivos);
    });
    EXPECT_EQ(ecf.Assinador().AssinarArquivoComEAD(QStringLiteral("x"), true), QByteArray("EADabc"));
    // The signer made by the first call is kept and reused, so the creator runs once.
    ecf.Assinador();
    EXPECT_EQ(criados2, 1);
    EXPECT_EQ(vivos, 1);
    // A separate counter keeps the linked signer from being mistaken for the component's own.
    int vivosLigado = 0;
    AssinadorFalso ligado(&vivosLigado);
    ecf.setEAD(&ligado);
    EXPECT_EQ(vivos, 0); // linking one frees the component's own
    EXPECT_EQ(&ecf.Assinador(), &ligado);
    // Unlinks the signer before this local object is destroyed, as the component outlives the test
    // body.
    ecf.setEAD(nullptr);
    // The creator captures local variables by reference, so it must not stay registered after the
    // test.
    TVURiECF::RegistrarCriadorAssinador({});
}

TEST_F(Componente, TagsDeLinhaEAlinhamento)
{
    comModelo();
    ecf.setIgnorarTagsFormatacao(true);
    QByteArray t;
    ecf.TraduzirTag("</linha_dupla>", t);
    EXPECT_EQ(t, QByteArray(48, '='));
    ecf.TraduzirTag("<n>", t);
    // t still held the line from the call before, so this shows that the output is cleared and not
    // left as it was.
    EXPECT_TRUE(t.isEmpty());
    ecf.TraduzirTagBloco("<ce>", "0123456789", t);
    // 48 columns less 10 characters leaves 38 blanks, 19 on each side. Longer text, as in the next
    // case, is cut to 48.
    EXPECT_EQ(t, QByteArray(19, ' ') + "0123456789" + QByteArray(19, ' '));
    ecf.TraduzirTagBloco("<ad>", QByteArray(60, 'x'), t);
    EXPECT_EQ(t, QByteArray(48, 'x'));
    // Accented letters come out plain, and left alignment fills the line to the full 48 columns.
    EXPECT_EQ(ecf.DecodificarTagsFormatacao("<ae>A\xe7\xe3o</ae>"), QByteArray("Acao").leftJustified(48, ' '));
}

TEST_F(Componente, LinhasEmBlocosDoBuffer)
{
    comModelo();
    ecf.setMaxLinhasBuffer(3);
    const QByteArray sete = "1\n2\n3\n4\n5\n6\n7";
    // Seven lines in blocks of three make three calls: 1 to 3, 4 to 6, and 7 alone.
    ecf.LinhaRelatorioGerencial(sete, 0);
    ASSERT_EQ(drv->conta(QStringLiteral("LinhaRelatorioGerencial")), 3);
    EXPECT_EQ(drv->args(QStringLiteral("LinhaRelatorioGerencial"), 1).at(0).toByteArray(), QByteArray("1\n2\n3\n"));
    EXPECT_EQ(drv->args(QStringLiteral("LinhaRelatorioGerencial"), 3).at(0).toByteArray(), QByteArray("7\n"));
    ecf.LinhaCupomVinculado(sete);
    ASSERT_EQ(drv->conta(QStringLiteral("LinhaCupomVinculado")), 3);
    EXPECT_EQ(drv->args(QStringLiteral("LinhaCupomVinculado"), 1).at(0).toByteArray(), QByteArray("1\r\n"));
    EXPECT_EQ(drv->args(QStringLiteral("LinhaCupomVinculado"), 3).at(0).toByteArray(), QByteArray("5\r\n6\r\n7\r\n"));
}

TEST_F(Componente, RelatorioFechadoPelaImpressoraEhReaberto)
{
    comModelo();
    ecf.setMaxLinhasBuffer(2);
    ecf.setTimeOut(3);
    // The index 4 has to be remembered, because reopening the report must use it again.
    ecf.AbreRelatorioGerencial(4);
    int tempo = 0;
    drv->AoChamar = [&](const RecordingECFDriver::Chamada &c) {
        if (c.nome == QLatin1String("GetEstado"))
            tempo = ecf.TimeOut();
    };
    // The first block is refused while the state reads free, so the report is taken as closed: it
    // is reopened and the same block sent once more, giving two openings and two line calls.
    drv->falhaEm(QStringLiteral("LinhaRelatorioGerencial"), 1, [] { throw EVURiECFCMDInvalido(QStringLiteral("fechado")); });
    ecf.LinhaRelatorioGerencial("a\nb", 0);
    // The timeout of 3 is raised to 5 for the state read that follows a refusal, then put back.
    EXPECT_EQ(tempo, 5);
    EXPECT_EQ(ecf.TimeOut(), 3);
    EXPECT_EQ(drv->conta(QStringLiteral("AbreRelatorioGerencial")), 2);
    EXPECT_EQ(drv->args(QStringLiteral("AbreRelatorioGerencial"), 2).at(0).toInt(), 4);
    EXPECT_EQ(drv->conta(QStringLiteral("LinhaRelatorioGerencial")), 2);

    // Refused while the report is still open: the driver's message comes back.
    drv->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estRelatorio);
    // Two line calls were already recorded above, so the next one is the third.
    drv->falhaEm(QStringLiteral("LinhaRelatorioGerencial"), 3, [] { throw EVURiECFCMDInvalido(QStringLiteral("sem papel?")); });
    try {
        ecf.LinhaRelatorioGerencial("c", 0);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("sem papel?"));
    }
    // The original timeout must also return when the call ends in an exception.
    EXPECT_EQ(ecf.TimeOut(), 3);
}
