#include "core/scale/scalestate.h"

#include <algorithm>

QString ScaleState::statusText() const {
    switch (link) {
        case Link::Connected:
            if (!refusedUnit.isEmpty())
                return QStringLiteral("仪表发送的单位 %1 不能使用：请把仪表设为公斤（kg）或吨（t）")
                    .arg(refusedUnit);
            if (!refusal.isEmpty())
                return QStringLiteral("已连接：") + refusal;
            return QStringLiteral("已连接");
        case Link::NoData:
            return QStringLiteral("无数据");
        case Link::CannotOpen:
            // Both values go in with one call, so a percent sign in the port name is not taken for
            // a placeholder.
            return QStringLiteral("串口 %1 无法打开：%2").arg(portName, reason);
    }
    return {};
}

ScaleState::Tone ScaleState::tone() const {
    // Overload is tested on its own because state() leaves fresh false for it: only a weight can
    // be fresh.
    if (overload || (fresh && !refusal.isEmpty()))
        return Tone::Refused;
    return fresh ? Tone::Live : Tone::Stale;
}

QString ScaleState::loadText() const {
    if (overload)
        return QStringLiteral("超载");
    if (!fresh)
        return {};
    return stable ? QStringLiteral("稳定") : QStringLiteral("动态");
}

void MotionDetector::add(double kilograms, qint64 atMs) {
    if (!readings_.empty() && atMs - readings_.back().atMs > maxGapMs)
        readings_.clear();
    // Kept apart from the samples: trimming drops the oldest ones, so the front no longer tells
    // how long readings have run.
    if (readings_.empty())
        sinceMs_ = atMs;
    readings_.push_back({atMs, kilograms});
    // Slow lines keep three samples beyond the window: with readings at 0, 900, 1800 and 2700 ms
    // the cutoff is 1200, yet only the first is dropped.
    while (readings_.size() > minReadings && readings_.front().atMs < atMs - windowMs)
        readings_.pop_front();
}

bool MotionDetector::isStable() const {
    // A few frames of a load still rising look settled: judge over time, not over frames.
    if (readings_.size() < minReadings || readings_.back().atMs - sinceMs_ < windowMs)
        return false;
    const auto [low, high] = std::minmax_element(
        readings_.begin(), readings_.end(),
        [](const Sample &a, const Sample &b) { return a.kilograms < b.kilograms; });
    // Kilograms come from decimal digits: allow for the binary rounding of their difference.
    return high->kilograms - low->kilograms <= tolerance_ + 1e-6;
}

void ReadingJudge::add(const weightframe::Reading &reading) {
    if (!reading.checked) {
        // Bare bytes are shown for what they are, never counted.
        shown_ = reading;
        shownTwice_ = false;
        previous_.reset();
        motion_.clear();
        return;
    }
    const bool sameAsLast = previous_ && previous_->sameAs(reading);
    previous_ = reading;
    if (!reading.verified && !sameAsLast)
        return;
    shownTwice_ = shown_ && shown_->checked && shown_->sameAs(reading);
    shown_ = reading;
    if (reading.isWeight())
        motion_.add(double(reading.weight.thousandths), reading.atMs);  // kilograms
    else
        motion_.clear();
}

// The text shown keeps its arrival time, so it can stay fresh until 500 ms old, but not stable.
void ReadingJudge::restart() {
    previous_.reset();
    shownTwice_ = false;
    motion_.clear();
}

ScaleState ReadingJudge::state(qint64 nowMs) const {
    ScaleState s;
    if (!shown_)
        return s;
    const weightframe::Reading &r = *shown_;
    switch (r.kind) {
        case weightframe::Reading::Kind::Weight:
            s.text = r.text;
            s.weight = r.weight;
            break;
        case weightframe::Reading::Kind::Overload:
            s.text = QString::fromUtf16(weightframe::overloadText);
            break;
        case weightframe::Reading::Kind::RefusedUnit:
            s.text = QString::fromUtf16(weightframe::refusedUnitText);
            break;
    }
    s.readingAtMs = r.atMs;
    s.unchecked = !r.checked;
    const bool recent = nowMs - r.atMs <= ScaleState::passMs;
    s.fresh = recent && r.checked && r.isWeight();
    // The indicator's own word on motion is not enough: a flipped bit can make it.
    s.stable = s.fresh && shownTwice_ && !r.moving.value_or(false) && motion_.isStable();
    s.net = s.fresh && r.net;
    s.overload = recent && r.checked && r.kind == weightframe::Reading::Kind::Overload;
    if (recent && r.kind == weightframe::Reading::Kind::RefusedUnit)
        s.refusedUnit = r.unit;
    if (s.overload)
        s.refusal = QStringLiteral("仪表超载或出错，不能写入磅单");
    else if (s.fresh && r.weight.thousandths < 0)
        s.refusal = QStringLiteral("负数读数，不能写入磅单");
    return s;
}
