/*
 * Each `stop` call builds one shared Watch that takes over the handle, sends SIGTERM, then re-arms
 * a 100 ms check until the child has exited and its group is empty. The watch is kept alive only
 * by the capture in the handle's `finished` connection; the timer holds a weak pointer. Deleting
 * the handle in `finish` drops that connection, frees the watch, and lowers `pending` through
 * `destroyed`.
 */
#include "services/appserver/ChildProcessStopper.h"

#include "core/log/SystemLog.h"
#include "services/platform/ChildProcessGroup.h"

#include <csignal>
#include <string>

namespace tb::ChildProcessStopper {

namespace {

// 20 checks of 100 ms give the group about 2 s after SIGTERM before SIGKILL.
constexpr int checksBeforeKill = 20;
constexpr std::chrono::milliseconds checkInterval{100};

struct Watch {
    QProcess* process = nullptr;
    qint64 group = 0;
    ServiceClock* clock = nullptr;
    int checks = 0;
    std::unique_ptr<ServiceClock::ScheduledCall> next;

    bool childRuns() const { return process->state() != QProcess::NotRunning; }
    bool ended() const { return !childRuns() && !ChildProcessGroup::hasLiveMembers(group); }

    void send(int signal) {
        // A group of 0 means the child has no group of its own, so only the child is signalled,
        // and only while it runs.
        if (group != 0) {
            ChildProcessGroup::signal(group, signal);
        } else if (childRuns()) {
            signal == SIGKILL ? process->kill() : process->terminate();
        }
    }

    // Once the group is gone and the child reaped.
    void finish() {
        next.reset();
        if (QProcess* done = std::exchange(process, nullptr)) {
            done->deleteLater();
        }
    }
};

void scheduleCheck(const std::shared_ptr<Watch>& watch) {
    std::weak_ptr<Watch> weak = watch;
    watch->next = watch->clock->schedule(checkInterval, [weak] {
        auto watch = weak.lock();
        if (!watch || !watch->process) {
            return;
        }
        if (watch->ended()) {
            watch->finish();
            return;
        }
        // The check uses `==` rather than `>=`, so SIGKILL goes out once, on the 20th check.
        if (++watch->checks == checksBeforeKill) {
            Log::appServer().debug(
                "child pid=" + std::to_string(watch->group ? watch->group : watch->process->processId()) +
                " or its process group outlived SIGTERM; sending SIGKILL");
            watch->send(SIGKILL);
        }
        // Checked on until the group is gone: SIGKILL is delivered, not
        // awaited.
        scheduleCheck(watch);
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
    // Ownership passes to the watch: it deletes the handle at the end.
    auto watch = std::make_shared<Watch>();
    watch->process = process.release();
    watch->group = ChildProcessGroup::groupOf(*watch->process);
    watch->clock = &clock;
    // A child that has already exited, with nothing left in its group, is deleted without any
    // signal.
    if (watch->ended()) {
        watch->finish();
        return;
    }
    QObject::connect(watch->process, &QProcess::finished, watch->process, [watch] {
        if (watch->process && watch->ended()) {
            watch->finish();
        }
    });
    watch->send(SIGTERM);
    scheduleCheck(watch);
}

} // namespace tb::ChildProcessStopper
