// The controllers' answers read by position, the number texts, and the binding of the two
// libraries: a missing one is unavailable, one that hangs is waited for a bounded time.
#include "fuel/Concentradores.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <dlfcn.h>
#include <cstring>
#include <limits>
#include <gtest/gtest.h>

namespace {

// A record laid out at the offsets of the COMPANYTEC layouts, written byte by byte here.
QByteArray registro(bool fid2, qint64 valor, double litros, qint64 preco, const char *bico, const char *data,
                    const char *hora, double encerrante)
{
    QByteArray b(fid2 ? 168 : 136, '\0');
    b[0] = 1;
    std::memcpy(b.data() + 8, &valor, 8);
    std::memcpy(b.data() + 16, &litros, 8);
    std::memcpy(b.data() + 24, &preco, 8);
    auto curto = [&b](int at, const char *s) {
        b[at] = char(std::strlen(s));
        std::memcpy(b.data() + at + 1, s, std::strlen(s));
    };
    curto(41, bico);
    curto(44, data);
    curto(55, hora);
    std::memcpy(b.data() + (fid2 ? 160 : 128), &encerrante, 8);
    return b;
}

QByteArray respostaEncerrante(const QByteArray &texto)
{
    QByteArray b(256, '\0');
    b[0] = char(texto.size());
    std::memcpy(b.data() + 1, texto.constData(), size_t(texto.size()));
    return b;
}

} // namespace

TEST(Concentradores, DecimalsOfATotaliserText)
{
    const struct
    {
        const char *texto;
        int casas;
        double valor;
    } casos[] = {
        {"0002718,250", 1000, 2718.25},
        {"2718", 1, 2718},
        // The last separator is the decimal one: thousands before it are grouped digits.
        {"1.234,567", 1000, 1234.567},
        {"1,234.5", 10, 1234.5},
        {" FALHA ", 1, 0},
        {"FALHA", 1, 0},
        {"", 1, 0},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(RetornaCasasDecimais(QString::fromLatin1(c.texto)), c.casas);
        EXPECT_DOUBLE_EQ(ValorEncerranteCBC(respostaEncerrante(c.texto)), c.valor);
    }
}

// An answer the controller's format cannot hold (more decimal places than the divisor holds, more
// digits than a litre count keeps exact) is refused, never read as some other number.
TEST(Concentradores, ATotaliserOutOfTheControllersFormatIsRefused)
{
    EXPECT_DOUBLE_EQ(ValorEncerranteCBC(respostaEncerrante("0002718,250000000")), 2718.25);
    for (const char *texto : {"0002718,2500000000", "0002718,25000000000000", "12345678901234567"}) {
        SCOPED_TRACE(texto);
        EXPECT_THROW(ValorEncerranteCBC(respostaEncerrante(texto)), EConcentrador);
    }
    EXPECT_THROW(RetornaCasasDecimais("1,0000000000"), EConcentrador);
}

// A dispense record whose totaliser or litres no count of thousandths holds is refused and says so.
TEST(Concentradores, ADispenseRecordWithADamagedTotaliserIsRefused)
{
    for (double encerrante : {1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                              -1e13}) {
        SCOPED_TRACE(encerrante);
        const RegistroCBC r =
            LeRegistroCBC(registro(false, 549900, 10.0, 54990, "5", "17/12/2026", "10:15:30", encerrante), false);
        EXPECT_FALSE(r.Valido);
        EXPECT_TRUE(r.Erro.startsWith("Abastecimento do bico 05 recusado")) << r.Erro.toStdString();
    }
    const RegistroCBC litros = LeRegistroCBC(
        registro(true, 549900, std::numeric_limits<double>::infinity(), 54990, "5", "17/12/2026", "10:15:30", 1010.0),
        true);
    EXPECT_FALSE(litros.Valido);
    EXPECT_FALSE(litros.Erro.isEmpty());
}

TEST(Concentradores, DispenseRecordsOfBothLayouts)
{
    for (bool fid2 : {false, true}) {
        SCOPED_TRACE(fid2 ? "B" : "A");
        const RegistroCBC r = LeRegistroCBC(
            registro(fid2, 549900, 10.0, 54990, "5", "17/12/2026", "10:15:30", 1010.0), fid2);
        EXPECT_TRUE(r.Valido);
        EXPECT_DOUBLE_EQ(r.Valor, 54.99);
        EXPECT_DOUBLE_EQ(r.Litros, 10.0);
        EXPECT_DOUBLE_EQ(r.Preco, 5.499);
        EXPECT_EQ(r.Bico, "05");   // as the nozzle table holds it
        EXPECT_EQ(r.Data, "17/12/2026");
        EXPECT_EQ(r.Hora, "10:15:30");
        EXPECT_DOUBLE_EQ(r.Encerrante, 1010.0);
    }
    EXPECT_FALSE(LeRegistroCBC(QByteArray(136, '\0'), false).Valido);
    // A length byte beyond its field reads no further than the field.
    QByteArray b = registro(false, 0, 1, 0, "12", "17/12/2026", "10:00:00", 1);
    b[41] = char(200);
    EXPECT_EQ(LeRegistroCBC(b, false).Bico, "12");
}

