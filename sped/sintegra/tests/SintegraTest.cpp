/*
 * Tests the generator behind TVURiSintegra at two levels: the field layout and formatting codes on
 * their own, then whole generated files. The fixture gives a test a temporary directory and a
 * TVURiSintegra with records 10 and 11 filled; the test adds records to the lists, then generates
 * through gera() or falha(). gera() reads the file back and checks its structure, and tests with a
 * golden file then compare it line by line. falha() turns a thrown Exception into its message.
 * Generating empties the record lists, on success and on the failures covered here, so records
 * must be added again before a further run, while records 10 and 11 stay filled.
 */
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "sped/sintegra/VURiSintegra.h"
#include "sped/sintegra/VURiSintegraLayout.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace Sintegra;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers must treat
// empty as a failure: confereArquivo stops on the missing CR LF and confereGolden on its isEmpty
// check.
QByteArray le(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// PALMETRA_TEST_DATA must be a string literal supplied by the build, because it is joined to the
// slash at compile time.
QByteArray golden(const char *nome) { return le(QStringLiteral(PALMETRA_TEST_DATA "/") + QLatin1String(nome)); }

// Gives the line length without CR LF. Four of the 88 subtypes have their own length; other lines,
// including the remaining 88 ones, must have 126 characters.
int tamanhoEsperado(const QByteArray &l)
{
    if (l.startsWith("88SP02")) return 157;
    if (l.startsWith("88SP03") || l.startsWith("88STITNF")) return 144;
    if (l.startsWith("88STES")) return 79;
    return 126;
}

// Gives the two-character type under which record 90 counts a line. Subtypes share one counter:
// 60M, 60A, 60D, 60I and 60R all count as 60, 61R as 61, and 88SP02 as 88.
QByteArray tipo(const QByteArray &l)
{
    for (const char *t : {"60M", "60A", "60D", "60I", "60R", "61R"})
        if (l.startsWith(t)) return "6" + l.mid(1, 1);
    return l.left(2);
}

// Reads a generated file back: sizes, CR LF, and the record 90 counts against the lines.
void confereArquivo(const QByteArray &b)
{
    ASSERT_TRUE(b.endsWith("\r\n"));
    QList<QByteArray> linhas = b.split('\n');
    // The text ends in a line feed, so split leaves an empty last element; kept, it would fail the
    // carriage return check and add one to the line total.
    linhas.removeLast();
    std::map<QByteArray, int> contados;
    std::map<QByteArray, int> declarados;
    int n90 = 0;
    // Starts at -1 so that a file without a 99 entry cannot match the line count below.
    int total = -1;
    // The line is taken by copy because chop alters it; the list keeps its carriage returns for
    // the later loop.
    for (QByteArray l : linhas) {
        ASSERT_TRUE(l.endsWith('\r')) << l.constData();
        l.chop(1);
        // With the final carriage return removed, another one would mean a stray CR inside a
        // field.
        ASSERT_FALSE(l.contains('\r'));
        EXPECT_EQ(l.size(), tamanhoEsperado(l)) << l.constData();
        ++contados[tipo(l)];
        if (!l.startsWith("90"))
            continue;
        ++n90;
        for (int p = 30; p + 10 <= 125 && l.at(p) != ' '; p += 10) {
            const QByteArray t = l.mid(p, 2);
            const int n = l.mid(p + 2, 8).toInt();
            // 99 carries the total of lines in the file, so it is kept apart from the counts by
            // type.
            if (t == "99")
                total = n;
            else
                declarados[t] += n;
        }
    }
    for (const QByteArray &l : linhas)
        if (l.startsWith("90"))
            EXPECT_EQ(l.at(125) - '0', n90);
    // The total covers records 10, 11 and 90 too. An otherwise empty file has three lines and must
    // declare 99 with 00000003.
    EXPECT_EQ(total, linhas.size());
    // Records 10, 11 and 90 have no entry of their own in record 90, so they leave the map before
    // it is compared with the declared counts.
    contados.erase("10");
    contados.erase("11");
    contados.erase("90");
    EXPECT_EQ(declarados, contados);
}

// Line by line, so that a difference shows where it is.
void confereGolden(const QByteArray &gerado, const char *nome)
{
    const QByteArray esperado = golden(nome);
    // A missing golden file reads as empty; stopping here names it instead of reporting a
    // difference on each line.
    ASSERT_FALSE(esperado.isEmpty()) << nome;
    const QList<QByteArray> g = gerado.split('\n');
    const QList<QByteArray> e = esperado.split('\n');
    // Not fatal, so that the common lines are still compared when the sizes differ and the first
    // difference can be seen.
    EXPECT_EQ(g.size(), e.size());
    for (qsizetype i = 0; i < std::min(g.size(), e.size()); ++i)
        EXPECT_EQ(g[i].toStdString(), e[i].toStdString()) << nome << " linha " << i + 1;
}

void preencheIdentificacao(TVURiSintegra &s)
{
    TRegistro10 &r = s.Registro10;
    r.CNPJ = "12.345.678/0001-95";
    r.Inscricao = "123.456.789.110";
    r.RazaoSocial = "PALMETRA COMERCIO LTDA";
    r.Cidade = "SAO PAULO";
    r.Estado = "SP";
    r.Telefone = "(11) 3333-4444";
    r.DataInicial = QDate(2024, 1, 1);
    r.DataFinal = QDate(2024, 1, 31);
    r.CodigoConvenio = "3";
    r.NaturezaInformacoes = "3";
    r.FinalidadeArquivo = "1";
    TRegistro11 &e = s.Registro11;
    e.Endereco = "RUA DAS PALMEIRAS";
    e.Numero = "120";
    e.Complemento = "SALA 2";
    e.Bairro = "CENTRO";
    e.Cep = "01310-100";
    e.Responsavel = "MARIA SILVA";
    e.Telefone = "(11) 3333-4444";
}

// Inside this unnamed namespace the bare name Sintegra now means the fixture, not the namespace of
// the same name; the library types are reached through the using directive above.
class Sintegra : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a valid directory FileName would point nowhere useful, so the test body is not
        // run.
        ASSERT_TRUE(dir.isValid());
        s.FileName = dir.filePath("SINTEGRA.TXT");
        preencheIdentificacao(s);
    }
    // Generates, reads back and checks the structure, so tests that call it get the length, CR LF
    // and record 90 checks without asking. An Exception is not caught here and fails the test.
    QByteArray gera()
    {
        s.GeraArquivo();
        const QByteArray b = le(s.FileName);
        confereArquivo(b);
        return b;
    }
    // Returns the message of the Exception, or an empty string when generation succeeds, so a test
    // that expects a message also fails if nothing is thrown.
    QString falha()
    {
        try {
            s.GeraArquivo();
        } catch (const Exception &e) {
            return e.Message();
        }
        return {};
    }
    // Adds two 60M records for the same day with their details. The machines go in as ECF002 then
    // ECF001, against both serial and NumOrdem order, so the golden files pin the order of output
    // and not just the order of insertion.
    void preenche60()
    {
        TRegistro60M a;
        a.Emissao = QDate(2024, 1, 15);
        // The blanks around the serial number are repeated in the 60A and 60I records that belong
        // to this 60M.
        a.NumSerie = " ECF002 ";
        a.NumOrdem = 2;
        a.ModeloDoc = "2D";
        a.CooInicial = 100;
        a.CooFinal = 150;
        a.CRZ = 11;
        a.CRO = 1;
        a.VendaBruta = 1500.75;
        a.ValorGT = 98765.43;
        TRegistro60M b = a;
        b.NumSerie = "ECF001";
        b.NumOrdem = 1;
        b.CooInicial = 200;
        b.CooFinal = 260;
        b.CRZ = 10;
        b.CRO = 2;
        b.VendaBruta = 300;
        b.ValorGT = 5000;
        s.Registros60M.Add(a);
        s.Registros60M.Add(b);
        TRegistro60A a1;
        a1.Emissao = QDate(2024, 1, 15);
        a1.NumSerie = " ECF002 ";
        // The rate is written with a comma here and with a point in the 60I below, so both
        // spellings are covered.
        a1.StAliquota = "18,00";
        a1.Valor = 1500.75;
        s.Registros60A.Add(a1);
        TRegistro60A a2 = a1;
        a2.NumSerie = "ECF001";
        a2.StAliquota = "F";
        a2.Valor = 300;
        s.Registros60A.Add(a2);
        TRegistro60D d;
        d.Emissao = QDate(2024, 1, 15);
        d.NumSerie = "ECF001";
        d.Codigo = "P1";
        d.Quantidade = 2;
        d.Valor = 300;
        d.StAliquota = "F";
        s.Registros60D.Add(d);
        TRegistro60I i;
        i.Emissao = QDate(2024, 1, 15);
        i.NumSerie = " ECF002 ";
        i.ModeloDoc = "2D";
        i.Cupom = "123";
        i.Item = 1;
        i.Codigo = "P2";
        i.Quantidade = 1;
        i.Valor = 1500.75;
        i.BaseDeCalculo = 1500.75;
        i.StAliquota = "18.00";
        // 18% of 1500.75, left with three decimals so that the value has to be rounded.
        i.ValorIcms = 270.135;
        s.Registros60I.Add(i);
        TRegistro60R r;
        // Five characters, with the month lacking its leading zero; the Pz cases below turn the
        // same text into 012024.
        r.MesAno = "12024";
        r.Codigo = "P1";
        r.Qtd = 2;
        r.Valor = 300;
        r.Aliquota = "F";
        s.Registros60R.Add(r);
    }

    // Declared before s, so it is destroyed after it, and its destructor removes the directory
    // with the generated file.
    QTemporaryDir dir;
    TVURiSintegra s;
};

