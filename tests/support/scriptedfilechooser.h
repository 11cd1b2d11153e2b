#pragma once

#include <QStringList>

#include "core/export/filechooser.h"

// A file chooser that answers from a script and remembers the names it suggested.
class ScriptedFileChooser : public FileChooser {
public:
    // The files chosen in turn; an empty one, or none left, cancels the dialog.
    QStringList answers;
    QStringList suggested;

    std::optional<QString> saveFileName(const QString &, const QString &suggestion,
                                        const QString &) override {
        suggested << suggestion;
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (answer.isEmpty())
            return std::nullopt;
        return answer;
    }
};
