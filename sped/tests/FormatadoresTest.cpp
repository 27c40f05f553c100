/*
 * Pins the exact text that the field formatters give, and the way the writer class collects lines
 * and puts them into a file. A table of small calls, each with its expected text, runs once per
 * locale, and every call gets a new Txt so that no state passes between cases. The tests after it
 * drive Add, Check, WriteBuffer and Reset on a single object, where the order of steps matters
 * because Conteudo and the file carry over from one step to the next. The last test covers the
 * parser of the field notation.
 */
#include "EfdFixtures.h"
#include "sped/txt/SpedLayout.h"
#include "sped/txt/VURiTXTClass.h"

#include <QLocale>
#include <QTemporaryDir>

#include <clocale>
#include <functional>

namespace {

// The file component's settings.
struct Txt : TVURiSPED
{
    Txt()
    {
        Delimitador = QStringLiteral("|");
        TrimString = true;
        // Cases that pass no mask of their own depend on this one: 12.3 comes out as "12,30", and
        // 1.2345 as "1,23" even when the call asks for three places.
        setCurMascara(QStringLiteral("#0.00"));
    }
};

// The call is held as a function so that the different overloads of LFill, DFill and VLFill fit in
// one table and can run on an object made later, under the locale being tested.
struct Caso
{
    const char *nome;
    std::function<QString(TVURiTXTClass &)> campo;
    const char *esperado;
};

// Each expected text includes the leading delimiter, so an empty field is "|" and not an empty
// string. The mask "#" writes implied decimals: 1.5 with two places is 150, and width 5 pads it to
// 00150. A width pads but does not cut, so 2501 at width 3 stays 2501.
const Caso kCasos[] = {
    {"money 12.3", [](TVURiTXTClass &t) { return t.LFill(12.3, 0); }, "|12,30"},
    {"money -0.5", [](TVURiTXTClass &t) { return t.LFill(-0.5, 0); }, "|-0,50"},
    {"money 0", [](TVURiTXTClass &t) { return t.LFill(0.0, 0); }, "|0,00"},
    {"money 0 empty", [](TVURiTXTClass &t) { return t.LFill(0.0, 0, 2, true); }, "|"},
    {"money Currency", [](TVURiTXTClass &t) { return t.LFill(Currency::fromString("1234,5678"), 0); }, "|1234,57"},
    // Four places first, then the mask, half away from zero each time: 0.00495 is 0,0050, then 0,01.
    {"money 4 then 2", [](TVURiTXTClass &t) { return t.LFill(0.00495, 0); }, "|0,01"},
    {"money tie", [](TVURiTXTClass &t) { return t.LFill(2.675, 0); }, "|2,68"},
    {"money negative tie", [](TVURiTXTClass &t) { return t.LFill(-0.005, 0); }, "|-0,01"},
    {"money no negative zero", [](TVURiTXTClass &t) { return t.LFill(-0.00004, 0); }, "|0,00"},
    {"money own mask", [](TVURiTXTClass &t) { return t.LFill(2.5, 0, 2, false, '0', "#0.00000"); }, "|2,50000"},
    {"money places from the mask", [](TVURiTXTClass &t) { return t.LFill(1.2345, 0, 3); }, "|1,23"},
    {"money big", [](TVURiTXTClass &t) { return t.LFill(Currency::fromString("123456789012,345"), 0); }, "|123456789012,35"},
    {"DFill 1.5 six places", [](TVURiTXTClass &t) { return t.DFill(1.5, 6); }, "|1,500000"},
    {"DFill 0 empty", [](TVURiTXTClass &t) { return t.DFill(0, 3, true); }, "|"},
    {"DFill 0", [](TVURiTXTClass &t) { return t.DFill(0, 3); }, "|0,000"},
    {"DFill whole", [](TVURiTXTClass &t) { return t.DFill(2.5, 0); }, "|3"},
    {"DFill negative", [](TVURiTXTClass &t) { return t.DFill(-1.25, 1); }, "|-1,3"},
    {"DFill 2.5 three places", [](TVURiTXTClass &t) { return t.DFill(2.5, 3); }, "|2,500"},
    {"implied decimals 150", [](TVURiTXTClass &t) { return t.LFill(1.5, 3, 2, false, '0', "#"); }, "|150"},
    {"implied decimals padded", [](TVURiTXTClass &t) { return t.LFill(1.5, 5, 2, false, '0', "#"); }, "|00150"},
    {"implied decimals empty", [](TVURiTXTClass &t) { return t.LFill(0.0, 5, 2, true, '0', "#"); }, "|"},
    {"tN pad", [](TVURiTXTClass &t) { return t.LFill(QStringLiteral("123"), 8); }, "|00000123"},
    {"tN empty", [](TVURiTXTClass &t) { return t.LFill(QString(), 8); }, "|00000000"},
    {"tN/e empty", [](TVURiTXTClass &t) { return t.LFill(QString(), 8, true); }, "|"},
    {"tN over-long kept whole", [](TVURiTXTClass &t) { return t.LFill(QStringLiteral("ABCDEFGHIJ"), 8); }, "|ABCDEFGHIJ"},
    {"t trailing blanks", [](TVURiTXTClass &t) { return t.LFill(QStringLiteral("ABC  \t")); }, "|ABC"},
    {"i7", [](TVURiTXTClass &t) { return t.LFill(3550308, 7); }, "|3550308"},
    {"i/e of 0", [](TVURiTXTClass &t) { return t.LFill(0, 0, true); }, "|"},
    {"i of 0", [](TVURiTXTClass &t) { return t.LFill(0); }, "|0"},
    {"i6", [](TVURiTXTClass &t) { return t.LFill(7, 6); }, "|000007"},
    {"iN over-long kept whole", [](TVURiTXTClass &t) { return t.LFill(2501, 3); }, "|2501"},
    {"i negative", [](TVURiTXTClass &t) { return t.LFill(-12); }, "|-12"},
    {"D/e of 0", [](TVURiTXTClass &t) { return t.LFill(QDate()); }, "|"},
    {"D of 0", [](TVURiTXTClass &t) { return t.LFill(QDate(), QStringLiteral("ddmmyyyy"), false); }, "|30121899"},
    {"D", [](TVURiTXTClass &t) { return t.LFill(QDate(2017, 1, 5)); }, "|05012017"},
    {"D:mmyyyy", [](TVURiTXTClass &t) { return t.LFill(QDate(2017, 1, 5), QStringLiteral("mmyyyy")); }, "|012017"},
    {"VLFill null", [](TVURiTXTClass &t) { return t.VLFill(QVariant()); }, "|"},
    {"VLFill 0", [](TVURiTXTClass &t) { return t.VLFill(QVariant(0.0)); }, "|0,00"},
    {"VLFill 18", [](TVURiTXTClass &t) { return t.VLFill(QVariant(18)); }, "|18,00"},
    {"VLFill decimal text", [](TVURiTXTClass &t) { return t.VLFill(QVariant(QStringLiteral("7,5"))); }, "|7,50"},
};

// Process locale and Qt's default locale: neither may change a byte.
struct Local
{
    const char *nome;
    const char *cLocale;
    QLocale qt;
};

// The parameter is an index into kLocais. The instantiation takes its range from the table's size,
// so a new row is run without further changes.
class Formatadores : public ::testing::TestWithParam<int>
{};

const Local kLocais[] = {
    {"C", "C", QLocale::c()},
    {"C.UTF-8 / en_US", "C.UTF-8", QLocale(QLocale::English, QLocale::UnitedStates)},
    {"C / de_DE (comma)", "C", QLocale(QLocale::German, QLocale::Germany)},
    {"C / pt_BR", "C", QLocale(QLocale::Portuguese, QLocale::Brazil)},
};

TEST_P(Formatadores, MesmosBytesEmQualquerLocale)
{
    const Local &l = kLocais[GetParam()];
    SCOPED_TRACE(l.nome);
    // A default-constructed QLocale takes the current default, so this copy must be made before
    // setDefault; it is put back at the end so that later tests do not inherit the locale.
    const QLocale antes;
    std::setlocale(LC_ALL, l.cLocale);
    QLocale::setDefault(l.qt);
    for (const Caso &c : kCasos) {
        SCOPED_TRACE(c.nome);
        Txt t;
        EXPECT_EQ(c.campo(t), QString::fromUtf8(c.esperado));
    }
    QLocale::setDefault(antes);
    std::setlocale(LC_ALL, "C");
}

INSTANTIATE_TEST_SUITE_P(Locais, Formatadores, ::testing::Range(0, int(std::size(kLocais))));

TEST(Formatador, VLFillSemNumeroLevanta)
{
    Txt t;
    try {
        t.VLFill(QVariant(QStringLiteral("abc")));
        // Reached only if VLFill returns normally; without it a call that accepted "abc" would
        // pass unnoticed.
        FAIL() << "no exception";
    } catch (const EVURiTXTClassErro &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Parâmetro \"Value\" não possui um valor numérico."));
    }
}

