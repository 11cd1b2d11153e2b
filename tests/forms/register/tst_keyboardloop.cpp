#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

#include "core/clock.h"
#include "core/register/vehicles.h"
#include "forms/common/dbgrid.h"
#include "forms/lookup/lookuplistsdialog.h"
#include "forms/preview/ticketpreview.h"
#include "forms/register/registerwindow.h"
#include "forms/register/ticketsummary.h"
#include "forms/stats/statswindow.h"
#include "numerals/daxie.h"
#include "printcapture.h"
#include "scripteddialogs.h"
#include "scriptedfiles.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
const QDateTime fixedNow(QDate(2025, 12, 13), QTime(9, 0, 0));
const QString first = QStringLiteral("20251213070000001");
const QString second = QStringLiteral("20251213080000001");
const QString plate = QStringLiteral("冀A12345");
}  // namespace

// The operator's loop at the register with the keyboard alone: into the preview and back, what
// is typed in a cell kept whatever comes next, and the next key landing where the operator
// types.
class TestKeyboardLoop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void previewAndBack_data();
    void previewAndBack();
    void typedTextIsKept_data();
    void typedTextIsKept();
    void newTicketTakesThePlateCell_data();
    void newTicketTakesThePlateCell();
    void newTicketsWeigherIsTheLoggedInUser_data();
    void newTicketsWeigherIsTheLoggedInUser();
    void plateAfterTheGrossFillsAndOffersTheTare();
    void plateQuestionComesBeforeTheNextCommand();
    void summaryFollowsTheCurrentTicket();
    void lookupListsAndStatsAreLeftByKey();

private:
    RegisterWindow &openForm() {
        form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->setBrowser(&browser);
        form->setFileChooser(&files);
        child<TicketPreview>(form, "TicketPreview1")->setPrintSeam(seam.get());
        form->show();
        form->activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(form.get())); }();
        grid()->setFocus();
        return *form;
    }
    DBGrid *grid() { return child<DBGrid>(form, "DBGrid1"); }
    QWidget *currentTab() { return child<QTabWidget>(form, "PageControl1")->currentWidget(); }
    QString cell(const QString &field) {
        return form->tickets().text(form->tickets().requireField(field));
    }
    QString currentField() {
        const int field = grid()->queryModel()->fieldOfColumn(grid()->currentIndex().column());
        return field < 0 ? QString() : form->tickets().field(field).name;
    }
    void goToCell(int row, const QString &field) {
        QueryModel *model = grid()->queryModel();
        grid()->setCurrentIndex(model->index(row, model->columnOfField(field)));
        grid()->setFocus();
    }
    // A key as the keyboard sends it, to whatever has the focus.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, key, modifiers);
    }
    // F2 on the current cell, then `text` typed into its editor, left open. Chinese arrives as
    // the input method commits it.
    void typeIntoCell(const QString &text) {
        press(Qt::Key_F2);
        QTRY_VERIFY(grid()->isTypingInCell());
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QApplication::sendEvent(QApplication::focusWidget(), &typed);
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RegisterWindow> form;
    std::unique_ptr<PdfPrintSeam> seam;
    ScriptedDialogs dialogs;
    ScriptedFileChooser files;
    RecordingBrowser browser;
    Clock clock;
};

void TestKeyboardLoop::init() {
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    files = ScriptedFileChooser();
    clock.setFixed(fixedNow);
    seam = std::make_unique<PdfPrintSeam>(QDir(db->dir()).filePath(QStringLiteral("printed.pdf")));
    db->outside(QStringLiteral("UPDATE tongxun SET 端口 = NULL"));
    db->addTicket(first, {{QStringLiteral("车号"), plate},
                          {QStringLiteral("毛重"), 40.5},
                          {QStringLiteral("皮重"), 15.2},
                          {QStringLiteral("净重"), 25.3},
                          {QStringLiteral("大写"), daxie(QStringLiteral("25.3"))}});
    db->addTicket(second, {{QStringLiteral("车号"), QStringLiteral("豫B22222")}});
}

void TestKeyboardLoop::cleanup() {
    form.reset();
    seam.reset();
    db.reset();
}

