// The customer forms driven by keys, with the postal-code service answered by a local fake.
#include "CadastroFixture.h"

#include "registry/ConsultaCEP.h"
#include "registry/FrmAuxiliaresCliente.h"
#include "registry/FrmBuscaEnd.h"
#include "registry/FrmCadastroCliente.h"
#include "registry/FrmClientes.h"
#include "testing/HttpFake.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace formtest;

namespace {
// Builds a UTF-8 reply with a fixed district, city and state. The street goes into the XML as it
// is, so it must not contain characters such as '<' or '&'.
QByteArray respostaCEP(const QByteArray &endereco)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
           "<ns1:ConsultarCEPResponse xmlns:ns1=\"urn:cepwsdl\"><endereco>" + endereco + "</endereco>"
           "<bairro>Sé</bairro><cidade>São Paulo</cidade><uf>SP</uf></ns1:ConsultarCEPResponse>"
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The form's client pointed at a local service for the test's lifetime.
struct ServicoCEP
{
    explicit ServicoCEP(const QString &url, int timeout = 8000)
    {
        // criaCliente returns a reference to the factory the form uses, so assigning to it
        // replaces the factory; the former one is kept for the destructor.
        anterior = TFrmBuscaEnd::criaCliente();
        // url and timeout are captured by value because the factory is called after this
        // constructor has returned. Both addresses get the same url, so searches by code and by
        // street reach the same service.
        TFrmBuscaEnd::criaCliente() = [url, timeout] {
            auto c = std::make_unique<TConsultaCEP>();
            c->UrlCEP = url;
            c->UrlLogradouro = url;
            c->TimeOut = timeout;
            return c;
        };
    }
    ~ServicoCEP() { TFrmBuscaEnd::criaCliente() = anterior; }
    std::function<std::unique_ptr<TConsultaCEP>()> anterior;
};
} // namespace

