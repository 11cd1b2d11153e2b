#include "core/site/serveruri.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace {

QString decoded(const QString &text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

}  // namespace

bool namesASecret(QString key) {
    for (int round = 0; round < 4; ++round) {
        const QString again = decoded(key);
        if (again == key)
            break;
        key = again;
    }
    key = key.trimmed().toLower();
    return key.contains(QLatin1String("password")) || key.contains(QStringLiteral("口令")) ||
           key.contains(QStringLiteral("密码"));
}

ServerUri inspectServerUri(const QString &uri) {
    ServerUri result;
    const qsizetype schemeEnd = uri.indexOf(QLatin1String("://")) + 3;
    qsizetype authorityEnd = uri.size();
    for (const QChar end : {u'/', u'?'}) {
        const qsizetype at = uri.indexOf(end, schemeEnd);
        if (at >= 0)
            authorityEnd = std::min(authorityEnd, at);
    }
    QString hosts = uri.mid(schemeEnd, authorityEnd - schemeEnd);
    const qsizetype at = hosts.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = hosts.left(at);
        const qsizetype colon = userInfo.indexOf(u':');
        result.hasPassword = colon >= 0 && colon + 1 < userInfo.size();
        hosts = hosts.mid(at + 1);
    }
    QStringList hostNames;
    for (const QString &host : hosts.split(u',', Qt::SkipEmptyParts)) {
        // "[::1]:5432", "name:5432", "%2Fvar%2Frun%2Fpostgresql"
        QString name = host.startsWith(u'[') ? host.section(u']', 0, 0) : host.section(u':', 0, 0);
        if (!name.isEmpty())
            hostNames << decoded(name);
    }
    const qsizetype query = uri.indexOf(u'?', schemeEnd);
    if (query >= 0) {
        for (const QString &item : uri.mid(query + 1).split(u'&', Qt::SkipEmptyParts)) {
            const QString key = decoded(item.section(u'=', 0, 0)).trimmed().toLower();
            const QString value = decoded(item.section(u'=', 1));
            if (namesASecret(item.section(u'=', 0, 0)))
                result.hasPassword = true;
            else if (key == QLatin1String("sslmode"))
                result.sslMode = value.trimmed();
            else if (key == QLatin1String("host"))
                hostNames = value.split(u',', Qt::SkipEmptyParts);
            else if (key == QLatin1String("hostaddr"))
                result.overNetwork = true;
        }
    }
    // A host that is a folder names a socket in it.
    for (const QString &host : hostNames) {
        result.hasHost = result.hasHost || !host.trimmed().isEmpty();
        result.overNetwork = result.overNetwork || !host.trimmed().startsWith(u'/');
    }
    return result;
}
