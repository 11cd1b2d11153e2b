#include "pgcluster/pgcluster.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <algorithm>

#include "data/connection.h"
#include "data/errors.h"

namespace {

// The newest installed server, as Debian lays it out (/usr/lib/postgresql/<major>/bin).
QString serverBinDir() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList majors = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, so that 15 comes before 9, which text order would reverse. A name that
    // is not a whole number counts as 0 and sorts last.
    std::sort(majors.begin(), majors.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    // A version folder can remain with only client programs in it, so a candidate counts only when
    // both initdb and pg_ctl can be run.
    for (const QString &major : majors) {
        const QString bin = root.filePath(major + QStringLiteral("/bin"));
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() &&
            QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable())
            return bin;
    }
    return {};
}

// Returns false for an unknown account as well as for a failed chown.
bool giveTo(const QString &path, const QString &user) {
    const passwd *account = getpwnam(user.toLocal8Bit().constData());
    return account &&
           chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0;
}

}  // namespace

PgCluster::PgCluster(const QString &serverOptions, int port)
    : serverOptions_(serverOptions), port_(port) {
    binDir_ = serverBinDir();
    if (binDir_.isEmpty()) {
        reason_ = QStringLiteral("no PostgreSQL server installed (/usr/lib/postgresql/*/bin)");
        return;
    }
    // The folder above bin: "/usr/lib/postgresql/15/bin" gives "15".
    version_ = QFileInfo(QFileInfo(binDir_).path()).fileName();
    // owner_ stays empty for an ordinary user, and the programs are then started directly, without
    // runuser.
    if (geteuid() == 0) {
        owner_ = QStringLiteral("postgres");
        if (!getpwnam("postgres")) {
            reason_ = QStringLiteral(
                "running as root and no \"postgres\" account to run the "
                "server as");
            return;
        }
    }
    // A short path: the socket's full name must stay within about 100 bytes.
    dir_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/pgXXXXXX"));
    // QTemporaryDir makes the folder accessible to its creator only, so under root it must be
    // handed over before initdb can write there as the other account.
    if (!dir_->isValid() || (!owner_.isEmpty() && !giveTo(dir_->path(), owner_))) {
        reason_ = QStringLiteral("cannot make a folder for the cluster");
        return;
    }
    const QString data = dir_->filePath(QStringLiteral("data"));
    QString output;
    // --no-sync skips flushing the new files to disk, which is quicker and costs nothing lasting
    // in a cluster that is thrown away.
    if (!runAsOwner(
            binDir_ + QStringLiteral("/initdb"),
            {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
             QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--encoding=UTF8"),
             QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
            &output)) {
        reason_ = QStringLiteral("initdb failed: %1").arg(output.trimmed());
        return;
    }
    // Set before start(), which passes it to pg_ctl, and cleared again on failure so that
    // available() is false and the destructor does not try to stop a server.
    dataDir_ = data;
    if (!start(&output)) {
        dataDir_.clear();
        QFile log(dir_->filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        reason_ = QStringLiteral("the PostgreSQL server did not start: %1 %2")
                      .arg(output.trimmed(), QString::fromUtf8(log.readAll()).trimmed());
        return;
    }
}

bool PgCluster::start(QString *output) {
    // pg_ctl hands these options to a shell, where the pair of quotes becomes an empty value.
    // serverOptions_ comes later because the server takes the last setting of a name.
    QString options =
        QStringLiteral("-k %1 -c listen_addresses='' %2").arg(dir_->path(), serverOptions_);
    if (port_ != 0)
        options += QStringLiteral(" -p %1").arg(port_);
    // -w waits until the server accepts connections, for at most 120 seconds. That is less than
    // the 180 seconds runAsOwner() allows, so pg_ctl can report its own timeout first.
    return runAsOwner(
        binDir_ + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), dataDir_, QStringLiteral("-w"), QStringLiteral("-t"),
         QStringLiteral("120"), QStringLiteral("-l"), dir_->filePath(QStringLiteral("server.log")),
         QStringLiteral("-o"), options, QStringLiteral("start")},
        output);
}

