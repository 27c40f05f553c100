/*
 * Checks the helpers that build and read fiscal access keys, validate Brazilian codes and document
 * numbers, and convert text for XML. The key tests feed the output of GeraChaveAcesso into the
 * digit, extraction and validation functions, so those functions must agree on one layout. The
 * code tests pair an accepted value with a near miss, often differing only in the check digit. The
 * text tests cover escaping, its reversal and small string utilities. Each test builds its own
 * data and can run in any order; only the constant kSemDigito is shared between them.
 */
#include "dfe/VURiDFeException.h"
#include "dfe/fdocAuxiliar.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// The 43 digits before the check digit: state 35, year and month 1605, 14 digits of document,
// model 65, series 001, number 000004567, one digit 1, and the eight-digit code 00000005. The code
// therefore starts at offset 35, or 38 once the NFe prefix is added.
const QString kSemDigito = QStringLiteral("3516051111111111111165001000004567100000005");

TEST(ChaveAcesso, ExemploComDigito)
{
    QString chave;
    ASSERT_TRUE(GeraChaveAcesso(chave, 35, 5, QStringLiteral("11111111111111"), QDate(2016, 5, 10), 1, 4567, 1, 65));
    EXPECT_EQ(chave, QStringLiteral("NFe") + kSemDigito + QStringLiteral("1"));
    int dv = -1;
    // The weights run 2 to 9 from the right and repeat. Here the weighted sum is 384, 384 mod 11
    // is 10, and 11 - 10 gives the digit 1.
    EXPECT_TRUE(CalculaDigitoChave(dv, kSemDigito));
    EXPECT_EQ(dv, 1);
    EXPECT_EQ(RetornaUltimoDigito(chave), 1);
}

TEST(ChaveAcesso, CodigoNumericoPorCaso)
{
    QString chave;
    // The third argument is either the code itself or a selector: -2 writes zeros, -1 derives the
    // code from the document number, and 0 draws a random one.
    ASSERT_TRUE(GeraChaveAcesso(chave, 35, -2, "11111111111111", QDate(2016, 5, 10), 1, 4567, 1, 65));
    EXPECT_EQ(chave.mid(3 + 35, 8), QStringLiteral("00000000"));

    ASSERT_TRUE(GeraChaveAcesso(chave, 35, -1, "11111111111111", QDate(2016, 5, 10), 1, 4567, 1, 65));
    // Equals GeraCodigoNumerico(4567), checked below, so the same document number yields the same
    // code again.
    EXPECT_EQ(chave.mid(3 + 35, 8), QStringLiteral("15176660"));
    EXPECT_EQ(GeraCodigoNumerico(1), 17204277);
    EXPECT_EQ(GeraCodigoNumerico(4567), 15176660);

    // Random codes: never zero, and not the same sequence twice.
    QSet<QString> vistos;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(GeraChaveAcesso(chave, 35, 0, "11111111111111", QDate(2016, 5, 10), 1, 4567, 1, 65));
        const QString cnf = chave.mid(3 + 35, 8);
        EXPECT_NE(cnf, QStringLiteral("00000000"));
        EXPECT_EQ(ExtraiCodigoNumericoChave(chave, 4.0), cnf.toInt());
        int dv = 0;
        // The key still carries its NFe prefix here, while the first test passes bare digits, so
        // CalculaDigitoChave has to accept both forms.
        CalculaDigitoChave(dv, chave.left(chave.size() - 1));
        EXPECT_EQ(RetornaUltimoDigito(chave), dv);
        vistos.insert(cnf);
    }
    // Requires at least 46 distinct codes out of 50, which leaves room for a few chance repeats.
    EXPECT_GT(vistos.size(), 45);
}

