// The PAF-ECF fiscal files: readings to files and manufacturer files, signed through the file
// signer, and the binary downloads with their signature companion.
#include "ecf/VURiECF.h"

#include "platform/CodePage.h"
#include "platform/DelphiStr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Gives the name in the bytes the file system expects, for the driver methods that create files
// themselves. The signer and the checks keep using the QString.
QByteArray nomeBytes(const QString &s)
{
    return QFile::encodeName(s);
}

// The path with its extension replaced by ".TXT" (the extension after the last dot of the name).
QString companheiroTXT(const QString &path)
{
    const QFileInfo fi(path);
    const QString nome = fi.fileName();
    // A dot in first place does not start an extension: ".mfd" becomes ".mfd.TXT", while "a.b.mfd"
    // becomes "a.b.TXT".
    const int ponto = int(nome.lastIndexOf(QLatin1Char('.')));
    const QString base = ponto > 0 ? nome.left(ponto) : nome;
    // The folder is taken from the path as typed, separator included, so a relative path stays
    // relative.
    const QString dir = path.left(path.size() - nome.size());
    return dir + base + QStringLiteral(".TXT");
}

bool mesmoArquivo(const QString &a, const QString &b)
{
    // A case-insensitive file system (the counters' Windows shares) takes ".txt" for ".TXT".
    return QFileInfo(a).absoluteFilePath().compare(QFileInfo(b).absoluteFilePath(), Qt::CaseInsensitive) == 0;
}

} // namespace

bool TVURiECF::AssinaArquivoComEAD(const QString &Arquivo)
{
    // A handler set by the application replaces the built-in signer; the two never both run. The
    // result is true whenever the method returns, so a failure can only show as an exception.
    if (OnPAFCalcEAD)
        OnPAFCalcEAD(Arquivo);
    else
        Assinador().AssinarArquivoComEAD(Arquivo, true);
    return true;
}

void TVURiECF::PafMF_LX_Impressao() { LeituraX(); }

// In this family the last argument tells the readings apart: false for the LMFC methods, true for
// the simplified LMFS ones.
void TVURiECF::PafMF_LMFC_Impressao(int CRZInicial, int CRZFinal) { LeituraMemoriaFiscal(CRZInicial, CRZFinal, false); }
void TVURiECF::PafMF_LMFC_Impressao(const QDateTime &DataInicial, const QDateTime &DataFinal)
{
    LeituraMemoriaFiscal(DataInicial, DataFinal, false);
}
void TVURiECF::PafMF_LMFS_Impressao(int CRZInicial, int CRZFinal) { LeituraMemoriaFiscal(CRZInicial, CRZFinal, true); }
void TVURiECF::PafMF_LMFS_Impressao(const QDateTime &DataInicial, const QDateTime &DataFinal)
{
    LeituraMemoriaFiscal(DataInicial, DataFinal, true);
}

