#include "sped/filler/DmSPED.h"

#include "platform/IniFile.h"
#include "sped/efd/VURiSPEDFiscal.h"
#include "platform/Paths.h"

TDmSPED *DmSPED = nullptr;

TDmSPED::TDmSPED() : m_efd(std::make_unique<TVURiSPEDFiscal>())
{
    oSpedEFD = TSPED_EFD::CrieInstancia(*m_efd);
}

TDmSPED::~TDmSPED()
{
    if (oSpedEFD)
        oSpedEFD->DestruaInstancia();
    if (DmSPED == this)
        DmSPED = nullptr;
}

void TDmSPED::LeIni()
{
    LeIni(Paths::besideProgram(QStringLiteral("config.ini")));
}

void TDmSPED::LeIni(const QString &arquivo)
{
    const IniFile ini(arquivo);
    const QString S = QStringLiteral("SPED"), PC = QStringLiteral("SPEDPC"), RA = QStringLiteral("REGIME_APURACAO");
    sCOD_VER = ini.ReadInteger(S, QStringLiteral("COD_VER"), 0);
    sCOD_FIN = ini.ReadInteger(S, QStringLiteral("COD_FIN"), 0);
    sPERFIL = ini.ReadInteger(S, QStringLiteral("PERFIL"), 0);
    sINDICADOR = ini.ReadInteger(S, QStringLiteral("INDICADOR"), 0);
    sBUF_LINHA = ini.ReadString(S, QStringLiteral("BUF_LINHA"), QStringLiteral("1000"));
    sBUF_NOTA = ini.ReadString(S, QStringLiteral("BUF_NOTA"), QStringLiteral("1000"));
    sNOTA = ini.ReadString(S, QStringLiteral("NOTA"), QStringLiteral("10"));
    sPATH = ini.ReadString(S, QStringLiteral("PATH"), QStringLiteral("C:\\"));
    sCodRec = ini.ReadString(S, QStringLiteral("CODREC"), QString());
    sTruncado = ini.ReadBool(S, QStringLiteral("TRUNCADO"), false);
    sExibeEFD = ini.ReadBool(S, QStringLiteral("EXIBE_EFD"), true);
    sExibeCont = ini.ReadBool(S, QStringLiteral("EXIBE_CONT"), true);
    sCOD_VERPC = ini.ReadInteger(PC, QStringLiteral("COD_VERPC"), 0);
    sSitEspecial = ini.ReadInteger(PC, QStringLiteral("SITESPECIAL"), 0);
    sIndicadorPC = ini.ReadInteger(PC, QStringLiteral("INDICADORPC"), 0);
    sTpEscrituracao = ini.ReadInteger(PC, QStringLiteral("TPESCRITURACAO"), 0);
    sEscrituracao = ini.ReadInteger(PC, QStringLiteral("ESCRITURACAO"), 0);
    sNatureza = ini.ReadInteger(PC, QStringLiteral("NATUREZA"), 0);
    sIncidencia = ini.ReadInteger(RA, QStringLiteral("INCIDENCIA"), 0);
    sAproCred = ini.ReadInteger(RA, QStringLiteral("APROPRIACRED"), 0);
    sContrApur = ini.ReadInteger(RA, QStringLiteral("CONTROLEAPUR"), 0);
    sEscrApur = ini.ReadInteger(RA, QStringLiteral("ESCRITURAAPUR"), 0);
}
