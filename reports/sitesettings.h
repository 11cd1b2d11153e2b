#pragma once

#include <QString>

// Fixed settings of the program, changed only by rebuilding it.
namespace SiteSettings {
// Opened in the default browser by every print command.
inline const QString ProductPageUrl = QStringLiteral("https://example.com/bangdan");
// Shown at the bottom of the ticket preview.
inline const QString MaintenanceContact = QStringLiteral("技术支持：400-000-0000");
}  // namespace SiteSettings
