/*
 * Drives a sale's coupon on the fiscal printer and keeps the order in the database in step with
 * it. ECFPronta checks the printer, EmiteCupomECF then closes the coupon, sets the order's
 * ecf_emitido mark and records the sale. Where the recording fails, the mark lets
 * GravaCuponsEmitidosPendentes find the order later. RecuperaECFNaAbertura settles what an
 * interrupted run left: it records marked orders first, then resumes, finishes or cancels the open
 * document by the printer's state. The functions share the datasets of DmNorvik, which each Dados_
 * call loads again, so rows read before such a call cannot be relied on after it.
 */
#include "sale/VendaECF.h"
#include "data/Repeticao.h"

#include "data/ClientDataSet.h"
#include "data/DmNorvik.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "ecf/VURiECF.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/Log.h"
#include "sale/EstornoPedido.h"
#include "sale/FrmEmiCupom.h"
#include "sale/TextoFechamentoECF.h"

#include <QLabel>
#include <QLineEdit>
#include <cmath>

namespace {

TFuncoesPAF &PAF() { return *DmNorvik->PAFECF; }

QString txt(const DataSet &ds, const char *c) { return ds.FieldByName(QLatin1String(c)).AsString().trimmed(); }
double num(const DataSet &ds, const char *c) { return ds.FieldByName(QLatin1String(c)).AsFloat(); }
int inteiro(const DataSet &ds, const char *c)
{
    // A null column reads as 0, so an order without a table, a coupon number or a classification
    // gives 0, which the callers test with > 0 or pass on.
    const Field &f = ds.FieldByName(QLatin1String(c));
    return f.IsNull() ? 0 : f.AsInteger();
}

// Runs one statement in a transaction of its own, binding each name and value pair. A database
// failure leaves as an exception, which both callers catch as EDatabaseError when they set the
// ecf_emitido mark.
void executa(const QString &sql, const std::vector<std::pair<QString, QVariant>> &params)
{
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatement st(LibrarySql::conexao());
        st.Prepare(tr, sql);
        for (const auto &[nome, valor] : params)
            st.setParam(nome, valor);
        st.Execute(tr);
    });
}

// The printer's state; a printer that does not answer reads as "other".
TPedidoECF::Estado estado(bool daImpressora = false)
{
    try {
        return EstadoPedidoECF(PAF(), daImpressora);
    } catch (const EAbort &) {
        // EAbort is caught ahead of std::exception so that an abort still stops the caller instead
        // of being taken for a silent printer.
        throw;
    } catch (const std::exception &) {
        // Callers compare with the state they need, so a failed reading matches none of estVenda,
        // estPagamento or estLivre and nothing is done on the strength of it.
        return TPedidoECF::estOutro;
    }
}

// The payment means on the printer by the row's type, as the settings name it; when they name
// none, the printer's means whose description is the row's.
QString nomeForma(TFuncoesPAF &paf, int tipo, const QString &descricao)
{
    // The position in this array is the row's TIPO_DOCUMENTO: 0 takes gDINHEIRO, 2 takes gCARTAO,
    // 6 takes gOUTROS. Changing the order would send payments under another means.
    const QString *nomes[] = {&paf.gDINHEIRO, &paf.gCHEQUE, &paf.gCARTAO, &paf.gNP, &paf.gCARNE, &paf.gBOLETO, &paf.gOUTROS};
    // A type outside 0 to 6, or a blank setting, leaves the name empty, and the row's description
    // takes over below.
    const QString nome = tipo >= 0 && tipo <= 6 ? nomes[tipo]->trimmed() : QString();
    // With no printer component there is no list of means to search, so the setting, or else the
    // description, is returned as it stands.
    if (!paf.VURiECF)
        return nome.isEmpty() ? descricao : nome;
    TVURiECF &e = *paf.VURiECF;
    // A setting that already is an index the printer knows is passed on unchanged; otherwise it is
    // tried below as a description.
    if (!nome.isEmpty() && e.AchaFPGIndice(nome))
        return nome;
    // The setting is tried before the row's description, and a match gives the printer's index
    // rather than the text. If neither is found, the last line still returns a non-index text and
    // leaves the answer to the printer.
    for (const QString &d : {nome, descricao})
        if (!d.isEmpty())
            if (const TVURiECFFormaPagamento *f = e.AchaFPGDescricao(d))
                return f->Indice;
    return nome.isEmpty() ? descricao : nome;
}

