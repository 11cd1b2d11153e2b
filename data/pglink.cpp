#include "data/pglink.h"

#include <libpq-fe.h>
#include <pg_config_manual.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QSet>
#include <atomic>
#include <cerrno>

namespace pglink {

namespace {

// The station's home folder as libpq finds it (the account's, not $HOME): the station's own
// trusted authority lies there.
QByteArray homeFolder() {
    passwd account{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &account, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return QByteArray(found->pw_dir);
}

}  // namespace

Parameters::Parameters(const QString &uri) {
    const QByteArray text = uri.toUtf8();
    char *error = nullptr;
    PQconninfoOption *given = PQconninfoParse(text.constData(), &error);
    if (!given) {
        problem_ = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("连接串无效");
        PQfreemem(error);
        return;
    }
    // What the URI says itself, without any default, variable or service file.
    QSet<QByteArray> set;
    int hosts = 0;
    for (const PQconninfoOption *option = given; option->keyword; ++option) {
        if (!option->val || !*option->val)
            continue;
        set.insert(option->keyword);
        if (qstrcmp(option->keyword, "host") == 0)
            hosts = int(QByteArray(option->val).count(',')) + 1;
    }
    PQconninfoFree(given);

    // Before the URI, which may set them otherwise: a server that does not answer the
    // connection is given up after a while, and a link that went quiet is noticed.
    add("connect_timeout", "10");
    add("keepalives", "1");
    add("keepalives_idle", "10");
    add("keepalives_interval", "3");
    add("keepalives_count", "3");
    add("tcp_user_timeout", "10000");
    add("dbname", text);
    // After it, only what it left out. verify-full is the one mode the program accepts over
    // the network; on a Unix socket libpq uses no TLS whatever the mode.
    const auto unless = [&](const char *keyword, const QByteArray &value) {
        if (!set.contains(keyword) && !value.isEmpty())
            add(keyword, value);
    };
    const QByteArray home = homeFolder();
    unless("sslmode", "verify-full");
    unless("sslrootcert", home.isEmpty() ? QByteArray() : home + "/.postgresql/root.crt");
    unless("sslcrl", home.isEmpty() ? QByteArray() : home + "/.postgresql/root.crl");
    unless("sslcompression", "0");
    unless("sslsni", "1");
    unless("ssl_min_protocol_version", "TLSv1.2");
    // Only TLS counts as a protected link: a GSS-encrypted one would be refused.
    unless("gssencmode", "disable");
    unless("target_session_attrs", "any");
    // Where the server is: a URI that names a service leaves that to its service file.
    if (!set.contains("service")) {
        if (!set.contains("host") && !set.contains("hostaddr")) {
            // libpq's own default, the socket folder of the server on the same machine.
            add("host", DEFAULT_PGSOCKET_DIR);
            hosts = 1;
        }
        unless("port", "5432");
        // One empty address a host: each is reached by its name. A single empty one is no
        // value to libpq, so one host keeps PGHOSTADDR (whatever it names must still pass the
        // check of the link, against the host's name).
        if (!set.contains("hostaddr") && hosts > 1)
            add("hostaddr", QByteArray(hosts - 1, ','));
    }
    for (std::size_t i = 0; i < keywords_.size(); ++i) {
        keywordPointers_.push_back(keywords_[i].constData());
        valuePointers_.push_back(values_[i].constData());
    }
    keywordPointers_.push_back(nullptr);
    valuePointers_.push_back(nullptr);
}

void Parameters::add(const char *keyword, const QByteArray &value) {
    keywords_.emplace_back(keyword);
    values_.push_back(value);
}

QString unprotectedLink(PGconn *conn) {
    // The socket actually connected tells a local one from the network, whatever named it.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(PQsocket(conn), reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
        address.ss_family == AF_UNIX)
        return {};
    QByteArray sslMode;
    if (PQconninfoOption *options = PQconninfo(conn)) {
        for (PQconninfoOption *option = options; option->keyword; ++option)
            if (qstrcmp(option->keyword, "sslmode") == 0 && option->val)
                sslMode = option->val;
        PQconninfoFree(options);
    }
    if (PQsslInUse(conn) == 1 && sslMode == "verify-full")
        return {};
    return QStringLiteral(
        "经网络连接服务器时必须使用 TLS 并校验服务器证书和名称"
        "（sslmode=verify-full），这次连接没有做到，程序已断开它。请检查服务器地址、"
        "连接串里的 sslmode 和 service 文件里的设置。");
}

void dropLink(PGconn *conn) {
    const int socket = PQsocket(conn);
    if (socket < 0)
        return;
    // Nothing more goes either way; libpq reads the end at once and closes its side, also
    // in the middle of making the connection.
    ::shutdown(socket, SHUT_RDWR);
    if (PQstatus(conn) == CONNECTION_OK)
        PQconsumeInput(conn);
    else
        PQconnectPoll(conn);
}

namespace {
std::atomic<int> replyWait{defaultReplyWaitMs};
}  // namespace

int replyWaitMs() {
    return replyWait.load(std::memory_order_relaxed);
}

void setReplyWaitMs(int ms) {
    replyWait.store(ms, std::memory_order_relaxed);
}

bool waitForSocket(PGconn *conn, bool forWrite, int ms) {
    const QDeadlineTimer deadline(ms);
    for (;;) {
        pollfd ready{PQsocket(conn), short(forWrite ? POLLOUT : POLLIN), 0};
        if (ready.fd < 0)
            return true;  // nothing to wait on: libpq tells what became of it
        const int result = poll(&ready, 1, int(deadline.remainingTime()));
        if (result > 0)
            return true;
        if (result == 0 || errno != EINTR)
            return result != 0;
    }
}

}  // namespace pglink
