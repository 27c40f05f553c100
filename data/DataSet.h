#pragma once
#include "data/FbConnection.h"
#include "data/FbNumeric.h"
#include "platform/Currency.h"

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

// An in-memory dataset with the behaviour of the Delphi dataset family the data modules were
// written against: typed fields in column order, browse/edit/insert states, a change log, events,
// in-memory sort, locate and bookmarks. SqlQuery fills it from a statement, ClientDataSet adds
// applying the change log to a table; CreateDataSet makes a dataset with no provider.

enum FieldType {
    ftUnknown,
    ftString,      // VARCHAR(n): Size characters
    ftFixedChar,   // CHAR(n)
    ftSmallint,    // 16-bit
    ftInteger,     // 32-bit
    ftLargeint,    // 64-bit
    ftBoolean,
    ftFloat,       // double
    ftFMTBcd,      // exact NUMERIC/DECIMAL (FbNumeric), Scale digits after the point
    ftDate,
    ftTime,
    ftTimeStamp,
    ftMemo,        // text blob
    ftBlob         // binary blob
};

enum FieldKind { fkData, fkCalculated };

// pfRelative: an update writes the change (column = column + (new - old)) instead of the new
// value, so two counters editing one stock row both count (numeric columns only).
enum ProviderFlag { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8, pfRelative = 16 };
Q_DECLARE_FLAGS(ProviderFlags, ProviderFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ProviderFlags)

enum DataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };
enum UpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum LocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

class DataSet;

QString fieldTypeName(FieldType t);

class Field
{
public:
    Field(DataSet &owner, QString name, FieldType type, int size, FieldKind kind);

    DataSet &dataSet() const { return m_owner; }
    const QString &FieldName() const { return m_name; }
    FieldType DataType() const { return m_type; }
    FieldKind fieldKind() const { return m_kind; }
    bool Calculated() const { return m_kind == fkCalculated; }
    bool IsBlob() const { return m_type == ftMemo || m_type == ftBlob; }
    int Size() const { return m_size; }        // characters of a text field
    int Scale() const { return m_scale; }      // ftFMTBcd
    int Index() const;                         // position in Fields(), -1 when not active
    // The table column behind the field (for applying changes); the field name when unknown.
    QString Origin() const { return m_origin.isEmpty() ? m_name : m_origin; }
    void setOrigin(const QString &o) { m_origin = o; }

    bool Required() const { return m_required; }
    void setRequired(bool on) { m_required = on; m_requiredFixed = true; }
    ProviderFlags providerFlags() const { return m_flags; }
    void setProviderFlags(ProviderFlags f) { m_flags = f; m_flagsFixed = true; }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }

    // Presentation, for grids and data-aware edits.
    QString DisplayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void setDisplayLabel(const QString &s) { m_label = s; }
    QString DisplayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &s) { m_displayFormat = s; }
    QString EditFormat() const { return m_editFormat; }
    void setEditFormat(const QString &s) { m_editFormat = s; }
    QString EditMask() const { return m_editMask; }
    void setEditMask(const QString &s) { m_editMask = s; }
    bool Visible() const { return m_visible; }
    void setVisible(bool on) { m_visible = on; }
    // The decimals a double column keeps (an amount: 2). A value set is rounded to them half away
    // from zero on its decimal value, so 54,40 is stored as 54.4, never as 54.39999999999998.
    // -1 (the default) keeps the value as it comes.
    int CasasDecimais() const { return m_casas; }
    void setCasasDecimais(int n) { m_casas = n; }

    // Value of the current record (raises on a closed dataset; setting needs edit or insert
    // state, or the calculation of a calculated field).
    bool IsNull() const;
    QVariant Value() const;
    void setValue(const QVariant &v);
    void Clear() { setValue(QVariant()); }
    // Value before the edit in progress, or as last read from / applied to the database.
    QVariant OldValue() const;

    QString AsString() const;
    void setAsString(const QString &s);
    int AsInteger() const;
    void setAsInteger(int v) { setValue(v); }
    qint64 AsLargeInt() const;
    void setAsLargeInt(qint64 v) { setValue(qlonglong(v)); }
    double AsFloat() const;
    void setAsFloat(double v) { setValue(v); }
    Currency AsCurrency() const;
    void setAsCurrency(const Currency &v);
    bool AsBoolean() const;
    void setAsBoolean(bool v) { setValue(v); }
    QDateTime AsDateTime() const;   // a null QDateTime when null
    void setAsDateTime(const QDateTime &v) { setValue(v); }
    QByteArray AsBytes() const;
    void setAsBytes(const QByteArray &v) { setValue(v); }

    // The text a grid shows: DisplayFormat applied (FormatFloat / FormatDateTime, pt-BR).
    QString DisplayText() const;
    // Same rules over any value of this field's type.
    QString displayTextOf(const QVariant &v) const;
    QString textOf(const QVariant &v) const;

    // Converts a value to this field's storage type (raises EConvertError on bad text).
    QVariant coerce(const QVariant &v) const;

    std::function<void(Field &)> OnChange;

