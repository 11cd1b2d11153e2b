#pragma once

#include <QString>
#include <functional>
#include <memory>

class Clock;
class Database;
class DBGrid;
class Dialogs;
class FileChooser;
class Query;
class QAction;
class QMenu;
class QMenuBar;
class QStatusBar;
class QWidget;
class TicketRegister;

// Which tab a command leaves in front.
enum class CommandPage {
    Tickets,  // a command on the tickets shows them: nothing is added or read behind the preview
    AsItWas,  // printing and help, which the operator may run from the preview
};

// What the register window lends the sets of commands that put their entries into it, in place
// of their reaching into the window: its menus and keys, the one way its commands run, and
// what a command works on. The window outlives the sets.
class CommandHost {
public:
    using Command = std::function<void()>;
    // How the window runs a command: what a cell holds typed and what the entry queued first.
    using Runner = std::function<void(const Command &command, CommandPage page)>;

    struct Parts {
        QWidget &window;  // the parent of the commands' dialogs and windows
        QMenuBar &menuBar;
        TicketRegister &ticketRegister;
        Database &database;
        Dialogs &dialogs;
        Clock &clock;
        DBGrid &grid;
        QStatusBar &statusBar;
    };
    CommandHost(const Parts &parts, Runner runner);
    ~CommandHost();

    // The menu bar's menu of that objectName, added at the bar's end with `title` when there
    // is none yet. The window adds its menus before the sets add their entries to them.
    QMenu &menu(const char *name, const QString &title = {});
    // An entry `name` of the menu (of the menu bar itself when none) that runs the command as
    // every command of the window runs, with its key from the register's key table.
    QAction *addCommand(QMenu *menu, const char *name, const QString &text, Command command,
                        CommandPage page = CommandPage::Tickets);
    // An action of the window alone, for a key that belongs to no entry.
    QAction *addWindowAction(const char *name);

    QWidget &window() const { return parts_.window; }
    TicketRegister &ticketRegister() const { return parts_.ticketRegister; }
    // The ticket list; its current row is the grid's current ticket.
    Query &tickets() const;
    Database &database() const { return parts_.database; }
    Dialogs &dialogs() const { return parts_.dialogs; }
    Clock &clock() const { return parts_.clock; }
    DBGrid &grid() const { return parts_.grid; }
    void showStatus(const QString &text) const;
    QStatusBar &statusBar() const { return parts_.statusBar; }

    // Where the commands ask for files; the file dialogs unless set. Not owned.
    FileChooser &files() const { return *files_; }
    void setFileChooser(FileChooser *files);
    bool asksWithFileDialogs() const { return files_ == systemFiles_.get(); }

private:
    Parts parts_;
    Runner run_;
    std::unique_ptr<FileChooser> systemFiles_;
    FileChooser *files_;
};
