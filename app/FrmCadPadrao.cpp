/*
 * Drives a registration form through seven actions that move DataWork between browsing and editing
 * and hand it to GravaDataSet. The constructor creates the actions from a table, and ligaBotoes
 * lets a button frame trigger the same ones, so key and click share one path. Closing by any route
 * goes through podeFechar, which refuses while an edit is pending. DataWork may be null, and the
 * handlers then do nothing to data.
 */
#include "app/FrmCadPadrao.h"

#include "data/ClientDataSet.h"
#include "data/Library.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

#include <QAction>
#include <QCloseEvent>
#include <QPushButton>

TFrmCadPadrao::TFrmCadPadrao(QWidget *parent) : TFrmPadrao(parent)
{
    struct A {
        QAction **campo;
        const char *nome;
        const char *caption;
        Qt::Key tecla;
        const char *hint;
        void (TFrmCadPadrao::*acao)();
    };
    const A acoes[] = {
        {&ActIncluir, "ActIncluir", "F2 - &Incluir", Qt::Key_F2, "Incluir um novo registro no banco de dados",
         &TFrmCadPadrao::ActIncluirExecute},
        {&ActExcluir, "ActExcluir", "F3 - &Excluir", Qt::Key_F3, "Excluir um registro do banco de dados",
         &TFrmCadPadrao::ActExcluirExecute},
        {&ActConfirmar, "ActConfirmar", "F4 - &Confirmar", Qt::Key_F4, "Confirmar o registro no banco de dados",
         &TFrmCadPadrao::ActConfirmarExecute},
        {&ActCancelar, "ActCancelar", "F5 - C&ancelar", Qt::Key_F5, "Cancelar o registro no banco de dados",
         &TFrmCadPadrao::ActCancelarExecute},
        {&ActPesquisar, "ActPesquisar", "F6 - &Pesquisar", Qt::Key_F6, "Consultar dados no banco de dados",
         &TFrmCadPadrao::ActPesquisarExecute},
        {&ActRelatorio, "ActRelatorio", "F7 - &Relatorio", Qt::Key_F7, "Imprimir relatório dos dados registrados",
         &TFrmCadPadrao::ActRelatorioExecute},
        {&ActEncerrar, "ActEncerrar", "F10 - &Encerrar", Qt::Key_F10, "Encerrar a tela de cadastro ativa",
         &TFrmCadPadrao::ActEncerrarExecute},
    };
    for (const A &a : acoes) {
        // The lambda copies the member pointer because the table is gone when the constructor
        // returns. The handlers are virtual, so the call through it reaches a derived form's
        // override.
        auto fn = a.acao;
        QAction *act = criaAcao(QString::fromLatin1(a.nome), QString::fromUtf8(a.caption), QKeySequence(a.tecla),
                                [this, fn] { (this->*fn)(); });
        act->setToolTip(QString::fromUtf8(a.hint));
        act->setStatusTip(QString::fromUtf8(a.hint));
        *a.campo = act;
    }
}

// Covers both a changed record and a newly appended one; a null DataWork counts as not editing.
bool TFrmCadPadrao::emEdicao() const
{
    return DataWork && (DataWork->State() == dsEdit || DataWork->State() == dsInsert);
}

void TFrmCadPadrao::ActIncluirExecute()
{
    if (DataWork && !emEdicao())
        DataWork->Append();
}

void TFrmCadPadrao::ActExcluirExecute()
{
    // With no dataset the question is not even asked.
    if (!DataWork || !ConfirmaMensagem(QStringLiteral("Confirma a exclusão deste registro?")))
        return;
    if (!emEdicao())
        DataWork->Delete();
    GravaDataSet(*DataWork);
}

void TFrmCadPadrao::ActConfirmarExecute()
{
    if (!DataWork)
        return;
    // Post ends the pending edit before the dataset goes to GravaDataSet, which is called even
    // when nothing was being edited.
    if (emEdicao())
        DataWork->Post();
    GravaDataSet(*DataWork);
}

void TFrmCadPadrao::ActCancelarExecute()
{
    if (!DataWork || !ConfirmaMensagem(QStringLiteral("Confirma o cancelamento dos dados informados?")))
        return;
    if (emEdicao())
        DataWork->Cancel();
    GravaDataSet(*DataWork);
}

void TFrmCadPadrao::ActEncerrarExecute()
{
    // Goes through closeEvent, so F10 is refused over a pending edit just as the window's close
    // button is.
    close();
}

bool TFrmCadPadrao::podeFechar()
{
    if (emEdicao()) {
        ShowWarning(QStringLiteral("É necessário confirmar ou cancelar os dados da OS!!!"));
        return false;
    }
    return true;
}

void TFrmCadPadrao::closeEvent(QCloseEvent *event)
{
    if (!podeFechar()) {
        // Without ignore() the window would close despite the warning.
        event->ignore();
        return;
    }
    TFrmPadrao::closeEvent(event);
}

// Esc in a QDialog calls reject() with no close event, so the check is needed here too.
void TFrmCadPadrao::reject()
{
    if (podeFechar())
        TFrmPadrao::reject();
}

void TFrmCadPadrao::ligaBotoes(QWidget *frame)
{
    const QList<QAction *> acoes = {ActIncluir, ActExcluir, ActConfirmar, ActCancelar,
                                    ActPesquisar, ActRelatorio, ActEncerrar};
    for (QAction *a : acoes) {
        // Dropping the three letters "Act" gives the button name: "ActIncluir" becomes
        // "BtnIncluir". A frame that lacks a button is accepted and that action keeps only its
        // key.
        const QString nome = QStringLiteral("Btn") + a->objectName().mid(3);
        if (auto *b = frame->findChild<QPushButton *>(nome)) {
            b->setToolTip(a->toolTip());
            connect(b, &QPushButton::clicked, a, &QAction::trigger);
        }
    }
}
