/*
 * Holds rows in memory behind a cursor, with typed field access, editing and a log of changes. A
 * field stores no value of its own: it reads and writes a slot of the current record, or of the
 * record being calculated, through its owning dataset, which coerces what is written. Binding runs
 * beginFields, bindColumn for the columns and endFields before rows are added, and the slots given
 * there index the values of the records. Post and Delete stamp a record with a status, its
 * original values and a sequence number; pendingChanges lists such records and mergeRecords clears
 * the stamps. Observers are told of resets and row changes along the way.
 */
#include "data/DataSet.h"
#include "platform/FormatBR.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// For these types an empty string is a value of its own; for the others setAsString stores null
// instead.
bool isText(FieldType t)
{
    return t == ftString || t == ftFixedChar || t == ftMemo;
}

QString bcdText(const FbNumeric &n)
{
    QString s = n.toString();
    // Zeros are stripped only behind a decimal point, so 100 stays 100 while 12.50 gives 12,5 and
    // 3.00 gives 3.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

// A number as a 32- or 64-bit integer, rounded; EConvertError when it does not fit (a cast
// would be undefined or wrap).
int toInt32(double d)
{
    // Rounding comes before the range check: 2147483647.4 is accepted, 2147483647.5 is refused. In
    // the default rounding mode a tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(d);
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(d, 0, 'g', 17));
    return int(r);
}

qint64 toInt64(double d)
{
    const double r = std::nearbyint(d);
    // The upper bound is exclusive because the largest 64-bit integer has no double of its own;
    // the nearest double is 2^63, which no longer fits.
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(d, 0, 'g', 17));
    return qint64(r);
}

// Whole numbers have their own overload, so they are range-checked without a detour through
// double.
int toInt32(qlonglong v)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v));
    return int(v);
}

double variantToDouble(const QVariant &v)
{
    // FbNumeric is a custom type to QVariant, so it is unwrapped here before QVariant's own
    // conversion is tried.
    if (v.userType() == qMetaTypeId<FbNumeric>())
        return v.value<FbNumeric>().toDouble();
    return v.toDouble();
}

// Types other than date and time ones, text included, give an invalid date-time; callers parse
// text themselves first.
QDateTime variantToDateTime(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: return v.toDate().startOfDay();
    // A bare time is set on one fixed day, so that two times compare by their time alone.
    case QMetaType::QTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    default: return {};
    }
}

