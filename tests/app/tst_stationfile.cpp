#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/site/station.h"

// The station file beside the program: which register the program works on, and never a
// password.
class TestStationFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goodFileNamesTheServerAndStation_data();
    void goodFileNamesTheServerAndStation();
    void refusedFile_data();
    void refusedFile();
    void withoutTheFileTheDatabaseFileServes();
    void notARegularSmallFile_data();
    void notARegularSmallFile();
    void whichStationFile_data();
    void whichStationFile();

private:
    QString write(const QByteArray &text) {
        const QString path = dir.filePath(QStringLiteral("station.conf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) < 0)
            qFatal("cannot write the station file");
        return path;
    }
    QString databaseFile() const { return dir.filePath(QStringLiteral("database.db")); }

    QTemporaryDir dir;
};

// clang-format off
void TestStationFile::goodFileNamesTheServerAndStation_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("station");
    const QString tls = QStringLiteral(
        "postgresql://db.yard.example:5432/bangdan?sslmode=verify-full&user=lane1");
    QTest::newRow("over the network, certificate checked")
        << ("# 入口磅\nserver = " + tls.toUtf8() + "\nstation = 入口磅\n") << tls
        << QStringLiteral("入口磅");
    const QString socket = QStringLiteral("postgresql:///bangdan?host=/run/postgresql");
    QTest::newRow("unix socket, windows line ends, spaces")
        << ("\r\n  server=" + socket.toUtf8() + "\r\n\tstation =  Lane 2 \r\n") << socket
        << QStringLiteral("Lane 2");
    const QString encoded = QStringLiteral("postgresql://%2Frun%2Fpostgresql/bangdan");
    QTest::newRow("socket folder as the host")
        << ("station=office\nserver=" + encoded.toUtf8() + "\n") << encoded
        << QStringLiteral("office");
    const QString passfile = QStringLiteral(
        "postgresql://lane1@db.yard.example/bangdan?sslmode=verify-full&passfile=/etc/bangdan/"
        "pgpass&sslcert=/etc/bangdan/lane1.crt");
    QTest::newRow("password file and client certificate named")
        << ("server = " + passfile.toUtf8() + "\nstation = 出口磅\n") << passfile
        << QStringLiteral("出口磅");
    const QString longest(stationNameLimit, QChar(u'磅'));
    QTest::newRow("a name as long as the server's column")
        << ("server = " + socket.toUtf8() + "\nstation = " + longest.toUtf8() + "\n") << socket
        << longest;
}
// clang-format on

void TestStationFile::goodFileNamesTheServerAndStation() {
    QFETCH(QByteArray, text);
    QFETCH(QString, server);
    QFETCH(QString, station);
    const RegisterLocation location = registerLocation(write(text), databaseFile());
    QCOMPARE(location.databaseName, server);
    QCOMPARE(location.station, station);
}

// clang-format off
void TestStationFile::refusedFile_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("said");  // a part of the message
    const QByteArray station = "\nstation = 入口磅\n";
    const QString password = QStringLiteral("口令");
    QTest::newRow("password in the user part")
        << ("server = postgresql://lane1:Secret-77@db.yard.example/bangdan?sslmode=verify-full" +
            station) << password;
    QTest::newRow("password as a parameter")
        << ("server = postgresql://db.yard.example/bangdan?sslmode=verify-full&user=lane1&"
            "password=Secret-77" + station) << password;
    QTest::newRow("password as a parameter, encoded name")
        << ("server = postgresql:///bangdan?host=/run/postgresql&%70assword=Secret-77" + station)
        << password;
    QTest::newRow("password on a line of its own")
        << ("server = postgresql:///bangdan?host=/run/postgresql\npassword = Secret-77" + station)
        << password;
    QTest::newRow("the client key's password as a parameter")
        << ("server = postgresql://db.yard.example/bangdan?sslmode=verify-full&"
            "sslpassword=Secret-77" + station) << password;
    QTest::newRow("password in capitals, its name encoded twice")
        << ("server = postgresql:///bangdan?host=/run/postgresql&%2550ASSWORD=Secret-77" +
            station) << password;
    QTest::newRow("password in Chinese on a line of its own")
        << ("server = postgresql:///bangdan?host=/run/postgresql\n口令 = Secret-77" + station)
        << password;
    QTest::newRow("password in Chinese, with a colon")
        << ("server = postgresql:///bangdan?host=/run/postgresql\n密码：Secret-77" + station)
        << password;
    QTest::newRow("a second server line")
        << ("server = postgresql:///bangdan?host=/run/postgresql\nserver = "
            "postgresql://db.yard.example/bangdan?sslmode=verify-full" + station)
        << QStringLiteral("又写了一次 server");
    QTest::newRow("a second station line")
        << ("station = 出口磅\nserver = postgresql:///bangdan?host=/run/postgresql" + station)
        << QStringLiteral("又写了一次 station");
    QTest::newRow("no host, which the environment would give")
        << ("server = postgresql:///bangdan?user=lane1" + station) << QStringLiteral("没有写主机");
    QTest::newRow("network without a certificate check")
        << ("server = postgresql://db.yard.example/bangdan?sslmode=require" + station)
        << QStringLiteral("sslmode=verify-full");
    QTest::newRow("network address without a certificate check")
        << ("server = postgresql:///bangdan?host=/run/postgresql&hostaddr=10.0.0.5" + station)
        << QStringLiteral("sslmode=verify-full");
    QTest::newRow("no server")
        << QByteArray("station = 入口磅\n") << QStringLiteral("服务器地址");
    QTest::newRow("not a server address")
        << ("server = host=db.yard.example dbname=bangdan" + station)
        << QStringLiteral("服务器地址");
    QTest::newRow("no station")
        << QByteArray("server = postgresql:///bangdan?host=/run/postgresql\nstation =\n")
        << QStringLiteral("磅站名");
    QTest::newRow("a name longer than the server's column")
        << ("server = postgresql:///bangdan?host=/run/postgresql\nstation = " +
            QString(stationNameLimit + 1, QChar(u'磅')).toUtf8() + "\n")
        << QStringLiteral("磅站名太长（31 个字符）");
    QTest::newRow("a name of two million characters")
        << ("server = postgresql:///bangdan?host=/run/postgresql\nstation = " +
            QByteArray(2000000, 'x') + "\n") << QStringLiteral("太大");
    QTest::newRow("a line it does not know")
        << QByteArray("server = postgresql:///bangdan?host=/run/postgresql\nstaton = 入口磅\n")
        << QStringLiteral("第 2 行");
}
// clang-format on

