#include "core/claude/ClaudeFileEventBatcher.h"

namespace tb {

bool ClaudeFileEventBatcher::eventsArrived(TimePoint now) {
    if (pending_) {
        return false;
    }
    if (!lastDelivery_ || now - *lastDelivery_ >= latency_) {
        lastDelivery_ = now;
        return true;
    }
    pending_ = true;
    return false;
}

std::optional<ClaudeFileEventBatcher::TimePoint> ClaudeFileEventBatcher::deadline() const {
    if (!pending_ || !lastDelivery_) {
        return std::nullopt;
    }
    return *lastDelivery_ + latency_;
}

bool ClaudeFileEventBatcher::timePassed(TimePoint now) {
    const auto due = deadline();
    if (!due || now < *due) {
        return false;
    }
    pending_ = false;
    lastDelivery_ = now;
    return true;
}

} // namespace tb
