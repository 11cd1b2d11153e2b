#include "core/register/stationsync.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/register/columns.h"
#include "core/register/stationnotices.h"
#include "core/register/ticketregister.h"
#include "core/register/ticketviews.h"
#include "data/changenotifier.h"
#include "data/engine.h"
#include "data/errors.h"

StationSync::StationSync(TicketRegister &ticketRegister) : register_(ticketRegister) {
    if (register_.database().connection().isConnected())
        listen();
    // A dialog open now is closed in a moment: asked again until the list may be read.
    refreshLater_.setSingleShot(true);
    refreshLater_.setInterval(300);
    QObject::connect(&refreshLater_, &QTimer::timeout, &refreshLater_, [this] {
        runGuarded(register_.dialogs(), MessageStyle::Error, [this] { refreshIfWanted(); });
    });
}

StationSync::~StationSync() = default;

void StationSync::showStatus(const QString &text) const {
    if (register_.showStatus)
        register_.showStatus(text);
}

void StationSync::listOpened() {
    refreshWanted_ = false;  // what it shows is fresh
    if (!otherStations_)
        listen();
}

void StationSync::saved() {
    // Another station saved meanwhile: read once this command is over.
    if (refreshWanted_)
        QTimer::singleShot(0, &refreshLater_, [this] {
            runGuarded(register_.dialogs(), MessageStyle::Error, [this] { refreshIfWanted(); });
        });
}

void StationSync::listen() {
    otherStations_ = std::make_unique<ChangeNotifier>(register_.database().connection(),
                                                      stationnotices::channel());
    ChangeNotifier *notifier = otherStations_.get();
    QObject::connect(notifier, &ChangeNotifier::changed, notifier,
                     [this](const QStringList &numbers) {
                         runGuarded(register_.dialogs(), MessageStyle::Error,
                                    [&] { otherStationSaved(numbers); });
                     });
    QObject::connect(notifier, &ChangeNotifier::connectionLost, notifier,
                     [this] { showStatus(QStringLiteral("与服务器的连接已断开，正在重新连接…")); });
    QObject::connect(notifier, &ChangeNotifier::refused, notifier, [this](const QString &why) {
        showStatus(QStringLiteral("与服务器的连接已断开，正在重新连接…%1").arg(why));
    });
    QObject::connect(notifier, &ChangeNotifier::reconnected, notifier, [this] {
        runGuarded(register_.dialogs(), MessageStyle::Error, [this] { reconnected(); });
    });
}

void StationSync::reconnected() {
    const Connection &connection = register_.database().connection();
    const QString problem =
        connection.isConnected() ? connection.engine().sessionProblem() : QString();
    showStatus(problem.isEmpty() ? QStringLiteral("已重新连接") : problem);
    // Whatever other stations saved while this one was away was never told: read it now,
    // or after the save of the work this list holds.
    if (register_.tickets().isActive()) {
        refreshWanted_ = true;
        refreshIfWanted();
    }
}

void StationSync::otherStationSaved(const QStringList &numbers) {
    Q_UNUSED(numbers);  // a new ticket may belong to the list too: the whole list is read
    if (!register_.tickets().isActive())
        return;
    refreshWanted_ = true;
    if (register_.hasUnsavedWork()) {
        showStatus(QStringLiteral("其他磅站已保存磅单，本站保存后刷新"));
        return;
    }
    refreshIfWanted();
}

void StationSync::refreshIfWanted() {
    Query &tickets = register_.tickets();
    if (!refreshWanted_ || !tickets.isActive() || register_.hasUnsavedWork())
        return;  // a save brings it back
    if (tickets.isEditing() || (mayRefreshNow && !mayRefreshNow())) {
        refreshLater_.start();
        return;
    }
    const QString current = tickets.isEmpty() ? QString() : tickets.value(column::Number).asText();
    // The same statement and parameters: the same view, as the server now has it. A read
    // that fails (the server away) keeps the rows shown and is said where a save's result is;
    // the next notice or reconnect reads again.
    try {
        tickets.reopen();
    } catch (const DatabaseError &error) {
        showStatus(TicketViews::readFailed(error));
        return;
    }
    const int number = tickets.requireField(column::Number);
    for (int row = 0; row < tickets.rowCount() && !current.isEmpty(); ++row) {
        if (tickets.valueAt(row, number).asText() == current) {
            tickets.moveTo(row);
            break;
        }
    }
}
