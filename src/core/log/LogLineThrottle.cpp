#include "core/log/LogLineThrottle.h"

#include <utility>

namespace tb {

LogLineThrottle::Decision LogLineThrottle::line(Duration now) {
    Decision decision;
    decision.reportFirst = takeDue(now);
    if (!intervalStart_ || now >= *intervalStart_ + interval_) {
        intervalStart_ = now;
        logged_ = 0;
    }
    if (logged_ < linesPerInterval_) {
        ++logged_;
        decision.log = true;
    } else {
        ++counted_;
    }
    return decision;
}

bool LogLineThrottle::isSaturated(Duration now) const {
    return intervalStart_ && now < *intervalStart_ + interval_ && logged_ >= linesPerInterval_;
}

std::optional<LogLineThrottle::Duration> LogLineThrottle::reportDue() const {
    if (counted_ == 0 || !intervalStart_) {
        return std::nullopt;
    }
    return *intervalStart_ + interval_;
}

std::size_t LogLineThrottle::takeDue(Duration now) {
    const auto due = reportDue();
    if (!due || now < *due) {
        return 0;
    }
    return std::exchange(counted_, 0);
}

std::size_t LogLineThrottle::takeAll() {
    return std::exchange(counted_, 0);
}

} // namespace tb
