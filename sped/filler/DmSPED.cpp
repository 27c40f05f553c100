/*
 * Keeps the SPED settings between config.ini and the code that fills the declaration, and owns the
 * filler for as long as the module lives. LeIni copies keys of three sections into public fields;
 * GravaIni writes back a small part of them: layout version, activity indicator, revenue code and
 * accountant. The overloads without an argument both use config.ini beside the program, so what
 * one writes the other reads. The global DmSPED is cleared when the object it points to is
 * destroyed.
 */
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
    // The filler was created on *m_efd, so it goes first: m_efd is a member and is freed only
    // after this body ends.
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
    sCOD_VER = ini.ReadInteger(S, QStringLiteral("COD_VER"), -1);
    sCOD_FIN = ini.ReadInteger(S, QStringLiteral("COD_FIN"), 0);
    sPERFIL = ini.ReadInteger(S, QStringLiteral("PERFIL"), 0);
    sINDICADOR = ini.ReadInteger(S, QStringLiteral("INDICADOR"), -1);
    sBUF_LINHA = ini.ReadString(S, QStringLiteral("BUF_LINHA"), QStringLiteral("1000"));
    sBUF_NOTA = ini.ReadString(S, QStringLiteral("BUF_NOTA"), QStringLiteral("1000"));
    sNOTA = ini.ReadString(S, QStringLiteral("NOTA"), QStringLiteral("10"));
    sPATH = ini.ReadString(S, QStringLiteral("PATH"), QStringLiteral("C:\\"));
    sCodRec = ini.ReadString(S, QStringLiteral("CODREC"), QString());
    sTruncado = ini.ReadBool(S, QStringLiteral("TRUNCADO"), false);
    sExibeEFD = ini.ReadBool(S, QStringLiteral("EXIBE_EFD"), true);
    sExibeCont = ini.ReadBool(S, QStringLiteral("EXIBE_CONT"), true);
    const auto c = [&](const char *k) { return ini.ReadString(S, QStringLiteral("CONTADOR_") + QLatin1String(k), QString()).trimmed(); };
    // Filled by position, so this order has to match the field order of TContabilista. COD_MUN
    // goes through toInt, which gives 0 for an empty or non-numeric text.
    sContabilista = {c("NOME"), c("CPF"), c("CRC"), c("CNPJ"), c("CEP"), c("ENDERECO"), c("NUM"), c("COMPL"),
                     c("BAIRRO"), c("FONE"), c("FAX"), c("EMAIL"), c("COD_MUN").toInt()};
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

void TDmSPED::GravaIni() const
{
    GravaIni(Paths::besideProgram(QStringLiteral("config.ini")));
}

void TDmSPED::GravaIni(const QString &arquivo) const
{
    IniFile ini(arquivo);
    const QString S = QStringLiteral("SPED");
    // A negative version means the one in force for the period; with the key deleted, LeIni falls
    // back to its default of -1.
    if (sCOD_VER < 0)
        ini.DeleteKey(S, QStringLiteral("COD_VER"));
    else
        ini.WriteInteger(S, QStringLiteral("COD_VER"), sCOD_VER);
    // A negative indicator means not given, and the key in the file then stays as it was.
    if (sINDICADOR >= 0)
        ini.WriteInteger(S, QStringLiteral("INDICADOR"), sINDICADOR);
    ini.WriteString(S, QStringLiteral("CODREC"), sCodRec.trimmed());
    const TContabilista &k = sContabilista;
    const auto w = [&](const char *nome, const QString &v) {
        ini.WriteString(S, QStringLiteral("CONTADOR_") + QLatin1String(nome), v.trimmed());
    };
    w("NOME", k.NOME);
    w("CPF", k.CPF);
    w("CRC", k.CRC);
    w("CNPJ", k.CNPJ);
    w("CEP", k.CEP);
    w("ENDERECO", k.ENDERECO);
    w("NUM", k.NUM);
    w("COMPL", k.COMPL);
    w("BAIRRO", k.BAIRRO);
    w("FONE", k.FONE);
    w("FAX", k.FAX);
    w("EMAIL", k.EMAIL);
    // Zero is written as an empty text, which LeIni reads back as 0.
    w("COD_MUN", k.COD_MUN > 0 ? QString::number(k.COD_MUN) : QString());
    ini.UpdateFile();
}