// Collects what TextoFechamentoECF needs from the screen, the order, the company and the settings,
// so that the text itself can be built without touching the database. It loads the order again,
// which replaces the current contents of CdsPedidos.
TDadosFechamentoECF dadosFechamento(const TFrmEmiCupom &tela, int id)
{
    TDmNorvik &N = *DmNorvik;
    TFuncoesPAF &paf = PAF();
    N.Dados_Pedido(id, 0);
    const DataSet &p = N.CdsPedidos;
    TDadosFechamentoECF d;
    d.DAV = tela.sDAV;
    d.NUMPV = txt(p, "NUMPV");
    d.NUMDAV = txt(p, "NUMDAV");
    // The classification is looked up only for a sale that came from a document; otherwise, or
    // when it is not found, TipoClassificacao stays 0.
    if (d.DAV && N.Dados_PedidoClassificacao(0, inteiro(p, "ID_CLASSIFICACAO"), false))
        d.TipoClassificacao = inteiro(N.CdsPedidoClass, "TIPO");
    d.NotaManual = tela.sNotaManual;
    d.NotaEletronica = tela.sNotaEletronica;
    d.AutorizacaoVidaLink = txt(p, "NAUTORIZA_VIDALINK");
    d.IDMesa = inteiro(p, "ID_MESA");
    // NumeroMesa stays empty for an order without a table, where ID_MESA is null or 0.
    if (d.IDMesa > 0)
        d.NumeroMesa = RetornaNumeroMesa(d.IDMesa);
    d.CER = inteiro(p, "CER");
    d.COOConfMesa = inteiro(p, "COO_CONF_MESA");
    d.Caixa = paf.gCaixa;
    d.Abastecimento = txt(p, "ABASTECIMENTO") == QLatin1String("S");
    if (d.Abastecimento) {
        // A dataset in memory, whose columns must exist before RetornaDadosAbastecPedido is given
        // it to fill. Only BICO, EI, EF and AUTO go on to the text.
        ClientDataSet ab;
        ab.addFieldDef(QStringLiteral("TANQUE"), ftInteger);
        ab.addFieldDef(QStringLiteral("BOMBA"), ftInteger);
        ab.addFieldDef(QStringLiteral("BICO"), ftString, 10);
        ab.addFieldDef(QStringLiteral("EI"), ftFloat);
        ab.addFieldDef(QStringLiteral("EF"), ftFloat);
        ab.addFieldDef(QStringLiteral("AUTO"), ftString, 1);
        ab.CreateDataSet();
        RetornaDadosAbastecPedido(ab, id);
        for (ab.First(); !ab.Eof(); ab.Next())
            d.Abastecimentos << TAbastecimentoFechamento{txt(ab, "BICO"), num(ab, "EI"), num(ab, "EF"),
                                                         txt(ab, "AUTO") == QLatin1String("S")};
    }
    // The company is loaded only when its dataset is closed or empty. The second test is needed
    // because the load may bring no row; UF and CNPJEmpresa then stay empty.
    if (!N.CdsEmpresa.Active() || N.CdsEmpresa.IsEmpty())
        N.Dados_Empresa(gIDEmpresa);
    if (N.CdsEmpresa.Active() && !N.CdsEmpresa.IsEmpty()) {
        d.UF = txt(N.CdsEmpresa, "UF");
        d.CNPJEmpresa = txt(N.CdsEmpresa, "CNPJ_CPF");
    }
    d.DataEntrega = p.FieldByName(QStringLiteral("DATA_ENTREGA")).AsDateTime().date();
    d.ValorTotal = num(p, "VALOR_TOTAL");
    d.ValorCargaTrib = num(p, "VALOR_CARGA_TRIB");
    d.CNPJCPF = txt(p, "CNPJCPF");
    d.Placa = txt(p, "PLACA_VEIC");
    d.Odometro = txt(p, "ODOMETRO");
    d.ValCargaFed = num(p, "VAL_CARGA_FED");
    d.ValCargaEst = num(p, "VAL_CARGA_EST");
    d.ValCargaMun = num(p, "VAL_CARGA_MUN");
    // A blank setting keeps the structure's default mask, "#,##0.00".
    if (!paf.gMascaraDec.isEmpty())
        d.MascaraDec = paf.gMascaraDec;
    return d;
}

// One payment row of the order, already turned into the amount the printer is to be given, so that
// EmiteCupomECF and ConcluiCupomEmPagamento work from the same figures.
struct PagamentoECF
{
    QString descricao;
    int tipo;
    // May differ from the row's VALOR: for type 2 the change is added and the discount taken off.
    double valor;
    bool vinculado; // bound to a TEF transaction
};

// The order's payments as the printer is given them: it takes no payment once the paid sum
// reaches the total, so the means that gives change goes last, the others in the list's order.
QList<PagamentoECF> pagamentosNaOrdem(int id)
{
    TDmNorvik &N = *DmNorvik;
    // Replaces the contents of CdsPedidoFP. Both closing paths rely on getting the same order of
    // payments on each call, because they resume by position in this list.
    N.Dados_PedidoFP(id, false);
    DataSet &fp = N.CdsPedidoFP;
    QList<PagamentoECF> pagamentos, comTroco;
    for (fp.First(); !fp.Eof(); fp.Next()) {
        const int tipo = inteiro(fp, "TIPO_DOCUMENTO");
        // A type 2 row with VALOR 80, TROCO 20 and DESCONTO 5 is given to the printer as 95. The
        // other types use VALOR alone.
        const double valor = tipo == 2 ? num(fp, "VALOR") + num(fp, "TROCO") - num(fp, "DESCONTO") : num(fp, "VALOR");
        // Only types 1 and 2 can be bound, and only when the row's VINCULAR is S.
        // ConcluiCupomEmPagamento refuses an order that has such a row.
        const bool vinculado = (tipo == 1 || tipo == 2) && txt(fp, "VINCULAR") == QLatin1String("S");
        (num(fp, "TROCO") > 0 ? comTroco : pagamentos) << PagamentoECF{txt(fp, "DESCRICAO"), tipo, valor, vinculado};
    }
    // With rows cash 50 with change, card 30 and voucher 20, the result is card, voucher, cash.
    return pagamentos << comTroco;
}

