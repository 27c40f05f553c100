/*
 * Splits the reply into lines and reads fixed columns of the second one. The line length selects
 * the divisor, the field gives the number, and the status letter may then replace that number with
 * a code. A line without STX in its first two characters, or of another length, gives SemPeso.
 */
#include "scale/VURiBALToledo2090.h"

#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"
#include "scale/PesoTexto.h"

#include <QStringList>

using namespace PesoTexto;

namespace {

// Lines as a text list splits them: CR LF, CR or LF end a line, a final break adds none.
QStringList linhas(const QString &s)
{
    QStringList out;
    QString atual;
    bool pendente = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QChar(0x0D) || c == QChar(0x0A)) {
            out << atual;
            atual.clear();
            pendente = false;
            // LF right after CR is skipped, or the pair would add an empty line and shift the
            // frame away from index 1.
            if (c == QChar(0x0D) && i + 1 < s.size() && s.at(i + 1) == QChar(0x0A))
                ++i;
        } else {
            atual += c;
            pendente = true;
        }
    }
    if (pendente)
        out << atual;
    return out;
}

} // namespace

TVURiBALToledo2090::TVURiBALToledo2090(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Toledo 2090");
}

void TVURiBALToledo2090::SolicitarPeso()
{
    EnviarSolicitacao(QByteArray(1, '\x05'), false);
}

double TVURiBALToledo2090::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    const QStringList ls = linhas(texto(aResposta));
    if (ls.size() < 2)
        return PesoCodigo::SemPeso;
    const QString &l = ls.at(1);
    if (em(l, 1) != QChar(0x02) && em(l, 2) != QChar(0x02))
        return PesoCodigo::SemPeso;
    int divisor;
    // The length excludes the line break: 0001250 is 1.25 in a line of 16 and 12.5 in one of 17.
    if (l.size() == 16)
        divisor = 1000;
    else if (l.size() == 17)
        divisor = 100;
    else
        return PesoCodigo::SemPeso;
    const QString campo = Trim(trocarSeparadores(Copy(l, 5, 7)));
    if (campo.isEmpty())
        return PesoCodigo::SemPeso;
    double peso = 0;
    // Only a field without a separator is scaled.
    if (campo.contains(FormatBR().DecimalSeparator)) {
        if (!decimal(campo, peso))
            return PesoCodigo::SemPeso;
    } else {
        int n = 0;
        if (!inteiro(campo, n))
            return PesoCodigo::SemPeso;
        peso = double(n) / divisor;
    }
    // Looked at after the conversion, so an unreadable field stays SemPeso whatever the letter
    // says.
    const QChar st = em(l, 3).toLower();
    if (st == QLatin1Char('r'))
        return PesoCodigo::Negativo; // the negative code, as every other model gives it
    if (st == QLatin1Char('s'))
        return PesoCodigo::Sobrecarga;
    return peso;
}
