// The table-closing form and the sale screen's table command (Ctrl+Alt+R).
#include "sale/FrmFechaMesa.h"

#include "app/LibraryForms.h"
#include "app/MenuFiscalAtalho.h"
#include "data/DataSetModel.h"
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "paf/CharPrinter.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "paf/ImpressoraSimulada.h"
#include "platform/CodePage.h"
#include "platform/CupsRawJob.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "sale/EstornoPedido.h"
#include "sale/FrmEmiCupom.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Lists the open tables, prints a table's check, and turns a closed table into a sale on the
// register. The form's result is sIDPedido, where 0 means that no table was closed; the sale
// screen's ActFecharMesaExecute reads it when the dialog ends. Both screens work on the shared
// datasets of DmNorvik, so a sale in progress is ruled out before the table's order is loaded.
// That order is then opened as a document and its items are shown one by one. A refused opening
// cancels the order, and a zero total settles the table without a payment.
TFuncoesPAF &PAF() { return *DmNorvik->PAFECF; }

// A null reads as 0, so an order whose COO was never filled passes the later test for one that
// already has a coupon.
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0 : f.AsInteger();
}
QString txt(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)).AsString(); }

const QString kSemItens = QStringLiteral("Não itens para conferencia!!!");

} // namespace

TFrmFechaMesa::TFrmFechaMesa(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmFechaMesa"));
    setWindowTitle(QStringLiteral("Fechamento de Mesas"));
    resize(720, 420);
    auto *lay = new QVBoxLayout(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataMesasAbertas = new DataSetModel(nullptr, this);
    DataMesasAbertas->setObjectName(QStringLiteral("DataMesasAbertas"));
    // This has to precede the connection below: setModel gives the view a new selection model, and
    // a connection to an earlier one would miss the row changes.
    DBGrid1->setModel(DataMesasAbertas);
    // Moving the selection also moves the dataset's current record, from which both commands take
    // the table's ID. An invalid index arrives when no row is current and is ignored.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        if (i.isValid())
            executa([this, i] { DataMesasAbertas->setCurrentRow(i.row()); });
    });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
        executa([this, col] { OrdenaGridTitulo(&DmNorvik->CdsMesasAbertas, DBGrid1, col); });
    });
    lay->addWidget(DBGrid1, 1);

    auto *botoes = new QHBoxLayout;
    // Without focus the buttons leave the keyboard on the grid, and without autoDefault the Enter
    // key does not press one of them.
    auto botao = [&](QPushButton *&b, const char *nome, const QString &texto) {
        b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nome));
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        botoes->addWidget(b);
    };
    botao(BtnConfere, "BtnConfere", QStringLiteral("F2 - Conferir Mesa"));
    botao(BtnFechar, "BtnFechar", QStringLiteral("F4 - Fechar Mesa"));
    botao(BtnEncerrar, "BtnEncerrar", QStringLiteral("F10 - Encerrar"));
    lay->addLayout(botoes);

    ActConferencia = criaAcao(QStringLiteral("ActConferencia"), QStringLiteral("F2 - Conferir Mesa"),
                              QKeySequence(Qt::Key_F2), [this] { ActConferenciaExecute(); });
    ActFecharMesa = criaAcao(QStringLiteral("ActFecharMesa"), QStringLiteral("F4 - Fechar Mesa"),
                             QKeySequence(Qt::Key_F4), [this] { ActFecharMesaExecute(); });
    // Leaving this way does not touch sIDPedido, so the 0 set by the sale screen stands and no
    // table is taken as closed.
    ActEncerrar = criaAcao(QStringLiteral("ActEncerrar"), QStringLiteral("F10 - Encerrar"), QKeySequence(Qt::Key_F10),
                           [this] { reject(); });
    ActMenuFiscal = criaAcao(QStringLiteral("ActMenuFiscal"), QStringLiteral("Menu Fiscal"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), [] { AtalhoMenuFiscal(); });
    // The buttons trigger the same actions as the shortcuts, so a change to a command's action
    // covers the click and the key.
    connect(BtnConfere, &QPushButton::clicked, ActConferencia, &QAction::trigger);
    connect(BtnFechar, &QPushButton::clicked, ActFecharMesa, &QAction::trigger);
    connect(BtnEncerrar, &QPushButton::clicked, ActEncerrar, &QAction::trigger);
}

