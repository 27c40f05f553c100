/*
 * Edits one customer at a time in a tabbed form over the contact dataset held by DmClientes. The
 * first show loads the contact of sIDCliente, or appends a new one when none is found, and
 * m_campos ties the widgets to its fields. Values then travel two ways: atualizaRegistro writes
 * the widgets to the record and recarrega brings the record back, so code that sets fields
 * directly calls recarrega afterwards. Leaving a postal code, document or city code box runs its
 * check, and confirming tests the record again before writing it. Both closeEvent and reject ask
 * podeFechar and then run fechaDados.
 */
#include "registry/FrmCadastroCliente.h"

#include "registry/Cadastros.h"

#include "app/LibraryForms.h"
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "registry/FrmAuxiliaresCliente.h"
#include "registry/FrmBuscaEnd.h"
#include "registry/FrmClientes.h"
#include "registry/VinculoCampos.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// One text box of a tab: montaTela builds it from the name and label and abre binds it to the
// field, so a new row in a table below adds a bound box.
struct Campo
{
    const char *nome;     // objectName
    const char *campo;    // field
    const char *rotulo;
};
// Row order is the order on the tab. The state has no row because it is a combo that montaTela
// inserts by position, so adding or removing a row before DbCep means changing that position too.
const Campo kPessoais[] = {
    {"DbID", "ID", "Código"}, {"DbContato", "NOME", "Nome"}, {"DbEndereco", "ENDERECO", "Endereço"},
    {"DbNumero", "NUM_END", "Número"}, {"DbComplemento", "COMPLEMENTO", "Complemento"},
    {"DbBairro", "BAIRRO_END", "Bairro"}, {"DbCidade", "CIDADE_END", "Cidade"}, {"DbCep", "CEP_END", "CEP"},
    {"DbCodCidade", "CODCIDADE", "Cod.IBGE"}, {"DbTelefone", "TELEFONE", "Telefone"}, {"DbFax", "TELEFAX", "Fax"},
    {"DbCelular", "CELULAR", "Celular"}, {"DbCNPJ", "CNPJ_CPF", "CNPJ/CPF"}, {"DbIE", "INSC_RG", "I. Estadual/RG"},
    {"DbDataCad", "DATA_CAD", "Data Cadastro"},
};
const Campo kEntrega[] = {
    {"DbEndEnt", "END_ENTREGA", "Endereço"}, {"DbNumEnt", "NUM_END_ENTREGA", "Número"},
    {"DbComplEnt", "COMPL_ENT", "Complemento"}, {"DbBairroEnt", "BAIRRO_END_ENTREGA", "Bairro"},
    {"DbCidadeEnt", "CID_END_ENTREGA", "Cidade"}, {"DbUFEnt", "UF_END_ENT", "UF"},
    {"DbCepEnt", "CEP_END_ENTREGA", "CEP"},
};
const Campo kOutros[] = {
    {"DbLocalTrab", "LOCAL_TRAB", "Local de Trabalho"}, {"DbEndTrab", "END_LOCAL_TRAB", "Endereço"},
    {"DbFoneTrab", "TELEFONE_TRAB", "Telefone"}, {"DbPai", "FILIACAO_PAI", "Pai"}, {"DbMae", "FILIACAO_MAE", "Mãe"},
    {"DbNascimento", "DATA_NASC", "Data Nascimento"}, {"DbLimite", "LIMITE_CRED", "Limite de Crédito"},
    {"DbPessoaContato", "CONTATO", "Contato"}, {"DbEmail", "EMAIL", "E-mail"}, {"DbSite", "SITE", "Site"},
};

DataSet &contato()
{
    return DmClientes->CdsContatos;
}

// Blanks alone count as empty, so typing a space doesn't satisfy the required fields in
// ActConfirmarExecute.
bool vazio(const char *campo)
{
    const Field &f = contato().FieldByName(QLatin1String(campo));
    return f.IsNull() || f.AsString().trimmed().isEmpty();
}
} // namespace

