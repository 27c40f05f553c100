#include "ecf/drivers/epson/VURiECFEpson.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeFiscalPrinter.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}
} // namespace

TEST(EpsonProtocolo, QuadroDoExemploEscapesESequencia)
{
    TVURiECFEpsonComando c;
    c.setComando(QStringLiteral("0A01"));
    c.AddParamString({});
    c.AddParamString({});
    EXPECT_EQ(c.Seq(), 0x82);
    EXPECT_EQ(c.FrameEnvio(), B({0x02, 0x82, 0x0A, 0x01, 0x1C, 0x00, 0x00, 0x1C, 0x1C, 0x03}) + "00E6");

    c.setComando(QStringLiteral("0E1A"));
    c.AddParamString(B({'A', 0x1C, 'B'}));
    const QByteArray f = c.FrameEnvio();
    EXPECT_EQ(f.mid(2, 3), B({0x0E, 0x1B, 0x1A}));
    EXPECT_TRUE(f.contains(B({'A', 0x1B, 0x1C, 'B'})));
    // The sum covers the escapes.
    EXPECT_EQ(f.right(4), EpsonCheckSum(f.left(f.size() - 4)));

    // 0x83 .. 0xFF, then 0x81 again; 0x80 never.
    for (int i = 0; i < 124; ++i)
        c.setComando(QStringLiteral("0001"));
    EXPECT_EQ(c.Seq(), 0xFF);
    c.setComando(QStringLiteral("0001"));
    EXPECT_EQ(c.Seq(), 0x81);
    EXPECT_THROW(c.setComando(QStringLiteral("ABC")), EVURiECFErro);
    EXPECT_EQ(EpsonUnEscapeString(B({0x1B, 0x02, 'x', 0x1B})), B({0x02, 'x', 0x1B}));
    EXPECT_EQ(FakeEpson::keepAlive(), B({0x02, 0x80, 0x03}) + "0085");
}

TEST(EpsonProtocolo, DecodificaRespostas)
{
    RecordingFacade f;
    TVURiECFEpson d(&f);
    TVURiECFEpsonResposta &r = d.EpsonResposta();
    r.setResposta(FakeEpson::resposta(0x85, 0x0005, 0xC001, "0000", {B({'A', 0x1C, 'B'}), "X"}));
    EXPECT_EQ(r.Seq(), 0x85);
    EXPECT_EQ(r.StatusPrinter(), 5);
    EXPECT_EQ(r.StatusFiscal(), 0xC001);
    EXPECT_EQ(r.Retorno(), QStringLiteral("0000"));
    ASSERT_EQ(r.Params().size(), 2);
    EXPECT_EQ(r.Param(0), B({'A', 0x1C, 'B'}));
    QByteArray ruim = FakeEpson::resposta(0x85, 0, 0, "0000");
    ruim[ruim.size() - 1] = ruim.at(ruim.size() - 1) == '0' ? '1' : '0';
    EXPECT_THROW(r.setResposta(ruim), EVURiECFErro);
    d.VerificaChecksum = false;
    EXPECT_NO_THROW(r.setResposta(ruim));
    EXPECT_THROW(r.setResposta("X" + ruim.mid(1)), EVURiECFErro);
}

TEST(EpsonCodigos, CadaCodigoDaTabelaTemSeuTextoECodigoSemTextoNaoESucesso)
{
    const DriverKit::TabelaErros &t = TabelaErrosEpson();
    EXPECT_EQ(t.Tamanho(), 194);
    for (const DriverKit::CodigoTexto &c : t.Itens()) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(DescricaoErroECFEpson(quint8(c.codigo >> 8), quint8(c.codigo)), QString::fromUtf8(c.texto));
    }
    EXPECT_EQ(DescricaoErroECFEpson(0x0A, 0x13), QStringLiteral("Último Cupom Fiscal não encontrado."));
    EXPECT_TRUE(DescricaoErroECFEpson(0x00, 0x13).isEmpty());
    EXPECT_TRUE(DescricaoErroECFEpson(0, 0).isEmpty());
    for (auto p : {std::pair{0x0E07, 0x0A17}, {0x0E0B, 0x0908}, {0x0E11, 0x0A1F}, {0x0E14, 0x0903}})
        EXPECT_EQ(t.Texto(p.first), t.Texto(p.second));
}

