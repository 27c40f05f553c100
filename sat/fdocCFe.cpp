/*
 * Keeps one fiscal coupon together with its XML text and moves that text to and from disk. Writing
 * goes through TCFeW and reading through TCFeR; both paths leave the bytes in m_xmlOriginal, which
 * AsXMLString prefers to generating again. After changing fields of a document that already has
 * text, call GerarXML, or saving writes the earlier bytes. The file helpers report failures as
 * EInOutError, except satAbreParaGravar, which returns a bool.
 */
#include "sat/fdocCFe.h"
#include "sat/fdocCFeR.h"
#include "sat/fdocCFeW.h"

#include "platform/ArquivoPrivado.h"
#include "platform/Exception.h"

#include <QFile>
#include <QStringDecoder>

TCFe::TCFe()
{
    Clear();
}

// Leaves the writer options, such as RetirarAcentos, as they were set.
void TCFe::Clear()
{
    infCFe.Clear();
    ide.Clear();
    Emit.Clear();
    ClearSessao();
}

void TCFe::ClearSessao()
{
    // Has to go with the fields, otherwise AsXMLString would hand out the previous sale's text.
    m_xmlOriginal.clear();
    NomeArquivo.clear();
    // ide is reset field by field because cUF, signAC, numeroCaixa and its other fixed fields
    // outlive the sale.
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
    Lido.Clear();
}

QByteArray TCFe::GerarXML(bool ApenasTagsAplicacao)
{
    TCFeW w(this);
    w.Gerador().Opcoes().RetirarAcentos = RetirarAcentos;
    w.Gerador().Opcoes().IdentarXML = IdentarXML;
    w.Gerador().Opcoes().TamanhoIdentacao = TamanhoIdentacao;
    w.Opcoes().AjustarTagNro = AjustarTagNro;
    (void)w.GerarXml(ApenasTagsAplicacao);
    // Stored for both forms, so after a sale request AsXMLString returns that request until the
    // text is replaced or cleared.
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
    r.Leitor().setArquivo(satTextoXML(AValue));
    r.LerXml();
    // Keeps the received bytes rather than the decoded text. Assigned after reading, so these
    // bytes are not stored if the reader throws.
    m_xmlOriginal = AValue;
}

QString satTextoXML(const QByteArray &bytes)
{
    // The device returns its documents in UTF-8; bytes that are not UTF-8 are read as the
    // counters' 8-bit page rather than turned into replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError())
        return s;
    // Latin-1 differs from Windows-1252 only in 0x80 to 0x9F, which it maps to control codes. The
    // table replaces those: byte 0x93 takes entry 19.
    QStringDecoder cp(QStringDecoder::Latin1);
    s = cp.decode(bytes);
    static const char16_t alto[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    for (QChar &c : s)
        if (c.unicode() >= 0x80 && c.unicode() < 0xA0)
            c = QChar(alto[c.unicode() - 0x80]);
    return s;
}

// Most files are new: created owner-only in one call, without narrowing their mode after.
bool satAbreParaGravar(QFile &f)
{
    const QFileDevice::Permissions dono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly, dono))
        return true;
    // Reached when the file already exists, which NewOnly refuses, or when creating it failed for
    // another reason.
    return AbreArquivoPrivado(f, QIODevice::WriteOnly | QIODevice::Truncate);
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
    // A final line feed leaves an empty last part, which would become an extra blank line. With or
    // without that line feed, two lines a and b come out the same, each ended by CR LF.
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
    // flush() is checked as well because write() may only fill the buffer, and a full disk can
    // show up later.
    QFile f(AFileName);
    // Saved documents and requests carry the customer's document, the network set-up its passwords.
    if (!satAbreParaGravar(f) || f.write(bytes) != bytes.size() || !f.flush())
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo: ") + AFileName + QStringLiteral(" - ")
                          + f.errorString());
}
} // namespace

bool TCFe::LoadFromFile(const QString &AFileName)
{
    SetXMLString(linhasCRLF(AFileName));
    // Set after reading, so a throw leaves the old name. XMLOriginal now holds the CR LF form of
    // the file, not necessarily its exact bytes.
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