void TestStationFile::refusedFile() {
    QFETCH(QByteArray, text);
    QFETCH(QString, said);
    const QString path = write(text);
    try {
        registerLocation(path, databaseFile());
        QFAIL("the station file was accepted");
    } catch (const StationError &error) {
        QVERIFY2(error.text().contains(said), qPrintable(error.text()));
        QVERIFY2(error.text().contains(QStringLiteral("station.conf")), qPrintable(error.text()));
        // The message names the file, never the password in it.
        QVERIFY(!error.text().contains(QStringLiteral("Secret-77")));
    }
}

void TestStationFile::withoutTheFileTheDatabaseFileServes() {
    const RegisterLocation location =
        registerLocation(dir.filePath(QStringLiteral("elsewhere/station.conf")), databaseFile());
    QCOMPARE(location.databaseName, databaseFile());
    QVERIFY(location.station.isEmpty());
}

// What is not a regular file of at most 1 MB is refused before it is read: a device would fill
// the memory, a named pipe would hold the start.
void TestStationFile::notARegularSmallFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to /dev/zero") << QStringLiteral("zero");
    QTest::newRow("a named pipe") << QStringLiteral("fifo");
    QTest::newRow("a folder") << QStringLiteral("folder");
    QTest::newRow("a link that leads nowhere") << QStringLiteral("dangling");
}

void TestStationFile::notARegularSmallFile() {
    QFETCH(QString, kind);
    const QString path = dir.filePath(QStringLiteral("station.conf"));
    QFile::remove(path);
    QDir(path).removeRecursively();
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.conf")), path));
    try {
        registerLocation(path, databaseFile());
        QFAIL("the station file was accepted");
    } catch (const StationError &error) {
        QVERIFY2(error.text().contains(QStringLiteral("station.conf")), qPrintable(error.text()));
        QVERIFY2(kind == QLatin1String("dangling")
                     ? error.text().contains(QStringLiteral("无法读取"))
                     : error.text().contains(QStringLiteral("不是普通文件")),
                 qPrintable(error.text()));
    }
    QFile::remove(path);
    QDir(path).removeRecursively();
}

// The file beside the program wins over the system's, so that a portable install stays as it
// was; the system's serves an installed program.
void TestStationFile::whichStationFile_data() {
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("system");
    QTest::addColumn<QString>("chosen");  // "beside" or "system"
    QTest::newRow("both") << true << true << QStringLiteral("beside");
    QTest::newRow("beside the program only") << true << false << QStringLiteral("beside");
    QTest::newRow("the system's only") << false << true << QStringLiteral("system");
    QTest::newRow("neither") << false << false << QStringLiteral("beside");
}

void TestStationFile::whichStationFile() {
    QFETCH(bool, beside);
    QFETCH(bool, system);
    QFETCH(QString, chosen);
    QTemporaryDir folders;
    const QString program = folders.filePath(QStringLiteral("bin"));
    const QString etc = folders.filePath(QStringLiteral("etc/bangdan"));
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(etc));
    const QString besideFile = program + QStringLiteral("/station.conf");
    const QString systemFile = etc + QStringLiteral("/station.conf");
    const auto make = [](const QString &path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("station = 入口磅\nserver = postgresql:///bangdan?host=/run/postgresql\n");
    };
    if (beside)
        make(besideFile);
    if (system)
        make(systemFile);
    QCOMPARE(stationFilePath(program, systemFile),
             chosen == QLatin1String("beside") ? besideFile : systemFile);
}

QTEST_GUILESS_MAIN(TestStationFile)
#include "tst_stationfile.moc"