void TVURiECF::PafMF_LMFC_Espelho(int CRZInicial, int CRZFinal, const QString &PathArquivo)
{
    // The file must be complete before it is signed. If the reading or the saving throws, the
    // signer is not called.
    LeituraMemoriaFiscalSerial(CRZInicial, CRZFinal, PathArquivo, false);
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_LMFC_Espelho(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo)
{
    LeituraMemoriaFiscalSerial(DataInicial, DataFinal, PathArquivo, false);
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_LMFS_Espelho(int CRZInicial, int CRZFinal, const QString &PathArquivo)
{
    LeituraMemoriaFiscalSerial(CRZInicial, CRZFinal, PathArquivo, true);
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_LMFS_Espelho(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo)
{
    LeituraMemoriaFiscalSerial(DataInicial, DataFinal, PathArquivo, true);
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_LMFC_Cotepe1704(int CRZInicial, int CRZFinal, const QString &PathArquivo)
{
    // The driver writes this file, so it gets the encoded name, while the signer below gets the
    // original path. The bounds are reductions, hence tpcCRZ, and finMF asks for the fiscal
    // memory.
    ArquivoMFD_DLL(CRZInicial, CRZFinal, nomeBytes(PathArquivo), docTodosSet(), TVURiECFFinalizaArqMFD::finMF,
                   TVURiECFTipoContador::tpcCRZ);
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_LMFC_Cotepe1704(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                     const QString &PathArquivo)
{
    ArquivoMFD_DLL(DataInicial, DataFinal, nomeBytes(PathArquivo), docTodosSet(), TVURiECFFinalizaArqMFD::finMF);
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_MFD_Espelho(int COOInicial, int COOFinal, const QString &PathArquivo)
{
    // Unlike the LMFC and LMFS mirrors, which this component saves line by line, this file is made
    // by the driver. It covers all document types.
    EspelhoMFD_DLL(COOInicial, COOFinal, nomeBytes(PathArquivo), docTodosSet());
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_MFD_Espelho(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo)
{
    EspelhoMFD_DLL(DataInicial, DataFinal, nomeBytes(PathArquivo), docTodosSet());
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_MFD_Cotepe1704(int COOInicial, int COOFinal, const QString &PathArquivo)
{
    // The same driver call as for the fiscal memory, but with finMFD, and with bounds counted in
    // COO.
    ArquivoMFD_DLL(COOInicial, COOFinal, nomeBytes(PathArquivo), docTodosSet(), TVURiECFFinalizaArqMFD::finMFD,
                   TVURiECFTipoContador::tpcCOO);
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_MFD_Cotepe1704(const QDateTime &DataInicial, const QDateTime &DataFinal,
                                    const QString &PathArquivo)
{
    ArquivoMFD_DLL(DataInicial, DataFinal, nomeBytes(PathArquivo), docTodosSet(), TVURiECFFinalizaArqMFD::finMFD);
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::GerarNotaGaucha(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &PathArquivo)
{
    // Differs from the Cotepe files by date only in its purpose, finTDM.
    ArquivoMFD_DLL(DataInicial, DataFinal, nomeBytes(PathArquivo), docTodosSet(), TVURiECFFinalizaArqMFD::finTDM);
    AssinaArquivoComEAD(PathArquivo);
}

void TVURiECF::PafMF_GerarCAT52(const QDateTime &DataInicial, const QDateTime &DataFinal, const QString &DirArquivos)
{
    QString dir = DirArquivos;
    // The driver receives the folder ending in a separator: "out" becomes "out/". Both the slash
    // and the platform's own separator are accepted as already present.
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QDir::separator()))
        dir += QLatin1Char('/');
    setComandoLOG(QByteArrayLiteral("PafMF_GerarCAT52"));
    fsECF->PafMF_GerarCAT52(DataInicial, DataFinal, dir, QString());
}

// Common body of the two binary downloads: check, download, confirm that the file exists, then
// sign on request. The signature goes to a separate .TXT file beside the download, so the binary
// itself stays as the printer gave it.
void TVURiECF::binarioAssinado(bool mfd, const QString &APathArquivo, const QDateTime &DataInicial,
                               const QDateTime &DataFinal, bool Assinar)
{
    // Tested before anything else, so an inactive component fails with its own exception type and
    // no file is touched.
    if (!fsAtivo)
        throw EVURiECFNaoInicializado(QStringLiteral("Componente VURiECF não está Ativo"));
    const QString txt = companheiroTXT(APathArquivo);
    // The signature companion must not be the download itself (a binary named *.txt).
    if (Assinar && mesmoArquivo(txt, APathArquivo))
        throw EVURiECFErro(QStringLiteral("O arquivo \"") + APathArquivo
                           + QStringLiteral("\" tem a extensão do arquivo de assinatura (.TXT): escolha outro nome"));
    // No dates: the whole MFD. Read as dates they would ask for the day 30/12/1899, which holds
    // nothing.
    if (mfd && !DataInicial.isValid() && !DataFinal.isValid())
        ArquivoMFD_Binario_DLL(nomeBytes(APathArquivo));
    else if (mfd)
        ArquivoMFD_Binario_DLL(nomeBytes(APathArquivo), DataInicial, DataFinal);
    else
        ArquivoMF_Binario_DLL(nomeBytes(APathArquivo));
    // The driver call returns nothing, so the presence of the file is what tells that the download
    // took place.
    if (!QFile::exists(APathArquivo))
        throw EVURiECFErro((mfd ? QStringLiteral("Arquivo MFD: ") : QStringLiteral("Arquivo MF: ")) + QLatin1Char('"')
                           + APathArquivo + QStringLiteral("\" não foi gerado"));
    if (!Assinar)
        return;
    // The companion holds one line: the letters EAD, the signature of the binary, CR LF. It is
    // calculated after the download because it depends on the file's contents.
    const QByteArray ead = "EAD" + Assinador().CalcularEADArquivo(APathArquivo) + "\r\n";
    QSaveFile f(txt);
    if (!f.open(QIODevice::WriteOnly) || f.write(ead) != ead.size() || !f.commit())
        throw EVURiECFErro(QStringLiteral("Não foi possível gravar o arquivo: ") + txt);
}

void TVURiECF::PafMF_ArqMF_Binario(const QString &APathArquivo, bool Assinar)
{
    // The dates are empty and unused here, because false selects the fiscal memory branch.
    binarioAssinado(false, APathArquivo, {}, {}, Assinar);
}

void TVURiECF::PafMF_ArqMFD_Binario(const QString &APathArquivo, const QDateTime &DataInicial,
                                    const QDateTime &DataFinal, bool Assinar)
{
    // Leaving out both dates downloads the whole MFD; with even one of them valid, the download is
    // by date.
    binarioAssinado(true, APathArquivo, DataInicial, DataFinal, Assinar);
}
