#include "services/platform/ChildProcessGroup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tb::ChildProcessGroup {

namespace {

// Quit must not hang on a child that takes its time over SIGTERM.
constexpr std::chrono::milliseconds quitGrace{300};
constexpr std::chrono::milliseconds pollInterval{10};
// SIGKILL is delivered, not awaited: the processes are gone a moment later
// (unless stuck in the kernel, which nothing here can help).
constexpr std::chrono::milliseconds killedBound{1000};

struct Entry {
    const QProcess* process = nullptr;
    qint64 group = 0;
    // The handle's thread: only there may the handle itself be touched.
    QThread* thread = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
};

// Never destroyed: a handle may go away during static destruction.
Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

std::atomic<bool> quitHookInstalled{false};

void installQuitHook() {
    if (quitHookInstalled.load()) {
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || quitHookInstalled.exchange(true)) {
        return;
    }
    QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] { endAll(quitGrace); });
}

void remember(const QProcess* process) {
    {
        Registry& known = registry();
        std::lock_guard lock(known.mutex);
        known.entries.push_back({process, 0, QThread::currentThread()});
    }
    installQuitHook();
}

void setGroup(const QProcess* process, qint64 group) {
    Registry& known = registry();
    std::lock_guard lock(known.mutex);
    for (Entry& entry : known.entries) {
        if (entry.process == process) {
            entry.group = group;
        }
    }
}

// Forgets the handle; its group when it was known.
qint64 forget(const QProcess* process) {
    Registry& known = registry();
    std::lock_guard lock(known.mutex);
    auto it = std::find_if(known.entries.begin(), known.entries.end(),
                           [process](const Entry& entry) { return entry.process == process; });
    if (it == known.entries.end()) {
        return 0;
    }
    const qint64 group = it->group;
    known.entries.erase(it);
    return group;
}

bool stillKnown(const Entry& wanted) {
    Registry& known = registry();
    std::lock_guard lock(known.mutex);
    return std::any_of(known.entries.begin(), known.entries.end(), [&wanted](const Entry& entry) {
        return entry.process == wanted.process && entry.group == wanted.group;
    });
}

void pause() {
    QThread::msleep(static_cast<unsigned long>(pollInterval.count()));
}

// Keeps the handle's entry from its placement to its end. A child object of
// the handle rather than connections to it: an owner may disconnect every
// signal of its handle, but its children go only with it.
class Tracker final : public QObject {
public:
    explicit Tracker(QProcess& process) : QObject(&process), process_(&process) {
        remember(process_);
        connect(&process, &QProcess::started, this, [this] { setGroup(process_, process_->processId()); });
    }

    ~Tracker() override {
        // The handle has killed and reaped its child by now; what the child
        // started would run on under PID 1.
        const qint64 group = forget(process_);
        if (hasLiveMembers(group)) {
            signal(group, SIGKILL);
        }
    }

private:
    const QProcess* process_;
};

} // namespace

void placeInOwnGroup(QProcess& process) {
    auto previous = process.childProcessModifier();
    process.setChildProcessModifier([previous] {
        ::setsid();
        if (previous) {
            previous();
        }
    });
    new Tracker(process);
}

qint64 groupOf(const QProcess& process) {
    {
        Registry& known = registry();
        std::lock_guard lock(known.mutex);
        const auto it = std::find_if(known.entries.begin(), known.entries.end(),
                                     [&process](const Entry& entry) { return entry.process == &process; });
        if (it == known.entries.end()) {
            return 0;
        }
        if (it->group != 0) {
            return it->group;
        }
    }
    // Started, and its start not reported yet.
    const qint64 pid = process.processId();
    if (pid > 0) {
        setGroup(&process, pid);
    }
    return pid;
}

void signal(qint64 group, int signal) {
    if (group > 0) {
        ::kill(-static_cast<pid_t>(group), signal);
    }
}

// "pid (name) state ppid pgrp ...": the name may hold spaces and brackets.
bool readProcessStat(const char* pid, ProcessStat& stat) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    char buffer[512];
    ssize_t length;
    do {
        length = ::read(descriptor, buffer, sizeof buffer - 1);
    } while (length < 0 && errno == EINTR);
    ::close(descriptor);
    if (length <= 0) {
        return false;
    }
    buffer[length] = '\0';
    const char* end = std::strrchr(buffer, ')');
    return end && std::sscanf(end + 1, " %c %lld %lld", &stat.state, &stat.parent, &stat.group) == 3;
}

bool hasLiveMembers(qint64 group) {
    if (group <= 0) {
        return false;
    }
    DIR* folder = ::opendir("/proc");
    if (!folder) {
        // Without /proc, ask the system; exited members count then.
        return ::kill(-static_cast<pid_t>(group), 0) == 0;
    }
    bool live = false;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        ProcessStat stat;
        if (readProcessStat(entry->d_name, stat) && stat.group == group && stat.state != 'Z' &&
            stat.state != 'X') {
            live = true;
            break;
        }
    }
    ::closedir(folder);
    return live;
}

void endNow(QProcess& process, std::chrono::milliseconds grace) {
    const qint64 group = groupOf(process);
    if (group == 0) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
        }
        return;
    }
    const auto ended = [&] {
        return process.state() == QProcess::NotRunning && !hasLiveMembers(group);
    };
    if (ended()) {
        return;
    }
    signal(group, SIGTERM);
    const QDeadlineTimer deadline(grace);
    while (!ended() && !deadline.hasExpired()) {
        if (process.state() != QProcess::NotRunning) {
            process.waitForFinished(
                static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, pollInterval.count())));
        } else {
            pause();
        }
    }
    if (ended()) {
        return;
    }
    signal(group, SIGKILL);
    if (process.state() != QProcess::NotRunning) {
        process.waitForFinished(-1);
    }
    const QDeadlineTimer killed(killedBound);
    while (hasLiveMembers(group) && !killed.hasExpired()) {
        pause();
    }
}

void endAll(std::chrono::milliseconds grace) {
    std::vector<Entry> all;
    {
        Registry& known = registry();
        std::lock_guard lock(known.mutex);
        all = known.entries;
    }
    std::erase_if(all, [](const Entry& entry) { return entry.group == 0; });
    std::vector<Entry> live = all;
    std::erase_if(live, [](const Entry& entry) { return !hasLiveMembers(entry.group); });
    for (const Entry& entry : live) {
        signal(entry.group, SIGTERM);
    }
    const QDeadlineTimer deadline(grace);
    while (true) {
        std::erase_if(live, [](const Entry& entry) { return !hasLiveMembers(entry.group); });
        if (live.empty() || deadline.hasExpired()) {
            break;
        }
        pause();
    }
    for (const Entry& entry : live) {
        signal(entry.group, SIGKILL);
    }
    const QDeadlineTimer killed(killedBound);
    while (true) {
        std::erase_if(live, [](const Entry& entry) { return !hasLiveMembers(entry.group); });
        if (live.empty() || killed.hasExpired()) {
            break;
        }
        pause();
    }
    // Reaped where that is allowed: by the handle's own thread. Another
    // thread's child is reaped by that thread, which waits on it already.
    for (const Entry& entry : all) {
        if (entry.thread != QThread::currentThread() || !stillKnown(entry)) {
            continue;
        }
        auto* process = const_cast<QProcess*>(entry.process);
        if (process->state() != QProcess::NotRunning) {
            process->waitForFinished(1000);
        }
    }
}

} // namespace tb::ChildProcessGroup
