/*
 * Recognises the frame layout of each reply from the positions of STX, ETX and CR, and takes field
 * and divisor accordingly. InterpretarRepostaPeso also records the layout in fpProtocolo, so
 * LeSerial must call it before it writes the result to the log.
 */
#include "scale/VURiBALToledo.h"

#include "platform/CodePage.h"
#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

TVURiBALToledo::TVURiBALToledo(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("Toledo");
}

void TVURiBALToledo::LeSerial(int MillisecTimeOut)
{
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    try {
        fpUltimaResposta = LerRajada(MillisecTimeOut);
        LogRX(fpUltimaResposta);
        fpUltimoPesoLido = InterpretarRepostaPeso(fpUltimaResposta);
    } catch (const std::exception &) {
        fpUltimoPesoLido = PesoCodigo::ErroLeitura;
    }
    LogResultado(" - Resposta: ", fpUltimaResposta, " - Protocolo: " + CodePage::toWindows1252(fpProtocolo));
}

double TVURiBALToledo::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    const QString s = texto(aResposta);
    // Being 1-based, a is also the 0-based index of the character after STX, which the s.mid calls
    // use.
    const int a = int(s.lastIndexOf(QChar(0x02))) + 1; // 1-based, 0 without STX
    // The divisor belongs to the reply: a status byte asking for 100 does not outlive it.
    fpDivisor = 1000;
    QString campo;
    qsizetype fim;
    // Tested first, as the CR of this layout would also satisfy the last test.
    if (em(s, a + 21) == QChar(0x0D)) {
        fpProtocolo = QStringLiteral("Protocolo A");
        const QChar st = em(s, 9);
        if (!st.isNull() && (st.unicode() & 0x08))
            fpDivisor = 100;
        campo = Copy(s, a + 2, 6);
    } else if ((fim = s.indexOf(QChar(0x03), a)) >= 0) {
        fpProtocolo = QStringLiteral("Protocolo B");
        campo = s.mid(a, fim - a);
    } else if ((fim = s.indexOf(QChar(0x0D), a)) >= 0) {
        fpProtocolo = QStringLiteral("Protocolo C");
        campo = s.mid(a, fim - a);
    } else {
        // No end mark was found: fpProtocolo keeps its earlier value.
        campo = s.mid(a);
    }
    return converter(Trim(campo), fpDivisor);
}
