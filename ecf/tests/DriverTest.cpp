/*
 * Exercises the driver base class TVURiECFClass without a printer: table lookups, the check before
 * opening a receipt, composed operations, parsing of printed readings, default messages and the
 * library folder. A RecordingFacade takes the component's place and a RecordingECFDriver logs the
 * operations it receives; Respostas holds prepared answers and falhaEm arms a failure for a
 * numbered call. DriverComTabelas adds small rate and payment tables to that driver. Where a test
 * writes d.TVURiECFClass::Name, the qualified call skips virtual dispatch, so the base body runs
 * while the operations it invokes are still recorded.
 */
#include "ecf/VURiECF.h"
#include "ecf/VURiECFClass.h"
#include "ecf/doubles/RecordingECFDriver.h"
#include "ecf/doubles/RecordingFacade.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A driver that keeps a printer's tables and answers a state; the rest is the base class.
struct DriverComTabelas : RecordingECFDriver
{
    // f is dereferenced at once, so it must not be null, and it must outlive this object: the
    // tests declare the facade first so that it is destroyed last. mfd decides whether the rate
    // search accepts codes such as SI.
    explicit DriverComTabelas(RecordingFacade *f, bool mfd = false) : RecordingECFDriver(f)
    {
        // Facade and driver now know each other, so base code that goes out through the component
        // can come back to this same object.
        f->Driver = this;
        setMFD(mfd);
        setModeloStr(QStringLiteral("Teste"));
        auto &al = tabelaAliquotas();
        // 18% is present twice, as type T and as type S, so a search by value alone has two
        // candidates, and order or type has to settle it.
        for (auto [ind, v, tipo] : {std::tuple{"01", 18.0, 'T'}, std::tuple{"02", 18.0, 'S'}, std::tuple{"03", 7.0, 'T'}}) {
            auto *a = new TVURiECFAliquota;
            a->Indice = QString::fromLatin1(ind);
            a->Aliquota = v;
            a->setTipo(QLatin1Char(tipo));
            al.Add(a);
        }
        auto &fp = tabelaFormasPagamento();
        // The descriptions are unaccented and in mixed case on purpose: the search tests look for
        // "Cartão" and "dinheiro" against them.
        for (auto [ind, d] : {std::pair{"01", "DINHEIRO"}, std::pair{"02", "CARTAO CREDITO"}, std::pair{"03", "Cheque"}}) {
            auto *f2 = fp.New();
            f2->Indice = QString::fromLatin1(ind);
            f2->Descricao = QString::fromLatin1(d);
        }
    }
};

} // namespace

// A driver needs an owner: a null one makes the constructor throw, while a real one has its serial
// settings put back to the driver's default.
TEST(ECFDriver, SoOComponenteCriaDrivers)
{
    try {
        TVURiECFClass d(nullptr);
        // Reached only if the constructor accepted the null owner; the same pattern guards the
        // other expected exceptions.
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Essa Classe deve ser instanciada por TVURiECF"));
    }
    RecordingFacade f;
    // A speed other than 9600 is set first, so the check below proves that the constructor itself
    // wrote the value.
    f.Dispositivo.setBaud(115200);
    TVURiECFClass d(&f);
    EXPECT_EQ(f.Dispositivo.Baud(), 9600);
    EXPECT_EQ(d.ModeloStr(), QStringLiteral("Não Definido"));
}

