/*
 * Settles an order's card and cheque payments: details typed from a POS terminal, or a TEF sale at
 * the manager, and later their receipts, confirmation or undoing. The functions share the payment
 * rows in DmNorvik->CdsPedidoFP, which they reload for the order they work on, so a caller's
 * position in that dataset is lost. ProcessaPagamentosCartao numbers the TEF transactions as it
 * goes and leaves the tally in TCartoesFechamento, which DesfazCartoesDoFechamento needs if the
 * closing fails. Once the sale is recorded, TransacoesTEFDoPedido derives the numbers again from
 * row order, so the order of the rows must not change in between.
 */
#include "sale/PagamentosCartao.h"

#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "platform/Log.h"
#include "sale/FrmDadosPOS.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>

TTEFVenda gTEFVenda;

namespace {

void define(DataSet &ds, const char *nome, const QVariant &v)
{
    ds.FieldByName(QLatin1String(nome)).setValue(v);
}
QString txt(const DataSet &ds, const char *nome)
{
    return ds.FieldByName(QLatin1String(nome)).AsString();
}
// Null reads as 0, so a row without TIPO_DOCUMENTO is neither cheque (1) nor card (2).
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0 : f.AsInteger();
}

// Saves the pending changes. On failure the open edit is cancelled first and then the cached
// updates, so the shared dataset keeps nothing that was not stored.
bool grava(ClientDataSet &pag)
{
    if (GravaDataSet(pag))
        return true;
    if (pag.State() == dsEdit || pag.State() == dsInsert)
        pag.Cancel();
    pag.CancelUpdates();
    return false;
}

// The TEF answer's transaction code of a debit.
bool ehDebito(int tipoTef, const QString &codTrans)
{
    bool ok = false;
    const int c = codTrans.trimmed().toInt(&ok);
    // A code that is not a number counts as credit.
    if (!ok)
        return false;
    // The code ranges depend on the TEF kind: "21" is a debit for kind 0 but a credit for kind 1,
    // where "32" is a debit.
    if (tipoTef == 0 || tipoTef == 2)
        return c >= 20 && c <= 25;
    return c == 32 || c == 33 || c == 34 || c == 36 || c == 38 || c == 42;
}

// Records a card passed on a separate POS terminal from what the operator types. Cancelling the
// dialog returns false, which ends the whole card step.
bool cartaoPOS(ClientDataSet &pag)
{
    TFrmDadosPOS pos;
    pos.exec();
    if (!pos.sOK) {
        ShowWarning(QStringLiteral("Abortado pelo usuário. Tente novamente!"));
        return false;
    }
    pag.Edit();
    define(pag, "TIPO_TEF", pos.CbxTipoOperacao->currentIndex() == 1 ? QStringLiteral("DEBITO")
                                                                     : QStringLiteral("CREDITO"));
    define(pag, "NOME_REDE", pos.CbxBandeiras->currentText().left(20));
    define(pag, "NSU_DOC", pos.EdtNSU->text().trimmed().left(10));
    // Marks the card as done, so running the card step again passes over it.
    define(pag, "CONFIRMADO", QStringLiteral("S"));
    define(pag, "TROCO", 0.0);
    define(pag, "DESCONTO", 0.0);
    return grava(pag);
}