// The order matters: montaTela creates the two buttons, criaAcao creates their actions, and then
// the two can be connected. montaTela itself already uses the standard actions, such as
// ActIncluir.
TFrmCadastroCliente::TFrmCadastroCliente(QWidget *parent) : TFrmCadPadrao(parent)
{
    setObjectName(QStringLiteral("FrmCadastroCliente"));
    setWindowTitle(QStringLiteral("Cadastro de Clientes"));
    sIDCliente = 0;
    DataWork = &DmClientes->CdsContatos;
    montaTela();
    ActContatos = criaAcao(QStringLiteral("ActContatos"), QStringLiteral("Ctrl+F2 - Contatos Adcionais"),
                           QKeySequence(Qt::CTRL | Qt::Key_F2), [this] { ContatosAdicionais(); });
    ActBuscaEndereco = criaAcao(QStringLiteral("ActBuscaEndereco"), QStringLiteral("Consultar Endereço na Internet"),
                                QKeySequence(Qt::CTRL | Qt::Key_K), [this] { BuscaEndereco(); });
    connect(BtnEndereco, &QPushButton::clicked, ActBuscaEndereco, &QAction::trigger);
    connect(BtnContatos, &QPushButton::clicked, ActContatos, &QAction::trigger);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    ActRelatorio->setEnabled(false);
}

TFrmCadastroCliente::~TFrmCadastroCliente()
{
    // fechaDados normally frees this and leaves it null; the delete covers a form destroyed
    // without being closed.
    delete m_campos;
}

// Finds a box by object name among all descendants, or returns null. montaTela and abre use the
// result unchecked, so the names they pass must appear in the tables.
QLineEdit *TFrmCadastroCliente::campo(const char *nome) const
{
    return findChild<QLineEdit *>(QLatin1String(nome));
}

void TFrmCadastroCliente::montaTela()
{
    resize(760, 520);
    auto *lay = new QVBoxLayout(this);
    Pagina = new QTabWidget(this);
    Pagina->setObjectName(QStringLiteral("Pagina"));
    lay->addWidget(Pagina, 1);
    // Builds one tab from a table. addTab puts the page under the form, which is what lets campo()
    // find its boxes afterwards.
    auto pagina = [&](const QString &titulo, const Campo *campos, size_t n) {
        auto *w = new QWidget;
        auto *f = new QFormLayout(w);
        for (size_t i = 0; i < n; ++i) {
            auto *e = new QLineEdit(w);
            e->setObjectName(QLatin1String(campos[i].nome));
            f->addRow(QString::fromUtf8(campos[i].rotulo), e);
        }
        Pagina->addTab(w, titulo);
        return f;
    };
    QFormLayout *p1 = pagina(QStringLiteral("Dados Pessoais"), kPessoais, std::size(kPessoais));
    campo("DbID")->setEnabled(false);
    ComboUF = new QComboBox;
    ComboUF->setObjectName(QStringLiteral("ComboUF"));
    // Counting from 0, row 6 is DbCidade and row 7 is DbCep, so inserting at 7 puts the state
    // between them.
    p1->insertRow(7, QStringLiteral("UF"), ComboUF);
    // Tab and Enter go through the state where it stands, not after the last field.
    QWidget::setTabOrder(campo("DbCidade"), ComboUF);
    QWidget::setTabOrder(ComboUF, campo("DbCep"));
    BtnEndereco = new QPushButton(QStringLiteral("Consultar Endereço na Internet"));
    BtnEndereco->setObjectName(QStringLiteral("BtnEndereco"));
    BtnEndereco->setAutoDefault(false);
    p1->addRow(BtnEndereco);
    ChAtivo = new QCheckBox(QStringLiteral("Ativo"));
    ChAtivo->setObjectName(QStringLiteral("ChAtivo"));
    p1->addRow(ChAtivo);
    auto *tipo = new QGroupBox(QStringLiteral(" Tipo de Contato "));
    tipo->setObjectName(QStringLiteral("RadioTipo"));
    auto *tl = new QHBoxLayout(tipo);
    RadioTipo = new QButtonGroup(tipo);
    int i = 0;
    // The buttons get ids 0, 1 and 2 in this order, and the C, F, A list in abre has to keep the
    // same order.
    for (const char *t : {"CLIENTE", "FORNECEDOR", "AMBOS"}) {
        auto *r = new QRadioButton(QLatin1String(t), tipo);
        r->setObjectName(QStringLiteral("RadioTipo_%1").arg(i));
        RadioTipo->addButton(r, i++);
        tl->addWidget(r);
    }
    p1->addRow(tipo);
    pagina(QStringLiteral("Endereço de Entrega"), kEntrega, std::size(kEntrega));
    QFormLayout *p3 = pagina(QStringLiteral("Outros Dados"), kOutros, std::size(kOutros));
    DbObservacoes = new QPlainTextEdit;
    DbObservacoes->setObjectName(QStringLiteral("DbObservacoes"));
    DbObservacoes->setTabChangesFocus(true);
    p3->addRow(QStringLiteral("Observações"), DbObservacoes);
    BtnContatos = new QPushButton(QStringLiteral("Ctrl+F2 - Contatos Adcionais"));
    BtnContatos->setObjectName(QStringLiteral("BtnContatos"));
    BtnContatos->setAutoDefault(false);
    p3->addRow(BtnContatos);

    auto *botoes = new QHBoxLayout;
    botoes->addStretch(1);
    for (QAction *a : {ActIncluir, ActExcluir, ActConfirmar, ActCancelar, ActPesquisar, ActEncerrar}) {
        auto *b = new QPushButton(a->text(), this);
        // mid(3) drops the three-letter prefix, so an action named ActIncluir gets the button
        // BtnIncluir.
        b->setObjectName(QStringLiteral("Btn") + a->objectName().mid(3));
        b->setAutoDefault(false);
        // A click leaves the focus in the box being edited and so starts no leave check;
        // ActConfirmarExecute therefore writes the widgets to the record itself.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        botoes->addWidget(b);
    }
    lay->addLayout(botoes);
    for (const char *n : {"DbCep", "DbCepEnt", "DbCNPJ", "DbCodCidade"})
        campo(n)->installEventFilter(this);
}