// Returns a negative, zero or positive number for sorting and for Locate. Null equals null and
// comes before any value.
int compareValues(const QVariant &a, const QVariant &b, FieldType t)
{
    const bool an = !a.isValid(), bn = !b.isValid();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (t) {
    case ftString:
    case ftFixedChar:
    // This is plain code-unit order, case-sensitive and independent of the locale: 'Z' sorts
    // before 'a'.
    case ftMemo: return a.toString().compare(b.toString());
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftBoolean: {
        // The values are compared, not subtracted, because a 64-bit difference could overflow or
        // lose its sign in an int.
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ftFloat:
    case ftFMTBcd: {
        const double x = variantToDouble(a), y = variantToDouble(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ftDate:
    case ftTime:
    case ftTimeStamp: {
        const QDateTime x = variantToDateTime(a), y = variantToDateTime(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ftBlob: return a.toByteArray().compare(b.toByteArray());
    default: return 0;
    }
}

} // namespace

QString fieldTypeName(FieldType t)
{
    // Indexed by the enum's numeric value, so this list must keep the order in which FieldType
    // declares its members.
    static const char *names[] = {"Unknown", "String", "FixedChar", "Smallint", "Integer", "Largeint", "Boolean",
                                  "Float", "FMTBcd", "Date", "Time", "TimeStamp", "Memo", "Blob"};
    return QString::fromLatin1(names[t]);
}

// --- Field ---------------------------------------------------------------------------------

Field::Field(DataSet &owner, QString name, FieldType type, int size, FieldKind kind)
    : m_owner(owner), m_name(std::move(name)), m_type(type), m_size(size), m_kind(kind)
{
}

// Searches the fields bound at the moment, so a field that no column or calculation slot was given
// to answers -1.
int Field::Index() const
{
    const auto &f = m_owner.m_fields;
    const auto it = std::find(f.begin(), f.end(), this);
    return it == f.end() ? -1 : int(it - f.begin());
}

// Null is an invalid QVariant. An empty string is a valid one, so a text field holding it is not
// null.
bool Field::IsNull() const
{
    const QVariant v = m_owner.fieldValue(*this);
    return !v.isValid();
}

QVariant Field::Value() const
{
    return m_owner.fieldValue(*this);
}

void Field::setValue(const QVariant &v)
{
    m_owner.setFieldValue(*this, v);
}

// Looks for the value before the change, nearest first: the backup made by Edit, then the original
// logged by Post, then null for an inserted record, and otherwise the present value. While an
// already modified record is being edited again, this is therefore the last posted value, not the
// one first loaded.
QVariant Field::OldValue() const
{
    m_owner.checkActive();
    const DataSet::Record *r = m_owner.current();
    if (!r || m_slot < 0)
        return {};
    if ((m_owner.m_state == dsEdit) && size_t(m_slot) < m_owner.m_editBackup.size())
        return m_owner.m_editBackup[size_t(m_slot)];
    if (r->original && size_t(m_slot) < r->original->size())
        return (*r->original)[size_t(m_slot)];
    if (r->status == usInserted)
        return {};
    return r->values[size_t(m_slot)];
}

// Converts a value to the type the field stores, raising where the text or number cannot be
// represented. setFieldValue passes all writes through it, and Locate uses it to bring search
// values to the column's type.
QVariant Field::coerce(const QVariant &v) const
{
    // Nulls of whatever type become the invalid QVariant that stands for null here. A string
    // variant given to a text field is the exception: even a null one goes on and is stored as
    // text.
    if (!v.isValid() || (v.isNull() && !(v.typeId() == QMetaType::QString && isText(m_type))))
        return {};
    const bool fromText = v.typeId() == QMetaType::QString;
    switch (m_type) {
    case ftString:
    case ftFixedChar: {
        QString s = fromText ? v.toString() : textOf(v);
        // Longer text is cut without an error: size 5 keeps ABCDE of ABCDEFG. Size 0 sets no
        // limit.
        if (m_size > 0 && s.size() > m_size)
            s.truncate(m_size);
        return s;
    }
    case ftMemo:
        // Bytes given to a memo are read as UTF-8; textOf would read them as Latin-1.
        if (v.typeId() == QMetaType::QByteArray)
            return QString::fromUtf8(v.toByteArray());
        return fromText ? v.toString() : textOf(v);
    case ftSmallint:
    case ftInteger:
        if (fromText)
            return StrToInt(v.toString());
        // Doubles and FbNumeric values take the overload that rounds, so 2.7 is stored as 3; the
        // rest only need the range check.
        if (v.typeId() == QMetaType::Double || v.userType() == qMetaTypeId<FbNumeric>())
            return toInt32(variantToDouble(v));
        return toInt32(v.toLongLong());
    case ftLargeint:
        if (fromText)
            return qlonglong(StrToInt64(v.toString()));
        if (v.typeId() == QMetaType::Double || v.userType() == qMetaTypeId<FbNumeric>())
            return qlonglong(toInt64(variantToDouble(v)));
        return v.toLongLong();
    case ftBoolean:
        if (fromText) {
            // Spaces and case are ignored. Text outside the two lists raises, and that includes
            // the empty string, which setAsString turns into null before it gets here.
            const QString s = v.toString().trimmed().toUpper();
            if (s == QLatin1String("TRUE") || s == QLatin1String("T") || s == QLatin1String("S") || s == QLatin1String("1"))
                return true;
            if (s == QLatin1String("FALSE") || s == QLatin1String("F") || s == QLatin1String("N") || s == QLatin1String("0"))
                return false;
            throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(v.toString()));
        }
        return v.toBool();
    case ftFloat: {
        const double d = fromText ? StrToFloat(v.toString()) : variantToDouble(v);
        // A negative m_casas leaves the number as given. Otherwise it passes through FbNumeric
        // with that many decimals, which an infinity or NaN could not do.
        if (m_casas < 0 || !std::isfinite(d))
            return d;
        return FbNumeric::fromDouble(d, m_casas).toDouble();
    }
    case ftFMTBcd: {
        FbNumeric n;
        if (v.userType() == qMetaTypeId<FbNumeric>())
            n = v.value<FbNumeric>();
        else if (fromText) {
            if (!FbNumeric::fromString(v.toString(), n))
                throw EConvertError(QStringLiteral("'%1' is not a valid BCD value").arg(v.toString()));
        } else if (v.typeId() == QMetaType::Double)
            n = FbNumeric::fromDouble(v.toDouble(), m_scale);
        else
            n = FbNumeric(v.toLongLong(), 0);
        // Whatever the source, the value ends at the column's scale: the integer 5 starts with
        // scale 0 and, in a column of scale 2, is stored as 5.00.
        return QVariant::fromValue(n.rescaled(m_scale));
    }
    case ftDate:
        if (fromText)
            return StrToDate(v.toString());
        return variantToDateTime(v).date();
    case ftTime:
        if (fromText)
            return StrToTime(v.toString());
        return variantToDateTime(v).time();
    case ftTimeStamp:
        if (fromText)
            return StrToDateTime(v.toString());
        return variantToDateTime(v);
    case ftBlob:
        if (fromText)
            return v.toString().toUtf8();
        return v.toByteArray();
    default: return v;
    }
}

// Gives the text without any display format. Null gives empty text, so callers that must tell null
// from an empty string need IsNull.
QString Field::textOf(const QVariant &v) const
{
    if (!v.isValid())
        return {};
    if (v.userType() == qMetaTypeId<FbNumeric>())
        return bcdText(v.value<FbNumeric>());
    switch (v.typeId()) {
    case QMetaType::Double: return FloatToStr(v.toDouble());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate: return DateToStr(v.toDate());
    case QMetaType::QTime: return TimeToStr(v.toTime());
    case QMetaType::QDateTime: return DateTimeToStr(v.toDateTime());
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray());
    default: return v.toString();
    }
}

// The display format applies to numbers and dates only; text, booleans and blobs ignore it. Null
// stays empty whatever the format says.
QString Field::displayTextOf(const QVariant &v) const
{
    if (!v.isValid())
        return {};
    if (!m_displayFormat.isEmpty()) {
        switch (m_type) {
        case ftFloat:
        case ftFMTBcd:
        case ftInteger:
        case ftSmallint:
        case ftLargeint: return FormatFloat(m_displayFormat, variantToDouble(v));
        case ftDate:
        case ftTime:
        case ftTimeStamp: return FormatDateTime(m_displayFormat, variantToDateTime(v));
        default: break;
        }
    }
    if (m_type == ftBlob)
        return QStringLiteral("(BLOB)");
    return textOf(v);
}

QString Field::AsString() const
{
    return textOf(Value());
}

// Clearing the text of a number, date, boolean or blob makes it null, while a text field keeps the
// empty string.
void Field::setAsString(const QString &s)
{
    if (s.isEmpty() && !isText(m_type))
        setValue(QVariant());
    else
        setValue(s);
}

// Null reads as 0, so IsNull is needed to tell the two apart. Fractions are rounded, and a value
// outside the 32-bit range raises instead of wrapping.
int Field::AsInteger() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::QString)
        return StrToInt(v.toString());
    if (v.typeId() == QMetaType::Double || v.userType() == qMetaTypeId<FbNumeric>())
        return toInt32(variantToDouble(v));
    return toInt32(v.toLongLong());
}

// Follows the same path as AsInteger with the 64-bit conversions, so null is again 0.
qint64 Field::AsLargeInt() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::QString)
        return StrToInt64(v.toString());
    if (v.typeId() == QMetaType::Double || v.userType() == qMetaTypeId<FbNumeric>())
        return toInt64(variantToDouble(v));
    return v.toLongLong();
}

double Field::AsFloat() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::QString)
        return StrToFloat(v.toString());
    // QVariant has no conversion from a date or time to a double, so these types go through
    // DateTimeToDouble.
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QTime)
        return DateTimeToDouble(variantToDateTime(v));
    return variantToDouble(v);
}

Currency Field::AsCurrency() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return Currency();
    // The decimal is converted directly, because the way through AsFloat would pass an exact
    // amount through binary floating point.
    if (v.userType() == qMetaTypeId<FbNumeric>())
        return v.value<FbNumeric>().toCurrency();
    return Currency::fromDouble(AsFloat());
}

void Field::setAsCurrency(const Currency &v)
{
    // A BCD field receives the exact decimal. Other fields receive a double, which coerce then
    // brings to their type, rounding it for integer fields.
    if (m_type == ftFMTBcd)
        setValue(QVariant::fromValue(FbNumeric::fromCurrency(v)));
    else
        setValue(v.toDouble());
}

