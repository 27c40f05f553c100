// The fiscal-printer road by keys with each model's real driver against its fake printer on a
// pseudo-terminal: F2 opens the coupon, three items print (one refused and taken out of the
// order), F4 pays with card and cash and closes the coupon, the order takes the printer's coupon
// number once, and F5 cancels the coupon on the printer with the stock back.
#include "VendaECFFixture.h"

#include "app/FrmPrincipalSat.h"
#include "data/SenhaUsuario.h"

#include "ecf/drivers/daruma/VURiECFDaruma.h"
#include "ecf/drivers/fiscnet/VURiECFFiscNET.h"
#include "ecf/drivers/icash/VURiECFICash.h"
#include "ecf/drivers/mecaf/VURiECFMecaf.h"
#include "ecf/drivers/ncr/VURiECFNCR.h"
#include "ecf/drivers/quattro/VURiECFQuattro.h"
#include "ecf/drivers/schalter/VURiECFSchalter.h"
#include "ecf/drivers/swedastx/VURiECFSwedaSTX.h"
#include "ecf/drivers/urano/VURiECFUrano.h"
#include "ecf/drivers/yanco/VURiECFYanco.h"
#include "platform/SerialPort.h"
#include "testing/FakeDaruma.h"
#include "testing/FakeFiscNET.h"
#include "testing/FakeICash.h"
#include "testing/FakeMecaf.h"
#include "testing/FakeNCR.h"
#include "testing/FakeQuattro.h"
#include "testing/FakeSchalter.h"
#include "testing/FakeSwedaSTX.h"
#include "testing/FakeUrano.h"
#include "testing/FakeYanco.h"
#include "testing/MemoriaFiscalFake.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/qtestmouse.h>

using namespace vendaecf;

