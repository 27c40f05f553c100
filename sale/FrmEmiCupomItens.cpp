// Item entry of the sale screen: the queue and its clock, the opening of a document, the
// parsing and checks of a code, the insertion of the item and the coupon lines.
#include "sale/FrmEmiCupom.h"

#include "app/LibraryForms.h"
#include "app/Mensagem.h"
#include "data/CaixaDiario.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "data/Repeticao.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "sale/FrmIdenticaCliente.h"
#include "sale/FrmMensageemProd.h"
#include "sale/FrmRegistraDescAcres.h"
#include "sale/RelogioFila.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cmath>

namespace {

TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}


QString txt(const DataSet &ds, const char *nome)
{
    return ds.FieldByName(QLatin1String(nome)).AsString();
}
double num(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0.0 : f.AsFloat();
}
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0 : f.AsInteger();
}

// A refusal of the entry: its text in the message panel, the entry dropped.
struct Recusa
{
    QString texto;
};
[[noreturn]] void recusa(const QString &texto)
{
    throw Recusa{texto};
}

// One round trip to the server (a lost attachment is tried again on the way): with the server
// away this fails at once. The shared read transaction is asked, not a new one started: each
// start writes the database's header page.
void bancoRespondendo()
{
    gConexaoBD->transacaoLeitura();
}

} // namespace

// --- the entry field and the queue ------------------------------------------------------------

namespace {
// Emptied by setText, which forgets the field's undo history: clear() is an edit that can be
// undone, and the history would keep every code typed or scanned all day long.
void esvazia(QLineEdit *campo)
{
    campo->setText(QString());
}
} // namespace

void TFrmEmiCupom::EdtProdutoEnter()
{
    esvazia(EdtProduto);
    if (pedidoAberto())
        return;
    AparenciaLivre(false);
    if (DmNorvik->sPostoAutomatico == QLatin1String("S") && gModoDocumento == 0 && OnAbastecimento)
        OnAbastecimento();
}

void TFrmEmiCupom::EdtProdutoExit()
{
    if (xFechamento)
        return;
    try {
        const QString codigo = EdtProduto->text().trimmed();
        if (!codigo.isEmpty()) {
            esvazia(EdtProduto);
            EdtProduto->setReadOnly(true);
            // The next code takes a refusal's panel away and is queued like any other.
            TFrmMensageemProd::RetiraAviso(this);
            enfileira(codigo, false);
        }
    } catch (...) {
        EdtProduto->setReadOnly(false);
        esvazia(EdtProduto);
        EdtProduto->setFocus();
        throw;
    }
    EdtProduto->setReadOnly(false);
    esvazia(EdtProduto);
    if (EdtProduto->hasFocus())
        EdtProdutoEnter();
    else
        EdtProduto->setFocus();
}

void TFrmEmiCupom::TimerItensTimer()
{
    // One entry per turn of the event loop, the next armed at once: keys typed meanwhile are
    // read between two registrations, and the queue never waits for a fixed pause. A
    // registration that runs the event loop (a dialog) starts no second one.
    if (m_registrando)
        return;
    if (CdsListaProd.IsEmpty() || xFechamento) {
        armaFila(IntervaloFila);
        return;
    }
    m_registrando = true;
    try {
        CdsListaProd.First();
        ActIncluirItemExecute();
    } catch (...) {
        m_registrando = false;
        armaFila(0);
        throw;
    }
    m_registrando = false;
    armaFila(CdsListaProd.IsEmpty() || xFechamento ? IntervaloFila : 0);
}

void TFrmEmiCupom::ActIncluirItemExecute()
{
    if (CdsListaProd.IsEmpty())
        return;
    // 1. The head entry is taken off before it registers: whatever the registration does
    // (an error, a dialog, the queue emptied by a refused opening), it runs once and no other
    // entry is taken in its place.
    const QString codigo = txt(CdsListaProd, "codigo").trimmed();
    const bool automatico = CdsListaProd.FieldByName(QStringLiteral("automatico")).AsBoolean();
    CdsListaProd.Delete();
    if (codigo.isEmpty()) {
        ShowWarning(QStringLiteral("É necessário informar o código do produto!!!"));
        EdtProduto->setFocus();
        return;
    }
    registraEntrada(codigo, automatico);
}

