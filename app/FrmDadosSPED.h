#pragma once
#include "app/FrmPadrao.h"
#include "sped/filler/Rotinas_EFD.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TDmSPED;
class DataSet;

// The SPED file's own data, asked where the file is chosen: the activity of record 0000, the
// layout version, whether the file declares an inventory, the state's revenue code of the ICMS
// due (E116) and the accountant of record 0100. Confirmed, they go to the SPED settings.
class TFrmDadosSPED : public TFrmPadrao
{
    Q_OBJECT
public:
    // The accountant row fills the fields the settings leave empty.
    TFrmDadosSPED(TDmSPED &dm, DataSet &contador, QWidget *parent = nullptr);

    QComboBox *CbxAtividade = nullptr, *CbxVersao = nullptr;
    QCheckBox *ChkInventario = nullptr;
    QLineEdit *EdtCodRec = nullptr, *EdtNome = nullptr, *EdtCPF = nullptr, *EdtCRC = nullptr, *EdtCNPJ = nullptr, *EdtCEP = nullptr,
              *EdtEndereco = nullptr, *EdtNumero = nullptr, *EdtBairro = nullptr, *EdtFone = nullptr,
              *EdtEmail = nullptr, *EdtCodMun = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancelar = nullptr;

private:
    void grava();
    TDmSPED &m_dm;
};
