#pragma once

#include <QDateTime>

// The one source of the current local time. Tests set it to a fixed moment.
class Clock {
public:
    QDateTime now() const { return fixed_.isValid() ? fixed_ : QDateTime::currentDateTime(); }
    void setFixed(const QDateTime &moment) { fixed_ = moment; }
    void clearFixed() { fixed_ = {}; }

private:
    QDateTime fixed_;
};
