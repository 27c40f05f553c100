/*
 * Keeps the working settings of the fiscal-device object, fills them from the INI file beside the
 * program or from defaults and the database, and writes them back. Reader, writer and defaults
 * share the key tables below, so a setting has to agree in all three. The private key takes its
 * own path and moves from the INI file to a key file on a write. The rest signs the program's file
 * list, looks up cash-register data, and fills the callback tables through which the card,
 * data-module and order code reach this object without calling it directly.
 */
#include "paf/FuncoesPAFECF.h"

#include "data/DataSet.h"
#include "data/DmNorvik.h"
#include "data/PedidoECF.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "ecf/VURiECF.h"
#include "paf/DmVuRi.h"
#include "paf/VURiEAD.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <unistd.h>

namespace {

// Section names shared by LeArquivoINI and GravaArqINI; a change on one side alone would make
// saved values read back as defaults.
const QString kPAFECF = QStringLiteral("PAFECF");
const QString kFORMAPAGTO = QStringLiteral("FORMAPAGTO");
const QString kBALANCA = QStringLiteral("BALANCA");
const QString kTEF = QStringLiteral("TEF");
const QString kRSA = QStringLiteral("RSA");
const QString kGERAL = QStringLiteral("GERAL");
const QString kPOSTO = QStringLiteral("POSTO");

// Serves twice: leChavePrivada looks for this file when the settings name no key, and
// gravaChavePrivada creates it when an inline key has no file name yet.
const QString kChavePrivPadrao = QStringLiteral("chave_privada.pem");

// One row of the sixteen management-report indexes, in the writer's order.
struct Indice {
    const char *key;
    // A pointer to the member, so one loop over the table can clear, read or write the fields
    // without naming them.
    int TFuncoesPAF::*field;
};
// The key texts are what existing files hold, so they must stay as spelled here: a changed key
// would read as 0. A new row is covered at once by the defaults, the reader and the writer.
const Indice kIndices[] = {
    {"INDICE_GERENCIAL", &TFuncoesPAF::gIndiceGerencial},
    {"INDICE_IDENTIFICACAO", &TFuncoesPAF::gIndiceIdentifica},
    {"INDICE_PARAMETRO", &TFuncoesPAF::gIndiceParametro},
    {"INDICE_ABASTEC", &TFuncoesPAF::gIndiceAbastec},
    {"INDICE_ENCERRANTE", &TFuncoesPAF::gIndiceEncerrante},
    {"INDICE_NFCE", &TFuncoesPAF::gIndiceNFCe},
    {"INDICE_MESA_ABR", &TFuncoesPAF::gIndiceMesaAbr},
    {"INDICE_CONF_MESA", &TFuncoesPAF::gIndiceConfMesa},
    {"INDICE_TRANSF_MESA", &TFuncoesPAF::gIndiceTransfMesa},
    {"INDICE_AFERICAO", &TFuncoesPAF::gIndiceAfericao},
    {"INDICE_ESTFISICO", &TFuncoesPAF::gIndiceEstFisico},
    {"INDICE_PERCACOM", &TFuncoesPAF::gIndicePerdaCom},
    {"INDICE_RETCOM", &TFuncoesPAF::gIndiceRetCom},
    {"INDICE_SEMCOM", &TFuncoesPAF::gIndiceSemCom},
    {"INDICE_PERDAEST", &TFuncoesPAF::gIndicePerdaEst},
    {"INDICE_DESCONTINUA", &TFuncoesPAF::gIndiceDescontinua},
};

// The same scheme for the payment-method names, which are texts and default to empty.
struct NomeForma {
    const char *key;
    QString TFuncoesPAF::*field;
};
const NomeForma kFormas[] = {
    {"DINHEIRO", &TFuncoesPAF::gDINHEIRO}, {"CARTAO", &TFuncoesPAF::gCARTAO},
    {"CHEQUE", &TFuncoesPAF::gCHEQUE},     {"NP", &TFuncoesPAF::gNP},
    {"CARNE", &TFuncoesPAF::gCARNE},       {"BOLETO", &TFuncoesPAF::gBOLETO},
    {"OUTROS", &TFuncoesPAF::gOUTROS},     {"CONVENIO", &TFuncoesPAF::gCONVENIO},
};

QString key(const char *k) { return QString::fromLatin1(k); }

// A PEM block kept on one INI line ("-----BEGIN X----- MIIC... -----END X-----") gets its line
// breaks back; a value that already has them is left as it is.
QString pemFromIniValue(const QString &value)
{
    QString v = value.trimmed();
    // A value with a line break counts as already laid out and is returned with just its outer
    // blanks trimmed.
    if (v.contains(QLatin1Char('\n')))
        return v;
    // Splits the line into header, body and footer. The static object is compiled on the first
    // call and reused; text that does not have this shape is returned trimmed but otherwise
    // unchanged.
    static const QRegularExpression re(QStringLiteral("^(-----BEGIN [A-Z ]+-----)\\s*(.*?)\\s*(-----END [A-Z ]+-----)$"));
    const auto m = re.match(v);
    if (!m.hasMatch())
        return v;
    QString body = m.captured(2);
    // The blanks that stand where line breaks were must go before the cut, or they would count
    // towards the 64 characters.
    body.remove(QRegularExpression(QStringLiteral("\\s")));
    QStringList lines{m.captured(1)};
    // A body of 150 characters becomes lines of 64, 64 and 22.
    for (int i = 0; i < body.size(); i += 64)
        lines << body.mid(i, 64);
    lines << m.captured(3);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString resolveBesideProgram(const QString &name)
{
    // A relative name is taken from the program's folder and not from the current one, which
    // depends on how the program was started.
    if (QDir::isAbsolutePath(name))
        return name;
    return Paths::besideProgram(name);
}

} // namespace

TFuncoesPAF::~TFuncoesPAF()
{
    // Deletes the signer that assinador() may have created, or nothing if it was not needed. The
    // one linked through Assinador belongs to someone else and is left alone.
    delete m_assinadorProprio;
}

QString TFuncoesPAF::ArquivoINI()
{
    const QString dir = Paths::programDir();
    // File names are case-sensitive on some systems, so the folder is searched and the name is
    // returned as it is really spelled. If several spellings exist, the first in name order wins.
    const QStringList found = QDir(dir).entryList({QStringLiteral("ArqVerifica.ini")}, QDir::Files,
                                                  QDir::Name | QDir::IgnoreCase);
    // QDir name filters are case-insensitive by default, so "ARQVERIFICA.INI" is found as well.
    if (!found.isEmpty())
        return dir + QLatin1Char('/') + found.first();
    // No such file yet: this is the name a first write will create, and callers test for its
    // existence themselves.
    return dir + QStringLiteral("/ArqVerifica.INI");
}

void TFuncoesPAF::aplicaPadroes()
{
    // These values mirror the defaults LeArquivoINI passes for missing keys; change both together,
    // or a first start will behave differently from a file with the key left out. The display
    // masks are not set here, so AjustaMascaras has to follow.
    gSerial.clear();
    gGT.clear();
    gModeloECF = 0;
    gPortaECF.clear();
    gBaudRateECF = 9600;
    gDataBitsECF = 8;
    gParityECF = 0;
    gStopBitsECF = 0;
    gHandShakingECF = 2;
    gHardFlowECF = true;
    gSoftFlowECF = false;
    gCaixa.clear();
    gPathArqMenu.clear();
    for (const NomeForma &f : kFormas)
        (this->*f.field).clear();
    gModeloBal = gHandShake = gParity = gStopBits = 0;
    // A scale set up by its model and port alone talks at the speed most of them ship with.
    gBaudRate = 9600;
    gDataBits = 8;
    gPortaBal.clear();
    gDigito.clear();
    gNumDigito = 5;
    gBalAtiva = false;
    gTEF = false;
    gPathTEF = QStringLiteral("C:\\Tef_Dial\\");
    gCartoes = 0;
    sContaCER = 0;
    sTEFViaUnica = true;
    sTipoTef = 0;
    gVerEstadoECF = true;
    gChavePub.clear();
    gChavePriv.clear();
    gArqChavePriv.clear();
    gChavePrivInline = false;
    gDAVPV = gPosto = gRestaurante = false;
    gDecimais = 2;
    gCodNacional = QStringLiteral("0");
    gValorSangria = 0;
    for (const Indice &i : kIndices)
        this->*i.field = 0;
    gGerFechaCaixa = gLXFechaCaixa = false;
    gAbastCupom = 2;
    gVLEnvio.clear();
    gVLResposta.clear();
    gUFAlternada.clear();
    gArqTXTDav = gTXTAutomatico = false;
}

void TFuncoesPAF::AjustaMascaras()
{
    // Builds the format from the number of decimals: 3 gives "0.000". A negative count is taken as
    // 0, which leaves "0." with no digits after it.
    gFormatoDec = QStringLiteral("0.") + QString(qMax(0, gDecimais), QLatin1Char('0'));
    // Unlike gFormatoDec, the display mask is defined just for 2 to 5 decimals.
    switch (gDecimais) {
    case 2: gMascaraDec = QStringLiteral("###,###,###,##0.00"); break;
    case 3: gMascaraDec = QStringLiteral("###,###,###,###0.000"); break;
    case 4: gMascaraDec = QStringLiteral("###,###,###,####0.0000"); break;
    case 5: gMascaraDec = QStringLiteral("###,###,###,#####0.00000"); break;
    default: break;   // any other value keeps the mask it had
    }
}

void TFuncoesPAF::leChavePrivada(const IniFile &ini)
{
    // Looks for the key in a fixed order: the file named in the settings, then the default file if
    // neither key entry is filled, then the inline CHAVEPRIV. The key and its flag are cleared
    // first, so a second reading cannot keep an old key.
    gArqChavePriv = ini.ReadString(kRSA, QStringLiteral("ARQUIVOCHAVEPRIV"), QString()).trimmed();
    gChavePriv.clear();
    gChavePrivInline = false;
    // A new installation names no key: the set-up tool leaves its key file beside the program.
    if (gArqChavePriv.isEmpty() && ini.ReadString(kRSA, QStringLiteral("CHAVEPRIV"), QString()).trimmed().isEmpty()
        && QFileInfo::exists(resolveBesideProgram(kChavePrivPadrao)))
        gArqChavePriv = kChavePrivPadrao;
    if (!gArqChavePriv.isEmpty()) {
        const QString path = resolveBesideProgram(gArqChavePriv);
        const QFileInfo fi(path);
        // A permission bit for the group or for others is enough to refuse the file: mode 0640
        // fails on ReadGroup, while 0600 passes when the owner is the effective user.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther | QFileDevice::ExeOther;
        if (!fi.exists()) {
            qWarning("ArqVerifica.ini: private key file %s not found", qPrintable(path));
        } else if (fi.ownerId() != uint(::geteuid()) || (fi.permissions() & others)) {
            qWarning("ArqVerifica.ini: private key file %s ignored: it must belong to this user and be "
                     "readable by no one else (mode 0600)",
                     qPrintable(path));
        } else {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                gChavePriv = QString::fromLatin1(f.readAll());
            else
                qWarning("ArqVerifica.ini: private key file %s cannot be read", qPrintable(path));
        }
        // Once a file is named it decides the matter, even if it was missing or refused:
        // gChavePriv stays empty and the inline entry is not tried.
        return;
    }
    const QString inline_ = ini.ReadString(kRSA, QStringLiteral("CHAVEPRIV"), QString());
    if (!inline_.trimmed().isEmpty()) {
        qWarning("ArqVerifica.ini holds the private key in clear text ([RSA] CHAVEPRIV); it moves to a key "
                 "file named by [RSA] ARQUIVOCHAVEPRIV the next time the settings are written");
        // The file keeps the key on one line, so its line breaks are put back before the signer
        // sees it.
        gChavePriv = pemFromIniValue(inline_);
        // Tells gravaChavePrivada that the key came from the INI file and still has to be moved.
        gChavePrivInline = true;
    }
}

void TFuncoesPAF::gravaChavePrivada(IniFile &ini)
{
    // Runs within GravaArqINI's update and has work to move just when leChavePrivada found the key
    // inline. A key already held in a file goes straight to the two entries at the end.
    if (gChavePrivInline && !gChavePriv.trimmed().isEmpty()) {
        // Kept so that the name in memory can be put back if the move is given up.
        const QString nomeAntes = gArqChavePriv;
        if (gArqChavePriv.isEmpty())
            gArqChavePriv = kChavePrivPadrao;
        const QString path = resolveBesideProgram(gArqChavePriv);
        if (QFileInfo::exists(path)) {
            // Moved only onto the same key: a different key file there (the set-up makes one)
            // must not cost the key this installation signs with.
            QFile f(path);
            // The inline key had its line breaks rebuilt, so the two copies may differ in layout
            // alone; blanks, tabs and line ends are left out of the comparison.
            auto semEspacos = [](QByteArray b) {
                b.replace(' ', "").replace('\r', "").replace('\n', "").replace('\t', "");
                return b;
            };
            // A file that cannot be opened is treated like one with a different key, since nothing
            // shows that it holds the same one.
            if (!f.open(QIODevice::ReadOnly) || semEspacos(f.readAll()) != semEspacos(gChavePriv.toLatin1())) {
                qWarning("ArqVerifica.ini: the private key stays in [RSA] CHAVEPRIV: a different key file %s "
                         "is already there",
                         qPrintable(path));
                gArqChavePriv = nomeAntes;
                // Leaves before the entries below are touched, so CHAVEPRIV stays in the settings.
                // The inline flag also stays set, and the next write tries the move again.
                return;
            }
        } else {
            QFile f(path);
            // Created readable by this user only before the key is written into it.
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                throw EInOutError(QStringLiteral("Não foi possível criar o arquivo da chave privada: %1 (%2)")
                                      .arg(path, f.errorString()));
            // NewOnly makes the open fail if a file has appeared since the check above, instead of
            // overwriting it.
            const QByteArray pem = gChavePriv.toLatin1();
            // A short write or failed flush throws before CHAVEPRIV is deleted below, so an
            // incomplete key file does not replace the entry.
            if (f.write(pem) != pem.size() || !f.flush())
                throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo da chave privada: %1").arg(path));
        }
        // From here on the key counts as held in a file, and later writes skip the move.
        gChavePrivInline = false;
    }
    // The new name is written before the old entry is removed; both changes belong to the update
    // GravaArqINI has open.
    ini.WriteString(kRSA, QStringLiteral("ARQUIVOCHAVEPRIV"), gArqChavePriv);
    if (ini.ValueExists(kRSA, QStringLiteral("CHAVEPRIV")))
        ini.DeleteKey(kRSA, QStringLiteral("CHAVEPRIV"));
}

void TFuncoesPAF::LeArquivoINI()
{
    const QString arquivo = ArquivoINI();
    // Two separate paths: without a file the settings come from aplicaPadroes and the database,
    // with a file they come from its keys. Both end with the masks and then the database read.
    if (!QFileInfo::exists(arquivo)) {
        // A first start: the documented defaults, the printer settings kept in the database, and
        // every trade switched on until the new file says otherwise.
        aplicaPadroes();
        gSerial.clear();
        gGT = QStringLiteral("0");
        gDAVPV = gPosto = gRestaurante = true;
        // The INI file does not exist, so both key entries read as empty and the default key file
        // beside the program is the one place a key can come from.
        leChavePrivada(IniFile(arquivo));
        AjustaMascaras();
        CapturaConfigECFBanco();   // last: a database error leaves the rest set
        return;
    }

    const IniFile ini(arquivo);
    // The serial number and the grand total are stored encoded, unlike the plain keys around them,
    // and have to be decoded before use.
    gSerial = TransformaValorINI(ini.ReadString(kPAFECF, QStringLiteral("Serial"), QString())).trimmed();
    gGT = TransformaValorINI(ini.ReadString(kPAFECF, QStringLiteral("GTECF"), QString()).trimmed());
    // The model comes from the file and is written back from gModeloECF; a missing key gives 0,
    // which the order callbacks take as no fiscal printer.
    gModeloECF = ini.ReadInteger(kPAFECF, QStringLiteral("Modelo"), 0);
    gPortaECF = ini.ReadString(kPAFECF, QStringLiteral("Porta"), QString());
    gBaudRateECF = ini.ReadInteger(kPAFECF, QStringLiteral("BaudRate"), 9600);
    gDataBitsECF = ini.ReadInteger(kPAFECF, QStringLiteral("DataBitsECF"), 8);
    gParityECF = ini.ReadInteger(kPAFECF, QStringLiteral("ParityECF"), 0);
    gStopBitsECF = ini.ReadInteger(kPAFECF, QStringLiteral("StopBitsECF"), 0);
    gHandShakingECF = ini.ReadInteger(kPAFECF, QStringLiteral("HandShakingECF"), 2);
    gHardFlowECF = ini.ReadBool(kPAFECF, QStringLiteral("HardFlowECF"), true);
    gSoftFlowECF = ini.ReadBool(kPAFECF, QStringLiteral("SoftFlowECF"), false);
    gCaixa = ini.ReadString(kPAFECF, QStringLiteral("CAIXA"), QString());
    gPathArqMenu = ini.ReadString(kPAFECF, QStringLiteral("PATHMENUFISCAL"), QString());

    // The section is loaded once and the payment names are picked from it, instead of going to the
    // file for each name.
    const IniSecao formas = ini.LeSecao(kFORMAPAGTO);
    for (const NomeForma &f : kFormas)
        this->*f.field = formas.ReadString(key(f.key), QString());

    // A key left out takes its default; a value that is no number (or no speed) is named, with
    // its section and key, and the default used.
    QStringList invalidos;
    // Reads one whole number of the scale section. With BAUDRATE, "abc" or "-1" is listed as
    // invalid and 9600 used, while an empty value or 0 gives 9600 silently. With MODELO, 0 is a
    // valid answer and is kept.
    const auto inteiroBalanca = [&](const char *chave, int padrao, bool zeroEhPadrao) {
        const QString texto = ini.ReadString(kBALANCA, QLatin1String(chave), QString()).trimmed();
        if (texto.isEmpty())
            return padrao;
        bool ok = false;
        const int v = texto.toInt(&ok);
        if (!ok || v < 0) {
            invalidos << QStringLiteral("[%1] %2=%3 (usado %4)").arg(kBALANCA, QLatin1String(chave), texto).arg(padrao);
            return padrao;
        }
        return v == 0 && zeroEhPadrao ? padrao : v;
    };
    // The last argument is false where 0 is a real setting, so these four keep a 0 found in the
    // file.
    gModeloBal = inteiroBalanca("MODELO", 0, false);
    gHandShake = inteiroBalanca("HANDSHAKE", 0, false);
    gParity = inteiroBalanca("PARITY", 0, false);
    gStopBits = inteiroBalanca("STOPBITS", 0, false);
    // 0 was written by older installations for "not set": the scale's usual 8 bits, 9600.
    gDataBits = inteiroBalanca("DATABITIS", 8, true);
    gBaudRate = inteiroBalanca("BAUDRATE", 9600, true);
    // The bad values are gathered first, so the user gets one message naming them together and the
    // log gets the same text. Reading then goes on with the defaults.
    if (!invalidos.isEmpty()) {
        const QString texto = QStringLiteral("Configuração da balança inválida no arquivo %1: %2.")
                                  .arg(QFileInfo(arquivo).fileName(), invalidos.join(QStringLiteral("; ")));
        Log::aviso(QStringLiteral("Balança"), texto);
        ShowWarning(texto);
    }
    gPortaBal = ini.ReadString(kBALANCA, QStringLiteral("PORTASERIAL"), QString());
    gDigito = ini.ReadString(kBALANCA, QStringLiteral("DIGITOVERIFICADOR"), QString());
    // From here on the scale's values are read plainly, outside the check that fills the list of
    // invalid ones.
    gNumDigito = ini.ReadInteger(kBALANCA, QStringLiteral("NUMDIGITOSCODIGO"), 5);
    gBalAtiva = ini.ReadBool(kBALANCA, QStringLiteral("ATIVA"), false);

    gTEF = ini.ReadBool(kTEF, QStringLiteral("TEF"), false);
    gPathTEF = ini.ReadString(kTEF, QStringLiteral("PathTEFDial"), QStringLiteral("C:\\Tef_Dial\\"));
    gCartoes = ini.ReadInteger(kTEF, QStringLiteral("NumCartoes"), 0);
    sContaCER = ini.ReadInteger(kTEF, QStringLiteral("CER"), 0);
    sTEFViaUnica = ini.ReadBool(kTEF, QStringLiteral("VIAS"), true);
    sTipoTef = ini.ReadInteger(kTEF, QStringLiteral("TIPOTEF"), 0);
    gVerEstadoECF = ini.ReadBool(kTEF, QStringLiteral("VERESTADOECF"), true);

    // The writer folds the public key into one line; this restores the breaks.
    gChavePub = pemFromIniValue(ini.ReadString(kRSA, QStringLiteral("CHAVEPUB"), QString()));
    leChavePrivada(ini);

    gDAVPV = ini.ReadBool(kGERAL, QStringLiteral("DAVPV"), false);
    gPosto = ini.ReadBool(kGERAL, QStringLiteral("POSTO"), false);
    gRestaurante = ini.ReadBool(kGERAL, QStringLiteral("RESTAURANTE"), false);
    gDecimais = ini.ReadInteger(kGERAL, QStringLiteral("DECIMAIS"), 2);
    gCodNacional = ini.ReadString(kGERAL, QStringLiteral("CNIEE"), QStringLiteral("0"));
    gValorSangria = ini.ReadFloat(kGERAL, QStringLiteral("VALOR_SANGRIA"), 0);
    // A report index missing from the file becomes 0, the same value aplicaPadroes gives it.
    for (const Indice &i : kIndices)
        this->*i.field = ini.ReadInteger(kGERAL, key(i.key), 0);
    gGerFechaCaixa = ini.ReadBool(kGERAL, QStringLiteral("GER_FECHAR_CAIXA"), false);
    gLXFechaCaixa = ini.ReadBool(kGERAL, QStringLiteral("LX_FECHAR_CAIXA"), false);
    gAbastCupom = ini.ReadInteger(kGERAL, QStringLiteral("ABAST_CUPOM"), 2);
    gVLEnvio = ini.ReadString(kGERAL, QStringLiteral("VIDALINK_ENVIO"), QString());
    gVLResposta = ini.ReadString(kGERAL, QStringLiteral("VIDALINK_RESPOSTA"), QString());
    gUFAlternada = ini.ReadString(kGERAL, QStringLiteral("UF_ALTERNADA"), QString());
    gArqTXTDav = ini.ReadBool(kGERAL, QStringLiteral("ARQ_TXT_DAV"), false);
    gTXTAutomatico = ini.ReadBool(kGERAL, QStringLiteral("TXT_AUTOMATICO"), false);

    AjustaMascaras();
    leMapaBicos(ini);   // the only database read of an existing file: last
}

void TFuncoesPAF::leMapaBicos(const IniFile &ini)
{
    // The nozzle map is optional: without a linked dataset there is nowhere to put the rows, and
    // the database is not asked for the number of nozzles.
    if (!gCdsMapaBicos)
        return;
    DataSet &mapa = *gCdsMapaBicos;
    // The dataset is created on first use and emptied on each reading, so loading the settings
    // again replaces the map instead of doubling it.
    if (!mapa.Active())
        mapa.CreateDataSet();
    mapa.EmptyDataSet();
    const int bicos = RetornaQuantBicos();
    // Three keys a nozzle: the section is read once, not the file once a key.
    const IniSecao posto = ini.LeSecao(kPOSTO);
    // The keys are numbered from 1, so nozzle 2 is described by TANQUE_2, BOMBA_2 and BICO_2,
    // whose values are stored encoded.
    for (int n = 1; n <= bicos; ++n) {
        const QString tanque = TransformaValorINI(posto.ReadString(QStringLiteral("TANQUE_%1").arg(n), QString()));
        const QString bomba = TransformaValorINI(posto.ReadString(QStringLiteral("BOMBA_%1").arg(n), QString()));
        const QString bico = TransformaValorINI(posto.ReadString(QStringLiteral("BICO_%1").arg(n), QString()));
        const QString digitosTanque = RetornaSomenteNumeros(tanque);
        const QString digitosBomba = RetornaSomenteNumeros(bomba);
        // A nozzle whose tank or pump holds no digit is skipped, so the map may have fewer rows
        // than there are nozzles.
        if (digitosTanque.isEmpty() || digitosBomba.isEmpty())
            continue;
        mapa.Append();
        // Tank and pump become numbers, so "02" is stored as 2. The nozzle stays text and keeps
        // its leading zeros.
        mapa.FieldByName(QStringLiteral("TANQUE")).setAsInteger(digitosTanque.toInt());
        mapa.FieldByName(QStringLiteral("BOMBA")).setAsInteger(digitosBomba.toInt());
        mapa.FieldByName(QStringLiteral("BICO")).setAsString(bico);
        mapa.Post();
    }
}

void TFuncoesPAF::GravaArqINI(const QString &pSerial, const QString &pTotalizador, const QString &pMD5, int pModeloECF)
{
    Q_UNUSED(pMD5);        // no MD5 is kept in the file
    Q_UNUSED(pModeloECF);  // the model written is gModeloECF
    // Writes the settings as they stand in memory, so a call before LeArquivoINI would store
    // whatever the fields then hold. The serial number and the total come from the parameters, not
    // from gSerial and gGT.
    IniFile ini(ArquivoINI());
    ini.setPrivado(true);
    // One read, one write (one sync, one rename) for the whole table, and none when every
    // value is already there.
    ini.BeginUpdate();
    // Encoded with the same function the reader decodes with; a plain value written here would
    // come back garbled.
    ini.WriteString(kPAFECF, QStringLiteral("Serial"), TransformaValorINI(pSerial));
    ini.WriteString(kPAFECF, QStringLiteral("GTECF"), TransformaValorINI(pTotalizador));
    ini.WriteInteger(kPAFECF, QStringLiteral("Modelo"), gModeloECF);
    ini.WriteString(kPAFECF, QStringLiteral("Porta"), gPortaECF);
    ini.WriteInteger(kPAFECF, QStringLiteral("BaudRate"), gBaudRateECF);
    ini.WriteInteger(kPAFECF, QStringLiteral("DataBitsECF"), gDataBitsECF);
    ini.WriteInteger(kPAFECF, QStringLiteral("ParityECF"), gParityECF);
    ini.WriteInteger(kPAFECF, QStringLiteral("StopBitsECF"), gStopBitsECF);
    ini.WriteInteger(kPAFECF, QStringLiteral("HandShakingECF"), gHandShakingECF);
    ini.WriteBool(kPAFECF, QStringLiteral("HardFlowECF"), gHardFlowECF);
    ini.WriteBool(kPAFECF, QStringLiteral("SoftFlowECF"), gSoftFlowECF);
    ini.WriteString(kPAFECF, QStringLiteral("CAIXA"), gCaixa);
    ini.WriteString(kPAFECF, QStringLiteral("PATHMENUFISCAL"), gPathArqMenu);

    // Same table as in the reader, so the keys of the two cannot drift apart.
    for (const NomeForma &f : kFormas)
        ini.WriteString(kFORMAPAGTO, key(f.key), this->*f.field);

    ini.WriteInteger(kBALANCA, QStringLiteral("MODELO"), gModeloBal);
    ini.WriteInteger(kBALANCA, QStringLiteral("HANDSHAKE"), gHandShake);
    ini.WriteInteger(kBALANCA, QStringLiteral("PARITY"), gParity);
    ini.WriteInteger(kBALANCA, QStringLiteral("STOPBITS"), gStopBits);
    // The key is spelled DATABITIS in the reader too; the two have to match.
    ini.WriteInteger(kBALANCA, QStringLiteral("DATABITIS"), gDataBits);
    ini.WriteInteger(kBALANCA, QStringLiteral("BAUDRATE"), gBaudRate);
    ini.WriteString(kBALANCA, QStringLiteral("PORTASERIAL"), gPortaBal);
    ini.WriteString(kBALANCA, QStringLiteral("DIGITOVERIFICADOR"), gDigito);
    ini.WriteInteger(kBALANCA, QStringLiteral("NUMDIGITOSCODIGO"), gNumDigito);
    ini.WriteBool(kBALANCA, QStringLiteral("ATIVA"), gBalAtiva);

    ini.WriteBool(kTEF, QStringLiteral("TEF"), gTEF);
    ini.WriteString(kTEF, QStringLiteral("PathTEFDial"), gPathTEF);
    ini.WriteInteger(kTEF, QStringLiteral("NumCartoes"), gCartoes);
    ini.WriteInteger(kTEF, QStringLiteral("CER"), sContaCER);
    ini.WriteBool(kTEF, QStringLiteral("VIAS"), sTEFViaUnica);
    ini.WriteInteger(kTEF, QStringLiteral("TIPOTEF"), sTipoTef);
    ini.WriteBool(kTEF, QStringLiteral("VERESTADOECF"), gVerEstadoECF);

    // An INI value has to fit on one line: carriage returns are dropped and line feeds become
    // blanks, which pemFromIniValue later uses to rebuild the key.
    QString pub = gChavePub.trimmed();
    pub.replace(QLatin1Char('\r'), QString());
    pub.replace(QLatin1Char('\n'), QLatin1Char(' '));   // one INI line; the reader restores the breaks
    ini.WriteString(kRSA, QStringLiteral("CHAVEPUB"), pub);
    // May throw EInOutError when the key file cannot be created or written; the method is then
    // left before EndUpdate.
    gravaChavePrivada(ini);

    ini.WriteBool(kGERAL, QStringLiteral("DAVPV"), gDAVPV);
    ini.WriteBool(kGERAL, QStringLiteral("POSTO"), gPosto);
    ini.WriteBool(kGERAL, QStringLiteral("RESTAURANTE"), gRestaurante);
    ini.WriteInteger(kGERAL, QStringLiteral("DECIMAIS"), gDecimais);
    ini.WriteString(kGERAL, QStringLiteral("CNIEE"), gCodNacional);
    ini.WriteFloat(kGERAL, QStringLiteral("VALOR_SANGRIA"), gValorSangria);
    // The indexes go to the general section, under the same keys the reader uses.
    for (const Indice &i : kIndices)
        ini.WriteInteger(kGERAL, key(i.key), this->*i.field);
    ini.WriteBool(kGERAL, QStringLiteral("GER_FECHAR_CAIXA"), gGerFechaCaixa);
    ini.WriteBool(kGERAL, QStringLiteral("LX_FECHAR_CAIXA"), gLXFechaCaixa);
    ini.WriteInteger(kGERAL, QStringLiteral("ABAST_CUPOM"), gAbastCupom);
    ini.WriteString(kGERAL, QStringLiteral("VIDALINK_ENVIO"), gVLEnvio);
    ini.WriteString(kGERAL, QStringLiteral("VIDALINK_RESPOSTA"), gVLResposta);
    ini.WriteString(kGERAL, QStringLiteral("UF_ALTERNADA"), gUFAlternada);
    ini.WriteBool(kGERAL, QStringLiteral("ARQ_TXT_DAV"), gArqTXTDav);
    ini.WriteBool(kGERAL, QStringLiteral("TXT_AUTOMATICO"), gTXTAutomatico);
    // Closes the update opened above; values set since BeginUpdate are written out together here.
    ini.EndUpdate();
}

void TFuncoesPAF::AtualizaINI(bool CapturaMD5Atual, bool LeECF)
{
    // Applies to document mode 0, the fiscal printer, and refreshes an existing file without
    // creating a new one.
    if (gModoDocumento != 0 || !QFileInfo::exists(ArquivoINI()))
        return;
    // LeDadosECF is a callback that may be unset. If it is missing or returns false, the serial
    // number and total in memory are kept and written back as they were.
    if (LeECF && LeDadosECF) {
        QString serial;
        double gt = 0;
        if (LeDadosECF(serial, gt)) {
            gSerial = serial;
            // The total is kept as text with two decimals, the form in which it is encoded in the
            // file.
            gGT = FormatFloat(QStringLiteral("0.00"), gt);
            int crz = 0, cro = 0;
            double vb = 0;
            // Asks for the first Z data when the file has no complete record for this serial.
            // GravaZInicial writes through its own IniFile and is done before GravaArqINI opens
            // the file for the remaining keys.
            if (!serial.trimmed().isEmpty() && !LeZInicial(serial, crz, cro, vb))
                GravaZInicial(serial);
        }
    }
    // Also rebuilds and signs the list file on disk. The digest stays in gMD5 alone, because
    // GravaArqINI does not store it.
    if (CapturaMD5Atual)
        gMD5 = GeraMD5PAFECF();
    // Reached whether or not the printer answered, so other settings changed in memory are saved
    // as well.
    GravaArqINI(gSerial, gGT, gMD5, gModeloECF);
}

namespace {
// [PAFECF] ZInicial: "serial;CRZ;CRO;gross sales", encoded as the serial is; a printer that does
// not give its last Z leaves "serial;;;" (read once, not asked again).
QStringList zInicialDoArquivo(const QString &arquivo)
{
    const IniFile ini(arquivo);
    // The whole record is encoded as one text, so it is decoded before the split. A missing or
    // damaged record may give a different number of parts, which is why the callers check for four
    // before indexing.
    return TransformaValorINI(ini.ReadString(kPAFECF, QStringLiteral("ZInicial"), QString())).split(QLatin1Char(';'));
}
} // namespace

bool TFuncoesPAF::LeZInicial(const QString &serial, int &CRZ, int &CRO, double &VB) const
{
    // The results are cleared first, so a record that does not fit leaves zeros and not the
    // caller's old values.
    CRZ = CRO = 0;
    VB = 0;
    const QStringList z = zInicialDoArquivo(ArquivoINI());
    // A record of another printer is refused: after a change of printer its counters would not
    // apply.
    if (z.size() != 4 || z[0].trimmed() != serial.trimmed())
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    CRZ = z[1].toInt(&ok1);
    CRO = z[2].toInt(&ok2);
    VB = z[3].toDouble(&ok3);
    // "serial;;;" passes the test for four parts but its empty numbers fail to convert, so the
    // method returns false for it. With "X;120;3;4500.50" it returns true, with CRZ 120, CRO 3 and
    // gross sales 4500.50.
    return ok1 && ok2 && ok3;
}

void TFuncoesPAF::GravaZInicial(const QString &serial)
{
    const QStringList atual = zInicialDoArquivo(ArquivoINI());
    // Unlike LeZInicial, this accepts the record with empty numbers, which is what stops the
    // printer from being asked at each update.
    if (atual.size() == 4 && atual[0].trimmed() == serial.trimmed())
        return; // already read (a printer without the Z data is not asked again)
    int crz = 0, cro = 0;
    double vb = 0;
    try {
        CapturaDadosUltimaZECF(crz, cro, vb);
    } catch (const EAbort &) {
        // An abort is passed on before the general handler can take it for a failed reading.
        // Nothing is stored then, so the next call asks the printer again.
        throw;
    } catch (const std::exception &e) {
        Log::aviso(QStringLiteral("ECF"), QStringLiteral("Dados da última redução Z da impressora %1 não lidos: %2")
                                              .arg(serial.trimmed(), QString::fromUtf8(e.what())));
        // Marks the reading as failed; the overload below turns a negative CRZ into the record
        // with empty numbers.
        crz = -1;
    }
    GravaZInicial(serial, crz, cro, vb);
}

void TFuncoesPAF::GravaZInicial(const QString &serial, int crz, int cro, double vb)
{
    const QString texto = crz < 0 ? serial.trimmed() + QStringLiteral(";;;")
                                  : QStringLiteral("%1;%2;%3;%4")
                                        .arg(serial.trimmed())
                                        .arg(crz)
                                        .arg(cro)
                                        .arg(QString::number(vb, 'f', 2));
    // Logged for a real reading alone; the failed one was already reported by the caller above.
    if (crz >= 0)
        Log::info(QStringLiteral("ECF"), QStringLiteral("Primeira leitura da impressora %1: CRZ %2, CRO %3, venda bruta "
                                                        "da última redução Z R$ %4")
                                             .arg(serial.trimmed())
                                             .arg(crz)
                                             .arg(cro)
                                             .arg(FormatFloat(QStringLiteral("0.00"), vb)));
    IniFile ini(ArquivoINI());
    ini.setPrivado(true);
    // Changes this one key and leaves the others in the file as they are.
    ini.WriteString(kPAFECF, QStringLiteral("ZInicial"), TransformaValorINI(texto));
}

void TFuncoesPAF::IncrementaContadorCER()
{
    const QString arquivo = ArquivoINI();
    // Without a settings file neither the file nor the counter in memory changes, so the two stay
    // in step.
    if (!QFileInfo::exists(arquivo))
        return;
    ++sContaCER;
    IniFile ini(arquivo);
    ini.setPrivado(true);
    // Stores the counter right away instead of waiting for the next GravaArqINI, which writes the
    // same field.
    ini.WriteInteger(kTEF, QStringLiteral("CER"), sContaCER);
}

// --- database lookups ---------------------------------------------------------------------------

void TFuncoesPAF::CapturaConfigECFBanco()
{
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, QStringLiteral("select * from config_pdv"));
            st.Execute(tr);
            // Leaves the lambda alone, not the method's caller; an empty table keeps the printer
            // settings that aplicaPadroes gave.
            if (!st.Fetch())
                return;
            // Finds a column by name, ignoring case, in the result of select *. A column the table
            // lacks gives an invalid QVariant, which converts to an empty text or 0 instead of an
            // error.
            auto col = [&](const char *name) -> QVariant {
                const auto &cols = st.Columns();
                for (size_t i = 0; i < cols.size(); ++i)
                    if (cols[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                        return st.value(int(i));
                return QVariant();
            };
            // A row that is found replaces the whole set of defaults: a null speed becomes 0, not
            // 9600.
            gPortaECF = col("PORTA").toString();
            gModeloECF = col("MODELO").toInt();
            gBaudRateECF = col("BAUDRATE").toInt();
            gDataBitsECF = col("DATABITS").toInt();
            gParityECF = col("PARITY").toInt();
            gStopBitsECF = col("STOPBITS").toInt();
            gHandShakingECF = col("HANDSHAKING").toInt();
            // The flow flags are read as numbers, and a value other than 0 means on.
            gHardFlowECF = col("HARDFLOW").toInt() != 0;
            gSoftFlowECF = col("SOFTFLOW").toInt() != 0;
        },
        true);
}

