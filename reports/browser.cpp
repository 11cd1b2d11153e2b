#include "reports/browser.h"

#include <QDesktopServices>

#include "common/weburl.h"

void DesktopBrowser::open(const QUrl &url) {
    QDesktopServices::openUrl(url);
}

void openProductPage(Browser &browser, const QString &address) {
    const QUrl url = webPageUrl(address);
    if (url.isValid())
        browser.open(url);
}
