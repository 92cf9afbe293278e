/*
 * Tests the application's migration list and the MigrationRunner that applies it. The repair cases
 * each build a file that has stopped after a given number of migrations, fill it with rows in that
 * version's shape, close it, and open it again through DatabaseManager, which must apply the rest;
 * fixed queries then show how the rows were carried forward. A second group uses a bare runner
 * with small migrations of its own to check rollback of a failing migration, the handling of
 * foreign keys, skipping of recorded identifiers, and refusal of duplicates.
 */
#include "core/storage/Migrations.h"

#include "core/storage/DatabaseManager.h"
#include "core/storage/DatabasePool.h"
#include "core/storage/StorageTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tb {
namespace {

using test::allMigrationIds;
using test::column;
using test::scalar;

// Builds a new runner for each call, holding the migrations as Migrations::registerIn registers
// them.
MigrationRunner applicationMigrations() {
    MigrationRunner runner;
    Migrations::registerIn(runner);
    return runner;
}

// A file left by an earlier version: the migrations up to and including
// number `stoppedAt`, then rows in that version's shape. The opening of
// today's program brings it forward.
struct RepairCase {
    // Shown by SCOPED_TRACE, so a failed expectation names its case.
    const char* name;
    // A count of migrations to apply, checked against the first stoppedAt entries of
    // allMigrationIds; 1 means only the first migration has run.
    std::size_t stoppedAt;
    // Statements run on the stopped file; in the case stopped at 14, an event of 1,000,000 input
    // tokens must come out with value_usd above zero while its title, tier and import row stay as
    // inserted.
    std::vector<const char*> rowsOfThatVersion;
    // Pairs of a query and the strings its rows must give, in order; in the title case 'Alpha'
    // moves into project_name, the empty title stays empty, and a NULL title gives no project
    // name.
    std::vector<std::pair<const char*, std::vector<std::string>>> expectedAfterOpening;
};

// One string per import_state row joining path, size, mtime and offset, sorted by path; a row
// marked to be read again shows -1|-1|0 below, while untouched rows keep 10|20|30.
const char* const importStateRows =
    "SELECT source_path || '|' || file_size || '|' || file_mtime_ms || '|' || byte_offset FROM import_state "
    "ORDER BY source_path";

// In the case stopped at 23, five of the nine events have a readable time and are rewritten to UTC
// with milliseconds, so 10:31:00+01:00 becomes 09:31:00.000Z and the leap second 23:59:60Z becomes
// 2017-01-01T00:00:00.000Z. Their tokens make 1+2+4+8+16 = 31 in the single provider total, and
// the 09:30 slot holds the first three, 1+2+4 = 7. A rate sample with an unreadable sample time is
// dropped, an unreadable window_start becomes NULL, and an unreadable resets_at is kept as it is.
const RepairCase repairCases[] = {
    {"rows stored before v2 and v3 take the new columns' defaults",
     1,
     {"INSERT INTO pricing_catalog (model_id, display_name, input_price_per_million, "
      "cached_input_price_per_million, output_price_per_million, effective_model_id, updated_at) "
      "VALUES ('house-model', 'House', 1, 0.1, 2, 'house-model', '2024-01-01T00:00:00.000Z')",
      "INSERT INTO sessions (session_id, root_session_id, created_at, imported_at) VALUES ('s1', 's1', 't', "
      "'t')",
      "INSERT INTO usage_events (session_id, timestamp, model_id) VALUES ('s1', '2024-01-01T00:00:00.000Z', "
      "'house-model')"},
     {{"SELECT price_source || '|' || (cache_creation_price_per_million = 0) || '|' || "
       "ifnull(fetched_at, 'NULL') FROM pricing_catalog WHERE model_id = 'house-model'",
       {"seed|1|NULL"}},
      {"SELECT provider FROM sessions", {"codex"}},
      {"SELECT provider || '|' || cache_creation_tokens || '|' || model_inferred FROM usage_events",
       {"codex|0|0"}}}},
    {"events of the placeholder model 'unknown' become inferred gpt-5",
     3,
     {"INSERT INTO sessions (session_id, root_session_id, created_at, imported_at, last_model_id) "
      "VALUES ('a', 'a', 't', 't', 'unknown'), ('b', 'b', 't', 't', 'gpt-5.4')",
      "INSERT INTO usage_events (session_id, timestamp, model_id) VALUES ('a', '2024-01-01T00:00:00.000Z', "
      "'unknown'), "
      "('b', '2024-01-02T00:00:00.000Z', 'gpt-5.4')"},
     {{"SELECT model_id || '|' || model_inferred FROM usage_events ORDER BY id", {"gpt-5|1", "gpt-5.4|0"}},
      {"SELECT last_model_id FROM sessions ORDER BY session_id", {"gpt-5", "gpt-5.4"}}}},
    {"Claude project logs under either root are read again, whatever the letter case",
     5,
     {"INSERT INTO import_state (source_path, session_id, file_size, file_mtime_ms, last_imported_at, "
      "byte_offset) VALUES "
      "('/home/u/.claude/projects/app/a.jsonl', NULL, 10, 20, 't', 30), "
      "('/home/u/.CONFIG/Claude/Projects/app/b.jsonl', NULL, 10, 20, 't', 30), "
      "('/home/u/.codex/sessions/2025/rollout-c.jsonl', NULL, 10, 20, 't', 30), "
      "('/home/u/.claude/notes/d.jsonl', NULL, 10, 20, 't', 30)"},
     {{importStateRows,
       {"/home/u/.CONFIG/Claude/Projects/app/b.jsonl|-1|-1|0", "/home/u/.claude/notes/d.jsonl|10|20|30",
        "/home/u/.claude/projects/app/a.jsonl|-1|-1|0",
        "/home/u/.codex/sessions/2025/rollout-c.jsonl|10|20|30"}}}},
    {"the cross-day re-read alone still reaches Claude logs",
     11,
     {"INSERT INTO import_state (source_path, session_id, file_size, file_mtime_ms, last_imported_at, "
      "byte_offset) VALUES ('/home/u/.claude/projects/app/a.jsonl', NULL, 10, 20, 't', 30), "
      "('/home/u/.codex/sessions/rollout-c.jsonl', NULL, 10, 20, 't', 30)"},
     {{importStateRows,
       {"/home/u/.claude/projects/app/a.jsonl|-1|-1|0",
        "/home/u/.codex/sessions/rollout-c.jsonl|10|20|30"}}}},
    {"titles become project names, then are cleared",
     10,
     {"INSERT INTO sessions (session_id, root_session_id, created_at, imported_at, title) VALUES "
      "('a', 'a', 't', 't', 'Alpha'), ('b', 'b', 't', 't', ''), ('c', 'c', 't', 't', NULL)"},
     {{"SELECT session_id || '|' || ifnull(title, 'NULL') || '|' || ifnull(project_name, 'NULL') FROM "
       "sessions "
       "ORDER BY session_id",
       {"a|NULL|Alpha", "b||NULL", "c|NULL|NULL"}}}},
    {"logs of stored sessions of both providers are read again for their project metadata",
     10,
     {"INSERT INTO sessions (session_id, root_session_id, created_at, imported_at, provider) VALUES "
      "('cl', 'cl', 't', 't', 'claude'), ('other', 'other', 't', 't', 'elsewhere')",
      "INSERT INTO import_state (source_path, session_id, file_size, file_mtime_ms, last_imported_at, "
      "byte_offset) VALUES ('/logs/cl.jsonl', 'cl', 10, 20, 't', 30), "
      "('/logs/gone.jsonl', 'gone', 10, 20, 't', 30), ('/logs/none.jsonl', NULL, 10, 20, 't', 30), "
      "('/logs/other.jsonl', 'other', 10, 20, 't', 30)"},
     {{importStateRows,
       {"/logs/cl.jsonl|-1|-1|0", "/logs/gone.jsonl|10|20|30", "/logs/none.jsonl|10|20|30",
        "/logs/other.jsonl|10|20|30"}}}},
    {"tier values stored under the old column name are dropped for Codex and its rollouts read again",
     13,
     {"INSERT INTO sessions (session_id, root_session_id, created_at, imported_at, provider) VALUES "
      "('cx', 'cx', 't', 't', 'codex'), ('cl', 'cl', 't', 't', 'claude')",
      "INSERT INTO usage_events (session_id, timestamp, model_id, provider, codex_turn_id, "
      "codex_billing_tier) "
      "VALUES ('cx', '2024-01-01T00:00:00.000Z', 'gpt-5.5', 'codex', 'turn-1', 'priority'), "
      "('cl', '2024-01-02T00:00:00.000Z', 'claude-opus-4', 'claude', NULL, 'kept')",
      "INSERT INTO import_state (source_path, session_id, file_size, file_mtime_ms, last_imported_at, "
      "byte_offset) VALUES ('/r/cl.jsonl', 'cl', 10, 20, 't', 30), ('/r/cx.jsonl', 'cx', 10, 20, 't', 30), "
      "('/r/none.jsonl', NULL, 10, 20, 't', 30)"},
     {{"SELECT provider || '|' || ifnull(codex_turn_id, 'NULL') || '|' || "
       "ifnull(codex_service_tier_preference, 'NULL') FROM usage_events ORDER BY id",
       {"codex|turn-1|NULL", "claude|NULL|kept"}},
      {importStateRows, {"/r/cl.jsonl|10|20|30", "/r/cx.jsonl|-1|-1|0", "/r/none.jsonl|10|20|30"}}}},
    {"a file stopped at v14 runs only the re-pricing",
     14,
     {"INSERT INTO sessions (session_id, root_session_id, created_at, imported_at, title, provider) VALUES "
      "('cx', 'cx', 't', 't', 'Kept', 'codex')",
      "INSERT INTO usage_events (session_id, timestamp, model_id, codex_service_tier_preference, "
      "input_tokens, total_tokens) VALUES ('cx', '2024-01-01T00:00:00.000Z', 'gpt-5.5', 'flex', 1000000, "
      "1000000)",
      "INSERT INTO import_state (source_path, session_id, file_size, file_mtime_ms, last_imported_at, "
      "byte_offset) VALUES ('/r/cx.jsonl', 'cx', 10, 20, 't', 30)"},
     {{"SELECT title FROM sessions", {"Kept"}},
      {"SELECT codex_service_tier_preference FROM usage_events", {"flex"}},
      {"SELECT value_usd > 0 FROM usage_events", {"1"}},
      {importStateRows, {"/r/cx.jsonl|10|20|30"}}}},
    {"stored times are brought into the stored form, and rows whose time cannot be read go as broken lines",
     23,
     {"INSERT INTO sessions (session_id, root_session_id, created_at, imported_at, provider, started_at, "
      "updated_at) VALUES ('a', 'a', 't', 't', 'claude', '2025-03-01T10:30:00+01:00', 'yesterday'), "
      "('b', 'b', 't', 't', 'codex', 'soon', '2025-03-02 08:00:00')",
      "INSERT INTO usage_events (session_id, timestamp, model_id, total_tokens, value_usd, provider) VALUES "
      "('a', '2025-03-01T09:30:00.250Z', 'm', 1, 0.5, 'claude'), "
      "('a', '2025-03-01T10:31:00+01:00', 'm', 2, 0.25, 'claude'), "
      "('a', '2025-03-01 09:32:00', 'm', 4, 0, 'claude'), "
      "('a', '2016-12-31T23:59:60Z', 'm', 8, 0, 'claude'), "
      "('a', '0001-01-01T00:00:00Z', 'm', 16, 0, 'claude'), "
      "('a', 'yesterday', 'm', 32, 1.0, 'claude'), "
      "('a', '2025-02-30T00:00:00.000Z', 'm', 64, 0, 'claude'), "
      "('b', '', 'm', 128, 0, 'codex'), "
      "('b', 'yesterday', 'm', 256, 0, 'codex')",
      "INSERT INTO rate_limit_samples (source_kind, bucket, sample_timestamp, window_start, resets_at, "
      "used_percent, remaining_percent) VALUES "
      "('codex_rollout', 'primary', '2025-03-01T10:00:00+01:00', 'never', '2025-03-01T14:00:00Z', 10, 90), "
      "('codex_rollout', 'primary', 'yesterday', NULL, '2025-03-01T14:00:00.000Z', 20, 80), "
      "('codex_rollout', 'primary', '2025-03-01T09:10:00.000Z', '2025-03-01 04:00:00', 'later', 30, 70)"},
     {{"SELECT timestamp || '|' || total_tokens FROM usage_events ORDER BY id",
       {"2025-03-01T09:30:00.250Z|1", "2025-03-01T09:31:00.000Z|2", "2025-03-01T09:32:00.000Z|4",
        "2017-01-01T00:00:00.000Z|8", "0001-01-01T00:00:00.000Z|16"}},
      // No event is left that a "since" window counts for ever.
      {"SELECT count(*) FROM usage_events WHERE timestamp >= '2025-03-02'", {"0"}},
      {"SELECT slot || '|' || exact || '|' || events || '|' || tokens FROM usage_event_slots ORDER BY slot",
       {"0001-01-01T00:00:00.000Z|0|1|16", "2017-01-01T00:00:00.000Z|0|1|8",
        "2025-03-01T09:30:00.000Z|0|3|7"}},
      {"SELECT provider || '|' || events || '|' || tokens FROM usage_provider_totals", {"claude|5|31"}},
      {"SELECT session_id || '|' || ifnull(started_at, 'NULL') || '|' || ifnull(updated_at, 'NULL') FROM "
       "sessions ORDER BY session_id",
       {"a|2025-03-01T09:30:00.000Z|NULL", "b|NULL|2025-03-02T08:00:00.000Z"}},
      {"SELECT sample_timestamp || '|' || ifnull(window_start, 'NULL') || '|' || resets_at FROM "
       "rate_limit_samples ORDER BY id",
       {"2025-03-01T09:00:00.000Z|NULL|2025-03-01T14:00:00.000Z",
        "2025-03-01T09:10:00.000Z|2025-03-01T04:00:00.000Z|later"}}}},
    {"a file stopped at v24 learns which logs hold copies by reading every Claude log again",
     24,
     {"INSERT INTO import_state (source_path, session_id, file_size, file_mtime_ms, last_imported_at, "
      "byte_offset) VALUES ('/h/.claude/projects/p/s.jsonl', 's', 10, 20, 't', 30), "
      "('/h/.codex/sessions/r.jsonl', 'r', 10, 20, 't', 0)"},
     {{importStateRows, {"/h/.claude/projects/p/s.jsonl|-1|-1|0", "/h/.codex/sessions/r.jsonl|10|20|0"}},
      {"SELECT count(*) FROM claude_message_copies", {"0"}}}},
    {"a file stopped at v25 reads every Claude log again once, in the zone of the next scan",
     25,
     {"INSERT INTO import_state (source_path, session_id, file_size, file_mtime_ms, last_imported_at, "
      "byte_offset) VALUES ('/h/.claude/projects/p/s.jsonl', 's', 10, 20, 't', 30)"},
     {{importStateRows, {"/h/.claude/projects/p/s.jsonl|10|20|30"}},
      {"SELECT count(*) FROM import_state WHERE day_zone IS NULL", {"1"}},
      {"SELECT count(*) FROM codex_metadata_sources", {"0"}},
      {"SELECT count(*) FROM codex_session_tree_owed", {"1"}}}},
};

// Each case gets its own temporary directory, so no case sees the rows or migrations of another.
TEST(MigrationsTest, AFileStoppedAtAnEarlierMigrationIsBroughtForwardAndRepaired) {
    for (const auto& repair : repairCases) {
        SCOPED_TRACE(repair.name);
        test::TempDir dir;
        const auto url = dir / "tallybrook.sqlite";
        {
            // The pool lives only in this block, so its connections are closed before
            // DatabaseManager opens the same file.
            DatabasePool pool(url);
            // The second argument stops the run after that many migrations, as the assertion below
            // checks against the prefix of allMigrationIds.
            applicationMigrations().migrate(pool, repair.stoppedAt);
            pool.write([&](SQLite::Database& db) {
                ASSERT_EQ(MigrationRunner::appliedIdentifiers(db),
                          std::vector<std::string>(allMigrationIds.begin(),
                                                   allMigrationIds.begin() +
                                                       static_cast<std::ptrdiff_t>(repair.stoppedAt)));
                // The rows go in within the same write that checked the recorded identifiers, so
                // they land in the schema of that version.
                for (const char* statement : repair.rowsOfThatVersion) {
                    db.exec(statement);
                }
            });
        }
        // Merely constructing the manager must bring the file to every migration and carry the
        // rows forward, with no other call made.
        DatabaseManager manager(url);
        manager.pool().read([&](SQLite::Database& db) {
            EXPECT_EQ(MigrationRunner::appliedIdentifiers(db), allMigrationIds);
            // Each query is printed with its failure, since a case may hold several queries.
            for (const auto& [query, expected] : repair.expectedAfterOpening) {
                EXPECT_EQ(column(db, query), expected) << query;
            }
        });
    }
}

// The runner's list must match allMigrationIds in order, and its length must equal
// Migrations::count, so both stay in step with the registration.
TEST(MigrationsTest, TheMigrationsAreRegisteredInOrderUnderTheirIdentifiers) {
    const MigrationRunner runner = applicationMigrations();
    std::vector<std::string> identifiers;
    for (const auto& migration : runner.migrations()) {
        identifiers.push_back(migration.identifier);
    }
    EXPECT_EQ(identifiers, allMigrationIds);
    EXPECT_EQ(identifiers.size(), Migrations::count);
}

// The runner's own rules, on small migrations of the test's own.
class MigrationRunnerTest : public ::testing::Test {
protected:
    // dir is declared before pool, so the directory exists when the pool opens its file and is
    // removed only after the pool is destroyed.
    test::TempDir dir;
    DatabasePool pool{dir / "runner.sqlite"};

