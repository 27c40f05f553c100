/*
 * Asks the operator for one amount and hands it back through sOK and sValor. Showing the form
 * starts a new row in a small in-memory dataset and fills the edit; confirming parses the text,
 * posts it to that row and closes only on a value above zero. Cancelling drops the pending row and
 * zeroes the result. A caller should look at sOK before using sValor.
 */
#include "sale/FrmValorFormaPag.h"

#include "app/FrameConfirmaCancela.h"
#include "app/LibraryForms.h"
#include "data/DmNorvik.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "sale/FrmFecharCupom.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmValorFormaPag::TFrmValorFormaPag(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmValorFormaPag"));
    setWindowTitle(QStringLiteral("Valor da Forma de Pagamento"));
    auto *lay = new QVBoxLayout(this);
    GroupBox1 = new QGroupBox(QStringLiteral(" Informe o valor "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *gl = new QVBoxLayout(GroupBox1);
    DBEdit1 = new QLineEdit(GroupBox1);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setAlignment(Qt::AlignRight);
    QFont f = DBEdit1->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    DBEdit1->setFont(f);
    gl->addWidget(DBEdit1);
    // Filling the edit in showEvent also fires this, so a callback set beforehand hears the
    // starting value too.
    connect(DBEdit1, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (!AoAlterarValor)
            return;
        double v = 0;
        // Dots count as thousands separators and are dropped before parsing: "1.234" is read as
        // 1234.
        if (!TryStrToFloat(QString(t.trimmed()).remove(QLatin1Char('.')), v))
            v = 0;
        AoAlterarValor(v);
    });
    lay->addWidget(GroupBox1);
    FrameConfirmaCancela1 = new TFrameConfirmaCancela(this);
    lay->addWidget(FrameConfirmaCancela1);
    connect(FrameConfirmaCancela1->BtnConfirmar, &QPushButton::clicked, this,
            [this] { executa([this] { BtnConfirmarClick(); }); });
    connect(FrameConfirmaCancela1->BtnCancelar, &QPushButton::clicked, this,
            [this] { executa([this] { BtnCancelarClick(); }); });

    CdsValor.Name = QStringLiteral("CdsValor");
    if (!CdsValor.Active()) {
        CdsValor.addFieldDef(QStringLiteral("Valor"), ftFloat);
        CdsValor.CreateDataSet();
    }
    CdsValor.EmptyDataSet();
    CdsValor.FieldByName(QStringLiteral("Valor")).setDisplayFormat(mascara());
}

QString TFrmValorFormaPag::mascara() const
{
    const QString m = DmNorvik ? DmNorvik->MascaraDec() : QString();
    return m.isEmpty() ? QStringLiteral("###,###,###,##0.00") : m;
}

void TFrmValorFormaPag::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    sOK = false;
    // Leaves the dataset in insert state, which BtnConfirmarClick needs in order to store the
    // typed value.
    CdsValor.Append();
    Field &valor = CdsValor.FieldByName(QStringLiteral("Valor"));
    valor.setAsFloat(FrmFecharCupom ? FrmFecharCupom->CdsTotalPago.FieldByName(QStringLiteral("RESTANTE")).AsFloat()
                                    : 0.0);
    // The edit shows the value as it is typed back: no thousands separator.
    DBEdit1->setText(FormatFloat(QStringLiteral("0.") + QString(qMax(2, DmNorvik ? DmNorvik->Decimais() : 2), '0'),
                                 valor.AsFloat()));
    DBEdit1->setFocus();
    DBEdit1->selectAll();
}

bool TFrmValorFormaPag::keyPreview(QKeyEvent *e)
{
    // Enter gets its special handling only while the edit has the focus; elsewhere keys take their
    // normal course.
    if (focusWidget() == DBEdit1)
        return ProcessaTeclaEnter(this, e);
    return false;
}

// Sends the dialog's own way of closing, such as Esc, through the cancel handler, so the pending
// row is dropped there too. That handler calls the base reject() by its qualified name, which
// avoids coming back here.
void TFrmValorFormaPag::reject()
{
    executa([this] { BtnCancelarClick(); });
}

void TFrmValorFormaPag::BtnConfirmarClick()
{
    Field &valor = CdsValor.FieldByName(QStringLiteral("Valor"));
    double v = 0;
    const QString texto = DBEdit1->text().trimmed();
    // Empty text skips the parse and leaves v at 0, so it gets the "value required" warning below
    // instead of the invalid number one.
    if (!texto.isEmpty() && !TryStrToFloat(QString(texto).remove(QLatin1Char('.')), v)) {
        ShowWarning(QStringLiteral("'%1' não é um valor válido!").arg(texto));
        DBEdit1->setFocus();
        DBEdit1->selectAll();
        // Leaves the handler before accept(), so the dialog stays open with the text selected for
        // retyping.
        throw EAbort();
    }
    if (CdsValor.State() == dsEdit || CdsValor.State() == dsInsert) {
        valor.setAsFloat(v);
        CdsValor.Post();
    }
    if (valor.AsFloat() <= 0) {
        ShowWarning(QStringLiteral("É necessário informar um valor!"));
        // The rejected value was already posted, so the row is reopened. After "0" is refused,
        // typing 50 finds the row in edit state and stores it.
        CdsValor.Edit();
        DBEdit1->setFocus();
        DBEdit1->selectAll();
        throw EAbort();
    }
    sValor = valor.AsFloat();
    sOK = true;
    TFrmPadrao::accept();
}

void TFrmValorFormaPag::BtnCancelarClick()
{
    if (CdsValor.State() == dsEdit || CdsValor.State() == dsInsert)
        CdsValor.Cancel();
    sValor = 0;
    sOK = false;
    TFrmPadrao::reject();
}
