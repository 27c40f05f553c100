// The NFC-e road of the sale screen (document mode 1): lists, option hooks and start check.
#include "sale/FrmNFCe.h"

#include "data/DmNorvik.h"
#include "data/FbConnection.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "dfe/fdocAuxiliar.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/Log.h"
#include "sale/FrmEmiCupom.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Used both to set the panel and to recognise it later, so that the automatic sending clears this
// warning and no other text.
const QString kPainelContingencia = QStringLiteral("Existe notas emitidas em contingência pendente de envio!");

// Turns a missing component module into an Exception with a readable message instead of a null
// dereference.
TDmVuRi &componentes()
{
    if (!DmVuRi)
        throw Exception(QStringLiteral("Componentes fiscais não carregados: a NFC-e não pode ser emitida."));
    return *DmVuRi;
}

// Gives an empty string when the main module or its PAFECF is not there. The pending-sale queries
// filter their orders by this value.
QString caixa()
{
    return DmNorvik && DmNorvik->PAFECF ? DmNorvik->PAFECF->gCaixa : QString();
}

// Each pending NFC-e the check finished or left is told to the operator.
void mostraResultados(const QList<TResultadoVenda> &resultados)
{
    for (const TResultadoVenda &r : resultados) {
        for (const QString &m : r.Mensagens)
            ShowMessage(m);
        // The general notice is for results that bring no messages of their own; otherwise the
        // operator would have to dismiss two boxes for one sale. A recorded result without a key
        // is not announced.
        if (r.Gravado && !r.Chave.isEmpty() && r.Mensagens.isEmpty())
            ShowInformation(QStringLiteral("A venda pendente do pedido %1 foi gravada (NFC-e %2).")
                                .arg(r.IDPedido)
                                .arg(r.Numero));
    }
}

} // namespace

// Dm is built around the Danfe held by this same object, and Danfe gets the address of a component
// inside vuri, not a copy, so vuri has to outlive the object.
TNFCeTela::TNFCeTela(TDmNorvik &norvik, TDmVuRi &vuri) : Dm(norvik, vuri, Danfe)
{
    Danfe.setVURiNFe(&vuri.VURiNFe1);
}

// --- lists -------------------------------------------------------------------------------------

TFrmListaPedidosNFCe::TFrmListaPedidosNFCe(const QString &titulo, const QString &sql, const QStringList &colunas,
                                           QWidget *parent)
    : TFrmPadrao(parent), m_sql(sql), m_colunas(colunas)
{
    setWindowTitle(titulo);
    auto *lay = new QVBoxLayout(this);
    Grid = new QTableWidget(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The names in colunas are matched to the query by position: the first name labels the first
    // selected field. Adding a field to a list means changing its SQL and its names in the same
    // order.
    Grid->setColumnCount(int(colunas.size()));
    Grid->setHorizontalHeaderLabels(colunas);
    Grid->horizontalHeader()->setStretchLastSection(true);
    lay->addWidget(Grid, 1);
    connect(Grid, &QTableWidget::cellDoubleClicked, this, [this](int linha, int) {
        executa([this, linha] {
            // escolhe decides whether the row ends the dialog; a list can refuse a row or act on
            // it and stay open.
            if (escolhe(linha))
                accept();
        });
    });
    resize(760, 360);
}

void TFrmListaPedidosNFCe::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    // Filling the grid on show rather than in the constructor lets pintaLinha reach the derived
    // list's version, which C++ would not call while the base is still being built.
    executa([this] { Atualiza(); });
}

