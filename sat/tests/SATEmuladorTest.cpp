// The SAT component end to end against the emulator library.
#include "SatFixtures.h"

#include "sat/VURiSAT.h"

#include "platform/Paths.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The tests share this value in two places: it is configured as the code the emulator expects, and
// it seeds the member that the component's callback hands out. The secrets test also searches
// files for it byte for byte, so it must stay a text that would not turn up in a log or XML by
// chance.
const QByteArray kCodigo = "Ativ@cao#2026";

QByteArray lerArquivo(const QString &p)
{
    // A file that cannot be opened reads as an empty array, just like an empty file. Callers use
    // that to check for presence, so a comparison with expected bytes fails on a missing file
    // rather than stopping the test.
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList arquivos(const QString &pasta, const QString &filtro)
{
    QStringList r;
    // The search goes down into subfolders, which matters once requests are separated by month.
    // The iterator promises no order and a missing folder gives an empty list, so callers compare
    // the size, test for emptiness, or take the first entry when any match will do.
    QDirIterator it(pasta, {filtro}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        r << it.next();
    return r;
}

// Recomputes the check digit independently of the component. Weights run 2 to 9 from the rightmost
// digit and then start again at 2. For "123" the sum is 3x2 + 2x3 + 1x4 = 16, the remainder by 11
// is 5 and the digit is 6. Remainders 0 and 1 would give 11 and 10, which become 0.
int digitoMod11(const QString &chave)
{
    int peso = 2, soma = 0;
    for (int i = chave.size() - 1; i >= 0; --i) {
        soma += chave.at(i).digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int r = 11 - soma % 11;
    return r >= 10 ? 0 : r;
}

// Gives a test its own temporary program folder, a restarted emulator and a component configured
// to load that same emulator. Tests steer the device through configurar, run commands on sat, and
// then compare the component's state, the files under dir and the last call the library saw. dir
// is declared first, so it is destroyed after sat and the folder outlasts the component that
// writes into it.
class SATEmulador : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Must come before the besideProgram calls further down, which build the sales,
        // cancellation and request folders from this path.
        Paths::setProgramDir(dir.path());
        // The component later loads the library by the same path, and the loader then returns the
        // same loaded copy with a higher reference count. That is why settings made through this
        // handle reach the component's calls, and why the library's memory survives when the
        // component lets go of it.
        emu = dlopen(PALMETRA_SATEMU_PATH, RTLD_NOW);
        ASSERT_NE(emu, nullptr) << dlerror();
        configurar = reinterpret_cast<void (*)(const char *, const char *)>(dlsym(emu, "SatEmu_Configurar"));
        auto reiniciar = reinterpret_cast<void (*)()>(dlsym(emu, "SatEmu_Reiniciar"));
        ultima = reinterpret_cast<const char *(*)()>(dlsym(emu, "SatEmu_UltimaChamada"));
        ASSERT_TRUE(configurar && reiniciar && ultima);
        // The settings come after the restart, here and wherever a test restarts the emulator
        // again. Keep that order when adding a setting.
        reiniciar();
        configurar("codigoAtivacao", kCodigo.constData());

        sat.setModelo(TVURiSATModelo::satDinamico_cdecl);
        sat.setNomeDLL(QStringLiteral(PALMETRA_SATEMU_PATH));
        // The callback reads the member at the moment of the command, not a copy taken here. A
        // test can therefore assign codigo halfway through and the next command goes out with the
        // new activation code.
        sat.OnGetcodigoDeAtivacao = [this](QByteArray &c) { c = codigo; };
        sat.OnGetsignAC = [](QByteArray &c) { c = satfix::kSignAC.toUtf8(); };
        sat.Config().ide_CNPJ = QStringLiteral("16716114000172");
        sat.Config().emit_CNPJ = QStringLiteral("11111111000191");
        sat.Config().ide_numeroCaixa = 1;
        sat.Config().PaginaDeCodigo = 65001;
        TVURiSATConfigArquivos &a = sat.ConfigArquivos();
        // The folders are written with backslashes, yet the tests look for files under
        // SAT/CFeVenda, SAT/CFeCanc and SAT/Envio. The file checks thus also depend on the
        // separators being converted on the way to disk.
        a.setPastaCFeVenda(Paths::besideProgram(QStringLiteral("SAT\\CFeVenda\\")));
        a.setPastaCFeCancelamento(Paths::besideProgram(QStringLiteral("SAT\\CFeCanc\\")));
        a.setPastaEnvio(Paths::besideProgram(QStringLiteral("SAT\\Envio\\")));
        a.SalvarCFe = a.SalvarCFeCanc = a.SalvarEnvio = true;
        sat.ArqLOG = dir.filePath(QStringLiteral("sat.log"));
    }

    void TearDown() override
    {
        // The component gives up the library before the fixture drops its own handle. The handle
        // is tested because TearDown also runs when SetUp stopped early, for instance on a failed
        // dlopen. After dlclose the pointers configurar and ultima must not be called.
        sat.setInicializado(false);
        if (emu)
            dlclose(emu);
        Paths::setProgramDir(QString());
    }

    // The emulator describes its last call as the function name and its arguments joined by "|",
    // with the session number first among them. The conversion copies the text, so a value kept in
    // a variable can be compared after later calls.
    QString chamada() const { return QString::fromUtf8(ultima()); }

    // Goes through the whole sale: start a new document, let the callback fill it, send it and
    // return the raw answer. The parameter is a plain function pointer, so a lambda passed here
    // cannot capture anything.
    QString vender(void (*preenche)(TCFe &) = satfix::vendaSimples)
    {
        sat.InicializaCFe();
        preenche(sat.CFe());
        return sat.EnviarDadosVenda();
    }

    QTemporaryDir dir;
    void *emu = nullptr;
    void (*configurar)(const char *, const char *) = nullptr;
    const char *(*ultima)() = nullptr;
    TVURiSAT sat;
    QByteArray codigo = kCodigo;
};

} // namespace

// The return code is asserted first because the key, the totals and the saved file exist only
// after an authorised sale. The rest follows the answer from the loaded model to the disk,
// comparing the same document at both ends.
TEST_F(SATEmulador, VendaAutorizadaCarregaESalvaOCFeSobSuaChave)
{
    sat.Inicializar();
    ASSERT_TRUE(sat.Inicializado());
    const QString ret = vender();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << ret.toStdString();
    EXPECT_EQ(sat.Resposta().numeroSessao, sat.numeroSessao());

    // The access key: cUF, AAMM, CNPJ, model 59, device serial, number, cNF, check digit.
    const QString chave = sat.CFe().infCFe.ID;
    // The slices below need the full length. Counted from 0 they are 0-1 state, 2-5 year and
    // month, 6-19 CNPJ, 20-21 model, 22-30 serial, 31-36 number, 37-42 cNF and 43 the check digit,
    // which is computed over the 43 digits before it. The ID is held without the "CFe" prefix.
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(chave.left(2), QStringLiteral("35"));
    EXPECT_EQ(chave.mid(2, 4), QDate::currentDate().toString(QStringLiteral("yyMM")));
    EXPECT_EQ(chave.mid(6, 14), QStringLiteral("11111111000191"));
    EXPECT_EQ(chave.mid(20, 2), QStringLiteral("59"));
    EXPECT_EQ(chave.mid(22, 9), QStringLiteral("900004019"));
    EXPECT_EQ(chave.mid(31, 6), QStringLiteral("000001"));
    EXPECT_EQ(chave.mid(37, 6).toInt(), sat.CFe().ide.cNF);
    EXPECT_EQ(chave.right(1).toInt(), digitoMod11(chave.left(43)));
    EXPECT_EQ(sat.CFe().ide.cDV, digitoMod11(chave.left(43)));

    // Read as UTF-8: accented names come out right.
    EXPECT_EQ(sat.CFe().Emit.xNome, QStringLiteral("EMPRESA DEMONSTRAÇÃO AÇÚCAR LTDA"));

    // The device's totals equal the order's: 2 x 10.50 - 1.00, 3 x 1.235 (3.705 -> 3.71) + 0.20,
    // 10.255 x 4.299 truncated (44.08), 30.00, less 0.50 on the subtotal.
    EXPECT_EQ(sat.CFe().Det[1].Prod.vProd, satfix::c("3.71"));
    EXPECT_EQ(sat.CFe().Det[2].Prod.vProd, satfix::c("44.08"));
    // The items come to 20.00 + 3.91 + 44.08 + 30.00 = 97.99, and the 0.50 discount on the
    // subtotal leaves 97.49. The change of 72.51 on the next line means that 170.00 was paid.
    EXPECT_EQ(sat.CFe().Total.vCFe, satfix::c("97.49"));
    EXPECT_EQ(sat.CFe().Pagto.vTroco, satfix::c("72.51"));
    // The service item carries its share of the subtotal discount: (30.00 - 0.15) x 5%.
    EXPECT_EQ(sat.CFe().Total.ISSQNtot.vISS, satfix::c("1.49"));

    // Saved byte for byte as the device returned it, under its key.
    const QString arq = dir.filePath(QStringLiteral("SAT/CFeVenda/AD") + chave + QStringLiteral(".xml"));
    // Field 6 of the answer, counted from 0, carries the document in Base64. Both the file and
    // XMLOriginal are compared with its decoded bytes and not with XML written again from the
    // model, because a signature covers the exact content and rewriting could alter it.
    const QByteArray b64 = sat.Resposta().RetornoLst.at(6).toLatin1();
    EXPECT_EQ(lerArquivo(arq), QByteArray::fromBase64(b64));
    EXPECT_EQ(sat.CFe().XMLOriginal(), QByteArray::fromBase64(b64));

    // The request went out as written, was saved before the call, and the answer kept.
    EXPECT_EQ(arquivos(dir.filePath(QStringLiteral("SAT/Envio")), QStringLiteral("AD*-env.xml")).size(), 1);
    ASSERT_FALSE(sat.ArquivoUltimaResposta().isEmpty());
    EXPECT_EQ(QString::fromUtf8(lerArquivo(sat.ArquivoUltimaResposta())), ret);
}

