/*
 * Collects the brand, operation and transaction number of a card payment and lets the operator
 * confirm once brand and number are filled. The brands are read from the database at each showing,
 * and the list starts with none chosen. The outcome is held in sOK: it is set just before
 * accepting and cleared by the ways of cancelling, so the caller can trust it over the field
 * contents.
 */
#include "sale/FrmDadosPOS.h"

#include "app/LibraryForms.h"
#include "data/DmNorvik.h"
#include "platform/Dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmDadosPOS::TFrmDadosPOS(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmDadosPOS"));
    setWindowTitle(QStringLiteral("Informar Dados Cartão POS"));
    auto *lay = new QVBoxLayout(this);
    // The field arrives without a parent. The group box becomes its owner and the window owns the
    // box, so both go with the window.
    auto grupo = [&](QGroupBox *&g, const char *nome, const QString &titulo, QWidget *w) {
        g = new QGroupBox(titulo, this);
        g->setObjectName(QString::fromLatin1(nome));
        auto *gl = new QVBoxLayout(g);
        w->setParent(g);
        gl->addWidget(w);
        lay->addWidget(g);
    };
    CbxBandeiras = new QComboBox;
    CbxBandeiras->setObjectName(QStringLiteral("CbxBandeiras"));
    CbxTipoOperacao = new QComboBox;
    CbxTipoOperacao->setObjectName(QStringLiteral("CbxTipoOperacao"));
    CbxTipoOperacao->addItems({QStringLiteral("Credito"), QStringLiteral("Debito")});
    CbxTipoOperacao->setCurrentIndex(0);
    EdtNSU = new QLineEdit;
    EdtNSU->setObjectName(QStringLiteral("EdtNSU"));
    grupo(GroupBox1, "GroupBox1", QStringLiteral(" Bandeira "), CbxBandeiras);
    grupo(GroupBox2, "GroupBox2", QStringLiteral(" Tipo de Operação "), CbxTipoOperacao);
    grupo(GroupBox3, "GroupBox3", QStringLiteral(" Número da Transação "), EdtNSU);
    BtnOk = new QPushButton(QStringLiteral("OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setAutoDefault(false);
    lay->addWidget(BtnOk);
    connect(BtnOk, &QPushButton::clicked, this, [this] { executa([this] { BtnOkClick(); }); });
    sOK = false;
}

void TFrmDadosPOS::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    executa([this] {
        CbxBandeiras->clear();
        if (DmNorvik) {
            DmNorvik->Dados_Bandeiras();
            const DataSet &b = DmNorvik->CdsBandeiras;
            const Field &codigo = b.FieldByName(QStringLiteral("CODIGO"));
            const Field &descricao = b.FieldByName(QStringLiteral("DESCRICAO"));
            // Reads the rows by index without moving the dataset's cursor. The brand's code
            // travels as the item's data beside the trimmed description.
            for (int r = 0; r < b.rowCount(); ++r)
                CbxBandeiras->addItem(b.valueAt(r, descricao).toString().trimmed(), b.valueAt(r, codigo));
        }
        // No brand is preselected, so the operator has to pick one before OK accepts.
        CbxBandeiras->setCurrentIndex(-1);
    });
    // The brand first: Down picks one at once.
    CbxBandeiras->setFocus();
}

// Escape is handled here for the operation and number fields; in the three fields the other keys
// go to ProcessaTeclaEnter.
bool TFrmDadosPOS::keyPreview(QKeyEvent *e)
{
    QWidget *f = focusWidget();
    if (e->key() == Qt::Key_Escape && (f == CbxTipoOperacao || f == EdtNSU)) {
        sOK = false;
        TFrmPadrao::reject();
        return true;
    }
    if (f == CbxBandeiras || f == CbxTipoOperacao || f == EdtNSU)
        return ProcessaTeclaEnter(this, e);
    return false;
}

void TFrmDadosPOS::reject()
{
    sOK = false;
    TFrmPadrao::reject();
}

// Both texts are trimmed, so a number made of spaces counts as missing. After the warning the
// window stays open with sOK untouched.
void TFrmDadosPOS::BtnOkClick()
{
    if (!CbxBandeiras->currentText().trimmed().isEmpty() && !EdtNSU->text().trimmed().isEmpty()) {
        sOK = true;
        accept();
        return;
    }
    ShowWarning(QStringLiteral("É necessário informar a bandeira e o Número da transação!"));
    CbxBandeiras->setFocus();
}
