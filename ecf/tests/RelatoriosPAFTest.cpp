/*
 * Compares the management reports of the fiscal application line by line: payment means, DAVs,
 * program identification and configuration parameters. The fixture builds the component over a
 * recording driver 48 columns wide; a test fills the data objects, calls one report method, and
 * reads the lines back with impresso. They are captured before tag translation, so rules and bold
 * text still appear as tags. The helpers sp, pt and ts build runs of spaces, dots and dashes, so
 * the column widths in the expected text can be added up.
 */
#include "ecf/VURiECF.h"
#include "ecf/VURiECFIdentificacaoPAF.h"
#include "ecf/doubles/RecordingECFDriver.h"

#include <gtest/gtest.h>

namespace {

// The reports' lines as handed to the driver's whole-report printing (tags not yet translated),
// at 48 columns.
struct RelatoriosPAF : ::testing::Test
{
    TVURiECF ecf;
    RecordingECFDriver *drv = nullptr;

    // The factory must be registered before setModelo, which builds the driver and so gives drv
    // its value.
    RelatoriosPAF()
    {
        ecf.setFabricaDriver(TVURiECFModelo::ecfDaruma, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            // All widths in the expected lines follow from these 48 columns, so changing the
            // number means recalculating them.
            d->setColunas(48);
            drv = d.get();
            return d;
        });
        ecf.setModelo(TVURiECFModelo::ecfDaruma);
        // Keeps the component from showing messages while the tests run.
        ecf.setExibeMensagem(false);
    }
    // Requires exactly one printed report since the recordings were last cleared, so a test that
    // prints several must call limpa between them.
    QStringList impresso() const
    {
        EXPECT_EQ(drv->conta(QStringLiteral("ImprimeViasRelatorioGerencial")), 1);
        // The first argument holds the lines and the second the number of copies. value is used in
        // place of at, so a missing call is reported as a failed check and not as an access out of
        // range.
        const QVariantList a = drv->args(QStringLiteral("ImprimeViasRelatorioGerencial"));
        EXPECT_EQ(a.value(1).toInt(), 1); // one copy
        return a.value(0).toStringList();
    }
    // The index of the management report that was opened, as the driver received it.
    int indiceAberto() const { return drv->args(QStringLiteral("AbreRelatorioGerencial")).value(0).toInt(); }
    static QString sp(int n) { return QString(n, QLatin1Char(' ')); }
    static QString pt(int n) { return QString(n, QLatin1Char('.')); }
    static QString ts(int n) { return QString(n, QLatin1Char('-')); }
    // Compared line by line so a failure names the line.
    static void confere(const QStringList &obtido, const QStringList &esperado)
    {
        // Stops at the shorter list, so a missing or extra line does not cause an access out of
        // range; the sizes are compared afterwards.
        for (int i = 0; i < qMin(obtido.size(), esperado.size()); ++i)
            EXPECT_EQ(obtido.at(i), esperado.at(i)) << "linha " << i;
        EXPECT_EQ(obtido.size(), esperado.size());
    }
};

// Adds one payment to the list, which keeps it; the returned pointer is a convenience for the
// caller. With the default invalid date the Data field is left as New made it, which is how the
// tests obtain an undated payment.
TVURiECFFormaPagamento *forma(TVURiECFFormasPagamento &l, const char *desc, const char *tipo, double total,
                              QDate data = {})
{
    auto *f = l.New();
    f->Descricao = QString::fromUtf8(desc);
    f->TipoDoc = QString::fromUtf8(tipo);
    f->Total = total;
    if (data.isValid())
        f->Data = QDateTime(data, QTime(0, 0));
    return f;
}

// These tags stand for a full rule across the paper, double or single; the report passes them on
// and leaves the drawing to the driver's side.
const QString dupla = QStringLiteral("</linha_dupla>");
const QString simples = QStringLiteral("</linha_simples>");

} // namespace

