/*
 * Builds the lines of two fuel reports and prints them through the three callbacks of
 * ImpressoraGerencial. The lines are complete before the printer is opened, so a read that throws
 * leaves no report half printed. Totalisers and volumes of the control report are cut to three
 * decimals before they are compared, so digits beyond the third do not count as a difference.
 */
#include "fuel/RelatoriosPosto.h"
#include "data/Repeticao.h"

#include "data/LibraryText.h"
#include "fuel/Concentradores.h"
#include "fuel/DmPosto.h"
#include "fuel/PostoSql.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"

namespace {

QString v3(double v) { return FormatFloat(QStringLiteral("0.000"), v); }
QString pad11(double v) { return PreencheZerosEsquerda(v3(v), 11); }
// "4" and "04" both print as 04; text that is not a number counts as 0.
QString nn(const QString &bico) { return PreencheZerosEsquerda(QString::number(bico.trimmed().toInt()), 2); }

QString linhaCE(const QString &bico, double ei, double ef, double volume)
{
    return QStringLiteral("#CE:B") + nn(bico) + QStringLiteral("  EI") + pad11(ei) + QStringLiteral(" EF") + pad11(ef)
           + QStringLiteral(" V") + v3(volume);
}

bool imprime(const ImpressoraGerencial &imp, int indice, const QString &titulo, const QStringList &linhas)
{
    // An unset Abre counts as a refusal, and a report that did not open is not closed either.
    if (!imp.Abre || !imp.Abre(indice))
        return false;
    bool ok = imp.Imprime(titulo);
    for (int i = 0; ok && i < linhas.size(); ++i)
        ok = imp.Imprime(linhas.at(i));
    // Closed even after a failed line: the printer is not left inside the report.
    const bool fechou = imp.Fecha();
    return ok && fechou;
}

} // namespace

ImpressoraGerencial GerencialDoPAF(TFuncoesPAF &paf)
{
    // The callbacks hold paf by reference, so the result must not outlive it.
    ImpressoraGerencial g;
    g.Abre = [&paf](int i) { return paf.Abre_RelatorioGerencial(i); };
    g.Imprime = [&paf](const QString &l) { return paf.ImprimeRelatorioGerencial(l); };
    g.Fecha = [&paf] { return paf.FechaRelatorioGerencial(0); };
    return g;
}

QStringList LinhasControleEncerrante(TDmPosto &dm, const QDate &ultimaZ, const QDate &movimento)
{
    QStringList r;
    for (const TDmPosto::Bico &b : dm.Dados_Bicos()) {
        const QString B = b.BICO_CONCENTRADOR;
        const double controlador = TruncaValor(3, dm.RetornaEncBicoConcentrador(B));
        const bool hoje = dm.VerificaMovtoBicoAbast(movimento, B);
        const bool cupom = dm.VerificaMovimentoBico(ultimaZ, B);
        const bool nota = dm.VerificaMovimentoBicoNF(ultimaZ, B);
        double inicial = TruncaValor(3, dm.RetornaEncerranteUltZ(ultimaZ, B));
        double retirado = 0, saida = 0, entrada = 0;
        dm.RetornaDadosVespeb(retirado, saida, entrada, b.ID, ultimaZ);
        retirado = TruncaValor(3, retirado);
        saida = TruncaValor(3, saida);
        entrada = TruncaValor(3, entrada);
        // Brings the opening totaliser in line with the amount retirado, unless it already is.
        // With inicial 1000, retirado 20 and entrada 1020, it becomes 1020; had it been 1020
        // already, it stays. A negative amount lowers it, provided it lies above both entrada and
        // the controller's reading.
        if (retirado > 0 && inicial < entrada)
            inicial += retirado;
        if (retirado < 0 && inicial > entrada && inicial > controlador)
            inicial += retirado;
        inicial = TruncaValor(3, inicial);
        // A nozzle without dispenses on the movement date starts with its closing equal to its
        // opening.
        double final_ = hoje ? TruncaValor(3, dm.RetornaEncerranteFim(movimento, B)) : inicial;
        // For an active nozzle the controller's reading wins over the stored closing: 1010 stored
        // and 1012,5 read gives 1012,5. A reading of 0 leaves the stored figure.
        if (controlador != final_ && controlador > 0 && final_ > 0 && b.ATIVO == QLatin1String("S"))
            final_ = controlador;
        double encIn = 0, encOut = 0;
        QTime quebra;
        // An intervention splits the nozzle in two: the first line ends at encOut, the second
        // starts at encIn. From 1000, with encOut 1010, encIn 0 and closing 5, the lines run 1000
        // to 1010 and 0 to 5.
        if (dm.RetornaDadosDescontinuidade(encIn, encOut, quebra, b.ID, movimento)) {
            const bool vendeu = cupom || nota;
            const double antes = vendeu ? TruncaValor(3, dm.RetornaQuantVendidaPeriodo(movimento, quebra, B, 0)) : 0;
            const double depois = vendeu ? TruncaValor(3, dm.RetornaQuantVendidaPeriodo(movimento, quebra, B, 1)) : 0;
            r << linhaCE(B, inicial, encOut, antes) << linhaCE(B, encIn, final_, depois);
        } else {
            // The volume is the quantity sold since the last Z, not closing minus opening, so the
            // two can differ on one line.
            const double volume = cupom || nota ? TruncaValor(3, dm.RetornaQuantVendida(ultimaZ, B)) : 0;
            r << linhaCE(B, inicial, final_, volume);
        }
    }
    return r;
}

