/*
 * Collects the consumer's name, address, document, plate and odometer for a sale and leaves them
 * in the shared gClienteCupom record. Showing the form loads the list of states, then refreshes
 * that record with the default customer and fills the fields from it. After that the edits live in
 * the fields alone, and so does a customer picked from the register. Confirming checks the
 * customer id and the document before it writes the record; cancelling puts the default customer
 * back. sOK tells the two endings apart.
 */
#include "sale/FrmIdenticaCliente.h"

#include "app/LibraryForms.h"
#include "app/MenuFiscalAtalho.h"
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A default customer carrying this CPF is shown with name and document blank, so the operator does
// not have to erase them first.
const QString kSemDocumento = QStringLiteral("11111111111");
}

TFrmIdenticaCliente::TFrmIdenticaCliente(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmIdenticaCliente"));
    setWindowTitle(QStringLiteral("Identificação do Cliente"));
    // The customized frame asks for a title bar without a close button, which leaves the actions
    // and Escape as the ways out.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    auto *lay = new QVBoxLayout(this);
    auto *grade = new QGridLayout;
    int linha = 0;
    // Puts the label on row linha and its edit on the row below, which is why linha advances by 2
    // between groups. linha is captured by reference, so each call sees the current value; a max
    // of 0 would leave the length unlimited.
    auto campo = [&](QLineEdit *&e, const char *nome, const QString &rotulo, int max, int col, int span = 1) {
        auto *l = new QLabel(rotulo, this);
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nome));
        if (max > 0)
            e->setMaxLength(max);
        grade->addWidget(l, linha, col, 1, span);
        grade->addWidget(e, linha + 1, col, 1, span);
    };
    campo(EdtCliente, "EdtCliente", QStringLiteral("Nome do Cliente"), 50, 0, 4);
    linha += 2;
    campo(EdtEndereco, "EdtEndereco", QStringLiteral("Endereço"), 30, 0, 2);
    campo(EdtNumero, "EdtNumero", QStringLiteral("Numero"), 10, 2);
    campo(EdtComplemento, "EdtComplemento", QStringLiteral("Complemento"), 20, 3);
    linha += 2;
    campo(EdtBairro, "EdtBairro", QStringLiteral("Bairro"), 20, 0);
    campo(EdtCidade, "EdtCidade", QStringLiteral("Cidade"), 20, 1);
    {
        auto *l = new QLabel(QStringLiteral("UF"), this);
        ComboUF = new QComboBox(this);
        ComboUF->setObjectName(QStringLiteral("ComboUF"));
        grade->addWidget(l, linha, 2);
        grade->addWidget(ComboUF, linha + 1, 2);
    }
    campo(EdtCep, "EdtCep", QStringLiteral("CEP"), 10, 3);
    linha += 2;
    campo(EdtCPF, "EdtCPF", QStringLiteral("CPF"), 20, 0);
    campo(EdtIdentidade, "EdtIdentidade", QStringLiteral("Identidade"), 20, 1);
    campo(EdtPlaca, "EdtPlaca", QStringLiteral("Placa"), 10, 2);
    campo(EdtOdometro, "EdtOdometro", QStringLiteral("Odômetro"), 10, 3);
    lay->addLayout(grade);
    // textEdited fires for typing but not for setText, so the upper-casing does not trigger
    // itself. setText moves the cursor to the end, hence the restored position: an "x" typed after
    // the "a" of "abc" leaves the cursor at 2 in "AXBC".
    connect(EdtPlaca, &QLineEdit::textEdited, this, [this](const QString &t) {
        const int pos = EdtPlaca->cursorPosition();
        EdtPlaca->setText(t.toUpper());
        EdtPlaca->setCursorPosition(pos);
    });
    EdtCPF->installEventFilter(this);

    auto *botoes = new QHBoxLayout;
    BtnPesquisar = new QPushButton(QStringLiteral("F4 - Selecionar no Cadastro"), this);
    BtnPesquisar->setObjectName(QStringLiteral("BtnPesquisar"));
    BtnConfirmar = new QPushButton(QStringLiteral("F2 - Confirmar"), this);
    BtnConfirmar->setObjectName(QStringLiteral("BtnConfirmar"));
    BtnCancelar = new QPushButton(QStringLiteral("F3 - Cancelar"), this);
    BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    for (QPushButton *b : {BtnPesquisar, BtnConfirmar, BtnCancelar}) {
        b->setAutoDefault(false);
        // Without focus a button click does not take the cursor out of the document field, so
        // cancelling with a half-typed CPF raises no warning. It also means that a click on
        // confirm skips the leave check, which ActConfirmarExecute makes up for.
        b->setFocusPolicy(Qt::NoFocus);
        botoes->addWidget(b);
    }
    lay->addLayout(botoes);

    ActConfirmar = criaAcao(QStringLiteral("ActConfirmar"), QStringLiteral("F2 - Confirmar"), QKeySequence(Qt::Key_F2),
                            [this] { ActConfirmarExecute(); });
    ActCancelar = criaAcao(QStringLiteral("ActCancelar"), QStringLiteral("F3 - Cancelar"), QKeySequence(Qt::Key_F3),
                           [this] { ActCancelarExecute(); });
    ActLocalizar = criaAcao(QStringLiteral("ActLocalizar"), QStringLiteral("F4 - Selecionar no Cadastro"),
                            QKeySequence(Qt::Key_F4), [this] { ActLocalizarExecute(); });
    ActMenuFiscal = criaAcao(QStringLiteral("ActMenuFiscal"), QStringLiteral("Menu Fiscal"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), [] { AtalhoMenuFiscal(); });
    connect(BtnConfirmar, &QPushButton::clicked, ActConfirmar, &QAction::trigger);
    connect(BtnCancelar, &QPushButton::clicked, ActCancelar, &QAction::trigger);
    connect(BtnPesquisar, &QPushButton::clicked, ActLocalizar, &QAction::trigger);
}