// Each handler is registered before the key that opens its window, because that key does not
// return until the window is closed. The handlers are therefore nested like the windows: the list,
// the customer form, then the address search.
TEST_F(CadastroTest, NewCustomerByKeysWithTheAddressOfTheFakeServiceIsFoundInTheList)
{
    // The same reply answers whatever is asked. The server is declared before servico, so the
    // factory is restored before the server goes away.
    HttpFake srv([](const HttpPedido &) { return HttpResposta{200, "text/xml; charset=utf-8", respostaCEP("Praça da Sé"), {}}; });
    ServicoCEP servico(srv.url("/wscep.php"));
    TFrmClientes lista;
    quandoModal([&](QWidget *w) {
        quandoModal([&](QWidget *cad) {
            EXPECT_EQ(cad->windowTitle(), "Cadastro de Clientes");
            EXPECT_EQ(cad->focusWidget(), filho<QLineEdit>(cad, "DbContato"));
            preenche(cad, "DbContato", "maria da silva");
            // The internet search fills the address.
            quandoModal([&](QWidget *busca) {
                EXPECT_EQ(busca->windowTitle(), "Pesquisa de Endereço");
                preenche(busca, "EdLocalizar", "01001000");   // leaving the code runs the search
                auto *grade = filho<QTableView>(busca, "DBGrid1");
                EXPECT_EQ(busca->focusWidget(), grade);
                QTest::keyClick(grade, Qt::Key_Return);
            }, cad);
            // The search opens, is answered by the handler above and closes within this key press,
            // so the next lines already see the address filled in.
            tecla(cad->focusWidget(), Qt::Key_K, Qt::ControlModifier);
            EXPECT_EQ(filho<QLineEdit>(cad, "DbEndereco")->text(), "PRAÇA DA SÉ");
            EXPECT_EQ(filho<QComboBox>(cad, "ComboUF")->currentText(), "SP");
            // A document of 13 digits is reported; the cursor stays.
            preenche(cad, "DbCNPJ", "1234567890123");
            EXPECT_EQ(dlg->last().text, "O Documento informado é inválido. Verifique!!!");
            preenche(cad, "DbCNPJ", "529.982.247-25");
            // A code whose state digits do not match its municipality is refused.
            dlg->clear();
            // 35 is the state of São Paulo, but city 04557 is seeded under state 33.
            preenche(cad, "DbCodCidade", "3504557");
            EXPECT_EQ(dlg->texts(), std::vector<QString>{"O código da cidade informado é inválido. Verifique!!!"});
            preenche(cad, "DbCodCidade", "3550308");
            tecla(cad, Qt::Key_F4);
        }, w);
        // Returns once the customer form has been saved and closed with F4.
        QTest::keyClick(lista.SbNovo, Qt::Key_Space);
        // The list searched again after the form: the new customer is there.
        EXPECT_EQ(lista.CdsConsulta.rowCount(), 1);
        QTest::keyClick(lista.BitBtn1, Qt::Key_Space);
    });
    lista.exec();
    // Name and address are stored in upper case, accents included, though they were typed or
    // received in mixed case; the document keeps the punctuation it was typed with.
    EXPECT_EQ(linhas("select nome, endereco, bairro_end, cidade_end, uf_end, cep_end, cnpj_cpf, codcidade from contato"),
              QStringList{"MARIA DA SILVA|PRAÇA DA SÉ|SÉ|SÃO PAULO|SP|01001000|529.982.247-25|3550308"});
    // One request in all: choosing the row and saving the form did not query the service again.
    ASSERT_EQ(srv.pedidos().size(), 1);

    // Found by the list in selection mode.
    TFrmClientes escolha;
    // In this mode Enter on a row chooses the customer and leaves its id in sCodCli.
    escolha.sApenasConsulta = true;
    quandoModal([&](QWidget *w) {
        digitaAtivo(w, "EdtLocalizar", "MARIA");
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        QTest::keyClick(escolha.GridDados, Qt::Key_Return);
    });
    escolha.exec();
    // The id came from the database, so it is read back and not written here as a constant.
    EXPECT_EQ(escolha.sCodCli, linhas("select id from contato").value(0).toInt());
}

// Without the service addresses in config.ini the search says so where the operator asked
// for it, and the search itself tells the same.
TEST_F(CadastroTest, PostalServiceNotConfiguredIsToldInTheSearch)
{
    ServicoCEP servico(QString());
    TFrmBuscaEnd busca;
    quandoModal([&](QWidget *w) {
        auto *aviso = filho<QLabel>(w, "LbServico");
        EXPECT_TRUE(aviso->isVisible());
        // The label and the later dialog are both compared with MensagemDesligado, and the fixed
        // start of the text below catches a change in that function itself.
        EXPECT_EQ(aviso->text(), TConsultaCEP::MensagemDesligado());
        EXPECT_TRUE(aviso->text().startsWith("A pesquisa de endereço pela internet está desligada"));
        preenche(w, "EdLocalizar", "01001000");
        EXPECT_EQ(dlg->last().text, TConsultaCEP::MensagemDesligado());
        tecla(w, Qt::Key_F10);
    });
    busca.exec();
}

TEST_F(CadastroTest, PostalServiceDownGivesAClearMessageAndTheSearchStaysUsable)
{
    HttpFake srv;
    // The server gives no answer, so the request ends by the client's own limit, set to 600 ms on
    // the next line to keep the test short.
    srv.setSilencioso(true);
    ServicoCEP servico(srv.url("/wscep.php"), 600);
    TFrmBuscaEnd busca;
    quandoModal([&](QWidget *w) {
        preenche(w, "EdLocalizar", "01001000");
        // last() needs at least one dialog, so this must hold before the checks below.
        ASSERT_FALSE(dlg->texts().empty());
        EXPECT_EQ(dlg->last().kind, DlgKind::Error);
        EXPECT_TRUE(dlg->last().text.startsWith("Não foi possível consultar o serviço de CEP. Verifique a conexão"))
            << dlg->last().text.toStdString();
        EXPECT_EQ(busca.CdsEndereco.rowCount(), 0);
        // Still usable: the street search asks for the state first.
        QTest::keyClick(filho<QRadioButton>(w, "RadioOpcao_1"), Qt::Key_Space);
        // The missing state is reported before any street search; a request would have ended in
        // the connection message again.
        tecla(w, Qt::Key_F2);
        EXPECT_EQ(dlg->last().text, "É necessário informar a UF!!!");
        tecla(w, Qt::Key_F10);
    });
    busca.exec();
    // Leaving with F10 chooses nothing, so the caller gets no address.
    EXPECT_TRUE(busca.sEndereco.isEmpty());
}

