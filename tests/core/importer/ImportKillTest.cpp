// An import killed at any moment, or cancelled between two files, then
// scanned again, stores exactly what an uninterrupted import stores: each file
// is written in one transaction, and its import state goes with it.

#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/claude/ClaudeLogWriter.h"
#include "core/importer/codex/CodexRolloutLines.h"
#include "core/importer/codex/ImportEngine.h"
#include "core/pricing/PricingService.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/UsageEventSlotsCheck.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tb {
namespace {

namespace fs = std::filesystem;
namespace lines = test::CodexRolloutLines;

constexpr int logsPerEngine = 8;

// A small home of both agents: Claude logs that share messages (a resumed
// session) and Codex rollouts with rate-limit samples.
void writeHome(const fs::path& home) {
    const std::string models[] = {"claude-sonnet-4-6", "claude-opus-4-6"};
    for (int file = 0; file < logsPerEngine; ++file) {
        const std::string session = "claude-" + std::to_string(file);
        std::string content;
        for (int turn = 0; turn < 30; ++turn) {
            char time[32];
            std::snprintf(time, sizeof time, "2025-03-%02dT%02d:%02d:00.000Z", 1 + file, turn / 6,
                          turn * 7 % 60);
            // Each log repeats the last message of the one before, as a resumed session does.
            const std::string id = turn == 0 && file > 0
                                       ? "m" + std::to_string(file - 1) + "-29"
                                       : "m" + std::to_string(file) + "-" + std::to_string(turn);
            content +=
                test::assistantLine(id, time, {100 + turn, 10 * turn, turn, 3}, session, models[turn % 2]);
        }
        test::writeFile(home / ".claude/projects/p" / (session + ".jsonl"), content);
    }
    const std::string limits =
        R"(,"rate_limits":{"primary":{"used_percent":25,"window_minutes":300,"resets_at":1762164000},)"
        R"("plan_type":"plus"})";
    for (int file = 0; file < logsPerEngine; ++file) {
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "0199aaaa-0000-7000-8000-%012d", file);
        std::vector<std::string> content{
            lines::sessionMeta(R"({"id":")" + std::string(uuid) + R"(","cwd":"/w/a"})")};
        for (int turn = 1; turn <= 30; ++turn) {
            char time[32];
            std::snprintf(time, sizeof time, "2025-11-%02dT10:%02d:00.000Z", 1 + file, turn);
            content.push_back(
                lines::tokenCount(time, lines::usage(1000 * turn, 100 * turn, 10 * turn, 0, 1010 * turn),
                                  turn % 3 == 0 ? limits : ""));
        }
        lines::write(home / ".codex/sessions/2025/11/01" /
                         ("rollout-2025-11-01T10-00-00-" + std::string(uuid) + ".jsonl"),
                     content);
    }
}

// Both scans and the backfill after them, as the application runs them;
// `progress` hears of every file written.
void importHome(const fs::path& home, const fs::path& db, const ScanProgressCallback& progress = {}) {
    DatabaseManager database(db);
    ClaudeImportEngine claude(database, {home / ".claude/projects"});
    claude.performScan(progress);
    ImportEngine codex(database, home / ".codex");
    codex.performScan(progress);
    database.pool().write(
        [](SQLite::Database& connection) { PricingService::backfillWrittenValues(connection); });
}