// AchaICMSAliquota takes its code by reference and rewrites it to the normal form, so each case
// checks both the entry returned and what is left in the argument.
TEST(ECFDriver, AchaICMSAliquotaPeloCodigo)
{
    // A null indice means success without a table entry, normal is the code after the call, and a
    // non-null erro is the exact message of the expected refusal.
    struct Caso { bool mfd; const char *codigo; const char *indice; const char *normal; const char *erro; };
    const Caso casos[] = {
        {false, "18", "01", "01", nullptr},
        {false, "18S", "02", "02", nullptr},
        {false, "18,00T", "01", "01", nullptr},
        {false, "7.0", "03", "03", nullptr},
        {false, "T02", "02", "02", nullptr},
        {false, "S01", "01", "01", nullptr},
        {false, "FF", nullptr, "F1", nullptr},
        {false, "N1", nullptr, "N1", nullptr},
        {false, "N9", nullptr, "N3", "Aliquota inválida: N3"},
        {false, "I", nullptr, "I1", nullptr},
        {true, "SI", nullptr, "IS1", nullptr},
        {true, "FS", nullptr, "FS1", nullptr},
        {false, "SI", nullptr, "IS1", "Aliquota inválida: IS1"},
        {false, "xyz", nullptr, "xyz", "Aliquota inválida: xyz"},
        {false, "25", nullptr, "25", "Aliquota não encontrada: 25"},
    };
    // Examples: "18" fits entries 01 and 02 and the first wins, while "18S" skips 01 because of
    // its type. "S01" still finds 01, whose type is T, so a letter before an index does not
    // filter. "SI" becomes IS1, which is accepted with mfd true and refused with it false.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.codigo);
        RecordingFacade f;
        DriverComTabelas d(&f, c.mfd);
        // A named variable is needed because the search writes the normal form back into it.
        QString code = QString::fromLatin1(c.codigo);
        if (c.erro) {
            try {
                d.AchaICMSAliquota(code);
                ADD_FAILURE() << "aceito";
            } catch (const EVURiECFCMDInvalido &e) {
                EXPECT_EQ(e.Message(), QString::fromUtf8(c.erro));
            }
            // A refused code ends the case here, so its normal column is not compared; the message
            // already carries the rewritten code, as in N9 reported as N3.
            continue;
        }
        TVURiECFAliquota *a = d.AchaICMSAliquota(code);
        if (c.indice) {
            // ASSERT leaves the whole test on a null pointer, which protects the dereference on
            // the next line.
            ASSERT_TRUE(a);
            EXPECT_EQ(a->Indice, QString::fromLatin1(c.indice));
        } else {
            EXPECT_FALSE(a);
        }
        EXPECT_EQ(code, QString::fromLatin1(c.normal));
    }
}

// Tables are loaded lazily: the getter asks the component for the load on the first read and
// serves later reads from memory.
TEST(ECFDriver, TabelasCarregamNaPrimeiraLeituraPeloComponente)
{
    RecordingFacade f;
    TVURiECFClass d(&f);
    // The load request goes to the facade, as the counts on f show, so the facade must have its
    // driver before the first read.
    f.Driver = &d;
    EXPECT_EQ(d.TotalizadoresNaoTributados()->Count(), 3);
    EXPECT_EQ(f.conta(QStringLiteral("CarregaTotalizadoresNaoTributados")), 1);
    d.TotalizadoresNaoTributados();
    EXPECT_EQ(f.conta(QStringLiteral("CarregaTotalizadoresNaoTributados")), 1);
    // An empty table is a valid outcome: the load was requested once and left no entries.
    EXPECT_EQ(d.Aliquotas()->Count(), 0);
    EXPECT_EQ(f.conta(QStringLiteral("CarregaAliquotas")), 1);
}

