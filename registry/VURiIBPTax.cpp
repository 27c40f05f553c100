/*
 * Reads an IBPT table, a text file with fields parted by semicolons, into a list of tax records.
 * AbrirTabela loads the bytes, leLinhas decodes them and cuts the lines, and parse splits each
 * line with divideCampos and fills Itens. The first line is taken as the heading, and the second
 * also supplies the data common to the file. Bad lines are reported through OnErroImportacao and
 * do not stop the reading.
 */
#include "registry/VURiIBPTax.h"

#include "platform/CodePage.h"
#include "platform/FormatBR.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

// A byte order mark decides the decoding and is cut off, so that it does not end up in the first
// field. Without one, CodePage chooses.
QStringList TVURiIBPTax::leLinhas(const QByteArray &conteudo)
{
    QString texto;
    if (conteudo.startsWith("\xEF\xBB\xBF"))
        texto = QString::fromUtf8(conteudo.mid(3));
    else if (conteudo.startsWith("\xFF\xFE") || conteudo.startsWith("\xFE\xFF")) {
        QStringDecoder d(conteudo.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        texto = d.decode(conteudo.mid(2));
    } else
        texto = CodePage::decodeAnsiOrUtf8(conteudo);
    // One pass over the text: a line ends at LF, CR LF or a lone CR.
    QStringList linhas;
    const QChar *const d = texto.constData();
    const qsizetype n = texto.size();
    qsizetype ini = 0;
    // For "a", CR, LF, "b" the CR at index 1 closes "a", the LF is skipped and ini becomes 3,
    // leaving "b" for the tail below. Blank lines are kept, so indexes still match the file's
    // lines; a final line break adds no extra line.
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c != u'\n' && c != u'\r')
            continue;
        linhas.append(QString(d + ini, i - ini));
        if (c == u'\r' && i + 1 < n && d[i + 1].unicode() == u'\n')
            ++i;
        ini = i + 1;
    }
    if (ini < n)
        linhas.append(QString(d + ini, n - ini));
    return linhas;
}

// A quoted field may contain semicolons, and a doubled quote inside it stands for one. The line
// "a""b"x;c gives the two fields a"bx and c. An empty line gives one empty field.
QStringList TVURiIBPTax::divideCampos(const QString &linha)
{
    QStringList campos;
    const qsizetype n = linha.size();
    qsizetype i = 0;
    while (true) {
        QString campo;
        if (i < n && linha[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (linha[i] == QLatin1Char('"')) {
                    if (i + 1 < n && linha[i + 1] == QLatin1Char('"')) {
                        campo += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                campo += linha[i++];
            }
            // Anything between the closing quote and the separator belongs to the field.
            while (i < n && linha[i] != QLatin1Char(';'))
                campo += linha[i++];
        } else {
            while (i < n && linha[i] != QLatin1Char(';'))
                campo += linha[i++];
        }
        campos << campo;
        if (i >= n)
            break;
        ++i;   // the ';'
        // Blanks and control characters after a separator are dropped, so a quote that follows
        // them still opens a quoted field. The first field of a line keeps its leading blanks.
        while (i < n && linha[i].unicode() >= 1 && linha[i].unicode() <= 32)
            ++i;
        if (i >= n) {
            campos << QString();   // a line ending in ';' has an empty last field
            break;
        }
    }
    return campos;
}

// Throws when the named file is absent or cannot be opened; false means that no items are held.
bool TVURiIBPTax::AbrirTabela(const QString &nomeArquivo)
{
    if (!nomeArquivo.trimmed().isEmpty()) {
        QFile f(nomeArquivo);
        if (!QFileInfo::exists(nomeArquivo) || !f.open(QIODevice::ReadOnly))
            throw EVURiIBPTax(QStringLiteral("Arquivo informado \"%1\" não encontrando!").arg(nomeArquivo));
        Arquivo = leLinhas(f.readAll());
        parse();
    } else if (Arquivo.isEmpty()) {
        if (URLDownload.isEmpty())
            throw EVURiIBPTax(QStringLiteral("URL para download da tabela IBPT não foi informada!"));
    }
    return !Itens.empty();
}

namespace {
// The point becomes a comma before the conversion, so "13.45" is read from "13,45". Text that does
// not convert gives 0 and does not cause the line to be refused.
double taxa(const QString &texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    double v = 0;
    return TryStrToFloat(t, v) ? v : 0.0;
}
} // namespace

int TVURiIBPTax::parse()
{
    if (Arquivo.isEmpty())
        throw EVURiIBPTax(QStringLiteral("Arquivo de itens não foi baixado!"));
    VersaoArquivo.clear();
    Fonte.clear();
    ChaveArquivo.clear();
    VigenciaInicio = QDateTime();
    VigenciaFim = QDateTime();
    Itens.clear();
    const auto relata = [this](const QString &linha, const QString &erro) {
        if (OnErroImportacao)
            OnErroImportacao(linha, erro);
    };
    // These values are repeated on the data lines, so the first of them is enough. With a column
    // count other than 13 they stay cleared, and an invalid date stays null.
    if (Arquivo.size() > 1) {
        const QStringList c = divideCampos(Arquivo[1]);
        if (c.size() == 13) {
            const auto data = [](const QString &s) {
                const QDate d = QDate::fromString(s.trimmed(), QStringLiteral("dd/MM/yyyy"));
                return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
            };
            VigenciaInicio = data(c[8]);
            VigenciaFim = data(c[9]);
            ChaveArquivo = c[10];
            VersaoArquivo = c[11];
            Fonte = c[12];
        }
    }
    Itens.reserve(size_t(Arquivo.size()));
    for (int n = 1; n < Arquivo.size(); ++n) {
        const QString &linha = Arquivo[n];
        const QStringList c = divideCampos(linha);
        // The third column is tested before the count, so a blank line, which splits into one
        // field, is reported as blank. A line of 12 columns with the third filled gets the message
        // about the count.
        if (c.size() < 3 || c[2].trimmed().isEmpty()) {
            relata(linha, QStringLiteral("Linha %1: Registro inválido, registro em branco!").arg(n));
            continue;
        }
        if (c.size() != 13) {
            relata(linha, QStringLiteral("Linha %1: Registro inválido, quantidade de colunas \"%2\" diferente do "
                                         "esperado \"%3\"!")
                              .arg(n)
                              .arg(c.size())
                              .arg(13));
            continue;
        }
        TVURiIBPTaxRegistro r;
        r.NCM = c[0];
        r.Excecao = c[1];
        int tipo = 0;
        if (!TryStrToInt(c[2].trimmed(), tipo)) {
            Itens.push_back(r);
            relata(linha, QStringLiteral("Linha %1: '%2' is not a valid integer value").arg(n + 1).arg(c[2].trimmed()));
            continue;
        }
        r.Tabela = TVURiIBPTaxTabela(tipo);
        r.Descricao = c[3];
        r.FederalNacional = taxa(c[4]);
        r.FederalImportado = taxa(c[5]);
        r.Estadual = taxa(c[6]);
        r.Municipal = taxa(c[7]);
        Itens.push_back(std::move(r));
    }
    return int(Itens.size());
}
