// The Bematech driver through the component against the stateful fake printer: the fiscal day as
// the driver reads it (movement date, the Z-required and blocked states), the X and Z readings that
// open and close it, and the non-fiscal vouchers (supply, withdrawal, linked coupon) the cash
// operations print.
#include "ecf/drivers/bematech/VURiECFBematech.h"

#include "ecf/VURiECF.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeBematechFiscal.h"
#include "testing/ScriptedDialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Dados = MemoriaFiscalFake::Dados;

struct Bancada
{
    QTemporaryDir dir;
    FakeBematechFiscal imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    Bancada()
    {
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM7"), imp.pty().slavePath());
        RegistrarDriverBematech();
        ecf.setModelo(TVURiECFModelo::ecfBematech);
        ecf.setPorta(QStringLiteral("COM7"));
        ecf.Device().Serial().setModemLines(imp.pty().modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.Ativar();
    }
    ~Bancada()
    {
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    Dados d() { return imp.memoria().copia(); }
    void altera(const std::function<void(Dados &)> &f) { imp.memoria().altera(f); }
    // The message of the refusal, empty when the opening went through.
    QString abreCupom()
    {
        try {
            ecf.AbreCupom();
            return {};
        } catch (const std::exception &e) {
            const auto *x = dynamic_cast<const Exception *>(&e);
            return x ? x->Message() : QString::fromLocal8Bit(e.what());
        }
    }
    // The coupon open subtotalled with its discount (negative) or surcharge, paid in cash, closed.
    void pagaEFecha(double ajuste = 0)
    {
        const double total = d().atual.subtotal() + ajuste;
        ecf.SubtotalizaCupom(ajuste);
        ecf.EfetuaPagamento(QStringLiteral("01"), total);
        ecf.FechaCupom("Obrigado");
    }
    // The day's Z, with its gross sales, discounts, surcharges and cancellations checked.
    MemoriaFiscalFake::Reducao reduz(double vendaBruta, double descontos, double acrescimos, double cancelamentos)
    {
        ecf.ReducaoZ();
        const MemoriaFiscalFake::Reducao z = d().reducao;
        EXPECT_NEAR(z.vendaBruta, vendaBruta, 0.001);
        EXPECT_NEAR(z.descontos, descontos, 0.001);
        EXPECT_NEAR(z.acrescimos, acrescimos, 0.001);
        EXPECT_NEAR(z.cancelamentos, cancelamentos, 0.001);
        return z;
    }
    void vendeEFecha(const QString &forma, double valor)
    {
        ecf.AbreCupom();
        ecf.VendeItem("7891000100103", "ARROZ", "18", 1, valor);
        ecf.SubtotalizaCupom();
        ecf.EfetuaPagamento(forma, valor);
        ecf.FechaCupom("Obrigado");
    }
};

} // namespace

TEST(BematechMemoriaFiscal, OXAbreODiaOZDeHojeBloqueiaAteAMeiaNoiteEODiaPassadoPedeZ)
{
    Bancada b;
    const QDate hoje = QDate::currentDate();
    // No day open: free, no movement date (the program asks for the day to be opened).
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    EXPECT_FALSE(b.ecf.DataMovimento().date().isValid());

    b.ecf.LeituraX();
    EXPECT_EQ(b.ecf.DataMovimento().date(), hoje);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.d().coo, 121);
    EXPECT_EQ(b.d().gnf, 16);

