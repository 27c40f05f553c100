/*
 * Reads, creates and searches a table of cheque layouts, one row of thirteen print positions per
 * bank code. CarregaModelos picks the INI file, writes it from the built-in rows when it does not
 * exist, and turns its lines into TVURiCHQModelo objects through leModelo. AchaModeloBanco loads
 * the table on first need and falls back to the row "000". An error raised while loading comes
 * last: by then the default file has been tried, so a caller can catch it and go on with whatever
 * layouts were read.
 */
#include "ecf/VURiCHQModelos.h"

#include "platform/CodePage.h"
#include "platform/DelphiStr.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Rows for a new file, in the order leModelo reads them: columns of value, both amount lines,
// payee, place, day, month and year, then lines of value, both amount lines, payee and place. Keys
// need three digits, because AchaModeloBanco compares them as text with a zero-padded code.
const std::pair<const char *, const char *> kPadrao[] = {
    {"000", "51,04,01,05,06,60,65,81,01,06,08,11,14"},
    {"001", "51,10,01,06,18,50,54,71,02,05,08,10,12"},
    {"003", "49,08,01,05,18,52,55,72,01,05,07,09,12"},
    {"004", "52,09,01,05,18,50,53,72,02,06,09,11,13"},
    {"006", "56,10,01,05,15,43,48,72,01,06,08,10,13"},
    {"008", "56,17,01,07,18,50,55,71,03,06,09,11,13"},
    {"021", "52,12,01,04,18,49,53,71,02,07,09,11,13"},
    {"022", "52,07,01,04,15,44,49,71,02,06,08,10,13"},
    {"024", "51,07,01,05,18,48,52,72,01,05,07,09,12"},
    {"027", "52,12,01,06,18,45,55,71,01,05,08,10,12"},
    {"028", "55,06,01,05,18,50,53,71,01,05,08,10,12"},
    {"029", "55,12,01,04,18,50,55,72,01,06,08,10,13"},
    {"031", "55,13,01,04,18,45,49,69,01,05,08,10,12"},
    {"032", "56,14,01,04,18,45,49,71,02,05,07,09,12"},
    {"033", "48,17,01,06,18,46,50,71,02,06,08,11,13"},
    {"034", "49,14,01,04,15,45,57,71,01,05,07,09,11"},
    {"035", "59,07,01,06,18,52,56,72,02,06,08,10,13"},
    {"036", "58,11,01,05,18,50,53,72,02,06,08,10,12"},
    {"037", "58,08,01,05,18,51,54,72,02,06,08,10,12"},
    {"038", "56,10,01,04,18,51,56,72,02,07,10,12,14"},
    {"039", "49,24,01,04,18,45,56,70,01,05,07,09,11"},
    {"041", "56,09,01,04,18,54,61,72,03,07,09,12,14"},
    {"047", "52,08,01,05,18,47,50,72,01,05,07,10,12"},
    {"048", "54,12,01,04,18,45,49,68,02,05,08,10,13"},
    {"059", "50,15,01,05,18,55,59,72,01,05,07,09,11"},
    {"070", "54,05,01,05,18,48,52,72,02,06,08,10,12"},
    {"104", "56,13,01,04,18,48,53,72,01,04,07,10,12"},
    {"106", "52,12,01,05,18,52,55,71,02,07,09,11,13"},
    {"151", "54,06,01,04,18,47,52,71,01,05,07,10,12"},
    {"153", "51,09,01,05,18,51,55,72,01,05,08,10,13"},
    {"168", "53,05,01,05,18,54,57,71,02,06,08,11,13"},
    {"200", "52,06,01,05,18,47,52,71,01,05,07,10,12"},
    {"201", "52,11,01,04,18,47,51,71,01,05,07,09,11"},
    {"206", "56,14,01,06,18,53,56,72,01,06,08,10,13"},
    {"207", "50,04,01,05,18,48,52,71,02,06,08,11,13"},
    {"211", "48,11,01,05,18,52,56,71,03,07,09,12,14"},
    {"215", "55,06,01,05,18,51,54,71,02,05,08,10,13"},
    {"220", "56,09,01,05,18,49,53,71,02,05,08,10,12"},
    {"230", "50,12,01,05,18,54,58,71,02,05,08,10,13"},
    {"231", "52,12,01,05,18,53,58,72,02,06,08,10,12"},
    {"237", "50,01,01,04,18,50,54,71,02,06,09,11,14"},
    {"244", "48,14,01,04,18,49,53,71,03,06,09,11,13"},
    {"254", "51,09,01,05,18,53,56,71,01,05,08,11,14"},
    {"275", "51,07,01,04,18,46,52,68,03,08,10,12,14"},
    {"282", "56,12,01,05,18,50,54,71,02,06,08,10,13"},
    {"291", "52,12,01,05,18,47,49,71,02,06,08,10,12"},
    {"294", "50,05,01,05,18,54,56,71,02,05,07,10,12"},
    {"302", "51,07,01,05,18,47,51,71,02,06,08,10,13"},
    {"308", "57,11,01,06,18,47,50,72,02,06,08,10,12"},
    {"320", "54,06,01,04,18,48,51,72,02,05,08,10,13"},
    {"334", "54,06,01,04,18,54,57,71,02,06,08,10,12"},
    {"341", "54,08,01,05,18,50,54,72,02,06,09,12,15"},
    {"346", "54,12,01,05,18,54,57,71,02,05,08,10,12"},
    {"347", "53,15,01,04,18,47,51,72,02,06,09,11,14"},
    {"351", "52,14,01,05,18,55,58,72,01,05,07,10,12"},
    {"353", "52,07,01,05,18,53,58,71,02,05,07,10,12"},
    {"356", "52,11,01,04,18,45,49,71,01,05,07,10,12"},
    {"369", "47,07,01,05,18,51,55,71,02,06,08,10,12"},
    {"370", "52,06,01,05,18,47,50,71,01,05,07,10,12"},
    {"372", "51,07,01,04,18,46,49,71,02,06,08,11,13"},
    {"376", "54,07,01,04,18,54,58,72,02,06,08,10,12"},
    {"388", "46,09,01,06,18,48,52,72,02,06,09,11,14"},
    {"389", "52,06,01,05,18,53,58,72,02,07,09,12,14"},
    {"392", "49,12,01,05,18,54,58,72,02,05,07,11,13"},
    {"394", "51,05,01,05,18,51,55,71,01,05,07,09,13"},
    {"399", "54,12,01,04,18,52,57,72,01,05,07,10,12"},
    {"409", "55,12,01,04,23,52,58,71,04,07,09,11,13"},
    {"415", "54,12,01,06,18,50,54,72,03,07,10,12,14"},
    {"420", "54,08,01,04,18,50,54,72,02,06,08,10,13"},
    {"422", "58,17,03,07,18,52,58,72,03,06,08,11,13"},
    {"424", "58,12,01,04,18,50,55,71,02,06,09,11,13"},
    {"434", "56,08,01,05,18,50,54,72,02,06,09,11,13"},
    {"453", "54,12,01,05,18,51,56,72,03,07,10,12,14"},
    {"456", "48,11,01,05,18,47,50,71,02,06,08,10,12"},
    {"464", "51,16,01,05,18,56,58,72,02,06,09,11,13"},
    {"472", "53,12,01,05,18,50,53,71,02,06,09,10,14"},
    {"477", "55,08,01,05,18,52,57,72,03,07,09,11,14"},
    {"479", "53,07,01,05,18,50,53,71,02,06,08,10,12"},
    {"483", "52,08,01,05,18,47,50,71,02,05,07,09,11"},
    {"487", "58,17,01,05,18,48,52,72,02,06,08,11,13"},
    {"494", "51,09,01,05,18,50,53,71,02,06,08,10,13"},
    {"602", "56,10,01,03,18,47,52,66,02,05,07,10,13"},
    {"603", "52,05,01,02,18,51,56,72,03,08,10,13,17"},
    {"607", "51,09,01,05,18,53,56,72,02,05,08,10,12"},
    {"610", "55,15,01,05,18,53,58,71,01,06,08,10,12"},
    {"630", "49,05,01,05,18,47,52,71,01,06,08,10,13"},
    {"718", "51,07,01,05,18,48,53,71,01,06,08,10,13"},
    {"756", "51,10,01,06,18,50,54,71,02,05,08,10,12"},
    {"995", "44,10,01,03,32,30,30,25,20,04,06,09,10"},
    {"996", "61,10,01,03,57,30,30,25,16,04,06,09,02"}
};