// The sale of an issued coupon recorded, asking again while the operator wants it.
void gravaEmitido(TDmNorvikSAT &sat, int id, TResultadoVenda &r)
{
    TDocumentoEmitido doc;
    doc.Modelo = QStringLiteral("2D");
    doc.Numero = r.Numero;
    doc.RegistroA2 = true;
    // Ends in two ways only: the sale is recorded, or the operator declines another try. The
    // coupon is already issued, so declining cancels nothing.
    for (;;) {
        QString erro;
        if (sat.GravaVendaEmitida(id, doc, erro, &r.Mensagens)) {
            r.Gravado = true;
            return;
        }
        if (!AskYesNo(QStringLiteral("O cupom %1 foi emitido pela impressora, mas a venda não foi gravada: %2.\r\n"
                                     "Tentar gravar novamente?")
                          .arg(r.Numero, erro),
                      QStringLiteral("Gravação da venda"))) {
            // The order keeps the ecf_emitido mark set before this call, and that mark is what
            // GravaCuponsEmitidosPendentes searches for at the next opening.
            r.Pendente = true;
            r.Mensagens << QStringLiteral("A venda do cupom %1 será gravada na próxima abertura da tela de venda.")
                               .arg(r.Numero);
            return;
        }
    }
}

} // namespace

// Tells whether the coupon on the screen can go on to payment. Each refusal warns the operator and
// returns false, leaving the coupon as it is on the printer apart from what ConfereItensECF
// corrects.
bool ECFPronta(TFrmEmiCupom &tela)
{
    TFuncoesPAF &paf = PAF();
    // This fuller check, with its wait message, runs only when the setting asks for it. The test
    // for an open coupon further down runs in both cases.
    if (paf.gVerEstadoECF) {
        tela.PnInforma->setText(QStringLiteral("Aguarde... Verificando estado atual da ECFl!"));
        tela.PnInforma->repaint();
        const bool ligada = paf.VerificaImpressoraLigada();
        // The state is not asked of a printer that did not answer the first check.
        const TPedidoECF::Estado e = ligada ? estado() : TPedidoECF::estOutro;
        tela.PnInforma->setText(QStringLiteral("Caixa Ocupado!"));
        if (!ligada) {
            ShowWarning(QStringLiteral("Impressora desligada ou sem comunicação. verifique!"));
            return false;
        }
        if (e == TPedidoECF::estPagamento) {
            ShowWarning(QStringLiteral("O Cupom deverá ser cancelado!"));
            return false;
        }
    }
    // Only a coupon still taking items may start its closing. A silent printer reads as estOutro
    // and is refused here too.
    if (estado() != TPedidoECF::estVenda) {
        ShowWarning(QStringLiteral("Não há cupom aberto na impressora!"));
        tela.EdtProduto->setFocus();
        return false;
    }
    // The coupon paid is the one on the screen: items the printer holds beyond the order's are
    // cancelled there first; otherwise the closing waits, the coupon kept open.
    QString motivo, aviso;
    // Anything but Confere refuses the closing, with motivo telling the operator why. The aviso
    // can be filled even when the items agree, and is then only shown.
    if (DmNorvik->ConfereItensECF(motivo, &aviso) != TDmNorvik::ConferenciaECF::Confere) {
        ShowWarning(motivo);
        tela.EdtProduto->setFocus();
        return false;
    }
    if (!aviso.isEmpty())
        ShowInformation(aviso);
    return true;
}