// Reading is more lenient than writing: text that coerce would refuse as a boolean reads as false
// here, and so does null.
bool Field::AsBoolean() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toUpper();
        return s == QLatin1String("TRUE") || s == QLatin1String("T") || s == QLatin1String("S") || s == QLatin1String("1");
    }
    return v.toBool();
}

// A double is taken as a day number, the reverse of what AsFloat does with a date. Null ends in
// variantToDateTime and gives an invalid date-time.
QDateTime Field::AsDateTime() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QString)
        return StrToDateTime(v.toString());
    if (v.typeId() == QMetaType::Double)
        return DoubleToDateTime(v.toDouble());
    return variantToDateTime(v);
}

// Text is encoded as UTF-8, the same encoding coerce uses when text is written to a blob.
QByteArray Field::AsBytes() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

QString Field::DisplayText() const
{
    return displayTextOf(Value());
}

// --- Params --------------------------------------------------------------------------------

Param *Params::FindParam(const QString &name)
{
    // Names are matched without regard to case. FindParam answers null for an unknown name, where
    // ParamByName raises.
    for (auto &p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

Param &Params::ParamByName(const QString &name)
{
    if (Param *p = FindParam(name))
        return *p;
    throw EDatabaseError(QStringLiteral("Parâmetro '%1' não encontrado").arg(name));
}

// Asking for an existing name returns that parameter with its value untouched. Each Param is
// allocated separately, so references to it stay valid while the list grows.
Param &Params::CreateParam(const QString &name)
{
    if (Param *p = FindParam(name))
        return *p;
    m_items.push_back(std::make_unique<Param>(name));
    return *m_items.back();
}

// Rebuilds the list in the order of names, with one entry per distinct name. An old parameter
// whose name appears again is moved over, keeping its value and address; the rest are destroyed.
// From A and B, the names b, C, B give the old B followed by a new C.
void Params::assignNames(const QStringList &names)
{
    std::vector<std::unique_ptr<Param>> next;
    for (const QString &n : names) {
        bool dup = false;
        for (auto &p : next)
            if (p->Name().compare(n, Qt::CaseInsensitive) == 0)
                dup = true;
        if (dup)
            continue;
        std::unique_ptr<Param> p;
        // Entries moved out for an earlier name are left null and must be skipped before their
        // name is read.
        for (auto &old : m_items)
            if (old && old->Name().compare(n, Qt::CaseInsensitive) == 0)
                p = std::move(old);
        if (!p)
            p = std::make_unique<Param>(n);
        next.push_back(std::move(p));
    }
    m_items = std::move(next);
}

// --- DataSet -------------------------------------------------------------------------------

DataSet::DataSet() = default;

// Observers are told even while controls are disabled, since they must drop their pointer to this
// dataset. Subclass parts are already destroyed at this point, so virtual calls made from a
// handler reach only this class's versions.
DataSet::~DataSet()
{
    const auto observers = m_observers;
    for (DataSetObserver *o : observers)
        o->dataSetEvent(DataSetEvent::Destroyed, -1);
}

void DataSet::raiseError(const QString &message) const
{
    throw EDatabaseError(Name.isEmpty() ? message : Name + QStringLiteral(": ") + message);
}

void DataSet::checkActive() const
{
    if (m_state == dsInactive)
        raiseError(QStringLiteral("Operação impossível com o conjunto de dados fechado"));
}

// Events raised while controls are disabled are dropped, not queued; EnableControls makes up for
// them with one full reset. The loop runs over a copy because a handler may add or remove
// observers.
void DataSet::notify(DataSetEvent e, int row)
{
    if (m_disabled > 0)
        return;
    const auto observers = m_observers;
    for (DataSetObserver *o : observers)
        o->dataSetEvent(e, row);
}

void DataSet::EnableControls()
{
    // Calls nest, and only the one that brings the count back to 0 sends the reset. The count must
    // drop first, or notify would stay silent. A surplus call does nothing.
    if (m_disabled > 0 && --m_disabled == 0) {
        notify(DataSetEvent::AboutToReset);
        notify(DataSetEvent::Reset);
    }
}

void DataSet::addObserver(DataSetObserver *o)
{
    // An observer added twice is kept once, so it hears each event once and a single
    // removeObserver is enough.
    if (std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end())
        m_observers.push_back(o);
}

void DataSet::removeObserver(DataSetObserver *o)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
}

// Reports only a real change of state. Methods that must announce row events before the state
// assign m_state directly and send StateChanged themselves.
void DataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    notify(DataSetEvent::StateChanged, m_cur);
}

namespace {

// The index key of a field name: its upper case (the database's names already are).
QString chaveCampo(const QString &name)
{
    // A name without lower-case letters is returned as it came, sharing its data with the
    // argument, which spares an allocation on the common path.
    for (const QChar c : name)
        if (c.isLower())
            return name.toUpper();
    return name;
}

} // namespace