void TFrmFechaMesa::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    executa([this] {
        ClientDataSet &mesas = DmNorvik->CdsMesasAbertas;
        DmNorvik->Dados_MesasAbertas(QDate());
        const struct { const char *campo, *titulo; } colunas[] = {
            {"NUMERO_MESA", "Número da Mesa"}, {"DATA", "Data Abertura"}, {"HORA", "Hora Abertura"},
            {"VALOR", "Valor Total"},          {"CER_CONFERENCIA", "CER"}, {"STATUS", "Status"},
        };
        // Hiding all fields first keeps a column later added to the query out of the grid until it
        // is listed in colunas.
        for (Field *f : mesas.Fields())
            f->setVisible(false);
        for (const auto &c : colunas)
            if (Field *f = mesas.FindField(QLatin1String(c.campo))) {
                f->setVisible(true);
                f->setDisplayLabel(QString::fromUtf8(c.titulo));
            }
        // Visibility and titles are set before the model receives the dataset, so the widths
        // measured next fit the columns as they will be shown.
        DataMesasAbertas->setDataSet(&mesas);
        // Every title whole ("Número da Mesa" is wider than a column's default).
        DBGrid1->resizeColumnsToContents();
        // RecNo counts from 1 and the grid's rows from 0, so record 1 selects row 0.
        if (!mesas.IsEmpty())
            DBGrid1->selectRow(mesas.RecNo() - 1);
        DBGrid1->setFocus();
    });
}

// Closed datasets count as having no items. A false result therefore also assures both commands
// that there is a current table to read the ID from.
bool TFrmFechaMesa::semItens() const
{
    const DataSet &mesas = DmNorvik->CdsMesasAbertas;
    const DataSet &itens = DmNorvik->CdsMesasItens;
    return !mesas.Active() || mesas.IsEmpty() || !itens.Active() || itens.IsEmpty();
}

void TFrmFechaMesa::ActConferenciaExecute()
{
    if (semItens()) {
        ShowWarning(kSemItens);
        return;
    }
    ClientDataSet &mesas = DmNorvik->CdsMesasAbertas;
    const int id = inteiro(mesas, "ID");
    try {
        if (gModoDocumento == 0) {
            EmitirConferenciaMesa(id);
            // The printer's coupon counter now: the report just printed is its last document.
            const int coo = DmVuRi ? DmVuRi->VURiECF1.NumCupom().trimmed().toInt() : PAF().gCOO;
            // sContaCER is read after the report because printing it advances the counter; read
            // earlier, the table would keep the previous number.
            mesas.Edit();
            mesas.FieldByName(QStringLiteral("CER_CONFERENCIA")).setAsInteger(PAF().sContaCER);
            mesas.FieldByName(QStringLiteral("COO")).setAsInteger(coo);
            if (!GravaDataSet(mesas))
                throw EAbort();
        } else {
            EmitirConferenciaMesaNFCe(id);
        }
    } catch (const Exception &) {
        // The failure may come before Edit or after it. Cancelling in the edit state drops the
        // unsaved counters, which would otherwise stay pending on the shared record.
        if (mesas.State() == dsEdit)
            mesas.Cancel();
        ShowWarning(QStringLiteral("Erro ao emitir conferencia. Tente novamente!"));
    }
}

void TFrmFechaMesa::ActFecharMesaExecute()
{
    if (semItens()) {
        ShowWarning(kSemItens);
        return;
    }
    try {
        sIDPedido = DmNorvik->RegistraFechamentoMesa(inteiro(DmNorvik->CdsMesasAbertas, "ID"));
    } catch (const Exception &) {
        // Back to 0, so that leaving the form after a failed closing is not read as a closed
        // table. The form stays open for another try.
        sIDPedido = 0;
        ShowWarning(QStringLiteral("Erro ao realizar o fechamento. Tente novamente!"));
        return;
    }
    accept();
}

void TFrmFechaMesa::EmitirConferenciaMesa(int pID)
{
    const QStringList linhas = DmNorvik->LinhasConferenciaMesa(pID);
    if (linhas.isEmpty())
        return;
    TFuncoesPAF &paf = PAF();
    if (!paf.Abre_RelatorioGerencial(paf.gIndiceConfMesa))
        return;
    // The counter moves once the report has opened, so a table without lines or a refused report
    // does not use up a number.
    paf.IncrementaContadorCER();
    for (const QString &l : linhas)
        paf.ImprimeRelatorioGerencial(l);
    paf.FechaRelatorioGerencial(1);
}

QByteArray TFrmFechaMesa::ConferenciaMesaNFCe(int pID)
{
    const QStringList linhas = DmNorvik->LinhasConferenciaMesa(pID, QDateTime::currentDateTime());
    if (linhas.isEmpty())
        return {};
    // ESC @ resets an ESC/POS printer, so settings from an earlier job do not carry over; the form
    // feed added at the end ejects the slip. The @ is not a hexadecimal digit, so the escape stops
    // at 1b.
    QByteArray out("\x1b@");
    // Windows-1252 uses one byte per character: "ç" goes out as E7, not as the two bytes of UTF-8.
    // ImprimeConferencia decodes with the same code page, so both sides must change together.
    for (const QString &l : linhas)
        out += CodePage::toWindows1252(l + QStringLiteral("\r\n"));
    return out + '\x0c';
}

