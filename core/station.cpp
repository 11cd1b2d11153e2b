#include "core/station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

QString decoded(const QString &text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The parts of a "postgresql://" URI that decide how the station signs in and how its link
// is protected. libpq reads the URI itself; this only looks.
struct ServerUri {
    bool hasPassword = false;
    bool overNetwork = false;
    QString sslMode;
};

ServerUri inspect(const QString &uri) {
    ServerUri result;
    const qsizetype schemeEnd = uri.indexOf(QLatin1String("://")) + 3;
    qsizetype authorityEnd = uri.size();
    for (const QChar end : {u'/', u'?'}) {
        const qsizetype at = uri.indexOf(end, schemeEnd);
        if (at >= 0)
            authorityEnd = std::min(authorityEnd, at);
    }
    QString hosts = uri.mid(schemeEnd, authorityEnd - schemeEnd);
    const qsizetype at = hosts.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = hosts.left(at);
        const qsizetype colon = userInfo.indexOf(u':');
        result.hasPassword = colon >= 0 && colon + 1 < userInfo.size();
        hosts = hosts.mid(at + 1);
    }
    QStringList hostNames;
    for (const QString &host : hosts.split(u',', Qt::SkipEmptyParts)) {
        // "[::1]:5432", "name:5432", "%2Fvar%2Frun%2Fpostgresql"
        QString name = host.startsWith(u'[') ? host.section(u']', 0, 0) : host.section(u':', 0, 0);
        if (!name.isEmpty())
            hostNames << decoded(name);
    }
    const qsizetype query = uri.indexOf(u'?', schemeEnd);
    if (query >= 0) {
        for (const QString &item : uri.mid(query + 1).split(u'&', Qt::SkipEmptyParts)) {
            const QString key = decoded(item.section(u'=', 0, 0)).trimmed().toLower();
            const QString value = decoded(item.section(u'=', 1));
            if (key == QLatin1String("password"))
                result.hasPassword = true;
            else if (key == QLatin1String("sslmode"))
                result.sslMode = value.trimmed();
            else if (key == QLatin1String("host"))
                hostNames = value.split(u',', Qt::SkipEmptyParts);
            else if (key == QLatin1String("hostaddr"))
                result.overNetwork = true;
        }
    }
    // No host at all is libpq's own socket; a host that is a folder names a socket in it.
    for (const QString &host : hostNames)
        result.overNetwork = result.overNetwork || !host.trimmed().startsWith(u'/');
    return result;
}

// Serves both refusals, a secret on its own line and a password inside the address. It takes only
// the file's path, so the secret cannot reach the message.
QString passwordRefused(const QString &file) {
    return QStringLiteral(
               "磅站连接文件“%1”里写有口令，程序不会用它连接。口令不能写在这个文件里："
               "请删去口令，改用 libpq 的口令文件（.pgpass）或客户端证书。")
        .arg(QDir::toNativeSeparators(file));
}

}  // namespace

QString stationFilePath() {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QDir::separator() +
                                    QStringLiteral("station.conf"));
}

RegisterLocation registerLocation(const QString &stationFile, const QString &databaseFile) {
    QFile file(stationFile);
    if (!file.exists())
        return {databaseFile, {}};
    const QString shown = QDir::toNativeSeparators(stationFile);
    if (!file.open(QIODevice::ReadOnly))
        throw StationError(
            QStringLiteral("无法读取磅站连接文件“%1”（%2）").arg(shown, file.errorString()));
    QString server;
    QString station;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        if (key.contains(QLatin1String("password")) || key == QLatin1String("口令"))
            throw StationError(passwordRefused(stationFile));
        if (equals > 0 && key == QLatin1String("server"))
            server = value;
        else if (equals > 0 && key == QLatin1String("station"))
            station = value;
        else
            throw StationError(QStringLiteral("磅站连接文件“%1”第 %2 行看不懂：应当是 "
                                              "server = postgresql://… 或 station = 磅站名")
                                   .arg(shown)
                                   .arg(i + 1));
    }
    if (!server.startsWith(QLatin1String("postgresql://")) &&
        !server.startsWith(QLatin1String("postgres://")))
        throw StationError(QStringLiteral("磅站连接文件“%1”没有写服务器地址：应当是 "
                                          "server = postgresql://服务器/数据库?sslmode=verify-full")
                               .arg(shown));
    const ServerUri uri = inspect(server);
    if (uri.hasPassword)
        throw StationError(passwordRefused(stationFile));
    if (uri.overNetwork && uri.sslMode != QLatin1String("verify-full"))
        throw StationError(QStringLiteral("磅站连接文件“%1”的服务器地址没有要求校验服务器证书："
                                          "经网络连接时请在地址中写上 sslmode=verify-full")
                               .arg(shown));
    if (station.isEmpty())
        throw StationError(
            QStringLiteral("磅站连接文件“%1”没有写磅站名：应当是 station = 磅站名").arg(shown));
    return {server, station};
}