private:
    friend class DataSet;
    friend class SqlQuery;
    friend class ClientDataSet;
    DataSet &m_owner;
    QString m_name;
    QString m_origin;
    FieldType m_type;
    FieldType m_forcedType = ftUnknown;   // declared type that overrides the column's
    int m_size;
    int m_scale = 0;
    int m_casas = -1;
    FieldKind m_kind;
    int m_slot = -1;
    bool m_required = false;
    bool m_requiredFixed = false;
    ProviderFlags m_flags = pfInUpdate | pfInWhere;
    bool m_flagsFixed = false;
    bool m_declared = false;
    bool m_readOnly = false;
    bool m_visible = true;
    QString m_label, m_displayFormat, m_editFormat, m_editMask;
};

class Param
{
public:
    explicit Param(QString name = {}) : m_name(std::move(name)) {}
    const QString &Name() const { return m_name; }
    const QVariant &Value() const { return m_value; }
    void setValue(const QVariant &v) { m_value = v; }
    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    void Clear() { m_value = QVariant(); }
    void setAsString(const QString &s) { m_value = s; }
    void setAsInteger(int v) { m_value = v; }
    void setAsLargeInt(qint64 v) { m_value = qlonglong(v); }
    void setAsFloat(double v) { m_value = v; }
    void setAsCurrency(const Currency &v) { m_value = QVariant::fromValue(FbNumeric::fromCurrency(v)); }
    void setAsDate(const QDate &v) { m_value = v; }
    void setAsTime(const QTime &v) { m_value = v; }
    void setAsDateTime(const QDateTime &v) { m_value = v; }
    void setAsBlob(const QByteArray &v) { m_value = v; }
    void setAsMemo(const QString &v) { m_value = v; }
    void setAsBoolean(bool v) { m_value = v; }
    QString AsString() const { return m_value.toString(); }
    int AsInteger() const { return m_value.toInt(); }

private:
    QString m_name;
    QVariant m_value;
};

class Params
{
public:
    int Count() const { return int(m_items.size()); }
    Param &operator[](int i) { return *m_items.at(size_t(i)); }
    const Param &operator[](int i) const { return *m_items.at(size_t(i)); }
    Param *FindParam(const QString &name);
    Param &ParamByName(const QString &name);   // raises "Parameter 'x' not found"
    Param &CreateParam(const QString &name);   // or the existing one of that name
    void Clear() { m_items.clear(); }
    // Keeps the values of names that stay; new names start null.
    void assignNames(const QStringList &names);

private:
    std::vector<std::unique_ptr<Param>> m_items;
};

// Notifications to bound views (the Qt model adapter). "About to" notices come before the rows
// change, the others after.
enum class DataSetEvent {
    AboutToReset, Reset, RowAboutToBeInserted, RowInserted, RowAboutToBeRemoved, RowRemoved,
    RowChanged, CurrentChanged, StateChanged,
    Destroyed   // the dataset is going away: forget it
};

class DataSetObserver
{
public:
    virtual ~DataSetObserver() = default;
    virtual void dataSetEvent(DataSetEvent event, int row) = 0;
};

struct FieldDef
{
    QString name;
    FieldType type = ftString;
    int size = 0;   // characters of a text field; digits after the point of ftFMTBcd
    bool required = false;
};

using Bookmark = quint64;   // 0 = none

class DataSet
{
public:
    using Event = std::function<void(DataSet &)>;

    DataSet();
    virtual ~DataSet();
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;

    QString Name;   // for messages ("CdsPedidos")

    // --- open / close --------------------------------------------------------------------
    void Open();
    void Close();
    bool Active() const { return m_state != dsInactive; }
    void setActive(bool on) { on ? Open() : Close(); }
    DataSetState State() const { return m_state; }
    bool Modified() const { return m_modified; }

    // --- fields ----------------------------------------------------------------------------
    const std::vector<Field *> &Fields() const { return m_fields; }
    int FieldCount() const { return int(m_fields.size()); }
    Field *FindField(const QString &name) const;
    Field &FieldByName(const QString &name) const;   // raises "Field 'x' not found"
    // A persistent field: its presentation and flags survive reopening; an open raises when the
    // statement has no column of that name. A type other than ftUnknown converts the column's
    // values to it (a NUMERIC column read as ftFloat goes through its decimal text).
    Field &declareField(const QString &name, FieldType type = ftUnknown);
    Field &addCalcField(const QString &name, FieldType type, int size = 0);

    // In-memory datasets: field definitions, then CreateDataSet (open, empty, no provider).
    std::vector<FieldDef> FieldDefs;
    void addFieldDef(const QString &name, FieldType type, int size = 0, bool required = false);
    void CreateDataSet();
    void EmptyDataSet();   // removes every record and the change log

