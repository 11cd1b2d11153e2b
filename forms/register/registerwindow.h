#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "core/export/filechooser.h"
#include "core/register/ticketregister.h"
#include "reports/browser.h"
#include "reports/reporttemplate.h"

class Clock;
class DBGrid;
class Dialogs;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class Database;
class TicketPreview;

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
    void onAddClicked() { register_.addTicket(); }
    void onDeleteClicked() { register_.deleteTicket(); }
    void onSaveClicked();
    void onCopyClicked() { register_.copyTicket(); }
    void onPlateSearchClicked() { register_.searchByPlate(); }
    void onCustomerSearchClicked() { register_.searchByCustomer(); }
    void onNumberSearchClicked() { register_.searchByNumber(); }
    void onStreamClicked() {}
    void onLookupListsClicked();
    void onPasswordClicked();
    void onPrintClicked();
    void onPreviewPrintClicked();
    void onScaleSettingsClicked();
    void onWeightButtonClicked();
    // "数据" menu: "备份数据", "恢复数据", "过磅记录".
    void onBackupClicked();
    void onRestoreClicked();
    void onWeighLogClicked();

    // Where the print command opens the product page; the desktop's browser unless set.
    void setBrowser(Browser *browser) { browser_ = browser ? browser : &desktopBrowser_; }
    // Where the backup, the restore and the PDF export ask for files; the file dialogs unless
    // set. Not owned.
    void setFileChooser(FileChooser *files);

protected:
    // Unsaved tickets are not dropped without a question.
    void closeEvent(QCloseEvent *event) override;

private:
    QTabWidget *pages_;
    QWidget *ticketTab_;
    QWidget *previewTab_;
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
    std::optional<ReportTemplate> ticketTemplate_;  // the ticket template, loaded once

    void buildTicketTab();
    void buildButtons();
    void buildDataMenu(QMenuBar *menuBar);
    // The current ticket's values as the grid shows them.
    QString printedValue(const QString &field) const;
    // The row now holding the ticket that was at `row` with the number `number`; -1 when gone.
    int rowOfTicket(int row, const Value &number) const;
    // Runs a click handler; an error that escapes it goes to the default error report.
    void wire(QPushButton *button, void (RegisterWindow::*handler)());
    void runClickHandler(void (RegisterWindow::*handler)());

    TicketRegister register_;
    Database &database_;
    Dialogs &dialogs_;
    DesktopBrowser desktopBrowser_;
    Browser *browser_ = &desktopBrowser_;
    std::unique_ptr<FileChooser> systemFiles_;
    FileChooser *files_;
};
