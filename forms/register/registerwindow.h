#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/export/filechooser.h"
#include "core/register/ticketregister.h"
#include "core/register/vehiclerules.h"
#include "core/scale/returntozero.h"
#include "core/sitesettings.h"
#include "reports/browser.h"
#include "reports/reporttemplate.h"

class Clock;
class DBGrid;
class GuideWindow;
class Dialogs;
class LiveWeightPanel;
class QAction;
class QLabel;
class QMenuBar;
class QPushButton;
class StatsWindow;
class QStatusBar;
class QTabWidget;
class Database;
class TicketPreview;
class TicketSummary;

// The register of weigh tickets: the ticket grid with its commands, and the preview tab.
class RegisterWindow : public QWidget {
    Q_OBJECT

public:
    RegisterWindow(Database &database, Dialogs &dialogs, Clock &clock, QWidget *parent = nullptr);

    TicketRegister &ticketRegister() { return register_; }
    // The ticket list the grid shows.
    Query &tickets() { return register_.tickets(); }
    const Query &tickets() const { return register_.tickets(); }
    const std::optional<ReportTemplate> &ticketTemplate() const { return ticketTemplate_; }

    void initialize();
    void refreshPickLists();
    // "增加磅单" and "客户查询", which tests and the bench run as the buttons do. The new ticket's
    // 车号 is the current cell, where the operator types next.
    void onAddClicked();
    void onCustomerSearchClicked() { register_.views().searchByCustomer(); }

    // The list's totals as the status bar shows them: "共 N 张，完成 M 张，净重合计 X 吨".
    QString totalsText() const;
    // The statistics window, while it is open.
    StatsWindow *statsWindow() const;
    // The live weight panel; hidden while the scale settings name no port.
    LiveWeightPanel &liveWeight() { return *liveWeight_; }

    // Where the print command opens the product page; the desktop's browser unless set.
    void setBrowser(Browser *browser) { browser_ = browser ? browser : &desktopBrowser_; }
    // Where the exports, the backup, the restore and the PDF export ask for files; the file
    // dialogs unless set. Not owned.
    void setFileChooser(FileChooser *files);

protected:
    // Unsaved tickets are not dropped without a question.
    void closeEvent(QCloseEvent *event) override;

private:
    // The buttons' commands.
    void onDeleteClicked() { register_.deleteTicket(); }
    void onSaveClicked();
    void onCopyClicked();
    void onPlateSearchClicked() { register_.views().searchByPlate(); }
    void onNumberSearchClicked() { register_.views().searchByNumber(); }
    void onStreamClicked() {}
    void onLookupListsClicked();
    void onPasswordClicked();
    void onPrintClicked();
    // After a ticket got its second weight (`number`, at `row` then): with "完成称重后自动打印"
    // on, saves it and prints it on the default printer, or shows it in the preview when no
    // printer is installed.
    void onTicketCompleted(int row, const Value &number);
    void onScaleSettingsClicked();
    void onWeightButtonClicked();
    // "过磅" (F3): the live weight, fresh and settled now, into the current ticket's first
    // missing weight, after the questions "确认" asks; the status bar says what became of it.
    void onWeighClicked();
    // The menu's commands.
    void onTodayClicked() { register_.views().openToday(); }
    void onRefreshTicketClicked() { register_.refreshTicket(); }
    void onUnfinishedClicked() { register_.views().openUnfinished(); }
    void onDateRangeClicked() { register_.views().searchByDates(); }
    void onExportClicked();
    void onStatsClicked();
    // "存为预置皮重": the current ticket's tare becomes its plate's stored tare.
    void onStoreTareClicked() { vehicleRules_.storeCurrentTare(); }
    // After a plate was entered on a ticket without weights: offers its unfinished ticket.
    void onPlateEntered();
    // "数据" menu: "备份数据", "恢复数据", "过磅记录".
    void onBackupClicked();
    void onRestoreClicked();
    void onWeighLogClicked();
    // "帮助" menu: "使用说明", the operator's guide in a window of its own.
    void onGuideClicked();
    // "数据 → 车辆档案".
    void onVehiclesClicked();
    // "数据 → 站点设置": the product page and the support line.
    void onSiteSettingsClicked();
    // Reads the site's settings again and shows the support line under the preview.
    void applySiteSettings();
    // "帮助 → 快捷键".
    void onKeysClicked();
    // Ctrl+Tab, Ctrl+Shift+Tab: from the grid to the buttons (the first or the last) and back.
    void onSwitchFocus();
    void onSwitchFocusBack();
    // F10: opens the menu bar's first menu.
    void onMenuBarKey();
    // Esc on the preview tab, and after a print or PDF export from it: back to the ticket tab,
    // the grid focused on the printed ticket.
    void onBackToTickets();
    // The grid's current cell becomes 车号 of the current ticket, and the grid takes the focus.
    void focusPlateCell();