// Checks that the fields of a record leave no gap and do not overlap. Positions count from 1: a
// field at 1 with width 2 obliges the next to start at 3, and after the last field the next
// position less one must equal the record length.
TEST(SintegraLayout, TabelasContiguasNoTamanhoDoRegistro)
{
    const std::map<QString, int> longos{{"88SP02", 157}, {"88SP03", 144}, {"88STES", 79}, {"88STITNF", 144}};
    const auto g = geometrias();
    EXPECT_EQ(g.size(), 36u);
    for (const Geometria &t : g) {
        SCOPED_TRACE(t.registro.toStdString());
        const auto it = longos.find(t.registro);
        // Records missing from the map of special lengths must have 126 positions. tamanhoEsperado
        // repeats these lengths for generated lines, so a change of length must be made in both
        // places.
        EXPECT_EQ(t.tamanho, it == longos.end() ? 126 : it->second);
        int proxima = 1;
        for (const auto &[pos, tam] : t.campos) {
            EXPECT_EQ(pos, proxima);
            EXPECT_GT(tam, 0);
            proxima = pos + tam;
        }
        EXPECT_EQ(proxima - 1, t.tamanho);
    }
}

TEST(SintegraLayout, CodigosDeCampo)
{
    struct Caso { Fmt fmt; int tam; Valor v; const char *esperado; };
    const Caso casos[] = {
        {Fmt::X, 5, valor(QString("ab")), "ab   "},
        {Fmt::X, 3, valor(QString("abcdef")), "abc"},
        {Fmt::Xt, 6, valor(QString(" ABC ")), "ABC   "},
        {Fmt::Xs, 14, valor(QString("123.456.789-0/1 (2)")), "123456789012  "},
        {Fmt::Zs, 14, valor(QString("12.345.678/0001-95")), "12345678000195"},
        {Fmt::Zs, 14, valor(QString("123456780001951")), "123456780001951"},
        {Fmt::Z, 6, valor(QString("45")), "000045"},
        {Fmt::Z, 3, valor(4567), "4567"},
        {Fmt::Zr, 6, valor(QString("1234567")), "234567"},
        {Fmt::Zr, 6, valor(QString("45")), "000045"},
        {Fmt::ZsC, 10, valor(QString("(011) 3333-44445")), "0113333444"},
        {Fmt::I, 3, valor(4567), "456"},
        {Fmt::I, 3, valor(7), "007"},
        {Fmt::Ir, 6, valor(1234567), "234567"},
        {Fmt::Pz, 6, valor(QString("12024")), "012024"},
        {Fmt::Pz, 6, valor(QString("1202456")), "120245"},
        {Fmt::V2, 13, valor(2045.5), "0000000204550"},
        {Fmt::V2, 4, valor(2.675), "0268"},
        {Fmt::V2, 13, valor(0.005), "0000000000001"},
        {Fmt::V2, 13, valor(1234567.891), "0000123456789"},
        {Fmt::V2, 4, valor(0.0), "0000"},
        {Fmt::V2, 4, valor(-0.001), "0000"},
        {Fmt::V3, 13, valor(1.2345), "0000000001235"},
        {Fmt::V3, 11, valor(2.5), "00000002500"},
        {Fmt::D, 8, valor(QDate(2024, 2, 9)), "20240209"},
        {Fmt::D, 8, valor(QDate()), "18991230"},
        {Fmt::B, 4, Valor{}, "    "},
        {Fmt::T, 2, valor(QString("2D ")), "2D "},
        {Fmt::E, 1, valor(TTipoReceita::trTerceiros), "2"},
        {Fmt::E, 1, valor(TTipoReceita::trRessarcimento), "3"},
        {Fmt::N, 1, valor(12), "12"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(formata("50", "Campo", c.fmt, c.tam, c.v), QString::fromUtf8(c.esperado));
    }
}

TEST(SintegraLayout, ValorNegativoRecusadoComRegistroECampo)
{
    for (Fmt f : {Fmt::V2, Fmt::V3}) {
        try {
            formata("50", "ValorContabil", f, 13, valor(-2045.5));
            // Reached only if formata returns; without it, an accepted negative value would let
            // the test pass.
            ADD_FAILURE() << "aceitou valor negativo";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains("50")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("ValorContabil"));
            EXPECT_TRUE(e.Message().contains("negativo"));
        }
    }
}

