// Two fiscal days of a counter in document mode 0, with the real Bematech and Epson drivers
// against their fake printers: day 1 the float, three coupons by keys (the last cancelled with
// F5) and the day's Z; its figures recorded as the printer closed them, read back by the PAF-ECF
// registry records; day 2 the printer takes the next coupon.
#include "VendaECFFixture.h"

#include "data/RegistrosFiscais.h"
#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "ecf/drivers/epson/VURiECFEpson.h"
#include "paf/RegistrosPAFECF.h"
#include "platform/SerialPort.h"
#include "testing/FakeBematechFiscal.h"
#include "testing/FakeEpsonFiscal.h"
#include "testing/EstadoFiscalFake.h"

#include <QTemporaryDir>

using namespace vendaecf;

namespace {

struct Fabricante
{
    const char *nome;
    TVURiECFModelo modelo;
    void (*registra)();
    std::function<std::unique_ptr<ImpressoraFiscalFake>()> cria;
    const char *dinheiro, *cartao;
    friend void PrintTo(const Fabricante &m, std::ostream *os) { *os << m.nome; }
};

const Fabricante kDias[] = {
    {"Bematech", TVURiECFModelo::ecfBematech, &RegistrarDriverBematech,
     [] { return std::make_unique<FakeBematechFiscal>(); }, "Dinheiro", "Cartao"},
    {"Epson", TVURiECFModelo::ecfEpson, &RegistrarDriverEpson, [] { return std::make_unique<FakeEpsonFiscal>(); },
     "DINHEIRO", "CARTAO"},
};

} // namespace

class DiaFiscalECFTest : public VendaECFTela, public ::testing::WithParamInterface<Fabricante>
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const Fabricante &f = GetParam();
        f.registra();
        imp = f.cria();
        imp->memoria().altera([](auto &d) { d.movimento = QDate::currentDate(); });
        ligaImpressoraFalsa(imp->pty(), f.modelo);
        if (HasFatalFailure())
            return;
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.gDINHEIRO = QString::fromLatin1(f.dinheiro);
        paf.gCARTAO = QString::fromLatin1(f.cartao);
        paf.AtualizaINI(false);
        exec("insert into dados_pdv (caixa, serial_ecf, modelo_ecf, marca_ecf, tipo_ecf) values ('001', '"
             + paf.gSerial + "', 'MODELO', 'MARCA', 'ECF-IF')");
    }
    void TearDown() override
    {
        if (HasFailure() && imp)
            conversa(*imp);
        VendaECFTela::TearDown();
        imp.reset();
        PortNames::reset();
    }
    MemoriaFiscalFake::Dados impressora() { return imp->memoria().copia(); }

    std::unique_ptr<ImpressoraFiscalFake> imp;
};