    // --- navigation ------------------------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;        // posted records (not a pending insert)
    int RecNo() const;              // 1-based, 0 when none
    void setRecNo(int recNo);
    // Fields separated by ';', one value per field; moves and returns true when found.
    bool Locate(const QString &keyFields, const QVariantList &values, LocateOptions options = {});
    bool Locate(const QString &keyField, const QVariant &value, LocateOptions options = {})
    {
        return Locate(keyField, QVariantList{value}, options);
    }
    Bookmark GetBookmark() const;
    bool BookmarkValid(Bookmark b) const;
    void GotoBookmark(Bookmark b);

    // --- editing ---------------------------------------------------------------------------
    void Append();
    void Insert();
    void Edit();     // on an empty dataset: Insert, as the Delphi dataset does
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();   // posts a pending edit

    // --- change log ------------------------------------------------------------------------
    int ChangeCount() const;
    UpdateStatus updateStatus() const;   // of the current record
    void CancelUpdates();                // back to the last applied state
    void MergeChangeLog();               // the current values become the applied state
    bool LogChanges = true;

    // --- in-memory order -------------------------------------------------------------------
    // Field names separated by ';', ascending; empty = the order rows came in.
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString &names);

    // --- views -----------------------------------------------------------------------------
    void DisableControls() { ++m_disabled; }
    void EnableControls();
    bool ControlsDisabled() const { return m_disabled > 0; }
    void addObserver(DataSetObserver *o);
    void removeObserver(DataSetObserver *o);
    int rowCount() const { return int(m_rows.size()); }   // includes a pending insert
    int currentRow() const { return m_cur; }              // 0-based, -1 when none
    QVariant valueAt(int row, const Field &field) const;
    UpdateStatus updateStatusAt(int row) const;
    void moveToRow(int row);

    // --- events ----------------------------------------------------------------------------
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Event OnNewRecord, BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    Event BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
    Event BeforeScroll, AfterScroll, OnCalcFields;

    // Delphi "Cannot perform this operation on a closed dataset" and friends.
    [[noreturn]] void raiseError(const QString &message) const;

protected:
    struct Record
    {
        std::vector<QVariant> values;
        std::unique_ptr<std::vector<QVariant>> original;   // applied state, for changed rows
        UpdateStatus status = usUnmodified;
        quint64 seq = 0;   // order of the first change since the last merge
        Bookmark id = 0;
    };

    // Subclasses fill the fields and rows here (called by Open).
    virtual void doOpen();
    virtual void doClose() {}
    virtual bool canModify() const { return true; }

    // Field set-up for a load: begin, add each column, end (calculated fields go last).
    void beginFields();
    Field &bindColumn(const QString &name, FieldType type, int size, int scale, const QString &origin,
                      bool required, ProviderFlags flags);
    void endFields();
    // Whether binding the same columns again would leave the fields as they are (a dataset
    // reopened on its statement): nothing added since the last load, as many data fields as
    // columns, and column i bound by bindColumn with these arguments.
    bool camposLigadosEstaveis(int colunas) const;
    bool ligadoComo(int i, const QString &name, FieldType type, int size, int scale, const QString &origin,
                    bool required, ProviderFlags flags) const;
    void appendLoadedRow(std::vector<QVariant> &&values);   // values in data-field order
    int dataFieldCount() const { return m_dataFieldCount; }

    std::vector<std::unique_ptr<Record>> m_rows;
    std::vector<std::unique_ptr<Record>> m_deleted;
    quint64 m_seq = 0;

    // Changed records in change order (deleted included) for applying.
    std::vector<Record *> pendingChanges();
    void mergeRecords(const std::vector<Record *> &applied);

private:
    friend class Field;
    Record *current() const { return m_cur >= 0 && size_t(m_cur) < m_rows.size() ? m_rows[size_t(m_cur)].get() : nullptr; }
    void setState(DataSetState s);
    void notify(DataSetEvent e, int row = -1);
    void scrolled(int oldRow);
    void setCurrent(int row, bool fireScroll);
    void calcRecord(Record &r);
    void sortRows();
    void startInsert(int at);
    void markChanged(Record &r);
    int rowOf(const Record *r) const;
    void checkActive() const;
    QVariant fieldValue(const Field &f) const;
    void setFieldValue(Field &f, const QVariant &v);

    DataSetState m_state = dsInactive;
    std::vector<Field *> m_fields;
    std::vector<std::unique_ptr<Field>> m_allFields;
    // The fields of m_fields by upper-case name: a wide table's open and each FieldByName
    // without a walk of every column.
    QHash<QString, Field *> m_fieldIndex;
    QHash<QString, Field *> m_unboundIndex;   // data fields of m_allFields not bound yet, during a load
    int m_dataFieldCount = 0;
    size_t m_camposDoUltimoLigamento = size_t(-1);   // m_allFields' size when the last load ended
    int m_cur = -1;
    bool m_eof = true;
    bool m_bof = true;
    bool m_modified = false;
    std::vector<QVariant> m_editBackup;
    Record *m_calcRecord = nullptr;
    Bookmark m_nextId = 1;
    QString m_indexFieldNames;
    int m_disabled = 0;
    std::vector<DataSetObserver *> m_observers;
};

// RetornaQuantRegistros' walk over any dataset.
int countRecords(DataSet &ds);