void TFrmEmiCupom::registraEntrada(const QString &codigoLido, bool automatico)
{
    TFuncoesPAF &paf = PAF();
    ClientDataSet &pedido = DmNorvik->CdsPedidos;
    // 2.
    if (pedido.State() == dsEdit || pedido.State() == dsInsert)
        GravaDataSet(pedido);
    // 3.
    if (!pedidoAberto()) {
        if (!ActIncluirCupom->isEnabled()) {
            ShowWarning(QStringLiteral("Erro ao abrir o cupom fiscal. Verifique!"));
            EdtProduto->setFocus();
            esvaziaFila();
            return;
        }
        ActIncluirCupomExecute();
    }
    // 5. The opening was refused (or the identification cancelled): the entry is dropped.
    if (!pedidoAberto())
        return;
    // 4.
    if (!txt(pedido, "NAUTORIZA_VIDALINK").trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("Não é permitido inserir itens em cupom de autorização VidaLink!!!"));
        EdtProduto->setFocus();
        return;
    }
    // 6.
    if (gModoDocumento == 0 && (!gPedidoECF.EstadoECF || gPedidoECF.EstadoECF() != TPedidoECF::estVenda)) {
        ShowInformation(QStringLiteral(
            "Impressora não esta em modo de venda. Caso tenha cupom pendente proceda o cancelamento!"));
        return;
    }
    // 7. From here a refusal shows the panel; a database or device error shows its own text in
    // it. Either way the entry is dropped.
    bool acoesDesligadas = false;
    try {
        // 8.
        // The weight waits for the item that takes it: a refused item leaves it for the next.
        QString quant = QStringLiteral("1");
        bool usaPeso = false;
        if (pPesoBalanca > 0) {
            quant = FormatFloat(QStringLiteral("0.000"), TruncaValor(3, pPesoBalanca));
            usaPeso = true;
        }
        // 9.
        QString codigo = codigoLido;
        bool etiqueta = false;
        const int p = int(codigo.indexOf(QLatin1Char('X'), 0, Qt::CaseInsensitive)) + 1;
        if ((paf.gNumDigito >= 4 && paf.gNumDigito <= 6) && !paf.gDigito.isEmpty()
            && codigo.left(1) == paf.gDigito.left(1) && p == 0 && codigo.length() == 13) {
            codigo = PreencheZerosEsquerda(codigoLido.mid(1, paf.gNumDigito), 13);
            etiqueta = true;
        } else if (p == 1) {
            // 10.
            recusa(QStringLiteral("Código informado de forma incorreta. Verifique!"));
        } else if (p > 1) {
            double q = 0;
            if (!TryStrToFloat(codigoLido.left(p - 1).trimmed(), q))
                recusa(QStringLiteral("Q quantidade informada para o produto é inválida!"));
            quant = FormatFloat(QStringLiteral("0.000"), TruncaValor(3, q));
            codigo = codigoLido.mid(p).trimmed();
            usaPeso = false;   // a quantity typed wins over the weight, which stays
        }
        // 11.
        if (StrToFloat(quant) <= 0)
            recusa(QStringLiteral("A quantidade não pode ser zero ou negativa!"));
        // 12.
        if (codigo.isEmpty())
            throw EAbort();
        DataSet &prod = DmProdutos->CdsProdutos;
        if (!DmProdutos->Dados_Produto(codigo))
            recusa(QStringLiteral("Produto não cadastrado!"));
        // 13.
        carregaImagem(codigo);
        // 14. The label carries the price of the weighed amount: a product without a price is
        // refused before it divides.
        if (etiqueta) {
            const double preco = num(prod, "PRECO_VENDA");
            if (preco <= 0)
                recusa(QStringLiteral("Produto sem preço de venda. Verifique!!!"));
            bool ok = false;
            const double valorEtiqueta = codigoLido.mid(7, 5).toDouble(&ok);
            quant = FormatFloat(QStringLiteral("0.000"), ok ? (valorEtiqueta / 100.0) / preco : 0.0);
            usaPeso = false;
            if (StrToFloat(quant) <= 0)
                recusa(QStringLiteral("A quantidade não pode ser zero ou negativa!"));
        }
        // 15.
        if (txt(prod, "COMBUSTIVEL").trimmed() == QLatin1String("S") && !automatico)
            recusa(QStringLiteral("Não é permitido vender combustível desta forma!"));
        // 16.
        if (!DmNorvik->VerificaDadosProduto())
            recusa(QStringLiteral("Produto não pode ser vendido. verifique!"));
        // 17.
        const double quantidade = StrToFloat(quant);
        if (quantidade != std::floor(quantidade) && txt(prod, "FRACIONADO").trimmed() == QLatin1String("N"))
            recusa(QStringLiteral("Este produto não pode ser vendido com quantidade fracionada!"));
        // 18.
        if (xAtivaDesconto) {
            TFrmRegistraDescAcres d(this);
            d.exec();
            xValDesc = d.xValDesc;
            xValAcres = d.xValAcres;
            xPercentual = d.xPercentual;
        }
        // 19.
        DmProdutos->Dados_NCM(txt(prod, "CODIGO_NCM"), inteiro(prod, "EXCECAO_NCM"));
        // An earlier item left in doubt on the printer is settled before this one goes in.
        QString aviso;
        if (gModoDocumento == 0 && DmNorvik->sItensECFEmDuvida) {
            QString motivo;
            if (DmNorvik->ConfereItensECF(motivo, &aviso) != TDmNorvik::ConferenciaECF::Confere)
                recusa(motivo);
        }
        // 20. The item and its share of the approximate tax burden (22.) in one commit.
        const DataSet &ncm = DmProdutos->CdsNCM;
        TDmNorvik::CargaTributariaItem carga;
        if (ncm.Active() && !ncm.IsEmpty()) {
            carga.nacional = num(ncm, "ALIQ_NACIONAL");
            carga.estadual = num(ncm, "ALIQ_ESTADUAL");
            carga.municipal = num(ncm, "ALIQ_MUNICIPAL");
        }
        if (!DmNorvik->InsereItemCupom(quantidade, xValAcres, xValDesc, xPercentual, &carga)) {
            xValDesc = 0;
            xValAcres = 0;
            xAtivaDesconto = false;
            recusa(QStringLiteral("Erro ao incluir item no banco de dados. Verifique!"));
        }
        // 21.
        HabilitaAcoes(false);
        acoesDesligadas = true;
        ClientDataSet &itens = DmNorvik->CdsPedidoItens;
        if (gModoDocumento == 0 && !DmNorvik->RegistraItemECF(quant, &aviso)) {
            const int idPedido = inteiro(pedido, "ID");
            // The printer refused it: the item goes, and its share of the burden with it.
            if (pedido.State() != dsEdit)
                pedido.Edit();
            DmNorvik->somaCargaTributaria(carga, -1);
            if (!GravaDataSet(pedido) && pedido.State() == dsEdit)
                pedido.Cancel();
            itens.Delete();
            GravaDataSet(itens);
            --DmNorvik->sNumItem;
            DmNorvik->Dados_PedidoItens(idPedido);
            recusa(QStringLiteral("Erro ao incluir item. Verifique!"));
        }
        // The item took the weight.
        if (usaPeso) {
            Panels[2]->clear();
            pPesoBalanca = 0;
        }
        // 23.
        PnProduto->setText(txt(itens, "DESCRICAO"));
        ExibeItemCupom();
        AtualizaTotais();
        paf.AtualizaINI(false, false);
        if (!aviso.isEmpty())
            TFrmMensageemProd::Avisa(this, aviso);
    } catch (const Recusa &r) {
        // The panel over the screen: the next scan goes on into the entry field.
        TFrmMensageemProd::Avisa(this, r.texto);
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        const auto *db = dynamic_cast<const EDatabaseError *>(&e);
        if (db && ConexaoPerdida(*db)) {
            qWarning("Registro do item %s: %s", qPrintable(codigoLido), qPrintable(TextoServidor(*db)));
            TFrmMensageemProd::Avisa(this, QStringLiteral("O item não foi registrado: ") + MensagemBancoOperador(*db)
                                               + QStringLiteral(". Tente novamente em seguida."));
        } else {
            TFrmMensageemProd::Avisa(this, TextoOperador(e));
        }
    }
    // 24.
    if (acoesDesligadas) {
        xValDesc = 0;
        xValAcres = 0;
        xAtivaDesconto = false;
        HabilitaAcoes(true);
    }
    EdtProduto->setFocus();
}

