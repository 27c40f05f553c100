/*
 * Uses the two leading letters of a burst to decide whether it holds a weight or a status code.
 * LePeso repeats LeSerial until fpUltimoPesoLido is positive, so the two talk through that field;
 * when the time runs out, the last code or zero is returned.
 */
#include "scale/VURiBALLibratek.h"

#include "platform/CodePage.h"
#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALLibratek::TVURiBALLibratek(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Libratek");
    setPosIni(7);
    setPosFim(9);
}

double TVURiBALLibratek::LePeso(int MillisecTimeOut)
{
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    // Codes (unstable, overload, read errors) do not end the reading: only a weight or the time.
    const auto prazo = Prazo(MillisecTimeOut);
    double result = 0;
    while (result <= 0 && Antes(prazo)) {
        LeSerial(RestanteMs(prazo));
        result = fpUltimoPesoLido;
    }
    return result;
}

void TVURiBALLibratek::LeSerial(int MillisecTimeOut)
{
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    QString campo;
    try {
        fpUltimaResposta = LerRajada(MillisecTimeOut);
        LogRX(fpUltimaResposta, "- ");
        const QString s = texto(fpUltimaResposta);
        // PosFim is a length here, not an end: in ST,GS,+0001.250kg nine characters from the
        // seventh give +0001.250.
        campo = trocarSeparadores(Trim(Copy(s, PosIni(), PosFim())));
        const QString tipo = s.left(2);
        if (tipo == QLatin1String("ST")) {
            double v = 0;
            // The throw is caught below and becomes ErroLeitura.
            if (!decimal(campo, v))
                throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(campo));
            fpUltimoPesoLido = v;
        } else if (tipo == QLatin1String("OL")) {
            // The sign at 7 tells a load below zero from one above the limit.
            fpUltimoPesoLido = em(s, 7) == QLatin1Char('-') ? PesoCodigo::Negativo : PesoCodigo::Sobrecarga;
        } else if (tipo == QLatin1String("US")) {
            fpUltimoPesoLido = PesoCodigo::Instavel;
        }
    } catch (const std::exception &) {
        fpUltimoPesoLido = PesoCodigo::ErroLeitura;
    }
    LogResultado(" , Resposta: ", campo.toLatin1());
}
