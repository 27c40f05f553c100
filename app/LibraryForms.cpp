/*
 * Shared keyboard, button and grid behaviour for data forms: sorting by a column title, enabling
 * the record buttons from the dataset's state, moving on with Enter and turning a typed dot or
 * comma into the decimal separator. The functions keep no state of their own; they work on the
 * widgets and dataset passed in, and the key handlers answer by changing the character given by
 * reference.
 */
#include "app/LibraryForms.h"

#include "data/DataSet.h"
#include "platform/FormatBR.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTableView>

QColor corTituloNormal() { return QApplication::palette().color(QPalette::Button); }
QColor corTituloOrdenado() { return QColor(0x77, 0xBB, 0xFF); }

void OrdenaGridTitulo(DataSet *ds, QTableView *grid, int column)
{
    if (!ds || !ds->Active() || !grid || !grid->model())
        return;
    QAbstractItemModel *model = grid->model();
    // Every title loses its highlight before the column is checked, so at most the one sorted on
    // ends up coloured.
    for (int c = 0; c < model->columnCount(); ++c)
        model->setHeaderData(c, Qt::Horizontal, corTituloNormal(), Qt::BackgroundRole);
    if (column < 0 || column >= model->columnCount())
        return;
    QString name = model->headerData(column, Qt::Horizontal, FieldNameRole).toString();
    if (name.isEmpty())
        name = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const Field *f = ds->FindField(name);
    if (!f || f->IsBlob() || f->Calculated())
        return;
    ds->setIndexFieldNames(f->FieldName());
    model->setHeaderData(column, Qt::Horizontal, corTituloOrdenado(), Qt::BackgroundRole);
    grid->horizontalHeader()->viewport()->update();
}

void HabilitaBotoesCadastro(QWidget *frame, DataSet *ds)
{
    if (!frame || !ds || !ds->Active())
        return;
    const bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
    // A non-zero Tag keeps a button out of this automatic switching, except BtnCancelar, which
    // passes always as true. A button without the property reads as 0 and is switched; a missing
    // one is skipped.
    auto set = [frame](const char *name, bool enabled, bool always) {
        auto *b = frame->findChild<QAbstractButton *>(QString::fromLatin1(name));
        if (b && (always || b->property("Tag").toInt() == 0))
            b->setEnabled(enabled);
    };
    set("BtnExcluir", !ds->IsEmpty(), false);
    set("BtnCancelar", editing, true);
    set("BtnConfirmar", editing, false);
    set("BtnIncluir", !editing, false);
}

void ProcessaTeclaEnter(QWidget *form, QChar &key)
{
    if (!form || key != QChar(13))
        return;
    QWidget *focused = form->focusWidget();
    if (qobject_cast<QAbstractItemView *>(focused))
        return;
    // Zero tells the caller that Enter was used up; with an item view focused, the return above
    // leaves the 13 in place.
    key = QChar(0);
    // A focused button is pressed, not skipped.
    if (auto *b = qobject_cast<QAbstractButton *>(focused)) {
        if (b->isEnabled())
            b->click();
        return;
    }
    QWidget *from = focused ? focused : form;
    QWidget *next = from->nextInFocusChain();
    // The focus chain is a ring, so coming back to the start means no other widget qualifies and
    // the focus stays put.
    while (next && next != from && (!(next->focusPolicy() & Qt::TabFocus) || !next->isEnabled() ||
                                    !next->isVisibleTo(form) || !form->isAncestorOf(next)))
        next = next->nextInFocusChain();
    if (next && next != from)
        next->setFocus(Qt::TabFocusReason);
}

bool ProcessaTeclaEnter(QWidget *form, QKeyEvent *event)
{
    if (!event || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return false;
    QChar key(13);
    ProcessaTeclaEnter(form, key);
    return key.isNull();
}

void ConverteSeparadorDecimal(QWidget *form, QChar &key)
{
    if (!form || (key != QLatin1Char('.') && key != QLatin1Char(',')))
        return;
    // One plain edit anywhere in the form is enough to convert; with a comma as separator, typing
    // 12.5 then gives 12,5.
    for (QLineEdit *e : form->findChildren<QLineEdit *>()) {
        // The editor inside a spin box or combo box is no plain edit box.
        if (qobject_cast<QAbstractSpinBox *>(e->parentWidget()) || qobject_cast<QComboBox *>(e->parentWidget()))
            continue;
        key = FormatBR().DecimalSeparator;
        return;
    }
}
