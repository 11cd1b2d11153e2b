#pragma once

#include <QDateTime>

// The one source of the current local time. Tests set it to a fixed moment.
class Clock {
public:
    QDateTime now() const { return fixed_.isValid() ? fixed_ : QDateTime::currentDateTime(); }
    // The current time moved by `correctionMs` (another clock's lead over this one's); a fixed
    // moment stays as it is.
    QDateTime now(qint64 correctionMs) const {
        return fixed_.isValid() ? fixed_ : QDateTime::currentDateTime().addMSecs(correctionMs);
    }
    void setFixed(const QDateTime &moment) { fixed_ = moment; }

private:
    QDateTime fixed_;
};
