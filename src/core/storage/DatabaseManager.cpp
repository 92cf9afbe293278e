#include "core/storage/DatabaseManager.h"

#include "core/env/LocalQAEnvironment.h"
#include "core/env/PrivateFile.h"
#include "core/l10n/L10n.h"
#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"
#include "core/models/ISO8601.h"
#include "core/pricing/PricingService.h"
#include "core/storage/MigrationRunner.h"
#include "core/storage/Migrations.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tb {

namespace fs = std::filesystem;

namespace {

const char* const databaseFolderName = "Tallybrook";
const char* const databaseFileName = "tallybrook.sqlite";
const char* const legacyFolderName = "Lanternfen";
const char* const legacyFileName = "lanternfen.sqlite";
// The database file itself, then its WAL, then its shared-memory index.
const char* const companionSuffixes[] = {"", "-wal", "-shm"};

fs::path withSuffix(const fs::path& file, const char* suffix) {
    fs::path result = file;
    result += suffix;
    return result;
}

// The error's type name as the developer log reports it.
std::string typeName(const std::error_code& error, const fs::path& from, const fs::path& to) {
    return DeveloperLogError::from(fs::filesystem_error(error.message(), from, to, error)).typeName;
}

// Designated initializers that skip members trip -Wmissing-field-initializers
// on g++ 12, so the details are filled in by name.
DeveloperLogEventDetails details(std::string result, std::optional<std::string> message,
                                 DeveloperLogFields fields) {
    DeveloperLogEventDetails details;
    details.result = std::move(result);
    details.message = std::move(message);
    details.fields = std::move(fields);
    return details;
}

void logCreateDirectoryFailure(const fs::path& folder, const std::error_code& error) {
    const std::string description = error.message();
    Log::storage().error("legacy DB migration: createDirectory failed: " + description);
    DeveloperLog::eventRecord("storage.legacy_db_migration.create_directory.fail", DeveloperLogLevel::error,
                              "storage",
                              details("failure", description,
                                      {{"path", folder.string()},
                                       {"error_type", typeName(error, folder, {})},
                                       {"error_message", description}}));
}

void logMoveFailure(const fs::path& from, const fs::path& to, const std::error_code& error) {
    const std::string description = error.message();
    Log::storage().error("legacy DB migration: failed to move " + from.filename().string() + ": " +
                         description);
    DeveloperLog::eventRecord("storage.legacy_db_migration.move.fail", DeveloperLogLevel::error, "storage",
                              details("failure", description,
                                      {{"from", from.string()},
                                       {"to", to.string()},
                                       {"error_type", typeName(error, from, to)},
                                       {"error_message", description}}));
}

void logFinish(std::int64_t moved, const fs::path& file) {
    Log::storage().info("migrated legacy Lanternfen DB → Tallybrook (" + std::to_string(moved) +
                        " files) at " + file.string());
    DeveloperLog::eventRecord("storage.legacy_db_migration.finish", DeveloperLogLevel::info, "storage",
                              details("success", std::nullopt, {{"moved", moved}, {"path", file.string()}}));
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    // A dangling link still occupies the name.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool hasColumn(SQLite::Database& db, const char* table, const char* column) {
    SQLite::Statement query(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    query.bind(1, table);
    query.bind(2, column);
    return query.executeStep();
}

// An older copy could leave usage events whose session row is gone. Every
// migration checks the file's foreign keys, so one such row would fail each
// open for good; each orphaned session gets a bare row of its own instead,
// which keeps every event (and every figure summed from them), and the next
// import of its log fills the row in.
void adoptOrphanedEvents(DatabasePool& pool) {
    const std::int64_t adopted = pool.write([](SQLite::Database& db) -> std::int64_t {
        if (!db.tableExists("usage_events") || !db.tableExists("sessions")) {
            return 0;
        }
        const bool provider =
            hasColumn(db, "sessions", "provider") && hasColumn(db, "usage_events", "provider");
        SQLite::Statement adopt(
            db, std::string("INSERT INTO sessions (session_id, root_session_id, created_at, imported_at") +
                    (provider ? ", provider" : "") +
                    ") SELECT e.session_id, e.session_id, MIN(e.timestamp), ?" +
                    (provider ? ", MIN(e.provider)" : "") +
                    " FROM usage_events e WHERE e.session_id NOT IN (SELECT session_id FROM sessions) GROUP "
                    "BY e.session_id");
        adopt.bind(1, ISO8601::fractional.format(std::chrono::system_clock::now()));
        return adopt.exec();
    });
    if (adopted == 0) {
        return;
    }
    Log::storage().error("usage events without a session found; gave " + std::to_string(adopted) +
                         " sessions a row of their own");
    DeveloperLog::eventRecord(
        "storage.database.orphaned_events.adopt", DeveloperLogLevel::warning, "storage",
        details("success", std::nullopt, {{"path", pool.path().string()}, {"adopted_sessions", adopted}}));
}

} // namespace

fs::path DatabaseManager::defaultURL() {
    return defaultURL(ProcessEnvironment::current(), ProcessEnvironment::arguments());
}

fs::path DatabaseManager::defaultURL(const Environment& environment, const Arguments& arguments) {
    const fs::path root = LocalQAEnvironment::applicationSupportDirectory(environment, arguments);
    migrateLegacyDatabaseIfNeeded(root);
    return root / databaseFolderName / databaseFileName;
}

DatabaseManager::DatabaseManager(fs::path url) : url_(std::move(url)) {
    makeFolder();
    makeCurrent(openSettingAsideDamage());
}

void DatabaseManager::makeFolder() const {
    const fs::path folder = url_.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        PrivateFile::createPrivateDirectories(folder, error);
        if (error) {
            throw DatabaseFolderError(L10n::databaseFolderUnavailable(folder.string(), error.message()));
        }
    }
}

