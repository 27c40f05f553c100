// Cancelling on the sale screen: one item of the open order (F6) and whole documents (F5) by
// document mode. A cancelled sale is undone in one transaction: the order's mark, its stock back,
// its open receivables gone and a debit of its cash in this register's open cash.
#include "sale/FrmEmiCupom.h"
#include "data/Repeticao.h"

#include "app/FrmLiberacao.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/Log.h"
#include "sale/DmNorvikSAT.h"
#include "sale/EstornoPedido.h"
#include "sale/FrmNFCe.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"
#include "sale/VendaECF.h"
#include "sat/VURiSAT.h"

#include <QAction>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <optional>

namespace {

// Cancels one item of the open order or a whole sale, after asking who releases it. The document
// path branches on gModoDocumento to the fiscal printer, NFC-e or SAT, and all of them work on the
// order loaded in DmNorvik->CdsPedidos. Where an outside device or service holds the document, it
// must accept the cancellation first; the order is then undone and a closed sale's cards are
// cancelled. An open order is first checked for a document already sent whose result is unknown.
// The document paths mostly end in telaLivre, which gives the operator back an idle screen.
const QString S = QStringLiteral("S");

TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}

Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
QString txt(const DataSet &ds, const char *nome) { return campo(ds, nome).AsString().trimmed(); }
double num(const DataSet &ds, const char *nome) { return campo(ds, nome).AsFloat(); }
// A null field reads as 0, which the id tests below (id > 0) treat as no order.
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0 : f.AsInteger();
}
bool editando(const DataSet &ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

// The actions come back on every path of an item cancel.
struct AcoesDesligadas
{
    TFrmEmiCupom &t;
    // Created in ActCancelarItemExecute only once a number has been read, so the earlier returns
    // leave the actions as they were; from then on the destructor covers each return and
    // exception.
    explicit AcoesDesligadas(TFrmEmiCupom &tela) : t(tela) { t.HabilitaAcoes(false); }
    ~AcoesDesligadas() { t.HabilitaAcoes(true); }
};

} // namespace

namespace {
// Who released a cancel, as the support log names them.
QString liberador(int idUsuario)
{
    QString nome;
    // The name serves the log alone, so a failed lookup is swallowed and must not stop a cancel:
    // user 7 is then written as "usuário 7".
    try {
        nome = RetornaNomeUsuario(idUsuario);
    } catch (const Exception &) {
    }
    return nome.isEmpty() ? QStringLiteral("usuário %1").arg(idUsuario) : nome;
}

// Three kinds of result: 0 means refused, a positive number is the user who released it, and -1
// means released without a user id. Callers must therefore test for 0, not for a positive value.
// When the Libera hook is set it answers in place of the dialog.
int liberacao(TFrmEmiCupom &t)
{
    if (t.Libera)
        return t.Libera();
    TFrmLiberacao f(&t);
    f.exec();
    return f.sOk ? (f.sIDUsuario > 0 ? f.sIDUsuario : -1) : 0;
}
} // namespace

