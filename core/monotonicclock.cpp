#include "core/monotonicclock.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace {

class SystemMonotonicClock : public MonotonicClock {
public:
    SystemMonotonicClock() { started_.start(); }

    qint64 nowMs() const override { return started_.elapsed(); }
    void sleepUntil(qint64 untilMs, int maxRealMs) const override {
        const qint64 waitMs = std::min<qint64>(untilMs - nowMs(), maxRealMs);
        if (waitMs > 0)
            QThread::msleep(static_cast<unsigned long>(waitMs));
    }

private:
    QElapsedTimer started_;
};

}  // namespace

const MonotonicClock &MonotonicClock::system() {
    static const SystemMonotonicClock clock;
    return clock;
}
