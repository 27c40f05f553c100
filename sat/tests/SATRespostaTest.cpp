// SAT answer parsing, settings and the folders of the saved files.
#include "sat/VURiSAT.h"

#include "platform/Paths.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SATResposta, CamposDeCadaFormaDeResposta)
{
    struct Caso
    {
        const char *texto;
        int sessao, retorno, erro;
        const char *mensagem;
        int sefaz;
        const char *msgSefaz;
        int campos;
    };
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
        {"", 0, 0, 0, "", 0, "", 1},
        {"lixo", 0, 0, 0, "lixo", 0, "", 1},
        {"abc|def", 0, 0, 0, "abc|def", 0, "", 2},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.texto);
        TVURiSATResposta r;
        r.setRetornoStr(QString::fromUtf8(k.texto));
        EXPECT_EQ(r.numeroSessao, k.sessao);
        EXPECT_EQ(r.codigoDeRetorno, k.retorno);
        EXPECT_EQ(r.codigoDeErro, k.erro);
        EXPECT_EQ(r.mensagemRetorno, QString::fromUtf8(k.mensagem));
        EXPECT_EQ(r.codigoSEFAZ, k.sefaz);
        EXPECT_EQ(r.mensagemSEFAZ, QString::fromUtf8(k.msgSefaz));
        EXPECT_EQ(r.RetornoLst.size(), k.campos);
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
    a.setPastaEnvio(QStringLiteral("  C:\\SAT\\Envio\\\\//  "));
    EXPECT_EQ(a.PastaEnvio(), QStringLiteral("C:\\SAT\\Envio"));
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
    EXPECT_EQ(a.CalcPath(QStringLiteral("/sat/201503"), QString(), marco), QStringLiteral("/sat/201503/"));
    EXPECT_EQ(a.CalcPath(QStringLiteral("/sat"), QString(), marco), QStringLiteral("/sat/201503/"));
    a.SepararPorMes = false;
    a.SepararPorCNPJ = true;
    sat.Config().emit_CNPJ = QStringLiteral("11.111.111/0001-11");
    EXPECT_EQ(a.CalcPath(QStringLiteral("/sat/"), QString(), marco), QStringLiteral("/sat/11111111000111/"));
    sat.OnCalcPath = [](QString &p, const QString &cnpj, const QDateTime &) { p += QStringLiteral("/x") + cnpj.left(2); };
    EXPECT_EQ(a.CalcPath(QStringLiteral("/sat"), QStringLiteral("22222222000122"), marco),
              QStringLiteral("/sat/22222222000122/x22/"));
}

TEST(SATStatus, ConversoresDeTexto)
{
    bool ok = true;
    EXPECT_EQ(StrToStatusLan(ok, QStringLiteral("nao_conectado")), TVURiSATStatusLan::lanNAO_CONECTADO);
    EXPECT_TRUE(ok);
    EXPECT_EQ(StrToNivelBateria(ok, QStringLiteral("X")), TVURiSATNivelBateria::batALTO);
    EXPECT_FALSE(ok);
    EXPECT_EQ(EstadoOperacaoToStr(TVURiSATEstadoOperacao::opBLOQUEIO_AUTONOMO), QStringLiteral("BLOQUEIO_AUTONOMO"));
    EXPECT_EQ(StrToEstadoOperacao(ok, QStringLiteral("BLOQUEIO_SEFAZ")), TVURiSATEstadoOperacao::opBLOQUEIO_SEFAZ);
}

TEST(SATComponente, ModeloDLLEBaseSemDriver)
{
    TVURiSAT sat;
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
    const Caso casos[] = {{"C:\\SAT\\", "C:\\SAT\\SAT.DLL"}, {"", "SAT.DLL"}, {" /opt/sat/ ", "/opt/sat/SAT.DLL"},
                          {"/opt/sat/libsat.so", "/opt/sat/libsat.so"}};
    for (const Caso &k : casos) {
        sat.setNomeDLL(QStringLiteral("outro"));
        sat.setNomeDLL(QString::fromLatin1(k.entrada));
        EXPECT_EQ(sat.NomeDLL(), QString::fromLatin1(k.guardado)) << k.entrada;
    }

    TVURiSATClass base(&sat);
    try {
        base.ConsultarSAT();
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Procedure: ConsultarSAT \r\n não implementada para o SAT: Não Definido")));
    }
    EXPECT_THROW(TVURiSATClass(nullptr), EVURiSATErro);
}

TEST(SATComponente, NumerosDeSessaoNaoSeRepetemNoDia)
{
    TVURiSAT sat;
    QSet<int> vistos;
    for (int i = 0; i < 20000; ++i) {
        const int n = sat.GerarnumeroSessao();
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 999998);
        ASSERT_FALSE(vistos.contains(n)) << "repetido: " << n;
        vistos.insert(n);
    }
    sat.OnGetNumeroSessao = [](int &n) { n = 42; };
    EXPECT_EQ(sat.GerarnumeroSessao(), 42);
}

TEST(SATComponente, EmailComOCFeAnexado)
{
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
    try {
        sat.EnviarEmail(QStringLiteral("a@x"), QStringLiteral("s"));
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Componente VURiMail não associado"));
    }
    sat.MAIL = &mail;
    sat.CFe().infCFe.ID = QStringLiteral("123");
    sat.EnviarEmail(QStringLiteral("a@x; b@y"), QStringLiteral("CF-e"), {QStringLiteral("<b>Olá</b>")},
                    {QStringLiteral("c@z")});
    const int tamanho = sat.CFe().XMLOriginal().size();
    EXPECT_EQ(mail.log, (QStringList{QStringLiteral("clear"), QStringLiteral("to:a@x"), QStringLiteral("to:b@y"),
                                     QStringLiteral("subject:CF-e"), QStringLiteral("body:<b>Olá</b>"),
                                     QStringLiteral("alt:Olá"), QStringLiteral("attach:AD123.xml=%1").arg(tamanho),
                                     QStringLiteral("cc:c@z"), QStringLiteral("send")}));
    EXPECT_GT(tamanho, 0);
}
