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
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

ResultadoImportacaoNCM ImportaArquivoNCM(const QString &arquivo, const ProgressoImportacao &progresso)
{
    ResultadoImportacaoNCM r;
    TVURiIBPTax tabela;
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
        FbStatement st(LibrarySql::conexao());
        st.Prepare(tr, QStringLiteral("insert into ncm (codigo, excecao, tabela, aliq_nacional, aliq_importacao, "
                                      "aliq_estadual, aliq_municipal, descricao) values (:pCodigo, :pExcecao, :pTabela, "
                                      ":pNac, :pImp, :pEst, :pMun, :pDesc)"));
        for (const TVURiIBPTaxRegistro &item : tabela.Itens) {
            ++feitos;
            int excecao = 0;
            const QString ex = item.Excecao.trimmed();
            if (!ex.isEmpty() && !TryStrToInt(ex, excecao)) {
                ++r.recusados;
                if (r.primeiroErro.isEmpty())
                    r.primeiroErro = QStringLiteral("Código %1: exceção \"%2\" não é um número.").arg(item.NCM, item.Excecao);
                continue;
            }
            st.setParam(QStringLiteral("pCodigo"), item.NCM);
            st.setParam(QStringLiteral("pExcecao"), excecao);
            st.setParam(QStringLiteral("pTabela"), int(item.Tabela));
            st.setParam(QStringLiteral("pNac"), item.FederalNacional);
            st.setParam(QStringLiteral("pImp"), item.FederalImportado);
            st.setParam(QStringLiteral("pEst"), item.Estadual);
            st.setParam(QStringLiteral("pMun"), item.Municipal);
            st.setParam(QStringLiteral("pDesc"), item.Descricao.left(512));
            try {
                st.Execute(tr);
                ++r.importados;
            } catch (const EDatabaseError &e) {
                // A refused row (a repeated code and exception) leaves the others in.
                ++r.recusados;
                if (r.primeiroErro.isEmpty())
                    r.primeiroErro = QStringLiteral("Código %1: %2").arg(item.NCM, e.Message());
            }
            if (progresso && (feitos % 250 == 0 || feitos == total))
                progresso(feitos, total);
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

void ImportaDadosTabelaNCM()
{
    if (!DmProdutos || DmProdutos->existeNCM())
        return;
    const QString arquivo = Cadastros::EscolheArquivo(QStringLiteral("Abrir tabela IBPTax"),
                                                      Paths::besideProgram(QStringLiteral("tabela")),
                                                      QStringLiteral("Tabela IBPTax|*.csv"));
    if (arquivo.isEmpty())
        return;   // cancelled: asked again at the next start
    ResultadoImportacaoNCM r;
    try {
        PainelImportacao painel;
        r = ImportaArquivoNCM(arquivo, [&painel](int feitos, int total) { painel.passo(feitos, total); });
    } catch (const Exception &e) {
        ShowError(QStringLiteral("A tabela NCM não foi importada:\n") + e.Message());
        return;
    }
    QString texto = QStringLiteral("Tabela NCM importada: %1 registro(s).").arg(r.importados);
    if (r.recusados > 0)
        texto += QStringLiteral("\n%1 linha(s) recusada(s). Primeiro erro: %2").arg(r.recusados).arg(r.primeiroErro);
    if (r.importados == 0)
        ShowWarning(texto);
    else
        ShowInformation(texto);
}