TEST(EpsonTags, AtributosAcumulamEBarras)
{
    RecordingFacade f;
    TVURiECFEpson d(&f);
    EXPECT_EQ(d.TraduzirTag("<n>"), B({0x1B, 0x01}));
    EXPECT_EQ(d.TraduzirTag("<e>"), B({0x1B, 0x05}));
    EXPECT_EQ(d.TraduzirTag("</n>"), B({0x1B, 0x04}));
    EXPECT_EQ(d.TraduzirTag("</e>"), B({0x1B, 0x00}));
    EXPECT_TRUE(d.TraduzirTag("<b>").isEmpty());
    f.Barras.Altura = 0;
    f.Barras.LarguraLinha = 9;
    f.Barras.MostrarCodigo = true;
    EXPECT_EQ(d.TraduzirTagBloco("<ean13>", "123"), B({0x1B, 0x80, 'C', 32, 6, '2', '0'}) + "123");
    const QByteArray q = d.TraduzirTagBloco("<qrcode>", QByteArray(300, 'a'));
    EXPECT_EQ(q.mid(3, 2), B({0x2C, 0x01}));
}

namespace {

// An Epson printer that answers at one line speed only.
struct Impressora
{
    int velocidade = 38400;
    int statusFiscal = 0xC000;
    int itens = 0;
    QSet<int> cancelados;
    std::mutex m;
    QList<QPair<QByteArray, QList<QByteArray>>> cmds;

    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        if (f.baud != velocidade)
            return FakeReply::Silencio();
        cmds << qMakePair(f.comando, f.campos);
        const QByteArray &c = f.comando;
        const QByteArray ext = f.campos.value(0).toHex().toUpper();
        QList<QByteArray> d;
        QByteArray ret = "0000";
        int sf = statusFiscal;
        if (c == "0905")
            d = {"40"};
        else if (c == "0585")
            d = {"3", "2"};
        else if (c == "090A")
            d = {"", "", "", "", "S", "", "", "", "", "", "", "", "", "", "N"};
        else if (c == "0402")
            d = {"EP01234567", "MFD0001", "EPSON", "TM-T81 FBIII", "", "01.00.01", "", "", "01012020"};
        else if (c == "0810")
            d = {"0"};
        else if (c == "0A0A")
            d = {"", "", "5000", "", "", "", "", "", "", "", "1"};
        else if (c == "0907")
            d = {"000123", "0010", "0001", "000005", "000002", "0003", "0004", "000100", "0006", "0007", "", "0001",
                 "000121"};
        else if (c == "0908")
            d = {"27"};
        else if (c == "0542")
            d = {"T01", "1800", "0", "T02", "1200", "0", "S01", "0500", "0", "X"};
        else if (c == "0901")
            d = {"2"};
        else if (c == "050D") {
            const int i = f.campos.value(1).toInt();
            if (i == 1)
                d = {"DINHEIRO", "N"};
            else if (i == 2)
                d = {"CARTAO", "S"};
            else
                ret = "090C";
        } else if (c == "0902" && ext == "0001") {
            const int i = f.campos.value(1).toInt();
            if (i == 1)
                d = {"SANGRIA", "0", "1"};
            else if (i == 2)
                d = {"FUNDO DE TROCO", "0", "1"};
            else
                ret = "0701";
        } else if (c == "0902")
            d = {"RELATORIO", "3"};
        else if (c == "090D") {
            for (int i = 0; i < 25; ++i)
                d << "0";
            d[0] = "10";
            d[22] = "16032026";
            d[23] = "235900";
            d << "1800" << "1000";
        } else if (c == "0A01") {
            itens = 0;
            cancelados.clear();
        } else if (c == "0A02" || c == "0A12") {
            d = {QByteArray::number(++itens)};
        } else if (c == "0A18" && ext == "0004") {
            const int n = f.campos.value(1).toInt();
            if (n < 1 || n > itens || cancelados.contains(n))
                ret = "0907";
            else
                cancelados << n;
        }
        FakeReply r;
        r.corpo = FakeEpson::resposta(f.seq, 0, quint16(sf), ret, d);
        return r;
    }
    QList<QByteArray> comandos()
    {
        std::lock_guard l(m);
        QList<QByteArray> r;
        for (const auto &c : cmds)
            r << c.first;
        return r;
    }
    QList<QByteArray> campos(const QByteArray &cmd)
    {
        std::lock_guard l(m);
        for (int i = int(cmds.size()) - 1; i >= 0; --i)
            if (cmds.at(i).first == cmd)
                return cmds.at(i).second;
        return {};
    }
    void limpa()
    {
        std::lock_guard l(m);
        cmds.clear();
    }
};

