// Two fiscal days of a counter in document mode 0, with the real Bematech, Epson and Daruma drivers
// against their fake printers: day 1 the float, three coupons by keys (the last cancelled with
// F5) and the day's Z; its figures recorded as the printer closed them, read back by the PAF-ECF
// registry records and by the fiscal menu's Sintegra and EFD files of that day; day 2 the printer
// takes the next coupon.
#include "VendaECFFixture.h"

#include "app/FrmMenuFiscal.h"
#include "app/MenuFiscalAtalho.h"
#include "data/RegistrosFiscais.h"
#include "data/SenhaUsuario.h"
#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "ecf/drivers/daruma/VURiECFDaruma.h"
#include "ecf/drivers/epson/VURiECFEpson.h"
#include "paf/RegistrosPAFECF.h"
#include "paf/VURiEAD.h"
#include "platform/SerialPort.h"
#include "testing/FakeBematechFiscal.h"
#include "testing/FakeDarumaFiscal.h"
#include "testing/FakeEpsonFiscal.h"
#include "testing/EfdChecker.h"
#include "testing/EstadoFiscalFake.h"

#include <QDateEdit>
#include <QFile>
#include <QPushButton>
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
    // The printer's record of its last Z lists each voucher (Epson's gives their sum alone).
    bool naoFiscaisNaUltimaZ = true;
    friend void PrintTo(const Fabricante &m, std::ostream *os) { *os << m.nome; }
};

