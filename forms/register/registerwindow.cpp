#include "forms/register/registerwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/account/passwordchange.h"
#include "core/backup/backup.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/register/registerrestore.h"
#include "core/register/scaleweighing.h"
#include "core/register/ticketcompletion.h"
#include "core/register/ticketexport.h"
#include "core/register/ticketrow.h"
#include "core/register/weighlog.h"
#include "core/scale/scalesettings.h"
#include "core/shippedfiles.h"
#include "forms/common/cellformats.h"
#include "forms/common/dbgrid.h"
#include "forms/common/exportcommand.h"
#include "forms/common/windowkeys.h"
#include "forms/help/guidewindow.h"
#include "forms/lookup/lookuplistsdialog.h"
#include "forms/preview/ticketpreview.h"
#include "forms/register/keysdialog.h"
#include "forms/register/registerkeys.h"
#include "forms/register/ticketsummary.h"
#include "forms/register/weighlogdialog.h"
#include "forms/scale/liveweightpanel.h"
#include "forms/scale/scalesettingsdialog.h"
#include "forms/scale/weighingdialog.h"
#include "forms/site/sitesettingsdialog.h"
#include "forms/stats/qtfilechooser.h"
#include "forms/stats/statswindow.h"
#include "forms/vehicles/vehiclesdialog.h"
#include "reports/templateloader.h"

namespace {

const QString databaseFilter = QStringLiteral("数据库文件 (*.db);;所有文件 (*)");

}  // namespace

RegisterWindow::RegisterWindow(Database &database, Dialogs &dialogs, Clock &clock, QWidget *parent)
    : QWidget(parent),
      register_(database, dialogs, clock),
      vehicleRules_(register_),
      database_(database),
      dialogs_(dialogs),
      clock_(clock),
      systemFiles_(std::make_unique<QtFileChooser>(this)),
      files_(systemFiles_.get()) {
    setWindowTitle(QStringLiteral("岚拓磅单打印系统"));
    resize(1126, 610);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(pages_);

    ticketTab_ = new QWidget;
    ticketTab_->setObjectName(QStringLiteral("TabSheet1"));
    previewTab_ = new QWidget;
    previewTab_->setObjectName(QStringLiteral("TabSheet2"));
    pages_->addTab(ticketTab_, QStringLiteral("磅单信息"));
    pages_->addTab(previewTab_, QStringLiteral("预览磅单"));
    pages_->setCurrentIndex(0);
    buildTicketTab();
    auto *previewLayout = new QVBoxLayout(previewTab_);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    preview_ = new TicketPreview(dialogs_, previewTab_);
    preview_->setObjectName(QStringLiteral("TicketPreview1"));
    previewLayout->addWidget(preview_);
    // The way back from the preview: Esc, or a print or PDF export that went through.
    auto *back = new QAction(previewTab_);
    back->setObjectName(QStringLiteral("BackToTicketsAction"));
    back->setShortcut(windowKeyOf(previewKeys(), back->objectName()));
    back->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    previewTab_->addAction(back);
    connect(back, &QAction::triggered, this, &RegisterWindow::onBackToTickets);
    connect(preview_, &TicketPreview::finished, this, &RegisterWindow::onBackToTickets);
    // Leaving the ticket tab keeps what is typed in a cell, as Enter would.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
        if (pages_->widget(index) != ticketTab_)
            ticketGrid_->finishTyping();
    });
    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("StatusBar1"));
    statusBar_->setSizeGripEnabled(false);
    layout->addWidget(statusBar_);
    register_.showStatus = [this](const QString &text) {
        statusBar_->showMessage(text);
        ticketGrid_->refreshRowIndicator();
    };
    // Another station's save is shown once no dialog is open and no cell is being typed in.
    register_.mayRefreshNow = [this] {
        return !QApplication::activeModalWidget() && !ticketGrid_->isTypingInCell();
    };
    totalsLabel_ = new QLabel(statusBar_);
    totalsLabel_->setObjectName(QStringLiteral("TotalsLabel"));
    statusBar_->addPermanentWidget(totalsLabel_);
    // Opening a list recomputes every row's capitals: one recount after it, not one per row.
    totalsTimer_.setSingleShot(true);
    totalsTimer_.setInterval(0);
    connect(&totalsTimer_, &QTimer::timeout, this, &RegisterWindow::showTotals);
    const auto recount = [this] { totalsTimer_.start(); };
    connect(&tickets(), &Query::resetDone, this, recount);
    connect(&tickets(), &Query::rowInserted, this, recount);
    connect(&tickets(), &Query::rowRemoved, this, recount);
    connect(&tickets(), &Query::rowChanged, this, recount);
    register_.plateEntered = [this] {
        // The question may replace the list: it waits until the grid's edit is over.
        if (plateCheckQueued_)
            return;
        plateCheckQueued_ = true;
        QMetaObject::invokeMethod(this, &RegisterWindow::runQueuedPlateCheck, Qt::QueuedConnection);
    };
    buildMenu();
    layout->setMenuBar(menuBar_);
    applyKeys();
    // A ticket that gets its second weight may be saved and printed at once; after the edit.
    tickets().addDataChangeHandler([this](int field) {
        if (queuedCompletion_ || !completesTicket(tickets(), field))
            return;
        queuedCompletion_ = {tickets().currentRow(), tickets().value(column::Number)};
        QMetaObject::invokeMethod(this, &RegisterWindow::runQueuedCompletion, Qt::QueuedConnection);
    });

    runHandler(dialogs_, [this] { initialize(); });
}