struct Bancada
{
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeEpson>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    explicit Bancada(int velocidade = 38400, bool ativa = true)
    {
        imp.velocidade = velocidade;
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM8"), fake.slavePath());
        RegistrarDriverEpson();
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfEpson);
        ecf.setPorta(QStringLiteral("COM8"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        driver()->EsperaOperadorMs = 300;
        if (ativa) {
            ecf.Ativar();
            imp.limpa();
        }
    }
    ~Bancada()
    {
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    TVURiECFEpson *driver() { return static_cast<TVURiECFEpson *>(ecf.ECF()); }
};

} // namespace

TEST(EpsonRoad, AtivacaoDetectaVelocidadeUmaVezSo)
{
    Bancada b(115200, false);
    b.ecf.Ativar();
    EXPECT_EQ(b.ecf.Device().Baud(), 115200);
    EXPECT_EQ(b.ecf.Colunas(), 48);
    EXPECT_EQ(b.ecf.SubModeloECF(), QStringLiteral("TM-T81 FBIII"));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.imp.statusFiscal = 0xC001;
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    b.imp.statusFiscal = 0x8001;
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estDesconhecido);
    b.imp.statusFiscal = 0xC000;
    b.ecf.Desativar();
    b.ecf.Ativar();
    EXPECT_EQ(b.ecf.Device().Baud(), 115200);
    EXPECT_TRUE(b.fake.erros().isEmpty()) << b.fake.erros().join('\n').toStdString();
}

TEST(EpsonRoad, CupomInteiroCancelamentosEContadoresEmCache)
{
    Bancada b;
    b.ecf.setOperador(QStringLiteral("Ana"));
    b.ecf.AbreCupom(QStringLiteral("12345678909"), QStringLiteral("José"), QStringLiteral("Rua A"));
    b.ecf.VendeItem(QStringLiteral("789-1.2"), QStringLiteral("CAFÉ"), QStringLiteral("T01"), 2, 9.9, 0,
                    QStringLiteral("UN."));
    b.ecf.VendeItem(QStringLiteral("2"), QStringLiteral("AÇÚCAR"), QStringLiteral("T02"), 1, 4.35);
    b.ecf.VendeItem(QStringLiteral("3"), QStringLiteral("LEITE"), QStringLiteral("T01"), 1, 3.5);
    b.ecf.VendeItem(QStringLiteral("4"), QStringLiteral("PÃO"), QStringLiteral("T01"), 3, 1.25);
    b.ecf.CancelaItemVendido(4);
    for (int n : {4, 9}) {
        SCOPED_TRACE(n);
        try {
            b.ecf.CancelaItemVendido(n);
            FAIL() << "cancelou";
        } catch (const EVURiECFSemResposta &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("0907 - Item não encontrado."))) << e.Message().toStdString();
        }
    }
    b.ecf.SubtotalizaCupom(1.5);
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 50);
    b.ecf.FechaCupom(
        CodePage::toWindows1252(QStringLiteral("Obrigado pela preferência! Volte sempre, açougue e padaria abertos até às 22h.")));

    const QList<QByteArray> c = b.imp.comandos();
    EXPECT_TRUE(c.contains("0A20"));
    EXPECT_TRUE(c.contains("0A12"));
    const QList<QByteArray> item = b.imp.campos("0A12");
    ASSERT_GE(item.size(), 7);
    const QList<QByteArray> primeiro = [&] {
        for (const auto &x : b.imp.cmds)
            if (x.first == "0A12")
                return x.second;
        return QList<QByteArray>{};
    }();
    EXPECT_EQ(primeiro.value(1), QByteArray("78912"));
    EXPECT_EQ(primeiro.value(3), QByteArray("2000"));
    EXPECT_EQ(primeiro.value(4), QByteArray("UN"));
    EXPECT_EQ(b.imp.campos("0A04").value(0), B({0x00, 0x07}));
    EXPECT_EQ(b.imp.campos("0A04").value(1), QByteArray("150"));
    EXPECT_EQ(b.imp.campos("0A05").value(2), QByteArray("5000"));
    EXPECT_TRUE(c.contains("0A22"));
    EXPECT_EQ(b.imp.campos("0A22").size(), 9); // extension + 8 lines
    EXPECT_EQ(b.imp.campos("0A06").value(0), B({0x00, 0x01}));

    b.imp.limpa();
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("0010"));
    EXPECT_EQ(b.imp.comandos().count("0907"), 1);

    b.ecf.CancelaCupom();
    EXPECT_EQ(b.imp.campos("0A18").value(0), B({0x00, 0x08}));
}

