#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "common/softwareid.h"
#include "core/clock.h"
#include "core/record/chainhead.h"
#include "forms/help/aboutdialog.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

// The running test program's checksum as the system's own tool computes it.
QString systemChecksum() {
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {QCoreApplication::applicationFilePath()});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
}

QString hashOf(int sequence) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::number(sequence), QCryptographicHash::Sha256).toHex());
}

QString shown(const AboutDialog &dialog, const char *name) {
    return child<QLabel>(dialog, name)->text();
}

const char *const fields[] = {"NameText",     "VersionText",  "BuildText",
                              "ChecksumText", "LocationText", "HeadText"};

}  // namespace

// "帮助 → 关于": what an inspector reads off the running program.
class TestAboutDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheSoftwareAndItsRegister_data();
    void showsTheSoftwareAndItsRegister();
    void closesWithEscOrEnter_data();
    void closesWithEscOrEnter();
    void helpMenuOpensIt();
};

void TestAboutDialog::showsTheSoftwareAndItsRegister_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("recordRows");
    QTest::newRow("sqlite: no record yet") << QStringLiteral("sqlite") << 0;
    QTest::newRow("sqlite: a record") << QStringLiteral("sqlite") << 3;
    QTest::newRow("postgresql: a record") << QStringLiteral("postgresql") << 2;
}

void TestAboutDialog::showsTheSoftwareAndItsRegister() {
    QFETCH(QString, engine);
    QFETCH(int, recordRows);
    const std::unique_ptr<TestDatabase> db = TestDatabase::make(engine);
    if (!db->isValid())
        QSKIP(qPrintable(TestDatabase::skipReason()));
    for (int sequence = 1; sequence <= recordRows; ++sequence)
        db->outside(
            QStringLiteral("INSERT INTO jilu (序号, 种类, 前哈希, 哈希) VALUES (?, '增加', ?, ?)"),
            {sequence, hashOf(sequence - 1), hashOf(sequence)});

    AboutDialog dialog(db->database());
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于"));
    QCOMPARE(shown(dialog, "NameText"), softwareid::name());
    QCOMPARE(shown(dialog, "VersionText"), softwareid::version());
    QCOMPARE(shown(dialog, "BuildText"), softwareid::build());
    QCOMPARE(shown(dialog, "ChecksumText"), systemChecksum());
    if (engine == QLatin1String("sqlite")) {
        QCOMPARE(shown(dialog, "LocationText"),
                 QDir::toNativeSeparators(QFileInfo(db->path()).absoluteFilePath()));
    } else {
        const QString location = shown(dialog, "LocationText");
        QVERIFY2(location.startsWith(QStringLiteral("服务器 postgresql://")) &&
                     location.endsWith(QStringLiteral("，磅站 入口磅")),
                 qPrintable(location));
    }
    QCOMPARE(shown(dialog, "HeadText"),
             recordRows == 0 ? QStringLiteral("尚无记录")
                             : QStringLiteral("%1:%2").arg(recordRows).arg(hashOf(recordRows)));
    QCOMPARE(chainhead::read(db->connection()).sequence, recordRows);

    // Each value can be selected and copied; 复制 takes all of them at once.
    QStringList copied;
    for (const char *name : fields) {
        auto *label = child<QLabel>(dialog, name);
        QVERIFY(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QVERIFY(label->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
        copied << label->text();
    }
    QApplication::clipboard()->clear();
    child<QPushButton>(dialog, "CopyButton")->click();
    const QString text = QApplication::clipboard()->text();
    QCOMPARE(text, dialog.text());
    QCOMPARE(text.count(u'\n'), int(std::size(fields)));
    for (const QString &value : copied)
        QVERIFY2(text.contains(value), qPrintable(value));
    QVERIFY(text.startsWith(QStringLiteral("软件名称：") + softwareid::name() + u'\n'));
    QVERIFY(dialog.isVisible());
}

void TestAboutDialog::closesWithEscOrEnter_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void TestAboutDialog::closesWithEscOrEnter() {
    QFETCH(int, key);
    TestDatabase db;
    AboutDialog dialog(db.database());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // With the focus on a value being selected, too.
    auto *checksum = child<QLabel>(dialog, "ChecksumText");
    checksum->setFocus();
    QTRY_VERIFY(checksum->hasFocus());
    QTest::keyClick(checksum, Qt::Key(key));
    QTRY_VERIFY(!dialog.isVisible());
}

void TestAboutDialog::helpMenuOpensIt() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    Clock clock;
    RegisterWindow form(db.database(), dialogs, clock);
    form.show();
    QString title;
    QString version;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<AboutDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        version = shown(*dialog, "VersionText");
        dialog->reject();
    });
    auto *action = child<QAction>(form, "AboutAction");
    QCOMPARE(action->text(), QStringLiteral("关于"));
    action->trigger();
    QCOMPARE(title, QStringLiteral("关于"));
    QCOMPARE(version, softwareid::version());
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
