/*
 * Builds the ground on which tests of the closing form run: a seeded database, a live data module
 * behind the global pointer, and helpers that drive widgets by object name. SetUp writes the rows
 * first and only then creates the module and loads the order, so what the form reads is already
 * committed. Tests then act through the key helpers in the namespace and compare the outcome with
 * what the query helpers read back as text. The program's globals are shared state, so they are
 * reset both before and after a test.
 */
#pragma once
// A fresh database with one company, register "001", three payment forms, card brands and one
// open order of 100,00 (two items and a cancelled one), the main data module positioned on it
// and the scripted dialogs installed.
#include "data/DmNorvik.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "paf/FuncoesPAFECF.h"
#include "sale/FrmFecharCupom.h"
#include "sale/PagamentosCartao.h"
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

// Lets GoogleTest print a QString in failure messages as quoted text. It stays in the global
// namespace, where QString lives, because the lookup by argument type searches there.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace fechamento {

using telavenda::quandoModal;

// Searches the whole child tree by object name. A missing child is a non-fatal failure and returns
// null, so the caller must check the pointer before using it.
template <class T>
T *filho(QWidget *w, const char *nome)
{
    T *c = w->findChild<T *>(QString::fromLatin1(nome));
    EXPECT_NE(c, nullptr) << "no child " << nome;
    return c;
}

// Types into the named edit (all its text replaced), then Enter there.
inline void digita(QWidget *form, const char *edit, const QString &texto)
{
    auto *e = filho<QLineEdit>(form, edit);
    if (!e)
        return;
    e->setFocus();
    // With everything selected, the first typed character replaces the old text; without this,
    // typing "10" into "0,00" would mix the two.
    e->selectAll();
    QTest::keyClicks(e, texto);
    QTest::keyClick(e, Qt::Key_Return);
}

// Makes the form the active window again (a dialog over it may have taken that) and presses
// the key there, as the operator does.
inline void ativa(QWidget *form)
{
    form->activateWindow();
    QApplication::setActiveWindow(form);
}
inline void pressiona(QWidget *form, Qt::Key k)
{
    ativa(form);
    QTest::keyClick(form, k);
}

// Sends the key to the child that holds the focus, and to the form itself only when none does.
// Unlike pressiona, it does not activate the window first.
inline void tecla(QWidget *form, Qt::Key k)
{
    QTest::keyClick(form->focusWidget() ? form->focusWidget() : form, k);
}

} // namespace fechamento

class FechamentoTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        const char *seed[] = {
            "insert into empresa (id, razao_social, uf) values (1, 'EMPRESA TESTE LTDA', 'SP')",
            "insert into config (id_empresa, cliente_padrao) values (1, 1)",
            "insert into dados_pdv (caixa, descricao, ativo, idempresa) values ('001', 'CAIXA 1', 'T', 1)",
            "insert into forma_pagto (id, descricao, tipo_pagto, tipo_documento, gerar_conta, movimeno_caixa, ativo, "
            "forma_pagto, quant_pagtos, cnpj_operadora) values (1, 'A VISTA', 0, 0, 'N', 'S', 'S', '0', 1, null)",
            "insert into forma_pagto (id, descricao, tipo_pagto, tipo_documento, gerar_conta, movimeno_caixa, ativo, "
            "forma_pagto, quant_pagtos, cnpj_operadora) values (2, 'CARTAO CREDITO', 0, 2, 'N', 'N', 'S', '0', 1, "
            "'11222333000181')",
            "insert into forma_pagto (id, descricao, tipo_pagto, tipo_documento, gerar_conta, movimeno_caixa, ativo, "
            "forma_pagto, quant_pagtos, cnpj_operadora) values (3, 'DUPLICATA 30/60', 1, 6, 'S', 'N', 'S', '30/60', 2, "
            "null)",
            "insert into bandeiras_tef (codigo, descricao) values (1, 'VISA')",
            "insert into bandeiras_tef (codigo, descricao) values (2, 'MASTERCARD')",
            "insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
            "cancelado, valor, desconto, acrescimo, valor_total, valor_troco, id_formapag, coo, data_pedido) values (1, "
            "'0000000001', 1, 1, 1, 1, '001', 'N', 'N', 0, 0, 0, 0, 0, 1, 0, current_date)",
        };
        for (const char *s : seed)
            conn->ExecuteDirect(QString::fromUtf8(s));
        // The order row above carries zero totals; the amounts live in the items. Items 1 and 2
        // give 60 + 40 = 100, and the 15 of item 3 is left out because it is cancelled.
        item(1, 60.0);
        item(2, 40.0);
        item(3, 15.0, "S");

        InstalaFuncoesPAFNoDmNorvik();
        norvik = std::make_unique<TDmNorvik>();
        // The global only borrows the object that norvik owns. It must be set before the lines
        // below, which reach the module through it.
        DmNorvik = norvik.get();
        gIDEmpresa = 1;
        DmNorvik->PAFECF->gCaixa = "001";
        DmNorvik->PAFECF->gDecimais = 2;
        DmNorvik->PAFECF->AjustaMascaras();
        DmNorvik->Dados_Config(1);
        gClienteCupom = TClienteCupom();
        gTEFVenda = TTEFVenda();
        dlg = std::make_unique<ScriptedDialogs>();
        // Comes last because it needs the committed rows and the configured module. If it fails,
        // GoogleTest skips the test body but still runs TearDown.
        ASSERT_TRUE(DmNorvik->Dados_Pedido(1, 0));
    }
    void TearDown() override
    {
        gTEFVenda = TTEFVenda();
        gClienteCupom = TClienteCupom();
        dlg.reset();
        // Cleared before the module is destroyed, so the global never points at a dead object; the
        // database goes last, after its users.
        DmNorvik = nullptr;
        norvik.reset();
        DatabaseTest::TearDown();
    }

    // Adds an item to order 1 in a transaction of its own. The one number n serves as row id,
    // product id and item number, so it must differ between calls; the quantity is 1, so price and
    // total are equal.
    void item(int n, double valor, const char *cancelado = "N")
    {
        FbTransaction tr(*conn);
        tr.Start();
        FbStatement st(*conn);
        st.Prepare(tr, "insert into pedido_itens (id, idpedido, idproduto, num_item, quantidade, valor, valor_total, "
                       "desconto, acrescimo, cancelado) values (:pID, 1, :pID, :pID, 1, :pValor, :pValor, 0, 0, :pCanc)");
        st.setParam("pID", n);
        st.setParam("pValor", valor);
        st.setParam("pCanc", QString::fromLatin1(cancelado));
        st.Execute(tr);
        tr.Commit();
    }

    // Writes a payment of order 1 as if it had been made earlier. Call it before the code under
    // test creates payments, since each call puts the generator back to 100, and keep the ids
    // given here at 100 or below.
    void pagamento(int id, int tipo, double valor, double troco, const char *vincular, const char *confirmado,
                   int idForma, const char *descricao)
    {
        FbTransaction tr(*conn);
        tr.Start();
        FbStatement st(*conn);
        st.Prepare(tr, "insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, tipo_documento, "
                       "descricao, confirmado, desconto, vincular) values (:pID, 1, :pForma, :pValor, :pTroco, :pTipo, "
                       ":pDesc, :pConf, 0, :pVinc)");
        st.setParam("pID", id);
        st.setParam("pForma", idForma);
        st.setParam("pValor", valor);
        st.setParam("pTroco", troco);
        st.setParam("pTipo", tipo);
        st.setParam("pDesc", QString::fromUtf8(descricao));
        st.setParam("pConf", QString::fromLatin1(confirmado));
        st.setParam("pVinc", QString::fromLatin1(vincular));
        st.Execute(tr);
        tr.Commit();
        // Keep the generator ahead of the rows written by hand.
        conn->ExecuteDirect("set generator pedido_formapag_id to 100");
    }

    // Rows of a query as "a|b|c" texts (doubles with two decimals).
    QStringList linhas(const QString &sql)
    {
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
                // Doubles get a decimal point whatever the locale, so 7.75 reads "7.75" and 10
                // reads "10.00". Trimming the rest removes the blanks that pad fixed-length CHAR
                // columns.
                cols << (v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 2)
                                                           : v.toString().trimmed());
            }
            r << cols.join('|');
        }
        tr.Commit();
        return r;
    }
    QStringList pagamentos()
    {
        return linhas("select tipo_documento, descricao, valor, troco, vincular, id_formapag_cupom from pedido_formapag "
                      "where idpedido = 1 order by id");
    }
    QStringList totais()
    {
        return linhas("select valor, desconto, acrescimo, valor_total, valor_troco, id_formapag from pedido where id = 1");
    }

    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<ScriptedDialogs> dlg;
};