TEST(EpsonRoad, CaixaLeiturasRelatoriosETabelas)
{
    Bancada b;
    b.ecf.Suprimento(100);
    b.ecf.Sangria(30);
    EXPECT_EQ(b.imp.comandos().count("0E15"), 2);
    b.ecf.LeituraX();
    EXPECT_TRUE(b.imp.comandos().contains("0802"));
    b.ecf.AbreRelatorioGerencial(0);
    EXPECT_EQ(b.imp.campos("0E01").value(1), QByteArray("1"));
    b.ecf.LinhaRelatorioGerencial(QByteArray(100, 'X'), 0);
    EXPECT_EQ(b.imp.comandos().count("0E02"), 3);
    b.ecf.FechaRelatorio();
    b.ecf.AbreCupomVinculado(QStringLiteral("123"), QStringLiteral("02"), 10);
    EXPECT_EQ(b.imp.campos("0E30").value(1), QByteArray("02"));
    EXPECT_EQ(b.imp.campos("0E30").value(2), QByteArray("1000"));
    b.ecf.LeituraMemoriaFiscal(10, 40);
    EXPECT_EQ(b.imp.campos("0910").value(1), QByteArray("10"));
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 31), QTime()), true);
    EXPECT_EQ(b.imp.campos("0910").value(0), B({0x00, 0x03}));
    EXPECT_EQ(b.imp.campos("0910").value(3), QByteArray("01032026"));
    b.ecf.CarregaAliquotas();
    EXPECT_EQ(b.ecf.Aliquotas()->Count(), 3);
    b.ecf.ProgramaAliquota(4.35, QLatin1Char('T'));
    EXPECT_EQ(b.imp.campos("0540").value(1), QByteArray("435"));
    QString fpg = QStringLiteral("VALE");
    b.ecf.ProgramaFormaPagamento(fpg, true);
    EXPECT_EQ(b.imp.campos("050C").value(1), QByteArray("3"));
    const QString z = b.ecf.DadosUltimaReducaoZ();
    EXPECT_FALSE(z.isEmpty());
    EXPECT_EQ(b.imp.comandos().count("090D"), 2);
}

TEST(EpsonRoad, CodigoSemTextoFalhaEReducaoNaoCancelaVendaAberta)
{
    Bancada b;
    b.fake.setHandler([&](const FakeFrame &f) {
        if (f.comando == "0702") {
            FakeReply r;
            r.corpo = FakeEpson::resposta(f.seq, 0, 0, "0013");
            return r;
        }
        if (f.comando == "0801") {
            FakeReply r;
            r.corpo = FakeEpson::resposta(f.seq, 0, 0xC001, "0102");
            return r;
        }
        return b.imp.responde(f);
    });
    EXPECT_THROW(b.ecf.CortaPapel(false), EVURiECFSemResposta);
    b.imp.limpa();
    EXPECT_THROW(b.ecf.ReducaoZ(), EVURiECFSemResposta);
    EXPECT_FALSE(b.imp.comandos().contains("0A18")) << "a venda aberta foi cancelada";
}

