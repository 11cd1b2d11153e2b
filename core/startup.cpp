#include "core/startup.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "core/backup/backup.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/partialfiles.h"
#include "core/record/chain.h"
#include "core/register/searchhelpers.h"
#include "core/register/vehicles.h"
#include "core/register/weighlog.h"
#include "core/scale/scalesettings.h"
#include "core/schema.h"
#include "core/site/serverschema.h"
#include "core/site/station.h"
#include "core/sitesettings.h"
#include "core/tables.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/messages.h"
#include "data/statement.h"

QString databasePath() {
    return QDir::toNativeSeparators(QDir::currentPath() + QDir::separator() +
                                    QStringLiteral("database.db"));
}

namespace {

// A station's program holds this lock on the server while it runs (it ends with the session,
// and the engine takes it again whenever it connects again), so that a second program under the
// same station name cannot work on the station's settings and numbering at the same time.
void lockStation(Connection &connection, const QString &station) {
    const QString key = QStringLiteral("bangdan station ") + station;
    const QString taken =
        QStringLiteral("站名 %1 已被另一程序使用，本站暂停保存磅单。请关闭另一个程序后重新保存。")
            .arg(station);
    if (!connection.engine().lockSession(key, taken))
        throw StationError(
            QStringLiteral("磅站“%1”已经有一个程序连在服务器上，同一个磅站名不能同时运行两个"
                           "程序。请先关闭那个程序，或在 station.conf 中给本机另起一个磅站名。")
                .arg(station));
}

// A station's session settings, made again with every new session:
// - how long a save waits for a ticket that another station is saving at that moment before it
//   says so: the operator is not left before a frozen window. Well within the time the program
//   waits for any answer at all (pglink::defaultReplyWaitMs), so that the server's own word
//   arrives first even on a loaded machine;
// - the memory a search's sort may take: a search finding 100,000 tickets sorts them in
//   memory instead of on the server's disk.
const QString stationSettings[] = {QStringLiteral("SET lock_timeout = '3s'"),
                                   QStringLiteral("SET work_mem = '64MB'")};

// A server database that "bangdan-db migrate" has not set up lacks the tables (or, made for
// one station only, the station column of the scale settings).
void checkServerSchema(Connection &connection) {
    QStringList missing;
    for (const serverschema::Table &table : serverschema::tables()) {
        // A table added in a later version comes with the server's upgrade; until then the
        // program works without it.
        if (!table.laterOnServers && !serverschema::hasTable(connection, table.name))
            missing << table.name;
    }
    if (missing.isEmpty()) {
        const QString station = QString::fromUtf8(serverschema::stationColumn);
        Statement column(connection,
                         QStringLiteral("select count(*) from information_schema.columns where "
                                        "table_schema = current_schema() and table_name = "
                                        "'tongxun' and column_name = ?1"));
        column.bind(1, Value(station));
        if (!column.step() || column.value(0, FieldKind::Integer).asInteger() == 0)
            missing << QStringLiteral("tongxun.") + station;
    }
    if (!missing.isEmpty())
        throw StationError(QStringLiteral("服务器上的数据库还没有建好磅单的表（缺少 %1）。请先用"
                                          "“bangdan-db migrate”建立数据库，再启动程序。")
                               .arg(missing.join(QStringLiteral("、"))));
}

// What a register that several stations share on a server does at connect, in place of what
// a file of this PC does: the station's lock, a check that the schema is there, and the
// station's own scale settings. The server's schema is made whole by "bangdan-db migrate", so
// nothing is added to it here (no search helpers: the server matches a search itself; no
// weighing-log table), and its copies are the server's own (no copy of a file).
void connectStation(Database &database) {
    Connection &connection = database.connection();
    if (database.station().isEmpty())
        throw StationError(
            QStringLiteral("连接服务器需要磅站名：请在 station.conf 中写上 "
                           "station = 磅站名"));
    lockStation(connection, database.station());
    for (const QString &setting : stationSettings)
        if (connection.engine().addSessionSetting(setting) != 0)
            connection.raiseLastError();
    checkServerSchema(connection);
    addStationScaleSettings(database);
}

bool onServer(Database &database) {
    return isServerDatabase(database.connection().databaseName());
}

// Tries, on a server, whether this station's sign-in may change tickets: a read-only role
// (the office's) or a server that takes no writes (a standby) is said at login, not at the
// first save.
QString serverWriteProblem(Connection &connection) {
    Statement check(connection,
                    QStringLiteral("select case when current_setting('transaction_read_only') "
                                   "= 'on' then 1 when not has_table_privilege('bangdan', "
                                   "'INSERT') or not has_table_privilege('bangdan', 'UPDATE') or "
                                   "not has_table_privilege('bangdan', 'DELETE') then 2 else 0 "
                                   "end"));
    const qint64 problem = check.step() ? check.value(0, FieldKind::Integer).asInteger() : 0;
    if (problem == 1)
        return QStringLiteral(
            "服务器现在只能读取，不能写入，磅单将无法保存。请联系管理服务器的人。");
    if (problem == 2)
        return QStringLiteral(
            "本磅站连接服务器所用的用户只能查看，没有修改磅单的权限，磅单将无法"
            "保存。请检查 station.conf 中的用户。");
    return {};
}

}  // namespace

