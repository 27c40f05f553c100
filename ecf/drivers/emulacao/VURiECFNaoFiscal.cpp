/*
 * Emulates a fiscal printer on an ordinary one: counters, totals, tables and the current coupon
 * live in fields and are mirrored in an INI file. A document is composed as lines in fsBuffer;
 * comecaDocumento and IniciaDocumento print its header, put the body in a .BUF file, write the INI
 * file and print the body. Items, payments and closings are printed first and registered
 * afterwards. Changes are preceded by SalvaEstado or local copies, so that a failure can put back
 * the earlier values. Ativar reads the INI file and prints the lines a run that ended in mid-print
 * left in the .BUF file.
 */
#include "ecf/drivers/emulacao/VURiECFNaoFiscal.h"

#include "device/VURiDevice.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSaveFile>

#include <chrono>
#include <cmath>
#include <thread>

using namespace NaoFiscalLinhas;

namespace {

// Zero or less returns without giving up the processor, so an interval of 0 costs nothing in the
// polling loop of ImprimeTexto.
void dorme(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Applied after each addition to a stored total, so that binary fractions do not pile up: 0.1 +
// 0.2 is kept as 0.3. Comparisons such as fsSubTotal > fsTotalPago depend on both sides having
// been rounded this way.
double RT2(double v) { return ArredondaECF::ParEven(v, 2); }
double RT3(double v) { return ArredondaECF::ParEven(v, 3); }
QString FF(const QString &mascara, double v) { return FormatFloat(mascara, v); }
// Pads with zeros but does not cut: 7 gives "07" and 100 gives "100". The INI section names are
// built with this helper and nnn, so reading and writing must use the same width for the same
// section.
QString nn(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }
QString nnn(int v) { return QString::number(v).rightJustified(3, QLatin1Char('0')); }
QString nnnnnn(int v) { return QString::number(v).rightJustified(6, QLatin1Char('0')); }

} // namespace

// ================================================================================================
// The INI file, read once and written once per change: one atomic write keeps the memory whole
// (a crash never leaves half a coupon recorded), and the sections and keys the store edited by
// hand (header, printer commands) stay as they were.

class IniMemoriaNaoFiscal
{
public:
    // Splits the file into sections that keep their raw lines, comments included. A missing file
    // is not an error and is reported by Existe. A file that exists but cannot be opened throws,
    // because LeArqINI would otherwise take it for a first run and start again from default
    // counters.
    explicit IniMemoriaNaoFiscal(QString arquivo) : m_arquivo(std::move(arquivo))
    {
        QFile f(m_arquivo);
        m_existe = f.exists();
        if (!m_existe)
            return;
        if (!f.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(m_arquivo, f.errorString()));
        // The encoding found here is remembered in m_utf8, so Grava can write the file back in the
        // same one.
        QString t = CodePage::decodeAnsiOrUtf8(f.readAll(), &m_utf8);
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Points into m_secoes, which may move when it grows; that is why it is set again right
        // after each push_back below.
        Secao *atual = nullptr;
        for (const QString &l : t.split(QLatin1Char('\n'))) {
            const QString s = l.trimmed();
            if (s.startsWith(QLatin1Char('[')) && s.contains(QLatin1Char(']'))) {
                m_secoes.push_back({s.mid(1, s.indexOf(QLatin1Char(']')) - 1).trimmed(), {}});
                atual = &m_secoes.back();
                continue;
            }
            if (s.isEmpty() && !atual)
                continue;
            // Text before the first header goes into a section with a null name. Lookups skip that
            // section and Grava writes it without brackets, so comments at the top of the file
            // survive.
            if (!atual) {
                m_secoes.push_back({QString(), {}});
                atual = &m_secoes.back();
            }
            atual->linhas << l;
        }
    }
    bool Existe() const { return m_existe; }
    bool SectionExists(const QString &s) const { return secao(s) != nullptr; }
    bool ValueExists(const QString &s, const QString &k) const { return linhaDe(s, k) >= 0; }
    // The default stands in for a missing key, not for an empty one: "IE=" gives an empty string.
    // The value starts after the first '=', so it may contain others, and it is trimmed at both
    // ends.
    QString ReadString(const QString &s, const QString &k, const QString &def) const
    {
        const Secao *sec = secao(s);
        const int i = linhaDe(s, k);
        if (!sec || i < 0)
            return def;
        const QString &l = sec->linhas.at(i);
        return l.mid(l.indexOf(QLatin1Char('=')) + 1).trimmed();
    }
    // Text that is not a whole number counts as missing and gives the default. ReadBool goes
    // through here, so a word such as "true" also falls back to its default.
    int ReadInteger(const QString &s, const QString &k, int def) const
    {
        bool ok = false;
        const int v = ReadString(s, k, QString()).toInt(&ok);
        return ok ? v : def;
    }
    double ReadFloat(const QString &s, const QString &k, double def) const
    {
        return StrToFloatDef(ReadString(s, k, QString()), def);
    }
    bool ReadBool(const QString &s, const QString &k, bool def) const { return ReadInteger(s, k, def ? 1 : 0) != 0; }
    // The file keeps the day without the time, so what comes back is midnight. IniciaDocumento
    // compares the clock with it, and a later time on the same day still passes.
    QDateTime ReadDate(const QString &s, const QString &k, const QDateTime &def) const
    {
        const QDate d = QDate::fromString(ReadString(s, k, QString()), QStringLiteral("dd/MM/yyyy"));
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : def;
    }
    void WriteString(const QString &s, const QString &k, const QString &v)
    {
        // The lookup is shared with the const readers and returns a const pointer. The section
        // belongs to this object, which is not const here, so casting it away is valid.
        Secao *sec = const_cast<Secao *>(secao(s));
        if (!sec) {
            m_secoes.push_back({s, {}});
            sec = &m_secoes.back();
        }
        const int i = linhaDe(s, k);
        const QString l = k + QLatin1Char('=') + v;
        if (i >= 0) {
            sec->linhas[i] = l;
            return;
        }
        // Before the blank lines that end the section.
        int pos = int(sec->linhas.size());
        while (pos > 0 && sec->linhas.at(pos - 1).trimmed().isEmpty())
            --pos;
        sec->linhas.insert(pos, l);
    }
    void WriteInteger(const QString &s, const QString &k, int v) { WriteString(s, k, QString::number(v)); }
    void WriteFloat(const QString &s, const QString &k, double v) { WriteString(s, k, FloatToStr(v)); }
    void WriteBool(const QString &s, const QString &k, bool v) { WriteString(s, k, v ? QStringLiteral("1") : QStringLiteral("0")); }
    void WriteDate(const QString &s, const QString &k, const QDateTime &v) { WriteString(s, k, DateToStr(v.date())); }
    // Removes the first section with that name and leaves at once, because the iterator is no
    // longer valid after erase. A name that is not there is ignored.
    void EraseSection(const QString &s)
    {
        for (auto it = m_secoes.begin(); it != m_secoes.end(); ++it)
            if (it->nome.compare(s, Qt::CaseInsensitive) == 0) {
                m_secoes.erase(it);
                return;
            }
    }
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failure at any
    // of the three steps leaves the earlier file untouched. A file created here is written in
    // Windows-1252; an existing one keeps UTF-8 if that is how it was read.
    void Grava()
    {
        QString t;
        for (const Secao &s : m_secoes) {
            if (!s.nome.isNull())
                t += QLatin1Char('[') + s.nome + QStringLiteral("]\r\n");
            for (const QString &l : s.linhas)
                t += l + QStringLiteral("\r\n");
        }
        const QByteArray b = m_utf8 && m_existe ? t.toUtf8() : CodePage::toWindows1252(t);
        QSaveFile f(m_arquivo);
        if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size() || !f.commit())
            throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(m_arquivo, f.errorString()));
        m_existe = true;
    }