    std::vector<std::string> applied() {
        return pool.read([](SQLite::Database& db) { return MigrationRunner::appliedIdentifiers(db); });
    }
    // Returns 1 if a table of that name exists in sqlite_master and 0 if it does not, with the
    // name bound as a parameter.
    std::int64_t tableCount(const char* name) {
        return pool.read([&](SQLite::Database& db) {
            SQLite::Statement query(db,
                                    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
            query.bind(1, name);
            query.executeStep();
            return query.getColumn(0).getInt64();
        });
    }
    // Read on the writer outside a transaction, to show that foreign keys are on again after a
    // migration run.
    std::int64_t writerForeignKeys() {
        return pool.writeWithoutTransaction(
            [](SQLite::Database& db) { return scalar(db, "PRAGMA foreign_keys"); });
    }
};

TEST_F(MigrationRunnerTest, AFailingMigrationIsUndoneWholeAndTheNextRunRetriesIt) {
    // Captured by reference, so the same runner can be run again with "two" succeeding.
    bool secondFails = true;
    MigrationRunner runner;
    runner.registerMigration("one", [](SQLite::Database& db) { db.exec("CREATE TABLE one (v INTEGER)"); });
    runner.registerMigration("two", [&](SQLite::Database& db) {
        db.exec("CREATE TABLE two (v INTEGER)");
        if (secondFails) {
            throw std::runtime_error("disk on fire");
        }
    });
    runner.registerMigration("three",
                             [](SQLite::Database& db) { db.exec("CREATE TABLE three (v INTEGER)"); });

    // The run stops at "two" and rethrows its exception; "one" stays committed, the table made by
    // "two" is undone with it, and "three" is never reached.
    EXPECT_THROW(runner.migrate(pool), std::runtime_error);
    EXPECT_EQ(applied(), std::vector<std::string>{"one"});
    EXPECT_EQ(tableCount("two"), 0);
    EXPECT_EQ(tableCount("three"), 0);
    // Foreign keys are turned back on even though the run ended in an exception.
    EXPECT_EQ(writerForeignKeys(), 1);

    secondFails = false;
    // The second run starts at "two", because "one" is already recorded.
    runner.migrate(pool);
    EXPECT_EQ(applied(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(MigrationRunnerTest, ForeignKeysAreOffDuringAMigrationAndCheckedBeforeItsCommit) {
    MigrationRunner runner;
    runner.registerMigration("tables", [](SQLite::Database& db) {
        db.exec("CREATE TABLE parent (id TEXT PRIMARY KEY NOT NULL)");
        db.exec("CREATE TABLE child (parent_id TEXT NOT NULL REFERENCES parent(id))");
        db.exec("INSERT INTO parent VALUES ('p')");
        db.exec("INSERT INTO child VALUES ('p')");
    });
    // Rebuilding the parent table leaves dangling rows for a moment: allowed.
    runner.registerMigration("rebuild", [](SQLite::Database& db) {
        // The child row keeps pointing at parent while that table is dropped and rebuilt, which is
        // allowed because foreign keys are off during the migration.
        db.exec("CREATE TABLE parent_new (id TEXT PRIMARY KEY NOT NULL)");
        db.exec("INSERT INTO parent_new SELECT id FROM parent");
        db.exec("DROP TABLE parent");
        db.exec("ALTER TABLE parent_new RENAME TO parent");
    });
    // Leaving a dangling row at the end is not.
    runner.registerMigration("dangling",
                             [](SQLite::Database& db) { db.exec("INSERT INTO child VALUES ('nobody')"); });

    // The check before commit finds the 'nobody' row and throws SQLite::Exception, so "dangling"
    // is neither recorded nor committed and child keeps its one row.
    EXPECT_THROW(runner.migrate(pool), SQLite::Exception);
    EXPECT_EQ(applied(), (std::vector<std::string>{"tables", "rebuild"}));
    EXPECT_EQ(pool.read([](SQLite::Database& db) { return scalar(db, "SELECT count(*) FROM child"); }), 1);
    EXPECT_EQ(writerForeignKeys(), 1);
}

TEST_F(MigrationRunnerTest, AppliedMigrationsNeverRunAgainAndUnknownRecordedOnesAreIgnored) {
    int runs = 0;
    MigrationRunner runner;
    runner.registerMigration("counted", [&](SQLite::Database&) { ++runs; });
    runner.migrate(pool);
    // Records an identifier that matches no registered migration, written straight into
    // schema_migrations.
    pool.write(
        [](SQLite::Database& db) { db.exec("INSERT INTO schema_migrations VALUES ('retired-elsewhere')"); });
    // The second run neither repeats "counted" nor fails on the unknown identifier.
    runner.migrate(pool);
    EXPECT_EQ(runs, 1);
    // Both recorded identifiers are listed, the unknown one included.
    EXPECT_EQ(applied(), (std::vector<std::string>{"counted", "retired-elsewhere"}));
}

TEST_F(MigrationRunnerTest, AnIdentifierRegisteredTwiceIsRefused) {
    MigrationRunner runner;
    runner.registerMigration("once", [](SQLite::Database&) {});
    // The duplicate is refused when it is registered, before any migration runs.
    EXPECT_THROW(runner.registerMigration("once", [](SQLite::Database&) {}), std::logic_error);
}

} // namespace
} // namespace tb
