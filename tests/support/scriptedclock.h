#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/monotonicclock.h"

// Time a test scripts: it stands still until the test advances it, and an advance wakes
// whoever sleeps on it at once.
class ScriptedClock : public MonotonicClock {
public:
    qint64 nowMs() const override {
        const std::lock_guard lock(mutex_);
        ++reads_;
        return nowMs_;
    }
    // Bytes on a port wake nobody when the clock moves: a waiter looks again at once.
    int realWaitMs(int ms) const override { return std::min(ms, 2); }
    void sleepUntil(qint64 untilMs, int maxRealMs) const override {
        std::unique_lock lock(mutex_);
        advanced_.wait_for(lock, std::chrono::milliseconds(maxRealMs),
                           [&] { return nowMs_ >= untilMs; });
    }
    // How often the clock was read: a test waits on it for the reader to have seen an advance.
    qint64 reads() const {
        const std::lock_guard lock(mutex_);
        return reads_;
    }
    void advance(qint64 ms) {
        {
            const std::lock_guard lock(mutex_);
            nowMs_ += ms;
        }
        advanced_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable advanced_;
    qint64 nowMs_ = 0;
    mutable qint64 reads_ = 0;
};
