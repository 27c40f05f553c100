#include "scale/VURiBALLucasTec.h"

#include "platform/CodePage.h"
#include "platform/DelphiStr.h"
#include "scale/PesoTexto.h"

using namespace PesoTexto;

namespace {

// The value written before a label: the last word of the text before it.
double valorAntes(const QString &s, const QString &rotulo)
{
    const qsizetype at = s.indexOf(rotulo, 0, Qt::CaseInsensitive);
    if (at < 0)
        return 0;
    const QString antes = Trim(s.left(at));
    const qsizetype branco = antes.lastIndexOf(QLatin1Char(' '));
    if (branco < 0)
        return 0;
    const double v = converter(antes.mid(branco), 1000, "");
    return v == PesoCodigo::ErroLeitura ? 0 : v;
}

} // namespace

TVURiBALLucasTec::TVURiBALLucasTec(TVURiBAL *AOwner) : TVURiBALClass(AOwner)
{
    fpModeloStr = QStringLiteral("LucasTec");
}

void TVURiBALLucasTec::LeSerial(int MillisecTimeOut)
{
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    // The four lines share the time-out; the first may be the tail of a line cut by the flush.
    const auto prazo = Prazo(MillisecTimeOut);
    try {
        double r[4];
        for (double &v : r) {
            fpUltimaResposta = LerLinha(RestanteMs(prazo));
            LogRX(fpUltimaResposta);
            v = InterpretarRepostaPeso(fpUltimaResposta);
        }
        fpUltimoPesoLido = (r[1] == r[2] && r[2] == r[3]) ? r[3] : PesoCodigo::Instavel;
    } catch (const std::exception &e) {
        fpUltimoPesoLido = PesoCodigo::ErroLeitura;
        fpUltimaResposta = CodePage::toWindows1252(QString::fromUtf8(e.what()));
    }
    LogResultado(" , Resposta: ", fpUltimaResposta);
}

double TVURiBALLucasTec::InterpretarRepostaPeso(const QByteArray &aResposta)
{
    if (aResposta.isEmpty())
        return PesoCodigo::SemPeso;
    QString s = texto(aResposta);
    const qsizetype stx = s.indexOf(QChar(0x02));
    if (stx >= 0)
        s = s.mid(stx + 1);
    // Without the gross label there is no weight (the status letter it would become is too
    // short to count).
    if (!s.contains(QStringLiteral("kg B ")))
        return PesoCodigo::SemPeso;
    const double liquido = valorAntes(s, QStringLiteral("kg L"));
    const double tara = valorAntes(s, QStringLiteral("kg T"));
    const double bruto = valorAntes(s, QStringLiteral("kg B"));
    if (tara > bruto)
        return PesoCodigo::Negativo;
    return liquido > 0 ? liquido : bruto;
}
