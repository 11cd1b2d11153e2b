#pragma once

#include <QPushButton>
#include <QtTest>

#include "forms/scale/weighingdialog.h"
#include "ptypair.h"
#include "scalescript.h"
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

// On scripted time, for a dialog reading already: the indicator sends `frames` in turn, each
// taken by the reader before the clock moves on by a tenth of a second, and "确认" is pressed
// once it may be pressed, until the dialog has closed.
inline bool confirmOnScript(WeighingDialog &dialog, ScaleScript &script, QList<QByteArray> frames) {
    QPushButton *confirm = child<QPushButton>(dialog, "Button2");
    qsizetype next = 0;
    return script.until([&] { return !dialog.isVisible(); },
                        [&] {
                            script.write(frames[next++ % frames.size()]);
                            script.advance(100);
                            // The last thing in a step: pressed, the dialog lets its reader go.
                            if (confirm->isEnabled())
                                confirm->click();
                        });
}

// Presses "读取" in an open weighing dialog whose reader reads `clock`, and confirms the weight
// the indicator on `pty` sends, as above.
inline bool confirmFromScale(WeighingDialog &dialog, PtyPair &pty, QList<QByteArray> frames,
                             ScriptedClock &clock) {
    child<QPushButton>(dialog, "Button1")->click();
    if (!dialog.reader())
        return false;
    ScaleScript script(clock);
    script.follow(*dialog.reader(), pty);
    return confirmOnScript(dialog, script, std::move(frames));
}
