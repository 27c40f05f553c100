// A month of fiscal-printer coupons in one EFD file: 20,000 items, 31 reductions, the coupons
// with five items each and their totals, and the item look-ups a filler makes.
#include "sped/efd/VURiSPEDFiscal.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr int kItens = 20000;
constexpr int kConsultas = 500000;

void mes(TVURiSPEDFiscal &efd, int cupons)
{
    efd.setDT_INI(QDate(2017, 1, 1));
    efd.setDT_FIN(QDate(2017, 1, 31));
    TRegistro0000 &r = efd.Bloco_0().Registro0000New();
    r.COD_VER = vlVersao110;
    r.NOME = QStringLiteral("COMERCIO EXEMPLO LTDA");
    r.CNPJ = QStringLiteral("11222333000181");
    r.UF = QStringLiteral("SP");
    r.IE = QStringLiteral("110042490114");
    r.COD_MUN = 3550308;
    r.IND_PERFIL = pfPerfilA;
    efd.Bloco_0().Registro0001New().IND_MOV = imComDados;
    TRegistro0200List &itens = efd.Bloco_0().Registro0001().Registro0200;
    for (int i = 0; i < kItens; ++i) {
        TRegistro0200 &p = efd.Bloco_0().Registro0200New();
        p.COD_ITEM = QString::number(i + 1);
        p.DESCR_ITEM = QStringLiteral("PRODUTO %1").arg(i + 1);
        p.UNID_INV = QStringLiteral("UN");
        p.ALIQ_ICMS = 18.0;
    }
    // The filler looks each item up before adding it.
    int achados = 0;
    for (int i = 0; i < kConsultas; ++i)
        achados += itens.LocalizaRegistro(QString::number(i % (kItens + 100) + 1)) ? 1 : 0;
    benchmark::DoNotOptimize(achados);

    TBloco_C &c = efd.Bloco_C();
    c.RegistroC001New().IND_MOV = imComDados;
    TRegistroC400 &ecf = c.RegistroC400New();
    ecf.COD_MOD = QStringLiteral("2D");
    ecf.ECF_MOD = QStringLiteral("MP-4000 TH FI");
    ecf.ECF_FAB = QStringLiteral("BE091010100011204321");
    ecf.ECF_CX = QStringLiteral("1");
    int coo = 0;
    for (int dia = 1; dia <= 31; ++dia) {
        TRegistroC405 &z = c.RegistroC405New();
        z.DT_DOC = QDate(2017, 1, dia);
        z.CRO = 1;
        z.CRZ = dia;
        const int doDia = cupons / 31 + (dia <= cupons % 31 ? 1 : 0);
        for (int k = 0; k < doDia; ++k) {
            TRegistroC460 &cp = c.RegistroC460New();
            cp.COD_MOD = QStringLiteral("2D");
            cp.NUM_DOC = QString::number(++coo);
            cp.DT_DOC = z.DT_DOC;
            cp.VL_DOC = Currency::fromRaw(523450);
            for (int j = 0; j < 5; ++j) {
                TRegistroC470 &it = c.registroC470New();
                it.COD_ITEM = QString::number((coo * 5 + j) % kItens + 1);
                it.QTD = 1.5;
                it.UNID = QStringLiteral("UN");
                it.VL_ITEM = Currency::fromRaw(104690);
                it.CST_ICMS = QStringLiteral("000");
                it.CFOP = QStringLiteral("5102");
                it.ALIQ_ICMS = Currency(18);
            }
        }
        z.NUM_COO_FIN = coo;
        for (const char *cst : {"000", "060", "040"}) {
            TRegistroC490 &t = c.RegistroC490New();
            t.CST_ICMS = QString::fromLatin1(cst);
            t.CFOP = QStringLiteral("5102");
            t.VL_OPR = Currency(1000);
        }
    }
    efd.SaveFileTXT();
}

void BM_MesDeCupons(benchmark::State &state)
{
    QTemporaryDir dir;
    qint64 bytes = 0;
    for (auto _ : state) {
        TVURiSPEDFiscal efd;
        efd.setPath(dir.path());
        efd.setArquivo(QStringLiteral("SPED.TXT"));
        mes(efd, int(state.range(0)));
        bytes = QFileInfo(dir.filePath(QStringLiteral("SPED.TXT"))).size();
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_MesDeCupons)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
