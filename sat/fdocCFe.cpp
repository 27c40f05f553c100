#include "sat/fdocCFe.h"
#include "sat/fdocCFeR.h"
#include "sat/fdocCFeW.h"

#include "platform/Exception.h"

#include <QFile>

TCFe::TCFe()
{
    Clear();
}

void TCFe::Clear()
{
    infCFe.Clear();
    ide.Clear();
    Emit.Clear();
    ClearSessao();
}

void TCFe::ClearSessao()
{
    m_xmlOriginal.clear();
    NomeArquivo.clear();
    ide.cNF = 0;
    ide.nCFe = 0;
    ide.ClearDataHora();
    ide.cDV = 0;
    ide.assinaturaQRCODE.clear();
    Dest.Clear();
    Entrega.Clear();
    Det.Clear();
    Total.Clear();
    Pagto.Clear();
    InfAdic.Clear();
    signature.Clear();
}

QByteArray TCFe::GerarXML(bool ApenasTagsAplicacao)
{
    TCFeW w(this);
    w.Gerador().Opcoes().RetirarAcentos = RetirarAcentos;
    w.Gerador().Opcoes().IdentarXML = IdentarXML;
    w.Gerador().Opcoes().TamanhoIdentacao = TamanhoIdentacao;
    w.Opcoes().AjustarTagNro = AjustarTagNro;
    (void)w.GerarXml(ApenasTagsAplicacao);
    m_xmlOriginal = w.Gerador().ArquivoFormatoXML().toUtf8();
    return m_xmlOriginal;
}

QByteArray TCFe::AsXMLString()
{
    if (!m_xmlOriginal.isEmpty())
        return m_xmlOriginal;
    return GerarXML(false);
}

void TCFe::SetXMLString(const QByteArray &AValue)
{
    TCFeR r(this);
    // The device returns its CF-e in UTF-8.
    r.Leitor().setArquivo(QString::fromUtf8(AValue));
    r.LerXml();
    m_xmlOriginal = AValue;
}

namespace {
QByteArray linhasCRLF(const QString &AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Não foi possível ler o arquivo: ") + AFileName + QStringLiteral(" - ")
                          + f.errorString());
    QByteArray all = f.readAll();
    if (all.isEmpty())
        return all;
    QList<QByteArray> linhas = all.split('\n');
    if (linhas.size() > 1 && linhas.last().isEmpty())
        linhas.removeLast();
    QByteArray out;
    for (QByteArray l : linhas) {
        if (l.endsWith('\r'))
            l.chop(1);
        out += l + "\r\n";
    }
    return out;
}

void gravaBytes(const QString &AFileName, const QByteArray &bytes)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo: ") + AFileName + QStringLiteral(" - ")
                          + f.errorString());
}
} // namespace

bool TCFe::LoadFromFile(const QString &AFileName)
{
    SetXMLString(linhasCRLF(AFileName));
    NomeArquivo = AFileName;
    return true;
}

bool TCFe::SaveToFile(const QString &AFileName)
{
    gravaBytes(AFileName, AsXMLString());
    NomeArquivo = AFileName;
    return true;
}

// Shared by the other SAT documents.
QByteArray satLerLinhasCRLF(const QString &AFileName) { return linhasCRLF(AFileName); }
void satGravarBytes(const QString &AFileName, const QByteArray &bytes) { gravaBytes(AFileName, bytes); }
