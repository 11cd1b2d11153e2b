#include "core/userfolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <optional>

#include "common/error.h"
#include "core/dialogs.h"
#include "core/schema.h"
#include "core/shippedfiles.h"

namespace {

const QString newRegisterCaption = QStringLiteral("新建磅单数据库");

// The operator's password for a new register, typed twice alike; nothing when cancelled.
std::optional<QString> askNewPassword(Dialogs &dialogs) {
    // Runs until both entries match exactly or either prompt is cancelled. An empty password is a
    // value, not a cancel: two empty entries return an empty string, never nullopt.
    for (;;) {
        const std::optional<QString> first = dialogs.inputBox(
            newRegisterCaption, QStringLiteral("请设置操作员的口令（可以不填）："), {}, true);
        if (!first)
            return std::nullopt;
        const std::optional<QString> second =
            dialogs.inputBox(newRegisterCaption, QStringLiteral("请再输入一次口令："), {}, true);
        if (!second)
            return std::nullopt;
        if (*first == *second)
            return first;
        dialogs.messageBox(QStringLiteral("两次输入的口令不一致，请重新输入。"),
                           QStringLiteral("错误"), MessageStyle::Warning);
    }
}

// The database comes before the template: if createDatabase throws, no template is left behind,
// while a failed template copy only warns, since the register itself is already made.
void makeRegister(const QDir &folder, const QString &password, Dialogs &dialogs) {
    if (!QDir().mkpath(folder.path()))
        throw Error(
            QStringLiteral("无法建立文件夹“%1”").arg(QDir::toNativeSeparators(folder.path())));
    createDatabase(folder.filePath(QStringLiteral("database.db")), password);
    const QString templateFile = folder.filePath(TemplateFileName);
    // A template already there is kept. QFile::copy never overwrites, so without this check it
    // would fail and warn for no reason.
    if (QFile::exists(templateFile))
        return;
    QFile shipped(shippedTemplatePath());
    // This is the only attempt: on the next start database.db exists and makeRegister is not
    // called, hence the message says where to put the file by hand.
    if (!shipped.copy(templateFile))
        dialogs.messageBox(
            QStringLiteral("磅单数据库已经建好，但没能复制随程序安装的磅单模板“%1”（%2）。"
                           "打印磅单前，请把模板文件 %3 放到“%4”。")
                .arg(QDir::toNativeSeparators(shipped.fileName()), shipped.errorString(),
                     TemplateFileName, QDir::toNativeSeparators(folder.path())),
            QStringLiteral("提示"), MessageStyle::Warning);
}

}  // namespace

QString userFolderPath() {
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/bangdan"));
}

bool enterUserFolder(Dialogs &dialogs, const QString &stationFile) {
    const QDir folder(userFolderPath());
    const QString databaseFile = folder.filePath(QStringLiteral("database.db"));
    // Tested before the database, so with a station file present a database.db in the folder is
    // neither needed nor offered.
    if (QFile::exists(stationFile)) {
        // The register is on the site's server; the folder only holds this user's files.
        if (!QDir().mkpath(folder.path()))
            throw Error(
                QStringLiteral("无法建立文件夹“%1”").arg(QDir::toNativeSeparators(folder.path())));
    } else if (!QFile::exists(databaseFile)) {
        const Answer answer =
            dialogs.messageBox(QStringLiteral("在“%1”中没有找到磅单数据库 database.db。\n\n"
                                              "是否现在新建一个磅单数据库？")
                                   .arg(QDir::toNativeSeparators(folder.path())),
                               QStringLiteral("提示"), MessageStyle::Question);
        if (answer != Answer::Yes)
            return false;
        const std::optional<QString> password = askNewPassword(dialogs);
        if (!password)
            return false;
        makeRegister(folder, *password, dialogs);
    }
    // The working folder belongs to the whole process, so relative paths must not be opened before
    // this call. Failure throws rather than returning false, which is kept for an operator who
    // declined.
    if (!QDir::setCurrent(folder.path()))
        throw Error(
            QStringLiteral("无法进入文件夹“%1”").arg(QDir::toNativeSeparators(folder.path())));
    return true;
}
