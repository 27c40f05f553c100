// The login and the supervisor release, driven by keys against a table of users.
#include "FormTestUtil.h"

#include "app/FrmLiberacao.h"
#include "app/FrmLoginUsuario.h"
#include "data/Library.h"
#include "data/SenhaUsuario.h"
#include "testing/ScriptedDialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <map>

using namespace formtest;

namespace {

// Users as stored: SENHA holds the transformed password.
class UsuariosFalsos
{
public:
    // Swaps the program's user lookup for one over this table, for as long as the object lives.
    // The lambda keeps `this`, so the object must stay in place while a form can still look a user
    // up. The last field of a row is the level: the release tests accept 0 and 1 and refuse 2. "F"
    // marks a deactivated user.
    UsuariosFalsos()
    {
        add({1, "ADMIN", "Administrador", transformaSenha("segredo"), "T", 0});
        add({2, "MARIA", "Maria da Silva", transformaSenha("1234"), "T", 1});
        add({3, "JOSE", "José Operador", transformaSenha("abcd"), "T", 2});
        add({4, "ANTIGO", "Antigo Supervisor", transformaSenha("velha"), "F", 1});
        add({5, "VAZIO", "Sem Senha", transformaSenha(""), "T", 2});
        // Saved before the replacement below; the other way round the destructor would put back a
        // lambda pointing at a dead object.
        m_anterior = buscaUsuarioPadrao();
        buscaUsuarioPadrao() = [this](const QString &u) -> std::optional<UsuarioLogin> {
            // Noted before the search, so a name that isn't found is recorded too, and an empty
            // list proves that no lookup took place.
            consultas << u;
            // An exact match on upper-case keys: a name typed in lower case is found only if the
            // form has converted it first.
            auto it = m_usuarios.find(u);
            if (it == m_usuarios.end())
                return std::nullopt;
            return it->second;
        };
    }
    ~UsuariosFalsos() { buscaUsuarioPadrao() = m_anterior; }
    QStringList consultas;

private:
    void add(const UsuarioLogin &u) { m_usuarios[u.USUARIO] = u; }
    std::map<QString, UsuarioLogin> m_usuarios;
    BuscaUsuario m_anterior;
};

const QString INVALIDO = QStringLiteral("Usuário ou senha inválidos. Verifique!!!");

// Fills in the login and confirms it by keys alone, passing through the company list. It returns
// void because the ASSERT macros need that; a failed one leaves this helper but not the test that
// called it.
void confirmaLogin(QWidget *w, const QString &usuario, const QString &senha)
{
    digita(w, "EdtUsuario", usuario);
    digita(w, "EdtSenha", senha, false);
    QTest::keyClick(filho<QLineEdit>(w, "EdtSenha"), Qt::Key_Return);   // to the company list
    enter(w);                                                           // to Confirmar
    // The focus is checked before the last Return, so a change in the tab order shows up here and
    // not as a Return pressed on some other widget.
    QWidget *f = w->focusWidget();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->objectName(), "BtnConfirmar");
    QTest::keyClick(f, Qt::Key_Return);
}

} // namespace

TEST(Login, ThreeWrongPasswordsEndTheLoginAfterTheThirdMessage)
{
    ScriptedDialogs dlg;
    UsuariosFalsos usuarios;
    TFrmLoginUsuario login;
    login.carregaEmpresas({{1, "EMPRESA UM"}});
    auto tentativa = [&](QWidget *w) { confirmaLogin(w, "MARIA", "errada"); };
    // Registered before exec(), which blocks until the dialog closes; the keys have to come from
    // inside its event loop.
    quandoModal([&](QWidget *w) {
        tentativa(w);
        EXPECT_TRUE(w->isVisible());
        tentativa(w);
        EXPECT_TRUE(w->isVisible());
        // No visibility check follows and nothing here closes the window: the third failure itself
        // must end the dialog for exec() to return.
        tentativa(w);
    });
    login.exec();
    EXPECT_FALSE(login.sOK);
    EXPECT_EQ(login.sContador, 3);
    EXPECT_EQ(dlg.texts(), (std::vector<QString>{INVALIDO, INVALIDO, INVALIDO}));
}

