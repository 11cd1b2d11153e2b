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

// A text that cannot be read as the number a field or a conversion needs.
class ConversionError : public Error {
public:
    using Error::Error;
};
