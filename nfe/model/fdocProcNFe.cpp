/*
 * Builds the nfeProc envelope that joins a signed note to its authorisation protocol. GerarXML
 * takes both texts from XML_NFe and XML_prot or, when both are empty, reads the note from PathNFe
 * and gets the protocol from a receipt answer, a situation answer or the object's own fields. The
 * steps share state through those public fields: the key read from the note into chNFe is what
 * selects a group in the receipt answer. Problems gather as alerts in m_gerador, and the envelope
 * is written only while that list is empty.
 */
#include "nfe/model/fdocProcNFe.h"

#include "dfe/fdocLeitor.h"
#include "platform/Exception.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QString kNamespaceNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString kArquivoNaoEncontrado = QStringLiteral("Arquivo não encontrado");

bool lerTexto(const QString &caminho, QString &texto)
{
    QFile f(caminho);
    // An empty path, an absent file and one that cannot be opened all give false and leave texto
    // as it was. An empty file counts as read.
    if (caminho.isEmpty() || !f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    texto = QString::fromUtf8(f.readAll());
    return true;
}

// The element rebuilt from the text between its first start tag and the next end tag.
QString elemento(const QString &fonte, const QString &nome)
{
    const QString ini = QLatin1Char('<') + nome + QLatin1Char('>');
    const QString fim = QStringLiteral("</") + nome + QLatin1Char('>');
    return ini + ExtraiTextoEntre(fonte, ini, fim) + fim;
}

} // namespace

QString EscaparTextoXML(const QString &texto)
{
    QString r;
    r.reserve(texto.size());
    // One pass over the input, so the ampersand of an inserted entity is not escaped again: A&B
    // becomes A&amp;B. Pass raw values only, because text already escaped gets a second layer.
    for (const QChar c : texto) {
        switch (c.unicode()) {
        case '&': r += QLatin1String("&amp;"); break;
        case '<': r += QLatin1String("&lt;"); break;
        case '>': r += QLatin1String("&gt;"); break;
        case '"': r += QLatin1String("&quot;"); break;
        case '\'': r += QLatin1String("&#39;"); break;
        default: r += c;
        }
    }
    return r;
}

// The copy constructor and operator= both come through here, so a field added to the class but not
// to this list is lost in copies.
void TProcNFe::Assign(const TProcNFe &Source)
{
    if (&Source == this)
        return;
    PathNFe = Source.PathNFe;
    PathRetConsReciNFe = Source.PathRetConsReciNFe;
    PathRetConsSitNFe = Source.PathRetConsSitNFe;
    tpAmb = Source.tpAmb;
    verAplic = Source.verAplic;
    chNFe = Source.chNFe;
    dhRecbto = Source.dhRecbto;
    nProt = Source.nProt;
    digVal = Source.digVal;
    cStat = Source.cStat;
    xMotivo = Source.xMotivo;
    Versao = Source.Versao;
    XML_NFe = Source.XML_NFe;
    XML_prot = Source.XML_prot;
    m_timeZone = Source.m_timeZone;
}

// Objects that differ only in their zone settings or generator state compare equal.
bool TProcNFe::operator==(const TProcNFe &o) const
{
    return PathNFe == o.PathNFe && PathRetConsReciNFe == o.PathRetConsReciNFe &&
           PathRetConsSitNFe == o.PathRetConsSitNFe && tpAmb == o.tpAmb && verAplic == o.verAplic &&
           chNFe == o.chNFe && dhRecbto == o.dhRecbto && nProt == o.nProt && digVal == o.digVal &&
           cStat == o.cStat && xMotivo == o.xMotivo && Versao == o.Versao && XML_NFe == o.XML_NFe &&
           XML_prot == o.XML_prot;
}

// Walks the protNFe groups by number until one has this note's key and a protocol number that is
// not blank. GerarXML must have set chNFe first. When the groups run out the result is empty.
QString TProcNFe::protocoloDoRecibo(const QString &arquivo)
{
    TLeitor leitor;
    leitor.setArquivo(arquivo);
    for (int i = 1;; ++i) {
        const QString grupo = leitor.rExtrai(1, QStringLiteral("protNFe"), QString(), i);
        if (grupo.isEmpty())
            return QString();
        const QString ch = leitor.rCampo(tcStr, QStringLiteral("chNFe")).toString();
        const QString prot = leitor.rCampo(tcStr, QStringLiteral("nProt")).toString();
        if (ch == chNFe && !prot.trimmed().isEmpty()) {
            nProt = prot;
            // Each group passed over left an alert, and GerarXML writes nothing while one remains.
            // With this note third in the answer, two alerts are dropped here.
            m_gerador.ListaDeAlertas().clear();
            return grupo;
        }
        m_gerador.wAlerta(QStringLiteral("XR01"), QStringLiteral("PROTOCOLO/NFe"),
                          QStringLiteral("Numero do protocolo"), ERR_MSG_VAZIO);
    }
}

