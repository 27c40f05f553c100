/*
 * Checks the fiscal coupon side of TVURiECF against a driver that records its calls. A call on the
 * component goes through argument checks, defaults and a before-event, then ends in a driver
 * command whose arguments the tests read back by name and ordinal. What the component asks of the
 * printer (state, subtotal, date) is answered from the Respostas map, and falhaEm makes the n-th
 * call of a command throw. Footer data, the subtotal's message and the consumer are state shared
 * between calls, so many tests run a sequence and check what survives a close, a failed close or a
 * cancellation.
 */
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "ecf/doubles/RecordingECFDriver.h"

#include <gtest/gtest.h>

// The closing texts are bytes; shown as text when they differ.
#define EXPECT_TEXTO(a, b) EXPECT_EQ(a, QByteArray(b).toStdString())

namespace {

// The component over a recording driver: 48 columns, 8 footer lines, no code page.
struct Cupom : ::testing::Test
{
    TVURiECF ecf;
    // Not owned: the unique_ptr goes to the component, and this pointer is good only while ecf
    // keeps that driver.
    RecordingECFDriver *drv = nullptr;

    Cupom()
    {
        // drv is set inside the factory, so the factory must be registered and the model chosen
        // before the payment forms are filled in below; until the factory runs the pointer is
        // null.
        ecf.setFabricaDriver(TVURiECFModelo::ecfDaruma, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            // Answers are keyed by method name. The state is an enum and goes in as a plain int.
            d->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
            d->setColunas(48);
            drv = d.get();
            return d;
        });
        ecf.setModelo(TVURiECFModelo::ecfDaruma);
        // The expected roundings rest on these two settings: with three decimals a quantity of
        // 1.23456 becomes 1.235, with two a price of 4.999 becomes 5.
        ecf.setDecimaisQtd(3);
        ecf.setDecimaisPreco(2);
        // The two forms differ in PermiteVinculado, so that the payment tests can reach both the
        // refusal (01) and the acceptance (02) of a linked coupon.
        auto *fpg = drv->tabelaFormasPagamento().New();
        fpg->Indice = QStringLiteral("01");
        fpg->Descricao = QStringLiteral("DINHEIRO");
        fpg->PermiteVinculado = false;
        fpg = drv->tabelaFormasPagamento().New();
        fpg->Indice = QStringLiteral("02");
        fpg->Descricao = QStringLiteral("CARTAO");
        fpg->PermiteVinculado = true;
        // Forgets the calls made during setup, so the ordinals passed to args and falhaEm start at
        // 1 in the test body. The payment forms filled in above stay.
        drv->limpa();
    }

    // Text sent by the vez-th FechaCupom, counted from 1; a call that was made to fail counts too.
    // value(0) on an empty argument list gives an invalid variant and so an empty text, where
    // at(0) would assert.
    std::string fechamento(int vez = 1) const
    {
        return drv->args(QStringLiteral("FechaCupom"), vez).value(0).toByteArray().toStdString();
    }

    // Queues one fuelling for the footer and turns its printing on. The list alone is not enough:
    // with Imprimir false the footer has no #CF line, so the case that wants this resets the flag
    // after the call.
    void abastecimento(int bico, double ei, double ef, double v, bool automatico, bool manual)
    {
        auto *a = ecf.InfoRodapeCupom().PostoCombustivel.New();
        a->Bico = bico;
        a->EI = ei;
        a->EF = ef;
        a->Volume = v;
        a->Automatico = automatico;
        a->Manual = manual;
        ecf.InfoRodapeCupom().PostoCombustivel.Imprimir = true;
    }
};

// Runs f and returns the message of the E it throws, or a marker that matches no expected text
// when nothing is thrown. An exception of another type is not caught and fails the test. E has to
// be named by the caller, since it cannot be deduced from f.
template <class E>
QString mensagemDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const E &e) {
        return e.Message();
    }
    return QStringLiteral("<nada lançado>");
}

} // namespace

// Each row breaks one argument and leaves the others valid, so the message shows which check
// fired. The driver's count must stay at 0: a refused item may not reach the printer.
TEST_F(Cupom, ItemRecusadoAntesDeQualquerComando)
{
    // The fields da and tipo stand here in the reverse of the order in which VendeItem takes them;
    // the call below passes tipo first.
    struct Caso
    {
        const char *nome;
        double qtd, valor, descAcr;
        const char *aliquota, *da, *tipo;
        const char *erro;
    } casos[] = {
        {"quantidade abaixo da casa", 0.0004, 1, 0, "FF", "D", "%", "Quantidade deve ser superior a 0."},
        {"valor zero", 1, 0, 0, "FF", "D", "%", "Valor Unitario deve ser superior a 0."},
        {"desconto negativo", 1, 1, -0.01, "FF", "D", "%", "ValorDescontoAcrescimo deve ser positivo"},
        {"aliquota em branco", 1, 1, 0, "  ", "D", "%", "Aliquota de ICMS não pode ser vazia."},
        {"nem A nem D", 1, 1, 0, "FF", "x", "%", "DescontoAcrescimo deve ser \"A\"-Acrescimo, ou \"D\"-Desconto"},
        {"nem % nem $", 1, 1, 0, "FF", "D", "#", "TipoDescontoAcrescimo deve ser \"%\"-Porcentagem, ou \"$\"-Valor"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // Cleared per row, so that the zero count belongs to this row alone.
        drv->limpa();
        EXPECT_EQ(mensagemDe<EVURiECFCMDInvalido>([&] {
                      ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ARROZ"), QString::fromUtf8(c.aliquota), c.qtd,
                                    c.valor, c.descAcr, QStringLiteral("UN"), QString::fromUtf8(c.tipo),
                                    QString::fromUtf8(c.da));
                  }),
                  QString::fromUtf8(c.erro));
        EXPECT_EQ(drv->conta(QStringLiteral("VendeItem")), 0);
    }
    // Only the first letter counts: "DESCONTO" is a discount.
    ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ARROZ"), QStringLiteral("FF"), 1, 1, 0, QString(),
                  QStringLiteral("$"), QStringLiteral("desconto"));
    // The letter is checked by its first character, but the whole word goes to the driver, in
    // upper case. This is call 1 because the last row of the loop cleared the record and sent
    // nothing.
    EXPECT_EQ(drv->args(QStringLiteral("VendeItem")).at(8).toString(), QStringLiteral("DESCONTO"));
}

