/*
 * Gathers the figures of one Z reduction, derives totals that were not reported and writes the
 * result as text in sections. Clear sets everything to "not reported", callers fill in fields and
 * lists, CalculaValoresVirtuais completes the totals still negative, and MontaDadosReducaoZ writes
 * what is known. The last one is const and derives nothing, so the calculation must run before it,
 * and after the lists are filled, if derived totals are wanted. Each rate added through
 * AdicionaAliquota is held by fsTodasAliquotas and also referenced from fsICMS or fsISSQN, and
 * these lists must be changed together.
 */
#include "ecf/VURiECFDadosRZ.h"

#include "ecf/VURiECFUtil.h"
#include "platform/CodePage.h"
#include "platform/FormatBR.h"

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The mask has no thousands mark, so the digits of large amounts run on unbroken; the decimal
// separator comes from FormatBR().
QString fmt2(double v)
{
    return FormatFloat(QStringLiteral("0.00"), v, FormatBR());
}

// Six is a minimum width: 42 becomes 000042, while 1234567 keeps all its digits.
QString pad6(qint32 v)
{
    return QStringLiteral("%1").arg(v, 6, 10, QLatin1Char('0'));
}

QString pad4(qint64 v)
{
    return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0'));
}

// Index padded with blanks (or cut) to two characters.
QString ind2(const QString &i)
{
    return i.leftJustified(2, QLatin1Char(' '), true);
}

} // namespace

// The numeric members have no initial value in the class, so this call is what gives them one.
TVURiECFDadosRZ::TVURiECFDadosRZ()
{
    Clear();
}

// Members are destroyed in reverse order of declaration, so without this fsTodasAliquotas would go
// while both lists still pointed to its rates.
TVURiECFDadosRZ::~TVURiECFDadosRZ()
{
    // The referencing lists go before the owning one.
    fsICMS.clear();
    fsISSQN.clear();
}

void TVURiECFDadosRZ::Clear()
{
    // Zero cannot serve as the empty mark, because it is a valid figure and gets printed.
    COO = GNF = CRO = CRZ = CCF = CFD = CDC = NCN = GRG = GNFC = CCDC = CFC = -1;
    ValorGrandeTotal = ValorVendaBruta = VendaLiquida = TotalTroco = -1;
    CancelamentoICMS = DescontoICMS = AcrescimoICMS = SubstituicaoTributariaICMS = IsentoICMS = NaoTributadoICMS =
        TotalICMS = -1;
    CancelamentoISSQN = DescontoISSQN = AcrescimoISSQN = SubstituicaoTributariaISSQN = IsentoISSQN =
        NaoTributadoISSQN = TotalISSQN = -1;
    CancelamentoOPNF = DescontoOPNF = AcrescimoOPNF = TotalOperacaoNaoFiscal = -1;
    DataDaImpressora = QDateTime();
    DataHoraEmissao = QDateTime();
    fsDataDoMovimento = QDate();
    NumeroDeSerie.clear();
    NumeroDeSerieMFD.clear();
    NumeroDoECF.clear();
    NumeroDaLoja.clear();
    NumeroCOOInicial.clear();
    fsICMS.clear();
    fsISSQN.clear();
    fsTodasAliquotas.Clear();
    fsTotalizadoresNaoFiscais.Clear();
    fsRelatorioGerencial.Clear();
    fsMeiosDePagamento.Clear();
}

// Tipo must be set before the call, as it picks the list: 'S' goes to fsISSQN, anything else to
// fsICMS. It must not change afterwards either, since RetiraAliquota finds the list the same way.
// Adding an ICMS, an ISSQN and another ICMS rate gives Sequencia 1, 1 and 2.
void TVURiECFDadosRZ::AdicionaAliquota(TVURiECFAliquota *AliqZ)
{
    fsTodasAliquotas.Add(AliqZ);
    auto &lista = AliqZ->Tipo() == QLatin1Char('S') ? fsISSQN : fsICMS;
    lista.push_back(AliqZ);
    // Its position in the list of its own kind.
    AliqZ->Sequencia = quint8(lista.size());
}

// Removes the first rate whose Indice matches exactly; with no match nothing changes.
void TVURiECFDadosRZ::RetiraAliquota(const QString &Indice)
{
    for (int i = 0; i < fsTodasAliquotas.Count(); ++i) {
        TVURiECFAliquota *a = fsTodasAliquotas[i];
        if (a->Indice != Indice)
            continue;
        auto &lista = a->Tipo() == QLatin1Char('S') ? fsISSQN : fsICMS;
        // The reference goes before Delete, which acts on the owning list; the other way round
        // would leave a dangling pointer here.
        std::erase(lista, a);
        // Closes the gap in the numbering: after the second of three is removed, the old third
        // becomes 2.
        for (size_t k = 0; k < lista.size(); ++k)
            lista[k]->Sequencia = quint8(k + 1);
        fsTodasAliquotas.Delete(i);
        return;
    }
}