TEST_F(Sintegra, ArquivoVazioTemTresLinhas)
{
    confereGolden(gera(), ("sintegra_vazio.txt"));
    // The single-record values stay for the next file.
    EXPECT_EQ(s.Registro10.CNPJ, "12.345.678/0001-95");
    // The second run overwrites the file and must give the same bytes, which proves that records
    // 10 and 11 were not altered by the first.
    confereGolden(gera(), ("sintegra_vazio.txt"));
}

TEST_F(Sintegra, Documentos50_54_56_75_76)
{
    TRegistro50 r50;
    r50.CPFCNPJ = "98.765.432/0001-10";
    r50.Inscricao = "ISENTO";
    r50.DataDocumento = QDate(2024, 1, 15);
    r50.UF = "RJ";
    r50.Modelo = "1";
    r50.Serie = "1";
    r50.Numero = "1234567";
    r50.Cfop = "1.102";
    r50.EmissorDocumento = "T";
    r50.ValorContabil = 2045.5;
    r50.BasedeCalculo = 1000;
    r50.Icms = 180;
    // Half a cent, the smallest value that V2 rounds up to 1 rather than down to zero.
    r50.Isentas = 0.005;
    r50.Aliquota = 18;
    r50.Situacao = "N";
    s.Registros50.Add(r50);

    TRegistro54 a;
    a.CPFCNPJ = "98765432000110";
    a.Modelo = "01";
    a.Serie = "1";
    a.Numero = "45";
    a.CFOP = "1102";
    a.CST = "000";
    a.NumeroItem = 1;
    a.Codigo = "P1";
    a.Quantidade = 2.5;
    a.Valor = 100.25;
    a.BasedeCalculo = 100.25;
    a.Aliquota = 18;
    s.Registros54.Add(a);
    // A second item of the same document with no record 56 of its own: a 54 without a 56 is
    // accepted, whereas a 56 without a 54 is an error.
    TRegistro54 b = a;
    b.NumeroItem = 991;
    b.Codigo = "P9";
    b.Quantidade = 0;
    b.Valor = 10;
    b.BasedeCalculo = 0;
    b.Aliquota = 0;
    s.Registros54.Add(b);
    // Repeats the model, series, number, CFOP and item of the first record 54, so that it finds
    // its match.
    TRegistro56 c;
    c.Cnpj = "98765432000110";
    c.Modelo = "01";
    c.Serie = "1";
    c.Numero = "45";
    c.Cfop = "1102";
    c.Cst = "000";
    c.NumeroItem = 1;
    c.Codigo = "P1";
    c.TipoOperacao = "1";
    c.CnpjConcessionaria = "11.222.333/0001-44";
    c.Ipi = 5;
    c.Chassi = "9BW-ZZZ.377/VT004251";
    s.Registros56.Add(c);

    // Insertion order (2, 10, 1), text order (1, 10, 2) and numeric order (1, 2, 10) all differ,
    // so the golden file tells which one the output follows.
    for (const char *cod : {"2", "10", "1"}) {
        TRegistro75 p;
        p.DataInicial = s.Registro10.DataInicial;
        p.DataFinal = s.Registro10.DataFinal;
        p.Codigo = cod;
        p.NCM = "12345678";
        p.Descricao = QStringLiteral("  PRODUTO %1 ").arg(cod);
        p.Unidade = "UN";
        p.AliquotaICMS = 18;
        s.Registros75.Add(p);
    }
    TRegistro75 repetido;
    repetido.Codigo = "2";
    repetido.Descricao = "OUTRA DESCRICAO";
    // Code 2 is already at index 0, so Add returns that index and the list stays at three.
    EXPECT_EQ(s.Registros75.Add(repetido), 0);
    EXPECT_EQ(s.Registros75.Count(), 3);

    TRegistro76 r76;
    r76.CPFCNPJ = "98765432000110";
    r76.Inscricao = "ISENTO";
    r76.Modelo = 22;
    r76.Serie = "A";
    r76.Numero = 42;
    r76.Cfop = "5.301";
    r76.TipoReceita = TTipoReceita::trTerceiros;
    r76.DataDocumento = QDate(2024, 1, 20);
    r76.Uf = "SP";
    r76.ValorTotal = 150;
    r76.BasedeCalculo = 150;
    r76.Icms = 27;
    r76.Aliquota = 18;
    r76.Situacao = "N";
    s.Registros76.Add(r76);

    confereGolden(gera(), ("sintegra_documentos.txt"));
    // A successful run leaves the lists empty; old records would otherwise appear again in the
    // next file.
    EXPECT_EQ(s.Registros50.Count() + s.Registros54.Count() + s.Registros56.Count() + s.Registros75.Count()
                  + s.Registros76.Count(),
              0);
}