void TestKeyboardLoop::previewAndBack_data() {
    QTest::addColumn<QString>("way");  // how the operator leaves the preview
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("printed") << "print";
    QTest::newRow("exported to PDF") << "pdf";
}

void TestKeyboardLoop::previewAndBack() {
    QFETCH(QString, way);
    openForm();
    goToCell(0, QStringLiteral("客户"));
    press(Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(currentTab(), child<QWidget>(form, "TabSheet2"));
    // The preview's keys work at once: the focus is on its print button.
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget *>(child<QPushButton>(form, "Button9")));
    auto *status = child<QStatusBar>(form, "StatusBar1");
    QVERIFY2(status->currentMessage().contains(QStringLiteral("空格打印")),
             qPrintable(status->currentMessage()));
    // The list moves on meanwhile (another station's save reads it again).
    form->tickets().moveTo(1);
    if (way == u"Esc") {
        press(Qt::Key_Escape);
    } else if (way == u"print") {
        press(Qt::Key_Space);
        QTRY_COMPARE(seam->dialogCalls, 1);
    } else {
        files.answers << QDir(db->dir()).filePath(QStringLiteral("ticket.pdf"));
        press(Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget *>(child<QPushButton>(form, "ExportPdfButton")));
        press(Qt::Key_Space);
        QTRY_VERIFY(QFile::exists(QDir(db->dir()).filePath(QStringLiteral("ticket.pdf"))));
    }
    QTRY_COMPARE(currentTab(), child<QWidget>(form, "TabSheet1"));
    QTRY_VERIFY(grid()->hasFocus());
    // The preview's keys are no longer offered: Space on the grid types into a cell.
    QVERIFY2(!status->currentMessage().contains(QStringLiteral("空格打印")),
             qPrintable(status->currentMessage()));
    // On the printed ticket.
    QCOMPARE(form->tickets().value(QStringLiteral("票号")).asText(), first);
    // The next ticket is added where the operator sees it.
    press(Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(form->tickets().rowCount(), 3);
    QCOMPARE(currentTab(), child<QWidget>(form, "TabSheet1"));
}

void TestKeyboardLoop::typedTextIsKept_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("close") << "close";
    QTest::newRow("Ctrl+R") << "refresh";
    QTest::newRow("Ctrl+F") << "search";
    QTest::newRow("F5") << "today";
}

