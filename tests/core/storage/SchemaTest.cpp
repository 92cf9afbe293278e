#include "core/pricing/PricingSeed.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/MigrationRunner.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/StorageTestSupport.h"
#include "core/storage/UsageEventRecord.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tb {
namespace {

using test::allMigrationIds;
using test::column;
using test::scalar;

struct ColumnShape {
    std::string name;
    std::string type;
    bool notNull;
    std::string defaultValue; // as PRAGMA table_info shows it; "" for none
    bool primaryKey;
    bool operator==(const ColumnShape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ColumnShape& c) {
    return out << c.name << " " << c.type << (c.notNull ? " NOT NULL" : "") << " DEFAULT[" << c.defaultValue
               << "]" << (c.primaryKey ? " PK" : "");
}

std::vector<ColumnShape> tableShape(SQLite::Database& db, const std::string& table) {
    std::vector<ColumnShape> shape;
    // pk is nonzero for every column of a composite primary key, which is why both columns of
    // claude_message_copies are marked as keys.
    SQLite::Statement info(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
    info.bind(1, table);
    while (info.executeStep()) {
        shape.push_back({info.getColumn(0).getString(), info.getColumn(1).getString(),
                         info.getColumn(2).getInt() != 0,
                         info.getColumn(3).isNull() ? "" : info.getColumn(3).getString(),
                         info.getColumn(4).getInt() != 0});
    }
    return shape;
}

// A primary key reported NOT NULL; the INTEGER id keys show notnull off, so they are written out
// in full instead.
ColumnShape pk(std::string name, std::string type) {
    return {std::move(name), std::move(type), true, "", true};
}
ColumnShape required(std::string name, std::string type, std::string defaultValue = "") {
    return {std::move(name), std::move(type), true, std::move(defaultValue), false};
}
ColumnShape nullable(std::string name, std::string type) {
    return {std::move(name), std::move(type), false, "", false};
}

struct TableCase {
    std::string table;
    std::vector<ColumnShape> columns;
};

// Column lists are in table order; tables absent here, such as usage_event_slots, have only their
// names checked below.
const std::vector<TableCase>& expectedTables() {
    static const std::vector<TableCase> tables = {
        // Which sessions' logs hold copies of another session's messages.
        {"claude_message_copies",
         {{"owner_session_id", "TEXT", true, "", true}, {"holder_session_id", "TEXT", true, "", true}}},
        // What the Codex agent's title and folder files were when last read.
        {"codex_metadata_sources", {pk("codex_home", "TEXT"), required("signature", "TEXT")}},
        // Whether the Codex session tree waits for a rebuild.
        {"codex_session_tree_owed", {pk("owed", "INTEGER")}},
        {"sessions",
         {pk("session_id", "TEXT"), required("root_session_id", "TEXT"),
          nullable("parent_session_id", "TEXT"), nullable("title", "TEXT"), nullable("source_path", "TEXT"),
          nullable("started_at", "TEXT"), nullable("updated_at", "TEXT"), nullable("agent_nickname", "TEXT"),
          nullable("agent_role", "TEXT"), nullable("last_model_id", "TEXT"),
          nullable("latest_plan_type", "TEXT"), required("contains_subagents", "BOOLEAN", "0"),
          required("created_at", "TEXT"), required("imported_at", "TEXT"),
          required("provider", "TEXT", "'codex'"), nullable("project_name", "TEXT"),
          nullable("cwd", "TEXT")}},
        {"usage_events",
         {{"id", "INTEGER", false, "", true},
          required("session_id", "TEXT"),
          required("timestamp", "TEXT"),
          required("model_id", "TEXT"),
          required("input_tokens", "INTEGER", "0"),
          required("cached_input_tokens", "INTEGER", "0"),
          required("output_tokens", "INTEGER", "0"),
          required("reasoning_output_tokens", "INTEGER", "0"),
          required("total_tokens", "INTEGER", "0"),
          required("value_usd", "DOUBLE", "0"),
          required("provider", "TEXT", "'codex'"),
          required("cache_creation_tokens", "INTEGER", "0"),
          required("model_inferred", "BOOLEAN", "0"),
          nullable("provider_message_id", "TEXT"),
          required("cache_creation_5m_tokens", "INTEGER", "0"),
          required("cache_creation_1h_tokens", "INTEGER", "0"),
          nullable("codex_turn_id", "TEXT"),
          nullable("codex_service_tier_preference", "TEXT")}},
        {"import_state",
         {pk("source_path", "TEXT"), nullable("session_id", "TEXT"), required("file_size", "INTEGER"),
          required("file_mtime_ms", "INTEGER"), required("last_imported_at", "TEXT"),
          required("byte_offset", "INTEGER", "0"), nullable("file_device", "INTEGER"),
          nullable("file_inode", "INTEGER"), nullable("head_length", "INTEGER"),
          nullable("head_hash", "INTEGER"), nullable("day_zone", "TEXT")}},
        {"rate_limit_samples",
         {{"id", "INTEGER", false, "", true},
          required("source_kind", "TEXT"),
          nullable("source_session_id", "TEXT"),
          required("bucket", "TEXT"),
          required("sample_timestamp", "TEXT"),
          nullable("plan_type", "TEXT"),
          nullable("limit_name", "TEXT"),
          nullable("window_start", "TEXT"),
          required("resets_at", "TEXT"),
          required("used_percent", "DOUBLE"),
          required("remaining_percent", "DOUBLE")}},
        {"pricing_catalog",
         {pk("model_id", "TEXT"), required("display_name", "TEXT"),
          required("input_price_per_million", "DOUBLE"), required("cached_input_price_per_million", "DOUBLE"),
          required("output_price_per_million", "DOUBLE"), required("effective_model_id", "TEXT"),
          required("is_official", "BOOLEAN", "0"), nullable("note", "TEXT"), nullable("source_url", "TEXT"),
          required("updated_at", "TEXT"), required("cache_creation_price_per_million", "DOUBLE", "0"),
          nullable("above_200k_input_price_per_million", "DOUBLE"),
          nullable("above_200k_output_price_per_million", "DOUBLE"),
          required("price_source", "TEXT", "'seed'"), nullable("fetched_at", "TEXT"),
          nullable("max_input_tokens", "INTEGER"), nullable("max_output_tokens", "INTEGER")}},
    };
    return tables;
}

struct IndexCase {
    std::string name;
    std::string table;
    std::string key; // key columns in order, "<expr>" for an expression, " DESC" when descending
    bool unique;
    bool partial;
};

// Must list every created index: the count check below fails if the schema adds or drops one.
const IndexCase expectedIndexes[] = {
    {"index_usage_events_on_session_id_timestamp", "usage_events", "session_id,timestamp", false, false},
    {"index_rate_limit_samples_on_bucket_sample_timestamp", "rate_limit_samples", "bucket,sample_timestamp",
     false, false},
    {"index_usage_events_on_provider_timestamp", "usage_events", "provider,timestamp", false, false},
    {"idx_usage_events_provider_message", "usage_events", "session_id,provider_message_id", true, true},
    {"idx_rate_limit_samples_retention_cutoff", "rate_limit_samples", "source_kind,sample_timestamp", false,
     false},
    {"idx_rate_limit_samples_retention_latest", "rate_limit_samples",
     "source_kind,bucket,<expr>,sample_timestamp DESC,id DESC", false, false},
    {"idx_usage_events_timestamp", "usage_events", "timestamp", false, false},
    // Ours: the Claude import's owner lookup by message id alone.
    {"idx_usage_events_provider_message_id", "usage_events", "provider_message_id", false, true},
    // Ours: replacing one rollout's samples reads only that session's rows.
    {"idx_rate_limit_samples_source_session", "rate_limit_samples", "source_kind,source_session_id", false,
     false},
    // Ours: a rollout's write finds the other files of its session.
    {"idx_import_state_session_id", "import_state", "session_id", false, false},
    // Ours: each scan looks up the Codex sessions still without a project.
    {"idx_sessions_codex_without_project", "sessions", "source_path", false, true},
};

class FreshDatabaseTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The database sits in a folder the TempDir does not already contain, so opening must cope
    // with a missing parent folder.
    DatabaseManager manager{dir / "Tallybrook" / "tallybrook.sqlite"};
};

TEST_F(FreshDatabaseTest, RecordsEveryMigrationAndHoldsOnlyTheSeededCatalogue) {
    manager.pool().read([](SQLite::Database& db) {
        // The applied identifiers must equal the whole migration list, in its order.
        EXPECT_EQ(MigrationRunner::appliedIdentifiers(db), allMigrationIds);
        for (const char* table : {"sessions", "usage_events", "import_state", "rate_limit_samples"}) {
            EXPECT_EQ(scalar(db, std::string("SELECT count(*) FROM ") + table), 0) << table;
        }
        // Seed rows must match the seed entries exactly, with no other price source added.
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM pricing_catalog WHERE price_source = 'seed'"),
                  static_cast<std::int64_t>(PricingSeed::entries().size()));
    });
}

TEST_F(FreshDatabaseTest, TablesHaveTheirColumnsInOrderWithTypesNullabilityAndDefaults) {
    manager.pool().read([](SQLite::Database& db) {
        for (const auto& expected : expectedTables()) {
            SCOPED_TRACE(expected.table);
            EXPECT_EQ(tableShape(db, expected.table), expected.columns);
        }
        // SQLite's own tables and the migration log are left out, so the list holds only the app's
        // tables, sorted by name.
        const auto tables =
            column(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite_%' AND name != 'schema_migrations' ORDER BY name");
        EXPECT_EQ(tables, (std::vector<std::string>{
                              "claude_message_copies", "codex_metadata_sources", "codex_session_tree_owed",
                              "import_state", "pricing_catalog", "rate_limit_samples", "sessions",
                              "usage_event_slots", "usage_event_slots_paused", "usage_events",
                              "usage_provider_totals", "value_backfill_owed"}));
        // The one foreign key: events belong to their session and go with it.
        SQLite::Statement keys(db, "SELECT \"table\", \"from\", \"to\", on_delete FROM "
                                   "pragma_foreign_key_list('usage_events')");
        ASSERT_TRUE(keys.executeStep());
        EXPECT_EQ(keys.getColumn(0).getString(), "sessions");
        EXPECT_EQ(keys.getColumn(1).getString(), "session_id");
        EXPECT_EQ(keys.getColumn(2).getString(), "session_id");
        EXPECT_EQ(keys.getColumn(3).getString(), "CASCADE");
        EXPECT_FALSE(keys.executeStep());
        // Exactly two table definitions contain AUTOINCREMENT; a third or a lost one fails here.
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                             "'%AUTOINCREMENT%'"),
                  2);
    });
}

