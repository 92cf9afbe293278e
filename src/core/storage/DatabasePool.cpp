#include "core/storage/DatabasePool.h"

#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"
#include "core/storage/WalCheckpointer.h"
#include "core/storage/WalWriteCombining.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sqlite3.h>
#include <string>

namespace tb {

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// SQLite counts every allocation under a process-wide mutex unless told not
// to before it starts (about a twentieth of an import); nothing here reads
// those counts. When something started it earlier, the call changes nothing.
[[maybe_unused]] const bool memoryStatisticsOff = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
}();

} // namespace

DatabasePool::DatabasePool(std::filesystem::path file, int maximumReaderCount)
    : path_(std::move(file)), maximumReaderCount_(std::max(1, maximumReaderCount)) {
    writer_ = openWriter();
    // Only the writers commit. Their checkpoints run on a thread of their own
    // (WalCheckpointer), so that a scan's commits, one per file, do not wait
    // for the log to be copied into the file and synced.
    checkpointer_ = std::make_unique<WalCheckpointer>(path_);
    checkpointer_->attachTo(writer_->getHandle());
}

DatabasePool::DatabasePool(std::filesystem::path file, int maximumReaderCount, ReadOnlyAccess access)
    : path_(std::move(file)), maximumReaderCount_(std::max(1, maximumReaderCount)), readOnly_(access) {
    // The first reader is opened now, so that a file that cannot be read
    // fails here rather than at the first query; it reads the schema too.
    std::unique_ptr<SQLite::Database> first = openReader();
    first->execAndGet("SELECT COUNT(*) FROM sqlite_master");
    idleReaders_.push_back(std::move(first));
    openReaderCount_ = 1;
}

DatabasePool::~DatabasePool() {
    if (!writer_) {
        return;
    }
    // The checkpoint thread and its connection go first, then the second
    // writer; the last connection to close, the writer, checkpoints what is
    // left and removes the log.
    sqlite3_wal_hook(writer_->getHandle(), nullptr, nullptr);
    if (untriggered_) {
        sqlite3_wal_hook(untriggered_->getHandle(), nullptr, nullptr);
    }
    checkpointer_.reset();
    untriggered_.reset();
}

DatabasePool& DatabasePool::lockWriterOfCurrent(std::optional<WriterLock>& lock) {
    DatabasePool* pool = &current();
    pool->refuseIfReadOnly();
    lock.emplace(*pool);
    // Retired while the lock was waited for: the work goes to its successor.
    while (DatabasePool* next = pool->successor_.load()) {
        lock.reset();
        pool = &next->current();
        pool->refuseIfReadOnly();
        lock.emplace(*pool);
    }
    return *pool;
}

void DatabasePool::retire(DatabasePool& successor) {
    if (&successor == this) {
        return;
    }
    {
        // Readers in use are closed as their leases end.
        std::lock_guard lock(readerMutex_);
        successor_.store(&successor);
        openReaderCount_ -= static_cast<int>(idleReaders_.size());
        idleReaders_.clear();
    }
    readerAvailable_.notify_all();
    if (!writer_) {
        return;
    }
    // After the write under way; a write that waits behind it finds the
    // successor set and goes there.
    WriterLock lock(*this);
    sqlite3_wal_hook(writer_->getHandle(), nullptr, nullptr);
    if (untriggered_) {
        sqlite3_wal_hook(untriggered_->getHandle(), nullptr, nullptr);
    }
    checkpointer_.reset();
    untriggered_.reset();
    writer_.reset();
}

std::unique_ptr<SQLite::Database> DatabasePool::openWriter() const {
    // The pool hands each connection to one thread at a time, so SQLite's own
    // per-connection mutex only costs time (about an eighth of a scan).
    // The writer's log writes go out a few per transaction instead of two
    // per page (see WalWriteCombining).
    const char* vfs = WalWriteCombining::vfsName(sqlite3_vfs_find(nullptr));
    auto writer = std::make_unique<SQLite::Database>(
        path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 0,
        vfs != nullptr ? vfs : "");
    prepareConnection(*writer);
    // A busy writer lets the log grow to the bound at which its own commit
    // checkpoints; when the log starts over, the file is cut back to that
    // bound. A lower bound cut the log at nearly every restart during a
    // scan, and the file system then had to find its blocks again.
    writer->exec("PRAGMA journal_size_limit = " +
                 std::to_string(std::int64_t{WalCheckpointer::writerPages} * 4096));
    return writer;
}