const Fabricante kDias[] = {
    {"Bematech", TVURiECFModelo::ecfBematech, &RegistrarDriverBematech,
     [] { return std::make_unique<FakeBematechFiscal>(); }, "Dinheiro", "Cartao"},
    {"Epson", TVURiECFModelo::ecfEpson, &RegistrarDriverEpson, [] { return std::make_unique<FakeEpsonFiscal>(); },
     "DINHEIRO", "CARTAO", false},
    {"Daruma", TVURiECFModelo::ecfDaruma, &RegistrarDriverDaruma, [] { return std::make_unique<FakeDarumaFiscal>(); },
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
    // "Vendas do Período" of one day by keys in the fiscal menu, answered S (Sintegra) or E (EFD,
    // the SPED form filled by keys): the file's lines before its signature.
    QStringList vendasDoPeriodo(const QString &resposta, const QDate &dia)
    {
        QString nome;
        dialogs.clear();
        // The menu signs its files with the installation's key, as the start reads it.
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        if (paf.gChavePriv.isEmpty()) {
            QByteArray pub, priv;
            TVURiEAD().GerarChaves(pub, priv);
            paf.gChavePriv = QString::fromLatin1(priv);
        }
        quandoModal([&](QWidget *w) {
            filho<QDateEdit>(w, "Datai")->setDate(dia);
            filho<QDateEdit>(w, "Dataf")->setDate(dia);
            dialogs.input(resposta);
            if (resposta == QLatin1String("E"))
                quandoModal(
                    [](QWidget *d) {
                        filho<QComboBox>(d, "CbxAtividade")->setCurrentIndex(1);
                        for (const auto &[campo, texto] : {std::pair{"EdtNome", "CONTABIL"},
                                                           {"EdtCPF", "12345678909"}, {"EdtCRC", "SP123"},
                                                           {"EdtCodMun", "3550308"}, {"EdtCodRec", "046-2"}}) {
                            auto *e = filho<QLineEdit>(d, campo);
                            e->setFocus();
                            e->selectAll();
                            QTest::keyClicks(e, QString::fromLatin1(texto));
                        }
                        QTest::keyClick(filho<QPushButton>(d, "BtnOk"), Qt::Key_Space);
                    },
                    w);
            QTest::keyClick(filho<QPushButton>(w, "BtnVendas"), Qt::Key_Space);
            nome = static_cast<TFrmMenuFiscal *>(w)->NomeArquivo;
            QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
        });
        // Each run a second of its own: two files in one second are refused (they share the name).
        TFrmMenuFiscal::relogio() = [t = QDateTime::currentDateTime().addSecs(execucoes++)] { return t; };
        AbreMenuFiscal();
        TFrmMenuFiscal::relogio() = nullptr;
        EXPECT_FALSE(nome.isEmpty()) << textos().join(" / ").toStdString();
        EXPECT_TRUE(textos().contains(QStringLiteral("Arquios gerados em: ") + nome)) << textos().join(" / ").toStdString();
        QFile f(nome);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        arquivo = f.readAll();
        // The EAD line closes the file.
        const int ead = int(arquivo.lastIndexOf("\nEAD"));
        EXPECT_GT(ead, 0);
        arquivo.truncate(ead + 1);
        return QString::fromLatin1(arquivo).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // The day's EFD by keys, checked against the layout, by record.
    QMap<QString, QStringList> efdDoDia(const QDate &dia)
    {
        exec("update empresa set cod_municipio = '3550308', cep = '01001000' where id = 1");
        QMap<QString, QStringList> efd;
        for (const QString &x : vendasDoPeriodo("E", dia))
            efd[x.section('|', 1, 1)] << x;
        const auto problemas = EfdChecker::confere(arquivo);
        EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
        return efd;
    }

    int execucoes = 0;
    std::unique_ptr<ImpressoraFiscalFake> imp;
    QByteArray arquivo;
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
    // A withdrawal: the day's vouchers are the float and it, as the driver reads them for the Z.
    dialogs.clear();
    ASSERT_TRUE(paf.EfetuaSangria("20,00")) << textos().join(" / ").toStdString();
    confereDiaAntesDaZ(imp->memoria(), LeituraNaoFiscais::TotaisEContadores);

    const double gt = impressora().gt;
    dialogs.clear();
    ASSERT_TRUE(paf.ReducaoZ()) << textos().join(" / ").toStdString();
    EXPECT_TRUE(textos().isEmpty()) << textos().join(" / ").toStdString();
    const MemoriaFiscalFake::Dados d = impressora();
    EXPECT_EQ(d.crz, 11);
    ASSERT_EQ(d.reducao.naoFiscais.size(), 2) << "the float and the withdrawal";
    {
        // The printer's record of the Z as the driver reads it afterwards: the same vouchers.
        TVURiECF &ecf = m.vuri->VURiECF1;
        ecf.DadosUltimaReducaoZ();
        const TVURiECFDadosRZ &rz = ecf.DadosReducaoZClass();
        if (GetParam().naoFiscaisNaUltimaZ)
            confereNaoFiscais(rz, d.reducao, LeituraNaoFiscais::TotaisEContadores);
        EXPECT_NEAR(rz.TotalOperacaoNaoFiscal, 120.0, 0.001);
    }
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
    // numbered in their order (the three rates, then F, I, N, CANC); the substitution total as the
    // layout names it.
    EXPECT_EQ(l.first().mid(46, 21), "000011" + QString::number(d.coo).rightJustified(9, '0') + "000001");
    EXPECT_EQ(l.first().mid(89, 14), "00000000004650");
    QStringList r03;
    for (const QString &x : l)
        if (x.startsWith("R03") && !x.endsWith("0000000000000"))
            r03 << x.mid(52, 7) + " " + x.mid(59);
    EXPECT_EQ(r03, (QStringList{"01T1800 0000000002000", "F1      0000000001100", "Can-T   0000000001550"}));
    // The items at 18 % carry the rate's position on the printer (the first) before T1800,
    // whatever form the driver gives its index in (Epson's is "T01").
    QStringList r05;
    for (const QString &x : r.Linhas())
        if (x.startsWith("R05") && x.mid(67, 14) == "7891234567895 ")
            r05 << x.mid(229, 7);
    EXPECT_EQ(r05, QStringList(3, "01T1800"));
    // The substitution totaliser carries one name in R03, R05 and C420: the layouts' "F1".
    QStringList r05st;
    for (const QString &x : r.Linhas())
        if (x.startsWith("R05") && x.mid(67, 14) == "0000000000002 " && x.mid(236, 1) == "N")
            r05st << x.mid(229, 7);
    EXPECT_EQ(r05st, QStringList(3, "F1     "));

    // The Sintegra file of day 1: the Z's 60M (date, serial, register, model, first and last COO,
    // CRZ, CRO, gross sales, grand total), its totalisers in 60A, the day's items by rate in 60D
    // and each item in 60I (the cancelled coupon out).
    const QDate dia = QDate::currentDate();
    const QString serie = paf.gSerial.trimmed().leftJustified(20, ' ');
    const QString valorGT = QString::number(qRound64(gt * 100)).rightJustified(16, '0');
    QMap<QString, QStringList> sintegra;
    for (const QString &x : vendasDoPeriodo("S", dia)) {
        EXPECT_EQ(x.size(), 126) << x.toStdString();
        sintegra[x.startsWith(QLatin1String("60")) ? x.left(3) : x.left(2)] << x;
    }
    const QString cabeca = dia.toString("yyyyMMdd") + serie;
    EXPECT_EQ(sintegra.value("60M"),
              QStringList{"60M" + cabeca + "0012D000121" + QString::number(d.coo).rightJustified(6, '0') + "000011001"
                          + "0000000000004650" + valorGT + QString(37, ' ')});
    QStringList s60a;
    for (const QString &x : sintegra.value("60A")) {
        EXPECT_TRUE(x.startsWith("60A" + cabeca)) << x.toStdString();
        if (x.mid(35, 12) != QString(12, '0'))
            s60a << x.mid(31, 16);
    }
    EXPECT_EQ(s60a, (QStringList{"1800000000002000", "F   000000001100", "CANC000000001550"}));
    QStringList s60d;
    for (const QString &x : sintegra.value("60D")) {
        EXPECT_TRUE(x.startsWith("60D" + cabeca)) << x.toStdString();
        s60d << x.mid(31, 76);
    }
    // Code, quantity, value, base, rate, ICMS (18 % of 20,00).
    EXPECT_EQ(s60d, (QStringList{"0000000000002 " "0000000002000" "0000000000001100" "0000000000000000" "F   "
                                 "0000000000000",
                                 "7891234567895 " "0000000002000" "0000000000002000" "0000000000002000" "1800"
                                 "0000000000360"}));
    // Each item of the two coupons kept: coupon, item, code, quantity, value, base, rate, ICMS.
    QStringList s60i;
    for (const QString &x : sintegra.value("60I")) {
        EXPECT_TRUE(x.startsWith("60I" + cabeca + "2D")) << x.toStdString();
        s60i << x.mid(33, 77);
    }
    QStringList e60i;
    for (int n = 0; n < 2; ++n) {
        const QString coo = QString::number(coos[n]).rightJustified(6, '0');
        e60i << coo + "001" "7891234567895 " "0000000001000" "0000000001000" "000000001000" "1800" "000000000180"
             << coo + "002" "0000000000002 " "0000000001000" "0000000000550" "000000000000" "F   " "000000000000";
    }
    EXPECT_EQ(s60i, e60i);

    // The EFD file of day 1, at the layout of 2026 (020, block B, 1010 with 14 fields), against
    // the printer's own memory: the printer (C400), the Z (C405: CRO, CRZ, last COO, grand total,
    // gross sales) with its totalisers (C420); each coupon the printer closed (C460) with every
    // item it printed (C470: the taxed one under CST 000 at 18 %, the tax-substituted one of
    // totaliser F under 060), the cancelled one with its number and situation 02 only; the day's
    // analytic lines (C490) add up to the coupons and give each totaliser of the Z; E110 the
    // debit of the taxed totaliser.
    const QMap<QString, QStringList> efd = efdDoDia(dia);
    EXPECT_EQ(efd.value("0000").value(0).section('|', 2, 2), "020");
    EXPECT_EQ(efd.value("B001"), QStringList{"|B001|1|"});
    EXPECT_EQ(efd.value("1010").value(0).count('|') - 1, 14);
    const QString data = dia.toString("ddMMyyyy");
    const QString gtEfd = QString::number(gt, 'f', 2).replace('.', ',');
    const auto v = [](double x) { return QString::number(x, 'f', 2).replace('.', ','); };
    EXPECT_EQ(efd.value("C400"), QStringList{"|C400|2D|ECF|" + paf.gSerial.trimmed() + "|001|"});
    EXPECT_EQ(efd.value("C405"), QStringList{"|C405|" + data + "|001|000011|" + QString::number(d.coo).rightJustified(9, '0')
                                             + "|" + gtEfd + "|46,50|"});
    EXPECT_EQ(efd.value("C420"), (QStringList{"|C420|01T1800|20,00|01||", "|C420|F1|11,00|||", "|C420|Can-T|15,50|||"}));
    QStringList c460, e460, c470, e470;
    for (const QString &x : efd.value("C460"))
        c460 << x.section('|', 1, 6);
    for (const QString &x : efd.value("C470"))
        c470 << x.section('|', 6, 9);
    double somaCupons = 0;
    for (const MemoriaFiscalFake::Cupom &cupom : d.emitidos) {
        const QString coo = QString::number(cupom.coo).rightJustified(9, '0');
        if (cupom.cancelado) {
            e460 << "C460|2D|02|" + coo + "||";
            continue;
        }
        e460 << "C460|2D|00|" + coo + "|" + data + "|" + v(cupom.total());
        somaCupons += cupom.total();
        for (const MemoriaFiscalFake::Item &i : cupom.itens) {
            if (i.cancelado)
                continue;
            // The tax-substituted product (each maker names totaliser F its own way on the wire).
            const bool st = i.codigo.trimmed() == "0000000000002";
            e470 << v(i.total()) + (st ? "|060|5102|0,00" : "|000|5102|18,00");
        }
    }
    EXPECT_EQ(c460, e460);
    EXPECT_EQ(c470, e470);
    double somaC490 = 0, icms = 0;
    QMap<QString, QString> c490;
    for (const QString &x : efd.value("C490")) {
        somaC490 += x.section('|', 5, 5).replace(',', '.').toDouble();
        icms += x.section('|', 7, 7).replace(',', '.').toDouble();
        c490[x.section('|', 2, 2)] = x.section('|', 5, 5);
    }
    EXPECT_NEAR(somaC490, somaCupons, 0.005);
    // The Z's totalisers as the printer closed them: 18 % and F.
    EXPECT_EQ(c490.value("000"), "20,00");
    EXPECT_EQ(c490.value("060"), "11,00");
    EXPECT_EQ(efd.value("C490").value(0), "|C490|000|5102|18,00|20,00|20,00|3,60||");
    ASSERT_EQ(efd.value("E110").size(), 1);
    EXPECT_EQ(efd.value("E110").first().section('|', 2, 2), v(icms));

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

// A discount on a coupon's subtotal: the printer shares it over the coupon's totalisers by their
// values, the last one taking the rounding rest, and the Z's records and the day's files follow
// the printer: 60A, R03, the EFD's C420 and each family's C490 with its items' C470.
TEST_P(DiaFiscalECFTest, ACouponsSubtotalDiscountIsSharedOverItsTotalisersAndTheFilesFollowThePrinter)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    abreTela();
    tela->Libera = [] { return 2; };
    ASSERT_GT(abreCupomComItens({"7891234567895", "0000000000002"}), 0);
    dialogs.clear();
    fechaComCartaoEDinheiro("30", "1,00");
    ASSERT_EQ(impressora().emitidos.size(), 1) << textos().join(" / ").toStdString();
    ASSERT_DOUBLE_EQ(impressora().emitidos[0].total(), 14.5) << textos().join(" / ").toStdString();
    tela.reset();
    const double gt = impressora().gt;
    dialogs.clear();
    ASSERT_TRUE(paf.ReducaoZ()) << textos().join(" / ").toStdString();
    // 1,00 over 10,00 and 5,50: 10,00 x 1,00 / 15,50 = 0,65 off the 18 % rate, the rest (0,35)
    // off the substitution; gross sales and the grand total before the discount.
    EXPECT_EQ(linhas("select venda_bruta, grande_total from registro60m"),
              QStringList{"15,5|" + QString::number(gt).replace('.', ',')});
    QStringList totais;
    for (const QString &l : linhas("select aliquota_trib, totalizador from registro60a order by id"))
        if (!l.endsWith("|0"))
            totais << l;
    EXPECT_EQ(totais, (QStringList{"1800|9,35", "F|5,15", "DESC|1"}));
    TRegistrosPAFECF r(paf);
    QTemporaryDir pasta;
    ASSERT_TRUE(r.RegistrosECF(pasta.filePath("registros.txt"), QDate::currentDate(), QDate::currentDate(), true));
    QStringList r03;
    for (const QString &x : r.Linhas())
        if (x.startsWith("R03") && !x.endsWith("0000000000000"))
            r03 << x.mid(52, 7) + " " + x.mid(59);
    EXPECT_EQ(r03, (QStringList{"01T1800 0000000000935", "F1      0000000000515", "DT      0000000000100"}));

    const QDate dia = QDate::currentDate();
    QStringList s60a;
    for (const QString &x : vendasDoPeriodo("S", dia))
        if (x.startsWith("60A") && x.mid(35, 12) != QString(12, '0'))
            s60a << x.mid(31, 16);
    EXPECT_EQ(s60a, (QStringList{"1800000000000935", "F   000000000515", "DESC000000000100"}));

    const QMap<QString, QStringList> efd = efdDoDia(dia);
    EXPECT_EQ(efd.value("C420"), (QStringList{"|C420|01T1800|9,35|01||", "|C420|F1|5,15|||", "|C420|DT|1,00|||"}));
    QStringList c470;
    for (const QString &x : efd.value("C470"))
        c470 << x.section('|', 6, 7);
    EXPECT_EQ(c470, (QStringList{"9,35|000", "5,15|060"}));
    QMap<QString, QString> c490;
    for (const QString &x : efd.value("C490"))
        c490[x.section('|', 2, 2)] = x.section('|', 5, 5);
    EXPECT_EQ(c490.value("000"), "9,35");
    EXPECT_EQ(c490.value("060"), "5,15");
    EXPECT_EQ(efd.value("C490").value(0), "|C490|000|5102|18,00|9,35|9,35|1,68||");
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

// The fiscal menu's "Redução Z" by keys: the confirmation, a supervisor's release, the Z on the
// printer and its figures recorded as the printer kept them.
TEST_P(DiaFiscalECFTest, TheFiscalMenusZAsksForAReleaseIssuesTheZAndRecordsIt)
{
    exec("insert into usuarios (id, usuario, senha, ativo, tipo_usuario, nome_usuaio, id_perfil) values (9, 'SUPER', '"
         + SenhaUsuario::Hash("z-1234") + "', 'T', 1, 'SUPERVISOR', 1)");
    abreTela();
    ASSERT_GT(abreCupomComItens({"7891234567895", "0000000000002"}), 0);
    dialogs.clear();
    fechaComCartaoEDinheiro("30");
    ASSERT_TRUE(impressora().emitidos.value(0).fechado) << textos().join(" / ").toStdString();
    tela.reset();
    const int crz = impressora().crz;
    dialogs.clear();
    dialogs.answerYes();
    bool liberou = false;
    quandoModal([&](QWidget *menu) {
        quandoModal(
            [&](QWidget *lib) {
                liberou = lib->windowTitle() == "Liberação";
                for (const auto &[campo, texto] : {std::pair{"EdtUsuario", "SUPER"}, {"EdtSenha", "z-1234"}}) {
                    auto *e = filho<QLineEdit>(lib, campo);
                    e->setFocus();
                    QTest::keyClicks(e, QString::fromLatin1(texto));
                    QTest::keyClick(e, Qt::Key_Return);
                }
            },
            menu);
        QTest::keyClick(filho<QPushButton>(menu, "BtnReducaoZ"), Qt::Key_Space);
        QTest::keyClick(filho<QPushButton>(menu, "BtnEncerrar"), Qt::Key_Space);
    });
    AbreMenuFiscal();
    EXPECT_TRUE(liberou);
    EXPECT_EQ(textos().value(0), "Confirma a emissão da Redução Z? Depois dela o ECF não emite documentos até as 00:00.")
        << textos().join(" / ").toStdString();
    const MemoriaFiscalFake::Dados d = impressora();
    ASSERT_EQ(d.crz, crz + 1) << textos().join(" / ").toStdString();
    EXPECT_EQ(linhas("select contador_reducao, coo_final, venda_bruta from registro60m"),
              QStringList{QString("%1|%2|15,5").arg(d.reducao.crz).arg(d.reducao.coo)});
    EXPECT_EQ(m.vuri->VURiECF1.Estado(), TVURiECFEstado::estBloqueada) << "nothing more until midnight";
}

// A new installation, before its first Z: the printer's grand total already holds the items of
// the coupon in progress, and nothing of it is recorded but what the installation read. F5
// cancels that coupon and the register sells on.
TEST_P(DiaFiscalECFTest, F5OfTheCouponInProgressBeforeTheFirstZCancelsItAndTheRegisterSellsOn)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    ASSERT_EQ(valor("select count(*) from registro60m"), "0");
    abreTela();
    tela->Libera = [] { return 2; };
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    ASSERT_GT(impressora().gt, 1000.0) << "the printer's grand total holds the coupon in progress";
    const int coo = impressora().atual.coo;
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(textos().size(), 1u) << textos().join(" / ").toStdString();
    // The coupon in progress named, its two items' value.
    EXPECT_EQ(textos().value(0), QString("Confirma o Cancelamento do documento?\r\nCupom %1 - valor R$ 15,50")
                                     .arg(coo, 6, 10, QLatin1Char('0')));
    EXPECT_EQ(paf.sControleECFAtivo, 0) << paf.sMotivoBloqueio.toStdString();
    EXPECT_TRUE(impressora().emitidos.value(0).cancelado);
    EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "S");
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");

    // The next sale opens and closes.
    dialogs.clear();
    ASSERT_GT(abreCupomComItens({"7891234567895"}), 0) << textos().join(" / ").toStdString();
    fechaComCartaoEDinheiro("30");
    EXPECT_TRUE(impressora().emitidos.last().fechado) << textos().join(" / ").toStdString();
}

// A Z issued where the program did not see it, before its first one: the check names what differs
// against what the installation read, the coupon in progress can still be cancelled, and every
// blocked key says why; once the cause is gone the register sells again.
TEST_P(DiaFiscalECFTest, AZIssuedOutsideTheProgramBlocksSayingWhatDiffersAndWhatToDo)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    const int crz = impressora().crz;
    {
        // Yesterday's day closed on the printer by someone else.
        std::lock_guard l(imp->memoria().mutex);
        imp->memoria().dados().movimento = QDate::currentDate().addDays(-1);
        ASSERT_EQ(imp->memoria().reducaoZ(), MemoriaFiscalFake::Erro::Nenhum);
    }
    abreTela();
    tela->Libera = [] { return 2; };
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    const double gt = impressora().gt;
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    ASSERT_EQ(textos().size(), 2u) << textos().join(" / ").toStdString();
    const QStringList aviso = textos().value(0).split('\n');
    EXPECT_EQ(aviso.value(0), "O GT, CRO, CRZ ou Venda bruta não confere. Verifique!");
    EXPECT_EQ(aviso.value(1), QString("Grande total do ECF: R$ %1; gravado no sistema: R$ 1.000,00.")
                                  .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(gt, 'f', 2)));
    EXPECT_EQ(aviso.value(2), QString("CRZ do ECF: %1; leitura da instalação: %2.").arg(crz + 1).arg(crz));
    EXPECT_TRUE(aviso.value(3).startsWith("Confira se esta é a impressora deste caixa")) << aviso.value(3).toStdString();
    EXPECT_EQ(aviso.last(), "O cupom em aberto ainda pode ser cancelado.");
    EXPECT_TRUE(textos().value(1).startsWith("Confirma o Cancelamento do documento?"));
    EXPECT_TRUE(impressora().emitidos.value(0).cancelado);
    EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "S");
    EXPECT_EQ(paf.sControleECFAtivo, 2);

    // F2 looks again and says why it stays blocked.
    dialogs.clear();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F2);
    reativa();
    ASSERT_EQ(textos().size(), 1u) << textos().join(" / ").toStdString();
    EXPECT_TRUE(textos()[0].startsWith("Sistema bloqueado. Tenter entrar novamente!\nO GT, CRO, CRZ ou Venda bruta não "
                                       "confere. Verifique!\n"))
        << textos()[0].toStdString();
    EXPECT_TRUE(textos()[0].contains(QString("CRZ do ECF: %1; leitura da instalação: %2.").arg(crz + 1).arg(crz)));
    EXPECT_FALSE(tela->pedidoAberto());

    // That Z recorded (as the fiscal menu would have), F2 sells again.
    exec(QString("insert into registro60m (id, data_movimento, seriaecf, contador_reinicio, contador_reducao, "
                 "venda_bruta, grande_total, caixa) values (1, current_date - 1, '%1', %2, %3, 0, %4, '001')")
             .arg(paf.gSerial.trimmed())
             .arg(impressora().cro)
             .arg(crz + 1)
             .arg(QString::number(impressora().reducao.gt, 'f', 2)));
    dialogs.clear();
    ASSERT_GT(abreCupomComItens({"7891234567895"}), 0) << textos().join(" / ").toStdString();
    EXPECT_EQ(paf.sControleECFAtivo, 0);
}

INSTANTIATE_TEST_SUITE_P(DiasFiscais, DiaFiscalECFTest, ::testing::ValuesIn(kDias),
                         [](const ::testing::TestParamInfo<Fabricante> &i) { return std::string(i.param.nome); });