TEST_F(FreshDatabaseTest, HasTheSevenIndexesAndOurOwn) {
    manager.pool().read([](SQLite::Database& db) {
        // Automatic indexes behind primary keys and UNIQUE constraints have NULL sql, so only
        // created indexes are counted.
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
                  static_cast<std::int64_t>(std::size(expectedIndexes)));
        for (const auto& expected : expectedIndexes) {
            SCOPED_TRACE(expected.name);
            SQLite::Statement list(db, "SELECT \"unique\", partial FROM pragma_index_list(?) WHERE name = ?");
            list.bind(1, expected.table);
            list.bind(2, expected.name);
            ASSERT_TRUE(list.executeStep());
            EXPECT_EQ(list.getColumn(0).getInt() != 0, expected.unique);
            EXPECT_EQ(list.getColumn(1).getInt() != 0, expected.partial);

            // key = 1 keeps the key columns and drops the trailing rowid entry, and seqno gives
            // their order. This builds, for example, "source_kind,bucket,<expr>,sample_timestamp
            // DESC,id DESC".
            SQLite::Statement keys(db, "SELECT cid, name, \"desc\" FROM pragma_index_xinfo(?) WHERE key = 1 "
                                       "ORDER BY seqno");
            keys.bind(1, expected.name);
            std::string key;
            while (keys.executeStep()) {
                // A comma goes before every name but the first.
                key += key.empty() ? "" : ",";
                // A cid of -2 marks an expression column, which has no name, so it is written as
                // <expr>.
                key += keys.getColumn(0).getInt() == -2 ? "<expr>" : keys.getColumn(1).getString();
                key += keys.getColumn(2).getInt() != 0 ? " DESC" : "";
            }
            EXPECT_EQ(key, expected.key);
        }
    });
}