// Follows one item from the caller to the driver. The rate typed as " ff " is trimmed, upper-cased
// and looked up; the before-event and the driver see the printer's code F1, while the after-event
// and the log see FF.
TEST_F(Cupom, ItemLevaOCodigoDaImpressoraEOUnidadePadrao)
{
    QString antes, depois;
    ecf.OnAntesVendeItem = [&](const QString &, const QString &, const QString &a, double, double, double,
                               const QString &, const QString &, const QString &) { antes = a; };
    ecf.OnDepoisVendeItem = [&](const QString &, const QString &, const QString &a, double, double, double,
                                const QString &, const QString &, const QString &) { depois = a; };
    ecf.CarregaTotalizadoresNaoTributados(); // the lookup would label the log otherwise
    ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("FEIJÃO"), QStringLiteral(" ff "), 1.23456, 4.999, 0,
                  QString());
    // Argument order: code, description, rate, quantity, price, discount, unit, discount type,
    // discount letter, and one more.
    const QVariantList a = drv->args(QStringLiteral("VendeItem"));
    ASSERT_EQ(a.size(), 10);
    EXPECT_EQ(a.at(1).toString(), QStringLiteral("FEIJAO")); // page 0: accents off
    EXPECT_EQ(a.at(2).toString(), QStringLiteral("F1"));
    EXPECT_DOUBLE_EQ(a.at(3).toDouble(), 1.235);
    EXPECT_DOUBLE_EQ(a.at(4).toDouble(), 5.0);
    // An empty unit becomes UN, and the type and letter that were left out become % and D.
    EXPECT_EQ(a.at(6).toString(), QStringLiteral("UN"));
    EXPECT_EQ(a.at(7).toString(), QStringLiteral("%"));
    EXPECT_EQ(a.at(8).toString(), QStringLiteral("D"));
    EXPECT_EQ(antes, QStringLiteral("F1"));
    EXPECT_EQ(depois, QStringLiteral("FF"));
    // The log keeps the accent that the driver's text loses, as the single Windows-1252 byte C3,
    // and writes decimals with a comma.
    EXPECT_EQ(ecf.ComandoLOG(), QByteArray("VendeItem( 7891 , FEIJ\xc3O , FF , 1,235 , 5 , 0 , UN , % , D , -1 )"));

    // Only an empty unit is replaced; one with a leading blank is passed on untrimmed.
    ecf.VendeItem(QStringLiteral("2"), QStringLiteral("X"), QStringLiteral("FF"), 1, 1, 0, QStringLiteral(" KG"));
    EXPECT_EQ(drv->args(QStringLiteral("VendeItem"), 2).at(6).toString(), QStringLiteral(" KG"));
}

// Zero means "no discount" when it comes with an item, so the sale goes through. Applied to the
// previous item it would be a command without effect, and it is refused with the message used for
// negative values.
TEST_F(Cupom, DescontoZeroNoItemSimNoItemAnteriorNao)
{
    ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("FF"), 1, 1, 0);
    EXPECT_EQ(drv->conta(QStringLiteral("VendeItem")), 1);
    EXPECT_EQ(mensagemDe<EVURiECFCMDInvalido>([&] { ecf.DescontoAcrescimoItemAnterior(0); }),
              QStringLiteral("ValorDescontoAcrescimo deve ser positivo"));
    EXPECT_EQ(drv->conta(QStringLiteral("DescontoAcrescimoItemAnterior")), 0);
    // Empty texts for type and letter take the defaults. The driver gets the letter before the
    // type here, the reverse of VendeItem.
    ecf.DescontoAcrescimoItemAnterior(0.5, QString(), QString(), 1);
    const QVariantList a = drv->args(QStringLiteral("DescontoAcrescimoItemAnterior"));
    ASSERT_EQ(a.size(), 4);
    EXPECT_EQ(a.at(1).toString(), QStringLiteral("D"));
    EXPECT_EQ(a.at(2).toString(), QStringLiteral("%"));
}

// The error event decides how a driver failure ends. When it sets its flag, the call returns
// normally and the after-event still fires; without a handler the exception reaches the caller and
// the after-event is skipped.
TEST_F(Cupom, ErroTratadoAindaChegaAoDepois)
{
    int depois = 0;
    ecf.OnDepoisVendeItem = [&](const QString &, const QString &, const QString &, double, double, double,
                                const QString &, const QString &, const QString &) { ++depois; };
    // The ordinal counts calls since the last limpa, so the first sale fails here and the second
    // one below.
    drv->falhaEm(QStringLiteral("VendeItem"), 1, [] { throw EVURiECFTimeOut(QStringLiteral("sem resposta")); });
    ecf.OnErrorVendeItem = [](bool &tratado) { tratado = true; };
    ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("FF"), 1, 1);
    EXPECT_EQ(depois, 1);

    // Not handled: the driver's exception goes up and the after-event is not fired.
    drv->falhaEm(QStringLiteral("VendeItem"), 2, [] { throw EVURiECFTimeOut(QStringLiteral("sem resposta")); });
    ecf.OnErrorVendeItem = nullptr;
    EXPECT_THROW(ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("FF"), 1, 1),
                 EVURiECFTimeOut);
    EXPECT_EQ(depois, 1);
}