bool PgCluster::stop() {
    QString output;
    // Fast: the server ends every session at once, as a power cut of its machine would.
    return runAsOwner(binDir_ + QStringLiteral("/pg_ctl"),
                      {QStringLiteral("-D"), dataDir_, QStringLiteral("-m"), QStringLiteral("fast"),
                       QStringLiteral("-w"), QStringLiteral("stop")},
                      &output);
}

// Only starts the server, so stop() has to come first. The data folder, options and port are the
// same as before, and uri() therefore stays valid.
bool PgCluster::restart() {
    QString output;
    return start(&output);
}

QList<int> PgCluster::processes() const {
    QFile pidFile(dataDir_ + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const int postmaster = pidFile.readLine().trimmed().toInt();
    if (postmaster <= 0)
        return {};
    QList<int> found{postmaster};
    // Its children, by their parent in /proc/<pid>/stat ("pid (name) state ppid …").
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number || pid == postmaster)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == postmaster)
            found << pid;
    }
    return found;
}

bool PgCluster::signalAll(int signal) const {
    const QList<int> pids = processes();
    bool all = !pids.isEmpty();
    // The postmaster first: stopped, it starts no process the list would miss.
    for (const int pid : pids)
        all = ::kill(pid, signal) == 0 && all;
    return all;
}

bool PgCluster::pause() {
    return signalAll(SIGSTOP);
}

bool PgCluster::resume() {
    return signalAll(SIGCONT);
}

// This body runs before the members are destroyed, so the server is stopped while its folder still
// exists; dir_ removes the folder afterwards. Immediate mode skips the shutdown checkpoint, as the
// data is not needed again.
PgCluster::~PgCluster() {
    if (dataDir_.isEmpty())
        return;
    QString output;
    runAsOwner(binDir_ + QStringLiteral("/pg_ctl"),
               {QStringLiteral("-D"), dataDir_, QStringLiteral("-m"), QStringLiteral("immediate"),
                QStringLiteral("-w"), QStringLiteral("stop")},
               &output);
}

// Needs dir_ to be set. True means the program ended by itself with exit code 0; `output` receives
// its standard output and error together in either case.
bool PgCluster::runAsOwner(const QString &program, const QStringList &arguments, QString *output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The caller's own folder may be closed to the other account, whereas this one belongs to it.
    process.setWorkingDirectory(dir_->path());
    if (owner_.isEmpty())
        process.start(program, arguments);
    else
        process.start(
            QStringLiteral("runuser"),
            QStringList{QStringLiteral("-u"), owner_, QStringLiteral("--"), program} + arguments);
    const bool finished = process.waitForFinished(180000);
    *output = QString::fromLocal8Bit(process.readAll());
    // Covers a program that could not be started as well as one still running after the 180
    // seconds; neither need have printed anything.
    if (!finished)
        *output += process.errorString();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString PgCluster::uri(const QString &database) const {
    // The socket folder is percent-encoded to fit in a URI: "/tmp/pgAb12Cd" becomes
    // "%2Ftmp%2FpgAb12Cd". Both values go into one arg() call, because a second call would take
    // the "%2" of "%2F" for a placeholder. The port below is formatted apart for the same reason.
    QString uri = QStringLiteral("postgresql:///%1?host=%2&user=postgres")
                      .arg(database, QString::fromLatin1(QUrl::toPercentEncoding(dir_->path())));
    if (port_ != 0)
        uri += QStringLiteral("&port=%1").arg(port_);
    return uri;
}

// Opens a new connection for each call. `error` is written only on failure and may be null;
// exceptions other than DatabaseError pass through to the caller.
bool PgCluster::administer(const QString &sql, QString *error) const {
    try {
        Connection connection;
        connection.setDatabaseName(uri(QStringLiteral("postgres")));
        connection.open();
        connection.execute(sql);
        return true;
    } catch (const DatabaseError &e) {
        if (error)
            *error = e.text();
        return false;
    }
}
