#include "forms/main/ticketregister.h"

#include "app/clock.h"
#include "app/datamodule.h"
#include "app/dialogs.h"
#include "app/handlers.h"

TicketRegister::TicketRegister(TDataModule1 &dataModule, Dialogs &dialogs, Clock &clock)
    : SQLQuery3(dataModule.SQLTransaction1),
      SQLQuery2(dataModule.SQLTransaction1),
      dataModule_(dataModule),
      dialogs_(dialogs),
      clock_(clock) {
    SQLQuery3.setUpdateSql(QStringLiteral(
        "update bangdan set 客户=:客户, 车号=:车号, 品名=:品名, 规格=:规格, 毛重=:毛重, "
        "毛重日期=:毛重日期, 皮重=:皮重, 皮重日期=:皮重日期, 过磅员=:过磅员, 监磅员=:监磅员, "
        "备注=:备注, 净重=:净重, 大写=:大写 where 票号=:old_票号"));
    SQLQuery2.setSql(
        QStringLiteral("select 名称 from xinxi where 分类=:fenlei order by 名称 asc"));
}

Transaction &TicketRegister::transaction() const { return dataModule_.SQLTransaction1; }

const QStringList &TicketRegister::lookupCategories() {
    static const QStringList categories{QStringLiteral("客户"),   QStringLiteral("车号"),
                                        QStringLiteral("品名"),   QStringLiteral("规格"),
                                        QStringLiteral("过磅员"), QStringLiteral("监磅员")};
    return categories;
}

const QString &TicketRegister::ticketColumns() {
    static const QString columns = QStringLiteral(
        "票号,客户,车号,品名,规格,毛重,毛重日期,皮重,皮重日期, 净重,过磅员,监磅员,备注,大写");
    return columns;
}

QString TicketRegister::newTicketNumber() const {
    return clock_.now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

void TicketRegister::openToday() {
    // The key's range holds exactly the numbers that begin with today's date, and unlike a
    // LIKE pattern it is answered from the key's index instead of a scan of every ticket.
    const QDate today = clock_.now().date();
    SQLQuery3.close();
    SQLQuery3.setSql(QStringLiteral("select %1 from bangdan  where 票号 >= :day and 票号 < :nextday")
                         .arg(ticketColumns()));
    SQLQuery3.clearParams();
    SQLQuery3.setParam(QStringLiteral("day"), Value(today.toString(QStringLiteral("yyyyMMdd"))));
    SQLQuery3.setParam(QStringLiteral("nextday"),
                       Value(today.addDays(1).toString(QStringLiteral("yyyyMMdd"))));
    SQLQuery3.open();
}

QList<QPair<QString, QStringList>> TicketRegister::readLookupLists() {
    QList<QPair<QString, QStringList>> lists;
    for (const QString &category : lookupCategories()) {
        SQLQuery2.close();
        SQLQuery2.setParam(QStringLiteral("fenlei"), Value(category));
        SQLQuery2.open();
        QStringList names;
        const int name = SQLQuery2.requireField(QStringLiteral("名称"));
        for (int row = 0; row < SQLQuery2.rowCount(); ++row)
            names << SQLQuery2.valueAt(row, name).asText();
        lists.append({category, names});
    }
    SQLQuery2.close();
    return lists;
}

void TicketRegister::save() {
    // Posted changes count too: a save after moving off the edited row must still write it,
    // and a commit that failed before must get its second chance.
    if (!SQLQuery3.isModified() && !SQLQuery3.hasPendingChanges() &&
        !transaction().hasUncommittedChanges())
        return;
    runGuarded(dialogs_, Dialogs::ErrorStyle, [this] {
        if (SQLQuery3.isActive())
            SQLQuery3.applyUpdates();
        transaction().commitRetaining();
    });
}