void RegisterWindow::closeEvent(QCloseEvent *event) {
    ticketGrid_->finishTyping();
    bool mayClose = false;
    runHandler(dialogs_, [&] { mayClose = register_.mayCloseList(); });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

void RegisterWindow::buildTicketTab() {
    auto *layout = new QVBoxLayout(ticketTab_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The live weight, and to its right the current ticket.
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    liveWeight_ = new LiveWeightPanel(database_, dialogs_, clock_.steady(), ticketTab_);
    liveWeight_->setObjectName(QStringLiteral("LiveWeightPanel"));
    connect(liveWeight_, &LiveWeightPanel::stateShown, this, [this](const ScaleState &state) {
        returnToZero_.observe(state, liveWeight_->floorTonnes());
    });
    top->addWidget(liveWeight_);
    summary_ = new TicketSummary(tickets(), ticketTab_);
    summary_->setObjectName(QStringLiteral("TicketSummary"));
    summary_->setFixedHeight(104);
    top->addWidget(summary_, 1);
    layout->addLayout(top);
    ticketGrid_ = new DBGrid(dialogs_, ticketTab_);
    ticketGrid_->setObjectName(QStringLiteral("DBGrid1"));
    ticketGrid_->setDataSource(tickets());
    using Button = DBGrid::CellButton;
    // The time columns show the whole date and time.
    const int timeWidth =
        std::max(130, ticketGrid_->cellWidthFor(QStringLiteral("0000-00-00 00:00:00")));
    ticketGrid_->setGridColumns({
        {column::Number, 150, Button::None, true},
        {column::Customer, 200, Button::PickList},
        {column::Plate, 100, Button::PickList},
        {column::Goods, 120, Button::PickList},
        {column::Grade, 120, Button::PickList},
        {column::Gross, 80, Button::Ellipsis, false, weightCellText},
        {column::GrossTime, timeWidth, Button::None, false, dateTimeCellText},
        {column::Tare, 80, Button::Ellipsis, false, weightCellText},
        {column::TareTime, timeWidth, Button::None, false, dateTimeCellText},
        {column::Weigher, 70, Button::PickList},
        {column::Supervisor, 70, Button::PickList},
        {column::Remark, 200, Button::None},
        {column::Net, 70, Button::None, true},
        {column::Capitals, 200, Button::None, true},
    });
    // A row the grid starts by itself gets its ticket number at once, like "增加磅单", and the
    // plate is typed first.
    ticketGrid_->setNewRowField(column::Plate);
    ticketGrid_->onNewRow = [this] {
        tickets().setValue(column::Number, Value(register_.newTicketNumber()));
        register_.fillNewTicket();
    };
    connect(ticketGrid_, &DBGrid::editButtonClicked, this,
            [this] { runHandler(dialogs_, [this] { onWeightButtonClicked(); }); });
    layout->addWidget(ticketGrid_);

    buttonPanel_ = new QWidget(ticketTab_);
    buttonPanel_->setObjectName(QStringLiteral("Panel1"));
    buttonPanel_->setFixedHeight(40);
    layout->addWidget(buttonPanel_);
    buildButtons();
}

void RegisterWindow::buildButtons() {
    auto make = [this](int left, const QString &caption) {
        auto *button = new QPushButton(caption, buttonPanel_);
        button->setGeometry(left, 6, 75, 25);
        return button;
    };
    addButton_ = make(24, QStringLiteral("增加磅单"));
    addButton_->setObjectName(QStringLiteral("Button1"));
    deleteButton_ = make(117, QStringLiteral("删除磅单"));
    deleteButton_->setObjectName(QStringLiteral("Button3"));
    saveButton_ = make(210, QStringLiteral("保存磅单"));
    saveButton_->setObjectName(QStringLiteral("Button4"));
    copyButton_ = make(304, QStringLiteral("复制磅单"));
    copyButton_->setObjectName(QStringLiteral("Button12"));
    lookupListsButton_ = make(396, QStringLiteral("输入信息"));
    lookupListsButton_->setObjectName(QStringLiteral("Button2"));
    plateSearchButton_ = make(489, QStringLiteral("车号查询"));
    plateSearchButton_->setObjectName(QStringLiteral("Button5"));
    customerSearchButton_ = make(582, QStringLiteral("客户查询"));
    customerSearchButton_->setObjectName(QStringLiteral("Button6"));
    numberSearchButton_ = make(675, QStringLiteral("票号查询"));
    numberSearchButton_->setObjectName(QStringLiteral("Button7"));
    printButton_ = make(768, QStringLiteral("打印磅单"));
    printButton_->setObjectName(QStringLiteral("Button8"));
    passwordButton_ = make(856, QStringLiteral("修改口令"));
    passwordButton_->setObjectName(QStringLiteral("Button10"));
    scaleSettingsButton_ = make(952, QStringLiteral("设置通讯"));
    scaleSettingsButton_->setObjectName(QStringLiteral("Button13"));
    streamButton_ = make(1016, QStringLiteral("生成文件流"));
    streamButton_->setObjectName(QStringLiteral("Button11"));
    streamButton_->setVisible(false);

    // Tab order as the window has always had it.
    const QList<QPushButton *> order{
        addButton_,         deleteButton_,         saveButton_,
        plateSearchButton_, customerSearchButton_, numberSearchButton_,
        printButton_,       lookupListsButton_,    streamButton_,
        copyButton_,        passwordButton_,       scaleSettingsButton_};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    wire(addButton_, &RegisterWindow::onAddClicked);
    wire(deleteButton_, &RegisterWindow::onDeleteClicked);
    wire(saveButton_, &RegisterWindow::onSaveClicked);
    wire(copyButton_, &RegisterWindow::onCopyClicked);
    wire(plateSearchButton_, &RegisterWindow::onPlateSearchClicked);
    wire(customerSearchButton_, &RegisterWindow::onCustomerSearchClicked);
    wire(numberSearchButton_, &RegisterWindow::onNumberSearchClicked);
    wire(streamButton_, &RegisterWindow::onStreamClicked);
    wire(lookupListsButton_, &RegisterWindow::onLookupListsClicked);
    wire(passwordButton_, &RegisterWindow::onPasswordClicked);
    wire(printButton_, &RegisterWindow::onPrintClicked);
    wire(scaleSettingsButton_, &RegisterWindow::onScaleSettingsClicked);
}

void RegisterWindow::buildDataMenu(QMenuBar *menuBar) {
    QMenu *menu = menuBar->addMenu(QStringLiteral("数据(&D)"));
    menu->setObjectName(QStringLiteral("DataMenu"));
    const auto add = [&](const char *name, const QString &text, void (RegisterWindow::*handler)()) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        wire(action, handler);
    };
    add("BackupAction", QStringLiteral("备份数据"), &RegisterWindow::onBackupClicked);
    add("RestoreAction", QStringLiteral("恢复数据"), &RegisterWindow::onRestoreClicked);
    add("WeighLogAction", QStringLiteral("过磅记录"), &RegisterWindow::onWeighLogClicked);
    add("VehiclesAction", QStringLiteral("车辆档案"), &RegisterWindow::onVehiclesClicked);
    add("SiteSettingsAction", QStringLiteral("站点设置"), &RegisterWindow::onSiteSettingsClicked);
}

void RegisterWindow::wire(QPushButton *button, void (RegisterWindow::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, handler] { runClickHandler(handler); });
}

