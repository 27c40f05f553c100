// The scale, the fiscal printer's cash drawer and the small utilities of the counter.
#include "paf/FuncoesPAFECF.h"

#include "ecf/VURiECF.h"
#include "paf/DmVuRi.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "scale/VURiBAL.h"
#include "scale/VURiBALClass.h"

#include <QDir>
#include <QThread>

// Drives the counter's scale and cash drawer and holds a few standalone helpers. The scale
// functions share one cached pointer, looked up on first use, and raise an exception when there is
// no scale. The working order is to activate with the configured serial settings, capture a
// weight, explain it if it is a failure code, and deactivate. The explanation also looks at the
// scale's last raw answer, so it belongs right after the reading it explains.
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
        // An active scale is closed first, so the settings below are in place before the port is
        // opened again.
        if (b.Ativo())
            b.Desativar();
        // Out-of-range settings are clamped before the cast to the enum: -1 becomes 0, and a
        // number past the end becomes the last model. Data bits and baud rate go through
        // unclamped.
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
    } catch (const std::exception &e) {
        // The support log says which setting and why: the operator's box cannot.
        Log::erro(QStringLiteral("Balança"),
                  QStringLiteral("Balança não inicializada ([BALANCA] MODELO=%1 PORTASERIAL=%2 BAUDRATE=%3 "
                                 "DATABITIS=%4 PARIDADE=%5 STOPBITS=%6 HANDSHAKE=%7): %8")
                      .arg(gModeloBal)
                      .arg(gPortaBal)
                      .arg(gBaudRate)
                      .arg(gDataBits)
                      .arg(gParity)
                      .arg(gStopBits)
                      .arg(gHandShake)
                      .arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
}

QString TFuncoesPAF::MotivoFalhaPeso(double peso)
{
    if (peso == PesoCodigo::Instavel)
        return QStringLiteral("Peso instável: aguarde o prato da balança parar e pressione F11 de novo.");
    if (peso == PesoCodigo::Negativo)
        return QStringLiteral("Peso negativo: retire o que está no prato, zere a balança e pese de novo.");
    if (peso == PesoCodigo::Sobrecarga)
        return QStringLiteral("Sobrecarga: o peso passa do limite da balança.");
    // Must come before the read-error test, so that a silent scale is told apart from one whose
    // answer made no sense.
    if (bal().UltimaResposta().isEmpty())
        return QStringLiteral("A balança não respondeu: verifique o cabo, a porta e se ela está ligada.");
    if (peso == PesoCodigo::ErroLeitura)
        return QStringLiteral("A resposta da balança não pôde ser lida: confira o modelo configurado.");
    return QStringLiteral("Nenhum peso no prato da balança.");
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
    // Empty until some caller assigns it through the returned reference; test it before calling,
    // since an empty std::function throws.
    static std::function<void()> f;
    return f;
}

bool TFuncoesPAF::VerificaCaracterString(const QString &Texto, const QString &Caracter)
{
    // The search uses just the first character of Caracter: ";x" looks for ";". The empty test
    // also protects at(0).
    if (Texto.isEmpty() || Caracter.isEmpty())
        return false;
    return Texto.contains(Caracter.at(0));
}

int TFuncoesPAF::RetornaQuantArqXML(int Tipo)
{
    const QString base = gPathArqMenu;
    QString pasta = base;
    pasta.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An empty path must stop here, because QDir would take it as the current directory and count
    // files there.
    if (pasta.isEmpty())
        return 0;
    const QDir dir(pasta);
    if (!dir.exists())
        return 0;
    const QString filtro = Tipo == 0 ? QStringLiteral("REDUCAO_*.xml") : QStringLiteral("ESTOQUE_*.xml");
    // Names as the other system writes them: any case.
    return int(dir.entryList({filtro}, QDir::Files).size());
}
