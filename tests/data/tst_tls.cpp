#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

#include "data/changenotifier.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"
#include "pgcluster/pgcluster.h"

namespace {

// A free TCP port on the loopback address, as the system hands one out.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // Zeroed, so sin_port is 0, which asks the system to choose a free port when the socket is
    // bound.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Stays 0 if the bind or the lookup fails, which the caller takes for no port.
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Gives the port back, so that the server can bind it next.
    close(fd);
    return port;
}

// A site's server as a site runs it: a certificate from the site's own authority, for the
// name "localhost", and a TCP listener on the loopback address beside the socket. Every
// sign-in is trusted, with or without TLS: what is refused is the program's own doing.
class TlsServer {
public:
    // Each step needs the one before it, and a failure returns early with port_ still 0, which is
    // what available() goes by.
    TlsServer() {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            reason_ = QStringLiteral("openssl is not installed");
            return;
        }
        if (!certificates_.isValid() || !makeCertificates())
            return;
        const int port = freeLoopbackPort();
        if (port == 0) {
            reason_ = QStringLiteral("no free port on 127.0.0.1");
            return;
        }
        // The certificate and key must exist by now, as the server reads them when it starts. -F
        // turns off fsync, which is no loss for data that is thrown away after the run.
        cluster_ = std::make_unique<PgCluster>(
            QStringLiteral("-F -c max_connections=10 -c shared_buffers=16MB "
                           "-c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=%1 "
                           "-c ssl_key_file=%2")
                .arg(file(QStringLiteral("server.crt")), file(QStringLiteral("server.key"))),
            port);
        if (!cluster_->available()) {
            reason_ = cluster_->reason();
            return;
        }
        // Set last, so available() is true only once the server is up.
        port_ = port;
    }

    bool available() const { return port_ != 0; }
    const QString &reason() const { return reason_; }
    int port() const { return port_; }
    QString file(const QString &name) const { return certificates_.filePath(name); }
    QString socketUri() const { return cluster_->uri(QStringLiteral("postgres")); }
    // The folder of the server's Unix socket.
    QString socketFolder() const {
        return QUrlQuery(QUrl(socketUri()))
            .queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    }

private:
    bool openssl(const QStringList &arguments) {
        QProcess process;
        // The arguments name their files without a path, so the working directory decides that
        // they end up beside each other in the temporary directory.
        process.setWorkingDirectory(certificates_.path());
        // openssl writes its complaints to standard error; merged, they are part of readAll and
        // reach the reason shown for the skip.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        // A program that could not start, ran for more than a minute, crashed or returned an error
        // code all count as failed.
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0)
            return true;
        reason_ = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return false;
    }

    bool makeCertificates() {
        // The alternative name is what the client compares with the host it asked for. It goes
        // into a file because x509 -req takes extensions from there and does not copy them from
        // the request by itself.
        QFile parameters(file(QStringLiteral("ext.cnf")));
        if (!parameters.open(QIODevice::WriteOnly) ||
            parameters.write("subjectAltName=DNS:localhost\n") < 0)
            return false;
        // Closing writes the buffered text to disk before openssl reads the file.
        parameters.close();
        // Shared by both key-making calls. -nodes leaves the keys without a passphrase, which
        // neither openssl nor the server could ask for in a test run.
        const QStringList curve = {
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // Three runs that build on each other: the authority's key and self-signed certificate,
        // the server's key and request, then the request signed with the authority's key. The
        // first failure stops the chain and leaves its reason. The client later gets ca.crt as its
        // root certificate.
        if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + curve +
                     QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                 QStringLiteral("-out"), QStringLiteral("ca.crt"),
                                 QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=yard test CA")}) ||
            !openssl(QStringList{QStringLiteral("req")} + curve +
                     QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                 QStringLiteral("-out"), QStringLiteral("server.csr"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}) ||
            !openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                      QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                      QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                      QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                      QStringLiteral("-extfile"), QStringLiteral("ext.cnf")}))
            return false;
        // The server reads its key only when no one else may: its own, readable by it alone.
        QFile::setPermissions(certificates_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup | QFile::ReadOther |
                                                        QFile::ExeOther);
        const QByteArray keyFile = QFile::encodeName(file(QStringLiteral("server.key")));
        QFile::setPermissions(file(QStringLiteral("server.key")),
                              QFile::ReadOwner | QFile::WriteOwner);
        // PostgreSQL refuses to run as root, so under root the server belongs to the postgres
        // account and must own its key. Otherwise the files already belong to the user who starts
        // it.
        if (geteuid() == 0) {
            // Null if the system has no such account, which ends the setup with a reason just as a
            // failed chown does.
            const passwd *account = getpwnam("postgres");
            if (!account || chown(keyFile.constData(), account->pw_uid, account->pw_gid) != 0) {
                reason_ = QStringLiteral("cannot give the server its key");
                return false;
            }
        }
        return true;
    }

    // Declared before cluster_ and so destroyed after it: the server is gone before its
    // certificate files are removed.
    QTemporaryDir certificates_;
    std::unique_ptr<PgCluster> cluster_;
    QString reason_;
    int port_ = 0;
};