    QTabWidget *pages_;
    QWidget *ticketTab_;
    QWidget *previewTab_;
    LiveWeightPanel *liveWeight_;
    TicketSummary *summary_;
    DBGrid *ticketGrid_;
    QWidget *buttonPanel_;
    QPushButton *addButton_;
    QPushButton *deleteButton_;
    QPushButton *saveButton_;
    QPushButton *copyButton_;
    QPushButton *lookupListsButton_;
    QPushButton *plateSearchButton_;
    QPushButton *customerSearchButton_;
    QPushButton *numberSearchButton_;
    QPushButton *printButton_;
    QPushButton *passwordButton_;
    QPushButton *scaleSettingsButton_;
    QPushButton *streamButton_;
    TicketPreview *preview_;
    QStatusBar *statusBar_;
    QLabel *totalsLabel_;
    QMenuBar *menuBar_;
    QAction *todayAction_;
    QAction *unfinishedAction_;
    QAction *dateRangeAction_;
    QAction *exportAction_;
    QAction *statsAction_;
    // Folds the list's changes into one recount of the totals once the event loop is back.
    QTimer totalsTimer_;
    bool plateCheckQueued_ = false;
    // The ticket that got its second weight (its row then, and its number), waiting for the
    // grid's edit to end.
    std::optional<std::pair<int, Value>> queuedCompletion_;
    void runQueuedPlateCheck();
    void runQueuedCompletion();
    QPointer<StatsWindow> statsWindow_;
    QPointer<GuideWindow> guideWindow_;
    std::optional<ReportTemplate> ticketTemplate_;  // the ticket template, loaded once
    QString printedTicket_;                         // the number of the ticket the preview shows
    // A second weighing needs an empty scale in between, whichever reader saw it.
    ReturnToZero returnToZero_;
    sitesettings::Settings siteSettings_;

    void buildTicketTab();
    void buildButtons();
    void buildMenu();
    void buildDataMenu(QMenuBar *menuBar);
    void buildHelpMenu(QMenuBar *menuBar);
    // Gives the buttons and menu entries their keys from the key table.
    void applyKeys();
    void showTotals();
    // The current ticket's values as the grid shows them.
    QString printedValue(const QString &field) const;
    // Prepares the current ticket in the preview.
    void showInPreview();
    // Runs a click handler; an error that escapes it goes to the default error report.
    void wire(QPushButton *button, void (RegisterWindow::*handler)());
    void wire(QAction *action, void (RegisterWindow::*handler)());
    void runClickHandler(void (RegisterWindow::*handler)());

    TicketRegister register_;
    VehicleRules vehicleRules_;
    Database &database_;
    Dialogs &dialogs_;
    Clock &clock_;
    DesktopBrowser desktopBrowser_;
    Browser *browser_ = &desktopBrowser_;
    std::unique_ptr<FileChooser> systemFiles_;
    FileChooser *files_;
};
