#include <QApplication>
#include <QTextStream>
#include <cstring>
#include <memory>

#include "core/clock.h"
#include "core/database.h"
#include "core/guarded.h"
#include "core/site/station.h"
#include "core/softwarecheck.h"
#include "core/startup.h"
#include "core/userfolder.h"
#include "forms/common/qtdialogs.h"
#include "forms/common/qttranslations.h"
#include "forms/login/logindialog.h"
#include "forms/register/registerwindow.h"

namespace {

// "bangdan --version": the software's identity on standard output, before any window or
// database, so that it works on a machine without a display too.
bool asksForVersion(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    return false;
}

int printVersion(int argc, char *argv[]) {
    const QCoreApplication application(argc, argv);
    try {
        QTextStream(stdout) << softwarecheck::versionText();
        return 0;
    } catch (const Error &error) {
        QTextStream(stderr) << error.text() << '\n';
        return 1;
    }
}

}  // namespace

int main(int argc, char *argv[]) {
    if (asksForVersion(argc, argv))
        return printVersion(argc, argv);
    QApplication application(argc, argv);
    // A name only: a display name would be appended to every window's caption.
    QApplication::setApplicationName(QStringLiteral("bangdan"));
    // Qt's own dialogs (files, printing, the message boxes' buttons) in Chinese too.
    installQtChineseTranslations(application);

    QtDialogs dialogs;
    Clock clock;
    // Started from the desktop menu: the user's own folder, with a new register offered there
    // the first time.
    bool declined = false;
    if (QApplication::arguments().contains(QStringLiteral("--user-folder")) &&
        !runHandler(dialogs, [&] { declined = !enterUserFolder(dialogs, stationFilePath()); }))
        return 1;
    if (declined)
        return 0;
    auto database = std::make_unique<Database>();
    // An error before the event loop runs is shown and ends the program. A station of a site
    // works on the server its station file names; without that file, on database.db.
    if (!runHandler(dialogs, [&] {
            const RegisterLocation location = registerLocation(stationFilePath(), databasePath());
            database->setStation(location.station);
            connectDatabase(*database, location.databaseName);
        }))
        return 1;
    if (!database->transaction().isActive())
        return 0;

    std::unique_ptr<RegisterWindow> registerWindow;
    QString user;
    {
        LoginDialog loginDialog(*database, dialogs, [&] {
            registerWindow = std::make_unique<RegisterWindow>(*database, dialogs, clock);
        });
        loginDialog.exec();
        user = loginDialog.userName();
    }
    if (!registerWindow)
        return 0;
    registerWindow->ticketRegister().setOperatorName(user);
    // Copied while the operator works; the program waits for the copy only when it ends.
    const std::unique_ptr<DailyBackupJob> dailyBackup =
        runStartupBackup(database->connection().databaseName(), clock, dialogs);

    registerWindow->checkRecordInBackground();
    registerWindow->showMaximized();
    const int result = QApplication::exec();
    // Windows first, then the connection: closing it rolls back what was never committed.
    registerWindow.reset();
    database.reset();
    return result;
}
