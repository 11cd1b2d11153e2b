/*
 * Passes web addresses to the desktop's URL handler and ignores whether that worked.
 */
#include "reports/browser.h"

#include <QDesktopServices>

#include "reports/sitesettings.h"

void DesktopBrowser::open(const QUrl &url) {
    QDesktopServices::openUrl(url);
}

void openProductPage(Browser &browser) {
    browser.open(QUrl(SiteSettings::ProductPageUrl));
}
