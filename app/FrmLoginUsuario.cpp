/*
 * Runs the login and holds the user lookup and password check that the release dialog also uses. A
 * confirm fetches the user's row, turns away deactivated users and rows without a password, then
 * compares the typed password. Success copies the row to sUsuario and puts the company id in the
 * global gIDEmpresa. sContador counts the confirms since the form was shown, and a failed password
 * check on the third closes it.
 */
#include "app/FrmLoginUsuario.h"
#include "data/SenhaUsuario.h"

#include "app/LibraryForms.h"
#include "platform/Dialogs.h"
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "paf/FuncoesPAFECF.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Turns typed text to upper case in place. textEdited fires for user edits and not for setText, so
// the rewrite does not call itself. setText moves the cursor to the end, hence the saved position:
// a letter typed in the middle of a name leaves the cursor there.
void maiusculas(QLineEdit *ed)
{
    QObject::connect(ed, &QLineEdit::textEdited, ed, [ed](const QString &t) {
        const QString u = t.toUpper();
        if (u != t) {
            const int pos = ed->cursorPosition();
            ed->setText(u);
            ed->setCursorPosition(pos);
        }
    });
}
} // namespace

QString transformaSenha(const QString &texto)
{
    return CriptografaTexto(texto, ChaveCriptografia());
}

// Returns a reference to a function-local static, so assigning to it swaps the lookup for the
// login and the release together.
BuscaUsuario &buscaUsuarioPadrao()
{
    static BuscaUsuario f = [](const QString &usuario) -> std::optional<UsuarioLogin> {
        // An unloaded data module and an unknown name give the same empty result, which the
        // callers treat as no such user.
        if (!DmClientes || !DmClientes->Dados_Usuarios(usuario))
            return std::nullopt;
        // The fields are copied into a plain struct, so the result no longer depends on where the
        // dataset is positioned.
        const DataSet &ds = DmClientes->CdsUsuarios;
        UsuarioLogin u;
        u.ID = ds.FieldByName(QStringLiteral("ID")).AsInteger();
        u.USUARIO = ds.FieldByName(QStringLiteral("USUARIO")).AsString();
        u.NOME_USUAIO = ds.FieldByName(QStringLiteral("NOME_USUAIO")).AsString();
        u.SENHA = ds.FieldByName(QStringLiteral("SENHA")).AsString();
        u.ATIVO = ds.FieldByName(QStringLiteral("ATIVO")).AsString();
        u.TIPO_USUARIO = ds.FieldByName(QStringLiteral("TIPO_USUARIO")).AsInteger();
        u.ID_PERFIL = ds.FieldByName(QStringLiteral("ID_PERFIL")).AsInteger();
        return u;
    };
    return f;
}

// Held like the lookup: assigning to the returned reference changes what confereSenhaUsuario calls
// to store a password.
RegravaSenha &regravaSenhaPadrao()
{
    static RegravaSenha f = [](int idUsuario, const QString &senha) { SenhaUsuario::Regrava(idUsuario, senha); };
    return f;
}

QString mensagemSemSenha(const QString &usuario, const QString &acao)
{
    // The two-argument arg fills both places in one pass, so a percent sequence inside the user
    // name is not taken for a placeholder.
    return QStringLiteral("O usuário %1 não tem senha cadastrada e não pode %2. Peça ao administrador que "
                          "cadastre uma senha para ele no cadastro de usuários.")
        .arg(usuario.trimmed(), acao);
}

bool confereSenhaUsuario(const UsuarioLogin &u, const QString &digitada)
{
    bool antiga = false;
    // Confere answers whether the password matches and sets antiga when the row still holds the
    // old form.
    if (!SenhaUsuario::Confere(digitada, u.SENHA, &antiga))
        return false;
    if (antiga) {
        // The password has already matched, so a failed store must not refuse the user. The row
        // then keeps its old form, and the next good check tries again.
        try {
            regravaSenhaPadrao()(u.ID, digitada);
        } catch (const Exception &e) {
            Log::aviso(QStringLiteral("Senha"),
                       QStringLiteral("Senha do usuário %1 não regravada: %2").arg(u.ID).arg(e.Message()));
        }
    }
    return true;
}

