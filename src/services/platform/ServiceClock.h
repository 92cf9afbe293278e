#pragma once

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace tb {

// The time source of the live-limit services: wall-clock instants for what is
// stored and compared with stored times, and a continuous clock (it counts
// while the computer sleeps) for every wait. Injected, so that throttles,
// back-offs and time-outs are tested by advancing a fake clock.
class ServiceClock {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using Duration = std::chrono::nanoseconds;

    // A pending call; destroying the handle or cancelling it drops the call.
    class ScheduledCall {
    public:
        virtual ~ScheduledCall() = default;
        virtual void cancel() = 0;
    };

    virtual ~ServiceClock() = default;

    virtual WallTime now() const = 0;
    virtual Duration continuousNow() const = 0;

    // Calls `callback` once, on the calling thread's event loop, when `delay`
    // has passed on the continuous clock.
    virtual std::unique_ptr<ScheduledCall> schedule(Duration delay, std::function<void()> callback) = 0;

    // CLOCK_REALTIME and CLOCK_BOOTTIME, with Qt timers re-armed in steps so
    // that no timer overflows and a suspend delays a wake by one step at most.
    static ServiceClock& system();
};

// Resumes one suspended coroutine at the first of any number of events; later
// events do nothing. Lives on one thread. Awaited as `co_await wake.wait()`:
// g++ 12 copies an lvalue awaitable, so the awaiter is a handle to this.
class WakeUp {
public:
    WakeUp() = default;
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    void fire() {
        if (fired_) {
            return;
        }
        fired_ = true;
        if (auto waiter = std::exchange(waiter_, {})) {
            waiter.resume();
        }
    }
    bool fired() const { return fired_; }

    class Awaiter {
    public:
        explicit Awaiter(WakeUp& wake) : wake_(&wake) {}
        bool await_ready() const noexcept { return wake_->fired_; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wake_->waiter_ = waiter; }
        void await_resume() const noexcept {}

    private:
        WakeUp* wake_;
    };
    Awaiter wait() { return Awaiter(*this); }

private:
    bool fired_ = false;
    std::coroutine_handle<> waiter_;
};

} // namespace tb
