// The reconciliation of a fiscal printer's open coupon with the order, from the printer's last
// item number and subtotal: how many times an unconfirmed item was registered, and which items
// the printer holds beyond the order's.
#include "data/ConferenciaItensECF.h"

#include <gtest/gtest.h>

using namespace conferenciaecf;

namespace {
const double tol = Tolerancia(0);
// The driver sent the item three times (two resends after a lost acknowledgement).
const int envios = 3;
}

struct CasoCopias
{
    const char *nome;
    Leitura lida;
    double totalAntes, valor;
    int copias;
};

class CopiasDoItemTest : public ::testing::TestWithParam<CasoCopias>
{
};

TEST_P(CopiasDoItemTest, CountsTheCopiesTheSubtotalShowsAndTheNumbersAllow)
{
    const CasoCopias &c = GetParam();
    EXPECT_EQ(CopiasDoItem(c.lida, c.totalAntes, c.valor, tol, envios), c.copias);
}

INSTANTIATE_TEST_SUITE_P(
    Leituras, CopiasDoItemTest,
    ::testing::Values(
        CasoCopias{"Nenhuma", {0, 0.0}, 0.0, 10.0, 0},
        CasoCopias{"Uma", {1, 10.0}, 0.0, 10.0, 1},
        CasoCopias{"TresNoInicio", {3, 30.0}, 0.0, 10.0, 3},
        CasoCopias{"DuasDepoisDeOutrosItens", {4, 35.5}, 15.5, 10.0, 2},
        // A model that gives no item number: the subtotal alone.
        CasoCopias{"SemNumeroUma", {0, 25.5}, 15.5, 10.0, 1},
        CasoCopias{"SemNumeroDuas", {0, 35.5}, 15.5, 10.0, 2},
        // A last item number the driver keeps itself, left behind by the answer that never
        // came: the subtotal decides.
        CasoCopias{"NumeroDoDriverAtrasado", {2, 35.5}, 15.5, 10.0, 2},
        // The reads do not fit: a difference that is no multiple of the item, a printer holding
        // less than before the item.
        CasoCopias{"DiferencaQueNaoEItem", {3, 20.0}, 15.5, 10.0, -1},
        CasoCopias{"ImpressoraComMenos", {2, 10.0}, 15.5, 10.0, -1},
        // More copies than the item was sent: no copies the program made.
        CasoCopias{"MaisCopiasQueEnvios", {0, 55.5}, 15.5, 10.0, -1},
        CasoCopias{"SubtotalIlegivel", {0, 1e300}, 15.5, 0.01, -1}),
    [](const ::testing::TestParamInfo<CasoCopias> &i) { return std::string(i.param.nome); });

TEST(CopiasDoItemTest, AWeighedItemRoundedByThePrinterStillCountsOnce)
{
    // 0,347 kg at 14,38: the order cuts to 4,98, a printer that rounds says 4,99.
    EXPECT_EQ(CopiasDoItem({1, 4.99}, 0.0, 4.98, Tolerancia(1), 1), 1);
    EXPECT_EQ(CopiasDoItem({1, 4.99}, 0.0, 4.98, Tolerancia(0), 1), -1);
}

struct CasoExcedentes
{
    const char *nome;
    Leitura lida;
    int numPedido;
    double totalPedido, valorDuvida;
    std::optional<QList<int>> cancelar;
    int envios = 3;
};

class ExcedentesTest : public ::testing::TestWithParam<CasoExcedentes>
{
};

TEST_P(ExcedentesTest, NamesTheItemsToCancelOrRefuses)
{
    const CasoExcedentes &c = GetParam();
    EXPECT_EQ(Excedentes(c.lida, c.numPedido, c.totalPedido, c.valorDuvida, tol, c.envios), c.cancelar);
}

INSTANTIATE_TEST_SUITE_P(
    Cupons, ExcedentesTest,
    ::testing::Values(
        CasoExcedentes{"Confere", {2, 15.5}, 2, 15.5, 0.0, QList<int>()},
        // Cancelled copies still hold their numbers: the sums agree, nothing to cancel.
        CasoExcedentes{"ConfereComNumerosCancelados", {5, 15.5}, 2, 15.5, 0.0, QList<int>()},
        CasoExcedentes{"ItensAlemDoPedido", {4, 35.5}, 2, 15.5, 0.0, QList<int>{3, 4}},
        CasoExcedentes{"SemNumeroComItemEmDuvida", {0, 35.5}, 2, 15.5, 10.0, QList<int>{3, 4}},
        CasoExcedentes{"NumeroDoDriverAtrasadoComItemEmDuvida", {2, 35.5}, 2, 15.5, 10.0, QList<int>{3, 4}},
        CasoExcedentes{"SemNumeroSemItemEmDuvida", {0, 35.5}, 2, 15.5, 0.0, std::nullopt},
        CasoExcedentes{"SemNumeroDiferencaQueNaoEItem", {0, 20.0}, 2, 15.5, 10.0, std::nullopt},
        CasoExcedentes{"ImpressoraComMenos", {2, 10.0}, 2, 15.5, 0.0, std::nullopt},
        // Capped by what the program could have caused: the sends of the item in doubt, and the
        // three digits of an item number. 50,00 over with 0,50 in doubt would be 100 copies;
        // 1.000,00 over with 0,01, 100.000; a garbled subtotal, more than memory holds.
        CasoExcedentes{"ImpressoraSemPedidoNaoPassaDosEnvios", {2, 30.5}, 2, 15.5, 5.0, QList<int>{3, 4, 5}},
        CasoExcedentes{"CemCopiasDeUmItemEnviadoTresVezes", {0, 65.5}, 2, 15.5, 0.5, std::nullopt},
        CasoExcedentes{"CemMilCopias", {0, 1015.5}, 2, 15.5, 0.01, std::nullopt},
        CasoExcedentes{"SubtotalIlegivel", {0, 1e300}, 2, 15.5, 0.01, std::nullopt},
        CasoExcedentes{"NumerosAlemDosEnvios", {40, 35.5}, 2, 15.5, 0.0, std::nullopt},
        CasoExcedentes{"NumeroDeQuatroDigitos", {2147483, 35.5}, 2, 15.5, 10.0, std::nullopt},
        CasoExcedentes{"SemEnviosContadosUmaCopia", {3, 25.5}, 2, 15.5, 0.0, QList<int>{3}, 0}),
    [](const ::testing::TestParamInfo<CasoExcedentes> &i) { return std::string(i.param.nome); });
