/*
 * Reads five lines per weighing and accepts a value only when the last three agree.
 * InterpretarRepostaPeso turns one line into a weight or a code, and LeSerial compares these
 * results, so three equal codes are passed on as that code.
 */
#include "scale/VURiBALToledo2180.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALToledo2180::TVURiBALToledo2180(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Toledo 2180");
}

void TVURiBALToledo2180::LeSerial(int MillisecTimeOut)
{
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    // The five lines share the time-out; the first may be the tail of a line cut by the flush.
    const auto prazo = Prazo(MillisecTimeOut);
    try {
        double r[5];
        for (double &v : r) {
            // An exception in any of the five reads ends in ErroLeitura, even after good lines.
            fpUltimaResposta = LerLinha(RestanteMs(prazo));
            LogRX(fpUltimaResposta);
            v = InterpretarRepostaPeso(fpUltimaResposta);
        }
        // Exact comparison works, since equal text gives the same double.
        fpUltimoPesoLido = (r[2] == r[3] && r[3] == r[4]) ? r[4] : PesoCodigo::Instavel;
    } catch (const std::exception &) {
        fpUltimoPesoLido = PesoCodigo::ErroLeitura;
    }
    LogResultado(" - Resposta: ", fpUltimaResposta);
}

double TVURiBALToledo2180::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    const QString s = texto(aResposta);
    const qsizetype g = s.indexOf(QChar(0x60));
    if (g < 0)
        return PesoCodigo::SemPeso;
    QString campo = s.mid(g + 1, 6);
    Insert(QStringLiteral("."), campo, 6); // one decimal place: 001250 is 00125.0
    double v = 0;
    return decimal(trocarSeparadores(campo), v) ? v : PesoCodigo::SemPeso;
}
