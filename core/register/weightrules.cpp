#include "core/register/weightrules.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include "common/error.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/register/columns.h"
#include "core/register/netweight.h"
#include "core/register/ticketregister.h"
#include "core/register/weighingrecorder.h"
#include "core/register/weighlog.h"

namespace {

// 净重 is the heavier weighing minus the lighter one, whichever column each was entered in; a
// ticket weighed only once has no net weight yet. A stored weight that is no number or out of
// range throws with its column's name.
Value netWeight(const Query &tickets) {
    const QString tare = column::Tare;
    const QString gross = column::Gross;
    if (tickets.value(tare).isNull() || tickets.value(gross).isNull())
        return {};
    return Value::decimalUnits(
        netWeightUnits(tickets.decimalUnits(gross), tickets.decimalUnits(tare)));
}

// The weight rule for a number, as for the same weight typed: up to five digits before the point
// and three after it. A negative whole number of up to three digits passes, as its typed form
// does (the minus reads as the separator); a weight finer than a thousandth never does.
bool weightFits(const Weight &weight) {
    if (weight.finer)
        return false;
    if (weight.thousandths >= 0)
        return weight.thousandths < 100000 * Weight::perUnit;
    return weight.thousandths % Weight::perUnit == 0 &&
           weight.thousandths > -1000 * Weight::perUnit;
}

}  // namespace

WeightRules::WeightRules(TicketRegister &ticketRegister, WeighingRecorder &recorder)
    : register_(ticketRegister), recorder_(recorder) {
    Query &tickets = register_.tickets();
    tickets.addDataChangeHandler([this](int field) { applyWeightRules(field); });
    // What the operator sees between entries: a move, an opening, a post or a cancel.
    QObject::connect(&tickets, &Query::currentRowChanged, &tickets, [this] { noteShownWeights(); });
    QObject::connect(&tickets, &Query::resetDone, &tickets, [this] { noteShownWeights(); });
    QObject::connect(&tickets, &Query::rowChanged, &tickets, [this](int row) {
        // Inside an edit the assignment is reported before the rule has judged it.
        const Query &list = register_.tickets();
        if (!list.isEditing() && row == list.currentRow())
            noteShownWeights();
    });
}

void WeightRules::applyWeightRules(int field) {
    Query &tickets = register_.tickets();
    const QString name = tickets.field(field).name;
    if (name != column::Gross && name != column::Tare)
        return;
    // Judged against what the row showed before this entry, not against the stored value:
    // typing 40 and then the stored 30 again must bring the net weight back too.
    const Value before = weightBeforeEntry(field);
    if (tickets.value(field) == before)
        return;
    const auto noted = qScopeGuard([this] { noteShownWeights(); });
    // Up to five digits, then optionally one separator and one to three digits. The separator
    // is any character but a digit (so a minus sign passes where a point would); were it
    // allowed to be a digit, "100000" would read as "1000", "0", "0" and pass.
    static const QRegularExpression check(QStringLiteral("^[0-9]{0,5}([^0-9][0-9]{1,3})?$"));
    // A number from the scale or a stored tare is judged as a number; the reset of a refused
    // one puts back a stored value, judged by its text like any other.
    const bool entered = enteringWeight_ && enteringWeight_->field == field && !resettingWeight_;
    if (entered ? weightFits(enteringWeight_->weight)
                : check.match(tickets.text(field)).hasMatch()) {
        if (!resettingWeight_ && mayAcceptWeight && !mayAcceptWeight(name)) {
            resetWeight(field);
            return;
        }
        if (!enteringSource_.isEmpty())
            recorder_.noteEntered(tickets.value(column::Number).asText(), name,
                                  tickets.value(field), enteringSource_);
        tickets.setValue(name + QStringLiteral("日期"), Value::dateTime(register_.clock().now()));
        const Value net = netWeight(tickets);
        tickets.setValue(column::Net, net);
        tickets.setValue(column::Capitals, capitalsOf(net));
    } else {
        resetWeight(field);
        register_.dialogs().messageBox(
            QStringLiteral("你输入的") + name + QStringLiteral("数据超出范围！"),
            QStringLiteral("错误"), MessageStyle::Error);
    }
}

