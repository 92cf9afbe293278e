#include "core/storage/DatabasePool.h"

#include <sqlite3.h>

namespace tb {

void DatabasePool::releaseIdleMemory() {
    {
        std::lock_guard lock(readerMutex_);
        for (const auto& reader : idleReaders_) {
            sqlite3_db_release_memory(reader->getHandle());
        }
    }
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
    if (isReadOnly()) {
        return false;
    }
    WriterLock lock(*this);
    if (damaged_.load() || !writer_) {
        return false;
    }
    return sqlite3_wal_checkpoint_v2(writer_->getHandle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                     nullptr) == SQLITE_OK;
}

} // namespace tb
