#pragma once
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QIODevice;

// Errors of the file signer.
class EVURiEADException : public Exception
{
public:
    using Exception::Exception;
};

enum class TVURiEADDgst { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };
enum class TVURiEADDgstOutput { outHexa, outBase64, outBinary };

// Signs text files with the "EAD" line: "EAD" followed by the RSA signature (PKCS #1 v1.5 over MD5),
// in upper-case hexadecimal, of every byte above it. Holds no key of its own: the private key is
// asked from OnGetChavePrivada for each signature, the public key from OnGetChavePublica for each
// verification. Keys are PEM text, or (public key only) the XML form with <modulo>/<expoente_publico>.
class TVURiEAD
{
public:
    TVURiEAD() = default;

    QString About() const { return QStringLiteral("VURiEAD Ver: 0.3.0"); }
    int BufferSize() const { return m_bufferSize; }
    void setBufferSize(int value) { m_bufferSize = value < 1024 ? 1024 : value; }
    // Second word of the crypto library's version text ("3.0.11").
    QString OpenSSL_Version() const;

    std::function<void(QByteArray &Chave)> OnGetChavePrivada;
    std::function<void(QByteArray &Chave)> OnGetChavePublica;
    std::function<void(qint64 PosByte, qint64 TotalSize)> OnProgress;

    // Appends the EAD line to the file (CR LF first when its last byte is no line feed) and returns
    // it. An EAD line already at the end is removed first unless RemoveEADSeExistir is false. The
    // signed file replaces the original by a rename: on any failure the original stays as it was.
    QString AssinarArquivoComEAD(const QString &NomeArquivo, bool RemoveEADSeExistir = true);
    // Writes a file whole through a temporary file renamed over it (its mode kept).
    static void GravaArquivoAtomico(const QString &NomeArquivo, const QByteArray &Conteudo);

    // 256 upper-case hex characters: the MD5/RSA signature with the private key.
    QString CalcularEADArquivo(const QString &NomeArquivo);
    QString CalcularEAD(const QByteArray &AString);
    QString CalcularEAD(const QStringList &AStringList);
    QString CalcularEAD(QIODevice &AStream);

    QByteArray CalcularHashArquivo(const QString &NomeArquivo, TVURiEADDgst Digest,
                                   TVURiEADDgstOutput Saida = TVURiEADDgstOutput::outHexa);
    QByteArray CalcularHash(const QByteArray &AString, TVURiEADDgst Digest,
                            TVURiEADDgstOutput Saida = TVURiEADDgstOutput::outHexa);
    QByteArray CalcularHash(const QStringList &AStringList, TVURiEADDgst Digest,
                            TVURiEADDgstOutput Saida = TVURiEADDgstOutput::outHexa);
    QByteArray CalcularHash(QIODevice &AStream, TVURiEADDgst Digest,
                            TVURiEADDgstOutput Saida = TVURiEADDgstOutput::outHexa);

    QByteArray CalcularAssinaturaArquivo(const QString &NomeArquivo, TVURiEADDgst Digest,
                                         TVURiEADDgstOutput Saida = TVURiEADDgstOutput::outHexa);
    QByteArray CalcularAssinatura(const QByteArray &AString, TVURiEADDgst Digest,
                                  TVURiEADDgstOutput Saida = TVURiEADDgstOutput::outHexa);
    QByteArray CalcularAssinatura(const QStringList &AStringList, TVURiEADDgst Digest,
                                  TVURiEADDgstOutput Saida = TVURiEADDgstOutput::outHexa);
    QByteArray CalcularAssinatura(QIODevice &AStream, TVURiEADDgst Digest,
                                  TVURiEADDgstOutput Saida = TVURiEADDgstOutput::outHexa);

    QString MD5FromFile(const QString &NomeArquivo);
    // The text as bytes of the ANSI code page (Latin-1 here).
    QString MD5FromString(const QString &AString);

    // Cuts the trailing EAD line (and the line breaks after it); returns what was cut, or empty.
    QString RemoveEADArquivo(const QString &NomeArquivo);
    QString RemoveEAD(QIODevice &AStream);

    // The trailing EAD line upper-cased, followed by the line-break bytes after it; empty if none.
    QString LeEADArquivo(const QString &NomeArquivo);
    QString LeEAD(QIODevice &AStream);

    // True when the EAD is the PKCS #1 v1.5 signature (MD5) of the bytes above it under the public
    // key; otherwise EVURiEADException. A file that cannot be read whole is refused.
    bool VerificarEADArquivo(const QString &NomeArquivo);
    bool VerificarEAD(const QByteArray &AString);
    bool VerificarEAD(const QStringList &AStringList);
    bool VerificarEAD(QIODevice &AStream, const QString &EAD = QString());

    // A new 1024-bit pair: the public key as a PEM public-key block, the private key as PKCS #1 PEM.
    void GerarChaves(QByteArray &AChavePUB, QByteArray &AChavePRIV);
    QByteArray CalcularChavePublica();
    void CalcularModuloeExpoente(QString &Modulo, QString &Expoente);
    QString GerarXMLeECFc(const QString &NomeSH);
    bool GerarXMLeECFc(const QString &NomeSH, const QString &PathArquivo);
    QByteArray ConverteXMLeECFcParaOpenSSL(const QString &Arquivo);

private:
    QByteArray engine(QIODevice &stream, qint64 size, TVURiEADDgst digest, bool sign, TVURiEADDgstOutput out);
    QByteArray chavePrivada();
    QByteArray chavePublica();
    static QString checkedFileName(const QString &name);

    int m_bufferSize = 32768;
    bool m_isXMLeECFc = false;
};
