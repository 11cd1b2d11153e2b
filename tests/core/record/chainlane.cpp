// A station in a process of its own for the record's tests: "edits" saves a remark on every
// one of today's tickets of a file, again and again, saying "saving N" before each save, until
// it is killed; "adds" waits for "go", then adds COUNT tickets on a server as station STATION,
// changing each one's remark in a save of its own, and ends.

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <iostream>
#include <string>

#include "core/clock.h"
#include "core/database.h"
#include "core/register/ticketregister.h"
#include "data/errors.h"
#include "data/query.h"
#include "scripteddialogs.h"

namespace {

void setRemark(TicketRegister &tickets, const QString &text) {
    Query &list = tickets.tickets();
    list.edit();
    list.setText(list.requireField(QStringLiteral("备注")), text);
}

// A save that met the other station's lock is tried again, as the operator would.
bool saveUntilStored(TicketRegister &tickets) {
    for (int attempt = 0; attempt < 20; ++attempt)
        if (tickets.save())
            return true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        out << "usage: chainlane DATABASE STATION edits|adds [COUNT FOLDER]\n";
        return 2;
    }
    try {
        Database database;
        database.setStation(args[1]);
        if (args.size() >= 5)
            QDir::setCurrent(args[4]);
        database.connection().setDatabaseName(args[0]);
        database.connection().open();
        database.transaction().start();
        ScriptedDialogs dialogs;
        Clock clock;
        if (args[2] == QLatin1String("edits"))
            clock.setFixed(QDateTime(QDate(2025, 12, 13), QTime(8, 0, 0)));
        TicketRegister tickets{database, dialogs, clock};
        tickets.setOperatorName(QStringLiteral("张三"));
        tickets.views().openToday();
        if (args[2] == QLatin1String("edits")) {
            Query &list = tickets.tickets();
            for (int round = 1;; ++round) {
                for (int row = 0; row < list.rowCount(); ++row) {
                    list.moveTo(row);
                    setRemark(tickets, QStringLiteral("第 %1 遍").arg(round));
                }
                list.post();
                out << "saving " << round << Qt::endl;
                if (!tickets.save())
                    return 1;
            }
        }
        out << "ready" << Qt::endl;
        std::string line;
        std::getline(std::cin, line);
        const int count = args.value(3).toInt();
        for (int i = 1; i <= count; ++i) {
            tickets.addTicket();
            setRemark(tickets, QStringLiteral("%1 第 %2 张").arg(args[1]).arg(i));
            if (!saveUntilStored(tickets)) {
                for (const QString &shown : dialogs.texts())
                    out << shown << '\n';
                return 1;
            }
        }
        out << "done" << Qt::endl;
        return 0;
    } catch (const DatabaseError &e) {
        out << e.text() << Qt::endl;
        return 1;
    }
}