// The tax regime is set before Inicializar and the sale comes from a different fixture, so this
// covers taxes calculated per item, a fuel item and a surcharge on the subtotal.
TEST_F(SATEmulador, VendaDoRegimeNormalCalculaImpostosDosItens)
{
    sat.Config().emit_cRegTrib = RTRegimeNormal;
    sat.Inicializar();
    vender(satfix::vendaNormal);
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << sat.RespostaComando().toStdString();
    const TCFe &c = sat.CFe();
    EXPECT_EQ(c.Emit.cRegTrib, RTRegimeNormal);
    EXPECT_EQ(c.Total.vCFe, satfix::c("198.48"));
    EXPECT_EQ(c.Total.ICMSTot.vPIS, satfix::c("2.11"));
    EXPECT_EQ(c.Total.ISSQNtot.vPIS, satfix::c("0.41"));
    EXPECT_EQ(c.Det[3].Prod.vProd, satfix::c("117.58"));
    EXPECT_TRUE(c.Det[3].Prod.EhCombustivel);
    // The surcharge is spread over the items in cents, and shares rounded one by one could add up
    // to 0.99 or 1.01. Summing them checks that the parts give back exactly 1.00. Currency keeps
    // the sum free of binary fractions.
    Currency rateado;
    for (const TDetCollectionItem &d : c.Det)
        rateado += d.Prod.vRatAcr;
    EXPECT_EQ(rateado, satfix::c("1.00"));
}

TEST_F(SATEmulador, CancelamentoDaUltimaVenda)
{
    sat.Inicializar();
    vender();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000);
    const QString chave = sat.CFe().infCFe.ID;
    sat.CancelarUltimaVenda();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 7000) << sat.RespostaComando().toStdString();
    // The call without arguments has to work out the key by itself from the sale just loaded. The
    // emulator's record shows it arriving with the "CFe" prefix, although the model's ID holds the
    // 44 digits alone.
    EXPECT_TRUE(chamada().startsWith(QStringLiteral("CancelarUltimaVenda|%1|%2|CFe%3|")
                                         .arg(sat.numeroSessao())
                                         .arg(QString::fromUtf8(kCodigo), chave)));
    const TCFeCanc &canc = sat.CFeCanc();
    EXPECT_EQ(canc.infCFe.chCanc, QStringLiteral("CFe") + chave);
    ASSERT_EQ(canc.infCFe.ID.size(), 44);
    EXPECT_EQ(canc.Total.vCFe, satfix::c("97.49"));
    EXPECT_EQ(canc.Emit.xNome, QStringLiteral("EMPRESA DEMONSTRAÇÃO AÇÚCAR LTDA"));
    EXPECT_FALSE(lerArquivo(dir.filePath(QStringLiteral("SAT/CFeCanc/ADC") + canc.infCFe.ID + QStringLiteral(".xml")))
                     .isEmpty());
    EXPECT_EQ(arquivos(dir.filePath(QStringLiteral("SAT/Envio")), QStringLiteral("ADC*-env.xml")).size(), 1);

    // The same key a second time: the device refuses, no exception.
    sat.CancelarUltimaVenda(QByteArray("CFe") + chave.toLatin1(), sat.CFeCanc().GerarXML(true));
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 7002);
}

// A sale and its cancellation leave the request, the answer, the saved CF-e and the log readable
// by their owner only: they carry the customer's CPF. A log written 0644 before is tightened too.
TEST_F(SATEmulador, ArquivosComOCPFDoClienteSoODonoLe)
{
    QFile antigo(sat.ArqLOG);
    ASSERT_TRUE(antigo.open(QIODevice::WriteOnly));
    antigo.write("linha antiga\r\n");
    antigo.close();
    // The wide rights are set explicitly because the process umask could already have created the
    // file with narrower ones, and then the tightening of an existing log would not be exercised.
    ASSERT_TRUE(QFile::setPermissions(sat.ArqLOG, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    sat.Inicializar();
    vender([](TCFe &c) {
        satfix::vendaSimples(c);
        c.Dest.CNPJCPF = QStringLiteral("11144477735");
    });
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000);
    sat.CancelarUltimaVenda();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 7000);
    QStringList vistos;
    QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString arq = it.next();
        vistos << QFileInfo(arq).fileName();
        // Qt reports the owner's rights a second time as those of the current user, so the two
        // User flags are masked out first. What remains must be exactly owner read and write: a
        // single group, other or execute bit fails the comparison.
        EXPECT_EQ(QFile::permissions(arq) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << arq.toStdString();
    }
    // The requests, the answers, the saved documents and the log were all looked at.
    EXPECT_GE(vistos.size(), 5) << vistos.join(QLatin1Char(' ')).toStdString();
}

