#pragma once

#include <QDate>
#include <QString>
#include <optional>

// What a message box shows: its icon and its buttons.
enum class MessageStyle {
    Error,              // error icon, OK
    Warning,            // warning icon, OK
    Question,           // question icon, Yes and No
    QuestionCancel,     // question icon, Yes, No and Cancel
    QuestionDefaultNo,  // question icon, Yes and No, with No taken by Enter
};

// The button that closed a message box.
enum class Answer { Ok, Yes, No, Cancel };

// A range of whole days, first and last included.
struct DateRange {
    QDate first;
    QDate last;
};

// Message boxes and input boxes. The program shows Qt dialogs; tests script the answers.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box; returns the button pressed.
    virtual Answer messageBox(const QString &text, const QString &caption, MessageStyle style) = 0;
    // A modal input box; nothing when it was cancelled or closed.
    virtual std::optional<QString> inputBox(const QString &caption, const QString &prompt,
                                            const QString &initial, bool masked = false) = 0;
    // A modal box asking for a first and a last day, each with a calendar, starting at the
    // given days; nothing when it was cancelled or closed.
    virtual std::optional<DateRange> dateRangeBox(const QString &caption,
                                                  const DateRange &initial) = 0;
    // A plain modal message with an OK button.
    virtual void showMessage(const QString &text) = 0;
    // The application's report of an error that escaped a handler.
    virtual void showError(const QString &text) = 0;
};