// Everything that can refuse comes first: block, waiting queue, release, open order, item number.
// Then the printer cancels (mode 0), the item row is marked, and the order's tax burden is reduced
// by the item's share. Log, totals and INI follow only when the item was saved.
void TFrmEmiCupom::ActCancelarItemExecute()
{
    TFuncoesPAF &paf = PAF();
    // 1.
    if (paf.sControleECFAtivo > 0) {
        ShowMessage(paf.MensagemBloqueio());
        return;
    }
    // 2.
    if (!CdsListaProd.IsEmpty()) {
        TFrmMensageemProd::Exibe(QStringLiteral("Aguarde o registro de todos os itens!"));
        EdtProduto->setFocus();
        return;
    }
    // 3.
    const int liberado = liberacao(*this);
    if (liberado == 0)
        return;
    // 4.
    if (!pedidoAberto()) {
        ShowWarning(QStringLiteral("Não há documento em aberto no ECF!"));
        EdtProduto->setFocus();
        return;
    }
    // 5.
    QString digitado;
    if (!InputQuery(QStringLiteral("Cancelar Item"), QStringLiteral("Numero do Item"), digitado))
        return;
    bool ok = false;
    // Empty text or something like "12a" fails the conversion and is refused here, before the
    // actions are switched off.
    const int numItem = digitado.trimmed().toInt(&ok);
    if (!ok) {
        ShowWarning(QStringLiteral("Numero do Item inválido!"));
        return;
    }
    // 6.
    AcoesDesligadas acoes(*this);
    // The printer and the messages use three digits, so 7 becomes "007"; the search in the dataset
    // uses the plain integer.
    const QString numero = PreencheZerosEsquerda(QString::number(numItem), 3);
    ClientDataSet &pedido = DmNorvik->CdsPedidos;
    ClientDataSet &itens = DmNorvik->CdsPedidoItens;
    const int idPedido = inteiro(pedido, "ID");
    if (!itens.Active())
        DmNorvik->Dados_PedidoItens(idPedido);
    // The item is found before the printer cancels it; one already cancelled is refused, so its
    // burden is taken off once.
    if (!itens.Locate(QStringLiteral("NUM_ITEM"), numItem)) {
        ShowWarning(QStringLiteral("Numero do Item inválido!"));
        EdtProduto->setFocus();
        return;
    }
    if (txt(itens, "CANCELADO") == S) {
        ShowWarning(QStringLiteral("O item ") + numero + QStringLiteral(" já está cancelado!"));
        EdtProduto->setFocus();
        return;
    }
    // 7.
    if (gModoDocumento == 0 && !paf.CancelarItemCupom(numero)) {
        // Nothing has been written yet, so when the printer refuses, the item row stays as it was.
        ShowWarning(QStringLiteral("Não foi possível cancelar o item!"));
        EdtProduto->setFocus();
        return;
    }
    // 9.
    itens.Edit();
    campo(itens, "CANCELADO").setAsString(S);
    // When the save fails, the edit is dropped and the items are read again, so the grid does not
    // show as cancelled an item the database still has as sold.
    if (!GravaDataSet(itens)) {
        if (editando(itens))
            itens.Cancel();
        DmNorvik->Dados_PedidoItens(idPedido);
        EdtProduto->setFocus();
        return;
    }
    // The burden is worked out again from the product's NCM rates. Without the product the order's
    // burden is left alone, and the item's cancel still goes on.
    if (DmProdutos->Dados_Produto(inteiro(itens, "IDPRODUTO"))) {
        const DataSet &prod = DmProdutos->CdsProdutos;
        DmProdutos->Dados_NCM(txt(prod, "CODIGO_NCM"), inteiro(prod, "EXCECAO_NCM"));
        // Quantity times price, less discount, plus surcharge, cut to gDecimais places: 3 x 2.50 -
        // 0.50 + 0 gives 7.00. At a national rate of 10 the federal share is then 7.00 * 10 / 100
        // = 0.70.
        const double total = TruncaValor(paf.gDecimais, num(itens, "QUANTIDADE") * num(itens, "VALOR")
                                                            - num(itens, "DESCONTO") + num(itens, "ACRESCIMO"));
        const DataSet &ncm = DmProdutos->CdsNCM;
        double fed = 0, est = 0, mun = 0;
        // Without an NCM row the three shares stay 0, and the subtractions below change nothing.
        if (ncm.Active() && !ncm.IsEmpty()) {
            fed = num(ncm, "ALIQ_NACIONAL") * total / 100;
            est = num(ncm, "ALIQ_ESTADUAL") * total / 100;
            mun = num(ncm, "ALIQ_MUNICIPAL") * total / 100;
        }
        if (pedido.State() != dsEdit)
            pedido.Edit();
        // Reads the order's current value and writes it back less v, so the order must already be
        // in edit state.
        auto tira = [&](const char *nome, double v) { campo(pedido, nome).setAsFloat(num(pedido, nome) - v); };
        tira("VALOR_CARGA_TRIB", fed);
        tira("VAL_CARGA_FED", fed);
        tira("VAL_CARGA_EST", est);
        tira("VAL_CARGA_MUN", mun);
        // The edit is dropped if the save left it open, so the order's dataset does not remain in
        // edit state for the next operation.
        if (!GravaDataSet(pedido) && pedido.State() == dsEdit)
            pedido.Cancel();
    }
    // 10. The memo line once the item is saved cancelled.
    Memo->appendPlainText(QStringLiteral("Item cancelado: ") + numero);
    Log::info(QStringLiteral("Cancelamento"),
              QStringLiteral("Item %1 do pedido %2 cancelado (%3 x R$ %4), liberado por %5, operador %6")
                  .arg(numero)
                  .arg(idPedido)
                  .arg(FormatFloat(QStringLiteral("0.000"), num(itens, "QUANTIDADE")),
                       FormatFloat(QStringLiteral("0.00"), num(itens, "VALOR")), liberador(liberado), paf.gOperador));
    AtualizaTotais();
    paf.AtualizaINI(false);
    EdtProduto->setFocus();
}