private:
    // nome is null for the text before the first header. linhas holds the lines as read, and keys
    // are searched in them at each access instead of being parsed beforehand.
    struct Secao
    {
        QString nome;
        QStringList linhas;
    };
    const Secao *secao(const QString &s) const
    {
        for (const Secao &x : m_secoes)
            if (!x.nome.isNull() && x.nome.compare(s, Qt::CaseInsensitive) == 0)
                return &x;
        return nullptr;
    }
    // Index of the first line with that key, or -1. Names are compared without case or outer
    // blanks. Lines that start with ';' are comments, and a line that begins with '=' has no key,
    // hence eq > 0. With a repeated key the first one is both read and rewritten.
    int linhaDe(const QString &s, const QString &k) const
    {
        const Secao *sec = secao(s);
        if (!sec)
            return -1;
        for (int i = 0; i < sec->linhas.size(); ++i) {
            const QString &l = sec->linhas.at(i);
            const qsizetype eq = l.indexOf(QLatin1Char('='));
            if (eq > 0 && !l.trimmed().startsWith(QLatin1Char(';'))
                && l.left(eq).trimmed().compare(k, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    QString m_arquivo;
    bool m_existe = false;
    bool m_utf8 = false;
    std::vector<Secao> m_secoes;
};

// ================================================================================================
// Lines

QString NaoFiscalLinhas::Preenche(const QString &t, int n) { return t.leftJustified(n, QLatin1Char(' '), true); }

// An odd column goes to the right: "ABC" in 8 columns gets 2 before and 3 after. The result has
// exactly n characters, so a longer text is cut at the end.
QString NaoFiscalLinhas::Centraliza(const QString &t, int n, QChar fill)
{
    const int antes = qMax(0, (n - int(t.size())) / 2);
    return (QString(antes, fill) + t).leftJustified(n, fill, true);
}

// Spreads the parts separated by '|' over n columns, with the extra columns going to the last
// gaps. "A|B|C" in 10 columns has 2 marks and 3 letters, so 7 blanks are shared as 3 and 4. The
// text is cut to n before the marks are counted, which makes a gap at least one column wide.
// Without a mark it is just padded on the right.
QString NaoFiscalLinhas::Justifica(const QString &texto, int n)
{
    QString t = texto.left(n);
    if (!t.contains(QLatin1Char('|')))
        return Preenche(t, n);
    t = t.trimmed();
    const int k = int(t.count(QLatin1Char('|')));
    const int L = int(t.size());
    const int cada = (n + k - L) / k, resto = (n + k - L) % k;
    QString r;
    int sep = 0;
    for (QChar c : t) {
        if (c != QLatin1Char('|')) {
            r += c;
            continue;
        }
        ++sep;
        r += QString(cada + (sep > k - resto ? 1 : 0), QLatin1Char(' '));
    }
    return r;
}

// Fills the columns that have one letter in the mask and copies the others from linha, so calls
// can be chained, one letter at a time. Positions come from the mask and not from the line, so a
// description containing a 'C' is not taken for the code column. Aligned left, the excess is lost
// at the end; aligned right, it is lost at the start: "12345" in TTTT becomes "2345".
QString NaoFiscalLinhas::AplicaMascara(const QString &linha, const QString &mascara, QChar letra, bool direita,
                                       const QString &valor)
{
    QString r(mascara.size(), QLatin1Char(' '));
    QList<int> pos;
    for (int i = 0; i < mascara.size(); ++i) {
        if (mascara.at(i) == letra)
            pos << i;
        else
            r[i] = i < linha.size() ? linha.at(i) : QLatin1Char(' ');
    }
    if (direita) {
        int v = int(valor.size()) - 1;
        for (int j = int(pos.size()) - 1; j >= 0; --j, --v)
            r[pos.at(j)] = v >= 0 ? valor.at(v) : QLatin1Char(' ');
    } else {
        for (int j = 0; j < pos.size(); ++j)
            r[pos.at(j)] = j < valor.size() ? valor.at(j) : QLatin1Char(' ');
    }
    return r;
}

// Reads a printer command as the store writes it in the INI file: "#27,#64" gives the bytes 27 and
// 64. A piece without '#', or with a number outside 0 to 255, is taken as literal text. Since
// commas separate the pieces, a literal comma has to be written as #44.
QByteArray NaoFiscalLinhas::DecodificaBytes(const QString &lista)
{
    QByteArray r;
    const QString t = lista.trimmed();
    if (t.isEmpty())
        return r;
    for (const QString &p : t.split(QLatin1Char(','))) {
        bool ok = false;
        const int v = p.startsWith(QLatin1Char('#')) ? p.mid(1).toInt(&ok) : 0;
        if (ok && v >= 0 && v <= 255)
            r += char(v);
        else
            r += CodePage::toWindows1252(p);
    }
    return r;
}

// The inverse of DecodificaBytes for bytes, used to pass defaults through the same parser as the
// file. Going through quint8 keeps values above 127 positive: 0x96 is written as #150, where a
// signed char would give a negative number.
QString NaoFiscalLinhas::CodificaBytes(const QByteArray &bytes)
{
    QStringList r;
    for (char c : bytes)
        r << QLatin1Char('#') + QString::number(quint8(c));
    return r.join(QLatin1Char(','));
}

// ================================================================================================
// Life

TVURiECFNaoFiscal::TVURiECFNaoFiscal(ECFFacade *AOwner) : TVURiECFClass(AOwner)
{
    // These values have two uses: they are written to the INI file on the first run, and later
    // they are the defaults for keys that the file does not have.
    fpModeloStr = QStringLiteral("NaoFiscal");
    fsIE = QStringLiteral("012.345.678.90");
    fsCNPJ = QStringLiteral("01.234.567/0001-22");
    fsIM = QStringLiteral("1234-0");
    fsPAF = QStringLiteral("Palmetra Emulador");
    fsCabecalho = {QStringLiteral("Nome da Empresa"), QStringLiteral("Nome da Rua , 1234  -  Bairro"),
                   QStringLiteral("Cidade  -  UF  -  99999-999"),
                   QStringLiteral("CNPJ: 01.234.567/0001-22    IE: 012.345.678.90")};
    fsCabecalhoItem = {QStringLiteral("ITEM   CODIGO             DESCRICAO"),
                       QStringLiteral(".             QTDxUNITARIO   Aliq    VALOR (R$)"), QString(C(), QLatin1Char('-'))};
    fsMascaraItem = QStringLiteral("III CCCCCCCCCCCCC DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD QQQQQQQQ UUxVVVVVVVVV "
                                   "AAAAAAA TTTTTTTTTTT");
    CmdImpZera = QByteArray("\x1B@");
    CmdImpCondensado = QByteArray("\x0F");
    CmdImpExpandidoUmaLinha = QByteArray("\x0E");
    CmdImpFimExpandido = QByteArray("\x14");
    fsDia = QDateTime::currentDateTime();
    ArredondaItemMFD = true;
    if (Device())
        Device()->setHandShake(TVURiHandShake::hsRTS_CTS);
    // Gives fsw valid contents from the start, so RestauraEstado cannot bring back an empty
    // snapshot.
    SalvaEstado();
}

TVURiECFNaoFiscal::~TVURiECFNaoFiscal()
{
    // A destructor must not let an exception out, and closing the port may raise one.
    try {
        Desativar();
    } catch (...) {
    }
}

QString TVURiECFNaoFiscal::NomeArqINI() const
{
    // The name set by the application comes first, then the file in use, and last a name made from
    // the printer number, 001 while there is none.
    if (!fsNomeArqINI.isEmpty())
        return fsNomeArqINI;
    if (!fsArqINI.isEmpty())
        return fsArqINI;
    return Paths::besideProgram(QStringLiteral("VURiECF") + (fsNumECF.isEmpty() ? QStringLiteral("001") : fsNumECF)
                                + QStringLiteral(".INI"));
}

void TVURiECFNaoFiscal::setNomeArqINI(const QString &v)
{
    fsNomeArqINI = v;
    // The fields cleared here are loaded from the file just when they are empty or are set again
    // at activation. Leaving them filled would carry the commands and identity of the former file
    // into the new one.
    GavetaCmd.clear();
    CortaPapelCompletoCmd.clear();
    CortaPapelParcialCmd.clear();
    fsNumSerie.clear();
    fsNumECF.clear();
}

QString TVURiECFNaoFiscal::NomeArqBuffer() const
{
    // The buffer sits beside the INI file with the same base name, so two emulated printers with
    // separate INI files also have separate buffers.
    const QFileInfo fi(fsArqINI.isEmpty() ? NomeArqINI() : fsArqINI);
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".BUF");
}

void TVURiECFNaoFiscal::Ativar()
{
    // A second call must not read the files again, since that would replace the current coupon by
    // what was last written.
    if (Ativo())
        return;
    TVURiECFClass::Ativar();
    try {
        fsNumSerie.clear();
        fsNumECF.clear();
        fsCRO = 1;
        fpIdentificaConsumidorRodape = true;
        // The device has no printer number of its own here: printer 1.
        fsArqINI = fsNomeArqINI.isEmpty() ? Paths::besideProgram(QStringLiteral("VURiECF001.INI")) : fsNomeArqINI;
        // Read before the buffer is opened, as the file gives the column count and the printer's
        // initial commands. fsArqINI must already be set, because the buffer name derives from it.
        LeArqINI();
        if (fsNumECF.isEmpty())
            fsNumECF = QStringLiteral("001");
        if (Device() && Device()->IsSerialPort())
            Device()->Limpar();
        if (!EmLinha(1))
            throw EVURiECFErro(QStringLiteral("Impressora: %1 não está pronta.").arg(ModeloStr()));
        // The order matters: first the lines left from an interrupted document are loaded, then
        // the printer is initialised, and then they are printed in the condensed type their width
        // was made for.
        AbreBuffer();
        ImprimeTexto(CmdImpZera + CmdImpCondensado);
        if (!fsBuffer.isEmpty())
            ImprimeBuffer();
    } catch (...) {
        // The port is open by now, so a failed activation has to close it. The inner try keeps an
        // error in closing from hiding the one that is rethrown.
        try {
            Desativar();
        } catch (...) {
        }
        throw;
    }
}

void TVURiECFNaoFiscal::Desativar()
{
    fsBufferAberto = false;
    TVURiECFClass::Desativar();
}

QByteArray TVURiECFNaoFiscal::texto(const QString &s) const { return CodePage::toWindows1252(s); }

int TVURiECFNaoFiscal::ColunasExpandido() const
{
    // Expanded characters take two columns, so a line of 48 holds 24 of them. With no expanded
    // command configured the text comes out at normal size and the full width is used.
    if (CmdImpExpandidoUmaLinha.isEmpty())
        return C();
    return int(ArredondaECF::ParEven(C() / 2.0, 0));
}

QByteArray TVURiECFNaoFiscal::expandido(const QString &s) const
{
    // The caller lays the text out for ColunasExpandido() beforehand; here it is just put between
    // the start and end commands. It must go to fsBuffer as bytes, since the commands are not text
    // to be converted.
    return CmdImpExpandidoUmaLinha + texto(s) + CmdImpFimExpandido;
}

void TVURiECFNaoFiscal::pedacos(const QString &s)
{
    // Cuts long text into lines of C() columns. An empty text adds no line, so an omitted note
    // leaves no gap on the paper.
    for (int i = 0; i < s.size(); i += C())
        linha(s.mid(i, C()));
}

// ================================================================================================
// INI and buffer files

void TVURiECFNaoFiscal::ExibeAvisoLegal()
{
    // An answer other than Yes aborts the activation through the exception. LeArqINI asks on the
    // first run and again while Aviso_Legal is "SIM"; GravaArqINI writes that key back as it found
    // it, so the store's choice lasts.
    const QString t = QStringLiteral(
        "Este Emulador destina-se EXCLUSIVAMENTE para auxiliar no desenvolvimento de aplicativos para as impressoras "
        "fiscais. \r\n\r\nUsar o emulador para fins comerciais sem a devida impressão do Cupom Fiscal ou Nota Fiscal "
        "pode caracterizar crime de Sonegação Fiscal.\r\n\r\nContinua com o uso do Emulador ?");
    if (DialogService::current().messageBox(DlgKind::Warning, applicationTitle(), t, DlgButtons::YesNoCancel)
        != DlgResult::Yes)
        throw EVURiECFErro(QStringLiteral("Uso indevido do emulador"));
}

void TVURiECFNaoFiscal::leComandosImpressora(bool soCortes)
{
    IniMemoriaNaoFiscal ini(fsArqINI);
    const QString s = QStringLiteral("Impressora");
    // A command that is already filled is left alone, so callers clear a field to have it read
    // again. The default is encoded first in order to go through the same decoding as a value from
    // the file.
    auto le = [&](QByteArray &cmd, const char *chave, const QByteArray &padrao) {
        if (cmd.isEmpty())
            cmd = DecodificaBytes(ini.ReadString(s, QString::fromLatin1(chave), CodificaBytes(padrao)));
    };
    if (!soCortes)
        le(GavetaCmd, "Comando_Abrir_Gaveta", QByteArray("\x1Bv\x96"));
    le(CortaPapelCompletoCmd, "Comando_Corta_Papel_Completo", QByteArray("\x1Bw"));
    le(CortaPapelParcialCmd, "Comando_Corta_Papel_Parcial", QByteArray("\x1Bm"));
}

void TVURiECFNaoFiscal::LeArqINI()
{
    IniMemoriaNaoFiscal ini(fsArqINI);
    const QString V = QStringLiteral("Variaveis");
    if (!ini.Existe()) {
        ExibeAvisoLegal();
        fsDia = agora();
        // Eight fixed characters, twelve digits of date and time and a space make 21, the width
        // MontaRodape reserves for the serial number.
        fsNumSerie = QStringLiteral("VURI01NF") + FormatDateTime(QStringLiteral("ddmmyyhhnnss"), agora())
            + QLatin1Char(' ');
        // The first three rates are fixed and other methods rely on their positions: FF is 0, NN
        // is 1 and II is 2. Programmed rates start at position 3. Changing this order would break
        // AchaICMSAliquota, the three total getters and MontaLeitura.
        fsAliquotas.clear();
        for (const char *d : {"FF", "NN", "II"})
            fsAliquotas << TVURiECFNaoFiscalAliquota{0, false, 0, QString::fromLatin1(d)};
        fsFormasPagamento = {TVURiECFNaoFiscalFormaPagamento{QStringLiteral("DINHEIRO"), 0, QStringLiteral("01")}};
        // The cached tables were built from the lists replaced just above, so they are dropped.
        fpAliquotas.reset();
        fpFormasPagamento.reset();
        fpComprovantesNaoFiscais.reset();
        GravaArqINI();
        return;
    }
    if (ini.ReadString(V, QStringLiteral("Aviso_Legal"), QStringLiteral("SIM")) == QLatin1String("SIM"))
        ExibeAvisoLegal();
    // Limited to 0 to 9 before the cast, so that an edited file cannot produce a value far outside
    // the enumeration.
    fpEstado = TVURiECFEstado(qBound(0, ini.ReadInteger(V, QStringLiteral("Estado"), int(fpEstado)), 9));
    if (fsNumECF.isEmpty())
        fsNumECF = ini.ReadString(V, QStringLiteral("NumECF"), fsNumECF);
    fsIE = ini.ReadString(V, QStringLiteral("IE"), fsIE);
    fsCNPJ = ini.ReadString(V, QStringLiteral("CNPJ"), fsCNPJ);
    fsPAF = ini.ReadString(V, QStringLiteral("PAF"), fsPAF);
    fsIM = ini.ReadString(V, QStringLiteral("IM"), fsIM);
    fsNumSerie = ini.ReadString(V, QStringLiteral("NumSerie"), fsNumSerie);
    fsCRO = ini.ReadInteger(V, QStringLiteral("CRO"), fsCRO);
    fsNumCupom = ini.ReadInteger(V, QStringLiteral("NumCupom"), fsNumCupom);
    fsNumGNF = ini.ReadInteger(V, QStringLiteral("NumGNF"), fsNumGNF);
    fsNumGRG = ini.ReadInteger(V, QStringLiteral("NumGRG"), fsNumGRG);
    fsNumCDC = ini.ReadInteger(V, QStringLiteral("NumCDC"), fsNumCDC);
    fsNumCER = ini.ReadInteger(V, QStringLiteral("NumCER"), fsNumCER);
    fsGrandeTotal = ini.ReadFloat(V, QStringLiteral("GrandeTotal"), fsGrandeTotal);
    fsVendaBruta = ini.ReadFloat(V, QStringLiteral("VendaBruta"), fsVendaBruta);
    fsNumCCF = ini.ReadInteger(V, QStringLiteral("NumCCF"), fsNumCCF);
    fsDia = ini.ReadDate(V, QStringLiteral("DiaMovimento"), fsDia);
    fsVERAO = ini.ReadBool(V, QStringLiteral("HorarioVerao"), fsVERAO);
    fsReducoesZ = ini.ReadInteger(V, QStringLiteral("ReducoesZ"), fsReducoesZ);
    fsLeiturasX = ini.ReadInteger(V, QStringLiteral("LeiturasX"), fsLeiturasX);
    fsCOOInicial = ini.ReadInteger(V, QStringLiteral("COOInicial"), fsCOOInicial);
    fsCOOFinal = ini.ReadInteger(V, QStringLiteral("COOFinal"), fsCOOFinal);
    // Subtotal and amount paid come back together with the items and payments below, so a coupon
    // left open when the program stopped can go on from the same point.
    fsSubTotal = ini.ReadFloat(V, QStringLiteral("SubTotal"), fsSubTotal);
    fsTotalPago = ini.ReadFloat(V, QStringLiteral("TotalPago"), fsTotalPago);
    fsCuponsCancelados = ini.ReadInteger(V, QStringLiteral("CuponsCancelados"), fsCuponsCancelados);
    fsCuponsCanceladosTotal = ini.ReadFloat(V, QStringLiteral("CuponsCanceladosTotal"), fsCuponsCanceladosTotal);
    Operador = ini.ReadString(V, QStringLiteral("Operador"), Operador);

    // The defaults stay when the section has no LIN000. Otherwise they are replaced whole, and
    // reading stops at the first missing number: with LIN000, LIN001 and LIN003 the header has two
    // lines.
    auto linhas = [&](const QString &secao, QStringList &alvo) {
        if (!ini.ValueExists(secao, QStringLiteral("LIN000")))
            return;
        alvo.clear();
        for (int i = 0; ini.ValueExists(secao, QStringLiteral("LIN") + nnn(i)); ++i)
            alvo << ini.ReadString(secao, QStringLiteral("LIN") + nnn(i), QString());
    };
    linhas(QStringLiteral("Cabecalho"), fsCabecalho);
    linhas(QStringLiteral("Cabecalho_Item"), fsCabecalhoItem);
    fsMascaraItem = ini.ReadString(QStringLiteral("Cabecalho_Item"), QStringLiteral("MascaraItem"), fsMascaraItem);
    const QString I = QStringLiteral("Impressora");
    fpColunas = ini.ReadInteger(I, QStringLiteral("Colunas"), fpColunas);
    leComandosImpressora(false);
    // Unlike leComandosImpressora, this reads the key even when the command is filled, and the
    // present value serves as the default. An absent key therefore leaves the command unchanged.
    auto cmd = [&](QByteArray &c, const char *k) { c = DecodificaBytes(ini.ReadString(I, QString::fromLatin1(k), CodificaBytes(c))); };
    cmd(CmdImpZera, "Comando_Incializacao");
    cmd(CmdImpCondensado, "Comando_Ativar_Condensado");
    cmd(CmdImpExpandidoUmaLinha, "Comando_Expandido_uma_Linha");
    cmd(CmdImpFimExpandido, "Comando_Fim_Expandido");

    fsItensCupom.clear();
    // Entries are numbered from 000 without gaps; the first section that has no Descricao ends the
    // list. GravaArqINI erases the surplus sections so that items of a longer, earlier coupon are
    // not read here.
    for (int i = 0; ini.ValueExists(QStringLiteral("Item_Cupom") + nnn(i), QStringLiteral("Descricao")); ++i) {
        const QString s = QStringLiteral("Item_Cupom") + nnn(i);
        TVURiECFNaoFiscalItemCupom it;
        it.Descricao = ini.ReadString(s, QStringLiteral("Descricao"), QString());
        it.Codigo = ini.ReadString(s, QStringLiteral("Codigo"), QString());
        it.Qtd = ini.ReadFloat(s, QStringLiteral("Qtd"), 0);
        it.ValorUnit = ini.ReadFloat(s, QStringLiteral("ValorUnit"), 0);
        it.PosAliq = ini.ReadInteger(s, QStringLiteral("PosAliq"), 0);
        it.BaseICMS = ini.ReadFloat(s, QStringLiteral("BaseICMS"), 0);
        it.Desconto = ini.ReadFloat(s, QStringLiteral("Desconto"), 0);
        fsItensCupom << it;
    }
    // Equal counts mean that the items in memory are those in the file, and GravaArqINI then skips
    // rewriting them.
    fsItensCount = int(fsItensCupom.size());
    fsPagamentosCupom.clear();
    for (int i = 0;; ++i) {
        const QString s = QStringLiteral("Pagamento_Cupom") + nn(i);
        // PosFPG is a position in fsFormasPagamento, not the two-digit index. Zero is a valid
        // position, so -1 is what marks the end.
        const int pos = ini.ReadInteger(s, QStringLiteral("PosFPG"), -1);
        if (pos == -1)
            break;
        fsPagamentosCupom << TVURiECFNaoFiscalPagamentoCupom{ini.ReadFloat(s, QStringLiteral("ValorPago"), 0), pos};
    }
    fsCNFCupom.clear();
    for (int i = 0;; ++i) {
        const QString s = QStringLiteral("CNF_Cupom") + nn(i);
        const int pos = ini.ReadInteger(s, QStringLiteral("PosCNF"), -1);
        if (pos == -1)
            break;
        fsCNFCupom << TVURiECFNaoFiscalCNFCupom{ini.ReadFloat(s, QStringLiteral("Valor"), 0), pos};
    }
    fsAliquotas.clear();
    for (int i = 0; ini.ValueExists(QStringLiteral("Aliquota") + nn(i), QStringLiteral("Descricao")); ++i) {
        const QString s = QStringLiteral("Aliquota") + nn(i);
        fsAliquotas << TVURiECFNaoFiscalAliquota{ini.ReadFloat(s, QStringLiteral("Aliquota"), 0),
                                                 ini.ReadBool(s, QStringLiteral("ISS"), false),
                                                 ini.ReadFloat(s, QStringLiteral("TotalDia"), 0),
                                                 ini.ReadString(s, QStringLiteral("Descricao"), QString())};
    }
    // One reader serves payment methods and vouchers, which are stored with the same three keys.
    auto lista = [&](const QString &base, QList<TVURiECFNaoFiscalFormaPagamento> &alvo) {
        alvo.clear();
        for (int i = 0; ini.ValueExists(base + nn(i), QStringLiteral("Descricao")); ++i)
            alvo << TVURiECFNaoFiscalFormaPagamento{ini.ReadString(base + nn(i), QStringLiteral("Descricao"), QString()),
                                                    ini.ReadFloat(base + nn(i), QStringLiteral("TotalDia"), 0),
                                                    ini.ReadString(base + nn(i), QStringLiteral("Indice"), QString())};
    };
    lista(QStringLiteral("Forma_Pagamento"), fsFormasPagamento);
    lista(QStringLiteral("Comprovante_nao_Fiscal"), fsComprovantesNaoFiscais);
}

void TVURiECFNaoFiscal::GravaArqINI()
{
    // The file is read again before it is changed, so sections and keys that the store edited
    // since activation are carried over instead of being replaced by older values in memory.
    IniMemoriaNaoFiscal ini(fsArqINI);
    const bool existia = ini.Existe();
    const QString V = QStringLiteral("Variaveis");
    const QString aviso = ini.ReadString(V, QStringLiteral("Aviso_Legal"), QStringLiteral("SIM"));
    ini.WriteInteger(V, QStringLiteral("Estado"), int(fpEstado));
    ini.WriteString(V, QStringLiteral("Aviso_Legal"), aviso);
    ini.WriteString(V, QStringLiteral("NumECF"), fsNumECF);
    ini.WriteString(V, QStringLiteral("IE"), fsIE);
    ini.WriteString(V, QStringLiteral("CNPJ"), fsCNPJ);
    ini.WriteString(V, QStringLiteral("PAF"), fsPAF);
    ini.WriteString(V, QStringLiteral("IM"), fsIM);
    ini.WriteString(V, QStringLiteral("NumSerie"), fsNumSerie);
    ini.WriteInteger(V, QStringLiteral("CRO"), fsCRO);
    ini.WriteInteger(V, QStringLiteral("NumCupom"), fsNumCupom);
    ini.WriteInteger(V, QStringLiteral("NumGNF"), fsNumGNF);
    ini.WriteInteger(V, QStringLiteral("NumGRG"), fsNumGRG);
    ini.WriteInteger(V, QStringLiteral("NumCDC"), fsNumCDC);
    ini.WriteInteger(V, QStringLiteral("NumCER"), fsNumCER);
    ini.WriteFloat(V, QStringLiteral("GrandeTotal"), fsGrandeTotal);
    ini.WriteFloat(V, QStringLiteral("VendaBruta"), fsVendaBruta);
    ini.WriteInteger(V, QStringLiteral("NumCCF"), fsNumCCF);
    ini.WriteDate(V, QStringLiteral("DiaMovimento"), fsDia);
    ini.WriteBool(V, QStringLiteral("HorarioVerao"), fsVERAO);
    ini.WriteInteger(V, QStringLiteral("ReducoesZ"), fsReducoesZ);
    ini.WriteInteger(V, QStringLiteral("LeiturasX"), fsLeiturasX);
    ini.WriteInteger(V, QStringLiteral("COOInicial"), fsCOOInicial);
    ini.WriteInteger(V, QStringLiteral("COOFinal"), fsCOOFinal);
    // The getters are used for their rounding to cents, so the file does not get a value such as
    // 17.999999.
    ini.WriteFloat(V, QStringLiteral("SubTotal"), GetSubtotal());
    ini.WriteFloat(V, QStringLiteral("TotalPago"), GetTotalPago());
    ini.WriteInteger(V, QStringLiteral("CuponsCancelados"), fsCuponsCancelados);
    ini.WriteFloat(V, QStringLiteral("CuponsCanceladosTotal"), fsCuponsCanceladosTotal);
    ini.WriteString(V, QStringLiteral("Operador"), Operador);

    // Header, item mask and printer commands are written when the file is created and not
    // afterwards: from then on they belong to the store.
    if (!existia) {
        ini.EraseSection(QStringLiteral("Cabecalho"));
        for (int i = 0; i < fsCabecalho.size(); ++i)
            ini.WriteString(QStringLiteral("Cabecalho"), QStringLiteral("LIN") + nnn(i), fsCabecalho.at(i));
        ini.EraseSection(QStringLiteral("Cabecalho_Item"));
        for (int i = 0; i < fsCabecalhoItem.size(); ++i)
            ini.WriteString(QStringLiteral("Cabecalho_Item"), QStringLiteral("LIN") + nnn(i), fsCabecalhoItem.at(i));
        ini.WriteString(QStringLiteral("Cabecalho_Item"), QStringLiteral("MascaraItem"), fsMascaraItem);
        const QString I = QStringLiteral("Impressora");
        ini.WriteInteger(I, QStringLiteral("Colunas"), fpColunas);
        ini.WriteString(I, QStringLiteral("Comando_Abrir_Gaveta"), CodificaBytes(GavetaCmd));
        ini.WriteString(I, QStringLiteral("Comando_Corta_Papel_Completo"), CodificaBytes(CortaPapelCompletoCmd));
        ini.WriteString(I, QStringLiteral("Comando_Corta_Papel_Parcial"), CodificaBytes(CortaPapelParcialCmd));
        ini.WriteString(I, QStringLiteral("Comando_Incializacao"), CodificaBytes(CmdImpZera));
        ini.WriteString(I, QStringLiteral("Comando_Ativar_Condensado"), CodificaBytes(CmdImpCondensado));
        ini.WriteString(I, QStringLiteral("Comando_Expandido_uma_Linha"), CodificaBytes(CmdImpExpandidoUmaLinha));
        ini.WriteString(I, QStringLiteral("Comando_Fim_Expandido"), CodificaBytes(CmdImpFimExpandido));
    }
    // Sections past the last entry are erased up to the first that does not exist.
    auto apaga = [&](const QString &base, int de, int digitos) {
        for (int i = de;; ++i) {
            const QString s = base + QString::number(i).rightJustified(digitos, QLatin1Char('0'));
            if (!ini.SectionExists(s))
                break;
            ini.EraseSection(s);
        }
    };
    // Writing the items is skipped while their count matches the marker. A change inside an item
    // does not alter the count, so code that edits, cancels or restores items sets fsItensCount to
    // -1 to force it.
    if (fsItensCount != fsItensCupom.size()) {
        for (int i = 0; i < fsItensCupom.size(); ++i) {
            const QString s = QStringLiteral("Item_Cupom") + nnn(i);
            const TVURiECFNaoFiscalItemCupom &it = fsItensCupom.at(i);
            ini.WriteString(s, QStringLiteral("Descricao"), it.Descricao);
            ini.WriteString(s, QStringLiteral("Codigo"), it.Codigo);
            ini.WriteFloat(s, QStringLiteral("Qtd"), it.Qtd);
            ini.WriteFloat(s, QStringLiteral("ValorUnit"), it.ValorUnit);
            ini.WriteInteger(s, QStringLiteral("PosAliq"), it.PosAliq);
            ini.WriteFloat(s, QStringLiteral("BaseICMS"), it.BaseICMS);
            ini.WriteFloat(s, QStringLiteral("Desconto"), it.Desconto);
        }
        // Starts at the first unused number: with 2 items it erases Item_Cupom002, then 003, until
        // a name is missing. Without this a short coupon would inherit the last items of a longer
        // one at the next activation.
        apaga(QStringLiteral("Item_Cupom"), int(fsItensCupom.size()), 3);
    }
    for (int i = 0; i < fsPagamentosCupom.size(); ++i) {
        const QString s = QStringLiteral("Pagamento_Cupom") + nn(i);
        ini.WriteInteger(s, QStringLiteral("PosFPG"), fsPagamentosCupom.at(i).PosFPG);
        ini.WriteFloat(s, QStringLiteral("ValorPago"), fsPagamentosCupom.at(i).ValorPago);
    }
    apaga(QStringLiteral("Pagamento_Cupom"), int(fsPagamentosCupom.size()), 2);
    for (int i = 0; i < fsCNFCupom.size(); ++i) {
        const QString s = QStringLiteral("CNF_Cupom") + nn(i);
        ini.WriteInteger(s, QStringLiteral("PosCNF"), fsCNFCupom.at(i).PosCNF);
        ini.WriteFloat(s, QStringLiteral("Valor"), fsCNFCupom.at(i).Valor);
    }
    apaga(QStringLiteral("CNF_Cupom"), int(fsCNFCupom.size()), 2);
    auto lista = [&](const QString &base, const QList<TVURiECFNaoFiscalFormaPagamento> &l) {
        for (int i = 0; i < l.size(); ++i) {
            ini.WriteString(base + nn(i), QStringLiteral("Indice"), l.at(i).Indice);
            ini.WriteString(base + nn(i), QStringLiteral("Descricao"), l.at(i).Descricao);
            ini.WriteFloat(base + nn(i), QStringLiteral("TotalDia"), l.at(i).TotalDia);
        }
        apaga(base, int(l.size()), 2);
    };
    lista(QStringLiteral("Forma_Pagamento"), fsFormasPagamento);
    lista(QStringLiteral("Comprovante_nao_Fiscal"), fsComprovantesNaoFiscais);
    for (int i = 0; i < fsAliquotas.size(); ++i) {
        const QString s = QStringLiteral("Aliquota") + nn(i);
        ini.WriteString(s, QStringLiteral("Descricao"), fsAliquotas.at(i).Descricao);
        ini.WriteFloat(s, QStringLiteral("Aliquota"), fsAliquotas.at(i).Aliquota);
        ini.WriteBool(s, QStringLiteral("ISS"), fsAliquotas.at(i).Iss);
        ini.WriteFloat(s, QStringLiteral("TotalDia"), fsAliquotas.at(i).TotalDia);
    }
    apaga(QStringLiteral("Aliquota"), int(fsAliquotas.size()), 2);
    ini.Grava();
    // Set after Grava succeeded. If the write throws, the marker still differs and the next call
    // writes the items again.
    fsItensCount = int(fsItensCupom.size());
}

void TVURiECFNaoFiscal::AbreBuffer()
{
    QFile f(NomeArqBuffer());
    fsBuffer.clear();
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw EVURiECFErro(QStringLiteral("Erro ao posicionar em EOF no arquivo: %1").arg(f.fileName()));
        // The final line break is removed before splitting, so the file does not yield an extra
        // blank line. The '\r' is taken from each line as well, because ImprimeLista adds "\r\n"
        // when it sends them.
        QByteArray t = f.readAll();
        if (t.endsWith("\r\n"))
            t.chop(2);
        if (!t.isEmpty())
            for (QByteArray l : t.split('\n')) {
                if (l.endsWith('\r'))
                    l.chop(1);
                fsBuffer << l;
            }
    } else if (!f.open(QIODevice::WriteOnly)) {
        throw EVURiECFErro(QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(f.fileName(), f.errorString()));
    }
    fsBufferAberto = true;
}

void TVURiECFNaoFiscal::GravaBuffer()
{
    // Appends, so the file has to be empty when a document starts; the callers run ZeraBuffer
    // before they compose their lines. flush is checked too, since a full disk may show up there
    // and not in write.
    QFile f(NomeArqBuffer());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(f.fileName(), f.errorString()));
    QByteArray t;
    for (const QByteArray &l : fsBuffer)
        t += l + "\r\n";
    if (f.write(t) != t.size() || !f.flush())
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(f.fileName(), f.errorString()));
}