SQLite::Database& DatabasePool::untriggeredWriter() {
    if (!untriggered_) {
        std::unique_ptr<SQLite::Database> writer = openWriter();
        int enabled = 1;
        sqlite3_db_config(writer->getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &enabled);
        if (enabled != 0) {
            throw SQLite::Exception("the second writer did not turn its triggers off", SQLITE_ERROR);
        }
        checkpointer_->attachTo(writer->getHandle());
        untriggered_ = std::move(writer);
    }
    return *untriggered_;
}

void DatabasePool::prepareConnection(SQLite::Database& db) {
    const std::string journalMode = lowercased(db.execAndGet("PRAGMA journal_mode = WAL").getString());
    if (journalMode != "wal") {
        throw SQLite::Exception(
            "the database did not take the WAL journal (journal mode is " + journalMode + ")", SQLITE_ERROR);
    }
    db.exec("PRAGMA foreign_keys = ON");
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec("PRAGMA busy_timeout = 10000");
    // Temporary data stays in memory. On the writer, an insert that fires
    // triggers keeps a statement journal of every page it touches, so that a
    // failure undoes the statement alone; past 64 KiB SQLite would spill it
    // to a temporary file, one write per page: four times the log's own
    // writes during an import. On a reader, the sorts of the grouped
    // queries (a few MB over the slot rows) would spill to files too.
    db.exec("PRAGMA temp_store = MEMORY");
}

bool DatabasePool::reportsDamage(const SQLite::Exception& error) {
    for (const int code : {error.getErrorCode(), error.getExtendedErrorCode()}) {
        if (code > 0 && ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB)) {
            return true;
        }
    }
    return false;
}

std::filesystem::path DatabasePool::damageMarker(const std::filesystem::path& file) {
    std::filesystem::path marker = file;
    marker += ".damaged";
    return marker;
}

std::string DatabasePool::damageDescription() const {
    const std::lock_guard lock(damageMutex_);
    return damageDescription_;
}

std::string DatabasePool::damageText() const {
    return "The database file is damaged (" + damageDescription() +
           "); nothing more is written to it. Quit and reopen Tallybrook to set it aside and rebuild it from "
           "the session logs.";
}

void DatabasePool::refuseIfDamaged() const {
    if (damaged_.load()) {
        throw DatabaseDamagedError(damageText());
    }
}

void DatabasePool::refuseIfReadOnly() const {
    if (readOnly_) {
        throw DatabaseReadOnlyError("the database " + path_.string() + " is open read-only");
    }
}

bool DatabasePool::reportsDiskFull(const SQLite::Exception& error) {
    for (const int code : {error.getErrorCode(), error.getExtendedErrorCode()}) {
        if (code > 0 && (code & 0xff) == SQLITE_FULL) {
            return true;
        }
    }
    return false;
}

static_assert(DatabasePool::sqliteFullCode == SQLITE_FULL);

int DatabasePool::storageFailureCode(int resultCode) {
    switch (resultCode & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return resultCode & 0xff;
    default:
        return 0;
    }
}

int DatabasePool::storageFailureCode(const SQLite::Exception& error) {
    for (const int code : {error.getErrorCode(), error.getExtendedErrorCode()}) {
        if (code > 0 && storageFailureCode(code) != 0) {
            return storageFailureCode(code);
        }
    }
    return 0;
}

void DatabasePool::noteIfStorageFailure(const SQLite::Exception& error) {
    if (const int code = storageFailureCode(error); code != 0) {
        storageFailure_.store(code);
    }
}

