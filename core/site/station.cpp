#include "core/site/station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "common/smallfile.h"
#include "core/site/serveruri.h"

namespace {

QString passwordRefused(const QString &file) {
    return QStringLiteral(
               "磅站连接文件“%1”里写有口令，程序不会用它连接。口令不能写在这个文件里："
               "请删去口令，改用 libpq 的口令文件（.pgpass）或客户端证书。")
        .arg(QDir::toNativeSeparators(file));
}

}  // namespace

QString stationFilePath(const QString &programFolder, const QString &systemFile) {
    const QString beside = QDir::toNativeSeparators(programFolder + QDir::separator() +
                                                    QStringLiteral("station.conf"));
    // A link that leads nowhere is still the file meant here: it is refused when read rather
    // than passed over for the other one.
    const auto present = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    if (present(beside) || !present(systemFile))
        return beside;
    return systemFile;
}

QString stationFilePath() {
    return stationFilePath(QCoreApplication::applicationDirPath(), systemStationFile);
}

RegisterLocation registerLocation(const QString &stationFile, const QString &databaseFile) {
    const QFileInfo info(stationFile);
    if (!info.exists() && !info.isSymLink())
        return {databaseFile, {}};
    const QString shown = QDir::toNativeSeparators(stationFile);
    QByteArray content;
    try {
        content = readSmallFile(stationFile, QStringLiteral("磅站连接文件"));
    } catch (const StationError &) {
        throw;
    } catch (const Error &error) {
        throw StationError(error.text());
    }
    QString server;
    QString station;
    const QStringList lines = QString::fromUtf8(content).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        // A line naming a secret is refused as one, however it is written ("口令：…" too).
        if (namesASecret(key))
            throw StationError(passwordRefused(stationFile));
        // A second line would replace the first unseen, which may be the one that was checked.
        const auto twice = [&](const QString &held) {
            if (!held.isNull())
                throw StationError(
                    QStringLiteral("磅站连接文件“%1”第 %2 行又写了一次 %3：每项只能写一次，"
                                   "请删去多余的一行")
                        .arg(shown)
                        .arg(i + 1)
                        .arg(key));
        };
        if (equals > 0 && key == QLatin1String("server")) {
            twice(server);
            server = value.isNull() ? QStringLiteral("") : value;
        } else if (equals > 0 && key == QLatin1String("station")) {
            twice(station);
            station = value.isNull() ? QStringLiteral("") : value;
        } else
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
    const ServerUri uri = inspectServerUri(server);
    if (uri.hasPassword)
        throw StationError(passwordRefused(stationFile));
    // Without a host libpq would take one from the environment (PGHOST) or a service file,
    // which this file's check never saw.
    if (!uri.hasHost)
        throw StationError(QStringLiteral("磅站连接文件“%1”的服务器地址没有写主机：请写上服务器的"
                                          "名称，或本机 Unix 套接字所在的文件夹（如 "
                                          "host=/run/postgresql）")
                               .arg(shown));
    if (uri.overNetwork && uri.sslMode != QLatin1String("verify-full"))
        throw StationError(QStringLiteral("磅站连接文件“%1”的服务器地址没有要求校验服务器证书："
                                          "经网络连接时请在地址中写上 sslmode=verify-full")
                               .arg(shown));
    if (station.isEmpty())
        throw StationError(
            QStringLiteral("磅站连接文件“%1”没有写磅站名：应当是 station = 磅站名").arg(shown));
    // The server keeps the name in a column of this many characters (code points).
    if (station.toUcs4().size() > stationNameLimit)
        throw StationError(
            QStringLiteral("磅站连接文件“%1”的磅站名太长（%2 个字符）：最多 %3 个字符")
                .arg(shown)
                .arg(station.toUcs4().size())
                .arg(stationNameLimit));
    return {server, station};
}
