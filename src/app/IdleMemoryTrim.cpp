#include "app/IdleMemoryTrim.h"

#include "app/AppEnvironment.h"
#include "core/storage/DatabaseManager.h"
#include "services/platform/WorkerPool.h"

#include <algorithm>
#include <fstream>
#include <link.h>
#include <malloc.h>
#include <QQmlEngine>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace tb {

IdleMemoryTrim::IdleMemoryTrim(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    if (!dependencies_.clock) {
        dependencies_.clock = &ServiceClock::system();
    }
}

IdleMemoryTrim::~IdleMemoryTrim() = default;

void IdleMemoryTrim::windowClosed() {
    if (!dependencies_.trim) {
        return;
    }
    pending_ = dependencies_.clock->schedule(delay, [this] { due(); });
}

void IdleMemoryTrim::due() {
    pending_.reset();
    if (dependencies_.anyWindowOpen && dependencies_.anyWindowOpen()) {
        return; // its close schedules the trim again
    }
    if (dependencies_.busy && dependencies_.busy()) {
        windowClosed();
        return;
    }
    dependencies_.trim();
}

void IdleMemoryTrim::windowOpened() {
    pending_.reset();
}

void releaseIdleMemory(QQmlEngine& engine, AppEnvironment& env) {
    // The compiled views stay: dropping them would make the next opening
    // compile them again.
    engine.collectGarbage();
    // Only a database already open: the trim never opens one.
    std::weak_ptr<DatabaseManager> database;
    if (env.hasDatabase()) {
        try {
            database = env.ensureServices().first;
        } catch (const std::exception&) {
            // The data folder is going away (an uninstall): leave it alone.
        }
    }
    WorkerPool::run([database] {
        if (auto open = database.lock()) {
            open->pool().releaseIdleMemory();
        }
        ::malloc_trim(0);
        releaseCleanFilePages();
    });
}

namespace {

struct ParsedMapping {
    FileMapping range;
    bool fileBacked = false;
    bool writable = true;
    std::uint64_t residentKB = 0;
    int countersSeen = 0;
};

// "Anonymous:   12 kB" -> 12; -1 when the line is not that counter.
long long counter(const std::string& line, const char* name) {
    const std::string prefix = std::string(name) + ":";
    if (line.rfind(prefix, 0) != 0) {
        return -1;
    }
    return std::stoll(line.substr(prefix.size()));
}

bool isHeader(const std::string& line) {
    // "7f0c1a000000-7f0c1a021000 r-xp 00000000 08:01 1234   /usr/lib/x.so"
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    return dash != std::string::npos && space != std::string::npos && dash < space &&
           line.find_first_not_of("0123456789abcdef") == dash;
}

void scanMappings(std::istream& smaps, const std::function<void(const ParsedMapping&)>& each) {
    ParsedMapping current;
    bool open = false;
    const auto finish = [&] {
        // Anonymous, Swap and Locked must all have been read as zero.
        if (open && current.fileBacked && !current.writable && current.countersSeen == 3) {
            each(current);
        }
    };
    std::string line;
    while (std::getline(smaps, line)) {
        if (isHeader(line)) {
            finish();
            current = {};
            open = true;
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields, path);
            const auto dash = range.find('-');
            current.range.start = std::stoull(range.substr(0, dash), nullptr, 16);
            current.range.end = std::stoull(range.substr(dash + 1), nullptr, 16);
            current.writable = perms.size() < 4 || perms[1] != '-';
            path.erase(0, path.find_first_not_of(' '));
            current.fileBacked = inode != "0" && !path.empty() && path.front() == '/' &&
                                 path.find(" (deleted)") == std::string::npos;
            continue;
        }
        if (!open) {
            continue;
        }
        if (const long long kB = counter(line, "Rss"); kB >= 0) {
            current.residentKB = static_cast<std::uint64_t>(kB);
            continue;
        }
        for (const char* name : {"Anonymous", "Swap", "Locked"}) {
            if (const long long kB = counter(line, name); kB >= 0) {
                if (kB == 0) {
                    ++current.countersSeen;
                } else {
                    current.countersSeen = -100;
                }
            }
        }
    }
    finish();
}

} // namespace

std::vector<FileMapping> cleanFileMappings(std::istream& smaps) {
    std::vector<FileMapping> clean;
    scanMappings(smaps, [&](const ParsedMapping& mapping) { clean.push_back(mapping.range); });
    return clean;
}

namespace {

struct Release {
    std::vector<ParsedMapping> clean;
    std::uint64_t bytes = 0;
};

// Called by the dynamic loader for each loaded object with its lock held, so
// no object can be unloaded (and its addresses reused) meanwhile.
int releaseObject(struct dl_phdr_info* info, std::size_t, void* data) {
    auto& release = *static_cast<Release*>(data);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0 || segment.p_memsz == 0) {
            continue;
        }
        const std::uintptr_t from = (info->dlpi_addr + segment.p_vaddr) / page * page;
        const std::uintptr_t to =
            (info->dlpi_addr + segment.p_vaddr + segment.p_memsz + page - 1) / page * page;
        for (const ParsedMapping& mapping : release.clean) {
            const std::uintptr_t start = std::max(from, mapping.range.start);
            const std::uintptr_t end = std::min(to, mapping.range.end);
            if (start >= end || mapping.residentKB == 0) {
                continue;
            }
            if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) {
                release.bytes += std::min<std::uint64_t>(mapping.residentKB * 1024, end - start);
            }
        }
    }
    return 0;
}

} // namespace

std::uint64_t releaseCleanFilePages() {
    std::ifstream file("/proc/self/smaps");
    if (!file) {
        return 0;
    }
    Release release;
    scanMappings(file, [&](const ParsedMapping& mapping) { release.clean.push_back(mapping); });
    // Only the read-only segments of loaded libraries (and of the program):
    // the loader's lock keeps them mapped while they are released, where a
    // font or a file mapped elsewhere could be unmapped, and its addresses
    // reused, between the reading above and the release.
    ::dl_iterate_phdr(releaseObject, &release);
    return release.bytes;
}

void limitAllocatorArenas() {
    ::mallopt(M_ARENA_MAX, 2);
}

} // namespace tb