// Looks the name up as given, then by its upper-case key. With the dataset closed, declared and
// calculated fields are also found by a scan, so that they can be set up before Open.
Field *DataSet::FindField(const QString &name) const
{
    if (Field *f = m_fieldIndex.value(name))
        return f;
    const QString chave = chaveCampo(name);
    // Shared data means chaveCampo changed nothing, and a second lookup would only repeat the
    // first.
    if (!chave.isSharedWith(name))
        if (Field *f = m_fieldIndex.value(chave))
            return f;
    if (m_state == dsInactive)
        for (const auto &f : m_allFields)
            if ((f->m_declared || f->Calculated()) && f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
                return f.get();
    return nullptr;
}

Field &DataSet::FieldByName(const QString &name) const
{
    if (Field *f = FindField(name))
        return *f;
    raiseError(QStringLiteral("Campo '%1' não encontrado").arg(name));
}

// Makes a column mandatory: endFields raises when none with this name was bound. A type other than
// ftUnknown also overrides the column's own in bindColumn. A data field that already exists is
// reused, so references to it stay valid.
Field &DataSet::declareField(const QString &name, FieldType type)
{
    for (const auto &f : m_allFields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0 && !f->Calculated()) {
            f->m_declared = true;
            if (type != ftUnknown)
                f->m_forcedType = f->m_type = type;
            return *f;
        }
    m_allFields.push_back(std::make_unique<Field>(*this, name, type, 0, fkData));
    Field &f = *m_allFields.back();
    f.m_declared = true;
    f.m_forcedType = type;
    return f;
}

Field &DataSet::addCalcField(const QString &name, FieldType type, int size)
{
    // Rows already loaded have no cell for a new field. Calculated fields get their slots in
    // endFields, and rows are sized to match when they are added.
    if (Active())
        raiseError(QStringLiteral("Não é possível incluir um campo calculado com o conjunto de dados aberto"));
    for (const auto &f : m_allFields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            raiseError(QStringLiteral("Nome de campo duplicado: '%1'").arg(name));
    m_allFields.push_back(std::make_unique<Field>(*this, name, type, size, fkCalculated));
    Field &f = *m_allFields.back();
    f.m_flags = {};
    return f;
}

void DataSet::addFieldDef(const QString &name, FieldType type, int size, bool required)
{
    FieldDefs.push_back({name, type, size, required});
}

// Starts a new binding. The Field objects are kept and only lose their slots, so references held
// by callers survive a reopening. Data fields go to m_unboundIndex, from which bindColumn claims
// them by name. Resetting m_camposDoUltimoLigamento keeps camposLigadosEstaveis false until
// endFields completes.
void DataSet::beginFields()
{
    m_camposDoUltimoLigamento = size_t(-1);
    m_fields.clear();
    m_fieldIndex.clear();
    m_unboundIndex.clear();
    for (auto &f : m_allFields) {
        f->m_slot = -1;
        if (!f->Calculated())
            m_unboundIndex.insert(chaveCampo(f->FieldName()), f.get());
    }
}

// Gives the next slot to the field of this name, reusing the object from an earlier binding or
// creating one. The order of the calls is therefore the order of the values in a row.
Field &DataSet::bindColumn(const QString &columnName, FieldType type, int size, int scale, const QString &origin,
                           bool required, ProviderFlags flags)
{
    // A name that repeats (a join of two tables with a COO column) becomes NAME_1, NAME_2 ...
    QString name = columnName;
    QString chave = chaveCampo(name);
    // The loop also steps over a suffix already in use: for the columns COO, COO_1, COO the last
    // one becomes COO_2.
    for (int n = 1; m_fieldIndex.contains(chave); ++n) {
        name = columnName + QLatin1Char('_') + QString::number(n);
        chave = chaveCampo(name);
    }
    // Taking the field out of the index ensures that no later column can claim the same object.
    Field *field = m_unboundIndex.take(chave);
    if (!field) {
        m_allFields.push_back(std::make_unique<Field>(*this, name, type, size, fkData));
        field = m_allFields.back().get();
    }
    // A type set by declareField wins over the column's, and required and flags stay as they are
    // once fixed. ligadoComo repeats these rules to recognise an unchanged column, so a change
    // here must be made there too.
    field->m_type = field->m_forcedType != ftUnknown ? field->m_forcedType : type;
    field->m_size = size;
    field->m_scale = field->m_type == ftFMTBcd ? scale : 0;
    field->m_origin = origin;
    if (!field->m_requiredFixed)
        field->m_required = required;
    if (!field->m_flagsFixed)
        field->m_flags = flags;
    field->m_slot = int(m_fields.size());
    m_fields.push_back(field);
    m_fieldIndex.insert(chave, field);
    return *field;
}

// Closes the binding: checks that declared fields found their column, then gives calculated fields
// the slots after the data ones. With three columns and one calculated field, the data take slots
// 0 to 2 and the calculated one slot 3. m_dataFieldCount marks that border for calcRecord, Post
// and appendLoadedRow.
void DataSet::endFields()
{
    for (auto &f : m_allFields)
        if (f->m_declared && !f->Calculated() && f->m_slot < 0)
            raiseError(QStringLiteral("Campo '%1' não encontrado").arg(f->FieldName()));
    m_unboundIndex.clear();
    m_dataFieldCount = int(m_fields.size());
    for (auto &f : m_allFields)
        if (f->Calculated()) {
            f->m_slot = int(m_fields.size());
            m_fields.push_back(f.get());
            const QString chave = chaveCampo(f->FieldName());
            // When a data column has the same name, the name keeps leading to the column; the
            // calculated field still has its slot.
            if (!m_fieldIndex.contains(chave))
                m_fieldIndex.insert(chave, f.get());
        }
    // Set last, so a binding that raised above is not taken for a finished one.
    m_camposDoUltimoLigamento = m_allFields.size();
}

// True when the last binding finished, no Field was added since and the number of data columns is
// the same. It must hold before ligadoComo is called, because that method indexes m_fields without
// a range check.
bool DataSet::camposLigadosEstaveis(int colunas) const
{
    return m_camposDoUltimoLigamento == m_allFields.size() && m_dataFieldCount == colunas
           && m_fields.size() >= size_t(m_dataFieldCount);
}

bool DataSet::ligadoComo(int i, const QString &name, FieldType type, int size, int scale, const QString &origin,
                         bool required, ProviderFlags flags) const
{
    // Compares the bound field with what bindColumn would set for this column. Values marked as
    // fixed are not compared, since binding leaves them alone. The name must match exactly, so a
    // field bound under a suffix such as COO_1 does not match the column name COO.
    const Field &f = *m_fields[size_t(i)];
    const FieldType tipo = f.m_forcedType != ftUnknown ? f.m_forcedType : type;
    return f.m_slot == i && f.m_name == name && f.m_type == tipo && f.m_size == size
           && f.m_scale == (tipo == ftFMTBcd ? scale : 0) && f.m_origin == origin
           && (f.m_requiredFixed || f.m_required == required) && (f.m_flagsFixed || f.m_flags == flags);
}

// Takes over one row whose values are in slot order. Only fields with a declared type are coerced;
// the other values are stored as they arrive.
void DataSet::appendLoadedRow(std::vector<QVariant> &&values)
{
    auto r = std::make_unique<Record>();
    r->values = std::move(values);
    for (int i = 0; i < m_dataFieldCount && size_t(i) < r->values.size(); ++i) {
        const Field *f = m_fields[size_t(i)];
        if (f->m_forcedType != ftUnknown && r->values[size_t(i)].isValid())
            r->values[size_t(i)] = f->coerce(r->values[size_t(i)]);
    }
    // Adds null cells for the calculated fields, which calcRecord fills below.
    r->values.resize(m_fields.size());
    // Ids rise in loading order. Bookmarks are these ids, and sortRows and CancelUpdates use them
    // to restore that order.
    r->id = m_nextId++;
    Record &rec = *r;
    m_rows.push_back(std::move(r));
    calcRecord(rec);
}

// The base class has no source of rows. A subclass overrides this to bind the fields and append
// rows; an in-memory dataset is opened with CreateDataSet instead.
void DataSet::doOpen()
{
    raiseError(QStringLiteral("Falta o provedor ou o pacote de dados"));
}

// Loads the rows between AboutToReset and Reset and places the cursor on the first one. Opening an
// open dataset does nothing and fires no events.
void DataSet::Open()
{
    if (Active())
        return;
    if (BeforeOpen)
        BeforeOpen(*this);
    notify(DataSetEvent::AboutToReset);
    m_rows.clear();
    m_deleted.clear();
    try {
        doOpen();
    } catch (...) {
        // AboutToReset has already gone out, so Reset must follow before the exception leaves.
        // Fields may be half bound; dropping them and the binding mark forces a full binding next
        // time.
        m_rows.clear();
        m_fields.clear();
        m_fieldIndex.clear();
        m_camposDoUltimoLigamento = size_t(-1);
        notify(DataSetEvent::Reset);
        throw;
    }
    // The state changes only after loading. OnCalcFields can still read fields during the load,
    // because calcRecord switches to dsCalcFields by itself.
    m_state = dsBrowse;
    m_modified = false;
    if (!m_indexFieldNames.isEmpty())
        sortRows();
    // Set after sorting, so the cursor starts on the first row in index order rather than the
    // first one loaded.
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    notify(DataSetEvent::Reset);
    if (AfterOpen)
        AfterOpen(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

// Opens an empty dataset from FieldDefs, closing it first if needed. BeforeOpen, AfterOpen and
// AfterScroll do not fire on this path.
void DataSet::CreateDataSet()
{
    if (Active())
        Close();
    if (FieldDefs.empty() && m_allFields.empty())
        raiseError(QStringLiteral("Faltam as definições dos campos"));
    notify(DataSetEvent::AboutToReset);
    beginFields();
    // For a BCD definition the size is the number of decimals: size 2 is passed on as size 0 and
    // scale 2. Other types pass it on as their length.
    for (const FieldDef &d : FieldDefs)
        bindColumn(d.name, d.type, d.type == ftFMTBcd ? 0 : d.size, d.type == ftFMTBcd ? d.size : 0, QString(),
                   d.required, pfInUpdate | pfInWhere);
    endFields();
    m_rows.clear();
    m_deleted.clear();
    m_state = dsBrowse;
    m_cur = -1;
    m_bof = m_eof = true;
    notify(DataSetEvent::Reset);
}

// Drops the rows together with the change log, so the removed rows never appear in pendingChanges
// as deletions. An open edit is cancelled first, while its row still exists.
void DataSet::EmptyDataSet()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        Cancel();
    notify(DataSetEvent::AboutToReset);
    m_rows.clear();
    m_deleted.clear();
    m_cur = -1;
    m_bof = m_eof = true;
    notify(DataSetEvent::Reset);
}

// An open edit and unapplied changes are discarded, not posted. The state is inactive before
// doClose and Reset, so handlers reacting to them already find the dataset closed.
void DataSet::Close()
{
    if (!Active())
        return;
    if (BeforeClose)
        BeforeClose(*this);
    notify(DataSetEvent::AboutToReset);
    m_rows.clear();
    m_deleted.clear();
    m_editBackup.clear();
    m_cur = -1;
    m_bof = m_eof = true;
    m_state = dsInactive;
    m_modified = false;
    doClose();
    notify(DataSetEvent::Reset);
    if (AfterClose)
        AfterClose(*this);
}

// --- values --------------------------------------------------------------------------------

QVariant DataSet::fieldValue(const Field &f) const
{
    checkActive();
    // During a calculation the record being calculated takes the place of the current one, so
    // OnCalcFields reads the right row wherever the cursor is.
    const Record *r = m_calcRecord ? m_calcRecord : current();
    if (!r || f.m_slot < 0 || size_t(f.m_slot) >= r->values.size())
        return {};
    return r->values[size_t(f.m_slot)];
}

void DataSet::setFieldValue(Field &f, const QVariant &v)
{
    checkActive();
    if (f.m_slot < 0)
        raiseError(QStringLiteral("Campo '%1' não está ativo").arg(f.FieldName()));
    // Inside OnCalcFields only calculated fields can be written. The value goes straight into the
    // record, without events and without marking it modified.
    if (f.Calculated() && m_state == dsCalcFields) {
        m_calcRecord->values[size_t(f.m_slot)] = f.coerce(v);
        return;
    }
    if (m_state != dsEdit && m_state != dsInsert)
        raiseError(QStringLiteral("O conjunto de dados não está em edição nem em inclusão"));
    if (f.ReadOnly())
        raiseError(QStringLiteral("O campo '%1' não pode ser alterado").arg(f.FieldName()));
    Record *r = current();
    // Converted before anything is stored, so a value that raises leaves the record as it was.
    const QVariant value = f.coerce(v);
    r->values[size_t(f.m_slot)] = value;
    m_modified = true;
    // Calculated fields are refreshed before OnChange, so its handler sees them up to date.
    // Writing a calculated field skips this step, which would clear the value just stored.
    if (!f.Calculated())
        calcRecord(*r);
    if (f.OnChange)
        f.OnChange(f);
    notify(DataSetEvent::RowChanged, m_cur);
}

void DataSet::calcRecord(Record &r)
{
    if (!OnCalcFields || m_dataFieldCount == int(m_fields.size()))
        return;
    // Cleared first, so a field that the handler leaves alone reads as null instead of keeping a
    // result from older data.
    for (size_t i = size_t(m_dataFieldCount); i < r.values.size(); ++i)
        r.values[i] = QVariant();
    // State and record are saved and put back, also when the handler raises. That lets a
    // calculation run in the middle of loading, an edit or an insert and return to the same state.
    const DataSetState saved = m_state;
    Record *savedRec = m_calcRecord;
    m_state = dsCalcFields;
    m_calcRecord = &r;
    try {
        OnCalcFields(*this);
    } catch (...) {
        m_state = saved;
        m_calcRecord = savedRec;
        throw;
    }
    m_state = saved;
    m_calcRecord = savedRec;
}

// Reads a row by its zero-based position without moving the cursor, posting an edit or firing
// scroll events. A position or field out of range gives null.
QVariant DataSet::valueAt(int row, const Field &field) const
{
    if (row < 0 || size_t(row) >= m_rows.size() || field.m_slot < 0)
        return {};
    return m_rows[size_t(row)]->values[size_t(field.m_slot)];
}

UpdateStatus DataSet::updateStatusAt(int row) const
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return usUnmodified;
    return m_rows[size_t(row)]->status;
}

// --- navigation ----------------------------------------------------------------------------

void DataSet::setCurrent(int row, bool fireScroll)
{
    // Callers set m_bof and m_eof before calling, so AfterScroll handlers see the final flags.
    // BeforeScroll still sees the old row.
    if (fireScroll && BeforeScroll)
        BeforeScroll(*this);
    m_cur = row;
    notify(DataSetEvent::CurrentChanged, m_cur);
    if (fireScroll && AfterScroll)
        AfterScroll(*this);
}

// Fires the scroll events even when the cursor is already on the first row, unlike Next at the
// end.
void DataSet::First()
{
    checkActive();
    CheckBrowseMode();
    m_bof = true;
    m_eof = m_rows.empty();
    setCurrent(m_rows.empty() ? -1 : 0, true);
}

void DataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    m_eof = true;
    m_bof = m_rows.empty();
    setCurrent(int(m_rows.size()) - 1, true);
}

void DataSet::Next()
{
    checkActive();
    CheckBrowseMode();
    // Tested after CheckBrowseMode, because posting can re-sort the rows and move the cursor. On
    // the last row the cursor stays and only m_eof is set, so with three rows the third Next from
    // the first row ends a loop on Eof, after the last row was visited.
    if (m_cur + 1 < int(m_rows.size())) {
        m_bof = m_eof = false;
        setCurrent(m_cur + 1, true);
    } else
        m_eof = true;
}

void DataSet::Prior()
{
    checkActive();
    CheckBrowseMode();
    // Arriving at the first row does not set m_bof; only trying to go before it does.
    if (m_cur > 0) {
        m_bof = m_eof = false;
        setCurrent(m_cur - 1, true);
    } else
        m_bof = true;
}

int DataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    if (m_rows.empty())
        return 0;
    // On row 8 of 10, a distance of 5 is clamped to the last row, returns 2 and sets m_eof because
    // fewer rows were moved than asked. A distance of 2 reaches the same row and leaves m_eof
    // false.
    const int target = std::clamp(m_cur + distance, 0, int(m_rows.size()) - 1);
    const int moved = target - m_cur;
    m_eof = distance > 0 && moved < distance;
    m_bof = distance < 0 && moved > distance;
    if (moved != 0)
        setCurrent(target, true);
    return moved;
}

