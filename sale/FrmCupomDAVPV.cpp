// The DAV and pre-sale list with the order-file import, and the sale screen's DAV command (F8).
#include "sale/FrmCupomDAVPV.h"

#include "app/MenuFiscalAtalho.h"
#include "data/DataSetModel.h"
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/Paths.h"
#include "sale/EstornoPedido.h"
#include "sale/FrmEmiCupom.h"
#include "sale/TextoFechamentoECF.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Dereferences without a test, so DmNorvik and its PAFECF must exist before this window or the
// sale command runs. The result is a reference to the shared object, not a copy, so a changed
// setting is seen at the next read.
TFuncoesPAF &PAF() { return *DmNorvik->PAFECF; }

// A null column reads as 0. For an ID that is the value meaning "no order", so
// ActImprimirDAVExecute drops such a record at its id < 1 test.
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0 : f.AsInteger();
}
QString txt(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)).AsString(); }
// A null amount reads as 0.0, so a total never filled in goes into the payment row and the closing
// text as zero.
double num(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0.0 : f.AsFloat();
}


} // namespace

// Wires button to action to Execute method, then sets the starting state. The result goes back
// through sIDPedido and sCancelado, which the caller reads after exec, so a path that leaves the
// window must have set them first.
TFrmCupomDAVPV::TFrmCupomDAVPV(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmCupomDAVPV"));
    setWindowTitle(QStringLiteral("Emitir Cupom Fiscal de DAV ou PV"));
    resize(760, 440);
    auto *lay = new QVBoxLayout(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setTabKeyNavigation(false);   // Tab goes on to the buttons
    DataDavPV = new DataSetModel(nullptr, this);
    DataDavPV->setObjectName(QStringLiteral("DataDavPV"));
    DBGrid1->setModel(DataDavPV);
    // Keeps the dataset's cursor on the row picked in the grid. Print and cancel read the ID from
    // the current record, so without this they would act on another order. An invalid index, as
    // when the grid loses its rows, is skipped.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        if (i.isValid())
            executa([this, i] { DataDavPV->setCurrentRow(i.row()); });
    });
    lay->addWidget(DBGrid1, 1);

    auto *botoes = new QHBoxLayout;
    auto botao = [&](QPushButton *&b, const char *nome, const QString &texto) {
        b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nome));
        b->setAutoDefault(false);
        // Reached by Tab and pressed by Space; Enter stays the list's print key.
        b->setFocusPolicy(Qt::TabFocus);
        botoes->addWidget(b);
    };
    botao(BtnImprimir, "BtnImprimir", QStringLiteral("Enter - Imprimir DAV/PV"));
    botao(BtnCancelar, "BtnCancelar", QStringLiteral("Cancelar Pré Venda"));
    botao(BtnAtualizar, "BtnAtualizar", QStringLiteral("Atualizar lista"));
    botao(BtnImpTXTDav, "BtnImpTXTDav", QStringLiteral("Importar de arquivo texto"));
    botao(BtnEncerrar, "BtnEncerrar", QStringLiteral("Fechar sem Imprimir"));
    lay->addLayout(botoes);

    ActImprimir = criaAcao(QStringLiteral("ActImprimir"), QStringLiteral("Enter - Imprimir DAV/PV"), QKeySequence(),
                           [this] { ActImprimirExecute(); });
    ActCancelar = criaAcao(QStringLiteral("ActCancelar"), QStringLiteral("Cancelar Pré Venda"), QKeySequence(),
                           [this] { ActCancelarExecute(); });
    // Clears the id before leaving, so the caller sees "none chosen" and loads no order.
    ActEncerrar = criaAcao(QStringLiteral("ActEncerrar"), QStringLiteral("Fechar sem Imprimir"), QKeySequence(),
                           [this] {
                               Timer1->stop();
                               sIDPedido = 0;
                               reject();
                           });
    ActAtualizar = criaAcao(QStringLiteral("ActAtualizar"), QStringLiteral("Atualizar lista"), QKeySequence(),
                            [this] { ActAtualizarExecute(); });
    ActImportarTXT = criaAcao(QStringLiteral("ActImportarTXT"), QStringLiteral("Importar de arquivo texto"),
                              QKeySequence(), [this] { ActImportarTXTExecute(); });
    ActMenuFiscal = criaAcao(QStringLiteral("ActMenuFiscal"), QStringLiteral("Menu Fiscal"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), [] { AtalhoMenuFiscal(); });
    connect(BtnImprimir, &QPushButton::clicked, ActImprimir, &QAction::trigger);
    connect(BtnCancelar, &QPushButton::clicked, ActCancelar, &QAction::trigger);
    connect(BtnEncerrar, &QPushButton::clicked, ActEncerrar, &QAction::trigger);
    connect(BtnAtualizar, &QPushButton::clicked, ActAtualizar, &QAction::trigger);
    connect(BtnImpTXTDav, &QPushButton::clicked, ActImportarTXT, &QAction::trigger);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { executa([this] { Timer1Timer(); }); });

    // Creation.
    sIDPedido = 0;
    sCancelado = false;
    // The import is closed on both routes when gArqTXTDav is off: the button is hidden and the
    // action behind it disabled.
    BtnImpTXTDav->setVisible(PAF().gArqTXTDav);
    ActImportarTXT->setEnabled(PAF().gArqTXTDav);
    armaTimer();
}

