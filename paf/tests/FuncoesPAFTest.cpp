#include "paf/FuncoesPAFECF.h"

#include "data/Library.h"
#include "data/LibraryText.h"
#include "paf/VURiEAD.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "testing/FbTestDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class FuncoesPAFTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        CriaDataSetMapaBicos();
    }
    QString ini() const { return TFuncoesPAF::ArquivoINI(); }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
};

TEST_F(FuncoesPAFTest, MissingFileGivesTheDocumentedDefaultsAndTheDatabasePrinter)
{
    exec("insert into config_pdv (id, porta, modelo, baudrate, databits, parity, stopbits, handshaking, hardflow, "
         "softflow) values (1, 'COM4', 13, 115200, 7, 1, 2, 0, 0, 1)");
    TFuncoesPAF paf;
    paf.LeArquivoINI();
    EXPECT_TRUE(paf.gDAVPV && paf.gPosto && paf.gRestaurante);
    EXPECT_EQ(paf.gGT, "0");
    EXPECT_EQ(paf.gSerial, "");
    // The printer comes from config_pdv, everything else from the documented defaults.
    EXPECT_EQ(paf.gPortaECF, "COM4");
    EXPECT_EQ(paf.gModeloECF, 13);
    EXPECT_EQ(paf.gBaudRateECF, 115200);
    EXPECT_FALSE(paf.gHardFlowECF);
    EXPECT_TRUE(paf.gSoftFlowECF);
    EXPECT_EQ(paf.gDecimais, 2);
    EXPECT_EQ(paf.gMascaraDec, "###,###,###,##0.00");
    EXPECT_EQ(paf.gFormatoDec, "0.00");
    EXPECT_EQ(paf.gAbastCupom, 2);
    EXPECT_EQ(paf.gNumDigito, 5);
    EXPECT_TRUE(paf.sTEFViaUnica);
    EXPECT_TRUE(paf.gVerEstadoECF);

    // What the application shell then writes carries those values, not zeros.
    paf.gPortaECF = "003";
    paf.gCaixa = "001";
    paf.GravaArqINI("0", "0,00", "", 2);
    const IniFile f(ini());
    EXPECT_EQ(f.ReadString("GERAL", "DECIMAIS", "?"), "2");
    EXPECT_EQ(f.ReadString("GERAL", "ABAST_CUPOM", "?"), "2");
    EXPECT_EQ(f.ReadString("TEF", "VIAS", "?"), "1");
    EXPECT_EQ(f.ReadString("TEF", "VERESTADOECF", "?"), "1");
    EXPECT_EQ(f.ReadString("PAFECF", "BaudRate", "?"), "115200");
    EXPECT_EQ(f.ReadString("GERAL", "DAVPV", "?"), "1");
    EXPECT_EQ(f.ReadString("TEF", "PathTEFDial", "?"), "C:\\Tef_Dial\\");

    TFuncoesPAF lido;
    lido.LeArquivoINI();
    EXPECT_EQ(lido.gSerial, "0");
    EXPECT_EQ(lido.gGT, "0,00");
    EXPECT_EQ(lido.gCaixa, "001");
    EXPECT_EQ(lido.gPortaECF, "003");
    EXPECT_EQ(lido.gDecimais, 2);
    EXPECT_EQ(lido.gMascaraDec, "###,###,###,##0.00");
}

