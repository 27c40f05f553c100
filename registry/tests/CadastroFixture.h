/*
 * Gives each test a seeded database, the four data modules behind their global pointers and a set
 * of helpers. produto writes a row directly and linhas reads results back as text, so a test can
 * compare what a form stored. The free functions drive windows with key events and not with
 * setters, because the forms react to focus changes and typed text. They activate the window
 * first, and tecla sends its key to whichever control has the focus.
 */
#pragma once
// A fresh database with one company (SP), the states and a few municipalities and NCM codes;
// the data modules on it and the scripted dialogs installed.
#include "app/tests/FormTestUtil.h"

#include "data/DmAuxiliar.h"
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "platform/Paths.h"
#include "registry/Cadastros.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>

class CadastroTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, since the inserts below use its connection.
        DatabaseTest::SetUp();
        // The full municipality code joins the state and city parts: 35 and 50308 give 3550308.
        // City 04557 exists under state 33 alone, so 3504557 is a code that matches no row here.
        const char *seed[] = {
            "insert into empresa (id, razao_social, uf) values (1, 'EMPRESA TESTE LTDA', 'SP')",
            "insert into empresa (id, razao_social, uf) values (2, 'FILIAL CENTRO LTDA', 'SP')",
            "insert into config (id_empresa) values (1)",
            "insert into dados_pdv (caixa, descricao, ativo, idempresa) values ('001', 'CAIXA 1', 'T', 1)",
            "insert into cod_uf_ibge (codigo, uf, descricao) values ('35', 'SP', 'SAO PAULO')",
            "insert into cod_uf_ibge (codigo, uf, descricao) values ('33', 'RJ', 'RIO DE JANEIRO')",
            "insert into cod_mun_ibge (cod_uf, cod_municipio, uf, municipio, uf_sigla) values ('35', '50308', 'SAO PAULO', 'SAO PAULO', 'SP')",
            "insert into cod_mun_ibge (cod_uf, cod_municipio, uf, municipio, uf_sigla) values ('35', '09502', 'SAO PAULO', 'CAMPINAS', 'SP')",
            "insert into cod_mun_ibge (cod_uf, cod_municipio, uf, municipio, uf_sigla) values ('33', '04557', 'RIO DE JANEIRO', 'RIO DE JANEIRO', 'RJ')",
            "insert into ncm (codigo, excecao, tabela, aliq_nacional, aliq_importacao, descricao) values ('22021000', 0, 0, 13.45, 15.45, 'AGUAS MINERAIS GASEIFICADAS COM ACUCAR')",
            "insert into ncm (codigo, excecao, tabela, aliq_nacional, aliq_importacao, descricao) values ('19059090', 0, 0, 8.5, 10.2, 'OUTROS PRODUTOS DE PADARIA')",
        };
        for (const char *s : seed)
            conn->ExecuteDirect(QString::fromUtf8(s));
        // These are process-wide globals, set again for each test so that a value changed by one
        // does not reach the next.
        gIDEmpresa = 1;
        gVerificaGTIN = QStringLiteral("S");
        gGerarGTIN = QStringLiteral("N");
        gTipoCalcPerc = 0;
        // The fixture owns each module, and the global pointer merely refers to it; both must be
        // set before a form that uses the module is opened.
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
        clientes = std::make_unique<TDmClientes>(QStringLiteral("###,##0.00"));
        DmClientes = clientes.get();
        auxiliar = std::make_unique<TDmAuxiliar>();
        DmAuxiliar = auxiliar.get();
        dlg = std::make_unique<ScriptedDialogs>();
        // Both functions return a reference to a replaceable hook. The current ones are kept here
        // so that a test may install its own.
        relatorioAnterior = Cadastros::exibeRelatorio();
        arquivoAnterior = Cadastros::escolheArquivo();
    }
    void TearDown() override
    {
        Cadastros::exibeRelatorio() = relatorioAnterior;
        Cadastros::escolheArquivo() = arquivoAnterior;
        dlg.reset();
        // Each global is set to null before its module is destroyed, so it never points to a dead
        // object. The modules go in the reverse order of creation, and before the base TearDown.
        DmAuxiliar = nullptr;
        auxiliar.reset();
        DmClientes = nullptr;
        clientes.reset();
        DmProdutos = nullptr;
        produtos.reset();
        DmNorvik = nullptr;
        norvik.reset();
        DatabaseTest::TearDown();
    }

    // A product row straight into the tables, with its stock row in `empresa` when asked.
    int produto(int id, const QString &descricao, const QString &ean, double preco, const char *ativo = "T",
                const char *combustivel = "N", int estoqueEmpresa = 1, double quantidade = 5)
    {
        // One transaction covers both inserts, so the product and its stock row appear together or
        // not at all.
        FbTransaction tr(*conn);
        tr.Start();
        FbStatement st(*conn);
        st.Prepare(tr, "insert into produtos (id, descricao, ean13, unidade, preco_venda, preco_compra, ativo, "
                       "combustivel, codigo_ncm, tributacao, aliquota_icms, cfop_interno, cst_interno) values (:pID, :pDesc, :pEan, "
                       "'UN', :pPreco, :pPreco, :pAtivo, :pComb, '22021000', 2, 18, '5102', '000')");
        st.setParam("pID", id);
        st.setParam("pDesc", descricao);
        st.setParam("pEan", ean);
        // One value fills both the sale and the purchase price, as the statement names :pPreco
        // twice.
        st.setParam("pPreco", preco);
        st.setParam("pAtivo", QString::fromLatin1(ativo));
        st.setParam("pComb", QString::fromLatin1(combustivel));
        st.Execute(tr);
        // With estoqueEmpresa 0 the product gets no stock row.
        if (estoqueEmpresa > 0) {
            FbStatement e(*conn);
            e.Prepare(tr, "insert into estoque (id, idproduto, idempresa, quantidade) values (:pID, :pProd, :pEmp, :pQ)");
            // Product 7 in company 2 gets stock id 72. The ids stay distinct while company numbers
            // are below 10: company 12 would give 82, the id of product 8 in company 2.
            e.setParam("pID", id * 10 + estoqueEmpresa);
            e.setParam("pProd", id);
            e.setParam("pEmp", estoqueEmpresa);
            e.setParam("pQ", quantidade);
            e.Execute(tr);
        }
        tr.Commit();
        // Moves the id sequence past the row just written, so that products created later by a
        // form do not collide with it: after id 5 the sequence stands at 105. Each call sets it
        // anew, so a lower id moves it back.
        conn->ExecuteDirect(QStringLiteral("set generator produtos_id to %1").arg(id + 100));
        return id;
    }

    // Rows of a query as "a|b|c" texts.
    QStringList linhas(const QString &sql)
    {
        // A transaction opened at the time of the call sees what the forms have committed; changes
        // still pending in another transaction stay out of the result.
        FbTransaction tr(*conn);
        tr.Start(true);
        FbStatement st(*conn);
        st.Prepare(tr, sql);
        st.Execute(tr);
        QStringList r;
        while (st.Fetch()) {
            QStringList cols;
            for (int i = 0; i < int(st.Columns().size()); ++i) {
                const QVariant v = st.value(i);
                // Doubles get three fixed decimals, so 13.45 reads "13.450"; other values are
                // trimmed, which removes the padding of CHAR columns.
                cols << (v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 3) : v.toString().trimmed());
            }
            r << cols.join('|');
        }
        tr.Commit();
        return r;
    }
    // Meant for a single-column query: the first row is converted to a number, and no row at all
    // gives 0.
    int conta(const QString &sql) { return linhas(sql).value(0).toInt(); }

    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmProdutos> produtos;
    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TDmAuxiliar> auxiliar;
    std::unique_ptr<ScriptedDialogs> dlg;
    Cadastros::ExibeRelatorioFn relatorioAnterior;
    Cadastros::EscolheArquivoFn arquivoAnterior;
};

