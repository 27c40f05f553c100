/*
 * Builds two fixed-width text files from the database: the registry file of RegistrosECF and the
 * monthly list of buyers of VendasIdentificadas. The CriaRegistro methods query their tables and
 * pass finished lines to escreve; grava then writes m_linhas, so the order of the calls matters.
 * m_empresa and m_tecnicos must be open before the methods that read them. m_paf holds the printer
 * data of one register at a time, loaded by RetornaDadosImpressora before the lines that use it.
 * Where VerificaMD5Registro fails for a row, one of its fields is padded with '?' through Marcado.
 */
#include "paf/RegistrosPAFECF.h"
#include "data/Repeticao.h"

#include "data/ClientDataSet.h"
#include "data/DmAuxiliar.h"
#include "data/Library.h"
#include "data/RegistrosFiscais.h"
#include "ecf/VURiECF.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <map>

namespace {

using Parametros = std::vector<std::pair<QString, QVariant>>;

std::unique_ptr<SqlQuery> consulta(const QString &sql, const Parametros &params = {})
{
    // Every call gets a query object of its own, owned by the caller, so an item query opened
    // inside a loop leaves the cursor of the outer one alone. The parameters are set before Open,
    // and an error in Open passes to the caller.
    auto q = std::make_unique<SqlQuery>();
    q->setSQL(sql);
    for (const auto &[nome, valor] : params)
        q->ParamByName(nome).setValue(valor);
    q->Open();
    return q;
}

// Start of the period as a timestamp. With fimDoDia as the other end, a period of the 10th to the
// 12th runs from 00:00:00.000 on the 10th to 23:59:59.999 on the 12th.
QVariant dia(const QDate &d) { return QDateTime(d, QTime(0, 0)); }
// The period as timestamps: the last day counts until its end.
QVariant fimDoDia(const QDate &d) { return QDateTime(d, QTime(23, 59, 59, 999)); }

QString s(const DataSet &q, const char *c) { return q.FieldByName(QString::fromLatin1(c)).AsString(); }
int i(const DataSet &q, const char *c) { return q.FieldByName(QString::fromLatin1(c)).AsInteger(); }
double f(const DataSet &q, const char *c) { return q.FieldByName(QString::fromLatin1(c)).AsFloat(); }
QDateTime dt(const DataSet &q, const char *c) { return q.FieldByName(QString::fromLatin1(c)).AsDateTime(); }

QString zeros(int n) { return QString(n, QLatin1Char('0')); }
QString espacos(int n) { return QString(n, QLatin1Char(' ')); }

QString soDigitos(const QString &v)
{
    // Keeps the ASCII digits alone: points, commas, bars and a minus sign all go, so "12.50"
    // becomes "1250".
    QString r;
    for (QChar c : v)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

// The four digits of a rate with two implied decimals (17 -> 1700).
QString parteAliquota(double aliquota) { return TRegistrosPAFECF::Valor(aliquota, 4); }

// A totaliser's rate as the reduction stored it ("1800", "18,00", "18"): four digits.
QString parteAliquotaTexto(const QString &t)
{
    // A separator, or at most two digits, means the text is a plain rate: "18,00" and "18" both go
    // through the number and give "1800", and "7,5" gives "0750". Longer runs of digits already
    // have the implied decimals, so "1800" is taken as it is.
    const QString d = soDigitos(t);
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('.')) || d.size() <= 2)
        return parteAliquota(t.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble());
    return TRegistrosPAFECF::Numero(d.left(4), 4);
}

} // namespace

// --- field kinds -------------------------------------------------------------------------------

QString TRegistrosPAFECF::Texto(const QString &v, int w) { return v.left(w).leftJustified(w, QLatin1Char(' ')); }

// Pads on the left and does not shorten: "123" at width 6 gives "000123", while a text longer than
// w comes out whole. Where a length may exceed the field, cut it first, as parteAliquotaTexto
// does.
QString TRegistrosPAFECF::Numero(const QString &v, int w) { return v.trimmed().rightJustified(w, QLatin1Char('0')); }

// Strips before padding, so "12.345" at width 8 gives "00012345", and a text without digits gives
// all zeros.
QString TRegistrosPAFECF::Digitos(const QString &v, int w) { return Numero(soDigitos(v), w); }

// Fixes two decimals and removes the point: 12.5 at width 12 becomes "12.50", then "1250", then
// "000000001250". A minus sign is lost on the way, so a record that needs the sign must write it
// separately.
QString TRegistrosPAFECF::Valor(double v, int w) { return Numero(soDigitos(QString::number(v, 'f', 2)), w); }

// As Valor but with three decimals: 1.5 at width 7 gives "0001500".
QString TRegistrosPAFECF::Quantidade(double v, int w) { return Numero(soDigitos(QString::number(v, 'f', 3)), w); }

QString TRegistrosPAFECF::Data(const QDateTime &v)
{
    // 30/12/1899 is day zero of Delphi-style dates, so that day and earlier ones count as no date.
    // Eight spaces then keep the following columns in place.
    return v.isValid() && v.date() > QDate(1899, 12, 30) ? v.toString(QStringLiteral("yyyyMMdd")) : espacos(8);
}

QString TRegistrosPAFECF::Hora(const QDateTime &v)
{
    return v.isValid() ? v.toString(QStringLiteral("HHmmss")) : espacos(6);
}

QString TRegistrosPAFECF::Marcado(const QString &v, int w, bool valido)
{
    return valido ? Texto(v, w) : v.left(w).leftJustified(w, QLatin1Char('?'));
}

QString TRegistrosPAFECF::NomeArquivoRegistros(const QString &pasta, const QString &codNacional, const QString &serial,
                                                const QDate &datai)
{
    // The folder is joined as it stands, so it must already end in a separator. A serial longer
    // than 14 characters keeps its last 14; code 12345 and the date 05/03/2024 give "012345", the
    // serial, "05032024" and ".TXT".
    const QString sr = serial.trimmed();
    return pasta + Numero(codNacional, 6) + (sr.size() > 14 ? sr.right(14) : sr) + datai.toString(QStringLiteral("ddMMyyyy"))
           + QStringLiteral(".TXT");
}

// --- sources ---------------------------------------------------------------------------------

void TRegistrosPAFECF::abreEmpresa()
{
    m_empresa = consulta(QStringLiteral("select * from empresa where id = :pID"), {{QStringLiteral("pID"), gIDEmpresa}});
}

void TRegistrosPAFECF::abreTecnicos() { m_tecnicos = consulta(QStringLiteral("select * from dados_tecnicos")); }

QStringList TRegistrosPAFECF::caixas()
{
    // The order by caixa fixes the order of the register blocks in R02 to R07.
    QStringList r;
    auto q = consulta(QStringLiteral("select caixa from dados_pdv order by caixa"));
    for (q->First(); !q->Eof(); q->Next())
        r << s(*q, "CAIXA");
    return r;
}

bool TRegistrosPAFECF::RetornaDadosImpressora(const QString &pCaixa)
{
    // Replaces the printer fields of m_paf, which letra, modeloDoSerial and the record methods
    // read afterwards. An unknown register returns false and leaves the fields of the previous
    // one. The cast gives the parameter a text type of its own, independent of the width of the
    // column.
    auto q = consulta(QStringLiteral("select * from dados_pdv where caixa = cast(:pCaixa as varchar(100))"),
                      {{QStringLiteral("pCaixa"), pCaixa}});
    if (q->IsEmpty())
        return false;
    m_paf.pLetraMFAds = s(*q, "LETRA_ADD");
    m_paf.pMarcaECF = s(*q, "MARCA_ECF");
    m_paf.pModeloECF = s(*q, "MODELO_ECF");
    m_paf.pTipoECF = s(*q, "TIPO_ECF");
    m_paf.pSerial = s(*q, "SERIAL_ECF");
    m_paf.pVersao = s(*q, "VERSAO_ECF");
    return true;
}