TEST_F(FuncoesPAFTest, EveryKeyRoundTrips)
{
    TFuncoesPAF a;
    a.LeArquivoINI();   // missing file: defaults
    int n = 10;
    // Distinct values for every integer and flipped Booleans, so a swapped key shows.
    for (int *p : {&a.gModeloECF, &a.gBaudRateECF, &a.gDataBitsECF, &a.gParityECF, &a.gStopBitsECF,
                   &a.gHandShakingECF, &a.gModeloBal, &a.gHandShake, &a.gParity, &a.gStopBits, &a.gDataBits,
                   &a.gBaudRate, &a.gNumDigito, &a.gCartoes, &a.sContaCER, &a.sTipoTef, &a.gDecimais,
                   &a.gIndiceGerencial, &a.gIndiceIdentifica, &a.gIndiceParametro, &a.gIndiceAbastec,
                   &a.gIndiceEncerrante, &a.gIndiceNFCe, &a.gIndiceMesaAbr, &a.gIndiceConfMesa,
                   &a.gIndiceTransfMesa, &a.gIndiceAfericao, &a.gIndiceEstFisico, &a.gIndicePerdaCom,
                   &a.gIndiceRetCom, &a.gIndiceSemCom, &a.gIndicePerdaEst, &a.gIndiceDescontinua, &a.gAbastCupom})
        *p = n++;
    a.gDecimais = 4;
    for (bool *p : {&a.gHardFlowECF, &a.gSoftFlowECF, &a.gBalAtiva, &a.gTEF, &a.sTEFViaUnica, &a.gVerEstadoECF,
                    &a.gDAVPV, &a.gPosto, &a.gRestaurante, &a.gGerFechaCaixa, &a.gLXFechaCaixa, &a.gArqTXTDav,
                    &a.gTXTAutomatico})
        *p = !*p;
    int s = 0;
    for (QString *p : {&a.gPortaECF, &a.gCaixa, &a.gPathArqMenu, &a.gDINHEIRO, &a.gCARTAO, &a.gCHEQUE, &a.gNP,
                       &a.gCARNE, &a.gBOLETO, &a.gOUTROS, &a.gCONVENIO, &a.gPortaBal, &a.gDigito, &a.gPathTEF,
                       &a.gCodNacional, &a.gVLEnvio, &a.gVLResposta, &a.gUFAlternada})
        *p = QString("valor %1 ação").arg(s++);
    a.gValorSangria = 1234.5;
    QByteArray pub, priv;
    TVURiEAD().GerarChaves(pub, priv);
    a.gChavePub = QString::fromLatin1(pub);   // kept on one INI line, read back as PEM
    a.GravaArqINI("BE0912AB7X", "123456,78", "md5", 99);

    // The protected values are not kept in clear.
    const IniFile f(ini());
    EXPECT_NE(f.ReadString("PAFECF", "Serial", ""), "BE0912AB7X");
    EXPECT_EQ(f.ReadString("PAFECF", "Serial", ""), CriptografaTexto("BE0912AB7X", ChaveCriptografia()));
    EXPECT_EQ(f.ReadString("GERAL", "VALOR_SANGRIA", ""), "1234,5");
    EXPECT_FALSE(f.ValueExists("PAFECF", "MD5"));
    EXPECT_EQ(f.ReadString("BALANCA", "DATABITIS", ""), QString::number(a.gDataBits));

    TFuncoesPAF b;
    b.LeArquivoINI();
    EXPECT_EQ(b.gSerial, "BE0912AB7X");
    EXPECT_EQ(b.gGT, "123456,78");
    EXPECT_EQ(b.gModeloECF, a.gModeloECF);   // pModeloECF has no effect
    for (auto p : {&TFuncoesPAF::gModeloECF, &TFuncoesPAF::gBaudRateECF, &TFuncoesPAF::gDataBitsECF,
                   &TFuncoesPAF::gParityECF, &TFuncoesPAF::gStopBitsECF, &TFuncoesPAF::gHandShakingECF,
                   &TFuncoesPAF::gModeloBal, &TFuncoesPAF::gHandShake, &TFuncoesPAF::gParity,
                   &TFuncoesPAF::gStopBits, &TFuncoesPAF::gDataBits, &TFuncoesPAF::gBaudRate,
                   &TFuncoesPAF::gNumDigito, &TFuncoesPAF::gCartoes, &TFuncoesPAF::sContaCER,
                   &TFuncoesPAF::sTipoTef, &TFuncoesPAF::gDecimais, &TFuncoesPAF::gIndiceGerencial,
                   &TFuncoesPAF::gIndiceIdentifica, &TFuncoesPAF::gIndiceParametro, &TFuncoesPAF::gIndiceAbastec,
                   &TFuncoesPAF::gIndiceEncerrante, &TFuncoesPAF::gIndiceNFCe, &TFuncoesPAF::gIndiceMesaAbr,
                   &TFuncoesPAF::gIndiceConfMesa, &TFuncoesPAF::gIndiceTransfMesa, &TFuncoesPAF::gIndiceAfericao,
                   &TFuncoesPAF::gIndiceEstFisico, &TFuncoesPAF::gIndicePerdaCom, &TFuncoesPAF::gIndiceRetCom,
                   &TFuncoesPAF::gIndiceSemCom, &TFuncoesPAF::gIndicePerdaEst, &TFuncoesPAF::gIndiceDescontinua,
                   &TFuncoesPAF::gAbastCupom})
        EXPECT_EQ(b.*p, a.*p);
    for (auto p : {&TFuncoesPAF::gHardFlowECF, &TFuncoesPAF::gSoftFlowECF, &TFuncoesPAF::gBalAtiva,
                   &TFuncoesPAF::gTEF, &TFuncoesPAF::sTEFViaUnica, &TFuncoesPAF::gVerEstadoECF,
                   &TFuncoesPAF::gDAVPV, &TFuncoesPAF::gPosto, &TFuncoesPAF::gRestaurante,
                   &TFuncoesPAF::gGerFechaCaixa, &TFuncoesPAF::gLXFechaCaixa, &TFuncoesPAF::gArqTXTDav,
                   &TFuncoesPAF::gTXTAutomatico})
        EXPECT_EQ(b.*p, a.*p);
    for (auto p : {&TFuncoesPAF::gPortaECF, &TFuncoesPAF::gCaixa, &TFuncoesPAF::gPathArqMenu,
                   &TFuncoesPAF::gDINHEIRO, &TFuncoesPAF::gCARTAO, &TFuncoesPAF::gCHEQUE, &TFuncoesPAF::gNP,
                   &TFuncoesPAF::gCARNE, &TFuncoesPAF::gBOLETO, &TFuncoesPAF::gOUTROS, &TFuncoesPAF::gCONVENIO,
                   &TFuncoesPAF::gPortaBal, &TFuncoesPAF::gDigito, &TFuncoesPAF::gPathTEF,
                   &TFuncoesPAF::gCodNacional, &TFuncoesPAF::gVLEnvio, &TFuncoesPAF::gVLResposta,
                   &TFuncoesPAF::gUFAlternada})
        EXPECT_EQ(b.*p, a.*p);
    EXPECT_DOUBLE_EQ(b.gValorSangria, 1234.5);
    EXPECT_EQ(b.gChavePub, a.gChavePub);
    EXPECT_EQ(b.gMascaraDec, "###,###,###,####0.0000");
    EXPECT_EQ(b.gFormatoDec, "0.0000");
}

