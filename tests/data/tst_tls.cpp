/*
 * Starts a PostgreSQL server with TLS switched on and checks which connection settings
 * Connection::open lets through. One TlsServer is built at the first call of server() and shared
 * by the rows of the test; if it could not be set up, they are skipped with its reason. For each
 * row the placeholders in the URI and the environment are filled in, the environment is set for
 * the length of the case, and the connection either opens or must fail with an error that names
 * sslmode=verify-full.
 */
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
#include <QtTest>
#include <memory>

#include "data/connection.h"
#include "data/errors.h"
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
    // Call only when available() is true: cluster_ is null if the constructor returned before
    // making it.
    QString socketUri() const { return cluster_->uri(QStringLiteral("postgres")); }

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

}  // namespace

// A connection over the network runs TLS with the server's certificate and name checked,
// whatever the URI, the environment or a service file asks for; a local socket needs none.
class TestTls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void networkLinkIsProtected_data();
    void networkLinkIsProtected();
};

void TestTls::networkLinkIsProtected_data() {
    QTest::addColumn<QString>("uri");              // %port, %ca and %socket filled in
    QTest::addColumn<QStringList>("environment");  // NAME=value
    QTest::addColumn<bool>("connects");
    // arg() replaces only numbered markers, here the host and the sslmode, and leaves %port for
    // the test to fill in once the server's port is known.
    const QString tcp = QStringLiteral("postgresql://%1:%port/postgres?user=postgres&sslmode=%2");
    const QString checked = QStringLiteral("&sslrootcert=%ca");
    QTest::newRow("tls, certificate and name checked")
        << tcp.arg(QStringLiteral("localhost"), QStringLiteral("verify-full")) + checked
        << QStringList() << true;
    // The server itself would accept this link, so a refusal can only come from the program.
    QTest::newRow("tcp without tls")
        << tcp.arg(QStringLiteral("127.0.0.1"), QStringLiteral("disable")) << QStringList()
        << false;
    // The mode require encrypts the link but, with no root certificate given, does not check who
    // is at the other end.
    QTest::newRow("tls without the certificate checked")
        << tcp.arg(QStringLiteral("localhost"), QStringLiteral("require")) << QStringList()
        << false;
    // verify-ca checks that the authority signed the certificate but not that it was issued for
    // this host.
    QTest::newRow("certificate checked, name not")
        << tcp.arg(QStringLiteral("localhost"), QStringLiteral("verify-ca")) + checked
        << QStringList() << false;
    // Without a host in the URI, libpq takes host, port and sslmode from these variables, so
    // looking at the URI alone would not show a network link.
    QTest::newRow("no host: the environment names one without tls")
        << QStringLiteral("postgresql:///postgres?user=postgres")
        << QStringList{QStringLiteral("PGHOST=127.0.0.1"), QStringLiteral("PGPORT=%port"),
                       QStringLiteral("PGSSLMODE=disable")}
        << false;
    // With allow, libpq tries without TLS first, and this server would accept that.
    QTest::newRow("no host: the environment asks for tls only if it can")
        << QStringLiteral("postgresql:///postgres?user=postgres")
        << QStringList{QStringLiteral("PGHOST=localhost"), QStringLiteral("PGPORT=%port"),
                       QStringLiteral("PGSSLMODE=allow")}
        << false;
    // Host, port, user and sslmode all come from the section yard of the service file that the
    // test writes.
    QTest::newRow("a service file without tls")
        << QStringLiteral("postgresql:///postgres?service=yard")
        << QStringList{QStringLiteral("PGSERVICEFILE=%service")} << false;
    // Shows that settings from the environment are not refused as such: the full check is accepted
    // from there as well as from the URI.
    QTest::newRow("no host: the environment asks for the full check")
        << QStringLiteral("postgresql:///postgres?user=postgres")
        << QStringList{QStringLiteral("PGHOST=localhost"), QStringLiteral("PGPORT=%port"),
                       QStringLiteral("PGSSLMODE=verify-full"), QStringLiteral("PGSSLROOTCERT=%ca")}
        << true;
    // libpq does not use TLS over a local socket, so sslmode has no effect there and must not lead
    // to a refusal.
    QTest::newRow("local socket, tls switched off")
        << QStringLiteral("%socket") << QStringList{QStringLiteral("PGSSLMODE=disable")} << true;
}

void TestTls::networkLinkIsProtected() {
    QFETCH(QString, uri);
    QFETCH(QStringList, environment);
    QFETCH(bool, connects);
    TlsServer &tls = server();
    if (!tls.available())
        QSKIP(qPrintable(tls.reason()));
    // Written anew for each row with the current port, though only the row that names the service
    // yard reads it.
    QFile service(tls.file(QStringLiteral("pg_service.conf")));
    QVERIFY(service.open(QIODevice::WriteOnly | QIODevice::Truncate));
    service.write(
        QStringLiteral("[yard]\nhost=127.0.0.1\nport=%1\nuser=postgres\nsslmode=disable\n")
            .arg(tls.port())
            .toUtf8());
    // The text must be on disk before libpq opens the file under connection.open().
    service.close();
    // Takes the text by value, so the row's data stay as they are; a text without placeholders
    // comes back unchanged.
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
    // Needs a name: a temporary would restore the variables at the end of this statement, before
    // the connection opens. Declared before the connection, it also outlives it.
    const Environment scope(settings);

    Connection connection;
    connection.setDatabaseName(filled(uri));
    try {
        connection.open();
    } catch (const DatabaseError &error) {
        // For a row that should connect, the error is a failure and its text is printed.
        QVERIFY2(!connects, qPrintable(error.text()));
        QVERIFY(!connection.isConnected());
        // The text must name the required setting. Without this check, a server that was down or a
        // wrong port would pass for a refusal.
        QVERIFY2(error.text().contains(QStringLiteral("sslmode=verify-full")),
                 qPrintable(error.text()));
        return;
    }
    // Reached only when open() did not throw, so a row that should have been refused fails here.
    QVERIFY2(connects, "connected over the network without a checked TLS link");
    // Runs a statement to show that the admitted link really carries queries; an exception here
    // fails the case.
    connection.execute(QStringLiteral("SELECT 1"));
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
