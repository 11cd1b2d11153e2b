#include "forms/register/weighingcommands.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/register/scaleweighing.h"
#include "core/register/ticketcompletion.h"
#include "core/register/ticketregister.h"
#include "core/register/ticketrow.h"
#include "core/scale/scalesettings.h"
#include "forms/common/dbgrid.h"
#include "forms/common/windowkeys.h"
#include "forms/register/commandhost.h"
#include "forms/register/registerkeys.h"
#include "forms/scale/liveweightpanel.h"
#include "forms/scale/weighingdialog.h"

WeighingCommands::WeighingCommands(CommandHost &host, LiveWeightPanel &liveWeight,
                                   PrintCurrent printCurrent, QObject *parent)
    : QObject(parent),
      host_(host),
      liveWeight_(liveWeight),
      printCurrent_(std::move(printCurrent)) {
    connect(&liveWeight_, &LiveWeightPanel::stateShown, this, [this](const ScaleState &state) {
        returnToZero_.observe(state, liveWeight_.floorTonnes());
    });
    // The weighing dialog opens from the weight cells' button, not as a command: the cell's
    // edit is the one it fills.
    connect(&host_.grid(), &DBGrid::editButtonClicked, this,
            [this] { runHandler(host_.dialogs(), [this] { onWeightButtonClicked(); }); });

    QAction *weigh = host_.addCommand(&host_.menu("TicketMenu"), "WeighAction",
                                      QStringLiteral("过磅"), [this] { onWeighClicked(); });
    connect(liveWeight_.weighButton(), &QPushButton::clicked, weigh, &QAction::trigger);
    liveWeight_.weighButton()->setToolTip(
        withKey(QStringLiteral("过磅"), registerKeyOf(weigh->objectName())));

    // A ticket that gets its second weight may be saved and printed at once; after the edit.
    // The list keeps its handlers as long as it lives, which may be longer than these commands.
    Query &tickets = host_.tickets();
    tickets.addDataChangeHandler([self = QPointer<WeighingCommands>(this), &tickets](int field) {
        if (!self || self->queuedCompletion_ || !completesTicket(tickets, field))
            return;
        self->queuedCompletion_ = {tickets.currentRow(), tickets.value(column::Number)};
        QMetaObject::invokeMethod(self, &WeighingCommands::runQueuedCompletion,
                                  Qt::QueuedConnection);
    });
}

void WeighingCommands::runQueuedCompletion() {
    if (!queuedCompletion_)
        return;
    const auto [row, number] = *std::exchange(queuedCompletion_, std::nullopt);
    runHandler(host_.dialogs(), [&] { onTicketCompleted(row, number); });
}

void WeighingCommands::onTicketCompleted(int row, const Value &number) {
    const std::optional<ScaleSettings> settings = readScaleSettings(host_.database());
    if (!settings || !settings->printAfterWeighing)
        return;
    Query &tickets = host_.tickets();
    const int target = rowOfTicket(tickets, row, number);
    if (target < 0)
        return;
    tickets.moveTo(target);
    // What is printed is saved first; a ticket whose save failed is not printed.
    if (!host_.ticketRegister().save())
        return;
    const int saved = rowOfTicket(tickets, target, number);
    if (saved < 0)
        return;
    tickets.moveTo(saved);
    // The operator stays with the tickets: the next truck is already coming.
    switch (printCurrent_()) {
        case TicketPreview::PrintResult::Printed:
            host_.showStatus(QStringLiteral("磅单 %1 已保存并打印").arg(number.asText()));
            break;
        case TicketPreview::PrintResult::NoPrinter:
            host_.showStatus(
                QStringLiteral(
                    "磅单 %1 已保存；没有安装打印机，未打印（“预览磅单”中可查看或导出PDF）")
                    .arg(number.asText()));
            break;
        case TicketPreview::PrintResult::Failed:
            host_.dialogs().messageBox(
                QStringLiteral("磅单 %1 已保存，但打印失败，请检查打印机后再打印")
                    .arg(number.asText()),
                QStringLiteral("错误"), MessageStyle::Error);
            break;
        default:
            break;
    }
}

void WeighingCommands::onWeighClicked() {
    if (!liveWeight_.reader()) {
        host_.showStatus(QStringLiteral("未过磅：没有在读取地磅（请在“设置通讯”中设置串口）"));
        return;
    }
    DBGrid &grid = host_.grid();
    // What the operator typed into a cell counts first, and is not written over the weight.
    grid.finishTyping();
    const ScaleState now = liveWeight_.stateNow();
    ScaleWeighingResult result;
    grid.runOwnWindow([&] {
        result = weighFromScale(host_.ticketRegister(), returnToZero_, now, liveWeight_.shownText(),
                                liveWeight_.floorTonnes());
    });
    if (!result.written)
        liveWeight_.showState(now);
    host_.showStatus(result.status);
}

void WeighingCommands::onWeightButtonClicked() {
    const QString field = host_.grid().selectedFieldName();
    if (field != column::Gross && field != column::Tare)
        return;
    Query &tickets = host_.tickets();
    // The weight belongs to the ticket the button was pressed on, wherever the list has moved
    // while the dialog was open.
    const bool forTicket = tickets.isActive() && !tickets.isEmpty();
    const int row = tickets.currentRow();
    const Value number = forTicket ? tickets.value(column::Number) : Value();
    ConfirmedWeight weight;
    weight.field = field;
    double floorTonnes = ScaleSettings::defaultFloorTonnes;
    {
        // One reader at a time on the port: the panel's waits until the dialog has closed.
        const LiveWeightPanel::Pause paused(liveWeight_);
        WeighingDialog dialog(host_.database(), host_.dialogs(), host_.clock().steady(),
                              &host_.window());
        connect(&dialog, &WeighingDialog::stateShown, this,
                [this, &dialog](const ScaleState &state) {
                    returnToZero_.observe(state, dialog.floorTonnes());
                });
        dialog.exec();
        weight.text = dialog.weightText();
        weight.weight = dialog.weight();
        weight.net = dialog.weightIsNet();
        floorTonnes = dialog.floorTonnes();
    }
    if (weight.text.isEmpty())
        return;
    if (forTicket) {
        const int target = rowOfTicket(tickets, row, number);
        if (target < 0) {
            host_.dialogs().messageBox(QStringLiteral("磅单 %1 已不在列表中，重量 %2 没有写入")
                                           .arg(number.asText(), weight.text),
                                       QStringLiteral("错误"), MessageStyle::Warning);
            return;
        }
        tickets.moveTo(target);
    }
    if (const QString refusal = returnToZeroRefusal(returnToZero_, tickets); !refusal.isEmpty()) {
        host_.showStatus(refusal);
        return;
    }
    if (enterConfirmedWeight(host_.ticketRegister(), weight, floorTonnes) &&
        !tickets.value(weight.field).isNull())
        noteWeighing(returnToZero_, tickets, weight.field);
}
