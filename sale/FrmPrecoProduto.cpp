/*
 * Looks a product up in the produtos table and shows its description and sale price in two
 * read-only fields. The search hangs on the code field losing the focus: eventFilter sees the
 * focus-out and runs EdtCodigoExit through executa, while keyPreview hands Enter in that field to
 * ProcessaTeclaEnter. The result lives only in the fields, and the database is only read.
 */
#include "sale/FrmPrecoProduto.h"

#include "app/LibraryForms.h"
#include "app/MenuFiscalAtalho.h"
#include "data/LibraryText.h"
#include "data/SqlQuery.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"

#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TFrmPrecoProduto::TFrmPrecoProduto(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmPrecoProduto"));
    setWindowTitle(QStringLiteral("Consulta de preço"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    setMinimumWidth(640);
    auto *lay = new QVBoxLayout(this);
    QFont grande = font();
    grande.setPixelSize(24);
    // Takes the member pointer by reference, so the same call creates the edit, stores it in the
    // form and stacks it below its label.
    auto campo = [&](QLineEdit *&e, const char *nome, const QString &rotulo, bool somenteLeitura) {
        auto *l = new QLabel(rotulo, this);
        l->setFont(grande);
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nome));
        e->setFont(grande);
        e->setReadOnly(somenteLeitura);
        lay->addWidget(l);
        lay->addWidget(e);
    };
    campo(EdtCodigo, "EdtCodigo", QStringLiteral("Código do produto"), false);
    campo(EdtDescricao, "EdtDescricao", QStringLiteral("Descrição"), true);
    campo(EdtPreco, "EdtPreco", QStringLiteral("Preço"), true);
    // Without this filter the form would not see the field's focus-out, and no search would ever
    // run.
    EdtCodigo->installEventFilter(this);
    ActMenuFiscal = criaAcao(QStringLiteral("ActMenuFiscal"), QStringLiteral("Menu Fiscal"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), [] { AtalhoMenuFiscal(); });
}

bool TFrmPrecoProduto::keyPreview(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && focusWidget() == EdtCodigo)
        return ProcessaTeclaEnter(this, e);
    return false;
}

bool TFrmPrecoProduto::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdtCodigo && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason r = static_cast<QFocusEvent *>(event)->reason();
        // A window switch or a popup menu also sends FocusOut although the operator has not left
        // the field; these two reasons must not start a search.
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            executa([this] { EdtCodigoExit(); });
    }
    // The event still goes on to the base class, so the edit handles its own focus-out as usual.
    return TFrmPadrao::eventFilter(watched, event);
}

void TFrmPrecoProduto::EdtCodigoExit()
{
    const QString codigo = EdtCodigo->text().trimmed();
    // Leaving an empty field returns before the clearing below, so the last product found stays on
    // display.
    if (codigo.isEmpty())
        return;
    // Cleared before the search, so a code that is not found cannot stand beside the previous
    // product's price.
    EdtDescricao->clear();
    EdtPreco->clear();
    SqlQuery q;
    q.Name = QStringLiteral("QryPrecoProduto");
    bool achou = false;
    // The trimmed length alone picks the key: "123456" is searched as id 123456, while "1234567"
    // becomes the EAN "0000001234567".
    if (codigo.length() < 7) {
        // A short code is a product id; one that is no number finds nothing.
        bool numero = false;
        const int id = codigo.toInt(&numero);
        if (numero) {
            q.setSQL(QStringLiteral("select ean13, descricao, preco_venda from produtos where id = :pID"));
            q.ParamByName(QStringLiteral("pID")).setAsInteger(id);
            q.Open();
            achou = !q.IsEmpty();
        }
    } else {
        // Codes of 13 characters or more are searched as typed. The field then shows the padded
        // text, so the operator sees the code that was really looked up.
        const QString ean = codigo.length() < 13 ? PreencheZerosEsquerda(codigo, 13) : codigo;
        EdtCodigo->setText(ean);
        q.setSQL(QStringLiteral("select ean13, descricao, preco_venda from produtos where ean13 = :pEAN13"));
        q.ParamByName(QStringLiteral("pEAN13")).setAsString(ean);
        q.Open();
        achou = !q.IsEmpty();
    }
    if (!achou) {
        ShowWarning(QStringLiteral("Produto não encontrado no cadastro. Verifique!!!"));
        return;
    }
    EdtDescricao->setText(q.FieldByName(QStringLiteral("descricao")).AsString());
    EdtPreco->setText(QStringLiteral("R$") + FormatFloat(QStringLiteral("0.00"),
                                                         q.FieldByName(QStringLiteral("preco_venda")).AsFloat()));
}
