#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

struct pg_conn;

// The station's link to its server, as libpq makes it: which parameters a connection is made
// with, whether the link it got is one the program may use, and how long it waits for the
// server.
namespace pglink {

// How long the program waits for the server to send anything at all: a server that stopped
// answering (stopped, or cut off with the connection still open) ends the statement after
// this, and the connection with it, instead of freezing the window.
constexpr int defaultReplyWaitMs = 5000;
// The wait of this process, for every connection: the default unless set. A tool whose own
// statements may rightly run long in silence (an index built over millions of tickets by
// `upgrade`, a site's COPY) sets noReplyLimit before it connects.
constexpr int noReplyLimit = -1;
int replyWaitMs();
void setReplyWaitMs(int ms);

// The parameters a connection is made with, from the station's URI. What weakens or redirects
// the link is the URI's alone: where the URI leaves such a parameter out, it is given its
// default here, so that neither the environment (PGSSLMODE, PGSSLROOTCERT, PGHOST, …) nor a
// service file decides it. The trusted authority is the URI's `sslrootcert=` or the station's
// own ~/.postgresql/root.crt. Keepalives and a timeout for unacknowledged data notice a cut
// link; the URI may set those itself.
class Parameters {
public:
    explicit Parameters(const QString &uri);

    // Empty when the URI reads; else libpq's word on it.
    const QString &problem() const { return problem_; }
    const char *const *keywords() const { return keywordPointers_.data(); }
    const char *const *values() const { return valuePointers_.data(); }

private:
    void add(const char *keyword, const QByteArray &value);
    std::vector<QByteArray> keywords_;
    std::vector<QByteArray> values_;
    std::vector<const char *> keywordPointers_;
    std::vector<const char *> valuePointers_;
    QString problem_;
};

// Why the program may not use the link `conn` got: a network connection (the socket's own
// address family tells) that does not run TLS with the server's certificate and name checked.
// Empty when it may: such a link, or a Unix socket on the same machine.
QString unprotectedLink(pg_conn *conn);

// Ends the link at once, without a word to the server (which may not answer), leaving libpq
// with a connection it knows to be gone, to be made again later.
void dropLink(pg_conn *conn);

// Waits until the connection's socket can be read (or written, `forWrite`) or `ms` passed;
// false after the wait ran out.
bool waitForSocket(pg_conn *conn, bool forWrite, int ms);

}  // namespace pglink