int DataSet::RecordCount() const
{
    checkActive();
    int n = int(m_rows.size());
    // A row being inserted is already in m_rows but does not count until it is posted.
    if (m_state == dsInsert)
        --n;
    return n;
}

int DataSet::RecNo() const
{
    checkActive();
    // Counted from 1; 0 means there is no current row.
    return m_cur + 1;
}

void DataSet::setRecNo(int recNo)
{
    moveToRow(recNo - 1);
}

void DataSet::moveToRow(int row)
{
    checkActive();
    CheckBrowseMode();
    // Checked after CheckBrowseMode, which may re-sort the rows or remove an unposted one. A
    // position out of range is ignored without an error.
    if (row < 0 || row >= int(m_rows.size()) || row == m_cur)
        return;
    m_bof = m_eof = false;
    setCurrent(row, true);
}

// The bookmark is the record's id, not its position, so it still leads to the record after sorting
// or after other rows are removed. 0 means no record.
Bookmark DataSet::GetBookmark() const
{
    const Record *r = current();
    return r ? r->id : 0;
}

bool DataSet::BookmarkValid(Bookmark b) const
{
    return b != 0 && std::any_of(m_rows.begin(), m_rows.end(), [b](const auto &r) { return r->id == b; });
}

// Raises when the record is gone, for example after a deletion; BookmarkValid tells beforehand
// without moving the cursor.
void DataSet::GotoBookmark(Bookmark b)
{
    checkActive();
    CheckBrowseMode();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->id == b) {
            m_bof = m_eof = false;
            setCurrent(int(i), true);
            return;
        }
    raiseError(QStringLiteral("Registro não encontrado"));
}

