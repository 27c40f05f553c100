// The closing of a sale (F4) and the re-send of an unconfirmed order of mode 2.
#include "sale/FrmEmiCupom.h"

#include "data/DmNorvik.h"
#include "data/FbConnection.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/Repeticao.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "paf/RelatoriosGerenciais.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "sale/DmNorvikSAT.h"
#include "sale/FrmFecharCupom.h"
#include "sale/FrmNFCe.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"
#include "sale/RelogioFila.h"
#include "sale/VendaECF.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

const QString S = QStringLiteral("S");

TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}
QString txt(const DataSet &ds, const char *nome)
{
    return ds.FieldByName(QLatin1String(nome)).AsString().trimmed();
}
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0 : f.AsInteger();
}
double valor(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0.0 : f.AsFloat();
}

TDmVuRi &componentes()
{
    if (!DmVuRi)
        throw Exception(QStringLiteral("Componentes fiscais não carregados: o SAT não pode ser usado."));
    return *DmVuRi;
}

// Each pending CF-e the check finished or left is told to the operator.
void mostraPendentes(const QList<TResultadoVenda> &resultados)
{
    for (const TResultadoVenda &r : resultados) {
        for (const QString &m : r.Mensagens)
            ShowMessage(m);
        if (r.Gravado) {
            ShowInformation(QStringLiteral("A venda pendente do pedido %1 foi gravada (CF-e %2).")
                                .arg(r.IDPedido)
                                .arg(r.Numero));
            // What the closing sends after recording, the sale recorded here had not had yet.
            ConfirmaVidaLinkPedido(r.IDPedido);
        }
    }
}

// The receipts a crash left unprinted, each one told by its document.
void mostraExtratosDevidos(TDmNorvikSAT &sat)
{
    for (const TResultadoVenda &r : sat.ImprimeExtratosDevidos())
        for (const QString &m : r.Mensagens)
            ShowMessage(m);
}

// The pending check over the shared order datasets, which show the order they showed before.
void verificaPendentes(bool comSAT = true)
{
    const DataSet &p = DmNorvik->CdsPedidos;
    const int atual = p.Active() && !p.IsEmpty() ? inteiro(p, "ID") : 0;
    TDmNorvikSAT sat(*DmNorvik, componentes());
    if (comSAT)
        mostraPendentes(sat.VerificaPendentesSAT());
    mostraExtratosDevidos(sat);
    DmNorvik->Dados_Pedido(atual, 0);
    DmNorvik->Dados_PedidoItens(atual);
    DmNorvik->Dados_PedidoFP(atual, false);
}

// Fiscal component set-up of mode 2: true when the SAT is initialised.
bool preparaSAT()
{
    TDmNorvikSAT sat(*DmNorvik, componentes());
    sat.AjustaVURiSAT();
    sat.ConfiguraRedeSAT();
    sat.PrepararImpressao();
    TVURiSAT &c = DmVuRi->VURiSAT1;
    if (!c.Inicializado()) {
        try {
            c.Inicializar();
        } catch (const Exception &e) {
            ShowWarning(QStringLiteral("SAT não inicializado: ") + e.Message());
        }
    }
    return c.Inicializado();
}

// This register's and company's orders that were closed without a document.
QList<int> pedidosPendentesSAT()
{
    QList<int> ids;
    FbConnection &c = *gConexaoBD;
    FbTransaction tr(c);
    tr.Start(true);
    FbStatementLease stLease = c.statement(tr, QStringLiteral("select p.id from pedido p where p.caixa = cast(:pCaixa as varchar(100)) "
                                  "and p.idempresa = :pIDEmpresa and p.confirmada = 'N' and p.cancelado = 'N' "
                                  "and coalesce(p.chave_nfe, '') = '' and (p.coo is null or p.coo <= 0) "
                                  "and exists (select 1 from pedido_formapag f where f.idpedido = p.id) "
                                  "order by p.id desc"));
    FbStatement &st = *stLease;
    st.setParam(QStringLiteral("pCaixa"), PAF().gCaixa);
    st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
    st.Execute(tr);
    while (st.Fetch())
        ids << st.value(0).toInt();
    tr.Commit();
    return ids;
}

