#pragma once

#include <QPushButton>
#include <QtTest>

#include "forms/scale/weighingdialog.h"
#include "ptypair.h"
#include "widgets.h"

// Presses "读取" in an open weighing dialog, lets the indicator on `pty` send `frames` in turn
// ten times a second, and presses "确认" once it may be pressed, until the dialog has closed
// ("确认" looks at the reading again when pressed: on a loaded machine it may refuse once).
// False when the dialog never took the weight.
inline bool confirmFromScale(WeighingDialog &dialog, PtyPair &pty, QList<QByteArray> frames) {
    QPushButton *confirm = child<QPushButton>(dialog, "Button2");
    child<QPushButton>(dialog, "Button1")->click();
    FrameSender indicator(pty, std::move(frames));
    const auto pressed = [&] {
        if (confirm->isEnabled())
            confirm->click();
        return !dialog.isVisible();
    };
    // Generous: the machines that run the tests are loaded.
    return QTest::qWaitFor(pressed, 30000);
}