std::optional<fs::path> DatabaseManager::setAsideCopy() const {
    const std::lock_guard lock(readOnlyMutex_);
    return setAsideCopy_;
}

void DatabaseManager::noteSetAside(fs::path aside) {
    const std::lock_guard lock(readOnlyMutex_);
    setAsideCopy_ = std::move(aside);
}

void DatabaseManager::makeCurrent(std::unique_ptr<DatabasePool> pool) {
    pools_.push_back(std::move(pool));
    {
        const std::lock_guard lock(readOnlyMutex_);
        readOnlyReason_ = openedReadOnly_;
    }
    current_.store(pools_.back().get());
}

std::optional<DatabaseManager::ReadOnlyReason> DatabaseManager::readOnlyReason() const {
    const std::lock_guard lock(readOnlyMutex_);
    return readOnlyReason_;
}

std::unique_ptr<DatabasePool> DatabaseManager::openSettingAsideDamage() {
    // A file found damaged while it was in use, or found damaged now, is set
    // aside whole and a new one is built: the next scan fills it from the logs.
    if (pathExists(DatabasePool::damageMarker(url_))) {
        noteSetAside(setAsideDamagedFile(url_, "marker"));
    }
    try {
        return open();
    } catch (const SQLite::Exception& error) {
        if (!DatabasePool::reportsDamage(error)) {
            throw;
        }
        noteSetAside(setAsideDamagedFile(url_, "open"));
        return open();
    }
}

std::unique_ptr<DatabasePool> DatabaseManager::open() {
    openedReadOnly_.reset();
    try {
        return openWritable();
    } catch (const SQLite::Exception& error) {
        if (!reportsUnwritable(error)) {
            throw;
        }
        const ReadOnlyReason reason = whyUnwritable(url_, error);
        auto pool = openReadOnly(error, reason);
        openedReadOnly_ = reason;
        Log::storage().error("database opened read-only, it cannot be written: " + url_.string() + ": " +
                             reason.detail);
        DeveloperLog::eventRecord("storage.database.read_only", DeveloperLogLevel::warning, "storage",
                                  details("success", reason.detail,
                                          {{"path", url_.string()},
                                           {"immutable", pool->isImmutable()},
                                           {"error_message", std::string(error.what())}}));
        return pool;
    }
}

DatabaseManager::ReadOnlyReason DatabaseManager::whyUnwritable(const fs::path& url,
                                                               const SQLite::Exception& error) {
    // SQLite says only that the file is read-only or cannot be opened; the
    // system says which of the file and its folder refuses, and why.
    using Part = ReadOnlyReason::Part;
    if (::faccessat(AT_FDCWD, url.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        return {Part::file, std::generic_category().message(errno)};
    }
    const fs::path folder = url.has_parent_path() ? url.parent_path() : fs::path(".");
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
        return {Part::folder, std::generic_category().message(errno)};
    }
    return {Part::database, error.what()};
}

