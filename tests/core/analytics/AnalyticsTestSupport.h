/*
 * Shared fixtures for the analytics tests: a way to pin SQLite's idea of the current time, helpers
 * that turn text or local wall-clock fields into Instants and back, and a throwaway database that
 * tests fill row by row. AnalyticsDatabase opens a fresh file in a temporary folder through
 * DatabaseManager and empties the pricing catalogue. Every helper then writes through the
 * manager's pool, so rows go through the record types and the migrated schema. local() reads the
 * zone from the process environment, so it follows whatever ScopedTimeZone a test has set up.
 */
#pragma once

#include "support/ScopedTimeZone.h"

#include "core/analytics/Instant.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/RateLimitSampleRecord.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/UsageEventRecord.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <stdexcept>
#include <string>

namespace tb::test {

// Pins SQLite's 'now' for every connection opened while it lives: a default
// VFS that forwards everything to the system's one but answers the clock
// from the test. Create it before the database.
class PinnedSqliteClock {
public:
    // Copies the system default VFS whole, so file operations keep the base methods, and swaps
    // only the two clock entry points; registering with the default flag makes connections opened
    // later use the copy.
    explicit PinnedSqliteClock(Instant now) {
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "tb-pinned-clock";
        vfs_.xCurrentTimeInt64 = &currentTimeInt64;
        vfs_.xCurrentTime = &currentTime;
        set(now);
        if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) {
            throw std::runtime_error("cannot register the pinned-clock VFS");
        }
    }
    // Unregisters the copy and makes the saved base VFS the default again.
    ~PinnedSqliteClock() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
    }
    // SQLite keeps the address of this object's vfs_, so the object must not be duplicated.
    PinnedSqliteClock(const PinnedSqliteClock&) = delete;
    PinnedSqliteClock& operator=(const PinnedSqliteClock&) = delete;

    // Static and shared by every instance, so a test can move the clock while the VFS stays
    // registered; duration_cast truncates to whole milliseconds.
    static void set(Instant now) {
        unixMilliseconds() =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    }

private:
    // A function-local static rather than a member, because the clock callbacks are plain C
    // function pointers with no access to an instance.
    static sqlite3_int64& unixMilliseconds() {
        static sqlite3_int64 value = 0;
        return value;
    }
    // Julian day number in milliseconds.
    static int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
        *now = unixMilliseconds() + 210866760000000LL;
        return SQLITE_OK;
    }
    // The same clock as a fractional day count for the double-valued entry point: milliseconds
    // divided by the 86,400,000 in a day.
    static int currentTime(sqlite3_vfs*, double* now) {
        *now = static_cast<double>(unixMilliseconds() + 210866760000000LL) / 86400000.0;
        return SQLITE_OK;
    }

    // The default VFS found at construction, made the default again on destruction.
    sqlite3_vfs* base_ = nullptr;
    // The registered copy, identical to *base_ except for its name and the two clock pointers.
    sqlite3_vfs vfs_{};
};

// Throws instead of returning an optional, so a mistyped literal fails the test at once.
inline Instant utc(const std::string& text) {
    const auto time = clockTime(ISO8601::parse(text));
    if (!time) {
        throw std::invalid_argument("not a timestamp: " + text);
    }
    return *time;
}

// Formats with milliseconds, the .000Z form the tests compare block ids and times against.
inline std::string stamp(Instant time) {
    return ISO8601::fractional.format(time);
}

// A wall-clock time in the process's zone, through mktime: an oracle
// independent of the calendar under test.
inline Instant local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // Year and month are shifted to std::tm's conventions, which count years from 1900 and months
    // from 0; the default hour of 0 gives the day's local midnight.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies to this wall-clock time, so callers
    // need not know the zone's rules.
    fields.tm_isdst = -1;
    // mktime also normalises out-of-range fields; from_time_t keeps whole seconds.
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

// Defaults for one usage event: session s1, provider codex, model-a, 100 tokens worth 1 dollar;
// tests override only the fields they need, using designated initialisers.
struct EventSpec {
    std::string sessionId = "s1";
    // Left at the epoch unless set; event() formats it, while eventWithTimestamp() ignores it.
    Instant at{};
    std::string provider = "codex";
    std::string modelId = "model-a";
    std::int64_t totalTokens = 100;
    double valueUsd = 1.0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cachedInputTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    bool modelInferred = false;
};

