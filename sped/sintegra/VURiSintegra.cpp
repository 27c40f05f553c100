/*
 * Writes the filled record lists to a text file, one CRLF-ended line per record, and closes it
 * with type 90 trailer lines that count what was written. GeraArquivo drives the run: it opens the
 * file, resets the counters, lets escreveTudo write the body, then commits and empties the lists.
 * Lines pass through linha, which converts them and tallies them by type in m_linhas and in total
 * in m_total. escreve90 reads those tallies, so it has to run after the other records. An
 * exception midway drops the new file as a whole.
 */
#include "sped/sintegra/VURiSintegra.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "sped/sintegra/VURiSintegraLayout.h"
#include <QSaveFile>
#include <algorithm>

using namespace Sintegra;

TVURiSintegra::TVURiSintegra() = default;

// Empties the lists but leaves the single records Registro10, Registro11, Registro88EC and
// Registro88SF as they are, so their values carry over to a later run on the same object.
void TVURiSintegra::LimparRegistros()
{
    Registros50.Clear(); Registros51.Clear(); Registros53.Clear(); Registros54.Clear();
    Registros55.Clear(); Registros56.Clear(); Registros60M.Clear(); Registros60A.Clear();
    Registros60D.Clear(); Registros60I.Clear(); Registros60R.Clear(); Registros61.Clear();
    Registros61R.Clear(); Registros70.Clear(); Registros71.Clear(); Registros74.Clear();
    Registros75.Clear(); Registros76.Clear(); Registros77.Clear(); Registros85.Clear();
    Registros86.Clear(); Registros88Ean.Clear(); Registros88C.Clear(); Registros88D.Clear();
    Registros88E.Clear(); Registros88T.Clear(); Registros88SP02.Clear(); Registros88SP03.Clear();
    Registros88STES.Clear(); Registros88STITNF.Clear();
}

void TVURiSintegra::GeraArquivo()
{
    // A blank name or a failed open throws before the try block, so the lists stay filled and the
    // caller can try again. Once writing has begun, success and failure both empty them.
    if (FileName.trimmed().isEmpty())
        throw Exception(QStringLiteral("Informe um nome de arquivo!"));
    // The earlier file stays until the new one is complete.
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(FileName, f.errorString()));
    // The tallies belong to one run; left over from an earlier one, they would inflate the counts
    // in the 90 lines.
    m_tipos.clear();
    m_linhas.clear();
    m_total = 0;
    try {
        escreveTudo(f);
        if (!f.commit())
            throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(FileName, f.errorString()));
    } catch (...) {
        // Cancelling keeps a partial file from replacing the one already at FileName.
        f.cancelWriting();
        LimparRegistros();
        throw;
    }
    LimparRegistros();
}

void TVURiSintegra::linha(QIODevice &f, const QString &tipo, const QString &texto)
{
    // The device is opened without text mode, so the CRLF is written as it stands on any platform.
    const QByteArray b = CodePage::toWindows1252(texto) + "\r\n";
    // A short write counts as an error. The tallies below change only after the full line is
    // accepted, so they match the lines written.
    if (f.write(b) != b.size())
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(FileName, f.errorString()));
    // m_tipos holds each type once, in order of first appearance; this test must come before the
    // increment, which creates the key.
    if (!m_linhas.contains(tipo))
        m_tipos << tipo;
    ++m_linhas[tipo];
    ++m_total;
}

namespace {
// Sorts a copy, so the caller's list keeps its order. The sort is stable: records with equal keys
// stay in the order they were added. Callers name R explicitly because a lambda can't take part in
// deducing the function pointer type.
template<class R>
std::vector<R> ordenado(const std::vector<R> &v, bool (*menor)(const R &, const R &))
{
    std::vector<R> r = v;
    std::stable_sort(r.begin(), r.end(), menor);
    return r;
}
} // namespace

