#include "services/appserver/ChildProcessStopper.h"

#include "core/log/SystemLog.h"

#include <functional>
#include <string>

namespace tb::ChildProcessStopper {

namespace {

constexpr int checksBeforeKill = 20;
constexpr std::chrono::milliseconds checkInterval{100};

struct Watch {
    QProcess* process = nullptr;
    ServiceClock* clock = nullptr;
    int checks = 0;
    std::unique_ptr<ServiceClock::ScheduledCall> next;
};

void scheduleCheck(const std::shared_ptr<Watch>& watch) {
    std::weak_ptr<Watch> weak = watch;
    watch->next = watch->clock->schedule(checkInterval, [weak] {
        auto watch = weak.lock();
        if (!watch || !watch->process || watch->process->state() == QProcess::NotRunning) {
            return;
        }
        if (++watch->checks < checksBeforeKill) {
            scheduleCheck(watch);
            return;
        }
        Log::appServer().debug("child pid=" + std::to_string(watch->process->processId()) +
                               " outlived SIGTERM; sending SIGKILL");
        watch->process->kill();
    });
}

// Only touched on the thread that owns the children.
int pending = 0;

} // namespace

int pendingCount() {
    return pending;
}

void stop(LaterDeleted<QProcess> process, ServiceClock& clock) {
    if (!process) {
        return;
    }
    ++pending;
    QObject::connect(process.get(), &QObject::destroyed, [] { --pending; });
    process->closeWriteChannel();
    if (process->state() == QProcess::NotRunning) {
        process.release()->deleteLater();
        return;
    }
    // Ownership passes to the process's own exit: it deletes itself then.
    QProcess* raw = process.release();
    auto watch = std::make_shared<Watch>();
    watch->process = raw;
    watch->clock = &clock;
    QObject::connect(raw, &QProcess::finished, raw, [raw, watch] {
        watch->next.reset();
        watch->process = nullptr;
        raw->deleteLater();
    });
    raw->terminate();
    scheduleCheck(watch);
}

} // namespace tb::ChildProcessStopper
