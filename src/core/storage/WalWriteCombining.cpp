#include "core/storage/WalWriteCombining.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace tb::WalWriteCombining {

namespace {

constexpr std::size_t capacity = 1024 * 1024;
// The unix VFS writes at most 128 KiB - 1 bytes in one call (it masks the
// length to 17 bits), so the gathered bytes go out in chunks below that.
constexpr std::size_t chunk = 31 * 4096;
// A frame header: page number, then the database size after a commit (zero
// on every other frame), salts and checksums.
constexpr int frameHeaderSize = 24;

// The writes not yet passed on, at most `capacity` bytes from `start` on.
struct Pending {
    std::vector<char> bytes;
    sqlite3_int64 start = 0;
    bool commitFrameWritten = false;
};

// Plain data, so that SQLite's pointer to the first member is a pointer to
// the whole.
struct CombiningFile {
    sqlite3_file file;
    sqlite3_file* real;
    Pending* pending;
};

CombiningFile* combining(sqlite3_file* file) {
    return reinterpret_cast<CombiningFile*>(file);
}

int flush(CombiningFile* self) {
    Pending& pending = *self->pending;
    pending.commitFrameWritten = false;
    if (pending.bytes.empty()) {
        return SQLITE_OK;
    }
    int rc = SQLITE_OK;
    for (std::size_t done = 0; done < pending.bytes.size() && rc == SQLITE_OK; done += chunk) {
        const std::size_t size = std::min(chunk, pending.bytes.size() - done);
        rc = self->real->pMethods->xWrite(self->real, pending.bytes.data() + done, static_cast<int>(size),
                                          pending.start + static_cast<sqlite3_int64>(done));
    }
    // Failed or not, the bytes are gone from here: after a failure SQLite
    // rolls back and writes its frames again.
    pending.bytes.clear();
    return rc;
}

int closeFile(sqlite3_file* file) {
    CombiningFile* self = combining(file);
    const int flushed = flush(self);
    const int closed = self->real->pMethods != nullptr ? self->real->pMethods->xClose(self->real) : SQLITE_OK;
    delete self->pending;
    self->pending = nullptr;
    return flushed != SQLITE_OK ? flushed : closed;
}

// Passes a call on once the gathered writes are out.
template <class Call> int afterFlush(sqlite3_file* file, Call call) {
    CombiningFile* self = combining(file);
    if (const int rc = flush(self); rc != SQLITE_OK) {
        return rc;
    }
    return call(self->real);
}

int readFile(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return afterFlush(
        file, [&](sqlite3_file* real) { return real->pMethods->xRead(real, buffer, amount, offset); });
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

int writeFile(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    CombiningFile* self = combining(file);
    Pending& pending = *self->pending;
    const std::size_t size = static_cast<std::size_t>(amount);
    const bool followsOn = !pending.bytes.empty() &&
                           offset == pending.start + static_cast<sqlite3_int64>(pending.bytes.size()) &&
                           pending.bytes.size() + size <= capacity;
    if (!followsOn) {
        const bool commitFrameWritten = pending.commitFrameWritten;
        if (const int rc = flush(self); rc != SQLITE_OK) {
            return rc;
        }
        pending.commitFrameWritten = commitFrameWritten;
        if (size > chunk) {
            const int rc = self->real->pMethods->xWrite(self->real, buffer, amount, offset);
            pending.commitFrameWritten = false;
            return rc;
        }
        pending.start = offset;
    }
    const char* bytes = static_cast<const char*>(buffer);
    pending.bytes.insert(pending.bytes.end(), bytes, bytes + size);
    if (pending.commitFrameWritten) {
        // The commit frame's page: the transaction's last write.
        return flush(self);
    }
    if (amount == frameHeaderSize && bigEndian32(static_cast<const unsigned char*>(buffer) + 4) != 0) {
        pending.commitFrameWritten = true;
    }
    return SQLITE_OK;
}

int truncateFile(sqlite3_file* file, sqlite3_int64 size) {
    return afterFlush(file, [&](sqlite3_file* real) { return real->pMethods->xTruncate(real, size); });
}

int syncFile(sqlite3_file* file, int flags) {
    return afterFlush(file, [&](sqlite3_file* real) { return real->pMethods->xSync(real, flags); });
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return afterFlush(file, [&](sqlite3_file* real) { return real->pMethods->xFileSize(real, size); });
}

int lockFile(sqlite3_file* file, int level) {
    CombiningFile* self = combining(file);
    return self->real->pMethods->xLock(self->real, level);
}

int unlockFile(sqlite3_file* file, int level) {
    CombiningFile* self = combining(file);
    return self->real->pMethods->xUnlock(self->real, level);
}

int checkReservedLock(sqlite3_file* file, int* out) {
    CombiningFile* self = combining(file);
    return self->real->pMethods->xCheckReservedLock(self->real, out);
}

int fileControl(sqlite3_file* file, int operation, void* argument) {
    return afterFlush(
        file, [&](sqlite3_file* real) { return real->pMethods->xFileControl(real, operation, argument); });
}

int sectorSize(sqlite3_file* file) {
    CombiningFile* self = combining(file);
    return self->real->pMethods->xSectorSize(self->real);
}

int deviceCharacteristics(sqlite3_file* file) {
    CombiningFile* self = combining(file);
    return self->real->pMethods->xDeviceCharacteristics(self->real);
}

// The log is never memory-mapped and has no shared memory of its own (that
// belongs to the database file), so version 1 methods are all it takes.
const sqlite3_io_methods combiningMethods = {
    1,
    closeFile,
    readFile,
    writeFile,
    truncateFile,
    syncFile,
    fileSize,
    lockFile,
    unlockFile,
    checkReservedLock,
    fileControl,
    sectorSize,
    deviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct Registered {
    sqlite3_vfs vfs{};
    std::string name;
};

sqlite3_vfs* baseOf(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

std::size_t realOffset() {
    // The real file follows ours, aligned as SQLite aligns its allocations.
    const std::size_t alignment = 8;
    return (sizeof(CombiningFile) + alignment - 1) / alignment * alignment;
}

int openFile(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* base = baseOf(vfs);
    if ((flags & SQLITE_OPEN_WAL) == 0) {
        // Every other file is the base VFS's own, in the same memory.
        return base->xOpen(base, name, file, flags, outFlags);
    }
    CombiningFile* self = combining(file);
    self->file.pMethods = nullptr;
    self->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + realOffset());
    self->pending = nullptr;
    std::memset(self->real, 0, static_cast<std::size_t>(base->szOsFile));
    const int rc = base->xOpen(base, name, self->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // SQLite closes only a file whose methods are set, and ours are not.
        if (self->real->pMethods != nullptr) {
            self->real->pMethods->xClose(self->real);
        }
        return rc;
    }
    self->pending = new (std::nothrow) Pending();
    if (self->pending == nullptr) {
        self->real->pMethods->xClose(self->real);
        return SQLITE_NOMEM;
    }
    self->file.pMethods = &combiningMethods;
    return SQLITE_OK;
}

int deleteFile(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
    return baseOf(vfs)->xDelete(baseOf(vfs), name, syncDirectory);
}

int access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return baseOf(vfs)->xAccess(baseOf(vfs), name, flags, out);
}

int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return baseOf(vfs)->xFullPathname(baseOf(vfs), name, size, out);
}

void* dlOpen(sqlite3_vfs* vfs, const char* name) {
    return baseOf(vfs)->xDlOpen(baseOf(vfs), name);
}

void dlError(sqlite3_vfs* vfs, int size, char* out) {
    baseOf(vfs)->xDlError(baseOf(vfs), size, out);
}

void (*dlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return baseOf(vfs)->xDlSym(baseOf(vfs), handle, symbol);
}

void dlClose(sqlite3_vfs* vfs, void* handle) {
    baseOf(vfs)->xDlClose(baseOf(vfs), handle);
}

int randomness(sqlite3_vfs* vfs, int size, char* out) {
    return baseOf(vfs)->xRandomness(baseOf(vfs), size, out);
}

int sleepFor(sqlite3_vfs* vfs, int microseconds) {
    return baseOf(vfs)->xSleep(baseOf(vfs), microseconds);
}

int currentTime(sqlite3_vfs* vfs, double* now) {
    return baseOf(vfs)->xCurrentTime(baseOf(vfs), now);
}

int lastError(sqlite3_vfs* vfs, int size, char* out) {
    return baseOf(vfs)->xGetLastError != nullptr ? baseOf(vfs)->xGetLastError(baseOf(vfs), size, out) : 0;
}

int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    sqlite3_vfs* base = baseOf(vfs);
    if (base->iVersion >= 2 && base->xCurrentTimeInt64 != nullptr) {
        return base->xCurrentTimeInt64(base, now);
    }
    double days = 0;
    const int rc = base->xCurrentTime(base, &days);
    *now = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

} // namespace