QString TRegistrosPAFECF::letra() const
{
    // Always one character, a space when no letter is stored, because the columns after it depend
    // on that width.
    const QString l = m_paf.pLetraMFAds.trimmed();
    return l.isEmpty() ? QStringLiteral(" ") : l.left(1);
}

QString TRegistrosPAFECF::modeloDoSerial(const QString &serial)
{
    auto q = consulta(QStringLiteral("select d.modelo_ecf from dados_pdv d where d.serial_ecf = cast(:pSerial as varchar(100))"),
                      {{QStringLiteral("pSerial"), serial.trimmed()}});
    // A serial that is not registered, or has a blank model, falls back to the model of the
    // register loaded last in m_paf.
    const QString m = q->IsEmpty() ? QString() : s(*q, "MODELO_ECF");
    return m.trimmed().isEmpty() ? m_paf.pModeloECF : m;
}

void TRegistrosPAFECF::grava(const QString &fNomeArquivo)
{
    QByteArray bytes;
    // Latin-1 uses a single byte for an accented letter, so the column widths counted in
    // characters also hold in bytes.
    QStringEncoder latin1(QStringConverter::Latin1);
    for (const QString &l : m_linhas)
        bytes += latin1.encode(l + QStringLiteral("\r\n"));
    // QSaveFile writes to a temporary file and puts it in place of the target on commit. A failure
    // before that raises the exception and leaves a file already there unchanged.
    QSaveFile out(fNomeArquivo);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Exception(QStringLiteral("Erro ao gravar o arquivo ") + fNomeArquivo + QStringLiteral(": ") + out.errorString());
}

// --- the registry file -------------------------------------------------------------------------

bool TRegistrosPAFECF::RegistrosECF(const QString &fNomeArquivo, const QDate &fDatai, const QDate &fDataf,
                                    bool ApenasProdMovto)
{
    // Lines of an earlier run are dropped first. The two queries opened next serve the record
    // methods below, U1 being the first to read m_empresa.
    m_linhas.clear();
    abreEmpresa();
    abreTecnicos();
    CriaRegistroU1();
    CriaRegistroA2(fDatai, fDataf);
    CriaRegistroP2(fDatai, fDataf, ApenasProdMovto);
    CriaRegistroE2(fDatai, fDataf, ApenasProdMovto);
    CriaRegistroE3();
    // The same method runs twice, first for the orders marked as DAV and then for those of model
    // 65, so the D2 and D3 lines of the two kinds form separate blocks.
    CriaRegistroDAV(fDatai, fDataf, false);
    CriaRegistroDAV(fDatai, fDataf, true);
    // B2 and C2 depend on gPosto, S2 and S3 on gRestaurante; without the flag the records are
    // absent, with no empty line in their place.
    if (m_paf.gPosto) {
        CriaRegistroB2(fDatai, fDataf);
        CriaRegistroC2(fDatai, fDataf);
    }
    if (m_paf.gRestaurante)
        CriaRegistroS2(fDatai, fDataf);
    CriaRegistroR01(fDatai, fDataf);
    CriaRegistroR02R03(fDatai, fDataf);
    CriaRegistroR04R05(fDatai, fDataf);
    CriaRegistroR06(fDatai, fDataf);
    CriaRegistroR07(fDatai, fDataf);
    grava(fNomeArquivo);
    return true;
}

void TRegistrosPAFECF::CriaRegistroU1()
{
    const SqlQuery &e = *m_empresa;
    // Columns: 2 + 14 + 14 + 14 + 50 = 94.
    escreve(QStringLiteral("U1") + Numero(s(e, "CNPJ_CPF"), 14) + Texto(s(e, "INSCRICAO_RG"), 14)
            + Texto(s(e, "INSC_MUNIC"), 14) + Texto(s(e, "RAZAO_SOCIAL"), 50));
}

void TRegistrosPAFECF::CriaRegistroA2(const QDate &pDatai, const QDate &pDataf)
{
    // The period is bound as plain dates here, not as the timestamps that dia and fimDoDia make
    // for the order queries.
    auto q = consulta(QStringLiteral("select * from paf_registro_a2 x where x.data_movimento between :pDatai and :pDataf "
                                     "order by x.data_movimento, x.cod_tipo, x.descricao"),
                      {{QStringLiteral("pDatai"), pDatai}, {QStringLiteral("pDataf"), pDataf}});
    for (q->First(); !q->Eof(); q->Next())
        escreve(QStringLiteral("A2") + Data(dt(*q, "DATA_MOVIMENTO"))
                + Marcado(s(*q, "DESCRICAO"), 25, VerificaMD5Registro(10, i(*q, "ID")))
                + QString::number(i(*q, "COD_TIPO")) + Valor(f(*q, "VALOR"), 12));
}

namespace {

// Products of P2 and E2: all of them, or those sold in the period (one row per item sold).
std::unique_ptr<SqlQuery> produtosDoPeriodo(const QDate &pDatai, const QDate &pDataf, bool ApenasProdMovto)
{
    if (!ApenasProdMovto)
        return consulta(QStringLiteral("select * from produtos order by id"));
    // Only confirmed orders of the company gIDEmpresa count, by their data_entrega. The rows
    // follow the order and item numbers of the sales, whereas the full list above follows the
    // product id.
    return consulta(QStringLiteral("select pr.* from pedido p join pedido_itens i on i.idpedido = p.id "
                                   "join produtos pr on pr.id = i.idproduto "
                                   "where p.confirmada = 'S' and p.idempresa = :pEmpresa "
                                   "and p.data_entrega between :pDatai and :pDataf order by p.id, i.num_item"),
                    {{QStringLiteral("pEmpresa"), gIDEmpresa}, {QStringLiteral("pDatai"), dia(pDatai)},
                     {QStringLiteral("pDataf"), fimDoDia(pDataf)}});
}

// The tax situation letter of a product (P2, D3); taxed at a rate for 2, 4 and any other value.
QChar situacaoTributaria(int tributacao)
{
    switch (tributacao) {
    case 0: return QLatin1Char('I');
    case 1: return QLatin1Char('F');
    case 3: return QLatin1Char('N');
    default: return QLatin1Char('T');
    }
}

} // namespace

void TRegistrosPAFECF::CriaRegistroP2(const QDate &pDatai, const QDate &pDataf, bool ApenasProdMovto)
{
    const QString cnpj = Texto(s(*m_empresa, "CNPJ_CPF"), 14);
    auto q = produtosDoPeriodo(pDatai, pDataf, ApenasProdMovto);
    for (q->First(); !q->Eof(); q->Next()) {
        const QChar st = situacaoTributaria(i(*q, "TRIBUTACAO"));
        // The rate is written for 'T' alone: a product taxed at 18 ends in "TTT1800" before the
        // price, an exempt one in "TTI0000". The zeros keep the price in the same columns.
        escreve(QStringLiteral("P2") + cnpj + Texto(s(*q, "EAN13"), 14) + Texto(s(*q, "DESCRICAO"), 50)
                + Marcado(s(*q, "UNIDADE"), 6, VerificaMD5Registro(3, i(*q, "ID"))) + QStringLiteral("TT") + st
                + (st == QLatin1Char('T') ? Valor(f(*q, "ALIQUOTA_ICMS"), 4) : zeros(4)) + Valor(f(*q, "PRECO_VENDA"), 12));
    }
}

