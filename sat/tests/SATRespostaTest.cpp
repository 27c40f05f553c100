// SAT answer parsing, settings and the folders of the saved files.
#include "sat/VURiSAT.h"

#include "platform/Paths.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SATResposta, CamposDeCadaFormaDeResposta)
{
    // The input and what must come out of it. campos counts the parts between bars, empty ones
    // included, so the two bars that end the first answer add two empty parts and make twelve.
    struct Caso
    {
        const char *texto;
        int sessao, retorno, erro;
        const char *mensagem;
        int sefaz;
        const char *msgSefaz;
        int campos;
    };
    // The third field decides the layout. In "1|06000| 0000 |m|12|s" it is four digits once
    // trimmed, so it is the error code and m, 12 and s follow as message, SEFAZ code and SEFAZ
    // text. In "1|06000|00000|m|12|s" it has five digits, so it is the message itself and the rest
    // moves up one: m is no number and gives code 0, and 12 becomes the SEFAZ text.
    const Caso casos[] = {
        {"654987|06000|0000|ok|||QUJD|20150310143005|CFe987|10.00||", 654987, 6000, 0, "ok", 0, "", 12},
        // Too short to hold message, code and message: the whole text is the message.
        {"654987|06001|Código de ativação inválido", 654987, 6001, 0, "654987|06001|Código de ativação inválido", 0, "", 3},
        {"654987|06000|5678|msg|0", 654987, 6000, 5678, "654987|06000|5678|msg|0", 0, "", 5},
        {"654987|06000|5678|msg|0|x", 654987, 6000, 5678, "msg", 0, "x", 6},
        {"1|06000| 0000 |m|12|s", 1, 6000, 0, "m", 12, "s", 6},
        {"1|06000|00000|m|12|s", 1, 6000, 0, "00000", 0, "12", 6},
        {"1|06000|12a4|m|12|s", 1, 6000, 0, "12a4", 0, "12", 6},
        // A status answer has no four-digit field 2.
        {"77|10000|Resposta com Sucesso.|0|SEFAZ ok|900004019", 77, 10000, 0, "Resposta com Sucesso.", 0, "SEFAZ ok", 6},
        // A busy device: six fields where five were expected.
        {"5|10098|SAT em processamento. Tente novamente.|||", 5, 10098, 0, "SAT em processamento. Tente novamente.", 0, "", 6},
        {"5|06098|0000|SAT em processamento. Tente novamente.||", 5, 6098, 0, "SAT em processamento. Tente novamente.", 0, "", 6},
        // No number in the session or code field: not an answer of the layout; no field of it
        // is taken for the message.
        {"", 0, 0, 0, "Resposta do SAT inválida: (vazia)", 0, "", 1},
        {"lixo", 0, 0, 0, "Resposta do SAT inválida: lixo", 0, "", 1},
        {"abc|def", 0, 0, 0, "Resposta do SAT inválida: abc|def", 0, "", 2},
        {"a|06000|b|c|d|e", 0, 0, 0, "Resposta do SAT inválida: a|06000|b|c|d|e", 0, "", 6},
        {"123|x6000|b|c|d", 0, 0, 0, "Resposta do SAT inválida: 123|x6000|b|c|d", 0, "", 5},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.texto);
        // A new object per case, so no value left from the previous answer can make a check pass.
        TVURiSATResposta r;
        r.setRetornoStr(QString::fromUtf8(k.texto));
        EXPECT_EQ(r.numeroSessao, k.sessao);
        EXPECT_EQ(r.codigoDeRetorno, k.retorno);
        EXPECT_EQ(r.codigoDeErro, k.erro);
        EXPECT_EQ(r.mensagemRetorno, QString::fromUtf8(k.mensagem));
        EXPECT_EQ(r.codigoSEFAZ, k.sefaz);
        EXPECT_EQ(r.mensagemSEFAZ, QString::fromUtf8(k.msgSefaz));
        // The split is kept even for an answer that is refused as invalid: "abc|def" still gives
        // two fields. An empty text counts as one empty field.
        EXPECT_EQ(r.RetornoLst.size(), k.campos);
        // The raw text stays available whatever the parsing made of it.
        EXPECT_EQ(r.RetornoStr(), QString::fromUtf8(k.texto));
    }
}