TEST_F(CadastroTest, StreetSearchReadsLinesWithAndWithoutTheFinalSeparator)
{
    TFrmBuscaEnd busca;
    // Fields are parted by " - " and records by a line break. The first line ends with one and the
    // last does not; two rows, and no empty third, must come out.
    busca.leLogradouros("01001000 - Praça da Sé - Sé - São Paulo - SP\r\n01002000 - Rua Direita - Sé - São Paulo - SP");
    ASSERT_EQ(busca.CdsEndereco.rowCount(), 2);
    // The position after loading is not assumed; the checks begin explicitly at the first row.
    busca.CdsEndereco.First();
    EXPECT_EQ(busca.CdsEndereco.FieldByName("CEP").AsString(), "01001000");
    EXPECT_EQ(busca.CdsEndereco.FieldByName("ENDERECO").AsString(), "Praça da Sé");
    EXPECT_EQ(busca.CdsEndereco.FieldByName("BAIRRO").AsString(), "Sé");
    EXPECT_EQ(busca.CdsEndereco.FieldByName("CIDADE").AsString(), "São Paulo");
    EXPECT_EQ(busca.CdsEndereco.FieldByName("UF").AsString(), "SP");
    busca.CdsEndereco.Next();
    EXPECT_EQ(busca.CdsEndereco.FieldByName("ENDERECO").AsString(), "Rua Direita");
    EXPECT_EQ(busca.CdsEndereco.FieldByName("UF").AsString(), "SP");
}

TEST_F(CadastroTest, CustomerFormStaysOpenWithTheMessageAfterAFailedWrite)
{
    // The trigger refuses each insert into contato, so the failure comes from the database and not
    // from the form's own checks. The exception must exist before the trigger that names it.
    conn->ExecuteDirect("create exception e_recusa 'gravacao recusada pelo servidor'");
    conn->ExecuteDirect("create trigger contato_recusa for contato before insert as begin exception e_recusa; end");
    TFrmCadastroCliente f;
    quandoModal([&](QWidget *w) {
        preenche(w, "DbContato", "JOSE");
        // A valid document and city code let the form reach the insert; otherwise a validation
        // message would take the place of the server's.
        preenche(w, "DbCNPJ", "52998224725");
        preenche(w, "DbCodCidade", "3550308");
        // Earlier messages are dropped so that the count below covers F4 alone.
        dlg->clear();
        tecla(w, Qt::Key_F4);
        ASSERT_EQ(dlg->count(), 1);
        EXPECT_TRUE(dlg->last().text.contains("gravacao recusada pelo servidor")) << dlg->last().text.toStdString();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(filho<QLineEdit>(w, "DbContato")->text(), "JOSE");
        // The answer is queued before F5, because the key does not return while a question is
        // open.
        dlg->answerYes();
        tecla(w, Qt::Key_F5);
    });
    f.exec();
    // The id stays 0, so a caller does not take the refused customer for a stored one.
    EXPECT_EQ(f.sIDCliente, 0);
    EXPECT_EQ(conta("select count(*) from contato"), 0);
}

