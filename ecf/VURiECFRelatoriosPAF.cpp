// The PAF-ECF reports printed as management reports: means of payment, DAVs issued, identification
// of the program and its configuration parameters.
#include "ecf/VURiECF.h"
#include "ecf/VURiECFIdentificacaoPAF.h"

#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"

namespace {

// Outside texts are printed as typed: no tag of theirs reaches the printer. Widths are taken on the
// raw text, so escape after padding.
QString t(const QString &s)
{
    return escapeTagText(s);
}

// Exactly largura characters come back: with 4, "ab" gives "ab  " and "abcdef" gives "abcd". A
// negative width, possible when it is worked out from a narrow printer, counts as 0 and gives an
// empty text.
QString esquerda(const QString &s, int largura, QChar c = QLatin1Char(' '))
{
    return s.leftJustified(qMax(largura, 0), c, true);
}

// Cuts first, then shares out the free columns; an odd one goes to the right. "ABC" in 10 columns
// leaves 7: three before and four after.
QString centra(const QString &s, int largura)
{
    const QString corte = s.left(qMax(largura, 0));
    const int falta = largura - int(corte.size());
    return QString(qMax(falta / 2, 0), QLatin1Char(' ')) + corte + QString(qMax(falta - falta / 2, 0), QLatin1Char(' '));
}

// "%<largura>.2n": two decimals, thousands separators, right-aligned.
QString numero(double v, int largura)
{
    // The width is a minimum: a longer number is printed whole and pushes its line wider instead
    // of losing digits.
    return FormatFloat(QStringLiteral(",0.00"), v).rightJustified(largura, QLatin1Char(' '));
}

QString tracos(int n)
{
    return QString(n, QLatin1Char('-'));
}

QString negrito(const QString &s)
{
    return QStringLiteral("<n>") + s + QStringLiteral("</n>");
}

QString nomeSemPasta(const QString &nome)
{
    // Both kinds of slash count, so "C:\app\x.dll" gives "x.dll" on any platform. With no slash
    // both searches give -1 and the whole name is kept.
    const int barra = int(qMax(nome.lastIndexOf(QLatin1Char('/')), nome.lastIndexOf(QLatin1Char('\\'))));
    return nome.mid(barra + 1);
}

// Word wrap at blanks; a word longer than the line is cut.
QStringList quebraPalavras(const QString &texto, int largura)
{
    // With 10 columns, "uma linha comprida" gives "uma linha" (3 + 1 + 5 = 9) and then "comprida",
    // because 9 + 1 + 8 = 18 does not fit. Repeated blanks count as one.
    QStringList out;
    QString linha;
    for (const QString &p : texto.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (linha.isEmpty())
            linha = p;
        else if (linha.size() + 1 + p.size() <= largura)
            linha += QLatin1Char(' ') + p;
        else {
            out << linha;
            linha = p;
        }
        // Runs after every word, so an overlong word is cut at once and its remainder can still be
        // joined by the next word. Without the test on largura, a width of 0 would loop forever,
        // as nothing would be removed.
        while (largura > 0 && linha.size() > largura) {
            out << linha.left(largura);
            linha = linha.mid(largura);
        }
    }
    if (!linha.isEmpty())
        out << linha;
    return out;
}

// All undated values become the same null date, so they compare equal and are grouped together.
QDate dia(const QDateTime &d)
{
    return d.isValid() ? d.date() : QDate();
}

// Adds the form's total to the entry of the same day, description and document type (case
// ignored), or appends a new entry; with porDescricao only the description is matched.
void acumula(TVURiECFFormasPagamento &lista, const TVURiECFFormaPagamento &f, bool porDescricao = false)
{
    // The comparison ignores case, but the entry keeps the spelling of the first form that created
    // it.
    const QString desc = f.Descricao.toUpper(), tipo = f.TipoDoc.toUpper();
    for (int i = 0; i < lista.Count(); ++i) {
        TVURiECFFormaPagamento *e = lista[i];
        if (e->Descricao.toUpper() != desc)
            continue;
        if (!porDescricao && (dia(e->Data) != dia(f.Data) || e->TipoDoc.toUpper() != tipo))
            continue;
        e->Total += f.Total;
        return;
    }
    TVURiECFFormaPagamento *e = lista.New();
    // A total by description can span several days, so it carries no date.
    e->Data = porDescricao ? QDateTime() : f.Data;
    e->Descricao = f.Descricao;
    e->Total = f.Total;
    e->TipoDoc = f.TipoDoc;
}

// These are printer tags and must be added to the report as they are; passed through t() they
// would print as text.
const QString dupla = QStringLiteral("</linha_dupla>");
const QString simples = QStringLiteral("</linha_simples>");

void titulo(QStringList &l, const QString &texto)
{
    // The text goes in without escaping, which suits the fixed titles used here; outside text
    // would need t() first.
    l << dupla << QStringLiteral("<ce>") + texto + QStringLiteral("</ce>") << dupla << QString();
}

} // namespace