TEST(SATConfig, PaginaDeCodigoEPastas)
{
    QTemporaryDir dir;
    Paths::setProgramDir(dir.path());
    TVURiSAT sat;
    TVURiSATConfig &c = sat.Config();
    c.PaginaDeCodigo = 1252;
    c.setEhUTF8(false);
    // Turning UTF-8 off leaves another code page alone; 1252 stays 1252. Just 65001 is taken back
    // to 0, as the lines below show.
    EXPECT_EQ(c.PaginaDeCodigo, 1252);
    c.setEhUTF8(true);
    EXPECT_EQ(c.PaginaDeCodigo, 65001);
    EXPECT_TRUE(c.EhUTF8());
    c.setEhUTF8(false);
    EXPECT_EQ(c.PaginaDeCodigo, 0);
    c.PaginaDeCodigo = 850;
    c.Clear();
    EXPECT_EQ(c.PaginaDeCodigo, 850); // Clear leaves the code page

    TVURiSATConfigArquivos &a = sat.ConfigArquivos();
    // Outer blanks and the whole run of closing separators, of both kinds, are removed; the
    // separators inside the path stay as written.
    a.setPastaEnvio(QStringLiteral("  C:\\SAT\\Envio\\\\//  "));
    EXPECT_EQ(a.PastaEnvio(), QStringLiteral("C:\\SAT\\Envio"));
    // These two folders were not set, so they fall back to fixed names under the program folder,
    // which is why the test points that folder at a known place.
    EXPECT_EQ(a.PastaCFeVenda(), dir.path() + QStringLiteral("/Vendas"));
    EXPECT_EQ(a.PastaCFeCancelamento(), dir.path() + QStringLiteral("/Cancelamentos"));
    Paths::setProgramDir(QString());
}

TEST(SATConfig, CalcPathComSubpastasDeCNPJEMes)
{
    TVURiSAT sat;
    TVURiSATConfigArquivos &a = sat.ConfigArquivos();
    const QDateTime marco(QDate(2015, 3, 10), QTime(14, 30));
    a.SepararPorMes = true;
    // The path already ends in the month 201503, so the month is not added a second time. The next
    // line shows the plain case; both results end in a slash.
    EXPECT_EQ(a.CalcPath(QStringLiteral("/sat/201503"), QString(), marco), QStringLiteral("/sat/201503/"));
    EXPECT_EQ(a.CalcPath(QStringLiteral("/sat"), QString(), marco), QStringLiteral("/sat/201503/"));
    a.SepararPorMes = false;
    a.SepararPorCNPJ = true;
    // The folder name takes just the digits, so 11.111.111/0001-11 becomes 11111111000111. It is
    // used here because CalcPath gets an empty CNPJ; the call further down passes one of its own
    // and that one wins.
    sat.Config().emit_CNPJ = QStringLiteral("11.111.111/0001-11");
    EXPECT_EQ(a.CalcPath(QStringLiteral("/sat/"), QString(), marco), QStringLiteral("/sat/11111111000111/"));
    // The hook comes after the CNPJ folder and before the closing slash: it adds "/x22" to
    // "/sat/22222222000122" and the result still ends in "/". A hook that adds a folder has to
    // bring its own leading slash.
    sat.OnCalcPath = [](QString &p, const QString &cnpj, const QDateTime &) { p += QStringLiteral("/x") + cnpj.left(2); };
    EXPECT_EQ(a.CalcPath(QStringLiteral("/sat"), QStringLiteral("22222222000122"), marco),
              QStringLiteral("/sat/22222222000122/x22/"));
}