// Rebuilds a protNFe from the raw text of a situation answer. The date and the protocol number
// come from the chosen group, the other elements from their first occurrence in the whole answer.
// Values are copied as they stand: they are XML text already, and escaping would double their
// entities.
QString TProcNFe::protocoloDaSituacao(const QString &texto) const
{
    const QString stat = ExtraiTextoEntre(texto, QStringLiteral("<cStat>"), QStringLiteral("</cStat>")).trimmed();
    // With these statuses the number and date are taken from the cancellation group instead of the
    // authorisation group.
    const bool cancelada = stat == QLatin1String("101") || stat == QLatin1String("151") || stat == QLatin1String("155");
    const QString interno = cancelada
                                ? ExtraiTextoEntre(texto, QStringLiteral("<infCanc"), QStringLiteral("</infCanc>"))
                                : ExtraiTextoEntre(texto, QStringLiteral("<infProt"), QStringLiteral("</infProt>"));
    return QStringLiteral("<protNFe versao=\"") + Versao + QStringLiteral("\">") + QStringLiteral("<infProt Id=\"ID") +
           ExtraiTextoEntre(interno, QStringLiteral("<nProt>"), QStringLiteral("</nProt>")) + QStringLiteral("\">") +
           elemento(texto, QStringLiteral("tpAmb")) + elemento(texto, QStringLiteral("verAplic")) +
           elemento(texto, QStringLiteral("chNFe")) + elemento(interno, QStringLiteral("dhRecbto")) +
           elemento(interno, QStringLiteral("nProt")) + elemento(texto, QStringLiteral("digVal")) +
           elemento(texto, QStringLiteral("cStat")) + elemento(texto, QStringLiteral("xMotivo")) +
           QStringLiteral("</infProt></protNFe>");
}

QString TProcNFe::protocoloProprio() const
{
    // The state that decides the UTC offset is read from the first two letters of verAplic. When
    // they are SV it comes from the key instead: a key starting with 35 gives SP.
    QString uf = verAplic.left(2);
    if (uf == QLatin1String("SV"))
        uf = RetornaSiglaUF(chNFe.left(2).toInt());
    QString recbto = dhRecbto.isValid() ? dhRecbto.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                                        : QStringLiteral("1899-12-30T00:00:00");
    // Compared as text: 2.00 sorts before 3.10 and gets no offset, 3.10 and 4.00 do. This relies
    // on a one-digit major number.
    if (Versao.compare(QLatin1String("3.10")) >= 0)
        recbto += RetornaFusoHorario(uf, dhRecbto, m_timeZone);
    // 135160000000000 becomes ID135160000000000; a number that already contains ID is kept.
    const QString id = nProt.contains(QLatin1String("ID")) ? nProt : QStringLiteral("ID") + nProt;
    // The authority's texts may carry "&" or "<": escaped, or the envelope is not XML.
    return QStringLiteral("<protNFe versao=\"") + Versao + QStringLiteral("\">") + QStringLiteral("<infProt Id=\"") +
           EscaparTextoXML(id) + QStringLiteral("\">") + QStringLiteral("<tpAmb>") + TipoAmbienteToStr(tpAmb) +
           QStringLiteral("</tpAmb><verAplic>") + EscaparTextoXML(verAplic) + QStringLiteral("</verAplic><chNFe>") +
           EscaparTextoXML(chNFe) + QStringLiteral("</chNFe><dhRecbto>") + recbto +
           QStringLiteral("</dhRecbto><nProt>") + EscaparTextoXML(nProt) + QStringLiteral("</nProt><digVal>") +
           EscaparTextoXML(digVal) + QStringLiteral("</digVal><cStat>") + QString::number(cStat) +
           QStringLiteral("</cStat><xMotivo>") + EscaparTextoXML(xMotivo) +
           QStringLiteral("</xMotivo></infProt></protNFe>");
}