std::function<int()> &TFrmIdenticaCliente::selecionaCliente()
{
    // Returned by reference, so assigning to it replaces the lookup for the whole program. The 0
    // of this default is what ActLocalizarExecute takes as nothing chosen.
    static std::function<int()> f = [] {
        ShowInformation(QStringLiteral("A seleção de clientes do cadastro ainda não está disponível nesta versão."));
        return 0;
    };
    return f;
}

bool TFrmIdenticaCliente::documentoValido(const QString &texto)
{
    // The digits decide which check applies: "123.456.789-09" gives 11 digits and goes to the CPF
    // check. The emptiness test looks at the text instead, so "abc", which has no digits, is
    // refused rather than passed as blank.
    const QString d = RetornaSomenteNumeros(texto);
    if (texto.trimmed().isEmpty())
        return true;
    if (d.length() == 11)
        return ValidaCPF(d);
    if (d.length() == 14)
        return ValidaCNPJ(d);
    return false;
}

void TFrmIdenticaCliente::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    executa([this] {
        // The states have to be in the list before PreencheDadosPadrao runs, because selecionaUF
        // can select just what is already there. Clearing first keeps a second showing from
        // doubling the items.
        ComboUF->clear();
        if (DmClientes && DmClientes->Dados_UF()) {
            DataSet &uf = DmClientes->CdsUF;
            for (uf.First(); !uf.Eof(); uf.Next())
                ComboUF->addItem(uf.FieldByName(QStringLiteral("UF")).AsString().trimmed());
        }
        ComboUF->setCurrentIndex(-1);
        PreencheDadosPadrao();
    });
}

void TFrmIdenticaCliente::done(int r)
{
    // The states dataset is needed just to fill the combo, so it is closed on whichever way the
    // form ends.
    if (DmClientes)
        DmClientes->CdsUF.Close();
    TFrmPadrao::done(r);
}

void TFrmIdenticaCliente::selecionaUF(const QString &uf)
{
    // findText gives -1 for a state that is not listed, which leaves the combo without a selection
    // and makes copiaParaRegistro write an empty UF.
    ComboUF->setCurrentIndex(ComboUF->findText(uf.trimmed()));
}

void TFrmIdenticaCliente::PreencheDadosPadrao()
{
    // The record is refreshed before it is read, so whatever an earlier sale left in gClienteCupom
    // does not reach the fields.
    DmNorvik->PreencheClientPadraoRegistro();
    const DataSet &cfg = DmNorvik->CdsConfig;
    const Field *padrao = cfg.Active() && !cfg.IsEmpty() ? cfg.FindField(QStringLiteral("CLIENTE_PADRAO")) : nullptr;
    // A configuration that is closed, empty or has no default customer gives id 0, which
    // ActConfirmarExecute refuses.
    IDCLiente = padrao && !padrao->IsNull() ? padrao->AsInteger() : 0;
    const TClienteCupom &c = gClienteCupom;
    EdtCliente->setText(c.Cliente);
    EdtEndereco->setText(c.Endereco);
    EdtCidade->setText(c.Cidade);
    EdtCep->setText(c.Cep);
    EdtCPF->setText(c.CPF);
    EdtIdentidade->setText(c.Identidade);
    EdtPlaca->setText(c.Placa);
    EdtOdometro->setText(c.Odometro);
    EdtNumero->setText(c.Numero);
    EdtComplemento->setText(c.Complemento);
    EdtBairro->setText(c.Bairro);
    // The state goes with the customer's address, else the default customer leaves with none.
    selecionaUF(c.UF);
    if (c.CPF.trimmed() == kSemDocumento) {
        EdtCliente->clear();
        EdtCPF->clear();
    }
    EdtCliente->setFocus();
}

bool TFrmIdenticaCliente::keyPreview(QKeyEvent *e)
{
    // Enter is handed on just from an edit or the combo; with the focus elsewhere the key keeps
    // its normal handling.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && (qobject_cast<QLineEdit *>(focusWidget()) || qobject_cast<QComboBox *>(focusWidget())))
        return ProcessaTeclaEnter(this, e);
    return false;
}

