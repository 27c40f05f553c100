/*
 * Builds the closing message of a fiscal coupon as one string, from the order's data alone.
 * Sections follow a fixed order: order document, invoices, authorisation, table, fuel, state
 * programme, vehicle, approximate taxes and thanks. Most appear only when their data is present;
 * the last two are always written.
 */
#include "sale/TextoFechamentoECF.h"

#include "data/LibraryText.h"
#include "platform/FormatBR.h"

#include <cmath>

namespace {
const QString CRLF = QStringLiteral("\r\n");
}

QString TextoFechamentoECF(const TDadosFechamentoECF &d)
{
    QString t;
    auto linha = [&t](const QString &l) { t += l + CRLF; };
    // One identification line at most: the PV number wins over the DAV number, and classification
    // 4 only changes the DAV label.
    if (d.DAV) {
        if (!d.NUMPV.trimmed().isEmpty())
            linha(QStringLiteral("PV") + d.NUMPV);
        else if (d.TipoClassificacao == 4)
            linha(QStringLiteral("DAV-OS No.: ") + d.NUMDAV + QStringLiteral(" "));
        else
            linha(QStringLiteral("DAV") + d.NUMDAV + QStringLiteral(" "));
    }
    if (!d.NotaManual.trimmed().isEmpty())
        linha(QStringLiteral("NF: ") + d.NotaManual);
    if (!d.NotaEletronica.trimmed().isEmpty())
        linha(QStringLiteral("NF: ") + d.NotaEletronica);
    if (!d.AutorizacaoVidaLink.trimmed().isEmpty())
        linha(QStringLiteral("Autorização No.: ") + d.AutorizacaoVidaLink);
    if (d.IDMesa > 0) {
        // A CER below 1 means no table check was issued, and the line says so. Otherwise the
        // counters are zero-padded: CER 7 and COO 123 print as "0007" and "000123".
        if (d.CER < 1)
            linha(QStringLiteral("Consumo da Mesa ") + d.NumeroMesa
                  + QStringLiteral(" – SEM EMISSÃO DE CONFERÊNCIA DE MESA"));
        else
            linha(QStringLiteral("ECF: ") + d.Caixa + QStringLiteral(" - Conferência de Mesa - ")
                  + QStringLiteral("CER nº ") + PreencheZerosEsquerda(QString::number(d.CER), 4)
                  + QStringLiteral(" - COO nº ") + PreencheZerosEsquerda(QString::number(d.COOConfMesa), 6));
    }
    if (d.Abastecimento) {
        const QString m = QStringLiteral("0.000");
        // One line per fuelling. The volume is the difference between the two totalizer readings:
        // 1000 to 1012.5 gives 12.5, shown with three decimals.
        for (const TAbastecimentoFechamento &a : d.Abastecimentos)
            linha(QStringLiteral("#CF:B") + a.Bico + QStringLiteral(" ") + QStringLiteral("EI")
                  + PreencheZerosEsquerda(FormatFloat(m, a.EncerranteInicial), 11) + QStringLiteral(" ")
                  + QStringLiteral("EF") + PreencheZerosEsquerda(FormatFloat(m, a.EncerranteFinal), 11)
                  + QStringLiteral(" ") + QStringLiteral("V")
                  + FormatFloat(m, a.EncerranteFinal - a.EncerranteInicial)
                  + (a.Automatico ? QStringLiteral("A") : QString()));
    }
    // Trimmed and upper-cased, so "mg " still selects the MG text; a state not listed below adds
    // no line.
    const QString uf = d.UF.trimmed().toUpper();
    const QString cnpj = RetornaSomenteNumeros(d.CNPJEmpresa);
    const QString data = d.DataEntrega.isValid() ? d.DataEntrega.toString(QStringLiteral("ddMMyyyy")) : QString();
    if (uf == QLatin1String("MG")) {
        // Takes the first eight CNPJ digits, and the total loses its cents without rounding:
        // 123.99 becomes 123.
        linha(QStringLiteral("MINAS LEGAL: ") + cnpj.left(8) + data
              + QString::number(static_cast<qint64>(std::trunc(d.ValorTotal))));
    } else if (uf == QLatin1String("DF")) {
        linha(QStringLiteral("ESTABELECIMENTO INCLUIDO NO PROGRAMA DE"));
        linha(QStringLiteral("CONCESSAO DE CREDITOS - LEI Nº 4.159/08"));
        // An order without a total has no share of tax to show.
        const double icms = d.ValorTotal > 0 ? d.ValorCargaTrib * 100 / d.ValorTotal : 0.0;
        // The tax as a percentage of the total: 18 on 120 shows 15 with two decimals.
        linha(QStringLiteral("NOTA LEGAL: ICMS: ") + FormatFloat(QStringLiteral("0.00"), icms));
    } else if (uf == QLatin1String("PB")) {
        linha(QStringLiteral("PARAIBA LEGAL - RECEITA CIDADÃ"));
        // The total is reduced to its digits, cents included: 123.45 becomes 12345.
        linha(QStringLiteral("TORPEDO PREMIADO: ") + cnpj.left(14) + QStringLiteral(" ") + data + QStringLiteral(" ")
              + RetornaSomenteNumeros(FormatFloat(QStringLiteral("0.00"), d.ValorTotal)) + QStringLiteral(" ")
              + RetornaSomenteNumeros(d.CNPJCPF));
    }
    if (!d.Placa.trimmed().isEmpty())
        linha(QStringLiteral("Placa: ") + d.Placa + QStringLiteral(" - ") + QStringLiteral("Hodometro: ") + d.Odometro);
    linha(QStringLiteral("Val Aprox trib. Fed. R$") + FormatFloat(d.MascaraDec, d.ValCargaFed) + QStringLiteral(" Est. R$")
          + FormatFloat(d.MascaraDec, d.ValCargaEst) + QStringLiteral(" Mun. R$") + FormatFloat(d.MascaraDec, d.ValCargaMun)
          + QStringLiteral(" Fonte IBPT"));
    // Added directly to the text, so the message ends without a line break.
    t += QStringLiteral("Obrigado! Volte sempre!!!");
    return t;
}