namespace {

// One model's fake printer, as the road reads it.
struct Bancada
{
    virtual ~Bancada() = default;
    virtual FakeFiscalPrinter &pty() = 0;
    enum class Estado { Livre, Venda, Pagamento, Outro };
    virtual Estado estado() = 0;
    virtual int coo() = 0;
    virtual int cuponsFechados() = 0;
    virtual bool ultimoCancelado() = 0;
    // The next item the driver sends is refused.
    virtual void recusaProximoItem(const QByteArray &codigo) = 0;
    virtual QList<QByteArray> desconhecidos() { return {}; }
    // The fiscal memory of the fakes that keep one (null for the others).
    virtual MemoriaFiscalFake *memoria() { return nullptr; }
    virtual void conversa() {}
};

// The fakes that keep their coupon in a MemoriaFiscalFake.
struct BancadaMemoria : Bancada
{
    explicit BancadaMemoria(std::unique_ptr<ImpressoraFiscalFake> i) : imp(std::move(i)) {}
    FakeFiscalPrinter &pty() override { return imp->pty(); }
    Estado estado() override
    {
        switch (imp->memoria().copia().estado) {
        case MemoriaFiscalFake::Estado::Livre: return Estado::Livre;
        case MemoriaFiscalFake::Estado::Venda: return Estado::Venda;
        case MemoriaFiscalFake::Estado::Pagamento: return Estado::Pagamento;
        default: return Estado::Outro;
        }
    }
    int coo() override { return imp->memoria().copia().atual.coo; }
    int cuponsFechados() override
    {
        int n = 0;
        for (const auto &c : imp->memoria().copia().emitidos)
            n += c.fechado;
        return n;
    }
    bool ultimoCancelado() override
    {
        const auto d = imp->memoria().copia();
        return !d.emitidos.isEmpty() && d.emitidos.last().cancelado;
    }
    void recusaProximoItem(const QByteArray &codigo) override
    {
        imp->memoria().altera([&](auto &d) { d.recusaCodigo = codigo; });
    }
    QList<QByteArray> desconhecidos() override { return imp->desconhecidos(); }
    MemoriaFiscalFake *memoria() override { return &imp->memoria(); }
    void conversa() override { vendaecf::conversa(*imp); }
    std::unique_ptr<ImpressoraFiscalFake> imp;
};

// The Daruma MFD fake keeps its coupon itself.
struct BancadaDaruma : Bancada
{
    BancadaDaruma()
    {
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
    }
    FakeFiscalPrinter &pty() override { return fake; }
    Estado estado() override
    {
        switch (imp.estado()) {
        case 0: return Estado::Livre;
        case 1: return Estado::Venda;
        case 2: return Estado::Pagamento;
        default: return Estado::Outro;
        }
    }
    int coo() override { return imp.coo(); }
    // FS 'F' 0xD2 closes the coupon, FS 'F' 0xD3 cancels it.
    int cuponsFechados() override { return int(imp.comandosCom(QByteArray("\x1C" "F\xD2")).size()); }
    bool ultimoCancelado() override { return !imp.comandosCom(QByteArray("\x1C" "F\xD3")).isEmpty(); }
    void recusaProximoItem(const QByteArray &) override { imp.falha(QByteArray("\x1C" "F\xCF"), 1, 11, 82); }
    FakeFiscalPrinter fake{std::make_unique<FakeDarumaProtocolo>()};
    FakeDarumaImpressora imp{FakeDarumaImpressora::Geracao::MFD};
};

template <class T>
std::unique_ptr<Bancada> memoria()
{
    return std::make_unique<BancadaMemoria>(std::make_unique<T>());
}

struct Modelo
{
    const char *nome;
    TVURiECFModelo modelo;
    void (*registra)();
    std::function<std::unique_ptr<Bancada>()> cria;
    bool comprovantes = true; // the driver issues non-fiscal vouchers (Yanco's keeps the base's refusal)
    // What the driver reads of them for the Z: Mecaf's its totals alone, Urano's nothing.
    LeituraNaoFiscais naoFiscais = LeituraNaoFiscais::TotaisEContadores;
    friend void PrintTo(const Modelo &m, std::ostream *os) { *os << m.nome; }
};

const Modelo kModelos[] = {
    {"Daruma", TVURiECFModelo::ecfDaruma, &RegistrarDriverDaruma, [] { return std::make_unique<BancadaDaruma>(); }},
    {"Schalter", TVURiECFModelo::ecfSchalter, &RegistrarDriverSchalter, [] { return memoria<FakeSchalterFiscal>(); }},
    {"Mecaf", TVURiECFModelo::ecfMecaf, &RegistrarDriverMecaf, [] { return memoria<FakeMecafFiscal>(); }, true,
     LeituraNaoFiscais::Totais},
    {"Urano", TVURiECFModelo::ecfUrano, &RegistrarDriverUrano, [] { return memoria<FakeUranoFiscal>(); }, true,
     LeituraNaoFiscais::Nenhuma},
    {"Yanco", TVURiECFModelo::ecfYanco, &RegistrarDriverYanco, [] { return memoria<FakeYancoFiscal>(); }, false,
     LeituraNaoFiscais::Nenhuma},
    {"ICash", TVURiECFModelo::ecfICash, &RegistrarDriverICash, [] { return memoria<FakeICashFiscal>(); }},
    {"Quattro", TVURiECFModelo::ecfQuattro, &RegistrarDriverQuattro, [] { return memoria<FakeQuattroFiscal>(); }},
    {"FiscNET", TVURiECFModelo::ecfFiscNET, &RegistrarDriverFiscNET, [] { return memoria<FakeFiscNETFiscal>(); }},
    {"NCR", TVURiECFModelo::ecfNCR, &RegistrarDriverNCR, [] { return memoria<FakeNCRFiscal>(); }},
    {"SwedaSTX", TVURiECFModelo::ecfSwedaSTX, &RegistrarDriverSwedaSTX, [] { return memoria<FakeSwedaSTXFiscal>(); }},
};

} // namespace

