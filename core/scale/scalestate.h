#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>

// What the reader knows about the scale after a pass, handed to the weighing dialog on the UI
// thread.
struct ScaleState {
    enum class Link {
        Connected,   // checked frames arrive, or the port opened less than 1.5 s ago
        NoData,      // no checked frame for 1.5 s: indicator off, cable pulled
        CannotOpen,  // the port cannot be opened (reason says why)
    };

    // A weight stays fresh this long after the last checked frame.
    static constexpr qint64 freshForMs = 1500;

    Link link = Link::Connected;
    QString portName;
    QString reason;
    // The display's text; empty until the first reading.
    QString text;
    // The text is a weight from a checked frame of the last 1.5 s on an open port.
    bool fresh = false;
    // The readings have settled (only meaningful while fresh): the indicator's own word where
    // its format carries one, else the motion detector's.
    bool stable = false;
    // The indicator says its load is beyond its range (the text is then no weight).
    bool overload = false;
    // The indicator shows a net weight, its own tare taken off (only while fresh).
    bool net = false;
    // The indicator sends its weight in this unit, which the register cannot take.
    QString refusedUnit;

    bool confirmable() const { return fresh && stable; }
    // Beside the weight: "超载", or while fresh "稳定" or "动态"; empty otherwise.
    QString loadText() const;
    // The line under the weight: "已连接", "无数据" or "串口 X 无法打开：reason"; while the
    // indicator sends a unit the register cannot take, a message naming it.
    QString statusText() const;

    bool operator==(const ScaleState &) const = default;
};

// Decides whether the load has settled: the readings of the last 1.5 s, and in any case the
// last three, all lie within the tolerance of each other.
class MotionDetector {
public:
    static constexpr double defaultToleranceKg = 20;  // a usual weighbridge division
    static constexpr qint64 windowMs = 1500;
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
    double tolerance_;
};