// Closes the open coupon in three printer steps, then marks and records the sale. It returns with
// Emitido false only when the order is not found. When the operator gives up it leaves by EAbort
// instead, so a caller gets no result to record.
TResultadoVenda EmiteCupomECF(TFrmEmiCupom &tela, TDmNorvikSAT &sat, int pIDPedido, double pDescontoTEF)
{
    TDmNorvik &N = *DmNorvik;
    TFuncoesPAF &paf = PAF();
    TResultadoVenda r;
    r.IDPedido = pIDPedido;
    if (!N.Dados_Pedido(pIDPedido, 0)) {
        r.Mensagens << QStringLiteral("Pedido %1 não encontrado.").arg(pIDPedido);
        return r;
    }
    // Padded to six digits: COO 123 becomes 000123.
    r.Numero = PreencheZerosEsquerda(QString::number(inteiro(N.CdsPedidos, "COO")), 6);
    // Zero or a negative setting falls back to two decimals for the amounts given to TruncaValor.
    const int decimais = paf.gDecimais > 0 ? paf.gDecimais : 2;
    // The step still to be done: 1 subtotal, 2 payments, 3 closing text, 4 finished. The tests
    // below follow one another without else, so one pass can do all three, and a retry starts at
    // the step that failed without repeating those the printer accepted.
    int passo = 1;
    // Counted from 1 and kept outside the loop, so it survives a retry.
    int proximoPagamento = 1;
    for (;;) {
        paf.ExibeMensagem(0, QStringLiteral("imprimindo o fechamento do cupom!"));
        if (passo == 1) {
            paf.ExibeMensagem(0, QStringLiteral("Subtotaliza o cupom fiscal!"));
            N.Dados_Pedido(pIDPedido, 0);
            QString tipo = QStringLiteral("D");
            double valor = 0;
            // The discount from the TEF is added to the order's own: 2 and 5 give type D with a
            // value of -7. With neither discount nor surcharge the printer gets type D and 0.
            const double descontos = pDescontoTEF + num(N.CdsPedidos, "DESCONTO");
            if (descontos > 0)
                valor = -descontos;
            if (num(N.CdsPedidos, "ACRESCIMO") > 0) {
                valor = num(N.CdsPedidos, "ACRESCIMO");
                tipo = QStringLiteral("A");
            }
            if (paf.IniciaFechamentoCupom(tipo, FormatFloat(QStringLiteral("0.00"), valor)))
                passo = 2;
        }
        if (passo == 2) {
            paf.ExibeMensagem(0, QStringLiteral("Registra formas de pagamento!"));
            const QList<PagamentoECF> pagamentos = pagamentosNaOrdem(pIDPedido);
            bool todos = true;
            int n = 0;
            for (const PagamentoECF &pg : pagamentos) {
                // Skips the payments accepted on an earlier try. If the second of three was
                // refused, proximoPagamento is 2, so the retry passes over the first and starts at
                // the second; sending the first again would count it twice.
                if (++n < proximoPagamento)
                    continue;
                // Shown while the printer registers it, not held: a held second per means of
                // payment was the longest wait of the closing.
                paf.ExibeMensagem(0, QStringLiteral("Registrando ") + pg.descricao);
                if (!paf.RegistraFormaPagtoCupom(nomeForma(paf, pg.tipo, pg.descricao), TruncaValor(decimais, pg.valor))) {
                    todos = false;
                    break;
                }
                proximoPagamento = n + 1;
            }
            if (todos) {
                // Reached only when the loop ended without a refusal, which includes an order with
                // no payment rows.
                passo = 3;
                // The change only once the printer took every payment.
                const double troco = num(N.CdsPedidos, "VALOR_TROCO");
                if (troco > 0)
                    tela.LbTroco->setText(QStringLiteral("Valor do troco: R$") + FormatFloat(QStringLiteral("0.00"), troco));
            }
        }
        if (passo == 3) {
            paf.ExibeMensagem(0, QStringLiteral("Conclui o fechamento do cupom!"));
            // The text is built again on each try, from the order as it then stands in the
            // database.
            if (paf.TerminaFechamentoCupom(TextoFechamentoECF(dadosFechamento(tela, pIDPedido))))
                passo = 4;
        }
        if (passo == 4)
            break;
        // The coupon is still open on the printer.
        tela.JaHouveErroFechamento = true;
        // A printer that refused answered: it is not said not to respond.
        const QString pergunta = paf.UltimaFalhaSemResposta()
                                     ? QStringLiteral("Impressora não responde, deseja tentar novamente")
                                     : QStringLiteral("A impressora recusou o fechamento do cupom, deseja tentar novamente");
        if (AskYesNo(pergunta, QStringLiteral("Confirmação"))) {
            paf.ExibeMensagem(3, QStringLiteral("Aguarde... Preparando para iniciar nova tentativa!"));
            // The result is not used: whether the printer is back shows in the step tried next.
            paf.VerificaImpressoraLigada();
            continue;
        }
        // Given up: the sale's TEF transactions are undone, the coupon cancelled when it can be.
        if (paf.gCartoes > 0 && N.Dados_PedidoFP(pIDPedido, true)) {
            // The first load, with true, decides whether there is anything to undo. The dataset is
            // put at its first row before being handed over.
            N.CdsPedidoFP.First();
            paf.VerificaResolvePendenciaTEF(N.CdsPedidoFP, false, false);
        }
        // Loads the payments again with the same flag as pagamentosNaOrdem, replacing the rows
        // used for undoing the TEF.
        N.Dados_PedidoFP(pIDPedido, false);
        // The coupon is cancelled only if the printer answers and is in payment. In any other case
        // it is left there and the operator is told to switch the printer on.
        if (paf.VerificaImpressoraLigada() && estado() == TPedidoECF::estPagamento) {
            tela.CancelaDocumento(true, 0);
        } else {
            tela.PnInforma->setText(QStringLiteral("Ligue a impressora para fechar o cupom!"));
        }
        // Leaves the function before Emitido is set, so nothing below marks or records a coupon
        // that was not closed.
        throw EAbort();
    }
    // Issued: from here the sale is recorded, never cancelled.
    r.Emitido = true;
    // The mark goes in before the recording, so that a failure or a stop in between still leaves
    // the order findable at the next opening. A database error here is only logged, because the
    // coupon is out and the recording must still be tried.
    try {
        executa(QStringLiteral("update pedido x set x.ecf_emitido = 'S' where x.id = :pID"), {{QStringLiteral("pID"), pIDPedido}});
    } catch (const EDatabaseError &e) {
        // The recording below says what the database answers.
        qWarning("Marca do cupom emitido do pedido %d: %s", pIDPedido, qPrintable(e.Message()));
    }
    gravaEmitido(sat, pIDPedido, r);
    return r;
}

