#include "core/softwarecheck.h"

#include <sodium.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "common/error.h"
#include "common/softwareid.h"

namespace softwarecheck {

namespace {

const QString runningImage = QStringLiteral("/proc/self/exe");

}  // namespace

QString fileChecksum(const QString &path) {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取程序文件“%1”：%2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            throw Error(QStringLiteral("无法读取程序文件“%1”：%2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
        if (got == 0)
            break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char *>(block.data()),
                                  quint64(got));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

QString executablePath() {
    if (QFileInfo(runningImage).isSymLink())
        return runningImage;
    return QCoreApplication::applicationFilePath();
}

QString executableChecksum() {
    return fileChecksum(executablePath());
}

QString versionText() {
    return QStringLiteral("%1 %2\n构建：%3\n程序校验码（SHA-256）：%4\n")
        .arg(softwareid::name(), softwareid::version(), softwareid::build(), executableChecksum());
}

}  // namespace softwarecheck