TEST(Login, LowerCaseNameMatchesAndTheChosenCompanyIsKept)
{
    ScriptedDialogs dlg;
    UsuariosFalsos usuarios;
    // Starts from a value that is neither of the two companies, so the 7 expected at the end can
    // only come from the choice made in the list.
    gIDEmpresa = 0;
    TFrmLoginUsuario login;
    login.carregaEmpresas({{1, "EMPRESA UM"}, {7, "EMPRESA SETE"}});
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Palmetra 16 Verdance");
        auto *combo = filho<QComboBox>(w, "ComboEmpresa");
        combo->setCurrentIndex(1);
        digita(w, "EdtUsuario", "maria");
        EXPECT_EQ(filho<QLineEdit>(w, "EdtUsuario")->text(), "MARIA");
        digita(w, "EdtSenha", "1234", false);
        QTest::keyClick(filho<QLineEdit>(w, "EdtSenha"), Qt::Key_Return);
        enter(w);
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    });
    login.exec();
    EXPECT_TRUE(login.sOK);
    EXPECT_EQ(login.sUsuario.ID, 2);
    EXPECT_EQ(gIDEmpresa, 7);
    // One lookup for the whole login, made with the converted name.
    EXPECT_EQ(usuarios.consultas, QStringList{"MARIA"});
    EXPECT_EQ(dlg.count(), 0);
}

TEST(Login, DeactivatedUserCountsButNeverClosesTheLogin)
{
    ScriptedDialogs dlg;
    UsuariosFalsos usuarios;
    TFrmLoginUsuario login;
    login.carregaEmpresas({{1, "EMPRESA UM"}});
    quandoModal([&](QWidget *w) {
        // One try more than the three that end a login with wrong passwords. The password is right
        // here, so the refusal comes from the deactivated state alone: the counter reaches 4 and
        // the window stays open.
        for (int i = 0; i < 4; ++i)
            confirmaLogin(w, "ANTIGO", "velha");
        EXPECT_TRUE(w->isVisible());
        // These refusals leave the dialog open, so it has to be cancelled for exec() to return.
        QTest::keyClick(filho<QPushButton>(w, "BtnCancelar"), Qt::Key_Space);
    });
    login.exec();
    EXPECT_FALSE(login.sOK);
    EXPECT_EQ(login.sContador, 4);
    ASSERT_EQ(dlg.count(), 4);
    EXPECT_EQ(dlg.last().text, "Usuário Desativado. verifique!!!");
    EXPECT_EQ(dlg.last().kind, DlgKind::Warning);
}

TEST(Login, WithoutCompanyChoiceTheCompanyIsOneAndAnEmptyPasswordNeverLetsIn)
{
    const QString semSenha = "O usuário VAZIO não tem senha cadastrada e não pode entrar. Peça ao administrador "
                             "que cadastre uma senha para ele no cadastro de usuários.";
    ScriptedDialogs dlg;
    UsuariosFalsos usuarios;
    // Neither 1 nor the 5 of the loaded company: the final 1 shows that the login sets the company
    // itself when no choice is offered.
    gIDEmpresa = 9;
    TFrmLoginUsuario login;
    login.sSelEmpresa = false;
    login.carregaEmpresas({{5, "EMPRESA CINCO"}});
    // Clears the password field explicitly, so nothing left from the previous user can be taken as
    // typed.
    auto semDigitar = [](QWidget *w, const char *usuario) {
        digita(w, "EdtUsuario", usuario);
        filho<QLineEdit>(w, "EdtSenha")->clear();
        QTest::keyClick(filho<QLineEdit>(w, "EdtSenha"), Qt::Key_Return);
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    };
    quandoModal([&](QWidget *w) {
        EXPECT_FALSE(filho<QComboBox>(w, "ComboEmpresa")->isVisible());
        EXPECT_FALSE(filho<QLabel>(w, "LbEmpresa")->isVisible());
        EXPECT_EQ(filho<QGroupBox>(w, "GrpDados")->height(), 82);
        semDigitar(w, "MARIA");   // a user with a password, the field left empty
        EXPECT_TRUE(w->isVisible());
        semDigitar(w, "VAZIO");   // stored empty, typed empty: still refused, and told why
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->focusWidget()->objectName(), "EdtUsuario");
        // The two refusals before this stay below the limit of three, so a valid user can still
        // get in on the third try.
        confirmaLogin(w, "MARIA", "1234");
    });
    login.exec();
    EXPECT_TRUE(login.sOK);
    EXPECT_EQ(login.sUsuario.USUARIO, "MARIA");
    EXPECT_EQ(gIDEmpresa, 1);
    EXPECT_EQ(dlg.texts(), (std::vector<QString>{INVALIDO, semSenha}));
    EXPECT_EQ(dlg.last().kind, DlgKind::Warning);
}

