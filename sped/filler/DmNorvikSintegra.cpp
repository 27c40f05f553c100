/*
 * Fills the Sintegra writer's records from the company row and from result sets that TDmAuxiliar
 * opens for a period. GerarRegistro10 has to run before the 54 and 60M fillers, because the
 * product records they add through registro75 copy their dates from record 10. Each period filler
 * uses its own TDmAuxiliar, walks the rows once and adds to the writer's lists without clearing
 * them, so a second run for the same period adds the rows again. When a main result set does not
 * open, its filler returns without adding anything.
 */
#include "sped/filler/DmNorvikSintegra.h"

#include "data/DmAuxiliar.h"
#include "data/LibraryText.h"
#include "sped/sintegra/VURiSintegra.h"

#include <QSet>

namespace {
// Short typed readers for the current row of a data set, looked up by column name on each call.
// The date reader drops the time of day.
QString s(DataSet &d, const char *c) { return d.FieldByName(QString::fromLatin1(c)).AsString(); }
double f(DataSet &d, const char *c) { return d.FieldByName(QString::fromLatin1(c)).AsFloat(); }
int i(DataSet &d, const char *c) { return d.FieldByName(QString::fromLatin1(c)).AsInteger(); }
QDate dt(DataSet &d, const char *c) { return d.FieldByName(QString::fromLatin1(c)).AsDateTime().date(); }
} // namespace

