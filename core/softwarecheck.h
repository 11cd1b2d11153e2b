#pragma once

#include <QString>

// The checksum that identifies the program's executable beside its name, version and build
// (common/softwareid.h): what --version prints and 帮助 → 关于 shows, so that an inspector can
// compare the program that runs with the one that was approved.
namespace softwarecheck {

// The lowercase hex SHA-256 of the file's bytes. Throws Error when it cannot be read.
QString fileChecksum(const QString &path);

// The file the running process was started from. On Linux the kernel's own link to it, which
// still reads the program that runs after an upgrade replaced the file on disk.
QString executablePath();

// fileChecksum(executablePath()), computed on every call: the file is read each time.
QString executableChecksum();

// What `bangdan --version` prints: name and version, build, checksum, one a line.
QString versionText();

}  // namespace softwarecheck
