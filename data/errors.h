#pragma once

#include <QString>

#include "common/error.h"

// An error of the SQLite engine or of the data-access layer. The text is the engine's own,
// after a word of what to do where the operator can act; the codes tell the cause to code that
// must act on it ("database is locked" from a constraint failure) without reading the text.
class DatabaseError : public Error {
public:
    explicit DatabaseError(QString text, int extendedCode = 0)
        : Error(std::move(text)), extendedCode_(extendedCode) {}
    // The engine's primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...); 0 for an error of
    // the data-access layer itself.
    int resultCode() const noexcept { return extendedCode_ & 0xff; }
    // The engine's extended result code (SQLITE_BUSY_SNAPSHOT, SQLITE_CONSTRAINT_PRIMARYKEY, ...).
    int extendedCode() const noexcept { return extendedCode_; }

private:
    int extendedCode_ = 0;
};
