// bangdan-db create DIR [--password]: makes DIR/database.db for a new site; with --password the
// operator's password is read from standard input, so that it never shows among the processes.
// bangdan-db backup DIR OUT: copies DIR/database.db to OUT while the program may be using it.
// bangdan-db check FILE: checks a backup and prints its ticket count and newest ticket.
// bangdan-db migrate FILE postgresql://…: moves a site's register onto a PostgreSQL server.
// bangdan-db export postgresql://… FILE: copies a server's register into a new database file.
// bangdan-db upgrade postgresql://…: adds to a server migrated earlier what this program needs.
// bangdan-db roles postgresql://… [--owner NAME] [--station NAME] [--office NAME]: makes the
// roles a site's server needs (the stations' group among them).
// bangdan-db roles postgresql://… --add-station NAME [--station GROUP]: makes the login role
// of one station, in the stations' group.
// bangdan-db verify FILE|postgresql://… [--head SEQ:HASH]: checks the register against its
// chained record; exit code 0 only when nothing was changed outside the program.
// bangdan-db verify-ticket FILE|postgresql://… TEXT: whether the register still holds the ticket
// of a printed QR code's text exactly as printed.
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <iostream>
#include <string>

#include "common/error.h"
#include "core/backup/backup.h"
#include "core/record/chainhead.h"
#include "core/record/verifier.h"
#include "core/schema.h"
#include "core/site/serverroles.h"
#include "core/site/serverschema.h"
#include "core/site/serveruri.h"
#include "core/site/sitemove.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/pglink.h"

