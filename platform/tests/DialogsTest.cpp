#include "platform/Dialogs.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

TEST(Dialogs, ScriptedDoubleRecordsAndAnswers)
{
    ScriptedDialogs dlg;
    dlg.answerYes().answerNo().input("123").cancelInput();
    ShowMessage("Pronto");
    ShowWarning("Cuidado", "Atenção!");
    EXPECT_TRUE(ConfirmaMensagem("Excluir?"));
    EXPECT_FALSE(ConfirmaMensagem("Cancelar?"));
    EXPECT_EQ(InputBox("Número do Pedido", "Pedido:", "0"), "123");
    QString v = "keep";
    EXPECT_FALSE(InputQuery("Senha", "Senha:", v, true));
    EXPECT_EQ(v, "keep");

    ASSERT_EQ(dlg.count(), 6);
    EXPECT_EQ(dlg.shown()[0].kind, DlgKind::Plain);
    EXPECT_EQ(dlg.shown()[0].caption, applicationTitle());
    EXPECT_EQ(dlg.shown()[1].kind, DlgKind::Warning);
    EXPECT_EQ(dlg.shown()[1].caption, "Atenção!");
    EXPECT_EQ(dlg.shown()[2].kind, DlgKind::Confirmation);
    EXPECT_EQ(dlg.shown()[2].caption, QString::fromUtf8("Confirmação"));
    EXPECT_EQ(dlg.shown()[2].buttons, DlgButtons::YesNo);
    EXPECT_TRUE(dlg.shown()[4].input);
    EXPECT_TRUE(dlg.last().password);
}

TEST(Dialogs, UnscriptedQuestionFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs dlg;
            EXPECT_FALSE(ConfirmaMensagem("Sair?"));
        },
        "unexpected question");
    EXPECT_NONFATAL_FAILURE({ ScriptedDialogs dlg; dlg.answerYes(); }, "left unused");
}

TEST(Dialogs, HeadlessDefaultAnswersNegatively)
{
    EXPECT_FALSE(ConfirmaMensagem("Sair?"));
    EXPECT_EQ(InputBox("a", "b", "def"), "def");
    {
        ScriptedDialogs outer;
        {
            ScriptedDialogs inner;
            ShowMessage("x");
            EXPECT_EQ(outer.count(), 0);
        }
        ShowMessage("y");
        EXPECT_EQ(outer.count(), 1);
    }
}