TEST_F(CadastroTest, MunicipalitySearchBindsTheTypedCity)
{
    TFrmMunicipio m;
    quandoModal([&](QWidget *w) {
        filho<QComboBox>(w, "ComboUF")->setCurrentText("SP");
        // As a bound value the whole text is just a city name that matches nothing. Joined into
        // the SQL, its quotes would end the literal and the condition would bring rows or an
        // error, which the next two checks would show.
        preenche(w, "EdtCidade", "X' or '1'='1");
        EXPECT_EQ(m.QryCidade.rowCount(), 0);
        EXPECT_TRUE(dlg->texts().empty());
        // Lower case and the start of the name are enough to find CAMPINAS, whose code is 35
        // followed by 09502.
        preenche(w, "EdtCidade", "camp");
        ASSERT_EQ(m.QryCidade.rowCount(), 1);
        QTest::keyClick(m.GridCidade, Qt::Key_Return);
    });
    m.exec();
    EXPECT_EQ(m.sCodCidade, "3509502");
}

// By keys only: the state where it stands in the Tab order, the municipality picked by its
// name (accents aside) and its code filled from the pick.
TEST_F(CadastroTest, ANewCustomerTakesItsMunicipalityByNameWithTheStateInTheTabOrder)
{
    // The stored name has accents and mixed case, while the test types "sao bern"; the expected
    // code is 35 followed by 48708.
    conn->ExecuteDirect("insert into cod_mun_ibge (cod_uf, cod_municipio, uf, municipio, uf_sigla)"
                        " values ('35', '48708', 'São Paulo', 'São Bernardo do Campo', 'SP')");
    TFrmCadastroCliente f;
    quandoModal([&](QWidget *w) {
        preenche(w, "DbContato", "jose souza");
        preenche(w, "DbCidade", "SAO BERNARDO");
        auto *uf = filho<QComboBox>(w, "ComboUF");
        ASSERT_EQ(w->focusWidget(), uf);
        // Keeps earlier keys out of the combo's search, so that "SP" is matched from its first
        // letter.
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(uf, "SP");
        QTest::keyClick(uf, Qt::Key_Tab);
        EXPECT_EQ(w->focusWidget(), filho<QLineEdit>(w, "DbCep"));
        // The postal code is left empty, and leaving it so moves on to the city code without
        // opening a search.
        tecla(w, Qt::Key_Tab);
        ASSERT_EQ(w->focusWidget(), filho<QLineEdit>(w, "DbCodCidade"));
        // Registered here because the Tab further down opens the municipality window and waits for
        // it.
        quandoModal([&](QWidget *m) {
            EXPECT_EQ(m->windowTitle(), "Localizar Código do Município");
            QTest::qWait(QApplication::keyboardInputInterval() + 50);
            // The state list has the focus when the window opens, so the keys choose the state and
            // the next Tab leads to the name.
            QTest::keyClicks(m->focusWidget(), "SP");
            tecla(m, Qt::Key_Tab);
            QTest::keyClicks(m->focusWidget(), "sao bern");
            tecla(m, Qt::Key_Return);   // leaving the name searches
            tecla(m, Qt::Key_Return);   // Enter in the grid picks
        }, w);
        tecla(w, Qt::Key_Tab);   // leaving the empty code opens the search
        EXPECT_EQ(filho<QLineEdit>(w, "DbCodCidade")->text(), "3548708");
        preenche(w, "DbCNPJ", "52998224725");
        tecla(w, Qt::Key_F4);
    });
    f.exec();
    // The city name stays as typed, SAO BERNARDO, although the full name was picked: the pick
    // fills in the code alone.
    EXPECT_EQ(linhas("select nome, cidade_end, uf_end, codcidade from contato"),
              QStringList{"JOSE SOUZA|SAO BERNARDO|SP|3548708"});
}

