#pragma once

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

// Opens SiteSettings::ProductPageUrl.
void openProductPage(Browser &browser);
