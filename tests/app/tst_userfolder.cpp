/*
 * Runs enterUserFolder() with scripted answers in place of real dialogs and then inspects what it
 * left on disk. init() points XDG_DATA_HOME into a temporary directory and cleanup() restores the
 * working folder, so the tests share no state beyond the process's environment. firstStart() takes
 * its rows from firstStart_data() and compares the dialogs shown, the working folder, the template
 * and the login with what the row expects. The other two tests cover starts that must show no
 * dialog: one with a register already in the folder, one with a station file.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/account/login.h"
#include "core/database.h"
#include "core/shippedfiles.h"
#include "core/startup.h"
#include "core/userfolder.h"
#include "scripteddialogs.h"

// Started from the desktop menu: the user's own folder, and the register offered there at the
// first start.
class TestUserFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void firstStart_data();
    void firstStart();
    void registerAlreadyThere();
    void stationFileNeedsNoRegister();

private:
    // Replaced by init() before each test function or data row. folder() and databaseFile() read
    // through it, so they can be used only between init() and cleanup().
    std::unique_ptr<QTemporaryDir> home_;
    QString startFolder_;
    QString folder() const { return home_->filePath(QStringLiteral("data/bangdan")); }
    QString databaseFile() const { return folder() + QStringLiteral("/database.db"); }
    // A path that does not exist, so that enterUserFolder() takes the branch that needs a local
    // register.
    static QString noStationFile() { return QStringLiteral("/nonexistent/station.conf"); }
};

void TestUserFolder::init() {
    startFolder_ = QDir::currentPath();
    home_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", home_->filePath(QStringLiteral("data")).toUtf8());
    // Checks that the changed environment is honoured. If it were not, the tests would work in the
    // real folder of whoever runs them; a failure here makes QtTest skip the test function.
    QCOMPARE(userFolderPath(), folder());
}

void TestUserFolder::cleanup() {
    // The start changes the process's working folder to one inside home_. It has to be left before
    // the directory is removed, and the next init() records the current folder again.
    QDir::setCurrent(startFolder_);
    home_.reset();
}

// clang-format off
void TestUserFolder::firstStart_data() {
    QTest::addColumn<bool>("accept");          // the answer to the offer of a new register
    QTest::addColumn<QStringList>("typed");    // the passwords typed, in turn
    QTest::addColumn<bool>("cancelAfter");     // the next password box is cancelled
    QTest::addColumn<int>("mismatches");       // "not the same" said this often
    QTest::addColumn<QString>("password");     // the new register's password; null: none made
    // A null QString stands for "no register", an empty one for a register with an empty password.
    // firstStart() tells them apart with isNull(), so the two must not be swapped.
    QTest::newRow("offer declined") << false << QStringList{} << false << 0 << QString();
    QTest::newRow("password box cancelled") << true << QStringList{} << true << 0 << QString();
    QTest::newRow("second box cancelled") << true << QStringList{"秤房"} << true << 0 << QString();
    QTest::newRow("empty password") << true << QStringList{"", ""} << false << 0 << QString("");
    QTest::newRow("typed twice alike") << true << QStringList{"秤房 1", "秤房 1"} << false << 0 << QString("秤房 1");
    // Traced: "abc" and "abd" differ, which gives one message, then "xyz" twice is accepted. That
    // makes 1 + 1 = 2 messages and 4 input boxes, and "abc" is dropped.
    QTest::newRow("second typing differs") << true << QStringList{"abc", "abd", "xyz", "xyz"} << false << 1 << QString("xyz");
    QTest::newRow("differs, then cancelled") << true << QStringList{"abc", "ab"} << true << 1 << QString();
}
// clang-format on

void TestUserFolder::firstStart() {
    QFETCH(bool, accept);
    QFETCH(QStringList, typed);
    QFETCH(bool, cancelAfter);
    QFETCH(int, mismatches);
    QFETCH(QString, password);
    ScriptedDialogs dialogs;
    dialogs.buttons = {accept ? Answer::Yes : Answer::No};
    for (const QString &text : typed)
        dialogs.inputs.push_back(text);
    // A null entry in the script is a cancelled box, unlike an empty string, which is an empty
    // password confirmed.
    if (cancelAfter)
        dialogs.inputs.push_back(std::nullopt);

    const bool entered = enterUserFolder(dialogs, noStationFile());

    QCOMPARE(entered, !password.isNull());
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1 + mismatches);
    QVERIFY(dialogs.shown[0].text.contains(QDir::toNativeSeparators(folder())));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Question);
    QCOMPARE(dialogs.count(QStringLiteral("input")), int(typed.size()) + (cancelAfter ? 1 : 0));
    for (const ScriptedDialogs::Shown &shown : dialogs.shown) {
        if (shown.kind == QLatin1String("input"))
            QVERIFY(shown.masked);
    }
    if (password.isNull()) {
        // Nothing is made, not even the folder, and the working folder stays.
        QVERIFY(!QFileInfo::exists(folder()));
        QCOMPARE(QDir::currentPath(), startFolder_);
        return;
    }
    QCOMPARE(QDir::currentPath(), folder());
    QCOMPARE(databasePath(), QDir::toNativeSeparators(databaseFile()));
    // The shipped template, copied as it is.
    QFile shipped(shippedTemplatePath());
    QFile copied(QDir(folder()).filePath(QStringLiteral("bangdanprint.bin")));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), shipped.readAll());
    // The operator logs in with the password typed, and only with it.
    Database database;
    connectDatabase(database, databaseFile());
    const auto matches = [&](const QString &typedPassword) {
        return checkLogin(database, QStringLiteral("操作员"), typedPassword, [](bool) {});
    };
    QVERIFY(matches(password));
    // With the empty password this tries "x", which shows that an empty password does not let just
    // anything in.
    QVERIFY(!matches(password + QStringLiteral("x")));
}

void TestUserFolder::registerAlreadyThere() {
    QVERIFY(QDir().mkpath(folder()));
    QFile file(databaseFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // These bytes are no database, so opening the file as one or making it anew would show in the
    // comparison below.
    file.write("kept as it is");
    file.close();
    ScriptedDialogs dialogs;
    QVERIFY(enterUserFolder(dialogs, noStationFile()));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    QCOMPARE(QDir::currentPath(), folder());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept as it is"));
    QVERIFY(!QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("bangdanprint.bin"))));
}

void TestUserFolder::stationFileNeedsNoRegister() {
    // A station of a site keeps its register on the server: nothing to offer.
    QFile station(home_->filePath(QStringLiteral("station.conf")));
    QVERIFY(station.open(QIODevice::WriteOnly));
    // Opened and closed without writing: the file exists but is empty, and its presence is enough
    // for the start to go without a register.
    station.close();
    ScriptedDialogs dialogs;
    QVERIFY(enterUserFolder(dialogs, station.fileName()));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    QCOMPARE(QDir::currentPath(), folder());
    QVERIFY(!QFileInfo::exists(databaseFile()));
}

QTEST_MAIN(TestUserFolder)
#include "tst_userfolder.moc"
