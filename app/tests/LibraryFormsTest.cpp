/*
 * Tests the helpers shared by the program's forms: sorting a grid by its title, enabling
 * registration buttons, translating keys, running modal forms, and turning exceptions or questions
 * into message boxes. The data cases run on a small in-memory dataset. Error cases replace the
 * dialogs with a scripted recorder, whereas the question cases install the real widget dialogs and
 * answer them from a timer queued beforehand, since the box blocks its caller. Dialog service and
 * log are process-wide settings, so the tests that change them reset them at the end.
 */
#include "app/Application.h"
#include "app/LibraryForms.h"
#include "app/WidgetDialogs.h"
#include "data/DataSet.h"
#include "data/FbConnection.h"
#include "data/FbStatement.h"
#include "data/Repeticao.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "testing/ScriptedDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTableView>
#include <QTimer>
#include <QtTest/qtestkeyboard.h>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <ibase.h>
#include <stdexcept>

namespace {
std::unique_ptr<DataSet> produtos()
{
    auto ds = std::make_unique<DataSet>();
    ds->addFieldDef("ID", ftInteger);
    ds->addFieldDef("DESCRICAO", ftString, 40);
    ds->addFieldDef("OBS", ftMemo);
    ds->CreateDataSet();
    // The ids are out of order on purpose: insertion order 3, 1, 2 differs from both the id order
    // and the description order, so each sort has a visible effect. OBS stays unset.
    const std::pair<int, const char *> rows[] = {{3, "Cafe"}, {1, "Pao"}, {2, "Acucar"}};
    for (auto [id, d] : rows) {
        ds->Append();
        ds->FieldByName("ID").setAsInteger(id);
        ds->FieldByName("DESCRICAO").setAsString(d);
        ds->Post();
    }
    return ds;
}

// Collects the ids in the dataset's current order, which is how the tests observe a sort. It moves
// the cursor and leaves it at the end.
std::vector<int> ids(DataSet &ds)
{
    std::vector<int> out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out.push_back(ds.FieldByName("ID").AsInteger());
    return out;
}
} // namespace

TEST(LibraryForms, OrdenaGridTituloSortsByTheClickedField)
{
    auto ds = produtos();
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({"Código", "Descrição", "Obs"});
    // The field name travels in its own header role, so the sort does not depend on the visible
    // title: "Código" maps to ID.
    model.setHeaderData(0, Qt::Horizontal, "ID", FieldNameRole);
    model.setHeaderData(1, Qt::Horizontal, "DESCRICAO", FieldNameRole);
    model.setHeaderData(2, Qt::Horizontal, "OBS", FieldNameRole);
    QTableView grid;
    grid.setModel(&model);

    OrdenaGridTitulo(ds.get(), &grid, 1);
    // Acucar, Cafe, Pao in alphabetical order are ids 2, 3, 1.
    EXPECT_EQ(ids(*ds), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(), corTituloOrdenado());

    OrdenaGridTitulo(ds.get(), &grid, 2);   // memo: titles reset, order kept
    EXPECT_EQ(ids(*ds), (std::vector<int>{2, 3, 1}));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(), corTituloNormal());

    OrdenaGridTitulo(ds.get(), &grid, 0);
    EXPECT_EQ(ids(*ds), (std::vector<int>{1, 2, 3}));
    ds->Close();
    OrdenaGridTitulo(ds.get(), &grid, 1);   // closed: nothing
    // Column 0 keeps the highlight from the previous sort, which shows that the call on a closed
    // dataset left the titles alone as well as the data.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(), corTituloOrdenado());
}

TEST(LibraryForms, HabilitaBotoesCadastroByState)
{
    QWidget frame;
    auto add = [&](const char *name) {
        auto *b = new QPushButton(&frame);
        // The helper is given only the frame, so the buttons have to be recognisable by object
        // name.
        b->setObjectName(name);
        return b;
    };
    QPushButton *incluir = add("BtnIncluir"), *excluir = add("BtnExcluir"), *confirmar = add("BtnConfirmar"),
                *cancelar = add("BtnCancelar");
    auto ds = produtos();
    // With three rows and no edit in progress, inserting and deleting are offered while confirming
    // and cancelling are not.
    HabilitaBotoesCadastro(&frame, ds.get());
    EXPECT_TRUE(incluir->isEnabled());
    EXPECT_TRUE(excluir->isEnabled());
    EXPECT_FALSE(confirmar->isEnabled());
    EXPECT_FALSE(cancelar->isEnabled());

    // Tag 1 takes a button out of the state logic. Incluir therefore keeps the enabled state from
    // the browse call even during an edit, while Cancelar carries the same tag to show that it
    // follows the state regardless.
    incluir->setProperty("Tag", 1);
    cancelar->setProperty("Tag", 1);
    ds->Edit();
    HabilitaBotoesCadastro(&frame, ds.get());
    EXPECT_TRUE(incluir->isEnabled());   // Tag 1: never touched
    EXPECT_TRUE(confirmar->isEnabled());
    EXPECT_TRUE(cancelar->isEnabled());  // always set
    ds->Cancel();

    // With no rows there is nothing to delete, so Excluir goes off even though the dataset is
    // open. Cancelar also goes back to disabled despite its tag.
    auto vazio = std::make_unique<DataSet>();
    vazio->addFieldDef("ID", ftInteger);
    vazio->CreateDataSet();
    HabilitaBotoesCadastro(&frame, vazio.get());
    EXPECT_FALSE(excluir->isEnabled());
    EXPECT_FALSE(cancelar->isEnabled());
}