// This register's orders sent to the device and not recorded, other than the one on the screen:
// an authorised CF-e may exist for each.
QList<int> vendasSemGravacao(int idAtual)
{
    QList<int> ids;
    FbConnection &c = *gConexaoBD;
    FbTransaction tr(c);
    tr.Start(true);
    FbStatementLease stLease = c.statement(tr, QStringLiteral("select p.id from pedido p where p.caixa = cast(:pCaixa as varchar(100)) "
                                  "and p.idempresa = :pIDEmpresa and p.confirmada = 'N' and p.cancelado = 'N' "
                                  "and p.numerosessao > 0 and p.id <> :pID order by p.id"));
    FbStatement &st = *stLease;
    st.setParam(QStringLiteral("pCaixa"), PAF().gCaixa);
    st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
    st.setParam(QStringLiteral("pID"), idAtual);
    st.Execute(tr);
    while (st.Fetch())
        ids << st.value(0).toInt();
    tr.Commit();
    return ids;
}

// The kind of document the counter's mode issues, as the support log and the messages name it.
QString documentoDoModo()
{
    return gModoDocumento == 2   ? QStringLiteral("CF-e")
           : gModoDocumento == 1 ? QStringLiteral("NFC-e")
           : gModoDocumento == 0 ? QStringLiteral("cupom")
                                 : QStringLiteral("comprovante");
}

// The sale as the support log keeps it: its document, total, each payment and the change
// (the order and its payments are the ones the closing left current).
void registraVendaNoLog(int id, const QString &numero)
{
    const DataSet &ped = DmNorvik->CdsPedidos;
    const DataSet &fp = DmNorvik->CdsPedidoFP;
    if (!ped.Active() || ped.IsEmpty() || inteiro(ped, "ID") != id)
        return;
    const QString doc = documentoDoModo();
    QStringList pagamentos;
    if (fp.Active()) {
        const Field &desc = fp.FieldByName(QStringLiteral("DESCRICAO"));
        const Field &v = fp.FieldByName(QStringLiteral("VALOR"));
        for (int r = 0; r < fp.rowCount(); ++r)
            pagamentos << fp.valueAt(r, desc).toString().trimmed() + QStringLiteral(" R$ ")
                              + FormatFloat(QStringLiteral("0.00"), fp.valueAt(r, v).toDouble());
    }
    Log::info(QStringLiteral("Venda"),
              QStringLiteral("Pedido %1, %2 %3: total R$ %4; pagamentos: %5; troco R$ %6; operador %7, caixa %8")
                  .arg(id)
                  .arg(doc, numero, FormatFloat(QStringLiteral("0.00"), valor(ped, "VALOR_TOTAL")),
                       pagamentos.join(QStringLiteral(", ")), FormatFloat(QStringLiteral("0.00"), valor(ped, "VALOR_TROCO")),
                       PAF().gOperador, PAF().gCaixa));
}

bool temItemVivo(const DataSet &itens)
{
    const Field &canc = itens.FieldByName(QStringLiteral("CANCELADO"));
    for (int r = 0; r < itens.rowCount(); ++r)
        if (itens.valueAt(r, canc).toString().trimmed() != S)
            return true;
    return false;
}

QString listaPedidos(const QList<int> &ids)
{
    QStringList l;
    for (int i : ids)
        l << QString::number(i);
    return l.join(QStringLiteral(", "));
}

} // namespace

void InstalaSATNaTelaVenda(TFrmEmiCupom &tela)
{
    if (DmNorvik && DmVuRi) {
        tela.DmSATProprio = std::make_shared<TDmNorvikSAT>(*DmNorvik, *DmVuRi);
        tela.DmSAT = tela.DmSATProprio.get();
    }
    tela.InicializaSAT = [] {
        bool ok = false;
        TFrmPadrao::executa([&] { ok = preparaSAT(); });
        return ok;
    };
    tela.VerificaPendentesSAT = [] { TFrmPadrao::executa([] { verificaPendentes(); }); };
}

void VerificaPendentesSATInicio()
{
    if ((gModoDocumento != 2 && gModoDocumento != 3) || !DmNorvik)
        return;
    TFrmPadrao::executa([] {
        try {
            TDmNorvikSAT::GaranteExtratosDevidos();
        } catch (const Exception &e) {
            Log::erro(QStringLiteral("Extrato"), QStringLiteral("Tabela dos extratos devidos não criada: ") + e.Message());
        }
        DmNorvik->Dados_Config(gIDEmpresa);
        if (gModoDocumento == 2)
            preparaSAT();
        verificaPendentes(gModoDocumento == 2);
    });
}

