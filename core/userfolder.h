#pragma once

#include <QString>

class Dialogs;

// The folder of this user's register when the program is started from the desktop menu:
// "bangdan" in the user's data folder ($XDG_DATA_HOME, by default ~/.local/share).
QString userFolderPath();

// Started from the desktop menu: makes the user's folder the working folder, as a folder with
// "database.db" is when the program is started there from a terminal. With no register there
// (no "database.db", and no station file naming a server) it says so and offers to make one:
// the operator's password is asked twice (it may be left empty) and the shipped ticket
// template is copied beside the new file. Returns false when the operator declines; nothing is
// made then. Throws Error when the folder or the register cannot be made.
bool enterUserFolder(Dialogs &dialogs, const QString &stationFile);
