#pragma once
// A fiscal printer of document mode 0 for the sale-screen tests: the recording model driver
// behind the real fiscal-printer component, with a printer's states and counters following the
// commands (coupon, payments, management reports, linked receipts).
#include "data/Library.h"
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/CodePage.h"

#include <QDateTime>
#include <QStringList>

struct ImpressoraECFFalsa
{
    int coo = 120, ccf = 40;
    TVURiECFEstado estado = TVURiECFEstado::estLivre;
    bool muda = false;                 // stops answering
    QString recusaItem;                // an item code the printer refuses
    QStringList pagamentos;            // the means paid in the last coupon
    QString consumidor;                // the document named on the last coupon (empty: anonymous)
    RecordingECFDriver *drv = nullptr;

    void publica()
    {
        drv->Respostas["GetEstado"] = int(estado);
        drv->Respostas["GetNumCupom"] = QString("%1").arg(coo, 6, 10, QLatin1Char('0'));
        drv->Respostas["GetNumCCF"] = QString("%1").arg(ccf, 6, 10, QLatin1Char('0'));
    }
    void chamada(const RecordingECFDriver::Chamada &c)
    {
        if (muda && c.nome != "Ativar" && c.nome != "Desativar")
            throw EVURiECFSemResposta("Impressora não responde");
        const auto livre = [this] { return estado == TVURiECFEstado::estLivre; };
        if (c.nome == "AbreCupom") {
            ++coo;
            ++ccf;
            pagamentos.clear();
            consumidor = drv->Consumidor().Atribuido() ? drv->Consumidor().Documento() : QString();
            estado = TVURiECFEstado::estVenda;
        } else if (c.nome == "VendeItem" && !recusaItem.isEmpty() && c.args.value(0).toString() == recusaItem) {
            throw EVURiECFErro("Item recusado");
        } else if (c.nome == "SubtotalizaCupom") {
            estado = TVURiECFEstado::estPagamento;
        } else if (c.nome == "EfetuaPagamento") {
            pagamentos << c.args.value(0).toString();
        } else if (c.nome == "FechaCupom" || c.nome == "CancelaCupom") {
            estado = TVURiECFEstado::estLivre;
        } else if (c.nome == "AbreRelatorioGerencial") {
            if (!livre())
                throw EVURiECFErro("Documento aberto");
            ++coo;
            estado = TVURiECFEstado::estRelatorio;
        } else if (c.nome == "AbreCupomVinculado") {
            // Only right after the coupon, for one of the means it was paid with.
            if (!livre() || !pagamentos.contains(c.args.value(1).toString().trimmed()))
                throw EVURiECFErro("Forma de pagamento não consta do cupom");
            ++coo;
            estado = TVURiECFEstado::estRelatorio;
        } else if (c.nome == "FechaRelatorio") {
            estado = TVURiECFEstado::estLivre;
        }
        publica();
    }

    // The driver of the Bematech model behind the device data module's component, and the
    // fiscal-device object set for it: register 001, port COM7, cash "01", card "02", credit "03".
    void instala(TDmVuRi &vuri, TFuncoesPAF &paf)
    {
        vuri.VURiECF1.setFabricaDriver(TVURiECFModelo::ecfBematech, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            drv = d.get();
            d->Respostas["GetNumSerie"] = QStringLiteral("BE0001");
            d->Respostas["GetNumECF"] = QStringLiteral("007");
            d->Respostas["GetGrandeTotal"] = 1000.0;
            d->Respostas["GetDataHora"] = QDateTime::currentDateTime();
            for (const char *n : {"GetNumCDC", "GetNumGNF", "GetNumGRG", "GetNumCRZ", "GetNumCRO"})
                d->Respostas[n] = QStringLiteral("0");
            auto *a = d->tabelaAliquotas().New();
            a->Indice = "01";
            a->Aliquota = 18.0;
            for (const char *fp : {"DINHEIRO", "CARTAO", "A PRAZO"}) {
                auto *f = d->tabelaFormasPagamento().New();
                f->Indice = QString("%1").arg(d->tabelaFormasPagamento().Count(), 2, 10, QLatin1Char('0'));
                f->Descricao = QString::fromLatin1(fp);
            }
            d->AoChamar = [this](const RecordingECFDriver::Chamada &ch) { chamada(ch); };
            publica();
            return d;
        });
        paf.gDecimais = 2;
        paf.gCaixa = "001";
        paf.gModeloECF = int(TVURiECFModelo::ecfBematech);
        paf.gPortaECF = "COM7";
        paf.gMascaraDec = "#,##0.00";
        paf.AjustaMascaras();
        paf.gDINHEIRO = "01";
        paf.gCARTAO = "02";
        paf.gNP = "03";
        grava(paf);
        paf.sControleECFAtivo = 0;
        gModoDocumento = 0;
    }
    // The settings as they stand into ArqVerifica.ini, with this printer's serial and grand
    // total: the printer checks read the file again before each document.
    static void grava(TFuncoesPAF &paf) { paf.GravaArqINI("BE0001", "1000,00", QString(), paf.gModeloECF); }

    // The closing text of the n-th coupon as the printer got it (its code page has no accents),
    // the line ends the component put in at the printer's width taken out.
    QString rodape(int vez = 1) const
    {
        QString t = CodePage::fromWindows1252(drv->args("FechaCupom", vez).value(0).toByteArray());
        return t.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    }

    // The names of the commands of `quais` that reached the printer, in order.
    QStringList comandos(const QStringList &quais) const
    {
        QStringList r;
        if (!drv)
            return r;
        for (const auto &c : drv->chamadas())
            if (quais.contains(c.nome))
                r << c.nome;
        return r;
    }
    // The text lines the printer received in its management reports and linked receipts.
    QStringList linhasImpressas() const
    {
        QStringList r;
        if (!drv)
            return r;
        for (const auto &c : drv->chamadas())
            if (c.nome == "LinhaRelatorioGerencial" || c.nome == "LinhaCupomVinculado")
                r << CodePage::fromWindows1252(c.args.value(0).toByteArray());
        return r;
    }
};
