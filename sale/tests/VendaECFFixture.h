#pragma once
// The counter of VendaSATFixture in document mode 0, with the sale screen driven by keys: the
// coupon opened with F2 and its items typed, the closing with the card (POS data typed) and cash.
// The printer is chosen by the test: a model driver installed on the component, the settings
// file written for its serial number and grand total.
#include "TelaVendaTeclado.h"
#include "VendaSATFixture.h"

#include "data/DmClientes.h"
#include "ecf/VURiECF.h"
#include "paf/DmVuRi.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"
#include "platform/SerialPort.h"
#include "testing/FakeFiscalPrinter.h"
#include "testing/MemoriaFiscalFake.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>
#include <iostream>

namespace vendaecf {

using namespace vendasat;
using namespace telavenda;

// What the printer heard and did, for a failure's report.
inline void conversa(ImpressoraFiscalFake &imp)
{
    std::cerr << "printer events: " << imp.memoria().copia().eventos.join(" / ").toStdString() << "\n";
    for (const QString &e : imp.pty().erros())
        std::cerr << "printer error: " << e.toStdString() << "\n";
    const QList<QByteArray> c = imp.pty().comandos();
    for (qsizetype i = qMax<qsizetype>(0, c.size() - 12); i < c.size(); ++i)
        std::cerr << "command: " << c[i].toHex(' ').toStdString() << "\n";
}


class VendaECFTela : public VendaSATTest
{
protected:
    void SetUp() override
    {
        VendaSATTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        exec("insert into bandeiras_tef (codigo, descricao) values (1, 'VISA')");
        exec("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
             "quant_pagtos) values (4, 'DUPLICATA', 6, 'S', 'N', 'S', '30', 1)");
        clientes = std::make_unique<TDmClientes>(QStringLiteral("###,##0.00"));
        DmClientes = clientes.get();
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.gDecimais = 2;
        paf.gCaixa = "001";
        paf.gMascaraDec = "#,##0.00";
        paf.AjustaMascaras();
        paf.sControleECFAtivo = 0;
        paf.gDAVPV = paf.gPosto = paf.gRestaurante = false;
        paf.gModeloBal = 0;
        paf.sTipoTef = 0;
        // One card per sale; not bound to TEF, its data come from the POS dialog.
        paf.gCartoes = 1;
        gModoDocumento = 0;
        gClienteCupom = TClienteCupom();
        gTEFVenda = TTEFVenda();
        TFrmMensageemProd::exibidor() = [this](const QString &t) { paineis << t; };
        TFrmMensageemProd::avisador() = [this](QWidget *, const QString &t) { paineis << t; };
        dialogs.allowLeftovers();
    }
    void TearDown() override
    {
        tela.reset();
        gModoDocumento = 2;
        TFrmMensageemProd::exibidor() = &TFrmMensageemProd::ExibeModal;
        TFrmMensageemProd::avisador() = &TFrmMensageemProd::AvisaNaTela;
        clientes.reset();
        DmClientes = nullptr;
        VendaSATTest::TearDown();
    }
    // The printer's model and port in the settings, with its serial number and grand total.
    void configuraImpressora(TVURiECFModelo modelo, const QString &porta, const QString &serie, const QString &gt)
    {
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.gModeloECF = int(modelo);
        paf.gPortaECF = porta;
        paf.GravaArqINI(serie, gt, QString(), paf.gModeloECF);
    }
    // A fake printer's pseudo-terminal as COM7, quick to answer, the sale's means as the printer
    // names them, the port opened as at installation.
    void ligaImpressoraFalsa(FakeFiscalPrinter &pty, TVURiECFModelo modelo)
    {
        PortNames::setMapping(QStringLiteral("COM7"), pty.slavePath());
        TVURiECF &ecf = m.vuri->VURiECF1;
        ecf.Device().Serial().setModemLines(pty.modemLines());
        ecf.setTimeOut(2);
        ecf.setIntervaloAposComando(0);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.gDINHEIRO = "DINHEIRO";
        paf.gCARTAO = "CARTAO";
        // The settings file takes the printer's serial number and grand total, as at installation.
        configuraImpressora(modelo, "COM7", QString(), "0");
        ASSERT_TRUE(paf.AbrePortaSerial()) << textos().join(" / ").toStdString();
    }
    TFrmEmiCupom &abreTela()
    {
        tela = std::make_unique<TFrmEmiCupom>();
        tela->setRelogio(&relogio);
        tela->show();
        reativa();
        tela->EdtProduto->setFocus();
        return *tela;
    }
    void reativa() { reativaJanela(tela.get()); }
    void digita(const QString &codigo) { digitaCodigo(*tela, relogio, codigo); }
    // F2 (the consumer confirmed unidentified), then the codes typed one by one.
    int abreCupomComItens(const QStringList &codigos)
    {
        quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
        QTest::keyClick(tela->EdtProduto, Qt::Key_F2);
        reativa();
        for (const QString &c : codigos)
            digita(c);
        if (!tela->pedidoAberto())
            ADD_FAILURE() << "no coupon: " << QStringList(dialogs.texts().begin(), dialogs.texts().end()).join(" / ").toStdString()
                          << " | " << paineis.join(" / ").toStdString();
        return tela->pedidoAberto() ? m.norvik->CdsPedidos.FieldByName("ID").AsInteger() : 0;
    }
    // F4: 5,00 on the card (POS data typed), the rest in cash with change.
    void fechaComCartaoEDinheiro(const QString &dinheiro)
    {
        // No linked receipt for the card.
        dialogs.answerNo();
        quandoModal([=](QWidget *f) {
            paga(f, "CARTAO", Qt::Key_F3, "5");
            if (f->isVisible())
                paga(f, "DINHEIRO", Qt::Key_F1, dinheiro);
            if (f->isVisible()) {
                ADD_FAILURE() << "the closing form stayed open";
                f->close();
                return;
            }
            quandoModal([](QWidget *d) {
                auto *bandeira = filho<QComboBox>(d, "CbxBandeiras");
                bandeira->setFocus();
                QTest::keyClick(bandeira, Qt::Key_Down);
                auto *nsu = filho<QLineEdit>(d, "EdtNSU");
                nsu->setFocus();
                QTest::keyClicks(nsu, "123456");
                QTest::keyClick(nsu, Qt::Key_Return);
                QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return);
            });
        });
        QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
        reativa();
    }
    QStringList textos() const { return QStringList(dialogs.texts().begin(), dialogs.texts().end()); }

    // What the second item of a coupon costs on the printer (commands sent, rests taken), and
    // the rests the reads of the sale road take (state, counters, totals, serial, clock).
    struct CustoItem
    {
        quint64 comandos = 0, pausas = 0, pausasLeituras = 0;
    };
    CustoItem custoDoSegundoItem(const QString &primeiro, const QString &segundo)
    {
        CustoItem c;
        if (abreCupomComItens({primeiro}) <= 0)
            return c;
        TVURiECF &ecf = m.vuri->VURiECF1;
        const TVURiECFClass &d = *ecf.ECF();
        const quint64 c0 = d.ComandosEnviados(), p0 = d.PausasAposComando();
        digita(segundo);
        c.comandos = d.ComandosEnviados() - c0;
        c.pausas = d.PausasAposComando() - p0;
        const quint64 p1 = d.PausasAposComando();
        ecf.Estado();
        ecf.NumCupom();
        ecf.Subtotal();
        ecf.NumSerie();
        ecf.GrandeTotal();
        ecf.DataHora();
        c.pausasLeituras = d.PausasAposComando() - p1;
        return c;
    }

    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    RelogioPasso relogio;
    QStringList paineis;
};

} // namespace vendaecf