TEST(LibraryForms, EnterAsTabAndDecimalKey)
{
    QWidget form;
    auto *lay = new QVBoxLayout(&form);
    auto *a = new QLineEdit(&form), *b = new QLineEdit(&form);
    auto *grid = new QTableView(&form);
    lay->addWidget(a);
    lay->addWidget(b);
    lay->addWidget(grid);
    form.show();
    QApplication::setActiveWindow(&form);
    a->setFocus();
    // The key is passed by reference and a null value on return means it was consumed; here Enter
    // (13) is used up by moving the focus from a to b.
    QChar key(13);
    ProcessaTeclaEnter(&form, key);
    EXPECT_TRUE(key.isNull());
    EXPECT_EQ(form.focusWidget(), b);
    grid->setFocus();
    key = QChar(13);
    ProcessaTeclaEnter(&form, key);
    EXPECT_EQ(key, QChar(13));   // a grid keeps its Enter
    key = QLatin1Char('x');
    ProcessaTeclaEnter(&form, key);
    EXPECT_EQ(key, QLatin1Char('x'));

    // The character is rewritten in place, so a point typed on the keypad arrives as the decimal
    // comma.
    key = QLatin1Char('.');
    ConverteSeparadorDecimal(&form, key);
    EXPECT_EQ(key, QLatin1Char(','));
    QWidget semEdit;
    new QSpinBox(&semEdit);   // its inner editor is no edit box
    key = QLatin1Char('.');
    ConverteSeparadorDecimal(&semEdit, key);
    EXPECT_EQ(key, QLatin1Char('.'));
}

namespace {
// Counts destructor runs across form instances; it is global because ExibeFormModal creates and
// frees the form itself, leaving the test no object to inspect.
int g_destroyed = 0;
class FormQueFalha : public QDialog
{
public:
    explicit FormQueFalha(bool falha) : m_falha(falha) {}
    ~FormQueFalha() override { ++g_destroyed; }
    // Returns or throws at once instead of opening a modal loop, so the test needs no user input
    // and can exercise both ways out.
    int exec() override
    {
        if (m_falha)
            throw Exception("falhou");
        return QDialog::Accepted;
    }
    bool m_falha;
};
} // namespace

TEST(LibraryForms, ExibeFormModalFreesTheForm)
{
    g_destroyed = 0;
    ExibeFormModal<FormQueFalha>(false);
    EXPECT_EQ(g_destroyed, 1);
    // The exception must reach the caller, yet the form still has to be destroyed on the way out,
    // raising the count from 1 to 2.
    EXPECT_THROW(ExibeFormModal<FormQueFalha>(true), Exception);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget *w) { return dynamic_cast<FormQueFalha *>(w) != nullptr; }));
}

TEST(ApplicationErrors, AbortSilentOtherExceptionsOneErrorBox)
{
    ScriptedDialogs dlg;
    // EAbort means a deliberate, silent stop: guarded returns false as for other errors, but no
    // box is shown.
    EXPECT_FALSE(Application::guarded([]() -> bool { throw EAbort(); }));
    EXPECT_EQ(dlg.count(), 0);
    EXPECT_FALSE(Application::guarded([]() -> bool { throw EConvertError("'x' is not a valid integer value"); }));
    EXPECT_FALSE(Application::guarded([]() -> bool { throw std::runtime_error("falha de E/S"); }));
    // On success the callable's own result is passed through and no box is added, so the count of
    // 2 below belongs to the two real errors.
    EXPECT_TRUE(Application::guarded([] { return true; }));
    ASSERT_EQ(dlg.count(), 2);
    EXPECT_EQ(dlg.shown()[0].kind, DlgKind::Error);
    EXPECT_EQ(dlg.shown()[0].caption, applicationTitle());
    EXPECT_EQ(dlg.shown()[0].text, "'x' is not a valid integer value");
    EXPECT_EQ(dlg.shown()[1].text, "falha de E/S");
}