// Searches from the first row, whatever the current one, and stops at the first match. Without a
// match the cursor is not moved, but an edit in progress has already been posted or cancelled.
bool DataSet::Locate(const QString &keyFields, const QVariantList &values, LocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    const QStringList names = keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (names.isEmpty() || names.size() != values.size())
        raiseError(QStringLiteral("A localização precisa de um valor por campo"));
    std::vector<const Field *> fields;
    std::vector<QVariant> wanted;
    for (int i = 0; i < names.size(); ++i) {
        const Field &f = FieldByName(names[i].trimmed());
        fields.push_back(&f);
        QVariant w;
        // Text is not coerced, because that would cut it to the field's size: a search for ABCDEF
        // in a field of size 5 would then find ABCDE.
        if (isText(f.DataType()))
            w = values[i].isValid() ? QVariant(values[i].toString()) : QVariant();
        else {
            try {
                w = f.coerce(values[i]);
            } catch (const Exception &) {
                return false;   // a value of another kind matches nothing
            }
        }
        wanted.push_back(w);
    }
    const Qt::CaseSensitivity cs = options.testFlag(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        const Record &r = *m_rows[row];
        bool match = true;
        for (size_t k = 0; k < fields.size() && match; ++k) {
            const QVariant &have = r.values[size_t(fields[k]->m_slot)];
            const QVariant &want = wanted[k];
            if (!want.isValid() || !have.isValid()) {
                // Null matches only null, never an empty string or zero.
                match = !want.isValid() && !have.isValid();
            } else if (isText(fields[k]->DataType())) {
                const QString h = have.toString(), w = want.toString();
                // loPartialKey works on text only; other types must be equal even when it is set.
                match = options.testFlag(loPartialKey) ? h.startsWith(w, cs) : h.compare(w, cs) == 0;
            } else
                match = compareValues(have, want, fields[k]->DataType()) == 0;
        }
        if (match) {
            m_bof = m_eof = false;
            setCurrent(int(row), true);
            return true;
        }
    }
    return false;
}

// --- editing -------------------------------------------------------------------------------