const char* vfsName(sqlite3_vfs* base) {
    if (base == nullptr) {
        return nullptr;
    }
    static std::mutex mutex;
    // Registered VFSs must stay in place for the life of the process, through
    // its static destruction too.
    static auto& registered = *new std::map<sqlite3_vfs*, std::unique_ptr<Registered>>;
    const std::lock_guard lock(mutex);
    auto& entry = registered[base];
    if (!entry) {
        auto made = std::make_unique<Registered>();
        made->name = "tb-wal-combining-" + std::to_string(registered.size());
        sqlite3_vfs& vfs = made->vfs;
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(realOffset()) + base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = made->name.c_str();
        vfs.pAppData = base;
        vfs.xOpen = openFile;
        vfs.xDelete = deleteFile;
        vfs.xAccess = access;
        vfs.xFullPathname = fullPathname;
        vfs.xDlOpen = dlOpen;
        vfs.xDlError = dlError;
        vfs.xDlSym = dlSym;
        vfs.xDlClose = dlClose;
        vfs.xRandomness = randomness;
        vfs.xSleep = sleepFor;
        vfs.xCurrentTime = currentTime;
        vfs.xGetLastError = lastError;
        vfs.xCurrentTimeInt64 = currentTimeInt64;
        if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) {
            registered.erase(base);
            return nullptr;
        }
        entry = std::move(made);
    }
    return entry->name.c_str();
}

} // namespace tb::WalWriteCombining