// Finds this register's order for a coupon the printer closed and sets its ecf_emitido mark;
// returns its id, or 0 when none fits. Search and update share one transaction.
int MarcaCupomFechadoPelaImpressora(int pCOO, const QString &pSerieECF, const QString &pCaixa)
{
    int id = 0;
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatement st(LibrarySql::conexao());
        // The order must be unconfirmed, not cancelled, not yet marked and have at least one
        // payment row, which shows the sale had reached its payments. The coalesce calls make a
        // null flag count as not set. Should a number occur twice, the highest id wins.
        st.Prepare(tr, QStringLiteral("select first 1 p.id from pedido p where p.coo = :pCOO "
                                      "and trim(p.numserieecf) = cast(:pSerie as varchar(100)) "
                                      "and p.caixa = cast(:pCaixa as varchar(100)) and p.idempresa = :pEmpresa "
                                      "and coalesce(p.modelo, '') <> '65' and coalesce(p.confirmada, 'N') <> 'S' "
                                      "and coalesce(p.cancelado, 'N') = 'N' and coalesce(p.ecf_emitido, 'N') <> 'S' "
                                      "and exists (select 1 from pedido_formapag f where f.idpedido = p.id) "
                                      "order by p.id desc"));
        st.setParam(QStringLiteral("pCOO"), pCOO);
        st.setParam(QStringLiteral("pSerie"), pSerieECF.trimmed());
        st.setParam(QStringLiteral("pCaixa"), pCaixa);
        st.setParam(QStringLiteral("pEmpresa"), gIDEmpresa);
        st.Execute(tr);
        if (st.Fetch())
            id = st.value(0).toInt();
        // The search is finished before the update is prepared on the same connection and
        // transaction.
        st.CloseCursor();
        if (id > 0) {
            FbStatement up(LibrarySql::conexao());
            up.Prepare(tr, QStringLiteral("update pedido x set x.ecf_emitido = 'S' where x.id = :pID"));
            up.setParam(QStringLiteral("pID"), id);
            up.Execute(tr);
        }
    });
    return id;
}

// Records the orders of this register and company that are marked as issued but not confirmed.
// Gives one result per order, with the messages for the operator, and an empty list when none is
// waiting.
QList<TResultadoVenda> GravaCuponsEmitidosPendentes(TDmNorvikSAT &sat)
{
    // The ids are gathered first and each sale is recorded after that transaction has ended, so no
    // recording runs inside the search.
    QList<std::pair<int, int>> pendentes;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, QStringLiteral("select p.id, p.coo from pedido p where p.ecf_emitido = 'S' "
                                          "and coalesce(p.confirmada, 'N') <> 'S' and coalesce(p.cancelado, 'N') = 'N' "
                                          "and p.caixa = cast(:pCaixa as varchar(100)) and p.idempresa = :pEmpresa "
                                          "order by p.id"));
            st.setParam(QStringLiteral("pCaixa"), PAF().gCaixa);
            st.setParam(QStringLiteral("pEmpresa"), gIDEmpresa);
            st.Execute(tr);
            while (st.Fetch())
                pendentes << std::make_pair(st.value(0).toInt(), st.value(1).toInt());
        },
        true);
    QList<TResultadoVenda> out;
    for (const auto &[id, coo] : pendentes) {
        TResultadoVenda r;
        r.IDPedido = id;
        r.Emitido = true;
        r.Numero = PreencheZerosEsquerda(QString::number(coo), 6);
        TDocumentoEmitido doc;
        doc.Modelo = QStringLiteral("2D");
        doc.Numero = r.Numero;
        doc.RegistroA2 = true;
        QString erro;
        // A failure does not stop the loop: the message says so and the next order is tried. An
        // order that stays unconfirmed keeps its mark and is found again at the next opening.
        r.Gravado = sat.GravaVendaEmitida(id, doc, erro, &r.Mensagens);
        if (r.Gravado)
            r.Mensagens.prepend(QStringLiteral("A venda do cupom %1 (pedido %2), emitido pela impressora, foi gravada.")
                                    .arg(r.Numero)
                                    .arg(id));
        else
            r.Mensagens << QStringLiteral("A venda do cupom %1 (pedido %2) ainda não pôde ser gravada: %3")
                               .arg(r.Numero)
                               .arg(id)
                               .arg(erro);
        out << r;
    }
    return out;
}

