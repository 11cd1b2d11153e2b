#pragma once

class QCoreApplication;

// Loads Qt's own Chinese texts (qt_zh_CN, qtbase_zh_CN from Qt's translations folder) into the
// application, so that the standard file, print and message dialogs and the buttons Qt names
// itself speak Chinese like the rest of the program. Call before the first window is made.
// Returns false when the translations are not installed; the dialogs then stay in English.
bool installQtChineseTranslations(QCoreApplication &application);