// The payments are grouped by day, then by description and document type, with a sub-total per day
// and a closing summary per description. Day 1 gives 1.234,50 + 8,00 + 100,00 = 1.342,50; with
// 50,00 undated and 10,00 on day 2 the total is 1.402,50.
TEST_F(RelatoriosPAF, MeiosDePagamentoDeDoisDiasEUmSemData)
{
    const QDate d1(2026, 3, 1), d2(2026, 3, 2);
    TVURiECFFormasPagamento fp;
    // The entries are added out of order, later day first, so the expected lines depend on the
    // report's own sorting.
    forma(fp, "DINHEIRO", "CF", 10, d2);
    forma(fp, "CARTAO", "CF", 1234.5, d1);
    forma(fp, "DINHEIRO", "CF", 5.25, d1);
    forma(fp, "DINHEIRO", "cf", 2.75, d1); // same type, other case: one entry of 8,00
    forma(fp, "DINHEIRO", "Comprov. Nao Fiscal", 100, d1);
    // The "<" in a description must be printed and not start a tag, so it goes out as <lt>.
    // Padding follows the printed width: CHEQUE<n> is 9 characters and gets 6 spaces in the column
    // of 15, although the escaped text is longer.
    forma(fp, "CHEQUE<n>", "CF", 50); // no date

    ecf.PafMF_RelMeiosPagamento(fp, QStringLiteral("PERIODO"), 0);

    EXPECT_EQ(indiceAberto(), 0);
    const QString cabec = QStringLiteral("Identificação   Tipo                    Valor R$");
    // The columns are 15, 19 and 12 wide with a space between them: 15 + 1 + 19 + 1 + 12 = 48.
    const QString regua = ts(15) + QLatin1Char(' ') + ts(19) + QLatin1Char(' ') + ts(12);
    // Centred by hand: seven letters leave 41 spaces, and the odd one goes to the right.
    const QString titulo = sp(20) + QStringLiteral("PERIODO") + sp(21);
    // Amounts are aligned to the right edge. In the sub-total line the label takes 9 columns, the
    // gap 27 and the amount 12. In the summary the description has 27 columns and the amount 20,
    // so DINHEIRO shows 10,00 + 5,25 + 2,75 + 100,00 = 118,00.
    confere(impresso(), {
        QString(), dupla, QStringLiteral("<ce>MEIOS DE PAGAMENTO</ce>"), dupla, QString(),
        titulo,
        // The undated payment closes a sub-total of its own before the first day.
        QStringLiteral("CHEQUE<lt>n>") + sp(6) + QStringLiteral(" CF") + sp(17) + QLatin1Char(' ') + sp(7) + QStringLiteral("50,00"),
        simples, QStringLiteral("Sub-Total") + sp(27) + sp(7) + QStringLiteral("50,00"), QString(), QString(),
        QString(), QStringLiteral("<n>DATA DE ACUMULAÇÃO: 01/03/2026</n>"), cabec, regua,
        QStringLiteral("CARTAO") + sp(9) + QStringLiteral(" CF") + sp(17) + QLatin1Char(' ') + sp(4) + QStringLiteral("1.234,50"),
        QStringLiteral("DINHEIRO") + sp(7) + QStringLiteral(" CF") + sp(17) + QLatin1Char(' ') + sp(8) + QStringLiteral("8,00"),
        QStringLiteral("DINHEIRO") + sp(7) + QStringLiteral(" Comprov. Nao Fiscal ") + sp(6) + QStringLiteral("100,00"),
        simples, QStringLiteral("Sub-Total") + sp(27) + sp(4) + QStringLiteral("1.342,50"), QString(), QString(),
        QString(), QStringLiteral("<n>DATA DE ACUMULAÇÃO: 02/03/2026</n>"), cabec, regua,
        QStringLiteral("DINHEIRO") + sp(7) + QStringLiteral(" CF") + sp(17) + QLatin1Char(' ') + sp(7) + QStringLiteral("10,00"),
        simples, QStringLiteral("Sub-Total") + sp(27) + sp(7) + QStringLiteral("10,00"), QString(), QString(),
        QString(), sp(18) + QStringLiteral("TOTAL GERAL") + sp(19), titulo, QString(),
        QStringLiteral("Identificação                           Valor R$"), ts(27) + QLatin1Char(' ') + ts(20),
        // One line per description, across days and document types.
        QStringLiteral("CARTAO") + sp(21) + QLatin1Char(' ') + sp(12) + QStringLiteral("1.234,50"),
        QStringLiteral("CHEQUE<lt>n>") + sp(18) + QLatin1Char(' ') + sp(15) + QStringLiteral("50,00"),
        QStringLiteral("DINHEIRO") + sp(19) + QLatin1Char(' ') + sp(14) + QStringLiteral("118,00"),
        simples, QStringLiteral("TOTAL") + sp(16) + sp(19) + QStringLiteral("1.402,50"), QString(),
    });
    // The caller's list is left sorted: undated first, then by day and description.
    ASSERT_EQ(fp.Count(), 6);
    // The list still has its six entries: the two cash payments of day 1 were merged for printing
    // only, and the stored text keeps its plain "<".
    EXPECT_EQ(fp[0]->Descricao, QStringLiteral("CHEQUE<n>"));
    EXPECT_EQ(fp[1]->Descricao, QStringLiteral("CARTAO"));
    EXPECT_EQ(fp[5]->Data.date(), d2);
    EXPECT_EQ(drv->conta(QStringLiteral("FechaRelatorio")), 2); // the one before opening, and the closing
}

