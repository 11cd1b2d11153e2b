#pragma once

#include <exception>
#include <functional>

#include "common/error.h"
#include "core/dialogs.h"

// The application's default error report: an error that escapes an event handler is shown
// with its text, the handler is abandoned and the program carries on.
template <typename Handler>
bool runHandler(Dialogs &dialogs, Handler &&handler) {
    try {
        handler();
        return true;
    } catch (const Error &error) {
        dialogs.showError(error.text());
    } catch (const std::exception &error) {
        dialogs.showError(QString::fromUtf8(error.what()));
    }
    return false;
}

// A guarded data step: its error is shown in a message box under "错误" with the given style.
template <typename Step>
bool runGuarded(Dialogs &dialogs, MessageStyle style, Step &&step) {
    try {
        step();
        return true;
    } catch (const Error &error) {
        dialogs.messageBox(error.text(), QStringLiteral("错误"), style);
    } catch (const std::exception &error) {
        dialogs.messageBox(QString::fromUtf8(error.what()), QStringLiteral("错误"), style);
    }
    return false;
}
