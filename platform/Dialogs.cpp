#include "platform/Dialogs.h"
#include "platform/Log.h"

#include <QDebug>

namespace {
// Without a user interface (tools, the set-up command): messages go to the log, questions are
// answered negatively so that nothing is done on a guess.
class HeadlessDialogs : public DialogService
{
public:
    DlgResult messageBox(DlgKind, const QString &caption, const QString &text, DlgButtons buttons) override
    {
        qWarning().noquote() << caption << ":" << text;
        switch (buttons) {
        case DlgButtons::Ok:
            return DlgResult::Ok;
        case DlgButtons::YesNo:
        case DlgButtons::YesNoDefaultNo:
            return DlgResult::No;
        default:
            return DlgResult::Cancel;
        }
    }
    bool inputQuery(const QString &caption, const QString &prompt, QString &, bool) override
    {
        qWarning().noquote() << caption << ":" << prompt << "(no input without a user interface)";
        return false;
    }
};

HeadlessDialogs &headless()
{
    static HeadlessDialogs h;
    return h;
}

DialogService *&currentService()
{
    static DialogService *s = nullptr;
    return s;
}
} // namespace

DialogService &DialogService::current()
{
    DialogService *s = currentService();
    return s ? *s : headless();
}

void DialogService::setCurrent(DialogService *service) { currentService() = service; }

namespace {
// Every box the operator sees goes to the support log too: errors as errors, the refusals
// (warnings, plain messages) as warnings, questions with the answer given.
DlgResult mostra(DlgKind kind, const QString &caption, const QString &text, DlgButtons buttons)
{
    // Written before the box shows: a run that ends while it is up still leaves the line.
    switch (kind) {
    case DlgKind::Error: Log::erro(caption, text); break;
    case DlgKind::Warning:
    case DlgKind::Plain: Log::aviso(caption, text); break;
    case DlgKind::Information: Log::info(caption, text); break;
    case DlgKind::Confirmation: break;
    }
    const DlgResult r = DialogService::current().messageBox(kind, caption, text, buttons);
    if (kind == DlgKind::Confirmation)
        Log::info(caption, text + (r == DlgResult::Yes ? QStringLiteral(" -> Sim") : QStringLiteral(" -> Não")));
    return r;
}
} // namespace

void ShowMessage(const QString &text)
{
    mostra(DlgKind::Plain, applicationTitle(), text, DlgButtons::Ok);
}

void ShowInformation(const QString &text, const QString &caption)
{
    mostra(DlgKind::Information, caption, text, DlgButtons::Ok);
}

void ShowWarning(const QString &text, const QString &caption)
{
    mostra(DlgKind::Warning, caption, text, DlgButtons::Ok);
}

void ShowError(const QString &text, const QString &caption)
{
    mostra(DlgKind::Error, caption, text, DlgButtons::Ok);
}

bool AskYesNo(const QString &text, const QString &caption)
{
    return mostra(DlgKind::Confirmation, caption, text, DlgButtons::YesNo) == DlgResult::Yes;
}

QString InputBox(const QString &caption, const QString &prompt, const QString &def)
{
    QString v = def;
    return DialogService::current().inputQuery(caption, prompt, v, false) ? v : def;
}

bool InputQuery(const QString &caption, const QString &prompt, QString &value, bool password)
{
    return DialogService::current().inputQuery(caption, prompt, value, password);
}

bool ConfirmaMensagem(const QString &text) { return AskYesNo(text, QStringLiteral("Confirmação")); }

bool ConfirmaCancelamento(const QString &text, const QString &caption)
{
    return mostra(DlgKind::Confirmation, caption, text, DlgButtons::YesNoDefaultNo) == DlgResult::Yes;
}
