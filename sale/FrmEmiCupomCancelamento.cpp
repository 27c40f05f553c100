// Cancelling on the sale screen: one item of the open order (F6) and whole documents (F5) by
// document mode. A cancelled sale is undone in one transaction: the order's mark, its stock back,
// its open receivables gone and a debit of its cash in this register's open cash.
#include "sale/FrmEmiCupom.h"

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
#include "sale/DmNorvikSAT.h"
#include "sale/FrmMensageemProd.h"
#include "sat/VURiSAT.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <optional>

namespace {

const QString S = QStringLiteral("S");
const QString kBloqueadoCanc = QStringLiteral("Sistema bloqueado. Tenter entrar novamente!");

TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}

Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
QString txt(const DataSet &ds, const char *nome) { return campo(ds, nome).AsString().trimmed(); }
double num(const DataSet &ds, const char *nome) { return campo(ds, nome).AsFloat(); }
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0 : f.AsInteger();
}
bool editando(const DataSet &ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

void executa(const QString &sql, const std::vector<std::pair<QString, QVariant>> &params)
{
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatementLease stLease = LibrarySql::conexao().statement(tr, sql);
        FbStatement &st = *stLease;
        for (const auto &[nome, valor] : params)
            st.setParam(nome, valor);
        st.Execute(tr);
    });
}

QVariant valor(const QString &sql, const std::vector<std::pair<QString, QVariant>> &params)
{
    QVariant v;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatementLease stLease = LibrarySql::conexao().statement(tr, sql);
            FbStatement &st = *stLease;
            for (const auto &[nome, valor] : params)
                st.setParam(nome, valor);
            st.Execute(tr);
            if (st.Fetch())
                v = st.value(0);
        },
        true);
    return v;
}

// What the order's payments put in the cash, net of what was taken back already.
double caixaDoPedido(int id)
{
    return std::round(LibrarySql::paraDouble(valor(
                          QStringLiteral("select sum(case when m.dc = 'D' then -m.valor else m.valor end) "
                                         "from caixa_mov m where m.idpedido = :pID"),
                          {{QStringLiteral("pID"), id}}))
                      * 100.0)
           / 100.0;
}

// This register's open cash, as the sale's recording finds it: id and idfunc.
std::optional<std::pair<int, int>> caixaAberto()
{
    std::optional<std::pair<int, int>> r;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatementLease stLease = LibrarySql::conexao().statement(tr, QStringLiteral("select first 1 c.id, c.idfunc from caixa c where c.fechado = 'N' "
                                          "and c.caixa = cast(:pCaixa as varchar(100)) and c.idempresa = :pIDEmpresa "
                                          "order by c.id desc"));
            FbStatement &st = *stLease;
            st.setParam(QStringLiteral("pCaixa"), PAF().gCaixa);
            st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
            st.Execute(tr);
            if (st.Fetch())
                r = std::make_pair(st.value(0).toInt(), st.value(1).toInt());
        },
        true);
    return r;
}

// Before any device is asked: a settled receivable, or cash to give back without an open cash
// on this register, refuses the cancel (the reason in erro).
bool podeEstornar(int id, QString &erro)
{
    const int quitadas = valor(QStringLiteral("select count(*) from contas c where c.idpedido = :pID and c.tipo = 0 "
                                              "and (c.data_quit is not null or coalesce(c.valor_quitato, 0) > 0)"),
                               {{QStringLiteral("pID"), id}})
                             .toInt();
    if (quitadas > 0) {
        erro = QStringLiteral("Esta venda possui contas a receber já quitadas e não pode ser cancelada!");
        return false;
    }
    if (caixaDoPedido(id) > 0 && !caixaAberto()) {
        erro = QStringLiteral("Não há caixa aberto neste caixa para o estorno do movimento da venda!");
        return false;
    }
    return true;
}

