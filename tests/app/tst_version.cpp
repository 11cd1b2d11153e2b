#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "common/softwareid.h"
#include "core/softwarecheck.h"

// "bangdan --version": the real program, started where there is no display and no register.
class TestVersion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printsTheIdentityWithoutAWindow();
};

void TestVersion::printsTheIdentityWithoutAWindow() {
    QTemporaryDir folder;
    QProcess program;
    program.setWorkingDirectory(folder.path());
    // A window would need the X display that is not there: the start would fail at once.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BANGDAN_PROGRAM), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(program.exitCode() == 0, qPrintable(errors));

    const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
    // The version is the project's, which the package carries; the build the tree's commit.
    QCOMPARE(softwareid::version(), QStringLiteral(PROJECT_VERSION_TEXT));
    QCOMPARE(lines, (QStringList{softwareid::name() + u' ' + softwareid::version(),
                                 QStringLiteral("构建：") + softwareid::build(),
                                 QStringLiteral("程序校验码（SHA-256）：") +
                                     softwarecheck::fileChecksum(QStringLiteral(BANGDAN_PROGRAM)),
                                 QString()}));
    QVERIFY(!softwareid::build().isEmpty());
    // Neither a register nor anything else was made where it ran.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
