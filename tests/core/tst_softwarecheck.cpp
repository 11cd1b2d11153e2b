#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "common/error.h"
#include "common/softwareid.h"
#include "core/softwarecheck.h"

namespace {

// The checksum as the system's own tool computes it.
QString systemChecksum(const QString &path) {
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
}

}  // namespace

// The checksum that identifies the running program to an inspector.
class TestSoftwareCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checksumIsTheFilesSha256_data();
    void checksumIsTheFilesSha256();
    void runningExecutablesChecksum();
    void unreadableFileIsSaid();
    void versionTextNamesTheProgram();
};

void TestSoftwareCheck::checksumIsTheFilesSha256_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short") << QByteArray("磅单\n");
    // Beyond one block of the read, and not a whole number of them.
    QTest::newRow("several blocks") << QByteArray("0123456789abcdef").repeated(10000) + "tail";
}

void TestSoftwareCheck::checksumIsTheFilesSha256() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("program")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QString checksum = softwarecheck::fileChecksum(file.fileName());
    QCOMPARE(checksum.size(), 64);
    QCOMPARE(checksum, systemChecksum(file.fileName()));
}

void TestSoftwareCheck::runningExecutablesChecksum() {
    // The running process is this test program.
    QCOMPARE(QFileInfo(softwarecheck::executablePath()).canonicalFilePath(),
             QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QCOMPARE(softwarecheck::executableChecksum(),
             systemChecksum(QCoreApplication::applicationFilePath()));
}

void TestSoftwareCheck::unreadableFileIsSaid() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone"));
    try {
        softwarecheck::fileChecksum(missing);
        QFAIL("a checksum of a missing file");
    } catch (const Error &error) {
        QVERIFY2(error.text().contains(QStringLiteral("无法读取程序文件")),
                 qPrintable(error.text()));
        QVERIFY2(error.text().contains(missing), qPrintable(error.text()));
    }
}

void TestSoftwareCheck::versionTextNamesTheProgram() {
    const QStringList lines = softwarecheck::versionText().split(u'\n');
    QCOMPARE(lines, (QStringList{softwareid::name() + u' ' + softwareid::version(),
                                 QStringLiteral("构建：") + softwareid::build(),
                                 QStringLiteral("程序校验码（SHA-256）：") +
                                     systemChecksum(QCoreApplication::applicationFilePath()),
                                 QString()}));
}

QTEST_MAIN(TestSoftwareCheck)
#include "tst_softwarecheck.moc"
