#include "app/Application.h"
#include "app/LibraryForms.h"
#include "app/WidgetDialogs.h"
#include "data/DataSet.h"
#include "platform/Exception.h"
#include "testing/ScriptedDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
std::unique_ptr<DataSet> produtos()
{
    auto ds = std::make_unique<DataSet>();
    ds->addFieldDef("ID", ftInteger);
    ds->addFieldDef("DESCRICAO", ftString, 40);
    ds->addFieldDef("OBS", ftMemo);
    ds->CreateDataSet();
    const std::pair<int, const char *> rows[] = {{3, "Cafe"}, {1, "Pao"}, {2, "Acucar"}};
    for (auto [id, d] : rows) {
        ds->Append();
        ds->FieldByName("ID").setAsInteger(id);
        ds->FieldByName("DESCRICAO").setAsString(d);
        ds->Post();
    }
    return ds;
}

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
    model.setHeaderData(0, Qt::Horizontal, "ID", FieldNameRole);
    model.setHeaderData(1, Qt::Horizontal, "DESCRICAO", FieldNameRole);
    model.setHeaderData(2, Qt::Horizontal, "OBS", FieldNameRole);
    QTableView grid;
    grid.setModel(&model);

    OrdenaGridTitulo(ds.get(), &grid, 1);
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
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(), corTituloOrdenado());
}

TEST(LibraryForms, HabilitaBotoesCadastroByState)
{
    QWidget frame;
    auto add = [&](const char *name) {
        auto *b = new QPushButton(&frame);
        b->setObjectName(name);
        return b;
    };
    QPushButton *incluir = add("BtnIncluir"), *excluir = add("BtnExcluir"), *confirmar = add("BtnConfirmar"),
                *cancelar = add("BtnCancelar");
    auto ds = produtos();
    HabilitaBotoesCadastro(&frame, ds.get());
    EXPECT_TRUE(incluir->isEnabled());
    EXPECT_TRUE(excluir->isEnabled());
    EXPECT_FALSE(confirmar->isEnabled());
    EXPECT_FALSE(cancelar->isEnabled());

    incluir->setProperty("Tag", 1);
    cancelar->setProperty("Tag", 1);
    ds->Edit();
    HabilitaBotoesCadastro(&frame, ds.get());
    EXPECT_TRUE(incluir->isEnabled());   // Tag 1: never touched
    EXPECT_TRUE(confirmar->isEnabled());
    EXPECT_TRUE(cancelar->isEnabled());  // always set
    ds->Cancel();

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
int g_destroyed = 0;
class FormQueFalha : public QDialog
{
public:
    explicit FormQueFalha(bool falha) : m_falha(falha) {}
    ~FormQueFalha() override { ++g_destroyed; }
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
    EXPECT_THROW(ExibeFormModal<FormQueFalha>(true), Exception);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget *w) { return dynamic_cast<FormQueFalha *>(w) != nullptr; }));
}

TEST(ApplicationErrors, AbortSilentOtherExceptionsOneErrorBox)
{
    ScriptedDialogs dlg;
    EXPECT_FALSE(Application::guarded([]() -> bool { throw EAbort(); }));
    EXPECT_EQ(dlg.count(), 0);
    EXPECT_FALSE(Application::guarded([]() -> bool { throw EConvertError("'x' is not a valid integer value"); }));
    EXPECT_FALSE(Application::guarded([]() -> bool { throw std::runtime_error("falha de E/S"); }));
    EXPECT_TRUE(Application::guarded([] { return true; }));
    ASSERT_EQ(dlg.count(), 2);
    EXPECT_EQ(dlg.shown()[0].kind, DlgKind::Error);
    EXPECT_EQ(dlg.shown()[0].caption, applicationTitle());
    EXPECT_EQ(dlg.shown()[0].text, "'x' is not a valid integer value");
    EXPECT_EQ(dlg.shown()[1].text, "falha de E/S");
}

TEST(WidgetDialogs, YesNoBoxInPortuguese)
{
    WidgetDialogs w;
    DialogService::setCurrent(&w);
    QString seen;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = box->windowTitle() + "|" + box->button(QMessageBox::Yes)->text() + "|" +
               box->button(QMessageBox::No)->text();
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(ConfirmaMensagem("Excluir o registro?"));
    DialogService::setCurrent(nullptr);
    EXPECT_EQ(seen, QString::fromUtf8("Confirmação|&Sim|&Não"));
}
