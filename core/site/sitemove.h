#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "common/error.h"
#include "core/site/serverschema.h"

// Moving a site's register from its SQLite file onto a PostgreSQL server, and back into a new
// file. Both directions copy every table the program has, check that every value reads back
// equal from where it went, and leave the target as it was when anything fails.
namespace sitemove {

struct TableCount {
    QString table;
    qint64 rows = 0;
};

// The stored rows the server would refuse (or could not give back equal), one line each, all
// of them found before anything is sent.
class RefusedRows : public Error {
public:
    explicit RefusedRows(QStringList rows)
        : Error(QStringLiteral("有 %1 处数据服务器不能保存，未迁移任何数据").arg(rows.size())),
          rows_(std::move(rows)) {}
    const QStringList &rows() const { return rows_; }

private:
    QStringList rows_;
};

// Makes the program's tables on the server (which must have none of them), copies every row
// of the file in one transaction and checks it, then commits. Throws RefusedRows, or Error.
std::vector<TableCount> migrate(const QString &sqliteFile, const QString &serverUri);

// Adds to a server that an older program's migrate made what this program needs there
// (serverschema::upgradeSteps), in one transaction; reports each step. Throws Error.
std::vector<serverschema::StepDone> upgradeServer(const QString &serverUri);

// Makes a new database file as the program makes one, fills it from the server and checks
// it. The site's template row of scale link settings goes into the file; the stations' own
// rows stay on the server. Refuses a file that exists; removes its own file when it fails.
std::vector<TableCount> exportToFile(const QString &serverUri, const QString &sqliteFile);

}  // namespace sitemove
