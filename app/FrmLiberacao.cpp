/*
 * Lets a second person authorise an operation by typing a user name and password. Enter in the
 * password field starts the check in EdtSenhaEnter, which uses the same user lookup and password
 * check as the login. The caller reads sOk and sIDUsuario after exec. Refused names and passwords
 * go through falhou, which counts them and finally rejects the dialog.
 */
#include "app/FrmLiberacao.h"

#include "app/FrmLoginUsuario.h"
#include "app/LibraryForms.h"
#include "data/SenhaUsuario.h"
#include "platform/Dialogs.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Defined in the login form's source and not declared in its header, so the signature here must
// match that definition.
void mascaraSenha(QLineEdit *ed);

TFrmLiberacao::TFrmLiberacao(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmLiberacao"));
    setWindowTitle(QStringLiteral("Liberação"));
    auto *lay = new QVBoxLayout(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    lay->addWidget(Image1);
    auto *g = new QGridLayout;
    auto *lbUsu = new QLabel(QStringLiteral("Usuário"), this);
    auto *lbSenha = new QLabel(QStringLiteral("Senha"), this);
    EdtUsuario = new QLineEdit(this);
    EdtUsuario->setObjectName(QStringLiteral("EdtUsuario"));
    EdtSenha = new QLineEdit(this);
    EdtSenha->setObjectName(QStringLiteral("EdtSenha"));
    mascaraSenha(EdtSenha);
    g->addWidget(lbUsu, 0, 0);
    g->addWidget(EdtUsuario, 0, 1);
    g->addWidget(lbSenha, 1, 0);
    g->addWidget(EdtSenha, 1, 1);
    lay->addLayout(g);
    sOk = false;
    sIDUsuario = 0;
}

void TFrmLiberacao::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    EdtUsuario->setFocus();
}

void TFrmLiberacao::reject()
{
    // Esc anywhere on the form.
    sOk = false;
    sIDUsuario = 0;
    TFrmPadrao::reject();
}

bool TFrmLiberacao::keyPreview(QKeyEvent *e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    // Enter in the password field runs the check, so this form needs no confirm button.
    if (focusWidget() == EdtSenha) {
        EdtSenhaEnter();
        return true;
    }
    if (focusWidget() == EdtUsuario) {
        return ProcessaTeclaEnter(this, e);
    }
    return false;
}

void TFrmLiberacao::falhou(QLineEdit *foco)
{
    // The count rises before the comparison: with a limit of 3, failures one and two return to the
    // field and the third rejects.
    if (++sTentativas >= MaxTentativas) {
        reject();
        return;
    }
    foco->setFocus();
    foco->selectAll();
}

void TFrmLiberacao::EdtSenhaEnter()
{
    // The name is upper-cased because the lookup expects it that way.
    const std::optional<UsuarioLogin> u = buscaUsuarioPadrao()(EdtUsuario->text().toUpper());
    if (!u) {
        ShowWarning(QStringLiteral("Usuário não encontrado. Tente novamente!"));
        falhou(EdtUsuario);
        return;
    }
    // A deactivated user may not release anything, whatever the level.
    if (u->ATIVO.trimmed().toUpper() == QLatin1String("F")) {
        ShowWarning(QStringLiteral("Usuário Desativado. verifique!!!"));
        falhou(EdtUsuario);
        return;
    }
    // Tested before the typed password, so the operator learns the real reason. It still uses up
    // an attempt.
    if (SenhaUsuario::SemSenha(u->SENHA)) {
        ShowWarning(mensagemSemSenha(u->USUARIO, QStringLiteral("liberar")));
        falhou(EdtUsuario);
        return;
    }
    // Without a password nobody can stand for a release: an empty field never releases.
    if (EdtSenha->text().isEmpty() || !confereSenhaUsuario(*u, EdtSenha->text())) {
        ShowWarning(QStringLiteral("Senha Inválida. Tente novamente!"));
        falhou(EdtSenha);
        return;
    }
    // Types 0 and 1 may release; type 2 and above fall through to the refusal below.
    if (u->TIPO_USUARIO < 2) {
        sOk = true;
        sIDUsuario = u->ID;
        TFrmPadrao::accept();
        return;
    }
    // The password was right but the user's type is not enough: the dialog ends at once, without
    // using the remaining attempts.
    ShowWarning(QStringLiteral("A liberação deve ser realizada por um administrador ou supervisor!"));
    sOk = false;
    sIDUsuario = 0;
    TFrmPadrao::reject();
}
