#pragma once

#include <QWidget>
#include <optional>

#include "forms/main/ticketregister.h"
#include "reports/browser.h"
#include "reports/reporttemplate.h"

class Clock;
class DBGrid;
class Dialogs;
class QPushButton;
class QStatusBar;
class QTabWidget;
class TDataModule1;
class TicketPreview;

// The register of weigh tickets: the ticket grid with its commands, and the preview tab.
class Tmain_Form : public QWidget {
    Q_OBJECT

public:
    Tmain_Form(TDataModule1 &dataModule, Dialogs &dialogs, Clock &clock, QWidget *parent = nullptr);
    ~Tmain_Form() override;

protected:
    // Unsaved tickets are not dropped without a question.
    void closeEvent(QCloseEvent *event) override;

public:
    TicketRegister &ticketRegister() { return register_; }
    Query &SQLQuery3;

    void FormCreate();
    void shuaxin();
    void Button1Click() { register_.addTicket(); }
    void Button3Click() { register_.deleteTicket(); }
    void Button4Click();
    void Button12Click() { register_.copyTicket(); }
    void Button5Click() { register_.searchByPlate(); }
    void Button6Click() { register_.searchByCustomer(); }
    void Button7Click() { register_.searchByNumber(); }
    void Button11Click() {}
    void Button2Click();
    void Button10Click();
    void Button8Click();
    void Button9Click();
    void Button13Click();
    void DBGrid1EditButtonClick();

    // Where the print command opens the product page; the desktop's browser unless set.
    void setBrowser(Browser *browser) { browser_ = browser ? browser : &desktopBrowser_; }

    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    DBGrid *DBGrid1;
    QWidget *Panel1;
    QPushButton *Button1;
    QPushButton *Button3;
    QPushButton *Button4;
    QPushButton *Button12;
    QPushButton *Button2;
    QPushButton *Button5;
    QPushButton *Button6;
    QPushButton *Button7;
    QPushButton *Button8;
    QPushButton *Button10;
    QPushButton *Button13;
    QPushButton *Button11;
    TicketPreview *TicketPreview1;
    QStatusBar *StatusBar1;
    std::optional<ReportTemplate> frReport1;  // the ticket template, loaded once

private:
    void buildTicketTab();
    void buildButtons();
    // The current ticket's values as the grid shows them.
    QString printedValue(const QString &field) const;
    // The row now holding the ticket that was at `row` with the number `number`; -1 when gone.
    int rowOfTicket(int row, const Value &number) const;
    // Runs a click handler; an error that escapes it goes to the default error report.
    void wire(QPushButton *button, void (Tmain_Form::*handler)());

    TicketRegister register_;
    TDataModule1 &dataModule_;
    Dialogs &dialogs_;
    DesktopBrowser desktopBrowser_;
    Browser *browser_ = &desktopBrowser_;
};
