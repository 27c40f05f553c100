// Progress texts of the fiscal-device object: the text on the screen's status line, a bounded
// hold on the replaceable clock, and the window brought back.
#include "paf/FuncoesPAFECF.h"
#include "paf/TefCliente.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
struct RelogioGravado : Tef::Relogio
{
    std::vector<int> pausas;
    void pausa(int ms) override { pausas.push_back(ms); }
};
} // namespace

TEST(ExibeMensagem, SetsTheTextRestoresTheWindowAndHoldsABoundedTime)
{
    RelogioGravado relogio;
    TFuncoesPAF paf;
    paf.RelogioTEF = &relogio;
    // No screen: nothing shown, nothing held, nothing raised.
    paf.ExibeMensagem(5, "sem tela");
    EXPECT_TRUE(relogio.pausas.empty());

    std::vector<QString> textos;
    int restauracoes = 0;
    paf.Painel = [&](const QString &t) { textos.push_back(t); };
    paf.OnRestauraAplicativo = [&] { ++restauracoes; };
    paf.ExibeMensagem(0, "Aguarde...");
    paf.ExibeMensagem(5, "Transação aprovada");
    paf.ExibeMensagem(3600, "Muito tempo");
    EXPECT_EQ(textos, (std::vector<QString>{"Aguarde...", "Transação aprovada", "Muito tempo"}));
    EXPECT_EQ(relogio.pausas, (std::vector<int>{5000, TFuncoesPAF::MaxTempoMensagem * 1000}));
    EXPECT_EQ(restauracoes, 3);
    paf.OnRestauraAplicativo = [] { throw Exception("janela"); };
    EXPECT_FALSE(paf.RestauraAplicativo());
}
