/*
 * Checks block K of the EFD file from three sides: the lines written for a full tree, the rules on
 * dates and mandatory fields that make the generation throw, and the creation of children without
 * a parent. The fixture prepares January 2016 with one K100 that covers the month; a test adds
 * records below it, saves, and reads the file back. A broken rule ends the generation and leaves
 * the earlier file, whereas an unknown item is only reported and the file is still written.
 */
#include "EfdFixtures.h"

#include <functional>

namespace {

// The month of the fixture's K100. The cases below place their dates on these limits or just
// outside them.
const QDate kIni(2016, 1, 1);
const QDate kFin(2016, 1, 31);

// Fixture of the block K tests: inicia() leaves a valid tree with K001 and one K100, to which
// arvore() or a single test adds its records.
class BlocoK : public EfdTeste
{
protected:
    TBloco_K &k() { return efd.Bloco_K(); }

    void inicia()
    {
        periodo(2016, 1);
        entidadeValida();
        complementoValido();
        TRegistro0190 &u = efd.Bloco_0().Registro0190New();
        u.UNID = QStringLiteral("UN");
        u.DESCR = QStringLiteral("UNIDADE");
        // The block K records use items 10 and 20, so both must exist in 0200, with their unit in
        // 0190. Any other code is reported as missing, as ItemForaDo0200EhChecagemEOArquivoSai
        // shows with item 99.
        for (const char *c : {"10", "20"}) {
            TRegistro0200 &p = efd.Bloco_0().Registro0200New();
            p.COD_ITEM = QString::fromLatin1(c);
            p.DESCR_ITEM = QStringLiteral("PRODUTO ") + QString::fromLatin1(c);
            p.UNID_INV = QStringLiteral("UN");
            p.TIPO_ITEM = tiProdutoAcabado;
        }
        k().RegistroK001New().IND_MOV = imComDados;
        // Every other record of the block hangs below a K100, and its dates are judged against
        // these two, so the period is opened here, before any test adds a record.
        TRegistroK100 &p = k().RegistroK100New();
        p.DT_INI = kIni;
        p.DT_FIN = kFin;
    }