// Rows without a password come from SQL typed by hand or a back office: null reads as empty,
// blanks as well; none of them lets anyone in, whatever is typed, and the third try ends the login.
TEST(Login, AUserStoredWithoutPasswordNeverLogsIn)
{
    // Null, empty and blank are separate cases for QString. The trace shows the size, so null and
    // empty both appear as 0 and the blanks as 3.
    for (const QString armazenada : {QString(), QString(""), QString("   ")}) {
        SCOPED_TRACE(armazenada.size());
        ScriptedDialogs dlg;
        // A copy of the current lookup, put back by hand because this test doesn't use
        // UsuariosFalsos. It is restored right after exec(), before the ASSERT that could leave
        // the test early, since the replacement refers to locals of this loop.
        const BuscaUsuario busca = buscaUsuarioPadrao();
        buscaUsuarioPadrao() = [&](const QString &u) -> std::optional<UsuarioLogin> {
            if (u != "NULO")
                return std::nullopt;
            return UsuarioLogin{6, "NULO", "Sem Senha", armazenada, "T", 0};
        };
        TFrmLoginUsuario login;
        login.carregaEmpresas({{1, "EMPRESA UM"}});
        quandoModal([&](QWidget *w) {
            // Nothing typed, blanks that equal one of the stored values, and a real character: a
            // plain comparison would let some of these pairs match.
            confirmaLogin(w, "NULO", "");
            confirmaLogin(w, "NULO", "   ");
            confirmaLogin(w, "NULO", "x");
        });
        login.exec();
        buscaUsuarioPadrao() = busca;
        EXPECT_FALSE(login.sOK);
        ASSERT_EQ(dlg.count(), 3);
        EXPECT_TRUE(dlg.last().text.startsWith("O usuário NULO não tem senha cadastrada"));
    }
}

namespace {
// One run of the release form: the attempts in order, the expected outcome and the messages in the
// order shown. idUsuario is the user who released, or 0 when the release is refused.
struct CasoLiberacao {
    const char *nome;
    QStringList usuarios, senhas;   // one attempt per pair
    bool liberado;
    int idUsuario;
    QStringList mensagens;
};
} // namespace

TEST(Liberacao, LevelsPasswordsInactiveUsersAndTheAttemptLimit)
{
    const QString naoEncontrado = "Usuário não encontrado. Tente novamente!";
    const QString senhaInvalida = "Senha Inválida. Tente novamente!";
    const QString nivel = "A liberação deve ser realizada por um administrador ou supervisor!";
    const QString desativado = "Usuário Desativado. verifique!!!";
    // Refusals differ in weight. A right password at operator level closes the form at once, after
    // one message. An unknown name, a wrong password and a deactivated user each use up one of
    // three attempts, so in the last case ADMIN's correct password is never typed.
    const CasoLiberacao casos[] = {
        {"supervisor", {"maria"}, {"1234"}, true, 2, {}},
        {"administrador after a typo", {"ADMIN", "ADMIN"}, {"x", "segredo"}, true, 1, {senhaInvalida}},
        {"operator level", {"JOSE"}, {"abcd"}, false, 0, {nivel}},
        {"inactive supervisor", {"ANTIGO", "MARIA"}, {"velha", "1234"}, true, 2, {desativado}},
        {"three failures end it", {"NINGUEM", "MARIA", "ANTIGO", "ADMIN"}, {"", "x", "velha", "segredo"}, false, 0,
         {naoEncontrado, senhaInvalida, desativado}},
    };
    for (const CasoLiberacao &c : casos) {
        SCOPED_TRACE(c.nome);
        ScriptedDialogs dlg;
        UsuariosFalsos usuarios;
        TFrmLiberacao lib;
        quandoModal([&](QWidget *w) {
            EXPECT_EQ(w->windowTitle(), "Liberação");
            // Stops as soon as the form closes, whether by a release or by a refusal; later pairs
            // of the case are then left unused.
            for (int i = 0; i < c.usuarios.size() && w->isVisible(); ++i) {
                digita(w, "EdtUsuario", c.usuarios[i]);
                EXPECT_EQ(w->focusWidget()->objectName(), "EdtSenha");
                digita(w, "EdtSenha", c.senhas[i]);
            }
            if (w->isVisible())
                ADD_FAILURE() << "release still open";
        });
        lib.exec();
        EXPECT_EQ(lib.sOk, c.liberado);
        EXPECT_EQ(lib.sIDUsuario, c.idUsuario);
        EXPECT_EQ(QStringList(dlg.texts().begin(), dlg.texts().end()), c.mensagens);
    }
}

