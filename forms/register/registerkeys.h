#pragma once

#include <QKeySequence>
#include <QString>
#include <vector>

#include "forms/common/windowkeys.h"

// The register window's keys, in one place: the window takes its shortcuts, tooltips and menu
// texts from this table, the "帮助 → 快捷键" window lists it, and the tests press each key.
struct RegisterKey {
    const char *command;  // the objectName of the button or menu action the key runs
    QString caption;      // what the key does, as the help window says it
    QKeySequence key;
};

const std::vector<RegisterKey> &registerKeys();

// The key of a button or action by its objectName; empty when it has none.
QKeySequence registerKeyOf(const QString &command);

// The keys of the preview tab, which the register window gives it.
const std::vector<WindowKey> &previewKeys();
