#include "core/backup/backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <filesystem>

#include "common/smallfile.h"
#include "core/backup/schemacheck.h"
#include "core/partialfiles.h"
#include "core/record/recordformat.h"
#include "core/shippedfiles.h"
#include "data/backup.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/sqlitefile.h"

namespace {

const QString backupFolderName = QStringLiteral("backup");
const QRegularExpression automaticName(QStringLiteral("^database-auto-(\\d{8}-\\d{6})\\.db$"));
const QString headSuffix = QStringLiteral(".head");
// Copies being written carry the partial name until they are whole; one left by a copy that was
// cut off (a killed program, a power cut) is removed by the next copy into its folder.
// The hidden names that earlier versions wrote their copies under.
const QString earlierPartialName = QStringLiteral("^\\.database[^/]*\\.db\\.[A-Za-z0-9]{6}$");

QString stamp(const QDateTime &now) {
    return now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString backupFolderOf(const QString &databasePath) {
    return QFileInfo(databasePath).absoluteDir().filePath(backupFolderName);
}

// A file that is removed, with the journal the engine may have left beside it (and, for a
// copy, its companion file), when this goes out of scope unless it was kept.
struct TemporaryPath {
    QString path;
    bool withHead = false;
    ~TemporaryPath() {
        if (path.isEmpty())
            return;
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        if (withHead)
            QFile::remove(headFilePath(path));
    }
};

// Makes a rename in the folder durable.
void syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The data layer's failures as the backup's own, with their kind and code.
template <typename Work>
auto backupErrors(Work &&work) -> decltype(work()) {
    try {
        return work();
    } catch (const BackupError &) {
        throw;
    } catch (const DatabaseError &error) {
        throw BackupError(error.text(), error.kind(), error.engineCode());
    }
}

// Copies every page of the source's main database into the destination's.
void copyPages(SqliteFile &source, SqliteFile &destination, const QString &failureText,
               Backup::Steps steps) {
    try {
        Backup backup(destination, source);
        backup.run(steps);
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::Full)
            throw BackupError(
                QStringLiteral("%1：磁盘空间不足（%2）").arg(failureText, error.text()),
                error.kind(), error.engineCode());
        if (error.isBusy())
            throw BackupError(QStringLiteral("%1：数据库被其他程序占用，请稍后再试（%2）")
                                  .arg(failureText, error.text()),
                              error.kind(), error.engineCode());
        throw BackupError(QStringLiteral("%1（%2）").arg(failureText, error.text()), error.kind(),
                          error.engineCode());
    }
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// The chain head the file holds: the newest row of its record, read as chainhead::read reads
// a register. Empty without a record or its table (a copy from before the record).
ChainHead headOfFile(SqliteFile &file) {
    ChainHead head;
    SqliteRows table(file, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    table.bind(1, recordformat::table);
    if (!table.next() || table.integer(0) == 0)
        return head;
    SqliteRows newest(file, "SELECT 序号, 哈希 FROM jilu ORDER BY 序号 DESC LIMIT 1");
    if (newest.next()) {
        head.sequence = newest.integer(0);
        head.hash = newest.text(1);
    }
    return head;
}

// A new file in `folder` under the partial name for `target`, readable by its owner only and
// locked while it is written; the caller keeps or removes it.
QString reservePartial(const QString &folder, const QString &target,
                       std::unique_ptr<PartialLock> &writing) {
    QTemporaryFile reserve(folder + u'/' + partialPrefix + target + QStringLiteral(".XXXXXX"));
    reserve.setAutoRemove(false);
    if (!reserve.open())
        throw BackupError(QStringLiteral("无法写入备份文件夹“%1”：%2")
                              .arg(native(folder), reserve.errorString()));
    writing = std::make_unique<PartialLock>(reserve.fileName());
    return reserve.fileName();
}

// Writes the head into a partial file beside the copy, synced, to be renamed into place
// after the copy.
void writeHeadPartial(const QString &path, const ChainHead &head, const QString &failureText) {
    QFile file(path);
    const QByteArray line = head.text().toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(line) != line.size() ||
        !file.flush() || ::fsync(file.handle()) != 0)
        throw BackupError(
            QStringLiteral("%1：无法写入链头文件（%2）").arg(failureText, file.errorString()));
}

// Renames a whole file into place.
void putInPlace(const QString &from, const QString &to, const QString &failureText) {
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(),
                            QFile::encodeName(to).toStdString(), error);
    if (error)
        throw BackupError(
            QStringLiteral("%1：无法写入“%2”（%3）")
                .arg(failureText, native(to), QString::fromLocal8Bit(error.message())));
}

// Removes the copies that were cut off while being written into `folder`; `earlierNames` also
// takes the names earlier versions used, in the program's own folder of copies.
int removePartialCopies(const QString &folder, bool earlierNames) {
    return removePartialFiles(folder,
                              earlierNames ? QStringList{earlierPartialName} : QStringList{});
}

}  // namespace