// The order marked cancelled by the user and, when it was confirmed, its stock, receivables and
// cash undone: all in one transaction, or nothing (the reason in erro).
bool estornaPedido(int id, int idUsuario, bool limpaNota, QString &erro)
{
    TDmNorvik &N = *DmNorvik;
    TransacaoBD tr;
    try {
        if (!podeEstornar(id, erro))
            return false;
        tr = IniciaTransacao();
        if (!N.Dados_Pedido(id, 0))
            throw Exception(QStringLiteral("Pedido %1 não encontrado.").arg(id));
        ClientDataSet &ped = N.CdsPedidos;
        const bool confirmada = txt(ped, "CONFIRMADA") == S;
        const QString numero = txt(ped, "COO").isEmpty() ? QString::number(id) : txt(ped, "COO");
        const int idClassificacao = inteiro(ped, "ID_CLASSIFICACAO");
        ped.Edit();
        campo(ped, "IDUSUARIOCANC").setValue(idUsuario);
        campo(ped, "STATUS_ABASTEC").setValue(0);
        campo(ped, "CANCELADO").setAsString(S);
        if (limpaNota) {
            campo(ped, "NUMERO_DOC").setAsString(QString());
            campo(ped, "NOTAMANUAL").setAsString(QStringLiteral("N"));
        }
        if (!GravaDataSet(ped))
            throw EAbort();
        if (confirmada) {
            N.Dados_PedidoItens(id);
            if (N.Dados_PedidoClassificacao(0, idClassificacao, false) && txt(N.CdsPedidoClass, "BAIXAR_ESTOQUE") == S
                && !N.Movimenta_Estoque(1, N.CdsPedidoItens))
                throw EAbort();
            executa(QStringLiteral("delete from contas c where c.idpedido = :pID and c.tipo = 0"),
                    {{QStringLiteral("pID"), id}});
            const double noCaixa = caixaDoPedido(id);
            if (noCaixa > 0) {
                const auto aberto = caixaAberto();
                if (!aberto)
                    throw Exception(QStringLiteral("Não há caixa aberto neste caixa para o estorno do movimento da venda!"));
                executa(QStringLiteral("insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, valor, "
                                       "idfunc, idpedido) values (:pID, :pIDCaixa, :pData, :pHistorico, 'MOVIMENTO', "
                                       "'D', :pValor, :pIDFunc, :pIDPedido)"),
                        {{QStringLiteral("pID"), GeraIDTabela(QStringLiteral("CAIXA_MOV"))},
                         {QStringLiteral("pIDCaixa"), aberto->first},
                         {QStringLiteral("pData"), QDateTime(DataAtual(), QTime(0, 0))},
                         {QStringLiteral("pHistorico"), QStringLiteral("CANCELAMENTO DE CUPOM No: ") + numero},
                         {QStringLiteral("pValor"), noCaixa},
                         {QStringLiteral("pIDFunc"), aberto->second},
                         {QStringLiteral("pIDPedido"), id}});
            }
        }
        tr->Commit();
        return true;
    } catch (const Exception &e) {
        erro = dynamic_cast<const EAbort *>(&e) ? QStringLiteral("a gravação foi recusada (veja a mensagem anterior)")
                                                : e.Message();
        if (tr && tr->Active()) {
            try {
                tr->Rollback();
            } catch (const Exception &) {
            }
        }
        for (ClientDataSet *ds : {&N.CdsPedidos, &N.CdsPedidoItens})
            if (editando(*ds))
                ds->Cancel();
        N.Dados_Pedido(id, 0);
        return false;
    }
}

// The actions come back on every path of an item cancel.
struct AcoesDesligadas
{
    TFrmEmiCupom &t;
    explicit AcoesDesligadas(TFrmEmiCupom &tela) : t(tela) { t.HabilitaAcoes(false); }
    ~AcoesDesligadas() { t.HabilitaAcoes(true); }
};

} // namespace

namespace {
int liberacao(TFrmEmiCupom &t)
{
    if (t.Libera)
        return t.Libera();
    TFrmLiberacao f(&t);
    f.exec();
    return f.sOk ? (f.sIDUsuario > 0 ? f.sIDUsuario : -1) : 0;
}
} // namespace

