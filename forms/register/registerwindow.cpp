#include "forms/register/registerwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/account/passwordchange.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/record/ticketproof.h"
#include "core/register/weightorigins.h"
#include "core/shippedfiles.h"
#include "forms/common/cellformats.h"
#include "forms/common/dbgrid.h"
#include "forms/common/weightmarks.h"
#include "forms/help/aboutdialog.h"
#include "forms/help/guidewindow.h"
#include "forms/lookup/lookuplistsdialog.h"
#include "forms/preview/ticketpaper.h"
#include "forms/register/datacommands.h"
#include "forms/register/keysdialog.h"
#include "forms/register/registerkeys.h"
#include "forms/register/registerlayout.h"
#include "forms/register/ticketsummary.h"
#include "forms/register/weighingcommands.h"
#include "forms/scale/liveweightpanel.h"
#include "forms/scale/scalesettingsdialog.h"
#include "forms/site/sitesettingsdialog.h"
#include "forms/stats/statswindow.h"
#include "forms/vehicles/vehiclesdialog.h"
#include "reports/templateloader.h"

RegisterWindow::RegisterWindow(Database &database, Dialogs &dialogs, Clock &clock, QWidget *parent)
    : QWidget(parent),
      register_(database, dialogs, clock),
      vehicleRules_(register_),
      database_(database),
      dialogs_(dialogs),
      clock_(clock) {
    setWindowTitle(QStringLiteral("岚拓磅单打印系统"));
    resize(registerlayout::windowSize);
    auto *layout = new QVBoxLayout(this);
    const int margin = registerlayout::windowMargin;
    layout->setContentsMargins(margin, margin, margin, margin);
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
    previewLayout->setContentsMargins(registerlayout::tabMargins);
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
    connect(preview_, &TicketPreview::printed, this, &RegisterWindow::onTicketPrinted);
    // Leaving the ticket tab keeps what is typed in a cell, as Enter would.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
        if (pages_->widget(index) != ticketTab_)
            ticketGrid_->finishTyping();
        // The preview's keys go with it: on the grid, Space would start typing in a cell.
        else if (!previewHint_.isEmpty() && statusBar_->currentMessage() == previewHint_)
            statusBar_->clearMessage();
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
    register_.stationSync().mayRefreshNow = [this] {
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
    register_.unfinished().plateEntered = [this] {
        // The question may replace the list: it waits until the grid's edit is over.
        if (plateCheckQueued_)
            return;
        plateCheckQueued_ = true;
        QMetaObject::invokeMethod(this, &RegisterWindow::runQueuedPlateCheck, Qt::QueuedConnection);
    };
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MainMenu"));
    host_.emplace(CommandHost::Parts{*this, *menuBar_, register_, database_, dialogs_, clock_,
                                     *ticketGrid_, *statusBar_},
                  [this](const CommandHost::Command &command, CommandPage page) {
                      runClickHandler(command, page);
                  });
    buildMenu();
    layout->setMenuBar(menuBar_);
    applyKeys();

    runHandler(dialogs_, [this] { initialize(); });
}

RegisterWindow::~RegisterWindow() = default;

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
    layout->setContentsMargins(registerlayout::tabMargins);
    layout->setSpacing(registerlayout::tabSpacing);
    // The live weight, and to its right the current ticket.
    auto *top = new QHBoxLayout;
    top->setContentsMargins(registerlayout::tabMargins);
    top->setSpacing(registerlayout::tabSpacing);
    liveWeight_ = new LiveWeightPanel(database_, dialogs_, clock_.steady(), ticketTab_);
    liveWeight_->setObjectName(QStringLiteral("LiveWeightPanel"));
    top->addWidget(liveWeight_);
    summary_ = new TicketSummary(tickets(), ticketTab_);
    summary_->setObjectName(QStringLiteral("TicketSummary"));
    summary_->setFixedHeight(registerlayout::summaryHeight);
    top->addWidget(summary_, 1);
    layout->addLayout(top);
    ticketGrid_ = new DBGrid(dialogs_, ticketTab_);
    ticketGrid_->setObjectName(QStringLiteral("DBGrid1"));
    ticketGrid_->setDataSource(tickets());
    using Button = DBGrid::CellButton;
    constexpr registerlayout::GridWidths widths = registerlayout::gridWidths;
    // The time columns show the whole date and time.
    const int timeWidth =
        std::max(widths.time, ticketGrid_->cellWidthFor(QStringLiteral("0000-00-00 00:00:00")));
    const auto format = ticketCellFormat;
    ticketGrid_->setGridColumns({
        {column::Number, widths.number, Button::None, true},
        {column::Customer, widths.customer, Button::PickList},
        {column::Plate, widths.plate, Button::PickList},
        {column::Goods, widths.goods, Button::PickList},
        {column::Grade, widths.grade, Button::PickList},
        {column::Gross, widths.weight, Button::Ellipsis, false, format(column::Gross)},
        {column::GrossTime, timeWidth, Button::None, false, format(column::GrossTime)},
        {column::Tare, widths.weight, Button::Ellipsis, false, format(column::Tare)},
        {column::TareTime, timeWidth, Button::None, false, format(column::TareTime)},
        {column::Weigher, widths.person, Button::PickList},
        {column::Supervisor, widths.person, Button::PickList},
        {column::Remark, widths.remark, Button::None},
        {column::Net, widths.net, Button::None, true},
        {column::Capitals, widths.capitals, Button::None, true},
    });
    // A row the grid starts by itself gets its ticket number at once, like "增加磅单", and the
    // plate is typed first.
    // Where each weight came from, marked without a word from the operator: the cell keeps its
    // text and gets a coloured corner, the summary a word beside the weight.
    const auto originOf = [this](int row, const QString &field) {
        return field == column::Gross || field == column::Tare
                   ? register_.origins().shownOrigin(row, field)
                   : WeightOrigin::None;
    };
    ticketGrid_->setCellMarker(
        [originOf](int row, const QString &field) { return weightCellMark(originOf(row, field)); });
    summary_->setWeightOrigins(originOf);
    ticketGrid_->setNewRowField(column::Plate);
    ticketGrid_->onNewRow = [this] {
        tickets().setValue(column::Number, Value(register_.newTicketNumber()));
        register_.fillNewTicket();
    };
    layout->addWidget(ticketGrid_);

    buttonPanel_ = new QWidget(ticketTab_);
    buttonPanel_->setObjectName(QStringLiteral("Panel1"));
    buttonPanel_->setFixedHeight(registerlayout::buttonPanelHeight);
    layout->addWidget(buttonPanel_);
    buildButtons();
}

