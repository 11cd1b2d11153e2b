#include "forms/scale/scalesettingsdialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/scale/formats.h"
#include "core/scale/scalesettings.h"
#include "forms/common/dbcontrols.h"
#include "forms/scale/scaletestdialog.h"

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

ScaleSettingsDialog::ScaleSettingsDialog(Database &database, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent),
      settingsRow_(database.transaction()),
      database_(database),
      dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("地磅通讯"));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(274, 372);

    // The row is opened only in load(), after the controls have been bound to it.
    selectScaleSettings(settingsRow_, database);

    portLabel_ = label(this, QStringLiteral("端口"), 36, 28, 24);
    portLabel_->setObjectName(QStringLiteral("Label1"));
    portEdit_ = edit(this, settingsRow_, QStringLiteral("端口"), 23, false);
    portEdit_->setObjectName(QStringLiteral("DBEdit1"));
    baudRateLabel_ = label(this, QStringLiteral("波特率"), 24, 57, 36);
    baudRateLabel_->setObjectName(QStringLiteral("Label2"));
    baudRateEdit_ = edit(this, settingsRow_, QStringLiteral("波特率"), 52, true);
    baudRateEdit_->setObjectName(QStringLiteral("DBEdit2"));
    dataBitsLabel_ = label(this, QStringLiteral("载波位"), 24, 86, 36);
    dataBitsLabel_->setObjectName(QStringLiteral("Label3"));
    dataBitsEdit_ = edit(this, settingsRow_, QStringLiteral("载波位"), 81, true);
    dataBitsEdit_->setObjectName(QStringLiteral("DBEdit3"));
    stopBitsLabel_ = label(this, QStringLiteral("停止位"), 24, 115, 36);
    stopBitsLabel_->setObjectName(QStringLiteral("Label4"));
    stopBitsEdit_ = edit(this, settingsRow_, QStringLiteral("停止位"), 110, true);
    stopBitsEdit_->setObjectName(QStringLiteral("DBEdit4"));
    parityLabel_ = label(this, QStringLiteral("校验位"), 24, 141, 36);
    parityLabel_->setObjectName(QStringLiteral("Label5"));
    parityEdit_ = edit(this, settingsRow_, QStringLiteral("校验位"), 139, true);
    parityEdit_->setObjectName(QStringLiteral("DBEdit5"));
    modelLabel_ = label(this, QStringLiteral("型号代码"), 14, 173, 48);
    modelLabel_->setObjectName(QStringLiteral("Label6"));
    modelBox_ = new DBListComboBox(settingsRow_, QStringLiteral("型号代码"),
                                   QStringLiteral("%1 未知型号"), this);
    // Code that looks controls up by object name must note that the model list is DBComboBox2 and
    // the unit list DBComboBox1, the reverse of their order on the form.
    modelBox_->setObjectName(QStringLiteral("DBComboBox2"));
    modelBox_->setGeometry(66, 168, 177, 25);
    for (const weightframe::ModelFormat &format : weightframe::modelFormats()) {
        // The entry shows code and name together, while the bare code goes along as its value.
        modelBox_->addValue(QStringLiteral("%1 %2").arg(format.code).arg(format.name),
                            QString::number(format.code));
        // Relies on addValue() having appended the entry: count() - 1 must be the index of this
        // format.
        modelBox_->setItemData(modelBox_->count() - 1, QString::fromUtf16(format.layout),
                               Qt::ToolTipRole);
    }
    // The list may be wider than the box: the names are read there.
    modelBox_->view()->setMinimumWidth(modelBox_->view()->sizeHintForColumn(0) + 8);
    unitLabel_ = label(this, QStringLiteral("单位"), 32, 202, 24);
    unitLabel_->setObjectName(QStringLiteral("Label7"));
    unitBox_ = new DBComboBox(settingsRow_, QStringLiteral("单位"), this);
    unitBox_->setObjectName(QStringLiteral("DBComboBox1"));
    unitBox_->setGeometry(66, 197, 177, 25);
    // decodeFrame() compares the unit with exactly "公斤" before it converts to tonnes, so a
    // different spelling here would no longer match there.
    unitBox_->addItems({QStringLiteral("吨"), QStringLiteral("公斤")});
    // The first argument is both caption and column name. Each part of the pattern may be missing,
    // so an empty field is valid; "12.5" passes, six digits before the point do not.
    tolerance_ = optionalSetting(QStringLiteral("允差"), 226,
                                 QString::number(MotionDetector::defaultToleranceKg),
                                 QStringLiteral("公斤"), QStringLiteral("\\d{0,5}(\\.\\d{0,3})?"));
    tolerance_.label->setObjectName(QStringLiteral("Label8"));
    tolerance_.edit->setObjectName(QStringLiteral("DBEdit7"));
    tolerance_.edit->setToolTip(QStringLiteral("读数在此范围内即为稳定（公斤）"));
    tolerance_.unit->setObjectName(QStringLiteral("Label9"));
    // Up to three digits before the point and three after it, so 999.999 is the largest entry.
    floor_ = optionalSetting(QStringLiteral("下限"), 255,
                             QString::number(ScaleSettings::defaultFloorTonnes),
                             QStringLiteral("吨"), QStringLiteral("\\d{0,3}(\\.\\d{0,3})?"));
    floor_.label->setObjectName(QStringLiteral("Label10"));
    floor_.edit->setObjectName(QStringLiteral("DBEdit8"));
    floor_.edit->setToolTip(QStringLiteral("称重低于此值（空秤）时，写入磅单前先询问（吨）"));
    floor_.unit->setObjectName(QStringLiteral("Label11"));
    confirmButton_ = new QPushButton(QStringLiteral("确认"), this);
    confirmButton_->setObjectName(QStringLiteral("Button1"));
    confirmButton_->setGeometry(168, 298, 75, 25);
    testButton_ = new QPushButton(QStringLiteral("测试"), this);
    testButton_->setObjectName(QStringLiteral("Button2"));
    testButton_->setGeometry(66, 298, 75, 25);
    testButton_->setToolTip(QStringLiteral("用当前设置接收几秒仪表数据，显示收到的字节和读数"));
    printAfterWeighingBox_ = new QCheckBox(QStringLiteral("完成称重后自动打印"), this);
    printAfterWeighingBox_->setObjectName(QStringLiteral("AutoPrintCheck"));
    printAfterWeighingBox_->setGeometry(66, 333, 200, 18);
    printAfterWeighingBox_->setToolTip(
        QStringLiteral("磅单的第二次称重完成后，自动保存并用默认打印机打印"));

    // Tab order follows creation: the edits, the model list, the unit, the tolerance, the
    // floor, then "确认", "测试" and the print setting.
    connect(confirmButton_, &QPushButton::clicked, this, &ScaleSettingsDialog::onConfirmClicked);
    connect(testButton_, &QPushButton::clicked, this, &ScaleSettingsDialog::onTestClicked);

    // Last, because it fills or disables controls that must all exist by then.
    load();
}

