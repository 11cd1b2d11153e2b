#include "core/partialfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

PartialLock::PartialLock(const QString &path)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0)
        ::flock(fd_, LOCK_EX);
}

PartialLock::~PartialLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

bool isPartial(const QString &name, const QList<QRegularExpression> &earlier) {
    if (name.startsWith(partialPrefix))
        return true;
    for (const QRegularExpression &pattern : earlier)
        if (pattern.match(name).hasMatch())
            return true;
    return false;
}

}  // namespace

int removePartialFiles(const QString &folder, const QStringList &earlierNames) {
    QList<QRegularExpression> earlier;
    for (const QString &pattern : earlierNames)
        earlier << QRegularExpression(pattern);
    const QDir dir(folder);
    const QString journal = QStringLiteral("-journal");
    int removed = 0;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.endsWith(journal) || !isPartial(name, earlier))
            continue;
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A file still being written is locked by its writer.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && QFile::remove(path)) {
            QFile::remove(path + journal);
            ++removed;
        }
        ::close(fd);
    }
    for (const QString &name : names) {
        if (name.endsWith(journal) && isPartial(name.chopped(journal.size()), earlier) &&
            !dir.exists(name.chopped(journal.size())))
            QFile::remove(dir.filePath(name));
    }
    return removed;
}

int removeLeftoverPartialFiles(const QString &databasePath) {
    const QDir folder = QFileInfo(databasePath).absoluteDir();
    // Earlier versions wrote a workbook as ".<name>.xlsx.XXXXXX" and a copy as
    // ".database….db.XXXXXX", without a lock.
    int removed =
        removePartialFiles(folder.path(), {QStringLiteral("^\\..+\\.xlsx\\.[A-Za-z0-9]{6}$")});
    const QString backups = folder.filePath(QStringLiteral("backup"));
    if (QFileInfo(backups).isDir())
        removed +=
            removePartialFiles(backups, {QStringLiteral("^\\.database[^/]*\\.db\\.[A-Za-z0-9]{6}$"),
                                         QStringLiteral("^\\..+\\.xlsx\\.[A-Za-z0-9]{6}$")});
    return removed;
}
