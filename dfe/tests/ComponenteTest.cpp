// Settings objects, file names and folders, schema search, the service-address table and Gravar.
#include "dfe/VURiDFe.h"
#include "dfe/VURiNFeConfiguracoes.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The factory given to the base is what Configuracoes() hands back, so the unchecked static_cast
// in Conf() holds just as long as that lambda builds a TConfiguracoesNFe or a type derived from
// it.
class ComponenteNFe : public TVURiDFe
{
public:
    ComponenteNFe()
        : TVURiDFe([](TVURiDFe &o) { return std::make_unique<TConfiguracoesNFe>(&o); })
    {
    }
    TConfiguracoesNFe &Conf() const { return static_cast<TConfiguracoesNFe &>(Configuracoes()); }
    QString GetNomeModeloDFe() const override
    {
        return Conf().Geral().ModeloDF() == moNFCe ? QStringLiteral("NFCe") : QStringLiteral("NFe");
    }
    QString NomeServicoToNomeSchema(const QString &s) const override
    {
        // A null string means the service has no schema name. In TabelaDeServicosEmbutida this is
        // why NfeStatusServico can take its version from consStatServ_v3.10.xsd while
        // NfeAutorizacao, in a section without keys, ends with version 0.
        return s == QLatin1String("NfeStatusServico") ? QStringLiteral("consStatServ") : QString();
    }
};

class Componente : public ::testing::Test
{
protected:
    // Runs before the test body builds a component, so default paths resolve under tmp;
    // SettersCorrigemOuRecusam relies on this for /Docs/ and for VURiNFeServicos.ini.
    void SetUp() override { Paths::setProgramDir(tmp.path()); }
    // The directory behind tmp is deleted when the fixture is destroyed, right after this, and
    // Paths must not keep pointing at it.
    void TearDown() override { Paths::setProgramDir(QString()); }