// Settles whether a cancel may start at all (block, printer state, release) and then hands over to
// the routine of the document mode. Those routines ask the operator for confirmation themselves
// and receive the id of the user who released it.
void TFrmEmiCupom::ActCancelarCupomExecute()
{
    TFuncoesPAF &paf = PAF();
    // 1. A register blocked by the checks still cancels the coupon in progress: it issues
    // nothing new, and the screen cannot be left while the printer holds it.
    const bool cupomEmCurso = gModoDocumento == 0 && pedidoAberto();
    // Level 2 passes only with an order open in mode 0. Level 1 is refused even then, and level 2
    // is refused in the other modes.
    if (paf.sControleECFAtivo > 0 && !(paf.sControleECFAtivo == 2 && cupomEmCurso)) {
        ShowMessage(paf.MensagemBloqueio());
        return;
    }
    // 2. and 3.
    if (gModoDocumento == 0) {
        PnInforma->setText(QStringLiteral("Aguarde... Verificando estado da impressora!"));
        // The label is set again before the result is looked at, so the waiting text does not stay
        // on the screen when the printer is off.
        const bool ligada = paf.VerificaImpressoraLigada();
        PnInforma->setText(pedidoAberto() ? QStringLiteral("Caixa Ocupado!") : QStringLiteral("Caixa Livre"));
        if (!ligada) {
            ShowInformation(QStringLiteral("A ECF esta desligada. Ligue-a antes de prosseguir!"));
            return;
        }
        QString msg;
        // The checks run only on a register not yet blocked. A failure blocks it, which stops a
        // cancel of a closed coupon but lets the one in progress go on after the message.
        if (paf.sControleECFAtivo == 0 && !paf.VerificacoesPAFECF(msg)) {
            paf.Bloqueia(2, msg);
            if (!cupomEmCurso) {
                ShowMessage(msg);
                return;
            }
            ShowMessage(msg + QStringLiteral("\nO cupom em aberto ainda pode ser cancelado."));
        }
        // The printer hooks may be unset, so each is tested before it is called. The state is read
        // before the question, so the operator is asked only when a report is open; answering no
        // does not stop the cancel.
        if (gPedidoECF.EstadoECF && gPedidoECF.EstadoECF() == TPedidoECF::estRelatorio
            && ConfirmaMensagem(QStringLiteral("Existe um gerencial aberto. Deseja fehcar agora?"))
            && gPedidoECF.FechaRelatorioGerencial)
            gPedidoECF.FechaRelatorioGerencial();
    }
    // 4.
    const int usuario = liberacao(*this);
    if (usuario == 0)
        return;
    // A refusal has already returned, so what is turned into 0 here is -1: released, with no user
    // id to record.
    const int id = usuario > 0 ? usuario : 0;
    switch (gModoDocumento) {
    case 0:
        CancelaDocumento(false, id);
        break;
    case 1:
        CancelaNFCe(id);
        break;
    case 2:
        CancelaVendaSAT(id);
        break;
    default:
        // An order receipt's open order is cancelled as in the other modes; without one, the
        // counter's last document is named as in mode 2.
        if (pedidoAberto())
            CancelaNFCe(id);
        else
            CancelaVendaSAT(id);
        break;
    }
}