    // Every record of the block, every field distinct and valid.
    void arvore()
    {
        TRegistroK200 &e = k().RegistroK200New();
        // Has to be the last day of the K100 period; the 30th is already refused.
        e.DT_EST = kFin;
        e.COD_ITEM = "10";
        e.QTD = 1.5;
        // Stock held by third parties makes COD_PART mandatory, which is why the next line fills
        // it.
        e.IND_EST = estPropInformanteTerceiros;
        e.COD_PART = "F00001";
        TRegistroK210 &o = k().RegistroK210New();
        o.DT_INI_OS = QDate(2016, 1, 2);
        o.DT_FIN_OS = QDate(2016, 1, 3);
        o.COD_DOC_OS = "OS1";
        o.COD_ITEM_ORI = "10";
        o.QTD_ORI = 2;
        TRegistroK215 &d = k().RegistroK215New();
        d.COD_ITEM_DES = "20";
        d.QTD_DES = 3.25;
        TRegistroK220 &m = k().RegistroK220New();
        m.DT_MOV = QDate(2016, 1, 4);
        m.COD_ITEM_ORI = "10";
        m.COD_ITEM_DEST = "20";
        m.QTD = 4;
        TRegistroK230 &op = k().RegistroK230New();
        op.DT_INI_OP = QDate(2016, 1, 5);
        op.DT_FIN_OP = QDate(2016, 1, 6);
        op.COD_DOC_OP = "OP1";
        op.COD_ITEM = "20";
        op.QTD_ENC = 5;
        TRegistroK235 &s = k().RegistroK235New();
        // Equal to DT_INI_OP of the K230 above, the earliest date allowed for a K235.
        s.DT_SAIDA = QDate(2016, 1, 5);
        s.COD_ITEM = "10";
        s.QTD = 6;
        s.COD_INS_SUBST = "X";
        TRegistroK250 &t = k().RegistroK250New();
        t.DT_PROD = QDate(2016, 1, 7);
        t.COD_ITEM = "20";
        t.QTD = 7;
        TRegistroK255 &c = k().RegistroK255New();
        c.DT_CONS = QDate(2016, 1, 8);
        c.COD_ITEM = "10";
        c.QTD = 8;
        TRegistroK260 &r = k().RegistroK260New();
        r.COD_OP_OS = "R1";
        r.COD_ITEM = "20";
        r.DT_SAIDA = QDate(2016, 1, 9);
        r.QTD_SAIDA = 9;
        r.DT_RET = QDate(2016, 1, 10);
        r.QTD_RET = 10;
        TRegistroK265 &rc = k().RegistroK265New();
        rc.COD_ITEM = "10";
        rc.QTD_CONS = 11;
        rc.QTD_RET = 12;
        TRegistroK270 &cr = k().RegistroK270New();
        // The corrections look back: K270 takes a period in December 2015 here, and K280 below
        // must be dated before the start of K100, for which 31 December is the last possible day.
        cr.DT_INI_AP = QDate(2015, 12, 1);
        cr.DT_FIN_AP = QDate(2015, 12, 31);
        cr.COD_OP_OS = "C1";
        cr.COD_ITEM = "20";
        cr.QTD_COR_POS = 13;
        cr.QTD_COR_NEG = 14;
        cr.ORIGEM = "1";
        TRegistroK275 &ci = k().RegistroK275New();
        ci.COD_ITEM = "10";
        ci.QTD_COR_POS = 15;
        ci.QTD_COR_NEG = 16;
        ci.COD_INS_SUBST = "Y";
        TRegistroK280 &ce = k().RegistroK280New();
        ce.DT_EST = QDate(2015, 12, 31);
        ce.COD_ITEM = "20";
        ce.QTD_COR_POS = 17;
        ce.QTD_COR_NEG = 18;
        ce.IND_EST = estPropTerceirosInformante;
        ce.COD_PART = "C00002";
    }
};

// The block appears with January 2016. Without a K001 of its own the tree gives an opening line
// with 1 and a count of 2, and one month earlier the block is absent altogether, with no opening
// or closing line.
TEST_F(BlocoK, SemDadosDuasLinhasENadaAntesDe2016)
{
    periodo(2016, 1);
    entidadeValida();
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|K"), (QStringList{"|K001|1|", "|K990|2|"}));
    periodo(2015, 12);
    entidadeValida();
    efd.SaveFileTXT();
    EXPECT_TRUE(linhasDe("|K").isEmpty());
}

// Quantities carry three decimals, so 1.5 becomes 1,500 and 3.25 becomes 3,250. K255 ends in two
// bars because its last field was never set. The 16 of K990 is the 15 records above plus the
// closing line itself.
TEST_F(BlocoK, TodosOsRegistrosPassamNoVerificador)
{
    inicia();
    arvore();
    efd.SaveFileTXT();
    const QStringList esperado{
        "|K001|0|",
        "|K100|01012016|31012016|",
        "|K200|31012016|10|1,500|1|F00001|",
        "|K210|02012016|03012016|OS1|10|2,000|",
        "|K215|20|3,250|",
        "|K220|04012016|10|20|4,000|",
        "|K230|05012016|06012016|OP1|20|5,000|",
        "|K235|05012016|10|6,000|X|",
        "|K250|07012016|20|7,000|",
        "|K255|08012016|10|8,000||",
        "|K260|R1|20|09012016|9,000|10012016|10,000|",
        "|K265|10|11,000|12,000|",
        "|K270|01122015|31122015|C1|20|13,000|14,000|1|",
        "|K275|10|15,000|16,000|Y|",
        "|K280|31122015|20|17,000|18,000|2|C00002|",
        "|K990|16|",
    };
    EXPECT_EQ(linhasDe("|K"), esperado);
    EXPECT_EQ(k().RegistroK100Count(), 0);   // cleared after the generation
    EXPECT_TRUE(linhas().contains("|9900|K215|1|"));
    EXPECT_TRUE(efd.errosGeracao().isEmpty()) << efd.errosGeracao().join('\n').toStdString();
    confereEstrutura();
}

// Each validation: the tree change, and the message it raises (nullptr: the line is written).
struct Validacao
{
    const char *caso;
    // Receives the block as inicia() left it, with a valid K100, so the change made here is the
    // only possible cause of a refusal.
    std::function<void(TBloco_K &)> altera;
    const char *mensagem;
};

// Shared by the K210, K220 and K250 cases. Their rows hold only the part in parentheses; for K220
// the full text is this sentence, a blank and "(registro K220, data 01/02/2016)".
const char *const kPeriodo =
    "A data deve estar compreendida no período informado nos campos DT_INI e DT_FIN do Registro K100";

// Most rules have rows on both sides of the limit. The K200 rows assign a whole record in braces,
// where position decides: date, item, quantity, kind of stock, participant. The suffix names the
// item only when one was set, and the date that broke the rule.
const Validacao kValidacoes[] = {
    {"K100 ending after the file", [](TBloco_K &k) { k.RegistroK001().RegistroK100.Items(0).DT_FIN = QDate(2016, 2, 1); },
     "A data final está fora do periodo do EFD! (registro K100, data 01/02/2016)"},
    {"K100 starting before the file", [](TBloco_K &k) { k.RegistroK001().RegistroK100.Items(0).DT_INI = QDate(2015, 12, 31); },
     "A data inicial está fora do periodo do EFD! (registro K100, data 31/12/2015)"},
    {"K200 a day before DT_FIN", [](TBloco_K &k) { k.RegistroK200New() = {QDate(2016, 1, 30), "10", 1, estPropInformantePoder, ""}; },
     "A data do estoque deve ser igual à data final do período de apuração – campo DT_FIN do Registro K100 "
     "(registro K200, item \"10\", data 30/01/2016)"},
    {"K200 third party with blank COD_PART",
     [](TBloco_K &k) { k.RegistroK200New() = {kFin, "10", 1, estPropInformanteTerceiros, "   "}; },
     "O campo COD_PART será obrigatório conforme informação do campo IND_EST (registro K200, item \"10\", data 31/01/2016)"},
    {"K200 own stock with empty COD_PART", [](TBloco_K &k) { k.RegistroK200New() = {kFin, "10", 1, estPropInformantePoder, ""}; },
     nullptr},
    {"K210 document without start", [](TBloco_K &k) { k.RegistroK210New().COD_DOC_OS = "OS"; },
     "O campo DT_INI_OS será obrigatório conforme informação do campo COD_DOC_OS ou DT_FIN_OS (registro K210, data não informada)"},
    {"K210 start after K100's end",
     [](TBloco_K &k) {
         TRegistroK210 &r = k.RegistroK210New();
         r.DT_INI_OS = QDate(2016, 2, 1);
         r.COD_DOC_OS = "OS";
         r.COD_ITEM_ORI = "10";
     },
     "(registro K210, item \"10\", data 01/02/2016)"},
    {"K210 start before K100's start, open end",
     [](TBloco_K &k) {
         // An order may have begun before the period as long as it is not finished: with DT_FIN_OS
         // empty, a start on 20 December is accepted.
         TRegistroK210 &r = k.RegistroK210New();
         r.DT_INI_OS = QDate(2015, 12, 20);
         r.COD_DOC_OS = "OS";
         r.COD_ITEM_ORI = "10";
     },
     nullptr},
    {"K210 end before K100's start",
     [](TBloco_K &k) {
         // The same start with an end on 31 December lies wholly before the period and is refused.
         // The message quotes the end date, not the start.
         TRegistroK210 &r = k.RegistroK210New();
         r.DT_INI_OS = QDate(2015, 12, 20);
         r.DT_FIN_OS = QDate(2015, 12, 31);
         r.COD_DOC_OS = "OS";
         r.COD_ITEM_ORI = "10";
     },
     "(registro K210, item \"10\", data 31/12/2015)"},
    {"K210 end after K100's end",
     [](TBloco_K &k) {
         TRegistroK210 &r = k.RegistroK210New();
         r.DT_INI_OS = QDate(2016, 1, 20);
         r.DT_FIN_OS = QDate(2016, 2, 1);
         r.COD_DOC_OS = "OS";
     },
     "(registro K210, data 01/02/2016)"},
    {"K210 start after end",
     [](TBloco_K &k) {
         // Both dates lie inside January, so only their order is wrong, and the message quotes the
         // start.
         TRegistroK210 &r = k.RegistroK210New();
         r.DT_INI_OS = QDate(2016, 1, 20);
         r.DT_FIN_OS = QDate(2016, 1, 10);
         r.COD_DOC_OS = "OS";
     },
     "O campo DT_INI_OS não pode ser maior do que o campo DT_FIN_OS (registro K210, data 20/01/2016)"},
    {"K210 dates without document",
     [](TBloco_K &k) { k.RegistroK210New().DT_INI_OS = QDate(2016, 1, 20); },
     "O campo COD_DOC_OS será obrigatório conforme informação do campo DT_INI_OS ou DT_FIN_OS (registro K210, data 20/01/2016)"},
    {"K220 after K100's end", [](TBloco_K &k) { k.RegistroK220New().DT_MOV = QDate(2016, 2, 1); },
     "(registro K220, data 01/02/2016)"},
    {"K230 document without dates", [](TBloco_K &k) { k.RegistroK230New().COD_DOC_OP = "OP"; },
     "O campo DT_INI_OS será obrigatório conforme informação do campo COD_DOC_OP ou DT_FIN_OP (registro K230, data não informada)"},
    {"K230 dates without document", [](TBloco_K &k) { k.RegistroK230New().DT_INI_OP = QDate(2016, 1, 5); },
     "O campo COD_DOC_OP será obrigatório conforme informação do campo DT_INI_OS ou DT_FIN_OS (registro K230, data 05/01/2016)"},
    {"K235 on K230's start",
     [](TBloco_K &k) {
         // DT_FIN_OP stays open and the K235 falls on the first day, which shows that the
         // comparison with DT_INI_OP includes equality.
         TRegistroK230 &o = k.RegistroK230New();
         o.DT_INI_OP = QDate(2016, 1, 5);
         o.COD_DOC_OP = "OP";
         k.RegistroK235New().DT_SAIDA = QDate(2016, 1, 5);
     },
     nullptr},
    {"K235 a day before K230's start",
     [](TBloco_K &k) {
         TRegistroK230 &o = k.RegistroK230New();
         o.DT_INI_OP = QDate(2016, 1, 5);
         o.COD_DOC_OP = "OP";
         TRegistroK235 &s = k.RegistroK235New();
         s.DT_SAIDA = QDate(2016, 1, 4);
         s.COD_ITEM = "20";
     },
     "A data de saída deve ser igual ou posterior ao início da produção, informado em DT_INI_OP do Registro K230 "
     "(registro K235, item \"20\", data 04/01/2016)"},
    {"K250 before K100's start", [](TBloco_K &k) { k.RegistroK250New().DT_PROD = QDate(2015, 12, 31); },
     "(registro K250, data 31/12/2015)"},
    {"K260 after K100's end", [](TBloco_K &k) { k.RegistroK260New().DT_SAIDA = QDate(2016, 2, 1); },
     "A data de saída deve estar compreendida no período informado nos campos DT_INI e DT_FIN do Registro K100 "
     "(registro K260, data 01/02/2016)"},
    {"K280 on K100's start", [](TBloco_K &k) { k.RegistroK280New().DT_EST = kIni; },
     "A data do estoque que está sendo corrigido deve ser anterior à data informada no campo DT_INI do Registro K100 "
     "(registro K280, data 01/01/2016)"},
    {"K280 a day before K100's start", [](TBloco_K &k) { k.RegistroK280New().DT_EST = QDate(2015, 12, 31); }, nullptr},
};

TEST_F(BlocoK, Validacoes)
{
    for (const Validacao &v : kValidacoes) {
        SCOPED_TRACE(v.caso);
        inicia();
        v.altera(k());
        // Stays empty when nothing is thrown. That is what the rows without a message expect, so
        // an unwanted exception shows its text in the comparison.
        QString erro;
        try {
            efd.SaveFileTXT();
        } catch (const Exception &e) {
            erro = e.Message();
        }
        if (!v.mensagem) {
            EXPECT_EQ(erro, QString());
            continue;
        }
        const QString esperado = QString::fromUtf8(v.mensagem);
        // The cases that name only the record give the shared period message before it.
        if (esperado.startsWith(QLatin1Char('(')))
            EXPECT_EQ(erro, QString::fromUtf8(kPeriodo) + QLatin1Char(' ') + esperado);
        else
            EXPECT_EQ(erro, esperado);
    }
}

// A refused record ends the generation; the file of the last one stays as it was.
TEST_F(BlocoK, RecusaDeixaOArquivoAnterior)
{
    inicia();
    arvore();
    efd.SaveFileTXT();
    const QByteArray anterior = bytes();
    // Stops the test here if the first generation wrote nothing, since comparing two empty
    // contents would prove nothing.
    ASSERT_FALSE(anterior.isEmpty());
    inicia();
    // The first day of the month differs from DT_FIN of K100, so the K200 rule refuses the record
    // and the generation throws.
    k().RegistroK200New().DT_EST = QDate(2016, 1, 1);
    EXPECT_THROW(efd.SaveFileTXT(), Exception);
    EXPECT_EQ(bytes(), anterior);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"SPED.TXT"});
    // The next generation starts clean.
    inicia();
    // Only K001, K100 and the closing line are expected: the refused K200 must not survive into
    // this generation.
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|K"), (QStringList{"|K001|0|", "|K100|01012016|31012016|", "|K990|3|"}));
}

