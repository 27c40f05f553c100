// Message panel, wait form, frames and the registration base.
#include "FormTestUtil.h"

#include "app/FrameBotoes.h"
#include "app/FrameConfirmaCancela.h"
#include "app/FrmCadPadrao.h"
#include "app/FrmImforma.h"
#include "app/FrmMensagem.h"
#include "app/Mensagem.h"
#include "data/ClientDataSet.h"
#include "testing/ScriptedDialogs.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>

using namespace formtest;

TEST(FormMensagem, SizesDefaultAndTheTextIsShownBoldOnThePanelColour)
{
    // Zero for width and height selects the defaults, so 0 x 0 becomes a window of 350 x 35.
    TFormMensagem vazio(QStringLiteral("x"), 0, 0, Qt::black, TFormMensagem::clSilver());
    EXPECT_EQ(vazio.getLargura(), 350);
    EXPECT_EQ(vazio.getAltura(), 35);
    EXPECT_EQ(vazio.window()->size(), QSize(350, 35));

    TFormMensagem m(QStringLiteral("Aguarde... enquanto o sistema é inicializado!"), 550, 150, Qt::white,
                    TFormMensagem::clSilver());
    m.mostrar();
    ASSERT_NE(m.window(), nullptr);
    EXPECT_TRUE(m.window()->isVisible());
    EXPECT_TRUE(m.window()->windowFlags() & Qt::FramelessWindowHint);
    auto *display = m.window()->findChild<QLabel *>("display");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->text(), m.getMensagem());
    EXPECT_TRUE(display->font().bold());
    EXPECT_EQ(display->font().pointSize(), 14);
    EXPECT_EQ(display->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(display->palette().color(QPalette::WindowText), QColor(Qt::white));
    m.destruir();
    // destruir() must also clear the stored pointer, because the second call below relies on it to
    // see that there is nothing left to free.
    EXPECT_EQ(m.window(), nullptr);
    m.destruir();   // twice is harmless
}

TEST(FrmMensagem, SingleWaitFormAndCloseWithoutOne)
{
    TFrmMensagem::FechaMensAguarde();   // none open: nothing happens
    EXPECT_EQ(TFrmMensagem::instancia(), nullptr);
    TFrmMensagem::CriaMensAguarde(QStringLiteral("Gerando arquivo..."));
    TFrmMensagem *primeiro = TFrmMensagem::instancia();
    ASSERT_NE(primeiro, nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A second request while the form is open keeps the same instance and replaces its text, so
    // callers can report successive stages without closing in between.
    TFrmMensagem::CriaMensAguarde(QStringLiteral("Assinando..."));
    EXPECT_EQ(TFrmMensagem::instancia(), primeiro);
    EXPECT_EQ(primeiro->PanelMens->text(), "Assinando...");
    TFrmMensagem::FechaMensAguarde();
    EXPECT_EQ(TFrmMensagem::instancia(), nullptr);
    // Qt keeps override cursors on a stack, so null here shows that two CriaMensAguarde calls
    // followed by one FechaMensAguarde leave no wait cursor behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Frames, ButtonsCarryTheirNamesAndCaptions)
{
    TFrameConfirmaCancela cc;
    EXPECT_EQ(cc.BtnConfirmar->text(), "Confirmar");
    EXPECT_EQ(cc.BtnCancelar->text(), "Cancelar");
    EXPECT_TRUE(cc.BtnCancelar->font().bold());
    TFrameBotaoHorizontal h;
    TFrameBotaoVertical v;
    // Both casts give the initializer list a single element type, so one loop checks the two
    // layouts against the same expectation.
    for (TFrameBotoes *f : {static_cast<TFrameBotoes *>(&h), static_cast<TFrameBotoes *>(&v)}) {
        const QStringList esperado = {"BtnIncluir:F2 - Incluir",      "BtnExcluir:F3 - Excluir",
                                      "BtnConfirmar:F4 - Confirmar",  "BtnCancelar:F5 - Cancelar",
                                      "BtnPesquisar:F6 - Pesquisar",  "BtnRelatorio:F7 - Relatório",
                                      "BtnEncerrar:F10 - Encerrar"};
        QStringList achado;
        // findChildren returns the buttons in child order, so the comparison covers their sequence
        // as well as names and captions; an extra button would fail it too.
        for (QPushButton *b : f->findChildren<QPushButton *>())
            achado << b->objectName() + ":" + b->text();
        EXPECT_EQ(achado, esperado);
    }
}

TEST(FrmImforma, CaptionAndCloseButton)
{
    TFrmImforma f;
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Palmetra 16 Verdance");
        QTest::keyClick(filho<QPushButton>(w, "BitBtn1"), Qt::Key_Space);
    });
    f.exec();
    EXPECT_FALSE(f.isVisible());
}

