#pragma once

#include "services/platform/ServiceClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <vector>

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

// The trim itself: the script heap collected, the idle database connections'
// page caches released, the allocator's free pages handed back to the system,
// then the loaded libraries' clean pages unmapped (the last three on a worker
// thread).
// Compiled views are kept.
void releaseIdleMemory(QQmlEngine& engine, AppEnvironment& env);

// A stretch of the address space that maps a file and holds nothing but the
// file's own pages.
struct FileMapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// From the text of /proc/self/smaps: the mappings of a file that the process
// can neither write nor has ever copied a page of (no anonymous, swapped or
// locked page), so that dropping their pages loses nothing: the next read
// maps the same page again from the file. Writable mappings, the ones whose
// pages were relocated or written before being made read-only, and the
// kernel's own ([vdso], [stack]) are left out.
std::vector<FileMapping> cleanFileMappings(std::istream& smaps);

// Unmaps the resident pages of the read-only parts of every loaded library
// (and of the program) that are clean file mappings as above: code,
// constants, the locale data library. They stay in the system's page cache,
// so nothing is read from disk again; they leave this process's resident set
// until it touches them next. Returns the bytes released.
std::uint64_t releaseCleanFilePages();

// Caps the allocator's arenas: every new thread otherwise gets one of its own
// (up to eight per core), and the pages a short-lived worker freed stay with
// its arena. Call before any thread starts.
void limitAllocatorArenas();

} // namespace tb