// Starts the poll when both settings are on; with gArqTXTDav alone, files come in through the
// button. The commands stop the timer on entry and come back here unless they close the window.
// Stopping first makes a repeated call harmless.
void TFrmCupomDAVPV::armaTimer()
{
    Timer1->stop();
    if (PAF().gArqTXTDav && PAF().gTXTAutomatico)
        Timer1->start();
}

// Guards the reads of the current record in print and cancel. Active is tested first, so a list
// not yet opened counts as having no rows.
bool TFrmCupomDAVPV::comLinhas() const
{
    return DmNorvik->CdsDavPV.Active() && !DmNorvik->CdsDavPV.IsEmpty();
}

// Loads order 0, the id that stands for no order, into the order, item and payment datasets, so
// that an import does not start on top of an order loaded earlier.
void TFrmCupomDAVPV::pedidosVazios()
{
    DmNorvik->Dados_Pedido(0, 0);
    DmNorvik->Dados_PedidoItens(0);
    DmNorvik->Dados_PedidoFP(0, false);
}

void TFrmCupomDAVPV::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    // The list is read at each showing rather than in the constructor, so it is current when the
    // operator sees it.
    executa([this] { ActAtualizarExecute(); });
}

// Both Enter keys print from wherever the focus is in the window. Returning true ends the key
// here, so the grid does not handle it as well.
bool TFrmCupomDAVPV::keyPreview(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        ActImprimir->trigger();
        return true;
    }
    return false;
}

// Reloads the list with the poll stopped and arms it again at the end. The visible columns and
// their titles are settled before the dataset is handed to the model, so the grid is built from
// the final set.
void TFrmCupomDAVPV::ActAtualizarExecute()
{
    Timer1->stop();
    ClientDataSet &lista = DmNorvik->CdsDavPV;
    DmNorvik->Dados_DavPrevendaAbertos(0);
    const struct { const char *campo, *titulo; } colunas[] = {
        {"DATA_PEDIDO", "Data"}, {"IDCLIENTE", "Código"}, {"CLIENTE", "Nome do Cliente"},
        {"VALOR_TOTAL", "Valor Total"}, {"NUMDAV", "DAV Número"}, {"NUMPV", "PV Número"},
    };
    // Hides the whole set first, so a column of the query that is not named in the table above
    // stays out of the grid.
    for (Field *f : lista.Fields())
        f->setVisible(false);
    // FindField gives null for a column the dataset does not have, and that one is passed over
    // instead of stopping the refresh.
    for (const auto &c : colunas)
        if (Field *f = lista.FindField(QLatin1String(c.campo))) {
            f->setVisible(true);
            f->setDisplayLabel(QString::fromUtf8(c.titulo));
        }
    DataDavPV->setDataSet(&lista);
    // RecNo counts from 1 and grid rows from 0: record 1 is row 0. An empty list has no row to
    // select.
    if (!lista.IsEmpty())
        DBGrid1->selectRow(lista.RecNo() - 1);
    DBGrid1->setFocus();
    armaTimer();
}

// The timer stops before the question because the box runs its own event loop: a tick during it
// could clear sIDPedido or close the window with an imported order. On "no" or an empty list the
// poll is armed again.
void TFrmCupomDAVPV::ActImprimirExecute()
{
    Timer1->stop();
    if (comLinhas() && ConfirmaMensagem(QStringLiteral("Confirma a emissão do cupom deste registro?"))) {
        sCancelado = false;
        sIDPedido = inteiro(DmNorvik->CdsDavPV, "ID");
        accept();
        return;
    }
    armaTimer();
}

