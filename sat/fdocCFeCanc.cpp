/*
 * Resets the cancellation model and converts it to and from XML. Writing goes through a temporary
 * TCFeCancW and reading through a temporary TCFeCancR, both working directly on this object. The
 * last text written or read stays in m_xmlOriginal, and AsXMLString returns it while it is not
 * empty, so a field changed afterwards reaches the text only through a new GerarXML or after a
 * clear.
 */
#include "sat/fdocCFeCanc.h"
#include "sat/fdocCFeCancR.h"
#include "sat/fdocCFeCancW.h"

void TCFeCanc::Clear()
{
    infCFe = TInfCFe();
    ide.cUF = ide.modelo = ide.nserieSAT = ide.numeroCaixa = 0;
    ide.CNPJ.clear();
    ide.signAC.clear();
    Emit = TEmit();
    ClearSessao();
}

void TCFeCanc::ClearSessao()
{
    m_xmlOriginal.clear();
    NomeArquivo.clear();
    ide.cNF = ide.nCFe = ide.cDV = 0;
    ide.ClearDataHora();
    ide.assinaturaQRCODE.clear();
    Dest = TDest();
    Total = TTotal();
    InfAdic.obsFisco.Clear();
    signature.Clear();
    Lido.Clear();
}

QByteArray TCFeCanc::GerarXML(bool ApenasTagsAplicacao)
{
    TCFeCancW w(this);
    w.Gerador().Opcoes().RetirarAcentos = RetirarAcentos;
    w.Gerador().Opcoes().IdentarXML = IdentarXML;
    w.Gerador().Opcoes().TamanhoIdentacao = TamanhoIdentacao;
    (void)w.GerarXml(ApenasTagsAplicacao);
    m_xmlOriginal = w.Gerador().ArquivoFormatoXML().toUtf8();
    return m_xmlOriginal;
}

QByteArray TCFeCanc::AsXMLString()
{
    return m_xmlOriginal.isEmpty() ? GerarXML(false) : m_xmlOriginal;
}

void TCFeCanc::SetXMLString(const QByteArray &AValue)
{
    TCFeCancR r(this);
    r.Leitor().setArquivo(satTextoXML(AValue));
    r.LerXml();
    // Stored after LerXml, whose Clear empties m_xmlOriginal; assigned earlier, the text would be
    // lost.
    m_xmlOriginal = AValue;
}

bool TCFeCanc::LoadFromFile(const QString &AFileName)
{
    SetXMLString(satLerLinhasCRLF(AFileName));
    NomeArquivo = AFileName;
    return true;
}

bool TCFeCanc::SaveToFile(const QString &AFileName)
{
    satGravarBytes(AFileName, AsXMLString());
    NomeArquivo = AFileName;
    return true;
}