// The form is looked up by its trimmed code, and both refusals, an unknown form and a linked
// coupon on a form that forbids it, happen before anything is sent.
TEST_F(Cupom, PagamentoProcuraAFormaAntesDoComando)
{
    EXPECT_EQ(mensagemDe<EVURiECFErro>([&] { ecf.EfetuaPagamento(QStringLiteral(" 09 "), 10); }),
              QStringLiteral("Forma de Pagamento: 09 inválida"));
    EXPECT_EQ(mensagemDe<EVURiECFErro>([&] { ecf.EfetuaPagamento(QStringLiteral("01"), 10, {}, true); }),
              QStringLiteral("Forma de Pagamento: 01 \nnão permite Cupom Vinculado"));
    EXPECT_EQ(drv->conta(QStringLiteral("EfetuaPagamento")), 0);

    ecf.EfetuaPagamento(QStringLiteral("02"), 10.125, "linha 1\r\nlinha 2  \r\n", true, 3);
    const QVariantList a = drv->args(QStringLiteral("EfetuaPagamento"));
    ASSERT_EQ(a.size(), 5);
    EXPECT_EQ(a.at(0).toString(), QStringLiteral("02"));
    // 10.125 has an exact binary value, so it is a true tie at two decimals, and it goes to the
    // even digit: 10.12, not 10.13.
    EXPECT_DOUBLE_EQ(a.at(1).toDouble(), 10.12);
    // The line breaks are dropped without a blank in their place, and trailing blanks are trimmed.
    EXPECT_EQ(a.at(2).toByteArray(), QByteArray("linha 1linha 2"));
    EXPECT_TRUE(a.at(3).toBool());
    // In the log a true flag is written as -1.
    EXPECT_EQ(ecf.ComandoLOG(), QByteArray("EfetuaPagamento( 02 , 10,12 , linha 1linha 2, -1, 3 )"));
}

// A name without a CPF/CNPJ is refused before the coupon opens. Opening with no consumer at all is
// accepted and leaves the consumer unassigned.
TEST_F(Cupom, AberturaComConsumidor)
{
    EXPECT_EQ(mensagemDe<EVURiECFErro>([&] { ecf.AbreCupom(QString(), QStringLiteral("JOSE")); }),
              QStringLiteral("CPF/CNPJ Não informado"));
    EXPECT_EQ(drv->conta(QStringLiteral("AbreCupom")), 0);
    ecf.AbreCupom(QString(), QString(), QString(), true);
    EXPECT_EQ(drv->conta(QStringLiteral("AbreCupom")), 1);
    // The pre-sale flag of the opening is held by the driver and lasts until the subtotal, which
    // turns it off again.
    EXPECT_TRUE(drv->ModoPreVenda);
    EXPECT_FALSE(ecf.Consumidor().Atribuido());
    ecf.SubtotalizaCupom();
    EXPECT_FALSE(drv->ModoPreVenda);
}

