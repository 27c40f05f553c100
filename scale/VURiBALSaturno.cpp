/*
 * Takes what stands before the closing letter, turns high-bit digits into plain ones and converts
 * the result as a decimal number.
 */
#include "scale/VURiBALSaturno.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALSaturno::TVURiBALSaturno(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Saturno");
}

double TVURiBALSaturno::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    QString s = texto(aResposta);
    const QString up = UpperCase(s);
    // The first E wins; O is tried only when there is no E.
    qsizetype fim = up.indexOf(QLatin1Char('E'));
    if (fim < 0)
        fim = up.indexOf(QLatin1Char('O'));
    if (fim >= 0) {
        s = s.left(fim);
        // B1h minus B0h is 1, which added to '0' gives '1'; a point or a plain digit passes
        // unchanged.
        for (QChar &c : s)
            if (c.unicode() >= 0xB0 && c.unicode() <= 0xB9)
                c = QChar(u'0' + (c.unicode() - 0xB0));
    }
    s = Trim(s);
    if (s.isEmpty())
        return PesoCodigo::SemPeso;
    // Separators replaced as in every other model, so the point of 1.250 reads in pt-BR too.
    return converterDecimal(s);
}