void RegisterWindow::runQueuedPlateCheck() {
    if (!plateCheckQueued_)
        return;  // run already, before a command
    plateCheckQueued_ = false;
    runHandler(dialogs_, [this] { onPlateEntered(); });
}

void RegisterWindow::runQueuedCompletion() {
    if (!queuedCompletion_)
        return;
    const auto [row, number] = *std::exchange(queuedCompletion_, std::nullopt);
    runHandler(dialogs_, [&] { onTicketCompleted(row, number); });
}

void RegisterWindow::runClickHandler(void (RegisterWindow::*handler)()) {
    // What is typed in a cell goes into its ticket first, through the weight rules as Enter
    // would take it: no command drops it, and a save or a question sees it. What the entry
    // asks for (the plate's questions, the completed ticket's print) comes before the command,
    // not inside its dialogs.
    ticketGrid_->finishTyping();
    runQueuedPlateCheck();
    runQueuedCompletion();
    // A command on the tickets shows them: nothing is added or read behind the preview.
    const bool staysOnPreview = handler == &RegisterWindow::onPrintClicked ||
                                handler == &RegisterWindow::onKeysClicked ||
                                handler == &RegisterWindow::onGuideClicked;
    if (!staysOnPreview && pages_->currentWidget() != ticketTab_)
        pages_->setCurrentWidget(ticketTab_);
    runHandler(dialogs_, [this, handler] { (this->*handler)(); });
}