// Four coupons are closed in a row on one component, so each expected text also proves that
// nothing leaked from the coupon before: the second has no A/B message and the third has no CPF
// line.
TEST_F(Cupom, TextosDeFechamento)
{
    // Subtotal message with a bar: two lines.
    ecf.SubtotalizaCupom(-1.005, "A|B");
    EXPECT_EQ(drv->args(QStringLiteral("SubtotalizaCupom")).at(1).toByteArray(), QByteArray("A\nB"));
    // Closing without a text uses the message that the subtotal left behind, and adds a final line
    // break.
    ecf.FechaCupom();
    EXPECT_TEXTO(fechamento(1), QByteArray("A\nB\n"));

    // A consumer with only a CPF: only the CPF line.
    ecf.AbreCupom(QStringLiteral("12345678909"));
    ecf.FechaCupom("Obrigado");
    EXPECT_TEXTO(fechamento(2), QByteArray("Obrigado\nCPF/CNPJ consumidor: 12345678909\n"));

    // The PAF footer before the observation; long lines cut at 48, at most 8 lines.
    ecf.InfoRodapeCupom().setMD5(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    ecf.InfoRodapeCupom().PreVenda = QStringLiteral("123");
    ecf.InfoRodapeCupom().Placa = QStringLiteral("ABC1D23");
    ecf.FechaCupom(QByteArray(60, 'x') + "|1|2|3|4|5|6|7");
    // The eight lines are: MD5 with PV123 (5 + 32 + 5 = 42 characters), the plate, 48 x, the
    // remaining 12 x, then 1 to 4. The rest of the observation, 5 to 7, falls off the end, so the
    // PAF footer has priority over the caller's text.
    EXPECT_TEXTO(fechamento(3), QByteArray("MD-5:0123456789ABCDEF0123456789ABCDEFPV123\n"
                                        "Placa: ABC1D23\n")
                                 + QByteArray(48, 'x') + "\n" + QByteArray(12, 'x') + "\n1\n2\n3\n4\n");
    // Sale numbers go after the close; MD5 and plate stay.
    EXPECT_TRUE(ecf.InfoRodapeCupom().PreVenda.isEmpty());
    EXPECT_EQ(ecf.InfoRodapeCupom().Placa, QStringLiteral("ABC1D23"));

    // After a cancellation the footer message is gone.
    ecf.InfoRodapeCupom().setMD5(QString());
    ecf.InfoRodapeCupom().Placa.clear();
    ecf.SubtotalizaCupom(0, "msg");
    ecf.CancelaCupom();
    ecf.FechaCupom();
    // With nothing to print, the close still sends one line break.
    EXPECT_TEXTO(fechamento(4), QByteArray("\n"));
}

// Name and address come from outside, so text in them that looks like a tag must reach the driver
// letter by letter, neither carried out nor removed.
TEST_F(Cupom, NomeDoConsumidorNaoViraTag)
{
    ecf.setLinhasEntreCupons(5);
    ecf.AbreCupom(QStringLiteral("123"), QStringLiteral("ANA</pular_linhas>"), QStringLiteral("RUA <ean13>1</ean13>"));
    ecf.FechaCupom("ok");
    EXPECT_TEXTO(fechamento(), QByteArray("ok\nCPF/CNPJ consumidor: 123\nNome: ANA</pular_linhas>\n"
                                       "Endereco: RUA <ean13>1</ean13>\n"));
}

// A close that throws must leave the footer data, the sale number and the message in place, so
// that the caller can simply close again. They are emptied once a close succeeds.
TEST_F(Cupom, FechamentoQueFalhaGuardaOsAbastecimentos)
{
    abastecimento(3, 45678.901, 45683.901, 5, true, false);
    ecf.InfoRodapeCupom().PreVenda = QStringLiteral("77");
    ecf.SubtotalizaCupom(0, "Volte");
    drv->falhaEm(QStringLiteral("FechaCupom"), 1, [] { throw EVURiECFTimeOut(QStringLiteral("sem resposta")); });
    EXPECT_THROW(ecf.FechaCupom(), EVURiECFTimeOut);
    EXPECT_EQ(ecf.InfoRodapeCupom().PostoCombustivel.Count(), 1);
    EXPECT_TRUE(ecf.InfoRodapeCupom().PostoCombustivel.Imprimir);
    EXPECT_EQ(ecf.InfoRodapeCupom().PreVenda, QStringLiteral("77"));
    EXPECT_EQ(ecf.MensagemRodape(), QByteArray("Volte"));

    ecf.FechaCupom();
    // The pump number has two digits, the meter readings seven digits before the comma and three
    // after it; the A marks an automatic fuelling. 45678.901 gives 0045678,901.
    const QByteArray esperado = "PV77\n#CF:B03 EI0045678,901 EF0045683,901 V5,000A\nVolte\n";
    // The failed call was recorded before it threw. Both attempts must carry the same text, which
    // shows that building the footer for the first one lost nothing.
    EXPECT_TEXTO(fechamento(1), esperado);
    EXPECT_TEXTO(fechamento(2), esperado);
    EXPECT_EQ(ecf.InfoRodapeCupom().PostoCombustivel.Count(), 0);
    EXPECT_FALSE(ecf.InfoRodapeCupom().PostoCombustivel.Imprimir);
    EXPECT_TRUE(ecf.MensagemRodape().isEmpty());

    // A handled error counts as closed.
    abastecimento(1, 1, 2, 1, true, false);
    // Ordinal 3, because the failed close and its repetition above were calls 1 and 2.
    drv->falhaEm(QStringLiteral("FechaCupom"), 3, [] { throw EVURiECFErro(QStringLiteral("x")); });
    ecf.OnErrorFechaCupom = [](bool &t) { t = true; };
    ecf.FechaCupom();
    EXPECT_EQ(ecf.InfoRodapeCupom().PostoCombustivel.Count(), 0);
}

// The tax text is supplied by the application, and %s is not a decimal marker. The error must come
// while the footer is being built, before the close command, and must leave the tax value
// untouched for another attempt.
TEST_F(Cupom, TextoDeImpostoErradoParaAntesDoFechamento)
{
    ecf.InfoRodapeCupom().Imposto.ValorAproximado = 1;
    ecf.InfoRodapeCupom().Imposto.Texto = QStringLiteral("Tributos %s");
    drv->Respostas[QStringLiteral("GetSubtotal")] = 10.0;
    EXPECT_THROW(ecf.FechaCupom("x"), EVURiECFErro);
    EXPECT_EQ(drv->conta(QStringLiteral("FechaCupom")), 0);
    EXPECT_EQ(ecf.InfoRodapeCupom().Imposto.ValorAproximado, 1.0);
}

// The tax text accepts the decimal markers f and n with flags, width and precision, plus %% for a
// percent sign. Output uses a decimal comma, and n adds thousands points.
TEST(TextoImposto, SoMarcadoresDecimais)
{
    EXPECT_EQ(FormataTextoImpostoECF(QStringLiteral("Tributos R$ %.2f (%.2f%%)"), {12.345, 12.5}),
              QStringLiteral("Tributos R$ 12,35 (12,50%)"));
    // Width 8 pads 3,1 with five blanks on the left. Width 6 is less than the eight characters of
    // 1.234,50, so nothing is padded or cut.
    EXPECT_EQ(FormataTextoImpostoECF(QStringLiteral("[%8.1f][%-6n]"), {3.14, 1234.5}),
              QStringLiteral("[     3,1][1.234,50]"));
    // Without a precision two decimals are used, and values that have no marker are ignored.
    EXPECT_EQ(FormataTextoImpostoECF(QStringLiteral("só %f"), {1, 2}), QStringLiteral("só 1,00"));
    // Refused are other conversions, more markers than values (three for two), a lone % at the
    // end, a width taken from an argument or given as an index, and an excessive width.
    for (const char *ruim : {"%s", "%d", "%f %f %f", "fim %", "%x", "%*f", "%1:f", "%999999999f"}) {
        SCOPED_TRACE(ruim);
        EXPECT_THROW(FormataTextoImpostoECF(QString::fromUtf8(ruim), {1, 2}), EVURiECFErro);
    }
}

// The closing texts are bytes; shown as text when they differ.
#define EXPECT_TEXTO(a, b) EXPECT_EQ(a, QByteArray(b).toStdString())

namespace {

// One footer case: prepara fills in the fixture after the reset, and esperado is the complete
// text.
struct CasoRodape
{
    const char *nome;
    std::function<void(Cupom &)> prepara;
    const char *esperado; // UTF-8
};

} // namespace

// Table of footers, each built from an emptied state. The printer answers below are fixed so that
// the date, the registration numbers and the percentages in the expected texts can be worked out
// by hand.
TEST_F(Cupom, RodapePaf)
{
    drv->Respostas[QStringLiteral("GetDataHora")] = QDateTime(QDate(2026, 3, 5), QTime(14, 30));
    drv->Respostas[QStringLiteral("GetIE")] = QStringLiteral("12.345.678-9");
    drv->Respostas[QStringLiteral("GetCNPJ")] = QStringLiteral("12.345.678/0001-95");
    drv->Respostas[QStringLiteral("GetNumCupom")] = QStringLiteral("58");
    drv->Respostas[QStringLiteral("GetNumECF")] = QStringLiteral("1");
    drv->Respostas[QStringLiteral("GetSubtotal")] = 56.78;
    // The return type is spelled out because a plain auto would return a copy, and the cases would
    // then set values that the component never sees.
    auto imposto = [](Cupom &t) -> TVURiECFRodapeImposto & { return t.ecf.InfoRodapeCupom().Imposto; };
    const CasoRodape casos[] = {
        {"vazio", [](Cupom &) {}, ""},
        {"abastecimento automatico", [](Cupom &t) { t.abastecimento(3, 45678.901, 45683.901, 5, true, false); },
         "#CF:B03 EI0045678,901 EF0045683,901 V5,000A"},
        {"manual e sem marca",
         [](Cupom &t) {
             t.abastecimento(12, 1.5, 2.5, 1, false, true);
             // Neither automatic nor manual gives a line without a final letter. The reading
             // 1234567.8904 is rounded to three decimals.
             t.abastecimento(4, 0, 1234567.8904, 0.25, false, false);
         },
         "#CF:B12 EI0000001,500 EF0000002,500 V1,000M\n#CF:B04 EI0000000,000 EF1234567,890 V0,250"},
        {"lista sem Imprimir",
         [](Cupom &t) {
             t.abastecimento(3, 1, 2, 1, true, false);
             t.ecf.InfoRodapeCupom().PostoCombustivel.Imprimir = false;
         },
         ""},
        {"conta de cliente sem conferencia",
         [](Cupom &t) {
             auto &r = t.ecf.InfoRodapeCupom().Restaurante;
             r.Imprimir = true;
             r.ContaCliente = true;
             // ECF, CER and COO stay at their defaults here, which selects the wording for a bill
             // that was never checked.
             r.Mesa = QStringLiteral("15");
         },
         "Conta de Cliente 15 – SEM EMISSÃO DE CONFERÊNCIA DE CONTA DE CLIENTE"},
        {"mesa com conferencia",
         [](Cupom &t) {
             auto &r = t.ecf.InfoRodapeCupom().Restaurante;
             r.Imprimir = true;
             r.ECF = 1;
             r.CER = 2;
             // The numbers are padded to three, four and six digits: 1, 2 and 58 become 001, 0002
             // and 000058.
             r.COO = 58;
         },
         "ECF:001 - Conf. de Mesa - CER:0002 – COO:000058"},
        {"mesa sem CER",
         [](Cupom &t) {
             auto &r = t.ecf.InfoRodapeCupom().Restaurante;
             r.Imprimir = true;
             r.ECF = 12;
             // CER was not set, so its whole part of the line is left out.
             r.COO = 1;
         },
         "ECF:012 - Conf. de Mesa – COO:000001"},
        {"MD5 e PV numa linha",
         [](Cupom &t) {
             // The MD5 is trimmed. Without QuebraLinhaRodape the sale numbers follow it on the
             // same line, with no separator.
             t.ecf.InfoRodapeCupom().setMD5(QStringLiteral(" ABC "));
             t.ecf.InfoRodapeCupom().PreVenda = QStringLiteral("12");
             t.ecf.InfoRodapeCupom().Dav = QStringLiteral("3");
         },
         "MD-5:ABCPV12DAV3"},
        {"MD5 e PV com quebra",
         [](Cupom &t) {
             // With the flag, CR LF goes between these parts, whereas the other footer blocks are
             // joined by a bare line feed.
             t.ecf.QuebraLinhaRodape = true;
             t.ecf.InfoRodapeCupom().setMD5(QStringLiteral("ABC"));
             t.ecf.InfoRodapeCupom().PreVenda = QStringLiteral("12");
             t.ecf.InfoRodapeCupom().NF = QStringLiteral("9");
         },
         "MD-5:ABC\r\nPV12\r\nNF:9"},
        {"so PV com quebra",
         [](Cupom &t) {
             // The break separates parts and does not lead: with no MD5 the text starts directly
             // with the sale number.
             t.ecf.QuebraLinhaRodape = true;
             t.ecf.InfoRodapeCupom().DavOs = QStringLiteral("44");
         },
         "DAV-OS44"},
        {"so a placa", [](Cupom &t) { t.ecf.InfoRodapeCupom().Placa = QStringLiteral(" ABC1D23 "); },
         "Placa: ABC1D23"},
        {"cupom mania", [](Cupom &t) { t.ecf.InfoRodapeCupom().CupomMania = true; },
         "CUPOM MANIA, CONCORRA A PRÊMIOS\nENVIE SMS P/ 6789: 12345678050326000058001\n"
         "PROCON: Av. Rio Branco, 25 - Centro–RJ. Tel: 151\nALERJ - Rua da Alfandega, 8 - Tel. 0800 2827060"},
        {"minas legal", [](Cupom &t) { t.ecf.InfoRodapeCupom().MinasLegal = true; },
         "MINAS LEGAL: 12345678000195 05032026 5678"},
        {"paraiba legal", [](Cupom &t) { t.ecf.InfoRodapeCupom().ParaibaLegal = true; },
         "PARAÍBA LEGAL – RECEITA CIDADÃ\nTORPEDO PREMIADO:\n123456789 05032026 58 5678"},
        {"nota legal com credito",
         [](Cupom &t) {
             auto &n = t.ecf.InfoRodapeCupom().NotaLegalDF;
             n.Imprimir = true;
             n.ProgramaDeCredito = true;
             // The tags are still in the text at this point, and the ISS that was not set is
             // printed as 0,00.
             n.ValorICMS = 1234.5;
         },
         "ESTABELECIMENTO INCLUÍDO NO PROGRAMA DE\nCONCESSÃO DE CRÉDITOS - LEI Nº 4.159/2008.\n"
         "<n>NOTA LEGAL:</n> ICMS = 1.234,50 ISS = 0,00"},
        {"valor aproximado",
         [&](Cupom &t) {
             // The share is taken from the printer's subtotal: 12.34 / 56.78 = 21.73%.
             imposto(t).ValorAproximado = 12.34;
             imposto(t).Fonte = QStringLiteral("IBPT");
         },
         "Val.Aprox.Impostos R$12,34(21,73%) Fonte:IBPT"},
        {"valor aproximado com texto",
         [&](Cupom &t) {
             imposto(t).ValorAproximado = 12.34;
             imposto(t).Texto = QStringLiteral("Tributos R$ %.2f (%.2f%%)");
         },
         "Tributos R$ 12,34 (21,73%)"},
        {"subtotal zero",
         [&](Cupom &t) {
             // A coupon with no total must not divide by zero; the share is shown as 0,00%.
             t.drv->Respostas[QStringLiteral("GetSubtotal")] = 0.0;
             imposto(t).ValorAproximado = 1.5;
         },
         "Val.Aprox.Impostos R$1,50(0,00%)"},
        {"subtotal zero com texto de seis",
         [&](Cupom &t) {
             t.drv->Respostas[QStringLiteral("GetSubtotal")] = 0.0;
             imposto(t).ValorAproximadoFederal = 2;
             // With one of the three separate values set, the text gets six numbers: value and
             // share for federal, state and municipal, in that order.
             imposto(t).Texto = QStringLiteral("%.2f %.2f%% %.2f %.2f%% %.2f %.2f%%");
         },
         "2,00 0,00% 0,00 0,00% 0,00 0,00%"},
        {"tres esferas por extenso",
         [&](Cupom &t) {
             // The last amount is what remains of the subtotal after the taxes: 100 - 10 - 5 - 2.5
             // = 82.50.
             t.drv->Respostas[QStringLiteral("GetSubtotal")] = 100.0;
             imposto(t).ValorAproximadoFederal = 10;
             imposto(t).ValorAproximadoEstadual = 5;
             imposto(t).ValorAproximadoMunicipal = 2.5;
             imposto(t).Fonte = QStringLiteral("IBPT");
             imposto(t).Chave = QStringLiteral(" CA7E ");
         },
         "Você pagou aproximadamente:\nR$ 10,00 de tributos federais\nR$ 5,00 de tributos estaduais\n"
         "R$ 2,50 de tributos municipais\nR$ 82,50 pelos produtos/serviços\nFonte:IBPT CA7E"},
        {"so federal por extenso",
         [&](Cupom &t) {
             t.drv->Respostas[QStringLiteral("GetSubtotal")] = 100.0;
             imposto(t).ValorAproximadoFederal = 10;
         },
         "Você pagou aproximadamente:\nR$ 10,00 de tributos federais\nR$ 90,00 pelos produtos/serviços"},
        {"compacto tres esferas",
         [&](Cupom &t) {
             // The compact form shortens the names (Fed, Est, Mun) when three values are present
             // and writes them out when there are two.
             imposto(t).ModoCompacto = true;
             imposto(t).ValorAproximadoFederal = 10;
             imposto(t).ValorAproximadoEstadual = 5;
             imposto(t).ValorAproximadoMunicipal = 2.5;
             imposto(t).Fonte = QStringLiteral("IBPT");
         },
         "Trib aprox R$:10,00 Fed, 5,00 Est e 2,50 Mun\nFonte:IBPT"},
        {"compacto federal e estadual",
         [&](Cupom &t) {
             imposto(t).ModoCompacto = true;
             imposto(t).ValorAproximadoFederal = 1234.5;
             imposto(t).ValorAproximadoEstadual = 5;
             imposto(t).Chave = QStringLiteral("K");
         },
         "Trib aprox R$:1.234,50 Federal, 5,00 Estadual K"},
        {"compacto federal e municipal",
         [&](Cupom &t) {
             imposto(t).ModoCompacto = true;
             imposto(t).ValorAproximadoFederal = 1;
             imposto(t).ValorAproximadoMunicipal = 2;
         },
         "Trib aprox R$:1,00 Federal, 2,00 Municipal"},
        {"tudo junto na ordem",
         [](Cupom &t) {
             // Fixes the order of the blocks: sale number, fuel, restaurant, state programme, tax,
             // plate. The share is 1 / 56.78 = 1.76%.
             t.ecf.InfoRodapeCupom().PreVenda = QStringLiteral("1");
             t.abastecimento(3, 1, 2, 1, true, false);
             t.ecf.InfoRodapeCupom().Restaurante.Imprimir = true;
             t.ecf.InfoRodapeCupom().Restaurante.Mesa = QStringLiteral("2");
             t.ecf.InfoRodapeCupom().MinasLegal = true;
             t.ecf.InfoRodapeCupom().Imposto.ValorAproximado = 1;
             t.ecf.InfoRodapeCupom().Placa = QStringLiteral("P");
         },
         "PV1\n#CF:B03 EI0000001,000 EF0000002,000 V1,000A\nMesa 2 – SEM EMISSÃO DE CONFERÊNCIA DE MESA\n"
         "MINAS LEGAL: 12345678000195 05032026 5678\nVal.Aprox.Impostos R$1,00(1,76%)\nPlaca: P"},
    };
    for (const CasoRodape &c : casos) {
        SCOPED_TRACE(c.nome);
        TVURiECFRodape &r = ecf.InfoRodapeCupom();
        // The cases share one component, so whatever a case may set is put back here. Clear leaves
        // the MD5 and the plate alone, hence the explicit lines after it; a new footer field used
        // in a case needs its reset here too.
        r.Clear();
        r.setMD5(QString());
        r.Placa.clear();
        r.CupomMania = r.MinasLegal = r.ParaibaLegal = false;
        r.NotaLegalDF = {};
        r.Restaurante = {};
        r.Imposto = {};
        r.PostoCombustivel.Clear();
        r.PostoCombustivel.Imprimir = false;
        ecf.QuebraLinhaRodape = false;
        // Some cases overwrite the subtotal, so it is restored before prepara runs.
        drv->Respostas[QStringLiteral("GetSubtotal")] = 56.78;
        c.prepara(*this);
        EXPECT_EQ(ecf.GetRodapePaf(), QString::fromUtf8(c.esperado));
        // Reading the footer consumes the fuellings, even when Imprimir is false and no line was
        // produced for them.
        EXPECT_EQ(r.PostoCombustivel.Count(), 0);
    }
}

// The printer is asked in a fixed order, and just for what the chosen block needs: neither the
// CNPJ nor the subtotal is read for this one.
TEST_F(Cupom, RodapeLeAImpressoraNaOrdem)
{
    drv->Respostas[QStringLiteral("GetDataHora")] = QDateTime(QDate(2026, 3, 5), QTime(14, 30));
    ecf.InfoRodapeCupom().CupomMania = true;
    ecf.GetRodapePaf();
    QStringList leituras;
    for (const QString &n : drv->nomes())
        if (n.startsWith(QLatin1String("Get")))
            leituras << n;
    EXPECT_EQ(leituras, (QStringList{QStringLiteral("GetDataHora"), QStringLiteral("GetIE"),
                                     QStringLiteral("GetNumCupom"), QStringLiteral("GetNumECF")}));

    // Twice in a row: the second has no fuel lines.
    ecf.InfoRodapeCupom().CupomMania = false;
    abastecimento(3, 1, 2, 1, true, false);
    EXPECT_FALSE(ecf.GetRodapePaf().isEmpty());
    EXPECT_TRUE(ecf.GetRodapePaf().isEmpty());
}

// When a report line fails, the component reads the printer's state with a longer timeout. Even if
// the report turns out to be open, the caller must get the driver's own exception, and the timeout
// must be back at its old value.
TEST_F(Cupom, BlocoRecusadoComORelatorioAbertoDevolveAExcecaoDoDriver)
{
    ecf.setMaxLinhasBuffer(3);
    ecf.setTimeOut(3);
    ecf.AbreRelatorioGerencial(1);
    int tempo = 0;
    // Samples the timeout at the moment the state is read: 5 during that check, against the 3 set
    // above and found again afterwards.
    drv->AoChamar = [&](const RecordingECFDriver::Chamada &c) {
        if (c.nome == QLatin1String("GetEstado"))
            tempo = ecf.TimeOut();
    };
    // Set after the report was opened, because the opening needs the free state given by the
    // fixture.
    drv->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estRelatorio);
    drv->falhaEm(QStringLiteral("LinhaRelatorioGerencial"), 1, [] { throw EVURiECFSemPapel(QStringLiteral("papel")); });
    EXPECT_THROW(ecf.LinhaRelatorioGerencial("a", 0), EVURiECFSemPapel);
    EXPECT_EQ(tempo, 5);
    EXPECT_EQ(ecf.TimeOut(), 3);
    drv->falhaEm(QStringLiteral("LinhaRelatorioGerencial"), 2, [] { throw EVURiECFTimeOut(QStringLiteral("t")); });
    EXPECT_THROW(ecf.LinhaRelatorioGerencial("b", 0), EVURiECFTimeOut);
    EXPECT_EQ(ecf.TimeOut(), 3);

    // An empty line still feeds one line.
    ecf.LinhaRelatorioGerencial("", 0);
    EXPECT_EQ(drv->args(QStringLiteral("LinhaRelatorioGerencial"), 3).value(0).toByteArray(), QByteArray("\n"));
}