// Finishes a coupon found in payment from the payments saved with the order. It returns false with
// motivo filled when the coupon cannot be finished, and the caller then cancels it. Needs
// paf.VURiECF and DmVuRi to be set; RecuperaECFNaAbertura tests DmVuRi before calling.
bool ConcluiCupomEmPagamento(TFrmEmiCupom &tela, int id, QString &motivo)
{
    TDmNorvik &N = *DmNorvik;
    TFuncoesPAF &paf = PAF();
    TVURiECF &ecf = *paf.VURiECF;
    if (!N.Dados_Pedido(id, 0) || txt(N.CdsPedidos, "CANCELADO") == QLatin1String("S")) {
        motivo = QStringLiteral("a venda %1 não está aberta").arg(id);
        return false;
    }
    const QList<PagamentoECF> pagamentos = pagamentosNaOrdem(id);
    if (pagamentos.isEmpty()) {
        motivo = QStringLiteral("a venda não tem pagamentos gravados");
        return false;
    }
    // A card paid through TEF was undone at the start (its order is not confirmed): the coupon
    // cannot be paid with it.
    for (const PagamentoECF &pg : pagamentos)
        if (pg.vinculado) {
            motivo = QStringLiteral("a venda tinha pagamento com cartão por TEF, desfeito ao reiniciar");
            return false;
        }
    const int decimais = paf.gDecimais > 0 ? paf.gDecimais : 2;
    // Sums are compared as whole cents, since equal amounts held as double can differ in the last
    // digits: 0.1 + 0.2 is not exactly 0.3, but both round to 30.
    const auto centavos = [](double v) { return qint64(std::llround(v * 100)); };
    double total = 0, pago = 0;
    // The total and the paid sum come from the printer, not the order, because the printer alone
    // knows what it took before the stop. Without them no payment is sent.
    try {
        total = ecf.Subtotal();
        pago = ecf.TotalPago();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &ex) {
        motivo = QStringLiteral("a impressora não informou o total e o pago (%1)").arg(QString::fromUtf8(ex.what()));
        return false;
    }
    qint64 soma = 0;
    for (const PagamentoECF &pg : pagamentos)
        soma += centavos(TruncaValor(decimais, pg.valor));
    // More than the total is accepted, as the last payment may include change: 60 and 50 against a
    // coupon of 100 pass, 60 and 30 do not.
    if (soma < centavos(total)) {
        motivo = QStringLiteral("os pagamentos gravados (R$ %1) não cobrem o cupom (R$ %2)")
                     .arg(FormatFloat(QStringLiteral("0.00"), soma / 100.0), FormatFloat(QStringLiteral("0.00"), total));
        return false;
    }
    // The payments the printer registered are the first ones of the list, whole.
    qsizetype proximo = 0;
    qint64 registrado = 0;
    // With payments of 30 and 70 and 30 already paid, the loop takes the first, matches, and goes
    // on from the second. With 50 paid it takes both, reaches 100 and is refused below, because no
    // whole number of payments gives 50. With nothing paid it starts at the first.
    while (proximo < pagamentos.size() && registrado < centavos(pago))
        registrado += centavos(TruncaValor(decimais, pagamentos[proximo++].valor));
    if (registrado != centavos(pago)) {
        motivo = QStringLiteral("o pago na impressora (R$ %1) não confere com os pagamentos da venda")
                     .arg(FormatFloat(QStringLiteral("0.00"), pago));
        return false;
    }
    for (; proximo < pagamentos.size(); ++proximo) {
        const PagamentoECF &pg = pagamentos[proximo];
        // An accepted payment is not enough: the printer must still be in payment afterwards. If
        // it is not, the next test tells a coupon that closed itself from a real refusal.
        if (!paf.RegistraFormaPagtoCupom(nomeForma(paf, pg.tipo, pg.descricao), TruncaValor(decimais, pg.valor))
            || estado(true) != TPedidoECF::estPagamento) {
            if (estado(true) == TPedidoECF::estLivre)
                break; // the last payment closed it (a printer that closes when paid)
            motivo = QStringLiteral("a impressora recusou o pagamento em %1").arg(pg.descricao);
            return false;
        }
    }
    // Nothing is sent when the printer is already free. Otherwise the closing must be accepted and
    // the printer must also read as free before the coupon counts as issued.
    if (estado(true) != TPedidoECF::estLivre
        && (!paf.TerminaFechamentoCupom(TextoFechamentoECF(dadosFechamento(tela, id)))
            || estado(true) != TPedidoECF::estLivre)) {
        motivo = QStringLiteral("a impressora recusou o fechamento");
        return false;
    }
    // Issued: from here the sale is recorded, never cancelled.
    Log::info(QStringLiteral("ECF"), QStringLiteral("Cupom %1 (pedido %2) deixado em pagamento concluído na abertura")
                                         .arg(inteiro(N.CdsPedidos, "COO"))
                                         .arg(id));
    // As in EmiteCupomECF, the mark comes before the recording and a database error here does not
    // prevent it.
    try {
        executa(QStringLiteral("update pedido x set x.ecf_emitido = 'S' where x.id = :pID"), {{QStringLiteral("pID"), id}});
    } catch (const EDatabaseError &ex) {
        qWarning("Marca do cupom emitido do pedido %d: %s", id, qPrintable(ex.Message()));
    }
    TDmNorvikSAT sat(N, *DmVuRi);
    TResultadoVenda r;
    r.IDPedido = id;
    r.Emitido = true;
    r.Numero = PreencheZerosEsquerda(QString::number(inteiro(N.CdsPedidos, "COO")), 6);
    gravaEmitido(sat, id, r);
    // The operator hears of the recording only when it was done; otherwise the messages shown next
    // tell that it waits for the next opening.
    ShowMessage(QStringLiteral("O cupom %1 (pedido %2) ficou em pagamento na impressora: os pagamentos da venda foram "
                               "registrados, o cupom fechado%3.")
                    .arg(r.Numero)
                    .arg(id)
                    .arg(r.Gravado ? QStringLiteral(" e a venda gravada") : QString()));
    for (const QString &m : r.Mensagens)
        ShowMessage(m);
    // True means the coupon is closed, even if the sale is still to be recorded. Returning false
    // here would make the caller try to cancel an issued coupon.
    return true;
}

