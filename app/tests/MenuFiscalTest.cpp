// The fiscal menu by keys: its enabling table in each document mode and consult-only state,
// Ctrl+Alt+M of the main window, and "Vendas do Período" writing a signed EFD file.
#include "AppFixture.h"

#include "app/FrmMenuFiscal.h"
#include "app/MenuFiscalAtalho.h"
#include "testing/EfdChecker.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>

using namespace formtest;

namespace {

const QStringList kTodos = {"BtnLeituraX",   "BtnLMF",       "BtnArqMF",      "BtnArquivo",   "BtnArq1704",
                            "BtnIdentifica", "BtnVendas",    "BtnTabIndTec",  "BtnParamentros", "BtnMovimento",
                            "BtnTransfMesa", "BtnEncerrantes", "BtnAbastecPend", "BtnEspelho",  "BtnFiscoRedZ",
                            "BtnFiscoEst",   "BtnVendasIdent", "BtnEncerrar"};

QStringList desabilitados(QWidget *menu)
{
    QStringList r;
    for (const QString &n : kTodos) {
        auto *b = menu->findChild<QPushButton *>(n);
        EXPECT_NE(b, nullptr) << n.toStdString();
        if (b && !b->isEnabled())
            r << n;
    }
    return r;
}

class MenuFiscal : public AppTest
{
};

} // namespace

TEST_F(MenuFiscal, EachEntryIsEnabledAsTheTableSaysForTheModeAndState)
{
    operador();
    const QStringList estado1 = {"BtnLeituraX",   "BtnLMF",        "BtnIdentifica", "BtnParamentros",
                                 "BtnTransfMesa", "BtnEncerrantes", "BtnAbastecPend"};
    const QStringList estado2 = {"BtnIdentifica", "BtnParamentros", "BtnTransfMesa", "BtnEncerrantes",
                                 "BtnAbastecPend"};
    struct Caso
    {
        int modo, controle;
        QStringList esperado;
    } casos[] = {
        {0, 0, {}}, {0, 1, estado1}, {0, 2, estado2},
        // Without a fiscal printer the menu opens as state 1, the consult-only state untouched.
        {1, 0, estado1}, {2, 0, estado1}, {3, 0, estado1},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(QStringLiteral("modo %1, estado %2").arg(c.modo).arg(c.controle).toStdString());
        gModoDocumento = c.modo;
        DmNorvik->PAFECF->sControleECFAtivo = c.controle;
        QStringList visto;
        quandoModal([&](QWidget *w) {
            visto = desabilitados(w);
            QTest::mouseClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::LeftButton);
        });
        AbreMenuFiscal();
        EXPECT_EQ(visto, c.esperado);
        EXPECT_EQ(TFrmMenuFiscal::BotoesDesabilitados(c.modo == 0 ? c.controle : 1), c.esperado);
        EXPECT_EQ(DmNorvik->PAFECF->sControleECFAtivo, c.controle);
    }
}

TEST_F(MenuFiscal, CtrlAltMOpensTheMenuFromTheMainWindow)
{
    operador();
    gModoDocumento = 2;
    auto f = formSemTimer();
    f->show();
    ASSERT_TRUE(ativa(f.get()));
    QString aberto;
    quandoModal([&](QWidget *w) {
        aberto = w->windowTitle();
        QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
    });
    QTest::keyClick(f.get(), Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(aberto, "Menu Fiscal");
    // The SAT road keeps selling.
    EXPECT_EQ(DmNorvik->PAFECF->sControleECFAtivo, 0);
}

TEST_F(MenuFiscal, PeriodSalesByKeysWritesASignedEfdFile)
{
    instalacao();
    DmNorvik->PAFECF->LeArquivoINI();
    operador();
    gModoDocumento = 2;
    const char *seed[] = {
        "update empresa set cnpj_cpf = '11111111000191', inscricao_rg = '111111111111', cod_municipio = '3550308' "
        "where id = 1",
        "update dados_tecnicos set nr_laudo_tecnico = '77'",
        "insert into classificacao (id, descricao, apropriar_icms_ap) values (1, 'VENDA', 'N')",
        "insert into contato (id, nome, cnpj_cpf, uf_end, ativo) values (10, 'CLIENTE', '22222222000191', 'SP', 'T')",
        "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra) values (1, 'ARROZ', 'UN', 18, 5)",
        "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_entrega, confirmada, cancelado, "
        "idempresa, status_nfe, numero_doc, valor, valor_total, base_icms, valor_icms) values (1, 10, 1, 1, "
        "'2016-03-02 10:00', 'S', 'N', 1, '100', '7', 100, 100, 100, 18)",
        "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
        "aliq_icms, base_icms, valor_icms) values (1, 1, 1, 20, 5, 100, 'N', '000', '5102', 18, 100, 18)",
    };
    for (const char *s : seed)
        conn->ExecuteDirect(QString::fromUtf8(s));
    TFrmMenuFiscal::relogio() = [] { return QDateTime(QDate(2016, 4, 5), QTime(14, 5, 9)); };
    QString nome;
    quandoModal([&](QWidget *w) {
        auto *menu = static_cast<TFrmMenuFiscal *>(w);
        filho<QDateEdit>(w, "Datai")->setDate(QDate(2016, 3, 1));
        filho<QDateEdit>(w, "Dataf")->setDate(QDate(2016, 3, 31));
        dlg->input(QStringLiteral(" e "));
        QTest::keyClick(filho<QPushButton>(w, "BtnVendas"), Qt::Key_Space);
        nome = menu->NomeArquivo;
        QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
    });
    AbreMenuFiscal();
    TFrmMenuFiscal::relogio() = nullptr;
    ASSERT_FALSE(nome.isEmpty());
    EXPECT_TRUE(nome.endsWith(QStringLiteral("/7701032016140509.TXT"))) << nome.toStdString();
    // The question, then the completion message.
    ASSERT_GE(dlg->count(), 2);
    EXPECT_EQ(dlg->texts().at(0), "S - Sintegra / E - SPED EFD");
    EXPECT_EQ(dlg->texts().at(1), QStringLiteral("Arquios gerados em: ") + nome);
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray b = f.readAll();
    // The EAD line closes the file; the EFD content before it passes the checker.
    // Looked up at a line start: the signature's hex digits may hold "EAD" too.
    const int ead = int(b.lastIndexOf("\nEAD"));
    ASSERT_GT(ead, 0);
    b.truncate(ead + 1);
    const auto problemas = EfdChecker::confere(b);
    EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
    EXPECT_TRUE(b.contains("|C100|1|0|C00010|01|00||7||02032016|02032016|100,00|"));
}

TEST_F(MenuFiscal, AWrongAnswerOrANumberRangeWritesNothing)
{
    operador();
    gModoDocumento = 2;
    quandoModal([&](QWidget *w) {
        dlg->input(QStringLiteral("X"));
        QTest::keyClick(filho<QPushButton>(w, "BtnVendas"), Qt::Key_Space);
        QTest::mouseClick(filho<QCheckBox>(w, "ChData"), Qt::LeftButton);
        QTest::keyClick(filho<QPushButton>(w, "BtnVendas"), Qt::Key_Space);
        QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
    });
    AbreMenuFiscal();
    EXPECT_EQ(dlg->texts(), (std::vector<QString>{"S - Sintegra / E - SPED EFD",
                                                  "O tipo de relatório selecionado é inválido!",
                                                  "Apenas por intervado de data!"}));
}
