/*
 * Edits the SPED settings held in TDmSPED. The constructor copies the settings into the fields,
 * taking the accountant from the company's row when the settings name none. Nothing goes back
 * until grava(), which fills the settings in memory, tries to save them with GravaIni and accepts
 * the dialog. Combo positions stand for stored numbers, so the order of the items must match
 * between loading and saving.
 */
#include "app/FrmDadosSPED.h"

#include "data/DataSet.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "sped/efd/VURiEFDTipos.h"
#include "sped/efd/VURiEFDVersoes.h"
#include "sped/filler/DmSPED.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Yields an empty string when the dataset is closed or has no row, or when the column is not
// found, so a missing accountant row just leaves the fields blank.
QString daLinha(DataSet &ds, const char *nome)
{
    Field *f = ds.Active() && !ds.IsEmpty() ? ds.FindField(QString::fromLatin1(nome)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

} // namespace

TFrmDadosSPED::TFrmDadosSPED(TDmSPED &dm, DataSet &contador, QWidget *parent) : TFrmPadrao(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("FrmDadosSPED"));
    setWindowTitle(QStringLiteral("Dados do arquivo do SPED"));
    auto *lay = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    lay->addLayout(form);

    CbxAtividade = new QComboBox(this);
    CbxAtividade->setObjectName(QStringLiteral("CbxAtividade"));
    CbxAtividade->addItems({QStringLiteral("0 - Industrial ou equiparado a industrial"), QStringLiteral("1 - Outros")});
    // Only 0 and 1 match an item. Any other stored number shows no choice, and saving without
    // choosing stores -1.
    CbxAtividade->setCurrentIndex(dm.sINDICADOR == 0 || dm.sINDICADOR == 1 ? dm.sINDICADOR : -1);
    form->addRow(QStringLiteral("Atividade:"), CbxAtividade);

    CbxVersao = new QComboBox(this);
    CbxVersao->setObjectName(QStringLiteral("CbxVersao"));
    // This first item shifts the versions by one: version 0 is at index 1, and grava() subtracts 1
    // to get 0 back. Index 0 is saved as -1, which means the version in force for the period.
    CbxVersao->addItem(QStringLiteral("A vigente no período"));
    for (int v = 0; v <= int(EfdVersoes::kUltimaVersao); ++v)
        CbxVersao->addItem(CodVerToStr(TVURiCodVer(v)));
    // A number outside the known versions falls back to the first item instead of leaving the box
    // blank.
    CbxVersao->setCurrentIndex(dm.sCOD_VER >= 0 && dm.sCOD_VER <= int(EfdVersoes::kUltimaVersao) ? dm.sCOD_VER + 1 : 0);
    form->addRow(QStringLiteral("Versão do leiaute:"), CbxVersao);

    ChkInventario = new QCheckBox(QStringLiteral("Declarar o estoque do último dia como inventário (H005/H010)"), this);
    ChkInventario->setObjectName(QStringLiteral("ChkInventario"));
    ChkInventario->setChecked(dm.sInventario);
    form->addRow(QString(), ChkInventario);

    EdtCodRec = new QLineEdit(dm.sCodRec, this);
    EdtCodRec->setObjectName(QStringLiteral("EdtCodRec"));
    form->addRow(QStringLiteral("Código de receita do ICMS:"), EdtCodRec);

    // The settings' accountant, or the company's accountant row when the settings name none.
    const bool doIni = !dm.sContabilista.NOME.isEmpty();
    const TContabilista &k = dm.sContabilista;
    // The source is chosen once for the whole accountant, not field by field: if the settings have
    // a name but no CPF, the CPF stays blank even when the company's row has one. This avoids
    // mixing two people's data.
    const auto campo = [&](QLineEdit *&e, const char *nome, const QString &rotulo, const QString &ini,
                           const char *coluna) {
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nome));
        e->setText(doIni ? ini : daLinha(contador, coluna));
        form->addRow(rotulo, e);
    };
    campo(EdtNome, "EdtNome", QStringLiteral("Contabilista:"), k.NOME, "CONTABILIDADE");
    campo(EdtCPF, "EdtCPF", QStringLiteral("CPF do contabilista:"), k.CPF, "CPF_CONTADOR");
    campo(EdtCRC, "EdtCRC", QStringLiteral("CRC:"), k.CRC, "CRC_CONTADOR");
    campo(EdtCNPJ, "EdtCNPJ", QStringLiteral("CNPJ do escritório:"), k.CNPJ, "CNPJ");
    campo(EdtCEP, "EdtCEP", QStringLiteral("CEP:"), k.CEP, "CEP");
    campo(EdtEndereco, "EdtEndereco", QStringLiteral("Endereço:"), k.ENDERECO, "ENDERECO");
    campo(EdtNumero, "EdtNumero", QStringLiteral("Número:"), k.NUM, "END_NUM");
    campo(EdtBairro, "EdtBairro", QStringLiteral("Bairro:"), k.BAIRRO, "BAIRRO");
    campo(EdtFone, "EdtFone", QStringLiteral("Telefone:"), k.FONE, "FONE");
    campo(EdtEmail, "EdtEmail", QStringLiteral("E-mail:"), k.EMAIL, "EMAIL");
    // A code of 0 means none and is shown as blank, not as "0".
    campo(EdtCodMun, "EdtCodMun", QStringLiteral("Município do contabilista (IBGE):"),
          k.COD_MUN > 0 ? QString::number(k.COD_MUN) : QString(), "COD_MUNICIPIO");

    auto *botoes = new QHBoxLayout();
    botoes->addStretch();
    BtnOk = new QPushButton(QStringLiteral("&Gravar"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    botoes->addWidget(BtnOk);
    botoes->addWidget(BtnCancelar);
    lay->addLayout(botoes);
    connect(BtnOk, &QPushButton::clicked, this, [this] { executa([this] { grava(); }); });
    // Cancel needs no undo, because the fields are copied to the settings only in grava().
    connect(BtnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmDadosSPED::grava()
{
    m_dm.sINDICADOR = CbxAtividade->currentIndex();
    m_dm.sCOD_VER = CbxVersao->currentIndex() - 1;
    m_dm.sInventario = ChkInventario->isChecked();
    m_dm.sCodRec = EdtCodRec->text().trimmed();
    // Built afresh and assigned whole, so any member not filled below takes the default of
    // TContabilista, not its earlier value.
    TContabilista k;
    k.NOME = EdtNome->text().trimmed();
    k.CPF = EdtCPF->text().trimmed();
    k.CRC = EdtCRC->text().trimmed();
    k.CNPJ = EdtCNPJ->text().trimmed();
    k.CEP = EdtCEP->text().trimmed();
    k.ENDERECO = EdtEndereco->text().trimmed();
    k.NUM = EdtNumero->text().trimmed();
    k.BAIRRO = EdtBairro->text().trimmed();
    k.FONE = EdtFone->text().trimmed();
    k.EMAIL = EdtEmail->text().trimmed();
    // toInt() returns 0 for blank or non-numeric text, the same 0 that the constructor shows as
    // blank.
    k.COD_MUN = EdtCodMun->text().trimmed().toInt();
    m_dm.sContabilista = k;
    // The settings in memory are already changed at this point, so a failed save loses only their
    // persistence.
    try {
        m_dm.GravaIni();
    } catch (const std::exception &) {
        ShowWarning(QStringLiteral("Não foi possível gravar as configurações do SPED em config.ini; elas valem só "
                                   "para este arquivo."));
    }
    // Reached after a failed save as well, so the caller sees an accepted dialog and can go on
    // with the values in memory.
    accept();
}