    b.ecf.ReducaoZ();
    EXPECT_EQ(b.d().crz, 11);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estBloqueada);
    EXPECT_EQ(b.ecf.DataHoraUltimaReducaoZ().date(), hoje);
    const int coo = b.d().coo;
    EXPECT_FALSE(b.abreCupom().isEmpty());
    EXPECT_EQ(b.d().coo, coo);
    EXPECT_EQ(b.d().estado, MemoriaFiscalFake::Estado::Livre);
    // A second Z the same day is refused too.
    EXPECT_ANY_THROW(b.ecf.ReducaoZ());

    // The next morning the printer is free again and the first coupon opens the new day.
    b.altera([&](Dados &d) { d.relogio = QDateTime(hoje.addDays(1), QTime(8, 0)); });
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.abreCupom(), QString());
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.ecf.DataMovimento().date(), hoje.addDays(1));

    // A day left open: the day after, a Z is required before any document.
    b.altera([&](Dados &d) { d.relogio = QDateTime(hoje.addDays(2), QTime(9, 0)); });
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerZ);
    EXPECT_FALSE(b.abreCupom().isEmpty());
    EXPECT_ANY_THROW(b.ecf.LeituraX());
    b.ecf.ReducaoZ();
    // The Z closed the past day: today is not blocked.
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.d().diaFechado, hoje.addDays(1));
    EXPECT_EQ(b.abreCupom(), QString());
    EXPECT_EQ(b.d().movimento, hoje.addDays(2));
}

TEST(BematechMemoriaFiscal, ComLeituraXExigidaNadaSeEmiteAntesDela)
{
    Bancada b;
    b.altera([](Dados &d) { d.exigeLeituraX = true; });
    EXPECT_FALSE(b.abreCupom().isEmpty());
    EXPECT_ANY_THROW(b.ecf.Suprimento(10));
    EXPECT_EQ(b.d().coo, 120);
    b.ecf.LeituraX();
    EXPECT_EQ(b.abreCupom(), QString());
    EXPECT_EQ(b.d().estado, MemoriaFiscalFake::Estado::Venda);
}

TEST(BematechMemoriaFiscal, SuprimentoESangriaSaoComprovantesNaoFiscaisPagosEmDinheiro)
{
    Bancada b;
    b.ecf.Suprimento(100, {}, QStringLiteral("Suprimento"), QStringLiteral("Dinheiro"));
    b.ecf.Sangria(30.5, {}, QStringLiteral("Sangria"), QStringLiteral("Dinheiro"));
    const Dados d = b.d();
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
    ASSERT_EQ(d.naoFiscais.size(), 2);
    // The driver's voucher indexes: 30 supply, 29 withdrawal; form 01 is Dinheiro.
    EXPECT_EQ(d.naoFiscais[0].itens.value(0).forma, "30");
    EXPECT_EQ(d.naoFiscais[0].itens.value(0).valor, 100.0);
    EXPECT_EQ(d.naoFiscais[0].pagamentos.value(0).forma, "01");
    EXPECT_EQ(d.naoFiscais[1].itens.value(0).forma, "29");
    EXPECT_EQ(d.naoFiscais[1].pagamentos.value(0).valor, 30.5);
    EXPECT_TRUE(d.naoFiscais[1].fechado);
    EXPECT_EQ(d.coo, 122);
    EXPECT_EQ(d.gnf, 17);
    // The totals the driver reads back from the partial-totalizers block.
    EXPECT_TRUE(b.imp.desconhecidos().isEmpty()) << b.imp.desconhecidos().value(0).toHex().constData();

    // A voucher item without a voucher open is refused and nothing is recorded.
    EXPECT_ANY_THROW(b.ecf.RegistraItemNaoFiscal(QStringLiteral("SU"), 5, {}));
    EXPECT_EQ(b.d().naoFiscais.size(), 2);
}

