/*
 * Shows the rows of table xinxi for one 分类 and lets them be added, renamed and deleted. The
 * controls share SQLQuery1: ComboBox1Change reopens it for the chosen category, DBGrid1 displays
 * and edits its rows, and the button handlers pass it to listcommands. Construction ends with a
 * first load, and the destructor takes the controls down before the query they read.
 */
#include "forms/lookup/xinxi_unit.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/datamodule.h"
#include "app/dialogs.h"
#include "app/handlers.h"
#include "app/listcommands.h"
#include "forms/common/dbgrid.h"

Txinxi_Form::Txinxi_Form(TDataModule1 &dataModule, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent),
      SQLQuery1(dataModule.SQLTransaction1),
      dataModule_(dataModule),
      dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("输入"));
    setFixedSize(550, 318);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(35);
    Label1 = new QLabel(QStringLiteral("分类："), Panel2);
    Label1->setGeometry(8, 5, 36, 17);
    ComboBox1 = new QComboBox(Panel2);
    ComboBox1->setGeometry(40, 2, 160, 25);
    // These six words are data as well as captions: they are matched with 分类 in the table, and
    // TicketRegister::lookupCategories lists the same six to fill the pick lists of the ticket
    // grid. A word changed in one place only would separate the names entered here from the column
    // that offers them.
    ComboBox1->addItems({QStringLiteral("客户"), QStringLiteral("车号"), QStringLiteral("品名"),
                         QStringLiteral("规格"), QStringLiteral("过磅员"),
                         QStringLiteral("监磅员")});
    ComboBox1->setCurrentIndex(0);
    layout->addWidget(Panel2);

    SQLQuery1.setSql(QStringLiteral("select * from xinxi where 分类=? order by id asc"));
    DBGrid1 = new DBGrid(dialogs_, this);
    DBGrid1->setDataSource(SQLQuery1);
    DBGrid1->setGridColumns({
        {QStringLiteral("ID"), 50, DBGrid::CellButton::None, true, {}, QStringLiteral("id")},
        {QStringLiteral("分类"), 100, DBGrid::CellButton::None, true},
        {QStringLiteral("名称"), 300, DBGrid::CellButton::None, false},
    });
    // A row started in the grid itself belongs to the category shown, as one added by "增加".
    DBGrid1->onNewRow = [this] {
        // Reading the box at this moment makes the row follow the category chosen last, not the
        // one shown at construction.
        SQLQuery1.setValue(QStringLiteral("分类"), Value(ComboBox1->currentText()));
    };
    layout->addWidget(DBGrid1);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(38);
    Button1 = new QPushButton(QStringLiteral("增加"), Panel1);
    Button1->setGeometry(17, 6, 75, 25);
    // On screen the order is Button1, Button3, Button2: Button3 deletes and Button2 saves, so the
    // numbers do not follow the positions.
    Button3 = new QPushButton(QStringLiteral("删除"), Panel1);
    Button3->setGeometry(105, 6, 75, 25);
    Button2 = new QPushButton(QStringLiteral("保存"), Panel1);
    Button2->setGeometry(193, 6, 75, 25);
    for (QPushButton *b : {Button1, Button3, Button2})
        b->setAutoDefault(false);
    layout->addWidget(Panel1);

    // The buttons' panel first, then the grid, then the category box; "增加" has the focus.
    setTabOrder(Button1, Button3);
    setTabOrder(Button3, Button2);
    setTabOrder(Button2, DBGrid1);
    setTabOrder(DBGrid1, ComboBox1);
    Button1->setFocus();

    // Choosing an item loads it, also the one already shown.
    connect(ComboBox1, &QComboBox::activated, this,
            [this] { runHandler(dialogs_, [this] { ComboBox1Change(); }); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { Button3Click(); }); });

    // The category shown is loaded, so that "增加" works at once.
    runHandler(dialogs_, [this] { ComboBox1Change(); });
}

void Txinxi_Form::ComboBox1Change() {
    // Choosing 车号 binds that word to the one ? of the SQL, so reopening lists only the rows whose
    // 分类 is 车号.
    SQLQuery1.close();
    SQLQuery1.setParam(0, Value(ComboBox1->currentText()));
    SQLQuery1.open();
}

void Txinxi_Form::Button1Click() {
    listcommands::appendAndApply(SQLQuery1, dialogs_, Dialogs::WarningStyle, [this] {
        // The new row takes the category on show, so that the next load of that category finds it.
        SQLQuery1.setValue(QStringLiteral("分类"), Value(ComboBox1->currentText()));
    });
}

void Txinxi_Form::Button2Click() {
    listcommands::apply(SQLQuery1, dialogs_, Dialogs::ErrorStyle);
}

void Txinxi_Form::Button3Click() {
    listcommands::deleteCurrent(SQLQuery1, dialogs_, QStringLiteral("你确认删除当前信息吗？"));
}

// Members are destroyed before the QDialog base, which would delete the child widgets only
// afterwards, with SQLQuery1 already gone.
Txinxi_Form::~Txinxi_Form() {
    // The bound controls read SQLQuery1: they go before it does.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}
