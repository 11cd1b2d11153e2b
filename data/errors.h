#pragma once

#include <QString>
#include <exception>
#include <string>

// Base of every error the program raises on purpose. The text is what the operator sees.
class Error : public std::exception {
public:
    explicit Error(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}
    const QString &text() const noexcept { return text_; }
    const char *what() const noexcept override { return utf8_.c_str(); }

private:
    QString text_;
    std::string utf8_;
};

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

// A text that cannot be read as the number a field or a conversion needs.
class ConversionError : public Error {
public:
    using Error::Error;
};
