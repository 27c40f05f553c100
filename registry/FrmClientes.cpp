/*
 * Searches the contacts by code or by the start of the name and shows the result in a grid. Run
 * through Seleciona it is a picker: choosing a row stores its id and closes the dialog. Otherwise
 * it serves to add, change, delete and print customers, and the search runs again after the
 * customer form closes or a delete succeeds. CdsConsulta holds the result, and its current row is
 * the customer that is chosen, changed or deleted.
 */
#include "registry/FrmClientes.h"

#include "app/LibraryForms.h"
#include "data/DataSetModel.h"
#include "data/DmClientes.h"
#include "data/Library.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "registry/Cadastros.h"
#include "registry/FrmCadastroCliente.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

TFrmClientes::TFrmClientes(QWidget *parent) : TFrmConsPadrao(parent)
{
    setObjectName(QStringLiteral("FrmClientes"));
    setWindowTitle(QStringLiteral("Consulta de Clientes"));
    resize(860, 480);
    connect(GridDados, &QTableView::doubleClicked, this, [this] { executa([this] { escolhe(); }); });
}

// Returns 0 when the list is closed without a choice, because sCodCli is set in escolhe and
// nowhere else here.
int TFrmClientes::Seleciona(QWidget *parent)
{
    TFrmClientes f(parent);
    f.sApenasConsulta = true;
    f.exec();
    return f.sCodCli;
}

bool TFrmClientes::keyPreview(QKeyEvent *e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    // Enter on the grid is consumed even outside selection mode, where escolhe does nothing.
    if (focusWidget() == GridDados) {
        escolhe();
        return true;
    }
    // Enter in the search box (or on its button) searches, as the button does.
    if (focusWidget() == EdtLocalizar || focusWidget() == SbLocalizar) {
        ActLocalizar->trigger();
        return true;
    }
    return ProcessaTeclaEnter(this, e);
}

void TFrmClientes::ActLocalizarExecute()
{
    CdsConsulta.Close();
    QStringList sql{QStringLiteral("select contato.id,contato.nome,contato.cnpj_cpf,"),
                    QStringLiteral("contato.cidade_end,contato.uf_end,contato.telefone,"),
                    QStringLiteral("contato.ativo, contato.tipo_contato from contato")};
    const QString tipo = CbxTipoPesq->currentText();
    int id = 0;
    if (tipo == QStringLiteral("Código")) {
        id = StrToInt(EdtLocalizar->text());
        sql << QStringLiteral("where contato.id = :pOpcao");
    } else if (tipo == QStringLiteral("Descrição")) {
        // The match is on the beginning of the name: MAR finds MARIA but not ANA MARIA. A search
        // type other than these two adds no condition and lists all contacts.
        sql << QStringLiteral("where contato.nome starting with cast(:pOpcao as varchar(400))");
    }
    sql << QStringLiteral("order by contato.nome");
    CdsConsulta.SQL = sql;
    // The parameters belong to the SQL text, so the old ones are cleared and the new text is read
    // before ParamByName looks for pOpcao.
    CdsConsulta.params().Clear();
    CdsConsulta.FetchParams();
    if (tipo == QStringLiteral("Código"))
        CdsConsulta.ParamByName(QStringLiteral("pOpcao")).setAsInteger(id);
    else if (tipo == QStringLiteral("Descrição")) {
        CdsConsulta.ParamByName(QStringLiteral("pOpcao")).setAsString(EdtLocalizar->text());
    }
    CdsConsulta.Open();
    DataConsulta->setDataSet(&CdsConsulta);
    // With the grid focused and its first row current, one more Enter picks that row in selection
    // mode.
    GridDados->setFocus();
    if (!CdsConsulta.IsEmpty())
        GridDados->setCurrentIndex(DataConsulta->index(0, 0));
}

void TFrmClientes::escolhe()
{
    if (!CdsConsulta.Active() || CdsConsulta.IsEmpty() || !sApenasConsulta)
        return;
    sCodCli = CdsConsulta.FieldByName(QStringLiteral("ID")).AsInteger();
    accept();
}

void TFrmClientes::abreCadastro(int id)
{
    {
        // The inner block destroys the form before the list is activated and searched again.
        TFrmCadastroCliente f(this);
        f.sIDCliente = id;
        f.exec();
    }
    // The form and its question gone, the keys come back here (a window manager may leave the
    // focus nowhere after two modal windows close).
    activateWindow();
    ActLocalizarExecute();
}

void TFrmClientes::ActNovoExecute()
{
    abreCadastro(0);
}

void TFrmClientes::ActAlterarExecute()
{
    if (CdsConsulta.Active() && !CdsConsulta.IsEmpty())
        abreCadastro(CdsConsulta.FieldByName(QStringLiteral("ID")).AsInteger());
}

void TFrmClientes::ActExcluirExecute()
{
    if (!CdsConsulta.Active() || CdsConsulta.IsEmpty())
        return;
    const int id = CdsConsulta.FieldByName(QStringLiteral("ID")).AsInteger();
    if (!ConfirmaMensagem(QStringLiteral("Confirma a exclusão do cliente selecionado?")))
        return;
    if (Cadastros::ExcluiCliente(id))
        ActLocalizarExecute();
}

void TFrmClientes::ActImprimirExecute()
{
    // These field names must be among the columns selected in ActLocalizarExecute, since the
    // report is given CdsConsulta.
    const std::vector<Cadastros::ColunaRelatorio> colunas = {
        {QStringLiteral("Código"), QStringLiteral("ID"), 8, true},
        {QStringLiteral("Nome do Cliente"), QStringLiteral("NOME"), 40},
        {QStringLiteral("Documento"), QStringLiteral("CNPJ_CPF"), 18},
        {QStringLiteral("Telefone"), QStringLiteral("TELEFONE"), 14},
    };
    // The report handler may be unset, and printing then does nothing.
    if (Cadastros::exibeRelatorio())
        Cadastros::exibeRelatorio()(QStringLiteral("Relatorio de Clientes"), colunas, CdsConsulta);
}
