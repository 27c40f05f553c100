// DAV and pre-sale documents: the list of those still without a document, the duplicate test of
// an imported DAV number, the order-file importer and the composite-stock text file.
#include "data/DmNorvik.h"
#include "data/Repeticao.h"

#include "data/DmProdutos.h"
#include "data/EstoquePedido.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Imports order files into CdsPedidos, CdsPedidoItens and CdsPedidoFP, finds orders that have no
// document yet, and writes composite products with their parts to a text file. In the import each
// line becomes a LinhaPedido, and its second character picks the helper that fills a dataset:
// cabecalho, item or pagamento. The helpers set fields and throw on bad data;
// CarregaDadosClientDataSet appends and saves the records and turns an exception into a message
// and a false result. Items and payments go to the last header accepted, so line order matters.
const QString S = QStringLiteral("S");

Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
QString txt(const DataSet &ds, const char *nome) { return campo(ds, nome).AsString(); }
int inteiro(const DataSet &ds, const char *nome)
{
    // Null counts as 0, so DavPrevendaEmAberto treats a COO or DAV_IMPRESSO that was never filled
    // like one that holds 0.
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0 : f.AsInteger();
}

// One line of an order file, its fields numbered as the format numbers them.
class LinhaPedido
{
public:
    // Split once: a header reads 37 of its fields, and each split walks the whole line.
    explicit LinhaPedido(const QString &texto) : m_campos(texto.split(QLatin1Char('|'))) {}
    // A field the line does not have is empty, as RetornaCampoTexto gives it.
    QString texto(int n) const { return n >= 1 && n <= m_campos.size() ? m_campos.at(n - 1) : QString(); }
    // Decimals are written with a point; the regional setting reads a comma.
    double decimal(int n) const
    {
        const QString t = texto(n).trimmed();
        double v = 0;
        // "12.50" is read as "12,50" and gives 12.5. Empty text is refused, and a field past the
        // end of the line is empty too, so a line cut short throws here instead of storing zeros.
        if (t.isEmpty() || !TryStrToFloat(TrocaCaractere(t, QLatin1Char('.'), QStringLiteral(",")), v))
            throw EConvertError(QStringLiteral("campo %1: \"%2\" não é um valor decimal válido").arg(n).arg(t));
        return v;
    }
    int inteiro(int n) const
    {
        const QString t = texto(n).trimmed();
        int v = 0;
        if (!TryStrToInt(t, v))
            throw EConvertError(QStringLiteral("campo %1: \"%2\" não é um número inteiro válido").arg(n).arg(t));
        return v;
    }
    QDateTime dataHora(int n) const
    {
        const QString t = texto(n).trimmed();
        QDateTime v;
        if (!TryStrToDateTime(t, v))
            throw EConvertError(QStringLiteral("campo %1: \"%2\" não é uma data ou hora válida").arg(n).arg(t));
        return v;
    }

private:
    // Field n sits at index n - 1, and a leading bar makes field 1 empty: "|N|002|57|" splits into
    // "", "N", "002", "57" and "", so texto(3) is "002" and texto(4) is "57".
    QStringList m_campos;
};

// Text cut to the column's width, as the dataset keeps it.
void defineTexto(DataSet &ds, const char *nome, const QString &v)
{
    Field &f = campo(ds, nome);
    // A Size() of 0 is taken as no limit and the text is kept whole; with a size of 5, "ABCDEFG"
    // is stored as "ABCDE".
    f.setAsString(f.Size() > 0 ? v.left(f.Size()) : v);
}