// Records the request and nothing more: the order's id with sCancelado set. The cancelling itself
// is done by ActImprimirDAVExecute after the window closes. A record whose NUMPV is blank, or just
// spaces, is refused as not being a pre-sale.
void TFrmCupomDAVPV::ActCancelarExecute()
{
    Timer1->stop();
    if (comLinhas()) {
        const DataSet &lista = DmNorvik->CdsDavPV;
        if (txt(lista, "NUMPV").trimmed().isEmpty()) {
            ShowWarning(QStringLiteral("O registro selecionado não é uma Pré-venda!!!"));
        } else if (ConfirmaCancelamento(QStringLiteral("Confirma o cancelamento desta Pré-Venda?"))) {
            sCancelado = true;
            sIDPedido = inteiro(lista, "ID");
            accept();
            return;
        }
    }
    armaTimer();
}

QString TFrmCupomDAVPV::pastaTXT()
{
    return Paths::besideProgram(QStringLiteral("txt"));
}

// Returns a reference to the one stored function, so assigning to it replaces the dialog for later
// imports in the whole program. It receives the parent window and the starting folder.
std::function<QString(QWidget *, const QString &)> &TFrmCupomDAVPV::escolheArquivo()
{
    static std::function<QString(QWidget *, const QString &)> f = [](QWidget *pai, const QString &pasta) {
        return QFileDialog::getOpenFileName(pai, QString(), pasta,
                                            QStringLiteral("Arquivos Texto (*.txt);;Todos os arquivos (*.*)"));
    };
    return f;
}

// "pedido.txt" becomes "pedido.txt.erro", which the poll's "*.txt" filter no longer matches. A
// corrected file needs its .txt ending back to be picked up.
QString TFrmCupomDAVPV::nomeRejeitado(const QString &arquivo)
{
    return arquivo + QStringLiteral(".erro");
}

// A failure without a line number leaves the file under its own name, so the next poll tries it
// again. A failure at a line would repeat on each poll, so that file is renamed.
bool TFrmCupomDAVPV::importa(const QString &arquivo)
{
    TDmNorvik::ImportacaoPedido r;
    if (DmNorvik->CarregaDadosClientDataSet(arquivo, &r))
        return true;
    // The message named the line; the file waits for its correction out of the folder's poll.
    if (r.Linha > 0) {
        // QFile::rename does not overwrite, so an earlier rejected copy of the same name has to go
        // first.
        QFile::remove(nomeRejeitado(arquivo));
        QFile::rename(arquivo, nomeRejeitado(arquivo));
    }
    return false;
}

// Creates the folder so the dialog has somewhere to open, then imports the chosen file into
// emptied datasets. The new order's id is read from CdsPedidos, where the import leaves it. After
// a failure the list is read again and the window stays.
void TFrmCupomDAVPV::ActImportarTXTExecute()
{
    Timer1->stop();
    QDir().mkpath(pastaTXT());
    const QString arquivo = escolheArquivo()(this, pastaTXT());
    if (!arquivo.isEmpty() && QFile::exists(arquivo)) {
        pedidosVazios();
        if (importa(arquivo)) {
            sCancelado = false;
            sIDPedido = inteiro(DmNorvik->CdsPedidos, "ID");
            accept();
            return;
        }
        ActAtualizarExecute();
    }
    armaTimer();
}

// One turn of the poll. Files are tried in name order up to the first that gives an order. If
// 001.txt is refused, it is renamed; 002.txt imports and closes the window; 003.txt waits in the
// folder for another opening. The timer is stopped meanwhile, so a message shown by the import
// cannot let a second turn begin.
void TFrmCupomDAVPV::Timer1Timer()
{
    Timer1->stop();
    sIDPedido = 0;
    const QDir pasta(pastaTXT());
    const QStringList arquivos = pasta.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    // The order datasets are reset just when there is a file to read, so an idle tick leaves them
    // alone.
    if (!arquivos.isEmpty())
        pedidosVazios();
    for (const QString &nome : arquivos) {
        if (importa(pasta.filePath(nome))) {
            sIDPedido = inteiro(DmNorvik->CdsPedidos, "ID");
            break;
        }
    }
    if (sIDPedido > 0) {
        sCancelado = false;
        accept();
        return;
    }
    armaTimer();
}

