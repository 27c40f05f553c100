/*
 * Moves an installation from homologation to production, on either of two routes: the SAT device
 * or NFC-e. A table of fields gives the questions to ask; DefineCampo stores an answer in
 * normalised form, ValorCampo reads it back as text and ValidaCampo judges that text.
 * AtivaProducao validates the filled DadosProducao, then changes the database in a single
 * transaction, and touches the files beside the program after the commit. The database helpers
 * take the caller's connection and transaction and leave the commit to the caller. Opening the
 * database also sets the program folder that the later file steps use, so it has to come first.
 */
#include "data/Producao.h"
#include "data/CertificadoA1.h"
#include "data/DmConexao.h"
#include "data/FbConnection.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/SenhaUsuario.h"
#include "data/SqlQuery.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

namespace {

// The 26 states and the Federal District, in capitals, because ValidaCampo compares them with the
// upper-cased answer.
const char *const kUFs[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                            "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};

// Keeps the ASCII digits and drops the rest, so "01310-100" becomes "01310100" and a text with no
// digit becomes empty. QChar::isDigit also accepts digits of other scripts, hence the extra limit
// of 128.
QString digitos(const QString &s)
{
    QString out;
    for (QChar c : s)
        if (c.isDigit() && c.unicode() < 128)
            out += c;
    return out;
}

// Both ends are included. Empty text, trailing letters and a number too large for an int leave ok
// false, so they count as out of range and not as 0.
bool inteiroEntre(const QString &s, int min, int max)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok && v >= min && v <= max;
}

// An empty result means the number is good. Punctuation is dropped first, so a formatted CNPJ
// passes, and the length is settled before ValidaCNPJ looks at the check digits.
QString erroCNPJ(const QString &valor)
{
    const QString d = digitos(valor);
    if (d.size() != 14)
        return QStringLiteral("a CNPJ has 14 digits");
    if (!ValidaCNPJ(d))
        return QStringLiteral("wrong check digits");
    return {};
}

// A statement of the switch's transaction with its parameters bound.
void prepara(SqlQuery &q, FbTransaction &tr, const QString &sql, const QVariantMap &params)
{
    q.Transaction = &tr;
    q.setSQL(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.ParamByName(it.key()).setValue(it.value());
}

// Runs a statement that returns no rows. Its effect stays pending in tr until the caller commits,
// so a later exception in the switch can still discard it.
void exec(FbConnection &c, FbTransaction &tr, const QString &sql, const QVariantMap &params = {})
{
    SqlQuery q(&c);
    prepara(q, tr, sql, params);
    q.ExecSQL();
}

// Reads the first column of the first row. No row and NULL both give 0, so a caller can't tell
// them from a stored zero; the callers use it for counts, and for ids where a value above 0 means
// found.
int inteiro(FbConnection &c, FbTransaction &tr, const QString &sql, const QVariantMap &params = {})
{
    SqlQuery q(&c);
    prepara(q, tr, sql, params);
    q.Open();
    // Eof is tested first, so the field is not read when there is no row.
    return q.Eof() || q.Fields()[0]->IsNull() ? 0 : q.Fields()[0]->AsInteger();
}

// The installation's database, from its config.ini.
void abre(FbConnection &c, const QString &programDir)
{
    // This setting outlives the call: arquivoConfig just below, and later programDir and
    // besideProgram, work from it. The path is made absolute so that a later change of the working
    // directory does not move it.
    Paths::setProgramDir(QFileInfo(programDir).absoluteFilePath());
    const QString config = TDmConexao::arquivoConfig();
    // A missing file stops the switch here. The default values below stand in for missing keys,
    // not for an installation that was never set up.
    if (!QFileInfo::exists(config))
        throw EInOutError(QStringLiteral("No config.ini in '%1': set the installation up first").arg(programDir));
    const IniFile ini(config);
    c.Database = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("PATH"), TDmConexao::pathPadrao());
    c.UserName = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("USUARIO"), TDmConexao::usuarioPadrao());
    c.Password = ini.ReadString(QStringLiteral("DADOS"), QStringLiteral("SENHA"), TDmConexao::senhaPadrao());
    c.Open();
}

// Empties a folder's files, its sub-folders kept (the program expects them).
void esvaziaPasta(const QString &pasta)
{
    // A folder that does not exist counts as already empty. Sub-folders are entered by recursion,
    // and the first file that can't be removed throws, leaving the ones before it already gone.
    QDir d(pasta);
    if (!d.exists())
        return;
    for (const QFileInfo &fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (fi.isDir())
            esvaziaPasta(fi.filePath());
        else if (!QFile::remove(fi.filePath()))
            throw EInOutError(QStringLiteral("Cannot remove '%1'").arg(fi.filePath()));
    }
}

// The text counterpart of inteiro: no row and NULL both give an empty string. Trimming takes off
// the padding of fixed-width columns.
QString texto(FbConnection &c, FbTransaction &tr, const QString &sql, const QVariantMap &params = {})
{
    SqlQuery q(&c);
    prepara(q, tr, sql, params);
    q.Open();
    return q.Eof() || q.Fields()[0]->IsNull() ? QString() : q.Fields()[0]->AsString().trimmed();
}

