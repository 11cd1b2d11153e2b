/*
 * Writes a repeatable week of weighing data into a database whose tables must already exist. One
 * counter runs through all the days and picks customer, truck, goods, weights and minutes, so the
 * same `today` gives the same rows. Today's last ticket stays without a tare and its third gets
 * weighing log records; the numbers of these two go back to the caller. All of it goes through one
 * connection and one transaction, so another reader sees either nothing or the whole week.
 */
#include "screenshots/demodata.h"

#include <QDateTime>
#include <QStringList>

#include "core/register/weighlog.h"
#include "data/connection.h"
#include "data/statement.h"
#include "numerals/daxie.h"

namespace {

const QStringList customers = {QStringLiteral("开封宏达建材有限公司"),
                               QStringLiteral("郑州顺通物流"), QStringLiteral("新乡北站水泥厂"),
                               QStringLiteral("许昌鑫源钢铁")};
const QStringList plates = {QStringLiteral("豫A37N52"), QStringLiteral("豫B86213"),
                            QStringLiteral("豫G52C07"), QStringLiteral("豫K19Q38"),
                            QStringLiteral("冀D61725")};
const QStringList goods = {QStringLiteral("水泥"), QStringLiteral("石子"), QStringLiteral("煤"),
                           QStringLiteral("钢材")};
// Paired with goods by index, so both lists need the same length and order: steel goes with Φ16.
const QStringList grades = {QStringLiteral("P.O 42.5"), QStringLiteral("1-3 cm"),
                            QStringLiteral("二级"), QStringLiteral("Φ16")};
const QString weigher = QStringLiteral("张丽");
const QString supervisor = QStringLiteral("王建国");

// Date and time followed by a three-digit counter: 09:26:14 with sequence 38 ends in 092614038.
// The caller passes i % 1000 to keep the tail at three digits.
QString number(const QDateTime &at, int sequence) {
    return at.toString(QStringLiteral("yyyyMMddhhmmss")) +
           QStringLiteral("%1").arg(sequence, 3, 10, QLatin1Char('0'));
}

// Julian day of the local time, as the register stores a date-time.
QString stamp(const QDateTime &at) {
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

struct Weights {
    double gross;
    double tare;
};

Weights weightsOf(int i) {
    return {double(qRound64((28.5 + (i * 3.37 - int(i * 3.37 / 17) * 17)) * 100)) / 100,
            double(qRound64((12.2 + (i % 5) * 0.74) * 100)) / 100};
}

// An unfinished ticket leaves parameters 8, 9, 13 and 14 unbound, which SQLite stores as NULL: no
// tare, tare time, net or amount in words.
void addTicket(Connection &connection, const QDateTime &in, int i, bool finished) {
    const auto [gross, tare] = weightsOf(i);
    Statement insert(
        connection,
        QStringLiteral("INSERT INTO bangdan (票号, 客户, 车号, 品名, 规格, 毛重, 毛重日期, 皮重, "
                       "皮重日期, 过磅员, 监磅员, 备注, 净重, 大写) VALUES (?1, ?2, ?3, ?4, ?5, "
                       "round(?6, 3), julianday(?7), ?8, julianday(?9), ?10, ?11, ?12, ?13, ?14)"));
    const qsizetype kind = i % goods.size();
    insert.bind(1, Value(number(in, i % 1000)));
    insert.bind(2, Value(customers[i % customers.size()]));
    insert.bind(3, Value(plates[i % plates.size()]));
    insert.bind(4, Value(goods[kind]));
    insert.bind(5, Value(grades[kind]));
    insert.bind(6, Value::real(gross));
    insert.bind(7, Value(stamp(in)));
    if (finished) {
        // Rounding removes the binary noise of the subtraction, so the stored net and its wording
        // in column 大写 come from the same figure.
        const double net = double(qRound64((gross - tare) * 1000)) / 1000;
        insert.bind(8, Value::real(tare));
        // The tare follows 21 minutes after the gross, plus one minute for each ticket counted so
        // far.
        insert.bind(9, Value(stamp(in.addSecs(1260 + i * 60))));
        insert.bind(13, Value::real(net));
        insert.bind(14, Value(daxie(QString::number(net, 'f', 3))));
    }
    insert.bind(10, Value(weigher));
    insert.bind(11, Value(supervisor));
    insert.bind(12, Value(i % 7 == 3 ? QStringLiteral("雨天，车厢有积水") : QString()));
    insert.execute();
}

void addLookups(Connection &connection) {
    Statement insert(connection, QStringLiteral("INSERT INTO xinxi (分类, 名称) VALUES (?1, ?2)"));
    const auto add = [&](const QString &category, const QStringList &names) {
        for (const QString &name : names) {
            insert.bind(1, Value(category));
            insert.bind(2, Value(name));
            insert.execute();
            // A prepared statement has to be reset before it can be bound and run again.
            insert.reset();
        }
    };
    add(QStringLiteral("客户"), customers);
    add(QStringLiteral("车号"), plates);
    add(QStringLiteral("品名"), goods);
    add(QStringLiteral("规格"), grades);
    add(QStringLiteral("过磅员"), {weigher, QStringLiteral("李强")});
    add(QStringLiteral("监磅员"), {supervisor});
}

}  // namespace

DemoRegister fillDemoRegister(const QString &databaseFile, const QString &scalePort,
                              const QDate &today) {
    Connection connection;
    connection.setDatabaseName(databaseFile);
    connection.open();
    // One transaction for all the inserts: it avoids a disk sync per row, and a failure before
    // COMMIT leaves no half-filled register.
    connection.execute(QStringLiteral("BEGIN"));
    DemoRegister demo;
    int i = 0;
    for (int day = 6; day >= 0; --day) {
        // The six earlier days get 5 to 7 trucks, 36 in total, and today gets 9, so i runs from 0
        // to 44 and today starts at 36.
        const int trucks = day == 0 ? 9 : 5 + day % 3;
        for (int truck = 0; truck < trucks; ++truck, ++i) {
            // Trucks come in hourly from 7 o'clock, which keeps each day's tickets in time order;
            // with at most nine trucks the last hour is 15. The counter only varies minutes and
            // seconds.
            const QDateTime in(today.addDays(-day), QTime(7 + truck, (i * 7) % 60, (i * 13) % 60));
            const bool last = day == 0 && truck == trucks - 1;
            addTicket(connection, in, i, !last);
            if (last)
                demo.unfinishedTicket = number(in, i % 1000);
            if (day == 0 && truck == 2) {
                // Its tare was typed, found wrong and typed again; the gross came from the scale.
                demo.loggedTicket = number(in, i % 1000);
                const auto [gross, tare] = weightsOf(i);
                const QString user = QStringLiteral("操作员");
                const auto text = [](double weight) { return QString::number(weight); };
                weighlog::write(connection, {demo.loggedTicket,
                                             QStringLiteral("毛重"),
                                             {},
                                             text(gross),
                                             weighlog::FromScale,
                                             user,
                                             in});
                weighlog::write(connection, {demo.loggedTicket,
                                             QStringLiteral("皮重"),
                                             {},
                                             text(tare + 1),
                                             weighlog::Typed,
                                             user,
                                             in.addSecs(1260)});
                // The old value repeats the text logged just before, so the records form a chain:
                // 15.42 typed first, then 15.42 replaced by 14.42, the tare the ticket holds.
                weighlog::write(connection,
                                {demo.loggedTicket, QStringLiteral("皮重"), text(tare + 1),
                                 text(tare), weighlog::Typed, user, in.addSecs(1500)});
            }
        }
    }
    addLookups(connection);
    // There is no WHERE, so every settings row is changed, and a table without a row stays empty.
    Statement scale(connection, QStringLiteral("UPDATE tongxun SET 端口 = ?1, 单位 = '公斤', "
                                               "型号代码 = 1"));
    scale.bind(1, Value(scalePort));
    scale.execute();
    connection.execute(QStringLiteral("COMMIT"));
    return demo;
}
