#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <SQLiteCpp/SQLiteCpp.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tb {

class WalCheckpointer;

// What every write throws once the file was found damaged.
class DatabaseDamagedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database's folder could not be made; says which and why, in the
// interface's language.
class DatabaseFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What every write throws on a pool opened read-only.
class DatabaseReadOnlyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One SQLite file opened as one writer and a few readers, all in WAL mode.
// Writes are serialised on the writer, each one transaction; every read runs
// on a reader inside a read transaction, so it sees one committed snapshot
// and never blocks the writer. Thread-safe.
//
// When SQLite reports the file damaged (SQLITE_CORRUPT, SQLITE_NOTADB), the
// pool stops writing: every later write throws DatabaseDamagedError, so that
// nothing more is built on wrong pages, and a marker beside the file tells
// the next start to set the file aside and rebuild it (DatabaseManager).
class DatabasePool {
public:
    // Opens (and creates) the file with the writer. Throws SQLite::Exception
    // when the file cannot be opened, a connection setting fails or the file
    // does not take the WAL journal.
    explicit DatabasePool(std::filesystem::path file, int maximumReaderCount = 3);

    // How a pool without a writer opens the file. `shared` reads it with
    // SQLite's locking and its WAL index (the -shm) in force, as a reader
    // beside a writer would; SQLite makes or maps the -shm itself. `immutable`
    // tells SQLite that nothing changes the file: no locks, no -shm, and any
    // -wal is ignored, so it is sound only for a file whose -wal is missing
    // or empty in a folder nobody can make one in (DatabaseManager decides).
    enum class ReadOnlyAccess { shared, immutable };

    // Opens an existing file read-only, with readers only: every write
    // throws DatabaseReadOnlyError, and nothing is written beside the file
    // (no damage marker either). Throws SQLite::Exception when the file
    // cannot be opened or read.
    DatabasePool(std::filesystem::path file, int maximumReaderCount, ReadOnlyAccess access);
    ~DatabasePool();

    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;

    // Runs f(SQLite::Database&) inside one immediate transaction on the
    // writer: committed when f returns, rolled back (and the error rethrown)
    // when f or the commit throws.
    template <class F> auto write(F&& f) -> std::invoke_result_t<F&, SQLite::Database&> {
        return writeOn(&DatabasePool::writer, f);
    }

    // Runs f like write(), on a second writer connection on which the file's
    // triggers do not fire (TEMP triggers still would). An import writes
    // thousands of events, and the triggers' work on each one (the slot and
    // provider-total upkeep, the owed backfill mark, and the statement
    // journal that any trigger brings) cost it more than the rows
    // themselves; the importers keep those rows once per file instead
    // (UsageEventSlots::Ledger). A write that does not keep them itself must
    // use write(). The two connections share one lock, so never run at once.
    template <class F> auto writeUntriggered(F&& f) -> std::invoke_result_t<F&, SQLite::Database&> {
        return writeOn(&DatabasePool::untriggeredWriter, f);
    }

    // Runs f on the writer with no transaction around it, for work that
    // manages its own (the migration runner).
    template <class F> auto writeWithoutTransaction(F&& f) -> std::invoke_result_t<F&, SQLite::Database&> {
        std::optional<WriterLock> lock;
        DatabasePool& pool = lockWriterOfCurrent(lock);
        pool.refuseIfDamaged();
        try {
            return f(*pool.writer_);
        } catch (const SQLite::Exception& error) {
            pool.noteIfDamaged(error);
            throw;
        }
    }

    // Runs f(SQLite::Database&) on a reader inside a read transaction. Waits
    // while every reader is busy; opens a new reader while fewer than the
    // maximum exist.
    template <class F> auto read(F&& f) -> std::invoke_result_t<F&, SQLite::Database&> {
        DatabasePool& pool = current();
        ReaderLease lease(pool);
        SQLite::Database& db = lease.database();
        try {
            db.exec("BEGIN DEFERRED");
            return runThenCommit(db, f);
        } catch (const SQLite::Exception& error) {
            lease.discardIfBroken();
            pool.noteIfDamaged(error);
            throw;
        } catch (...) {
            lease.discardIfBroken();
            throw;
        }
    }

