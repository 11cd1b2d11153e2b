#pragma once

#include <QString>
#include <optional>

// Message boxes and input boxes. The program shows Qt dialogs; tests script the answers.
class Dialogs {
public:
    // Message box styles, as the numbers the program has always used.
    static constexpr int ErrorStyle = 16;           // error icon, OK
    static constexpr int QuestionCancelStyle = 35;  // question icon, Yes, No and Cancel
    static constexpr int QuestionStyle = 36;        // question icon, Yes and No
    static constexpr int WarningStyle = 48;         // warning icon, OK
    static constexpr int Ok = 1;
    static constexpr int Cancel = 2;
    static constexpr int Yes = 6;
    static constexpr int No = 7;

    virtual ~Dialogs() = default;

    // A modal message box; returns the button pressed (Ok, Yes, No or Cancel).
    virtual int messageBox(const QString &text, const QString &caption, int style) = 0;
    // A modal input box; nothing when it was cancelled or closed.
    virtual std::optional<QString> inputBox(const QString &caption, const QString &prompt,
                                            const QString &initial, bool masked = false) = 0;
    // A plain modal message with an OK button.
    virtual void showMessage(const QString &text) = 0;
    // The application's report of an error that escaped a handler.
    virtual void showError(const QString &text) = 0;
};
