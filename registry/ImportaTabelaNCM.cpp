/*
 * Loads an IBPT file into the ncm table and tells the operator the outcome. ImportaDadosTabelaNCM
 * asks for the file, shows the panel and words the closing message; ImportaArquivoNCM does the
 * work without any window. TVURiIBPTax first reads the whole file into memory, then each item is
 * updated or inserted within one transaction. Refusals from the reading and from the database add
 * to the same counter, and the first reason met is kept.
 */
#include "registry/ImportaTabelaNCM.h"

#include "data/DmProdutos.h"
#include "data/FbStatement.h"
#include "data/LibrarySql.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/Paths.h"
#include "registry/Cadastros.h"
#include "registry/VURiIBPTax.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSet>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

ResultadoImportacaoNCM ImportaArquivoNCM(const QString &arquivo, const ProgressoImportacao &progresso)
{
    ResultadoImportacaoNCM r;
    TVURiIBPTax tabela;
    // Called while AbrirTabela parses, before any row is stored, so an error in the file's layout
    // takes precedence over a database error as primeiroErro.
    tabela.OnErroImportacao = [&r](const QString &, const QString &erro) {
        ++r.recusados;
        if (r.primeiroErro.isEmpty())
            r.primeiroErro = erro;
    };
    if (!tabela.AbrirTabela(arquivo)) {
        r.executada = true;
        return r;
    }
    r.executada = true;
    const int total = int(tabela.Itens.size());
    int feitos = 0;
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        // A code already in the table takes the file's rates (a newer table of the same state);
        // a new one is added.
        FbStatement atualiza(LibrarySql::conexao());
        atualiza.Prepare(tr, QStringLiteral("update ncm set tabela = :pTabela, aliq_nacional = :pNac, aliq_importacao = :pImp, "
                                            "aliq_estadual = :pEst, aliq_municipal = :pMun, descricao = :pDesc "
                                            "where codigo = :pCodigo and excecao = :pExcecao"));
        FbStatement insere(LibrarySql::conexao());
        insere.Prepare(tr, QStringLiteral("insert into ncm (codigo, excecao, tabela, aliq_nacional, aliq_importacao, "
                                          "aliq_estadual, aliq_municipal, descricao) values (:pCodigo, :pExcecao, :pTabela, "
                                          ":pNac, :pImp, :pEst, :pMun, :pDesc)"));
        // The key is code plus exception, with a blank exception counted as 0. Two lines of one
        // code, one with a blank exception and one with "0", therefore share a key and the second
        // is refused.
        QSet<QPair<QString, int>> vistos;
        auto recusa = [&r](const QString &erro) {
            ++r.recusados;
            if (r.primeiroErro.isEmpty())
                r.primeiroErro = erro;
        };
        for (const TVURiIBPTaxRegistro &item : tabela.Itens) {
            ++feitos;
            // Told after each row, also the refused ones.
            const auto passo = qScopeGuard([&] {
                // With 600 items the calls come at 250, 500 and 600. The guard is set up before
                // the first continue, so a refused last row still brings the bar to its end.
                if (progresso && (feitos % 250 == 0 || feitos == total))
                    progresso(feitos, total);
            });
            int excecao = 0;
            const QString ex = item.Excecao.trimmed();
            if (!ex.isEmpty() && !TryStrToInt(ex, excecao)) {
                recusa(QStringLiteral("Código %1: exceção \"%2\" não é um número.").arg(item.NCM, item.Excecao));
                continue;
            }
            // The first line of a code repeated in the file holds.
            if (vistos.contains({item.NCM, excecao})) {
                recusa(QStringLiteral("Código %1: repetido no arquivo.").arg(item.NCM));
                continue;
            }
            // Noted before the row is written, so a later repeat is refused even when the database
            // turned this one down.
            vistos.insert({item.NCM, excecao});
            auto parametros = [&](FbStatement &st) {
                st.setParam(QStringLiteral("pCodigo"), item.NCM);
                st.setParam(QStringLiteral("pExcecao"), excecao);
                st.setParam(QStringLiteral("pTabela"), int(item.Tabela));
                st.setParam(QStringLiteral("pNac"), item.FederalNacional);
                st.setParam(QStringLiteral("pImp"), item.FederalImportado);
                st.setParam(QStringLiteral("pEst"), item.Estadual);
                st.setParam(QStringLiteral("pMun"), item.Municipal);
                st.setParam(QStringLiteral("pDesc"), item.Descricao.left(512));
            };
            // The update goes first and its row count tells whether the code exists: 0 rows means
            // a new one, which is then inserted. Only EDatabaseError is caught for a single row;
            // another exception leaves the loop and ends the import.
            try {
                parametros(atualiza);
                atualiza.Execute(tr);
                if (atualiza.RowsAffected() > 0) {
                    ++r.atualizados;
                } else {
                    parametros(insere);
                    insere.Execute(tr);
                    ++r.importados;
                }
            } catch (const EDatabaseError &e) {
                // A refused row (a code longer than the column) leaves the others in.
                recusa(QStringLiteral("Código %1: %2").arg(item.NCM, e.Message()));
            }
        }
    });
    return r;
}