    // Whether the last write that ended failed because the disk (or the
    // file's page limit) is full; the next write that commits clears it.
    bool isDiskFull() const { return storageFailure_.load() == sqliteFullCode; }
    static bool reportsDiskFull(const SQLite::Exception& error);

    // SQLite's primary result code for why the last write that ended could
    // not be stored (a full disk, a read or write error, a file that became
    // read-only or cannot be opened), or 0 when it was stored. Like
    // isDiskFull(), the next write that commits clears it.
    int storageFailure() const { return storageFailure_.load(); }
    // The primary code of an error that says the data could not be stored,
    // or 0 for any other error (a constraint, a busy file, damage).
    static int storageFailureCode(const SQLite::Exception& error);
    static int storageFailureCode(int resultCode);
    // SQLITE_FULL, without <sqlite3.h> in every includer.
    static constexpr int sqliteFullCode = 13;

    // Whether SQLite reported the file damaged; the description of what it
    // reported first.
    bool isDamaged() const { return damaged_.load(); }
    std::string damageDescription() const;
    // SQLite's primary code for the damage (SQLITE_CORRUPT, SQLITE_NOTADB).
    int damageCode() const { return damageCode_.load(); }
    // What a write throws once the file is damaged, for the user.
    std::string damageText() const;

    // Whether an error is SQLite's report of a damaged file.
    static bool reportsDamage(const SQLite::Exception& error);
    // The marker a damaged file leaves beside itself: "<file>.damaged".
    static std::filesystem::path damageMarker(const std::filesystem::path& file);

    // Once the file at the path was opened again as `successor` (the one
    // this pool opened was deleted or replaced): closes every connection,
    // each as soon as the work inside it ends, so that a deleted file's space
    // is given back, and hands every later read and write to `successor`,
    // which must outlive this pool.
    void retire(DatabasePool& successor);

    // Whether the pool was opened read-only (it has no writer).
    bool isReadOnly() const { return readOnly_.has_value(); }
    // Whether it reads the file as immutable.
    bool isImmutable() const { return readOnly_ == ReadOnlyAccess::immutable; }

    const std::filesystem::path& path() const { return path_; }
    // The time the writer has spent in COMMIT so far, for the benchmarks.
    std::chrono::steady_clock::duration writerCommitTime() const {
        return std::chrono::steady_clock::duration(commitTime_.load(std::memory_order_relaxed));
    }
    int maximumReaderCount() const { return maximumReaderCount_; }

    // Hands the page caches of the connections nobody uses now back to the
    // allocator: the idle readers, and the writers when no write runs. A
    // connection in use keeps its cache; nothing waits for one.
    void releaseIdleMemory();

    // Once a burst of writes is over: copies the whole log into the file and
    // cuts the log file to nothing, so that what an import logged (up to the
    // journal size limit the writers keep for speed) does not sit beside the
    // file. Waits for the writers, and up to the busy timeout for readers
    // still reading the log; false when one kept it from finishing, and then
    // the log keeps what was left. Does nothing on a read-only or damaged pool.
    bool truncateLog();

    // Applies the four connection settings, in order; throws when one fails
    // or the journal mode does not become WAL.
    static void prepareConnection(SQLite::Database& db);

private:
    class WriterLock {
    public:
        explicit WriterLock(DatabasePool& pool);
        ~WriterLock();
        WriterLock(const WriterLock&) = delete;
        WriterLock& operator=(const WriterLock&) = delete;

    private:
        DatabasePool& pool_;
    };

    class ReaderLease {
    public:
        explicit ReaderLease(DatabasePool& pool);
        ~ReaderLease();
        ReaderLease(const ReaderLease&) = delete;
        ReaderLease& operator=(const ReaderLease&) = delete;

        SQLite::Database& database() { return *connection_; }
        // A reader still inside a transaction after a failed read is closed
        // rather than handed to the next caller.
        void discardIfBroken();

    private:
        DatabasePool& pool_;
        std::unique_ptr<SQLite::Database> connection_;
    };

