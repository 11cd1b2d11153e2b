// One weighing station in a process of its own, for the cases where two stations are two
// programs on one register. It opens the register named by its argument as the station's list
// of today's tickets, says "ready", then does what one line of its input asks ("add", "tare N",
// "remark TEXT"), prints each message its dialogs showed, one a line, and "done".

#include <QCoreApplication>
#include <QTextStream>
#include <iostream>
#include <string>

#include "core/clock.h"
#include "core/database.h"
#include "core/register/ticketregister.h"
#include "data/errors.h"
#include "data/query.h"
#include "scripteddialogs.h"

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc != 2) {
        out << "usage: stationlane DATABASE\n";
        return 2;
    }
    try {
        Database database;
        database.connection().setDatabaseName(QString::fromLocal8Bit(argv[1]));
        database.connection().open();
        database.transaction().start();
        ScriptedDialogs dialogs;
        Clock clock;
        // Both lanes' clocks read the same millisecond.
        clock.setFixed(QDateTime(QDate(2025, 12, 13), QTime(8, 0, 0)));
        TicketRegister tickets{database, dialogs, clock};
        tickets.views().openToday();
        out << "ready" << Qt::endl;

        std::string line;
        std::getline(std::cin, line);
        const QString request = QString::fromStdString(line);
        const QString what = request.section(u' ', 0, 0);
        const QString text = request.section(u' ', 1);
        if (what == QLatin1String("add")) {
            tickets.addTicket();
        } else {
            Query &list = tickets.tickets();
            list.edit();
            list.setText(list.requireField(what == QLatin1String("tare") ? QStringLiteral("皮重")
                                                                         : QStringLiteral("备注")),
                         text);
            tickets.save();
        }
        for (const QString &shown : dialogs.texts())
            out << shown << '\n';
        out << "done" << Qt::endl;
        return 0;
    } catch (const DatabaseError &e) {
        out << e.text() << Qt::endl;
        return 1;
    }
}
