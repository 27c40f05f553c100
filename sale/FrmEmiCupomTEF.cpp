// The TEF operations of the sale screen: one card or cheque sale per bound payment row of the
// closing, the receipt and confirmation of each transaction after the document, and the
// administrative function (F9). Input is blocked while a receipt prints (TEF kinds 0 and 2).
#include "sale/FrmEmiCupom.h"

#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/PedidoECF.h"
#include "paf/FuncoesPAFECF.h"
#include "paf/TefCliente.h"
#include "platform/Dialogs.h"
#include "sale/BloqueioEntrada.h"
#include "sale/PagamentosCartao.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <optional>

namespace {

// Carries card and cheque transactions between the sale screen and the PAF object, which holds
// their shared state. ExecutaVendaTEF authorises the current payment row; ImprimeComprovanteTEF
// later prints that transaction's slip and then confirms it where still needed. LigaTEF hands both
// to gTEFVenda as callbacks, so they can be called without knowing the form. ActTEFAdmExecute runs
// a whole cycle by itself: request, answer, slip, confirmation or undoing, and removal of the
// files.
TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}

bool bloqueiaNaImpressao(int tipoTef)
{
    return tipoTef == 0 || tipoTef == 2;
}

// The TEF clock's pause (the event loop is not entered).
void espera(int ms)
{
    TFuncoesPAF &paf = PAF();
    if (paf.RelogioTEF)
        paf.RelogioTEF->pausa(ms);
}

} // namespace

// The amount comes from the current row of CdsPedidoFP, so that dataset must stand on the payment
// being charged. Closed or empty, it gives 0.0 and the transaction is still requested.
bool TFrmEmiCupom::ExecutaVendaTEF(int tipoDocumento, int transacao)
{
    TFuncoesPAF &paf = PAF();
    const DataSet &fp = DmNorvik->CdsPedidoFP;
    const DataSet &ped = DmNorvik->CdsPedidos;
    const double valorPagto = fp.Active() && !fp.IsEmpty() ? fp.FieldByName(QStringLiteral("VALOR")).AsFloat() : 0.0;
    // The coupon's number on the printer; without one (the document comes after the cards) the
    // order's, so the manager's record still names the sale.
    QString coo = pedidoAberto() ? ped.FieldByName(QStringLiteral("COO")).AsString().trimmed() : QString();
    // toInt gives 0 for empty or non-numeric text, so those fall back to the order too. Order
    // 12345678 becomes 345678; order 42 stays 42, without padding.
    if (pedidoAberto() && coo.toInt() <= 0)
        coo = ped.FieldByName(QStringLiteral("ID")).AsString().trimmed().right(6);
    QString mensagem;
    bool ehCheque = false;
    const bool aprovado = paf.ExecutaTransacaoTEF(tipoDocumento, transacao, valorPagto, coo, mensagem, ehCheque);
    EdtProduto->setFocus();
    return aprovado;
}

// Repeats until the slip prints or the operator gives up. True means printed, even if the
// confirmation then fails; false returns with the transaction neither confirmed nor undone by this
// method.
bool TFrmEmiCupom::ImprimeComprovanteTEF(const QString &meio, const QString &, int transacao, double valor)
{
    TFuncoesPAF &paf = PAF();
    // 1.
    const int variante = paf.sTEFViaUnica && paf.gPossuiCampo29 ? 2 : 1;
    int reimpressao = 0;
    const bool bloqueia = bloqueiaNaImpressao(paf.sTipoTef);
    // 2.
    for (;;) {
        bool impresso = false;
        {
            // The optional creates the lock just for the kinds that need it, and the inner scope
            // releases it before the retry question, which the operator must be able to answer.
            std::optional<BloqueioEntrada> bloqueio;
            if (bloqueia)
                bloqueio.emplace();
            impresso = gModoDocumento == 0
                           ? paf.ImprimeTransacaoTEF(reimpressao, variante, valor, paf.gNumeroCupom, meio, transacao)
                           : paf.ImprimeTransacaoTEFNFCe(reimpressao, variante, valor, paf.gNumeroCupom, meio,
                                                         transacao);
        }
        if (impresso) {
            // Kept until the files go: a run that dies before the confirmation confirms it at
            // the next start, one that died before the slip undoes it.
            paf.MarcaComprovanteImpresso(transacao);
            espera(2000);
            // With kinds 0 and 2 a card followed by another was confirmed in the closing.
            const DataSet &fp = DmNorvik->CdsPedidoFP;
            const int idPedido =
                fp.Active() && !fp.IsEmpty() ? fp.FieldByName(QStringLiteral("IDPEDIDO")).AsInteger() : 0;
            // With kind 0 and three linked payments, transactions 1 and 2 skip this confirmation
            // and 3 gets it. Without an order id the transaction is confirmed but there is no
            // order to mark. The mark needs a successful confirmation, hence the order of the
            // conditions.
            if (!(bloqueia && idPedido > 0 && transacao < RetornaQuantPagtoVinculado(idPedido))
                && paf.ConfirmaTransacao(transacao, QString()) && idPedido > 0)
                MarcaTransacaoConfirmada(idPedido, transacao);
            return true;
        }
        if (!ConfirmaMensagem(QStringLiteral("Impressora não responde. Tentar novamente?"))) {
            espera(2000);
            return false;
        }
        // A failed attempt can leave its non-fiscal document open on the printer, so it is closed
        // before the next one starts.
        if (gModoDocumento == 0)
            paf.FechaCupomNaoFiscalECF();
        reimpressao = 1;
    }
}

