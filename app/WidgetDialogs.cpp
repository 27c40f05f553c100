/*
 * Turns the program's dialog requests into modal Qt boxes over the active window and maps the
 * answer back to the service's own result. A message box is driven by one table of buttons, which
 * supplies the texts, the default and escape buttons and the result. An input box hands back its
 * text only when accepted.
 */
#include "app/WidgetDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

DlgResult WidgetDialogs::messageBox(DlgKind kind, const QString &caption, const QString &text, DlgButtons buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (kind) {
    case DlgKind::Information: box.setIcon(QMessageBox::Information); break;
    case DlgKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case DlgKind::Error: box.setIcon(QMessageBox::Critical); break;
    case DlgKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    case DlgKind::Plain: box.setIcon(QMessageBox::NoIcon); break;
    }
    // The order of the rows matters: the first is the default button and the last answers Esc.
    struct B { QMessageBox::StandardButton std; const char *text; DlgResult result; };
    std::vector<B> list;
    switch (buttons) {
    case DlgButtons::Ok: list = {{QMessageBox::Ok, "OK", DlgResult::Ok}}; break;
    case DlgButtons::OkCancel: list = {{QMessageBox::Ok, "OK", DlgResult::Ok}, {QMessageBox::Cancel, "Cancelar", DlgResult::Cancel}}; break;
    case DlgButtons::YesNo:
    case DlgButtons::YesNoDefaultNo:
        list = {{QMessageBox::Yes, "&Sim", DlgResult::Yes}, {QMessageBox::No, "&Não", DlgResult::No}};
        break;
    case DlgButtons::YesNoCancel:
        list = {{QMessageBox::Yes, "&Sim", DlgResult::Yes}, {QMessageBox::No, "&Não", DlgResult::No},
                {QMessageBox::Cancel, "Cancelar", DlgResult::Cancel}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const B &b : list)
        set |= b.std;
    box.setStandardButtons(set);
    for (const B &b : list)
        box.button(b.std)->setText(QString::fromUtf8(b.text));
    // YesNoDefaultNo shares the rows of YesNo, so only the default differs: Enter gives No instead
    // of Yes. With YesNoCancel, Enter gives Yes and Esc gives Cancel.
    box.setDefaultButton(buttons == DlgButtons::YesNoDefaultNo ? list.back().std : list.front().std);
    box.setEscapeButton(list.back().std);
    const int r = box.exec();
    for (const B &b : list)
        if (r == b.std)
            return b.result;
    // Reached only when no row matches the code from exec; the answer is then the one Esc would
    // give.
    return buttons == DlgButtons::Ok ? DlgResult::Ok
           : (buttons == DlgButtons::YesNo || buttons == DlgButtons::YesNoDefaultNo) ? DlgResult::No
                                                                                     : DlgResult::Cancel;
}

bool WidgetDialogs::inputQuery(const QString &caption, const QString &prompt, QString &value, bool password)
{
    QInputDialog dlg(QApplication::activeWindow());
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    dlg.setTextValue(value);
    dlg.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dlg.setOkButtonText(QStringLiteral("OK"));
    dlg.setCancelButtonText(QStringLiteral("Cancelar"));
    // On cancel the caller's value keeps its earlier text.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.textValue();
    return true;
}