// An empty list still prints a sub-total and a total of 0,00. With this call there is no heading
// block, and a period made of spaces counts as none, so the title line is missing in both places.
TEST_F(RelatoriosPAF, MeiosDePagamentoSemFormasComIndice)
{
    TVURiECFFormasPagamento fp;
    // A report index other than zero is passed on unchanged to the opening command.
    ecf.PafMF_RelMeiosPagamento(fp, QStringLiteral("   "), 3);
    EXPECT_EQ(indiceAberto(), 3);
    confere(impresso(), {
        QString(),
        simples, QStringLiteral("Sub-Total") + sp(27) + sp(8) + QStringLiteral("0,00"), QString(), QString(),
        QString(), sp(18) + QStringLiteral("TOTAL GERAL") + sp(19), QString(),
        QStringLiteral("Identificação                           Valor R$"), ts(27) + QLatin1Char(' ') + ts(20),
        simples, QStringLiteral("TOTAL") + sp(16) + sp(23) + QStringLiteral("0,00"), QString(),
    });
}

// Each DAV takes two lines and a blank one: number and title first, then date, both receipt
// numbers and the amount.
TEST_F(RelatoriosPAF, DAVsEmitidos)
{
    TVURiECFDAVs davs;
    // The DAV that must be printed last is added first, so the order of the lines comes from the
    // sort.
    auto *b = davs.New();
    b->Numero = QStringLiteral("9");
    b->Titulo = QStringLiteral("PEDIDO <n>");
    b->Valor = 7;
    b->DtEmissao = QDateTime(QDate(2026, 3, 5), QTime(16, 0));
    b->COO_Dav = 123456;
    b->COO_Cupom = 60;
    auto *a = davs.New();
    // This number fills its column of 13 exactly, while the "9" above is shorter and is printed
    // behind twelve spaces.
    a->Numero = QStringLiteral("0000000000010");
    // Longer than its column: 48 - 13 - 1 leaves 34 characters, so the title is cut after CONSTR.
    a->Titulo = QStringLiteral("ORCAMENTO DE MATERIAIS PARA CONSTRUCAO X");
    a->Valor = 1234.5;
    a->DtEmissao = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
    // COO_Cupom is not set here, and the report shows it as 000000.
    a->COO_Dav = 58;

    ecf.PafMF_RelDAVEmitidos(davs, QStringLiteral("MARCO"), 0);

    EXPECT_EQ(indiceAberto(), 0);
    // The second line adds up to 48 as well: 10 for the date, 6 for each receipt number, three
    // spaces, "R$ " and 20 for the amount. Receipt number 58 is filled with zeros to 000058, and
    // MARCO is centred with the odd space on the right.
    confere(impresso(), {
        QString(), dupla, QStringLiteral("<ce>DAV EMITIDOS</ce>"), dupla, QString(),
        sp(21) + QStringLiteral("MARCO") + sp(22), QString(),
        QStringLiteral("NUMERO  TITULO  EMISSAO COO_DAV COO_CUP VL.TOTAL"), simples,
        QStringLiteral("0000000000010 ORCAMENTO DE MATERIAIS PARA CONSTR"),
        QStringLiteral("05/03/2026 000058 000000 R$ ") + sp(12) + QStringLiteral("1.234,50"),
        QString(),
        sp(12) + QStringLiteral("9 PEDIDO <lt>n>") + sp(24),
        QStringLiteral("05/03/2026 123456 000060 R$ ") + sp(16) + QStringLiteral("7,00"),
        QString(),
        simples, QStringLiteral("2 DAV listado(s)"),
    });
    // Sorted in the caller's list by day and number as text.
    EXPECT_EQ(davs[0]->Numero, QStringLiteral("0000000000010"));
}

