// The table conference of mode 0: a management report of the fiscal printer, with the report's
// CER and the printer's coupon counter written back to the table.
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "sale/FrmFechaMesa.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QApplication>
#include <QFile>
#include <QtTest/qtestkeyboard.h>
#include <gtest/gtest.h>

namespace {

// Runs the table form in document mode 0 against a recording driver that stands where the printer
// would be. SetUp builds the two data modules, publishes them through their global pointers and
// hands VURiECF1 a factory for the driver; opening the port comes last, because drv must be filled
// by then. It then inserts an open table with one item. The test presses F2 on the form and
// compares the calls recorded by the driver, and the table's row, with what was inserted. TearDown
// clears the globals before the database goes.
class MesaConferenciaECFTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base goes first, since the inserts at the end of SetUp need its conn.
        DatabaseTest::SetUp();
        QFile ini(Paths::besideProgram("ArqVerifica.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[PAFECF]\r\nCAIXA=001\r\n");
        ini.close();
        InstalaFuncoesPAFNoDmNorvik();
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        vuri = std::make_unique<TDmVuRi>();
        DmVuRi = vuri.get();
        paf = DmNorvik->PAFECF;
        vuri->VURiECF1.setFabricaDriver(TVURiECFModelo::ecfBematech, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            // Canned answers: the printer reports itself free and the counters read zero, except
            // the coupon number, which the test expects back in the table's coo.
            d->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
            for (const char *c : {"GetNumCDC", "GetNumGNF", "GetNumGRG", "GetNumCCF", "GetNumCRZ", "GetNumCRO"})
                d->Respostas[QString::fromLatin1(c)] = QStringLiteral("0");
            d->Respostas[QStringLiteral("GetNumCupom")] = QStringLiteral("000457");
            // The component receives the unique_ptr and owns the driver; drv merely borrows it and
            // must not be used once vuri is gone.
            drv = d.get();
            return d;
        });
        paf->gCaixa = QStringLiteral("001");
        paf->gPortaECF = QStringLiteral("COM7");
        paf->gModeloECF = int(TVURiECFModelo::ecfBematech);
        // Index 3 should come back as the argument that opens the report, and a counter of 4
        // should end at 5.
        paf->gIndiceConfMesa = 3;
        paf->sContaCER = 4;
        gIDEmpresa = 1;
        gModoDocumento = 0;
        ASSERT_TRUE(paf->AbrePortaSerial());
        // Forgets the calls made while opening the port, so that conta() starts from zero for the
        // test.
        drv->limpa();
        dialogs.clear();
        conn->ExecuteDirect("insert into mesas_abertas (id, id_mesa, numero_mesa, data, hora, valor, cer_conferencia, "
                            "coo, status) values (5, 12, '12', '2026-12-17', '2026-12-17 19:40:05', 20, 0, 0, 0)");
        conn->ExecuteDirect("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, "
                            "preco_total, cancelado) values (1, 5, 1, 'ARROZ', 2, 10, 20, 'N')");
    }
    void TearDown() override
    {
        // Reverse order of construction, with both modules gone before the base closes the test
        // database.
        vuri.reset();
        DmVuRi = nullptr;
        norvik.reset();
        DmNorvik = nullptr;
        DatabaseTest::TearDown();
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmVuRi> vuri;
    TFuncoesPAF *paf = nullptr;
    RecordingECFDriver *drv = nullptr;
};

TEST_F(MesaConferenciaECFTest, F2PrintsTheReportAndRecordsItsCounters)
{
    TFrmFechaMesa f;
    f.show();
    QApplication::setActiveWindow(&f);
    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    ASSERT_EQ(drv->conta("AbreRelatorioGerencial"), 1);
    EXPECT_EQ(drv->args("AbreRelatorioGerencial").at(0).toInt(), 3);
    QStringList linhas;
    // Calls are numbered from 1, and the driver gets Windows-1252 bytes, so they are decoded
    // before being compared.
    for (int n = 1; n <= drv->conta("LinhaRelatorioGerencial"); ++n)
        linhas << CodePage::fromWindows1252(drv->args("LinhaRelatorioGerencial", n).at(0).toByteArray());
    // The tab's own date and time, one printer line per text line.
    ASSERT_GE(linhas.size(), 3);
    EXPECT_EQ(linhas[1], "Data: 17/12/2026 - Hora: 19:40:05\r\n");
    EXPECT_TRUE(linhas.contains("2,000   x   10,000   =   20,000\r\n"));
    EXPECT_TRUE(linhas.contains("Total da Mesa: 20,00\r\n"));
    EXPECT_EQ(drv->conta("FechaRelatorio"), 1);
    // The counter goes up by one for the report, 4 + 1 = 5, and the row below must hold the same
    // 5. Its coo is the printer's "000457" stored as the number 457.
    EXPECT_EQ(paf->sContaCER, 5);
    SqlQuery q;
    q.setSQL("select cer_conferencia, coo from mesas_abertas where id = 5");
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsInteger(), 5);
    EXPECT_EQ(q.Fields()[1]->AsInteger(), 457);
}

} // namespace