TEST(EpsonRoad, NakOcupadoRespostaCorrompidaETempoEsgotado)
{
    Bancada b;
    int perguntas = 0;
    b.driver()->OnMsgRetentar = [&](const QString &, const QString &, bool &r) {
        ++perguntas;
        r = true;
    };
    b.fake.setHandler([&](const FakeFrame &f) {
        static int vez = 0;
        if (f.comando == "0708") {
            ++vez;
            FakeReply r;
            const QByteArray boa = FakeEpson::resposta(f.seq, 0, 0xC000, "0000", {"S"});
            if (vez == 1)
                return FakeReply::Nak();
            if (vez == 2) {
                // Busy: keep-alive frames longer than the time-out, then the answer.
                r.corpo = FakeEpson::keepAlive() + FakeEpson::keepAlive() + FakeEpson::keepAlive() + boa;
                r.pedaco = 7;
                r.pausaPedacoMs = 450;
                return r;
            }
            if (vez == 3) {
                QByteArray ruim = boa;
                ruim[ruim.size() - 1] = ruim.at(ruim.size() - 1) == '0' ? '1' : '0';
                r.corpo = ruim;
                r.corpoAposNak = boa;
                return r;
            }
            r.corpo.clear(); // acknowledged, never answered
            return r;
        }
        return b.imp.responde(f);
    });
    // Refused frame: the operator's "yes" sends it again; then the printer is busy for longer
    // than the time-out, sending keep-alive frames, and answers.
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(b.ecf.GavetaAberta());
    EXPECT_EQ(perguntas, 1);
    EXPECT_GT(t.elapsed(), 1000);
    // A corrupted answer is refused with NAK and the printer's second copy is taken.
    EXPECT_TRUE(b.ecf.GavetaAberta());
    EXPECT_EQ(perguntas, 1);
    t.restart();
    b.driver()->Retentar = false;
    EXPECT_THROW(b.ecf.GavetaAberta(), EVURiECFTimeOut);
    EXPECT_LT(t.elapsed(), 2500);
}

TEST(EpsonRoad, HorarioDeVeraoPedidoEOperadorComLimite)
{
    Bancada b;
    b.ecf.MudaHorarioVerao(false);
    EXPECT_FALSE(b.imp.comandos().contains("0510"));
    b.ecf.MudaHorarioVerao(true);
    EXPECT_TRUE(b.imp.comandos().contains("0510"));
    // A printer that never gives a coupon number does not hold the operator change for ever.
    b.fake.setHandler([&](const FakeFrame &f) {
        if (f.comando == "0907") {
            FakeReply r;
            r.corpo = FakeEpson::resposta(f.seq, 0, 0xC000, "0000", {""});
            return r;
        }
        return b.imp.responde(f);
    });
    QElapsedTimer t;
    t.start();
    b.ecf.IdentificaOperador(QStringLiteral("Beto"));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(b.imp.comandos().contains("0550"));
}

TEST(EpsonCodigos, CadaCodigoDaTabelaChegaAoOperador)
{
    Bancada b;
    QList<int> codigos;
    for (const DriverKit::CodigoTexto &c : TabelaErrosEpson().Itens())
        codigos << c.codigo;
    int atual = 0;
    b.fake.setHandler([&](const FakeFrame &f) {
        if (f.comando == "0708") {
            FakeReply r;
            r.corpo = FakeEpson::resposta(f.seq, 0, 0xC000, DriverKit::Hex4(quint16(atual)));
            return r;
        }
        return b.imp.responde(f);
    });
    for (int c : codigos) {
        SCOPED_TRACE(c);
        atual = c;
        try {
            b.ecf.GavetaAberta();
            ADD_FAILURE() << "aceito";
        } catch (const EVURiECFSemPapel &) {
            EXPECT_EQ(c, 0x0304);
        } catch (const EVURiECFSemResposta &e) {
            EXPECT_TRUE(e.Message().endsWith(QString::fromLatin1(DriverKit::Hex4(quint16(c))) + QStringLiteral(" - ")
                                             + TabelaErrosEpson().Texto(c)))
                << e.Message().toStdString();
        }
    }
}