int TFuncoesPAF::RetornaIDEmpresaCaixa()
{
    // Looks up the company by the register name in gCaixa, so the settings have to be loaded
    // first; 0 means that no row was found.
    int id = 0;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, QStringLiteral("select d.idempresa from dados_pdv d where d.caixa = cast(:pCaixa as varchar(100))"));
            st.setParam(QStringLiteral("pCaixa"), gCaixa);
            st.Execute(tr);
            if (st.Fetch())
                id = st.value(0).toInt();
        },
        true);
    return id;
}

double TFuncoesPAF::RetornaSaldoCaixa(const QString &pCaixa, const QDate &pData)
{
    // Also the answer when no matching register session is open, so 0 does not prove that a
    // session exists.
    double saldo = 0;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            // Credits minus debits of the session that is still open: credits of 100 and 50 with a
            // debit of 30 give 120. Each coalesce is needed because a sum over no rows is null,
            // and null on either side would make the whole difference null.
            st.Prepare(tr, QStringLiteral(
                               "select "
                               "coalesce((select sum(m.valor) from caixa_mov m where m.id_caixa = c.id and m.dc = 'C'), 0) "
                               "- coalesce((select sum(m.valor) from caixa_mov m where m.id_caixa = c.id and m.dc = 'D'), 0) "
                               "from caixa c "
                               "where c.caixa = cast(:pCaixa as varchar(100)) "
                               "and c.idempresa = :pIDEmpresa "
                               "and c.data_abertura = :pData "
                               "and c.data_fechamento is null"));
            st.setParam(QStringLiteral("pCaixa"), pCaixa);
            // The company comes from the object's gIDEmpresa, while register and date are the
            // caller's.
            st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
            // Compared for equality with midnight, so data_abertura has to hold the day without a
            // time.
            st.setParam(QStringLiteral("pData"), QDateTime(pData, QTime(0, 0)));
            st.Execute(tr);
            if (st.Fetch())
                saldo = LibrarySql::paraDouble(st.value(0));
        },
        true);
    return saldo;
}

