/*
 * Isolates the text between the colon and kg and converts it after a single paused reading.
 */
#include "scale/VURiBALUranoPOP.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALUranoPOP::TVURiBALUranoPOP(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    // The same name as TVURiBALUrano, so ModeloStr does not tell the two apart.
    fpModeloStr = QStringLiteral("Urano");
}

double TVURiBALUranoPOP::LePeso(int MillisecTimeOut)
{
    return LeituraUnica(MillisecTimeOut, 600);
}

double TVURiBALUranoPOP::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    const QString s = texto(aResposta);
    QString campo = Copy(s, Pos(QStringLiteral("PESO L:"), s), 16);
    if (campo.size() > 1) {
        const int p = Pos(QStringLiteral(":"), campo);
        // In PESO L: 1.250kg the colon is 7 and g is 15, so five characters from the ninth give
        // 1.250.
        campo = Copy(campo, p + 2, Pos(QStringLiteral("g"), campo) - p - 3);
    }
    campo = Trim(campo);
    if (campo.isEmpty())
        return PesoCodigo::SemPeso;
    return converter(campo, 1000, "IN");
}
