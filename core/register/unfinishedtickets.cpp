#include "core/register/unfinishedtickets.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/register/columns.h"
#include "core/register/ticketregister.h"
#include "core/register/ticketviews.h"
#include "data/displayformat.h"
#include "data/statement.h"

UnfinishedTickets::UnfinishedTickets(TicketRegister &ticketRegister) : register_(ticketRegister) {
    register_.tickets().addDataChangeHandler([this](int field) {
        // On a ticket still waiting for a weight: a new one, or one weighed once.
        const Query &tickets = register_.tickets();
        if (plateEntered && tickets.field(field).name == column::Plate &&
            tickets.value(field) != tickets.oldValue(field) &&
            (tickets.value(column::Gross).isNull() || tickets.value(column::Tare).isNull()))
            plateEntered();
    });
}

const QString &UnfinishedTickets::condition() {
    static const QString unfinished = QStringLiteral("(毛重 is null) <> (皮重 is null)");
    return unfinished;
}

namespace {
QString unfinishedOfPlate(const QString &selected) {
    return QStringLiteral("select ") + selected +
           QStringLiteral(" from bangdan where 车号 = ?1 and 票号 <> ?2 and ") +
           UnfinishedTickets::condition();
}
}  // namespace

QString UnfinishedTickets::newestUnfinishedStatement() {
    return unfinishedOfPlate(QStringLiteral("票号, 毛重, 毛重日期, 皮重, 皮重日期")) +
           QStringLiteral(" order by 票号 desc limit 1");
}

QString UnfinishedTickets::unfinishedCountStatement() {
    return unfinishedOfPlate(QStringLiteral("count(*)"));
}

UnfinishedTickets::UnfinishedTicket UnfinishedTickets::unfinishedTicketOf(
    const QString &plate, const QString &except) const {
    UnfinishedTicket found;
    Connection &connection = register_.database().connection();
    Statement newest(connection, newestUnfinishedStatement());
    newest.bind(1, Value(plate));
    newest.bind(2, Value(except));
    if (!newest.step())
        return found;
    found.number = newest.value(0, FieldKind::Text).asText();
    const bool hasGross = !newest.isNull(1);
    found.weighed = hasGross ? column::Gross : column::Tare;
    found.weight = newest.value(hasGross ? 1 : 3, FieldKind::Decimal);
    found.time = newest.value(hasGross ? 2 : 4, FieldKind::DateTime).asDateTime();
    newest.reset();
    Statement count(connection, unfinishedCountStatement());
    count.bind(1, Value(plate));
    count.bind(2, Value(except));
    found.count = count.step() ? count.value(0, FieldKind::Integer).asInteger() : 1;
    return found;
}

QString UnfinishedTickets::unfinishedQuestion(const QString &plate,
                                              const UnfinishedTicket &ticket) {
    QString weighed = ticket.weighed;
    if (ticket.weight.isNumber())
        weighed += u' ' + formatHashDecimals(ticket.weight.asReal()) + QStringLiteral(" 吨");
    if (ticket.time.isValid())
        weighed += QStringLiteral("，") + ticket.time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (ticket.count > 1)
        return QStringLiteral(
                   "车号 %1 有 %2 张未完成的磅单，最新一张是 票号 %3（%4），是否继续该磅单？")
            .arg(plate)
            .arg(ticket.count)
            .arg(ticket.number, weighed);
    return QStringLiteral("车号 %1 有未完成的磅单 票号 %2（%3），是否继续该磅单？")
        .arg(plate, ticket.number, weighed);
}

std::optional<QString> UnfinishedTickets::offerUnfinishedTicket() {
    Query &tickets = register_.tickets();
    if (!tickets.isActive() || tickets.isEmpty() || !tickets.value(column::Gross).isNull() ||
        !tickets.value(column::Tare).isNull())
        return std::nullopt;
    const QString plate = tickets.value(column::Plate).asText();
    if (plate.isEmpty())
        return std::nullopt;
    const UnfinishedTicket other =
        unfinishedTicketOf(plate, tickets.value(column::Number).asText());
    if (other.number.isEmpty())
        return std::nullopt;
    if (register_.dialogs().messageBox(unfinishedQuestion(plate, other), QStringLiteral("提示"),
                                       MessageStyle::Question) != Answer::Yes)
        return std::nullopt;
    if (!dropEmptyTicket() || !register_.mayCloseList())
        return std::nullopt;
    register_.views().openTicket(other.number);
    if (tickets.isEmpty())
        return std::nullopt;
    return tickets.value(column::Gross).isNull() ? column::Gross : column::Tare;
}

bool UnfinishedTickets::dropEmptyTicket() {
    Query &tickets = register_.tickets();
    for (int field = 0; field < tickets.fieldCount(); ++field) {
        const QString &name = tickets.field(field).name;
        if (name != column::Number && name != column::Plate && !tickets.value(field).isNull())
            return true;  // the operator entered more than the plate: the ticket stays
    }
    // An unsaved new row just goes; a stored one is deleted and the deletion committed.
    const bool stored = tickets.state() != Query::State::Insert;
    if (!stored) {
        tickets.cancel();
        return true;
    }
    return runGuarded(register_.dialogs(), MessageStyle::Error, [this] {
        Query &list = register_.tickets();
        list.deleteRow();
        list.applyUpdates();
        register_.transaction().commitRetaining();
    });
}