void TVURiECF::PafMF_RelMeiosPagamento(TVURiECFFormasPagamento &AFormasPagamento, const QString &ATituloRelatorio,
                                       int AIndiceRelatorio)
{
    const int col = Colunas();
    const bool comTitulo = !Trim(ATituloRelatorio).isEmpty();
    QStringList l{QString()};
    // The fixed title is printed only for an index of 0 or less; reports with a positive index
    // start without it.
    if (AIndiceRelatorio <= 0)
        titulo(l, QStringLiteral("MEIOS DE PAGAMENTO"));
    if (comTitulo)
        l << t(centra(ATituloRelatorio, col));

    // This reorders the caller's own list, not a copy.
    AFormasPagamento.Ordenar();
    // Two rounds of totals: porDia first joins equal forms of the same day for the daily part, and
    // porForma collects those lines for the general total.
    TVURiECFFormasPagamento porDia, porForma;
    for (int i = 0; i < AFormasPagamento.Count(); ++i)
        acumula(porDia, *AFormasPagamento[i]);
    // The loop below starts a new block whenever the date changes, so entries of one day must
    // stand together.
    porDia.Ordenar();

    // Starts as the null date, the same value dia() gives to undated forms.
    QDate atual;
    double subTotal = 0;
    int linhasDoDia = 0;
    auto fechaDia = [&] {
        // 9 + 27 + 12 gives 48 columns, the same as the detail lines (15 + 1 + 19 + 1 + 12), so
        // the amounts end in one column.
        l << simples << QStringLiteral("Sub-Total") + QString(27, QLatin1Char(' ')) + numero(subTotal, 12) << QString()
          << QString();
        subTotal = 0;
        linhasDoDia = 0;
    };
    for (int i = 0; i < porDia.Count(); ++i) {
        const TVURiECFFormaPagamento &e = *porDia[i];
        const QDate d = dia(e.Data);
        if (d != atual) {
            // The undated forms sort first: they close a sub-total of their own instead of
            // counting in the first dated day.
            if (atual.isValid() || linhasDoDia > 0)
                fechaDia();
            atual = d;
            if (d.isValid())
                l << QString() << negrito(QStringLiteral("DATA DE ACUMULAÇÃO: ") + FormatDateTime(QStringLiteral("dd/mm/yyyy"), d));
            l << QStringLiteral("Identificação   Tipo                    Valor R$")
              << tracos(15) + QLatin1Char(' ') + tracos(19) + QLatin1Char(' ') + tracos(12);
        }
        // Each text is padded before it is escaped; the other way round, the escape characters
        // would count as width and shift the columns.
        l << t(esquerda(e.Descricao, 15)) + QLatin1Char(' ') + t(esquerda(e.TipoDoc, 19)) + QLatin1Char(' ')
                 + numero(e.Total, 12);
        subTotal += e.Total;
        ++linhasDoDia;
        // Must happen while porDia still holds the daily lines, as it is emptied and filled again
        // below.
        acumula(porForma, e);
    }
    // Closes the last day, which no later change of date would close. With no forms at all it
    // prints a sub-total of zero.
    fechaDia();

    l << QString() << centra(QStringLiteral("TOTAL GERAL"), col);
    if (comTitulo)
        l << t(centra(ATituloRelatorio, col));
    l << QString() << QStringLiteral("Identificação                           Valor R$")
      << tracos(27) + QLatin1Char(' ') + tracos(20);
    // porDia is used again, this time for totals by description; the loop that held references
    // into it has ended.
    porDia.Clear();
    for (int i = 0; i < porForma.Count(); ++i)
        acumula(porDia, *porForma[i], true);
    porDia.Ordenar();
    double total = 0;
    for (int i = 0; i < porDia.Count(); ++i) {
        const TVURiECFFormaPagamento &e = *porDia[i];
        l << t(esquerda(e.Descricao, 27)) + QLatin1Char(' ') + numero(e.Total, 20);
        total += e.Total;
    }
    // 5 + 16 + 27 is again 48 columns, matching the 27 + 1 + 20 of the lines above.
    l << simples << QStringLiteral("TOTAL") + QString(16, QLatin1Char(' ')) + numero(total, 27) << QString();
    RelatorioGerencial(l, 1, AIndiceRelatorio);
}

