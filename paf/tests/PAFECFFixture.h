#pragma once
// The fiscal-device helper on a fresh database with the device data module's real fiscal
// printer component, whose model driver is the recording double.
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QMap>
#include <memory>

// The tables a printer reports: one tax rate, the two cash documents and cash as a payment form.
inline void tabelasECF(RecordingECFDriver &d)
{
    auto *a = d.tabelaAliquotas().New();
    a->Indice = QStringLiteral("01");
    a->Aliquota = 18.0;
    int n = 0;
    for (const char *cnf : {"SANGRIA", "SUPRIMENTO"}) {
        auto *c = d.tabelaComprovantesNaoFiscais().New();
        c->Indice = QStringLiteral("%1").arg(++n, 2, 10, QLatin1Char('0'));
        c->Descricao = QString::fromLatin1(cnf);
    }
    auto *f = d.tabelaFormasPagamento().New();
    f->Indice = QStringLiteral("01");
    f->Descricao = QStringLiteral("DINHEIRO");
}

class PAFECFTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        InstalaFuncoesPAFNoDmNorvik();
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        vuri = std::make_unique<TDmVuRi>();
        DmVuRi = vuri.get();
        paf = DmNorvik->PAFECF;
        dlg = std::make_unique<ScriptedDialogs>();
        respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
        for (const char *c : {"GetNumCDC", "GetNumCupom", "GetNumGNF", "GetNumGRG", "GetNumCCF", "GetNumCRZ", "GetNumCRO"})
            respostas[QString::fromLatin1(c)] = QStringLiteral("0");
        for (TVURiECFModelo m : {TVURiECFModelo::ecfBematech, TVURiECFModelo::ecfEpson})
            vuri->VURiECF1.setFabricaDriver(m, [this](TVURiECF &c) {
                auto d = std::make_unique<RecordingECFDriver>(&c);
                d->Respostas = respostas;
                drv = d.get();
                tabelasECF(*d);
                if (aoCriar)
                    aoCriar(*d);
                return d;
            });
        paf->gCaixa = QStringLiteral("001");
        paf->gPortaECF = QStringLiteral("COM7");
        paf->gModeloECF = int(TVURiECFModelo::ecfBematech);
        gIDEmpresa = 1;
    }
    void TearDown() override
    {
        vuri.reset();
        DmVuRi = nullptr;
        norvik.reset();
        DmNorvik = nullptr;
        dlg.reset();
        DatabaseTest::TearDown();
    }

    // The port opened on the model; the driver's record starts empty.
    void abre(TVURiECFModelo modelo = TVURiECFModelo::ecfBematech)
    {
        paf->gModeloECF = int(modelo);
        ASSERT_TRUE(paf->AbrePortaSerial()) << (dlg->count() ? dlg->last().text.toStdString() : std::string());
        ASSERT_TRUE(vuri->VURiECF1.Ativo());
        drv->limpa();
        dlg->clear();
    }
    void responde(const QString &nome, const QVariant &valor)
    {
        respostas[nome] = valor;
        if (drv)
            drv->Respostas[nome] = valor;
    }
    QStringList linhas(const QString &sql) { return formtestLinhas(sql); }
    QStringList formtestLinhas(const QString &sql)
    {
        ClientDataSet ds;
        ds.setSQL(sql);
        ds.Open();
        QStringList r;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList c;
            for (Field *f : ds.Fields())
                c << f->AsString();
            r << c.join(QLatin1Char('|'));
        }
        return r;
    }

    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmVuRi> vuri;
    std::unique_ptr<ScriptedDialogs> dlg;
    TFuncoesPAF *paf = nullptr;
    RecordingECFDriver *drv = nullptr;
    QMap<QString, QVariant> respostas;
    std::function<void(RecordingECFDriver &)> aoCriar;
};