TEST_F(BlocoK, ItemForaDo0200EhChecagemEOArquivoSai)
{
    inicia();
    TRegistroK200 &e = k().RegistroK200New();
    e.DT_EST = kFin;
    e.COD_ITEM = "99";
    efd.SaveFileTXT();
    // The unknown item does not throw. It is noted in errosGeracao(), and the filter on "(K-" must
    // find exactly this one entry, so a second complaint from block K would fail as well.
    EXPECT_EQ(efd.errosGeracao().filter("(K-"),
              QStringList{"(K-K200) ITENS: O código do item \"99\" não existe no registro 0200!"});
    EXPECT_EQ(linhasDe("|K200|").size(), 1);
    // The line is in the file with its unknown item, so EfdChecker, reading the bytes on its own,
    // must report its 0200 rule too.
    const auto p = EfdChecker::confere(bytes());
    EXPECT_TRUE(EfdChecker::temRegra(p, "0200")) << EfdChecker::texto(p).toStdString();
}

// Needs no fixture because no file is written; every case works on a bare TBloco_K.
TEST(BlocoKCriacao, SemPai)
{
    struct Caso
    {
        std::function<void(TBloco_K &)> cria;
        const char *filho, *pai;
        // True for the grandchildren of K100: these need a K100 before their direct parent can be
        // the missing one.
        bool comK100;
    };
    const Caso casos[] = {
        {[](TBloco_K &k) { k.RegistroK200New(); }, "K200", "K100", false},
        {[](TBloco_K &k) { k.RegistroK210New(); }, "K210", "K100", false},
        {[](TBloco_K &k) { k.RegistroK220New(); }, "K220", "K100", false},
        {[](TBloco_K &k) { k.RegistroK230New(); }, "K230", "K100", false},
        {[](TBloco_K &k) { k.RegistroK250New(); }, "K250", "K100", false},
        {[](TBloco_K &k) { k.RegistroK260New(); }, "K260", "K100", false},
        {[](TBloco_K &k) { k.RegistroK270New(); }, "K270", "K100", false},
        {[](TBloco_K &k) { k.RegistroK280New(); }, "K280", "K100", false},
        {[](TBloco_K &k) { k.RegistroK215New(); }, "K215", "K210", true},
        {[](TBloco_K &k) { k.RegistroK235New(); }, "K235", "K230", true},
        {[](TBloco_K &k) { k.RegistroK255New(); }, "K255", "K250", true},
        {[](TBloco_K &k) { k.RegistroK265New(); }, "K265", "K260", true},
        {[](TBloco_K &k) { k.RegistroK275New(); }, "K275", "K270", true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.filho);
        // A new block for each case, so a K100 added for one row cannot serve as parent in the
        // next.
        TBloco_K k;
        if (c.comK100) {
            // No K100 at all: the list's index error.
            EXPECT_THROW(c.cria(k), EVURiSPEDException);
            // Now only the direct parent is missing, and the call below has to raise the message
            // that names it, for example K210 as the parent of K215.
            k.RegistroK100New();
        }
        try {
            c.cria(k);
            ADD_FAILURE() << "no exception";
        } catch (const EVURiSPEDFiscalException &e) {
            // The parent's code appears twice in the message, and one argument fills both places
            // marked %2.
            EXPECT_EQ(e.Message(), QStringLiteral("O registro %1 deve ser filho do registro %2, e não existe nenhum %2 pai!")
                                       .arg(QLatin1String(c.filho), QLatin1String(c.pai)));
        }
    }
}

} // namespace