void TFrmListaPedidosNFCe::Atualiza()
{
    Grid->setRowCount(0);
    FbConnection &c = *gConexaoBD;
    FbTransaction tr(c);
    tr.Start(true);
    FbStatementLease stLease = c.statement(tr, m_sql);
    FbStatement &st = *stLease;
    // The lists share this method but name different parameters, so each one is bound just when
    // the SQL mentions it: the pending list uses pCaixa and pIDEmpresa, the issued list pHoje and
    // pIDEmpresa, the contingency list pIDEmpresa alone. A new list that needs another parameter
    // must have it added here.
    if (m_sql.contains(QLatin1String(":pCaixa")))
        st.setParam(QStringLiteral("pCaixa"), caixa());
    if (m_sql.contains(QLatin1String(":pIDEmpresa")))
        st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
    if (m_sql.contains(QLatin1String(":pHoje")))
        st.setParam(QStringLiteral("pHoje"), QDate::currentDate());
    st.Execute(tr);
    while (st.Fetch()) {
        const int linha = Grid->rowCount();
        Grid->insertRow(linha);
        for (int i = 0; i < m_colunas.size(); ++i) {
            // Cells hold display text, and that text is what valor later returns. Trimming matters
            // beyond looks: the comparisons with "100" and "N" would fail on padded values.
            const QVariant v = st.value(i);
            QString t;
            if (v.typeId() == QMetaType::QDate)
                t = v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
            else if (v.typeId() == QMetaType::QDateTime)
                t = v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
            else if (v.typeId() == QMetaType::Double)
                t = FormatFloat(QStringLiteral("#,##0.00"), v.toDouble());
            else
                t = v.toString().trimmed();
            Grid->setItem(linha, i, new QTableWidgetItem(t));
        }
        // Called after the row's cells exist, since the painting reads the status from them and
        // colours them.
        pintaLinha(linha);
    }
    tr.Commit();
    // With the first row selected, Enter works without touching the arrows; an empty result leaves
    // no selection.
    if (Grid->rowCount() > 0)
        Grid->selectRow(0);
    Grid->setFocus();
}

// Finds the cell through the names in m_colunas, not the visible headers, so a list may relabel
// its headers freely. An unknown column or a missing cell gives an empty string, which becomes 0
// when read as an id.
QString TFrmListaPedidosNFCe::valor(int linha, const QString &coluna) const
{
    const int i = int(m_colunas.indexOf(coluna));
    const QTableWidgetItem *it = i >= 0 && linha >= 0 ? Grid->item(linha, i) : nullptr;
    return it ? it->text() : QString();
}

bool TFrmListaPedidosNFCe::escolhe(int linha)
{
    if (linha < 0 || linha >= Grid->rowCount())
        return false;
    // The chosen id is left in sIDPedido for the caller; an unreadable or zero id returns false
    // and keeps the dialog open.
    sIDPedido = valor(linha, QStringLiteral("ID")).toInt();
    return sIDPedido > 0;
}

bool TFrmListaPedidosNFCe::keyPreview(QKeyEvent *e)
{
    // Acting on the press alone keeps other key events for the same stroke from choosing twice.
    if (e->type() != QEvent::KeyPress)
        return false;
    if (e->key() == Qt::Key_Escape) {
        // Cleared because the caller of the pending list looks at sIDPedido and not at the result
        // of exec().
        sIDPedido = 0;
        reject();
        return true;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        executa([this] {
            // Without a current row (-1) the first one is taken. The key counts as handled even
            // when no row is chosen, so Enter goes no further.
            if (Grid->rowCount() > 0 && escolhe(Grid->currentRow() < 0 ? 0 : Grid->currentRow()))
                accept();
        });
        return true;
    }
    return false;
}

