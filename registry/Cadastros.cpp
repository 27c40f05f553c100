/*
 * Backs the registration forms with file choice, list reports, GTIN checking and guarded deletion
 * of products and customers. The dialog and the report preview sit behind replaceable functions
 * held in statics, so a replacement serves every later call in the process. The preview and the
 * PDF writer both draw through DesenhaRelatorio, which keeps paper and file alike. The two
 * deletions follow one pattern: inside a single transaction they run the refusal queries first and
 * delete only when none applies, and they show messages only after the transaction call has ended.
 */
#include "registry/Cadastros.h"

#include "data/DataSet.h"
#include "data/FbStatement.h"
#include "data/LibrarySql.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace Cadastros {

EscolheArquivoFn &escolheArquivo()
{
    static EscolheArquivoFn f = [](const QString &titulo, const QString &pasta, const QString &filtro) {
        // "Tabela IBPTax|*.csv" is the old filter notation: name and pattern.
        QStringList partes = filtro.split(QLatin1Char('|'));
        QStringList filtros;
        // Takes name and pattern in pairs, and an odd piece at the end is dropped.
        // "Imagens|*.png;*.jpg" becomes "Imagens (*.png *.jpg)", since Qt separates patterns by
        // spaces and whole filters by two semicolons.
        for (int i = 0; i + 1 < partes.size(); i += 2)
            filtros << partes[i] + QStringLiteral(" (") + partes[i + 1].replace(QLatin1Char(';'), QLatin1Char(' '))
                           + QLatin1Char(')');
        return QFileDialog::getOpenFileName(nullptr, titulo, pasta, filtros.join(QStringLiteral(";;")));
    };
    // Returned by reference, so assigning to the result replaces the dialog that EscolheArquivo
    // opens.
    return f;
}

QString EscolheArquivo(const QString &titulo, const QString &pasta, const QString &filtro)
{
    // An emptied function counts as a cancelled dialog; calling an empty std::function would
    // throw.
    return escolheArquivo() ? escolheArquivo()(titulo, pasta, filtro) : QString();
}