namespace {

// The screen after a document cancel: no order, idle, and the datasets open empty for the next
// sale, as after a closing.
void telaLivre(TFrmEmiCupom &t)
{
    // CancelaDocumento switches the actions off and counts on this call to bring them back, so its
    // exits after that point must come through here.
    t.HabilitaAcoes(true);
    t.pedidoVazio();
    t.sDAV = false;
    t.sMesa = false;
    t.Memo->clear();
    t.AtualizaTotais();
    t.AparenciaLivre();
    // The change shown belonged to the sale just cancelled.
    t.LbTroco->clear();
    if (PAF().gTXTAutomatico)
        t.ActImprimirDAV->trigger();
    t.EdtProduto->setFocus();
}

// An order sent to the SAT whose outcome is not known is never cancelled here: its outcome is
// asked for first. True when the order may be cancelled locally (never issued).
bool semDocumentoPendente(TFrmEmiCupom &t, int id)
{
    if (gModoDocumento == 1) {
        // An NFC-e sent for this order whose answer is not recorded: it is asked for first.
        const bool enviada = NFCeEnviadasSemGravacao(0).contains(id);
        if (!enviada)
            return true;
        if (t.DmNFCe)
            for (const TResultadoVenda &r : t.DmNFCe->VerificaPendentesNFCe())
                for (const QString &m : r.Mensagens)
                    ShowMessage(m);
        // The list is read again instead of relying on the results just shown. If no NFC-e service
        // is set, nothing was asked, the order is still listed, and the cancel is refused.
        if (NFCeEnviadasSemGravacao(0).contains(id)) {
            ShowWarning(QStringLiteral("A NFC-e do pedido %1 foi enviada à SEFAZ e o resultado ainda não está gravado: "
                                       "ele não pode ser cancelado antes disso. Use a opção de pendentes.")
                            .arg(id));
            t.EdtProduto->setFocus();
            return false;
        }
        // The check may have changed the order in the database, so it is reloaded before
        // CONFIRMADA is read. Marked S, the sale stands and the screen is freed; otherwise the
        // order may be cancelled as never issued.
        DmNorvik->Dados_Pedido(id, 0);
        if (txt(DmNorvik->CdsPedidos, "CONFIRMADA") == S) {
            ShowWarning(QStringLiteral("A NFC-e do pedido %1 foi autorizada e está gravada: use o cancelamento de NFC-e "
                                       "emitida.")
                            .arg(id));
            telaLivre(t);
            return false;
        }
        return true;
    }
    // The modes other than 1 come here. A session number above 0 means this order was sent to the
    // SAT and its result is not yet recorded.
    const int sessao = TDmNorvikSAT::SessaoPendente(id);
    if (sessao <= 0)
        return true;
    TResultadoVenda r;
    if (t.DmSAT) {
        r = t.DmSAT->VerificaPendenteSAT(id);
        for (const QString &m : r.Mensagens)
            ShowMessage(m);
    }
    // A recorded sale is no longer an open order, so the local cancel is refused and the screen is
    // freed for the next sale.
    if (r.Gravado) {
        ShowWarning(QStringLiteral("A venda do pedido %1 foi autorizada pelo SAT (CF-e %2) e está gravada: ela só pode "
                                   "ser cancelada no SAT, pelo cancelamento da última venda.")
                        .arg(id)
                        .arg(r.Numero));
        telaLivre(t);
        return false;
    }
    // Asked a second time, because the check may have settled the session or, with no SAT service,
    // not have run. While it is still pending the order stays on the screen.
    if (TDmNorvikSAT::SessaoPendente(id) > 0) {
        ShowWarning(QStringLiteral("O pedido %1 foi enviado ao SAT (sessão %2) e o resultado ainda não está gravado: "
                                   "ele não pode ser cancelado antes disso. Ele fica pendente para a verificação de "
                                   "pendentes.")
                        .arg(id)
                        .arg(sessao));
        t.EdtProduto->setFocus();
        return false;
    }
    // The session was settled without a recorded sale; the order is read again so that the caller
    // cancels it from its present state.
    DmNorvik->Dados_Pedido(id, 0);
    return true;
}

// The cancellation receipt on the CF-e receipt printer. A cancellation kept from an earlier try
// (the device not asked again) is read back from its stored answer. The sale is cancelled either
// way: a receipt that does not print is told.
void imprimeExtratoCancelamento(TVURiSAT &sat, const QString &chave)
{
    try {
        // The cancellation in memory is used only when it belongs to this sale. Its key carries a
        // prefix, so just its digits are compared. After a retry, or after another sale's
        // cancellation, both documents are rebuilt from the stored answers.
        if (sat.CFeCanc().infCFe.ID.isEmpty() || RetornaSomenteNumeros(sat.CFeCanc().infCFe.chCanc) != chave) {
            TVURiSATResposta venda, canc;
            venda.setRetornoStr(TDmNorvikSAT::RespostaGuardada(chave));
            canc.setRetornoStr(TDmNorvikSAT::CancelamentoSATGuardado(chave));
            // The document is the seventh field of an answer (index 6), in base64, so a list with
            // fewer than seven fields has nothing to print from.
            if (venda.RetornoLst.size() < 7 || canc.RetornoLst.size() < 7)
                throw Exception(QStringLiteral("o CF-e de cancelamento não foi encontrado"));
            sat.CFe().SetXMLString(QByteArray::fromBase64(venda.RetornoLst.at(6).trimmed().toLatin1()));
            sat.CFeCanc().SetXMLString(QByteArray::fromBase64(canc.RetornoLst.at(6).trimmed().toLatin1()));
        }
        sat.ImprimirExtratoCancelamento();
    } catch (const Exception &e) {
        ShowWarning(QStringLiteral("O extrato do cancelamento não foi impresso: ") + TextoOperador(e)
                    + QStringLiteral(". A venda está cancelada."));
    }
}

// The open order (not yet issued) cancelled by the user: F5 (which asks first), and leaving the
// screen with it (asked when leaving).
bool cancelaAberto(TFrmEmiCupom &t, int idUsuario, bool pergunta)
{
    const int id = inteiro(DmNorvik->CdsPedidos, "ID");
    // The queue is emptied first, so that no waiting item is registered into the order while it is
    // being cancelled.
    t.esvaziaFila();
    if (!semDocumentoPendente(t, id))
        return false;
    if (pergunta
        && !ConfirmaCancelamento(QStringLiteral("Confirma o Cancelamento do documento?\r\nPedido %1 - valor R$ %2")
                                 .arg(id)
                                 .arg(FormatFloat(QStringLiteral("0.00"), DmNorvik->RetornaTotalCupom(id))))) {
        t.EdtProduto->setFocus();
        return false;
    }
    QString erro;
    // Read before the reversal, so that the log carries the value the order had while it was still
    // open.
    const double total = DmNorvik->RetornaTotalCupom(id);
    // The third argument tells whether the sale carries a manual or electronic note number;
    // sNotaEletronica is also where ActAbastecimentoExecute puts a dispense's document number. On
    // failure the order stays open and the caller must not clear the screen.
    if (!EstornaPedido(id, idUsuario, !t.sNotaManual.isEmpty() || !t.sNotaEletronica.isEmpty(), erro)) {
        ShowMessage(QStringLiteral("Não foi possível cancelar o pedido: ") + erro);
        return false;
    }
    Log::info(QStringLiteral("Cancelamento"), QStringLiteral("Pedido aberto %1 cancelado, valor R$ %2, liberado por %3, "
                                                             "operador %4")
                                                  .arg(id)
                                                  .arg(FormatFloat(QStringLiteral("0.00"), total), liberador(idUsuario),
                                                       PAF().gOperador));
    return true;
}

} // namespace

