#include "forms/site/sitesettingsdialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <initializer_list>
#include <utility>

#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/sitesettings.h"

SiteSettingsDialog::SiteSettingsDialog(Database &database, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), database_(database), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("站点设置"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    productPageEdit_ = new QLineEdit(this);
    productPageEdit_->setObjectName(QStringLiteral("ProductPageEdit"));
    productPageEdit_->setMaxLength(sitesettings::maxLength);
    productPageEdit_->setMinimumWidth(360);
    productPageEdit_->setPlaceholderText(QStringLiteral("http:// 或 https:// 开头；留空则不打开"));
    productPageEdit_->setToolTip(QStringLiteral("每次打印磅单时在浏览器中打开的网页"));
    contactEdit_ = new QLineEdit(this);
    contactEdit_->setObjectName(QStringLiteral("ContactEdit"));
    contactEdit_->setMaxLength(sitesettings::maxLength);
    contactEdit_->setPlaceholderText(QStringLiteral("留空则不显示"));
    contactEdit_->setToolTip(QStringLiteral("显示在磅单预览下方的一行文字"));
    productPageLabel_ = new QLabel(QStringLiteral("产品页网址"), this);
    productPageLabel_->setObjectName(QStringLiteral("ProductPageLabel"));
    productPageLabel_->setBuddy(productPageEdit_);
    contactLabel_ = new QLabel(QStringLiteral("技术支持"), this);
    contactLabel_->setObjectName(QStringLiteral("ContactLabel"));
    contactLabel_->setBuddy(contactEdit_);

    confirmButton_ = new QPushButton(QStringLiteral("确认"), this);
    confirmButton_->setObjectName(QStringLiteral("ConfirmButton"));
    // Enter in either edit is "确认"; Esc is the dialog's own "取消".
    confirmButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    cancelButton_->setAutoDefault(false);

    auto *fields = new QFormLayout;
    fields->addRow(productPageLabel_, productPageEdit_);
    fields->addRow(contactLabel_, contactEdit_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirmButton_);
    buttons->addWidget(cancelButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(productPageEdit_, contactEdit_);
    setTabOrder(contactEdit_, confirmButton_);
    setTabOrder(confirmButton_, cancelButton_);

    connect(confirmButton_, &QPushButton::clicked, this, &SiteSettingsDialog::onConfirmClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    Connection &connection = database_.connection();
    editable_ = sitesettings::present(connection);
    const sitesettings::Settings stored = sitesettings::read(connection);
    productPageEdit_->setText(stored.productPage);
    contactEdit_->setText(stored.contactLine);
    if (!editable_) {
        const QString why = sitesettings::absentText(connection);
        for (QWidget *widget :
             std::initializer_list<QWidget *>{productPageEdit_, contactEdit_, confirmButton_}) {
            widget->setEnabled(false);
            widget->setToolTip(why);
        }
        // Nothing to confirm: Enter closes it as Esc does.
        confirmButton_->setDefault(false);
        cancelButton_->setDefault(true);
        cancelButton_->setFocus();
    }
}

void SiteSettingsDialog::onConfirmClicked() {
    if (!editable_)
        return;
    const sitesettings::Settings typed{productPageEdit_->text(), contactEdit_->text()};
    // The edit whose value is refused gets the cursor back, its text selected for retyping.
    const std::pair<QString, QLineEdit *> problems[] = {
        {sitesettings::productPageProblem(typed.productPage), productPageEdit_},
        {sitesettings::contactLineProblem(typed.contactLine), contactEdit_},
    };
    for (const auto &[problem, edit] : problems) {
        if (problem.isEmpty())
            continue;
        dialogs_.messageBox(problem, QStringLiteral("错误"), MessageStyle::Error);
        edit->setFocus();
        edit->selectAll();
        return;
    }
    if (runGuarded(dialogs_, MessageStyle::Error,
                   [&] { sitesettings::store(database_.transaction(), typed); }))
        accept();
}