TEST_F(CadastroTest, KnownAddressPickerChoosesByEnterOnly)
{
    conn->ExecuteDirect("insert into endereco (id, endereco, bairro, cidade, uf, cep) values (1, 'RUA A', 'CENTRO', 'CAMPINAS', 'SP', '13010000')");
    // Return must accept the address, and an ordinary letter must leave sOK false.
    for (const auto &[tecla, escolhe] : {std::pair{Qt::Key_Return, true}, std::pair{Qt::Key_X, false}}) {
        SCOPED_TRACE(escolhe);
        // The addresses of this postal code are loaded before each window, as the picker shows
        // what the data module holds.
        ASSERT_TRUE(DmClientes->Dados_Endereco("13010000"));
        TFrmSelEndereco sel;
        // The key is captured by an initialiser because older C++ standards do not let a lambda
        // capture a structured binding directly.
        quandoModal([&, tecla = tecla](QWidget *w) { QTest::keyClick(filho<QTableView>(w, "DBGrid1"), tecla); });
        sel.exec();
        EXPECT_EQ(sel.sOK, escolhe);
    }
}

TEST_F(CadastroTest, F3InTheCustomerFormDeletesOnlyACustomerNothingDependsOn)
{
    // Customer 1 has just an additional contact, 2 has a sale, 3 has an account and 4 is the
    // default customer of config. Only the first may be deleted.
    const char *seed[] = {
        "insert into contato (id, nome, ativo) values (1, 'SEM MOVIMENTO', 'T')",
        "insert into contato_adc (id, id_contato, nome) values (1, 1, 'ESPOSA')",
        "insert into contato (id, nome, ativo) values (2, 'COM VENDA', 'T')",
        "insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa) values (1, 2, 1, 1, 1)",
        "insert into contato (id, nome, ativo) values (3, 'COM CONTA', 'T')",
        "insert into contas (id, idcontato, idempresa) values (1, 3, 1)",
        "insert into contato (id, nome, ativo) values (4, 'CONSUMIDOR', 'T')",
        "update config set cliente_padrao = 4",
    };
    for (const char *s : seed)
        conn->ExecuteDirect(QString::fromUtf8(s));
    struct Caso { int id; bool excluido; const char *motivo; };
    const Caso casos[] = {
        {1, true, nullptr},
        {2, false, "possui vendas ou contas registradas"},
        {3, false, "possui vendas ou contas registradas"},
        {4, false, "cliente padrão"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.id);
        TFrmCadastroCliente f;
        // Set before exec, so the form opens on this existing customer and not on a new one.
        f.sIDCliente = c.id;
        dlg->clear();
        quandoModal([&](QWidget *w) {
            // Answers the question that F3 asks before it deletes; it must be queued before the
            // key.
            dlg->answerYes();
            tecla(w, Qt::Key_F3);
            // After a deletion the form closes by itself; a refusal leaves it open, so it has to
            // be left with F5 for exec to return.
            if (!c.excluido) {
                // Kept: the reason is shown and the form stays on the customer.
                EXPECT_TRUE(w->isVisible());
                dlg->answerYes();
                tecla(w, Qt::Key_F5);
            }
        });
        f.exec();
        const int restantes = conta(QStringLiteral("select count(*) from contato where id = %1").arg(c.id));
        EXPECT_EQ(restantes, c.excluido ? 0 : 1);
        if (c.motivo) {
            // The first dialog is the question and the second the refusal, hence index 1 below;
            // the size is checked before that access.
            ASSERT_GE(dlg->count(), 2);
            EXPECT_TRUE(dlg->shown()[1].text.contains(QString::fromUtf8(c.motivo))) << dlg->shown()[1].text.toStdString();
        }
    }
    // The additional contact of customer 1, the one row seeded in this table, went away with its
    // customer.
    EXPECT_EQ(conta("select count(*) from contato_adc"), 0);
}

