#include "forms/register/datacommands.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QSettings>
#include <QStatusBar>

#include "core/backup/backup.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/export/filechooser.h"
#include "core/guarded.h"
#include "core/record/chain.h"
#include "core/record/recordcheckjob.h"
#include "core/record/ticketrecord.h"
#include "core/register/registerrestore.h"
#include "core/register/ticketexport.h"
#include "core/register/ticketregister.h"
#include "core/register/weighlog.h"
#include "forms/common/exportcommand.h"
#include "forms/register/commandhost.h"
#include "forms/register/weighlogdialog.h"
#include "forms/stats/statswindow.h"

namespace {

const QString databaseFilter = QStringLiteral("数据库文件 (*.db);;所有文件 (*)");

// The head the last check found clean, per register, in the user's settings: the register's
// name (a file's path or a server's address, which holds no password) as a key of its own.
QString verifiedHeadKey(const QString &databaseName) {
    return QStringLiteral("recordcheck/") +
           QString::fromLatin1(databaseName.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                              QByteArray::OmitTrailingEquals));
}

ChainHead storedVerifiedHead(const QString &databaseName) {
    ChainHead head;
    const QString text = QSettings().value(verifiedHeadKey(databaseName)).toString();
    if (!recordformat::readHeadText(text, &head.sequence, &head.hash))
        return {};
    return head;
}

void storeVerifiedHead(const QString &databaseName, const ChainHead &head) {
    QSettings().setValue(verifiedHeadKey(databaseName), head.text());
}

}  // namespace

DataCommands::DataCommands(CommandHost &host, QObject *parent) : QObject(parent), host_(host) {
    QMenu &ticketMenu = host_.menu("TicketMenu");
    ticketMenu.addSeparator();
    host_.addCommand(&ticketMenu, "ExportAction", QStringLiteral("导出Excel"),
                     [this] { onExportClicked(); });
    QMenu &dataMenu = host_.menu("DataMenu");
    host_.addCommand(&dataMenu, "BackupAction", QStringLiteral("备份数据"),
                     [this] { onBackupClicked(); });
    host_.addCommand(&dataMenu, "RestoreAction", QStringLiteral("恢复数据"),
                     [this] { onRestoreClicked(); });
    host_.addCommand(&dataMenu, "WeighLogAction", QStringLiteral("过磅记录"),
                     [this] { onWeighLogClicked(); });
    host_.addCommand(&dataMenu, "VerifyRecordAction", QStringLiteral("校验记录"),
                     [this] { onVerifyClicked(); });
    host_.addCommand(&dataMenu, "VerifyTicketAction", QStringLiteral("验证磅单"),
                     [this] { onVerifyTicketClicked(); });
    host_.addCommand(nullptr, "StatsAction", QStringLiteral("统计(&T)"),
                     [this] { onStatsClicked(); });
    recordLabel_ = new QLabel(&host_.statusBar());
    recordLabel_->setObjectName(QStringLiteral("RecordCheckLabel"));
    recordLabel_->setStyleSheet(QStringLiteral("color: red"));
    recordLabel_->hide();
    // Beside the totals, where no passing message covers it.
    host_.statusBar().insertPermanentWidget(0, recordLabel_);
}

// The check is stopped at its next step and waited for.
DataCommands::~DataCommands() = default;

void DataCommands::startRecordCheck() {
    const QString name = host_.database().connection().databaseName();
    // A child of the window, where whoever looks for it finds it; the commands end it first.
    // A station on a server also holds the server to the newest head it wrote itself.
    const ChainHead stationHead =
        host_.database().station().isEmpty() ? ChainHead() : chain::readHeadFile();
    recordCheck_ = std::make_unique<RecordCheckJob>(name, storedVerifiedHead(name), stationHead,
                                                    &host_.window());
    connect(recordCheck_.get(), &RecordCheckJob::finished, this,
            &DataCommands::onRecordCheckFinished);
    recordCheck_->start();
}