void TVURiECFNaoFiscal::ZeraBuffer()
{
    // Clears the lines in memory and in the file. It has to be called before a document is
    // composed, as lines already added would be lost. The file is cut to zero length and not
    // deleted.
    fsBuffer.clear();
    QFile f(NomeArqBuffer());
    if (f.exists())
        f.resize(0);
}

// ================================================================================================
// Printing

void TVURiECFNaoFiscal::ImprimeTexto(const QByteArray &t)
{
    // The flag is raised while the printer works and put back to its earlier value by the guard
    // below, on return as well as on an exception. Restoring instead of clearing keeps a nested
    // call from lowering the flag of its caller.
    const bool antes = AguardandoResposta();
    setAguardandoResposta(true);
    struct Volta
    {
        TVURiECFNaoFiscal *d;
        bool a;
        ~Volta() { d->setAguardandoResposta(a); }
    } volta{this, antes};
    if (Device())
        Device()->EnviaString(t);
    // A printer that stays not ready ends the document with an error: the lines not printed are
    // still in the buffer file and come out at the next activation.
    QElapsedTimer relogio;
    relogio.start();
    for (;;) {
        dorme(IntervaloAposComando);
        if (EmLinha(1))
            return;
        if (relogio.elapsed() > EsperaProntaMs)
            throw EVURiECFTimeOut(
                QStringLiteral("Impressora: %1 não ficou pronta em %2 segundos; o documento não foi impresso por inteiro.")
                    .arg(ModeloStr())
                    .arg(EsperaProntaMs / 1000));
    }
}

