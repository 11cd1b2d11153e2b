#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/register/ticketregister.h"
#include "core/register/vehiclerules.h"
#include "core/sitesettings.h"
#include "forms/preview/ticketpreview.h"
#include "forms/register/commandhost.h"
#include "reports/browser.h"
#include "reports/reporttemplate.h"

class Clock;
class DataCommands;
class DBGrid;
class GuideWindow;
class Dialogs;
class FileChooser;
class LiveWeightPanel;
class QLabel;
class QMenuBar;
class QPushButton;
class StatsWindow;
class QStatusBar;
class QTabWidget;
class Database;
class TicketSummary;
class WeighingCommands;

// The register of weigh tickets: the ticket grid with its commands, and the preview tab.
class RegisterWindow : public QWidget {
    Q_OBJECT

public:
    RegisterWindow(Database &database, Dialogs &dialogs, Clock &clock, QWidget *parent = nullptr);
    ~RegisterWindow() override;

    TicketRegister &ticketRegister() { return register_; }
    // The ticket list the grid shows.
    Query &tickets() { return register_.tickets(); }
    const Query &tickets() const { return register_.tickets(); }

    void initialize();
    // After login: the check of the record since the last verified head, in the background.
    void checkRecordInBackground();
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
    void onPrintClicked();
    // After a plate was entered on a ticket without weights: offers its unfinished ticket.
    void onPlateEntered();
    // "帮助" menu: "使用说明", the operator's guide in a window of its own.
    void onGuideClicked();
    // "数据 → 站点设置": the product page and the support line.
    void onSiteSettingsClicked();
    // Reads the site's settings again and shows the support line under the preview.
    void applySiteSettings();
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
    QPushButton *addButton_;            // the first button, where Ctrl+Tab goes
    QPushButton *scaleSettingsButton_;  // the last one, where Ctrl+Shift+Tab goes
    TicketPreview *preview_;
    QStatusBar *statusBar_;
    QLabel *totalsLabel_;
    QMenuBar *menuBar_;
    // Folds the list's changes into one recount of the totals once the event loop is back.
    QTimer totalsTimer_;
    bool plateCheckQueued_ = false;
    void runQueuedPlateCheck();
    QPointer<GuideWindow> guideWindow_;
    std::optional<ReportTemplate> ticketTemplate_;  // the ticket template, loaded once
    QString printedTicket_;                         // the number of the ticket the preview shows
    QString previewHint_;  // the preview's keys in the status bar, shown while it is open
    sitesettings::Settings siteSettings_;

    void buildTicketTab();
    void buildButtons();
    // The menus: the window's own entries, and those of the command sets it hosts.
    void buildMenu();
    // Gives the buttons and the window's own actions their keys from the key table.
    void applyKeys();
    void showTotals();
    // Prepares the current ticket in the preview, its values as the grid shows them.
    void showInPreview();
    // The current ticket on the default printer, through the preview; nothing is shown
    // without a loaded template.
    TicketPreview::PrintResult printToDefault();
    // A print or PDF export of the shown ticket went through: it goes into the record, and
    // the preview shows what a print of it now carries (a reprint's number).
    void onTicketPrinted(bool pdf);
    // Runs a command of a button, a menu entry or a key; an error that escapes it goes to the
    // default error report.
    void runClickHandler(const CommandHost::Command &handler, CommandPage page);

    TicketRegister register_;
    VehicleRules vehicleRules_;
    Database &database_;
    Dialogs &dialogs_;
    Clock &clock_;
    DesktopBrowser desktopBrowser_;
    Browser *browser_ = &desktopBrowser_;
    // Made once the menu bar, the grid and the status bar are; the command sets after it.
    std::optional<CommandHost> host_;
    std::unique_ptr<WeighingCommands> weighing_;
    std::unique_ptr<DataCommands> data_;
};