// --- program files ------------------------------------------------------------------------------

TVURiEAD &TFuncoesPAF::assinador()
{
    // A signer linked from outside takes precedence, even if this object has already created its
    // own.
    if (Assinador)
        return *Assinador;
    // Created on first need and kept for later calls; the destructor frees it.
    if (!m_assinadorProprio) {
        m_assinadorProprio = new TVURiEAD();
        // The handlers read the keys when they are called, so keys loaded after the signer was
        // created are used as well. Capturing this is sound because the object owns the signer and
        // deletes it.
        m_assinadorProprio->OnGetChavePrivada = [this](QByteArray &k) { k = gChavePriv.toLatin1(); };
        m_assinadorProprio->OnGetChavePublica = [this](QByteArray &k) { k = gChavePub.toLatin1(); };
    }
    return *m_assinadorProprio;
}

QString TFuncoesPAF::AssinarArquivoComEAD(const QString &arquivo)
{
    // Takes its signer from assinador(), so the linked one and the object's own are reached the
    // same way.
    return assinador().AssinarArquivoComEAD(arquivo, true);
}

QString TFuncoesPAF::GeraMD5PAFECF()
{
    QString cnpj, ie, im, empresa, laudo, denominacao, versao;
    if (sCdsDadosTecnico) {
        // Closed and opened again so that the list carries the technical data now in the database,
        // not rows loaded earlier.
        sCdsDadosTecnico->Close();
        sCdsDadosTecnico->Open();
        // With no row, or no dataset at all, the fields stay empty; the records are still written,
        // filled up to their widths.
        if (!sCdsDadosTecnico->IsEmpty()) {
            auto col = [&](const char *n) { return sCdsDadosTecnico->FieldByName(QLatin1String(n)).AsString(); };
            cnpj = col("CNPJ");
            ie = col("INSCEST");
            im = col("INSCMUN");
            empresa = col("EMPRESA");
            laudo = col("NR_LAUDO_TECNICO");
            denominacao = col("DENOMINACAO");
            versao = col("VERSAO");
        }
    }

    const QString dir = Paths::programDir();
    const QString arquivo = dir + QStringLiteral("/ArqMD5.txt");

    QStringList linhas;
    // The records have fixed-width fields: company number, two registrations and company name
    // here. Changing a width would shift the fields after it.
    linhas << QStringLiteral("N1") + PreencheZerosEsquerda(cnpj, 14) + PreencheEspacos(ie, 1, 14)
                  + PreencheEspacos(im, 1, 14) + PreencheEspacos(empresa, 1, 50);
    linhas << QStringLiteral("N2") + PreencheEspacos(laudo, 1, 10) + PreencheEspacos(denominacao, 1, 50)
                  + PreencheEspacos(versao, 1, 10);

    // Digests of the files in the program's folder, whatever the current folder is.
    int n3 = 0;
    // Adds one N3 record, name and digest, for each file found, sorted by name without regard to
    // case so that the order is repeatable.
    auto lista = [&](const QStringList &filtros, bool executavel) {
        const QFileInfoList files = QDir(dir).entryInfoList(filtros, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &fi : files) {
            QString nome = fi.fileName();
            // A name longer than the 50-character field loses its beginning and not its end, which
            // keeps the extension. Upper case is applied to such shortened names of executables
            // alone.
            if (nome.size() > 50) {
                nome = nome.right(50);
                if (executavel)
                    nome = nome.toUpper();
            }
            linhas << QStringLiteral("N3") + PreencheEspacos(nome, 1, 50)
                          + PreencheEspacos(GeraMD5Arquivo(fi.absoluteFilePath()), 1, 32);
            // Counted across both calls of this lambda for the closing N9 record.
            ++n3;
        }
    };
    QStringList executaveis{QStringLiteral("*.exe")};
    // A program file without the .exe ending would escape the filter, so its own name is added.
    // The path is asked for just when an application object exists, as Qt requires one.
    if (QCoreApplication::instance()) {
        const QString proprio = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (!proprio.isEmpty())
            executaveis << proprio;
    }
    lista(executaveis, true);
    lista({QStringLiteral("*.dll"), QStringLiteral("*.so"), QStringLiteral("*.so.*")}, false);

    // Has to follow both listings, since it carries the number of N3 records: 12 files give
    // 000012.
    linhas << QStringLiteral("N9") + PreencheZerosEsquerda(cnpj, 14) + PreencheEspacos(ie, 1, 14)
                  + PreencheZerosEsquerda(QString::number(n3), 6);

    // The signature is calculated over these exact bytes, Windows-1252 text with CR LF after each
    // record, so a change of encoding or line end changes it. The EAD line itself is added
    // afterwards and is not part of what it signs.
    QByteArray bytes;
    for (const QString &l : linhas)
        bytes += CodePage::toWindows1252(l) + "\r\n";
    // Signed before it is written, and written through a rename: a failed signing leaves the
    // previous list and its EAD line in place.
    bytes += (QStringLiteral("EAD") + assinador().CalcularEAD(bytes)).toLatin1();
    TVURiEAD::GravaArquivoAtomico(arquivo, bytes);
    // Set after the write has succeeded, so it does not point to a list that could not be saved.
    ArqTextoMD5 = arquivo;
    // The digest of the finished file, signature line included, not of the records alone.
    return GeraMD5Arquivo(arquivo);
}

