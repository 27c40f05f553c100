#pragma once
// Test double of the dialogs service: records every box, answers questions and input boxes
// from queues, and fails the running test on a question nobody scripted. Header-only so that it
// links only into test binaries (it reports through GoogleTest).
#include "platform/Dialogs.h"

#include <QString>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

class ScriptedDialogs : public DialogService
{
public:
    struct Shown
    {
        DlgKind kind;
        QString caption;
        QString text;
        DlgButtons buttons;
        bool input = false;      // an input box (text = prompt)
        bool password = false;
    };

    // Installs itself for its lifetime and puts back the previous service afterwards.
    ScriptedDialogs() : m_previous(&DialogService::current()) { DialogService::setCurrent(this); }
    ~ScriptedDialogs() override
    {
        DialogService::setCurrent(m_previous);
        if (m_checkLeftovers && (!m_answers.empty() || !m_inputs.empty()))
            ADD_FAILURE() << "scripted dialog answers left unused: " << m_answers.size() << " answers, "
                          << m_inputs.size() << " inputs";
    }
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    // Next answer to a box with more than an OK button.
    ScriptedDialogs &answer(DlgResult r) { m_answers.push_back(r); return *this; }
    ScriptedDialogs &answerYes() { return answer(DlgResult::Yes); }
    ScriptedDialogs &answerNo() { return answer(DlgResult::No); }
    // Next input box: confirmed with this text, or cancelled.
    ScriptedDialogs &input(const QString &text) { m_inputs.push_back(text); return *this; }
    ScriptedDialogs &cancelInput() { m_inputs.push_back(std::nullopt); return *this; }
    // Called with each box as it is shown (to look at the state of a form at that moment).
    std::function<void(const Shown &)> OnShow;
    // Unused answers are a failure at destruction unless turned off.
    void allowLeftovers() { m_checkLeftovers = false; }

    const std::vector<Shown> &shown() const { return m_shown; }
    int count() const { return int(m_shown.size()); }
    const Shown &last() const { return m_shown.back(); }
    // Texts of every box, in order (a stable reference: begin() and end() of one list).
    const std::vector<QString> &texts() const { return m_texts; }
    void clear()
    {
        m_shown.clear();
        m_texts.clear();
    }

    DlgResult messageBox(DlgKind kind, const QString &caption, const QString &text, DlgButtons buttons) override
    {
        m_shown.push_back({kind, caption, text, buttons});
        m_texts.push_back(text);
        if (OnShow)
            OnShow(m_shown.back());
        if (buttons == DlgButtons::Ok)
            return DlgResult::Ok;
        if (m_answers.empty()) {
            ADD_FAILURE() << "unexpected question: [" << caption.toStdString() << "] " << text.toStdString();
            return buttons == DlgButtons::YesNo || buttons == DlgButtons::YesNoDefaultNo ? DlgResult::No
                                                                                        : DlgResult::Cancel;
        }
        DlgResult r = m_answers.front();
        m_answers.pop_front();
        return r;
    }

    bool inputQuery(const QString &caption, const QString &prompt, QString &value, bool password) override
    {
        m_shown.push_back({DlgKind::Plain, caption, prompt, DlgButtons::OkCancel, true, password});
        m_texts.push_back(prompt);
        if (OnShow)
            OnShow(m_shown.back());
        if (m_inputs.empty()) {
            ADD_FAILURE() << "unexpected input box: [" << caption.toStdString() << "] " << prompt.toStdString();
            return false;
        }
        auto r = m_inputs.front();
        m_inputs.pop_front();
        if (!r)
            return false;
        value = *r;
        return true;
    }

private:
    DialogService *m_previous;
    std::vector<Shown> m_shown;
    std::vector<QString> m_texts;
    std::deque<DlgResult> m_answers;
    std::deque<std::optional<QString>> m_inputs;
    bool m_checkLeftovers = true;
};