void DataSet::CheckBrowseMode()
{
    // Ends an edit before the cursor moves: written values are posted, and an untouched edit or
    // insert is cancelled. Post may raise, and then the caller's move does not take place.
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

// The new row enters m_rows at once and stays unposted there until Post, or until Cancel removes
// it. The argument is a position from 0 to the number of rows.
void DataSet::startInsert(int at)
{
    if (BeforeInsert)
        BeforeInsert(*this);
    if (BeforeScroll)
        BeforeScroll(*this);
    const int oldCur = m_cur;
    notify(DataSetEvent::RowAboutToBeInserted, at);
    auto r = std::make_unique<Record>();
    r->values.resize(m_fields.size());
    r->id = m_nextId++;
    m_rows.insert(m_rows.begin() + at, std::move(r));
    m_cur = at;
    m_bof = m_eof = false;
    m_state = dsInsert;
    m_modified = false;
    notify(DataSetEvent::RowInserted, at);
    notify(DataSetEvent::StateChanged, at);
    notify(DataSetEvent::CurrentChanged, at);
    try {
        if (OnNewRecord)
            OnNewRecord(*this);
        calcRecord(*current());
    } catch (...) {
        // The row never existed: back to where the user was.
        notify(DataSetEvent::RowAboutToBeRemoved, at);
        m_rows.erase(m_rows.begin() + at);
        m_state = dsBrowse;
        m_cur = oldCur;
        m_bof = m_cur <= 0;
        m_eof = m_rows.empty();
        notify(DataSetEvent::RowRemoved, at);
        notify(DataSetEvent::StateChanged, m_cur);
        notify(DataSetEvent::CurrentChanged, m_cur);
        throw;
    }
    // Defaults written by OnNewRecord do not count as changes, so CheckBrowseMode cancels a row
    // holding nothing else instead of posting it.
    m_modified = false;
    if (AfterInsert)
        AfterInsert(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

void DataSet::Append()
{
    checkActive();
    if (!canModify())
        raiseError(QStringLiteral("Não é possível alterar um conjunto de dados somente leitura"));
    CheckBrowseMode();
    // The size is read after CheckBrowseMode, which may have removed the row of an untouched
    // insert.
    startInsert(int(m_rows.size()));
}

void DataSet::Insert()
{
    checkActive();
    if (!canModify())
        raiseError(QStringLiteral("Não é possível alterar um conjunto de dados somente leitura"));
    CheckBrowseMode();
    // The cursor is -1 in an empty dataset, where the new row goes to position 0.
    startInsert(std::max(m_cur, 0));
}

void DataSet::Edit()
{
    checkActive();
    if (!canModify())
        raiseError(QStringLiteral("Não é possível alterar um conjunto de dados somente leitura"));
    // A second Edit must not take a new backup, or Cancel would return to the middle of the edit.
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    // With no row to edit, an insert is started instead, so the state afterwards is dsInsert.
    if (m_rows.empty()) {
        Insert();
        return;
    }
    if (BeforeEdit)
        BeforeEdit(*this);
    // A copy of the whole row, calculated cells included. Cancel puts it back, and Post keeps it
    // as the original of a first change.
    m_editBackup = current()->values;
    m_modified = false;
    setState(dsEdit);
    if (AfterEdit)
        AfterEdit(*this);
}

void DataSet::markChanged(Record &r)
{
    if (!LogChanges)
        return;
    // The number is given once, at the first change, and 0 means none. If row A is changed, then
    // B, then A again, A still comes before B.
    if (r.seq == 0)
        r.seq = ++m_seq;
}

void DataSet::Post()
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert)
        raiseError(QStringLiteral("O conjunto de dados não está em edição nem em inclusão"));
    // Runs before the required fields are checked, so the handler can still fill them in. If
    // either raises, the dataset stays in edit or insert with its values kept.
    if (BeforePost)
        BeforePost(*this);
    Record *r = current();
    for (int i = 0; i < m_dataFieldCount; ++i) {
        const Field *f = m_fields[size_t(i)];
        if (f->Required() && !r->values[size_t(i)].isValid())
            raiseError(QStringLiteral("O campo '%1' precisa ter um valor").arg(f->FieldName()));
    }
    // Only the first change of an unmodified row stores an original: loaded with 1, then posted
    // with 2 and later with 3, the original remains 1. An inserted row that is edited again stays
    // usInserted.
    if (LogChanges) {
        if (m_state == dsInsert) {
            r->status = usInserted;
            markChanged(*r);
        } else if (r->status == usUnmodified) {
            r->original = std::make_unique<std::vector<QVariant>>(m_editBackup);
            r->status = usModified;
            markChanged(*r);
        }
    }
    m_editBackup.clear();
    calcRecord(*r);
    m_state = dsBrowse;
    m_modified = false;
    // With an index the row may change its position, so observers get a full reset instead of a
    // row change; sortRows keeps the cursor on the row.
    if (!m_indexFieldNames.isEmpty()) {
        notify(DataSetEvent::AboutToReset);
        sortRows();
        notify(DataSetEvent::Reset);
    } else
        notify(DataSetEvent::RowChanged, m_cur);
    notify(DataSetEvent::StateChanged, m_cur);
    if (AfterPost)
        AfterPost(*this);
}

// Undoes an edit from the backup, or removes the row of an insert. In browse state it does nothing
// and fires no events.
void DataSet::Cancel()
{
    checkActive();
    if (m_state == dsEdit) {
        if (BeforeCancel)
            BeforeCancel(*this);
        current()->values = m_editBackup;
        m_editBackup.clear();
        m_state = dsBrowse;
        m_modified = false;
        notify(DataSetEvent::RowChanged, m_cur);
        notify(DataSetEvent::StateChanged, m_cur);
        if (AfterCancel)
            AfterCancel(*this);
    } else if (m_state == dsInsert) {
        if (BeforeCancel)
            BeforeCancel(*this);
        const int row = m_cur;
        notify(DataSetEvent::RowAboutToBeRemoved, row);
        m_rows.erase(m_rows.begin() + row);
        m_state = dsBrowse;
        m_modified = false;
        // The cursor goes to the row that took the removed one's place, or to the new last row,
        // not to where it was before the insert. An append cancelled after three rows had index 3
        // and lands on 2; an empty dataset gives -1.
        m_cur = std::min(row, int(m_rows.size()) - 1);
        m_bof = m_cur <= 0;
        m_eof = m_rows.empty();
        notify(DataSetEvent::RowRemoved, row);
        notify(DataSetEvent::StateChanged, m_cur);
        notify(DataSetEvent::CurrentChanged, m_cur);
        if (AfterCancel)
            AfterCancel(*this);
    }
}

void DataSet::Delete()
{
    checkActive();
    if (!canModify())
        raiseError(QStringLiteral("Não é possível alterar um conjunto de dados somente leitura"));
    // A row still being inserted is just cancelled, so BeforeDelete and AfterDelete do not fire
    // for it.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_rows.empty())
        raiseError(QStringLiteral("Operação impossível com o conjunto de dados vazio"));
    // Restores the posted values first, so that unposted ones do not end up in the log as the
    // deleted row's original.
    if (m_state == dsEdit)
        Cancel();
    if (BeforeDelete)
        BeforeDelete(*this);
    if (BeforeScroll)
        BeforeScroll(*this);
    const int row = m_cur;
    notify(DataSetEvent::RowAboutToBeRemoved, row);
    std::unique_ptr<Record> r = std::move(m_rows[size_t(row)]);
    m_rows.erase(m_rows.begin() + row);
    // A row inserted since the last merge simply disappears, as there is nothing to undo
    // elsewhere. Other rows move to m_deleted, which then owns them.
    if (LogChanges && r->status != usInserted) {
        // A modified row keeps the original from before its first change. Rows in m_deleted must
        // have one, because CancelUpdates reads it without a test.
        if (!r->original)
            r->original = std::make_unique<std::vector<QVariant>>(r->values);
        r->status = usDeleted;
        markChanged(*r);
        m_deleted.push_back(std::move(r));
    }
    m_cur = std::min(row, int(m_rows.size()) - 1);
    m_bof = m_cur <= 0;
    m_eof = m_rows.empty();
    notify(DataSetEvent::RowRemoved, row);
    notify(DataSetEvent::CurrentChanged, m_cur);
    if (AfterDelete)
        AfterDelete(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

// --- change log ----------------------------------------------------------------------------

int DataSet::ChangeCount() const
{
    // A row modified and then deleted counts once, and an edit of an unmodified row counts only
    // after it is posted.
    int n = int(m_deleted.size());
    for (const auto &r : m_rows)
        if (r->status != usUnmodified)
            ++n;
    return n;
}

UpdateStatus DataSet::updateStatus() const
{
    const Record *r = current();
    return r ? r->status : usUnmodified;
}

// Joins live and deleted rows and sorts them by the moment of their first change, so they can be
// applied in that order. The pointers own nothing and go stale once the records are removed, as
// Close does.
std::vector<DataSet::Record *> DataSet::pendingChanges()
{
    std::vector<Record *> out;
    for (auto &r : m_rows)
        if (r->status != usUnmodified)
            out.push_back(r.get());
    for (auto &r : m_deleted)
        out.push_back(r.get());
    std::stable_sort(out.begin(), out.end(), [](const Record *a, const Record *b) { return a->seq < b->seq; });
    return out;
}

// Takes the given records out of the log and leaves other changes pending. Records deleted by the
// user are freed here, so their pointers in the list must not be used afterwards.
void DataSet::mergeRecords(const std::vector<Record *> &applied)
{
    for (Record *r : applied) {
        if (r->status == usDeleted) {
            // This destroys the record that r points to, which is why the loop goes on without
            // touching it again.
            m_deleted.erase(std::remove_if(m_deleted.begin(), m_deleted.end(),
                                           [r](const auto &d) { return d.get() == r; }),
                            m_deleted.end());
            continue;
        }
        r->status = usUnmodified;
        r->original.reset();
        r->seq = 0;
    }
    notify(DataSetEvent::AboutToReset);
    notify(DataSetEvent::Reset);
}

// Accepts all changes as the new unmodified state without writing them anywhere. The pointers are
// collected first because mergeRecords erases from m_deleted while it works.
void DataSet::MergeChangeLog()
{
    std::vector<Record *> all;
    for (auto &r : m_rows)
        all.push_back(r.get());
    for (auto &r : m_deleted)
        all.push_back(r.get());
    mergeRecords(all);
}

// Returns to the rows as last loaded or merged: inserted rows are dropped, modified ones get their
// original back and deleted ones return. Originals include the calculated cells, so nothing is
// recalculated. The cursor ends on the first row.
void DataSet::CancelUpdates()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert)
        Cancel();
    notify(DataSetEvent::AboutToReset);
    std::vector<std::unique_ptr<Record>> kept;
    for (auto &r : m_rows) {
        if (r->status == usInserted)
            continue;
        if (r->status == usModified && r->original)
            r->values = *r->original;
        r->status = usUnmodified;
        r->original.reset();
        r->seq = 0;
        kept.push_back(std::move(r));
    }
    for (auto &r : m_deleted) {
        r->values = *r->original;
        r->status = usUnmodified;
        r->original.reset();
        r->seq = 0;
        kept.push_back(std::move(r));
    }
    m_deleted.clear();
    m_rows = std::move(kept);
    // Restored rows were added at the end; sorting by id puts them back among the others. The
    // index sort follows and keeps that order between equal keys.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const auto &a, const auto &b) { return a->id < b->id; });
    if (!m_indexFieldNames.isEmpty())
        sortRows();
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    notify(DataSetEvent::Reset);
}

// --- order ---------------------------------------------------------------------------------

void DataSet::setIndexFieldNames(const QString &names)
{
    // On an open dataset the names are checked before they are stored, so an unknown or blob field
    // raises with the old order still in force. On a closed one they are stored unchecked and
    // resolved when Open sorts.
    if (Active()) {
        CheckBrowseMode();
        for (const QString &n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const Field &f = FieldByName(n.trimmed());
            if (f.IsBlob())
                raiseError(QStringLiteral("Não é possível ordenar pelo campo binário '%1'").arg(f.FieldName()));
        }
    }
    m_indexFieldNames = names;
    if (!Active())
        return;
    notify(DataSetEvent::AboutToReset);
    sortRows();
    notify(DataSetEvent::Reset);
}

int DataSet::rowOf(const Record *r) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == r)
            return int(i);
    return -1;
}

