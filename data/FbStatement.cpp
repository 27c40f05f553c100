/*
 * Runs one SQL statement through the Firebird C API and turns values between QVariant and the
 * server's binary forms. Prepare rewrites named markers, prepares the text and describes both
 * directions; the parameters are then set, Execute binds and sends them, and Fetch brings one row
 * at a time into buffers that the column readers decode. A statement belongs to the attachment it
 * was prepared on, recorded as a generation number. The transaction given to Execute is
 * remembered, because blob columns are read through it later.
 */
#include "data/FbStatement.h"
#include "data/FbNumeric.h"

#include <ibase.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <cstring>

namespace {

constexpr qint64 kJulianMjdOffset = 2400001;   // QDate Julian day of ISC_DATE 0 (1858-11-17)

XSQLDA *sqlda(const std::unique_ptr<char[]> &p)
{
    return reinterpret_cast<XSQLDA *>(p.get());
}

// XSQLDA ends in an array of variable length, so it lives in a raw block sized by XSQLDA_LENGTH.
// sqln tells the client library how many entries there is room for; at least one is reserved.
std::unique_ptr<char[]> allocSqlda(int n)
{
    if (n < 1)
        n = 1;
    std::unique_ptr<char[]> p(new char[XSQLDA_LENGTH(n)]);
    std::memset(p.get(), 0, XSQLDA_LENGTH(n));
    XSQLDA *d = reinterpret_cast<XSQLDA *>(p.get());
    d->version = SQLDA_VERSION1;
    d->sqln = short(n);
    return p;
}

// The low byte of a text column's subtype is its character set, the high byte its collation, hence
// the mask.
int bytesPerChar(short charset)
{
    switch (charset & 0xFF) {
    case 4: return 4;   // UTF8
    case 3: return 3;   // UNICODE_FSS
    default: return 1;
    }
}

// The low bit of sqltype only says that the column is nullable, so it is masked off. A VARCHAR
// needs two more bytes for the length in front of its text. The default's minimum of 8 holds a
// 64-bit integer, a double, a timestamp or a blob id.
int bufferSize(const XSQLVAR &v)
{
    switch (v.sqltype & ~1) {
    case SQL_VARYING: return v.sqllen + 2;
    case SQL_TEXT: return v.sqllen;
    case SQL_SHORT: return 2;
    case SQL_LONG: return 4;
    case SQL_FLOAT: return 4;
    case SQL_BOOLEAN: return 1;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return 4;
    default: return std::max<int>(v.sqllen, 8);
    }
}

// Copies instead of casting the pointer, so neither alignment nor aliasing rules matter for data
// in a char buffer.
template <typename T> T load(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> void store(char *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

QString cutChars(const QString &s, int n)
{
    // n counts characters (code points), as CHAR(n) does.
    int units = 0;
    int chars = 0;
    while (units < s.size() && chars < n) {
        // A surrogate pair takes two QChars but counts as one character: an "a", an emoji and a
        // "b" cut to 2 keep three units.
        units += (s[units].isHighSurrogate() && units + 1 < s.size()) ? 2 : 1;
        ++chars;
    }
    return s.left(units);
}

// The text form of a value for the server to convert itself: ISO dates, times with milliseconds,
// and the shortest digits that give the same double back.
QByteArray textBytes(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QByteArray: return v.toByteArray();
    case QMetaType::Double: return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool: return v.toBool() ? "1" : "0";
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    default:
        if (v.userType() == qMetaTypeId<FbNumeric>())
            return v.value<FbNumeric>().toString().toLatin1();
        return v.toString().toUtf8();
    }
}

// Brings a value to the integer form of a NUMERIC with the given number of decimals, rounding if
// needed: "12,345" at scale 2 becomes 1235. False means the value has no such form here and the
// caller sends it as text; a number too large for the scale raises EDatabaseError instead.
bool toNumeric(const QVariant &v, int scale, FbNumeric &out)
{
    switch (v.typeId()) {
    case QMetaType::Bool: out = FbNumeric(v.toBool() ? 1 : 0, 0).rescaled(scale); return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        out = FbNumeric(v.toLongLong(), 0).rescaled(scale);
        return true;
    case QMetaType::Double:
    case QMetaType::Float: out = FbNumeric::fromDouble(v.toDouble(), scale); return true;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        FbNumeric n;
        if (!FbNumeric::fromString(v.toString(), n))
            return false;
        out = n.rescaled(scale);
        return true;
    }
    default:
        if (v.userType() == qMetaTypeId<FbNumeric>()) {
            out = v.value<FbNumeric>().rescaled(scale);
            return true;
        }
        return false;
    }
}

// ISC_DATE counts days from its own day zero: 1858-11-18 is encoded as 1.
ISC_DATE encodeDate(const QDate &d)
{
    return ISC_DATE(d.toJulianDay() - kJulianMjdOffset);
}

// ISC_TIME counts ten-thousandths of a second, ten to a millisecond: 00:00:01.500 is 15000.
ISC_TIME encodeTime(const QTime &t)
{
    return ISC_TIME(qint64(t.msecsSinceStartOfDay()) * 10);
}

QDate decodeDate(ISC_DATE d)
{
    return QDate::fromJulianDay(qint64(d) + kJulianMjdOffset);
}

// Whatever is finer than a millisecond is dropped by the integer division.
QTime decodeTime(ISC_TIME t)
{
    return QTime::fromMSecsSinceStartOfDay(int(t / 10));
}

} // namespace