    // Returns raw bytes, undecoded, so encodings can be compared exactly. A file that does not
    // open yields an empty array, and the comparison then fails.
    QByteArray ler(const QString &arq)
    {
        QFile f(arq);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // A schema folder the address lookups can search (they look for the message's schema too).
    void semSchemas(ComponenteNFe &c)
    {
        QDir().mkpath(tmp.filePath(QStringLiteral("semSchemas")));
        // The folder may not be empty, since AchaArquivoSchema raises when it finds no schema file
        // there. One file with an unrelated name avoids that error and matches no service, so no
        // version is taken from a schema.
        QFile f(tmp.filePath(QStringLiteral("semSchemas/outro_v1.00.xsd")));
        f.open(QIODevice::WriteOnly);
        c.Conf().Arquivos().setPathSchemas(tmp.filePath(QStringLiteral("semSchemas")));
    }

    QTemporaryDir tmp;
    FixedDFeClock relogio{QDateTime(QDate(2016, 7, 20), QTime(9, 30, 15)), -3 * 3600};
};

// Turns the expected exception into its text, so one EXPECT_EQ covers both that something was
// raised and what it said. Other exception types pass through and fail the test.
template <typename F>
QString mensagem(F &&f)
{
    try {
        f();
    } catch (const EVURiDFeException &e) {
        return e.Message();
    }
    return QStringLiteral("(nada levantado)");
}

// The steps build on one another: UF RJ, IdCSC 000012 and the 1234 timeout set along the way are
// what the Assign check near the end expects to find in a second component.
TEST_F(Componente, SettersCorrigemOuRecusam)
{
    ComponenteNFe c;
    TConfiguracoesNFe &conf = c.Conf();
    TWebServicesConf &ws = conf.WebServices();
    EXPECT_EQ(ws.ResourceName(), QStringLiteral("VURiNFeServicos"));
    EXPECT_EQ(c.SSL().SSLLib(), libCapicomSoapHTTP); // the component copies the initial value

    // setUF does not fold case: sp is refused although SP is valid. The refusal must come before
    // anything is stored, so UF and UFCodigo still read SP and 35 after every attempt.
    for (const char *uf : {"XX", "sp", "rj", ""}) {
        SCOPED_TRACE(uf);
        EXPECT_EQ(mensagem([&] { ws.setUF(QString::fromLatin1(uf)); }),
                  QStringLiteral("UF inválida: \"%1\"").arg(QString::fromLatin1(uf)));
        EXPECT_EQ(ws.UF(), QStringLiteral("SP"));
        EXPECT_EQ(ws.UFCodigo(), 35);
    }
    ws.setUF(QStringLiteral("RJ"));
    EXPECT_EQ(ws.UFCodigo(), 33);

    // Unlike the UF, these numbers are corrected silently: 0 attempts becomes 5, and an interval
    // of 500 is raised to 1000 while 2000 is kept.
    ws.setTentativas(0);
    EXPECT_EQ(ws.Tentativas(), 5);
    ws.setIntervaloTentativas(500);
    EXPECT_EQ(ws.IntervaloTentativas(), 1000u);
    ws.setIntervaloTentativas(2000);
    EXPECT_EQ(ws.IntervaloTentativas(), 2000u);
    ws.setAmbiente(taProducao);
    EXPECT_EQ(ws.AmbienteCodigo(), 1);
    // Connection settings are written on WebServices but read back through SSL(), so these setters
    // must forward the value as well.
    ws.setTimeOut(1234);
    EXPECT_EQ(c.SSL().TimeOut(), 1234);
    ws.setProxyHost(QStringLiteral("proxy.local"));
    ws.setProxyPass(QByteArrayLiteral("pw"));
    EXPECT_EQ(c.SSL().ProxyHost(), QStringLiteral("proxy.local"));
    EXPECT_EQ(c.SSL().ProxyPass(), QByteArrayLiteral("pw"));

    conf.Geral().setFormaEmissao(teContingencia);
    EXPECT_EQ(conf.Geral().FormaEmissaoCodigo(), 2);
    // A format without its markers is replaced by the default instead of raising. The next one has
    // both %DESCRICAO% and %MSG% and is kept.
    conf.Geral().setFormatoAlerta(QStringLiteral("sem marcas"));
    EXPECT_EQ(conf.Geral().FormatoAlerta(), FormatoAlertaPadrao);
    conf.Geral().setFormatoAlerta(QStringLiteral("Campo:%DESCRICAO% - %MSG%"));
    EXPECT_EQ(conf.Geral().FormatoAlerta(), QStringLiteral("Campo:%DESCRICAO% - %MSG%"));

    // Digits are padded on the left to six places, so 12 is stored as 000012. Text with a letter
    // raises, and the earlier value survives.
    conf.Geral().setIdCSC(QStringLiteral("12"));
    EXPECT_EQ(conf.Geral().IdCSC(), QStringLiteral("000012"));
    EXPECT_EQ(mensagem([&] { conf.Geral().setIdCSC(QStringLiteral("1a")); }), QStringLiteral("IdCSC inválido: \"1a\""));
    EXPECT_EQ(conf.Geral().IdCSC(), QStringLiteral("000012"));
    conf.Geral().setModeloDF(moNFCe);
    EXPECT_EQ(conf.Geral().ModeloDFCodigo(), 65);

    // Normalised before it is stored and forwarded: the space goes and the letters become
    // capitals, so both objects hold ABCD.
    conf.Certificados().setNumeroSerie(QStringLiteral("ab cd"));
    EXPECT_EQ(conf.Certificados().NumeroSerie(), QStringLiteral("ABCD"));
    EXPECT_EQ(c.SSL().NumeroSerie(), QStringLiteral("ABCD"));
    conf.Certificados().setSenha(QByteArrayLiteral("x"));
    EXPECT_EQ(c.SSL().Senha(), QByteArrayLiteral("x"));

    // Unset, the path is Docs under the program folder. A set path is trimmed and closed with a
    // slash, which lets a file name be appended directly.
    EXPECT_EQ(conf.Arquivos().PathSalvar(), tmp.path() + QStringLiteral("/Docs/"));
    conf.Arquivos().setPathSalvar(QStringLiteral("  /srv/notas  "));
    EXPECT_EQ(conf.Arquivos().PathSalvar(), QStringLiteral("/srv/notas/"));
    EXPECT_EQ(conf.Arquivos().IniServicos(), tmp.path() + QStringLiteral("/VURiNFeServicos.ini"));

    // Assign goes through the setters.
    ComponenteNFe outro;
    outro.Configuracoes().Assign(conf);
    EXPECT_EQ(outro.Conf().WebServices().UF(), QStringLiteral("RJ"));
    EXPECT_EQ(outro.Conf().Geral().IdCSC(), QStringLiteral("000012"));
    EXPECT_EQ(outro.SSL().TimeOut(), 1234);

    EXPECT_EQ(mensagem([] { TConfiguracoes semDono(nullptr); }),
              QStringLiteral("Owner de TConfiguracoes deve ser do tipo TVURiDFe"));
}

TEST_F(Componente, GetPathComparaSoAUltimaPastaComOMes)
{
    ComponenteNFe c;
    // Must precede the case that has month folders on and no date, or its result would depend on
    // the day the test runs.
    c.setClock(relogio);
    TArquivosConf &a = c.Conf().Arquivos();
    a.setPathSalvar(tmp.filePath(QStringLiteral("Docs")));
    const QString base = tmp.filePath(QStringLiteral("Docs"));
    struct Caso {
        const char *nome;
        bool cnpj, modelo, mes, literal;
        // The second case hides the month inside the CNPJ: 11.201.607/0001-99 becomes
        // 11201607000199, which contains 201607. A search over the whole path would take the month
        // as present; comparing with the last folder alone still adds /201607. A path that already
        // ends in the month or the literal gets no second one.
        QString path, cnpjTexto;
        QDateTime data;
        QString esperado;
    } casos[] = {
        {"nada", false, false, false, false, QString(), QString(), {}, base + QStringLiteral("/")},
        {"CNPJ com 201607 e mês 201607", true, false, true, false, QString(), QStringLiteral("11.201.607/0001-99"),
         QDateTime(QDate(2016, 7, 1), QTime(0, 0)), base + QStringLiteral("/11201607000199/201607")},
        {"mês de hoje pelo relógio", false, false, true, false, QString(), QString(), {}, base + QStringLiteral("/201607")},
        {"pasta já no mês", false, false, true, false, base + QStringLiteral("/201607"), QString(),
         QDateTime(QDate(2016, 7, 1), QTime(0, 0)), base + QStringLiteral("/201607")},
        {"modelo e literal", false, true, false, true, QString(), QString(), {}, base + QStringLiteral("/NFe/Inu")},
        {"literal já no fim", false, false, false, true, base + QStringLiteral("/Inu"), QString(), {},
         base + QStringLiteral("/Inu")},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        // The cases share one component, so all four flags are set on every pass; one left on
        // would alter the next path.
        a.setSepararPorCNPJ(k.cnpj);
        a.setSepararPorModelo(k.modelo);
        a.setSepararPorMes(k.mes);
        a.setAdicionarLiteral(k.literal);
        const QString p = a.GetPath(k.path, QStringLiteral("Inu"), k.cnpjTexto, k.data);
        EXPECT_EQ(p, k.esperado);
        // The test creates none of these folders, so GetPath must have made them.
        EXPECT_TRUE(QDir(p).exists());
    }
}

TEST_F(Componente, AchaArquivoSchemaComRecuo)
{
    ComponenteNFe c;
    const QString pasta = tmp.filePath(QStringLiteral("Schemas"));
    c.Conf().Arquivos().setPathSchemas(pasta);
    QDir().mkpath(pasta);
    double v = 3.10;
    QString arq;
    // An empty folder is an error, whereas a folder with files but no match, tested below, gives
    // an empty name and version 0.
    EXPECT_EQ(mensagem([&] { c.AchaArquivoSchema(QStringLiteral("consStatServ"), v, arq); }),
              QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") + pasta + QStringLiteral("/"));
    for (const char *n : {"consStatServ_v2.00.xsd", "consStatServ_v3.10.xsd", "consStatServ.xsd", "outro_v9.00.xsd"}) {
        QFile f(pasta + QLatin1Char('/') + QLatin1String(n));
        f.open(QIODevice::WriteOnly);
    }
    struct Caso {
        // versao goes in and versaoFinal is what the same variable holds afterwards. Asked for
        // 4.00, the search drops to 3.10, the highest consStatServ version not above it; 2.50
        // drops to 2.00. For 1.00 nothing lower exists, so the version becomes 0 and no file is
        // returned, even though consStatServ.xsd is there. That unversioned file is found by
        // asking for 0.
        double versao;
        QString nome;
        double versaoFinal;
        QString esperado;
    } casos[] = {
        {3.10, QStringLiteral("consStatServ"), 3.10, QStringLiteral("consStatServ_v3.10.xsd")},
        {4.00, QStringLiteral("consStatServ"), 3.10, QStringLiteral("consStatServ_v3.10.xsd")},
        {2.50, QStringLiteral("CONSSTATSERV"), 0, QString()}, // the fall-back prefix is exact
        {2.50, QStringLiteral("consStatServ"), 2.00, QStringLiteral("consStatServ_v2.00.xsd")},
        {0, QStringLiteral("consStatServ"), 0, QStringLiteral("consStatServ.xsd")},
        {1.00, QStringLiteral("consStatServ"), 0, QString()},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.versao);
        double vv = k.versao;
        QString a2;
        c.AchaArquivoSchema(k.nome, vv, a2);
        EXPECT_DOUBLE_EQ(vv, k.versaoFinal);
        EXPECT_EQ(a2, k.esperado.isEmpty() ? QString() : pasta + QLatin1Char('/') + k.esperado);
    }
}

TEST_F(Componente, TabelaDeServicosEmbutida)
{
    ComponenteNFe c;
    c.Conf().Arquivos().setPathSchemas(tmp.filePath(QStringLiteral("semSchemas")));
    QDir().mkpath(tmp.filePath(QStringLiteral("semSchemas")));
    {
        // The name matches what NomeServicoToNomeSchema gives for NfeStatusServico, so that
        // service has a schema version, 3.10, and the others have none.
        QFile f(tmp.filePath(QStringLiteral("semSchemas/consStatServ_v3.10.xsd")));
        f.open(QIODevice::WriteOnly);
    }
    c.CarregarTabelaServicos(true);
    EXPECT_EQ(c.IniParams().Count(), 122);
    struct Caso {
        const char *nome;
        QString modelo, uf;
        TpcnTipoAmbiente amb;
        QString servico;
        // Address and version are settled apart. For NfeStatusServico at 4.00 the URL is the one
        // listed for 4.00, yet the version returned is 3.10, from the schema file.
        // NfeConsultaCadastro has no schema here, so its request for 3.10 returns the 2.00 of the
        // key that supplied the address. Version 0 reads a key without a version suffix, such as
        // URL-ConsultaNFCe.
        double versao, versaoFinal;
        QString url;
    } casos[] = {
        {"Usar leva ao SVRS", QStringLiteral("NFe"), QStringLiteral("AC"), taProducao, QStringLiteral("NfeStatusServico"),
         3.10, 3.10, QStringLiteral("https://nfe.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico2.asmx")},
        {"versão acima recua à listada", QStringLiteral("NFe"), QStringLiteral("SP"), taHomologacao,
         QStringLiteral("NfeConsultaCadastro"), 3.10, 2.00,
         QStringLiteral("https://homologacao.nfe.fazenda.sp.gov.br/ws/cadconsultacadastro2.asmx")},
        {"3.10 tem a sua chave", QStringLiteral("NFe"), QStringLiteral("SP"), taHomologacao,
         QStringLiteral("NfeAutorizacao"), 3.10, 3.10, QStringLiteral("https://homologacao.nfe.fazenda.sp.gov.br/ws/nfeautorizacao.asmx")},
        {"chave pura com versão 0", QStringLiteral("NFCe"), QStringLiteral("SP"), taProducao, QStringLiteral("URL-ConsultaNFCe"),
         0, 0, QStringLiteral("https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica")},
        {"maiúsculas e minúsculas no nome da chave", QStringLiteral("nfe"), QStringLiteral("sp"), taProducao,
         QStringLiteral("NFERETAUTORIZACAO"), 3.10, 3.10, QStringLiteral("https://nfe.fazenda.sp.gov.br/ws/nferetautorizacao.asmx")},
        {"versão do schema vence", QStringLiteral("NFe"), QStringLiteral("SP"), taProducao, QStringLiteral("NfeStatusServico"),
         4.00, 3.10, QStringLiteral("https://nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx")},
        // No address; the version is then the schema's.
        {"seção sem chaves", QStringLiteral("NFCe"), QStringLiteral("SVAN"), taProducao, QStringLiteral("NfeStatusServico"),
         3.10, 3.10, QString()},
        {"seção sem chaves, serviço sem schema", QStringLiteral("NFCe"), QStringLiteral("SVAN"), taProducao,
         QStringLiteral("NfeAutorizacao"), 3.10, 0, QString()},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        double v = k.versao;
        QString url;
        c.LerServicoDeParams(k.modelo, k.uf, k.amb, k.servico, v, url);
        EXPECT_EQ(url, k.url);
        EXPECT_DOUBLE_EQ(v, k.versaoFinal);
    }
    double v = 3.10;
    QString url;
    // Section names join model, state and a letter for the environment, P for taProducao and H for
    // taHomologacao. A missing section raises; one that exists without the key merely leaves the
    // address empty.
    EXPECT_EQ(mensagem([&] { c.LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("XX"), taProducao,
                                                  QStringLiteral("NfeStatusServico"), v, url); }),
              QStringLiteral("Sessão \"NFe_XX_P\", não encontrada no arquivo \"VURiNFeServicos\""));
    EXPECT_EQ(mensagem([&] { c.LerServicoDeParams(QString(), QStringLiteral("SP"), taProducao, QStringLiteral("x"), v, url); }),
              QStringLiteral("ModeloDFe não pode ser vazio"));
    EXPECT_EQ(mensagem([&] { c.LerServicoDeParams(QStringLiteral("NFe"), QString(), taProducao, QStringLiteral("x"), v, url); }),
              QStringLiteral("UF não pode ser vazia"));
}