bool TFrmIdenticaCliente::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdtCPF && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason r = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a context menu also takes the focus away, but the
        // operator has not left the field, so neither triggers the check.
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            executa([this] { EdtCPFExit(); });
    }
    return TFrmPadrao::eventFilter(watched, event);
}

void TFrmIdenticaCliente::EdtCPFExit()
{
    // An empty document passes in every mode: an operator tabbing through is not trapped.
    if (documentoValido(EdtCPF->text()))
        return;
    ShowWarning(QStringLiteral("O Documento informado é inválido. Verifique!!!"));
    EdtCPF->setFocus();
    EdtCPF->selectAll();
}

void TFrmIdenticaCliente::copiaParaRegistro()
{
    TClienteCupom &c = gClienteCupom;
    // The id remains that of the default or picked customer even when the operator has typed
    // another name over it.
    c.ID = IDCLiente;
    c.Cliente = EdtCliente->text();
    c.Endereco = EdtEndereco->text();
    c.Numero = EdtNumero->text();
    c.Complemento = EdtComplemento->text();
    c.Bairro = EdtBairro->text();
    c.Cidade = EdtCidade->text();
    c.Cep = EdtCep->text();
    c.CPF = EdtCPF->text();
    c.UF = ComboUF->currentText();
    c.Identidade = EdtIdentidade->text();
    c.Placa = EdtPlaca->text();
    c.Odometro = EdtOdometro->text();
}

void TFrmIdenticaCliente::ActConfirmarExecute()
{
    if (IDCLiente == 0) {
        ShowWarning(QStringLiteral("É necessário selecionar o cliente padrão!"));
        // The lookup opens at once, but the confirmation still stops here even if a customer was
        // picked: the operator sees the filled fields and presses F2 again.
        ActLocalizarExecute();
        EdtCliente->selectAll();
        EdtCliente->setFocus();
        throw EAbort();
    }
    // The same rule as leaving the field, in every mode: F2 from inside the field skips the
    // leave check, and a CNPJ is a valid document.
    if (!documentoValido(EdtCPF->text())) {
        ShowWarning(QStringLiteral("O CPF informado é inválido!"));
        // Back to the document itself: leaving it for the name would warn a second time.
        EdtCPF->setFocus();
        EdtCPF->selectAll();
        throw EAbort();
    }
    // In mode 0 a blank name and document mean that nobody was identified, so the default customer
    // is reloaded whole instead of being overwritten with blanks. In other modes the blanks are
    // copied as they stand.
    if (gModoDocumento == 0 && EdtCPF->text().trimmed().isEmpty() && EdtCliente->text().trimmed().isEmpty())
        DmNorvik->PreencheClientPadraoRegistro();
    else
        copiaParaRegistro();
    sOK = true;
    done(QDialog::Accepted);
}

void TFrmIdenticaCliente::ActCancelarExecute()
{
    sOK = false;
    // The window closes even when the defaults cannot be read (the server away): no sale opens.
    try {
        // Besides the fields, this resets gClienteCupom, so the sale data does not keep a consumer
        // from before the cancellation.
        PreencheDadosPadrao();
    } catch (const EDatabaseError &e) {
        qWarning("Identificação cancelada sem os dados padrão: %s", qPrintable(e.Message()));
    }
    done(QDialog::Rejected);
}

void TFrmIdenticaCliente::reject()
{
    // Escape in a dialog arrives here; it takes the same road as F3, which ends in done() and
    // therefore does not come back to reject().
    executa([this] { ActCancelarExecute(); });
}

void TFrmIdenticaCliente::ActLocalizarExecute()
{
    const int id = selecionaCliente()();
    // Nothing is changed until the customer's row has been loaded, so a cancelled or failed lookup
    // keeps what was typed. Plate and odometer are not part of that row and stay as they are.
    if (id <= 0 || !DmClientes || !DmClientes->Dados_Contato(id))
        return;
    const DataSet &c = DmClientes->CdsContatos;
    auto txt = [&](const char *nome) { return c.FieldByName(QLatin1String(nome)).AsString(); };
    IDCLiente = c.FieldByName(QStringLiteral("ID")).AsInteger();
    EdtCliente->setText(txt("NOME"));
    EdtEndereco->setText(txt("ENDERECO"));
    EdtNumero->setText(txt("NUM_END"));
    EdtComplemento->setText(txt("COMPLEMENTO"));
    EdtBairro->setText(txt("BAIRRO_END"));
    EdtCidade->setText(txt("CIDADE_END"));
    selecionaUF(txt("UF_END"));
    EdtCep->setText(txt("CEP_END"));
    EdtCPF->setText(txt("CNPJ_CPF"));
    EdtIdentidade->setText(txt("INSC_RG"));
}