void TRegistrosPAFECF::CriaRegistroE2(const QDate &pDatai, const QDate &pDataf, bool ApenasProdMovto)
{
    const QString cnpj = Texto(s(*m_empresa, "CNPJ_CPF"), 14);
    // Writes the E2 line of one product and is shared by the two sources below, so both give the
    // same layout. The cursor p must stand on a row of produtos.
    auto e2 = [&](const SqlQuery &p) {
        // The quantity the stock row holds now (the day's snapshot column is not kept up).
        auto est = consulta(QStringLiteral("select quantidade from estoque where idproduto = :pID and idempresa = :pEmpresa "
                                           "and quantidade is not null"),
                            {{QStringLiteral("pID"), i(p, "ID")}, {QStringLiteral("pEmpresa"), gIDEmpresa}});
        // The ESTOQUE column of the product is used only when the company has no stock row with a
        // quantity.
        const double estoque = est->IsEmpty() ? f(p, "ESTOQUE") : f(*est, "QUANTIDADE");
        // Quantidade loses the sign, so it takes a column of its own: -2.5 is written as "-" and
        // "000002500".
        escreve(QStringLiteral("E2") + cnpj + Texto(s(p, "EAN13"), 14) + Texto(s(p, "DESCRICAO"), 50)
                + Marcado(s(p, "UNIDADE"), 6, VerificaMD5Registro(3, i(p, "ID")))
                + (estoque > 0 ? QStringLiteral("+") : QStringLiteral("-")) + Quantidade(qAbs(estoque), 9));
    };
    // An open, non-empty stock list decides the products by itself, and then neither the period
    // nor ApenasProdMovto is looked at. Its entries are read again from produtos, and an id no
    // longer found there is skipped. The cursor of the shared dataset is moved by this loop.
    ClientDataSet *lista = DmAuxiliar ? &DmAuxiliar->CdsListaEstoque : nullptr;
    if (lista && lista->Active() && !lista->IsEmpty()) {
        for (lista->First(); !lista->Eof(); lista->Next()) {
            auto p = consulta(QStringLiteral("select * from produtos where id = :pID"),
                              {{QStringLiteral("pID"), i(*lista, "IDPRODUTO")}});
            if (!p->IsEmpty())
                e2(*p);
        }
        return;
    }
    auto q = produtosDoPeriodo(pDatai, pDataf, ApenasProdMovto);
    for (q->First(); !q->Eof(); q->Next())
        e2(*q);
}

void TRegistrosPAFECF::CriaRegistroE3()
{
    auto q = consulta(QStringLiteral("select * from dados_pdv where caixa = cast(:pCaixa as varchar(100))"),
                      {{QStringLiteral("pCaixa"), m_paf.gCaixa}});
    // Without a dados_pdv row for gCaixa the file has no E3 line.
    if (q->IsEmpty())
        return;
    // Opened again so that the stock date and time written below are those stored at this moment.
    abreTecnicos();
    const QString l = s(*q, "LETRA_ADD").trimmed();
    escreve(QStringLiteral("E3") + Texto(s(*q, "SERIAL_ECF"), 20) + (l.isEmpty() ? QStringLiteral(" ") : l.left(1))
            + Texto(s(*q, "TIPO_ECF"), 7) + Texto(s(*q, "MARCA_ECF"), 20) + Texto(s(*q, "MODELO_ECF"), 20)
            + Data(dt(*m_tecnicos, "DATA_ESTOQUE")) + Hora(dt(*m_tecnicos, "HORA_ESTOQUE")));
}

void TRegistrosPAFECF::CriaRegistroDAV(const QDate &pDatai, const QDate &pDataf, bool nfce)
{
    const QString numero = nfce ? QStringLiteral("numero_doc") : QStringLiteral("numdav");
    // %1 is the column with the document number and %2 the filter of the kind: numero_doc with
    // modelo '65' for NFC-e, numdav with dav 'S' otherwise. Both are literals chosen here; the
    // period goes in as parameters. Cancelled and unconfirmed orders, and those without a document
    // number, are left out.
    const QString sql = QStringLiteral("select pedido.id,pedido.pedido_num,pedido.data_pedido,pedido.valor_total,pedido.coo,"
                                       "pedido.%1 as documento,pedido.cliente,pedido.cnpjcpf from pedido "
                                       "where pedido.data_pedido between :pdatai and :pdataf "
                                       "and pedido.confirmada = 'S' and pedido.cancelado = 'N' and %2 "
                                       "and (pedido.%1 is not null and pedido.%1 <> '') order by pedido.%1")
                            .arg(numero, nfce ? QStringLiteral("pedido.modelo = '65'") : QStringLiteral("pedido.dav = 'S'"));
    // For NFC-e the printer data is loaded before the query, so m_paf changes even when no order
    // is found; for DAV it is loaded further down, once there are rows.
    if (nfce)
        RetornaDadosImpressora(m_paf.gCaixa);
    auto q = consulta(sql, {{QStringLiteral("pdatai"), dia(pDatai)}, {QStringLiteral("pdataf"), fimDoDia(pDataf)}});
    if (q->IsEmpty())
        return;
    if (!nfce)
        RetornaDadosImpressora(m_paf.gCaixa);
    const QString cnpj = Numero(s(*m_empresa, "CNPJ_CPF"), 14);
    for (q->First(); !q->Eof(); q->Next()) {
        const int coo = i(*q, "COO");
        const QString modelo = Marcado(m_paf.pModeloECF, 20, VerificaMD5Registro(0, i(*q, "ID")));
        // Both forms fill 13 columns: document 123 is "000123" and seven spaces for NFC-e,
        // "0000000123" and three spaces for a DAV.
        const QString doc = nfce ? Texto(Numero(s(*q, "DOCUMENTO"), 6), 13) : Numero(s(*q, "DOCUMENTO"), 10) + espacos(3);
        QString l = QStringLiteral("D2") + cnpj;
        // Without a COO there is no printer to name. The 68 spaces stand for serial, letter, type,
        // brand and model, and the nine zeros for the number, so both branches add 77 columns.
        if (coo < 1)
            l += espacos(20 + 1 + 7 + 20 + 20) + zeros(9);
        else
            l += Texto(nfce ? m_paf.pSerial : m_paf.gSerial, 20) + (nfce ? letra() : QStringLiteral(" "))
                 + Texto(m_paf.pTipoECF, 7) + Texto(m_paf.pMarcaECF, 20) + modelo
                 + (nfce ? Numero(QString::number(coo), 9) : zeros(9));
        // The COO has two possible places. NFC-e has it in the printer block above and zeros here;
        // a DAV has zeros there and the COO with its register number here.
        l += doc + Data(dt(*q, "DATA_PEDIDO")) + Texto(nfce ? QStringLiteral("DANFE NFC-e") : QStringLiteral("PEDIDO"), 30)
             + Valor(f(*q, "VALOR_TOTAL"), 8)
             + (coo >= 1 && !nfce ? Numero(QString::number(coo), 9) : zeros(9))
             + (coo >= 1 && !nfce ? Numero(m_paf.gCaixa, 3) : zeros(3)) + Texto(s(*q, "CLIENTE"), 40)
             + Numero(s(*q, "CNPJCPF"), 14);
        escreve(l);
    }
    // A second pass over the same rows, because all the D2 lines of the kind come before their D3
    // lines.
    for (q->First(); !q->Eof(); q->Next()) {
        const int id = i(*q, "ID");
        // The left join keeps an item whose product row is gone; an inner join would drop it from
        // the file while its D2 total still counted it.
        auto it = consulta(QStringLiteral("select i.*, p.unidade as unidade_produto, p.tributacao, p.aliquota_icms "
                                          "from pedido_itens i left join produtos p on p.id = i.idproduto "
                                          "where i.idpedido = :pID order by i.num_item"),
                           {{QStringLiteral("pID"), id}});
        for (it->First(); !it->Eof(); it->Next()) {
            const QChar st = situacaoTributaria(i(*it, "TRIBUTACAO"));
            // Items are checked by order id and item id together, and just for DAV; an NFC-e
            // description is padded with spaces without a check.
            const QString descricao = nfce ? Texto(s(*it, "DESCRICAO"), 100)
                                           : Marcado(s(*it, "DESCRICAO"), 100, VerificaMD5Registro(1, id, i(*it, "ID")));
            escreve(QStringLiteral("D3") + Numero(s(*q, "DOCUMENTO"), 13) + Data(dt(*q, "DATA_PEDIDO"))
                    + Numero(QString::number(i(*it, "NUM_ITEM")), 3) + Texto(Numero(s(*it, "EAN13"), 6), 14) + descricao
                    + Quantidade(f(*it, "QUANTIDADE"), 7) + Texto(s(*it, "UNIDADE_PRODUTO"), 3) + Valor(f(*it, "VALOR"), 8)
                    + Valor(f(*it, "DESCONTO"), 8) + Valor(f(*it, "ACRESCIMO"), 8) + Valor(f(*it, "VALOR_TOTAL"), 14) + st
                    + (st == QLatin1Char('T') ? Valor(f(*it, "ALIQUOTA_ICMS"), 4) : zeros(4)) + s(*it, "CANCELADO")
                    + QStringLiteral("32"));
        }
    }
}