namespace {

// The work of the public calls, whose failures of the data layer they give as BackupError.
BackupResult backupCopy(const QString &databasePath, const QString &target,
                        const BackupOptions &options);
BackupCheck checkFile(const QString &path, const CheckProgress &keepGoing);
RestoreResult restoreFile(const QString &backupPath, const BackupCheck &checked,
                          const QString &databasePath, const QDateTime &now);

// A register on a server has no file on this PC: the server's own backups keep it.
void refuseServer(const QString &databasePath) {
    if (isServerDatabase(databasePath))
        throw BackupError(
            QStringLiteral("磅单保存在服务器上，本机没有可以备份或恢复的数据库文件。"
                           "服务器上的数据由服务器的备份保存，请联系管理服务器的人。"));
}

}  // namespace

QString headFilePath(const QString &copyPath) {
    return copyPath + headSuffix;
}

QString defaultBackupPath(const QString &databasePath, const QDateTime &now) {
    return QDir(backupFolderOf(databasePath))
        .filePath(QStringLiteral("database-%1.db").arg(stamp(now)));
}

BackupResult backupDatabase(const QString &databasePath, const QString &target,
                            const BackupOptions &options) {
    return backupErrors([&] { return backupCopy(databasePath, target, options); });
}

namespace {

BackupResult backupCopy(const QString &databasePath, const QString &target,
                        const BackupOptions &options) {
    refuseServer(databasePath);
    if (!QFileInfo(databasePath).isFile())
        throw BackupError(QStringLiteral("找不到数据库文件“%1”").arg(native(databasePath)));
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() &&
        targetInfo.canonicalFilePath() == QFileInfo(databasePath).canonicalFilePath())
        throw BackupError(QStringLiteral("不能备份到数据库文件本身，请另选文件"));
    // The ticket template beside the database is no backup's place either: a copy over it
    // would leave the register without its printed ticket.
    const QFileInfo templateInfo(QFileInfo(databasePath).absoluteDir().filePath(TemplateFileName));
    if (targetInfo.exists() && templateInfo.exists() &&
        targetInfo.canonicalFilePath() == templateInfo.canonicalFilePath())
        throw BackupError(
            QStringLiteral("不能备份到磅单模板文件 %1，请另选文件").arg(TemplateFileName));
    const QString folder = targetInfo.absolutePath();
    if (!QDir().mkpath(folder))
        throw BackupError(QStringLiteral("无法创建备份文件夹“%1”").arg(native(folder)));

    // A name of its own in the target's folder, so that the rename at the end puts the whole
    // copy in place in one step. It stays readable by its owner only: it holds the passwords.
    removePartialCopies(folder, false);
    TemporaryPath temporary;
    std::unique_ptr<PartialLock> writing;
    temporary.path = reservePartial(folder, targetInfo.fileName(), writing);

    const QString failureText = QStringLiteral("备份未完成");
    BackupResult result{targetInfo.absoluteFilePath(), false, {}};
    {
        // A connection of its own reads only what is committed; the program's connection would
        // hand over the pages its open transaction has changed.
        SqliteFile source(databasePath, SqliteFile::Access::ReadWrite);
        source.execute("PRAGMA query_only=1");
        SqliteFile destination(temporary.path, SqliteFile::Access::ReadWrite);
        if (options.maxPages > 0)
            destination.execute(
                QByteArray("PRAGMA max_page_count=" + QByteArray::number(options.maxPages))
                    .constData());
        copyPages(source, destination, failureText, Backup::Steps::Many);
        // The copy's own head, not the live file's: the live file may have moved on since.
        result.head = headOfFile(destination);
        destination.close(failureText);
    }

