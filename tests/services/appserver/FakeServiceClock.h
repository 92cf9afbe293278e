#pragma once

#include "services/appserver/ChildProcessStopper.h"
#include "services/platform/ServiceClock.h"

#include <algorithm>
#include <QCoreApplication>
#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <vector>

namespace tb::test {

// A clock that moves only when told: scheduled calls run, in order of their
// due time, while `advance` passes them.
class FakeServiceClock final : public ServiceClock {
public:
    explicit FakeServiceClock(WallTime start = WallTime(std::chrono::seconds(1'750'000'000)))
        : state_(std::make_shared<State>()) {
        state_->wall = start;
    }

    WallTime now() const override { return state_->wall; }
    Duration continuousNow() const override { return state_->continuous; }

    std::unique_ptr<ScheduledCall> schedule(Duration delay, std::function<void()> callback) override {
        auto entry = std::make_shared<Entry>();
        entry->due = state_->continuous + std::max(delay, Duration(0));
        entry->order = state_->nextOrder++;
        entry->callback = std::move(callback);
        state_->entries.push_back(entry);
        ++state_->scheduledCount;
        requested.push_back(delay);
        return std::make_unique<Handle>(entry);
    }

    // Moves both clocks forward, running every call that falls due.
    void advance(Duration step) {
        const Duration target = state_->continuous + step;
        while (true) {
            prune();
            auto next = std::min_element(state_->entries.begin(), state_->entries.end(),
                                         [](const auto& a, const auto& b) {
                                             return std::pair(a->due, a->order) < std::pair(b->due, b->order);
                                         });
            if (next == state_->entries.end() || (*next)->due > target) {
                break;
            }
            auto entry = *next;
            state_->entries.erase(next);
            moveTo(std::max(entry->due, state_->continuous));
            if (auto callback = std::exchange(entry->callback, nullptr)) {
                callback();
            }
        }
        moveTo(target);
    }

    // Sets the wall clock alone, as a user or NTP might.
    void setWall(WallTime wall) { state_->wall = wall; }

    // The delay of every call scheduled so far, in order.
    std::vector<Duration> requested;

    // Calls scheduled so far, and those still pending.
    int scheduledCount() const { return state_->scheduledCount; }
    int pendingCount() {
        prune();
        return static_cast<int>(state_->entries.size());
    }
    // The delay of the latest pending call, from now.
    std::optional<Duration> latestPendingDelay() {
        prune();
        if (state_->entries.empty()) {
            return std::nullopt;
        }
        auto latest = std::max_element(state_->entries.begin(), state_->entries.end(),
                                       [](const auto& a, const auto& b) { return a->order < b->order; });
        return (*latest)->due - state_->continuous;
    }

private:
    struct Entry {
        Duration due{};
        long order = 0;
        std::function<void()> callback;
    };
    struct State {
        WallTime wall;
        Duration continuous{std::chrono::hours(1)};
        std::vector<std::shared_ptr<Entry>> entries;
        long nextOrder = 0;
        int scheduledCount = 0;
    };
    class Handle final : public ScheduledCall {
    public:
        explicit Handle(std::weak_ptr<Entry> entry) : entry_(std::move(entry)) {}
        ~Handle() override { cancel(); }
        void cancel() override {
            if (auto entry = entry_.lock()) {
                entry->callback = nullptr;
            }
        }

    private:
        std::weak_ptr<Entry> entry_;
    };

    void prune() {
        std::erase_if(state_->entries, [](const auto& entry) { return !entry->callback; });
    }
    void moveTo(Duration continuous) {
        state_->wall +=
            std::chrono::duration_cast<std::chrono::system_clock::duration>(continuous - state_->continuous);
        state_->continuous = continuous;
    }

    std::shared_ptr<State> state_;
};

// Runs the event loop until the condition holds; false when it still fails
// after a generous real-time guard (a hung child, not a timing assumption).
// The guard covers a sanitizer build on a machine whose every core is busy,
// where a loopback reply of tens of megabytes took over 20 s.
template <class Condition> bool processEventsUntil(Condition condition, int guardMilliseconds = 120'000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > guardMilliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Lets every child handed to the stopper exit and be deleted, advancing the
// clock so that one ignoring SIGTERM is killed; leaves nothing for the leak
// checker.
inline bool reapStoppedChildren(FakeServiceClock& clock) {
    return processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (ChildProcessStopper::pendingCount() == 0) {
            return true;
        }
        clock.advance(std::chrono::milliseconds(100));
        return false;
    });
}

// The result of a task started now and left running.
template <class T> struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // The task's error when it is of the given type.
    template <class E> std::optional<E> errorAs() const {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

template <class T>
QCoro::Task<void> captureInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        outcome->value = co_await task;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

template <class T> std::shared_ptr<TaskOutcome<T>> start(QCoro::Task<T> task) {
    auto outcome = std::make_shared<TaskOutcome<T>>();
    captureInto(std::move(task), outcome);
    return outcome;
}

} // namespace tb::test