// --- the sale screen's command --------------------------------------------------------------------

void TFrmEmiCupom::ActImprimirDAVExecute()
{
    // Takes a DAV or pre-sale from the list into the sale: checks, choice, reload and test of the
    // order, opening of the document, saving and showing the items. A pre-sale marked for
    // cancelling goes on to steps 8 and after. The early exits reset the order datasets or free
    // the counter, so no half-taken order stays on the screen.
    TFuncoesPAF &paf = PAF();
    // 1.
    if (gModoDocumento == 0) {
        // These tests belong to the fiscal printer, so the other modes skip them. A failed
        // verification also leaves the register blocked with its message.
        if (paf.sControleECFAtivo > 0) {
            ShowMessage(paf.MensagemBloqueio());
            return;
        }
        QString msg;
        if (!paf.VerificacoesPAFECF(msg)) {
            ShowMessage(msg);
            paf.Bloqueia(2, msg);
            return;
        }
    }
    // The document takes the order datasets: a sale on the screen is not dropped for it.
    if (!semDocumentoAberto())
        return;
    // 2.
    int id = 0;
    bool cancelar = false;
    {
        // The inner block destroys the window, and its timer with it, before the order datasets
        // are loaded below. The outcome is read from the two fields, not from exec's return value.
        TFrmCupomDAVPV f(this);
        f.sIDPedido = 0;
        f.exec();
        id = f.sIDPedido;
        cancelar = f.sCancelado;
    }
    if (id < 1) {
        pedidoVazio();
        EdtProduto->setFocus();
        return;
    }
    // 3.
    ClientDataSet &pedido = DmNorvik->CdsPedidos;
    // The order is read again from its id, because the list may be some time old. When it can no
    // longer be loaded the command ends.
    if (!DmNorvik->Dados_Pedido(id, 0)) {
        pedidoVazio();
        return;
    }
    DmNorvik->Dados_PedidoItens(id);
    // Catches an order taken by another counter while the list was on the screen. The flags are
    // cleared before EAbort ends the command, so the next sale does not start marked as a DAV.
    if (!TDmNorvik::DavPrevendaEmAberto(pedido)) {
        ShowWarning(QStringLiteral("Este pedido não pode ser impresso!!!"));
        pedidoVazio();
        sDAV = false;
        sMesa = false;
        throw EAbort();
    }
    // 4. The consumer is the order's own.
    ConsumidorDoPedido(pedido);
    // 5.
    sDAV = true;
    ActIncluirCupomExecute();
    // The opening returns no result, so its success is judged by its traces: the printer control
    // still at 0 and an order still loaded.
    if (paf.sControleECFAtivo != 0 || !pedidoAberto()) {
        pedidoVazio();
        return;
    }
    // Taken into this sale: off the list for every counter, and an open order for the closing,
    // which confirms it again with its document. Its tax burden is this register's reckoning of
    // its items, whoever wrote the order.
    DmNorvik->DefineCargaTributaria(id);
    pedido.FieldByName(QStringLiteral("CONFIRMADA")).setAsString(QStringLiteral("N"));
    pedido.FieldByName(QStringLiteral("DAV_IMPRESSO")).setAsInteger(1);
    // When the save fails, the row may still be in edit. Its pending values are dropped before the
    // counter is freed, so they cannot be posted later by accident.
    if (!GravaDataSet(pedido)) {
        if (pedido.State() == dsEdit)
            pedido.Cancel();
        voltaCaixaLivre();
        return;
    }
    // Read again after the tax burden was worked out and the order saved, before the items are
    // shown.
    DmNorvik->Dados_PedidoItens(id);
    // 6.
    if (!ExibeItensDocumento(true, true))
        return;
    // 7.
    if (!cancelar) {
        EdtProduto->setFocus();
        return;
    }
    // 8. The pre-sale cancelled: in mode 0 issued and cancelled on the printer, as the fiscal
    // rules ask; the other documents issue nothing, the order is only cancelled.
    if (gModoDocumento != 0) {
        QString erro;
        if (!EstornaPedido(id, 0, false, erro))
            ShowMessage(QStringLiteral("Não foi possível cancelar a pré-venda: ") + erro);
        voltaCaixaLivre();
        return;
    }
    ClientDataSet &fp = DmNorvik->CdsPedidoFP;
    // The fiscal printer closes a coupon against a payment, so the pre-sale gets one cash row for
    // its full value and no change: a total of 25.90 gives VALOR 25.90 and TROCO 0.
    DmNorvik->Dados_PedidoFP(id, false);
    fp.Append();
    fp.FieldByName(QStringLiteral("TIPO_DOCUMENTO")).setAsInteger(0);
    fp.FieldByName(QStringLiteral("DESCRICAO")).setAsString(QStringLiteral("Dinheiro"));
    fp.FieldByName(QStringLiteral("VALOR")).setAsFloat(num(pedido, "VALOR_TOTAL"));
    fp.FieldByName(QStringLiteral("TROCO")).setAsFloat(0);
    fp.FieldByName(QStringLiteral("ID_FORMAPAG_CUPOM")).setAsInteger(inteiro(pedido, "ID_FORMAPAG"));
    GravaDataSet(fp);
    // The order of these calls is fixed: start the closing with a zero adjustment, register the
    // payment, finish with the text, and then cancel the document just issued.
    paf.IniciaFechamentoCupom(QStringLiteral("D"), QStringLiteral("0,00"));
    paf.RegistraFormaPagtoCupom(paf.gDINHEIRO, TruncaValor(paf.gDecimais, num(pedido, "VALOR_TOTAL")));
    paf.TerminaFechamentoCupom(MensagemCancelamentoPV());
    CancelaDocumento(true, 0);
}