namespace {
// Lists id and corporate name per company; the list stays empty when the data module is absent or
// the query gives nothing.
QList<QPair<int, QString>> empresasDisponiveis()
{
    QList<QPair<int, QString>> r;
    if (DmNorvik && DmNorvik->Dados_Empresa()) {
        ClientDataSet &ds = DmNorvik->CdsEmpresa;
        for (ds.First(); !ds.Eof(); ds.Next())
            r << qMakePair(ds.FieldByName(QStringLiteral("ID")).AsInteger(),
                           ds.FieldByName(QStringLiteral("RAZAO_SOCIAL")).AsString());
        // The loop ends past the last row; this puts the dataset back on the first one for whoever
        // reads it next.
        ds.First();
    }
    return r;
}
} // namespace

void mascaraSenha(QLineEdit *ed)
{
    ed->setEchoMode(QLineEdit::Password);
    // 35 is the character code of #, shown in place of the style's usual password dot.
    ed->setStyleSheet(QStringLiteral("lineedit-password-character: 35;"));
}

TFrmLoginUsuario::TFrmLoginUsuario(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmLoginUsuario"));
    setWindowTitle(QStringLiteral("Palmetra 16 Verdance"));
    // With CustomizeWindowHint, just the hints named here apply: the window keeps its title but
    // gets no close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    auto *lay = new QVBoxLayout(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setMinimumHeight(120);
    Image1->setText(QStringLiteral("Palmetra 16"));
    lay->addWidget(Image1);

    GrpDados = new QGroupBox(this);
    GrpDados->setObjectName(QStringLiteral("GrpDados"));
    auto *g = new QGridLayout(GrpDados);
    auto *lbUsu = new QLabel(QStringLiteral("Usuário"), GrpDados);
    lbUsu->setObjectName(QStringLiteral("LbUsuario"));
    auto *lbSenha = new QLabel(QStringLiteral("Senha"), GrpDados);
    lbSenha->setObjectName(QStringLiteral("LbSenha"));
    LbEmpresa = new QLabel(QStringLiteral("Empresa"), GrpDados);
    LbEmpresa->setObjectName(QStringLiteral("LbEmpresa"));
    EdtUsuario = new QLineEdit(GrpDados);
    EdtUsuario->setObjectName(QStringLiteral("EdtUsuario"));
    maiusculas(EdtUsuario);
    EdtSenha = new QLineEdit(GrpDados);
    EdtSenha->setObjectName(QStringLiteral("EdtSenha"));
    mascaraSenha(EdtSenha);
    ComboEmpresa = new QComboBox(GrpDados);
    ComboEmpresa->setObjectName(QStringLiteral("ComboEmpresa"));
    // Widens the drop-down list alone, so long company names can be read while the closed box
    // stays narrow.
    ComboEmpresa->view()->setMinimumWidth(450);
    g->addWidget(lbUsu, 0, 0);
    g->addWidget(EdtUsuario, 0, 1);
    g->addWidget(lbSenha, 1, 0);
    g->addWidget(EdtSenha, 1, 1);
    g->addWidget(LbEmpresa, 2, 0);
    g->addWidget(ComboEmpresa, 2, 1);
    lay->addWidget(GrpDados);

    auto *botoes = new QHBoxLayout;
    botoes->addStretch(1);
    BtnConfirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    BtnConfirmar->setObjectName(QStringLiteral("BtnConfirmar"));
    BtnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    botoes->addWidget(BtnConfirmar);
    botoes->addWidget(BtnCancelar);
    lay->addLayout(botoes);
    connect(BtnConfirmar, &QPushButton::clicked, this, [this] { executa([this] { BtnConfirmarClick(); }); });
    connect(BtnCancelar, &QPushButton::clicked, this, [this] { executa([this] { BtnCancelarClick(); }); });
}

