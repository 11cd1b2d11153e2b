#include "core/backup/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <filesystem>

#include "data/connection.h"
#include "data/engine.h"

namespace {

const QString backupFolderName = QStringLiteral("backup");
const QRegularExpression automaticName(QStringLiteral("^database-auto-(\\d{8})-\\d{6}\\.db$"));

QString stamp(const QDateTime &now) {
    return now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString backupFolderOf(const QString &databasePath) {
    return QFileInfo(databasePath).absoluteDir().filePath(backupFolderName);
}

// One engine connection of our own, closed with the object.
class Handle {
public:
    Handle(const QString &path, int flags) {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
        if (rc != SQLITE_OK)
            fail(QStringLiteral("无法打开“%1”").arg(QDir::toNativeSeparators(path)), rc);
        sqlite3_extended_result_codes(db_, 1);
        // A short wait lets the program's own writer finish a commit.
        sqlite3_busy_timeout(db_, 2000);
    }
    ~Handle() { sqlite3_close_v2(db_); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    sqlite3 *get() const { return db_; }

    void execute(const char *sql) {
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(QString(), rc);
    }

    // Closes now, so that a failure to finish writing is seen.
    void close(const QString &what) {
        const int rc = sqlite3_close(db_);
        if (rc != SQLITE_OK)
            fail(what, rc);
        db_ = nullptr;
    }

    QString engineText(int rc) const {
        return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
    }

    [[noreturn]] void fail(const QString &what, int rc) const {
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        const QString engine = engineText(rc);
        throw BackupError(what.isEmpty() ? engine : QStringLiteral("%1（%2）").arg(what, engine),
                          code ? code : rc);
    }

private:
    sqlite3 *db_ = nullptr;
};

// A prepared statement of a Handle, finalized with the object.
class Rows {
public:
    Rows(Handle &handle, const char *sql) : handle_(handle) {
        const int rc = sqlite3_prepare_v2(handle.get(), sql, -1, &stmt_, nullptr);
        if (rc != SQLITE_OK)
            handle.fail(QString(), rc);
    }
    ~Rows() { sqlite3_finalize(stmt_); }
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;

    void bind(int index, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    bool next() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            handle_.fail(QString(), rc);
        return false;
    }
    QString text(int column) const {
        return QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column)));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    Handle &handle_;
    sqlite3_stmt *stmt_ = nullptr;
};

// A file that is removed, with the journal the engine may have left beside it, when this goes
// out of scope unless it was kept.
struct TemporaryPath {
    QString path;
    ~TemporaryPath() {
        if (path.isEmpty())
            return;
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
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

// Copies every page of the source's main database into the destination's, in one step and so
// from one read of the source: the copy is the source as committed at one moment.
void copyPages(Handle &source, Handle &destination, const QString &failureText) {
    sqlite3_backup *backup = sqlite3_backup_init(destination.get(), "main", source.get(), "main");
    if (!backup)
        destination.fail(failureText, sqlite3_errcode(destination.get()));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped == SQLITE_DONE && finished == SQLITE_OK)
        return;
    const int rc = stepped != SQLITE_DONE ? stepped : finished;
    const int primary = rc & 0xff;
    if (primary == SQLITE_FULL)
        throw BackupError(
            QStringLiteral("%1：磁盘空间不足（%2）").arg(failureText, sqlite3_errstr(rc)), rc);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw BackupError(QStringLiteral("%1：数据库被其他程序占用，请稍后再试（%2）")
                              .arg(failureText, sqlite3_errstr(rc)),
                          rc);
    // The engine's text of a failed step is on the connection that met it.
    const QString sourceText = QString::fromUtf8(sqlite3_errmsg(source.get()));
    const QString destinationText = QString::fromUtf8(sqlite3_errmsg(destination.get()));
    const QString engine = sqlite3_errcode(destination.get()) != SQLITE_OK ? destinationText
                           : sqlite3_errcode(source.get()) != SQLITE_OK    ? sourceText
                                                                           : sqlite3_errstr(rc);
    throw BackupError(QStringLiteral("%1（%2）").arg(failureText, engine), rc);
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

bool isEngineCode(const BackupError &error, int primary) {
    return error.resultCode() == primary;
}

}  // namespace

namespace {

// A register on a server has no file on this PC: the server's own backups keep it.
void refuseServer(const QString &databasePath) {
    if (isServerDatabase(databasePath))
        throw BackupError(
            QStringLiteral("磅单保存在服务器上，本机没有可以备份或恢复的数据库文件。"
                           "服务器上的数据由服务器的备份保存，请联系管理服务器的人。"));
}

}  // namespace

QString defaultBackupPath(const QString &databasePath, const QDateTime &now) {
    return QDir(backupFolderOf(databasePath))
        .filePath(QStringLiteral("database-%1.db").arg(stamp(now)));
}

BackupResult backupDatabase(const QString &databasePath, const QString &target,
                            const BackupOptions &options) {
    refuseServer(databasePath);
    if (!QFileInfo(databasePath).isFile())
        throw BackupError(QStringLiteral("找不到数据库文件“%1”").arg(native(databasePath)));
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() &&
        targetInfo.canonicalFilePath() == QFileInfo(databasePath).canonicalFilePath())
        throw BackupError(QStringLiteral("不能备份到数据库文件本身，请另选文件"));
    const QString folder = targetInfo.absolutePath();
    if (!QDir().mkpath(folder))
        throw BackupError(QStringLiteral("无法创建备份文件夹“%1”").arg(native(folder)));

