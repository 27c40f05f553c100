// Progress texts of the fiscal-device object on the current screen, and what the order
// routines read of it.
#include "paf/FuncoesPAFECF.h"

#include "data/DmNorvik.h"
#include "data/PedidoECF.h"
#include "platform/Exception.h"

#include <QThread>
#include <algorithm>

std::function<void(int ms)> &TFuncoesPAF::Pausa()
{
    static std::function<void(int)> f = [](int ms) { QThread::msleep(ulong(std::max(0, ms))); };
    return f;
}

bool TFuncoesPAF::RestauraAplicativo()
{
    try {
        return Restaura ? Restaura() : true;
    } catch (...) {
        return false;
    }
}

void TFuncoesPAF::ExibeMensagem(int Tempo, const QString &Mensagem)
{
    RestauraAplicativo();
    if (!Painel)
        throw Exception(QStringLiteral("Nenhuma tela para exibir a mensagem: ") + Mensagem);
    Painel(Mensagem);
    if (Tempo > 0)
        Pausa()(std::min(Tempo, MaxTempoMensagem) * 1000);
}

void InstalaFuncoesPAFNoPedido()
{
    auto paf = [] { return DmNorvik ? DmNorvik->PAFECF : nullptr; };
    TPedidoECF &s = gPedidoECF;
    s.Decimais = [paf] { return paf() ? paf()->gDecimais : 2; };
    s.Caixa = [paf] { return paf() ? paf()->gCaixa : QString(); };
    s.NumSerieECF = [paf] { return paf() && paf()->gModeloECF > 0 ? paf()->gSerial : QString(); };
    s.ModeloECF = [paf] { return paf() ? paf()->gModeloECF : 0; };
    s.TipoTef = [paf] { return paf() ? paf()->sTipoTef : 0; };
    // Mode 0 reads the printer's counters with the printer component; the other modes have none.
    s.CapturaContadoresECF = [paf](int modo) {
        TFuncoesPAF *p = paf();
        if (!p || modo == 0)
            return;
        p->gCDC = p->gCOO = p->gGNF = p->gGRG = p->gCCF = p->gCRZ = p->gCRO = 0;
    };
}