// Lists this register's unconfirmed, uncancelled orders that have at least one payment, no
// positive COO and no emission type. The key and status condition drops an order just when it has
// both: one with a key but a null status is still offered, as is one without a key.
TFrmNFCePendente::TFrmNFCePendente(QWidget *parent)
    : TFrmListaPedidosNFCe(
          QStringLiteral("Selecionar NFCe pendente"),
          QStringLiteral("select p.id, p.data_pedido, p.data_entrega, p.idcliente, p.cliente, p.valor_total "
                         "from pedido p where p.caixa = cast(:pCaixa as varchar(100)) and p.idempresa = :pIDEmpresa "
                         "and p.confirmada = 'N' and p.cancelado = 'N' and (p.coo is null or p.coo <= 0) "
                         "and p.nfe_tipoemiss is null "
                         "and (coalesce(p.chave_nfe, '') = '' or p.status_nfe is null) "
                         "and exists (select 1 from pedido_formapag f where f.idpedido = p.id) "
                         "order by p.data_entrega desc nulls last, p.id desc"),
          {QStringLiteral("ID"), QStringLiteral("DATA_PEDIDO"), QStringLiteral("DATA_ENTREGA"),
           QStringLiteral("IDCLIENTE"), QStringLiteral("CLIENTE"), QStringLiteral("VALOR_TOTAL")},
          parent)
{
    setObjectName(QStringLiteral("FrmNFCePendente"));
    LblLacunas = new QLabel(this);
    LblLacunas->setObjectName(QStringLiteral("LblLacunas"));
    LblLacunas->setWordWrap(true);
    LblLacunas->hide();
    // The label goes below the grid in the layout made by the base constructor and stays hidden
    // until mostraLacunas has numbers to show.
    layout()->addWidget(LblLacunas);
}

// For 12 and 15 the text ends in "12, 15". An empty list hides the label, so the form can be
// called with whatever the number check returned.
void TFrmNFCePendente::mostraLacunas(const QList<int> &numeros)
{
    QStringList t;
    for (int n : numeros)
        t << QString::number(n);
    LblLacunas->setText(QStringLiteral("Números de NFC-e sem documento, a inutilizar: ") + t.join(QStringLiteral(", ")));
    LblLacunas->setVisible(!numeros.isEmpty());
}

// Shows the company's confirmed orders of the current day that have a key, from all registers, as
// the query does not filter by caixa. STATUS_NFE and CANCELADO must remain among the columns:
// pintaLinha and escolhe read them by name.
TFrmNFCeEmitida::TFrmNFCeEmitida(QWidget *parent)
    : TFrmListaPedidosNFCe(
          QStringLiteral("Selecionar NFCe emitida"),
          QStringLiteral("select p.id, p.data_pedido, p.data_entrega, p.idcliente, p.cliente, p.valor_total, "
                         "p.chave_nfe, p.status_nfe, p.cancelado from pedido p where cast(p.data_entrega as date) = :pHoje "
                         "and p.idempresa = :pIDEmpresa and p.confirmada = 'S' and p.chave_nfe is not null "
                         "and (p.coo is null or p.coo <= 0) order by p.id desc"),
          {QStringLiteral("ID"), QStringLiteral("DATA_PEDIDO"), QStringLiteral("DATA_ENTREGA"),
           QStringLiteral("IDCLIENTE"), QStringLiteral("CLIENTE"), QStringLiteral("VALOR_TOTAL"),
           QStringLiteral("CHAVE_NFE"), QStringLiteral("STATUS_NFE"), QStringLiteral("CANCELADO")},
          parent)
{
    setObjectName(QStringLiteral("FrmNFCeEmitida"));
    Grid->setObjectName(QStringLiteral("GridNFe"));
}

void TFrmNFCeEmitida::pintaLinha(int linha)
{
    const QString s = valor(linha, QStringLiteral("STATUS_NFE"));
    // The status is compared as text: 100 is green, 101, 128 and 135 are red, and anything else,
    // including an empty status, is black.
    const QColor cor = s == QLatin1String("100")                                   ? QColor(Qt::darkGreen)
                       : (s == QLatin1String("101") || s == QLatin1String("128") || s == QLatin1String("135"))
                           ? QColor(Qt::red)
                           : QColor(Qt::black);
    for (int i = 0; i < Grid->columnCount(); ++i)
        if (QTableWidgetItem *it = Grid->item(linha, i))
            it->setForeground(cor);
}