// Cash withdrawals, deposits and non-fiscal receipts: how empty arguments are filled in, how
// vouchers are looked up, and what a receipt's closing takes from the subtotal.
TEST_F(Cupom, CaixaEComprovanteNaoFiscal)
{
    for (const char *d : {"01 SANGRIA", "02 SUPRIMENTO", "03 RECEBIMENTO"}) {
        auto *cnf = drv->tabelaComprovantesNaoFiscais().New();
        // Two digits of index, a blank, then the description.
        cnf->Indice = QString::fromLatin1(d).left(2);
        cnf->Descricao = QString::fromLatin1(d).mid(3);
    }
    QStringList eventos;
    ecf.OnAntesSangria = [&](double v, const QByteArray &, const QString &cnf, const QString &fpg) {
        eventos << QStringLiteral("antes %1 %2 %3").arg(v).arg(cnf, fpg);
    };
    // A blank note becomes empty, and the two empty descriptions become SANGRIA and DINHEIRO. The
    // event already receives the rounded value and the defaults.
    ecf.Sangria(10.005, "  ", QString(), QString());
    const QVariantList s = drv->args(QStringLiteral("Sangria"));
    ASSERT_EQ(s.size(), 5);
    // Unlike 10.125, the double nearest to 10.005 lies slightly above the tie, so it goes up to
    // 10.01.
    EXPECT_DOUBLE_EQ(s.at(0).toDouble(), 10.01);
    EXPECT_EQ(s.at(1).toByteArray(), QByteArray());
    EXPECT_EQ(s.at(2).toString(), QStringLiteral("SANGRIA"));
    EXPECT_EQ(s.at(3).toString(), QStringLiteral("DINHEIRO"));
    EXPECT_EQ(eventos, QStringList{QStringLiteral("antes 10.01 SANGRIA DINHEIRO")});
    // The driver's default composes the receipt through the component's own operations.
    EXPECT_EQ(drv->args(QStringLiteral("RegistraItemNaoFiscal")).at(0).toString(), QStringLiteral("01"));
    EXPECT_EQ(drv->args(QStringLiteral("EfetuaPagamentoNaoFiscal")).at(0).toString(), QStringLiteral("01"));
    EXPECT_EQ(drv->conta(QStringLiteral("FechaNaoFiscal")), 1);
    ecf.Suprimento(5, {}, QString(), QString());
    EXPECT_EQ(drv->args(QStringLiteral("Suprimento")).at(2).toString(), QStringLiteral("SUPRIMENTO"));
    EXPECT_EQ(drv->args(QStringLiteral("Suprimento")).at(3).toString(), QStringLiteral("DINHEIRO"));

    // The voucher is found by the trimmed code; an unknown one stops before the command.
    drv->limpa();
    ecf.RegistraItemNaoFiscal(QStringLiteral(" 03 "), 1.5, "obs  ");
    EXPECT_EQ(drv->args(QStringLiteral("RegistraItemNaoFiscal")).at(0).toString(), QStringLiteral("03"));
    EXPECT_EQ(drv->args(QStringLiteral("RegistraItemNaoFiscal")).at(2).toByteArray(), QByteArray("obs"));
    EXPECT_EQ(mensagemDe<EVURiECFErro>([&] { ecf.RegistraItemNaoFiscal(QStringLiteral("07"), 1, {}); }),
              QStringLiteral("Comprovante não fiscal: 07 inválido"));
    EXPECT_EQ(drv->conta(QStringLiteral("RegistraItemNaoFiscal")), 1);
    EXPECT_EQ(mensagemDe<EVURiECFErro>([&] { ecf.EfetuaPagamentoNaoFiscal(QStringLiteral("01"), 1, {}, true); }),
              QStringLiteral("Forma de Pagamento: 01 \nnão permite Cupom Vinculado"));

    // The receipt's closing takes the subtotal's message and empties it; no PAF footer.
    ecf.InfoRodapeCupom().PreVenda = QStringLiteral("9");
    ecf.SubtotalizaNaoFiscal(0, "um|dois");
    ecf.FechaNaoFiscal(QByteArray(), 0);
    // The count since the last limpa serves as the ordinal, which picks the latest close. Its text
    // has no final line break, unlike that of FechaCupom.
    EXPECT_EQ(drv->args(QStringLiteral("FechaNaoFiscal"), drv->conta(QStringLiteral("FechaNaoFiscal"))).at(0).toByteArray(),
              QByteArray("um\ndois"));
    EXPECT_TRUE(ecf.MensagemRodape().isEmpty());
    // The sale number belongs to the coupon's footer, so closing a receipt must not use it up.
    EXPECT_EQ(ecf.InfoRodapeCupom().PreVenda, QStringLiteral("9"));

    // Reversing vouchers fires the cancellation's events.
    int cancel = 0;
    ecf.OnAntesCancelaNaoFiscal = [&] { ++cancel; };
    ecf.OnDepoisCancelaNaoFiscal = [&] { ++cancel; };
    drv->Respostas[QStringLiteral("EstornaCCD")] = 2;
    ecf.EstornaCCD(true);
    // One before-event and one after-event for the whole operation, although the driver answers 2.
    EXPECT_EQ(cancel, 2);
    EXPECT_EQ(drv->conta(QStringLiteral("EstornaCCD")), 1);
}