// Runs the TEF sale for the current row and copies the answer from the PAF object into it. The
// number in r.ContadorTEF identifies the transaction in every later confirmation or undo.
bool cartaoTEF(ClientDataSet &pag, TCartoesFechamento &r)
{
    TFuncoesPAF *paf = DmNorvik->PAFECF;
    if (!gTEFVenda.ExecutaVendaTEF) {
        ShowWarning(kTEFIndisponivel);
        return false;
    }
    for (;;) {
        // A retry reuses the number: if transaction 2 fails and is tried again, it is still 2.
        // Giving up leaves the failed number counted, so DesfazCartoesDoFechamento covers it as
        // well.
        ++r.ContadorTEF;
        if (gTEFVenda.ExecutaVendaTEF(inteiro(pag, "TIPO_DOCUMENTO"), r.ContadorTEF))
            break;
        // A manager that did not answer was asked about already: No there is No here.
        if ((paf && paf->gDesistiuSemResposta) || !ConfirmaMensagem(QStringLiteral("Erro ao realizar TEF. Tentar novamente?")))
            return false;
        --r.ContadorTEF;
    }
    const int tipoTef = paf ? paf->sTipoTef : 0;
    pag.Edit();
    define(pag, "TIPO_TEF", paf && ehDebito(tipoTef, paf->gCodTrans) ? QStringLiteral("DEBITO")
                                                                      : QStringLiteral("CREDITO"));
    if (paf) {
        define(pag, "NOME_REDE", paf->gNomeRede.left(20));
        define(pag, "NSU_DOC", paf->gNSU.left(10));
        define(pag, "PARCELAS_TEF", paf->gParcelas);
        // Without a valid moment the field is stored null, and CancelaCartoesDoPedido then falls
        // back on the sale's date and time.
        define(pag, "DATA_HORA_TEF", paf->gDataHoraTEF.isValid() ? QVariant(paf->gDataHoraTEF) : QVariant());
    }
    // A card stays unconfirmed until the document is authorised, so a refused document undoes
    // it (NCN). With TEF kinds 0 and 2 the manager holds one open transaction: one followed by
    // another TEF row is confirmed before the next is asked for.
    const int idPedido = inteiro(DmNorvik->CdsPedidos, "ID");
    // The count check comes before the call, so the last transaction is left open: with a count of
    // 3, numbers 1 and 2 are confirmed here and 3 is not. If the manager does not confirm, the row
    // simply stays "N".
    const bool confirmaJa = paf && (tipoTef == 0 || tipoTef == 2)
                            && r.ContadorTEF < RetornaQuantPagtoVinculado(idPedido)
                            && paf->ConfirmaTransacao(r.ContadorTEF, QString());
    if (confirmaJa)
        r.ConfirmadasTEF << r.ContadorTEF;
    define(pag, "CONFIRMADO", confirmaJa ? QStringLiteral("S") : QStringLiteral("N"));
    // An NFC-e declares a TEF card integrated only with its network's CNPJ on the payment form.
    if (gModoDocumento == 1 && inteiro(pag, "TIPO_DOCUMENTO") == 2
        && RetornaSomenteNumeros(txt(pag, "CNPJ_OPERADORA")).isEmpty()) {
        // This only warns and logs; the payment goes on and is saved.
        const QString aviso = QStringLiteral("A forma de pagamento \"%1\" não tem o CNPJ da operadora do cartão "
                                             "(CNPJ_OPERADORA): a NFC-e declara este cartão (NSU %2) como pagamento "
                                             "não integrado. Cadastre o CNPJ na forma de pagamento.")
                                  .arg(txt(pag, "DESCRICAO").trimmed(), paf ? paf->gNSU : QString());
        Log::aviso(QStringLiteral("TEF"), aviso);
        ShowWarning(aviso);
    }
    // TROCO and DESCONTO are kept on the row because the amounts for receipts and cancellations
    // are worked out from them later.
    if (paf && paf->gVrOriginalTEF > 0) {
        define(pag, "TROCO", paf->gVrSaqueTEF);
        define(pag, "DESCONTO", paf->gVrDescontoTEF);
        r.DescontosTEF += paf->gVrDescontoTEF;
    }
    // If this save fails, the approved transaction is already counted in r, so the caller can
    // still have it undone.
    return grava(pag);
}

} // namespace

bool ProcessaPagamentosCartao(TCartoesFechamento &resultado)
{
    ClientDataSet &pedido = DmNorvik->CdsPedidos;
    ClientDataSet &pag = DmNorvik->CdsPedidoFP;
    DmNorvik->Dados_PedidoFP(inteiro(pedido, "ID"), false);
    const int cartoes = DmNorvik->PAFECF ? DmNorvik->PAFECF->gCartoes : 0;
    for (pag.First(); !pag.Eof(); pag.Next()) {
        const int tipo = inteiro(pag, "TIPO_DOCUMENTO");
        // Cheques are taken whatever their CONFIRMADO says; cards only while it is "N".
        if (!(tipo == 1 || (tipo == 2 && txt(pag, "CONFIRMADO") == QLatin1String("N"))))
            continue;
        // A cheque that is not bound to TEF needs nothing here, and bound rows are passed over
        // when the register's limit is 0.
        const bool vinculado = txt(pag, "VINCULAR") == QLatin1String("S");
        if (!vinculado && tipo == 2) {
            if (!cartaoPOS(pag))
                return false;
        } else if (vinculado && cartoes > 0) {
            if (!cartaoTEF(pag, resultado))
                return false;
        }
    }
    return true;
}