TlsServer &server() {
    // Built at the first call and kept until the program ends, so the certificates and the server
    // are made once and not for each row.
    static TlsServer instance;
    return instance;
}

// The environment variables libpq reads, set for one case and restored after it.
class Environment {
public:
    explicit Environment(const QStringList &settings) {
        for (const QString &setting : settings) {
            // The name is what stands before the first equals sign and the value is all that
            // follows it, so a value may contain further equals signs.
            const QByteArray name = setting.section(u'=', 0, 0).toUtf8();
            // Saved before it is overwritten. qgetenv returns an empty value both for an unset
            // variable and for an empty one, so whether it was set is kept separately and decides
            // between restoring and unsetting.
            saved_.append(
                {name, qEnvironmentVariableIsSet(name.constData()), qgetenv(name.constData())});
            qputenv(name.constData(), setting.section(u'=', 1).toUtf8());
        }
    }
    ~Environment() {
        for (const Saved &saved : saved_) {
            if (saved.wasSet)
                qputenv(saved.name.constData(), saved.value);
            else
                qunsetenv(saved.name.constData());
        }
    }
    // A copy would restore the variables a second time, at a moment of its own.
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

private:
    struct Saved {
        QByteArray name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> saved_;
};

// "t" when the connection's session on the server runs TLS or came through the local socket.
QString protectedOrLocal(Connection &connection) {
    Statement statement(connection,
                        QStringLiteral("SELECT s.ssl OR a.client_addr IS NULL FROM pg_stat_ssl s "
                                       "JOIN pg_stat_activity a USING (pid) "
                                       "WHERE pid = pg_backend_pid()"));
    return statement.step() ? statement.value(0, FieldKind::Text).asText() : QString();
}

}  // namespace

// A connection over the network runs TLS with the server's certificate and name checked,
// whatever the URI, the environment or a service file asks for; a local socket needs none.
class TestTls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void networkLinkIsProtected_data();
    void networkLinkIsProtected();
    void newConnectionIsProtected_data();
    void newConnectionIsProtected();
};

