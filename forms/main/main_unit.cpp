/*
 * Runs the main window: one tab with the editable list of weigh tickets and one that previews a
 * ticket for printing. SQLQuery3 refers to the query inside register_, so the grid, the print
 * command and the weighing dialog work on the same list and current row. Construction builds the
 * widgets, connects the register's status messages and then calls FormCreate, which loads the
 * template, today's tickets and the pick lists. Button clicks pass through wire to handlers that
 * act here or in register_, and closing the window asks register_ first.
 */
#include "forms/main/main_unit.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/clock.h"
#include "app/datamodule.h"
#include "app/dialogs.h"
#include "app/handlers.h"
#include "data/displayformat.h"
#include "forms/common/dbgrid.h"
#include "forms/lookup/xinxi_unit.h"
#include "forms/main/passwordchange.h"
#include "forms/preview/ticketpreview.h"
#include "forms/scale/dibang_unit.h"
#include "forms/scale/tongxun_unit.h"
#include "reports/templateloader.h"

namespace {

// Only numbers are formatted; a stored weight of another kind is shown as its own text, so the
// user sees what the ticket holds.
QString weightText(const Value &value) {
    return value.isNumber() ? formatHashDecimals(value.asReal()) : value.asText();
}

// HH is the 24-hour clock: five past seven in the evening shows as 19:05:00. A value of another
// type keeps its text.
QString dateTimeText(const Value &value) {
    if (value.type() != Value::Type::DateTime)
        return value.asText();
    return value.asDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

Tmain_Form::Tmain_Form(TDataModule1 &dataModule, Dialogs &dialogs, Clock &clock, QWidget *parent)
    : QWidget(parent),
      SQLQuery3(register_.SQLQuery3),
      register_(dataModule, dialogs, clock),
      dataModule_(dataModule),
      dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("岚拓磅单打印系统"));
    resize(1126, 610);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    PageControl1 = new QTabWidget(this);
    layout->addWidget(PageControl1);

    // addTab makes each sheet a child of PageControl1, so deleting that one widget also deletes
    // the grid, the buttons and the preview.
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("磅单信息"));
    PageControl1->addTab(TabSheet2, QStringLiteral("预览磅单"));
    PageControl1->setCurrentIndex(0);
    buildTicketTab();
    auto *previewLayout = new QVBoxLayout(TabSheet2);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    TicketPreview1 = new TicketPreview(TabSheet2);
    previewLayout->addWidget(TicketPreview1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);
    // Set after StatusBar1 and DBGrid1 exist, because the lambda uses both.
    register_.showStatus = [this](const QString &text) {
        StatusBar1->showMessage(text);
        DBGrid1->refreshRowIndicator();
    };

    runHandler(dialogs_, [this] { FormCreate(); });
}

// register_ is a member and is destroyed before the QWidget base deletes the remaining children,
// which would be too late for a grid bound to its query.
Tmain_Form::~Tmain_Form() {
    // The grid reads the ticket list: it goes before the list does.
    delete PageControl1;
}