// Parses one line such as "001=51,10,01,06,18,50,54,71,02,05,08,10,12": ColunaValor becomes 51,
// ColunaExtenso1 10 and so on up to ColunaAno 71, then LinhaValor 2 up to LinhaLocal 12. On false,
// m may already hold Banco, so the caller has to drop it.
bool leModelo(const QString &linha, TVURiCHQModelo &m)
{
    QString l = linha;
    l.replace(QLatin1Char('|'), QLatin1Char(','));
    // Twelve separators mean thirteen numbers. The count covers the whole line, so a comma in a
    // remark after the last number rejects the line too.
    if (l.count(QLatin1Char('=')) != 1 || l.count(QLatin1Char(',')) != 12)
        return false;
    const int eq = int(l.indexOf(QLatin1Char('=')));
    m.Banco = Trim(l.left(eq));
    QString resto = Trim(l.mid(eq + 1).left(255));
    int v[13];
    for (int i = 0; i < 13; ++i) {
        QString num;
        if (i < 12) {
            const int c = int(resto.indexOf(QLatin1Char(',')));
            if (c < 0)
                return false;
            num = resto.left(c);
            resto = Trim(resto.mid(c + 1));
        } else {
            // The last number ends at the first blank, so "12 remark" still reads as 12.
            const int b = int(resto.indexOf(QLatin1Char(' ')));
            num = b < 0 ? resto : resto.left(b);
        }
        if (!TryStrToInt(Trim(num), v[i]))
            return false;
    }
    // Columns come from v[0] to v[7] and lines from v[8] to v[12]. Changing this order would
    // misread kPadrao and the files already on disk.
    m.ColunaValor = v[0];
    m.ColunaExtenso1 = v[1];
    m.ColunaExtenso2 = v[2];
    m.ColunaFavorecido = v[3];
    m.ColunaLocal = v[4];
    m.ColunaDia = v[5];
    m.ColunaMes = v[6];
    m.ColunaAno = v[7];
    m.LinhaValor = v[8];
    m.LinhaExtenso1 = v[9];
    m.LinhaExtenso2 = v[10];
    m.LinhaFavorecido = v[11];
    m.LinhaLocal = v[12];
    return true;
}

} // namespace