// With no DAVs the column titles are followed by two rules in a row, as nothing comes between the
// opening and the closing one. No heading block is printed, and an empty period gives no title
// line.
TEST_F(RelatoriosPAF, NenhumDAVEmitido)
{
    TVURiECFDAVs davs;
    ecf.PafMF_RelDAVEmitidos(davs, QString(), 2);
    EXPECT_EQ(indiceAberto(), 2);
    confere(impresso(), {
        QString(), QStringLiteral("NUMERO  TITULO  EMISSAO COO_DAV COO_CUP VL.TOTAL"), simples, simples,
        QStringLiteral("0 DAV listado(s)"),
    });
}

// The identification report turns one data object into fixed sections. Some fields are filled here
// just to prove that they stay off the paper, and others to show how their text is changed on the
// way.
TEST_F(RelatoriosPAF, IdentificacaoDoPaf)
{
    TVURiECFIdentificacaoPAF id;
    id.NumeroLaudo = QStringLiteral("ABC0012026");
    id.DataLaudo = QDateTime(QDate(2026, 3, 5), QTime(11, 30));
    // Not printed, and neither are the e-mail and the IE filled in below; the exact comparison
    // would reveal them.
    id.NumeroCredencimento = QStringLiteral("NAO SAI");
    id.VersaoER = QStringLiteral("02.06");
    // The punctuation is gone in the report, which shows 12345678000195.
    id.Empresa.setCNPJ(QStringLiteral("12.345.678/0001-95"));
    // Data is not allowed to switch on bold: the "<" is escaped, while the ">" can stay because it
    // opens nothing.
    id.Empresa.RazaoSocial = QStringLiteral("Palmetra <b>Sistemas");
    id.Empresa.Endereco = QStringLiteral("Rua A, 10");
    id.Empresa.Cidade = QStringLiteral("Recife");
    id.Empresa.Uf = QStringLiteral("PE");
    id.Empresa.Cep = QStringLiteral("50000-000");
    id.Empresa.Telefone = QStringLiteral("(81) 3333-4444");
    id.Empresa.Contato = QStringLiteral("Ana");
    id.Empresa.Email = QStringLiteral("nao@sai");
    id.Empresa.setIE(QStringLiteral("ISENTO"));
    id.Paf.Nome = QStringLiteral("Palmetra");
    id.Paf.setVersao(QStringLiteral("16.0"));
    id.Paf.PrincipalExe.setNome(QStringLiteral("Palmetra.exe"));
    // Hashes come out in capitals, here and in the file lists, whichever case was stored.
    id.Paf.PrincipalExe.setMD5(QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Of a path, the file name alone is printed. One entry uses backslashes and the other forward
    // slashes, so both separators have to be recognised, whatever system the test runs on.
    id.OutrosArquivos.Add(QStringLiteral("C:\\Palmetra\\libvuri.dll"));
    id.OutrosArquivos[0]->setMD5(QString(32, QLatin1Char('a')));
    id.OutrosArquivos.Add(QStringLiteral("/opt/palmetra/dados<n>.fdb"));
    id.OutrosArquivos[1]->setMD5(QString(32, QLatin1Char('B')));
    id.ArquivoListaAutenticados.setNome(QStringLiteral("C:\\Palmetra\\ArqMD5.txt"));
    id.ArquivoListaAutenticados.setMD5(QString(32, QLatin1Char('C')));
    id.ECFsAutorizados.New()->NumeroSerie = QStringLiteral("XY000067890A");
    // This serial number has 20 characters and the one before it 12; both are printed whole,
    // without padding or cutting.
    id.ECFsAutorizados.New()->NumeroSerie = QStringLiteral("BE091210100011223344");

    ecf.PafMF_RelIdentificacaoPafECF(&id, 0);

    EXPECT_EQ(indiceAberto(), 0);
    // Dates appear without their time, so 11:30 is not seen. Each file takes its name, its hash
    // and a blank line, and the list of other files ends with one more blank line.
    confere(impresso(), {
        QString(), dupla, QStringLiteral("<ce>IDENTIFICACAO DO PAF-ECF</ce>"), dupla, QString(),
        dupla, QStringLiteral("LAUDO NUMERO: <n>ABC0012026</n>"), QStringLiteral("EMISSÃO DO LAUDO: <n>05/03/2026</n>"),
        dupla, QString(),
        QStringLiteral("<n>EMPRESA DESENVOLVEDORA</n>"), simples,
        QStringLiteral("CNPJ........: 12345678000195"),
        QStringLiteral("Razao Social: Palmetra <lt>b>Sistemas"),
        QStringLiteral("Endereco....: Rua A, 10"),
        QStringLiteral("Cidade/UF...: Recife/PE"),
        QStringLiteral("CEP.........: 50000-000"),
        QStringLiteral("Telefone....: (81) 3333-4444"),
        QStringLiteral("Contato.....: Ana"),
        QString(),
        QStringLiteral("<n>IDENTIFICACAO DO PAF-ECF</n>"), simples,
        QStringLiteral("Nome Comerc.: Palmetra"),
        QStringLiteral("Versao......: 16.0"),
        QStringLiteral("Princ. Exec.: Palmetra.exe"),
        QStringLiteral("MD-5........: 0123456789ABCDEF0123456789ABCDEF"),
        QString(),
        QStringLiteral("<n>OUTROS ARQUIVOS UTILIZADOS</n>"), simples,
        QStringLiteral("libvuri.dll"), QStringLiteral("MD-5: ") + QString(32, QLatin1Char('A')), QString(),
        QStringLiteral("dados<lt>n>.fdb"), QStringLiteral("MD-5: ") + QString(32, QLatin1Char('B')), QString(),
        QString(),
        QStringLiteral("<n>ARQ. LISTA AUTENTICADOS</n>"), simples,
        QStringLiteral("ArqMD5.txt"), QStringLiteral("MD-5: ") + QString(32, QLatin1Char('C')), QString(),
        QStringLiteral("<n>VERSAO ER-PAF-ECF</n>"), simples, QStringLiteral("ER-PAF-ECF..: 02.06"), QString(),
        QStringLiteral("<n>ECFS AUTORIZADOS</n>"), simples,
        QStringLiteral("XY000067890A"), QStringLiteral("BE091210100011223344"),
    });
}

// A null object is refused with an exception before the report is opened, so no paper is used for
// half a report.
TEST_F(RelatoriosPAF, SemObjetoNadaEhImpresso)
{
    // Drops what the set-up may have recorded, so that the last check speaks for these two calls
    // alone.
    drv->limpa();
    try {
        ecf.PafMF_RelIdentificacaoPafECF(nullptr, 1);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("IdentificacaoPaf não informado"));
    }
    try {
        // The cast chooses the overload that takes the object, as another one takes a profile
        // name.
        ecf.PafMF_RelParametrosConfiguracao(static_cast<const TVURiECFInfoPaf *>(nullptr), 1);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Parâmetros de configuração do Paf-ECF não informados"));
    }
    // Not one command may have reached the driver, not even a state reading.
    EXPECT_TRUE(drv->chamadas().isEmpty());
}