void Tmain_Form::closeEvent(QCloseEvent *event) {
    // Starting from false, an error inside mayCloseList refuses the close and the tickets stay on
    // screen.
    bool mayClose = false;
    runHandler(dialogs_, [&] { mayClose = register_.mayCloseList(); });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

void Tmain_Form::buildTicketTab() {
    auto *layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    DBGrid1 = new DBGrid(dialogs_, TabSheet1);
    DBGrid1->setDataSource(SQLQuery3);
    using Button = DBGrid::CellButton;
    // The time columns show the whole date and time.
    const int timeWidth =
        std::max(130, DBGrid1->cellWidthFor(QStringLiteral("0000-00-00 00:00:00")));
    // The PickList columns are the six lookup categories that shuaxin fills by title, and the two
    // Ellipsis columns are those DBGrid1EditButtonClick accepts. timeWidth is 130 or the width of
    // the sample text if larger: a sample 148 wide gives 148.
    DBGrid1->setGridColumns({
        {QStringLiteral("票号"), 150, Button::None, true},
        {QStringLiteral("客户"), 200, Button::PickList},
        {QStringLiteral("车号"), 100, Button::PickList},
        {QStringLiteral("品名"), 120, Button::PickList},
        {QStringLiteral("规格"), 120, Button::PickList},
        {QStringLiteral("毛重"), 80, Button::Ellipsis, false, weightText},
        {QStringLiteral("毛重日期"), timeWidth, Button::None, false, dateTimeText},
        {QStringLiteral("皮重"), 80, Button::Ellipsis, false, weightText},
        {QStringLiteral("皮重日期"), timeWidth, Button::None, false, dateTimeText},
        {QStringLiteral("过磅员"), 70, Button::PickList},
        {QStringLiteral("监磅员"), 70, Button::PickList},
        {QStringLiteral("备注"), 200, Button::None},
        {QStringLiteral("净重"), 70, Button::None, true},
        {QStringLiteral("大写"), 200, Button::None, true},
    });
    // A row the grid starts by itself gets its ticket number at once, like "增加磅单".
    DBGrid1->onNewRow = [this] {
        // The number is the present time down to milliseconds, 17 digits beginning with the date,
        // and openToday selects tickets by that beginning.
        SQLQuery3.setValue(QStringLiteral("票号"), Value(register_.newTicketNumber()));
    };
    connect(DBGrid1, &DBGrid::editButtonClicked, this,
            [this] { runHandler(dialogs_, [this] { DBGrid1EditButtonClick(); }); });
    layout->addWidget(DBGrid1);

    Panel1 = new QWidget(TabSheet1);
    Panel1->setFixedHeight(40);
    layout->addWidget(Panel1);
    buildButtons();
}

void Tmain_Form::buildButtons() {
    auto make = [this](int left, const QString &caption) {
        auto *button = new QPushButton(caption, Panel1);
        button->setGeometry(left, 6, 75, 25);
        return button;
    };
    Button1 = make(24, QStringLiteral("增加磅单"));
    Button3 = make(117, QStringLiteral("删除磅单"));
    Button4 = make(210, QStringLiteral("保存磅单"));
    Button12 = make(304, QStringLiteral("复制磅单"));
    Button2 = make(396, QStringLiteral("输入信息"));
    Button5 = make(489, QStringLiteral("车号查询"));
    Button6 = make(582, QStringLiteral("客户查询"));
    Button7 = make(675, QStringLiteral("票号查询"));
    Button8 = make(768, QStringLiteral("打印磅单"));
    Button10 = make(856, QStringLiteral("修改口令"));
    Button13 = make(952, QStringLiteral("设置通讯"));
    Button11 = make(1016, QStringLiteral("生成文件流"));
    Button11->setVisible(false);

    // Tab order as the window has always had it.
    const QList<QPushButton *> order{Button1, Button3, Button4,  Button5,  Button6,  Button7,
                                     Button8, Button2, Button11, Button12, Button10, Button13};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    wire(Button1, &Tmain_Form::Button1Click);
    wire(Button3, &Tmain_Form::Button3Click);
    wire(Button4, &Tmain_Form::Button4Click);
    wire(Button12, &Tmain_Form::Button12Click);
    wire(Button5, &Tmain_Form::Button5Click);
    wire(Button6, &Tmain_Form::Button6Click);
    wire(Button7, &Tmain_Form::Button7Click);
    wire(Button11, &Tmain_Form::Button11Click);
    wire(Button2, &Tmain_Form::Button2Click);
    wire(Button10, &Tmain_Form::Button10Click);
    wire(Button8, &Tmain_Form::Button8Click);
    wire(Button13, &Tmain_Form::Button13Click);
}

// The member pointer is captured by value, so the same lambda serves each button; `this` as
// context ends the connection with the window.
void Tmain_Form::wire(QPushButton *button, void (Tmain_Form::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { runHandler(dialogs_, [this, handler] { (this->*handler)(); }); });
}

void Tmain_Form::FormCreate() {
    DBGrid1->verticalHeader()->setDefaultSectionSize(26);
    // Without an active transaction no list is opened, and Button8Click then returns at once
    // because SQLQuery3 is not active.
    if (!register_.transaction().isActive())
        return;
    frReport1 = loadTemplateFile(TemplateFileName, dialogs_);
    register_.openToday();
    shuaxin();
}

void Tmain_Form::shuaxin() {
    // The categories double as column titles: names stored under 客户 become the choices of the 客户
    // column.
    for (const auto &[category, names] : register_.readLookupLists())
        DBGrid1->setPickList(category, names);
}

void Tmain_Form::Button4Click() {
    register_.save();
}

void Tmain_Form::Button2Click() {
    {
        // The block ends the dialog, and with it the dialog's own query, before shuaxin reads the
        // names it may have changed.
        Txinxi_Form xinxi_Form(dataModule_, dialogs_, this);
        xinxi_Form.exec();
    }
    shuaxin();
}

void Tmain_Form::Button10Click() {
    changeOperatorPassword(dataModule_, dialogs_);
}

QString Tmain_Form::printedValue(const QString &field) const {
    const int row = SQLQuery3.currentRow();
    if (row < 0)
        return {};
    // The grid's model is asked first, so a weight prints as weightText formats it. A field
    // without a grid column falls back to the query's text, and a name unknown to both gives an
    // empty string.
    QueryModel *model = DBGrid1->queryModel();
    const int column = model->columnOfField(field);
    if (column >= 0)
        return model->data(model->index(row, column)).toString();
    const int index = SQLQuery3.fieldIndex(field);
    return index >= 0 ? SQLQuery3.text(index) : QString();
}

void Tmain_Form::Button8Click() {
    if (!SQLQuery3.isActive() || SQLQuery3.isEmpty())
        return;
    // Paper must match the register: the list's changes are saved first, and a ticket whose
    // save failed is not printed.
    if (!register_.save())
        return;
    openProductPage(*browser_);
    // The printed ticket is the one selected in the grid, as the grid shows it.
    if (frReport1)
        TicketPreview1->showReport(*frReport1,
                                   [this](const QString &field) { return printedValue(field); });
    else
        TicketPreview1->clearReport();
    // The tab is switched without a template too, when the preview has just been cleared.
    PageControl1->setCurrentWidget(TabSheet2);
}

void Tmain_Form::Button9Click() {
    TicketPreview1->Button9Click();
}

void Tmain_Form::Button13Click() {
    Ttongxun_Form tongxun_Form(dataModule_, dialogs_, this);
    tongxun_Form.exec();
}

void Tmain_Form::DBGrid1EditButtonClick() {
    const QString field = DBGrid1->selectedFieldName();
    if (field != QStringLiteral("毛重") && field != QStringLiteral("皮重"))
        return;
    // The weight belongs to the ticket the button was pressed on, wherever the list has moved
    // while the dialog was open.
    const bool forTicket = SQLQuery3.isActive() && !SQLQuery3.isEmpty();
    // Row and number are both kept: the row is a quick guess, the number confirms it. With no
    // ticket in the list the number stays null.
    const int row = SQLQuery3.currentRow();
    const Value number = forTicket ? SQLQuery3.value(QStringLiteral("票号")) : Value();
    QString weight;
    {
        Tdibang_Form dialog(dataModule_, dialogs_, this);
        // dibang_Form points at the dialog only while exec() runs. It is cleared, and the weight
        // copied out, before the block ends and destroys the dialog.
        dibang_Form = &dialog;
        dialog.exec();
        dibang_Form = nullptr;
        weight = dialog.weightText;
    }
    // An empty weight leaves the list untouched, so no new ticket is started for it.
    if (weight.isEmpty())
        return;
    if (!forTicket) {
        // On an empty list the weight starts a new ticket, numbered like any other.
        SQLQuery3.append([this] {
            SQLQuery3.setValue(QStringLiteral("票号"), Value(register_.newTicketNumber()));
        });
    } else {
        const int target = rowOfTicket(row, number);
        if (target < 0) {
            dialogs_.messageBox(QStringLiteral("磅单 %1 已不在列表中，重量 %2 没有写入")
                                    .arg(number.asText(), weight),
                                QStringLiteral("错误"), Dialogs::WarningStyle);
            return;
        }
        SQLQuery3.moveTo(target);
        SQLQuery3.edit();
    }
    // The register's DataSource1DataChange handles a changed weight: it checks the text, stamps
    // the matching date and recomputes 净重 and 大写. A 毛重 of 12.5 with a 皮重 of 4.2 gives 8.3.
    SQLQuery3.setText(SQLQuery3.requireField(field), weight);
}

int Tmain_Form::rowOfTicket(int row, const Value &number) const {
    if (!SQLQuery3.isActive())
        return -1;
    const int key = SQLQuery3.requireField(QStringLiteral("票号"));
    // If a row was inserted above a ticket at row 2, row 2 now holds another number and the scan
    // below finds the ticket at 3. The range test comes first because the list may have shrunk.
    if (row >= 0 && row < SQLQuery3.rowCount() && SQLQuery3.valueAt(row, key) == number)
        return row;
    // A null number identifies no ticket, so a scan for it could only hit some other unnumbered
    // row.
    if (number.isNull())
        return -1;
    for (int r = 0; r < SQLQuery3.rowCount(); ++r)
        if (SQLQuery3.valueAt(r, key) == number)
            return r;
    return -1;
}