void TVURiECFNaoFiscal::ImprimeLista(const QList<QByteArray> &l)
{
    // The lines go out in one send, so the wait for the printer happens once per list and not once
    // per line. An empty list sends nothing.
    QByteArray t;
    for (const QByteArray &x : l)
        t += x + "\r\n";
    if (!t.isEmpty())
        ImprimeTexto(t);
}

void TVURiECFNaoFiscal::ImprimeBuffer()
{
    // If printing throws, the clearing is skipped and the lines stay in fsBuffer; the caller
    // decides whether to drop them.
    ImprimeLista(fsBuffer);
    ZeraBuffer();
}

void TVURiECFNaoFiscal::InsereCabecalho(QList<QByteArray> &l)
{
    // Inserting at index i puts the header before lines that may already be in the list, in its
    // own order; CancelaCupom uses this on a filled buffer. The first line also selects condensed
    // type, since the widths are computed for it.
    for (int i = 0; i < fsCabecalho.size(); ++i)
        l.insert(i, (i == 0 ? CmdImpCondensado : QByteArray()) + texto(Centraliza(fsCabecalho.at(i), C())));
    const QDateTime a = agora();
    // Prints fsNumCupom as it stands, so the caller must raise the counter before calling.
    l.insert(int(fsCabecalho.size()),
             texto(Justifica(DateToStr(a.date()) + QLatin1Char(' ') + TimeToStr(a.time()) + vMarca() + QStringLiteral("|COO:")
                                 + nnnnnn(fsNumCupom),
                             C())));
}

void TVURiECFNaoFiscal::MontaCabecalhoCupom()
{
    linha(Centraliza(QStringLiteral("COMPROVANTE  * NAO FISCAL *"), C()));
    for (const QString &l : fsCabecalhoItem)
        linha(l);
}

void TVURiECFNaoFiscal::MontaRodape()
{
    linha(QString(C(), QLatin1Char('-')));
    // Parts are padded to fixed widths before being justified, so the gaps stay the same when the
    // serial or printer number is short.
    linhaJustificada(QStringLiteral("N.Serie ") + Preenche(fsNumSerie, 21) + QStringLiteral("|Maq ") + Preenche(fsNumECF, 3)
                     + QStringLiteral("|v0.9.0a"));
    linhaJustificada(QStringLiteral("Oper. ") + Preenche(Operador, 15) + QLatin1Char('|')
                     + FormatDateTime(QStringLiteral("dd/mm/yy hh:nn:ss"), agora()) + vMarca());
    linha(Centraliza(QStringLiteral("** N A O   E   C U P O M   F I S C A L **"), C()));
    linha(QString(C(), QLatin1Char('=')));
    for (int i = 0; i < LinhasEntreCupons; ++i)
        linha(QString());
}

// ================================================================================================
// Snapshot, documents, state

TVURiECFNaoFiscal::Estado TVURiECFNaoFiscal::captura() const
{
    // A copy by value of the fields that a document changes; Qt lists share their data until one
    // side is modified, so taking it is cheap. captura and aplica must list the same fields: one
    // that is captured but not applied would survive a restore.
    Estado e;
    e.VERAO = fsVERAO;
    e.Dia = fsDia;
    e.ESTADO = fpEstado;
    e.ReducoesZ = fsReducoesZ;
    e.LeiturasX = fsLeiturasX;
    e.CuponsCancelados = fsCuponsCancelados;
    e.CuponsCanceladosTotal = fsCuponsCanceladosTotal;
    e.COOInicial = fsCOOInicial;
    e.COOFinal = fsCOOFinal;
    e.NumCupom = fsNumCupom;
    e.NumGNF = fsNumGNF;
    e.NumGRG = fsNumGRG;
    e.NumCDC = fsNumCDC;
    e.NumCER = fsNumCER;
    e.GrandeTotal = fsGrandeTotal;
    e.VendaBruta = fsVendaBruta;
    e.NumCCF = fsNumCCF;
    e.SubTotal = fsSubTotal;
    e.TotalPago = fsTotalPago;
    e.Aliquotas = fsAliquotas;
    e.FormasPagamento = fsFormasPagamento;
    e.ComprovantesNaoFiscais = fsComprovantesNaoFiscais;
    e.ItensCupom = fsItensCupom;
    e.PagamentosCupom = fsPagamentosCupom;
    return e;
}

void TVURiECFNaoFiscal::aplica(const Estado &e)
{
    fsVERAO = e.VERAO;
    fsDia = e.Dia;
    fpEstado = e.ESTADO;
    fsReducoesZ = e.ReducoesZ;
    fsLeiturasX = e.LeiturasX;
    fsCuponsCancelados = e.CuponsCancelados;
    fsCuponsCanceladosTotal = e.CuponsCanceladosTotal;
    fsCOOInicial = e.COOInicial;
    fsCOOFinal = e.COOFinal;
    fsNumCupom = e.NumCupom;
    fsNumGNF = e.NumGNF;
    fsNumGRG = e.NumGRG;
    fsNumCDC = e.NumCDC;
    fsNumCER = e.NumCER;
    fsGrandeTotal = e.GrandeTotal;
    fsVendaBruta = e.VendaBruta;
    fsNumCCF = e.NumCCF;
    fsSubTotal = e.SubTotal;
    fsTotalPago = e.TotalPago;
    fsAliquotas = e.Aliquotas;
    fsFormasPagamento = e.FormasPagamento;
    fsComprovantesNaoFiscais = e.ComprovantesNaoFiscais;
    fsItensCupom = e.ItensCupom;
    fsPagamentosCupom = e.PagamentosCupom;
    // The restored items may differ from those in the file and still be equal in number, so the
    // next write is forced to include them.
    fsItensCount = -1;
}

// There is one snapshot, and a new call replaces it. It must be taken just before the first
// change: earlier it would undo a finished step, later it would keep part of the failed one.
void TVURiECFNaoFiscal::SalvaEstado() { fsw = captura(); }
void TVURiECFNaoFiscal::RestauraEstado() { aplica(fsw); }

// Runs the changes of a step whose paper is already out. Printing cannot be taken back, so on
// failure the memory returns to the snapshot and the message says that the step was printed. The
// caller must have called SalvaEstado right before.
void TVURiECFNaoFiscal::registra(const QString &oQue, const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        RestauraEstado();
        throw EVURiECFErro(QStringLiteral("%1 foi impresso, mas não pôde ser registrado na memória do emulador:\r\n%2")
                               .arg(oQue, e.Message()));
    }
}

void TVURiECFNaoFiscal::comecaDocumento(TVURiECFEstado e, bool NovoDia)
{
    // The last coupon is kept until another document starts, and it is dropped here. The caller
    // takes the snapshot first, so if the document cannot start the previous coupon comes back and
    // can still be cancelled.
    fsItensCupom.clear();
    fsPagamentosCupom.clear();
    fsCNFCupom.clear();
    fsTotalPago = 0;
    fsSubTotal = 0;
    fpEstado = e;
    try {
        IniciaDocumento(NovoDia);
    } catch (...) {
        RestauraEstado();
        throw;
    }
}