TEST_F(SATEmulador, StatusDe28E27Campos)
{
    sat.Inicializar();
    // The shorter answer lacks one field, so LISTA_FINAL must be empty and the fields behind the
    // gap sit one place earlier. Checking the certificate dates and the operating state in both
    // rounds proves that those later fields are still taken from the right place.
    for (int campos : {28, 27}) {
        SCOPED_TRACE(campos);
        configurar("status.campos", QByteArray::number(campos).constData());
        sat.ConsultarStatusOperacional();
        ASSERT_EQ(sat.Resposta().codigoDeRetorno, 10000);
        ASSERT_EQ(sat.Resposta().RetornoLst.size(), campos);
        const TVURiSATStatus &s = sat.Status();
        EXPECT_EQ(s.NSERIE, QStringLiteral("900004019"));
        EXPECT_EQ(s.LAN_MAC, QStringLiteral("00:11:22:33:44:55"));
        EXPECT_EQ(sat.Rede().lanIP, QStringLiteral("192.168.0.20"));
        EXPECT_EQ(sat.Rede().tipoLan, lanDHCP);
        EXPECT_EQ(s.STATUS_LAN, TVURiSATStatusLan::lanCONECTADO);
        EXPECT_EQ(s.LISTA_FINAL.isEmpty(), campos == 27);
        EXPECT_EQ(s.CERT_EMISSAO, QDateTime(QDate(2015, 1, 1), QTime(0, 0)));
        EXPECT_EQ(s.CERT_VENCIMENTO, QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
        EXPECT_EQ(s.ESTADO_OPERACAO, TVURiSATEstadoOperacao::opDESBLOQUEADO);
    }
    // Empty and broken date fields give no date, never a crash.
    sat.OnConsultaStatusOperacional = [](QString &r) {
        // This answer also has 28 fields, but with blanks and the seven digits 2015133, which do
        // not make a complete yyyyMMdd date. The text fields around them must still be read, down
        // to BLOQUEIO_SEFAZ in the last one.
        r = QStringLiteral("1|10000|ok|||SN|IPFIX|10.0.0.2|MAC|||||NAO_CONECTADO|BAIXO|1|2||v|l|u|i|f|2015133|||x|BLOQUEIO_SEFAZ");
    };
    sat.ConsultarStatusOperacional();
    EXPECT_FALSE(sat.Status().DH_ATUAL.isValid());
    EXPECT_FALSE(sat.Status().DH_CFe.isValid());
    EXPECT_EQ(sat.Status().NIVEL_BATERIA, TVURiSATNivelBateria::batBAIXO);
    EXPECT_EQ(sat.Rede().tipoLan, lanIPFIX);
    EXPECT_EQ(sat.Status().ESTADO_OPERACAO, TVURiSATEstadoOperacao::opBLOQUEIO_SEFAZ);
}

// A refusal is an ordinary result: the code and message are filled in, nothing is thrown and the
// model gets no key. The test forces codes through the emulator first, then lets the emulator
// refuse a wrong activation code on its own.
TEST_F(SATEmulador, RecusasDoDispositivoNaoSaoExcecoes)
{
    sat.Inicializar();
    for (int codigoRecusa : {6001, 6002, 6003, 6004, 6005, 6006, 6007, 6008, 6009, 6010, 6098, 6099}) {
        SCOPED_TRACE(codigoRecusa);
        configurar("codigo.EnviarDadosVenda", QByteArray::number(codigoRecusa).constData());
        EXPECT_NO_THROW(vender());
        EXPECT_EQ(sat.Resposta().codigoDeRetorno, codigoRecusa);
        EXPECT_FALSE(sat.Resposta().mensagemRetorno.isEmpty());
        // A "|" in the message would mean that it was cut from the answer at the wrong place and
        // had swallowed a neighbouring field.
        EXPECT_FALSE(sat.Resposta().mensagemRetorno.contains(QLatin1Char('|')));
        EXPECT_TRUE(sat.CFe().infCFe.ID.isEmpty());
    }
    // A null value takes the forced code away. Without this the wrong activation code at the end
    // would be answered with the last forced code, 6099, and not with the 6001 that the emulator
    // finds by itself.
    configurar("codigo.EnviarDadosVenda", nullptr);

    struct Caso { const char *funcao; int codigo; std::function<void()> chama; };
    const Caso casos[] = {
        {"CancelarUltimaVenda", 7001, [&] { sat.CancelarUltimaVenda(); }},
        {"ConsultarStatusOperacional", 10001, [&] { sat.ConsultarStatusOperacional(); }},
        {"ConsultarStatusOperacional", 10098, [&] { sat.ConsultarStatusOperacional(); }},
        {"AtivarSAT", 4002, [&] { sat.AtivarSAT(1, "11111111000191", 35); }},
        {"ExtrairLogs", 15001, [&] { QStringList l; sat.ExtrairLogs(l); }},
        {"TesteFimAFim", 9001, [&] { sat.TesteFimAFim("<CFe/>"); }},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.codigo);
        configurar((QByteArray("codigo.") + k.funcao).constData(), QByteArray::number(k.codigo).constData());
        EXPECT_NO_THROW(k.chama());
        EXPECT_EQ(sat.Resposta().codigoDeRetorno, k.codigo);
        configurar((QByteArray("codigo.") + k.funcao).constData(), nullptr);
    }

    // A wrong activation code is refused by the device.
    codigo = "errado";
    vender();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 6001);
    EXPECT_EQ(sat.Resposta().mensagemRetorno, QStringLiteral("Código de ativação inválido"));
}

// Each answer says 6000 but yields no usable document: an empty field, too few fields, a field
// that is not Base64, and valid Base64 of an XML without a key. The device may have sold all the
// same, so the error has to carry the raw answer and the answer file has to hold the same text.
// The emulator puts the session number in the place of {sessao}.
TEST_F(SATEmulador, Resposta6000MalFormadaMantemARespostaEErraComClareza)
{
    const QByteArray semChave = QByteArray("<?xml version=\"1.0\"?><CFe><infCFe><ide></ide></infCFe></CFe>").toBase64();
    const QByteArray respostas[] = {
        "{sessao}|06000|0000|Emitido com sucesso|||",
        "{sessao}|06000|0000|Emitido com sucesso",
        "{sessao}|06000|0000|Emitido com sucesso|||@@@nao-base64@@@|20150310",
        "{sessao}|06000|0000|Emitido com sucesso|||" + semChave + "|20150310",
    };
    sat.Inicializar();
    for (const QByteArray &r : respostas) {
        SCOPED_TRACE(r.constData());
        configurar("resposta.EnviarDadosVenda", r.constData());
        try {
            vender();
            FAIL() << "no error";
        } catch (const EVURiSATErro &e) {
            const QString resposta = QString::fromUtf8(r).replace(QStringLiteral("{sessao}"),
                                                                   QString::number(sat.numeroSessao()));
            EXPECT_EQ(e.RetornoStr(), resposta);
            EXPECT_EQ(sat.RespostaComando(), resposta);
            // The return code stays 6000 even though an exception was raised. A caller that
            // catches it can therefore tell an authorised sale whose document could not be read
            // from a refusal.
            EXPECT_EQ(sat.Resposta().codigoDeRetorno, 6000);
            EXPECT_EQ(QString::fromUtf8(lerArquivo(sat.ArquivoUltimaResposta())), resposta);
            EXPECT_FALSE(e.Message().isEmpty());
        }
    }
}

// Here the sale is authorised and read, and only the last step, saving the CF-e, fails. The model
// must already hold the key, and the saved answer still contains the document, so the sale can be
// recovered from either.
TEST_F(SATEmulador, GravacaoDoCFeQueFalhaNaoPerdeAVenda)
{
    sat.Inicializar();
    // The sales folder is a file: the CF-e cannot be saved there.
    QFile bloqueio(dir.filePath(QStringLiteral("bloqueio")));
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    sat.ConfigArquivos().setPastaCFeVenda(bloqueio.fileName());
    try {
        vender();
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Erro ao gravar o CF-e autorizado")));
        EXPECT_EQ(sat.Resposta().codigoDeRetorno, 6000);
        EXPECT_EQ(sat.CFe().infCFe.ID.size(), 44); // loaded before the save failed
        EXPECT_EQ(e.RetornoStr(), sat.RespostaComando());
        EXPECT_EQ(QString::fromUtf8(lerArquivo(sat.ArquivoUltimaResposta())), sat.RespostaComando());
    }
}

TEST_F(SATEmulador, FalhaDentroDaBibliotecaNaoLevaOPedido)
{
    // The fast style forks without running the test again from its beginning. The child inherits
    // the loaded library, its settings and the initialised component, and writes its request into
    // this process's folder, where the check at the end finds it. A child that ran SetUp anew
    // would write into a temporary folder of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    sat.Inicializar();
    configurar("falha.EnviarDadosVenda", "abort");
    {
        // The child's abort skips the emulator's own clean-up: its folder goes into one removed here.
        QTemporaryDir pastaFilho;
        const QByteArray antes = qgetenv("TMPDIR");
        qputenv("TMPDIR", pastaFilho.path().toLocal8Bit());
        EXPECT_DEATH(vender(), "");
        // qgetenv gives an empty array for a variable that is not set, so that case is restored by
        // unsetting it. Setting it to an empty text would leave the environment different for the
        // tests that follow.
        if (antes.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", antes);
    }
    configurar("falha.EnviarDadosVenda", nullptr);
    // The request was on disk before the library was called.
    const QStringList enviados = arquivos(dir.filePath(QStringLiteral("SAT/Envio")), QStringLiteral("AD*-env.xml"));
    // The file was written by the child before it aborted. Finding the fourth product's code in it
    // shows that the request had reached the disk with its last item and not just its beginning.
    ASSERT_EQ(enviados.size(), 1);
    EXPECT_TRUE(lerArquivo(enviados.first()).contains("<cProd>004</cProd>"));
}

// Each bad path must give its own message and leave the component uninitialised. The library that
// lacks a function is named together with that function, while a missing path, a folder and a bare
// name all count as file not found. The good path set afterwards loads, so a failed attempt does
// not block the next one.
TEST_F(SATEmulador, VinculoDaBiblioteca)
{
    struct Caso { QString caminho; QString mensagem; };
    const QString semTeste = QStringLiteral(PALMETRA_SATEMU_SEM_TESTE_PATH);
    const QString ausente = dir.filePath(QStringLiteral("nao-existe.so"));
    const QString pasta = dir.filePath(QStringLiteral("SAT.DLL"));
    QDir().mkpath(pasta); // a folder, not a file
    const QString naoEncontrado = QStringLiteral("Arquivo não encontrado: ");
    const Caso casos[] = {
        {semTeste, QStringLiteral("Erro ao carregar a função: TesteFimAFim na Biblioteca: ") + semTeste},
        {ausente, naoEncontrado + ausente},
        {pasta, naoEncontrado + pasta},
        // A bare name would let the loader search its own paths.
        {QStringLiteral("libc.so.6"), naoEncontrado + QStringLiteral("libc.so.6")},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.caminho.toStdString());
        sat.setNomeDLL(k.caminho);
        try {
            sat.Inicializar();
            FAIL();
        } catch (const EVURiSATErro &e) {
            EXPECT_EQ(e.Message(), k.mensagem);
        }
        EXPECT_FALSE(sat.Inicializado());
    }
    sat.setNomeDLL(QStringLiteral(PALMETRA_SATEMU_PATH));
    sat.Inicializar();
    EXPECT_TRUE(lerArquivo(sat.ArqLOG).contains("Biblioteca SAT carregada: " PALMETRA_SATEMU_PATH));
    // While the component is initialised, a change to another model is refused, but setting the
    // model already in use is accepted. Code that applies its configuration twice therefore does
    // not fail.
    EXPECT_THROW(sat.setModelo(TVURiSATModelo::satDinamico_stdcall), EVURiSATErro);
    EXPECT_NO_THROW(sat.setModelo(TVURiSATModelo::satDinamico_cdecl));
}