void TVURiECF::PafMF_RelDAVEmitidos(TVURiECFDAVs &DAVsEmitidos, const QString &TituloRelatorio, int IndiceRelatorio)
{
    const int col = Colunas();
    QStringList l{QString()};
    if (IndiceRelatorio <= 0)
        titulo(l, QStringLiteral("DAV EMITIDOS"));
    if (!Trim(TituloRelatorio).isEmpty())
        l << t(centra(TituloRelatorio, col)) << QString();
    l << QStringLiteral("NUMERO  TITULO  EMISSAO COO_DAV COO_CUP VL.TOTAL") << simples;
    // Sorts the caller's list itself, so its order stays changed after the report.
    DAVsEmitidos.Ordenar();
    for (int i = 0; i < DAVsEmitidos.Count(); ++i) {
        const TVURiECFDAV &d = *DAVsEmitidos[i];
        // Each DAV takes two lines and a blank one. The first has 13 columns for the number, one
        // blank and the rest for the title: 34 on a printer of 48 columns. Text beyond either
        // width is cut.
        l << t(d.Numero.rightJustified(13, QLatin1Char(' '), true)) + QLatin1Char(' ') + t(esquerda(d.Titulo, col - 14));
        // Date, the two counters, the blanks and " R$ " use 10 + 1 + 6 + 1 + 6 + 4 = 28 columns,
        // which leaves col - 28 for the amount and ends it at the right edge. Counters are padded
        // with zeros: 123 prints as 000123.
        l << FormatDateTime(QStringLiteral("dd/mm/yyyy"), d.DtEmissao) + QLatin1Char(' ')
                 + QString::number(d.COO_Dav).rightJustified(6, QLatin1Char('0')) + QLatin1Char(' ')
                 + QString::number(d.COO_Cupom).rightJustified(6, QLatin1Char('0')) + QStringLiteral(" R$ ")
                 + FormatFloat(QStringLiteral(",#0.00"), d.Valor).rightJustified(col - 28, QLatin1Char(' '));
        l << QString();
    }
    l << simples << QString::number(DAVsEmitidos.Count()) + QStringLiteral(" DAV listado(s)");
    RelatorioGerencial(l, 1, IndiceRelatorio);
}

