#pragma once

#include <QPointer>
#include <QWidget>

#include "core/dialogs.h"

class QLineEdit;

// Makes `edit` a password field that shows "*" for each character, whatever the style's own
// mask character is.
void showAsterisks(QLineEdit *edit);

// Message and input boxes shown as Qt dialogs, modal over the active window.
class QtDialogs : public Dialogs {
public:
    Answer messageBox(const QString &text, const QString &caption, MessageStyle style) override;
    std::optional<QString> inputBox(const QString &caption, const QString &prompt,
                                    const QString &initial, bool masked) override;
    std::optional<DateRange> dateRangeBox(const QString &caption,
                                          const DateRange &initial) override;
    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
};
