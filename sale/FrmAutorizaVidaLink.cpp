/*
 * Asks for a VidaLink authorisation number, lists the medicines it covers and turns it into an
 * order. The query fills Solicitacao in the client object, and confirming reads it from there, so
 * a query has to succeed before a confirm can. The outcome is left in sIDPedido: the order to
 * issue when the dialog is accepted, 0 when it is cancelled.
 */
#include "sale/FrmAutorizaVidaLink.h"

#include "app/LibraryForms.h"
#include "app/MenuFiscalAtalho.h"
#include "data/DmNorvik.h"
#include "paf/PBMVidaLink.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString dinheiro(const Currency &c) { return FormatFloat(QStringLiteral("0.00"), c.toDouble()); }
} // namespace

// m_pbm is a reference, either to the client passed in or to the shared PBMVidaLink1(); a client
// passed in must outlive the dialog.
TFrmAutorizaVidaLink::TFrmAutorizaVidaLink(QWidget *parent, TPBMVidaLink *cliente)
    : TFrmPadrao(parent), m_pbm(cliente ? *cliente : PBMVidaLink1())
{
    setObjectName(QStringLiteral("FrmAutorizaVidaLink"));
    setWindowTitle(QStringLiteral("Autorização VidaLink"));
    auto *lay = new QVBoxLayout(this);
    auto *linha = new QHBoxLayout;
    auto *rotulo = new QLabel(QStringLiteral("Nº da Autorização"), this);
    EdtAutorizacao = new QLineEdit(this);
    EdtAutorizacao->setObjectName(QStringLiteral("EdtAutorizacao"));
    rotulo->setBuddy(EdtAutorizacao);
    BtnLocalizar = new QPushButton(QStringLiteral("Consultar"), this);
    BtnLocalizar->setObjectName(QStringLiteral("BtnLocalizar"));
    linha->addWidget(rotulo);
    linha->addWidget(EdtAutorizacao, 1);
    linha->addWidget(BtnLocalizar);
    lay->addLayout(linha);
    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setMinimumSize(560, 300);
    lay->addWidget(RichEdit1, 1);
    auto *botoes = new QHBoxLayout;
    BtnConfirma = new QPushButton(QStringLiteral("Confirmar"), this);
    BtnConfirma->setObjectName(QStringLiteral("BtnConfirma"));
    BtnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    botoes->addStretch(1);
    botoes->addWidget(BtnConfirma);
    botoes->addWidget(BtnCancelar);
    lay->addLayout(botoes);
    // Qt makes push buttons in a dialog auto-default, so Enter in the number field could click one
    // of them. With that off, Enter is left to keyPreview.
    for (QPushButton *b : {BtnLocalizar, BtnConfirma, BtnCancelar})
        b->setAutoDefault(false);
    // The click bodies run through executa instead of being connected directly, because they stop
    // by throwing EAbort and Qt does not support exceptions leaving a slot.
    connect(BtnLocalizar, &QPushButton::clicked, this, [this] { executa([this] { BtnLocalizarClick(); }); });
    connect(BtnConfirma, &QPushButton::clicked, this, [this] { executa([this] { BtnConfirmaClick(); }); });
    connect(BtnCancelar, &QPushButton::clicked, this, [this] { executa([this] { BtnCancelarClick(); }); });
    ActMenuFiscal = criaAcao(QStringLiteral("ActMenuFiscal"), QStringLiteral("Menu Fiscal"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), [] { AtalhoMenuFiscal(); });
    // The client outlives the dialog: what an earlier sale authorised is no answer to this one.
    m_pbm.Solicitacao = TSolicitacao();
}

void TFrmAutorizaVidaLink::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    EdtAutorizacao->setFocus();
}

// Enter handling applies only while the number field has the focus; other keys and widgets keep
// their normal behaviour.
bool TFrmAutorizaVidaLink::keyPreview(QKeyEvent *e)
{
    if (focusWidget() == EdtAutorizacao)
        return ProcessaTeclaEnter(this, e);
    return false;
}

// Closing by Esc takes the same path as the Cancelar button, so the request and sIDPedido are
// cleared either way.
void TFrmAutorizaVidaLink::reject()
{
    executa([this] { BtnCancelarClick(); });
}