void TVURiECF::PafMF_RelIdentificacaoPafECF(const TVURiECFIdentificacaoPAF *IdentificacaoPaf, int IndiceRelatorio)
{
    // The data comes by pointer, so a missing object is reported before any of it is read or
    // printed.
    if (!IdentificacaoPaf)
        throw EVURiECFErro(QStringLiteral("IdentificacaoPaf não informado"));
    const TVURiECFIdentificacaoPAF &id = *IdentificacaoPaf;
    const TVURiECFEmpresa &emp = id.Empresa;
    QStringList l{QString()};
    if (IndiceRelatorio <= 0)
        titulo(l, QStringLiteral("IDENTIFICACAO DO PAF-ECF"));
    // Escaping goes inside the bold tags: t() around negrito() would turn the tags themselves into
    // printed text.
    l << dupla << QStringLiteral("LAUDO NUMERO: ") + negrito(t(id.NumeroLaudo))
      << QStringLiteral("EMISSÃO DO LAUDO: ") + negrito(FormatDateTime(QStringLiteral("dd/mm/yyyy"), id.DataLaudo)) << dupla
      << QString();
    l << negrito(QStringLiteral("EMPRESA DESENVOLVEDORA")) << simples << QStringLiteral("CNPJ........: ") + t(emp.CNPJ())
      << QStringLiteral("Razao Social: ") + t(emp.RazaoSocial) << QStringLiteral("Endereco....: ") + t(emp.Endereco)
      << QStringLiteral("Cidade/UF...: ") + t(emp.Cidade) + QLatin1Char('/') + t(emp.Uf)
      << QStringLiteral("CEP.........: ") + t(emp.Cep) << QStringLiteral("Telefone....: ") + t(emp.Telefone)
      << QStringLiteral("Contato.....: ") + t(emp.Contato) << QString();
    l << negrito(QStringLiteral("IDENTIFICACAO DO PAF-ECF")) << simples << QStringLiteral("Nome Comerc.: ") + t(id.Paf.Nome)
      << QStringLiteral("Versao......: ") + t(id.Paf.Versao())
      << QStringLiteral("Princ. Exec.: ") + t(id.Paf.PrincipalExe.Nome())
      << QStringLiteral("MD-5........: ") + t(id.Paf.PrincipalExe.MD5()) << QString();
    l << negrito(QStringLiteral("OUTROS ARQUIVOS UTILIZADOS")) << simples;
    // The companion files are listed by bare name, without their folder, each with its digest. An
    // empty list leaves just the heading.
    for (int i = 0; i < id.OutrosArquivos.Count(); ++i) {
        const TVURiECFArquivo &a = *id.OutrosArquivos[i];
        l << t(nomeSemPasta(a.Nome())) << QStringLiteral("MD-5: ") + t(a.MD5()) << QString();
    }
    l << QString();
    l << negrito(QStringLiteral("ARQ. LISTA AUTENTICADOS")) << simples << t(nomeSemPasta(id.ArquivoListaAutenticados.Nome()))
      << QStringLiteral("MD-5: ") + t(id.ArquivoListaAutenticados.MD5()) << QString();
    l << negrito(QStringLiteral("VERSAO ER-PAF-ECF")) << simples << QStringLiteral("ER-PAF-ECF..: ") + t(id.VersaoER)
      << QString();
    l << negrito(QStringLiteral("ECFS AUTORIZADOS")) << simples;
    // One serial number per line; the counters and the grand total of each printer are not
    // printed.
    for (int i = 0; i < id.ECFsAutorizados.Count(); ++i)
        l << t(id.ECFsAutorizados[i]->NumeroSerie);
    RelatorioGerencial(l, 1, IndiceRelatorio);
}