TEST_F(Sintegra, Registros88EanELongos)
{
    s.Informa88EAN = true;
    s.InformaSapiMG = true;
    struct Ean { TVersaoEan v; qint64 cod; const char *barras; };
    // The entries with an undefined version have 13, 9, 8, 12 and 14 digits, so the golden file
    // pins how each length is handled. The first entry states ean8 with a 13-digit code, where
    // version and length disagree.
    const Ean eans[] = {
        {TVersaoEan::ean8, 1, "7891234567895"},       {TVersaoEan::eanIndefinido, 2, "7891234567895"},
        {TVersaoEan::eanIndefinido, 3, "123456789"},  {TVersaoEan::eanIndefinido, 4, "12345670"},
        {TVersaoEan::eanIndefinido, 5, "123456789012"}, {TVersaoEan::eanIndefinido, 6, "17891234567892"},
        {TVersaoEan::ean14, 1, "1"}, // same code: the first one stays
    };
    for (const Ean &e : eans) {
        TRegistro88Ean r;
        r.VersaoEan = e.v;
        r.Codigo = e.cod;
        r.Descricao = "ITEM";
        r.Unidade = "UN";
        r.CodigoBarras = e.barras;
        s.Registros88Ean.Add(r);
    }
    // From here on come the four 88 subtypes whose lines are not 126 long: 157, 144, 79 and 144
    // characters.
    TRegistro88SP02 p2;
    p2.DataEstoque = QDate(2024, 1, 31);
    p2.CodProduto = "P1";
    p2.Descricao = "ARROZ TIPO 1";
    p2.UnidadeMedida = "KG";
    p2.Quantidade = 10.5;
    p2.ValorUnitario = 4.99;
    // 10.5 times 4.99, which leaves a third decimal to be rounded.
    p2.ValorTotal = 52.395;
    p2.CodigoPosse = "1";
    p2.Cnpj = "12.345.678/0001-95";
    p2.Ie = "123.456.789.110";
    p2.Uf = "SP";
    s.Registros88SP02.Add(p2);
    TRegistro88SP03 p3;
    p3.Cnpj = "98765432000110";
    p3.Ie = "ISENTO";
    p3.DataRecebimento = QDate(2024, 1, 10);
    p3.Uf = "RJ";
    p3.Modelo = "55";
    p3.Serie = "1";
    p3.Numero = "45";
    p3.Cfop = "2102";
    p3.Emitente = "T";
    p3.ValorTotal = 2045.5;
    p3.BaseCalculo = 1000;
    p3.ValorIcms = 120;
    p3.Aliquota = 12;
    p3.Situacao = "N";
    p3.BeneficioFiscal = "0";
    p3.AliquotaInterna = 18;
    p3.DataEmissao = QDate(2024, 1, 8);
    p3.MicroEmpresa = "N";
    s.Registros88SP03.Add(p3);
    TRegistro88STES es;
    es.CNPJ = "12345678000195";
    es.DataInventario = QDate(2023, 12, 31);
    es.CodigoProduto = "77";
    es.Quantidade = 3.5;
    es.VlrICMSST = 12.34;
    es.VlrICMSOP = 5.6;
    s.Registros88STES.Add(es);
    TRegistro88STITNF it;
    it.CNPJ = "98765432000110";
    it.Modelo = "55";
    it.Serie = "1";
    it.Numero = "45";
    it.CFOP = "2403";
    it.CST = "060";
    it.NumeroItem = 7;
    it.DataEntrada = QDate(2024, 1, 10);
    it.CodigoProduto = "77";
    it.Quantidade = 3.5;
    it.VlrProduto = 100;
    it.BaseICMSOP = 100;
    it.BaseICMSST = 140;
    it.AliquotaICMSOP = 12;
    it.AliquotaICMSST = 18;
    s.Registros88STITNF.Add(it);
    confereGolden(gera(), ("sintegra_88.txt"));
}

