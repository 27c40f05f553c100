/*
 * Fills block C through its New methods, saves the file and compares the written lines, the totals
 * in C990 and 9900 and the reported messages. In the fixture, inicia sets period, entity and
 * profile, and nota adds a C100 that raises no message by itself, so a test only changes the
 * fields it is about. For the C400 tests, grupo adds a complete tree of eight lines. Children join
 * the parent created last, so call order decides the tree. A save empties the block, which is why
 * tests that loop over cases build everything again in each round.
 */
#include "EfdFixtures.h"

namespace {

// Shared by each document that nota creates, so one file may repeat it; the tests with two such
// documents expect no message for that.
const QString kChave = QStringLiteral("35170111222333000181550010000001231000001230");

class BlocoC : public EfdTeste
{
protected:
    TBloco_C &c() { return efd.Bloco_C(); }

    // Sets no layout version, unlike a period: the year and month passed here are what the tests
    // vary to move between code tables, decimals and field widths. The default profile A reports
    // the C300 family and C425, so tests of those records choose the profile deliberately.
    void inicia(int ano, int mes, TVURiIndPerfil perfil = pfPerfilA)
    {
        periodo(ano, mes);
        entidadeValida();
        efd.Bloco_0().Registro0000().IND_PERFIL = perfil;
        c().RegistroC001New().IND_MOV = imComDados;
    }

    // Returns the new record so that the caller can change it before saving. The document date
    // stays 10 January 2017 even when the file covers 2011 or 2012, so the codes expected in those
    // tests follow the period of the file and not the date of the document.
    TRegistroC100 &nota(const QString &numero)
    {
        TRegistroC100 &n = c().RegistroC100New();
        n.IND_OPER = tpSaidaPrestacao;
        n.COD_PART = QStringLiteral("C00001");
        n.COD_MOD = QStringLiteral("55");
        n.SER = QStringLiteral("1");
        n.NUM_DOC = numero;
        n.CHV_NFE = kChave;
        n.DT_DOC = QDate(2017, 1, 10);
        n.DT_E_S = QDate(2017, 1, 10);
        n.VL_DOC = M("100,5");
        n.IND_PGTO = tpPrazo;
        n.VL_MERC = M("100,5");
        n.IND_FRT = tfSemCobrancaFrete;
        n.VL_BC_ICMS = M("100,5");
        n.VL_ICMS = M("18,09");
        return n;
    }

