#pragma once

#include <QString>

#include "common/error.h"

// An error of the SQLite engine or of the data-access layer. The text is the engine's own,
// after a word of what to do where the operator can act; the code is the engine's extended
// result code, 0 for an error of the data-access layer itself.
class DatabaseError : public Error {
public:
    explicit DatabaseError(QString text, int code = 0) : Error(std::move(text)), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_ = 0;
};
