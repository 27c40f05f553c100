/*
 * Drives the fiscal file component through SaveFileTXT in a temporary folder and checks the error
 * texts, the file left on disk and the values its setters keep. Two kinds of failure are kept
 * apart. Bad register data or a wrong period is collected in errosGeracao() and the file is still
 * written, while a missing date or name, or a failure during writing, throws and leaves the
 * previous file as it was. Tests fill the records first, spoil one thing, then save; a save also
 * empties the records, so a further generation has to fill them again.
 */
#include "EfdFixtures.h"

#include "platform/Paths.h"

#include <QDir>

namespace {

class Componente : public EfdTeste
{
public:
    // Fills a complete January 2017 that raises no message, so a test can spoil one value and know
    // where the message came from. It is called again before each generation in the table tests,
    // because the records do not survive a save.
    void base()
    {
        // SetUp sets the same date, but the "period future" case moves the clock to 30/01/2017;
        // setting it here again keeps a case from affecting the next one.
        efd.setClock([] { return QDate(2026, 12, 16); });
        periodo(2017, 1);
        entidadeValida();
        complementoValido();
        TRegistro0150 &p = efd.Bloco_0().Registro0150New();
        p.COD_PART = QStringLiteral("C00001");
        p.NOME = QStringLiteral("CLIENTE UM");
        p.COD_PAIS = QStringLiteral("1058");
        p.CNPJ = QStringLiteral("11222333000181");
        p.COD_MUN = 3304557;
        p.ENDERECO = QStringLiteral("RUA A");
        TRegistro0200 &i = efd.Bloco_0().Registro0200New();
        i.COD_ITEM = QStringLiteral("1");
        i.DESCR_ITEM = QStringLiteral("ARROZ");
        i.COD_BARRA = QStringLiteral("789");
        TRegistro0500 &c = efd.Bloco_0().Registro0500New();
        c.COD_NAT_CC = QStringLiteral("01");
        c.IND_CTA = QStringLiteral("S");
    }
    TRegistro0000 &r0000() { return efd.Bloco_0().Registro0000(); }
    TRegistro0005 &r0005() { return efd.Bloco_0().Registro0001().Registro0005(); }
    TRegistro0100 &r0100() { return efd.Bloco_0().Registro0001().Registro0100(); }
    // Index 0 is the participant added by base(), which holds as long as the list was empty when
    // base() ran.
    TRegistro0150 &r0150() { return efd.Bloco_0().Registro0001().Registro0150.Items(0); }
    TRegistro0500 &r0500() { return efd.Bloco_0().Registro0001().Registro0500.Items(0); }
};

// Each failed check, by record and input, with its exact text; no OnError is assigned.
TEST_F(Componente, MensagensDosChecks)
{
    struct Caso
    {
        const char *nome;
        // Applied after base() and before the save. It receives the fixture itself, so it can
        // reach the records as well as the dates and the clock.
        std::function<void(Componente &)> muda;
        // The whole message, compared character for character. Where a delimiter was replaced, the
        // text quotes the value after the change, one space per character: "CLIENTE | UM" shows
        // three spaces between the words, and "AV\r\nPAULISTA" shows two.
        const char *msg;
    } casos[] = {
        {"0000 CNPJ", [](Componente &t) { t.r0000().CNPJ = "11222333000180"; }, "(0-0000) ENTIDADE: O CNPJ \"11222333000180\" digitado é inválido!"},
        {"0000 CPF", [](Componente &t) { t.r0000().CPF = "11144477736"; }, "(0-0000) ENTIDADE: O CPF \"11144477736\" digitado é inválido!"},
        {"0000 IE", [](Componente &t) { t.r0000().IE = "110042490115"; }, "(0-0000) ENTIDADE: A inscrição estadual \"110042490115\" digitada é inválida!"},
        {"0000 COD_MUN", [](Componente &t) { t.r0000().COD_MUN = 3550309; }, "(0-0000) ENTIDADE: O código do município \"3550309\" digitado é inválido!"},
        {"0005 CEP", [](Componente &t) { t.r0005().CEP = "20040020"; }, "(0-0005) COMPLEMENTO DA ENTIDADE \"EXEMPLO\": O CEP \"20040020\" digitada é inválido para a unidade de federação \"SP\"!"},
        {"0100 CPF", [](Componente &t) { t.r0100().CPF = "123"; }, "(0-0100) CONTADOR: CONTADOR EXEMPLO, o CPF \"123\" digitado é inválido!"},
        {"0100 CNPJ", [](Componente &t) { t.r0100().CNPJ = "11222333000182"; }, "(0-0100) CONTADOR: CONTADOR EXEMPLO, o CNPJ \"11222333000182\" digitado é inválido!"},
        {"0100 COD_MUN", [](Componente &t) { t.r0100().COD_MUN = 1234567; }, "(0-0100) CONTADOR: CONTADOR EXEMPLO, o código do município \"1234567\" digitado é inválido!"},
        {"0150 CNPJ", [](Componente &t) { t.r0150().CNPJ = "11222333000100"; }, "(0-0150) C00001-CLIENTE UM, o CNPJ \"11222333000100\" digitado é inválido!"},
        {"0150 CPF", [](Componente &t) { t.r0150().CPF = "11111111112"; }, "(0-0150) C00001-CLIENTE UM, o CPF \"11111111112\" digitado é inválido!"},
        {"0150 ENDERECO", [](Componente &t) { t.r0150().ENDERECO = ""; }, "(0-150) O Endereço do participante \"C00001 - CLIENTE UM - CPF/CNPJ 11222333000181\" é obrigatório!"},
        {"0500 natureza", [](Componente &t) { t.r0500().COD_NAT_CC = "06"; }, "(0-0500) O código da natureza da conta/grupo de contas \"06\" digitado é inválido!"},
        {"0500 indicador", [](Componente &t) { t.r0500().IND_CTA = "X"; }, "(0-0500) O indicador \"X\" do tipo de conta, deve ser informado  S ou A!"},
        {"0150 NOME with |", [](Componente &t) { t.r0150().NOME = "CLIENTE | UM"; }, "(0-0150) Campo NOME: o valor \"CLIENTE   UM\" contém o delimitador \"|\" ou quebra de linha, trocados por espaço!"},
        {"0005 line break", [](Componente &t) { t.r0005().ENDERECO = "AV\r\nPAULISTA"; }, "(0-0005) Campo ENDERECO: o valor \"AV  PAULISTA\" contém o delimitador \"|\" ou quebra de linha, trocados por espaço!"},
        {"period first day", [](Componente &t) { t.efd.setDT_INI(QDate(2017, 1, 2)); }, "CHECAGEM INICIAL: A data inicial deve corresponder ao primeiro dia do mês informado!"},
        {"period last day", [](Componente &t) { t.efd.setDT_FIN(QDate(2017, 1, 30)); }, "CHECAGEM INICIAL: A data final deve corresponder ao último dia do mês informado!"},
        {"period future", [](Componente &t) { t.efd.setClock([] { return QDate(2017, 1, 30); }); }, "CHECAGEM INICIAL: A data final \"31/01/2017\" não pode ser superior a data atual \"30/01/2017\"!"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        base();
        k.muda(*this);
        efd.SaveFileTXT();
        // Comparing with a list of one item also proves that the change set off no second message,
        // and that those of the previous case were dropped.
        EXPECT_EQ(efd.errosGeracao(), QStringList{QString::fromUtf8(k.msg)});
        // A failed check does not stop the generation: the file must exist and keep correct
        // counts, field numbers and line ends even with the bad value in it.
        confereEstrutura();
    }
    // The baseline itself passes every check.
    base();
    // Coming after the "period future" case, this also shows that base() undoes a changed clock.
    efd.SaveFileTXT();
    EXPECT_TRUE(efd.errosGeracao().isEmpty()) << efd.errosGeracao().join('\n').toStdString();
}

TEST_F(Componente, ChecksTambemVaoAoOnError)
{
    base();
    r0000().CNPJ = QStringLiteral("1");
    QStringList vistas;
    // The handler gets the same texts in the same order as errosGeracao(); it adds to the list and
    // does not replace it.
    efd.setOnError([&](const QString &m) { vistas << m; });
    efd.SaveFileTXT();
    EXPECT_EQ(vistas, efd.errosGeracao());
    EXPECT_EQ(vistas.size(), 1);
}

TEST_F(Componente, BarraNoNomeViraEspacoEOArquivoFicaIntegro)
{
    base();
    r0150().NOME = QStringLiteral("A|B\nC");
    efd.SaveFileTXT();
    // Bar and line feed each become one space, so "A|B\nC" is written "A B C" and the record keeps
    // its 13 fields. value(0) gives an empty string when no 0150 line was written, which shows as
    // a mismatch and not as a crash.
    EXPECT_EQ(linhasDe("|0150|").value(0), "|0150|C00001|A B C|1058|11222333000181|||3304557||RUA A||||");
    confereEstrutura();
}

TEST_F(Componente, PeriodoEncerradoHojePassaAmanhaNao)
{
    periodo(2017, 1);
    // Boundary of the future check: a final date equal to today (31/01 against 31/01) is accepted,
    // and one day later than today (31/01 against 30/01) is reported. No register data is filled
    // here, so the test searches the joined text and ignores other messages.
    efd.setClock([] { return QDate(2017, 1, 31); });
    efd.SaveFileTXT();
    EXPECT_FALSE(efd.errosGeracao().join('\n').contains("superior a data atual"));
    // The layout version set by periodo() lives in record 0000, so the period is set again before
    // the second save.
    periodo(2017, 1);
    efd.setClock([] { return QDate(2017, 1, 30); });
    efd.SaveFileTXT();
    EXPECT_TRUE(efd.errosGeracao().join('\n').contains("superior a data atual"));
}

TEST_F(Componente, PeriodoDoisAtrintaReportaEGrava)
{
    efd.setDT_INI(QDate(2017, 1, 2));
    efd.setDT_FIN(QDate(2017, 1, 30));
    efd.SaveFileTXT();
    EXPECT_TRUE(efd.errosGeracao().contains(
        QString::fromUtf8("CHECAGEM INICIAL: A data inicial deve corresponder ao primeiro dia do mês informado!")));
    EXPECT_TRUE(efd.errosGeracao().contains(
        QString::fromUtf8("CHECAGEM INICIAL: A data final deve corresponder ao último dia do mês informado!")));
    // The two date errors are reported together and the file still comes out. An empty file
    // without block B has 41 lines: 17 for 0000 and the opening and closing of eight blocks, then
    // 9001, 21 lines of 9900, 9990 and 9999.
    EXPECT_EQ(linhas().size(), 41);
}

TEST_F(Componente, ErrosDeInicio)
{
    // An earlier file with known content, to show that a refused start does not touch it.
    QFile antigo(dir.filePath("SPED.TXT"));
    ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
    antigo.write("antigo");
    antigo.close();
    // The cases share one component and run in this order: the first needs a start date that was
    // never set, the second sets it and clears the end date, and the third sets both and blanks
    // the name.
    struct Caso
    {
        const char *nome;
        std::function<void(TVURiSPEDFiscal &)> prepara;
        const char *msg;
    } casos[] = {
        {"no start", [](TVURiSPEDFiscal &e) { e.setDT_FIN(QDate(2017, 1, 31)); }, "Informe a data inicial das informações contidas no arquivo!"},
        {"no end", [](TVURiSPEDFiscal &e) { e.setDT_INI(QDate(2017, 1, 1)); e.setDT_FIN(QDate()); }, "Informe a data final das informações contidas no arquivo!"},
        {"no name", [](TVURiSPEDFiscal &e) { e.setDT_INI(QDate(2017, 1, 1)); e.setDT_FIN(QDate(2017, 1, 31)); e.setArquivo(" "); }, "Caminho ou nome do arquivo não informado!"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        k.prepara(efd);
        try {
            efd.SaveFileTXT();
            // ADD_FAILURE records the failure and goes on, so the file is still compared and the
            // remaining cases run; FAIL would leave the test.
            ADD_FAILURE() << "no exception";
        } catch (const EVURiSPEDFiscalException &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(k.msg));
        }
        EXPECT_EQ(bytes(), QByteArray("antigo"));
    }
    // Hidden files are listed too, so a temporary file left by a refused start would raise the
    // count above 1.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    TVURiSPEDFiscal outro;
    try {
        outro.WriteBloco_0();
        FAIL();
    } catch (const EVURiSPEDFiscalException &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Métodos \"IniciaGeracao\" não foi executado"));
    }
}

