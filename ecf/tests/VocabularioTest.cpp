/*
 * Pins the expected behaviour of the ECF vocabulary: data classes, the document-type set, list
 * numbering and sorting, file naming, rounding, message formatting, code pages and the Z-reduction
 * text. The cases are independent of each other and mostly table-driven, with SCOPED_TRACE naming
 * the failing row. The Z-reduction tests build a TVURiECFDadosRZ, call CalculaValoresVirtuais
 * after the parts are in place and then compare the text from MontaDadosReducaoZ. The exact
 * strings, CRLF line ends and decimal commas are part of the contract, so changing one of them
 * changes the output format.
 */
#include "ecf/VURiECF.h"
#include "ecf/VURiECFDadosRZ.h"
#include "ecf/VURiECFIdentificacaoPAF.h"
#include "ecf/VURiECFRodape.h"
#include "ecf/VURiECFUtil.h"

#include <QLocale>
#include <algorithm>
#include <clocale>
#include <gtest/gtest.h>

// --- data classes --------------------------------------------------------------------------------

TEST(ECFVocabulario, TipoDaAliquotaEDoTotalizador)
{
    // A blank type falls back to 'T' and a lower-case letter is folded to upper case.
    TVURiECFAliquota a;
    a.setTipo(QLatin1Char(' '));
    EXPECT_EQ(a.Tipo(), QLatin1Char('T'));
    a.setTipo(QLatin1Char('s'));
    EXPECT_EQ(a.Tipo(), QLatin1Char('S'));
    try {
        a.setTipo(QLatin1Char('X'));
        // FAIL() returns from the test rather than throwing, so the catch below cannot swallow it.
        FAIL() << "tipo X aceito";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Valores válidos para TVURiECFAliquota.Tipo: \"T\" - ICMS ou \"S\" - ISS"));
    }
    // The refused 'X' must leave the earlier value in place: validation comes before the
    // assignment.
    EXPECT_EQ(a.Tipo(), QLatin1Char('S'));

    // Unlike the rate above, this class does not fold case: a lower-case 's' throws and the
    // initial 'T' stays.
    TVURiECFTotalizadorNaoTributado t;
    EXPECT_THROW(t.setTipo(QLatin1Char('s')), EVURiECFErro);
    EXPECT_EQ(t.Tipo(), QLatin1Char('T'));
}

TEST(ECFVocabulario, ConjuntoDeDocumentosDistingueCadaMembro)
{
    using D = TVURiECFTipoDocumento;
    struct Caso
    {
        TVURiECFTipoDocumentoSet conjunto;
        std::initializer_list<D> membros;
        bool todos;
    } casos[] = {
        {{}, {}, true},
        {docTodosSet(), {D::docTodos}, true},
        {D::docCF, {D::docCF}, false},
        // Two members whose positions add up to a third (1 + 2 = docCFBP) stay two members.
        {D::docLX | D::docCF, {D::docLX, D::docCF}, false},
        {{D::docRZ, D::docTodos}, {D::docRZ, D::docTodos}, false},
        {{D::docLMF, D::docNenhum}, {D::docLMF, D::docNenhum}, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.conjunto.bits());
        // Walks the whole range of ordinals, so a member that appears uninvited fails just like
        // one that is missing.
        for (int k = 0; k <= int(D::docNenhum); ++k) {
            const bool esperado = std::find(c.membros.begin(), c.membros.end(), D(k)) != c.membros.end();
            EXPECT_EQ(c.conjunto.contains(D(k)), esperado) << k;
        }
        EXPECT_EQ(c.conjunto.todos(), c.todos);
        EXPECT_EQ(c.conjunto.isEmpty(), c.membros.size() == 0);
    }
    // docTodos is a single bit at position 18, not a mask with the other bits set.
    EXPECT_EQ(docTodosSet().bits(), 1u << 18);
    // With one bit per position, docLX and docCF give 2 + 4 = 6, while docCFBP alone gives 8.
    EXPECT_NE(TVURiECFTipoDocumentoSet(D::docCFBP), TVURiECFTipoDocumentoSet(D::docLX | D::docCF));
}

