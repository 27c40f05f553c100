// The sale screen's other commands: the drawer, the fiscal-menu shortcut, the manual-note coupon,
// the price query and the order list; and the hooks of every command built so far.
#include "sale/FrmEmiCupom.h"

#include "app/LibraryForms.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/PedidoECF.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "sale/FrmPrecoProduto.h"

#include <QAction>
#include <QLineEdit>

namespace {


TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}

// The document mode of one closing, given back on every path.
struct ModoTemporario
{
    int anterior;
    explicit ModoTemporario(int modo) : anterior(gModoDocumento) { gModoDocumento = modo; }
    ~ModoTemporario() { gModoDocumento = anterior; }
};

} // namespace

void TFrmEmiCupom::LigaComandos()
{
    OnCancelarCupom = [this] { ActCancelarCupomExecute(); };
    OnCancelarItem = [this] { ActCancelarItemExecute(); };
    OnTEFAdm = [this] { ActTEFAdmExecute(); };
    OnAcionarGaveta = [this] { ActAcionarGavetaExecute(); };
    OnMenuFiscal = [this] { ActMenuFiscalExecute(); };
    OnNotaManual = [this] { Emitircupomfiscaldenotamanual1Click(); };
    OnConsultarPreco = [this] { Consultarpreodoproduto1Click(); };
    OnListaPedidos = [this] { ListadePedidos1Click(); };
    OnAbastecimento = [this] { ActAbastecimentoExecute(); };
    OnFecharMesa = [this] { ActFecharMesaExecute(); };
    OnImprimirDAV = [this] { ActImprimirDAVExecute(); };
    LigaTEF();
    LigaVidaLink();
}

void TFrmEmiCupom::ActAcionarGavetaExecute()
{
    TFuncoesPAF &paf = PAF();
    if (paf.sControleECFAtivo > 0) {
        ShowMessage(paf.MensagemBloqueio());
        return;
    }
    paf.AbreGavetaDinheiro();
}

void TFrmEmiCupom::ActMenuFiscalExecute()
{
    TFuncoesPAF &paf = PAF();
    // 1. Only a fiscal-printer counter is blocked by a printer that does not answer.
    if (gModoDocumento == 0) {
        if (paf.VerificaImpressoraLigada()) {
            QString msg;
            if (!paf.VerificacoesPAFECF(msg)) {
                ShowMessage(msg);
                paf.Bloqueia(2, msg);
            }
        } else {
            paf.Bloqueia(1, QString());
        }
    }
    // 2. Only a fiscal printer has a state to wait for; without one the key still answers.
    if (gModoDocumento == 0 && gPedidoECF.EstadoECF && gPedidoECF.EstadoECF() != TPedidoECF::estLivre) {
        ShowInformation(QStringLiteral("O Menu Fiscal só pode ser aberto com a impressora fiscal livre "
                                       "(sem cupom ou relatório aberto)."));
        return;
    }
    if (ExibeMenuFiscal)
        ExibeMenuFiscal();
    else
        avisaIndisponivel(QStringLiteral("Menu Fiscal"));
}

void TFrmEmiCupom::Emitircupomfiscaldenotamanual1Click()
{
    // 1.
    sNotaManual.clear();
    QString nota;
    if (!InputQuery(QStringLiteral("Registro de nota manual"), QStringLiteral("Nº da Nota:"), nota))
        return;
    // 2.
    QString recusa;
    bool temDigito = false;
    for (const QChar c : nota)
        temDigito = temDigito || c.isDigit();
    if (nota.trimmed().isEmpty())
        recusa = QStringLiteral("É necessário informar um numero!");
    else if (!temDigito)
        recusa = QStringLiteral("O número informado não é valido. Verifique!");
    else if (DmNorvik->VerificaNotaManualEmitida(nota))
        recusa = QStringLiteral("O nota informada já esta emitida. Verifique!");
    if (!recusa.isEmpty()) {
        ShowWarning(recusa);
        sNotaManual.clear();
        return;
    }
    // 3. The opening stores it in the order.
    sNotaManual = nota;
    ActIncluirCupomExecute();
}

void TFrmEmiCupom::Consultarpreodoproduto1Click()
{
    ExibeFormModal<TFrmPrecoProduto>();
    EdtProduto->setFocus();
}

void TFrmEmiCupom::ListadePedidos1Click()
{
    // The open order closes as an order receipt; the screen keeps its mode afterwards.
    if (!pedidoAberto()) {
        ShowWarning(QStringLiteral("Não há registro para o fechamento!"));
        EdtProduto->setFocus();
        return;
    }
    ModoTemporario modo(3);
    ActFechamentoCupom->trigger();
}
