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
#include "paf/RegistrosPAFECF.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"
#include "platform/SerialPort.h"
#include "testing/FakeFiscalPrinter.h"
#include "testing/MemoriaFiscalFake.h"
#include "testing/ViradaDoDia.h"

#include <QComboBox>
#include <QMap>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>
#include <algorithm>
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

// What a model's driver reads of the day's non-fiscal vouchers for the Z.
enum class LeituraNaoFiscais { Nenhuma, Totais, TotaisEContadores };

class VendaECFTela : public VendaSATTest
{
protected:
    void SetUp() override
    {
        // The fake printers keep the day of their movement from the set-up on.
        esperaViradaSePerto();
        VendaSATTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        exec("insert into bandeiras_tef (codigo, descricao) values (1, 'VISA')");
        exec("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
             "quant_pagtos) values (4, 'DUPLICATA', 6, 'S', 'N', 'S', '30', 1)");
        clientes = std::make_unique<TDmClientes>(QStringLiteral("###,##0.00"));
        DmClientes = clientes.get();
        ajustaCaixa();
        dialogs.allowLeftovers();
    }
    // The register's settings on the modules (made again after a restart).
    void ajustaCaixa()
    {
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
    // F4: 5,00 on the card (POS data typed), the rest in cash with change; a discount on the
    // subtotal typed first when given.
    void fechaComCartaoEDinheiro(const QString &dinheiro, const QString &desconto = {})
    {
        // No linked receipt for the card.
        dialogs.answerNo();
        quandoModal([=](QWidget *f) {
            if (!desconto.isEmpty()) {
                auto *e = filho<QLineEdit>(f, "DbDesc");
                e->setFocus();
                e->selectAll();
                QTest::keyClicks(e, desconto);
                QTest::keyClick(e, Qt::Key_Return);
            }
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

    // The Z data's vouchers against a day of the fake's fiscal memory: each total (and how many
    // times it was issued, where the driver reads it), and their sum.
    static void confereNaoFiscais(const TVURiECFDadosRZ &rz, const MemoriaFiscalFake::Reducao &z, LeituraNaoFiscais leitura)
    {
        if (leitura == LeituraNaoFiscais::Nenhuma)
            return;
        const bool contadores = leitura == LeituraNaoFiscais::TotaisEContadores;
        const auto texto = [&](double total, int contador) {
            return QString::number(total, 'f', 2) + (contadores ? QString(" x%1").arg(contador) : QString());
        };
        QStringList lido, esperado;
        const TVURiECFComprovantesNaoFiscais &l = rz.TotalizadoresNaoFiscais();
        for (int i = 0; i < l.Count(); ++i)
            if (l.GetObject(i)->Total > 0)
                lido << texto(l.GetObject(i)->Total, l.GetObject(i)->Contador);
        for (const MemoriaFiscalFake::TotalNaoFiscal &n : z.naoFiscais)
            esperado << texto(n.total, n.contador);
        lido.sort();
        esperado.sort();
        EXPECT_EQ(lido, esperado) << "non-fiscal totalisers of the Z";
        if (rz.TotalOperacaoNaoFiscal > -1) {
            EXPECT_NEAR(rz.TotalOperacaoNaoFiscal, z.totalNaoFiscais(), 0.001) << "non-fiscal total of the Z";
        }
    }

    // The day as the driver reads it for the Z before issuing it (the program's first read),
    // against the fake's fiscal memory: the grand total, gross sales, cancellations, discounts,
    // surcharges, the totalisers and the vouchers, each where the model reports it.
    void confereDiaAntesDaZ(MemoriaFiscalFake &mf, LeituraNaoFiscais leitura)
    {
        TVURiECF &ecf = m.vuri->VURiECF1;
        ecf.DadosReducaoZ();
        const TVURiECFDadosRZ &rz = ecf.DadosReducaoZClass();
        MemoriaFiscalFake::Reducao dia;
        double gt = 0;
        {
            std::lock_guard l(mf.mutex);
            dia = mf.totaisDoDia();
            gt = mf.dados().gt;
        }
        const auto confere = [](double lido, double esperado, const char *nome) {
            if (lido > -1) {
                EXPECT_NEAR(lido, esperado, 0.001) << nome;
            }
        };
        confere(rz.ValorGrandeTotal, gt, "grand total");
        confere(rz.ValorVendaBruta, dia.vendaBruta, "gross sales");
        confere(rz.CancelamentoICMS, dia.cancelamentos, "cancellations");
        confere(rz.DescontoICMS, dia.descontos, "discounts");
        confere(rz.AcrescimoICMS, dia.acrescimos, "surcharges");
        // The totalisers together, whatever code each protocol sells them under.
        if (rz.SubstituicaoTributariaICMS > -1 && rz.IsentoICMS > -1 && rz.NaoTributadoICMS > -1) {
            double lido = rz.SubstituicaoTributariaICMS + rz.IsentoICMS + rz.NaoTributadoICMS, esperado = 0;
            for (const TVURiECFAliquota *a : rz.ICMS())
                if (a->Aliquota > 0 && a->Total > 0)
                    lido += a->Total;
            for (const auto &p : dia.porAliquota)
                esperado += p.second;
            EXPECT_NEAR(lido, esperado, 0.001) << "totalisers";
        }
        confereNaoFiscais(rz, dia, leitura);
    }

    // A day on the printer of the fake: one coupon by keys (10,00 at 18 % and 5,50 taxed by
    // substitution, card and cash), a float and a withdrawal where the model has vouchers, the
    // Z, and what the program recorded of it (60M, 60A, the registry file's R02 and R03) against
    // the Z the fake's fiscal memory kept.
    void vendeDiaEConfereZ(MemoriaFiscalFake &mf, LeituraNaoFiscais naoFiscais, bool comprovantes = true)
    {
        mf.altera([](MemoriaFiscalFake::Dados &d) { d.movimento = QDate::currentDate(); });
        exec("update or insert into dados_pdv (caixa, serial_ecf, modelo_ecf, marca_ecf, tipo_ecf) values ('001', '"
             + m.norvik->PAFECF->gSerial.trimmed() + "', 'MODELO', 'MARCA', 'ECF-IF') matching (caixa)");
        abreTela();
        ASSERT_GT(abreCupomComItens({"7891234567895", "0000000000002"}), 0);
        dialogs.clear();
        fechaComCartaoEDinheiro("30");
        ASSERT_EQ(mf.copia().emitidos.size(), 1) << textos().join(" / ").toStdString();
        ASSERT_TRUE(mf.copia().emitidos[0].fechado) << textos().join(" / ").toStdString();
        tela.reset();
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        if (comprovantes) {
            dialogs.clear();
            ASSERT_TRUE(paf.EfetuaSuprimento("100,00")) << textos().join(" / ").toStdString();
            ASSERT_TRUE(paf.EfetuaSangria("20,00")) << textos().join(" / ").toStdString();
        }
        confereDiaAntesDaZ(mf, naoFiscais);
        // The Z's totals by payment form, as the printer gives them for it, are the day's payments
        // its fiscal memory kept, the vouchers' included (a model that gives none lists none).
        {
            QMap<QByteArray, double> pagos;
            const MemoriaFiscalFake::Dados d = mf.copia();
            for (const auto &c : d.emitidos)
                for (const auto &p : c.pagamentos)
                    pagos[p.forma] += p.valor;
            for (const auto &n : d.naoFiscais)
                if (!n.cancelado)
                    for (const auto &p : n.pagamentos)
                        pagos[p.forma] += p.valor;
            QList<double> esperado = pagos.values();
            TVURiECF &ecf = m.vuri->VURiECF1;
            QList<double> lido;
            const TVURiECFFormasPagamento &meios = ecf.DadosReducaoZClass().MeiosDePagamento();
            for (int i = 0; i < meios.Count(); ++i)
                if (meios.GetObject(i)->Total != 0)
                    lido << meios.GetObject(i)->Total;
            std::sort(esperado.begin(), esperado.end());
            std::sort(lido.begin(), lido.end());
            if (meios.Count() > 0) {
                EXPECT_EQ(lido, esperado) << "payment forms of the Z";
            }
        }
        dialogs.clear();
        ASSERT_TRUE(paf.ReducaoZ()) << textos().join(" / ").toStdString();
        EXPECT_TRUE(textos().isEmpty()) << textos().join(" / ").toStdString();
        const MemoriaFiscalFake::Reducao z = mf.copia().reducao;
        double soma = 0;
        for (const auto &p : z.porAliquota)
            soma += p.second;
        ASSERT_DOUBLE_EQ(soma, 15.5) << "the fake's Z holds the coupon";
        const auto dinheiro = [](double v) { return QString::number(v, 'f', 2).replace('.', ',').remove(QRegularExpression(",?0+$")); };
        EXPECT_EQ(linhas("select cast(data_movimento as date), contador_reinicio, contador_reducao, coo_inicial, coo_final, "
                         "venda_bruta, grande_total from registro60m"),
                  QStringList{QDate::currentDate().toString("dd/MM/yyyy") + QString("|%1|%2|%3|%4|%5|%6")
                                                                              .arg(z.cro)
                                                                              .arg(z.crz)
                                                                              .arg(z.cooInicial)
                                                                              .arg(z.coo)
                                                                              .arg(dinheiro(z.vendaBruta), dinheiro(z.gt))});
        QStringList totais;
        for (const QString &l : linhas("select aliquota_trib, totalizador from registro60a order by id"))
            if (!l.endsWith("|0"))
                totais << l;
        EXPECT_EQ(totais, (QStringList{"1800|10", "F|5,5"}));
        TRegistrosPAFECF r(paf);
        QTemporaryDir pasta;
        ASSERT_TRUE(r.RegistrosECF(pasta.filePath("registros.txt"), QDate::currentDate(), QDate::currentDate(), true))
            << textos().join(" / ").toStdString();
        QString r02;
        QStringList r03;
        for (const QString &x : r.Linhas()) {
            if (x.startsWith("R02"))
                r02 = x;
            if (x.startsWith("R03") && !x.endsWith("0000000000000"))
                r03 << x.mid(52, 7).trimmed().remove(QRegularExpression("^\\d\\d")) + " " + x.mid(59);
        }
        // CRZ, COO, CRO and the gross sales as the printer's Z has them.
        EXPECT_EQ(r02.mid(46, 21), QString::number(z.crz).rightJustified(6, '0') + QString::number(z.coo).rightJustified(9, '0')
                                       + QString::number(z.cro).rightJustified(6, '0'));
        EXPECT_EQ(r02.mid(89, 14), QString::number(qRound64(z.vendaBruta * 100)).rightJustified(14, '0'));
        EXPECT_EQ(r03, (QStringList{"T1800 0000000001000", "F1 0000000000550"}));
    }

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
