#include "testdatabase.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include "core/account/password.h"
#include "core/schema.h"
#include "core/site/serverschema.h"
#include "core/startup.h"
#include "data/engine.h"
#include "data/statement.h"
#include "pgserver.h"

namespace {

Value toValue(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return Value::integer(v.toLongLong());
        case QMetaType::Double:
            return Value::real(v.toDouble());
        case QMetaType::QDateTime:
            return Value::dateTime(v.toDateTime());
        default:
            return Value(v.toString());
    }
}

// Steps to the end even when no rows are expected, so the same function executes an INSERT or
// CREATE and returns an empty list. Because values come back as text, a count of zero must be
// compared with "0", not with the number.
QVariantList run(Connection &connection, const QString &sql, const QVariantList &params) {
    Statement statement(connection, sql);
    // Parameters are bound from 1, while the list is indexed from 0.
    for (int i = 0; i < params.size(); ++i)
        statement.bind(i + 1, toValue(params[i]));
    QVariantList out;
    while (statement.step())
        out << (statement.isNull(0) ? QVariant()
                                    : QVariant(statement.value(0, FieldKind::Text).asText()));
    return out;
}

// A text as an SQL string literal, for the statements that take no parameters.
QString literal(QString text) {
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

}  // namespace

void addEngineRows() {
    QTest::addColumn<QString>("engine");
    for (const char *engine : testEngines)
        QTest::newRow(engine) << QString::fromLatin1(engine);
}

// The tag is null when no data row is running, which gives "sqlite". Only the start is compared,
// so "postgresql: two stations" selects the server as well.
QString rowEngine() {
    const char *tag = QTest::currentDataTag();
    return tag && QByteArray(tag).startsWith("postgresql") ? QStringLiteral("postgresql")
                                                           : QStringLiteral("sqlite");
}

// path() can be used in the initializer list because dir_ is declared before name_, so the folder
// already exists. The file must have its schema before the shared connection opens it, and the
// transaction is started last, on the open connection.
TestDatabase::TestDatabase(const QString &operatorPassword)
    : previousDir_(QDir::currentPath()), name_(path()) {
    createDatabase(path(), operatorPassword);
    QFile::copy(QStringLiteral(BANGDAN_TEMPLATE_FILE),
                dir_.filePath(QStringLiteral("bangdanprint.bin")));
    QDir::setCurrent(dir_.path());
    module_.connection().setDatabaseName(path());
    module_.connection().open();
    module_.transaction().start();
}

TestDatabase::TestDatabase(const OnServer &server)
    : previousDir_(QDir::currentPath()), server_(std::make_unique<PgTestDatabase>()) {
    // Leaving here keeps name_ empty, which is what isValid() reports; the working directory has
    // not been changed yet.
    if (!server_->isValid())
        return;
    QFile::copy(QStringLiteral(BANGDAN_TEMPLATE_FILE),
                dir_.filePath(QStringLiteral("bangdanprint.bin")));
    QDir::setCurrent(dir_.path());
    // outside() connects by name_, so it must be set before the rows below are written.
    name_ = server_->uri();
    {
        Connection setup;
        setup.setDatabaseName(name_);
        setup.open();
        createServerSchema(setup);
        // And what migrate adds after its copy: the search indexes.
        serverschema::upgrade(setup);
    }
    // What a site moved over from its file has: the operator, and the scale settings as the
    // template of its stations.
    if (outside(QStringLiteral("SELECT count(*) FROM yonghu")) == QVariantList{QStringLiteral("0")})
        outside(QStringLiteral("INSERT INTO yonghu (mingcheng, kouling) VALUES ('操作员', ?)"),
                {password::hash(QString())});
    // Inserted only into an empty table, so settings the schema steps may already have put there
    // are not doubled.
    if (outside(QStringLiteral("SELECT count(*) FROM tongxun")) ==
        QVariantList{QStringLiteral("0")})
        outside(
            QStringLiteral("INSERT INTO tongxun (端口, 波特率, 载波位, 停止位, 校验位, "
                           "型号代码, 单位, 传输, 允差) VALUES ('/dev/ttyS0', 9600, 8, 0, 0, "
                           "1, '公斤', 0, 20)"));
    // The station is set before connecting, so that it is already in place when start-up's
    // connectDatabase() runs.
    module_.setStation(server.station);
    connectDatabase(module_, name_);
}

std::unique_ptr<TestDatabase> TestDatabase::make(const QString &engine) {
    if (engine == QLatin1String("postgresql"))
        return std::make_unique<TestDatabase>(OnServer{});
    return std::make_unique<TestDatabase>();
}

bool TestDatabase::onServer() const {
    return isServerDatabase(name_);
}

