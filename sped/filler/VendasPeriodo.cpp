#include "sped/filler/VendasPeriodo.h"

#include "sped/efd/VURiSPEDFiscal.h"
#include "sped/filler/DmNorvikSintegra.h"
#include "sped/filler/DmSPED.h"
#include "sped/sintegra/VURiSintegra.h"

namespace VendasPeriodo {

QStringList GeraSPED(TDmSPED &dm, TCdsInventario &inventario, TCdsUFST &ufst, DataSet &empresa, DataSet &contador,
                     int idEmpresa, const QDate &datai, const QDate &dataf, const QString &pasta,
                     const QString &arquivo)
{
    TSPED_EFD &e = *dm.oSpedEFD;
    TVURiSPEDFiscal &efd = dm.VURiSPEDFiscal1();
    const QString codEmp = QString::number(idEmpresa);
    const QDateTime fimPeriodo(dataf.addDays(1), QTime(0, 0));
    // A step that fails leaves no records behind for the next generation.
    struct Limpa
    {
        TVURiSPEDFiscal &efd;
        bool ok = false;
        ~Limpa()
        {
            if (ok)
                return;
            for (TVURiSPED *b : std::initializer_list<TVURiSPED *>{&efd.Bloco_0(), &efd.Bloco_C(), &efd.Bloco_D(),
                                                                    &efd.Bloco_E(), &efd.Bloco_G(), &efd.Bloco_H(),
                                                                    &efd.Bloco_K(), &efd.Bloco_1()})
                b->LimpaRegistros();
        }
    } limpa{efd};
    e.sNotasEntrada = true;
    e.DadosBloco_0(inventario, ufst, empresa, contador, datai, dataf, codEmp, false, true, dm.sCOD_VER, dm.sPERFIL,
                   dm.sINDICADOR, dm.sCOD_FIN, false, fimPeriodo.addMSecs(-1));
    e.DadosBloco_C(ufst, QStringLiteral("10"), QStringLiteral("1000"), codEmp, datai, dataf, false, false, dm.sPERFIL);
    e.DadosBloco_D();
    e.DadosBloco_E(ufst, datai, dataf, dm.sCodRec, codEmp, true, dm.sINDICADOR);
    e.DadosBloco_G(datai, dataf, codEmp);
    e.DadosBloco_H(inventario, true, dataf, dataf);
    e.DadosBloco_1(datai, dataf);
    efd.setLinhasBuffer(1000);
    efd.setDT_INI(datai);
    efd.setDT_FIN(dataf);
    efd.setPath(pasta);
    efd.setArquivo(arquivo);
    limpa.ok = true;
    efd.SaveFileTXT();
    return efd.errosGeracao();
}

void GeraSintegra(DataSet &empresa, const QString &nomeArquivo, const QDate &datai, const QDate &dataf)
{
    TVURiSintegra s;
    s.FileName = nomeArquivo;
    s.VersaoValidador = TVersaoValidador::vv524;
    TDmNorvikSintegra f(s, empresa);
    f.GerarRegistro10(datai, dataf, QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("1"));
    f.GerarRegistro11();
    f.GerarRegistro50(datai, dataf);
    f.GerarRegistro54(datai, dataf);
    f.GerarRegistro60M(datai, dataf, true, true, true);
    f.GerarRegistro61(datai, dataf);
    s.GeraArquivo();
}

} // namespace VendasPeriodo