bool TFrmEmiCupom::CancelaAbertoAoSair()
{
    // False covers a refused release, a document whose sending stands in the way, and a reversal
    // that failed. A release without a user id (-1) counts as released and is passed on as 0.
    const int usuario = liberacao(*this);
    return usuario != 0 && cancelaAberto(*this, usuario > 0 ? usuario : 0, false);
}

// Cancels the printer's coupon, open or last closed, and then the order behind it. With
// semPergunta the confirmation is skipped, but not the test that the order can be undone. An order
// not found does not stop the printer's cancel; only the database steps are left out.
void TFrmEmiCupom::CancelaDocumento(bool semPergunta, int idUsuario)
{
    TFuncoesPAF &paf = PAF();
    ClientDataSet &pedido = DmNorvik->CdsPedidos;
    // 1.
    // The printer cancels its own last coupon: that printer's order, not another printer's of the
    // same COO; none found, the printer's coupon alone.
    bool achou = true;
    // Taken before Dados_PedidoECF below, which loads the closed order into the same dataset. The
    // choice of value and the card cancel at the end both depend on how things stood at the start.
    const bool aberto = pedidoAberto();
    const bool cupomFechado = !aberto;
    int coo = 0;
    if (!aberto) {
        const QString serie = SerieDaImpressora();
        coo = RetornaUltimoCOOECF(serie);
        achou = coo > 0 && DmNorvik->Dados_PedidoECF(coo, serie);
        // The order was loaded only to be looked at, so it is emptied again before returning;
        // otherwise it would stay in the dataset as the current one.
        if (achou && txt(pedido, "CANCELADO") == S) {
            ShowWarning(QStringLiteral("Ultimo cupom já esta cancelado!!!"));
            pedidoVazio();
            return;
        }
    }
    // 2. The question names the coupon and its value, so that the operator cancels the one meant.
    QString qual;
    if (achou && pedido.Active() && !pedido.IsEmpty()) {
        // The order's own COO replaces the one read from the printer only when it is filled in.
        if (const int c = inteiro(pedido, "COO"); c > 0)
            coo = c;
        const int idPedido = inteiro(pedido, "ID");
        // An open order's value is added up by RetornaTotalCupom, while a closed one has it stored
        // in VALOR_TOTAL.
        const double valor = aberto ? DmNorvik->RetornaTotalCupom(idPedido) : num(pedido, "VALOR_TOTAL");
        qual = QStringLiteral("\r\nCupom %1 - valor R$ %2")
                   .arg(PreencheZerosEsquerda(QString::number(coo), 6), FormatFloat(QStringLiteral("0.00"), valor));
    } else if (coo > 0) {
        qual = QStringLiteral("\r\nCupom %1").arg(PreencheZerosEsquerda(QString::number(coo), 6));
    }
    if (!semPergunta && !ConfirmaCancelamento(QStringLiteral("Confirma o Cancelamento do documento?") + qual)) {
        EdtProduto->setFocus();
        return;
    }
    // 3.
    esvaziaFila();
    // From here on the actions are off, and each way out goes through telaLivre to switch them on
    // again.
    HabilitaAcoes(false);
    const bool temPedido = achou && pedido.Active() && !pedido.IsEmpty();
    // An id of 0 means there is only a printer coupon, and makes the reversal and the cards below
    // be skipped.
    const int id = temPedido ? inteiro(pedido, "ID") : 0;
    QString erro;
    // Asked before the printer is told to cancel, so an order that cannot be undone is refused
    // while its coupon still stands.
    if (id > 0 && !PodeEstornarPedido(id, erro)) {
        ShowWarning(erro);
        telaLivre(*this);
        return;
    }
    // 4.
    if (!paf.CancelaCupomECF()) {
        ShowWarning(QStringLiteral("Não foi possível cancelar o cupom!"));
        telaLivre(*this);
        return;
    }
    // 5. to 7.
    if (id > 0 && !EstornaPedido(id, idUsuario, !sNotaManual.isEmpty() || !sNotaEletronica.isEmpty(), erro))
        ShowMessage(QStringLiteral("O cupom foi cancelado na impressora, mas o pedido não pôde ser gravado: ") + erro);
    // Written even when the order could not be saved, because the printer has already cancelled.
    // Pedido 0 in the log means no order was found for the coupon.
    Log::info(QStringLiteral("Cancelamento"), QStringLiteral("Cupom cancelado na impressora fiscal (pedido %1), liberado "
                                                             "por %2, operador %3")
                                                  .arg(id)
                                                  .arg(liberador(idUsuario), paf.gOperador));
    // A closed coupon's approved cards: the customer is not left charged for it.
    if (id > 0 && cupomFechado)
        CancelaCartoesDoPedido(id);
    // 9.
    telaLivre(*this);
}

