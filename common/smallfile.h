#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>

#include "common/error.h"

// A setting or template file the program reads whole at start: only a regular file (after its
// symbolic links) of at most `maxBytes` is read. A device (/dev/zero) would fill the memory and
// a named pipe would hold the start until something writes into it.
inline constexpr qint64 smallFileLimit = 1024 * 1024;

// The system's reason for a failed file operation, in Chinese where the operator can act on it.
inline QString systemReason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("磁盘已满");
        case EACCES:
        case EPERM:
            return QStringLiteral("没有权限");
        case EROFS:
            return QStringLiteral("磁盘是只读的");
        default:
            return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Reads the whole file; throws Error naming `what` ("磅站连接文件") and the path otherwise.
inline QByteArray readSmallFile(const QString &path, const QString &what,
                                qint64 maxBytes = smallFileLimit) {
    const QString shown = QDir::toNativeSeparators(path);
    // Not blocking: a named pipe opens at once, and is then refused by its type.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Error(QStringLiteral("无法读取%1“%2”（%3）").arg(what, shown, systemReason(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw Error(QStringLiteral("无法读取%1“%2”（%3）").arg(what, shown, systemReason(errno)));
    if (!S_ISREG(info.st_mode))
        throw Error(
            QStringLiteral(
                "%1“%2”不是普通文件（可能是设备、管道或文件夹），程序不读它，请换成普通文件")
                .arg(what, shown));
    if (info.st_size > maxBytes)
        throw Error(QStringLiteral("%1“%2”太大（%3 字节，最多 %4 字节），请检查是否放错了文件")
                        .arg(what, shown)
                        .arg(qint64(info.st_size))
                        .arg(maxBytes));
    QByteArray content;
    // One byte beyond the limit tells a file that grew since it was looked at.
    content.resize(qsizetype(maxBytes) + 1);
    qsizetype read = 0;
    while (read < content.size()) {
        const ssize_t got = ::read(fd, content.data() + read, std::size_t(content.size() - read));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Error(
                QStringLiteral("无法读取%1“%2”（%3）").arg(what, shown, systemReason(errno)));
        if (got == 0)
            break;
        read += got;
    }
    if (read > maxBytes)
        throw Error(QStringLiteral("%1“%2”太大（超过 %3 字节），请检查是否放错了文件")
                        .arg(what, shown)
                        .arg(maxBytes));
    content.resize(read);
    return content;
}