void TFrmEmiCupom::ActCancelarItemExecute()
{
    TFuncoesPAF &paf = PAF();
    // 1.
    if (paf.sControleECFAtivo > 0) {
        ShowMessage(kBloqueadoCanc);
        return;
    }
    // 2.
    if (!CdsListaProd.IsEmpty()) {
        TFrmMensageemProd::Exibe(QStringLiteral("Aguarde o registro de todos os itens!"));
        EdtProduto->setFocus();
        return;
    }
    // 3.
    if (liberacao(*this) == 0)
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
    const int numItem = digitado.trimmed().toInt(&ok);
    if (!ok) {
        ShowWarning(QStringLiteral("Numero do Item inválido!"));
        return;
    }
    // 6.
    AcoesDesligadas acoes(*this);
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
        ShowWarning(QStringLiteral("Não foi possível cancelar o item!"));
        EdtProduto->setFocus();
        return;
    }
    // 9.
    itens.Edit();
    campo(itens, "CANCELADO").setAsString(S);
    if (!GravaDataSet(itens)) {
        if (editando(itens))
            itens.Cancel();
        DmNorvik->Dados_PedidoItens(idPedido);
        EdtProduto->setFocus();
        return;
    }
    if (DmProdutos->Dados_Produto(inteiro(itens, "IDPRODUTO"))) {
        const DataSet &prod = DmProdutos->CdsProdutos;
        DmProdutos->Dados_NCM(txt(prod, "CODIGO_NCM"), inteiro(prod, "EXCECAO_NCM"));
        const double total = TruncaValor(paf.gDecimais, num(itens, "QUANTIDADE") * num(itens, "VALOR")
                                                            - num(itens, "DESCONTO") + num(itens, "ACRESCIMO"));
        const DataSet &ncm = DmProdutos->CdsNCM;
        double fed = 0, est = 0, mun = 0;
        if (ncm.Active() && !ncm.IsEmpty()) {
            fed = num(ncm, "ALIQ_NACIONAL") * total / 100;
            est = num(ncm, "ALIQ_ESTADUAL") * total / 100;
            mun = num(ncm, "ALIQ_MUNICIPAL") * total / 100;
        }
        if (pedido.State() != dsEdit)
            pedido.Edit();
        auto tira = [&](const char *nome, double v) { campo(pedido, nome).setAsFloat(num(pedido, nome) - v); };
        tira("VALOR_CARGA_TRIB", fed);
        tira("VAL_CARGA_FED", fed);
        tira("VAL_CARGA_EST", est);
        tira("VAL_CARGA_MUN", mun);
        if (!GravaDataSet(pedido) && pedido.State() == dsEdit)
            pedido.Cancel();
    }
    // 10. The memo line once the item is saved cancelled.
    Memo->appendPlainText(QStringLiteral("Item cancelado: ") + numero);
    AtualizaTotais();
    paf.AtualizaINI(false);
    EdtProduto->setFocus();
}

void TFrmEmiCupom::ActCancelarCupomExecute()
{
    TFuncoesPAF &paf = PAF();
    // 1.
    if (paf.sControleECFAtivo > 0) {
        ShowMessage(kBloqueadoCanc);
        return;
    }
    // 2. and 3.
    if (gModoDocumento == 0) {
        PnInforma->setText(QStringLiteral("Aguarde... Verificando estado da impressora!"));
        const bool ligada = paf.VerificaImpressoraLigada();
        PnInforma->setText(pedidoAberto() ? QStringLiteral("Caixa Ocupado!") : QStringLiteral("Caixa Livre"));
        if (!ligada) {
            ShowInformation(QStringLiteral("A ECF esta desligada. Ligue-a antes de prosseguir!"));
            return;
        }
        QString msg;
        if (!paf.VerificacoesPAFECF(msg)) {
            ShowMessage(msg);
            paf.sControleECFAtivo = 2;
            return;
        }
        if (gPedidoECF.EstadoECF && gPedidoECF.EstadoECF() == TPedidoECF::estRelatorio
            && ConfirmaMensagem(QStringLiteral("Existe um gerencial aberto. Deseja fehcar agora?"))
            && gPedidoECF.FechaRelatorioGerencial)
            gPedidoECF.FechaRelatorioGerencial();
    }
    // 4.
    const int usuario = liberacao(*this);
    if (usuario == 0)
        return;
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
        // An order receipt's open order is cancelled as in the other modes.
        if (pedidoAberto())
            CancelaNFCe(id);
        break;
    }
}

namespace {

// The screen after a document cancel: no order, idle, and the datasets open empty for the next
// sale, as after a closing.
void telaLivre(TFrmEmiCupom &t)
{
    t.HabilitaAcoes(true);
    t.pedidoVazio();
    t.sDAV = false;
    t.sMesa = false;
    t.Memo->clear();
    t.AtualizaTotais();
    t.AparenciaLivre();
    if (PAF().gTXTAutomatico)
        t.ActImprimirDAV->trigger();
    t.EdtProduto->setFocus();
}

// The open order (not yet issued) cancelled by the user: F5, and leaving the screen with it.
bool cancelaAberto(TFrmEmiCupom &t, int idUsuario)
{
    const int id = inteiro(DmNorvik->CdsPedidos, "ID");
    t.esvaziaFila();
    QString erro;
    if (!estornaPedido(id, idUsuario, !t.sNotaManual.isEmpty() || !t.sNotaEletronica.isEmpty(), erro)) {
        ShowMessage(QStringLiteral("Não foi possível cancelar o pedido: ") + erro);
        return false;
    }
    return true;
}

} // namespace

