/*
 * Provides the file and process groundwork for exchanging TEF requests and answers with a payment
 * manager through folders, and the output for its slips. Text lines are built and parsed in fixed
 * positions and turned to and from Windows-1252 bytes; files are found whatever the case of their
 * names, written whole, and moved without replacing another. Manager programs are started without
 * waiting for them, and their process ids are kept in a mutex-guarded list so that a later start
 * can collect those that ended. The slip output is chosen when it is requested: the raw printer or
 * the simulated one.
 */
#include "paf/TefCliente.h"

#include "data/Library.h"
#include "paf/CharPrinter.h"
#include "paf/ImpressoraSimulada.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace Tef {

// Cuts by position: field in 0-2, sequence in 4-6, value from 10 on. "009-000 = 0" gives field 9,
// sequence "000" and value "0". The separators are not checked, and a line without a three-digit
// field gets -1 but keeps its text.
Linha analisaLinha(const QString &linha)
{
    Linha l;
    l.texto = linha;
    bool ok = false;
    const QString campo = linha.left(3);
    // toInt accepts blanks and signs, hence the digit check that follows.
    const int n = campo.size() == 3 ? campo.toInt(&ok) : 0;
    // "12 " or "+12" are no field numbers: three digits only.
    bool digitos = ok;
    for (const QChar c : campo)
        digitos = digitos && c.isDigit();
    l.campo = digitos ? n : -1;
    l.sequencia = linha.mid(4, 3);
    l.valor = linha.mid(10);
    return l;
}

// Counterpart of analisaLinha: a seven-character "009-000" plus " = " makes ten, exactly where the
// value is read back.
QString monta(const QString &campoSequencia, const QString &valor)
{
    return campoSequencia + QStringLiteral(" = ") + valor;
}

QByteArray codifica(const QStringList &linhas)
{
    QByteArray b;
    for (const QString &l : linhas)
        b += CodePage::toWindows1252(l) + "\r\n";
    return b;
}

// Accepts CR LF as well as bare LF. The final line end leaves one empty piece after the split,
// which is dropped; blank lines inside the file stay, and empty input gives an empty list.
QStringList decodifica(const QByteArray &bytes)
{
    QStringList linhas = CodePage::fromWindows1252(bytes).split(QLatin1Char('\n'));
    for (QString &l : linhas)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (!linhas.isEmpty() && linhas.last().isEmpty())
        linhas.removeLast();
    return linhas;
}

// Turns a Windows-style folder into a local one ending in "/": "C:\TEF\Req" becomes "/TEF/Req/".
// The drive goes before the empty test, so a bare "C:" counts as no folder and ends up beside the
// program, as relative paths do.
QString normalizaPasta(const QString &pasta)
{
    QString p = pasta.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter())
        p = p.mid(2);
    if (p.isEmpty())
        p = QStringLiteral("./");
    if (!QDir::isAbsolutePath(p))
        p = Paths::besideProgram(p);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

namespace {
QString comBarra(QString p)
{
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}
} // namespace

// Prefers the exact name, then one differing only in case. When neither exists it still returns
// the path with the name as given, so the result does not prove that the folder is there.
QString subPasta(const QString &pasta, const QString &nome)
{
    const QString base = comBarra(pasta);
    if (QFileInfo(base + nome).isDir())
        return base + nome + QLatin1Char('/');
    const QStringList achadas = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &d : achadas)
        if (d.compare(nome, Qt::CaseInsensitive) == 0)
            return base + d + QLatin1Char('/');
    return base + nome + QLatin1Char('/');
}

// Returns the path with the case found on disk, or a null string when there is no such file. The
// exact name is tried first, which settles the choice when several spellings exist.
QString acha(const QString &pasta, const QString &nome)
{
    const QString base = comBarra(pasta);
    const QFileInfo exato(base + nome);
    if (exato.exists() && !exato.isDir())
        return base + nome;
    const QStringList achados = QDir(base).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &f : achados)
        if (f.compare(nome, Qt::CaseInsensitive) == 0)
            return base + f;
    return QString();
}

// Deletes every spelling of the name, since one left behind would still be found by acha.
void remove(const QString &pasta, const QString &nome)
{
    const QString base = comBarra(pasta);
    const QStringList achados = QDir(base).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &f : achados)
        if (f.compare(nome, Qt::CaseInsensitive) == 0)
            QFile::remove(base + f);
}

// Keeps the final slash, so pastaDe plus nomeDe gives back a path that has one; a bare name is
// taken as being in "./".
QString pastaDe(const QString &caminho)
{
    const int i = int(caminho.lastIndexOf(QLatin1Char('/')));
    return i < 0 ? QStringLiteral("./") : caminho.left(i + 1);
}

QString nomeDe(const QString &caminho)
{
    const int i = int(caminho.lastIndexOf(QLatin1Char('/')));
    return i < 0 ? caminho : caminho.mid(i + 1);
}

