/*
 * Opens the guide window on a guide written to a temporary directory, on a path without a file,
 * and through the register window's help action on the shipped guide. Two helpers read the result:
 * pictureNames() collects the picture references of the rendered document, and loadedPicture()
 * asks the browser for the bytes behind one. A reference can therefore be present while its
 * picture is not, and the tests check the two separately.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include "common/error.h"
#include "core/clock.h"
#include "core/shippedfiles.h"
#include "forms/help/guidewindow.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

// The names of the pictures the shown document holds, in order.
QStringList pictureNames(const QTextDocument &document) {
    QStringList names;
    // A picture sits in a text document as a fragment with an image format, so the fragments of
    // each block are walked in document order.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isImageFormat())
                names << format.toImageFormat().name();
        }
    }
    return names;
}

// The bytes the window loads for a picture of the document; empty when it finds none.
QByteArray loadedPicture(QTextBrowser *text, const QString &name) {
    // Uses the call through which the browser itself fetches resources; an invalid QVariant turns
    // into an empty array.
    return text->loadResource(QTextDocument::ImageResource, QUrl(name)).toByteArray();
}

}  // namespace

// "帮助 → 使用说明": the operator's guide, Markdown with its pictures, in a window of its own.
class TestGuideWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picturesBesideTheGuide();
    void missingGuideIsSaid();
    void helpMenuOpensTheShippedGuide();
};

void TestGuideWindow::picturesBesideTheGuide() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("images")));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("images/登录.png"))));
    QFile guide(dir.filePath(QStringLiteral("使用说明.md")));
    QVERIFY(guide.open(QIODevice::WriteOnly));
    // The first picture exists and the second does not, so one document covers both outcomes.
    guide.write(QStringLiteral("# 使用说明\n\n## 登录\n\n![登录窗口](images/登录.png)\n\n"
                               "![没有的图](images/没有.png)\n")
                    .toUtf8());
    // Closing flushes the text to disk before the window reads the file.
    guide.close();

    GuideWindow window(guide.fileName());
    window.show();
    auto *text = child<QTextBrowser>(window, "GuideText");
    QVERIFY(text->toPlainText().contains(QStringLiteral("登录")));
    QVERIFY(!text->toPlainText().contains(u'#'));  // rendered, not shown as source
    const QStringList names = pictureNames(*text->document());
    // The reference without a file stays in the document as well; the difference shows only on
    // loading.
    QCOMPARE(names,
             (QStringList{QStringLiteral("images/登录.png"), QStringLiteral("images/没有.png")}));
    // Found beside the guide, wherever the program runs from.
    QFile saved(dir.filePath(QStringLiteral("images/登录.png")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Compared with the bytes of the file, so a picture that was found but altered on the way
    // would fail too.
    QCOMPARE(loadedPicture(text, names[0]), saved.readAll());
    QVERIFY(loadedPicture(text, names[1]).isEmpty());
}

void TestGuideWindow::missingGuideIsSaid() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("使用说明.md"));
    try {
        // The constructor itself has to throw, so no window without content ever exists.
        GuideWindow window(missing);
        QFAIL("a window without its guide");
    } catch (const Error &error) {
        // The path is expected with the platform's own separators, the form an operator can look
        // up.
        QVERIFY(error.text().contains(QDir::toNativeSeparators(missing)));
    }
}

void TestGuideWindow::helpMenuOpensTheShippedGuide() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    Clock clock;
    RegisterWindow form(db.database(), dialogs, clock);
    form.show();
    auto *action = child<QAction>(form, "GuideAction");
    action->trigger();
    action->trigger();  // the open window comes to the front; no second one
    // The register window is the parent of the guide window, so a second one opened by the second
    // trigger would be counted here.
    const QList<GuideWindow *> windows = form.findChildren<GuideWindow *>();
    QCOMPARE(windows.size(), 1);
    QTRY_VERIFY(windows[0]->isVisible());
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    auto *text = child<QTextBrowser>(windows[0], "GuideText");
    // The browser's source is an absolute file URL, so the shipped path is made absolute before
    // the comparison.
    QCOMPARE(text->source(), QUrl::fromLocalFile(QFileInfo(shippedGuidePath()).absoluteFilePath()));
    QVERIFY(text->toPlainText().contains(QStringLiteral("登录")));
    // Every picture the guide shows is there.
    const QStringList names = pictureNames(*text->document());
    // With an empty list the loop below would pass without having checked anything.
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QVERIFY2(!loadedPicture(text, name).isEmpty(), qPrintable(name));
}

QTEST_MAIN(TestGuideWindow)
#include "tst_guidewindow.moc"
