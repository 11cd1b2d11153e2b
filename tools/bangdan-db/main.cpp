// bangdan-db create DIR [--password TEXT]: makes DIR/database.db for a new site.
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include "common/error.h"
#include "core/schema.h"

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr);
    QTextStream out(stdout);
    const auto usage = [&] {
        err << "usage: bangdan-db create DIR [--password TEXT]\n";
        return 2;
    };
    if (args.size() < 2 || args[0] != QLatin1String("create"))
        return usage();
    QString password;
    if (args.size() == 4 && args[2] == QLatin1String("--password"))
        password = args[3];
    else if (args.size() != 2)
        return usage();

    const QDir dir(args[1]);
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        err << "cannot make folder " << dir.path() << "\n";
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("database.db"));
    try {
        createDatabase(path, password);
    } catch (const Error &error) {
        err << error.text() << "\n";
        return 1;
    }
    out << path << "\n";
    return 0;
}