bool TFrmCadastroCliente::editando() const
{
    return contato().State() == dsEdit || contato().State() == dsInsert;
}

void TFrmCadastroCliente::foca(const char *nome)
{
    if (QLineEdit *e = campo(nome)) {
        // The tab holding the box is brought up first, because a widget on a hidden tab can't take
        // the keyboard focus.
        for (int i = 0; i < Pagina->count(); ++i)
            if (Pagina->widget(i)->isAncestorOf(e))
                Pagina->setCurrentIndex(i);
        e->setFocus();
        e->selectAll();
    }
}

void TFrmCadastroCliente::showEvent(QShowEvent *event)
{
    TFrmCadPadrao::showEvent(event);
    // Qt sends another show event when a hidden or minimized window comes back; loading again
    // would replace the record being edited.
    if (m_aberto)
        return;
    m_aberto = true;
    executa([this] { abre(); });
}

// The states are put into ComboUF before recarrega runs, or the record's state would have no entry
// to select. An empty result, as for a new customer with sIDCliente 0, becomes an appended record;
// an existing contact goes straight into edit state.
void TFrmCadastroCliente::abre()
{
    DmClientes->Dados_Contato(sIDCliente);
    DmClientes->Dados_UF();
    VinculoCampos::preencheLookup(ComboUF, DmClientes->CdsUF, QStringLiteral("UF"), {QStringLiteral("UF")});
    if (!m_campos) {
        m_campos = new VinculoCampos(&contato());
        for (const Campo *lista : {kPessoais, kEntrega, kOutros}) {
            // Inside the loop lista is a bare pointer without its array length, so the length is
            // found by comparing addresses. A further table would need its own case here.
            const size_t n = lista == kPessoais ? std::size(kPessoais) : lista == kEntrega ? std::size(kEntrega) : std::size(kOutros);
            for (size_t i = 0; i < n; ++i)
                m_campos->edit(campo(lista[i].nome), QLatin1String(lista[i].campo), QByteArray(lista[i].campo) == "NOME");
        }
        m_campos->lookup(ComboUF, QStringLiteral("UF_END"));
        m_campos->check(ChAtivo, QStringLiteral("ATIVO"), QStringLiteral("T"), QStringLiteral("F"));
        m_campos->radioTexto(RadioTipo, QStringLiteral("TIPO_CONTATO"),
                             {QStringLiteral("C"), QStringLiteral("F"), QStringLiteral("A")});
        m_campos->texto(DbObservacoes, QStringLiteral("OBSERVACOES"));
    }
    Pagina->setCurrentIndex(0);
    if (contato().IsEmpty())
        contato().Append();
    else
        contato().Edit();
    m_campos->recarrega();
    foca("DbContato");
}

