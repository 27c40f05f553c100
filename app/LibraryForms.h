#pragma once
// Form helpers of the procedural library: modal display, grid-title sorting, button states of
// the registration frames, Enter as Tab and the decimal key. ConfirmaMensagem lives with the
// dialogs service (platform/Dialogs.h) so that non-form code may ask it too.
#include "platform/Dialogs.h"

#include <QChar>
#include <QDialog>
#include <QPointer>
#include <memory>

class DataSet;
class QKeyEvent;
class QTableView;
class QWidget;

// Header data role under which a grid's model gives the field name of a column (the dataset
// model answers it; a plain model falls back to the header text).
constexpr int FieldNameRole = Qt::UserRole + 1;

// Creates a form of the class with no parent (the application owns it), shows it modally and
// frees it when the modal loop ends, also when showing it raises.
template <class TForm, class... Args>
void ExibeFormModal(Args &&...args)
{
    QPointer<TForm> form = new TForm(std::forward<Args>(args)...);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    struct Free {
        QPointer<TForm> &f;
        ~Free() { delete f.data(); }
    } free{form};
    form->exec();
}

// Title click of a grid bound to `ds`: every title back to the button face, then, unless the
// column's field is a blob/memo or calculated, the dataset sorted by that field (ascending, in
// memory) and its title painted light blue. Nothing when the dataset is closed.
void OrdenaGridTitulo(DataSet *ds, QTableView *grid, int column);

// The standard buttons of a registration frame by dataset state, found by name in the frame:
// BtnExcluir with records, BtnCancelar/BtnConfirmar while editing or inserting, BtnIncluir
// otherwise. A button whose "Tag" property is not 0 keeps its state, except BtnCancelar.
void HabilitaBotoesCadastro(QWidget *frame, DataSet *ds);

// Enter (#13) moves the focus to the next control in tab order and becomes #0, unless the
// focused control is a grid. The QKeyEvent form returns true when it consumed the key.
void ProcessaTeclaEnter(QWidget *form, QChar &key);
bool ProcessaTeclaEnter(QWidget *form, QKeyEvent *event);

// '.' and ',' become the decimal separator (',') when the form holds at least one edit box.
void ConverteSeparadorDecimal(QWidget *form, QChar &key);

// The title colours of OrdenaGridTitulo.
QColor corTituloNormal();
QColor corTituloOrdenado();   // $FFBB77 of the old colour scale (BGR): #77BBFF