FbStatement::FbStatement(FbConnection &connection) : m_conn(connection) {}

// Free reaches the connection through a reference, so the connection object has to outlive the
// statement. An exception must not leave a destructor.
FbStatement::~FbStatement()
{
    try {
        Free();
    } catch (...) {
    }
}

// Copies the text and replaces each :name by the ? the server understands, adding the name to
// markerNames once per occurrence. Literals, quoted identifiers and comments are copied unchanged,
// so a colon inside them is not a marker: "A=:x AND B=:X AND C=':y'" becomes "A=? AND B=? AND
// C=':y'" with the names x and X.
QString FbStatement::translate(const QString &sql, QStringList &markerNames)
{
    QString out;
    out.reserve(sql.size());
    const int n = int(sql.size());
    auto isStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto isPart = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
    for (int i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int start = i++;
            while (i < n) {
                if (sql[i] == c) {
                    // A doubled quote is an escaped one, so the literal goes on after it, as in
                    // 'a''b'.
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out += QStringView(sql).mid(start, i - start);
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            const int start = i;
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
            out += QStringView(sql).mid(start, i - start);
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const int start = i;
            const int end = int(sql.indexOf(QStringLiteral("*/"), i + 2));
            // A comment without an end takes the rest of the text.
            i = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(start, i - start);
        } else if (c == QLatin1Char(':') && i + 1 < n && isStart(sql[i + 1])) {
            // Only a letter or underscore right after the colon starts a name; digits and $ may
            // follow later in it. A colon before a digit or a blank is copied as it is.
            int j = i + 1;
            while (j < n && isPart(sql[j]))
                ++j;
            markerNames << sql.mid(i + 1, j - i - 1);
            out += QLatin1Char('?');
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Drops the server handle and forgets the cursor and row. Calling it without a handle does
// nothing, so Prepare and the destructor can call it freely. Its status array is its own, which
// leaves a caller's error intact.
void FbStatement::Free()
{
    if (!m_handle)
        return;
    ISC_STATUS_ARRAY status;
    isc_stmt_handle h = m_handle;
    // Cleared before the server call, so the object no longer refers to the handle whatever that
    // call returns.
    m_handle = 0;
    m_cursorOpen = false;
    m_hasRow = false;
    // A handle of an attachment that is gone may already name another statement.
    if (m_conn.Connected() && m_gen == m_conn.generation())
        isc_dsql_free_statement(status, &h, DSQL_drop);
}

// Replaces whatever this object held before. All parameter values are reset, so they have to be
// set after this call. The transaction is needed because the server prepares within one.
void FbStatement::Prepare(FbTransaction &tr, const QString &sql)
{
    Free();
    m_markerNames.clear();
    m_paramNames.clear();
    const QString text = m_paramCheck ? translate(sql, m_markerNames) : sql;
    // m_paramNames keeps each name once, ignoring case and in its first spelling, while
    // m_markerNames keeps one entry per ? in the text.
    for (const QString &name : std::as_const(m_markerNames)) {
        bool seen = false;
        for (const QString &p : std::as_const(m_paramNames))
            if (p.compare(name, Qt::CaseInsensitive) == 0)
                seen = true;
        if (!seen)
            m_paramNames << name;
    }
    // One value per marker, not per name. With parameter checking off there are no markers yet,
    // and describeInput sizes the list from the server's count.
    m_paramValues.assign(size_t(m_markerNames.size()), QVariant());

    ISC_STATUS_ARRAY status;
    isc_stmt_handle h = 0;
    if (isc_dsql_allocate_statement(status, m_conn.handlePtr(), &h))
        fb::raiseStatus(status);
    // Stored before the prepare, so that Free can drop the handle if the prepare fails.
    m_handle = h;
    // Free compares this number with the connection's, so that a handle from an older attachment
    // is not sent to a newer one.
    m_gen = m_conn.generation();
    ++m_conn.m_prepares;
    // Room for 20 columns lets the prepare itself describe most results; describeOutput enlarges
    // it for wider ones.
    m_outSqlda = allocSqlda(20);
    const QByteArray utf8 = text.toUtf8();
    // A length of 0 tells the library that the text ends with a zero byte. SQL_DIALECT_V6 is
    // dialect 3.
    if (isc_dsql_prepare(status, tr.handlePtr(), &h, 0, utf8.constData(), SQL_DIALECT_V6,
                         sqlda(m_outSqlda))) {
        Free();
        fb::raiseStatus(status);
    }

    // Statement type.
    const char item = isc_info_sql_stmt_type;
    char buf[16];
    if (isc_dsql_sql_info(status, &h, 1, &item, sizeof buf, buf))
        fb::raiseStatus(status);
    int stype = 0;
    if (buf[0] == isc_info_sql_stmt_type) {
        // The reply is the item code in one byte, the value's length in two, then the value, which
        // therefore starts at buf + 3.
        const short len = short(isc_vax_integer(buf + 1, 2));
        stype = int(isc_vax_integer(buf + 3, len));
    }
    switch (stype) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd: m_type = FbStatementType::Select; break;
    case isc_info_sql_stmt_insert: m_type = FbStatementType::Insert; break;
    case isc_info_sql_stmt_update: m_type = FbStatementType::Update; break;
    case isc_info_sql_stmt_delete: m_type = FbStatementType::Delete; break;
    case isc_info_sql_stmt_ddl: m_type = FbStatementType::DDL; break;
    case isc_info_sql_stmt_exec_procedure: m_type = FbStatementType::ExecProcedure; break;
    default: m_type = FbStatementType::Other; break;
    }
    describeOutput();
    describeInput();
}

// Builds the column descriptions and gives each column a buffer and a null indicator that the
// later fetches write into.
void FbStatement::describeOutput()
{
    ISC_STATUS_ARRAY status;
    XSQLDA *out = sqlda(m_outSqlda);
    // sqld is the number of columns the statement has, sqln the room given. With 35 columns and
    // room for 20 the area is allocated anew and the description asked for again.
    if (out->sqld > out->sqln) {
        m_outSqlda = allocSqlda(out->sqld);
        out = sqlda(m_outSqlda);
        if (isc_dsql_describe(status, &m_handle, SQL_DIALECT_V6, out))
            fb::raiseStatus(status);
    }
    const int n = out->sqld;
    m_columns.assign(size_t(n), FbColumn());
    m_outBuf.clear();
    // Sized in full before the loop, since each sqlind points into this array and a later growth
    // would leave those pointers dangling. The column buffers are separate blocks, so m_outBuf
    // itself may grow.
    m_outInd.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR &v = out->sqlvar[i];
        FbColumn &c = m_columns[size_t(i)];
        c.name = QString::fromUtf8(v.aliasname, v.aliasname_length);
        c.origin = QString::fromUtf8(v.sqlname, v.sqlname_length);
        c.relation = QString::fromUtf8(v.relname, v.relname_length);
        c.sqlType = short(v.sqltype & ~1);
        c.nullable = v.sqltype & 1;
        // The server gives the scale as a negative exponent: NUMERIC(15,2) arrives as -2 and is
        // kept as 2 decimals.
        c.scale = short(-v.sqlscale);
        c.subType = v.sqlsubtype;
        c.length = v.sqllen;
        // sqllen is in bytes: a CHAR(10) in UTF8 has 40 and comes out as 10 characters. read needs
        // this count to cut the padding.
        if (c.sqlType == SQL_TEXT || c.sqlType == SQL_VARYING)
            c.charLength = v.sqllen / bytesPerChar(v.sqlsubtype);
        m_outBuf.emplace_back(new char[size_t(bufferSize(v))]);
        v.sqldata = m_outBuf.back().get();
        v.sqlind = &m_outInd[size_t(i)];
    }
}

// Asks what type the server expects for each marker and saves the answer for bind.
void FbStatement::describeInput()
{
    ISC_STATUS_ARRAY status;
    m_inSqlda = allocSqlda(std::max<int>(1, int(m_markerNames.size())));
    XSQLDA *in = sqlda(m_inSqlda);
    if (isc_dsql_describe_bind(status, &m_handle, SQL_DIALECT_V6, in))
        fb::raiseStatus(status);
    if (in->sqld > in->sqln) {
        m_inSqlda = allocSqlda(in->sqld);
        in = sqlda(m_inSqlda);
        if (isc_dsql_describe_bind(status, &m_handle, SQL_DIALECT_V6, in))
            fb::raiseStatus(status);
    }
    const int n = in->sqld;
    // The names and the server's parameters must match one to one, since values are bound by
    // position. A bare ? written in the SQL beside named markers ends here too.
    if (m_paramCheck && n != m_markerNames.size())
        throw EDatabaseError(QStringLiteral("Número de parâmetros divergente: %1 marcadores, %2 descritos")
                                 .arg(m_markerNames.size()).arg(n));
    if (!m_paramCheck)
        m_paramValues.assign(size_t(n), QVariant());
    m_inBuf.clear();
    m_inInd.assign(size_t(n), 0);
    m_inDescribed.clear();
    m_inSubType.clear();
    m_inLength.clear();
    for (int i = 0; i < n; ++i) {
        const XSQLVAR &v = in->sqlvar[i];
        // Kept apart because bind overwrites the type, scale, subtype and length in the XSQLDA
        // with those of the value sent; the next execution has to start from the server's
        // description again.
        m_inDescribed.emplace_back(v.sqltype, v.sqlscale);
        m_inSubType.push_back(v.sqlsubtype);
        m_inLength.push_back(v.sqllen);
        m_inBuf.emplace_back();
    }
}

// Keeps the number of parameters. A cleared parameter is bound as NULL.
void FbStatement::clearParams()
{
    for (auto &v : m_paramValues)
        v = QVariant();
}

// Sets each marker with this name, ignoring case, so a name used twice in the SQL needs one call.
// Without parameter checking there are no names and setParamAt is the way.
void FbStatement::setParam(const QString &name, const QVariant &value)
{
    bool found = false;
    for (int i = 0; i < m_markerNames.size(); ++i)
        if (m_markerNames[i].compare(name, Qt::CaseInsensitive) == 0) {
            m_paramValues[size_t(i)] = value;
            found = true;
        }
    if (!found)
        throw EDatabaseError(QStringLiteral("Parâmetro '%1' não encontrado").arg(name));
}

// The position counts markers from 0 in the order of the text, repeated names included.
void FbStatement::setParamAt(int position, const QVariant &value)
{
    if (position < 0 || size_t(position) >= m_paramValues.size())
        throw EDatabaseError(QStringLiteral("Índice de parâmetro %1 fora da faixa").arg(position));
    m_paramValues[size_t(position)] = value;
}

// Describes and stores each value in the form nearest to its own type, and lets the server convert
// that to the column's type. A value with no direct form for the expected type goes as text, so
// the server accepts or refuses it with its own message.
void FbStatement::bind(FbTransaction &tr)
{
    XSQLDA *in = sqlda(m_inSqlda);
    ISC_STATUS_ARRAY status;
    for (int i = 0; i < in->sqld; ++i) {
        XSQLVAR &v = in->sqlvar[i];
        const QVariant &val = m_paramValues[size_t(i)];
        const short described = m_inDescribed[size_t(i)].first;
        const short base = short(described & ~1);
        const short scale = m_inDescribed[size_t(i)].second;
        v.sqlind = &m_inInd[size_t(i)];
        // The description left by the previous execution may carry a scale; only the NULL and
        // integer cases below set one.
        v.sqlscale = 0;
        v.sqlsubtype = m_inSubType[size_t(i)];
        // A fresh block for each binding, at least 8 bytes, owned by m_inBuf so that it lives
        // until the execution has read it.
        auto buffer = [&](size_t size) {
            m_inBuf[size_t(i)].reset(new char[std::max<size_t>(size, 8)]);
            v.sqldata = m_inBuf[size_t(i)].get();
            return v.sqldata;
        };
        auto asText = [&]() {
            const QByteArray bytes = textBytes(val);
            // sqllen is a signed 16-bit field, so 32767 bytes is the most it can state.
            if (bytes.size() > 32767)
                throw EDatabaseError(QStringLiteral("Texto do parâmetro longo demais (%1 bytes)").arg(bytes.size()));
            v.sqltype = SQL_TEXT | 1;
            v.sqllen = short(bytes.size());
            // For a parameter that is not text the described subtype is no character set, so one
            // is given: 1 for raw bytes, 4 for UTF8. Text parameters keep the described set.
            if (base != SQL_TEXT && base != SQL_VARYING)
                v.sqlsubtype = val.typeId() == QMetaType::QByteArray ? 1 : 4;
            std::memcpy(buffer(size_t(bytes.size())), bytes.constData(), size_t(bytes.size()));
        };
        // Null variants become NULL, except those typed as string or byte array, which go on as
        // empty text.
        if (val.isNull() && val.typeId() != QMetaType::QString && val.typeId() != QMetaType::QByteArray) {
            // A NULL still needs a valid type and buffer; the indicator of -1 is what makes it
            // NULL.
            v.sqltype = short(base | 1);
            v.sqlscale = scale;
            v.sqllen = short(m_inLength[size_t(i)]);
            buffer(size_t(bufferSize(v)));
            m_inInd[size_t(i)] = -1;
            continue;
        }
        m_inInd[size_t(i)] = 0;
        switch (base) {
        // The content goes to the server first, as a new blob in this transaction, and the
        // parameter itself is only the blob's id. Text is stored as UTF-8.
        case SQL_BLOB: {
            const QByteArray bytes = val.typeId() == QMetaType::QByteArray ? val.toByteArray() : textBytes(val);
            isc_blob_handle blob = 0;
            ISC_QUAD id;
            if (isc_create_blob2(status, m_conn.handlePtr(), tr.handlePtr(), &blob, &id, 0, nullptr))
                fb::raiseStatus(status);
            qsizetype off = 0;
            while (off < bytes.size()) {
                // The length of a segment is a 16-bit number, so longer data is split: 70000 bytes
                // go as 32768, 32768 and 4464. Empty data makes a blob without segments.
                const auto len = static_cast<unsigned short>(std::min<qsizetype>(32768, bytes.size() - off));
                if (isc_put_segment(status, &blob, len, bytes.constData() + off)) {
                    // The cancel gets its own status array, otherwise it would overwrite the error
                    // about to be raised.
                    ISC_STATUS_ARRAY s2;
                    isc_cancel_blob(s2, &blob);
                    fb::raiseStatus(status);
                }
                off += len;
            }
            if (isc_close_blob(status, &blob))
                fb::raiseStatus(status);
            v.sqltype = SQL_BLOB | 1;
            v.sqllen = sizeof(ISC_QUAD);
            store(buffer(sizeof(ISC_QUAD)), id);
            break;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            FbNumeric n;
            // The described scale is negative, hence the sign change: for NUMERIC(15,2) it is -2,
            // and "19,9" is sent as 1990 with that scale.
            if (!toNumeric(val, -scale, n)) {
                asText();
                break;
            }
            // Sent as 64 bits even for SMALLINT and INTEGER columns; the server checks the
            // narrower range.
            v.sqltype = SQL_INT64 | 1;
            v.sqlscale = scale;
            v.sqllen = 8;
            store<qint64>(buffer(8), n.unscaled);
            break;
        }
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double d = 0;
            bool ok = true;
            if (val.userType() == qMetaTypeId<FbNumeric>())
                d = val.value<FbNumeric>().toDouble();
            else if (val.typeId() == QMetaType::QString) {
                QString t = val.toString().trimmed();
                // A decimal comma is accepted: "12,5" is read as 12.5. Text that is still no
                // number goes to the server as typed.
                t.replace(QLatin1Char(','), QLatin1Char('.'));
                d = t.toDouble(&ok);
            } else
                d = val.toDouble(&ok);
            if (!ok) {
                asText();
                break;
            }
            v.sqltype = SQL_DOUBLE | 1;
            v.sqllen = 8;
            store<double>(buffer(8), d);
            break;
        }
        case SQL_TYPE_DATE:
            if (val.typeId() == QMetaType::QDate || val.typeId() == QMetaType::QDateTime) {
                // A DATE takes only the day of a date and time.
                const QDate d = val.typeId() == QMetaType::QDate ? val.toDate() : val.toDateTime().date();
                v.sqltype = SQL_TYPE_DATE | 1;
                v.sqllen = 4;
                store<ISC_DATE>(buffer(4), encodeDate(d));
            } else
                asText();
            break;
        case SQL_TYPE_TIME:
            if (val.typeId() == QMetaType::QTime || val.typeId() == QMetaType::QDateTime) {
                // Likewise a TIME takes only the time of day.
                const QTime t = val.typeId() == QMetaType::QTime ? val.toTime() : val.toDateTime().time();
                v.sqltype = SQL_TYPE_TIME | 1;
                v.sqllen = 4;
                store<ISC_TIME>(buffer(4), encodeTime(t));
            } else
                asText();
            break;
        case SQL_TIMESTAMP:
            if (val.typeId() == QMetaType::QDateTime || val.typeId() == QMetaType::QDate
                || val.typeId() == QMetaType::QTime) {
                QDate d;
                QTime t(0, 0);
                if (val.typeId() == QMetaType::QDateTime) {
                    d = val.toDateTime().date();
                    t = val.toDateTime().time();
                } else if (val.typeId() == QMetaType::QDate)
                    d = val.toDate();
                else {
                    // A time alone needs some day in a TIMESTAMP: 1899-12-30 is day zero of
                    // Delphi's TDateTime. A date alone gets midnight.
                    d = QDate(1899, 12, 30);
                    t = val.toTime();
                }
                ISC_TIMESTAMP ts;
                ts.timestamp_date = encodeDate(d);
                ts.timestamp_time = encodeTime(t);
                v.sqltype = SQL_TIMESTAMP | 1;
                v.sqllen = sizeof ts;
                store(buffer(sizeof ts), ts);
            } else
                asText();
            break;
        case SQL_BOOLEAN:
            // Integers are taken as well, with 0 as false and other numbers as true.
            if (val.typeId() == QMetaType::Bool || val.canConvert<int>()) {
                v.sqltype = SQL_BOOLEAN | 1;
                v.sqllen = 1;
                store<FB_BOOLEAN>(buffer(1), FB_BOOLEAN(val.toBool() ? FB_TRUE : FB_FALSE));
            } else
                asText();
            break;
        default:
            asText();
            break;
        }
    }
}

// Sends the current parameter values and runs the statement, which stays prepared and can be
// executed again. A select leaves a cursor open for Fetch; other statements are complete on
// return.
void FbStatement::Execute(FbTransaction &tr)
{
    if (!m_handle)
        throw EDatabaseError(QStringLiteral("O comando não está preparado"));
    if (!tr.Active())
        throw EDatabaseError(QStringLiteral("A transação não está ativa"));
    // The server refuses to run a statement again while its earlier cursor is open.
    CloseCursor();
    if (m_type == FbStatementType::DDL)
        m_conn.clearStatementCache();   // nothing prepared holds the old table shape
    bind(tr);
    ISC_STATUS_ARRAY status;
    XSQLDA *in = sqlda(m_inSqlda);
    // A statement without parameters gets a null pointer instead of an empty description.
    XSQLDA *inArg = in->sqld > 0 ? in : nullptr;
    // Only the pointer is kept, so the transaction object must still exist when a blob column of
    // the result is read.
    m_execTr = &tr;
    // The output of a procedure is a single row that arrives with the execution itself, straight
    // into the column buffers. There is no cursor; m_hasRow lets Fetch hand the row out.
    if (m_type == FbStatementType::ExecProcedure && !m_columns.empty()) {
        if (isc_dsql_execute2(status, tr.handlePtr(), &m_handle, SQL_DIALECT_V6, inArg, sqlda(m_outSqlda)))
            fb::raiseStatus(status);
        m_hasRow = true;
        return;
    }
    // A conflict or a deadlock reaches the caller: running the statement again would turn it
    // into "last writer wins" or keep a counter waiting.
    if (isc_dsql_execute(status, tr.handlePtr(), &m_handle, SQL_DIALECT_V6, inArg))
        fb::raiseStatus(status);
    m_cursorOpen = m_type == FbStatementType::Select && !m_columns.empty();
    m_hasRow = false;
}

// Moves to the next row and returns false when there is none. Each call overwrites the buffers of
// the row before.
bool FbStatement::Fetch()
{
    if (m_type == FbStatementType::ExecProcedure) {
        // The one row of a procedure is reported once; the second call returns false.
        const bool had = m_hasRow;
        m_hasRow = false;
        return had;
    }
    if (!m_cursorOpen)
        return false;
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_dsql_fetch(status, &m_handle, SQL_DIALECT_V6, sqlda(m_outSqlda));
    // 100 is the code for the end of the rows. Closing here frees the cursor without waiting for
    // the caller.
    if (rc == 100) {
        CloseCursor();
        return false;
    }
    if (rc) {
        // CloseCursor uses a status array of its own, so the fetch error is still there to raise.
        CloseCursor();
        fb::raiseStatus(status);
    }
    m_hasRow = true;
    return true;
}

void FbStatement::CloseCursor()
{
    if (!m_cursorOpen)
        return;
    m_cursorOpen = false;
    // The cursor may already be gone with its transaction: nothing left to close then.
    ISC_STATUS_ARRAY status;
    // DSQL_close ends only the cursor and keeps the statement prepared, unlike the DSQL_drop in
    // Free. The result is ignored on purpose, for the case above.
    isc_dsql_free_statement(status, &m_handle, DSQL_close);
}

// Adds up the row counts the server keeps for the last execution: an UPDATE of three rows reports
// update 3 and the other changes 0, giving 3.
qint64 FbStatement::RowsAffected()
{
    if (!m_handle)
        return 0;
    const char item = isc_info_sql_records;
    char buf[64];
    ISC_STATUS_ARRAY status;
    if (isc_dsql_sql_info(status, &m_handle, 1, &item, sizeof buf, buf))
        fb::raiseStatus(status);
    if (buf[0] != isc_info_sql_records)
        return 0;
    qint64 count = 0;
    // Skips the item code and the two-byte total length. What follows is a run of entries, each a
    // code byte, a two-byte length and the count, closed by isc_info_end.
    const char *p = buf + 3;
    while (*p != isc_info_end && p < buf + sizeof buf - 3) {
        const char code = *p++;
        const short len = short(isc_vax_integer(p, 2));
        p += 2;
        const qint64 v = isc_vax_integer(p, len);
        p += len;
        if (code == isc_info_req_insert_count || code == isc_info_req_update_count
            || code == isc_info_req_delete_count)
            count += v;
        // Rows read count only for a select; for other statements they would be mixed with the
        // rows changed.
        if (code == isc_info_req_select_count && m_type == FbStatementType::Select)
            count += v;
    }
    return count;
}

QVariant FbStatement::value(int column) const
{
    if (column < 0 || size_t(column) >= m_columns.size())
        throw EDatabaseError(QStringLiteral("Índice de coluna %1 fora da faixa").arg(column));
    return read(column);
}

// The server marks NULL with a negative indicator. For a column described as not nullable the
// indicator is not consulted.
bool FbStatement::isNull(int column) const
{
    const FbColumn &c = m_columns.at(size_t(column));
    return c.nullable && m_outInd[size_t(column)] < 0;
}

// A view into the row buffer without a copy or decoding: it holds only until the next Fetch,
// Execute or Prepare. Columns other than CHAR and VARCHAR raise an error.
QByteArrayView FbStatement::bytes(int column) const
{
    if (isNull(column))
        return {};
    const FbColumn &c = m_columns[size_t(column)];
    const char *p = m_outBuf[size_t(column)].get();
    // A VARCHAR starts with its length in two bytes, the text after it.
    if (c.sqlType == SQL_VARYING)
        return QByteArrayView(p + 2, load<unsigned short>(p));
    // A CHAR comes at its full width in bytes, padding included; unlike read, nothing is cut here.
    if (c.sqlType == SQL_TEXT)
        return QByteArrayView(p, c.length);
    throw EDatabaseError(QStringLiteral("A coluna %1 não é de texto").arg(c.name));
}

// Reads numeric columns without building a QVariant. NULL gives 0, so isNull has to be asked where
// the difference matters.
double FbStatement::number(int column) const
{
    if (isNull(column))
        return 0;
    const FbColumn &c = m_columns[size_t(column)];
    const char *p = m_outBuf[size_t(column)].get();
    // These powers are exact as doubles, so one division gives the double nearest to the decimal
    // value as long as the integer itself is exact in a double: 1990 at scale 2 gives 19.9, the
    // same as through the text.
    static const double dez[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const auto escala = [&](double v) {
        return c.scale <= 0 ? v : c.scale < 19 ? v / dez[c.scale] : v / std::pow(10.0, c.scale);
    };
    switch (c.sqlType) {
    case SQL_SHORT: return escala(load<qint16>(p));
    case SQL_LONG: return escala(load<qint32>(p));
    case SQL_INT64: return escala(double(load<qint64>(p)));
    case SQL_FLOAT: return load<float>(p);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return load<double>(p);
    default: return read(column).toDouble();
    }
}

// Integers without a scale come straight from the buffer and do not pass through double, so large
// 64-bit keys keep all their digits. NULL gives 0.
qint64 FbStatement::integer(int column) const
{
    if (isNull(column))
        return 0;
    const FbColumn &c = m_columns[size_t(column)];
    const char *p = m_outBuf[size_t(column)].get();
    if (c.scale == 0)
        switch (c.sqlType) {
        case SQL_SHORT: return load<qint16>(p);
        case SQL_LONG: return load<qint32>(p);
        case SQL_INT64: return load<qint64>(p);
        default: break;
        }
    return read(column).toLongLong();
}

// A TIMESTAMP gives its day without the time being decoded. NULL gives an invalid QDate.
QDate FbStatement::date(int column) const
{
    if (isNull(column))
        return {};
    const FbColumn &c = m_columns[size_t(column)];
    const char *p = m_outBuf[size_t(column)].get();
    if (c.sqlType == SQL_TYPE_DATE)
        return decodeDate(load<ISC_DATE>(p));
    if (c.sqlType == SQL_TIMESTAMP)
        return decodeDate(load<ISC_TIMESTAMP>(p).timestamp_date);
    return read(column).toDate();
}

// Decodes a column of the current row into the QVariant type that keeps it exact; the faster
// readers above fall back on it for the types they do not handle. NULL is an invalid QVariant. The
// index is not checked here, value does that.
QVariant FbStatement::read(int column) const
{
    const FbColumn &c = m_columns[size_t(column)];
    if (c.nullable && m_outInd[size_t(column)] < 0)
        return QVariant();
    const char *p = m_outBuf[size_t(column)].get();
    switch (c.sqlType) {
    case SQL_VARYING: {
        const unsigned short len = load<unsigned short>(p);
        // Character set 1 holds raw bytes, which must not be decoded as UTF-8.
        if ((c.subType & 0xFF) == 1)
            return QByteArray(p + 2, len);
        return QString::fromUtf8(p + 2, len);
    }
    case SQL_TEXT:
        if ((c.subType & 0xFF) == 1)
            return QByteArray(p, c.length);
        // The buffer is as wide as the longest possible UTF-8 text and filled with blanks: "AB" in
        // a CHAR(2) arrives as 8 bytes and is cut back to 2 characters. Blanks within the declared
        // length stay.
        return cutChars(QString::fromUtf8(p, c.length), c.charLength);
    case SQL_SHORT:
        // An integer with a scale is a NUMERIC or DECIMAL and stays exact as FbNumeric: 1990 at
        // scale 2 is 19.90.
        if (c.scale > 0)
            return QVariant::fromValue(FbNumeric(load<qint16>(p), c.scale));
        return int(load<qint16>(p));
    case SQL_LONG:
        if (c.scale > 0)
            return QVariant::fromValue(FbNumeric(load<qint32>(p), c.scale));
        return int(load<qint32>(p));
    case SQL_INT64:
        if (c.scale > 0)
            return QVariant::fromValue(FbNumeric(load<qint64>(p), c.scale));
        return qlonglong(load<qint64>(p));
    case SQL_FLOAT: return double(load<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return load<double>(p);
    case SQL_BOOLEAN: return load<FB_BOOLEAN>(p) != 0;
    case SQL_TYPE_DATE: return decodeDate(load<ISC_DATE>(p));
    case SQL_TYPE_TIME: return decodeTime(load<ISC_TIME>(p));
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP ts = load<ISC_TIMESTAMP>(p);
        return QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
    }
    case SQL_BLOB: {
        // The row holds only the blob's id; the content is fetched now, in the transaction of
        // Execute. It must therefore be read before that transaction ends.
        if (!m_execTr || !m_execTr->Active())
            throw EDatabaseError(QStringLiteral("Leitura de campo binário fora da sua transação"));
        ISC_QUAD id = load<ISC_QUAD>(p);
        ISC_STATUS_ARRAY status;
        isc_blob_handle blob = 0;
        if (isc_open_blob2(status, m_conn.handlePtr(), m_execTr->handlePtr(), &blob, &id, 0, nullptr))
            fb::raiseStatus(status);
        QByteArray data;
        char seg[32768];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof seg, seg);
            if (rc == isc_segstr_eof)
                break;
            // isc_segment is no error: the segment was larger than the buffer, and the next call
            // brings its next part.
            if (rc && rc != isc_segment) {
                ISC_STATUS_ARRAY s2;
                isc_close_blob(s2, &blob);
                fb::raiseStatus(status);
            }
            data.append(seg, got);
        }
        isc_close_blob(status, &blob);
        // Subtype 1 is a text blob, decoded as UTF-8; others are returned as bytes.
        if (c.subType == 1)
            return QString::fromUtf8(data);
        return data;
    }
    default:
        return QVariant();
    }
}
