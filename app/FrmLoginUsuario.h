#pragma once
#include "app/FrmPadrao.h"

#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The user row the login and the release check.
struct UsuarioLogin {
    int ID = 0;
    QString USUARIO;
    QString NOME_USUAIO;
    QString SENHA;
    QString ATIVO;
    int TIPO_USUARIO = 0;
    int ID_PERFIL = 0;   // kept while the operator stays logged in
};

// Looks a user up by upper-cased login name and, on success, leaves the users dataset positioned
// on it. Replaceable in tests that need no database.
using BuscaUsuario = std::function<std::optional<UsuarioLogin>(const QString &usuario)>;
BuscaUsuario &buscaUsuarioPadrao();
// The transform of stored user passwords (its own inverse).
QString transformaSenha(const QString &texto);
// Stores a password hashed for the user (a row still holding the old transform, after a good
// check). Replaceable in tests that need no database.
using RegravaSenha = std::function<void(int idUsuario, const QString &senha)>;
RegravaSenha &regravaSenhaPadrao();
// The check of a typed password against the user's row; a row still holding the old transform
// is re-stored hashed at the first good check (a failure to store it is only logged).
bool confereSenhaUsuario(const UsuarioLogin &u, const QString &digitada);
// What a user without a stored password is told: acao is "entrar" or "liberar".
QString mensagemSemSenha(const QString &usuario, const QString &acao);

// Start-up login: company choice and three attempts.
class TFrmLoginUsuario : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmLoginUsuario(QWidget *parent = nullptr);

    bool sOK = false;
    bool sSelEmpresa = true;
    int sContador = 0;
    // The user who logged in (valid when sOK).
    UsuarioLogin sUsuario;

    // Companies of the list (id, corporate name); filled from TDmNorvik's companies when shown.
    void carregaEmpresas(const QList<QPair<int, QString>> &empresas);

    QLabel *Image1 = nullptr;
    QGroupBox *GrpDados = nullptr;
    QLabel *LbEmpresa = nullptr;
    QLineEdit *EdtUsuario = nullptr;
    QLineEdit *EdtSenha = nullptr;
    QComboBox *ComboEmpresa = nullptr;
    QPushButton *BtnConfirmar = nullptr;
    QPushButton *BtnCancelar = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    void reject() override;

private:
    void BtnConfirmarClick();
    void BtnCancelarClick();
    bool m_empresasCarregadas = false;
};