bool TFrmNFCeEmitida::escolhe(int linha)
{
    // The range check has to come before the cancellation test: a row outside the grid gives an
    // empty CANCELADO, which would be reported as a cancelled NFC-e.
    if (linha < 0 || linha >= Grid->rowCount())
        return false;
    // Anything other than "N" counts as cancelled, an empty value included. The list stays open
    // for another choice.
    if (valor(linha, QStringLiteral("CANCELADO")) != QLatin1String("N")) {
        ShowMessage(QStringLiteral("A NFCe selecionada já esta cancelada!"));
        Grid->setFocus();
        return false;
    }
    return TFrmListaPedidosNFCe::escolhe(linha);
}

// Lists the company's orders with emission type 9 and a key, oldest id first and whatever the
// register. An order leaves the list once its nfe_tipoemiss is no longer 9, which is why both
// actions reload the grid.
TFrmListaContigencia::TFrmListaContigencia(TDmNorvikNFCe &nfce, QWidget *parent)
    : TFrmListaPedidosNFCe(QStringLiteral("Lista NFCe em Contigencia"),
                           QStringLiteral("select p.id, p.chave_nfe, p.data_entrega from pedido p "
                                          "where p.nfe_tipoemiss = 9 and p.chave_nfe is not null "
                                          "and p.idempresa = :pIDEmpresa order by p.id"),
                           {QStringLiteral("ID"), QStringLiteral("CHAVE_NFE"), QStringLiteral("DATA_ENTREGA")}, parent),
      m_nfce(nfce)
{
    setObjectName(QStringLiteral("FrmListaContigencia"));
    // Just the visible headers change; lookups by ID and CHAVE_NFE go on working because valor
    // uses the names given to the base.
    Grid->setHorizontalHeaderLabels(
        {QStringLiteral("Código"), QStringLiteral("Chave NFCe"), QStringLiteral("Data Emissão")});
    auto *botoes = new QLabel(QStringLiteral("Alt+F - Enviar NFCe    F5 - Ajustar Dados NFCe    Alt+S - Fechar"), this);
    layout()->addWidget(botoes);
    ActEnviar = criaAcao(QStringLiteral("ActEnviar"), QStringLiteral("Alt+F - Enviar NFCe"),
                         QKeySequence(Qt::ALT | Qt::Key_F), [this] { ActEnviarExecute(); });
    ActAjustar = criaAcao(QStringLiteral("ActAjustar"), QStringLiteral("F5 - Ajustar Dados NFCe"),
                          QKeySequence(Qt::Key_F5), [this] { ActAjustarExecute(); });
    ActFechar = criaAcao(QStringLiteral("ActFechar"), QStringLiteral("Alt+S - Fechar"),
                         QKeySequence(Qt::ALT | Qt::Key_S), [this] { reject(); });
}

// The base calls this for Enter and for a double click. The row argument is not needed, as the
// sending takes the grid's current row, and false keeps the list open for the next one.
bool TFrmListaContigencia::escolhe(int)
{
    // Enter on the grid sends the row.
    ActEnviarExecute();
    return false;
}

void TFrmListaContigencia::ActEnviarExecute()
{
    const int linha = Grid->currentRow() < 0 ? 0 : Grid->currentRow();
    if (Grid->rowCount() <= 0)
        return;
    const int id = valor(linha, QStringLiteral("ID")).toInt();
    DmNorvik->PAFECF->ExibeMensagem(0, QStringLiteral("Enviando a NFCe. Aguarde..."));
    const TResultadoVenda r = m_nfce.EnviaContingencia(id);
    for (const QString &m : r.Mensagens)
        ShowMessage(m);
    if (r.Gravado)
        ShowInformation(QStringLiteral("NFC-e %1 autorizada e gravada.").arg(r.Chave));
    // Reloaded after failures too, so the grid shows what the database holds after the attempt.
    Atualiza();
}