// A generation that fails midway leaves the earlier file untouched and no temporary file.
TEST_F(Componente, FalhaNaGravacaoPreservaArquivoAnterior)
{
    base();
    efd.SaveFileTXT();
    const QByteArray anterior = bytes();
    // bytes() returns an empty array when the file cannot be read; without this check, two failed
    // reads would later compare as equal.
    ASSERT_FALSE(anterior.isEmpty());

    struct Caso
    {
        const char *nome;
        std::function<void(Componente &)> sabota;
    } casos[] = {
        {"non-numeric rate", [](Componente &t) {
             // ALIQ_ICMS accepts text as well as numbers on assignment, so the bad value shows up
             // during the save, when block 0 is already being written.
             t.efd.Bloco_0().Registro0001().Registro0200.Items(0).ALIQ_ICMS = QStringLiteral("abc");
         }},
        // The temporary file turns into a folder after the first lines: the next append fails.
        {"file error", [](Componente &t) {
             // With two lines per flush, the temporary file already exists on disk when 0200 is
             // reached. At the default of 1000 these few lines would still be in memory and there
             // would be nothing to replace.
             t.efd.setLinhasBuffer(2);
             t.efd.EventsBloco_0().OnBeforeWriteRegistro0200 = [&t](QString &) {
                 // The temporary file's name is not known here, so it is found as whatever is not
                 // SPED.TXT.
                 for (const QString &n : QDir(t.dir.path()).entryList(QDir::Files | QDir::Hidden))
                     if (n != QLatin1String("SPED.TXT")) {
                         QFile::remove(t.dir.filePath(n));
                         // A folder of the same name cannot be opened for writing, which makes the
                         // next flush fail.
                         QDir(t.dir.path()).mkdir(n);
                     }
             };
         }},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        base();
        k.sabota(*this);
        EXPECT_ANY_THROW(efd.SaveFileTXT());
        EXPECT_EQ(bytes(), anterior);
        // Folders are listed as well, because the "file error" case leaves the one it created
        // itself. That case is therefore excused from the check for leftovers below.
        QStringList sobras = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
        sobras.removeAll("SPED.TXT");
        for (const QString &s : sobras)
            QDir(dir.filePath(s)).removeRecursively();
        EXPECT_TRUE(sobras.isEmpty() || std::string(k.nome) == "file error") << sobras.join(',').toStdString();
        // Records were cleared and the component is ready for the next generation.
        EXPECT_EQ(efd.Bloco_0().Registro0001().Registro0200.Count(), 0);
        // Left in place, the handler would fire in any later generation that has a 0200 record.
        // The buffer goes back to its default of 1000.
        efd.EventsBloco_0().OnBeforeWriteRegistro0200 = nullptr;
        efd.setLinhasBuffer(1000);
    }
    // Nothing is filled this time, so a record surviving from the failed runs would push the count
    // above the 41 lines of an empty file.
    periodo(2017, 1);
    efd.SaveFileTXT();
    EXPECT_EQ(linhas().size(), 41);
}

