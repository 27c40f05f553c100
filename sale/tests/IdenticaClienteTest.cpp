// The consumer identification: the default customer, the document rules of every mode, the
// state of the address, confirm and cancel.
#include "VendaFixture.h"

#include "sale/FrmIdenticaCliente.h"

#include <QComboBox>

using namespace vendatest;

namespace {

struct Resultado
{
    bool sOK = false;
    std::vector<QString> avisos;
};

} // namespace

class IdentificacaoTest : public VendaTest
{
protected:
    // Opens the dialog, runs `passos` on it, then presses `tecla` (F2 or F3) in the field
    // `campo` (nullptr: where the focus is); a second F3 closes it when the first key did not.
    Resultado identifica(const std::function<void(TFrmIdenticaCliente *)> &passos, Qt::Key tecla,
                         const char *campo = nullptr)
    {
        Resultado r;
        TFrmIdenticaCliente f;
        quandoModal([&](QWidget *w) {
            ativa(w);
            passos(&f);
            QWidget *alvo = campo ? filho<QWidget>(w, campo) : w->focusWidget();
            if (campo)
                alvo->setFocus();
            QTest::keyClick(alvo ? alvo : w, tecla);
            r.avisos = dlg.texts();
            if (w->isVisible())
                QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F3);
        });
        f.exec();
        r.sOK = f.sOK;
        return r;
    }
    void escreve(QLineEdit *e, const QString &t)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, t);
    }
};

TEST_F(IdentificacaoTest, TheDefaultConsumerOpensEmptyWithItsStateAndConfirmsAsIt)
{
    for (int modo : {0, 1, 2, 3}) {
        SCOPED_TRACE(modo);
        gModoDocumento = modo;
        gClienteCupom = TClienteCupom();
        dlg.clear();
        QString nome, cpf, uf;
        const Resultado r = identifica(
            [&](TFrmIdenticaCliente *f) {
                nome = f->EdtCliente->text();
                cpf = f->EdtCPF->text();
                uf = f->ComboUF->currentText();
                EXPECT_EQ(f->EdtCidade->text(), "SAO PAULO");
                EXPECT_EQ(f->focusWidget(), f->EdtCliente);
            },
            Qt::Key_F2);
        EXPECT_EQ(nome, "");
        EXPECT_EQ(cpf, "");
        EXPECT_EQ(uf, "SP");   // the default fill sets the state of the customer's address
        EXPECT_TRUE(r.sOK);
        EXPECT_TRUE(r.avisos.empty());
        EXPECT_EQ(gClienteCupom.ID, 1);
        EXPECT_EQ(gClienteCupom.UF, "SP");
        if (modo == 0) {
            // Both empty in mode 0: the default customer's own name and document.
            EXPECT_EQ(gClienteCupom.Cliente, "CONSUMIDOR FINAL");
            EXPECT_EQ(gClienteCupom.CPF, "11111111111");
        } else {
            EXPECT_EQ(gClienteCupom.Cliente, "");
            EXPECT_EQ(gClienteCupom.CPF, "");
        }
    }
}

TEST_F(IdentificacaoTest, DocumentRulesOnConfirmAreTheSameInEveryMode)
{
    struct Caso
    {
        const char *documento;
        bool aceito;
    } casos[] = {
        {"529.982.247-25", true},        // valid CPF
        {"52998224725", true},
        {"11.222.333/0001-81", true},    // valid CNPJ
        {"52998224724", false},          // wrong check digit
        {"11222333000182", false},
        {"1234567", false},              // neither 11 nor 14 digits
    };
    for (int modo : {0, 1, 2, 3}) {
        for (const Caso &c : casos) {
            SCOPED_TRACE(QString("mode %1 %2").arg(modo).arg(c.documento).toStdString());
            gModoDocumento = modo;
            gClienteCupom = TClienteCupom();
            dlg.clear();
            // F2 pressed inside the document field: no leave check runs before the confirm.
            const Resultado r = identifica(
                [&](TFrmIdenticaCliente *f) {
                    escreve(f->EdtCliente, "JOAO");
                    escreve(f->EdtCPF, QString::fromUtf8(c.documento));
                },
                Qt::Key_F2, "EdtCPF");
            EXPECT_EQ(r.sOK, c.aceito);
            if (c.aceito) {
                EXPECT_TRUE(r.avisos.empty());
                EXPECT_EQ(gClienteCupom.CPF, QString::fromUtf8(c.documento));
                EXPECT_EQ(gClienteCupom.Cliente, "JOAO");
            } else {
                EXPECT_EQ(r.avisos, std::vector<QString>{"O CPF informado é inválido!"});
                // Cancelled afterwards: the default customer again.
                EXPECT_EQ(gClienteCupom.CPF, "11111111111");
            }
        }
    }
}

