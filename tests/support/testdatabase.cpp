#include "testdatabase.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include "core/schema.h"
#include "data/statement.h"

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
        default:
            return Value(v.toString());
    }
}

QVariantList run(Connection &connection, const QString &sql, const QVariantList &params) {
    Statement statement(connection, sql);
    for (int i = 0; i < params.size(); ++i)
        statement.bind(i + 1, toValue(params[i]));
    QVariantList out;
    while (statement.step())
        out << (statement.isNull(0) ? QVariant()
                                    : QVariant(statement.value(0, FieldKind::Text).asText()));
    return out;
}

}  // namespace

TestDatabase::TestDatabase(const QString &operatorPassword) : previousDir_(QDir::currentPath()) {
    createDatabase(path(), operatorPassword);
    QFile::copy(QStringLiteral(BANGDAN_TEMPLATE_FILE),
                dir_.filePath(QStringLiteral("bangdanprint.bin")));
    QDir::setCurrent(dir_.path());
    module_.connection().setDatabaseName(path());
    module_.connection().open();
    module_.transaction().start();
}

TestDatabase::~TestDatabase() {
    module_.connection().close();
    // A newer database may already have made its own folder the working directory.
    if (QDir::current() == QDir(dir_.path()))
        QDir::setCurrent(previousDir_);
}

QVariantList TestDatabase::outside(const QString &sql, const QVariantList &params) const {
    Connection other;
    other.setDatabaseName(path());
    other.open();
    return run(other, sql, params);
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
    other.setDatabaseName(path());
    other.open();
    run(other,
        QStringLiteral("INSERT INTO bangdan (%1) VALUES (%2)")
            .arg(names.join(u','), marks.join(u',')),
        params);
}
