/*
 * Checks the component TVURiECF from the caller's side: binary downloads, readings saved to files,
 * the Z reduction and cheque printing. The fixture registers a factory for one model, so that
 * choosing the model makes the component build a recording driver, which the tests reach through
 * drv. A test prepares answers or failures on drv, calls ecf, and compares the driver's calls, the
 * text in ComandoLOG and the files written.
 */
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The component owns the driver and drv only borrows it, so drv must not be deleted or used once
// ecf is gone.
struct Leituras : ::testing::Test
{
    TVURiECF ecf;
    RecordingECFDriver *drv = nullptr;
    QTemporaryDir dir;

    Leituras()
    {
        // The factory has to be registered before setModelo, which runs it; until then drv is
        // null.
        ecf.setFabricaDriver(TVURiECFModelo::ecfDaruma, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            d->setModeloStr(QStringLiteral("Gravador"));
            d->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
            d->setMFD(true);
            // The address is taken before the return, which moves the unique_ptr out to the
            // component.
            drv = d.get();
            return d;
        });
        ecf.setModelo(TVURiECFModelo::ecfDaruma);
    }
    // A file that cannot be opened gives a marker text, so a missing file is not mistaken for an
    // empty one.
    QByteArray le(const QString &nome)
    {
        QFile f(nome);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<sem arquivo>");
    }
};

} // namespace

// Operations that need an MFD printer must be refused before ComandoLOG is set and before the
// driver receives a command.
TEST_F(Leituras, OperacoesMFDRecusadasAntesDoRotulo)
{
    drv->setMFD(false);
    const QDateTime d(QDate(2026, 3, 5), QTime(0, 0));
    QStringList l;
    const std::function<void()> ops[] = {
        [&] { ecf.LeituraMFDSerial(d, d, l); },
        [&] { ecf.LeituraMFDSerial(1, 2, l); },
        [&] { ecf.LeituraMFDSerial(1, 2, dir.filePath(QStringLiteral("x.txt"))); },
        [&] { ecf.EspelhoMFD_DLL(d, d, "x"); },
        [&] { ecf.ArquivoMFD_DLL(1, 2, "x", docTodosSet(), TVURiECFFinalizaArqMFD::finMFD,
                                 TVURiECFTipoContador::tpcCOO); },
        [&] { ecf.ArquivoMF_Binario_DLL("x"); },
        [&] { ecf.ArquivoMFD_Binario_DLL("x", 1, 2); },
    };
    for (const auto &op : ops) {
        // Log and recordings are cleared before each operation, so nothing left by the previous
        // one can influence the checks.
        ecf.setComandoLOG(QByteArray());
        drv->limpa();
        try {
            op();
            ADD_FAILURE() << "não recusou";
        } catch (const EVURiECFErro &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("ECF Gravador não é MFD"));
        }
        EXPECT_TRUE(ecf.ComandoLOG().isEmpty());
        // Only the model's name was read.
        EXPECT_TRUE(drv->nomes().filter(QStringLiteral("GetModeloStr")) == drv->nomes()) << drv->nomes().join(u' ').toStdString();
    }
    // The overload that writes to a file must be refused before it creates that file.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.txt"))));
}