TEST(Formatador, AddApara)
{
    Txt t;
    // Add returns the index of the new line, or -1 when trimming leaves nothing to add. " |X "
    // loses its outer blanks and gains the closing delimiter, so it is stored as "|X|" at index 0.
    EXPECT_EQ(t.Add(QString()), -1);
    EXPECT_EQ(t.Add(QStringLiteral("  \t ")), -1);
    EXPECT_EQ(t.Add(QStringLiteral(" |X ")), 0);
    EXPECT_EQ(t.Conteudo, QStringList{"|X|"});
    t.TrimString = false;
    EXPECT_EQ(t.Add(QStringLiteral("  ")), 1);
}

TEST(Formatador, CheckFormatadoEhSilenciosoSemOnError)
{
    Txt t;
    // No OnError is set yet, so this failed check must pass without an exception, and its message
    // must not turn up in the list afterwards.
    t.Check(false, QStringLiteral("nada"));
    QStringList msgs;
    t.OnError = [&](const QString &m) { msgs << m; };
    t.Check(true, QStringLiteral("nunca"));
    // Only a false condition reports, and each %s takes the next argument in order, which gives "a
    // e b".
    t.Check(false, QStringLiteral("%s e %s"), {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(msgs, QStringList{"a e b"});
}

TEST(Buffer, DuasLinhasCriamDepoisAcrescenta)
{
    QTemporaryDir dir;
    Txt t;
    t.NomeArquivo = dir.filePath("a.txt");
    // Lines wait in Conteudo until there are two. The second Add then writes both and empties the
    // buffer; the first such write creates the file and the next one appends to it.
    t.setLinhasBuffer(2);
    // Reads the file afresh at each call. The marker text tells a file that could not be opened
    // from one that is there but empty.
    auto conteudo = [&] {
        QFile f(t.NomeArquivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<nenhum>");
    };
    t.Add(QString::fromUtf8("|AÇÃO"));
    EXPECT_EQ(conteudo(), QByteArray("<nenhum>"));
    t.Add(QStringLiteral("|B"));
    // "Ç" and "Ã" in Windows-1252, CR LF after each line.
    EXPECT_EQ(conteudo(), QByteArray("|A\xC7\xC3O|\r\n|B|\r\n"));
    EXPECT_TRUE(t.Conteudo.isEmpty());
    t.Add(QString::fromUtf8("|ç ã"));
    EXPECT_EQ(t.Conteudo.size(), 1);
    t.Add(QStringLiteral("|D"));
    EXPECT_EQ(conteudo(), QByteArray("|A\xC7\xC3O|\r\n|B|\r\n|\xE7 \xE3|\r\n|D|\r\n"));
}

// A write that fails must leave the lines in Conteudo, whether the name is empty or the folder
// does not exist, so that the caller can correct the name and write again.
TEST(Buffer, SemNomeLevantaEMantemBuffer)
{
    Txt t;
    t.Add(QStringLiteral("|X"));
    try {
        t.WriteBuffer();
        FAIL();
    } catch (const EVURiTXTClassErro &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("\"NomeArquivo\" não especificado"));
    }
    EXPECT_EQ(t.Conteudo.size(), 1);
    t.NomeArquivo = QStringLiteral("/nao/existe/pasta/a.txt");
    EXPECT_THROW(t.WriteBuffer(), EInOutError);
    EXPECT_EQ(t.Conteudo.size(), 1);
}

TEST(Buffer, ZeroNaoDescarregaEResetApaga)
{
    QTemporaryDir dir;
    Txt t;
    t.NomeArquivo = dir.filePath("b.txt");
    // LinhasBuffer keeps its default here, so no number of lines sets off a write and the file
    // appears only after the explicit WriteBuffer.
    for (int i = 0; i < 5; ++i)
        t.Add(QStringLiteral("|L"));
    EXPECT_FALSE(QFile::exists(t.NomeArquivo));
    t.WriteBuffer();
    EXPECT_EQ(t.Conteudo.size(), 5);   // with LinhasBuffer 0 the caller clears the buffer
    EXPECT_TRUE(QFile::exists(t.NomeArquivo));
    // Reset removes the file from disk as well as the lines in memory.
    t.Reset();
    EXPECT_FALSE(QFile::exists(t.NomeArquivo));
    EXPECT_TRUE(t.Conteudo.isEmpty());
}

TEST(Notacao, ErroDeDigitacaoNaTabela)
{
    // Three ways to be malformed: a letter that is no field type, a width that is not a number,
    // and a decimal field without its number of places.
    EXPECT_THROW(Sped::Notacao::parse("x3"), EVURiTXTClassErro);
    EXPECT_THROW(Sped::Notacao::parse("tA"), EVURiTXTClassErro);
    EXPECT_THROW(Sped::Notacao::parse("d"), EVURiTXTClassErro);
    // The "/e" ending is cut off before the mask is read, so it sets nulo and does not end up in
    // mascara.
    EXPECT_EQ(Sped::Notacao::parse("v:#0.000/e").mascara, QStringLiteral("#0.000"));
    EXPECT_TRUE(Sped::Notacao::parse("v:#0.000/e").nulo);
    EXPECT_EQ(Sped::Notacao::parse("D:mmyyyy/e").mascara, QStringLiteral("mmyyyy"));
}

} // namespace