// Fixes the order of the checks. A blank parameter is reported before the missing initialisation,
// and at that point no log exists yet. With data present the initialisation error follows, and no
// request file has been saved for a command that could not be sent.
TEST_F(SATEmulador, ComandoSemInicializarOuSemDados)
{
    try {
        sat.EnviarDadosVenda("   ");
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Parâmetro: \"dadosVenda\" não informado"));
    }
    EXPECT_FALSE(QFile::exists(sat.ArqLOG));
    try {
        sat.EnviarDadosVenda("<CFe/>");
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("VURiSAT não foi inicializado corretamente"));
    }
    EXPECT_TRUE(arquivos(dir.path(), QStringLiteral("*.xml")).isEmpty());
    EXPECT_THROW(sat.ConsultarSAT(), EVURiSATErro);
    sat.Inicializar();
    try {
        sat.CancelarUltimaVenda("  ", "<x/>");
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Parâmetro: \"chave\" não informado"));
    }
}

// The expected texts are built after each command because they contain the session number that
// command used. The steps depend on one another: the changed activation code is needed from then
// on, and the sale is refused between blocking and unblocking.
TEST_F(SATEmulador, ArgumentosDeCadaFuncao)
{
    sat.Inicializar();
    const QString cod = QString::fromUtf8(kCodigo);
    sat.ConsultarSAT();
    EXPECT_EQ(chamada(), QStringLiteral("ConsultarSAT|%1").arg(sat.numeroSessao()));
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 8000);
    sat.ConsultarStatusOperacional();
    EXPECT_EQ(chamada(), QStringLiteral("ConsultarStatusOperacional|%1|%2").arg(sat.numeroSessao()).arg(cod));
    // The CNPJ is passed with its punctuation and reaches the library as its 14 digits.
    sat.AtivarSAT(1, "11.111.111/0001-91", 35);
    EXPECT_EQ(chamada(), QStringLiteral("AtivarSAT|%1|1|%2|11111111000191|35").arg(sat.numeroSessao()).arg(cod));
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 4000);
    sat.AssociarAssinatura("16.716.114/0001-72", "assinatura");
    EXPECT_EQ(chamada(), QStringLiteral("AssociarAssinatura|%1|%2|16716114000172|assinatura").arg(sat.numeroSessao()).arg(cod));
    // An empty current code is filled in from the callback, and the new code is passed twice, as
    // the code and its confirmation. The member must be changed before the next command, because
    // the emulator now expects the new value.
    sat.TrocarCodigoDeAtivacao("", 1, "Novo#Codigo9");
    EXPECT_EQ(chamada(), QStringLiteral("TrocarCodigoDeAtivacao|%1|%2|1|Novo#Codigo9|Novo#Codigo9").arg(sat.numeroSessao()).arg(cod));
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 18000);
    codigo = "Novo#Codigo9";
    sat.BloquearSAT();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 16000);
    vender();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 6006);
    sat.DesbloquearSAT();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 17000);
    sat.AtualizarSoftwareSAT();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 14000);
    sat.ComunicarCertificadoICPBRASIL("CERT");
    EXPECT_EQ(chamada(), QStringLiteral("ComunicarCertificadoICPBRASIL|%1|Novo#Codigo9|CERT").arg(sat.numeroSessao()));
    sat.ConsultarNumeroSessao(123);
    EXPECT_EQ(chamada(), QStringLiteral("ConsultarNumeroSessao|%1|Novo#Codigo9|123").arg(sat.numeroSessao()));
}

// Runs the commands that carry secrets and then searches every file below the program folder, not
// just the log, along with the log lines the device returned. Any new file written under that
// folder is covered without changing the test.
TEST_F(SATEmulador, CodigoDeAtivacaoESenhasNuncaVaoParaLogOuArquivo)
{
    sat.Inicializar();
    vender();
    sat.AtivarSAT(1, "11111111000191", 35);
    sat.Rede().tipoInter = infWIFI;
    sat.Rede().SSID = QStringLiteral("LOJA");
    sat.Rede().codigo = QStringLiteral("senhaWifi9");
    sat.ConfigurarInterfaceDeRede();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 12000);
    // Proves that the Wi-Fi password really reached the library. Otherwise its absence from the
    // files could simply mean that it had never been sent.
    EXPECT_TRUE(chamada().contains(QStringLiteral("<codigo>senhaWifi9</codigo>")));
    sat.TrocarCodigoDeAtivacao(kCodigo, 1, "Novo#Codigo9");
    QStringList logs;
    codigo = "Novo#Codigo9";
    sat.ExtrairLogs(logs);
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 15000);
    EXPECT_FALSE(logs.isEmpty());

    const QByteArray log = lerArquivo(sat.ArqLOG);
    // These three positive checks keep the search below from passing on an empty log. The last one
    // shows what may be logged of a code change: the option 1, without the old or the new code.
    EXPECT_TRUE(log.contains("NumeroSessao: "));
    EXPECT_TRUE(log.contains("EnviarDadosVenda( <?xml"));
    EXPECT_TRUE(log.contains("TrocarCodigoDeAtivacao( 1 )"));
    for (const QByteArray &segredo : {kCodigo, QByteArray("Novo#Codigo9"), QByteArray("senhaWifi9")}) {
        SCOPED_TRACE(segredo.constData());
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            EXPECT_FALSE(lerArquivo(f).contains(segredo)) << f.toStdString();
        }
        for (const QString &l : logs)
            EXPECT_FALSE(l.contains(QString::fromUtf8(segredo)));
    }
}

TEST_F(SATEmulador, PaginaDeCodigoDasRespostas)
{
    sat.Inicializar();
    // The wrong code makes the status query answer with an accented message, which is the text
    // that depends on the code page. The loop changes the emulator's page and the component's
    // setting together.
    codigo = "errado";
    for (const char *pagina : {"65001", "1252"}) {
        SCOPED_TRACE(pagina);
        configurar("paginaCodigo", pagina);
        sat.Config().PaginaDeCodigo = quint16(QByteArray(pagina).toUInt());
        sat.ConsultarStatusOperacional();
        EXPECT_EQ(sat.Resposta().mensagemRetorno, QStringLiteral("Código de ativação inválido"));
    }
    // The CF-e itself is UTF-8 whatever the page of the messages.
    codigo = kCodigo;
    // The last round of the loop leaves 1252 in force on both sides, so this sale shows that the
    // document is not decoded with the page used for messages.
    vender();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000);
    EXPECT_EQ(sat.CFe().Emit.xFant, QStringLiteral("MERCADO SÃO JOÃO"));
}