void RegisterWindow::setFileChooser(FileChooser *files) {
    files_ = files ? files : systemFiles_.get();
    preview_->setFileChooser(files);
}

void RegisterWindow::wire(QAction *action, void (RegisterWindow::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] { runClickHandler(handler); });
}

void RegisterWindow::buildMenu() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MainMenu"));
    const auto add = [this](QMenu *menu, const QString &caption, const char *name,
                            void (RegisterWindow::*handler)()) {
        QAction *action = menu ? menu->addAction(caption) : menuBar_->addAction(caption);
        action->setObjectName(QLatin1String(name));
        wire(action, handler);
        return action;
    };
    QMenu *tickets = menuBar_->addMenu(QStringLiteral("磅单(&B)"));
    tickets->setObjectName(QStringLiteral("TicketMenu"));
    todayAction_ =
        add(tickets, QStringLiteral("今日磅单"), "TodayAction", &RegisterWindow::onTodayClicked);
    unfinishedAction_ = add(tickets, QStringLiteral("未完成磅单"), "UnfinishedAction",
                            &RegisterWindow::onUnfinishedClicked);
    dateRangeAction_ = add(tickets, QStringLiteral("按日期查询"), "DateRangeAction",
                           &RegisterWindow::onDateRangeClicked);
    add(tickets, QStringLiteral("刷新此磅单"), "RefreshTicketAction",
        &RegisterWindow::onRefreshTicketClicked);
    add(tickets, QStringLiteral("存为预置皮重"), "StoreTareAction",
        &RegisterWindow::onStoreTareClicked);
    QAction *weigh =
        add(tickets, QStringLiteral("过磅"), "WeighAction", &RegisterWindow::onWeighClicked);
    connect(liveWeight_->weighButton(), &QPushButton::clicked, weigh, &QAction::trigger);
    tickets->addSeparator();
    exportAction_ =
        add(tickets, QStringLiteral("导出Excel"), "ExportAction", &RegisterWindow::onExportClicked);
    buildDataMenu(menuBar_);
    statsAction_ =
        add(nullptr, QStringLiteral("统计(&T)"), "StatsAction", &RegisterWindow::onStatsClicked);
    buildHelpMenu(menuBar_);
}

