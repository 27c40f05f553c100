/*
 * Takes a fixed field: STX 0000125 ETX yields characters 2 to 8, 0000125, and 125 hundredths
 * become 1.25.
 */
#include "scale/VURiBALDigitron.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALDigitron::TVURiBALDigitron(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Digitron");
}

double TVURiBALDigitron::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    return converter(Trim(Copy(texto(aResposta), 2, 7)), 100);
}