TEST_F(SATEmulador, AtrasoTesteFimAFimEConsultaDeSessao)
{
    sat.Inicializar();
    configurar("atraso.ConsultarSAT", "250");
    QElapsedTimer t;
    t.start();
    sat.ConsultarSAT();
    // The bound is 10 ms below the configured delay, to allow for timer granularity.
    EXPECT_GE(t.elapsed(), 240);
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 8000);

    sat.InicializaCFe();
    satfix::vendaSimples(sat.CFe());
    // The end-to-end test loads a key like a sale does, but its file ends in "-teste", which keeps
    // it apart from the real sales in the same folder.
    sat.TesteFimAFim(sat.CFe().GerarXML(true));
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 9000);
    EXPECT_EQ(sat.CFe().infCFe.ID.size(), 44);
    EXPECT_EQ(arquivos(dir.filePath(QStringLiteral("SAT/CFeVenda")), QStringLiteral("AD*-teste.xml")).size(), 1);

    vender();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000);
    // The session number must be copied now, since the query below runs under a number of its own.
    // The model is cleared as well, so that the key found afterwards can only come from the
    // queried answer.
    const int sessaoVenda = sat.numeroSessao();
    const QString chave = sat.CFe().infCFe.ID;
    sat.CFe().Clear();
    sat.ConsultarNumeroSessao(sessaoVenda);
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 6000);
    EXPECT_EQ(sat.CFe().infCFe.ID, chave); // a consulted sale is loaded like a fresh one
}

// When the hook is set, its text takes the place of the library's answer and is parsed in the same
// way. The unchanged last call proves that the library was not reached, and the text handed to the
// hook is the complete request, declaration included.
TEST_F(SATEmulador, GanchoRespondeNoLugarDaBiblioteca)
{
    sat.Inicializar();
    sat.ConsultarSAT();
    const QString antes = chamada();
    QString recebido;
    sat.OnEnviarDadosVenda = [&](const QString &dados, QString &r) {
        recebido = dados;
        r = QStringLiteral("%1|06010|1999|Erro de validação do conteúdo||").arg(sat.numeroSessao());
    };
    int codSefaz = -1;
    sat.OnMensagemSEFAZ = [&](int cod, const QString &) { codSefaz = cod; };
    vender();
    EXPECT_EQ(chamada(), antes);
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 6010);
    EXPECT_TRUE(recebido.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>")));
    EXPECT_EQ(codSefaz, -1); // no SEFAZ code nor message: not notified
}

// The documents of the answers are Base64 as RFC 4648 writes it: whole groups of four, padding
// only at the end; line breaks between them are allowed, anything else is refused whole.
TEST_F(SATEmulador, DocumentoEmBase64EstritoOuRecusado)
{
    sat.Inicializar();
    const struct
    {
        const char *base64;
        const char *bytes; // null: refused
    } casos[] = {
        {"YQ==", "a"},         {"YWI=", "ab"},  {"YWJj", "abc"},       {"YWJj\r\nZGVm", "abcdef"},
        {"YWJjZA==", "abcd"},  {"YWJ", nullptr}, {"YQ=a", nullptr},     {"Y===", nullptr},
        {"YW@j", nullptr},     {"YQ==YQ==", nullptr}, {"YWJj=", nullptr}, {"====", nullptr},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.base64);
        // The document is field 5 of this answer, counted from 0. The refused cases are an
        // incomplete group, data after padding, three padding signs, a foreign character, padding
        // in the middle, a fifth character and padding alone.
        sat.OnExtrairLogs = [&](QString &r) { r = QStringLiteral("1|15000|0000|ok||") + QString::fromLatin1(c.base64); };
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        if (c.bytes) {
            sat.ExtrairLogs(buf);
            EXPECT_EQ(buf.data(), QByteArray(c.bytes));
        } else {
            EXPECT_THROW(sat.ExtrairLogs(buf), EVURiSATErro);
            // A refused document must leave nothing behind in the caller's buffer, not even the
            // part decoded before the error.
            EXPECT_TRUE(buf.data().isEmpty());
        }
    }
}

TEST_F(SATEmulador, PedidoSaiEmUTF8ESalvoComDataESessao)
{
    sat.Inicializar();
    sat.ConfigArquivos().SepararPorMes = true;
    // A fixed session makes the answer below match its request and the file name predictable: 456
    // is written as 000456.
    sat.OnGetNumeroSessao = [](int &n) { n = 456; };
    QStringList enviados;
    sat.OnEnviarDadosVenda = [&](const QString &dados, QString &r) {
        enviados << dados;
        r = QStringLiteral("456|06001|1999|Código de ativação inválido||");
    };
    sat.EnviarDadosVenda("<?xml version=\"1.0\" encoding=\"utf-8\"?><CFe/>");
    sat.EnviarDadosVenda("  <CFe/>  ");
    // The byte C1 is "Á" in ISO-8859-1. The request is decoded by its declared encoding and the
    // declaration is rewritten, since the text now goes out as UTF-8. Of the other two, one keeps
    // its declaration as written, and the other loses its outer blanks and gains a declaration.
    sat.EnviarDadosVenda("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><CFe>\xC1</CFe>");
    ASSERT_EQ(enviados.size(), 3);
    EXPECT_EQ(enviados[0], QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><CFe/>"));
    EXPECT_EQ(enviados[1], QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe/>"));
    EXPECT_EQ(enviados[2], QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe>Á</CFe>"));

    const QString mes = dir.filePath(QStringLiteral("SAT/Envio/") + QDate::currentDate().toString(QStringLiteral("yyyyMM")));
    const QStringList arqs = arquivos(mes, QStringLiteral("AD*-000456-env.xml"));
    ASSERT_FALSE(arqs.isEmpty());
    EXPECT_TRUE(QFileInfo(arqs.first()).fileName().contains(QRegularExpression(QStringLiteral("^AD\\d{14}-000456-env\\.xml$"))));
}

namespace {

// An outside tool the scripts install: missing under CI is a failure, elsewhere a skip.
bool ferramenta(const QString &programa, const QStringList &args)
{
    // This asks whether the program can be started and ends normally; its exit code is not looked
    // at. A name that is not on the path fails within the wait for the start.
    QProcess p;
    p.start(programa, args);
    if (!p.waitForStarted(5000))
        return false;
    p.waitForFinished(10000);
    return p.exitStatus() == QProcess::NormalExit;
}

// It has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, so inside a
// helper they would leave the helper and the test would go on. The do/while makes it a single
// statement that takes a semicolon.
#define EXIGE_FERRAMENTA(ok, nome)                                                                         \
    do {                                                                                                   \
        if (!(ok)) {                                                                                       \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                       \
                FAIL() << nome << " ausente (instalado por scripts/deps)";                                 \
            GTEST_SKIP() << nome << " ausente";                                                            \
        }                                                                                                  \
    } while (0)

// Returns the program's exit code, or -1 if it did not start, ran past 30 seconds or crashed, so
// none of those can be mistaken for the 0 of success. Error output is merged into the text, which
// is what the tests print when a check fails.
int executa(const QString &programa, const QStringList &args, QString *saida = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(30000))
        return -1;
    if (saida)
        *saida = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST_F(SATEmulador, RespostaDeOutraSessaoCortadaOuDeOutraChaveNaoViraVenda)
{
    struct Caso { const char *defeito; const char *motivo; };
    const Caso casos[] = {
        {"cortado", "mal formado ou incompleto"},
        {"sessao", "não da sessão"},
        {"chave", "não confere com a chave"},
    };
    sat.Inicializar();
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.defeito);
        configurar("defeito.EnviarDadosVenda", k.defeito);
        int sessao = 0;
        try {
            vender();
            FAIL() << "aceita";
        } catch (const EVURiSATErro &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(k.motivo))) << e.what();
            // The error names the session of the request, not whatever session the faulty answer
            // claims. That is the number needed to ask the device for the sale again.
            EXPECT_EQ(e.numeroSessao(), sat.numeroSessao());
            EXPECT_EQ(e.RetornoStr(), sat.RespostaComando());
            ASSERT_FALSE(e.ArquivoResposta().isEmpty());
            EXPECT_EQ(QString::fromUtf8(lerArquivo(e.ArquivoResposta())), e.RetornoStr());
            sessao = e.numeroSessao();
        }
        // Nothing taken from it: no key in the model, no file in the sales folder.
        EXPECT_TRUE(sat.CFe().infCFe.ID.isEmpty());
        EXPECT_TRUE(arquivos(dir.filePath(QStringLiteral("SAT/CFeVenda")), QStringLiteral("*.xml")).isEmpty());
        configurar("defeito.EnviarDadosVenda", nullptr);

        // The pending sale comes back whole by its session.
        sat.ConsultarNumeroSessao(sessao);
        ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << sat.RespostaComando().toStdString();
        EXPECT_EQ(sat.CFe().infCFe.ID.size(), 44);
        EXPECT_EQ(arquivos(dir.filePath(QStringLiteral("SAT/CFeVenda")), QStringLiteral("AD*.xml")).size(), 1);
        // Clears the folder so that the next round again expects no file after the faulty answer
        // and exactly one after the query. The component has to create the folder anew when it
        // saves.
        QDir(dir.filePath(QStringLiteral("SAT/CFeVenda"))).removeRecursively();
    }
}

