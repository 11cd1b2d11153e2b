#include "core/register/scaleweighing.h"

#include "core/dialogs.h"
#include "core/register/columns.h"
#include "core/register/ticketregister.h"
#include "data/query.h"

QString scaleWeighingRefusal(const ScaleState &now, const QString &shown) {
    const QString refused = QStringLiteral("未过磅：");
    if (now.link != ScaleState::Link::Connected || !now.refusedUnit.isEmpty())
        return refused + now.statusText();
    if (!now.refusal.isEmpty())
        return refused + now.refusal;
    if (!now.fresh)
        return refused + (now.text.isEmpty() ? QStringLiteral("还没有收到仪表的读数")
                                             : QStringLiteral("没有仪表的最新读数"));
    if (!now.stable)
        return refused + QStringLiteral("秤未稳定（动态），请等稳定后再过磅");
    // The panel may be a pass behind the indicator: what is written must be what was seen.
    if (now.text != shown)
        return refused + QStringLiteral("重量刚变为 %1 吨，请看清后再过磅").arg(now.text);
    return {};
}

std::optional<QString> firstMissingWeight(const Query &tickets) {
    if (!tickets.isActive())
        return std::nullopt;
    if (tickets.isEmpty() || tickets.value(column::Gross).isNull())
        return column::Gross;
    if (tickets.value(column::Tare).isNull())
        return column::Tare;
    return std::nullopt;
}

bool enterConfirmedWeight(TicketRegister &ticketRegister, const ConfirmedWeight &weight,
                          double floorTonnes) {
    Query &tickets = ticketRegister.tickets();
    const bool forTicket = tickets.isActive() && !tickets.isEmpty();
    const QString other = weight.field == column::Gross ? column::Tare : column::Gross;
    const Value otherWeight = forTicket ? tickets.value(other) : Value();
    const std::optional<qint64> otherUnits =
        otherWeight.isNumber() ? std::optional<qint64>(otherWeight.asDecimalUnits()) : std::nullopt;
    for (const QString &question : confirmedWeightQuestions(weight, otherUnits, floorTonnes)) {
        if (ticketRegister.dialogs().messageBox(question, QStringLiteral("提示"),
                                                MessageStyle::Question) != Answer::Yes)
            return false;
    }
    if (!forTicket) {
        // On an empty list the weight starts a new ticket, numbered like any other.
        tickets.append([&] {
            tickets.setValue(column::Number, Value(ticketRegister.newTicketNumber()));
            ticketRegister.fillNewTicket();
        });
    } else {
        tickets.edit();
    }
    ticketRegister.weightRules().enterScaleWeight(weight.field, weight.weight);
    return true;
}

QString returnToZeroRefusal(const ReturnToZero &rule, const Query &tickets) {
    if (rule.emptySinceLastWeighing())
        return {};
    if (tickets.isActive()) {
        const int number = tickets.fieldIndex(column::Number);
        const int field = tickets.fieldIndex(rule.lastField());
        for (int row = 0; number >= 0 && field >= 0 && row < tickets.rowCount(); ++row) {
            if (tickets.valueAt(row, number).asText() == rule.lastTicket())
                return tickets.valueAt(row, field).isNull() ? QString() : ReturnToZero::refusal();
        }
    }
    return ReturnToZero::refusal();
}

void noteWeighing(ReturnToZero &rule, const Query &tickets, const QString &field) {
    rule.weighed(tickets.value(column::Number).asText(), field);
}

ScaleWeighingResult weighFromScale(TicketRegister &ticketRegister, ReturnToZero &rule,
                                   const ScaleState &now, const QString &shown,
                                   double floorTonnes) {
    if (QString refusal = scaleWeighingRefusal(now, shown); !refusal.isEmpty())
        return {false, refusal};
    Query &tickets = ticketRegister.tickets();
    const std::optional<QString> field = firstMissingWeight(tickets);
    if (!field) {
        if (!tickets.isActive())
            return {false, QStringLiteral("未过磅：没有打开的磅单列表")};
        return {false, QStringLiteral("未过磅：磅单 %1 已有毛重和皮重")
                           .arg(tickets.value(column::Number).asText())};
    }
    rule.observe(now, floorTonnes);
    if (QString refusal = returnToZeroRefusal(rule, tickets); !refusal.isEmpty())
        return {false, refusal};
    const QString notWritten = QStringLiteral("未过磅：%1 %2 吨没有写入").arg(*field, now.text);
    // A weight on a ticket without a plate belongs to no truck: the operator says so first.
    const bool noPlate =
        tickets.isEmpty() || tickets.value(column::Plate).asText().trimmed().isEmpty();
    if (noPlate && ticketRegister.dialogs().messageBox(QStringLiteral("车号为空，是否继续过磅？"),
                                                       QStringLiteral("提示"),
                                                       MessageStyle::Question) != Answer::Yes)
        return {false, notWritten};
    if (!enterConfirmedWeight(ticketRegister, {*field, now.text, now.weight, now.net}, floorTonnes))
        return {false, notWritten};
    // The weight rules may still refuse it (out of range, above the rated load).
    if (tickets.value(*field).isNull())
        return {false, notWritten};
    noteWeighing(rule, tickets, *field);
    return {true, QStringLiteral("磅单 %1：%2 %3 吨已写入")
                      .arg(tickets.value(column::Number).asText(), *field, now.text)};
}