void TFrmEmiCupom::ActFechamentoCupomExecute()
{
    const auto recusa = [this](const QString &m) {
        TFrmMensageemProd::Exibe(m);
        EdtProduto->setFocus();
        throw EAbort();
    };
    // 1-3.
    if (!pedidoAberto())
        recusa(QStringLiteral("Não há registro para o fechamento!"));
    const int id = inteiro(DmNorvik->CdsPedidos, "ID");
    const DataSet &itens = DmNorvik->CdsPedidoItens;
    if (!itens.Active() || itens.IsEmpty())
        recusa(QStringLiteral("É necessário inserir itens antes do fechamento!"));
    if (!CdsListaProd.IsEmpty())
        recusa(QStringLiteral("Aguarde o registro de todos os itens!"));
    // A document without a live item is refused by every authority and device: it is never sent.
    if (!temItemVivo(itens))
        recusa(QStringLiteral("Todos os itens do pedido estão cancelados: registre um item ou cancele o pedido (F5)."));
    if (gModoDocumento == 1 && !DmNFCe) {
        ShowWarning(QStringLiteral("Nenhum serviço de NFC-e configurado! O pedido continua aberto."));
        EdtProduto->setFocus();
        return;
    }
    // 4. and 5. The fiscal printer must hold the sale's coupon open.
    if (gModoDocumento == 0 && !ECFPronta(*this))
        return;

    // A sale the device may have authorised and that is not recorded comes first: no new
    // document is issued until it is.
    if (gModoDocumento == 2 || gModoDocumento == 1) {
        const bool nfce = gModoDocumento == 1;
        const std::function<void()> &verifica = nfce ? VerificaPendentesNFCe : VerificaPendentesSAT;
        const QString aparelho = nfce ? QStringLiteral("à SEFAZ") : QStringLiteral("ao SAT");
        const auto semGravacao = [&] { return nfce ? NFCeEnviadasSemGravacao(id) : vendasSemGravacao(id); };
        QList<int> pendentes;
        try {
            pendentes = semGravacao();
        } catch (const EDatabaseError &e) {
            qWarning("Verificação das vendas pendentes: %s", qPrintable(TextoServidor(e)));
            ShowError(QStringLiteral("A venda não pode ser fechada agora: ") + MensagemBancoOperador(e)
                      + QStringLiteral(". O pedido continua aberto; tente novamente em seguida."));
            EdtProduto->setFocus();
            return;
        }
        if (nfce) {
            // Sent and not answered: asked for again at each F4; one the authority still does not
            // answer for holds its stock and number but does not stop this sale, which goes
            // off-line when the authority cannot be reached.
            if (!pendentes.isEmpty() && verifica) {
                verifica();
                DmNorvik->Dados_Pedido(id, 0);
                DmNorvik->Dados_PedidoItens(id);
                DmNorvik->Dados_PedidoFP(id, false);
            }
            pendentes.clear();
        }
        if (!pendentes.isEmpty() && verifica
            && AskYesNo(QStringLiteral("Existe venda enviada %1 que ainda não foi gravada (pedido %2). Nenhum "
                                       "novo documento será emitido até que ela seja gravada.\r\nVerificar as "
                                       "pendências agora?")
                            .arg(aparelho, listaPedidos(pendentes)),
                        QStringLiteral("Venda pendente"))) {
            verifica();
            // The check went through the shared order datasets: back to the order on screen.
            DmNorvik->Dados_Pedido(id, 0);
            DmNorvik->Dados_PedidoItens(id);
            DmNorvik->Dados_PedidoFP(id, false);
            try {
                pendentes = semGravacao();
            } catch (const EDatabaseError &) {
            }
        }
        if (!pendentes.isEmpty()) {
            ShowWarning(QStringLiteral("A venda do pedido %1 ainda não foi gravada. Nenhum novo documento será "
                                       "emitido até que ela seja gravada: use a verificação de pendentes.")
                            .arg(listaPedidos(pendentes)));
            EdtProduto->setFocus();
            return;
        }
    }

    // 4.
    m_relogio->desarma();
    bool desabilitou = false;
    bool ocioso = false;
    bool enviaContingencias = false;
    // The sale's document once it is recorded: what fails after it never says the sale is open.
    QString gravada;
    double troco = 0;
    try {
        // 6.
        {
            TFrmFecharCupom f(this);
            f.exec();
            if (!f.sOK) {
                DmNorvik->Dados_Pedido(id, 0);
                EdtProduto->setFocus();
                throw EAbort();
            }
            troco = f.sTroco;
        }
        // The change is shown once it is this sale's: not while the cards or the device may still
        // refuse it (with a fiscal printer, once the printer took the payments).
        LbTroco->clear();
        xFechamento = true;
        HabilitaAcoes(false);
        desabilitou = true;
        const int vinculados = RetornaQuantPagtoVinculado(id);
        // 7.
        TCartoesFechamento cartoes;
        if (!ProcessaPagamentosCartao(cartoes)) {
            // The sale ends without its document: the cards approved before are undone and
            // their rows no longer count as paid.
            DesfazCartoesDoFechamento(cartoes, id);
            DmNorvik->Dados_Pedido(id, 0);
            // The banner says what the register is doing again: the sale waits for its payment.
            PnInforma->setText(QStringLiteral("Caixa Ocupado!"));
            EdtProduto->setFocus();
            throw EAbort();
        }
        // 20-26: the document and, once it exists, the whole recording in one transaction.
        PAF().ExibeMensagem(0, QStringLiteral("Concluindo o fechamento. Aguarde..."));
        TDmNorvikSAT sat(*DmNorvik, componentes());
        const TResultadoVenda r = gModoDocumento == 2   ? sat.EmiteVendaSAT(id)
                                  : gModoDocumento == 1 ? DmNFCe->EmiteVendaNFCe(id)
                                  : gModoDocumento == 0 ? EmiteCupomECF(*this, sat, id, cartoes.DescontosTEF)
                                                        : sat.EmiteComprovantePedido(id);
        if (r.Gravado && gModoDocumento != 0 && troco > 0)
            LbTroco->setText(QStringLiteral("Valor do troco: R$") + FormatFloat(QStringLiteral("0.00"), troco));
        for (const QString &m : r.Mensagens)
            ShowMessage(m);
        if (r.Gravado) {
            gravada = documentoDoModo() + QLatin1Char(' ') + r.Numero.trimmed();
            Panels[0]->setText(TextoUltimoDocumento(ModeloDoModo(gModoDocumento), r.Numero));
            // The card messages after the document name it, as the receipt does.
            if (!r.Numero.trimmed().isEmpty())
                PAF().gNumeroCupom = TFuncoesPAF::NumeroCupomTEF(r.Numero.trimmed());
            // 27-29: after the commit; their failures are their own.
            fechamentoAposGravacao(id, vinculados);
            registraVendaNoLog(id, r.Numero);
            // The authority answered this sale: the documents issued off-line go once it is done.
            enviaContingencias = gModoDocumento == 1 && !r.Contingencia;
        } else if (!r.Pendente) {
            // 30. No document: the sale's approved TEF transactions are not confirmed (NCN).
            if (PAF().gCartoes > 0 && cartoes.ContadorTEF > 0) {
                DmNorvik->Dados_PedidoFP(id, true);
                DmNorvik->CdsPedidoFP.First();
                PAF().VerificaResolvePendenciaTEF(DmNorvik->CdsPedidoFP, false, false);
                DmNorvik->Dados_PedidoFP(id, false);
            }
            // Nothing reached the device (a held row, a refused reservation): the panel says so, as
            // the box before it did; the order waits on the pending road all the same.
            const bool naoEnviado = !r.Enviado && !r.Emitido;
            TFrmMensageemProd::Exibe(
                gModoDocumento == 2   ? (naoEnviado ? QStringLiteral("O CF-e não foi enviado. Use a opção de pendentes!")
                                                    : QStringLiteral("Erro ao emitir o SAT. Use a opção de pendentes!"))
                : gModoDocumento == 1 ? (naoEnviado ? QStringLiteral("A NFC-e não foi enviada. Use a opção de pendentes!")
                                                    : QStringLiteral("Erro ao emitir a NFCe. Use a opção de pendentes!"))
                                      : QStringLiteral("Erro ao emitir o comprovante!"));
        }
        // 31-33. The change of a recorded sale stays on the screen until the next sale opens.
        voltaCaixaLivre();
        // The earlier day's cash the operator asked to close after this sale: the screen makes
        // way for the closing.
        if (r.Gravado && FechaCaixaAoSair)
            QTimer::singleShot(0, this, [this] { close(); });
        if (!r.Gravado || troco <= 0)
            LbTroco->clear();
        ocioso = true;
        if (enviaContingencias && EnviaContingenciasNFCe)
            EnviaContingenciasNFCe();
    } catch (const EAbort &) {
    } catch (const EDatabaseError &e) {
        qWarning("Fechamento do pedido %d: %s", id, qPrintable(TextoServidor(e)));
        if (gravada.isEmpty()) {
            ShowError(QStringLiteral("A venda não foi concluída: ") + MensagemBancoOperador(e)
                      + QStringLiteral(". O pedido continua aberto."));
        } else {
            // (a shutdown's signal closed the database while a box of the recorded sale was up)
            ShowError(QStringLiteral("A venda está gravada (%1), mas o fechamento não terminou: %2.")
                          .arg(gravada, MensagemBancoOperador(e)));
            try {
                voltaCaixaLivre();
                ocioso = true;
            } catch (const Exception &) {
            }
        }
    } catch (const Exception &e) {
        ShowError(TextoOperador(e));
    } catch (const std::exception &e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
    if (!ocioso) {
        // The order stays on the screen, unconfirmed, for another F4.
        ClientDataSet &p = DmNorvik->CdsPedidos;
        if (p.State() == dsEdit || p.State() == dsInsert)
            p.Cancel();
        if (desabilitou)
            HabilitaAcoes(true);
    }
    xFechamento = false;
    if (!m_relogio->armado())
        armaFila(IntervaloFila);
}

void TFrmEmiCupom::fechamentoAposGravacao(int id, int quantVinculados)
{
    TFuncoesPAF &paf = PAF();
    ClientDataSet &fp = DmNorvik->CdsPedidoFP;
    // 27. TEF receipts and confirmations.
    if (paf.gCartoes > 0 && quantVinculados > 0) {
        // No card is charged without its slip (TEF kinds 0 and 2): the sale's cards are undone
        // and its document cancelled.
        const bool desfaz = (paf.sTipoTef == 0 || paf.sTipoTef == 2) && gModoDocumento >= 0 && gModoDocumento <= 2;
        const TDesfechoTEF d = ConcluiTransacoesTEF(
            id,
            [](const TTransacaoTEF &t) {
                bool ok = false;
                try {
                    ok = gTEFVenda.ImprimeComprovanteTEF && gTEFVenda.ImprimeComprovanteTEF(t.Meio, t.Numero, t.Valor);
                } catch (const Exception &e) {
                    ShowMessage(TextoOperador(e));
                }
                return ok;
            },
            desfaz);
        if (d == TDesfechoTEF::Desfeitos)
            cancelaVendaSemComprovante(id);
        else if (d == TDesfechoTEF::ConfirmadosSemComprovante)
            ShowWarning(paf.sTipoTef == 1 ? QStringLiteral("Transação TEF confirmada. Favor reimprimir a ultima transação!")
                                          : QStringLiteral("O comprovante TEF não foi impresso. A venda está gravada e "
                                                           "as transações TEF foram confirmadas."));
        DmNorvik->Dados_PedidoFP(id, false);
    }
    DmNorvik->Dados_Pedido(id, 0);
    const DataSet &ped = DmNorvik->CdsPedidos;
    // 28. Credit-sale receipts.
    DmNorvik->Dados_PedidoFP(id, false);
    for (fp.First(); !fp.Eof(); fp.Next()) {
        const int tipo = inteiro(fp, "TIPO_DOCUMENTO");
        if (tipo < 3 || tipo > 5 || txt(fp, "VINCULAR") != S)
            continue;
        const QString cliente = txt(ped, "CLIENTE");
        const QDate data = ped.FieldByName(QStringLiteral("DATA_PEDIDO")).AsDateTime().date();
        const double total = valor(ped, "VALOR_TOTAL");
        // The sale is recorded: a receipt that does not print is told, never undoes it.
        if (gModoDocumento == 0) {
            if (!paf.EmiteGerencialVendaPrazo(cliente, data, total))
                ShowWarning(QStringLiteral("O comprovante de venda a prazo não foi impresso na impressora fiscal. A "
                                           "venda está gravada."));
            continue;
        }
        try {
            RelatoriosGerenciais::EmiteGerencialVendaPrazoNFCe(RelatoriosGerenciais::impressoraCupom(), cliente, data,
                                                               total);
        } catch (const Exception &e) {
            ShowWarning(QStringLiteral("O comprovante de venda a prazo não foi impresso: ") + TextoOperador(e));
        }
    }
    // 29. The document is authorised and recorded: a refusal of the PBM is told, never undoes it.
    ConfirmaVidaLink(id);
}

void TFrmEmiCupom::cancelaVendaSemComprovante(int id)
{
    const QString doc = gModoDocumento == 2   ? QStringLiteral("CF-e")
                        : gModoDocumento == 1 ? QStringLiteral("NFC-e")
                                              : QStringLiteral("cupom");
    QString numero = PAF().gNumeroCupom;
    double total = 0;
    if (DmNorvik->Dados_Pedido(id, 0)) {
        total = valor(DmNorvik->CdsPedidos, "VALOR_TOTAL");
        const QString chave = txt(DmNorvik->CdsPedidos, "CHAVE_NFE");
        if (gModoDocumento == 0 && inteiro(DmNorvik->CdsPedidos, "COO") > 0)
            numero = PreencheZerosEsquerda(QString::number(inteiro(DmNorvik->CdsPedidos, "COO")), 6);
        else if (gModoDocumento == 2 && chave.size() >= 44)
            numero = chave.right(44).mid(31, 6);
        else if (gModoDocumento == 1 && !txt(DmNorvik->CdsPedidos, "NUMERO_DOC").isEmpty())
            numero = txt(DmNorvik->CdsPedidos, "NUMERO_DOC");
    }
    // The NFC-e is named by its number as the sale log names it, without the order's padding.
    bool emNumeros = false;
    const int nNF = numero.trimmed().toInt(&emNumeros);
    if (gModoDocumento == 1 && emNumeros)
        numero = QString::number(nNF);
    QString motivo;
    // The state's deadline for the cancellation passed: F5 cannot cancel it either.
    bool foraDoPrazo = false;
    // The SAT will never cancel it (not its last sale, or past its time).
    bool definitivo = false;
    try {
        if (gModoDocumento == 0) {
            motivo = CancelaCupomSemComprovanteTEF(id);
        } else if (gModoDocumento == 2) {
            CancelaCFeEmitido(id, 0);
        } else {
            if (!DmNFCe)
                throw Exception(QStringLiteral("Nenhum serviço de NFC-e configurado!"));
            const TResultadoVenda r = DmNFCe->CancelaNFCe(id, 0);
            foraDoPrazo = r.CodigoRetorno == 501;
            if (!r.Gravado)
                throw Exception(r.Mensagens.join(QStringLiteral(" ")));
        }
    } catch (const ECFeNaoCancelavel &e) {
        motivo = e.Message();
        definitivo = true;
    } catch (const Exception &e) {
        motivo = e.Message().isEmpty() ? QStringLiteral("sem resposta") : e.Message();
    }
    // "a NFC-e ... cancelada", "o CF-e / o cupom ... cancelado".
    const QString artigo = gModoDocumento == 1 ? QStringLiteral("a") : QStringLiteral("o");
    const QString cancelado = gModoDocumento == 1 ? QStringLiteral("cancelada") : QStringLiteral("cancelado");
    if (motivo.isEmpty()) {
        Log::aviso(QStringLiteral("TEF"), QStringLiteral("Pedido %1: comprovante TEF não impresso; cartões desfeitos e "
                                                         "%2 %3 %4")
                                              .arg(id)
                                              .arg(doc, numero, cancelado));
        ShowWarning(QStringLiteral("O comprovante TEF não foi impresso: os cartões da venda foram desfeitos e %1 %2 %3 "
                                   "foi %4. A venda deve ser feita novamente.")
                        .arg(artigo, doc, numero, cancelado));
        LbTroco->clear();
        return;
    }
    Log::erro(QStringLiteral("TEF"), QStringLiteral("Pedido %1: comprovante TEF não impresso; cartões desfeitos, %2 %3 "
                                                    "não %4: %5")
                                         .arg(id)
                                         .arg(doc, numero, cancelado, motivo));
    ShowWarning(QStringLiteral("O comprovante TEF não foi impresso e os cartões da venda foram desfeitos, mas %1 %2 %3 "
                               "não pôde ser %4: %5\r\nA venda do pedido %6 (R$ %7) ficou sem o pagamento em "
                               "cartão: %8")
                    .arg(artigo, doc, numero, cancelado, motivo)
                    .arg(id)
                    .arg(FormatFloat(QStringLiteral("0.00"), total),
                         foraDoPrazo  ? QStringLiteral("receba-o de outra forma; o prazo de cancelamento da NFC-e terminou.")
                         : definitivo ? QStringLiteral("receba-o do cliente de outra forma.")
                                      : QStringLiteral("receba-o de outra forma ou cancele o documento.")));
}

void TFrmEmiCupom::voltaCaixaLivre()
{
    TFuncoesPAF &paf = PAF();
    HabilitaAcoes(true);
    try {
        DmNorvik->Dados_Pedido(0, 0);
        DmNorvik->Dados_PedidoItens(0);
        DmNorvik->Dados_PedidoFP(0, false);
    } catch (const EDatabaseError &e) {
        // The server went away after the sale ended (a sale left pending was told already): the
        // counter is free all the same, the order's datasets closed until the next one.
        qWarning("Caixa livre sem o banco de dados: %s", qPrintable(TextoServidor(e)));
        for (ClientDataSet *ds : {&DmNorvik->CdsPedidos, &DmNorvik->CdsPedidoItens, &DmNorvik->CdsPedidoFP}) {
            if (ds->State() == dsEdit || ds->State() == dsInsert)
                ds->Cancel();
            ds->Close();
        }
    }
    sDAV = false;
    sMesa = false;
    AtualizaTotais();
    // The printer's grand total is read back once per document, here, not after every item.
    try {
        paf.AtualizaINI(false);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        qWarning("ArqVerifica.ini após o documento: %s", e.what());
    }
    Memo->clear();
    AparenciaLivre(false);
    const QString fundo = Paths::besideProgram(QStringLiteral("fundovenda.jpg"));
    if (QFile::exists(fundo))
        ImgProduto->setPixmap(QPixmap(fundo));
    // 32.
    if (paf.gTXTAutomatico && ActImprimirDAV->isEnabled())
        ActImprimirDAV->trigger();
    // 33.
    if (VerificaContingenciaPendente)
        VerificaContingenciaPendente();
    xFechamento = false;
    EdtProduto->setFocus();
}

void TFrmEmiCupom::avisaVendasSemDocumento()
{
    if (gModoDocumento != 1 && gModoDocumento != 2)
        return;
    QList<int> pendentes;
    try {
        pendentes = pedidosPendentesSAT();
    } catch (const EDatabaseError &e) {
        qWarning("Vendas sem documento na abertura: %s", qPrintable(TextoServidor(e)));
        return;
    }
    if (pendentes.isEmpty())
        return;
    ShowWarning(QStringLiteral("Venda sem documento fiscal neste caixa: pedido %1. Conclua-a pelo menu da tela de venda "
                               "(tecla Menu), \"%2\", ou cancele-a.")
                    .arg(listaPedidos(pendentes),
                         gModoDocumento == 2 ? QStringLiteral("Reenviar CF-e pendentes")
                                             : QStringLiteral("Opções de NFCe > Reenviar NFCe com pendentes")));
}

void TFrmEmiCupom::ReenviarCFe1Click()
{
    if (pedidoAberto()) {
        ShowWarning(QStringLiteral("Existe um registro em aberto. Resolva antes de prosseguir!"));
        EdtProduto->setFocus();
        throw EAbort();
    }
    const QList<int> pendentes = pedidosPendentesSAT();
    if (pendentes.isEmpty()) {
        ShowInformation(QStringLiteral("Não há pedidos pendentes neste caixa!"));
        EdtProduto->setFocus();
        return;
    }
    QStringList lista;
    for (int p : pendentes)
        lista << QString::number(p);
    QString escolhido = lista.front();
    if (!InputQuery(QStringLiteral("Reenviar CF-e pendentes"),
                    QStringLiteral("Pedidos pendentes: ") + lista.join(QStringLiteral(", "))
                        + QStringLiteral("\r\nNúmero do pedido:"),
                    escolhido)) {
        EdtProduto->setFocus();
        return;
    }
    bool ok = false;
    const int id = escolhido.trimmed().toInt(&ok);
    if (!ok || !pendentes.contains(id)) {
        ShowWarning(QStringLiteral("O pedido informado não está pendente neste caixa!"));
        EdtProduto->setFocus();
        return;
    }
    CarregaPedidoTela(id);
    DesconfirmaPagamentos(id);
    PnInforma->setText(QStringLiteral("Caixa Ocupado!"));
    EdtProduto->setFocus();
}