// The three flags ask, in order, for a match of the whole description, for ignoring case and for
// ignoring accents. Each refusal below drops or adds one condition: "Cartão" needs the accent flag
// to find CARTAO CREDITO, "Cartao" fails when case counts, and it also fails when the whole text
// must match.
TEST(ECFDriver, BuscaDeDescricoes)
{
    RecordingFacade f;
    DriverComTabelas d(&f);
    auto *fp = d.AchaFPGDescricao(QStringLiteral("Cartão"), false, true, true);
    ASSERT_TRUE(fp);
    EXPECT_EQ(fp->Descricao, QStringLiteral("CARTAO CREDITO"));
    EXPECT_FALSE(d.AchaFPGDescricao(QStringLiteral("Cartão"), false, true, false));
    EXPECT_FALSE(d.AchaFPGDescricao(QStringLiteral("Cartao"), false, false, true));
    EXPECT_FALSE(d.AchaFPGDescricao(QStringLiteral("Cartao"), true, true, true));
    EXPECT_FALSE(d.AchaFPGDescricao(QStringLiteral("dinheiro"), true, false, false));
    EXPECT_TRUE(d.AchaFPGDescricao(QStringLiteral("dinheiro"), true, true, false));
    // An empty text with an inexact search is the first form.
    EXPECT_EQ(d.AchaFPGDescricao(QString(), false, true, false)->Indice, QStringLiteral("01"));
    EXPECT_EQ(d.AchaFPGIndice(QStringLiteral("03"))->Descricao, QStringLiteral("Cheque"));
    // Indexes are compared as text, not as numbers, so "3" does not find "03".
    EXPECT_FALSE(d.AchaFPGIndice(QStringLiteral("3")));
}

// Only the free state lets a receipt open. Some states have a message of their own, and the last
// two cases show the general one, which names the model and the state.
TEST(ECFDriver, TestaPodeAbrirCupomPorEstado)
{
    struct Caso { TVURiECFEstado e; const char *msg; };
    const Caso casos[] = {
        {TVURiECFEstado::estLivre, nullptr},
        {TVURiECFEstado::estNaoInicializada, "Impressora nao foi Inicializada (Ativo = false)"},
        {TVURiECFEstado::estVenda, "Cupom Fiscal aberto"},
        {TVURiECFEstado::estBloqueada, "Reduçao Z de hoje já emitida, ECF bloqueado até as 00:00"},
        {TVURiECFEstado::estRequerZ, "Redução Z de dia anterior não emitida.\n Imprima uma Redução Z para poder vender"},
        {TVURiECFEstado::estRequerX,
         "A impressora Teste requer Leitura X todo inicio de dia.\n Imprima uma Leitura X para poder vender"},
        {TVURiECFEstado::estPagamento, "Estado da impressora Teste  é \r\n estPagamento (não é Livre) "},
        {TVURiECFEstado::estRelatorio, "Estado da impressora Teste  é \r\n estRelatorio (não é Livre) "},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(int(c.e));
        RecordingFacade f;
        DriverComTabelas d(&f);
        // The state is stored as a plain int because the recorder's answers are variants.
        d.Respostas[QStringLiteral("GetEstado")] = int(c.e);
        if (!c.msg) {
            EXPECT_TRUE(d.TestaPodeAbrirCupom());
            continue;
        }
        try {
            d.TestaPodeAbrirCupom();
            ADD_FAILURE();
        } catch (const EVURiECFCMDInvalido &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.msg));
        }
    }
}

// The default body of an unsupported operation throws with the operation and model named.
// PulaLinhas reports LinhaRelatorioGerencial, since it is built on that operation and has no
// printer command of its own.
TEST(ECFDriver, NaoImplementadoNomeiaOperacaoEModelo)
{
    RecordingFacade f;
    TVURiECFClass d(&f);
    try {
        d.PulaLinhas(0);
        FAIL();
    } catch (const EVURiECFCMDInvalido &e) {
        // Just the beginning is compared, as more text follows the blank line.
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("Procedure: LinhaRelatorioGerencial \r\n não implementada para a Impressora: Não Definido\r\n\r\n")));
    }
    try {
        d.ReimpressaoVinculado();
        FAIL();
    } catch (const EVURiECFCMDInvalido &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("ReimpressãoVinculado")));
    }
    try {
        d.AbreGaveta();
        FAIL();
    } catch (const EVURiECFCMDInvalido &e) {
        // The drawer has a message of its own and not the general "não implementada" text.
        EXPECT_EQ(e.Message(), QStringLiteral("A Impressora Não Definido não manipula Gavetas"));
    }
}

