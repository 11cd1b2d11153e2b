#pragma once

#include <QString>
#include <QUrl>

// An address that may be given to the browser: an absolute http:// or https:// address with a
// host, written out whole (no spaces, no control or invisible characters). Anything else (a
// file, a script, a bare word, a command) gives an invalid QUrl. The address a site stores is
// checked by this when it is stored and again before the browser gets it.
inline QUrl webPageUrl(const QString &address) {
    // Typed as a whole address: "www.example.cn" or "http:page" is no web page's address, and
    // the desktop would hand either to whatever program it pleases.
    if (!address.startsWith(u"http://", Qt::CaseInsensitive) &&
        !address.startsWith(u"https://", Qt::CaseInsensitive))
        return {};
    // What the browser reads must be what was checked here: a space, a line break or an
    // invisible character could make it read another address.
    for (const QChar c : address) {
        if (c.isSpace() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            return {};
    }
    // Strict: a stray "%" or a bad port is refused rather than mended into another address.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return {};
    return url;
}
