#pragma once

#include <QDate>
#include <QString>

// A register as a site has it after a week: tickets of the last seven days (today's with one
// truck still on its first weight), the lookup lists, a few records of the weighing log, and
// the scale settings pointing at `scalePort`.
struct DemoRegister {
    QString unfinishedTicket;  // today's ticket waiting for its tare
    QString loggedTicket;      // a ticket whose weights were corrected
};

DemoRegister fillDemoRegister(const QString &databaseFile, const QString &scalePort,
                              const QDate &today);
