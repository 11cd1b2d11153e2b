/*
 * Asks for file names with QFileDialog's static functions, which block until the user decides, and
 * turns the empty path they return on cancelling into nullopt.
 */
#include "forms/stats/qtfilechooser.h"

#include <QFileDialog>

namespace {

// The dialog's answer: nothing when it was cancelled.
std::optional<QString> chosen(const QString &path) {
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

}  // namespace

std::optional<QString> QtFileChooser::saveFileName(const QString &caption, const QString &suggested,
                                                   const QString &filters) {
    // Qt itself asks before an existing file is chosen for overwriting.
    return chosen(QFileDialog::getSaveFileName(parent_, caption, suggested, filters));
}

std::optional<QString> QtFileChooser::openFileName(const QString &caption, const QString &folder,
                                                   const QString &filters) {
    return chosen(QFileDialog::getOpenFileName(parent_, caption, folder, filters));
}
