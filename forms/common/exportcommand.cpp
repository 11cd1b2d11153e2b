/*
 * Runs one export from start to finish: it settles the target and its file type, writes the rows
 * under a progress dialog and reports the outcome. The callback given to exportTable links writer
 * and dialog: it moves the bar and carries a cancel back as false.
 */
#include "forms/common/exportcommand.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <optional>

#include "core/dialogs.h"
#include "core/export/filechooser.h"
#include "core/guarded.h"

void exportWithProgress(QWidget *parent, Dialogs &dialogs, FileChooser &files,
                        const QString &suggestedName, const QStringList &titles,
                        const std::vector<ColumnKind> &kinds, const RowSource &rows) {
    const std::optional<QString> chosen =
        files.saveFileName(QStringLiteral("导出Excel"), suggestedName,
                           QStringLiteral("Excel 文件 (*.xlsx);;CSV 文件 (*.csv)"));
    if (!chosen)
        return;
    QString path = *chosen;
    // The suffix is compared in lower case, so "a.XLSX" stays as it is, while "a.xls" becomes
    // "a.xls.xlsx".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QStringLiteral("xlsx") && suffix != QStringLiteral("csv"))
        path += QStringLiteral(".xlsx");

    // Shown only when the export takes a while; a few rows are written before it would appear.
    QProgressDialog progress(QStringLiteral("正在导出……"), QStringLiteral("取消"), 0, 1000, parent);
    progress.setWindowTitle(QStringLiteral("导出Excel"));
    // Being modal makes setValue process events, which is how a press of the cancel button gets
    // noticed during the write.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    bool written = false;
    ExportNotes notes;
    const bool done = runGuarded(dialogs, MessageStyle::Error, [&] {
        written = exportTable(
            path, exportFormatOf(path), titles, kinds, rows,
            [&progress](qint64 count, qint64 total) {
                // Scales to the dialog's 0 to 1000: row 250 of 2000 gives 125. A total of 0 fills
                // the bar and avoids a division by zero.
                progress.setValue(total ? int(count * 1000 / total) : 1000);
                return !progress.wasCanceled();
            },
            &notes);
    });
    // Takes the dialog down, or stops it from still appearing, before a message is shown.
    progress.reset();
    if (!done || !written)
        return;
    const QString message = exportSummary(path, notes);
    if (notes.cutRows.isEmpty())
        dialogs.showMessage(message);
    else
        dialogs.messageBox(message, QStringLiteral("提示"), MessageStyle::Warning);
}