// An open order is cancelled locally and nothing else is done. Without one, the operator picks an
// issued NFC-e from a list; whether that is cancelled, refused or fails, the screen is freed at
// the end.
void TFrmEmiCupom::CancelaNFCe(int idUsuario)
{
    if (pedidoAberto()) {
        if (cancelaAberto(*this, idUsuario, true))
            telaLivre(*this);
        return;
    }
    // 2. An issued NFC-e: cancelled by the authority's event, then its sale undone.
    TDmNorvik &N = *DmNorvik;
    int id = 0;
    {
        TFrmNFCeEmitida lista(this);
        // Set to 0 before the dialog opens, so that closing it without a choice leaves 0 and skips
        // the cancel.
        lista.sIDPedido = 0;
        lista.exec();
        id = lista.sIDPedido;
    }
    if (id > 0 && N.Dados_Pedido(id, 0)) {
        const QString chave = txt(N.CdsPedidos, "CHAVE_NFE");
        if (ConfirmaCancelamento(QStringLiteral("Confirma o cancelamento da NFCe Chave Nº: ") + QStringLiteral("\r\n") + chave,
                                 QStringLiteral("Cancelamento"))) {
            PAF().ExibeMensagem(0, QStringLiteral("Cancelando a NFCe. Aguarde..."));
            try {
                if (!DmNFCe)
                    throw Exception(QStringLiteral("Nenhum serviço de NFC-e configurado!"));
                const TResultadoVenda r = DmNFCe->CancelaNFCe(id, idUsuario);
                for (const QString &m : r.Mensagens)
                    ShowMessage(m);
                // The messages are shown whatever the outcome, but the log and the card cancel
                // wait for Gravado, so a refused cancellation leaves the customer's payment in
                // place.
                if (r.Gravado) {
                    Log::info(QStringLiteral("Cancelamento"),
                              QStringLiteral("NFC-e cancelada: pedido %1, chave %2, liberado por %3, operador %4")
                                  .arg(id)
                                  .arg(chave, liberador(idUsuario), PAF().gOperador));
                    ShowInformation(QStringLiteral("NFC-e cancelada: ") + chave);
                    CancelaCartoesDoPedido(id);
                }
            } catch (const Exception &e) {
                ShowMessage(TextoOperador(e));
            }
        }
    }
    // 3.
    telaLivre(*this);
    PnInforma->setText(QStringLiteral("Caixa Livre"));
}