// The parameters report prints fixed requirement texts, with the object's fields deciding the
// texts at the top and the S or N at the end of the flag lines.
TEST_F(RelatoriosPAF, ParametrosDeConfiguracao)
{
    TVURiECFInfoPaf p;
    p.Nome = QStringLiteral("Palmetra");
    p.setVersao(QStringLiteral("16.0.1"));
    p.Linguagem = QStringLiteral("C++");
    p.SistemaOperacional = QStringLiteral("Linux");
    p.BancoDados = QStringLiteral("Firebird");
    p.TipoFuncionamento = TVURiPAFTipoFuncionamento::tpfEmRede;
    p.TipoDesenvolvimento = TVURiPAFTipoDesenvolvimento::tpdExclusivoTerceirizado;
    p.IntegracaoPAFECF = TVURiPAFTipoIntegracao::tpiNaoIntegra;
    // These six fields account for the six lines expected with S; the remaining flags keep their
    // default and print N.
    p.RealizaPreVenda = p.RealizaDAVECF = p.BarSimilarBalanca = p.IntegradoComBombas = p.MinasLegal = p.TrocoEmCartao = true;
    p.BarSimilarECFComum = p.TransportePassageiro = true; // not printed

    ecf.PafMF_RelParametrosConfiguracao(&p, 4);

    EXPECT_EQ(indiceAberto(), 4);
    // S and N build the last line of an item: text, dots, then the colon and the letter. Text and
    // dots make 45 columns, so the answers line up at column 48; "conforme definido no inciso II
    // do art. 1º" has 41 characters and therefore needs 4 dots.
    auto S = [](const char *texto, int pontos) { return QString::fromUtf8(texto) + pt(pontos) + QStringLiteral(": S"); };
    auto N = [](const char *texto, int pontos) { return QString::fromUtf8(texto) + pt(pontos) + QStringLiteral(": N"); };
    // Kept in a variable because the same lines are compared here and counted again below.
    const QStringList linhas = impresso();
    // The heading is printed here although the index is 4. The identification lines use their own
    // grid: label and dots fill 23 columns before the colon, as in "Versão" with 17 dots. Items
    // too long for one line carry their answer on the last one.
    confere(linhas, {
        dupla, QStringLiteral("<ce>PARÂMETROS DE CONFIGURAÇÃO</ce>"), dupla, QString(),
        QStringLiteral("Todas as parametrizações relacionadas neste"),
        QStringLiteral("relatório são de configuração inacessível ao"),
        QStringLiteral("usuário do PAF-ECF."),
        QStringLiteral("A ativação ou não destes parâmetros é"),
        QStringLiteral("determinada pela unidade federada e somente pode"),
        QStringLiteral("ser feita pela intervenção da empresa"),
        QStringLiteral("desenvolvedora do PAF-ECF."),
        QString(),
        QStringLiteral("<n>IDENTIFICAÇÃO E CARACTERISTICAS DO</n>"), QStringLiteral("<n>PROGRAMA APLICATIVO FISCAL</n>"), simples,
        QStringLiteral("Nome Comercial") + pt(9) + QStringLiteral(": Palmetra"),
        QStringLiteral("Versão") + pt(17) + QStringLiteral(": 16.0.1"),
        QStringLiteral("Ling. Programação") + pt(6) + QStringLiteral(": C++"),
        QStringLiteral("Sist. Operacional") + pt(6) + QStringLiteral(": Linux"),
        QStringLiteral("Banco de Dados.") + pt(8) + QStringLiteral(": Firebird"),
        QString(),
        QStringLiteral("<n>FUNCIONALIDADES</n>"), simples,
        QStringLiteral("Tipo de Funcionamento") + pt(2) + QStringLiteral(": Em Rede"),
        QStringLiteral("Tipo de Desenvolvimento: Exclusivo-Terceirizado"),
        QStringLiteral("Integração com PAF-ECF.: Não Integrado"),
        QString(),
        QStringLiteral("<n>PARÂMETROS PARA NÃO CONCOMITÂNCIA</n>"), simples, QStringLiteral("<n>Req IV</n>"),
        QStringLiteral("ITEM 2: Realiza registros de pré-venda"), S("conforme definido no inciso II do art. 1º", 4),
        QStringLiteral("ITEM 3: Emitir DAV, impresso em equip. não"), N("fiscal, conf. defin. no inciso III do art.1º", 1),
        QStringLiteral("ITEM 4: Emite DAV, impresso no ECF, como"), QStringLiteral("Relat. Ger.,conforme defin. no inciso"),
        S("III do art.1º", 32),
        QStringLiteral("ITEM 6: Registro de lançamento de mesa ou"), N("conta de cliente", 29),
        QStringLiteral("<n>Req VI</n>"), QStringLiteral("ITEM 2: imprime o DAV conforme o modelo"), N("constante no Anexo II", 24),
        QString(),
        QStringLiteral("<n>OFICINA DE CONSERTO</n>"), simples, QStringLiteral("<n>Req. XLI</n>"),
        N("ITEM 1: Emite DAV-OS para serviços", 11), QString(),
        QStringLiteral("<n>APLICAÇÕES ESPECIAIS</n>"), simples, QStringLiteral("<n>Req. VII</n>"),
        QStringLiteral("ITEM 20: Tabela de Indice Técnico"), N("de Producao", 34),
        QStringLiteral("<n>Req. XXXVII</n>"), N("ITEM 1: Bar,Restaurante e Similares", 10),
        QStringLiteral("<n>Req. XXXVIII-A</n>"), S("ITEM 1: Bar,Restaurante e Similar c/ balança", 1),
        QStringLiteral("<n>Req. XXXIX</n>"), QStringLiteral("ITEM 1: Usa impressora não fiscal no ambiente"),
        N("ambiente de produção", 25),
        QStringLiteral("<n>Req. XL</n>"), QStringLiteral("ITENS 1 e 2: Imprime DAV descriminando a"), N("fórmula manipulada", 27),
        QString(),
        QStringLiteral("<n>REVENDA COMBUSTÍVEL</n>"), simples, QStringLiteral("<n>Req. XXXII</n>"),
        QStringLiteral("ITEM 1: Acumula por dia, o volume de cada"), N("combustível", 34),
        QStringLiteral("ITEM 2: Armazena os encerrantes inicial"), N("e final a cada abastecimento", 17),
        QStringLiteral("<n>REQ XXXIII</n>"), QStringLiteral("ITENS 1 e 2: Emite controle de encerrantes"),
        N("após a Redução Z e Leitura X", 17),
        QStringLiteral("<n>REQ XXXV</n>"), S("ITEM 1: PAF integrado com bombas", 13),
        QStringLiteral("ITEM 3: Cria um abastecimento em caso de"), N("divergência de encerrantes", 19),
        QStringLiteral("<n>Requisito XXXVI-A</n>"), QStringLiteral("ITEM 1: impede registro venda com valor"),
        N("zerado ou negativo", 27),
        QStringLiteral("<n>REQ XXXVI-B</n>"), QStringLiteral("ITENS 1, 2, 3 e 4: possui cadastro da(s)"),
        N("placa(s) da(s) bomba(s)", 22),
        QString(),
        QStringLiteral("<n>CRITÉRIOS POR UNIDADE FEDERADA</n>"), simples, QStringLiteral("<n>Req. XVII</n>"),
        QStringLiteral("ITEM 1 alinea b: emissão de documento"), N("fiscal por PED", 31),
        QStringLiteral("<n>REQ XVIII</n>"), QStringLiteral("ITEM 1 - Tela de Consulta de Produtos"),
        N("Alinea a: Totalização dos valores da lista", 3), N("Alinea b: Transf. das info em Pré-venda", 6),
        N("Alinea c: Transf. das info em DAV", 12),
        QStringLiteral("<n>REQ. XXII</n>"), N("ITEM 7 Alinea b: Recompõe valor GT", 11), N("ITEM 8 Recompõe Número Série", 17),
        QStringLiteral("<n>Req. VIII-A</n>"), S("ITEM 2 : MINAS LEGAL", 25), N("ITEM 2A: CUPOM MANIA", 25),
        N("ITEM 2B: NOTA LEGAL", 26), N("ITEM 2C: PARAIBA LEGAL", 23),
        QStringLiteral("<n>REQUISITO XIV</n>"), S("ITEM 4: TROCO EM CARTÃO", 22),
        QString(),
    });
    // A second check that does not depend on the dots counted by hand above: it finds the flag
    // lines by their ending.
    int flags = 0;
    for (const QString &l : linhas)
        if (l.endsWith(QLatin1String(": S")) || l.endsWith(QLatin1String(": N"))) {
            // Accented letters count as one column each, since the size is in characters and not
            // in UTF-8 bytes.
            EXPECT_EQ(l.size(), 48) << qPrintable(l);
            ++flags;
        }
    // Six lines with S and 23 with N. A new flag in the report changes this number and the list
    // above.
    EXPECT_EQ(flags, 29);
}