// Finds the file whatever the case of its name, since QDir name filters ignore case by default
// while a Linux file system does not. If several spellings exist, the first in name order wins; if
// none does, the returned name is the one a later write will use.
QString arquivoVerifica()
{
    const QString dir = Paths::programDir();
    const QStringList achados = QDir(dir).entryList({QStringLiteral("ArqVerifica.ini")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return QDir(dir).filePath(achados.isEmpty() ? QStringLiteral("ArqVerifica.INI") : achados.first());
}

// The files of the folders (relative to the program's folder), as relative paths.
QStringList arquivosDe(const QStringList &pastas)
{
    // Hidden files and sub-folders are included, and a folder that does not exist adds nothing.
    // Relative paths let ativaNFCe run tar from the program's folder and keep entries such as
    // "Docs/a.xml" free of the absolute path.
    QStringList r;
    const QDir base(Paths::programDir());
    for (const QString &p : pastas) {
        QDirIterator it(base.filePath(p), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            r << base.relativeFilePath(it.next());
    }
    return r;
}

// The emulator's settings and certificate go, the store's certificate comes in, and what
// homologation wrote (documents with consumers' CPFs) leaves the live folders for one archive.
void ativaNFCe(const DadosProducao &d, const CertificadoA1 &cert, const QString &pastaArquivos, ResultadoProducao &r)
{
    // Expects the database part to be committed and the program folder already set by abre. The
    // steps go from certificate to settings to archive, and a failure in one throws with the
    // earlier ones left done.
    const QDir base(Paths::programDir());
    const QString certificados = base.filePath(QStringLiteral("Certificados"));
    QDir().mkpath(certificados);
    // The file is named after the certificate's serie, the same value that AtivaProducao stores in
    // config.nfe_serie_certf, so the row and the file agree: a serie of 1A2B gives
    // Certificados/1A2B.pfx.
    const QString destino = QDir(certificados).filePath(cert.serie + QStringLiteral(".pfx"));
    // Two files are spared: the destination, and the certificate the user pointed at, which may
    // itself lie in this folder. Removing that one here would leave nothing to copy below.
    for (const QFileInfo &fi : QDir(certificados).entryInfoList({QStringLiteral("*.pfx"), QStringLiteral("*.p12")}, QDir::Files))
        if (fi.absoluteFilePath() != QFileInfo(destino).absoluteFilePath() &&
            fi.absoluteFilePath() != QFileInfo(d.certificado).absoluteFilePath()) {
            if (!QFile::remove(fi.absoluteFilePath()))
                throw EInOutError(QStringLiteral("Cannot remove '%1'").arg(fi.absoluteFilePath()));
            r.feito << QStringLiteral("Homologation certificate removed: %1").arg(base.relativeFilePath(fi.absoluteFilePath()));
        }
    // When the source already is the destination there is nothing to copy, and removing it first
    // would destroy the certificate. Otherwise the old file has to go, because QFile::copy refuses
    // to overwrite.
    if (QFileInfo(destino).absoluteFilePath() != QFileInfo(d.certificado).absoluteFilePath()) {
        QFile::remove(destino);
        if (!QFile::copy(d.certificado, destino))
            throw EInOutError(QStringLiteral("Cannot copy the certificate to '%1'").arg(destino));
    }
    // The .pfx file holds the private key, so access is narrowed to the owner. This also runs when
    // the copy was skipped, since the file may have arrived with wider permissions.
    QFile::setPermissions(destino, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    r.feito << QStringLiteral("Certificate in %1 (mode 0600)").arg(base.relativeFilePath(destino));

    IniFile ini(arquivoVerifica());
    // Set ahead of the writes because the certificate's password is among the values about to be
    // stored.
    ini.setPrivado(true);
    const QString secao = QStringLiteral("NFCE");
    ini.WriteString(secao, QStringLiteral("SENHA_CERTIFICADO"), d.senhaCertificado);
    ini.DeleteKey(secao, QStringLiteral("ARQUIVO_SERVICOS"));
    // An empty answer deletes the key instead of leaving it, so that the emulator's CA does not
    // stay configured. A given path simply replaces it.
    if (d.arquivoCAs.isEmpty())
        ini.DeleteKey(secao, QStringLiteral("ARQUIVO_CAS"));
    else
        ini.WriteString(secao, QStringLiteral("ARQUIVO_CAS"), d.arquivoCAs);
    r.feito << QStringLiteral("%1 [NFCE]: the certificate's password; the emulator's service table and CA removed%2")
                   .arg(QFileInfo(ini.FileName()).fileName(),
                        d.arquivoCAs.isEmpty() ? QString() : QStringLiteral(", roots in ") + d.arquivoCAs);

    // What homologation left: its documents and a service file pointing at the emulator.
    QStringList pastas{QStringLiteral("Docs"), QStringLiteral("NFCe")};
    // The folder configured in the database is resolved against the program's folder and joins the
    // list if it lies inside. With the program in /opt/loja, /opt/notas becomes "../notas" and is
    // left alone. A result of "." is refused because it would archive and remove the program
    // itself, and a folder already listed is not added again, since its files would then be
    // removed twice.
    if (!pastaArquivos.isEmpty()) {
        const QString rel = base.relativeFilePath(QFileInfo(base, pastaArquivos).absoluteFilePath());
        if (!rel.startsWith(QLatin1String("..")) && !pastas.contains(rel) && rel != QLatin1String("."))
            pastas << rel;
    }
    QStringList arquivos = arquivosDe(pastas);
    const QString servicos = base.filePath(QStringLiteral("VURiNFeServicos.ini"));
    // The service file goes into the archive only if it names the local machine; one that points
    // elsewhere stays in place. If it can't be opened, as when it does not exist, the step is
    // passed over.
    QFile s(servicos);
    if (s.open(QIODevice::ReadOnly)) {
        const QByteArray t = s.readAll();
        s.close();
        if (t.contains("localhost") || t.contains("127.0.0.1"))
            arquivos << QStringLiteral("VURiNFeServicos.ini");
    }
    // With nothing to move there is no archive and no line in the report. It also avoids calling
    // tar without files, which GNU tar refuses.
    if (arquivos.isEmpty())
        return;
    // The time in the name keeps a later run from overwriting an earlier archive. The archive is
    // written to the program's folder itself, outside the folders being collected.
    const QString arquivo = QStringLiteral("Homologacao-%1.tar.gz").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QProcess tar;
    tar.setWorkingDirectory(base.absolutePath());
    // The names go to tar as separate arguments with no shell between, so spaces need no quoting.
    // The "--" ends the options, so a path that begins with a dash is still read as a file name.
    tar.start(QStringLiteral("tar"), QStringList{QStringLiteral("-czf"), arquivo, QStringLiteral("--")} + arquivos);
    // Waits up to two minutes. A tar that can't start, runs out of time, crashes or ends with an
    // error code throws here, before the first original is removed, so the documents are still in
    // their folders.
    if (!tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        throw EInOutError(QStringLiteral("The homologation files could not be archived (tar): %1")
                              .arg(QString::fromLocal8Bit(tar.readAllStandardError()).trimmed()));
    // The archive gathers the consumers' data in one file, so it gets the same owner-only access
    // as the certificate.
    QFile::setPermissions(base.filePath(arquivo), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Removal starts only after tar has reported success. Just the files go; their folders remain
    // for the production documents.
    for (const QString &a : std::as_const(arquivos))
        if (!QFile::remove(base.filePath(a)))
            throw EInOutError(QStringLiteral("Cannot remove '%1'").arg(base.filePath(a)));
    r.feito << QStringLiteral("Homologation NFC-e files (%1) moved into %2, which the store may delete")
                   .arg(arquivos.size())
                   .arg(arquivo);
}

} // namespace

// The single list of questions, built on the first call and kept for the life of the program, so
// the reference stays valid. Each option name is also a key in ValorCampo, DefineCampo and
// ValidaCampo: a required field added here but not in ValorCampo would read as empty and be
// reported as "required".
const QList<CampoProducao> &CamposProducao()
{
    // The number after the required flag says which route asks for the field: 1 for SAT, 2 for
    // NFC-e. Rows without it take the structure's default. The order of the rows is also the order
    // in which AtivaProducao reports errors.
    static const QList<CampoProducao> campos = {
        {"razao-social", "Company name (razão social)", true},
        {"fantasia", "Trade name (fantasia)", false},
        {"cnpj", "Company CNPJ", true},
        {"ie", "State registration (inscrição estadual)", true},
        {"im", "Municipal registration (inscrição municipal)", false},
        {"endereco", "Street", true},
        {"numero", "Number", true},
        {"bairro", "District (bairro)", true},
        {"uf", "State (UF, e.g. SP)", true},
        {"municipio", "Municipality's IBGE code (7 digits)", true},
        {"cidade", "City name (empty: the municipality's)", false},
        {"cep", "Postal code (CEP, 8 digits)", true},
        {"telefone", "Phone", false},
        {"crt", "Tax regime: 0 Simples Nacional, 1 Simples over the sub-limit, 2 normal", true},
        {"crt-issqn", "ISSQN regime (0 to 6)", false},
        {"rateio-issqn", "ISSQN apportionment (S or N)", false},
        {"sat-biblioteca", "Absolute path of the SAT device library", true, 1},
        {"sat-convencao", "The library's calling convention (cdecl or stdcall)", true, 1},
        {"codigo-ativacao", "SAT activation code", true, 1},
        {"nfce-certificado", "The store's A1 certificate file (.pfx)", true, 2},
        {"nfce-senha", "The certificate's password", true, 2, true},
        {"nfce-csc", "CSC (the code the state's portal gave for the QR code)", true, 2},
        {"nfce-id-csc", "The CSC's id", true, 2},
        {"nfce-ambiente", "NFC-e environment: 1 production, 2 homologation", true, 2},
        {"nfce-cas", "PEM file of the authorities' root certificates (empty: the system's)", false, 2},
        {"sh-cnpj", "Software house's CNPJ", true},
        {"sh-assinatura", "Software house's signature (signAC)", true, 1},
        {"sh-contato", "Software house's technical contact (name)", true, 2},
        {"sh-email", "Software house's technical contact e-mail", true, 2},
        {"sh-fone", "Software house's technical contact phone", true, 2},
        {"impressora-porta", "Receipt printer port (/dev/usb/lp0, TCP:host:9100, RAW:<CUPS queue>)", true, 1},
        {"impressora-modelo", "Receipt printer model: 0 plain text, 1 Epson, 2 Bematech, 3 Daruma, 4 Elgin, 5 Diebold", false, 1},
        {"impressora-colunas", "Receipt printer columns", false, 1},
        {"cupom-fila", "CUPS queue of the other receipts (cupom.ini)", false},
        {"supervisor", "Supervisor login", false},
    };
    return campos;
}

// Picks the rows whose bit matches the route and keeps their order. For NFC-e the mask is 2, so
// "sat-biblioteca" with 1 gives 1 & 2 = 0 and is left out, while "nfce-csc" with 2 stays.
QList<CampoProducao> CamposProducao(bool nfce)
{
    QList<CampoProducao> r;
    for (const CampoProducao &c : CamposProducao())
        if (c.roteiros & (nfce ? 2 : 1))
            r << c;
    return r;
}

// Works straight from the folder it is given, so it can be asked before the database is opened. A
// missing file, a missing key or a value other than 1 all answer false, which means the SAT route.
bool InstalacaoNFCe(const QString &programDir)
{
    const QStringList achados = QDir(programDir).entryList({QStringLiteral("ArqVerifica.ini")}, QDir::Files,
                                                          QDir::Name | QDir::IgnoreCase);
    if (achados.isEmpty())
        return false;
    const IniFile ini(QDir(programDir).filePath(achados.first()));
    return ini.ReadString(QStringLiteral("PAFECF"), QStringLiteral("MODODOCUMENTO"), QString()).trimmed() == QLatin1String("1");
}

// Gives a stored field back as the text ValidaCampo expects. An unknown option gives an empty
// string. The supervisor's password has no option here, so AtivaProducao checks it by itself.
QString ValorCampo(const DadosProducao &d, const QString &o)
{
    if (o == QLatin1String("razao-social")) return d.razaoSocial;
    if (o == QLatin1String("fantasia")) return d.fantasia;
    if (o == QLatin1String("cnpj")) return d.cnpj;
    if (o == QLatin1String("ie")) return d.inscricaoEstadual;
    if (o == QLatin1String("im")) return d.inscricaoMunicipal;
    if (o == QLatin1String("endereco")) return d.endereco;
    if (o == QLatin1String("numero")) return d.numero;
    if (o == QLatin1String("bairro")) return d.bairro;
    if (o == QLatin1String("uf")) return d.uf;
    if (o == QLatin1String("municipio")) return d.codigoMunicipio;
    if (o == QLatin1String("cidade")) return d.cidade;
    if (o == QLatin1String("cep")) return d.cep;
    if (o == QLatin1String("telefone")) return d.telefone;
    // A negative regime means "not answered" and is shown as empty, so ValidaCampo reports it as
    // required. Zero can't play that part, since 0 is a valid answer here.
    if (o == QLatin1String("crt")) return d.crt < 0 ? QString() : QString::number(d.crt);
    if (o == QLatin1String("crt-issqn")) return QString::number(d.crtIssqn);
    if (o == QLatin1String("rateio-issqn")) return d.rateioIssqn;
    if (o == QLatin1String("sat-biblioteca")) return d.bibliotecaSAT;
    if (o == QLatin1String("sat-convencao")) return d.convencaoSAT;
    if (o == QLatin1String("codigo-ativacao")) return d.codigoAtivacao;
    if (o == QLatin1String("sh-cnpj")) return d.cnpjSoftwareHouse;
    if (o == QLatin1String("sh-assinatura")) return d.assinaturaSoftwareHouse;
    if (o == QLatin1String("sh-contato")) return d.contatoSoftwareHouse;
    if (o == QLatin1String("sh-email")) return d.emailSoftwareHouse;
    if (o == QLatin1String("sh-fone")) return d.foneSoftwareHouse;
    if (o == QLatin1String("nfce-certificado")) return d.certificado;
    if (o == QLatin1String("nfce-senha")) return d.senhaCertificado;
    if (o == QLatin1String("nfce-csc")) return d.csc;
    if (o == QLatin1String("nfce-id-csc")) return d.idCsc;
    if (o == QLatin1String("nfce-ambiente")) return QString::number(d.ambienteNFCe);
    if (o == QLatin1String("nfce-cas")) return d.arquivoCAs;
    if (o == QLatin1String("impressora-porta")) return d.portaImpressora;
    if (o == QLatin1String("impressora-modelo")) return QString::number(d.modeloImpressora);
    if (o == QLatin1String("impressora-colunas")) return QString::number(d.colunasImpressora);
    if (o == QLatin1String("cupom-fila")) return d.filaCupom;
    if (o == QLatin1String("supervisor")) return d.supervisor;
    return {};
}

// Stores an answer without judging it; an unknown option is ignored. Check the raw text with
// ValidaCampo first, because the conversion hides mistakes: a regime typed as "x" becomes 0
// through toInt, and 0 passes the check afterwards.
void DefineCampo(DadosProducao &d, const QString &o, const QString &valor)
{
    const QString v = valor.trimmed();
    // Names and addresses go to capitals, while formatted numbers keep just their digits. ISENTO
    // is kept as a word, because digitos would reduce it to nothing. Certificate and CA paths
    // become absolute against the folder the user was in when answering. An empty regime is stored
    // as -1, unanswered, and an empty NFC-e environment as 1, production.
    if (o == QLatin1String("razao-social")) d.razaoSocial = v.toUpper();
    else if (o == QLatin1String("fantasia")) d.fantasia = v.toUpper();
    else if (o == QLatin1String("cnpj")) d.cnpj = digitos(v);
    else if (o == QLatin1String("ie")) d.inscricaoEstadual = v.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0 ? v.toUpper() : digitos(v);
    else if (o == QLatin1String("im")) d.inscricaoMunicipal = v;
    else if (o == QLatin1String("endereco")) d.endereco = v.toUpper();
    else if (o == QLatin1String("numero")) d.numero = v.toUpper();
    else if (o == QLatin1String("bairro")) d.bairro = v.toUpper();
    else if (o == QLatin1String("uf")) d.uf = v.toUpper();
    else if (o == QLatin1String("municipio")) d.codigoMunicipio = v;
    else if (o == QLatin1String("cidade")) d.cidade = v.toUpper();
    else if (o == QLatin1String("cep")) d.cep = digitos(v);
    else if (o == QLatin1String("telefone")) d.telefone = digitos(v);
    else if (o == QLatin1String("crt")) d.crt = v.isEmpty() ? -1 : v.toInt();
    else if (o == QLatin1String("crt-issqn")) d.crtIssqn = v.toInt();
    else if (o == QLatin1String("rateio-issqn")) d.rateioIssqn = v.toUpper();
    else if (o == QLatin1String("sat-biblioteca")) d.bibliotecaSAT = v;
    else if (o == QLatin1String("sat-convencao")) d.convencaoSAT = v.toLower();
    else if (o == QLatin1String("codigo-ativacao")) d.codigoAtivacao = v;
    else if (o == QLatin1String("sh-cnpj")) d.cnpjSoftwareHouse = digitos(v);
    else if (o == QLatin1String("sh-assinatura")) d.assinaturaSoftwareHouse = v;
    else if (o == QLatin1String("sh-contato")) d.contatoSoftwareHouse = v;
    else if (o == QLatin1String("sh-email")) d.emailSoftwareHouse = v;
    else if (o == QLatin1String("sh-fone")) d.foneSoftwareHouse = digitos(v);
    else if (o == QLatin1String("nfce-certificado")) d.certificado = v.isEmpty() ? v : QFileInfo(v).absoluteFilePath();
    else if (o == QLatin1String("nfce-senha")) d.senhaCertificado = valor; // a password keeps its spaces
    else if (o == QLatin1String("nfce-csc")) d.csc = v;
    else if (o == QLatin1String("nfce-id-csc")) d.idCsc = v;
    else if (o == QLatin1String("nfce-ambiente")) d.ambienteNFCe = v.isEmpty() ? 1 : v.toInt();
    else if (o == QLatin1String("nfce-cas")) d.arquivoCAs = v.isEmpty() ? v : QFileInfo(v).absoluteFilePath();
    else if (o == QLatin1String("impressora-porta")) d.portaImpressora = v;
    else if (o == QLatin1String("impressora-modelo")) d.modeloImpressora = v.toInt();
    else if (o == QLatin1String("impressora-colunas")) d.colunasImpressora = v.toInt();
    else if (o == QLatin1String("cupom-fila")) d.filaCupom = v;
    else if (o == QLatin1String("supervisor")) d.supervisor = v.toUpper();
}

// Returns an empty string for an acceptable answer, otherwise a short reason that the caller can
// put after the field's name. The route decides only whether an empty answer is allowed; a value
// that is present is checked whichever route is chosen.
QString ValidaCampo(const QString &o, const QString &valor, bool nfce)
{
    const QString v = valor.trimmed();
    // Evaluated on the spot. A field of the other route is not in the filtered list, so it comes
    // out as not required.
    const auto obrigatorio = [&] {
        for (const CampoProducao &c : CamposProducao(nfce))
            if (o == QLatin1String(c.opcao))
                return c.obrigatorio;
        return false;
    }();
    // Tested on the untrimmed text and ahead of the general empty check, because DefineCampo keeps
    // a password's spaces: one made of spaces alone counts as filled in.
    if (o == QLatin1String("nfce-senha"))
        return valor.isEmpty() && obrigatorio ? QStringLiteral("required") : QString();
    // From here on the trimmed text is not empty, so the checks below need not handle an optional
    // field left blank.
    if (v.isEmpty())
        return obrigatorio ? QStringLiteral("required") : QString();
    if (o == QLatin1String("cnpj") || o == QLatin1String("sh-cnpj"))
        return erroCNPJ(v);
    // One digit is enough, with or without punctuation; no state's own format or check digit is
    // tested.
    if (o == QLatin1String("ie"))
        return v.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0 || !digitos(v).isEmpty()
                   ? QString() : QStringLiteral("digits or ISENTO");
    if (o == QLatin1String("uf")) {
        for (const char *uf : kUFs)
            if (v.toUpper() == QLatin1String(uf))
                return {};
        return QStringLiteral("not a Brazilian state");
    }
    // Unlike the CEP, this code may hold no punctuation: DefineCampo stores it as typed, and
    // AtivaProducao splits it by position.
    if (o == QLatin1String("municipio"))
        return v.size() == 7 && digitos(v) == v ? QString() : QStringLiteral("7 digits");
    if (o == QLatin1String("cep"))
        return digitos(v).size() == 8 ? QString() : QStringLiteral("8 digits");
    if (o == QLatin1String("crt"))
        return inteiroEntre(v, 0, 2) ? QString() : QStringLiteral("0, 1 or 2");
    if (o == QLatin1String("crt-issqn"))
        return inteiroEntre(v, 0, 6) ? QString() : QStringLiteral("0 to 6");
    if (o == QLatin1String("rateio-issqn"))
        return v.toUpper() == QLatin1String("S") || v.toUpper() == QLatin1String("N") ? QString() : QStringLiteral("S or N");
    if (o == QLatin1String("sat-biblioteca")) {
        // Only an absolute path is ever loaded as the device library.
        if (!QFileInfo(v).isAbsolute())
            return QStringLiteral("must be an absolute path");
        if (!QFileInfo(v).isFile() || !QFileInfo(v).isReadable())
            return QStringLiteral("no readable file there");
        return {};
    }
    // The check matters because AtivaProducao stores stdcall as model 2 and whatever else it finds
    // as model 1; a misspelt word would otherwise be taken for cdecl.
    if (o == QLatin1String("sat-convencao"))
        return v.toLower() == QLatin1String("cdecl") || v.toLower() == QLatin1String("stdcall")
                   ? QString() : QStringLiteral("cdecl or stdcall");
    if (o == QLatin1String("codigo-ativacao"))
        return v.size() >= 8 && v.size() <= 32 ? QString() : QStringLiteral("8 to 32 characters");
    if (o == QLatin1String("impressora-modelo"))
        return inteiroEntre(v, 0, 5) ? QString() : QStringLiteral("0 to 5");
    if (o == QLatin1String("impressora-porta"))
        return v.size() <= 60 ? QString() : QStringLiteral("at most 60 characters");
    if (o == QLatin1String("impressora-colunas"))
        return inteiroEntre(v, 20, 80) ? QString() : QStringLiteral("20 to 80");
    // The limit matches the varchar(20) to which the supervisor queries cast the login.
    if (o == QLatin1String("supervisor"))
        return v.size() <= 20 ? QString() : QStringLiteral("at most 20 characters");
    if (o == QLatin1String("nfce-certificado") || o == QLatin1String("nfce-cas"))
        return QFileInfo(v).isFile() && QFileInfo(v).isReadable() ? QString() : QStringLiteral("no readable file there");
    // The limit of 128 is needed because isLetterOrNumber also accepts accented letters. A hyphen
    // is refused too, so a code pasted with separators has to be cleaned first.
    if (o == QLatin1String("nfce-csc")) {
        for (QChar ch : v)
            if (!(ch.isLetterOrNumber() && ch.unicode() < 128))
                return QStringLiteral("letters and digits only");
        return v.size() >= 16 && v.size() <= 36 ? QString() : QStringLiteral("16 to 36 characters");
    }
    // Comparing with digitos refuses signs and spaces, and six digits at most keep toInt from
    // overflowing. "000001" passes and keeps its zeros, since the id is stored as text; "000000"
    // fails the test for a value above zero.
    if (o == QLatin1String("nfce-id-csc"))
        return digitos(v) == v && v.size() <= 6 && v.toInt() > 0 ? QString() : QStringLiteral("a number of up to 6 digits");
    if (o == QLatin1String("nfce-ambiente"))
        return v == QLatin1String("1") || v == QLatin1String("2") ? QString() : QStringLiteral("1 or 2");
    if (o == QLatin1String("sh-contato"))
        return v.size() >= 2 && v.size() <= 60 ? QString() : QStringLiteral("2 to 60 characters");
    if (o == QLatin1String("sh-email"))
        return v.size() >= 6 && v.size() <= 60 && v.indexOf(QLatin1Char('@')) > 0 && v.indexOf(QLatin1Char('.'), v.indexOf(QLatin1Char('@'))) > 0
                   ? QString() : QStringLiteral("an e-mail address");
    // Punctuation is not counted: "(11) 3333-4444" has 10 digits and passes.
    if (o == QLatin1String("sh-fone"))
        return digitos(v).size() >= 6 && digitos(v).size() <= 14 ? QString() : QStringLiteral("6 to 14 digits");
    // Fields with no rule of their own, such as the company name or the street, need only be
    // filled in when required.
    return {};
}

QString ValidaCertificado(const DadosProducao &d)
{
    // Kept apart from ValidaCampo because it needs the file, its password and the company's CNPJ
    // together. On the SAT route, or with no file given, there is nothing to compare; a missing
    // file is reported by ValidaCampo as a required field.
    if (!d.nfce || d.certificado.isEmpty())
        return {};
    return ConfereCertificadoA1(d.certificado, d.senhaCertificado.toUtf8(), d.cnpj);
}

// Tells a caller beforehand whether AtivaProducao will find the supervisor or need a password to
// create one, so its conditions have to stay equal to the lookup there: same login in any case,
// active, tipo_usuario below 2. It opens and closes its own connection and throws if the
// installation has no config.ini.
bool ExisteSupervisor(const QString &programDir, const QString &usuario)
{
    FbConnection c;
    abre(c, programDir);
    FbTransaction tr(c);
    tr.Start(true);
    const int n = inteiro(c, tr, QStringLiteral("select count(*) from usuarios where upper(usuario) = cast(:pUsuario as varchar(20))"
                                                " and ativo = 'T' and tipo_usuario < 2"),
                          {{QStringLiteral("pUsuario"), usuario.toUpper()}});
    tr.Commit();
    c.Close();
    return n > 0;
}

ResultadoProducao AtivaProducao(const QString &programDir, const DadosProducao &d)
{
    // Problems are collected and thrown together, one per line in the form "--cnpj: wrong check
    // digits", so the user can correct them in one go. Nothing has been opened or changed at this
    // point.
    QStringList erros;
    for (const CampoProducao &campo : CamposProducao(d.nfce)) {
        const QString o = QLatin1String(campo.opcao);
        // The stored values are checked again here, so a caller that fills DadosProducao without
        // going through ValidaCampo meets the same rules.
        const QString e = ValidaCampo(o, ValorCampo(d, o), d.nfce);
        if (!e.isEmpty())
            erros << QStringLiteral("--%1: %2").arg(o, e);
    }
    // The certificate is examined once the single fields are in order; otherwise an unreadable
    // file or a wrong CNPJ would be reported a second time through it.
    if (erros.isEmpty()) {
        const QString e = ValidaCertificado(d);
        if (!e.isEmpty())
            erros << QStringLiteral("--nfce-certificado: %1").arg(e);
    }
    if (!erros.isEmpty())
        throw EConvertError(erros.join(QLatin1Char('\n')));
    // Read before the database is opened, so that a certificate that can't be loaded stops the
    // switch with nothing changed. Its serie goes into the config row and later names the copied
    // file. The SAT route carries an empty one.
    const CertificadoA1 certificado = d.nfce ? LeCertificadoA1(d.certificado, d.senhaCertificado.toUtf8()) : CertificadoA1();
    // Filled inside the transaction and used after the connection is closed, so it has to live
    // outside the try block.
    QString pastaArquivosNFCe;

    // The report grows step by step before the commit, but the caller receives it only on a normal
    // return; an exception discards the lines about work that was not kept.
    ResultadoProducao r;
    FbConnection c;
    abre(c, programDir);
    // The transaction and its queries live inside this block, so after an exception they are
    // destroyed before the handler closes the connection they use.
    try {
        FbTransaction tr(c);
        tr.Start(false, false);
        // The company's municipality must be one of its state's.
        SqlQuery mun(&c);
        mun.Transaction = &tr;
        mun.setSQL(QStringLiteral("select m.municipio from cod_mun_ibge m join cod_uf_ibge u on u.codigo = m.cod_uf"
                                  " where m.cod_uf = :pUF and m.cod_municipio = :pMun and u.uf = :pSigla"));
        // The IBGE code is the state's two digits followed by five for the municipality: 3550308
        // is looked up as 35 and 50308, and the row must also belong to the state given, here SP.
        // No row means an unknown code or one from another state.
        mun.ParamByName(QStringLiteral("pUF")).setAsString(d.codigoMunicipio.left(2));
        mun.ParamByName(QStringLiteral("pMun")).setAsString(d.codigoMunicipio.mid(2));
        mun.ParamByName(QStringLiteral("pSigla")).setAsString(d.uf);
        mun.Open();
        if (mun.Eof())
            throw EConvertError(QStringLiteral("--municipio: %1 is not a municipality of %2").arg(d.codigoMunicipio, d.uf));
        // Taken before the query is closed, because the name comes from its current row. A city
        // given by the user wins over the table's name.
        const QString cidade = d.cidade.isEmpty() ? mun.Fields()[0]->AsString().toUpper() : d.cidade;
        mun.Close();

        // The company and config updates rely on a single id. With none there would be nothing to
        // update, and with several the choice would be arbitrary, so both cases stop the switch.
        const int empresas = inteiro(c, tr, QStringLiteral("select count(*) from empresa"));
        if (empresas != 1)
            throw EDatabaseError(QStringLiteral("The installation has %1 companies; the switch expects the one the set-up made")
                                     .arg(empresas));
        const int empresa = inteiro(c, tr, QStringLiteral("select id from empresa"));

        // Homologation sales have no fiscal value: they go, with what they moved.
        const int pedidos = inteiro(c, tr, QStringLiteral("select count(*) from pedido"));
        // The orders themselves go last, after the tables that may refer to them. The statements
        // have no where clause and empty the tables completely, so the switch belongs before the
        // first real sale: sales already stored would go as well.
        for (const char *sql : {"delete from pedido_formapag", "delete from pedido_itens", "delete from contas",
                                "delete from nfe_xml", "delete from caixa_mov", "delete from caixa",
                                "delete from movimento_est", "delete from recargas", "delete from registro60m",
                                "delete from registro60a", "delete from registro61", "delete from paf_registro_a2",
                                "delete from nfe_numeracao", "delete from nfe_inutilizacao", "delete from pedido"})
            exec(c, tr, QString::fromLatin1(sql));
        // Receipts owed by those sales (a database made before the table has none).
        if (inteiro(c, tr, QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = 'EXTRATO_PENDENTE'")) > 0)
            exec(c, tr, QStringLiteral("delete from extrato_pendente"));
        r.feito << QStringLiteral("Homologation sales removed: %1 order(s), with their payments, receivables, cash, "
                                  "stock movements and documents").arg(pedidos);
        // The demonstration catalogue, with its stock and the NCM codes no other product uses.
        const QString demo = QStringLiteral("(select id from produtos where descricao like '%(DEMONSTRACAO)')");
        // Counted for the report before the rows disappear. The mark has to end the description:
        // "CAFE (DEMONSTRACAO)" matches, the same words in the opposite order do not.
        const int produtosDemo = inteiro(c, tr, QStringLiteral("select count(*) from produtos where descricao like '%(DEMONSTRACAO)'"));
        // Runs while the demonstration products still exist, because they tell which codes to look
        // at; after their removal the first condition would match nothing. A code shared by a
        // demonstration product and a real one stays.
        exec(c, tr, QStringLiteral("delete from ncm n where exists (select 1 from produtos p where p.codigo_ncm = n.codigo"
                                   " and p.descricao like '%(DEMONSTRACAO)') and not exists (select 1 from produtos p"
                                   " where p.codigo_ncm = n.codigo and p.descricao not like '%(DEMONSTRACAO)')"));
        // The dependent rows go before the products, since each statement finds them through a
        // sub-query on produtos. In the produto_composto one, arg replaces both places marked %1,
        // so a product is cleared as either side of the composition.
        for (const QString &sql : {QStringLiteral("delete from estoque where idproduto in %1"),
                                   QStringLiteral("delete from produto_aliquota where idproduto in %1"),
                                   QStringLiteral("delete from produto_composto where id in %1 or id_produto in %1"),
                                   QStringLiteral("delete from produto_fornecedor where idproduto in %1"),
                                   QStringLiteral("delete from tabela_comissao where idproduto in %1")})
            exec(c, tr, sql.arg(demo));
        exec(c, tr, QStringLiteral("delete from produtos where descricao like '%(DEMONSTRACAO)'"));
        r.feito << QStringLiteral("Demonstration products removed: %1").arg(produtosDemo);

        // The company.
        exec(c, tr, QStringLiteral("update empresa set razao_social = :pRazao, fantasia = :pFantasia, cnpj_cpf = :pCNPJ,"
                                   " inscricao_rg = :pIE, insc_munic = :pIM, endereco = :pEnd, numero = :pNum, bairro = :pBairro,"
                                   " cidade = :pCidade, uf = :pUF, cep = :pCEP, telefone = :pFone, cod_municipio = :pMun,"
                                   " crt = :pCRT, crt_issqn = :pCRTISSQN, rateio_issqn = :pRateio where id = :pID"),
             {{QStringLiteral("pRazao"), d.razaoSocial.left(60)},
              {QStringLiteral("pFantasia"), (d.fantasia.isEmpty() ? d.razaoSocial : d.fantasia).left(60)},
              {QStringLiteral("pCNPJ"), d.cnpj},
              {QStringLiteral("pIE"), d.inscricaoEstadual.left(20)},
              {QStringLiteral("pIM"), d.inscricaoMunicipal.left(20)},
              {QStringLiteral("pEnd"), d.endereco.left(60)},
              {QStringLiteral("pNum"), d.numero.left(10)},
              {QStringLiteral("pBairro"), d.bairro.left(60)},
              {QStringLiteral("pCidade"), cidade.left(60)},
              {QStringLiteral("pUF"), d.uf},
              {QStringLiteral("pCEP"), d.cep},
              {QStringLiteral("pFone"), d.telefone.left(20)},
              {QStringLiteral("pMun"), d.codigoMunicipio},
              {QStringLiteral("pCRT"), d.crt},
              {QStringLiteral("pCRTISSQN"), d.crtIssqn},
              {QStringLiteral("pRateio"), d.rateioIssqn},
              {QStringLiteral("pID"), empresa}});
        // The report shows the name as given, while the update cut it to the column's length: a
        // name of 70 characters is stored with 60. An empty trade name was stored as the company
        // name.
        r.feito << QStringLiteral("Company: %1, CNPJ %2, %3/%4, regime %5").arg(d.razaoSocial, d.cnpj, cidade, d.uf).arg(d.crt);
        // Each route writes its own columns of config and leaves the other's untouched. For NFC-e
        // the environment is shifted by one on the way in: answer 1, production, is stored as 0
        // and answer 2, homologation, as 1.
        if (d.nfce) {
            // Read now, while the connection is open, for ativaNFCe to know where homologation
            // documents were written. NULL gives an empty string, and then just the fixed folders
            // are searched.
            pastaArquivosNFCe = texto(c, tr, QStringLiteral("select nfe_path_arquivo from config where id_empresa = :pID"),
                                      {{QStringLiteral("pID"), empresa}});
            // The store's certificate, CSC and environment; normal emission at layout 4.00.
            exec(c, tr, QStringLiteral("update config set nfe_ws_ambiente = :pAmb, nfe_ws_uf = :pUF, nfe_serie_certf = :pSerie,"
                                       " nfe_token = :pCSC, nfe_idtoken = :pIdCSC, nfe_forma_emiss = 1 where id_empresa = :pID"),
                 {{QStringLiteral("pAmb"), d.ambienteNFCe == 1 ? 0 : 1},
                  {QStringLiteral("pUF"), d.uf},
                  {QStringLiteral("pSerie"), certificado.serie},
                  {QStringLiteral("pCSC"), d.csc},
                  {QStringLiteral("pIdCSC"), d.idCsc},
                  {QStringLiteral("pID"), empresa}});
            r.feito << QStringLiteral("NFC-e in %1: certificate %2 (CNPJ %3, valid until %4), CSC id %5")
                           .arg(d.ambienteNFCe == 1 ? QStringLiteral("production") : QStringLiteral("homologation"),
                                certificado.serie, certificado.cnpj,
                                certificado.validoAte.toString(QStringLiteral("dd/MM/yyyy")), d.idCsc);
        } else {
        // The SAT device in production, and the CF-e receipt on the store's printer.
        exec(c, tr, QStringLiteral("update config set sat_modelo = :pModelo, nome_dll_sat = :pDLL, cod_atv_sat = :pCodigo,"
                                   " ambiente_sat = 0, sat_impressora = 1, sat_pos_modelo = :pImp, sat_pos_colunas = :pCol,"
                                   " sat_pos_porta = :pPorta where id_empresa = :pID"),
             {{QStringLiteral("pModelo"), d.convencaoSAT == QLatin1String("stdcall") ? 2 : 1},
              {QStringLiteral("pDLL"), QFileInfo(d.bibliotecaSAT).absoluteFilePath()},
              {QStringLiteral("pCodigo"), d.codigoAtivacao},
              {QStringLiteral("pImp"), d.modeloImpressora},
              {QStringLiteral("pCol"), d.colunasImpressora},
              {QStringLiteral("pPorta"), d.portaImpressora},
              {QStringLiteral("pID"), empresa}});
        r.feito << QStringLiteral("SAT device in production: %1 (%2)").arg(d.bibliotecaSAT, d.convencaoSAT);
        r.feito << QStringLiteral("CF-e receipt printer: %1 (model %2, %3 columns)")
                       .arg(d.portaImpressora).arg(d.modeloImpressora).arg(d.colunasImpressora);
        }
        // The software house, the technical data re-stamped as the fiscal records verify them.
        if (d.nfce)
            exec(c, tr, QStringLiteral("update dados_tecnicos set cnpj = :pCNPJ, contato = :pContato, email = :pEmail,"
                                       " telefone = :pFone"),
                 {{QStringLiteral("pCNPJ"), d.cnpjSoftwareHouse}, {QStringLiteral("pContato"), d.contatoSoftwareHouse.left(50)},
                  {QStringLiteral("pEmail"), d.emailSoftwareHouse.left(60)}, {QStringLiteral("pFone"), d.foneSoftwareHouse.left(14)}});
        else
            exec(c, tr, QStringLiteral("update dados_tecnicos set cnpj = :pCNPJ, swh_assinatura = :pAssinatura"),
                 {{QStringLiteral("pCNPJ"), d.cnpjSoftwareHouse}, {QStringLiteral("pAssinatura"), d.assinaturaSoftwareHouse}});
        {
            // The stamp depends on the record's contents, so it is computed after the software
            // house's data was updated. The query shares the transaction and therefore sees those
            // uncommitted values. The inner block ends the query's life before the supervisor is
            // handled.
            SqlQuery tecnicos(&c);
            tecnicos.Transaction = &tr;
            tecnicos.setSQL(QStringLiteral("select * from dados_tecnicos"));
            tecnicos.Open();
            for (; !tecnicos.Eof(); tecnicos.Next())
                exec(c, tr, QStringLiteral("update dados_tecnicos set md5registro = :pMD5 where id = :pID"),
                     {{QStringLiteral("pMD5"), GeraMD5Registro(tecnicos)},
                      {QStringLiteral("pID"), tecnicos.FieldByName(QStringLiteral("ID")).AsInteger()}});
        }
        if (d.nfce)
            r.feito << QStringLiteral("Software house: CNPJ %1, technical contact %2 <%3>, %4")
                           .arg(d.cnpjSoftwareHouse, d.contatoSoftwareHouse, d.emailSoftwareHouse, d.foneSoftwareHouse);
        else
            r.feito << QStringLiteral("Software house: CNPJ %1, signature of %2 characters")
                           .arg(d.cnpjSoftwareHouse).arg(d.assinaturaSoftwareHouse.size());
        // One supervisor who can log in.
        const QString login = d.supervisor.isEmpty() ? QStringLiteral("ADMIN") : d.supervisor.toUpper();
        // Without a name the login is ADMIN. There are three outcomes: an active supervisor is
        // kept, a free login is created, and a login that belongs to an inactive user or to
        // another type of user is refused.
        const int existe = inteiro(c, tr, QStringLiteral("select first 1 id from usuarios where upper(usuario) ="
                                                         " cast(:pUsuario as varchar(20)) and ativo = 'T' and tipo_usuario < 2"),
                                   {{QStringLiteral("pUsuario"), login}});
        if (existe > 0) {
            // An empty password means "leave it as it is" for a supervisor who already exists; for
            // a new one, further down, it is an error.
            if (!d.senhaSupervisor.isEmpty()) {
                exec(c, tr, QStringLiteral("update usuarios set senha = :pSenha where id = :pID"),
                     {{QStringLiteral("pSenha"), SenhaUsuario::Hash(d.senhaSupervisor)}, {QStringLiteral("pID"), existe}});
                r.feito << QStringLiteral("Supervisor %1 kept, with the new password").arg(login);
            } else {
                r.feito << QStringLiteral("Supervisor %1 kept, its password unchanged").arg(login);
            }
        } else {
            // Refusing here abandons the whole switch, sales and catalogue included, because the
            // transaction has not been committed.
            if (d.senhaSupervisor.isEmpty())
                throw EConvertError(QStringLiteral("--supervisor: %1 does not exist; its password is needed").arg(login));
            if (d.senhaSupervisor.size() > 20)
                throw EConvertError(QStringLiteral("The supervisor's password has more than 20 characters"));
            // The earlier lookup asked for an active supervisor and found none, so a row found now
            // without those conditions is inactive or of another type. Stopping here avoids a
            // second user with the same login.
            if (inteiro(c, tr, QStringLiteral("select count(*) from usuarios where upper(usuario) = cast(:pUsuario as varchar(20))"),
                        {{QStringLiteral("pUsuario"), login}}) > 0)
                throw EConvertError(QStringLiteral("--supervisor: %1 exists but is inactive or not a supervisor").arg(login));
            // The new user is tied to the active employee with the lowest id. With none, inteiro
            // gives 0 and the insert below binds NULL, not an id that does not exist.
            const int funcionario = inteiro(c, tr, QStringLiteral("select first 1 id from funcionario where ativo = 'T' order by id"));
            // Active 'T' and type 1 meet the condition of the lookup above and of
            // ExisteSupervisor, so the next run finds this user and keeps it.
            exec(c, tr, QStringLiteral("insert into usuarios (id, usuario, senha, ativo, tipo_usuario, nome_usuaio, id_perfil, id_func)"
                                       " values (gen_id(usuarios_id, 1), :pUsuario, :pSenha, 'T', 1, :pNome, 1, :pFunc)"),
                 {{QStringLiteral("pUsuario"), login},
                  {QStringLiteral("pSenha"), SenhaUsuario::Hash(d.senhaSupervisor)},
                  {QStringLiteral("pNome"), login.left(30)},
                  {QStringLiteral("pFunc"), funcionario > 0 ? QVariant(funcionario) : QVariant()}});
            // Lets the caller tell a login that was just created from one that was kept, without
            // reading the report's text.
            r.supervisorCriado = true;
            r.feito << QStringLiteral("Supervisor %1 created").arg(login);
        }
        // The point of no return: a failure before it leaves the database as it was, while one
        // after it, in the file steps, can't undo the switch.
        tr.Commit();
    } catch (...) {
        // An error while closing is swallowed so that it does not take the place of the one that
        // stopped the switch, which the throw below passes on unchanged.
        try {
            c.Close();
        } catch (const Exception &) {
        }
        throw;
    }
    c.Close();

    // The homologation documents beside the program.
    const QString cupom = Paths::besideProgram(QStringLiteral("Impressora/cupom.txt"));
    // Opening with Truncate is enough to empty the file, which closes when f goes out of scope. A
    // file that does not exist is not created.
    if (QFileInfo::exists(cupom)) {
        QFile f(cupom);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EInOutError(QStringLiteral("Cannot empty '%1': %2").arg(cupom, f.errorString()));
        r.feito << QStringLiteral("Simulated printer's file emptied: %1").arg(cupom);
    }
    // Waits for the commit, because a rolled-back switch would bring the sales back while their
    // documents were gone. It runs on both routes, as an NFC-e store may still have this folder
    // from earlier tests.
    esvaziaPasta(Paths::besideProgram(QStringLiteral("SAT")));
    r.feito << QStringLiteral("Homologation CF-e files removed from %1").arg(Paths::besideProgram(QStringLiteral("SAT")));
    // No queue given leaves cupom.ini as it stands, so an earlier choice of printer survives.
    if (!d.filaCupom.isEmpty()) {
        IniFile ini(Paths::besideProgram(QStringLiteral("cupom.ini")));
        ini.WriteString(QStringLiteral("IMPRESSORA"), QStringLiteral("NOME"), d.filaCupom);
        r.feito << QStringLiteral("Other receipts on the CUPS queue %1 (cupom.ini)").arg(d.filaCupom);
    }
    // The certificate read at the start is passed along, so the file copied now bears the serie
    // already stored in config. A failure here throws with the database already in production.
    if (d.nfce)
        ativaNFCe(d, certificado, pastaArquivosNFCe, r);
    return r;
}