void TVURiECFNaoFiscal::IniciaDocumento(bool NovoDia)
{
    const QDateTime a = agora();
    // A clock behind the last movement day is refused before any counter changes, because the day
    // logic in GetEstado relies on dates that do not go backwards.
    if (a < fsDia)
        throw EVURiECFErro(QStringLiteral("Erro ! A Data da Impressora: %1") .arg(DateToStr(fsDia.date()))
                           + QChar(0x201A) + QStringLiteral(" maior do que a Data atual: ") + DateToStr(a.date()));
    if (!EmLinha(1))
        throw EVURiECFErro(QStringLiteral("Impressora: %1 não está pronta.").arg(ModeloStr()));
    // Raised before InsereCabecalho, which prints this number. A failure further on is undone by
    // the caller's RestauraEstado.
    ++fsNumCupom;
    fsCOOFinal = fsNumCupom;
    if (NovoDia) {
        fsDia = a;
        fsCOOInicial = fsNumCupom;
    }
    QList<QByteArray> cab;
    InsereCabecalho(cab);
    ImprimeLista(cab);
    // The body is on disk before the INI file records the document. If the program ends between
    // the two writes or during printing, the next activation finds those lines and prints them.
    GravaBuffer();
    try {
        GravaArqINI();
        ImprimeBuffer();
    } catch (...) {
        // The error path drops the saved lines, because the caller is about to restore the state
        // in which this document does not exist.
        ZeraBuffer();
        throw;
    }
    ZeraBuffer();
}

TVURiECFEstado TVURiECFNaoFiscal::GetEstado()
{
    using E = TVURiECFEstado;
    if (!Ativo())
        return E::estNaoInicializada;
    const E antes = fpEstado;
    E e = fpEstado;
    // Only the date counts here. With a last movement on the 16th and today the 17th, a free
    // printer becomes estRequerZ and one blocked by its closing becomes estRequerX.
    const bool outroDia = agora().date() > fsDia.date();
    // A document left open on an earlier day stays open, to be finished or cancelled.
    const bool documento = e == E::estVenda || e == E::estPagamento || e == E::estNaoFiscal || e == E::estRelatorio;
    if (int(e) >= int(E::estLivre)) {
        if (outroDia && e != E::estBloqueada && e != E::estRequerX && !documento)
            e = E::estRequerZ;
        if (e == E::estBloqueada && outroDia)
            e = E::estRequerX;
    }
    // A stored value below estLivre, such as one saved before the first activation ended, would
    // otherwise leave an active printer reported as not ready.
    if (int(e) < int(E::estLivre))
        e = E::estLivre;
    fpEstado = e;
    if (e != antes) {
        // A failed write is ignored because the change follows from the date: the next call works
        // it out again, and asking for the state should not fail.
        try {
            GravaArqINI();
        } catch (const std::exception &) {
        }
    }
    return e;
}

double TVURiECFNaoFiscal::CalculaTotalItem(double ValorUnit, double Qtd) const
{
    // With ArredondaItemMFD the total is rounded, otherwise the decimals past the second are cut:
    // 1 x 1.999 gives 2.00 or 1.99. CancelaItemVendido calls this again to find what to take back,
    // so the setting should not change in the middle of a coupon.
    return ArredondaItemMFD ? ArredondaECF::ABNT(ValorUnit * Qtd, 2) : ArredondaECF::Trunca(ValorUnit * Qtd, 2);
}

int TVURiECFNaoFiscal::PosicaoFPG(const QString &Indice) const
{
    // Turns the index text, such as "01", into a list position, or -1. The comparison is exact, so
    // "1" does not find "01".
    for (int i = 0; i < fsFormasPagamento.size(); ++i)
        if (fsFormasPagamento.at(i).Indice == Indice)
            return i;
    return -1;
}

int TVURiECFNaoFiscal::PosicaoCNF(const QString &Indice) const
{
    for (int i = 0; i < fsComprovantesNaoFiscais.size(); ++i)
        if (fsComprovantesNaoFiscais.at(i).Indice == Indice)
            return i;
    return -1;
}

QByteArray TVURiECFNaoFiscal::GetCliche()
{
    QByteArray r;
    for (const QString &l : fsCabecalho)
        r += texto(Centraliza(l, C())) + "\r\n";
    return r;
}

double TVURiECFNaoFiscal::GetGrandeTotal() { return RT2(fsGrandeTotal); }
double TVURiECFNaoFiscal::GetVendaBruta() { return RT2(fsVendaBruta); }
double TVURiECFNaoFiscal::GetSubtotal() { return RT2(fsSubTotal); }
double TVURiECFNaoFiscal::GetTotalPago() { return RT2(fsTotalPago); }
// Reads the fixed rate at position 0; the two getters below do the same with 1 and 2. The size
// checks give 0 while the table has not been loaded.
double TVURiECFNaoFiscal::GetTotalSubstituicaoTributaria() { return fsAliquotas.size() > 0 ? RT2(fsAliquotas[0].TotalDia) : 0; }
double TVURiECFNaoFiscal::GetTotalNaoTributado() { return fsAliquotas.size() > 1 ? RT2(fsAliquotas[1].TotalDia) : 0; }
double TVURiECFNaoFiscal::GetTotalIsencao() { return fsAliquotas.size() > 2 ? RT2(fsAliquotas[2].TotalDia) : 0; }

QByteArray TVURiECFNaoFiscal::EnviaComando_ECF(const QByteArray &cmd)
{
    QByteArray t;
    const QString s = CodePage::fromWindows1252(cmd);
    // Each input line is cut at C() columns. The minimum of 1 makes the inner loop run once for an
    // empty line, so blank lines are kept. There is no answer to wait for, and the command itself
    // is returned.
    for (const QString &l : s.split(QLatin1Char('\n')))
        for (int i = 0; i < qMax<int>(1, int(l.size())); i += C())
            t += texto(l.mid(i, C())) + '\n';
    ImprimeTexto(t);
    ComandoEnviado = cmd;
    return cmd;
}

// ================================================================================================
// Sale coupon

void TVURiECFNaoFiscal::AbreCupom()
{
    TestaPodeAbrirCupom();
    ZeraBuffer();
    TVURiECFConsumidor &k = Consumidor();
    if (!k.Documento().isEmpty()) {
        linha(QString(C(), QLatin1Char('-')));
        linha(Preenche(QStringLiteral("CPF/CNPJ consumidor: ") + k.Documento(), C()));
        if (!k.Nome().isEmpty())
            linha(Preenche(QStringLiteral("Nome: ") + k.Nome(), C()));
        if (!k.Endereco().isEmpty())
            linha(Preenche(QStringLiteral("Endereco: ") + k.Endereco(), C()));
        linha(QString(C(), QLatin1Char('-')));
    }
    MontaCabecalhoCupom();
    // The snapshot comes before the coupon counter is raised, so a coupon that fails to open does
    // not use up a number. The lines composed above are in fsBuffer, which the snapshot does not
    // cover.
    SalvaEstado();
    ++fsNumCCF;
    comecaDocumento(TVURiECFEstado::estVenda);
    // Marked as sent after the document went through; if opening throws, the consumer's data are
    // printed again in the next attempt.
    k.setEnviado(true);
}

void TVURiECFNaoFiscal::VendeItem(const QString &Codigo, const QString &Descricao, const QString &AliquotaECF, double Qtd,
                                  double ValorUnitario, double ValorDescontoAcrescimo, const QString &Unidade,
                                  const QString &TipoDescontoAcrescimo, const QString &DescontoAcrescimo, int)
{
    if (fpEstado != TVURiECFEstado::estVenda)
        throw EVURiECFErro(QStringLiteral("O Estado da Impressora nao é \"VENDA\" Cupom não Aberto"));
    if (Qtd <= 0 || ValorUnitario <= 0 || Descricao.isEmpty() || Codigo.isEmpty())
        throw EVURiECFErro(QStringLiteral("Erro. Parâmetros inválidos."));
    bool ok = false;
    // The index counts from 1 and the list from 0: "04" is position 3, the first programmed rate.
    // Text that is not a number is caught by ok, and "0" by pos < 0.
    const int pos = AliquotaECF.trimmed().toInt(&ok) - 1;
    if (!ok || pos < 0 || pos >= fsAliquotas.size())
        throw EVURiECFErro(QStringLiteral("Aliquota %1 Inválida").arg(AliquotaECF));
    const TVURiECFNaoFiscalAliquota &a = fsAliquotas.at(pos);
    // Fixed rates show their two-letter text, programmed ones the kind and percentage, as in
    // T18.00%, seven characters wide.
    const QString aliq = pos >= 3 ? Centraliza((a.Iss ? QStringLiteral("S") : QStringLiteral("T")) + FF(QStringLiteral("#0.00"), a.Aliquota)
                                                   + QLatin1Char('%'), 7)
                                  : Centraliza(a.Descricao, 7);
    // Decimals are printed when they matter: 2 comes out as 2 and 1.5 as 1.500. The unit price
    // below follows the same idea, with three decimals if two would lose something.
    const QString qtd = Qtd != std::round(Qtd) ? FF(QStringLiteral("###0.000"), Qtd) : FF(QStringLiteral("#######0"), Qtd);
    const QString unit = ValorUnitario != RT2(ValorUnitario) ? FF(QStringLiteral("####0.000"), ValorUnitario)
                                                              : FF(QStringLiteral("#####0.00"), ValorUnitario);
    const double total = CalculaTotalItem(ValorUnitario, Qtd);
    double valor = 0, porc = 0, liquido = total;
    QString palavra;
    // Both forms end up as a signed amount and a signed percentage, negative for a discount. On a
    // total of 10.00, 10 % or an amount of 1.00 both give -1.00 and -10 %, net 9.00. A kind other
    // than "D" turns the two signs round. Zero or a negative amount means no adjustment.
    if (ValorDescontoAcrescimo > 0) {
        if (TipoDescontoAcrescimo == QLatin1String("%")) {
            valor = -RT3(ValorDescontoAcrescimo / 100.0 * total);
            porc = -ValorDescontoAcrescimo;
        } else {
            valor = -ValorDescontoAcrescimo;
            porc = -RT2(ValorDescontoAcrescimo / total * 100.0);
        }
        palavra = QStringLiteral("DESCONTO");
        if (DescontoAcrescimo != QLatin1String("D")) {
            palavra = QStringLiteral("ACRESCIMO");
            valor = -valor;
            porc = -porc;
        }
        // Keeps a discount from bringing the item to zero or below; an increase has the same
        // limit.
        if (std::fabs(porc) >= 100)
            throw EVURiECFErro(palavra + QStringLiteral(" maior do que 99,99%"));
        liquido = RT2(total + valor);
    }
    // The mask itself is the first line, so columns still waiting for their turn hold letters
    // until they are filled. The total is the one aligned to the right, which keeps the cents in
    // line.
    QString l = fsMascaraItem;
    l = AplicaMascara(l, fsMascaraItem, QLatin1Char('I'), false, nnn(int(fsItensCupom.size()) + 1));
    l = AplicaMascara(l, fsMascaraItem, QLatin1Char('C'), false, Codigo);
    l = AplicaMascara(l, fsMascaraItem, QLatin1Char('D'), false, Descricao);
    l = AplicaMascara(l, fsMascaraItem, QLatin1Char('Q'), false, qtd);
    l = AplicaMascara(l, fsMascaraItem, QLatin1Char('U'), false, Unidade);
    l = AplicaMascara(l, fsMascaraItem, QLatin1Char('V'), false, unit);
    l = AplicaMascara(l, fsMascaraItem, QLatin1Char('A'), false, aliq);
    l = AplicaMascara(l, fsMascaraItem, QLatin1Char('T'), true, FF(QStringLiteral("###,##0.00"), total));
    ZeraBuffer();
    pedacos(l.trimmed());
    if (ValorDescontoAcrescimo > 0)
        linhaJustificada(QLatin1Char('|') + palavra + QLatin1Char('|') + FF(QStringLiteral("#0.00"), porc)
                         + QStringLiteral("%|R$ ") + FF(QStringLiteral("##,##0.00"), valor) + QLatin1Char('|')
                         + FF(QStringLiteral("###,##0.00"), liquido));
    ImprimeBuffer();
    SalvaEstado();
    // The item is on paper by now, so the fields change inside registra. liquido is stored as
    // BaseICMS and valor as the signed Desconto; cancelling and sharing the coupon discount both
    // depend on them.
    registra(QStringLiteral("O item"), [&] {
        fsItensCupom << TVURiECFNaoFiscalItemCupom{Descricao, ValorUnitario, Qtd, pos, Codigo, liquido, valor};
        // These two totals take the gross value, before the item's discount, and are not reduced
        // by cancellations. The rate total and the subtotal take the net value.
        fsGrandeTotal = RT2(fsGrandeTotal + Qtd * ValorUnitario);
        fsVendaBruta = RT2(fsVendaBruta + Qtd * ValorUnitario);
        fsAliquotas[pos].TotalDia = RT2(fsAliquotas[pos].TotalDia + liquido);
        fsSubTotal = RT2(fsSubTotal + liquido);
        fsItensCount = -1;
        GravaArqINI();
    });
}

