#include "app/startup.h"

#include <QDir>

#include "app/datamodule.h"

QString databasePath() {
    return QDir::toNativeSeparators(QDir::currentPath() + QDir::separator() +
                                    QStringLiteral("database.db"));
}

void connectDatabase(TDataModule1 &dataModule, const QString &path) {
    dataModule.SQLite3Connection1.setDatabaseName(path);
    dataModule.SQLite3Connection1.open();
    dataModule.SQLTransaction1.start();
}