void TFrmEmiCupom::ActTEFAdmExecute()
{
    TFuncoesPAF &paf = PAF();
    // 1.
    if (paf.sControleECFAtivo > 0) {
        ShowMessage(paf.MensagemBloqueio());
        return;
    }
    // 2. and 3. Only the fiscal printer of mode 0 has a state to check.
    if (gModoDocumento == 0) {
        if (!paf.VerificaImpressoraLigada()) {
            ShowInformation(QStringLiteral("ECF Desligada! Ligue-a e tente novamente!"));
            return;
        }
        // When no state callback is set, the printer counts as free and the function goes on.
        const TPedidoECF::Estado estado = gPedidoECF.EstadoECF ? gPedidoECF.EstadoECF() : TPedidoECF::estLivre;
        if (estado != TPedidoECF::estLivre) {
            if (estado == TPedidoECF::estVenda) {
                ShowWarning(QStringLiteral("Existe um cupom fiscal aberto e deverá se cancelado!"));
            } else if (estado == TPedidoECF::estRelatorio) {
                ShowWarning(QStringLiteral("Existe um gerencial em aberto e será fechado!"));
                if (gPedidoECF.FechaRelatorioGerencial)
                    gPedidoECF.FechaRelatorioGerencial();
            } else {
                ShowWarning(QStringLiteral("ECF não esta em modo livre. Verifique situação!"));
            }
            // The state is read again because closing the report may have freed the printer. The
            // screen is reset only if it did, and the method returns either way, so the operator
            // has to call the function again.
            if (gPedidoECF.EstadoECF && gPedidoECF.EstadoECF() == TPedidoECF::estLivre) {
                DmNorvik->CdsPedidos.Close();
                DmNorvik->CdsPedidoItens.Close();
                sDAV = false;
                sMesa = false;
                AtualizaTotais();
                Memo->clear();
                AparenciaLivre();
            }
            EdtProduto->setFocus();
            return;
        }
    }
    // 4.
    const bool bloqueia = bloqueiaNaImpressao(paf.sTipoTef);
    // Each exit from here on runs this, so the focus and the free-register look come back after a
    // refusal, a failure or a finished slip.
    auto fim = [&] {
        EdtProduto->setFocus();
        AparenciaLivre();
    };
    if (!paf.GarantaGerenciadorPadrao(1, true)) {
        fim();
        return;
    }
    if (!paf.FuncaoAdministrativaTEF()) {
        paf.ApagaArquivosTEF(1);
        fim();
        return;
    }
    bool aprovado = false, ehCheque = false;
    QString mensagem;
    paf.AnalizaArquivoRetorno(aprovado, mensagem, ehCheque, 1, QString());
    paf.RestauraAplicativo();
    // 5.
    if (!aprovado) {
        paf.ApagaArquivosTEF(1);
        paf.RestauraAplicativo();
        if (!mensagem.isEmpty())
            ShowMessage(mensagem);
        fim();
        return;
    }
    // 6.
    auto apagaTudo = [&] {
        // Called only once the transaction has been confirmed or undone, so its files are still
        // there for that step.
        paf.ApagaArquivosTEF(1);
        paf.ApagaArquivosTemporariosTEF();
        if (!paf.ArqTemp.isEmpty())
            QFile::remove(paf.ArqTemp);
    };
    // There is no slip to wait for, so the operation is confirmed at once.
    if (paf.gQuantLinhas <= 0) {
        paf.ConfirmaTransacao(1, QString());
        paf.ApagaArquivosTEF(1);
        if (!mensagem.isEmpty())
            ShowMessage(mensagem);
        fim();
        return;
    }
    paf.ExibeMensagem(5, mensagem);
    // Variant 2 needs both flags; either one alone gives 1.
    const int variante = paf.sTEFViaUnica && paf.gPossuiCampo29 ? 2 : 1;
    for (;;) {
        bool impresso = false;
        {
            std::optional<BloqueioEntrada> bloqueio;
            if (bloqueia)
                bloqueio.emplace();
            impresso = gModoDocumento == 0
                           ? paf.ImprimeTransacaoTEF(1, variante, 0, QStringLiteral("0"), QStringLiteral("0"), 1)
                           : paf.ImprimeTransacaoTEFNFCe(1, variante, 0, QStringLiteral("0"), QStringLiteral("0"), 1);
        }
        if (impresso) {
            paf.ConfirmaTransacao(1, QString());
            apagaTudo();
            break;
        }
        if (ConfirmaMensagem(QStringLiteral("Impressora não responde. Tentar novamente? "))) {
            if (gModoDocumento == 0) {
                paf.VerificaImpressoraLigada();
                paf.FechaCupomNaoFiscalECF();
            }
            continue;
        }
        // Giving up on the slip has two outcomes: kinds 0 and 2 undo the transaction, while the
        // others keep it confirmed and leave the operator to reprint.
        if (bloqueia) {
            paf.NaoConfirmaTransacao(1, QString(), true);
        } else {
            paf.ConfirmaTransacao(1, QString());
            ShowInformation(QStringLiteral("Transação TEF confirmada. Favor reimprimir a ultima transação!"));
        }
        apagaTudo();
        break;
    }
    // 7.
    fim();
}

void TFrmEmiCupom::LigaTEF()
{
    // Both callbacks hold this form's address, so they may run only while the form exists.
    gTEFVenda.ExecutaVendaTEF = [this](int tipo, int transacao) { return ExecutaVendaTEF(tipo, transacao); };
    gTEFVenda.ImprimeComprovanteTEF = [this](const QString &meio, int transacao, double valor) {
        return ImprimeComprovanteTEF(meio, QString(), transacao, valor);
    };
}