// Cancels an issued CF-e on the SAT and then undoes its order. A normal return means both are
// done; failures are thrown as exceptions for the caller to show. The device's acceptance is
// stored between the two steps, so a repeated call goes straight to the reversal.
void TFrmEmiCupom::CancelaCFeEmitido(int id, int idUsuario)
{
    TDmNorvik &N = *DmNorvik;
    if (!DmVuRi || !N.Dados_Pedido(id, 0))
        throw Exception(QStringLiteral("A venda do pedido %1 não foi encontrada para o cancelamento.").arg(id));
    const QString chave = RetornaSomenteNumeros(txt(N.CdsPedidos, "CHAVE_NFE"));
    QString erro;
    // Tested before the device is asked, so an order that cannot be undone does not end up with
    // its CF-e cancelled.
    if (!PodeEstornarPedido(id, erro))
        throw Exception(erro);
    TVURiSAT &sat = DmVuRi->VURiSAT1;
    // A cancellation the SAT accepted before, whose reversal did not finish: only the
    // reversal is left, the device is not asked again.
    if (TDmNorvikSAT::CancelamentoSATGuardado(chave).isEmpty()) {
        // The cancellation of this order's own CF-e: its key and the answer stored with it.
        TVURiSATResposta guardada;
        guardada.setRetornoStr(TDmNorvikSAT::RespostaGuardada(txt(N.CdsPedidos, "CHAVE_NFE")));
        // The cancellation is built from the sale's own document, so a key of other than 44
        // digits, or a stored answer without its seventh field, stops here before anything is
        // sent.
        if (chave.size() != 44 || guardada.RetornoLst.size() < 7)
            throw Exception(QStringLiteral("O CF-e da venda não foi encontrado no banco de dados."));
        sat.CFe().SetXMLString(QByteArray::fromBase64(guardada.RetornoLst.at(6).trimmed().toLatin1()));
        sat.CFe2CFeCanc();
        // The stored key was reduced to its digits, so the prefix is put back. This must come
        // before GerarXML, which writes the document from these fields.
        sat.CFeCanc().infCFe.chCanc = sat.PrefixoCFe + chave;
        const QByteArray dados = sat.CFeCanc().GerarXML(true);
        sat.CancelarUltimaVenda(sat.CFeCanc().infCFe.chCanc.toUtf8(), dados);
        const TVURiSATResposta &r = sat.Resposta();
        if (r.codigoDeRetorno != 7000) {
            QString msg = QStringLiteral("O SAT não cancelou a venda (%1): %2")
                              .arg(r.codigoDeRetorno)
                              .arg(r.mensagemRetorno);
            if (!r.mensagemSEFAZ.isEmpty())
                msg += QStringLiteral("\r\n") + r.mensagemSEFAZ;
            // The device cancels only its last sale, within 30 minutes of its emission: past
            // either, no later try does it.
            const QDateTime emitido =
                guardada.RetornoLst.size() > 7
                    ? QDateTime::fromString(guardada.RetornoLst.at(7).trimmed(), QStringLiteral("yyyyMMddHHmmss"))
                    : QDateTime();
            // A sale emitted at 14:00:00 is past the limit from 14:30:01. When the answer has no
            // readable date this stays false, so code 7007 is then thrown as an ordinary failure.
            const bool foraDoPrazo = emitido.isValid() && emitido.addSecs(30 * 60) < QDateTime::currentDateTime();
            // ECFeNaoCancelavel lets a caller tell a cancel that no later try can achieve from
            // other failures. Code 7002 is enough alone; 7007 counts only once the time has
            // passed.
            if (r.codigoDeRetorno == 7002 || (r.codigoDeRetorno == 7007 && foraDoPrazo))
                throw ECFeNaoCancelavel(
                    msg + QStringLiteral("\r\nO SAT só cancela a sua última venda, até 30 minutos depois da emissão: "
                                         "este CF-e (emitido em %1) não pode mais ser cancelado.")
                              .arg(emitido.isValid() ? emitido.toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                                     : QStringLiteral("data desconhecida")));
            throw Exception(msg);
        }
        // Kept before anything is reversed: a reversal that fails is finished from it.
        try {
            // If this fails the reversal is not started: the order stays as it was, and the
            // message tells the operator that the SAT has already cancelled.
            TDmNorvikSAT::GuardaCancelamentoSAT(id, chave, idUsuario, r.RetornoStr());
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("A venda foi cancelada no SAT, mas o cancelamento não pôde ser "
                                           "gravado: %1. A resposta do SAT está na pasta do SAT; informe o "
                                           "suporte.")
                                .arg(TextoOperador(e)));
        }
    }
    // Reached after a fresh acceptance and also with one stored by an earlier try. The acceptance
    // is kept when this fails, so a new call repeats only the reversal.
    if (!EstornaPedido(id, idUsuario, false, erro))
        throw Exception(QStringLiteral("A venda foi cancelada no SAT, mas o estorno do pedido não pôde ser "
                                       "gravado: %1. O cancelamento está guardado: o estorno será concluído "
                                       "pela verificação de pendentes ou por um novo cancelamento, sem novo "
                                       "envio ao SAT.")
                            .arg(erro));
}

