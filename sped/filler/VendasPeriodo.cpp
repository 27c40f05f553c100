/*
 * Checks a company's data and settings, then produces the period's EFD file or its Sintegra file.
 * The refusal functions answer text instead of throwing, so a caller can show the reason
 * beforehand; GeraSPED asks them again and turns the text into an exception. Its blocks run in a
 * fixed order because they share two lists: block 0 receives the inventory that H reads later, and
 * C receives the ST sums per state that E reads. Dates, path and name are set on the component
 * last, just before it saves.
 */
#include "sped/filler/VendasPeriodo.h"

#include "sped/efd/VURiEFDVersoes.h"
#include "sped/efd/VURiSPEDFiscal.h"
#include "sped/filler/DmNorvikSintegra.h"
#include "sped/filler/DmSPED.h"
#include "sped/sintegra/VURiSintegra.h"

#include "data/DataSet.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <algorithm>

namespace VendasPeriodo {

namespace {

const QString CRLF = QStringLiteral("\r\n");

// A closed or empty dataset and a column the row does not have give an empty string, so the checks
// report a missing item instead of failing on a missing row.
QString campo(DataSet &ds, const char *nome)
{
    Field *f = ds.Active() && !ds.IsEmpty() ? ds.FindField(QString::fromLatin1(nome)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

// The accountant of the settings when they name one, else the accountant row.
TContabilista contabilista(const TDmSPED &dm, DataSet &contador)
{
    // The choice is all or nothing: once the settings give a name, a CPF or CRC left blank there
    // is reported as missing and not taken from the row.
    if (!dm.sContabilista.NOME.isEmpty())
        return dm.sContabilista;
    TContabilista k;
    k.NOME = campo(contador, "CONTABILIDADE");
    k.CPF = campo(contador, "CPF_CONTADOR");
    k.CRC = campo(contador, "CRC_CONTADOR");
    k.CEP = campo(contador, "CEP");
    // Text without digits becomes 0, which the 7-digit range check then reports as missing.
    k.COD_MUN = RetornaSomenteNumeros(campo(contador, "COD_MUNICIPIO")).toInt();
    return k;
}

} // namespace

QString VersaoRecusada(const TDmSPED &dm, const QDate &dataf)
{
    const int vigente = EfdVersoes::versaoDoPeriodo(dataf);
    if (vigente < 0)
        return QStringLiteral("nenhuma versão conhecida do leiaute da EFD vale para um período terminado em %1 "
                              "(este programa conhece as versões até a %2, de 2026)")
            .arg(dataf.toString(QStringLiteral("dd/MM/yyyy")), CodVerToStr(EfdVersoes::kUltimaVersao));
    // A negative setting asks for the version in force in the period, so it has nothing to
    // disagree with. A chosen version has to be exactly that one: setting 9 is refused where 10 is
    // in force. The clamp keeps a setting beyond the last known version printable in the message.
    if (dm.sCOD_VER >= 0 && dm.sCOD_VER != vigente)
        return QStringLiteral("a versão %1 do leiaute, escolhida nos dados do SPED, não vale para um período terminado "
                              "em %2: o validador só aceita a %3 (escolha \"A vigente no período\")")
            .arg(CodVerToStr(TVURiCodVer(std::clamp(dm.sCOD_VER, 0, int(EfdVersoes::kUltimaVersao)))),
                 dataf.toString(QStringLiteral("dd/MM/yyyy")), CodVerToStr(TVURiCodVer(vigente)));
    return {};
}

QStringList DadosFaltandoSPED(const TDmSPED &dm, DataSet &empresa, DataSet &contador)
{
    QStringList f;
    if (campo(empresa, "RAZAO_SOCIAL").isEmpty())
        f << QStringLiteral("a razão social da empresa");
    if (RetornaSomenteNumeros(campo(empresa, "CNPJ_CPF")).isEmpty())
        f << QStringLiteral("o CNPJ da empresa");
    if (campo(empresa, "UF").isEmpty())
        f << QStringLiteral("a UF da empresa");
    if (TSPED_EFD::MunicipioEmpresa(empresa) == 0)
        f << QStringLiteral("o código do município (IBGE, 7 dígitos) da empresa");
    // Record 0005 has no CEP to leave empty: zeros would be a CEP its own check refuses.
    if (RetornaSomenteNumeros(campo(empresa, "CEP")).size() != 8)
        f << QStringLiteral("o CEP da empresa (8 dígitos)");
    if (dm.sINDICADOR != 0 && dm.sINDICADOR != 1)
        f << QStringLiteral("o indicador de atividade (industrial ou outros)");
    const TContabilista k = contabilista(dm, contador);
    if (k.NOME.isEmpty())
        f << QStringLiteral("o nome do contabilista");
    // Punctuation is dropped before counting, so 123.456.789-09 has the 11 digits wanted.
    if (RetornaSomenteNumeros(k.CPF).size() != 11)
        f << QStringLiteral("o CPF do contabilista");
    if (k.CRC.isEmpty())
        f << QStringLiteral("o CRC do contabilista");
    if (k.COD_MUN < 1000000 || k.COD_MUN > 9999999)
        f << QStringLiteral("o código do município (IBGE, 7 dígitos) do contabilista");
    return f;
}

QString RecusaSPED(const TDmSPED &dm, DataSet &empresa, DataSet &contador, const QDate &dataf)
{
    const QString versao = VersaoRecusada(dm, dataf);
    if (!versao.isEmpty())
        return QStringLiteral("O arquivo do SPED não foi gerado: ") + versao + QLatin1Char('.');
    const QStringList faltam = DadosFaltandoSPED(dm, empresa, contador);
    if (faltam.isEmpty())
        return {};
    // The separator carries the dash of the second item onwards, so the first needs its own: two
    // items give the heading and two dashed lines.
    return QStringLiteral("O arquivo do SPED não foi gerado. Falta informar:") + CRLF + QStringLiteral("- ")
           + faltam.join(CRLF + QStringLiteral("- "));
}

QStringList GeraSPED(TDmSPED &dm, TCdsInventario &inventario, TCdsUFST &ufst, DataSet &empresa, DataSet &contador,
                     int idEmpresa, const QDate &datai, const QDate &dataf, const QString &pasta,
                     const QString &arquivo)
{
    TSPED_EFD &e = *dm.oSpedEFD;
    TVURiSPEDFiscal &efd = dm.VURiSPEDFiscal1();
    const QString codEmp = QString::number(idEmpresa);
    // The first instant after the period. One millisecond less is the moment of the inventory: for
    // a period ending on 31 March, 31 March at 23:59:59.999.
    const QDateTime fimPeriodo(dataf.addDays(1), QTime(0, 0));
    // A step that fails leaves no records behind for the next generation.
    struct Limpa
    {
        TVURiSPEDFiscal &efd;
        bool ok = false;
        // Runs on a throw as well as on a return, which is why the steps below need no handler of
        // their own.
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
    // The guard is already in place here, so a refusal also clears records that were in those
    // blocks before the call.
    const QString recusa = RecusaSPED(dm, empresa, contador, dataf);
    if (!recusa.isEmpty())
        throw Exception(recusa);
    // The filler belongs to the module and lives on after this call. Without the reset, the
    // accountant of an earlier run would still replace the row.
    if (!dm.sContabilista.NOME.isEmpty())
        e.sContabilista = dm.sContabilista;
    else
        e.sContabilista.reset();
    e.sNotasEntrada = true;
    // The inventory flag passed here is the one that decides on block H below, so the list is
    // prepared and declared under the same condition.
    e.DadosBloco_0(inventario, ufst, empresa, contador, datai, dataf, codEmp, false, dm.sInventario, dm.sCOD_VER, dm.sPERFIL,
                   dm.sINDICADOR, dm.sCOD_FIN, false, fimPeriodo.addMSecs(-1));
    e.DadosBloco_C(ufst, QStringLiteral("10"), QStringLiteral("1000"), codEmp, datai, dataf, false, false, dm.sPERFIL);
    e.DadosBloco_D();
    // A code made of blanks counts as none and meets the check after block E.
    const QString codRec = dm.sCodRec.trimmed();
    e.DadosBloco_E(ufst, datai, dataf, codRec, codEmp, true, dm.sINDICADOR);
    // The revenue code of E116 is the state's own: no value serves every store, and the
    // validator takes no amount due without one.
    if (codRec.isEmpty())
        for (const auto &e100 : efd.Bloco_E().RegistroE001().RegistroE100)
            for (const auto &e116 : e100->RegistroE110.RegistroE116)
                throw Exception(QStringLiteral("O arquivo do SPED não foi gerado: o período tem R$ %1 de ICMS a "
                                               "recolher, e o registro E116 pede o código de receita do estado. "
                                               "Informe-o em \"Código de receita do ICMS\" nos dados do arquivo "
                                               "do SPED ([SPED] CODREC do config.ini).")
                                    .arg(FormatFloat(QStringLiteral("#,##0.00"), e116->VL_OR.toDouble())));
    e.DadosBloco_G(datai, dataf, codEmp);
    // A file declares an inventory only when the form asked for one.
    if (dm.sInventario)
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
    // Component and filler are local, so no record outlives the call and no guard is needed. The
    // filler works on s and is declared after it, so it is destroyed first.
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
    // Product records (75) have no call of their own above; they come from the products met in the
    // item records.
    s.GeraArquivo();
}

} // namespace VendasPeriodo