void TestKeyboardLoop::typedTextIsKept() {
    QFETCH(QString, command);
    openForm();
    goToCell(1, QStringLiteral("备注"));
    const QString remark = QStringLiteral("司机说明天再来");
    typeIntoCell(remark);
    dialogs.buttons = {Answer::Yes};
    QString question = QStringLiteral("磅单已修改，是否保存？");
    if (command == u"close") {
        form->close();
        QVERIFY(form->isHidden());
    } else if (command == u"refresh") {
        question =
            QStringLiteral("磅单 %1 已修改，是否保存？\n选“否”放弃修改，显示数据库中的磅单。")
                .arg(second);
        press(Qt::Key_R, Qt::ControlModifier);
    } else if (command == u"search") {
        dialogs.inputs = {QStringLiteral("冀A")};
        press(Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(form->tickets().rowCount(), 1);
    } else {
        press(Qt::Key_F5);
    }
    QTRY_COMPARE(dialogs.texts(QStringLiteral("message")), QStringList{question});
    QTRY_COMPARE(db->outside(QStringLiteral("SELECT 备注 FROM bangdan WHERE 票号 = ?"), {second}),
                 QVariantList{remark});
}

void TestKeyboardLoop::newTicketTakesThePlateCell_data() {
    QTest::addColumn<QString>("before");  // the current column before the command
    QTest::addColumn<bool>("copy");       // 复制磅单 instead of 增加磅单
    for (const char *field : {"票号", "规格", "备注", "大写"}) {
        QTest::addRow("Ctrl+N from %s", field) << QString::fromUtf8(field) << false;
        QTest::addRow("Ctrl+D from %s", field) << QString::fromUtf8(field) << true;
    }
}

void TestKeyboardLoop::newTicketTakesThePlateCell() {
    QFETCH(QString, before);
    QFETCH(bool, copy);
    openForm();
    goToCell(0, before);
    press(copy ? Qt::Key_D : Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY(form->tickets().value(QStringLiteral("票号")).asText() != first);
    QTRY_VERIFY(grid()->hasFocus());
    QCOMPARE(currentField(), QStringLiteral("车号"));
    QCOMPARE(grid()->currentIndex().row(), form->tickets().currentRow());
    if (copy)
        return;  // the copy has its plate
    // What is typed next is the plate.
    typeIntoCell(QStringLiteral("鲁C33333"));
    press(Qt::Key_Return);
    QTRY_COMPARE(cell(QStringLiteral("车号")), QStringLiteral("鲁C33333"));
    QCOMPARE(cell(QStringLiteral("规格")), QString());
}

void TestKeyboardLoop::newTicketsWeigherIsTheLoggedInUser_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("weigher");
    QTest::newRow("in the weighers' list") << "张三"
                                           << "张三";
    QTest::newRow("not in it") << "操作员"
                               << "";
}

void TestKeyboardLoop::newTicketsWeigherIsTheLoggedInUser() {
    QFETCH(QString, user);
    QFETCH(QString, weigher);
    db->outside(
        QStringLiteral("INSERT INTO xinxi (分类, 名称) VALUES ('过磅员', '张三'), "
                       "('监磅员', '操作员')"));
    openForm();
    form->ticketRegister().setOperatorName(user);
    press(Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(form->tickets().rowCount(), 3);
    QCOMPARE(cell(QStringLiteral("过磅员")), weigher);
    // Stored with the ticket.
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 过磅员 = ?"), {user}),
             QVariantList{weigher.isEmpty() ? QStringLiteral("0") : QStringLiteral("1")});
}

void TestKeyboardLoop::plateAfterTheGrossFillsAndOffersTheTare() {
    vehicles::storeTare(db->connection(), QStringLiteral("鲁C33333"), Value::decimal(15.2),
                        fixedNow.addDays(-1));
    db->transaction().commitRetaining();
    db->outside(QStringLiteral("UPDATE cheliang SET 客户 = '宏达建材', 品名 = '石子'"));
    db->outside(QStringLiteral("UPDATE bangdan SET 车号 = NULL, 毛重 = 40.5 WHERE 票号 = ?"),
                {second});
    openForm();
    goToCell(1, QStringLiteral("车号"));
    dialogs.buttons = {Answer::Yes};
    typeIntoCell(QStringLiteral("鲁C33333"));
    press(Qt::Key_Return);
    QTRY_COMPARE(
        dialogs.texts(QStringLiteral("message")),
        QStringList{QStringLiteral("车号 鲁C33333 有预置皮重 15.2 吨（2025-12-12），是否使用？")});
    QTRY_COMPARE(cell(QStringLiteral("皮重")), QStringLiteral("15.2"));
    QCOMPARE(cell(QStringLiteral("客户")), QStringLiteral("宏达建材"));
    QCOMPARE(cell(QStringLiteral("品名")), QStringLiteral("石子"));
    QCOMPARE(cell(QStringLiteral("净重")), QStringLiteral("25.3"));
}

void TestKeyboardLoop::plateQuestionComesBeforeTheNextCommand() {
    db->outside(QStringLiteral("UPDATE bangdan SET 毛重 = 38 WHERE 票号 = ?"), {second});
    openForm();
    press(Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(form->tickets().rowCount(), 3);
    // The plate of the truck weighed in, left in its cell, then a search at once.
    typeIntoCell(QStringLiteral("豫B22222"));
    dialogs.buttons = {Answer::No};
    press(Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(dialogs.count(QStringLiteral("input")), 1);
    QCOMPARE(dialogs.shown.size(), std::size_t(2));
    QCOMPARE(dialogs.shown[0].kind, QStringLiteral("message"));
    QVERIFY2(dialogs.shown[0].text.startsWith(QStringLiteral("车号 豫B22222 有未完成的磅单")),
             qPrintable(dialogs.shown[0].text));
    QCOMPARE(dialogs.shown[1].kind, QStringLiteral("input"));
    QCoreApplication::processEvents();
    QCOMPARE(dialogs.shown.size(), std::size_t(2));
}

void TestKeyboardLoop::summaryFollowsTheCurrentTicket() {
    openForm();
    auto *summary = child<TicketSummary>(form, "TicketSummary");
    QVERIFY(summary->isVisible());
    form->tickets().moveTo(0);
    QTRY_VERIFY2(summary->shownText().contains(QStringLiteral("净重 25.3 吨")),
                 qPrintable(summary->shownText()));
    QVERIFY(summary->shownText().contains(QStringLiteral("车号 冀A12345")));
    // An unsaved weight shows at once, with its net.
    goToCell(1, QStringLiteral("毛重"));
    typeIntoCell(QStringLiteral("32.46"));
    press(Qt::Key_Return);
    QTRY_VERIFY2(summary->shownText().contains(QStringLiteral("毛重 32.46 吨")),
                 qPrintable(summary->shownText()));
    QVERIFY(summary->shownText().contains(QStringLiteral("皮重 —")));
    QVERIFY(summary->shownText().contains(QStringLiteral("车号 豫B22222")));
    // Long texts do not widen the window.
    const int width = form->minimumSizeHint().width();
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    typeIntoCell(QStringLiteral("0.001"));
    press(Qt::Key_Return);
    QTRY_VERIFY(summary->shownText().contains(QStringLiteral("净重 32.459 吨")));
    QVERIFY(summary->shownText().contains(daxie(QStringLiteral("32.459"))));
    QCOMPARE(form->minimumSizeHint().width(), width);
    QVERIFY(form->width() <= 1366);
}

void TestKeyboardLoop::lookupListsAndStatsAreLeftByKey() {
    openForm();
    // 输入信息 (F8): into its grid and out again with Ctrl+Tab, an entry saved with Ctrl+S, closed
    // with Esc; the register's grid has the keys again.
    bool walked = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<LookupListsDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // A failed step must not leave the dialog open over the rest of the test.
        const auto closed = qScopeGuard([dialog] { dialog->reject(); });
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        auto *entries = child<DBGrid>(dialog, "DBGrid1");
        // Into the grid and out again.
        press(Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY(entries->hasFocus());
        press(Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget *>(child<QPushButton>(dialog, "Button1")));
        // 增加: the new entry's 名称 is where the operator types.
        press(Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(entries->query()->rowCount(), 1);
        QTRY_VERIFY(entries->hasFocus());
        QueryModel *model = entries->queryModel();
        QCOMPARE(entries->currentIndex(),
                 model->index(0, model->columnOfField(QStringLiteral("名称"))));
        press(Qt::Key_F2);
        QTRY_VERIFY(entries->isTypingInCell());
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("宏达建材"));
        QApplication::sendEvent(QApplication::focusWidget(), &typed);
        press(Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(db->outside(QStringLiteral("SELECT 名称 FROM xinxi")),
                     QVariantList{QStringLiteral("宏达建材")});
        press(Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget *>(child<QPushButton>(dialog, "Button1")));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!dialog->isVisible());
        walked = true;
    });
    press(Qt::Key_F8);
    QVERIFY(walked);
    // The grid keeps the register's focus; the offscreen platform has no window manager that
    // hands the keyboard back to the register, as a desktop does.
    QCOMPARE(form->focusWidget(), static_cast<QWidget *>(grid()));
    form->activateWindow();
    QTRY_VERIFY(grid()->hasFocus());
    QCOMPARE(grid()->pickList(QStringLiteral("客户")), QStringList{QStringLiteral("宏达建材")});
    QVERIFY(dialogs.shown.empty());

    // 统计 (F9): Tab leaves its table, Esc closes it.
    press(Qt::Key_F9);
    QTRY_VERIFY(form->statsWindow() && form->statsWindow()->isActiveWindow());
    QTRY_VERIFY(form->statsWindow()->isAncestorOf(QApplication::focusWidget()));
    StatsWindow *stats = form->statsWindow();
    stats->views[0]->setFocus();
    QTRY_VERIFY(stats->views[0]->hasFocus());
    press(Qt::Key_Tab);
    QTRY_VERIFY(!stats->views[0]->hasFocus());
    QVERIFY(stats->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_Escape);
    QTRY_VERIFY(!form->statsWindow());
    QCOMPARE(form->focusWidget(), static_cast<QWidget *>(grid()));
}

QTEST_MAIN(TestKeyboardLoop)
#include "tst_keyboardloop.moc"
