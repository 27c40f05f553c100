/*
 * Pins the exact results of the text, number, date, validation, digest and file helpers declared
 * in data/LibraryText.h. Tables of cases are run in a loop with SCOPED_TRACE, so a failure names
 * its row, and bad input is checked either for a plain false or empty result or for a raised
 * exception, depending on the helper. The last two tests change process-wide state, an environment
 * variable and a waiting time, and set it again before they end.
 */
#include "data/LibraryText.h"
#include "platform/Exception.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(LibraryText, Padding)
{
    // Blanks around the number go before the zeros are added: " 12 " becomes "12", then three
    // zeros fill the width of 5.
    EXPECT_EQ(PreencheZerosEsquerda(" 12 ", 5), "00012");
    // Text longer than the width comes back whole; PreencheInterrogacao below cuts "ABCDEF" to 4
    // characters instead.
    EXPECT_EQ(PreencheZerosEsquerda("987654", 3), "987654");
    EXPECT_EQ(PreencheEspacos("AB", 1, 4), "AB  ");
    // The middle argument picks the side: 0 puts the blanks on the left, 1 on the right.
    EXPECT_EQ(PreencheEspacos("AB", 0, 4), "  AB");
    // Unlike the zero padding, a leading blank counts as text, so " AB" needs one more blank to
    // reach 4.
    EXPECT_EQ(PreencheEspacos(" AB", 1, 4), " AB ");
    EXPECT_EQ(PreencheEspacos("ABCDE", 1, 4), "ABCDE");
    EXPECT_EQ(PreencheInterrogacao("ABC", 5), "ABC??");
    EXPECT_EQ(PreencheInterrogacao("ABCDEF", 4), "ABCD");
    EXPECT_EQ(RetornaSomenteNumeros("12.345.678/0001-90"), "12345678000190");
    EXPECT_EQ(TrocaCaractere("a;b;c", ';', " - "), "a - b - c");
    EXPECT_EQ(FormataValorDireita(8, 2, 12.345), "   12,35");
    // The width is a minimum: "1234,50" has 7 characters and is not cut to 3. No thousands
    // separator is written here, while FormataVolume writes one.
    EXPECT_EQ(FormataValorDireita(3, 2, 1234.5), "1234,50");
    EXPECT_EQ(FormataVolume(5678.25), "05.678,250");
    EXPECT_EQ(FormataVolume(0.5), "00.000,500");
    EXPECT_EQ(FormataVolume(123456.789), "123.456,789");   // all digits kept
}

TEST(LibraryText, TruncaValorIsExactAndNeverRaises)
{
    // Truncation goes toward zero, so -1.239 gives -1.23. Products carry binary error: 2.3 * 100
    // is stored just below 230, and cutting it directly would give 229.99. With 6 as the first
    // argument the expected result has four decimals, rounded: 1.2346.
    struct Case { int n; double v; double expected; } cases[] = {
        {2, 2.999, 2.99},  {2, -1.239, -1.23}, {2, 10.999, 10.99}, {3, 1.5, 1.5},
        {0, 7.9, 7},       {2, 2.3, 2.3},      {2, 1.15, 1.15},    {2, 0.29, 0.29},
        {2, 2.3 * 100, 230}, {2, 19.99 * 3, 59.97}, {3, 1.1 * 1.1, 1.21},
        {2, 1.5e-5, 0},    {2, 1e-5, 0},       {2, -2.5e-7, 0},    {6, 1.2345678, 1.2346},
        {2, 1e20, 1e20},   {2, 123456789012.987, 123456789012.98}, {2, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.v) + " n=" + std::to_string(c.n));
        // EXPECT_EQ on doubles allows no tolerance, so the result must be the very double that the
        // literal denotes.
        EXPECT_EQ(TruncaValor(c.n, c.v), c.expected);
    }
}

TEST(LibraryText, NumbersAndDates)
{
    EXPECT_DOUBLE_EQ(RetornaFatorPercentual("P", 10), 1.1);
    EXPECT_DOUBLE_EQ(RetornaFatorPercentual("N", 10), 0.9);
    EXPECT_EQ(RetornaPrazoParcela(1, "30/60/90"), 30);
    EXPECT_EQ(RetornaPrazoParcela(2, "30/60/90"), 60);
    EXPECT_EQ(RetornaPrazoParcela(3, "30/60/90"), 90);
    // An instalment number past the last term takes the last term, 90.
    EXPECT_EQ(RetornaPrazoParcela(4, "30/60/90"), 90);
    EXPECT_EQ(RetornaPrazoParcela(1, "45"), 45);
    EXPECT_THROW(RetornaPrazoParcela(1, "x/60"), EConvertError);
    // The empty term between the two slashes raises; it does not count as zero days.
    EXPECT_THROW(RetornaPrazoParcela(2, "30//60"), EConvertError);

    // A QDateTime keeps its time of day; just the day changes, here 10 to 29 because 2024 is a
    // leap year.
    const QDateTime t(QDate(2024, 2, 10), QTime(15, 0));
    EXPECT_EQ(UltimoDiaMes(t), QDateTime(QDate(2024, 2, 29), QTime(15, 0)));
    EXPECT_EQ(UltimoDiaMes(QDate(2023, 2, 10)), QDate(2023, 2, 28));
    // 1900 is divisible by 100 but not by 400, so February ends on the 28th; 2000 is divisible by
    // 400 and ends on the 29th.
    EXPECT_EQ(UltimoDiaMes(QDate(1900, 2, 1)), QDate(1900, 2, 28));
    EXPECT_EQ(UltimoDiaMes(QDate(2000, 2, 1)), QDate(2000, 2, 29));
    EXPECT_EQ(UltimoDiaMes(QDate(2024, 4, 5)), QDate(2024, 4, 30));
    EXPECT_EQ(PrimeiroDiaMes(t), QDateTime(QDate(2024, 2, 1), QTime(15, 0)));
    EXPECT_EQ(DataAtual(), QDate::currentDate());
    EXPECT_EQ(RetornaVersaoArquivo(), "16.0.0.1");
    EXPECT_FALSE(RetornaIPLocal().isEmpty());
}