    // The companion is whole before the copy takes its name: only a rename stands between the
    // copy in place and the head it was written with beside it.
    const QString headPath = headFilePath(result.path);
    TemporaryPath headTemporary;
    std::unique_ptr<PartialLock> writingHead;
    if (!result.head.isEmpty()) {
        headTemporary.path =
            reservePartial(folder, targetInfo.fileName() + headSuffix, writingHead);
        writeHeadPartial(headTemporary.path, result.head, failureText);
    }
    putInPlace(temporary.path, result.path, failureText);
    temporary.path.clear();
    if (result.head.isEmpty()) {
        // A companion of an earlier file of that name would name a head this copy lacks.
        QFile::remove(headPath);
    } else {
        // Nothing is left behind on a failure, the copy in place included: a copy without its
        // companion would pass for one of a register without a record.
        TemporaryPath placedCopy{result.path, false};
        putInPlace(headTemporary.path, headPath, failureText);
        placedCopy.path.clear();
        headTemporary.path.clear();
    }
    syncFolder(folder);
    return result;
}

}  // namespace

BackupResult backupDatabase(const Transaction &program, const QString &target,
                            const BackupOptions &options) {
    BackupResult result = backupDatabase(program.connection().databaseName(), target, options);
    result.uncommittedChanges = program.hasUncommittedChanges();
    return result;
}

namespace {

struct AutomaticCopy {
    QString name;
    QDateTime made;  // the time in its name
};

// The automatic copies of the folder, newest first by the time in their names.
std::vector<AutomaticCopy> automaticCopies(const QDir &folder) {
    std::vector<AutomaticCopy> copies;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = automaticName.match(name);
        const QDateTime made =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        if (match.hasMatch() && made.isValid())
            copies.push_back({name, made});
    }
    std::sort(copies.begin(), copies.end(), [](const AutomaticCopy &a, const AutomaticCopy &b) {
        return a.made != b.made ? a.made > b.made : a.name > b.name;
    });
    return copies;
}

// Keeps the copy just made and the newest automaticBackupsKept − 1 before it. A copy dated
// after the computer's clock is never deleted: the clock may be the wrong one. It is named in
// the result's warning instead.
void keepNewest(const QDir &folder, const QString &made, const QDateTime &now,
                DailyBackupResult &result) {
    int kept = 1;
    QStringList ahead;
    for (const AutomaticCopy &copy : automaticCopies(folder)) {
        if (copy.name == made)
            continue;
        if (copy.made > now) {
            ahead << copy.name;
        } else if (kept < automaticBackupsKept) {
            ++kept;
        } else if (QFile::remove(folder.filePath(copy.name))) {
            QFile::remove(headFilePath(folder.filePath(copy.name)));
            ++result.removed;
        }
    }
    // A companion whose copy was deleted by hand pins nothing any more.
    for (const QString &name : folder.entryList({QStringLiteral("database-auto-*.db.head")},
                                                QDir::Files | QDir::Hidden)) {
        const QString copy = name.chopped(headSuffix.size());
        if (automaticName.match(copy).hasMatch() && !folder.exists(copy))
            QFile::remove(folder.filePath(name));
    }
    if (!ahead.isEmpty())
        result.warning =
            QStringLiteral(
                "备份文件夹中有 %1 份自动备份的时间晚于本机现在的时间（%2），"
                "请检查电脑的日期和时间。这些备份没有删除，最晚的一份是“%3”。")
                .arg(ahead.size())
                .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), ahead.first());
}

}  // namespace

DailyBackupResult runDailyBackup(const QString &databasePath, const QDateTime &now) {
    DailyBackupResult result;
    try {
        const QDir folder(backupFolderOf(databasePath));
        // Copies cut off on an earlier day are removed even when today's is made already.
        if (folder.exists())
            removePartialCopies(folder.path(), true);
        for (const AutomaticCopy &copy : automaticCopies(folder)) {
            if (copy.made.date() == now.date()) {
                result.status = DailyBackupResult::Status::AlreadyToday;
                result.path = folder.filePath(copy.name);
                return result;
            }
        }
        const QString name = QStringLiteral("database-auto-%1.db").arg(stamp(now));
        result.path = backupDatabase(databasePath, folder.filePath(name)).path;
        result.status = DailyBackupResult::Status::Made;
        keepNewest(folder, name, now, result);
    } catch (const Error &error) {
        result.status = DailyBackupResult::Status::Failed;
        result.message = QStringLiteral("自动备份失败：%1").arg(error.text());
    } catch (const std::exception &error) {
        result.status = DailyBackupResult::Status::Failed;
        result.message =
            QStringLiteral("自动备份失败：%1").arg(QString::fromLocal8Bit(error.what()));
    }
    return result;
}

