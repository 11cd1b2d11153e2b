#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "core/dialogs.h"

// Dialogs that answer from a script and remember what they were asked.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind;  // "message", "input", "dates", "plain", "error"
        QString text;
        QString caption;
        MessageStyle style = MessageStyle::Error;  // of a message box
        bool masked = false;
        QString initial;
    };

    // Answers given in order; an unscripted message box answers Ok (No to a question, Cancel
    // to a question that offers it), an unscripted input box is cancelled.
    std::deque<Answer> buttons;
    std::deque<std::optional<QString>> inputs;
    // Date ranges answered in turn; none left (or nothing) cancels the box.
    std::deque<std::optional<DateRange>> dateRanges;
    std::vector<Shown> shown;

    Answer messageBox(const QString &text, const QString &caption, MessageStyle style) override;
    std::optional<QString> inputBox(const QString &caption, const QString &prompt,
                                    const QString &initial, bool masked) override;
    std::optional<DateRange> dateRangeBox(const QString &caption,
                                          const DateRange &initial) override;
    void showMessage(const QString &text) override;
    void showError(const QString &text) override;

    int count(const QString &kind) const;
    QStringList texts(const QString &kind = {}) const;
    void clear() { shown.clear(); }
};