QString TransformaValorINI(const QString &value)
{
    // One function serves both directions: the writer passes plain text and the reader passes the
    // stored value. It must therefore stay its own inverse, and a change of ChaveCriptografia()
    // makes existing entries unreadable.
    return CriptografaTexto(value, ChaveCriptografia());
}

void LigaImpressoraFiscalTEF(TFuncoesPAF &paf)
{
    TefImpressoraFiscal &t = paf.ImpressoraFiscalTEF;
    // The callbacks keep this bare pointer, so they must not be called once the object has been
    // destroyed.
    TFuncoesPAF *p = &paf;
    t.VerificaImpressoraLigada = [p] { return p->VerificaImpressoraLigada(); };
    t.EmRelatorioGerencial = [p] {
        // The card code gets a plain false when the state cannot be read, while an abort still
        // passes through.
        try {
            return EstadoPedidoECF(*p) == TPedidoECF::estRelatorio;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &) {
            return false;
        }
    };
    t.AbreCupomNaoFiscalECF = [p](int tipo, const QString &forma, const QString &coo, double valor) {
        // Handled the same way: a printer error counts as a receipt that did not open, which the
        // card code can act on.
        try {
            return p->AbreCupomNaoFiscalECF(tipo, forma, coo, valor);
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &) {
            return false;
        }
    };
    // These last four callbacks have no handler of their own, so an exception from the printer
    // reaches the card code.
    t.GravaDadosDocECF = [p](const QString &sigla, int tipo) { return p->GravaDadosDocECF(sigla, tipo); };
    t.ImprimeLinhaDocNaoFiscalECF = [p](int tipo, const QString &texto) { return p->ImprimeLinhaDocNaoFiscalECF(tipo, texto); };
    t.FechaCupomNaoFiscalECF = [p] { return p->FechaCupomNaoFiscalECF(); };
    t.FechaRelatorioGerencial = [p](int tipo) { p->FechaRelatorioGerencial(tipo); };
}

