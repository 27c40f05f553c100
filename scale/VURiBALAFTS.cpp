/*
 * Reads a weight sent last character first: characters 2 to 8 of the reply are cut out, reversed
 * and converted as a decimal number.
 */
#include "scale/VURiBALAFTS.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

#include <algorithm>

using namespace PesoTexto;

TVURiBALAFTS::TVURiBALAFTS(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("AFTS");
}

double TVURiBALAFTS::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    QString campo = Trim(Copy(texto(aResposta), 2, 7));
    std::reverse(campo.begin(), campo.end()); // the scale sends the digits last first
    // "052.100" has become "001.250" here and gives 1.25.
    return converterDecimal(campo);
}