// Records by hand the protocol, receipt and emission type of the order under the cursor, without
// sending anything. The row is written after the three prompts, the checks and the confirmation
// have all passed.
void TFrmListaContigencia::ActAjustarExecute()
{
    if (Grid->rowCount() <= 0)
        return;
    const int linha = Grid->currentRow() < 0 ? 0 : Grid->currentRow();
    const int id = valor(linha, QStringLiteral("ID")).toInt();
    TDmNorvik &N = *DmNorvik;
    if (!N.Dados_Pedido(id, 0)) {
        ShowWarning(QStringLiteral("Pedido não localizado. Verifique!"));
        return;
    }
    QString protocolo = N.CdsPedidos.FieldByName(QStringLiteral("PROTOCOLO_NFE")).AsString().trimmed();
    QString recibo = N.CdsPedidos.FieldByName(QStringLiteral("RECIBO_NFE")).AsString().trimmed();
    QString tipo = QStringLiteral("1");
    // The prompts stop at the first one cancelled, since || does not evaluate the rest, and
    // nothing is written.
    if (!InputQuery(QStringLiteral("Ajustar Dados NFCe"), QStringLiteral("Procolo NFe"), protocolo)
        || !InputQuery(QStringLiteral("Ajustar Dados NFCe"), QStringLiteral("Nº do Recibo"), recibo)
        || !InputQuery(QStringLiteral("Ajustar Dados NFCe"),
                       QStringLiteral("Tipo de Emissão (1 Normal, 2 Contingência, 3 SCAN, 4 DPEC, 5 FSDA, 6 SVCAN, "
                                      "7 SVCRS, 8 SVCSP, 9 OffLine)"),
                       tipo)) {
        Atualiza();
        return;
    }
    if (protocolo.trimmed().isEmpty() || recibo.trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("É necessário informar o protocolo e número do recibo."));
        return;
    }
    bool ok = false;
    const int t = tipo.trimmed().toInt(&ok);
    // ok is tested along with the range because failed text such as "1a" converts to 0; the limits
    // 1 to 9 are the choices listed in the prompt.
    if (!ok || t < 1 || t > 9) {
        ShowWarning(QStringLiteral("Tipo de emissão inválido."));
        return;
    }
    ShowWarning(QStringLiteral("Confira novamente os dados para evitar problemas na geração do SPED Fiscal!"));
    if (ConfirmaMensagem(QStringLiteral("Confirma a gravação dos dados informados?"))) {
        // Sets the status to 100 together with the typed data in one transaction. With a type
        // other than 9 the order drops out of this list at the reload below; with 9 it stays.
        LibrarySql::emTransacao([&](FbTransaction &tr) {
            FbStatementLease l = LibrarySql::conexao().statement(
                tr, QStringLiteral("update pedido x set x.status_nfe = '100', x.protocolo_nfe = :pProt, "
                                   "x.recibo_nfe = :pRec, x.nfe_tipoemiss = :pTipo where x.id = :pID"));
            // Protocol and receipt are trimmed and cut to at most 100 characters before they are
            // stored.
            l->setParam(QStringLiteral("pProt"), protocolo.trimmed().left(100));
            l->setParam(QStringLiteral("pRec"), recibo.trimmed().left(100));
            l->setParam(QStringLiteral("pTipo"), t);
            l->setParam(QStringLiteral("pID"), id);
            l->Execute(tr);
        });
    }
    Atualiza();
}

// --- the screen's hooks ------------------------------------------------------------------------

QList<int> NFCeEnviadasSemGravacao(int idAtual)
{
    QList<int> ids;
    FbConnection &c = *gConexaoBD;
    FbTransaction tr(c);
    tr.Start(true);
    // Finds this register's orders that were given a key but have neither status nor emission type
    // and are still unconfirmed. coalesce makes a null key and an empty one count alike as no key.
    // The order idAtual is left out, so the sale in progress is not reported as one left behind.
    FbStatementLease stLease = c.statement(
        tr, QStringLiteral("select p.id from pedido p where p.caixa = cast(:pCaixa as varchar(100)) "
                           "and p.idempresa = :pIDEmpresa and p.confirmada = 'N' and p.cancelado = 'N' "
                           "and coalesce(p.chave_nfe, '') <> '' and p.status_nfe is null and p.nfe_tipoemiss is null "
                           "and p.id <> :pID order by p.id"));
    FbStatement &st = *stLease;
    st.setParam(QStringLiteral("pCaixa"), caixa());
    st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
    st.setParam(QStringLiteral("pID"), idAtual);
    st.Execute(tr);
    while (st.Fetch())
        ids << st.value(0).toInt();
    tr.Commit();
    return ids;
}