void DesenhaRelatorio(QPagedPaintDevice &dispositivo, const QString &titulo,
                      const std::vector<ColunaRelatorio> &colunas, DataSet &ds)
{
    QPainter p(&dispositivo);
    const QRect area = p.viewport();
    QFont fonte(QStringLiteral("DejaVu Sans"), 9);
    QFont fonteTitulo(QStringLiteral("DejaVu Sans"), 13, QFont::Bold);
    QFont fonteCabecalho(QStringLiteral("DejaVu Sans"), 9, QFont::Bold);
    p.setFont(fonte);
    // Measured against the device, so the height is in its own units and the layout holds for a
    // PDF and for a high-resolution printer.
    const int alturaLinha = QFontMetrics(fonte, &dispositivo).height() + 4;
    int soma = 0;
    for (const auto &c : colunas)
        soma += c.largura;
    std::vector<int> x, w;
    int pos = area.left();
    for (const auto &c : colunas) {
        x.push_back(pos);
        // Each column gets its share of the width: shares 10, 30 and 10 on a width of 1000 give
        // 200, 600 and 200. Division rounds down, so the columns never run past the right edge.
        // The qMax keeps shares that add up to zero from dividing by zero.
        w.push_back(area.width() * c.largura / qMax(soma, 1));
        pos += w.back();
    }
    int pagina = 0;
    int y = 0;
    // Draws on the page that is current, so it has to run before newPage; pagina still holds that
    // page's number.
    auto rodape = [&] {
        p.setFont(fonte);
        p.drawText(QRect(area.left(), area.bottom() - alturaLinha, area.width(), alturaLinha),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Página: %1").arg(pagina));
    };
    // Starts a page: counts it, resets y to the top and leaves y just below the rule under the
    // heads. It restores the normal font at the end because the rows are drawn without setting
    // one.
    auto cabecalho = [&] {
        ++pagina;
        y = area.top();
        p.setFont(fonteTitulo);
        const int alturaTitulo = QFontMetrics(fonteTitulo, &dispositivo).height() + 8;
        p.drawText(QRect(area.left(), y, area.width(), alturaTitulo), Qt::AlignHCenter | Qt::AlignVCenter, titulo);
        y += alturaTitulo;
        p.setFont(fonteCabecalho);
        for (size_t i = 0; i < colunas.size(); ++i)
            p.drawText(QRect(x[i] + 2, y, w[i] - 4, alturaLinha),
                       (colunas[i].direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, colunas[i].titulo);
        y += alturaLinha;
        p.drawLine(area.left(), y, area.right(), y);
        y += 2;
        p.setFont(fonte);
    };
    cabecalho();
    // An inactive dataset still yields one page with title, heads and footer.
    if (ds.Active()) {
        const int atual = ds.currentRow();
        for (int r = 0; r < ds.rowCount(); ++r) {
            // The last line of the page is kept for the footer. With a bottom of 1000 and lines of
            // 20, a row at y = 960 still fits, ending at 980 where the footer begins; a row at 961
            // goes to the next page.
            if (y + alturaLinha > area.bottom() - alturaLinha) {
                rodape();
                dispositivo.newPage();
                cabecalho();
            }
            for (size_t i = 0; i < colunas.size(); ++i) {
                // A column whose field the dataset lacks prints blank and does not stop the
                // report.
                const Field *f = ds.FindField(colunas[i].campo);
                const QString t = f ? f->displayTextOf(ds.valueAt(r, *f)) : QString();
                p.drawText(QRect(x[i] + 2, y, w[i] - 4, alturaLinha),
                           (colunas[i].direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, t);
            }
            y += alturaLinha;
        }
        // Leaves the dataset on the row it had on entry, so a form showing it keeps its place. The
        // range test skips this when there are no rows.
        if (atual >= 0 && atual < ds.rowCount())
            ds.moveToRow(atual);
    }
    // The loop writes a footer only when it turns a page, so the last page gets its own here.
    rodape();
}

bool GravaRelatorioPDF(const QString &arquivo, const QString &titulo, const std::vector<ColunaRelatorio> &colunas,
                       DataSet &ds)
{
    QPdfWriter pdf(arquivo);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    pdf.setTitle(titulo);
    pdf.setCreator(QStringLiteral("Palmetra"));
    DesenhaRelatorio(pdf, titulo, colunas, ds);
    // The painter is local to DesenhaRelatorio, so painting has ended and the document is closed
    // before the size is read.
    return QFile::exists(arquivo) && QFileInfo(arquivo).size() > 0;
}

ExibeRelatorioFn &exibeRelatorio()
{
    static ExibeRelatorioFn f = [](const QString &titulo, const std::vector<ColunaRelatorio> &colunas, DataSet &ds) {
        QPrinter impressora(QPrinter::HighResolution);
        impressora.setPageSize(QPageSize(QPageSize::A4));
        impressora.setDocName(titulo);
        QPrintPreviewDialog previa(&impressora);
        previa.setWindowTitle(titulo);
        // The preview asks for painting again whenever its page settings change, so the report is
        // drawn anew from the dataset each time. Capturing by reference works because exec blocks
        // until the dialog closes, while the arguments are still alive.
        QObject::connect(&previa, &QPrintPreviewDialog::paintRequested, &previa,
                         [&](QPrinter *pr) { DesenhaRelatorio(*pr, titulo, colunas, ds); });
        previa.exec();
    };
    return f;
}

QString ValidaGTIN(const QString &codigo)
{
    // isDigit also accepts digits of other scripts, hence the limit of 127: the sum below
    // subtracts '0' and needs ASCII. An empty code passes this loop and is refused by the length
    // test.
    for (const QChar c : codigo)
        if (!c.isDigit() || c.unicode() > 127)
            return QStringLiteral("Código GTIN inválido, o código GTIN deve conter somente números.");
    const int n = int(codigo.size());
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return QStringLiteral("Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres.");
    // GS1: weights 3 and 1 from the digit left of the check digit.
    int soma = 0;
    // Working from the right makes one loop serve all four lengths, and 4 - peso switches between
    // 3 and 1. For 12345670 the sum is 7*3 + 6 + 5*3 + 4 + 3*3 + 2 + 1*3 = 60.
    for (int i = n - 2, peso = 3; i >= 0; --i, peso = 4 - peso)
        soma += (codigo[i].unicode() - '0') * peso;
    // The outer remainder turns a 10 into 0: a sum of 60 gives check digit 0, a sum of 73 gives 7.
    const int dv = (10 - soma % 10) % 10;
    if (dv != codigo[n - 1].unicode() - '0')
        return QStringLiteral("Código GTIN inválido.");
    return {};
}

namespace {
// Runs a query whose only parameter is pID and returns the first column of the first row as a
// number. No row also gives 0, so a caller that fetches a value and not a count cannot tell a
// stored 0 from nothing found.
int conta(FbTransaction &tr, const QString &sql, int id)
{
    FbStatement st(LibrarySql::conexao());
    st.Prepare(tr, sql);
    st.setParam(QStringLiteral("pID"), id);
    st.Execute(tr);
    return st.Fetch() ? st.value(0).toInt() : 0;
}
} // namespace

bool ExcluiProduto(int idProduto)
{
    // Carries the refusal out of the lambda. A return in there ends only the lambda, so the text,
    // still empty when the deletion went through, decides the result after the transaction.
    QString recusa;
    try {
        LibrarySql::emTransacao([&](FbTransaction &tr) {
            if (conta(tr, QStringLiteral("select count(*) from produtos where id = :pID"), idProduto) == 0) {
                recusa = QStringLiteral("O produto selecionado não foi encontrado.");
                return;
            }
            if (conta(tr, QStringLiteral("select count(*) from pedido_itens where idproduto = :pID"), idProduto) > 0) {
                recusa = QStringLiteral("O produto possui vendas registradas e não pode ser excluído. "
                                        "Desative o produto no cadastro (Ativo).");
                return;
            }
            // Here id is the composed product and id_produto its component. A row naming the
            // product as its own component does not block the deletion; it goes with the product's
            // other composition rows below.
            if (conta(tr, QStringLiteral("select count(*) from produto_composto where id_produto = :pID and id <> id_produto"),
                      idProduto) > 0) {
                recusa = QStringLiteral("O produto faz parte da composição de outro produto e não pode ser excluído.");
                return;
            }
            // Rows that would point at nothing: the check names the first one found.
            const int tanque = conta(tr, QStringLiteral("select first 1 tanque_numero from tanques_abastec where id_produto = :pID"),
                                     idProduto);
            // The decision rests on the count and not on tanque, which is 0 both for a tank
            // numbered 0 and for no tank.
            if (conta(tr, QStringLiteral("select count(*) from tanques_abastec where id_produto = :pID"), idProduto) > 0) {
                recusa = QStringLiteral("O produto é o combustível do tanque %1 e não pode ser excluído.").arg(tanque);
                return;
            }
            if (conta(tr, QStringLiteral("select count(*) from mesas_itens i join mesas_abertas m on m.id = i.id_mesa"
                                         " where i.id_produto = :pID and m.status = 0"),
                      idProduto) > 0) {
                // Only items on tables with status 0 block the deletion; this second query finds
                // one such table number for the message.
                FbStatement st(LibrarySql::conexao());
                st.Prepare(tr, QStringLiteral("select first 1 m.numero_mesa from mesas_itens i join mesas_abertas m on"
                                              " m.id = i.id_mesa where i.id_produto = :pID and m.status = 0"));
                st.setParam(QStringLiteral("pID"), idProduto);
                st.Execute(tr);
                const QString mesa = st.Fetch() ? st.value(0).toString().trimmed() : QString();
                recusa = QStringLiteral("O produto está lançado na mesa %1, ainda aberta, e não pode ser excluído.").arg(mesa);
                return;
            }
            if (conta(tr, QStringLiteral("select count(*) from compras_itens where idproduto = :pID"), idProduto) > 0) {
                FbStatement st(LibrarySql::conexao());
                // Ordering by c.id makes the message name the purchase with the lowest id when
                // there are several.
                st.Prepare(tr, QStringLiteral("select first 1 c.nota from compras_itens i join compras c on c.id = i.idcompra"
                                              " where i.idproduto = :pID order by c.id"));
                st.setParam(QStringLiteral("pID"), idProduto);
                st.Execute(tr);
                const QString nota = st.Fetch() ? st.value(0).toString().trimmed() : QString();
                recusa = QStringLiteral("O produto consta da nota fiscal de compra %1 e não pode ser excluído. "
                                        "Desative o produto no cadastro (Ativo).").arg(nota);
                return;
            }
            // The product's own row goes last, after the rows that refer to it. The key column
            // differs between tables: produto_composto is cleared by id, the composed product.
            const char *tabelas[] = {
                "delete from estoque where idproduto = :pID",
                "delete from produto_aliquota where idproduto = :pID",
                "delete from produto_composto where id = :pID",
                "delete from produto_fornecedor where idproduto = :pID",
                "delete from tabela_comissao where idproduto = :pID",
                "delete from movimento_est where idproduto = :pID",
                "delete from produtos where id = :pID",
            };
            for (const char *sql : tabelas) {
                FbStatement st(LibrarySql::conexao());
                st.Prepare(tr, QString::fromLatin1(sql));
                st.setParam(QStringLiteral("pID"), idProduto);
                st.Execute(tr);
            }
        });
    } catch (const Exception &e) {
        // An exception raised by a query or a delete ends up here and is reported as an error,
        // apart from the refusals, which are warnings.
        ShowError(QStringLiteral("Erro ao excluir o produto:\n") + e.Message());
        return false;
    }
    if (!recusa.isEmpty()) {
        ShowWarning(recusa);
        return false;
    }
    return true;
}

bool ExcluiCliente(int idCliente)
{
    QString recusa;
    try {
        LibrarySql::emTransacao([&](FbTransaction &tr) {
            if (conta(tr, QStringLiteral("select count(*) from contato where id = :pID"), idCliente) == 0) {
                recusa = QStringLiteral("O cliente selecionado não foi encontrado.");
                return;
            }
            // Checked ahead of orders and accounts, so the default customer gets this reason even
            // when it also has sales.
            if (conta(tr, QStringLiteral("select count(*) from config where cliente_padrao = :pID"), idCliente) > 0) {
                recusa = QStringLiteral("Este é o cliente padrão da configuração e não pode ser excluído.");
                return;
            }
            if (conta(tr, QStringLiteral("select count(*) from pedido where idcliente = :pID"), idCliente) > 0
                || conta(tr, QStringLiteral("select count(*) from contas where idcontato = :pID"), idCliente) > 0) {
                recusa = QStringLiteral("O cliente possui vendas ou contas registradas e não pode ser excluído. "
                                        "Desative o cliente no cadastro (Ativo).");
                return;
            }
            // Additional contacts are removed before the contact they belong to.
            for (const char *sql : {"delete from contato_adc where id_contato = :pID", "delete from contato where id = :pID"}) {
                FbStatement st(LibrarySql::conexao());
                st.Prepare(tr, QString::fromLatin1(sql));
                st.setParam(QStringLiteral("pID"), idCliente);
                st.Execute(tr);
            }
        });
    } catch (const Exception &e) {
        ShowError(QStringLiteral("Erro ao excluir o cliente:\n") + e.Message());
        return false;
    }
    if (!recusa.isEmpty()) {
        ShowWarning(recusa);
        return false;
    }
    return true;
}

} // namespace Cadastros
