#pragma once

#include <QString>

// Files installed with the program under <prefix>/share, found relative to the program's own
// folder (<prefix>/bin), so that an installed program and one run from the build's bin/ folder
// (which has the same layout beside it) find them alike.

// The file name of the ticket template, opened in the current directory and copied into a new
// register's folder.
inline const QString TemplateFileName = QStringLiteral("bangdanprint.bin");

// The shipped ticket template, "share/bangdan/bangdanprint.bin".
QString shippedTemplatePath();

// The operator's guide, "share/doc/bangdan/使用说明.md"; its pictures are in "images/" beside it.
QString shippedGuidePath();