// Only negative totals are computed, so a reported value, zero included, is kept. The order
// matters: TotalISSQN and ValorVendaBruta are both inputs of VendaLiquida. A second call does not
// refresh totals that the first one filled in.
void TVURiECFDadosRZ::CalculaValoresVirtuais()
{
    if (TotalOperacaoNaoFiscal < 0) {
        // Starts from 0 when there are entries, so that the -1 mark does not enter the sum; an
        // empty list leaves the total as not reported.
        TotalOperacaoNaoFiscal = fsTotalizadoresNaoFiscais.Count() > 0 ? 0 : -1;
        for (int i = 0; i < fsTotalizadoresNaoFiscais.Count(); ++i)
            TotalOperacaoNaoFiscal += fsTotalizadoresNaoFiscais[i]->Total;
    }
    if (TotalICMS < 0) {
        TotalICMS = fsICMS.empty() ? -1 : 0;
        for (auto *a : fsICMS)
            TotalICMS += a->Total;
    }
    if (TotalISSQN < 0) {
        TotalISSQN = fsISSQN.empty() ? -1 : 0;
        for (auto *a : fsISSQN)
            TotalISSQN += a->Total;
    }
    if (ValorVendaBruta < 0) {
        double soma = 0;
        // Amounts still at -1 are skipped, or each would take 1.00 off the sum.
        for (double v : {IsentoICMS, NaoTributadoICMS, SubstituicaoTributariaICMS, DescontoICMS, CancelamentoICMS,
                         IsentoISSQN, NaoTributadoISSQN, SubstituicaoTributariaISSQN, DescontoISSQN,
                         CancelamentoISSQN})
            if (v > -1)
                soma += v;
        // Covers the rates of both kinds, which is why TotalICMS and TotalISSQN are not in the
        // list above: they would count twice. With ICMS rates of 100, ISSQN rates of 50, 20 exempt
        // from ICMS and 5 of ICMS discount, the gross value is 175.
        for (int i = 0; i < fsTodasAliquotas.Count(); ++i)
            soma += fsTodasAliquotas[i]->Total;
        // A sum of zero leaves the gross value at -1, so the net value is not derived either.
        if (soma > 0)
            ValorVendaBruta = soma;
    }
    if (VendaLiquida < 0 && ValorVendaBruta > -1) {
        // Takes off cancellations, discounts and all that belongs to ISSQN. In the example above,
        // 175 - 5 - 50 leaves 120: the 100 taxed by ICMS and the 20 exempt.
        VendaLiquida = ValorVendaBruta;
        for (double v : {CancelamentoICMS, DescontoICMS, TotalISSQN, CancelamentoISSQN, DescontoISSQN,
                         SubstituicaoTributariaISSQN, NaoTributadoISSQN, IsentoISSQN})
            if (v > -1)
                VendaLiquida -= v;
    }
}