TEST(BematechMemoriaFiscal, ComprovanteVinculadoDoCartaoDepoisDoCupom)
{
    Bancada b;
    b.vendeEFecha(QStringLiteral("02"), 12.5);
    const QString coo = b.ecf.NumCupom();
    b.ecf.AbreCupomVinculado(coo, QStringLiteral("02"), 12.5);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRelatorio);
    b.ecf.LinhaCupomVinculado("TEF APROVADO\nVIA CLIENTE\n");
    b.ecf.FechaRelatorio();
    Dados d = b.d();
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
    EXPECT_EQ(d.cdc, 1);
    EXPECT_EQ(d.coo, 122);
    // Dinheiro takes no linked coupon.
    EXPECT_ANY_THROW(b.ecf.AbreCupomVinculado(coo, QStringLiteral("01"), 1));
    // The coupon the linked one belongs to can still be cancelled.
    b.ecf.CancelaCupom();
    d = b.d();
    ASSERT_EQ(d.emitidos.size(), 1);
    EXPECT_TRUE(d.emitidos[0].cancelado);
    EXPECT_TRUE(b.imp.desconhecidos().isEmpty()) << b.imp.desconhecidos().value(0).toHex().constData();
}

// An item's discount is a discount of the day: gross sales and the grand total take the item's
// value before it, the discount total takes it, and the rate's total what was paid.
TEST(BematechMemoriaFiscal, DescontoNoItemVaiAoTotalDeDescontosNaoAVendaBruta)
{
    Bancada b;
    b.ecf.LeituraX();
    const double gt = b.d().gt;
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("7891000100103"), QStringLiteral("ARROZ"), QStringLiteral("18"), 3, 1.50, 10);
    b.ecf.SubtotalizaCupom();
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 4.05);
    b.ecf.FechaCupom("Obrigado");
    EXPECT_DOUBLE_EQ(b.d().emitidos.last().total(), 4.05);
    EXPECT_DOUBLE_EQ(b.d().gt, gt + 4.50);
    b.ecf.ReducaoZ();
    const MemoriaFiscalFake::Reducao z = b.d().reducao;
    EXPECT_DOUBLE_EQ(z.vendaBruta, 4.50);
    EXPECT_DOUBLE_EQ(z.descontos, 0.45);
    ASSERT_EQ(z.porAliquota.size(), 1);
    EXPECT_DOUBLE_EQ(z.porAliquota.first().second, 4.05);
    EXPECT_DOUBLE_EQ(z.gt, gt + 4.50);
}

// An item's discount and surcharge stay the day's when the item is cancelled: the grand total
// and gross sales keep what they took when it was sold, the cancellation takes the net value the
// item had left in its rate, so that net sales (gross less cancellations and discounts) are
// what the rates hold.
TEST(BematechMemoriaFiscal, DescontoEAcrescimoDoItemNoZCanceladoOuNao)
{
    struct Caso
    {
        const char *nome;
        double descontoPct, acrescimoPct; // of the first item, 3 x 1,50 or 2 x 2,00
        bool cancelaPrimeiro;
        double gt, vendaBruta, descontos, acrescimos, cancelamentos, aliquota;
    };
    const Caso casos[] = {
        // 4,50 - 0,45 = 4,05 cancelled; the other item 2,00 sold: 2,00 + 0,45 + 4,05 = 6,50.
        {"desconto em item cancelado", 10, 0, true, 6.50, 6.50, 0.45, 0, 4.05, 2.00},
        // 4,00 + 0,40 = 4,40 in the rate, with the other item 6,40.
        {"acrescimo em item", 0, 10, false, 6.40, 6.40, 0, 0.40, 0, 6.40},
        // 4,40 cancelled: 2,00 + 4,40 = 6,40.
        {"acrescimo em item cancelado", 0, 10, true, 6.40, 6.40, 0, 0.40, 4.40, 2.00},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b;
        b.ecf.LeituraX();
        const double gt = b.d().gt;
        b.ecf.AbreCupom();
        if (c.descontoPct > 0)
            b.ecf.VendeItem("7891000100103", "ARROZ", "18", 3, 1.50, c.descontoPct);
        else
            b.ecf.VendeItem("7891000100103", "ARROZ", "18", 2, 2.00, c.acrescimoPct, {}, QStringLiteral("%"),
                            QStringLiteral("A"));
        b.ecf.VendeItem("7891000100110", "FEIJAO", "18", 1, 2.00);
        if (c.cancelaPrimeiro)
            b.ecf.CancelaItemVendido(1);
        b.pagaEFecha();
        EXPECT_NEAR(b.d().gt, gt + c.gt, 0.001);
        const MemoriaFiscalFake::Reducao z = b.reduz(c.vendaBruta, c.descontos, c.acrescimos, c.cancelamentos);
        ASSERT_EQ(z.porAliquota.size(), 1);
        EXPECT_NEAR(z.porAliquota.first().second, c.aliquota, 0.001);
        EXPECT_NEAR(z.vendaBruta - z.cancelamentos - z.descontos, z.porAliquota.first().second, 0.001);
        EXPECT_NEAR(z.gt, gt + c.gt, 0.001);
    }
}