// Gives the serial used to match orders to the printer: the one it answers, or the one in the
// settings when it gives none, answers blank or fails.
QString SerieDaImpressora()
{
    TFuncoesPAF &paf = PAF();
    // The orders are the printer's own, by the serial it answers: the settings file may be edited,
    // or hold the printer this one replaced.
    if (paf.VURiECF) {
        try {
            if (const QString s = paf.VURiECF->NumSerie().trimmed(); !s.isEmpty())
                return s;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &) {
        }
    }
    return paf.gSerial.trimmed();
}

// Run when the sale screen opens, to bring the printer, the database and the screen back into
// agreement. The state is read once, pending sales are recorded, and then that state decides what
// is done with the open document.
void RecuperaECFNaAbertura(TFrmEmiCupom &tela)
{
    TFuncoesPAF &paf = PAF();
    TDmNorvik &N = *DmNorvik;
    // Without a component of its own, paf is pointed at the one in DmVuRi, which DmVuRi goes on
    // owning.
    if (!paf.VURiECF && DmVuRi)
        paf.VURiECF = &DmVuRi->VURiECF1;
    if (!paf.VURiECF || !paf.VURiECF->Ativo()) {
        if (!paf.AbrePortaSerial()) {
            // The printer is away: sales stay blocked until it answers (F2 checks it again).
            paf.Bloqueia(1, QString());
            tela.EdtProduto->setFocus();
            return;
        }
    }
    // The branches below all use this reading. The recording in between works on the database, and
    // the coupon it concerns is already closed.
    const TPedidoECF::Estado e = estado(true);
    // The printer's grand total moved with this register's own coupon: it is read back into the
    // settings file as the closing does, or the next check would take it for a foreign change.
    const auto releGT = [&] {
        try {
            paf.AtualizaINI(false);
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &ex) {
            Log::aviso(QStringLiteral("ECF"), QStringLiteral("Grande total não relido após a recuperação: %1")
                                                  .arg(QString::fromUtf8(ex.what())));
        }
    };
    // Gives 0 when the printer fails or answers something that is not a number. The callers take 0
    // as no coupon and do not search for an order.
    const auto coupon = [&] {
        try {
            return paf.VURiECF->NumCupom().trimmed().toInt();
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &) {
            return 0;
        }
    };
    const QString serie = SerieDaImpressora();
    // The printer's last document is a coupon it closed whose order the database never marked
    // (it failed right then): the sale had reached its payments, so it is recorded as issued.
    if (e == TPedidoECF::estLivre) {
        try {
            // The grand total is read back only when an order was really marked, so an ordinary
            // opening with nothing to recover skips it.
            if (const int coo = coupon(); coo > 0 && MarcaCupomFechadoPelaImpressora(coo, serie, paf.gCaixa) > 0)
                releGT();
        } catch (const EDatabaseError &ex) {
            ShowWarning(QStringLiteral("Não foi possível conferir o último cupom da impressora: ") + TextoOperador(ex));
        }
    }
    // Runs whatever the printer's state, after the marking above, so an order marked just now is
    // recorded in this same opening.
    if (DmVuRi) {
        TDmNorvikSAT sat(N, *DmVuRi);
        for (const TResultadoVenda &r : GravaCuponsEmitidosPendentes(sat))
            for (const QString &m : r.Mensagens)
                ShowMessage(m);
    }
    if (e == TPedidoECF::estLivre) {
        // Whatever the recording left in the order's datasets is a sale done, not one open.
        tela.pedidoVazio();
        tela.AparenciaLivre(false);
        tela.EdtProduto->setFocus();
        return;
    }
    // The order of the printer's coupon on this register.
    const auto pedidoDoCupom = [&](int coo) {
        int id = 0;
        LibrarySql::emTransacao(
            [&](FbTransaction &tr) {
                FbStatement st(LibrarySql::conexao());
                st.Prepare(tr, QStringLiteral("select first 1 p.id from pedido p where p.coo = :pCOO "
                                              "and p.caixa = cast(:pCaixa as varchar(100)) "
                                              "and trim(p.numserieecf) = cast(:pSerie as varchar(100)) "
                                              "and coalesce(p.cancelado, 'N') = 'N' order by p.id desc"));
                st.setParam(QStringLiteral("pCOO"), coo);
                st.setParam(QStringLiteral("pCaixa"), paf.gCaixa);
                st.setParam(QStringLiteral("pSerie"), serie);
                st.Execute(tr);
                if (st.Fetch())
                    id = st.value(0).toInt();
            },
            true);
        return id;
    };
    const QString numero = [&](int coo) { return PreencheZerosEsquerda(QString::number(coo), 6); }(coupon());
    // A coupon that cannot be finished is cancelled, and the operator hears it first: the customer
    // has to be sold to again.
    const auto cancelaAvisando = [&](int id, const QString &motivo) {
        const QString aviso = QStringLiteral("O cupom %1 ficou aberto na impressora e não pode ser concluído: %2.\n"
                                             "Ele será cancelado na impressora: a venda deve ser feita de novo.")
                                  .arg(numero, motivo);
        Log::aviso(QStringLiteral("ECF"), QStringLiteral("Abertura da tela de venda: %1 (pedido %2)").arg(aviso).arg(id));
        ShowWarning(aviso);
        // When the printer refuses the cancelling, the order and the screen are left untouched, so
        // the order is not reversed while its coupon still stands.
        if (!paf.CancelaCupomECF()) {
            Log::erro(QStringLiteral("ECF"), QStringLiteral("O cupom %1 não pôde ser cancelado na impressora").arg(numero));
            return;
        }
        Log::info(QStringLiteral("ECF"), QStringLiteral("Cupom %1 cancelado na impressora na abertura").arg(numero));
        QString erro;
        // An id of 0 means no order was found, so there is only the printer's coupon to cancel.
        if (id > 0 && !EstornaPedido(id, 0, false, erro))
            ShowMessage(QStringLiteral("O cupom foi cancelado na impressora, mas o pedido não pôde ser gravado: ") + erro);
        tela.pedidoVazio();
    };
    // A coupon still taking items is resumed on the screen when its order is found; without an
    // order there is nothing to continue, so it is cancelled.
    if (e == TPedidoECF::estVenda) {
        const int coo = coupon();
        const int id = coo > 0 ? pedidoDoCupom(coo) : 0;
        if (id > 0) {
            releGT();
            tela.CarregaPedidoTela(id);
            // The printer may have numbered items the order does not hold (copies it cancelled):
            // the next item is numbered after the printer's, once compared.
            DmNorvik->sItensECFEmDuvida = true;
            // The sale goes back to taking items, so payments confirmed before the stop must not
            // count as made.
            tela.DesconfirmaPagamentos(id);
            tela.PnInforma->setText(QStringLiteral("Caixa Ocupado!"));
        } else {
            cancelaAvisando(0, QStringLiteral("nenhuma venda deste caixa tem esse cupom"));
        }
    } else if (e == TPedidoECF::estPagamento) {
        const int coo = coupon();
        const int id = coo > 0 ? pedidoDoCupom(coo) : 0;
        QString motivo;
        if (id <= 0) {
            cancelaAvisando(0, QStringLiteral("nenhuma venda deste caixa tem esse cupom"));
        } else if (DmVuRi && ConcluiCupomEmPagamento(tela, id, motivo)) {
            releGT();
            tela.pedidoVazio();
            tela.AparenciaLivre(false);
        } else {
            // The motivo is still empty when DmVuRi is null, as ConcluiCupomEmPagamento is then
            // not called; the general reason stands in for it.
            cancelaAvisando(id, motivo.isEmpty() ? QStringLiteral("a impressora não o concluiu") : motivo);
            releGT();
        }
    } else if (e == TPedidoECF::estRelatorio || e == TPedidoECF::estNaoFiscal) {
        try {
            paf.CancelarCupomNaoFiscal();
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &ex) {
            // A linked coupon (the card slip of a run that stopped) or a report cannot be
            // cancelled: it is closed instead, which is all the printer allows.
            if (paf.FechaCupomNaoFiscalECF())
                Log::info(QStringLiteral("ECF"),
                          QStringLiteral("Abertura da tela de venda: o documento deixado aberto na impressora foi fechado"));
            else
                ShowWarning(QStringLiteral("Não foi possível fechar o documento aberto na impressora: ")
                            + QString::fromUtf8(ex.what()));
        }
    }
    tela.EdtProduto->setFocus();
}

// Cancels the printer's coupon and reverses its order. Returns an empty text when the printer
// cancelled, otherwise the reason it did not.
QString CancelaCupomSemComprovanteTEF(int id)
{
    TFuncoesPAF &paf = PAF();
    const TPedidoECF::Estado e = estado(true);
    if (e == TPedidoECF::estOutro)
        return QStringLiteral("a impressora fiscal não responde");
    // An open report or non-fiscal document is closed first, so that it does not stand in the way
    // of cancelling the coupon. The result is not tested: if the printer is still held up, the
    // cancelling itself fails and is reported.
    if (e == TPedidoECF::estRelatorio || e == TPedidoECF::estNaoFiscal)
        paf.FechaCupomNaoFiscalECF();
    if (!paf.CancelaCupomECF())
        return QStringLiteral("a impressora fiscal não cancelou o cupom");
    QString erro;
    // The reversal comes after the printer has cancelled. Its failure is shown to the operator but
    // the function still returns an empty text, because the coupon itself is gone.
    if (id > 0 && !EstornaPedido(id, 0, false, erro))
        ShowMessage(QStringLiteral("O cupom foi cancelado na impressora, mas o pedido não pôde ser gravado: ") + erro);
    return QString();
}