void DataCommands::onRecordCheckFinished() {
    const verifier::Report &report = recordCheck_->report();
    if (recordCheck_->failure().isEmpty() && report.clean())
        storeVerifiedHead(host_.database().connection().databaseName(), report.head);
    showFindings(report, recordCheck_->failure());
}

void DataCommands::showFindings(const verifier::Report &report, const QString &failure) {
    lastReport_ = report;
    if (!failure.isEmpty()) {
        recordLabel_->setText(QStringLiteral("记录无法校验：%1").arg(failure));
    } else if (report.cancelled || report.clean()) {
        recordLabel_->clear();
        recordLabel_->hide();
        return;
    } else {
        recordLabel_->setText(
            QStringLiteral("记录校验发现 %1 处本程序之外的改动（数据 → 校验记录，过磅记录）")
                .arg(report.findings.size()));
    }
    recordLabel_->setToolTip(verifier::reportText(report));
    recordLabel_->show();
}

void DataCommands::onVerifyClicked() {
    const QString name = host_.database().connection().databaseName();
    QProgressDialog progress(QStringLiteral("正在校验记录……"), QStringLiteral("取消"), 0, 1000,
                             &host_.window());
    progress.setWindowTitle(QStringLiteral("校验记录"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    verifier::Options options;
    options.progress = [&progress](qint64 done, qint64 total) {
        progress.setValue(total > 0 ? int(done * 1000 / total) : 0);
        return !progress.wasCanceled();
    };
    verifier::Report report;
    if (!runGuarded(host_.dialogs(), MessageStyle::Error,
                    [&] { report = verifier::verify(name, options); }))
        return;
    progress.reset();
    if (report.cancelled)
        return;
    if (report.clean())
        storeVerifiedHead(name, report.head);
    showFindings(report);
    if (report.clean())
        host_.dialogs().showMessage(verifier::reportText(report));
    else
        host_.dialogs().messageBox(verifier::reportText(report), QStringLiteral("校验记录"),
                                   MessageStyle::Warning);
}

void DataCommands::onVerifyTicketClicked() {
    // A scanner types the code's text like a keyboard and ends it with Enter.
    const std::optional<QString> text = host_.dialogs().inputBox(
        QStringLiteral("验证磅单"), QStringLiteral("请用扫码枪扫描磅单上的二维码："), QString());
    if (!text || text->trimmed().isEmpty())
        return;
    verifier::TicketCheck check;
    if (!runGuarded(host_.dialogs(), MessageStyle::Error, [&] {
            check = verifier::verifyTicket(host_.database().connection().databaseName(), *text);
        }))
        return;
    if (check.matches)
        host_.dialogs().showMessage(
            QStringLiteral("相符：数据库中的磅单与票面一致，打印以后没有改动"));
    else
        host_.dialogs().messageBox(QStringLiteral("不符：\n") + check.differences.join(u'\n'),
                                   QStringLiteral("验证磅单"), MessageStyle::Warning);
}

StatsWindow *DataCommands::statsWindow() const {
    return statsWindow_;
}

void DataCommands::onExportClicked() {
    Query &tickets = host_.tickets();
    if (!tickets.isActive())
        return;
    const TicketListExport list(tickets, &host_.ticketRegister().origins());
    const QString suggested = QStringLiteral("磅单_%1.xlsx")
                                  .arg(host_.clock().now().toString(QStringLiteral("yyyyMMdd")));
    exportWithProgress(&host_.window(), host_.dialogs(), host_.files(), suggested, list.titles(),
                       list.kinds(), list);
}

void DataCommands::onStatsClicked() {
    if (!statsWindow_) {
        Database &database = host_.database();
        // Qt's file dialogs open over the statistics window itself, which stays on top after.
        statsWindow_ = host_.asksWithFileDialogs()
                           ? new StatsWindow(database.connection(), host_.dialogs(), host_.clock(),
                                             &host_.window())
                           : new StatsWindow(database.connection(), host_.dialogs(), host_.files(),
                                             host_.clock(), &host_.window());
        statsWindow_->setObjectName(QStringLiteral("StatsWindow"));
        statsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    statsWindow_->show();
    statsWindow_->raise();
    statsWindow_->activateWindow();
}

void DataCommands::onBackupClicked() {
    TicketRegister &ticketRegister = host_.ticketRegister();
    Dialogs &dialogs = host_.dialogs();
    const QString path = host_.database().connection().databaseName();
    const std::optional<QString> target = host_.files().saveFileName(
        QStringLiteral("备份数据"), defaultBackupPath(path, ticketRegister.clock().now()),
        databaseFilter);
    if (!target)
        return;
    // Edits not applied yet are not in the database at all; applied but uncommitted ones stay
    // out of the copy too.
    const bool unsaved = ticketRegister.hasUnsavedWork();
    BackupResult result;
    if (!runGuarded(dialogs, MessageStyle::Error,
                    [&] { result = backupDatabase(host_.database().transaction(), *target); }))
        return;
    const QString done =
        QStringLiteral("数据已备份到“%1”。").arg(QDir::toNativeSeparators(result.path));
    if (unsaved || result.uncommittedChanges)
        dialogs.messageBox(done + QStringLiteral("\n还没有保存的磅单修改不在这份备份中；"
                                                 "保存以后请再备份一次。"),
                           QStringLiteral("提示"), MessageStyle::Warning);
    else
        dialogs.showMessage(done);
}

void DataCommands::onRestoreClicked() {
    TicketRegister &ticketRegister = host_.ticketRegister();
    Dialogs &dialogs = host_.dialogs();
    const QString path = host_.database().connection().databaseName();
    const std::optional<QString> file = host_.files().openFileName(
        QStringLiteral("恢复数据"),
        QFileInfo(defaultBackupPath(path, ticketRegister.clock().now())).path(), databaseFilter);
    if (!file)
        return;
    std::optional<BackupCheck> check;
    {
        // A large backup takes a while to check; the operator may stop it.
        QProgressDialog progress(QStringLiteral("正在检查备份……"), QStringLiteral("取消"), 0, 0,
                                 &host_.window());
        progress.setWindowTitle(QStringLiteral("恢复数据"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        const bool checked = runGuarded(dialogs, MessageStyle::Error, [&] {
            check = checkForRestore(*file, [&progress] {
                progress.setValue(0);
                return !progress.wasCanceled();
            });
        });
        if (!checked || !check)
            return;
    }
    if (!ticketRegister.mayCloseList())
        return;
    QString question = QStringLiteral("用备份“%1”替换当前的数据库吗？\n备份中有 %2 张磅单")
                           .arg(QDir::toNativeSeparators(*file))
                           .arg(check->ticketCount);
    if (check->newestDate.isValid())
        question += QStringLiteral("，最新一张是 %1 的磅单")
                        .arg(check->newestDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    question += QStringLiteral("。\n当前的数据库会先另存一份到 backup 文件夹。");
    if (dialogs.messageBox(question, QStringLiteral("提示"), MessageStyle::Question) != Answer::Yes)
        return;

    RestoreResult result;
    const bool restored = runGuarded(dialogs, MessageStyle::Error, [&] {
        result = restoreRegister(ticketRegister, *file, *check);
    });
    Q_EMIT restoreEnded();
    if (restored)
        dialogs.showMessage(QStringLiteral("数据已恢复：%1 张磅单。恢复前的数据库另存为“%2”。")
                                .arg(result.restored.ticketCount)
                                .arg(QDir::toNativeSeparators(result.previousCopy)));
}

void DataCommands::onWeighLogClicked() {
    Query &tickets = host_.tickets();
    if (!tickets.isActive() || tickets.isEmpty()) {
        host_.dialogs().messageBox(QStringLiteral("请先选中一张磅单"), QStringLiteral("提示"),
                                   MessageStyle::Warning);
        return;
    }
    const QString ticket = tickets.value(column::Number).asText();
    QStringList findings;
    for (const verifier::Finding &finding : lastReport_.ofTicket(ticket))
        findings << finding.text;
    WeighLogDialog dialog(ticket, weighlog::read(host_.database().transaction(), ticket),
                          ticketrecord::read(host_.database().transaction(), ticket), findings,
                          &host_.window());
    dialog.exec();
}