// Engine errors that escape to the event loop: the box holds our Portuguese line alone, the
// engine's own words go to the support log.
TEST(ApplicationErrors, EngineErrorsShowThePortugueseLineAloneAndLogTheEnginesText)
{
    QTemporaryDir dir;
    // The log goes to a temporary folder so that its content can be read back; the empty path at
    // the end of the test detaches it before the folder is removed.
    Log::configura(dir.filePath("palmetra.log"));
    auto status = [](std::vector<ISC_STATUS> v) {
        // Pads the vector with end markers up to the engine's full status length, so code that
        // reads the whole array stays within bounds; the nine entries of conflito are extended
        // this way.
        v.resize(std::max<size_t>(v.size(), ISC_STATUS_LENGTH), isc_arg_end);
        return v;
    };
    // Status vectors carry strings as pointers stored in integer slots. String literals are used
    // because they live for the whole run, so the pointers stay valid when the vector is read
    // later.
    const auto discoCheio = status({isc_arg_gds, isc_io_error, isc_arg_string, ISC_STATUS(intptr_t("write")),
                                    isc_arg_string, ISC_STATUS(intptr_t("/d/DADOS.GDB")), isc_arg_gds,
                                    isc_io_write_err, isc_arg_unix, 28, isc_arg_end});
    const auto conflito =
        status({isc_arg_gds, isc_deadlock, isc_arg_gds, isc_update_conflict, isc_arg_gds, isc_concurrent_transaction,
                isc_arg_number, 218, isc_arg_end});
    // Each case pairs a way to fail with the exact line the user must see and a fragment of the
    // engine's text expected in the log. The first makes a real connection attempt; the other two
    // raise prepared status vectors.
    const struct
    {
        const char *nome;
        std::function<void()> falha;
        const char *linha, *ingles;
    } casos[] = {
        {"server away",
         [] {
             FbConnection c;
             c.Database = QStringLiteral("127.0.0.1/26199:/nao/existe.fdb");
             c.UserName = QStringLiteral("SYSDBA");
             c.Password = QStringLiteral("x");
             c.Open();
         },
         "O banco de dados não está respondendo (servidor parado ou rede fora do ar).", "network request"},
        {"disk full", [&] { fb::raiseStatus(reinterpret_cast<const long *>(discoCheio.data())); },
         "O banco de dados não conseguiu gravar (disco cheio ou com defeito).", "write"},
        {"row held", [&] { fb::raiseStatus(reinterpret_cast<const long *>(conflito.data())); },
         "O registro está em uso por outro terminal e não foi gravado. Tente novamente.", "concurrent"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        // A new recorder per case makes the count of one box apply to that case alone.
        ScriptedDialogs dlg;
        EXPECT_FALSE(Application::guarded([&]() -> bool {
            c.falha();
            return true;
        }));
        ASSERT_EQ(dlg.count(), 1);
        EXPECT_EQ(dlg.last().kind, DlgKind::Error);
        EXPECT_EQ(dlg.last().text, QString::fromUtf8(c.linha));
        QFile log(dir.filePath("palmetra.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QLatin1String(c.ingles))) << c.ingles;
    }
    Log::configura(QString());
}

TEST(WidgetDialogs, YesNoBoxInPortuguese)
{
    WidgetDialogs w;
    DialogService::setCurrent(&w);
    QString seen;
    // Queued before the question because ConfirmaMensagem blocks; the timer fires inside the box's
    // own loop, and clicking Yes there is what lets the call return.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = box->windowTitle() + "|" + box->button(QMessageBox::Yes)->text() + "|" +
               box->button(QMessageBox::No)->text();
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(ConfirmaMensagem("Excluir o registro?"));
    // The service holds a pointer to the local w, so it is cleared before w goes out of scope.
    DialogService::setCurrent(nullptr);
    EXPECT_EQ(seen, QString::fromUtf8("Confirmação|&Sim|&Não"));
}

// A cancellation question answers No to an Enter pressed on the way (a scanner's, a key held).
TEST(WidgetDialogs, ACancellationQuestionDefaultsToNo)
{
    WidgetDialogs w;
    DialogService::setCurrent(&w);
    for (bool cancelamento : {false, true}) {
        SCOPED_TRACE(cancelamento);
        QTimer::singleShot(0, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Enter goes to the box rather than to a button, so the default button answers it.
            QTest::keyClick(box, Qt::Key_Return);
        });
        const bool sim = cancelamento ? ConfirmaCancelamento("Confirma o cancelamento da ultima venda?")
                                      : ConfirmaMensagem("Excluir o registro?");
        // The first round uses the ordinary question, where Enter means yes; the second uses the
        // cancellation question, where the same key means no. The expected answer is therefore the
        // opposite of cancelamento.
        EXPECT_EQ(sim, !cancelamento);
    }
    DialogService::setCurrent(nullptr);
}
