#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <utility>

#include "core/scale/returntozero.h"
#include "data/value.h"
#include "forms/preview/ticketpreview.h"

class CommandHost;
class LiveWeightPanel;

// The register's weighing: the grid's weight button (the weighing dialog), "过磅" (F3, and the
// live weight panel's button) and, with "完成称重后自动打印" on, the save and print of a ticket
// that got its second weight. It owns the one return-to-zero rule of the station, fed by
// every reader the window shows.
class WeighingCommands : public QObject {
    Q_OBJECT

public:
    // Prints the current ticket on the default printer, as the preview would.
    using PrintCurrent = std::function<TicketPreview::PrintResult()>;

    WeighingCommands(CommandHost &host, LiveWeightPanel &liveWeight, PrintCurrent printCurrent,
                     QObject *parent = nullptr);

    // The completed ticket's save and print, when one waits: a command runs it first.
    void runQueuedCompletion();

private:
    void onWeightButtonClicked();
    // "过磅" (F3): the live weight, fresh and settled now, into the current ticket's first
    // missing weight, after the questions "确认" asks; the status bar says what became of it.
    void onWeighClicked();
    // After a ticket got its second weight (`number`, at `row` then): with "完成称重后自动打印"
    // on, saves it and prints it on the default printer, or shows it in the preview when no
    // printer is installed.
    void onTicketCompleted(int row, const Value &number);

    CommandHost &host_;
    LiveWeightPanel &liveWeight_;
    PrintCurrent printCurrent_;
    // A second weighing needs an empty scale in between, whichever reader saw it.
    ReturnToZero returnToZero_;
    // The ticket that got its second weight (its row then, and its number), waiting for the
    // grid's edit to end.
    std::optional<std::pair<int, Value>> queuedCompletion_;
};