// Sets no VersaoValidador, so it also depends on the default that TVURiSintegra starts with.
TEST_F(Sintegra, Registros60AninhadosEmVv524)
{
    preenche60();
    confereGolden(gera(), ("sintegra_60_vv524.txt"));
}

// Uses the same records as the test before it, with just the validator version changed, so both
// golden files must be looked at when the ordering of the 60 records changes.
TEST_F(Sintegra, Registros60EmSequenciaEmVv523)
{
    s.VersaoValidador = TVersaoValidador::vv523;
    preenche60();
    confereGolden(gera(), ("sintegra_60_vv523.txt"));
}

// Covers failures at different points: unmatched records, a wrong line length and a refused value.
// After any of them the earlier file must be intact, the lists empty and no extra file left in the
// directory.
TEST_F(Sintegra, FalhaMantemArquivoAnteriorEEsvaziaListas)
{
    {
        // The inner block closes the file, and so writes out its content, before the generator
        // works on the same path.
        QFile f(s.FileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ANTERIOR\r\n");
    }
    struct Caso { const char *nome; std::function<void(TVURiSintegra &)> prepara; const char *mensagem; };
    // mensagem is a part of the expected text, with \r as the line break inside it. The first case
    // differs from its 60M in letter case alone, so serial numbers are matched case-sensitively;
    // the second differs in the day alone.
    const Caso casos[] = {
        {"60A sem 60M (caixa diferente)",
         [](TVURiSintegra &x) {
             TRegistro60M m;
             m.Emissao = QDate(2024, 1, 15);
             m.NumSerie = "ECF001";
             m.ModeloDoc = "2D";
             x.Registros60M.Add(m);
             TRegistro60A a;
             a.Emissao = QDate(2024, 1, 15);
             a.NumSerie = "ecf001";
             x.Registros60A.Add(a);
         },
         "Registro 60A sem registro 60M correspondente!\r15/01/2024 - ecf001"},
        {"60I de outro dia",
         [](TVURiSintegra &x) {
             TRegistro60M m;
             m.Emissao = QDate(2024, 1, 15);
             m.NumSerie = "ECF001";
             m.ModeloDoc = "2D";
             x.Registros60M.Add(m);
             TRegistro60I i;
             i.Emissao = QDate(2024, 1, 16);
             i.NumSerie = "ECF001";
             x.Registros60I.Add(i);
         },
         "Registro 60I sem registro 60M correspondente!\r16/01/2024 - ECF001"},
        {"56 sem 54",
         [](TVURiSintegra &x) {
             TRegistro54 a;
             a.Numero = "45";
             a.CFOP = "1102";
             a.NumeroItem = 1;
             x.Registros54.Add(a);
             TRegistro56 c;
             c.Modelo = "01";
             c.Serie = "1";
             c.Numero = "45";
             c.Cfop = "1102";
             c.NumeroItem = 2;
             x.Registros56.Add(c);
         },
         "Registro 56 sem registro 54 correspondente!\rModelo 01, Série 1, Número 45, CFOP 1102, Item 2"},
        {"CNPJ de 15 dígitos",
         [](TVURiSintegra &x) {
             TRegistro50 r;
             // Fifteen digits in a field of 14. The value is not cut, so the line reaches 127
             // positions and the length check reports the field.
             r.CPFCNPJ = "123456780001951";
             x.Registros50.Add(r);
         },
         "possui 127 posições.\rCampo fora do tamanho: registro 50, campo CPFCNPJ."},
        {"60M com ModeloDoc de um caractere",
         [](TVURiSintegra &x) {
             TRegistro60M m;
             m.ModeloDoc = "2";
             x.Registros60M.Add(m);
         },
         "Deve conter 126 posições. \rRegistro: 60M"},
        {"valor negativo", [](TVURiSintegra &x) {
             TRegistro50 r;
             r.ValorContabil = -2045.5;
             x.Registros50.Add(r);
         },
         "Registro 50: o campo ValorContabil não aceita valor negativo"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // All cases share one object, so each relies on the previous failure having emptied the
        // lists; a leftover record could raise the wrong message.
        c.prepara(s);
        const QString msg = falha();
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.mensagem))) << msg.toStdString();
        EXPECT_EQ(le(s.FileName), QByteArray("ANTERIOR\r\n"));
        EXPECT_EQ(s.Registros50.Count() + s.Registros54.Count() + s.Registros56.Count() + s.Registros60M.Count()
                      + s.Registros60A.Count() + s.Registros60I.Count(),
                  0);
        // Any temporary file left behind by a failed run would show up as a second name here.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"SINTEGRA.TXT"});
    }
}