bool TFrmCadastroCliente::eventFilter(QObject *watched, QEvent *event)
{
    // m_saindo blocks re-entry: a check may show a warning, open a dialog or move the focus, and
    // each can send another FocusOut while the first is still being handled.
    if (event->type() == QEvent::FocusOut && !m_saindo && isVisible()) {
        const auto r = static_cast<QFocusEvent *>(event)->reason();
        // Switching to another window or opening a popup such as the context menu doesn't count as
        // leaving the box.
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason) {
            m_saindo = true;
            executa([this, watched] {
                // The checks read the record and not the boxes, so the text just typed has to be
                // written to it first.
                if (m_campos)
                    m_campos->atualizaRegistro();
                if (watched == campo("DbCep"))
                    CepExit(false);
                else if (watched == campo("DbCepEnt"))
                    CepExit(true);
                else if (watched == campo("DbCNPJ"))
                    CNPJExit();
                else if (watched == campo("DbCodCidade"))
                    CodCidadeExit();
            });
            m_saindo = false;
        }
    }
    return TFrmCadPadrao::eventFilter(watched, event);
}

bool TFrmCadastroCliente::keyPreview(QKeyEvent *e)
{
    // In the notes box Enter must reach the editor to start a new line; elsewhere
    // ProcessaTeclaEnter handles it.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && focusWidget() != DbObservacoes)
        return ProcessaTeclaEnter(this, e);
    return false;
}

// --- field checks ------------------------------------------------------------------------------

void TFrmCadastroCliente::CepExit(bool entrega)
{
    if (!editando())
        return;
    const char *campoCep = entrega ? "CEP_END_ENTREGA" : "CEP_END";
    const QString cep = contato().FieldByName(QLatin1String(campoCep)).AsString();
    if (cep.isEmpty())
        return;
    // The limit is eight characters: 12345678 passes, while 12345-678 has nine and is refused. The
    // focus is put back before EAbort ends the step.
    if (cep.size() > 8) {
        ShowWarning(QStringLiteral("No CEP deve ser informado apenas numeros!!!"));
        foca(entrega ? "DbCepEnt" : "DbCep");
        throw EAbort();
    }
    // A postal code with no known address is no error: the typed value stays and nothing else is
    // filled in.
    if (!DmClientes->Dados_Endereco(cep))
        return;
    TFrmSelEndereco sel(this);
    sel.exec();
    if (!sel.sOK)
        return;
    const DataSet &end = DmClientes->CdsEndereco;
    // The lists are read in step: entry i of origem fills entry i of the chosen target, so BAIRRO
    // goes to BAIRRO_END, or to BAIRRO_END_ENTREGA for delivery. All three must keep the same
    // order.
    const char *destino[5] = {"ENDERECO", "BAIRRO_END", "CIDADE_END", "CEP_END", "UF_END"};
    const char *destinoEnt[5] = {"END_ENTREGA", "BAIRRO_END_ENTREGA", "CID_END_ENTREGA", "CEP_END_ENTREGA", "UF_END_ENT"};
    const char *origem[5] = {"ENDERECO", "BAIRRO", "CIDADE", "CEP", "UF"};
    for (int i = 0; i < 5; ++i)
        contato().FieldByName(QLatin1String(entrega ? destinoEnt[i] : destino[i]))
            .setValue(end.FieldByName(QLatin1String(origem[i])).Value());
    m_campos->recarrega();
}

