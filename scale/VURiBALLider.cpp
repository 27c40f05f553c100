/*
 * Cuts one frame out of a continuous stream and turns its status letter into a weight or a code.
 * LeSerial feeds each burst to InterpretarRepostaPeso, and an exception on the way becomes
 * ErroLeitura. LePeso waits without sending a request.
 */
#include "scale/VURiBALLider.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALLider::TVURiBALLider(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Lider");
}

double TVURiBALLider::LePeso(int MillisecTimeOut)
{
    return AguardarRespostaPeso(MillisecTimeOut, false);
}

void TVURiBALLider::LeSerial(int MillisecTimeOut)
{
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    try {
        fpUltimaResposta = LerRajada(MillisecTimeOut);
        fpUltimoPesoLido = InterpretarRepostaPeso(fpUltimaResposta);
    } catch (const std::exception &) {
        fpUltimoPesoLido = PesoCodigo::ErroLeitura;
    }
    LogResultado(" , Resposta: ", fpUltimaResposta);
}

double TVURiBALLider::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    QString s = texto(aResposta);
    // The stream may hold several frames and a partial one: the last complete frame counts.
    const QString up = UpperCase(s);
    qsizetype at = up.lastIndexOf(QStringLiteral("E\x02"));
    if (at < 0)
        at = up.lastIndexOf(QStringLiteral("I\x02"));
    if (at >= 0) {
        s = s.left(at + 2);
        // Searched after the cut at STX, so this SOH is the one that opens the chosen frame.
        const qsizetype soh = s.lastIndexOf(QChar(0x01));
        if (soh >= 0)
            s = s.mid(soh);
    }
    if (s.startsWith(QChar(0x01)))
        s.remove(0, 1);
    if (s.endsWith(QChar(0x02)))
        s.chop(1);
    // Blank padding becomes zeros, so a field of two blanks and 1.250 reads as 001.250.
    s.replace(QLatin1Char(' '), QLatin1Char('0'));
    s = trocarSeparadores(s);
    if (s.endsWith(QLatin1Char('E'))) {
        double v = 0;
        return decimal(s.chopped(1), v) ? v : PesoCodigo::SemPeso;
    }
    if (s.endsWith(QLatin1Char('I')))
        return PesoCodigo::Instavel;
    return PesoCodigo::SemPeso;
}