// The search box of the customer list searches by Enter, and its button by Space.
TEST_F(CadastroTest, TheCustomerListSearchesByEnterInTheBoxAndBySpaceOnItsButton)
{
    conn->ExecuteDirect("insert into contato (id, nome, cnpj_cpf, tipo_contato, ativo) values (70, 'MARIA DA SILVA', "
                        "'52998224725', 'C', 'T')");
    // Each way of searching gets a new window, so the second cannot pass on the results of the
    // first.
    for (bool peloBotao : {false, true}) {
        SCOPED_TRACE(peloBotao ? "espaço no botão" : "Enter");
        TFrmClientes lista;
        lista.sApenasConsulta = true;
        quandoModal([&](QWidget *w) {
            digitaAtivo(w, "EdtLocalizar", "MARIA");
            if (peloBotao) {
                // Tab reaches the button on a desktop (the offscreen platform's Tab skips buttons).
                lista.SbLocalizar->setFocus();
                QTest::keyClick(lista.SbLocalizar, Qt::Key_Space);
            } else {
                QTest::keyClick(w->focusWidget(), Qt::Key_Return);
            }
            EXPECT_TRUE(lista.CdsConsulta.Active());
            EXPECT_EQ(lista.CdsConsulta.rowCount(), 1);
            // The focus moves to the grid after the search, so the operator can go straight on to
            // Enter.
            EXPECT_EQ(w->focusWidget(), lista.GridDados);
            QTest::keyClick(lista.GridDados, Qt::Key_Return);
            // Keeps exec from waiting forever when Enter did not close the window; the id check
            // below then reports the failure.
            if (w->isVisible())
                w->close();
        });
        lista.exec();
        EXPECT_EQ(lista.sCodCli, 70);
    }
}

// A document whose check digits fail is not stored, whether the box was left or not; the
// municipality search opens on the customer's state.
TEST_F(CadastroTest, ACustomerIsStoredOnlyWithAValidDocumentAndTheCitySearchOpensOnItsState)
{
    TFrmCadastroCliente f;
    quandoModal([&](QWidget *w) {
        preenche(w, "DbContato", "jose souza");
        preenche(w, "DbCidade", "SAO PAULO");
        auto *uf = filho<QComboBox>(w, "ComboUF");
        ASSERT_EQ(w->focusWidget(), uf);
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(uf, "SP");
        QTest::keyClick(uf, Qt::Key_Tab);
        tecla(w, Qt::Key_Tab);
        ASSERT_EQ(w->focusWidget(), filho<QLineEdit>(w, "DbCodCidade"));
        quandoModal([&](QWidget *m) {
            // The state chosen in the customer form has not been saved yet, so the search must
            // take it from the form.
            EXPECT_EQ(filho<QComboBox>(m, "ComboUF")->currentText(), "SP");
            // Closing without a choice leaves the city code empty, and it is typed below.
            m->close();
        }, w);
        tecla(w, Qt::Key_Tab);   // leaving the empty code opens the search
        preenche(w, "DbCodCidade", "3550308");
        // Typed and confirmed with F4 at once: the box is never left.
        auto *cnpj = filho<QLineEdit>(w, "DbCNPJ");
        // preenche is avoided here because it ends with Tab, which would run the check made on
        // leaving the box; this case needs the check made by F4.
        cnpj->setFocus();
        // The length is right but the check digits are not: 123456789 calls for 09, and the text
        // ends in 00.
        QTest::keyClicks(cnpj, "12345678900");
        dlg->clear();
        tecla(w, Qt::Key_F4);
        EXPECT_EQ(dlg->texts(), std::vector<QString>{"O Documento informado é inválido. Verifique!!!"});
        EXPECT_TRUE(w->isVisible());
        // The database is asked as well, since a message alone does not prove that nothing was
        // written.
        EXPECT_EQ(linhas("select count(*) from contato where nome = 'JOSE SOUZA'"), QStringList{"0"});
        // The same form accepts the corrected document: 529982247 calls for the check digits 25.
        preenche(w, "DbCNPJ", "529.982.247-25");
        tecla(w, Qt::Key_F4);
    });
    f.exec();
    EXPECT_EQ(linhas("select cnpj_cpf, uf_end, codcidade from contato where nome = 'JOSE SOUZA'"),
              QStringList{"529.982.247-25|SP|3550308"});
}
