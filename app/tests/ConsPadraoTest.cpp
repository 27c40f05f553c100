// The list base over the shared connection.
#include "AppFixture.h"

#include "app/FrmConsPadrao.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

using namespace formtest;

namespace {
class ConsEmpresas : public TFrmConsPadrao
{
public:
    void ActLocalizarExecute() override
    {
        // Closing first lets the search run again on a dataset that is already open, since the SQL
        // is replaced before each Open.
        CdsConsulta.Close();
        CdsConsulta.setSQL("select id, razao_social from empresa order by id");
        CdsConsulta.Open();
    }
};
} // namespace

TEST_F(AppTest, ListBaseSearchesSortsByTitleAndClosesItsDataset)
{
    conn->ExecuteDirect("insert into empresa (id, razao_social) values (2, 'AAA COMERCIO')");
    ConsEmpresas f;
    // The step is queued before exec() because exec() blocks; it runs inside the modal loop, and
    // its key press on BitBtn1 is what lets exec() return.
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Consulta");
        EXPECT_EQ(filho<QComboBox>(w, "CbxTipoPesq")->currentText(), "Descrição");
        EXPECT_EQ(w->focusWidget(), filho<QLineEdit>(w, "EdtLocalizar"));
        EXPECT_FALSE(f.CdsConsulta.Active());
        QTest::keyClick(filho<QPushButton>(w, "SbLocalizar"), Qt::Key_Space);
        ASSERT_TRUE(f.CdsConsulta.Active());
        EXPECT_EQ(f.GridDados->model()->rowCount(), 2);
        EXPECT_EQ(f.GridDados->model()->index(0, 1).data().toString(), "EMPRESA TESTE LTDA");
        // The header signal is emitted directly, as a title click would; the order goes from id to
        // name, so AAA COMERCIO (id 2) moves above EMPRESA TESTE LTDA.
        f.GridDados->horizontalHeader()->sectionClicked(1);
        EXPECT_EQ(f.CdsConsulta.IndexFieldNames(), "RAZAO_SOCIAL");
        EXPECT_EQ(f.GridDados->model()->index(0, 1).data().toString(), "AAA COMERCIO");
        QTest::keyClick(filho<QPushButton>(w, "BitBtn1"), Qt::Key_Space);
    });
    f.exec();
    EXPECT_FALSE(f.CdsConsulta.Active());
}
