/*
 * Picks the weight field by the length of the reply, then scales it by a divisor that the long
 * form can change.
 */
#include "scale/VURiBALMagellan.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALMagellan::TVURiBALMagellan(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Magellan");
}

void TVURiBALMagellan::SolicitarPeso()
{
    EnviarSolicitacao("W");
}

double TVURiBALMagellan::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    const QString s = texto(aResposta);
    // The divisor belongs to the reply: a status byte asking for 100 does not outlive it.
    fpDivisor = 1000;
    QString campo;
    if (s.size() > 20) {
        // Bit 3 of the ninth character selects hundredths: 001250 is then 12.5 instead of 1.25.
        if (em(s, 9).unicode() & 0x08)
            fpDivisor = 100;
        campo = Copy(s, 3, 6);
    } else {
        // Without STX indexOf gives -1, so the field starts at 0; it ends at ETX, else at CR, else
        // with the text.
        const qsizetype ini = s.indexOf(QChar(0x02)) + 1;
        qsizetype fim = s.indexOf(QChar(0x03), ini);
        if (fim < 0)
            fim = s.indexOf(QChar(0x0D), ini);
        if (fim < 0)
            fim = s.size();
        campo = s.mid(ini, fim - ini);
    }
    campo = Trim(campo);
    if (campo.isEmpty())
        return PesoCodigo::SemPeso;
    return converter(campo, fpDivisor, "INS", true);
}
