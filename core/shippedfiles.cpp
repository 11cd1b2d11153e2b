/*
 * Builds paths from the running program's folder by text alone: "/opt/x/bin" leads to
 * "/opt/x/share/", and whether the file exists is left to the caller.
 */
#include "core/shippedfiles.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString shareFile(const QString &relative) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") +
                           relative);
}

}  // namespace

QString shippedTemplatePath() {
    return shareFile(QStringLiteral("bangdan/bangdanprint.bin"));
}

QString shippedGuidePath() {
    return shareFile(QStringLiteral("doc/bangdan/使用说明.md"));
}