// Gives an empty string when the company data set is closed, has no row or lacks the column, so
// the identification records are still filled, with blanks in those places.
QString TDmNorvikSintegra::empresa(const char *campo) const
{
    Field *f = m_empresa.Active() && !m_empresa.IsEmpty() ? m_empresa.FindField(QString::fromLatin1(campo)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

// Called for each item row of 54 and 60D, so a product sold ten times is passed on ten times; no
// repeats are filtered here. The validity dates are those of record 10 at the moment of the call.
void TDmNorvikSintegra::registro75(const QString &codigo, const QString &descricao, const QString &unidade,
                                   double aliquota)
{
    TRegistro75 r;
    r.DataInicial = m_s.Registro10.DataInicial;
    r.DataFinal = m_s.Registro10.DataFinal;
    r.Codigo = codigo;
    r.Descricao = descricao;
    r.Unidade = unidade;
    r.AliquotaICMS = aliquota;
    m_s.Registros75.Add(r);
}

void TDmNorvikSintegra::GerarRegistro10(const QDate &pDatai, const QDate &pDataf, const QString &pConvenio,
                                        const QString &pNatureza, const QString &pFinalidade)
{
    TRegistro10 &r = m_s.Registro10;
    r.CNPJ = RetornaSomenteNumeros(empresa("CNPJ_CPF"));
    r.Inscricao = RetornaSomenteNumeros(empresa("INSCRICAO_RG"));
    r.RazaoSocial = empresa("RAZAO_SOCIAL");
    r.Cidade = empresa("CIDADE");
    r.Estado = empresa("UF");
    r.Telefone = RetornaSomenteNumeros(empresa("TELEFONE"));
    r.DataInicial = pDatai;
    r.DataFinal = pDataf;
    r.CodigoConvenio = pConvenio;
    r.NaturezaInformacoes = pNatureza;
    r.FinalidadeArquivo = pFinalidade;
}

void TDmNorvikSintegra::GerarRegistro11()
{
    TRegistro11 &r = m_s.Registro11;
    r.Endereco = empresa("ENDERECO");
    r.Numero = empresa("NUMERO");
    r.Complemento = empresa("COMPLEMENTO");
    r.Bairro = empresa("BAIRRO");
    r.Cep = RetornaSomenteNumeros(empresa("CEP"));
    r.Responsavel = empresa("NOME_RESP");
    // The company name stands in when no responsible person is registered.
    if (r.Responsavel.isEmpty())
        r.Responsavel = empresa("RAZAO_SOCIAL");
    r.Telefone = RetornaSomenteNumeros(empresa("TELEFONE"));
}

// Each row becomes one record. q refers to a data set owned by aux, so aux has to live until the
// loop ends.
void TDmNorvikSintegra::GerarRegistro50(const QDate &pDatai, const QDate &pDataf)
{
    TDmAuxiliar aux;
    if (!aux.AbreDadosRegistro50(pDatai, pDataf))
        return;
    DataSet &q = aux.CdsRegistros;
    for (q.First(); !q.Eof(); q.Next()) {
        TRegistro50 r;
        r.CPFCNPJ = s(q, "CPFCNPJ");
        r.Inscricao = s(q, "INSCRICAO");
        r.DataDocumento = dt(q, "DATADOCUMENTO");
        r.UF = s(q, "UF");
        r.Modelo = s(q, "MODELO");
        r.Serie = s(q, "SERIE");
        r.Numero = s(q, "NUMERO");
        r.Cfop = s(q, "CFOP");
        r.EmissorDocumento = s(q, "EMISSORDOCUMENTO");
        r.ValorContabil = f(q, "VALORCONTABIL");
        r.BasedeCalculo = f(q, "BASEDECALCULO");
        r.Icms = f(q, "ICMS");
        r.Isentas = f(q, "ISENTAS");
        r.Outras = f(q, "OUTRAS");
        r.Aliquota = f(q, "ALIQUOTA");
        r.Situacao = s(q, "SITUACAO");
        m_s.Registros50.Add(r);
    }
}

void TDmNorvikSintegra::GerarRegistro54(const QDate &pDatai, const QDate &pDataf)
{
    TDmAuxiliar aux;
    if (!aux.AbreDadosRegistro54(pDatai, pDataf))
        return;
    DataSet &q = aux.CdsRegistros;
    for (q.First(); !q.Eof(); q.Next()) {
        TRegistro54 r;
        r.CPFCNPJ = s(q, "CPFCNPJ");
        r.Modelo = s(q, "MODELO");
        r.Serie = s(q, "SERIE");
        r.Numero = s(q, "NUMERO");
        r.CFOP = s(q, "CFOP");
        r.CST = s(q, "CST");
        r.NumeroItem = i(q, "NUMEROITEM");
        r.Codigo = s(q, "CODIGO");
        r.Descricao = s(q, "DESCRICAO");
        r.Quantidade = f(q, "QUANTIDADE");
        r.Valor = f(q, "VALOR");
        r.ValorDescontoDespesa = f(q, "VALORDESCONTO");
        r.BasedeCalculo = f(q, "BASEDECALCULO");
        r.BaseST = f(q, "BASEST");
        r.ValorIpi = f(q, "VALORIPI");
        r.Aliquota = f(q, "ALIQUOTA");
        m_s.Registros54.Add(r);
        // The unit is read straight from the row because TRegistro54 is given none. The item's own
        // rate goes along, so one code sold at 18 and at 12 is passed on once with each.
        registro75(r.Codigo, r.Descricao, s(q, "UNIDADE"), r.Aliquota);
    }
}

// The reductions are the outer loop, and totals and items are opened again for each of them. The
// outer cursor stays in CdsRegistros while the details use CdsRegAuxiliar and CdsRegAuxiliar1;
// opening a detail in CdsRegistros would disturb the loop.
void TDmNorvikSintegra::GerarRegistro60M(const QDate &pDatai, const QDate &pDataf, bool p60D, bool p60I, bool p60R)
{
    TDmAuxiliar aux;
    if (!aux.AbreDadosRegistro60M(pDatai, pDataf))
        return;
    DataSet &z = aux.CdsRegistros;
    // The set answers whether a printer was already met and the list keeps the order of first
    // appearance: reductions of printers A, B, A leave A, B, and so two 60R queries.
    QSet<QString> series;
    QStringList ordemSeries;
    for (z.First(); !z.Eof(); z.Next()) {
        TRegistro60M m;
        m.Emissao = dt(z, "EMISSAO");
        m.NumSerie = s(z, "NUMSERIE");
        m.NumOrdem = i(z, "NUMORDEM");
        m.ModeloDoc = s(z, "MODELODOC");
        m.CooInicial = i(z, "COOINICIAL");
        m.CooFinal = i(z, "COOFINAL");
        m.CRZ = i(z, "CRZ");
        m.CRO = i(z, "CRO");
        m.VendaBruta = f(z, "VENDABRUTA");
        m.ValorGT = f(z, "VALORGT");
        m_s.Registros60M.Add(m);
        if (!series.contains(m.NumSerie)) {
            series.insert(m.NumSerie);
            ordemSeries << m.NumSerie;
        }
        // Totalisers are fetched by the key of this reduction and take its date and serial number,
        // not columns of their own.
        if (aux.AbreDadosRegistro60A(i(z, "CD_REGISTRO60M"))) {
            DataSet &a = aux.CdsRegAuxiliar;
            for (a.First(); !a.Eof(); a.Next()) {
                TRegistro60A r;
                r.Emissao = m.Emissao;
                r.NumSerie = m.NumSerie;
                r.StAliquota = s(a, "STALIQUOTA");
                r.Valor = f(a, "VALOR");
                m_s.Registros60A.Add(r);
            }
        }
        // The day's items of this reduction's printer only.
        if (p60D && aux.AbreDadosRegistro60D(m.Emissao)) {
            DataSet &d = aux.CdsRegAuxiliar1;
            for (d.First(); !d.Eof(); d.Next()) {
                // The query takes only the date, so with two printers active on one day it runs
                // once for each reduction. Without this test the items of both would be added
                // under each serial number. Trimming keeps padding in either value from breaking
                // the match.
                if (s(d, "NUMSERIE").trimmed() != m.NumSerie.trimmed())
                    continue;
                TRegistro60D r;
                r.Emissao = m.Emissao;
                r.NumSerie = m.NumSerie;
                r.Codigo = s(d, "CODIGO");
                r.Quantidade = f(d, "QUANTIDADE");
                r.Valor = f(d, "VALOR");
                r.BaseDeCalculo = f(d, "BASEDECALCULO");
                r.StAliquota = s(d, "STALIQUOTA");
                r.ValorIcms = f(d, "VALORICMS");
                m_s.Registros60D.Add(r);
                registro75(r.Codigo, s(d, "DESCRICAO"), s(d, "UNIDADE"), f(d, "PERC_ICMS"));
            }
        }
        // Reopens CdsRegAuxiliar1, the data set the 60D loop has just used, so that loop must be
        // finished first.
        if (p60I && aux.AbreDadosRegistro60I(m.Emissao)) {
            DataSet &d = aux.CdsRegAuxiliar1;
            for (d.First(); !d.Eof(); d.Next()) {
                if (s(d, "NUMSERIE").trimmed() != m.NumSerie.trimmed())
                    continue;
                TRegistro60I r;
                r.Emissao = m.Emissao;
                r.NumSerie = m.NumSerie;
                r.ModeloDoc = m.ModeloDoc;
                // Read as an integer and turned back into text, so 123 becomes "123" without
                // padding.
                r.Cupom = QString::number(i(d, "CUPOM"));
                r.Item = i(d, "ITEM");
                r.Codigo = s(d, "CODIGO");
                r.Quantidade = f(d, "QUANTIDADE");
                r.Valor = f(d, "VALOR");
                r.BaseDeCalculo = f(d, "BASEDECALCULO");
                r.StAliquota = s(d, "STALIQUOTA");
                r.ValorIcms = f(d, "VALORICMS");
                m_s.Registros60I.Add(r);
            }
        }
    }
    // One month summary per printer for the whole period (not one per reduction).
    if (!p60R)
        return;
    // Runs after the reductions because the list of printers is complete only then. A printer
    // whose summary does not open is skipped and the others go on. The record receives no serial
    // number, so the same product sold on two printers in one month is added as two records.
    for (const QString &serie : ordemSeries) {
        if (!aux.AbreDadosRegistro60R(serie, pDatai, pDataf))
            continue;
        DataSet &d = aux.CdsRegAuxiliar1;
        for (d.First(); !d.Eof(); d.Next()) {
            TRegistro60R r;
            r.MesAno = s(d, "MESANO");
            r.Codigo = s(d, "CODIGO");
            r.Qtd = f(d, "QUANTIDADE");
            r.Valor = f(d, "VALOR");
            r.BaseDeCalculo = f(d, "BASEDECALCULO");
            r.Aliquota = s(d, "STALIQUOTA");
            m_s.Registros60R.Add(r);
        }
    }
}

// One record per row, with the first and last note numbers taken as the row gives them; no product
// records are added from here.
void TDmNorvikSintegra::GerarRegistro61(const QDate &pDatai, const QDate &pDataf)
{
    TDmAuxiliar aux;
    if (!aux.AbreDadosRegistro61(pDatai, pDataf))
        return;
    DataSet &q = aux.CdsRegistros;
    for (q.First(); !q.Eof(); q.Next()) {
        TRegistro61 r;
        r.Emissao = dt(q, "EMISSAO");
        r.Modelo = s(q, "MODELO");
        r.Serie = s(q, "SERIE");
        r.SubSerie = s(q, "SUBSERIE");
        r.NumOrdemInicial = i(q, "NUMORDEMINICIAL");
        r.NumOrdemFinal = i(q, "NUMORDEMFINAL");
        r.Valor = f(q, "VALOR");
        r.BaseDeCalculo = f(q, "BASEDECALCULO");
        r.ValorIcms = f(q, "VALORICMS");
        r.Isentas = f(q, "ISENTAS");
        r.Outras = f(q, "OUTRAS");
        r.Aliquota = f(q, "ALIQUOTA");
        m_s.Registros61.Add(r);
    }
}