void cabecalho(DataSet &p, const LinhaPedido &l, const QString &caixa)
{
    // Trimmed in the same way as the number CarregaDadosClientDataSet passes to the duplicate
    // test, or stray spaces would make the two differ.
    defineTexto(p, "NUMDAV", l.texto(4).trimmed());
    p.FieldByName(QStringLiteral("DATA_PEDIDO")).setAsDateTime(l.dataHora(5));
    p.FieldByName(QStringLiteral("HORA_PEDIDO")).setAsDateTime(l.dataHora(6));
    // Each n is a position in the file's line, so a changed format means changing these numbers.
    // Field 33 is in neither table and is not read.
    const struct { int n; const char *c; } decimais[] = {
        {7, "VALOR"},         {8, "DESCONTO"},      {9, "ACRESCIMO"},     {10, "OUTRAS_DESPESAS"},
        {11, "VALOR_TOTAL"},  {23, "BASE_ICMS"},    {24, "VALOR_ICMS"},   {25, "BASE_ICMS_ST"},
        {26, "VALOR_ICMS_ST"}, {27, "BASE_PIS"},    {28, "VALOR_PIS"},    {29, "BASE_COFINS"},
        {30, "VALOR_COFINS"}, {31, "BASE_IPI"},     {32, "VALOR_IPI"},    {34, "VALOR_FRETE"},
        {35, "VALOR_SEGURO"}, {36, "VALOR_OUTROS"},
    };
    for (const auto &d : decimais)
        campo(p, d.c).setAsFloat(l.decimal(d.n));
    const struct { int n; const char *c; } textos[] = {
        {12, "END_ENTREGA"},     {13, "NUM_END_ENTREGA"}, {14, "COMPL_END_ENTREGA"}, {15, "BAIRRO_END_ENTREGA"},
        {16, "CID_END_ENTREGA"}, {17, "UF_END_ENTREGA"},  {18, "CEP_END_ENTREGA"},   {19, "CLIENTE"},
        {20, "CNPJCPF"},         {21, "INSCEST"},         {22, "NATOP"},             {37, "MODELO"},
    };
    for (const auto &t : textos)
        defineTexto(p, t.c, l.texto(t.n));
    campo(p, "TIPO_FRETE").setAsInteger(1);
    // One clock reading serves both columns, so date and time cannot fall on different sides of
    // midnight.
    const QDateTime agora = QDateTime::currentDateTime();
    campo(p, "DATA_ENTREGA").setAsDateTime(agora);
    campo(p, "HORA_ENTREGA").setAsDateTime(agora);
    // DavPrevendaEmAberto and Dados_DavPrevendaAbertos both require this S before they count an
    // order as open.
    campo(p, "CONFIRMADA").setAsString(S);
    campo(p, "ENTREGUE").setAsString(S);
    // This is the register doing the import, not field 3 of the line: a header addressed to 000
    // and read by register 002 is stored under 002.
    campo(p, "CAIXA").setAsString(caixa);
}

void item(DataSet &i, const LinhaPedido &l)
{
    const int idProduto = l.inteiro(3);
    // An unregistered product throws, which abandons the whole file and not just this item.
    if (!DmProdutos->Dados_Produto(idProduto))
        throw Exception(QStringLiteral("o produto %1 não está cadastrado").arg(idProduto));
    campo(i, "IDPRODUTO").setAsInteger(idProduto);
    const struct { int n; const char *c; } textos[] = {
        {4, "DESCRICAO"}, {6, "UNIDADE"}, {11, "EAN13"}, {12, "CST"}, {13, "CFOP"},
        {22, "CST_PIS"},  {26, "CST_COFINS"}, {30, "CST_IPI"},
    };
    for (const auto &t : textos)
        defineTexto(i, t.c, l.texto(t.n));
    const struct { int n; const char *c; } decimais[] = {
        {5, "QUANTIDADE"},     {7, "VALOR"},         {8, "DESCONTO"},      {9, "ACRESCIMO"},
        {10, "VALOR_TOTAL"},   {14, "ALIQ_ICMS"},    {15, "BASE_ICMS"},    {16, "VALOR_ICMS"},
        {17, "REDUCAO_BASE"},  {18, "MVA"},          {19, "ALIQ_ICMS_ST"}, {20, "BASE_ICMS_ST"},
        {21, "VALOR_ICMS_ST"}, {23, "ALIQ_PIS"},     {24, "BASE_PIS"},     {25, "VALOR_PIS"},
        {27, "ALIQ_COFINS"},   {28, "BASE_COFINS"},  {29, "VALOR_COFINS"}, {31, "ALIQ_IPI"},
        {32, "BASE_IPI"},      {33, "VALOR_IPI"},
    };
    for (const auto &d : decimais)
        campo(i, d.c).setAsFloat(l.decimal(d.n));
}

