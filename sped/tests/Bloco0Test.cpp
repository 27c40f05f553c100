/*
 * Fills block 0 with one shared data set and checks how the period, the movement indicator, bad
 * values and hooks change the lines written. The tests set the period, call preenche, adjust a
 * single detail if needed, save, and compare the lines picked by prefix. Most also run the
 * structural check, because an omitted record must disappear from 0990 and from the 9900 list as
 * well. The last test works on a TBloco_0 alone, without generating a file, and covers key lookup
 * in the record lists.
 */
#include "EfdFixtures.h"

namespace {

class Bloco0 : public EfdTeste
{
protected:
    // Values are picked to exercise formatting as well as content, so a change here shifts the
    // expected lines of several tests. Call it after periodo, and make any deviation afterwards,
    // as the tests below do.
    void preenche()
    {
        entidadeValida();
        complementoValido();
        TBloco_0 &b = efd.Bloco_0();
        b.Registro0100New().CEP = QStringLiteral("01310100");

        TRegistro0150 &p1 = b.Registro0150New();
        p1.COD_PART = QStringLiteral("C00001");
        p1.NOME = QStringLiteral("CLIENTE UM");
        p1.COD_PAIS = QStringLiteral("1058");
        p1.CNPJ = QStringLiteral("11222333000181");
        p1.COD_MUN = 3304557;
        p1.ENDERECO = QStringLiteral("RUA A");
        p1.NUM = QStringLiteral("10");
        p1.BAIRRO = QStringLiteral("CENTRO");
        TRegistro0150 &p2 = b.Registro0150New();
        p2.COD_PART = QStringLiteral("F00002");
        p2.NOME = QStringLiteral("FORNECEDOR EXTERIOR");
        p2.COD_PAIS = QStringLiteral("0249");
        // This municipality code is not written: the expected line for F00002 has the field empty,
        // along with CNPJ and CPF.
        p2.COD_MUN = 9999999;
        p2.ENDERECO = QStringLiteral("AVENUE B");
        p2.NUM = QStringLiteral("5");
        p2.BAIRRO = QStringLiteral("DOWNTOWN");
        TRegistro0150 &p3 = b.Registro0150New();
        p3.COD_PART = QStringLiteral("C00003");
        p3.NOME = QStringLiteral("CLIENTE TRES");
        // Given with a leading zero and expected unchanged, so the country code is neither trimmed
        // nor padded.
        p3.COD_PAIS = QStringLiteral("01058");
        p3.CPF = QStringLiteral("11144477735");
        p3.COD_MUN = 3550308;
        p3.ENDERECO = QStringLiteral("RUA C");
        p3.NUM = QStringLiteral("1");
        p3.BAIRRO = QStringLiteral("CENTRO");

        TRegistro0190 &u1 = b.Registro0190New();
        u1.UNID = QStringLiteral("UN");
        u1.DESCR = QStringLiteral("UNIDADE");
        TRegistro0190 &u2 = b.Registro0190New();
        u2.UNID = QStringLiteral("KG");
        u2.DESCR = QStringLiteral("QUILOGRAMA");

        TRegistro0200 &i1 = b.Registro0200New();
        i1.COD_ITEM = QStringLiteral("1");
        i1.DESCR_ITEM = QStringLiteral("ARROZ 5KG");
        i1.COD_BARRA = QStringLiteral("7891234567895");
        i1.UNID_INV = QStringLiteral("UN");
        i1.COD_NCM = QStringLiteral("10063021");
        i1.COD_GEN = QStringLiteral("10");
        i1.CEST = QStringLiteral("0100100");
        TRegistro0200 &i2 = b.Registro0200New();
        i2.COD_ITEM = QStringLiteral("2");
        i2.DESCR_ITEM = QStringLiteral("FEIJAO");
        i2.UNID_INV = QStringLiteral("KG");
        // A single digit is padded on output: 7 becomes 07.
        i2.COD_GEN = QStringLiteral("7");
        // An explicit zero rate differs from one never set: this item writes 0,00, while the first
        // item, left unset, writes an empty field.
        i2.ALIQ_ICMS = 0.0;

        TRegistro0300 &a1 = b.Registro0300New();
        a1.COD_IND_BEM = QStringLiteral("B1");
        a1.IDENT_MERC = 1;
        a1.DESCR_ITEM = QStringLiteral("BALCAO");
        a1.COD_CTA = QStringLiteral("1.2.3");
        a1.NR_PARC = 48;
        // A 0305 belongs to the 0300 created before it, so each asset must be followed by its own
        // 0305 before the next 0300 is opened.
        TRegistro0305 &u = b.Registro0305New();
        u.COD_CCUS = QStringLiteral("CC1");
        u.FUNC = QStringLiteral("VENDA");
        u.VIDA_UTIL = 120;
        TRegistro0300 &a2 = b.Registro0300New();
        a2.COD_IND_BEM = QStringLiteral("B2");
        a2.IDENT_MERC = 1;
        a2.DESCR_ITEM = QStringLiteral("CADEIRA");
        a2.NR_PARC = 12;
        b.Registro0305New().COD_CCUS = QStringLiteral("CC1");   // no FUNC: no 0305 line

        TRegistro0500 &c = b.Registro0500New();
        c.DT_ALT = QDate(2016, 1, 1);
        // Comes out with two digits, as 01.
        c.COD_NAT_CC = QStringLiteral("1");
        c.IND_CTA = QStringLiteral("A");
        c.NIVEL = QStringLiteral("3");
        c.COD_CTA = QStringLiteral("1.2.3");
        c.NOME_CTA = QStringLiteral("MOVEIS");
        TRegistro0600 &cc = b.Registro0600New();
        cc.DT_ALT = QDate(2016, 1, 1);
        cc.COD_CCUS = QStringLiteral("CC1");
        cc.CCUS = QStringLiteral("LOJA");
    }
};

TEST_F(Bloco0, ParticipantesItensEContas2017)
{
    periodo(2017, 1);
    preenche();
    efd.SaveFileTXT();
    const QStringList esperado{
        "|0000|011|0|01012017|31012017|COMERCIO EXEMPLO LTDA|11222333000181||SP|110042490114|3550308|||A|1|",
        "|0001|0|",
        "|0005|EXEMPLO|01310100|AV PAULISTA|1000||BELA VISTA|1133334444|||",
        "|0100|CONTADOR EXEMPLO|11144477735|SP123456||01310100||||||||3550308|",
        "|0150|C00001|CLIENTE UM|1058|11222333000181|||3304557||RUA A|10||CENTRO|",
        "|0150|F00002|FORNECEDOR EXTERIOR|0249||||||AVENUE B|5||DOWNTOWN|",
        "|0150|C00003|CLIENTE TRES|01058||11144477735||3550308||RUA C|1||CENTRO|",
        "|0190|UN|UNIDADE|",
        "|0190|KG|QUILOGRAMA|",
        "|0200|1|ARROZ 5KG|7891234567895||UN|00|10063021||10|||0100100|",
        "|0200|2|FEIJAO|||KG|00|||07||0,00||",
        "|0300|B1|1|BALCAO||1.2.3|48|",
        "|0305|CC1|VENDA|120|",
        "|0300|B2|1|CADEIRA|||12|",
        "|0500|01012016|01|A|3|1.2.3|MOVEIS|",
        "|0600|01012016|CC1|LOJA|",
        "|0990|17|",
    };
    // The closing 0990 counts itself: 4 lines up to 0100, then 3 + 2 + 2 participants, units and
    // items, 2 assets with 1 usage line, 0500, 0600 and 0990 make 17. The order is compared too,
    // so 0305 must follow B1 directly.
    EXPECT_EQ(linhasDe("|0"), esperado);
    EXPECT_EQ(linhasDe("|9900|0"), QStringList({"|9900|0000|1|", "|9900|0001|1|", "|9900|0005|1|", "|9900|0100|1|",
                                                "|9900|0150|3|", "|9900|0190|2|", "|9900|0200|2|", "|9900|0300|2|",
                                                "|9900|0305|1|", "|9900|0500|1|", "|9900|0600|1|", "|9900|0990|1|"}));
    EXPECT_TRUE(efd.errosGeracao().isEmpty()) << efd.errosGeracao().join('\n').toStdString();
    confereEstrutura();
}

TEST_F(Bloco0, CestSoDesde2017)
{
    periodo(2016, 12);
    preenche();
    efd.SaveFileTXT();
    // In December 2016 the CEST field does not exist, rather than being empty: both lines end one
    // field earlier than in 2017, even though the first item has a CEST value.
    EXPECT_EQ(linhasDe("|0200|"), QStringList({"|0200|1|ARROZ 5KG|7891234567895||UN|00|10063021||10|||",
                                               "|0200|2|FEIJAO|||KG|00|||07||0,00|"}));
    confereEstrutura();
}

TEST_F(Bloco0, SemDadosSaoTresLinhas)
{
    periodo(2017, 1);
    preenche();
    // Set after preenche, so the records still exist in memory. The indicator alone keeps them out
    // of the file and of the 9900 list.
    efd.Bloco_0().Registro0001().IND_MOV = imSemDados;
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|0").mid(1), QStringList({"|0001|1|", "|0990|3|"}));
    EXPECT_TRUE(linhasDe("|9900|0150").isEmpty());
}

TEST_F(Bloco0, BensEContasSoDesdeJulho2010)
{
    periodo(2010, 6);
    preenche();
    efd.SaveFileTXT();
    EXPECT_TRUE(linhasDe("|0300").isEmpty());
    EXPECT_TRUE(linhasDe("|0305").isEmpty());
    EXPECT_TRUE(linhasDe("|0500").isEmpty());
    // The cost centre is not tied to the same starting period: 0600 is still written in June 2010
    // while 0300, 0305 and 0500 are left out.
    EXPECT_EQ(linhasDe("|0600").size(), 1);
    confereEstrutura();
}

// The 9900 list names every record type that was written, also before 2011.
TEST_F(Bloco0, Lista9900Agosto2010NomeiaBensEContas)
{
    periodo(2010, 8);
    preenche();
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|0300").size(), 2);
    EXPECT_EQ(linhasDe("|0500").size(), 1);
    const QStringList l = linhasDe("|9900|0");
    EXPECT_TRUE(l.contains("|9900|0300|2|"));
    EXPECT_TRUE(l.contains("|9900|0305|1|"));
    EXPECT_TRUE(l.contains("|9900|0500|1|"));
    EXPECT_TRUE(l.contains("|9900|0600|1|"));
    confereEstrutura();
}

TEST_F(Bloco0, GeneroInvalidoEscritoComoEsta)
{
    periodo(2017, 1);
    preenche();
    // Index 1 is the second item, FEIJAO. Because 7A is not a number it is not padded as 7 would
    // be; the line keeps it and exactly one failed check is recorded.
    efd.Bloco_0().Registro0001().Registro0200.Items(1).COD_GEN = QStringLiteral("7A");
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|0200|2|").value(0), "|0200|2|FEIJAO|||KG|00|||7A||0,00||");
    EXPECT_EQ(efd.errosGeracao(),
              QStringList{QString::fromUtf8("(0-0200) O código do gênero \"7A\" digitado é inválido! Produto  FEIJAO")});
}

TEST_F(Bloco0, Registro0305SemBemLevanta)
{
    try {
        efd.Bloco_0().Registro0305New();
        // Reached only when no exception came; FAIL records the failure and leaves the test.
        FAIL();
    } catch (const EVURiSPEDFiscalException &e) {
        EXPECT_EQ(e.Message(),
                  QString::fromUtf8("O registro 0305 deve ser filho do registro 0300, e não existe nenhum 0300 pai!"));
    }
}

// Hooks: Before/After lines are written but counted nowhere; the line hook may change a line.
TEST_F(Bloco0, GanchosDe0200)
{
    periodo(2017, 1);
    preenche();
    TEventsBloco_0 &ev = efd.EventsBloco_0();
    QStringList ordem;
    // The lambdas hold a reference to the local list ordem, so they may only run while this test
    // body is active, which here means during SaveFileTXT.
    ev.OnBeforeWriteRegistro0200 = [&](QString &l) { ordem << "antes"; l = QStringLiteral("|ANTES"); };
    // The hook receives the line before its closing bar is added. For item 2 the text ends in
    // "0,00|", so appending X fills the empty CEST field and the file gets "0,00|X|".
    ev.OnWriteRegistro0200 = [&](QString &l) { ordem << l.section('|', 2, 2); l += QStringLiteral("X"); };
    ev.OnBeforeWriteRegistro0206 = [&](QString &) { ordem << "antes0206"; };
    ev.OnAfterWriteRegistro0200 = [&](QString &) { ordem << "depois"; };
    efd.SaveFileTXT();
    // The before and after hooks of 0200 run once around the whole list, the line hook once per
    // item. The before hook of 0206 runs under each item, even though no 0206 exists.
    EXPECT_EQ(ordem, QStringList({"antes", "1", "antes0206", "2", "antes0206", "depois"}));
    EXPECT_TRUE(linhas().contains("|ANTES|"));
    EXPECT_TRUE(linhas().contains("|0200|2|FEIJAO|||KG|00|||07||0,00|X|"));
    EXPECT_TRUE(linhas().contains("|0990|17|"));
}

TEST(Localiza, ChavePorTamanhoExataPrimeira)
{
    TBloco_0 b;
    TRegistro0150 &p = b.Registro0150New();
    p.COD_PART = QStringLiteral("C00001");
    p.CNPJ = QStringLiteral("11222333000181");
    TRegistro0150 &q = b.Registro0150New();
    q.COD_PART = QStringLiteral("C00002");
    q.CPF = QStringLiteral("11144477735");
    TRegistro0150List &l = b.Registro0001().Registro0150;
    // The length of the key selects the field: 14 characters search the CNPJ, 11 the CPF, and
    // other lengths such as C00002 the participant code. Matching is case-sensitive.
    EXPECT_TRUE(l.LocalizaRegistro("11222333000181"));
    EXPECT_TRUE(l.LocalizaRegistro("11144477735"));
    EXPECT_TRUE(l.LocalizaRegistro("C00002"));
    EXPECT_FALSE(l.LocalizaRegistro("c00002"));
    // A participant code is never compared with the CNPJ or CPF, nor a document with the code.
    TRegistro0150 &r = b.Registro0150New();
    r.COD_PART = QStringLiteral("12345678901");
    EXPECT_FALSE(l.LocalizaRegistro("12345678901"));
    // A prefix is no match; the whole code must be equal.
    EXPECT_FALSE(l.LocalizaRegistro("C0000"));

    TRegistro0200List &itens = b.Registro0001().Registro0200;
    b.Registro0200New().COD_ITEM = QStringLiteral("A1");
    EXPECT_TRUE(itens.LocalizaRegistro("A1"));
    EXPECT_FALSE(itens.LocalizaRegistro("a1"));
    // A key changed after it was indexed is found under its new value only.
    itens.Items(0).COD_ITEM = QStringLiteral("B2");
    EXPECT_FALSE(itens.LocalizaRegistro("A1"));
    EXPECT_TRUE(itens.LocalizaRegistro("B2"));
    // The old key can be used again by a new record after the first one was renamed.
    b.Registro0200New().COD_ITEM = QStringLiteral("A1");
    EXPECT_TRUE(itens.LocalizaRegistro("A1"));
    // Clearing the list must also empty its lookup, otherwise B2 would still be reported.
    itens.Clear();
    EXPECT_FALSE(itens.LocalizaRegistro("B2"));

    b.Registro0190New().UNID = QStringLiteral("UN");
    EXPECT_TRUE(b.Registro0001().Registro0190.LocalizaRegistro("UN"));
    EXPECT_FALSE(b.Registro0001().Registro0190.LocalizaRegistro("un"));
}

} // namespace