void InstalaFuncoesPAFNoDmNorvik()
{
    // Fills the table through which the main data module creates, loads and reads the
    // fiscal-device object. It has to run before the module makes its instance, or these entries
    // are still unset.
    TDmNorvikPAF &s = gDmNorvikPAF;
    s.CrieInstancia = [] {
        TFuncoesPAF *p = TFuncoesPAF::CrieInstancia();
        // Linked at creation, so the card code finds its callbacks in place as soon as the
        // instance exists.
        LigaImpressoraFiscalTEF(*p);
        return p;
    };
    s.DestruaInstancia = [](TFuncoesPAF *p) { p->DestruaInstancia(); };
    s.LeArquivoINI = [](TFuncoesPAF *p) { p->LeArquivoINI(); };
    s.LigaDataSets = [](TFuncoesPAF *p, TDmNorvik &dm) {
        // Just the addresses of the module's datasets are kept; the datasets remain the module's
        // and have to outlive their use here.
        p->sCdsControleDoc = &dm.CdsControleDoc;
        p->sCdsDadosTecnico = &dm.CdsDadosTecnicos;
    };
    s.MascaraDec = [](const TFuncoesPAF *p) { return p->gMascaraDec; };
    s.Decimais = [](const TFuncoesPAF *p) { return p->gDecimais; };
    // This returns pModeloECF, while the order callbacks below read gModeloECF; the two fields are
    // not interchangeable.
    s.ModeloECF = [](const TFuncoesPAF *p) { return p->pModeloECF; };
    s.Serial = [](const TFuncoesPAF *p) { return p->gSerial; };
    s.Caixa = [](const TFuncoesPAF *p) { return p->gCaixa; };
    s.ContadoresDoc = [](const TFuncoesPAF *p, int &coo, int &gnf, int &grg, int &cdc) {
        coo = p->gCOO;
        gnf = p->gGNF;
        grg = p->gGRG;
        cdc = p->gCDC;
    };
    // The order routines have a table of their own, filled in the same step.
    InstalaFuncoesPAFNoPedido();
}