TEST_F(Componente, ArquivoDeServicosDaOuSubstituiEnderecos)
{
    {
        // Written before the component exists, and in its own block so the QFile destructor
        // flushes and closes it before a lookup reads it.
        QFile f(tmp.filePath(QStringLiteral("VURiNFeServicos.ini")));
        f.open(QIODevice::WriteOnly);
        f.write("[NFe_SP_H]\r\nNfeAutorizacao_4.00=https://local/autorizacao\r\n"
                "[NFCe_XX_H]\r\nNfeStatusServico_4.00=https://local/status\r\n");
    }
    ComponenteNFe c;
    semSchemas(c);
    // Its own address wins; what it leaves out, the built-in table gives; a section of its own counts.
    EXPECT_EQ(c.LerURLDeParams(QStringLiteral("NFe"), QStringLiteral("SP"), taHomologacao, QStringLiteral("NfeAutorizacao"), 4.00),
              QStringLiteral("https://local/autorizacao"));
    EXPECT_EQ(c.LerURLDeParams(QStringLiteral("NFe"), QStringLiteral("SP"), taHomologacao, QStringLiteral("NfeRetAutorizacao"), 4.00),
              QStringLiteral("https://homologacao.nfe.fazenda.sp.gov.br/ws/nferetautorizacao4.asmx"));
    EXPECT_EQ(c.LerURLDeParams(QStringLiteral("NFCe"), QStringLiteral("XX"), taHomologacao, QStringLiteral("NfeStatusServico"), 4.00),
              QStringLiteral("https://local/status"));
    // The 122 built-in sections plus NFCe_XX_H. NFe_SP_H merges into an existing section and adds
    // nothing to the count.
    EXPECT_EQ(c.IniParams().Count(), 123);
}

