#include "core/scale/scalestate.h"

#include <algorithm>

QString ScaleState::statusText() const {
    switch (link) {
        case Link::Connected:
            if (!refusedUnit.isEmpty())
                return QStringLiteral("仪表发送的单位 %1 不能使用：请把仪表设为公斤（kg）或吨（t）")
                    .arg(refusedUnit);
            return QStringLiteral("已连接");
        case Link::NoData:
            return QStringLiteral("无数据");
        case Link::CannotOpen:
            return QStringLiteral("串口 %1 无法打开：%2").arg(portName, reason);
    }
    return {};
}

QString ScaleState::loadText() const {
    if (overload)
        return QStringLiteral("超载");
    if (!fresh)
        return {};
    return stable ? QStringLiteral("稳定") : QStringLiteral("动态");
}

void MotionDetector::add(double kilograms, qint64 atMs) {
    readings_.push_back({atMs, kilograms});
    while (readings_.size() > minReadings && readings_.front().atMs < atMs - windowMs)
        readings_.pop_front();
}

bool MotionDetector::isStable() const {
    if (readings_.size() < minReadings)
        return false;
    const auto [low, high] = std::minmax_element(
        readings_.begin(), readings_.end(),
        [](const Sample &a, const Sample &b) { return a.kilograms < b.kilograms; });
    // Kilograms come from decimal digits: allow for the binary rounding of their difference.
    return high->kilograms - low->kilograms <= tolerance_ + 1e-6;
}