void DatabasePool::noteIfDamaged(const SQLite::Exception& error) {
    if (!reportsDamage(error)) {
        return;
    }
    {
        const std::lock_guard lock(damageMutex_);
        if (damaged_.load()) {
            return;
        }
        damageDescription_ = error.what();
        const int code = error.getErrorCode() > 0 ? error.getErrorCode() : error.getExtendedErrorCode();
        damageCode_.store(code & 0xff);
        damaged_.store(true);
    }
    // The next start sets the file aside. Should the marker not get written,
    // the next start still meets the damage when it opens the file, or the
    // next write meets it again. A read-only pool writes nothing beside the
    // file: a file read as immutable while something did change it reads as
    // damaged without being so, and the next start meets real damage anyway.
    std::FILE* marker = readOnly_ ? nullptr : std::fopen(damageMarker(path_).c_str(), "wx");
    if (marker != nullptr) {
        std::fputs(error.what(), marker);
        std::fputc('\n', marker);
        std::fclose(marker);
    }
    DeveloperLogEventDetails details;
    details.result = "failure";
    details.message = error.what();
    details.fields = {{"path", path_.string()},
                      {"error_code", static_cast<std::int64_t>(error.getExtendedErrorCode())}};
    DeveloperLog::eventRecord("storage.database.damaged", DeveloperLogLevel::error, "storage", details);
    Log::storage().error(std::string("database damaged, writes stopped: ") + error.what());
}

void DatabasePool::rollbackQuietly(SQLite::Database& db) noexcept {
    // A failed COMMIT may already have ended the transaction.
    if (sqlite3_get_autocommit(db.getHandle()) == 0) {
        db.tryExec("ROLLBACK");
    }
}

std::unique_ptr<SQLite::Database> DatabasePool::openReader() const {
    if (readOnly_) {
        return openReadOnlyReader();
    }
    // Read-write without create: a reader never makes the file, and it can
    // still map the WAL index.
    auto reader = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    prepareConnection(*reader);
    return reader;
}

std::string DatabasePool::immutableURI(const std::filesystem::path& file) {
    // A URI file name: every byte outside the unreserved set and "/" is
    // escaped, so that a "?", "#" or "%" in the path stays part of it.
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : file.string()) {
        if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xf];
        }
    }
    return uri + "?immutable=1";
}

std::unique_ptr<SQLite::Database> DatabasePool::openReadOnlyReader() const {
    const bool immutable = readOnly_ == ReadOnlyAccess::immutable;
    const int flags = SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX | (immutable ? SQLite::OPEN_URI : 0);
    auto reader = std::make_unique<SQLite::Database>(immutable ? immutableURI(path_) : path_.string(), flags);
    // Only settings that write nothing: the journal mode is the file's own.
    reader->exec("PRAGMA busy_timeout = 10000");
    reader->exec("PRAGMA temp_store = MEMORY");
    return reader;
}

DatabasePool::WriterLock::WriterLock(DatabasePool& pool) : pool_(pool) {
    if (pool_.writingThread_.load() == std::this_thread::get_id()) {
        throw std::logic_error("a database write was started inside another write on the same thread");
    }
    pool_.writerMutex_.lock();
    pool_.writingThread_.store(std::this_thread::get_id());
}

DatabasePool::WriterLock::~WriterLock() {
    pool_.writingThread_.store(std::thread::id{});
    pool_.writerMutex_.unlock();
}

DatabasePool::ReaderLease::ReaderLease(DatabasePool& pool) : pool_(pool) {
    std::unique_lock lock(pool_.readerMutex_);
    pool_.readerAvailable_.wait(lock, [this] {
        return !pool_.idleReaders_.empty() || pool_.openReaderCount_ < pool_.maximumReaderCount_;
    });
    if (!pool_.idleReaders_.empty()) {
        connection_ = std::move(pool_.idleReaders_.back());
        pool_.idleReaders_.pop_back();
        return;
    }
    // Reserve the slot, then open outside the lock: opening touches the file.
    ++pool_.openReaderCount_;
    lock.unlock();
    try {
        connection_ = pool_.openReader();
    } catch (...) {
        lock.lock();
        --pool_.openReaderCount_;
        lock.unlock();
        pool_.readerAvailable_.notify_one();
        throw;
    }
}

DatabasePool::ReaderLease::~ReaderLease() {
    {
        std::lock_guard lock(pool_.readerMutex_);
        if (connection_ && pool_.successor_.load() != nullptr) {
            connection_.reset();
            --pool_.openReaderCount_;
        } else if (connection_) {
            pool_.idleReaders_.push_back(std::move(connection_));
        } else {
            --pool_.openReaderCount_;
        }
    }
    pool_.readerAvailable_.notify_one();
}

void DatabasePool::ReaderLease::discardIfBroken() {
    if (sqlite3_get_autocommit(connection_->getHandle()) == 0) {
        connection_.reset();
    }
}

} // namespace tb
