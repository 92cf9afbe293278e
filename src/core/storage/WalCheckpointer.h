#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace tb {

// Copies the write-ahead log back into the database file on a thread and a
// connection of its own, so that the writer's commits do not wait for it.
//
// SQLite's own checkpoint runs inside the commit that takes the log past its
// bound: it reads every logged page, writes it into the file and syncs both,
// while the writer, and with it every other write, waits. An import writes
// each file in a transaction of its own, so those waits were three quarters
// of its commit time. Here a commit that takes the log past
// `backgroundPages` only wakes the thread, which checkpoints while the writer
// goes on; SQLite lets a checkpoint run beside a writer and beside readers.
// The log starts over only when a checkpoint has copied all of it before
// the next write begins, which a busy writer leaves little room for: a commit
// that finds the log past `writerPages` (or the thread without its
// connection) therefore waits for the thread's checkpoint, if one runs, and
// checkpoints the rest itself, as SQLite would, so the log stays bounded.
// Committed data is in the log either way: where a page is read from
// changes, never what it holds, nor what survives a kill.
class WalCheckpointer {
public:
    static constexpr int backgroundPages = 4096; // 16 MiB of log at 4 KiB pages
    static constexpr int writerPages = 4 * backgroundPages;

    explicit WalCheckpointer(std::filesystem::path file);
    // Waits for a running checkpoint, then closes the thread's connection.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Makes the writer's commits hand their checkpoints to this object (in
    // place of SQLite's automatic checkpoint). The writer must be closed
    // after this object is destroyed, or detached first.
    void attachTo(sqlite3* writer);

    // Copies the whole log into the file and cuts the log to nothing, on the
    // writer, with no checkpoint of the thread running beside it: SQLite
    // refuses a truncating checkpoint at once while another one runs,
    // whatever the busy timeout. A reader still reading the log makes it
    // wait up to the busy timeout; it is tried again a few times before
    // SQLite's result for the last try is returned.
    int truncate(sqlite3* writer);

    // The checkpoints the thread ran to their end, for tests and benchmarks.
    std::uint64_t backgroundCheckpoints() const { return completed_.load(); }
    // Waits until the thread has run `count` checkpoints or `timeout` passed;
    // whether it has.
    bool waitForBackgroundCheckpoints(std::uint64_t count, std::chrono::milliseconds timeout);

private:
    static int committed(void* self, sqlite3* writer, const char* schema, int pages);
    void request(int pages);
    void run();

    std::filesystem::path file_;
    std::mutex mutex_;
    // Held by whichever of the thread and the writer checkpoints.
    std::mutex checkpointing_;
    std::condition_variable wake_;
    std::condition_variable checkpointed_;
    bool requested_ = false;
    int requestedAt_ = -backgroundPages; // the log's length at the last request
    bool stopping_ = false;
    std::thread thread_;
    std::atomic<bool> unavailable_{false};
    std::atomic<std::uint64_t> completed_{0};
};

} // namespace tb
