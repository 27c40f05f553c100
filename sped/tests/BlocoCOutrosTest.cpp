/*
 * Builds block C records on the fixture's generator, saves the file and compares the written lines
 * field by field, together with the messages in errosGeracao. Tests on the shared generator call
 * inicia first, which sets period, entity, layout version and profile and opens C001. Children
 * then attach to the parent created last, so the order of the New calls is part of the input.
 * Tests with several cases reuse one generator and expect a save to leave no records for the next
 * round. The last test works on an empty generator of its own and checks the exceptions for a
 * missing parent.
 */
#include "EfdFixtures.h"

#include <functional>

namespace {

class BlocoCOutros : public EfdTeste
{
protected:
    // The period is January 2017 in every call and the layout version is set apart from it through
    // versaoFixa, so a test can vary the layout while the period stays the same.
    void inicia(TVURiCodVer versao = vlVersao110, TVURiIndPerfil perfil = pfPerfilB)
    {
        periodo(2017, 1);
        entidadeValida();
        versaoFixa(versao);
        efd.Bloco_0().Registro0000().IND_PERFIL = perfil;
        c().RegistroC001New().IND_MOV = imComDados;
    }
    TBloco_C &c() { return efd.Bloco_C(); }

    // One record of every further type under a purchase invoice, a reduction Z and C001.
    void arvore()
    {
        TRegistroC100 &nf = c().RegistroC100New();
        nf.IND_OPER = tpSaidaPrestacao;
        nf.COD_MOD = "01";
        nf.NUM_DOC = "1";
        c().RegistroC101New().VL_FCP_UF_DEST = M("1");
        c().RegistroC105New().UF = "SP";
        c().RegistroC110New().COD_INF = "INF1";
        c().RegistroC111New().NUM_PROC = "P1";
        c().RegistroC112New().UF = "RJ";
        // Held by reference because three fields go into one record; a second RegistroC113New
        // would add another C113 instead.
        TRegistroC113 &ref = c().RegistroC113New();
        ref.NUM_DOC = "9";
        ref.DT_DOC = QDate(2017, 1, 2);
        ref.CHV_DOCe = "CHAVE";
        c().RegistroC114New().ECF_FAB = "FAB";
        c().RegistroC115New().IND_CARGA = ttOutros;
        c().RegistroC116New().NR_SAT = "900001";
        c().RegistroC130New().VL_SERV_NT = M("2");
        TRegistroC140 &tit = c().RegistroC140New();
        tit.IND_TIT = tcOutros;
        tit.QTD_PARC = 3;
        c().RegistroC141New().NUM_PARC = "1";
        c().RegistroC160New().QTD_VOL = 4;
        c().RegistroC165New().HORA = "1200";
        c().RegistroC170New().NUM_ITEM = "1";
        c().RegistroC172New().ALIQ_ISSQN = M("5");
        c().RegistroC173New().QTD_ITEM = 2;
        c().RegistroC174New().IND_ARM = tafRestrito;
        c().RegistroC175New().IND_VEIC_OPER = tovVendaOutros;
        c().RegistroC176New().QUANT_ULT_E = 1.5;
        c().RegistroC177New().COD_SELO_IPI = "S1";
        c().RegistroC178New().QUANT_PAD = 3;
        c().RegistroC179New().BC_RET = M("6");
        c().RegistroC190New().CFOP = "5102";
        c().RegistroC195New().COD_OBS = "OBS";
        c().RegistroC197New().COD_AJ = "SP1";
        // A second chain starts here: C405 hangs from this C400 and C410 from that C405, so these
        // three calls must keep their order.
        c().RegistroC400New().ECF_FAB = "ECF1";
        c().RegistroC405New().CRZ = 1;
        c().RegistroC410New().VL_PIS = M("7");
        c().RegistroC495New().COD_ITEM = "77";
        TRegistroC500 &luz = c().RegistroC500New();
        luz.COD_MOD = "06";
        // A class inside 01 to 08, so that C500 adds no message to the single one the test
        // expects.
        luz.COD_CONS = "01";
        c().RegistroC510New().NUM_ITEM = "1";
        c().RegistroC590New().CST_ICMS = "0";
        c().RegistroC600New().COD_MOD = "06";
        c().RegistroC601New().NUM_DOC_CANC = "5";
        c().RegistroC610New().QTD = 2;
        c().RegistroC690New().COD_OBS = "OBS2";
        c().RegistroC700New().NRO_ORD_INI = 1;
        c().RegistroC790New().CFOP = "5258";
        c().RegistroC791New().UF = "MG";
        TRegistroC800 &cfe = c().RegistroC800New();
        cfe.COD_MOD = "59";
        // The date is needed because a regular C800 without one is reported, which would add a
        // second message to the expected list.
        cfe.DT_DOC = QDate(2017, 1, 3);
        c().RegistroC850New().CFOP = "5102";
        c().RegistroC860New().NR_SAT = "900001";
        c().RegistroC890New().CFOP = "5405";
    }

