/*
 * Gives each form test a known starting point and the helpers to move on from it. SetUp seeds the
 * tables through conn, then builds the data modules and points the global pointers at them, so the
 * forms under test work on the fixture's objects. The helpers write or read in transactions of
 * their own and commit before returning. A typical test makes a form with formSemTimer, sets the
 * operator, opens a cash, clicks, and compares the tables through linhas.
 */
#pragma once
// A fresh database seeded with one company, register "001", an employee and users, the data
// modules created on it and the scripted dialogs installed.
#include "FormTestUtil.h"

#include "data/CaixaDiario.h"
#include "app/FrmLoginUsuario.h"
#include "app/FrmPrincipalSat.h"
#include "app/Inicializacao.h"
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "paf/FuncoesPAFECF.h"
#include "paf/VURiEAD.h"
#include "platform/Paths.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QTimer>

class AppTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up goes first because the inserts below already need conn.
        DatabaseTest::SetUp();
        const char *seed[] = {
            "insert into empresa (id, razao_social, uf) values (1, 'EMPRESA TESTE LTDA', 'SP')",
            "insert into config (id_empresa) values (1)",
            "insert into dados_pdv (caixa, descricao, ativo, idempresa) values ('001', 'CAIXA 1', 'T', 1)",
            "insert into funcionario (id, nome, ativo) values (1, 'JOAO CAIXA', 'T')",
            "insert into dados_tecnicos (id, empresa, denominacao, pafecf, versao) "
            "values (1, 'CASA DO SOFTWARE', 'PALMETRA', 'palmetra', '16.0.1')",
        };
        for (const char *s : seed)
            conn->ExecuteDirect(QString::fromUtf8(s));
        // Three active users of types 0, 1 and 2, and one inactive. Tests type these plain
        // passwords, so a change here must be made there too.
        usuario(1, "ADMIN", "segredo", "T", 0, "Administrador");
        usuario(2, "MARIA", "1234", "T", 1, "Maria da Silva");
        usuario(3, "JOSE", "abcd", "T", 2, "Jose Operador");
        usuario(4, "ANTIGO", "velha", "F", 1, "Antigo Supervisor");

        Inicializacao::reinicia();
        InstalaFuncoesPAFNoDmNorvik();
        norvik = std::make_unique<TDmNorvik>();
        clientes = std::make_unique<TDmClientes>();
        // The globals only borrow the modules; the unique_ptr members own them and TearDown frees
        // them.
        DmNorvik = norvik.get();
        DmClientes = clientes.get();
        dlg = std::make_unique<ScriptedDialogs>();
        // The sale screen is replaced by a counter, so a test can tell whether sales were let
        // through without a modal screen to close.
        TFrmPrincipalSat::abreTelaVenda() = [this] { ++telaVendaAberta; };
    }
    void TearDown() override
    {
        // Reverse order of SetUp, with the database taken down last.
        dlg.reset();
        clientes.reset();
        norvik.reset();
        Inicializacao::reinicia();
        DatabaseTest::TearDown();
    }

    void usuario(int id, const char *login, const char *senha, const char *ativo, int tipo, const char *nome)
    {
        FbTransaction tr(*conn);
        tr.Start();
        FbStatement st(*conn);
        st.Prepare(tr, "insert into usuarios (id, usuario, senha, ativo, tipo_usuario, nome_usuaio, id_perfil) "
                       "values (:pID, :pUsu, :pSenha, :pAtivo, :pTipo, :pNome, :pPerfil)");
        st.setParam("pPerfil", id * 10);   // a profile of its own per user
        st.setParam("pID", id);
        st.setParam("pUsu", QString::fromUtf8(login));
        // The table gets the transformed password, not the plain one passed in.
        st.setParam("pSenha", transformaSenha(QString::fromUtf8(senha)));
        st.setParam("pAtivo", QString::fromUtf8(ativo));
        st.setParam("pTipo", tipo);
        st.setParam("pNome", QString::fromUtf8(nome));
        st.Execute(tr);
        tr.Commit();
    }

    // An installation as the set-up leaves it: ArqVerifica.ini naming register "001" and the
    // signing key of the program's file list (a key file only this user may read).
    void instalacao()
    {
        // An ASSERT that fails here only leaves this helper; the calling test goes on unless it
        // checks for the failure itself.
        TVURiEAD ead;
        QByteArray pub, priv;
        ead.GerarChaves(pub, priv);
        QFile chave(Paths::besideProgram("chave.pem"));
        ASSERT_TRUE(chave.open(QIODevice::WriteOnly));
        chave.write(priv);
        chave.close();
        chave.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QFile ini(Paths::besideProgram("ArqVerifica.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[PAFECF]\r\nCAIXA=001\r\n[RSA]\r\nARQUIVOCHAVEPRIV=chave.pem\r\n");
    }

    // The logged-in state the start timer leaves.
    void operador(const QString &login = "MARIA", int id = 2)
    {
        // The defaults are user 2 of SetUp. Login and id are not checked against each other, so a
        // test that changes one must pass the other as well.
        TFuncoesPAF &paf = *DmNorvik->PAFECF;
        paf.gCaixa = "001";
        paf.gOperador = login;
        paf.gIDOperador = id;
        gIDEmpresa = 1;
    }

    // A cash opened directly in the tables (opening date `dias` days ago).
    int abreCaixaDireto(int dias = 0, int idOperador = 2, double valor = 0)
    {
        // A non-zero valor also leaves an opening movement in caixa_mov (100 gives a credit of
        // 100.00), which tests that count movements must allow for; with 0 there is none.
        CaixaDiario c(*conn);
        const int id = c.AbreCaixa("001", 1, 1, idOperador, "", valor);
        // The cash and its movements are moved back together so that their dates agree: dias 1
        // puts both at yesterday, 00:00. With 0 the dates stay as AbreCaixa wrote them.
        if (dias != 0) {
            FbTransaction tr(*conn);
            tr.Start();
            FbStatement st(*conn);
            st.Prepare(tr, "update caixa set data_abertura = :pData where id = :pID");
            st.setParam("pData", QDateTime(QDate::currentDate().addDays(-dias), QTime(0, 0)));
            st.setParam("pID", id);
            st.Execute(tr);
            FbStatement m(*conn);
            m.Prepare(tr, "update caixa_mov set data_mov = :pData where id_caixa = :pID");
            m.setParam("pData", QDateTime(QDate::currentDate().addDays(-dias), QTime(0, 0)));
            m.setParam("pID", id);
            m.Execute(tr);
            tr.Commit();
        }
        return id;
    }

    // Rows of a query as "a|b|c" texts.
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
                // Doubles get two fixed decimals, so 12.5 reads "12.50" whatever the locale; other
                // values lose the padding of fixed-length columns. Rows keep the query's order, so
                // a test expecting several rows needs an "order by".
                cols << (v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 2)
                                                           : v.toString().trimmed());
            }
            r << cols.join('|');
        }
        tr.Commit();
        return r;
    }

    // A main form whose start timer does not run (the commands are driven directly).
    std::unique_ptr<TFrmPrincipalSat> formSemTimer()
    {
        auto f = std::make_unique<TFrmPrincipalSat>();
        // A timer fires only from the event loop, so it is stopped before the test gets to run
        // one.
        f->Timer1->stop();
        return f;
    }

    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<ScriptedDialogs> dlg;
    int telaVendaAberta = 0;
};