namespace {
QList<QStringList> tsv(const QString &nome)
{
    QFile f(QStringLiteral(PALMETRA_SERVICOS_DIR "/") + nome);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome.toStdString();
    QList<QStringList> r;
    const QStringList linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Row 0 is the header. trimmed() removes a carriage return but also tabs at the end, so a row
    // whose last cells are empty comes out shorter than the others.
    for (int i = 1; i < linhas.size(); ++i)
        r.append(linhas[i].trimmed().split(QLatin1Char('\t')));
    return r;
}
} // namespace

TEST_F(Componente, TabelaEmbutidaDa400TemCadaEnderecoPublicadoDeCadaEstado)
{
    // Each state, through the authority that serves it, finds the published 4.00 address of each
    // service the counter calls; and the NFC-e its QR-code address and version.
    ComponenteNFe c;
    semSchemas(c);
    const QStringList servicos = {QStringLiteral("NfeStatusServico"), QStringLiteral("NfeAutorizacao"),
                                  QStringLiteral("NfeRetAutorizacao"), QStringLiteral("NfeConsultaProtocolo"),
                                  QStringLiteral("NfeInutilizacao"), QStringLiteral("RecepcaoEvento")};
    const QList<QStringList> mapa = tsv(QStringLiteral("authorities.tsv"));
    // Counts the rows really compared, since the filters below could skip everything and leave the
    // test passing.
    int conferidos = 0;
    for (const char *modelo : {"65", "55"}) {
        const QString fam = QLatin1String(modelo) == QLatin1String("65") ? QStringLiteral("NFCe") : QStringLiteral("NFe");
        const QList<QStringList> linhas = tsv(QStringLiteral("services-mod%1.tsv").arg(QLatin1String(modelo)));
        for (const QStringList &m : mapa) {
            // value() gives an empty string for a missing cell, where operator[] would be out of
            // range. Rows for the authorities themselves are skipped to leave the states.
            if (m.value(0) != QLatin1String(modelo) || m.value(1).startsWith(QLatin1String("SV")) || m.value(1) == QLatin1String("AN"))
                continue;
            for (const QStringList &l : linhas) {
                if (l.size() < 7)
                    continue;
                const TpcnTipoAmbiente amb = l[1] == QLatin1String("1") ? taProducao : taHomologacao;
                SCOPED_TRACE((fam + QLatin1Char(' ') + m[1] + QLatin1Char(' ') + l.join(QLatin1Char(' '))).toStdString());
                // Services are matched by the serving authority in m[2], but the QR-code row by
                // the state in m[1]: a state can use a shared authority and still have its own
                // QR-code address.
                if (l[0] == m[2] && servicos.contains(l[2])) {
                    EXPECT_EQ(c.LerURLDeParams(fam, m[1], amb, l[2], 4.00), l[6]);
                    ++conferidos;
                } else if (l[0] == m[1] && l[2] == QLatin1String("NfeConsultaQR")) {
                    EXPECT_EQ(c.LerURLDeParams(fam, m[1], amb, QStringLiteral("URL-QRCode"), 0), l[6]);
                    // The table holds the version multiplied by 100, so a cell of 200 is compared
                    // with the text 2.
                    EXPECT_EQ(c.LerURLDeParams(fam, m[1], amb, QStringLiteral("VersaoQRCode"), 0), QString::number(l[5].toInt() / 100));
                    ++conferidos;
                }
            }
        }
    }
    EXPECT_GT(conferidos, 27 * 2 * 7); // every NFC-e state's six services and QR code, and the NF-e's
    // Each state's consultation-by-key address, in both environments, as the state writes it.
    int consultas = 0;
    for (const QStringList &l : tsv(QStringLiteral("consulta-nfce.tsv"))) {
        SCOPED_TRACE(l.join(QLatin1Char(' ')).toStdString());
        // ASSERT leaves the test at once, so a short row is never indexed.
        ASSERT_EQ(l.size(), 3);
        EXPECT_EQ(c.LerURLDeParams(QStringLiteral("NFCe"), l[0], l[1] == QLatin1String("1") ? taProducao : taHomologacao,
                                   QStringLiteral("URL-ConsultaNFCe"), 0),
                  l[2]);
        ++consultas;
    }
    EXPECT_EQ(consultas, 27 * 2);
    // An authority that names its operation or method apart.
    EXPECT_EQ(c.LerURLDeParams(QStringLiteral("NFCe"), QStringLiteral("GO"), taProducao,
                               QStringLiteral("Operacao-RecepcaoEvento"), 4.00),
              QStringLiteral("NFeRecepcaoEvento"));
    EXPECT_EQ(c.LerURLDeParams(QStringLiteral("NFe"), QStringLiteral("PR"), taProducao,
                               QStringLiteral("Metodo-NfeRetAutorizacao"), 4.00),
              QStringLiteral("nfeRetAutorizacao"));
}

