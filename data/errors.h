#pragma once

#include <QString>

#include "common/error.h"

// An error of a database engine (a SQLite file or a PostgreSQL server) or of the data-access
// layer. The text is the engine's own, after a word of what to do where the operator can act.
// The kind tells the cause to code that must act on it ("database is locked" from a duplicate
// key) without reading the text or knowing the engine: each engine maps its own codes onto it.
class DatabaseError : public Error {
public:
    enum class Kind {
        Other = 1,       // an error of the data layer itself, or none of those below
        Statement,       // the statement does not fit the database: a missing column, bad SQL
        NoSuchTable,     // a table the statement names is not there
        Busy,            // another program or station holds the database or the row
        LockTimeout,     // a row another station kept locked longer than this one waits
        Conflict,        // another station's save crossed this one's (a deadlock): try again
        Duplicate,       // a primary or unique key already stored
        Constraint,      // another rule of the database: a check, NOT NULL, a foreign key
        Refused,         // a trigger refused the change with a text written for the operator
        ReadOnly,        // the database may only be read: the file, or the sign-in's rights
        Permission,      // no right to reach the database at all
        Full,            // the disk (or the file's page limit) is full
        Io,              // reading or writing the file failed
        ConnectionLost,  // the server or the network dropped the connection
        CantOpen,        // the database could not be opened or connected to
        Corrupt,         // the file is damaged
        NotADatabase,    // the file is not a database
        Aborted,         // the engine gave the statement up
        Interrupted,     // stopped on the program's own request (a cancelled check)
        NoMemory,
        TooBig,    // a value beyond what the database stores
        Mismatch,  // a value of the wrong type for its column
        Range,     // a parameter number beyond the statement's
    };

    explicit DatabaseError(QString text, Kind kind = Kind::Other, int engineCode = 0)
        : Error(std::move(text)), kind_(kind), engineCode_(engineCode) {}

    Kind kind() const noexcept { return kind_; }
    // Another holds a lock this one needed: worth trying again later.
    bool isBusy() const noexcept { return kind_ == Kind::Busy || kind_ == Kind::LockTimeout; }
    // The engine's own code, for whoever looks into the failure (SQLite's extended result code;
    // the server's failures carry their kind); 0 for an error of the data layer itself.
    int engineCode() const noexcept { return engineCode_; }

private:
    Kind kind_ = Kind::Other;
    int engineCode_ = 0;
};