class VendaECFModelosTest : public VendaECFTela, public ::testing::WithParamInterface<Modelo>
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const Modelo &mod = GetParam();
        mod.registra();
        imp = mod.cria();
        ligaImpressoraFalsa(imp->pty(), mod.modelo);
        if (HasFatalFailure())
            return;
        TVURiECF &ecf = m.vuri->VURiECF1;
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        // The Urano driver waits 300 ms before each answer; the fake answers at once.
        if (auto *urano = dynamic_cast<TVURiECFUrano *>(ecf.ECF()))
            urano->PausaAposEnvioMs = 20;
        paf.AtualizaINI(false);
    }
    void TearDown() override
    {
        if (HasFailure())
            imp->conversa();
        VendaECFTela::TearDown();
        imp.reset();
        PortNames::reset();
    }
    QString pedido(int id, const char *colunas) { return valor(QString("select %1 from pedido where id = %2").arg(colunas).arg(id)); }

    std::unique_ptr<Bancada> imp;
};

TEST_P(VendaECFModelosTest, ACouponOpenedPrintedPaidClosedRecordedOnceAndCancelled)
{
    abreTela();
    ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    imp->recusaProximoItem("7896005800027");
    digita("7896005800027");
    digita("7891234567895");
    EXPECT_EQ(imp->estado(), Bancada::Estado::Venda);
    EXPECT_EQ(paineis, QStringList{"Erro ao incluir item. Verifique!"});
    EXPECT_EQ(linhas(QString("select num_item, idproduto from pedido_itens where idpedido = %1 order by num_item").arg(id)),
              (QStringList{"1|1", "2|2", "3|1"}));
    const int coo = imp->coo();
    EXPECT_EQ(pedido(id, "coo"), QString::number(coo));

    dialogs.clear();
    fechaComCartaoEDinheiro("30");
    EXPECT_EQ(imp->estado(), Bancada::Estado::Livre);
    EXPECT_EQ(imp->cuponsFechados(), 1);
    EXPECT_EQ(pedido(id, "confirmada, modelo, coo, ecf_emitido"), QString("S|2D|%1|S").arg(coo));
    EXPECT_EQ(valor(QString("select count(*) from pedido where coo = %1").arg(coo)), "1");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|98", "2|99", "3|100"}));
    EXPECT_EQ(linhas("select historico, valor from caixa_mov"),
              QStringList{QString("EMISSAO DE CUPOM FISCAL No: %1|20,5").arg(coo, 6, 10, QLatin1Char('0'))});

    tela->Libera = [] { return 2; };
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(textos(), QStringList{QString("Confirma o Cancelamento do documento?\r\nCupom %1 - valor R$ 25,50")
                                        .arg(coo, 6, 10, QLatin1Char('0'))});
    EXPECT_TRUE(imp->ultimoCancelado());
    EXPECT_EQ(pedido(id, "cancelado"), "S");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|100", "2|100", "3|100"}));
    EXPECT_EQ(linhas("select dc, valor from caixa_mov order by id"), (QStringList{"C|20,5", "D|20,5"}));
    EXPECT_TRUE(imp->desconhecidos().isEmpty()) << imp->desconhecidos().value(0).toHex().toStdString();
}