TEST_F(Componente, GravarCodificacoesEPasta)
{
    ComponenteNFe c;
    const QString pasta = tmp.filePath(QStringLiteral("Docs/sub"));
    c.Conf().Arquivos().setPathSalvar(pasta);
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Caso {
        const char *nome;
        QString conteudo;
        // The bytes are UTF-8 in every case: ç and ã become c3 a7 and c3 a3. A declaration that
        // already says utf-8 is kept letter for letter, a missing one is added, and the ISO-8859-1
        // one is replaced so that it agrees with the bytes.
        QByteArray bytes;
    } casos[] = {
        {"já declara UTF-8", QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>ção</a>"),
         QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xc3\xa7\xc3\xa3o</a>")},
        {"sem declaração", QStringLiteral("<a>ção</a>"), decl + "<a>\xc3\xa7\xc3\xa3o</a>"},
        {"outra página de código", QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>é</a>"),
         decl + "<a>\xc3\xa9</a>"},
        {"marcas <-><-> saem", QStringLiteral("<a><-><->x</a>"), decl + "<a>x</a>"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        EXPECT_TRUE(c.Gravar(QStringLiteral("doc.xml"), k.conteudo));
        EXPECT_EQ(ler(pasta + QStringLiteral("/doc.xml")), k.bytes);
    }
    EXPECT_EQ(QDir(pasta).entryList(QDir::Files), QStringList{QStringLiteral("doc.xml")}); // no temporary left

    // A folder in the name wins over aPath.
    EXPECT_TRUE(c.Gravar(tmp.filePath(QStringLiteral("outra/x.xml")), QStringLiteral("<b/>"), QStringLiteral("/nao/usada")));
    EXPECT_EQ(ler(tmp.filePath(QStringLiteral("outra/x.xml"))), decl + "<b/>");

    EXPECT_EQ(mensagem([&] { c.Gravar(QString(), QStringLiteral("<a/>")); }),
              QStringLiteral("Erro ao salvar.\r\nNome de arquivo não informado"));
    QStringList log;
    // Setting tratado to true marks the error as handled: Gravar then returns false instead of
    // raising as it did above, and the handler gets the same text with ERRO: in front.
    c.OnGerarLog = [&](const QString &l, bool &tratado) {
        log << l;
        tratado = true;
    };
    EXPECT_FALSE(c.Gravar(QString(), QStringLiteral("<a/>")));
    EXPECT_EQ(log, QStringList{QStringLiteral("ERRO: Erro ao salvar.\r\nNome de arquivo não informado")});
}

} // namespace
