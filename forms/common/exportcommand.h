#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/export/tableexport.h"

class Dialogs;
class FileChooser;
class QWidget;

// "导出Excel": asks where to write the table (an .xlsx file, or a .csv one), writes it under a
// progress dialog the operator can cancel, and says where it went. A name without either
// suffix gets ".xlsx". Errors are shown under "错误".
void exportWithProgress(QWidget *parent, Dialogs &dialogs, FileChooser &files,
                        const QString &suggestedName, const QStringList &titles,
                        const std::vector<ColumnKind> &kinds, const RowSource &rows);