// Indexes start at 0 but Sequencia starts at 1, so element 2 carries 3. With three elements, index
// 3 is the first one out of range.
TEST(ECFVocabulario, ListasDeAliquotasNumeramDeUm)
{
    TVURiECFAliquotas l;
    for (int i = 0; i < 3; ++i)
        l.New();
    EXPECT_EQ(l[0]->Sequencia, 1);
    EXPECT_EQ(l[2]->Sequencia, 3);
    EXPECT_THROW(l.GetObject(3), EListError);
}

// Assign copies the description but leaves the target's own TipoDoc alone: b keeps "B" although a
// holds "A".
TEST(ECFVocabulario, FormaDePagamentoAssignGuardaTipoDoc)
{
    TVURiECFFormaPagamento a, b;
    EXPECT_TRUE(a.PermiteVinculado);
    a.Descricao = QStringLiteral("Dinheiro");
    a.TipoDoc = QStringLiteral("A");
    b.TipoDoc = QStringLiteral("B");
    b.Assign(a);
    EXPECT_EQ(b.Descricao, QStringLiteral("Dinheiro"));
    EXPECT_EQ(b.TipoDoc, QStringLiteral("B"));
}

TEST(ECFVocabulario, OrdenarFormasEDavsEhEstavel)
{
    TVURiECFFormasPagamento f;
    const QDateTime dia(QDate(2026, 3, 5), QTime(10, 0));
    // The sort key ignores case and outer blanks, so "cheque" and " CHEQUE " tie. The shared date
    // keeps the time from deciding the order.
    for (const char *d : {"cheque", "Dinheiro", " CHEQUE ", "Cartao"}) {
        auto *x = f.New();
        x->Descricao = QString::fromLatin1(d);
        x->Data = dia;
    }
    f.Ordenar();
    QStringList ordem;
    for (int i = 0; i < f.Count(); ++i)
        ordem << f[i]->Descricao;
    // The two cheques are the same key: they keep the printer's order.
    EXPECT_EQ(ordem, (QStringList{QStringLiteral("Cartao"), QStringLiteral("cheque"), QStringLiteral(" CHEQUE "),
                                  QStringLiteral("Dinheiro")}));

    TVURiECFDAVs davs;
    // Numero sorts as text, which puts "10" ahead of "9". The titles are set after insertion, to
    // tell the two equal "10" entries apart and show that their order survives.
    for (const char *n : {"9", "10", "10"}) {
        auto *d = davs.New();
        d->Numero = QString::fromLatin1(n);
        d->DtEmissao = dia;
        d->Valor = 1.5;
    }
    davs[1]->Titulo = QStringLiteral("primeiro 10");
    davs[2]->Titulo = QStringLiteral("segundo 10");
    davs.Ordenar();
    EXPECT_EQ(davs[0]->Titulo, QStringLiteral("primeiro 10"));
    EXPECT_EQ(davs[1]->Titulo, QStringLiteral("segundo 10"));
    EXPECT_EQ(davs[2]->Numero, QStringLiteral("9"));
    // Three entries of 1.5 each.
    EXPECT_DOUBLE_EQ(davs.ValorTotalAcumulado(), 4.5);
}

