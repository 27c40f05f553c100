/*
 * Strips one framing byte from each end of the reply and hands the rest to the shared conversion,
 * while the base class's loop does the waiting.
 */
#include "scale/VURiBALFilizola.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALFilizola::TVURiBALFilizola(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Filizola");
}

double TVURiBALFilizola::LePeso(int MillisecTimeOut)
{
    return AguardarRespostaPeso(MillisecTimeOut, true);
}

double TVURiBALFilizola::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    QString s = texto(aResposta);
    // Each framing byte is optional, so a reply that lost one is still read.
    if (s.startsWith(QChar(0x02)))
        s.remove(0, 1);
    if (s.endsWith(QChar(0x03)))
        s.chop(1);
    const QString campo = Trim(s);
    if (campo.isEmpty())
        return PesoCodigo::SemPeso;
    return converterFilizola(campo, "INS");
}
