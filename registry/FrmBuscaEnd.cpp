/*
 * Finds an address over the internet and hands it back in the form's public strings. Pesquisar
 * asks a client object either for one postal code or for a list of streets. Both answers become
 * rows of the in-memory CdsEndereco, which the grid shows through m_modelo. A search by code
 * already fills sCEP to sUF, while a street search leaves them alone until escolhe copies the
 * chosen row and accepts the dialog. The search runs from F2 or, by code, when the search box
 * loses focus.
 */
#include "registry/FrmBuscaEnd.h"

#include "app/LibraryForms.h"
#include "data/DataSetModel.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "registry/ConsultaCEP.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QRegularExpression>
#include <QVBoxLayout>

// Returns a reference to the one stored factory, so assigning to the result replaces the client
// for later searches. Each use calls the factory again and gets a client of its own.
std::function<std::unique_ptr<TConsultaCEP>()> &TFrmBuscaEnd::criaCliente()
{
    static std::function<std::unique_ptr<TConsultaCEP>()> f = [] { return std::make_unique<TConsultaCEP>(); };
    return f;
}

TFrmBuscaEnd::TFrmBuscaEnd(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmBuscaEnd"));
    setWindowTitle(QStringLiteral("Pesquisa de Endereço"));
    resize(700, 420);
    CdsEndereco.Name = QStringLiteral("CdsEndereco");
    CdsEndereco.addFieldDef(QStringLiteral("CEP"), ftString, 10);
    CdsEndereco.addFieldDef(QStringLiteral("ENDERECO"), ftString, 50);
    CdsEndereco.addFieldDef(QStringLiteral("CIDADE"), ftString, 30);
    CdsEndereco.addFieldDef(QStringLiteral("BAIRRO"), ftString, 30);
    CdsEndereco.addFieldDef(QStringLiteral("UF"), ftString, 2);
    CdsEndereco.CreateDataSet();

    auto *lay = new QVBoxLayout(this);
    auto *opcao = new QGroupBox(QStringLiteral(" Opção "), this);
    opcao->setObjectName(QStringLiteral("RadioOpcao"));
    auto *ol = new QHBoxLayout(opcao);
    RadioOpcao = new QButtonGroup(opcao);
    auto *r0 = new QRadioButton(QStringLiteral("0 - Por Cep"), opcao);
    r0->setObjectName(QStringLiteral("RadioOpcao_0"));
    auto *r1 = new QRadioButton(QStringLiteral("1 - Por Logradouro"), opcao);
    r1->setObjectName(QStringLiteral("RadioOpcao_1"));
    RadioOpcao->addButton(r0, 0);
    RadioOpcao->addButton(r1, 1);
    r0->setChecked(true);
    ol->addWidget(r0);
    ol->addWidget(r1);
    lay->addWidget(opcao);
    auto *f = new QFormLayout;
    LbLocalizar = new QLabel(QStringLiteral("CEP"), this);
    EdLocalizar = new QLineEdit(this);
    EdLocalizar->setObjectName(QStringLiteral("EdLocalizar"));
    EdtUF = new QLineEdit(this);
    EdtUF->setObjectName(QStringLiteral("EdtUF"));
    EdtUF->setMaxLength(2);
    EdNumRegistro = new QLineEdit(QStringLiteral("10"), this);
    EdNumRegistro->setObjectName(QStringLiteral("EdNumRegistro"));
    f->addRow(LbLocalizar, EdLocalizar);
    f->addRow(QStringLiteral("UF"), EdtUF);
    f->addRow(QStringLiteral(" Registros "), EdNumRegistro);
    lay->addLayout(f);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_modelo = new DataSetModel(&CdsEndereco, this);
    DBGrid1->setModel(m_modelo);
    // Moves the dataset's cursor with the grid's selection; escolhe reads the cursor's row, so
    // without this it would not follow the user's choice.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        if (i.isValid())
            m_modelo->setCurrentRow(i.row());
    });
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { executa([this] { escolhe(); }); });
    lay->addWidget(DBGrid1, 1);
    LbServico = new QLabel(this);
    LbServico->setObjectName(QStringLiteral("LbServico"));
    LbServico->setWordWrap(true);
    LbServico->setStyleSheet(QStringLiteral("color: #a51d2d; font-weight: bold;"));
    LbServico->hide();
    lay->addWidget(LbServico);
    auto *rodape = new QLabel(QStringLiteral("F2 - Pesquisar    F10 - Encerrar"), this);
    lay->addWidget(rodape);
    // The signal comes twice per change, once for the button going off and once for the one going
    // on; only the second sets the label.
    connect(RadioOpcao, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            LbLocalizar->setText(id == 0 ? QStringLiteral("CEP") : QStringLiteral("Logradouro"));
    });
    criaAcao(QStringLiteral("ActPesquisar"), QStringLiteral("F2 - Pesquisar"), QKeySequence(Qt::Key_F2),
             [this] { Pesquisar(); });
    criaAcao(QStringLiteral("ActEncerrar"), QStringLiteral("F10 - Encerrar"), QKeySequence(Qt::Key_F10),
             [this] { close(); });
    EdLocalizar->installEventFilter(this);
}

// CdsEndereco is a member and is destroyed before Qt deletes the child objects. The model pointing
// at it is therefore detached and deleted here, while the dataset still exists.
TFrmBuscaEnd::~TFrmBuscaEnd()
{
    DBGrid1->setModel(nullptr);
    delete m_modelo;
}

void TFrmBuscaEnd::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    if (!criaCliente()()->ligado()) {
        LbServico->setText(TConsultaCEP::MensagemDesligado());
        LbServico->show();
    }
    EdLocalizar->setFocus();
}

