#pragma once

#include <QString>
#include <QUrl>

// Opens web pages. The program uses the desktop's default browser; tests put their own in.
class Browser {
public:
    virtual ~Browser() = default;
    // Whether a browser started is not reported: callers go on either way.
    virtual void open(const QUrl &url) = 0;
};

class DesktopBrowser : public Browser {
public:
    void open(const QUrl &url) override;
};

// Opens the site's product page, as the print command does. A site that sets none (an empty
// address), or an address webPageUrl (common/weburl.h) does not take, opens no browser at all.
void openProductPage(Browser &browser, const QString &address);
