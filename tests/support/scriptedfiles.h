#pragma once

#include <QString>
#include <QStringList>

#include "core/export/filechooser.h"

// Answers the file dialogs from a script and remembers what they suggested.
class ScriptedFileChooser : public FileChooser {
public:
    // The files chosen in turn, by either dialog; an empty one, or none left, cancels.
    QStringList answers;
    QStringList suggested;  // the save dialog's suggested names and the open dialog's folders

    std::optional<QString> saveFileName(const QString &, const QString &suggestion,
                                        const QString &) override {
        return answer(suggestion);
    }
    std::optional<QString> openFileName(const QString &, const QString &folder,
                                        const QString &) override {
        return answer(folder);
    }

private:
    std::optional<QString> answer(const QString &suggestion) {
        suggested << suggestion;
        const QString chosen = answers.isEmpty() ? QString() : answers.takeFirst();
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    }
};