    // A name of its own in the target's folder, so that the rename at the end puts the whole
    // copy in place in one step. It stays readable by its owner only: it holds the passwords.
    TemporaryPath temporary;
    {
        QTemporaryFile reserve(folder + QStringLiteral("/.") + targetInfo.fileName() +
                               QStringLiteral(".XXXXXX"));
        reserve.setAutoRemove(false);
        if (!reserve.open())
            throw BackupError(QStringLiteral("无法写入备份文件夹“%1”：%2")
                                  .arg(native(folder), reserve.errorString()));
        temporary.path = reserve.fileName();
    }

    const QString failureText = QStringLiteral("备份未完成");
    {
        // A connection of its own reads only what is committed; the program's connection would
        // hand over the pages its open transaction has changed.
        Handle source(databasePath, SQLITE_OPEN_READWRITE);
        source.execute("PRAGMA query_only=1");
        Handle destination(temporary.path, SQLITE_OPEN_READWRITE);
        if (options.maxPages > 0)
            destination.execute(
                QByteArray("PRAGMA max_page_count=" + QByteArray::number(options.maxPages))
                    .constData());
        copyPages(source, destination, failureText);
        destination.close(failureText);
    }

    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temporary.path).toStdString(),
                            QFile::encodeName(targetInfo.absoluteFilePath()).toStdString(), error);
    if (error)
        throw BackupError(
            QStringLiteral("%1：无法写入“%2”（%3）")
                .arg(failureText, native(target), QString::fromLocal8Bit(error.message())));
    temporary.path.clear();
    syncFolder(folder);
    return {targetInfo.absoluteFilePath(), false};
}

BackupResult backupDatabase(const Transaction &program, const QString &target,
                            const BackupOptions &options) {
    BackupResult result = backupDatabase(program.connection().databaseName(), target, options);
    result.uncommittedChanges = program.hasUncommittedChanges();
    return result;
}

