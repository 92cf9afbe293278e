#pragma once

#include <chrono>
#include <optional>

namespace tb {

// Folds file-system events into batches the way the watcher delivers them:
// the first event after a quiet spell goes out at once, and whatever follows
// within the latency goes out together when the latency has passed. Pure;
// the caller supplies the times.
class ClaudeFileEventBatcher {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit ClaudeFileEventBatcher(std::chrono::milliseconds latency) : latency_(latency) {}

    // Events arrived; true when a batch is to be delivered now.
    bool eventsArrived(TimePoint now);
    // When the gathered events are due; nothing when none are gathered.
    std::optional<TimePoint> deadline() const;
    // True when gathered events are due at `now` (they count as delivered).
    bool timePassed(TimePoint now);

private:
    std::chrono::milliseconds latency_;
    std::optional<TimePoint> lastDelivery_;
    bool pending_ = false;
};

} // namespace tb