TEST(Concentradores, ControlTechDispenseByPosition)
{
    // 1 'o', 2-5 free, 6 flag, 7-10 register, 11-12 free, 13-18 hhmmss, 19-24 ddmmyy,
    // 25-26 decimals, 27-30 price, 31-38 volume, 39-46 amount, 47-54 totaliser.
    const QString s = (QStringLiteral("o") + "0500" + "F" + "0042" + "00" + "101530" + "171226" + "3" + "3" + "5499"
                       + "00010000" + "00005499" + "00101000")
                          .leftJustified(91, QLatin1Char('0'));
    const AbastecimentoSPI a = LeAbastecimentoSPI(s);
    EXPECT_TRUE(a.Pronto);
    EXPECT_FALSE(a.NaoLido);
    EXPECT_EQ(a.Registro, 42);
    EXPECT_DOUBLE_EQ(a.Preco, 5.499);
    EXPECT_DOUBLE_EQ(a.Litros, 10.0);
    EXPECT_DOUBLE_EQ(a.Valor, 54.99);
    EXPECT_DOUBLE_EQ(a.Encerrante, 1010.0);
    EXPECT_EQ(a.Momento, QDateTime(QDate(2026, 12, 17), QTime(10, 15, 30)));

    QString naoLido = s;
    naoLido[5] = QLatin1Char('A');
    EXPECT_TRUE(LeAbastecimentoSPI(naoLido).NaoLido);
    QString vazio = s;
    vazio[0] = QLatin1Char('x');
    EXPECT_FALSE(LeAbastecimentoSPI(vazio).Pronto);
    // Not a digit at the decimals: three.
    QString semCasas = s;
    semCasas[24] = QLatin1Char(' ');
    EXPECT_DOUBLE_EQ(LeAbastecimentoSPI(semCasas).Preco, 5.499);
    QString ruim = s;
    ruim[32] = QLatin1Char('X');
    EXPECT_THROW(LeAbastecimentoSPI(ruim), EConvertError);
}

TEST(Concentradores, NozzlesOfAConfigAnswer)
{
    // Position 4 the mark, 8-15 and 17-24 the pairs.
    const QString c = QStringLiteral("CxxNxxx") + "01020000" + " " + "00000000" + "xxx";
    EXPECT_EQ(BicosDaConfig(c, false), (QList<int>{1, 2}));
    QString marcada = c;
    marcada[3] = QLatin1Char('U');
    EXPECT_EQ(BicosDaConfig(marcada, false), (QList<int>{1, 2}));
    EXPECT_TRUE(BicosDaConfig(marcada, true).isEmpty());
    const QString oito = QStringLiteral("CxxNxxx") + "01020304" + " " + "05060708" + "xxx";
    EXPECT_EQ(BicosDaConfig(oito, false), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Concentradores, NumberTexts)
{
    EXPECT_EQ(FormataNumBico(7), "07");
    EXPECT_EQ(FormataNumBico(12), "12");
    EXPECT_EQ(NormalizaBico("5"), "05");
    EXPECT_EQ(NormalizaBico(" 5 "), "05");
    EXPECT_EQ(NormalizaBico("05"), "05");
    EXPECT_EQ(FormataNumeroZeros(2, 0, 3), "03");
    EXPECT_EQ(FormataNumeroZeros(8, 2, 12.5), "00012,50");
    EXPECT_EQ(FormataNumeroZeros(6, 0, -5), "-5");
    EXPECT_EQ(FormataCasasDecimais(3, 1234567), "1.234,567");
}

TEST(Concentradores, AMissingOrRelativeLibraryIsUnavailable)
{
    EXPECT_THROW(CarregaCompanytec(QString()), EConcentrador);
    EXPECT_THROW(CarregaCompanytec(QStringLiteral("libcompanytecemu.so")), EConcentrador);
    EXPECT_THROW(CarregaControlTech(QStringLiteral("/nao/existe/libcontroltech.so")), EConcentrador);
    // A library without the vendor's functions.
    EXPECT_THROW(CarregaControlTech(QStringLiteral(PALMETRA_COMPANYTECEMU_PATH)), EConcentrador);
}

TEST(Concentradores, BothVendorsBoundAtOnceEachWithItsOwnAlteraPreco)
{
    QTemporaryDir dir;
    auto cbc = CarregaCompanytec(QStringLiteral(PALMETRA_COMPANYTECEMU_PATH));
    auto spi = CarregaControlTech(QStringLiteral(PALMETRA_CONTROLTECHEMU_PATH));
    cbc->AlteraPreco(QStringLiteral("01"), 5.499, 3);
    EXPECT_EQ(spi->AlteraPreco(1, QStringLiteral("5,499")), 0);
    EXPECT_TRUE(cbc->InicializaSocket(QStringLiteral("10.0.0.9")));
}

TEST(Concentradores, ALibraryThatHangsIsWaitedForABoundedTime)
{
    QTemporaryDir dir;
    const QString cenario = dir.filePath(QStringLiteral("c.txt"));
    QFile f(cenario);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("trava StatusCom 1500\n");
    f.close();
    auto spi = CarregaControlTech(QStringLiteral(PALMETRA_CONTROLTECHEMU_PATH), 200);
    void *h = dlopen(PALMETRA_CONTROLTECHEMU_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    reinterpret_cast<void (*)(const char *)>(dlsym(h, "PostoEmu_Cenario"))(cenario.toLocal8Bit().constData());
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(spi->StatusCom(), EConcentrador);
    EXPECT_LT(t.elapsed(), 1000);
    // The binding refuses at once while the call is still inside the library.
    t.restart();
    EXPECT_THROW(spi->CommBusy(), EConcentrador);
    EXPECT_LT(t.elapsed(), 100);
    spi.reset();
    // Let the hung call finish before the scenario is replaced (the library stays loaded).
    QThread::msleep(1500);
    reinterpret_cast<void (*)(const char *)>(dlsym(h, "PostoEmu_Cenario"))("");
    dlclose(h);
}