void TRegistrosPAFECF::CriaRegistroB2(const QDate &pDatai, const QDate &pDataf)
{
    const QString cnpj = Digitos(s(*m_empresa, "CNPJ_CPF"), 14);
    auto q = consulta(QStringLiteral("select bo.bomba_numero,bi.bico_concentrador, p.data,p.hora,p.motivo,p.cnpj,p.cpf,"
                                     "p.num_lacre_out,p.num_lacre_in,p.encerrante_out,p.encerrante_in "
                                     "from placas_abastec p, bombas_abastec bo, bicos_abastec bi "
                                     "where p.id_bico = bi.id and bi.id_bomba = bo.id "
                                     "and p.data between :pDatai and :pDataf order by p.data, p.hora"),
                      {{QStringLiteral("pDatai"), dia(pDatai)}, {QStringLiteral("pDataf"), fimDoDia(pDataf)}});
    // MOTIVO is cut to 49 characters and padded to 50, so its last column is a space. An empty
    // CNPJ or CPF becomes zeros through Digitos.
    for (q->First(); !q->Eof(); q->Next())
        escreve(QStringLiteral("B2") + cnpj + Texto(s(*q, "BOMBA_NUMERO"), 3) + Texto(s(*q, "BICO_CONCENTRADOR"), 3)
                + Data(dt(*q, "DATA")) + Hora(dt(*q, "HORA")) + Texto(s(*q, "MOTIVO").left(49), 50)
                + Digitos(s(*q, "CNPJ"), 14) + Digitos(s(*q, "CPF"), 11) + Texto(s(*q, "NUM_LACRE_OUT"), 15)
                + Texto(s(*q, "NUM_LACRE_IN"), 15) + Quantidade(f(*q, "ENCERRANTE_OUT"), 15)
                + Quantidade(f(*q, "ENCERRANTE_IN"), 15));
}

void TRegistrosPAFECF::CriaRegistroC2(const QDate &pDatai, const QDate &pDataf)
{
    const QString cnpj = Digitos(s(*m_empresa, "CNPJ_CPF"), 14);
    // The outer joins keep a fuelling whose nozzle, tank or pump is not registered. The period is
    // tested on data_abast, the date also written in the line.
    auto q = consulta(QStringLiteral("select a.id,a.idproduto,t.tanque_numero,bo.bomba_numero,bi.bico_concentrador,a.descricao,"
                                     "a.data,a.notafiscal_num,a.hora,a.encerrante,a.litros,a.status_abastec,a.numserieecf,"
                                     "a.data_emissao,a.hora_emissao,a.coo_cupom,a.data_abast,a.hora_abastec "
                                     "from abastecimentos a "
                                     "left outer join bicos_abastec bi on bi.bico_concentrador = a.num_bico "
                                     "left outer join tanques_abastec t on bi.id_tanque = t.id "
                                     "left outer join bombas_abastec bo on bi.id_bomba = bo.id "
                                     "where a.data_abast >= :pDatai and a.data_abast <= :pDataf order by a.id"),
                      {{QStringLiteral("pDatai"), dia(pDatai)}, {QStringLiteral("pDataf"), fimDoDia(pDataf)}});
    // Indexed by STATUS_ABASTEC minus 1, so 1 is PENDENTE and 4 is EMITIDO CF. The range test
    // where it is used protects the index, and any other status leaves ten spaces.
    static const char *const status[] = {"PENDENTE", "AFERICAO", "EMITIDO NF", "EMITIDO CF"};
    for (q->First(); !q->Eof(); q->Next()) {
        const int st = i(*q, "STATUS_ABASTEC");
        // Only status 4 has a coupon; for the others its serial, date and time are spaces and its
        // COO zeros.
        const bool cupom = st == 4;
        const QString desc = Marcado(s(*q, "DESCRICAO"), 20, VerificaMD5Registro(9, i(*q, "ID")));
        const QString nf = s(*q, "NOTAFISCAL_NUM").trimmed();
        // Two digits and a space: 7 is written "07 ".
        const auto numero2 = [&](const char *c) { return Texto(Numero(QString::number(i(*q, c)), 2), 3); };
        // The opening meter reading is worked out, not stored: a closing reading of 1050 with 50
        // litres gives 1000, written "000000001000000". The description is marked at 20
        // characters, then cut to 19 with a space after it, so a '?' can reach column 19 at most.
        escreve(QStringLiteral("C2") + cnpj + Texto(QString::number(i(*q, "IDPRODUTO")), 15) + numero2("TANQUE_NUMERO")
                + numero2("BOMBA_NUMERO") + numero2("BICO_CONCENTRADOR") + Texto(desc.left(19), 20)
                + Data(dt(*q, "DATA_ABAST")) + Hora(dt(*q, "HORA_ABASTEC"))
                + Quantidade(f(*q, "ENCERRANTE") - f(*q, "LITROS"), 15) + Quantidade(f(*q, "ENCERRANTE"), 15)
                + Texto(st >= 1 && st <= 4 ? QString::fromLatin1(status[st - 1]) : QString(), 10)
                + (cupom ? Texto(s(*q, "NUMSERIEECF"), 20) : espacos(20))
                + (cupom ? Data(dt(*q, "DATA_EMISSAO")) : espacos(8)) + (cupom ? Hora(dt(*q, "HORA_EMISSAO")) : espacos(6))
                + (cupom ? Numero(QString::number(i(*q, "COO_CUPOM")), 9) : zeros(9))
                + (nf.isEmpty() ? zeros(6) : Numero(QString::number(nf.toLongLong()), 6)) + Quantidade(f(*q, "LITROS"), 10));
    }
}