// Starts from a blank record, so nothing of the previous consumer survives in a field this order
// leaves empty. The address is the delivery address. CPF receives a company's number as well;
// MostraConsumidor tells the two apart by length.
void TFrmEmiCupom::ConsumidorDoPedido(const DataSet &pedido)
{
    gClienteCupom = TClienteCupom();
    gClienteCupom.ID = inteiro(pedido, "IDCLIENTE");
    gClienteCupom.Cliente = txt(pedido, "CLIENTE");
    gClienteCupom.Endereco = txt(pedido, "END_ENTREGA");
    gClienteCupom.Numero = txt(pedido, "NUM_END_ENTREGA");
    gClienteCupom.Complemento = txt(pedido, "COMPL_END_ENTREGA");
    gClienteCupom.Bairro = txt(pedido, "BAIRRO_END_ENTREGA");
    gClienteCupom.Cidade = txt(pedido, "CID_END_ENTREGA");
    gClienteCupom.Cep = txt(pedido, "CEP_END_ENTREGA");
    gClienteCupom.UF = txt(pedido, "UF_END_ENTREGA");
    gClienteCupom.CPF = txt(pedido, "CNPJCPF");
    gClienteCupom.Identidade = txt(pedido, "INSCEST");
    if (DmClientes)
        DmClientes->Dados_Contato(gClienteCupom.ID);
}

// Gathers the closing data from the loaded order, so CdsPedidos must still hold the pre-sale. The
// company's fields are filled when its row is loaded, and an empty gMascaraDec leaves the mask at
// its default.
QString TFrmEmiCupom::MensagemCancelamentoPV() const
{
    const DataSet &p = DmNorvik->CdsPedidos;
    const DataSet &e = DmNorvik->CdsEmpresa;
    TDadosFechamentoECF d;
    d.DAV = true;
    d.NUMPV = txt(p, "NUMPV");
    if (e.Active() && !e.IsEmpty()) {
        d.UF = txt(e, "UF");
        d.CNPJEmpresa = txt(e, "CNPJ_CPF");
    }
    d.DataEntrega = p.FieldByName(QStringLiteral("DATA_ENTREGA")).AsDateTime().date();
    d.ValorTotal = num(p, "VALOR_TOTAL");
    d.ValorCargaTrib = num(p, "VALOR_CARGA_TRIB");
    d.CNPJCPF = txt(p, "CNPJCPF");
    d.ValCargaFed = num(p, "VAL_CARGA_FED");
    d.ValCargaEst = num(p, "VAL_CARGA_EST");
    d.ValCargaMun = num(p, "VAL_CARGA_MUN");
    if (!PAF().gMascaraDec.isEmpty())
        d.MascaraDec = PAF().gMascaraDec;
    // The closing text without its farewell line: the same lines, each ended by CR LF.
    const QString t = TextoFechamentoECF(d);
    // Cuts after the last CR LF; the 2 keeps that pair. "A\r\nB\r\nBye" has its last pair at
    // position 4, so the first 6 characters remain: "A\r\nB\r\n".
    return t.left(t.lastIndexOf(QStringLiteral("\r\n")) + 2);
}