    // The separator at the start of a line makes piece 0 empty, so n counts from 1 at the record
    // code; in a C100, 13 is IND_PGTO and 17 is IND_FRT. An index past the end gives an empty
    // string, so a missing field and an empty one look the same here.
    QString campo(const QString &l, int n) const { return l.split(QLatin1Char('|')).value(n); }
};

TEST_F(BlocoC, ArvoreC001aC990SeteLinhas)
{
    inicia(2017, 1);
    nota("123");
    TRegistroC170 &i1 = c().RegistroC170New();
    i1.NUM_ITEM = "1";
    i1.COD_ITEM = "1";
    i1.QTD = 2.5;
    i1.UNID = "UN";
    i1.VL_ITEM = M("50,25");
    // Two digits on purpose: the line must show them padded to 060.
    i1.CST_ICMS = "60";
    i1.CFOP = "5405";
    // iaNenhum leaves the field empty, whereas the second item never sets IND_APUR and gets 0.
    i1.IND_APUR = iaNenhum;
    // Set without its base or amount. Those two stay empty in the line, unlike the unset ICMS
    // amounts, which are written as 0,00.
    i1.ALIQ_PIS_PERC = M("1,65");
    i1.CST_COFINS = "01";
    i1.VL_BC_COFINS = M("50,25");
    i1.ALIQ_COFINS_PERC = M("7,6");
    i1.VL_COFINS = M("3,82");
    // Created before the second item, so it belongs to the first one and is written between the
    // two C170 lines.
    TRegistroC171 &t = c().RegistroC171New();
    t.NUM_TANQUE = "1";
    t.QTDE = 2.5;
    TRegistroC170 &i2 = c().RegistroC170New();
    i2.NUM_ITEM = "2";
    i2.COD_ITEM = "2";
    i2.QTD = 1;
    i2.UNID = "KG";
    i2.VL_ITEM = M("50,25");
    i2.CFOP = "5102";
    TRegistroC190 &a = c().RegistroC190New();
    a.CST_ICMS = "060";
    a.CFOP = "5405";
    a.VL_OPR = M("100,5");
    efd.SaveFileTXT();

    // C990 counts itself: C001, C100, two C170, C171, C190 and C990 make 7. The same quantity of
    // 2.5 has five decimals in C170 and three in C171.
    const QStringList esperado{
        "|C001|0|",
        linha({"C100", "1", "0", "C00001", "55", "00", "1", "123", kChave, "10012017", "10012017", "100,50", "1",
               "0,00", "0,00", "100,50", "9", "0,00", "0,00", "0,00", "100,50", "18,09", "0,00", "0,00", "0,00", "",
               "", "", ""}),
        linha({"C170", "1", "1", "", "2,50000", "UN", "50,25", "0,00", "0", "060", "5405", "", "0,00", "0,00",
               "0,00", "0,00", "0,00", "0,00", "", "", "", "0,00", "0,00", "0,00", "", "", "1,6500", "", "", "", "01",
               "50,25", "7,6000", "", "", "3,82", ""}),
        "|C171|001|2,500|",
        linha({"C170", "2", "2", "", "1,00000", "KG", "50,25", "0,00", "0", "000", "5102", "", "0,00", "0,00",
               "0,00", "0,00", "0,00", "0,00", "0", "", "", "0,00", "0,00", "0,00", "", "", "", "", "", "", "", "", "",
               "", "", "", ""}),
        linha({"C190", "060", "5405", "0,00", "100,50", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", ""}),
        "|C990|7|",
    };
    EXPECT_EQ(linhasDe("|C"), esperado);
    // The 9900 lines hold one total per record type, so the two items share a line with the count
    // 2.
    EXPECT_EQ(linhasDe("|9900|C"), QStringList({"|9900|C001|1|", "|9900|C100|1|", "|9900|C170|2|",
                                                "|9900|C171|1|", "|9900|C190|1|", "|9900|C990|1|"}));
    EXPECT_TRUE(efd.errosGeracao().isEmpty()) << efd.errosGeracao().join('\n').toStdString();
    confereEstrutura();
}

// A cancelled document keeps its number, participant and key but loses dates, payment and freight
// codes. A model 65 document keeps these, and is accepted without a key.
TEST_F(BlocoC, CanceladaEModelo65)
{
    inicia(2017, 1);
    TRegistroC100 &x = nota("124");
    x.COD_SIT = sdCancelado;
    x.VL_DOC = M("10");
    // Set to zero to show the rule for cancelled documents: zero amounts become empty, while
    // others are still written, here 10,00 and 1,80.
    x.VL_MERC = Currency();
    x.VL_BC_ICMS = Currency();
    x.VL_ICMS = M("1,8");
    TRegistroC100 &n = nota("125");
    n.COD_MOD = "65";
    n.CHV_NFE.clear();
    efd.SaveFileTXT();
    const QStringList c100 = linhasDe("|C100|");
    ASSERT_EQ(c100.size(), 2);
    EXPECT_EQ(c100[0], linha({"C100", "1", "0", "C00001", "55", "02", "1", "124", kChave, "", "", "10,00", "", "",
                              "", "", "", "", "", "", "", "1,80", "", "", "", "", "", "", ""}));
    // After the ICMS amount of 18,09 the model 65 line has only empty fields, where the model 55
    // line of the previous test has three times 0,00 first.
    EXPECT_EQ(c100[1], linha({"C100", "1", "0", "C00001", "65", "00", "1", "125", "", "10012017", "10012017",
                              "100,50", "1", "0,00", "0,00", "100,50", "9", "0,00", "0,00", "0,00", "100,50", "18,09",
                              "", "", "", "", "", "", ""}));
    EXPECT_TRUE(efd.errosGeracao().isEmpty());
    confereEstrutura();
}

// A missing key is reported only for model 55, and not when the number was voided. A key made of
// blanks counts as missing.
TEST_F(BlocoC, ChaveAusenteDoModelo55)
{
    struct Caso
    {
        const char *nome;
        const char *modelo;
        TVURiCodSit sit;
        const char *chave;
        bool reporta;
    } casos[] = {
        {"55 empty", "55", sdRegular, "", true},
        {"55 blanks", "55", sdRegular, "   ", true},
        {"55 voided number", "55", sdDoctoNumInutilizada, "", false},
        {"65 empty", "65", sdRegular, "", false},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        inicia(2017, 1);
        TRegistroC100 &n = nota("77");
        n.COD_MOD = k.modelo;
        n.COD_SIT = k.sit;
        n.CHV_NFE = k.chave;
        efd.SaveFileTXT();
        // The key is put into the message exactly as set, so the case with three blanks expects
        // three blanks there.
        const QString msg = QString::fromUtf8("(C-C100) Nota: 77\r\n         Série: 1\r\n         Emitida no dia: "
                                              "10/01/2017\r\n         Modelo: 55\r\n         ChaveNF: %1\r\n")
                                .arg(k.chave);
        EXPECT_EQ(efd.errosGeracao(), k.reporta ? QStringList{msg} : QStringList{});
        // The document is written in each case; the check reports it but does not drop it.
        EXPECT_EQ(linhasDe("|C100|").size(), 1);
    }
}

// Freight and payment codes by the period of the file; a payment with no code in the period is
// an empty field and a failed check, never the text of the previous document.
TEST_F(BlocoC, IndicadoresPorPeriodo)
{
    const QString semCodigo = QString::fromUtf8(
        "(C-C100) Campo IND_PGTO: o valor \"%1\" não possui código para o período do arquivo; campo deixado vazio!");
    // The cases sit on both sides of the changes. tfPorContaEmitente is 1 in December 2011 and 0
    // in January 2012. tpOutros has no code in June 2012 and becomes 2 in July, while
    // tpSemPagamento goes from 9 in December 2011 to no code in July 2012. tpNenhum is also
    // written empty, but that is a choice and gives no message.
    struct Caso
    {
        int ano, mes;
        TVURiIndFrt frt;
        const char *codFrt;
        TVURiIndPgto pgto;
        const char *codPgto;
        const char *falta;   // enumeration named in the failed check
    } casos[] = {
        {2011, 12, tfPorContaEmitente, "1", tpVista, "0", nullptr},
        {2012, 1, tfPorContaEmitente, "0", tpPrazo, "1", nullptr},
        {2011, 12, tfPorContaDestinatario, "2", tpSemPagamento, "9", nullptr},
        {2012, 1, tfPorContaDestinatario, "1", tpNenhum, "", nullptr},
        {2011, 12, tfPorContaTerceiros, "0", tpNenhum, "", nullptr},
        {2012, 1, tfPorContaTerceiros, "2", tpVista, "0", nullptr},
        {2011, 12, tfSemCobrancaFrete, "9", tpPrazo, "1", nullptr},
        {2012, 6, tfNenhum, "", tpOutros, "", "tpOutros"},
        {2012, 7, tfSemCobrancaFrete, "9", tpOutros, "2", nullptr},
        {2012, 7, tfPorContaEmitente, "0", tpSemPagamento, "", "tpSemPagamento"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(QStringLiteral("%1-%2 %3").arg(k.ano).arg(k.mes).arg(k.codPgto).toStdString());
        inicia(k.ano, k.mes);
        nota("1");   // a previous document with "1" (tpPrazo)
        TRegistroC100 &n = nota("2");
        n.IND_FRT = k.frt;
        n.IND_PGTO = k.pgto;
        efd.SaveFileTXT();
        const QStringList c100 = linhasDe("|C100|");
        // Must hold before the lines are indexed below.
        ASSERT_EQ(c100.size(), 2);
        EXPECT_EQ(campo(c100[0], 13), "1");
        EXPECT_EQ(campo(c100[1], 17), k.codFrt);
        EXPECT_EQ(campo(c100[1], 13), k.codPgto);
        // A null falta means that no message at all is expected; otherwise the message must be the
        // only one.
        EXPECT_EQ(efd.errosGeracao(), k.falta ? QStringList{semCodigo.arg(k.falta)} : QStringList{});
    }
}

// Both percentage rates have two decimals in December 2011 and four in January 2012: 7,6 is
// written as 7,60 and then as 7,6000. The quantity keeps three decimals in both.
TEST_F(BlocoC, AliquotasPisCofinsPorPeriodo)
{
    for (int ano : {2011, 2012}) {
        SCOPED_TRACE(ano);
        inicia(ano, ano == 2011 ? 12 : 1);
        nota("1");
        TRegistroC170 &i = c().RegistroC170New();
        i.ALIQ_PIS_PERC = M("1,65");
        i.ALIQ_COFINS_PERC = M("7,6");
        i.QUANT_BC_PIS = 2.5;
        efd.SaveFileTXT();
        const QString l = linhasDe("|C170|").value(0);
        EXPECT_EQ(campo(l, 27), ano == 2011 ? "1,65" : "1,6500");
        EXPECT_EQ(campo(l, 33), ano == 2011 ? "7,60" : "7,6000");
        EXPECT_EQ(campo(l, 28), "2,500");
    }
}

// One abort answer drops only its own document.
TEST_F(BlocoC, DocumentoDepoisDeUmAbortoEhEscrito)
{
    inicia(2017, 1);
    nota("1");
    nota("2");
    nota("3");
    QStringList vistos;
    // A "!" is added when the flag is already true on entry. The expected list has none, so the
    // true set for document 2 must be reset before document 3 is checked.
    efd.ChecksBloco_C().OnCheckRegistroC100 = [&](TRegistroC100 &r, bool &abortar) {
        vistos << r.NUM_DOC + (abortar ? "!" : "");
        if (r.NUM_DOC == "2")
            abortar = true;
    };
    efd.SaveFileTXT();
    EXPECT_EQ(vistos, QStringList({"1", "2", "3"}));
    const QStringList c100 = linhasDe("|C100|");
    ASSERT_EQ(c100.size(), 2);
    EXPECT_EQ(campo(c100[0], 8), "1");
    EXPECT_EQ(campo(c100[1], 8), "3");
    // Counts only what was written: C001, documents 1 and 3, and C990 itself.
    EXPECT_TRUE(linhas().contains("|C990|4|"));
    EXPECT_TRUE(linhas().contains("|9900|C100|2|"));
    confereEstrutura();
}

// Writes the block in two passes. The second one must add only document 2 and the closing line,
// without repeating C001 or document 1, and the totals must cover both passes.
TEST_F(BlocoC, SegundaEscritaSoOsNovos)
{
    inicia(2017, 1);
    // Generation is started by hand because the block is written here before SaveFileTXT is
    // called.
    efd.IniciaGeracao();
    nota("1");
    // With false the block stays open, so Gravado is still false and more records can be added.
    efd.WriteBloco_C(false);
    EXPECT_FALSE(c().Gravado);
    nota("2");
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|C001|").size(), 1);
    EXPECT_EQ(linhasDe("|C100|").size(), 2);
    EXPECT_TRUE(linhas().contains("|C990|4|"));
    EXPECT_TRUE(linhas().contains("|9900|C100|2|"));
    confereEstrutura();
}

TEST_F(BlocoC, PaiAusente)
{
    // Where a case adds records first, it stops just above the missing level, so the message has
    // to name the direct parent: C425 gets C400 and C405 but no C420. C470 on an empty block names
    // C400, the top of its chain.
    struct Caso
    {
        const char *nome;
        std::function<void(TBloco_C &)> cria;
        const char *msg;
    } casos[] = {
        {"C170", [](TBloco_C &b) { b.RegistroC170New(); }, "O registro C170 deve ser filho do registro C100, e não existe nenhum C100 pai!"},
        {"C171", [](TBloco_C &b) { b.RegistroC100New(); b.RegistroC171New(); }, "O registro C171 deve ser filho do registro C170, e não existe nenhum C170 pai!"},
        {"C321", [](TBloco_C &b) { b.RegistroC300New(); b.RegistroC321New(); }, "O registro C321 deve ser filho do registro C320, e não existe nenhum C320 pai!"},
        {"C425", [](TBloco_C &b) { b.RegistroC400New(); b.RegistroC405New(); b.RegistroC425New(); }, "O registro C425 deve ser filho do registro C420, e não existe nenhum C420 pai!"},
        {"C470", [](TBloco_C &b) { b.registroC470New(); }, "O registro C470 deve ser filho do registro C400, e não existe nenhum C400 pai!"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        // A fresh block for each case, as parents left by an earlier one would hide the exception.
        // Neither a generator nor C001 is needed for these calls.
        TBloco_C b;
        try {
            k.cria(b);
            ADD_FAILURE() << "no exception";
        } catch (const EVURiSPEDFiscalException &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(k.msg));
        }
    }
}

// ---- C300 to C390 ----------------------------------------------------------------------------

TEST_F(BlocoC, ConsumidorPorPerfil)
{
    // The first placeholder takes the record and the second the profile.
    const QString m = QString::fromUtf8(
        "O Registro%1, não deve ser gerado em movimentações de saída, no %2, conforme ATO COTEPE 09/08");
    struct Caso
    {
        TVURiIndPerfil perfil;
        QStringList mensagens;
    } casos[] = {
        {pfPerfilA, {m.arg("C300", "PerfilA"), m.arg("C310", "PerfilA"), m.arg("C320", "PerfilA"), m.arg("C321", "PerfilA")}},
        {pfPerfilB, {m.arg("C350", "PerfilB"), m.arg("C370", "PerfilB"), m.arg("C390", "PerfilB")}},
        {pfPerfilC, {}},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(int(k.perfil));
        inicia(2017, 1, k.perfil);
        TRegistroC300 &r = c().RegistroC300New();
        r.COD_MOD = "2";
        r.SER = "D";
        r.NUM_DOC_INI = "10";
        r.NUM_DOC_FIN = "20";
        r.DT_DOC = QDate(2017, 1, 3);
        r.VL_DOC = M("30");
        c().RegistroC310New().NUM_DOC_CANC = "15";
        TRegistroC320 &t = c().RegistroC320New();
        t.CST_ICMS = "0";
        t.CFOP = "5102";
        t.ALIQ_ICMS = M("18");
        t.VL_OPR = M("30");
        TRegistroC321 &i = c().RegistroC321New();
        i.COD_ITEM = "1";
        i.QTD = 2.5;
        i.UNID = "UN";
        i.VL_ITEM = M("30");
        // Starts the second chain, independent of the C300 above; C370 and C390 follow it.
        TRegistroC350 &n = c().RegistroC350New();
        n.SER = "D";
        n.NUM_DOC = "30";
        n.DT_DOC = QDate(2017, 1, 4);
        n.VL_DOC = M("5");
        TRegistroC370 &ni = c().RegistroC370New();
        // Short values are used here and above to show the padding: item 7 becomes 007, model 2
        // becomes 02 and CST 0 becomes 000.
        ni.NUM_ITEM = "7";
        ni.COD_ITEM = "1";
        ni.QTD = 2.5;
        ni.UNID = "UN";
        ni.VL_ITEM = M("5");
        TRegistroC390 &nt = c().RegistroC390New();
        nt.CST_ICMS = "000";
        nt.CFOP = "5102";
        efd.SaveFileTXT();
        EXPECT_EQ(efd.errosGeracao(), k.mensagens);
        EXPECT_EQ(linhasDe("|C3"), QStringList({
            linha({"C300", "02", "D", "", "10", "20", "03012017", "30,00", "0,00", "0,00", ""}),
            "|C310|15|",
            linha({"C320", "000", "5102", "18,00", "30,00", "0,00", "0,00", "0,00", ""}),
            linha({"C321", "1", "2,500", "UN", "30,00", "0,00", "0,00", "0,00", "0,00", "0,00"}),
            linha({"C350", "D", "", "30", "04012017", "", "0,00", "5,00", "0,00", "0,00", "0,00", ""}),
            linha({"C370", "007", "1", "2,500", "UN", "5,00", "0,00"}),
            linha({"C390", "000", "5102", "0,00", "0,00", "0,00", "0,00", "0,00", ""}),
        }));
        // Seven C3 lines plus C001 and C990.
        EXPECT_TRUE(linhas().contains("|C990|9|"));
        confereEstrutura();
    }
}

// The message for C300 comes once however many there are, but the one for C320 comes once for each
// C300 that has them, so two pairs give three messages.
TEST_F(BlocoC, DoisC300ReportamC320PorC300)
{
    inicia(2017, 1, pfPerfilA);
    for (int k = 0; k < 2; ++k) {
        c().RegistroC300New().COD_MOD = "02";
        c().RegistroC320New().CFOP = "5102";
    }
    efd.SaveFileTXT();
    const QString m = QString::fromUtf8(
        "O Registro%1, não deve ser gerado em movimentações de saída, no PerfilA, conforme ATO COTEPE 09/08");
    EXPECT_EQ(efd.errosGeracao(), QStringList({m.arg("C300"), m.arg("C320"), m.arg("C320")}));
}

// ---- C400 to C490 ----------------------------------------------------------------------------

class BlocoC400 : public BlocoC
{
protected:
    // Adds one C400 with everything below it. The value of coo goes both into NUM_COO_FIN of C405
    // and into the coupon number of C460, so a test sees its width in two lines. codItem is used
    // only by the second C425, which lets a test name an unregistered item while the first stays
    // valid.
    void grupo(int coo, const char *codItem)
    {
        // The items of C425 are looked up in 0200, so item 1 has to be registered there.
        TRegistro0200 &item = efd.Bloco_0().Registro0200New();
        item.COD_ITEM = QStringLiteral("1");
        TRegistroC400 &e = c().RegistroC400New();
        e.COD_MOD = "2D";
        e.ECF_MOD = "MP-4000 TH FI";
        e.ECF_FAB = "BE091010100011204321";
        e.ECF_CX = "1";
        TRegistroC405 &z = c().RegistroC405New();
        z.DT_DOC = QDate(2013, 9, 2);
        z.CRO = 2;
        z.CRZ = 7;
        z.NUM_COO_FIN = coo;
        z.GT_FIN = M("1234,56");
        z.VL_BRT = M("100");
        TRegistroC420 &t = c().RegistroC420New();
        t.COD_TOT_PAR = "T1800";
        t.VLR_ACUM_TOT = M("100");
        t.NR_TOT = 1;
        TRegistroC425 &a = c().RegistroC425New();
        a.COD_ITEM = "1";
        a.QTD = 1;
        a.UNID = "UN";
        a.VL_ITEM = M("60");
        TRegistroC425 &b = c().RegistroC425New();
        b.COD_ITEM = codItem;
        b.QTD = 2;
        b.UNID = "UN";
        b.VL_ITEM = M("40");
        // Belongs to the C405, not to the C420 before it, and receives the C470 created next.
        TRegistroC460 &cp = c().RegistroC460New();
        cp.COD_MOD = "2D";
        cp.NUM_DOC = QString::number(coo);
        cp.DT_DOC = QDate(2013, 9, 2);
        cp.VL_DOC = M("100");
        TRegistroC470 &ci = c().RegistroC470New();
        ci.COD_ITEM = "1";
        ci.QTD = 3;
        ci.UNID = "UN";
        ci.VL_ITEM = M("100");
        ci.CST_ICMS = "000";
        ci.CFOP = "5102";
        ci.ALIQ_ICMS = M("18");
        // Also belongs to the C405, although a coupon and its item were created just before.
        TRegistroC490 &r = c().RegistroC490New();
        r.CST_ICMS = "000";
        r.CFOP = "5102";
        r.ALIQ_ICMS = M("18");
        r.VL_OPR = M("100");
        r.VL_BC_ICMS = M("100");
        r.VL_ICMS = M("18");
    }
};

TEST_F(BlocoC400, GrupoDeOitoLinhasELarguraDoCOO)
{
    struct Caso
    {
        // The same number 45 has six digits in September 2013 and nine from October on, in C405 as
        // well as in C460.
        int ano, mes;
        const char *coo;
    } casos[] = {{2013, 9, "000045"}, {2013, 10, "000000045"}};
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.mes);
        inicia(k.ano, k.mes, pfPerfilB);
        grupo(45, "1");
        efd.SaveFileTXT();
        EXPECT_EQ(linhasDe("|C4"), QStringList({
            "|C400|2D|MP-4000 TH FI|BE091010100011204321|1|",
            linha({"C405", "02092013", "002", "000007", k.coo, "1234,56", "100,00"}),
            "|C420|T1800|100,00|01||",
            "|C425|1|1,000|UN|60,00|0,00|0,00|",
            "|C425|1|2,000|UN|40,00|0,00|0,00|",
            linha({"C460", "2D", "00", k.coo, "02092013", "100,00", "", "", "", ""}),
            linha({"C470", "1", "3,000", "0,000", "UN", "100,00", "000", "5102", "18,00", "0,00", "0,00"}),
            linha({"C490", "000", "5102", "18,00", "100,00", "100,00", "18,00", ""}),
        }));
        // Eight C4 lines plus C001 and C990.
        EXPECT_TRUE(linhas().contains("|C990|10|"));
        EXPECT_EQ(c().RegistroC425Count(), 0);   // cleared after the file was written
        EXPECT_TRUE(linhas().contains("|9900|C425|2|"));
        for (const char *r : {"C400", "C405", "C420", "C460", "C470", "C490"})
            EXPECT_TRUE(linhas().contains(QStringLiteral("|9900|%1|1|").arg(r))) << r;
        // Profile B: once for the C405's coupons, once for the coupon's items.
        const QString m = QString::fromUtf8(
            "O Registro%1, não deve ser gerado em movimentações de saída, no PerfilB, conforme ATO COTEPE 09/08");
        EXPECT_EQ(efd.errosGeracao(), QStringList({m.arg("C460"), m.arg("C470")}));
        confereEstrutura();
    }
}

// An item code must match 0200 exactly, including case: "a" is not found although "A" is
// registered. The two C425 lines are written anyway and share a single profile message.
TEST_F(BlocoC400, ItemAusenteOuComOutraCaixaEPerfilA)
{
    for (const char *cod : {"9", "a"}) {
        SCOPED_TRACE(cod);
        inicia(2013, 10, pfPerfilA);
        grupo(45, cod);
        TRegistro0200 &outro = efd.Bloco_0().Registro0200New();
        outro.COD_ITEM = QStringLiteral("A");
        efd.SaveFileTXT();
        EXPECT_EQ(efd.errosGeracao(),
                  QStringList({QString::fromUtf8("O RegistroC425, não deve ser gerado em movimentações de saída, no "
                                                 "PerfilA, conforme ATO COTEPE 09/08"),
                               QString::fromUtf8("(C-C425) ITENS: O código do item \"%1\" não existe no registro 0200!")
                                   .arg(cod)}));
        EXPECT_EQ(linhasDe("|C425|").size(), 2);
    }
}

// Fields never cut: an over-long CRO, CFOP or CST is written whole and reported.
TEST_F(BlocoC400, ValorLongoEscritoInteiroEReportado)
{
    inicia(2013, 10, pfPerfilC);
    grupo(45, "1");
    // grupo returns no references, so the records are reached by index; the group has one C400 and
    // one C405.
    c().RegistroC001().RegistroC400.Items(0).RegistroC405.Items(0).CRO = 2501;
    c().RegistroC001().RegistroC400.Items(0).RegistroC405.Items(0).RegistroC490.Items(0).CFOP = "5.102";
    efd.SaveFileTXT();
    EXPECT_EQ(campo(linhasDe("|C405|").value(0), 3), "2501");
    EXPECT_EQ(campo(linhasDe("|C490|").value(0), 3), "5.102");
    // 2501 has four characters where CRO allows three, and 5.102 has five where CFOP allows four.
    // Profile C keeps profile messages out of this list.
    EXPECT_EQ(efd.errosGeracao(),
              QStringList({"(C-C405) Campo CRO: o valor \"2501\" excede o tamanho de 3 caracteres!",
                           "(C-C490) Campo CFOP: o valor \"5.102\" excede o tamanho de 4 caracteres!"}));
}

// Zero means no number and is written empty, while 5 is padded to 05 and 17 stays as it is.
TEST_F(BlocoC400, TotalizadorNR_TOT)
{
    inicia(2017, 1, pfPerfilC);
    grupo(45, "1");
    TRegistroC405 &z = c().RegistroC001().RegistroC400.Items(0).RegistroC405.Items(0);
    z.RegistroC420.Items(0).NR_TOT = 0;
    for (int n : {5, 17}) {
        // Each new C420 joins the C405 made by grupo, which then has three.
        c().RegistroC420New().NR_TOT = n;
    }
    efd.SaveFileTXT();
    const QStringList t = linhasDe("|C420|");
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(campo(t[0], 4), "");
    EXPECT_EQ(campo(t[1], 4), "05");
    EXPECT_EQ(campo(t[2], 4), "17");
}

// Hook lines are written and counted nowhere; the C470 hooks run also for a coupon without items.
TEST_F(BlocoC400, GanchosDeCuponsNaoContam)
{
    inicia(2017, 1, pfPerfilC);
    grupo(45, "1");
    // A second coupon without items, to see which C470 hooks still run.
    c().RegistroC460New().NUM_DOC = "46";
    QStringList ordem;
    TEventsBloco_C &ev = efd.EventsBloco_C();
    // Piece 4 of the line is the coupon number, already padded to nine digits.
    ev.OnWriteRegistroC460 = [&](QString &l) { ordem << "C460 " + l.section('|', 4, 4); };
    // Filling the text makes the hook add a line, and the closing separator is supplied when it is
    // written: "|EXTRA" appears as "|EXTRA|".
    ev.OnBeforeWriteRegistroC470 = [&](QString &l) { ordem << "antes"; l = "|EXTRA"; };
    ev.OnWriteRegistroC470 = [&](QString &) { ordem << "C470"; };
    ev.OnAfterWriteRegistroC470 = [&](QString &) { ordem << "depois"; };
    efd.SaveFileTXT();
    // The hooks before and after run once per coupon, the one for C470 once per item, so coupon 46
    // shows only the outer two.
    EXPECT_EQ(ordem, QStringList({"C460 000000045", "antes", "C470", "depois", "C460 000000046", "antes", "depois"}));
    EXPECT_EQ(linhas().count("|EXTRA|"), 2);
    // Nine C4 lines, C001 and C990 make 11; the two extra lines are left out.
    EXPECT_TRUE(linhas().contains("|C990|11|"));
    EXPECT_TRUE(linhas().contains("|9900|C460|2|"));
    // Block writers do nothing once the generation is over.
    const QByteArray antes = bytes();
    efd.WriteBloco_9();
    efd.WriteBloco_0();
    EXPECT_EQ(bytes(), antes);
}

TEST_F(BlocoC400, Bahia)
{
    // The message needs both conditions, state BA and a period from January 2014. Each of the
    // other two cases breaks just one of them.
    struct Caso
    {
        int ano, mes;
        const char *uf;
        bool reporta;
    } casos[] = {{2014, 1, "BA", true}, {2013, 12, "BA", false}, {2014, 1, "SE", false}};
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.uf);
        inicia(k.ano, k.mes, pfPerfilC);
        // No C400 is added in this test, so the result rests on the period and the data of record
        // 0000.
        efd.Bloco_0().Registro0000().UF = k.uf;
        efd.Bloco_0().Registro0000().IE = "ISENTO";
        efd.Bloco_0().Registro0000().COD_MUN = 2927408;
        efd.SaveFileTXT();
        const QString m = QString::fromUtf8("A partir de 01/01/2014, os contribuintes situados na Bahia obrigados a "
                                            "este registro devem apresentar o registro C425.");
        EXPECT_EQ(efd.errosGeracao().contains(m), k.reporta);
        // The total is checked too, so that no other message goes unnoticed.
        EXPECT_EQ(efd.errosGeracao().size(), k.reporta ? 1 : 0) << efd.errosGeracao().join('\n').toStdString();
    }
}

} // namespace