void ScaleSettingsDialog::load() {
    settingsRow_.open();
    // Items added to the combo box may have replaced the field's text.
    unitBox_->link().refresh();
    // The label's text serves as the column name, so rewording or translating the caption would
    // make the lookup fail and disable the field. The structs are copied here, but they hold
    // pointers, so the real widgets change.
    for (const OptionalSetting &setting : {tolerance_, floor_}) {
        const QString column = setting.label->text();
        if (settingsRow_.fieldIndex(column) < 0) {
            setting.edit->setEnabled(false);
            setting.edit->setToolTip(QStringLiteral("此数据库没有%1一栏，使用默认值").arg(column));
        }
    }
    // A negative index means the column is absent; updateRecords() makes the same test before it
    // writes.
    const int print = settingsRow_.fieldIndex(printAfterWeighingColumn);
    if (print < 0) {
        printAfterWeighingBox_->setChecked(false);
        printAfterWeighingBox_->setEnabled(false);
        printAfterWeighingBox_->setToolTip(
            QStringLiteral("此数据库还没有自动打印一栏（服务器上的数据库需要先升级）"));
    } else {
        // The row is tested first, so that no value is asked of an empty result; the box then
        // starts unchecked.
        printAfterWeighingBox_->setChecked(settingsRow_.currentRow() >= 0 &&
                                           settingsRow_.value(print).asInteger() != 0);
    }
}

ScaleSettingsDialog::OptionalSetting ScaleSettingsDialog::optionalSetting(
    const QString &column, int top, const QString &defaultText, const QString &unit,
    const QString &pattern) {
    OptionalSetting setting;
    setting.label = label(this, column, 32, top + 5, 24);
    setting.edit = edit(this, settingsRow_, column, top, true);
    // The edit is the validator's parent and frees it.
    setting.edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(pattern), setting.edit));
    // Shown only while the field is empty; it puts no value into the row.
    setting.edit->setPlaceholderText(defaultText);
    setting.unit = label(this, unit, 247, top + 5, 24);
    return setting;
}

void ScaleSettingsDialog::updateRecords() {
    // Pushes text still being typed into the row. Without this, saving or testing could work with
    // the values from before the edit.
    for (DBEdit *e : {portEdit_, baudRateEdit_, dataBitsEdit_, stopBitsEdit_, parityEdit_,
                      tolerance_.edit, floor_.edit})
        e->updateRecord();
    modelBox_->updateRecord();
    unitBox_->updateRecord();
    // The row is put into edit mode only when the box really differs from it. The comparison is by
    // zero or not zero, so a stored 5 with the box checked stays 5 and is not rewritten as 1.
    const int print = settingsRow_.fieldIndex(printAfterWeighingColumn);
    if (print >= 0 && settingsRow_.isActive() && settingsRow_.currentRow() >= 0 &&
        (settingsRow_.value(print).asInteger() != 0) != printAfterWeighingBox_->isChecked()) {
        // Edit mode comes before the new value is set.
        settingsRow_.edit();
        settingsRow_.setValue(print, Value::integer(printAfterWeighingBox_->isChecked() ? 1 : 0));
    }
}

void ScaleSettingsDialog::onConfirmClicked() {
    const bool saved = runGuarded(dialogs_, MessageStyle::Error, [this] {
        updateRecords();
        saveScaleSettings(settingsRow_, {database_.station(), operatorName_, {}});
    });
    if (saved)
        accept();
}

ScaleTestDialog *ScaleSettingsDialog::testDialog() const {
    return testDialog_.data();
}

void ScaleSettingsDialog::onTestClicked() {
    // Declared outside the lambda because it is filled there and needed afterwards.
    ScaleSettings settings;
    if (!runGuarded(dialogs_, MessageStyle::Error, [&] {
            updateRecords();
            // Taken from the row just updated, so the test runs with what is on screen. Nothing is
            // saved on this path; saveScaleSettings() is called from onConfirmClicked() only.
            settings = scaleSettingsFromRow(settingsRow_);
        }))
        return;
    auto *dialog = new ScaleTestDialog(settings, dialogs_, this);
    // Frees the test dialog when it closes; otherwise each test would leave one behind until this
    // dialog is destroyed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    testDialog_ = dialog;
    // open() returns at once while the test dialog stays up, which is why it lives on the heap and
    // not on the stack.
    dialog->open();
}
