#pragma once
#include "platform/Dialogs.h"

// The dialogs service on real widgets: QMessageBox with the icon of the kind and Portuguese
// button texts, QInputDialog for input boxes. The program installs one at start-up.
class WidgetDialogs : public DialogService
{
public:
    DlgResult messageBox(DlgKind kind, const QString &caption, const QString &text, DlgButtons buttons) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value, bool password) override;
};