// Cancels the open order if there is one, otherwise the register's last sale, and that only when
// it is a CF-e. The refusals about the last document come before the question, so the operator
// confirms only a sale this path can handle.
void TFrmEmiCupom::CancelaVendaSAT(int idUsuario)
{
    // 1.
    if (pedidoAberto()) {
        if (cancelaAberto(*this, idUsuario, true))
            telaLivre(*this);
        return;
    }
    TDmNorvik &N = *DmNorvik;
    // 2. The question names the counter's last document, whatever its kind: an order receipt
    // issued after a CF-e is the last sale, and the CF-e before it is never offered instead.
    const TUltimoDocumento ultimo = UltimoDocumento(PAF().gCaixa);
    const QString valorUltimo = FormatFloat(QStringLiteral("0.00"), ultimo.Valor);
    if (ultimo.IDPedido <= 0) {
        ShowWarning(QStringLiteral("Não há venda deste caixa para cancelar."));
        telaLivre(*this);
        return;
    }
    if (ultimo.Cancelado) {
        ShowWarning(QStringLiteral("A última venda já esta cancelada."));
        telaLivre(*this);
        return;
    }
    // Only model 59 goes on. For the others the message names the document and its value and, for
    // an NFC-e or a printer coupon, the mode in which it is cancelled.
    if (ultimo.Modelo != QLatin1String("59")) {
        const QString qual = ultimo.Modelo == QLatin1String("XX")
                                 ? QStringLiteral("o comprovante do pedido %1 (sem valor fiscal) - valor R$ %2, que não "
                                                  "tem cancelamento pelo F5")
                             : ultimo.Modelo == QLatin1String("65")
                                 ? QStringLiteral("a NFC-e %1 - valor R$ %2, que se cancela no modo de NFC-e")
                                 : QStringLiteral("o cupom fiscal %1 - valor R$ %2, que se cancela no modo da impressora "
                                                  "fiscal");
        ShowWarning(QStringLiteral("A última venda deste caixa é ") + qual.arg(ultimo.Numero, valorUltimo)
                    + QStringLiteral(". Nenhuma venda foi cancelada."));
        telaLivre(*this);
        return;
    }
    if (!DmSAT || !DmVuRi) {
        ShowMessage(QStringLiteral("Nenhum SAT configurado!"));
        return;
    }
    const int id = ultimo.IDPedido;
    if (!N.Dados_Pedido(id, 0)) {
        ShowWarning(QStringLiteral("Não há venda deste caixa para cancelar."));
        telaLivre(*this);
        return;
    }
    const QString chave = RetornaSomenteNumeros(txt(N.CdsPedidos, "CHAVE_NFE"));
    // The CF-e number is taken from characters 32 to 37 of the 44-digit key (mid counts from 0).
    // With a key of another length the order id is shown instead.
    const QString numero = chave.size() == 44 ? chave.mid(31, 6) : QString::number(id);
    const QString valorVenda = FormatFloat(QStringLiteral("0.00"), num(N.CdsPedidos, "VALOR_TOTAL"));
    if (!ConfirmaCancelamento(QStringLiteral("Confirma o cancelamento da ultima venda?\r\nCF-e %1 - valor R$ %2")
                              .arg(numero, valorVenda))) {
        telaLivre(*this);
        return;
    }
    PnInforma->setText(QStringLiteral("Cancelando a venda SAT. Aguarde..."));
    // The SAT call that follows holds up the event loop, so the waiting text is painted now rather
    // than after it.
    PnInforma->repaint();
    try {
        {
            // Throws when the cancel or the reversal fails, so the log, the receipt, the success
            // message and the card cancel below run only for a sale fully undone.
            CancelaCFeEmitido(id, idUsuario);
            TVURiSAT &sat = DmVuRi->VURiSAT1;
            Log::info(QStringLiteral("Cancelamento"),
                      QStringLiteral("Venda cancelada: pedido %1, CF-e %2, valor R$ %3, liberado por %4, operador %5")
                          .arg(id)
                          .arg(numero, valorVenda, liberador(idUsuario), PAF().gOperador));
            imprimeExtratoCancelamento(sat, chave);
            LbTroco->clear();
            ShowInformation(QStringLiteral("CF-e %1 cancelado. Valor R$ %2").arg(numero, valorVenda));
            // The customer is not left charged for a sale the store cancelled.
            CancelaCartoesDoPedido(id);
        }
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        ShowMessage(TextoOperador(e));
    }
    // Both handlers fall through to here, so the screen is freed after an abort or an error as
    // well as after a success.
    telaLivre(*this);
}