TEST(SATStatus, ConversoresDeTexto)
{
    bool ok = true;
    EXPECT_EQ(StrToStatusLan(ok, QStringLiteral("nao_conectado")), TVURiSATStatusLan::lanNAO_CONECTADO);
    EXPECT_TRUE(ok);
    // Unknown text gives batALTO, the same value as a real "ALTO", so a caller can tell them apart
    // only by ok.
    EXPECT_EQ(StrToNivelBateria(ok, QStringLiteral("X")), TVURiSATNivelBateria::batALTO);
    EXPECT_FALSE(ok);
    EXPECT_EQ(EstadoOperacaoToStr(TVURiSATEstadoOperacao::opBLOQUEIO_AUTONOMO), QStringLiteral("BLOQUEIO_AUTONOMO"));
    EXPECT_EQ(StrToEstadoOperacao(ok, QStringLiteral("BLOQUEIO_SEFAZ")), TVURiSATEstadoOperacao::opBLOQUEIO_SEFAZ);
}

TEST(SATComponente, ModeloDLLEBaseSemDriver)
{
    TVURiSAT sat;
    // With no model chosen the component still has a name to show, but Inicializar refuses to go
    // on.
    EXPECT_EQ(sat.ModeloStr(), QStringLiteral("Não Definido"));
    try {
        sat.Inicializar();
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Modelo de SAT não definido"));
    }
    sat.setModelo(TVURiSATModelo::satDinamico_stdcall);
    EXPECT_EQ(sat.ModeloStr(), QStringLiteral("Emulador_SAT_Dinamico"));
    sat.setModelo(TVURiSATModelo::satDinamico_cdecl);
    EXPECT_EQ(sat.ModeloStr(), QStringLiteral("Emulador_SAT_Dinamico_cdecl"));

    struct Caso { const char *entrada, *guardado; };
    // A path that ends in a separator is a folder and gets the default file name; empty text gives
    // that name alone; a path with a file name is kept. Outer blanks go first, or " /opt/sat/ "
    // would not be seen to end in a separator.
    const Caso casos[] = {{"C:\\SAT\\", "C:\\SAT\\SAT.DLL"}, {"", "SAT.DLL"}, {" /opt/sat/ ", "/opt/sat/SAT.DLL"},
                          {"/opt/sat/libsat.so", "/opt/sat/libsat.so"}};
    for (const Caso &k : casos) {
        // Puts the same known name in place before each case, so no result depends on the case
        // before it.
        sat.setNomeDLL(QStringLiteral("outro"));
        sat.setNomeDLL(QString::fromLatin1(k.entrada));
        EXPECT_EQ(sat.NomeDLL(), QString::fromLatin1(k.guardado)) << k.entrada;
    }

    // The base class on its own, without a driver. The message names the method called and the
    // model of the class, still "Não Definido" although the component was set to the cdecl model
    // above.
    TVURiSATClass base(&sat);
    try {
        base.ConsultarSAT();
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Procedure: ConsultarSAT \r\n não implementada para o SAT: Não Definido")));
    }
    // A driver can't exist without its owner, so a null one is refused in the constructor.
    EXPECT_THROW(TVURiSATClass(nullptr), EVURiSATErro);
}

TEST(SATComponente, NumerosDeSessaoNaoSeRepetemNoDia)
{
    TVURiSAT sat;
    QSet<int> vistos;
    // There are 999999 possible values, 0 to 999998. Plain random draws would be expected to
    // repeat about 200 times in 20000, so the test passes only if the generator avoids numbers
    // already given.
    for (int i = 0; i < 20000; ++i) {
        const int n = sat.GerarnumeroSessao();
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 999998);
        ASSERT_FALSE(vistos.contains(n)) << "repetido: " << n;
        vistos.insert(n);
    }
    // With the hook set, its number is the one returned.
    sat.OnGetNumeroSessao = [](int &n) { n = 42; };
    EXPECT_EQ(sat.GerarnumeroSessao(), 42);
}

