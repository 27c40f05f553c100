/*
 * Exercises the DriverKit helpers that printer drivers share: field formatting, answer parsing,
 * checksums, sequence numbers, error tables, the resend loop, library loading and port lending.
 * The field and answer tests are pure calls compared with literals. The acknowledgement and port
 * tests need a driver, so they put a ScriptedTransport behind a RecordingFacade and let the script
 * play the printer. There the port and transport must be set before activation.
 */
#include "ecf/drivers/DriverKit.h"

#include "ecf/doubles/RecordingFacade.h"
#include "testing/ScriptedDialogs.h"
#include "testing/ScriptedTransport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace DriverKit;

TEST(DriverKitCampos, LarguraFixaCortaOuCompleta)
{
    // Each row pairs a call with its exact bytes. Both text helpers keep the first characters when
    // cutting, so Esquerda turns "1234567" at width 3 into "123", while Zeros keeps the last
    // digits, so 1234567 at width 4 gives "4567". Signs are dropped: -7 becomes "007".
    struct Caso
    {
        QByteArray obtido, esperado;
    } casos[] = {
        {Direita("ABC", 5), "ABC  "},
        {Direita("ABCDEFG", 4), "ABCD"},
        {Esquerda("12", 5, '0'), "00012"},
        {Esquerda("1234567", 3, '0'), "123"},
        {Zeros(42, 6), "000042"},
        {Zeros(1234567, 4), "4567"},
        {Zeros(-7, 3), "007"},
        // Halves to the even neighbour, on the decimal value.
        {Numero(2.345, 3, 8), "00002345"},
        {Numero(10.125, 2, 8), "00001012"},
        {Numero(10.375, 2, 8), "00001038"},
        {Numero(2.5, 0, 4), "0002"},
        {Numero(3.5, 0, 4), "0004"},
        {Numero(1.15, 2, 14), "00000000000115"},
        {Numero(-1.5, 2, 4), "0150"},
        {NumeroTruncado(37.5, 0, 4), "0037"},
        {NumeroTruncado(2.3 * 100, 0, 4), "0230"},
        {SoAlfanumericos("12-34.AB c"), "1234ABc"},
        {SoDigitos("12.345-6"), "123456"},
    };
    for (const Caso &c : casos) {
        // Names the row in a failure report, since one loop checks them all.
        SCOPED_TRACE(c.esperado.constData());
        EXPECT_EQ(c.obtido, c.esperado);
    }
}

TEST(DriverKitCampos, SeparadorDecimalNuncaVemDaLocalidade)
{
    // The default locale is shared by the whole process, so it is saved here and put back at the
    // end; otherwise later tests would run with a Brazilian decimal comma.
    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(Decimal(1234.5, 2, '.'), QByteArray("1234.50"));
    EXPECT_EQ(Decimal(1234.5, 2, ','), QByteArray("1234,50"));
    EXPECT_EQ(Decimal(7, 0, ','), QByteArray("7"));
    QLocale::setDefault(antes);
}

TEST(DriverKitRespostas, CorteDeUmEmDianteSemErroForaDoTexto)
{
    // Positions count from 1. A cut that runs past the end returns what is there, and one that
    // starts beyond it returns nothing.
    const QByteArray r = "0123456789";
    EXPECT_EQ(Copia(r, 1, 3), QByteArray("012"));
    EXPECT_EQ(Copia(r, 9, 5), QByteArray("89"));
    EXPECT_EQ(Copia(r, 11, 2), QByteArray());
    // Position 0 lies just before the text, so of the two characters asked for only the first real
    // one comes back.
    EXPECT_EQ(Copia(r, 0, 2), QByteArray("0"));
    EXPECT_EQ(Copia(r, 3, 0), QByteArray());
    EXPECT_EQ(Inteiro(" 0042 "), 42);
    // The second argument is the result for text that is not entirely a number, and also for empty
    // text.
    EXPECT_EQ(Inteiro("12A", -1), -1);
    EXPECT_EQ(Inteiro("", 7), 7);
    // The decimals are implied: the last two digits of 00012345 are the cents.
    EXPECT_DOUBLE_EQ(Valor("00012345", 2), 123.45);
    EXPECT_DOUBLE_EQ(Valor("ABC", 2), 0);
    // Each byte holds two digits, one per half, so 0x09 yields "09" and keeps its zero.
    EXPECT_EQ(BCDParaDigitos(QByteArray("\x12\x34\x09", 3)), QByteArray("123409"));
    EXPECT_EQ(DataHora("040315", "102030"), QDateTime(QDate(2015, 3, 4), QTime(10, 20, 30)));
    EXPECT_EQ(DataHora("04032015"), QDateTime(QDate(2015, 3, 4), QTime(0, 0)));
    // A zero date and 31 February must both come back invalid instead of being moved to a nearby
    // day.
    EXPECT_FALSE(DataHora("000000").isValid());
    EXPECT_FALSE(DataHora("310215").isValid());
}