// Every stored figure, without the times the import takes from its clock;
// floating-point values in full.
std::vector<std::string> contents(const fs::path& db) {
    DatabaseManager database(db);
    return database.pool().read([](SQLite::Database& connection) {
        std::vector<std::string> rows;
        for (const char* sql :
             {"SELECT 'event', session_id, timestamp, model_id, input_tokens, cached_input_tokens, "
              "output_tokens, "
              "total_tokens, value_usd, provider, provider_message_id, cache_creation_tokens FROM "
              "usage_events",
              "SELECT 'session', session_id, root_session_id, source_path, started_at, updated_at, "
              "last_model_id, "
              "provider, project_name, cwd FROM sessions",
              "SELECT 'sample', source_kind, source_session_id, bucket, sample_timestamp, resets_at, "
              "used_percent "
              "FROM rate_limit_samples",
              "SELECT 'state', source_path, session_id, file_size, file_mtime_ms, byte_offset FROM "
              "import_state",
              "SELECT 'slot', slot, provider, model_id, session_id, exact, events, tokens, value, inferred "
              "FROM "
              "usage_event_slots",
              "SELECT 'total', provider, events, tokens, value FROM usage_provider_totals"}) {
            SQLite::Statement query(connection, sql);
            while (query.executeStep()) {
                std::string row;
                for (int i = 0; i < query.getColumnCount(); ++i) {
                    const SQLite::Column column = query.getColumn(i);
                    if (column.isNull()) {
                        row += "NULL";
                    } else if (column.isFloat()) {
                        char exact[40];
                        std::snprintf(exact, sizeof exact, "%a", column.getDouble());
                        row += exact;
                    } else {
                        row += column.getString();
                    }
                    row += ' ';
                }
                rows.push_back(std::move(row));
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    });
}

class ImportKillTest : public ::testing::Test {
protected:
    test::ScopedTimeZone zone{"UTC"};
    test::TempDir dir;
};

// The import runs in a child process, which tells the test of every file it
// wrote; after `files` of them the test kills it with SIGKILL, wherever it
// then is (parsing, inside a file's transaction, committing, or in the
// backfill after the last file), then scans again in this process.
TEST_F(ImportKillTest, AKilledImportThenAScanEqualsAnUninterruptedOne) {
    const fs::path home = dir / "home";
    writeHome(home);
    importHome(home, dir / "whole.sqlite");
    const std::vector<std::string> whole = contents(dir / "whole.sqlite");
    ASSERT_GT(whole.size(), 2u * logsPerEngine * 30);

    for (const int files : {0, 1, 5, 2 * logsPerEngine - 1, 2 * logsPerEngine}) {
        SCOPED_TRACE("killed after " + std::to_string(files) + " files");
        const fs::path db = dir / ("killed-" + std::to_string(files) + ".sqlite");
        int pipeline[2];
        ASSERT_EQ(::pipe(pipeline), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeline[0]);
            int written = 0;
            const auto tell = [&] {
                const char one = 1;
                (void)!::write(pipeline[1], &one, 1);
            };
            try {
                importHome(home, db, [&](const ScanProgressUpdate& update) {
                    if (update.completedFiles > 0) {
                        ++written;
                        tell();
                    }
                });
            } catch (...) {
                ::_exit(2);
            }
            (void)written;
            // Done without being killed: the test kills it here.
            tell();
            ::pause();
            ::_exit(0);
        }
        ::close(pipeline[1]);
        char byte = 0;
        for (int heard = 0; heard < files && ::read(pipeline[0], &byte, 1) == 1;) {
            ++heard;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeline[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        importHome(home, db);
        const std::vector<std::string> resumed = contents(db);
        EXPECT_EQ(resumed, whole);
        DatabaseManager database(db);
        database.pool().read(
            [&](SQLite::Database& connection) { test::expectSlotsInStep(connection, "after the kill"); });
    }
}

std::int64_t storedStates(const fs::path& db) {
    DatabaseManager database(db);
    return database.pool().read([](SQLite::Database& connection) {
        return connection.execAndGet("SELECT COUNT(*) FROM import_state").getInt64();
    });
}

// A flag raised as the third file is done stops each engine's cold scan
// there: three files stored whole, the slots in step, the report marked, and
// the next scan completes the import exactly.
TEST_F(ImportKillTest, ACancelledScanStopsAfterTheCurrentFileAndTheNextScanCompletesIt) {
    const fs::path home = dir / "home";
    writeHome(home);
    importHome(home, dir / "whole.sqlite");
    const std::vector<std::string> whole = contents(dir / "whole.sqlite");

    for (const std::string engine : {"claude", "codex"}) {
        SCOPED_TRACE(engine);
        const fs::path db = dir / ("cancelled-" + engine + ".sqlite");
        std::atomic<bool> stop{false};
        const ScanProgressCallback progress = [&](const ScanProgressUpdate& update) {
            if (update.completedFiles == 3) {
                stop = true;
            }
        };
        const ScanCancellation cancelled = [&] { return stop.load(); };
        ScanReport report;
        {
            DatabaseManager database(db);
            if (engine == "claude") {
                ClaudeImportEngine claude(database, {home / ".claude/projects"});
                report = claude.performScan(progress, cancelled);
            } else {
                ImportEngine codex(database, home / ".codex");
                report = codex.performScan(progress, cancelled);
            }
        }
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(report.changedFiles, logsPerEngine);
        EXPECT_TRUE(report.errors.empty());
        EXPECT_EQ(storedStates(db), 3);
        {
            DatabaseManager database(db);
            database.pool().read(
                [&](SQLite::Database& connection) { test::expectSlotsInStep(connection, "after the stop"); });
        }
        importHome(home, db);
        EXPECT_EQ(contents(db), whole);
    }
}

// A new log that names a stored session deletes the session's rows and reads
// its other logs again later in the same scan; a scan stopped in between
// leaves those logs to be read whole by the next scan, so nothing is lost.
TEST_F(ImportKillTest, AScanStoppedBeforeAResetSessionIsReadAgainLeavesNothingLost) {
    const fs::path home = dir / "home";
    const fs::path projects = home / ".claude/projects/p";
    std::string first;
    for (int turn = 0; turn < 5; ++turn) {
        first += test::assistantLine("a" + std::to_string(turn),
                                     "2025-03-01T10:0" + std::to_string(turn) + ":00.000Z",
                                     {100 + turn, 10, 1, 3}, "s", "claude-sonnet-4-6");
    }
    test::writeFile(projects / "s.jsonl", first);
    const fs::path db = dir / "stopped.sqlite";
    const fs::path uninterrupted = dir / "whole.sqlite";
    importHome(home, db);
    importHome(home, uninterrupted);
    // A log of another name that carries the stored session's turns.
    test::writeFile(projects / "x.jsonl", test::assistantLine("b0", "2025-03-02T10:00:00.000Z", {7, 0, 1, 0},
                                                              "s", "claude-sonnet-4-6"));
    importHome(home, uninterrupted);
    // The figures; the session row names whichever log was read last.
    const auto figures = [](std::vector<std::string> rows) {
        std::erase_if(rows, [](const std::string& row) { return row.rfind("session ", 0) == 0; });
        return rows;
    };
    const std::vector<std::string> whole = figures(contents(uninterrupted));

    ScanReport report;
    {
        DatabaseManager database(db);
        ClaudeImportEngine claude(database, {home / ".claude/projects"});
        std::atomic<bool> stop{false};
        report = claude.performScan(
            [&](const ScanProgressUpdate& update) {
                if (update.completedFiles == 1) {
                    stop = true;
                }
            },
            [&] { return stop.load(); });
    }
    ASSERT_TRUE(report.cancelled);
    ASSERT_EQ(report.changedFiles, 2) << "the new log, then the stored session's own log again";
    importHome(home, db);
    EXPECT_EQ(figures(contents(db)), whole);
}

} // namespace
} // namespace tb
