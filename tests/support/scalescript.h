#pragma once

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <chrono>
#include <thread>

#include "core/scale/scalereader.h"
#include "ptypair.h"
#include "scriptedclock.h"

// The indicator's bytes and the reader's time, both played by the test: what it writes is
// taken by the reader before the clock moves on, so that every reading is stamped at the
// moment the script says, and after every step the reader has looked at the clock, ended a
// pass that was due and handed on what it knew.
class ScaleScript {
public:
    explicit ScaleScript(ScriptedClock &clock) : clock_(clock) {}

    // The reader the script plays to, and the line to it; a new reader has taken nothing yet.
    void follow(const ScaleReader &reader, PtyPair &pty) {
        reader_ = &reader;
        pty_ = &pty;
        written_ = reader.bytesTaken();
    }
    // Writes `bytes` and waits until the reader has taken them.
    bool write(QByteArrayView bytes) {
        if (!pty_->write(bytes))
            return false;
        written_ += bytes.size();
        return waitFor([this] { return reader_->bytesTaken() >= written_; });
    }
    // Moves the clock on.
    bool advance(qint64 ms) {
        const qint64 before = clock_.reads();
        clock_.advance(ms);
        // Three looks: after its read, the pass's end and the next pass's start.
        const bool seen =
            waitFor([&] { return clock_.reads() >= before + 3 || !reader_->isRunning(); });
        QCoreApplication::processEvents();
        return seen;
    }
    // Takes `step` until `done`; false when it never comes.
    template <typename Done, typename Step>
    bool until(Done done, Step step) {
        const QDeadlineTimer deadline(4 * patienceMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            step();
        }
        return true;
    }
    // The line is silent until `done`.
    template <typename Done>
    bool silentUntil(Done done) {
        return until(done, [this] { advance(100); });
    }
    // The indicator sends `frames` in turn, ten a second, until `done`.
    template <typename Done>
    bool sendingUntil(const QList<QByteArray> &frames, Done done) {
        qsizetype next = 0;
        return until(done, [&] {
            write(frames[next++ % frames.size()]);
            advance(100);
        });
    }

private:
    // Generous: the machines that run the tests are loaded.
    static constexpr int patienceMs = 20000;

    template <typename Predicate>
    static bool waitFor(Predicate predicate) {
        const QDeadlineTimer deadline(patienceMs);
        while (!predicate()) {
            if (deadline.hasExpired())
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    ScriptedClock &clock_;
    const ScaleReader *reader_ = nullptr;
    PtyPair *pty_ = nullptr;
    qint64 written_ = 0;
};