// A discount or surcharge on the subtotal goes into the coupon's rates, shared by the items'
// values, each share to the cent and the last item taking the rest; a cancelled item takes none.
// Gross sales and the grand total grow by the items and by a surcharge, not by a discount.
TEST(BematechMemoriaFiscal, AjusteNoSubtotalRepartidoPelasAliquotasDoCupom)
{
    struct Item
    {
        const char *aliquota;
        double qtd, unitario;
    };
    struct Caso
    {
        const char *nome;
        QList<Item> itens;
        bool cancelaPrimeiro;
        double ajuste; // negative a discount
        double gt, vendaBruta, descontos, acrescimos, cancelamentos;
        QList<double> porIndice; // the totals of rates 01, 02, 03
    };
    const QList<Item> doisItens = {{"18", 3, 1.50}, {"12", 1, 2.00}};
    const Caso casos[] = {
        // 4,50 x 1,00 / 6,50 = 0,69; 2,00 x 1,00 / 6,50 = 0,31.
        {"desconto", doisItens, false, -1.00, 6.50, 6.50, 1.00, 0, 0, {3.81, 1.69, 0}},
        // 4,50 x 0,50 / 6,50 = 0,35; 2,00 x 0,50 / 6,50 = 0,15.
        {"acrescimo", doisItens, false, 0.50, 7.00, 7.00, 0, 0.50, 0, {4.85, 2.15, 0}},
        // 0,10 over three of 1,00: 0,03 each, the last also the cent left.
        {"ultimo centavo", {{"18", 1, 1.00}, {"12", 1, 1.00}, {"7", 1, 1.00}}, false, -0.10, 3.00, 3.00, 0.10, 0, 0,
         {0.97, 0.97, 0.96}},
        // The arroz cancelled: the subtotal is the feijao's, which takes the whole discount.
        {"item cancelado fora", doisItens, true, -0.20, 6.50, 6.50, 0.20, 0, 4.50, {0, 1.80, 0}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b;
        b.ecf.LeituraX();
        const double gt = b.d().gt;
        b.ecf.AbreCupom();
        int n = 0;
        for (const Item &i : c.itens)
            b.ecf.VendeItem(QStringLiteral("789100010010%1").arg(n++), QStringLiteral("PRODUTO"),
                            QString::fromLatin1(i.aliquota), i.qtd, i.unitario);
        if (c.cancelaPrimeiro)
            b.ecf.CancelaItemVendido(1);
        b.pagaEFecha(c.ajuste);
        EXPECT_NEAR(b.d().gt, gt + c.gt, 0.001);
        const MemoriaFiscalFake::Reducao z = b.reduz(c.vendaBruta, c.descontos, c.acrescimos, c.cancelamentos);
        double rates = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(z.total(QByteArray::number(k + 1).rightJustified(2, '0')), c.porIndice[k], 0.001) << k + 1;
            rates += c.porIndice[k];
        }
        EXPECT_NEAR(z.vendaBruta - z.cancelamentos - z.descontos, rates, 0.001) << "net sales are the rates";
        EXPECT_NEAR(z.gt, gt + c.gt, 0.001);
    }
}