// Checks the wording of the enumeration values. Exclusivo-Terceirizado and Não Integrado are
// missing from these rows because the previous test prints them.
TEST_F(RelatoriosPAF, TextosDosTiposDoPaf)
{
    const struct
    {
        TVURiPAFTipoFuncionamento f;
        TVURiPAFTipoDesenvolvimento d;
        TVURiPAFTipoIntegracao i;
        const char *func, *desenv, *integr;
    } casos[] = {
        {TVURiPAFTipoFuncionamento::tpfStandAlone, TVURiPAFTipoDesenvolvimento::tpdComercializavel,
         TVURiPAFTipoIntegracao::tpiRetaguarda, "Stand-Alone", "Comercializável", "Retaguarda"},
        {TVURiPAFTipoFuncionamento::tpfParametrizavel, TVURiPAFTipoDesenvolvimento::tpdExclusivoProprio,
         TVURiPAFTipoIntegracao::tpiPED, "Parametrizável", "Exclusivo-Próprio", "Sistema PED"},
        {TVURiPAFTipoFuncionamento::tpfEmRede, TVURiPAFTipoDesenvolvimento::tpdComercializavel,
         TVURiPAFTipoIntegracao::tpiAmbos, "Em Rede", "Comercializável", "Ambos"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.func);
        // impresso demands a single print, so the recordings of the previous row have to go first.
        drv->limpa();
        TVURiECFInfoPaf p;
        p.TipoFuncionamento = c.f;
        p.TipoDesenvolvimento = c.d;
        p.IntegracaoPAFECF = c.i;
        // The report index is omitted, so the method's default is used.
        ecf.PafMF_RelParametrosConfiguracao(&p);
        const QStringList l = impresso();
        const int at = int(l.indexOf(QStringLiteral("<n>FUNCIONALIDADES</n>")));
        // indexOf gives -1 when the section is missing; stopping here keeps the offsets below from
        // pointing at unrelated lines.
        ASSERT_GT(at, 0);
        // The section title is followed by a rule, so the first of the three texts is two lines
        // below it.
        EXPECT_EQ(l.value(at + 2), QStringLiteral("Tipo de Funcionamento..: ") + QString::fromUtf8(c.func));
        EXPECT_EQ(l.value(at + 3), QStringLiteral("Tipo de Desenvolvimento: ") + QString::fromUtf8(c.desenv));
        EXPECT_EQ(l.value(at + 4), QStringLiteral("Integração com PAF-ECF.: ") + QString::fromUtf8(c.integr));
    }
}

// Given a profile name in place of the object, the report prints the heading and that one name,
// with none of the parameter items. The name is escaped like other data, so "<n>" does not turn
// into bold.
TEST_F(RelatoriosPAF, ParametrosPeloPerfil)
{
    ecf.PafMF_RelParametrosConfiguracao(QStringLiteral("T <n>"), 6);
    EXPECT_EQ(indiceAberto(), 6);
    confere(impresso(), {
        dupla, QStringLiteral("<ce>PARÂMETROS DE CONFIGURAÇÃO</ce>"), dupla, QString(),
        QStringLiteral("Perfil de Requisitos Configurado: T <lt>n>"),
    });
}
