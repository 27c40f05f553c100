#pragma once
#include <QString>

// The message and input boxes every form uses, behind one process-wide service: the program
// installs the widget implementation (app/WidgetDialogs), tests install the scripted double
// (testing/ScriptedDialogs.h). With nothing installed, a headless default writes each message
// to the log and answers every question negatively (No / Cancel / no input).
enum class DlgKind {
    Information,   // information icon (MessageDlg mtInformation, MB_ICONINFORMATION)
    Warning,       // warning icon
    Error,         // error icon; also the default box for an exception that reaches the event loop
    Confirmation,  // question icon
    Plain          // ShowMessage: no icon, caption = application title
};
// YesNoDefaultNo: Yes and No with No as the default button (Enter answers No).
enum class DlgButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };
enum class DlgResult { Ok, Cancel, Yes, No };

class DialogService
{
public:
    virtual ~DialogService() = default;

    // One modal box; returns the button chosen (Cancel/No when closed without a choice).
    virtual DlgResult messageBox(DlgKind kind, const QString &caption, const QString &text,
                                 DlgButtons buttons) = 0;
    // Input box: true and `value` changed when confirmed (OK), false and `value` untouched when
    // cancelled. `password` masks what is typed.
    virtual bool inputQuery(const QString &caption, const QString &prompt, QString &value,
                            bool password) = 0;

    // The service in use (never null). setCurrent(nullptr) restores the headless default.
    static DialogService &current();
    static void setCurrent(DialogService *service);
};

// The application title, used as caption of plain boxes.
inline QString applicationTitle() { return QStringLiteral("Emissor de Documento Fiscal"); }

// Shortcuts over DialogService::current().
void ShowMessage(const QString &text);                                            // plain, OK
void ShowInformation(const QString &text, const QString &caption = QStringLiteral("Informação"));
void ShowWarning(const QString &text, const QString &caption = QStringLiteral("Aviso"));
void ShowError(const QString &text, const QString &caption = QStringLiteral("Erro"));
// Yes/No question with the question icon; true for Yes.
bool AskYesNo(const QString &text, const QString &caption);
// InputBox: the typed text, or `def` when cancelled.
QString InputBox(const QString &caption, const QString &prompt, const QString &def);
bool InputQuery(const QString &caption, const QString &prompt, QString &value, bool password = false);

// The library's Yes/No box of deletions and cancellations: caption "Confirmação", question
// icon, Yes and No; true only for Yes.
bool ConfirmaMensagem(const QString &text);
// The same box for a cancellation: No is the default, so a key pressed on the way never
// cancels a sale.
bool ConfirmaCancelamento(const QString &text, const QString &caption = QStringLiteral("Confirmação"));