TEST(DriverKitSomas, SomaSomaDezesseisEXor)
{
    // The status request of the ESC protocol: ESC 0x13 sums to 0x2E.
    EXPECT_EQ(SomaBytes(QByteArray("\x1B\x13")), 0x2Eu);
    // Epson's example frame, STX to ETX: "00E6".
    const QByteArray f("\x02\x82\x0A\x01\x1C\x00\x00\x1C\x1C\x03", 10);
    EXPECT_EQ(Hex4(Soma16(f)), QByteArray("00E6"));
    // 300 times 255 is 76500, which wraps past 65536 to 10964.
    EXPECT_EQ(Soma16(QByteArray(300, '\xFF')), quint16((300 * 255) & 0xFFFF));
    // The two 0x01 bytes cancel out, leaving 0x02 xor 0x04.
    EXPECT_EQ(SomaXor(QByteArray("\x01\x02\x04\x01", 4)), 0x06);
    EXPECT_EQ(Hex4(0x85), QByteArray("0085"));
}

TEST(DriverKitSequencia, VoltaAoInicioDepoisDoFim)
{
    // The third argument is the last number used, so the first call already returns its successor.
    Sequencia s(0x81, 0xFF, 0x81);
    EXPECT_EQ(s.Proximo(), 0x82);
    Sequencia fim(0x81, 0xFF, 0xFE);
    EXPECT_EQ(fim.Proximo(), 0xFF);
    EXPECT_EQ(fim.Proximo(), 0x81);
    EXPECT_EQ(fim.Proximo(), 0x82);
    // A start value below the range leads to its first number.
    Sequencia fora(1, 9, 0);
    EXPECT_EQ(fora.Proximo(), 1);
}

TEST(DriverKitTabela, CodigoForaDaTabelaNaoTemTexto)
{
    const TabelaErros t = {{1, "Um"}, {-4, "Arquivo não encontrado"}};
    EXPECT_EQ(t.Texto(1), QStringLiteral("Um"));
    EXPECT_EQ(t.Texto(-4), QStringLiteral("Arquivo não encontrado"));
    EXPECT_TRUE(t.Texto(2).isEmpty());
    EXPECT_FALSE(t.Contem(2));
    EXPECT_EQ(t.Tamanho(), 2);
}

namespace {
// A driver on a scripted line, for the acknowledgement loop.
struct Linha
{
    // Members are built in this order, and driver takes the address of facade, so facade has to
    // stay above it.
    RecordingFacade facade;
    ScriptedTransport transporte;
    TVURiECFClass driver{&facade};
    explicit Linha(DeviceScript s) : transporte(std::move(s))
    {
        facade.Dispositivo.setPorta(QStringLiteral("COM9"));
        facade.Dispositivo.setTransporte(&transporte);
        facade.Dispositivo.Ativar();
        driver.setTimeOut(1);
    }
};
PoliticaACK politica(int silenciosos)
{
    // Without a pause the resends cost no test time. The message shows the byte in decimal, so a
    // 0x15 refusal reads "recusado 21".
    PoliticaACK p;
    p.reenviosSilenciosos = silenciosos;
    p.pausaEntreReenviosMs = 0;
    p.mensagem = [](quint8 b) { return QStringLiteral("recusado %1").arg(b); };
    return p;
}
} // namespace

