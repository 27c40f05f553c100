/*
 * Sets up a working sales counter for tests that drive the sale screen by keystrokes. SetUp writes
 * the rows first and then builds the data modules and reads the configuration from them. A test
 * opens the screen with abreTela, types codes, steps the manual clock so that the queue moves, and
 * reads the outcome back from the database or from the recorded panel texts. Modules, settings and
 * panel hooks are reached through process-wide globals, so SetUp assigns them for each test and
 * TearDown detaches what points into the fixture.
 */
#pragma once
// A fresh database with one company, its configuration, the default consumer and a few
// products; the data modules on it, the scripted dialogs, a manual clock for the item queue and
// the message panel's texts recorded.
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/PedidoECF.h"
#include "paf/FuncoesPAFECF.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmMensageemProd.h"
#include "sale/RelogioFila.h"
#include "TelaVendaTeclado.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup and uses it to show QString values
// in failed expectations as quoted text.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// The queue's clock stepped by hand: one armed call, run when the time reaches it.
class RelogioManual : public RelogioFila
{
public:
    qint64 agora = 0;
    void arma(int ms, std::function<void()> acao) override
    {
        // The due time counts from agora, not from real time. There is one slot, so arming again
        // replaces a call that is still pending.
        m_quando = agora + ms;
        m_acao = std::move(acao);
        m_armado = true;
    }
    void desarma() override
    {
        m_armado = false;
        m_acao = nullptr;
    }
    bool armado() const override { return m_armado; }
    qint64 quando() const { return m_quando; }
    // Runs what falls due up to agora + ms, including calls armed by the actions themselves. From
    // 0 with a call that re-arms every 100 ms, avanca(250) runs it at 100 and 200 and stops at 250
    // with the next due at 300. An action that always re-arms with 0 ms would keep the loop from
    // ending.
    void avanca(int ms)
    {
        const qint64 fim = agora + ms;
        while (m_armado && m_quando <= fim) {
            agora = m_quando;
            // The action is moved out before desarma clears the slot, and the slot is cleared
            // before the action runs. In the other order, a call armed from inside the action
            // would be wiped.
            auto acao = std::move(m_acao);
            desarma();
            acao();
        }
        agora = fim;
    }

private:
    bool m_armado = false;
    qint64 m_quando = 0;
    std::function<void()> m_acao;
};

namespace vendatest {

using telavenda::quandoModal;

template <class T>
T *filho(QWidget *w, const char *nome)
{
    T *c = w->findChild<T *>(QString::fromLatin1(nome));
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The test
    // goes on after the failure, so the caller still receives the null pointer.
    EXPECT_NE(c, nullptr) << "no child " << nome << " in " << w->objectName().toStdString();
    return c;
}

inline bool ativa(QWidget *w)
{
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    // Activation arrives through the event loop, so this waits for it and gives false after two
    // seconds.
    return QTest::qWaitForWindowActive(w, 2000);
}

} // namespace vendatest

class VendaTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base comes first because exec and produto below need its connection.
        DatabaseTest::SetUp();
        // Must match the id_empresa of the rows inserted below and the 1 passed to Dados_Config.
        gIDEmpresa = 1;
        gModoDocumento = 2;
        gEstoqueNegativo = "S";
        gPermitirValorNegativo = "N";
        gAtualizarPreco = "N";
        gNumPedSeq = "N";
        gClienteCupom = TClienteCupom();
        exec("insert into empresa (id, razao_social, uf) values (1, 'EMPRESA TESTE LTDA', 'SP')");
        exec("insert into contato (id, nome, ativo, cnpj_cpf, uf_end, cidade_end) "
             "values (1, 'CONSUMIDOR FINAL', 'T', '11111111111', 'SP', 'SAO PAULO')");
        exec("insert into contato (id, nome, ativo, cnpj_cpf, uf_end) values (2, 'MARIA CLIENTE', 'T', "
             "'529.982.247-25', 'MG')");
        // The ids 10 and 20 are the two classificacao rows inserted next, the first of modelo 2D
        // and the second of modelo 59; change them together.
        exec("insert into config (id_empresa, cliente_padrao, vendedor_padrao, classifica_padrao, classifica_nfce, "
             "formapag_padrao, tipodoc_padrao) values (1, 1, 3, 10, 20, 4, 0)");
        exec("insert into classificacao (id, descricao, tipo, tipo_movimento, modelo, natop, apropriar_icms_ap) "
             "values (10, 'VENDA ECF', 0, 1, '2D', 'VENDA ECF', 'N')");
        exec("insert into classificacao (id, descricao, tipo, tipo_movimento, modelo, natop, apropriar_icms_ap) "
             "values (20, 'VENDA', 0, 1, '59', 'VENDA', 'N')");
        for (const char *uf : {"MG", "RJ", "SP"})
            exec(QString("insert into cod_uf_ibge (uf, codigo) values ('%1', '%2')").arg(uf).arg(uf[0] == 'M' ? 31 : 35));
        // Has the code and the excecao 0 that produto stores for product 1, the one product here
        // that refers to this row.
        exec("insert into ncm (codigo, excecao, aliq_nacional, aliq_estadual, aliq_municipal) "
             "values ('12345678', 0, 10, 5, 1)");
        //       id, ean13, descricao, unidade, preco, tributacao, icms, fracionado, combustivel, ncm
        produto(1, "4711", "PRODUTO TESTE COM UM NOME BEM COMPRIDO", "UN", 2.50, 2, 7, "N", "N", "12345678");
        produto(2, "0000000004567", "QUEIJO MINAS", "KG", 10.00, 1, 0, "S", "N", "");
        produto(3, "7891000000011", "GASOLINA COMUM", "LT", 5.99, 1, 0, "S", "S", "");
        // The one product with a sale price of 0; the others carry a price of their own.
        produto(4, "0000000007777", "BANANA PRATA", "KG", 0, 1, 0, "S", "N", "");

        InstalaFuncoesPAFNoDmNorvik();
        InstalaFuncoesPAFNoPedido();
        norvik = std::make_unique<TDmNorvik>();
        // The global only borrows the pointer; norvik owns the module. The same holds for
        // DmClientes and DmProdutos.
        DmNorvik = norvik.get();
        clientes = std::make_unique<TDmClientes>(QStringLiteral("###,##0.00"));
        DmClientes = clientes.get();
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
        TFuncoesPAF &paf = *DmNorvik->PAFECF;
        paf.gDecimais = 2;
        paf.AjustaMascaras();
        paf.gCaixa = "001";
        paf.gNomeOperador = "Maria da Silva";
        paf.sControleECFAtivo = 0;
        // A plain counter: no DAV, table or fuel trade, no scale digit.
        paf.gDAVPV = paf.gPosto = paf.gRestaurante = false;
        paf.gDigito.clear();
        paf.gModeloBal = 0;
        paf.sTipoTef = 0;
        DmNorvik->Dados_Config(1);
        paineis.clear();
        // Replaces the modal panel, which would otherwise block the test. The text is recorded
        // before OnPainel runs, so the callback already finds it in paineis.
        TFrmMensageemProd::exibidor() = [this](const QString &t) {
            paineis.push_back(t);
            if (OnPainel)
                OnPainel(t);
        };
        TFrmMensageemProd::avisador() = [this](QWidget *, const QString &t) {
            paineis.push_back(t);
            if (OnPainel)
                OnPainel(t);
        };
    }
    void TearDown() override
    {
        // The screen goes before the modules and the connection it works on.
        tela.reset();
        // The recording lambdas capture this fixture; left installed, they would be called on a
        // destroyed object by a later panel.
        TFrmMensageemProd::exibidor() = &TFrmMensageemProd::ExibeModal;
        TFrmMensageemProd::avisador() = &TFrmMensageemProd::AvisaNaTela;
        gPedidoECF = TPedidoECF();
        produtos.reset();
        DmProdutos = nullptr;
        clientes.reset();
        DmClientes = nullptr;
        norvik.reset();
        DmNorvik = nullptr;
        DatabaseTest::TearDown();
    }

    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    void produto(int id, const char *ean, const char *descricao, const char *unidade, double preco, int trib,
                 double icms, const char *fracionado, const char *combustivel, const char *ncm)
    {
        // The product and its stock row share one transaction, so they are committed together.
        FbTransaction tr(*conn);
        tr.Start();
        FbStatement st(*conn);
        st.Prepare(tr, "insert into produtos (id, ean13, descricao, unidade, preco_venda, preco_compra, tributacao, "
                       "aliquota_icms, cst_interno, fracionado, combustivel, codigo_ncm, excecao_ncm, "
                       "controlar_estoque, estoque) values (:pID, :pEAN, :pDesc, :pUn, :pPreco, 1, :pTrib, :pIcms, "
                       "'000', :pFrac, :pComb, :pNcm, 0, 'N', 1000)");
        st.setParam("pID", id);
        st.setParam("pEAN", QString::fromUtf8(ean));
        st.setParam("pDesc", QString::fromUtf8(descricao));
        st.setParam("pUn", QString::fromUtf8(unidade));
        st.setParam("pPreco", preco);
        st.setParam("pTrib", trib);
        st.setParam("pIcms", icms);
        st.setParam("pFrac", QString::fromUtf8(fracionado));
        st.setParam("pComb", QString::fromUtf8(combustivel));
        st.setParam("pNcm", QString::fromUtf8(ncm));
        st.Execute(tr);
        FbStatement e(*conn);
        // The pID parameter serves as both the row's id and its idproduto, so a product and its
        // stock row have the same number.
        e.Prepare(tr, "insert into estoque (id, idempresa, idproduto, quantidade) values (:pID, 1, :pID, 1000)");
        e.setParam("pID", id);
        e.Execute(tr);
        tr.Commit();
    }

    // Rows of a query as "a|b|c" texts (doubles with two decimals).
    QStringList linhas(const QString &sql)
    {
        // Runs in a transaction of its own, so it shows committed rows and not what another
        // transaction still holds open.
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
                // A double gets three decimals and a point, so 2.5 reads 2.500. Other types are
                // trimmed, which drops the padding of fixed-length text columns.
                cols << (v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 3)
                                                           : v.toString().trimmed());
            }
            r << cols.join('|');
        }
        tr.Commit();
        return r;
    }

    // The sale screen shown and active, on the manual clock.
    TFrmEmiCupom &abreTela()
    {
        // The new screen is built before the assignment destroys an old one; reset tela first when
        // a test must close and reopen it.
        tela = std::make_unique<TFrmEmiCupom>();
        tela->setRelogio(&relogio);
        EXPECT_TRUE(vendatest::ativa(tela.get()));
        tela->EdtProduto->setFocus();
        return *tela;
    }
    // Types a code in the entry field and presses Enter.
    void digita(const QString &codigo)
    {
        QTest::keyClicks(tela->EdtProduto, codigo);
        QTest::keyClick(tela->EdtProduto, Qt::Key_Return);
    }
    // The identification of the next sale confirmed as it opens.
    void confirmaIdentificacao()
    {
        // Has to be called before the key that opens the dialog, since a modal dialog holds up the
        // code that opened it until it closes.
        vendatest::quandoModal([](QWidget *w) {
            EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
            vendatest::ativa(w);
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
        });
    }
    // Time enough for the queue to take one entry; the screen active again after a dialog of the
    // registration (the offscreen platform gives the activation back to no one).
    void umItem()
    {
        // Advances by exactly one interval: a call armed now falls due at the end of it, and one
        // re-armed there for the same interval waits for the next umItem.
        relogio.avanca(TFrmEmiCupom::IntervaloFila);
        reativa();
    }
    void reativa() { telavenda::reativaJanela(tela.get()); }
    // A sale opened with one item of "4711".
    void vendaAberta()
    {
        confirmaIdentificacao();
        digita("4711");
        umItem();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(tela->pedidoAberto());
    }
    // Reads the row CdsPedidos currently stands on, so itens also follows that order; keep the id
    // in a variable before moving to another sale.
    int idPedido() { return DmNorvik->CdsPedidos.FieldByName("ID").AsInteger(); }
    QStringList itens()
    {
        return linhas(QString("select num_item, ean13, quantidade, valor, desconto, acrescimo from pedido_itens "
                              "where idpedido = %1 order by num_item").arg(idPedido()));
    }

    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TDmProdutos> produtos;
    ScriptedDialogs dlg;
    // Declared before tela, so it outlives the screen that uses it even if TearDown did not
    // release the screen.
    RelogioManual relogio;
    std::unique_ptr<TFrmEmiCupom> tela;
    std::vector<QString> paineis;
    std::function<void(const QString &)> OnPainel;
};
