/*
 * Asks for a discount or a surcharge, as an amount or a percentage, and leaves the answer in
 * xValDesc, xValAcres and xPercentual for the caller to read once the dialog closes. The typed
 * value is checked twice: EdtValorExit only warns when the field is left, while BitBtn1Click
 * checks again and refuses to close. Cancelling goes through BitBtn2Click, which sets both values
 * to 0. After an accepted close at most one of the two values is not 0.
 */
#include "sale/FrmRegistraDescAcres.h"

#include "app/LibraryForms.h"
#include "app/MenuFiscalAtalho.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <QAction>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Radio buttons with the same parent exclude each other. Making the group box the parent keeps the
// choice in RadioAplicar independent of the one in RadioTipo.
QRadioButton *opcao(QGroupBox *grupo, QHBoxLayout *lay, const char *nome, const QString &texto)
{
    auto *r = new QRadioButton(texto, grupo);
    r->setObjectName(QString::fromLatin1(nome));
    lay->addWidget(r);
    return r;
}
} // namespace

TFrmRegistraDescAcres::TFrmRegistraDescAcres(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmRegistraDescAcres"));
    setWindowTitle(QStringLiteral("Desconto/Acrescimo"));
    auto *lay = new QVBoxLayout(this);

    RadioAplicar = new QGroupBox(QStringLiteral(" Aplicar "), this);
    RadioAplicar->setObjectName(QStringLiteral("RadioAplicar"));
    auto *la = new QHBoxLayout(RadioAplicar);
    RadioAplicar0 = opcao(RadioAplicar, la, "RadioAplicar0", QStringLiteral("Acrescimo"));
    RadioAplicar1 = opcao(RadioAplicar, la, "RadioAplicar1", QStringLiteral("Desconto"));
    RadioAplicar1->setChecked(true);
    lay->addWidget(RadioAplicar);

    RadioTipo = new QGroupBox(QStringLiteral(" Tipo "), this);
    RadioTipo->setObjectName(QStringLiteral("RadioTipo"));
    auto *lt = new QHBoxLayout(RadioTipo);
    RadioTipo0 = opcao(RadioTipo, lt, "RadioTipo0", QStringLiteral("Real"));
    RadioTipo1 = opcao(RadioTipo, lt, "RadioTipo1", QStringLiteral("Percentual"));
    RadioTipo0->setChecked(true);
    lay->addWidget(RadioTipo);
    // One connection is enough: with two exclusive options, choosing either one toggles
    // RadioTipo0. It is made after setChecked because RadioTipoClick uses GrpValor, which is only
    // created below.
    connect(RadioTipo0, &QRadioButton::toggled, this, [this] { RadioTipoClick(); });

    GrpValor = new QGroupBox(QStringLiteral(" Valor "), this);
    GrpValor->setObjectName(QStringLiteral("GrpValor"));
    auto *lv = new QHBoxLayout(GrpValor);
    EdtValor = new QLineEdit(GrpValor);
    EdtValor->setObjectName(QStringLiteral("EdtValor"));
    EdtValor->setAlignment(Qt::AlignRight);
    lv->addWidget(EdtValor);
    lay->addWidget(GrpValor);
    EdtValor->installEventFilter(this);

    auto *botoes = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Confirmar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    BitBtn2 = new QPushButton(QStringLiteral("Cancelar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    botoes->addWidget(BitBtn1);
    botoes->addWidget(BitBtn2);
    lay->addLayout(botoes);
    // BitBtn1Click leaves by an exception on bad input, so it runs through executa rather than
    // straight from the signal.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { executa([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { executa([this] { BitBtn2Click(); }); });

    ActMenuFiscal = criaAcao(QStringLiteral("ActMenuFiscal"), QStringLiteral("Menu Fiscal"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), [] { AtalhoMenuFiscal(); });
}

void TFrmRegistraDescAcres::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    // Every showing starts again at zero, with the text selected so that typing replaces it. The
    // radio buttons are not reset and keep the last choice.
    EdtValor->setText(QStringLiteral("0,00"));
    EdtValor->setFocus();
    EdtValor->selectAll();
}

bool TFrmRegistraDescAcres::keyPreview(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && focusWidget() == EdtValor)
        return ProcessaTeclaEnter(this, e);
    return false;
}

bool TFrmRegistraDescAcres::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdtValor && event->type() == QEvent::FocusOut) {
        // Leaving the field, not the window losing the focus to a box.
        const Qt::FocusReason r = static_cast<QFocusEvent *>(event)->reason();
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            executa([this] { EdtValorExit(); });
    }
    return TFrmPadrao::eventFilter(watched, event);
}

void TFrmRegistraDescAcres::RadioTipoClick()
{
    GrpValor->setTitle(RadioTipo1->isChecked() ? QStringLiteral(" Percentual ") : QStringLiteral(" Valor "));
}

// Warns and stores nothing. A negative value also brings the focus back to the field, while a text
// that is no number only shows the message.
void TFrmRegistraDescAcres::EdtValorExit()
{
    double v = 0;
    if (!TryStrToFloat(EdtValor->text().trimmed(), v)) {
        ShowMessage(QStringLiteral("Valor inválido!"));
        return;
    }
    if (v < 0) {
        ShowMessage(QStringLiteral("O valor não pode ser negativo!"));
        EdtValor->setFocus();
        EdtValor->selectAll();
    }
}

void TFrmRegistraDescAcres::BitBtn1Click()
{
    // Cleared before the checks, so a refused confirmation leaves no value from an earlier one
    // behind.
    xValDesc = 0;
    xValAcres = 0;
    xPercentual = RadioTipo1->isChecked();
    double v = 0;
    // A text that is no number keeps the dialog open with both values 0.
    if (!TryStrToFloat(EdtValor->text().trimmed(), v)) {
        ShowMessage(QStringLiteral("Valor inválido!"));
        EdtValor->setFocus();
        EdtValor->selectAll();
        throw EAbort();
    }
    // Zero passes: the dialog then closes as accepted with both values 0, so the caller cannot
    // take acceptance alone as a sign of a discount or surcharge.
    if (v < 0) {
        ShowMessage(QStringLiteral("O valor não pode ser negativo!"));
        EdtValor->setFocus();
        EdtValor->selectAll();
        throw EAbort();
    }
    // The number is stored as typed, without working out a percentage. With Desconto, Percentual
    // and "10", xValDesc is 10, xValAcres 0 and xPercentual true, and turning that into money is
    // left to the caller.
    if (RadioAplicar0->isChecked())
        xValAcres = v;
    else
        xValDesc = v;
    done(QDialog::Accepted);
}

void TFrmRegistraDescAcres::BitBtn2Click()
{
    // xPercentual is not touched here; with both values 0 it has nothing to qualify.
    xValDesc = 0;
    xValAcres = 0;
    done(QDialog::Rejected);
}

// Sends any other rejection of the dialog through the same clearing as the Cancelar button.
// BitBtn2Click must keep ending in done(), since a call to reject() there would come back here
// without end.
void TFrmRegistraDescAcres::reject()
{
    BitBtn2Click();
}