TEST(SATComponente, EmailComOCFeAnexado)
{
    // Stands in for the mail component and writes down the calls in the order they come. The
    // attachment is logged by name and size, not by content.
    struct Mail : SatMailLink
    {
        QStringList log;
        void Clear() override { log << QStringLiteral("clear"); }
        void AddAddress(const QString &e) override { log << QStringLiteral("to:") + e; }
        void AddCC(const QString &e) override { log << QStringLiteral("cc:") + e; }
        void setSubject(const QString &a) override { log << QStringLiteral("subject:") + a; }
        void setBody(const QString &c, const QString &alt) override { log << QStringLiteral("body:") + c << QStringLiteral("alt:") + alt; }
        void AddAttachment(const QByteArray &d, const QString &n) override
        {
            log << QStringLiteral("attach:") + n + QLatin1Char('=') + QString::number(d.size());
        }
        void AddAttachmentFile(const QString &a) override { log << QStringLiteral("file:") + a; }
        void Send() override { log << QStringLiteral("send"); }
    } mail;
    TVURiSAT sat;
    // MAIL is still null here, so the call must end in a clear error before anything is sent.
    try {
        sat.EnviarEmail(QStringLiteral("a@x"), QStringLiteral("s"));
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Componente VURiMail não associado"));
    }
    sat.MAIL = &mail;
    sat.CFe().infCFe.ID = QStringLiteral("123");
    // The address text is split at the semicolon and trimmed, giving two calls to AddAddress. The
    // body is one HTML line; the plain alternative is the same text without its tags.
    sat.EnviarEmail(QStringLiteral("a@x; b@y"), QStringLiteral("CF-e"), {QStringLiteral("<b>Olá</b>")},
                    {QStringLiteral("c@z")});
    const int tamanho = sat.CFe().XMLOriginal().size();
    // Comparing the whole log checks the order as well as the calls: clear comes first, so nothing
    // is left from an earlier message, and send comes last. Any extra call would also fail. The
    // attachment is named after the ID, AD123.xml.
    EXPECT_EQ(mail.log, (QStringList{QStringLiteral("clear"), QStringLiteral("to:a@x"), QStringLiteral("to:b@y"),
                                     QStringLiteral("subject:CF-e"), QStringLiteral("body:<b>Olá</b>"),
                                     QStringLiteral("alt:Olá"), QStringLiteral("attach:AD123.xml=%1").arg(tamanho),
                                     QStringLiteral("cc:c@z"), QStringLiteral("send")}));
    // The expected size comes from the same document as the attachment, so two empty ones would
    // agree; this rules that out.
    EXPECT_GT(tamanho, 0);
}

namespace {
// The status answer of the public layout, 28 fields, with the given texts in its fields.
QString status(const QString &tipoLan, const QString &emissao, const QString &vencimento, const QString &bateria)
{
    // Counted from 0, the type of network is field 6, the battery 14, and the two certificate
    // dates 25 and 26. The blanks around the serial number and the line break after the IP are
    // there on purpose: the test expects both values without them. Adding or dropping an entry
    // shifts the ones after it.
    QStringList f = {QStringLiteral("77"), QStringLiteral("10000"), QStringLiteral("Resposta com Sucesso."), QString(),
                     QString(), QStringLiteral(" 900004019 "), tipoLan, QStringLiteral("10.0.0.2\r\n"),
                     QStringLiteral("00:11:22:33:44:55"), QStringLiteral("255.255.255.0"), QStringLiteral("10.0.0.1"),
                     QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4"), QStringLiteral("CONECTADO"), bateria,
                     QStringLiteral("4 Gbytes"), QStringLiteral("1 Mbytes"), QStringLiteral("20150310143005"),
                     QStringLiteral("01.00.00"), QStringLiteral("00.07"), QStringLiteral("000123"),
                     QStringLiteral("000001"), QStringLiteral("000123"), QStringLiteral("20150310143000"),
                     QStringLiteral("20150310143000"), emissao, vencimento, QStringLiteral("0")};
    return f.join(QLatin1Char('|'));
}
} // namespace

