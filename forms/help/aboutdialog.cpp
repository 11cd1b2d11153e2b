#include "forms/help/aboutdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/error.h"
#include "common/softwareid.h"
#include "core/database.h"
#include "core/record/chainhead.h"
#include "core/site/serveruri.h"
#include "core/softwarecheck.h"
#include "data/engine.h"

namespace {

// The register as the operator knows it: its file, or the server and this station's name. A
// server's address is shown without any secret a hand-written one might carry.
QString locationText(Database &database) {
    const QString name = database.connection().databaseName();
    if (!isServerDatabase(name))
        return QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath());
    const QString server =
        inspectServerUri(name).hasPassword
            ? QUrl(name).toDisplayString(QUrl::RemovePassword | QUrl::RemoveQuery)
            : name;
    return QStringLiteral("服务器 %1，磅站 %2").arg(server, database.station());
}

QString checksumText() {
    try {
        return softwarecheck::executableChecksum();
    } catch (const Error &error) {
        return QStringLiteral("无法计算：%1").arg(error.text());
    }
}

QString headText(Database &database) {
    try {
        const ChainHead head = chainhead::read(database.transaction());
        return head.isEmpty() ? QStringLiteral("尚无记录") : head.text();
    } catch (const Error &error) {
        return QStringLiteral("无法读取：%1").arg(error.text());
    }
}

}  // namespace

AboutDialog::AboutDialog(Database &database, QWidget *parent)
    : QDialog(parent), form_(new QFormLayout) {
    setWindowTitle(QStringLiteral("关于"));
    addRow("NameText", QStringLiteral("软件名称"), softwareid::name());
    addRow("VersionText", QStringLiteral("版本"), softwareid::version());
    addRow("BuildText", QStringLiteral("构建"), softwareid::build());
    addRow("ChecksumText", QStringLiteral("程序校验码（SHA-256）"), checksumText());
    addRow("LocationText", QStringLiteral("数据库"), locationText(database));
    addRow("HeadText", QStringLiteral("记录链头"), headText(database));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("CloseButton"));
    // Enter closes the dialog wherever the focus is, as Esc does.
    close->setDefault(true);
    QPushButton *copy = buttons->addButton(QStringLiteral("复制"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("CopyButton"));
    copy->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(text()); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addWidget(buttons);
}

void AboutDialog::addRow(const char *name, const QString &label, const QString &value) {
    auto *field = new QLabel(value, this);
    field->setObjectName(QString::fromLatin1(name));
    field->setTextFormat(Qt::PlainText);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form_->addRow(label + QStringLiteral("："), field);
}

QString AboutDialog::text() const {
    QStringList lines;
    for (int row = 0; row < form_->rowCount(); ++row) {
        const auto *label =
            qobject_cast<QLabel *>(form_->itemAt(row, QFormLayout::LabelRole)->widget());
        const auto *field =
            qobject_cast<QLabel *>(form_->itemAt(row, QFormLayout::FieldRole)->widget());
        lines << label->text() + field->text();
    }
    return lines.join(u'\n') + u'\n';
}
