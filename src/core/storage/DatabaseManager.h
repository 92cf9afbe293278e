#pragma once

#include "core/env/ProcessEnvironment.h"
#include "core/storage/DatabasePool.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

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
    // catalogue in one write. Throws the first failure. A file that was found
    // damaged in use (its marker is there) or is found damaged now is first
    // renamed, with its -wal and -shm, to "<name>.corrupt-<UTC time>" (and
    // the same suffixes), and a new file takes its place.
    explicit DatabaseManager(std::filesystem::path url);

    DatabasePool& pool() { return *pool_; }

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

    // Creates the folder and its missing parents, each owner-only (0700).
    static void createPrivateDirectories(const std::filesystem::path& folder, std::error_code& error);

    // "<file name>.corrupt-YYYYMMDDTHHMMSSZ" for a UTC time.
    static std::string setAsideName(const std::filesystem::path& url, std::time_t at);

private:
    void open(const std::filesystem::path& url);
    static void setAsideDamagedFile(const std::filesystem::path& url, const char* reason);

    std::unique_ptr<DatabasePool> pool_;
};

} // namespace tb
