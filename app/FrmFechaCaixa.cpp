/*
 * Collects the four amounts of a cash closing and hands them to the caller as numbers. The
 * constructor builds the fields from one table and routes both buttons through executa. The
 * confirm step parses the four texts before it stores a result, so the public amounts never mix
 * new and old values; the cancel step clears them. The caller reads the amounts after the dialog
 * ends.
 */
#include "app/FrmFechaCaixa.h"

#include "app/FrameConfirmaCancela.h"
#include "app/MenuFiscalAtalho.h"
#include "app/LibraryForms.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <QAction>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmFechaCaixa::TFrmFechaCaixa(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmFechaCaixa"));
    setWindowTitle(QStringLiteral("Fechamento de Caixa"));
    auto *lay = new QVBoxLayout(this);
    auto *grade = new QGridLayout;
    struct C {
        QLineEdit **campo;
        const char *nome;
        const char *rotulo;
    };
    // The row order here gives the grid position and, since Qt tabs in creation order, also the
    // tab order. The member's address lets the loop store the widget it has just made.
    const C campos[] = {{&DbDinheiro, "DbDinheiro", "VALOR EM DINHEIRO"},
                        {&DbCartao, "DbCartao", "VALOR EM CARTAO"},
                        {&DbCheque, "DbCheque", "VALOR EM CHEQUE"},
                        {&DbOutros, "DbOutros", "OUTROS VALORES"}};
    int linha = 0;
    for (const C &c : campos) {
        auto *lb = new QLabel(QString::fromLatin1(c.rotulo), this);
        auto *ed = new QLineEdit(FormatFloat(QStringLiteral("0.00"), 0), this);
        ed->setObjectName(QString::fromLatin1(c.nome));
        ed->setAlignment(Qt::AlignRight);
        grade->addWidget(lb, linha, 0);
        grade->addWidget(ed, linha, 1);
        ++linha;
        *c.campo = ed;
    }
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

void TFrmFechaCaixa::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    // Focus and selection together make the first typed digit replace the initial 0.00.
    DbDinheiro->setFocus();
    DbDinheiro->selectAll();
}

bool TFrmFechaCaixa::keyPreview(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter is taken over just for line edits; on a button it is reported as unhandled, so the
        // button can still react to it.
        if (qobject_cast<QLineEdit *>(focusWidget())) {
            return ProcessaTeclaEnter(this, e);
        }
    }
    return false;
}

void TFrmFechaCaixa::BtnConfirmarClick()
{
    double v[4] = {};
    QLineEdit *eds[4] = {DbDinheiro, DbCartao, DbCheque, DbOutros};
    for (int i = 0; i < 4; ++i) {
        const QString t = eds[i]->text().trimmed();
        // An empty field is skipped and keeps the 0 that v was initialised with. A text that does
        // not parse gets the focus, and EAbort leaves before the amounts are stored or the dialog
        // is accepted.
        if (!t.isEmpty() && !TryStrToFloat(t, v[i])) {
            ShowWarning(QStringLiteral("O Valor informado é inválido!"));
            eds[i]->setFocus();
            eds[i]->selectAll();
            throw EAbort();
        }
    }
    sDinheiro = v[0];
    sCartao = v[1];
    sCheque = v[2];
    sOutros = v[3];
    accept();
}

void TFrmFechaCaixa::BtnCancelarClick()
{
    sDinheiro = sCartao = sCheque = sOutros = 0;
    reject();
}