void connectDatabase(Database &database, const QString &path) {
    Connection &connection = database.connection();
    // Opening makes a file that does not exist: an empty one would hold no register, and the
    // operator would be told of a missing table instead of a missing register.
    if (!isServerDatabase(path) && !QFileInfo::exists(path))
        throw StationError(QStringLiteral("找不到磅单数据库“%1”。新站点请先用“bangdan-db create "
                                          "文件夹”建立数据库；几个磅站共用服务器时，请在程序所在"
                                          "的文件夹放好 station.conf。")
                               .arg(QDir::toNativeSeparators(path)));
    connection.setDatabaseName(path);
    connection.open();
    if (onServer(database)) {
        try {
            connectStation(database);
        } catch (...) {
            // Refused: nothing stays connected, and no lock is held.
            connection.close();
            throw;
        }
        database.transaction().start();
        return;
    }
    database.transaction().start();
    // Older files get what keeps the searches from scanning every ticket; once, at the first
    // start, and never in the way of a file that cannot be written.
    searchhelpers::addIfMissing(database.transaction());
    // A file made before the weighing log existed gets its table; nothing else changes.
    weighlog::addTableIfMissing(database.transaction());
    // And the vehicle records, the same way.
    vehicles::addTableIfMissing(database.transaction());
    // And the site's settings, none of them set.
    sitesettings::addTableIfMissing(database.transaction());
    // The chained record, begun with the tickets the file holds (one start row each) at the
    // first start of a version that keeps it, before any change is appended.
    chain::startFileIfMissing(database.transaction(),
                              {QString(), QString(), QDateTime::currentDateTime()});
    // The setting to print a ticket once both weights are in, kept with the scale's settings.
    addColumnIfMissing(
        database.transaction(), QStringLiteral("tongxun"), printAfterWeighingColumn,
        tables::sqliteType(tables::columnOf(QStringLiteral("tongxun"), printAfterWeighingColumn)));
}

QString databaseWriteProblem(Database &database) {
    Transaction &transaction = database.transaction();
    if (!transaction.isActive())
        return {};
    if (onServer(database)) {
        try {
            return serverWriteProblem(transaction.connection());
        } catch (const DatabaseError &error) {
            return error.text();
        }
    }
    try {
        Savepoint probe(transaction);
        // A table made and undone: the file and a journal beside it must be writable.
        transaction.connection().execute(
            QStringLiteral("CREATE TABLE main.bangdan_write_probe (x)"));
        probe.rollback();
    } catch (const DatabaseError &error) {
        if (error.isBusy())
            return {};
        return messages::databaseReadOnly(error.text());
    }
    return {};
}

std::unique_ptr<DailyBackupJob> runStartupBackup(const QString &path, const Clock &clock,
                                                 Dialogs &dialogs) {
    // A server keeps its own copies; there is no file here to copy.
    if (isServerDatabase(path))
        return nullptr;
    // What a kill left half written by an export or a copy goes first: hidden files nobody
    // else removes.
    removeLeftoverPartialFiles(path);
    auto job = std::make_unique<DailyBackupJob>(path, clock.now());
    QObject::connect(job.get(), &DailyBackupJob::finished, job.get(), [job = job.get(), &dialogs] {
        const DailyBackupResult &result = job->result();
        if (result.status == DailyBackupResult::Status::Failed)
            dialogs.messageBox(result.message, QStringLiteral("错误"), MessageStyle::Warning);
        else if (!result.warning.isEmpty())
            dialogs.messageBox(result.warning, QStringLiteral("提示"), MessageStyle::Warning);
    });
    job->start();
    return job;
}