TEST(SATStatus, DatasDeOitoOuQuatorzeDigitosETextosDoDispositivo)
{
    struct Caso
    {
        const char *tipoLan, *emissao, *vencimento, *bateria;
        TTipoLan lan;
        QDateTime cEmissao, cVencimento;
        TVURiSATNivelBateria nivel;
    };
    const QDateTime e8(QDate(2019, 5, 2), QTime(0, 0)), v8(QDate(2024, 5, 1), QTime(0, 0));
    // Eight digits are a date at midnight and fourteen a date with its time. Other forms give a
    // null QDateTime, not an error: seven or twelve digits, month 13, dashes, a letter, or
    // nothing. "static" and "IPFIX" mean the same type, and upper or lower case makes no
    // difference.
    const Caso casos[] = {
        {"DHCP", "20190502", "20240501", "ALTO", lanDHCP, e8, v8, TVURiSATNivelBateria::batALTO},
        {"static\n", "20190502\r\n", " 20240501 ", "MEDIO\n", lanIPFIX, e8, v8, TVURiSATNivelBateria::batMEDIO},
        // The break written out as a backslash and "n", as real devices send it.
        {"static\\n", "20190502\\r\\n", "20240501\\n", "MEDIO\\n", lanIPFIX, e8, v8, TVURiSATNivelBateria::batMEDIO},
        {"DHCP\\n", "20190502", "20240501", "ALTO", lanDHCP, e8, v8, TVURiSATNivelBateria::batALTO},
        {"STATIC", "20190502103000", "20240501235959", "baixo", lanIPFIX,
         QDateTime(QDate(2019, 5, 2), QTime(10, 30)), QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59)),
         TVURiSATNivelBateria::batBAIXO},
        {"IPFIX", "2019050", "20241301", "ALTO", lanIPFIX, QDateTime(), QDateTime(), TVURiSATNivelBateria::batALTO},
        {"PPPoE\r\n", "", "2024-05-01", "ALTO", lanPPPoE, QDateTime(), QDateTime(), TVURiSATNivelBateria::batALTO},
        {"pppoe", "2019050x", "201905021030", "ALTO", lanPPPoE, QDateTime(), QDateTime(), TVURiSATNivelBateria::batALTO},
    };
    QTemporaryDir dir;
    Paths::setProgramDir(dir.path());
    TVURiSAT sat;
    sat.setModelo(TVURiSATModelo::satDinamico_cdecl);
    sat.setNomeDLL(QStringLiteral(PALMETRA_SATEMU_PATH));
    sat.Inicializar();
    // One component serves for all cases, and cases with unreadable dates follow cases with good
    // ones, so a date left over from the previous answer would be noticed.
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.tipoLan);
        const QString resposta = status(QString::fromLatin1(k.tipoLan), QString::fromLatin1(k.emissao),
                                        QString::fromLatin1(k.vencimento), QString::fromLatin1(k.bateria));
        // Set again on each turn because the lambda refers to the answer of that turn, which is
        // gone when the turn ends.
        sat.OnConsultaStatusOperacional = [&](QString &r) { r = resposta; };
        sat.ConsultarStatusOperacional();
        // An ASSERT, because the fields below mean nothing if the answer was not taken as a
        // successful status.
        ASSERT_EQ(sat.Resposta().codigoDeRetorno, 10000);
        EXPECT_EQ(sat.Rede().tipoLan, k.lan);
        EXPECT_EQ(sat.Status().CERT_EMISSAO, k.cEmissao);
        EXPECT_EQ(sat.Status().CERT_VENCIMENTO, k.cVencimento);
        EXPECT_EQ(sat.Status().NIVEL_BATERIA, k.nivel);
        EXPECT_EQ(sat.Status().NSERIE, QStringLiteral("900004019"));
        EXPECT_EQ(sat.Rede().lanIP, QStringLiteral("10.0.0.2"));
        EXPECT_EQ(sat.Status().DH_ATUAL, QDateTime(QDate(2015, 3, 10), QTime(14, 30, 5)));
    }
    // The component is closed while the program folder still exists; the folder setting, shared by
    // the process, is then cleared for the tests that follow.
    sat.setInicializado(false);
    Paths::setProgramDir(QString());
}