// The cash opening's road: the day open on the printer, the float and a withdrawal as non-fiscal
// vouchers of the payment form "DINHEIRO", then the X and Z readings; after the Z the day is
// closed and the program says so.
TEST_P(VendaECFModelosTest, TheDayTheFloatAndAWithdrawalAsVouchersThenXAndZ)
{
    MemoriaFiscalFake *mf = imp->memoria();
    if (!mf)
        GTEST_SKIP() << "this fake keeps no fiscal memory";
    mf->altera([](MemoriaFiscalFake::Dados &d) { d.movimento = QDate::currentDate(); });
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    EXPECT_TRUE(paf.VerificaJornadaFiscal()) << textos().join(" / ").toStdString();
    const int coo = mf->copia().coo;
    if (!GetParam().comprovantes) {
        EXPECT_FALSE(paf.EfetuaSuprimento("100"));
        EXPECT_EQ(textos(), QStringList{"Falha de comunicação com ECF!"});
        EXPECT_EQ(mf->copia().coo, coo);
        return;
    }
    ASSERT_TRUE(paf.EfetuaSuprimento("100")) << textos().join(" / ").toStdString();
    ASSERT_TRUE(paf.EfetuaSangria("25,5")) << textos().join(" / ").toStdString();
    MemoriaFiscalFake::Dados d = mf->copia();
    ASSERT_EQ(d.naoFiscais.size(), 2);
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
    const double valores[] = {100, 25.5};
    for (int i = 0; i < 2; ++i) {
        const MemoriaFiscalFake::NaoFiscal &n = d.naoFiscais[i];
        EXPECT_TRUE(n.fechado && !n.cancelado) << i;
        EXPECT_EQ(n.coo, coo + 1 + i);
        ASSERT_EQ(n.itens.size(), 1);
        EXPECT_DOUBLE_EQ(n.itens[0].valor, valores[i]);
        ASSERT_EQ(n.pagamentos.size(), 1);
        EXPECT_DOUBLE_EQ(n.pagamentos[0].valor, valores[i]);
    }
    // Each voucher is recorded once as "CN".
    EXPECT_EQ(valor("select count(*) from controledocecf where sigla = 'CN'"), "2");

    // The opening's record of the printer on the register: with commands the printer answers.
    exec("update or insert into dados_pdv (caixa) values ('001') matching (caixa)");
    QElapsedTimer relogio;
    relogio.start();
    paf.GravaDadosImpressoraPDV(QStringLiteral("001"));
    EXPECT_LT(relogio.elapsed(), 3000);
    EXPECT_EQ(valor("select serial_ecf from dados_pdv where caixa = '001'"), paf.gSerial.trimmed());
    EXPECT_EQ(valor("select tipo_ecf from dados_pdv where caixa = '001'"), "ECF-IF");
    EXPECT_NE(valor("select coalesce(marca_ecf, '') || coalesce(modelo_ecf, '') from dados_pdv where caixa = '001'"), "");

    EXPECT_TRUE(paf.LeituraX(false, QString()));
    EXPECT_TRUE(m.vuri->VURiECF1.Estado() == TVURiECFEstado::estLivre);
    const int crz = mf->copia().crz;
    // The Z as the counter issues it: the day's figures read around it, the record written.
    EXPECT_TRUE(paf.ReducaoZ()) << textos().join(" / ").toStdString();
    EXPECT_EQ(valor("select contador_reducao from registro60m"), QString::number(crz + 1));
    d = mf->copia();
    EXPECT_EQ(d.crz, crz + 1);
    EXPECT_EQ(m.vuri->VURiECF1.Estado(), TVURiECFEstado::estBloqueada);
    EXPECT_FALSE(paf.EfetuaSuprimento("10"));
    EXPECT_EQ(mf->copia().naoFiscais.size(), 2);
    EXPECT_TRUE(imp->desconhecidos().isEmpty()) << imp->desconhecidos().value(0).toHex().toStdString();
}

