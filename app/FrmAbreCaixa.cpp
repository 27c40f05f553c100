/*
 * Collects the employee and the opening value in a modal form and leaves the outcome in
 * sConfirmado, sValor and sIDFunc. The caller fills the list with carregaFuncionarios, shows the
 * form and reads the results afterwards. Each show resets the confirmation, and only a confirm
 * that passes every check sets it again.
 */
#include "app/FrmAbreCaixa.h"

#include "app/FrameConfirmaCancela.h"
#include "app/MenuFiscalAtalho.h"
#include "app/LibraryForms.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmAbreCaixa::TFrmAbreCaixa(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmAbreCaixa"));
    setWindowTitle(QStringLiteral("Abre caixa"));
    auto *lay = new QVBoxLayout(this);
    auto *grade = new QGridLayout;
    LbFuncionario = new QLabel(QStringLiteral("Funcionario"), this);
    LbFuncionario->setObjectName(QStringLiteral("LbFuncionario"));
    ComboFuncionario = new QComboBox(this);
    ComboFuncionario->setObjectName(QStringLiteral("ComboFuncionario"));
    ComboFuncionario->setMinimumWidth(300);
    LbValor = new QLabel(QStringLiteral("Valor de Abertura"), this);
    LbValor->setObjectName(QStringLiteral("LbValor"));
    DbValor = new QLineEdit(this);
    DbValor->setObjectName(QStringLiteral("DbValor"));
    DbValor->setAlignment(Qt::AlignRight);
    grade->addWidget(LbFuncionario, 0, 0);
    grade->addWidget(ComboFuncionario, 1, 0);
    grade->addWidget(LbValor, 2, 0);
    grade->addWidget(DbValor, 3, 0);
    lay->addLayout(grade);
    FrameConfirmaCancela1 = new TFrameConfirmaCancela(this);
    lay->addWidget(FrameConfirmaCancela1);
    connect(FrameConfirmaCancela1->BtnConfirmar, &QPushButton::clicked, this,
            [this] { executa([this] { BtnConfirmarClick(); }); });
    connect(FrameConfirmaCancela1->BtnCancelar, &QPushButton::clicked, this,
            [this] { executa([this] { BtnCancelarClick(); }); });
    ActMenuFiscal = criaAcao(QStringLiteral("ActMenuFiscal"), QStringLiteral("Menu Fiscal"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), [] { AtalhoMenuFiscal(); });
}

// The employee id travels as the item's data and is read back on confirm. Calling this again
// replaces the list.
void TFrmAbreCaixa::carregaFuncionarios(const QList<QPair<int, QString>> &funcionarios)
{
    ComboFuncionario->clear();
    for (const auto &f : funcionarios)
        ComboFuncionario->addItem(f.second, f.first);
    // The only employee is the one who opens it; with several the operator chooses.
    ComboFuncionario->setCurrentIndex(funcionarios.size() == 1 ? 0 : -1);
}

void TFrmAbreCaixa::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    // Resetting here means a dialog closed by any route other than Confirmar reads as not
    // confirmed. sIDFunc is not reset, so it counts only when sConfirmado is true.
    sValor = 0;
    sConfirmado = false;
    // A value left from an earlier show is kept; only an empty box gets the zero.
    if (DbValor->text().isEmpty())
        DbValor->setText(FormatFloat(QStringLiteral("0.00"), 0));
    ComboFuncionario->setFocus();
}

bool TFrmAbreCaixa::keyPreview(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && (focusWidget() == ComboFuncionario || focusWidget() == DbValor)) {
        // This call may move the focus, for example from the employee list to the value, so the
        // focus is tested again after it.
        const bool tratado = ProcessaTeclaEnter(this, e);
        // The value arrives selected: what the operator types replaces the "0,00".
        if (focusWidget() == DbValor)
            DbValor->selectAll();
        return tratado;
    }
    // Other keys, and Enter on the two buttons, are reported as not handled here.
    return false;
}

void TFrmAbreCaixa::BtnConfirmarClick()
{
    if (ComboFuncionario->currentIndex() < 0 || ComboFuncionario->currentText().trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("É necessário selefionar o funcinário!!!"));
        ComboFuncionario->setFocus();
        // EAbort leaves the handler before accept(), so the form stays open; the warning above is
        // the only message, as Application shows none for EAbort.
        throw EAbort();
    }
    // Blank text skips the conversion and keeps this 0, so an empty box means opening with no
    // money. Text that does not convert is refused.
    double valor = 0;
    const QString texto = DbValor->text().trimmed();
    if (!texto.isEmpty() && !TryStrToFloat(texto, valor)) {
        ShowWarning(QStringLiteral("O Valor informado é inválido!"));
        DbValor->setFocus();
        DbValor->selectAll();
        throw EAbort();
    }
    if (valor < 0) {
        ShowWarning(QStringLiteral("O valor de abertura não pode ser negativo!"));
        DbValor->setFocus();
        DbValor->selectAll();
        throw EAbort();
    }
    // Results are written only once all checks have passed, so a refused attempt leaves
    // sConfirmado false.
    sIDFunc = ComboFuncionario->currentData().toInt();
    sValor = valor;
    sConfirmado = true;
    accept();
}

void TFrmAbreCaixa::BtnCancelarClick()
{
    sValor = 0;
    sConfirmado = false;
    reject();
}