void RegisterWindow::buildHelpMenu(QMenuBar *menuBar) {
    QMenu *menu = menuBar->addMenu(QStringLiteral("帮助(&H)"));
    menu->setObjectName(QStringLiteral("HelpMenu"));
    QAction *guide = menu->addAction(QStringLiteral("使用说明"));
    guide->setObjectName(QStringLiteral("GuideAction"));
    wire(guide, &RegisterWindow::onGuideClicked);
    QAction *keys = menu->addAction(QStringLiteral("快捷键"));
    keys->setObjectName(QStringLiteral("KeysAction"));
    wire(keys, &RegisterWindow::onKeysClicked);
}

void RegisterWindow::onGuideClicked() {
    if (!guideWindow_)
        guideWindow_ = new GuideWindow(shippedGuidePath(), this);
    guideWindow_->show();
    guideWindow_->raise();
    guideWindow_->activateWindow();
}

void RegisterWindow::applyKeys() {
    // Keys that belong to no button or menu entry: the way out of the grid and into the menus.
    const auto addWindowAction = [this](const char *name, void (RegisterWindow::*handler)()) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        addAction(action);
        wire(action, handler);
    };
    addWindowAction("ButtonsFocusAction", &RegisterWindow::onSwitchFocus);
    addWindowAction("ButtonsFocusBackAction", &RegisterWindow::onSwitchFocusBack);
    addWindowAction("MenuBarAction", &RegisterWindow::onMenuBarKey);
    // Ctrl+PgDn, Ctrl+PgUp: the tabs, as in every tabbed window; the grid does not take them.
    for (const auto &[name, step] : {std::pair{"NextPageAction", 1}, {"PreviousPageAction", -1}}) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        addAction(action);
        connect(action, &QAction::triggered, this, [this, step = step] {
            pages_->setCurrentIndex((pages_->currentIndex() + step + pages_->count()) %
                                    pages_->count());
            if (pages_->currentWidget() == ticketTab_)
                ticketGrid_->setFocus(Qt::ShortcutFocusReason);
            else
                preview_->setFocus(Qt::ShortcutFocusReason);
        });
    }

    for (const RegisterKey &entry : registerKeys()) {
        const QString name = QLatin1String(entry.command);
        if (auto *action = findChild<QAction *>(name)) {
            action->setShortcut(entry.key);
            action->setShortcutContext(Qt::WindowShortcut);
            continue;
        }
        if (auto *button = buttonPanel_->findChild<QPushButton *>(name))
            ticketGrid_->addButtonKey(this, button, entry.key);
    }
    liveWeight_->weighButton()->setToolTip(
        withKey(QStringLiteral("过磅"), registerKeyOf(QStringLiteral("WeighAction"))));
}

void RegisterWindow::onSwitchFocus() {
    ticketGrid_->switchFocusWith(addButton_);
}

void RegisterWindow::onSwitchFocusBack() {
    ticketGrid_->switchFocusWith(scaleSettingsButton_);
}

void RegisterWindow::onAddClicked() {
    register_.addTicket();
    focusPlateCell();
}

void RegisterWindow::onCopyClicked() {
    register_.copyTicket();
    focusPlateCell();
}

void RegisterWindow::focusPlateCell() {
    ticketGrid_->focusField(column::Plate);
}

void RegisterWindow::onBackToTickets() {
    pages_->setCurrentWidget(ticketTab_);
    // The list may have moved on while the preview was shown.
    if (!printedTicket_.isEmpty() && tickets().isActive()) {
        const int number = tickets().fieldIndex(column::Number);
        for (int row = 0; number >= 0 && row < tickets().rowCount(); ++row) {
            if (tickets().valueAt(row, number).asText() == printedTicket_) {
                if (row != tickets().currentRow())
                    tickets().moveTo(row);
                break;
            }
        }
    }
    ticketGrid_->setFocus(Qt::OtherFocusReason);
}

void RegisterWindow::onMenuBarKey() {
    const QList<QAction *> menus = menuBar_->actions();
    if (!menus.isEmpty())
        menuBar_->setActiveAction(menus.first());
}

void RegisterWindow::onKeysClicked() {
    KeysDialog dialog(this);
    dialog.exec();
}

void RegisterWindow::showTotals() {
    totalsLabel_->setText(totalsText());
}

QString RegisterWindow::totalsText() const {
    return totalsSummary(register_.listTotals());
}