DailyBackupResult runDailyBackup(const QString &databasePath, const QDateTime &now) {
    DailyBackupResult result;
    try {
        const QDir folder(backupFolderOf(databasePath));
        const QString today = now.toString(QStringLiteral("yyyyMMdd"));
        const auto automatic = [&] {
            QStringList names;
            for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
                if (automaticName.match(name).hasMatch())
                    names << name;
            }
            // The stamp in the name orders them, newest first.
            std::sort(names.begin(), names.end(), std::greater<>());
            return names;
        };
        for (const QString &name : automatic()) {
            if (automaticName.match(name).captured(1) == today) {
                result.status = DailyBackupResult::Status::AlreadyToday;
                result.path = folder.filePath(name);
                return result;
            }
        }
        result.path =
            backupDatabase(databasePath,
                           folder.filePath(QStringLiteral("database-auto-%1.db").arg(stamp(now))))
                .path;
        result.status = DailyBackupResult::Status::Made;
        const QStringList names = automatic();
        for (qsizetype i = automaticBackupsKept; i < names.size(); ++i) {
            if (QFile::remove(folder.filePath(names[i])))
                ++result.removed;
        }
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

BackupCheck checkBackup(const QString &path) {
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
        Handle db(path, SQLITE_OPEN_READONLY);
        {
            Rows check(db, "PRAGMA integrity_check");
            QStringList problems;
            while (check.next())
                problems << check.text(0);
            if (problems != QStringList{QStringLiteral("ok")})
                throw BackupError(QStringLiteral("“%1”已损坏（完整性检查：%2），不能用来恢复")
                                      .arg(name, problems.mid(0, 3).join(QStringLiteral("；"))));
        }
        QStringList missing;
        for (const char *table : {"bangdan", "xinxi", "tongxun", "yonghu"}) {
            Rows found(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
            found.bind(1, QString::fromLatin1(table));
            if (!found.next())
                missing << QString::fromLatin1(table);
        }
        if (!missing.isEmpty())
            throw BackupError(QStringLiteral("“%1”缺少数据表 %2，不是本程序的数据库，不能用来恢复")
                                  .arg(name, missing.join(QStringLiteral("、"))));
        Rows tickets(db, "SELECT count(*), max(票号) FROM bangdan");
        tickets.next();
        BackupCheck result;
        result.ticketCount = tickets.integer(0);
        result.newestTicket = tickets.text(1);
        result.newestDate = QDateTime::fromString(result.newestTicket.left(17),
                                                  QStringLiteral("yyyyMMddHHmmsszzz"));
        return result;
    } catch (const BackupError &error) {
        if (isEngineCode(error, SQLITE_NOTADB))
            throw BackupError(notDatabase, error.extendedCode());
        if (isEngineCode(error, SQLITE_CORRUPT))
            throw BackupError(
                QStringLiteral("“%1”已损坏（%2），不能用来恢复").arg(name, error.text()),
                error.extendedCode());
        throw;
    }
}

RestoreResult restoreDatabase(const QString &backupPath, const QString &databasePath,
                              const QDateTime &now) {
    refuseServer(databasePath);
    RestoreResult result;
    result.restored = checkBackup(backupPath);
    if (QFileInfo(backupPath).canonicalFilePath() == QFileInfo(databasePath).canonicalFilePath())
        throw BackupError(QStringLiteral("所选文件就是正在使用的数据库，不能用来恢复"));

    if (QFileInfo(databasePath).isFile()) {
        const QString previous =
            QDir(backupFolderOf(databasePath))
                .filePath(QStringLiteral("database-before-restore-%1.db").arg(stamp(now)));
        try {
            result.previousCopy = backupDatabase(databasePath, previous).path;
        } catch (const BackupError &error) {
            // A damaged database is what a restore is for: keep its bytes as they are.
            if (!isEngineCode(error, SQLITE_CORRUPT) && !isEngineCode(error, SQLITE_NOTADB))
                throw BackupError(
                    QStringLiteral("无法先备份当前数据库，未恢复：%1").arg(error.text()),
                    error.extendedCode());
            if (!QFile::copy(databasePath, previous))
                throw BackupError(
                    QStringLiteral("无法先保存当前数据库文件，未恢复：%1").arg(error.text()));
            result.previousCopy = previous;
            // The engine writes into a file it can read as a database, empty or not; the bytes
            // of one it cannot are kept in the copy just made.
            if (isEngineCode(error, SQLITE_NOTADB) && !QFile::resize(databasePath, 0))
                throw BackupError(
                    QStringLiteral("无法写入数据库文件“%1”，未恢复").arg(native(databasePath)));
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
    Handle source(backupPath, SQLITE_OPEN_READONLY);
    Handle destination(databasePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The new contents replace the old in one transaction of the live file; its journal is
    // synced, and the folder after the journal is deleted, as the program's own commits are.
    destination.execute("PRAGMA synchronous=EXTRA");
    copyPages(source, destination, failureText);
    destination.close(failureText);
    made.path.clear();
    return result;
}