void TRegistrosPAFECF::CriaRegistroS2(const QDate &pDatai, const QDate &pDataf)
{
    const QString cnpj = Texto(s(*m_empresa, "CNPJ_CPF"), 14);
    auto q = consulta(QStringLiteral("select distinct m.id,m.data,m.hora,m.status,m.valor,m.cer_conferencia,m.numero_mesa,m.coo "
                                     "from mesas_abertas m where m.data >= :pDatai and m.data <= :pDataf and m.status = 0 "
                                     "order by m.data, m.hora, m.id"),
                      {{QStringLiteral("pDatai"), dia(pDatai)}, {QStringLiteral("pDataf"), fimDoDia(pDataf)}});
    // The printer is asked for its serial when the first table with a COO appears, and the answer
    // is kept for the rest. A list without COOs does not touch the printer, and without a VURiECF
    // object the serial stays blank.
    QString serial;
    for (q->First(); !q->Eof(); q->Next()) {
        const int coo = i(*q, "COO");
        if (coo >= 1 && serial.isEmpty() && m_paf.VURiECF)
            serial = m_paf.VURiECF->NumSerie();
        escreve(QStringLiteral("S2") + cnpj + Data(dt(*q, "DATA")) + Hora(dt(*q, "HORA")) + Digitos(s(*q, "NUMERO_MESA"), 13)
                + Valor(f(*q, "VALOR"), 13) + (coo >= 1 ? Numero(QString::number(coo), 9) : espacos(9))
                + (coo >= 1 ? Texto(serial, 20) : espacos(20)));
    }
    // Goes through the tables again, so all the S2 lines come before the S3 lines. The table's
    // date, time and number are repeated on its items and link the two records.
    for (q->First(); !q->Eof(); q->Next()) {
        auto it = consulta(QStringLiteral("select p.ean13,p.descricao,i.quant,p.unidade,i.preco_unit "
                                          "from mesas_itens i, produtos p where p.id = i.id_produto and i.id_mesa = :pID"),
                           {{QStringLiteral("pID"), i(*q, "ID")}});
        for (it->First(); !it->Eof(); it->Next())
            escreve(QStringLiteral("S3") + cnpj + Data(dt(*q, "DATA")) + Hora(dt(*q, "HORA"))
                    + Digitos(s(*q, "NUMERO_MESA"), 13) + Texto(s(*it, "EAN13"), 14) + Texto(s(*it, "DESCRICAO"), 100)
                    + Quantidade(f(*it, "QUANT"), 7) + Texto(s(*it, "UNIDADE"), 3) + Valor(f(*it, "PRECO_UNIT"), 8)
                    + QStringLiteral("32"));
    }
}

void TRegistrosPAFECF::CriaRegistroR01(const QDate &pDatai, const QDate &pDataf)
{
    abreTecnicos();
    const SqlQuery &t = *m_tecnicos;
    const SqlQuery &e = *m_empresa;
    // Checked once; the one result marks the model field on the line of every register.
    const bool tecnicosValidos = VerificaMD5Registro(4, 0);
    auto q = consulta(QStringLiteral("select * from dados_pdv order by caixa"));
    for (q->First(); !q->Eof(); q->Next()) {
        const QString l = s(*q, "LETRA_ADD").trimmed();
        const QDateTime dataSB = dt(*q, "DATA_SB");
        // Decides the time as well as the date: without a usable DATA_SB both are blank, even if
        // HORA_SB has a value.
        const bool temData = dataSB.isValid() && dataSB.date() > QDate(1899, 12, 30);
        // One line per register, with the company, the technical data and the period repeated on
        // each. The last field keeps digits alone, so a version "02.05" is written "0205".
        escreve(QStringLiteral("R01") + Texto(s(*q, "SERIAL_ECF"), 20) + (l.isEmpty() ? QStringLiteral(" ") : l.left(1))
                + Texto(s(*q, "TIPO_ECF"), 7) + Texto(s(*q, "MARCA_ECF"), 20)
                + Marcado(s(*q, "MODELO_ECF"), 20, tecnicosValidos) + Texto(s(*q, "VERSAO_ECF"), 10)
                + (temData ? Data(dataSB) : espacos(8)) + (temData && !q->FieldByName(QStringLiteral("HORA_SB")).IsNull()
                                                                ? Hora(dt(*q, "HORA_SB"))
                                                                : espacos(6))
                + Texto(s(*q, "CAIXA"), 3) + Numero(s(e, "CNPJ_CPF"), 14) + Texto(s(e, "INSCRICAO_RG"), 14)
                + Numero(s(t, "CNPJ"), 14) + Numero(s(t, "INSCEST"), 14) + Numero(s(t, "INSCMUN"), 14)
                + Texto(s(t, "EMPRESA"), 40) + Texto(s(t, "DENOMINACAO"), 40) + Texto(s(t, "VERSAO"), 10)
                + Texto(s(t, "MD5"), 32) + Data(QDateTime(pDatai, QTime(0, 0))) + Data(QDateTime(pDataf, QTime(0, 0)))
                + Texto(soDigitos(s(t, "VERSAO_ERPAFECF")), 4));
    }
}

namespace {

std::unique_ptr<SqlQuery> reducoes(const QDate &pDatai, const QDate &pDataf, const QString &caixa)
{
    // R02 and R03 both read the reductions through this query, so their lines follow the same
    // order. The id settles ties between rows with equal date and counter.
    return consulta(QStringLiteral("select * from registro60m where data_movimento between :pDatai and :pDataf "
                                   "and caixa = cast(:pCaixa as varchar(100)) order by data_movimento, contador_reducao, id"),
                    {{QStringLiteral("pDatai"), dia(pDatai)}, {QStringLiteral("pDataf"), fimDoDia(pDataf)},
                     {QStringLiteral("pCaixa"), caixa}});
}

// The partial totalisers' codes as the layout's table names them: a taxed rate "xxTnnnn"; the
// substitution, exempt and not-taxed totals of ICMS "F1", "I1", "N1" (one of each kept per Z), as
// in the EFD's C420 and in R05.
QString codigoTotalizadorR03(const QString &st, int p)
{
    // Every code has seven characters. "N" gives "N1" and five spaces, "DESC" gives "DT" and five
    // spaces, and a rate "18,00" in third place gives "03T1800". Anything not named in the tests
    // ends as a rate.
    const QString pos = TRegistrosPAFECF::Numero(QString::number(p), 2);
    if (st == QLatin1String("N") || st == QLatin1String("F") || st == QLatin1String("I"))
        return st + QStringLiteral("1") + espacos(5);
    const QString u = st.trimmed().toUpper();
    if (u == QLatin1String("DESC"))
        return QStringLiteral("DT     ");
    if (u == QLatin1String("ACRE") || u == QLatin1String("AT"))
        return QStringLiteral("AT     ");
    if (u == QLatin1String("CANC"))
        return QStringLiteral("Can-T  ");
    if (u == QLatin1String("OPNF"))
        return QStringLiteral("OPNF   ");
    return pos + QLatin1Char('T') + parteAliquotaTexto(st);
}

} // namespace