TEST(ChaveAcesso, CPFPreenchidoECampoGrandeDemais)
{
    QString chave;
    ASSERT_TRUE(GeraChaveAcesso(chave, 35, 5, QStringLiteral("111.444.777-35"), QDate(2016, 5, 10), 1, 1, 1, 65));
    // The mask is stripped and the 11 digits of the CPF are filled on the right with zeros up to
    // 14. Offset 3 + 6 skips the prefix, the state and the year and month.
    EXPECT_EQ(chave.mid(3 + 6, 14), QStringLiteral("11144477735000"));

    // A number wider than its field no longer loses its leading digits: the key is refused.
    EXPECT_FALSE(GeraChaveAcesso(chave, 35, 5, "11111111111111", QDate(2016, 5, 10), 1, 1234567890, 1, 65));
    // The variable held a valid key from the call above, so a refusal must clear it and not leave
    // the old key behind.
    EXPECT_TRUE(chave.isEmpty());
    EXPECT_FALSE(GeraChaveAcesso(chave, 35, 5, "11111111111111", QDate(2016, 5, 10), 1, 1, 1000, 65));
    // -3 is below the last selector, -2, so it is refused and not treated as a code.
    EXPECT_FALSE(GeraChaveAcesso(chave, 35, -3, "11111111111111", QDate(2016, 5, 10), 1, 1, 1, 65));
    EXPECT_FALSE(GeraChaveAcesso(chave, 35, -1, "11111111111111", QDate(2016, 5, 10), 1, -1, 1, 65));
}

TEST(ChaveAcesso, FormataComZeros)
{
    EXPECT_EQ(FormataComZeros(7, 3), QStringLiteral("007"));
    EXPECT_EQ(FormataComZeros(999, 3), QStringLiteral("999"));
    // A value that does not fit raises an exception and is never cut: 1000 needs four digits, and
    // a negative number has no zero-filled form.
    EXPECT_THROW(FormataComZeros(1000, 3), EVURiDFeException);
    EXPECT_THROW(FormataComZeros(-1, 3), EVURiDFeException);
}

TEST(ChaveAcesso, DigitoZeroEValidacao)
{
    int dv = -1;
    // Input of the wrong length returns false and still writes 0 to the output. Since 0 is also a
    // legitimate check digit, callers must test the return value.
    EXPECT_FALSE(CalculaDigitoChave(dv, QStringLiteral("123")));
    EXPECT_EQ(dv, 0);
    // A key whose weighted sum leaves remainder 0 or 1 gets 0: find one by changing cNF.
    bool achou = false;
    // The first 35 digits sum to 374, a multiple of 11, and the last digit of the code weighs 2.
    // The search stops at c = 6, where 374 + 12 = 386 leaves remainder 1.
    for (int c = 1; c < 200 && !achou; ++c) {
        const QString base = kSemDigito.left(35) + QString::number(c).rightJustified(8, QLatin1Char('0'));
        int soma = 0;
        // The weights are written out by hand so that the expected sum does not depend on the
        // function under test.
        const char *pesos = "4329876543298765432987654329876543298765432";
        for (int i = 0; i < 43; ++i)
            soma += base.at(i).digitValue() * (pesos[i] - '0');
        if (soma % 11 <= 1) {
            ASSERT_TRUE(CalculaDigitoChave(dv, base));
            EXPECT_EQ(dv, 0);
            achou = true;
        }
    }
    EXPECT_TRUE(achou);

    // A valid key with a real CNPJ, with and without the prefix.
    QString chave;
    ASSERT_TRUE(GeraChaveAcesso(chave, 35, 5, "11222333000181", QDate(2016, 5, 10), 1, 4567, 1, 65));
    EXPECT_TRUE(ValidaChaveAcesso(chave));
    EXPECT_TRUE(ValidaChaveAcesso(chave.mid(3)));
    EXPECT_EQ(ExtraiModeloChave(chave), QStringLiteral("65"));
    EXPECT_EQ(ExtraiCodigoUFChave(chave), 35);
    QString errado = chave;
    // Adding one modulo 10 always gives a different digit, even when the right one is 9.
    errado[errado.size() - 1] = QChar('0' + (RetornaUltimoDigito(chave) + 1) % 10);
    EXPECT_FALSE(ValidaChaveAcesso(errado));
    // The extractor validates the key first, so a wrong check digit gives an empty model even
    // though the model digits are intact.
    EXPECT_EQ(ExtraiModeloChave(errado), QString());

    // CPF in the document field: not valid.
    ASSERT_TRUE(GeraChaveAcesso(chave, 35, 5, "111.444.777-35", QDate(2016, 5, 10), 1, 4567, 1, 65));
    EXPECT_FALSE(ValidaChaveAcesso(chave));
}