void TFrmLoginUsuario::carregaEmpresas(const QList<QPair<int, QString>> &empresas)
{
    // Marks the list as filled, so a list given before the form is shown is not replaced by
    // showEvent.
    m_empresasCarregadas = true;
    ComboEmpresa->clear();
    for (const auto &e : empresas)
        ComboEmpresa->addItem(e.second, e.first);
    // The names are the visible texts and the ids the item data, which BtnConfirmarClick reads
    // back. The first company is preselected; -1 means that nothing can be selected.
    ComboEmpresa->setCurrentIndex(empresas.isEmpty() ? -1 : 0);
}

void TFrmLoginUsuario::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    if (!m_empresasCarregadas)
        executa([this] { carregaEmpresas(empresasDisponiveis()); });
    LbEmpresa->setVisible(sSelEmpresa);
    ComboEmpresa->setVisible(sSelEmpresa);
    // The fixed height follows the visible rows: 116 with the company row, 82 without it.
    GrpDados->setFixedHeight(sSelEmpresa ? 116 : 82);
    if (!sSelEmpresa)
        gIDEmpresa = 1;
    // A new showing starts with no user accepted and the full number of attempts.
    sOK = false;
    sContador = 0;
    EdtUsuario->setFocus();
}

bool TFrmLoginUsuario::keyPreview(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QWidget *f = focusWidget();
        // Enter is handled in the three inputs only; on the buttons it is left unhandled.
        if (f == EdtUsuario || f == EdtSenha || f == ComboEmpresa) {
            return ProcessaTeclaEnter(this, e);
        }
    }
    return false;
}

void TFrmLoginUsuario::reject()
{
    // Covers Esc, which QDialog turns into reject, so a closed form never reads as a login.
    sOK = false;
    TFrmPadrao::reject();
}

void TFrmLoginUsuario::BtnConfirmarClick()
{
    // Counted before the lookup, so a confirm uses up an attempt whatever the reason for its
    // failure.
    ++sContador;
    const std::optional<UsuarioLogin> u = buscaUsuarioPadrao()(EdtUsuario->text().toUpper());
    // A deactivated user goes back to the name field at any count, before the password is looked
    // at.
    if (u && u->ATIVO.trimmed().toUpper() == QLatin1String("F")) {
        ShowWarning(QStringLiteral("Usuário Desativado. verifique!!!"));
        sOK = false;
        EdtUsuario->setFocus();
        throw EAbort();
    }
    // A row without a password (written by hand, a back office or an old database) lets nobody in;
    // the operator is told why, since no typed text would ever match it.
    if (u && SenhaUsuario::SemSenha(u->SENHA)) {
        ShowWarning(mensagemSemSenha(u->USUARIO, QStringLiteral("entrar")));
        // On attempts one and two EAbort leaves the handler with the form open; the third goes on
        // to the rejection below.
        if (sContador < 3) {
            EdtUsuario->setFocus();
            throw EAbort();
        }
        sOK = false;
        TFrmPadrao::reject();
        return;
    }
    if (u && confereSenhaUsuario(*u, EdtSenha->text())) {
        sOK = true;
        sUsuario = *u;
        // The id comes from the selected item's data. Where the choice is shown but nothing is
        // selected, gIDEmpresa keeps its value; without the choice it is company 1.
        if (sSelEmpresa && ComboEmpresa->currentIndex() >= 0)
            gIDEmpresa = ComboEmpresa->currentData().toInt();
        else if (!sSelEmpresa)
            gIDEmpresa = 1;
        accept();
        return;
    }
    // An unknown name and a wrong password share this message, so it does not reveal which names
    // exist.
    ShowWarning(QStringLiteral("Usuário ou senha inválidos. Verifique!!!"));
    if (sContador < 3) {
        EdtUsuario->setFocus();
        throw EAbort();
    }
    sOK = false;
    TFrmPadrao::reject();
}

void TFrmLoginUsuario::BtnCancelarClick()
{
    sOK = false;
    TFrmPadrao::reject();
}
