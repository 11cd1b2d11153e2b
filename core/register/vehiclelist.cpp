#include "core/register/vehiclelist.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/listcommands.h"
#include "core/register/vehicles.h"
#include "data/errors.h"

VehicleList::VehicleList(Database &database, Dialogs &dialogs, const Clock &clock)
    : database_(database),
      dialogs_(dialogs),
      clock_(clock),
      rows_(database.transaction()),
      appender_(database.transaction()) {
    rows_.setSql(vehicles::selectSql());
    rows_.rowWritten = [this](const Query::WrittenRow &row) {
        const bool deleted = row.status() == Query::RowStatus::Deleted;
        const auto at = [&](const QString &name, bool after) {
            const int field = rows_.fieldIndex(name);
            if (field < 0 || (after && deleted))
                return Value();
            return after ? row.value(field) : row.oldValue(field);
        };
        const Value oldTare = at(QStringLiteral("皮重"), false);
        const Value newTare = at(QStringLiteral("皮重"), true);
        const Value oldTime = at(QStringLiteral("皮重日期"), false);
        const Value newTime = at(QStringLiteral("皮重日期"), true);
        if (recordformat::canonicalValue(oldTare) == recordformat::canonicalValue(newTare) &&
            recordformat::canonicalValue(oldTime) == recordformat::canonicalValue(newTime))
            return;
        if (!appender_.keepsRecord())
            return;
        const Value plate = at(QStringLiteral("车号"), !deleted);
        appender_.append(
            chain::authorOf(database_, clock_, operatorName_),
            {recordformat::kind::StoredTare, QString(),
             vehicles::storedTareContent(plate.asText(), oldTare, newTare, oldTime, newTime),
             QString(), QString()});
    };
    rows_.setRowName(QStringLiteral("车辆"));
}

bool VehicleList::open() {
    if (!vehicles::present(database_.connection())) {
        // The read is ended first, because the message box waits for the operator as long as they
        // like.
        database_.transaction().endRead();
        dialogs_.messageBox(QStringLiteral("数据库中还没有车辆档案表。服务器上的数据库需要先升级，"
                                           "才能使用车辆档案。"),
                            QStringLiteral("提示"), MessageStyle::Warning);
        return false;
    }
    rows_.close();
    rows_.open();
    return true;
}

void VehicleList::add() {
    if (rows_.isActive())
        runGuarded(dialogs_, MessageStyle::Warning, [this] { rows_.append(); });
}

vehicles::Vehicle VehicleList::vehicleAt(int row) const {
    return vehicles::vehicleOf([this, row](int column) {
        const int field = rows_.fieldIndex(vehicles::columnNames()[column]);
        return field < 0 ? Value() : rows_.valueAt(row, field);
    });
}

bool VehicleList::changed(int row) const {
    if (row == rows_.currentRow() && rows_.isEditing())
        return true;
    const Query::RowStatus status = rows_.rowStatus(row);
    return status == Query::RowStatus::Modified || status == Query::RowStatus::Inserted;
}

QString VehicleList::tareNote(int row) const {
    if (!rows_.isActive() || row < 0 || row >= rows_.rowCount())
        return {};
    const QString problem = vehicleAt(row).tareProblemAt(clock_.now());
    return problem.isEmpty() ? QString() : vehicles::unusableTareText(problem);
}

QString VehicleList::problem() const {
    const int plate = rows_.requireField(QStringLiteral("车号"));
    const int days = rows_.requireField(QStringLiteral("有效天数"));
    for (int row = 0; row < rows_.rowCount(); ++row) {
        if (rows_.valueAt(row, plate).asText().trimmed().isEmpty())
            return QStringLiteral("第 %1 行没有车号：车号不能为空").arg(row + 1);
        const Value valid = rows_.valueAt(row, days);
        if (!valid.isNull() && valid.asInteger() < 0)
            return QStringLiteral("车号 %1 的有效天数不能小于 0（0 表示一直有效）")
                .arg(rows_.valueAt(row, plate).asText());
        // A record read as it was stored may be kept while others are saved: only what is
        // written now must be usable.
        if (const QString note = tareNote(row); !note.isEmpty() && changed(row))
            return QStringLiteral("车号 %1 的%2，不能保存")
                .arg(rows_.valueAt(row, plate).asText(), note);
    }
    return {};
}

bool VehicleList::hasUnsavedWork() const {
    return rows_.isActive() && (rows_.isModified() || rows_.hasPendingChanges());
}

bool VehicleList::save() {
    if (!hasUnsavedWork())
        return true;
    if (const QString text = problem(); !text.isEmpty()) {
        dialogs_.messageBox(text, QStringLiteral("错误"), MessageStyle::Warning);
        return false;
    }
    listcommands::apply(rows_, dialogs_, MessageStyle::Error);
    // The list itself tells the outcome: anything still unsaved after apply gives false, which
    // also makes mayClose() refuse.
    return !hasUnsavedWork();
}

void VehicleList::deleteCurrent() {
    listcommands::deleteCurrent(rows_, dialogs_, QStringLiteral("你确认删除当前车辆档案吗？"));
}

bool VehicleList::mayClose() {
    if (!hasUnsavedWork())
        return true;
    switch (dialogs_.messageBox(QStringLiteral("车辆档案已修改，是否保存？"),
                                QStringLiteral("提示"), MessageStyle::QuestionCancel)) {
        case Answer::Yes:
            return save();
        case Answer::No:
            return true;  // nothing of it was written: the list just goes with the window
        default:
            return false;
    }
}
