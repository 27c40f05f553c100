/*
 * Takes the field after the plus sign and converts it in one of two ways, depending on whether ETX
 * closes it.
 */
#include "scale/VURiBALMuller.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALMuller::TVURiBALMuller(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Muller");
}

double TVURiBALMuller::LePeso(int MillisecTimeOut)
{
    return AguardarRespostaPeso(MillisecTimeOut, true);
}

double TVURiBALMuller::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    QString campo = texto(aResposta);
    const int mais = Pos(QStringLiteral("+"), campo);
    // Without a plus sign the whole reply is the field.
    if (mais > 0)
        campo = Copy(campo, mais + 1, 7);
    if (campo.endsWith(QChar(0x03))) {
        campo = Trim(campo.chopped(1));
        if (campo.isEmpty())
            return PesoCodigo::SemPeso;
        return converterDecimal(campo);
    }
    // Without the closing ETX only the digits count: grams, as the weight conversion reads them.
    QString digitos;
    // Dropping the point keeps the value only with three decimals: 001.250 becomes 001250, and
    // 1250 / 1000 is 1.25.
    for (const QChar c : campo)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digitos += c;
    if (digitos.isEmpty())
        return PesoCodigo::SemPeso;
    return converter(digitos, 1000);
}