TEST_F(IdentificacaoTest, LeavingTheDocumentFieldChecksItButAnEmptyOnePasses)
{
    for (int modo : {0, 1, 2, 3}) {
        SCOPED_TRACE(modo);
        gModoDocumento = modo;
        dlg.clear();
        std::vector<QString> vazio, invalido, valido;
        identifica(
            [&](TFrmIdenticaCliente *f) {
                f->EdtCPF->setFocus();
                QTest::keyClick(f->EdtCPF, Qt::Key_Return);   // empty, on to the next field
                vazio = dlg.texts();
                EXPECT_EQ(f->focusWidget(), f->EdtIdentidade);
                escreve(f->EdtCPF, "123");
                QTest::keyClick(f->EdtCPF, Qt::Key_Return);
                invalido = dlg.texts();
                EXPECT_EQ(f->focusWidget(), f->EdtCPF);
                escreve(f->EdtCPF, "11222333000181");
                QTest::keyClick(f->EdtCPF, Qt::Key_Return);
                valido = dlg.texts();
            },
            Qt::Key_F3);
        EXPECT_TRUE(vazio.empty());
        EXPECT_EQ(invalido, std::vector<QString>{"O Documento informado é inválido. Verifique!!!"});
        EXPECT_EQ(valido, invalido);
    }
}

TEST_F(IdentificacaoTest, CancelLeavesTheDefaultCustomerAndNoDefaultMeansTheLookup)
{
    gModoDocumento = 2;
    const Resultado r = identifica([&](TFrmIdenticaCliente *f) { escreve(f->EdtCliente, "OUTRO NOME"); }, Qt::Key_F3);
    EXPECT_FALSE(r.sOK);
    EXPECT_EQ(gClienteCupom.ID, 1);
    EXPECT_EQ(gClienteCupom.Cliente, "CONSUMIDOR FINAL");
    EXPECT_EQ(gClienteCupom.CPF, "11111111111");
    EXPECT_EQ(gClienteCupom.UF, "SP");

    // No default customer: confirm asks for one and opens the lookup; choosing customer 2 fills
    // the fields and its state, and the confirm then passes.
    exec("update config set cliente_padrao = 0");
    DmNorvik->Dados_Config(1);
    int consultas = 0;
    const auto lista = TFrmIdenticaCliente::selecionaCliente();
    TFrmIdenticaCliente::selecionaCliente() = [&] { return ++consultas == 1 ? 0 : 2; };
    dlg.clear();
    Resultado s = identifica(
        [&](TFrmIdenticaCliente *f) {
            QTest::keyClick(f->EdtCliente, Qt::Key_F2);
            EXPECT_TRUE(f->isVisible());
            EXPECT_EQ(dlg.texts(), std::vector<QString>{"É necessário selecionar o cliente padrão!"});
            QTest::keyClick(f->EdtCliente, Qt::Key_F4);
            EXPECT_EQ(f->EdtCliente->text(), "MARIA CLIENTE");
            EXPECT_EQ(f->ComboUF->currentText(), "MG");
        },
        Qt::Key_F2);
    TFrmIdenticaCliente::selecionaCliente() = lista;
    EXPECT_TRUE(s.sOK);
    EXPECT_EQ(consultas, 2);
    EXPECT_EQ(gClienteCupom.ID, 2);
    EXPECT_EQ(gClienteCupom.CPF, "529.982.247-25");
    EXPECT_EQ(gClienteCupom.UF, "MG");
}