void TVURiECFNaoFiscal::CancelaItemVendido(int NumItem)
{
    if (fpEstado != TVURiECFEstado::estVenda)
        throw EVURiECFErro(QStringLiteral("O Estado da Impressora nao é \"VENDA\""));
    if (fsItensCupom.isEmpty())
        throw EVURiECFErro(QStringLiteral("Nenhum Item foi vendido ainda"));
    if (NumItem < 1 || NumItem > fsItensCupom.size())
        throw EVURiECFErro(QStringLiteral("Item (%1) fora da Faixa.").arg(nnn(NumItem)));
    // Quantity 0 marks a cancelled item. It stays in the list so that later items keep the numbers
    // printed on the paper.
    if (fsItensCupom.at(NumItem - 1).Qtd == 0)
        throw EVURiECFErro(QStringLiteral("Item (%1) já foi cancelado.").arg(nnn(NumItem)));
    ZeraBuffer();
    linha(QStringLiteral("CANCELADO ITEM: ") + nnn(NumItem));
    ImprimeBuffer();
    SalvaEstado();
    registra(QStringLiteral("O cancelamento do item"), [&] {
        TVURiECFNaoFiscalItemCupom &it = fsItensCupom[NumItem - 1];
        // Must come before the quantity is cleared, since the total is computed from it. Desconto
        // has its sign: 10.00 with a discount of 1.00 takes 10 - 1 = 9.00 from the subtotal.
        fsSubTotal = RT2(fsSubTotal - (CalculaTotalItem(it.ValorUnit, it.Qtd) + it.Desconto));
        it.Qtd = 0;
        double &dia = fsAliquotas[it.PosAliq].TotalDia;
        // BaseICMS is the amount that was added to this rate, so the same amount leaves it. The
        // limit at 0 absorbs a remainder below zero.
        dia = RT2(dia - it.BaseICMS);
        if (dia < 0)
            dia = 0;
        it.BaseICMS = 0;
        fsItensCount = -1;
        GravaArqINI();
    });
}

void TVURiECFNaoFiscal::SubtotalizaCupom(double DescontoAcrescimo, const QByteArray &)
{
    // Also accepted for an open non-fiscal voucher, which has no sale items: the sharing loop
    // below then does nothing and just subtotal and state change.
    if (fpEstado != TVURiECFEstado::estVenda && fpEstado != TVURiECFEstado::estNaoFiscal)
        throw EVURiECFErro(QStringLiteral("O Estado da Impressora nao é \"VENDA\" Cupom não Aberto"));
    if (fsSubTotal <= 0)
        throw EVURiECFErro(QStringLiteral("Nenhum Item foi vendido ainda"));
    ZeraBuffer();
    double fator = 0;
    if (DescontoAcrescimo != 0) {
        linhaJustificada(QStringLiteral("SUBTOTAL   R$|") + FF(QStringLiteral("#,###,##0.00"), fsSubTotal));
        linhaJustificada((DescontoAcrescimo < 0 ? QStringLiteral("Desconto ") : QStringLiteral("Acrescimo"))
                         + QStringLiteral("  R$|") + FF(QStringLiteral("#,###,##0.00"), DescontoAcrescimo));
        // The subtotal was checked to be above zero, so the division is valid. The factor has no
        // sign; the sign is given back when the parts are computed.
        fator = std::fabs(DescontoAcrescimo) / fsSubTotal;
    }
    fsBuffer << expandido(Justifica(QStringLiteral("TOTAL  R$|") + FF(QStringLiteral("#,###,##0.00"), fsSubTotal + DescontoAcrescimo),
                                    ColunasExpandido()));
    ImprimeBuffer();
    SalvaEstado();
    registra(QStringLiteral("O subtotal"), [&] {
        if (fator != 0) {
            // Shared on the items' net values (the subtotal's base), the rounding rest on the
            // last item sold: the rate totals follow the coupon to the cent.
            const double alvo = RT2(DescontoAcrescimo);
            double repartido = 0;
            int ultimo = -1;
            for (int i = 0; i < fsItensCupom.size(); ++i) {
                TVURiECFNaoFiscalItemCupom &it = fsItensCupom[i];
                // A cancelled item has no base left, and it must not be chosen as the one that
                // receives the rounding rest.
                if (it.Qtd == 0)
                    continue;
                const double parte = RT2(it.BaseICMS * fator * (DescontoAcrescimo < 0 ? -1 : 1));
                it.BaseICMS = RT2(it.BaseICMS + parte);
                fsAliquotas[it.PosAliq].TotalDia = RT2(fsAliquotas[it.PosAliq].TotalDia + parte);
                repartido = RT2(repartido + parte);
                ultimo = i;
            }
            const double resto = RT2(alvo - repartido);
            if (ultimo >= 0 && resto != 0) {
                TVURiECFNaoFiscalItemCupom &it = fsItensCupom[ultimo];
                it.BaseICMS = RT2(it.BaseICMS + resto);
                fsAliquotas[it.PosAliq].TotalDia = RT2(fsAliquotas[it.PosAliq].TotalDia + resto);
            }
            fsItensCount = -1;
        }
        fsSubTotal = RT2(fsSubTotal + DescontoAcrescimo);
        // From here items are refused and payments accepted. The amount paid starts at zero for
        // this coupon.
        fpEstado = TVURiECFEstado::estPagamento;
        fsTotalPago = 0;
        GravaArqINI();
    });
}

void TVURiECFNaoFiscal::EfetuaPagamento(const QString &CodFormaPagto, double Valor, const QByteArray &Observacao, bool,
                                        int)
{
    if (fpEstado != TVURiECFEstado::estPagamento)
        throw EVURiECFErro(QStringLiteral("O Estado da Impressora nao é \"PAGAMENTO\""));
    // Once the coupon is covered another payment is refused, so change is worked out a single
    // time.
    if (fsSubTotal <= fsTotalPago)
        throw EVURiECFErro(QStringLiteral("Total pago já foi atingido Cupom deve ser encerrado"));
    const int pos = PosicaoFPG(CodFormaPagto);
    if (pos < 0)
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento %1 Inválida").arg(CodFormaPagto));
    ZeraBuffer();
    linhaJustificada(fsFormasPagamento.at(pos).Descricao + QLatin1Char('|') + FF(QStringLiteral("#,###,##0.00"), Valor));
    pedacos(CodePage::fromWindows1252(Observacao));
    const double pago = RT2(Valor + fsTotalPago);
    double troco = 0;
    // The sum is printed if this is not the only payment, and change if it exceeds the total. For
    // 18.00 paid with 10.00 and 10.00, the sum is 20.00 and the change 2.00. Both are computed
    // before printing, and the fields stay as they were until registra.
    if (pago >= fsSubTotal) {
        if (!fsPagamentosCupom.isEmpty())
            linhaJustificada(QStringLiteral("SOMA  R$|") + FF(QStringLiteral("#,###,##0.00"), pago));
        if (pago > fsSubTotal) {
            troco = RT2(Valor + fsTotalPago - fsSubTotal);
            fsBuffer << expandido(
                Justifica(QStringLiteral("TROCO  R$|") + FF(QStringLiteral("#,###,##0.00"), troco), ColunasExpandido()));
        }
    }
    ImprimeBuffer();
    SalvaEstado();
    registra(QStringLiteral("O pagamento"), [&] {
        fsTotalPago = pago;
        fsFormasPagamento[pos].TotalDia = RT2(fsFormasPagamento[pos].TotalDia + Valor);
        fsPagamentosCupom << TVURiECFNaoFiscalPagamentoCupom{Valor, pos};
        // Change leaves the first payment method and is recorded as a negative payment at position
        // 0. CancelaCupom can then reverse the coupon by subtracting the recorded values, change
        // included.
        if (troco > 0) {
            fsFormasPagamento[0].TotalDia = RT2(fsFormasPagamento[0].TotalDia - troco);
            fsPagamentosCupom << TVURiECFNaoFiscalPagamentoCupom{-troco, 0};
        }
        GravaArqINI();
    });
}

void TVURiECFNaoFiscal::FechaCupom(const QByteArray &Observacao, int)
{
    if (fpEstado != TVURiECFEstado::estPagamento)
        throw EVURiECFErro(QStringLiteral("O Estado da Impressora nao é \"PAGAMENTO\"Não houve SubTotal"));
    if (fsSubTotal > fsTotalPago)
        throw EVURiECFErro(QStringLiteral("Total Pago é inferior ao Total do Cupom"));
    QByteArray obs = Observacao;
    // First down to "\n" and then up to "\r\n": replacing directly would double the '\r' in text
    // that already had both.
    obs.replace("\r\n", "\n").replace("\n", "\r\n");
    fsBuffer << obs;
    MontaRodape();
    ImprimeBuffer();
    // Just these fields change, so local copies take the place of the snapshot.
    const TVURiECFEstado estado = fpEstado;
    const double sub = fsSubTotal, pago = fsTotalPago;
    try {
        Consumidor().setEnviado(true);
        fpEstado = TVURiECFEstado::estLivre;
        // The items, the payments and fsSubTotal are left in place. CancelaCupom needs them to
        // cancel a coupon already closed, and AbreCupomVinculado looks up the payment method and
        // total in them.
        fsTotalPago = 0;
        GravaArqINI();
    } catch (const Exception &e) {
        fpEstado = estado;
        fsSubTotal = sub;
        fsTotalPago = pago;
        throw EVURiECFErro(QStringLiteral("O fechamento do cupom foi impresso, mas não pôde ser registrado na memória do "
                                          "emulador:\r\n%1").arg(e.Message()));
    }
}

void TVURiECFNaoFiscal::CancelaCupom(int)
{
    using E = TVURiECFEstado;
    // A closed coupon can still be cancelled while its items or voucher entries are in memory; the
    // next document clears them.
    if (fsItensCupom.isEmpty() && fpEstado != E::estVenda && fsCNFCupom.isEmpty() && fpEstado != E::estNaoFiscal)
        throw EVURiECFErro(QStringLiteral("Último Documento não é Cupom"));
    ZeraBuffer();
    fsBuffer << expandido(Centraliza(QStringLiteral("*** CUPOM CANCELADO ***"), ColunasExpandido()));
    SalvaEstado();
    try {
        // Three cases: a coupon in sale has no total on paper yet, so the line is put before the
        // cancellation text; one in payment or a voucher needs just the footer; a closed one is
        // cancelled by a new document.
        if (fpEstado == E::estVenda) {
            fsBuffer.insert(0, expandido(Justifica(QStringLiteral("TOTAL  R$|") + FF(QStringLiteral("#,###,##0.00"), fsSubTotal),
                                                   ColunasExpandido())));
            MontaRodape();
        } else if (fpEstado == E::estPagamento || fpEstado == E::estNaoFiscal) {
            MontaRodape();
        } else {
            // The cancellation takes its own number, and the cancelled coupon is the one before:
            // coupon 321 is cancelled by document 322. The counter is raised first because the
            // header prints it.
            ++fsNumCupom;
            InsereCabecalho(fsBuffer);
            linhaJustificada(QStringLiteral("COO do Cupom Cancelado:|") + nnnnnn(fsNumCupom - 1));
            linhaJustificada(QStringLiteral("Valor da Operacao  R$:|") + FF(QStringLiteral("#,###,##0.00"), fsSubTotal));
            for (const char *l : {"", "Nome do Consumidor:", "", "Telefone do Cosumidor:", ""})
                linha(QString::fromLatin1(l));
            MontaRodape();
        }
        ++fsCuponsCancelados;
        // Uses fsSubTotal, so it has to run before the subtotal is set to zero below.
        fsCuponsCanceladosTotal += fsSubTotal;
        // Takes back what the coupon added to the day's totals. Items cancelled earlier have a
        // base of 0 and change nothing, and the negative entry for change returns its amount to
        // the first payment method.
        for (const TVURiECFNaoFiscalItemCupom &it : fsItensCupom)
            fsAliquotas[it.PosAliq].TotalDia = RT2(fsAliquotas[it.PosAliq].TotalDia - it.BaseICMS);
        for (const TVURiECFNaoFiscalPagamentoCupom &pg : fsPagamentosCupom)
            fsFormasPagamento[pg.PosFPG].TotalDia = RT2(fsFormasPagamento[pg.PosFPG].TotalDia - pg.ValorPago);
        for (const TVURiECFNaoFiscalCNFCupom &c : fsCNFCupom)
            fsComprovantesNaoFiscais[c.PosCNF].TotalDia = RT2(fsComprovantesNaoFiscais[c.PosCNF].TotalDia - c.Valor);
        fsItensCupom.clear();
        fsPagamentosCupom.clear();
        fsCNFCupom.clear();
        fsItensCount = -1;
        fpEstado = E::estLivre;
        fsSubTotal = 0;
        // Same order as in IniciaDocumento: lines on disk, then the memory, then the paper. On an
        // error the saved lines are dropped and the snapshot is applied.
        GravaBuffer();
        GravaArqINI();
        ImprimeBuffer();
    } catch (...) {
        ZeraBuffer();
        RestauraEstado();
        throw;
    }
    ZeraBuffer();
}

