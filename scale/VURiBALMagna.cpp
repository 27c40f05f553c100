/*
 * Cuts the weight out of the first line by character positions and leaves the conversion to a
 * shared helper.
 */
#include "scale/VURiBALMagna.h"

#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALMagna::TVURiBALMagna(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Magna");
}

void TVURiBALMagna::SolicitarPeso()
{
    EnviarSolicitacao("P");
}

double TVURiBALMagna::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    const QString s = texto(aResposta);
    const qsizetype lf = s.indexOf(QChar(0x0A));
    // Without LF the line stays empty and ends as SemPeso.
    const QString linha = lf >= 0 ? s.left(lf) : QString();
    const int branco = Pos(QStringLiteral(" "), linha);
    const int k = Pos(QStringLiteral("k"), linha);
    const int ini = branco > 0 ? branco : 1;
    // In N 1.250kg branco is 2 and k is 8, so characters 2 to 7 are taken.
    const int fim = k > 0 ? k - 1 : int(linha.size()) - 1;
    const QString campo = Trim(Copy(linha, ini, fim - ini + 1));
    if (campo.isEmpty())
        return PesoCodigo::SemPeso;
    return converterFilizola(campo, "N");
}
