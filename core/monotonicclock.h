#pragma once

#include <QtGlobal>

// The time the scale reader judges by: milliseconds on a clock that only ever moves forward,
// from an arbitrary start. The reader's stamps, its passes, the link's silence and the motion
// detector's window all come from one, so that a test can run the reader on time it scripts.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;

    virtual qint64 nowMs() const = 0;
    // The real time a wait of `ms` on this clock may take before the waiter looks at the clock
    // again: all of it on the machine's own clock.
    virtual int realWaitMs(int ms) const { return ms; }
    // Waits until the clock reads `untilMs`, or at most `maxRealMs` of real time, so that the
    // caller looks at its stop flag again soon whatever the clock does.
    virtual void sleepUntil(qint64 untilMs, int maxRealMs) const = 0;

    // The machine's own steady clock, shared by every reader that is given no other.
    static const MonotonicClock &system();
};
