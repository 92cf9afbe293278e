#include "services/platform/ServiceClock.h"

#include <algorithm>
#include <ctime>
#include <QTimer>

namespace tb {

namespace {

std::chrono::nanoseconds boottimeNow() {
    timespec time{};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// A Qt timer re-armed until the continuous deadline is reached: Qt timers
// run on the monotonic clock, which stops during suspend, and overflow past
// about 24.8 days.
class SystemScheduledCall final : public ServiceClock::ScheduledCall {
public:
    SystemScheduledCall(std::chrono::nanoseconds deadline, std::function<void()> callback)
        : deadline_(deadline), callback_(std::move(callback)), timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, [this] { check(); });
        arm();
    }

    // The callback may drop its own handle; the timer then goes later, once
    // its signal has returned.
    ~SystemScheduledCall() override {
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }

    void cancel() override {
        timer_->stop();
        callback_ = nullptr;
    }

private:
    static constexpr std::chrono::milliseconds step{60'000};

    void arm() {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - boottimeNow());
        timer_->start(std::clamp(left, std::chrono::milliseconds(0), step));
    }

    void check() {
        if (boottimeNow() < deadline_) {
            arm();
            return;
        }
        // The callback may destroy this object.
        if (auto callback = std::exchange(callback_, nullptr)) {
            callback();
        }
    }

    std::chrono::nanoseconds deadline_;
    std::function<void()> callback_;
    QTimer* timer_;
};

class SystemClock final : public ServiceClock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    Duration continuousNow() const override { return boottimeNow(); }
    std::unique_ptr<ScheduledCall> schedule(Duration delay, std::function<void()> callback) override {
        return std::make_unique<SystemScheduledCall>(boottimeNow() + std::max(delay, Duration(0)),
                                                     std::move(callback));
    }
};

} // namespace

ServiceClock& ServiceClock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace tb
