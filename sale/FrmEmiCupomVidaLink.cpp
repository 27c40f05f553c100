// The sale screen's pharmacy-benefit coupon (Ctrl+Alt+V), its confirmation after the sale is
// recorded, and the prepaid recharge entry of the popup menu.
#include "sale/FrmEmiCupom.h"

#include "app/LibraryForms.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "ecf/VURiECF.h"
#include "paf/FuncoesPAFECF.h"
#include "paf/PBMVidaLink.h"
#include "paf/RelatoriosGerenciais.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "sale/FrmAutorizaVidaLink.h"
#include "sale/FrmRecargaPre.h"

#include <QLabel>
#include <QtDebug>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}

QString txt(const DataSet &ds, const char *nome)
{
    return ds.FieldByName(QLatin1String(nome)).AsString().trimmed();
}

// The register's PBM client, its folders from the settings file.
TPBMVidaLink &clienteDoCaixa()
{
    TPBMVidaLink &c = PBMVidaLink1();
    AplicaPastasVidaLink(c, PAF().gVLEnvio, PAF().gVLResposta);
    return c;
}

} // namespace

TPBMVidaLink &TFrmEmiCupom::clienteVidaLink()
{
    return clienteDoCaixa();
}

void TFrmEmiCupom::LigaVidaLink()
{
    OnEmitirCupomVidaLink = [this] { ActEmitirCupomVidaLinkExecute(); };
    OnRecargaPrePago = [this] { Realizarrecargadeprpago1Click(); };
}

void TFrmEmiCupom::ActEmitirCupomVidaLinkExecute()
{
    TFuncoesPAF &paf = PAF();
    // 1.
    if (paf.sControleECFAtivo > 0) {
        ShowMessage(paf.MensagemBloqueio());
        return;
    }
    if (gModoDocumento == 0) {
        QString msg;
        if (!paf.VerificacoesPAFECF(msg)) {
            ShowMessage(msg);
            paf.Bloqueia(2, msg);
            return;
        }
    }
    // 2.
    const bool impressoraOcupada =
        gModoDocumento == 0 && (!gPedidoECF.EstadoECF || gPedidoECF.EstadoECF() != TPedidoECF::estLivre);
    if (pedidoAberto() || impressoraOcupada) {
        ShowWarning(QStringLiteral("É necessário fechar ou cancelar o cupom em aberto \r\nantes de prosseguiur com "
                                   "esta operação!"));
        EdtProduto->setFocus();
        throw EAbort();
    }
    // 3.
    int id = 0;
    {
        TFrmAutorizaVidaLink f(this, &clienteVidaLink());
        f.exec();
        id = f.sIDPedido;
    }
    EdtProduto->setFocus();
    if (id <= 0)
        return;
    if (!DmNorvik->Dados_Pedido(id, 0))
        return;
    DmNorvik->Dados_PedidoItens(id);
    if (DmNorvik->CdsPedidos.FieldByName(QStringLiteral("COO")).AsInteger() != 0) {
        ShowWarning(QStringLiteral("Este pedido não pode ser impresso!!!"));
        pedidoVazio();
        throw EAbort();
    }
    // The coupon names the order's consumer, never the one the last sale left behind.
    ConsumidorDoPedido(DmNorvik->CdsPedidos);
    sDAV = true;
    ActIncluirCupomExecute();
    sDAV = false;
    if (!pedidoAberto())
        return;
    DmNorvik->Dados_PedidoItens(id);
    ExibeItensDocumento(false, false);
    // The operator closes it with F4, which confirms the authorisation.
}

bool TFrmEmiCupom::ConfirmaVidaLink(int idPedido)
{
    return ConfirmaVidaLinkPedido(idPedido);
}

bool ConfirmaVidaLinkPedido(int idPedido)
{
    TFuncoesPAF &paf = PAF();
    DmNorvik->Dados_Pedido(idPedido, 0);
    const DataSet &ped = DmNorvik->CdsPedidos;
    const QString autorizacao = txt(ped, "NAUTORIZA_VIDALINK");
    if (autorizacao.isEmpty())
        return true;
    // The coupon number: the printer's COO, or the CF-e number in its key (positions 32 to 37).
    const QString chave = RetornaSomenteNumeros(txt(ped, "CHAVE_NFE"));
    const int coo = ped.FieldByName(QStringLiteral("COO")).AsInteger();
    const QString numeroDocumento = coo > 0           ? QString::number(coo)
                                    : chave.size() == 44 ? chave.mid(31, 6)
                                                         : txt(ped, "PEDIDO_NUM");
    // What was sold is the order's uncancelled items, whatever the last consultation held.
    QList<TPBMVidaLink::ItemVenda> vendidos;
    DataSet &itens = DmNorvik->CdsPedidoItens;
    DmNorvik->Dados_PedidoItens(idPedido);
    for (itens.First(); !itens.Eof(); itens.Next())
        if (txt(itens, "CANCELADO") != QLatin1String("S"))
            vendidos << TPBMVidaLink::ItemVenda{txt(itens, "EAN13"),
                                                itens.FieldByName(QStringLiteral("QUANTIDADE")).AsFloat()};
    // The fiscal printer's number; without a fiscal printer the register stands for it.
    QString ecf;
    if (gModoDocumento == 0 && paf.VURiECF) {
        try {
            ecf = RetornaSomenteNumeros(paf.VURiECF->NumECF());
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            qWarning("VIDALINK: numero do ECF nao lido: %s", e.what());
        }
    }
    if (ecf.isEmpty())
        ecf = RetornaSomenteNumeros(paf.gCaixa);
    TPBMVidaLink &pbm = clienteDoCaixa();
    if (!pbm.ConfirmaVenda(ecf, RetornaSomenteNumeros(numeroDocumento), autorizacao, vendidos)) {
        ShowWarning(QStringLiteral("Erro ao confirmar a autorização!"));
        return false;
    }
    const double reembolso = DmNorvik->RetornaReembolsoVidaLink(idPedido);
    const QString texto = pbm.Solicitacao.ComprovanteVinculado.join(QStringLiteral("\r\n"));
    qInfo("VIDALINK: venda do pedido %d confirmada (autorizacao %s, reembolso %.2f)", idPedido,
          qPrintable(autorizacao), reembolso);
    if (gModoDocumento == 0) {
        // The linked receipt of the agreement's payment carries the reimbursement; the confirmed
        // benefit stands whether it printed or not.
        if (!paf.EmiteGerencialVidaLink(texto, PreencheZerosEsquerda(QString::number(coo), 6), paf.gCONVENIO,
                                        reembolso))
            ShowWarning(QStringLiteral("O comprovante do benefício não foi impresso na impressora fiscal. A venda e o "
                                       "benefício estão confirmados."));
        return true;
    }
    // The receipt printer's benefit text is the PBM's own.
    RelatoriosGerenciais::EmiteGerencialVidaLinkNFCe(RelatoriosGerenciais::impressoraCupom(), texto);
    return true;
}

void TFrmEmiCupom::Realizarrecargadeprpago1Click()
{
    ExibeFormModal<TFrmRecargaPre>();
    EdtProduto->setFocus();
}
