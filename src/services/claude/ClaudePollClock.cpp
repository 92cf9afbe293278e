#include "services/claude/ClaudePollClock.h"

#include <algorithm>
#include <QTimer>
#include <time.h>

namespace tb {

namespace {

std::chrono::milliseconds bootTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

class TimerSleep final : public ClaudeSleep {
public:
    // A chunk well inside the ~24.8-day limit of a Qt timer.
    static constexpr std::chrono::milliseconds longestTimer = std::chrono::hours(24 * 20);

    TimerSleep(std::chrono::milliseconds delay, std::function<void()> wake)
        : state_(std::make_shared<State>()), timer_(new QTimer()) {
        state_->deadline = bootTimeNow() + std::max(delay, std::chrono::milliseconds(0));
        state_->wake = std::move(wake);
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        // The callback may drop this sleep from inside the timer's signal:
        // it only reaches shared state, and the timer goes by deleteLater.
        QObject::connect(timer_, &QTimer::timeout, [state = state_, timer = timer_] {
            if (state->cancelled) {
                return;
            }
            if (bootTimeNow() < state->deadline) {
                arm(*state, *timer);
                return;
            }
            state->cancelled = true;
            auto wake = std::move(state->wake);
            if (wake) {
                wake();
            }
        });
        arm(*state_, *timer_);
    }

    ~TimerSleep() override {
        state_->cancelled = true;
        state_->wake = nullptr;
        timer_->stop();
        timer_->deleteLater();
    }

private:
    struct State {
        std::chrono::milliseconds deadline{};
        std::function<void()> wake;
        bool cancelled = false;
    };

    static void arm(const State& state, QTimer& timer) {
        const auto remaining = std::max(state.deadline - bootTimeNow(), std::chrono::milliseconds(0));
        timer.start(std::min(remaining, longestTimer));
    }

    std::shared_ptr<State> state_;
    QTimer* timer_;
};

class SystemClock final : public ClaudePollClock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::unique_ptr<ClaudeSleep> sleep(std::chrono::milliseconds delay, std::function<void()> wake) override {
        return std::make_unique<TimerSleep>(delay, std::move(wake));
    }
};

} // namespace

std::shared_ptr<ClaudePollClock> ClaudePollClock::system() {
    static const std::shared_ptr<ClaudePollClock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace tb