std::unique_ptr<DatabasePool> DatabaseManager::openReadOnly(const SQLite::Exception& writeError,
                                                            const ReadOnlyReason& reason) {
    const auto refuse = [&](L10n::UnwritableDatabase kind) {
        // SQLite's own words name neither the file nor what to do about it;
        // the reason is said in the line itself.
        const auto part = reason.part == ReadOnlyReason::Part::file     ? L10n::UnwritablePart::file
                          : reason.part == ReadOnlyReason::Part::folder ? L10n::UnwritablePart::folder
                                                                        : L10n::UnwritablePart::database;
        return SQLite::Exception(L10n::databaseCannotBeWritten(url_.string(), part, reason.detail, kind),
                                 writeError.getErrorCode());
    };
    using Kind = L10n::UnwritableDatabase;
    if (!pathExists(url_)) {
        throw refuse(Kind::plain);
    }
    std::unique_ptr<DatabasePool> pool;
    try {
        // With SQLite's locks and WAL index, as any reader: this reads what
        // the -wal holds too, and stays right while another copy writes.
        pool = std::make_unique<DatabasePool>(url_, 3, DatabasePool::ReadOnlyAccess::shared);
    } catch (const SQLite::Exception& sharedError) {
        if (DatabasePool::reportsDamage(sharedError)) {
            throw;
        }
        // No -shm can be made beside the file (its folder cannot be
        // written). Without one SQLite can read the file only as immutable,
        // which ignores any -wal: sound only when no -wal holds a
        // transaction. No writer can start one meanwhile either, as that
        // means making the -wal in this folder.
        std::error_code error;
        const auto walSize = fs::file_size(withSuffix(url_, "-wal"), error);
        const bool walHoldsData = !error ? walSize > 0 : pathExists(withSuffix(url_, "-wal"));
        const fs::path folder = url_.has_parent_path() ? url_.parent_path() : fs::path(".");
        const bool folderWritable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
        if (folderWritable || walHoldsData) {
            throw refuse(walHoldsData ? Kind::walNeedsIndex : Kind::plain);
        }
        try {
            pool = std::make_unique<DatabasePool>(url_, 3, DatabasePool::ReadOnlyAccess::immutable);
        } catch (const SQLite::Exception& immutableError) {
            if (DatabasePool::reportsDamage(immutableError)) {
                throw;
            }
            throw refuse(Kind::plain);
        }
    }
    // The queries are written for the current schema; on an older one they
    // would fail or, where a migration filled something in, show wrong sums.
    MigrationRunner runner;
    Migrations::registerIn(runner);
    if (runner.hasPending(*pool)) {
        throw refuse(Kind::earlierSchema);
    }
    noteOpened();
    return pool;
}