TEST(ChaveAcesso, CodigoNumericoPorVersao)
{
    const QString chave = QStringLiteral("NFe") + kSemDigito + QStringLiteral("1");
    EXPECT_EQ(ExtraiCodigoNumericoChave(chave, 3.10), 5);
    // For version 1.10 the code has nine digits and takes in the 1 that precedes the eight-digit
    // field, hence 100000005 and not 5.
    EXPECT_EQ(ExtraiCodigoNumericoChave(chave, 1.10), 100000005);
    EXPECT_THROW(ExtraiCodigoNumericoChave(QStringLiteral("NFe"), 3.10), EConvertError);
    EXPECT_THROW(RetornaUltimoDigito(QStringLiteral("12X")), EConvertError);
    EXPECT_THROW(RetornaUltimoDigito(QString()), EConvertError);
    EXPECT_TRUE(ValidaAnoMes(QStringLiteral("1612")));
    EXPECT_FALSE(ValidaAnoMes(QStringLiteral("1613")));
    EXPECT_FALSE(ValidaAnoMes(QStringLiteral("1600")));
}

TEST(Codigos, UF)
{
    EXPECT_EQ(RetornaSiglaUF(91), QStringLiteral("DF"));
    EXPECT_EQ(RetornaSiglaUF(90), QStringLiteral("DF"));
    EXPECT_EQ(RetornaSiglaUF(35), QStringLiteral("SP"));
    EXPECT_EQ(RetornaSiglaUF(99), QString());
    EXPECT_TRUE(VerificaCodigoUF(90));
    EXPECT_TRUE(VerificaCodigoUF(91));
    EXPECT_FALSE(VerificaCodigoUF(10));
    // 0 is returned both for EX, which is accepted, and for an unknown abbreviation such as
    // lowercase sp. Only VerificaSiglaUF tells them apart.
    EXPECT_EQ(RetornaCodigoUF(QStringLiteral("EX")), 0);
    EXPECT_EQ(RetornaCodigoUF(QStringLiteral("SP")), 35);
    EXPECT_EQ(RetornaCodigoUF(QStringLiteral("sp")), 0);
    EXPECT_TRUE(VerificaSiglaUF(QStringLiteral("EX")));
    EXPECT_FALSE(VerificaSiglaUF(QStringLiteral("sp")));
}

TEST(Codigos, MunicipioPaisServicoModelo)
{
    EXPECT_TRUE(VerificaCodigoMunicipio(9999999));
    EXPECT_TRUE(VerificaCodigoMunicipio(2201919));   // exception list
    EXPECT_FALSE(VerificaCodigoMunicipio(2201910));  // its neighbour
    // Doubling every second digit of 355030 and adding the resulting digits gives 3+1+5+0+3+0 =
    // 12, and 20 - 12 = 8, the last digit. The same sum for 220191 gives 1, so 2201919 passes only
    // through the exception list.
    EXPECT_TRUE(VerificaCodigoMunicipio(3550308));   // São Paulo
    EXPECT_FALSE(VerificaCodigoMunicipio(3550307));
    EXPECT_FALSE(VerificaCodigoMunicipio(3500000));
    EXPECT_FALSE(VerificaCodigoMunicipio(1050308));  // no such state
    // The result has three values and must not be used as a boolean, because -1 converts to true.
    // For 1058, 1*4 + 0*3 + 5*2 = 14 leaves 3 and 11 - 3 = 8, so 1059 gives -1. A matching digit
    // on a code that is still not accepted gives 0.
    EXPECT_EQ(VerificaCodigoPais(1058), 1);
    EXPECT_EQ(VerificaCodigoPais(1059), -1);
    // 1 * 4 + 0 * 3 + 0 * 2 = 4, 11 - 4 = 7
    EXPECT_EQ(VerificaCodigoPais(1007), 0);
    EXPECT_TRUE(VerificaItemListaServico(1401));
    EXPECT_FALSE(VerificaItemListaServico(1707));
    EXPECT_TRUE(VerificaModeloNFReferenciada(1, 3.10));
    EXPECT_FALSE(VerificaModeloNFReferenciada(2, 3.10));
    EXPECT_TRUE(VerificaModeloNFReferenciada(2, 4.00));
}

