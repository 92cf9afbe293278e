#pragma once

#include "services/platform/Cancellation.h"
#include "services/platform/ServiceClock.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace tb {

// A bounded piece of work ran out of time.
class BoundedWorkTimeoutError : public std::exception {
public:
    BoundedWorkTimeoutError(std::string context, std::int64_t seconds);

    const std::string& context() const { return context_; }
    std::int64_t seconds() const { return seconds_; }
    // "<context> timed out after <seconds>s".
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string context_;
    std::int64_t seconds_;
    std::string description_;
};

namespace BoundedWork {

template <class T> struct RaceState {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    bool timedOut = false;
    WakeUp operationEnded;
};

template <class T> QCoro::Task<void> runOperation(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state) {
    try {
        state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    state->operationEnded.fire();
}

// Runs the operation and races it against `seconds` on the clock's continuous
// time. The operation's own value or error wins when it ends first. When the
// bound passes first the operation's cancellation is raised (an operation
// that waits stops waiting through it), and the call fails with
// BoundedWorkTimeoutError once the operation has actually ended; whatever it
// yields then is discarded.
template <class T>
QCoro::Task<T> withTimeout(ServiceClock& clock, std::int64_t seconds, std::string context,
                           std::function<QCoro::Task<T>(std::shared_ptr<CancellationFlag>)> operation) {
    auto state = std::make_shared<RaceState<T>>();
    auto cancellation = std::make_shared<CancellationFlag>();
    // Clamped before the conversion to the clock's nanoseconds, which a bound
    // beyond about 292 years would overflow.
    constexpr std::int64_t longestBound = 10LL * 365 * 24 * 3600;
    const auto bound = std::chrono::seconds(std::clamp<std::int64_t>(seconds, 0, longestBound));
    auto timer = clock.schedule(bound, [state, cancellation] {
        if (!state->finished) {
            state->timedOut = true;
            cancellation->cancel();
        }
    });
    runOperation<T>(operation(cancellation), state);
    co_await state->operationEnded.wait();
    timer.reset();
    if (state->timedOut) {
        throw BoundedWorkTimeoutError(std::move(context), seconds);
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    co_return std::move(*state->value);
}

} // namespace BoundedWork
} // namespace tb