// The payment form of a kind: the first active one ('T', as the forms are stored) registered
// with it. The file names the kind only; form 1 for every kind would book a term sale as cash.
int formaDoTipo(int tipo)
{
    SqlQuery q;
    q.setSQL(QStringLiteral("select first 1 f.id from forma_pagto f where f.tipo_documento = :pTipo "
                            "and f.ativo = 'T' order by f.id"));
    // With active forms 9 and 12 registered for the kind, and form 4 inactive, the query returns
    // 9.
    q.ParamByName(QStringLiteral("pTipo")).setAsInteger(tipo);
    q.Open();
    if (q.IsEmpty())
        throw Exception(QStringLiteral("nenhuma forma de pagamento ativa do tipo %1 está cadastrada").arg(tipo));
    return q.Fields().front()->AsInteger();
}

void pagamento(DataSet &fp, const LinhaPedido &l)
{
    const int tipo = l.inteiro(5);
    // Checked before any field is set; a kind within 0 to 6 can still be refused by formaDoTipo
    // when it has no active form.
    if (tipo < 0 || tipo > 6)
        throw Exception(QStringLiteral("campo 5: o tipo de pagamento %1 não existe").arg(tipo));
    campo(fp, "VALOR").setAsFloat(l.decimal(3));
    campo(fp, "TROCO").setAsFloat(l.decimal(4));
    campo(fp, "TIPO_DOCUMENTO").setAsInteger(tipo);
    defineTexto(fp, "DESCRICAO", l.texto(6));
    const QString vincular = l.texto(7).trimmed().toUpper();
    // Only an S, in either case and with or without spaces around it, links the payment; any other
    // text, or a missing field 7, gives N.
    campo(fp, "VINCULAR").setAsString(vincular == S ? S : QStringLiteral("N"));
    campo(fp, "ID_FORMAPAG_CUPOM").setAsInteger(formaDoTipo(tipo));
}

} // namespace

QString TDmNorvik::RetornaCampoTexto(const QString &texto, QChar separador, int n)
{
    // A field the line does not have is empty, not the line's last one.
    const QStringList partes = texto.split(separador);
    // For "a|b|c", n = 2 gives "b", while 0 and 4 give an empty string.
    return n >= 1 && n <= partes.size() ? partes.at(n - 1) : QString();
}

// Applies to a loaded row the document conditions that Dados_DavPrevendaAbertos puts in its SQL,
// so a change to one belongs in the other as well. The company and the abastecimento column are
// tested only in the SQL.
bool TDmNorvik::DavPrevendaEmAberto(const DataSet &p)
{
    // Modes without a printer coupon leave COO at 0: DAV_IMPRESSO and the electronic key say
    // that a document was issued from it.
    return inteiro(p, "COO") == 0 && txt(p, "CONFIRMADA").trimmed() == S && txt(p, "CANCELADO").trimmed() == "N"
           && inteiro(p, "DAV_IMPRESSO") == 0 && txt(p, "CHAVE_NFE").trimmed().isEmpty();
}

bool TDmNorvik::Dados_DavPrevendaAbertos(int pTipo)
{
    QStringList sql{QStringLiteral("select p.id,p.data_pedido,p.idcliente,"), QStringLiteral("p.cliente,p.valor_total,p.numdav,"),
                    QStringLiteral("p.numpv from pedido p"), QStringLiteral("where p.abastecimento = 'N'"),
                    QStringLiteral("and p.confirmada = 'S'"), QStringLiteral("and p.cancelado = 'N'"),
                    QStringLiteral("and p.coo = 0"), QStringLiteral("and coalesce(p.dav_impresso, 0) = 0"),
                    QStringLiteral("and coalesce(p.chave_nfe, '') = ''"), QStringLiteral("and p.idempresa = :pIDEmpresa")};
    // 0 lists orders with either number, 1 those with a DAV number, 2 those with a pre-sale
    // number. Any other value adds no condition, so orders with neither number appear too.
    if (pTipo == 0)
        sql << QStringLiteral("and (coalesce(p.numdav, '') <> '' or coalesce(p.numpv, '') <> '')");
    else if (pTipo == 1)
        sql << QStringLiteral("and coalesce(p.numdav, '') <> ''");
    else if (pTipo == 2)
        sql << QStringLiteral("and coalesce(p.numpv, '') <> ''");
    sql << QStringLiteral("order by p.data_pedido, p.id");
    reabre(CdsDavPV, sql, {{QStringLiteral("pIDEmpresa"), gIDEmpresa}});
    return !CdsDavPV.IsEmpty();
}