namespace {
// Smallest concrete registration form: an in-memory dataset with two fields and a vertical button
// frame. The base reaches the data through the DataWork pointer, while ds itself is a member here
// and lives exactly as long as this form. The frame is owned by the form as its Qt parent, so it
// is not deleted by hand.
class FrmCadTeste : public TFrmCadPadrao
{
public:
    FrmCadTeste()
    {
        ds.addFieldDef("ID", ftInteger);
        ds.addFieldDef("NOME", ftString, 20);
        ds.CreateDataSet();
        DataWork = &ds;
        frame = new TFrameBotaoVertical(this);
        ligaBotoes(frame);
    }
    ClientDataSet ds;
    TFrameBotaoVertical *frame;
};
} // namespace

TEST(FrmCadPadrao, FunctionKeysOfTheRegistrationBase)
{
    ScriptedDialogs dlg;
    FrmCadTeste f;
    // Shortcuts fire only in an active window, so without this step the function keys below would
    // do nothing.
    ASSERT_TRUE(ativa(&f));

    QTest::keyClick(&f, Qt::Key_F2);
    EXPECT_EQ(f.ds.State(), dsInsert);
    QTest::keyClick(&f, Qt::Key_F2);   // already inserting: no second row
    EXPECT_EQ(f.ds.rowCount(), 1);

    // Closing over the unconfirmed row is refused.
    f.close();
    EXPECT_TRUE(f.isVisible());
    // The refusal depends on the dataset still being in dsInsert from F2; the F10 at the end
    // closes the form because by then the row is settled.
    EXPECT_EQ(dlg.last().text, "É necessário confirmar ou cancelar os dados da OS!!!");

    // These values go into the row F2 opened, and F4 then posts it, taking the dataset from
    // dsInsert to dsBrowse with one record.
    f.ds.FieldByName("ID").setAsInteger(1);
    f.ds.FieldByName("NOME").setAsString("UM");
    QTest::keyClick(&f, Qt::Key_F4);
    EXPECT_EQ(f.ds.State(), dsBrowse);
    EXPECT_EQ(f.ds.RecordCount(), 1);

    // The reply is queued before the key press because the question is asked and answered while
    // keyClick is still running.
    dlg.answerNo();
    QTest::keyClick(&f, Qt::Key_F3);   // No: nothing changes
    EXPECT_EQ(f.ds.RecordCount(), 1);
    EXPECT_EQ(dlg.last().text, "Confirma a exclusão deste registro?");
    EXPECT_EQ(dlg.last().caption, "Confirmação");

    // The edit is left unposted, so F5 has something to undo: NOME goes back from UM EDITADO to
    // the posted UM.
    f.ds.Edit();
    f.ds.FieldByName("NOME").setAsString("UM EDITADO");
    dlg.answerYes();
    QTest::keyClick(&f, Qt::Key_F5);
    EXPECT_EQ(f.ds.State(), dsBrowse);
    EXPECT_EQ(f.ds.FieldByName("NOME").AsString(), "UM");

    dlg.answerYes();
    QTest::keyClick(f.frame->BtnExcluir, Qt::Key_Space);   // the frame button runs the same action
    EXPECT_EQ(f.ds.RecordCount(), 0);

    QTest::keyClick(&f, Qt::Key_F10);
    EXPECT_FALSE(f.isVisible());
}
