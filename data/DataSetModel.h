#pragma once
#include "data/DataSet.h"

#include <QAbstractTableModel>
#include <vector>

// A Qt table model over a dataset (the data source of grids and data-aware edits): one row per
// record, one column per visible field, DisplayRole the field's display text, EditRole its
// value. Editing a cell moves the dataset to that row and puts it in edit state; posting stays
// the caller's (or the next move's). The model follows every change of the dataset.
class DataSetModel : public QAbstractTableModel, public DataSetObserver
{
    Q_OBJECT
public:
    explicit DataSetModel(DataSet *dataSet = nullptr, QObject *parent = nullptr);
    ~DataSetModel() override;

    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const { return m_ds; }
    Field *fieldAt(int column) const;
    int columnOf(const QString &fieldName) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    int currentRow() const { return m_ds ? m_ds->currentRow() : -1; }
    void setCurrentRow(int row);   // moves the dataset (AfterScroll runs)

signals:
    void currentRowChanged(int row);
    void stateChanged();

private:
    void dataSetEvent(DataSetEvent event, int row) override;
    void refreshColumns();

    DataSet *m_ds = nullptr;
    std::vector<Field *> m_columns;
    bool m_resetting = false;
};