TEST(DriverKitRespostas, FamiliaESCPelaTabelaDoModelo)
{
    TabelaRespostaESC t;
    t.vazia = ".-0001SILENCIO}";
    t.falhasLinha = {{'2', "linha"}};
    t.posicoesStatus = {3, 5};
    t.falhasStatus = {{'1', "fora"}, {'6', "ocupada"}};
    // Drops the six leading characters and the closing brace: ".-0001SILENCIO}" has 15 characters,
    // and the 8 from offset 6 are SILENCIO.
    t.recusa = [](const QByteArray &r) {
        RespostaESC c;
        c.erro = QString::fromLatin1(r.mid(6, r.size() - 7));
        return c;
    };
    const QString dica = QStringLiteral("\r\nVerifique:");
    // An empty erro matches any text because the check is startsWith; for those rows the hint and
    // the paper flags do the real checking. ".-P009}" shows that a digit found in no table still
    // gives the hint.
    struct Caso
    {
        QByteArray resposta;
        QString erro;
        bool dica, semPapel, poucoPapel;
    } casos[] = {
        {".+0001}", {}, false, false, false},
        {"", QStringLiteral("SILENCIO"), false, false, false},
        {".-P002}", QStringLiteral("linha"), true, false, false},
        {".-P009}", {}, true, false, false},
        // The first failing digit of the table wins, wherever it stands.
        {".-P601}", QStringLiteral("fora"), true, false, false},
        // Position 4 is not read by this model.
        {".-P010}", {}, false, false, false},
        {".-P005  0007}", {}, false, false, true},
        {".-P005  0042}", QStringLiteral("FIM DE PAPEL"), false, true, false},
        {".-0003FIM DE PAPEL}", QStringLiteral("FIM DE PAPEL"), false, true, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.resposta.constData());
        // "0042" is the number compared with the one in the answer: the same number there means
        // the paper has run out, while "0007" only means it is low.
        const RespostaESC r = ClassificaRespostaESC(c.resposta, "0042", t);
        EXPECT_TRUE(r.erro.startsWith(c.erro)) << r.erro.toStdString();
        EXPECT_EQ(r.erro.contains(dica), c.dica) << r.erro.toStdString();
        EXPECT_EQ(r.semPapel, c.semPapel);
        EXPECT_EQ(r.poucoPapel, c.poucoPapel);
    }
}

TEST(DriverKitACK, ReenviaEmSilencioDepoisPerguntaEDesiste)
{
    ScriptedDialogs dialogs;
    DeviceScript s;
    // Four sends are scripted: three refused with 0x15, the last accepted with 0x06.
    s.expect("F").reply("\x15").expect("F").reply("\x15").expect("F").reply("\x15").expect("F").reply("\x06");
    Linha l(std::move(s));
    QStringList perguntas;
    l.driver.OnMsgRetentar = [&](const QString &m, const QString &sit, bool &r) {
        perguntas << sit + QStringLiteral(":") + m.section(QLatin1Char('\r'), 0, 0);
        r = true;
    };
    EXPECT_EQ(EnviaAteACK(l.driver, "F", politica(2)), 6);
    // Two silent resends, then the third refusal asks the operator.
    EXPECT_EQ(perguntas, QStringList{QStringLiteral("LerACK:recusado 21")});
    EXPECT_TRUE(l.transporte.done());
}

TEST(DriverKitACK, OperadorQueDesisteRecebeOErroDoByte)
{
    ScriptedDialogs dialogs;
    DeviceScript s;
    // With no silent resends allowed, the first refusal goes straight to the operator.
    s.expect("F").reply("\x07");
    Linha l(std::move(s));
    l.driver.OnMsgRetentar = [](const QString &, const QString &, bool &r) { r = false; };
    try {
        EnviaAteACK(l.driver, "F", politica(0));
        FAIL() << "aceitou 7";
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("recusado 7"));
    }
}

namespace {
int soma(int a, int b) { return a + b; }
} // namespace

TEST(DriverKitBiblioteca, CaminhoRelativoNuncaProcuraNoSistemaEFuncaoAusenteNomeiaOArquivo)
{
    // A bare name would be found through the system's search: it is never loaded.
    auto semCaminho = AbreBibliotecaNativa(QStringLiteral("libc.so.6"));
    try {
        semCaminho->Funcao("printf");
        FAIL() << "carregou por nome";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao carregar a função:printf de: libc.so.6"));
    }
    BibliotecaEmProcesso falsa(QStringLiteral("/opt/fab/Bemafi32.dll"));
    falsa.Define("Soma", &soma);
    // Funcao returns an untyped address, so the cast must match the signature of soma exactly.
    auto f = reinterpret_cast<int (*)(int, int)>(falsa.Funcao("Soma"));
    EXPECT_EQ(f(2, 3), 5);
    EXPECT_THROW(falsa.Funcao("Falta"), EVURiECFErro);
}

TEST(DriverKitBiblioteca, EmprestimoDaPortaDevolveComoEstavaTambemNoErro)
{
    RecordingFacade f;
    ScriptedTransport t;
    f.Dispositivo.setPorta(QStringLiteral("COM9"));
    f.Dispositivo.setTransporte(&t);
    TVURiECFClass d(&f);
    d.Ativar();
    try {
        EmprestimoPorta e(d);
        EXPECT_FALSE(d.Ativo());
        EXPECT_FALSE(f.Dispositivo.Ativo());
        // Leaving the block by exception destroys the loan before the handler runs, which is why
        // the driver is active again below.
        throw EVURiECFErro(QStringLiteral("falha da biblioteca"));
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("falha da biblioteca"));
    }
    EXPECT_TRUE(d.Ativo());
    d.Desativar();
    {
        EmprestimoPorta e(d);
    }
    // Inactive before: stays inactive.
    EXPECT_FALSE(d.Ativo());
}
