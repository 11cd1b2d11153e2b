#pragma once

#include <QKeySequence>
#include <QString>
#include <algorithm>
#include <vector>

// One key of a window, as the window's table of keys gives it: the key, what it does as a list
// of keys says it, and the objectName of the button or action it runs. A key without a command
// is one the window's widgets act on themselves (a dialog's Esc); it is listed all the same.
struct WindowKey {
    QKeySequence key;
    QString caption;
    const char *command = nullptr;
};

// The key of a command in a window's table; empty when it has none.
inline QKeySequence windowKeyOf(const std::vector<WindowKey> &keys, const QString &command) {
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const WindowKey &entry) {
        return entry.command && QLatin1String(entry.command) == command;
    });
    return found == keys.end() ? QKeySequence() : found->key;
}

// A control's tooltip: its caption and its key, "保存 (Ctrl+S)".
inline QString withKey(const QString &caption, const QKeySequence &key) {
    if (key.isEmpty())
        return caption;
    return QStringLiteral("%1 (%2)").arg(caption, key.toString(QKeySequence::NativeText));
}