bool DatabaseManager::reportsUnwritable(const SQLite::Exception& error) {
    for (const int code : {error.getErrorCode(), error.getExtendedErrorCode()}) {
        const int primary = code & 0xff;
        if (code > 0 && (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
                         primary == SQLITE_AUTH)) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<DatabasePool> DatabaseManager::openWritable() {
    keepPrivate(url_);
    auto pool = std::make_unique<DatabasePool>(url_, 3);
    noteOpened();

    MigrationRunner runner;
    Migrations::registerIn(runner);
    if (runner.hasPending(*pool)) {
        adoptOrphanedEvents(*pool);
    }
    runner.migrate(*pool);

    pool->write([](SQLite::Database& db) { PricingService::seedCatalog(db); });
    return pool;
}

void DatabaseManager::noteOpened() {
    struct stat info {};
    if (::stat(url_.c_str(), &info) == 0) {
        openedDevice_.store(info.st_dev);
        openedInode_.store(info.st_ino);
    }
}

bool DatabaseManager::fileWasReplaced() const {
    struct stat info {};
    if (::stat(url_.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    return info.st_dev != openedDevice_.load() || info.st_ino != openedInode_.load();
}

void DatabaseManager::reopen() {
    const std::lock_guard lock(poolsMutex_);
    const std::uint64_t device = openedDevice_.load();
    const std::uint64_t inode = openedInode_.load();
    std::unique_ptr<DatabasePool> pool;
    try {
        // The whole data folder may have gone with the file.
        makeFolder();
        pool = openSettingAsideDamage();
    } catch (...) {
        openedDevice_.store(device);
        openedInode_.store(inode);
        throw;
    }
    DatabasePool* earlier = current_.load();
    makeCurrent(std::move(pool));
    // The earlier file may be deleted: its space comes back only once no
    // connection holds it.
    if (earlier != nullptr) {
        earlier->retire(*current_.load());
    }
}

std::string DatabaseManager::setAsideName(const fs::path& url, std::time_t at) {
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return url.filename().string() + ".corrupt-" + stamp;
}

fs::path DatabaseManager::setAsideDamagedFile(const fs::path& url, const char* reason) {
    const fs::path marker = DatabasePool::damageMarker(url);
    // The three files stay one database under the new name, so that SQLite
    // (or a person) can still open it there.
    fs::path aside = url.parent_path() / setAsideName(url, std::time(nullptr));
    for (int attempt = 2; pathExists(aside) || pathExists(withSuffix(aside, "-wal")); ++attempt) {
        aside = url.parent_path() / (setAsideName(url, std::time(nullptr)) + "-" + std::to_string(attempt));
    }
    std::int64_t moved = 0;
    for (const char* suffix : companionSuffixes) {
        const fs::path from = withSuffix(url, suffix);
        if (!pathExists(from)) {
            continue;
        }
        if (const std::error_code error = moveWithoutReplacing(from, withSuffix(aside, suffix))) {
            DeveloperLog::eventRecord("storage.database.set_aside.fail", DeveloperLogLevel::error, "storage",
                                      details("failure", error.message(),
                                              {{"from", from.string()},
                                               {"to", withSuffix(aside, suffix).string()},
                                               {"error_message", error.message()}}));
            throw fs::filesystem_error("cannot set the damaged database aside", from,
                                       withSuffix(aside, suffix), error);
        }
        ++moved;
    }
    std::error_code ignored;
    fs::remove(marker, ignored);
    Log::storage().error("damaged database set aside as " + aside.string());
    DeveloperLog::eventRecord("storage.database.set_aside", DeveloperLogLevel::warning, "storage",
                              details("success", std::nullopt,
                                      {{"path", url.string()},
                                       {"set_aside_as", aside.string()},
                                       {"moved", moved},
                                       {"reason", std::string(reason)}}));
    return aside;
}

void DatabaseManager::keepPrivate(const fs::path& url) {
    // The folder may predate us (made by hand, restored from a backup, left
    // by an older copy) with the umask's 0755: tighten it, as Logs/ is.
    const fs::path folder = url.parent_path();
    if (!folder.empty()) {
        ::chmod(folder.c_str(), 0700);
    }
    // SQLite creates the -wal and -shm files with the main file's mode, so a
    // main file that exists 0600 before the first connection keeps all three
    // private whatever the umask. Files an older copy made are tightened too.
    const int fd = ::open(url.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            ::fchmod(fd, 0600);
        }
        ::close(fd);
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path companion = withSuffix(url, suffix);
        struct stat info {};
        if (::lstat(companion.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::chmod(companion.c_str(), 0600);
        }
    }
}

std::error_code DatabaseManager::moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    const int failure = errno;
    if (failure != EINVAL && failure != ENOSYS) {
        return {failure, std::generic_category()};
    }
    // The file system cannot refuse a replacing rename by itself.
    if (pathExists(to)) {
        return std::make_error_code(std::errc::file_exists);
    }
    std::error_code error;
    fs::rename(from, to, error);
    return error;
}

DatabaseManager::LegacyMoveOutcome
DatabaseManager::migrateLegacyDatabaseIfNeeded(const fs::path& appSupportRoot) {
    return migrateLegacyDatabaseIfNeeded(appSupportRoot, moveWithoutReplacing);
}

DatabaseManager::LegacyMoveOutcome
DatabaseManager::migrateLegacyDatabaseIfNeeded(const fs::path& appSupportRoot, const FileMover& move) {
    using Result = LegacyMoveOutcome::Result;
    const fs::path newFolder = appSupportRoot / databaseFolderName;
    const fs::path newFile = newFolder / databaseFileName;
    const fs::path legacyFolder = appSupportRoot / legacyFolderName;
    const fs::path legacyFile = legacyFolder / legacyFileName;

    if (pathExists(newFile) || !pathExists(legacyFile)) {
        return {};
    }

    std::error_code error;
    PrivateFile::createPrivateDirectories(newFolder, error);
    if (error) {
        logCreateDirectoryFailure(newFolder, error);
        return {Result::createDirectoryFailed, 0};
    }

    // The three files are one database: a WAL without its main file (or a
    // stale one beside it) loses or corrupts committed data. So nothing moves
    // unless every destination is free.
    for (const char* suffix : companionSuffixes) {
        const fs::path destination = withSuffix(newFile, suffix);
        if (pathExists(destination)) {
            logMoveFailure(withSuffix(legacyFile, suffix), destination,
                           std::make_error_code(std::errc::file_exists));
            return {Result::moveFailed, 0};
        }
    }

    std::vector<std::pair<fs::path, fs::path>> moved;
    for (const char* suffix : companionSuffixes) {
        const fs::path source = withSuffix(legacyFile, suffix);
        const fs::path destination = withSuffix(newFile, suffix);
        if (!pathExists(source)) {
            continue;
        }
        const std::error_code failure = move(source, destination);
        if (!failure) {
            moved.emplace_back(source, destination);
            continue;
        }
        logMoveFailure(source, destination, failure);
        // Put back what already moved, newest first, so the earlier database
        // stays whole in its own folder.
        std::int64_t stranded = 0;
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            const std::error_code undoFailure = move(it->second, it->first);
            if (undoFailure) {
                logMoveFailure(it->second, it->first, undoFailure);
                ++stranded;
            }
        }
        return {Result::moveFailed, stranded};
    }

    fs::directory_iterator listing(legacyFolder, error);
    if (!error && listing == fs::directory_iterator()) {
        fs::remove(legacyFolder, error);
    }

    const auto count = static_cast<std::int64_t>(moved.size());
    logFinish(count, newFile);
    return {Result::moved, count};
}

} // namespace tb
