#pragma once

#include <QDateTime>

#include "core/monotonicclock.h"

// The one source of the current local time, and of the steady time the scale is read by.
// Tests set it to a fixed moment, and may script the steady time.
class Clock {
public:
    QDateTime now() const { return fixed_.isValid() ? fixed_ : QDateTime::currentDateTime(); }
    // The current time moved by `correctionMs` (another clock's lead over this one's); a fixed
    // moment stays as it is.
    QDateTime now(qint64 correctionMs) const {
        return fixed_.isValid() ? fixed_ : QDateTime::currentDateTime().addMSecs(correctionMs);
    }
    void setFixed(const QDateTime &moment) { fixed_ = moment; }

    // The time the scale is read by: the machine's steady clock unless a test scripts one.
    const MonotonicClock &steady() const { return steady_ ? *steady_ : MonotonicClock::system(); }
    void setSteady(const MonotonicClock &clock) { steady_ = &clock; }

private:
    QDateTime fixed_;
    const MonotonicClock *steady_ = nullptr;
};
