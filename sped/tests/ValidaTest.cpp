/*
 * Checks the validators for SPED fields against fixed values that must be accepted or refused. The
 * municipality table is tested for its content, through the lookup and through the reader that
 * parses its text form. The other tests take document numbers, state registrations, postal codes
 * and short code tables, often as pairs that differ in one digit. The last test covers the
 * validator object, whose properties decide between a false result and an exception.
 */
#include "dfe/fdocAuxiliar.h"
#include "sped/txt/SpedValida.h"
#include "sped/txt/VURiTXTClass.h"
#include "sped/txt/VURiValidador.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

TEST(Municipios, TabelaEmbutida)
{
    const QStringList &t = SpedTabelaMunicipios();
    // 5,570 municipalities of the shipped IBGE table plus 9999999.
    EXPECT_EQ(t.size(), 5571);
    EXPECT_EQ(t.last(), "9999999");
    EXPECT_EQ(t.first(), "1100015");
    // A set drops duplicates, so equal sizes prove that no code is listed twice.
    EXPECT_EQ(QSet<QString>(t.cbegin(), t.cend()).size(), t.size());
    // Independent check of the data: every code carries a right IBGE check digit.
    for (const QString &c : t)
        EXPECT_TRUE(VerificaCodigoMunicipio(c.toInt())) << c.toStdString();
}

TEST(Municipios, Valida)
{
    // 3550309 is the accepted 3550308 with its check digit off by one, and 355030 is the same code
    // without that digit.
    struct Caso
    {
        int codigo;
        bool aceito;
    } casos[] = {
        {9999999, true}, {3550308, true}, {5300108, true}, {1504752, true}, {4220000, true},
        {3550309, false}, {0, false}, {1234567, false}, {355030, false},
    };
    for (const Caso &k : casos)
        EXPECT_EQ(SpedValidaMunicipio(k.codigo), k.aceito) << k.codigo;
}

TEST(Municipios, LeitorRecusaLinhaMalFormada)
{
    // The reader skips the "#" line and the blank one, and keeps only the code before the first
    // tab.
    EXPECT_EQ(SpedLeTabelaMunicipios("# x\n1100015\tRO\tA\n\n9999999\n"), QStringList({"1100015", "9999999"}));
    try {
        SpedLeTabelaMunicipios("1100015\n11000X5\tRO\n");
        FAIL();
    } catch (const EVURiSPEDException &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Tabela de municípios: a linha 2 não começa com um código de sete dígitos"));
    }
    QFile f(QStringLiteral(PALMETRA_SOURCE_DIR "/sped/txt/data/municipios_ibge.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The text file and the embedded table must match in content and order, so a change to only
    // one of them fails here.
    EXPECT_EQ(SpedLeTabelaMunicipios(f.readAll()), SpedTabelaMunicipios());
}

TEST(Validadores, Documentos)
{
    // An empty CNPJ or CPF is accepted, while an empty state or state registration is refused.
    EXPECT_TRUE(SpedValidaCNPJ(""));
    EXPECT_TRUE(SpedValidaCNPJ("11222333000181"));
    EXPECT_FALSE(SpedValidaCNPJ("11222333000180"));
    EXPECT_TRUE(SpedValidaCPF(""));
    EXPECT_TRUE(SpedValidaCPF("11144477735"));
    EXPECT_FALSE(SpedValidaCPF("11144477734"));
    EXPECT_FALSE(SpedValidaUF(""));
    EXPECT_TRUE(SpedValidaUF("SP"));
    // States are compared exactly, so lower case does not match.
    EXPECT_FALSE(SpedValidaUF("sp"));
    EXPECT_FALSE(SpedValidaUF("EX"));
    EXPECT_FALSE(SpedValidaUF("XX"));
    EXPECT_TRUE(SpedValidaIE("110042490114", "SP"));
    // The number accepted for SP fails once the state is unknown.
    EXPECT_FALSE(SpedValidaIE("110042490114", "XX"));
    EXPECT_FALSE(SpedValidaIE("", "SP"));
    EXPECT_TRUE(SpedValidaIE("ISENTO", "RJ"));
}

TEST(Validadores, CEPPorEstado)
{
    // Several rows sit on the borders between states: 68899999 is still PA and 68900000 is already
    // AP. GO at 72800000 lies between two DF codes, so a state cannot be tested as one continuous
    // range. The hyphen is allowed, other lengths or letters are not.
    struct Caso
    {
        const char *cep, *uf;
        bool aceito;
    } casos[] = {
        {"01310100", "SP", true}, {"01310-100", "SP", true}, {"01310100", "RJ", false}, {"20040020", "RJ", true},
        {"69900000", "AC", true}, {"69300000", "RR", true}, {"69400000", "AM", true},   {"68900000", "AP", true},
        {"68899999", "PA", true}, {"70000000", "DF", true}, {"72800000", "GO", true},   {"73000000", "DF", true},
        {"76800000", "RO", true}, {"77000000", "TO", true}, {"99999999", "RS", true},  {"0131010", "SP", false},
        {"", "SP", false},        {"0131010A", "SP", false}, {"00999999", "SP", false},
    };
    for (const Caso &k : casos)
        EXPECT_EQ(SpedValidaCEP(k.cep, k.uf), k.aceito) << k.cep << " " << k.uf;
}

TEST(Validadores, GeneroClasseEZeros)
{
    EXPECT_TRUE(SpedValidaGenero("00"));
    EXPECT_TRUE(SpedValidaGenero("99"));
    EXPECT_FALSE(SpedValidaGenero("7"));
    EXPECT_FALSE(SpedValidaGenero("7A"));
    EXPECT_FALSE(SpedValidaGenero("100"));
    // The classes allowed depend on the first argument: "06" takes 08 but not 09, and "29" takes
    // 27 but not 28.
    EXPECT_TRUE(SpedValidaClasseConsumo("06", "08"));
    EXPECT_FALSE(SpedValidaClasseConsumo("06", "09"));
    EXPECT_TRUE(SpedValidaClasseConsumo("28", "01"));
    EXPECT_TRUE(SpedValidaClasseConsumo("29", "27"));
    EXPECT_FALSE(SpedValidaClasseConsumo("29", "28"));
    EXPECT_FALSE(SpedValidaClasseConsumo("55", "01"));
    // Pads up to the width and returns a longer text whole.
    EXPECT_EQ(SpedZerosEsquerda("7", 3), "007");
    EXPECT_EQ(SpedZerosEsquerda("12345", 3), "12345");
}

TEST(Validadores, ValidadorLevantaQuandoPedido)
{
    TVURiValidador v;
    v.TipoDocto = docCNPJ;
    v.Documento = "1";
    EXPECT_FALSE(v.Validar());
    EXPECT_FALSE(v.MsgErro().isEmpty());
    v.PermiteVazio = true;
    v.Documento = "";
    EXPECT_TRUE(v.Validar());
    // The same failure that returned false above now throws; PermiteVazio only excuses an empty
    // document, so "1" still fails.
    v.RaiseExcept = true;
    v.Documento = "1";
    EXPECT_THROW(v.Validar(), EVURiSPEDException);
}

} // namespace