// --- opening a document -------------------------------------------------------------------------

bool TFrmEmiCupom::IdentificaCliente()
{
    TFrmIdenticaCliente f(this);
    f.sOK = false;
    f.exec();
    return f.sOK;
}

void TFrmEmiCupom::ActIncluirCupomExecute()
{
    TFuncoesPAF &paf = PAF();
    // 1. A blocked register looks again: what blocked it may be gone.
    if (paf.sControleECFAtivo > 0 && !paf.ConfereBloqueio()) {
        ShowMessage(paf.MensagemBloqueio());
        return;
    }
    // 2.
    if (gModoDocumento == 0) {
        PnInforma->setText(QStringLiteral("Aguarde... verificando situação da ECF!"));
        PnInforma->repaint();
        const bool ligada = paf.VerificaImpressoraLigada();
        PnInforma->setText(pedidoAberto() ? QStringLiteral("Caixa Ocupado!") : QStringLiteral("Caixa Livre"));
        if (!ligada) {
            esvaziaFila();
            paf.Bloqueia(1, QString());
            ShowMessage(QStringLiteral("ECF não esta em linha ou desligada. verifique!"));
            return;
        }
        if (!sDAV && !sMesa && (gPedidoECF.EstadoECF() == TPedidoECF::estVenda || pedidoAberto())) {
            ShowWarning(QStringLiteral("Já existe um documento fiscal em aberto. Verifique!"));
            return;
        }
    } else if (!sDAV && !sMesa && pedidoAberto()) {
        // A second F2 while a sale is open would ask the consumer again and clear its lines.
        ShowWarning(QStringLiteral("Já existe um documento fiscal em aberto. Verifique!"));
        return;
    }
    // The identification and the opening read and write the database: with the server away
    // the operator is told so before any window opens (the identification could not be closed).
    try {
        bancoRespondendo();
    } catch (const EDatabaseError &e) {
        if (!ConexaoPerdida(e))
            throw;
        qWarning("Abertura da venda: %s", qPrintable(TextoServidor(e)));
        esvaziaFila();
        ShowError(QStringLiteral("A venda não pode ser aberta agora: ") + MensagemBancoOperador(e)
                  + QStringLiteral(". Tente novamente em seguida."));
        EdtProduto->setFocus();
        return;
    }
    // A cash of an earlier day still open past midnight: the sale goes into it (a store may sell
    // across midnight); the operator is told once and offered its closing after this sale.
    if (!AvisouVirada && QDate::currentDate() != DiaAbertura) {
        AvisouVirada = true;
        QDate dia;
        try {
            if (DataCaixaAberto) {
                dia = DataCaixaAberto();
            } else if (const auto c = CaixaDiario(LibrarySql::conexao()).VerificaCaixaAberto(PAF().gCaixa)) {
                dia = c->DATA_ABERTURA;
            }
        } catch (const EDatabaseError &) {
            // Asked again at the next sale, when the database answers.
            AvisouVirada = false;
        }
        if (dia.isValid() && dia < QDate::currentDate()
            && ConfirmaMensagem(QStringLiteral("A data mudou: o caixa aberto em %1 continua aberto e esta venda entra "
                                               "nele.\r\nFechar o caixa de %1 logo após esta venda?")
                                    .arg(dia.toString(QStringLiteral("dd/MM/yyyy")))))
            FechaCaixaAoSair = true;
    }
    // 3.
    if (!sDAV && !IdentificaCliente())
        return;
    // 4. The order's datasets open, empty, whatever closed them before.
    HabilitaAcoes(false);
    try {
        if (!DmNorvik->CdsPedidos.Active() || !DmNorvik->CdsPedidoItens.Active() || !DmNorvik->CdsPedidoFP.Active())
            pedidoVazio();
        QString mensagem;
        if (DmNorvik->IncluirCupomExecute(mensagem, sDAV, false)) {
            ClientDataSet &pedido = DmNorvik->CdsPedidos;
            auto grava = [&](const char *campo, const QString &v) {
                pedido.Edit();
                pedido.FieldByName(QLatin1String(campo)).setAsString(v);
            };
            if (!sNotaManual.isEmpty()) {
                grava("NUMERO_DOC", sNotaManual);
                grava("NOTAMANUAL", QStringLiteral("S"));
                GravaDataSet(pedido);
            }
            if (!sNotaEletronica.isEmpty()) {
                grava("NUMERO_DOC", sNotaEletronica);
                GravaDataSet(pedido);
            }
            // The printer's coupon is this sale's own number; the other modes keep the last
            // document on the bar until the next one is issued.
            if (gModoDocumento == 0)
                Panels[0]->setText(QStringLiteral("Ultimo Cupom: ") + PreencheZerosEsquerda(QString::number(paf.gCOO), 6));
            Memo->clear();
            DmNorvik->Dados_PedidoItens(pedido.FieldByName(QStringLiteral("ID")).AsInteger());
            AtualizaTotais();
            PnInforma->setText(QStringLiteral("Caixa Ocupado!"));
            PnProduto->clear();
            LbTroco->clear();
            MostraConsumidor();
            xValDesc = 0;
            xValAcres = 0;
            xAtivaDesconto = false;
            JaHouveErroFechamento = false;
        } else {
            // The opening's own block (the checks) keeps its reason.
            if (paf.sControleECFAtivo == 0)
                paf.Bloqueia(1, mensagem);
            esvaziaFila();
        }
    } catch (...) {
        HabilitaAcoes(true);
        throw;
    }
    // 5.
    HabilitaAcoes(true);
}

