/*
 * Installs Qt's Chinese translations once for the whole run, then checks that the button boxes and
 * the file dialog drawn by Qt no longer carry their English texts. The installation has to come
 * first, because these widgets take their texts from the translators present when they are built.
 * Where the translations cannot be loaded, the skip in initTestCase() keeps the other tests from
 * running.
 */
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "forms/common/qttranslations.h"

// The standard dialogs Qt draws itself speak Chinese once the program loaded Qt's translations.
class TestQtTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void buttons_data();
    void buttons();
    void fileDialog();
};

void TestQtTranslations::initTestCase() {
    if (!installQtChineseTranslations(*QCoreApplication::instance()))
        QSKIP("Qt's Chinese translations (qt6-translations-l10n) are not installed");
}

void TestQtTranslations::buttons_data() {
    // The enum value travels as an int and is cast back in buttons().
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("english");
    QTest::newRow("yes") << int(QDialogButtonBox::Yes) << "&Yes";
    QTest::newRow("no") << int(QDialogButtonBox::No) << "&No";
    QTest::newRow("cancel") << int(QDialogButtonBox::Cancel) << "Cancel";
    QTest::newRow("save") << int(QDialogButtonBox::Save) << "Save";
    QTest::newRow("open") << int(QDialogButtonBox::Open) << "Open";
}

void TestQtTranslations::buttons() {
    QFETCH(int, button);
    QFETCH(QString, english);
    const auto standard = static_cast<QDialogButtonBox::StandardButton>(button);
    QDialogButtonBox box(standard);
    const QString text = box.button(standard)->text();
    // Differing from the English text is not enough: at least one Han character is required too,
    // so a translation into, say, French would fail.
    QVERIFY2(text != english, qPrintable(text));
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    QVERIFY2(han.match(text).hasMatch(), qPrintable(text));
}

void TestQtTranslations::fileDialog() {
    QFileDialog dialog(nullptr, QStringLiteral("导出Excel"));
    // A native dialog has no Qt child widgets to search, so the labels below can be found only in
    // Qt's own version.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // These object names belong to Qt's internal layout of the dialog; if Qt renamed them, the
    // lookup would give null and the next check would fail.
    auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    auto *fileName = dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"));
    QVERIFY(lookIn && fileName);
    QVERIFY2(!lookIn->text().contains(QStringLiteral("Look in")), qPrintable(lookIn->text()));
    QVERIFY2(!fileName->text().contains(QStringLiteral("File name")), qPrintable(fileName->text()));
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    for (QAbstractButton *button : buttons->buttons())
        QVERIFY2(button->text() != QStringLiteral("&Save") && button->text() != u"Cancel",
                 qPrintable(button->text()));
}

QTEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