// Sorts the rows without telling observers, so callers wrap it in AboutToReset and Reset. The
// fields must be bound, since the keys are read by slot.
void DataSet::sortRows()
{
    const Record *cur = current();
    std::vector<const Field *> keys;
    for (const QString &n : m_indexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        keys.push_back(&FieldByName(n.trimmed()));
    // The first key that differs decides, and being stable, the sort leaves rows with equal keys
    // in their present order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const auto &a, const auto &b) {
        for (const Field *f : keys) {
            const int c = compareValues(a->values[size_t(f->m_slot)], b->values[size_t(f->m_slot)], f->DataType());
            if (c != 0)
                return c < 0;
        }
        // With no index fields the rows return to the order of their ids, which is how clearing
        // the index undoes a sort.
        if (keys.empty())
            return a->id < b->id;
        return false;
    });
    // The cursor follows its record to the new position, found by address.
    if (cur)
        m_cur = rowOf(cur);
}

// Counts by walking the cursor, so an edit in progress is posted or cancelled, scroll events fire
// on the way and the earlier position is lost: the cursor ends on the first row. An empty dataset
// is at its end from the start and gives 0.
int countRecords(DataSet &ds)
{
    ds.First();
    int n = 0;
    while (!ds.Eof()) {
        ++n;
        ds.Next();
    }
    ds.First();
    return n;
}