void grava(const QString &pasta, const QString &nome, const QByteArray &bytes)
{
    // Whole or not at all, and on the disk before it counts: a copy of an approval is the only
    // record of it. Written beside, synced, then renamed over the old name.
    QDir().mkpath(pasta);
    const QString destino = comBarra(pasta) + nome;
    // The temporary file lies in the same folder because rename replaces a name in one step only
    // within one file system. Its different name also keeps acha from finding a half-written file.
    const QString temp = destino + QStringLiteral(".grv");
    QFile f(temp);
    // Every failure before the rename takes effect ends here: the temporary file is removed and
    // EInOutError thrown. The reason is turned into text before the call, so closing the file
    // cannot overwrite it.
    const auto falha = [&](const QString &motivo) {
        f.close();
        QFile::remove(temp);
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo TEF %1: %2").arg(destino, motivo));
    };
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        falha(f.errorString());
    // flush hands Qt's buffer to the system; without it the fsync below would sync a file still
    // missing data.
    if (f.write(bytes) != bytes.size() || !f.flush())
        falha(f.errorString());
    if (::fsync(f.handle()) != 0)
        falha(QString::fromLocal8Bit(std::strerror(errno)));
    f.close();
    // An existing name in another case would stay beside the new one.
    for (const QString &outro : QDir(comBarra(pasta)).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (outro != nome && outro.compare(nome, Qt::CaseInsensitive) == 0)
            QFile::remove(comBarra(pasta) + outro);
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(destino).constData()) != 0)
        falha(QString::fromLocal8Bit(std::strerror(errno)));
    // Syncing the folder makes the new name itself last through a power cut. It is best effort:
    // the file is already in place, so a failure here is not reported.
    const int dir = ::open(QFile::encodeName(comBarra(pasta)).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// False when the destination is taken or the move fails, so the caller cannot tell which from the
// result alone.
bool moveSemSubstituir(const QString &pasta, const QString &origem, const QString &destino)
{
    if (existe(pasta, destino))
        return false;
    const QString base = comBarra(pasta);
    // link + unlink: the link fails when the name was taken in the meantime.
    const QByteArray de = QFile::encodeName(base + origem), para = QFile::encodeName(base + destino);
    if (::link(de.constData(), para.constData()) == 0) {
        ::unlink(de.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // A file system without hard links: the name was free a moment ago.
    return ::rename(de.constData(), para.constData()) == 0;
}

QDateTime Relogio::agora()
{
    return QDateTime::currentDateTime();
}

// Blocks the calling thread; zero or a negative time returns at once.
void Relogio::pausa(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Relogio &relogioPadrao()
{
    static Relogio r;
    return r;
}

namespace {
// Guards filhos, the ids of started programs not yet collected.
std::mutex filhosMutex;
std::vector<pid_t> filhos;

// The managers started earlier that have ended are reaped, so none stays a zombie.
void recolheFilhos()
{
    std::lock_guard<std::mutex> lk(filhosMutex);
    for (auto it = filhos.begin(); it != filhos.end();) {
        int st = 0;
        // WNOHANG returns 0 for a program still running, which stays listed. ECHILD means there is
        // nothing left to collect, so the id is dropped. Asking id by id leaves the exit status of
        // other child processes to whoever started them.
        const pid_t r = ::waitpid(*it, &st, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = filhos.erase(it);
        else
            ++it;
    }
}
} // namespace

// True means that the process was created, not that the manager is ready or kept running. motivo
// may be null and is written only on refusal. The checks before the start exist to give the
// operator a clear reason.
bool iniciaPrograma(const QString &caminho, QString *motivo)
{
    recolheFilhos();
    auto recusa = [&](const QString &m) {
        qWarning("TEF: gerenciador nao iniciado (%s): %s", qPrintable(caminho), qPrintable(m));
        if (motivo)
            *motivo = m;
        return false;
    };
    const QByteArray nativo = QFile::encodeName(caminho);
    struct stat st {};
    if (caminho.isEmpty() || ::stat(nativo.constData(), &st) != 0)
        return recusa(QStringLiteral("arquivo inexistente"));
    if (!S_ISREG(st.st_mode))
        return recusa(QStringLiteral("não é um arquivo comum"));
    if (::access(nativo.constData(), X_OK) != 0)
        return recusa(QStringLiteral("sem permissão de execução"));

    qInfo("TEF: iniciando o gerenciador %s", qPrintable(caminho));
    char *argv[] = {const_cast<char *>(nativo.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of relying on errno, so the message is made
    // from r. The program gets no arguments beyond its own path and inherits this process's
    // environment.
    const int r = ::posix_spawn(&pid, nativo.constData(), nullptr, nullptr, argv, environ);
    if (r != 0)
        return recusa(QString::fromLocal8Bit(std::strerror(r)));
    {
        std::lock_guard<std::mutex> lk(filhosMutex);
        filhos.push_back(pid);
    }
    return true;
}

} // namespace Tef

namespace {
class SaidaCupomRaw : public TefSaidaCupom
{
public:
    explicit SaidaCupomRaw(const QString &nome) { m_imp.Impressora = nome; }
    void OpenDoc(const QString &titulo) override { m_imp.OpenDoc(titulo); }
    void SendData(const QString &texto) override { m_imp.SendData(texto); }
    void CloseDoc() override { m_imp.CloseDoc(); }

private:
    TCharPrinter m_imp;
};

// No receipt printer named: the slips go to the simulated printer's file.
class SaidaCupomSimulada : public TefSaidaCupom
{
public:
    // Starts a new slip and drops the text of the one before, so one object can serve several
    // slips in turn.
    void OpenDoc(const QString &titulo) override
    {
        m_titulo = titulo.isEmpty() ? QStringLiteral("Comprovante TEF") : titulo;
        m_texto.clear();
    }
    void SendData(const QString &texto) override { m_texto += texto; }
    // Nothing reaches the simulated printer until here; a slip that is never closed leaves no
    // output.
    void CloseDoc() override { ImpressoraSimulada::imprime(m_titulo, m_texto); }

private:
    QString m_titulo, m_texto;
};
} // namespace

// Each call gives a new object owned by the caller, with the printer's name as it stands at that
// moment.
std::unique_ptr<TefSaidaCupom> TefImpressoraCupomPadrao()
{
    if (ImpressoraSimulada::emUso())
        return std::make_unique<SaidaCupomSimulada>();
    return std::make_unique<SaidaCupomRaw>(gImpressoraCupom.trimmed());
}