bool TProcNFe::GerarXML()
{
    TGerador &g = m_gerador;
    g.ListaDeAlertas().clear();

    // The files are read only when both texts are empty. The results are stored in these two
    // fields, so a later call reuses them until both are cleared.
    if (XML_NFe.isEmpty() && XML_prot.isEmpty()) {
        QString nota;
        if (!lerTexto(PathNFe, nota))
            g.wAlerta(QStringLiteral("XR04"), QStringLiteral("NFE"), QStringLiteral("NFE"), kArquivoNaoEncontrado);
        static const QRegularExpression reId(QStringLiteral("Id\\s*=\\s*\"NFe([^\"]*)\""));
        const QRegularExpressionMatch m = reId.match(nota);
        chNFe = m.hasMatch() ? m.captured(1) : QString();
        if (chNFe.trimmed().isEmpty())
            g.wAlerta(QStringLiteral("XR01"), QStringLiteral("ID/NFE"), QStringLiteral("Numero da chave da NFe"),
                      ERR_MSG_VAZIO);

        // Without an answer file the protocol is built from the fields, unless key and number are
        // both empty. With both paths given none of the branches below runs, and the protocol
        // stays empty for the XR03 check to catch.
        bool proprio = PathRetConsReciNFe.isEmpty() && PathRetConsSitNFe.isEmpty();
        if (proprio && chNFe.isEmpty() && nProt.isEmpty()) {
            g.wAlerta(QStringLiteral("XR06"), QStringLiteral("RECIBO/SITUAÇÃO"), QStringLiteral("RECIBO/SITUAÇÃO"),
                      kArquivoNaoEncontrado);
            proprio = false;
        }

        QString protocolo;
        if (!PathRetConsReciNFe.isEmpty() && PathRetConsSitNFe.isEmpty()) {
            QString resposta;
            if (!lerTexto(PathRetConsReciNFe, resposta))
                g.wAlerta(QStringLiteral("XR06"), QStringLiteral("PROTOCOLO"), QStringLiteral("PROTOCOLO"),
                          kArquivoNaoEncontrado);
            else
                protocolo = protocoloDoRecibo(resposta);
        } else if (PathRetConsReciNFe.isEmpty() && !PathRetConsSitNFe.isEmpty()) {
            QString resposta;
            if (!lerTexto(PathRetConsSitNFe, resposta))
                g.wAlerta(QStringLiteral("XR06"), QStringLiteral("SITUAÇÃO"), QStringLiteral("SITUAÇÃO"),
                          kArquivoNaoEncontrado);
            else
                protocolo = protocoloDaSituacao(resposta);
        } else if (proprio) {
            protocolo = protocoloProprio();
        }

        XML_NFe = nota;
        XML_prot = protocolo;
    }

    if (g.ListaDeAlertas().isEmpty()) {
        // Callers store the output as the note's XML: an envelope without the note or without
        // its protocol would replace a good document by a broken one.
        int ini = -1, fim = -1;
        if (XML_NFe.trimmed().isEmpty()) {
            g.wAlerta(QStringLiteral("XR02"), QStringLiteral("NFe"), QStringLiteral("XML da NFe"), ERR_MSG_VAZIO);
        } else {
            ini = XML_NFe.indexOf(QLatin1String("<NFe xmlns"));
            fim = ini < 0 ? -1 : XML_NFe.indexOf(QLatin1String("</NFe>"), ini);
            if (fim < 0)
                g.wAlerta(QStringLiteral("XR02"), QStringLiteral("NFe"), QStringLiteral("XML da NFe"), ERR_MSG_INVALIDO);
        }
        if (XML_prot.trimmed().isEmpty())
            g.wAlerta(QStringLiteral("XR03"), QStringLiteral("protNFe"), QStringLiteral("Protocolo de autorização"),
                      ERR_MSG_VAZIO);

        if (g.ListaDeAlertas().isEmpty()) {
            // The output is reset only once both parts have passed, so after a false result
            // ArquivoFormatoXML does not hold an envelope of this call.
            g.ArquivoFormatoXML().clear();
            g.setTagNivel(QString());
            g.Opcoes().NivelIdentacao = 0;
            g.wTexto(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
            if (g.Opcoes().IdentarXML)
                g.wTexto(QStringLiteral("\r\n"));
            g.wGrupo(QStringLiteral("nfeProc versao=\"") + Versao + QStringLiteral("\" xmlns=\"") + kNamespaceNFe +
                     QLatin1Char('"'));
            // The note is copied character for character, since any change inside it could break
            // its signature. fim is where the end tag starts, and 6 is that tag's length.
            g.wTexto(XML_NFe.mid(ini, fim + 6 - ini));
            g.wTexto(XML_prot);
            g.wGrupo(QStringLiteral("/nfeProc"));
        }
    }
    return g.ListaDeAlertas().isEmpty();
}
