/*
 * Frees the page caches of connections not in use and cuts the write-ahead log back once writes
 * are over. releaseIdleMemory holds the reader mutex only while it walks the idle readers, and it
 * tries the writer mutex without waiting. truncateLog follows successors to the current pool and
 * takes that pool's writer lock. truncateLogLocked then asks the checkpointer to truncate, and on
 * failure it records any storage failure code and logs the reason.
 */
#include "core/storage/DatabasePool.h"

#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"
#include "core/storage/WalCheckpointer.h"

#include <sqlite3.h>
#include <optional>
#include <string>

namespace tb {

void DatabasePool::releaseIdleMemory() {
    {
        std::lock_guard lock(readerMutex_);
        for (const auto& reader : idleReaders_) {
            sqlite3_db_release_memory(reader->getHandle());
        }
    }
    // try_to_lock means a write under way keeps its caches and nothing waits for it; a retired or
    // read-only pool has no writer_ at all.
    std::unique_lock writing(writerMutex_, std::try_to_lock);
    if (!writing.owns_lock() || !writer_) {
        return;
    }
    sqlite3_db_release_memory(writer_->getHandle());
    if (untriggered_) {
        sqlite3_db_release_memory(untriggered_->getHandle());
    }
}

bool DatabasePool::truncateLog() {
    // This is checked before the lock is taken, because lockWriterOfCurrent throws
    // DatabaseReadOnlyError on a read-only pool.
    if (current().isReadOnly()) {
        return false;
    }
    std::optional<WriterLock> lock;
    return lockWriterOfCurrent(lock).truncateLogLocked();
}

bool DatabasePool::truncateLogLocked() {
    // A damaged pool leaves the file and its log untouched and reports false.
    if (damaged_.load() || !writer_) {
        return false;
    }
    const int result = checkpointer_->truncate(writer_->getHandle());
    if (result == SQLITE_OK) {
        return true;
    }
    // The log keeps what was left, and the next import's checkpoints copy
    // it; a disk that could not take it is a failure to store like any write's.
    if (const int code = storageFailureCode(result); code != 0) {
        storageFailure_.store(code);
    }
    const std::string reason = sqlite3_errstr(result);
    DeveloperLogEventDetails details;
    details.result = "failure";
    details.message = reason;
    details.fields = {{"path", path_.string()}, {"error_code", static_cast<std::int64_t>(result)}};
    DeveloperLog::eventRecord("storage.wal.truncate.fail", DeveloperLogLevel::error, "storage", details);
    Log::storage().error("could not cut back the write-ahead log: " + reason);
    return false;
}

} // namespace tb