void TVURiECF::PafMF_RelParametrosConfiguracao(const TVURiECFInfoPaf *AInfoPafECF, int AIndiceRelatorio)
{
    if (!AInfoPafECF)
        throw EVURiECFErro(QStringLiteral("Parâmetros de configuração do Paf-ECF não informados"));
    const TVURiECFInfoPaf &p = *AInfoPafECF;
    const int col = Colunas();
    // L leaves 25 columns for ": " and the value, and F leaves 3 for ": S" or ": N". On 48 columns
    // that makes 23 + 2 + 23 and 45 + 3.
    const int L = col - 25, F = col - 3;
    // The label is filled with dots up to its width, or cut there, so all values start in the same
    // column. The value is not cut, and must come already escaped.
    auto rotulo = [&](const QString &r, const QString &valor) {
        return esquerda(r, L, QLatin1Char('.')) + QStringLiteral(": ") + valor;
    };
    // A label longer than F loses its end rather than pushing the answer out of its column.
    auto flag = [&](const QString &texto, bool v) {
        return esquerda(texto, F, QLatin1Char('.')) + (v ? QStringLiteral(": S") : QStringLiteral(": N"));
    };

    QStringList l;
    // Printed whatever the index is, unlike the title of the other reports.
    titulo(l, QStringLiteral("PARÂMETROS DE CONFIGURAÇÃO"));
    // quebraPalavras returns a list, and adding it to l appends its lines one by one, so the
    // notice follows the printer's width.
    l << quebraPalavras(QStringLiteral("Todas as parametrizações relacionadas neste relatório são de configuração "
                                       "inacessível ao usuário do PAF-ECF."),
                        col)
      << quebraPalavras(QStringLiteral("A ativação ou não destes parâmetros é determinada pela unidade federada e "
                                       "somente pode ser feita pela intervenção da empresa desenvolvedora do PAF-ECF."),
                        col)
      << QString();

    l << negrito(QStringLiteral("IDENTIFICAÇÃO E CARACTERISTICAS DO")) << negrito(QStringLiteral("PROGRAMA APLICATIVO FISCAL"))
      << simples << rotulo(QStringLiteral("Nome Comercial"), t(p.Nome)) << rotulo(QStringLiteral("Versão"), t(p.Versao()))
      << rotulo(QStringLiteral("Ling. Programação"), t(p.Linguagem))
      << rotulo(QStringLiteral("Sist. Operacional"), t(p.SistemaOperacional))
      << rotulo(QStringLiteral("Banco de Dados."), t(p.BancoDados)) << QString();

    QString funcionamento, desenvolvimento, integracao;
    // There is no default branch: each known value has its own text, and the variable stays empty
    // for anything else. A new value in one of these enums needs a line here.
    switch (p.TipoFuncionamento) {
    case TVURiPAFTipoFuncionamento::tpfStandAlone: funcionamento = QStringLiteral("Stand-Alone"); break;
    case TVURiPAFTipoFuncionamento::tpfEmRede: funcionamento = QStringLiteral("Em Rede"); break;
    case TVURiPAFTipoFuncionamento::tpfParametrizavel: funcionamento = QStringLiteral("Parametrizável"); break;
    }
    switch (p.TipoDesenvolvimento) {
    case TVURiPAFTipoDesenvolvimento::tpdComercializavel: desenvolvimento = QStringLiteral("Comercializável"); break;
    case TVURiPAFTipoDesenvolvimento::tpdExclusivoProprio: desenvolvimento = QStringLiteral("Exclusivo-Próprio"); break;
    case TVURiPAFTipoDesenvolvimento::tpdExclusivoTerceirizado:
        desenvolvimento = QStringLiteral("Exclusivo-Terceirizado");
        break;
    }
    switch (p.IntegracaoPAFECF) {
    case TVURiPAFTipoIntegracao::tpiRetaguarda: integracao = QStringLiteral("Retaguarda"); break;
    case TVURiPAFTipoIntegracao::tpiPED: integracao = QStringLiteral("Sistema PED"); break;
    case TVURiPAFTipoIntegracao::tpiAmbos: integracao = QStringLiteral("Ambos"); break;
    case TVURiPAFTipoIntegracao::tpiNaoIntegra: integracao = QStringLiteral("Não Integrado"); break;
    }
    // These three texts are fixed in the code and contain no tags, so they go to rotulo without
    // t().
    l << negrito(QStringLiteral("FUNCIONALIDADES")) << simples << rotulo(QStringLiteral("Tipo de Funcionamento"), funcionamento)
      << rotulo(QStringLiteral("Tipo de Desenvolvimento"), desenvolvimento)
      << rotulo(QStringLiteral("Integração com PAF-ECF"), integracao) << QString();

    // Where a requirement needs more than one line, the first ones are plain text and only the
    // last goes through flag(), so the S or N stands at the end of the sentence. Both parts must
    // be moved or reworded together.
    l << negrito(QStringLiteral("PARÂMETROS PARA NÃO CONCOMITÂNCIA")) << simples << negrito(QStringLiteral("Req IV"))
      << QStringLiteral("ITEM 2: Realiza registros de pré-venda")
      << flag(QStringLiteral("conforme definido no inciso II do art. 1º"), p.RealizaPreVenda)
      << QStringLiteral("ITEM 3: Emitir DAV, impresso em equip. não")
      << flag(QStringLiteral("fiscal, conf. defin. no inciso III do art.1º"), p.RealizaDAVNaoFiscal)
      << QStringLiteral("ITEM 4: Emite DAV, impresso no ECF, como") << QStringLiteral("Relat. Ger.,conforme defin. no inciso")
      << flag(QStringLiteral("III do art.1º"), p.RealizaDAVECF) << QStringLiteral("ITEM 6: Registro de lançamento de mesa ou")
      << flag(QStringLiteral("conta de cliente"), p.RealizaLancamentoMesa) << negrito(QStringLiteral("Req VI"))
      << QStringLiteral("ITEM 2: imprime o DAV conforme o modelo") << flag(QStringLiteral("constante no Anexo II"), p.DAVConfAnexoII)
      << QString();

    l << negrito(QStringLiteral("OFICINA DE CONSERTO")) << simples << negrito(QStringLiteral("Req. XLI"))
      << flag(QStringLiteral("ITEM 1: Emite DAV-OS para serviços"), p.RealizaDAVOS) << QString();

    // From here on the sections cover particular trades. They are printed for every program, with
    // N where the flag is off, instead of being left out.
    l << negrito(QStringLiteral("APLICAÇÕES ESPECIAIS")) << simples << negrito(QStringLiteral("Req. VII"))
      << QStringLiteral("ITEM 20: Tabela de Indice Técnico") << flag(QStringLiteral("de Producao"), p.IndiceTecnicoProd)
      << negrito(QStringLiteral("Req. XXXVII"))
      << flag(QStringLiteral("ITEM 1: Bar,Restaurante e Similares"), p.BarSimilarECFRestaurante)
      << negrito(QStringLiteral("Req. XXXVIII-A"))
      << flag(QStringLiteral("ITEM 1: Bar,Restaurante e Similar c/ balança"), p.BarSimilarBalanca)
      << negrito(QStringLiteral("Req. XXXIX")) << QStringLiteral("ITEM 1: Usa impressora não fiscal no ambiente")
      << flag(QStringLiteral("ambiente de produção"), p.UsaImpressoraNaoFiscal) << negrito(QStringLiteral("Req. XL"))
      << QStringLiteral("ITENS 1 e 2: Imprime DAV descriminando a") << flag(QStringLiteral("fórmula manipulada"), p.DAVDiscrFormula)
      << QString();

    // Fuel retail block. ImpedeVendaVlrZero is printed here too, under its own requirement,
    // although its name says nothing of fuel.
    l << negrito(QStringLiteral("REVENDA COMBUSTÍVEL")) << simples << negrito(QStringLiteral("Req. XXXII"))
      << QStringLiteral("ITEM 1: Acumula por dia, o volume de cada") << flag(QStringLiteral("combustível"), p.AcumulaVolumeDiario)
      << QStringLiteral("ITEM 2: Armazena os encerrantes inicial")
      << flag(QStringLiteral("e final a cada abastecimento"), p.ArmazenaEncerranteIniFinal)
      << negrito(QStringLiteral("REQ XXXIII")) << QStringLiteral("ITENS 1 e 2: Emite controle de encerrantes")
      << flag(QStringLiteral("após a Redução Z e Leitura X"), p.EmiteContrEncerrAposREDZLEIX)
      << negrito(QStringLiteral("REQ XXXV")) << flag(QStringLiteral("ITEM 1: PAF integrado com bombas"), p.IntegradoComBombas)
      << QStringLiteral("ITEM 3: Cria um abastecimento em caso de")
      << flag(QStringLiteral("divergência de encerrantes"), p.CriaAbastDivergEncerrante)
      << negrito(QStringLiteral("Requisito XXXVI-A")) << QStringLiteral("ITEM 1: impede registro venda com valor")
      << flag(QStringLiteral("zerado ou negativo"), p.ImpedeVendaVlrZero) << negrito(QStringLiteral("REQ XXXVI-B"))
      << QStringLiteral("ITENS 1, 2, 3 e 4: possui cadastro da(s)")
      << flag(QStringLiteral("placa(s) da(s) bomba(s)"), p.CadastroPlacaBomba) << QString();

    // The order of the lines follows the requirement headings and not the order of the fields:
    // MinasLegal comes before CupomMania here and after it in the class. Check the field name, not
    // the position, when changing a line.
    l << negrito(QStringLiteral("CRITÉRIOS POR UNIDADE FEDERADA")) << simples << negrito(QStringLiteral("Req. XVII"))
      << QStringLiteral("ITEM 1 alinea b: emissão de documento") << flag(QStringLiteral("fiscal por PED"), p.EmitePED)
      << negrito(QStringLiteral("REQ XVIII")) << QStringLiteral("ITEM 1 - Tela de Consulta de Produtos")
      << flag(QStringLiteral("Alinea a: Totalização dos valores da lista"), p.TotalizaValoresLista)
      << flag(QStringLiteral("Alinea b: Transf. das info em Pré-venda"), p.TransfPreVenda)
      << flag(QStringLiteral("Alinea c: Transf. das info em DAV"), p.TransfDAV) << negrito(QStringLiteral("REQ. XXII"))
      << flag(QStringLiteral("ITEM 7 Alinea b: Recompõe valor GT"), p.RecompoeGT)
      << flag(QStringLiteral("ITEM 8 Recompõe Número Série"), p.RecompoeNumSerie) << negrito(QStringLiteral("Req. VIII-A"))
      << flag(QStringLiteral("ITEM 2 : MINAS LEGAL"), p.MinasLegal) << flag(QStringLiteral("ITEM 2A: CUPOM MANIA"), p.CupomMania)
      << flag(QStringLiteral("ITEM 2B: NOTA LEGAL"), p.NotaLegalDF) << flag(QStringLiteral("ITEM 2C: PARAIBA LEGAL"), p.ParaibaLegal)
      << negrito(QStringLiteral("REQUISITO XIV")) << flag(QStringLiteral("ITEM 4: TROCO EM CARTÃO"), p.TrocoEmCartao)
      << QString();
    RelatorioGerencial(l, 1, AIndiceRelatorio);
}

// Short form for programs that report a requirements profile: one line with the given text takes
// the place of the flags. The profile comes from the caller, so it is escaped, and an empty one
// prints just the label.
void TVURiECF::PafMF_RelParametrosConfiguracao(const QString &APerfilRequisitos, int AIndiceRelatorio)
{
    QStringList l;
    titulo(l, QStringLiteral("PARÂMETROS DE CONFIGURAÇÃO"));
    l << QStringLiteral("Perfil de Requisitos Configurado: ") + t(APerfilRequisitos);
    RelatorioGerencial(l, 1, AIndiceRelatorio);
}