    // Reads the record code of each block C line, in file order and with repeats. A line begins
    // with the separator, so section 0 is empty and section 1 of "|C100|0|" is "C100". The 9900
    // lines that count block C records start with "|9900|" and so do not match the prefix.
    QStringList registros() const
    {
        QStringList r;
        for (const QString &l : linhasDe("|C"))
            r << l.section('|', 1, 1);
        return r;
    }
};

// Saves the full tree once, then checks the sequence of record codes, the content of the lines and
// the messages. The contents of C001, C100, C113, C170, C190, C400, C405, C500 and C990 are not
// compared here, only their place in the sequence.
TEST_F(BlocoCOutros, TodosOsRegistrosEmOrdemPassamNoVerificador)
{
    inicia(vlVersao110, pfPerfilB);
    arvore();
    efd.SaveFileTXT();
    // Comparing the whole list makes a missing, repeated or misplaced record fail, not only a
    // wrong one.
    EXPECT_EQ(registros(),
              (QStringList{"C001", "C100", "C101", "C105", "C110", "C111", "C112", "C113", "C114", "C115", "C116",
                           "C130", "C140", "C141", "C160", "C165", "C170", "C172", "C173", "C174", "C175", "C176",
                           "C177", "C178", "C179", "C190", "C195", "C197", "C400", "C405", "C410", "C495", "C500",
                           "C510", "C590", "C600", "C601", "C610", "C690", "C700", "C790", "C791", "C800", "C850",
                           "C860", "C890", "C990"}));
    EXPECT_EQ(linhasDe("|C115|"), QStringList{linha({"C115", "9", "", "", "", "", "", "", "", ""})});
    // The other lines, from the layouts of the practical guide.
    const QString z = "0,00";
    // Unset amounts are expected as 0,00 and unset texts as empty, while short codes are padded
    // with zeros: NUM_ITEM "1" becomes 001 in C510. Decimals depend on the record: a quantity of 2
    // is 2,000 in C173 but 2,00 in C610. Rows joined with + start with an explicit QStringList
    // because a bare braced list cannot be an operand.
    const QList<QStringList> outras{
        {"C101", "1,00", z, z},
        {"C105", "0", "SP"},
        {"C110", "INF1", ""},
        {"C111", "P1", "0"},
        {"C112", "0", "RJ", "", "", z, "", ""},
        {"C114", "", "FAB", "", "", ""},
        {"C116", "", "900001", "", "", ""},
        {"C130", "2,00", z, z, z, z, z, z},
        {"C141", "1", "", z},
        {"C160", "", "", "4", z, z, ""},
        {"C165", "", "", "", "", "1200", "", "0", z, z, "", "", ""},
        {"C172", z, "5,00", z},
        {"C173", "", "2,000", "", "", "0", "0", z},
        {"C174", "1", "", ""},
        {"C177", "S1", z},
        {"C178", "", z, "3,000"},
        {"C179", z, z, z, "6,00", z},
        {"C195", "OBS", ""},
        {"C197", "SP1", "", "", z, z, z, z},
        {"C410", "7,00", z},
        QStringList{"C495", z, "77", "0,000", "0,000", ""} + QStringList(9, z),
        QStringList{"C510", "001", "", "0000", "0,000", "", z, z, "000", "0000"} + QStringList(6, z) +
            QStringList{"0", "", z, z, ""},
        QStringList{"C590", "000", "0000"} + QStringList(7, z) + QStringList{""},
        QStringList{"C600", "06", "0000000", "0000", "000", "00", z, z, ""} + QStringList(13, z),
        {"C601", "5"},
        QStringList{"C610", "0000", "", "2,00", "", z, z, "000", "0000"} + QStringList(7, z) + QStringList{""},
        QStringList{"C790", "000", "5258"} + QStringList(7, z) + QStringList{""},
        QStringList{"C800", "59", "00", "000000", "03012017", z, z, z, "", "000000000", ""} + QStringList(6, z),
        {"C850", "000", "5102", z, z, z, z, ""},
        {"C860", "00", "900001", "", "", ""},
        {"C890", "000", "5405", z, z, z, z, ""},
    };
    // The expected value is a list of one line, so a record written twice fails as well.
    for (const QStringList &campos : outras)
        EXPECT_EQ(linhasDe("|" + campos.first() + "|"), QStringList{linha(campos)});
    // QTD_PARC 3 is padded to 03, and tcOutros has the two-digit code 99, where ttOutros and
    // tovVendaOutros give a single 9.
    EXPECT_EQ(linhasDe("|C140|"), QStringList{linha({"C140", "0", "99", "", "", "03", "0,00"})});
    EXPECT_EQ(linhasDe("|C175|"), QStringList{linha({"C175", "9", "", "", ""})});
    EXPECT_EQ(linhasDe("|C176|"), QStringList{linha({"C176", "", "", "", "", "", "1,500", "0,000", "0,000"})});
    EXPECT_EQ(linhasDe("|C690|"),
              QStringList{linha({"C690", "000", "0000", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "OBS2"})});
    EXPECT_EQ(linhasDe("|C700|"), QStringList{linha({"C700", "00", "0000", "000000001", "000000000", "", "", "", ""})});
    EXPECT_EQ(linhasDe("|C791|"), QStringList{linha({"C791", "MG", "0,00", "0,00"})});
    // An outgoing invoice may carry C130, C160 and C165; profile B refuses only C510.
    EXPECT_EQ(efd.errosGeracao(), QStringList{"O RegistroC510, não deve ser gerado em movimentações de entrada nem "
                                              "saída, no PerfilB , conforme ATO COTEPE 09/08"});
    confereEstrutura();
}

// C113 carries CHV_DOCe from 011 on.
TEST_F(BlocoCOutros, PortaC113)
{
    struct Caso
    {
        TVURiCodVer versao;
        QStringList campos;
    };
    // Both cases set CHV_DOCe. At vlVersao109 the line ends after the date, so the field has to be
    // absent, not merely empty.
    const Caso casos[] = {
        {vlVersao109, {"C113", "0", "0", "", "", "", "", "9", "02012017"}},
        {vlVersao110, {"C113", "0", "0", "", "", "", "", "9", "02012017", "CHAVE"}},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(CodVerToStr(k.versao).toStdString());
        inicia(k.versao);
        // C100 and C110 come first because RegistroC113New throws when its parents do not exist.
        c().RegistroC100New();
        c().RegistroC110New();
        TRegistroC113 &r = c().RegistroC113New();
        r.NUM_DOC = "9";
        r.DT_DOC = QDate(2017, 1, 2);
        r.CHV_DOCe = "CHAVE";
        efd.SaveFileTXT();
        EXPECT_EQ(linhasDe("|C113|"), QStringList{linha(k.campos)});
        confereEstrutura();
    }
}

// A regular CF-e without a date: an empty field and a failed check, never 30121899; a cancelled
// one leaves its date and zero amounts empty without a check.
TEST_F(BlocoCOutros, DataDoC800)
{
    // The amounts of a C800 line stand in a group of three and a group of six. The cancelled case
    // expects empty text in these nine places, yet keeps the padded 000000000 between them.
    const QStringList zeros3{"0,00", "0,00", "0,00"};
    const QStringList zeros6{"0,00", "0,00", "0,00", "0,00", "0,00", "0,00"};
    struct Caso
    {
        const char *caso;
        TVURiCodSit sit;
        QDate data;
        QStringList campos;
        bool falha;
    };
    const Caso casos[] = {
        {"regular, no date", sdRegular, QDate(),
         QStringList{"C800", "59", "00", "000042", ""} + zeros3 + QStringList{"", "000000000", ""} + zeros6, true},
        {"regular, dated", sdRegular, QDate(2017, 1, 3),
         QStringList{"C800", "59", "00", "000042", "03012017"} + zeros3 + QStringList{"", "000000000", ""} + zeros6,
         false},
        {"cancelled, no date", sdCancelado, QDate(),
         QStringList{"C800", "59", "02", "000042", "", "", "", "", "", "000000000", "", "", "", "", "", "", ""}, false},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.caso);
        inicia();
        TRegistroC800 &r = c().RegistroC800New();
        r.COD_MOD = "59";
        r.COD_SIT = k.sit;
        // The line pads this number to 000042, while the message quotes it as it was set, "42".
        r.NUM_CFE = "42";
        r.DT_DOC = k.data;
        efd.SaveFileTXT();
        EXPECT_EQ(linhasDe("|C800|"), QStringList{linha(k.campos)});
        // Only the messages of the C800 check are compared, so others would not disturb this test.
        const QStringList erros = efd.errosGeracao().filter("(C-C800)");
        EXPECT_EQ(erros, k.falha ? QStringList{"(C-C800) DT_DOC: A data de emissão do CF-e \"42\" não foi informada!"}
                                 : QStringList{});
        confereEstrutura();
    }
}

