/*
 * Fixture and helpers for the import engine tests. Each ClaudeImportTest builds a temporary home
 * with a Claude projects folder and a database file under the same temporary directory, and keeps
 * the time zone at UTC for the fixture's life. Tests write or append logs through write and
 * append, which stamp each file with a modification time no earlier write had. They then run scan
 * and inspect the stored usage_events and import_state rows through rows, rowIds, integer and
 * state. freshImport replays the current logs into a second, throwaway database, so an incremental
 * import can be compared with a from-scratch one.
 */
#pragma once

#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/claude/ClaudeLogWriter.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/ImportStateRecord.h"
#include "core/storage/MigrationRunner.h"
#include "core/storage/Migrations.h"
#include "core/storage/MigrationsClaudeMessageOwner.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tb::test {

// Records the start and stop of every scoped access; refuses the folders asked.
class RecordingAccess : public SecurityScopedResourceAccessing {
public:
    // Appends "start <folder>" at once, grants access unless the folder is in refused, and hands
    // back a stop action that appends "stop <folder>" when run. The lambda holds its own copy of
    // the shared log pointer, so stop entries still reach the same vector if this object is gone
    // first.
    SecurityScopedResourceAccess access(const std::filesystem::path& folder) const override {
        log->push_back("start " + folder.string());
        auto events = log;
        return {folder, !refused.count(folder), [events, folder] {
                    events->push_back("stop " + folder.string());
                }};
    }

    // Shared, so stop actions already handed out keep the vector alive; tests read it to check how
    // starts and stops pair up.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    // Folders for which access reports refusal, matched by path comparison.
    std::set<std::filesystem::path> refused;
};

// One stored usage row, as the tests compare them.
struct StoredRow {
    std::string sessionId;
    std::optional<std::string> messageId;
    std::int64_t input = 0;
    std::int64_t output = 0;
    std::string timestamp;

    // Defaulted equality compares all five fields, so a missing message id and an empty one
    // differ.
    bool operator==(const StoredRow&) const = default;
};

// Used by gtest to print rows in failed comparisons; a missing message id prints as (none).
inline std::ostream& operator<<(std::ostream& out, const StoredRow& row) {
    return out << "{" << row.sessionId << ", " << row.messageId.value_or("(none)") << ", in " << row.input
               << ", out " << row.output << ", " << row.timestamp << "}";
}

// A temporary home with Claude's project folder, a real database file, and
// the process's time zone fixed to UTC.
class ClaudeImportTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so zone_ is in force before dir and projects exist;
    // the database file goes under dir/data, apart from the logs.
    ClaudeImportTest() : zone_("UTC") {
        std::filesystem::create_directories(projects);
        database = std::make_unique<DatabaseManager>(dir / "data" / "tallybrook.sqlite");
    }

    // Builds an engine on the fixture database that looks in two project roots: the fixture's
    // projects folder and a second one under the same home. A null access falls back to the
    // fixture's shared recording, so its log gathers events across engines.
    std::unique_ptr<ClaudeImportEngine>
    makeEngine(std::shared_ptr<RecordingAccess> access = nullptr,
               DistributionChannel channel = DistributionChannel::developerID) {
        if (!access) {
            access = recording;
        }
        return std::make_unique<ClaudeImportEngine>(
            *database, std::vector<std::filesystem::path>{projects, dir / "home/.config/claude/projects"},
            access, [channel] { return channel; });
    }

    // Each scan builds a new engine, so whatever carries over between scans comes from the
    // database or the files.
    ScanReport scan() { return makeEngine()->performScan(); }

    // What a new database makes of the logs on disk now, in the current time
    // zone, as `read` reads it.
    template <class Read> auto freshImport(const Read& read) {
        // The second database lives in its own TempDir, removed on return, so only what read
        // extracts survives; it sees only the main projects root.
        TempDir other;
        DatabaseManager fresh(other / "tallybrook.sqlite");
        ClaudeImportEngine engine(fresh, {projects}, recording,
                                  [] { return DistributionChannel::developerID; });
        const ScanReport report = engine.performScan();
        // gtest streams the message only when the expectation fails, so errors.at(0) is not
        // evaluated on an empty list.
        EXPECT_TRUE(report.errors.empty()) << report.errors.at(0);
        return read(fresh);
    }

    // Writes a log and gives it a modification time no earlier write had.
    std::filesystem::path write(const std::string& relative, const std::string& content) {
        const auto path = projects / relative;
        writeFile(path, content);
        // Stamping after the write matters: writing afterwards would replace the stamped time with
        // the current one.
        touch(path);
        return path;
    }
    std::filesystem::path append(const std::string& relative, const std::string& content) {
        const auto path = projects / relative;
        // appendFile creates no folders, so the log's folder must already exist.
        appendFile(path, content);
        touch(path);
        return path;
    }
    void touch(const std::filesystem::path& path) {
        // Function-local static, so every fixture instance in the process shares it and it keeps
        // rising across tests; each call moves it one second on.
        static long seconds = 1'750'000'000;
        // Access and modification times are both set to the same whole second.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ++seconds;
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // Ordered by session, then message id, then row id; within a session, rows without a message
    // id come first because SQLite sorts NULL before other values.
    std::vector<StoredRow> rows() {
        return database->pool().read([](SQLite::Database& db) {
            std::vector<StoredRow> result;
            SQLite::Statement query(
                db, "SELECT session_id, provider_message_id, input_tokens, output_tokens, timestamp "
                    "FROM usage_events ORDER BY session_id, provider_message_id, id");
            while (query.executeStep()) {
                StoredRow row;
                row.sessionId = query.getColumn(0).getString();
                if (!query.getColumn(1).isNull()) {
                    row.messageId = query.getColumn(1).getString();
                }
                row.input = query.getColumn(2).getInt64();
                row.output = query.getColumn(3).getInt64();
                row.timestamp = query.getColumn(4).getString();
                result.push_back(std::move(row));
            }
            return result;
        });
    }

    // Runs one statement and returns the first column of its first row as an integer, for counts
    // and single values.
    std::int64_t integer(const std::string& sql) {
        return database->pool().read([&](SQLite::Database& db) { return db.execAndGet(sql).getInt64(); });
    }

    std::vector<std::int64_t> rowIds() {
        return database->pool().read([](SQLite::Database& db) {
            std::vector<std::int64_t> ids;
            SQLite::Statement query(db, "SELECT id FROM usage_events ORDER BY id");
            while (query.executeStep()) {
                ids.push_back(query.getColumn(0).getInt64());
            }
            return ids;
        });
    }

    // Looks up the import_state row keyed by the path's string form, so the path must be spelled
    // as the engine stored it; no row gives nothing.
    std::optional<ImportStateRecord> state(const std::filesystem::path& path) {
        return database->pool().read([&](SQLite::Database& db) -> std::optional<ImportStateRecord> {
            SQLite::Statement query(db, "SELECT * FROM import_state WHERE source_path = ?");
            query.bind(1, path.string());
            if (!query.executeStep()) {
                return std::nullopt;
            }
            return ImportStateRecord::fetch(query);
        });
    }

    // Declared first so UTC is in force before any other member is built, and is restored only
    // after the others are destroyed.
    ScopedTimeZone zone_;
    TempDir dir;
    std::filesystem::path projects = dir / "home/.claude/projects";
    // Held by pointer so tests can close and recreate it; declared after dir, so it is closed
    // before the temporary directory is removed.
    std::unique_ptr<DatabaseManager> database;
    std::shared_ptr<RecordingAccess> recording = std::make_shared<RecordingAccess>();
};

} // namespace tb::test