void TestTls::networkLinkIsProtected_data() {
    QTest::addColumn<QString>("uri");              // %port, %ca and %socket filled in
    QTest::addColumn<QStringList>("environment");  // NAME=value
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("refusal");  // what the refusal names
    const QString rule = QStringLiteral("sslmode=verify-full");
    // The environment is not asked where the server is: libpq's own socket folder.
    const QString noHost = QStringLiteral("/var/run/postgresql");
    // Nor which authority to trust: the station's own file.
    const QString ownAuthority = QStringLiteral(".postgresql/root.crt");
    const QString tcp = QStringLiteral("postgresql://%1:%port/postgres?user=postgres&sslmode=%2");
    const QString checked = QStringLiteral("&sslrootcert=%ca");
    QTest::newRow("tls, certificate and name checked")
        << tcp.arg(QStringLiteral("localhost"), QStringLiteral("verify-full")) + checked
        << QStringList() << true << QString();
    QTest::newRow("tls checked when the uri names no mode")
        << QStringLiteral("postgresql://localhost:%port/postgres?user=postgres") + checked
        << QStringList() << true << QString();
    QTest::newRow("tcp without tls")
        << tcp.arg(QStringLiteral("127.0.0.1"), QStringLiteral("disable")) << QStringList() << false
        << rule;
    QTest::newRow("tls without the certificate checked")
        << tcp.arg(QStringLiteral("localhost"), QStringLiteral("require")) << QStringList() << false
        << rule;
    QTest::newRow("certificate checked, name not")
        << tcp.arg(QStringLiteral("localhost"), QStringLiteral("verify-ca")) + checked
        << QStringList() << false << rule;
    QTest::newRow("no host: the environment's one without tls is not taken")
        << QStringLiteral("postgresql:///postgres?user=postgres")
        << QStringList{QStringLiteral("PGHOST=127.0.0.1"), QStringLiteral("PGPORT=%port"),
                       QStringLiteral("PGSSLMODE=disable")}
        << false << noHost;
    QTest::newRow("no host: the environment's tls only if it can is not taken")
        << QStringLiteral("postgresql:///postgres?user=postgres")
        << QStringList{QStringLiteral("PGHOST=localhost"), QStringLiteral("PGPORT=%port"),
                       QStringLiteral("PGSSLMODE=allow")}
        << false << noHost;
    QTest::newRow("a service file's mode without tls is not taken")
        << QStringLiteral("postgresql:///postgres?service=yard") + checked
        << QStringList{QStringLiteral("PGSERVICEFILE=%service")} << true << QString();
    QTest::newRow("the environment's authority does not replace the station's")
        << QStringLiteral("postgresql://localhost:%port/postgres?user=postgres")
        << QStringList{QStringLiteral("PGSSLMODE=verify-full"), QStringLiteral("PGSSLROOTCERT=%ca")}
        << false << ownAuthority;
    QTest::newRow("the environment weakens nothing the uri leaves out")
        << QStringLiteral("postgresql://localhost:%port/postgres?user=postgres") + checked
        << QStringList{QStringLiteral("PGSSLMODE=disable"),
                       QStringLiteral("PGHOST=127.0.0.1"),
                       QStringLiteral("PGSSLROOTCERT=/nonexistent/root.crt"),
                       QStringLiteral("PGSSLMINPROTOCOLVERSION=TLSv1"),
                       QStringLiteral("PGGSSENCMODE=require"),
                       QStringLiteral("PGTARGETSESSIONATTRS=standby")}
        << true << QString();
    QTest::newRow("local socket, tls switched off")
        << QStringLiteral("%socket") << QStringList{QStringLiteral("PGSSLMODE=disable")} << true
        << QString();
}

void TestTls::networkLinkIsProtected() {
    QFETCH(QString, uri);
    QFETCH(QStringList, environment);
    QFETCH(bool, connects);
    QFETCH(QString, refusal);
    TlsServer &tls = server();
    if (!tls.available())
        QSKIP(qPrintable(tls.reason()));
    if (refusal.startsWith(u'/') && QFile::exists(refusal + QStringLiteral("/.s.PGSQL.5432")))
        QSKIP("a server runs on this machine's default socket");
    if (refusal.contains(QLatin1String("root.crt")) &&
        QFile::exists(QDir::homePath() + QStringLiteral("/.postgresql/root.crt")))
        QSKIP("this account has a trusted authority of its own");
    QFile service(tls.file(QStringLiteral("pg_service.conf")));
    QVERIFY(service.open(QIODevice::WriteOnly | QIODevice::Truncate));
    service.write(
        QStringLiteral("[yard]\nhost=localhost\nport=%1\nuser=postgres\nsslmode=disable\n")
            .arg(tls.port())
            .toUtf8());
    service.close();
    const auto filled = [&](QString text) {
        return text.replace(QLatin1String("%socket"), tls.socketUri())
            .replace(QLatin1String("%port"), QString::number(tls.port()))
            .replace(QLatin1String("%ca"), tls.file(QStringLiteral("ca.crt")))
            .replace(QLatin1String("%service"), service.fileName());
    };
    QStringList settings;
    for (const QString &setting : std::as_const(environment))
        settings << filled(setting);
    // The station's own files must not decide the case either.
    settings << QStringLiteral("PGSSLCERT=/nonexistent/client.crt")
             << QStringLiteral("PGSSLKEY=/nonexistent/client.key");
    const Environment scope(settings);

    Connection connection;
    connection.setDatabaseName(filled(uri));
    try {
        connection.open();
    } catch (const DatabaseError &error) {
        QVERIFY2(!connects, qPrintable(error.text()));
        QVERIFY(!connection.isConnected());
        QVERIFY2(error.text().contains(refusal), qPrintable(error.text()));
        return;
    }
    QVERIFY2(connects, "connected over the network without a checked TLS link");
    QCOMPARE(protectedOrLocal(connection), QStringLiteral("t"));
}