bool TFrmBuscaEnd::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving a filled search box in postal-code mode starts the search by itself. Switching to
    // another window or opening a popup also takes the focus away, but does not count as leaving.
    if (watched == EdLocalizar && event->type() == QEvent::FocusOut && RadioOpcao->checkedId() == 0
        && !EdLocalizar->text().trimmed().isEmpty()) {
        const auto r = static_cast<QFocusEvent *>(event)->reason();
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            executa([this] { Pesquisar(); });
    }
    return TFrmPadrao::eventFilter(watched, event);
}

void TFrmBuscaEnd::Pesquisar()
{
    // The old rows go first, so a search that stops or finds nothing leaves an empty grid.
    CdsEndereco.EmptyDataSet();
    if (RadioOpcao->checkedId() == 1 && EdtUF->text().trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("É necessário informar a UF!!!"));
        throw EAbort();
    }
    std::unique_ptr<TConsultaCEP> cliente = criaCliente()();
    if (RadioOpcao->checkedId() == 0) {
        sCEP = EdLocalizar->text();
        // Cleared before the query, so an exception from it cannot leave the previous address
        // beside the new code.
        sUF.clear();
        sCidade.clear();
        sBairro.clear();
        sEndereco.clear();
        const EnderecoCEP e = cliente->ConsultarCEP(sUsuario, sSenha, sCEP);
        sEndereco = e.endereco;
        sBairro = e.bairro;
        sCidade = e.cidade;
        sUF = e.uf;
        // The street decides whether there is a row: an answer without one adds nothing to the
        // grid, although district, city and state keep what came back.
        if (!sEndereco.isEmpty()) {
            CdsEndereco.Append();
            CdsEndereco.FieldByName(QStringLiteral("CEP")).setAsString(sCEP);
            CdsEndereco.FieldByName(QStringLiteral("ENDERECO")).setAsString(sEndereco);
            CdsEndereco.FieldByName(QStringLiteral("BAIRRO")).setAsString(sBairro);
            CdsEndereco.FieldByName(QStringLiteral("CIDADE")).setAsString(sCidade);
            CdsEndereco.FieldByName(QStringLiteral("UF")).setAsString(sUF);
            CdsEndereco.Post();
        }
    } else {
        const QString texto = cliente->LogradourosPorNome(EdLocalizar->text(), EdtUF->text(), EdNumRegistro->text());
        if (texto.trimmed().isEmpty()) {
            ShowWarning(QStringLiteral("Não foram encontrado dados com as informações passadas!!!"));
        } else {
            leLogradouros(texto);
        }
    }
    if (CdsEndereco.rowCount() > 0)
        DBGrid1->setCurrentIndex(m_modelo->index(0, 0));
    DBGrid1->setFocus();
}

// Reads the text one character at a time. "01001000 - Rua A - Centro - Santos - SP" gives four
// fields closed by a '-', and the end of the line closes the fifth, "SP". The row is posted after
// the fifth field and the counter returns to 1.
void TFrmBuscaEnd::leLogradouros(const QString &texto)
{
    // One field text and one counter, carried from line to line: a '-' ends a field.
    QString campo;
    int contador = 1;
    // Field n (1 to 5) picks the column name. Code and state are trimmed; the middle fields lose
    // exactly one character at each end, so " Rua A " (7 characters) becomes the 5 of "Rua A" and
    // inner spaces stay.
    const auto grava = [&](int n, const QString &t) {
        static const char *const nomes[] = {"CEP", "ENDERECO", "BAIRRO", "CIDADE", "UF"};
        QString v = t;
        if (n == 1 || n == 5)
            v = v.trimmed();
        else
            v = v.mid(1, v.size() - 2);
        CdsEndereco.FieldByName(QLatin1String(nomes[n - 1])).setAsString(v);
    };
    const QStringList linhas = texto.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &linha : linhas) {
        for (const QChar c : linha) {
            // The row is opened by the first character of a record, so blank lines create none.
            if (CdsEndereco.State() != dsInsert)
                CdsEndereco.Append();
            if (c != QLatin1Char('-')) {
                campo += c;
                continue;
            }
            grava(contador, campo);
            campo.clear();
            if (++contador > 5) {
                CdsEndereco.Post();
                contador = 1;
            }
        }
        // A record whose state ends the line without a final '-'.
        if (contador == 5 && !campo.isEmpty() && CdsEndereco.State() == dsInsert) {
            grava(5, campo);
            CdsEndereco.Post();
            campo.clear();
            contador = 1;
        }
    }
    // Text that ends in the middle of a record leaves an open row, which is dropped instead of
    // stored half filled.
    if (CdsEndereco.State() == dsInsert)
        CdsEndereco.Cancel();
}

void TFrmBuscaEnd::escolhe()
{
    if (CdsEndereco.IsEmpty())
        return;
    sEndereco = CdsEndereco.FieldByName(QStringLiteral("ENDERECO")).AsString();
    sBairro = CdsEndereco.FieldByName(QStringLiteral("BAIRRO")).AsString();
    sCidade = CdsEndereco.FieldByName(QStringLiteral("CIDADE")).AsString();
    sUF = CdsEndereco.FieldByName(QStringLiteral("UF")).AsString();
    sCEP = CdsEndereco.FieldByName(QStringLiteral("CEP")).AsString();
    accept();
}

bool TFrmBuscaEnd::keyPreview(QKeyEvent *e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    // Enter on the grid chooses the current row; elsewhere it gets the common Enter handling.
    if (focusWidget() == DBGrid1) {
        escolhe();
        return true;
    }
    return ProcessaTeclaEnter(this, e);
}