void TFrmCadastroCliente::CNPJExit()
{
    if (!editando())
        return;
    const QString texto = contato().FieldByName(QStringLiteral("CNPJ_CPF")).AsString();
    if (texto.trimmed().isEmpty())
        return;
    // Punctuation doesn't matter: 123.456.789-09 becomes 12345678909, eleven digits, and is tested
    // as a CPF. Fourteen digits are tested as a CNPJ, and any other length fails.
    const QString d = RetornaSomenteNumeros(texto);
    const bool valido = (d.size() == 11 && ValidaCPF(d)) || (d.size() == 14 && ValidaCNPJ(d));
    if (!valido) {
        ShowWarning(QStringLiteral("O Documento informado é inválido. Verifique!!!"));
        foca("DbCNPJ");
    }
}

// A filled box is checked against the municipalities, while an empty one opens the search for
// them. After a search the focus returns to the box whether or not something was chosen.
void TFrmCadastroCliente::CodCidadeExit()
{
    if (!editando())
        return;
    const QString codigo = contato().FieldByName(QStringLiteral("CODCIDADE")).AsString().trimmed();
    if (!codigo.isEmpty()) {
        // The municipality is found by its last five digits; the first two must be its state's.
        bool achou = DmClientes->Dados_CodCidade(codigo, true);
        // For 3550308 the state part is 35, so a row with COD_UF 35 must be among those found.
        // Locate runs just when the search found something and the code has seven digits.
        achou = achou && codigo.size() == 7
                && DmClientes->CdsCodCidade.Locate(QStringLiteral("COD_UF"), codigo.left(2));
        if (!achou) {
            ShowWarning(QStringLiteral("O código da cidade informado é inválido. Verifique!!!"));
            foca("DbCodCidade");
        }
        return;
    }
    QString escolhido;
    {
        TFrmMunicipio m(this);
        m.sUF = contato().FieldByName(QStringLiteral("UF_END")).AsString();
        m.exec();
        escolhido = m.sCodCidade;
    }
    if (!escolhido.isEmpty()) {
        contato().FieldByName(QStringLiteral("CODCIDADE")).setAsString(escolhido);
        m_campos->recarrega();
    }
    foca("DbCodCidade");
}

// Fills the main address and not the delivery one. An empty sEndereco after exec means that no
// address was chosen, which is why it is cleared beforehand.
void TFrmCadastroCliente::BuscaEndereco()
{
    TFrmBuscaEnd busca(this);
    busca.sEndereco.clear();
    busca.exec();
    if (busca.sEndereco.isEmpty() || !editando())
        return;
    contato().FieldByName(QStringLiteral("CEP_END")).setAsString(busca.sCEP.toUpper());
    contato().FieldByName(QStringLiteral("ENDERECO")).setAsString(busca.sEndereco.toUpper());
    contato().FieldByName(QStringLiteral("BAIRRO_END")).setAsString(busca.sBairro.toUpper());
    contato().FieldByName(QStringLiteral("CIDADE_END")).setAsString(busca.sCidade.toUpper());
    contato().FieldByName(QStringLiteral("UF_END")).setAsString(busca.sUF.toUpper());
    m_campos->recarrega();
}

void TFrmCadastroCliente::ContatosAdicionais()
{
    // The additional contacts are opened by the contact's ID, so the contact has to be stored
    // first.
    if (contato().State() == dsInsert || contato().IsEmpty()) {
        ShowWarning(QStringLiteral("É necessário inserir contato antes dos adcionais!!!"));
        throw EAbort();
    }
    TFrmContatosADC f(this);
    f.sIDContato = contato().FieldByName(QStringLiteral("ID")).AsInteger();
    f.exec();
}

// --- actions -----------------------------------------------------------------------------------