TEST_F(BlocoCOutros, ChecagensDoC500)
{
    const QString modelo = "Registro C500 : O código do modelo \"21\" não está na lista de valores válidos \"[06, 28, 29]\" !";
    const QString classe =
        "Registro C500 : Se o modelo for 06 (energia elétrica) ou 28 (gás canalizado), os valores válidos são \"[01, 02, "
        "03, 04, 05, 06, 07, 08]\". Se o modelo for 29 (água canalizada), o valor deve constar da Tabela 4.4.2 do Ato "
        "COTEPE/ICMS nº 09, de 18 de abril de 2008. !";
    struct Caso
    {
        const char *mod, *cons;
        QStringList erros;
    };
    // The two checks are independent. Class 09 lies outside 01 to 08 and fails alone under model
    // 06; with model 21 both fail, and the model message comes first.
    const Caso casos[] = {
        {"06", "01", {}},
        {"06", "09", {classe}},
        {"21", "09", {modelo, classe}},
    };
    for (const Caso &k : casos) {
        // The first operand must be a std::string, since two character pointers cannot be added.
        SCOPED_TRACE(std::string(k.mod) + "/" + k.cons);
        inicia();
        TRegistroC500 &r = c().RegistroC500New();
        r.COD_MOD = k.mod;
        r.COD_CONS = k.cons;
        r.COD_GRUPO_TENSAO = gtA4;
        efd.SaveFileTXT();
        EXPECT_EQ(efd.errosGeracao().filter("Registro C500"), k.erros);
        // No connection type: an empty field; the voltage group of the record itself.
        const QStringList l = linhasDe("|C500|");
        // Stops here when the count is wrong, because first() below must not be called on an empty
        // list.
        ASSERT_EQ(l.size(), 1);
        EXPECT_TRUE(l.first().endsWith("|0,00|0,00||05|")) << l.first().toStdString();
    }
}