// The file name is checked before the lists are touched, so the caller can correct the name and
// generate without adding the records again. A name made of blanks counts as empty.
TEST_F(Sintegra, NomeEmBrancoRecusadoSemTocarNasListas)
{
    s.FileName = "   ";
    s.Registros50.Add(TRegistro50{});
    EXPECT_EQ(falha(), "Informe um nome de arquivo!");
    EXPECT_EQ(s.Registros50.Count(), 1);
}

// The owner is part of the key of record 74: the last two new records differ in CNPJPossuidor
// alone and get indexes 1 and 2. Adding an equal key again returns the existing index and does not
// grow the list.
TEST_F(Sintegra, Registro74PorProdutoEPossuidor)
{
    TRegistro74 r;
    r.Data = QDate(2023, 12, 31);
    r.Codigo = "P1";
    r.CodigoPosse = "1";
    EXPECT_EQ(s.Registros74.Add(r), 0);
    TRegistro74 terceiro = r;
    terceiro.CodigoPosse = "2";
    terceiro.CNPJPossuidor = "98765432000110";
    EXPECT_EQ(s.Registros74.Add(terceiro), 1);
    TRegistro74 outroTerceiro = terceiro;
    outroTerceiro.CNPJPossuidor = "11222333000144";
    EXPECT_EQ(s.Registros74.Add(outroTerceiro), 2);
    EXPECT_EQ(s.Registros74.Add(terceiro), 1);
    // The caller's record is untouched and still usable.
    EXPECT_EQ(terceiro.CodigoPosse, "2");
    EXPECT_EQ(s.Registros74.Count(), 3);
    const QByteArray b = gera();
    // Searching with the preceding CR LF counts line starts, not a 74 inside a field. No record 74
    // is missed, since record 10 comes first.
    EXPECT_EQ(b.count("\r\n74"), 3);
}