// The window made active when it is not (focus changes and shortcuts need it), then the key on
// its focused control.
inline void ativaSePreciso(QWidget *w)
{
    QWidget *janela = w->window();
    if (!janela->isActiveWindow())
        formtest::ativa(janela);
}
inline void tecla(QWidget *w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    ativaSePreciso(w);
    // The key goes to the focused control even when w is another one, so a test can pass the form
    // itself; w is used when nothing has the focus.
    QWidget *alvo = w->window()->focusWidget() ? w->window()->focusWidget() : w;
    QTest::keyClick(alvo, k, m);
}
inline void digitaAtivo(QWidget *form, const char *edit, const QString &texto)
{
    ativaSePreciso(form);
    formtest::digita(form, edit, texto);
}

// Types into a box and leaves it with Tab, as the operator does.
inline void preenche(QWidget *f, const char *nome, const QString &texto)
{
    auto *e = formtest::filho<QLineEdit>(f, nome);
    if (!e)
        return;
    ativaSePreciso(f);
    // Keys mark the text as modified, while setText would not, and a bound edit writes only
    // modified text to its field. Backspace on the selection lets an empty texto clear the box.
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, texto);
    QTest::keyClick(e, Qt::Key_Tab);
}

// Chooses in a list box by typing the start of the item, as the operator does; Backspace first
// clears the box's own search of earlier keys.
inline void escolheNaCaixa(QWidget *f, const char *nome, const QString &inicio)
{
    auto *c = formtest::filho<QComboBox>(f, nome);
    if (!c)
        return;
    ativaSePreciso(f);
    c->setFocus();
    // Waiting longer than the keyboard search interval starts a new search; otherwise inicio would
    // be joined to keys typed just before.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(c, inicio);
}

// Moves the grid's focus to its first row and presses Enter there.
inline void escolhePrimeira(QTableView *grade)
{
    ativaSePreciso(grade);
    grade->setFocus();
    // On an empty grid Enter is still sent, with no current row.
    if (grade->model() && grade->model()->rowCount() > 0)
        grade->setCurrentIndex(grade->model()->index(0, 0));
    QTest::keyClick(grade, Qt::Key_Return);
}