void RegisterWindow::buildButtons() {
    const auto make = [this](const char *name, const QString &caption, CommandHost::Command command,
                             CommandPage page = CommandPage::Tickets) {
        auto *button = new QPushButton(caption, buttonPanel_);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(
            QRect(QPoint(registerlayout::buttonLeft(name), registerlayout::buttonTop),
                  registerlayout::buttonSize));
        connect(button, &QPushButton::clicked, this,
                [this, command = std::move(command), page] { runClickHandler(command, page); });
        return button;
    };
    addButton_ = make("Button1", QStringLiteral("增加磅单"), [this] { onAddClicked(); });
    auto *deleteButton =
        make("Button3", QStringLiteral("删除磅单"), [this] { register_.deleteTicket(); });
    auto *saveButton = make("Button4", QStringLiteral("保存磅单"), [this] { register_.save(); });
    auto *copyButton = make("Button12", QStringLiteral("复制磅单"), [this] {
        register_.copyTicket();
        focusPlateCell();
    });
    auto *lookupListsButton = make("Button2", QStringLiteral("输入信息"), [this] {
        {
            LookupListsDialog dialog(database_, dialogs_, this);
            dialog.exec();
        }
        refreshPickLists();
    });
    auto *plateSearchButton =
        make("Button5", QStringLiteral("车号查询"), [this] { register_.views().searchByPlate(); });
    auto *customerSearchButton =
        make("Button6", QStringLiteral("客户查询"), [this] { onCustomerSearchClicked(); });
    auto *numberSearchButton =
        make("Button7", QStringLiteral("票号查询"), [this] { register_.views().searchByNumber(); });
    auto *printButton = make(
        "Button8", QStringLiteral("打印磅单"), [this] { onPrintClicked(); }, CommandPage::AsItWas);
    auto *passwordButton = make("Button10", QStringLiteral("修改口令"),
                                [this] { changeOperatorPassword(database_, dialogs_); });
    scaleSettingsButton_ = make("Button13", QStringLiteral("设置通讯"), [this] {
        // Its "测试" reads the port; the panel reads the settings again afterwards.
        const LiveWeightPanel::Pause paused(*liveWeight_);
        ScaleSettingsDialog dialog(database_, dialogs_, this);
        dialog.setOperatorName(register_.operatorName());
        dialog.exec();
    });
    auto *streamButton = make("Button11", QStringLiteral("生成文件流"), [] {});
    streamButton->setVisible(false);

    // Tab order as the window has always had it.
    const QList<QPushButton *> order{addButton_,        deleteButton,         saveButton,
                                     plateSearchButton, customerSearchButton, numberSearchButton,
                                     printButton,       lookupListsButton,    streamButton,
                                     copyButton,        passwordButton,       scaleSettingsButton_};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void RegisterWindow::buildMenu() {
    CommandHost &host = *host_;
    QMenu &ticketMenu = host.menu("TicketMenu", QStringLiteral("磅单(&B)"));
    host.addCommand(&ticketMenu, "TodayAction", QStringLiteral("今日磅单"),
                    [this] { register_.views().openToday(); });
    host.addCommand(&ticketMenu, "UnfinishedAction", QStringLiteral("未完成磅单"),
                    [this] { register_.views().openUnfinished(); });
    host.addCommand(&ticketMenu, "DateRangeAction", QStringLiteral("按日期查询"),
                    [this] { register_.views().searchByDates(); });
    host.addCommand(&ticketMenu, "RefreshTicketAction", QStringLiteral("刷新此磅单"),
                    [this] { register_.refreshTicket(); });
    // The current ticket's tare becomes its plate's stored tare.
    host.addCommand(&ticketMenu, "StoreTareAction", QStringLiteral("存为预置皮重"),
                    [this] { vehicleRules_.storeCurrentTare(); });
    QMenu &dataMenu = host.menu("DataMenu", QStringLiteral("数据(&D)"));
    // "过磅" joins the ticket menu here, then export; the data menu starts with the data
    // commands, and "统计" follows it on the bar.
    weighing_ =
        std::make_unique<WeighingCommands>(host, *liveWeight_, [this] { return printToDefault(); });
    data_ = std::make_unique<DataCommands>(host);
    connect(data_.get(), &DataCommands::restoreEnded, this, [this] {
        refreshPickLists();
        applySiteSettings();
    });
    host.addCommand(&dataMenu, "VehiclesAction", QStringLiteral("车辆档案"), [this] {
        VehiclesDialog dialog(database_, dialogs_, clock_, this);
        dialog.setOperatorName(register_.operatorName());
        if (dialog.isOpen())
            dialog.exec();
    });
    host.addCommand(&dataMenu, "SiteSettingsAction", QStringLiteral("站点设置"),
                    [this] { onSiteSettingsClicked(); });
    QMenu &helpMenu = host.menu("HelpMenu", QStringLiteral("帮助(&H)"));
    host.addCommand(
        &helpMenu, "GuideAction", QStringLiteral("使用说明"), [this] { onGuideClicked(); },
        CommandPage::AsItWas);
    host.addCommand(
        &helpMenu, "KeysAction", QStringLiteral("快捷键"),
        [this] {
            KeysDialog dialog(this);
            dialog.exec();
        },
        CommandPage::AsItWas);
    host.addCommand(
        &helpMenu, "AboutAction", QStringLiteral("关于"),
        [this] {
            AboutDialog dialog(database_, this);
            dialog.exec();
        },
        CommandPage::AsItWas);
}

void RegisterWindow::applyKeys() {
    // Keys that belong to no button or menu entry: the way out of the grid and into the menus.
    const auto addWindowCommand = [this](const char *name, CommandHost::Command command) {
        connect(host_->addWindowAction(name), &QAction::triggered, this,
                [this, command = std::move(command)] {
                    runClickHandler(command, CommandPage::Tickets);
                });
    };
    // Ctrl+Tab, Ctrl+Shift+Tab: from the grid to the buttons (the first or the last) and back.
    addWindowCommand("ButtonsFocusAction", [this] { ticketGrid_->switchFocusWith(addButton_); });
    addWindowCommand("ButtonsFocusBackAction",
                     [this] { ticketGrid_->switchFocusWith(scaleSettingsButton_); });
    // F10: opens the menu bar's first menu.
    addWindowCommand("MenuBarAction", [this] {
        const QList<QAction *> menus = menuBar_->actions();
        if (!menus.isEmpty())
            menuBar_->setActiveAction(menus.first());
    });
    // Ctrl+PgDn, Ctrl+PgUp: the tabs, as in every tabbed window; the grid does not take them.
    for (const auto &[name, step] : {std::pair{"NextPageAction", 1}, {"PreviousPageAction", -1}}) {
        connect(host_->addWindowAction(name), &QAction::triggered, this, [this, step = step] {
            pages_->setCurrentIndex((pages_->currentIndex() + step + pages_->count()) %
                                    pages_->count());
            if (pages_->currentWidget() == ticketTab_)
                ticketGrid_->setFocus(Qt::ShortcutFocusReason);
            else
                preview_->setFocus(Qt::ShortcutFocusReason);
        });
    }
    // The menu entries took theirs as they were added.
    for (const RegisterKey &entry : registerKeys()) {
        if (auto *button = buttonPanel_->findChild<QPushButton *>(QLatin1String(entry.command)))
            ticketGrid_->addButtonKey(this, button, entry.key);
    }
}

void RegisterWindow::runClickHandler(const CommandHost::Command &handler, CommandPage page) {
    // What is typed in a cell goes into its ticket first, through the weight rules as Enter
    // would take it: no command drops it, and a save or a question sees it. What the entry
    // asks for (the plate's questions, the completed ticket's print) comes before the command,
    // not inside its dialogs.
    ticketGrid_->finishTyping();
    runQueuedPlateCheck();
    weighing_->runQueuedCompletion();
    // A command on the tickets shows them: nothing is added or read behind the preview.
    if (page == CommandPage::Tickets && pages_->currentWidget() != ticketTab_)
        pages_->setCurrentWidget(ticketTab_);
    runHandler(dialogs_, handler);
}

void RegisterWindow::setFileChooser(FileChooser *files) {
    host_->setFileChooser(files);
    preview_->setFileChooser(files);
}

StatsWindow *RegisterWindow::statsWindow() const {
    return data_->statsWindow();
}

void RegisterWindow::initialize() {
    ticketGrid_->verticalHeader()->setDefaultSectionSize(registerlayout::rowHeight);
    if (!register_.transaction().isActive())
        return;
    LoadedReport loaded = loadTemplateFile(TemplateFileName);
    if (!loaded.warning.isEmpty())
        dialogs_.messageBox(loaded.warning, QStringLiteral("错误"), MessageStyle::Error);
    ticketTemplate_ = std::move(loaded.report);
    register_.views().openToday();
    refreshPickLists();
    applySiteSettings();
}

void RegisterWindow::showInPreview() {
    // The printed ticket is the one selected in the grid, its values as the grid shows them.
    const Query &list = tickets();
    printedTicket_ = list.value(column::Number).asText();
    if (!ticketTemplate_) {
        preview_->clearReport();
        return;
    }
    const int row = list.currentRow();
    const ReportRecord values = [&list, row](const QString &field) {
        const int index = row >= 0 ? list.fieldIndex(field) : -1;
        return index >= 0 ? ticketCellText(list.field(index), list.valueAt(row, index)) : QString();
    };
    // What proves the ticket is read as it is saved: a print comes after the save.
    TicketProof proof;
    TicketOrigins origins;
    if (!printedTicket_.isEmpty()) {
        proof = ticketproof::forPrint(database_, printedTicket_);
        origins = weightorigins::ofTicket(register_.transaction(), printedTicket_);
    }
    const TicketPaper paper = ticketPaper(*ticketTemplate_, values, origins, proof);
    preview_->showReport(paper.report, paper.record, proof);
}

void RegisterWindow::onTicketPrinted(bool pdf) {
    const TicketProof proof = preview_->shownProof();
    if (proof.ticket.isEmpty())
        return;
    runHandler(dialogs_, [&] {
        ticketproof::recordPrint(database_, proof, pdf, register_.operatorName());
        // Printed again from the preview, the ticket says it is a reprint.
        if (tickets().isActive() && tickets().value(column::Number).asText() == proof.ticket)
            showInPreview();
    });
}

TicketPreview::PrintResult RegisterWindow::printToDefault() {
    if (!ticketTemplate_)
        return TicketPreview::PrintResult::NothingShown;
    showInPreview();
    return preview_->printShownToDefault();
}

void RegisterWindow::onAddClicked() {
    register_.addTicket();
    focusPlateCell();
}

void RegisterWindow::focusPlateCell() {
    ticketGrid_->focusField(column::Plate);
}

void RegisterWindow::runQueuedPlateCheck() {
    if (!plateCheckQueued_)
        return;  // run already, before a command
    plateCheckQueued_ = false;
    runHandler(dialogs_, [this] { onPlateEntered(); });
}

void RegisterWindow::onPlateEntered() {
    const std::optional<QString> missing = register_.unfinished().offerUnfinishedTicket();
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

void RegisterWindow::onGuideClicked() {
    // The window is created at the first request and used again while guideWindow_ is set, so
    // repeated clicks do not stack up copies.
    if (!guideWindow_)
        guideWindow_ = new GuideWindow(shippedGuidePath(), this);
    // show() alone does nothing for a window that is already open behind another one; raising and
    // activating bring it to the front.
    guideWindow_->show();
    guideWindow_->raise();
    guideWindow_->activateWindow();
}

void RegisterWindow::showTotals() {
    totalsLabel_->setText(totalsText());
}

void RegisterWindow::checkRecordInBackground() {
    data_->startRecordCheck();
}

QString RegisterWindow::totalsText() const {
    return totalsSummary(register_.listTotals());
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
    // A lookup category has the same name as its grid column, so it can be handed over as the
    // column without any mapping.
    for (const auto &[category, names] : register_.readLookupLists())
        ticketGrid_->setPickList(category, names);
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
    previewHint_ =
        QStringLiteral("磅单 %1 在预览中：空格打印，Tab 到“导出PDF”，Esc 返回").arg(printedTicket_);
    statusBar_->showMessage(previewHint_);
}
