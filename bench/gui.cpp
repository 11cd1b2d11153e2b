// The operator's view of the figures: the real start-up path, login dialog and register window,
// on the offscreen platform, timed to what is painted.

#include "bench/gui.h"

#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bench/benchdialogs.h"
#include "bench/child.h"
#include "bench/measure.h"
#include "bench/rawsqlite.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/startup.h"
#include "forms/common/dbgrid.h"
#include "forms/login/logindialog.h"
#include "forms/register/registerwindow.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double msBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Notes the first paint of a widget after it was armed.
class PaintWatch : public QObject {
public:
    // Qt drops the filter by itself when either object goes, so the watch and its widget may end
    // in any order.
    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    void arm() { painted_ = false; }
    // Runs the event loop until the widget was painted.
    void wait() {
        QElapsedTimer waited;
        waited.start();
        while (!painted_) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (waited.elapsed() > 300000)
                throw std::runtime_error("nothing was painted in five minutes");
        }
    }

protected:
    // The flag is set just before the widget handles the event, and returning false lets the
    // painting go on. wait looks at the flag once processEvents is back, so the painting is part
    // of the measured time.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted_ = true;
        return false;
    }

private:
    bool painted_ = false;
};

// Finds a widget by its object name; it stays owned by the window, and a missing one stops the
// run.
template <typename T>
T *child(QWidget *window, const char *name) {
    T *widget = window->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        throw std::runtime_error(std::string("the window has no ") + name);
    return widget;
}

// BenchDialogs answers the boxes by itself and keeps the message texts, so one kept message means
// the program reported something and the figures are not those of a normal run.
void requireQuiet(const BenchDialogs &dialogs, const char *step) {
    if (!dialogs.messages.isEmpty())
        throw std::runtime_error(std::string(step) +
                                 " showed: " + utf8(dialogs.messages.join(u'\n')));
}

// Sorts its own copy and needs at least one value; for an even count it averages the middle two,
// so 1, 2, 3, 10 give 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

// One measured session in its own process: login, today's list, customer search, each timed to its
// paint. It prints one line of six figures, which runGui reads back in the same order. argc is a
// reference because QApplication keeps one for its lifetime.
int guiRun(int &argc, char **argv, SteadyClock::time_point start, const QString &path,
           const QString &folder, const QString &password, bool firstCopy) {
    // The program's working folder: the ticket template is read from there.
    if (!QDir::setCurrent(folder))
        throw std::runtime_error("no such folder: " + utf8(folder));
    // Must be set before QApplication is made, which picks the platform then; a value given from
    // outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program starts: the application, the database, the login dialog.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bangdan"));
    BenchDialogs dialogs;
    Clock clock;
    auto database = std::make_unique<Database>();
    connectDatabase(*database, path);
    std::unique_ptr<RegisterWindow> window;
    // The login builds the register window through this callback; a window still null after the
    // click means that the login failed.
    LoginDialog login(*database, dialogs, [&] {
        window = std::make_unique<RegisterWindow>(*database, dialogs, clock);
    });
    PaintWatch loginPainted(&login);
    login.show();
    loginPainted.wait();
    const auto loginShown = SteadyClock::now();

    child<QLineEdit>(&login, "Edit1")->setText(QStringLiteral("操作员"));
    child<QLineEdit>(&login, "Edit2")->setText(password);
    // Taken after the fields are filled, so the interval covers the login, building the register
    // window, starting any backup and painting the first list.
    const auto loginClicked = SteadyClock::now();
    login.onLoginClicked();
    requireQuiet(dialogs, "the login");
    if (!window)
        throw std::runtime_error("the login did not open the register window");
    // As the program does right after the login: the day's first start copies the file.
    if (firstCopy)
        QDir(QFileInfo(path).absoluteDir().filePath(QStringLiteral("backup"))).removeRecursively();
    const std::unique_ptr<DailyBackupJob> dailyBackup =
        firstCopy ? runStartupBackup(path, clock, dialogs) : nullptr;
    // Without a job there is nothing to wait for; with one, its finished signal sets this.
    bool copied = !dailyBackup;
    if (dailyBackup)
        QObject::connect(dailyBackup.get(), &DailyBackupJob::finished,
                         [&copied] { copied = true; });
    DBGrid *grid = child<DBGrid>(window.get(), "DBGrid1");
    // An item view paints its rows in the viewport, so that is the widget to watch. A new watch
    // needs no arm.
    PaintWatch gridPainted(grid->viewport());
    window->showMaximized();
    gridPainted.wait();
    const auto todayShown = SteadyClock::now();
    requireQuiet(dialogs, "opening today's list");
    const int todayRows = window->tickets().rowCount();

    // The customer search, then Ctrl+End to its last ticket, as the operator would.
    dialogs.answer = customerSearchText();
    // The search box is answered at once with dialogs.answer, so no typing time is counted.
    const auto searchClicked = SteadyClock::now();
    window->onCustomerSearchClicked();
    grid->setFocus();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(grid, &end);
    // The first list's paint left the flag set; without arming, wait would return at once, before
    // the search result is drawn.
    gridPainted.arm();
    gridPainted.wait();
    const auto searchShown = SteadyClock::now();
    requireQuiet(dialogs, "the search");
    const int searchRows = window->tickets().rowCount();
    // A paint alone does not prove that the key worked: the last row must be current in the grid
    // and in the tickets, and at least partly in view.
    const QModelIndex current = grid->currentIndex();
    if (current.row() != searchRows - 1 || window->tickets().currentRow() != searchRows - 1 ||
        !grid->viewport()->rect().intersects(grid->visualRect(current)))
        throw std::runtime_error("the last ticket found is not current and visible");

    // Waited for only now, after the last time was taken, so the rest of the copy adds to no
    // interval.
    while (!copied)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (dailyBackup && dailyBackup->result().status != DailyBackupResult::Status::Made)
        throw std::runtime_error("the day's first copy was not made");
    // Linux gives ru_maxrss in units of 1024 bytes: 500000 becomes 512 MB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %.3f %d %.3f %d %.3f\n", msBetween(start, loginShown),
                msBetween(loginClicked, todayShown), todayRows,
                msBetween(searchClicked, searchShown), searchRows,
                double(usage.ru_maxrss) * 1024.0 / 1e6);
    // The window works on the database, so it goes first.
    window.reset();
    database.reset();
    return 0;
}

