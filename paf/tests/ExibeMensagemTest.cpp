// Progress texts of the fiscal-device object: the text on the screen's status line, a bounded
// hold on the replaceable pause, and the window brought back.
#include "paf/FuncoesPAFECF.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>
#include <vector>

TEST(ExibeMensagem, SetsTheTextRestoresTheWindowAndHoldsABoundedTime)
{
    auto pausaOriginal = TFuncoesPAF::Pausa();
    std::vector<int> pausas;
    TFuncoesPAF::Pausa() = [&](int ms) { pausas.push_back(ms); };
    TFuncoesPAF paf;
    EXPECT_THROW(paf.ExibeMensagem(0, "sem tela"), Exception);
    std::vector<QString> textos;
    int restauracoes = 0;
    paf.Painel = [&](const QString &t) { textos.push_back(t); };
    paf.Restaura = [&] { ++restauracoes; return true; };
    paf.ExibeMensagem(0, "Aguarde...");
    paf.ExibeMensagem(5, "Transação aprovada");
    paf.ExibeMensagem(3600, "Muito tempo");
    EXPECT_EQ(textos, (std::vector<QString>{"Aguarde...", "Transação aprovada", "Muito tempo"}));
    EXPECT_EQ(pausas, (std::vector<int>{5000, TFuncoesPAF::MaxTempoMensagem * 1000}));
    EXPECT_EQ(restauracoes, 3);
    paf.Restaura = [] () -> bool { throw Exception("janela"); };
    EXPECT_FALSE(paf.RestauraAplicativo());
    TFuncoesPAF::Pausa() = pausaOriginal;
}