// --- scale, product list, discount ----------------------------------------------------------------

void TFrmEmiCupom::ActLePesoBalancaExecute()
{
    TFuncoesPAF &paf = PAF();
    if (paf.sControleECFAtivo > 0) {
        ShowMessage(paf.MensagemBloqueio());
        return;
    }
    // Keys taken in after a reading may hold another F11: one reading at a time.
    static bool lendo = false;
    if (lendo)
        return;
    struct Lendo
    {
        Lendo() { lendo = true; }
        ~Lendo() { lendo = false; }
    } emLeitura;
    pPesoBalanca = 0;
    if (paf.gModeloBal <= 0) {
        ShowWarning(QStringLiteral("Não há balança configurada no sistema. Verifique1"));
        throw EAbort();
    }
    if (!balanca.Ativar || !balanca.CapturarPeso) {
        ShowInformation(QStringLiteral("A leitura da balança ainda não está disponível nesta versão."));
        throw EAbort();
    }
    if (!balanca.Ativar()) {
        ShowError(QStringLiteral("Erro ao inicializar a balança. Verifique a configuração!!!"));
        throw EAbort();
    }
    try {
        pPesoBalanca = balanca.CapturarPeso();
    } catch (...) {
        // The port is not left open by a failed reading.
        pPesoBalanca = 0;
        if (balanca.FinalizaLeitura)
            balanca.FinalizaLeitura();
        throw;
    }
    // What was typed or scanned during the reading goes to the code field, not to a box.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    if (pPesoBalanca <= 0) {
        const QString motivo = balanca.Motivo ? balanca.Motivo(pPesoBalanca) : QString();
        ShowError(QStringLiteral("Erro ao capturar peso da balança. Verifique!")
                  + (motivo.isEmpty() ? QString() : QStringLiteral("\r\n") + motivo));
        pPesoBalanca = 0;
        Panels[2]->clear();
    } else {
        Panels[2]->setText(QStringLiteral("O peso capturado da balança é: ")
                           + FormatFloat(QStringLiteral("0.000"), TruncaValor(3, pPesoBalanca)));
    }
    if (balanca.FinalizaLeitura)
        balanca.FinalizaLeitura();
}

