#include "forms/common/qtdialogs.h"

#include <QApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>

namespace {

// Null while no window of the program is active; the box then opens without a parent.
QWidget *owner() {
    return QApplication::activeWindow();
}

// Changes the password character alone and passes other hints on to the style it wraps. No base
// style is given, so it wraps the default one.
class AsteriskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QMessageBox::Icon iconOf(MessageStyle style) {
    switch (style) {
        case MessageStyle::Error:
            return QMessageBox::Critical;
        case MessageStyle::Warning:
            return QMessageBox::Warning;
        case MessageStyle::Question:
        case MessageStyle::QuestionCancel:
        case MessageStyle::QuestionDefaultNo:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void showAsterisks(QLineEdit *edit) {
    auto *style = new AsteriskStyle;
    // setStyle does not take ownership, so the field is made the style's parent and deletes it
    // along with itself.
    style->setParent(edit);
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}

Answer QtDialogs::messageBox(const QString &text, const QString &caption, MessageStyle style) {
    QMessageBox box(iconOf(style), caption, text, QMessageBox::NoButton, owner());
    if (style == MessageStyle::Question || style == MessageStyle::QuestionCancel ||
        style == MessageStyle::QuestionDefaultNo) {
        box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        if (style == MessageStyle::QuestionDefaultNo)
            box.setDefaultButton(no);
        QAbstractButton *cancel =
            style == MessageStyle::QuestionCancel
                ? box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole)
                : nullptr;
        box.setEscapeButton(cancel ? cancel : no);
        box.exec();
        const QMessageBox::ButtonRole role = box.buttonRole(box.clickedButton());
        if (role == QMessageBox::YesRole)
            return Answer::Yes;
        return role == QMessageBox::NoRole || !cancel ? Answer::No : Answer::Cancel;
    }
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
    return Answer::Ok;
}

std::optional<QString> QtDialogs::inputBox(const QString &caption, const QString &prompt,
                                           const QString &initial, bool masked) {
    QInputDialog dialog(owner());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // QInputDialog offers no access to its line edit, so it is looked up among the children. If
    // none were found, the echo mode set above would still hide the text.
    if (masked)
        if (auto *edit = dialog.findChild<QLineEdit *>())
            showAsterisks(edit);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // Cancelling gives no value at all, which callers can tell apart from an accepted empty text.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<DateRange> QtDialogs::dateRangeBox(const QString &caption, const DateRange &initial) {
    QDialog dialog(owner());
    dialog.setWindowTitle(caption);
    auto *layout = new QFormLayout(&dialog);
    // Both fields are children of the local dialog, so their dates have to be read before this
    // function returns.
    const auto dayEdit = [&dialog](const QDate &day) {
        auto *edit = new QDateEdit(day, &dialog);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return edit;
    };
    QDateEdit *first = dayEdit(initial.first);
    first->setObjectName(QStringLiteral("FirstDay"));
    QDateEdit *last = dayEdit(initial.last);
    last->setObjectName(QStringLiteral("LastDay"));
    layout->addRow(QStringLiteral("起始日期"), first);
    layout->addRow(QStringLiteral("结束日期"), last);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // The button box only emits signals; these connections are what ends exec() with a result.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return DateRange{first->date(), last->date()};
}

void QtDialogs::showMessage(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), text, QMessageBox::NoButton,
                    owner());
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

void QtDialogs::showError(const QString &text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::NoButton,
                    owner());
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}
