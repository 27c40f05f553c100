#include "scale/VURiBALUrano.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALUrano::TVURiBALUrano(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Urano");
}

double TVURiBALUrano::LePeso(int MillisecTimeOut)
{
    return AguardarRespostaPeso(MillisecTimeOut, true);
}

double TVURiBALUrano::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    const QString s = texto(aResposta);
    int p = Pos(QStringLiteral(":"), s);
    if (p == 0)
        p = Pos(QStringLiteral("N0"), s);
    const int peso = Pos(QStringLiteral("PESO"), s);
    QString campo = s;
    // PESO at the start (or missing) has no character two places before it: no blank there.
    if (peso > 0 && em(s, peso - 2) == QLatin1Char(' '))
        campo = QStringLiteral("I");
    else if (em(s, p + 1) == QLatin1Char('-'))
        campo = QStringLiteral("N");
    else if (s.size() > 1)
        // Up to two characters before "g": the "kg" is left out.
        campo = Copy(s, p + 2, Pos(QStringLiteral("g"), s) - p - 3);
    campo = Trim(campo);
    if (campo.isEmpty())
        return PesoCodigo::SemPeso;
    return converter(campo, 1000, "IN");
}