void InstalaBalancaNaTelaVenda(TFrmEmiCupom &tela)
{
    tela.balanca.Ativar = [] { return PAF().AtivarBalancaCaixa(); };
    tela.balanca.CapturarPeso = [] { return PAF().CapturarPesoBalanca(); };
    tela.balanca.FinalizaLeitura = [] { PAF().FinalizaLeitura(); };
    tela.balanca.Motivo = [](double peso) { return PAF().MotivoFalhaPeso(peso); };
}

void TFrmEmiCupom::ActConsultaProdExecute()
{
    if (!SelecionaProduto) {
        ShowInformation(QStringLiteral("A consulta de produtos ainda não está disponível nesta versão."));
        return;
    }
    const int id = SelecionaProduto();
    if (id <= 0 || PAF().sControleECFAtivo != 0)
        return;
    if (DmProdutos->Dados_Produto(id)) {
        EdtProduto->setText(EdtProduto->text() + txt(DmProdutos->CdsProdutos, "EAN13"));
        EdtProdutoExit();
    }
}

void TFrmEmiCupom::AtivarDescontoAcrescimonoItem1Click()
{
    if (pedidoAberto())
        xAtivaDesconto = true;
    else
        ShowMessage(QStringLiteral("É necessário abrir o cupom para ativar o desconto no item!"));
}

// --- coupon lines ---------------------------------------------------------------------------------

