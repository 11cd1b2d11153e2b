// bangdan-screenshots PICTURE_FOLDER SCALE_PORT: opens the program's windows one after another on
// a register of demo tickets, with the scale settings pointing at SCALE_PORT (a simulated
// indicator), and saves a picture of each into PICTURE_FOLDER as the guide names them. The
// windows are the program's own, made as the program makes them.
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>

#include "core/clock.h"
#include "core/database.h"
#include "core/record/ticketrecord.h"
#include "core/register/weighlog.h"
#include "core/scale/scalesettings.h"
#include "core/schema.h"
#include "core/shippedfiles.h"
#include "core/startup.h"
#include "forms/common/qtdialogs.h"
#include "forms/login/logindialog.h"
#include "forms/lookup/lookuplistsdialog.h"
#include "forms/register/registerwindow.h"
#include "forms/register/weighlogdialog.h"
#include "forms/scale/liveweightpanel.h"
#include "forms/scale/scalesettingsdialog.h"
#include "forms/scale/scaletestdialog.h"
#include "forms/scale/weighingdialog.h"
#include "forms/stats/statswindow.h"
#include "screenshots/demodata.h"

namespace {

// A live reading settles within a few seconds of the simulator's ramp; this only bounds a
// picture that never comes.
constexpr int patience = 60000;

// The print command's product page is not opened while the pictures are taken.
class NoBrowser : public Browser {
public:
    void open(const QUrl &) override {}
};

class Pictures {
public:
    explicit Pictures(const QString &folder) : folder_(folder) {}

    // Saves the window as it is painted, once it is on the screen and `ready` holds.
    void take(QWidget &window, const QString &name, const std::function<bool()> &ready = {}) {
        window.show();
        window.raise();
        if (!QTest::qWaitForWindowExposed(&window) || (ready && !QTest::qWaitFor(ready, patience)))
            failed(name, "the window did not get ready");
        QApplication::processEvents();
        const QString path = folder_.filePath(name + QStringLiteral(".png"));
        if (!window.grab().save(path))
            failed(name, "the picture could not be saved");
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    }

private:
    [[noreturn]] static void failed(const QString &name, const char *why) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(name), why);
        std::exit(1);
    }
    QDir folder_;
};

template <typename T>
T *named(QWidget &window, const char *name) {
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "no widget %s in %s\n", name, qPrintable(window.windowTitle()));
        std::exit(1);
    }
    return found;
}

}  // namespace

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bangdan"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: bangdan-screenshots PICTURE_FOLDER SCALE_PORT\n");
        return 2;
    }
    const QString pictureFolder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(pictureFolder);
    Pictures pictures(pictureFolder);

    // A site's folder of its own: the register and the shipped template, as a first start makes.
    QTemporaryDir site;
    QDir::setCurrent(site.path());
    createDatabase(databasePath());
    QFile::copy(shippedTemplatePath(), QStringLiteral("bangdanprint.bin"));
    const DemoRegister demo =
        fillDemoRegister(databasePath(), QString::fromLocal8Bit(argv[2]), QDate::currentDate());

    QtDialogs dialogs;
    Clock clock;
    Database database;
    connectDatabase(database);
    {
        LoginDialog login(database, dialogs, [] {});
        pictures.take(login, QStringLiteral("login"));
    }

    RegisterWindow form(database, dialogs, clock);
    NoBrowser noBrowser;
    form.setBrowser(&noBrowser);
    form.ticketRegister().setOperatorName(QStringLiteral("操作员"));
    form.setGeometry(0, 0, 1366, 768);
    form.tickets().moveTo(form.tickets().rowCount() - 1);  // the truck waiting for its tare
    // The truck has rolled on and the live weight above the grid shows it settled.
    QLabel *load = named<QLabel>(form, "LiveLoadLabel");
    pictures.take(form, QStringLiteral("register"),
                  [load] { return load->text() == QStringLiteral("稳定"); });

    {
        // One reader on the port at a time: the register's live weight waits meanwhile.
        const LiveWeightPanel::Pause paused(form.liveWeight());
        WeighingDialog weighing(database, dialogs, &form);
        weighing.show();
        named<QPushButton>(weighing, "Button1")->click();  // 读取
        // "确认" is enabled on a fresh, settled weight.
        QPushButton *confirm = named<QPushButton>(weighing, "Button2");
        pictures.take(weighing, QStringLiteral("weighing"),
                      [confirm] { return confirm->isEnabled(); });
        weighing.reject();
    }
    {
        ScaleSettingsDialog settings(database, dialogs, &form);
        pictures.take(settings, QStringLiteral("scale-settings"));
    }
    if (const std::optional<ScaleSettings> settings = readScaleSettings(database)) {
        const LiveWeightPanel::Pause paused(form.liveWeight());
        ScaleTestDialog test(*settings, dialogs, &form);
        QPlainTextEdit *hex = named<QPlainTextEdit>(test, "Memo1");
        QLabel *reading = named<QLabel>(test, "Label1");
        // A few frames, and what they decode to.
        pictures.take(test, QStringLiteral("scale-test"), [hex, reading] {
            return hex->toPlainText().size() > 120 &&
                   reading->text().contains(QRegularExpression(QStringLiteral("\\d")));
        });
        test.reject();
    }
    {
        LookupListsDialog lookups(database, dialogs, &form);
        pictures.take(lookups, QStringLiteral("lookup-lists"));
    }
    {
        WeighLogDialog log(
            demo.loggedTicket, weighlog::read(database.transaction(), demo.loggedTicket),
            ticketrecord::read(database.transaction(), demo.loggedTicket), {}, &form);
        pictures.take(log, QStringLiteral("weigh-log"));
    }

    // As the operator opens them: the menu entry and the button.
    form.findChild<QAction *>(QStringLiteral("StatsAction"))->trigger();
    StatsWindow *stats = form.statsWindow();
    stats->firstDay->setDate(QDate::currentDate().addDays(-6));
    stats->queryClick();
    stats->resize(1100, 680);
    pictures.take(*stats, QStringLiteral("stats"));
    stats->close();

    form.tickets().moveTo(form.tickets().rowCount() - 2);  // a finished ticket
    form.findChild<QPushButton *>(QStringLiteral("Button8"))->click();
    pictures.take(form, QStringLiteral("preview"));
    return 0;
}
