/*
 * Reduces the reply to the seven characters after the plus sign, drops a closing ETX and converts
 * the rest as a decimal number.
 */
#include "scale/VURiBALRinnert.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALRinnert::TVURiBALRinnert(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Rinnert");
}

double TVURiBALRinnert::LePeso(int MillisecTimeOut)
{
    return AguardarRespostaPeso(MillisecTimeOut, true);
}

double TVURiBALRinnert::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    QString campo = texto(aResposta);
    // When Pos finds no plus sign it gives 0 and the whole reply is the field.
    const int mais = Pos(QStringLiteral("+"), campo);
    if (mais > 0)
        campo = Copy(campo, mais + 1, 7);
    if (campo.endsWith(QChar(0x03)))
        campo.chop(1);
    campo = Trim(campo);
    if (campo.isEmpty())
        return PesoCodigo::SemPeso;
    return converterDecimal(campo);
}