bool TDmNorvik::VerificaExistenciaDAV(const QString &pNumDAV)
{
    SqlQuery q;
    // The cast gives the parameter its own width; without it Firebird would type it like the
    // column, and a longer number could raise an error instead of finding nothing. The test is per
    // company and does not look at the order's state, so a cancelled order still counts as a
    // duplicate.
    q.setSQL(QStringLiteral("select x.numdav from pedido x where x.numdav = cast(:pNumDAV as varchar(100)) "
                            "and x.idempresa = :pIDEmpresa"));
    q.ParamByName(QStringLiteral("pNumDAV")).setAsString(pNumDAV);
    q.ParamByName(QStringLiteral("pIDEmpresa")).setAsInteger(gIDEmpresa);
    q.Open();
    return !q.IsEmpty();
}

bool TDmNorvik::CarregaDadosClientDataSet(const QString &ArquivoTXT, ImportacaoPedido *resultado)
{
    ImportacaoPedido local;
    ImportacaoPedido &r = resultado ? *resultado : local;
    // Reset before the file is opened, so a caller who reuses the structure sees no values from an
    // earlier import when the opening fails.
    r = ImportacaoPedido();
    QFile f(ArquivoTXT);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    QStringList linhas = CodePage::fromWindows1252(f.readAll()).split(QLatin1Char('\n'));
    f.close();
    const QString caixa = gPedidoECF.Caixa ? gPedidoECF.Caixa() : QString();
    QStringList duplicados;
    bool algum = false;
    try {
        // Declared inside the try block so that it is destroyed before the catch block runs; the
        // datasets are then reopened after the scope has ended.
        EscopoGravacao escopo(QStringLiteral("IMPORTA_PEDIDO"));
        bool atual = false;
        for (QString &texto : linhas) {
            // Counted before blank lines are skipped, so the number shown to the operator matches
            // the line in a text editor.
            ++r.Linha;
            if (texto.endsWith(QLatin1Char('\r')))
                texto.chop(1);
            // The switch below reads the character at index 1, which needs at least two
            // characters.
            if (texto.size() < 2)
                continue;
            const LinhaPedido l(texto);
            switch (texto.at(1).toUpper().unicode()) {
            case 'N': {
                // Cleared before the header is judged: if it is for another register or a
                // duplicate, its items and payments are passed over instead of being added to the
                // previous order.
                atual = false;
                // Padding lets a "2" in the file match register "002"; 000 is accepted by every
                // register.
                const QString deCaixa = PreencheZerosEsquerda(l.texto(3).trimmed(), 3);
                if (deCaixa != caixa && deCaixa != QLatin1String("000"))
                    break;
                // Set before the duplicate test, so a file whose orders for this register were all
                // imported earlier is still removed.
                algum = true;
                const QString numero = l.texto(4).trimmed();
                // Skipped, not stopped at: the orders after it in the file are not lost.
                if (VerificaExistenciaDAV(numero)) {
                    duplicados << numero;
                    break;
                }
                CdsPedidos.Append();
                cabecalho(CdsPedidos, l, caixa);
                gravaEmEscopo(CdsPedidos);
                r.Pedidos << inteiro(CdsPedidos, "ID");
                atual = true;
                break;
            }
            case 'I':
                if (!atual)
                    break;
                CdsPedidoItens.Append();
                item(CdsPedidoItens, l);
                gravaEmEscopo(CdsPedidoItens);
                // The header's rules sum its items' taxes again; its tax burden comes from the
                // NCM table, as on every other road into an order.
                DefineCargaTributaria(inteiro(CdsPedidos, "ID"));
                gravaEmEscopo(CdsPedidos);
                break;
            case 'P':
                if (!atual)
                    break;
                CdsPedidoFP.Append();
                pagamento(CdsPedidoFP, l);
                gravaEmEscopo(CdsPedidoFP);
                break;
            default:
                break;
            }
        }
        // Reached only when no line threw, so one bad line keeps the orders before it from being
        // confirmed as well.
        escopo.confirma();
        r.Linha = 0;
    } catch (const Exception &e) {
        // A helper that threw leaves its record half filled in insert state; it is cancelled
        // before the datasets are loaded again.
        for (DataSet *ds : {static_cast<DataSet *>(&CdsPedidos), static_cast<DataSet *>(&CdsPedidoItens),
                            static_cast<DataSet *>(&CdsPedidoFP)})
            if (ds->State() == dsEdit || ds->State() == dsInsert)
                ds->Cancel();
        r.Erro = dynamic_cast<const EAbort *>(&e) ? QStringLiteral("o registro foi recusado") : TextoOperador(e);
        r.Pedidos.clear();
        // Loading with id 0 replaces the rows of the abandoned import, which the datasets would
        // otherwise go on showing.
        Dados_Pedido(0, 0);
        Dados_PedidoItens(0);
        Dados_PedidoFP(0, false);
        ShowMessage(QStringLiteral("O arquivo %1 não foi importado: linha %2, %3. Nenhum pedido dele foi gravado.")
                        .arg(ArquivoTXT)
                        .arg(r.Linha)
                        .arg(r.Erro));
        return false;
    }
    // The warnings wait until the scope is confirmed, so no write is held open while the operator
    // reads them.
    for (const QString &numero : duplicados)
        ShowWarning(QStringLiteral("O pedido número: ") + numero + QStringLiteral(", já foi importado anteriormente. Verifique!"));
    // Everything of this register in the file is in the database now.
    r.Apagar = algum;
    if (r.Apagar)
        QFile::remove(ArquivoTXT);
    // False here does not mean failure: the file held only duplicates or nothing for this
    // register. Erro is then empty, unlike after an exception.
    if (r.Pedidos.isEmpty())
        return false;
    Dados_Pedido(r.Pedidos.back(), 0);
    return true;
}