namespace {

const QString databaseFileName = QStringLiteral("database.db");

// One line of standard input, not echoed when it is a terminal.
QString readPassword(QTextStream &err) {
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        err << "口令：" << Qt::flush;
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        err << "\n" << Qt::flush;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

int create(const QStringList &args, QTextStream &out, QTextStream &err) {
    if (args.size() == 4) {
        // A password among the arguments is readable by every user of the machine.
        err << "口令不能写在命令行上（其他用户可以看到）：请用 --password 并从标准输入给出口令\n";
        return 2;
    }
    QString password;
    if (args.size() == 3) {
        password = readPassword(err);
        if (password.isEmpty()) {
            err << "口令为空：未创建数据库\n";
            return 1;
        }
    }
    const QDir dir(args[1]);
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        err << "cannot make folder " << dir.path() << "\n";
        return 1;
    }
    const QString path = dir.filePath(databaseFileName);
    createDatabase(path, password);
    out << path << "\n";
    return 0;
}

int backup(const QStringList &args, QTextStream &out) {
    out << backupDatabase(QDir(args[1]).filePath(databaseFileName), args[2]).path << "\n";
    return 0;
}

int check(const QStringList &args, QTextStream &out) {
    const BackupCheck result = checkBackup(args[1]);
    out << QStringLiteral("正常：%1 张磅单").arg(result.ticketCount);
    if (result.newestDate.isValid())
        out << QStringLiteral("，最新磅单 %1（%2）")
                   .arg(result.newestTicket,
                        result.newestDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    else if (!result.newestTicket.isEmpty())
        out << QStringLiteral("，最新票号 %1").arg(result.newestTicket);
    out << "\n";
    return 0;
}

void printCounts(const std::vector<sitemove::TableCount> &counts, QTextStream &out) {
    for (const sitemove::TableCount &count : counts)
        out << QStringLiteral("%1：%2 行，逐值核对无误").arg(count.table).arg(count.rows) << "\n";
}

int migrate(const QStringList &args, QTextStream &out, QTextStream &err) {
    try {
        printCounts(sitemove::migrate(args[1], args[2]), out);
    } catch (const sitemove::RefusedRows &refused) {
        for (const QString &row : refused.rows())
            err << row << "\n";
        throw;
    }
    out << QStringLiteral("迁移完成") << "\n";
    return 0;
}

int upgrade(const QStringList &args, QTextStream &out) {
    for (const serverschema::StepDone &step : sitemove::upgradeServer(args[1]))
        out << (step.added ? QStringLiteral("已添加：") : QStringLiteral("已有："))
            << step.description << "\n";
    out << QStringLiteral("升级完成") << "\n";
    return 0;
}

int exportFile(const QStringList &args, QTextStream &out) {
    printCounts(sitemove::exportToFile(args[1], args[2]), out);
    out << args[2] << "\n";
    return 0;
}

// The options after the server's address; false for an unknown option or one without a name,
// and for --add-station with --owner or --office (which it does not make).
bool readRoles(const QStringList &args, SiteRoles *roles, QString *newStation) {
    bool siteRoles = false;
    for (qsizetype i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return false;
        siteRoles = siteRoles || args[i] == QLatin1String("--owner") ||
                    args[i] == QLatin1String("--office");
        if (args[i] == QLatin1String("--add-station"))
            *newStation = args[i + 1];
        else if (args[i] == QLatin1String("--owner"))
            roles->owner = args[i + 1];
        else if (args[i] == QLatin1String("--station"))
            roles->station = args[i + 1];
        else if (args[i] == QLatin1String("--office"))
            roles->office = args[i + 1];
        else
            return false;
    }
    return !(siteRoles && !newStation->isNull());
}

int roles(const QStringList &args, QTextStream &out) {
    SiteRoles names;
    QString newStation;
    readRoles(args, &names, &newStation);
    Connection server;
    serverschema::connect(server, args[1]);
    if (!newStation.isNull()) {
        const bool groupSignsIn = createStationRole(server, names.station, newStation);
        out << QStringLiteral("已建磅站角色：%1（属于 %2）").arg(newStation, names.station) << "\n"
            << QStringLiteral(
                   "请在服务器上为它设口令（psql 的 \\password），或改用客户端证书，"
                   "并写进该磅站 station.conf 的 user=")
            << "\n";
        if (groupSignsIn)
            out << QStringLiteral(
                       "%1 仍可登录：各磅站都改用自己的角色后，请在服务器上执行 "
                       "ALTER ROLE %2 NOLOGIN")
                       .arg(names.station, quotedIdentifier(names.station))
                << "\n";
        return 0;
    }
    createSiteRoles(server, names);
    out << QStringLiteral("已建角色：%1（表的所有者）、%2（磅站组，不能登录）、%3（办公室，只读）")
               .arg(names.owner, names.station, names.office)
        << "\n"
        << QStringLiteral(
               "请用“bangdan-db roles … --add-station 名字”为每个磅站建自己的角色，"
               "并在服务器上为各登录角色设口令（psql 的 \\password），或改用客户端证书")
        << "\n";
    return 0;
}

// "bangdan-db head": the register's chain head, "SEQ:HASH", as a ticket, a copy or 关于 show it.
int head(const QStringList &args, QTextStream &out, QTextStream &err) {
    Connection connection;
    const QString where = args[1];
    if (isServerDatabase(where)) {
        serverschema::connect(connection, where);
    } else {
        // Opening would make a missing file.
        if (!QFileInfo(where).isFile())
            throw Error(QStringLiteral("文件不存在：%1").arg(where));
        connection.setDatabaseName(where);
        connection.open();
    }
    const ChainHead found = chainhead::read(connection);
    if (found.isEmpty()) {
        err << QStringLiteral("这个磅单数据库还没有链式记录") << "\n";
        return 1;
    }
    out << found.text() << "\n";
    return 0;
}

// The arguments of verify: the register, and --head with a head's text.
bool readVerify(const QStringList &args, verifier::Options *options) {
    if (args.size() == 2)
        return true;
    return args.size() == 4 && args[2] == QLatin1String("--head") &&
           recordformat::readHeadText(args[3], &options->earlierHead.sequence,
                                      &options->earlierHead.hash);
}

int verify(const QStringList &args, const verifier::Options &options, QTextStream &out) {
    const verifier::Report report = verifier::verify(args[1], options);
    out << verifier::reportText(report) << "\n";
    return report.clean() ? 0 : 1;
}

int verifyTicket(const QStringList &args, QTextStream &out) {
    const verifier::TicketCheck check = verifier::verifyTicket(args[1], args[2]);
    if (check.matches)
        out << QStringLiteral("相符：数据库中的磅单与票面一致，打印以后没有改动") << "\n";
    else
        out << QStringLiteral("不符：") << "\n" << check.differences.join(u'\n') << "\n";
    return check.matches ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    // The tool's statements build indexes and copy whole sites: they may be silent for long.
    pglink::setReplyWaitMs(pglink::noReplyLimit);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr);
    QTextStream out(stdout);
    const QString command = args.value(0);
    SiteRoles parsedRoles;
    QString parsedStation;
    verifier::Options verifyOptions;
    const bool valid =
        (command == QLatin1String("create") &&
         (args.size() == 2 ||
          (args.size() >= 3 && args.size() <= 4 && args[2] == QLatin1String("--password")))) ||
        (command == QLatin1String("backup") && args.size() == 3) ||
        (command == QLatin1String("check") && args.size() == 2) ||
        ((command == QLatin1String("migrate") || command == QLatin1String("export")) &&
         args.size() == 3) ||
        (command == QLatin1String("upgrade") && args.size() == 2) ||
        (command == QLatin1String("head") && args.size() == 2) ||
        (command == QLatin1String("roles") && args.size() >= 2 &&
         readRoles(args, &parsedRoles, &parsedStation)) ||
        (command == QLatin1String("verify") && readVerify(args, &verifyOptions)) ||
        (command == QLatin1String("verify-ticket") && args.size() == 3);
    if (!valid) {
        err << "usage: bangdan-db create DIR [--password]   (the password from standard input)\n"
               "       bangdan-db backup DIR OUT\n"
               "       bangdan-db check FILE\n"
               "       bangdan-db migrate FILE postgresql://...\n"
               "       bangdan-db export postgresql://... FILE\n"
               "       bangdan-db upgrade postgresql://...\n"
               "       bangdan-db head FILE|postgresql://...\n"
               "       bangdan-db roles postgresql://... [--owner NAME] [--station NAME] "
               "[--office NAME]\n"
               "       bangdan-db roles postgresql://... --add-station NAME [--station GROUP]\n"
               "       bangdan-db verify FILE|postgresql://... [--head SEQ:HASH]\n"
               "       bangdan-db verify-ticket FILE|postgresql://... TEXT\n";
        return 2;
    }
    // The server's address of migrate, export and roles: libpq would take a password in it,
    // which every user of the machine can read among the processes.
    const QString serverArgument =
        command == QLatin1String("migrate") ? args.value(2)
        : command == QLatin1String("export") || command == QLatin1String("roles") ||
                command == QLatin1String("upgrade") || command == QLatin1String("head") ||
                command.startsWith(QLatin1String("verify"))
            ? args.value(1)
            : QString();
    if (inspectServerUri(serverArgument).hasPassword) {
        err << "服务器地址里不能写口令（命令行上的口令其他用户可以看到）：请改用 libpq 的口令文件"
               "（.pgpass）或客户端证书\n";
        return 2;
    }
    try {
        if (command == QLatin1String("create"))
            return create(args, out, err);
        if (command == QLatin1String("backup"))
            return backup(args, out);
        if (command == QLatin1String("migrate"))
            return migrate(args, out, err);
        if (command == QLatin1String("export"))
            return exportFile(args, out);
        if (command == QLatin1String("upgrade"))
            return upgrade(args, out);
        if (command == QLatin1String("roles"))
            return roles(args, out);
        if (command == QLatin1String("head"))
            return head(args, out, err);
        if (command == QLatin1String("verify"))
            return verify(args, verifyOptions, out);
        if (command == QLatin1String("verify-ticket"))
            return verifyTicket(args, out);
        return check(args, out);
    } catch (const Error &error) {
        err << error.text() << "\n";
        return 1;
    }
}