TEST_F(SATEmulador, RespostaQueNaoSeGravaNaoELida)
{
    sat.Inicializar();
    // With requests not saved, the first write to fail in the unusable folder is that of the
    // answer. The device has already sold by then, which is the case this test is about.
    sat.ConfigArquivos().SalvarEnvio = false;
    QFile bloqueio(dir.filePath(QStringLiteral("bloqueio")));
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    // The path lies below a regular file, so the folder cannot be created there.
    sat.ConfigArquivos().setPastaEnvio(bloqueio.fileName() + QStringLiteral("/Envio"));
    try {
        vender();
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Não foi possível gravar a resposta do SAT em disco")))
            << e.what();
        EXPECT_EQ(e.RetornoStr(), sat.RespostaComando());
        EXPECT_EQ(e.numeroSessao(), sat.numeroSessao());
        EXPECT_TRUE(e.RetornoStr().contains(QStringLiteral("|06000|")));
    }
    EXPECT_TRUE(sat.CFe().infCFe.ID.isEmpty());
    // Sale files are named AD plus a key that begins with state 35, so AD3 picks them out.
    // Together with the empty ID above, this shows that a good 6000 answer is not used at all
    // unless it was first written to disk.
    EXPECT_TRUE(arquivos(dir.path(), QStringLiteral("AD3*.xml")).isEmpty());
}

// The command gives up after 200 ms while the library still works for 900 ms. The error has no
// answer text, but it tells the session and the path where the late answer will be stored, and the
// sale is then recovered by querying that session.
TEST_F(SATEmulador, ChamadaQueNaoVoltaTerminaNoLimiteEAVendaVoltaPelaSessao)
{
    sat.Inicializar();
    sat.TempoLimite = 200;
    configurar("atraso.EnviarDadosVenda", "900");
    QElapsedTimer t;
    t.start();
    int sessao = 0;
    QString tardio;
    try {
        vender();
        FAIL();
    } catch (const EVURiSATErro &e) {
        // The bound lies between the 200 ms limit and the 900 ms delay, so passing it proves that
        // the caller did not wait for the library.
        EXPECT_LT(t.elapsed(), 700);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("O SAT não respondeu em 0,2 segundos"))) << e.what();
        EXPECT_TRUE(e.RetornoStr().isEmpty());
        sessao = e.numeroSessao();
        tardio = e.ArquivoResposta();
    }
    EXPECT_EQ(sessao, sat.numeroSessao());
    EXPECT_TRUE(sat.CFe().infCFe.ID.isEmpty());
    configurar("atraso.EnviarDadosVenda", nullptr);

    // The late answer is saved when it comes.
    ASSERT_FALSE(tardio.isEmpty());
    // Polls for up to 100 x 20 ms, 2 seconds, since the answer is written after the command has
    // already returned to the caller.
    for (int i = 0; i < 100 && !QFile::exists(tardio); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(lerArquivo(tardio).startsWith(QByteArray::number(sessao) + "|06000|"));

    sat.TempoLimite = 5000;
    sat.ConsultarNumeroSessao(sessao);
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000);
    // The answer to the query carries the session of the original sale and not that of the query,
    // so the session check must accept the number that was asked for.
    EXPECT_EQ(sat.Resposta().numeroSessao, sessao);
    EXPECT_EQ(sat.CFe().infCFe.ID.size(), 44);
    EXPECT_EQ(arquivos(dir.filePath(QStringLiteral("SAT/CFeVenda")), QStringLiteral("AD*.xml")).size(), 1);
}

TEST_F(SATEmulador, DocumentosAutorizadosVerificamComXmlsecEXmlCrypto)
{
    const QString verify = QStringLiteral(PALMETRA_SOURCE_DIR "/testing/xmlverify/verify.js");
    EXIGE_FERRAMENTA(ferramenta(QStringLiteral("xmlsec1"), {QStringLiteral("--version")}), "xmlsec1");
    EXIGE_FERRAMENTA(ferramenta(QStringLiteral("openssl"), {QStringLiteral("version")}), "openssl");
    EXIGE_FERRAMENTA(QFile::exists(QStringLiteral(PALMETRA_SOURCE_DIR "/testing/xmlverify/node_modules/xml-crypto"))
                         && ferramenta(QStringLiteral("node"), {QStringLiteral("--version")}),
                     "node com xml-crypto");

    // The device's key and certificate, made for this run.
    const QString chave = dir.filePath(QStringLiteral("sat-chave.pem"));
    const QString cert = dir.filePath(QStringLiteral("sat-cert.pem"));
    ASSERT_EQ(executa(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), chave, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=SAT 900004019")}),
              0);
    // Both files are configured before the sale, so that the sale and the cancellation are signed
    // with the key whose certificate the two verifiers are given.
    configurar("chavePrivada", chave.toUtf8().constData());
    configurar("certificado", cert.toUtf8().constData());

    sat.Inicializar();
    vender();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << sat.RespostaComando().toStdString();
    const QString venda = dir.filePath(QStringLiteral("SAT/CFeVenda/AD") + sat.CFe().infCFe.ID + QStringLiteral(".xml"));
    sat.CancelarUltimaVenda();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 7000) << sat.RespostaComando().toStdString();
    const QString canc =
        dir.filePath(QStringLiteral("SAT/CFeCanc/ADC") + sat.CFeCanc().infCFe.ID + QStringLiteral(".xml"));

    for (const QString &arq : {venda, canc}) {
        SCOPED_TRACE(arq.toStdString());
        const QByteArray doc = lerArquivo(arq);
        ASSERT_FALSE(doc.isEmpty());
        EXPECT_TRUE(doc.contains("xmldsig-more#rsa-sha256"));
        QString saida;
        // Without a DTD the tool does not know which attribute the signature's reference points
        // to, so Id on infCFe is declared as one here.
        EXPECT_EQ(executa(QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"),
                                                      QStringLiteral("infCFe"), QStringLiteral("--trusted-pem"), cert, arq},
                          &saida),
                  0)
            << saida.toStdString();
        EXPECT_EQ(executa(QStringLiteral("node"), {verify, arq, QStringLiteral("Id"), cert}, &saida), 0)
            << saida.toStdString();

        // One byte changed in the signed group: both refuse it.
        QByteArray alterado = doc;
        // The 6 is the length of "<vCFe>", so p stands on the first digit of the total. The digit
        // is raised by one, or lowered if it is 9: 97.49 becomes 87.49. The XML stays well formed
        // and of the same length, so the refusal comes from the signature and not from parsing.
        const qsizetype p = alterado.indexOf("<vCFe>") + 6;
        alterado[p] = alterado[p] == '9' ? '8' : char(alterado[p] + 1);
        const QString arqAlterado = arq + QStringLiteral(".alterado.xml");
        QFile f(arqAlterado);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(alterado);
        f.close();
        EXPECT_NE(executa(QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"),
                                                      QStringLiteral("infCFe"), QStringLiteral("--trusted-pem"), cert,
                                                      arqAlterado}),
                  0);
        EXPECT_NE(executa(QStringLiteral("node"), {verify, arqAlterado, QStringLiteral("Id"), cert}), 0);
    }
}

TEST_F(SATEmulador, DatasDeOitoDigitosETipoDeRedeDoDispositivo)
{
    sat.Inicializar();
    configurar("status.datas", "8");
    // The device's word arrives in lower case with a line break at its end, and must still be
    // understood as the fixed address type. The dates of eight digits have no time and are read as
    // midnight.
    configurar("status.tipoLan", "static\n");
    sat.ConsultarStatusOperacional();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 10000);
    EXPECT_EQ(sat.Status().CERT_EMISSAO, QDateTime(QDate(2015, 1, 1), QTime(0, 0)));
    EXPECT_EQ(sat.Status().CERT_VENCIMENTO, QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    EXPECT_EQ(sat.Rede().tipoLan, lanIPFIX);
}

