/*
 * Runs the message, question and input functions with ScriptedDialogs standing in for the user.
 * The double takes effect while it is in scope: it hands out queued answers, records each dialog
 * for later checks, and reports answers left over when it is destroyed. With no double alive,
 * questions get the negative or default answer.
 */
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "testing/ScriptedDialogs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

TEST(Dialogs, ScriptedDoubleRecordsAndAnswers)
{
    ScriptedDialogs dlg;
    // The two messages take no answer, so yes goes to "Excluir?", no to "Cancelar?", "123" to the
    // InputBox and the cancel to the InputQuery.
    dlg.answerYes().answerNo().input("123").cancelInput();
    ShowMessage("Pronto");
    ShowWarning("Cuidado", "Atenção!");
    EXPECT_TRUE(ConfirmaMensagem("Excluir?"));
    EXPECT_FALSE(ConfirmaMensagem("Cancelar?"));
    EXPECT_EQ(InputBox("Número do Pedido", "Pedido:", "0"), "123");
    QString v = "keep";
    EXPECT_FALSE(InputQuery("Senha", "Senha:", v, true));
    EXPECT_EQ(v, "keep");

    // Stops here on a wrong count, since the indexes below would run past the list.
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
    // The leftover answer is reported on destruction, so the double must die inside the braces,
    // where the failure is expected.
    EXPECT_NONFATAL_FAILURE({ ScriptedDialogs dlg; dlg.answerYes(); }, "left unused");
}

TEST(Dialogs, HeadlessDefaultAnswersNegatively)
{
    EXPECT_FALSE(ConfirmaMensagem("Sair?"));
    EXPECT_EQ(InputBox("a", "b", "def"), "def");
    {
        ScriptedDialogs outer;
        {
            // The newest double receives the dialogs; its end hands them back to the outer one.
            ScriptedDialogs inner;
            ShowMessage("x");
            EXPECT_EQ(outer.count(), 0);
        }
        ShowMessage("y");
        EXPECT_EQ(outer.count(), 1);
    }
}

// A cancellation question: No the default button, and the answer in the support log like any
// other question's.
TEST(Dialogs, ACancellationQuestionDefaultsToNoAndIsLogged)
{
    QTemporaryDir dir;
    Log::configura(dir.filePath("palmetra.log"));
    {
        ScriptedDialogs dlg;
        dlg.answerYes().answerNo();
        EXPECT_TRUE(ConfirmaCancelamento("Confirma o cancelamento da ultima venda?"));
        EXPECT_FALSE(ConfirmaCancelamento("Cancelar a NFC-e?", "Cancelamento"));
        ASSERT_EQ(dlg.count(), 2);
        EXPECT_EQ(dlg.shown()[0].buttons, DlgButtons::YesNoDefaultNo);
        EXPECT_EQ(dlg.shown()[0].caption, QString::fromUtf8("Confirmação"));
        EXPECT_EQ(dlg.shown()[1].caption, "Cancelamento");
    }
    // An empty path detaches the process-wide log from the temporary folder before that folder is
    // removed.
    Log::configura(QString());
    QFile f(dir.filePath("palmetra.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains("Confirma o cancelamento da ultima venda? -> Sim")) << log.toStdString();
    EXPECT_TRUE(log.contains("Cancelar a NFC-e? -> Não")) << log.toStdString();
    // Without a user interface a cancellation is never confirmed.
    EXPECT_FALSE(ConfirmaCancelamento("Cancelar?"));
}