void TestTls::newConnectionIsProtected_data() {
    QTest::addColumn<QString>("mode");     // the URI's sslmode=, or none
    QTest::addColumn<QString>("refusal");  // what the failed statement names
    QTest::addColumn<bool>("byTheRule");   // refused by the program, not by libpq
    // The service file switches TLS off; the URI leaves the mode out: libpq checks the
    // certificate, against the station's own authority (none here).
    QTest::newRow("service file without tls")
        << QString() << QStringLiteral(".postgresql/root.crt") << false;
    // The URI itself switches TLS off, which a local socket allows: the program refuses the
    // network connection made instead.
    QTest::newRow("uri without tls")
        << QStringLiteral("disable") << QStringLiteral("sslmode=verify-full") << true;
}

// A station whose socket went away connects again to the next host of its list: over the
// network that connection passes the same check as the first one, or is never used.
void TestTls::newConnectionIsProtected() {
    QFETCH(QString, mode);
    QFETCH(QString, refusal);
    QFETCH(bool, byTheRule);
    TlsServer &tls = server();
    if (!tls.available())
        QSKIP(qPrintable(tls.reason()));
    if (QFile::exists(QDir::homePath() + QStringLiteral("/.postgresql/root.crt")))
        QSKIP("this account has a trusted authority of its own");
    QTemporaryDir links;
    QVERIFY(links.isValid());
    const QString link = links.filePath(QStringLiteral("socket"));
    QVERIFY(QFile::link(tls.socketFolder(), link));
    QFile service(links.filePath(QStringLiteral("pg_service.conf")));
    QVERIFY(service.open(QIODevice::WriteOnly));
    service.write(
        QStringLiteral("[lane]\nhostaddr=,127.0.0.1\nport=%1\nuser=postgres\nsslmode=disable\n")
            .arg(tls.port())
            .toUtf8());
    service.close();
    const Environment scope({QStringLiteral("PGSERVICEFILE=") + service.fileName()});

    Connection connection;
    QString uri = QStringLiteral("postgresql:///postgres?service=lane&host=%1,localhost")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(link)));
    if (!mode.isEmpty())
        uri += QStringLiteral("&sslmode=") + mode;
    connection.setDatabaseName(uri);
    connection.open();
    QCOMPARE(protectedOrLocal(connection), QStringLiteral("t"));
    Statement pid(connection, QStringLiteral("SELECT pg_backend_pid()"));
    QVERIFY(pid.step());
    const QString backend = pid.value(0, FieldKind::Text).asText();
    pid.reset();
    ChangeNotifier notifier(connection, QStringLiteral("lane"));
    QSignalSpy lost(&notifier, &ChangeNotifier::connectionLost);
    QSignalSpy refused(&notifier, &ChangeNotifier::refused);

    QVERIFY(QFile::remove(link));
    Connection admin;
    admin.setDatabaseName(tls.socketUri());
    admin.open();
    admin.execute(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backend.toInt()));
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 15000);
    if (byTheRule) {
        QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty(), 15000);
        QVERIFY2(refused.constFirst().constFirst().toString().contains(refusal),
                 qPrintable(refused.constFirst().constFirst().toString()));
    }
    // A statement connects again itself, and is refused the same way.
    try {
        connection.execute(QStringLiteral("SELECT 1"));
        QFAIL("a statement ran on a connection made again without a checked TLS link");
    } catch (const DatabaseError &error) {
        QCOMPARE(error.kind(), DatabaseError::Kind::ConnectionLost);
        QVERIFY2(error.text().contains(refusal), qPrintable(error.text()));
    }
    QVERIFY(connection.engine().connectionLost());
    // Whatever was made in the clear was closed at once: the server holds no such session.
    const auto clearSessions = [&] {
        Statement count(admin, QStringLiteral("SELECT count(*) FROM pg_stat_activity a "
                                              "JOIN pg_stat_ssl s USING (pid) "
                                              "WHERE a.client_addr IS NOT NULL AND NOT s.ssl"));
        return count.step() ? count.value(0, FieldKind::Integer).asInteger() : -1;
    };
    QTRY_COMPARE(clearSessions(), qint64(0));
    // Once the socket is back, the station connects again by itself.
    QVERIFY(QFile::link(tls.socketFolder(), link));
    QSignalSpy back(&notifier, &ChangeNotifier::reconnected);
    QTRY_VERIFY_WITH_TIMEOUT(!back.isEmpty(), 15000);
    QCOMPARE(protectedOrLocal(connection), QStringLiteral("t"));
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
