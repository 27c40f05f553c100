#pragma once
// Line buffer and field formatters of the pipe-delimited SPED files. The bytes are always
// Windows-1252 with CR LF after every line and the decimal comma: nothing here reads the
// process locale, so every machine writes the same file.
#include "platform/Currency.h"
#include "platform/Exception.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class EVURiTXTClassErro : public Exception
{
public:
    using Exception::Exception;
};

class EVURiSPEDException : public Exception
{
public:
    using Exception::Exception;
};

class EVURiSPEDFiscalException : public EVURiSPEDException
{
public:
    using EVURiSPEDException::EVURiSPEDException;
};

using TErrorEvent = std::function<void(const QString &MsnError)>;
using TWriteRegistroEvent = std::function<void(QString &ALinha)>;

class TVURiTXTClass
{
public:
    TVURiTXTClass() = default;
    virtual ~TVURiTXTClass() = default;
    TVURiTXTClass(const TVURiTXTClass &) = delete;
    TVURiTXTClass &operator=(const TVURiTXTClass &) = delete;

    QString NomeArquivo;
    QString Delimitador;
    bool TrimString = false;
    TErrorEvent OnError;
    QStringList Conteudo;

    int LinhasBuffer() const { return m_linhasBuffer; }
    void setLinhasBuffer(int v) { m_linhasBuffer = v < 0 ? 0 : v; }

    const QString &CurMascara() const { return m_curMascara; }
    void setCurMascara(const QString &m);

    // Appends one line; -1 when it is empty after trimming. Flushes every LinhasBuffer lines.
    int Add(const QString &AString, bool AddDelimiter = true);
    // The same, appending in place to a line the caller gives up.
    int Add(QString &&AString, bool AddDelimiter = true);
    // Appends the buffered lines to NomeArquivo (created when missing). Raises on a file error,
    // leaving the buffer as it was.
    void WriteBuffer();
    // Clears the buffer and deletes NomeArquivo.
    void Reset();

    void Check(bool Condicao, const QString &Msg);
    // Msg with its "%s" placeholders filled in order.
    void Check(bool Condicao, const QString &Msg, const QStringList &Fmt);

    QString LFill(const QString &Value, int Size = 0, bool Nulo = false, QChar Caracter = QLatin1Char('0'));
    QString LFill(const char *Value, int Size = 0, bool Nulo = false, QChar Caracter = QLatin1Char('0'))
    {
        return LFill(QString::fromLatin1(Value), Size, Nulo, Caracter);
    }
    QString LFill(qint64 Value, int Size = 0, bool Nulo = false, QChar Caracter = QLatin1Char('0'));
    QString LFill(int Value, int Size = 0, bool Nulo = false, QChar Caracter = QLatin1Char('0'))
    {
        return LFill(qint64(Value), Size, Nulo, Caracter);
    }
    QString LFill(double Value, int Size, int Decimal = 2, bool Nulo = false, QChar Caracter = QLatin1Char('0'),
                  const QString &Mascara = QString());
    QString LFill(Currency Value, int Size, int Decimal = 2, bool Nulo = false, QChar Caracter = QLatin1Char('0'),
                  const QString &Mascara = QString());
    // A null date is the date-time 0 (shown as 30/12/1899 when Nulo is False).
    QString LFill(const QDate &Value, const QString &Mask = QStringLiteral("ddmmyyyy"), bool Nulo = true);
    QString DFill(double Value, int Decimal = 2, bool Nulo = false);
    // A null or empty variant gives the delimiter alone; one that holds no number raises.
    QString VLFill(const QVariant &Value, int Size = 0, int Decimal = 2, QChar Caracter = QLatin1Char('0'),
                   const QString &Mascara = QString());

private:
    QString formataMascara(Currency value, const QString &mask) const;
    QString apara(const QString &s) const;

    int m_linhasBuffer = 0;
    QString m_curMascara;
};

// Base of every block object: the period and whether the block has been written.
class TVURiSPED : public TVURiTXTClass
{
public:
    QDate DT_INI;
    QDate DT_FIN;
    // Ordinal of the layout version the file is written in (0 the first); fields of a later
    // version are left out.
    int Versao = 0;
    bool Gravado = false;

    virtual void CriaRegistros() {}
    virtual void LiberaRegistros() {}
    virtual void LimpaRegistros();
};

namespace SpedFormat {
// Money through the mask, from the four-place fixed-point value, half away from zero: "#0.00"
// gives "12,30", "-0,50", "0,00". Any FormatFloat mask is accepted; the plain "#0.000..." form
// takes a fast path. The decimal separator is always the comma.
QString mascara(Currency value, const QString &mask);
// Exactly `decimais` places, rounded half away from zero on the decimal value ("#0.000").
QString decimal(double value, int decimais);
// "ddmmyyyy" and the other FormatDateTime masks, with the fast path for the usual one.
QString data(const QDate &value, const QString &mask);

// The same into a buffer of at least 64 characters, for the line assembler; the length, or -1
// when the value needs the general path.
bool mascaraSimples(const QString &mask, int &minInt, int &dec);
int moedaEm(char *buf, Currency value, int minInt, int dec);
int decimalEm(char *buf, double value, int decimais);
} // namespace SpedFormat