// Unlike the earlier code page test, the device and the setting disagree in most of the six
// combinations, and the message must come out right in all of them. The bytes can tell the pages
// apart: "ó" is C3 B3 in UTF-8 and F3 in 1252, and a lone F3 before "d" is not valid UTF-8.
TEST_F(SATEmulador, PaginaDaRespostaSobQualquerConfiguracao)
{
    sat.Inicializar();
    codigo = "errado";
    for (const char *dispositivo : {"65001", "1252"}) {
        for (quint16 config : {quint16(0), quint16(1252), quint16(65001)}) {
            SCOPED_TRACE(std::string(dispositivo) + " sob " + std::to_string(config));
            configurar("paginaCodigo", dispositivo);
            sat.Config().PaginaDeCodigo = config;
            vender();
            EXPECT_EQ(sat.Resposta().codigoDeRetorno, 6001);
            EXPECT_EQ(sat.Resposta().mensagemRetorno, QStringLiteral("Código de ativação inválido"));
            sat.ConsultarStatusOperacional();
            EXPECT_EQ(sat.Resposta().mensagemRetorno, QStringLiteral("Código de ativação inválido"));
        }
    }
}

// Answers of each function as the public layout writes them, given to the component through
// the library: return code, error code and message come from the fields the layout names.
TEST_F(SATEmulador, RespostasDeCadaFuncaoPeloLeiaute)
{
    // One row is a forced answer and the values expected from it. Sale and cancellation answers
    // have an error code between the return code and the message, the other functions do not, so
    // their erro is 0. Reading both with the same positions would put 1999 into the message.
    struct Caso
    {
        const char *funcao;
        const char *resposta;
        int codigo, erro;
        const char *mensagem;
        std::function<void(TVURiSAT &)> chama;
    };
    const auto status = [](TVURiSAT &s) { s.ConsultarStatusOperacional(); };
    const auto consulta = [](TVURiSAT &s) { s.ConsultarSAT(); };
    const auto ativar = [](TVURiSAT &s) { s.AtivarSAT(1, "11111111000191", 35); };
    const auto venda = [](TVURiSAT &s) {
        s.InicializaCFe();
        satfix::vendaSimples(s.CFe());
        s.EnviarDadosVenda();
    };
    // The key and the XML are mere placeholders, which is enough because the answer is forced and
    // nothing is really cancelled.
    const auto cancela = [](TVURiSAT &s) { s.CancelarUltimaVenda("CFe1", "<CFeCanc/>"); };
    const auto sessao = [](TVURiSAT &s) { s.ConsultarNumeroSessao(7); };
    const auto bloqueia = [](TVURiSAT &s) { s.BloquearSAT(); };
    const Caso casos[] = {
        {"ConsultarSAT", "{sessao}|08000|SAT em operação||", 8000, 0, "SAT em operação", consulta},
        {"ConsultarStatusOperacional", "{sessao}|10001|Código de ativação inválido||", 10001, 0,
         "Código de ativação inválido", status},
        {"ConsultarStatusOperacional", "{sessao}|10098|SAT em processamento. Tente novamente.|||", 10098, 0,
         "SAT em processamento. Tente novamente.", status},
        {"AtivarSAT", "{sessao}|04000|Ativado corretamente|||Q1NS", 4000, 0, "Ativado corretamente", ativar},
        {"AtivarSAT", "{sessao}|04003|SAT já ativado||", 4003, 0, "SAT já ativado", ativar},
        {"EnviarDadosVenda", "{sessao}|06001|1999|Código de ativação inválido||", 6001, 1999,
         "Código de ativação inválido", venda},
        {"EnviarDadosVenda", "{sessao}|06010|1999|Erro de validação do conteúdo|1234|Rejeição: CNPJ", 6010, 1999,
         "Erro de validação do conteúdo", venda},
        {"CancelarUltimaVenda", "{sessao}|07002|1999|Cupom inválido||", 7002, 1999, "Cupom inválido", cancela},
        {"ConsultarNumeroSessao", "{sessao}|11003|Sessão não existe||", 11003, 0, "Sessão não existe", sessao},
        {"BloquearSAT", "{sessao}|16000|Equipamento SAT será bloqueado.||", 16000, 0, "Equipamento SAT será bloqueado.",
         bloqueia},
        // Not an answer of the layout: said so, with its text.
        {"ConsultarSAT", "SAT|em operação|b|c|d", 0, 0, "Resposta do SAT inválida: SAT|em operação|b|c|d", consulta},
        {"ConsultarStatusOperacional", "{sessao}|OK|b|c|d", 0, 0, "Resposta do SAT inválida: {sessao}|OK|b|c|d", status},
    };
    sat.Inicializar();
    for (const Caso &k : casos) {
        SCOPED_TRACE(std::string(k.funcao) + ": " + k.resposta);
        const QByteArray chave = QByteArray("resposta.") + k.funcao;
        configurar(chave.constData(), k.resposta);
        // The two rows outside the layout must not throw either: they give code 0 and a message
        // that quotes the whole answer. The sale after the loop is the exception to this and
        // raises.
        EXPECT_NO_THROW(k.chama(sat));
        const QString sessao = QString::number(sat.numeroSessao());
        EXPECT_EQ(sat.RespostaComando(), QString::fromUtf8(k.resposta).replace(QStringLiteral("{sessao}"), sessao));
        EXPECT_EQ(sat.Resposta().codigoDeRetorno, k.codigo);
        EXPECT_EQ(sat.Resposta().codigoDeErro, k.erro);
        EXPECT_EQ(sat.Resposta().mensagemRetorno,
                  QString::fromUtf8(k.mensagem).replace(QStringLiteral("{sessao}"), sessao));
        configurar(chave.constData(), nullptr);
    }

    // A sale answered out of the layout is no refusal the closing road could record: it
    // raises, with the answer kept, and the sale stays pending.
    configurar("resposta.EnviarDadosVenda", "{sessao}|x6000|b|c|d");
    try {
        venda(sat);
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Resposta do SAT inválida: "))) << e.what();
        EXPECT_EQ(e.RetornoStr(), sat.RespostaComando());
        EXPECT_EQ(e.numeroSessao(), sat.numeroSessao());
    }
}

TEST_F(SATEmulador, ComandoQueEsperaOAnteriorNaoESenviadoDepoisDeDesistir)
{
    sat.Inicializar();
    sat.InicializaCFe();
    satfix::vendaSimples(sat.CFe());
    const QByteArray pedido = sat.CFe().GerarXML(true);
    // The first query gives up after 150 ms but occupies the library for 1500 ms. The delay is
    // removed right after it, so that this one call is slow and the later ones are not.
    sat.TempoLimite = 150;
    configurar("atraso.ConsultarSAT", "1500");
    EXPECT_THROW(sat.ConsultarSAT(), EVURiSATErro);
    configurar("atraso.ConsultarSAT", nullptr);
    // The library is still busy: the sale waits its bound and is given up before it is sent.
    try {
        sat.EnviarDadosVenda(pedido);
        FAIL();
    } catch (const EVURiSATErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("não foi enviado"))) << e.what();
        // No file is named because no answer will ever arrive for a request that was not sent.
        // After a timeout of a request that was sent, the path is filled in; callers can use this
        // difference to know whether the sale may exist.
        EXPECT_TRUE(e.ArquivoResposta().isEmpty());
    }
    sat.TempoLimite = 5000;
    sat.ConsultarSAT(); // waits for the slow call to end
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 8000);
    // The sale given up on never reached the device: the next one takes the first number.
    vender();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << sat.RespostaComando().toStdString();
    EXPECT_EQ(sat.CFe().ide.nCFe, 1);
}

// Deinitialising must work while a call is still running inside the library. The component reports
// itself as closed but keeps the library loaded, and a new Inicializar followed by a command has
// to work again once the slow call ends within the larger limit.
TEST_F(SATEmulador, DesinicializarComChamadaPendenteMantemABiblioteca)
{
    sat.Inicializar();
    sat.TempoLimite = 100;
    configurar("atraso.ConsultarSAT", "600");
    EXPECT_THROW(sat.ConsultarSAT(), EVURiSATErro);
    configurar("atraso.ConsultarSAT", nullptr);
    // The call is still inside the library: it is not unloaded under it.
    sat.DesInicializar();
    EXPECT_FALSE(sat.Inicializado());
    EXPECT_TRUE(lerArquivo(sat.ArqLOG).contains("chamada pendente: a biblioteca continua carregada"));
    sat.TempoLimite = 5000;
    sat.Inicializar();
    sat.ConsultarSAT();
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 8000);
}