TEST(ECFVocabulario, Consumidor)
{
    TVURiECFConsumidor c;
    // With no consumer assigned there is nothing pending, so a fresh object counts as sent.
    EXPECT_TRUE(c.Enviado());
    EXPECT_THROW(c.AtribuiConsumidor(QString(), QStringLiteral("Ana"), QString()), EVURiECFErro);
    try {
        c.AtribuiConsumidor(QStringLiteral("123"), QString(), QStringLiteral("Rua A"));
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Para informar o Endereço é necessário informar o Nome"));
    }
    // The document "123" was acceptable in itself, yet the refused call must not keep any part of
    // the data.
    EXPECT_FALSE(c.Atribuido());
    // Outer blanks are trimmed from the document. Assigning makes the consumer pending, and Zera
    // brings it back to the state where nothing is left to send.
    c.AtribuiConsumidor(QStringLiteral(" 12345678909 "), QString(), QString());
    EXPECT_EQ(c.Documento(), QStringLiteral("12345678909"));
    EXPECT_FALSE(c.Enviado());
    c.Zera();
    EXPECT_TRUE(c.Enviado());
}

TEST(ECFVocabulario, Rodape)
{
    TVURiECFRodape r;
    EXPECT_FALSE(r.Restaurante.Imprimir);
    EXPECT_FALSE(r.NotaLegalDF.Imprimir);
    EXPECT_FALSE(r.PostoCombustivel.Imprimir);
    // The "md5:" prefix is dropped but the blank after it is kept, so the stored text has 33
    // characters.
    r.setMD5(QStringLiteral("md5: 0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(r.MD5(), QStringLiteral(" 0123456789abcdef0123456789abcdef"));
    r.Placa = QStringLiteral("ABC1D23");
    r.PreVenda = QStringLiteral("77");
    r.Dav = QStringLiteral("88");
    r.PostoCombustivel.New()->Bico = 3;
    // Clear empties the pre-sale and DAV numbers but keeps the plate and the fuel entries.
    r.Clear();
    EXPECT_EQ(r.Placa, QStringLiteral("ABC1D23"));
    EXPECT_EQ(r.PostoCombustivel.Count(), 1);
    EXPECT_TRUE(r.PreVenda.isEmpty());
    EXPECT_TRUE(r.Dav.isEmpty());
}

TEST(ECFVocabulario, IdentificacaoDoPaf)
{
    TVURiECFEmpresa e;
    // Punctuation is removed and the result is cut to 14 digits, so the 18 digits given below lose
    // their last four.
    e.setCNPJ(QStringLiteral("12.345.678/0001-95"));
    EXPECT_EQ(e.CNPJ(), QStringLiteral("12345678000195"));
    e.setCNPJ(QStringLiteral("123456789012345678"));
    EXPECT_EQ(e.CNPJ(), QStringLiteral("12345678901234"));
    // The word ISENTO passes only in capitals; in lower case its letters are dropped like other
    // non-digits, leaving an empty text.
    e.setIE(QStringLiteral("ISENTO"));
    EXPECT_EQ(e.IE(), QStringLiteral("ISENTO"));
    e.setIE(QStringLiteral("isento"));
    EXPECT_EQ(e.IE(), QString());

    TVURiECFArquivo a;
    // The hash is stored in upper case with the outer blank gone, and a text of 34 characters is
    // cut to 32.
    a.setMD5(QStringLiteral("0123456789abcdef0123456789abcdef "));
    EXPECT_EQ(a.MD5(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    a.setMD5(QStringLiteral("0123456789abcdef0123456789abcdefFF"));
    EXPECT_EQ(a.MD5().size(), 32);
    TVURiECFInfoPaf p;
    // The version is cut to ten characters, even in the middle of a word.
    p.setVersao(QStringLiteral("16.0.0.1-build-99"));
    EXPECT_EQ(p.Versao(), QStringLiteral("16.0.0.1-b"));
}

// --- file name, rounding, messages, code pages ---------------------------------------------------

TEST(ECFVocabulario, NomeArquivoCotepe)
{
    // The name takes three characters from rfd, a two-letter one being filled up with "1", then
    // the last five digits of the serial, zero-padded. The extension is day, month and year since
    // 2000, one base-36 digit each: 5 March 2026 gives 5, 3 and Q (26).
    struct Caso { const char *rfd, *serie; QDate data; const char *nome; };
    const Caso casos[] = {
        {"BE", "XY000067890", QDate(2026, 3, 5), "BE167890.53Q"},
        {"EPSON", "123", QDate(2026, 12, 31), "EPS00123.VCQ"},
        {"DR", "AB1234567", QDate(2036, 1, 9), "DR134567.91Z"},
        {"DR", "AB1234567", QDate(2035, 1, 9), "DR134567.91Z"},
        {"DR", "AB1234567", QDate(2034, 1, 9), "DR134567.91Y"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(NomeArquivoCotepe(QString::fromLatin1(c.rfd), QString::fromLatin1(c.serie), c.data),
                  QString::fromLatin1(c.nome));
    }
    // Values above 35 stay at 'Z', which is why the 2035 and 2036 rows share the same extension.
    EXPECT_EQ(DigitoBase36(99), QLatin1Char('Z'));
}

TEST(ECFVocabulario, Arredondamentos)
{
    // v is rounded to d places by the four rules: par sends an exact half to the even digit, meio
    // away from zero (-10.125 gives -10.13), and trunca cuts. The products 1.99 * 3 and 0.1 * 3
    // check that binary noise does not shift the last place.
    struct Caso { double v; int d; double par, meio, abnt, trunca; };
    const Caso casos[] = {
        {10.125, 2, 10.12, 10.13, 10.12, 10.12},
        {10.375, 2, 10.38, 10.38, 10.38, 10.37},
        {1.99 * 3, 2, 5.97, 5.97, 5.97, 5.97},
        {2.675, 2, 2.67, 2.68, 2.68, 2.67}, // 2.675 is 2.67499999... in binary
        {0.1 * 3, 1, 0.3, 0.3, 0.3, 0.3},
        {-10.125, 2, -10.12, -10.13, -10.12, -10.12},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.v);
        EXPECT_DOUBLE_EQ(ArredondaECF::ParEven(c.v, c.d), c.par);
        EXPECT_DOUBLE_EQ(ArredondaECF::MeioAcima(c.v, c.d), c.meio);
        EXPECT_DOUBLE_EQ(ArredondaECF::ABNT(c.v, c.d), c.abnt);
        EXPECT_DOUBLE_EQ(ArredondaECF::Trunca(c.v, c.d), c.trunca);
    }
}

TEST(ECFVocabulario, MensagemFormatadaSoComOsMarcadoresEsperados)
{
    // esperados lists the markers the text may carry, in order, and v holds their values. A text
    // whose markers differ in kind, number or order comes back unchanged; one without markers is
    // accepted as it is.
    struct Caso { const char *fmt, *esperados; QVariantList v; const char *saida; };
    const Caso casos[] = {
        {"Aguardando a resposta da Impressora: %d segundos", "d", {7}, "Aguardando a resposta da Impressora: 7 segundos"},
        {"Imprimindo %s  %dª Via ", "sd", {QStringLiteral("Relatório Gerencial"), 1}, "Imprimindo Relatório Gerencial  1ª Via "},
        {"Destaque a %dª via, <ENTER> proxima, %d seg.", "dd", {2, 4}, "Destaque a 2ª via, <ENTER> proxima, 4 seg."},
        {"100%% pronto %d", "d", {1}, "100% pronto 1"},
        {"sem marcadores", "d", {1}, "sem marcadores"},
        // Anything else shows as typed: never read as a format.
        {"Aguarde %s", "d", {1}, "Aguarde %s"},
        {"Aguarde %n %d", "d", {1}, "Aguarde %n %d"},
        {"%d %d %d", "d", {1}, "%d %d %d"},
        {"Imprimindo %d %s", "sd", {QStringLiteral("x"), 1}, "Imprimindo %d %s"},
        {"fim %", "d", {1}, "fim %"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(FormataMensagemECF(QString::fromUtf8(c.fmt), QString::fromLatin1(c.esperados), c.v),
                  QString::fromUtf8(c.saida));
    }
}

TEST(ECFVocabulario, PaginasDeCodigo)
{
    // Page 0 is not symmetric: encoding strips the accents to plain ASCII, while decoding still
    // reads accented single bytes, as the "A\xe7\xe3o" case below shows.
    EXPECT_EQ(PaginaCodigoECF::Codificar(QStringLiteral("Ação"), 0), QByteArray("Acao"));
    const QByteArray cp850 = PaginaCodigoECF::Codificar(QStringLiteral("ç"), 850);
    // An assertion rather than an expectation, because the next line reads byte 0.
    ASSERT_EQ(cp850.size(), 1);
    EXPECT_EQ(quint8(cp850.at(0)), 135);
    EXPECT_EQ(quint8(PaginaCodigoECF::Codificar(QStringLiteral("é"), 28591).at(0)), 0xE9);
    EXPECT_EQ(quint8(PaginaCodigoECF::Codificar(QStringLiteral("ç"), 852).at(0)), 135);
    EXPECT_EQ(PaginaCodigoECF::Decodificar(QByteArray("A\x87\xc6o", 4), 850), QStringLiteral("Ação"));
    EXPECT_EQ(PaginaCodigoECF::Decodificar(QByteArray("A\xe7\xe3o"), 0), QStringLiteral("Ação"));
    // An unknown page number throws instead of falling back to some default page.
    EXPECT_THROW(PaginaCodigoECF::Codificar(QStringLiteral("a"), 9999), EVURiECFErro);
}

// --- Z-reduction text ------------------------------------------------------------------------------

namespace {

// Fills the record behind kZ: one ICMS rate of 7 % and one ISS rate of 18 %. Changing a value here
// means changing the matching line in kZ.
void preenche(TVURiECFDadosRZ &rz)
{
    rz.DataDaImpressora = QDateTime(QDate(2026, 3, 5), QTime(14, 30));
    rz.setDataDoMovimento(QDateTime(QDate(2026, 3, 4), QTime(23, 59)));
    rz.NumeroDeSerie = "XY000067890";
    // Setting zero is not the same as leaving it unset: this prints "NumCOO = 000000", while an
    // untouched record omits the line.
    rz.COO = 0;
    rz.CRZ = 15;
    rz.ValorGrandeTotal = 12345.6;
    auto *t = new TVURiECFAliquota;
    t->Aliquota = 7;
    t->Total = 10.5;
    rz.AdicionaAliquota(t);
    auto *s = new TVURiECFAliquota;
    s->setTipo(QLatin1Char('S'));
    s->Aliquota = 18;
    s->Total = 20;
    rz.AdicionaAliquota(s);
    // Must follow the rates, since the sales figures come from them: gross 10.50 + 20.00 = 30.50,
    // and net 10.50 once the ISS part is taken off.
    rz.CalculaValoresVirtuais();
}

// Rate labels are the running number, the type letter and the rate times 100 in at least four
// digits: 7 becomes "01T0700" and 18 becomes "02S1800". Amounts use a decimal comma and no
// thousands separator.
const char *const kZ = "[ECF]\r\n"
                       "DataECF = 05/03/26\r\n"
                       "DataMovimento = 04/03/26\r\n"
                       "NumSerie = XY000067890\r\n"
                       "NumCOO = 000000\r\n"
                       "NumCRZ = 000015\r\n"
                       "\r\n"
                       "[Totalizadores]\r\n"
                       "VendaBruta = 30,50\r\n"
                       "VendaLiquida = 10,50\r\n"
                       "GrandeTotal = 12345,60\r\n"
                       "\r\n"
                       "[Aliquotas]\r\n"
                       "01T0700 = 10,50\r\n"
                       "02S1800 = 20,00\r\n"
                       "\r\n"
                       "[OutrasICMS]\r\n"
                       "TotalICMS = 10,50\r\n"
                       "TotalISSQN = 20,00\r\n"
                       "\r\n";

} // namespace

TEST(ECFDadosRZ, TextoDeOuroIgualEmQualquerLocale)
{
    TVURiECFDadosRZ rz;
    preenche(rz);
    EXPECT_EQ(rz.DataDoMovimento(), QDate(2026, 3, 4));
    // The ISS rate is the first of its kind.
    EXPECT_EQ(rz.ISSQN().front()->Sequencia, 1);
    EXPECT_EQ(rz.MontaDadosReducaoZ(), QString::fromLatin1(kZ));

    // A default-constructed QLocale copies the current default, which is put back once both texts
    // are built. The C locale and the Qt default are switched together because either one could
    // leak into number formatting.
    const QLocale antes;
    std::setlocale(LC_ALL, "pt_BR.UTF-8");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString br = rz.MontaDadosReducaoZ();
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    const QString c = rz.MontaDadosReducaoZ();
    QLocale::setDefault(antes);
    EXPECT_EQ(br, QString::fromLatin1(kZ));
    EXPECT_EQ(c, QString::fromLatin1(kZ));
}

TEST(ECFDadosRZ, VouchersRelatoriosEFormas)
{
    TVURiECFDadosRZ rz;
    // Index labels are two characters wide: "1" is padded to "1 ", and the "001" of the payment
    // method below is cut to "00". Counters print with four digits.
    auto *cnf = new TVURiECFComprovanteNaoFiscal;
    cnf->Indice = QStringLiteral("1");
    cnf->Descricao = QStringLiteral("SANGRIA");
    cnf->Total = 50;
    cnf->Contador = 3;
    rz.TotalizadoresNaoFiscais().Add(cnf);
    auto *rg = new TVURiECFRelatorioGerencial;
    rg->Indice = QStringLiteral("01");
    rg->Descricao = QStringLiteral("TEF");
    rg->Contador = 12;
    rz.RelatorioGerencial().Add(rg);
    auto *fp = new TVURiECFFormaPagamento;
    fp->Indice = QStringLiteral("001");
    fp->Descricao = QStringLiteral("Dinheiro");
    fp->Total = 980.5;
    rz.MeiosDePagamento().Add(fp);
    auto *cem = new TVURiECFAliquota;
    cem->Aliquota = 100;
    rz.AdicionaAliquota(cem);
    rz.CalculaValoresVirtuais();
    const QString t = rz.MontaDadosReducaoZ();
    EXPECT_TRUE(t.contains(QStringLiteral("TotalNaoFiscal = 50,00\r\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("\r\n[NaoFiscais]\r\n1 _SANGRIA = 50,00\r\nCON_SANGRIA = 0003\r\n\r\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("\r\n[RelatoriosGerenciais]\r\n01_TEF = 0012\r\n")));
    EXPECT_TRUE(t.contains(QStringLiteral("\r\n[MeiosDePagamento]\r\n00_Dinheiro = 980,50\r\n")));
    // 100 % is 10000: never cut to four digits.
    EXPECT_TRUE(t.contains(QStringLiteral("01T10000 = 0,00\r\n")));
}

TEST(ECFDadosRZ, SemPartesNemAliquotasNaoHaVendaBruta)
{
    // Values that were not set leave out their lines instead of printing zeros, while the
    // [OutrasICMS] heading is written even with nothing under it.
    TVURiECFDadosRZ rz;
    rz.CalculaValoresVirtuais();
    const QString t = rz.MontaDadosReducaoZ();
    EXPECT_FALSE(t.contains(QStringLiteral("VendaBruta")));
    EXPECT_FALSE(t.contains(QStringLiteral("VendaLiquida")));
    EXPECT_FALSE(t.contains(QStringLiteral("NumCOO")));
    EXPECT_FALSE(t.contains(QStringLiteral("TotalNaoFiscal")));
    EXPECT_TRUE(t.endsWith(QStringLiteral("[OutrasICMS]\r\n\r\n")));
}
