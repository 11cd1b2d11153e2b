#include "forms/stats/qtfilechooser.h"

#include <QFileDialog>

std::optional<QString> QtFileChooser::saveFileName(const QString &caption, const QString &suggested,
                                                   const QString &filters) {
    const QString path = QFileDialog::getSaveFileName(parent_, caption, suggested, filters);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
