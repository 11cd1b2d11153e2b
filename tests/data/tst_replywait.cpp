#include <QtTest>

#include "data/connection.h"
#include "data/errors.h"
#include "data/pglink.h"
#include "data/statement.h"
#include "pgserver.h"

// How long a connection waits for a server that sends nothing: the program's bound, which
// ends a statement to a server that stopped answering, and no bound for the tools, whose own
// statements (an index over millions of tickets) may rightly be silent for long.
class TestReplyWait : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { pglink::setReplyWaitMs(pglink::defaultReplyWaitMs); }
    void silentStatement_data();
    void silentStatement();
};

void TestReplyWait::silentStatement_data() {
    QTest::addColumn<int>("wait");
    QTest::addColumn<bool>("answered");
    QTest::newRow("the program's bound") << pglink::defaultReplyWaitMs << false;
    QTest::newRow("a tool's") << pglink::noReplyLimit << true;
}

void TestReplyWait::silentStatement() {
    QFETCH(int, wait);
    QFETCH(bool, answered);
    PgTestDatabase database;
    if (!database.isValid())
        QSKIP("no PostgreSQL server here");
    pglink::setReplyWaitMs(wait);
    Connection connection;
    connection.setDatabaseName(database.uri());
    connection.open();
    // Silent a second longer than the program waits.
    const QString silent =
        QStringLiteral("select pg_sleep(%1)").arg((pglink::defaultReplyWaitMs + 1000) / 1000);
    bool failed = false;
    try {
        Statement(connection, silent).execute();
    } catch (const DatabaseError &) {
        failed = true;
    }
    QCOMPARE(!failed, answered);
    // Either way the connection serves the next statement.
    Statement next(connection, QStringLiteral("select 1"));
    QVERIFY(next.step());
}

QTEST_MAIN(TestReplyWait)
#include "tst_replywait.moc"
