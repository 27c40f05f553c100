/*
 * Ties widgets to dataset fields through a list of Vinculo records, one per bound control. Data
 * goes to the screen through mostra, called on binding, by recarrega and by dataset events, and
 * back to the field through grava, called by widget signals and by atualizaRegistro. Both switch
 * on the tipo of the record, so a new kind of control needs a case in each. m_mostrando marks the
 * time mostra is changing a widget, so that the signals this raises are not written back. Memos
 * have no write signal: their text reaches the field through atualizaRegistro, which must run
 * before the post.
 */
#include "registry/VinculoCampos.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

VinculoCampos::VinculoCampos(DataSet *ds, QObject *parent) : QObject(parent), m_ds(ds)
{
    if (m_ds)
        m_ds->addObserver(this);
}

VinculoCampos::~VinculoCampos()
{
    // m_ds is already null here when the dataset was destroyed first.
    if (m_ds)
        m_ds->removeObserver(this);
}

bool VinculoCampos::editando() const
{
    return m_ds && (m_ds->State() == dsEdit || m_ds->State() == dsInsert);
}

void VinculoCampos::edit(QLineEdit *e, const QString &campo, bool maiusculas)
{
    m_vinculos.push_back(Vinculo(e, campo, 0));
    if (maiusculas)
        connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
            if (t != t.toUpper()) {
                // The position is kept because setText moves the cursor to the end, which would
                // disturb typing in the middle of the text. setText does not emit textEdited, so
                // this handler is not entered again.
                const int pos = e->cursorPosition();
                e->setText(t.toUpper());
                e->setModified(true);   // setText clears it: the typed text must still be written
                e->setCursorPosition(pos);
            }
        });
    // The handler captures a copy: a later binding can make the vector reallocate, which would
    // leave a reference dangling.
    const Vinculo v = m_vinculos.back();
    connect(e, &QLineEdit::editingFinished, this, [this, v] {
        // Tabbing through an untouched box writes nothing, so its field is not marked as changed.
        if (editando() && qobject_cast<QLineEdit *>(v.w)->isModified())
            grava(v);
    });
    mostra(v);
}

void VinculoCampos::texto(QPlainTextEdit *e, const QString &campo, int maximo)
{
    m_vinculos.push_back(Vinculo(e, campo, 1));
    if (maximo > 0)
        connect(e, &QPlainTextEdit::textChanged, e, [e, maximo] {
            // setPlainText emits textChanged again, but the second pass finds the text within the
            // limit and stops: with maximo 5, "abcdefg" becomes "abcde" and the nested call does
            // nothing.
            const QString t = e->toPlainText();
            if (t.size() > maximo)
                e->setPlainText(t.left(maximo));
        });
    mostra(m_vinculos.back());
}

void VinculoCampos::combo(QComboBox *c, const QString &campo)
{
    m_vinculos.push_back(Vinculo(c, campo, 2));
    const Vinculo v = m_vinculos.back();
    // This signal also fires when mostra selects the item of another record, hence the test of
    // m_mostrando.
    connect(c, &QComboBox::currentTextChanged, this, [this, v] {
        if (!m_mostrando && editando())
            grava(v);
    });
    mostra(v);
}

void VinculoCampos::check(QCheckBox *c, const QString &campo, const QString &marcado, const QString &desmarcado)
{
    m_vinculos.push_back(Vinculo(c, campo, 3, marcado, desmarcado));
    const Vinculo v = m_vinculos.back();
    connect(c, &QCheckBox::toggled, this, [this, v] {
        if (!m_mostrando && editando())
            grava(v);
    });
    mostra(v);
}

void VinculoCampos::radio(QButtonGroup *g, const QString &campo)
{
    QWidget *primeiro = g->buttons().isEmpty() ? nullptr : g->buttons().first();
    Vinculo v{primeiro, campo, 4};
    v.grupo = g;
    m_vinculos.push_back(v);
    connect(g, &QButtonGroup::idToggled, this, [this, v](int, bool on) {
        // A change in an exclusive group toggles two buttons, the old one off and the new one on;
        // acting on the second alone writes the field once.
        if (on && !m_mostrando && editando())
            grava(v);
    });
    mostra(v);
}