void TVURiSintegra::escreveTudo(QIODevice &f)
{
    // The layout's registro text becomes the tally key in linha, so it must match the names that
    // escreve90 looks up. An empty list writes nothing.
    const auto todos = [&](const auto &itens, const auto &layout) {
        for (const auto &r : itens)
            linha(f, QString::fromLatin1(layout.registro), montaLinha(layout, r));
    };
    linha(f, QStringLiteral("10"), montaLinha(layout10(), Registro10));
    linha(f, QStringLiteral("11"), montaLinha(layout11(), Registro11));
    todos(Registros50.itens(), layout50());
    todos(ordenado<TRegistro51>(Registros51.itens(),
                                [](const TRegistro51 &a, const TRegistro51 &b) { return a.DataDocumento < b.DataDocumento; }),
          layout51());
    todos(Registros53.itens(), layout53());
    escreve54e56(f);
    todos(Registros55.itens(), layout55());
    escreve60(f);
    todos(Registros60R.itens(), layout60R());
    todos(Registros61.itens(), layout61());
    todos(Registros61R.itens(), layout61R());
    todos(ordenado<TRegistro70>(Registros70.itens(),
                                [](const TRegistro70 &a, const TRegistro70 &b) { return a.DataDocumento < b.DataDocumento; }),
          layout70());
    todos(ordenado<TRegistro71>(Registros71.itens(),
                                [](const TRegistro71 &a, const TRegistro71 &b) { return a.DataDocumento < b.DataDocumento; }),
          layout71());
    todos(Registros74.itens(), layout74());
    // Codes compare as text, not as numbers: "10" comes before "9".
    todos(ordenado<TRegistro75>(Registros75.itens(),
                                [](const TRegistro75 &a, const TRegistro75 &b) { return a.Codigo.compare(b.Codigo) < 0; }),
          layout75());
    todos(Registros76.itens(), layout76());
    todos(Registros77.itens(), layout77());
    todos(Registros85.itens(), layout85());
    todos(ordenado<TRegistro86>(Registros86.itens(),
                                [](const TRegistro86 &a, const TRegistro86 &b) { return a.DataRegistro < b.DataRegistro; }),
          layout86());
    if (Informa88EAN)
        todos(Registros88Ean.itens(), layout88Ean());
    if (!Registro88EC.NomeContabilista.trimmed().isEmpty())
        linha(f, QStringLiteral("88EC"), montaLinha(layout88EC(), Registro88EC));
    if (!Registro88SF.NomeEmpresa.trimmed().isEmpty())
        linha(f, QStringLiteral("88SF"), montaLinha(layout88SF(), Registro88SF));
    // 88SME and 88SMS have no data of their own here; both are built from Registro10.
    if (Informa88SME)
        linha(f, QStringLiteral("88SME"), montaLinha(layout88SME(), Registro10));
    if (Informa88SMS)
        linha(f, QStringLiteral("88SMS"), montaLinha(layout88SMS(), Registro10));
    if (Informa88C) {
        todos(Registros88C.itens(), layout88C());
        todos(Registros88D.itens(), layout88D());
        todos(Registros88E.itens(), layout88E());
        todos(Registros88T.itens(), layout88T());
    }
    if (InformaSapiMG) {
        todos(Registros88SP02.itens(), layout88SP02());
        todos(Registros88SP03.itens(), layout88SP03());
    }
    todos(Registros88STES.itens(), layout88STES());
    todos(Registros88STITNF.itens(), layout88STITNF());
    escreve90(f);
}

// Writes each 54 followed by the 56 records that share its CFOP, model, series, number and item.
// The usado flags run parallel to the 56 list and reveal those that found no 54.
void TVURiSintegra::escreve54e56(QIODevice &f)
{
    std::vector<bool> usado(Registros56.itens().size(), false);
    for (const TRegistro54 &r54 : Registros54.itens()) {
        linha(f, QStringLiteral("54"), montaLinha(layout54(), r54));
        const auto &l56 = Registros56.itens();
        for (size_t i = 0; i < l56.size(); ++i) {
            const TRegistro56 &r = l56[i];
            if (r.Cfop == r54.CFOP && r.Modelo == r54.Modelo && r.Serie == r54.Serie && r.Numero == r54.Numero
                && r.NumeroItem == r54.NumeroItem) {
                linha(f, QStringLiteral("56"), montaLinha(layout56(), r));
                usado[i] = true;
            }
        }
    }
    // This check comes after the lines are written, which is harmless because the exception makes
    // GeraArquivo discard the file.
    for (size_t i = 0; i < usado.size(); ++i)
        if (!usado[i]) {
            const TRegistro56 &r = Registros56.itens()[i];
            throw Exception(QStringLiteral("Registro 56 sem registro 54 correspondente!\rModelo %1, Série %2, Número %3, CFOP %4, Item %5")
                                .arg(r.Modelo, r.Serie, r.Numero, r.Cfop)
                                .arg(r.NumeroItem));
        }
}

namespace {
// Files each record under the first 60M with the same serial number and date; the member pointer
// lista picks which child list receives it. A record without a parent stops the run.
template<class R>
void agrupa(const std::vector<R> &itens, std::vector<TRegistro60M> &m, TRegistrosLista<R> TRegistro60M::*lista,
            const char *tipo)
{
    for (const R &r : itens) {
        const auto it = std::find_if(m.begin(), m.end(), [&](const TRegistro60M &x) {
            return x.NumSerie == r.NumSerie && x.Emissao == r.Emissao;
        });
        if (it == m.end())
            throw Exception(QStringLiteral("Registro %1 sem registro 60M correspondente!\r%2 - %3")
                                .arg(QLatin1String(tipo), DateToStr(r.Emissao), r.NumSerie));
        ((*it).*lista).Add(r);
    }
}
} // namespace

