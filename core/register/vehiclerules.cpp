#include "core/register/vehiclerules.h"

#include <QScopeGuard>

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/register/ticketregister.h"
#include "core/register/vehicles.h"
#include "data/displayformat.h"
#include "data/errors.h"

namespace {

QString tonnes(const Value &weight) {
    return formatHashDecimals(weight.asReal());
}

QString dayText(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace

VehicleRules::VehicleRules(TicketRegister &tickets) : register_(tickets) {
    register_.weightRules().mayAcceptWeight = [this](const QString &field) {
        return mayAcceptWeight(field);
    };
    // After the weight rules: the gross is taken by then, or was refused and is back as it was.
    register_.tickets().addDataChangeHandler([this](int field) { offerStoredTare(field); });
}

void VehicleRules::status(const QString &text) {
    // The callback may be unset, and calling an empty std::function throws.
    if (register_.showStatus)
        register_.showStatus(text);
}

void VehicleRules::fillDefaults() {
    Query &tickets = register_.tickets();
    // A ticket weighed in full belongs to what it was weighed as.
    if (!tickets.isActive() || tickets.isEmpty() ||
        (!tickets.value(column::Gross).isNull() && !tickets.value(column::Tare).isNull()))
        return;
    const std::optional<vehicles::Vehicle> vehicle =
        vehicles::find(register_.database().connection(), tickets.value(column::Plate).asText());
    if (!vehicle)
        return;
    // Only what the operator left empty: a customer typed before the plate stays.
    const std::pair<const QString &, const QString &> defaults[] = {
        {column::Customer, vehicle->customer},
        {column::Goods, vehicle->goods},
        {column::Grade, vehicle->grade},
    };
    for (const auto &[name, value] : defaults) {
        if (value.isEmpty() || !tickets.value(name).asText().isEmpty())
            continue;
        if (!tickets.isEditing())
            tickets.edit();
        tickets.setValue(name, Value(value));
    }
}

bool VehicleRules::mayAcceptWeight(const QString &field) {
    // Only the gross is measured against the rated load; a tare passes without a question.
    if (field != column::Gross)
        return true;
    Query &tickets = register_.tickets();
    qint64 gross = 0;
    try {
        gross = tickets.decimalUnits(field);
    } catch (const ConversionError &) {
        return true;  // the weight rules say what is wrong with it
    }
    const std::optional<vehicles::Vehicle> vehicle =
        vehicles::find(register_.database().connection(), tickets.value(column::Plate).asText());
    if (!vehicle || !vehicle->overRatedLoad(gross))
        return true;
    // Any answer other than Yes refuses the weight.
    return register_.dialogs().messageBox(
               QStringLiteral("超过核定载重 %1 吨，是否继续？").arg(tonnes(vehicle->ratedLoad)),
               QStringLiteral("提示"), MessageStyle::Question) == Answer::Yes;
}

void VehicleRules::offerStoredTare(int field) {
    Query &tickets = register_.tickets();
    if (offering_ || tickets.field(field).name != column::Gross)
        return;
    const Value gross = tickets.value(field);
    if (gross.isNull() || gross == tickets.oldValue(field))
        return;
    offerStoredTare();
}

void VehicleRules::offerStoredTare() {
    Query &tickets = register_.tickets();
    if (offering_ || !tickets.isActive() || tickets.isEmpty() ||
        tickets.value(column::Gross).isNull() || !tickets.value(column::Tare).isNull())
        return;
    const std::optional<vehicles::Vehicle> vehicle =
        vehicles::find(register_.database().connection(), tickets.value(column::Plate).asText());
    if (!vehicle)
        return;
    const QDateTime now = register_.clock().now();
    // A stored tare that is no weight the truck can have is never offered: taken, it would
    // make the net weight as wrong as itself.
    if (const QString problem = vehicle->tareProblemAt(now); !problem.isEmpty()) {
        status(QStringLiteral("车号 %1 的%2，请称皮重")
                   .arg(vehicle->plate, vehicles::unusableTareText(problem)));
        return;
    }
    const bool expired = vehicle->tareExpiredAt(now);
    if (!expired && !vehicle->tareValidAt(now))
        return;
    // An expired tare is the operator's decision, and the safe answer is the default.
    const QString question =
        expired ? QStringLiteral("车号 %1 的预置皮重 %2 吨已过期（%3），是否仍使用？")
                      .arg(vehicle->plate, tonnes(vehicle->tare), dayText(vehicle->tareTime))
                : QStringLiteral("车号 %1 有预置皮重 %2 吨（%3），是否使用？")
                      .arg(vehicle->plate, tonnes(vehicle->tare), dayText(vehicle->tareTime));
    if (register_.dialogs().messageBox(
            question, QStringLiteral("提示"),
            expired ? MessageStyle::QuestionDefaultNo : MessageStyle::Question) != Answer::Yes) {
        if (expired)
            status(QStringLiteral("车号 %1 的预置皮重已过期，请称皮重").arg(vehicle->plate));
        return;
    }
    offering_ = true;
    const auto done = qScopeGuard([this] { offering_ = false; });
    register_.weightRules().enterStoredTare(vehicle->tare, vehicle->tareTime);
}

void VehicleRules::storeCurrentTare() {
    Query &tickets = register_.tickets();
    Dialogs &dialogs = register_.dialogs();
    const auto refuse = [&](const QString &text) {
        dialogs.messageBox(text, QStringLiteral("提示"), MessageStyle::Warning);
    };
    if (!tickets.isActive() || tickets.isEmpty())
        return refuse(QStringLiteral("请先选中一张磅单"));
    const QString plate = tickets.value(column::Plate).asText().trimmed();
    if (plate.isEmpty())
        return refuse(QStringLiteral("当前磅单没有车号，不能存为预置皮重"));
    const Value tare = tickets.value(column::Tare);
    if (tare.isNull())
        return refuse(QStringLiteral("当前磅单没有皮重，不能存为预置皮重"));
    qint64 units = 0;
    try {
        units = tickets.decimalUnits(column::Tare);
    } catch (const ConversionError &error) {
        return refuse(error.text());
    }
    const Value tareTime = tickets.value(column::TareTime);
    const QDateTime weighed =
        tareTime.type() == Value::Type::DateTime ? tareTime.asDateTime() : register_.clock().now();
    Connection &connection = register_.database().connection();
    const Value stored = Value::decimalUnits(units);
    std::optional<vehicles::Vehicle> vehicle;
    if (!runGuarded(dialogs, MessageStyle::Error,
                    [&] { vehicle = vehicles::find(connection, plate); }))
        return;
    if (const QString problem =
            vehicles::tareRangeProblem(units, vehicle ? vehicle->ratedLoad : Value());
        !problem.isEmpty())
        return refuse(
            QStringLiteral("皮重 %1 吨不能存为预置皮重：%2").arg(tonnes(stored), problem));
    // A stored tare that is no number is no weight to show in the question: it is replaced.
    if (vehicle && vehicle->tareIsNumber() &&
        dialogs.messageBox(
            QStringLiteral("车号 %1 已有预置皮重 %2 吨（%3），是否改为 %4 吨？")
                .arg(plate, tonnes(vehicle->tare), dayText(vehicle->tareTime), tonnes(stored)),
            QStringLiteral("提示"), MessageStyle::Question) != Answer::Yes)
        return;
    Transaction &transaction = register_.transaction();
    const bool done = runGuarded(dialogs, MessageStyle::Error, [&] {
        Savepoint savepoint(transaction);
        vehicles::storeTare(
            connection, plate, stored, weighed,
            chain::authorOf(register_.database(), register_.clock(), register_.operatorName()));
        savepoint.release();
        transaction.commitRetaining();
    });
    if (done)
        status(QStringLiteral("车号 %1 的预置皮重已存为 %2 吨").arg(plate, tonnes(stored)));
}