// A key that climbs out of the sales folder ("/../") names no file, and the answer is kept.
TEST_F(SATEmulador, ChaveQueNaoTem44DigitosNaoNomeiaArquivo)
{
    sat.Inicializar();
    vender();
    // A real sale supplies a complete answer to alter. Its field 8 is the key with the "CFe"
    // prefix, which mid(3) removes. The folder is then deleted so that this sale's file does not
    // disturb the final check.
    const QStringList boa = sat.RespostaComando().split(QLatin1Char('|'));
    ASSERT_GT(boa.size(), 8);
    const QString chave = boa.at(8).mid(3);
    ASSERT_EQ(chave.size(), 44);
    QDir(dir.filePath(QStringLiteral("SAT/CFeVenda"))).removeRecursively();
    // Eight characters replace positions 10 to 17: 10 + 8 + 26 is still 44. The length alone would
    // let the key through, so the refusal has to come from looking at the digits.
    const QString ruim = chave.left(10) + QStringLiteral("/../../X") + chave.mid(18);
    QString xml = QString::fromUtf8(QByteArray::fromBase64(boa.at(6).toLatin1()));
    // The altered key goes into the document as well as into field 8, and the session is refreshed
    // in the hook. This gets the answer past the session and matching checks, so that the check on
    // the key itself is the one that stops it.
    xml.replace(chave, ruim);
    sat.OnEnviarDadosVenda = [&](const QString &, QString &ret) {
        QStringList f = boa;
        f[0] = QString::number(sat.numeroSessao());
        f[6] = QString::fromLatin1(xml.toUtf8().toBase64());
        f[8] = QStringLiteral("CFe") + ruim;
        ret = f.join(QLatin1Char('|'));
    };
    try {
        vender();
        FAIL() << "aceita";
    } catch (const EVURiSATErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("não tem 44 dígitos"))) << e.what();
        ASSERT_FALSE(e.ArquivoResposta().isEmpty());
        EXPECT_EQ(QString::fromUtf8(lerArquivo(e.ArquivoResposta())), e.RetornoStr());
    }
    // The hook refers to local variables of this test while the component lives until after the
    // test ends, so it is removed here.
    sat.OnEnviarDadosVenda = nullptr;
    EXPECT_TRUE(arquivos(dir.path(), QStringLiteral("X*.xml")).isEmpty());
    EXPECT_TRUE(arquivos(dir.filePath(QStringLiteral("SAT/CFeVenda")), QStringLiteral("*.xml")).isEmpty());
}

TEST_F(SATEmulador, NumeracaoGuardadaContinuaDepoisDeRecarregarABiblioteca)
{
    // A device keeps its numbering across restarts of the program that loads it.
    const QByteArray numeracao = dir.filePath(QStringLiteral("numeracao")).toLocal8Bit();
    configurar("arquivoNumeracao", numeracao.constData());
    sat.Inicializar();
    vender();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << sat.RespostaComando().toStdString();
    EXPECT_EQ(sat.CFe().ide.nCFe, 1);

    // Imitates a restart of the program. The fixture's own handle keeps the library in memory, so
    // letting the component go would not clear its state; the explicit restart does. The
    // activation code and the numbering file then have to be configured again before the component
    // is initialised.
    sat.setInicializado(false);
    auto reiniciar = reinterpret_cast<void (*)()>(dlsym(emu, "SatEmu_Reiniciar"));
    reiniciar();
    configurar("codigoAtivacao", kCodigo.constData());
    configurar("arquivoNumeracao", numeracao.constData());
    sat.Inicializar();
    vender();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << sat.RespostaComando().toStdString();
    EXPECT_EQ(sat.CFe().ide.nCFe, 2);
    EXPECT_EQ(sat.CFe().infCFe.ID.mid(31, 6), QStringLiteral("000002"));
}

// A device cancels only its last sale, within 30 minutes of its emission, and remembers that sale
// across restarts of the program; a cancellation takes the next number of the sequence.
TEST_F(SATEmulador, SoAUltimaVendaNoPrazoSeCancelaMesmoDepoisDeRecarregarABiblioteca)
{
    const QString numeracao = dir.filePath(QStringLiteral("numeracao"));
    auto reiniciar = reinterpret_cast<void (*)()>(dlsym(emu, "SatEmu_Reiniciar"));
    // Every reload names the same numbering file, so what the device remembers can come only from
    // disk. It is also called once before the first sale, which puts that file in use from number
    // 1.
    const auto recarrega = [&] {
        sat.setInicializado(false);
        reiniciar();
        configurar("codigoAtivacao", kCodigo.constData());
        configurar("arquivoNumeracao", numeracao.toLocal8Bit().constData());
        sat.Inicializar();
    };
    // The minutes gone since the last sale, as its emission in the device's memory says.
    const auto envelhece = [&](int minutos) {
        QFile f(numeracao + QStringLiteral(".ultima"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray xml = f.readAll();
        f.close();
        const QDateTime antes = QDateTime::currentDateTime().addSecs(-60 * minutos);
        const QRegularExpression emi(QStringLiteral("<dEmi>\\d{8}</dEmi><hEmi>\\d{6}</hEmi>"));
        const QString novo = QString::fromUtf8(xml).replace(
            emi, QStringLiteral("<dEmi>%1</dEmi><hEmi>%2</hEmi>")
                     .arg(antes.toString(QStringLiteral("yyyyMMdd")), antes.toString(QStringLiteral("HHmmss"))));
        // If the pattern did not match, the text would be unchanged and the 31 minute case would
        // fail for the wrong reason. The edited file takes effect when the emulator is reloaded,
        // so recarrega must follow envelhece.
        ASSERT_NE(novo, QString::fromUtf8(xml));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(novo.toUtf8());
    };
    // The cancellation is built from the sale in the model and then pointed at the given key,
    // which allows an older sale to be tried. The explicit overload is used so that the decision
    // is the device's and not the component's.
    const auto cancela = [&](const QString &chave) {
        sat.CFe2CFeCanc();
        sat.CFeCanc().infCFe.chCanc = QStringLiteral("CFe") + chave;
        sat.CancelarUltimaVenda(QByteArray("CFe") + chave.toLatin1(), sat.CFeCanc().GerarXML(true));
        return sat.Resposta().codigoDeRetorno;
    };
    recarrega();

    // Sold, the program restarted: the device still cancels it, with the next number.
    vender();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000) << sat.RespostaComando().toStdString();
    EXPECT_EQ(sat.CFe().ide.nCFe, 1);
    recarrega();
    sat.CancelarUltimaVenda();
    ASSERT_EQ(sat.Resposta().codigoDeRetorno, 7000) << sat.RespostaComando().toStdString();
    EXPECT_EQ(sat.CFeCanc().infCFe.ID.mid(31, 6), QStringLiteral("000002"));
    // The file holds the next number to give out: the sale took 1 and the cancellation 2, which
    // leaves 3.
    EXPECT_EQ(lerArquivo(numeracao).trimmed(), "3");
    // Cancelled, before and after a restart: nothing left to cancel.
    const QString primeira = sat.CFe().infCFe.ID;
    EXPECT_EQ(cancela(primeira), 7002);
    recarrega();
    EXPECT_EQ(cancela(primeira), 7002);

    // An earlier sale is no longer the last one.
    vender();
    const QString segunda = sat.CFe().infCFe.ID;
    EXPECT_EQ(segunda.mid(31, 6), QStringLiteral("000003"));
    vender();
    EXPECT_EQ(cancela(segunda), 7002);

    // 29 minutes after the sale it still goes; 31 minutes after, refused and said why.
    const struct
    {
        int minutos, codigo;
    } prazos[] = {{29, 7000}, {31, 7007}};
    for (const auto &p : prazos) {
        SCOPED_TRACE(p.minutos);
        vender();
        ASSERT_EQ(sat.Resposta().codigoDeRetorno, 6000);
        const QString chave = sat.CFe().infCFe.ID;
        envelhece(p.minutos);
        recarrega();
        EXPECT_EQ(cancela(chave), p.codigo) << sat.RespostaComando().toStdString();
        if (p.codigo == 7007)
            EXPECT_TRUE(sat.RespostaComando().contains(QStringLiteral("prazo de 30 minutos")))
                << sat.RespostaComando().toStdString();
    }
    // The refusals took no number: the next sale follows the last one sold or cancelled.
    vender();
    const int ultimo = sat.CFe().ide.nCFe;
    EXPECT_EQ(lerArquivo(numeracao).trimmed(), QByteArray::number(ultimo + 1));
    // The count in full: sale 1, its cancellation 2, sales 3 and 4, the sale at 29 minutes 5 and
    // its cancellation 6, the sale at 31 minutes 7, and this one 8. Had a refusal taken a number,
    // the result would be higher.
    EXPECT_EQ(ultimo, 8);
}