void TVURiSintegra::escreve60(QIODevice &f)
{
    // Works on a copy, so nesting and sorting leave Registros60M untouched.
    std::vector<TRegistro60M> m = Registros60M.itens();
    const bool aninha = VersaoValidador == TVersaoValidador::vv524;
    // With vv524, each 60M is followed by its own 60A, 60D and 60I lines. Otherwise all 60M lines
    // come first, then the three child lists in their own order, with no parent check.
    if (aninha) {
        agrupa(Registros60A.itens(), m, &TRegistro60M::Regs60A, "60A");
        agrupa(Registros60D.itens(), m, &TRegistro60M::Regs60D, "60D");
        agrupa(Registros60I.itens(), m, &TRegistro60M::Regs60I, "60I");
    }
    std::stable_sort(m.begin(), m.end(), [](const TRegistro60M &a, const TRegistro60M &b) {
        return a.Emissao != b.Emissao ? a.Emissao < b.Emissao : a.CRZ < b.CRZ;
    });
    for (const TRegistro60M &r : m) {
        linha(f, QStringLiteral("60M"), montaLinha(layout60M(), r));
        if (!aninha)
            continue;
        for (const auto &a : r.Regs60A.itens())
            linha(f, QStringLiteral("60A"), montaLinha(layout60A(), a));
        for (const auto &d : r.Regs60D.itens())
            linha(f, QStringLiteral("60D"), montaLinha(layout60D(), d));
        for (const auto &i : r.Regs60I.itens())
            linha(f, QStringLiteral("60I"), montaLinha(layout60I(), i));
    }
    if (!aninha) {
        for (const auto &a : Registros60A.itens())
            linha(f, QStringLiteral("60A"), montaLinha(layout60A(), a));
        for (const auto &d : Registros60D.itens())
            linha(f, QStringLiteral("60D"), montaLinha(layout60D(), d));
        for (const auto &i : Registros60I.itens())
            linha(f, QStringLiteral("60I"), montaLinha(layout60I(), i));
    }
}

void TVURiSintegra::escreve90(QIODevice &f)
{
    // Counts come from the lines written above; 60, 61 and 88 gather their kinds.
    const auto soma = [&](std::initializer_list<const char *> tipos) {
        int n = 0;
        for (const char *t : tipos)
            n += m_linhas.value(QString::fromLatin1(t));
        return n;
    };
    // Adds up every key starting with "88", so a new 88 subtype is counted without a change here.
    int n88 = 0;
    for (auto it = m_linhas.cbegin(); it != m_linhas.cend(); ++it)
        if (it.key().startsWith(QLatin1String("88")))
            n88 += it.value();
    QStringList entradas;
    const auto entrada = [&](const char *tipo, int n) {
        // Types with no lines get no entry. An entry has 10 characters: 42 lines of type 50 give
        // "5000000042".
        if (n > 0)
            entradas << QLatin1String(tipo) + QString::number(n).rightJustified(8, QLatin1Char('0'));
    };
    for (const char *t : {"50", "51", "53", "54", "55", "56"})
        entrada(t, soma({t}));
    if (m_linhas.value(QStringLiteral("60M")) > 0)
        entrada("60", soma({"60M", "60A", "60D", "60I", "60R"}));
    if (m_linhas.value(QStringLiteral("61")) > 0)
        entrada("61", soma({"61", "61R"}));
    for (const char *t : {"70", "71", "74", "75", "76", "77", "85", "86"})
        entrada(t, soma({t}));
    entrada("88", n88);

    // Nine entries fit a line; "99" and the grand total close on a line of their own.
    constexpr int porLinha = 9;
    QList<QStringList> linhas;
    for (qsizetype i = 0; i < entradas.size(); i += porLinha)
        linhas << entradas.mid(i, porLinha);
    // The extra one is the closing line added next. The total must include the 90 lines, which
    // m_total does not yet hold: with 10 entries and 120 lines so far, the entries take two lines,
    // n90 is 3 and the closing entry is "9900000123".
    const int n90 = int(linhas.size()) + 1;
    linhas << QStringList{QStringLiteral("99") + QString::number(m_total + n90).rightJustified(8, QLatin1Char('0'))};
    const QString inicio = QStringLiteral("90")
                           + formata("90", "CNPJ", Fmt::Zs, 14, valor(Registro10.CNPJ))
                           + formata("90", "Inscricao", Fmt::Xs, 14, valor(Registro10.Inscricao));
    for (const QStringList &l : linhas) {
        // The prefix takes 30 characters and nine entries take 90, so padding to 125 leaves the
        // last column for n90. One digit is enough: at most 17 entries exist, which makes three
        // lines.
        const QString texto = (inicio + l.join(QString())).leftJustified(125, QLatin1Char(' '))
                              + QString::number(n90);
        confereTamanho("90", texto, 126, nullptr);
        linha(f, QStringLiteral("90"), texto);
    }
}