bool TDmNorvik::GeraRelatorioEstoqueComposto(const QString &fNomeArquivo)
{
    try {
        SqlQuery compostos;
        // produto_composto has a row for each part, so the grouping reduces a composite of three
        // parts to a single 001 line.
        compostos.setSQL(QStringLiteral("select c.id,p.descricao,p.unidade from produtos p, produto_composto c "
                                        "where c.id = p.id group by c.id,p.descricao,p.unidade"));
        compostos.Open();
        // This company's stock only: one line per part.
        SqlQuery partes;
        // The inner join drops a part that has no stock row in this company, and a composite can
        // then have a 001 line with no 002 lines under it.
        partes.setSQL(QStringLiteral("select c.id_produto,c.descricao,c.unidade,e.quantidade as estoque,c.quantidade "
                                     "from produto_composto c, estoque e where c.id_produto = e.idproduto "
                                     "and e.idempresa = :pIDEmpresa and c.id = :pID order by c.id_produto"));
        // The text is gathered in memory and written at the end, so a query that fails halfway
        // leaves an existing file untouched.
        QByteArray saida;
        auto linha = [&](const QString &t) { saida += CodePage::toWindows1252(t + QStringLiteral("\r\n")); };
        const QString f3 = QStringLiteral("0.000");
        for (compostos.First(); !compostos.Eof(); compostos.Next()) {
            const std::vector<Field *> &c = compostos.Fields();
            linha(QStringLiteral("|001|") + c[0]->AsString() + QLatin1Char('|') + c[1]->AsString() + QLatin1Char('|')
                  + c[2]->AsString() + QLatin1Char('|'));
            // Closed first so that each pass runs the same query again with the next composite's
            // id.
            partes.Close();
            partes.ParamByName(QStringLiteral("pIDEmpresa")).setAsInteger(gIDEmpresa);
            partes.ParamByName(QStringLiteral("pID")).setAsInteger(c[0]->AsInteger());
            partes.Open();
            for (partes.First(); !partes.Eof(); partes.Next()) {
                const std::vector<Field *> &p = partes.Fields();
                // The quantity used in the composite, p[4], comes before the stock, p[3], the
                // reverse of their order in the select.
                linha(QStringLiteral("|---|002|") + p[0]->AsString() + QLatin1Char('|') + p[1]->AsString()
                      + QLatin1Char('|') + p[2]->AsString() + QLatin1Char('|') + FormatFloat(f3, p[4]->AsFloat())
                      + QLatin1Char('|') + FormatFloat(f3, p[3]->AsFloat()) + QLatin1Char('|'));
            }
        }
        QSaveFile arquivo(fNomeArquivo);
        // QSaveFile replaces the target only on commit; returning after a failed or short write
        // discards the new content and keeps the old file.
        if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(saida) != saida.size())
            return false;
        return arquivo.commit();
    } catch (const Exception &) {
        return false;
    }
}