TEST_F(FuncoesPAFTest, PartialFileAndDecimals)
{
    struct Case { const char *decimais; const char *formato; const char *mascara; };
    const Case cases[] = {
        {"3", "0.000", "###,###,###,###0.000"},
        {"5", "0.00000", "###,###,###,#####0.00000"},
        {"6", "0.000000", "previous"},   // mask unchanged
        {"1", "0.0", "previous"},
        {"0", "0.", "previous"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.decimais);
        writeAll(ini(), QByteArray("[GERAL]\r\nDECIMAIS=") + c.decimais + "\r\n[PAFECF]\r\nCAIXA=002\r\n");
        TFuncoesPAF paf;
        paf.gMascaraDec = "previous";
        paf.LeArquivoINI();
        EXPECT_EQ(paf.gFormatoDec, c.formato);
        EXPECT_EQ(paf.gMascaraDec, c.mascara);
        // Keys the file lacks take their defaults.
        EXPECT_EQ(paf.gCaixa, "002");
        EXPECT_EQ(paf.gBaudRateECF, 9600);
        EXPECT_EQ(paf.gDataBitsECF, 8);
        EXPECT_EQ(paf.gHandShakingECF, 2);
        EXPECT_TRUE(paf.gHardFlowECF);
        EXPECT_EQ(paf.gCodNacional, "0");
        EXPECT_EQ(paf.gPathTEF, "C:\\Tef_Dial\\");
        EXPECT_FALSE(paf.gDAVPV);   // only a missing file switches the trades on
        EXPECT_EQ(paf.gAbastCupom, 2);
    }
}

TEST_F(FuncoesPAFTest, FileNameMatchesWhateverItsCase)
{
    EXPECT_EQ(TFuncoesPAF::ArquivoINI(), db->dir() + "/ArqVerifica.INI");   // the writer's spelling
    writeAll(db->dir() + "/arqverifica.ini", "[PAFECF]\r\nCAIXA=007\r\n");
    EXPECT_EQ(TFuncoesPAF::ArquivoINI(), db->dir() + "/arqverifica.ini");
    TFuncoesPAF paf;
    paf.LeArquivoINI();
    EXPECT_EQ(paf.gCaixa, "007");
}