namespace {
// A panel with the wait text and a bar, painted at once at each step (no event loop runs).
class PainelImportacao
{
public:
    PainelImportacao()
    {
        m_janela.setObjectName(QStringLiteral("PainelImportacaoNCM"));
        m_janela.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
        auto *l = new QVBoxLayout(&m_janela);
        m_texto = new QLabel(QStringLiteral("Aguarde... Importando registro da tabela NCM!"), &m_janela);
        m_barra = new QProgressBar(&m_janela);
        l->addWidget(m_texto);
        l->addWidget(m_barra);
        m_janela.resize(420, 70);
        m_janela.show();
        m_janela.repaint();
    }
    // The maximum is set before the value because QProgressBar ignores a value outside its range:
    // with the default maximum of 100, a first step of 250 would not show. repaint draws at once,
    // where update would wait for the event loop.
    void passo(int feitos, int total)
    {
        m_barra->setMaximum(total);
        m_barra->setValue(feitos);
        m_texto->setText(QStringLiteral("Aguarde... Importando registro da tabela NCM! (%1 de %2)").arg(feitos).arg(total));
        m_janela.repaint();
    }

private:
    QWidget m_janela;
    QLabel *m_texto = nullptr;
    QProgressBar *m_barra = nullptr;
};
} // namespace

// The question whether the table already holds rows is asked only when somenteTabelaVazia is true.
void ImportaDadosTabelaNCM(bool somenteTabelaVazia)
{
    if (!DmProdutos || (somenteTabelaVazia && DmProdutos->existeNCM()))
        return;
    const QString arquivo = Cadastros::EscolheArquivo(QStringLiteral("Abrir tabela IBPTax"),
                                                      Paths::besideProgram(QStringLiteral("tabela")),
                                                      QStringLiteral("Tabela IBPTax|*.csv"));
    if (arquivo.isEmpty())
        return;   // cancelled: asked again at the next start
    ResultadoImportacaoNCM r;
    try {
        // The panel lives only inside the try block. It is destroyed before the catch body or the
        // closing message runs, so this stay-on-top window does not cover either dialog.
        PainelImportacao painel;
        r = ImportaArquivoNCM(arquivo, [&painel](int feitos, int total) { painel.passo(feitos, total); });
    } catch (const Exception &e) {
        ShowError(QStringLiteral("A tabela NCM não foi importada:\n") + e.Message());
        return;
    }
    QString texto = QStringLiteral("Tabela NCM importada: %1 registro(s).").arg(r.importados);
    if (r.atualizados > 0)
        texto += QStringLiteral("\n%1 código(s) já cadastrado(s) atualizado(s).").arg(r.atualizados);
    if (r.recusados > 0)
        texto += QStringLiteral("\n%1 linha(s) recusada(s). Primeiro erro: %2").arg(r.recusados).arg(r.primeiroErro);
    // Updates count as success: 0 new and 5 updated gives the information box, while 0 and 0 gives
    // a warning, also when the file held no items.
    if (r.importados + r.atualizados == 0)
        ShowWarning(texto);
    else
        ShowInformation(texto);
}