void InstalaNFCeNaTelaVenda(TFrmEmiCupom &tela)
{
    // Without both modules the hooks stay unset, so code that uses them has to test them first, as
    // the timer below does.
    if (!DmNorvik || !DmVuRi)
        return;
    // The screen owns the NFC-e object, and the hooks capture plain pointers to it and to the
    // screen. Replacing NFCeProprio without installing the hooks again would leave them pointing
    // at a destroyed object.
    tela.NFCeProprio = std::make_shared<TNFCeTela>(*DmNorvik, *DmVuRi);
    tela.DmNFCe = &tela.NFCeProprio->Dm;
    TDmNorvikNFCe *nfce = tela.DmNFCe;
    TFrmEmiCupom *t = &tela;
    tela.AtualizaConfigVuRi = [nfce] {
        TFrmPadrao::executa([nfce] { nfce->AtualizaConfigVuRi(); });
    };
    tela.VerificaPendentesNFCe = [nfce] {
        TFrmPadrao::executa([nfce] {
            // Pending sales are dealt with before the owed DANFEs are printed, the same order as
            // in the check at program start.
            mostraResultados(nfce->VerificaPendentesNFCe());
            mostraResultados(nfce->ImprimeDANFEsDevidos());
        });
    };
    tela.VerificaContingenciaPendente = [t] {
        // Does nothing but set the warning; removing it is left to the code that sends the
        // contingencies or resets the panel.
        if (gModoDocumento == 1 && DmNorvik->sFormas == 1 && TDmNorvikNFCe::VerificaNFeContingencia())
            t->PnInforma->setText(kPainelContingencia);
    };
    tela.EnviaContingenciasNFCe = [t, nfce] {
        // Sending waits until no order is open and no closing is under way, so it does not
        // interfere with a sale.
        if (gModoDocumento != 1 || t->pedidoAberto() || t->xFechamento)
            return;
        TFrmPadrao::executa([t, nfce] {
            // The XML files are handled on every run that passes the guard above, before the test
            // of sFormas, so this part does not depend on there being contingencies to send.
            for (const QString &m : nfce->RegravaArquivosXML())
                qWarning("%s", qPrintable(m));
            if (DmNorvik->sFormas != 1 || !TDmNorvikNFCe::VerificaNFeContingencia())
                return;
            // Sent by themselves: the operator is not stopped; what failed waits for the next time
            // (or the contingency list).
            for (const TResultadoVenda &r : nfce->EnviaContingenciasAutomaticas())
                if (!r.Gravado)
                    qWarning("Envio automático da contingência do pedido %d: %s", r.IDPedido,
                             qPrintable(r.Mensagens.join(QStringLiteral(" / "))));
            t->pedidoVazio();
            // The panel goes back to idle when no contingency remains and it still shows the
            // warning; if something else was written there meanwhile, that text is kept.
            if (!TDmNorvikNFCe::VerificaNFeContingencia() && t->PnInforma->text() == kPainelContingencia)
                t->PnInforma->setText(QStringLiteral("Caixa Livre"));
        });
    };
    // While the screen is idle, every five minutes.
    auto *timer = new QTimer(&tela);
    timer->setObjectName(QStringLiteral("TimerContingenciaNFCe"));
    // In milliseconds: 5 * 60 * 1000 = 300000.
    timer->setInterval(5 * 60 * 1000);
    // The timer is a child of the screen and the screen is also the connection's context, so no
    // tick can reach the captured pointer after the screen is destroyed.
    QObject::connect(timer, &QTimer::timeout, &tela, [t] {
        // A tick that finds the screen hidden or a modal window open is skipped, not queued; the
        // next one comes five minutes later.
        if (t->isVisible() && !QApplication::activeModalWidget() && t->EnviaContingenciasNFCe)
            t->EnviaContingenciasNFCe();
    });
    timer->start();
    tela.OnStatusServico = [nfce] {
        QLabel espera(QStringLiteral("Aguarde... Verificando Status do serviço!"));
        espera.setWindowFlags(Qt::SplashScreen);
        espera.show();
        // The query runs before control returns to the event loop, so the label has to be painted
        // at once or the message would not appear in time. Being a local object, it also goes away
        // if the query throws.
        espera.repaint();
        const QString resposta = nfce->StatusServico();
        espera.hide();
        ShowMessage(resposta);
    };
    tela.OnInutilizarNumeracao = [nfce] {
        const QString titulo = QStringLiteral("WebServices Inutilização ");
        QString ano, modelo, serie, inicial, final, just;
        // The first run of numbers no document holds is offered.
        const QList<int> lacunas = nfce->NumerosSemDocumento();
        if (!lacunas.isEmpty()) {
            int fim = 0;
            // Extends the run while the numbers are consecutive: for 5, 6, 7, 10 fim stops at 2
            // and the range offered is 5 to 7, leaving 10 for another time. This relies on the
            // list being in ascending order.
            while (fim + 1 < lacunas.size() && lacunas[fim + 1] == lacunas[fim] + 1)
                ++fim;
            // Two digits with a leading zero: 2009 % 100 is 9, which becomes "09".
            ano = QString::number(QDate::currentDate().year() % 100).rightJustified(2, QLatin1Char('0'));
            modelo = QStringLiteral("65");
            serie = QStringLiteral("1");
            inicial = QString::number(lacunas.first());
            final = QString::number(lacunas[fim]);
        }
        // The values above are suggestions the operator can edit. Cancelling any prompt ends here,
        // before anything is sent.
        if (!InputQuery(titulo, QStringLiteral("Ano"), ano) || !InputQuery(titulo, QStringLiteral("Modelo"), modelo)
            || !InputQuery(titulo, QStringLiteral("Serie"), serie)
            || !InputQuery(titulo, QStringLiteral("Número Inicial"), inicial)
            || !InputQuery(titulo, QStringLiteral("Número Final"), final)
            || !InputQuery(titulo, QStringLiteral("Justificativa"), just))
            return;
        try {
            // All the numbers are converted before Inutiliza is called, so one bad field, a blank
            // one included, stops the request and is reported by the catch below with the text
            // that was typed.
            const auto numero = [](const QString &s) {
                bool ok = false;
                const int n = s.trimmed().toInt(&ok);
                if (!ok)
                    throw Exception(QStringLiteral("'%1' não é um número válido").arg(s));
                return n;
            };
            ShowMessage(nfce->Inutiliza(just, numero(ano), numero(modelo), numero(serie), numero(inicial), numero(final)));
        } catch (const Exception &e) {
            ShowMessage(e.Message());
        }
    };
    tela.OnGerarPDF = [t, nfce] {
        if (t->pedidoAberto())
            return;
        const QString pasta = nfce->PastaXML();
        const QString arquivo = TFrmEmiCupom::escolheXMLNFe()(t, pasta);
        // An empty path means that the file choice was cancelled.
        if (arquivo.isEmpty())
            return;
        QStringList msgs;
        const QString pdf = nfce->PDFDoArquivo(arquivo, msgs);
        // Messages are shown whether or not a PDF came out; the closing notice depends on a path
        // having been returned.
        for (const QString &m : msgs)
            ShowMessage(m);
        if (!pdf.isEmpty())
            ShowInformation(QStringLiteral("PDF gerado: ") + pdf);
    };
    tela.OnReenviarNFCe = [t, nfce] {
        if (t->pedidoAberto()) {
            ShowWarning(QStringLiteral("Existe um registro em aberto. Resolva antes de prosseguir!"));
            t->EdtProduto->setFocus();
            // The abort tells the caller that the command did not run; the warning has already
            // explained why.
            throw EAbort();
        }
        TFrmNFCePendente f(t);
        f.mostraLacunas(nfce->NumerosSemDocumento());
        f.sIDPedido = 0;
        f.exec();
        // Leaving the list without a choice keeps sIDPedido at 0. The order must also be found by
        // Dados_Pedido before the screen is touched, so otherwise the screen stays as it was,
        // apart from the focus.
        if (f.sIDPedido > 0 && DmNorvik->Dados_Pedido(f.sIDPedido, 0)) {
            t->CarregaPedidoTela(f.sIDPedido);
            t->DesconfirmaPagamentos(f.sIDPedido);
            t->PnInforma->setText(QStringLiteral("Caixa Ocupado!"));
        }
        t->EdtProduto->setFocus();
    };
    tela.OnContingenciaNFCe = [t, nfce] {
        if (DmNorvik->sFormas != 1)
            return;
        TFrmListaContigencia f(*nfce, t);
        f.exec();
        t->pedidoVazio();
        // The panel still said what the list was sending: idle again, warning while some remain.
        t->PnInforma->setText(QStringLiteral("Caixa Livre"));
        // Runs after the idle text is set, because it overwrites that text when contingencies
        // remain; the other way round the warning would be lost.
        if (t->VerificaContingenciaPendente)
            t->VerificaContingenciaPendente();
    };
}