TEST_F(Componente, CaminhoENome)
{
    TVURiSPEDFiscal e;
    EXPECT_EQ(e.Path(), Paths::programDir() + "/");
    EXPECT_EQ(e.About(), "VURiSpedFiscal Ver: 1.02");
    EXPECT_EQ(e.LinhasBuffer(), 1000);
    EXPECT_EQ(e.Delimitador(), "|");
    EXPECT_EQ(e.CurMascara(), "#0.00");
    EXPECT_TRUE(e.TrimString());
    // The path is trimmed and ends in exactly one slash, whether or not the caller gave one. A
    // file name that carries a folder, as below, is split between Path() and Arquivo().
    e.setPath(" /tmp/x ");
    EXPECT_EQ(e.Path(), "/tmp/x/");
    e.setPath("/tmp/y/");
    EXPECT_EQ(e.Path(), "/tmp/y/");
    e.setArquivo("/srv/sped/EFD.TXT");
    EXPECT_EQ(e.Arquivo(), "EFD.TXT");
    EXPECT_EQ(e.Path(), "/srv/sped/");
    e.setPath("/tmp/z");
    e.setArquivo("EFD.TXT");   // the same name: nothing changes
    EXPECT_EQ(e.Path(), "/tmp/z/");
    // Returns the exception's text, or an empty string when nothing was thrown, so a missing
    // exception appears as a text mismatch.
    auto mensagem = [](const std::function<void()> &f) {
        try {
            f();
        } catch (const EVURiSPEDFiscalException &ex) {
            return ex.Message();
        }
        return QString();
    };
    EXPECT_EQ(mensagem([&] { e.setPath(""); }), QString::fromUtf8("Campo não pode ser vazio!"));
    EXPECT_EQ(mensagem([&] { e.setDelimitador(""); }), QString::fromUtf8("Campo não pode ser vazio!"));
    EXPECT_EQ(mensagem([&] { e.setCurMascara(""); }),
              QString::fromUtf8("Campo não pode ser vazio! Para deixar sem mascara digite #"));
    // A refused value leaves the previous one in force.
    EXPECT_EQ(e.Path(), "/tmp/z/");
    EXPECT_EQ(e.CurMascara(), "#0.00");
    e.setLinhasBuffer(-5);
    EXPECT_EQ(e.LinhasBuffer(), 0);
}

// The money mask of the component reaches every block; "#" writes implied decimals.
TEST_F(Componente, MascaraDaComponente)
{
    base();
    efd.setCurMascara("#0.000");
    efd.Bloco_0().Registro0001().Registro0200.Items(0).ALIQ_ICMS = 18.0;
    efd.SaveFileTXT();
    // The line starts with a bar, so section 0 is empty and section n is field n; field 12 is the
    // rate. Three decimals in the mask turn 18.0 into "18,000", with a decimal comma.
    EXPECT_EQ(linhasDe("|0200|").value(0).section('|', 12, 12), "18,000");
}

} // namespace