// Nothing is ever added to this generator, so each New call lacks a parent. C105 and C110 must
// name both themselves and C100 in the message.
TEST_F(BlocoCOutros, CriacaoSemPai)
{
    TVURiSPEDFiscal e;
    // std::function gives the two lambdas one common type, so they fit in the same list. They
    // capture the generator by reference and run while it is still alive.
    for (const auto &[reg, cria] : std::initializer_list<std::pair<const char *, std::function<void()>>>{
             {"C105", [&e] { e.Bloco_C().RegistroC105New(); }}, {"C110", [&e] { e.Bloco_C().RegistroC110New(); }}}) {
        try {
            cria();
            // Reached only if nothing was thrown; it marks the failure and lets the loop go on to
            // the next record.
            ADD_FAILURE() << reg;
        } catch (const EVURiSPEDFiscalException &x) {
            EXPECT_EQ(x.Message(),
                      QStringLiteral("O registro %1 deve ser filho do registro C100, e não existe nenhum C100 pai!")
                          .arg(QLatin1String(reg)));
        }
    }
    // For these three only the exception type is checked, not the text.
    EXPECT_THROW(e.Bloco_C().RegistroC113New(), EVURiSPEDException);
    EXPECT_THROW(e.Bloco_C().RegistroC791New(), EVURiSPEDException);
    EXPECT_THROW(e.Bloco_C().RegistroC410New(), EVURiSPEDException);
}

} // namespace