QString TFrmEmiCupom::RetornaTributacaoItem() const
{
    const DataSet &p = DmProdutos->CdsProdutos;
    switch (inteiro(p, "TRIBUTACAO")) {
    case 2:
    case 4:
        return QStringLiteral("T ") + PreencheZerosEsquerda(FormatFloat(QStringLiteral("0.00"), num(p, "ALIQUOTA_ICMS")), 5);
    case 1: return QStringLiteral("F 0,00");
    case 0: return QStringLiteral("I 0,00");
    case 3: return QStringLiteral("N 0,00");
    default: return QString();
    }
}

void TFrmEmiCupom::ExibeItemCupom()
{
    const TFuncoesPAF &paf = PAF();
    const DataSet &i = DmNorvik->CdsPedidoItens;
    const DataSet &p = DmProdutos->CdsProdutos;
    const QString num3 = PreencheZerosEsquerda(QString::number(inteiro(i, "NUM_ITEM")), 3);
    // A dispense is listed as the pump showed it: three-decimal price, the pump's amount.
    const bool abastecimento = inteiro(i, "ID_ABASTECIMENTO") > 0;
    const double total = abastecimento ? num(i, "VALOR_TOTAL")
                                       : TruncaValor(paf.gDecimais, num(i, "QUANTIDADE") * num(i, "VALOR")
                                                                        - num(i, "DESCONTO") + num(i, "ACRESCIMO"));
    Memo->appendPlainText(num3 + QStringLiteral("  ") + txt(i, "EAN13") + QStringLiteral("  ")
                          + txt(i, "DESCRICAO").left(29));
    Memo->appendPlainText(FormatFloat(QStringLiteral("0.000"), num(i, "QUANTIDADE")) + QStringLiteral("  ")
                          + txt(p, "UNIDADE") + QStringLiteral("  ")
                          + FormatFloat(abastecimento ? QStringLiteral("0.000") : paf.gFormatoDec, num(i, "VALOR"))
                          + QStringLiteral("  ") + FormatFloat(paf.gFormatoDec, total) + QStringLiteral("   ")
                          + RetornaTributacaoItem());
    if (num(i, "DESCONTO") > 0)
        Memo->appendPlainText(QStringLiteral("Desconto no item ") + num3 + QStringLiteral("         -")
                              + FormatFloat(QStringLiteral("0.00"), num(i, "DESCONTO")));
    if (num(i, "ACRESCIMO") > 0)
        Memo->appendPlainText(QStringLiteral("Acrescimo no item ") + num3 + QStringLiteral("         +")
                              + FormatFloat(QStringLiteral("0.00"), num(i, "ACRESCIMO")));
}

// --- an order back on the screen --------------------------------------------------------------------

void TFrmEmiCupom::CarregaPedidoTela(int idPedido)
{
    if (!DmNorvik->Dados_Pedido(idPedido, 0))
        return;
    // The change on the screen was the last sale's.
    LbTroco->clear();
    DataSet &itens = DmNorvik->CdsPedidoItens;
    DmNorvik->Dados_PedidoItens(idPedido);
    for (itens.First(); !itens.Eof(); itens.Next()) {
        DmNorvik->sNumItem = inteiro(itens, "NUM_ITEM");
        DmProdutos->Dados_Produto(txt(itens, "EAN13"));
        PnProduto->setText(txt(itens, "DESCRICAO"));
        ExibeItemCupom();
        AtualizaTotais();
        PAF().AtualizaINI(false, false);
        // The item cancel on the fiscal printer comes with the printer component; the line
        // says the item is cancelled.
        if (txt(itens, "CANCELADO").trimmed() == QLatin1String("S"))
            Memo->appendPlainText(QStringLiteral("Item cancelado: ")
                                  + PreencheZerosEsquerda(QString::number(inteiro(itens, "NUM_ITEM")), 3));
    }
}

void TFrmEmiCupom::DesconfirmaPagamentos(int idPedido)
{
    ClientDataSet &fp = DmNorvik->CdsPedidoFP;
    DmNorvik->Dados_PedidoFP(idPedido, false);
    for (fp.First(); !fp.Eof(); fp.Next()) {
        fp.Edit();
        fp.FieldByName(QStringLiteral("CONFIRMADO")).setAsString(QStringLiteral("N"));
        GravaDataSet(fp);
    }
    DmNorvik->Dados_PedidoFP(idPedido, false);
}
