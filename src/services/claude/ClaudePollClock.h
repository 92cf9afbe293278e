#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tb {

// A pending wake-up; destroying it cancels the wake-up.
class ClaudeSleep {
public:
    virtual ~ClaudeSleep() = default;
};

// The poller's sense of time: the wall clock for its comparisons and stored
// times, and sleeps on a clock that keeps counting while the machine is
// suspended. Injected so that schedules are tested without waiting.
class ClaudePollClock {
public:
    virtual ~ClaudePollClock() = default;

    virtual std::chrono::system_clock::time_point now() const = 0;
    // Calls `wake` once on the calling thread after `delay`, unless the
    // returned sleep is destroyed first.
    virtual std::unique_ptr<ClaudeSleep> sleep(std::chrono::milliseconds delay,
                                               std::function<void()> wake) = 0;

    // Wall time and CLOCK_BOOTTIME. Qt timers cap at about 24.8 days, so
    // longer sleeps are made of shorter timers against one deadline.
    static std::shared_ptr<ClaudePollClock> system();
};

} // namespace tb