// Zero lines means the default, here seven line feeds, and the paper cut feeds three. Both go out
// as report text, so they need a working LinhaRelatorioGerencial.
TEST(ECFDriver, PulaLinhasECortaPapelPelaLinhaDoRelatorio)
{
    RecordingFacade f;
    DriverComTabelas d(&f);
    // The recording driver keeps the base behaviour of these two.
    d.TVURiECFClass::PulaLinhas(0);
    d.TVURiECFClass::CortaPapel(true);
    ASSERT_EQ(d.conta(QStringLiteral("LinhaRelatorioGerencial")), 2);
    // The second argument of args picks the call, counted from 1.
    EXPECT_EQ(d.args(QStringLiteral("LinhaRelatorioGerencial"), 1).at(0).toByteArray(), QByteArray(7, '\n'));
    EXPECT_EQ(d.args(QStringLiteral("LinhaRelatorioGerencial"), 2).at(0).toByteArray(), QByteArray(3, '\n'));
}

// Recovery must end even when nothing it tries works: one attempt per closing operation, with
// failures swallowed, since an exception leaving CorrigeEstadoErro would fail this test.
TEST(ECFDriver, CorrigeEstadoErroFazUmaPassagemSo)
{
    RecordingFacade f;
    DriverComTabelas d(&f);
    // A jammed printer: always asks for a Z reduction, every closing fails.
    d.Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estRequerZ);
    // Failures are armed for three calls of each operation, so a repeated attempt would fail as
    // well and show up in the counts below.
    for (const char *op : {"FechaNaoFiscal", "CancelaNaoFiscal", "FechaRelatorio"})
        for (int i = 1; i <= 3; ++i)
            d.falhaEm(QString::fromLatin1(op), i, [] { throw EVURiECFErro(QStringLiteral("emperrada")); });
    d.CorrigeEstadoErro(false);
    // The false argument forbids the Z reduction, even though the printer keeps asking for it.
    EXPECT_EQ(d.conta(QStringLiteral("ReducaoZ")), 0);
    EXPECT_EQ(d.conta(QStringLiteral("FechaNaoFiscal")), 1);
    EXPECT_EQ(d.conta(QStringLiteral("CancelaNaoFiscal")), 1);
    EXPECT_EQ(d.conta(QStringLiteral("FechaRelatorio")), 1);
    EXPECT_EQ(d.conta(QStringLiteral("GetEstado")), 4);

    d.limpa();
    d.Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estVenda);
    d.CorrigeEstadoErro(true);
    EXPECT_EQ(d.args(QStringLiteral("CancelaCupom")).value(0).toInt(), 0);

    d.limpa();
    d.Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
    d.CorrigeEstadoErro(true);
    // A free printer is read twice and otherwise left alone. The list is compared whole, so an
    // extra command would be noticed.
    EXPECT_EQ(d.nomes(), (QStringList{QStringLiteral("CorrigeEstadoErro"), QStringLiteral("GetEstado"),
                                       QStringLiteral("GetEstado")}));
}

// The period is split into days and each call covers one day, with the same start and end.
TEST(ECFDriver, CAT52UmArquivoPorDia)
{
    RecordingFacade f;
    DriverComTabelas d(&f);
    d.setRFDID(QStringLiteral("BE"));
    d.PafMF_GerarCAT52(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 3), QTime(0, 0)),
                       QStringLiteral("/tmp/cat52"), QStringLiteral("XY000067890"));
    ASSERT_EQ(d.conta(QStringLiteral("ArquivoMFD_DLLData")), 3);
    for (int i = 1; i <= 3; ++i) {
        const QVariantList a = d.args(QStringLiteral("ArquivoMFD_DLLData"), i);
        EXPECT_EQ(a.at(0).toDateTime(), a.at(1).toDateTime());
        // The name begins with the RFD identifier BE and ends with 67890, the tail of the serial
        // number. Only the day changes in the extension: 13Q, 23Q, 33Q. The missing slash after
        // the folder is supplied.
        EXPECT_EQ(a.at(2).toByteArray(), QByteArray("/tmp/cat52/BE167890.") + QByteArray::number(i) + "3Q");
    }
    d.limpa();
    // A period whose end lies before its start still yields one file, and a serial number of one
    // digit is accepted.
    d.PafMF_GerarCAT52(QDateTime(QDate(2026, 3, 3), QTime(0, 0)), QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                       QStringLiteral("/tmp"), QStringLiteral("1"));
    EXPECT_EQ(d.conta(QStringLiteral("ArquivoMFD_DLLData")), 1);
}