void TRegistrosPAFECF::CriaRegistroR02R03(const QDate &pDatai, const QDate &pDataf)
{
    const QStringList cx = caixas();
    for (const QString &c : cx) {
        // Must come before the lines of this register, since letra and the fallback in
        // modeloDoSerial read what it loads.
        RetornaDadosImpressora(c);
        auto z = reducoes(pDatai, pDataf, c);
        for (z->First(); !z->Eof(); z->Next())
            escreve(QStringLiteral("R02") + Texto(s(*z, "SERIAECF"), 20) + letra()
                    + Marcado(modeloDoSerial(s(*z, "SERIAECF")), 20, VerificaMD5Registro(5, i(*z, "ID")))
                    + QStringLiteral("01") + Numero(QString::number(i(*z, "CONTADOR_REDUCAO")), 6)
                    + Numero(QString::number(i(*z, "COO_FINAL")), 9) + Numero(QString::number(i(*z, "CONTADOR_REINICIO")), 6)
                    + Data(dt(*z, "DATA_MOVIMENTO")) + Data(dt(*z, "DATA_EMISSAO")) + Hora(dt(*z, "HORA_EMISSAO"))
                    + Valor(f(*z, "VENDA_BRUTA"), 14) + QStringLiteral("N"));
    }
    // The registers are gone through again so that the R02 lines of all of them come before the
    // first R03.
    for (const QString &c : cx) {
        RetornaDadosImpressora(c);
        auto z = reducoes(pDatai, pDataf, c);
        for (z->First(); !z->Eof(); z->Next()) {
            const int id = i(*z, "ID");
            auto a = consulta(QStringLiteral("select * from registro60a where id_reg60m = :pID order by id"),
                              {{QStringLiteral("pID"), id}});
            // Counts every totaliser of the reduction, also those whose code does not show a
            // position, and starts again for the next one. A rate that follows two other
            // totalisers is therefore number 03.
            int p = 0;
            for (a->First(); !a->Eof(); a->Next())
                escreve(QStringLiteral("R03") + Texto(s(*a, "SERIAECF"), 20) + letra()
                        + Marcado(modeloDoSerial(s(*a, "SERIAECF")), 20, VerificaMD5Registro(6, id, i(*a, "ID")))
                        + QStringLiteral("01") + Numero(QString::number(i(*z, "CONTADOR_REDUCAO")), 6)
                        + codigoTotalizadorR03(s(*a, "ALIQUOTA_TRIB"), ++p) + Valor(f(*a, "TOTALIZADOR"), 13));
        }
    }
}

namespace {

// The register's coupons of the period (COO given, not NFC-e), by order number.
std::unique_ptr<SqlQuery> cuponsDoCaixa(const QDate &pDatai, const QDate &pDataf, const QString &caixa)
{
    // The coalesce matters: a null modelo compared with '65' is neither true nor false in SQL, and
    // the coupon would be lost. R04 and R07 share this selection, and the item query of R05
    // repeats its conditions.
    return consulta(QStringLiteral("select * from pedido where data_entrega between :pDatai and :pDataf and coo > 0 "
                                   "and coalesce(modelo, '') <> '65' and caixa = cast(:pCaixa as varchar(100)) "
                                   "order by pedido_num, id"),
                    {{QStringLiteral("pDatai"), dia(pDatai)}, {QStringLiteral("pDataf"), fimDoDia(pDataf)},
                     {QStringLiteral("pCaixa"), caixa}});
}

} // namespace

void TRegistrosPAFECF::CriaRegistroR04R05(const QDate &pDatai, const QDate &pDataf)
{
    const QStringList cx = caixas();
    for (const QString &c : cx) {
        RetornaDadosImpressora(c);
        auto q = cuponsDoCaixa(pDatai, pDataf, c);
        for (q->First(); !q->Eof(); q->Next()) {
            const double desconto = f(*q, "DESCONTO"), acrescimo = f(*q, "ACRESCIMO");
            // A document of eleven ones is treated as no identified customer, so the name is
            // written as spaces and the number as zeros.
            const bool padrao = s(*q, "CNPJCPF").remove(QLatin1Char(' ')) == QLatin1String("11111111111");
            // The letter after each amount is "V" when the amount is above zero. The later letter
            // tells which applies, and the discount wins if both are present: a discount of 5
            // gives "V", a space for the surcharge, then "D".
            escreve(QStringLiteral("R04") + Texto(m_paf.pSerial, 20) + letra()
                    + Marcado(m_paf.pModeloECF, 20, VerificaMD5Registro(0, i(*q, "ID"))) + QStringLiteral("01")
                    + Numero(QString::number(i(*q, "CCF")), 9) + Numero(QString::number(i(*q, "COO")), 9)
                    + Data(dt(*q, "DATA_ENTREGA")) + Valor(f(*q, "VALOR"), 14) + Valor(desconto, 13)
                    + (desconto > 0 ? QStringLiteral("V") : QStringLiteral(" ")) + Valor(acrescimo, 13)
                    + (acrescimo > 0 ? QStringLiteral("V") : QStringLiteral(" ")) + Valor(f(*q, "VALOR_TOTAL"), 14)
                    + s(*q, "CANCELADO") + zeros(13)
                    + (desconto > 0 ? QStringLiteral("D") : acrescimo > 0 ? QStringLiteral("A") : QStringLiteral(" "))
                    + (padrao ? espacos(40) : Texto(s(*q, "CLIENTE"), 40))
                    + (padrao ? zeros(14) : Numero(s(*q, "CNPJCPF"), 14)));
        }
    }
    TDmAuxiliar auxLocal;
    // Uses the program's own data module when there is one and a private instance otherwise, so
    // the method also works without that global.
    TDmAuxiliar &aux = DmAuxiliar ? *DmAuxiliar : auxLocal;
    if (aux.AbreDadosReg61R4(pDatai, pDataf))
        for (aux.CdsGeral.First(); !aux.CdsGeral.Eof(); aux.CdsGeral.Next()) {
            const SqlQuery &g = aux.CdsGeral;
            // No printer is involved: the 41 spaces cover serial, letter and model, the order
            // number takes the columns of the CCF, and zeros take those of the COO.
            escreve(QStringLiteral("R04") + espacos(41) + QStringLiteral("00") + Numero(s(g, "NUM_ORDEM"), 9) + zeros(9)
                    + Data(dt(g, "DATA_EMISSAO")) + Valor(f(g, "VALOR"), 14) + zeros(13) + QStringLiteral(" ") + zeros(13)
                    + QStringLiteral(" ") + Valor(f(g, "VALOR"), 14) + QStringLiteral("S") + zeros(13) + QStringLiteral(" ")
                    + Texto(s(g, "NOME"), 40) + Texto(s(g, "CNPJ_CPF"), 14));
        }
    // Closed whether or not rows were found, because the same dataset is opened again for R05
    // further down.
    aux.CdsGeral.Close();

    // The printer's rates: index by rate.
    std::map<qint64, QString> indices;
    {
        ClientDataSet tab;
        tab.addFieldDef(QStringLiteral("TOTALIZADOR"), ftString, 2);
        tab.addFieldDef(QStringLiteral("ALIQUOTA"), ftFloat);
        tab.CreateDataSet();
        // Without the printer the rates keep the index "00": the file is still written.
        try {
            // Keys are hundredths of a percent rounded to whole numbers, 17.5 becoming 1750, so a
            // small floating-point difference does not stop a rate from matching. If the printer
            // lists a rate twice, emplace keeps the first index.
            if (m_paf.RetornaIndiceAliquota(tab))
                for (tab.First(); !tab.Eof(); tab.Next())
                    indices.emplace(qRound64(f(tab, "ALIQUOTA") * 100), s(tab, "TOTALIZADOR"));
        } catch (const EAbort &) {
            // An abort and a database error must end the file, so they are passed on before the
            // general handler can swallow them. Other standard exceptions leave the map with what
            // it had received.
            throw;
        } catch (const EDatabaseError &) {
            throw;
        } catch (const std::exception &) {
        }
    }
    // With index "03" a rate of 18 gives "03T1800"; a rate the printer does not list gives
    // "00T1800".
    const auto codigoAliquota = [&](double aliquota, QChar tipo) {
        const auto it = indices.find(qRound64(aliquota * 100));
        return (it == indices.end() ? QStringLiteral("00") : it->second) + tipo + parteAliquota(aliquota);
    };
    // Cancellation is looked at first: any value but "N" gives "Can-T" whatever the tax.
    // Tributacao 4 takes the letter S, and 2 and unknown values take T. Each result has seven
    // characters.
    const auto codigoItem = [&](const QString &cancelado, int tributacao, double aliquota) {
        if (cancelado.trimmed() != QLatin1String("N"))
            return QStringLiteral("Can-T  ");
        switch (tributacao) {
        case 0: return QStringLiteral("I1     ");
        case 1: return QStringLiteral("F1     ");
        case 3: return QStringLiteral("N1     ");
        case 4: return codigoAliquota(aliquota, QLatin1Char('S'));
        default: return codigoAliquota(aliquota, QLatin1Char('T'));
        }
    };
    for (const QString &c : cx) {
        RetornaDadosImpressora(c);
        // The filter repeats that of cuponsDoCaixa, so the items belong to the coupons written as
        // R04. A change to one must be made in the other. The left join keeps items without a
        // product row.
        auto q = consulta(QStringLiteral("select i.*, p.coo as coo_1, p.ccf as ccf_1, pr.unidade as unidade_produto, "
                                         "pr.tributacao, pr.aliquota_icms as aliquota_produto "
                                         "from pedido p join pedido_itens i on i.idpedido = p.id "
                                         "left join produtos pr on pr.id = i.idproduto "
                                         "where p.data_entrega between :pDatai and :pDataf and p.coo > 0 "
                                         "and coalesce(p.modelo, '') <> '65' and p.caixa = cast(:pCaixa as varchar(100)) "
                                         "order by p.pedido_num, p.id, i.num_item"),
                          {{QStringLiteral("pDatai"), dia(pDatai)}, {QStringLiteral("pDataf"), fimDoDia(pDataf)},
                           {QStringLiteral("pCaixa"), c}});
        for (q->First(); !q->Eof(); q->Next())
            escreve(QStringLiteral("R05") + Texto(m_paf.pSerial, 20) + letra()
                    + Marcado(m_paf.pModeloECF, 20, VerificaMD5Registro(1, i(*q, "IDPEDIDO"), i(*q, "ID")))
                    + QStringLiteral("01") + Numero(QString::number(i(*q, "COO_1")), 9)
                    + Numero(QString::number(i(*q, "CCF_1")), 9) + Numero(QString::number(i(*q, "NUM_ITEM")), 3)
                    + Texto(s(*q, "EAN13"), 14) + Texto(s(*q, "DESCRICAO"), 100) + Quantidade(f(*q, "QUANTIDADE"), 7)
                    + Texto(s(*q, "UNIDADE_PRODUTO"), 3) + Valor(f(*q, "VALOR"), 8) + Valor(f(*q, "DESCONTO"), 8)
                    + Valor(f(*q, "ACRESCIMO"), 8) + Valor(f(*q, "VALOR_TOTAL"), 14)
                    + codigoItem(s(*q, "CANCELADO"), i(*q, "TRIBUTACAO"), f(*q, "ALIQUOTA_PRODUTO")) + s(*q, "CANCELADO")
                    + zeros(7) + zeros(13) + zeros(13) + QStringLiteral("TT32"));
    }
    if (aux.AbreDadosReg61R5(pDatai, pDataf)) {
        QString ordemAnterior;
        int item = 0;
        for (aux.CdsGeral.First(); !aux.CdsGeral.Eof(); aux.CdsGeral.Next()) {
            const SqlQuery &g = aux.CdsGeral;
            const QString ordem = s(g, "NUM_ORDEM");
            // Numbers the items within an order: rows of orders 5, 5, 6 get 1, 2, 1. It relies on
            // the rows of an order standing together.
            item = ordem == ordemAnterior ? item + 1 : 1;
            ordemAnterior = ordem;
            const QString cst = s(g, "CST").trimmed();
            // The last two digits hold the tax situation and the first the origin, so "060" and
            // "60" both lead to F1. Codes other than 40, 60 and 41 are written as a taxed rate.
            const QString cst2 = cst.right(2);
            const QString codigo = cst2 == QLatin1String("40")   ? QStringLiteral("I1     ")
                                   : cst2 == QLatin1String("60") ? QStringLiteral("F1     ")
                                   : cst2 == QLatin1String("41") ? QStringLiteral("N1     ")
                                                                 : codigoAliquota(f(g, "ALIQ_ICMS"), QLatin1Char('T'));
            // The COO comes before the CCF in R05, the reverse of R04, so here the zeros come
            // first and the order number second; it lands in the CCF field in both records.
            escreve(QStringLiteral("R05") + espacos(41) + QStringLiteral("00") + zeros(9) + Numero(ordem, 9)
                    + Numero(QString::number(item), 3) + Texto(QString::number(i(g, "IDPRODUTO")), 14)
                    + Texto(s(g, "DESCRICAO"), 100) + Quantidade(f(g, "QUANTIDADE"), 7) + Texto(s(g, "UNIDADE").trimmed(), 3)
                    + Valor(f(g, "VALOR"), 8) + zeros(8) + zeros(8) + Valor(f(g, "TOTAL"), 14) + codigo + QStringLiteral("N")
                    + zeros(7) + zeros(13) + zeros(13) + QStringLiteral("TT32"));
        }
    }
    aux.CdsGeral.Close();
}