void VinculoCampos::radioTexto(QButtonGroup *g, const QString &campo, const QStringList &valores)
{
    // The ids must be set explicitly from 0, as positions in valores: with 'C', 'F', 'A', id 1
    // stands for 'F'. Ids that QButtonGroup assigns by itself are negative, and grava ignores
    // them.
    Vinculo v{g->buttons().isEmpty() ? nullptr : g->buttons().first(), campo, 6};
    v.grupo = g;
    v.valores = valores;
    m_vinculos.push_back(v);
    connect(g, &QButtonGroup::idToggled, this, [this, v](int, bool on) {
        if (on && !m_mostrando && editando())
            grava(v);
    });
    mostra(v);
}

void VinculoCampos::lookup(QComboBox *c, const QString &campo)
{
    m_vinculos.push_back(Vinculo(c, campo, 5));
    const Vinculo v = m_vinculos.back();
    connect(c, &QComboBox::currentIndexChanged, this, [this, v] {
        if (!m_mostrando && editando())
            grava(v);
    });
    mostra(v);
}

void VinculoCampos::preencheLookup(QComboBox *c, DataSet &lista, const QString &chave, const QStringList &exibe)
{
    // Clearing and refilling moves the current index; without the blocker the handler of lookup
    // would write those passing keys to the record being edited.
    const QSignalBlocker bloqueio(c);
    const QVariant atual = c->currentData();
    c->clear();
    // Item 0 is the blank choice: its invalid key makes grava clear the field to null.
    c->addItem(QString(), QVariant());
    if (lista.Active()) {
        for (int r = 0; r < lista.rowCount(); ++r) {
            QStringList partes;
            for (const QString &e : exibe)
                partes << lista.valueAt(r, lista.FieldByName(e)).toString().trimmed();
            QVariant k = lista.valueAt(r, lista.FieldByName(chave));
            // Text keys lose their padding here because mostra compares them with the trimmed
            // field text.
            if (k.typeId() == QMetaType::QString)
                k = k.toString().trimmed();
            c->addItem(partes.join(QStringLiteral(" - ")), k);
        }
    }
    // findData gives -1 when the former key is gone from the list, and the blank item is then
    // chosen. A combo filled after lookup needs recarrega to show the key of the record.
    c->setCurrentIndex(qMax(0, c->findData(atual)));
}

void VinculoCampos::mostra(const Vinculo &v)
{
    m_mostrando = true;
    const Field *f = m_ds && m_ds->Active() ? m_ds->FindField(v.campo) : nullptr;
    // Without an open dataset, a known field or a current row, the control is shown empty.
    const bool temValor = f && m_ds->currentRow() >= 0;
    const QString s = temValor ? f->AsString() : QString();
    const bool ro = !editando();
    switch (v.tipo) {
    case 0: {
        auto *e = qobject_cast<QLineEdit *>(v.w);
        e->setText(s);
        e->setModified(false);
        e->setReadOnly(ro);
        break;
    }
    case 1: {
        auto *e = qobject_cast<QPlainTextEdit *>(v.w);
        // Setting an equal text again would lose the cursor position and the undo history of the
        // memo.
        if (e->toPlainText() != s)
            e->setPlainText(s);
        e->setReadOnly(ro);
        break;
    }
    case 2: {
        auto *c = qobject_cast<QComboBox *>(v.w);
        const int i = c->findText(s.trimmed());
        if (i >= 0)
            c->setCurrentIndex(i);
        else if (c->isEditable())
            c->setEditText(s);
        else
            c->setCurrentIndex(-1);
        break;
    }
    case 3:
        qobject_cast<QCheckBox *>(v.w)->setChecked(s.trimmed() == v.marcado);
        break;
    case 5: {
        auto *c = qobject_cast<QComboBox *>(v.w);
        int i = 0;
        if (temValor && !f->IsNull()) {
            // The search starts after the blank item and compares as text, so an integer key 7
            // matches a field that reads "7". A key not in the list shows the blank item.
            for (int k = 1; k < c->count(); ++k)
                if (c->itemData(k).toString() == s.trimmed()) {
                    i = k;
                    break;
                }
        }
        c->setCurrentIndex(i);
        break;
    }
    case 4:
    case 6: {
        // For stored texts the id is the position in valores, and for integers the value itself;
        // an unlisted text or a null gives -1, which selects no button.
        const int id = v.tipo == 6 ? int(v.valores.indexOf(s.trimmed())) : (temValor && !f->IsNull() ? f->AsInteger() : -1);
        QAbstractButton *b = temValor && !f->IsNull() && id >= 0 ? v.grupo->button(id) : nullptr;
        if (b)
            b->setChecked(true);
        else {
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // lifted while the buttons are cleared.
            v.grupo->setExclusive(false);
            for (QAbstractButton *x : v.grupo->buttons())
                x->setChecked(false);
            v.grupo->setExclusive(true);
        }
        break;
    }
    }
    m_mostrando = false;
}