// A real database file in a temporary folder, migrated by the manager and
// filled through the record types.
class AnalyticsDatabase {
public:
    // The seeded catalogue is emptied, so that each test names the labels
    // it relies on.
    AnalyticsDatabase() : manager_(std::make_unique<DatabaseManager>(folder_ / "tallybrook.sqlite")) {
        exec("DELETE FROM pricing_catalog");
    }

    DatabasePool& pool() { return manager_->pool(); }
    DatabaseManager& manager() { return *manager_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // Runs f on the pool's read side and returns whatever f returns, so tests can carry results
    // out of the callback.
    template <class F> auto read(F&& f) { return pool().read(std::forward<F>(f)); }

    // The adjust hook runs after the defaults are filled and before the insert, so it can override
    // any field, including the fixed creation and import times.
    void session(const std::string& id, const std::string& provider = "codex",
                 const std::function<void(SessionRecord&)>& adjust = {}) {
        SessionRecord record;
        record.sessionId = id;
        record.rootSessionId = id;
        record.provider = provider;
        record.createdAt = "2025-01-01T00:00:00.000Z";
        record.importedAt = "2025-01-01T00:00:00.000Z";
        if (adjust) {
            adjust(record);
        }
        pool().write([&](SQLite::Database& db) { record.insert(db); });
    }

    // Adds the event's session when it is not stored yet.
    void event(const EventSpec& spec) { eventWithTimestamp(spec, stamp(spec.at)); }

    // Takes the timestamp as raw text so tests can store forms the parser rejects or reads
    // differently, such as "yesterday" or a space-separated time.
    void eventWithTimestamp(const EventSpec& spec, const std::string& timestamp) {
        UsageEventRecord record;
        record.sessionId = spec.sessionId;
        record.timestamp = timestamp;
        record.provider = spec.provider;
        record.modelId = spec.modelId;
        record.totalTokens = spec.totalTokens;
        record.valueUsd = spec.valueUsd;
        record.inputTokens = spec.inputTokens;
        record.outputTokens = spec.outputTokens;
        record.cachedInputTokens = spec.cachedInputTokens;
        record.cacheCreationTokens = spec.cacheCreationTokens;
        record.modelInferred = spec.modelInferred;
        // The session lookup, the optional session insert and the event insert share one write, so
        // the session row exists before the event that names it.
        pool().write([&](SQLite::Database& db) {
            SQLite::Statement exists(db, "SELECT 1 FROM sessions WHERE session_id = ?");
            exists.bind(1, spec.sessionId);
            // A missing session is created with the event's provider; an existing one is kept as
            // it is, even if its provider differs.
            if (!exists.executeStep()) {
                SessionRecord session;
                session.sessionId = spec.sessionId;
                session.rootSessionId = spec.sessionId;
                session.provider = spec.provider;
                session.createdAt = "2025-01-01T00:00:00.000Z";
                session.importedAt = "2025-01-01T00:00:00.000Z";
                session.insert(db);
            }
            record.insert(db);
        });
    }

    void sample(const RateLimitSampleRecord& record) {
        pool().write([&](SQLite::Database& db) { record.insert(db); });
    }

    void catalogue(const std::string& modelId, const std::string& displayName) {
        pool().write([&](SQLite::Database& db) {
            // INSERT OR REPLACE lets a test relabel a model by cataloguing it again; the prices
            // are fixed, and each model is its own effective model.
            SQLite::Statement insert(db, "INSERT OR REPLACE INTO pricing_catalog (model_id, display_name, "
                                         "input_price_per_million, cached_input_price_per_million, "
                                         "output_price_per_million, effective_model_id, updated_at) "
                                         "VALUES (?, ?, 1, 0.1, 2, ?, '2025-01-01T00:00:00.000Z')");
            insert.bind(1, modelId);
            insert.bind(2, displayName);
            insert.bind(3, modelId);
            insert.exec();
        });
    }

    void exec(const std::string& sql) {
        pool().write([&](SQLite::Database& db) { db.exec(sql); });
    }

    // For rows an older program may have left: foreign keys are off while
    // the statements run.
    void execWithoutForeignKeys(const std::string& sql) {
        // Runs outside a transaction because SQLite ignores a change to foreign_keys inside one.
        pool().writeWithoutTransaction([&](SQLite::Database& db) {
            db.exec("PRAGMA foreign_keys = OFF");
            db.exec(sql);
            db.exec("PRAGMA foreign_keys = ON");
        });
    }

private:
    // Declared before manager_, so the folder exists when the manager opens its file, and the
    // manager is destroyed before the folder.
    TempDir folder_;
    std::unique_ptr<DatabaseManager> manager_;
};

} // namespace tb::test
