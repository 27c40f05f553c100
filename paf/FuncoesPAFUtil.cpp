// The scale, the fiscal printer's cash drawer and the small utilities of the counter.
#include "paf/FuncoesPAFECF.h"

#include "ecf/VURiECF.h"
#include "paf/DmVuRi.h"
#include "platform/Dialogs.h"
#include "scale/VURiBAL.h"

#include <QDir>
#include <QThread>

TVURiBAL &TFuncoesPAF::bal()
{
    if (!VURiBAL && DmVuRi)
        VURiBAL = &DmVuRi->VURiBAL1;
    if (!VURiBAL)
        throw Exception(QStringLiteral("Balança não disponível"));
    return *VURiBAL;
}

bool TFuncoesPAF::AtivarBalancaCaixa()
{
    try {
        TVURiBAL &b = bal();
        if (b.Ativo())
            b.Desativar();
        b.setModelo(TVURiBALModelo(qBound(0, gModeloBal, int(TVURiBALModelo::balLibratek))));
        TVURiDevice &d = b.Device();
        d.setHandShake(TVURiHandShake(qBound(0, gHandShake, int(TVURiHandShake::hsDTR_DSR))));
        d.setParity(TVURiSerialParity(qBound(0, gParity, int(TVURiSerialParity::pSpace))));
        d.setStop(TVURiSerialStop(qBound(0, gStopBits, int(TVURiSerialStop::s2))));
        d.setData(gDataBits);
        d.setBaud(gBaudRate);
        b.setPorta(gPortaBal);
        b.Ativar();
        return true;
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        return false;
    }
}

double TFuncoesPAF::CapturarPesoBalanca()
{
    TVURiBAL &b = bal();
    b.LePeso(2000);
    return b.UltimoPesoLido();
}

void TFuncoesPAF::FinalizaLeitura()
{
    bal().Desativar();
}

void TFuncoesPAF::AbreGavetaDinheiro()
{
    try {
        if (!ecf().GavetaAberta())
            ecf().AbreGaveta();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        ShowError(QStringLiteral("Erro de cominucação com a impressora!!!"));
    }
}

std::function<void()> &TFuncoesPAF::RestauraJanelaPrincipal()
{
    static std::function<void()> f;
    return f;
}

bool TFuncoesPAF::VerificaCaracterString(const QString &Texto, const QString &Caracter)
{
    if (Texto.isEmpty() || Caracter.isEmpty())
        return false;
    return Texto.contains(Caracter.at(0));
}

int TFuncoesPAF::RetornaQuantArqXML(int Tipo)
{
    const QString base = gPathArqMenu;
    QString pasta = base;
    pasta.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (pasta.isEmpty())
        return 0;
    const QDir dir(pasta);
    if (!dir.exists())
        return 0;
    const QString filtro = Tipo == 0 ? QStringLiteral("REDUCAO_*.xml") : QStringLiteral("ESTOQUE_*.xml");
    // Names as the other system writes them: any case.
    return int(dir.entryList({filtro}, QDir::Files).size());
}
