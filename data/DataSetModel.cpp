/*
 * Presents a DataSet to Qt views and passes their edits back to it. The model registers itself as
 * an observer, so changes arrive in dataSetEvent and are translated into the begin/end calls and
 * signals that views expect. Cell access goes from a column number through m_columns, a cached
 * list of the visible fields, to the value held by the dataset. That list is rebuilt when the
 * dataset is replaced or reset, since column numbers are positions in it.
 */
#include "data/DataSetModel.h"

DataSetModel::DataSetModel(DataSet *dataSet, QObject *parent) : QAbstractTableModel(parent)
{
    setDataSet(dataSet);
}

DataSetModel::~DataSetModel()
{
    if (m_ds)
        m_ds->removeObserver(this);
}

void DataSetModel::setDataSet(DataSet *dataSet)
{
    beginResetModel();
    // The old dataset must stop notifying this model before the pointer is replaced, because the
    // destructor unregisters only from the current one.
    if (m_ds)
        m_ds->removeObserver(this);
    m_ds = dataSet;
    if (m_ds)
        m_ds->addObserver(this);
    refreshColumns();
    endResetModel();
}

void DataSetModel::refreshColumns()
{
    // A missing or closed dataset leaves the list empty, so columnCount gives 0. With fields A, B
    // (hidden) and C, column 1 is C.
    m_columns.clear();
    if (!m_ds || !m_ds->Active())
        return;
    for (Field *f : m_ds->Fields())
        if (f->Visible())
            m_columns.push_back(f);
}

Field *DataSetModel::fieldAt(int column) const
{
    // An invalid QModelIndex has column -1 and gets null here, which data, flags and setData rely
    // on to turn it away.
    return column >= 0 && size_t(column) < m_columns.size() ? m_columns[size_t(column)] : nullptr;
}

int DataSetModel::columnOf(const QString &fieldName) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i]->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_ds || !m_ds->Active())
        return 0;
    return m_ds->rowCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    const Field *f = fieldAt(index.column());
    if (!f || !m_ds || index.row() >= m_ds->rowCount())
        return {};
    const QVariant v = m_ds->valueAt(index.row(), *f);
    switch (role) {
    case Qt::DisplayRole: return f->displayTextOf(v);
    case Qt::EditRole: return v;
    case Qt::TextAlignmentRole:
        switch (f->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftLargeint:
        case ftFloat:
        case ftFMTBcd: return int(Qt::AlignRight | Qt::AlignVCenter);
        default: return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default: return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const Field *f = fieldAt(section);
    return f ? QVariant(f->DisplayLabel()) : QVariant();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    const Field *f = fieldAt(index.column());
    if (!f)
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!f->ReadOnly() && !f->Calculated())
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Field *f = fieldAt(index.column());
    if (role != Qt::EditRole || !f || !m_ds)
        return false;
    try {
        // Edit works on the dataset's current record, so the dataset must stand on the index's row
        // first. The move is skipped when it is already there, so several cells of one record can
        // be edited before it is posted.
        if (index.row() != m_ds->currentRow())
            m_ds->moveToRow(index.row());
        m_ds->Edit();
        f->setValue(value);
    } catch (const Exception &) {
        return false;
    }
    return true;
}

void DataSetModel::setCurrentRow(int row)
{
    if (m_ds && m_ds->Active())
        m_ds->moveToRow(row);
}

void DataSetModel::dataSetEvent(DataSetEvent event, int row)
{
    switch (event) {
    case DataSetEvent::AboutToReset:
        // A second AboutToReset before the Reset is ignored, because beginResetModel must be
        // paired with one endResetModel.
        if (!m_resetting) {
            m_resetting = true;
            beginResetModel();
        }
        break;
    case DataSetEvent::Reset:
        refreshColumns();
        if (m_resetting) {
            m_resetting = false;
            endResetModel();
        } else {
            beginResetModel();
            endResetModel();
        }
        emit currentRowChanged(currentRow());
        break;
    case DataSetEvent::RowAboutToBeInserted: beginInsertRows(QModelIndex(), row, row); break;
    case DataSetEvent::RowInserted: endInsertRows(); break;
    case DataSetEvent::RowAboutToBeRemoved: beginRemoveRows(QModelIndex(), row, row); break;
    case DataSetEvent::RowRemoved: endRemoveRows(); break;
    case DataSetEvent::RowChanged:
        // Row 4 with three columns reports cells (4,0) to (4,2). Without columns there would be no
        // valid last cell.
        if (row >= 0 && !m_columns.empty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        break;
    case DataSetEvent::CurrentChanged: emit currentRowChanged(row); break;
    case DataSetEvent::StateChanged: emit stateChanged(); break;
    case DataSetEvent::Destroyed:
        // The dataset is going away, so the pointer is dropped without removeObserver; the
        // destructor then finds null and leaves it alone.
        beginResetModel();
        m_ds = nullptr;
        m_columns.clear();
        endResetModel();
        break;
    }
}