void VinculoCampos::grava(const Vinculo &v)
{
    if (!editando())
        return;
    Field &f = m_ds->FieldByName(v.campo);
    switch (v.tipo) {
    case 0:
        f.setAsString(qobject_cast<QLineEdit *>(v.w)->text());
        break;
    case 1:
        f.setAsString(qobject_cast<QPlainTextEdit *>(v.w)->toPlainText());
        break;
    case 2:
        f.setAsString(qobject_cast<QComboBox *>(v.w)->currentText());
        break;
    case 3:
        f.setAsString(qobject_cast<QCheckBox *>(v.w)->isChecked() ? v.marcado : v.desmarcado);
        break;
    case 5: {
        const QVariant k = qobject_cast<QComboBox *>(v.w)->currentData();
        if (!k.isValid())
            f.Clear();
        else
            f.setValue(k);
        break;
    }
    case 4:
        // checkedId is -1 while no button is checked, and the field then keeps its value.
        if (v.grupo->checkedId() >= 0)
            f.setAsInteger(v.grupo->checkedId());
        break;
    case 6:
        if (v.grupo->checkedId() >= 0 && v.grupo->checkedId() < v.valores.size())
            f.setAsString(v.valores[v.grupo->checkedId()]);
        break;
    }
}

void VinculoCampos::atualizaRegistro()
{
    if (!editando())
        return;
    for (const Vinculo &v : m_vinculos) {
        // A shortcut can start the post while the cursor is still in a box, before
        // editingFinished; that box is still marked as modified and is written here.
        if (v.tipo == 0 && !qobject_cast<QLineEdit *>(v.w)->isModified())
            continue;
        grava(v);
    }
}

void VinculoCampos::recarrega()
{
    for (const Vinculo &v : m_vinculos)
        mostra(v);
}

void VinculoCampos::dataSetEvent(DataSetEvent event, int)
{
    if (event == DataSetEvent::Destroyed) {
        m_ds = nullptr;
        return;
    }
    // These events come before the change, when the dataset still holds the old state.
    if (event == DataSetEvent::RowAboutToBeInserted || event == DataSetEvent::RowAboutToBeRemoved
        || event == DataSetEvent::AboutToReset)
        return;
    // A change of one field (a rule, a calculation) keeps what is being typed in the others.
    const bool forca = event == DataSetEvent::CurrentChanged || event == DataSetEvent::Reset || !editando();
    for (const Vinculo &v : m_vinculos) {
        if (!forca && v.tipo == 0 && qobject_cast<QLineEdit *>(v.w)->isModified())
            continue;
        mostra(v);
    }
}

void VinculoCampos::mostraColunas(DataSet &ds, std::initializer_list<Coluna> colunas)
{
    for (Field *f : ds.Fields())
        f->setVisible(false);
    for (const Coluna &t : colunas) {
        Field &f = ds.FieldByName(QLatin1String(t.campo));
        f.setDisplayLabel(QString::fromUtf8(t.titulo));
        f.setVisible(true);
    }
}