// The base Sangria is composed of non-fiscal receipt operations sent through the component. It
// first looks up the receipt type by description and throws if there is none.
TEST(ECFDriver, SangriaComposta)
{
    RecordingFacade f;
    DriverComTabelas d(&f);
    // Only "SANGRIA" is registered, so "Suprimento" is refused while "sangria" is found, as the
    // lookup ignores case.
    auto *cnf = d.tabelaComprovantesNaoFiscais().New();
    cnf->Indice = QStringLiteral("05");
    cnf->Descricao = QStringLiteral("SANGRIA");
    try {
        d.TVURiECFClass::Sangria(10, "obs", QStringLiteral("Suprimento"), QStringLiteral("Dinheiro"), 3);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Não existe nenhum Comprovante Não Fiscal cadastrado como: \"Suprimento\" "));
    }
    d.TVURiECFClass::Sangria(10, "obs", QStringLiteral("sangria"), QStringLiteral("Dinheiro"), 3);
    // The filter drops other names the facade recorded and keeps the receipt's own sequence, whose
    // order matters: open, item, subtotal, payment, close.
    EXPECT_EQ(f.nomes().filter(QStringLiteral("NaoFiscal")),
              (QStringList{QStringLiteral("AbreNaoFiscal"), QStringLiteral("RegistraItemNaoFiscal"),
                           QStringLiteral("SubtotalizaNaoFiscal"), QStringLiteral("EfetuaPagamentoNaoFiscal"),
                           QStringLiteral("FechaNaoFiscal")}));
    // The receipt closes with bitmap index 0 whatever was asked.
    EXPECT_EQ(f.chamadas.back().args, (QVariantList{QByteArray("obs"), 0}));
}

// A tag block is translated by asking for its opening and closing tags in lower case and placing
// the content between them.
TEST(ECFDriver, TagsPadrao)
{
    struct Gravador : RecordingECFDriver
    {
        using RecordingECFDriver::RecordingECFDriver;
        QList<QByteArray> pedidas;
        QByteArray TraduzirTag(const QByteArray &t) override
        {
            pedidas << t;
            // Empty translations leave the content alone in the result, here "ABC".
            return {};
        }
    };
    RecordingFacade f;
    Gravador d(&f);
    EXPECT_EQ(d.TVURiECFClass::TraduzirTagBloco("<EAN13>", "ABC"), QByteArray("ABC"));
    EXPECT_EQ(d.pedidas, (QList<QByteArray>{"<ean13>", "</ean13>"}));
    EXPECT_TRUE(d.PossuiTagCodBarra(QStringLiteral("x <code128c>123</code128c>")));
    // The bar code check is case-sensitive, unlike the block translation, which lowers the tag
    // itself.
    EXPECT_FALSE(d.PossuiTagCodBarra(QStringLiteral("x <CODE128C>123</CODE128C>")));
}

