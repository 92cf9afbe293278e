#pragma once

#include "core/env/ProcessEnvironment.h"
#include "core/storage/DatabasePool.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tb {

// Finds the application database, moves the earlier product's database into
// place once, and opens the file as a pool with its schema brought up to date
// and the price catalogue seeded.
class DatabaseManager final {
public:
    // <data folder>/Tallybrook/tallybrook.sqlite, after the one-time move of
    // the earlier product's database. Never fails.
    static std::filesystem::path defaultURL();
    static std::filesystem::path defaultURL(const Environment& environment, const Arguments& arguments);

    // Creates the folder, opens the pool, runs the migrations, then seeds the
    // catalogue in one write. Throws the first failure. An existing file that
    // cannot be written (it, or its folder when the -wal and -shm must be
    // made there) but can be read is opened read-only instead, when its
    // schema is current: then nothing is migrated, seeded or written, and
    // readOnlyReason() says why. A file that was found
    // damaged in use (its marker is there) or is found damaged now is first
    // renamed, with its -wal and -shm, to "<name>.corrupt-<UTC time>" (and
    // the same suffixes), and a new file takes its place.
    explicit DatabaseManager(std::filesystem::path url);

    // The pool of the file now open. A reopen swaps it; work already inside
    // the earlier pool finishes on it, and what is asked of it later goes to
    // the new one.
    DatabasePool& pool() { return *current_.load(); }

    const std::filesystem::path& url() const { return url_; }

    // Why the file open now could not be written, while it is open read-only.
    struct ReadOnlyReason {
        // What could not be written: the file itself, its folder (where the
        // -wal and -shm are made), or something SQLite alone reported.
        enum class Part { file, folder, database };
        Part part = Part::database;
        // The system's or SQLite's words for it.
        std::string detail;
    };
    std::optional<ReadOnlyReason> readOnlyReason() const;

    // Whether the file at the database's path is no longer the one open
    // (deleted, or replaced by another file): checked by device and inode.
    bool fileWasReplaced() const;

    // Where the last damaged file this manager set aside was kept (its -wal
    // and -shm beside it, with the same suffixes); nothing when none was.
    std::optional<std::filesystem::path> setAsideCopy() const;

    // Opens the file at the path again as a new pool, as the constructor
    // does (a missing folder and file are made, migrated and seeded), and makes it the
    // current pool. The earlier pool closes each of its connections once
    // the work inside it ends (DatabasePool::retire); the object stays until
    // this manager goes, since another thread may still hold it. Throws the
    // first failure and then keeps the earlier pool.
    void reopen();

    // What the one-time move did; the move itself reports through the logs.
    struct LegacyMoveOutcome {
        enum class Result { notNeeded, moved, createDirectoryFailed, moveFailed };
        Result result = Result::notNeeded;
        // Files that ended up at the new place.
        std::int64_t moved = 0;
    };

    // Moves one file; returns the error, or an empty code on success. Must
    // fail rather than replace an existing destination.
    using FileMover =
        std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

    // The one-time move of <root>/Lanternfen/lanternfen.sqlite (with its -wal
    // and -shm files) to <root>/Tallybrook/tallybrook.sqlite. All or nothing:
    // nothing moves when a destination exists, and a move that fails midway
    // is undone. Never throws.
    static LegacyMoveOutcome migrateLegacyDatabaseIfNeeded(const std::filesystem::path& appSupportRoot);
    static LegacyMoveOutcome migrateLegacyDatabaseIfNeeded(const std::filesystem::path& appSupportRoot,
                                                           const FileMover& move);

    // The mover used by default: a rename that never replaces the destination.
    static std::error_code moveWithoutReplacing(const std::filesystem::path& from,
                                                const std::filesystem::path& to);

    // Makes the database's folder 0700 and the file with its -wal and -shm
    // 0600, creating the file when missing, whatever the umask. Never throws:
    // what cannot be tightened is left for SQLite's open to report.
    static void keepPrivate(const std::filesystem::path& url);

    // "<file name>.corrupt-YYYYMMDDTHHMMSSZ" for a UTC time.
    static std::string setAsideName(const std::filesystem::path& url, std::time_t at);

private:
    std::unique_ptr<DatabasePool> openSettingAsideDamage();
    // Throws, for a file that cannot be written, a description that names it.
    std::unique_ptr<DatabasePool> open();
    std::unique_ptr<DatabasePool> openWritable();
    // The read-only pool for a file that cannot be written, or the error
    // that says why none can be given.
    std::unique_ptr<DatabasePool> openReadOnly(const SQLite::Exception& writeError,
                                               const ReadOnlyReason& reason);
    static ReadOnlyReason whyUnwritable(const std::filesystem::path& url, const SQLite::Exception& error);
    void noteOpened();
    void makeCurrent(std::unique_ptr<DatabasePool> pool);
    static bool reportsUnwritable(const SQLite::Exception& error);
    // Returns the name the file was kept under.
    static std::filesystem::path setAsideDamagedFile(const std::filesystem::path& url, const char* reason);
    void noteSetAside(std::filesystem::path aside);
    void makeFolder() const;

    std::filesystem::path url_;
    std::mutex poolsMutex_;
    // Every pool opened, the current one last.
    std::vector<std::unique_ptr<DatabasePool>> pools_;
    std::atomic<DatabasePool*> current_{nullptr};
    // Device and inode of the file the current pool opened.
    std::atomic<std::uint64_t> openedDevice_{0};
    std::atomic<std::uint64_t> openedInode_{0};
    // What open() found, until the pool it opened becomes the current one.
    std::optional<ReadOnlyReason> openedReadOnly_;
    mutable std::mutex readOnlyMutex_;
    // Set with the current pool.
    std::optional<ReadOnlyReason> readOnlyReason_;
    std::optional<std::filesystem::path> setAsideCopy_;
};

} // namespace tb