// Does the pending check without a sale screen, for document mode 1, using a temporary NFC-e
// object that lives as long as this call.
void VerificaPendentesNFCeInicio()
{
    if (gModoDocumento != 1 || !DmNorvik || !DmVuRi)
        return;
    TFrmPadrao::executa([] {
        // A failure here is logged and does not prevent the check of the pending NFC-e that
        // follows.
        try {
            TDmNorvikSAT::GaranteExtratosDevidos();
        } catch (const Exception &e) {
            Log::erro(QStringLiteral("Extrato"), QStringLiteral("Tabela dos extratos devidos não criada: ") + e.Message());
        }
        // Configuration and company are loaded before the NFC-e object is set up and used, since
        // no sale screen has to be open at this point.
        DmNorvik->Dados_Config(gIDEmpresa);
        DmNorvik->Dados_Empresa(gIDEmpresa);
        TNFCeTela nfce(*DmNorvik, componentes());
        nfce.Dm.AtualizaConfigVuRi();
        mostraResultados(nfce.Dm.VerificaPendentesNFCe());
        // A DANFE the last run recorded and did not print.
        mostraResultados(nfce.Dm.ImprimeDANFEsDevidos());
    });
}

// Gives access to a replaceable file chooser: a function assigned here takes the place of the
// dialog. It must return the chosen path, or an empty string for none, which is what OnGerarPDF
// tests.
std::function<QString(QWidget *, const QString &)> &TFrmEmiCupom::escolheXMLNFe()
{
    static std::function<QString(QWidget *, const QString &)> f = [](QWidget *pai, const QString &pasta) {
        QFileDialog d(pai, QStringLiteral("Selecione a NFE"), pasta);
        d.setDefaultSuffix(QStringLiteral("-nfe.XML"));
        d.setNameFilters({QStringLiteral("Arquivos NFE (*-nfe.XML *-nfe.xml)"), QStringLiteral("Arquivos XML (*.XML *.xml)"),
                          QStringLiteral("Todos os Arquivos (*.*)")});
        // Accepts just a file that exists, so a mistyped name does not come back as a path.
        d.setFileMode(QFileDialog::ExistingFile);
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front() : QString();
    };
    return f;
}