TEST(Codigos, Documentos)
{
    EXPECT_TRUE(VerificaCNPJ(QStringLiteral("11.222.333/0001-81")));
    EXPECT_FALSE(VerificaCNPJ(QStringLiteral("11.222.333/0001-82")));
    EXPECT_FALSE(VerificaCNPJ(QStringLiteral("1122233300018")));
    EXPECT_TRUE(VerificaCPF(QStringLiteral("111.444.777-35")));
    EXPECT_FALSE(VerificaCPF(QStringLiteral("111.444.777-36")));
    // 1*9 + 1*1 = 10, 11 - 10 = 1
    EXPECT_TRUE(VerificaInscricaoSuframa(QStringLiteral("10.0000.001")));
    EXPECT_FALSE(VerificaInscricaoSuframa(QStringLiteral("100000002")));
    EXPECT_FALSE(VerificaInscricaoSuframa(QStringLiteral("10000001")));
}

// One registration as typed, with its mask, the state whose rule applies, and the expected
// verdict.
struct IECaso
{
    const char *uf;
    const char *ie;
    bool valida;
};

TEST(Codigos, InscricaoEstadual)
{
    // The numbers are kept as text because leading zeros, the P of the second São Paulo format and
    // the word ISENTO all matter. BA appears with both eight and nine digits.
    const IECaso casos[] = {
        {"SP", "110.042.490.114", true},  {"SP", "110.042.490.115", false}, {"SP", "P-01100424.3/002", true},
        {"MG", "062.307.904/0081", true}, {"MG", "062.307.904/0082", false}, {"RJ", "99.999.99-3", true},
        {"PR", "123.45678-50", true},     {"RS", "224/3658792", true},       {"BA", "123456-63", true},
        {"BA", "1000003-06", true},       {"SC", "251.040.852", true},       {"GO", "10.987.654-7", true},
        {"AC", "01.004.823/001-12", true}, {"DF", "07300001001-09", true},   {"CE", "06000001-5", true},
        {"MT", "0013000001-9", true},     {"PE", "0321418-40", true},        {"RR", "24006628-1", true},
        {"TO", "29010227836", true},      {"RO", "0000000062521-3", true},   {"AM", "99.999.999-0", true},
        {"SP", "ISENTO", true},           {"SP", "12A", false},              {"XX", "123", false},
    };
    for (const auto &c : casos) {
        // Names the state and number in a failure message, since all cases share one expectation.
        SCOPED_TRACE(std::string(c.uf) + " " + c.ie);
        EXPECT_EQ(VerificaIE(QString::fromLatin1(c.ie), QString::fromLatin1(c.uf)), c.valida);
    }
}

struct EscapeCaso
{
    const char *nome;
    QString entrada;
    QString xml;
};