QString TVURiCHQModelos::arquivoPadrao() const
{
    const QString pasta = PastaPadrao.isEmpty() ? QCoreApplication::applicationDirPath() : PastaPadrao;
    return QDir(pasta).filePath(QStringLiteral("BemaFi32.ini"));
}

// Rebuilds the list from scratch, so pointers obtained earlier from AchaModeloBanco or Objects
// dangle afterwards, and models put in with Add or Insert are lost.
void TVURiCHQModelos::CarregaModelos()
{
    QString msg;
    // A chosen file that no longer exists is dropped in favour of the default one. The message is
    // kept and thrown only after that file has been read.
    if (!fsArquivo.isEmpty() && !QFile::exists(fsArquivo)) {
        msg = QStringLiteral("Arquivo não encontrado.");
        fsArquivo.clear();
    }
    const QString nome = fsArquivo.isEmpty() ? arquivoPadrao() : fsArquivo;
    fsModelos.clear();
    // When the default file cannot be created, the open below fails quietly: the list stays empty,
    // no exception follows, and AchaModeloBanco returns nullptr.
    if (!QFile::exists(nome)) {
        QByteArray ini = "[Formato]\r\n";
        for (const auto &[k, v] : kPadrao)
            ini += QByteArray(k) + '=' + v + "\r\n";
        QFile f(nome);
        if (f.open(QIODevice::WriteOnly))
            f.write(ini);
    }
    QFile f(nome);
    if (f.open(QIODevice::ReadOnly)) {
        bool naSecao = false;
        for (QByteArray b : f.readAll().split('\n')) {
            const QString l = Trim(CodePage::fromWindows1252(b));
            // Any section header switches reading on or off, so rows under another section are
            // ignored, as are rows before the first header.
            if (l.startsWith(QLatin1Char('['))) {
                naSecao = l.compare(QStringLiteral("[Formato]"), Qt::CaseInsensitive) == 0;
                continue;
            }
            if (!naSecao || l.isEmpty() || l.startsWith(QLatin1Char(';')))
                continue;
            auto m = std::make_unique<TVURiCHQModelo>();
            // A malformed row is skipped without an error; the file is rejected only when no row
            // at all can be used.
            if (leModelo(l, *m))
                fsModelos.push_back(std::move(m));
        }
    }
    // The file exists but gave no usable row. Clearing fsArquivo makes the nested call read the
    // default file and also stops further nesting, since that call finds the name empty. Its own
    // error is swallowed because this level throws one anyway.
    if (fsModelos.empty() && QFile::exists(nome)) {
        msg = QStringLiteral("Formatação do arquivo não está correta \r\nUse o mesmo formato do arquivo BemaFI32.INI da Bematech ");
        if (!fsArquivo.isEmpty()) {
            fsArquivo.clear();
            try {
                CarregaModelos();
            } catch (const std::exception &) {
            }
        }
    }
    if (!msg.isEmpty())
        throw Exception(QStringLiteral("Erro lendo arquivo: ") + nome + QStringLiteral("\r\n") + msg
                        + QStringLiteral("\r\n(Valores padrões serão utilizados.)"));
}

// The code is normalised through a number, so "1" becomes 1 and then "001". The returned model
// still belongs to the list; the caller must not delete it or keep it across a reload.
TVURiCHQModelo *TVURiCHQModelos::AchaModeloBanco(const QString &Banco)
{
    if (fsModelos.empty())
        CarregaModelos();
    const QString codigo = QString::number(StrToInt(Banco)).rightJustified(3, QLatin1Char('0'));
    for (const auto &m : fsModelos)
        if (m->Banco == codigo)
            return m.get();
    // The second call arrives with "000" and therefore cannot recurse again; it ends in nullptr
    // when that row is missing too.
    if (codigo != QLatin1String("000"))
        return AchaModeloBanco(QStringLiteral("000"));
    return nullptr;
}

void TVURiCHQModelos::setArquivoBemaFiINI(const QString &nome)
{
    if (nome == fsArquivo)
        return;
    // Tested before fsArquivo changes, so a wrong name leaves both the current name and the loaded
    // list as they were.
    if (!QFile::exists(nome))
        throw Exception(QStringLiteral("Arquivo %1 não encontrado.").arg(nome));
    const QString antigo = fsArquivo;
    fsArquivo = nome;
    try {
        CarregaModelos();
    } catch (...) {
        // CarregaModelos may have cleared fsArquivo on its way to the default file, so the former
        // name is put back before the error goes on.
        fsArquivo = antigo;
        throw;
    }
}
