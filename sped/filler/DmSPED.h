#pragma once
// The SPED settings of config.ini ([SPED], [SPEDPC], [REGIME_APURACAO]) and the EFD filler that
// lives as long as the module. The module never writes config.ini.
#include "sped/filler/Rotinas_EFD.h"

#include <QString>
#include <memory>

class TVURiSPEDFiscal;

class TDmSPED
{
public:
    TDmSPED();
    ~TDmSPED();
    TDmSPED(const TDmSPED &) = delete;
    TDmSPED &operator=(const TDmSPED &) = delete;

    // config.ini beside the program; a missing file or key gives the defaults.
    void LeIni();
    void LeIni(const QString &arquivo);

    // The settings the fiscal menu's SPED form edits ([SPED] COD_VER, INDICADOR, CODREC, CONTADOR_*),
    // written back to the same file; the other keys are left as they are.
    void GravaIni() const;
    void GravaIni(const QString &arquivo) const;

    TVURiSPEDFiscal &VURiSPEDFiscal1() { return *m_efd; }
    TSPED_EFD *oSpedEFD = nullptr;

    // sCOD_VER -1: the layout version in force for the period; sINDICADOR -1: not given yet.
    int sCOD_VER = -1, sCOD_FIN = 0, sPERFIL = 0, sINDICADOR = -1;
    // The accountant of the file (keys CONTADOR_* of [SPED]); empty when not given.
    TContabilista sContabilista;
    // Whether this file declares the stock at the period's end as an inventory (H005/H010): asked
    // by the SPED form for each file, never kept.
    bool sInventario = false;
    // The state's revenue code of the ICMS due (E116 COD_REC); a period with ICMS to pay needs it.
    QString sCodRec;
    QString sBUF_LINHA, sBUF_NOTA, sNOTA, sPATH;
    bool sTruncado = false, sExibeEFD = false, sExibeCont = false;
    int sCOD_VERPC = 0, sSitEspecial = 0, sIndicadorPC = 0, sTpEscrituracao = 0, sEscrituracao = 0, sNatureza = 0;
    int sIncidencia = 0, sAproCred = 0, sContrApur = 0, sEscrApur = 0;

private:
    std::unique_ptr<TVURiSPEDFiscal> m_efd;
};

// The program's one instance (created at start-up after the main data module).
extern TDmSPED *DmSPED;