int runGui(const QString &file, int rounds, const QString &templateFile, const QString &password) {
    // Each run works in a folder of its own: the file is named by its absolute path.
    const BenchCopies copies(QFileInfo(file).absoluteFilePath(), false);
    QTemporaryDir folder;
    if (!folder.isValid() ||
        !QFile::copy(templateFile, folder.filePath(QStringLiteral("bangdanprint.bin"))))
        throw std::runtime_error("cannot copy the ticket template " + utf8(templateFile));
    std::vector<double> loginShown, todayShown, todayWithCopy, searchShown, peak;
    long todayRows = 0, searchRows = 0;
    for (int round = 0; round < std::max(1, rounds); ++round) {
        // Each round twice: a later start of the day, and the day's first with its copy.
        for (const char *firstCopy : {"no", "yes"}) {
            std::fprintf(stderr, "round %d of %d, first copy of the day: %s\n", round + 1, rounds,
                         firstCopy);
            std::istringstream in(
                runSelf({"gui-run", utf8(copies.helpers), "--folder", utf8(folder.path()),
                         "--password", utf8(password), "--first-copy", firstCopy}));
            double a = 0, b = 0, c = 0, d = 0;
            if (!(in >> a >> b >> todayRows >> c >> searchRows >> d))
                throw std::runtime_error("the window's run printed no figures");
            if (std::strcmp(firstCopy, "yes") == 0) {
                todayWithCopy.push_back(b);
                continue;
            }
            loginShown.push_back(a);
            todayShown.push_back(b);
            searchShown.push_back(c);
            peak.push_back(d);
        }
    }
    auto line = [](const char *what, const std::vector<double> &v, const char *unit) {
        std::printf("| %s | %.0f %s | %.0f–%.0f %s |\n", what, median(v), unit,
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()),
                    unit);
    };
    std::printf("\n%d runs, each a fresh process on the offscreen platform; median and range.\n\n",
                std::max(1, rounds));
    std::printf("| Step | Median | Range |\n|---|---:|---:|\n");
    line("start to the login dialog painted", loginShown, "ms");
    const std::string today =
        "login to today's list painted (" + std::to_string(todayRows) + " tickets)";
    line(today.c_str(), todayShown, "ms");
    const std::string withCopy = "the same, at the day's first start (its copy running)";
    line(withCopy.c_str(), todayWithCopy, "ms");
    const std::string search =
        "customer search to its last ticket current, visible and "
        "painted (" +
        std::to_string(searchRows) + " tickets)";
    line(search.c_str(), searchShown, "ms");
    line("peak memory of the process (ru_maxrss)", peak, "MB");
    return 0;
}