void DesfazCartoesDoFechamento(const TCartoesFechamento &cartoes, int idPedido)
{
    TFuncoesPAF *paf = DmNorvik->PAFECF;
    if (paf) {
        // With three transactions of which 1 and 2 were confirmed early, those two are cancelled
        // and 3 gets the non-confirmation.
        for (int n = 1; n <= cartoes.ContadorTEF; ++n) {
            if (cartoes.ConfirmadasTEF.contains(n))
                paf->CancelaTransacaoTEF(n, QString());
            else
                paf->NaoConfirmaTransacao(n, QString(), true);
        }
    }
    ClientDataSet &fp = DmNorvik->CdsPedidoFP;
    DmNorvik->Dados_PedidoFP(idPedido, false);
    bool removeu = false;
    // The loop header does not advance: Delete already brings the following row under the cursor,
    // so Next is called only for rows that are kept.
    for (fp.First(); !fp.Eof();) {
        const int tipo = inteiro(fp, "TIPO_DOCUMENTO");
        if ((tipo == 1 || tipo == 2) && txt(fp, "VINCULAR").trimmed() == QLatin1String("S")) {
            fp.Delete();
            removeu = true;
        } else {
            fp.Next();
        }
    }
    if (removeu && !grava(fp))
        qWarning("Pagamentos TEF desfeitos do pedido %d não removidos", idPedido);
    // Reloads from the database, so the dataset shows what is really stored even when the removal
    // could not be saved.
    DmNorvik->Dados_PedidoFP(idPedido, false);
}

QList<TTransacaoTEF> TransacoesTEFDoPedido(int idPedido)
{
    QList<TTransacaoTEF> r;
    TFuncoesPAF *paf = DmNorvik->PAFECF;
    ClientDataSet &fp = DmNorvik->CdsPedidoFP;
    DmNorvik->Dados_PedidoFP(idPedido, false);
    for (fp.First(); !fp.Eof(); fp.Next()) {
        const int tipo = inteiro(fp, "TIPO_DOCUMENTO");
        if ((tipo != 1 && tipo != 2) || txt(fp, "VINCULAR").trimmed() != QLatin1String("S"))
            continue;
        TTransacaoTEF t;
        // Numbered by position among the bound rows, starting at 1, to match the count kept by the
        // card step.
        t.Numero = int(r.size()) + 1;
        t.Meio = paf ? (tipo == 2 ? paf->gCARTAO : paf->gCHEQUE) : QString();
        const auto v = [&](const char *c) { return fp.FieldByName(QLatin1String(c)).AsFloat(); };
        // A card's amount includes the cash withdrawn and leaves out the discount: VALOR 100,
        // TROCO 20 and DESCONTO 5 give 115. A cheque uses VALOR alone.
        t.Valor = tipo == 2 ? v("VALOR") + v("TROCO") - v("DESCONTO") : v("VALOR");
        t.Confirmada = txt(fp, "CONFIRMADO").trimmed() == QLatin1String("S");
        t.IdPagamento = inteiro(fp, "ID");
        r << t;
    }
    return r;
}

// Writes nothing when the number matches no row or the row is already marked. A failed write is
// only logged, since the manager has already confirmed.
void MarcaTransacaoConfirmada(int idPedido, int transacao)
{
    for (const TTransacaoTEF &t : TransacoesTEFDoPedido(idPedido))
        if (t.Numero == transacao && !t.Confirmada && !MarcaPagamentoConfirmado(t.IdPagamento))
            qWarning("Pagamento %d do pedido %d confirmado no gerenciador e não marcado", t.IdPagamento, idPedido);
}

TDesfechoTEF ConcluiTransacoesTEF(int idPedido, const std::function<bool(const TTransacaoTEF &)> &imprimeEConfirma,
                                  bool desfazSemComprovante)
{
    TFuncoesPAF *paf = DmNorvik->PAFECF;
    // Confirmada in this list is the state before the loop; confirmations made below do not change
    // it.
    const QList<TTransacaoTEF> transacoes = TransacoesTEFDoPedido(idPedido);
    TDesfechoTEF desfecho = TDesfechoTEF::Impressos;
    int impressos = 0;
    for (const TTransacaoTEF &t : transacoes) {
        // After the first receipt that fails, no more are printed. With three transactions and the
        // second failing, 1 stays printed and 2 and 3 are confirmed without a slip, or all three
        // are undone when desfazSemComprovante is set.
        if (desfecho == TDesfechoTEF::Impressos && imprimeEConfirma(t)) {
            ++impressos;
            continue;
        }
        if (desfazSemComprovante) {
            desfecho = TDesfechoTEF::Desfeitos;
            break;
        }
        desfecho = TDesfechoTEF::ConfirmadosSemComprovante;
        // The row is marked only after the manager accepts, and only if it was not marked before.
        if (paf && paf->ConfirmaTransacao(t.Numero, QString()) && !t.Confirmada)
            MarcaPagamentoConfirmado(t.IdPagamento);
    }
    if (desfecho == TDesfechoTEF::Desfeitos && paf) {
        // The open one first (the manager holds one at a time), then the confirmed ones.
        for (int i = int(transacoes.size()) - 1; i >= 0; --i)
            if (i >= impressos && !transacoes[i].Confirmada)
                paf->NaoConfirmaTransacao(transacoes[i].Numero, QString(), true);
        // The first `impressos` transactions were confirmed as they printed, so they need a
        // cancellation even where the list still shows them unconfirmed.
        for (int i = 0; i < int(transacoes.size()); ++i)
            if (i < impressos || transacoes[i].Confirmada)
                paf->CancelaTransacaoTEF(transacoes[i].Numero, QString());
    }
    if (paf) {
        for (const TTransacaoTEF &t : transacoes)
            paf->ApagaArquivosTEF(t.Numero);
        if (!paf->ArqTemp.isEmpty())
            QFile::remove(paf->ArqTemp);
    }
    return desfecho;
}

