#pragma once
#include <QString>
#include <exception>

// Base of every exception the system raises (the Delphi `Exception`). Each family derives
// its own class (EVURiDFeException, EVURiSATException, ...), one per family.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The silent abort: unwinds to the event loop, which shows nothing for it.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// Malformed text given to a conversion ("'abc' is not a valid integer value").
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A file that cannot be opened, read or written.
class EInOutError : public Exception
{
public:
    using Exception::Exception;
};

// An arithmetic result out of range (money beyond the 64-bit fixed-point limits).
class EOverflow : public Exception
{
public:
    using Exception::Exception;
};

// Division by zero in exact arithmetic.
class EZeroDivide : public Exception
{
public:
    using Exception::Exception;
};