QStringList LinhasAbastecimentosPendentes(TDmPosto &)
{
    QStringList r;
    // The columns are read by position below, so the select's order matters. A dispense whose
    // nozzle has no tank or pump is left out; a missing product does not drop it.
    for (const QVariantList &l : posto::linhas(
             QStringLiteral("select t.tanque_numero, bo.bomba_numero, a.num_bico, p.descricao, a.data, a.hora, "
                            "a.encerrante, a.litros, a.status_abastec "
                            "from abastecimentos a "
                            "join bicos_abastec b on b.bico_concentrador = a.num_bico "
                            "join tanques_abastec t on t.id = b.id_tanque "
                            "join bombas_abastec bo on bo.id = b.id_bomba "
                            "left join produtos p on p.id = t.id_produto "
                            "where a.status_abastec = 1 order by a.id"))) {
        // The stored totaliser is the one at the end of the dispense, so the opening is derived:
        // 1010 less 10 litres gives 1000.
        const double enc = posto::numero(l[6]), litros = posto::numero(l[7]);
        r << QStringLiteral("#AP:B") + nn(l[2].toString()) + QStringLiteral(" EI") + pad11(enc - litros)
                 + QStringLiteral(" EF") + pad11(enc) + QStringLiteral(" V") + v3(litros) + QLatin1Char(' ');
    }
    return r;
}

bool EmiteControleEncerranteReducaoZ(TDmPosto &dm, const ImpressoraGerencial &imp, int indice, const QDate &ultimaZ,
                                     const QDate &movimento)
{
    const QStringList linhas = LinhasControleEncerrante(dm, ultimaZ, movimento);
    if (linhas.isEmpty())
        return false;
    return imprime(imp, indice, QStringLiteral("CONTROLE DE ENCERRANTES"), linhas);
}

bool AbastecimentosPendentes(TDmPosto &dm, const ImpressoraGerencial &imp, int indice)
{
    QStringList linhas;
    // Just the reading is guarded; an exception raised while printing goes on to the caller.
    try {
        linhas = LinhasAbastecimentosPendentes(dm);
    } catch (const Exception &e) {
        ShowWarning(QStringLiteral("Não foi possível ler os abastecimentos pendentes: ") + TextoOperador(e));
        return false;
    }
    if (linhas.isEmpty()) {
        ShowWarning(QStringLiteral("Não há abastecimentos pendentes!!"));
        return false;
    }
    return imprime(imp, indice, QStringLiteral("ABASTECIMENTOS PENDENTES"), linhas);
}

QDate RetornaDataUltimaRedZ(const QString &caixa)
{
    const QVariant v = posto::valor(QStringLiteral("select max(r.data_movimento) from registro60m r "
                                                   "where r.caixa = :pCaixa and r.automatica = 'N'"),
                                    {{QStringLiteral("pCaixa"), caixa}});
    // max() returns one row even when nothing matches, with a null in it, hence the null test.
    return v.isNull() || !v.isValid() ? QDate(1899, 12, 30) : v.toDateTime().date();
}
