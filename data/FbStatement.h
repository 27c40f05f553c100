#pragma once
#include "data/FbConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QByteArrayView>
#include <QDate>
#include <QVariant>
#include <memory>
#include <vector>

// One prepared DSQL statement. Named parameters (":pID") are turned into positional markers
// and bound as real parameters, never spliced into the text. Values travel as QVariant:
// integers (int / qlonglong), FbNumeric for NUMERIC/DECIMAL with a scale, double, QString,
// QByteArray (binary blobs, OCTETS), QDate, QTime, QDateTime, bool; a null is an invalid QVariant.

struct FbColumn
{
    QString name;       // alias as the statement gives it (upper case unless quoted)
    QString origin;     // the underlying column name ("" for an expression)
    QString relation;   // the underlying table ("" for an expression)
    short sqlType = 0;  // SQL_xxx without the nullable bit
    short scale = 0;    // digits after the point (positive)
    short subType = 0;  // blob subtype, or the character set of a text column
    int length = 0;     // bytes in the buffer
    int charLength = 0; // characters, for text columns
    bool nullable = true;
};

enum class FbStatementType { Unknown, Select, Insert, Update, Delete, DDL, ExecProcedure, Other };

class FbStatement
{
public:
    explicit FbStatement(FbConnection &connection);
    ~FbStatement();
    FbStatement(const FbStatement &) = delete;
    FbStatement &operator=(const FbStatement &) = delete;

    // With ParamCheck off the text goes to the server as it stands (procedure bodies use ":x").
    void setParamCheck(bool on) { m_paramCheck = on; }

    void Prepare(FbTransaction &tr, const QString &sql);
    bool Prepared() const { return m_handle != 0; }
    void Free();

    FbStatementType Type() const { return m_type; }
    // Distinct parameter names, in the order they first appear.
    const QStringList &ParamNames() const { return m_paramNames; }
    // Sets every occurrence of the named parameter (case-insensitive); raises when unknown.
    void setParam(const QString &name, const QVariant &value);
    void setParamAt(int position, const QVariant &value);
    void clearParams();

    // Runs the statement; a select opens its cursor, an executable procedure fills its output
    // row (read with value()). Re-executing closes a previous cursor first.
    void Execute(FbTransaction &tr);
    bool Fetch();   // next row of the cursor; false at the end
    void CloseCursor();
    qint64 RowsAffected();

    const std::vector<FbColumn> &Columns() const { return m_columns; }
    QVariant value(int column) const;

    // For readers of many rows that keep few of the values: a column of the current row without
    // a QVariant. bytes() is a text column's bytes as the server sent them (a CHAR column with its
    // padding), empty for null; the numeric readers answer 0 for null, date() an invalid date.
    bool isNull(int column) const;
    QByteArrayView bytes(int column) const;
    double number(int column) const;
    qint64 integer(int column) const;
    QDate date(int column) const;

    // ":pID" -> "?" outside literals, quoted names and comments; names in marker order.
    static QString translate(const QString &sql, QStringList &markerNames);

private:
    struct Var;
    void describeOutput();
    void describeInput();
    void bind(FbTransaction &tr);
    QVariant read(int column) const;

    FbConnection &m_conn;
    unsigned int m_handle = 0;
    quint64 m_gen = 0;   // the attachment the handle belongs to
    bool m_paramCheck = true;
    bool m_cursorOpen = false;
    bool m_hasRow = false;
    FbStatementType m_type = FbStatementType::Unknown;
    QStringList m_markerNames;
    QStringList m_paramNames;
    std::vector<QVariant> m_paramValues;   // per marker
    std::vector<FbColumn> m_columns;
    std::unique_ptr<char[]> m_outSqlda;
    std::unique_ptr<char[]> m_inSqlda;
    std::vector<std::unique_ptr<char[]>> m_outBuf;
    std::vector<short> m_outInd;
    std::vector<std::unique_ptr<char[]>> m_inBuf;
    std::vector<short> m_inInd;
    std::vector<std::pair<short, short>> m_inDescribed;   // type (nullable bit kept), scale
    std::vector<short> m_inSubType;
    std::vector<int> m_inLength;
    FbTransaction *m_execTr = nullptr;
};
