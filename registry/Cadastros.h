#pragma once
// Shared pieces of the registration forms: the file dialog, the list report, the GTIN check and
// the product deletion.
#include <QString>
#include <functional>
#include <vector>

class DataSet;
class QPagedPaintDevice;

namespace Cadastros {

// The open-file dialog of the forms: the chosen file, empty when cancelled. The program's
// default is the widget dialog; tests answer it.
using EscolheArquivoFn = std::function<QString(const QString &titulo, const QString &pasta, const QString &filtro)>;
EscolheArquivoFn &escolheArquivo();
QString EscolheArquivo(const QString &titulo, const QString &pasta, const QString &filtro);

// One column of a list report.
struct ColunaRelatorio
{
    QString titulo;
    QString campo;
    int largura;        // share of the line, in characters
    bool direita = false;
};

// Lays the report out: the title, the column heads, one line per record of the dataset (its
// display texts) and "Página: n" at the foot of every page.
void DesenhaRelatorio(QPagedPaintDevice &dispositivo, const QString &titulo,
                      const std::vector<ColunaRelatorio> &colunas, DataSet &ds);
// The same report as a PDF file; false when the file cannot be written.
bool GravaRelatorioPDF(const QString &arquivo, const QString &titulo, const std::vector<ColunaRelatorio> &colunas,
                       DataSet &ds);
// Shows the report: the preview, from which it prints to a queue. Tests replace it.
using ExibeRelatorioFn =
    std::function<void(const QString &titulo, const std::vector<ColunaRelatorio> &colunas, DataSet &ds)>;
ExibeRelatorioFn &exibeRelatorio();

// The GTIN check of the product form: an empty text when valid, else the message.
QString ValidaGTIN(const QString &codigo);

// Removes a product with its stock, per-state tax, composition, supplier, commission and
// stock-movement rows, all in one transaction. A product that was sold, or that is a component
// of another product, is kept and the reason is shown. True when it was removed.
bool ExcluiProduto(int idProduto);

// Removes a customer with its additional contacts in one transaction. A customer with orders or
// receivables, or the configuration's default consumer, is kept and the reason is shown. True when
// it was removed.
bool ExcluiCliente(int idCliente);

} // namespace Cadastros
