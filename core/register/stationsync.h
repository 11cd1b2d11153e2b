#pragma once

#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class ChangeNotifier;
class TicketRegister;

// Keeps the register's list in step with other stations of one server: their saves are heard
// on the connection and the list is read again when it may be.
class StationSync {
public:
    // Listens at once on an open connection: a save another station commits between the first
    // list's read and the listening would be in neither.
    explicit StationSync(TicketRegister &ticketRegister);
    ~StationSync();
    StationSync(const StationSync &) = delete;
    StationSync &operator=(const StationSync &) = delete;

    // Another station saved the tickets `numbers`. A list without unsaved work is read again
    // in place, with the same ticket current; a list with unsaved work says so through
    // `showStatus` and is read again after its save. While `mayRefreshNow` (set by the window)
    // says no, as when a dialog is open or a cell is being typed in, the reading waits.
    void otherStationSaved(const QStringList &numbers);
    std::function<bool()> mayRefreshNow;

    // The list was read: what it shows is fresh. A register made before its connection was
    // open listens from its first list on.
    void listOpened();
    // A save left nothing unsaved: a reading another station's save asked for follows once the
    // command is over.
    void saved();

private:
    void listen();
    // A new session with the server: says so, and reads what was missed while there was none.
    void reconnected();
    // Reads the list again when another station's save asked for it and nothing stands in
    // the way.
    void refreshIfWanted();
    void showStatus(const QString &text) const;

    TicketRegister &register_;
    std::unique_ptr<ChangeNotifier> otherStations_;
    QTimer refreshLater_;
    bool refreshWanted_ = false;
};