// Both values are parsed out of printed readings, so the overrides supply report lines in the
// layout the parser has to cope with.
TEST(ECFDriver, ReducoesRestantesEDataDoSoftwareBasico)
{
    struct Leitor : RecordingECFDriver
    {
        using RecordingECFDriver::RecordingECFDriver;
        void LeituraXSerial(QStringList &l) override
        {
            l = QStringList{QStringLiteral("LEITURA X"),
                            QStringLiteral("Reduções restantes:          1.234 reduções"),
                            QStringLiteral("fim")};
        }
        void LeituraMemoriaFiscalSerialReducao(int, int, QStringList &l, bool) override
        {
            l = QStringList{QStringLiteral("cabecalho"), QStringLiteral("SOFTWARE BASICO"), QString(),
                            QStringLiteral("01.00.00 instalado em 10/01/2020 08:15:30"),
                            QStringLiteral("01.00.01 instalado em 11/02/2021 09:16:31"),
                            QStringLiteral("outra coisa 01/01/2000 00:00:00")};
        }
    };
    RecordingFacade f;
    Leitor d(&f);
    // The number is taken from the line "Reduções restantes" and loses its thousands point: 1.234
    // becomes 1234.
    EXPECT_EQ(d.TVURiECFClass::GetNumReducoesZRestantes(), QStringLiteral("1234"));
    // Of the two installation lines after SOFTWARE BASICO the later one counts. The last line also
    // holds a date but does not replace it.
    EXPECT_EQ(d.TVURiECFClass::GetDataHoraSB(), QDateTime(QDate(2021, 2, 11), QTime(9, 16, 31)));
}

// The text is put together from component readings and the driver's tables, and the same call
// fills DadosReducaoZClass.
TEST(ECFDriver, DadosReducaoZPadraoJuntaLeiturasETabelas)
{
    RecordingFacade f;
    DriverComTabelas d(&f);
    f.Respostas[QStringLiteral("NumCupom")] = QStringLiteral("000123");
    f.Respostas[QStringLiteral("NumSerie")] = QStringLiteral("XY000067890");
    // A reading that fails is left out of the text and does not stop the rest.
    f.Respostas[QStringLiteral("GrandeTotal")] = QStringLiteral("!erro:sem resposta");
    auto &al = d.tabelaAliquotas();
    // Rate lines are index, type and the rate in hundredths, so entry 01 at 18% with 100 becomes
    // "01T1800 = 100,00" and 7% is written 0700.
    al[0]->Total = 100;
    auto *letras = new TVURiECFAliquota;
    // An index that is not a number gives no rate line: the blank line comes straight after 03.
    letras->Indice = QStringLiteral("FF");
    al.Add(letras);
    const QString z = d.TVURiECFClass::GetDadosReducaoZ();
    EXPECT_TRUE(z.contains(QStringLiteral("NumSerie = XY000067890\r\n")));
    EXPECT_TRUE(z.contains(QStringLiteral("NumCOO = 000123\r\n")));
    EXPECT_FALSE(z.contains(QStringLiteral("GrandeTotal")));
    EXPECT_TRUE(z.contains(QStringLiteral("01T1800 = 100,00\r\n02S1800 = 0,00\r\n03T0700 = 0,00\r\n\r\n")));
    // The copy of the ISS rate counts among the ISS rates only.
    EXPECT_EQ(d.DadosReducaoZClass().ISSQN().front()->Sequencia, 1);
    // Entries 01 and 03 are the ICMS rates, so the last of them is number 2 within its own group.
    EXPECT_EQ(d.DadosReducaoZClass().ICMS().back()->Sequencia, 2);
}

// The folder is trimmed and given a final slash, while separators inside it are kept as typed.
TEST(ECFDriver, PathDLL)
{
    QTemporaryDir dir;
    RecordingFacade f;
    TVURiECFClass d(&f);
    d.setPathDLL(QStringLiteral("  C:\\Fabricantes  "));
    EXPECT_EQ(d.PathDLL(), QStringLiteral("C:\\Fabricantes/"));
    d.setPathDLL(QStringLiteral("/opt/ecf"));
    EXPECT_EQ(d.PastaDLL(), QStringLiteral("/opt/ecf/"));
    // Never the system's library search: an empty or relative folder is beside the program.
    d.setPathDLL(QString());
    EXPECT_TRUE(QDir::isAbsolutePath(d.PastaDLL()));
    d.setPathDLL(QStringLiteral("libs"));
    EXPECT_TRUE(QDir::isAbsolutePath(d.PastaDLL()));
    EXPECT_TRUE(d.PastaDLL().endsWith(QStringLiteral("/libs/")));
}