// Returns a reference to the one shared function, so assigning to it redirects all later slips. It
// must not be left empty, since calling an empty std::function throws.
std::function<void(const QByteArray &)> &TFrmFechaMesa::impressoraConferencia()
{
    static std::function<void(const QByteArray &)> f = &TFrmFechaMesa::ImprimeConferencia;
    return f;
}

void TFrmFechaMesa::ImprimeConferencia(const QByteArray &slip)
{
    const QString texto = CodePage::fromWindows1252(slip);
    auto semImpressoraPadrao = [] {
        try {
            return CupsPrinters::defaultPrinter().isEmpty();
        } catch (const Exception &) {
            return true;   // no print server at all
        }
    };
    // The simulated printer takes the slip only when it is in use and there is no default printer.
    // The spooler is not asked at all when the simulator is off.
    if (ImpressoraSimulada::emUso() && semImpressoraPadrao()) {
        ImpressoraSimulada::imprime(QStringLiteral("Conferencia de Mesa"), texto);
        return;
    }
    TCharPrinter p;   // the spooler's default printer, not the receipt printer
    p.OpenDoc(QString());
    p.SendData(texto);
    p.CloseDoc();
}

void TFrmFechaMesa::EmitirConferenciaMesaNFCe(int pID)
{
    const QByteArray slip = ConferenciaMesaNFCe(pID);
    if (!slip.isEmpty())
        impressoraConferencia()(slip);
}

// --- the sale screen's command --------------------------------------------------------------------

bool TFrmEmiCupom::ExibeItensDocumento(bool porEAN, bool regrava)
{
    // The caller loads the items first. False means that the printer refused an item and the
    // coupon has already been cancelled here, so the caller just stops.
    ClientDataSet &itens = DmNorvik->CdsPedidoItens;
    for (itens.First(); !itens.Eof(); itens.Next()) {
        if (regrava) {
            // The item's rules run again on this counter (taxes of the product as registered).
            itens.Edit();
            // A refused save does not stop the sale: the edit is dropped and the item goes on with
            // its stored values.
            if (!GravaDataSet(itens) && itens.State() == dsEdit)
                itens.Cancel();
        }
        // The product is loaded before the item is registered, because RegistraItemECF receives
        // nothing but the quantity.
        if (porEAN)
            DmProdutos->Dados_Produto(txt(itens, "EAN13"));
        else
            DmProdutos->Dados_Produto(inteiro(itens, "IDPRODUTO"));
        if (gModoDocumento == 0 && !DmNorvik->RegistraItemECF(FloatToStr(itens.FieldByName(QStringLiteral("QUANTIDADE")).AsFloat()))) {
            ShowWarning(QStringLiteral("Erro ao incluir item. Verifique!"));
            ShowWarning(QStringLiteral("O cupom fiscal será cancelado!"));
            ActCancelarCupomExecute();
            return false;
        }
        DmNorvik->sNumItem = inteiro(itens, "NUM_ITEM");
        PnProduto->setText(txt(itens, "DESCRICAO"));
        ExibeItemCupom();
        AtualizaTotais();
        PAF().AtualizaINI(false, false);
        if (txt(itens, "CANCELADO").trimmed() == QLatin1String("S")) {
            // A cancelled item is registered first and cancelled afterwards, which keeps the
            // printer's count in step with NUM_ITEM. If item 2 of three were skipped, item 3 would
            // be the printer's second. The number goes out with three digits, 7 as "007".
            const QString numero = PreencheZerosEsquerda(QString::number(inteiro(itens, "NUM_ITEM")), 3);
            // Only a fiscal printer has an item to cancel: the other documents leave it out.
            if (gModoDocumento == 0)
                PAF().CancelarItemCupom(numero);
            Memo->appendPlainText(QStringLiteral("Item cancelado: ") + numero);
        }
    }
    return true;
}

// True means the screen is free. On false the operator has already been warned, so the caller only
// has to return.
bool TFrmEmiCupom::semDocumentoAberto()
{
    if (!pedidoAberto())
        return true;
    ShowWarning(QStringLiteral("É necessário fechar ou cancelar o cupom em aberto \r\nantes de prosseguiur com esta operação!"));
    EdtProduto->setFocus();
    return false;
}