// Record 90 with 2, 9 and 12 entries: nine to a line, then "99" alone; position 126 holds the
// number of lines 90.
TEST_F(Sintegra, Registro90EmVariasLinhas)
{
    const QString ini = "9012345678000195123456789110  ";
    const auto l90 = [&](const QString &entradas, int n) {
        return (ini + entradas).leftJustified(125, ' ') + QString::number(n);
    };
    struct Caso { int entradas; QStringList esperado; };
    const Caso casos[] = {
        {2, {l90("50000000015400000001", 2), l90("9900000006", 2)}},
        {9, {l90("500000000151000000015300000001540000000155000000015600000001600000000161000000017000000001", 2),
             l90("9900000013", 2)}},
        {12, {l90("500000000151000000015300000001540000000155000000015600000001600000000161000000017000000001", 3),
              l90("710000000174000000017500000001", 3), l90("9900000017", 3)}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.entradas);
        s.Registros50.Add({});
        s.Registros54.Add({});
        if (c.entradas >= 9) {
            s.Registros51.Add({});
            s.Registros53.Add({});
            s.Registros55.Add({});
            s.Registros56.Add({});
            TRegistro60M m;
            // A ModeloDoc without its two characters makes the 60M line miss its 126 positions, so
            // the default record cannot be used here.
            m.ModeloDoc = "2D";
            s.Registros60M.Add(m);
            s.Registros61.Add({});
            s.Registros70.Add({});
        }
        if (c.entradas >= 12) {
            s.Registros71.Add({});
            TRegistro74 e;
            e.CodigoPosse = "1";
            s.Registros74.Add(e);
            s.Registros75.Add({});
        }
        const QByteArray b = gera();
        QStringList l = CodePage::fromWindows1252(b).split("\r\n", Qt::SkipEmptyParts);
        EXPECT_EQ(l.mid(l.size() - c.esperado.size()), c.esperado);
    }
}