// ================================================================================================
// Tables

void TVURiECFNaoFiscal::CarregaAliquotas()
{
    TVURiECFClass::CarregaAliquotas();
    for (int i = 0; i < fsAliquotas.size(); ++i) {
        auto *a = new TVURiECFAliquota();
        // The index is the position plus one, which VendeItem subtracts again.
        a->Indice = nn(i + 1);
        a->Aliquota = fsAliquotas.at(i).Aliquota;
        a->Total = fsAliquotas.at(i).TotalDia;
        if (fsAliquotas.at(i).Iss)
            a->setTipo(QLatin1Char('S'));
        fpAliquotas->Add(a);
    }
}

TVURiECFAliquota *TVURiECFNaoFiscal::AchaICMSAliquota(QString &AliquotaICMS)
{
    // For the fixed kinds the answer is in the parameter, rewritten to "01", "02" or "03", and the
    // null result does not mean that the rate is missing. A 'T' is normalised to two digits, "T4"
    // to "T04", before the base class searches.
    const QChar c0 = AliquotaICMS.isEmpty() ? QChar() : AliquotaICMS.at(0).toUpper();
    if (c0 == QLatin1Char('F')) {
        AliquotaICMS = QStringLiteral("01");
        return nullptr;
    }
    if (c0 == QLatin1Char('N')) {
        AliquotaICMS = QStringLiteral("02");
        return nullptr;
    }
    if (c0 == QLatin1Char('I')) {
        AliquotaICMS = QStringLiteral("03");
        return nullptr;
    }
    if (c0 == QLatin1Char('T'))
        AliquotaICMS = QStringLiteral("T") + AliquotaICMS.mid(1, 2).rightJustified(2, QLatin1Char('0'));
    return TVURiECFClass::AchaICMSAliquota(AliquotaICMS);
}

void TVURiECFNaoFiscal::ProgramaAliquota(double Aliquota, QChar Tipo, const QString &)
{
    const bool iss = Tipo.toUpper() == QLatin1Char('S');
    // An existing rate of the same kind is accepted in silence. The fixed entries take part in the
    // comparison as well: they hold rate 0 without ISS.
    for (const TVURiECFNaoFiscalAliquota &a : fsAliquotas)
        if (a.Aliquota == Aliquota && a.Iss == iss)
            return;
    SalvaEstado();
    fsAliquotas << TVURiECFNaoFiscalAliquota{Aliquota, iss, 0, FloatToStr(Aliquota)};
    try {
        GravaArqINI();
    } catch (const Exception &e) {
        RestauraEstado();
        throw EVURiECFErro(QStringLiteral("A alíquota não pôde ser gravada na memória do emulador:\r\n") + e.Message());
    }
    // The cached table is extended if it was loaded; otherwise CarregaAliquotas will find the new
    // rate in fsAliquotas.
    if (fpAliquotas) {
        auto *a = new TVURiECFAliquota();
        a->Indice = nn(fpAliquotas->Count() + 1);
        a->Aliquota = Aliquota;
        if (iss)
            a->setTipo(QLatin1Char('S'));
        fpAliquotas->Add(a);
    }
}

void TVURiECFNaoFiscal::CarregaFormasPagamento()
{
    TVURiECFClass::CarregaFormasPagamento();
    for (const TVURiECFNaoFiscalFormaPagamento &f : fsFormasPagamento) {
        auto *x = fpFormasPagamento->New();
        x->Indice = f.Indice;
        x->Descricao = f.Descricao;
        x->Total = f.TotalDia;
        x->PermiteVinculado = true;
    }
}

void TVURiECFNaoFiscal::programaLista(QList<TVURiECFNaoFiscalFormaPagamento> &lista, QByteArray &Descricao)
{
    // Shared by payment methods and vouchers. lista refers to one of the member lists, so
    // RestauraEstado removes the new entry from it when the write fails. The index is the next
    // number, computed before the entry is added.
    SalvaEstado();
    lista << TVURiECFNaoFiscalFormaPagamento{CodePage::fromWindows1252(Descricao), 0, nn(int(lista.size()) + 1)};
    try {
        GravaArqINI();
    } catch (const Exception &e) {
        RestauraEstado();
        throw EVURiECFErro(QStringLiteral("A tabela não pôde ser gravada na memória do emulador:\r\n") + e.Message());
    }
}

void TVURiECFNaoFiscal::ProgramaFormaPagamento(QByteArray &Descricao, bool PermiteVinculado, const QString &)
{
    // Compared without outer blanks and case, since stored names are padded to 20 columns. A name
    // already there ends the call with Descricao unchanged; a new one is handed back padded, as it
    // was stored.
    const QString d = CodePage::fromWindows1252(Descricao).trimmed().toUpper();
    for (const TVURiECFNaoFiscalFormaPagamento &f : fsFormasPagamento)
        if (f.Descricao.trimmed().toUpper() == d)
            return;
    Descricao = texto(Preenche(CodePage::fromWindows1252(Descricao), 20));
    programaLista(fsFormasPagamento, Descricao);
    if (fpFormasPagamento) {
        auto *x = fpFormasPagamento->New();
        x->Indice = fsFormasPagamento.last().Indice;
        x->Descricao = fsFormasPagamento.last().Descricao;
        x->PermiteVinculado = PermiteVinculado;
    }
}

TVURiECFFormaPagamento *TVURiECFNaoFiscal::AchaFPGDescricao(const QString &Descricao, bool BuscaExata, bool IgnorarCase,
                                                            bool IgnorarAcentos)
{
    // A method that is not found is registered and searched again, so a sale does not stop for it.
    // The second search uses d, which ProgramaFormaPagamento may have padded to the stored form.
    if (TVURiECFFormaPagamento *f = TVURiECFClass::AchaFPGDescricao(Descricao, BuscaExata, IgnorarCase, IgnorarAcentos))
        return f;
    QByteArray d = texto(Descricao);
    ProgramaFormaPagamento(d, true, QString());
    return TVURiECFClass::AchaFPGDescricao(CodePage::fromWindows1252(d), BuscaExata, IgnorarCase, IgnorarAcentos);
}

void TVURiECFNaoFiscal::CarregaComprovantesNaoFiscais()
{
    TVURiECFClass::CarregaComprovantesNaoFiscais();
    for (const TVURiECFNaoFiscalComprovanteNaoFiscal &f : fsComprovantesNaoFiscais) {
        auto *x = fpComprovantesNaoFiscais->New();
        x->Indice = f.Indice;
        x->Descricao = f.Descricao;
        x->Total = f.TotalDia;
        x->PermiteVinculado = true;
    }
}

void TVURiECFNaoFiscal::ProgramaComprovanteNaoFiscal(QByteArray &Descricao, const QString &Tipo, const QString &)
{
    // The same duplicate rule and padding as for payment methods. A blank Tipo counts as "V", the
    // kind that sets PermiteVinculado in the loaded table.
    const QString d = CodePage::fromWindows1252(Descricao).trimmed().toUpper();
    for (const TVURiECFNaoFiscalComprovanteNaoFiscal &f : fsComprovantesNaoFiscais)
        if (f.Descricao.trimmed().toUpper() == d)
            return;
    const QString tipo = Tipo.trimmed().isEmpty() ? QStringLiteral("V") : Tipo.trimmed().toUpper();
    Descricao = texto(Preenche(CodePage::fromWindows1252(Descricao), 20));
    programaLista(fsComprovantesNaoFiscais, Descricao);
    if (fpComprovantesNaoFiscais) {
        auto *x = fpComprovantesNaoFiscais->New();
        x->Indice = fsComprovantesNaoFiscais.last().Indice;
        x->Descricao = fsComprovantesNaoFiscais.last().Descricao;
        x->PermiteVinculado = tipo == QLatin1String("V");
    }
}

TVURiECFComprovanteNaoFiscal *TVURiECFNaoFiscal::AchaCNFDescricao(const QString &Descricao, bool BuscaExata,
                                                                  bool IgnorarCase)
{
    // A missing voucher is created in the same way as a missing payment method, with kind "V".
    if (TVURiECFComprovanteNaoFiscal *c = TVURiECFClass::AchaCNFDescricao(Descricao, BuscaExata, IgnorarCase))
        return c;
    QByteArray d = texto(Descricao);
    ProgramaComprovanteNaoFiscal(d, QStringLiteral("V"), QString());
    return TVURiECFClass::AchaCNFDescricao(CodePage::fromWindows1252(d), BuscaExata, IgnorarCase);
}

// ================================================================================================
// Non-fiscal vouchers, reports, readings

void TVURiECFNaoFiscal::AbreNaoFiscal(const QString &CPF_CNPJ, const QString &Nome, const QString &Endereco)
{
    TestaPodeAbrirCupom();
    ZeraBuffer();
    if (!CPF_CNPJ.trimmed().isEmpty()) {
        linha(QString(C(), QLatin1Char('-')));
        linha(Preenche(QStringLiteral("CPF/CNPJ Consumidor: ") + CPF_CNPJ, C()));
        if (!Nome.isEmpty())
            linha(Preenche(QStringLiteral("Nome: ") + Nome, C()));
        if (!Endereco.isEmpty())
            linha(Preenche(QStringLiteral("Endereco: ") + Endereco, C()));
        linha(QString(C(), QLatin1Char('-')));
    }
    // Nothing but lines was prepared up to this point, so the snapshot still holds the previous
    // document in case this one cannot start.
    SalvaEstado();
    comecaDocumento(TVURiECFEstado::estNaoFiscal);
}

void TVURiECFNaoFiscal::RegistraItemNaoFiscal(const QString &CodCNF, double Valor, const QByteArray &Obs)
{
    if (fpEstado != TVURiECFEstado::estNaoFiscal)
        throw EVURiECFErro(QStringLiteral("Comprovante Não Fiscal não foi aberto"));
    if (Valor <= 0)
        throw EVURiECFErro(QStringLiteral("Erro. Parâmetros inválidos."));
    const int pos = PosicaoCNF(CodCNF);
    if (pos < 0)
        throw EVURiECFErro(QStringLiteral("Comprovante Não Fiscal %1 Inválido").arg(CodCNF));
    ZeraBuffer();
    linhaJustificada(nnn(int(fsCNFCupom.size()) + 1) + QLatin1Char('|') + fsComprovantesNaoFiscais.at(pos).Descricao
                     + QLatin1Char('|') + FF(QStringLiteral("#,###,##0.00"), Valor));
    pedacos(CodePage::fromWindows1252(Obs));
    ImprimeBuffer();
    SalvaEstado();
    registra(QStringLiteral("O item não fiscal"), [&] {
        // Feeds the same subtotal as a sale, so the voucher goes on through SubtotalizaCupom,
        // EfetuaPagamento and FechaCupom like a coupon. The position is kept in the entry for
        // CancelaCupom to reverse.
        fsSubTotal = RT2(fsSubTotal + Valor);
        fsComprovantesNaoFiscais[pos].TotalDia = RT2(fsComprovantesNaoFiscais[pos].TotalDia + Valor);
        fsCNFCupom << TVURiECFNaoFiscalCNFCupom{Valor, pos};
        GravaArqINI();
    });
}

void TVURiECFNaoFiscal::AbreRelatorioGerencial(int)
{
    using E = TVURiECFEstado;
    // GetEstado and not fpEstado, so that a change of day is taken into account. A report may also
    // be opened while a reading or a closing is pending.
    const E e = GetEstado();
    if (e != E::estLivre && e != E::estRequerZ && e != E::estRequerX)
        throw EVURiECFErro(QStringLiteral("O Estado da Impressora não é \"LIVRE\""));
    // Counters raised after the snapshot: a report that could not start leaves them as they were.
    SalvaEstado();
    ++fsNumGNF;
    ++fsNumGRG;
    ++fsNumCER;
    ZeraBuffer();
    linha(Centraliza(QStringLiteral("GNF:") + nnnnnn(fsNumGNF) + QString(9, QLatin1Char(' ')) + QStringLiteral("GRG:")
                         + nnnnnn(fsNumGRG),
                     C()));
    linha(QString(C(), QLatin1Char('-')));
    linha(Centraliza(QStringLiteral("NAO E DOCUMENTO FISCAL"), C()));
    fsBuffer << expandido(Centraliza(QStringLiteral("RELATORIO GERENCIAL"), ColunasExpandido()));
    linha(QString());
    comecaDocumento(TVURiECFEstado::estRelatorio);
}