void TFrmEmiCupom::ActFecharMesaExecute()
{
    TFuncoesPAF &paf = PAF();
    // 1.
    if (paf.sControleECFAtivo > 0) {
        ShowMessage(paf.MensagemBloqueio());
        return;
    }
    // The table's order takes the order datasets: a sale on the screen is not dropped for it.
    if (!semDocumentoAberto())
        return;
    // 2.
    int id = 0;
    {
        TFrmFechaMesa f(this);
        f.sIDPedido = 0;
        f.exec();
        id = f.sIDPedido;
    }
    // Without an id the order is not looked up. Both failures empty the order, so the screen does
    // not keep a half-loaded one.
    if (id <= 0 || !DmNorvik->Dados_Pedido(id, 0)) {
        pedidoVazio();
        EdtProduto->setFocus();
        return;
    }
    DmNorvik->Dados_PedidoItens(id);
    ClientDataSet &pedido = DmNorvik->CdsPedidos;
    // 3.
    if (inteiro(pedido, "COO") != 0) {
        ShowWarning(QStringLiteral("Este pedido não pode ser impresso!!!"));
        pedidoVazio();
        throw EAbort();
    }
    // 4. The default customer's delivery address.
    gClienteCupom = TClienteCupom();
    const DataSet &cfg = DmNorvik->CdsConfig;
    if (cfg.Active() && !cfg.IsEmpty())
        gClienteCupom.ID = inteiro(cfg, "CLIENTE_PADRAO");
    // The ID above comes from the settings, while the name and address come from the order's own
    // customer. If that contact is not found, these fields keep the blanks of the fresh record.
    if (DmClientes && DmClientes->Dados_Contato(inteiro(pedido, "IDCLIENTE"))) {
        const DataSet &c = DmClientes->CdsContatos;
        auto t = [&](const char *nome) {
            const Field *f = c.FindField(QLatin1String(nome));
            return f ? f->AsString() : QString();
        };
        gClienteCupom.Cliente = t("NOME");
        gClienteCupom.Endereco = t("END_ENTREGA");
        gClienteCupom.Numero = t("NUM_END_ENTREGA");
        gClienteCupom.Complemento = t("COMPL_ENT");
        gClienteCupom.Bairro = t("BAIRRO_END_ENTREGA");
        gClienteCupom.Cidade = t("CID_END_ENTREGA");
        gClienteCupom.Cep = t("CEP_END_ENTREGA");
        gClienteCupom.UF = t("UF_END_ENT");
        gClienteCupom.CPF = t("CNPJ_CPF");
        gClienteCupom.Identidade = t("INSC_RG");
    }
    // 5. Only an opened document turns "Caixa Ocupado!"; a refused opening (the consumer dialog
    // cancelled, the printer refusing) leaves the table's order cancelled and the tab open.
    sMesa = true;
    // The panel's text serves as a signal. Setting it to free first means that "Caixa Ocupado!"
    // found afterwards comes from this opening and not from an earlier sale. The comparison is
    // exact, so the wording must match wherever the panel is set.
    PnInforma->setText(QStringLiteral("Caixa Livre"));
    ActIncluirCupomExecute();
    if (paf.sControleECFAtivo != 0 || !pedidoAberto() || PnInforma->text() != QLatin1String("Caixa Ocupado!")) {
        QString erro;
        EstornaPedido(id, 0, false, erro);
        sMesa = false;
        pedidoVazio();
        EdtProduto->setFocus();
        return;
    }
    DmNorvik->Dados_PedidoItens(id);
    // 6.
    if (!ExibeItensDocumento(false, false))
        return;
    // 7. Every item cancelled: nothing to sell, the table is settled.
    if (pedido.FieldByName(QStringLiteral("VALOR_TOTAL")).AsFloat() == 0) {
        // Read before the document is cancelled, because pedido refers to the shared dataset and
        // its record may be gone by the time the table is updated.
        const int idMesa = inteiro(pedido, "ID_MESA");
        if (gModoDocumento == 0) {
            // In this mode a coupon is open on the printer. The order is saved as confirmed and
            // the table updated before that coupon is cancelled.
            pedido.Edit();
            pedido.FieldByName(QStringLiteral("CONFIRMADA")).setAsString(QStringLiteral("S"));
            GravaDataSet(pedido);
            AlteraStatusMesa(idMesa, 2);
            CancelaDocumento(true, 0);
        } else {
            // No document was opened: the order is only marked cancelled.
            QString erro;
            // The table's status changes only if the order was really cancelled. The register
            // returns to free in both cases.
            if (!EstornaPedido(id, 0, false, erro))
                ShowMessage(QStringLiteral("Não foi possível cancelar o pedido: ") + erro);
            else
                AlteraStatusMesa(idMesa, 2);
            voltaCaixaLivre();
        }
    }
    // 8. Otherwise the sale stays open for the closing.
    EdtProduto->setFocus();
}