// A record 54 matched by a record 56 twice writes it twice, and the count says so.
TEST_F(Sintegra, Registro56DeDois54ContadoPelasLinhas)
{
    TRegistro54 a;
    a.Numero = "45";
    a.NumeroItem = 1;
    s.Registros54.Add(a);
    // The two records 54 differ in CPFCNPJ alone, which is not part of what a record 56 is matched
    // on, so the single 56 below finds both.
    a.CPFCNPJ = "98765432000110";
    s.Registros54.Add(a);
    TRegistro56 c;
    c.Numero = "45";
    c.NumeroItem = 1;
    s.Registros56.Add(c);
    const QByteArray b = gera();
    EXPECT_EQ(b.count("\r\n56"), 2);
    EXPECT_TRUE(b.contains("5600000002"));
}

// The dates decide the order, and the three equal ones must stay as 3, 1, 2, which an unstable
// sort could disturb.
TEST_F(Sintegra, OrdenacaoEstavel)
{
    // Equal dates keep the order they were added in.
    for (const char *n : {"3", "1", "2"}) {
        TRegistro51 r;
        r.DataDocumento = QDate(2024, 1, 5);
        r.Numero = n;
        s.Registros51.Add(r);
    }
    // Added last but one day earlier, so it must move to the front; without it, a generator that
    // did not sort at all would pass.
    TRegistro51 antes;
    antes.DataDocumento = QDate(2024, 1, 4);
    antes.Numero = "9";
    s.Registros51.Add(antes);
    const QStringList l = CodePage::fromWindows1252(gera()).split("\r\n", Qt::SkipEmptyParts);
    // Numero is read as the six zero-padded digits at offset 43 of a record 51, so 9 appears as
    // 000009.
    QStringList numeros;
    for (const QString &x : l)
        if (x.startsWith("51"))
            numeros << x.mid(43, 6);
    EXPECT_EQ(numeros, (QStringList{"000009", "000003", "000001", "000002"}));
}

} // namespace