void InstalaFuncoesPAFNoPedido()
{
    // The order routines read the fiscal-device object of the main data module alive when they
    // run, and reach the fiscal printer (mode 0) through its wrappers.
    auto paf = []() -> TFuncoesPAF * { return ::DmNorvik ? ::DmNorvik->PAFECF : nullptr; };
    TPedidoECF &e = gPedidoECF;
    // Without a fiscal-device object the callbacks answer with neutral values, here the 2 decimals
    // that are also the default of the settings.
    e.Decimais = [paf] { return paf() ? paf()->gDecimais : 2; };
    e.Caixa = [paf] { return paf() ? paf()->gCaixa : QString(); };
    // A serial number is given just when a printer model is set, so a serial left in the settings
    // does not appear on orders made without a fiscal printer.
    e.NumSerieECF = [paf] { return paf() && paf()->gModeloECF > 0 ? paf()->gSerial : QString(); };
    e.ModeloECF = [paf] { return paf() ? paf()->gModeloECF : 0; };
    e.TipoTef = [paf] { return paf() ? paf()->sTipoTef : 0; };
    e.ControleECFAtivo = [paf](int estado, const QString &motivo) {
        if (TFuncoesPAF *p = paf())
            p->Bloqueia(estado, motivo);
    };
    // The card transaction the recharge just received.
    e.UltimoTEF = [paf] {
        TFuncoesPAF *p = paf();
        // The four values are copied at the moment of the call, so the order code has to ask
        // before another card transaction replaces them.
        return p ? TPedidoECF::DadosTEF{p->gBinCartao, p->gNSU, p->gNomeRede, p->gVrOriginalTEF} : TPedidoECF::DadosTEF();
    };
    e.CapturaContadoresECF = [paf](int modo) {
        if (TFuncoesPAF *p = paf())
            p->CapturaContadoresECF(modo);
    };
    // Copies the counters already held in the object; CapturaContadoresECF has to run first if
    // fresh ones are needed.
    e.LeContadores = [paf] {
        TPedidoECF::Contadores c;
        if (TFuncoesPAF *p = paf()) {
            c.COO = p->gCOO;
            c.CCF = p->gCCF;
            c.GNF = p->gGNF;
        }
        return c;
    };
    e.VerificacoesPAFECF = [paf](QString &mensagem) {
        TFuncoesPAF *p = paf();
        if (!p) {
            // Besides returning false, a missing object fills the message, so the caller has
            // something to show.
            mensagem = kSemImpressoraFiscal;
            return false;
        }
        return p->VerificacoesPAFECF(mensagem);
    };
    // Without the object the state is reported as estOutro, not as free, so that no sale is
    // started on it.
    e.EstadoECF = [paf] { return paf() ? EstadoPedidoECF(*paf()) : TPedidoECF::estOutro; };
    e.FechaRelatorioGerencial = [paf] {
        if (TFuncoesPAF *p = paf())
            p->FechaRelatorioGerencial(0);
    };
    // The text the order code passes is ignored; the receipt is opened without it.
    e.AbreCupomFiscal = [paf](const QString &) { return paf() && paf()->AbreCupomFiscal(); };
    e.GravaDadosDocECF = [paf] {
        if (TFuncoesPAF *p = paf())
            p->GravaDadosDocECF(QStringLiteral("RV"), 0);
    };
    e.ImprimeItemECF = [paf](const QString &unidade, const QString &ean, const QString &descricao,
                             const QString &aliquota, const QString &tipoDesc, double quant, double valor,
                             double desconto) {
        // An empty text fills the fifth argument, for which the order callback has no value.
        return paf() && paf()->ImprimeItemECF(unidade, ean, descricao, aliquota, QString(), tipoDesc, quant, valor,
                                              desconto);
    };
    e.LeItensECF = [paf](int &numUltItem, double &subtotal) {
        return paf() && paf()->LeItensCupomECF(numUltItem, subtotal);
    };
    // The order code counts items by number, while CancelarItemCupom takes the number as text.
    e.CancelaItemECF = [paf](int numItem) { return paf() && paf()->CancelarItemCupom(QString::number(numItem)); };
    e.EscritasECF = [paf]() -> quint64 {
        TFuncoesPAF *p = paf();
        // Each link is tested in turn, because the printer component may be unlinked or have no
        // driver yet; the count is then 0.
        return p && p->VURiECF && p->VURiECF->ECF() ? p->VURiECF->ECF()->EscritasPorta() : 0;
    };
    e.EsperaECFms = [paf] {
        TFuncoesPAF *p = paf();
        // Converts seconds to milliseconds with a minimum of one second: 5 gives 5000 and 0 gives
        // 1000. With no printer linked the wait is 0.
        return p && p->VURiECF ? qMax(1, p->VURiECF->TimeOut()) * 1000 : 0;
    };
    e.DesistiuECF = [paf] {
        TFuncoesPAF *p = paf();
        // False when no driver is present, since no command can have been given up.
        return p && p->VURiECF && p->VURiECF->ECF() && p->VURiECF->ECF()->ComandoDesistido();
    };
}

TPedidoECF::Estado EstadoPedidoECF(TFuncoesPAF &paf, bool daImpressora)
{
    // Links the printer component on first use if the device module exists by now; the object may
    // have been created before it.
    if (!paf.VURiECF && DmVuRi)
        paf.VURiECF = &DmVuRi->VURiECF1;
    if (!paf.VURiECF)
        return TPedidoECF::estOutro;
    // The flag chooses between the component's two readings, Estado() and EstadoNaVenda(); the
    // translation into the order code's states is the same for both.
    switch (daImpressora ? paf.VURiECF->Estado() : paf.VURiECF->EstadoNaVenda()) {
    case TVURiECFEstado::estLivre: return TPedidoECF::estLivre;
    case TVURiECFEstado::estVenda: return TPedidoECF::estVenda;
    case TVURiECFEstado::estPagamento: return TPedidoECF::estPagamento;
    case TVURiECFEstado::estRelatorio: return TPedidoECF::estRelatorio;
    case TVURiECFEstado::estNaoFiscal: return TPedidoECF::estNaoFiscal;
    // States without a counterpart in the order code come out as estOutro, the same answer as for
    // a missing printer.
    default: return TPedidoECF::estOutro;
    }
}