bool TFrmEmiCupom::CancelaAbertoAoSair()
{
    const int usuario = liberacao(*this);
    return usuario != 0 && cancelaAberto(*this, usuario > 0 ? usuario : 0);
}

void TFrmEmiCupom::CancelaDocumento(bool semPergunta, int idUsuario)
{
    TFuncoesPAF &paf = PAF();
    ClientDataSet &pedido = DmNorvik->CdsPedidos;
    // 1.
    if (!pedidoAberto()) {
        const int coo = RetornaUltimoCOO(paf.gCaixa);
        if (coo > 0 && DmNorvik->Dados_Pedido(0, coo) && txt(pedido, "CANCELADO") == S) {
            ShowWarning(QStringLiteral("Ultimo cupom já esta cancelado!!!"));
            pedidoVazio();
            return;
        }
    }
    // 2.
    if (!semPergunta && !ConfirmaMensagem(QStringLiteral("Confirma o Cancelamento do documento?"))) {
        EdtProduto->setFocus();
        return;
    }
    // 3.
    esvaziaFila();
    HabilitaAcoes(false);
    const bool temPedido = pedido.Active() && !pedido.IsEmpty();
    const int id = temPedido ? inteiro(pedido, "ID") : 0;
    QString erro;
    if (id > 0 && !podeEstornar(id, erro)) {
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
    if (id > 0 && !estornaPedido(id, idUsuario, !sNotaManual.isEmpty() || !sNotaEletronica.isEmpty(), erro))
        ShowMessage(QStringLiteral("O cupom foi cancelado na impressora, mas o pedido não pôde ser gravado: ") + erro);
    // 9.
    telaLivre(*this);
}

void TFrmEmiCupom::CancelaNFCe(int idUsuario)
{
    if (pedidoAberto()) {
        if (cancelaAberto(*this, idUsuario))
            telaLivre(*this);
        return;
    }
    // The issued NFC-e needs the NF-e component's cancellation event.
    ShowInformation(QStringLiteral("O cancelamento de NFC-e emitida ainda não está disponível nesta versão."));
}

void TFrmEmiCupom::CancelaVendaSAT(int idUsuario)
{
    // 1.
    if (pedidoAberto()) {
        if (cancelaAberto(*this, idUsuario))
            telaLivre(*this);
        return;
    }
    // 2.
    if (!ConfirmaMensagem(QStringLiteral("Confirma o cancelamento da ultima venda?")))
        return;
    TDmNorvik &N = *DmNorvik;
    PnInforma->setText(QStringLiteral("Cancelando a venda SAT. Aguarde..."));
    PnInforma->repaint();
    try {
        if (!DmSAT || !DmVuRi)
            throw Exception(QStringLiteral("Nenhum SAT configurado!"));
        const int id = DmSAT->RetornaUltimaVenda();
        if (id <= 0 || !N.Dados_Pedido(id, 0)) {
            ShowWarning(QStringLiteral("Não há venda SAT deste caixa para cancelar."));
        } else if (txt(N.CdsPedidos, "CANCELADO") != QLatin1String("N")) {
            ShowWarning(QStringLiteral("A última venda já esta cancelada."));
        } else {
            QString erro;
            if (!podeEstornar(id, erro))
                throw Exception(erro);
            // The cancellation of this order's own CF-e: its key and the answer stored with it.
            const QString chave = RetornaSomenteNumeros(txt(N.CdsPedidos, "CHAVE_NFE"));
            const QString resposta =
                valor(QStringLiteral("select x.arquivo_xml from nfe_xml x where x.chave_nfe = cast(:pChave as varchar(100))"),
                      {{QStringLiteral("pChave"), txt(N.CdsPedidos, "CHAVE_NFE")}})
                    .toString();
            TVURiSATResposta guardada;
            guardada.setRetornoStr(resposta.trimmed());
            if (chave.size() != 44 || guardada.RetornoLst.size() < 7)
                throw Exception(QStringLiteral("O CF-e da venda não foi encontrado no banco de dados."));
            TVURiSAT &sat = DmVuRi->VURiSAT1;
            sat.CFe().SetXMLString(QByteArray::fromBase64(guardada.RetornoLst.at(6).trimmed().toLatin1()));
            sat.CFe2CFeCanc();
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
                throw Exception(msg);
            }
            if (!estornaPedido(id, idUsuario, false, erro))
                throw Exception(QStringLiteral("A venda foi cancelada no SAT, mas o pedido não pôde ser gravado: ") + erro);
        }
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        ShowMessage(e.Message());
    }
    telaLivre(*this);
}