// The arguments given decide the kind of download. Receipt numbers are padded to six digits but
// not cut, so 58 becomes 000058 and 1234567 stays whole; dates are sent as day, month and year,
// and no range means a total download.
TEST_F(Leituras, DownloadBinarioPorCOOEPorData)
{
    ecf.ArquivoMFD_Binario_DLL("mfd.bin", 58, 1234567);
    QVariantList a = drv->args(QStringLiteral("ArquivoMFD_Binario_DLL"));
    EXPECT_EQ(a.at(0).toInt(), int(TVURiECFTipoDownloadMFD::tdmfdCOO));
    EXPECT_EQ(a.at(2).toByteArray(), QByteArray("000058"));
    EXPECT_EQ(a.at(3).toByteArray(), QByteArray("1234567"));
    EXPECT_EQ(ecf.ComandoLOG(), QByteArray("ArquivoMFD_Binario_DLL( mfd.bin, 000058, 1234567 ) "));
    ecf.ArquivoMFD_Binario_DLL("mfd.bin", QDateTime(QDate(2026, 3, 5), QTime(10, 0)),
                               QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
    a = drv->args(QStringLiteral("ArquivoMFD_Binario_DLL"), 2);
    EXPECT_EQ(a.at(0).toInt(), int(TVURiECFTipoDownloadMFD::tdmfdData));
    EXPECT_EQ(a.at(2).toByteArray(), QByteArray("05032026"));
    EXPECT_EQ(a.at(3).toByteArray(), QByteArray("31122026"));
    ecf.ArquivoMFD_Binario_DLL("mfd.bin");
    a = drv->args(QStringLiteral("ArquivoMFD_Binario_DLL"), 3);
    EXPECT_EQ(a.at(0).toInt(), int(TVURiECFTipoDownloadMFD::tdmfdTotal));
    EXPECT_TRUE(a.at(2).toByteArray().isEmpty());
}

// The state is read before and after the reduction, and the second reading happens even when the
// command throws. The after-event runs only when the reduction succeeded or its error was handled.
TEST_F(Leituras, ReducaoZLeOEstadoDuasVezesMesmoQuandoFalha)
{
    QStringList ordem;
    drv->AoChamar = [&](const RecordingECFDriver::Chamada &c) { ordem << c.nome; };
    int depois = 0;
    ecf.OnDepoisReducaoZ = [&] { ++depois; };
    ecf.ReducaoZ(QDateTime(QDate(2026, 3, 5), QTime(23, 0)));
    EXPECT_EQ(ordem, (QStringList{QStringLiteral("GetEstado"), QStringLiteral("ReducaoZ"), QStringLiteral("GetEstado")}));
    EXPECT_EQ(depois, 1);

    ordem.clear();
    // Calls are counted from the start of the test: the reduction above was the first, so this one
    // is number 2 and the handled one number 3.
    drv->falhaEm(QStringLiteral("ReducaoZ"), 2, [] { throw EVURiECFTimeOut(QStringLiteral("sem resposta")); });
    EXPECT_THROW(ecf.ReducaoZ(), EVURiECFTimeOut);
    EXPECT_EQ(ordem, (QStringList{QStringLiteral("GetEstado"), QStringLiteral("ReducaoZ"), QStringLiteral("GetEstado")}));
    EXPECT_EQ(depois, 1);

    // Handled: the after-event runs.
    drv->falhaEm(QStringLiteral("ReducaoZ"), 3, [] { throw EVURiECFErro(QStringLiteral("x")); });
    // Setting the flag marks the error as handled, so ReducaoZ returns normally.
    ecf.OnErrorReducaoZ = [](bool &t) { t = true; };
    ecf.ReducaoZ();
    EXPECT_EQ(depois, 2);
}

// The reading is collected as lines and then saved, each line ended by CR LF and the text encoded
// in Latin-1.
TEST_F(Leituras, LeiturasParaArquivo)
{
    const QString nome = dir.filePath(QStringLiteral("mf.txt"));
    {
        QFile f(nome);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Old content longer than the reading would leave a tail of z if the file were not
        // truncated.
        f.write(QByteArray(500, 'z'));
    }
    drv->Respostas[QStringLiteral("LeituraMemoriaFiscalSerialReducao")] =
        QStringList{QStringLiteral("LEITURA"), QStringLiteral("Cr\xe9""dito")};
    ecf.LeituraMemoriaFiscalSerial(1, 5, nome, true);
    EXPECT_EQ(le(nome), QByteArray("LEITURA\r\nCr\xe9""dito\r\n"));
    // In the log the true flag is written as -1.
    EXPECT_EQ(ecf.ComandoLOG(), ("LeituraMemoriaFiscalSerial( 1 , 5 , " + nome + " ,-1 )").toLatin1());

    drv->Respostas[QStringLiteral("LeituraXSerial")] = QStringList{QStringLiteral("X")};
    const QString x = dir.filePath(QStringLiteral("x.txt"));
    ecf.LeituraXSerial(x);
    EXPECT_EQ(le(x), QByteArray("X\r\n"));
    EXPECT_EQ(ecf.ComandoLOG(), QByteArray("LeituraXSerial( Linhas )"));

    // A failed reading writes no file and leaves the old one.
    drv->falhaEm(QStringLiteral("LeituraXSerial"), 2, [] { throw EVURiECFErro(QStringLiteral("x")); });
    EXPECT_THROW(ecf.LeituraXSerial(nome), EVURiECFErro);
    // The target is the file of the first reading. It can survive only if the driver's reading
    // finishes before the file is opened for writing.
    EXPECT_EQ(le(nome), QByteArray("LEITURA\r\nCr\xe9""dito\r\n"));
}

// Cheque data is normalised before it reaches the driver: the amount goes to two decimals, and the
// remark loses its line breaks and trailing spaces.
TEST_F(Leituras, ChequeNormalizado)
{
    const struct
    {
        // Halves go to the even digit: 0.125 becomes 0.12 but 0.375 becomes 0.38. Both have exact
        // binary forms, so they are true ties.
        double valor, esperado;
    } casos[] = {{0.125, 0.12}, {0.375, 0.38}, {10, 10}};
    for (const auto &c : casos) {
        drv->limpa();
        ecf.ImprimeCheque(QStringLiteral("001"), c.valor, QStringLiteral("JOSE"), QStringLiteral("RECIFE"),
                          QDateTime(QDate(2026, 3, 5), QTime(0, 0)), QStringLiteral("linha 1\r\nlinha 2  "));
        const QVariantList a = drv->args(QStringLiteral("ImprimeCheque"));
        EXPECT_DOUBLE_EQ(a.at(1).toDouble(), c.esperado);
        // The break is removed without a space in its place, which joins the two lines.
        EXPECT_EQ(a.at(5).toString(), QStringLiteral("linha 1linha 2"));
    }
}