void RegisterWindow::onExportClicked() {
    if (!tickets().isActive())
        return;
    const TicketListExport list(tickets());
    const QString suggested =
        QStringLiteral("磅单_%1.xlsx").arg(clock_.now().toString(QStringLiteral("yyyyMMdd")));
    exportWithProgress(this, dialogs_, *files_, suggested, list.titles(), list.kinds(), list);
}

void RegisterWindow::onStatsClicked() {
    if (!statsWindow_) {
        // Qt's file dialogs open over the statistics window itself, which stays on top after.
        statsWindow_ =
            files_ == systemFiles_.get()
                ? new StatsWindow(database_.connection(), dialogs_, clock_, this)
                : new StatsWindow(database_.connection(), dialogs_, *files_, clock_, this);
        statsWindow_->setObjectName(QStringLiteral("StatsWindow"));
        statsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    statsWindow_->show();
    statsWindow_->raise();
    statsWindow_->activateWindow();
}

StatsWindow *RegisterWindow::statsWindow() const {
    return statsWindow_;
}

void RegisterWindow::onPlateEntered() {
    const std::optional<QString> missing = register_.offerUnfinishedTicket();
    if (!missing) {
        // Still this plate's ticket: its record's customer, goods and grade, and once the gross
        // is in, its stored tare.
        vehicleRules_.fillDefaults();
        vehicleRules_.offerStoredTare();
        return;
    }
    // The ticket is ready for its second weight: the cell of the missing one is current.
    QueryModel *model = ticketGrid_->queryModel();
    const int column = model->columnOfField(*missing);
    if (column >= 0 && tickets().currentRow() >= 0)
        ticketGrid_->setCurrentIndex(model->index(tickets().currentRow(), column));
    ticketGrid_->setFocus();
}

void RegisterWindow::initialize() {
    ticketGrid_->verticalHeader()->setDefaultSectionSize(26);
    if (!register_.transaction().isActive())
        return;
    LoadedReport loaded = loadTemplateFile(TemplateFileName);
    if (!loaded.warning.isEmpty())
        dialogs_.messageBox(loaded.warning, QStringLiteral("错误"), MessageStyle::Error);
    ticketTemplate_ = std::move(loaded.report);
    register_.openToday();
    refreshPickLists();
    applySiteSettings();
}

void RegisterWindow::applySiteSettings() {
    siteSettings_ = sitesettings::read(database_.connection());
    preview_->setContactLine(siteSettings_.contactLine);
}

void RegisterWindow::onSiteSettingsClicked() {
    {
        SiteSettingsDialog dialog(database_, dialogs_, this);
        dialog.exec();
    }
    applySiteSettings();
}

void RegisterWindow::refreshPickLists() {
    for (const auto &[category, names] : register_.readLookupLists())
        ticketGrid_->setPickList(category, names);
}

void RegisterWindow::onSaveClicked() {
    register_.save();
}

void RegisterWindow::onLookupListsClicked() {
    {
        LookupListsDialog dialog(database_, dialogs_, this);
        dialog.exec();
    }
    refreshPickLists();
}

void RegisterWindow::onPasswordClicked() {
    changeOperatorPassword(database_, dialogs_);
}

QString RegisterWindow::printedValue(const QString &field) const {
    const int row = tickets().currentRow();
    if (row < 0)
        return {};
    QueryModel *model = ticketGrid_->queryModel();
    const int column = model->columnOfField(field);
    if (column >= 0)
        return model->data(model->index(row, column)).toString();
    const int index = tickets().fieldIndex(field);
    return index >= 0 ? tickets().text(index) : QString();
}

void RegisterWindow::onPrintClicked() {
    if (!tickets().isActive() || tickets().isEmpty())
        return;
    // Paper must match the register: the list's changes are saved first, and a ticket whose
    // save failed is not printed.
    if (!register_.save())
        return;
    openProductPage(*browser_, siteSettings_.productPage);
    showInPreview();
    pages_->setCurrentWidget(previewTab_);
    // The keys of the preview (Esc back, the print button) work at once.
    preview_->setFocus(Qt::OtherFocusReason);
    statusBar_->showMessage(QStringLiteral("磅单 %1 在预览中：空格打印，Tab 到“导出PDF”，Esc 返回")
                                .arg(printedTicket_));
}

void RegisterWindow::showInPreview() {
    // The printed ticket is the one selected in the grid, as the grid shows it.
    printedTicket_ = tickets().value(column::Number).asText();
    if (ticketTemplate_)
        preview_->showReport(*ticketTemplate_,
                             [this](const QString &field) { return printedValue(field); });
    else
        preview_->clearReport();
}

void RegisterWindow::onTicketCompleted(int row, const Value &number) {
    const std::optional<ScaleSettings> settings = readScaleSettings(database_);
    if (!settings || !settings->printAfterWeighing)
        return;
    const int target = rowOfTicket(tickets(), row, number);
    if (target < 0)
        return;
    tickets().moveTo(target);
    // What is printed is saved first; a ticket whose save failed is not printed.
    if (!register_.save() || !ticketTemplate_)
        return;
    const int saved = rowOfTicket(tickets(), target, number);
    if (saved < 0)
        return;
    tickets().moveTo(saved);
    showInPreview();
    // The operator stays with the tickets: the next truck is already coming.
    switch (preview_->printShownToDefault()) {
        case TicketPreview::PrintResult::Printed:
            statusBar_->showMessage(QStringLiteral("磅单 %1 已保存并打印").arg(number.asText()));
            break;
        case TicketPreview::PrintResult::NoPrinter:
            statusBar_->showMessage(
                QStringLiteral(
                    "磅单 %1 已保存；没有安装打印机，未打印（“预览磅单”中可查看或导出PDF）")
                    .arg(number.asText()));
            break;
        case TicketPreview::PrintResult::Failed:
            dialogs_.messageBox(QStringLiteral("磅单 %1 已保存，但打印失败，请检查打印机后再打印")
                                    .arg(number.asText()),
                                QStringLiteral("错误"), MessageStyle::Error);
            break;
        default:
            break;
    }
}

void RegisterWindow::onScaleSettingsClicked() {
    // Its "测试" reads the port; the panel reads the settings again afterwards.
    const LiveWeightPanel::Pause paused(*liveWeight_);
    ScaleSettingsDialog dialog(database_, dialogs_, this);
    dialog.exec();
}

void RegisterWindow::onWeighClicked() {
    if (!liveWeight_->reader()) {
        statusBar_->showMessage(
            QStringLiteral("未过磅：没有在读取地磅（请在“设置通讯”中设置串口）"));
        return;
    }
    // What the operator typed into a cell counts first, and is not written over the weight.
    ticketGrid_->finishTyping();
    const ScaleState now = liveWeight_->stateNow();
    ScaleWeighingResult result;
    ticketGrid_->runOwnWindow([&] {
        result = weighFromScale(register_, returnToZero_, now, liveWeight_->shownText(),
                                liveWeight_->floorTonnes());
    });
    if (!result.written)
        liveWeight_->showState(now);
    statusBar_->showMessage(result.status);
}

void RegisterWindow::onWeightButtonClicked() {
    const QString field = ticketGrid_->selectedFieldName();
    if (field != column::Gross && field != column::Tare)
        return;
    // The weight belongs to the ticket the button was pressed on, wherever the list has moved
    // while the dialog was open.
    const bool forTicket = tickets().isActive() && !tickets().isEmpty();
    const int row = tickets().currentRow();
    const Value number = forTicket ? tickets().value(column::Number) : Value();
    ConfirmedWeight weight;
    weight.field = field;
    double floorTonnes = ScaleSettings::defaultFloorTonnes;
    {
        // One reader at a time on the port: the panel's waits until the dialog has closed.
        const LiveWeightPanel::Pause paused(*liveWeight_);
        WeighingDialog dialog(database_, dialogs_, clock_.steady(), this);
        connect(&dialog, &WeighingDialog::stateShown, this,
                [this, &dialog](const ScaleState &state) {
                    returnToZero_.observe(state, dialog.floorTonnes());
                });
        dialog.exec();
        weight.text = dialog.weightText();
        weight.net = dialog.weightIsNet();
        floorTonnes = dialog.floorTonnes();
    }
    if (weight.text.isEmpty())
        return;
    if (forTicket) {
        const int target = rowOfTicket(tickets(), row, number);
        if (target < 0) {
            dialogs_.messageBox(QStringLiteral("磅单 %1 已不在列表中，重量 %2 没有写入")
                                    .arg(number.asText(), weight.text),
                                QStringLiteral("错误"), MessageStyle::Warning);
            return;
        }
        tickets().moveTo(target);
    }
    if (const QString refusal = returnToZeroRefusal(returnToZero_, tickets()); !refusal.isEmpty()) {
        statusBar_->showMessage(refusal);
        return;
    }
    if (enterConfirmedWeight(register_, weight, floorTonnes) &&
        !tickets().value(weight.field).isNull())
        noteWeighing(returnToZero_, tickets(), weight.field);
}

void RegisterWindow::onBackupClicked() {
    const QString path = database_.connection().databaseName();
    const std::optional<QString> target =
        files_->saveFileName(QStringLiteral("备份数据"),
                             defaultBackupPath(path, register_.clock().now()), databaseFilter);
    if (!target)
        return;
    // Edits not applied yet are not in the database at all; applied but uncommitted ones stay
    // out of the copy too.
    const bool unsaved = register_.hasUnsavedWork();
    BackupResult result;
    if (!runGuarded(dialogs_, MessageStyle::Error,
                    [&] { result = backupDatabase(database_.transaction(), *target); }))
        return;
    const QString done =
        QStringLiteral("数据已备份到“%1”。").arg(QDir::toNativeSeparators(result.path));
    if (unsaved || result.uncommittedChanges)
        dialogs_.messageBox(done + QStringLiteral("\n还没有保存的磅单修改不在这份备份中；"
                                                  "保存以后请再备份一次。"),
                            QStringLiteral("提示"), MessageStyle::Warning);
    else
        dialogs_.showMessage(done);
}

void RegisterWindow::onRestoreClicked() {
    const QString path = database_.connection().databaseName();
    const std::optional<QString> file = files_->openFileName(
        QStringLiteral("恢复数据"),
        QFileInfo(defaultBackupPath(path, register_.clock().now())).path(), databaseFilter);
    if (!file)
        return;
    std::optional<BackupCheck> check;
    {
        // A large backup takes a while to check; the operator may stop it.
        QProgressDialog progress(QStringLiteral("正在检查备份……"), QStringLiteral("取消"), 0, 0,
                                 this);
        progress.setWindowTitle(QStringLiteral("恢复数据"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        const bool checked = runGuarded(dialogs_, MessageStyle::Error, [&] {
            check = checkForRestore(*file, [&progress] {
                progress.setValue(0);
                return !progress.wasCanceled();
            });
        });
        if (!checked || !check)
            return;
    }
    if (!register_.mayCloseList())
        return;
    QString question = QStringLiteral("用备份“%1”替换当前的数据库吗？\n备份中有 %2 张磅单")
                           .arg(QDir::toNativeSeparators(*file))
                           .arg(check->ticketCount);
    if (check->newestDate.isValid())
        question += QStringLiteral("，最新一张是 %1 的磅单")
                        .arg(check->newestDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    question += QStringLiteral("。\n当前的数据库会先另存一份到 backup 文件夹。");
    if (dialogs_.messageBox(question, QStringLiteral("提示"), MessageStyle::Question) !=
        Answer::Yes)
        return;

    RestoreResult result;
    const bool restored = runGuarded(dialogs_, MessageStyle::Error,
                                     [&] { result = restoreRegister(register_, *file, *check); });
    refreshPickLists();
    applySiteSettings();
    if (restored)
        dialogs_.showMessage(QStringLiteral("数据已恢复：%1 张磅单。恢复前的数据库另存为“%2”。")
                                 .arg(result.restored.ticketCount)
                                 .arg(QDir::toNativeSeparators(result.previousCopy)));
}

void RegisterWindow::onVehiclesClicked() {
    {
        VehiclesDialog dialog(database_, dialogs_, clock_, this);
        if (dialog.isOpen())
            dialog.exec();
    }
}

void RegisterWindow::onWeighLogClicked() {
    if (!tickets().isActive() || tickets().isEmpty()) {
        dialogs_.messageBox(QStringLiteral("请先选中一张磅单"), QStringLiteral("提示"),
                            MessageStyle::Warning);
        return;
    }
    const QString ticket = tickets().value(column::Number).asText();
    WeighLogDialog dialog(ticket, weighlog::read(database_.transaction(), ticket), this);
    dialog.exec();
}
