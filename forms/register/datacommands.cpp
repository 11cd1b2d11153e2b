#include "forms/register/datacommands.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>

#include "core/backup/backup.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/export/filechooser.h"
#include "core/guarded.h"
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
    host_.addCommand(nullptr, "StatsAction", QStringLiteral("统计(&T)"),
                     [this] { onStatsClicked(); });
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
    WeighLogDialog dialog(ticket, weighlog::read(host_.database().transaction(), ticket),
                          &host_.window());
    dialog.exec();
}