// Figures that were not reported produce no line at all. The headings [ECF], [Totalizadores] and
// [OutrasICMS] are written regardless, those of the lists only when there are entries.
QString TVURiECFDadosRZ::MontaDadosReducaoZ() const
{
    QString s;
    auto linha = [&s](const QString &l) { s += l + CRLF; };
    auto cont = [&](const char *k, qint32 v) {
        if (v >= 0)
            linha(QLatin1String(k) + pad6(v));
    };
    auto valor = [&](const char *k, double v) {
        if (v > -1)
            linha(QLatin1String(k) + fmt2(v));
    };
    // The texts are held as Windows-1252 bytes and have to be decoded before they join the Unicode
    // result.
    auto texto = [&](const char *k, const QByteArray &v) {
        if (!v.isEmpty())
            linha(QLatin1String(k) + CodePage::fromWindows1252(v));
    };

    linha(QStringLiteral("[ECF]"));
    if (DataDaImpressora.isValid())
        linha(QStringLiteral("DataECF = ") + FormatDateTime(QStringLiteral("dd/mm/yy"), DataDaImpressora));
    if (fsDataDoMovimento.isValid())
        linha(QStringLiteral("DataMovimento = ") + FormatDateTime(QStringLiteral("dd/mm/yy"), fsDataDoMovimento));
    // In these masks mm is the month and nn the minutes.
    if (DataHoraEmissao.isValid())
        linha(QStringLiteral("DataHoraEmissao = ")
              + FormatDateTime(QStringLiteral("dd/mm/yy hh:nn:ss"), DataHoraEmissao));
    texto("NumSerie = ", NumeroDeSerie);
    texto("NumSerieMFD = ", NumeroDeSerieMFD);
    texto("NumECF = ", NumeroDoECF);
    texto("NumLoja = ", NumeroDaLoja);
    texto("NumCOOInicial = ", NumeroCOOInicial);
    cont("NumCOO = ", COO);
    cont("NumCRZ = ", CRZ);
    cont("NumCRO = ", CRO);
    cont("NumGNF = ", GNF);
    cont("NumCCF = ", CCF);
    cont("NumCFD = ", CFD);
    cont("NumCDC = ", CDC);
    cont("NumGRG = ", GRG);
    cont("NumNFC = ", GNFC);
    cont("NumGNFC = ", GNFC);
    cont("NumCFC = ", CFC);
    cont("NumNCN = ", NCN);
    cont("NumCCDC = ", CCDC);

    linha(QString());
    linha(QStringLiteral("[Totalizadores]"));
    valor("VendaBruta = ", ValorVendaBruta);
    valor("VendaLiquida = ", VendaLiquida);
    valor("GrandeTotal = ", ValorGrandeTotal);
    // The discount, cancellation and surcharge keys without a suffix carry the ICMS amounts; ISSQN
    // and OPNF have keys of their own.
    valor("TotalDescontos = ", DescontoICMS);
    valor("TotalCancelamentos = ", CancelamentoICMS);
    valor("TotalAcrescimos = ", AcrescimoICMS);
    valor("TotalDescontosISSQN = ", DescontoISSQN);
    valor("TotalCancelamentosISSQN = ", CancelamentoISSQN);
    valor("TotalAcrescimosISSQN = ", AcrescimoISSQN);
    valor("TotalNaoFiscal = ", TotalOperacaoNaoFiscal);
    valor("TotalDescontosOPNF = ", DescontoOPNF);
    valor("TotalCancelamentosOPNF = ", CancelamentoOPNF);
    valor("TotalAcrescimosOPNF = ", AcrescimoOPNF);
    valor("TotalTroco = ", TotalTroco);

    if (fsTodasAliquotas.Count() > 0) {
        linha(QString());
        linha(QStringLiteral("[Aliquotas]"));
        for (int i = 0; i < fsTodasAliquotas.Count(); ++i) {
            const TVURiECFAliquota *a = fsTodasAliquotas[i];
            // A rate of 100 % or more keeps every digit (10000), never cut to four.
            const qint64 taxa = qint64(ArredondaECF::ParEven(a->Aliquota * 100, 0));
            // The key joins the position in the full list, not Sequencia, with the type and the
            // rate in hundredths of a percent: a 5 % rate of type S in second place gives 02S0500.
            linha(QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')) + a->Tipo() + pad4(taxa)
                  + QStringLiteral(" = ") + fmt2(a->Total));
        }
    }

    linha(QString());
    linha(QStringLiteral("[OutrasICMS]"));
    valor("TotalICMS = ", TotalICMS);
    valor("TotalISSQN = ", TotalISSQN);
    valor("TotalSubstituicaoTributaria = ", SubstituicaoTributariaICMS);
    valor("TotalNaoTributado = ", NaoTributadoICMS);
    valor("TotalIsencao = ", IsentoICMS);
    valor("TotalSubstituicaoTributariaISSQN = ", SubstituicaoTributariaISSQN);
    valor("TotalNaoTributadoISSQN = ", NaoTributadoISSQN);
    valor("TotalIsencaoISSQN = ", IsentoISSQN);

    if (fsTotalizadoresNaoFiscais.Count() > 0) {
        linha(QString());
        linha(QStringLiteral("[NaoFiscais]"));
        for (int i = 0; i < fsTotalizadoresNaoFiscais.Count(); ++i) {
            const auto *c = fsTotalizadoresNaoFiscais[i];
            // The index fills two columns before the underscore, so index 1 is written as "1", a
            // blank and "_".
            linha(ind2(c->Indice) + QLatin1Char('_') + c->Descricao + QStringLiteral(" = ") + fmt2(c->Total));
        }
    }
    // A second pass, so that the counters follow all the amounts within the same section. With an
    // empty list it writes nothing, hence no check around it.
    for (int i = 0; i < fsTotalizadoresNaoFiscais.Count(); ++i) {
        const auto *c = fsTotalizadoresNaoFiscais[i];
        linha(QStringLiteral("CON_") + c->Descricao + QStringLiteral(" = ") + pad4(c->Contador));
    }
    s += CRLF;

    if (fsRelatorioGerencial.Count() > 0) {
        linha(QString());
        linha(QStringLiteral("[RelatoriosGerenciais]"));
        for (int i = 0; i < fsRelatorioGerencial.Count(); ++i) {
            const auto *r = fsRelatorioGerencial[i];
            // The figure here is a counter padded to four digits, not an amount as in the payment
            // section below.
            linha(ind2(r->Indice) + QLatin1Char('_') + r->Descricao + QStringLiteral(" = ") + pad4(r->Contador));
        }
    }
    if (fsMeiosDePagamento.Count() > 0) {
        linha(QString());
        linha(QStringLiteral("[MeiosDePagamento]"));
        for (int i = 0; i < fsMeiosDePagamento.Count(); ++i) {
            const auto *f = fsMeiosDePagamento[i];
            linha(ind2(f->Indice) + QLatin1Char('_') + f->Descricao + QStringLiteral(" = ") + fmt2(f->Total));
        }
    }
    return s;
}