TEST_F(FuncoesPAFTest, ProtectedValuesAreTrimmedOnTheRightSide)
{
    const quint8 k = ChaveCriptografia();
    IniFile f(ini());
    // Serial decoded first, then trimmed; GTECF trimmed first, then decoded.
    f.WriteString("PAFECF", "Serial", CriptografaTexto("SN123  ", k));
    f.WriteString("PAFECF", "GTECF", "\t" + CriptografaTexto("1500,00", k));
    TFuncoesPAF paf;
    paf.LeArquivoINI();
    EXPECT_EQ(paf.gSerial, "SN123");
    EXPECT_EQ(paf.gGT, "1500,00");
}

TEST_F(FuncoesPAFTest, NozzleMapFromThePostoSection)
{
    for (int i = 1; i <= 4; ++i)
        exec(QString("insert into bicos_abastec (id, bico_concentrador) values (%1, '0%1')").arg(i));
    const quint8 k = ChaveCriptografia();
    IniFile f(ini());
    const char *rows[][3] = {{"1", "1", "01"}, {"T", "2", "02"}, {"3", "B3", "03"}, {"4", "", "04"}};
    for (int i = 0; i < 4; ++i) {
        f.WriteString("POSTO", QString("TANQUE_%1").arg(i + 1), CriptografaTexto(rows[i][0], k));
        f.WriteString("POSTO", QString("BOMBA_%1").arg(i + 1), CriptografaTexto(rows[i][1], k));
        f.WriteString("POSTO", QString("BICO_%1").arg(i + 1), CriptografaTexto(rows[i][2], k));
    }
    gCdsMapaBicos->Append();
    gCdsMapaBicos->FieldByName("TANQUE").setAsInteger(9);
    gCdsMapaBicos->Post();

    TFuncoesPAF paf;
    paf.LeArquivoINI();
    DataSet &m = *gCdsMapaBicos;
    ASSERT_EQ(m.RecordCount(), 2);   // the old row is gone; "T" and "" hold no digit
    m.First();
    EXPECT_EQ(m.FieldByName("TANQUE").AsInteger(), 1);
    EXPECT_EQ(m.FieldByName("BICO").AsString(), "01");
    m.Next();
    EXPECT_EQ(m.FieldByName("TANQUE").AsInteger(), 3);
    EXPECT_EQ(m.FieldByName("BOMBA").AsInteger(), 3);
    EXPECT_EQ(m.FieldByName("BICO").AsString(), "03");

    // The nozzle map reads its section once, whatever the number of nozzles.
    const quint64 antes4 = IniFile::LeiturasDoDisco();
    paf.LeArquivoINI();
    const quint64 leituras4 = IniFile::LeiturasDoDisco() - antes4;
    f.BeginUpdate();
    for (int i = 5; i <= 40; ++i) {
        exec(QString("insert into bicos_abastec (id, bico_concentrador) values (%1, '%1')").arg(i));
        f.WriteString("POSTO", QString("TANQUE_%1").arg(i), CriptografaTexto("1", k));
        f.WriteString("POSTO", QString("BOMBA_%1").arg(i), CriptografaTexto("1", k));
        f.WriteString("POSTO", QString("BICO_%1").arg(i), CriptografaTexto(QString::number(i), k));
    }
    f.EndUpdate();
    const quint64 antes40 = IniFile::LeiturasDoDisco();
    paf.LeArquivoINI();
    EXPECT_EQ(m.RecordCount(), 38);
    EXPECT_EQ(IniFile::LeiturasDoDisco() - antes40, leituras4);
}

