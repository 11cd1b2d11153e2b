#pragma once

#include <QString>

#include "common/error.h"

// A file the program cannot start with: a station file that names no server or station, or
// one that holds a password, or a server that refuses this station. The text is for the
// operator.
class StationError : public Error {
public:
    using Error::Error;
};

// Where the program keeps its register: the file "database.db" of this PC, or a server that a
// site's stations share, under the name of this station.
struct RegisterLocation {
    QString databaseName;  // a file path, or a "postgresql://" URI
    QString station;       // empty for a file
};

// The system's station file of an installed program.
inline const QString systemStationFile = QStringLiteral("/etc/bangdan/station.conf");

// The most characters of a station's name: the server's column (tongxun.站名) holds no more.
inline constexpr int stationNameLimit = 30;

// The station file a site's stations read the server to connect to from: "station.conf" in
// the program's own folder when it is there (so a portable install is not changed by a file
// of the system), else `systemFile` when that is there; the one beside the program when
// neither is.
QString stationFilePath(const QString &programFolder, const QString &systemFile);
// The same for this program's own folder and systemStationFile.
QString stationFilePath();

// The station file's server and station; the database file `databaseFile` when there is no
// station file. A station file is UTF-8 text with one setting a line ("#" starts a comment):
//
//     server = postgresql://db.example.com/bangdan?sslmode=verify-full&user=lane1
//     station = 入口磅
//
// The server is a "postgresql://" URI; over the network it must ask for the server's
// certificate to be checked (sslmode=verify-full), only a Unix socket (a host that is a folder)
// may go without. The file never holds a password: the station signs in with libpq's password
// file or a client certificate, and a file with a password in it is refused. Throws
// StationError with the reason (never the password itself); also for a file that is not a
// regular one (after symbolic links) of at most 1 MB, and a station name longer than
// stationNameLimit characters.
RegisterLocation registerLocation(const QString &stationFile, const QString &databaseFile);
