/*
 * Edits one row of the link settings through controls bound to a single query. The constructor
 * sets the SQL and builds the controls on the still closed query, then FormCreate opens it and
 * adapts the form to the columns found. Button1Click moves the controls' contents into the row,
 * applies and commits it, and accepts the dialog only if all of that succeeded.
 */
#include "forms/scale/tongxun_unit.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "app/datamodule.h"
#include "app/dialogs.h"
#include "data/errors.h"
#include "forms/scale/dbcontrols.h"
#include "forms/scale/scalestate.h"

namespace {

QLabel *label(QWidget *parent, const QString &text, int left, int top, int width) {
    auto *l = new QLabel(text, parent);
    l->setGeometry(left, top, width, 17);
    return l;
}

DBEdit *edit(QWidget *parent, Query &query, const QString &field, int top, bool rightAligned) {
    auto *e = new DBEdit(query, field, parent);
    e->setGeometry(66, top, 177, 25);
    if (rightAligned)
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return e;
}

}  // namespace

// The query works in the data module's shared transaction, the same one Button1Click commits.
Ttongxun_Form::Ttongxun_Form(TDataModule1 &dataModule, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent),
      SQLQuery1(dataModule.SQLTransaction1),
      dataModule_(dataModule),
      dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("地磅通讯"));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The controls sit at fixed coordinates, so the size must not change: the button ends at 269 +
    // 25 = 294 of 314, the last label at 247 + 24 = 271 of 274.
    setFixedSize(274, 314);

    SQLQuery1.setSql(QStringLiteral("select * from tongxun  limit 1"));

    Label1 = label(this, QStringLiteral("端口"), 36, 28, 24);
    DBEdit1 = edit(this, SQLQuery1, QStringLiteral("端口"), 23, false);
    Label2 = label(this, QStringLiteral("波特率"), 24, 57, 36);
    DBEdit2 = edit(this, SQLQuery1, QStringLiteral("波特率"), 52, true);
    Label3 = label(this, QStringLiteral("载波位"), 24, 86, 36);
    DBEdit3 = edit(this, SQLQuery1, QStringLiteral("载波位"), 81, true);
    Label4 = label(this, QStringLiteral("停止位"), 24, 115, 36);
    DBEdit4 = edit(this, SQLQuery1, QStringLiteral("停止位"), 110, true);
    Label5 = label(this, QStringLiteral("校验位"), 24, 141, 36);
    DBEdit5 = edit(this, SQLQuery1, QStringLiteral("校验位"), 139, true);
    Label6 = label(this, QStringLiteral("型号代码"), 14, 173, 48);
    DBEdit6 = edit(this, SQLQuery1, QStringLiteral("型号代码"), 168, true);
    Label7 = label(this, QStringLiteral("单位"), 32, 202, 24);
    DBComboBox1 = new DBComboBox(SQLQuery1, QStringLiteral("单位"), this);
    DBComboBox1->setGeometry(66, 197, 177, 25);
    DBComboBox1->addItems({QStringLiteral("吨"), QStringLiteral("公斤")});
    Label8 = label(this, QStringLiteral("允差"), 32, 231, 24);
    DBEdit7 = edit(this, SQLQuery1, QStringLiteral("允差"), 226, true);
    // Allows up to five digits and up to three decimals: 12.5 can be typed, a sixth whole digit
    // cannot. Empty text passes too, which is needed because empty stands for the default.
    DBEdit7->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,5}(\\.\\d{0,3})?")), DBEdit7));
    // Shown only while the edit is empty, so the operator sees the value that then applies.
    DBEdit7->setPlaceholderText(QString::number(MotionDetector::defaultToleranceKg));
    DBEdit7->setToolTip(QStringLiteral("读数在此范围内即为稳定（公斤）"));
    Label9 = label(this, QStringLiteral("公斤"), 247, 231, 24);
    Button1 = new QPushButton(QStringLiteral("确认"), this);
    Button1->setGeometry(168, 269, 75, 25);

    // Tab order follows creation: the six edits, the combo box, the tolerance, then the button.
    connect(Button1, &QPushButton::clicked, this, &Ttongxun_Form::Button1Click);

    // Comes last because it uses the combo box and the tolerance edit; an error from opening the
    // query leaves the constructor for the caller to handle.
    FormCreate();
}

void Ttongxun_Form::FormCreate() {
    SQLQuery1.open();
    // Items added to the combo box may have replaced the field's text.
    DBComboBox1->link().refresh();
    if (SQLQuery1.fieldIndex(QStringLiteral("允差")) < 0) {
        DBEdit7->setEnabled(false);
        DBEdit7->setToolTip(QStringLiteral("此数据库没有允差一栏，使用默认值"));
    }
}

void Ttongxun_Form::Button1Click() {
    // An Error from any step skips the ones after it, so a failed update is not committed by this
    // click.
    try {
        for (DBEdit *e : {DBEdit1, DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBEdit6, DBEdit7})
            e->updateRecord();
        DBComboBox1->updateRecord();
        SQLQuery1.applyUpdates();
        dataModule_.SQLTransaction1.commitRetaining();
    } catch (const Error &e) {
        // Returning without accept() keeps the dialog and the typed text for another try.
        dialogs_.messageBox(e.text(), QStringLiteral("错误"), Dialogs::ErrorStyle);
        return;
    }
    accept();
}

// Members are destroyed after this body but before the QDialog base, which would otherwise delete
// the children only once the query was gone. Direct children are enough, as each takes its own
// children along.
Ttongxun_Form::~Ttongxun_Form() {
    // The bound controls read SQLQuery1: they go before it does.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}
