#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <optional>

#include "core/scale/framedecoder.h"

// What the reader knows about the scale after a pass, handed to the weighing dialog on the UI
// thread.
struct ScaleState {
    enum class Link {
        Connected,   // checked frames arrive, or the port opened less than 1.5 s ago
        NoData,      // no checked frame for 1.5 s: indicator off, cable pulled
        CannotOpen,  // the port cannot be opened (reason says why)
    };

    // The link counts as silent this long after the last checked frame.
    static constexpr qint64 silentAfterMs = 1500;
    // The reader hands on what it knows this often; a reading older than that is no live
    // weight.
    static constexpr qint64 passMs = 500;

    Link link = Link::Connected;
    QString portName;
    QString reason;
    // The display's text; empty until the first reading.
    QString text;
    // The text as a number, while it is a weight (no overload, no refused unit).
    Weight weight;
    // The text is a counted weight that arrived within the last pass interval.
    bool fresh = false;
    // The readings have settled (only meaningful while fresh): the indicator's own word where
    // its format carries one, and the motion detector's.
    bool stable = false;
    // The indicator says its load is beyond its range (the text is then no weight).
    bool overload = false;
    // The indicator shows a net weight, its own tare taken off (only while fresh).
    bool net = false;
    // The indicator sends its weight in this unit, which the register cannot take.
    QString refusedUnit;
    // Why the weight shown cannot go on a ticket (a negative reading, an overload); empty when
    // it can.
    QString refusal;
    // The reading was taken from bytes that no check covers (model code 1's bare offset rule).
    bool unchecked = false;
    // When the reading shown arrived, on the reader's steady clock.
    qint64 readingAtMs = 0;

    // How the weight is to be shown.
    enum class Tone {
        Live,     // a fresh weight the ticket can take
        Stale,    // no fresh weight: grey, never to be read as the load now
        Refused,  // fresh, but no weight for a ticket (negative, overload)
    };
    Tone tone() const;

    bool confirmable() const { return fresh && stable && refusal.isEmpty(); }
    // Beside the weight: "超载", or while fresh "稳定" or "动态"; empty otherwise.
    QString loadText() const;
    // The line under the weight: "已连接", "无数据" or "串口 X 无法打开：reason"; while the
    // indicator sends a unit the register cannot take, a message naming it; while the weight
    // is refused, the reason.
    QString statusText() const;

    bool operator==(const ScaleState &) const = default;
};

// Decides whether the load has settled: readings have come without a gap for at least 1.5 s,
// and those of the last 1.5 s, and in any case the last three, all lie within the tolerance
// of each other. A gap (no reading for a second) starts the count again.
class MotionDetector {
public:
    static constexpr double defaultToleranceKg = 20;  // a usual weighbridge division
    static constexpr qint64 windowMs = 1500;
    static constexpr qint64 maxGapMs = 1000;
    static constexpr std::size_t minReadings = 3;

    explicit MotionDetector(double toleranceKg = defaultToleranceKg) : tolerance_(toleranceKg) {}

    // A reading taken at `atMs` on a steady clock; readings come in time order.
    void add(double kilograms, qint64 atMs);
    void clear() { readings_.clear(); }
    bool isStable() const;

private:
    struct Sample {
        qint64 atMs;
        double kilograms;
    };
    std::deque<Sample> readings_;
    qint64 sinceMs_ = 0;  // the first reading after the last gap
    double tolerance_;
};

// Turns the readings of a line, as they arrive, into the weight to show and its state. A
// reading counts only when the line proves it: by the frame's own check, or else by the same
// reading in two frames in a row. Until then the last counted reading stays on show. Only
// counted readings reach the motion detector; the newest is the one shown. A check of a few
// bits can be passed by two flipped bits, so a settled weight also needs the last two counted
// readings to agree.
class ReadingJudge {
public:
    explicit ReadingJudge(double toleranceKg = MotionDetector::defaultToleranceKg)
        : motion_(toleranceKg) {}

    // A decoded reading, stamped with its arrival (Reading::atMs).
    void add(const weightframe::Reading &reading);
    // Forgets the line's past (the port was reopened or purged); the text shown stays.
    void restart();
    // The display's part of the state at `nowMs`: text, fresh, stable, overload, net, refused
    // unit, refusal, unchecked and the reading's time. The link's part is the reader's.
    ScaleState state(qint64 nowMs) const;

private:
    std::optional<weightframe::Reading> previous_;  // the last frame, counted or not
    std::optional<weightframe::Reading> shown_;     // the last counted reading
    bool shownTwice_ = false;                       // the counted one before it says the same
    MotionDetector motion_;
};