TEST(LibraryText, DocumentValidators)
{
    // The cpf flag chooses the validator. Dots, slash and dash are accepted, and a wrong length
    // such as "123" gives false without raising.
    struct Case { const char *text; bool cpf; bool valid; } cases[] = {
        {"52998224725", true, true},
        {"52998224724", true, false},
        {"529.982.247-25", true, true},
        {"00000000000", true, false},   // repeated digits are no CPF
        {"11111111111", true, false},
        {"123", true, false},
        {"11222333000181", false, true},
        {"11.222.333/0001-81", false, true},
        {"11222333000182", false, false},
        {"00000000000000", false, false},
        {"99999999999999", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.cpf ? ValidaCPF(c.text) : ValidaCNPJ(c.text), c.valid);
    }
    // A letter or a blank among the digits raises, unlike a wrong check digit, which returns
    // false.
    EXPECT_THROW(ValidaCPF("52998A224725"), EConvertError);
    EXPECT_THROW(ValidaCNPJ("11 222333000181"), EConvertError);

    // The weighted sum of the first twelve digits is 22 + 3 * 17 = 73, so the check digit is 7,
    // which brings it to 80.
    EXPECT_TRUE(ValidaEAN13("7891000315507"));
    EXPECT_FALSE(ValidaEAN13("7891000315508"));
    EXPECT_FALSE(ValidaEAN13("789100031550"));
    // The letter O in place of a zero gives false here, where ValidaCPF would raise.
    EXPECT_FALSE(ValidaEAN13("78910003155O7"));

    struct Cep { const char *cep; const char *uf; } ceps[] = {
        {"01310100", "SP"}, {"57000000", "AL"}, {"57020-050", "AL"}, {"70040010", "DF"},
        {"73700000", "GO"}, {"69300000", "RR"}, {"69900000", "AC"}, {"68900000", "AP"},
        {"99999999", "RS"}, {"00999999", ""},   {"5700000", ""},     {"570000000", ""},
        {"57000-00x", ""},  {"", ""},
    };
    for (const auto &c : ceps) {
        SCOPED_TRACE(c.cep);
        EXPECT_EQ(UFDoCEP(c.cep), QString::fromLatin1(c.uf));
        // The two functions must agree: ValidaCEP is true exactly for the rows that name a state.
        EXPECT_EQ(ValidaCEP(c.cep), *c.uf != 0);
    }
}

TEST(LibraryText, DigestsAndTransform)
{
    EXPECT_EQ(GeraMD5Texto(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(GeraMD5Texto("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // Accented text digests its UTF-8 bytes: 'Café' and 'Caf?' differ.
    const QByteArray utf8 = QCryptographicHash::hash(QByteArray("Caf\xC3\xA9"), QCryptographicHash::Md5).toHex().toUpper();
    EXPECT_EQ(GeraMD5Texto(QString::fromUtf8("Café")), QString::fromLatin1(utf8));
    EXPECT_NE(GeraMD5Texto(QString::fromUtf8("Café")), GeraMD5Texto("Caf?"));

    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    EXPECT_EQ(GeraMD5Arquivo(path), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_THROW(GeraMD5Arquivo(dir.filePath("nada.txt")), EInOutError);

    const quint8 key = ChaveCriptografia();
    EXPECT_EQ(CriptografaTexto("", key), "");
    const QString senha = QString::fromUtf8("Senha 123 ção!\"'=");
    const QString enc = CriptografaTexto(senha, key);
    EXPECT_NE(enc, senha);
    // The same call with the same key both encodes and decodes.
    EXPECT_EQ(CriptografaTexto(enc, key), senha);
    for (QChar c : CriptografaTexto("the quick brown fox 0123456789 ~!@#$%^&*()", key))
        EXPECT_GE(c.unicode(), 0xA0);   // printable text encodes to no control, blank or quote
    // 'A' is 0x41, and combining it with 0x20 by exclusive or gives 0x61, 'a'.
    EXPECT_EQ(CriptografaTexto("A", 0x20), "a");
    qputenv("PALMETRA_CHAVE_TEXTO", "0x21");
    // The variable is read at the call, not remembered from the earlier one, and hexadecimal text
    // is understood.
    EXPECT_EQ(ChaveCriptografia(), 0x21);
    qunsetenv("PALMETRA_CHAVE_TEXTO");
}

TEST(LibraryText, RemoveAssinaturaEAD)
{
    // Without the wait, the time limit checked below measures the work on the file alone.
    setEsperaRemoveAssinaturaEAD(std::chrono::milliseconds(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("Menu Fiscal.txt");
    {
        // The inner scope closes the file, so its bytes are written before the function opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("linha 1\r\nEAD0123ABCD\r\nEADX\nlinha \xE7 2\r\n");
    }
    QElapsedTimer t;
    t.start();
    RemoveAssinaturaEAD(path);
    EXPECT_LT(t.elapsed(), 1000);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Both EAD lines go, whether they end in CR LF or LF alone. The byte 0xE7 passes through
    // unconverted, and the result ends with one extra CR LF.
    EXPECT_EQ(f.readAll(), QByteArray("linha 1\r\nlinha \xE7 2\r\n\r\n"));
    RemoveAssinaturaEAD(dir.filePath("nao existe.txt"));   // nothing, no error
    setEsperaRemoveAssinaturaEAD(std::chrono::milliseconds(2000));
}