void CancelaCartoesDoPedido(int idPedido)
{
    TFuncoesPAF *paf = DmNorvik->PAFECF;
    struct Cartao
    {
        QString rede, nsu;
        double valor = 0;
        QDateTime quando;
    };
    // The cards are copied out first, so the manager calls below do not depend on the shared
    // dataset's current row.
    QList<Cartao> cartoes;
    // A row without the approval's moment (recorded before it was kept) names the sale's.
    QDateTime quando;
    {
        ClientDataSet &ped = DmNorvik->CdsPedidos;
        if (DmNorvik->Dados_Pedido(idPedido, 0)) {
            const QDate dia = ped.FieldByName(QStringLiteral("DATA_PEDIDO")).AsDateTime().date();
            const QTime hora = ped.FieldByName(QStringLiteral("HORA_PEDIDO")).AsDateTime().time();
            quando = QDateTime(dia, hora);
        }
        ClientDataSet &fp = DmNorvik->CdsPedidoFP;
        DmNorvik->Dados_PedidoFP(idPedido, false);
        for (fp.First(); !fp.Eof(); fp.Next()) {
            const int tipo = inteiro(fp, "TIPO_DOCUMENTO");
            // A row without an NSU is left out, as the cancellation identifies the card by it.
            if ((tipo != 1 && tipo != 2) || txt(fp, "VINCULAR").trimmed() != QLatin1String("S")
                || txt(fp, "NSU_DOC").trimmed().isEmpty())
                continue;
            const auto v = [&](const char *c) { return fp.FieldByName(QLatin1String(c)).AsFloat(); };
            const Field &aprovacao = fp.FieldByName(QStringLiteral("DATA_HORA_TEF"));
            cartoes << Cartao{txt(fp, "NOME_REDE").trimmed(), txt(fp, "NSU_DOC").trimmed(),
                              tipo == 2 ? v("VALOR") + v("TROCO") - v("DESCONTO") : v("VALOR"),
                              aprovacao.IsNull() ? quando : aprovacao.AsDateTime()};
        }
    }
    if (cartoes.isEmpty())
        return;
    QStringList desfeitos, pendentes;
    for (const Cartao &c : cartoes) {
        const QString nome = QStringLiteral("%1 NSU %2 R$ %3").arg(c.rede, c.nsu, FormatFloat(QStringLiteral("0.00"), c.valor));
        // With no PAF object or a limit of 0 the manager is not called, and the card goes to the
        // list the operator must undo by hand.
        const bool ok = paf && DmNorvik->PAFECF->gCartoes > 0 && paf->CancelaCartaoTEF(c.rede, c.nsu, c.valor, c.quando);
        (ok ? desfeitos : pendentes) << nome;
        if (ok)
            Log::info(QStringLiteral("TEF"), QStringLiteral("Pedido %1 cancelado: cartão %2 cancelado no gerenciador")
                                                 .arg(idPedido).arg(nome));
        else
            Log::aviso(QStringLiteral("TEF"),
                       QStringLiteral("Pedido %1 cancelado: cartão %2 NÃO cancelado no gerenciador; desfazer pelo "
                                      "TEF Administrativo")
                           .arg(idPedido)
                           .arg(nome));
    }
    if (!desfeitos.isEmpty())
        ShowInformation(QStringLiteral("Cartão cancelado: ") + desfeitos.join(QStringLiteral("; ")));
    if (!pendentes.isEmpty())
        ShowWarning(QStringLiteral("O gerenciador TEF não cancelou o cartão %1. O cliente continua cobrado: cancele a "
                                   "transação pelo \"TEF Administrativo\" (F9).")
                        .arg(pendentes.join(QStringLiteral("; "))));
    DmNorvik->Dados_PedidoFP(0, false);
}
