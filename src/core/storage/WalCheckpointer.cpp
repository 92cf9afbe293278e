/*
 * A hook on the writer sorts each commit by the log's page count. A log below the background bound
 * is left alone. A mid-sized log wakes a worker thread, started on first need, that checkpoints
 * passively on its own connection. A large log, or any log past the background bound once the
 * worker has lost its connection, is checkpointed on the writer itself. The checkpointing_ mutex
 * keeps the hook, truncate and the worker from checkpointing at once; mutex_ guards the request
 * and stop flags and the thread handle, and completed_ counts the worker's successful passes for
 * waiters.
 */
#include "core/storage/WalCheckpointer.h"

#include "core/storage/DatabasePool.h"

#include <memory>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <utility>

namespace tb {

WalCheckpointer::WalCheckpointer(std::filesystem::path file) : file_(std::move(file)) {}

// Setting stopping_ under mutex_ before notifying means the worker either sees it in its wait
// predicate or is woken after; a thread never started is not joinable and is not joined.
WalCheckpointer::~WalCheckpointer() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void WalCheckpointer::attachTo(sqlite3* writer) {
    // A new wal hook replaces any earlier one, including the one sqlite3_wal_autocheckpoint
    // installs, which is why commits no longer checkpoint on their own.
    sqlite3_wal_hook(writer, &WalCheckpointer::committed, this);
}

int WalCheckpointer::committed(void* self, sqlite3* writer, const char* schema, int pages) {
    auto& checkpointer = *static_cast<WalCheckpointer*>(self);
    const bool alone = checkpointer.unavailable_.load();
    // With 20000 pages the writer checkpoints here (at least 16384); with 5000 it only asks the
    // thread, unless the thread has no connection, in which case it checkpoints here too; below
    // 4096 nothing happens.
    if (pages >= writerPages || (alone && pages >= backgroundPages)) {
        // What SQLite's automatic checkpoint does, after the thread's.
        const std::lock_guard<std::mutex> exclusive(checkpointer.checkpointing_);
        sqlite3_wal_checkpoint_v2(writer, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= backgroundPages) {
        checkpointer.request(pages);
    }
    return SQLITE_OK;
}

int WalCheckpointer::truncate(sqlite3* writer) {
    constexpr int attempts = 3;
    int result = SQLITE_OK;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // The lock is taken afresh on each try, so a background checkpoint can run between tries.
        const std::lock_guard<std::mutex> exclusive(checkpointing_);
        result = sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        // Masking with 0xff reduces an extended result code to its primary one, so every busy or
        // locked variant retries and any other result, success included, ends the loop.
        if ((result & 0xff) != SQLITE_BUSY && (result & 0xff) != SQLITE_LOCKED) {
            break;
        }
    }
    return result;
}

bool WalCheckpointer::waitForBackgroundCheckpoints(std::uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // run increments completed_ under mutex_, so an increment cannot slip between this predicate
    // check and the wait; a count already reached returns true at once.
    return checkpointed_.wait_for(lock, timeout, [&] { return completed_.load() >= count; });
}

void WalCheckpointer::request(int pages) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Each checkpoint syncs the log and the file: one per quarter bound
        // of new log, not one per commit.
        if (stopping_ || (pages >= requestedAt_ && pages - requestedAt_ < backgroundPages / 4)) {
            return;
        }
        requestedAt_ = pages;
        requested_ = true;
        // Once run returns, thread_ stays joinable until the destructor, so no second thread is
        // ever started.
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void WalCheckpointer::run() {
    std::unique_ptr<SQLite::Database> db;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        // requested_ merges any number of requests made during one checkpoint into a single
        // further pass.
        wake_.wait(lock, [this] { return stopping_ || requested_; });
        if (stopping_) {
            break;
        }
        requested_ = false;
        // mutex_ is released for the checkpoint so request and waiters are not held up by it.
        lock.unlock();
        try {
            if (!db) {
                // The connection opens on the first pass and is kept for later ones; only this
                // thread uses it.
                db = std::make_unique<SQLite::Database>(file_, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
                DatabasePool::prepareConnection(*db);
            }
            // Passive: it copies what no reader still needs from the log and
            // never waits for the writer or a reader.
            const std::lock_guard<std::mutex> exclusive(checkpointing_);
            if (sqlite3_wal_checkpoint_v2(db->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                          nullptr) == SQLITE_OK) {
                const std::lock_guard<std::mutex> counted(mutex_);
                // Only a SQLITE_OK pass counts; a busy one still notifies, and waiters recheck and
                // go on waiting.
                completed_.fetch_add(1);
            }
            checkpointed_.notify_all();
        } catch (const std::exception&) {
            // The writer's commits checkpoint for themselves from now on.
            db.reset();
            unavailable_.store(true);
        }
        lock.lock();
        // unavailable_ is set only in the catch above, so the first failure ends the thread for
        // good.
        if (unavailable_.load()) {
            break;
        }
    }
    lock.unlock();
    // The connection is closed on the thread that opened it.
    db.reset();
}

} // namespace tb