// The cash closing by the main form's button: the release, the counted cash, the withdrawal of
// it on the printer (a model with no non-fiscal voucher prints none and the closing goes on), the
// cash closed, and the day's Z it offers issued and recorded.
TEST_P(VendaECFModelosTest, TheCashClosingWithdrawsTheCashClosesItAndIssuesTheDaysZ)
{
    MemoriaFiscalFake *mf = imp->memoria();
    if (!mf)
        GTEST_SKIP() << "this fake keeps no fiscal memory";
    mf->altera([](MemoriaFiscalFake::Dados &d) { d.movimento = QDate::currentDate(); });
    exec("insert into usuarios (id, usuario, senha, ativo, tipo_usuario, nome_usuaio, id_perfil) values (9, 'SUPER', '"
         + SenhaUsuario::Hash("z-1234") + "', 'T', 1, 'SUPERVISOR', 1)");
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    paf.gOperador = QStringLiteral("MARIA");
    // Yesterday's cash as a closing leaves it: with its closing date.
    exec("update caixa set data_fechamento = current_date - 1 where id = 6");
    const bool comprovantes = GetParam().comprovantes;
    if (comprovantes) {
        ASSERT_TRUE(paf.EfetuaSuprimento("40")) << textos().join(" / ").toStdString();
    }
    const MemoriaFiscalFake::Dados antes = mf->copia();
    TFrmPrincipalSat principal;
    principal.Timer1->stop();
    gModoDocumento = 0;   // the form takes the mode of the settings the fixture does not write
    dialogs.clear();
    dialogs.answerYes();   // "Confirma o fechamento do caixa aberto para MARIA"
    dialogs.answerYes();   // the day's Z
    quandoModal([](QWidget *lib) {
        quandoModal(
            [](QWidget *fecha) {
                auto *e = filho<QLineEdit>(fecha, "DbDinheiro");
                e->setFocus();
                e->selectAll();
                QTest::keyClicks(e, "40,00");
                QTest::keyClick(filho<QPushButton>(fecha, "BtnConfirmar"), Qt::Key_Space);
            },
            lib);
        for (const auto &[campo, texto] : {std::pair{"EdtUsuario", "SUPER"}, {"EdtSenha", "z-1234"}}) {
            auto *e = filho<QLineEdit>(lib, campo);
            e->setFocus();
            QTest::keyClicks(e, QString::fromLatin1(texto));
            QTest::keyClick(e, Qt::Key_Return);
        }
    });
    QTest::mouseClick(principal.SpeedButton2, Qt::LeftButton);
    const QStringList t = textos();
    EXPECT_FALSE(t.contains("Falha de comunicação com ECF!")) << t.join(" / ").toStdString();
    ASSERT_EQ(t.value(t.size() - 1), "Caixa fechado. Deseja emitir a Redução Z do dia?") << t.join(" / ").toStdString();
    EXPECT_EQ(valor("select fechado from caixa where id = 7"), "S");
    const MemoriaFiscalFake::Dados d = mf->copia();
    // The withdrawal of the 40,00 counted, as a voucher where the model has them.
    ASSERT_EQ(d.naoFiscais.size(), antes.naoFiscais.size() + (comprovantes ? 1 : 0));
    if (comprovantes) {
        EXPECT_DOUBLE_EQ(d.naoFiscais.last().itens.value(0).valor, 40.0);
    }
    EXPECT_EQ(d.crz, antes.crz + 1);
    EXPECT_EQ(valor("select contador_reducao from registro60m"), QString::number(antes.crz + 1));
    EXPECT_TRUE(imp->desconhecidos().isEmpty()) << imp->desconhecidos().value(0).toHex().toStdString();
}

TEST_P(VendaECFModelosTest, ADayOfSalesAndItsZAreRecordedAsThePrintersFiscalMemoryKeptThem)
{
    MemoriaFiscalFake *mf = imp->memoria();
    if (!mf)
        GTEST_SKIP() << "this fake keeps no fiscal memory (the Daruma MFD one is DiaFiscalECFTest's)";
    vendeDiaEConfereZ(*mf, GetParam().naoFiscais, GetParam().comprovantes);
    EXPECT_TRUE(imp->desconhecidos().isEmpty()) << imp->desconhecidos().value(0).toHex().toStdString();
}

// A scanned item costs the printer the item alone (the coupon's second, once the tables its first
// loaded are there), which prints and so is followed by the rest; the reads of a state, a counter
// or a total print nothing and take none.
TEST_P(VendaECFModelosTest, AnItemSendsOnlyItselfAndOnlyCommandsThatPrintRest)
{
    abreTela();
    const CustoItem c = custoDoSegundoItem("7891234567895", "7891234567895");
    EXPECT_EQ(c.comandos, 1u);
    EXPECT_EQ(c.pausas, 1u);
    EXPECT_EQ(c.pausasLeituras, 0u);
    EXPECT_EQ(paineis, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Modelos, VendaECFModelosTest, ::testing::ValuesIn(kModelos),
                         [](const ::testing::TestParamInfo<Modelo> &i) { return std::string(i.param.nome); });