void TFrmCadastroCliente::ActConfirmarExecute()
{
    m_campos->atualizaRegistro();
    if (vazio("CNPJ_CPF")) {
        ShowWarning(QStringLiteral("É necessário validar o CNPJ ou CPF do cliente!"));
        foca("DbCNPJ");
        return;
    }
    // Leaving the box warns; the record is never stored with a document that fails its digits.
    {
        const QString d = RetornaSomenteNumeros(contato().FieldByName(QStringLiteral("CNPJ_CPF")).AsString());
        if (!((d.size() == 11 && ValidaCPF(d)) || (d.size() == 14 && ValidaCNPJ(d)))) {
            ShowWarning(QStringLiteral("O Documento informado é inválido. Verifique!!!"));
            foca("DbCNPJ");
            return;
        }
    }
    if (vazio("CODCIDADE")) {
        ShowWarning(QStringLiteral("É necessário validar o codigo do município do cliente!"));
        foca("DbCodCidade");
        return;
    }
    // A write the database refused was shown by GravaDataSet: the form stays open on the data.
    if (!GravaDataSet(DmClientes->CdsContatos)) {
        // The refused write may have taken the dataset out of edit state; going back to it lets
        // the user correct the data and confirm again.
        if (!editando())
            contato().Edit();
        return;
    }
    // Read before close(), because closing the form closes this dataset. The opener can still read
    // the id from sIDCliente.
    sIDCliente = contato().FieldByName(QStringLiteral("ID")).AsInteger();
    if (DmNorvik)
        DmNorvik->GravaPDVNaoSincronizado();
    close();
}

void TFrmCadastroCliente::ActExcluirExecute()
{
    // The contact is always being edited here: F3 deletes the one shown, or drops a new one
    // that was never stored.
    if (!ConfirmaMensagem(QStringLiteral("Confirma a exclusão deste registro?")))
        return;
    const int id = contato().IsEmpty() ? 0 : contato().FieldByName(QStringLiteral("ID")).AsInteger();
    // A record in insert state or without a positive id has nothing stored to delete, so dropping
    // the local changes is enough and ExcluiCliente isn't called.
    if (contato().State() == dsInsert || id <= 0) {
        if (editando())
            contato().Cancel();
        contato().CancelUpdates();
        sIDCliente = 0;
        close();
        return;
    }
    // The local record is dropped after the delete has succeeded; otherwise the form stays open
    // with its data.
    if (!Cadastros::ExcluiCliente(id))
        return;
    if (editando())
        contato().Cancel();
    contato().CancelUpdates();
    sIDCliente = 0;
    close();
}

void TFrmCadastroCliente::ActCancelarExecute()
{
    if (ConfirmaMensagem(QStringLiteral("Confirma o cancelamento dos dados informados?"))) {
        if (editando())
            contato().Cancel();
        // A write the database refused stays in the log: cancelling drops it too.
        contato().CancelUpdates();
    }
    close();
}

void TFrmCadastroCliente::ActPesquisarExecute()
{
    const int id = TFrmClientes::Seleciona(this);
    if (id <= 0)
        return;
    // The question comes after a customer has been picked, and just when the record was modified.
    // Answering no keeps the current one on screen.
    if (editando()) {
        if (contato().Modified() && !ConfirmaMensagem(QStringLiteral("Confirma o cancelamento dos dados informados?")))
            return;
        contato().Cancel();
    }
    // Changes still pending for the previous customer are dropped before the next one is loaded
    // into the same dataset.
    contato().CancelUpdates();
    DmClientes->Dados_Contato(id);
    if (!contato().IsEmpty())
        contato().Edit();
    m_campos->recarrega();
    Pagina->setCurrentIndex(0);
    foca("DbContato");
}

// The bindings go before the datasets they work on are closed. With m_campos null, a second call
// or the destructor has nothing left to delete, and eventFilter skips its write.
void TFrmCadastroCliente::fechaDados()
{
    delete m_campos;
    m_campos = nullptr;
    DmClientes->CdsContatos.Close();
    DmClientes->CdsEndereco.Close();
    DmClientes->CdsUF.Close();
}

void TFrmCadastroCliente::closeEvent(QCloseEvent *event)
{
    if (!podeFechar()) {
        event->ignore();
        return;
    }
    fechaDados();
    TFrmCadPadrao::closeEvent(event);
}

// Esc in a Qt dialog calls reject() and not close(), so the same question and clean-up are needed
// here.
void TFrmCadastroCliente::reject()
{
    if (!podeFechar())
        return;
    fechaDados();
    TFrmPadrao::reject();
}
