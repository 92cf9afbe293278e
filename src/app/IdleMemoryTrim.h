#pragma once

#include "services/platform/ServiceClock.h"

#include <chrono>
#include <functional>
#include <memory>

class QQmlEngine;

namespace tb {

class AppEnvironment;

// Gives memory back once the application has gone quiet: a while after the
// launch or after the last window (or the popover) closed, with none open
// again since, it runs its trim once. Opening anything puts the trim off
// until the next close.
class IdleMemoryTrim {
public:
    struct Dependencies {
        ServiceClock* clock = nullptr;
        // Whether any window or the popover is open now.
        std::function<bool()> anyWindowOpen;
        // Whether a scan or a refresh is still running: what it frees comes
        // after a trim run now, so the trim waits for it, a delay at a time.
        std::function<bool()> busy;
        std::function<void()> trim;
    };

    // Long enough that a window closed and opened again at once pays nothing.
    static constexpr std::chrono::seconds delay{5};

    explicit IdleMemoryTrim(Dependencies dependencies);
    ~IdleMemoryTrim();

    void windowClosed();
    void windowOpened();
    // The launch's own work is done: what its first scan and refreshes left
    // free goes back the same way, unless a window has opened by then.
    void launchFinished() { windowClosed(); }

private:
    void due();

    Dependencies dependencies_;
    std::unique_ptr<ServiceClock::ScheduledCall> pending_;
};

// The trim itself: the script heap collected, then the idle database
// connections' page caches released and the allocator's free pages handed
// back to the system (on a worker thread). Compiled views are kept.
void releaseIdleMemory(QQmlEngine& engine, AppEnvironment& env);

// Caps the allocator's arenas: every new thread otherwise gets one of its own
// (up to eight per core), and the pages a short-lived worker freed stay with
// its arena. Call before any thread starts.
void limitAllocatorArenas();

} // namespace tb