// Meaningful only after a server database turned out invalid: with the server available, the
// database itself must have failed; otherwise the server gives its own reason.
QString TestDatabase::skipReason() {
    return PgServer::instance().available()
               ? QStringLiteral("cannot make a database on the test server")
               : PgServer::instance().reason();
}

TestDatabase::~TestDatabase() {
    // Closed before the members go, so that nothing is connected any more when the server database
    // and the temporary folder are released.
    module_.connection().close();
    // A newer database may already have made its own folder the working directory.
    if (QDir::current() == QDir(dir_.path()))
        QDir::setCurrent(previousDir_);
}

void TestDatabase::openOutside(Connection &other) const {
    other.setDatabaseName(name_);
    other.open();
    // What a test writes there stands for rows stored before the server checked the net
    // weights (a site's migrated rows are copied before the check is made): the server's
    // triggers stay for the program's own sessions.
    if (onServer())
        other.execute(QStringLiteral("SET session_replication_role = replica"));
}

QVariantList TestDatabase::outside(const QString &sql, const QVariantList &params) const {
    Connection other;
    openOutside(other);
    return run(other, sql, params);
}

QString TestDatabase::writeAtOnce() const {
    sqlite3 *other = nullptr;
    sqlite3_open_v2(QFile::encodeName(path()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
    // With no waiting time, a lock held by the shared connection shows up as an immediate failure.
    // BEGIN IMMEDIATE asks for the write lock at once instead of at the INSERT.
    sqlite3_busy_timeout(other, 0);
    QString failure;
    if (sqlite3_exec(other,
                     "BEGIN IMMEDIATE; INSERT INTO xinxi (分类, 名称) VALUES ('备注', '外'); "
                     "COMMIT",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The text is copied before the ROLLBACK, because that call replaces the connection's last
        // error. If BEGIN itself failed there is nothing to roll back, and the result is ignored.
        failure = QString::fromUtf8(sqlite3_errmsg(other));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(other);
    return failure;
}

QVariantList TestDatabase::inside(const QString &sql, const QVariantList &params) {
    return run(connection(), sql, params);
}

void TestDatabase::addTicket(const QString &number, const QVariantMap &columns) {
    QStringList names{QStringLiteral("票号")};
    QStringList marks{QStringLiteral("?")};
    QVariantList params{number};
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
        params << it.value();
    }
    // Written outside the shared transaction, as if stored earlier.
    Connection other;
    openOutside(other);
    run(other,
        QStringLiteral("INSERT INTO bangdan (%1) VALUES (%2)")
            .arg(names.join(u','), marks.join(u',')),
        params);
}

// Can be called once per database, since the trigger's name is fixed and a second CREATE would
// fail. The condition is pasted in as SQL, while the message is quoted by literal().
void TestDatabase::refuseTicketUpdates(const QString &message, const QString &condition) {
    if (!onServer()) {
        outside(QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON bangdan %1 "
                               "BEGIN SELECT RAISE(ABORT, %2); END")
                    .arg(condition.isEmpty() ? QString() : QStringLiteral("WHEN ") + condition,
                         literal(message)));
        return;
    }
    // The message is quoted twice, once as a string inside the function and once more with the
    // whole body: 满 becomes '满' and then ''满''. It is passed as an argument to the format '%', so
    // a percent sign in it stays as it is.
    outside(QStringLiteral("CREATE FUNCTION refuse_update() RETURNS trigger LANGUAGE plpgsql AS %1")
                .arg(literal(
                    QStringLiteral("BEGIN RAISE EXCEPTION '%', %1; END").arg(literal(message)))));
    outside(QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON bangdan FOR EACH ROW %1 "
                           "EXECUTE FUNCTION refuse_update()")
                .arg(condition.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(condition)));
}

// The triggers run after the update, so a refused update leaves no entry, and entries belong to
// the updating transaction: they vanish if it rolls back and are visible to outside() only once it
// commits.
void TestDatabase::logTicketUpdates() {
    if (!onServer()) {
        outside(QStringLiteral("CREATE TABLE log (id INTEGER PRIMARY KEY, n TEXT)"));
        outside(
            QStringLiteral("CREATE TRIGGER log_update AFTER UPDATE ON bangdan "
                           "BEGIN INSERT INTO log (n) VALUES (new.票号); END"));
        return;
    }
    outside(QStringLiteral(
        "CREATE TABLE log (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, n text)"));
    // The NULL returned is ignored for a row trigger that runs after the update.
    outside(
        QStringLiteral("CREATE FUNCTION log_update() RETURNS trigger LANGUAGE plpgsql AS "
                       "'BEGIN INSERT INTO log (n) VALUES (NEW.票号); RETURN NULL; END'"));
    outside(
        QStringLiteral("CREATE TRIGGER log_update AFTER UPDATE ON bangdan FOR EACH ROW "
                       "EXECUTE FUNCTION log_update()"));
}