// After a failed query the list keeps its old text, but the request is empty and Confirmar refuses
// it.
void TFrmAutorizaVidaLink::BtnLocalizarClick()
{
    // A new query replaces the request: a refused one leaves none to confirm.
    m_pbm.Solicitacao = TSolicitacao();
    if (!m_pbm.VerificaAutorizacao(EdtAutorizacao->text()))
        return;
    // Each query adds its list under the earlier ones.
    for (const TMedicamentos &m : m_pbm.Solicitacao.Itens()) {
        // The box may show medicines of several queries, yet only the latest request is confirmed,
        // since Solicitacao is replaced each time while the text accumulates.
        RichEdit1->appendPlainText(QStringLiteral("EAN...........: ") + m.Ean);
        RichEdit1->appendPlainText(QStringLiteral("Qtd Autorizada: ") + FormatFloat(QStringLiteral("0"), m.Qtd_Autorizada));
        RichEdit1->appendPlainText(QStringLiteral("Preço Medio...: ") + dinheiro(m.Preco_Medio));
        RichEdit1->appendPlainText(QStringLiteral("Preço Venda...: ") + dinheiro(m.Preco_Venda));
        RichEdit1->appendPlainText(QStringLiteral("Preço Vista...: ") + dinheiro(m.Preco_AVista));
        RichEdit1->appendPlainText(QStringLiteral("Preço Receber.: ") + dinheiro(m.Preco_AReceber));
        RichEdit1->appendPlainText(QStringLiteral("Vlr. Subsidio.: ") + dinheiro(m.Valor_Subsidio));
        RichEdit1->appendPlainText(QStringLiteral("Vlr. Reembolso: ") + dinheiro(m.Valor_Reembolso));
        RichEdit1->appendPlainText(QStringLiteral("% Reposição...: ") + FormatFloat(QStringLiteral("0.00"), m.Percentual_Repos));
        RichEdit1->appendPlainText(QStringLiteral("% Vidalink....: ") + FormatFloat(QStringLiteral("0.00"), m.Percentual_VidaLink));
        RichEdit1->appendPlainText(QString(75, QLatin1Char('-')));
    }
}

// Ends in one of three ways: accepted with an order already registered for the authorisation,
// accepted with a newly registered one, or still open with nothing chosen. sIDPedido is set before
// each accept(), so it is ready when the caller regains control.
void TFrmAutorizaVidaLink::BtnConfirmaClick()
{
    const TSolicitacao &s = m_pbm.Solicitacao;
    const QString autorizacao = s.Autorizacao.trimmed();
    // A header left by an earlier dialog, its medicines cleared, is no authorisation.
    if (autorizacao.isEmpty() || s.Count() == 0) {
        ShowWarning(QStringLiteral("É necessário selecionar uma autorização!"));
        throw EAbort();
    }
    // The authorisation is already known to the database. Registering it again would make a second
    // order for the same medicines, so the unissued order is reused, or the confirm is refused
    // when there is none.
    if (DmNorvik->VerificaAutorizacao(autorizacao)) {
        // An order of the authorisation that never reached a device is the one to issue.
        const int pendente = DmNorvik->RetornaPedidoNaoEmitidoAutorizacao(autorizacao);
        if (pendente <= 0) {
            ShowWarning(QStringLiteral("Foi encontrado um cupom emitido para esta autorização!"));
            throw EAbort();
        }
        ShowInformation(QStringLiteral("Esta autorização já tem o pedido %1, ainda não emitido: ele será usado.")
                            .arg(pendente));
        sIDPedido = pendente;
        accept();
        return;
    }
    // An id of 0 or less means no order was made; the dialog stays open with the request intact,
    // so the operator can confirm again or cancel.
    const int id = DmNorvik->RegistraCupomAutorizaaco(s);
    if (id <= 0)
        return;   // told why; nothing was kept
    sIDPedido = id;
    accept();
}

void TFrmAutorizaVidaLink::BtnCancelarClick()
{
    // Clears the client's request too, because the client lives on after the dialog and would
    // carry the medicines with it.
    m_pbm.Solicitacao.Clear();
    sIDPedido = 0;
    // Calls the base class by name: this class's own reject() leads back here and would recurse
    // without end.
    TFrmPadrao::reject();
}
