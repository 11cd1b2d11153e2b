#pragma once

#include <QStringList>
#include <optional>

#include "core/dialogs.h"

// Answers every input box with one text, and every message box with OK, keeping what was shown:
// a bench run must fail, not measure, when the program reported something.
class BenchDialogs : public Dialogs {
public:
    QString answer;
    QStringList messages;

    Answer messageBox(const QString &text, const QString &, MessageStyle) override {
        messages.append(text);
        return Answer::Ok;
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &,
                                    bool) override {
        return answer;
    }
    std::optional<DateRange> dateRangeBox(const QString &, const DateRange &) override {
        return std::nullopt;
    }
    void showMessage(const QString &text) override { messages.append(text); }
    void showError(const QString &text) override { messages.append(text); }
};