TEST_F(FuncoesPAFTest, PrivateKeyComesFromAFileOnlyItsOwnerReads)
{
    const QByteArray pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIC\n-----END RSA PRIVATE KEY-----\n";
    writeAll(db->dir() + "/chave.pem", pem);
    writeAll(ini(), "[RSA]\r\nCHAVEPUB=x\r\nARQUIVOCHAVEPRIV=chave.pem\r\n");

    QFile::setPermissions(db->dir() + "/chave.pem", QFile::ReadOwner | QFile::WriteOwner);
    TFuncoesPAF paf;
    paf.LeArquivoINI();
    EXPECT_EQ(paf.gChavePriv.toLatin1(), pem);
    EXPECT_FALSE(paf.gChavePrivInline);

    QFile::setPermissions(db->dir() + "/chave.pem", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    TFuncoesPAF aberto;
    aberto.LeArquivoINI();
    EXPECT_EQ(aberto.gChavePriv, "");   // readable by others: refused
}

// A new installation: the set-up tool left its key file beside the program and no setting names
// it yet, with or without a settings file.
TEST_F(FuncoesPAFTest, NewInstallationFindsTheKeyFileOfTheSetUp)
{
    TVURiEAD ead;
    QByteArray pub, priv;
    ead.GerarChaves(pub, priv);
    const QString arquivo = db->dir() + "/chave_privada.pem";
    writeAll(arquivo, priv);
    QFile::setPermissions(arquivo, QFile::ReadOwner | QFile::WriteOwner);

    for (const bool comArquivo : {false, true}) {
        SCOPED_TRACE(comArquivo ? "settings file without [RSA]" : "no settings file");
        QFile::remove(ini());
        if (comArquivo)
            writeAll(ini(), "[GERAL]\r\nDECIMAIS=2\r\n");
        TFuncoesPAF paf;
        paf.LeArquivoINI();
        EXPECT_EQ(paf.gChavePriv.toLatin1(), priv);
        EXPECT_EQ(paf.gArqChavePriv, "chave_privada.pem");
    }
}

TEST_F(FuncoesPAFTest, InlineKeyOfAnOldInstallationMovesToAKeyFile)
{
    TVURiEAD ead;
    QByteArray pub, priv;
    ead.GerarChaves(pub, priv);
    // The old file keeps the PEM on one line.
    QByteArray linha = priv;
    linha.replace('\n', ' ');
    writeAll(ini(), "[RSA]\r\nCHAVEPUB=\r\nCHAVEPRIV=" + linha.trimmed() + "\r\n");

    TFuncoesPAF paf;
    paf.LeArquivoINI();
    EXPECT_TRUE(paf.gChavePrivInline);
    EXPECT_EQ(paf.gChavePriv.toLatin1(), priv);   // line breaks restored: a usable key

    paf.GravaArqINI("1", "2", "", 0);
    const QByteArray texto = readAll(ini());
    EXPECT_FALSE(texto.contains("PRIVATE KEY"));
    EXPECT_FALSE(texto.contains("\nCHAVEPRIV="));
    EXPECT_TRUE(texto.contains("ARQUIVOCHAVEPRIV=chave_privada.pem"));
    const QString arquivo = db->dir() + "/chave_privada.pem";
    EXPECT_EQ(readAll(arquivo), priv);
    EXPECT_EQ(QFileInfo(arquivo).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    TFuncoesPAF lido;
    lido.LeArquivoINI();
    EXPECT_EQ(lido.gChavePriv.toLatin1(), priv);
    EXPECT_FALSE(lido.gChavePrivInline);
    EXPECT_EQ(lido.gArqChavePriv, "chave_privada.pem");
}

TEST_F(FuncoesPAFTest, InlineKeyStaysWhenADifferentKeyFileIsThere)
{
    TVURiEAD ead;
    QByteArray pub, priv, outraPub, outraPriv;
    ead.GerarChaves(pub, priv);
    ead.GerarChaves(outraPub, outraPriv);
    const QString arquivo = db->dir() + "/chave_privada.pem";   // as the set-up always makes one
    writeAll(arquivo, outraPriv);
    QFile::setPermissions(arquivo, QFile::ReadOwner | QFile::WriteOwner);
    QByteArray linha = priv;
    linha.replace('\n', ' ');
    writeAll(ini(), "[RSA]\r\nCHAVEPUB=\r\nCHAVEPRIV=" + linha.trimmed() + "\r\n");

    TFuncoesPAF paf;
    paf.LeArquivoINI();
    ASSERT_TRUE(paf.gChavePrivInline);
    paf.GravaArqINI("1", "2", "", 0);
    const QByteArray texto = readAll(ini());
    EXPECT_TRUE(texto.contains("CHAVEPRIV=" + linha.trimmed())) << "the only copy of the key was dropped";
    EXPECT_FALSE(texto.contains("ARQUIVOCHAVEPRIV"));
    EXPECT_EQ(readAll(arquivo), outraPriv);   // the other file is not touched either
    EXPECT_EQ(paf.gChavePriv.toLatin1(), priv);

    TFuncoesPAF lido;
    lido.LeArquivoINI();
    EXPECT_EQ(lido.gChavePriv.toLatin1(), priv);
}

TEST_F(FuncoesPAFTest, NewSettingsFileIsForItsOwnerOnly)
{
    QFile::remove(ini());
    TFuncoesPAF paf;
    paf.LeArquivoINI();
    paf.GravaArqINI("1", "2", "", 0);
    ASSERT_TRUE(QFile::exists(ini()));
    EXPECT_EQ(QFileInfo(ini()).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(FuncoesPAFTest, CounterAndRefreshNeedTheFile)
{
    TFuncoesPAF paf;
    paf.sContaCER = 4;
    paf.IncrementaContadorCER();
    EXPECT_EQ(paf.sContaCER, 4);
    EXPECT_FALSE(QFile::exists(ini()));

    writeAll(ini(), "[TEF]\r\nCER=4\r\n");
    paf.LeArquivoINI();
    paf.IncrementaContadorCER();
    EXPECT_EQ(paf.sContaCER, 5);
    EXPECT_EQ(IniFile(ini()).ReadInteger("TEF", "CER", 0), 5);

    // Outside the fiscal-printer mode the refresh leaves the file alone.
    gModoDocumento = 2;
    const QByteArray antes = readAll(ini());
    paf.AtualizaINI(true);
    EXPECT_EQ(readAll(ini()), antes);
}

TEST_F(FuncoesPAFTest, CompanyOfTheRegisterAndCashBalance)
{
    exec("insert into dados_pdv (caixa, descricao, idempresa) values ('001', 'Caixa 1', 7)");
    TFuncoesPAF paf;
    paf.gCaixa = "001";
    EXPECT_EQ(paf.RetornaIDEmpresaCaixa(), 7);
    paf.gCaixa = "009";
    EXPECT_EQ(paf.RetornaIDEmpresaCaixa(), 0);

    gIDEmpresa = 7;
    const QString hoje = QDate::currentDate().toString("yyyy-MM-dd");
    // Two registers open on the same day, and a closed cash of the first.
    exec(QString("insert into caixa (id, data_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
                 "values (1, '%1', 1, 'N', 7, '001', 1)").arg(hoje));
    exec(QString("insert into caixa (id, data_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
                 "values (2, '%1', 1, 'N', 7, '002', 1)").arg(hoje));
    exec(QString("insert into caixa (id, data_abertura, data_fechamento, idfunc, fechado, idempresa, caixa, idoperador) "
                 "values (3, '%1', '%1', 1, 'S', 7, '001', 1)").arg(hoje));
    const struct { int caixa; const char *dc; double valor; } movs[] = {
        {1, "C", 100}, {1, "C", 50.25}, {1, "D", 30}, {2, "C", 999}, {2, "D", 1}, {3, "C", 500}};
    int id = 1;
    for (const auto &m : movs)
        exec(QString("insert into caixa_mov (id, id_caixa, data_mov, dc, valor, idfunc) values (%1, %2, '%3', '%4', %5, 1)")
                 .arg(id++).arg(m.caixa).arg(hoje, m.dc).arg(m.valor));

    EXPECT_DOUBLE_EQ(paf.RetornaSaldoCaixa("001", QDate::currentDate()), 120.25);
    EXPECT_DOUBLE_EQ(paf.RetornaSaldoCaixa("002", QDate::currentDate()), 998);
    EXPECT_DOUBLE_EQ(paf.RetornaSaldoCaixa("003", QDate::currentDate()), 0);
    EXPECT_DOUBLE_EQ(paf.RetornaSaldoCaixa("001", QDate::currentDate().addDays(-1)), 0);
    gIDEmpresa = 8;
    EXPECT_DOUBLE_EQ(paf.RetornaSaldoCaixa("001", QDate::currentDate()), 0);

    // An open cash with no movements.
    gIDEmpresa = 7;
    exec(QString("insert into caixa (id, data_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
                 "values (4, '%1', 1, 'N', 7, '004', 1)").arg(hoje));
    EXPECT_DOUBLE_EQ(paf.RetornaSaldoCaixa("004", QDate::currentDate()), 0);
}

TEST_F(FuncoesPAFTest, Md5ListOfTheProgramFolderIsSigned)
{
    exec("insert into dados_tecnicos (id, empresa, nr_laudo_tecnico, cnpj, inscest, inscmun, denominacao, versao) "
         "values (1, 'Software House Ltda', 'LAU0001', '1234567000199', '123456789', '', 'Palmetra', '16.0')");
    TVURiEAD ead;
    QByteArray pub, priv;
    ead.GerarChaves(pub, priv);

    const QString dir = db->dir();
    const QString proprio = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString longa = QString(56, 'l') + ".dll";   // 60 characters
    writeAll(dir + "/" + proprio, "programa");
    writeAll(dir + "/a.dll", "um");
    writeAll(dir + "/b.DLL", "dois");
    writeAll(dir + "/" + longa, "tres");
    writeAll(dir + "/leiame.txt", "fora da lista");
    QDir().mkpath(dir + "/sub.dll");   // a folder is no file

    ClientDataSet tecnicos;
    tecnicos.setSQL("select * from dados_tecnicos");
    TFuncoesPAF paf;
    paf.sCdsDadosTecnico = &tecnicos;
    paf.gChavePriv = QString::fromLatin1(priv);

    // The digests do not depend on the current folder.
    const QString antes = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());
    const QString md5 = paf.GeraMD5PAFECF();
    QDir::setCurrent(antes);

    const QString arquivo = dir + "/ArqMD5.txt";
    EXPECT_EQ(paf.ArqTextoMD5, arquivo);
    const QByteArray bytes = readAll(arquivo);
    EXPECT_EQ(md5, QString(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper()));

    const QList<QByteArray> linhas = bytes.split('\n');
    ASSERT_EQ(linhas.size(), 8);   // N1, N2, four N3, N9, EAD (no break after it)
    EXPECT_EQ(linhas[0], "N1" "01234567000199" "123456789     " + QByteArray(14, ' ') + "Software House Ltda"
                             + QByteArray(31, ' ') + "\r");
    EXPECT_EQ(linhas[1], "N2" "LAU0001   " "Palmetra" + QByteArray(42, ' ') + "16.0      \r");
    auto md5de = [](const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex().toUpper(); };
    EXPECT_EQ(linhas[2], "N3" + proprio.toLatin1().leftJustified(50, ' ') + md5de("programa") + "\r");
    EXPECT_EQ(linhas[3], "N3" + QByteArray("a.dll").leftJustified(50, ' ') + md5de("um") + "\r");
    EXPECT_EQ(linhas[4], "N3" + QByteArray("b.DLL").leftJustified(50, ' ') + md5de("dois") + "\r");
    EXPECT_EQ(linhas[5], "N3" + longa.right(50).toLatin1() + md5de("tres") + "\r");
    EXPECT_EQ(linhas[6], "N9" "01234567000199" "123456789     " "000004\r");
    EXPECT_TRUE(linhas[7].startsWith("EAD"));
    EXPECT_EQ(linhas[7].size(), 259);

    // The EAD verifies with the public key, by our verifier and by the OpenSSL command.
    TVURiEAD verificador;
    verificador.OnGetChavePublica = [&](QByteArray &k) { k = pub; };
    EXPECT_TRUE(verificador.VerificarEADArquivo(arquivo));
    writeAll(dir + "/pub.pem", pub);
    writeAll(dir + "/sig.bin", QByteArray::fromHex(linhas[7].mid(3)));
    writeAll(dir + "/dados.txt", bytes.chopped(259));
    QProcess p;
    p.start("openssl", {"dgst", "-md5", "-verify", dir + "/pub.pem", "-signature", dir + "/sig.bin", dir + "/dados.txt"});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();

    // Rewritten from scratch: a changed library changes the list and its MD5.
    writeAll(dir + "/a.dll", "um mudado");
    EXPECT_NE(paf.GeraMD5PAFECF(), md5);
    const QByteArray novo = readAll(arquivo);
    EXPECT_EQ(novo.count("\nEAD"), 1);
    EXPECT_FALSE(novo.startsWith("EAD"));

    // A signing that fails (no usable key) leaves the previous signed list byte for byte.
    paf.gChavePriv = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nquebrada\n-----END RSA PRIVATE KEY-----\n");
    writeAll(dir + "/a.dll", "outra vez");
    EXPECT_ANY_THROW(paf.GeraMD5PAFECF());
    EXPECT_EQ(readAll(arquivo), novo);
}

} // namespace