TEST_P(DiaFiscalECFTest, TheDaysZIsRecordedAsThePrinterClosedItAndTheNextDaySells)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    ASSERT_TRUE(paf.EfetuaSuprimento("100,00")) << textos().join(" / ").toStdString();
    abreTela();
    tela->Libera = [] { return 2; };
    // Three coupons of one item at 18 % (10,00) and one tax-substituted (5,50).
    QList<int> coos;
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const int id = abreCupomComItens({"7891234567895", "0000000000002"});
        ASSERT_GT(id, 0);
        dialogs.clear();
        fechaComCartaoEDinheiro("30");
        ASSERT_EQ(impressora().estado, MemoriaFiscalFake::Estado::Livre) << textos().join(" / ").toStdString();
        coos << impressora().emitidos.last().coo;
    }
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    ASSERT_TRUE(impressora().emitidos.last().cancelado);
    tela.reset();

    const double gt = impressora().gt;
    dialogs.clear();
    ASSERT_TRUE(paf.ReducaoZ()) << textos().join(" / ").toStdString();
    EXPECT_TRUE(textos().isEmpty()) << textos().join(" / ").toStdString();
    const MemoriaFiscalFake::Dados d = impressora();
    EXPECT_EQ(d.crz, 11);
    const QString hoje = QDate::currentDate().toString("dd/MM/yyyy");
    // Initial COO: the day's first document, the float's voucher (the printer's last COO was 120);
    // final COO: the Z's own; gross sales: the three coupons, the cancelled one included.
    EXPECT_EQ(linhas("select cast(data_movimento as date), seriaecf, contador_reinicio, contador_reducao, coo_inicial, "
                     "coo_final, venda_bruta, grande_total, caixa, automatica from registro60m"),
              QStringList{hoje + "|" + paf.gSerial.trimmed() + "|1|11|121|" + QString::number(d.coo) + "|46,5|"
                          + QString::number(gt).replace('.', ',') + "|001|N"});
    const int id = valor("select id from registro60m").toInt();
    EXPECT_TRUE(VerificaMD5Registro(5, id));
    QStringList totais;
    for (const QString &l : linhas("select aliquota_trib, totalizador from registro60a order by id"))
        if (!l.endsWith("|0"))
            totais << l;
    // The printer's 18 % rate, the tax-substituted items and the cancelled coupon.
    EXPECT_EQ(totais, (QStringList{"1800|20", "F|11", "CANC|15,5"}));
    for (const QString &a : linhas("select id from registro60a"))
        EXPECT_TRUE(VerificaMD5Registro(6, id, a.toInt())) << a.toStdString();

    // The registry file's Z records carry it.
    TRegistrosPAFECF r(paf);
    QTemporaryDir pasta;
    ASSERT_TRUE(r.RegistrosECF(pasta.filePath("registros.txt"), QDate::currentDate(), QDate::currentDate(), true))
        << textos().join(" / ").toStdString();
    QStringList l;
    for (const QString &x : r.Linhas())
        if (x.startsWith("R02") || x.startsWith("R03"))
            l << x;
    ASSERT_FALSE(l.isEmpty());
    EXPECT_TRUE(l.first().startsWith("R02" + paf.gSerial.trimmed().leftJustified(20, ' ')));
    // CRZ (6), COO (9), CRO (6) after the serial, MF letter, model and user number; the rows
    // numbered in their order (the three rates, then F, I, N, CANC).
    EXPECT_EQ(l.first().mid(46, 21), "000011" + QString::number(d.coo).rightJustified(9, '0') + "000001");
    EXPECT_EQ(l.first().mid(89, 14), "00000000004650");
    QStringList r03;
    for (const QString &x : l)
        if (x.startsWith("R03") && !x.endsWith("0000000000000"))
            r03 << x.mid(52, 7) + " " + x.mid(59);
    EXPECT_EQ(r03, (QStringList{"01T1800 0000000002000", "F04     0000000001100", "Can-T   0000000001550"}));

    // Day 2: a coupon on the printer's new day.
    imp->memoria().altera([](auto &x) { x.relogio = QDateTime::currentDateTime().addDays(1); });
    EXPECT_TRUE(paf.VerificaJornadaFiscal());
    abreTela();
    ASSERT_GT(abreCupomComItens({"7891234567895"}), 0);
    dialogs.clear();
    fechaComCartaoEDinheiro("30");
    EXPECT_EQ(impressora().emitidos.last().coo, d.coo + 1);
    EXPECT_TRUE(impressora().emitidos.last().fechado);
    EXPECT_TRUE(imp->desconhecidos().isEmpty()) << imp->desconhecidos().value(0).toHex().toStdString();
}

// The printer keeps its day between runs: stopped with the day open and started the next morning,
// it wants that day's Z; the Z carries the sales of before the restart and closes yesterday.
TEST_P(DiaFiscalECFTest, ThePrinterStartedTheNextMorningWantsYesterdaysZWithItsSales)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    abreTela();
    ASSERT_GT(abreCupomComItens({"7891234567895", "0000000000002"}), 0);
    dialogs.clear();
    fechaComCartaoEDinheiro("30");
    tela.reset();
    const MemoriaFiscalFake::Dados antes = impressora();
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath("ecf.ini");
    estadofiscal::grava(arquivo, imp->memoria());
    imp->memoria().altera([&](MemoriaFiscalFake::Dados &d) {
        d = MemoriaFiscalFake::Dados();
        estadofiscal::le(arquivo, d);
        estadofiscal::voltaUmDia(d);
    });
    const MemoriaFiscalFake::Dados depois = impressora();
    EXPECT_EQ(depois.coo, antes.coo);
    EXPECT_EQ(depois.gt, antes.gt);
    EXPECT_EQ(depois.crz, antes.crz);
    EXPECT_EQ(depois.movimento, QDate::currentDate().addDays(-1));
    EXPECT_EQ(m.vuri->VURiECF1.Estado(), TVURiECFEstado::estRequerZ);
    EXPECT_FALSE(paf.VerificaJornadaFiscal());

    dialogs.clear();
    ASSERT_TRUE(paf.ReducaoZ()) << textos().join(" / ").toStdString();
    EXPECT_EQ(linhas("select cast(data_movimento as date), contador_reducao, venda_bruta from registro60m"),
              QStringList{QDate::currentDate().addDays(-1).toString("dd/MM/yyyy") + "|11|15,5"});
    QStringList totais;
    for (const QString &l : linhas("select aliquota_trib, totalizador from registro60a order by id"))
        if (!l.endsWith("|0"))
            totais << l;
    EXPECT_EQ(totais, (QStringList{"1800|10", "F|5,5"}));
    EXPECT_TRUE(paf.VerificaJornadaFiscal()) << "today free after yesterday's Z";
}

INSTANTIATE_TEST_SUITE_P(DiasFiscais, DiaFiscalECFTest, ::testing::ValuesIn(kDias),
                         [](const ::testing::TestParamInfo<Fabricante> &i) { return std::string(i.param.nome); });