void WeightRules::resetWeight(int field) {
    // Back to the stored weight. When an accepted entry came before, the reset is itself a new
    // weight and passes through the rule again, so the time stamp, the net weight and the
    // capitals follow it instead of keeping what the refused entry's predecessor made them.
    resettingWeight_ = true;
    const auto done = qScopeGuard([this] { resettingWeight_ = false; });
    Query &tickets = register_.tickets();
    tickets.setValue(field, tickets.oldValue(field));
}

void WeightRules::noteShownWeights() {
    const Query &tickets = register_.tickets();
    const int row = tickets.currentRow();
    const int gross = tickets.fieldIndex(column::Gross);
    const int tare = tickets.fieldIndex(column::Tare);
    if (!tickets.isActive() || row < 0 || row >= tickets.rowCount() || gross < 0 || tare < 0) {
        shownWeights_.reset();
        return;
    }
    shownWeights_ = ShownWeights{row, tickets.value(gross), tickets.value(tare)};
}

Value WeightRules::weightBeforeEntry(int field) const {
    const Query &tickets = register_.tickets();
    if (!shownWeights_ || shownWeights_->row != tickets.currentRow())
        return tickets.oldValue(field);
    return tickets.field(field).name == column::Gross ? shownWeights_->gross : shownWeights_->tare;
}

void WeightRules::enterScaleWeight(const QString &field, const Weight &weight) {
    enterWeight(field, weight, weighlog::FromScale);
}

void WeightRules::enterStoredTare(const Value &tare, const QDateTime &weighed) {
    // The register's three decimals: a stored tare finer than that is taken at the nearest.
    Weight weight = Weight::fromDigits(tare.asDecimalUnits(), 4);
    weight.finer = false;
    enterWeight(column::Tare, weight, weighlog::StoredTare);
    // The ticket's tare time is when the tare was weighed, not now.
    Query &tickets = register_.tickets();
    if (!tickets.value(column::Tare).isNull())
        tickets.setValue(column::TareTime, Value::dateTime(weighed));
}

void WeightRules::enterWeight(const QString &field, const Weight &weight, const QString &source) {
    // A stored tare is taken while a gross is entered.
    const QString outer = enteringSource_;
    const std::optional<EnteringWeight> outerWeight = enteringWeight_;
    Query &tickets = register_.tickets();
    const int index = tickets.requireField(field);
    enteringSource_ = source;
    enteringWeight_ = EnteringWeight{index, weight};
    const auto done = qScopeGuard([this, outer, outerWeight] {
        enteringSource_ = outer;
        enteringWeight_ = outerWeight;
    });
    tickets.setValue(index, Value::decimalUnits(weight.decimalUnits()));
}

void WeightRules::recomputeCapitals() {
    Query &tickets = register_.tickets();
    const int net = tickets.requireField(column::Net);
    const int capitals = tickets.requireField(column::Capitals);
    QStringList keptAsStored;
    while (!tickets.eof()) {
        // Only capitals that disagree with their net weight are rewritten: a list opened just
        // to look at it holds nothing to save.
        try {
            const Value current = capitalsOf(tickets.text(net));
            if (tickets.text(capitals) != current.asText()) {
                tickets.edit();
                tickets.setValue(capitals, current);
            }
        } catch (const ConversionError &) {
            // A stored net weight no capitals can be written for (beyond the numbers the
            // program computes with): its capitals stay as stored, and the list still opens.
            keptAsStored << tickets.value(column::Number).asText();
        }
        tickets.next();
    }
    if (!keptAsStored.isEmpty() && register_.showStatus)
        register_.showStatus(QStringLiteral("磅单 %1 的净重超出可计算的范围，大写保持原样")
                                 .arg(keptAsStored.join(QStringLiteral("、"))));
}