    template <class F>
    auto writeOn(SQLite::Database& (DatabasePool::*connection)(), F& f)
        -> std::invoke_result_t<F&, SQLite::Database&> {
        std::optional<WriterLock> lock;
        DatabasePool& pool = lockWriterOfCurrent(lock);
        pool.refuseIfDamaged();
        try {
            SQLite::Database& db = (pool.*connection)();
            db.exec("BEGIN IMMEDIATE");
            return runThenCommit(db, f, &pool.commitTime_, &pool.storageFailure_);
        } catch (const SQLite::Exception& error) {
            pool.noteIfDamaged(error);
            pool.noteIfStorageFailure(error);
            throw;
        }
    }

    // The pool the work goes to: this one, or the one that took over from it.
    DatabasePool& current() {
        DatabasePool* pool = this;
        while (DatabasePool* next = pool->successor_.load()) {
            pool = next;
        }
        return *pool;
    }
    // Takes the writer lock of the current pool, also when the pool is
    // retired while the lock is waited for; throws on a read-only pool.
    DatabasePool& lockWriterOfCurrent(std::optional<WriterLock>& lock);
    // truncateLog() under the writer lock of this pool.
    bool truncateLogLocked();

    template <class F>
    static auto runThenCommit(SQLite::Database& db, F& f, std::atomic<std::int64_t>* commitTime = nullptr,
                              std::atomic<int>* storageFailure = nullptr)
        -> std::invoke_result_t<F&, SQLite::Database&> {
        using Result = std::invoke_result_t<F&, SQLite::Database&>;
        try {
            if constexpr (std::is_void_v<Result>) {
                f(db);
                commit(db, commitTime, storageFailure);
            } else {
                Result result = f(db);
                commit(db, commitTime, storageFailure);
                return result;
            }
        } catch (...) {
            rollbackQuietly(db);
            throw;
        }
    }

    static void commit(SQLite::Database& db, std::atomic<std::int64_t>* commitTime,
                       std::atomic<int>* storageFailure) {
        const auto start = std::chrono::steady_clock::now();
        db.exec("COMMIT");
        if (storageFailure != nullptr) {
            storageFailure->store(0);
        }
        if (commitTime != nullptr) {
            commitTime->fetch_add((std::chrono::steady_clock::now() - start).count(),
                                  std::memory_order_relaxed);
        }
    }
    static void rollbackQuietly(SQLite::Database& db) noexcept;
    void refuseIfDamaged() const;
    void refuseIfReadOnly() const;
    void noteIfDamaged(const SQLite::Exception& error);
    void noteIfStorageFailure(const SQLite::Exception& error);
    std::unique_ptr<SQLite::Database> openReader() const;
    std::unique_ptr<SQLite::Database> openReadOnlyReader() const;
    // "file:<escaped path>?immutable=1".
    static std::string immutableURI(const std::filesystem::path& file);
    std::unique_ptr<SQLite::Database> openWriter() const;
    // Both under the writer lock.
    SQLite::Database& writer() { return *writer_; }
    SQLite::Database& untriggeredWriter();

    std::filesystem::path path_;
    int maximumReaderCount_;
    std::optional<ReadOnlyAccess> readOnly_;
    std::unique_ptr<SQLite::Database> writer_;
    std::unique_ptr<WalCheckpointer> checkpointer_;
    // Opened at its first write; closed before the writer, which closes last.
    std::unique_ptr<SQLite::Database> untriggered_;
    std::atomic<std::int64_t> commitTime_{0};

    std::mutex writerMutex_;
    // The thread inside a write; a nested write on it would deadlock.
    std::atomic<std::thread::id> writingThread_{};

    // Set by retire(): where the work goes now.
    std::atomic<DatabasePool*> successor_{nullptr};

    std::atomic<bool> damaged_{false};
    std::atomic<int> storageFailure_{0};
    std::atomic<int> damageCode_{0};

    mutable std::mutex damageMutex_;
    std::string damageDescription_;

    std::mutex readerMutex_;
    std::condition_variable readerAvailable_;
    std::vector<std::unique_ptr<SQLite::Database>> idleReaders_;
    int openReaderCount_ = 0;
};

} // namespace tb