void TRegistrosPAFECF::CriaRegistroR06(const QDate &pDatai, const QDate &pDataf)
{
    for (const QString &c : caixas()) {
        RetornaDadosImpressora(c);
        auto q = consulta(QStringLiteral("select * from controledocecf where data between :pDatai and :pDataf "
                                         "and caixa = cast(:pCaixa as varchar(100)) order by data, hora, id"),
                          {{QStringLiteral("pDatai"), dia(pDatai)}, {QStringLiteral("pDataf"), fimDoDia(pDataf)},
                           {QStringLiteral("pCaixa"), c}});
        for (q->First(); !q->Eof(); q->Next()) {
            const QString sigla = s(*q, "SIGLA").trimmed();
            // Documents with the sigla RV have no R06 line.
            if (sigla == QLatin1String("RV"))
                continue;
            // The serial is taken from an order with the same COO on the same day; the cast drops
            // the time of data_entrega so that the days compare equal. If none is found, or its
            // serial is blank, gSerial is used.
            auto sr = consulta(QStringLiteral("select first 1 p.numserieecf from pedido p where p.coo = :pCOO "
                                              "and cast(p.data_entrega as date) = :pData"),
                               {{QStringLiteral("pCOO"), i(*q, "COO")}, {QStringLiteral("pData"), dt(*q, "DATA").date()}});
            QString serial = sr->IsEmpty() ? QString() : s(*sr, "NUMSERIEECF").trimmed();
            if (serial.isEmpty())
                serial = m_paf.gSerial;
            // CN and CC have no GRG, and its six columns are filled with zeros whatever the row
            // holds.
            const bool semGRG = sigla == QLatin1String("CN") || sigla == QLatin1String("CC");
            escreve(QStringLiteral("R06") + Texto(serial, 20) + letra()
                    + Marcado(modeloDoSerial(serial), 20, VerificaMD5Registro(7, i(*q, "ID"))) + QStringLiteral("01")
                    + Numero(QString::number(i(*q, "COO")), 9) + Numero(QString::number(i(*q, "GNF")), 6)
                    + (semGRG ? zeros(6) : Numero(QString::number(i(*q, "GRG")), 6)) + Numero(QString::number(i(*q, "CDC")), 4)
                    + sigla + Data(dt(*q, "DATA")) + Hora(dt(*q, "HORA")));
        }
    }
}