void TVURiECFNaoFiscal::LinhaRelatorioGerencial(const QByteArray &Linha, int)
{
    QByteArray t = Linha;
    // Report text goes straight to the printer, without fsBuffer or the INI file. It is cut by
    // bytes, one per column in the printer's code page, and an empty line is printed as a blank
    // one.
    t.replace("\r\n", "\n");
    QByteArray r;
    for (const QByteArray &l : t.split('\n')) {
        if (l.isEmpty())
            r += "\r\n";
        for (qsizetype i = 0; i < l.size(); i += C())
            r += l.mid(i, C()) + "\r\n";
    }
    ImprimeTexto(r);
}

void TVURiECFNaoFiscal::AbreCupomVinculado(const QString &COO, const QString &CodFormaPagto, const QString &, double Valor)
{
    if (COO.trimmed().isEmpty())
        throw EVURiECFErro(QStringLiteral("COO inválido"));
    if (GetEstado() != TVURiECFEstado::estLivre)
        throw EVURiECFErro(QStringLiteral("O Estado da Impressora não é \"LIVRE\""));
    // comecaDocumento clears this list, so the voucher must come before another document is
    // started after the coupon.
    if (fsPagamentosCupom.isEmpty())
        throw EVURiECFErro(QStringLiteral("Ultimo Documento não é Cupom"));
    const int pos = PosicaoFPG(CodFormaPagto);
    if (pos < 0)
        throw EVURiECFErro(QStringLiteral("Posição de Pagamento: %1 inválida").arg(CodFormaPagto));
    bool usada = false;
    // Change is recorded as a negative value, so the test on ValorPago keeps a method that merely
    // gave change from counting as used.
    for (const TVURiECFNaoFiscalPagamentoCupom &p : fsPagamentosCupom)
        usada = usada || (p.PosFPG == pos && p.ValorPago > 0);
    if (!usada)
        throw EVURiECFErro(QStringLiteral("Forma de Pagamento: %1 não foi utilizada no Cupom anterior")
                               .arg(fsFormasPagamento.at(pos).Descricao));
    // Brought to six digits: "321" becomes "000321", and a longer number keeps its first six
    // characters.
    const QString coo = COO.trimmed().size() > 6 ? COO.trimmed().left(6) : COO.trimmed().rightJustified(6, QLatin1Char('0'));
    SalvaEstado();
    ++fsNumGNF;
    ++fsNumCDC;
    ZeraBuffer();
    linha(Centraliza(QStringLiteral("GNF:") + nnnnnn(fsNumGNF) + QString(9, QLatin1Char(' ')) + QStringLiteral("CDC:")
                         + nnnnnn(fsNumCDC),
                     C()));
    linha(QString());
    linha(Centraliza(QStringLiteral("COMPROVANTE NAO FISCAL VINCULADO"), C()));
    linha(QString());
    linhaJustificada(QStringLiteral("COO do documento de compra:|") + coo);
    // Takes the coupon total from the snapshot made a few lines above; comecaDocumento sets
    // fsSubTotal to zero, while fsw keeps the value.
    linhaJustificada(QStringLiteral("VALOR TOTAL DA COMPRA   R$:|") + FF(QStringLiteral("##,###,##0.00"), fsw.SubTotal));
    linhaJustificada(Preenche(fsFormasPagamento.at(pos).Descricao, 23) + QStringLiteral(" R$:|")
                     + FF(QStringLiteral("##,###,##0.00"), Valor));
    linha(QString());
    comecaDocumento(TVURiECFEstado::estRelatorio);
}

void TVURiECFNaoFiscal::FechaRelatorio()
{
    // Doing nothing outside a report lets callers close without checking first. If the write
    // fails, the state goes back to estRelatorio and the closing can be repeated.
    if (fpEstado != TVURiECFEstado::estRelatorio)
        return;
    ZeraBuffer();
    MontaRodape();
    ImprimeBuffer();
    fpEstado = TVURiECFEstado::estLivre;
    try {
        GravaArqINI();
    } catch (const Exception &e) {
        fpEstado = TVURiECFEstado::estRelatorio;
        throw EVURiECFErro(QStringLiteral("O fechamento do relatório foi impresso, mas não pôde ser registrado na "
                                          "memória do emulador:\r\n") + e.Message());
    }
}

void TVURiECFNaoFiscal::MontaLeitura()
{
    // Composes the body shared by LeituraX and ReducaoZ without changing a total. It must
    // therefore run before ReducaoZ clears them.
    const QString m = QStringLiteral("###,###,##0.00");
    auto j = [&](const QString &s) { linhaJustificada(s); };
    auto titulo = [&](const QString &s) { linha(Centraliza(s, C(), QLatin1Char('-'))); };
    linha(QString(C(), QLatin1Char('-')));
    titulo(QStringLiteral(" Contadores "));
    j(QStringLiteral("Reducoes Z:|") + QString::number(fsReducoesZ).rightJustified(4, QLatin1Char('0')));
    j(QStringLiteral("Leitura  X:|") + nnnnnn(fsLeiturasX));
    j(QStringLiteral("Cancelamentos de Cupom:|") + nnnnnn(fsCuponsCancelados));
    j(QStringLiteral("COO do Primeiro Cupom:|") + nnnnnn(fsCOOInicial));
    j(QStringLiteral("COO do Ultimo Cupom:|") + nnnnnn(fsCOOFinal));
    titulo(QStringLiteral(" Totalizadores "));
    j(QStringLiteral("Totalizador Geral:|") + FF(m, fsGrandeTotal));
    double soma = 0;
    // The daily figure is summed from the rate totals, so it is net of discounts and cancellations
    // and is independent of fsVendaBruta.
    for (const TVURiECFNaoFiscalAliquota &a : fsAliquotas)
        soma = RT2(soma + a.TotalDia);
    j(QStringLiteral("Venda Bruta Diaria:|") + FF(m, soma));
    titulo(QStringLiteral("Total Vendido por Aliquota"));
    // value() gives an empty entry, total 0, if the table is shorter than expected, where at()
    // would fail.
    j(QStringLiteral("Substituicao Tributaria (FF)|") + FF(m, fsAliquotas.value(0).TotalDia));
    j(QStringLiteral("Isencao (II)|") + FF(m, fsAliquotas.value(2).TotalDia));
    j(QStringLiteral("Nao Incidencia (NN)|") + FF(m, fsAliquotas.value(1).TotalDia));
    for (int i = 3; i < fsAliquotas.size(); ++i)
        j(nn(i) + QLatin1Char('|') + (fsAliquotas.at(i).Iss ? QStringLiteral("S") : QStringLiteral("T"))
          + FF(QStringLiteral("#0.00"), fsAliquotas.at(i).Aliquota) + QStringLiteral("%|") + FF(m, fsAliquotas.at(i).TotalDia));
    j(QStringLiteral("Total Cancelado R$|") + FF(m, fsCuponsCanceladosTotal));
    j(QStringLiteral("T O T A L   R$|") + FF(m, soma));
    titulo(QStringLiteral(" Relatorio Gerencial "));
    j(QStringLiteral(" Relatorio Geral:|") + nnnnnn(fsNumCER));
    titulo(QStringLiteral("Formas de Pagamento"));
    for (const TVURiECFNaoFiscalFormaPagamento &f : fsFormasPagamento)
        j(f.Indice + QStringLiteral("  ") + Preenche(f.Descricao, 20) + QLatin1Char('|') + FF(m, f.TotalDia));
    titulo(QStringLiteral("Comprovantes nao Fiscal"));
    for (const TVURiECFNaoFiscalComprovanteNaoFiscal &f : fsComprovantesNaoFiscais)
        j(f.Indice + QStringLiteral("  ") + Preenche(f.Descricao, 20) + QLatin1Char('|') + FF(m, f.TotalDia));
    MontaRodape();
}

void TVURiECFNaoFiscal::LeituraX()
{
    using E = TVURiECFEstado;
    const E e = GetEstado();
    // A pending reading is what this method resolves, so the usual check for opening a document is
    // skipped in that state.
    if (e != E::estRequerX)
        TestaPodeAbrirCupom();
    ZeraBuffer();
    fsBuffer << expandido(Centraliza(QStringLiteral("LEITURA X"), ColunasExpandido()));
    MontaLeitura();
    SalvaEstado();
    const bool novoDia = e == E::estRequerZ || e == E::estRequerX;
    ++fsLeiturasX;
    // The document is complete as soon as it is printed, so it starts in estLivre. The last coupon
    // is cleared on the way and can no longer be cancelled. With novoDia the movement day and its
    // first document number start again.
    comecaDocumento(TVURiECFEstado::estLivre, novoDia);
}

void TVURiECFNaoFiscal::ReducaoZ(const QDateTime &)
{
    using E = TVURiECFEstado;
    // A closing is accepted when the printer is free or the previous day is still open. A second
    // one on the same day is refused, and an open document has to be finished or cancelled first.
    const E e = GetEstado();
    if (e == E::estBloqueada)
        throw EVURiECFErro(QStringLiteral("Dia já foi fechado. Redução Z já emitida"));
    if (e != E::estLivre && e != E::estRequerZ)
        throw EVURiECFErro(QStringLiteral("O Estado da Impressora não é \"LIVRE\" Cancele o último Documento"));
    ZeraBuffer();
    fsBuffer << expandido(Centraliza(QStringLiteral("REDUCAO Z"), ColunasExpandido()));
    // The report is composed from the totals as they are, before the snapshot and the clearing
    // below.
    MontaLeitura();
    SalvaEstado();
    fsItensCupom.clear();
    fsPagamentosCupom.clear();
    fsCNFCupom.clear();
    ++fsReducoesZ;
    // A closing made late, on the 17th for the 16th, opens the 17th at once and leaves the printer
    // free. One made on the day itself blocks it; when the date changes GetEstado asks for a
    // reading.
    if (e == E::estRequerZ) {
        fpEstado = E::estLivre;
        fsDia = agora();
    } else {
        fpEstado = E::estBloqueada;
    }
    // The day's totals start again from zero, while fsGrandeTotal, the coupon counters and the
    // count of closings go on.
    fsTotalPago = fsSubTotal = 0;
    fsCuponsCancelados = 0;
    fsCuponsCanceladosTotal = 0;
    fsVendaBruta = 0;
    fsNumCER = 0;
    // The lists are shared with the snapshot, and iterating them for writing makes a separate copy
    // first. fsw keeps the old totals for the case in which the document fails.
    for (TVURiECFNaoFiscalAliquota &a : fsAliquotas)
        a.TotalDia = 0;
    for (TVURiECFNaoFiscalFormaPagamento &f : fsFormasPagamento)
        f.TotalDia = 0;
    for (TVURiECFNaoFiscalComprovanteNaoFiscal &f : fsComprovantesNaoFiscais)
        f.TotalDia = 0;
    try {
        IniciaDocumento(true);
    } catch (...) {
        RestauraEstado();
        throw;
    }
}

void TVURiECFNaoFiscal::AbreGaveta()
{
    // Covers a command that was cleared by a change of INI file name. If it is still empty after
    // reading, nothing is sent.
    if (GavetaCmd.isEmpty())
        leComandosImpressora(false);
    if (!GavetaCmd.isEmpty())
        ImprimeTexto(GavetaCmd);
}

void TVURiECFNaoFiscal::CortaPapel(bool CorteParcial)
{
    // If one of the two is missing both are cleared, because leComandosImpressora fills empty
    // fields alone and the pair should come from the same file.
    if (CortaPapelCompletoCmd.isEmpty() || CortaPapelParcialCmd.isEmpty()) {
        CortaPapelCompletoCmd.clear();
        CortaPapelParcialCmd.clear();
        leComandosImpressora(true);
    }
    const QByteArray c = CorteParcial ? CortaPapelParcialCmd : CortaPapelCompletoCmd;
    if (!c.isEmpty())
        ImprimeTexto(c);
    dorme(100);
}

void TVURiECFNaoFiscal::MudaHorarioVerao()
{
    // The flag is turned first because GravaArqINI writes the field; a failed write turns it back,
    // so memory and file agree.
    fsVERAO = !fsVERAO;
    try {
        GravaArqINI();
    } catch (...) {
        fsVERAO = !fsVERAO;
        throw;
    }
}

void TVURiECFNaoFiscal::MudaHorarioVerao(bool EHorarioVerao)
{
    // The other overload toggles, so it is called just when the requested value differs.
    if (EHorarioVerao != fsVERAO)
        MudaHorarioVerao();
}

void RegistrarDriverNaoFiscal()
{
    // Gives the factory for this model to TVURiECF, which receives a new driver tied to the
    // component passed in. It has to run before the model is selected.
    TVURiECF::RegistrarDriver(TVURiECFModelo::ecfNaoFiscal, [](TVURiECF &c) { return std::make_unique<TVURiECFNaoFiscal>(&c); });
}