// A release proves a password like the login: a row stored the old reversible way is re-stored
// hashed at its first good check; a user without a password releases nothing.
TEST(Liberacao, OldPasswordsAreStoredAnewAndAnEmptyPasswordNeverReleases)
{
    const QString senhaInvalida = "Senha Inválida. Tente novamente!";
    const QString semSenha = "O usuário SEMSENHA não tem senha cadastrada e não pode liberar. Peça ao administrador "
                             "que cadastre uma senha para ele no cadastro de usuários.";
    // MARIA's row holds the transformed password, so her first good check yields "2:1234". HASH
    // already holds a hash and is released with nothing stored. SEMSENHA has level 0, so its
    // refusal comes from the missing password and not from the level.
    struct Caso {
        const char *nome;
        QString usuario, senha;
        bool liberado;
        QStringList regravadas;   // "id:password"
        QStringList mensagens;
    } casos[] = {
        {"old transform, supervisor", "MARIA", "1234", true, {"2:1234"}, {}},
        {"wrong password stores nothing", "MARIA", "x", false, {}, {senhaInvalida, senhaInvalida, senhaInvalida}},
        {"no stored password, admin level", "SEMSENHA", "", false, {}, {semSenha, semSenha, semSenha}},
        {"password stored, field empty", "HASH", "", false, {}, {senhaInvalida, senhaInvalida, senhaInvalida}},
        {"already hashed", "HASH", "forte", true, {}, {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ScriptedDialogs dlg;
        // Must come before the copy of the lookup below: that copy is then this table's lambda,
        // which still answers for MARIA. On the way out the copy is put back first, and the
        // destructor then restores the lookup from before the test.
        UsuariosFalsos usuarios;
        QStringList regravadas;
        const RegravaSenha anterior = regravaSenhaPadrao();
        // Records the id and the password as handed over, in plain text, in place of storing them.
        regravaSenhaPadrao() = [&](int id, const QString &senha) { regravadas << QStringLiteral("%1:%2").arg(id).arg(senha); };
        const BuscaUsuario busca = buscaUsuarioPadrao();
        buscaUsuarioPadrao() = [&](const QString &u) -> std::optional<UsuarioLogin> {
            if (u == "SEMSENHA")
                return UsuarioLogin{8, "SEMSENHA", "Sem Senha", transformaSenha(""), "T", 0};
            if (u == "HASH")
                return UsuarioLogin{9, "HASH", "Supervisor", SenhaUsuario::Hash("forte"), "T", 1};
            return busca(u);
        };
        TFrmLiberacao lib;
        quandoModal([&](QWidget *w) {
            // Repeats the same pair: a good one closes the form at the first pass, a bad one runs
            // to the third and gives three equal messages.
            for (int i = 0; i < 3 && w->isVisible(); ++i) {
                digita(w, "EdtUsuario", c.usuario);
                digita(w, "EdtSenha", c.senha);
            }
        });
        lib.exec();
        buscaUsuarioPadrao() = busca;
        regravaSenhaPadrao() = anterior;
        EXPECT_EQ(lib.sOk, c.liberado);
        EXPECT_EQ(regravadas, c.regravadas);
        EXPECT_EQ(QStringList(dlg.texts().begin(), dlg.texts().end()), c.mensagens);
    }
}

TEST(Login, AnOldPasswordIsStoredAnewHashedAtTheLogin)
{
    ScriptedDialogs dlg;
    UsuariosFalsos usuarios;
    QStringList regravadas;
    const RegravaSenha anterior = regravaSenhaPadrao();
    // The same recorder as in the release test; ADMIN is user 1 with a transformed password, so
    // one good login must hand over exactly "1:segredo".
    regravaSenhaPadrao() = [&](int id, const QString &senha) { regravadas << QStringLiteral("%1:%2").arg(id).arg(senha); };
    TFrmLoginUsuario login;
    login.carregaEmpresas({{1, "EMPRESA UM"}});
    quandoModal([&](QWidget *w) { confirmaLogin(w, "ADMIN", "segredo"); });
    login.exec();
    regravaSenhaPadrao() = anterior;
    EXPECT_TRUE(login.sOK);
    EXPECT_EQ(regravadas, QStringList{"1:segredo"});
}

TEST(Liberacao, EscRefuses)
{
    ScriptedDialogs dlg;
    UsuariosFalsos usuarios;
    TFrmLiberacao lib;
    quandoModal([&](QWidget *w) {
        // Only the name is entered before Esc. The empty list of lookups checked at the end shows
        // that leaving the name field does not search for the user.
        digita(w, "EdtUsuario", "MARIA");
        QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
    });
    lib.exec();
    EXPECT_FALSE(lib.sOk);
    EXPECT_EQ(lib.sIDUsuario, 0);
    EXPECT_TRUE(usuarios.consultas.isEmpty());
}