void TRegistrosPAFECF::CriaRegistroR07(const QDate &pDatai, const QDate &pDataf)
{
    // Payments are listed by tipo_documento upwards when sTipoTef is 0 or 2 and downwards for
    // other values; the id settles ties in both.
    const bool decrescente = m_paf.sTipoTef != 0 && m_paf.sTipoTef != 2;
    for (const QString &c : caixas()) {
        RetornaDadosImpressora(c);
        auto q = cuponsDoCaixa(pDatai, pDataf, c);
        for (q->First(); !q->Eof(); q->Next()) {
            const int id = i(*q, "ID");
            const QString cancelado = s(*q, "CANCELADO");
            auto fp = consulta(QStringLiteral("select * from pedido_formapag where idpedido = :pID order by tipo_documento %1, id")
                                   .arg(decrescente ? QStringLiteral("desc") : QString()),
                               {{QStringLiteral("pID"), id}});
            for (fp->First(); !fp->Eof(); fp->Next()) {
                // The change is taken off: 50.00 handed over with 12.50 back is written as 37.50,
                // "0000000003750".
                const double pago = f(*fp, "VALOR") - f(*fp, "TROCO");
                // One line per payment. On a coupon whose CANCELADO is not "N" the amount is
                // repeated in the last field; otherwise that field is zeros.
                escreve(QStringLiteral("R07") + Texto(m_paf.pSerial, 20) + letra()
                        + Marcado(m_paf.pModeloECF, 20, VerificaMD5Registro(8, id, i(*fp, "ID"))) + QStringLiteral("01")
                        + Numero(QString::number(i(*q, "COO")), 9) + Numero(QString::number(i(*q, "CCF")), 9) + zeros(6)
                        + Texto(s(*fp, "DESCRICAO"), 15) + Valor(pago, 13) + cancelado
                        + (cancelado.trimmed() != QLatin1String("N") ? Valor(pago, 13) : zeros(13)));
            }
        }
    }
}

// --- identified sales ------------------------------------------------------------------------------

bool TRegistrosPAFECF::VendasIdentificadas(const QString &fNomeArquivo, const QString &CNPJCPF, int Mes, int Ano)
{
    // Builds the whole list before writing. If an Exception is raised on the way, the handler
    // shows its text, returns false and removes the file of that name, including one left by an
    // earlier run.
    m_linhas.clear();
    try {
        // A month such as 13 makes an invalid date and is refused before any query runs. The end
        // follows the calendar: February 2024 runs to the 29th.
        const QDate datai(Ano, Mes, 1);
        if (!datai.isValid())
            throw Exception(QStringLiteral("Mês ou ano inválido!"));
        const QDate dataf(Ano, Mes, datai.daysInMonth());
        abreEmpresa();
        CriaRegistroZ1();
        // Z2 must come before Z3 and Z9, which read the m_tecnicos it opens. Z4 must come before
        // Z9, which writes its count.
        CriaRegistroZ2();
        CriaRegistroZ3();
        int total = 0;
        CriaRegistroZ4(total, datai, dataf, CNPJCPF);
        CriaRegistroZ9(total);
        grava(fNomeArquivo);
        return true;
    } catch (const Exception &e) {
        // A file without all its buyers must not be signed and handed over as complete.
        QFile::remove(fNomeArquivo);
        ShowMessage(TextoOperador(e));
        return false;
    }
}

void TRegistrosPAFECF::CriaRegistroZ1()
{
    const SqlQuery &e = *m_empresa;
    // Same columns as U1, but the CNPJ is reduced to its digits before padding.
    escreve(QStringLiteral("Z1") + Digitos(s(e, "CNPJ_CPF"), 14) + Texto(s(e, "INSCRICAO_RG"), 14)
            + Texto(s(e, "INSC_MUNIC"), 14) + Texto(s(e, "RAZAO_SOCIAL"), 50));
}

namespace {
// A registration without digits, such as "ISENTO", becomes 14 zeros. With at least one digit the
// text is kept as written and padded on the left.
QString inscricaoOuZeros(const QString &v) { return soDigitos(v).isEmpty() ? zeros(14) : TRegistrosPAFECF::Numero(v, 14); }
} // namespace

void TRegistrosPAFECF::CriaRegistroZ2()
{
    abreTecnicos();
    const SqlQuery &t = *m_tecnicos;
    escreve(QStringLiteral("Z2") + Digitos(s(t, "CNPJ"), 14) + inscricaoOuZeros(s(t, "INSCEST")) + Numero(s(t, "INSCMUN"), 14)
            + Texto(s(t, "EMPRESA"), 50));
}

void TRegistrosPAFECF::CriaRegistroZ3()
{
    // Reads the row opened by CriaRegistroZ2 and does not open it itself.
    const SqlQuery &t = *m_tecnicos;
    escreve(QStringLiteral("Z3") + Texto(s(t, "NR_LAUDO_TECNICO"), 10) + Texto(s(t, "DENOMINACAO"), 50)
            + Texto(s(t, "VERSAO"), 10));
}

void TRegistrosPAFECF::CriaRegistroZ4(int &TotalReg, const QDate &pDatai, const QDate &pDataf, const QString &pCNPJCPF)
{
    TotalReg = 0;
    // With no digits in the given document the list covers every buyer of the month; otherwise the
    // condition and its parameter are added together below.
    const QString doc = soDigitos(pCNPJCPF);
    Parametros params{{QStringLiteral("pDatai"), dia(pDatai)},
                  {QStringLiteral("pDataf"), fimDoDia(pDataf)},
                  {QStringLiteral("pEmpresa"), gIDEmpresa}};
    // One row per buyer document with the sum of its sales, cancelled ones left out. Positions 21
    // and 22 of the access key hold the document model.
    QString sql = QStringLiteral("select x.cnpjcpf,sum(x.valor_total) as total from pedido x "
                                 "where x.data_entrega >= :pDatai and x.data_entrega <= :pDataf "
                                 "and x.cancelado = 'N' and x.idempresa = :pEmpresa "
                                 // A coupon has its COO; a CF-e and an authorised NFC-e their own number.
                                 "and (x.coo > 0 or (x.modelo = '59' and coalesce(x.chave_nfe, '') <> '') "
                                 "or (x.status_nfe = '100' and substring(x.chave_nfe from 21 for 2) = '65')) ");
    if (!doc.isEmpty()) {
        sql += QStringLiteral("and x.cnpjcpf = cast(:pDoc as varchar(100)) ");
        params.emplace_back(QStringLiteral("pDoc"), doc);
    }
    sql += QStringLiteral("group by x.cnpjcpf order by x.cnpjcpf");
    // An error here ends the whole file: a list missing buyers is no list.
    auto q = consulta(sql, params);
    // Taken once, so all the lines carry the same date and time of issue even if writing them
    // crosses a second.
    const QDateTime agora = QDateTime::currentDateTime();
    for (q->First(); !q->Eof(); q->Next()) {
        // The amount is the buyer's total for the whole period, 150.25 being written
        // "00000000015025", and the two dates are the ends of that period.
        escreve(QStringLiteral("Z4") + Digitos(s(*q, "CNPJCPF"), 14) + Valor(f(*q, "TOTAL"), 14)
                + Data(QDateTime(pDatai, QTime(0, 0))) + Data(QDateTime(pDataf, QTime(0, 0))) + Data(agora) + Hora(agora));
        ++TotalReg;
    }
}

void TRegistrosPAFECF::CriaRegistroZ9(int TotalReg)
{
    const SqlQuery &t = *m_tecnicos;
    // The closing line carries the number of Z4 lines, 3 as "000003", so it is written after all
    // of them.
    escreve(QStringLiteral("Z9") + Digitos(s(t, "CNPJ"), 14) + inscricaoOuZeros(s(t, "INSCEST"))
            + Numero(QString::number(TotalReg), 6));
}