// Escaping and restoring must be exact inverses. The literal text &lt; becomes &amp;lt; and has to
// come back as &lt;; a second decoding pass would turn it into <.
TEST(Texto, EscapaEDesfazUmaVez)
{
    const EscapeCaso casos[] = {
        {"EComercial", "A&B", "A&amp;B"},
        {"Menor", "a<b", "a&lt;b"},
        {"Maior", "a>b", "a&gt;b"},
        {"Aspas", "\"x\"", "&quot;x&quot;"},
        {"Apostrofo", "d'agua", "d&#39;agua"},
        {"EntidadeLiteral", "&lt;", "&amp;lt;"},
        {"Tudo", "<&>\"'", "&lt;&amp;&gt;&quot;&#39;"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        // With the three options off, escaping is the only change to these inputs, so restoring
        // can be compared with the original text.
        const QString xml = PreparaTextoXML(c.entrada, false, false, false);
        EXPECT_EQ(xml, c.xml);
        EXPECT_EQ(RestauraTextoXML(xml), c.entrada);
    }
}

TEST(Texto, PreparaTextoXML)
{
    EXPECT_EQ(PreparaTextoXML(QStringLiteral("a   b")), QStringLiteral("a b"));
    EXPECT_EQ(PreparaTextoXML(QStringLiteral("a   b"), false), QStringLiteral("a   b"));
    // A CR LF pair counts as one break; handling CR and LF separately would give l1;;l2.
    EXPECT_EQ(PreparaTextoXML(QStringLiteral("l1\r\nl2\nl3\rl4")), QStringLiteral("l1;l2;l3;l4"));
    EXPECT_EQ(PreparaTextoXML(QStringLiteral("l1\r\nl2"), true, true, false), QStringLiteral("l1\r\nl2"));
    EXPECT_EQ(PreparaTextoXML(QStringLiteral("ÀÁÂÃÄÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜ")), QStringLiteral("AAAAACEEEEIIIINOOOOOUUUU"));
    EXPECT_EQ(PreparaTextoXML(QStringLiteral("àáâãäçèéêëìíîïñòóôõöùúûü")), QStringLiteral("aaaaaceeeeiiiinooooouuuu"));
    EXPECT_EQ(PreparaTextoXML(QStringLiteral("x\tº€y")), QStringLiteral("x y"));
    EXPECT_EQ(PreparaTextoXML(QStringLiteral("  a  ")), QStringLiteral("a"));
}

TEST(Texto, RestauraTextoXML)
{
    EXPECT_EQ(RestauraTextoXML(QStringLiteral("&#x41;")), QStringLiteral("A"));
    EXPECT_EQ(RestauraTextoXML(QStringLiteral("x&#xE9;y")), QStringLiteral("xéy"));
    EXPECT_EQ(RestauraTextoXML(QStringLiteral("&#x20AC;")), QStringLiteral("€"));
    EXPECT_EQ(RestauraTextoXML(QStringLiteral("&amp;lt;")), QStringLiteral("&lt;"));
    EXPECT_EQ(RestauraTextoXML(QStringLiteral("&amp;#x41;")), QStringLiteral("&#x41;"));
    // Hexadecimal references are decoded in general, but this decimal one stays as it is. The
    // apostrophe form &#39; is restored, as the round-trip test shows.
    EXPECT_EQ(RestauraTextoXML(QStringLiteral("&#233;")), QStringLiteral("&#233;"));
    EXPECT_EQ(RestauraTextoXML(QStringLiteral("  a & b  ")), QStringLiteral("a & b"));
    EXPECT_THROW(RestauraTextoXML(QStringLiteral("&#xZZ;")), EConvertError);
}

TEST(Texto, Utilitarios)
{
    EXPECT_EQ(ExtraiDigitos(QStringLiteral("12.345-6/x")), QStringLiteral("123456"));
    EXPECT_TRUE(VerificaSomenteDigitos(QStringLiteral("0123")));
    EXPECT_FALSE(VerificaSomenteDigitos(QString()));
    EXPECT_FALSE(VerificaSomenteDigitos(QStringLiteral("1 2")));
    EXPECT_EQ(ExtraiTextoEntre(QStringLiteral("a[b]c]"), "[", "]"), QStringLiteral("b"));
    EXPECT_EQ(ExtraiTextoEntre(QStringLiteral("a[bc"), "[", "]"), QString());
    EXPECT_EQ(ExtraiTextoEntre(QStringLiteral("abc"), "[", "]"), QString());
    // An entry must match from bar to bar, but one ending in an equals sign matches a tag whatever
    // attribute value follows.
    EXPECT_TRUE(TagNaLista(QStringLiteral("Transform Algorithm=\"x\""), QStringLiteral("|SignatureMethod|Transform Algorithm=|")));
    EXPECT_FALSE(TagNaLista(QStringLiteral("Transforms"), QStringLiteral("|/Transforms|")));
    EXPECT_FALSE(TagNaLista(QStringLiteral("a"), QString()));
    // Positions count from 1 and 0 means not found. Starting at 2 skips the first a and finds the
    // one at 4.
    EXPECT_EQ(PosicaoDesde(QStringLiteral("a"), QStringLiteral("abca"), 2), 4);
    EXPECT_EQ(PosicaoDesde(QStringLiteral("z"), QStringLiteral("abca"), 1), 0);
    // When the flag is on, numeric text is trimmed and filled to three digits, while text such as
    // S/N passes through unchanged.
    EXPECT_EQ(AjustaNumeroEndereco(true, QStringLiteral(" 7 ")), QStringLiteral("007"));
    EXPECT_EQ(AjustaNumeroEndereco(true, QStringLiteral("12")), QStringLiteral("012"));
    EXPECT_EQ(AjustaNumeroEndereco(true, QStringLiteral("S/N")), QStringLiteral("S/N"));
    EXPECT_EQ(AjustaNumeroEndereco(false, QStringLiteral("7")), QStringLiteral("7"));
    EXPECT_EQ(EscolherValor(true, 1, 2), 1);
    EXPECT_EQ(HexParaTexto(QStringLiteral("4142")), QStringLiteral("AB"));
    EXPECT_EQ(HexParaInteiro(QStringLiteral("FF")), 255);
}

} // namespace