// Uses the unique partial index on session and message id, and the cascade from sessions to
// usage_events.
TEST_F(FreshDatabaseTest, MessageIdsAreUniquePerSessionAndDeletingASessionDeletesItsEvents) {
    manager.pool().write([](SQLite::Database& db) {
        SessionRecord session;
        session.sessionId = "s1";
        session.rootSessionId = "s1";
        session.createdAt = session.importedAt = "2025-03-01T09:30:00.250Z";
        session.insert(db);

        UsageEventRecord event;
        event.sessionId = "s1";
        event.timestamp = "2025-03-01T09:30:00Z";
        event.modelId = "claude-sonnet-4-6";
        event.insert(db);
        event.insert(db); // NULL message ids never collide
        event.providerMessageId = "msg_1";
        event.insert(db);
        // A fourth insert repeats session s1 with msg_1, which the unique index refuses.
        EXPECT_THROW(event.insert(db), SQLite::Exception);

        // import_state has no foreign key to sessions, so its row must survive the session's
        // deletion.
        db.exec(
            "INSERT INTO import_state (source_path, session_id, file_size, file_mtime_ms, last_imported_at) "
            "VALUES ('/logs/s1.jsonl', 's1', 1, 1, 't')");
        db.exec("DELETE FROM sessions WHERE session_id = 's1'");
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM usage_events"), 0);
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM import_state"), 1);
    });
}

// The first manager is scoped so it closes the file before the second opens it.
TEST(DatabaseOpeningTest, ASecondOpeningOfAnUpToDateFileKeepsItsData) {
    test::TempDir dir;
    const auto url = dir / "db" / "tallybrook.sqlite";
    {
        DatabaseManager first(url);
        first.pool().write([](SQLite::Database& db) {
            db.exec("INSERT INTO sessions (session_id, root_session_id, created_at, imported_at, title) "
                    "VALUES ('s1', 's1', 't', 't', 'Kept')");
        });
    }
    DatabaseManager second(url);
    second.pool().read([](SQLite::Database& db) {
        EXPECT_EQ(MigrationRunner::appliedIdentifiers(db), allMigrationIds);
        // Any migration run again would have failed or moved the title.
        EXPECT_EQ(column(db, "SELECT title FROM sessions"), std::vector<std::string>{"Kept"});
    });
}

} // namespace
} // namespace tb
