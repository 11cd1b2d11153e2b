#pragma once

#include <QString>
#include <QStringList>

// The columns of table bangdan, by the names the database gives them.
namespace column {
inline const QString Number = QStringLiteral("票号");
inline const QString Customer = QStringLiteral("客户");
inline const QString Plate = QStringLiteral("车号");
inline const QString Goods = QStringLiteral("品名");
inline const QString Grade = QStringLiteral("规格");
inline const QString Gross = QStringLiteral("毛重");
inline const QString GrossTime = QStringLiteral("毛重日期");
inline const QString Tare = QStringLiteral("皮重");
inline const QString TareTime = QStringLiteral("皮重日期");
inline const QString Weigher = QStringLiteral("过磅员");
inline const QString Supervisor = QStringLiteral("监磅员");
inline const QString Remark = QStringLiteral("备注");
inline const QString Net = QStringLiteral("净重");
inline const QString Capitals = QStringLiteral("大写");
}  // namespace column

// The six categories of table xinxi, in the order the lookup lists editor offers them; each is
// also the name of the ticket column whose pick list it fills.
inline const QStringList &lookupCategories() {
    static const QStringList categories{column::Customer, column::Plate,   column::Goods,
                                        column::Grade,    column::Weigher, column::Supervisor};
    return categories;
}