BackupCheck checkBackup(const QString &path, const CheckProgress &keepGoing) {
    return backupErrors([&] { return checkFile(path, keepGoing); });
}

namespace {

// The head in the companion file beside `path`, when there is one; an empty head when it
// cannot be read as one (a companion is never written without a head).
std::optional<ChainHead> companionHeadOf(const QString &path) {
    const QString companion = headFilePath(path);
    if (!QFileInfo::exists(companion))
        return std::nullopt;
    ChainHead head;
    try {
        const QString text =
            QString::fromUtf8(readSmallFile(companion, QStringLiteral("链头文件"), 4096));
        if (!recordformat::readHeadText(text.trimmed(), &head.sequence, &head.hash))
            head = {};
    } catch (const Error &) {
        head = {};
    }
    return head;
}

BackupCheck checkFile(const QString &path, const CheckProgress &keepGoing) {
    const QString name = native(path);
    QFile file(path);
    if (!QFileInfo(path).isFile())
        throw BackupError(QStringLiteral("找不到文件“%1”").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw BackupError(QStringLiteral("无法读取“%1”：%2").arg(name, file.errorString()));
    const QByteArray header = file.read(100);
    const qint64 size = file.size();
    file.close();
    const QString notDatabase =
        QStringLiteral("“%1”不是 SQLite 数据库文件，不能用来恢复").arg(name);
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        throw BackupError(notDatabase);

    // The header's page count holds when the file was last written by a version that kept it
    // (its "valid for" number equals the change counter).
    const auto word = [&](int offset) {
        return qFromBigEndian<quint32>(header.constData() + offset);
    };
    const quint32 pageSizeField = qFromBigEndian<quint16>(header.constData() + 16);
    const qint64 pageSize = pageSizeField == 1 ? 65536 : pageSizeField;
    const quint32 pageCount = word(28);
    if (pageCount > 0 && word(92) == word(24) && size < pageSize * pageCount)
        throw BackupError(
            QStringLiteral("“%1”不完整（文件被截断：%2 字节，应为 %3 字节），不能用来恢复")
                .arg(name)
                .arg(size)
                .arg(pageSize * pageCount));

    try {
        SqliteFile db(path, SqliteFile::Access::ReadOnly);
        if (keepGoing)
            db.setProgress(keepGoing);
        const QStringList problems = integrityCheck(db);
        if (problems != QStringList{QStringLiteral("ok")})
            throw BackupError(QStringLiteral("“%1”已损坏（完整性检查：%2），不能用来恢复")
                                  .arg(name, problems.mid(0, 3).join(QStringLiteral("；"))));
        backupfile::requireProgramSchema(db, name);
        SqliteRows tickets(db, "SELECT count(*), max(票号) FROM bangdan");
        tickets.next();
        BackupCheck result;
        result.fileSize = size;
        result.fileModified = QFileInfo(path).lastModified();
        result.ticketCount = tickets.integer(0);
        result.newestTicket = tickets.text(1);
        result.newestDate = QDateTime::fromString(result.newestTicket.left(17),
                                                  QStringLiteral("yyyyMMddHHmmsszzz"));
        result.head = headOfFile(db);
        result.companionHead = companionHeadOf(path);
        return result;
    } catch (const DatabaseError &error) {
        if (error.kind() == DatabaseError::Kind::Interrupted)
            throw BackupCancelled(QStringLiteral("已取消检查“%1”，数据库未改变").arg(name),
                                  error.kind(), error.engineCode());
        if (error.kind() == DatabaseError::Kind::NotADatabase)
            throw BackupError(notDatabase, error.kind(), error.engineCode());
        if (error.kind() == DatabaseError::Kind::Corrupt)
            throw BackupError(
                QStringLiteral("“%1”已损坏（%2），不能用来恢复").arg(name, error.text()),
                error.kind(), error.engineCode());
        throw;
    }
}

}  // namespace

namespace {

// The journal mode a file keeps between openings: "wal", or the rollback journal's "delete".
QString persistentJournalMode(SqliteFile &db) {
    SqliteRows mode(db, "PRAGMA journal_mode");
    return mode.next() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("wal")
               : QStringLiteral("delete");
}

QString journalModeOf(const QString &databasePath) {
    try {
        SqliteFile db(databasePath, SqliteFile::Access::ReadOnly);
        return persistentJournalMode(db);
    } catch (const DatabaseError &) {
        return QStringLiteral("delete");
    }
}

// A backup taken of a file in WAL mode carries that mode in its header; the live file keeps
// its own. The contents are restored already: a file left in the other mode still works, so
// this is done as far as it can be.
void keepJournalMode(const QString &databasePath, const QString &mode) noexcept {
    try {
        SqliteFile db(databasePath, SqliteFile::Access::ReadWrite);
        if (persistentJournalMode(db) != mode)
            db.execute("PRAGMA journal_mode=" + mode.toLatin1());
        db.close(QString());
    } catch (const DatabaseError &) {
        // Opened next in the mode the backup had.
    }
}

}  // namespace

RestoreResult restoreDatabase(const QString &backupPath, const QString &databasePath,
                              const QDateTime &now) {
    refuseServer(databasePath);
    return restoreDatabase(backupPath, checkBackup(backupPath), databasePath, now);
}

RestoreResult restoreDatabase(const QString &backupPath, const BackupCheck &checked,
                              const QString &databasePath, const QDateTime &now) {
    return backupErrors([&] { return restoreFile(backupPath, checked, databasePath, now); });
}

namespace {

RestoreResult restoreFile(const QString &backupPath, const BackupCheck &checked,
                          const QString &databasePath, const QDateTime &now) {
    refuseServer(databasePath);
    RestoreResult result;
    // Checked once; again only when the file changed since.
    const QFileInfo backupInfo(backupPath);
    result.restored =
        backupInfo.size() == checked.fileSize && backupInfo.lastModified() == checked.fileModified
            ? checked
            : checkBackup(backupPath);
    if (backupInfo.canonicalFilePath() == QFileInfo(databasePath).canonicalFilePath())
        throw BackupError(QStringLiteral("所选文件就是正在使用的数据库，不能用来恢复"));

    // The copy of the file as it was goes again when the restore fails, unless the file's own
    // bytes were already given up for it.
    TemporaryPath previousCopy;
    QString journalMode = QStringLiteral("delete");
    if (QFileInfo(databasePath).isFile()) {
        const QString previous =
            QDir(backupFolderOf(databasePath))
                .filePath(QStringLiteral("database-before-restore-%1.db").arg(stamp(now)));
        previousCopy.withHead = true;
        try {
            result.previousCopy = backupDatabase(databasePath, previous).path;
            previousCopy.path = result.previousCopy;
            journalMode = journalModeOf(databasePath);
        } catch (const BackupError &error) {
            // A damaged database is what a restore is for: keep its bytes as they are.
            if (error.kind() != DatabaseError::Kind::Corrupt &&
                error.kind() != DatabaseError::Kind::NotADatabase)
                throw BackupError(
                    QStringLiteral("无法先备份当前数据库，未恢复：%1").arg(error.text()),
                    error.kind(), error.engineCode());
            if (!QFile::copy(databasePath, previous))
                throw BackupError(
                    QStringLiteral("无法先保存当前数据库文件，未恢复：%1").arg(error.text()));
            result.previousCopy = previous;
            previousCopy.path = previous;
            // The engine writes into a file it can read as a database, empty or not; the bytes
            // of one it cannot are kept in the copy just made.
            if (error.kind() == DatabaseError::Kind::NotADatabase) {
                previousCopy.path.clear();
                if (!QFile::resize(databasePath, 0))
                    throw BackupError(
                        QStringLiteral("无法写入数据库文件“%1”，未恢复").arg(native(databasePath)));
            }
        }
    }

    const QString failureText = QStringLiteral("恢复未完成，数据库未改变");
    // A database file made here is readable by its owner only, as a new site's is: it holds
    // the password hashes. It goes again when the restore fails.
    TemporaryPath made;
    QFile file(databasePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.close();
        made.path = databasePath;
    }
    {
        SqliteFile source(backupPath, SqliteFile::Access::ReadOnly);
        SqliteFile destination(databasePath, SqliteFile::Access::Create);
        // The new contents replace the old in one transaction of the live file; its journal
        // is synced, and the folder after the journal is deleted, as the program's own commits
        // are.
        destination.execute("PRAGMA synchronous=EXTRA");
        // One step: the live file is written in one transaction.
        copyPages(source, destination, failureText, Backup::Steps::One);
        destination.close(failureText);
    }
    made.path.clear();
    previousCopy.path.clear();
    keepJournalMode(databasePath, journalMode);
    return result;
}

}  // namespace
